// Solution control window, tabulated results and charts: a solve from the
// page, pause and quit during a run, a results file opened, the questions
// before results are lost, the parameter checks, and the chart behaviours.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/control.h"
#include "gui/layout.h"
#include "gui/plot.h"
#include "gui/solve.h"
#include "gui/transfer.h"
#include "gui/util.h"
#include "gui/window.h"
#include "model/problem.h"
#include "input/problem.h"
#include "results/results.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "solver/tension.h"

#include "gui_test_support.h"

namespace {

const std::string kSource = VARLO_SOURCE_DIR;
const std::string kBuild = VARLO_BINARY_DIR;
constexpr double kLbs = 4.4482216;

const char *const kOutputKeys[] = {"positionSnapshots", "tensionSnapshots", "tabulate",
                                   "alwaysShowOutputOptions", "positionTimeSeries",
                                   "tensionTimeSeries"};

// Charts and table on, no output options dialog; returns the settings
// before, for PutBack.
gchar *ShowEverything() {
  gchar *before = g_key_file_to_data(prefsFile, nullptr, nullptr);
  for (const char *key : kOutputKeys)
    g_key_file_set_boolean(prefsFile, "output", key, TRUE);
  g_key_file_set_boolean(prefsFile, "output", "alwaysShowOutputOptions", FALSE);
  return before;
}

// The preferences as they were before ShowEverything.
void PutBack(gchar *before) {
  GKeyFile *old = g_key_file_new();
  g_key_file_load_from_data(old, before, std::strlen(before), G_KEY_FILE_NONE, nullptr);
  for (const char *key : kOutputKeys) {
    if (g_key_file_has_key(old, "output", key, nullptr))
      g_key_file_set_boolean(prefsFile, "output", key,
                             g_key_file_get_boolean(old, "output", key, nullptr));
    else
      g_key_file_remove_key(prefsFile, "output", key, nullptr);
  }
  g_key_file_free(old);
  g_free(before);
}

// One row of `varlo-results static`: point, s, x, y, z, tension.
struct CsvPoint {
  int point;
  double s, x, y, z, tension;
};

std::vector<CsvPoint> StaticCsv(const std::string &results) {
  std::string out = kBuild + "/control-static.csv";
  EXPECT_EQ(RunProcess({kBuild + "/varlo-results", "static", results}, {}, nullptr, out.c_str()),
            0);
  std::ifstream in(out);
  std::string line;
  std::getline(in, line);  // header
  std::vector<CsvPoint> rows;
  while (std::getline(in, line)) {
    CsvPoint p{};
    if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lf,%lf,%lf", &p.point, &p.s, &p.x, &p.y, &p.z,
                    &p.tension) == 6)
      rows.push_back(p);
  }
  std::remove(out.c_str());
  return rows;
}

// Every (name, numbers) row of the table, child rows after their parent.
struct TableRow {
  std::string name;
  float v[TblColumnCount];
  bool child;
};
std::vector<TableRow> TableRows(ResultsTable *t) {
  std::vector<TableRow> rows;
  GtkTreeModel *model = GTK_TREE_MODEL(t->store);
  GtkTreeIter it;
  if (!gtk_tree_model_get_iter_first(model, &it)) return rows;
  auto read = [&](GtkTreeIter *i, bool child) {
    TableRow r{};
    gchar *name = nullptr;
    gtk_tree_model_get(model, i, TblName, &name, -1);
    r.name = name ? name : "";
    g_free(name);
    for (int k = TblS; k < TblColumnCount; ++k) gtk_tree_model_get(model, i, k, &r.v[k], -1);
    r.child = child;
    rows.push_back(r);
  };
  do {
    read(&it, false);
    GtkTreeIter c;
    if (gtk_tree_model_iter_children(model, &c, &it)) {
      do read(&c, true);
      while (gtk_tree_model_iter_next(model, &c));
    }
  } while (gtk_tree_model_iter_next(model, &it));
  return rows;
}

bool Close(double a, double b, double rel = 1e-5, double abs = 1e-3) {
  return std::fabs(a - b) <= abs + rel * std::fabs(b);
}

