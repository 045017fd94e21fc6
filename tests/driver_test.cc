// Solution driver: sampled-node selection, output options, refusal of what is
// not built yet, and the results file left behind on failure.
#include "solver/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "solver/error.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> errors;

// Objects and a mooring with one branch leaving the first of two segments.
// Nodes: first segment 1..11, the branch (laid right after the segment it
// leaves) 12..16, second segment 17..27.
const char *kModel = R"(
problem description
    type = subsurface
materials
    rope  d = 0.01  w = 1  wet = 0.5  ea = 1e6  ei = 1  gj = 1
anchors
    clump  wet = 1000  d = 0.5
buoys
    float  type = sphere  d = 1  m = 100  cdn = 0.6
connectors
    shackle  m = 1  wet = 8  d = 0.05  length = 0.1
layout
    terminal = { anchor = clump }
    segment = { length = 50 material = rope nodes = (11, 1.0) }
    connector = shackle
    branch = {
        segment = { length = 40 material = rope nodes = (5, 1.0) }
        terminal = { anchor = clump x = 60 }
    }
    segment = { length = 50 material = rope nodes = (11, 1.0) }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 200
analysis parameters
    static-iterations = 100  relaxation = 0.1  tolerance = 1e-6
    dynamic-iterations = 50  time-step = 0.1  duration = 10
end
)";

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    MessageSink sink{};
    sink.message = [](const char *, void *) {};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    SetMessageSink(&sink);
    DisableCpp();
    dir = fs::temp_directory_path() / ("varlo-driver-" + std::to_string(getpid()));
    fs::create_directories(dir);
    model = (dir / "mooring.vlo").string();
    std::ofstream(model) << kModel;
    s = CreateSolution();
    s->in_name = model;
    s->out_name = (dir / "mooring.vrs").string();
    s->twoD = 1;
    s->decimate = 1;
    s->static_only = 1;
  }
  void TearDown() override {
    FreeSolution(s);
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    SetMessageSink(nullptr);
    fs::remove_all(dir);
  }
  fs::path dir;
  std::string model;
  Solution *s = nullptr;
};

TEST_F(Driver, SpecialBitsAppendNodesAfterTheListedOnes) {
  ASSERT_EQ(CheckModel(s), 0) << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(s->problem->num_nodes, 27);
  struct Case {
    int bits;
    std::vector<int> listed, expected;
  } cases[] = {
      {0, {5}, {5}},
      {2, {5}, {5, 27}},
      {1, {}, {1}},
      {3, {}, {1, 27}},
      // terminals: first, last, then the branch end node in array order
      {4, {5}, {5, 1, 27, 16}},
      // connectors: the last node of the segment with the shackle
      {8, {}, {11}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    s->output_nodes.clear();
    for (int k : c.listed) s->output_nodes.push_back(k);
    s->output_special = c.bits;
    SelectOutputNodes(s);
    EXPECT_EQ(s->output_nodes.items, c.expected);
    EXPECT_EQ(s->num_output_nodes, static_cast<int>(c.expected.size()));
  }
}

TEST_F(Driver, ListedNodesOutsideTheModelAreReportedAndDropped) {
  ASSERT_EQ(CheckModel(s), 0);
  errors.clear();
  s->output_nodes.clear();
  for (int k : {0, 3, 28}) s->output_nodes.push_back(k);
  s->output_special = 0;
  SelectOutputNodes(s);
  EXPECT_EQ(s->output_nodes.items, std::vector<int>{3});
  EXPECT_EQ(errors, (std::vector<std::string>{"listed node 0 not defined in current problem",
                                              "listed node 28 not defined in current problem"}));
}

TEST_F(Driver, OutputOptions) {
  ASSERT_EQ(CheckModel(s), 0);
  struct Case {
    int static_only, nodes;
    double output_dt, snapshot_dt;
    int decimate;
    const char *message;  // null: accepted
  } cases[] = {
      {1, 0, 0, 0, 1, nullptr},  // a static-only run needs neither nodes nor rates
      {0, 0, 0.3, 0, 1, "you gave a sampling rate but no nodes (-nodes) to sample"},
      {0, 0, 0, 0, 1, "no nodes to sample or snapshot rate given"},
      {0, 1, 0, 1.0, 1, "you gave nodes to sample but no sampling rate (-sample)"},
      {0, 1, 0.3, 0, 1, nullptr},  // dt = 0.1: 0.3 is a multiple
      {0, 1, 0.25, 0, 1, "sample rate must be an integer multiple of problem time step"},
      {0, 1, 0.3, 0.15, 1, "snap_dt must be an integer multiple of problem time step"},
      {1, 0, 0, 0, 0, "decimate must be an integer >= 1"},
      {1, 0, 0, 0, 2, nullptr},  // 27 nodes: 26 is a multiple of 2 and 13, not of 3 or 4
      {1, 0, 0, 0, 13, nullptr},
      {1, 0, 0, 0, 3, "decimate must be specified to include nodes 1 and n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.output_dt << " " << c.snapshot_dt << " " << c.decimate);
    errors.clear();
    s->static_only = c.static_only;
    s->num_output_nodes = c.nodes;
    s->output_dt = c.output_dt;
    s->snapshot_dt = c.snapshot_dt;
    s->decimate = c.decimate;
    int problems = CheckOutputOptions(s);
    if (c.message) {
      EXPECT_EQ(problems, 1);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], c.message);
    } else {
      EXPECT_EQ(problems, 0) << (errors.empty() ? "" : errors[0]);
    }
  }
}

