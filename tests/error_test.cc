// Message layer: sinks, place prefixes while reading, error counting and
// solver error codes.
#include "solver/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/problem.h"

namespace {

// A sink that records what the layer hands to the front end.
struct Recorded {
  std::vector<std::string> messages, errors, labels;
  // Holds just the first argument of each info call; the other numbers are dropped, so no test
  // here checks them.
  std::vector<double> info_x;
  int events = 0;
  Analysis *refreshed = nullptr;
};
// At namespace scope because the hooks are captureless lambdas, which convert to plain function
// pointers and can't carry a reference to a test's own record.
Recorded rec;

MessageSink RecordingSink() {
  // The braces null the hooks that are not assigned below.
  MessageSink s{};
  s.message = [](const char *text, void *) { rec.messages.push_back(text); };
  s.error = [](const char *text, void *) { rec.errors.push_back(text); };
  s.process_events = [](void *) { rec.events++; };
  s.info = [](double x, int, double, void *) { rec.info_x.push_back(x); };
  s.labels = [](const char *a, const char *b, const char *c, const char *d) {
    rec.labels = {a, b, c, d};
  };
  s.dialog_initialize = [](Analysis *a, void *, int) { rec.refreshed = a; };
  return s;
}

// Installs a fresh record, the recording sink and an empty model before each test, and detaches
// both afterwards, so neither counts nor text carry over.
class MessageLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    rec = Recorded{};
    MessageSink s = RecordingSink();
    // `s` ends with SetUp while the tests send messages later, so the fixture relies on the layer
    // keeping the sink's contents, not its address.
    SetMessageSink(&s);
    SetMessageProblem(&model);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    // The layer must let go of `model` before the fixture that owns it is destroyed.
    SetMessageProblem(nullptr);
  }
  Problem model;
};

TEST_F(MessageLayer, MessagesCarryFileAndLineWhileReading) {
  model.filename = "mooring.vlo";
  model.line = 12;
  error("syntax error");
  DisplayMessage("segment %d has %s", 3, "no nodes");
  model.line = 0;
  error("%u %s found in input", 1u, "error");
  ASSERT_EQ(rec.errors.size(), 2u);
  EXPECT_EQ(rec.errors[0], "mooring.vlo:12: syntax error");
  EXPECT_EQ(rec.errors[1], "1 error found in input");
  ASSERT_EQ(rec.messages.size(), 1u);
  EXPECT_EQ(rec.messages[0], "mooring.vlo:12: segment 3 has no nodes");
  EXPECT_EQ(rec.events, 1) << "DisplayMessage lets the interface catch up";
  // Both errors count, with or without a prefix; the DisplayMessage between them does not.
  EXPECT_EQ(model.num_errors, 2u);
}

TEST_F(MessageLayer, RunErrorCountsReportsAndReturnsFailure) {
  EXPECT_EQ(RunError("nodes for segment %d only cover %g of length", 1, 0.9), 1);
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0], "nodes for segment 1 only cover 0.9 of length");
  EXPECT_EQ(model.num_errors, 1u);
}

TEST_F(MessageLayer, LongTextIsCutToTheBuffer) {
  std::string longtext(5000, 'a');
  DisplayMessage("%s", longtext.c_str());
  ASSERT_EQ(rec.messages.size(), 1u);
  // 1023 characters and the terminating null fill 1024 bytes; the other 3977 of the 5000 are
  // dropped.
  EXPECT_EQ(rec.messages[0].size(), 1023u);
}

TEST_F(MessageLayer, ProgressShowsStepOrTime) {
  DisplayInfo(0, 12.5, 3, 1e-4, 0.5);
  DisplayInfo(7, 12.5, 3, 1e-4, 0.5);
  // A first argument of 0 shows the time, 12.5; a nonzero one is shown itself, here 7.
  EXPECT_EQ(rec.info_x, (std::vector<double>{12.5, 7.0}));
  DisplayStaticHeader();
  EXPECT_EQ(rec.labels, (std::vector<std::string>{"step", "iterations", "error", "aux err"}));
  DisplayDynamicHeader();
  EXPECT_EQ(rec.labels[0], "time");
  Analysis a;
  RefreshDisplay(&a);
  EXPECT_EQ(rec.refreshed, &a);
}

