// Depth control and flap forcing of a towed body: the mechanism a model
// chooses, PID step responses worked out by hand from the positional law,
// the lift and pay-out limits, the winch, flap tables good and bad, and runs
// that follow one another.
#include "solver/controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/code.h"
#include "solver/error.h"

namespace {

// Hand-worked values carry a few decimals; the arithmetic is exact to
// rounding.
constexpr double kExact = 1e-9;

// c[0] + c[1] a over the variable `letter`, into `v`.
void AssignLinear(VarExpr &v, const char *letter, double c0, double c1) {
  SetVariables(letter);
  int len = CompileNumber(c0);
  int term = CompileBinary(OpMul, CompileNumber(c1), CompileVariable(letter[0]));
  CompileBinary(OpAdd, len, term);
  FinishExpression();
  AssignVarExpr(&v, CompileBuffer(), "linear");
  ResetExpression();
}

std::vector<std::string> errors, traces;

class TowControl : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    traces.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    sink.message = [](const char *, void *) {};
    sink.diagnostic = [](const char *text, void *) { traces.push_back(text); };
    SetMessageSink(&sink);
    model.type = Towing;
    model.terminal[1] = &t1;
    model.terminal[2] = &t2;
    body.Cl = 2;
    body.Mdr = 5;
    t1.buoy = &body;
    an.duration = 5;
    problem = &model;
  }
  void TearDown() override {
    problem = nullptr;
    SetMessageSink(nullptr);
    for (const std::string &f : files) std::remove(f.c_str());
  }

  std::string WriteFile(const std::string &text, const std::string &tag = "") {
    std::string name = std::string(VARLO_BINARY_DIR) + "/controller_test_" +
                       std::to_string(getpid()) + "_" +
                       (tag.empty() ? std::to_string(files.size()) : tag) + ".txt";
    std::FILE *fp = std::fopen(name.c_str(), "w");
    EXPECT_NE(fp, nullptr);
    if (fp) {
      std::fputs(text.c_str(), fp);
      std::fclose(fp);
    }
    files.push_back(name);
    return name;
  }

  Problem model;
  Terminal t1, t2;
  Buoy body;
  Analysis an;
  ControllerState cs;
  std::vector<std::string> files;
};

TEST_F(TowControl, ModelChoosesTheMechanism) {
  struct Case {
    const char *name;
    int type;
    double profile, slope;
    bool formula, flap;
    int mode;
  } cases[] = {
      {"constant target depth", Towing, 50, 0, false, false, DepthControl},
      {"generated profile", Towing, 0, 0.1, false, false, DepthControl},
      {"profile formula that is 0 at 0", Towing, 0, 0, true, false, DepthControl},
      {"profile and flap file", Towing, 50, 0, false, true, DepthControl},
      {"target 0, flap file", Towing, 0, 0, false, true, FlapControl},
      {"neither", Towing, 0, 0, false, false, NoTowControl},
      {"not a tow", Surface, 50, 0, false, true, NoTowControl},
  };
  for (const Case &c : cases) {
    Terminal t;
    t.profile.value = c.profile;
    t.profile_m = c.slope;
    if (c.formula) AssignLinear(t.profile, "x", 0, 0.5);
    if (c.flap) t.flap_file = "flaps.txt";
    Problem p;
    p.type = c.type;
    p.terminal[1] = &t;
    EXPECT_EQ(TowControlMode(&p), c.mode) << c.name;
  }
}

// One call of the controller and the commands it leaves.
struct Step {
  double curr_x, prev_x, curr_y, prev_y;
  double thrust;  // xthrust after the call
  double drag;    // ythrust after the call
};

