// Environment functions: currents from constants, formulas, tables and
// current files, with modulations; wind drag; drag factors with the
// vibration-drag override; thrust and speeds; tow profiles; the bottom.
#include "solver/expressions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "setup/setup.h"
#include "solver/error.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRho = 1025.0;
constexpr double kExact = 1e-12;

// --- Compiling formulas as the reader does ---

// c[0] + c[1] a1 + c[2] a2 + ... over the letters of `letters` (bound to the
// variables in that order), into `v`.
void AssignLinear(VarExpr &v, const char *letters, const std::vector<double> &c) {
  SetVariables(letters);
  int len = CompileNumber(c[0]);
  for (size_t i = 1; i < c.size(); i++) {
    int term = CompileNumber(c[i]);
    term = CompileBinary(OpMul, term, CompileVariable(letters[i - 1]));
    len = CompileBinary(OpAdd, len, term);
  }
  FinishExpression();
  AssignVarExpr(&v, CompileBuffer(), "linear");
  ResetExpression();
}

// A table of points of the first variable, cyclic or not, into `v`.
void AssignTable(VarExpr &v, const std::vector<std::pair<double, double>> &points, int cyclic) {
  SetVariables("t");
  TableBegin();
  for (const auto &[x, y] : points) TablePoint(x, y);
  TableEnd(cyclic);
  FinishExpression();
  AssignVarExpr(&v, CompileBuffer(), "table");
  ResetExpression();
}

// --- Messages ---

std::vector<std::string> errors;

// Records errors; sets up a model in 100 m of water as the current records.
class Environmental : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    sink.message = [](const char *, void *) {};
    SetMessageSink(&sink);
    SetMessageProblem(&model);
    env.rho = kRho;
    env.gravity = 9.81;
    env.depth = 100;
    FillInEnvironment(&env);  // surface at 100, nothing kept from before
    problem = &model;
    environment = &env;
  }
  void TearDown() override {
    ResetEnvironmentFunctions();
    problem = nullptr;
    environment = nullptr;
    SetMessageProblem(nullptr);
    SetMessageSink(nullptr);
    for (const std::string &f : files) std::remove(f.c_str());
  }

  // Write `text` to a scratch file and return its name.
  std::string WriteFile(const std::string &text) {
    std::string name = std::string(VARLO_BINARY_DIR) + "/expressions_test_" +
                       std::to_string(getpid()) + "_" + std::to_string(files.size()) + ".cur";
    std::FILE *fp = std::fopen(name.c_str(), "w");
    EXPECT_NE(fp, nullptr);
    if (fp) {
      std::fputs(text.c_str(), fp);
      std::fclose(fp);
    }
    files.push_back(name);
    return name;
  }

  struct Flow {
    double u, v, w;
    int rc;
  };
  Flow At(double t, double height, double y = 0, double z = 0) {
    Flow f{};
    f.rc = Current(t, height, y, z, f.u, f.v, f.w);
    return f;
  }

  Problem model;
  Environment env;
  std::vector<std::string> files;
};

// --- Currents of profiles ---

TEST_F(Environmental, ConstantCurrentBelowAboveAndUnderTheBottom) {
  env.Uy.value = 0.5;
  EXPECT_EQ(At(0, 50).v, 0.5);
  EXPECT_EQ(At(0, 120).v, 0.5) << "above the surface: the surface value";
  Flow below = At(0, -1);
  EXPECT_EQ(below.u, 0.0);
  EXPECT_EQ(below.v, 0.0);
  EXPECT_EQ(below.w, 0.0);
  EXPECT_EQ(below.rc, 0);
  env.depth = 0;  // no depth given: no bottom to be below
  EXPECT_EQ(At(0, -1).v, 0.5);
}

