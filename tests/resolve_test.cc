// End-condition resolvers on small hand-made cases whose answer is known:
// the buoy draft on a spring mooring, the tension angle of a rigid line,
// and one anchor correction.
#include "solver/resolve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solver/error.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Records of a two-node line: node 1 at the bottom, node 2 the last node.
struct Rig {
  Rig() {
    p = CreateProblem();
    a = CreateAnalysis();
    e = CreateEnvironment();
    p->terminal[1] = CreateTerminal();
    p->terminal[2] = CreateTerminal();
    nodes.resize(2);
    nodes[0].ds = 1.0;
    active.push_back(&nodes[0]);
    active.push_back(&nodes[1]);
    problem = p;
    analysis = a;
    environment = e;
    MessageSink quiet{};
    quiet.message = [](const char *, void *) {};
    quiet.error = [](const char *, void *) {};
    SetMessageSink(&quiet);
  }
  ~Rig() {
    SetMessageSink(nullptr);
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    FreeProblem(p);
    FreeAnalysis(a);
    FreeEnvironment(e);
  }
  Problem *p;
  Analysis *a;
  Environment *e;
  std::vector<Node> nodes;
  Array1<Node *> active;
};

TEST(ResolveBuoy, DraftIterationConvergesOnTheDraftOfASpringMooring) {
  // A cylinder buoy of diameter 1 on a line that behaves as a spring of
  // stiffness k and unstretched height 48 in 50 m of water: the line's top
  // lies at 48 + F/k with F = rho g pi/4 h - W the net lift at draft h.
  // The buoy floats where 50 - (48 + F/k) = h:
  //   h = (2 + W/k) / (1 + rho g pi/4 / k).
  Rig r;
  r.p->type = Surface;
  r.e->rho = 1025;
  r.e->gravity = 9.81;
  r.e->depth = r.e->surface = 50;
  r.a->outer_relaxation = 0.95;
  r.a->outer_tolerance = 1e-6;
  r.a->static_initial_guess = Catenary;
  Buoy *b = CreateBuoy("can");
  b->type = Cylinder;
  b->d = 1.0;
  b->h = 4.0;
  b->max_draft = 4.0;
  b->w = 2000;
  const double rg = 1025 * 9.81 * kPi / 4;
  b->buoyancy = rg * 4;
  b->min_draft = b->w / rg;
  b->Cdn = 0.8;
  r.p->terminal[2]->buoy = b;
  const double k = 50000;
  const double expected = (2 + b->w / k) / (1 + rg / k);
  b->draft = b->max_draft;  // the catenary start uses the largest draft
  double F = rg * b->draft - b->w;
  double err = 1;
  int step = 1;
  for (; step <= 200; step++) {
    r.nodes[1].x = 48 + F / k;  // the "solve": the spring answers the force
    err = ResolveBuoy(r.active, 2, step, 1);
    if (err < r.a->outer_tolerance) break;
    F = r.p->terminal[2]->xforce;
    EXPECT_NEAR(F, rg * b->draft - b->w, 1e-6);  // the buoy's new lift
  }
  EXPECT_LT(err, 1e-6);
  EXPECT_NEAR(b->draft, expected, 2e-6);
  EXPECT_EQ(GetError(), 0);
  std::printf("buoy draft %.10f (expected %.10f) after %d steps\n", b->draft, expected, step);
  DestroyBuoy(b);
}

TEST(ResolveWebster, SecantFindsTheAngleOfARigidLine) {
  // A rigid line of length 100 aligns with the applied tension: its end is
  // at height 100 cos(phi); the target height 60 needs phi = acos(0.6).
  Rig r;
  r.p->type = Webster;
  r.a->outer_relaxation = 0.95;
  r.a->outer_tolerance = 1e-9;
  r.a->static_initial_guess = Catenary;
  Terminal *t2 = r.p->terminal[2];
  t2->x = 60;
  t2->tension = 1000;
  t2->phi = 1.539996398818526;
  int step = 1, done = 0;
  for (; step <= 100 && !done; step++) {
    r.nodes[1].x = 100 * std::cos(t2->phi);
    done = ResolveWebster(step, r.active, 2, 1);
  }
  EXPECT_EQ(done, 1);
  EXPECT_NEAR(t2->phi, std::acos(0.6), 1e-9);
  EXPECT_NEAR(t2->xforce, 1000 * 0.6, 1e-6);
  EXPECT_NEAR(t2->yforce, 1000 * 0.8, 1e-6);
  std::printf("webster angle after %d steps\n", step - 1);
}

TEST(ResolveAnchor, MovesTheEndForceByTheRelaxedMismatch) {
  Rig r;
  r.p->type = Horizontal;
  r.a->outer_relaxation = 5;
  r.a->outer_tolerance = 0.01;
  Terminal *t2 = r.p->terminal[2];
  t2->x = 10;
  t2->y = 20;
  t2->xforce = 100;
  t2->yforce = 50;
  r.nodes[1].x = 10.1;  // 0.1 above the anchor point, element length 1
  r.nodes[1].y = 20;
  EXPECT_EQ(ResolveAnchor(r.active, 2, 1), 0);
  EXPECT_NEAR(t2->xforce, 99.5, 1e-12);
  EXPECT_NEAR(t2->yforce, 50, 1e-12);
  r.nodes[1].x = 10.005;
  EXPECT_EQ(ResolveAnchor(r.active, 2, 1), 1);
  EXPECT_NEAR(t2->xforce, 99.5, 1e-12);
}

