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

}  // namespace
