// Waves and wave forcing: everything that moves with time in a dynamic run
// apart from the current -- the water-particle velocity and acceleration of
// linear (Airy) waves, the elevation and vertical velocity of the sea
// surface, the prescribed motion of a driven end (from wave components, a
// random sea or a motion file) and the Froude-Krylov heave excitation,
// radiation damping and net buoyancy of an axisymmetric surface buoy.
//
// State. Everything a run needs is kept in one `WaveState`, filled by
// StartWaves at the start of every run from that run's records: the random
// sea's frequency tables and the motion file are read afresh each time, so a
// second run in the same process never sees the first run's files. The
// functions read the state only and allocate nothing.
//
// Waves. Regular waves are the Environment's components (`amplitude`,
// `omega`, `k`, `phase`, per direction: 1 vertical, 2 along +y, 3 along +z);
// a component of direction 2 has the surface elevation
//   eta = r(t) a cos(K y - Omega t - psi),
// with r(t) the ramp factor (t / `ramp_time` while t < `ramp_time`, else 1).
// A random sea (`input_type` Random) is the sum of such components over a
// frequency table: a Pierson-Moskowitz spectrum of significant height
// 2 `amplitude`[c][0] and peak frequency `omega`[c][0] on 200 frequencies
// 0.2, 0.25, ... rad/s with fixed phases, or the spectrum read from the
// `wave_file`, one line per frequency "omega S phase" (rad/s, m^2 s, rad),
// frequencies increasing; each line stands for the band up to the next.
// A wave file drives direction 1 (heave of the driven end) under Velocity
// forcing and direction 2 (waves along y) otherwise.
//
// Positions: x is the height above the sea floor datum, the surface is at
// the Environment's `depth`; y and z are horizontal. Velocities in m/s,
// accelerations in m/s^2, forces in N. Every velocity function sets its
// outputs to 0 first, leaves them 0 in dynamic-static mode, and computes the
// third component only when `w` is not null (two-dimensional runs pass null
// and see no direction-3 waves).
//
// Files. A motion file (`velocity_file`) has lines "t vy vz vx" (s, m/s, or
// N under Force forcing); values between rows are interpolated linearly in
// time and held at the first and last rows outside the table. Blank lines
// are skipped; any other line that is not exactly the expected numbers is
// an error reported as "file:line: message". Errors -- a file that cannot be
// opened, a malformed line, times or frequencies that do not increase, a
// motion file that ends before the run's duration, a Froude-Krylov buoy that
// is not axisymmetric or is out of the water -- are run errors: reported
// with RunError, and the function returns 1.
#ifndef VARLO_SOLVER_WAVES_H
#define VARLO_SOLVER_WAVES_H

#include <string>
#include <vector>

#include "model/problem.h"

// The wave number of frequency omega in water of depth h under gravity g.
// The run passes model setup's `dispersion`, so that the random sea and the
// regular components use one relation.
using DispersionFn = double (*)(double omega, double g, double h);

// Rows of a time-series file: the times and `values` numbers per row.
struct TimeTable {
  std::string path;       // the file it was read from
  int values = 0;         // numbers per row after the time
  std::vector<double> t;  // times, increasing
  std::vector<double> v;  // row-major: row i holds v[i*values .. +values)
};

// Read `path`: lines of a time and `values` numbers. `what` names the columns
// for the malformed-line message. Returns 0, or 1 after RunError (cannot
// open: "could not open file %s for reading" with `open_message` when given
// instead; malformed line; times not increasing; fewer than two rows).
int ReadTimeTable(const std::string &path, int values, const char *what, TimeTable *table,
                  const char *open_message = nullptr);
// The row values at time t into out[0 .. values-1]: linear between rows,
// the first row before the first time and the last row after the last.
void TimeTableAt(const TimeTable &table, double t, double *out);

// Everything the wave functions use during one run.
struct WaveState {
  const Environment *env = nullptr;  // the run's environment (not owned)
  int dynstat = 0;                   // dynamic-static run: no waves at all
  double ramp_time = 0;              // the Analysis `ramp_time`, s
  double rho_g = 0;                  // water weight density, N/m^3

  // Random sea (input_type Random): frequency i = 0..nfreq-1.
  int random = 0;       // the random sea is in use
  int rand_on[4] = {};  // direction c (1..3) is driven
  int nfreq = 0;
  std::vector<double> rand_om;   // frequency, rad/s
  std::vector<double> rand_dom;  // width of its band, rad/s
  std::vector<double> rand_a;    // amplitude of direction c at 4*i + c, m
  std::vector<double> rand_k;    // wave number, 1/m
  std::vector<double> rand_phi;  // phase, rad

