// Catenary starting estimate against the classic catenary and by hand:
// the end forces of an elastic catenary through a span, the equivalent
// line of several segments, and the shape laid into the nodes.
#include "solver/catenary.h"

#include <gtest/gtest.h>

#include <cmath>

#include "solver/static_2d.h"
#include "solver/tension.h"

namespace {

// Span of an elastic catenary of weight w per length, stiffness EA and
// length L with force (H, V) at its upper end: the stretch of each piece is
// its tension over EA, so the vertical stretch is the integral of V(s)/EA,
// (V - wL/2) L / EA.
void Span(double w, double EA, double L, double H, double V, double &x, double &y) {
  double W = w * L;
  y = (H / w) * (std::asinh(V / H) - std::asinh((V - W) / H)) + H * L / EA;
  x = (std::hypot(V, H) - std::hypot(V - W, H)) / w + (V - W / 2) * L / EA;
}

TEST(CatenaryForces, ReproduceTheSpanOfTheElasticCatenary) {
  struct Case {
    double w, EA, L, x, y;
  };
  const Case cases[] = {
      {2.5, 1e5, 200, 60, 150},      // slack, elastic
      {2.5, 4.5e6, 200, 150, 120},   // nearly taut
      {685, 2.1e9, 215, 200, 40},    // heavy, nearly vertical (a riser)
      {28.2, 1.4e7, 50, -10, 45},    // upper end below the lower one
      {-1.0, 1e5, 100, 60, 50},      // buoyant line
  };
  for (const Case &c : cases) {
    double H, V;
    CatenaryForces(c.w, c.EA, c.L, c.x, c.y, &H, &V);
    double x, y;
    Span(c.w, c.EA, c.L, H, V, x, y);
    EXPECT_NEAR(x, c.x, 1e-6) << c.w << " " << c.L;
    EXPECT_NEAR(y, c.y, 1e-6) << c.w << " " << c.L;
    EXPECT_GT(H, 0);
    double Hm, Vm;
    CatenaryForces(c.w, c.EA, c.L, c.x, -c.y, &Hm, &Vm);
    EXPECT_DOUBLE_EQ(Hm, -H);
    EXPECT_DOUBLE_EQ(Vm, V);
  }
}

TEST(CatenaryForces, InextensibleLimitIsTheClassicCatenary) {
  // A very stiff line: H and V of the classic catenary y = a acosh(..),
  // here checked through the span and the length of the classic formula.
  double w = 10, L = 100, H, V;
  CatenaryForces(w, 1e15, L, 30, 80, &H, &V);
  double a = H / w;
  double s2 = V / w, s1 = s2 - L;  // arc positions measured from the vertex
  EXPECT_NEAR(a * (std::asinh(s2 / a) - std::asinh(s1 / a)), 80, 1e-6);
  EXPECT_NEAR(std::hypot(a, s2) - std::hypot(a, s1), 30, 1e-6);
}

TEST(EquivalentWeight, ByHand) {
  Material m1, m2;
  m1.wet = 2.0;
  m1.EA = 1e6;
  m2.wet = 5.0;
  m2.EA = 2e6;
  Connector shackle, logger;
  shackle.wet = 7;
  logger.wet = 3;
  Segment a, b;
  a.length = 10;
  a.material = &m1;
  a.connector = &shackle;
  b.length = 10;
  b.material = &m2;
  Attachment at;
  at.object = &logger;
  at.num_nodes = 4;
  b.attach.push_back(at);
  b.num_attach = 1;
  Segment *segs[3] = {nullptr, &a, &b};
  double w0, EA, L;
  EquivalentWeight(segs, 2, &w0, &EA, &L);
  EXPECT_DOUBLE_EQ(L, 20);
  // 10*2 + 7 + 10*5 + 4*3 = 89 N over 20 m.
  EXPECT_DOUBLE_EQ(w0, 89.0 / 20);
  EXPECT_NEAR(EA, 20 / (10 / 1e6 + 10 / 2e6), 1e-6);
}

TEST(SolveCatenary2D, LaysTheElasticCatenaryIntoTheNodes) {
  // A chain of 201 nodes, 100 m, weight 3 N/m, EA 1e5, far-end force
  // H = 400, V = 500: the angles and strains are exact at the nodes, the
  // positions second-order accurate (trapezoidal rule).
  const int N = 201;
  const double L = 100, w = 3, EA = 1e5, H = 400, V = 500;
  Material m;
  m.EA = EA;
  m.type = Linear;
  std::vector<Node> nodes(N);
  for (int i = 0; i < N; i++) {
    Node &n = nodes[i];
    n.material = &m;
    n.s = L * i / (N - 1);
    n.ds = i + 1 < N ? L / (N - 1) : 0;
    n.prev_active = i > 0 ? &nodes[i - 1] : nullptr;
    n.next_active = i + 1 < N ? &nodes[i + 1] : nullptr;
    n.position = i == 0 ? BottomBoundary : i + 1 == N ? TopBoundary : Cable;
  }
  SolveCatenary2D(&nodes[0], 5, 7, 0, H, V, 0.0, w, L);
  double worst = 0;
  for (const Node &n : nodes) {
    double Fv = V - w * (L - n.s), T = std::hypot(Fv, H);
    EXPECT_NEAR(n.Y[3], std::atan2(H, Fv), 1e-12);
    EXPECT_NEAR(n.Y[1], T / EA, 1e-15);
    double x, y;
    Span(w, EA, n.s, H, Fv, x, y);
    worst = std::max(worst, std::hypot(n.x - 5 - x, n.y - 7 - y));
  }
  EXPECT_LT(worst, 1e-3);
  // Leaning the other way (azimuth -pi) mirrors the angles.
  SolveCatenary2D(&nodes[0], 0, 0, 0, H, V, -3.14159265358979323846, w, L);
  EXPECT_NEAR(nodes[N - 1].Y[3], -std::atan2(H, V), 1e-12);
  EXPECT_LT(nodes[N - 1].y, 0);
}

}  // namespace
