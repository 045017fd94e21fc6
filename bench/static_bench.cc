// Cost of a whole static solution (catenary start, relaxation iterations,
// summary) of a wire hanging under a given end force, for lines of 100,
// 1,000 and 10,000 nodes in two dimensions and of 1,000 and 10,000 nodes in
// three (the second argument). Reading and setting up the model happen once per
// size outside the timing; each timed call restarts from the catenary.
//
// Reports the time per solve and, as "per_node_iter", the time per node and
// relaxation iteration, which stays flat when an iteration's cost grows
// linearly with the line. BM_StaticRatio times the two dimensions side by
// side and reports the three-dimensional cost as a multiple of the
// two-dimensional one; BM_GroundedChain times a chain half on the floor
// with both ends positioned.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "input/problem.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "solver/static_2d.h"
#include "solver/static_3d.h"

namespace {

int g_iterations = 0;

// A model of a 200 m wire under a 2 kN horizontal, 1.5 kN vertical pull.
std::string ModelText(int nodes) {
  return "problem description\n  type = general\n"
         "materials\n  wire d = 0.0127 w = 3.8 wet = 2.5 ea = 4.5e6 ei = 1.5 cdn = 1.4\n"
         "anchors\n  clump wet = 8500 d = 0.9\n  fitting wet = 40 d = 0.1\n"
         "layout\n  terminal = { anchor = clump }\n"
         "  segment = { length = 200 material = wire nodes = (" +
         std::to_string(nodes) +
         ", 1.0) }\n"
         "  terminal = { anchor = fitting x-force = 2000 z-force = 1500 }\n"
         "environment\n  rho = 1025 gravity = 9.81 depth = 500\n"
         "analysis parameters\n  static-iterations = 1000 static-relaxation = 0.5 "
         "tolerance = 1e-8\nend\n";
}

// A model read and set up as the command-line solver would, current for the
// solver, with the relaxation iterations counted in g_iterations and the
// solver's diagnostic lines on stderr silenced while it lives.
struct LoadedModel {
  MessageSink sink{};
  Solution *s = nullptr;
  int saved_stderr = -1;
  bool ok = false;

  LoadedModel(const LoadedModel &) = delete;  // the solver holds &sink
  LoadedModel &operator=(const LoadedModel &) = delete;
  explicit LoadedModel(const std::string &text) {
    sink.message = [](const char *, void *) {};
    sink.error = [](const char *, void *) {};
    sink.info = [](double, int, double, void *) { g_iterations++; };
    SetMessageSink(&sink);
    DisableCpp();
    std::string path = "/tmp/varlo-static-bench-" + std::to_string(getpid()) + ".vlo";
    std::ofstream(path) << text;
    s = CreateSolution();
    problem = s->problem;
    analysis = s->analysis;
    environment = s->environment;
    ok = ReadModelFile(path.c_str(), s->problem, s->analysis, s->environment, 0) == 0;
    std::remove(path.c_str());
    if (!ok) return;
    FillInEnvironment(s->environment);
    FillInAnalysis(s->problem, s->analysis);
    FillInObjectProperties(s->problem, s->environment);
    std::fflush(stderr);
    saved_stderr = dup(fileno(stderr));
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, fileno(stderr));
      close(null_fd);
    }
  }
  ~LoadedModel() {
    std::fflush(stderr);
    if (saved_stderr >= 0) {
      dup2(saved_stderr, fileno(stderr));
      close(saved_stderr);
    }
    FreeSolution(s);
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    SetMessageSink(nullptr);
  }

  // One whole static solve from the catenary start in two or three
  // dimensions; false if it failed. `iterations` gets its relaxation
  // iterations.
  bool Solve(bool twoD, int &iterations) {
    Problem *p = s->problem;
    g_iterations = 0;
    auto solver = twoD ? SolveStaticProblem2D : SolveStaticProblem3D;
    int r = solver(0, p->node, p->num_nodes, p->active, p->num_active, nullptr, s->output_map);
    iterations = g_iterations;
    return r == 0 && GetError() == 0;
  }
};

