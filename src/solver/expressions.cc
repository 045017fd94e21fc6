// Environment functions: currents (profiles, modulations, current files),
// wind drag, drag factors, thrust, speeds, tow profiles and the bottom.
#include "solver/expressions.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "setup/buoyancy.h"
#include "solver/error.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Density of air relative to sea water, for the wind force on a buoy.
constexpr double kAirDensity = 1.26;
constexpr double kSeaWaterDensity = 1025.9;

// Largest current table accepted (time rows times depth bins), so that a
// corrupt header cannot ask for an unbounded table.
constexpr double kMaxTableEntries = 1e7;

// The table of a current file: three components per time row i = 0..nt-1
// (time i*dt) and depth bin j = 0..nz-1 (depth j*dz below the surface),
// stored at i*nz + j.
struct CurrentTable {
  enum State { Unread, Usable, Unusable };
  State state = Unread;
  const Environment *env = nullptr;  // whose file this is
  std::string name;                  // the file it was read from
  double dz = 0, max_z = 0, dt = 0, max_t = 0;
  int nt = 0, nz = 0;
  std::vector<double> U, V, W;  // along internal x (vertical), y, z
};

CurrentTable table;

void ForgetTable() {
  table.state = CurrentTable::Unread;
  table.env = nullptr;
  table.name.clear();
  table.nt = table.nz = 0;
  // Release the storage: a new model may never use a current file.
  std::vector<double>().swap(table.U);
  std::vector<double>().swap(table.V);
  std::vector<double>().swap(table.W);
}

// Read the file `name` into `table`. Returns 0, or 1 after reporting why the
// file cannot be used; a partly read table is never used.
int LoadTable(const std::string &name) {
  std::FILE *fp = std::fopen(name.c_str(), "r");
  if (!fp) return RunError("could not open current-file \"%s\"", name.c_str());

  double h[4];
  int got = 0;
  while (got < 4 && std::fscanf(fp, "%lf", &h[got]) == 1) got++;
  bool good = got == 4;
  for (int k = 0; good && k < 4; k++) good = std::isfinite(h[k]) && h[k] > 0;
  double rows = 0, bins = 0;
  if (good) {
    rows = std::floor(h[3] / h[2]) + 1;
    bins = std::floor(h[1] / h[0]) + 1;
    good = rows * bins <= kMaxTableEntries;
  }
  if (!good) {
    std::fclose(fp);
    return RunError(
        "current-file \"%s\": error parsing header line - should be "
        "'dz max_z dt max_t'",
        name.c_str());
  }
  table.dz = h[0];
  table.max_z = h[1];
  table.dt = h[2];
  table.max_t = h[3];
  table.nt = static_cast<int>(rows);
  table.nz = static_cast<int>(bins);

  // Each entry gives the current along the file's x, y and z axes: the
  // internal y, z and x (vertical).
  for (int i = 0; i < table.nt; i++) {
    for (int j = 0; j < table.nz; j++) {
      double fx, fy, fz;
      if (std::fscanf(fp, "%lf %lf %lf", &fx, &fy, &fz) != 3 || !std::isfinite(fx) ||
          !std::isfinite(fy) || !std::isfinite(fz)) {
        std::fclose(fp);
        return RunError(
            "current-file \"%s\": error parsing current table, t = %g (step %d), "
            "z = %g (bin %d)",
            name.c_str(), i * table.dt, i, j * table.dz, j);
      }
      table.V.push_back(fx);
      table.W.push_back(fy);
      table.U.push_back(fz);
    }
  }
  std::fclose(fp);
  return 0;
}

// Bilinear interpolation of one component at time row i (next i1, fraction
// ft) and depth bin j (next j1, fraction fz).
double Interpolate(const std::vector<double> &C, int i, int i1, double ft, int j, int j1,
                   double fz) {
  int nz = table.nz;
  double a = C[i * nz + j] + (C[i1 * nz + j] - C[i * nz + j]) * ft;
  double b = C[i * nz + j1] + (C[i1 * nz + j1] - C[i * nz + j1]) * ft;
  return a + (b - a) * fz;
}

}  // namespace

int ReadCurrentFile(const Environment *env) {
  if (!env || env->current_file.empty()) return 0;
  if (table.state != CurrentTable::Unread && table.env == env && table.name == env->current_file)
    return table.state == CurrentTable::Usable ? 0 : 1;
  ForgetTable();
  table.env = env;
  table.name = env->current_file;
  if (LoadTable(table.name) != 0) {
    // Keep the failure (and nothing of the table) so it is reported once.
    table.state = CurrentTable::Unusable;
    table.nt = table.nz = 0;
    table.U.clear();
    table.V.clear();
    table.W.clear();
    return 1;
  }
  table.state = CurrentTable::Usable;
  return 0;
}

void ResetEnvironmentFunctions() { ForgetTable(); }

