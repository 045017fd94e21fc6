// Static equilibrium in two dimensions against closed forms and balances:
// the elastic catenary of a line with a given end force (with the order of
// convergence of the discretisation), the end forces of a line between two
// fixed points, the force balance of a subsurface mooring in a current,
// and the example models.
#include "solver/static_2d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/buoyancy.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "solver/expressions.h"
#include "solver/solve.h"
#include "solver/tension.h"

namespace {

std::vector<std::string> g_messages, g_errors;

// One model read from text or a file, made the current model of the run.
class StaticModel {
 public:
  ~StaticModel() { Release(); }

  ::testing::AssertionResult LoadText(const std::string &text) {
    static int count = 0;
    std::string name = std::string(VARLO_BINARY_DIR) + "/static_2d_test_" +
                       std::to_string(getpid()) + "_" + std::to_string(count++) + ".vlo";
    std::FILE *fp = std::fopen(name.c_str(), "w");
    if (!fp) return ::testing::AssertionFailure() << "cannot write " << name;
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
    ::testing::AssertionResult r = LoadFile(name);
    std::remove(name.c_str());
    return r;
  }

  ::testing::AssertionResult LoadFile(const std::string &path) {
    Release();
    run = CreateSolution();
    g_errors.clear();
    unsigned rc = ReadModelFile(path.c_str(), run->problem, run->analysis, run->environment, 0);
    if (rc != 0) {
      std::string said;
      for (const std::string &e : g_errors) said += "\n  " + e;
      return ::testing::AssertionFailure() << path << " does not read (" << rc << "):" << said;
    }
    problem = run->problem;
    analysis = run->analysis;
    environment = run->environment;
    problem->solution = run;
    SetMessageProblem(problem);
    FillInEnvironment(environment);
    FillInAnalysis(problem, analysis);
    FillInObjectProperties(problem, environment);
    ResetSolveDE();
    g_messages.clear();
    g_errors.clear();
    return ::testing::AssertionSuccess();
  }

