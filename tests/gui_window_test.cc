// Main window: start-up, menu, preferences, recent files, unsaved work,
// message boxes and a screenshot.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glib/gstdio.h>
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <zlib.h>

#include "gui/analysis.h"
#include "gui/dialog.h"
#include "gui/entry.h"
#include "gui/environment.h"
#include "gui/objects.h"
#include "gui/util.h"
#include "gui/window.h"
#include "solver/error.h"
#include "version.h"

#include "gui_test_support.h"

namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    SetModelModified(0);
    g_seen.clear();
    g_answer = nullptr;
  }
  void TearDown() override {
    g_answer = nullptr;
    SetModelModified(0);
  }
};

// The menu items below a menu shell, counted recursively.
int CountMenuItems(GtkWidget *shell) {
  int count = 0;
  GList *children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList *l = children; l; l = l->next) {
    if (!GTK_IS_MENU_ITEM(l->data)) continue;
    ++count;
    GtkWidget *sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data));
    if (sub) count += CountMenuItems(sub);
  }
  g_list_free(children);
  return count;
}

// The check buttons of a dialog, in order.
std::vector<GtkToggleButton *> Checks(GtkWidget *widget) {
  std::vector<GtkToggleButton *> out;
  if (GTK_IS_CHECK_BUTTON(widget)) out.push_back(GTK_TOGGLE_BUTTON(widget));
  if (GTK_IS_CONTAINER(widget)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l; l = l->next)
      for (auto *c : Checks(GTK_WIDGET(l->data))) out.push_back(c);
    g_list_free(children);
  }
  return out;
}

// The first entry below a widget.
GtkWidget *FindEntry(GtkWidget *widget) {
  if (GTK_IS_ENTRY(widget)) return widget;
  GtkWidget *found = nullptr;
  if (GTK_IS_CONTAINER(widget)) {
    GList *children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList *l = children; l && !found; l = l->next) found = FindEntry(GTK_WIDGET(l->data));
    g_list_free(children);
  }
  return found;
}

// Activate a menu entry as a user would.
void Activate(const char *path) {
  GtkWidget *item = gtk_item_factory_get_widget(item_factory, path);
  ASSERT_NE(item, nullptr) << path;
  gtk_menu_item_activate(GTK_MENU_ITEM(item));
}

// The contents of a file.
std::string Slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether any dialog seen so far has `role` and contains `part`.
bool Saw(const std::string &role, const std::string &part) {
  for (const auto &d : g_seen)
    if (d.role == role && d.text.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST_F(WindowTest, StartUpBuildsWindowPagesAndMenu) {
  ASSERT_NE(toplevel, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "new problem");
  EXPECT_EQ(current_filename, "new problem");
  int width = 0, height = 0;
  gtk_widget_get_size_request(toplevel, &width, &height);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 630);

  const char *pages[] = {"layout", "materials", "attachments", "buoys", "anchors"};
  ASSERT_EQ(gtk_notebook_get_n_pages(GTK_NOTEBOOK(notebook)), 5);
  for (int i = 0; i < 5; ++i) {
    GtkWidget *page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), i);
    EXPECT_STREQ(gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(notebook), page), pages[i]);
  }
  EXPECT_EQ(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 0), layout_hpane);
  EXPECT_EQ(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 1), material_sheet->page);
  EXPECT_EQ(gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook), 2), connector_sheet->page);

  GtkWidget *bar = gtk_item_factory_get_widget(item_factory, "<main>");
  EXPECT_EQ(CountMenuItems(bar), kMenuItemCount);
  const char *paths[] = {"/File",          "/File/New",     "/File/Open",   "/File/Save",
                         "/File/Save As",  "/File/Open Results", "/File/Save databases",
                         "/File/sep1",     "/File/Preferences", "/File/sep2",
                         "/File/recent1",  "/File/recent2", "/File/recent3", "/File/recent4",
                         "/File/sep3",     "/File/Quit",    "/Model",       "/Model/Solve",
                         "/Model/Results", "/Model/Export summary", "/Help", "/Help/About"};
  for (const char *p : paths) EXPECT_NE(gtk_item_factory_get_item(item_factory, p), nullptr) << p;
  EXPECT_EQ(solve_item, gtk_item_factory_get_widget(item_factory, "/Model/Solve"));
  EXPECT_TRUE(g_file_test((TestHome() + "/.varlo").c_str(), G_FILE_TEST_IS_DIR));
}