int Current(double t, double x, double y, double /*z*/, double &u, double &v, double &w) {
  u = v = w = 0.0;
  const Environment *env = environment;
  if (!env) return 0;
  if (env->depth != 0 && x < 0) return 0;  // below the bottom

  double D = env->surface - x;  // depth below the surface
  if (D < 0) D = 0;             // above it: the surface value
  double s = env->Uscale;

  if (env->current_file.empty()) {
    w = s * EvalVar(env->Uz_mod, t) * EvalVar(env->Uz, D, y, t);
    v = s * EvalVar(env->Uy_mod, t) * EvalVar(env->Uy, D, y, t);
    u = s * EvalVar(env->Ux_mod, t) * EvalVar(env->Ux, D, y, t);
    return 0;
  }

  if (ReadCurrentFile(env) != 0) return 1;

  // The table starts at time 0 and stays constant beyond its last row and
  // deepest bin.
  double tp = t < table.max_t ? t : table.max_t;
  if (!(tp > 0)) tp = 0;
  double Dp = D < table.max_z ? D : table.max_z;
  int i = static_cast<int>(tp / table.dt);
  int j = static_cast<int>(Dp / table.dz);
  if (i > table.nt - 1) i = table.nt - 1;
  if (j > table.nz - 1) j = table.nz - 1;
  int i1 = i < table.nt - 1 ? i + 1 : i;
  int j1 = j < table.nz - 1 ? j + 1 : j;
  double ft = (tp - i * table.dt) / table.dt;
  double fz = (Dp - j * table.dz) / table.dz;
  u = s * Interpolate(table.U, i, i1, ft, j, j1, fz);
  v = s * Interpolate(table.V, i, i1, ft, j, j1, fz);
  w = s * Interpolate(table.W, i, i1, ft, j, j1, fz);
  return 0;
}

bool StillWater(const Environment *env) {
  if (!env) return true;
  auto zero = [](const VarExpr &v) { return !v.expr && v.value == 0.0; };
  return env->current_file.empty() && zero(env->Ux) && zero(env->Uy) && zero(env->Uz);
}

double Profile(double x) {
  if (!problem || !problem->terminal[1]) return 0.0;
  const Terminal *t = problem->terminal[1];
  if (t->profile.expr) return EvalCode(t->profile.expr.get(), x, 0, 0, 0);
  double m = t->profile_m, H = t->profile_H, z1 = t->profile_turn;
  if (m == 0 || H == 0 || z1 == 0) return t->profile.value;

  // Slope m between parabolic turns of depth z1 at the surface and at depth
  // H; one period is 2L long, the descent reaching H at X = L.
  double A = m * m / (4 * z1);
  double L1 = 4 * z1 / m;
  double L = L1 + (H - 2 * z1) / m;
  double X = std::fmod(x, 2 * L);
  if (X < L1 / 2) return A * X * X;
  if (X <= L - L1 / 2) return z1 + (X - L1 / 2) * m;
  if (X < L + L1 / 2) return H - A * (X - L) * (X - L);
  if (X <= 2 * L - L1 / 2) return H - z1 - (X - L - L1 / 2) * m;
  return A * (X - 2 * L) * (X - 2 * L);
}

void WindDrag(double t, const Buoy *buoy, double &Fy, double *Fz) {
  Fy = 0.0;
  if (Fz) *Fz = 0.0;
  const Environment *env = environment;
  if (!env || !buoy) return;
  double rho_air = env->rho * kAirDensity / kSeaWaterDensity;
  // Without a given wind area, the emerged part of the frontal area.
  double A = buoy->Sw;
  if (A == 0) A = ProjectedArea(buoy, buoy->max_draft) - ProjectedArea(buoy, buoy->draft);
  if (A <= 0) return;
  double f = 0.5 * rho_air * A * buoy->Cdw;
  double Vy = EvalVar(env->y_wind, t);
  Fy = f * std::fabs(Vy) * Vy;
  if (Fz) {
    double Vz = EvalVar(env->z_wind, t);
    *Fz = f * std::fabs(Vz) * Vz;
  }
}

void DragCoeff(const Node *node, const Material *material, double u, double v, double &Cdt,
               double &Cdn) {
  Cdt = Cdn = 0.0;
  if (!material) return;
  double rho = environment ? environment->rho : 0.0;
  double fn = 0.5 * rho * material->d;        // normal: 1/2 rho d
  double ft = 0.5 * rho * kPi * material->d;  // tangential: 1/2 rho pi d
  // Constant coefficients were turned into factors by model setup; formulas
  // give coefficients, scaled here.
  if (material->Cdt.expr)
    Cdt = EvalCode(material->Cdt.expr.get(), u, v, 0, 0) * ft;
  else
    Cdt = material->Cdt.value;
  if (node && node->drag != 0)
    Cdn = node->drag * fn;
  else if (material->Cdn.expr)
    Cdn = EvalCode(material->Cdn.expr.get(), u, v, 0, 0) * fn;
  else
    Cdn = material->Cdn.value;
}

void Thrust(double t, const Terminal *terminal, double &tx, double &ty, double *tz) {
  if (!terminal) {
    tx = ty = 0.0;
    if (tz) *tz = 0.0;
    return;
  }
  tx = EvalVar(terminal->xthrust, t);
  ty = EvalVar(terminal->ythrust, t);
  if (tz) *tz = EvalVar(terminal->zthrust, t);
}

void Speed(double t, const Terminal *terminal, double &vx, double &vy, double *vz) {
  if (!terminal) {
    vx = vy = 0.0;
    if (vz) *vz = 0.0;
    return;
  }
  vx = EvalVar(terminal->xspeed, t);
  vy = EvalVar(terminal->yspeed, t);
  if (vz) *vz = EvalVar(terminal->zspeed, t);
}

double Bottom(double y, double z) {
  if (!environment) return 0.0;
  return EvalVar(environment->bottom_elevation, y, z);
}
