// Spools: cable paid out and hauled in at constant rates matches the closed
// form paid = rate * t (active count, partial interval at the spool end,
// end roles), a retried step takes back the failed one, the spool and the
// segment limit what can move, the active array and its links are rebuilt,
// and a reset state starts a new run clean.
#include "setup/spools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/setup.h"
#include "solver/error.h"

namespace {

constexpr double kTol = 1e-9;
constexpr int kNe = 6;

// One segment of 10 m of rope with 11 main nodes (intervals of 1 m) and the
// given spool keys; with `branch`, a second main segment follows and a
// branch leaves the first one.
std::string Model(const std::string &spool, bool branch = false) {
  std::string text =
      "problem description\n"
      "    title = \"spool\"\n"
      "    type = general\n"
      "materials\n"
      "    rope  d = 0.02  w = 3  wet = 2  ea = 1e6  ei = 1  gj = 1  cdn = 1.2  cdt = 0.01\n"
      "anchors\n"
      "    clump  m = 100  wet = 1000  d = 0.5  cdn = 1\n"
      "layout\n"
      "    terminal = { anchor = clump }\n"
      "    segment = { length = 10  material = rope  nodes = (11, 1.0)\n" +
      spool + " }\n";
  if (branch)
    text +=
        "    branch = { segment = { length = 4  material = rope  nodes = (5, 1.0)\n"
        "                           top-spool-length = 2  top-spool-nodes = (3, 1.0)\n"
        "                           top-spool-pay = 0.5 }\n"
        "               terminal = { anchor = clump } }\n"
        "    segment = { length = 6  material = rope  nodes = (7, 1.0) }\n";
  text +=
      "    terminal = { anchor = clump  x-force = 100  z-force = 100 }\n"
      "environment\n"
      "    rho = 1025  gravity = 9.81  depth = 100\n"
      "end\n";
  return text;
}

const std::string kBottom =
    "bottom-spool-length = 5  bottom-spool-nodes = (6, 1.0)  bottom-spool-pay = 0.5";
const std::string kTop = "top-spool-length = 5  top-spool-nodes = (6, 1.0)  top-spool-pay = 0.5";

class Spools : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageSink sink{};
    sink.error = [](const char *, void *) {};
    sink.message = [](const char *, void *) {};
    SetMessageSink(&sink);
    DisableCpp();
    ResetSpools(&state);
  }
  void TearDown() override {
    if (run) FreeSolution(run);
    SetMessageSink(nullptr);
  }

  void Load(const std::string &text) {
    if (run) FreeSolution(run);
    std::string name =
        std::string(VARLO_BINARY_DIR) + "/spools_test_" + std::to_string(getpid()) + ".vlo";
    std::ofstream(name) << text;
    run = CreateSolution();
    unsigned rc = ReadModelFile(name.c_str(), run->problem, run->analysis, run->environment, 0);
    std::remove(name.c_str());
    ASSERT_EQ(rc, 0u);
    p = run->problem;
    FillInEnvironment(run->environment);
    FillInAnalysis(p, run->analysis);
    FillInObjectProperties(p, run->environment);
    seg = FindSegment(p->segment_tree, 1);
    ASSERT_NE(seg, nullptr);
  }

  // One step ending at t.
  void Step(double t, double dt) {
    p->num_active =
        ProcessSpools(&state, p, p->node, p->num_nodes, p->active, p->num_active, t, dt, kNe);
  }

  int ActiveIn(const Segment *s) const {
    int n = 0;
    for (unsigned i = s->first->number; i <= s->last->number; i++) n += p->node[i].active;
    return n;
  }

  // Cable of the segment taking part in the solution: the active intervals
  // between its two active ends.
  double OutLength(const Segment *s) const {
    double out = 0;
    for (unsigned i = s->first_active->number; i < s->last_active->number; i++)
      out += p->node[i].ds;
    return out;
  }

  Solution *run = nullptr;
  Problem *p = nullptr;
  Segment *seg = nullptr;
  SpoolState state;
};

