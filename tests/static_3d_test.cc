// Static equilibrium in three dimensions against closed forms and
// invariants: the elastic catenary pulled in any vertical plane (with the
// order of convergence of the discretisation), the exact Jacobian of every
// block, the shear of a line bent in one plane against the two-dimensional
// rule, a mooring in a current turned by any angle against the same
// mooring in two dimensions, and a drifter whose drift speed resolves.
#include "solver/static_3d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/buoyancy.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "solver/solve.h"
#include "solver/static_2d.h"
#include "solver/tension.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
std::vector<std::string> g_messages, g_errors;

// One model read from text, made the current model of the run.
struct Model {
  ~Model() { Release(); }

  ::testing::AssertionResult Load(const std::string &text) {
    Release();
    static int count = 0;
    std::string name = std::string(VARLO_BINARY_DIR) + "/static_3d_test_" +
                       std::to_string(getpid()) + "_" + std::to_string(count++) + ".vlo";
    std::FILE *fp = std::fopen(name.c_str(), "w");
    if (!fp) return ::testing::AssertionFailure() << "cannot write " << name;
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
    run = CreateSolution();
    g_errors.clear();
    unsigned rc = ReadModelFile(name.c_str(), run->problem, run->analysis, run->environment, 0);
    std::remove(name.c_str());
    if (rc != 0) {
      std::string said;
      for (const std::string &e : g_errors) said += "\n  " + e;
      return ::testing::AssertionFailure() << "model does not read:" << said;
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

  int Solve(bool twoD) {
    auto solver = twoD ? SolveStaticProblem2D : SolveStaticProblem3D;
    return solver(0, problem->node, problem->num_nodes, problem->active, problem->num_active,
                  nullptr, nullptr);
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

class Static3D : public ::testing::Test {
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
  std::string Errors() const { return g_errors.empty() ? "" : g_errors.front(); }
  Model model;
};

// What a node holds, in fixed axes: position, tension and cable force.
struct State {
  double x, y, z, T, F[3];
};

std::vector<State> States(bool twoD) {
  std::vector<State> out;
  for (int k = 1; k <= problem->num_active; k++) {
    const Node *n = problem->active[k];
    State s{n->x, n->y, n->z, NodeTension(n), {0, 0, 0}};
    if (twoD) {
      double phi = n->Y[3], Sn = n->Y[2];
      s.F[0] = s.T * std::cos(phi) - Sn * std::sin(phi);
      s.F[1] = s.T * std::sin(phi) + Sn * std::cos(phi);
    } else {
      NodeForce3D(n, s.F);
    }
    out.push_back(s);
  }
  return out;
}

// --- The elastic catenary in a vertical plane ---
//
// A uniform line of unstretched length L, wet weight w per length and axial
// stiffness EA, fixed at its lower end and pulled at its upper end by the
// horizontal force H along the azimuth th and the vertical force P. In its
// plane the cable force at arc length s is (V(s), H) with V(s) = P - w(L - s)
// and T(s) = sqrt(V^2 + H^2); the height and the distance along th are
//   x(s) = x0 + (T(s) - T(0))/w + (V(0) s + w s^2/2)/EA
//   r(s) = (H/w) [asinh(V(s)/H) - asinh(V(0)/H)] + H s/EA.
struct Catenary {
  double L, w, EA, H, P;
  double V(double s) const { return P - w * (L - s); }
  double T(double s) const { return std::hypot(V(s), H); }
  double x(double s) const { return (T(s) - T(0)) / w + (V(0) * s + w * s * s / 2) / EA; }
  double r(double s) const {
    return (H / w) * (std::asinh(V(s) / H) - std::asinh(V(0) / H)) + H * s / EA;
  }
};

const Catenary kLine = {200.0, 2.5, 1.0e5, 2000.0, 1500.0};

// A general problem: the line above, lower end at height 50. The model
// file's x and y are the horizontal axes y and z here.
std::string CatenaryModel(int nodes, double th) {
  char buf[2048];
  std::snprintf(buf, sizeof buf,
                "problem description\n type = general\n"
                "materials\n line\n d = 0.01 wet = 2.5 ea = 1e5 ei = 1e-4 gj = 1e-4"
                " cdn = 1.2 cdt = 0.01\n"
                "anchors\n clump\n m = 1000 wet = 8000 d = 1 cdn = 1\n"
                "layout\n terminal = { anchor = clump z = 50 }\n"
                " segment = { length = 200 material = line nodes = (%d, 1.0) }\n"
                " terminal = { anchor = clump x-force = %.17g y-force = %.17g z-force = %.17g }\n"
                "environment\n rho = 1025 gravity = 9.81 depth = 500\n"
                "analysis parameters\n static-iterations = 200 static-relaxation = 1.0\n"
                " tolerance = 1e-12\nend\n",
                nodes, kLine.H * std::cos(th), kLine.H * std::sin(th), kLine.P);
  return buf;
}

TEST_F(Static3D, CatenaryInAnyVerticalPlaneIsTheClosedFormToSecondOrder) {
  const double azimuths[] = {0.0, 0.6, kPi / 2, 2.5, -2.0};
  for (double th : azimuths) {
    double err[2];
    const int elements[2] = {50, 100};
    for (int i = 0; i < 2; i++) {
      ASSERT_TRUE(model.Load(CatenaryModel(elements[i] + 1, th)));
      ASSERT_EQ(model.Solve(false), 0) << th;
      EXPECT_TRUE(g_errors.empty()) << th << ": " << Errors();
      double worst = 0, worst_T = 0;
      for (int k = 1; k <= problem->num_active; k++) {
        const Node *n = problem->active[k];
        double r = kLine.r(n->s);
        double d =
            std::sqrt(std::pow(n->x - 50 - kLine.x(n->s), 2) +
                      std::pow(n->y - r * std::cos(th), 2) + std::pow(n->z - r * std::sin(th), 2));
        worst = std::max(worst, d);
        worst_T = std::max(worst_T, std::fabs(NodeTension(n) - kLine.T(n->s)));
      }
      err[i] = worst;
      // The top carries the applied force.
      double F[3];
      NodeForce3D(problem->active[problem->num_active], F);
      EXPECT_NEAR(F[0], kLine.P, 1e-6) << th;
      EXPECT_NEAR(F[1], kLine.H * std::cos(th), 1e-6) << th;
      EXPECT_NEAR(F[2], kLine.H * std::sin(th), 1e-6) << th;
      if (i == 1) {
        EXPECT_LT(worst_T, 5e-4) << th;
      }
    }
    double ratio = err[0] / err[1];
    std::printf("catenary at azimuth %5.2f: position error %.3e m (50), %.3e m (100), ratio %.3f\n",
                th, err[0], err[1], ratio);
    EXPECT_GT(ratio, 3.6) << th;
    EXPECT_LT(ratio, 4.4) << th;
    // Second order with a small constant: the line is 200 m long.
    EXPECT_LT(err[1], 3e-4) << th;
  }
}

// --- The shear of a line bent in one plane ---
//
// A shape with the angle phi(s) = 0.3 + 0.8 sin(s/60) from the vertical,
// given by angles in two dimensions and by frames in the vertical plane of
// azimuth th in three. Exactly, the curvature is phi' = (0.8/60) cos(s/60)
// and the shear force is -EI phi''/(1 + e)^3 along the in-plane normal
// (-sin phi, cos phi cos th, cos phi sin th); in three dimensions the turn
// is about the plane's normal, (Om2, Om3) = phi' (sin th, -cos th). Both
// rules must give these to their truncation error (40 elements of 5 m)
// away from the ends, where the one-sided differences are of first order.
TEST_F(Static3D, BendingDerivativesOfAPlaneShapeFollowTheTwoDimensionalRule) {
  ASSERT_TRUE(model.Load(CatenaryModel(41, 0.0)));
  const double EI = problem->active[1]->material->EI;
  auto phi = [](double s) { return 0.3 + 0.8 * std::sin(s / 60.0); };
  auto dphi = [](double s) { return 0.8 / 60.0 * std::cos(s / 60.0); };
  auto ddphi = [](double s) { return -0.8 / 3600.0 * std::sin(s / 60.0); };
  for (int k = 1; k <= problem->num_active; k++)
    problem->active[k]->Y[1] = 0.01 + 0.002 * std::sin(0.3 * k);
  double Smax = 0;
  for (int k = 1; k <= problem->num_active; k++) {
    const Node *n = problem->active[k];
    Smax = std::max(Smax, EI * std::fabs(ddphi(n->s)) / std::pow(1 + n->Y[1], 3));
  }
  const double Omax = 0.8 / 60.0;
  for (int k = 1; k <= problem->num_active; k++)
    problem->active[k]->Y[3] = phi(problem->active[k]->s);
  BendingDerivatives2D(problem->active[1]);
  const int inner_first = 3, inner_last = problem->num_active - 2;
  for (int k = inner_first; k <= inner_last; k++) {
    const Node *n = problem->active[k];
    double exact = -EI * ddphi(n->s) / std::pow(1 + n->Y[1], 3);
    EXPECT_NEAR(n->Y[2], exact, 0.03 * Smax) << "2-D node " << k;
    EXPECT_NEAR(n->Y[4], dphi(n->s), 3e-3 * Omax) << "2-D node " << k;
  }
  for (double th : {0.0, 0.9, -2.2}) {
    for (int k = 1; k <= problem->num_active; k++) {
      Node *n = problem->active[k];
      double p = phi(n->s);
      n->Y[4] = 0;
      n->Y[5] = std::cos(p / 2);
      n->Y[6] = std::sin(p / 2) * std::cos(th);
      n->Y[7] = std::sin(p / 2) * std::sin(th);
    }
    BendingDerivatives3D(problem->active[1]);
    for (int k = inner_first; k <= inner_last; k++) {
      const Node *n = problem->active[k];
      double B[4] = {n->Y[4], n->Y[5], n->Y[6], n->Y[7]}, t[3], nv[3], bv[3];
      Frame3D(B, t, nv, bv);
      double p = phi(n->s), exact = -EI * ddphi(n->s) / std::pow(1 + n->Y[1], 3);
      const double normal[3] = {-std::sin(p), std::cos(p) * std::cos(th),
                                std::cos(p) * std::sin(th)};
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(n->Y[2] * nv[c] + n->Y[3] * bv[c], exact * normal[c], 0.03 * Smax)
            << "th " << th << ", node " << k << ", axis " << c;
      EXPECT_NEAR(n->Y[8], 0.0, 1e-12) << "th " << th << ", node " << k;
      EXPECT_NEAR(n->Y[9], dphi(n->s) * std::sin(th), 3e-3 * Omax) << "th " << th << ", node " << k;
      EXPECT_NEAR(n->Y[10], -dphi(n->s) * std::cos(th), 3e-3 * Omax)
          << "th " << th << ", node " << k;
    }
  }
}

// --- The Jacobian ---
//
// Every stored entry of every block must be the derivative of its residual
// (central differences of the residual, positions held fixed as the
// equations hold them), and every entry marked absent must have a zero
// derivative. A layout with every kind of block: a nonlinear rope, a
// connector and an attachment, a branch ending at an anchor, a current in
// a direction of its own and bottom contact.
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
   terminal = { anchor = clump x = 50 y = 10 z = 0 }
 }
 segment = { length = 80 material = rope nodes = (9, 1.0) attachments = logger : (4) }
 connector = shackle
 segment = { length = 5 material = chain nodes = (4, 1.0) }
 terminal = { buoy = topfloat }
environment
 rho = 1025 gravity = 9.81 depth = 120 bottom-stiffness = 0.5 bottom-friction = 0.3
 x-current = {sheared} 0.2 + 0.3 * (h < 60 ? 1 - h / 60 : 0)
 y-current = {cross} 0.15
analysis parameters
 static-iterations = 50 static-relaxation = 1 tolerance = 1e-6
end
)";

void CheckJacobian(int ne) {
  Problem *p = problem;
  ASSERT_EQ(p->num_branch, 1);
  // A smooth state off any plane: strains, shears, a unit frame turning in
  // all three ways and rates of turn that differ from node to node.
  for (int k = 1; k <= p->num_active; k++) {
    Node *n = p->active[k];
    n->Y[1] = 0.002 + 0.001 * std::sin(0.7 * k);
    n->Y[2] = 3.0 * std::cos(1.3 * k);
    n->Y[3] = -2.0 * std::sin(0.9 * k);
    double B[4] = {0.2 * std::sin(0.4 * k), 0.8 + 0.1 * std::cos(0.3 * k), 0.5 + 0.2 * std::sin(k),
                   0.3 * std::cos(0.6 * k)};
    double norm = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2] + B[3] * B[3]);
    for (int i = 0; i < 4; i++) n->Y[4 + i] = B[i] / norm;
    n->Y[8] = 0.004 * std::sin(1.1 * k);
    n->Y[9] = 0.01 * std::cos(0.9 * k);
    n->Y[10] = 0.02 * std::sin(0.5 * k);
  }
  StaticUpdate3D(p->active, p->num_active, 0, 0);
  // Sink the line 30 m: part of it sinks into the soft floor, whose reaction
  // then depends on the heights.
  for (int k = 1; k <= p->num_active; k++) p->active[k]->x -= 30.0;
  for (int k = 1; k <= p->num_active; k++) {
    Node *n = p->active[k];
    const Node *start = n;
    while (start->prev_active) start = start->prev_active;
    n->Y[11] = n->x - start->x;
  }
  const int extra = ne - 10;  // the height row at each chain start
  const int rows = ne, cols = ne * (p->junction_size + 2) + 1;
  struct Block {
    int eq_type;
    Node *n, *nm;
    int num_rows;
    std::vector<Node *> columns;
  };
  std::vector<Block> blocks;
  int kinds[8] = {};
  for (int k = 1; k <= p->num_active; k++) {
    Node *n = p->active[k];
    int pos = n->position;
    if (k == 1 || pos == BranchStart) {
      int kind = k == 1 ? BottomBoundary : BranchStart;
      blocks.push_back({kind, n, n, 4 + extra, {n}});
      kinds[kind]++;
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
      blocks.push_back({pos, n, n, 6, {n}});
      kinds[pos]++;
    }
  }
  for (int kind :
       {Cable, BottomBoundary, TopBoundary, BranchStart, BranchTerminal, Connection, Junction})
    EXPECT_GT(kinds[kind], 0) << "no block of kind " << kind;

