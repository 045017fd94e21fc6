// Models saved from the layout page stand on their own: every example,
// opened and saved without edits, opens again in a fresh process with an
// empty HOME (empty libraries) and solves to the same equilibrium as the
// example itself from the command line; a mooring built on the page from
// scratch does the same. Bad fields are marked and stop a solve with one
// message naming them; the solver's errors name the page's fields; nothing
// is left in the temporary folder.
#include <dirent.h>
#include <glob.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/analysis.h"
#include "gui/dialog.h"
#include "gui/environment.h"
#include "gui/control.h"
#include "gui/layout.h"
#include "gui/solve.h"
#include "gui/transfer.h"
#include "gui/list.h"
#include "gui/objects.h"
#include "gui/util.h"
#include "gui/window.h"

#include "gui_test_support.h"

namespace {

const std::string kSource = VARLO_SOURCE_DIR;
const std::string kBuild = VARLO_BINARY_DIR;

std::vector<std::string> ExampleModels() {
  std::vector<std::string> out;
  glob_t g;
  std::string pattern = kSource + "/examples/*.vlo";
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(g.gl_pathv[i]);
  globfree(&g);
  return out;
}

std::string ReadAll(const std::string &path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The scratch folder of this run under the build folder.
std::string ScratchRoot() { return kBuild + "/test-roundtrip/" + std::to_string(getpid()); }

// A new, empty folder in the scratch folder.
std::string FreshFolder(const std::string &name) {
  std::string dir = ScratchRoot() + "/" + name;
  RunProcess({"/bin/rm", "-rf", dir});
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir;
}

// The entries of a folder.
std::vector<std::string> FolderEntries(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// The static solution of a results file as CSV rows of numbers (header
// dropped); empty when it cannot be read.
std::vector<std::vector<double>> StaticCsv(const std::string &results, const std::string &csv) {
  std::vector<std::vector<double>> rows;
  if (RunProcess({kBuild + "/varlo-results", "static", results}, {}, nullptr, csv.c_str()) != 0)
    return rows;
  std::istringstream in(ReadAll(csv));
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<double> row;
    std::istringstream fields(line);
    std::string f;
    while (std::getline(fields, f, ',')) row.push_back(std::strtod(f.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// Two static solutions agree: same points, every value within a relative
// difference of 1e-9 (of the value, or of its column's scale for values
// that are nearly zero in a column of larger ones).
void SameEquilibrium(const std::vector<std::vector<double>> &a,
                     const std::vector<std::vector<double>> &b, const std::string &what) {
  ASSERT_FALSE(a.empty()) << what;
  ASSERT_EQ(a.size(), b.size()) << what;
  size_t columns = a[0].size();
  std::vector<double> scale(columns, 0.0);
  for (const auto &row : a)
    for (size_t c = 0; c < row.size() && c < columns; ++c)
      scale[c] = std::max(scale[c], std::fabs(row[c]));
  int bad = 0;
  for (size_t r = 0; r < a.size(); ++r) {
    ASSERT_EQ(a[r].size(), b[r].size()) << what << " row " << r;
    for (size_t c = 0; c < a[r].size(); ++c) {
      double x = a[r][c], y = b[r][c];
      double ref = std::max({std::fabs(x), std::fabs(y), 1e-6 * scale[c]});
      if (std::fabs(x - y) > 1e-9 * ref && ++bad <= 5)
        ADD_FAILURE() << what << ": point " << r + 1 << " column " << c + 1 << ": " << x
                      << " vs " << y;
    }
  }
}

// Answer OK (and Yes) to every dialog.
int AnswerOk(GtkDialog *, const std::string &role) {
  return role == "yesno" ? GTK_RESPONSE_YES : GTK_RESPONSE_OK;
}

// Open `model` and solve it in a fresh process with an empty HOME and its
// own temporary folder; the results go to `results`. With `fail_first`
// the child first solves a copy of the page with a broken terminal speed
// and checks what that leaves behind. Returns the child's exit status;
// `tmp` receives its temporary folder.
int SolveInFreshProcess(const std::string &model, const std::string &results, bool fail_first,
                        std::string *tmp) {
  *tmp = FreshFolder("tmp");
  return RunProcess({"/proc/self/exe", "--gtest_also_run_disabled_tests",
                     "--gtest_filter=FreshProcess.DISABLED_OpenAndSolve"},
                    {"VARLO_CHILD_MODEL=" + model, "VARLO_CHILD_RESULTS=" + results,
                     std::string("VARLO_CHILD_FAIL_FIRST=") + (fail_first ? "1" : "0"),
                     "TMPDIR=" + *tmp});
}

// The window as the screen shows it, saved under build/screenshots/.
void ScreenshotOfRoot(const std::string &name) {
  PumpEvents();
  std::string dir = kBuild + "/screenshots";
  g_mkdir_with_parents(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  const char *display = g_getenv("DISPLAY");
  ASSERT_NE(display, nullptr);
  ASSERT_EQ(RunProcess({"/usr/bin/import", "-window", "root", path}), 0) << path;
  GdkPixbuf *shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(shot, nullptr) << path;
  EXPECT_GT(DistinctColours(shot), 8) << path;
  g_object_unref(shot);
}

// Empty the four libraries (files and sheets).
void EmptyLibraries() {
  for (const char *db : {"material.db", "buoy.db", "connect.db", "anchor.db"})
    std::remove(DatabasePath(db).c_str());
  for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet})
    ReloadObjectSheet(sheet);
}

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = AnswerOk;
    EmptyLibraries();
  }
  void TearDown() override {
    g_answer = nullptr;
    SetModelModified(0);
    NewModel(nullptr, 0, nullptr);
    EmptyLibraries();
    RunProcess({"/bin/rm", "-rf", ScratchRoot()});
  }
};

// The roles of the dialogs seen, joined.
std::string Seen() {
  std::string out;
  for (const SeenDialog &d : g_seen) out += "[" + d.role + "] " + d.text + "\n";
  return out;
}

}  // namespace

// Run in a child process by SolveInFreshProcess: open the saved model in
// this process's empty HOME, solve it, keep its results file.
TEST(FreshProcess, DISABLED_OpenAndSolve) {
  const char *model = std::getenv("VARLO_CHILD_MODEL");
  const char *results = std::getenv("VARLO_CHILD_RESULTS");
  ASSERT_TRUE(model && results);
  EnsureMainWindow();
  g_seen.clear();
  g_answer = AnswerOk;
  // Nothing to ask and nothing wrong: the file holds every object it uses.
  ASSERT_EQ(OpenVarloFile(model, 0), 0) << Seen();
  EXPECT_EQ(g_seen.size(), 0u) << Seen();
  std::string tmp = g_get_tmp_dir();

  const char *fail_first = std::getenv("VARLO_CHILD_FAIL_FIRST");
  if (fail_first && std::string(fail_first) == "1") {
    // A speed that is no formula: the solve fails, its error names the
    // page's field, and neither temporary file is left.
    gtk_combo_box_set_active(GTK_COMBO_BOX(terminal_2.mode), 0);
    gtk_entry_set_text(GTK_ENTRY(terminal_2.x), "2.5 +");
    g_seen.clear();
    EXPECT_EQ(SolvePage(0), 1);
    ASSERT_EQ(g_seen.size(), 2u) << Seen();  // the output options, then the errors
    EXPECT_EQ(g_seen[1].role, "message");
    // The parser meets the mistake at the next line: both fields are named.
    EXPECT_NE(g_seen[1].text.find("terminal 2, x (or terminal 2, y): syntax error"),
              std::string::npos)
        << Seen();
    EXPECT_EQ(g_seen[1].text.find("ovlo"), std::string::npos) << Seen();
    EXPECT_EQ(g_seen[1].text.find(tmp), std::string::npos) << Seen();
    EXPECT_TRUE(last_results_file.empty());
    EXPECT_EQ(FolderEntries(tmp).size(), 0u);
    ASSERT_EQ(OpenVarloFile(model, 0), 0) << Seen();
  }

  g_seen.clear();
  ASSERT_EQ(SolvePage(0), 0) << Seen();
  ASSERT_FALSE(last_results_file.empty());
  // Only the results file is left while the solution is shown.
  EXPECT_EQ(FolderEntries(tmp), std::vector<std::string>{BaseName(last_results_file.c_str())});
  ASSERT_EQ(CopyFile(last_results_file.c_str(), results), 0);
}

// Every example, opened and saved without edits, opens in a fresh HOME and
// on the command line, and solves there to the example's own equilibrium.
TEST_F(RoundTripTest, EveryExampleSavedSolvesAsTheExample) {
  std::vector<std::string> examples = ExampleModels();
  ASSERT_GE(examples.size(), 11u);
  std::string dir = FreshFolder("examples");
  std::string empty_home = FreshFolder("home");
  for (const std::string &path : examples) {
    std::string name = BaseName(path.c_str());
    name = name.substr(0, name.size() - 4);
    SCOPED_TRACE(name);
    EmptyLibraries();
    g_seen.clear();
    ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0) << Seen();
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
    ScreenshotOfRoot("open-" + name + ".png");
    std::string saved = dir + "/" + name + ".vlo";
    ASSERT_EQ(GUItoModel(saved.c_str(), nullptr, 0), saved) << Seen();
    EXPECT_TRUE(g_seen.empty()) << Seen();

    std::string home = "HOME=" + empty_home;
    EXPECT_EQ(RunProcess({kBuild + "/varlo-solve", "-check", "-static", saved}, {home}, nullptr,
                         "/dev/null"),
              0)
        << ReadAll(saved);
    std::string reference = dir + "/" + name + "-reference.vrs";
    ASSERT_EQ(RunProcess({kBuild + "/varlo-solve", "-static", "-q", "-o", reference, path}, {home},
                         nullptr, "/dev/null"),
              0);
    std::string mine = dir + "/" + name + "-page.vrs";
    std::string tmp;
    ASSERT_EQ(SolveInFreshProcess(saved, mine, false, &tmp), 0) << ReadAll(saved);
    // The child left nothing in its temporary folder.
    EXPECT_EQ(FolderEntries(tmp).size(), 0u);
    SameEquilibrium(StaticCsv(reference, dir + "/a.csv"), StaticCsv(mine, dir + "/b.csv"), name);
  }
}

// The in-line connectors of the subsurface mooring are kept: the anchor
// tension is the file's own, not that of a line without its release.
TEST_F(RoundTripTest, InLineConnectorsStayOnTheLine) {
  std::string path = kSource + "/examples/subsurface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  ASSERT_EQ(segmentList.size(), 3u);
  // Top row: the short chain, whose upper end carries nothing; the wire
  // ends in the swivel, the lower chain in the release.
  SegmentCopy wire = DecodeSegmentBox(2, 0), chain = DecodeSegmentBox(3, 0);
  EXPECT_EQ(wire.connector, "swivel_19mm");
  EXPECT_EQ(chain.connector, "release");
  std::string text = ModelText(nullptr, 0);
  EXPECT_NE(text.find("    connector = release\n"), std::string::npos) << text;
  EXPECT_NE(text.find("    connector = swivel_19mm\n"), std::string::npos) << text;
  // Removing the release from the page removes it from the model.
  gtk_combo_box_set_active(GTK_COMBO_BOX(segmentList[2]->connector), -1);
  text = ModelText(nullptr, 0);
  EXPECT_EQ(text.find("connector = release"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n    release\n"), std::string::npos) << text;
}

// A mooring built on the page (anchor, chain, connector, wire, float) is
// saved, opened in a fresh process and solved there to the same
// equilibrium the command line finds for the saved file.
TEST_F(RoundTripTest, MooringBuiltOnThePage) {
  std::string libraries = TestHome() + "/.varlo";
  g_mkdir_with_parents(libraries.c_str(), 0755);
  struct {
    const char *file, *text;
  } const dbs[] = {
      {"anchor.db", "anchors\n    clump_500\n        category=clump\n        m=500\n"
                    "        wet=4000\n        d=0.8\n        cdn=1.2\n        mu=0.8\nend\n"},
      {"material.db", "materials\n    chain_13mm\n        category=chain\n        d=0.026\n"
                      "        w=32.4\n        wet=28.2\n        ea=1.4e7\n        ei=10\n"
                      "        gj=5\n        cdn=2.4\n        cdt=0.2\n"
                      "    wire_10mm\n        category=wire\n        d=0.0127\n        w=3.8\n"
                      "        wet=2.5\n        ea=4.5e6\n        ei=1.5\n        gj=1.0\n"
                      "        cdn=1.4\n        cdt=0.01\nend\n"},
      {"connect.db", "connectors\n    swivel_19mm\n        category=hardware\n        m=1.5\n"
                     "        wet=12.8\n        d=0.06\n        length=0.15\n        cdn=1.0\n"
                     "        cdt=1.0\nend\n"},
      {"buoy.db", "buoys\n    float_40in\n        category=floats\n        type=sphere\n"
                  "        d=1.0\n        m=200\n        cdn=0.65\n        cdt=0.65\nend\n"},
  };
  for (const auto &db : dbs) {
    std::ofstream(libraries + "/" + db.file) << db.text;
  }
  for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet})
    ASSERT_EQ(ReloadObjectSheet(sheet), 0u);

  NewModel(nullptr, 0, nullptr);
  gtk_entry_set_text(GTK_ENTRY(anparam.title), "built on the page");
  ASSERT_TRUE(ComboBoxSetText(anparam.problem_type, "subsurface", 0));
  struct {
    int index;
    const char *text;
  } const params[] = {{0, "0.1"}, {1, "1e-6"}, {2, "2000"}, {4, "1e-3"}, {5, "100"}};
  for (const auto &p : params) gtk_entry_set_text(GTK_ENTRY(param_entries[p.index].widget), p.text);
  gtk_entry_set_text(GTK_ENTRY(env_entries[0].widget), "300");
  gtk_entry_set_text(GTK_ENTRY(env_entries[1].widget), "1025");
  gtk_entry_set_text(GTK_ENTRY(env_entries[2].widget), "9.81");
  gtk_entry_set_text(GTK_ENTRY(envparam.x_current), "0.3");

  // Rows top to bottom: wire, then chain ending in the swivel.
  AddNewSegment(2, 1);
  ASSERT_EQ(segmentList.size(), 2u);
  ASSERT_TRUE(ComboBoxSetText(segmentList[0]->material, "wire_10mm", 1));
  gtk_entry_set_text(GTK_ENTRY(segmentList[0]->length), "250");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(segmentList[0]->nodes), 51);
  ASSERT_TRUE(ComboBoxSetText(segmentList[1]->material, "chain_13mm", 1));
  ASSERT_TRUE(ComboBoxSetText(segmentList[1]->connector, "swivel_19mm", 1));
  gtk_entry_set_text(GTK_ENTRY(segmentList[1]->length), "10");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(segmentList[1]->nodes), 11);
  ASSERT_TRUE(ComboBoxSetText(terminal_1.object, "clump_500", 1));
  ASSERT_TRUE(ComboBoxSetText(terminal_2.object, "float_40in", 1));
  ComputeTotals();

  std::string dir = FreshFolder("scratch");
  std::string saved = dir + "/scratch.vlo";
  ASSERT_EQ(GUItoModel(saved.c_str(), nullptr, 0), saved) << Seen();
  EXPECT_TRUE(g_seen.empty()) << Seen();
  std::string text = ReadAll(saved);
  for (const char *part : {"    connector = swivel_19mm\n", "\n    clump_500\n",
                           "\n    float_40in\n", "\n    wire_10mm\n", "\n    chain_13mm\n",
                           "\n    swivel_19mm\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;

  std::string empty_home = FreshFolder("home");
  std::string reference = dir + "/reference.vrs";
  ASSERT_EQ(RunProcess({kBuild + "/varlo-solve", "-static", "-q", "-o", reference, saved},
                       {"HOME=" + empty_home}, nullptr, "/dev/null"),
            0)
      << text;
  std::string mine = dir + "/page.vrs";
  std::string tmp;
  ASSERT_EQ(SolveInFreshProcess(saved, mine, true, &tmp), 0) << text;
  EXPECT_EQ(FolderEntries(tmp).size(), 0u);
  SameEquilibrium(StaticCsv(reference, dir + "/a.csv"), StaticCsv(mine, dir + "/b.csv"),
                  "scratch");
}

// Bad fields are marked as they are left; Save and Solve refuse with one
// message that names each of them by row and column.
TEST_F(RoundTripTest, BadFieldsAreMarkedAndRefused) {
  std::string path = kSource + "/examples/subsurface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  gtk_widget_grab_focus(segmentList[1]->length);
  gtk_entry_set_text(GTK_ENTRY(segmentList[1]->length), "abc");
  gtk_entry_set_text(GTK_ENTRY(segmentList[0]->length), "-50");
  // Leaving each field checks it.
  for (int r : {0, 1}) {
    GdkEvent *event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.in = FALSE;
    gboolean handled = FALSE;
    g_signal_emit_by_name(segmentList[r]->length, "focus-out-event", event, &handled);
    gdk_event_free(event);
  }
  gchar *tip = gtk_widget_get_tooltip_text(segmentList[1]->length);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(std::string(tip), "\"abc\" is not a number");
  g_free(tip);
  tip = gtk_widget_get_tooltip_text(segmentList[0]->length);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(std::string(tip), "-50 is not a positive length (m)");
  g_free(tip);
  // A count below 2 is kept as typed and marked.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(segmentList[2]->nodes), 1);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(segmentList[2]->nodes)), 1);
  tip = gtk_widget_get_tooltip_text(segmentList[2]->nodes);
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(std::string(tip), "1 node(s): a segment needs at least 2");
  g_free(tip);
  // A terminal's number field.
  gtk_entry_set_text(GTK_ENTRY(terminal_1.friction), "lots");
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
  ScreenshotOfRoot("bad-fields.png");

  std::string before = last_results_file;
  g_seen.clear();
  EXPECT_EQ(SolvePage(0), 1);
  ASSERT_EQ(g_seen.size(), 1u) << Seen();  // no output options: refused before
  EXPECT_EQ(g_seen[0].role, "message");
  const std::string &text = g_seen[0].text;
  for (const char *field : {"row 2, length: \"abc\" is not a number",
                            "row 1, length: -50 is not a positive length (m)",
                            "row 3, nodes: 1 node(s): a segment needs at least 2",
                            "terminal 1, friction-coeff: \"lots\" is not a number"})
    EXPECT_NE(text.find(field), std::string::npos) << field << "\n" << text;
  EXPECT_EQ(last_results_file, before);

  std::string saved = TestHome() + "/refused.vlo";
  g_seen.clear();
  EXPECT_EQ(GUItoModel(saved.c_str(), nullptr, 0), "");
  EXPECT_EQ(g_seen.size(), 1u);
  EXPECT_FALSE(g_file_test(saved.c_str(), G_FILE_TEST_EXISTS));

  // Fixed fields lose their mark.
  gtk_entry_set_text(GTK_ENTRY(segmentList[1]->length), "850");
  gtk_entry_set_text(GTK_ENTRY(segmentList[0]->length), "2");
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(segmentList[2]->nodes), 6);
  gtk_entry_set_text(GTK_ENTRY(terminal_1.friction), "0.8");
  std::vector<std::string> errors;
  EXPECT_EQ(PageFieldErrors(&errors), 0) << (errors.empty() ? "" : errors[0]);
  EXPECT_EQ(gtk_widget_get_tooltip_text(segmentList[1]->length), nullptr);
}