// Still water is what lets the dynamics skip asking for the current: any
// component that could be nonzero somewhere, at some time, is not still.
TEST_F(Environmental, StillWaterOnlyWithoutAnyCurrent) {
  EXPECT_TRUE(StillWater(&env)) << "the defaults";
  EXPECT_TRUE(StillWater(nullptr));
  env.Ux_mod.value = 3.0;
  EXPECT_TRUE(StillWater(&env)) << "a modulation of nothing";
  for (char component : {'x', 'y', 'z'}) {
    SCOPED_TRACE(component);
    VarExpr &c = component == 'x' ? env.Ux : component == 'y' ? env.Uy : env.Uz;
    c.value = 1e-6;
    EXPECT_FALSE(StillWater(&env)) << "a constant";
    c.value = 0.0;
    AssignLinear(c, "hxt", {0.0, 0.0, 0.0, 0.001});
    EXPECT_FALSE(StillWater(&env)) << "a formula, zero at t = 0";
    c = ConstantVar(0.0);
    EXPECT_TRUE(StillWater(&env));
  }
  env.current_file = WriteFile("");
  EXPECT_FALSE(StillWater(&env)) << "a current file";
}

TEST_F(Environmental, TableOfDepthScaled) {
  // Speed against depth below the surface, halved by the current scale.
  SetVariables("hxt");
  TableBegin();
  TablePoint(0, 1);
  TablePoint(100, 0);
  TableEnd(0);
  FinishExpression();
  AssignCurrent(&env, 'y', CompileBuffer(), "(0, 1) (100, 0)");
  ResetExpression();
  env.Uscale = 0.5;
  EXPECT_DOUBLE_EQ(At(0, 50).v, 0.25);
  EXPECT_DOUBLE_EQ(At(0, 80).v, 0.5 * 0.8) << "depth 20";
  EXPECT_DOUBLE_EQ(At(0, 100).v, 0.5);
  EXPECT_DOUBLE_EQ(At(0, 130).v, 0.5);
  EXPECT_DOUBLE_EQ(At(0, 0).v, 0.0);
}

TEST_F(Environmental, FormulasOfDepthPositionAndTime) {
  // Each component a different linear function of (depth h, position x
  // along internal y, time t), so that a variable bound to the wrong
  // argument or a height passed for a depth shows.
  AssignLinear(env.Ux, "hxt", {0.01, 0.001, 0.0, 0.0});
  AssignLinear(env.Uy, "hxt", {1.0, -0.005, 0.0002, 0.01});
  AssignLinear(env.Uz, "hxt", {-0.2, 0.0, 0.001, -0.003});
  for (double t : {0.0, 7.5, 60.0}) {
    for (double height : {0.0, 20.0, 99.0, 100.0}) {
      for (double y : {0.0, -40.0, 250.0}) {
        SCOPED_TRACE(testing::Message() << "t " << t << " height " << height << " y " << y);
        double h = 100 - height;
        Flow f = At(t, height, y, 1e3 /* z is not used */);
        EXPECT_NEAR(f.u, 0.01 + 0.001 * h, kExact);
        EXPECT_NEAR(f.v, 1.0 - 0.005 * h + 0.0002 * y + 0.01 * t, kExact);
        EXPECT_NEAR(f.w, -0.2 + 0.001 * y - 0.003 * t, kExact);
      }
    }
  }
}

TEST_F(Environmental, ModulationsInTime) {
  env.Ux.value = 0.1;
  env.Uy.value = 0.5;
  env.Uz.value = -0.4;
  env.Ux_mod.value = 0.5;                                 // constant
  AssignLinear(env.Uy_mod, "t", {1.0, 0.25});             // 1 + t/4
  AssignTable(env.Uz_mod, {{0, 1}, {5, 0}, {10, 1}}, 1);  // triangle of period 10
  env.Uscale = 2.0;
  struct Case {
    double t, Ux_mod, Uy_mod, Uz_mod;
  };
  const Case cases[] = {
      {0, 0.5, 1.0, 1.0},
      {2.5, 0.5, 1.625, 0.5},
      {5, 0.5, 2.25, 0.0},
      {17.5, 0.5, 5.375, 0.5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.t);
    Flow f = At(c.t, 30);
    EXPECT_NEAR(f.u, 2.0 * c.Ux_mod * 0.1, kExact);
    EXPECT_NEAR(f.v, 2.0 * c.Uy_mod * 0.5, kExact);
    EXPECT_NEAR(f.w, 2.0 * c.Uz_mod * -0.4, kExact);
  }
}

// --- Current files ---