TEST_F(WindowTest, QuitWritesPrefsWithOutputGroup) {
  std::string path = TestHome() + "/.varlo/prefs.ini";
  quit();  // outside the main loop: only saves
  GKeyFile *written = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(written, path.c_str(), G_KEY_FILE_NONE, nullptr));
  EXPECT_EQ(PrefsString(written, "output", "toggles"), "on");
  g_key_file_free(written);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowTest, OutputOptionsDefaultsOkAndCancel) {
  // Start from preferences without output keys.
  for (const OutputOption &o : kOutputOptions)
    g_key_file_remove_key(prefsFile, "output", o.key, nullptr);
  std::vector<int> shown;
  g_answer = [&shown](GtkDialog *d, const std::string &role) {
    EXPECT_EQ(role, "output options");
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(d)), "output options");
    auto checks = Checks(GTK_WIDGET(d));
    for (auto *c : checks) shown.push_back(gtk_toggle_button_get_active(c));
    if (checks.size() == 6) gtk_toggle_button_set_active(checks[2], TRUE);
    return GTK_RESPONSE_CANCEL;
  };
  EXPECT_EQ(ShowOutputOptions(), 1);
  EXPECT_EQ(shown, (std::vector<int>{1, 1, 0, 1, 1, 0}));
  EXPECT_FALSE(g_key_file_has_key(prefsFile, "output", "positionTimeSeries", nullptr));

  shown.clear();
  g_answer = [](GtkDialog *d, const std::string &) {
    auto checks = Checks(GTK_WIDGET(d));
    gtk_toggle_button_set_active(checks[2], TRUE);
    gtk_toggle_button_set_active(checks[0], FALSE);
    return GTK_RESPONSE_OK;
  };
  Activate("/Model/Results");
  EXPECT_EQ(PrefsBoolean(prefsFile, "output", "positionTimeSeries", 0), 1);
  EXPECT_EQ(PrefsBoolean(prefsFile, "output", "alwaysShowOutputOptions", 1), 0);
  EXPECT_EQ(PrefsBoolean(prefsFile, "output", "tensionSnapshots", 1), 0);
}

TEST_F(WindowTest, RecentListMenuAndOpening) {
  recentFiles.clear();
  RelabelRecent();
  for (GtkWidget *w : recentWidgets) EXPECT_FALSE(GTK_WIDGET_VISIBLE(w));
  PushRecent("/data/models/first.vlo");
  PushRecent("/data/vrs-runs/second.vlo");
  PushRecent("/data/models/first.vlo");  // already present: stays second
  ASSERT_EQ(recentFiles.size(), 2u);
  EXPECT_EQ(recentFiles[0], "/data/vrs-runs/second.vlo");
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(recentWidgets[0]));
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(recentWidgets[1]));
  EXPECT_FALSE(GTK_WIDGET_VISIBLE(recentWidgets[2]));
  EXPECT_EQ(FindLabelText(recentWidgets[0]), "second.vlo");
  EXPECT_EQ(FindLabelText(recentWidgets[1]), "first.vlo");
  LatchRecent();
  EXPECT_EQ(PrefsString(prefsFile, "files", "recent1"), "/data/vrs-runs/second.vlo");
  EXPECT_EQ(PrefsString(prefsFile, "files", "recent2"), "/data/models/first.vlo");

  // "vrs" in a folder name makes it a results file.
  Activate("/File/recent1");
  Activate("/File/recent2");
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].text, "cannot open /data/vrs-runs/second.vlo: No such file or directory");
  EXPECT_NE(g_seen[1].text.find("/data/models/first.vlo"), std::string::npos);
}

