// The time loop of a dynamic run as its results show it: when samples and
// snapshots fall, what a step that cannot be solved does to the run and to
// the file, and a dynamic-static run that settles on the static solution.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dynamic_test_support.h"
#include "input/problem.h"
#include "results/results.h"
#include "setup/setup.h"
#include "solver/driver.h"
#include "solver/dynamic.h"
#include "solver/dynamic_2d.h"
#include "solver/error.h"
#include "solver/static_2d.h"

namespace fs = std::filesystem;

namespace {

// A subsurface float on 100 m of rope in a 0.3 m/s current (the current
// drags the line over; no waves): DT and DURATION and the analysis lines
// EXTRA are filled in per test.
std::string Mooring(const std::string &dt, const std::string &duration,
                    const std::string &extra = "") {
  return R"(
problem description
    type = subsurface
materials
    rope  d = 0.02  w = 2.4  wet = 0.3  ea = 1.2e5  ei = 0.5  gj = 0.2  cdn = 1.5  cdt = 0.01
buoys
    float  type = sphere  d = 1.0  m = 100  cdn = 0.6
anchors
    clump  m = 500  wet = 4000  d = 0.8
layout
    terminal = { anchor = clump }
    segment = { length = 100 material = rope nodes = (21, 1.0) }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 200
    x-current = 0.3
    forcing-method = morison
analysis parameters
    static-iterations = 500  relaxation = 1  tolerance = 1e-10
    dynamic-iterations = 50  dynamic-tolerance = 1e-9
    time-step = )" +
         dt + "  duration = " + duration + "\n    " + extra + "\nend\n";
}

class DynamicRun2D : public DynamicFixture {
 protected:
  // Run `text` as OUT with the first and last nodes sampled every `sample`
  // s and snapshots every `snap` s.
  int Run(const std::string &text, double sample, double snap, const std::string &out = "run") {
    RunOptions o;
    o.special = 3;
    o.sample = sample;
    o.snap = snap;
    return RunModel(dir, out, text, o);
  }
};

// Samples at every multiple of the sampling interval (and at t = 0),
// snapshots likewise when asked for; a run shorter than half a step has
// only its start.
TEST_F(DynamicRun2D, SamplesAndSnapshotsFallOnTheirIntervals) {
  struct Case {
    const char *name;
    const char *dt, *duration;
    double sample, snap;
    int samples, snapshots;
  } cases[] = {
      {"every step", "0.1", "2", 0.1, 0.5, 21, 5},
      {"every third step, no snapshots", "0.1", "3", 0.3, 0.0, 11, 0},
      {"shorter than half a step", "0.1", "0.04", 0.1, 1.0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Run(Mooring(c.dt, c.duration), c.sample, c.snap), 0) << LastError();
    Result *r = OpenResultsFile((dir / "run.vrs").string().c_str(), 0, 1, 0, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nsamples, c.samples);
    EXPECT_EQ(r->nsteps, c.snapshots);
    EXPECT_EQ(r->num_output_nodes, 2);
    FreeResult(r);
  }
}

// A step the solver cannot converge (one iteration allowed, a tolerance no
// correction meets) is retried with smaller steps down to the last level,
// then the run fails; without adaptation it fails at once. Either way an
// earlier results file stays as it was and no partial file is left.
TEST_F(DynamicRun2D, AStepThatCannotConvergeFailsTheRunAndKeepsTheEarlierFile) {
  struct Case {
    const char *extra;
    const char *message;
    int adapting;
  } cases[] = {
      {"time-step-adapt-factor = 2  time-step-adapt-levels = 3", "max adaptation level exceeded",
       3},
      {"time-step-adapt-factor = 1", "not adapting - count not proceed", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    g_errors.clear();
    g_messages.clear();
    std::ofstream(dir / "kept.vrs") << "an earlier file";
    std::string extra =
        std::string(c.extra) + "\n    dynamic-iterations = 1  dynamic-tolerance = 1e-300";
    EXPECT_EQ(Run(Mooring("0.1", "1", extra), 0.1, 0.0, "kept"), 1);
    ASSERT_GE(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[g_errors.size() - 2], c.message);
    int adapted = 0;
    for (const std::string &m : g_messages) adapted += m.rfind("adapting, dt = ", 0) == 0;
    EXPECT_EQ(adapted, c.adapting);
    std::ifstream in(dir / "kept.vrs");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "an earlier file");
    int files = 0;
    for (const auto &e : fs::directory_iterator(dir)) files += e.path().extension() != ".vlo";
    EXPECT_EQ(files, 1) << "a temporary file was left behind";
  }
}