  int Solve() {
    return SolveStaticProblem2D(0, problem->node, problem->num_nodes, problem->active,
                                problem->num_active, nullptr, nullptr);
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

  Solution *run = nullptr;
};

class Static2D : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageSink sink{};
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    sink.message = [](const char *text, void *) { g_messages.push_back(text); };
    SetMessageSink(&sink);
  }
  void TearDown() override {
    model.Release();
    SetMessageSink(nullptr);
  }
  bool Said(const std::string &prefix) const {
    for (const std::string &m : g_messages)
      if (m.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  StaticModel model;
};

// Cable force of a node: vertical and horizontal components.
void NodeForce(const Node *n, double &Fx, double &Fy) {
  double T = NodeTension(n), Sn = n->Y[2], phi = n->Y[3];
  Fx = T * std::cos(phi) - Sn * std::sin(phi);
  Fy = T * std::sin(phi) + Sn * std::cos(phi);
}

// --- The elastic catenary ---
//
// A uniform line of unstretched length L, wet weight w per length and axial
// stiffness EA, fixed at its lower end and pulled at its upper end by the
// force (H horizontal, P vertical). The cable force at arc length s from
// the lower end is (V(s), H) with V(s) = P - w (L - s), the tension
// T(s) = sqrt(V^2 + H^2), the strain T/EA, and the position follows from
// dx/ds = (1 + T/EA) V/T, dy/ds = (1 + T/EA) H/T:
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

// A general problem: the line above, lower end at height 50, no current.
std::string GeneralModel(const Catenary &c, int nodes, double EI) {
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "problem description\n type = general\n"
                "materials\n line\n d = 0.01 wet = %.17g ea = %.17g ei = %.17g gj = 1"
                " cdn = 1.2 cdt = 0.01\n"
                "anchors\n clump\n m = 1000 wet = 8000 d = 1 cdn = 1\n"
                "layout\n terminal = { anchor = clump z = 50 }\n"
                " segment = { length = %.17g material = line nodes = (%d, 1.0) }\n"
                " terminal = { anchor = clump x-force = %.17g z-force = %.17g }\n"
                "environment\n rho = 1025 gravity = 9.81 depth = 500\n"
                "analysis parameters\n static-iterations = 200 static-relaxation = 1.0\n"
                " tolerance = 1e-13\n"
                "end\n",
                c.w, c.EA, EI, c.L, nodes, c.H, c.P);
  return buf;
}

struct CatenaryError {
  double position = 0;  // largest distance from the closed form, m
  double tension = 0;   // largest tension difference, N
  double angle = 0;     // largest angle difference, rad
};

CatenaryError CompareWithCatenary(const Problem *p, const Catenary &c) {
  CatenaryError err;
  for (int k = 1; k <= p->num_active; k++) {
    const Node *n = p->active[k];
    double s = n->s;
    double dx = n->x - (50 + c.x(s)), dy = n->y - c.y(s);
    err.position = std::max(err.position, std::hypot(dx, dy));
    err.tension = std::max(err.tension, std::fabs(NodeTension(n) - c.T(s)));
    err.angle = std::max(err.angle, std::fabs(n->Y[3] - std::atan2(c.H, c.V(s))));
  }
  return err;
}

// Stiff enough to matter (2.5 % strain at the top), with a bending
// stiffness whose boundary layers (sqrt(EI/T) ~ 1 mm) are far below the
// node spacing and whose effect on the shape is below 1e-9 m.
const Catenary kLine = {200.0, 2.5, 1.0e5, 2000.0, 1500.0};
constexpr double kTinyEI = 1e-4;

TEST_F(Static2D, GivenEndForceMatchesTheElasticCatenaryToSecondOrder) {
  const int elements[] = {25, 50, 100, 200, 400};
  std::vector<CatenaryError> errs;
  for (int ne : elements) {
    ASSERT_TRUE(model.LoadText(GeneralModel(kLine, ne + 1, kTinyEI)));
    ASSERT_EQ(model.Solve(), 0) << ne << " elements";
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
    errs.push_back(CompareWithCatenary(problem, kLine));
    // The top carries the applied force.
    double Fx, Fy;
    NodeForce(problem->active[problem->num_active], Fx, Fy);
    EXPECT_NEAR(Fx, kLine.P, 1e-6);
    EXPECT_NEAR(Fy, kLine.H, 1e-6);
    std::printf("catenary, %3d elements: position error %.3e m, tension %.3e N, angle %.3e rad\n",
                ne, errs.back().position, errs.back().tension, errs.back().angle);
  }
  for (size_t i = 1; i < errs.size(); i++) {
    double ratio = errs[i - 1].position / errs[i].position;
    std::printf("catenary, %d -> %d elements: position error ratio %.3f\n", elements[i - 1],
                elements[i], ratio);
    EXPECT_GT(ratio, 3.6) << elements[i];
    EXPECT_LT(ratio, 4.4) << elements[i];
  }
  // Second order with a small constant: the line is 200 m long.
  EXPECT_LT(errs[2].position, 1e-4);
  EXPECT_LT(errs[4].position, 1e-5);
  EXPECT_LT(errs[4].tension, 3e-5);
  RecordProperty("catenary_position_error_100", std::to_string(errs[2].position));
  RecordProperty("catenary_position_error_400", std::to_string(errs[4].position));
}

// --- The Jacobian ---
//
// Every stored entry of every block must be the derivative of its residual
// (checked by central differences of the residual itself, positions held
// fixed as the equations hold them), and every entry marked absent must
// have a zero derivative.

// A layout with every kind of block: a nonlinear rope, a connector and an
// attachment, a branch ending at an anchor, a current and bottom contact.
const char *kAllBlocks = R"(problem description
 type = subsurface
materials
 chain d = 0.026 wet = 28.2 ea = 1.4e7 ei = 10 gj = 5 cdn = 2.4 cdt = 0.2
 rope d = 0.02 wet = 0.5 ea = 2e5 ei = 0.5 gj = 0.2 cdn = 1.5 cdt = 0.05
   type = nonlinear t = 2e5*e + 3e6*e*e te = 2e5 + 6e6*e tee = 6e6 + 0*e
buoys
 topfloat type = sphere d = 1.2 m = 400 cdn = 0.65 cdt = 0.65
anchors
 clump m = 1000 wet = 8000 d = 1 cdn = 1.2
connectors
 shackle m = 1 wet = 8 d = 0.06 length = 0.1 cdn = 1.0 cdt = 0.5
 logger m = 3 wet = 12 d = 0.08 length = 0.5 cdn = 1.2 cdt = 0.1
layout
 terminal = { anchor = clump }
 segment = { length = 20 material = chain nodes = (6, 1.0) }
 connector = shackle
 branch = {
   segment = { length = 60 material = rope nodes = (7, 1.0) }
   terminal = { anchor = clump x = 50 z = 0 }
 }
 segment = { length = 80 material = rope nodes = (9, 1.0) attachments = logger : (4) }
 connector = shackle
 segment = { length = 5 material = chain nodes = (4, 1.0) }
 terminal = { buoy = topfloat }
environment
 rho = 1025 gravity = 9.81 depth = 120 bottom-stiffness = 50 bottom-friction = 0.3
 x-current = {sheared} 0.2 + 0.3 * (h < 60 ? 1 - h / 60 : 0)
analysis parameters
 static-iterations = 50 static-relaxation = 1 tolerance = 1e-6
end
)";

