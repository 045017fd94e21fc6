// Waves and wave forcing: Airy kinematics of regular components and of a
// random sea, time-series files, prescribed end motion and Froude-Krylov
// forcing of axisymmetric buoys.
#include "solver/waves.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/buoyancy.h"
#include "solver/error.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The built-in random sea: frequencies kFirstFrequency + i kFrequencyStep,
// i = 0..kBuiltInFrequencies-1, rad/s.
constexpr int kBuiltInFrequencies = 200;
constexpr double kFirstFrequency = 0.2;
constexpr double kFrequencyStep = 0.05;

// Below this k*L the moments of e^(k z) over a segment of length L are summed
// as series, where the closed forms would lose digits to cancellation.
constexpr double kSeriesLimit = 0.5;

// The fixed phases of the built-in random sea: uniform in (-pi, pi), the same
// in every run and on every machine (an integer generator, no library
// random numbers).
struct Phases {
  double phi[kBuiltInFrequencies];
  Phases() {
    const double first[] = {1.69316, -2.8771, 0.983096, -1.21617, -1.97345};
    std::uint64_t s = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < kBuiltInFrequencies; i++) {
      s += 0x9e3779b97f4a7c15ull;  // splitmix64
      std::uint64_t z = s;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      z ^= z >> 31;
      double u = (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;  // (0, 1)
      phi[i] = i < 5 ? first[i] : (2 * u - 1) * kPi;
    }
  }
};
const Phases kPhases;

// cosh(K x)/cosh(K h) and sinh(K x)/cosh(K h) for 0 <= x <= h, written with
// exponentials of non-positive arguments so that short waves in deep water
// neither overflow nor vanish.
void DepthFactors(double K, double x, double h, double *ch, double *sh) {
  double e = std::exp(K * (x - h));
  double a = std::exp(-2 * K * x), b = std::exp(-2 * K * h);
  *ch = e * (1 + a) / (1 + b);
  *sh = e * (1 - a) / (1 + b);
}

bool Blank(const char *s) {
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n') s++;
  return *s == '\0';
}

// Parse exactly `n` numbers from the line `s` into `out`: true when the
// line holds them and nothing else.
bool ParseNumbers(const char *s, int n, double *out) {
  for (int i = 0; i < n; i++) {
    char *end;
    errno = 0;
    double d = std::strtod(s, &end);
    if (end == s || errno == ERANGE || !std::isfinite(d)) return false;
    out[i] = d;
    s = end;
  }
  return Blank(s);
}

// Read the lines of `path` holding `n` numbers each into `rows`, with each
// row's line number. Blank lines are skipped; the last line counts whether
// or not it ends with a line break. Returns 0 or 1 after RunError.
int ReadRows(const std::string &path, int n, const char *what, std::vector<double> *rows,
             std::vector<int> *lines, const char *open_message) {
  rows->clear();
  lines->clear();
  std::FILE *fp = std::fopen(path.c_str(), "r");
  if (!fp) {
    if (open_message) return RunError(open_message, path.c_str());
    return RunError("could not open file %s for reading", path.c_str());
  }
  std::string line;
  int number = 0;
  double value[8];
  int rc = 0;
  for (;;) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) break;
    number++;
    if (!Blank(line.c_str())) {
      if (!ParseNumbers(line.c_str(), n, value)) {
        rc = RunError("%s:%d: expected %d numbers (%s)", path.c_str(), number, n, what);
        break;
      }
      rows->insert(rows->end(), value, value + n);
      lines->push_back(number);
    }
    if (c == EOF) break;
  }
  if (!rc && std::ferror(fp))
    rc = RunError("%s: read failed: %s", path.c_str(), std::strerror(errno));
  std::fclose(fp);
  return rc;
}