TEST_F(WindowTest, UnsavedModelIsAskedAboutOnNew) {
  SetCurrentFile("/data/mooring.vlo");
  SetModelModified(1);
  g_answer = [](GtkDialog *, const std::string &role) {
    return role == "unsaved" ? int(UnsavedCancel) : int(GTK_RESPONSE_OK);
  };
  Activate("/File/New");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].role, "unsaved");
  EXPECT_NE(g_seen[0].text.find("the model"), std::string::npos);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "mooring.vlo");
  EXPECT_EQ(ModelModified(), 1);

  g_answer = [](GtkDialog *, const std::string &) { return int(UnsavedDiscard); };
  Activate("/File/New");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "new problem");
  EXPECT_EQ(ModelModified(), 0);

  // Nothing edited: no question.
  g_seen.clear();
  Activate("/File/New");
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowTest, ClosingWithEditedDatabaseAsks) {
  // The model has a file of its own, so answering Save needs no file name
  // (reloading a library may touch the layout page's choices).
  SetCurrentFile((TestHome() + "/closing.vlo").c_str());
  std::remove((TestHome() + "/.varlo/anchor.db").c_str());
  ReloadObjectSheet(anchor_sheet);
  NewCategory(nullptr, anchor_sheet);
  ASSERT_EQ(anchor_sheet->modified, 1);

  // Closing the window, answered Cancel: the window stays.
  g_answer = [](GtkDialog *, const std::string &) { return int(UnsavedCancel); };
  GdkEvent *event = gdk_event_new(GDK_DELETE);
  event->any.window = GDK_WINDOW(g_object_ref(toplevel->window));
  event->any.send_event = TRUE;
  gtk_main_do_event(event);
  gdk_event_free(event);
  PumpEvents();
  ASSERT_NE(toplevel, nullptr);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_NE(g_seen[0].text.find("the anchors database"), std::string::npos);

  // Answered Save: the library is written and nothing is left unsaved.
  g_answer = [](GtkDialog *, const std::string &) { return int(UnsavedSave); };
  EXPECT_EQ(ConfirmUnsaved(1), 1);
  EXPECT_EQ(anchor_sheet->modified, 0);
  EXPECT_EQ(Slurp(TestHome() + "/.varlo/anchor.db"), "anchors\nend\n");
  g_seen.clear();
  EXPECT_EQ(ConfirmUnsaved(1), 1);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(WindowTest, UnwritablePrefsAndDatabaseAreReported) {
  std::string prefs = TestHome() + "/.varlo/prefs.ini";
  std::remove(prefs.c_str());
  g_mkdir_with_parents((prefs + "/blocked").c_str(), 0755);
  testing::internal::CaptureStderr();
  EXPECT_EQ(SavePrefs(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not write preferences"), std::string::npos);
  EXPECT_TRUE(Saw("message", "preferences could not be saved"));
  g_rmdir((prefs + "/blocked").c_str());
  g_rmdir(prefs.c_str());
  EXPECT_EQ(SavePrefs(), 0);

  std::string db = TestHome() + "/.varlo/connect.db";
  std::remove(db.c_str());
  g_mkdir_with_parents((db + "/blocked").c_str(), 0755);
  g_seen.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(WriteObjectSheet(nullptr, connector_sheet), 1);
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not open db file " + db), std::string::npos);
  EXPECT_TRUE(Saw("message", "connectors database could not be saved"));
  g_rmdir((db + "/blocked").c_str());
  g_rmdir(db.c_str());
}

TEST_F(WindowTest, PreferencesDialogSetsPreProcessor) {
  g_answer = [](GtkDialog *d, const std::string &role) {
    if (role != "preferences") return int(GTK_RESPONSE_OK);
    GtkWidget *entry = FindEntry(GTK_WIDGET(d));
    EXPECT_NE(entry, nullptr);
    if (entry) gtk_entry_set_text(GTK_ENTRY(entry), " /no/such/cpp ");
    return int(GTK_RESPONSE_OK);
  };
  Activate("/File/Preferences");
  EXPECT_EQ(PrefsString(prefsFile, "parser", "cpp"), "/no/such/cpp");
  // The pre-processor set-up reports the missing program through a box.
  EXPECT_TRUE(Saw("message", "/no/such/cpp"));

  g_answer = [](GtkDialog *d, const std::string &role) {
    if (role == "preferences") gtk_entry_set_text(GTK_ENTRY(FindEntry(GTK_WIDGET(d))), "");
    return int(GTK_RESPONSE_OK);
  };
  EXPECT_EQ(ShowPreferences(), 0);
  EXPECT_FALSE(g_key_file_has_key(prefsFile, "parser", "cpp", nullptr));

  g_answer = [](GtkDialog *d, const std::string &) {
    gtk_entry_set_text(GTK_ENTRY(FindEntry(GTK_WIDGET(d))), "/other");
    return int(GTK_RESPONSE_CANCEL);
  };
  EXPECT_EQ(ShowPreferences(), 1);
  EXPECT_FALSE(g_key_file_has_key(prefsFile, "parser", "cpp", nullptr));
}

// A start file that does not exist is reported; the new model keeps the
// title "new problem" and Save offers the name. A file that is not a model
// says so in one box, and the title does not change.
TEST_F(WindowTest, FileNamedOnCommandLine) {
  NewModel(nullptr, 0, nullptr);  // as at start-up, before the file is opened
  std::string missing = TestHome() + "/new-mooring.vlo";
  OpenStartFile(missing.c_str());
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text.rfind("cannot open " + missing + ": No such file or directory", 0),
            0u);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "new problem");
  std::string offered;
  g_answer = [&offered](GtkDialog *d, const std::string &role) {
    if (role != "file") return int(GTK_RESPONSE_OK);
    GtkWidget *entry = FindEntry(GTK_WIDGET(d));
    if (entry) offered = gtk_entry_get_text(GTK_ENTRY(entry));
    return int(GTK_RESPONSE_CANCEL);
  };
  Activate("/File/Save");
  EXPECT_EQ(offered, "new-mooring.vlo");
  EXPECT_FALSE(g_file_test(missing.c_str(), G_FILE_TEST_EXISTS));

  const std::string kNotModels[] = {std::string(VARLO_SOURCE_DIR) + "/README.md",
                                    std::string(VARLO_SOURCE_DIR) + "/examples/material.db"};
  for (const std::string &path : kNotModels) {
    g_seen.clear();
    g_answer = nullptr;
    OpenStartFile(path.c_str());
    ASSERT_EQ(g_seen.size(), 1u) << path;
    EXPECT_EQ(g_seen[0].role, "message");
    EXPECT_EQ(g_seen[0].text.rfind("not a model file: ", 0), 0u) << g_seen[0].text;
    EXPECT_EQ(g_seen[0].text.find("exit"), std::string::npos) << g_seen[0].text;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "new problem");
  }
  NewModel(nullptr, 0, nullptr);
}

