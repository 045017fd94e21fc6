// Main window: menu, pages, preferences, recent files and message boxes.
#include "gui/window.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include <unistd.h>

#include "gui/analysis.h"
#include "gui/control.h"
#include "gui/dialog.h"
#include "gui/environment.h"
#include "gui/layout.h"
#include "gui/list.h"
#include "gui/objects.h"
#include "gui/solve.h"
#include "gui/transfer.h"
#include "gui/util.h"
#include "input/problem.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "version.h"


namespace {

std::string g_offered;     // the name a save dialog offers instead of the title's

// Errors gathered while a file is opened, reported afterwards in one box.
std::vector<std::string> g_open_errors;

// Item-factory adapters for actions whose own signature differs.
void QuitItem(gpointer, guint, GtkWidget *) { QuitRequest(); }
void AboutItem(gpointer, guint, GtkWidget *) { About(); }
void OutputOptionsItem(gpointer, guint, GtkWidget *) { ShowOutputOptions(); }
void PreferencesItem(gpointer, guint, GtkWidget *) { ShowPreferences(); }
void SaveModelItem(gpointer data, guint action, GtkWidget *widget) {
  SaveModel(data, action, widget);
}

// Closing the window: ask first; TRUE keeps it open.
gboolean DeleteEvent(GtkWidget *, GdkEvent *, gpointer) { return ConfirmUnsaved(1) ? FALSE : TRUE; }

// The window is gone.
void Destroyed(GtkWidget *, gpointer) {
  ForgetResults();
  toplevel = nullptr;
  quit();
}

void GatherError(const char *text, void *) { g_open_errors.push_back(text ? text : ""); }

// Report in one box why `path` was not opened, from the reader's errors.
void ReportOpenFailure(const char *path, int results) {
  std::string text;
  FILE *probe = std::fopen(path, "rb");
  if (!probe) {
    text = std::string("cannot open ") + path + ": " + std::strerror(errno);
  } else {
    std::fclose(probe);
    // The reader's summary line and the pre-processor's exit status repeat
    // what the errors themselves say.
    std::vector<std::string> kept;
    for (const std::string &e : g_open_errors)
      if (e.find("found in input") == std::string::npos &&
          !(e.rfind("pre-processor", 0) == 0 && e.find("exit status") != std::string::npos))
        kept.push_back(e);
    if (kept.empty()) kept = g_open_errors;
    g_open_errors = kept;
    std::string first = g_open_errors.empty() ? "the reader gave no reason" : g_open_errors[0];
    text = std::string(results ? "not a usable results file: " : "not a model file: ") + first;
    if (g_open_errors.size() > 1) {
      text += "\n\nFurther errors:";
      size_t shown = std::min<size_t>(g_open_errors.size(), 6);
      for (size_t i = 1; i < shown; ++i) text += "\n  " + g_open_errors[i];
      if (g_open_errors.size() > shown)
        text += "\n  ... and " + std::to_string(g_open_errors.size() - shown) + " more";
    }
  }
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_ERROR);
}

// Path of the settings new models start with.
std::string DefaultsPath() { return DatabasePath("defaults.vlo"); }

// Write the built-in settings to defaults.vlo when it is missing, so that
// the user can change them; a folder that cannot be written is left alone.
void EnsureDefaultsFile() {
  std::string path = DefaultsPath();
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return;
  if (EnsureDatabaseFolder() != 0) return;
  ReplaceFile(path.c_str(), BuiltInDefaultsText(), nullptr);
}