TEST_F(TowControl, DepthControllerFollowsThePositionalPidLawUntilTheLiftLimit) {
  // Gains Kp -2, Ki -0.5, Kd -3, steps of 0.1 s, starting thrust 7; lift
  // Cl 2, drag factor Mdr 5. While within the lift limit the command is
  //   F_n = 7 + Kp e_n + Ki 0.1 (e_1 + ... + e_n) + Kd de_n,
  // e = target - depth, de = target rate - depth rate, and the drag along
  // the tow is -3 Mdr V^2 |F|/(Cl V^2) = -7.5 |F|.
  struct Scenario {
    const char *name;
    double target, target_slope;  // target depth = target + slope * y
    std::vector<Step> steps;
  } scenarios[] = {
      {"fixed target",
       50,
       0,
       {
           // e 9, depth rate 10, de -10: 7 - 18 - 0.45 + 30
           {41, 40, 0.2, 0.0, 18.55, -7.5 * 18.55},
           // e 7, depth rate 20, de -20: 7 - 14 - 0.8 + 60
           {43, 41, 0.4, 0.2, 52.2, -7.5 * 52.2},
           // e 7, at rest in depth: 7 - 14 - 1.15 = -8.15, beyond the lift
           // Cl V^2 = 2 * 4 = 8 there
           {43, 43, 0.6, 0.4, -8.0, -7.5 * 8.0},
       }},
      {"target deepening along the tow",
       50,
       0.5,
       {
           // at 40 m, 1 m along the tow per step: target 50.5, 51, ...;
           // target rate 5 from the first step on
           // e 10.5, de 5: 7 - 21 - 0.525 - 15
           {40, 40, 1, 0, -29.525, -7.5 * 29.525},
           // e 11, de 5: 7 - 22 - 1.075 - 15
           {40, 40, 2, 1, -31.075, -7.5 * 31.075},
       }},
  };
  for (const Scenario &s : scenarios) {
    SCOPED_TRACE(s.name);
    t1 = Terminal();
    t1.buoy = &body;
    t1.Kp = -2;
    t1.Ki = -0.5;
    t1.Kd = -3;
    t1.xthrust = ConstantVar(7);
    if (s.target_slope != 0)
      AssignLinear(t1.profile, "x", s.target, s.target_slope);
    else
      t1.profile = ConstantVar(s.target);
    ASSERT_EQ(StartController(&cs, &model, &an), 0);
    ASSERT_EQ(cs.mode, DepthControl);
    double t = 0;
    for (const Step &st : s.steps) {
      t += 0.1;
      EXPECT_EQ(TowDepthControl(&cs, t, 0.1, st.curr_x, st.prev_x, st.curr_y, st.prev_y, 0), 0);
      EXPECT_NEAR(t1.xthrust.value, st.thrust, kExact) << "t = " << t;
      EXPECT_NEAR(t1.ythrust.value, st.drag, kExact) << "t = " << t;
    }
  }
  // One trace line per call: position, height, target height, lift share.
  ASSERT_EQ(traces.size(), 5u);
  char expected[128];
  std::snprintf(expected, sizeof expected, "%g %g %g %g", 1.0, -40.0, -50.5, -29.525 / 200);
  EXPECT_EQ(traces[3], expected);
}

TEST_F(TowControl, ThrustIsHeldAtZeroWhenTheBodyCannotLift) {
  t1.profile = ConstantVar(50);
  t1.Kp = -2;
  t1.xthrust = ConstantVar(7);
  ASSERT_EQ(StartController(&cs, &model, &an), 0);
  // No motion over the step: no lift to give.
  TowDepthControl(&cs, 0.1, 0.1, 40, 40, 3, 3, 0);
  EXPECT_EQ(t1.xthrust.value, 0);
  EXPECT_EQ(t1.ythrust.value, 0);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0], "3 -40 -50 0");
}

TEST_F(TowControl, WinchUnderCommandPaysOutWithinItsLimit) {
  t1.profile = ConstantVar(50);
  t2.max_out = 100;
  t2.max_pay = 0.15;
  t2.payKp = 0.01;
  t2.payKi = 0.02;
  t2.payKd = 0.5;
  AssignLinear(t2.pay, "t", 0.3, 0.01);
  ASSERT_EQ(StartController(&cs, &model, &an), 0);
  EXPECT_FALSE(t2.pay.expr);  // the controller's from now on
  EXPECT_EQ(t2.pay.value, 0);
  // Body at rest 10 m above its target: P_n = 0.01*10 + 0.02*0.1*10*n.
  const double expected[] = {0.12, 0.14, 0.15 /* 0.16 beyond max_pay */};
  for (int n = 1; n <= 3; n++) {
    TowDepthControl(&cs, 0.1 * n, 0.1, 40, 40, n, n - 1, 0);
    EXPECT_NEAR(t2.pay.value, expected[n - 1], kExact) << n;
  }
}

TEST_F(TowControl, WinchNotUnderCommandKeepsTheModelsPayRate) {
  t1.profile = ConstantVar(50);
  t2.payKp = 0.01;  // gains without max_out and max_pay do nothing
  struct Case {
    const char *name;
    bool formula;
  } cases[] = {{"constant rate", false}, {"rate formula", true}};
  for (const Case &c : cases) {
    t2.pay = ConstantVar(0.7);
    if (c.formula) AssignLinear(t2.pay, "t", 0.7, 0.01);
    ASSERT_EQ(StartController(&cs, &model, &an), 0);
    for (int n = 1; n <= 3; n++) TowDepthControl(&cs, 0.1 * n, 0.1, 40, 40, n, n - 1, 0);
    EXPECT_EQ(t2.pay.value, 0.7) << c.name;
    EXPECT_EQ(static_cast<bool>(t2.pay.expr), c.formula) << c.name;
  }
}