  int checked = 0;
  bool contact = false;
  for (const Block &b : blocks) {
    int rhs = ne * static_cast<int>(b.columns.size()) + 1;
    BlockMatrix base(rows, cols), plus(rows, cols), minus(rows, cols);
    StaticDifeq3D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, base.rows(), p->active, 0, 0, 1.0);
    for (size_t cb = 0; cb < b.columns.size(); cb++) {
      for (int j = 1; j <= ne; j++) {
        Node *a = b.columns[cb];
        double h = (j == 2 || j == 3) ? 1e-3 : j == 11 ? 1e-6 : 1e-7;
        double saved = a->Y[j], saved_x = a->x;
        a->Y[j] = saved + h;
        if (j == 11) a->x = saved_x + h;
        StaticDifeq3D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, plus.rows(), p->active, 0, 0, 1.0);
        a->Y[j] = saved - h;
        if (j == 11) a->x = saved_x - h;
        StaticDifeq3D(b.eq_type, b.n, b.nm, ne, rhs, b.num_rows, minus.rows(), p->active, 0, 0,
                      1.0);
        a->Y[j] = saved;
        a->x = saved_x;
        // Currents follow the heights too, but the equations hold them
        // fixed; below the floor there is no current, only the reaction.
        if (j == 11 && a->x >= 0) continue;
        for (int i = 1; i <= b.num_rows; i++) {
          double fd = (plus.rows()[i][rhs] - minus.rows()[i][rhs]) / (2 * h);
          double entry = base.rows()[i][static_cast<int>(cb) * ne + j];
          double scale = 1 + std::fabs(fd);
          if (entry == kAbsent) {
            EXPECT_NEAR(fd, 0.0, 1e-6 * scale)
                << "absent entry with a derivative: kind " << b.eq_type << ", node " << b.n->number
                << ", row " << i << ", column block " << cb + 1 << ", unknown " << j;
          } else {
            EXPECT_NEAR(entry, fd, 2e-5 * scale)
                << "kind " << b.eq_type << ", node " << b.n->number << ", row " << i
                << ", column block " << cb + 1 << ", unknown " << j;
            checked++;
            if (j == 11 && b.eq_type == Cable && i <= 3 && std::fabs(entry) > 1e-3) contact = true;
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 2000);
  if (ne == 11) {
    EXPECT_TRUE(contact) << "no bottom reaction answers a height";
  }
}

TEST_F(Static3D, JacobianEntriesAreTheDerivativesOfTheResiduals) {
  for (int ne : {10, 11}) {
    SCOPED_TRACE(ne);
    ASSERT_TRUE(model.Load(kAllBlocks));
    CheckJacobian(ne);
  }
}

// --- A mooring in a current turned by any angle ---
//
// The same subsurface mooring (chain, a connector, rope with a clamped
// instrument, a sphere on top) in a uniform current of 0.5 m/s: in two
// dimensions along the model's x, in three dimensions along the azimuth a.
// Tension is a scalar and must not see the turn; heights neither; the
// horizontal offsets are the two-dimensional ones turned by a.
std::string MooringModel(double a) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, R"(problem description
 type = subsurface
materials
 chain d = 0.026 wet = 28.2 ea = 1.4e7 ei = 10 gj = 5 cdn = 2.4 cdt = 0.2
 wire d = 0.0127 wet = 2.5 ea = 4.5e6 ei = 1.5 gj = 1 cdn = 1.4 cdt = 0.01
buoys
 topfloat type = sphere d = 1.22 m = 450 cdn = 0.65 cdt = 0.65
anchors
 clump m = 1000 wet = 8500 d = 0.9 cdn = 1.2
connectors
 release m = 25 wet = 210 d = 0.2 length = 0.8 cdn = 1.2 cdt = 1.2
 logger m = 3 wet = 12 d = 0.08 length = 0.5 cdn = 1.2 cdt = 0.1
layout
 terminal = { anchor = clump }
 segment = { length = 10 material = chain nodes = (11, 1.0) }
 connector = release
 segment = { length = 150 material = wire nodes = (76, 1.0) attachments = logger : (40) }
 terminal = { buoy = topfloat }
environment
 rho = 1025 gravity = 9.81 depth = 600
 x-current = {east} %.17g
 y-current = {north} %.17g
analysis parameters
 static-iterations = 200 static-relaxation = 1 tolerance = 1e-12
end
)",
                0.5 * std::cos(a), 0.5 * std::sin(a));
  return buf;
}