// Read the wave file: one line "omega S phase" per frequency, increasing.
// Each frequency stands for the band up to the next one; the last for a band
// as wide as the one before it.
int ReadWaveFile(WaveState *ws, const Environment *env, DispersionFn dispersion, int c) {
  std::vector<double> rows;
  std::vector<int> lines;
  const std::string &path = env->wave_file;
  if (ReadRows(path, 3, "frequency, spectral density, phase", &rows, &lines, nullptr)) return 1;
  int n = static_cast<int>(lines.size());
  if (n < 2) return RunError("%s: a wave spectrum needs at least two frequencies", path.c_str());
  for (int i = 0; i < n; i++) {
    double om = rows[3 * i], S = rows[3 * i + 1];
    if (!(om > 0)) return RunError("%s:%d: frequency must be positive", path.c_str(), lines[i]);
    if (i > 0 && !(om > rows[3 * (i - 1)]))
      return RunError("%s:%d: frequencies must increase", path.c_str(), lines[i]);
    if (S < 0)
      return RunError("%s:%d: spectral density must not be negative", path.c_str(), lines[i]);
  }
  ws->nfreq = n;
  ws->rand_om.resize(n);
  ws->rand_dom.resize(n);
  ws->rand_a.assign(4 * static_cast<size_t>(n), 0.0);
  ws->rand_k.resize(n);
  ws->rand_phi.resize(n);
  for (int i = 0; i < n; i++) {
    double om = rows[3 * i];
    double dom = i + 1 < n ? rows[3 * (i + 1)] - om : om - rows[3 * (i - 1)];
    ws->rand_om[i] = om;
    ws->rand_dom[i] = dom;
    ws->rand_a[4 * i + c] = std::sqrt(2 * rows[3 * i + 1] * dom);
    ws->rand_k[i] = dispersion(om, env->gravity, env->depth);
    ws->rand_phi[i] = rows[3 * i + 2];
  }
  ws->rand_on[c] = 1;
  return 0;
}

// The built-in sea: a Pierson-Moskowitz spectrum for every direction whose
// amplitude (half the significant height) is not 0.
void BuildRandomSea(WaveState *ws, const Environment *env, DispersionFn dispersion) {
  int n = kBuiltInFrequencies;
  ws->nfreq = n;
  ws->rand_om.resize(n);
  ws->rand_dom.assign(n, kFrequencyStep);
  ws->rand_a.assign(4 * static_cast<size_t>(n), 0.0);
  ws->rand_k.resize(n);
  ws->rand_phi.resize(n);
  for (int i = 0; i < n; i++) {
    double om = kFirstFrequency + i * kFrequencyStep;
    ws->rand_om[i] = om;
    ws->rand_k[i] = dispersion(om, env->gravity, env->depth);
    ws->rand_phi[i] = kPhases.phi[i];
  }
  for (int c = 1; c <= 3; c++) {
    double A = env->amplitude[c][0], wp = env->omega[c][0];
    if (A == 0) continue;
    ws->rand_on[c] = 1;
    for (int i = 0; i < n; i++) {
      double om = ws->rand_om[i];
      double S = 0.3125 * (4 * A * A) * std::pow(wp, 4) / std::pow(om, 5) *
                 std::exp(-1.25 * std::pow(wp / om, 4));
      ws->rand_a[4 * i + c] = std::sqrt(2 * S * kFrequencyStep);
    }
  }
}

int Components(const Environment *env, int c) {
  int n = env->num_components[c];
  return n < 0 ? 0 : (n > 10 ? 10 : n);
}

void Zero(double *u, double *v, double *w) {
  *u = 0;
  *v = 0;
  if (w) *w = 0;
}

// Particle velocity (accel = 0) or acceleration (accel = 1) of one component
// of amplitude a, frequency Om, wave number K, phase psi travelling along the
// horizontal coordinate p, added to the vertical `u` and horizontal `hor`.
void AddParticle(int accel, double r, double g, double a, double Om, double K, double psi, double t,
                 double x, double p, double h, double *u, double *hor) {
  if (Om == 0 || K == 0 || a == 0) return;
  double ch, sh;
  DepthFactors(K, x, h, &ch, &sh);
  double th = K * p - Om * t - psi;
  if (!accel) {
    double A = r * g * a * K / Om;
    *u += A * sh * std::sin(th);
    *hor += A * ch * std::cos(th);
  } else {
    double A = r * g * a * K;
    *u += -A * sh * std::cos(th);
    *hor += A * ch * std::sin(th);
  }
}

