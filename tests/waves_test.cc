// Waves and wave forcing against closed forms: Airy kinematics in finite and
// deep water, the dispersion relation, the variance of a random sea, the
// exact derivative of ramped end motion, the pressure integral of
// Froude-Krylov forcing over cylinders and flared hulls, Haskind damping;
// wave and motion files, good and bad; a run after another never seeing the
// first run's tables.
#include "solver/waves.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "setup/buoyancy.h"
#include "setup/setup.h"
#include "solver/error.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRho = 1025.0;
constexpr double kG = 9.81;
constexpr double kRhoG = kRho * kG;

// Closed forms evaluated two ways agree to rounding.
constexpr double kExact = 1e-9;
// The explicit wave-number approximation of model setup solves
// omega^2 = g k tanh(k h) to 0.14% at worst over depths 1..4000 m and
// periods 0.6..30 s (worked out separately); 0.2% bounds it.
constexpr double kDispersionAccuracy = 2e-3;
// Central differences with step 1e-5 s of functions varying on a scale of
// seconds: truncation about 1e-10, rounding about 1e-11 relative.
constexpr double kDerivativeStep = 1e-5;
constexpr double kDerivativeAccuracy = 1e-7;
// Simpson's rule with 4000 intervals on smooth integrands over a few metres:
// error far below 1e-9 relative.
constexpr int kSimpsonIntervals = 4000;

// Wave number solving omega^2 = g k tanh(k h) exactly (Newton from deep water).
double ExactWaveNumber(double om, double h) {
  double k = om * om / kG;
  for (int i = 0; i < 100; i++) {
    double th = std::tanh(k * h);
    double f = kG * k * th - om * om;
    double df = kG * th + kG * k * h * (1 - th * th);
    double dk = f / df;
    k -= dk;
    if (std::fabs(dk) < 1e-15 * k) break;
  }
  return k;
}

std::vector<std::string> errors;

class Waves : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    sink.message = [](const char *, void *) {};
    sink.diagnostic = [](const char *, void *) {};
    SetMessageSink(&sink);
    env.rho = kRho;
    env.gravity = kG;
    env.depth = 100;
    env.surface = 100;
    an.duration = 10;
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    for (const std::string &f : files) std::remove(f.c_str());
  }

  // Write `text` to a scratch file (the same name for the same `tag`).
  std::string WriteFile(const std::string &text, const std::string &tag = "") {
    std::string name = std::string(VARLO_BINARY_DIR) + "/waves_test_" + std::to_string(getpid()) +
                       "_" + (tag.empty() ? std::to_string(files.size()) : tag) + ".txt";
    std::FILE *fp = std::fopen(name.c_str(), "w");
    EXPECT_NE(fp, nullptr);
    if (fp) {
      std::fputs(text.c_str(), fp);
      std::fclose(fp);
    }
    files.push_back(name);
    return name;
  }

  // One regular component of direction c.
  void Component(int c, double a, double T, double psi, double h) {
    int i = env.num_components[c]++;
    env.amplitude[c][i] = a;
    env.period[c][i] = T;
    env.omega[c][i] = 2 * kPi / T;
    env.k[c][i] = ExactWaveNumber(2 * kPi / T, h);
    env.phase[c][i] = psi;
  }

  int Start(int dynstat = 0) { return StartWaves(&ws, &env, &an, dynstat, dispersion); }

  // Mean square of the elevation at y over `samples` instants spanning
  // [0, period): exact for a sum of cosines whose frequencies are multiples
  // of 2 pi / period, when the sampling resolves the highest one.
  double MeanSquareElevation(double period, int samples, double y) {
    double sum = 0;
    for (int n = 0; n < samples; n++) {
      double eta = WaveElevation(ws, period * n / samples, y, 0, 0);
      sum += eta * eta;
    }
    return sum / samples;
  }

  Environment env;
  Analysis an;
  WaveState ws;
  std::vector<std::string> files;
};

// --- Airy kinematics ---