// The end of an elastic catenary (weight w per length, stiffness EA,
// length L, lower end at the origin) pulled by the force (H, V) at its
// upper end lies at height x and across y:
//   y = (H/w) [asinh(V/H) - asinh((V - wL)/H)] + H L/EA
//   x = (sqrt(V^2 + H^2) - sqrt((V - wL)^2 + H^2))/w + (V - wL/2) L/EA.
void CatenaryEnd(double w, double EA, double L, double H, double V, double &x, double &y) {
  double W = w * L;
  y = (H / w) * (std::asinh(V / H) - std::asinh((V - W) / H)) + H * L / EA;
  x = (std::hypot(V, H) - std::hypot(V - W, H)) / w + (V - W / 2) * L / EA;
}

TEST(ResolveAnchor, SecantStepsPlaceACatenaryEndInFewSteps) {
  // The "solve" answers each end force with the exact end position of the
  // catenary; the resolver must find the forces that put the end on the
  // target. A fixed gain of 5 N/m would need hundreds of steps for the
  // stiff span (about 30 N/m in height, far more across).
  struct Case {
    double w, EA, L, tx, ty;  // line, and the target (height, across)
    double H0, V0;            // starting forces
  };
  const Case cases[] = {
      {2.5, 4.5e6, 200, 30, 195, 500, 300},    // a wire nearly taut
      {2.5, 1e5, 200, 60, 150, 200, 400},      // slack and stretchy
      {28.2, 1.4e7, 100, 40, 85, 3000, 2500},  // chain
  };
  for (const Case &c : cases) {
    Rig r;
    r.p->type = Horizontal;
    r.a->outer_relaxation = 5;
    r.a->outer_tolerance = 1e-9;
    Terminal *t2 = r.p->terminal[2];
    t2->x = c.tx;
    t2->y = c.ty;
    t2->xforce = c.V0;
    t2->yforce = c.H0;
    int step = 1, done = 0;
    for (; step <= 100; step++) {
      CatenaryEnd(c.w, c.EA, c.L, t2->yforce, t2->xforce, r.nodes[1].x, r.nodes[1].y);
      if (step == 1) {
        // The first step moves each force by the gain times its error.
        double mx = r.nodes[1].x - c.tx, my = r.nodes[1].y - c.ty;
        done = ResolveAnchor(r.active, 2, 1, step);
        EXPECT_NEAR(t2->xforce, c.V0 - 5 * mx, 1e-9);
        EXPECT_NEAR(t2->yforce, c.H0 - 5 * my, 1e-9);
      } else {
        done = ResolveAnchor(r.active, 2, 1, step);
      }
      if (done) break;
    }
    ASSERT_EQ(done, 1) << c.w << " " << c.L;
    EXPECT_LT(step, 20) << c.w << " " << c.L;
    double x, y;
    CatenaryEnd(c.w, c.EA, c.L, t2->yforce, t2->xforce, x, y);
    EXPECT_NEAR(x, c.tx, 1e-9);
    EXPECT_NEAR(y, c.ty, 1e-9);
    std::printf("catenary end placed in %d steps: H = %.9g, V = %.9g\n", step, t2->yforce,
                t2->xforce);
  }
}

TEST(ResolveAnchor, ANewSequenceStartsFromTheRelaxationGain) {
  // A linear end (position = force / 100) resolved to the end, then the
  // forces are reset as a new starting estimate does: the next step without
  // a step number must again move by the plain gain, not by the slope the
  // secant has learnt (which would land on the answer at once).
  Rig r;
  r.p->type = Horizontal;
  r.a->outer_relaxation = 5;
  r.a->outer_tolerance = 1e-9;
  Terminal *t2 = r.p->terminal[2];
  t2->x = 1;
  t2->y = 2;
  t2->xforce = 50;
  t2->yforce = 50;
  int done = 0;
  for (int step = 1; step <= 30 && !done; step++) {
    r.nodes[1].x = t2->xforce / 100;
    r.nodes[1].y = t2->yforce / 100;
    done = ResolveAnchor(r.active, 2, 1, step);
  }
  ASSERT_EQ(done, 1);
  EXPECT_NEAR(t2->xforce, 100, 1e-6);
  EXPECT_NEAR(t2->yforce, 200, 1e-6);
  t2->xforce = 50;
  t2->yforce = 50;
  r.nodes[1].x = 0.5;
  r.nodes[1].y = 0.5;
  EXPECT_EQ(ResolveAnchor(r.active, 2, 1), 0);
  EXPECT_NEAR(t2->xforce, 50 - 5 * (0.5 - 1), 1e-12);
  EXPECT_NEAR(t2->yforce, 50 - 5 * (0.5 - 2), 1e-12);
}

}  // namespace

TEST(ResolveSpeed3D, NoDriftAtAllIsResolvedAtOnce) {
  // Without a drift speed there is nothing to balance: converged, and the
  // terminal forces stay as they are.
  Rig r;
  r.p->type = Drifter;
  Buoy drogue, float_;
  r.p->terminal[1]->buoy = &drogue;
  r.p->terminal[2]->buoy = &float_;
  r.p->terminal[1]->yforce = 12;
  r.p->terminal[1]->zforce = -3;
  r.a->outer_tolerance = 1e-6;
  EXPECT_EQ(ResolveSpeed3D(r.active, nullptr, 2, 1), 1);
  EXPECT_EQ(r.p->terminal[2]->yspeed.value, 0.0);
  EXPECT_EQ(r.p->terminal[2]->zspeed.value, 0.0);
  EXPECT_EQ(r.p->terminal[1]->yforce, 12.0);
  EXPECT_EQ(r.p->terminal[1]->zforce, -3.0);
  r.p->terminal[1]->buoy = nullptr;
  r.p->terminal[2]->buoy = nullptr;
}