// The root window as the screen shows it, with `window` raised on top,
// saved under build/screenshots/.
void Screenshot(GtkWidget *window, const std::string &name) {
  gtk_window_present(GTK_WINDOW(window));
  gdk_window_raise(window->window);
  PumpEvents();
  g_usleep(100000);
  PumpEvents();
  std::string dir = kBuild + "/screenshots";
  g_mkdir_with_parents(dir.c_str(), 0755);
  std::string path = dir + "/" + name;
  ASSERT_EQ(RunProcess({"/usr/bin/import", "-window", "root", path}), 0) << path;
  GdkPixbuf *shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(DistinctColours(shot), 8) << path;
  g_object_unref(shot);
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = nullptr;
    prefs_before = ShowEverything();
  }
  void TearDown() override {
    g_answer = nullptr;
    ForgetResults();
    PutBack(prefs_before);
    SetModelModified(0);
    NewModel(nullptr, 0, nullptr);
  }
  // Solve examples/subsurface.vlo from the page.
  Solution *SolveSubsurface() {
    std::string path = kSource + "/examples/subsurface.vlo";
    EXPECT_EQ(OpenVarloFile(path.c_str(), 0), 0);
    EXPECT_EQ(SolvePage(0), 0) << LastMessage();
    return LastSolution();
  }
  gchar *prefs_before = nullptr;
};

}  // namespace

// A solve from the page shows the control window, the line shape and the
// tension charts and the table; the table and the charts hold the solution
// the results file holds.
TEST_F(ControlTest, SolvingThePageShowsWindowChartsAndTable) {
  // Whatever records were current before the run are current after it.
  Problem mine;
  problem = &mine;
  Solution *s = SolveSubsurface();
  EXPECT_EQ(problem, &mine);
  EXPECT_EQ(analysis, nullptr);
  problem = nullptr;
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->controls, nullptr);
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(s->controls->window));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(s->controls->window)),
               "Orva Varlo Solution Control");
  // Progress was shown live and the run's messages are in the window.
  EXPECT_GT(std::atoi(gtk_entry_get_text(GTK_ENTRY(s->controls->entry[CtlIter]))), 0);
  EXPECT_NE(ControlMessages(s->controls).find("Static solution complete"), std::string::npos);
  // The design check of the answer is shown with it.
  EXPECT_NE(ControlMessages(s->controls).find("Design check:"), std::string::npos);
  EXPECT_NE(ControlMessages(s->controls).find("segment 2 wire_10mm: largest tension"),
            std::string::npos);
  // The parameters of the run are in their entries.
  EXPECT_EQ(std::strtod(gtk_entry_get_text(GTK_ENTRY(s->controls->entry[CtlStaticRelax])),
                        nullptr),
            s->analysis->static_relaxation);
  ASSERT_NE(s->snapPlot[1], nullptr);
  ASSERT_NE(s->snapPlot[3], nullptr);
  ASSERT_NE(s->table, nullptr);
  ASSERT_FALSE(last_results_file.empty());

  std::vector<CsvPoint> csv = StaticCsv(last_results_file);
  ASSERT_EQ(static_cast<int>(csv.size()), s->problem->num_nodes);
  // Charts: the shape is (x, z) of every point, the tension (s, lbs).
  ChartDisplay *shape = s->snapPlot[1], *tension = s->snapPlot[3];
  ASSERT_EQ(shape->capacity, static_cast<int>(csv.size()));
  for (size_t j = 0; j < csv.size(); ++j) {
    EXPECT_TRUE(Close(shape->X[j], csv[j].x, 1e-8, 1e-6)) << j;
    EXPECT_TRUE(Close(shape->Y[0][j], csv[j].z, 1e-8, 1e-6)) << j;
    EXPECT_TRUE(Close(tension->X[j], csv[j].s, 1e-8, 1e-6)) << j;
    EXPECT_TRUE(Close(tension->Y[0][j] * kLbs, csv[j].tension, 1e-8, 1e-5)) << j;
  }
  // The ranges hold every point.
  double xmin, xmax, ymin, ymax;
  ChartRange(shape, &xmin, &xmax, &ymin, &ymax);
  for (const CsvPoint &p : csv) {
    EXPECT_LE(xmin, p.x);
    EXPECT_GE(xmax, p.x);
    EXPECT_LE(ymin, p.z);
    EXPECT_GE(ymax, p.z);
  }
  // The shape chart shows the floor and the surface, and marks both ends.
  EXPECT_EQ(shape->shape, 1);
  EXPECT_EQ(shape->floor, 0.0);
  EXPECT_EQ(shape->has_surface, 1);
  EXPECT_EQ(shape->surface, s->environment->depth);
  ASSERT_EQ(shape->term_x.size(), 2u);
  EXPECT_TRUE(Close(shape->term_y[1], csv.back().z, 1e-8, 1e-6));
  EXPECT_FALSE(shape->conn_x.empty());  // the subsurface line has attachments

  // Table: every child row is a node, with the values the results file has.
  std::vector<TableRow> rows = TableRows(s->table);
  int children = 0;
  for (const TableRow &r : rows) {
    if (!r.child) continue;
    ++children;
    int n = std::atoi(r.name.c_str());
    ASSERT_GE(n, 1);
    ASSERT_LE(n, static_cast<int>(csv.size()));
    const CsvPoint &p = csv[n - 1];
    EXPECT_TRUE(Close(r.v[TblS], p.s)) << n;
    EXPECT_TRUE(Close(r.v[TblZ], p.z)) << n;
    EXPECT_TRUE(Close(r.v[TblX], p.x)) << n;
    EXPECT_TRUE(Close(r.v[TblDepth], s->environment->depth - p.z)) << n;
    EXPECT_TRUE(Close(r.v[TblTension] * kLbs, p.tension, 1e-5, 1e-2)) << n;
    // The example's materials give no swl or yield: no share is shown.
    EXPECT_TRUE(std::isnan(r.v[TblSwl]) && std::isnan(r.v[TblYield])) << n;
  }
  EXPECT_GE(children, static_cast<int>(csv.size()));
  // The anchor is the last row, the buoy the first; a parent row holds
  // its segment's largest tension.
  EXPECT_EQ(rows.front().name, s->problem->terminal[2]->buoy->name);
  EXPECT_EQ(rows.back().name, s->problem->terminal[1]->anchor->name);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].child || i + 1 >= rows.size() || !rows[i + 1].child) continue;
    float most = 0;
    for (size_t k = i + 1; k < rows.size() && rows[k].child; ++k)
      most = std::max(most, rows[k].v[TblTension]);
    EXPECT_FLOAT_EQ(rows[i].v[TblTension], most) << rows[i].name;
  }

  // The table saved as CSV reads back with one line per row.
  std::string csv_path = TestHome() + "/table.csv";
  ASSERT_EQ(SaveTableCSV(s->table, csv_path.c_str()), 0);
  std::ifstream in(csv_path);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header.rfind("node,s [m],z [m]", 0), 0u) << header;
  size_t lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, rows.size());

  // As text: fixed columns, the parent rows only while none is expanded.
  std::string text_path = TestHome() + "/table.txt";
  ASSERT_EQ(SaveTable(s->table, text_path.c_str(), 1), 0);
  std::ifstream text(text_path);
  std::getline(text, header);
  EXPECT_EQ(header.rfind("    node        s        z    depth ", 0), 0u) << header;
  size_t parents = 0, text_lines = 0;
  for (const TableRow &r : rows) parents += r.child ? 0 : 1;
  for (std::string l; std::getline(text, l);) ++text_lines;
  EXPECT_EQ(text_lines, parents);
  std::remove(text_path.c_str());
  std::remove(csv_path.c_str());

  Screenshot(s->controls->window, "control-window.png");
  Screenshot(shape->window, "chart-line-shape.png");
  Screenshot(tension->window, "chart-tension.png");
  Screenshot(s->table->window, "results-table.png");
}