// The active array, its numbering and links, and the terminal nodes, checked
// against the node flags alone.
void ExpectActiveArray(const Problem *p, int num_active) {
  std::vector<const Node *> expected;
  for (int i = 1; i <= p->num_nodes; i++)
    if (p->node[i].active) expected.push_back(&p->node[i]);
  ASSERT_EQ(num_active, static_cast<int>(expected.size()));
  const Node *prev_main = nullptr;
  for (int k = 1; k <= num_active; k++) {
    const Node *n = expected[k - 1];
    EXPECT_EQ(p->active[k], n) << "entry " << k;
    EXPECT_EQ(n->active_number, static_cast<unsigned>(k));
    if (!n->segment->branch) {
      EXPECT_EQ(n->prev_active, prev_main) << "main node " << n->number;
      if (prev_main) {
        EXPECT_EQ(prev_main->next_active, n);
      }
      prev_main = n;
    } else {
      const Node *before = k > 1 ? expected[k - 2] : nullptr;
      bool same = before && before->segment->branch == n->segment->branch;
      EXPECT_EQ(n->prev_active, same ? before : nullptr) << "branch node " << n->number;
    }
  }
  if (prev_main) {
    EXPECT_EQ(prev_main->next_active, nullptr);
  }
  for (int i = 1; i <= p->num_nodes; i++) {
    const Node &n = p->node[i];
    if (n.active) continue;
    EXPECT_EQ(n.active_number, 0u);
    EXPECT_EQ(n.prev_active, nullptr);
    EXPECT_EQ(n.next_active, nullptr);
  }
  EXPECT_EQ(p->terminal[1]->node, expected.front());
  EXPECT_EQ(p->terminal[2]->node, expected.back());
}

// Expected state of a segment with 10 m of main cable on 1 m intervals and
// a 5 m spool on 1 m intervals after a net pay-out of `paid` (negative:
// main cable hauled in).
struct Expect {
  int active;      // active nodes of the segment
  double partial;  // length of the interval at the spool end
};
Expect Closed(double paid) {
  Expect e;
  if (paid >= -kTol) {
    double whole = std::floor(paid + kTol);
    double part = paid - whole;
    bool partial = part > kTol;
    e.active = 11 + static_cast<int>(whole) + (partial ? 1 : 0);
    e.partial = partial ? part : 1.0;
  } else {
    double whole = std::floor(-paid + kTol);
    double part = -paid - whole;
    e.active = 11 - static_cast<int>(whole);
    e.partial = part > kTol ? 1.0 - part : 1.0;
  }
  return e;
}

// Pay out at 0.5 m/s for 4 s, then haul in at 0.5 m/s for 6 s, steps of
// 0.1 s, at either end: every step matches the closed form.
TEST_F(Spools, PayOutThenHaulInFollowsRateTimesTime) {
  for (bool bottom : {true, false}) {
    SCOPED_TRACE(bottom ? "bottom spool" : "top spool");
    Load(Model(bottom ? kBottom : kTop));
    ResetSpools(&state);
    Node *start = bottom ? seg->first_active : seg->last_active;
    int role = start->position;
    // Distinct data at the spool end, to be copied into new nodes.
    for (int i = 1; i <= kNe; i++) start->Y[i] = start->Y_o[i] = 10.0 + i;
    start->x = 7.0;
    VarExpr &rate = bottom ? seg->bottom_pay : seg->top_pay;
    const double dt = 0.1;
    for (int k = 1; k <= 100; k++) {
      double t = k * dt;
      rate.value = k <= 40 ? 0.5 : -0.5;
      Step(t, dt);
      double paid = k <= 40 ? 0.5 * t : 2.0 - 0.5 * (t - 4.0);
      Expect e = Closed(paid);
      SCOPED_TRACE("t = " + std::to_string(t));
      ASSERT_EQ(ActiveIn(seg), e.active);
      ASSERT_NEAR(OutLength(seg), 10.0 + paid, kTol);
      Node *end = bottom ? seg->first_active : seg->last_active;
      const Node &spool_interval = bottom ? *end : p->node[end->number - 1];
      EXPECT_NEAR(spool_interval.ds, e.partial, kTol);
      EXPECT_EQ(end->position, role);
      EXPECT_DOUBLE_EQ(end->pay, rate.value);
      EXPECT_EQ(bottom ? p->terminal[1]->node : p->terminal[2]->node, end);
      EXPECT_EQ(bottom ? end->prev_active : end->next_active, nullptr);
      if (end != start) {
        EXPECT_EQ(start->position, Cable);
        EXPECT_EQ(start->pay, 0.0);
      }
      if (paid > kTol) {
        EXPECT_DOUBLE_EQ(end->x, 7.0) << "new nodes start at the spool end";
        EXPECT_DOUBLE_EQ(end->Y[1], 11.0);
      }
      if (k == 40) ExpectActiveArray(p, p->num_active);
    }
    ExpectActiveArray(p, p->num_active);
  }
}

