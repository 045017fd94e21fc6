// Relaxation solver on small block systems built by hand: boundary value
// problems with known discrete solutions on a line and on branched layouts
// (row order and block kinds), a nonlinear system with a known root, the
// relaxation schedule with its floor and stalls, every failure with its
// message, code and the state it leaves, the kept pattern, check and sign.
#include "solver/solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "solver/error.h"

namespace {

// --- What the message layer was given ---

struct Seen {
  std::vector<std::string> messages, errors;
  std::vector<int> info_it;
  std::vector<double> info_x, info_err;
  int events = 0;
};
Seen seen;
// Called from the event sink with the running count of event calls.
std::function<void(int)> on_events;

MessageSink RecordingSink() {
  MessageSink s{};
  s.message = [](const char *text, void *) { seen.messages.push_back(text); };
  s.error = [](const char *text, void *) { seen.errors.push_back(text); };
  s.process_events = [](void *) {
    seen.events++;
    if (on_events) on_events(seen.events);
  };
  s.info = [](double x, int it, double err, void *) {
    seen.info_x.push_back(x);
    seen.info_it.push_back(it);
    seen.info_err.push_back(err);
  };
  return s;
}

// --- Hand-built layouts ---

// Nodes of a main line, optionally with one branch leaving at a junction
// node and, when looped, joining back at a second junction node. Every node
// is active; active numbers run over the main line, then the branch.
struct Layout {
  Array1<Node> nodes;
  Array1<Node *> active;
  std::vector<std::unique_ptr<Segment>> segments;
  Branch branch;
  Terminal terminal;
  int m = 0;
  int main_nodes = 0;
  int junction_size = 0;
};

// main: number of main-line nodes spaced main_h apart; junction_at: main
// node (1-based) where the branch starts, 0 for none; branch: its nodes,
// spaced branch_h apart; loop_at: main node where the looped branch joins
// back (the node after the terminal's loop_main_node), 0 for none.
void BuildLayout(Layout &L, int main, double main_h, int junction_at = 0, int branch = 0,
                 double branch_h = 0.0, int loop_at = 0) {
  L.m = main + branch;
  L.main_nodes = main;
  L.nodes.resize(L.m);
  L.active.resize(L.m);
  auto new_segment = [&L]() {
    L.segments.push_back(std::make_unique<Segment>());
    return L.segments.back().get();
  };
  Segment *seg = new_segment();
  Segment *branch_seg = branch ? new_segment() : nullptr;
  if (branch_seg) {
    branch_seg->branch = &L.branch;
    L.branch.terminal = &L.terminal;
  }
  for (int i = 1; i <= L.m; i++) {
    Node &n = L.nodes[i];
    n.number = n.active_number = i;
    n.active = 1;
    L.active[i] = &n;
    if (i <= main) {
      // A junction node starts a new main segment that carries its list.
      if (i == junction_at || i == loop_at) {
        seg = new_segment();
        seg->junction.num_nodes = 1;
        seg->junction.node[1] = &L.nodes[i == junction_at ? main + 1 : L.m];
      }
      n.segment = seg;
      n.s = (i - 1) * main_h;
      n.prev_active = i > 1 ? &L.nodes[i - 1] : nullptr;
      n.position = i == 1                             ? BottomBoundary
                   : i == main                        ? TopBoundary
                   : i == junction_at || i == loop_at ? Junction
                                                      : Cable;
    } else {
      n.segment = branch_seg;
      n.s = (i - main - 1) * branch_h;
      n.prev_active = i > main + 1 ? &L.nodes[i - 1] : nullptr;
      n.position = i == main + 1 ? BranchStart : i == L.m ? BranchTerminal : Cable;
    }
  }
  if (loop_at) L.terminal.loop_main_node = &L.nodes[loop_at - 1];
  L.junction_size = junction_at ? 1 : 0;
}

// Fill rows 1..rows, columns 1..cols of a block with "absent".
void ClearBlock(BlockRows s, int rows, int cols) {
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j <= cols; j++) s[i][j] = kAbsent;
}

// --- A boundary value problem y'' = F (linear) or y'' = y^3 + q (cubic) ---
//
// Unknowns per node: Y[1] = y, Y[2] = z = y'. An interior block of node n
// with predecessor p and spacing h has the rows
//   y_n - y_p - h (z_n + z_p) / 2 = 0             (trapezoid)
//   z_n - z_p - h F = 0, or
//   z_n - z_p - h ((y_n^3 + y_p^3) / 2 + q_n) = 0
// The bottom row is y = A at node 1, the top row y = B at the last main
// node, a branch terminal's row y = C; a junction adds y_branch - y_n = 0
// for each node it lists. A quadratic y solves the linear scheme exactly.

struct Bvp {
  double A = 0, B = 0, C = 0, F = 0;
  bool cubic = false;
  std::vector<double> q;  // q[active number] for the cubic law
  bool record = false;
};
Bvp bvp;

// One equation callback call as the solver made it.
struct Call {
  int eq_type, n, nm, rows, rhs;
  bool operator==(const Call &o) const {
    return eq_type == o.eq_type && n == o.n && nm == o.nm && rows == o.rows && rhs == o.rhs;
  }
};
std::vector<Call> calls;
int difeq_calls = 0;

void BvpInterior(BlockRows s, int i0, const Node *n, const Node *p, int rhs) {
  const double h = n->s - p->s;
  double *r1 = s[i0], *r2 = s[i0 + 1];
  // Column block 1 is p, column block 2 is n (unknowns y, z).
  r1[1] = -1.0;
  r1[2] = -h / 2;
  r1[3] = 1.0;
  r1[4] = -h / 2;
  r1[rhs] = n->Y[1] - p->Y[1] - h * (n->Y[2] + p->Y[2]) / 2;
  r2[2] = -1.0;
  r2[4] = 1.0;
  if (bvp.cubic) {
    r2[1] = -h * 1.5 * p->Y[1] * p->Y[1];
    r2[3] = -h * 1.5 * n->Y[1] * n->Y[1];
    double law = (std::pow(n->Y[1], 3) + std::pow(p->Y[1], 3)) / 2 + bvp.q[n->active_number];
    r2[rhs] = n->Y[2] - p->Y[2] - h * law;
  } else {
    r2[rhs] = n->Y[2] - p->Y[2] - h * bvp.F;
  }
}

// A row "y of the node = value" on column block 1.
void BvpFixRow(BlockRows s, int i, const Node *n, double value, int rhs) {
  s[i][1] = 1.0;
  s[i][rhs] = n->Y[1] - value;
}