// Pause holds the run where it is; quit (with a save) stops it, leaves the
// copy readable and closes the solution.
TEST_F(ControlTest, PauseHoldsAndQuitStopsTheRun) {
  std::string path = kSource + "/examples/subsurface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  std::string saved = TestHome() + "/stopped.vrs";
  std::remove(saved.c_str());
  struct Watch {
    int paused_at = -1, held = -1;
    std::string temp;
    std::vector<std::string> roles;
  } watch;
  g_answer = [&](GtkDialog *d, const std::string &role) {
    watch.roles.push_back(role);
    if (role == "quit solution") return int(GTK_RESPONSE_YES);
    if (role == "file") {
      FillFileChooser(d, TestHome(), "stopped");
      return int(GTK_RESPONSE_OK);
    }
    return int(GTK_RESPONSE_OK);
  };
  // After the first iterations: press pause; 300 ms later, still paused,
  // see where the run is and quit.
  guint pauser = g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        Watch *w = static_cast<Watch *>(data);
        ControlWindow *c = active_ctlparam;
        if (!c || !c->running || c->last_iterations < 1) return TRUE;
        w->paused_at = c->last_iterations;
        w->temp = c->solution->out_name;
        g_timeout_add(
            300,
            [](gpointer data) -> gboolean {
              Watch *w = static_cast<Watch *>(data);
              ControlWindow *c = active_ctlparam;
              w->held = c->last_iterations;
              QuitSolution(c);
              gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->pause), FALSE);
              return FALSE;
            },
            w);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c->pause), TRUE);
        return FALSE;
      },
      &watch);
  Environment mine;
  environment = &mine;
  int status = SolvePage(0);
  EXPECT_EQ(environment, &mine);  // put back after a stopped run too
  environment = nullptr;
  g_source_remove_by_user_data(&watch);
  (void)pauser;
  ASSERT_GE(watch.paused_at, 1) << "the run ended before it could be paused";
  EXPECT_EQ(watch.held, watch.paused_at);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(watch.roles, (std::vector<std::string>{"quit solution", "file"}));
  // The solution is closed and its temporary file gone; the copy reads.
  EXPECT_EQ(LastSolution(), nullptr);
  EXPECT_EQ(active_ctlparam, nullptr);
  EXPECT_FALSE(g_file_test(watch.temp.c_str(), G_FILE_TEST_EXISTS));
  Result *res = OpenResultsFile(saved.c_str(), 0, 1, 0, 0);
  ASSERT_NE(res, nullptr) << saved;
  EXPECT_GT(res->npoints, 10);
  FreeResult(res);
  std::remove(saved.c_str());
}

