// A dynamic solution from the desktop: the wave example opened, its
// duration shortened and its output options set in the analysis panel, then
// solved with the Solve key as a user would. The control window shows the
// time reached while it runs; the results file equals the command line's
// run of the same saved model; the playback window steps through the
// frames and exports a movie. A run stopped from the control window keeps
// its samples and ends with the stop record.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/analysis.h"
#include "gui/control.h"
#include "gui/list.h"
#include "gui/playback.h"
#include "gui/plot.h"
#include "gui/shell.h"
#include "gui/transfer.h"
#include "gui/window.h"
#include "gui_test_support.h"
#include "model/problem.h"
#include "results/results.h"
#include "solver/error.h"

namespace {

const std::string kSource = VARLO_SOURCE_DIR;
const std::string kBuild = VARLO_BINARY_DIR;
const std::string kWaves = kSource + "/examples/waves.vlo";
constexpr double kLbs = 4.4482216;
// The example's line: 21 chain nodes and 56 rope nodes.
constexpr int kNodes = 77;

const char *const kOutputKeys[] = {"positionSnapshots",  "tensionSnapshots",
                                   "tabulate",           "alwaysShowOutputOptions",
                                   "positionTimeSeries", "tensionTimeSeries"};

// Output of a shell command.
std::string Sh(const std::string &cmd) {
  std::string out;
  std::FILE *f = popen(cmd.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// The screen with `window` raised, saved as build/screenshots/name.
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

// Press `key` in the main window as the keyboard would; the menu's
// accelerator runs inside this call (a solve returns when it has ended).
void PressKey(guint key) {
  GdkEvent *event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(toplevel->window));
  event->key.send_event = TRUE;
  event->key.keyval = key;
  GdkKeymapKey *keys = nullptr;
  gint n = 0;
  if (gdk_keymap_get_entries_for_keyval(nullptr, key, &keys, &n) && n > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// Answer the file chooser with `name` in the test folder.
int ChooseFile(GtkDialog *d, const char *name) {
  FillFileChooser(d, TestHome(), name);
  return GTK_RESPONSE_OK;
}

// What a watcher saw of the control window while the run went on.
struct Watch {
  std::vector<double> times;      // the time entry, each new value
  std::vector<std::string> bars;  // the progress bar's text, each new value
  double shot_at = 0;             // take the screenshot once this time is reached
  bool shot = false;
  double quit_at = -1;    // press quit once this time is reached (-1: never)
  double quit_step = -1;  // the last completed step when quit was pressed
};

gboolean WatchControl(gpointer data) {
  Watch *w = static_cast<Watch *>(data);
  ControlWindow *c = active_ctlparam;
  if (!c || !c->running) return TRUE;
  double t = std::strtod(gtk_entry_get_text(GTK_ENTRY(c->entry[CtlTime])), nullptr);
  if (c->step_time >= 0 && (w->times.empty() || w->times.back() != t)) w->times.push_back(t);
  const char *bar = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(c->progress));
  if (bar && (w->bars.empty() || w->bars.back() != bar)) w->bars.push_back(bar);
  if (!w->shot && w->shot_at > 0 && c->step_time >= w->shot_at) {
    w->shot = true;
    // The control window beside the live line-shape and tension charts.
    Solution *s = c->solution;
    gtk_window_move(GTK_WINDOW(c->window), 0, 0);
    if (s->snapPlot[1]) {
      gtk_window_move(GTK_WINDOW(s->snapPlot[1]->window), 430, 0);
      gtk_window_present(GTK_WINDOW(s->snapPlot[1]->window));
    }
    if (s->tsPlot[3]) {
      gtk_window_move(GTK_WINDOW(s->tsPlot[3]->window), 430, 510);
      gtk_window_present(GTK_WINDOW(s->tsPlot[3]->window));
    }
    Screenshot(c->window, "control-window-dynamic.png");
  }
  if (w->quit_at >= 0 && w->quit_step < 0 && c->step_time >= w->quit_at) {
    w->quit_step = c->step_time;
    gtk_button_clicked(GTK_BUTTON(c->quit));
    return FALSE;
  }
  return TRUE;
}

class DynamicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = nullptr;
    before = g_key_file_to_data(prefsFile, nullptr, nullptr);
    for (const char *key : kOutputKeys) g_key_file_set_boolean(prefsFile, "output", key, TRUE);
    g_key_file_set_boolean(prefsFile, "output", "alwaysShowOutputOptions", FALSE);
    model = TestHome() + "/waves-" + std::to_string(getpid()) + ".vlo";
  }
  void TearDown() override {
    g_answer = nullptr;
    ForgetResults();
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
    ClearList(anparam.nodes);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.first), FALSE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.last), FALSE);
    gtk_entry_set_text(GTK_ENTRY(steps_entries[1].widget), "");
    gtk_entry_set_text(GTK_ENTRY(steps_entries[2].widget), "");
    gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.solution_type), 0);
    SetModelModified(0);
    NewModel(nullptr, 0, nullptr);
    std::remove(model.c_str());
  }

  // Open the wave example and set, as a user would in the analysis panel:
  // the duration, a dynamic solution type, node 21 (the chain's top) and
  // the first and last nodes sampled every 0.5 s, snapshots every 0.5 s.
  // The page is saved as `model` for the command-line run.
  void PreparePage(const char *duration) {
    ASSERT_EQ(OpenVarloFile(kWaves.c_str(), 0), 0);
    gtk_entry_set_text(GTK_ENTRY(anparam.duration), duration);
    ASSERT_TRUE(ComboBoxSetText(anparam.solution_type,
                                "catenary initial + static relaxation + dynamics", 0));
    ClearList(anparam.nodes);
    GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(anparam.nodes)));
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, 21, -1);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.first), TRUE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.last), TRUE);
    gtk_entry_set_text(GTK_ENTRY(steps_entries[1].widget), "0.5");
    gtk_entry_set_text(GTK_ENTRY(steps_entries[2].widget), "0.5");
    ASSERT_EQ(SaveModel(const_cast<char *>(model.c_str()), 0, nullptr), 0);
  }

  gchar *before = nullptr;
  std::string model;
};

}  // namespace

