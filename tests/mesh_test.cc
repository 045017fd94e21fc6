// Mesh refinement: nodes crowd where the curvature changes and nowhere
// else, the ends stay, the result does not depend on the unit of length,
// and a refined mesh follows the elastic catenary more closely than a
// uniform one of as many nodes.
#include "setup/mesh.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/setup.h"
#include "solver/driver.h"
#include "solver/error.h"
#include "solver/solve.h"
#include "solver/static_2d.h"
#include "solver/tension.h"

namespace {

std::vector<std::string> g_errors, g_messages;

class Mesh : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    g_messages.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    sink.message = [](const char *text, void *) { g_messages.push_back(text); };
    SetMessageSink(&sink);
    DisableCpp();
  }
  void TearDown() override {
    Release();
    SetMessageSink(nullptr);
  }

  // Read `text` as a model and make it current; false when it does not read.
  bool Load(const std::string &text) {
    Release();
    std::string name = std::string(VARLO_BINARY_DIR) + "/mesh_test_" +
                       std::to_string(getpid()) + ".vlo";
    std::ofstream(name) << text;
    run = CreateSolution();
    int rc = ReadModelFile(name.c_str(), run->problem, run->analysis, run->environment, 0);
    std::remove(name.c_str());
    if (rc != 0) return false;
    problem = run->problem;
    analysis = run->analysis;
    environment = run->environment;
    problem->solution = run;
    SetMessageProblem(problem);
    FillInEnvironment(environment);
    FillInAnalysis(problem, analysis);
    FillInObjectProperties(problem, environment);
    ResetSolveDE();
    return true;
  }

  void Release() {
    if (!run) return;
    ResetSolveDE();
    SetMessageProblem(nullptr);
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    FreeSolution(run);
    run = nullptr;
  }

  int Solve() {
    return SolveStaticProblem2D(0, problem->node, problem->num_nodes, problem->active,
                                problem->num_active, nullptr, nullptr);
  }

  std::vector<double> ArcLengths() const {
    std::vector<double> s;
    for (int i = 1; i <= problem->num_nodes; i++) s.push_back(problem->node[i].s);
    return s;
  }

  Solution *run = nullptr;
};

// One line of `length` in `nodes` nodes (a straight segment between an
// anchor and a float; the shape is set by hand in the tests).
std::string Line(double length, int nodes) {
  char buf[1024];
  std::snprintf(buf, sizeof buf,
                "problem description\n type = subsurface\n"
                "materials\n rope d = 0.01 wet = 1 ea = 1e6 ei = 1 gj = 1 cdn = 1\n"
                "buoys\n float type = sphere d = 1 m = 100 cdn = 0.6\n"
                "anchors\n clump wet = 1000 d = 0.5\n"
                "layout\n terminal = { anchor = clump }\n"
                " segment = { length = %.17g material = rope nodes = (%d, 1.0) }\n"
                " terminal = { buoy = float }\n"
                "environment\n rho = 1025 gravity = 9.81 depth = 2000\n"
                "end\n",
                length, nodes);
  return buf;
}

// Curvature that turns over a short stretch around s0: tanh((s - s0)/w)/w.
void SetTurn(Problem *p, double s0, double w) {
  for (int i = 1; i <= p->num_nodes; i++) {
    Node &n = p->node[i];
    n.Y[4] = std::tanh((n.s - s0) / w) / w;
  }
}

TEST_F(Mesh, NodesCrowdWhereTheCurvatureChangesAndTheEndsStay) {
  const int kNodes = 41;
  const double kLength = 100, kDelta = 4;
  ASSERT_TRUE(Load(Line(kLength, kNodes)));
  SetTurn(problem, 70, 5);
  std::vector<double> before = ArcLengths();
  ASSERT_EQ(RefineMesh(problem, problem->node, kDelta), 0);
  std::vector<double> after = ArcLengths();
  EXPECT_TRUE(g_messages.empty()) << g_messages.front();

  const double h = kLength / (kNodes - 1);
  EXPECT_EQ(after.front(), before.front());
  EXPECT_NEAR(after.back(), before.back(), 1e-6 * h);
  // The shortest element lies at the turn; elements far from it are longer
  // than the uniform spacing, and none is more than 1 + delta times the
  // shortest.
  double shortest = 1e9, longest = 0, at = 0;
  for (int i = 1; i < kNodes; i++) {
    const Node &n = problem->node[i];
    EXPECT_NEAR(n.ds, problem->node[i + 1].s - n.s, 1e-12);
    EXPECT_GT(n.ds, 0);
    if (n.ds < shortest) {
      shortest = n.ds;
      at = n.s;
    }
    longest = std::max(longest, n.ds);
  }
  EXPECT_NEAR(at, 70, 10);
  EXPECT_LT(shortest, 0.5 * h);
  EXPECT_GT(problem->node[2].ds, h);
  EXPECT_LE(longest, (1 + kDelta) * shortest * (1 + 1e-9));
  // Nodes moved toward the turn: more of them within 10 m of it.
  auto near = [](const std::vector<double> &s) {
    return std::count_if(s.begin(), s.end(), [](double x) { return std::fabs(x - 70) < 10; });
  };
  EXPECT_GT(near(after), 2 * near(before));
  // The last node's element above it (the in-line connector) and the laid
  // lengths stay.
  EXPECT_EQ(problem->node[kNodes].ds, 0);
  EXPECT_DOUBLE_EQ(problem->node[3].ds0, h);
}