// A dynamic-static run marches without waves until nothing changes: from a
// shape pushed off its equilibrium it comes back to the static solution.
TEST_F(DynamicRun2D, ADynamicStaticRunSettlesOnTheStaticSolution) {
  std::string model = (dir / "settle.vlo").string();
  std::ofstream(model) << Mooring("0.5", "2000", "static-tolerance = 1e-7");
  Solution *s = CreateSolution();
  problem = s->problem;
  analysis = s->analysis;
  environment = s->environment;
  s->problem->solution = s;
  ASSERT_EQ(ReadModelFile(model.c_str(), s->problem, s->analysis, s->environment, 0), 0);
  FillInEnvironment(s->environment);
  FillInAnalysis(s->problem, s->analysis);
  FillInObjectProperties(s->problem, s->environment);
  Problem *p = s->problem;
  ASSERT_EQ(SolveStaticProblem2D(0, p->node, p->num_nodes, p->active, p->num_active, nullptr,
                                 s->output_map),
            0);
  const int n = p->num_nodes;
  std::vector<double> x(n + 1), y(n + 1), e(n + 1);
  for (int k = 1; k <= n; k++) x[k] = p->node[k].x, y[k] = p->node[k].y, e[k] = p->node[k].Y[1];
  // Lean the line 0.1 rad further over and let it go.
  for (int k = 1; k <= n; k++) p->node[k].Y[3] += 0.1;
  StaticUpdate2D(p->active, p->num_active, 0, 0);
  ASSERT_GT(std::fabs(p->node[n].y - y[n]), 5.0);
  p->dynstat = 1;
  Array1<int> none;
  int r = SolveDynamicProblem2D(p->node, n, p->active, p->num_active, nullptr, s->output_map, none,
                                0, 0, 0, 0, 1);
  p->dynstat = 0;
  ASSERT_EQ(r, 0) << LastError();
  const DynamicRun &run = CurrentDynamicRun();
  EXPECT_LT(run.steps, 4000) << "it came to rest before the duration";
  double drift = 0, strain = 0;
  for (int k = 1; k <= n; k++) {
    drift = std::fmax(drift, std::hypot(p->node[k].x - x[k], p->node[k].y - y[k]));
    strain = std::fmax(strain, std::fabs(p->node[k].Y[1] - e[k]));
  }
  std::printf("dynamic-static: %d steps, position off by %.3g m, strain by %.3g\n", run.steps,
              drift, strain);
  constexpr double kSettled = 1e-3;  // m, against 100 m of line pushed 10 m off
  EXPECT_LT(drift, kSettled);
  EXPECT_LT(strain, 1e-6);
  problem = nullptr;
  analysis = nullptr;
  environment = nullptr;
  FreeSolution(s);
}