// A node distribution the page cannot show survives a save; when a changed
// node count would replace it, saving asks first with Cancel as the default.
TEST_F(RoundTripTest, WhatCannotBeKeptIsAskedAbout) {
  std::string model = TestHome() + "/distribution.vlo";
  ASSERT_EQ(OpenVarloFile((kSource + "/examples/general.vlo").c_str(), 0), 0);
  // A model whose bottom segment spreads its nodes unevenly.
  int first_nodes = 0;
  {
    std::string page = ModelText(nullptr, 0);
    size_t at = page.find("nodes = (");
    ASSERT_NE(at, std::string::npos);
    size_t end = page.find('\n', at);
    first_nodes = std::atoi(page.c_str() + at + 9);
    page.replace(at, end - at,
                 "nodes = (" + std::to_string(first_nodes / 2) + ", 0.25) (" +
                     std::to_string(first_nodes - first_nodes / 2) + ", 0.75)");
    std::ofstream(model) << page;
  }
  ASSERT_GT(first_nodes, 4);
  EmptyLibraries();
  g_seen.clear();
  ASSERT_EQ(OpenVarloFile(model.c_str(), 0), 0) << Seen();
  std::string saved = TestHome() + "/distribution-saved.vlo";
  ASSERT_EQ(GUItoModel(saved.c_str(), nullptr, 0), saved) << Seen();
  EXPECT_TRUE(g_seen.empty()) << Seen();
  std::string expected = "(" + std::to_string(first_nodes / 2) + ", 0.25) (" +
                         std::to_string(first_nodes - first_nodes / 2) + ", 0.75)";
  EXPECT_NE(ReadAll(saved).find(expected), std::string::npos) << ReadAll(saved);

  SegmentRow *bottom = segmentList.back();
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(bottom->nodes), first_nodes + 4);
  int default_response = 0;
  g_answer = [&](GtkDialog *dialog, const std::string &role) {
    if (role != "leave out") return int(GTK_RESPONSE_OK);
    GList *buttons = gtk_container_get_children(GTK_CONTAINER(dialog->action_area));
    for (GList *b = buttons; b; b = b->next)
      if (GTK_WIDGET_HAS_DEFAULT(GTK_WIDGET(b->data)))
        default_response = gtk_dialog_get_response_for_widget(dialog, GTK_WIDGET(b->data));
    g_list_free(buttons);
    return default_response;  // what Enter would do
  };
  std::string again = TestHome() + "/distribution-again.vlo";
  g_seen.clear();
  EXPECT_EQ(GUItoModel(again.c_str(), nullptr, 0), "");
  ASSERT_EQ(g_seen.size(), 1u) << Seen();
  EXPECT_EQ(default_response, GTK_RESPONSE_CANCEL);
  EXPECT_NE(g_seen[0].text.find("its node distribution " + expected), std::string::npos)
      << g_seen[0].text;
  EXPECT_NE(g_seen[0].text.find(std::to_string(first_nodes + 4) + " evenly spaced nodes"),
            std::string::npos)
      << g_seen[0].text;
  EXPECT_FALSE(g_file_test(again.c_str(), G_FILE_TEST_EXISTS));
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_ACCEPT); };
  ASSERT_EQ(GUItoModel(again.c_str(), nullptr, 0), again);
  EXPECT_NE(ReadAll(again).find("nodes = (" + std::to_string(first_nodes + 4) + ", 1)"),
            std::string::npos);
}