void BvpEquations(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                  Array1<Node *> & /*node*/, double /*tm*/, double /*dt*/,
                  double /*current_factor*/) {
  difeq_calls++;
  if (bvp.record)
    calls.push_back({eq_type, static_cast<int>(n->active_number),
                     static_cast<int>(nm->active_number), num_rows, rhs});
  ClearBlock(s, num_rows, rhs - 1);
  switch (eq_type) {
    case BottomBoundary:
      BvpFixRow(s, 1, n, bvp.A, rhs);
      break;
    case TopBoundary:
      BvpFixRow(s, 1, n, bvp.B, rhs);
      break;
    case BranchTerminal:
      if (num_rows > 0) BvpFixRow(s, 1, n, bvp.C, rhs);
      break;
    case BranchStart:
      break;
    case Junction: {
      BvpInterior(s, 1, n, nm, rhs);
      const JunctionList &j = n->segment->junction;
      for (int b = 1; b <= j.num_nodes; b++) {
        double *r = s[ne + b];
        r[ne + 1] = -1.0;           // y of the junction node
        r[(b + 1) * ne + 1] = 1.0;  // y of the listed node
        r[rhs] = j.node[b]->Y[1] - n->Y[1];
      }
      break;
    }
    default:
      BvpInterior(s, 1, n, nm, rhs);
      break;
  }
}

int update_calls = 0;
std::vector<double> updated_y1;  // node[1]->Y[1] after each update
void RecordUpdate(Array1<Node *> &node, int /*m*/, double /*tm*/, double /*dt*/) {
  update_calls++;
  updated_y1.push_back(node[1]->Y[1]);
}

// --- A diagonal system on a line: row g of the system is unknown g ---
//
// In row order the rows of a line are: nb rows of node 1, ne rows for each
// node 2..m, then ne - nb rows of node m; with the unknowns numbered the
// same way, row g can be made to hold only unknown g. Its residual is
// Y_g - target_g (Newton lands on the target in one full step), or a fixed
// value, or -(1 + Y_g) with derivative +1: a deliberately wrong sign that
// makes every correction larger than the one before.

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Diag {
  int m = 0, ne = 0, nb = 0;
  std::vector<double> target;   // [g], g = 1..m*ne
  std::map<int, double> fixed;  // g -> residual
  bool diverge = false;
  int absent_row = 0;  // global row with every entry absent
  int zero_row = 0;    // global row with its entry stored as 0
  double slope = 1.0;  // every residual is slope * (Y_g - target_g)
  int absent_after = 0;  // absent_row is absent only after this many callback calls
  int nan_row = 0;       // global row with its entry stored as a NaN
  int nan_below = 0;     // global row with a NaN in the column of the unknown before its own
};
Diag diag;

void DiagEquations(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                   Array1<Node *> & /*node*/, double /*tm*/, double /*dt*/,
                   double /*current_factor*/) {
  difeq_calls++;
  ClearBlock(s, num_rows, rhs - 1);
  const int k = static_cast<int>(n->active_number);
  int first;  // global row of the block's row 1
  if (eq_type == BottomBoundary)
    first = 1;
  else if (eq_type == TopBoundary)
    first = diag.nb + (diag.m - 1) * ne + 1;
  else
    first = diag.nb + (k - 2) * ne + 1;
  const bool two_blocks = n != nm;
  for (int i = 1; i <= num_rows; i++) {
    const int g = first + i - 1;
    const int owner = (g - 1) / ne + 1, j = (g - 1) % ne + 1;
    const Node *u = owner == k ? n : nm;
    const int cb = two_blocks && owner == k ? 1 : 0;
    if (g != diag.absent_row || difeq_calls <= diag.absent_after)
      s[i][cb * ne + j] = g == diag.zero_row ? 0.0 : g == diag.nan_row ? kNaN : diag.slope;
    if (g == diag.nan_below && j > 1) s[i][cb * ne + j - 1] = kNaN;
    auto f = diag.fixed.find(g);
    if (f != diag.fixed.end())
      s[i][rhs] = f->second;
    else if (diag.diverge)
      s[i][rhs] = -(1.0 + u->Y[j]);
    else
      s[i][rhs] = diag.slope * (u->Y[j] - diag.target[g]);
  }
}

// --- Fixture: current records, recording sink, a clean solver ---

class SolveDETest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen = Seen{};
    on_events = nullptr;
    bvp = Bvp{};
    diag = Diag{};
    calls.clear();
    difeq_calls = update_calls = 0;
    updated_y1.clear();
    MessageSink sink = RecordingSink();
    SetMessageSink(&sink);
    ResetSolveDE();
    GetError();
    an.static_relaxation = 1.0;
    an.static_tolerance = 1e-10;
    an.static_it = 50;
    prob.solution = &sol;
    sol.problem = &prob;
    sol.analysis = &an;
    problem = &prob;
    analysis = &an;
  }
  void TearDown() override {
    problem = nullptr;
    analysis = nullptr;
    on_events = nullptr;
    SetMessageSink(nullptr);
    ResetSolveDE();
  }

  // Solve on layout L with the static parameters of `an`.
  int Solve(Layout &L, DifEq f, int ne, int nb, int nb_branch, int nj_compat, const double *scalv,
            int step = 1, double dt = 0.0) {
    prob.junction_size = L.junction_size;
    const int js = L.junction_size;
    if (!block || block_rows < ne + nj_compat * js || block_cols < ne * (js + 2) + 1) {
      block_rows = ne + nj_compat * js;
      block_cols = ne * (js + 2) + 1;
      block = std::make_unique<BlockMatrix>(block_rows, block_cols);
    }
    return SolveDE(f, RecordUpdate, &an.static_it, &an.static_tolerance, &an.static_relaxation,
                   scalv, ne, nb, nb_branch, nj_compat, L.nodes, L.m, L.active, L.m, block->rows(),
                   0.0, dt, 1.0, step);
  }

  // A diagonal system on a line of m nodes with ne unknowns, nb bottom rows.
  void DiagLine(Layout &L, int m, int ne, int nb) {
    BuildLayout(L, m, 1.0);
    diag.m = m;
    diag.ne = ne;
    diag.nb = nb;
    diag.target.assign(m * ne + 1, 0.0);
  }

  Problem prob;
  Analysis an;
  Solution sol;
  std::unique_ptr<BlockMatrix> block;
  int block_rows = 0, block_cols = 0;
};

const double kUnitScale[] = {0.0, 1.0, 1.0, 1.0, 1.0};
constexpr double kTol = 1e-12;

// Exact solution of y'' = F with y(0) = a, y(L) = b.
double Quadratic(double x, double length, double a, double b, double F) {
  return a + (b - a) * x / length + F / 2 * x * (x - length);
}
double QuadraticSlope(double x, double length, double a, double b, double F) {
  return (b - a) / length + F / 2 * (2 * x - length);
}

// --- Solutions ---

// A linear problem from a zero start: the first full Newton step lands on
// the discrete solution (here the exact quadratic), the second measures a
// zero correction and converges.
TEST_F(SolveDETest, LinearBoundaryValueProblemOnALine) {
  Layout L;
  BuildLayout(L, 9, 0.25);
  bvp.A = 0.1;
  bvp.B = -0.3;
  bvp.F = 1.0;
  ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 0, kUnitScale), 0);
  for (int k = 1; k <= L.m; k++) {
    EXPECT_NEAR(L.nodes[k].Y[1], Quadratic(L.nodes[k].s, 2.0, 0.1, -0.3, 1.0), kTol) << k;
    EXPECT_NEAR(L.nodes[k].Y[2], QuadraticSlope(L.nodes[k].s, 2.0, 0.1, -0.3, 1.0), kTol) << k;
  }
  EXPECT_EQ(seen.info_it, (std::vector<int>{1, 2}));
  EXPECT_EQ(seen.info_x, (std::vector<double>{1.0, 1.0})) << "statics show the step";
  EXPECT_LT(seen.info_err[1], 1e-14);
  EXPECT_EQ(update_calls, 2);
  EXPECT_EQ(seen.events, 2);
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(GetError(), 0);
}