TEST_F(WindowTest, AboutShowsBuildNumberAndDate) {
  Activate("/Help/About");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].role, "about");
  EXPECT_NE(g_seen[0].text.find("Orva Varlo v3"), std::string::npos);
  EXPECT_NE(g_seen[0].text.find(std::string("build ") + VARLO_BUILD), std::string::npos);
  EXPECT_NE(g_seen[0].text.find(std::string("compiled ") + __DATE__), std::string::npos);
}

TEST_F(WindowTest, MessageLayerShowsBoxesAndErrorsOnStderr) {
  testing::internal::CaptureStderr();
  DisplayMessage("static solution converged in %d iterations", 12);
  error("segment %u has no material assigned", 3u);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].text, "static solution converged in 12 iterations");
  EXPECT_EQ(g_seen[1].text, "segment 3 has no material assigned");
  EXPECT_EQ(err.find("converged"), std::string::npos);
  EXPECT_NE(err.find("segment 3 has no material assigned\n"), std::string::npos);
}

// Open, Open Results and Save As ask for a file (cancelled here: nothing
// changes); Save writes the current file.
TEST_F(WindowTest, FileActionsAskForFilesAndSaveWritesTheCurrentFile) {
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_CANCEL); };
  SetCurrentFile("/data/untouched.vlo");
  for (const char *path : {"/File/Open", "/File/Open Results", "/File/Save As"}) Activate(path);
  ASSERT_EQ(g_seen.size(), 3u);
  for (const auto &d : g_seen) EXPECT_EQ(d.role, "file");
  EXPECT_EQ(current_filename, "/data/untouched.vlo");

  std::string saved = TestHome() + "/saved";
  SetCurrentFile(saved.c_str());
  SetModelModified(1);
  Activate("/File/Save");
  EXPECT_EQ(current_filename, saved + ".vlo");
  EXPECT_FALSE(ModelModified());
  std::ifstream in(saved + ".vlo");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("Problem description\n", 0), 0u);
  EXPECT_NE(text.str().find("\nEnd\n"), std::string::npos);

  NewModel(nullptr, 0, nullptr);
}