TEST_F(Waves, AiryKinematicsMatchTheTextbookOrbitsInFiniteAndDeepWater) {
  struct Case {
    double h, T, a, psi;
  } cases[] = {
      {20, 10, 1.0, 0.3},   // shallow-ish: k h about 0.9
      {100, 8, 0.5, -1.0},  // intermediate
      {1000, 6, 2.0, 2.0},  // deep: k h about 112
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("h = " + std::to_string(c.h));
    env = Environment();
    env.rho = kRho;
    env.gravity = kG;
    env.depth = c.h;
    Component(2, c.a, c.T, c.psi, c.h);
    ASSERT_EQ(Start(), 0);
    double om = 2 * kPi / c.T, k = env.k[2][0];
    for (double x : {c.h, c.h - 1.5, c.h / 2, 0.0}) {
      for (double t : {0.0, 1.3, 4.1}) {
        double y = 7.0;
        double th = k * y - om * t - c.psi;
        // Textbook: horizontal a w cosh(k(z+h))/sinh(kh) cos, vertical
        // a w sinh(k(z+h))/sinh(kh) sin, with z + h = x.
        double ch = std::cosh(k * x) / std::sinh(k * c.h);
        double sh = std::sinh(k * x) / std::sinh(k * c.h);
        if (c.h > 500) {  // deep water: both e^(k z)
          ch = std::exp(k * (x - c.h));
          sh = std::exp(k * (x - c.h));
        }
        double u, v, ax, ay;
        WaveParticleVelocity(ws, t, x, y, 0, &u, &v, nullptr);
        WaveParticleAcceleration(ws, t, x, y, 0, &ax, &ay, nullptr);
        double scale = c.a * om * om;
        EXPECT_NEAR(v, c.a * om * ch * std::cos(th), kExact * c.a * om);
        EXPECT_NEAR(u, c.a * om * sh * std::sin(th), kExact * c.a * om);
        EXPECT_NEAR(ay, c.a * om * om * ch * std::sin(th), kExact * scale);
        EXPECT_NEAR(ax, -c.a * om * om * sh * std::cos(th), kExact * scale);
      }
    }
    // Kinematic surface condition: the vertical particle velocity at the
    // surface is the rate of the elevation.
    for (double t : {0.7, 2.9}) {
      double u, v, us, vs;
      WaveParticleVelocity(ws, t, c.h, 3.0, 0, &u, &v, nullptr);
      WaveSurfaceVelocity(ws, t, c.h, 3.0, 0, &us, &vs, nullptr);
      double rate = (WaveElevation(ws, t + kDerivativeStep, 3.0, 0, 0) -
                     WaveElevation(ws, t - kDerivativeStep, 3.0, 0, 0)) /
                    (2 * kDerivativeStep);
      EXPECT_NEAR(u, rate, kDerivativeAccuracy * c.a * om);
      EXPECT_NEAR(us, rate, kDerivativeAccuracy * c.a * om);
    }
  }
}

TEST_F(Waves, ShortWavesInVeryDeepWaterKeepTheirSurfaceSpeed) {
  // k h = 1258: cosh(k h) overflows a double, yet the surface particles
  // move on circles of speed a w.
  env.depth = 5000;
  Component(2, 1.0, 4.0, 0.0, 5000);
  ASSERT_EQ(Start(), 0);
  double om = 2 * kPi / 4.0;
  double u, v;
  WaveParticleVelocity(ws, 1.0, 5000, 0, 0, &u, &v, nullptr);
  EXPECT_NEAR(std::hypot(u, v), om, kExact * om);
  WaveParticleVelocity(ws, 1.0, 5000 - 10, 0, 0, &u, &v, nullptr);
  EXPECT_NEAR(std::hypot(u, v), om * std::exp(-env.k[2][0] * 10), kExact * om);
}

TEST_F(Waves, NoWavesOutsideTheWaterBeforeTheRampOrInDynamicStaticRuns) {
  Component(2, 1.0, 8.0, 0.0, 100);
  Component(1, 0.5, 8.0, 0.0, 100);
  an.ramp_time = 20;
  ASSERT_EQ(Start(), 0);
  double u = 9, v = 9, w = 9;
  WaveParticleVelocity(ws, 25, 100.5, 0, 0, &u, &v, &w);  // above the surface
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(w, 0);
  WaveParticleAcceleration(ws, 25, -0.5, 0, 0, &u, &v, &w);  // below the datum
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
  WaveParticleVelocity(ws, 0, 90, 0, 0, &u, &v, &w);  // ramp factor 0
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(WaveElevation(ws, 0, 0, 0, 0), 0);
  // From the end of the ramp on, the full wave.
  EXPECT_NEAR(WaveElevation(ws, 24, 0, 0, 0), std::cos(-2 * kPi / 8 * 24), kExact);

  ASSERT_EQ(Start(1), 0);  // dynamic-static
  WaveParticleVelocity(ws, 25, 90, 0, 0, &u, &v, &w);
  EXPECT_EQ(u, 0);
  EXPECT_EQ(v, 0);
  InputVelocity(ws, 25, 90, 0, 0, &u, &v, &w);
  EXPECT_EQ(u, 0);
  WaveSurfaceVelocity(ws, 25, 100, 0, 0, &u, &v, &w);
  EXPECT_EQ(u, 0);
}

