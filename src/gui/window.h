// Main window: the application's shell.
//
// One window for the whole run: a menu bar (item factory "<main>", 22
// entries) over a notebook whose pages are the layout editor and the four
// object libraries (materials, attachments, buoys, anchors). The window
// owns the user's preferences ($HOME/.varlo/prefs.ini, a GLib key file with
// the groups "output", "files" and "parser"), the recent-file list shown in
// the File menu, and the current file name shown in the title (the shared
// handles and services are in shell.h). It sits on top of the desktop
// modules and calls down into them; none of them includes this header.
//
// Nothing the user edited is lost without a question: closing the window,
// Quit, New and Open ask first (save, discard, cancel) when something would
// be lost. Files are replaced atomically. Functions that write return 0 on
// success and 1 on failure, having told the user why.
#ifndef VARLO_GUI_WINDOW_H
#define VARLO_GUI_WINDOW_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/shell.h"

// The 22 menu entries, in order.
extern GtkItemFactoryEntry menu_items[22];
// Number of menu entries.
constexpr int kMenuItemCount = 22;

// Build the window after the toolkit is initialised: menu, pages,
// preferences, pre-processor, recent list and the file argument (`argv`
// holds argv[0] and at most one file). Returns 0.
int BuildMainWindow(int argc, char **argv);

// Open the file named on the command line: a results or a model file as
// its first bytes say; a file that cannot be opened becomes the current
// file name of a new model, so that Save writes there.
void OpenStartFile(const char *path);

// --- Window and files ---

// Save the preferences and leave the main loop (the window's "destroy").
void quit();
// Ask about unsaved work, then close the window (menu Quit).
void QuitRequest();
// The About box.
void About();
// Open recent entry `action` (1 .. 4) as a results or a model file.
void OpenRecent(gpointer data, guint action, GtkWidget *widget);
// Open a model: from the menu (widget set) or the model file `path`.
void OpenModel(gpointer path, guint action, GtkWidget *widget);
// Open a results file chosen by the user.
void OpenResults(gpointer data, guint action, GtkWidget *widget);
// Save the model (action 1: under a new name); 1 when it was not saved.
int SaveModel(gpointer path, guint action, GtkWidget *widget);
// Write all object libraries (menu /File/Save databases).
void SaveDatabases(gpointer data, guint action, GtkWidget *widget);
// Start a new model (the menu asks about unsaved work first).
void NewModel(gpointer data, guint action, GtkWidget *widget);
// Solve the model statically or export its summary (action 1).
void SolveModel(gpointer data, guint action, GtkWidget *widget);
// The preferences dialog (pre-processor and output options); 1 cancelled.
int ShowPreferences();

// --- Unsaved work ---

// Ask before work would be lost: about the model, and with `databases`
// also about changed libraries. Save writes them (a failure cancels).
// Returns 1 to go on, 0 to stay.
int ConfirmUnsaved(int databases);

#endif
