// Derived properties of the environment, the analysis parameters and the
// objects of a model.
#include "setup/setup.h"

#include <cmath>

#include "setup/buoyancy.h"
#include "solver/expressions.h"
#include "solver/tension.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Default outer relaxations of the problem types whose outer iterations
// need one: surface buoys (and Webster problems) are under-relaxed, the
// horizontal problem's end resolution is over-relaxed.
constexpr double kSurfaceOuterRelaxation = 0.95;
constexpr double kHorizontalOuterRelaxation = 5.0;

// Strain at which a nonlinear law's slope stands in for a missing EA.
constexpr double kNonlinearEAStrain = 0.01;

// Argument of the tree walks: the water the objects are in.
struct Water {
  const Environment *env;
  double rho;  // kg/m^3
  double g;    // m/s^2
};

void FillInBuoy(Buoy *b, const Water &water) {
  if (b->type == Ship || b->type == Platform) return;  // forces given explicitly
  double rho = water.rho, g = water.g;
  if (b->w == 0) b->w = g * b->m;
  switch (b->type) {
    case Cylinder:
      b->max_draft = b->h;
      break;
    case Sphere:
    case Capsule:
      b->max_draft = b->d;
      break;
    case Axisymmetric:
      if (b->num_diameters >= 1 && b->diameters.size() >= static_cast<size_t>(b->num_diameters))
        b->max_draft = b->diameters[b->num_diameters].level;
      break;
    default:
      break;
  }
  if (b->S == 0) b->S = ProjectedArea(b, b->max_draft);
  if (b->buoyancy == 0) b->buoyancy = Buoyancy(b, b->max_draft, water.env);
  b->min_draft = Draft(b->w, b, water.env);

  // Added mass: a cylinder moves the water of its own volume; any other
  // shape half the water of a sphere of its diameter.
  double Vrho;
  if (b->type == Cylinder) {
    Vrho = rho * kPi * b->d * b->d * b->h / 4;
    b->Mmma = b->m + Vrho;
    b->Marma = 2 * Vrho;
  } else {
    Vrho = rho * kPi * b->d * b->d * b->d / 12;
    b->Mmma = b->m + Vrho;
    b->Marma = 3 * Vrho;
  }
  b->Mdr = 0.5 * rho * b->S * b->Cdn;
  if (b->Cdw == 0) b->Cdw = b->Cdn;
}

void FillInMaterial(Material *m, const Water &water) {
  const Environment *env = water.env;
  double rho = water.rho, g = water.g;
  double d4 = std::pow(m->d, 4) - std::pow(m->id, 4);
  double Ao = kPi / 4 * m->d * m->d;
  double Ai = kPi / 4 * m->id * m->id;
  double As = Ao - Ai;

  if (m->A == 0) m->A = Ao;
  if (m->m == 0) m->m = Ai * env->fill_density + m->rho * As;  // fill fluid plus material
  if (m->w == 0) m->w = m->m * g;
  if (m->wet == 0) m->wet = m->w - Ao * rho * g;
  // Displaced mass per length; without gravity nothing has weight to compare.
  m->rV = g != 0 ? m->m - m->wet / g : m->m;

  if (m->amn == 0) {
    if (m->Can != 0)
      m->amn = m->Can * rho * Ao;
    else if (m->Cmn != 0)
      m->amn = (m->Cmn - 1) * rho * Ao;
    else
      m->amn = rho * Ao;
  }
  if (m->amt == 0) {
    if (m->Cat != 0)
      m->amt = m->Cat * rho * Ao;
    else if (m->Cmt != 0)
      m->amt = (m->Cmt - 1) * rho * Ao;
  }

  if (m->EA == 0) m->EA = m->E * As;
  if (m->EI != 0) {
    if (m->I == 0) {
      if (m->E != 0)
        m->I = m->EI / m->E;
      else if (m->EA != 0)
        m->I = m->EI / m->EA * As;
    }
  } else {
    if (m->I == 0) m->I = kPi / 64 * d4;
    m->EI = m->I * m->E;
  }
  if (m->G == 0) m->G = 0.5 * m->E / (1 + m->nu);
  if (m->GJ == 0) m->GJ = m->J != 0 ? m->J * m->G : m->G * kPi / 32 * d4;

  // Constant drag coefficients become factors per unit length; formulas are
  // scaled when they are evaluated.
  m->Cdn.value *= 0.5 * rho * m->d;
  m->Cdt.value *= 0.5 * rho * kPi * m->d;

  if (m->type == Nonlinear && m->EA == 0) m->EA = TensionD(kNonlinearEAStrain, m);

  // Critical damping of the bottom spring per unit length times the
  // damping ratio.
  m->mud_b = 2 * std::sqrt((m->amn + m->m) * env->bottom_stiffness) * env->bottom_damping;
}

