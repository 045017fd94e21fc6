// Buoy hydrostatics against geometry worked out by hand: spherical caps,
// circular segments, cones and frusta.
#include "setup/buoyancy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRho = 1025.0;
constexpr double kG = 9.81;
constexpr double kRhoG = kRho * kG;

// Closed forms agree to rounding.
constexpr double kExact = 1e-12;
// Draft must invert Buoyancy to this relative accuracy.
constexpr double kDraftAccuracy = 1e-9;

Environment Water() {
  Environment e;
  e.rho = kRho;
  e.gravity = kG;
  return e;
}

Buoy Shape(int type, double d, double h, double max_draft) {
  Buoy b;
  b.type = type;
  b.d = d;
  b.h = h;
  b.max_draft = max_draft;
  return b;
}

Buoy Profile(const std::vector<DiameterPair> &points) {
  Buoy b;
  b.type = Axisymmetric;
  for (const DiameterPair &p : points) b.diameters.push_back(p);
  b.num_diameters = static_cast<int>(points.size());
  b.max_draft = points.empty() ? 0 : points.back().level;
  return b;
}

// A buoy of each shape that is fully immersed at a draft of 1 m.
Buoy UnitShape(int type) {
  switch (type) {
    case Sphere:
      return Shape(Sphere, 1, 0, 1);
    case Cylinder:
      return Shape(Cylinder, 1, 1, 1);
    case Capsule:
      return Shape(Capsule, 1, 2, 1);
    default:
      return Profile({{0, 1}, {1, 1}});
  }
}

// Volume and frontal area of a shape at one draft, worked out by hand.
struct Immersion {
  double draft;
  double volume;  // m^3
  double area;    // m^2
};

void ExpectImmersions(const Buoy &b, const std::vector<Immersion> &cases) {
  Environment env = Water();
  for (const Immersion &c : cases) {
    SCOPED_TRACE(testing::Message() << "draft " << c.draft);
    EXPECT_NEAR(Buoyancy(&b, c.draft, &env), kRhoG * c.volume, kExact * kRhoG * (1 + c.volume));
    EXPECT_NEAR(ProjectedArea(&b, c.draft), c.area, kExact * (1 + c.area));
  }
}

// Segment of a circle of radius r below a chord at r/2 above its bottom:
// r^2 (pi/3 - sqrt(3)/4) (sector of 120 degrees less its triangle).
double LowSegment(double r) { return r * r * (kPi / 3 - std::sqrt(3.0) / 4); }

TEST(Buoyancy, SphereCapsAndSegments) {
  double r = 0.5;
  Buoy b = Shape(Sphere, 2 * r, 0, 2 * r);
  double full = 4.0 / 3 * kPi * r * r * r;
  ExpectImmersions(b, {
                          {0.0, 0.0, 0.0},
                          {r / 2, 5 * kPi * r * r * r / 24, LowSegment(r)},
                          {r, full / 2, kPi * r * r / 2},
                          {1.5 * r, full - 5 * kPi * r * r * r / 24, kPi * r * r - LowSegment(r)},
                          {2 * r, full, kPi * r * r},
                      });
}

TEST(Buoyancy, UprightCylinder) {
  Buoy b = Shape(Cylinder, 2.0, 3.0, 3.0);
  ExpectImmersions(
      b, {{0.0, 0.0, 0.0}, {1.0, kPi, 2.0}, {2.25, 2.25 * kPi, 4.5}, {3.0, 3 * kPi, 6.0}});
}