TEST_F(Mesh, WhatHasNothingToRefineIsLeftAsItWas) {
  struct Case {
    const char *what;
    int nodes;
    double delta;
    void (*shape)(Problem *);
    int result;
  } cases[] = {
      {"straight line", 21, 3, [](Problem *p) {
         for (int i = 1; i <= p->num_nodes; i++) p->node[i].Y[4] = 0;
       }, 0},
      {"constant curvature", 21, 3, [](Problem *p) {
         for (int i = 1; i <= p->num_nodes; i++) p->node[i].Y[4] = 0.02;
       }, 0},
      {"four nodes", 4, 3, [](Problem *p) { SetTurn(p, 50, 5); }, 0},
      {"amplification -1", 21, -1, [](Problem *p) { SetTurn(p, 50, 5); }, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Load(Line(100, c.nodes)));
    c.shape(problem);
    std::vector<double> before = ArcLengths();
    std::vector<double> ds_before;
    for (int i = 1; i <= problem->num_nodes; i++) ds_before.push_back(problem->node[i].ds);
    g_errors.clear();
    EXPECT_EQ(RefineMesh(problem, problem->node, c.delta), c.result);
    EXPECT_EQ(ArcLengths(), before);
    for (int i = 1; i <= problem->num_nodes; i++) {
      EXPECT_EQ(problem->node[i].ds, ds_before[i - 1]) << i;
    }
    if (c.result) {
      EXPECT_EQ(g_errors, std::vector<std::string>{"mesh-amplification -1 must be greater than "
                                                   "-1: the mesh is left as it was"});
    }
  }
}

TEST_F(Mesh, NoAmplificationSpacesTheNodesEvenly) {
  ASSERT_TRUE(Load(Line(100, 21)));
  SetTurn(problem, 30, 4);
  // Start from an uneven spacing: the refinement of delta 0 evens it out.
  for (int i = 2; i <= 20; i++) problem->node[i].s += 1.5 * std::sin(i);
  ASSERT_EQ(RefineMesh(problem, problem->node, 0.0), 0);
  for (int i = 1; i <= 21; i++) EXPECT_NEAR(problem->node[i].s, 5.0 * (i - 1), 1e-9) << i;
}

TEST_F(Mesh, TheUnitOfLengthDoesNotMatter) {
  // The same line and the same shape in metres and in feet: the refined
  // nodes are the same points of the line.
  const double kFeet = 1 / 0.3048;
  std::vector<double> metres, feet;
  for (double unit : {1.0, kFeet}) {
    ASSERT_TRUE(Load(Line(100 * unit, 31)));
    for (int i = 1; i <= problem->num_nodes; i++) {
      Node &n = problem->node[i];
      double s = n.s / unit;  // in metres
      n.Y[4] = std::tanh((s - 40) / 6) / (6 * unit);
    }
    ASSERT_EQ(RefineMesh(problem, problem->node, 3), 0);
    for (int i = 1; i <= problem->num_nodes; i++)
      (unit == 1.0 ? metres : feet).push_back(problem->node[i].s / unit);
  }
  ASSERT_EQ(metres.size(), feet.size());
  double moved = 0;
  for (size_t i = 0; i < metres.size(); i++) {
    EXPECT_NEAR(metres[i], feet[i], 1e-9) << i;
    moved = std::max(moved, std::fabs(metres[i] - 100.0 * i / 30));
  }
  EXPECT_GT(moved, 1.0);  // the nodes did move
}

// --- Against the elastic catenary ---
//
// A uniform line of unstretched length L, wet weight w per length and axial
// stiffness EA, fixed at its lower end and pulled at its upper end by the
// force (H horizontal, P vertical). The cable force at arc length s from
// the lower end is (V(s), H) with V(s) = P - w (L - s), the tension
// T(s) = sqrt(V^2 + H^2), and the position
//   x(s) = x0 + (T(s) - T(0))/w + (V(0) s + w s^2/2)/EA
//   y(s) = y0 + (H/w) [asinh(V(s)/H) - asinh(V(0)/H)] + H s/EA.
struct Catenary {
  double L, w, EA, H, P;
  double V(double s) const { return P - w * (L - s); }
  double T(double s) const { return std::hypot(V(s), H); }
  double x(double s) const { return (T(s) - T(0)) / w + (V(0) * s + w * s * s / 2) / EA; }
  double y(double s) const {
    return (H / w) * (std::asinh(V(s) / H) - std::asinh(V(0) / H)) + H * s / EA;
  }
};

