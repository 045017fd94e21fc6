// Playback window and movie export: a dynamic results file of a known
// motion is opened, stepped, played, sped up and slowed down, exported as a
// movie through the file dialog (checked with ffprobe and ffmpeg), and
// closed; a static file gets the display window only.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/control.h"
#include "gui/playback.h"
#include "gui/plot.h"
#include "gui/shell.h"
#include "gui/util.h"
#include "gui_test_support.h"
#include "input/problem.h"
#include "model/problem.h"
#include "results/output.h"
#include "results/results.h"
#include "setup/setup.h"

namespace {

const std::string kSource = VARLO_SOURCE_DIR;
const std::string kBuild = VARLO_BINARY_DIR;
const std::string kModel = kSource + "/examples/subsurface.vlo";

// The run: 5 snapshots 0.5 s apart. In snapshot k the line is straight,
// 100 m long from the origin, at k * 22.5 degrees from upright: node j of n
// at horizontal 100 f sin(a_k) and height 100 f cos(a_k), f = (j-1)/(n-1).
constexpr int kFrames = 5;
constexpr double kSnapDt = 0.5;
double Angle(int k) { return k * M_PI / 8; }
double Horizontal(int j, int n, int k) { return 100.0 * (j - 1) / (n - 1) * std::sin(Angle(k)); }
double Height(int j, int n, int k) { return 100.0 * (j - 1) / (n - 1) * std::cos(Angle(k)); }

// Read the example model into fresh records.
bool ReadModel(Problem **p, Analysis **a, Environment **e) {
  *p = CreateProblem();
  *a = CreateAnalysis();
  *e = CreateEnvironment();
  if (ReadModelFile(kModel.c_str(), *p, *a, *e, 0) != 0) return false;
  FillInEnvironment(*e);
  FillInAnalysis(*p, *a);
  return true;
}

// Write the run for the example's nodes (`dynamic` 0: the static block only).
void WriteRun(const std::string &path, int dynamic) {
  Problem *p;
  Analysis *a;
  Environment *e;
  ASSERT_TRUE(ReadModel(&p, &a, &e));
  int n = p->num_nodes;
  auto place = [&](int k) {
    for (int j = 1; j <= n; ++j) {
      p->node[j].active = 1;
      p->node[j].x = Height(j, n, k);
      p->node[j].y = Horizontal(j, n, k);
    }
  };
  problem = p;
  environment = e;
  const int map[11] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  gzFile f = gzopen(path.c_str(), "wb");
  InitializeResultsFile(f, n, p->title.c_str(), map, 1, dynamic, 0, 1, nullptr);
  place(0);
  WriteStaticSolution(p->node, n, f, map, 1, 1);
  if (dynamic) {
    Array1<int> on;
    on.push_back(n);
    WriteDynamicHeader(f, kSnapDt * (kFrames - 1), 0.1, kSnapDt, kSnapDt, 0, 1, on, 1, p->node);
    for (int k = 0; k < kFrames; ++k) {
      place(k);
      WriteDynamicResult(f, map, on, 1, 1, p->node, n, 1);
      WriteDynamicSnapshot(f, map, p->node, n, 1, 1);
    }
  }
  gzclose(f);
  problem = nullptr;
  environment = nullptr;
  FreeProblem(p);
  FreeAnalysis(a);
  FreeEnvironment(e);
}

// Open a results file as the main window does after reading its model.
Solution *Show(const std::string &path) {
  Problem *p;
  Analysis *a;
  Environment *e;
  if (!ReadModel(&p, &a, &e)) return nullptr;
  Result *res = OpenResultsFile(path.c_str(), 0, 1, 0, 0);
  if (!res || ShowStoredResults(res, p, a, e) != 0) return nullptr;
  return LastSolution();
}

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

// Run the main loop for `ms` milliseconds.
void RunFor(int ms) {
  GMainLoop *loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(
      ms,
      [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop *>(l));
        return FALSE;
      },
      loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

const char *const kOutputKeys[] = {"positionSnapshots",  "tensionSnapshots",
                                   "tabulate",           "alwaysShowOutputOptions",
                                   "positionTimeSeries", "tensionTimeSeries"};

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = nullptr;
    before = g_key_file_to_data(prefsFile, nullptr, nullptr);
    for (const char *key : kOutputKeys) g_key_file_set_boolean(prefsFile, "output", key, TRUE);
    g_key_file_set_boolean(prefsFile, "output", "alwaysShowOutputOptions", FALSE);
    results = TestHome() + "/swing.vrs";
    WriteRun(results, 1);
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
    std::remove(results.c_str());
  }
  gchar *before = nullptr;
  std::string results;
};