// The error measure is the mean over nodes and unknowns of |correction| /
// scale. From zero on a line of 3 nodes (h = 1) with y = 0 at both ends and
// F = 1 the first correction is minus the solution y = x(x - 2)/2, that is
// y = 0, -0.5, 0 and z = -1, 0, 1.
TEST_F(SolveDETest, ErrorMeasureIsTheScaledMeanCorrection) {
  Layout L;
  BuildLayout(L, 3, 1.0);
  bvp.F = 1.0;
  const double scalv[] = {0.0, 0.5, 4.0};
  an.static_it = 1;
  an.static_tolerance = 1e9;  // converge on the first solve
  an.static_relaxation = 1.0;
  ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 0, scalv), 0);
  // corrections are Y0 - Y* = -Y*: sum|y| = 0.5, sum|z| = 2.
  const double want = (0.5 / 0.5 + 2.0 / 4.0) / (2 * 3);
  ASSERT_EQ(seen.info_err.size(), 1u);
  EXPECT_NEAR(seen.info_err[0], want, kTol);
  EXPECT_NEAR(L.nodes[2].Y[1], -0.5, kTol);
}

// y'' = y^3 + q with q made so that a chosen smooth profile is an exact root
// of the discrete equations: Newton from zero converges to it and, near the
// root, the error falls quadratically.
TEST_F(SolveDETest, NonlinearSystemConvergesQuadraticallyToItsRoot) {
  Layout L;
  const int m = 21;
  const double h = 0.1;
  BuildLayout(L, m, h);
  std::vector<double> ys(m + 1), zs(m + 1);
  bvp.q.assign(m + 1, 0.0);
  for (int k = 1; k <= m; k++) ys[k] = 0.5 * std::sin(1.3 * (k - 1) * h) + 0.2;
  zs[1] = 0.65;
  for (int k = 2; k <= m; k++) {
    zs[k] = 2 * (ys[k] - ys[k - 1]) / h - zs[k - 1];
    bvp.q[k] = (zs[k] - zs[k - 1]) / h - (std::pow(ys[k], 3) + std::pow(ys[k - 1], 3)) / 2;
  }
  bvp.cubic = true;
  bvp.A = ys[1];
  bvp.B = ys[m];
  ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 0, kUnitScale), 0);
  for (int k = 1; k <= m; k++) {
    EXPECT_NEAR(L.nodes[k].Y[1], ys[k], 1e-9) << k;
    EXPECT_NEAR(L.nodes[k].Y[2], zs[k], 1e-8) << k;
  }
  const std::vector<double> &e = seen.info_err;
  ASSERT_GE(e.size(), 3u);
  EXPECT_LE(e.size(), 8u);
  for (size_t i = 1; i < e.size(); i++) EXPECT_LT(e[i], e[i - 1]) << i;
  // Quadratic convergence: e[i+1] <= C e[i]^2 with a modest C once small.
  const size_t n = e.size();
  EXPECT_LT(e[n - 2], 1e-3 * e[n - 3]);
  EXPECT_LT(e[n - 2], 10 * e[n - 3] * e[n - 3]);
}

// Set up the cubic law on a line of m nodes (spacing h) with a source q
// made so that y = 0.5 sin(3.1 s) + 0.2 solves the discrete equations, and
// return that y (1-based).
std::vector<double> ManufacturedCubicLine(int m, double h) {
  std::vector<double> ys(m + 1), zs(m + 1);
  bvp.q.assign(m + 1, 0.0);
  for (int k = 1; k <= m; k++) ys[k] = 0.5 * std::sin(3.1 * (k - 1) * h) + 0.2;
  zs[1] = 1.55;
  for (int k = 2; k <= m; k++) {
    zs[k] = 2 * (ys[k] - ys[k - 1]) / h - zs[k - 1];
    bvp.q[k] = (zs[k] - zs[k - 1]) / h - (std::pow(ys[k], 3) + std::pow(ys[k - 1], 3)) / 2;
  }
  bvp.cubic = true;
  bvp.A = ys[1];
  bvp.B = ys[m];
  return ys;
}

// A long line has a narrow band: it goes to the band LU, which must give
// the sparse elimination's answer and its iterations.
TEST_F(SolveDETest, BandAndSparseEliminationAgreeOnALongLine) {
  const int m = 401;
  const double h = 0.01;
  const std::vector<double> ys = ManufacturedCubicLine(m, h);
  std::vector<double> solved[2];
  size_t iterations[2];
  for (int sparse = 0; sparse <= 1; sparse++) {
    Layout L;
    BuildLayout(L, m, h);
    seen.info_err.clear();
    UseSparseSolverOnly(sparse == 1);
    ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 0, kUnitScale), 0);
    iterations[sparse] = seen.info_err.size();
    for (int k = 1; k <= m; k++) {
      EXPECT_NEAR(L.nodes[k].Y[1], ys[k], 1e-9) << k;
      solved[sparse].push_back(L.nodes[k].Y[1]);
      solved[sparse].push_back(L.nodes[k].Y[2]);
    }
  }
  UseSparseSolverOnly(false);
  EXPECT_EQ(iterations[0], iterations[1]);
  for (size_t i = 0; i < solved[0].size(); i++) EXPECT_NEAR(solved[0][i], solved[1][i], 1e-12) << i;
}

// Every pass over the blocks has a number of its own, which every callback
// call of that pass sees with the same rows, and outside a pass it is 0:
// callbacks may rely on what they wrote earlier in the same pass only.
TEST_F(SolveDETest, EachPassOverTheBlocksHasItsOwnNumber) {
  static std::vector<std::pair<unsigned long, BlockRows>> calls;
  DifEq recording = [](int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows,
                       BlockRows s, Array1<Node *> &node, double tm, double dt, double cf) {
    calls.emplace_back(RelaxationPass(), s);
    BvpEquations(eq_type, n, nm, ne, rhs, num_rows, s, node, tm, dt, cf);
  };
  const int m = 401;
  const double h = 0.01;
  const std::vector<double> ys = ManufacturedCubicLine(m, h);
  const size_t blocks = m + 1;  // bottom, m - 1 interior, top
  for (int sparse = 0; sparse <= 1; sparse++) {
    Layout L;
    BuildLayout(L, m, h);
    calls.clear();
    UseSparseSolverOnly(sparse == 1);
    ASSERT_EQ(Solve(L, recording, 2, 1, 0, 0, kUnitScale), 0) << sparse;
    EXPECT_EQ(RelaxationPass(), 0u) << "a pass outlived its solve";
    ASSERT_EQ(calls.size() % blocks, 0u) << sparse;
    ASSERT_GE(calls.size(), 3 * blocks) << "counting and at least two iterations";
    std::set<unsigned long> seen_passes;
    for (size_t first = 0; first < calls.size(); first += blocks) {
      const unsigned long pass = calls[first].first;
      EXPECT_NE(pass, 0u) << sparse << " " << first;
      EXPECT_TRUE(seen_passes.insert(pass).second) << "pass number used twice: " << pass;
      for (size_t i = first; i < first + blocks; i++) {
        EXPECT_EQ(calls[i].first, pass) << sparse << " " << i;
        EXPECT_EQ(calls[i].second, calls[first].second) << sparse << " " << i;
      }
    }
    for (int k = 1; k <= m; k++) EXPECT_NEAR(L.nodes[k].Y[1], ys[k], 1e-9) << k;
  }
  UseSparseSolverOnly(false);
}

