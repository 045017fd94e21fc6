// Derived properties: wave numbers, analysis defaults and the properties of
// materials, buoys, connectors and anchors, against values worked out by
// hand; and the guard that keeps the object derivation from running twice.
#include "setup/setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "setup/buoyancy.h"
#include "solver/tension.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRho = 1025.0;
constexpr double kG = 9.81;

// Relative agreement of closed forms evaluated in a different order.
constexpr double kClose = 1e-12;

// --- Wave numbers ---

// The exact wave number: the root of omega^2 = g k tanh(k h), by bisection.
double ExactWaveNumber(double omega, double g, double h) {
  // The terms omega^2 / g and omega / sqrt(g h) are the deep-water and shallow-water roots. The
  // true root never exceeds their sum, so 0 and hi bracket it at any depth.
  double lo = 0, hi = omega * omega / g + omega / std::sqrt(g * h) + 1;  // above the root
  // A fixed 200 halvings shrink the bracket past double precision, so no stopping tolerance is
  // needed.
  for (int i = 0; i < 200; i++) {
    double k = 0.5 * (lo + hi);
    // g k tanh(k h) grows with k, so a value below omega^2 means that the root lies above this k.
    if (g * k * std::tanh(k * h) < omega * omega)
      lo = k;
    else
      hi = k;
  }
  return 0.5 * (lo + hi);
}

// Largest relative error of the explicit approximation over all water
// depths; it is reached at h omega^2 / g = 2, where the shallow and
// intermediate forms meet (1.09e-3 there).
constexpr double kDispersionMaxError = 1.1e-3;

TEST(Dispersion, AgainstTheExactRootInAllWaterDepths) {
  struct Range {
    const char *name;
    double y_lo, y_hi;  // h omega^2 / g
    double bound;       // largest relative error allowed in the range
  };
  const Range ranges[] = {
      {"shallow", 1e-5, 0.01, 3e-5},
      {"intermediate", 0.01, 2, kDispersionMaxError},  // both sides of y = 2
      {"intermediate", 2, 5, kDispersionMaxError},
      {"deep", 5, 200, 1e-7},
  };
  double worst = 0, worst_y = 0;
  for (const Range &r : ranges) {
    // The exact k h depends on y alone, so repeating the sweep at depths from 2 m to 4000 m shows
    // whether the error stays within the bound when only the scale changes.
    for (double h : {2.0, 50.0, 4000.0}) {
      double range_worst = 0;
      const int steps = 2000;
      for (int i = 0; i <= steps; i++) {
        // Geometric steps give each decade of y the same number of samples. In the shallow range
        // the midpoint i = 1000 is sqrt(1e-5 * 0.01) = 3.2e-4; linear steps would almost skip the
        // small values.
        double y = r.y_lo * std::pow(r.y_hi / r.y_lo, double(i) / steps);
        // Inverts y = h omega^2 / g: for y = 2 in 50 m of water, omega = sqrt(2 * 9.81 / 50) =
        // 0.626 rad/s.
        double omega = std::sqrt(y * kG / h);
        double exact = ExactWaveNumber(omega, kG, h);
        double error = std::fabs(dispersion(omega, kG, h) - exact) / exact;
        if (error > range_worst) range_worst = error;
        if (error > worst) {
          worst = error;
          worst_y = y;
        }
      }
      EXPECT_LE(range_worst, r.bound) << r.name << " water, depth " << h;
    }
  }
  EXPECT_LE(worst, kDispersionMaxError);
  std::printf("dispersion: largest relative error %.3e at h omega^2/g = %.4f\n", worst, worst_y);
  RecordProperty("dispersion_max_relative_error", std::to_string(worst));
}

TEST(Dispersion, WithoutGravityOrDepth) {
  EXPECT_EQ(dispersion(1.0, 0.0, 100.0), 0.0);
  EXPECT_DOUBLE_EQ(dispersion(2.0, kG, 0.0), 4.0 / kG) << "deep-water value";
}