void BM_StaticSolve(benchmark::State &state) {
  const int nodes = static_cast<int>(state.range(0));
  const bool twoD = state.range(1) == 2;
  LoadedModel model(ModelText(nodes));
  if (!model.ok) {
    state.SkipWithError("model did not load");
    return;
  }
  long iterations = 0;
  for (auto _ : state) {
    int it = 0;
    if (!model.Solve(twoD, it)) {
      state.SkipWithError("static solve failed");
      break;  // a ranged-for benchmark loop runs on until left
    }
    iterations += it;
  }
  double solves = static_cast<double>(state.iterations());
  state.counters["iterations"] = iterations / solves;
  state.counters["per_node_iter"] =
      benchmark::Counter(static_cast<double>(iterations) * nodes,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_StaticSolve)
    ->ArgNames({"nodes", "dim"})
    ->Args({100, 2})
    ->Args({1000, 2})
    ->Args({10000, 2})
    ->Args({1000, 3})
    ->Args({10000, 3})
    ->Unit(benchmark::kMillisecond);

// The three-dimensional solve's cost per node and iteration against the
// two-dimensional one's, measured side by side: each timed round solves the
// wire in both dimensions, in turns, so that the load of a shared machine
// falls on both alike. Reports the least time per node and iteration of
// each over the rounds (in ns) and their ratio.
void BM_StaticRatio(benchmark::State &state) {
  const int nodes = static_cast<int>(state.range(0));
  LoadedModel model(ModelText(nodes));
  if (!model.ok) {
    state.SkipWithError("model did not load");
    return;
  }
  double least[2] = {1e300, 1e300};  // [0] two dimensions, [1] three
  int iterations[2] = {0, 0};        // of the last solve of each
  int round = 0;
  for (auto _ : state) {
    for (int k = 0; k < 2; k++) {
      const int dim = (round + k) % 2;  // which goes first alternates
      int it = 0;
      const auto t0 = std::chrono::steady_clock::now();
      const bool solved = model.Solve(dim == 0, it);
      const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - t0;
      if (!solved || it == 0) {
        state.SkipWithError("static solve failed");
        return;
      }
      least[dim] = std::min(least[dim], took.count() / (static_cast<double>(it) * nodes));
      iterations[dim] = it;
    }
    round++;
  }
  state.counters["ns_2d"] = least[0];
  state.counters["ns_3d"] = least[1];
  state.counters["ratio"] = least[1] / least[0];
  state.counters["it_2d"] = iterations[0];
  state.counters["it_3d"] = iterations[1];
}
BENCHMARK(BM_StaticRatio)->ArgName("nodes")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(5);

// A heavy chain between an anchor on the floor and a fairlead 30 m up and
// 152 m across, about half of it lying on the floor, 161 nodes: both ends
// positioned, relaxation tolerance 1e-9, outer tolerance 1e-7 of a node
// spacing. Each timed call is a whole solve from the catenary start.
void BM_GroundedChain(benchmark::State &state) {
  LoadedModel model(
      "problem description\n type = horizontal\n"
      "materials\n chain d = 0.076 wet = 1100 ea = 5e8 ei = 1e-4 gj = 1 cdn = 2.4 cdt = 0.2\n"
      "anchors\n clump m = 1000 wet = 8000 d = 1 cdn = 1\n"
      "layout\n terminal = { anchor = clump x = 0 z = 0 }\n"
      " segment = { length = 160 material = chain nodes = (161, 1.0) }\n"
      " terminal = { anchor = clump x = 152 z = 30 }\n"
      "environment\n rho = 1025 gravity = 9.81 depth = 100 bottom-stiffness = 1e6\n"
      "analysis parameters\n static-iterations = 2000 static-relaxation = 1.0\n"
      " static-tolerance = 1e-9 static-outer-iterations = 500\n"
      " static-outer-tolerance = 1e-7\nend\n");
  if (!model.ok) {
    state.SkipWithError("model did not load");
    return;
  }
  Problem *p = model.s->problem;
  // The anchor forces the outer steps start from are restored every time.
  const double fx = p->terminal[2]->xforce, fy = p->terminal[2]->yforce;
  long iterations = 0;
  for (auto _ : state) {
    p->terminal[2]->xforce = fx;
    p->terminal[2]->yforce = fy;
    int it = 0;
    if (!model.Solve(true, it)) {
      state.SkipWithError("static solve failed");
      break;
    }
    iterations += it;
  }
  state.counters["iterations"] = iterations / static_cast<double>(state.iterations());
}
BENCHMARK(BM_GroundedChain)->Unit(benchmark::kMillisecond);

}  // namespace
