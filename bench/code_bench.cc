// Cost of evaluating a compiled formula against the same formula written in
// C++: a drag-like law of the two flow speeds, 1.2 + 0.3*u*u - v/(1 + u),
// compiled with the grammar's compile patterns (13 instructions and halt).
//
// BM_DragLawCompiled and BM_DragLawNative time each alone; BM_DragLawRatio
// times both in alternating batches in one loop and reports the ratio
// compiled/native as its "ratio" counter.
#include <benchmark/benchmark.h>

#include <chrono>

#include "model/code.h"

namespace {

// Compile the drag law into the compile buffer and return a copy of it.
Code CompileDragLaw() {
  ResetExpression();
  SetVariables("uv");
  // 1.2 + 0.3*u*u
  int a = CompileNumber(1.2);
  int k = CompileNumber(0.3);
  int u = CompileVariable('u');
  int ku = CompileBinary(OpMul, k, u);
  u = CompileVariable('u');
  int kuu = CompileBinary(OpMul, ku, u);
  int sum = CompileBinary(OpAdd, a, kuu);
  // v/(1 + u)
  int v = CompileVariable('v');
  int one = CompileNumber(1);
  u = CompileVariable('u');
  int den = CompileBinary(OpAdd, one, u);
  int quot = CompileBinary(OpDiv, v, den);
  CompileBinary(OpSub, sum, quot);
  FinishExpression();
  Code code = CopyCode(CompileBuffer());
  ResetExpression();
  SetVariables(nullptr);
  return code;
}

double NativeDragLaw(double u, double v) { return 1.2 + 0.3 * u * u - v / (1 + u); }

// Speeds swept over a small range so that neither version is constant.
constexpr int kSpeeds = 64;
double Speed(int i) { return 0.05 * (i % kSpeeds); }

void BM_DragLawCompiled(benchmark::State &state) {
  Code code = CompileDragLaw();
  int i = 0;
  for (auto _ : state) {
    double u = Speed(i), v = Speed(i + 7);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(EvalCode(code, u, v, 0, 0));
    ++i;
  }
  FreeCode(code);
}
BENCHMARK(BM_DragLawCompiled);

// NativeDragLaw is a plain function the compiler may inline, as a solver's
// hand-written law would be.
void BM_DragLawNative(benchmark::State &state) {
  int i = 0;
  for (auto _ : state) {
    double u = Speed(i), v = Speed(i + 7);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(NativeDragLaw(u, v));
    ++i;
  }
}
BENCHMARK(BM_DragLawNative);

// Both versions over the same batch of speeds, timed alternately so that the
// ratio comes from one run under the same conditions.
void BM_DragLawRatio(benchmark::State &state) {
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 4096;
  Code code = CompileDragLaw();
  double compiled_ns = 0, native_ns = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kBatch; i++) {
      double u = Speed(i), v = Speed(i + 7);
      benchmark::DoNotOptimize(u);
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(EvalCode(code, u, v, 0, 0));
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kBatch; i++) {
      double u = Speed(i), v = Speed(i + 7);
      benchmark::DoNotOptimize(u);
      benchmark::DoNotOptimize(v);
      benchmark::DoNotOptimize(NativeDragLaw(u, v));
    }
    auto t2 = Clock::now();
    compiled_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
    native_ns += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  double evaluations = static_cast<double>(state.iterations()) * kBatch;
  state.counters["compiled_ns"] = compiled_ns / evaluations;
  state.counters["native_ns"] = native_ns / evaluations;
  state.counters["ratio"] = native_ns > 0 ? compiled_ns / native_ns : 0.0;
  FreeCode(code);
}
BENCHMARK(BM_DragLawRatio);

}  // namespace
