// End-condition resolution between relaxation solves of the statics.
//
// The static equations fix forces at the far end of the line; many problem
// types prescribe a position, a depth or a steady drift instead. Between
// relaxation solves one resolver per type compares the solved shape with
// the prescribed condition, shows the mismatch as the auxiliary error and
// adjusts a terminal force, a buoy draft, a thrust, a tension angle or a
// drift speed for the next solve. Forces are in N, lengths in m, speeds in
// m/s, angles in rad; axes are the internal ones (x vertical).
//
// `node`/`nn` are the active nodes; `step`/`it` is the outer iteration
// number (1 first). Each resolver keeps its bracketing state between calls;
// the call with step 1 starts it afresh. They read the relaxation factor
// (outer_relaxation) and tolerance (outer_tolerance) of the current
// Analysis.
#ifndef VARLO_SOLVER_RESOLVE_H
#define VARLO_SOLVER_RESOLVE_H

#include "model/problem.h"

// Horizontal and riser problems: move the second terminal's force until the
// last node lies on the terminal's position. 1 converged, 0 not yet.
// The forces of the second terminal and of every anchored branch terminal
// move together by a secant (Broyden) estimate of how the end positions
// answer the forces; the first step of a sequence moves each force by the
// outer relaxation times its end's position error. `step` 1 starts a new
// sequence; with 0 a sequence starts whenever the forces are not the ones
// this resolver last set (another model, or a new starting estimate).
int ResolveAnchor(Array1<Node *> &node, int nn, int twoD, int step = 0);

// Move the force of every anchored branch terminal by `rlx` times the
// distance of the branch's last node from its anchor (no convergence test).
void ResolveAnchoredBranches(Array1<Node *> &node, double rlx, int twoD);

// Whether the last node of every anchored branch lies on its anchor
// (within the outer tolerance times its element length). 1 when there are
// none.
int AnchoredBranchesInPlace(int twoD);

// Towed body with a depth profile: adjust its vertical thrust until it
// runs at the profile's depth. 1 converged, 0 not yet, -1 unreachable
// (error code ErrTargetDepth).
int ResolveStartDepth(Array1<Node *> &node, int num_nodes, int it);

// Tensioned (Webster) problems: turn the applied tension until the last
// node reaches the second terminal's height. 1 converged, 0 not yet.
int ResolveWebster(int it, Array1<Node *> &node, int nn, int twoD);

// Surface buoy: adjust its draft until it equals the depth of the last
// node. Returns the relative draft error (0 after a reported failure: error
// codes ErrBuoySubmerged, ErrBuoyOutOfWater; 0 also once the bisection has
// pinned the draft to a thousandth of the tolerance, when the mismatch left
// is the accuracy of the relaxation solves, not the draft's).
double ResolveBuoy(Array1<Node *> &node, int nn, int step, int twoD);

// Two-dimensional drifter: adjust the drift speed until the surface buoy's
// drag balances the pull of the line. `Y` is not used. 1 converged, 0 not
// yet.
int ResolveSpeed(Array1<Node *> &node, const double *Y, int nn, int step);

// Three-dimensional drifter: adjust both horizontal drift components (the
// second terminal's yspeed and zspeed) until the drag of the surface buoy
// (at the draft its load gives) in the surface current, with the wind on
// it, balances the horizontal pull of the line; each step is a Newton step
// on that force mismatch with the rate of change of both the buoy's and the
// drogue's drag. The drogue's drag follows the new speed. The mismatch is
// measured against the drogue's weight, as in two dimensions. `Y` and
// `step` are not used. 1 converged (or no drift at all), 0 not yet.
int ResolveSpeed3D(Array1<Node *> &node, const double *Y, int nn, int step);

#endif