// Fill the analysis and environment panels from the model text in `path`
// (only its analysis parameters and environment are used, so it needs no
// layout); the reader's errors go to `errors`. 0, or 1 when it has errors.
int FillPanelsFrom(const char *path, std::vector<std::string> *errors) {
  g_open_errors.clear();
  MessageSink sink = DesktopSink();
  sink.error = GatherError;
  SetMessageSink(&sink);
  Problem *p = CreateProblem();
  Analysis *a = CreateAnalysis();
  Environment *e = CreateEnvironment();
  unsigned count = ReadModelFile(path, p, a, e, 1);
  SetMessageProblem(nullptr);
  InstallMessageSink();
  if (count == 0 && g_open_errors.empty()) {
    FillInEnvironment(e);
    FillInAnalysis(p, a);
    FillEnvironment(e);
    FillAnalysis(a, p);
  }
  FreeProblem(p);
  FreeAnalysis(a);
  FreeEnvironment(e);
  int failed = count != 0 || !g_open_errors.empty();
  if (errors) *errors = g_open_errors;
  g_open_errors.clear();
  return failed;
}

// Fill the panels with the settings new models start with: those of
// defaults.vlo, or the built-in ones when it is missing or unreadable (the
// latter is reported).
void FillNewModelSettings() {
  std::string path = DefaultsPath();
  std::vector<std::string> errors;
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
    if (FillPanelsFrom(path.c_str(), &errors) == 0) return;
    std::string text = "The settings for new models in " + path +
                       " could not be read; the built-in settings are used.\n" +
                       (errors.empty() ? std::string() : errors[0]);
    MessageBox(text.c_str(), toplevel, GTK_MESSAGE_WARNING);
  }
  gchar *temp = nullptr;
  int fd = g_file_open_tmp("ovloXXXXXX", &temp, nullptr);
  if (fd < 0) return;
  close(fd);
  if (ReplaceFile(temp, BuiltInDefaultsText(), nullptr) == 0) FillPanelsFrom(temp, nullptr);
  unlink(temp);
  g_free(temp);
}

// Size the window so that the layout page shows both of its sides whole,
// within the screen, and put the divider where the layout table ends.
void SizeWindowToPage() {
  // The divider just right of the last header cell of the layout table.
  GtkWidget *last_header = gtk_table_get_child_at(GTK_TABLE(layout_table), 0, 8);
  int position = 620;
  if (last_header && last_header->allocation.width > 1) {
    int x = 0, y = 0;
    if (gtk_widget_translate_coordinates(last_header, layout_hpane, last_header->allocation.width,
                                         0, &x, &y))
      position = x + 24;
  }
  gtk_paned_set_position(GTK_PANED(layout_hpane), position);

  // What the right side needs: its panels' natural size, with room for the
  // scrolled window's frame and a vertical scroll bar.
  GtkWidget *right = gtk_paned_get_child2(GTK_PANED(layout_hpane));
  GtkWidget *inner = right && GTK_IS_BIN(right) ? gtk_bin_get_child(GTK_BIN(right)) : nullptr;
  if (!inner) return;
  GtkRequisition need;
  gtk_widget_size_request(inner, &need);
  int handle = 0;
  gtk_widget_style_get(layout_hpane, "handle-size", &handle, nullptr);
  const int kScrollRoom = 24;
  int width = position + handle + need.width + kScrollRoom;
  // Height: everything above and below the page, plus the taller side.
  GtkRequisition whole;
  gtk_widget_size_request(toplevel, &whole);
  int page_height = layout_hpane->allocation.height > 1 ? layout_hpane->allocation.height : 0;
  int outside = toplevel->allocation.height - page_height;
  int height = outside + need.height + kScrollRoom;
  GdkScreen *screen = gtk_widget_get_screen(toplevel);
  int screen_w = gdk_screen_get_width(screen), screen_h = gdk_screen_get_height(screen);
  // Leave room for a window manager's title bar and a desktop panel.
  width = std::min(std::max(width, whole.width), screen_w - 10);
  height = std::min(std::max(height, whole.height), screen_h - 60);
  gtk_window_resize(GTK_WINDOW(toplevel), width, height);
}


