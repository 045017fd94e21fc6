// Standard dialogs and the modal-run hook.
#include "gui/dialog.h"

#include <vector>

namespace {

// Builds modal dialogs, runs them through RunModalDialog and turns the answer into a code or a
// path. RunModalDialog first makes sure that Return has a button to act on where one qualifies,
// then gives the dialog to the installed hook or to the toolkit's loop. The builders destroy their
// dialog once the answer is back, so whatever is wanted from its widgets must be read before that.
// The hook and the last folder are shared by all callers and outlive the single dialog.
DialogHook g_hook = nullptr;   // test answerer, null for the real loop
std::string g_last_folder;     // folder of the last file dialog

// Collect the text of the first label below `widget` into `out`.
void FirstLabel(GtkWidget *widget, std::string *out) {
  // The string doubles as the found flag, so a label with empty text does not end the search.
  if (!out->empty()) return;
  if (GTK_IS_LABEL(widget)) {
    *out = gtk_label_get_text(GTK_LABEL(widget));
    return;
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l && out->empty(); l = l->next)
      FirstLabel(GTK_WIDGET(l->data), out);
    // The list belongs to the caller but its widgets stay with the container, so only the list is
    // freed.
    g_list_free(children);
  }
}

// The response Return should give in a dialog that names none: OK, Yes,
// Accept or Apply when it has such a button, else its first button with a
// response of its own (a positive number); 0 when there is none.
int PreferredResponse(GtkDialog *dialog) {
  const int kAccepting[] = {GTK_RESPONSE_OK, GTK_RESPONSE_YES, GTK_RESPONSE_ACCEPT,
                            GTK_RESPONSE_APPLY};
  std::vector<int> responses;
  GList *buttons = gtk_container_get_children(GTK_CONTAINER(dialog->action_area));
  for (GList *l = buttons; l; l = l->next)
    responses.push_back(gtk_dialog_get_response_for_widget(dialog, GTK_WIDGET(l->data)));
  g_list_free(buttons);
  // The outer loop runs over the accepting codes, so their order decides and not that of the
  // buttons: OK wins over a Yes that stands before it.
  for (int wanted : kAccepting)
    for (int r : responses)
      if (r == wanted) return r;
  // The toolkit's own codes are negative, so a positive one was chosen by the application. The
  // duplicates question has 1, -1, 2 and -2, which gives 1, Rename.
  for (int r : responses)
    if (r > 0) return r;
  return 0;
}

}  // namespace

void SetDialogHook(DialogHook hook) { g_hook = hook; }

int RunModalDialog(GtkDialog *dialog, const char *role) {
  // Every dialog answers Return: one that chose no default button gets one.
  if (!GTK_WINDOW(dialog)->default_widget) {
    int response = PreferredResponse(dialog);
    if (response != 0) gtk_dialog_set_default_response(dialog, response);
  }
  if (g_hook) return g_hook(dialog, role);
  return gtk_dialog_run(dialog);
}

// Closing the box returns GTK_RESPONSE_DELETE_EVENT (-4), which is neither Yes nor No, so a caller
// has to allow for it or test for Yes alone.
int YesNoDialog(const char *text, GtkWidget *parent) {
  GtkWidget *dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                             GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_YES_NO, "%s", text);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  int response = RunModalDialog(GTK_DIALOG(dialog), "yesno");
  gtk_widget_destroy(dialog);
  return response;
}

void MessageBox(const char *text, GtkWidget *parent, GtkMessageType type) {
  // The text goes through "%s", so a percent sign in it is shown and not read as a format.
  GtkWidget *dialog = gtk_message_dialog_new(parent ? GTK_WINDOW(parent) : nullptr,
                                             GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  RunModalDialog(GTK_DIALOG(dialog), "message");
  gtk_widget_destroy(dialog);
}

int UnsavedDialog(const char *what, GtkWidget *parent) {
  GtkWidget *dialog = gtk_message_dialog_new(
      parent ? GTK_WINDOW(parent) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
      GTK_BUTTONS_NONE, "Save the changes to %s before going on?", what);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "Changes not saved are lost when discarded.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Discard", UnsavedDiscard, GTK_STOCK_CANCEL,
                         UnsavedCancel, GTK_STOCK_SAVE, UnsavedSave, nullptr);
  // Needed here: without it PreferredResponse would take the first positive code, and Discard (2)
  // is added before Save (1), so Return would drop the changes.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), UnsavedSave);
  int response = RunModalDialog(GTK_DIALOG(dialog), "unsaved");
  gtk_widget_destroy(dialog);
  // Closing the box gives a negative code, which must not reach the caller as a fourth answer.
  if (response == UnsavedSave || response == UnsavedDiscard) return response;
  return UnsavedCancel;
}

char *FilenameFromDialog(const char *title, GtkWidget *parent, int action, char **folder,
                         const char *pattern, const char *filter_name, GtkWidget *extra,
                         int *extra_state) {
  return FilenameFromDialogNamed(title, parent, action, folder, pattern, filter_name, extra,
                                 extra_state, nullptr);
}

char *FilenameFromDialogNamed(const char *title, GtkWidget *parent, int action, char **folder,
                              const char *pattern, const char *filter_name, GtkWidget *extra,
                              int *extra_state, const char *suggested) {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      title, parent ? GTK_WINDOW(parent) : nullptr,
      action == 1 ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (action == 1) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (pattern && filter_name) {
    GtkFileFilter *all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "all files");
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
    GtkFileFilter *own = gtk_file_filter_new();
    gtk_file_filter_set_name(own, filter_name);
    gtk_file_filter_add_pattern(own, pattern);
    gtk_file_chooser_add_filter(chooser, own);
    gtk_file_chooser_set_filter(chooser, own);
  }
  if (extra) gtk_file_chooser_set_extra_widget(chooser, extra);
  std::string start;
  // The caller's own folder comes first, then the shared one; with neither, the chooser keeps its
  // default.
  if (folder && *folder && **folder)
    start = *folder;
  else
    start = g_last_folder;
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  if (action == 1 && suggested && *suggested) gtk_file_chooser_set_current_name(chooser, suggested);
  char *result = nullptr;
  if (RunModalDialog(GTK_DIALOG(dialog), "file") == GTK_RESPONSE_OK)
    result = gtk_file_chooser_get_filename(chooser);
  if (folder) {
    // The chooser sets its folder asynchronously: until it has, the chosen
    // file's folder or the start folder stands for it.
    gchar *current = gtk_file_chooser_get_current_folder(chooser);
    if (!current && result) current = g_path_get_dirname(result);
    if (!current && !start.empty()) current = g_strdup(start.c_str());
    if (current) {
      // The old string is freed with g_free, so *folder must be null or come from GLib's
      // allocator; the caller owns the new one. This also happens after Cancel, so the folder
      // browsed to is remembered without a file chosen.
      g_free(*folder);
      *folder = current;
      g_last_folder = current;
    }
  }
  // Read before the destroy below, which takes the extra widget with it.
  if (extra && extra_state && GTK_IS_TOGGLE_BUTTON(extra))
    *extra_state = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(extra)) ? 1 : 0;
  gtk_widget_destroy(dialog);
  return result;
}

const std::string &LastFolder() { return g_last_folder; }

std::string FindLabelText(GtkWidget *widget) {
  std::string out;
  if (widget) FirstLabel(widget, &out);
  return out;
}

std::string MessageDialogText(GtkDialog *dialog) {
  gchar *text = nullptr;
  // g_object_get hands out a copy of the string, hence the g_free.
  g_object_get(dialog, "text", &text, nullptr);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}
