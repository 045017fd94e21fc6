// Design check of a static answer: tensions against a material's limits,
// anchor holding, the top buoy's reserve and the line on the sea floor,
// worked out on a shape set by hand; and the driver's report of a solved
// mooring, with its warnings kept in a quiet run and never counted as
// errors.
#include "solver/design.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/setup.h"
#include "solver/driver.h"
#include "solver/error.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
std::vector<std::string> g_errors, g_messages;

// A chain (no limits given) and a wire (swl 5,000 N, yield 20,000 N) between
// an anchor and a float. Nodes: chain 1..6, wire 7..17.
const char *kMooring = R"(problem description
    type = subsurface
materials
    chain  d = 0.02  wet = 20  ea = 1e7
    wire  d = 0.01  wet = 2  ea = 1e6  swl = 5000  yield = 20000
buoys
    float  type = sphere  d = 1.2  m = 300
anchors
    clump  m = 1000  wet = 8500  d = 0.9  mu = 0.8
layout
    terminal = { anchor = clump }
    segment = { length = 10  material = chain  nodes = (6, 1.0) }
    segment = { length = 100  material = wire  nodes = (11, 1.0) }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 200
end
)";

class Design : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    g_messages.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    sink.message = [](const char *text, void *) { g_messages.push_back(text); };
    SetMessageSink(&sink);
    DisableCpp();
    dir = fs::temp_directory_path() / ("varlo-design-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path model = dir / "mooring.vlo";
    std::ofstream(model) << kMooring;
    run = CreateSolution();
    run->twoD = 1;  // the nodes below hold a two-dimensional solution
    ASSERT_EQ(ReadModelFile(model.c_str(), run->problem, run->analysis, run->environment, 0), 0);
    p = run->problem;
    env = run->environment;
    FillInEnvironment(env);
    FillInAnalysis(p, run->analysis);
    FillInObjectProperties(p, env);
    ASSERT_EQ(p->num_nodes, 17);
    // A straight line standing up from the anchor, carrying 1,000 N.
    for (int i = 1; i <= p->num_nodes; i++) {
      Node &n = p->node[i];
      n.x = n.s;
      SetTension(i, 1000, 0);
    }
  }
  void TearDown() override {
    FreeSolution(run);
    SetMessageSink(nullptr);
    fs::remove_all(dir);
  }

  // Node i carries tension T at angle phi from the vertical.
  void SetTension(int i, double T, double phi) {
    Node &n = p->node[i];
    n.Y[1] = T / n.material->EA;
    n.Y[2] = 0;
    n.Y[3] = phi;
  }

  std::vector<DesignLine> Check(DesignCheck *c) {
    EXPECT_EQ(CheckDesign(p, env, c), 0);
    return DesignCheckLines(*c);
  }

  Solution *run = nullptr;
  Problem *p = nullptr;
  Environment *env = nullptr;
  fs::path dir;
};

std::vector<std::string> Texts(const std::vector<DesignLine> &lines, bool warnings) {
  std::vector<std::string> out;
  for (const DesignLine &l : lines)
    if (l.warning == warnings) out.push_back(l.text);
  return out;
}

