// Parameter checks of a model before it is solved.
#include "setup/check.h"

#include <cmath>

#include "solver/error.h"
#include "solver/expressions.h"

namespace {

// Stands in for a terminal the layout lacks: no objects, nothing applied.
const Terminal kNoTerminal{};

const Terminal &MainTerminal(int i) {
  return problem && problem->terminal[i] ? *problem->terminal[i] : kNoTerminal;
}

// Report one finding that a specific parameter and its global fallback are
// both missing: two messages, one count.
int MissingParameter(const char *specific, const char *global) {
  error("%s", specific);
  error("%s", global);
  return 1;
}

// Bounds of gamma + alpha_m - alpha_k for second-order accuracy.
constexpr double kSecondOrderLow = 0.499999;
constexpr double kSecondOrderHigh = 0.500001;

// The spectral radius that switches its check off.
constexpr double kUncheckedRadius = -2.0;

int CheckBuoy(const Buoy *b) {
  switch (b->type) {
    case Axisymmetric:
      if (b->num_diameters == 0) {
        error("axisymmetric buoys must have diameters defined");
        return 1;
      }
      return 0;
    case Sphere:
      if (b->d == 0) {
        error("spherical buoys must have d defined");
        return 1;
      }
      return 0;
    case Cylinder:
      if (b->h == 0) {
        error("cylindrical buoys must have h defined");
        return 1;
      }
      return 0;
    case Capsule:
      if (b->d == 0 || b->h == 0) {
        error("capsule buoys must have d and h defined");
        return 1;
      }
      return 0;
    case Ship:
    case Platform:
      return 0;
    default:
      error("buoy %s has undefined type", b->name.c_str());
      return 1;
  }
}

// Argument of the segment walk of CheckMaterialProperties.
struct MaterialWalk {
  int twoD;
  int count;
};

int CheckSegmentMaterial(void *element, void *arg) {
  const Segment *s = static_cast<const Segment *>(element);
  MaterialWalk *walk = static_cast<MaterialWalk *>(arg);
  const Material *m = s->material;
  if (!m) return 0;  // name resolution has already refused such a model
  const char *name = m->name.c_str();
  if (m->type == Nonlinear) {
    for (int i = 0; i <= 2; i++) {
      if (!m->T[i].expr) {
        error("%d derivative of T(e) must be defined for material %s", i, name);
        walk->count++;
      }
    }
  }
  if (m->EA == 0) {
    error("material %s has no axial stiffness (EA)", name);
    walk->count++;
  }
  if (m->EI == 0) {
    error("material %s has no bending stiffness (EI)", name);
    walk->count++;
  }
  if (m->GJ == 0 && !walk->twoD) {
    error("material %s has no torsional stiffness (GJ)", name);
    walk->count++;
  }
  return 0;
}

int CheckBranchTerminal(void *element, void *arg) {
  const Branch *b = static_cast<const Branch *>(element);
  if (b->terminal && b->terminal->buoy) *static_cast<int *>(arg) += CheckBuoy(b->terminal->buoy);
  return 0;
}

// The water every problem needs: gravity and density, and a depth that is
// not negative. A depth of 0 means none was given: the problem types that
// need one say so below; the others then put the surface at the top of the
// line and have no sea floor.
int CheckWater() {
  if (!environment) return 0;
  const Environment &e = *environment;
  int count = 0;
  if (!(e.gravity > 0) || !std::isfinite(e.gravity)) {
    error("you must specify a positive gravity value (gravity)");
    count++;
  }
  if (!(e.rho > 0) || !std::isfinite(e.rho)) {
    error("you must specify a positive water density (rho)");
    count++;
  }
  if (!(e.depth >= 0) || !std::isfinite(e.depth)) {
    error("water depth must not be negative (depth)");
    count++;
  }
  return count;
}

// What the problem type requires of the terminals and the environment.
int CheckTypeRequirements() {
  const Terminal &t1 = MainTerminal(1);
  const Terminal &t2 = MainTerminal(2);
  double depth = environment ? environment->depth : 0.0;
  int count = 0;
  switch (problem->type) {
    case General:
      if (t2.xforce == 0 || t2.yforce == 0) {
        error("you must specify x-force and y-force for general problems");
        return 1;
      }
      return 0;
    case Surface:
      if (depth == 0) {
        error("you must specify a depth value in surface problems");
        count++;
      }
      if (!t2.buoy) {
        error("second terminal must be a buoy in surface problems");
        return count + 1;
      }
      if (t2.buoy->Cdn == 0) {
        error("second terminal buoy must have nonzero Cdn");
        count++;
      }
      return count;
    case Subsurface:
      // The buoy's depth is the water depth less the line's height: there
      // is none to report without a depth.
      if (depth == 0) {
        error("you must specify a depth value in subsurface problems");
        count++;
      }
      if (!t2.buoy) {
        error("second terminal must be a buoy in subsurface problems");
        return count + 1;
      }
      if (t2.buoy->Cdn == 0) {
        error("second terminal buoy must have nonzero Cdn");
        return count + 1;
      }
      return count;
    case Horizontal:
    case Riser:
    case Webster:
      if (t1.x == t2.x && t1.y == t2.y && t1.z == t2.z) {
        error("second terminal must be positioned away from first terminal");
        return 1;
      }
      return 0;
    case Towing: {
      // Constants only: a speed or current given as a formula counts as 0.
      bool still = t2.yspeed.value == 0 && t2.zspeed.value == 0;
      bool no_current = !environment || (environment->Uy.value == 0 && environment->Uz.value == 0 &&
                                         environment->current_file.empty());
      if (still && no_current) {
        error("ship speed must be initially non-zero in towing problems");
        return 1;
      }
      return 0;
    }
    case Deployment:
      if (depth == 0) {
        error("you must specify a depth value in deployment problems");
        count++;
      }
      if (!t2.buoy) {
        error("second terminal must be a buoy in deployment problems");
        return count + 1;
      }
      if (t2.buoy->Cdn == 0) {
        error("second terminal buoy must have nonzero Cdn");
        count++;
      }
      if (!t1.anchor) {
        error("first terminal must be an anchor in deployment problems");
        return count + 1;
      }
      if (t1.anchor->wet <= 0) {
        error("anchor must be negatively buoyant in deployment problems");
        count++;
      }
      return count;
    default:  // Drifter: nothing is required
      return 0;
  }
}

}  // namespace