TEST_F(Driver, WhatIsNotBuiltIsRefusedBeforeAnyFileIsWritten) {
  struct Case {
    const char *what;
    void (*set)(Solution *);
    const char *message;
  } cases[] = {
      {"3-D", [](Solution *r) { r->twoD = 0; }, "the three-dimensional solution is not available yet"},
      {"dynamic", [](Solution *r) { r->static_only = 0; r->snapshot_dt = 1.0; },
       "the dynamic solution (use a static-only run) is not available yet"},
      {"load", [](Solution *r) { r->static_file = "old.vrs"; },
       "taking a static solution from a results file is not available yet"},
      {"auto", [](Solution *r) { r->auto_static = 1; },
       "the automatic static solution is not available yet"},
      {"bom", [](Solution *r) { r->bill_of_materials = 1; },
       "the layout summary and bill of materials are not available yet"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FreeSolution(s);
    s = CreateSolution();
    s->in_name = model;
    s->out_name = (dir / "refused.vrs").string();
    s->twoD = 1;
    s->decimate = 1;
    s->static_only = 1;
    c.set(s);
    errors.clear();
    EXPECT_EQ(SolutionDriver(s), 1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), c.message);
    EXPECT_FALSE(fs::exists(dir / "refused.vrs"));
  }
}

TEST_F(Driver, ModelErrorsFailTheRunAndLeaveNoFile) {
  std::ofstream(model) << "materials\n    rope ea = 1e6\nlayout\n    terminal = { anchor = nowhere }\nend\n";
  EXPECT_EQ(SolutionDriver(s), 1);
  EXPECT_FALSE(fs::exists(s->out_name));
  ASSERT_FALSE(errors.empty());
}

TEST_F(Driver, CheckErrorsAreSummed) {
  // No iteration limit, relaxation or tolerance: three static check errors.
  std::string text = kModel;
  text.replace(text.find("analysis parameters"), std::string::npos, "end\n");
  std::ofstream(model) << text;
  EXPECT_EQ(SolutionDriver(s), 1);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "3 errors found in problem description");
  EXPECT_FALSE(fs::exists(s->out_name));
}

// A model of a wire between a clump and a surface buoy, with the buoy and
// the iteration limit given by the case.
std::string SurfaceModel(const std::string &buoy, int iterations) {
  return "problem description\n  type = surface\n"
         "materials\n  wire d = 0.0127 w = 3.8 wet = 2.5 ea = 4.5e6 ei = 1.5 cdn = 1.4\n"
         "anchors\n  clump wet = 8500 d = 0.9\n"
         "buoys\n  " + buoy + "\n"
         "layout\n  terminal = { anchor = clump }\n"
         "  segment = { length = 150 material = wire nodes = (51, 1.0) }\n"
         "  terminal = { buoy = float }\n"
         "environment\n  rho = 1025 gravity = 9.81 depth = 100 x-current = 0.3\n"
         "analysis parameters\n  static-iterations = " + std::to_string(iterations) +
         "  static-outer-iterations = 100 static-relaxation = 0.1 tolerance = 1e-6\n"
         "  static-outer-tolerance = 1e-3\nend\n";
}

TEST_F(Driver, NoEquilibriumIsAFailureWhateverTheCause) {
  struct Case {
    const char *what, *buoy;
    int iterations;
  } cases[] = {
      // 375 N of wire on a float that displaces 142 N when fully under.
      {"float too small", "float type = sphere d = 0.3 m = 5 cdn = 0.6", 2000},
      // A sound model stopped after two relaxation iterations.
      {"iteration limit", "float type = cylinder d = 2 h = 1.2 m = 800 cdn = 0.8", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(model) << SurfaceModel(c.buoy, c.iterations);
    errors.clear();
    FreeSolution(s);
    s = CreateSolution();
    s->in_name = model;
    s->out_name = (dir / (std::string(c.what) + ".vrs")).string();
    s->twoD = 1;
    s->decimate = 1;
    s->static_only = 1;
    EXPECT_EQ(SolutionDriver(s), 1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "could not get static solution");
  }
}

TEST_F(Driver, ASoundModelSolvesAndItsResultsFileIsWritten) {
  std::ofstream(model) << SurfaceModel("float type = cylinder d = 2 h = 1.2 m = 800 cdn = 0.8",
                                       2000);
  EXPECT_EQ(SolutionDriver(s), 0) << (errors.empty() ? "" : errors.back());
  EXPECT_TRUE(errors.empty());
  ASSERT_TRUE(fs::exists(s->out_name));
  EXPECT_GT(fs::file_size(s->out_name), 100u);
  // The float carries the line: its draft lies between floating empty and
  // fully immersed.
  const Buoy *b = s->problem->terminal[2]->buoy;
  EXPECT_GT(b->draft, b->min_draft);
  EXPECT_LT(b->draft, b->max_draft);
}

}  // namespace