// The position chart holds snapshot k's line.
void ExpectShape(Solution *s, int k) {
  ChartDisplay *c = s->snapPlot[1];
  int n = s->problem->num_nodes;
  ASSERT_EQ(c->capacity, n);
  for (int j = 1; j <= n; ++j) {
    EXPECT_NEAR(c->X[j - 1], Horizontal(j, n, k), 1e-9) << "snapshot " << k << " node " << j;
    EXPECT_NEAR(c->Y[0][j - 1], Height(j, n, k), 1e-9) << "snapshot " << k << " node " << j;
  }
}

std::string Label(PlaybackWindow *pb) { return gtk_label_get_text(GTK_LABEL(pb->label)); }

}  // namespace

// Stepping: on goes 0.5 s a frame, back from frame 0 lands on the last
// frame, on from the last on frame 0; the charts show each frame's shape.
TEST_F(PlaybackTest, StepsThroughTheSnapshotsAndWraps) {
  Solution *s = Show(results);
  ASSERT_NE(s, nullptr);
  PlaybackWindow *pb = s->playback;
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(pb->window))),
            "Playback control - " + s->problem->title);
  EXPECT_EQ(Label(pb), "0.0");
  EXPECT_EQ(pb->frame, 0);
  ASSERT_NE(s->snapPlot[1], nullptr);
  ASSERT_NE(s->snapPlot[3], nullptr);

  struct {
    void (*press)(PlaybackWindow *);
    int frame;
    const char *label;
  } const steps[] = {{frameFwd, 1, "0.5"}, {frameFwd, 2, "1"}, {frameRev, 1, "0.5"},
                     {frameRev, 0, "0"},   {frameRev, 4, "2"}, {frameFwd, 0, "0"},
                     {frameFwd, 1, "0.5"}};
  for (const auto &step : steps) {
    step.press(pb);
    EXPECT_EQ(pb->frame, step.frame);
    EXPECT_EQ(Label(pb), step.label);
    ExpectShape(s, step.frame);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(s->snapPlot[1]->time_label)),
                 ("t=" + std::string(step.label)).c_str());
  }
  // The tension chart runs along the arc length.
  const ChartDisplay *t = s->snapPlot[3];
  for (int j = 1; j <= s->problem->num_nodes; ++j)
    EXPECT_DOUBLE_EQ(t->X[j - 1], s->problem->node[j].s);
}

// Faster from 100 ms: 90, 80, ..., 10, then 10; slower from 100 ms: 200,
// ..., 1000, then 1000.
TEST_F(PlaybackTest, SpeedStepsAndLimits) {
  Solution *s = Show(results);
  ASSERT_NE(s, nullptr);
  PlaybackWindow *pb = s->playback;
  ASSERT_EQ(pb->interval, 100);
  const int faster[] = {90, 80, 70, 60, 50, 40, 30, 20, 10, 10};
  for (int want : faster) {
    speedIncr(pb);
    EXPECT_EQ(pb->interval, want);
  }
  const int slower[] = {20,  30,  40,  50,  60,  70,  80,  90,   100, 200,
                        300, 400, 500, 600, 700, 800, 900, 1000, 1000};
  for (int want : slower) {
    speedDecr(pb);
    EXPECT_EQ(pb->interval, want);
  }
}

