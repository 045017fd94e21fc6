// Dynamic solution in a vertical plane, against closed forms and
// invariants: a body on an elastic line oscillates with the spring-mass
// period, a taut string with its fundamental transverse period, a line at
// rest stays at its static solution, a dynamic-static run settles on the
// static solution of its model; and the time loop's outputs and failures.
#include "solver/dynamic_2d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dynamic_test_support.h"
#include "input/problem.h"
#include "results/results.h"
#include "setup/setup.h"
#include "solver/driver.h"
#include "solver/error.h"
#include "solver/static_2d.h"

namespace fs = std::filesystem;

namespace {

class Dynamic2D : public DynamicFixture {
 protected:
  // Run `text` as NAME: static, then dynamic unless `static_only`;
  // snapshots every `snap` s, the listed nodes sampled every `sample` s.
  // `load` names a results file whose static solution starts the run.
  int Run(const std::string &name, const std::string &text, double sample, std::vector<int> nodes,
          double snap = 0, const std::string &load = "", bool static_only = false) {
    RunOptions o;
    o.nodes = nodes;
    o.sample = sample;
    o.snap = snap;
    o.load = load;
    o.static_only = static_only;
    return RunModel(dir, name, text, o);
  }
};

// Mean period of the oscillation of `v` (sampled every dt) about its mean
// over the samples from `from` on: the time between upward crossings,
// each located by linear interpolation.
double Period(const std::vector<double> &v, double dt, size_t from = 0) {
  double mean = 0;
  for (size_t i = from; i < v.size(); i++) mean += v[i];
  mean /= static_cast<double>(v.size() - from);
  std::vector<double> up;
  for (size_t i = from + 1; i < v.size(); i++) {
    double a = v[i - 1] - mean, b = v[i] - mean;
    if (a < 0 && b >= 0) up.push_back(dt * (static_cast<double>(i - 1) + a / (a - b)));
  }
  if (up.size() < 2) return 0;
  return (up.back() - up.front()) / static_cast<double>(up.size() - 1);
}

std::vector<double> Row(const Result *r, int sampled, const Matrix &m) {
  return std::vector<double>(m[sampled].begin(), m[sampled].begin() + r->nsamples);
}

// A sphere of diameter 1 m on 100 m of a light elastic line (EA = 1e5 N)
// in still water, no drag anywhere: a spring (k = EA / L) and a mass (the
// sphere's mass plus its added mass, half the water it displaces). MASS is
// the sphere's mass in kg.
std::string SpringMass(double mass) {
  return std::string(R"(
problem description
    type = subsurface
materials
    line  d = 0.005  m = 0.01  w = 0.0981  wet = 0.0  ea = 1e5  ei = 1e-4  gj = 1e-4
          cdn = 0  cdt = 0  cmn = 1  cmt = 1
buoys
    ball  type = sphere  d = 1  m = )") +
         std::to_string(mass) + R"(  cdn = 1e-9  cdt = 0
anchors
    clump  m = 500  wet = 5000  d = 1
layout
    terminal = { anchor = clump }
    segment = { length = 100 material = line nodes = (21, 1.0) }
    terminal = { buoy = ball }
environment
    rho = 1025  gravity = 9.81  depth = 200
    forcing-method = morison
analysis parameters
    static-iterations = 500  relaxation = 1  tolerance = 1e-10
    dynamic-iterations = 50  dynamic-tolerance = 1e-9
    time-step = 0.05  duration = 40
end
)";
}

TEST_F(Dynamic2D, ABodyOnAnElasticLineHasTheSpringMassPeriod) {
  // The static shape of a lighter sphere starts the run of a heavier one:
  // the sphere oscillates about its new rest height.
  ASSERT_EQ(Run("light", SpringMass(100), 0, {}, 0, "", true), 0);
  ASSERT_EQ(Run("heavy", SpringMass(150), 0.05, {21}, 0, (dir / "light.vrs").string()), 0)
      << LastError();
  Result *r = Open("heavy");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->nsamples, 801);
  std::vector<double> height = Row(r, 0, r->y_t);  // y: the vertical of the file
  const double kPi = std::acos(-1.0);
  const double rho = 1025, d = 1.0, L = 100, EA = 1e5;
  double M = 150 + 0.5 * rho * kPi * d * d * d / 6 + 0.01 * L / 3;
  double expected = 2 * kPi * std::sqrt(M / (EA / L));
  double period = Period(height, 0.05);
  RecordProperty("period", std::to_string(period));
  std::printf("spring-mass: period %.4f s, closed form %.4f s\n", period, expected);
  constexpr double kPeriodTolerance = 0.01;  // relative
  EXPECT_NEAR(period / expected, 1.0, kPeriodTolerance);
  // The amplitude is the step in the rest height, 50 g / k below the
  // first one (the spring stretches less under the heavier sphere).
  double lo = 1e9, hi = -1e9;
  for (double h : height) lo = std::fmin(lo, h), hi = std::fmax(hi, h);
  EXPECT_NEAR(hi - lo, 2 * 50 * 9.81 / (EA / L), 0.05 * 2 * 50 * 9.81 / (EA / L));
  FreeResult(r);
}

