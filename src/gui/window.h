// Main window: the application's shell.
//
// One window for the whole run: a menu bar (item factory "<main>", 22
// entries) over a notebook whose pages are the layout editor and the four
// object libraries (materials, attachments, buoys, anchors). The window
// owns the user's preferences ($HOME/.varlo/prefs.ini, a GLib key file with
// the groups "output", "files" and "parser"), the recent-file list shown in
// the File menu, and the current file name shown in the title. It installs
// the message layer's sink: with no solution control window, messages and
// errors appear in modal message boxes (errors also on standard error).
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

#include "solver/error.h"

// The 22 menu entries, in order.
extern GtkItemFactoryEntry menu_items[22];
// Number of menu entries.
constexpr int kMenuItemCount = 22;

extern GtkWidget *toplevel;       // the main window, parent of every dialog
extern GtkWidget *main_vbox;      // menu bar over notebook
extern GtkWidget *notebook;       // the pages
extern GtkWidget *layout_hpane;   // the layout page
extern GtkItemFactory *item_factory;  // the menu
extern GKeyFile *prefsFile;       // the preferences
extern std::vector<std::string> recentFiles;  // newest first, no duplicates
extern GtkWidget *recentWidgets[4];           // /File/recent1 .. recent4
extern GtkWidget *solve_item;     // /Model/Solve
extern GtkWidget *status_bar;     // the status bar below the notebook
extern std::string current_filename;  // current model file or "new problem"
extern char *prev_file;           // folder of the next file dialog (g_malloc'd)

// Build the window after the toolkit is initialised: menu, pages,
// preferences, pre-processor, recent list and the file argument (`argv`
// holds argv[0] and at most one file). Returns 0.
int BuildMainWindow(int argc, char **argv);

// Open the file named on the command line: a results or a model file as
// its first bytes say; a file that cannot be opened becomes the current
// file name of a new model, so that Save writes there.
void OpenStartFile(const char *path);

// --- Preferences ---

// Load prefs.ini (missing: empty) and add group "output" when absent.
void LoadPrefs();
// Write prefs.ini atomically; 1 (reported) when it could not be written.
int SavePrefs();
// Path of prefs.ini.
std::string PrefsPath();

// --- Window and files ---

// Save the preferences and leave the main loop (the window's "destroy").
void quit();
// Ask about unsaved work, then close the window (menu Quit).
void QuitRequest();
// The About box.
void About();
// Make `path` the current file and show its base name as the title.
void SetCurrentFile(const char *path);
// Add `path` to the head of the recent list unless present; relabel the menu.
void PushRecent(const char *path);
// Copy the first four recent entries into files/recent1 .. recent4.
void LatchRecent();
// Show the recent items for the entries that exist, with their base names.
void RelabelRecent();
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
// The output options dialog; 1 when cancelled, 0 when confirmed.
int ShowOutputOptions();
// The preferences dialog (pre-processor and output options); 1 cancelled.
int ShowPreferences();

// --- Unsaved work ---

// Mark the model as edited (1) or saved (0); the layout page calls it.
void SetModelModified(int modified);
// Whether the model was edited since it was opened or saved.
int ModelModified();
// Ask before work would be lost: about the model, and with `databases`
// also about changed libraries. Save writes them (a failure cancels).
// Returns 1 to go on, 0 to stay.
int ConfirmUnsaved(int databases);

// --- Messages ---

// Install the message sink of the desktop application.
void InstallMessageSink();
// The desktop's sink: messages and errors in message boxes, pending events
// run, solver trace lines dropped. Callers override members they handle.
MessageSink DesktopSink();
// Show `text` in the status bar (replacing what it showed).
void SetStatus(const char *text);
// Show "<what> is not available yet" in a message box.
void NotAvailable(const char *what);

#endif