// A chain hanging free between an anchor and a fairlead that surges 2 m
// with a 10 s period, ramped up over 10 s; tangential damping takes out the
// axial ringing of the start, so that what is measured is the motion the
// fairlead drives.
std::string DrivenChain(int nodes, const std::string &dt) {
  return R"(
problem description
    type = horizontal
materials
    chain  d = 0.1  m = 50  w = 490.5  wet = 426.7  ea = 1e7  ei = 10  gj = 1
           cdn = 2.4  cdt = 0.4  bt = 500
buoys
    fairlead  type = cylinder  d = 10  h = 20  m = 1000
anchors
    pile  m = 1000  wet = 10000  d = 1
layout
    terminal = { anchor = pile  x = 0  z = 300 }
    segment = { length = 300  material = chain  nodes = ()" +
         std::to_string(nodes) + R"(, 1.0) }
    terminal = { buoy = fairlead  x = 250  z = 400 }
environment
    rho = 1025  gravity = 9.81  depth = 1000
    forcing-method = velocity
    x-input = (2.0, 10.0, 0.0)
analysis parameters
    static-iterations = 2000  static-outer-iterations = 200  static-relaxation = 0.5
    tolerance = 1e-10  static-outer-tolerance = 1e-8
    dynamic-iterations = 50  dynamic-relaxation = 1  dynamic-tolerance = 1e-10
    time-step = )" +
         dt +
         R"(  duration = 3  ramp-time = 10
end
)";
}

// The fairlead tension at the end of the run of DrivenChain(nodes, dt).
double FairleadTension(const fs::path &dir, int nodes, const std::string &dt) {
  std::string text = DrivenChain(nodes, dt);
  std::string stat = "static" + std::to_string(nodes);
  RunOptions o;
  if (!fs::exists(dir / (stat + ".vrs"))) {
    o.static_only = true;
    if (RunModel(dir, stat, text, o) != 0) return NAN;
  }
  o.static_only = false;
  o.load = (dir / (stat + ".vrs")).string();
  o.special = 2;
  o.sample = 0.2;  // a multiple of every step tried
  if (RunModel(dir, "driven", text, o) != 0) return NAN;
  Result *res = OpenResultsFile((dir / "driven.vrs").string().c_str(), 0, 1, 0, 0);
  if (!res) return NAN;
  double T = res->force_t[0][0][res->nsamples - 1];
  FreeResult(res);
  return T;
}

// The end tension converges as the step and the element shrink. Observed
// against the finest run (step 0.0025 s; 161 nodes): in time the error
// falls 3.2-3.3 times per halving (order about 1.7: the end conditions are
// taken at the new level, the element equations at the generalized-alpha
// levels); in node count 3.4-5 times per halving (order about 2).
TEST_F(DynamicRun2D, ADrivenChainsEndTensionConvergesInStepAndNodes) {
  const double ref_t = FairleadTension(dir, 41, "0.0025");
  ASSERT_TRUE(std::isfinite(ref_t)) << LastError();
  double e_t[3];
  const char *steps[3] = {"0.04", "0.02", "0.01"};
  for (int i = 0; i < 3; i++) e_t[i] = std::fabs(FairleadTension(dir, 41, steps[i]) - ref_t);
  const double ref_n = FairleadTension(dir, 161, "0.005");
  ASSERT_TRUE(std::isfinite(ref_n)) << LastError();
  double e_n[3];
  const int nodes[3] = {21, 41, 81};
  for (int i = 0; i < 3; i++) e_n[i] = std::fabs(FairleadTension(dir, nodes[i], "0.005") - ref_n);
  std::printf(
      "driven chain, %.1f N: step errors %.3g %.3g %.3g N (orders %.2f %.2f); "
      "node errors %.3g %.3g %.3g N (orders %.2f %.2f)\n",
      ref_t, e_t[0], e_t[1], e_t[2], std::log2(e_t[0] / e_t[1]), std::log2(e_t[1] / e_t[2]), e_n[0],
      e_n[1], e_n[2], std::log2(e_n[0] / e_n[1]), std::log2(e_n[1] / e_n[2]));
  constexpr double kTimeOrder = 1.5, kNodeOrder = 1.7;
  for (int i = 0; i < 2; i++) {
    EXPECT_GT(std::log2(e_t[i] / e_t[i + 1]), kTimeOrder) << i;
    EXPECT_GT(std::log2(e_n[i] / e_n[i + 1]), kNodeOrder) << i;
  }
  // The coarsest runs are already close: a few newtons in 115 kN.
  EXPECT_LT(e_t[0] / ref_t, 1e-4);
  EXPECT_LT(e_n[0] / ref_n, 1e-3);
}