// A taut weightless line between two anchors 100.1 m apart (100 m
// unstretched, EA 1e8 N: tension 1e5 N) that suddenly gets a small weight:
// it swings in its fundamental mode. The sag (12 mm) stretches the line by
// a few parts in a million, so the tension stays that of the anchors.
std::string String(double wet) {
  return std::string(R"(
problem description
    type = horizontal
materials
    line  d = 0.01  m = 1  w = 9.81  wet = )") +
         std::to_string(wet) + R"(  ea = 1e8  ei = 1e-3  gj = 1e-3
          cdn = 0  cdt = 0  cmn = 1  cmt = 1
anchors
    post  m = 10  wet = 100  d = 0.2
layout
    terminal = { anchor = post  x = 0  z = 50 }
    segment = { length = 100 material = line nodes = (41, 1.0) }
    terminal = { anchor = post  x = 100.1  z = 50 }
environment
    rho = 1025  gravity = 9.81  depth = 100
analysis parameters
    static-iterations = 500  static-outer-iterations = 200  relaxation = 1
    tolerance = 1e-10  static-outer-tolerance = 1e-9
    dynamic-iterations = 50  dynamic-tolerance = 1e-9
    time-step = 0.005  duration = 3
end
)";
}

TEST_F(Dynamic2D, ATautStringSwingsWithItsFundamentalPeriod) {
  ASSERT_EQ(Run("straight", String(0.001), 0, {}, 0, "", true), 0) << LastError();
  ASSERT_EQ(Run("weighted", String(1.0), 0.005, {21}, 0, (dir / "straight.vrs").string()), 0)
      << LastError();
  Result *r = Open("weighted");
  ASSERT_NE(r, nullptr);
  std::vector<double> height = Row(r, 0, r->y_t);  // y: the vertical of the file
  // Transverse waves along the unstretched length s: m w_tt = T/(1+e) w_ss.
  const double T = 1e8 * 0.001, e = 0.001, m = 1.0, L0 = 100;
  double expected = 2 * L0 * std::sqrt(m * (1 + e) / T);
  double period = Period(height, 0.005);
  std::printf("taut string: period %.4f s, closed form %.4f s\n", period, expected);
  constexpr double kPeriodTolerance = 0.01;  // relative
  EXPECT_NEAR(period / expected, 1.0, kPeriodTolerance);
  FreeResult(r);
}

// How far the frame read into `r` lies from its static solution: the
// largest distance of a point (m) and the largest relative change of a
// tension.
void DepartureFromStatic(const Result *r, double *drift, double *tension) {
  *drift = *tension = 0;
  for (int i = 0; i < r->npoints; i++) {
    *drift = std::fmax(
        *drift, std::hypot(r->x[i] - r->x_st[i], r->y[i] - r->y_st[i], r->z[i] - r->z_st[i]));
    *tension = std::fmax(
        *tension, std::fabs(r->force[0][i] - r->force_st[0][i]) / std::fabs(r->force_st[0][i]));
  }
}

// Layouts whose static solutions must hold still in time.
const char *kCurrentMooring = R"(
problem description
    type = subsurface
materials
    wire  d = 0.01  w = 3.8  wet = 2.5  ea = 4.5e6  ei = 1.5  gj = 1  cdn = 1.4  cdt = 0.01
    rope  d = 0.02  w = 2.4  wet = 0.3  ea = 1.2e5  ei = 0.5  gj = 0.2  cdn = 1.5  cdt = 0.01
buoys
    float  type = sphere  d = 1.2  m = 200  cdn = 0.6
anchors
    clump  m = 500  wet = 4000  d = 0.8
connectors
    shackle  m = 2  wet = 15  d = 0.06  cdn = 1
layout
    terminal = { anchor = clump }
    segment = { length = 80 material = rope nodes = (21, 1.0) }
    connector = shackle
    segment = { length = 60 material = wire nodes = (16, 1.0) }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 200
    x-current = 0.3
    forcing-method = morison