// Whether each assembly asked for the derivatives, in call order (one
// entry per block).
std::vector<bool> g_needs;
void RecordingBvp(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                  Array1<Node *> &node, double tm, double dt, double current_factor) {
  g_needs.push_back(RelaxationNeedsJacobian());
  BvpEquations(eq_type, n, nm, ne, rhs, num_rows, s, node, tm, dt, current_factor);
}

// Dynamic steps on a band keep their factors (a modified Newton method):
// iterations on kept factors ask for residuals only, a new step of the same
// size starts on the last factors, a new step size factors afresh, no
// iteration ends on a correction that shrank less than fivefold or that
// leaves more than a thousandth of the tolerance, and under-relaxed
// iterations never reuse factors. The answer is the full Newton method's.
TEST_F(SolveDETest, DynamicStepsReuseTheirFactorsWhileTheCorrectionsShrinkFast) {
  const int m = 401;
  const double h = 0.01;
  const std::vector<double> ys = ManufacturedCubicLine(m, h);
  const int blocks = m + 1;  // bottom, m - 1 interior, top
  // Whether iteration i (0-based) of the last solve asked for derivatives.
  auto fresh = [&](size_t i) { return static_cast<bool>(g_needs[i * blocks]); };

  // A tolerance that one correction on kept factors meets before it has
  // left less than a thousandth of it.
  an.static_tolerance = 5e-10;
  Layout L;
  BuildLayout(L, m, h);
  g_needs.clear();
  seen.info_err.clear();
  ASSERT_EQ(Solve(L, RecordingBvp, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0);
  const std::vector<double> err = seen.info_err;
  // The first call counts the entries of every row once before iterating.
  ASSERT_EQ(g_needs.size(), (err.size() + 1) * blocks);
  g_needs.erase(g_needs.begin(), g_needs.begin() + blocks);
  EXPECT_TRUE(fresh(0)) << "nothing to reuse yet";
  size_t kept = 0, met_early = 0;
  for (size_t i = 1; i < err.size(); i++) {
    if (!fresh(i)) kept++;
    // Below the tolerance on kept factors, yet not the end: it left too much.
    if (!fresh(i) && i + 1 < err.size() && err[i] < an.static_tolerance) {
      const double rho = err[i] / err[i - 1];
      EXPECT_TRUE(rho > 0.2 || err[i] * rho / (1 - rho) >= 1e-3 * an.static_tolerance) << i;
      met_early++;
    }
    // An iteration on kept factors whose correction shrank less than
    // fivefold is followed by one on new factors.
    if (!fresh(i) && err[i] > 0.2 * err[i - 1] && i + 1 < err.size()) {
      EXPECT_TRUE(fresh(i + 1)) << i;
    }
  }
  EXPECT_GT(kept, 0u);
  EXPECT_GT(met_early, 0u) << "the tolerance no longer exercises the remaining-error rule";
  const size_t n = err.size();
  if (!fresh(n - 1)) {
    const double rho = err[n - 1] / err[n - 2];
    EXPECT_LE(rho, 0.2) << "ended on a slow correction";
    EXPECT_LT(err[n - 1] * rho / (1 - rho), 1e-3 * an.static_tolerance) << "ended too early";
  }
  for (int k = 1; k <= m; k++) EXPECT_NEAR(L.nodes[k].Y[1], ys[k], 1e-9) << k;

  // The next step of the same size starts on the kept factors; one of
  // another size does not.
  for (double dt : {0.1, 0.05}) {
    for (int k = 1; k <= m; k++) L.nodes[k].Y[1] += 1e-3 * std::sin(0.7 * k);
    g_needs.clear();
    seen.info_err.clear();
    ASSERT_EQ(Solve(L, RecordingBvp, 2, 1, 0, 0, kUnitScale, 0, dt), 0) << dt;
    EXPECT_EQ(fresh(0), dt != 0.1) << dt;
    for (int k = 1; k <= m; k++) EXPECT_NEAR(L.nodes[k].Y[1], ys[k], 1e-9) << k;
  }

  // Statics and under-relaxed steps never ask for residuals alone.
  for (int step : {1, 0}) {
    g_needs.clear();
    Layout S;
    BuildLayout(S, m, h);
    an.static_relaxation = step ? 1.0 : 0.5;
    ASSERT_EQ(Solve(S, RecordingBvp, 2, 1, 0, 0, kUnitScale, step, 0.1), 0) << step;
    for (bool b : g_needs) EXPECT_TRUE(b) << step;
    for (int k = 1; k <= m; k++) EXPECT_NEAR(S.nodes[k].Y[1], ys[k], 1e-9) << k;
  }
}

// Kept factors whose Jacobian was 1.1 times the present one make every
// plain correction a tenth of the one before (ten iterations from an offset
// of 1 to a thousandth of the tolerance). The secant step after the first
// correction takes the whole remaining sum of them at once: the next
// correction is round-off and ends the step, on the kept factors
// throughout.
TEST_F(SolveDETest, SecantStepOnKeptFactorsSumsAUniformContraction) {
  static std::vector<bool> needs;  // whether each callback call asked for derivatives
  DifEq recording = [](int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows,
                       BlockRows s, Array1<Node *> &node, double tm, double dt, double cf) {
    needs.push_back(RelaxationNeedsJacobian());
    DiagEquations(eq_type, n, nm, ne, rhs, num_rows, s, node, tm, dt, cf);
  };
  Layout L;
  DiagLine(L, 60, 2, 1);
  auto set_targets = [&](double v) {
    for (int g = 1; g <= 120; g++) diag.target[g] = v + 0.01 * g;
  };
  set_targets(1.0);
  diag.slope = 1.1;
  ASSERT_EQ(Solve(L, recording, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0);
  seen.info_err.clear();
  needs.clear();
  diag.slope = 1.0;
  set_targets(2.0);
  ASSERT_EQ(Solve(L, recording, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0);
  ASSERT_EQ(seen.info_err.size(), 3u);
  EXPECT_NEAR(seen.info_err[0], 1.0 / 1.1, 1e-12);  // the plain correction
  EXPECT_LT(seen.info_err[2], 1e-14);
  // One callback call per block and iteration, none asking for derivatives.
  EXPECT_EQ(needs.size(), 3u * 61);
  for (bool b : needs) EXPECT_FALSE(b);
  for (int k = 1; k <= 60; k++)
    for (int j = 1; j <= 2; j++)
      EXPECT_NEAR(L.nodes[k].Y[j], diag.target[(k - 1) * 2 + j], 1e-13) << k << " " << j;
}

// Kept band factors solve as exactly as new ones, row interchanges
// included (every interior block's first row has the smaller entry in its
// pivot column): on a linear line the first correction on kept factors,
// from a disturbed start, lands on the solution and the next is nothing.
TEST_F(SolveDETest, KeptBandFactorsSolveALinearLineExactly) {
  const int m = 401;
  const double h = 2.0 / (m - 1);
  bvp.A = 0.1;
  bvp.B = -0.3;
  bvp.F = 1.0;
  Layout L;
  BuildLayout(L, m, h);
  g_needs.clear();
  ASSERT_EQ(Solve(L, RecordingBvp, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0);
  for (int k = 1; k <= m; k++) L.nodes[k].Y[1] += 1e-2 * std::sin(0.3 * k);
  g_needs.clear();
  seen.info_err.clear();
  ASSERT_EQ(Solve(L, RecordingBvp, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0);
  ASSERT_GE(seen.info_err.size(), 2u);
  EXPECT_FALSE(g_needs[0]) << "the step starts on the kept factors";
  EXPECT_GT(seen.info_err[0], 1e-4);
  EXPECT_LT(seen.info_err[1], 1e-12);
  for (int k = 1; k <= m; k++) {
    EXPECT_NEAR(L.nodes[k].Y[1], Quadratic(L.nodes[k].s, 2.0, 0.1, -0.3, 1.0), 1e-11) << k;
    EXPECT_NEAR(L.nodes[k].Y[2], QuadraticSlope(L.nodes[k].s, 2.0, 0.1, -0.3, 1.0), 1e-11) << k;
  }
}

// The band code's copies for wider vectors solve as the baseline's does, to
// the bit: a dynamic step that factors afresh, then steps on the kept
// factors (forward and back substitutions) from a disturbed start, every
// band forced to the copy under test.
TEST_F(SolveDETest, EveryVectorWidthSolvesABandToTheSameBits) {
  const int m = 401;
  const double h = 0.01;
  const std::vector<double> ys = ManufacturedCubicLine(m, h);
  struct Run {
    std::vector<double> y, err;
  };
  std::map<int, Run> runs;  // by the width in use
  for (int bits : {128, 256}) {
    const int used = UseBandVectors(bits, true);
    if (runs.count(used)) continue;  // the processor has nothing wider
    Layout L;
    BuildLayout(L, m, h);
    Run &run = runs[used];
    seen.info_err.clear();
    ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0) << bits;
    for (int k = 1; k <= m; k++) L.nodes[k].Y[1] += 1e-3 * std::sin(0.7 * k);
    ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 0, kUnitScale, 0, 0.1), 0) << bits;
    run.err = seen.info_err;
    for (int k = 1; k <= m; k++) {
      EXPECT_NEAR(L.nodes[k].Y[1], ys[k], 1e-9) << bits << " " << k;
      run.y.push_back(L.nodes[k].Y[1]);
      run.y.push_back(L.nodes[k].Y[2]);
    }
  }
  UseBandVectors(256);
  if (runs.size() == 1) GTEST_SKIP() << "no vectors wider than the baseline's here";
  const Run &base = runs.at(128);
  for (const auto &[bits, run] : runs) {
    ASSERT_EQ(run.err.size(), base.err.size()) << bits;
    for (size_t i = 0; i < run.err.size(); i++)
      EXPECT_EQ(std::memcmp(&run.err[i], &base.err[i], sizeof(double)), 0) << bits << " " << i;
    for (size_t i = 0; i < run.y.size(); i++)
      EXPECT_EQ(std::memcmp(&run.y[i], &base.y[i], sizeof(double)), 0)
          << bits << " " << i << ": " << run.y[i] << " vs " << base.y[i];
  }
}

// --- Branched layouts: row order, block kinds, solution ---

struct BranchCase {
  std::string name;
  int loop_at;              // 0: branch ends at its own terminal
  std::vector<Call> calls;  // one assembly, in row order
};

TEST_F(SolveDETest, BranchedLayoutsVisitBlocksInRowOrderAndSolve) {
  // Main line of 6 nodes (h = 0.2, length 1), junction at main node 3 with
  // a branch of 3 nodes (h = 0.5, length 1). The looped layout joins the
  // branch's last node back at main node 5.
  const int jsf = 5;  // 2 ne + 1
  std::vector<BranchCase> cases = {
      {"open_branch",
       0,
       {{BottomBoundary, 1, 1, 1, jsf},
        {Cable, 2, 1, 2, jsf},
        {Junction, 3, 2, 3, 7},
        {Cable, 4, 3, 2, jsf},
        {Cable, 5, 4, 2, jsf},
        {Cable, 6, 5, 2, jsf},
        {TopBoundary, 6, 6, 1, jsf},
        {BranchStart, 7, 7, 0, jsf},
        {Cable, 8, 7, 2, jsf},
        {Cable, 9, 8, 2, jsf},
        {BranchTerminal, 9, 9, 1, jsf}}},
      {"looped_branch",
       5,
       {{BottomBoundary, 1, 1, 1, jsf},
        {Cable, 2, 1, 2, jsf},
        {Junction, 3, 2, 3, 7},
        {Cable, 4, 3, 2, jsf},
        {Junction, 5, 4, 3, 7},
        {Cable, 6, 5, 2, jsf},
        {TopBoundary, 6, 6, 1, jsf},
        {BranchStart, 7, 7, 0, jsf},
        {Cable, 8, 7, 2, jsf},
        {Cable, 9, 8, 2, jsf},
        {BranchTerminal, 9, 9, 0, jsf}}},
  };
  for (const BranchCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    SetUp();
    Layout L;
    BuildLayout(L, 6, 0.2, 3, 3, 0.5, tc.loop_at);
    bvp = Bvp{};
    bvp.A = 0.2;
    bvp.B = 0.4;
    bvp.C = -0.3;
    bvp.F = 1.5;
    an.static_it = 1;
    an.static_tolerance = 1e9;  // one solve: the system is linear
    bvp.record = true;
    ASSERT_EQ(Solve(L, BvpEquations, 2, 1, 0, 1, kUnitScale), 0);
    // The pattern pass and the assembly visit the same blocks in the same
    // order; the second half is the assembly.
    ASSERT_EQ(calls.size(), 2 * tc.calls.size());
    std::vector<Call> assembly(calls.begin() + tc.calls.size(), calls.end());
    EXPECT_EQ(assembly, tc.calls);
    for (size_t i = 0; i < tc.calls.size(); i++)
      EXPECT_TRUE(calls[i] == tc.calls[i]) << "pattern pass call " << i;

    // Main line: the quadratic through A and B. Branch: the quadratic from
    // the main line's y at the junction (x = 0.4) to C, or to the main
    // line's y at the loop node (x = 0.8).
    for (int k = 1; k <= 6; k++)
      EXPECT_NEAR(L.nodes[k].Y[1], Quadratic(L.nodes[k].s, 1.0, 0.2, 0.4, 1.5), kTol) << k;
    const double start = Quadratic(0.4, 1.0, 0.2, 0.4, 1.5);
    const double end = tc.loop_at ? Quadratic(0.8, 1.0, 0.2, 0.4, 1.5) : -0.3;
    for (int k = 7; k <= 9; k++) {
      EXPECT_NEAR(L.nodes[k].Y[1], Quadratic(L.nodes[k].s, 1.0, start, end, 1.5), kTol) << k;
      EXPECT_NEAR(L.nodes[k].Y[2], QuadraticSlope(L.nodes[k].s, 1.0, start, end, 1.5), kTol) << k;
    }
    TearDown();
  }
}

// --- Relaxation schedule ---

struct RelaxCase {
  std::string name;
  int change_at;  // event call at which the base factor changes, 0 never
  double new_base;
  std::vector<double> relax;  // factor used by each iteration
  std::vector<std::string> messages;
};

// One unknown whose corrections grow at every iteration whatever the
// factor (relax_down = 20, stall limit 1, base 1, itmax 9). The factor each
// iteration used is read back from the change of Y: dY = relax (1 + Y).
TEST_F(SolveDETest, RelaxationShrinksToItsFloorStallsAndFollowsTheBase) {
  std::vector<RelaxCase> cases = {
      // 1 (first iteration: min(1 * 1.02, 1)), then /20 to the floor 0.001,
      // two floor hits exceed the stall limit of 1: back to the base.
      {"floor_and_stall",
       0,
       0.0,
       {1.0, 0.05, 0.0025, 0.001, 0.001, 0.05, 0.0025, 0.001, 0.001},
       {"iterations stalled", "iterations stalled", "iterations exceeded"}},
      // The base changes to 0.5 during iteration 4 (which hit the floor
      // once): iteration 5 uses 0.5 and the stall count starts again, so
      // the next stall comes only at iteration 9, with the floor 0.0005.
      {"base_changed",
       4,
       0.5,
       {1.0, 0.05, 0.0025, 0.001, 0.5, 0.025, 0.00125, 0.0005, 0.0005},
       {"iterations stalled", "iterations exceeded"}},
  };
  for (const RelaxCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    SetUp();
    Layout L;
    DiagLine(L, 1, 1, 1);
    diag.diverge = true;
    an.relax_up = 1.02;
    an.relax_down = 20.0;
    an.stall_limit = 1;
    an.static_it = 9;
    if (tc.change_at)
      on_events = [&](int count) {
        if (count == tc.change_at) an.static_relaxation = tc.new_base;
      };
    EXPECT_EQ(Solve(L, DiagEquations, 1, 1, 0, 0, kUnitScale), 10);
    EXPECT_EQ(GetError(), ErrIterations);
    EXPECT_EQ(seen.messages, tc.messages);
    ASSERT_EQ(updated_y1.size(), tc.relax.size());
    double y = 0.0;
    for (size_t i = 0; i < updated_y1.size(); i++) {
      const double used = (updated_y1[i] - y) / (1.0 + y);
      EXPECT_NEAR(used, tc.relax[i], 1e-9 * tc.relax[i]) << "iteration " << i + 1;
      y = updated_y1[i];
    }
    TearDown();
  }
}

// The first correction uses min(base * up, base) = base, and a first error
// already below the tolerance returns 0 after exactly one solve.
TEST_F(SolveDETest, ConvergesAfterOneSolveWithTheBaseFactor) {
  Layout L;
  DiagLine(L, 3, 2, 1);
  for (int g = 1; g <= 6; g++) diag.target[g] = 0.01 * g;
  for (int k = 1; k <= 3; k++)
    for (int j = 1; j <= 2; j++) L.nodes[k].Y[j] = diag.target[(k - 1) * 2 + j] + 1e-8 * j;
  an.static_relaxation = 0.5;
  an.static_tolerance = 1e-6;
  ASSERT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 0);
  EXPECT_EQ(seen.info_it, (std::vector<int>{1}));
  EXPECT_EQ(update_calls, 1);
  for (int k = 1; k <= 3; k++)
    for (int j = 1; j <= 2; j++)
      EXPECT_NEAR(L.nodes[k].Y[j], diag.target[(k - 1) * 2 + j] + 0.5e-8 * j, 1e-15);
}

// --- Failures ---

TEST_F(SolveDETest, NoIterationsAllowedFailsAtOnceAfterCountingThePattern) {
  Layout L;
  DiagLine(L, 4, 2, 1);
  diag.target.assign(9, 0.5);
  an.static_it = 0;
  EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 1);
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"iterations exceeded"}));
  EXPECT_EQ(GetError(), ErrIterations);
  EXPECT_EQ(difeq_calls, 5) << "one pattern pass over the 5 blocks, no assembly";
  EXPECT_EQ(update_calls, 0);
  EXPECT_TRUE(seen.info_it.empty());
  for (int k = 1; k <= 4; k++) EXPECT_EQ(L.nodes[k].Y[1], 0.0);
}