// A rate of 0.5 on 0.1 s steps: one interval every 20 steps, the partial
// interval growing by 0.05 a step; the spooled length and the wet weight on
// the spool drop by whole intervals.
TEST_F(Spools, BottomSpoolCompletesOneIntervalEveryTwentySteps) {
  Load(Model(kBottom));
  for (int k = 1; k <= 60; k++) {
    Step(k * 0.1, 0.1);
    int whole = k / 20;
    EXPECT_DOUBLE_EQ(seg->bottom_spooled, 5.0 - whole) << "step " << k;
    EXPECT_DOUBLE_EQ(seg->bottom_wet, 2.0 * (5.0 - whole));
    EXPECT_EQ(seg->first_active->number, static_cast<unsigned>(6 - whole - (k % 20 ? 1 : 0)));
    if (k % 20) {
      EXPECT_NEAR(seg->first_active->ds, 0.05 * (k % 20), kTol);
    }
    EXPECT_DOUBLE_EQ(seg->first_active->Y[3], 0.5) << "new nodes move at the pay rate";
  }
}

// A failed step is retried with a smaller one: the failed step's pay-out is
// taken back, also when it had completed an interval.
TEST_F(Spools, RetriedStepTakesBackTheFailedPayOut) {
  Load(Model(kBottom));
  for (int k = 1; k <= 18; k++) Step(k * 0.1, 0.1);  // 0.9 m out
  EXPECT_EQ(ActiveIn(seg), 12);
  Step(1.8 + 0.8, 0.8);  // fails: 1.3 m out, two spool nodes
  EXPECT_EQ(ActiveIn(seg), 13);
  Step(1.8 + 0.1, 0.1);  // the retry: 0.95 m out
  EXPECT_EQ(ActiveIn(seg), 12);
  EXPECT_NEAR(OutLength(seg), 10.95, kTol);
  EXPECT_NEAR(seg->first_active->ds, 0.95, kTol);
  ExpectActiveArray(p, p->num_active);
  Step(2.0, 0.1);  // and on: 1.0 m out, one whole interval
  EXPECT_NEAR(OutLength(seg), 11.0, kTol);
  EXPECT_EQ(ActiveIn(seg), 12);
  EXPECT_NEAR(seg->first_active->ds, 1.0, kTol);
}