void FillInConnector(Connector *c, const Water &water) {
  double q = 0.5 * water.rho * kPi * c->d * c->d / 4;
  c->Cdn *= q;
  c->Cdt *= q;
  if (c->am == 0) c->am = water.rho * kPi * c->d * c->d * c->d / 12;
}

void FillInAnchor(Anchor *a, const Water &water) {
  double q = 0.5 * water.rho * kPi * a->d * a->d / 4;
  a->Cdn *= q;
  a->Cdt *= q;
  a->am = water.rho * kPi * a->d * a->d * a->d / 12;
}

// Walk `tree` in name order applying `fill` to each object.
template <class T, void (*fill)(T *, const Water &)>
void FillTree(Tree *tree, const Water &water) {
  TreeSetAndIterate(
      tree,
      [](void *element, void *arg) {
        fill(static_cast<T *>(element), *static_cast<const Water *>(arg));
        return 0;
      },
      const_cast<Water *>(&water));
}

}  // namespace

double dispersion(double omega, double g, double h) {
  if (g == 0) return 0.0;
  if (h == 0) return omega * omega / g;
  double y = h * omega * omega / g;
  if (y > 20) return y / h;  // deep water: tanh(kh) = 1
  if (y > 2) return y * (1 + 2 * std::exp(-2 * y) - 12 * std::exp(-4 * y)) / h;
  return std::sqrt(y) * (1 + 0.169 * y + 0.031 * y * y) / h;
}

void FillInEnvironment(Environment *env) {
  if (!env) return;
  for (int c = 1; c <= 3; c++) {
    int n = env->num_components[c];
    if (n > 10) n = 10;
    for (int i = 0; i < n; i++) {
      if (env->period[c][i] == 0) continue;
      env->omega[c][i] = 2 * kPi / env->period[c][i];
      env->k[c][i] = dispersion(env->omega[c][i], env->gravity, env->depth);
    }
  }
  env->surface = env->depth;
  // A new model: nothing read for an earlier one may be used for it.
  ResetEnvironmentFunctions();
}

void FillInAnalysis(Problem *problem, Analysis *a) {
  if (!a) return;
  int maxit = static_cast<int>(a->maxit);
  if (a->dynamic_it == 0) a->dynamic_it = maxit;
  if (a->static_it == 0) a->static_it = maxit;
  if (a->outer_it == 0) a->outer_it = maxit != 0 ? maxit : a->static_it;
  if (a->shooting_it == 0) a->shooting_it = a->static_it;

  if (a->dynamic_tolerance == 0) a->dynamic_tolerance = a->tolerance;
  if (a->static_tolerance == 0) a->static_tolerance = a->tolerance;
  if (a->outer_tolerance == 0)
    a->outer_tolerance = a->tolerance != 0 ? a->tolerance : a->static_tolerance;

  if (a->dynamic_relaxation == 0) a->dynamic_relaxation = a->relaxation;
  if (a->static_relaxation == 0) a->static_relaxation = a->relaxation;
  if (a->outer_relaxation == 0 && problem) {
    if (problem->type == Surface || problem->type == Webster)
      a->outer_relaxation = kSurfaceOuterRelaxation;
    else if (problem->type == Horizontal)
      a->outer_relaxation = kHorizontalOuterRelaxation;
  }

  // Generalized-alpha parameters of spectral radius rho at infinite
  // frequency. rho = 1 has no such parameters; they stay 0 and the checks
  // report the spectral radius.
  double rho = a->sp_rho;
  if (a->gamma == 0 && rho != 1) {
    a->alpha_k = rho / (rho - 1);
    a->alpha_m = (3 * rho + 1) / (2 * rho - 2);
    a->gamma = 0.5 - a->alpha_m + a->alpha_k;
  }
}

int FillInObjectProperties(Problem *problem, Environment *env) {
  if (!problem || !env) return 1;
  if (problem->derived) return 1;
  Water water{env, env->rho, env->gravity};
  FillTree<Buoy, FillInBuoy>(problem->buoy_tree, water);
  FillTree<Material, FillInMaterial>(problem->material_tree, water);
  FillTree<Connector, FillInConnector>(problem->connector_tree, water);
  FillTree<Anchor, FillInAnchor>(problem->anchor_tree, water);
  problem->derived = 1;
  return 0;
}