TEST_F(SolveDETest, IterationLimitReturnsItmaxPlusOne) {
  Layout L;
  DiagLine(L, 4, 2, 1);
  diag.target.assign(9, 0.25);
  an.static_relaxation = 0.5;  // halves the distance each time: never below 1e-10 in 3
  an.static_it = 3;
  EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 4);
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"iterations exceeded"}));
  EXPECT_EQ(GetError(), ErrIterations);
  EXPECT_EQ(seen.info_it, (std::vector<int>{1, 2, 3}));
  // Three half steps from 0 towards 0.25.
  EXPECT_NEAR(L.nodes[2].Y[1], 0.25 * (1 - 0.125), kTol);
}

TEST_F(SolveDETest, CompressionStopsAtTheNodeAndSkipsTheUpdate) {
  Layout L;
  DiagLine(L, 4, 2, 1);
  // Unknown 1 of node 2 is global unknown 3, of node 3 unknown 5.
  for (int g = 1; g <= 8; g++) diag.target[g] = 0.1 * g;
  diag.target[3] = -1.5;
  diag.target[5] = -3.0;
  EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 1);
  EXPECT_EQ(seen.messages, (std::vector<std::string>{"compression error (2)"}));
  EXPECT_EQ(GetError(), ErrCompression);
  EXPECT_EQ(update_calls, 0);
  EXPECT_TRUE(seen.info_it.empty());
  // Nodes 1 and 2 corrected (all their unknowns), nodes 3 and 4 not.
  EXPECT_NEAR(L.nodes[1].Y[1], 0.1, kTol);
  EXPECT_NEAR(L.nodes[1].Y[2], 0.2, kTol);
  EXPECT_NEAR(L.nodes[2].Y[1], -1.5, kTol);
  EXPECT_NEAR(L.nodes[2].Y[2], 0.4, kTol);
  for (int k = 3; k <= 4; k++)
    for (int j = 1; j <= 2; j++) EXPECT_EQ(L.nodes[k].Y[j], 0.0) << k << "," << j;
}