// With `ne` = 5 the height of each node above its chain's first node is the
// fifth unknown; the bottom reaction follows the height, so perturbing it
// moves the node (the update keeps the two together).
void CheckJacobian(int ne) {
  Problem *p = problem;
  ASSERT_EQ(p->num_branch, 1);
  // An arbitrary smooth state: strains, shears, angles and curvatures that
  // differ from node to node; positions integrated from it, then moved so
  // that part of the chain lies below the bottom.
  for (int k = 1; k <= p->num_active; k++) {
    Node *n = p->active[k];
    n->Y[1] = 0.002 + 0.001 * std::sin(0.7 * k);
    n->Y[2] = 3.0 * std::cos(1.3 * k);
    n->Y[3] = 0.4 + 0.3 * std::sin(0.5 * k);
    n->Y[4] = 0.01 * std::cos(0.9 * k);
  }
  StaticUpdate2D(p->active, p->num_active, 0, 0);
  // Lower the line below the bottom: with the stiff floor of the model the
  // chain rests with its full weight; with a soft one (and heights) it sinks
  // into the spring, whose reaction then depends on the height.
  double sink = 1.0;
  if (ne == 5) {
    environment->bottom_stiffness = 0.5;
    sink = 30.0;
  }
  for (int k = 1; k <= p->num_active; k++) p->active[k]->x -= sink;
  if (ne == 5) {
    for (int k = 1; k <= p->num_active; k++) {
      Node *n = p->active[k];
      const Node *start = n;
      while (start->prev_active) start = start->prev_active;
      n->Y[5] = n->x - start->x;
    }
  }

  const int rows = ne, cols = ne * (p->junction_size + 2) + 1;
  struct Block {
    int eq_type;
    Node *n, *nm;
    int num_rows;
    std::vector<Node *> columns;  // nodes of the column blocks, in order
  };
  std::vector<Block> blocks;
  int kinds[8] = {};
  for (int k = 1; k <= p->num_active; k++) {
    Node *n = p->active[k];
    int pos = n->position;
    if (k == 1) {
      blocks.push_back({BottomBoundary, n, n, ne == 5 ? 2 : 1, {n}});
      kinds[BottomBoundary]++;
      continue;
    }
    if (pos == BranchStart) {
      blocks.push_back({BranchStart, n, n, ne == 5 ? 2 : 1, {n}});
      kinds[BranchStart]++;
      continue;
    }
    std::vector<Node *> cols_of = {n->prev_active, n};
    if (pos == Junction)
      for (int j = 1; j <= n->segment->junction.num_nodes; j++)
        cols_of.push_back(n->segment->junction.node[j]);
    int first_type = (pos == TopBoundary || pos == BranchTerminal) ? Cable : pos;
    blocks.push_back({first_type, n, n->prev_active, ne, cols_of});
    kinds[first_type]++;
    if (pos == TopBoundary || pos == BranchTerminal) {
      blocks.push_back({pos, n, n, 3, {n}});
      kinds[pos]++;
    }
  }
  for (int kind :
       {Cable, BottomBoundary, TopBoundary, BranchStart, BranchTerminal, Connection, Junction})
    EXPECT_GT(kinds[kind], 0) << "no block of kind " << kind;

  int checked = 0;
  for (const Block &b : blocks) {
    int rhs = ne * static_cast<int>(b.columns.size()) + 1;
    BlockMatrix base(rows, cols), plus(rows, cols), minus(rows, cols);
    StaticDifeq2D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, base.rows(), p->active, 0, 0, 1.0);
    for (size_t cb = 0; cb < b.columns.size(); cb++) {
      for (int j = 1; j <= ne; j++) {
        Node *a = b.columns[cb];
        double h = (j == 2 ? 1e-3 : j == 5 ? 1e-6 : 1e-7);
        double saved = a->Y[j], saved_x = a->x;
        a->Y[j] = saved + h;
        if (j == 5) a->x = saved_x + h;
        StaticDifeq2D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, plus.rows(), p->active, 0, 0, 1.0);
        a->Y[j] = saved - h;
        if (j == 5) a->x = saved_x - h;
        StaticDifeq2D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, minus.rows(), p->active, 0, 0,
                      1.0);
        a->Y[j] = saved;
        a->x = saved_x;
        // Currents follow the heights too, but the equations hold them
        // fixed; below the floor there is no current, only the reaction.
        if (j == 5 && a->x >= 0) continue;
        for (int i = 1; i <= b.num_rows; i++) {
          double fd = (plus.rows()[i][rhs] - minus.rows()[i][rhs]) / (2 * h);
          double entry = base.rows()[i][static_cast<int>(cb) * ne + j];
          double scale = 1 + std::fabs(fd);
          if (entry == kAbsent) {
            EXPECT_NEAR(fd, 0.0, 1e-6 * scale)
                << "absent entry with a derivative: kind " << b.eq_type << ", node " << b.n->number
                << ", row " << i << ", column block " << cb + 1 << ", unknown " << j;
          } else {
            EXPECT_NEAR(entry, fd, 1e-5 * scale)
                << "kind " << b.eq_type << ", node " << b.n->number << ", row " << i
                << ", column block " << cb + 1 << ", unknown " << j;
            checked++;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 500);
  // With heights, the reaction's derivative is really exercised: some
  // stored entry on a height in a balance row is far from zero.
  if (ne == 5) {
    bool contact = false;
    for (const Block &b : blocks) {
      if (b.eq_type != Cable) continue;
      BlockMatrix m(rows, cols);
      int rhs = ne * 2 + 1;
      StaticDifeq2D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, m.rows(), p->active, 0, 0, 1.0);
      for (int i = 1; i <= 2; i++)
        if (std::fabs(m.rows()[i][ne + 5]) > 1e-3) contact = true;
    }
    EXPECT_TRUE(contact);
  }
}