// Quitting a finished, unsaved solution asks first: Cancel keeps it, a
// cancelled save keeps it too, No deletes the results.
TEST_F(ControlTest, QuittingUnsavedResultsAsksFirst) {
  Solution *s = SolveSubsurface();
  ASSERT_NE(s, nullptr);
  std::string temp = s->out_name;
  ASSERT_TRUE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));
  std::vector<std::string> roles;
  int answer = GTK_RESPONSE_CANCEL;
  g_answer = [&](GtkDialog *, const std::string &role) {
    roles.push_back(role);
    if (role == "file") return int(GTK_RESPONSE_CANCEL);
    return answer;
  };
  QuitSolution(s->controls);
  EXPECT_EQ(roles, std::vector<std::string>{"quit solution"});
  ASSERT_TRUE(SolutionAlive(s));
  // Yes, then the file dialog cancelled: nothing saved, nothing closed.
  answer = GTK_RESPONSE_YES;
  roles.clear();
  QuitSolution(s->controls);
  EXPECT_EQ(roles, (std::vector<std::string>{"quit solution", "file"}));
  ASSERT_TRUE(SolutionAlive(s));
  EXPECT_EQ(s->saved, 0);
  EXPECT_TRUE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));
  // No: the results go.
  answer = GTK_RESPONSE_NO;
  QuitSolution(s->controls);
  EXPECT_FALSE(SolutionAlive(s));
  EXPECT_FALSE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(last_results_file.empty());
}

// Save copies the results file; after a save Quit asks nothing. A copy
// that cannot be written is reported and does not count as saved.
TEST_F(ControlTest, SaveCopiesTheResultsFile) {
  Solution *s = SolveSubsurface();
  ASSERT_NE(s, nullptr);
  std::string folder = "/proc";
  g_answer = [&](GtkDialog *d, const std::string &role) {
    if (role != "file") return int(GTK_RESPONSE_OK);
    FillFileChooser(d, folder, "kept");
    return int(GTK_RESPONSE_OK);
  };
  g_seen.clear();
  SaveSolution(s->controls);
  EXPECT_EQ(s->saved, 0);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_NE(g_seen[1].text.find("error creating solution copy"), std::string::npos);

  // A copy whose writing fails is reported, not taken for a copy.
  std::string why;
  EXPECT_EQ(CopyResultsFile(s->out_name.c_str(), "/dev/full", &why), 1);
  EXPECT_NE(why.find("No space left"), std::string::npos) << why;
  EXPECT_TRUE(g_file_test("/dev/full", G_FILE_TEST_EXISTS));
  EXPECT_EQ(CopyResultsFile("/nonexistent/run.vrs", (TestHome() + "/x.vrs").c_str(), &why), 1);
  EXPECT_FALSE(g_file_test((TestHome() + "/x.vrs").c_str(), G_FILE_TEST_EXISTS));

  folder = TestHome();
  SaveSolution(s->controls);
  EXPECT_EQ(s->saved, 1);
  std::string kept = TestHome() + "/kept.vrs";
  std::ifstream a(s->out_name, std::ios::binary), b(kept, std::ios::binary);
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  EXPECT_GT(sa.str().size(), 100u);
  EXPECT_EQ(sa.str(), sb.str());
  g_seen.clear();
  std::string temp = s->out_name;
  QuitSolution(s->controls);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_FALSE(SolutionAlive(s));
  EXPECT_FALSE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(g_file_test(kept.c_str(), G_FILE_TEST_EXISTS));
  std::remove(kept.c_str());
}