// A free end cannot take line from a drum: releasing the end whose spool
// pays out is refused by the model's checks, and nothing is written.
TEST_F(DynamicRun2D, AReleasedEndThatPaysOutFromASpoolIsRefused) {
  std::ifstream in(fs::path(VARLO_SOURCE_DIR) / "examples" / "deployment.vlo");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(text.find("#define DURATION 780"), std::string::npos);
  text.replace(text.find("#ifndef DURATION"),
               std::string("#ifndef DURATION\n#define DURATION 780\n#endif").size(), "");
  text.replace(text.find("duration = DURATION"), sizeof("duration = DURATION") - 1, "duration = 5");
  text.replace(text.find("anchor = clump_1t\n"), sizeof("anchor = clump_1t\n") - 1,
               "anchor = clump_1t\n        release-time = 2\n");
  EXPECT_EQ(Run(text, 1.0, 0.0, "released"), 1);
  ASSERT_FALSE(g_errors.empty());
  EXPECT_EQ(g_errors.front(),
            "the first terminal is released at t = 2 s but pays out cable from its spool: a free "
            "end cannot take line from a drum");
  EXPECT_FALSE(fs::exists(dir / "released.vrs"));
}

// Bottom friction resists sliding either way; at rest it is the friction
// the static solution holds the grounded line with (along -t).
TEST(BottomFriction, ResistsSlidingEitherWayAndHoldsAtRest) {
  const double mu = 0.5, Fb = 400;  // N/m
  struct Case {
    double u, force;
  } cases[] = {{0.0, mu * Fb},   {0.5, mu * Fb},   {1e-4, mu * Fb},
               {-0.5, -mu * Fb}, {-0.1, -mu * Fb}, {-0.01 * std::atanh(0.5), 0.0}};
  for (const Case &c : cases)
    EXPECT_NEAR(BottomFriction(mu, Fb, c.u), c.force, 1e-6 * mu * Fb) << "u = " << c.u;
  // Continuous through rest (no jump for the Newton iteration).
  EXPECT_NEAR(BottomFriction(mu, Fb, -1e-9), mu * Fb, 1e-3);
}

// An anchor whose line lifts it (the float pulls up more than the anchor
// weighs in water) has no friction left to hold it: it slides downstream.
TEST_F(DynamicRun2D, ALiftedAnchorSlidesDownstream) {
  std::string text = Mooring("0.1", "10");
  text.replace(text.find("clump  m = 500  wet = 4000  d = 0.8"),
               sizeof("clump  m = 500  wet = 4000  d = 0.8") - 1,
               "clump  m = 50  wet = 300  d = 0.3  mu = 1.0");
  ASSERT_EQ(Run(text, 0.1, 0.0), 0) << LastError();
  Result *r = OpenResultsFile((dir / "run.vrs").string().c_str(), 0, 1, 0, 0);
  ASSERT_NE(r, nullptr);
  // Sampled nodes: the anchor's node first, then the float's; x is
  // horizontal in the file, y vertical.
  ASSERT_EQ(r->output_nodes[0], 1);
  const double start = r->x_t[0][0], end = r->x_t[0][r->nsamples - 1];
  std::printf("lifted anchor: moved %.3f m downstream in 10 s\n", end - start);
  EXPECT_GT(end - start, 0.5);
  // It slides along the floor, never up.
  EXPECT_NEAR(r->y_t[0][r->nsamples - 1], r->y_t[0][0], 1e-9);
  FreeResult(r);
}

}  // namespace