struct SingularCase {
  std::string name;
  int absent_row, zero_row;
  int code;
  std::string message;
};

TEST_F(SolveDETest, SingularMatrixReportsCodeAndRow) {
  std::vector<SingularCase> cases = {
      {"empty_row", 4, 0, 2, "singularity (2 @ 4)"},
      {"zero_row", 0, 3, 4, "singularity (4 @ 3)"},
  };
  for (const SingularCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    SetUp();
    Layout L;
    DiagLine(L, 4, 2, 1);
    diag.target.assign(9, 0.5);
    diag.absent_row = tc.absent_row;
    diag.zero_row = tc.zero_row;
    EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), tc.code);
    EXPECT_EQ(seen.messages, (std::vector<std::string>{tc.message}));
    EXPECT_EQ(GetError(), 0) << "a singularity sets no error code";
    EXPECT_EQ(update_calls, 0);
    for (int k = 1; k <= 4; k++) EXPECT_EQ(L.nodes[k].Y[1], 0.0);
    TearDown();
  }
}

struct BandFailureCase {
  std::string name;
  int absent_row, zero_row, absent_after;
  int code;
  std::string message, error;
  int calls;  // callback calls in all
};

// A line long enough for the band LU, which assembles its rows as it
// factors: a zero pivot is reported at its row, and a block whose entries
// differ from the pattern is reported even when it comes after the zero
// pivot. The failing pass assembles every block once, in order, up to the
// one that differs from the pattern.
TEST_F(SolveDETest, BandFactorizationReportsZeroPivotsAndPatternChanges) {
  const int m = 20, blocks = m + 1;  // bottom, m - 1 interior, top
  std::vector<BandFailureCase> cases = {
      {"zero_pivot", 0, 13, 0, 4, "singularity (4 @ 13)", "", 2 * blocks},
      {"empty_row", 13, 0, 0, 4, "singularity (4 @ 13)", "", 2 * blocks},
      // Row 31 is the second row of node 16's block, the 16th block.
      {"pattern_after_zero_pivot", 31, 13, blocks, 1, "",
       "relaxation solver: row 31 has fewer entries than when counted", blocks + 16},
  };
  for (const BandFailureCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    SetUp();
    Layout L;
    DiagLine(L, m, 2, 1);
    diag.target.assign(2 * m + 1, 0.5);
    diag.absent_row = tc.absent_row;
    diag.zero_row = tc.zero_row;
    diag.absent_after = tc.absent_after;
    EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), tc.code);
    EXPECT_EQ(seen.messages, tc.message.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{tc.message});
    EXPECT_EQ(seen.errors, tc.error.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{tc.error});
    EXPECT_EQ(difeq_calls, tc.calls);
    EXPECT_EQ(update_calls, 0);
    for (int k = 1; k <= m; k++) EXPECT_EQ(L.nodes[k].Y[1], 0.0);
    TearDown();
  }
}