// Open `path` as a results file (`results` set) or a model file. The
// reader's errors are gathered and shown in one box; on success the status
// bar says what was opened. 0, or 1 when nothing was opened.
int OpenAnyFile(const char *path, int results) {
  g_open_errors.clear();
  MessageSink sink = DesktopSink();
  sink.error = GatherError;
  SetMessageSink(&sink);
  int status = OpenVarloFile(path, results);
  InstallMessageSink();
  if (status != 0) {
    ReportOpenFailure(path, results);
    g_open_errors.clear();
    return 1;
  }
  g_open_errors.clear();
  g_offered.clear();
  SetStatus((std::string("opened ") + path).c_str());
  return 0;
}

}  // namespace

#define ITEM_CB(f) reinterpret_cast<GtkItemFactoryCallback>(f)

GtkItemFactoryEntry menu_items[22] = {
    {const_cast<gchar *>("/_File"), nullptr, nullptr, 0, const_cast<gchar *>("<Branch>"), nullptr},
    {const_cast<gchar *>("/File/_New"), const_cast<gchar *>("<control>N"), ITEM_CB(NewModel), 0,
     const_cast<gchar *>("<StockItem>"), GTK_STOCK_NEW},
    {const_cast<gchar *>("/File/_Open"), const_cast<gchar *>("<control>O"), ITEM_CB(OpenModel), 1,
     const_cast<gchar *>("<StockItem>"), GTK_STOCK_OPEN},
    {const_cast<gchar *>("/File/_Save"), const_cast<gchar *>("<control>S"), ITEM_CB(SaveModelItem),
     0, const_cast<gchar *>("<StockItem>"), GTK_STOCK_SAVE},
    {const_cast<gchar *>("/File/Save _As"), const_cast<gchar *>("<control><shift>S"),
     ITEM_CB(SaveModelItem), 1,
     const_cast<gchar *>("<StockItem>"), GTK_STOCK_SAVE_AS},
    {const_cast<gchar *>("/File/Open _Results"), const_cast<gchar *>("<control>R"),
     ITEM_CB(OpenResults), 0, const_cast<gchar *>("<StockItem>"), GTK_STOCK_OPEN},
    {const_cast<gchar *>("/File/Save databases"), nullptr, ITEM_CB(SaveDatabases), 0,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/File/sep1"), nullptr, nullptr, 0, const_cast<gchar *>("<Separator>"),
     nullptr},
    {const_cast<gchar *>("/File/Preferences"), nullptr, ITEM_CB(PreferencesItem), 0,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/File/sep2"), nullptr, nullptr, 0, const_cast<gchar *>("<Separator>"),
     nullptr},
    {const_cast<gchar *>("/File/recent1"), nullptr, ITEM_CB(OpenRecent), 1,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/File/recent2"), nullptr, ITEM_CB(OpenRecent), 2,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/File/recent3"), nullptr, ITEM_CB(OpenRecent), 3,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/File/recent4"), nullptr, ITEM_CB(OpenRecent), 4,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/File/sep3"), nullptr, nullptr, 0, const_cast<gchar *>("<Separator>"),
     nullptr},
    {const_cast<gchar *>("/File/_Quit"), const_cast<gchar *>("<CTRL>Q"), ITEM_CB(QuitItem), 0,
     const_cast<gchar *>("<StockItem>"), GTK_STOCK_QUIT},
    {const_cast<gchar *>("/_Model"), nullptr, nullptr, 0, const_cast<gchar *>("<Branch>"), nullptr},
    {const_cast<gchar *>("/Model/_Solve"), const_cast<gchar *>("F5"), ITEM_CB(SolveModel), 0,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/Model/_Results"), nullptr, ITEM_CB(OutputOptionsItem), 0,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/Model/_Export summary"), nullptr, ITEM_CB(SolveModel), 1,
     const_cast<gchar *>("<Item>"), nullptr},
    {const_cast<gchar *>("/_Help"), nullptr, nullptr, 0, const_cast<gchar *>("<Branch>"), nullptr},
    {const_cast<gchar *>("/_Help/About"), nullptr, ITEM_CB(AboutItem), 0,
     const_cast<gchar *>("<Item>"), nullptr},
};