TEST_F(Static2D, JacobianEntriesAreTheDerivativesOfTheResiduals) {
  ASSERT_TRUE(model.LoadText(kAllBlocks));
  CheckJacobian(4);
}

TEST_F(Static2D, JacobianWithHeightsHoldsTheBottomReactionsDerivative) {
  ASSERT_TRUE(model.LoadText(kAllBlocks));
  CheckJacobian(5);
}

// --- Both ends fixed ---
//
// The end forces of an elastic catenary through a given span, found here
// by nested bisection on the closed form: for a horizontal force H the
// height reached grows with the vertical force P, and with P chosen to
// reach the height, the span grows with H.
double Bisect(double lo, double hi, const std::function<double(double)> &f) {
  double flo = f(lo);
  for (int i = 0; i < 200; i++) {
    double mid = 0.5 * (lo + hi), fm = f(mid);
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

void SolveSpan(Catenary &c, double span_x, double span_y) {
  auto fit_height = [&](double H) {
    c.H = H;
    c.P = Bisect(-1e6, 1e6, [&](double P) {
      c.P = P;
      return c.x(c.L) - span_x;
    });
  };
  double H = Bisect(1e-3, 1e6, [&](double H) {
    fit_height(H);
    return c.y(c.L) - span_y;
  });
  fit_height(H);
}

TEST_F(Static2D, BothEndsFixedGiveTheEndForcesOfTheCatenaryThroughTheSpan) {
  // 200 m between (height 20, 0) and (height 80, 150).
  Catenary c = {200.0, 2.5, 1.0e5, 0.0, 0.0};
  SolveSpan(c, 60.0, 150.0);
  ASSERT_NEAR(c.x(c.L), 60.0, 1e-9);
  ASSERT_NEAR(c.y(c.L), 150.0, 1e-9);
  char text[2048];
  std::snprintf(
      text, sizeof text,
      "problem description\n type = horizontal\n"
      "materials\n line\n d = 0.01 wet = 2.5 ea = 1e5 ei = %g gj = 1 cdn = 1.2 cdt = 0.01\n"
      "anchors\n clump\n m = 1000 wet = 8000 d = 1 cdn = 1\n"
      "layout\n terminal = { anchor = clump x = 0 z = 20 }\n"
      " segment = { length = 200 material = line nodes = (401, 1.0) }\n"
      " terminal = { anchor = clump x = 150 z = 80 }\n"
      "environment\n rho = 1025 gravity = 9.81 depth = 500\n"
      "analysis parameters\n static-iterations = 100 static-relaxation = 1.0\n"
      " static-tolerance = 1e-12 static-outer-iterations = 2000\n"
      " static-outer-tolerance = 1e-7 static-outer-relaxation = 0.5\n"
      "end\n",
      kTinyEI);
  ASSERT_TRUE(model.LoadText(text));
  ASSERT_EQ(model.Solve(), 0) << g_errors.front();
  EXPECT_TRUE(g_errors.empty()) << g_errors.front();
  const Node *first = problem->active[1], *last = problem->active[problem->num_active];
  EXPECT_NEAR(last->x, 80.0, 1e-6);
  EXPECT_NEAR(last->y, 150.0, 1e-6);
  double Fx, Fy;
  NodeForce(last, Fx, Fy);
  EXPECT_NEAR(problem->terminal[2]->xforce, c.P, 2e-3);
  EXPECT_NEAR(problem->terminal[2]->yforce, c.H, 2e-3);
  EXPECT_NEAR(Fx, c.P, 2e-3);
  EXPECT_NEAR(Fy, c.H, 2e-3);
  NodeForce(first, Fx, Fy);
  EXPECT_NEAR(Fx, c.V(0), 2e-3);
  EXPECT_NEAR(Fy, c.H, 2e-3);
  std::printf("span: closed form H = %.6f, V = %.6f; solved %.6f, %.6f\n", c.H, c.P,
              problem->terminal[2]->yforce, problem->terminal[2]->xforce);
  EXPECT_TRUE(Said("Done. Fh1="));
}

// --- Positioned ends that converge fast ---

int g_solves = 0;  // relaxation iterations reported by the solver

// Count the outer steps (one position report each) and the relaxation
// iterations of a solve with both ends positioned.
void CountingSink() {
  MessageSink sink{};
  sink.error = [](const char *text, void *) { g_errors.push_back(text); };
  sink.message = [](const char *text, void *) { g_messages.push_back(text); };
  sink.info = [](double, int, double, void *) { g_solves++; };
  SetMessageSink(&sink);
}

int OuterSteps() {
  int n = 0;
  for (const std::string &m : g_messages)
    if (m.rfind("z [n]", 0) == 0) n++;
  return n;
}

TEST_F(Static2D, PositionedWireReachesATightToleranceInFewOuterSteps) {
  // 200 m of wire between (height 20, 0) and (height 50, 195): a taut span
  // whose end answers a change of force very differently along and across.
  CountingSink();
  Catenary c = {200.0, 2.5, 4.5e6, 0.0, 0.0};
  SolveSpan(c, 30.0, 195.0);
  ASSERT_TRUE(model.LoadText(
      "problem description\n type = horizontal\n"
      "materials\n wire d = 0.0127 wet = 2.5 ea = 4.5e6 ei = 1e-4 gj = 1 cdn = 1.4 cdt = 0.01\n"
      "anchors\n clump m = 1000 wet = 8000 d = 1 cdn = 1\n"
      "layout\n terminal = { anchor = clump x = 0 z = 20 }\n"
      " segment = { length = 200 material = wire nodes = (201, 1.0) }\n"
      " terminal = { anchor = clump x = 195 z = 50 }\n"
      "environment\n rho = 1025 gravity = 9.81 depth = 500\n"
      "analysis parameters\n static-iterations = 200 static-relaxation = 1.0\n"
      " static-tolerance = 1e-12 static-outer-iterations = 2000\n"
      " static-outer-tolerance = 1e-9\nend\n"));
  g_solves = 0;
  ASSERT_EQ(model.Solve(), 0);
  EXPECT_TRUE(g_errors.empty()) << g_errors.front();
  const Node *last = problem->active[problem->num_active];
  EXPECT_NEAR(last->x, 50.0, 1e-9);
  EXPECT_NEAR(last->y, 195.0, 1e-9);
  EXPECT_LT(OuterSteps(), 20);
  // The discretised line agrees with the closed form to its truncation
  // error (200 elements).
  EXPECT_NEAR(problem->terminal[2]->yforce, c.H, 1e-3 * c.H);
  EXPECT_NEAR(problem->terminal[2]->xforce, c.P, 1e-3 * c.P);
  std::printf("positioned wire: %d outer steps, %d relaxation iterations\n", OuterSteps(),
              g_solves);
}

// A heavy chain of length L = 160 m (w = 1100 N/m, EA = 5e8 N) from an
// anchor on the floor at (0, 0) to a fairlead 30 m up and 152 m across:
// about half of it lies on the floor. On a frictionless floor the grounded
// length carries the horizontal force H unchanged, and the suspended length
// Ls rises from a horizontal touchdown, so that with the catenary above
// (its lower end at the touchdown, V(0) = 0, top force P = w Ls):
//   fairlead height   x(Ls)                  = 30
//   fairlead across   (L - Ls)(1 + H/EA) + y(Ls) = 152
// (the grounded part stretched by H/EA). H comes from the height for a
// given Ls, Ls from the span by bisection; the fairlead tension is
// sqrt(H^2 + (w Ls)^2), the anchor's is H.
TEST_F(Static2D, GroundedChainMatchesTheElasticCatenaryWithAGroundedPart) {
  CountingSink();
  const double L = 160, w = 1100, EA = 5e8, X = 30, Y = 152;
  Catenary hang = {0, w, EA, 0, 0};
  auto fit_height = [&](double Ls) {
    hang.L = Ls;
    hang.H = Bisect(1.0, 1e8, [&](double H) {
      hang.H = H;
      hang.P = w * Ls;
      return X - hang.x(Ls);
    });
    hang.P = w * Ls;
  };
  double Ls = Bisect(X + 1e-6, L, [&](double Ls) {
    fit_height(Ls);
    return (L - Ls) * (1 + hang.H / EA) + hang.y(Ls) - Y;
  });
  fit_height(Ls);
  ASSERT_NEAR(hang.x(Ls), X, 1e-9);
  ASSERT_NEAR((L - Ls) * (1 + hang.H / EA) + hang.y(Ls), Y, 1e-6);
  ASSERT_GT(L - Ls, 0.3 * L);  // a good part lies on the floor
  const double anchor = hang.H, fairlead = std::hypot(hang.H, w * Ls);

  ASSERT_TRUE(model.LoadText(
      "problem description\n type = horizontal\n"
      "materials\n chain d = 0.076 wet = 1100 ea = 5e8 ei = 1e-4 gj = 1 cdn = 2.4 cdt = 0.2\n"
      "anchors\n clump m = 1000 wet = 8000 d = 1 cdn = 1\n"
      "layout\n terminal = { anchor = clump x = 0 z = 0 }\n"
      " segment = { length = 160 material = chain nodes = (161, 1.0) }\n"
      " terminal = { anchor = clump x = 152 z = 30 }\n"
      "environment\n rho = 1025 gravity = 9.81 depth = 100 bottom-stiffness = 1e6\n"
      "analysis parameters\n static-iterations = 2000 static-relaxation = 1.0\n"
      " static-tolerance = 1e-9 static-outer-iterations = 500\n"
      " static-outer-tolerance = 1e-7\nend\n"));
  g_solves = 0;
  ASSERT_EQ(model.Solve(), 0);
  EXPECT_TRUE(g_errors.empty()) << g_errors.front();
  const Node *first = problem->active[1], *last = problem->active[problem->num_active];
  EXPECT_NEAR(last->x, X, 1e-6);
  EXPECT_NEAR(last->y, Y, 1e-6);
  EXPECT_NEAR(NodeTension(last), fairlead, 1e-3 * fairlead);
  EXPECT_NEAR(NodeTension(first), anchor, 1e-3 * anchor);
  // The grounded nodes rest on the floor (sunk by about w / stiffness).
  int resting = 0;
  for (int k = 1; k <= problem->num_active; k++) {
    const Node *n = problem->active[k];
    EXPECT_GT(n->x, -3 * w / 1e6) << "node " << k;
    if (n->x < 0) resting++;
  }
  EXPECT_NEAR(resting, L - Ls, 5);
  // Few outer steps, and few relaxation iterations in all.
  EXPECT_LT(OuterSteps(), 30);
  EXPECT_LT(g_solves, 1000);
  std::printf(
      "grounded chain: fairlead %.3f N (closed form %.3f), anchor %.3f N (%.3f), "
      "%d resting nodes (grounded length %.2f m), %d outer steps, %d relaxation "
      "iterations\n",
      NodeTension(last), fairlead, NodeTension(first), anchor, resting, L - Ls, OuterSteps(),
      g_solves);
}

// --- A subsurface mooring in a uniform current ---
//
// The line as a whole is in equilibrium: the anchor holds the buoy's drag
// plus the drag of every element, connector and attachment, and the buoy's
// net buoyancy less every weight and the vertical part of the drag. The
// loads are summed here from the model's inputs, element by element with
// the trapezoidal rule, so the balance holds to the discretisation error.
const char *kMooring = R"(problem description
 type = subsurface
materials
 chain d = 0.026 wet = 28.2 ea = 1.4e7 ei = 10 gj = 5 cdn = 2.4 cdt = 0.2
 wire d = 0.0127 wet = 2.5 ea = 4.5e6 ei = 1.5 gj = 1 cdn = 1.4 cdt = 0.01
buoys
 topfloat type = sphere d = 1.22 m = 450 cdn = 0.65 cdt = 0.65
anchors
 clump m = 1000 wet = 8500 d = 0.9 cdn = 1.2
connectors
 release m = 32 wet = 210 d = 0.2 length = 0.85 cdn = 1.2 cdt = 0.1
 logger m = 2.5 wet = 12 d = 0.08 length = 0.5 cdn = 1.2 cdt = 0.1
layout
 terminal = { anchor = clump }
 segment = { length = 5 material = chain nodes = (11, 1.0) }
 connector = release
 segment = { length = 500 material = wire nodes = (501, 1.0) attachments = logger : (101 301) }
 terminal = { buoy = topfloat }
environment
 rho = 1025 gravity = 9.81 depth = 600
 x-current = {uniform} 0.5
analysis parameters
 static-iterations = 200 static-relaxation = 1 tolerance = 1e-12
end
)";

TEST_F(Static2D, SubsurfaceAnchorHoldsTheDragAndTheNetBuoyancy) {
  ASSERT_TRUE(model.LoadText(kMooring));
  ASSERT_EQ(model.Solve(), 0);
  EXPECT_TRUE(g_errors.empty()) << g_errors.front();
  const double rho = 1025, g = 9.81, U = 0.5, pi = 3.14159265358979323846;
  // Drag factors from the inputs: normal 1/2 rho d Cdn, tangential
  // 1/2 rho pi d Cdt per length; 1/2 rho pi d^2/4 Cd for a connector.
  auto cable_factors = [&](const Material *m, double &ft, double &fn) {
    if (m->d == 0.026) {
      fn = 0.5 * rho * 0.026 * 2.4;
      ft = 0.5 * rho * pi * 0.026 * 0.2;
    } else {
      fn = 0.5 * rho * 0.0127 * 1.4;
      ft = 0.5 * rho * pi * 0.0127 * 0.01;
    }
  };
  const double logger_n = 0.5 * rho * pi * 0.08 * 0.08 / 4 * 1.2;
  const double logger_t = 0.5 * rho * pi * 0.08 * 0.08 / 4 * 0.1;
  const double release_n = 0.5 * rho * pi * 0.2 * 0.2 / 4 * 1.2;
  // Load per length at a node (x up, y along the current) in an element of
  // length ds, and the weight per length.
  auto load = [&](const Node *n, double ds, double &fx, double &fy) {
    double ft, fn;
    cable_factors(n->material, ft, fn);
    double wet = n->material->d == 0.026 ? 28.2 : 2.5;
    if (n->attachment) {
      ft += logger_t / ds;
      fn += logger_n / ds;
      wet += 12 / ds;
    }
    double c = std::cos(n->Y[3]), s = std::sin(n->Y[3]), q = std::sqrt(1 + n->Y[1]);
    double ut = U * s, un = U * c;  // current (0, U) in tangential and normal parts
    double Dt = q * ft * ut * std::fabs(ut), Dn = q * fn * un * std::fabs(un);
    fx = Dt * c - Dn * s - wet;
    fy = Dt * s + Dn * c;
  };
  double Sx = 0, Sy = 0;  // loads summed along the line
  const Problem *p = problem;
  for (int k = 2; k <= p->num_active; k++) {
    const Node *n = p->active[k], *m = n->prev_active;
    if (n->position == Connection) {
      Sy += release_n * U * U;
      Sx -= 210;
      continue;
    }
    double fxm, fym, fxk, fyk;
    load(m, m->ds, fxm, fym);
    load(n, m->ds, fxk, fyk);
    Sx += 0.5 * m->ds * (fxm + fxk);
    Sy += 0.5 * m->ds * (fym + fyk);
  }
  // Buoy: a sphere of 1.22 m, fully immersed.
  double S = pi * 1.22 * 1.22 / 4, B = rho * g * pi * std::pow(1.22, 3) / 6;
  double buoy_drag = 0.5 * rho * S * 0.65 * U * U, net = B - 450 * g;
  double Fx, Fy;
  NodeForce(p->active[1], Fx, Fy);
  std::printf("mooring: anchor force (%.6f, %.6f), balance (%.6f, %.6f)\n", Fy, Fx, buoy_drag + Sy,
              net + Sx);
  EXPECT_NEAR(Fy, buoy_drag + Sy, 2e-3);
  EXPECT_NEAR(Fx, net + Sx, 2e-3);
  // The line is really pulled over: the drag is a good part of the pull.
  EXPECT_GT(Fy, 100.0);
  EXPECT_TRUE(Said("Buoy depth="));
}

// --- Still water ---
//
// Without current or wind nothing pulls a mooring sideways: the line hangs
// straight up from its anchor, and the tension at any point is the net
// lift of the buoy less the wet weight of everything between that point
// and the buoy (chain and nylon per unstretched metre, the shackle where
// the line passes it). The lift is worked out here from the buoy's shape:
// a cylinder of diameter 2 m at its draft, or a fully immersed sphere.
const char *kStillWaterLines = R"(materials
 chain d = 0.026 wet = 28.2 ea = 1.4e7 ei = 10 gj = 5 cdn = 2.4 cdt = 0.2
 nylon d = 0.019 wet = 0.28 ea = 1.2e5 ei = 0.5 gj = 0.2 cdn = 1.5 cdt = 0.01
buoys
 discus type = cylinder d = 2.0 h = 1.2 m = 800 cdn = 0.8 cdt = 0.8 cdw = 1.0 sw = 1.5
 topfloat type = sphere d = 1.22 m = 450 cdn = 0.65 cdt = 0.65
anchors
 clump m = 1000 wet = 8500 d = 0.9 cdn = 1.2 cdt = 1.2
connectors
 shackle m = 0.7 wet = 6 d = 0.05 length = 0.08 cdn = 1.0 cdt = 1.0
layout
 terminal = { anchor = clump }
 segment = { length = 5 material = chain nodes = (6, 1.0) }
 connector = shackle
 segment = { length = 90 material = nylon nodes = (46, 1.0) }
)";

