// Solution driver: sampled-node selection, output options, refusal of what is
// not built yet, and the results file left behind on failure.
#include "solver/driver.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/problem.h"
#include "results/output.h"
#include "solver/error.h"
#include "solver/sanity.h"
#include "test_files.h"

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
      {"3-D dynamic",
       [](Solution *r) {
         r->twoD = 0;
         r->static_only = 0;
         r->snapshot_dt = 1.0;
       },
       "the three-dimensional dynamic solution (use a static-only run) is not available yet"},
      {"auto", [](Solution *r) { r->auto_static = 1; },
       "the automatic static solution is not available yet"},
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
  std::ofstream(model)
      << "materials\n    rope ea = 1e6\nlayout\n    terminal = { anchor = nowhere }\nend\n";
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

// A model of a wire between a clump and a surface buoy, with the buoy, the
// iteration limit and the sea floor's stiffness given by the case. The
// 150 m of wire in 100 m of water lie partly on the floor.
std::string SurfaceModel(const std::string &buoy, int iterations,
                         const std::string &stiffness = "bottom-stiffness = 100") {
  return "problem description\n  type = surface\n"
         "materials\n  wire d = 0.0127 w = 3.8 wet = 2.5 ea = 4.5e6 ei = 1.5 cdn = 1.4\n"
         "anchors\n  clump wet = 8500 d = 0.9\n"
         "buoys\n  " +
         buoy +
         "\n"
         "layout\n  terminal = { anchor = clump }\n"
         "  segment = { length = 150 material = wire nodes = (51, 1.0) }\n"
         "  terminal = { buoy = float }\n"
         "environment\n  rho = 1025 gravity = 9.81 depth = 100 x-current = 0.3 " +
         stiffness +
         "\n"
         "analysis parameters\n  static-iterations = " +
         std::to_string(iterations) +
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


std::string Contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in `dir` other than the model and the files a test put there.
std::vector<std::string> Strays(const fs::path &dir, std::vector<std::string> known) {
  std::vector<std::string> found;
  for (const auto &e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    bool k = false;
    for (const std::string &n : known) k = k || n == name;
    if (!k) found.push_back(name);
  }
  return found;
}

TEST_F(Driver, AShapeThroughTheSeaFloorIsNoEquilibrium) {
  // The same mooring with and without a floor that carries the wire.
  struct Case {
    const char *stiffness;
    bool solved;
  } cases[] = {{"", false}, {"bottom-stiffness = 100", true}};
  const std::string earlier = "an earlier results file";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stiffness);
    std::ofstream(model) << SurfaceModel("float type = cylinder d = 2 h = 1.2 m = 800 cdn = 0.8",
                                         2000, c.stiffness);
    std::ofstream(s->out_name) << earlier;
    errors.clear();
    FreeSolution(s);
    s = CreateSolution();
    s->in_name = model;
    s->out_name = (dir / "mooring.vrs").string();
    s->twoD = 1;
    s->decimate = 1;
    s->static_only = 1;
    int r = SolutionDriver(s);
    EXPECT_EQ(Strays(dir, {"mooring.vlo", "mooring.vrs"}), std::vector<std::string>{});
    if (c.solved) {
      EXPECT_EQ(r, 0) << (errors.empty() ? "" : errors.back());
      EXPECT_NE(Contents(s->out_name), earlier);
      // The wire rests on the floor: 2.5 N/m on a floor of 100 N/m^2
      // sinks 0.025 m; nothing lies much deeper.
      for (int i = 1; i <= s->problem->num_nodes; i++) EXPECT_GT(s->problem->node[i].x, -0.2) << i;
      continue;
    }
    EXPECT_EQ(r, 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("lie below the sea floor"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("no bottom-stiffness"), std::string::npos) << errors[0];
    EXPECT_EQ(Contents(s->out_name), earlier);
    // The message names a node that does lie below the floor.
    int deepest = 0;
    double depth = 0;
    ASSERT_EQ(std::sscanf(errors[0].c_str() + errors[0].find("node "), "node %d, %lf m", &deepest,
                          &depth),
              2)
        << errors[0];
    ASSERT_GE(deepest, 1);
    ASSERT_LE(deepest, s->problem->num_nodes);
    EXPECT_NEAR(-s->problem->node[deepest].x, depth, 0.05);
    for (int i = 1; i <= s->problem->num_nodes; i++)
      EXPECT_GE(s->problem->node[i].x, -depth - 0.05) << i;
  }
}