// The last solution's results file is temporary: it goes when the program ends.
void ForgetResultsAtExit() {
  if (!last_results_file.empty()) unlink(last_results_file.c_str());
}

int BuildMainWindow(int argc, char **argv) {
  static bool at_exit = false;
  if (!at_exit) at_exit = std::atexit(ForgetResultsAtExit) == 0;
  InstallMessageSink();
  toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(toplevel), "Orva Varlo");
  // The smallest the window may be; it opens as large as the page needs.
  gtk_widget_set_size_request(toplevel, 1000, 630);
  g_signal_connect(toplevel, "delete-event", G_CALLBACK(DeleteEvent), nullptr);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(Destroyed), nullptr);

  main_vbox = gtk_vbox_new(FALSE, 0);
  gtk_container_set_border_width(GTK_CONTAINER(main_vbox), 0);
  gtk_container_add(GTK_CONTAINER(toplevel), main_vbox);
  GtkAccelGroup *accel = gtk_accel_group_new();
  item_factory = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<main>", accel);
  gtk_item_factory_create_items(item_factory, kMenuItemCount, menu_items, nullptr);
  gtk_window_add_accel_group(GTK_WINDOW(toplevel), accel);
  for (int i = 0; i < 4; ++i) {
    std::string path = "/File/recent" + std::to_string(i + 1);
    recentWidgets[i] = gtk_item_factory_get_widget(item_factory, path.c_str());
  }
  solve_item = gtk_item_factory_get_widget(item_factory, "/Model/Solve");
  GtkWidget *menubar = gtk_item_factory_get_widget(item_factory, "<main>");
  gtk_box_pack_start(GTK_BOX(main_vbox), menubar, FALSE, FALSE, 0);
  notebook = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(notebook), GTK_POS_TOP);
  gtk_box_pack_start(GTK_BOX(main_vbox), notebook, TRUE, TRUE, 0);
  status_bar = gtk_statusbar_new();
  gtk_box_pack_start(GTK_BOX(main_vbox), status_bar, FALSE, FALSE, 0);

  LoadPrefs();
  std::string cpp = PrefsString(prefsFile, "parser", "cpp");
  SetupCpp(cpp.empty() ? nullptr : cpp.c_str(), nullptr, nullptr);

  struct {
    GtkWidget *(*build)();
    const char *title;
  } const kPages[] = {{BuildMaterialsSheet, "materials"},
                      {BuildConnectorsSheet, "attachments"},
                      {BuildBuoysSheet, "buoys"},
                      {BuildAnchorsSheet, "anchors"}};
  for (const auto &p : kPages)
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), p.build(), gtk_label_new(p.title));
  layout_hpane = BuildLayoutSheet();
  gtk_notebook_prepend_page(GTK_NOTEBOOK(notebook), layout_hpane, gtk_label_new("layout"));

  gtk_widget_show_all(toplevel);
  for (GtkWidget *w : recentWidgets)
    if (w) gtk_widget_hide(w);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
  while (gtk_events_pending()) gtk_main_iteration();
  SizeWindowToPage();
  while (gtk_events_pending()) gtk_main_iteration();

  recentFiles = RecentFromPrefs(prefsFile);
  RelabelRecent();
  LatchRecent();

  NewModel(nullptr, 0, nullptr);
  if (argc == 2) {
    OpenStartFile(argv[1]);
  } else {
    std::string documents = std::string(g_get_home_dir()) + "/Documents";
    const char *home = g_getenv("HOME");
    if (home) documents = std::string(home) + "/Documents";
    if (g_file_test(documents.c_str(), G_FILE_TEST_IS_DIR)) {
      g_free(prev_file);
      prev_file = g_strdup(documents.c_str());
    }
  }
  return 0;
}