// The copy of the band code for wider vectors finds zero and NaN pivots
// as the baseline's does: a NaN below the diagonal never becomes the
// pivot, one on the diagonal stays it. Six unknowns per node and three
// bottom rows give eight rows below the diagonal, so the pivot search
// takes whole vectors.
TEST_F(SolveDETest, WideVectorCopyFailsOnZeroAndNaNPivotsAsTheBaselineDoes) {
  struct Case {
    std::string name;
    int zero_row, nan_row, nan_below;
  };
  const Case cases[] = {
      {"zero_pivot", 27, 0, 0}, {"nan_pivot", 0, 27, 0}, {"nan_below_the_pivot", 0, 0, 27}};
  const int m = 12, ne = 6;
  for (const Case &tc : cases) {
    SCOPED_TRACE(tc.name);
    struct Outcome {
      int code = 0, error = 0;
      std::vector<std::string> messages;
      std::vector<double> y;
    };
    std::map<int, Outcome> out;  // by the width in use
    for (int bits : {128, 256}) {
      SetUp();
      const int used = UseBandVectors(bits, true);
      Layout L;
      DiagLine(L, m, ne, 3);
      diag.target.assign(m * ne + 1, 0.5);
      diag.zero_row = tc.zero_row;
      diag.nan_row = tc.nan_row;
      diag.nan_below = tc.nan_below;
      Outcome &o = out[used];
      o.code = Solve(L, DiagEquations, ne, 3, 0, 0, kUnitScale);
      o.error = GetError();
      o.messages = seen.messages;
      for (int k = 1; k <= m; k++) o.y.insert(o.y.end(), L.nodes[k].Y + 1, L.nodes[k].Y + ne + 1);
      TearDown();
    }
    UseBandVectors(256);
    const Outcome &base = out.at(128);
    if (tc.zero_row != 0) {
      EXPECT_EQ(base.code, 4);
      EXPECT_EQ(base.messages, std::vector<std::string>{"singularity (4 @ 27)"});
    } else {
      EXPECT_EQ(base.code, 1);
      EXPECT_EQ(base.error, ErrNaN);
    }
    if (out.size() == 1) continue;  // nothing wider than the baseline here
    const Outcome &wide = out.rbegin()->second;
    EXPECT_EQ(wide.code, base.code);
    EXPECT_EQ(wide.error, base.error);
    EXPECT_EQ(wide.messages, base.messages);
    ASSERT_EQ(wide.y.size(), base.y.size());
    for (size_t i = 0; i < base.y.size(); i++)
      EXPECT_EQ(std::memcmp(&wide.y[i], &base.y[i], sizeof(double)), 0) << i;
  }
}

struct NanCase {
  std::string name;
  std::map<int, double> fixed;
  std::string message;
};

// Corrections are tested unknowns outer, nodes inner: with bad values at
// (node 2, DOF 2) and (node 3, DOF 1) the first found is node 3, DOF 1.
TEST_F(SolveDETest, NaNOrInfiniteCorrectionNamesTheFirstNodeAndUnknown) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Global unknown of (node k, DOF j) with ne = 2: 2 (k - 1) + j.
  std::vector<NanCase> cases = {
      {"nan_unknowns_outer", {{4, nan}, {5, nan}}, "NaN/Inf error, node = 3, DOF = 1"},
      {"inf", {{4, -inf}}, "NaN/Inf error, node = 2, DOF = 2"},
  };
  for (const NanCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    SetUp();
    Layout L;
    DiagLine(L, 4, 2, 1);
    diag.target.assign(9, 0.5);
    diag.fixed = tc.fixed;
    EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 1);
    EXPECT_EQ(seen.messages, (std::vector<std::string>{tc.message}));
    EXPECT_EQ(GetError(), ErrNaN);
    EXPECT_EQ(update_calls, 0);
    for (int k = 1; k <= 4; k++) EXPECT_EQ(L.nodes[k].Y[2], 0.0);
    TearDown();
  }
}