void Particle(const WaveState &ws, int accel, double t, double x, double y, double z, double *u,
              double *v, double *w) {
  Zero(u, v, w);
  const Environment *env = ws.env;
  if (!env || ws.dynstat) return;
  double h = env->depth;
  if (x > h || x < 0) return;
  double r = RampFactor(ws, t), g = env->gravity;
  if (r == 0) return;
  if (!ws.random) {
    for (int i = 0; i < Components(env, 2); i++)
      AddParticle(accel, r, g, env->amplitude[2][i], env->omega[2][i], env->k[2][i],
                  env->phase[2][i], t, x, y, h, u, v);
    if (w)
      for (int i = 0; i < Components(env, 3); i++)
        AddParticle(accel, r, g, env->amplitude[3][i], env->omega[3][i], env->k[3][i],
                    env->phase[3][i], t, x, z, h, u, w);
    return;
  }
  for (int c = 2; c <= 3; c++) {
    if (!ws.rand_on[c] || (c == 3 && !w)) continue;
    double *hor = c == 2 ? v : w;
    double p = c == 2 ? y : z;
    for (int i = 0; i < ws.nfreq; i++) {
      // Frequencies increase, and so do wave numbers: the first one whose
      // half wavelength is above the point ends the sum.
      if (h - x > kPi / ws.rand_k[i]) break;
      AddParticle(accel, r, g, ws.rand_a[4 * i + c], ws.rand_om[i], ws.rand_k[i], ws.rand_phi[i], t,
                  x, p, h, u, hor);
    }
  }
}

// Moments I_n = int_0^L s^n e^(k s) ds, n = 0, 1, 2, for k >= 0.
void Moments(double k, double L, double I[3]) {
  if (k * L < kSeriesLimit) {
    // sum_m k^m L^(n+m+1) / (m! (n+m+1)); terms shrink by k L / m < 1/2.
    for (int n = 0; n < 3; n++) {
      double term = 1.0, sum = 0.0;  // term = (kL)^m / m!
      for (int m = 0; m < 40; m++) {
        double add = term / (n + m + 1);
        sum += add;
        if (add < 1e-17 * sum) break;
        term *= k * L / (m + 1);
      }
      I[n] = sum * std::pow(L, n + 1);
    }
    return;
  }
  double e = std::exp(k * L);
  I[0] = std::expm1(k * L) / k;
  I[1] = (L * e - I[0]) / k;
  I[2] = (L * L * e - 2 * I[1]) / k;
}

// Weight density, so that the wave state's copy is used when set.
double RhoG(const WaveState &ws) {
  if (ws.rho_g != 0) return ws.rho_g;
  return ws.env ? ws.env->rho * ws.env->gravity : 0.0;
}

// Group velocity of frequency om, wave number k in depth h.
double GroupVelocity(double om, double k, double h) {
  double kh2 = 2 * k * h;
  double ratio = kh2 > 700 ? 0.0 : kh2 / std::sinh(kh2);  // deep water: 0
  if (h <= 0) ratio = 0.0;
  return om / (2 * k) * (1 + ratio);
}

}  // namespace

int ReadTimeTable(const std::string &path, int values, const char *what, TimeTable *table,
                  const char *open_message) {
  table->path = path;
  table->values = values;
  table->t.clear();
  table->v.clear();
  std::vector<double> rows;
  std::vector<int> lines;
  if (ReadRows(path, values + 1, what, &rows, &lines, open_message)) return 1;
  size_t n = lines.size();
  if (n < 2) return RunError("%s: needs at least two rows", path.c_str());
  for (size_t i = 0; i < n; i++) {
    double t = rows[i * (values + 1)];
    if (i > 0 && !(t > table->t.back())) {
      table->t.clear();
      table->v.clear();
      return RunError("%s:%d: times must increase", path.c_str(), lines[i]);
    }
    table->t.push_back(t);
    table->v.insert(table->v.end(), rows.begin() + i * (values + 1) + 1,
                    rows.begin() + (i + 1) * (values + 1));
  }
  return 0;
}