analysis parameters
    static-iterations = 500  relaxation = 1  tolerance = 1e-10
    dynamic-iterations = 50  dynamic-tolerance = 1e-10
    time-step = 0.1  duration = 5
end
)";

const char *kGroundedChain = R"(
problem description
    type = horizontal
materials
    chain  d = 0.076  m = 120  w = 1177  wet = 1100  ea = 5e8  ei = 1e-4  gj = 1
           cdn = 2.4  cdt = 0.2
anchors
    clump  m = 1000  wet = 8000  d = 1  cdn = 1
layout
    terminal = { anchor = clump x = 0 z = 0 }
    segment = { length = 160 material = chain nodes = (81, 1.0) }
    terminal = { anchor = clump x = 152 z = 30 }
environment
    rho = 1025  gravity = 9.81  depth = 100  bottom-stiffness = 1e6
analysis parameters
    static-iterations = 2000  relaxation = 1  static-tolerance = 1e-10
    static-outer-iterations = 500  static-outer-tolerance = 1e-9
    dynamic-iterations = 50  dynamic-tolerance = 1e-10
    time-step = 0.1  duration = 5
end
)";

// The same chain on a floor with friction: the static solution holds the
// grounded part with it, and so must the line at rest.
const std::string kGroundedChainFrictionText =
    std::string(kGroundedChain)
        .replace(std::string(kGroundedChain).find("bottom-stiffness = 1e6"),
                 sizeof("bottom-stiffness = 1e6") - 1,
                 "bottom-stiffness = 1e6  bottom-friction = 0.5");
const char *kGroundedChainFriction = kGroundedChainFrictionText.c_str();

const char *kBranched = R"(
problem description
    type = subsurface
materials
    rope  d = 0.02  w = 2.4  wet = 0.6  ea = 1.2e5  ei = 0.5  gj = 0.2  cdn = 1.5  cdt = 0.01
buoys
    float  type = sphere  d = 1.2  m = 200  cdn = 0.6
    float2  type = sphere  d = 0.6  m = 20  cdn = 0.6
anchors
    clump  m = 500  wet = 4000  d = 0.8
connectors
    ring  m = 5  wet = 40  d = 0.1  cdn = 1
layout
    terminal = { anchor = clump }
    segment = { length = 60 material = rope nodes = (13, 1.0) }
    connector = ring
    branch = {
        segment = { length = 20 material = rope nodes = (11, 1.0) }
        terminal = { buoy = float2 }
    }
    segment = { length = 40 material = rope nodes = (9, 1.0) }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 150
    x-current = 0.2
    forcing-method = morison
analysis parameters
    static-iterations = 1000  static-outer-iterations = 200  relaxation = 1
    tolerance = 1e-10  static-outer-tolerance = 1e-9
    dynamic-iterations = 50  dynamic-tolerance = 1e-10
    time-step = 0.1  duration = 5
end
)";

TEST_F(Dynamic2D, ALineAtRestStaysAtItsStaticSolution) {
  struct Case {
    const char *name, *model;
  } cases[] = {{"current_mooring", kCurrentMooring},
               {"grounded_chain", kGroundedChain},
               {"grounded_chain_with_friction", kGroundedChainFriction},
               {"branched", kBranched}};
  // Over fifty steps the shape may move by rounding only.
  constexpr double kDrift = 1e-5;         // m
  constexpr double kTensionDrift = 1e-5;  // relative
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_errors.clear();
    ASSERT_EQ(Run(c.name, c.model, 0, {}, 5.0), 0) << LastError();
    Result *r = Open(c.name);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->nsteps, 2);
    ASSERT_EQ(ReadResultSnapshot(r, 1, 1, 0, 0), 0);
    double drift, tension;
    DepartureFromStatic(r, &drift, &tension);
    std::printf("%s at rest: drift %.3g m, tension change %.3g\n", c.name, drift, tension);
    EXPECT_LT(drift, kDrift);
    EXPECT_LT(tension, kTensionDrift);
    FreeResult(r);
  }
}

// A surface mooring in a current, its buoy under wave-follower forcing, in
// calm water: the buoy floats at the draft that carries its own weight and
// the line's pull, so its drag, and with it the whole line, stays where
// the static solution put it.
const char *kCalmSurfaceMooring = R"(
problem description
    type = surface
