// Entry point of the desktop tests and the helpers they share.
//
// The binary runs under a virtual X server. Before the toolkit starts it
// gets a fresh, empty HOME of its own, so the user's real files are never
// touched and start-up sees a first run. Every modal dialog is answered by
// a hook (never by waiting): tests set `g_answer` and read `g_seen`.
#include <ftw.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/dialog.h"
#include "gui/window.h"
#include "gui_test_support.h"

std::vector<SeenDialog> g_seen;
std::function<int(GtkDialog *, const std::string &)> g_answer;

namespace {

std::string g_home;

// The hook: record the dialog, then answer as the test says (OK otherwise).
int AnswerDialog(GtkDialog *dialog, const char *role) {
  std::string text = GTK_IS_MESSAGE_DIALOG(dialog) ? MessageDialogText(dialog) : "";
  g_seen.push_back({role, text});
  // VARLO_TEST_SHOW_DIALOGS=1 lists every dialog a test meets on stderr.
  if (getenv("VARLO_TEST_SHOW_DIALOGS"))
    fprintf(stderr, "DIALOG[%s]: %s\n", role ? role : "", text.c_str());
  if (g_answer) return g_answer(dialog, role);
  return GTK_RESPONSE_OK;
}

int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
  return std::remove(path);
}

}  // namespace

// The test HOME.
std::string TestHome() { return g_home; }

// Run every pending toolkit event.
void PumpEvents() {
  for (int round = 0; round < 3; ++round) {
    while (gtk_events_pending()) gtk_main_iteration();
    gdk_window_process_all_updates();
    gdk_flush();
  }
}

void FillFileChooser(GtkDialog *d, const std::string &folder, const char *name) {
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(d);
  gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  for (int wait = 0; wait < 500; ++wait) {
    PumpEvents();
    gchar *current = gtk_file_chooser_get_current_folder(chooser);
    bool there = current && folder == current;
    g_free(current);
    if (there) break;
    g_usleep(10000);
  }
  gtk_file_chooser_set_current_name(chooser, name);
}

// Build the main window once for the whole binary.
void EnsureMainWindow() {
  if (toplevel) return;
  char name[] = "varlo";
  char *argv[] = {name, nullptr};
  BuildMainWindow(1, argv);
  PumpEvents();
}

// Folder of the screenshots.
std::string ArtifactDir() {
  std::string dir = std::string(VARLO_BINARY_DIR) + "/test-artifacts";
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir;
}

// Save what `widget`'s window shows as ArtifactDir()/name; the pixbuf is
// returned (caller unrefs) or null when nothing could be grabbed.
GdkPixbuf *SaveScreenshot(GtkWidget *widget, const std::string &name) {
  PumpEvents();
  GdkWindow *window = widget->window;
  if (!window) return nullptr;
  int width = 0, height = 0;
  gdk_drawable_get_size(window, &width, &height);
  GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(nullptr, window, gdk_colormap_get_system(), 0, 0,
                                                 0, 0, width, height);
  if (!shot) return nullptr;
  std::string path = ArtifactDir() + "/" + name;
  gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  return shot;
}

// Number of distinct colours among a sample of the pixbuf's pixels.
int DistinctColours(GdkPixbuf *pixbuf) {
  int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf), channels = gdk_pixbuf_get_n_channels(pixbuf);
  const guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
  std::vector<unsigned> seen;
  for (int y = 0; y < height; y += 7)
    for (int x = 0; x < width; x += 7) {
      const guchar *p = pixels + y * stride + x * channels;
      unsigned c = (p[0] << 16) | (p[1] << 8) | p[2];
      bool known = false;
      for (unsigned s : seen) known = known || s == c;
      if (!known) seen.push_back(c);
      if (seen.size() > 50) return 50;
    }
  return static_cast<int>(seen.size());
}

int main(int argc, char **argv) {
  char home[] = "/tmp/varlo-gui-home-XXXXXX";
  if (!mkdtemp(home)) {
    std::perror("mkdtemp");
    return 1;
  }
  g_home = home;
  setenv("HOME", home, 1);
  gtk_init(&argc, &argv);
  ::testing::InitGoogleTest(&argc, argv);
  SetDialogHook(AnswerDialog);
  int result = RUN_ALL_TESTS();
  nftw(home, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
  return result;
}