void TimeTableAt(const TimeTable &table, double t, double *out) {
  size_t n = table.t.size();
  int m = table.values;
  if (n == 0) {
    for (int c = 0; c < m; c++) out[c] = 0;
    return;
  }
  if (!(t > table.t.front()) || n == 1) {
    for (int c = 0; c < m; c++) out[c] = table.v[c];
    return;
  }
  if (t >= table.t.back()) {
    for (int c = 0; c < m; c++) out[c] = table.v[(n - 1) * m + c];
    return;
  }
  // First row whose time exceeds t; the row before it is at or below t.
  size_t j = std::upper_bound(table.t.begin(), table.t.end(), t) - table.t.begin();
  size_t i = j - 1;
  double f = (t - table.t[i]) / (table.t[j] - table.t[i]);
  for (int c = 0; c < m; c++) {
    double a = table.v[i * m + c], b = table.v[j * m + c];
    out[c] = a + f * (b - a);
  }
}

void ResetWaves(WaveState *ws) { *ws = WaveState(); }

int StartWaves(WaveState *ws, const Environment *env, const Analysis *an, int dynstat,
               DispersionFn dispersion) {
  ResetWaves(ws);
  if (!env) return 0;
  ws->env = env;
  ws->dynstat = dynstat;
  ws->ramp_time = an ? an->ramp_time : 0.0;
  ws->rho_g = env->rho * env->gravity;
  if (env->input_type == Random) {
    if (!dispersion) {
      ResetWaves(ws);
      return RunError("random sea: no dispersion relation given");
    }
    ws->random = 1;
    if (!env->wave_file.empty()) {
      // The file is a heave spectrum of the driven end under Velocity
      // forcing, a spectrum of waves along y otherwise.
      int c = env->forcing == Velocity ? 1 : 2;
      if (ReadWaveFile(ws, env, dispersion, c)) {
        ResetWaves(ws);
        return 1;
      }
    } else {
      BuildRandomSea(ws, env, dispersion);
    }
  }
  if (!env->velocity_file.empty()) {
    if (ReadTimeTable(env->velocity_file, 3, "time, y, z and vertical velocity",
                      &ws->motion_table)) {
      ResetWaves(ws);
      return 1;
    }
    double last = ws->motion_table.t.back();
    if (an && last < an->duration) {
      ResetWaves(ws);
      return RunError("not enough wave input to cover full simulation (%g)", last);
    }
    ws->motion = 1;
  }
  return 0;
}

double RampFactor(const WaveState &ws, double t) {
  if (ws.ramp_time != 0 && t < ws.ramp_time) return t / ws.ramp_time;
  return 1.0;
}

double RampRate(const WaveState &ws, double t) {
  if (ws.ramp_time != 0 && t < ws.ramp_time) return 1.0 / ws.ramp_time;
  return 0.0;
}

double WaveElevation(const WaveState &ws, double t, double y, double z, int with_z) {
  const Environment *env = ws.env;
  if (!env || ws.dynstat) return 0.0;
  double r = RampFactor(ws, t), eta = 0.0;
  if (!ws.random) {
    for (int c = 2; c <= (with_z ? 3 : 2); c++) {
      double p = c == 2 ? y : z;
      for (int i = 0; i < Components(env, c); i++)
        eta += env->amplitude[c][i] *
               std::cos(env->k[c][i] * p - env->omega[c][i] * t - env->phase[c][i]);
    }
    return r * eta;
  }
  for (int c = 2; c <= (with_z ? 3 : 2); c++) {
    if (!ws.rand_on[c]) continue;
    double p = c == 2 ? y : z;
    for (int i = 0; i < ws.nfreq; i++)
      eta += ws.rand_a[4 * i + c] * std::cos(ws.rand_k[i] * p - ws.rand_om[i] * t - ws.rand_phi[i]);
  }
  return r * eta;
}