// Play runs the frames on the timer; stepping by hand does nothing while
// it runs; stop holds the frame.
TEST_F(PlaybackTest, PlayRunsTheTimerAndStopHolds) {
  Solution *s = Show(results);
  ASSERT_NE(s, nullptr);
  PlaybackWindow *pb = s->playback;
  for (int k = 0; k < 9; ++k) speedIncr(pb);  // 10 ms
  playPlayback(pb, 1);
  EXPECT_NE(pb->timer, 0u);
  EXPECT_TRUE(gtk_toggle_tool_button_get_active(GTK_TOGGLE_TOOL_BUTTON(pb->play)));
  std::vector<int> seen;
  for (int round = 0; round < 40 && seen.size() < 7; ++round) {
    RunFor(15);
    if (seen.empty() || seen.back() != pb->frame) seen.push_back(pb->frame);
  }
  ASSERT_GE(seen.size(), 6u) << "the timer advanced the frames";
  // Frames follow each other (one or more ticks between looks), wrapping at 5.
  bool wrapped = false;
  for (std::size_t i = 1; i < seen.size(); ++i) wrapped = wrapped || seen[i] < seen[i - 1];
  EXPECT_TRUE(wrapped);
  int playing_at = pb->frame;
  frameFwd(pb);
  frameRev(pb);
  EXPECT_EQ(pb->frame, playing_at);
  playPlayback(pb, 0);
  EXPECT_EQ(pb->timer, 0u);
  int stopped_at = pb->frame;
  RunFor(60);
  EXPECT_EQ(pb->frame, stopped_at);
  ExpectShape(s, stopped_at);
}

// The movie of the position chart, through the chart's export and the file
// dialog: 3 pictures per snapshot of the canvas size, a name without
// extension gets ".mpg", and the pictures follow the snapshots.
TEST_F(PlaybackTest, ExportsTheChartAsAMovie) {
  Solution *s = Show(results);
  ASSERT_NE(s, nullptr);
  ChartDisplay *chart = s->snapPlot[1];
  ASSERT_NE(ChartMovieExport, nullptr);
  g_answer = [&](GtkDialog *d, const std::string &role) {
    if (role == "file") {
      FillFileChooser(d, TestHome(), "swing");
    }
    return int(GTK_RESPONSE_OK);
  };
  frameFwd(s->playback);
  frameFwd(s->playback);  // frame 2 is shown before the export
  g_seen.clear();
  ChartMovieExport(chart);
  ASSERT_EQ(g_seen.size(), 1u) << g_seen.back().role << ": " << g_seen.back().text;
  EXPECT_EQ(g_seen[0].role, "file");
  std::string movie = TestHome() + "/swing.mpg";
  GdkPixbuf *canvas = ChartPixbuf(chart);
  ASSERT_NE(canvas, nullptr);
  int w = gdk_pixbuf_get_width(canvas), h = gdk_pixbuf_get_height(canvas);
  g_object_unref(canvas);
  std::string probe =
      Sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
         "stream=codec_name,width,height,nb_read_frames -of "
         "default=noprint_wrappers=1 '" +
         movie + "'");
  std::printf("%s", probe.c_str());
  EXPECT_NE(probe.find("codec_name=mpeg1video\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=" + std::to_string(w + (w & 1)) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=" + std::to_string(h + (h & 1)) + "\n"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(3 * kFrames) + "\n"), std::string::npos)
      << probe;
  // Pictures of one snapshot are alike; pictures of snapshots 1 and 3 are not.
  auto picture = [&](int n) {
    return Sh("ffmpeg -v error -i '" + movie + "' -vf 'select=eq(n\\," + std::to_string(n) +
              ")' -frames:v 1 -f rawvideo -pix_fmt gray - | md5sum");
  };
  auto differing = [&](int a, int b) {
    std::string cmd = "ffmpeg -v error -i '" + movie + "' -vf 'select=eq(n\\," + std::to_string(a) +
                      ")+eq(n\\," + std::to_string(b) + ")' -vsync 0 -f rawvideo -pix_fmt gray -";
    std::string both = Sh(cmd);
    std::size_t half = both.size() / 2;
    int count = 0;
    for (std::size_t i = 0; i < half; ++i)
      count += std::abs(static_cast<int>(static_cast<unsigned char>(both[i])) -
                        static_cast<unsigned char>(both[half + i])) > 40;
    return count;
  };
  EXPECT_FALSE(picture(3).empty());
  EXPECT_LT(differing(3, 5), 50) << "the pictures of snapshot 1";
  EXPECT_GT(differing(4, 10), 200) << "snapshots 1 and 3";
  // After the export the chart shows the playback frame again.
  EXPECT_EQ(s->playback->frame, 2);
  ExpectShape(s, 2);
  std::remove(movie.c_str());

  // A time-series chart has no movie; a cancelled dialog writes nothing.
  std::string why;
  ASSERT_NE(s->tsPlot[1], nullptr);
  EXPECT_EQ(ExportChartMovie(s->tsPlot[1], movie.c_str(), &why), 1);
  EXPECT_EQ(why, "only snapshot charts export movies");
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_CANCEL); };
  ChartMovieExport(chart);
  EXPECT_FALSE(g_file_test(movie.c_str(), G_FILE_TEST_EXISTS));
}

