// Standard dialogs: yes/no questions, message boxes, the save/discard/cancel
// question, and the file chooser with its folder memory.
//
// Every modal dialog of the application runs through `RunModalDialog`, which
// either runs the toolkit's modal loop or, when a test has installed a
// dialog hook, hands the built dialog to the hook: the hook may look at it
// and change its widgets, and returns the response as if the user had given
// it. The dialog is destroyed by the caller either way. Every dialog has a
// default button, so Return accepts it (OK, Yes, ... or the first choice of
// a question that has none of those) and Escape cancels it. The last folder
// is the only state kept here.
#ifndef VARLO_GUI_DIALOG_H
#define VARLO_GUI_DIALOG_H

#include <string>

#include <gtk/gtk.h>

// Answers a modal dialog instead of the user. `role` names the dialog:
// "yesno", "message", "unsaved", "duplicates", "output options",
// "preferences", "about", "file".
typedef int (*DialogHook)(GtkDialog *dialog, const char *role);

// Install `hook` (null restores the toolkit's modal loop).
void SetDialogHook(DialogHook hook);
// Run `dialog` modally (or through the hook) and return its response.
int RunModalDialog(GtkDialog *dialog, const char *role);

// Modal question with Yes and No over `parent`; returns the response code
// (GTK_RESPONSE_YES is -8).
int YesNoDialog(const char *text, GtkWidget *parent);
// Modal message box with an OK button over `parent`; `type` is a
// GtkMessageType.
void MessageBox(const char *text, GtkWidget *parent, GtkMessageType type);

// The answers of the unsaved-changes question.
enum UnsavedAnswer { UnsavedSave = 1, UnsavedDiscard = 2, UnsavedCancel = 0 };
// Ask what to do with unsaved `what` ("the model", "the materials
// database", ...): save, discard or cancel. Closing the box cancels.
int UnsavedDialog(const char *what, GtkWidget *parent);

// File chooser: title, parent, action 0 open or 1 save, the folder memory
// `folder` (may be null), filter pattern and name, an extra widget and where
// to store whether it (a toggle) was active. Returns the chosen path
// (g_malloc'd) or null.
char *FilenameFromDialog(const char *title, GtkWidget *parent, int action, char **folder,
                         const char *pattern, const char *filter_name, GtkWidget *extra,
                         int *extra_state);
// The same with a file name offered in a save dialog (`suggested`, may be
// null); a save dialog asks before an existing file is replaced.
char *FilenameFromDialogNamed(const char *title, GtkWidget *parent, int action, char **folder,
                              const char *pattern, const char *filter_name, GtkWidget *extra,
                              int *extra_state, const char *suggested);
// The folder in which the last file dialog ended ("" when none yet).
const std::string &LastFolder();

// The text of the first label found inside `widget` (for tests and hooks).
std::string FindLabelText(GtkWidget *widget);
// The message text of a GtkMessageDialog.
std::string MessageDialogText(GtkDialog *dialog);

#endif
