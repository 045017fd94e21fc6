// Static equilibrium of a cable system in a vertical plane.
//
// Axes: x is vertical (height above the bottom, positive up), y horizontal
// in the plane, z is 0. The angle phi of the cable is measured from the
// vertical, so along the unstretched arc length s
//   dx/ds = (1 + e) cos phi,   dy/ds = (1 + e) sin phi.
// Each active node carries four unknowns in Y[1..4]: the axial strain e,
// the shear force Sn normal to the cable (N), the angle phi (rad) and the
// curvature Omega = dphi/ds (1/m). The cable force at a node is
//   Fx = T cos phi - Sn sin phi (vertical),  Fy = T sin phi + Sn cos phi,
// with T the tension of the strain (solver/tension.h). Node positions are
// not unknowns: they are integrated from the angles and strains after every
// correction, so currents, bottom contact and surface effects are taken at
// the positions of the previous iteration.
//
// SolveStaticProblem2D returns 0 on success (also when the outer iterations
// run out, which is reported) and 1 on failure, with the cause recorded by
// SetError (solver/error.h). The other functions work in place on the node
// chains and return nothing.
#ifndef VARLO_SOLVER_STATIC_2D_H
#define VARLO_SOLVER_STATIC_2D_H

#include <zlib.h>

#include "model/problem.h"
#include "solver/solve.h"

// Unknowns per node and the scale of each, 1-based (index 0 unused).
constexpr int kStatic2DUnknowns = 4;
extern const double kStatic2DScale[kStatic2DUnknowns + 1];

// Solve the static problem of the current model in place: starting estimate
// (unless `init_loaded`), relaxation solves and the end-condition resolution
// of the problem type, then the summary message of the type. `out` and
// `output_map` belong to the shooting start, which does not exist yet.
int SolveStaticProblem2D(int init_loaded, Array1<Node> &node, int num_nodes,
                         Array1<Node *> &active, int num_active, gzFile out,
                         const int *output_map);

// Equation callback of the relaxation solver: one block of residuals and
// their exact derivatives (solve.h describes the arguments).
void StaticDifeq2D(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                   Array1<Node *> &node, double tm, double dt, double current_factor);

// Update callback: node positions of the main line and every branch from
// the current angles and strains; `tm` and `dt` are not used.
void StaticUpdate2D(Array1<Node *> &active, int num_active, double tm, double dt);

// Place `start` at (x0, y0, z0) and integrate the positions of the nodes
// that follow it along `next_active` by the trapezoidal rule.
void IntegrateXY(Node *start, double x0, double y0, double z0);

// Curvature and shear of every node of the chain from `start` from its
// angles and strains: Omega = dphi/ds, Sn = -EI dOmega/ds / (1 + e)^3.
void BendingDerivatives2D(Node *start);

// Fill the chain from `start` with an elastic catenary of weight `w0` per
// length and unstretched length `length` whose far end carries the
// horizontal force `hforst` and the vertical force `xforst`, leaning toward
// the azimuth `th` (0: +y, -pi: -y); positions from (x0, y0, z0).
void SolveCatenary2D(Node *start, double x0, double y0, double z0, double hforst,
                     double xforst, double th, double w0, double length);

#endif
