// Dynamic solution of a cable system in a vertical plane.
//
// Axes as in the statics (static_2d.h): x vertical (height above the sea
// floor datum; the surface is at the Environment's `depth`), y horizontal,
// z 0; the cable angle phi is measured from the vertical, tangent
// t = (cos phi, sin phi), normal n = (-sin phi, cos phi). Each active node
// carries six unknowns Y[1..6]: the strain e, the shear Sn (N), the
// tangential and normal velocities u, v (m/s), the angle phi (rad) and the
// curvature Omega (1/m). A node's velocity in fixed axes is
//   Vx = u cos phi - v sin phi,  Vy = u sin phi + v cos phi.
// The static unknowns (e, Sn, phi, Omega) map to Y[1], Y[2], Y[5], Y[6].
//
// Time discretisation: generalized alpha. Spatial terms are taken at the
// level (1 - alpha_k) new + alpha_k previous, inertia at (1 - alpha_m) new
// + alpha_m previous, new rates from the Newmark relation with gamma
// (dynamic.h). The Jacobian of every block is exact: the residuals are
// evaluated on dual numbers (dual.h) seeded with the block's unknowns,
// holding drag factors, currents, waves and positions fixed.
//
// Positions are not unknowns: after every correction they are integrated
// from the unknowns, along the arc length (Analysis `integration` Spatial)
// or in time from the node velocities (Temporal).
//
// SolveDynamicProblem2D returns 0 when the run reached its duration (or a
// dynamic-static run came to rest) and 1 when it stopped early: a user
// stop, a step that could not be converged at any permitted step size, or
// a run error (a forcing the plane cannot take, a Froude-Krylov buoy out of
// the water), each reported through the message layer.
#ifndef VARLO_SOLVER_DYNAMIC_2D_H
#define VARLO_SOLVER_DYNAMIC_2D_H

#include <zlib.h>

#include "model/problem.h"
#include "solver/solve.h"

// Unknowns per node and the scale of each correction, 1-based.
constexpr int kDynamic2DUnknowns = 6;
extern const double kDynamic2DScale[kDynamic2DUnknowns + 1];
// The unknowns without a rate in the equations (shear and curvature): a
// time step starts them from their last values.
extern const bool kDynamic2DHeld[kDynamic2DUnknowns + 1];

// Integrate the model in the current records in time from the static
// solution in the nodes; output as dynamic.h's RunTimeLoop describes.
int SolveDynamicProblem2D(Array1<Node> &node, int num_nodes, Array1<Node *> &active, int num_active,
                          gzFile out, const int *output_map, const Array1<int> &output_nodes,
                          int num_output_nodes, double sample_dt, double snap_dt, double buoy_dt,
                          int decimate);

// Equation callback of the relaxation solver (solve.h): the residuals of
// one block at the end of the step (time tm, step dt) and their
// derivatives.
void DynamicDifeq2D(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                    Array1<Node *> &node, double tm, double dt, double current_factor);

// Update callback: positions of every active node from the unknowns.
void DynamicUpdate2D(Array1<Node *> &active, int num_active, double tm, double dt);

// Bottom friction per length, along -t, on a node pressed down with Fb per
// length and moving at u along t, friction coefficient mu: at rest and
// sliding along +t the friction of the statics (mu Fb along -t); sliding
// toward the first node it turns with the motion, to -mu Fb beyond 1 cm/s.
double BottomFriction(double mu, double Fb, double u);

// Velocity of node n at the new level in fixed axes (the position rate the
// generalized-alpha relation gives for its new and previous velocities).
void GetXYDot(const Node *n, double *xdot, double *ydot);

// Positions along the active chain from `start` integrated in time, given
// the position rate of the node before `start`.
void IntegrateTemporalXY(Node *start, double dt, double xdot, double ydot);

// Positions along the active chain from `start` integrated along the arc
// length from the node before it.
void IntegrateSpatialXY(Node *start);

#endif
