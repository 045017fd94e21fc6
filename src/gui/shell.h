// Shell: the handles and small services every part of the desktop
// application shares.
//
// The main window (window.h) builds the widgets these handles point to and
// sits on top; the pages, panels, the control window and the charts below
// it reach the window only through this header, so that no module includes
// the one that calls it. It holds the main window's widgets, the user's
// preferences ($HOME/.varlo/prefs.ini), the recent-file list, the current
// file name, the status bar, the record of unsaved edits and the desktop's
// message sink (modal boxes when no control window is open). Functions that
// write return 0 on success and 1 on failure, having told the user why.
#ifndef VARLO_GUI_SHELL_H
#define VARLO_GUI_SHELL_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "solver/error.h"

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

// Called when the water depth entry is left; the layout page sets it to
// recompute its totals (the environment panel sits below the page).
extern void (*depth_changed)();

// --- Preferences ---
// Load prefs.ini (missing: empty) and add group "output" when absent.
void LoadPrefs();
// Write prefs.ini atomically; 1 (reported) when it could not be written.
int SavePrefs();
// Path of prefs.ini.
std::string PrefsPath();
// A check button per output option, filled from the preferences.
void AddOutputChecks(GtkWidget *box, GtkWidget *checks[6]);
// Write the check buttons back to group "output".
void StoreOutputChecks(GtkWidget *checks[6]);
// The output options dialog; 1 when cancelled, 0 when confirmed.
int ShowOutputOptions();

// --- Current file and recent list ---
// Make `path` the current file and show its base name as the title.
void SetCurrentFile(const char *path);
// The model file Save writes to without asking ("" for none).
const std::string &ModelFile();
// Add `path` to the head of the recent list unless present; relabel the menu.
void PushRecent(const char *path);
// Copy the first four recent entries into files/recent1 .. recent4.
void LatchRecent();
// Show the recent items for the entries that exist, with their base names.
void RelabelRecent();

// --- Unsaved work ---
// Mark the model as edited (1) or saved (0); the layout page calls it.
void SetModelModified(int modified);
// Whether the model was edited since it was opened or saved.
int ModelModified();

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