TEST_F(Static2D, StillWaterMooringsHangVertically) {
  const double rho = 1025, g = 9.81, pi = 3.14159265358979323846;
  struct Case {
    const char *type, *buoy;
    double depth;
  };
  const Case cases[] = {{"surface", "discus", 100}, {"subsurface", "topfloat", 150}};
  for (const Case &c : cases) {
    char text[4096];
    std::snprintf(text, sizeof text,
                  "problem description\n type = %s\n%s terminal = { buoy = %s }\n"
                  "environment\n rho = 1025 gravity = 9.81 depth = %g bottom-stiffness = 1000\n"
                  "analysis parameters\n static-iterations = 500 static-relaxation = 1.0\n"
                  " tolerance = 1e-10 static-outer-iterations = 200\n"
                  " static-outer-tolerance = 1e-6\nend\n",
                  c.type, kStillWaterLines, c.buoy, c.depth);
    ASSERT_TRUE(model.LoadText(text)) << c.type;
    ASSERT_EQ(model.Solve(), 0) << c.type;
    EXPECT_TRUE(g_errors.empty()) << c.type << ": " << g_errors.front();
    const Problem *p = problem;
    const Node *last = p->active[p->num_active];
    double lift;
    if (std::string(c.buoy) == "discus") {
      // The buoy floats at the draft its pull holds it at, and the line's
      // top reaches it (within the outer tolerance of the draft).
      double draft = p->terminal[2]->buoy->draft;
      EXPECT_NEAR(environment->surface - last->x, draft, 1e-6 * draft) << c.type;
      lift = rho * g * pi * draft - 800 * g;  // cylinder of radius 1
      EXPECT_GT(draft, 0.1);
      EXPECT_LT(draft, 1.2);
    } else {
      lift = rho * g * pi * std::pow(1.22, 3) / 6 - 450 * g;
    }
    const double top_s = last->s;
    for (int k = 1; k <= p->num_active; k++) {
      const Node *n = p->active[k];
      EXPECT_NEAR(n->y, 0.0, 1e-9) << c.type << " node " << k;
      EXPECT_NEAR(std::sin(n->Y[3]), 0.0, 1e-9) << c.type << " node " << k;
      // Weight above the node: nylon from the top down, all 90 m of it and
      // the shackle for a chain node (arc length counts the shackle's
      // 0.08 m, which weighs only its 6 N), chain from 5 m down.
      double above;
      if (n->material->d == 0.019)
        above = 0.28 * (top_s - n->s);
      else
        above = 0.28 * 90 + 6 + 28.2 * (5 - n->s);
      EXPECT_NEAR(NodeTension(n), lift - above, 1e-3) << c.type << " node " << k;
    }
    std::printf("still water %s: top tension %.4f N (lift %.4f N), anchor %.4f N\n", c.type,
                NodeTension(last), lift, NodeTension(p->active[1]));
  }
}