// --- Random seas ---

TEST_F(Waves, RandomSeaWaveNumbersSolveTheDispersionRelationAtEveryDepth) {
  env.input_type = Random;
  env.amplitude[2][0] = 1.0;
  env.omega[2][0] = 0.8;
  for (double h : {2.0, 20.0, 200.0, 4000.0}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    env.depth = h;
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(ws.nfreq, 200);
    for (int i = 0; i < ws.nfreq; i++) {
      double om = ws.rand_om[i], k = ws.rand_k[i];
      EXPECT_NEAR(kG * k * std::tanh(k * h) / (om * om), 1.0, kDispersionAccuracy);
    }
  }
}

TEST_F(Waves, RandomSeaVarianceIsTheSignificantHeightSquaredOverSixteen) {
  // Hs = 2 amplitude. The built-in frequencies are multiples of 0.05 rad/s,
  // so the sea repeats every 2 pi / 0.05 s: over exactly that record the
  // cross terms of different frequencies average to 0 and the sampled
  // variance is the discrete spectrum's sum. What remains is the quadrature
  // of the spectrum on 0.2..10.15 rad/s, 0.005% of Hs^2/16 at a peak of
  // 0.8 rad/s (worked out separately); 0.1% allows for rounding.
  constexpr double kVarianceAccuracy = 1e-3;
  env.input_type = Random;
  for (double Hs : {3.0, 7.0}) {
    env.amplitude[2][0] = Hs / 2;
    env.omega[2][0] = 0.8;
    ASSERT_EQ(Start(), 0);
    double period = 2 * kPi / 0.05;
    // 2048 samples: 16.3 per second resolve 10.15 rad/s without aliasing.
    double var = MeanSquareElevation(period, 2048, 37.0);
    EXPECT_NEAR(var / (Hs * Hs / 16), 1.0, kVarianceAccuracy) << "Hs = " << Hs;
    // Direction 3 has no amplitude: it adds nothing.
    for (double t : {3.0, 50.0})
      EXPECT_EQ(WaveElevation(ws, t, 37.0, 12.0, 1), WaveElevation(ws, t, 37.0, 12.0, 0));
  }
  // The surface velocity is the rate of this elevation.
  for (double t : {5.0, 77.0}) {
    double u, v, w;
    WaveSurfaceVelocity(ws, t, 0, 37.0, 0, &u, &v, &w);
    double rate = (WaveElevation(ws, t + kDerivativeStep, 37.0, 0, 0) -
                   WaveElevation(ws, t - kDerivativeStep, 37.0, 0, 0)) /
                  (2 * kDerivativeStep);
    EXPECT_NEAR(u, rate, kDerivativeAccuracy * 10);
  }
}

// A flat spectrum S on frequencies 0.5, 0.6, ..., 1.5 rad/s: 11 bands of
// 0.1 rad/s, variance 11 * 0.1 * S.
std::string FlatSpectrum(double S, bool final_newline, const char *gap = "") {
  std::string text;
  for (int i = 0; i <= 10; i++) {
    char line[80];
    std::snprintf(line, sizeof line, "%g %g %g", 0.5 + 0.1 * i, S, 0.37 * i - 1.5);
    text += line;
    if (i < 10 || final_newline) text += "\n";
    if (i == 4) text += gap;
  }
  return text;
}