TEST(Buoyancy, HorizontalCapsule) {
  // Diameter 1, overall length 3: a straight part of 2 m between two
  // hemispheres that together make a sphere. Its frontal area is the end-on
  // circle segment.
  double r = 0.5, straight = 2.0;
  Buoy b = Shape(Capsule, 2 * r, straight + 2 * r, 2 * r);
  double sphere = 4.0 / 3 * kPi * r * r * r;
  double cap = 5 * kPi * r * r * r / 24;  // cap of height r/2
  ExpectImmersions(b, {
                          {r / 2, straight * LowSegment(r) + cap, LowSegment(r)},
                          {r, straight * kPi * r * r / 2 + sphere / 2, kPi * r * r / 2},
                          {1.5 * r, straight * (kPi * r * r - LowSegment(r)) + sphere - cap,
                           kPi * r * r - LowSegment(r)},
                          {2 * r, straight * kPi * r * r + sphere, kPi * r * r},
                      });
}

TEST(Buoyancy, ConeProfile) {
  // Apex down, diameter growing to 2 at level 2: d(z) = z, so the cone
  // below h holds pi h^3 / 12 and shows a triangle of h^2 / 2.
  Buoy b = Profile({{0, 0}, {2, 2}});
  std::vector<Immersion> cases;
  for (double h : {0.0, 0.3, 1.0, 1.7, 2.0}) cases.push_back({h, kPi * h * h * h / 12, h * h / 2});
  ExpectImmersions(b, cases);
}

TEST(Buoyancy, CylinderUnderConeProfile) {
  // A 2 m cylinder 1 m high carrying a cone that closes at level 2. Above
  // level 1 the immersed part is the cylinder plus the whole cone less the
  // cone of height 2 - h above the waterline.
  Buoy b = Profile({{0, 2}, {1, 2}, {1.5, 1}, {2, 0}});
  std::vector<Immersion> cases;
  for (double h : {0.0, 0.4, 1.0}) cases.push_back({h, kPi * h, 2 * h});
  for (double h : {1.25, 1.5, 1.8, 2.0}) {
    double above = 2 - h;
    cases.push_back({h, kPi + kPi / 3 * (1 - above * above * above), 2 + 1 - above * above});
  }
  ExpectImmersions(b, cases);
}

TEST(Buoyancy, StepInProfile) {
  // Diameter 1 up to level 1, then 2: equal levels make a step, not a slope.
  Buoy b = Profile({{0, 1}, {1, 1}, {1, 2}, {2, 2}});
  ExpectImmersions(b, {{0.5, kPi / 8, 0.5}, {1.0, kPi / 4, 1.0}, {1.5, kPi / 4 + kPi / 2, 2.0}});
}

TEST(Buoyancy, ProfileOfOnePointOrCylinderPoints) {
  Environment env = Water();
  Buoy one = Profile({{0, 1}});
  one.max_draft = 1;  // even with room to float, one point has no volume
  EXPECT_EQ(Buoyancy(&one, 0.5, &env), 0.0);
  EXPECT_EQ(ProjectedArea(&one, 0.5), 0.0);

  // A two-point profile of constant diameter is the cylinder.
  Buoy profile = Profile({{0, 1}, {2, 1}});
  Buoy cylinder = Shape(Cylinder, 1, 2, 2);
  for (double h : {0.2, 1.0, 2.0}) {
    EXPECT_NEAR(Buoyancy(&profile, h, &env), Buoyancy(&cylinder, h, &env), 1e-9);
    EXPECT_NEAR(ProjectedArea(&profile, h), ProjectedArea(&cylinder, h), kExact);
  }
}

TEST(Buoyancy, OutsideTheBodyGivesNothingOrTheFullValues) {
  Environment env = Water();
  for (int type : {Sphere, Cylinder, Capsule, Axisymmetric}) {
    SCOPED_TRACE(type);
    Buoy b = UnitShape(type);
    b.buoyancy = 1234.5;  // deliberately not the geometric value
    b.S = 6.5;
    EXPECT_EQ(Buoyancy(&b, -0.01, &env), 0.0);
    EXPECT_EQ(ProjectedArea(&b, -0.01), 0.0);
    EXPECT_EQ(Buoyancy(&b, 1.0001, &env), 1234.5);
    EXPECT_EQ(ProjectedArea(&b, 1.0001), 6.5);
  }
  Buoy ship = Shape(Ship, 10, 5, 5);
  ship.buoyancy = 1e6;
  EXPECT_EQ(Buoyancy(&ship, 2, &env), 0.0);
  EXPECT_EQ(ProjectedArea(&ship, 2), 0.0);
  EXPECT_EQ(Draft(10, &ship, &env), 0.0);
}