TEST_F(Static3D, MooringInATurnedCurrentIsTheTwoDimensionalMooringTurned) {
  ASSERT_TRUE(model.Load(MooringModel(0.0)));
  ASSERT_EQ(model.Solve(true), 0) << Errors();
  ASSERT_TRUE(g_errors.empty()) << Errors();
  const std::vector<State> plane = States(true);
  ASSERT_GT(plane.back().y - plane.front().y, 5.0);  // really pulled over
  const double angles[] = {0.0, 0.4, kPi / 2, 2.0, kPi, -2.6};
  std::vector<State> first;
  for (double a : angles) {
    ASSERT_TRUE(model.Load(MooringModel(a)));
    ASSERT_EQ(model.Solve(false), 0) << a << ": " << Errors();
    EXPECT_TRUE(g_errors.empty()) << a << ": " << Errors();
    const std::vector<State> turned = States(false);
    ASSERT_EQ(turned.size(), plane.size());
    double dT = 0, dx = 0, dh = 0, dT0 = 0, dh0 = 0;
    for (size_t k = 0; k < plane.size(); k++) {
      const State &p2 = plane[k], &p3 = turned[k];
      // Turn the 3-D node back by a: along and across the current.
      double along = p3.y * std::cos(a) + p3.z * std::sin(a);
      double across = -p3.y * std::sin(a) + p3.z * std::cos(a);
      dT = std::max(dT, std::fabs(p3.T - p2.T) / p2.T);
      dx = std::max(dx, std::fabs(p3.x - p2.x));
      dh = std::max(dh, std::hypot(along - p2.y, across));
      if (!first.empty()) {
        const State &p0 = first[k];
        dT0 = std::max(dT0, std::fabs(p3.T - p0.T) / p0.T);
        dh0 = std::max(dh0, std::hypot(along - p0.y, across - p0.z));
      }
    }
    std::printf(
        "mooring turned %5.2f: vs 2-D tension %.2e, height %.2e m, offset %.2e m; "
        "vs 3-D at 0 tension %.2e, offset %.2e m\n",
        a, dT, dx, dh, dT0, dh0);
    // Against two dimensions: equal up to the truncation error of the two
    // discretisations (the frame kinematics differ at second order).
    EXPECT_LT(dT, 1e-5) << a;
    EXPECT_LT(dx, 2e-4) << a;
    EXPECT_LT(dh, 5e-4) << a;
    // Against itself unturned: equal up to the solver's tolerance.
    EXPECT_LT(dT0, 1e-9) << a;
    EXPECT_LT(dh0, 1e-8) << a;
    if (first.empty()) first = turned;
  }
}