// Solve with F5: live progress in time, the file of the command line, the
// charts fed live, then playback, stepping and a movie.
TEST_F(DynamicTest, SolvesDynamicallyShowsProgressAndPlaysBack) {
  PreparePage("3");
  Watch watch;
  watch.shot_at = 1.5;
  guint watcher = g_timeout_add(1, WatchControl, &watch);
  PressKey(GDK_F5);
  g_source_remove(watcher);
  Solution *s = LastSolution();
  ASSERT_NE(s, nullptr) << LastMessage();
  ASSERT_TRUE(SolutionAlive(s));
  ASSERT_EQ(s->solutionComplete, 1) << ControlMessages(s->controls);
  EXPECT_EQ(s->static_only, 0);
  ControlWindow *c = s->controls;
  ASSERT_NE(c, nullptr);
  std::string said = ControlMessages(c);
  EXPECT_NE(said.find("Static solution complete"), std::string::npos) << said;
  EXPECT_NE(said.find("Static solution complete\nDynamic solution: 3 s in steps of 0.1 s\n"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("Dynamic solution complete"), std::string::npos) << said;
  EXPECT_NE(said.find("Dynamic run of \"Surface mooring in swell and wind sea\": 3 s\n"
                      "7 samples every 0.5 s, 7 snapshots every 0.5 s"),
            std::string::npos)
      << said;

  // Progress in time: 30 steps of 0.1 s; the watcher saw the time entry
  // move forward through the run, and the bar ends full at 3 s.
  EXPECT_EQ(c->steps, 30);
  EXPECT_NEAR(c->step_time, 3.0, 1e-9);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(c->entry[CtlTime])), "3");
  ASSERT_GE(watch.times.size(), 5u);
  for (std::size_t i = 1; i < watch.times.size(); ++i)
    EXPECT_GT(watch.times[i], watch.times[i - 1]) << i;
  EXPECT_LE(watch.times.back(), 3.0 + 1e-9);
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(c->progress));
  std::string bar = gtk_progress_bar_get_text(GTK_PROGRESS_BAR(c->progress));
  EXPECT_EQ(bar.rfind("t = 3 s of 3 s, dt = 0.1 s, ", 0), 0u) << bar;
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(c->progress)), 1.0);
  EXPECT_GE(watch.bars.size(), 5u);
  EXPECT_TRUE(watch.shot) << "no screenshot was taken during the run";
  Screenshot(c->window, "control-window-dynamic-done.png");

  // The same saved model on the command line, with the same options.
  std::string desktop_file = s->out_name;
  std::string cli_file = TestHome() + "/waves-cli.vrs";
  ASSERT_EQ(RunProcess({kBuild + "/varlo-solve", "-q", "-nodes", "21", "-special", "3", "-sample",
                        "0.5", "-snap", "0.5", "-o", cli_file, model}),
            0);
  Result *mine = OpenResultsFile(desktop_file.c_str(), 0, 1, 0, 0);
  Result *theirs = OpenResultsFile(cli_file.c_str(), 0, 1, 0, 0);
  ASSERT_NE(mine, nullptr);
  ASSERT_NE(theirs, nullptr);
  // 3 s sampled every 0.5 s: t = 0, 0.5, ..., 3 -- seven samples and frames.
  EXPECT_EQ(mine->dynamic, 1);
  EXPECT_EQ(mine->stopped, 0);
  EXPECT_EQ(mine->nsamples, 7);
  EXPECT_EQ(mine->nsteps, 7);
  EXPECT_EQ(mine->npoints, kNodes);
  EXPECT_EQ(mine->output_nodes, (std::vector<int>{21, 1, kNodes}));
  ASSERT_EQ(theirs->nsamples, mine->nsamples);
  ASSERT_EQ(theirs->nsteps, mine->nsteps);
  ASSERT_EQ(theirs->output_nodes, mine->output_nodes);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < mine->nsamples; ++k) {
      EXPECT_NEAR(mine->x_t[i][k], theirs->x_t[i][k], 1e-9) << i << " " << k;
      EXPECT_NEAR(mine->y_t[i][k], theirs->y_t[i][k], 1e-9) << i << " " << k;
      EXPECT_NEAR(mine->force_t[0][i][k], theirs->force_t[0][i][k], 1e-9) << i << " " << k;
    }
  for (int frame = 0; frame < mine->nsteps; ++frame) {
    ASSERT_EQ(ReadResultSnapshot(mine, frame, 1, 0, 0), 0);
    ASSERT_EQ(ReadResultSnapshot(theirs, frame, 1, 0, 0), 0);
    for (int j = 0; j < kNodes; ++j) {
      EXPECT_NEAR(mine->x[j], theirs->x[j], 1e-9) << frame << " " << j;
      EXPECT_NEAR(mine->y[j], theirs->y[j], 1e-9) << frame << " " << j;
      EXPECT_NEAR(mine->force[0][j], theirs->force[0][j], 1e-9) << frame << " " << j;
    }
  }
  // The run's summary gives each sampled node's tension range.
  for (int i = 0; i < 3; ++i) {
    double least = mine->force_t[0][i][0], most = least;
    for (int k = 1; k < mine->nsamples; ++k) {
      least = std::min(least, mine->force_t[0][i][k]);
      most = std::max(most, mine->force_t[0][i][k]);
    }
    char line[96];
    std::snprintf(line, sizeof line, "\nnode %d: tension %.1f to %.1f N\n", mine->output_nodes[i],
                  least, most);
    EXPECT_NE(said.find(line), std::string::npos) << line << said;
  }
  // The waves move the line: the buoy's height differs between samples.
  double low = 1e300, high = -1e300;
  for (int k = 0; k < mine->nsamples; ++k) {
    low = std::min(low, mine->y_t[2][k]);
    high = std::max(high, mine->y_t[2][k]);
  }
  EXPECT_GT(high - low, 0.05);

  // The live time-series charts hold every sample of the file, from t = 0:
  // heights in metres, tensions in pounds-force.
  ChartDisplay *heights = s->tsPlot[1], *tensions = s->tsPlot[3];
  ASSERT_NE(heights, nullptr);
  ASSERT_NE(tensions, nullptr);
  ASSERT_EQ(heights->count, mine->nsamples);
  ASSERT_EQ(tensions->count, mine->nsamples);
  for (int k = 0; k < mine->nsamples; ++k) {
    EXPECT_NEAR(heights->X[k], 0.5 * k, 1e-9);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(heights->Y[i][k], mine->y_t[i][k], 1e-9) << i << " " << k;
      EXPECT_NEAR(tensions->Y[i][k] * kLbs, std::fabs(mine->force_t[0][i][k]),
                  1e-6 * std::fabs(mine->force_t[0][i][k]) + 1e-6)
          << i << " " << k;
    }
  }

  // Playback: the window of the run, at frame 0; on two frames, back from
  // the first lands on the last; the line chart shows each frame's shape.
  PlaybackWindow *pb = s->playback;
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(pb->window))),
            "Playback control - Surface mooring in swell and wind sea");
  ASSERT_NE(s->snapPlot[1], nullptr);
  struct {
    void (*press)(PlaybackWindow *);
    int frame;
    const char *label;
  } const steps[] = {{nullptr, 0, "0"},    {frameFwd, 1, "0.5"}, {frameFwd, 2, "1"},
                     {frameRev, 1, "0.5"}, {frameRev, 0, "0"},   {frameRev, 6, "3"},
                     {frameFwd, 0, "0"}};
  for (const auto &step : steps) {
    if (step.press) step.press(pb);
    EXPECT_EQ(pb->frame, step.frame);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(pb->label)), step.label);
    ASSERT_EQ(ReadResultSnapshot(theirs, step.frame, 1, 0, 0), 0);
    const ChartDisplay *shape = s->snapPlot[1];
    for (int j = 0; j < kNodes; ++j) {
      EXPECT_NEAR(shape->X[j], theirs->x[j], 1e-9) << step.frame << " " << j;
      EXPECT_NEAR(shape->Y[0][j], theirs->y[j], 1e-9) << step.frame << " " << j;
    }
  }
  frameFwd(pb);
  frameFwd(pb);
  for (GtkToolItem *button : {pb->slower, pb->rev, pb->play, pb->fwd, pb->faster})
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(GTK_WIDGET(button)));
  GtkWidget *chart = s->snapPlot[1]->window;
  gtk_window_move(GTK_WINDOW(chart), 40, 40);
  gtk_window_move(GTK_WINDOW(pb->window), 60, 600);
  gtk_window_present(GTK_WINDOW(chart));
  Screenshot(pb->window, "playback-window-dynamic.png");

  // The movie of the line chart: three pictures per frame.
  g_answer = [](GtkDialog *d, const std::string &role) {
    return role == "file" ? ChooseFile(d, "waves") : int(GTK_RESPONSE_OK);
  };
  g_seen.clear();
  ChartMovieExport(s->snapPlot[1]);
  ASSERT_EQ(g_seen.size(), 1u);
  std::string movie = TestHome() + "/waves.mpg";
  std::string probe =
      Sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
         "stream=codec_name,nb_read_frames -of default=noprint_wrappers=1 '" +
         movie + "'");
  EXPECT_NE(probe.find("codec_name=mpeg1video\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=21\n"), std::string::npos) << probe;
  EXPECT_NE(ControlMessages(c).find("movie written to " + movie), std::string::npos);

  FreeResult(mine);
  FreeResult(theirs);
  std::remove(cli_file.c_str());
  std::remove(movie.c_str());
}