// Closing the playback window of an opened file closes its charts and
// frees the solution; the user's file stays. With a control window open,
// quitting that leaves the playback window in charge of the solution.
TEST_F(PlaybackTest, ClosingHandsTheSolutionOver) {
  Solution *s = Show(results);
  ASSERT_NE(s, nullptr);
  closePlayback(s->playback);
  EXPECT_FALSE(SolutionAlive(s));
  EXPECT_EQ(LastSolution(), nullptr);
  EXPECT_TRUE(g_file_test(results.c_str(), G_FILE_TEST_EXISTS));

  s = Show(results);
  ASSERT_NE(s, nullptr);
  ControlWindow *c = BuildControl(s);
  QuitSolution(c);  // saved: nothing asked
  EXPECT_TRUE(g_seen.empty());
  ASSERT_TRUE(SolutionAlive(s));
  EXPECT_EQ(s->controls, nullptr);
  ASSERT_NE(s->playback, nullptr);
  frameFwd(s->playback);
  ExpectShape(s, 1);
  // Now with the control window open again, closing playback only forgets it.
  BuildControl(s);
  closePlayback(s->playback);
  ASSERT_TRUE(SolutionAlive(s));
  EXPECT_EQ(s->playback, nullptr);
  EXPECT_EQ(s->snapPlot[1], nullptr);
  EXPECT_EQ(s->table, nullptr);
  ForgetResults();
  EXPECT_FALSE(SolutionAlive(s));
}

// A static file gets the display window: a close button and "static only";
// its charts export nothing.
TEST_F(PlaybackTest, StaticResultsGetTheDisplayWindow) {
  std::string path = TestHome() + "/still.vrs";
  WriteRun(path, 0);
  Solution *s = Show(path);
  ASSERT_NE(s, nullptr);
  PlaybackWindow *pb = s->playback;
  ASSERT_NE(pb, nullptr);
  EXPECT_EQ(std::string(gtk_window_get_title(GTK_WINDOW(pb->window))),
            "Display control - " + s->problem->title);
  EXPECT_EQ(Label(pb), "static only");
  EXPECT_EQ(pb->play, nullptr);
  EXPECT_EQ(pb->fwd, nullptr);
  std::string why;
  EXPECT_EQ(ExportChartMovie(s->snapPlot[1], (TestHome() + "/still.mpg").c_str(), &why), 1);
  EXPECT_EQ(why, "a static solution has no frames to export");
  ForgetResults();
  std::remove(path.c_str());
}

// A picture of the playback window over its line-shape chart.
TEST_F(PlaybackTest, Screenshot) {
  Solution *s = Show(results);
  ASSERT_NE(s, nullptr);
  frameFwd(s->playback);
  frameFwd(s->playback);
  GtkWidget *window = s->playback->window;
  for (GtkToolItem *button : {s->playback->rev, s->playback->play, s->playback->fwd,
                              s->playback->slower, s->playback->faster})
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(GTK_WIDGET(button)));
  gtk_window_move(GTK_WINDOW(s->snapPlot[1]->window), 40, 40);
  gtk_window_move(GTK_WINDOW(window), 60, 600);
  gtk_window_present(GTK_WINDOW(s->snapPlot[1]->window));
  gtk_window_present(GTK_WINDOW(window));
  PumpEvents();
  g_usleep(100000);
  PumpEvents();
  std::string dir = kBuild + "/screenshots";
  g_mkdir_with_parents(dir.c_str(), 0755);
  std::string path = dir + "/playback-window.png";
  ASSERT_EQ(RunProcess({"/usr/bin/import", "-window", "root", "-crop", "700x700+0+0", path}), 0);
  GdkPixbuf *shot = gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(DistinctColours(shot), 8);
  g_object_unref(shot);
}