TEST(FillInEnvironment, WaveNumbersOfTheComponentsWithAPeriod) {
  Environment e;
  e.gravity = kG;
  e.depth = 30;
  e.num_components[2] = 2;
  e.period[2][0] = 8;
  e.period[2][1] = 0;  // no period: keeps what it had
  e.omega[2][1] = 7;
  e.k[2][1] = 9;
  e.period[2][2] = 5;  // beyond num_components: not a component
  e.num_components[1] = 1;
  e.period[1][0] = 12;
  FillInEnvironment(&e);
  EXPECT_DOUBLE_EQ(e.omega[2][0], 2 * kPi / 8);
  // Here h omega^2 / g = 30 * 0.785^2 / 9.81 = 1.89, close to the y = 2 where the approximation is
  // worst, so the check needs the full error bound and not a rounding tolerance.
  EXPECT_NEAR(e.k[2][0], ExactWaveNumber(2 * kPi / 8, kG, 30), kDispersionMaxError * e.k[2][0]);
  EXPECT_EQ(e.omega[2][1], 7.0);
  EXPECT_EQ(e.k[2][1], 9.0);
  // The period of 5 stored here would give omega = 1.26 if the loop ran past num_components.
  EXPECT_EQ(e.omega[2][2], 0.0);
  EXPECT_DOUBLE_EQ(e.omega[1][0], 2 * kPi / 12);
  EXPECT_GT(e.k[1][0], 0.0);
  // The test never sets surface, so the 30 has to come from depth.
  EXPECT_EQ(e.surface, 30.0);
}

// --- Analysis defaults ---