int CheckTypeParameters() {
  if (!problem) return 0;
  return CheckWater() + CheckTypeRequirements();
}

int CheckStaticParameters() {
  if (!analysis) return 0;
  const Analysis &a = *analysis;
  int count = 0;
  if (a.relax_down < a.relax_up) {
    error("upwards relaxation adaptive factor must be <= downwards factor");
    count++;
  }
  if (a.static_it == 0)
    count += MissingParameter("no static iteration limit given, (static-iterations)",
                              "you must at least specify a global maximum iteration limit "
                              "(max-iterations)");
  if (a.static_relaxation == 0)
    count += MissingParameter("no static relaxation factor given, (static-relaxation)",
                              "you must at least specify a global relaxation factor (relaxation)");
  if (a.static_tolerance == 0)
    count += MissingParameter("no static tolerance factor given, (static-tolerance)",
                              "you must at least specify a global tolerance factor (tolerance)");
  if (a.mesh_amplify != 0 && a.mesh_smooth == 0) {
    error("you must give a mesh smoothing length to use auto meshing");
    count++;
  }
  return count;
}

int CheckDynamicParameters() {
  if (!analysis) return 0;
  const Analysis &a = *analysis;
  int count = 0;
  if (a.dynamic_it == 0)
    count += MissingParameter("no dynamic iteration limit given, (dynamic-iterations)",
                              "you must at least specify a global maximum iteration limit "
                              "(max-iterations)");
  if (a.dynamic_relaxation == 0)
    count += MissingParameter("no dynamic relaxation factor given, (dynamic-relaxation)",
                              "you must at least specify a global relaxation factor (relaxation)");
  if (a.dynamic_tolerance == 0)
    count += MissingParameter("no dynamic tolerance factor given, (dynamic-tolerance)",
                              "you must at least specify a global tolerance factor (tolerance)");
  if (a.dt == 0) {
    error("you must provide a time step for dynamic analysis (time-step)");
    count++;
  }
  if (a.duration == 0) {
    error("you must provide a duration for dynamic analysis (duration)");
    count++;
  }
  if (a.alpha_k > 0.5 || a.alpha_m > 0.5) {
    error("alpha_k and alpha_m integration parameters must be <= 0.5");
    count++;
  }
  if (a.sp_rho != kUncheckedRadius && (a.sp_rho < -1 || a.sp_rho >= 1)) {
    error("spectral radius (dynamic-rho) must be >= -1 and < 1.0");
    count++;
  }
  // A released end is free of any load: cable cannot keep coming off a
  // drum at an end that holds nothing (the run would follow a line growing
  // from a point that moves as a free end).
  if (problem && problem->num_nodes > 0) {
    const Segment *first = problem->node[1].segment;
    const Segment *last = problem->node[problem->num_nodes].segment;
    const Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
    if (t1 && t1->release > 0 && first && first->bottom_length > 0) {
      error(
          "the first terminal is released at t = %g s but pays out cable from its spool: a "
          "free end cannot take line from a drum",
          t1->release);
      count++;
    }
    if (t2 && t2->release > 0 && last && last->top_length > 0) {
      error(
          "the second terminal is released at t = %g s but pays out cable from its spool: a "
          "free end cannot take line from a drum",
          t2->release);
      count++;
    }
  }
  double s = a.gamma + a.alpha_m - a.alpha_k;
  if (!(s >= kSecondOrderLow && s <= kSecondOrderHigh))
    DisplayMessage("warning: time integration is not O(dt^2) accurate given current parameters");
  return count;
}

int CheckEnvironmentParameters() {
  if (!environment) return 0;
  const Environment &e = *environment;
  static const char *const kAxis[4] = {"", "z", "x", "y"};  // the file's names
  int count = 0;
  for (int c = 1; c <= 3; c++) {
    int n = e.num_components[c];
    if (n > 10) n = 10;
    for (int i = 1; i <= n; i++) {
      if (e.amplitude[c][i - 1] != 0 && e.period[c][i - 1] == 0) {
        error("%s forcing component %d has non-zero amplitude but no period", kAxis[c], i);
        count++;
      }
    }
  }
  if (e.forcing == Velocity && !e.wave_file.empty()) {
    error("use velocity-file (not wave-file) with velocity forcing");
    count++;
  }
  return count;
}

int CheckCurrentFile() { return ReadCurrentFile(environment); }

int CheckMaterialProperties(int twoD) {
  if (!problem) return 0;
  MaterialWalk walk{twoD, 0};
  TreeSetAndIterate(problem->segment_tree, CheckSegmentMaterial, &walk);
  return walk.count;
}

int CheckBuoyProperties() {
  if (!problem || problem->type == General) return 0;
  int count = 0;
  for (int i = 1; i <= 2; i++)
    if (problem->terminal[i] && problem->terminal[i]->buoy)
      count += CheckBuoy(problem->terminal[i]->buoy);
  return count;
}

int CheckBranchTerminalProperties() {
  if (!problem) return 0;
  int count = 0;
  TreeSetAndIterate(problem->branch_tree, CheckBranchTerminal, &count);
  return count;
}
