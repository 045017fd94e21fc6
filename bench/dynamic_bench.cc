// Cost of a dynamic run: 300 m of chain (50 kg/m, 0.1 m, EA 5e8 N) from an
// anchor to a fairlead 250 m away at the surface of 100 m of water, about
// half of it on the sea floor, the fairlead surging 5 m with a 10 s period.
// Steps of 0.02 s; the static solution is solved once per size outside the
// timing and loaded by the timed run, which writes its results file as a
// user's run would (the fairlead sampled every 0.1 s).
//
// BM_ChainSurge/320/60: the whole 60 s at 320 nodes. BM_ChainSurge/N/10:
// 10 s at 80 to 640 nodes; "per_sim_s" is the time per simulated second
// and "per_node_step" the time per node and step, which stays flat when
// the cost grows linearly with the line. "iterations" counts relaxation
// iterations per step.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "input/problem.h"
#include "solver/driver.h"
#include "solver/error.h"

namespace {

long g_iterations = 0;

std::string ChainModel(int nodes, double duration) {
  return "problem description\n  type = horizontal\n"
         "materials\n  chain d = 0.1 m = 50 w = 490.5 wet = 426.7 ea = 5e8 ei = 1e-4 gj = 1\n"
         "    cdn = 2.4 cdt = 0.4 cmn = 2.0\n"
         "buoys\n  fairlead type = cylinder d = 10 h = 20 m = 1000\n"
         "anchors\n  pile m = 1000 wet = 10000 d = 1\n"
         "layout\n  terminal = { anchor = pile x = 0 z = 0 }\n"
         "  segment = { length = 300 material = chain nodes = (" +
         std::to_string(nodes) +
         ", 1.0) }\n"
         "  terminal = { buoy = fairlead x = 250 z = 100 }\n"
         "environment\n  rho = 1025 gravity = 9.81 depth = 100 bottom-stiffness = 1e6\n"
         "  forcing-method = velocity\n  x-input = (5.0, 10.0, 0.0)\n"
         "analysis parameters\n  static-iterations = 2000 static-outer-iterations = 200\n"
         "  static-relaxation = 0.5 tolerance = 1e-8 static-outer-tolerance = 1e-6\n"
         "  dynamic-iterations = 50 dynamic-relaxation = 1 dynamic-tolerance = 1e-6\n"
         "  time-step = 0.02 ramp-time = 5 duration = " +
         std::to_string(duration) + "\nend\n";
}

Solution *NewRun(const std::string &model, const std::string &out) {
  Solution *s = CreateSolution();
  s->in_name = model;
  s->out_name = out;
  s->twoD = 1;
  s->decimate = 1;
  for (int k : {1, 3, 4, 5}) s->output_map[k] = 1;
  return s;
}

void BM_ChainSurge(benchmark::State &state) {
  MessageSink sink{};
  sink.message = [](const char *, void *) {};
  sink.error = [](const char *text, void *) { std::fprintf(stderr, "%s\n", text); };
  sink.diagnostic = [](const char *, void *) {};
  sink.info = [](double, int, double, void *) { g_iterations++; };
  SetMessageSink(&sink);
  DisableCpp();
  const int nodes = static_cast<int>(state.range(0));
  const double duration = static_cast<double>(state.range(1));
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("varlo-dynamic-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string model = (dir / "chain.vlo").string();
  std::ofstream(model) << ChainModel(nodes, duration);

  Solution *st = NewRun(model, (dir / "static.vrs").string());
  st->static_only = 1;
  int r = SolutionDriver(st);
  FreeSolution(st);
  if (r != 0) {
    state.SkipWithError("static solution failed");
    fs::remove_all(dir);
    return;
  }
  long iterations = 0;
  for (auto _ : state) {
    Solution *s = NewRun(model, (dir / "run.vrs").string());
    s->static_file = (dir / "static.vrs").string();
    s->output_nodes.push_back(nodes);
    s->num_output_nodes = 1;
    s->output_dt = 0.1;
    g_iterations = 0;
    r = SolutionDriver(s);
    FreeSolution(s);
    if (r != 0) state.SkipWithError("dynamic run failed");
    iterations += g_iterations;
  }
  const double steps = duration / 0.02;
  state.counters["per_sim_s"] = benchmark::Counter(
      duration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_node_step"] = benchmark::Counter(
      steps * nodes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["iterations"] = iterations / (steps * static_cast<double>(state.iterations()));
  SetMessageSink(nullptr);
  fs::remove_all(dir);
}

BENCHMARK(BM_ChainSurge)
    ->Args({320, 60})
    ->Args({80, 10})
    ->Args({160, 10})
    ->Args({320, 10})
    ->Args({640, 10})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
