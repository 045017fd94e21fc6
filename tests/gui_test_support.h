// Helpers shared by the desktop tests; defined in gui_main_test.cc, whose
// main() gives the test binary a fresh HOME before the toolkit starts.
#ifndef VARLO_TESTS_GUI_TEST_SUPPORT_H
#define VARLO_TESTS_GUI_TEST_SUPPORT_H

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

// A modal dialog the code under test ran: its role and its text.
struct SeenDialog {
  std::string role;
  std::string text;
};
// Every dialog run since the list was last cleared.
extern std::vector<SeenDialog> g_seen;
// The answer given to the next dialogs (null: the dialog's default).
extern std::function<int(GtkDialog *, const std::string &)> g_answer;
// The temporary HOME of this test run.
std::string TestHome();
// Handle every pending toolkit event.
void PumpEvents();
// Build the main window once for the whole run.
void EnsureMainWindow();
// Save a PNG of `widget` under the build folder's test-artifacts/.
GdkPixbuf *SaveScreenshot(GtkWidget *widget, const std::string &name);
// Number of distinct colours in a picture (a blank window has one or two).
int DistinctColours(GdkPixbuf *pixbuf);

#endif