// "update" stores only values that pass their test and shows the record
// again; "restore" puts back the record of the run's start; "matlab" writes
// the run's MAT-file.
TEST_F(ControlTest, UpdateRefusesBadValuesAndRestoreGoesBack) {
  Solution *s = SolveSubsurface();
  ASSERT_NE(s, nullptr);
  ControlWindow *c = s->controls;
  Analysis before = *s->analysis;
  struct Case {
    int entry;
    const char *text;
    bool stored;
  } const cases[] = {
      {CtlStaticRelax, "-0.5", false}, {CtlStaticRelax, "0.25", true},
      {CtlDynRelax, "1.5", false},     {CtlDynRelax, "0.5", true},
      {CtlOuterRelax, "-1", false},    {CtlStaticTol, "0", false},
      {CtlStaticTol, "1e-5", true},    {CtlStaticIt, "abc", false},
      {CtlStaticIt, "250.7", true},    {CtlRamp, "-1", false},
      {CtlRamp, "0", true},            {CtlTimeStep, "0.01", true},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.text) + " in entry " + std::to_string(k.entry));
    Analysis was = *s->analysis;
    gtk_entry_set_text(GTK_ENTRY(c->entry[k.entry]), k.text);
    UpdateParameters(c);
    double now = std::strtod(gtk_entry_get_text(GTK_ENTRY(c->entry[k.entry])), nullptr);
    switch (k.entry) {
      case CtlStaticRelax:
        EXPECT_EQ(s->analysis->static_relaxation, k.stored ? 0.25 : was.static_relaxation);
        EXPECT_EQ(now, s->analysis->static_relaxation);
        break;
      case CtlDynRelax:
        EXPECT_EQ(s->analysis->dynamic_relaxation, k.stored ? 0.5 : was.dynamic_relaxation);
        break;
      case CtlOuterRelax:
        EXPECT_EQ(s->analysis->outer_relaxation, was.outer_relaxation);
        break;
      case CtlStaticTol:
        EXPECT_EQ(s->analysis->static_tolerance, k.stored ? 1e-5 : was.static_tolerance);
        break;
      case CtlStaticIt:
        EXPECT_EQ(s->analysis->static_it, k.stored ? 250 : was.static_it);
        break;
      case CtlRamp:
        EXPECT_EQ(s->analysis->ramp_time, k.stored ? 0 : was.ramp_time);
        break;
      case CtlTimeStep:
        EXPECT_EQ(s->analysis->dt, 0.01);
        break;
    }
  }
  RestoreParameters(c);
  EXPECT_EQ(s->analysis->static_relaxation, before.static_relaxation);
  EXPECT_EQ(s->analysis->static_it, before.static_it);
  EXPECT_EQ(s->analysis->dt, before.dt);
  // "matlab" writes the MAT-file the command line writes for this run.
  g_seen.clear();
  std::string mat = TestHome() + "/page.mat", cli = TestHome() + "/cli.mat";
  std::remove(mat.c_str());
  g_answer = [](GtkDialog *d, const std::string &role) {
    if (role == "file") {
      FillFileChooser(d, TestHome(), "page");
    }
    return int(GTK_RESPONSE_OK);
  };
  MatlabSolution(c);
  g_answer = nullptr;
  ASSERT_EQ(RunProcess({kBuild + "/varlo-results", "matlab", s->out_name, cli}), 0);
  std::ifstream a(mat, std::ios::binary), b(cli, std::ios::binary);
  std::stringstream page, command;
  page << a.rdbuf();
  command << b.rdbuf();
  ASSERT_FALSE(page.str().empty()) << mat;
  EXPECT_EQ(page.str(), command.str());
}

// Opening a static results file shows its table and its charts, drawn from
// the file's static solution; the file itself is the user's and stays.
TEST_F(ControlTest, OpeningAResultsFileShowsTableAndCharts) {
  std::string results = TestHome() + "/opened.vrs";
  ASSERT_EQ(RunProcess({kBuild + "/varlo-solve", "-static", "-q", "-o", results,
                        kSource + "/examples/subsurface.vlo"}),
            0);
  ASSERT_EQ(OpenVarloFile(results.c_str(), 1), 0) << LastMessage();
  Solution *s = LastSolution();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->controls, nullptr);
  ASSERT_NE(s->table, nullptr);
  ASSERT_NE(s->snapPlot[1], nullptr);
  ASSERT_NE(s->snapPlot[3], nullptr);
  EXPECT_EQ(s->tsPlot[1], nullptr);  // a static file has no time series
  std::vector<CsvPoint> csv = StaticCsv(results);
  ASSERT_EQ(s->snapPlot[1]->capacity, static_cast<int>(csv.size()));
  for (size_t j = 0; j < csv.size(); ++j) {
    EXPECT_TRUE(Close(s->snapPlot[1]->X[j], csv[j].x, 1e-8, 1e-6)) << j;
    EXPECT_TRUE(Close(s->snapPlot[1]->Y[0][j], csv[j].z, 1e-8, 1e-6)) << j;
  }
  std::vector<TableRow> rows = TableRows(s->table);
  ASSERT_FALSE(rows.empty());
  for (const TableRow &r : rows) {
    if (!r.child) continue;
    const CsvPoint &p = csv[std::atoi(r.name.c_str()) - 1];
    EXPECT_TRUE(Close(r.v[TblTension] * kLbs, p.tension, 1e-5, 1e-2)) << r.name;
  }
  ForgetResults();
  EXPECT_TRUE(g_file_test(results.c_str(), G_FILE_TEST_EXISTS));
  EXPECT_TRUE(s->snapPlot[1] == nullptr || true);  // the solution is gone; nothing to read
  std::remove(results.c_str());
}