TEST_F(WindowTest, ScreenshotOfMainWindow) {
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
  GdkPixbuf *shot = SaveScreenshot(toplevel, "main-window.png");
  ASSERT_NE(shot, nullptr);
  EXPECT_GE(gdk_pixbuf_get_width(shot), 1000);
  EXPECT_GE(gdk_pixbuf_get_height(shot), 630);
  EXPECT_GT(DistinctColours(shot), 3);  // drawn, not a blank area
  g_object_unref(shot);
}

namespace {

// Save a picture of the whole screen (ImageMagick's import) under
// build/screenshots/; returns whether the file was made.
bool ScreenPicture(const std::string &name) {
  std::string dir = std::string(VARLO_BINARY_DIR) + "/screenshots";
  g_mkdir_with_parents(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  std::remove(path.c_str());
  std::string command = "import -window root '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0 && g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

// Show `dialog`, picture it, then press `key` in it and run it as the
// toolkit does: the response is what the key gave.
int PressKeyIn(GtkDialog *dialog, guint key, const std::string &picture) {
  gtk_widget_show(GTK_WIDGET(dialog));
  PumpEvents();
  if (!picture.empty()) {
    EXPECT_TRUE(ScreenPicture(picture)) << picture;
  }
  static guint pressed;
  pressed = key;
  g_idle_add(
      [](gpointer data) -> gboolean {
        GtkWidget *w = GTK_WIDGET(data);
        GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
        event->key.window = GDK_WINDOW(g_object_ref(w->window));
        event->key.send_event = TRUE;
        event->key.keyval = pressed;
        GdkKeymapKey *keys = nullptr;
        gint n = 0;
        if (gdk_keymap_get_entries_for_keyval(nullptr, pressed, &keys, &n) && n > 0)
          event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        gtk_main_do_event(event);
        gdk_event_free(event);
        return FALSE;
      },
      dialog);
  // A dialog that ignores the key would hang: give up after five seconds.
  guint guard = g_timeout_add(
      5000,
      [](gpointer data) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(data), GTK_RESPONSE_NONE);
        return FALSE;
      },
      dialog);
  int response = gtk_dialog_run(dialog);
  g_source_remove(guard);
  return response;
}

}  // namespace