TEST(ErrorCode, GetErrorReturnsAndClears) {
  SetError(ErrTargetDepth);
  // The literal pins the numeric value of ErrTargetDepth, so renumbering the codes fails here.
  EXPECT_EQ(GetError(), 14);
  EXPECT_EQ(GetError(), 0);
}

TEST(TempDir, IsStored) {
  SetTempDir("/var/tmp/varlo");
  EXPECT_STREQ(GetTempDir(), "/var/tmp/varlo");
  SetTempDir(nullptr);
  // Null is stored as an empty string, so the getter still returns a readable pointer.
  EXPECT_STREQ(GetTempDir(), "");
}

TEST(MessageLayerDeath, FatalAndExitErrEndTheProcess) {
  // EXPECT_EXIT runs the statement in a child process and matches the pattern against its standard
  // error, so the test program itself survives the exit.
  EXPECT_EXIT(Fatal("unable to expand %s", "table"), ::testing::ExitedWithCode(1),
              "fatal: unable to expand table");
  EXPECT_EXIT(ExitErr("could not allocate memory for node array"), ::testing::ExitedWithCode(1),
              "could not allocate memory for node array");
}

// The result-display hooks reach the sink with their arguments; with no
// hook installed they do nothing (the command line's case).
TEST(ResultHooks, ReachTheSinkOrDoNothing) {
  struct Calls {
    Solution *plots = nullptr;
    int flags = 0;
    double t = 0;
    Problem *time_p = nullptr, *snaps_p = nullptr, *table_p = nullptr;
    Environment *snaps_e = nullptr, *table_e = nullptr;
    Solution *quit = nullptr;
  };
  // Static, so that the captureless lambdas can reach it; the assignment below clears it if the
  // test is repeated in one process.
  static Calls calls;
  calls = Calls{};
  MessageSink s{};
  s.make_plots = [](Solution *sol, int flags) { calls.plots = sol, calls.flags = flags; };
  // The environment argument is not recorded, so the test does not check it for this hook.
  s.plot_time = [](double t, Problem *p, Environment *) { calls.t = t, calls.time_p = p; };
  s.plot_snaps = [](Problem *p, Environment *e) { calls.snaps_p = p, calls.snaps_e = e; };
  s.tabulate = [](Problem *p, Environment *e) { calls.table_p = p, calls.table_e = e; };
  s.quit = [](Solution *sol) { calls.quit = sol; };
  Solution run;
  Problem p;
  Environment e;
  SetMessageSink(&s);
  ControlMakePlots(&run, 3);
  ControlPlotTime(2.5, &p, &e);
  ControlPlotSnaps(&p, &e);
  ControlTabulateResults(&p, &e);
  ControlDialogQuit(&run);
  EXPECT_EQ(calls.plots, &run);
  EXPECT_EQ(calls.flags, 3);
  EXPECT_EQ(calls.t, 2.5);
  EXPECT_EQ(calls.time_p, &p);
  EXPECT_EQ(calls.snaps_p, &p);
  EXPECT_EQ(calls.snaps_e, &e);
  EXPECT_EQ(calls.table_p, &p);
  EXPECT_EQ(calls.table_e, &e);
  EXPECT_EQ(calls.quit, &run);
  EXPECT_EQ(GetMessageSink().tabulate, s.tabulate);

  // Clears the pointers left by the first half; otherwise the final null checks would fail even
  // with no hook called.
  calls = Calls{};
  SetMessageSink(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ControlMakePlots(&run, 1);
  ControlPlotTime(1, &p, &e);
  ControlPlotSnaps(&p, &e);
  ControlTabulateResults(&p, &e);
  ControlDialogQuit(&run);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(calls.plots, nullptr);
  EXPECT_EQ(calls.quit, nullptr);
}

TEST(DefaultSink, ErrorsGoToStandardError) {
  SetMessageSink(nullptr);
  Problem p;
  SetMessageProblem(&p);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  error("material %s is previously defined", "chain");
  DisplayMessage("static solution converged");
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  // Detaches `p` before it goes out of scope; the checks below read it directly.
  SetMessageProblem(nullptr);
  // The newline comes from the default sink: the recording sink receives its text without one.
  EXPECT_EQ(err, "material chain is previously defined\n");
  EXPECT_EQ(out, "static solution converged\n");
  EXPECT_EQ(p.num_errors, 1u);
}

}  // namespace
