// Tension laws: linear (EA e) or the three compiled formulas of a nonlinear
// material, and Newton's inversion of a law.
#include "solver/tension.h"

#include <cmath>

namespace {

// Newton's method for the strain of a nonlinear law: start, step limit and
// the relative tension tolerance that ends it.
constexpr double kStrainStart = 0.1;
constexpr int kStrainSteps = 50;
constexpr double kStrainTolerance = 0.001;

// Entry i of a nonlinear law at e: its formula, or 0 when it has none.
double Law(const Material *m, int i, double e) { return EvalCode(m->T[i].expr.get(), e, 0, 0, 0); }

}  // namespace

double Tension(double e, const Material *material) {
  if (!material) return 0.0;
  switch (material->type) {
    case Linear:
      return material->EA * e;
    case Nonlinear:
      return Law(material, 0, e);
    default:
      return 0.0;
  }
}

double TensionD(double e, const Material *material) {
  if (!material) return 0.0;
  switch (material->type) {
    case Linear:
      return material->EA;
    case Nonlinear:
      return Law(material, 1, e);
    default:
      return 0.0;
  }
}

double TensionDD(double e, const Material *material) {
  if (!material) return 0.0;
  switch (material->type) {
    case Linear:
      return 0.0;
    case Nonlinear:
      return Law(material, 2, e);
    default:
      return 0.0;
  }
}

double Strain(double T, const Material *material) {
  if (!material) return 0.0;
  switch (material->type) {
    case Linear:
      return material->EA != 0 ? T / material->EA : 0.0;
    case Nonlinear: {
      double e = kStrainStart;
      for (int step = 0; step < kStrainSteps; step++) {
        double slope = TensionD(e, material);
        // A flat or broken law cannot be inverted from here: keep the estimate.
        if (slope == 0 || !std::isfinite(slope)) break;
        e += (T - Tension(e, material)) / slope;
        if (std::fabs(Tension(e, material) - T) <= kStrainTolerance * std::fabs(T)) break;
      }
      return e;
    }
    default:
      return 0.0;
  }
}

double NodeTension(const Node *node) {
  if (!node) return 0.0;
  return Tension(node->Y[1], node->material);
}