void OpenStartFile(const char *path) {
  int magic = ResultsFileMagic(path);
  if (magic >= 0) {
    OpenAnyFile(path, magic == 1);
    return;
  }
  // A file that cannot be opened: say so, and offer its name when the new
  // model is saved (the title keeps "new problem": nothing was opened).
  FILE *probe = std::fopen(path, "rb");
  int err = probe ? 0 : errno;
  if (probe) std::fclose(probe);
  std::string text = std::string("cannot open ") + path + ": " +
                     (err ? std::strerror(err) : "not readable") +
                     "\nA new model was started; Save offers this name.";
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_ERROR);
  gchar *absolute = g_canonicalize_filename(path, nullptr);
  g_offered = absolute;
  g_free(absolute);
}



void quit() {
  SavePrefs();
  if (gtk_main_level() > 0) gtk_main_quit();
}

void QuitRequest() {
  if (!ConfirmUnsaved(1)) return;
  if (toplevel)
    gtk_widget_destroy(toplevel);
  else
    quit();
}

void About() {
  GtkWidget *dialog = gtk_message_dialog_new(
      toplevel ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
      GTK_BUTTONS_OK, "Orva Varlo v3\nversion %s\ncompiled %s\nbuild %s", VARLO_VERSION,
      __DATE__, VARLO_BUILD);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  RunModalDialog(GTK_DIALOG(dialog), "about");
  gtk_widget_destroy(dialog);
}


void OpenRecent(gpointer, guint action, GtkWidget *) {
  if (action < 1 || action > recentFiles.size()) return;
  std::string path = recentFiles[action - 1];
  if (!ConfirmUnsaved(0)) return;
  OpenAnyFile(path.c_str(), RecentIsResults(path.c_str()));
}

void OpenModel(gpointer path, guint, GtkWidget *widget) {
  if (!widget) {
    if (path) OpenAnyFile(static_cast<const char *>(path), 0);
    return;
  }
  if (!ConfirmUnsaved(0)) return;
  char *chosen = FilenameFromDialog("open model", toplevel, 0, &prev_file, "*.vlo",
                                    "varlo input files", nullptr, nullptr);
  if (!chosen) return;
  OpenAnyFile(chosen, 0);
  g_free(chosen);
}

void OpenResults(gpointer, guint, GtkWidget *widget) {
  if (widget && !ConfirmUnsaved(0)) return;
  char *chosen = FilenameFromDialog("open results", toplevel, 0, &prev_file, "*.vrs",
                                    "varlo results files", nullptr, nullptr);
  if (!chosen) return;
  OpenAnyFile(chosen, 1);
  g_free(chosen);
}

int SaveModel(gpointer path, guint action, GtkWidget *widget) {
  char *name = nullptr;
  if (!widget && path) {
    name = g_strdup(static_cast<const char *>(path));
  } else if (action == 1 || ModelFile().empty()) {
    // Offer the name the model came with: its own file, the results file
    // it was taken from (as .vlo), or a start file that did not exist.
    std::string offered = g_offered.empty() ? current_filename : g_offered;
    std::string suggested = SuggestedModelName(offered.c_str());
    char *folder = prev_file ? g_strdup(prev_file) : nullptr;
    if (!g_offered.empty() || !ModelFile().empty() ||
        ResultsFileMagic(current_filename.c_str()) == 1) {
      g_free(folder);
      folder = g_path_get_dirname(offered.c_str());
    }
    name = FilenameFromDialogNamed("save model", toplevel, 1, &folder, "*.vlo",
                                   "varlo input files", nullptr, nullptr, suggested.c_str());
    if (folder) {
      g_free(prev_file);
      prev_file = folder;
    }
    if (!name) return 1;
  } else {
    name = g_strdup(ModelFile().c_str());
  }
  name = AddFilenameExtension(name, ".vlo");
  std::string target = name;
  g_free(name);
  std::string text;
  if (!ModelTextForSave(&text)) return 1;
  std::string why = "the page could not be turned into model text";
  if (text.empty() || ReplaceFile(target.c_str(), text, &why) != 0) {
    std::string message = "The model could not be saved as " + target + ":\n" + why +
                          "\nNothing was written; the model keeps its name.";
    MessageBox(message.c_str(), toplevel, GTK_MESSAGE_ERROR);
    return 1;
  }
  SetCurrentFile(target.c_str());
  g_offered.clear();
  SetModelModified(0);
  SetStatus(("saved " + target).c_str());
  return 0;
}

