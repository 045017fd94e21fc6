// Shell: the main window's handles, preferences, current file, recent
// list, status bar and the desktop's message sink.
#include "gui/shell.h"

#include <cstdio>

#include "gui/dialog.h"
#include "gui/util.h"
#include "results/results.h"

GtkWidget *toplevel = nullptr;
GtkWidget *main_vbox = nullptr;
GtkWidget *notebook = nullptr;
GtkWidget *layout_hpane = nullptr;
GtkItemFactory *item_factory = nullptr;
GKeyFile *prefsFile = nullptr;
std::vector<std::string> recentFiles;
GtkWidget *recentWidgets[4] = {};
GtkWidget *solve_item = nullptr;
GtkWidget *status_bar = nullptr;
std::string current_filename = "new problem";
char *prev_file = nullptr;
void (*depth_changed)() = nullptr;

namespace {

int g_model_modified = 0;  // the model was edited and not saved
std::string g_model_file;  // the model file Save writes to without asking ("": none)

// Message sink: messages and errors in message boxes.
void SinkMessage(const char *text, void *) { MessageBox(text, toplevel, GTK_MESSAGE_INFO); }
void SinkError(const char *text, void *) {
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  MessageBox(text, toplevel, GTK_MESSAGE_ERROR);
}
void SinkEvents(void *) {
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace

// A check button per output option, filled from the preferences.
void AddOutputChecks(GtkWidget *box, GtkWidget *checks[6]) {
  for (int i = 0; i < 6; ++i) {
    const OutputOption &o = kOutputOptions[i];
    checks[i] = gtk_check_button_new_with_label(o.label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(checks[i]),
                                 PrefsBoolean(prefsFile, "output", o.key, o.fallback));
    gtk_box_pack_start(GTK_BOX(box), checks[i], FALSE, FALSE, 0);
  }
}

// Write the check buttons back to group "output".
void StoreOutputChecks(GtkWidget *checks[6]) {
  for (int i = 0; i < 6; ++i)
    g_key_file_set_boolean(prefsFile, "output", kOutputOptions[i].key,
                           gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(checks[i])));
}

std::string PrefsPath() { return DatabasePath("prefs.ini"); }

void LoadPrefs() {
  if (prefsFile) g_key_file_free(prefsFile);
  prefsFile = LoadPrefsFile(PrefsPath().c_str());
  EnsureOutputGroup(prefsFile);
}

int SavePrefs() {
  if (!prefsFile) return 1;
  LatchRecent();
  EnsureDatabaseFolder();
  std::string why;
  std::string path = PrefsPath();
  if (SavePrefsFile(prefsFile, path.c_str(), &why) == 0) return 0;
  std::fprintf(stderr, "could not write preferences %s: %s\n", path.c_str(), why.c_str());
  std::string text = "The preferences could not be saved; the file on disk is unchanged.\n" + why;
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_ERROR);
  return 1;
}

void SetStatus(const char *text) {
  if (!status_bar) return;
  guint context = gtk_statusbar_get_context_id(GTK_STATUSBAR(status_bar), "solution");
  gtk_statusbar_pop(GTK_STATUSBAR(status_bar), context);
  gtk_statusbar_push(GTK_STATUSBAR(status_bar), context, text ? text : "");
}

int ShowOutputOptions() {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      "output options", toplevel ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL,
      GTK_STOCK_OK, GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *box = gtk_vbox_new(FALSE, 2);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  GtkWidget *checks[6];
  AddOutputChecks(box, checks);
  gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), box, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  int response = RunModalDialog(GTK_DIALOG(dialog), "output options");
  if (response == GTK_RESPONSE_OK) StoreOutputChecks(checks);
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK ? 0 : 1;
}

void SetCurrentFile(const char *path) {
  current_filename = path ? path : "";
  // Save writes to a model file without asking; a new model, or one taken
  // from a results file, has no file of its own yet.
  if (current_filename.empty() || current_filename == "new problem" ||
      ResultsFileMagic(current_filename.c_str()) == 1)
    g_model_file.clear();
  else
    g_model_file = current_filename;
  if (toplevel)
    gtk_window_set_title(GTK_WINDOW(toplevel), BaseName(current_filename.c_str()).c_str());
}

void PushRecent(const char *path) {
  if (RecentPush(&recentFiles, path)) RelabelRecent();
}

void RelabelRecent() {
  for (size_t i = 0; i < 4; ++i) {
    GtkWidget *item = recentWidgets[i];
    if (!item) continue;
    if (i >= recentFiles.size()) {
      gtk_widget_hide(item);
      continue;
    }
    GtkWidget *label = gtk_bin_get_child(GTK_BIN(item));
    if (label && GTK_IS_LABEL(label))
      gtk_label_set_text(GTK_LABEL(label), RecentLabel(recentFiles, i).c_str());
    gtk_widget_show(item);
  }
}

void LatchRecent() {
  if (prefsFile) RecentToPrefs(recentFiles, prefsFile);
}

const std::string &ModelFile() { return g_model_file; }

void SetModelModified(int modified) { g_model_modified = modified ? 1 : 0; }

int ModelModified() { return g_model_modified; }

MessageSink DesktopSink() {
  MessageSink sink{};
  sink.message = SinkMessage;
  sink.error = SinkError;
  sink.process_events = SinkEvents;
  // Trace lines of the solvers are for the command line; a desktop user
  // has no terminal to read them on.
  sink.diagnostic = [](const char *, void *) {};
  return sink;
}

void InstallMessageSink() {
  MessageSink sink = DesktopSink();
  SetMessageSink(&sink);
}

void NotAvailable(const char *what) {
  std::string text = std::string(what) + " is not available yet.";
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_INFO);
}