TEST_F(Driver, ValuesThatAreNotNumbersAreNoEquilibrium) {
  std::ofstream(model) << SurfaceModel("float type = cylinder d = 2 h = 1.2 m = 800 cdn = 0.8",
                                       2000);
  ASSERT_EQ(SolutionDriver(s), 0) << (errors.empty() ? "" : errors.back());
  // The driver puts back the records that were current before the run;
  // the check looks at the current ones, so make the run's records current.
  problem = s->problem;
  analysis = s->analysis;
  environment = s->environment;
  ASSERT_EQ(CheckStaticAnswer(1), 0);
  struct Case {
    int node;
    double *(*field)(Node &);
    const char *what;
  } cases[] = {
      {5, [](Node &n) { return &n.Y[1]; }, "the strain at node 5"},
      {9, [](Node &n) { return &n.Y[3]; }, "the angle at node 9"},
      {51, [](Node &n) { return &n.x; }, "the height at node 51"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double *v = c.field(s->problem->node[c.node]);
    double kept = *v;
    *v = std::nan("");
    errors.clear();
    EXPECT_EQ(CheckStaticAnswer(1), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(c.what), std::string::npos) << errors[0];
    *v = kept;
  }
}

TEST(Sanity, NumbersAreGroupedByThousands) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {{0, "0"},        {812.4, "812"},           {999.5, "1,000"},
               {2310, "2,310"}, {-1234567, "-1,234,567"}, {100000, "100,000"}};
  for (const Case &c : cases) EXPECT_EQ(GroupedNumber(c.value), c.text) << c.value;
}

// A sink through the driver that stops the run after `stop_after` progress
// reports (0: at the first look for events, before any iteration).
int g_seen_iterations = 0;
int g_stop_after = 0;

void StopAfter() {
  MessageSink sink{};
  sink.message = [](const char *, void *) {};
  sink.error = [](const char *text, void *) { errors.push_back(text); };
  sink.info = [](double, int, double, void *) { g_seen_iterations++; };
  sink.process_events = [](void *) {
    if (g_seen_iterations >= g_stop_after && problem && problem->solution)
      problem->solution->userQuit = 1;
  };
  g_seen_iterations = 0;
  SetMessageSink(&sink);
}

TEST_F(Driver, AStoppedRunKeepsItsLastIterateWithAStopRecord) {
  std::ofstream(model) << SurfaceModel("float type = cylinder d = 2 h = 1.2 m = 800 cdn = 0.8",
                                       2000);
  const std::string earlier = "an earlier results file";
  struct Case {
    int stop_after;
    bool file;  // a stopped file replaces the earlier one
  } cases[] = {{0, false}, {7, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stop_after);
    std::ofstream(s->out_name) << earlier;
    FreeSolution(s);
    s = CreateSolution();
    s->in_name = model;
    s->out_name = (dir / "mooring.vrs").string();
    s->twoD = 1;
    s->decimate = 1;
    s->static_only = 1;
    errors.clear();
    g_stop_after = c.stop_after;
    s->output_map[kMapPosition] = s->output_map[kMapForce] = 1;
    StopAfter();
    EXPECT_EQ(SolutionDriver(s), 1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "solution stopped by the user");
    EXPECT_EQ(Strays(dir, {"mooring.vlo", "mooring.vrs"}), std::vector<std::string>{});
    if (!c.file) {
      EXPECT_EQ(Contents(s->out_name), earlier);
      continue;
    }
    EXPECT_EQ(g_seen_iterations, c.stop_after);
    EXPECT_EQ(DriverIterations(), c.stop_after);
    // A whole gzip stream that ends with the stop record: tag, kind 0 and
    // the iterations done as a little-endian double.
    std::string data = Inflate(s->out_name);
    const std::size_t record = 1 + 4 + 8;
    ASSERT_GT(data.size(), record);
    std::string tail = data.substr(data.size() - record);
    EXPECT_EQ(tail[0], kStopTag);
    EXPECT_EQ(tail.substr(1, 4), std::string(4, '\0'));
    unsigned char b[8];
    std::memcpy(b, tail.data() + 5, 8);
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; k--) bits = bits << 8 | b[k];
    double at;
    std::memcpy(&at, &bits, 8);
    EXPECT_EQ(at, c.stop_after);
    // The static block before it: one record of s, position and force per
    // node (the default groups), so the stream is header + block + record.
    int per = StaticRecordSize(s->output_map);
    EXPECT_GT(data.size(), record + 8u * per * s->problem->num_nodes);
  }
}

}  // namespace