TEST_F(Design, ASegmentOverItsLimitsIsFlaggedWithItsPercentages) {
  struct Case {
    double T;
    const char *line;
    const char *warning;  // null: none
  } cases[] = {
      {3000, "  segment 2 wire: largest tension 3,000 N at node 12; swl 5,000 N (60%); "
             "yield 20,000 N (15%)", nullptr},
      {5000, "  segment 2 wire: largest tension 5,000 N at node 12; swl 5,000 N (100%); "
             "yield 20,000 N (25%)", nullptr},
      {6000, "  segment 2 wire: largest tension 6,000 N at node 12; swl 5,000 N (120%); "
             "yield 20,000 N (30%)",
       "warning: segment 2 (wire) carries 6,000 N: 120% of its swl 5,000 N"},
      {21000, "  segment 2 wire: largest tension 21,000 N at node 12; swl 5,000 N (420%); "
              "yield 20,000 N (105%)",
       "warning: segment 2 (wire) carries 21,000 N: 420% of its swl 5,000 N and 105% of its "
       "yield 20,000 N"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.T);
    SetTension(12, c.T, 0);
    SetTension(13, 0.9 * c.T, 0);
    DesignCheck check;
    std::vector<DesignLine> lines = Check(&check);
    std::vector<std::string> said = Texts(lines, false);
    EXPECT_NE(std::find(said.begin(), said.end(), c.line), said.end()) << said[2];
    // The chain gives no limits and is never judged against any.
    EXPECT_EQ(said[1],
              "  segment 1 chain: largest tension 1,000 N at node 1; no swl given; no yield given");
    std::vector<std::string> warned = Texts(lines, true);
    if (c.warning) {
      EXPECT_EQ(warned, std::vector<std::string>{c.warning});
      // The warning follows the line it concerns.
      auto at = std::find_if(lines.begin(), lines.end(),
                             [&](const DesignLine &l) { return l.text == c.line; });
      ASSERT_NE(at + 1, lines.end());
      EXPECT_EQ((at + 1)->text, c.warning);
    } else {
      EXPECT_EQ(warned, std::vector<std::string>{});
    }
    ASSERT_EQ(check.segments.size(), 2u);
    EXPECT_DOUBLE_EQ(check.segments[1].swl_percent, c.T / 50);
    EXPECT_EQ(check.warnings, c.warning ? 1 : 0);
  }
}

TEST_F(Design, AnAnchorTooLightForItsPullIsFlagged) {
  // The line leaves the anchor at 5,000 N, 3 in 4 off the vertical:
  // 4,000 N up, 3,000 N sideways. With mu 0.8 and safety 2 it takes
  // 4,000 + 2 * 3,000 / 0.8 = 11,500 N of wet weight to hold.
  struct Case {
    double wet, mu;
    const char *line;
    const char *warning;
  } cases[] = {
      {12000, 0.8,
       "  anchor clump (bottom terminal): pulled 3,000 N sideways and 4,000 N up; holding it "
       "takes 11,500 N wet weight (mu 0.8, safety 2), 96% of its 12,000 N",
       nullptr},
      {8500, 0.8,
       "  anchor clump (bottom terminal): pulled 3,000 N sideways and 4,000 N up; holding it "
       "takes 11,500 N wet weight (mu 0.8, safety 2), 135% of its 8,500 N",
       "warning: anchor clump (bottom terminal) would drag: holding it takes 11,500 N wet "
       "weight (mu 0.8, safety 2) and it weighs 8,500 N"},
      {3000, 0.8, nullptr,
       "warning: anchor clump (bottom terminal) would lift: the line pulls it up with 4,000 N "
       "and it weighs 3,000 N in water"},
      // No friction given by the anchor: the terminal's (1 unless given).
      {10500, 0,
       "  anchor clump (bottom terminal): pulled 3,000 N sideways and 4,000 N up; holding it "
       "takes 10,000 N wet weight (mu 1, safety 2), 95% of its 10,500 N",
       nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.wet);
    p->terminal[1]->anchor->wet = c.wet;
    p->terminal[1]->anchor->mu = c.mu;
    SetTension(1, 5000, std::atan2(3.0, 4.0));
    DesignCheck check;
    std::vector<DesignLine> lines = Check(&check);
    ASSERT_EQ(check.anchors.size(), 1u);
    EXPECT_TRUE(check.anchors[0].on_floor);
    std::vector<std::string> said = Texts(lines, false);
    if (c.line) {
      EXPECT_NE(std::find(said.begin(), said.end(), c.line), said.end()) << said[3];
    }
    std::vector<std::string> warned = Texts(lines, true);
    if (c.warning) {
      EXPECT_EQ(warned, std::vector<std::string>{c.warning});
    } else {
      EXPECT_EQ(warned, std::vector<std::string>{});
    }
  }

  // An anchor the line holds above the floor is fixed there: not judged.
  p->node[1].x = 5;
  p->terminal[1]->anchor->wet = 10;
  DesignCheck check;
  std::vector<DesignLine> lines = Check(&check);
  EXPECT_FALSE(check.anchors[0].on_floor);
  EXPECT_EQ(Texts(lines, true), std::vector<std::string>{});
}