void WaveParticleVelocity(const WaveState &ws, double t, double x, double y, double z, double *u,
                          double *v, double *w) {
  Particle(ws, 0, t, x, y, z, u, v, w);
}

void WaveParticleAcceleration(const WaveState &ws, double t, double x, double y, double z,
                              double *u, double *v, double *w) {
  Particle(ws, 1, t, x, y, z, u, v, w);
}

void WaveSurfaceVelocity(const WaveState &ws, double t, double, double y, double z, double *u,
                         double *v, double *w) {
  Zero(u, v, w);
  const Environment *env = ws.env;
  if (!env || ws.dynstat) return;
  double r = RampFactor(ws, t);
  if (ws.motion) {
    double f[3];  // vy, vz, vx
    TimeTableAt(ws.motion_table, t, f);
    *u = r * f[2];
    *v = r * f[0];
    if (w) *w = r * f[1];
    return;
  }
  if (!ws.random) {
    for (int c = 2; c <= (w ? 3 : 2); c++) {
      double p = c == 2 ? y : z;
      for (int i = 0; i < Components(env, c); i++) {
        double Om = env->omega[c][i];
        *u +=
            r * env->amplitude[c][i] * Om * std::sin(env->k[c][i] * p - Om * t - env->phase[c][i]);
      }
    }
    return;
  }
  for (int c = 2; c <= 3; c++) {
    if (!ws.rand_on[c] || (c == 3 && !w)) continue;
    double p = c == 2 ? y : z;
    for (int i = 0; i < ws.nfreq; i++) {
      double om = ws.rand_om[i];
      *u += r * ws.rand_a[4 * i + c] * om * std::sin(ws.rand_k[i] * p - om * t - ws.rand_phi[i]);
    }
  }
}

void InputVelocity(const WaveState &ws, double t, double, double, double, double *u, double *v,
                   double *w) {
  Zero(u, v, w);
  const Environment *env = ws.env;
  if (!env || ws.dynstat) return;
  double r = RampFactor(ws, t), rdot = RampRate(ws, t);
  if (ws.motion) {
    double f[3];  // vy, vz, vx
    TimeTableAt(ws.motion_table, t, f);
    *u = r * f[2];
    *v = r * f[0];
    if (w) *w = r * f[1];
    return;
  }
  double *out[4] = {nullptr, u, v, w};
  for (int c = 1; c <= 3; c++) {
    if (!out[c]) continue;
    double sum = 0.0;
    if (!ws.random) {
      // d/dt [r a sin(Om t - psi)]
      for (int i = 0; i < Components(env, c); i++) {
        double a = env->amplitude[c][i], Om = env->omega[c][i], th = Om * t - env->phase[c][i];
        sum += r * a * Om * std::cos(th) + rdot * a * std::sin(th);
      }
    } else if (ws.rand_on[c]) {
      // d/dt [r a sin(om t + phi)]
      for (int i = 0; i < ws.nfreq; i++) {
        double a = ws.rand_a[4 * i + c], om = ws.rand_om[i], th = om * t + ws.rand_phi[i];
        sum += r * a * om * std::cos(th) + rdot * a * std::sin(th);
      }
    }
    *out[c] = sum;
  }
}

int CheckFroudeKrylovBuoy(const Buoy *b) {
  if (!b || b->type != Axisymmetric)
    return RunError("Froude-Krylov model only implemented for Axisymmetric buoys");
  if (b->num_diameters < 2 || static_cast<int>(b->diameters.size()) < b->num_diameters)
    return RunError("Froude-Krylov model needs a buoy profile of at least two points (%s)",
                    b->name.c_str());
  return 0;
}