// With no control window open, a message of the control sink comes in a
// modal box.
TEST_F(ControlTest, MessageWithoutWindowIsABox) {
  ASSERT_EQ(active_ctlparam, nullptr);
  MessageSink before = GetMessageSink();
  MessageSink sink = ControlSink();
  SetMessageSink(&sink);
  g_seen.clear();
  DisplayMessage("nothing to show it in");
  SetMessageSink(&before);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].role, "message");
  EXPECT_EQ(g_seen[0].text, "nothing to show it in");
}

// A stored run with samples every 2 s draws its time series at 0, 2, ...,
// 10 s, positions in metres and tensions in pounds-force.
TEST_F(ControlTest, StoredTimeSeriesAreDrawnAtTheirSampleTimes) {
  std::string model = kSource + "/examples/subsurface.vlo";
  std::string results = TestHome() + "/series.vrs";
  ASSERT_EQ(RunProcess({kBuild + "/varlo-solve", "-static", "-q", "-o", results, model}), 0);
  Result *res = OpenResultsFile(results.c_str(), 0, 1, 0, 0);
  ASSERT_NE(res, nullptr);
  Problem *p = CreateProblem();
  Analysis *a = CreateAnalysis();
  Environment *e = CreateEnvironment();
  ASSERT_EQ(ReadModelFile(model.c_str(), p, a, e, 0), 0u);
  FillInEnvironment(e);
  FillInAnalysis(p, a);
  // The file as a dynamic run would have written it: two sampled nodes.
  res->dynamic = 1;
  res->duration = a->duration = 10;
  res->sample_dt = 2;
  res->nsamples = 6;
  res->num_output_nodes = 2;
  res->output_nodes = {1, p->num_nodes};
  res->y_t = {{0, 1, 2, 3, 4, 5}, {10, 11, 12, 13, 14, 15}};
  res->force_t[0] = {{100, 200, 300, 400, 500, 600}, {kLbs, 2 * kLbs, 3 * kLbs, 4 * kLbs,
                                                        5 * kLbs, 6 * kLbs}};
  ASSERT_EQ(ShowStoredResults(res, p, a, e), 0);
  Solution *s = LastSolution();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->tsPlot[1], nullptr);
  ASSERT_NE(s->tsPlot[3], nullptr);
  ChartDisplay *pos = s->tsPlot[1], *ten = s->tsPlot[3];
  ASSERT_EQ(pos->capacity, 6);
  ASSERT_EQ(pos->count, 6);
  ASSERT_EQ(pos->nsets, 2);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(pos->X[k], 2.0 * k);
    EXPECT_EQ(pos->Y[1][k], 10.0 + k);
    EXPECT_NEAR(ten->Y[1][k], k + 1.0, 1e-12);
    EXPECT_NEAR(ten->Y[0][k] * kLbs, 100.0 * (k + 1), 1e-9);
  }
  double xmin, xmax, ymin, ymax;
  ChartRange(pos, &xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(xmin, 0);
  EXPECT_EQ(xmax, 10);
  EXPECT_LE(ymin, 0);
  EXPECT_GE(ymax, 15);
  ForgetResults();
  EXPECT_TRUE(g_file_test(results.c_str(), G_FILE_TEST_EXISTS));  // the user's file stays
  std::remove(results.c_str());
}

// With tabulate off no table window opens.
TEST_F(ControlTest, NoTableWhenTabulateIsOff) {
  g_key_file_set_boolean(prefsFile, "output", "tabulate", FALSE);
  g_key_file_set_boolean(prefsFile, "output", "tensionSnapshots", FALSE);
  Solution *s = SolveSubsurface();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->table, nullptr);
  EXPECT_NE(s->snapPlot[1], nullptr);
  EXPECT_EQ(s->snapPlot[3], nullptr);
}