// A line of ten unknowns per node has a wide band, which the widest vectors
// the processor has eliminate: every width gives the baseline's solution to
// the bit (the mooring's connector, attachment and buoy blocks included).
TEST_F(Static3D, EveryVectorWidthGivesTheSameEquilibriumToTheBit) {
  std::map<int, std::vector<double>> solved;  // by the width in use
  for (int bits : {128, 256}) {
    const int used = UseBandVectors(bits);
    if (solved.count(used)) continue;  // the processor has nothing wider
    ASSERT_TRUE(model.Load(MooringModel(0.4)));
    ASSERT_EQ(model.Solve(false), 0) << bits << ": " << Errors();
    std::vector<double> &out = solved[used];
    for (int k = 1; k <= problem->num_active; k++) {
      const Node *n = problem->active[k];
      out.insert(out.end(), n->Y + 1, n->Y + 11);
      out.insert(out.end(), {n->x, n->y, n->z});
    }
  }
  UseBandVectors(256);
  if (solved.size() == 1) GTEST_SKIP() << "no vectors wider than the baseline's here";
  const std::vector<double> &base = solved.at(128);
  for (const auto &[bits, out] : solved) {
    ASSERT_EQ(out.size(), base.size());
    for (size_t i = 0; i < out.size(); i++)
      EXPECT_EQ(std::memcmp(&out[i], &base[i], sizeof(double)), 0)
          << bits << " bits, node " << i / 13 + 1 << " entry " << i % 13 << ": " << out[i]
          << " vs " << base[i];
  }
}