// The results file of the page's last solution goes when another model is
// opened or a new one started.
TEST_F(RoundTripTest, ResultsFileGoesWithItsModel) {
  std::string path = kSource + "/examples/general.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  ASSERT_EQ(SolvePage(0), 0) << Seen();
  std::string first = last_results_file;
  ASSERT_TRUE(g_file_test(first.c_str(), G_FILE_TEST_EXISTS));
  // Solving again replaces it.
  ASSERT_EQ(SolvePage(0), 0) << Seen();
  EXPECT_FALSE(g_file_test(first.c_str(), G_FILE_TEST_EXISTS));
  std::string second = last_results_file;
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  EXPECT_FALSE(g_file_test(second.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(last_results_file.empty());
  ASSERT_EQ(SolvePage(0), 0) << Seen();
  std::string third = last_results_file;
  NewModel(nullptr, 0, nullptr);
  EXPECT_FALSE(g_file_test(third.c_str(), G_FILE_TEST_EXISTS));
}

// An unfinished page (no segment, no terminal objects) is saved as it is,
// but a solve refuses it, naming what is missing.
TEST_F(RoundTripTest, UnfinishedPageSavesButDoesNotSolve) {
  NewModel(nullptr, 0, nullptr);
  g_seen.clear();
  EXPECT_EQ(SolvePage(0), 1);
  ASSERT_EQ(g_seen.size(), 1u) << Seen();
  for (const char *what : {"layout: no segment", "terminal 1: no anchor chosen",
                           "terminal 2: no buoy chosen"})
    EXPECT_NE(g_seen[0].text.find(what), std::string::npos) << what << "\n" << Seen();
  std::string saved = TestHome() + "/unfinished.vlo";
  g_seen.clear();
  EXPECT_EQ(GUItoModel(saved.c_str(), nullptr, 0), saved) << Seen();
  EXPECT_TRUE(g_seen.empty()) << Seen();
}