// A line that leaves its lower end horizontally, as a mooring line leaves
// the sea floor: the curvature is sharp there and falls off along the line.
const Catenary kSlack = {200.0, 2.5, 1.0e5, 60.0, 500.0};
constexpr double kBottomEnd = 300;  // height of the lower end

std::string CatenaryModel(const Catenary &c, int nodes, double amplify) {
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "problem description\n type = general\n"
                "materials\n line\n d = 0.01 wet = %.17g ea = %.17g ei = 1e-4 gj = 1"
                " cdn = 1.2 cdt = 0.01\n"
                "anchors\n clump\n m = 1000 wet = 8000 d = 1 cdn = 1\n"
                "layout\n terminal = { anchor = clump z = %g }\n"
                " segment = { length = %.17g material = line nodes = (%d, 1.0) }\n"
                " terminal = { anchor = clump x-force = %.17g z-force = %.17g }\n"
                "environment\n rho = 1025 gravity = 9.81 depth = 500\n"
                "analysis parameters\n static-iterations = 400 static-relaxation = 1.0\n"
                " tolerance = 1e-12 mesh-amplification = %g mesh-smoothing-length = 1\n"
                "end\n",
                c.w, c.EA, kBottomEnd, c.L, nodes, c.H, c.P, amplify);
  return buf;
}

// Largest distance of the solved nodes from the closed form, m.
double PositionError(const Problem *p, const Catenary &c) {
  double err = 0;
  for (int k = 1; k <= p->num_active; k++) {
    const Node *n = p->active[k];
    err = std::max(err, std::hypot(n->x - (kBottomEnd + c.x(n->s)), n->y - c.y(n->s)));
  }
  return err;
}

TEST_F(Mesh, ARefinedMeshFollowsTheCatenaryMoreCloselyThanAUniformOne) {
  const int kNodes = 41;
  ASSERT_TRUE(Load(CatenaryModel(kSlack, kNodes, 0)));
  ASSERT_EQ(Solve(), 0);
  ASSERT_TRUE(g_errors.empty()) << g_errors.front();
  double uniform = PositionError(problem, kSlack);

  for (double delta : {2.0, 4.0}) {
    SCOPED_TRACE(delta);
    ASSERT_TRUE(Load(CatenaryModel(kSlack, kNodes, delta)));
    ASSERT_EQ(Solve(), 0);
    ASSERT_EQ(AutoGenerateMesh(problem, problem->node), 0);
    ASSERT_EQ(Solve(), 0);
    ASSERT_TRUE(g_errors.empty()) << g_errors.front();
    double refined = PositionError(problem, kSlack);
    std::printf("catenary, %d nodes: uniform %.3e m, refined (delta %g) %.3e m\n", kNodes,
                uniform, delta, refined);
    EXPECT_LT(refined, 0.6 * uniform);
  }
}

// The solution driver refines and solves again when the model asks for it,
// and writes the refined answer.
TEST_F(Mesh, TheDriverSolvesAgainOnTheRefinedMesh) {
  const int kNodes = 41;
  ASSERT_TRUE(Load(CatenaryModel(kSlack, kNodes, 0)));
  ASSERT_EQ(Solve(), 0);
  double uniform = PositionError(problem, kSlack);
  Release();

  std::string base = std::string(VARLO_BINARY_DIR) + "/mesh_driver_" + std::to_string(getpid());
  std::ofstream(base + ".vlo") << CatenaryModel(kSlack, kNodes, 4);
  Solution *s = CreateSolution();
  s->in_name = base + ".vlo";
  s->out_name = base + ".vrs";
  s->twoD = 1;
  s->static_only = 1;
  s->decimate = 1;
  s->output_map[1] = s->output_map[3] = 1;
  g_messages.clear();
  EXPECT_EQ(SolutionDriver(s), 0);
  EXPECT_TRUE(g_errors.empty()) << g_errors.front();
  EXPECT_NE(std::find(g_messages.begin(), g_messages.end(),
                      "mesh refined: solving again on the moved nodes"),
            g_messages.end());
  const Problem *p = s->problem;
  EXPECT_NE(p->node[2].ds, p->node[kNodes - 1].ds);  // no longer uniform
  EXPECT_LT(PositionError(p, kSlack), 0.6 * uniform);
  std::remove((base + ".vlo").c_str());
  std::remove((base + ".vrs").c_str());
  SetMessageProblem(nullptr);
  problem = nullptr;
  analysis = nullptr;
  environment = nullptr;
  FreeSolution(s);
}

}  // namespace
