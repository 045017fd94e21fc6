// What the dynamic tests need around the solution driver: a message sink
// that keeps what the run said, a scratch folder, and runs of model texts
// with the output options a user gives on the command line.
#ifndef VARLO_TESTS_DYNAMIC_TEST_SUPPORT_H
#define VARLO_TESTS_DYNAMIC_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "results/results.h"
#include "solver/driver.h"
#include "solver/error.h"

// Messages and errors of the runs of the test in progress.
inline std::vector<std::string> g_errors, g_messages;

// The output options of a run.
struct RunOptions {
  std::vector<int> nodes;  // sampled nodes (-nodes)
  int special = 0;         // -special bits
  double sample = 0;       // -sample, s
  double snap = 0;         // -snap, s
  std::string load;        // -load: a results file whose static solution starts the run
  bool static_only = false;
};

// Write `text` as DIR/NAME.vlo and run it into DIR/NAME.vrs (positions,
// forces, moments and orientations stored). Returns the driver's result.
inline int RunModel(const std::filesystem::path &dir, const std::string &name,
                    const std::string &text, const RunOptions &o) {
  std::string model = (dir / (name + ".vlo")).string();
  std::ofstream(model) << text;
  Solution *s = CreateSolution();
  s->in_name = model;
  s->out_name = (dir / (name + ".vrs")).string();
  s->twoD = 1;
  s->decimate = 1;
  s->static_only = o.static_only;
  for (int k : {1, 3, 4, 5}) s->output_map[k] = 1;
  for (int n : o.nodes) s->output_nodes.push_back(n);
  s->num_output_nodes = static_cast<int>(o.nodes.size());
  s->output_special = o.special;
  s->output_dt = o.sample;
  s->snapshot_dt = o.snap;
  s->static_file = o.load;
  int r = SolutionDriver(s);
  FreeSolution(s);
  return r;
}

// The newest error of the test's runs, for assertion messages.
inline std::string LastError() { return g_errors.empty() ? "" : g_errors.back(); }

// A test with the recording sink installed, the pre-processor off and a
// scratch folder of its own.
class DynamicFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    g_messages.clear();
    MessageSink sink{};
    sink.message = [](const char *text, void *) { g_messages.push_back(text); };
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    sink.diagnostic = [](const char *, void *) {};
    SetMessageSink(&sink);
    DisableCpp();
    dir = std::filesystem::temp_directory_path() / ("varlo-dynamic-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    std::filesystem::remove_all(dir);
  }

  // The results file DIR/NAME.vrs read back (totals, SI units), or null.
  Result *Open(const std::string &name) {
    return OpenResultsFile((dir / (name + ".vrs")).string().c_str(), 0, 1, 0, 0);
  }

  std::filesystem::path dir;
};

#endif
