// Cost of one relaxation iteration (assembly, sparse solve, error measure,
// correction) on a single line of 100, 1,000 and 10,000 nodes with four
// unknowns per node: two coupled linear boundary value problems
// y1'' = 1, y2'' = 0.5 (y1 + 1) discretised node to node. The tolerance is
// set so high that every call converges after its first solve; the pattern
// is counted once before timing.
//
// BM_SolveDEIteration/N reports the time per call and, as "per_node", per
// node. BM_SolveDEScaling times the three sizes in batches of equal work
// (10,000 node-iterations each) in one loop and reports the cost per node at
// each size and the ratios between sizes, which stay near 1 when the cost of
// an iteration grows linearly with the number of nodes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "model/problem.h"
#include "solver/error.h"
#include "solver/solve.h"

namespace {

constexpr int kNe = 4;
constexpr int kNb = 2;
const double kScale[kNe + 1] = {0.0, 0.07, 1000.0, 1.4, 0.0034};

// Rows of the line: y1 = 0 and y2 = 0 at the bottom, y1 = 1 and y2 = 0 at
// the top; interior blocks use the trapezoid rule for y and the midpoint
// law for z = y'.
void LineEquations(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                   Array1<Node *> & /*node*/, double /*tm*/, double /*dt*/,
                   double /*current_factor*/) {
  for (int i = 1; i <= num_rows; i++)
    for (int j = 1; j < rhs; j++) s[i][j] = kAbsent;
  if (eq_type == BottomBoundary || eq_type == TopBoundary) {
    const double y1 = eq_type == TopBoundary ? 1.0 : 0.0;
    s[1][1] = 1.0;
    s[1][rhs] = n->Y[1] - y1;
    s[2][3] = 1.0;
    s[2][rhs] = n->Y[3];
    return;
  }
  const double h = n->s - nm->s;
  for (int v = 0; v < 2; v++) {  // the two problems: unknowns 2v+1, 2v+2
    const int y = 2 * v + 1, z = 2 * v + 2;
    double *r1 = s[2 * v + 1], *r2 = s[2 * v + 2];
    r1[y] = -1.0;
    r1[z] = -h / 2;
    r1[ne + y] = 1.0;
    r1[ne + z] = -h / 2;
    r1[rhs] = n->Y[y] - nm->Y[y] - h * (n->Y[z] + nm->Y[z]) / 2;
    r2[z] = -1.0;
    r2[ne + z] = 1.0;
    double law = 1.0;
    if (v == 1) {  // y2'' = 0.5 (y1 + 1), averaged over the element
      r2[1] = r2[ne + 1] = -h * 0.25;
      law = 0.5 * ((n->Y[1] + nm->Y[1]) / 2 + 1.0);
    }
    r2[rhs] = n->Y[z] - nm->Y[z] - h * law;
  }
}

void NoUpdate(Array1<Node *> &, int, double, double) {}

// A line of n nodes with its records and work matrix.
struct Line {
  Array1<Node> nodes;
  Array1<Node *> active;
  std::unique_ptr<BlockMatrix> block;
  Problem problem;
  Analysis analysis;
  Solution solution;
  int itmax = 1;
  double conv = 1e30;
  double relax = 1.0;
  int m = 0;

  explicit Line(int n) : m(n) {
    nodes.resize(n);
    active.resize(n);
    for (int i = 1; i <= n; i++) {
      Node &node = nodes[i];
      node.number = node.active_number = i;
      node.active = 1;
      node.s = (i - 1) * (1.0 / (n - 1));  // a unit length keeps y1 above -1
      node.prev_active = i > 1 ? &nodes[i - 1] : nullptr;
      node.position = i == 1 ? BottomBoundary : i == n ? TopBoundary : Cable;
      active[i] = &node;
    }
    block = std::make_unique<BlockMatrix>(kNe, 2 * kNe + 1);
    problem.solution = &solution;
    solution.problem = &problem;
    solution.analysis = &analysis;
  }

  // One SolveDE call; 0 when it converged after its one solve.
  int Iterate() {
    ::problem = &problem;
    ::analysis = &analysis;
    return SolveDE(LineEquations, NoUpdate, &itmax, &conv, &relax, kScale, kNe, kNb, 0, 0, nodes, m,
                   active, m, block->rows(), 0.0, 0.0, 1.0, 1);
  }
};

// Lines are built once per size and kept for the whole run.
Line &LineOf(int n) {
  static std::map<int, std::unique_ptr<Line>> lines;
  auto &line = lines[n];
  if (!line) line = std::make_unique<Line>(n);
  return *line;
}

void QuietSink() {
  MessageSink sink{};
  sink.message = [](const char *, void *) {};
  sink.error = [](const char *, void *) {};
  SetMessageSink(&sink);
}

void BM_SolveDEIteration(benchmark::State &state) {
  QuietSink();
  const int n = static_cast<int>(state.range(0));
  Line &line = LineOf(n);
  if (line.Iterate() != 0) {  // counts the pattern for this size
    state.SkipWithError("SolveDE did not converge");
    return;
  }
  for (auto _ : state) {
    int rc = line.Iterate();
    benchmark::DoNotOptimize(rc);
  }
  state.counters["per_node"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SolveDEIteration)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_SolveDEScaling(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  QuietSink();
  const int sizes[3] = {100, 1000, 10000};
  constexpr int kNodeIterations = 10000;
  double seconds[3] = {0, 0, 0};
  for (auto _ : state) {
    for (int i = 0; i < 3; i++) {
      Line &line = LineOf(sizes[i]);
      line.Iterate();  // the solver keeps one pattern: recount it untimed
      const int reps = kNodeIterations / sizes[i];
      auto t0 = Clock::now();
      for (int r = 0; r < reps; r++) benchmark::DoNotOptimize(line.Iterate());
      seconds[i] += std::chrono::duration<double>(Clock::now() - t0).count();
    }
  }
  // Each batch did kNodeIterations node-iterations per loop pass.
  const double per_node_work = static_cast<double>(state.iterations()) * kNodeIterations;
  double per_node[3];
  for (int i = 0; i < 3; i++) per_node[i] = seconds[i] / per_node_work;
  state.counters["ns_node_100"] = per_node[0] * 1e9;
  state.counters["ns_node_1000"] = per_node[1] * 1e9;
  state.counters["ns_node_10000"] = per_node[2] * 1e9;
  state.counters["ratio_1000/100"] = per_node[1] / per_node[0];
  state.counters["ratio_10000/1000"] = per_node[2] / per_node[1];
}
BENCHMARK(BM_SolveDEScaling)->Unit(benchmark::kMillisecond);

}  // namespace