// Finite corrections whose sum overflows: the error measure is infinite.
// An infinite error counts as growth (relax = base / relax_down); the
// correction is still applied and updated, then the solve fails with code 6
// and no message.
TEST_F(SolveDETest, InfiniteErrorMeasureFailsSilentlyAfterTheCorrection) {
  Layout L;
  DiagLine(L, 4, 2, 1);
  diag.target.assign(9, 0.0);
  diag.fixed = {{4, 1e308}, {6, 1e308}};  // DOF 2 of nodes 2 and 3
  EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 1);
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(GetError(), ErrNaN);
  EXPECT_EQ(update_calls, 1);
  ASSERT_EQ(seen.info_err.size(), 1u);
  EXPECT_TRUE(std::isinf(seen.info_err[0]));
  EXPECT_DOUBLE_EQ(L.nodes[2].Y[2], -1e308 / 1.1);
  EXPECT_DOUBLE_EQ(L.nodes[3].Y[2], -1e308 / 1.1);
  EXPECT_EQ(L.nodes[2].Y[1], 0.0);
}

TEST_F(SolveDETest, UserStopFromTheEventSinkEndsTheSolve) {
  Layout L;
  DiagLine(L, 1, 1, 1);
  diag.diverge = true;
  on_events = [this](int count) {
    if (count == 2) sol.userQuit = 1;
  };
  EXPECT_EQ(Solve(L, DiagEquations, 1, 1, 0, 0, kUnitScale), 1);
  EXPECT_EQ(GetError(), 0);
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(update_calls, 2) << "corrected and updated before the stop";
  EXPECT_EQ(seen.info_it, (std::vector<int>{1, 2}));
}

TEST_F(SolveDETest, VibrationDragRequestFailsAtTheFirstConvergence) {
  Layout L;
  DiagLine(L, 3, 2, 1);
  for (int g = 1; g <= 6; g++) diag.target[g] = 0.1;
  an.viva_iterations = 2;
  EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 1);
  EXPECT_EQ(seen.errors,
            (std::vector<std::string>{"vibration drag (viva-iterations) is not available yet"}));
  EXPECT_TRUE(seen.messages.empty());
  EXPECT_EQ(seen.info_it, (std::vector<int>{1, 2})) << "converged at the second solve";
  EXPECT_NEAR(L.nodes[2].Y[1], 0.1, kTol);
}

// --- Kept pattern and work storage ---

// Callback calls per SolveDE call with one solve each: 2 x blocks when the
// pattern is (re)counted, 1 x blocks when it is reused.
TEST_F(SolveDETest, PatternIsKeptAndRebuiltWhenModeOrLayoutChanges) {
  Layout L;
  DiagLine(L, 4, 2, 1);  // 5 blocks
  diag.target.assign(9, 0.3);
  an.static_it = 1;
  an.static_tolerance = 1e9;
  auto calls_of = [&](int step) {
    difeq_calls = 0;
    EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale, step), 0);
    return difeq_calls;
  };
  EXPECT_EQ(calls_of(1), 10) << "first call counts the pattern";
  EXPECT_EQ(calls_of(2), 5) << "same layout, static mode: reused";
  EXPECT_EQ(calls_of(0), 10) << "dynamic mode";
  EXPECT_EQ(calls_of(0), 5);
  EXPECT_EQ(calls_of(3), 10) << "back to static";
  Problem other;
  other.solution = &sol;
  problem = &other;
  EXPECT_EQ(calls_of(1), 10) << "another Problem";
  EXPECT_EQ(calls_of(1), 5);
  problem = &prob;
  EXPECT_EQ(calls_of(1), 10);
  L.junction_size = 1;  // same nodes, s sized for a junction
  EXPECT_EQ(calls_of(1), 10) << "junction_size changed";
  for (int k = 1; k <= 4; k++) EXPECT_NEAR(L.nodes[k].Y[1], 0.3, kTol);
}

// Same number of unknowns (16) and the same ne, but a different layout: a
// line of 8 nodes, then 5 main nodes with a branch of 3. The second solve
// must count a new pattern and still find the exact branched solution.
TEST_F(SolveDETest, SameSizeDifferentLayoutRebuildsThePattern) {
  bvp.A = 0.2;
  bvp.B = 0.4;
  bvp.C = -0.3;
  bvp.F = 1.5;
  an.static_it = 1;
  an.static_tolerance = 1e9;
  Layout line;
  BuildLayout(line, 8, 1.0 / 7);
  line.junction_size = 1;  // as the branched layout: only the blocks differ
  ASSERT_EQ(Solve(line, BvpEquations, 2, 1, 0, 1, kUnitScale), 0);
  EXPECT_NEAR(line.nodes[8].Y[1], 0.4, kTol);

  Layout branched;
  BuildLayout(branched, 5, 0.25, 2, 3, 0.5);
  difeq_calls = 0;
  ASSERT_EQ(Solve(branched, BvpEquations, 2, 1, 0, 1, kUnitScale), 0);
  EXPECT_EQ(difeq_calls, 2 * 10) << "10 blocks, counted then assembled";
  const double start = Quadratic(0.25, 1.0, 0.2, 0.4, 1.5);
  for (int k = 6; k <= 8; k++)
    EXPECT_NEAR(branched.nodes[k].Y[1], Quadratic(branched.nodes[k].s, 1.0, start, -0.3, 1.5), kTol)
        << k;
}

// A layout whose blocks do not give one row per unknown cannot be solved.
TEST_F(SolveDETest, RowCountMismatchIsReported) {
  Layout L;
  DiagLine(L, 3, 2, 1);
  L.nodes[2].position = BranchStart;  // a start block of 0 rows: 2 rows short
  EXPECT_EQ(Solve(L, DiagEquations, 2, 1, 0, 0, kUnitScale), 1);
  ASSERT_EQ(seen.errors.size(), 1u);
  EXPECT_EQ(seen.errors[0], "relaxation solver: equation blocks give 4 rows for 6 unknowns");
}

// --- check and sign ---

TEST(Sign, OfZeroNaNAndSignedValues) {
  struct {
    double x, want;
  } cases[] = {
      {0.0, 1.0}, {-0.0, 1.0},     {std::numeric_limits<double>::quiet_NaN(), 1.0}, {-2.5, -1.0},
      {3.0, 1.0}, {-1e-300, -1.0}, {-std::numeric_limits<double>::infinity(), -1.0}};
  for (auto &c : cases) EXPECT_EQ(sign(c.x), c.want) << c.x;
}

TEST(Check, DistancePastTheLastSampleTakenHalfAStepEarly) {
  struct {
    double t, dt, sample, want;
  } cases[] = {
      {2.0, 0.1, 0.5, 0.0},                               // exact multiple
      {0.0, 0.1, 0.5, 0.0},     {0.69, 0.1, 0.25, 0.19},  // floor(0.74 / 0.25) = 2
      {0.74, 0.1, 0.25, -0.01},  // floor(0.79 / 0.25) = 3: the next sample, early
      {0.94, 0.1, 1.0, 0.94},    // 0.99 < 1
      {0.96, 0.1, 1.0, -0.04},   // 1.01 >= 1
  };
  for (auto &c : cases) EXPECT_NEAR(check(c.t, c.dt, c.sample), c.want, 1e-12) << c.t;
}

}  // namespace