// A spool never pays out more than it holds, however the steps fall on the
// intervals, and a haul-in never takes more than the segment has out: it
// keeps its far-end interval.
TEST_F(Spools, LimitsOfPayOutAndHaulIn) {
  struct Case {
    const char *name;
    bool bottom;
    double rate, dt;
    double out;  // cable of the segment out at the end
    int active;
  };
  const Case cases[] = {
      {"bottom, steps on whole intervals", true, 2.0, 0.5, 15.0, 16},
      {"bottom, steps across intervals", true, 1.0, 0.7, 15.0, 16},
      {"top, steps across intervals", false, 1.0, 0.7, 15.0, 16},
      {"bottom haul-in", true, -3.0, 0.5, 1.0, 2},
      {"top haul-in, steps across intervals", false, -1.0, 0.7, 1.0, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Load(Model(c.bottom ? kBottom : kTop));
    ResetSpools(&state);
    (c.bottom ? seg->bottom_pay : seg->top_pay).value = c.rate;
    for (int k = 1; k <= 40; k++) {
      Step(k * c.dt, c.dt);
      ASSERT_LE(OutLength(seg), 15.0 + kTol);
      ASSERT_GE(OutLength(seg), 1.0 - kTol);
    }
    EXPECT_NEAR(OutLength(seg), c.out, kTol);
    EXPECT_EQ(ActiveIn(seg), c.active);
    double spooled = c.bottom ? seg->bottom_spooled : seg->top_spooled;
    EXPECT_NEAR(spooled, 15.0 - c.out, kTol) << "the spool holds the rest";
    Node *end = c.bottom ? seg->first_active : seg->last_active;
    EXPECT_EQ(end->pay, 0.0) << "nothing moves at the limit";
    ExpectActiveArray(p, p->num_active);
  }
}

// A zero rate leaves the segment as laid out.
TEST_F(Spools, ZeroRateChangesNothing) {
  Load(Model("bottom-spool-length = 5  bottom-spool-nodes = (6, 1.0)"));
  int before = p->num_active;
  for (int k = 1; k <= 10; k++) Step(k * 0.1, 0.1);
  EXPECT_EQ(p->num_active, before);
  EXPECT_EQ(seg->first_active->number, 6u);
  EXPECT_EQ(seg->first_active->pay, 0.0);
  EXPECT_DOUBLE_EQ(seg->bottom_spooled, 5.0);
}

// A pay formula is evaluated at the end of each step with the spool-end
// node's tension (f) and third unknown (u): after n steps of dt the paid
// length is the sum of rate(k dt) dt.
TEST_F(Spools, PayFormulaOfTimeTensionAndSpeed) {
  struct Case {
    const char *formula;
    double paid;  // after 20 steps of 0.1 s
  };
  // 0.1 t: 0.1 * 0.01 * (1 + ... + 20); 0.001 f at a strain of 1e-4 of EA
  // 1e6: 0.1 m/s; 0.5 - 0.5 u, where the cable coming off moves at the
  // previous rate: r_k = 0.5 - 0.5 r_(k-1), r_0 = 0, so
  // r_k = (1 - (-1/2)^k) / 3 and the sum of r_k dt is
  // dt (20/3 + (1 - 2^-20) / 9).
  const Case cases[] = {
      {"0.1*t", 0.1 * 0.01 * 210},
      {"0.001*f", 0.2},
      {"0.5 - 0.5*u", 0.1 * (20.0 / 3 + (1 - std::pow(2.0, -20)) / 9)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.formula);
    Load(Model(std::string("bottom-spool-length = 5  bottom-spool-nodes = (6, 1.0)  "
                           "bottom-spool-pay = ") +
               c.formula));
    ResetSpools(&state);
    seg->first_active->Y[1] = 1e-4;
    for (int k = 1; k <= 20; k++) Step(k * 0.1, 0.1);
    EXPECT_NEAR(OutLength(seg), 10.0 + c.paid, kTol);
  }
}

// A bottom spool on the main line and a top spool on a branch: the active
// array follows node order, links stay within the main line and within the
// branch, and the branch terminal follows the branch's spool end.
TEST_F(Spools, ActiveArrayLinksAndTerminalsWithBranch) {
  Load(Model(kBottom, true));
  Branch *b = p->branch[1];
  Segment *bseg = b->segment[1];
  ExpectActiveArray(p, p->num_active);
  for (int k = 1; k <= 25; k++) {
    Step(k * 0.1, 0.1);
    ExpectActiveArray(p, p->num_active);
    EXPECT_EQ(b->terminal->node, bseg->last_active);
    EXPECT_EQ(bseg->last_active->position, BranchTerminal);
  }
  // 1.25 m out of each spool: 11 + 2 + 5 + 2 + 7 active nodes.
  EXPECT_EQ(p->num_active, 27);
  EXPECT_NEAR(OutLength(bseg), 4.0 + 1.25, kTol);
  EXPECT_NEAR(OutLength(seg), 10.0 + 1.25, kTol);
}

// A second run on a fresh model with the state reset pays out from its own
// start; the first run's times are forgotten.
TEST_F(Spools, SecondRunAfterResetStartsClean) {
  Load(Model(kBottom));
  for (int k = 1; k <= 30; k++) Step(k * 0.1, 0.1);
  EXPECT_NEAR(OutLength(seg), 11.5, kTol);
  Load(Model(kBottom));
  ResetSpools(&state);
  EXPECT_EQ(state.prev_t, 0.0);
  EXPECT_EQ(state.prev_dt, 0.0);
  Step(0.1, 0.1);
  EXPECT_NEAR(OutLength(seg), 10.05, kTol);
  EXPECT_EQ(ActiveIn(seg), 12);
}

}  // namespace
