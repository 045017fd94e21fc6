// Static equilibrium of a cable system in three dimensions.
//
// Axes: x is vertical (height above the bottom, positive up), y and z are
// horizontal. Every node carries the orientation of the cable's local frame
// (tangent t, normal n, binormal b) as a unit quaternion of Euler
// parameters B0..B3 (B0 the scalar part); in fixed axes
//   t = (B0^2 + B1^2 - B2^2 - B3^2, 2(B1 B2 + B0 B3), 2(B1 B3 - B0 B2))
//   n = (2(B1 B2 - B0 B3), B0^2 - B1^2 + B2^2 - B3^2, 2(B2 B3 + B0 B1))
//   b = (2(B1 B3 + B0 B2), 2(B2 B3 - B0 B1), B0^2 - B1^2 - B2^2 + B3^2).
// Each active node carries ten unknowns in Y[1..10]: the axial strain e,
// the shear forces Sn along n and Sb along b (N), B0..B3, and the rates of
// turn of the frame along the unstretched arc length, Om1 (twist about t),
// Om2 (about n) and Om3 (about b), in 1/m:
//   dB/ds = 1/2 B (x) (0, Om1, Om2, Om3)   (quaternion product).
// The cable force at a node is F = T t + Sn n + Sb b with T the tension of
// the strain (solver/tension.h). A line bent in the vertical plane of
// azimuth th (t = (cos psi, sin psi cos th, sin psi sin th)) has the frame
// B = (0, cos psi/2, sin psi/2 cos th, sin psi/2 sin th), curvature
// (Om2, Om3) = psi' (sin th, -cos th) and shear Sn = -EI Om3'/(1 + e)^3,
// Sb = EI Om2'/(1 + e)^3. Positions are not unknowns: they are integrated
// from the frames and strains after every correction, so currents, bottom
// contact and surface effects are taken at the positions of the previous
// iteration.
//
// SolveStaticProblem3D returns 0 on success and 1 on failure, with the
// cause recorded by SetError (solver/error.h); an equilibrium it could not
// reach is reported with `error` (solver/statics.h). The other functions
// work in place on the node chains.
#ifndef VARLO_SOLVER_STATIC_3D_H
#define VARLO_SOLVER_STATIC_3D_H

#include <zlib.h>

#include "model/problem.h"
#include "solver/solve.h"

// Unknowns per node and the scale of each, 1-based (index 0 unused).
constexpr int kStatic3DUnknowns = 10;
extern const double kStatic3DScale[kStatic3DUnknowns + 1];

// Solve the static problem of the current model in place: starting estimate
// (unless `init_loaded`), relaxation solves and the end-condition resolution
// of the problem type, then the summary message of the type. `out` and
// `output_map` belong to the shooting start, which does not exist yet.
int SolveStaticProblem3D(int init_loaded, Array1<Node> &node, int num_nodes, Array1<Node *> &active,
                         int num_active, gzFile out, const int *output_map);

// Equation callback of the relaxation solver: one block of residuals and
// their exact derivatives (solve.h describes the arguments).
void StaticDifeq3D(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                   Array1<Node *> &node, double tm, double dt, double current_factor);

// Update callback: node positions of the main line and every branch from
// the current frames and strains; `tm` and `dt` are not used.
void StaticUpdate3D(Array1<Node *> &active, int num_active, double tm, double dt);

// Place `start` at (x0, y0, z0) and integrate the positions of the nodes
// that follow it along `next_active` by the trapezoidal rule on (1 + e) t.
void IntegrateXY3D(Node *start, double x0, double y0, double z0);

// Curvatures Om1..Om3 and shears Sn, Sb of every node of the chain from
// `start` from its frames and strains.
void BendingDerivatives3D(Node *start);

// Fill the chain from `start` with an elastic catenary of weight `w0` per
// length and unstretched length `length` whose far end carries the
// horizontal force `hforst` and the vertical force `xforst`, in the
// vertical plane of azimuth `th` (0: +y, pi/2: +z); positions from
// (x0, y0, z0).
void SolveCatenary3D(Node *start, double x0, double y0, double z0, double hforst, double xforst,
                     double th, double w0, double length);

// The frame (t, n, b) of the Euler parameters B[0..3], in fixed axes.
void Frame3D(const double B[4], double t[3], double n[3], double b[3]);

// Cable force T t + Sn n + Sb b at a node, fixed axes (F[0] vertical).
void NodeForce3D(const Node *node, double F[3]);

#endif