// Quit during the run, answering Yes to the save question: the run stops,
// the saved file holds the samples and frames up to the last completed step
// and ends with the stop record; the solution and its temporary file go.
TEST_F(DynamicTest, StopKeepsTheSamplesAndTheStopRecord) {
  PreparePage("30");
  std::string saved = TestHome() + "/stopped-run.vrs";
  std::remove(saved.c_str());
  std::vector<std::string> roles;
  g_answer = [&](GtkDialog *d, const std::string &role) {
    roles.push_back(role);
    if (role == "quit solution") return int(GTK_RESPONSE_YES);
    if (role == "file") return ChooseFile(d, "stopped-run");
    return int(GTK_RESPONSE_OK);
  };
  Watch watch;
  watch.quit_at = 1.2;
  std::string temp;
  guint watcher = g_timeout_add(1, WatchControl, &watch);
  guint namer = g_timeout_add(
      1,
      [](gpointer data) -> gboolean {
        if (!active_ctlparam) return TRUE;
        *static_cast<std::string *>(data) = active_ctlparam->solution->out_name;
        return FALSE;
      },
      &temp);
  PressKey(GDK_F5);
  g_source_remove_by_user_data(&watch);
  g_source_remove_by_user_data(&temp);
  (void)watcher;
  (void)namer;
  ASSERT_GE(watch.quit_step, 1.2) << "the run ended before it could be stopped";
  EXPECT_LT(watch.quit_step, 30.0);
  EXPECT_EQ(roles, (std::vector<std::string>{"quit solution", "file"}));
  // No box calls the user's own stop a failure.
  EXPECT_EQ(g_seen.size(), 2u) << g_seen.back().role << ": " << g_seen.back().text;
  EXPECT_EQ(LastSolution(), nullptr);
  EXPECT_EQ(active_ctlparam, nullptr);
  ASSERT_FALSE(temp.empty());
  EXPECT_FALSE(g_file_test(temp.c_str(), G_FILE_TEST_EXISTS));

  std::string info = kBuild + "/dynamic-stop-info.txt";
  ASSERT_EQ(RunProcess({kBuild + "/varlo-results", "info", saved}, {}, nullptr, info.c_str()), 0);
  std::string text = Sh("cat '" + info + "'");
  std::remove(info.c_str());
  char expected[96];
  std::snprintf(expected, sizeof expected, "stopped by the user at t = %g", watch.quit_step);
  EXPECT_NE(text.find(expected), std::string::npos) << text;

  Result *res = OpenResultsFile(saved.c_str(), 0, 1, 0, 0);
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->stopped, 1);
  EXPECT_NEAR(res->stop_at, watch.quit_step, 1e-9);
  // Samples and frames at 0, 0.5, ... up to the last completed step.
  int expected_count = static_cast<int>(std::floor(watch.quit_step / 0.5 + 1e-9)) + 1;
  EXPECT_EQ(res->nsamples, expected_count);
  EXPECT_EQ(res->nsteps, expected_count);
  for (int frame = 0; frame < res->nsteps; ++frame)
    EXPECT_EQ(ReadResultSnapshot(res, frame, 1, 0, 0), 0) << frame;

  // Opened again from the desktop, the stopped run plays its frames: back
  // from the first lands on the last one written.
  ASSERT_EQ(OpenVarloFile(saved.c_str(), 1), 0) << LastMessage();
  Solution *s = LastSolution();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->playback, nullptr);
  frameRev(s->playback);
  EXPECT_EQ(s->playback->frame, expected_count - 1);
  ASSERT_EQ(ReadResultSnapshot(res, expected_count - 1, 1, 0, 0), 0);
  for (int j = 0; j < kNodes; ++j) {
    EXPECT_NEAR(s->snapPlot[1]->X[j], res->x[j], 1e-9) << j;
    EXPECT_NEAR(s->snapPlot[1]->Y[0][j], res->y[j], 1e-9) << j;
  }
  ForgetResults();
  FreeResult(res);
  std::remove(saved.c_str());
}