TEST(FillInAnalysis, FallBacksAndDerivedDefaults) {
  // One row of the table: `given` sets inputs on a default Analysis and `expect` checks the
  // result. The lambdas capture nothing, which is what lets them convert to plain function
  // pointers.
  struct Case {
    const char *name;
    int type;
    void (*given)(Analysis &);
    void (*expect)(const Analysis &);
  };
  const Case cases[] = {
      {"nothing given leaves the limits 0", General, [](Analysis &) {},
       [](const Analysis &a) {
         EXPECT_EQ(a.static_it, 0);
         EXPECT_EQ(a.dynamic_it, 0);
         EXPECT_EQ(a.outer_it, 0);
         EXPECT_EQ(a.shooting_it, 0);
         EXPECT_EQ(a.outer_relaxation, 0.0);
       }},
      {"max-iterations fills every limit", General, [](Analysis &a) { a.maxit = 300; },
       [](const Analysis &a) {
         EXPECT_EQ(a.static_it, 300);
         EXPECT_EQ(a.dynamic_it, 300);
         EXPECT_EQ(a.outer_it, 300);
         EXPECT_EQ(a.shooting_it, 300);
       }},
      {"static-iterations alone gives outer and shooting", General,
       [](Analysis &a) { a.static_it = 80; },
       [](const Analysis &a) {
         EXPECT_EQ(a.outer_it, 80);
         EXPECT_EQ(a.shooting_it, 80);
         // The dynamic limit does not borrow from the static one; only maxit fills it.
         EXPECT_EQ(a.dynamic_it, 0);
       }},
      {"specific limits are kept", General,
       [](Analysis &a) {
         a.maxit = 300;
         a.static_it = 50;
         a.outer_it = 7;
       },
       [](const Analysis &a) {
         EXPECT_EQ(a.static_it, 50);
         EXPECT_EQ(a.outer_it, 7);
         // Shooting takes the static limit of 50 and not the general 300, so the more specific
         // fallback has to win over maxit.
         EXPECT_EQ(a.shooting_it, 50);
         EXPECT_EQ(a.dynamic_it, 300);
       }},
      {"tolerance fills all three", General, [](Analysis &a) { a.tolerance = 1e-4; },
       [](const Analysis &a) {
         EXPECT_EQ(a.static_tolerance, 1e-4);
         EXPECT_EQ(a.dynamic_tolerance, 1e-4);
         EXPECT_EQ(a.outer_tolerance, 1e-4);
       }},
      {"outer tolerance falls back to the static one", General,
       [](Analysis &a) { a.static_tolerance = 1e-5; },
       [](const Analysis &a) {
         EXPECT_EQ(a.outer_tolerance, 1e-5);
         EXPECT_EQ(a.dynamic_tolerance, 0.0);
       }},
      {"relaxation fills static and dynamic", General, [](Analysis &a) { a.relaxation = 0.2; },
       [](const Analysis &a) {
         EXPECT_EQ(a.static_relaxation, 0.2);
         EXPECT_EQ(a.dynamic_relaxation, 0.2);
         EXPECT_EQ(a.outer_relaxation, 0.0);
       }},
      {"surface outer relaxation", Surface, [](Analysis &) {},
       [](const Analysis &a) { EXPECT_EQ(a.outer_relaxation, 0.95); }},
      {"webster outer relaxation", Webster, [](Analysis &) {},
       [](const Analysis &a) { EXPECT_EQ(a.outer_relaxation, 0.95); }},
      {"horizontal outer relaxation", Horizontal, [](Analysis &) {},
       [](const Analysis &a) { EXPECT_EQ(a.outer_relaxation, 5.0); }},
      {"given outer relaxation is kept", Surface, [](Analysis &a) { a.outer_relaxation = 0.5; },
       [](const Analysis &a) { EXPECT_EQ(a.outer_relaxation, 0.5); }},
      {"default spectral radius -0.5", General, [](Analysis &) {},
       [](const Analysis &a) {
         // The three values are tied by gamma = 1/2 + alpha_k - alpha_m: 1/2 + 1/3 - 1/6 = 2/3. At
         // radius 0, in the next case, the same sum is 1/2 + 0 + 1/2 = 1.
         EXPECT_DOUBLE_EQ(a.alpha_k, 1.0 / 3);
         EXPECT_DOUBLE_EQ(a.alpha_m, 1.0 / 6);
         EXPECT_DOUBLE_EQ(a.gamma, 2.0 / 3);
       }},
      {"spectral radius 0", General, [](Analysis &a) { a.sp_rho = 0; },
       [](const Analysis &a) {
         EXPECT_EQ(a.alpha_k, 0.0);
         EXPECT_EQ(a.alpha_m, -0.5);
         EXPECT_EQ(a.gamma, 1.0);
       }},
      {"a given gamma keeps all three as written", General,
       [](Analysis &a) {
         a.gamma = 0.6;
         a.alpha_k = 0.1;
       },
       [](const Analysis &a) {
         EXPECT_EQ(a.gamma, 0.6);
         EXPECT_EQ(a.alpha_k, 0.1);
         // A nonzero gamma marks the whole set as given, so alpha_m stays 0 although the input
         // never mentions it.
         EXPECT_EQ(a.alpha_m, 0.0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Problem p;
    p.type = c.type;
    Analysis a;
    c.given(a);
    FillInAnalysis(&p, &a);
    c.expect(a);
    // Every field it fills was 0 before, so running it again changes nothing.
    Analysis again = a;
    FillInAnalysis(&p, &again);
    EXPECT_EQ(again.static_it, a.static_it);
    EXPECT_EQ(again.outer_tolerance, a.outer_tolerance);
    EXPECT_EQ(again.gamma, a.gamma);
  }
}

TEST(FillInAnalysis, GeneralizedAlphaIsSecondOrderForAnyRadius) {
  for (double rho : {-1.0, -0.8, -0.5, -0.1, 0.0, 0.5}) {
    Analysis a;
    a.sp_rho = rho;
    // A null problem has to be accepted here; the alphas and gamma follow from sp_rho and need no
    // problem type.
    FillInAnalysis(nullptr, &a);
    // This is the condition for second-order accuracy of the generalized-alpha method. At radius
    // -0.5 it reads 2/3 + 1/6 - 1/3 = 1/2.
    EXPECT_NEAR(a.gamma + a.alpha_m - a.alpha_k, 0.5, 1e-15) << rho;
  }
}

// --- Objects ---

// A Problem with its four object trees, in water of density 1025.
class Objects : public ::testing::Test {
 protected:
  // The trees have to exist before a test calls an Add helper or TreeInsert, and env carries the
  // density and gravity that the expected values below are built on.
  void SetUp() override {
    p = CreateProblem();
    p->material_tree = TreeCreate(MaterialCompare);
    p->buoy_tree = TreeCreate(BuoyCompare);
    p->anchor_tree = TreeCreate(AnchorCompare);
    p->connector_tree = TreeCreate(ConnectorCompare);
    env.rho = kRho;
    env.gravity = kG;
  }
  // No test frees an object it created; this call is the only release in the fixture.
  void TearDown() override { FreeProblem(p); }

  // The material enters the tree before its fields are set. Tests fill them through the returned
  // pointer, call Derive and read the results back through the same pointer, so the tree must hold
  // this object and not a copy.
  Material *AddMaterial(const char *name) {
    Material *m = CreateMaterial(name);
    TreeInsert(p->material_tree, m);
    return m;
  }
  Buoy *AddBuoy(const char *name, int type) {
    Buoy *b = CreateBuoy(name);
    b->type = type;
    TreeInsert(p->buoy_tree, b);
    return b;
  }
  // Gives 0 when the properties were derived and 1 when they already had been, so a test should
  // set all its inputs before the first call.
  int Derive() { return FillInObjectProperties(p, &env); }

  Problem *p = nullptr;
  Environment env;
};

TEST_F(Objects, SolidSectionFromDiameterAndModulus) {
  Material *m = AddMaterial("rod");
  m->d = 0.01;
  m->E = 2e11;
  m->wet = 5.0;
  ASSERT_EQ(Derive(), 0);
  double A = kPi / 4 * 1e-4;
  EXPECT_NEAR(m->A, A, kClose * A);
  EXPECT_NEAR(m->EA, 2e11 * A, kClose * 2e11 * A);
  EXPECT_NEAR(m->I, kPi / 64 * 1e-8, kClose * 1e-9);
  EXPECT_NEAR(m->EI, m->I * 2e11, kClose * m->EI);
  // With nu left at 0, G = E / (2 (1 + nu)) is simply E / 2.
  EXPECT_DOUBLE_EQ(m->G, 1e11);
  EXPECT_NEAR(m->GJ, 1e11 * kPi / 32 * 1e-8, kClose * m->GJ);
  EXPECT_EQ(m->wet, 5.0) << "given, not derived";
  EXPECT_EQ(m->m, 0.0) << "no density: no mass";
}

TEST_F(Objects, HollowSectionFilledWithFluid) {
  // A steel pipe of 100 mm outside and 80 mm inside diameter full of sea
  // water, its own density set by a program.
  Material *m = AddMaterial("pipe");
  m->d = 0.1;
  m->id = 0.08;
  m->rho = 7850;
  m->E = 2e11;
  m->nu = 0.3;
  env.fill_density = kRho;
  ASSERT_EQ(Derive(), 0);
  // Two areas matter: the outer circle Ao displaces water, while only the steel ring As carries
  // load. The mass is 5.15 kg/m of water inside plus 22.20 kg/m of steel, 27.35 in all; less the
  // 8.05 kg/m displaced, that leaves a wet weight of about 189 N/m.
  double Ao = kPi / 4 * 0.01, Ai = kPi / 4 * 0.0064, As = Ao - Ai;  // 2.827e-3 m^2 of steel
  double mass = Ai * kRho + As * 7850;
  // A is the full outer circle even for a pipe; the bore is taken out only in the stiffness and
  // mass terms.
  EXPECT_NEAR(m->A, Ao, kClose);
  EXPECT_NEAR(m->m, mass, kClose * mass);
  EXPECT_NEAR(m->w, mass * kG, kClose * mass * kG);
  EXPECT_NEAR(m->wet, (mass - Ao * kRho) * kG, kClose * mass * kG);
  // The mass less the wet weight over g is the water the section displaces.
  EXPECT_NEAR(m->rV, Ao * kRho, kClose * mass);
  EXPECT_NEAR(m->EA, 2e11 * As, kClose * 2e11 * As);
  double I = kPi / 64 * (1e-4 - 0.08 * 0.08 * 0.08 * 0.08);
  EXPECT_NEAR(m->I, I, kClose * I);
  EXPECT_NEAR(m->G, 2e11 / 2.6, kClose * m->G);
  EXPECT_NEAR(m->GJ, 2e11 / 2.6 * 2 * I, kClose * m->GJ) << "polar moment is twice I";
}

TEST_F(Objects, AddedMassCoefficients) {
  // The normal factor is Can if given, else Cmn - 1, else 1; the tangential one is Cat if given,
  // else Cmt - 1, else 0. A coefficient of 0 counts as not given.
  struct Case {
    double Can, Cmn, Cat, Cmt;
    double amn, amt;  // in units of rho Ao
  };
  const Case cases[] = {
      {0, 0, 0, 0, 1.0, 0.0},    // a cylinder's own water, nothing along it
      {0, 2, 0, 0, 1.0, 0.0},    // Cmn 2: Cmn - 1 = 1
      {0.8, 2, 0, 0, 0.8, 0.0},  // Can wins over Cmn
      {0, 1.6, 0, 1.5, 0.6, 0.5}, {0, 0, 0.1, 1.5, 1.0, 0.1},  // Cat wins over Cmt
  };
  std::vector<Material *> made;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    char name[8];
    std::snprintf(name, sizeof name, "m%zu", i);
    Material *m = AddMaterial(name);
    m->d = 0.05;
    m->Can = cases[i].Can;
    m->Cmn = cases[i].Cmn;
    m->Cat = cases[i].Cat;
    m->Cmt = cases[i].Cmt;
    made.push_back(m);
  }
  ASSERT_EQ(Derive(), 0);
  // About 2.01 kg/m for this diameter, so the row with Can = 0.8 expects 1.61 kg/m.
  double rhoAo = kRho * kPi / 4 * 0.05 * 0.05;
  for (size_t i = 0; i < made.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(made[i]->amn, cases[i].amn * rhoAo, kClose);
    EXPECT_NEAR(made[i]->amt, cases[i].amt * rhoAo, kClose);
  }
}

TEST_F(Objects, BendingStiffnessFromEIAndAxialStiffness) {
  Material *m = AddMaterial("wire");
  m->d = 0.02;
  m->EA = 3e7;
  m->EI = 12.0;
  ASSERT_EQ(Derive(), 0);
  // EA / As stands in for the missing modulus: 12 / 3e7 * 3.14e-4 = 1.26e-10 m^4.
  EXPECT_NEAR(m->I, 12.0 / 3e7 * kPi / 4 * 4e-4, 1e-20) << "I = EI / EA * As without E";
  EXPECT_EQ(m->EI, 12.0);
  EXPECT_EQ(m->EA, 3e7);
}

TEST_F(Objects, DragFactorsAndBottomDamping) {
  Material *m = AddMaterial("chain");
  m->d = 0.026;
  m->w = 32.4;
  m->Cdn.value = 2.4;
  m->Cdt.value = 0.2;
  env.bottom_stiffness = 1e4;
  env.bottom_damping = 0.3;
  ASSERT_EQ(Derive(), 0);
  // The coefficient is overwritten by a dimensional factor: 0.5 * 1025 * 0.026 * 2.4 = 31.98.
  // Since input and result share one field, code that reads Cdn must know whether the derivation
  // has run.
  EXPECT_NEAR(m->Cdn.value, 0.5 * kRho * 0.026 * 2.4, kClose);
  EXPECT_NEAR(m->Cdt.value, 0.5 * kRho * kPi * 0.026 * 0.2, kClose);
  EXPECT_NEAR(m->m, 0.0, 0.0) << "w given, m not derived from it";
  double amn = kRho * kPi / 4 * 0.026 * 0.026;
  // The damping is the given fraction of the critical value 2 sqrt(mass * stiffness). The mass
  // here is the added mass alone, 0.544 kg/m, as m is 0: 2 * sqrt(5442) * 0.3 = 44.3.
  EXPECT_NEAR(m->mud_b, 2 * std::sqrt(amn * 1e4) * 0.3, kClose);
}

// T = 1e6 e + 1e7 e^2 and its derivative, compiled as the reader does: each
// operand is emitted before the operator that follows it.
void AssignQuadraticLaw(Material *m) {
  SetVariables("e");
  // 1e6 * e + 1e7 * e * e
  int a = CompileNumber(1e6);
  a = CompileBinary(OpMul, a, CompileVariable('e'));
  // The operands are compiled in separate statements because C++ does not fix the order in which
  // arguments are evaluated, and the order of these calls decides the order of the emitted code.
  int b = CompileNumber(1e7);
  b = CompileBinary(OpMul, b, CompileVariable('e'));
  b = CompileBinary(OpMul, b, CompileVariable('e'));
  CompileBinary(OpAdd, a, b);
  FinishExpression();
  // Index 0 takes the tension and index 1, below, its slope. The reset between them keeps the
  // first expression out of the second.
  AssignTension(0, m, CompileBuffer(), "1e6*e+1e7*e*e");
  ResetExpression();
  // 1e6 + 2e7 * e
  a = CompileNumber(1e6);
  b = CompileNumber(2e7);
  b = CompileBinary(OpMul, b, CompileVariable('e'));
  CompileBinary(OpAdd, a, b);
  FinishExpression();
  AssignTension(1, m, CompileBuffer(), "1e6+2e7*e");
  ResetExpression();
}

TEST_F(Objects, NonlinearStiffnessIsTheSlopeAtOnePercent) {
  Material *rope = AddMaterial("rope");
  rope->type = Nonlinear;
  rope->d = 0.02;
  AssignQuadraticLaw(rope);
  Material *stiff = AddMaterial("stiff");  // an EA of its own is kept
  stiff->type = Nonlinear;
  stiff->EA = 5e5;
  AssignQuadraticLaw(stiff);
  ASSERT_EQ(Derive(), 0);
  // The slope at e = 0.01 is 1.2e6, far from the 5e5 given to the other material, so an
  // overwritten EA would show.
  EXPECT_DOUBLE_EQ(rope->EA, 1e6 + 2e7 * 0.01);
  EXPECT_EQ(stiff->EA, 5e5);
}

TEST_F(Objects, CylinderBuoy) {
  Buoy *b = AddBuoy("can", Cylinder);
  b->d = 1;
  b->h = 2;
  b->m = 500;
  b->Cdn = 0.8;
  ASSERT_EQ(Derive(), 0);
  double full = kRho * kG * kPi / 2;  // pi/4 d^2 h of water
  EXPECT_EQ(b->w, 500 * kG);
  EXPECT_EQ(b->max_draft, 2.0);
  EXPECT_DOUBLE_EQ(b->S, 2.0);
  EXPECT_NEAR(b->buoyancy, full, kClose * full);
  // Buoyancy of an upright cylinder grows linearly with draft, so the share of the full buoyancy
  // needed is the share of the height: 4905 / 15795 * 2 = 0.62 m.
  EXPECT_NEAR(b->min_draft, 500 * kG / full * 2, kClose);
  double Vrho = kRho * kPi / 2;
  EXPECT_NEAR(b->Mmma, 500 + Vrho, kClose * Vrho);
  // Marma is the displaced water plus the added mass, without the buoy's own 500 kg. For a
  // cylinder both parts equal Vrho; for the sphere in the next test the added mass is half the
  // displaced water, hence 3 times the half.
  EXPECT_NEAR(b->Marma, 2 * Vrho, kClose * Vrho);
  EXPECT_NEAR(b->Mdr, 0.5 * kRho * 2 * 0.8, kClose);
  EXPECT_EQ(b->Cdw, 0.8) << "wind drag coefficient defaults to Cdn";
}

TEST_F(Objects, SphereAndProfileBuoys) {
  Buoy *s = AddBuoy("ball", Sphere);
  s->d = 1.0;
  s->m = 100;
  s->Cdn = 0.65;
  s->Cdw = 1.1;
  s->S = 0.5;  // given: kept
  Buoy *heavy = AddBuoy("heavy", Sphere);
  heavy->d = 0.5;
  heavy->m = 200;  // more than the 66 kg of water it displaces
  Buoy *cone = AddBuoy("cone", Axisymmetric);
  cone->diameters.push_back({0, 0});
  cone->diameters.push_back({2, 2});
  // The count is kept apart from the vector and has to be set with it.
  cone->num_diameters = 2;
  cone->m = 100;
  ASSERT_EQ(Derive(), 0);

  double sphere = kRho * kG * kPi / 6;
  EXPECT_EQ(s->max_draft, 1.0);
  EXPECT_EQ(s->S, 0.5);
  EXPECT_NEAR(s->buoyancy, sphere, kClose * sphere);
  // A sphere's draft has no simple closed form to compare with, so the draft is fed back through
  // Buoyancy, which must return the weight of 981 N.
  EXPECT_NEAR(Buoyancy(s, s->min_draft, &env), 100 * kG, 1e-9 * 100 * kG);
  double Vrho = kRho * kPi / 12;  // half the water of the sphere
  EXPECT_NEAR(s->Mmma, 100 + Vrho, kClose * 100);
  EXPECT_NEAR(s->Marma, 3 * Vrho, kClose * Vrho);
  EXPECT_NEAR(s->Mdr, 0.5 * kRho * 0.5 * 0.65, kClose);
  EXPECT_EQ(s->Cdw, 1.1);

  // A draft of -1 marks a buoy whose weight exceeds its full buoyancy, here 1962 N against about
  // 658 N.
  EXPECT_EQ(heavy->min_draft, -1.0) << "cannot float";

  EXPECT_EQ(cone->max_draft, 2.0);
  EXPECT_DOUBLE_EQ(cone->S, 2.0);  // triangle of base 2 and height 2
  double cone_full = kRho * kG * kPi * 8 / 12;
  EXPECT_NEAR(cone->buoyancy, cone_full, kClose * cone_full);
  // pi h^3 / 12 of water carries 100 kg.
  double h = std::cbrt(12 * 100 / (kRho * kPi));
  // The cone floats point down and its diameter equals the height above the tip, which gives the
  // cube root: about 0.72 m for 100 kg.
  EXPECT_NEAR(cone->min_draft, h, 1e-9 * h);
}

TEST_F(Objects, ShipsKeepEveryFieldAsWritten) {
  Buoy *ship = AddBuoy("ship", Ship);
  ship->m = 2e6;
  ship->Cdn = 0.9;
  // Copied after the inputs are set, so any later difference comes from the derivation. In
  // particular w must not become m * g as it does for the cylinder.
  Buoy before = *ship;
  ASSERT_EQ(Derive(), 0);
  EXPECT_EQ(ship->w, before.w);
  EXPECT_EQ(ship->S, before.S);
  EXPECT_EQ(ship->Mdr, before.Mdr);
  EXPECT_EQ(ship->Cdw, before.Cdw);
  EXPECT_EQ(ship->Mmma, before.Mmma);
}

TEST_F(Objects, AnchorsAndConnectors) {
  Anchor *a = CreateAnchor("clump");
  a->d = 0.9;
  a->Cdn = 1.2;
  a->Cdt = 1.0;
  a->am = 77;  // always derived for an anchor
  TreeInsert(p->anchor_tree, a);
  Connector *c = CreateConnector("shackle");
  c->d = 0.05;
  c->Cdn = 1.0;
  c->Cdt = 0.5;
  Connector *given = CreateConnector("float");
  given->d = 0.3;
  given->am = 4.0;  // a connector's own added mass is kept
  TreeInsert(p->connector_tree, c);
  TreeInsert(p->connector_tree, given);
  ASSERT_EQ(Derive(), 0);
  // The reference area is the frontal circle pi d^2 / 4. For the anchor 0.5 * rho * area is 326,
  // so its Cdn of 1.2 becomes about 391.
  double qa = 0.5 * kRho * kPi * 0.81 / 4, qc = 0.5 * kRho * kPi * 0.0025 / 4;
  EXPECT_NEAR(a->Cdn, 1.2 * qa, kClose * qa);
  EXPECT_NEAR(a->Cdt, 1.0 * qa, kClose * qa);
  // Half the water displaced by a sphere of diameter d, about 196 kg, which must replace the 77
  // set above.
  EXPECT_NEAR(a->am, kRho * kPi * 0.729 / 12, kClose * a->am);
  EXPECT_NEAR(c->Cdn, qc, kClose * qc);
  EXPECT_NEAR(c->Cdt, 0.5 * qc, kClose * qc);
  EXPECT_NEAR(c->am, kRho * kPi * 1.25e-4 / 12, kClose * c->am);
  EXPECT_EQ(given->am, 4.0);
}

TEST_F(Objects, DerivedOnlyOnce) {
  Material *m = AddMaterial("chain");
  m->d = 0.026;
  m->Cdn.value = 2.4;
  m->Cdt.value = 0.2;
  Anchor *a = CreateAnchor("clump");
  a->d = 0.9;
  a->Cdn = 1.2;
  TreeInsert(p->anchor_tree, a);
  Connector *c = CreateConnector("shackle");
  c->d = 0.05;
  c->Cdn = 1.0;
  TreeInsert(p->connector_tree, c);
  Buoy *b = AddBuoy("can", Cylinder);
  b->d = 1;
  b->h = 2;
  b->Cdn = 0.8;

  EXPECT_EQ(p->derived, 0);
  ASSERT_EQ(Derive(), 0);
  EXPECT_NE(p->derived, 0);
  // Taken after the first derivation, so these are scaled values. A second pass would multiply the
  // chain's Cdn of 31.98 by 13.325 again and give about 426.
  double cdn = m->Cdn.value, cdt = m->Cdt.value, acdn = a->Cdn, ccdn = c->Cdn, mdr = b->Mdr;
  EXPECT_EQ(Derive(), 1) << "a second derivation is refused";
  EXPECT_EQ(m->Cdn.value, cdn);
  EXPECT_EQ(m->Cdt.value, cdt);
  EXPECT_EQ(a->Cdn, acdn);
  EXPECT_EQ(c->Cdn, ccdn);
  EXPECT_EQ(b->Mdr, mdr);
}

}  // namespace