// Components of the test table as functions of time t and depth D: each of
// the form a + b t + c D + d t D, which bilinear interpolation reproduces
// exactly.
double FileV(double t, double D) { return 0.1 + 0.001 * t + 0.01 * D + 1e-5 * t * D; }
double FileW(double t, double D) { return -0.5 + 0.0005 * t - 0.002 * D; }
double FileU(double t, double D) { return 0.001 * D - 2e-6 * t * D; }

// A file with dz 10, max_z 100, dt 60, max_t 600: 11 time rows of 11 bins,
// each entry the file's x, y and z components (internal y, z, x).
std::string TableText(int rows = 11, int bins = 11) {
  std::string text = "10 100 60 600\n";
  char line[128];
  for (int i = 0; i < rows; i++) {
    for (int j = 0; j < bins; j++) {
      double t = 60.0 * i, D = 10.0 * j;
      std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", FileV(t, D), FileW(t, D),
                    FileU(t, D));
      text += line;
    }
  }
  return text;
}

TEST_F(Environmental, CurrentFileInterpolatesInDepthAndTime) {
  env.current_file = WriteFile(TableText());
  env.Uscale = 0.5;
  env.Uy.value = 9;  // ignored when a file is given
  const double times[] = {0, 30, 60, 455.5, 600};
  const double depths[] = {0, 5, 47.3, 90, 100};
  for (double t : times) {
    for (double D : depths) {
      SCOPED_TRACE(testing::Message() << "t " << t << " depth " << D);
      Flow f = At(t, 100 - D);
      EXPECT_EQ(f.rc, 0);
      EXPECT_NEAR(f.v, 0.5 * FileV(t, D), kExact);
      EXPECT_NEAR(f.w, 0.5 * FileW(t, D), kExact);
      EXPECT_NEAR(f.u, 0.5 * FileU(t, D), kExact);
    }
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Environmental, CurrentFileIsConstantBeyondItsEnds) {
  env.depth = 150;  // deeper than the table reaches
  FillInEnvironment(&env);
  env.current_file = WriteFile(TableText());
  Flow late = At(900, 150 - 40);
  EXPECT_NEAR(late.v, FileV(600, 40), kExact) << "the last time row";
  Flow deep = At(120, 150 - 140);
  EXPECT_NEAR(deep.v, FileV(120, 100), kExact) << "the deepest bin";
  Flow above = At(120, 170);
  EXPECT_NEAR(above.v, FileV(120, 0), kExact) << "the surface bin";
  Flow before = At(-30, 150 - 40);
  EXPECT_NEAR(before.v, FileV(0, 40), kExact) << "the table starts at time 0";
}

TEST_F(Environmental, CurrentFileReadOnceAndAgainForANewModel) {
  std::string name = WriteFile(TableText());
  env.current_file = name;
  EXPECT_NEAR(At(60, 50).v, FileV(60, 50), kExact);
  // Changing the file does not matter while the model is the same ...
  std::FILE *fp = std::fopen(name.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  std::fputs("10 100 60 600\n", fp);  // now without rows
  std::fclose(fp);
  EXPECT_NEAR(At(60, 50).v, FileV(60, 50), kExact);
  // ... and a new model reads it afresh.
  FillInEnvironment(&env);
  Flow f = At(60, 50);
  EXPECT_EQ(f.rc, 1);
  EXPECT_EQ(f.v, 0.0);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(Environmental, UnusableCurrentFilesAreModelErrorsReportedOnce) {
  struct Case {
    const char *what;
    std::string text;     // file contents; empty: no such file
    std::string message;  // after the file's name
  };
  const std::string header = "error parsing header line - should be 'dz max_z dt max_t'";
  const Case cases[] = {
      {"missing", "", ""},
      {"three header numbers", "10 100 60\n", header},
      {"a zero in the header", "10 100 0 600\n", header},
      {"a negative step", "-10 100 60 600\n", header},
      {"words in the header", "dz max_z dt max_t\n", header},
      {"a table beyond all reason", "1e-9 1e9 1 1\n", header},
      {"a row short", TableText(11, 10),
       "error parsing current table, t = 600 (step 10), z = 0 (bin 0)"},
      {"a word in the table", "10 20 60 60\n0 0 0  0 0 0  0 0 0\n0 0 0  0 x 0  0 0 0\n",
       "error parsing current table, t = 60 (step 1), z = 10 (bin 1)"},
      {"not a number", "10 20 60 60\n0 0 0  0 0 0  nan 0 0\n",
       "error parsing current table, t = 0 (step 0), z = 20 (bin 2)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    model.num_errors = 0;
    ResetEnvironmentFunctions();
    std::string name =
        c.text.empty() ? std::string(VARLO_BINARY_DIR) + "/no-such.cur" : WriteFile(c.text);
    env.current_file = name;
    for (int call = 0; call < 3; call++) {
      Flow f = At(60, 50);
      EXPECT_EQ(f.rc, 1);
      EXPECT_EQ(f.u, 0.0);
      EXPECT_EQ(f.v, 0.0);
      EXPECT_EQ(f.w, 0.0);
    }
    EXPECT_EQ(ReadCurrentFile(&env), 1);
    ASSERT_EQ(errors.size(), 1u) << "reported once, however often it is asked";
    EXPECT_EQ(model.num_errors, 1u) << "counted as a model error";
    std::string expected = c.text.empty() ? "could not open current-file \"" + name + "\""
                                          : "current-file \"" + name + "\": " + c.message;
    EXPECT_EQ(errors[0], expected);
  }
}

TEST_F(Environmental, NoCurrentFileIsNoError) {
  EXPECT_EQ(ReadCurrentFile(&env), 0);
  EXPECT_EQ(ReadCurrentFile(nullptr), 0);
  EXPECT_TRUE(errors.empty());
}

// --- Wind ---

TEST_F(Environmental, WindOnTheEmergedPart) {
  Buoy b;
  b.type = Cylinder;
  b.d = 2.0;
  b.h = 1.2;
  b.max_draft = 1.2;
  b.S = 2.4;
  b.Cdw = 1.0;
  AssignLinear(env.y_wind, "t", {10, 1});  // 10 + t
  env.z_wind.value = -4;
  double rho_air = kRho * 1.26 / 1025.9;

  b.Sw = 1.5;  // a given wind area
  double Fy = 0, Fz = 0;
  WindDrag(2, &b, Fy, &Fz);
  EXPECT_NEAR(Fy, 0.5 * rho_air * 1.5 * 144, kExact);
  EXPECT_NEAR(Fz, -0.5 * rho_air * 1.5 * 16, kExact) << "the force follows the wind's sign";
  WindDrag(2, &b, Fy, nullptr);
  EXPECT_NEAR(Fy, 0.5 * rho_air * 1.5 * 144, kExact);

  b.Sw = 0;  // the emerged part: floating at 0.5 m, 0.7 m of a 2 m hull
  b.draft = 0.5;
  WindDrag(0, &b, Fy, &Fz);
  EXPECT_NEAR(Fy, 0.5 * rho_air * 1.4 * 100, kExact);

  b.draft = b.max_draft;  // submerged: nothing above the water
  WindDrag(0, &b, Fy, &Fz);
  EXPECT_EQ(Fy, 0.0);
  EXPECT_EQ(Fz, 0.0);
}

// --- Drag ---

TEST_F(Environmental, DragFactorsConstantFormulaAndVibrationOverride) {
  Material m;
  m.d = 0.02;
  m.Cdn.value = 7.0;  // constants arrive as factors from model setup
  m.Cdt.value = 0.3;
  double Cdt = 0, Cdn = 0;
  DragCoeff(nullptr, &m, 1.0, 2.0, Cdt, Cdn);
  EXPECT_EQ(Cdt, 0.3);
  EXPECT_EQ(Cdn, 7.0);

  // Formulas of the tangential (u) and normal (v) flow speeds give
  // coefficients, which are scaled here.
  AssignLinear(m.Cdn, "uv", {1.2, 0.0, 0.1});
  AssignLinear(m.Cdt, "uv", {0.01, 0.002, 0.0});
  DragCoeff(nullptr, &m, 1.5, 2.0, Cdt, Cdn);
  EXPECT_NEAR(Cdn, (1.2 + 0.2) * 0.5 * kRho * 0.02, kExact);
  EXPECT_NEAR(Cdt, (0.01 + 0.003) * 0.5 * kRho * kPi * 0.02, kExact);

  // A node's vibration drag coefficient replaces the normal coefficient only.
  Node n;
  n.drag = 2.5;
  DragCoeff(&n, &m, 1.5, 2.0, Cdt, Cdn);
  EXPECT_NEAR(Cdn, 2.5 * 0.5 * kRho * 0.02, kExact);
  EXPECT_NEAR(Cdt, (0.01 + 0.003) * 0.5 * kRho * kPi * 0.02, kExact);
  n.drag = 0;
  DragCoeff(&n, &m, 1.5, 2.0, Cdt, Cdn);
  EXPECT_NEAR(Cdn, (1.2 + 0.2) * 0.5 * kRho * 0.02, kExact);

  m.Cdn = ConstantVar(7.0);
  n.drag = 2.5;
  DragCoeff(&n, &m, 0, 0, Cdt, Cdn);
  EXPECT_NEAR(Cdn, 2.5 * 0.5 * kRho * 0.02, kExact) << "overrides a constant too";
}

// --- Terminals ---

TEST_F(Environmental, ThrustAndSpeedOfTime) {
  Terminal t;
  AssignLinear(t.ythrust, "t", {100, 5});
  t.xthrust.value = -20;
  AssignLinear(t.zthrust, "t", {0, -1});
  AssignLinear(t.yspeed, "t", {2.5, 0.1});
  t.xspeed.value = 0.3;
  t.zspeed.value = -1;
  double x, y, z = 99;
  Thrust(4, &t, x, y, &z);
  EXPECT_EQ(x, -20.0);
  EXPECT_EQ(y, 120.0);
  EXPECT_EQ(z, -4.0);
  Speed(4, &t, x, y, &z);
  EXPECT_EQ(x, 0.3);
  EXPECT_DOUBLE_EQ(y, 2.9);
  EXPECT_EQ(z, -1.0);
  Thrust(10, &t, x, y, nullptr);
  EXPECT_EQ(y, 150.0);
  Speed(10, &t, x, y, nullptr);
  EXPECT_DOUBLE_EQ(y, 3.5);
}

TEST_F(Environmental, TowProfiles) {
  Terminal body;
  model.terminal[1] = &body;

  body.profile.value = 35;  // a constant depth
  EXPECT_EQ(Profile(0), 35.0);
  EXPECT_EQ(Profile(1234), 35.0);

  // A generated profile of slope 0.1 between the surface and 50 m with
  // turns of 5 m: A = 0.0005, L1 = 200, L = 600.
  body.profile_m = 0.1;
  body.profile_H = 50;
  body.profile_turn = 5;
  struct Point {
    double x, depth;
  };
  const Point points[] = {
      {0, 0},    {50, 1.25},   {100, 5},   {300, 25},   {500, 45}, {550, 48.75},
      {600, 50}, {650, 48.75}, {700, 45},  {900, 25},   {1100, 5}, {1150, 1.25},
      {1200, 0}, {1300, 5},    {1800, 50}, {-50, 1.25},
  };
  for (const Point &p : points) EXPECT_NEAR(Profile(p.x), p.depth, 1e-9) << "x " << p.x;
  // The pieces join without a step or a kink at L1/2, L - L1/2, L + L1/2.
  for (double x : {100.0, 500.0, 700.0, 1100.0}) {
    double e = 1e-6;
    EXPECT_NEAR(Profile(x - e), Profile(x + e), 1e-6) << x;
    double left = (Profile(x) - Profile(x - 1)) / 1, right = (Profile(x + 1) - Profile(x)) / 1;
    EXPECT_NEAR(left, right, 1e-3) << x;
  }

  // A formula of x wins over everything.
  AssignLinear(body.profile, "x", {10, 0.02});
  EXPECT_DOUBLE_EQ(Profile(500), 20.0);
  model.terminal[1] = nullptr;
}

// --- Bottom ---

TEST_F(Environmental, BottomElevationOfPosition) {
  EXPECT_EQ(Bottom(10, 10), 0.0);
  env.bottom_elevation.value = 3;
  EXPECT_EQ(Bottom(10, 10), 3.0);
  // The formula's x and y are the horizontal internal y and z.
  AssignLinear(env.bottom_elevation, "xy", {5, 0.01, 0.002});
  EXPECT_DOUBLE_EQ(Bottom(100, 50), 6.1);
  EXPECT_DOUBLE_EQ(Bottom(-100, 0), 4.0);
}

}  // namespace