// A buoy with its full buoyancy as model setup derives it.
Buoy Filled(Buoy b, const Environment &env) {
  b.buoyancy = Buoyancy(&b, b.max_draft, &env);
  return b;
}

TEST(Draft, InvertsBuoyancyForEveryShape) {
  Environment env = Water();
  std::vector<Buoy> buoys = {
      Filled(Shape(Sphere, 1.0, 0, 1.0), env),
      Filled(Shape(Cylinder, 2.0, 3.0, 3.0), env),
      Filled(Shape(Capsule, 1.0, 3.0, 1.0), env),
      Filled(Profile({{0, 0}, {2, 2}}), env),
      Filled(Profile({{0, 2}, {1, 2}, {1.5, 1}, {2, 0}}), env),
      Filled(Profile({{0, 1}, {1, 1}, {1, 2}, {2, 2}}), env),
  };
  for (const Buoy &b : buoys) {
    for (double fraction : {0.001, 0.1, 0.37, 0.5, 0.9, 0.999999}) {
      SCOPED_TRACE(testing::Message() << "type " << b.type << " fraction " << fraction);
      double W = fraction * b.buoyancy;
      double h = Draft(W, &b, &env);
      ASSERT_GT(h, 0.0);
      ASSERT_LE(h, b.max_draft);
      EXPECT_NEAR(Buoyancy(&b, h, &env), W, kDraftAccuracy * W);
    }
  }
}

TEST(Draft, KnownDrafts) {
  Environment env = Water();
  double r = 0.5;
  Buoy sphere = Filled(Shape(Sphere, 2 * r, 0, 2 * r), env);
  EXPECT_NEAR(Draft(sphere.buoyancy / 2, &sphere, &env), r, kDraftAccuracy * r);
  double cap = kRhoG * 5 * kPi * r * r * r / 24;
  EXPECT_NEAR(Draft(cap, &sphere, &env), r / 2, kDraftAccuracy * r / 2);

  Buoy cylinder = Filled(Shape(Cylinder, 2, 3, 3), env);
  EXPECT_NEAR(Draft(cylinder.buoyancy / 3, &cylinder, &env), 1.0, kExact);

  Buoy cone = Filled(Profile({{0, 0}, {2, 2}}), env);
  // pi h^3 / 12 = pi / 12 at h = 1.
  EXPECT_NEAR(Draft(kRhoG * kPi / 12, &cone, &env), 1.0, kDraftAccuracy);
}

TEST(Draft, LoadsBeyondTheBuoyOrNone) {
  Environment env = Water();
  for (int type : {Sphere, Cylinder, Capsule, Axisymmetric}) {
    SCOPED_TRACE(type);
    Buoy b = Filled(UnitShape(type), env);
    EXPECT_EQ(Draft(b.buoyancy * 1.000001, &b, &env), -1.0) << "cannot float";
    // Just submerged. Round shapes have a flat buoyancy at the top, where
    // the draft is only determined to the square root of rounding.
    double h = Draft(b.buoyancy, &b, &env);
    EXPECT_NEAR(h, b.max_draft, 1e-7) << "just submerged";
    EXPECT_NEAR(Buoyancy(&b, h, &env), b.buoyancy, kDraftAccuracy * b.buoyancy);
    EXPECT_EQ(Draft(-5, &b, &env), 0.0);
    EXPECT_EQ(Draft(0, &b, &env), 0.0) << "no load, no draft";
  }
}

TEST(WaterplaneArea, OfTheDiameter) {
  Buoy b = Shape(Cylinder, 2.0, 1.0, 1.0);
  EXPECT_NEAR(WaterplaneArea(&b), kPi, kExact);
}

}  // namespace