// --- A drifter ---
//
// A surface float over a drogue in a sheared current along the azimuth a:
// the drift speed resolves (the float's drag balances the pull of the line
// at the drift speed) to the speed of the same drifter in two dimensions,
// along a.
std::string DrifterModel(double a) {
  char buf[2048];
  std::snprintf(buf, sizeof buf, R"(problem description
 type = drifter
materials
 tether d = 0.006 w = 0.27 wet = 0.07 ea = 2.0e4 ei = 0.01 gj = 0.01 cdn = 1.5 cdt = 0.01
buoys
 drogue type = cylinder d = 0.6 h = 6.0 m = 10 buoyancy = 50 cdn = 1.4 cdt = 1.4
 float type = sphere d = 0.4 m = 12 cdn = 0.5 cdt = 0.5
layout
 terminal = { buoy = drogue }
 segment = { length = 12 material = tether nodes = (25, 1.0) }
 terminal = { buoy = float }
environment
 rho = 1025 gravity = 9.81 depth = 4000
 x-current = {east} %.17g * (0.5 - 0.4 * (h < 15 ? h / 15 : 1))
 y-current = {north} %.17g * (0.5 - 0.4 * (h < 15 ? h / 15 : 1))
analysis parameters
 static-iterations = 2000 static-outer-iterations = 200 static-relaxation = 0.2
 tolerance = 1e-9 static-outer-tolerance = 1e-7 static-outer-relaxation = 0.95
end
)",
                std::cos(a), std::sin(a));
  return buf;
}