materials
    chain  d = 0.026  w = 32.4  wet = 28.2  ea = 1.4e7  ei = 10  gj = 5  cdn = 2.4  cdt = 0.2
    rope  d = 0.019  w = 2.35  wet = 0.28  ea = 1.2e5  ei = 0.5  gj = 0.2  cdn = 1.5  cdt = 0.01
buoys
    discus  type = cylinder  d = 2.0  h = 1.2  m = 800  cdn = 0.8  cdt = 0.8
anchors
    clump  m = 1000  wet = 8500  d = 0.9  cdn = 1.2
layout
    terminal = { anchor = clump }
    segment = { length = 20 material = chain nodes = (21, 1.0) }
    segment = { length = 110 material = rope nodes = (23, 1.0) }
    terminal = { buoy = discus }
environment
    rho = 1025  gravity = 9.81  depth = 100  bottom-stiffness = 1000
    x-current = 0.4
    forcing-method = wave-follower
analysis parameters
    static-iterations = 2000  static-outer-iterations = 200  static-relaxation = 0.1
    tolerance = 1e-8  static-outer-tolerance = 1e-6
    dynamic-iterations = 100  dynamic-relaxation = 1  dynamic-tolerance = 1e-10
    time-step = 0.1  duration = 20
end
)";

TEST_F(Dynamic2D, AWaveFollowerBuoyInCalmWaterKeepsItsStaticOffset) {
  ASSERT_EQ(Run("calm", kCalmSurfaceMooring, 0, {}, 20.0), 0) << LastError();
  Result *r = Open("calm");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->nsteps, 2);
  ASSERT_EQ(ReadResultSnapshot(r, 1, 1, 0, 0), 0);
  // A buoy floating at the draft of the line's pull alone (a hundredth of
  // its static draft) has next to no drag: it drifted upstream by about a
  // metre in these 20 s, the line's top tension falling by a tenth.
  double drift, tension;
  DepartureFromStatic(r, &drift, &tension);
  std::printf("wave-follower buoy in calm water: drift %.3g m, tension change %.3g\n", drift,
              tension);
  EXPECT_LT(drift, 1e-4);
  EXPECT_LT(tension, 1e-4);
  FreeResult(r);
}

// A winged body towed on 100 m of wire at 2 m/s whose depth programme
// steps from 45 m to 60 m between 20 m and 60 m of tow: the static
// solution puts it at 45 m, the depth controller then takes it to 60 m
// and holds it there.
const char *kTowedBodyUnderControl = R"(
problem description
    type = towing
materials
    wire  d = 0.0082  w = 2.4  wet = 2.0  ea = 3.3e6  ei = 0.8  gj = 0.5  cdn = 1.5  cdt = 0.01
buoys
    fish  type = sphere  d = 0.5  m = 200  cdn = 0.9  cdt = 0.9  cl = 250
    vessel  type = ship  m = 2e6
layout
    terminal = { buoy = fish
                 profile = (0, 45) (20, 45) (60, 60) (1000, 60)
                 profile-kp = -200  profile-ki = -20  profile-kd = -400 }
    segment = { length = 100 material = wire nodes = (41, 1.0) }
    terminal = { buoy = vessel  x-speed = 2.0 }
environment
    rho = 1025  gravity = 9.81  depth = 1000
analysis parameters
    static-iterations = 2000  static-relaxation = 0.2  tolerance = 1e-8
    dynamic-iterations = 100  dynamic-relaxation = 1
    time-step = 0.2  duration = 120
end
)";

TEST_F(Dynamic2D, ATowedBodyUnderItsDepthControllerReachesAndHoldsItsTargetDepth) {
  ASSERT_EQ(Run("tow", kTowedBodyUnderControl, 1.0, {1}), 0) << LastError();
  Result *r = Open("tow");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->nsamples, 121);
  std::vector<double> height = Row(r, 0, r->y_t);  // y: the vertical of the file
  const double depth = 1000;
  EXPECT_NEAR(depth - height[0], 45.0, 1e-3);  // the static solution's depth
  // The last 20 s: on the new target.
  double worst = 0;
  for (int i = 100; i <= 120; i++) worst = std::fmax(worst, std::fabs(depth - height[i] - 60.0));
  std::printf("towed body: depth %.4f m at 120 s, largest error over the last 20 s %.3g m\n",
              depth - height[120], worst);
  EXPECT_LT(worst, 0.05);
  FreeResult(r);
}