  // Motion file: columns vy, vz, vx as in the file.
  int motion = 0;  // a motion file is in use
  TimeTable motion_table;
};

// Forget everything of a previous run: the state is as new.
void ResetWaves(WaveState *ws);

// Reset `ws` and prepare it for a run of `env` with the analysis `an`
// (`ramp_time`, `duration`) and the Problem's `dynstat`: read the wave file
// or build the random sea when the input is random, read the motion file
// when one is named. `env` must outlive the run; `dispersion` gives the
// random sea's wave numbers (model setup's `dispersion`). Returns 0, or 1
// after RunError.
int StartWaves(WaveState *ws, const Environment *env, const Analysis *an, int dynstat,
               DispersionFn dispersion);

// The ramp factor r(t) and its time derivative.
double RampFactor(const WaveState &ws, double t);
double RampRate(const WaveState &ws, double t);

// Elevation of the sea surface above its mean at horizontal position y (and
// z, when `with_z` is non-zero, adding the direction-3 waves).
double WaveElevation(const WaveState &ws, double t, double y, double z, int with_z);

// Water-particle velocity of the waves at (x, y, z); 0 outside the water
// column (x < 0 or x > depth). A random sea omits, at depth D below the
// surface, the frequencies whose half wavelength is shorter than D
// (attenuated below e^-pi).
void WaveParticleVelocity(const WaveState &ws, double t, double x, double y, double z, double *u,
                          double *v, double *w);
// Water-particle acceleration, the time derivative of the velocity at a
// fixed point with the ramp factor held (its rate is not included).
void WaveParticleAcceleration(const WaveState &ws, double t, double x, double y, double z,
                              double *u, double *v, double *w);
// Vertical velocity of the sea surface above (y, z), in u: the time
// derivative of WaveElevation (direction-3 waves only when w is given) with
// the ramp factor held. With a motion file, the file's velocities in u, v, w
// instead, times the ramp factor.
void WaveSurfaceVelocity(const WaveState &ws, double t, double x, double y, double z, double *u,
                         double *v, double *w);
// Prescribed velocity of a driven end (read as a force under Force forcing):
// the motion file's values times the ramp factor; otherwise the exact time
// derivative, ramp included, of the displacement r(t) sum a sin(Omega t - psi)
// of each direction's components (random sea: r(t) sum a sin(omega t + phi)),
// direction 1 into u, 2 into v, 3 into w. The point is not used.
void InputVelocity(const WaveState &ws, double t, double x, double y, double z, double *u,
                   double *v, double *w);

// Froude-Krylov forcing of an axisymmetric buoy whose lowest point is at
// height x (its draft is depth - x).
struct FroudeKrylovForce {
  double F[4] = {};     // excitation force, F[1] vertical (F[2], F[3] are 0), N
  double B = 0;         // radiation damping coefficient, N s/m
  double netw = 0;      // buoyancy at the present draft minus weight in air, N
  double dnetw_dx = 0;  // d netw / dx: -rho g Sw within the profile, N/m
  double draft = 0;     // the present draft, m
  double Sw = 0;        // waterplane area at the present draft, m^2
};

// Whether `b` can be forced this way (an Axisymmetric buoy with a profile of
// at least two points). Returns 0, or 1 after RunError.
int CheckFroudeKrylovBuoy(const Buoy *b);

// Excitation per unit wave amplitude at wave number k of `b` floating at
// `draft` in deep-water pressure: X(k) = rho g (Sw - int S(z) k e^(kz) dz),
// the pressure integrated over the wetted hull (a vertical cylinder gets
// rho g Sw e^(-k draft)). N/m.
double FroudeKrylovExcitation(const WaveState &ws, const Buoy *b, double draft, double k);

// The forcing of `b` at time t with its lowest point at height x and
// horizontal position y: F[1] = sum r a X(K) cos(K y - Omega t - psi) over
// the direction-2 components (or frequencies) -- in phase with the local
// elevation -- and B the energy-weighted mean of K X(K)^2 / (4 rho g c_g)
// over them. Stores the draft in the buoy's `draft`. Returns 0, or 1 after
// RunError when the buoy is not axisymmetric or is out of the water.
int FroudeKrylovCoefficients(const WaveState &ws, double t, Buoy *b, double x, double y,
                             FroudeKrylovForce *out);

#endif