TEST_F(Waves, WaveFileSpectrumGivesItsVarianceWhateverItsLastLine) {
  env.input_type = Random;
  env.forcing = Morison;  // waves along y
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"final line break", FlatSpectrum(0.2, true)},
      {"no final line break", FlatSpectrum(0.2, false)},
      {"blank lines", FlatSpectrum(0.2, false, "\n  \n")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    env.wave_file = WriteFile(c.text);
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(ws.nfreq, 11);
    // Repeats every 2 pi / 0.1 s; 1024 samples resolve 1.5 rad/s.
    EXPECT_NEAR(MeanSquareElevation(2 * kPi / 0.1, 1024, 5.0), 11 * 0.1 * 0.2, kExact);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(Waves, WaveFileDrivesTheEndInHeaveUnderVelocityForcing) {
  env.input_type = Random;
  env.forcing = Velocity;
  env.wave_file = WriteFile(FlatSpectrum(0.2, true));
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(WaveElevation(ws, 3.0, 0, 0, 1), 0);  // no waves
  // Heave displacement sum a sin(w t + phi): its mean square over the
  // repeat period is the variance 0.22; its rate is what InputVelocity gives.
  double period = 2 * kPi / 0.1, ms = 0;
  int samples = 1024;
  for (int n = 0; n < samples; n++) {
    double t = period * n / samples, d = 0;
    for (int i = 0; i <= 10; i++)
      d += std::sqrt(2 * 0.2 * 0.1) * std::sin((0.5 + 0.1 * i) * t + 0.37 * i - 1.5);
    ms += d * d / samples;
    if (n % 100 == 0) {
      double dp = 0;
      for (int i = 0; i <= 10; i++) {
        double om = 0.5 + 0.1 * i;
        dp += std::sqrt(2 * 0.2 * 0.1) * om * std::cos(om * t + 0.37 * i - 1.5);
      }
      double u, v;
      InputVelocity(ws, t, 0, 0, 0, &u, &v, nullptr);
      EXPECT_NEAR(u, dp, kExact);
      EXPECT_EQ(v, 0);
    }
  }
  EXPECT_NEAR(ms, 0.22, kExact);
}

TEST_F(Waves, WaveFileLongerThanAThousandLinesIsReadWhole) {
  std::string text;
  for (int i = 0; i < 1500; i++) {
    char line[80];
    std::snprintf(line, sizeof line, "%.6f 0.01 %.4f\n", 0.3 + 0.002 * i, 0.001 * i);
    text += line;
  }
  env.input_type = Random;
  env.forcing = Morison;
  env.wave_file = WriteFile(text);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ws.nfreq, 1500);
  // Multiples of 0.002 rad/s: repeats every 2 pi / 0.002 s; 8192 samples
  // resolve 3.3 rad/s.
  EXPECT_NEAR(MeanSquareElevation(2 * kPi / 0.002, 8192, 0.0), 1500 * 0.002 * 0.01, 1e-8);
}