TEST_F(TowControl, ControlWithoutABodyIsARunError) {
  t1.buoy = nullptr;
  t1.profile = ConstantVar(50);
  EXPECT_EQ(StartController(&cs, &model, &an), 1);
  t1.profile = ConstantVar(0);
  t1.flap_file = WriteFile("0 1\n5 1\n");
  EXPECT_EQ(StartController(&cs, &model, &an), 1);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "depth control of a towed body needs a buoy at the first terminal");
  EXPECT_EQ(errors[1], "flap forcing of a towed body needs a buoy at the first terminal");
}

// --- Flaps ---

TEST_F(TowControl, FlapTableScalesTheLiftAndIsHeldPastItsEnd) {
  // Rows 1..6 at t = 0..5, no final line break.
  t1.flap_file = WriteFile("0 0\n1 1\n2 2\n3 4\n4 8\n5 16");
  t1.ythrust = ConstantVar(1.25);
  ASSERT_EQ(StartController(&cs, &model, &an), 0);
  ASSERT_EQ(cs.mode, FlapControl);
  struct Case {
    double t, depth, R;
  } cases[] = {
      {2.5, 10, 3},    // half way between rows 3 and 4
      {0.0, 10, 0},    // first row
      {5.0, 10, 16},   // last row
      {5.5, 10, 16},   // past the last row: held
      {2.5, -0.5, 0},  // above the surface: no lift
  };
  for (const Case &c : cases) {
    // Horizontal speed 0.3 m over 0.1 s = 3 m/s: Cl v^2 = 18.
    FlapForces(&cs, c.t, 0.1, c.depth, c.depth, 7.3, 7.0);
    EXPECT_NEAR(t1.xthrust.value, 18 * c.R / -19.0, kExact) << c.t;
    EXPECT_EQ(t1.ythrust.value, 1.25);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(TowControl, BadFlapFilesAreRunErrors) {
  struct Case {
    std::string text;
    double duration;
    std::string message;  // "@" stands for the file name
  } cases[] = {
      {"0 0\n1 1\n2 x\n3 3\n", 3, "@:3: expected 2 numbers"},
      {"0 0\n1 1 1\n", 1, "@:2: expected 2 numbers"},
      {"0 0\n1 1\n1 2\n", 1, "@:3: times must increase"},
      {"0 0\n1 1\n4.5 2\n", 5, "not enough flap input to cover full simulation (4.5)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    errors.clear();
    t1.flap_file = WriteFile(c.text);
    an.duration = c.duration;
    EXPECT_EQ(StartController(&cs, &model, &an), 1);
    ASSERT_EQ(errors.size(), 1u);
    std::string expected = c.message;
    if (expected[0] == '@') expected = t1.flap_file + expected.substr(1);
    EXPECT_EQ(errors[0].rfind(expected, 0), 0u) << errors[0];
    EXPECT_TRUE(cs.flap.t.empty());
  }
  errors.clear();
  t1.flap_file = std::string(VARLO_BINARY_DIR) + "/no-such-flap-file.txt";
  EXPECT_EQ(StartController(&cs, &model, &an), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "could not open flap file " + t1.flap_file + " for reading");
  // Under depth control the flap file is not read at all.
  errors.clear();
  t1.profile = ConstantVar(50);
  EXPECT_EQ(StartController(&cs, &model, &an), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(TowControl, SecondRunReadsItsOwnFlapFileAndStartsItsOwnLaw) {
  t1.flap_file = WriteFile("0 1\n10 1\n", "flaps");
  ASSERT_EQ(StartController(&cs, &model, &an), 0);
  FlapForces(&cs, 2, 0.1, 10, 10, 0.3, 0);  // Cl v^2 = 18
  EXPECT_NEAR(t1.xthrust.value, 18 / -19.0, kExact);
  WriteFile("0 2\n10 2\n", "flaps");  // the user edits the file and solves again
  ASSERT_EQ(StartController(&cs, &model, &an), 0);
  FlapForces(&cs, 2, 0.1, 10, 10, 0.3, 0);
  EXPECT_NEAR(t1.xthrust.value, 36 / -19.0, kExact);

  // The depth controller starts afresh: the same first step gives the same
  // command from the same starting thrust.
  t1.profile = ConstantVar(50);
  t1.Kp = -2;
  t1.Ki = -0.5;
  double first[2];
  for (double &f : first) {
    t1.xthrust = ConstantVar(7);
    ASSERT_EQ(StartController(&cs, &model, &an), 0);
    TowDepthControl(&cs, 0.1, 0.1, 40, 40, 1, 0, 0);
    f = t1.xthrust.value;
    TowDepthControl(&cs, 0.2, 0.1, 40, 40, 2, 1, 0);
  }
  EXPECT_NEAR(first[0], 7 - 20 - 0.5, kExact);
  EXPECT_EQ(first[1], first[0]);
}

}  // namespace