TEST_F(Design, TheFloatsReserveAndTheLineOnTheFloor) {
  DesignCheck check;
  std::vector<DesignLine> lines = Check(&check);
  // Net buoyancy of a 1.2 m sphere of 300 kg less 10 m of chain and 100 m
  // of wire in water.
  double buoyancy = 1025 * 9.81 * kPi / 6 * 1.2 * 1.2 * 1.2;
  double reserve = buoyancy - 300 * 9.81 - (10 * 20 + 100 * 2);
  ASSERT_TRUE(check.buoy.present);
  EXPECT_TRUE(check.buoy.submerged);
  EXPECT_NEAR(check.buoy.reserve, reserve, 1e-6);
  EXPECT_NEAR(check.buoy.percent, 100 * reserve / buoyancy, 1e-9);
  EXPECT_NEAR(check.buoy.depth, 200 - 110, 1e-9);
  EXPECT_EQ(check.floor.count, 0);
  std::vector<std::string> said = Texts(lines, false);
  EXPECT_EQ(said.back(), "  sea floor: no node rests on it");
  EXPECT_EQ(Texts(lines, true), std::vector<std::string>{});

  // Three chain nodes lie on the floor; the anchor's own node is not counted.
  for (int i = 2; i <= 4; i++) p->node[i].x = 0;
  lines = Check(&check);
  EXPECT_EQ(check.floor.count, 3);
  said = Texts(lines, false);
  EXPECT_EQ(said.back(), "  sea floor: 3 nodes rest on it (nodes 2 to 4)");
  EXPECT_EQ(Texts(lines, true),
            std::vector<std::string>{"warning: the subsurface mooring lies on the sea floor at 3 "
                                     "nodes (2 to 4): its floats do not hold the line up"});

  // A float too small for its line has no reserve.
  p->terminal[2]->buoy->buoyancy = 300 * 9.81 + 100;
  lines = Check(&check);
  EXPECT_NEAR(check.buoy.reserve, -300, 1e-9);
  std::vector<std::string> warned = Texts(lines, true);
  EXPECT_NE(std::find(warned.begin(), warned.end(),
                      "warning: top buoy float cannot hold up the line: its net buoyancy is 300 N "
                      "short of the line's wet weight"),
            warned.end());
}

// The driver reports the check of a solved mooring: its lines as messages,
// its warnings as errors that are not counted, also when quiet.
TEST_F(Design, TheDriverReportsTheCheckAndAQuietRunKeepsItsWarnings) {
  std::ifstream in(fs::path(VARLO_SOURCE_DIR) / "examples" / "subsurface.vlo");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The wire's limits under its load (about 5,100 N at its top).
  text = std::regex_replace(text, std::regex("wet = 2.5\n"), "wet = 2.5 swl = 4000 yield = 9000\n");
  fs::path model = dir / "loaded.vlo";
  std::ofstream(model) << text;
  // The example sets its depth and current through pre-processor macros.
  SetupCpp("/usr/bin/cpp", nullptr, nullptr);
  for (int quiet : {0, 1}) {
    SCOPED_TRACE(quiet);
    g_errors.clear();
    g_messages.clear();
    Solution *s = CreateSolution();
    s->in_name = model.string();
    s->out_name = (dir / "loaded.vrs").string();
    s->twoD = 1;
    s->static_only = 1;
    s->decimate = 1;
    s->output_map[1] = s->output_map[3] = 1;
    s->quiet = quiet;
    EXPECT_EQ(SolutionDriver(s), 0);
    EXPECT_EQ(s->problem->num_errors, 0u);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        g_errors[0], std::regex("warning: segment 2 \\(wire_10mm\\) carries 5,[0-9]{3} N: "
                                "12[0-9]% of its swl 4,000 N")))
        << g_errors[0];
    bool heading = std::find(g_messages.begin(), g_messages.end(), "Design check:") !=
                   g_messages.end();
    EXPECT_EQ(heading, !quiet);
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    SetMessageProblem(nullptr);
    FreeSolution(s);
  }
}

}  // namespace