TEST_F(Waves, BadWaveFilesAreRunErrorsWithTheirLine) {
  env.input_type = Random;
  env.forcing = Morison;
  struct Case {
    const char *text;
    const char *message;  // after "<file>"
  } cases[] = {
      {"0.5 0.2 0\n0.6 x 0\n0.7 0.2 0\n", ":2: expected 3 numbers"},
      {"0.5 0.2 0\n0.6 0.2 0 9\n", ":2: expected 3 numbers"},
      {"0.5 0.2 0\n0.6 0.2\n", ":2: expected 3 numbers"},
      {"0.5 0.2 0\n\n0.7 0.2 0\n0.6 0.2 0\n", ":4: frequencies must increase"},
      {"0.5 0.2 0\n0.6 -0.2 0\n", ":2: spectral density must not be negative"},
      {"0.5 0.2 0\n", ": a wave spectrum needs at least two frequencies"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    errors.clear();
    env.wave_file = WriteFile(c.text);
    EXPECT_EQ(Start(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(env.wave_file + c.message, 0), 0u) << errors[0];
    EXPECT_EQ(ws.nfreq, 0);  // nothing half read is kept
  }
  errors.clear();
  env.wave_file = std::string(VARLO_BINARY_DIR) + "/no-such-wave-file.txt";
  EXPECT_EQ(Start(), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "could not open file " + env.wave_file + " for reading");
}

// --- Motion files and prescribed motion ---

// Rows t = 0..10 with vy = t, vz = 2t, vx = -t.
std::string MotionRows(bool final_newline) {
  std::string text;
  for (int i = 0; i <= 10; i++) {
    text += std::to_string(i) + " " + std::to_string(i) + " " + std::to_string(2 * i) + " " +
            std::to_string(-i);
    if (i < 10 || final_newline) text += "\n";
  }
  return text;
}

TEST_F(Waves, MotionFileIsInterpolatedInTimeAndHeldPastItsEnd) {
  for (bool newline : {true, false}) {
    SCOPED_TRACE(newline ? "final line break" : "no final line break");
    env.velocity_file = WriteFile(MotionRows(newline));
    an.duration = 10;  // needs the last row
    ASSERT_EQ(Start(), 0);
    struct Case {
      double t, u, v, w;
    } cases[] = {
        {2.5, -2.5, 2.5, 5.0}, {0.0, 0, 0, 0},      {10.0, -10, 10, 20},
        {10.4, -10, 10, 20},   {37.0, -10, 10, 20},  // far past the last row: held
    };
    for (const Case &c : cases) {
      double u, v, w;
      InputVelocity(ws, c.t, 0, 0, 0, &u, &v, &w);
      EXPECT_NEAR(u, c.u, kExact) << c.t;
      EXPECT_NEAR(v, c.v, kExact) << c.t;
      EXPECT_NEAR(w, c.w, kExact) << c.t;
      WaveSurfaceVelocity(ws, c.t, 0, 0, 0, &u, &v, &w);
      EXPECT_NEAR(u, c.u, kExact) << c.t;
      EXPECT_NEAR(w, c.w, kExact) << c.t;
    }
  }
  // The ramp scales the file: half way through a ramp of 5 s.
  an.ramp_time = 5;
  ASSERT_EQ(Start(), 0);
  double u, v;
  InputVelocity(ws, 2.5, 0, 0, 0, &u, &v, nullptr);
  EXPECT_NEAR(v, 0.5 * 2.5, kExact);
  EXPECT_TRUE(errors.empty());
}

TEST_F(Waves, MotionFileRowsAreTakenAtTheirOwnTimes) {
  env.velocity_file = WriteFile("0 0 0 0\n1 1 0 0\n4 7 0 0\n10 7 0 0\n");
  ASSERT_EQ(Start(), 0);
  double u, v;
  InputVelocity(ws, 2.5, 0, 0, 0, &u, &v, nullptr);
  EXPECT_NEAR(v, 1 + 6 * 1.5 / 3, kExact);
}

TEST_F(Waves, BadMotionFilesAreRunErrorsWithTheirLine) {
  struct Case {
    std::string text;
    double duration;
    std::string message;  // "@" stands for the file name
  } cases[] = {
      {"0 0 0 0\n1 0 0 0\n2 0 0\n", 2, "@:3: expected 4 numbers"},
      {"0 0 0 0\n1 0 0 0 # sea\n", 1, "@:2: expected 4 numbers"},
      {"0 0 0 0\n2 0 0 0\n1 0 0 0\n", 2, "@:3: times must increase"},
      {"0 0 0 0\n", 0, "@: needs at least two rows"},
      {"0 0 0 0\n99.5 0 0 0", 100, "not enough wave input to cover full simulation (99.5)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    errors.clear();
    env.velocity_file = WriteFile(c.text);
    an.duration = c.duration;
    EXPECT_EQ(Start(), 1);
    ASSERT_EQ(errors.size(), 1u);
    std::string expected = c.message;
    if (expected[0] == '@') expected = env.velocity_file + expected.substr(1);
    EXPECT_EQ(errors[0].rfind(expected, 0), 0u) << errors[0];
    EXPECT_EQ(ws.motion, 0);
  }
  errors.clear();
  env.velocity_file = std::string(VARLO_BINARY_DIR) + "/no-such-motion-file.txt";
  EXPECT_EQ(Start(), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "could not open file " + env.velocity_file + " for reading");
}

TEST_F(Waves, RampedEndMotionVelocityIsTheExactDerivativeOfItsDisplacement) {
  an.ramp_time = 10;
  Component(1, 0.8, 9.0, 0.4, 100);
  Component(1, 0.3, 5.0, -1.1, 100);
  Component(2, 1.5, 12.0, 2.0, 100);
  ASSERT_EQ(Start(), 0);
  // Displacement of direction c: r(t) sum a sin(Om t - psi).
  auto displacement = [&](int c, double t) {
    double r = t < 10 ? t / 10 : 1.0, d = 0;
    for (int i = 0; i < env.num_components[c]; i++)
      d += env.amplitude[c][i] * std::sin(env.omega[c][i] * t - env.phase[c][i]);
    return r * d;
  };
  for (double t : {0.0 + 2 * kDerivativeStep, 3.7, 9.2, 14.0}) {
    double u, v, w;
    InputVelocity(ws, t, 0, 0, 0, &u, &v, &w);
    for (int c : {1, 2}) {
      double rate = (displacement(c, t + kDerivativeStep) - displacement(c, t - kDerivativeStep)) /
                    (2 * kDerivativeStep);
      EXPECT_NEAR(c == 1 ? u : v, rate, kDerivativeAccuracy) << "t = " << t << ", c = " << c;
    }
    EXPECT_EQ(w, 0);
  }
  // The closed form during the ramp, one component.
  env = Environment();
  env.depth = 100;
  env.gravity = kG;
  Component(2, 2.0, 6.0, 0.5, 100);
  ASSERT_EQ(Start(), 0);
  double Om = 2 * kPi / 6.0, t = 4.0, u, v;
  InputVelocity(ws, t, 0, 0, 0, &u, &v, nullptr);
  EXPECT_NEAR(v, 2.0 / 10 * std::sin(Om * t - 0.5) + t / 10 * 2.0 * Om * std::cos(Om * t - 0.5),
              kExact);
}

TEST_F(Waves, RampedRandomHeaveIsTheExactDerivativeOfItsDisplacement) {
  an.ramp_time = 10;
  env.input_type = Random;
  env.amplitude[1][0] = 1.0;
  env.omega[1][0] = 0.9;
  ASSERT_EQ(Start(), 0);
  auto displacement = [&](double t) {
    double d = 0;
    for (int i = 0; i < ws.nfreq; i++)
      d += ws.rand_a[4 * i + 1] * std::sin(ws.rand_om[i] * t + ws.rand_phi[i]);
    return RampFactor(ws, t) * d;
  };
  for (double t : {2.0, 8.5, 30.0}) {
    double u, v;
    InputVelocity(ws, t, 0, 0, 0, &u, &v, nullptr);
    double rate = (displacement(t + kDerivativeStep) - displacement(t - kDerivativeStep)) /
                  (2 * kDerivativeStep);
    EXPECT_NEAR(u, rate, kDerivativeAccuracy * 10) << t;
  }
}

// --- Froude-Krylov forcing ---

Buoy ProfileBuoy(const std::vector<DiameterPair> &points, double weight) {
  Buoy b;
  b.name = "hull";
  b.type = Axisymmetric;
  for (const DiameterPair &p : points) b.diameters.push_back(p);
  b.num_diameters = static_cast<int>(points.size());
  b.max_draft = points.back().level;
  b.w = weight;
  Environment water;
  water.rho = kRho;
  water.gravity = kG;
  b.buoyancy = Buoyancy(&b, b.max_draft - 1e-12, &water);
  return b;
}

// The vertical pressure force per unit amplitude on the wetted hull under
// the deep-water pressure rho g e^(k z), summed face by face: the bottom
// face, each flared side ring (projected area dS), and the top face of a
// submerged hull. Independent of the code's integration by parts.
double PressureIntegral(const Buoy &b, double draft, double k) {
  auto z = [&](int i) { return b.diameters[i].level - draft; };
  auto S = [](double d) { return kPi / 4 * d * d; };
  int n = b.num_diameters;
  if (z(1) >= 0) return 0;
  double F = S(b.diameters[1].d) * std::exp(k * z(1));
  for (int i = 1; i < n; i++) {
    double za = z(i), zb = std::min(z(i + 1), 0.0);
    double da = b.diameters[i].d, db = b.diameters[i + 1].d;
    if (za >= 0) break;
    if (z(i + 1) == za) {  // a ledge: its area at its depth
      F += (S(db) - S(da)) * std::exp(k * za);
      continue;
    }
    double slope = (db - da) / (z(i + 1) - za);
    // Side: int p dS/dz dz, dS/dz = pi/2 d slope.
    double h = (zb - za) / kSimpsonIntervals, sum = 0;
    for (int j = 0; j <= kSimpsonIntervals; j++) {
      double zz = za + j * h, d = da + slope * (zz - za);
      double f = kPi / 2 * d * slope * std::exp(k * zz);
      sum += f * (j == 0 || j == kSimpsonIntervals ? 1 : (j % 2 ? 4 : 2));
    }
    F += sum * h / 3;
  }
  if (z(n) < 0) F -= S(b.diameters[n].d) * std::exp(k * z(n));  // submerged top
  return kRhoG * F;
}

TEST_F(Waves, FroudeKrylovExcitationOfACylinderIsTheAttenuatedBottomPressure) {
  Buoy b = ProfileBuoy({{0, 2.0}, {10, 2.0}}, 0);
  ASSERT_EQ(Start(), 0);
  double Sw = kPi;  // diameter 2
  for (double draft : {1.0, 3.0, 8.0})
    for (double k : {1e-6, 0.01, 0.2, 1.0, 4.0}) {
      double X = FroudeKrylovExcitation(ws, &b, draft, k);
      EXPECT_NEAR(X, kRhoG * Sw * std::exp(-k * draft), kExact * kRhoG * Sw)
          << "draft " << draft << ", k " << k;
    }
}

TEST_F(Waves, FroudeKrylovExcitationIsThePressureOverTheWettedHull) {
  // Cone up to a flare, cylinder, cone in; a step ledge near the top.
  Buoy b = ProfileBuoy({{0, 0.5}, {1, 2.0}, {4, 2.0}, {5, 1.0}, {5, 0.6}, {6, 0.6}}, 0);
  ASSERT_EQ(Start(), 0);
  struct Case {
    double draft, dw;  // waterline diameter by hand
  } cases[] = {{0.6, 0.5 + 1.5 * 0.6}, {3.0, 2.0}, {4.5, 1.5}, {5.5, 0.6}, {7.0, 0.0}};
  for (const Case &c : cases) {
    double Sw = kPi / 4 * c.dw * c.dw;
    for (double k : {1e-5, 0.05, 0.5, 2.0}) {
      double X = FroudeKrylovExcitation(ws, &b, c.draft, k);
      EXPECT_NEAR(X, PressureIntegral(b, c.draft, k), 1e-9 * kRhoG)
          << "draft " << c.draft << ", k " << k;
    }
    // Long waves lift the hull by the hydrostatics of its waterplane.
    EXPECT_NEAR(FroudeKrylovExcitation(ws, &b, c.draft, 1e-9), kRhoG * Sw, 1e-6 * kRhoG);
    // The waterplane of the forcing record.
    FroudeKrylovForce f;
    ASSERT_EQ(FroudeKrylovCoefficients(ws, 0, &b, env.depth - c.draft, 0, &f), 0);
    EXPECT_NEAR(f.Sw, Sw, kExact) << "draft " << c.draft;
  }
}

TEST_F(Waves, FroudeKrylovForceFollowsTheLocalElevationWithHaskindDamping) {
  // A cylinder of diameter 3 at draft 4 in 60 m of water; one wave of
  // period 7 s travelling along y.
  env.depth = 60;
  Component(2, 1.2, 7.0, 0.6, 60);
  Buoy b = ProfileBuoy({{0, 3.0}, {8, 3.0}}, 2.0e5);
  ASSERT_EQ(Start(), 0);
  double k = env.k[2][0], om = 2 * kPi / 7.0, h = 60, Sw = kPi / 4 * 9;
  double X = kRhoG * Sw * std::exp(-k * 4);
  double cg = om / (2 * k) * (1 + 2 * k * h / std::sinh(2 * k * h));
  for (double y : {0.0, 13.0})
    for (double t : {0.0, 2.2, 5.9}) {
      FroudeKrylovForce f;
      ASSERT_EQ(FroudeKrylovCoefficients(ws, t, &b, h - 4, y, &f), 0);
      EXPECT_NEAR(f.F[1], X * WaveElevation(ws, t, y, 0, 0), kExact * X);
      EXPECT_NEAR(f.F[1], X * 1.2 * std::cos(k * y - om * t - 0.6), kExact * X);
      EXPECT_EQ(f.F[2], 0);
      EXPECT_EQ(f.F[3], 0);
      EXPECT_NEAR(f.B, k * X * X / (4 * kRhoG * cg), kExact * f.B);
      // Net buoyancy of the draft of this position, and its slope.
      EXPECT_NEAR(f.netw, kRhoG * Sw * 4 - 2.0e5, 1e-6);
      EXPECT_NEAR(f.dnetw_dx, -kRhoG * Sw, 1e-6);
      EXPECT_EQ(b.draft, 4.0);
    }
  // The draft follows the position: 1 m lower, 1 m deeper.
  FroudeKrylovForce f;
  ASSERT_EQ(FroudeKrylovCoefficients(ws, 1.0, &b, h - 5, 0, &f), 0);
  EXPECT_EQ(b.draft, 5.0);
  EXPECT_NEAR(f.netw, kRhoG * Sw * 5 - 2.0e5, 1e-6);
}

TEST_F(Waves, FroudeKrylovDampingOfASpectrumDoesNotDependOnItsResolution) {
  Buoy b = ProfileBuoy({{0, 3.0}, {8, 3.0}}, 0);
  env.input_type = Random;
  env.forcing = FroudeKrylov;
  // One band carrying all the energy: the damping of its frequency.
  env.wave_file = WriteFile("0.9 0.5 0\n1.0 0 0\n1.1 0 0\n");
  ASSERT_EQ(Start(), 0);
  FroudeKrylovForce one;
  ASSERT_EQ(FroudeKrylovCoefficients(ws, 0, &b, env.depth - 4, 0, &one), 0);
  double k = ws.rand_k[0], om = 0.9;
  double X = kRhoG * kPi / 4 * 9 * std::exp(-k * 4);
  double kh2 = 2 * k * env.depth;
  double cg = om / (2 * k) * (1 + kh2 / std::sinh(kh2));
  EXPECT_NEAR(one.B, k * X * X / (4 * kRhoG * cg), kExact * one.B);
  // A flat spectrum over 0.6..1.2 rad/s cut into 7 and into 61 bands: each
  // damping is a mean of the same smooth B(w) over the band: 0.8% apart
  // (worked out separately), so 2% bounds it; a sum would differ nine-fold.
  auto flat = [&](double step, int n) {
    std::string text;
    for (int i = 0; i < n; i++) {
      char line[64];
      std::snprintf(line, sizeof line, "%.4f 0.3 %g\n", 0.6 + step * i, 0.1 * i);
      text += line;
    }
    return text;
  };
  env.wave_file = WriteFile(flat(0.1, 7));
  ASSERT_EQ(Start(), 0);
  FroudeKrylovForce coarse, fine;
  ASSERT_EQ(FroudeKrylovCoefficients(ws, 0, &b, env.depth - 4, 0, &coarse), 0);
  env.wave_file = WriteFile(flat(0.01, 61));
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(FroudeKrylovCoefficients(ws, 0, &b, env.depth - 4, 0, &fine), 0);
  EXPECT_NEAR(fine.B / coarse.B, 1.0, 0.02);
}

TEST_F(Waves, FroudeKrylovRefusesOtherBuoysAndABuoyOutOfTheWater) {
  Component(2, 1.0, 8.0, 0.0, 100);
  ASSERT_EQ(Start(), 0);
  Buoy sphere;
  sphere.type = Sphere;
  FroudeKrylovForce f;
  EXPECT_EQ(CheckFroudeKrylovBuoy(&sphere), 1);
  EXPECT_EQ(FroudeKrylovCoefficients(ws, 1.0, &sphere, 99, 0, &f), 1);
  Buoy b = ProfileBuoy({{0, 2.0}, {4, 2.0}}, 0);
  EXPECT_EQ(CheckFroudeKrylovBuoy(&b), 0);
  EXPECT_EQ(FroudeKrylovCoefficients(ws, 1.0, &b, 100.2, 0, &f), 1);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "Froude-Krylov model only implemented for Axisymmetric buoys");
  EXPECT_EQ(errors[1], errors[0]);
  EXPECT_EQ(errors[2], "error in Froude Krylov forcing model - buoy out of water");
}

// --- One run after another ---

TEST_F(Waves, SecondRunReadsItsOwnFilesAndSea) {
  // The same motion file name, rewritten between two runs.
  env.velocity_file = WriteFile("0 1 0 0\n20 1 0 0\n", "motion");
  ASSERT_EQ(Start(), 0);
  double u, v;
  InputVelocity(ws, 5, 0, 0, 0, &u, &v, nullptr);
  EXPECT_EQ(v, 1);
  WriteFile("0 3 0 0\n20 3 0 0\n", "motion");
  ASSERT_EQ(Start(), 0);
  InputVelocity(ws, 5, 0, 0, 0, &u, &v, nullptr);
  EXPECT_EQ(v, 3);
  // A run without the file has no file motion at all.
  env.velocity_file.clear();
  ASSERT_EQ(Start(), 0);
  InputVelocity(ws, 5, 0, 0, 0, &u, &v, nullptr);
  EXPECT_EQ(v, 0);

  // A random sea of another height, then a wave file, then a regular sea.
  env.input_type = Random;
  env.amplitude[2][0] = 0.5;
  env.omega[2][0] = 0.8;
  ASSERT_EQ(Start(), 0);
  double first = MeanSquareElevation(2 * kPi / 0.05, 2048, 0);
  env.amplitude[2][0] = 1.0;
  ASSERT_EQ(Start(), 0);
  EXPECT_NEAR(MeanSquareElevation(2 * kPi / 0.05, 2048, 0) / first, 4.0, 1e-9);
  env.forcing = Morison;
  env.wave_file = WriteFile(FlatSpectrum(0.2, true));
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ws.nfreq, 11);
  EXPECT_EQ(env.amplitude[2][0], 1.0);  // the model's record is not touched
  env.input_type = Regular;
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(ws.nfreq, 0);
  EXPECT_EQ(WaveElevation(ws, 3.0, 0, 0, 1), 0);  // no components given
  // A failed run leaves nothing behind for the next.
  env.velocity_file = std::string(VARLO_BINARY_DIR) + "/no-such-motion-file.txt";
  EXPECT_EQ(Start(), 1);
  EXPECT_EQ(ws.env, nullptr);
  EXPECT_EQ(ws.motion, 0);
}

}  // namespace