// A wave-follower buoy in a random sea of significant height Hs heaves
// with the sea surface, whose variance is that of the spectrum the sea is
// built from: the Pierson-Moskowitz (Bretschneider) spectrum summed over
// the 200 frequencies 0.2, 0.25, .. rad/s, Hs^2/16 within the small part
// of it outside that band.
TEST_F(Dynamic2D, ABuoyFollowingARandomSeaHeavesWithTheVarianceOfItsSpectrum) {
  std::string model = kCalmSurfaceMooring;
  auto replace = [&model](const std::string &from, const std::string &to) {
    model.replace(model.find(from), from.size(), to);
  };
  replace("forcing-method = wave-follower",
          "forcing-method = wave-follower\n    input-type = random\n    x-wave = (1.0, 10.0, 0)");
  replace("time-step = 0.1  duration = 20", "time-step = 0.2  duration = 320  ramp-time = 20");
  ASSERT_EQ(Run("random", model, 0.2, {44}), 0) << LastError();
  Result *r = Open("random");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->nsamples, 1601);
  std::vector<double> height = Row(r, 0, r->y_t);  // y: the vertical of the file
  // Past the ramp: 1500 samples over 300 s.
  double mean = 0, var = 0;
  for (int i = 100; i <= 1600; i++) mean += height[i];
  mean /= 1501;
  for (int i = 100; i <= 1600; i++) var += (height[i] - mean) * (height[i] - mean);
  var /= 1501;
  const double kPi = std::acos(-1.0);
  const double A = 1.0, wp = 2 * kPi / 10.0;  // half the significant height, peak frequency
  double expected = 0;
  for (int i = 0; i < 200; i++) {
    double w = 0.2 + 0.05 * i;
    expected += 0.3125 * 4 * A * A * std::pow(wp, 4) / std::pow(w, 5) *
                std::exp(-1.25 * std::pow(wp / w, 4)) * 0.05;
  }
  std::printf("random sea: heave variance %.4f m^2, spectrum %.4f m^2, mean %.3f m\n", var,
              expected, mean - height[0]);
  // One realisation of 300 s with fixed phases: a tenth either way.
  EXPECT_NEAR(var / expected, 1.0, 0.1);
  // The buoy heaves about its rest height.
  EXPECT_NEAR(mean, height[0], 0.1);
  FreeResult(r);
}

std::vector<std::string> g_diagnostics;

// A bottom spool paying out at a constant rate: the active line grows by
// rate times time, the last interval at the spool partly paid out.
TEST_F(Dynamic2D, ASpoolPayingOutAtAConstantRateAddsRateTimesTime) {
  const char *model = R"(
problem description
    type = deployment
materials
    wire  d = 0.0127  w = 3.8  wet = 2.5  ea = 4.5e6  ei = 1.5  gj = 1  cdn = 1.4  cdt = 0.01
buoys
    float  type = cylinder  d = 1.0  h = 1.0  m = 100  cdn = 0.8  cdt = 0.8
anchors
    clump  m = 100  wet = 800  d = 0.4  cdn = 1.2  cdt = 1.2
layout
    terminal = { anchor = clump }
    segment = { length = 60 material = wire nodes = (31, 1.0)
                bottom-spool-length = 40  bottom-spool-nodes = (21, 1.0)  bottom-spool-pay = 0.5 }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 500
    x-current = 0.2
analysis parameters
    static-iterations = 2000  static-outer-iterations = 200  static-relaxation = 0.1
    tolerance = 1e-8  static-outer-tolerance = 1e-6  static-outer-relaxation = 0.95
    dynamic-iterations = 200  dynamic-relaxation = 1
    dynamic-integration = temporal
    time-step = 0.1  duration = 21.3
end
)";
  // The time integration of the positions reports the active length.
  g_diagnostics.clear();
  MessageSink sink = GetMessageSink();
  sink.diagnostic = [](const char *text, void *) { g_diagnostics.push_back(text); };
  SetMessageSink(&sink);
  ASSERT_EQ(Run("spool", model, 1.0, {1}), 0) << LastError();
  double unstretched = -1, stretched = -1;
  for (const std::string &line : g_diagnostics)
    std::sscanf(line.c_str(), "total active lengths: unstretched = %lf, stretched = %lf",
                &unstretched, &stretched);
  // 60 m out at the start, 0.5 m/s for 21.3 s: five whole 2 m intervals of
  // the drum's 40 m and 0.65 m of a sixth have come off it.
  EXPECT_NEAR(unstretched, 60 + 0.5 * 21.3, 1e-9);
  // The clump hangs on the wire, which is stretched.
  EXPECT_GT(stretched, unstretched);
}

}  // namespace