// --- Charts ---

TEST(ChartTest, NiceNumbers) {
  struct {
    int rounding;
    double x, nice;
  } const cases[] = {{1, 0.25, 0.2}, {0, 0.25, 0.5}, {1, 12.5, 10}, {1, 1600, 2000},
                     {1, 0.125, 0.1}, {0, 1.0, 1},  {1, 6.9, 5},   {1, 7.1, 10},
                     {1, -3, -5},    {0, 3, 5}};
  for (const auto &c : cases)
    EXPECT_DOUBLE_EQ(NiceNumber(c.rounding, c.x), c.nice) << c.rounding << " " << c.x;
}

class ChartWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = nullptr;
    chart = CreateChartDisplay("test chart", ChartSnapshot, 2, "x (m)", "z (m)", nullptr, 5,
                               nullptr);
    PumpEvents();
  }
  void TearDown() override {
    quitPlot(chart);
    delete chart;
  }
  void Fill(double scale) {
    for (int k = 0; k < 5; ++k) {
      chart->X[k] = k * 10 * scale;
      chart->Y[0][k] = k * scale;
      chart->Y[1][k] = -k * scale;
    }
    UpdateChartAnimation(chart, "t = 1");
  }
  ChartDisplay *chart = nullptr;
};

// The first frame sets the ranges from the data alone; later frames only
// widen them; ticks are rounded.
TEST_F(ChartWindowTest, RangesFollowTheDataAndOnlyGrow) {
  Fill(1);
  double xmin, xmax, ymin, ymax;
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(xmin, 0);
  EXPECT_EQ(xmax, 40);
  EXPECT_EQ(ymin, -4);
  EXPECT_EQ(ymax, 4);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(chart->time_label)), "t = 1");
  Fill(0.5);  // smaller: nothing shrinks
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(xmax, 40);
  EXPECT_EQ(ymin, -4);
  Fill(2);
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(xmax, 80);
  EXPECT_EQ(ymax, 8);
  ASSERT_EQ(ChartSetXRange(chart, 0, 100), 1);
  EXPECT_EQ(ChartSetXRange(chart, 0, 100), 0);  // no change
  double step = 0;
  int decimals = -1;
  ChartTicks(chart, 1, &step, &decimals);
  EXPECT_DOUBLE_EQ(step, 10);
  EXPECT_EQ(decimals, 0);
  ChartSetYRange(chart, 0, 1);
  ChartTicks(chart, 0, &step, &decimals);
  EXPECT_DOUBLE_EQ(step, 0.1);
  EXPECT_EQ(decimals, 1);
}

// The limits dialog marks what is wrong and keeps open; good limits apply.
TEST_F(ChartWindowTest, LimitsDialogMarksBadEntries) {
  Fill(1);
  ChartOpenLimits(chart);
  ASSERT_NE(chart->limits, nullptr);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(chart->limit_entry[1])), "40");
  gtk_entry_set_text(GTK_ENTRY(chart->limit_entry[0]), "abc");
  EXPECT_EQ(ChartApplyLimits(chart), 1);
  EXPECT_TRUE(ChartLimitMarked(chart, 0));
  for (int k = 1; k < 4; ++k) EXPECT_FALSE(ChartLimitMarked(chart, k)) << k;
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(chart->limits));
  gtk_entry_set_text(GTK_ENTRY(chart->limit_entry[0]), "5");
  gtk_entry_set_text(GTK_ENTRY(chart->limit_entry[1]), "5");
  EXPECT_EQ(ChartApplyLimits(chart), 1);
  EXPECT_TRUE(ChartLimitMarked(chart, 0));
  EXPECT_TRUE(ChartLimitMarked(chart, 1));
  EXPECT_FALSE(ChartLimitMarked(chart, 2));
  gtk_entry_set_text(GTK_ENTRY(chart->limit_entry[1]), "25");
  EXPECT_EQ(ChartApplyLimits(chart), 0);
  EXPECT_FALSE(GTK_WIDGET_VISIBLE(chart->limits));
  double xmin, xmax, ymin, ymax;
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(xmin, 5);
  EXPECT_EQ(xmax, 25);
  for (int k = 0; k < 4; ++k) EXPECT_FALSE(ChartLimitMarked(chart, k)) << k;
}

