// Rotations of local vectors into fixed axes. See rotate.h.
#include "results/rotate.h"

#include <cmath>

#include "solver/tension.h"

void RotateToFixed(double g1, double g2, double g3, double b0, double b1, double b2, double b3,
                   double *gx, double *gy, double *gz, int twoD) {
  if (twoD) {
    // b0 is the tangent's angle from the vertical.
    double c = std::cos(b0), s = std::sin(b0);
    *gx = g1 * c - g2 * s;
    *gy = g1 * s + g2 * c;
    *gz = 0;
    return;
  }
  // The rotation matrix of the unit quaternion (b0, b1, b2, b3).
  *gx = (b0 * b0 + b1 * b1 - b2 * b2 - b3 * b3) * g1 + 2 * (b1 * b2 - b0 * b3) * g2 +
        2 * (b0 * b2 + b1 * b3) * g3;
  *gy = 2 * (b1 * b2 + b0 * b3) * g1 + (b0 * b0 - b1 * b1 + b2 * b2 - b3 * b3) * g2 +
        2 * (b2 * b3 - b0 * b1) * g3;
  *gz = 2 * (b1 * b3 - b0 * b2) * g1 + 2 * (b2 * b3 + b0 * b1) * g2 +
        (b0 * b0 - b1 * b1 - b2 * b2 + b3 * b3) * g3;
}

void TensionToGlobal(const Node *node, int twoD, double *Fx, double *Fy, double *Fz) {
  const double *Y = node->Y;
  double T = NodeTension(node);
  if (twoD)
    RotateToFixed(T, Y[2], 0, Y[3], 0, 0, 0, Fx, Fy, Fz, 1);
  else
    RotateToFixed(T, Y[2], Y[3], Y[4], Y[5], Y[6], Y[7], Fx, Fy, Fz, 0);
}