// --- Example models ---
//
// Each two-dimensional static example is solved with its own data. Those
// whose data cannot reach equilibrium must say so (error code and message)
// instead of returning a shape as if it were the answer; two of them are
// also solved with the one missing datum (a bottom stiffness) added to a
// copy of their text, to show that the data, not the solver, stops them.

int g_iterations = 0;  // relaxation iterations (progress reports)

struct ExampleCase {
  const char *file;
  bool converges;            // reaches equilibrium with its own data
  const char *insert_after;  // text to find in the model, or null
  const char *insert;        // added after it
};

TEST_F(Static2D, ExampleModels) {
  MessageSink sink{};
  sink.error = [](const char *text, void *) { g_errors.push_back(text); };
  sink.message = [](const char *text, void *) { g_messages.push_back(text); };
  sink.info = [](double, int, double, void *) { g_iterations++; };
  SetMessageSink(&sink);
  // Some examples set values through pre-processor macros.
  SetupCpp("/usr/bin/cpp", nullptr, nullptr);
  // Every example meant for a 2-D static solution reaches equilibrium.
  const ExampleCase cases[] = {
      {"general", true, nullptr, nullptr},    {"subsurface", true, nullptr, nullptr},
      {"branch", true, nullptr, nullptr},     {"towing", true, nullptr, nullptr},
      {"webster", true, nullptr, nullptr},    {"surface", true, nullptr, nullptr},
      {"waves", true, nullptr, nullptr},      {"horizontal", true, nullptr, nullptr},
      {"drifter", true, nullptr, nullptr},    {"riser", true, nullptr, nullptr},
      {"deployment", true, nullptr, nullptr},
  };
  for (const ExampleCase &c : cases) {
    std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/" + c.file + ".vlo";
    if (c.insert_after) {
      std::FILE *fp = std::fopen(path.c_str(), "r");
      ASSERT_NE(fp, nullptr) << path;
      std::string text;
      char buf[4096];
      size_t got;
      while ((got = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, got);
      std::fclose(fp);
      size_t at = text.find(c.insert_after);
      ASSERT_NE(at, std::string::npos) << c.file;
      text.insert(at + std::strlen(c.insert_after), c.insert);
      ASSERT_TRUE(model.LoadText(text)) << c.file;
    } else {
      ASSERT_TRUE(model.LoadFile(path)) << c.file;
    }
    g_iterations = 0;
    int rc = model.Solve();
    int code = GetError();
    int outer = 0;
    for (const std::string &m : g_messages)
      if (m.rfind("z [n]", 0) == 0 || m.rfind("(", 0) == 0 || m.rfind("speed =", 0) == 0) outer++;
    // Every anchored branch ends on its anchor.
    for (int i = 1; i <= problem->num_branch; i++) {
      const Branch *b = problem->branch[i];
      if (!c.converges || !b->terminal->anchor) continue;
      EXPECT_NEAR(b->last->x, b->terminal->x, 0.01) << c.file;
      EXPECT_NEAR(b->last->y, b->terminal->y, 0.01) << c.file;
    }
    std::string last = g_messages.empty() ? "" : g_messages.back();
    std::printf(
        "example %-10s%s: rc %d, error code %d, %d relaxation iterations, %d outer "
        "resolutions\n    %s\n",
        c.file, c.insert ? " (+bottom)" : "", rc, code, g_iterations, outer, last.c_str());
    if (c.converges) {
      EXPECT_EQ(rc, 0) << c.file;
      EXPECT_TRUE(g_errors.empty()) << c.file << ": " << g_errors.front();
      EXPECT_NE(code, ErrBuoySubmerged) << c.file;
      EXPECT_NE(code, ErrBuoyOutOfWater) << c.file;
    } else {
      EXPECT_EQ(code, ErrIterations) << c.file;
      ASSERT_FALSE(g_errors.empty()) << c.file;
      EXPECT_TRUE(g_errors.back() == "never converged on outer iterations" ||
                  g_errors.back() == "static solution stopped at the iteration limit")
          << c.file << ": " << g_errors.back();
    }
  }
}

}  // namespace
