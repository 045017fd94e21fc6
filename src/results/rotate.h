// Rotations of a node's local vectors into the fixed axes of the model.
//
// A node's local frame has its first axis along the cable (tangent), the
// second along the normal and the third along the binormal. In three
// dimensions the frame is given by the Euler parameters b0..b3 (a unit
// quaternion); in two dimensions by the angle phi of the tangent from the
// vertical, in radians. Fixed axes are the internal ones: x vertical, y and
// z horizontal. Nothing here allocates, reports or fails.
#ifndef VARLO_RESULTS_ROTATE_H
#define VARLO_RESULTS_ROTATE_H

#include "model/problem.h"

// Rotate (g1, g2, g3) from the local frame into fixed axes (gx, gy, gz).
// 3-D: by the Euler parameters b0..b3. 2-D (twoD set): b0 is the angle phi,
// gx = g1 cos phi - g2 sin phi, gy = g1 sin phi + g2 cos phi, gz = 0.
void RotateToFixed(double g1, double g2, double g3, double b0, double b1, double b2, double b3,
                   double *gx, double *gy, double *gz, int twoD);

// Force of a node in fixed axes from its static state vector Y: tension
// (by its material's law) and shears rotated by its orientation, in N.
void TensionToGlobal(const Node *node, int twoD, double *Fx, double *Fy, double *Fz);

#endif