// Save on a new model asks for a name: Cancel writes nothing and keeps the
// title; a name writes the model there and becomes the title; the next Save
// writes there without asking.
TEST_F(WindowTest, SaveOnNewModelAsksForAName) {
  Activate("/File/New");
  std::string folder = TestHome() + "/saving";
  g_mkdir_with_parents(folder.c_str(), 0755);
  std::string offered;
  g_answer = [&offered](GtkDialog *d, const std::string &role) {
    EXPECT_EQ(role, "file");
    GtkWidget *entry = FindEntry(GTK_WIDGET(d));
    if (entry) offered = gtk_entry_get_text(GTK_ENTRY(entry));
    return int(GTK_RESPONSE_CANCEL);
  };
  Activate("/File/Save");
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(offered, "untitled.vlo");
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "new problem");
  EXPECT_FALSE(g_file_test("new problem.vlo", G_FILE_TEST_EXISTS));

  g_answer = [&folder](GtkDialog *d, const std::string &) {
    FillFileChooser(d, folder, "harbour");
    return int(GTK_RESPONSE_OK);
  };
  Activate("/File/Save");
  std::string saved = folder + "/harbour.vlo";
  EXPECT_EQ(current_filename, saved);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "harbour.vlo");
  EXPECT_EQ(Slurp(saved).rfind("Problem description\n", 0), 0u);

  g_seen.clear();
  std::remove(saved.c_str());
  Activate("/File/Save");
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(g_file_test(saved.c_str(), G_FILE_TEST_EXISTS));
  NewModel(nullptr, 0, nullptr);
}

// A save that fails leaves the name, the title and the modified mark as
// they were. /proc cannot take a new file even for root (a read-only
// folder can, so it would not show the failure when the tests run as root).
TEST_F(WindowTest, FailedSaveKeepsTheName) {
  std::string kept = TestHome() + "/kept.vlo";
  SetCurrentFile(kept.c_str());
  SetModelModified(1);
  g_answer = [](GtkDialog *d, const std::string &role) {
    if (role == "file") {
      FillFileChooser(d, "/proc", "varlo-model.vlo");
    }
    return int(GTK_RESPONSE_OK);
  };
  Activate("/File/Save As");
  EXPECT_EQ(current_filename, kept);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(toplevel)), "kept.vlo");
  EXPECT_EQ(ModelModified(), 1);
  EXPECT_TRUE(Saw("message", "could not be saved as /proc/varlo-model.vlo"));
  EXPECT_FALSE(g_file_test("/proc/varlo-model.vlo", G_FILE_TEST_EXISTS));
  NewModel(nullptr, 0, nullptr);
}

// Return accepts a message box and the output options dialog; Escape
// cancels the latter. Each dialog is pictured under build/screenshots/.
TEST_F(WindowTest, ReturnAcceptsAndEscapeCancelsDialogs) {
  g_answer = [](GtkDialog *d, const std::string &) {
    return PressKeyIn(d, GDK_Return, "message-box.png");
  };
  MessageBox("A message to be answered with Return", toplevel, GTK_MESSAGE_INFO);
  ASSERT_EQ(g_seen.size(), 1u);

  int got = 0;
  g_answer = [&got](GtkDialog *d, const std::string &) {
    got = PressKeyIn(d, GDK_Return, "output-options.png");
    return got;
  };
  EXPECT_EQ(ShowOutputOptions(), 0);
  EXPECT_EQ(got, GTK_RESPONSE_OK);
  g_answer = [&got](GtkDialog *d, const std::string &) {
    got = PressKeyIn(d, GDK_Escape, "");
    return got;
  };
  EXPECT_EQ(ShowOutputOptions(), 1);
  EXPECT_EQ(got, GTK_RESPONSE_DELETE_EVENT);

  // Every other dialog of the window has a default button too.
  g_answer = [](GtkDialog *d, const std::string &role) {
    EXPECT_NE(GTK_WINDOW(d)->default_widget, nullptr) << role;
    return PressKeyIn(d, GDK_Escape, role + ".png");
  };
  Activate("/Help/About");
  Activate("/File/Preferences");
  EXPECT_EQ(YesNoDialog("A question", toplevel), GTK_RESPONSE_DELETE_EVENT);
  Activate("/File/Open");
  EXPECT_EQ(g_seen.size(), 7u);
}