void SaveDatabases(gpointer, guint, GtkWidget *) {
  for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet})
    if (sheet) PromptDirty(sheet);
  WriteDatabases();
}

void NewModel(gpointer, guint, GtkWidget *widget) {
  if (widget && !ConfirmUnsaved(0)) return;
  EnsureDefaultsFile();
  StartNewModel();
  FillNewModelSettings();
  SetCurrentFile("new problem");
  g_offered.clear();
  SetStatus("");
  SetModelModified(0);
}

void SolveModel(gpointer, guint action, GtkWidget *) {
  // The page checks every field of the page and the panels first.
  SolvePage(action == 1 ? 1 : 0);
}


int ShowPreferences() {
  GtkWidget *dialog = gtk_dialog_new_with_buttons(
      "preferences", toplevel ? GTK_WINDOW(toplevel) : nullptr, GTK_DIALOG_MODAL, GTK_STOCK_OK,
      GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget *box = gtk_vbox_new(FALSE, 4);
  gtk_container_set_border_width(GTK_CONTAINER(box), 6);
  GtkWidget *row = gtk_hbox_new(FALSE, 4);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new("pre-processor command"), FALSE, FALSE, 0);
  GtkWidget *cpp = gtk_entry_new();
  gtk_widget_set_name(cpp, "cpp");
  gtk_entry_set_width_chars(GTK_ENTRY(cpp), 30);
  gtk_entry_set_activates_default(GTK_ENTRY(cpp), TRUE);
  gtk_entry_set_text(GTK_ENTRY(cpp), PrefsString(prefsFile, "parser", "cpp").c_str());
  GtkTooltips *tips = gtk_tooltips_new();
  gtk_tooltips_set_tip(tips, cpp, "program that pre-processes model files; empty: /usr/bin/cpp",
                       nullptr);
  gtk_box_pack_start(GTK_BOX(row), cpp, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_hseparator_new(), FALSE, FALSE, 2);
  GtkWidget *checks[6];
  AddOutputChecks(box, checks);
  gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), box, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  int response = RunModalDialog(GTK_DIALOG(dialog), "preferences");
  if (response == GTK_RESPONSE_OK) {
    StoreOutputChecks(checks);
    std::string program = gtk_entry_get_text(GTK_ENTRY(cpp));
    g_strstrip(program.data());
    program = program.c_str();
    if (program.empty())
      g_key_file_remove_key(prefsFile, "parser", "cpp", nullptr);
    else
      g_key_file_set_string(prefsFile, "parser", "cpp", program.c_str());
    SetupCpp(program.empty() ? "/usr/bin/cpp" : program.c_str(), nullptr, nullptr);
  }
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK ? 0 : 1;
}


int ConfirmUnsaved(int databases) {
  std::vector<ObjectSheet *> sheets;
  if (databases) sheets = ModifiedSheets();
  if (!ModelModified() && sheets.empty()) return 1;
  std::string what;
  if (ModelModified()) what = "the model";
  for (size_t i = 0; i < sheets.size(); ++i) {
    if (!what.empty()) what += i + 1 == sheets.size() ? " and " : ", ";
    what += std::string("the ") + sheets[i]->kind_name + " database";
  }
  int answer = UnsavedDialog(what.c_str(), toplevel);
  if (answer == UnsavedCancel) return 0;
  if (answer == UnsavedDiscard) return 1;
  if (ModelModified() && SaveModel(nullptr, 0, nullptr) != 0) return 0;
  for (ObjectSheet *sheet : sheets) {
    if (RecordForm(sheet) != 0) return 0;
    if (WriteObjectSheet(nullptr, sheet) != 0) return 0;
  }
  return 1;
}