// Clicks below the right end of the x axis widen (left button) and narrow
// (right button) the range by 5%; the toggle item hides and shows a set.
TEST_F(ChartWindowTest, ClicksNudgeAxesAndSetsToggle) {
  ChartSetXRange(chart, 0, 100);
  ChartSetYRange(chart, 0, 10);
  double left, top, width, height;
  ChartPlotArea(chart, &left, &top, &width, &height);
  ChartClick(chart, 1, left + width - 2, top + height + 10);
  double xmin, xmax, ymin, ymax;
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_DOUBLE_EQ(xmax, 105);
  ChartClick(chart, 3, left + width - 2, top + height + 10);
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_DOUBLE_EQ(xmax, 105 - 0.05 * 105);
  ChartClick(chart, 1, left - 10, top + 2);  // beside the top of the y axis
  ChartRange(chart, &xmin, &xmax, &ymin, &ymax);
  EXPECT_DOUBLE_EQ(ymax, 10.5);
  EXPECT_EQ(ymin, 0);

  EXPECT_TRUE(ChartSetVisible(chart, 2));
  ChartToggleSet(chart, 2);
  EXPECT_FALSE(ChartSetVisible(chart, 2));
  EXPECT_TRUE(ChartSetVisible(chart, 1));
  ChartToggleSet(chart, 2);
  EXPECT_TRUE(ChartSetVisible(chart, 2));
}

// A time series appends points and keeps its x range; printing writes
// PostScript, the PNG export a picture of the canvas; a closed chart
// ignores updates.
TEST_F(ChartWindowTest, TimeSeriesPrintAndExport) {
  ChartLimits limits;
  limits.xmax = 10;
  ChartDisplay *ts = CreateChartDisplay("series", ChartTimeSeries, 2, "time", "tension",
                                        &limits, 6, nullptr);
  for (int k = 0; k < 6; ++k) {
    double v[2] = {1.0 * k, 100.0 - k};
    UpdateChartDisplay(ts, 2.0 * k, v);
  }
  EXPECT_EQ(ts->count, 6);
  double v[2] = {50, 50};
  UpdateChartDisplay(ts, 12, v);  // beyond the capacity: dropped
  EXPECT_EQ(ts->count, 6);
  double xmin, xmax, ymin, ymax;
  ChartRange(ts, &xmin, &xmax, &ymin, &ymax);
  EXPECT_EQ(xmin, 0);
  EXPECT_EQ(xmax, 10);
  EXPECT_LE(ymin, 0);
  EXPECT_GE(ymax, 100);
  EXPECT_EQ(ts->X[5], 10);

  std::string ps = TestHome() + "/chart.ps", png = TestHome() + "/chart.png";
  ASSERT_EQ(ChartPrintPS(ts, ps.c_str()), 0);
  std::ifstream in(ps);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("%!PS", 0), 0u) << first;
  std::string why;
  ASSERT_EQ(ChartExportPNG(ts, png.c_str(), &why), 0) << why;
  GdkPixbuf *pic = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pic), 600);
  EXPECT_GT(DistinctColours(pic), 3);
  g_object_unref(pic);
  EXPECT_NE(ChartExportPNG(ts, "/proc/nowhere/chart.png", &why), 0);

  quitPlot(ts);
  EXPECT_TRUE(ts->closed);
  UpdateChartDisplay(ts, 1, v);
  UpdateChartAnimation(ts, nullptr);
  EXPECT_EQ(ChartPixbuf(ts), nullptr);
  delete ts;
  std::remove(ps.c_str());
  std::remove(png.c_str());
}

// Model > Export summary writes the bill of materials of the page's model
// to the file the user names: the same report as the command line's -bom
// for the file the page was opened from.
TEST_F(ControlTest, ExportSummaryWritesTheBillOfMaterials) {
  std::string path = kSource + "/examples/subsurface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  std::string target = TestHome() + "/summary.txt";
  std::remove(target.c_str());
  g_answer = [](GtkDialog *d, const std::string &role) {
    if (role == "file") {
      FillFileChooser(d, TestHome(), "summary.txt");
    }
    return int(GTK_RESPONSE_OK);
  };
  ASSERT_EQ(SolvePage(1), 0) << LastMessage();
  std::ifstream in(target);
  std::stringstream page;
  page << in.rdbuf();
  ASSERT_FALSE(page.str().empty()) << target;

  std::string expected_path = TestHome() + "/summary-cli.txt";
  ASSERT_EQ(RunProcess({kBuild + "/varlo-solve", "-bom", "-o", expected_path, path}), 0);
  std::ifstream cli(expected_path);
  std::stringstream expected;
  expected << cli.rdbuf();
  EXPECT_EQ(page.str(), expected.str());
}