double FroudeKrylovExcitation(const WaveState &ws, const Buoy *b, double draft, double k) {
  if (!b || b->num_diameters < 2) return 0.0;
  int n = std::min(b->num_diameters, static_cast<int>(b->diameters.size()));
  // Heights of the profile points relative to the surface.
  auto z = [&](int i) { return b->diameters[i].level - draft; };
  if (z(1) >= 0) return 0.0;  // nothing immersed
  // The wetted hull runs from point 1 up to the waterline, or to the top
  // point when the buoy is under water (its top face then cancels).
  double Sw = 0.0, integral = 0.0;
  for (int i = 1; i < n; i++) {
    double za = z(i), zb = z(i + 1);
    double da = b->diameters[i].d, db = b->diameters[i + 1].d;
    if (zb <= za) continue;  // a step in diameter: no height, no integral
    double slope = (db - da) / (zb - za);
    double top = std::min(zb, 0.0);
    double L = top - za;
    // S = pi/4 (da + slope s)^2 along s = z - za; int_0^L S k e^(k (za + s)) ds.
    double I[3];
    Moments(k, L, I);
    double c0 = kPi / 4 * da * da, c1 = kPi / 2 * da * slope, c2 = kPi / 4 * slope * slope;
    integral += k * std::exp(k * za) * (c0 * I[0] + c1 * I[1] + c2 * I[2]);
    if (zb > 0) {
      double dw = da + slope * L;
      Sw = kPi / 4 * dw * dw;
      break;
    }
  }
  return RhoG(ws) * (Sw - integral);
}

int FroudeKrylovCoefficients(const WaveState &ws, double t, Buoy *b, double x, double y,
                             FroudeKrylovForce *out) {
  *out = FroudeKrylovForce();
  if (CheckFroudeKrylovBuoy(b)) return 1;
  const Environment *env = ws.env;
  if (!env) return 0;
  double d0 = env->depth - x;
  if (d0 < 0) return RunError("error in Froude Krylov forcing model - buoy out of water");
  // The draft follows the position, so that the net buoyancy restores heave.
  b->draft = d0;
  out->draft = d0;
  double rho_g = RhoG(ws);
  out->netw = Buoyancy(b, d0, env) - b->w;
  int n = std::min(b->num_diameters, static_cast<int>(b->diameters.size()));
  for (int i = 1; i < n; i++) {
    double za = b->diameters[i].level, zb = b->diameters[i + 1].level;
    if (za <= d0 && d0 < zb) {
      double da = b->diameters[i].d, db = b->diameters[i + 1].d;
      double dw = da + (db - da) * (d0 - za) / (zb - za);
      out->Sw = kPi / 4 * dw * dw;
      break;
    }
  }
  out->dnetw_dx = d0 > b->max_draft ? 0.0 : -rho_g * out->Sw;
  if (ws.dynstat || rho_g == 0) return 0;

  // Excitation in phase with the local elevation; damping weighted by each
  // component's share of the wave energy, so that it does not grow with the
  // number of components a spectrum is cut into.
  double r = RampFactor(ws, t), h = env->depth;
  double F = 0.0, energy = 0.0, BE = 0.0;
  auto add = [&](double a, double om, double k, double phase) {
    if (a == 0 || k == 0 || om == 0) return;
    double X = FroudeKrylovExcitation(ws, b, d0, k);
    F += r * a * X * std::cos(k * y - om * t - phase);
    BE += a * a * k * X * X / (4 * rho_g * GroupVelocity(om, k, h));
    energy += a * a;
  };
  if (!ws.random) {
    for (int i = 0; i < Components(env, 2); i++)
      add(env->amplitude[2][i], env->omega[2][i], env->k[2][i], env->phase[2][i]);
  } else if (ws.rand_on[2]) {
    for (int i = 0; i < ws.nfreq; i++)
      add(ws.rand_a[4 * i + 2], ws.rand_om[i], ws.rand_k[i], ws.rand_phi[i]);
  }
  out->F[1] = F;
  out->B = energy > 0 ? BE / energy : 0.0;
  return 0;
}