// At start-up the window shows the whole layout page within 1280 x 800:
// the right panel needs no horizontal scrolling.
TEST_F(WindowTest, WindowFitsTheScreenWithTheWholeRightPanel) {
  Activate("/File/New");
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
  PumpEvents();
  EXPECT_LE(toplevel->allocation.width, 1280);
  EXPECT_LE(toplevel->allocation.height, 800);
  GtkWidget *right = gtk_paned_get_child2(GTK_PANED(layout_hpane));
  ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(right));
  GtkWidget *viewport = gtk_bin_get_child(GTK_BIN(right));
  GtkRequisition need;
  gtk_widget_size_request(viewport, &need);
  EXPECT_GE(viewport->allocation.width, need.width);
  GtkWidget *bar = gtk_scrolled_window_get_hscrollbar(GTK_SCROLLED_WINDOW(right));
  EXPECT_FALSE(bar && GTK_WIDGET_VISIBLE(bar));
  EXPECT_TRUE(ScreenPicture("main-window.png"));
}

// The first start wrote defaults.vlo and the new model took its settings;
// without the file (and no way to write it) the built-in settings apply.
TEST_F(WindowTest, NewModelHasWorkingAnalysisSettings) {
  std::string path = TestHome() + "/.varlo/defaults.vlo";
  EXPECT_EQ(Slurp(path), BuiltInDefaultsText());
  Activate("/File/New");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(param_entries[2].widget)), "2000");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(param_entries[0].widget)), "0.1");

  // A HOME whose .varlo is a plain file: defaults.vlo can be neither read
  // nor written.
  std::string other = TestHome() + "/other-home";
  g_mkdir_with_parents(other.c_str(), 0755);
  std::ofstream(other + "/.varlo") << "not a folder\n";
  setenv("HOME", other.c_str(), 1);
  gtk_entry_set_text(GTK_ENTRY(param_entries[2].widget), "");
  NewModel(nullptr, 0, nullptr);
  setenv("HOME", TestHome().c_str(), 1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(param_entries[2].widget)), "2000");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(env_entries[1].widget)), "1025.0");
  EXPECT_TRUE(g_seen.empty());
}

// Bad panel values are marked when left and listed by the collectors by
// their labels; Save and Solve refuse them.
TEST_F(WindowTest, BadPanelValuesAreMarkedAndRefused) {
  Activate("/File/New");
  GtkWidget *depth = env_entries[0].widget;
  gtk_entry_set_text(GTK_ENTRY(depth), "abc");
  g_signal_emit_by_name(depth, "activate");  // Return in the entry
  EXPECT_TRUE(NumberEntryMarked(depth));
  gchar *tip = gtk_widget_get_tooltip_text(depth);
  EXPECT_STREQ(tip, "'abc' is not a number");
  g_free(tip);
  gtk_entry_set_text(GTK_ENTRY(param_entries[2].widget), "1.5");
  std::vector<std::string> errors;
  EnvironmentFieldErrors(&errors);
  AnalysisFieldErrors(&errors);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "Environment: water depth (m): 'abc' is not a number",
                        "Model parameters: static iterations: '1.5' must be a whole number of "
                        "at least 1"}));
  SetCurrentFile((TestHome() + "/refused.vlo").c_str());
  Activate("/File/Save");
  Activate("/Model/Solve");
  EXPECT_FALSE(g_file_test((TestHome() + "/refused.vlo").c_str(), G_FILE_TEST_EXISTS));
  ASSERT_EQ(g_seen.size(), 2u);
  for (const auto &d : g_seen)
    EXPECT_NE(d.text.find("water depth (m): 'abc' is not a number"), std::string::npos);
  EXPECT_EQ(g_seen[1].text.rfind("The model was not solved", 0), 0u);

  gtk_entry_set_text(GTK_ENTRY(depth), "200");  // fixed: the mark goes
  EXPECT_FALSE(NumberEntryMarked(depth));
  tip = gtk_widget_get_tooltip_text(depth);
  EXPECT_STREQ(tip, "water depth (m)");
  g_free(tip);
  NewModel(nullptr, 0, nullptr);
}