TEST_F(Static3D, DrifterSpeedResolvesToTheTwoDimensionalSpeedAlongTheCurrent) {
  ASSERT_TRUE(model.Load(DrifterModel(0.0)));
  ASSERT_EQ(model.Solve(true), 0) << Errors();
  ASSERT_TRUE(g_errors.empty()) << Errors();
  const double V2 = problem->terminal[2]->yspeed.value;
  ASSERT_GT(V2, 0.1);
  ASSERT_LT(V2, 0.5);  // slower than the surface, faster than the drogue's water
  for (double a : {0.0, 1.0, -2.3}) {
    ASSERT_TRUE(model.Load(DrifterModel(a)));
    ASSERT_EQ(model.Solve(false), 0) << a << ": " << Errors();
    EXPECT_TRUE(g_errors.empty()) << a << ": " << Errors();
    const Terminal *t2 = problem->terminal[2];
    double V = t2->yspeed.value, W = t2->zspeed.value;
    std::printf("drifter along %5.2f: speed %.6f (2-D %.6f), direction %.6f\n", a, std::hypot(V, W),
                V2, std::atan2(W, V));
    EXPECT_NEAR(std::hypot(V, W), V2, 1e-3 * V2) << a;
    EXPECT_NEAR(V * std::sin(a) - W * std::cos(a), 0.0, 1e-9) << a;
    // The float's drag at that speed (surface current 0.5 along a, draft
    // from its load) balances the horizontal pull of the line.
    double F[3];
    NodeForce3D(problem->active[problem->num_active], F);
    const Buoy *b = t2->buoy;
    double A = ProjectedArea(b, b->draft);
    double rv = 0.5 * std::cos(a) - V, rw = 0.5 * std::sin(a) - W;
    double k = 0.5 * 1025 * A * 0.5 * std::hypot(rv, rw);
    EXPECT_NEAR(k * rv, F[1], 1e-4) << a;
    EXPECT_NEAR(k * rw, F[2], 1e-4) << a;
  }
}

// An equilibrium the outer iterations do not reach is reported as an error
// (which fails the run), not only shown.
TEST_F(Static3D, NeverConvergedOnOuterIterationsIsAnError) {
  std::string text = CatenaryModel(41, 0.0);
  text.replace(text.find("type = general"), 14, "type = horizontal");
  text.replace(text.find("x-force = "), 10, "x = 150 z = 80 x-force = ");
  text.replace(text.find("tolerance = 1e-12"), 17,
               "tolerance = 1e-12 static-outer-iterations = 1 static-outer-tolerance = 1e-9");
  ASSERT_TRUE(model.Load(text));
  EXPECT_EQ(model.Solve(false), 0);
  ASSERT_FALSE(g_errors.empty());
  EXPECT_EQ(g_errors.front(), "never converged on outer iterations");
  EXPECT_EQ(GetError(), ErrIterations);
}

}  // namespace
