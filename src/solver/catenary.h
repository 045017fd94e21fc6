// Catenary starting estimate of the static solutions.
//
// The main line and each branch are treated as one uniform elastic line
// with equivalent properties: weight per unit length w0 (N/m, wet weight,
// negative for a buoyant line), axial stiffness EA (N) and unstretched
// length L (m). InitialGuess derives the force at the far end of the main
// line from the problem type, shapes the main line from the first terminal
// and each branch from its junction with the catenary routine of the
// dimension, and leaves the shape in the nodes. Axes are the internal ones:
// x vertical (up), y and z horizontal.
//
// InitialGuess returns 0, or 1 after reporting why no estimate exists
// (error code ErrCatenary). A line without horizontal forcing starts from
// the vertical hanging shape. CatenaryForces warns, and keeps its last
// values, when its Newton iteration does not converge.
#ifndef VARLO_SOLVER_CATENARY_H
#define VARLO_SOLVER_CATENARY_H

#include "model/problem.h"

// A catenary routine: fills the chain from `start` (see SolveCatenary2D).
typedef void (*CatenarySolver)(Node *start, double x0, double y0, double z0, double hforst,
                               double xforst, double th, double w0, double length);

// Equivalent line of the segments seg[1..ns]: total weight (cable,
// in-line connectors and attachments) over total length, stiffness of the
// lengths in series, total length.
void EquivalentWeight(Segment *const *seg, int ns, double *w0, double *EA, double *length);

// End forces of an elastic catenary of weight w0 per length, stiffness EA
// and unstretched length L whose upper end lies x above and y across from
// its lower end: horizontal force Hr (with the sign of y) and vertical
// force Vr, both at the upper end.
void CatenaryForces(double w0, double EA, double L, double x, double y, double *Hr,
                    double *Vr);

// Catenary starting estimate of the current model for the active nodes
// n[1..np], shaped by `solve`.
int InitialGuess(CatenarySolver solve, Array1<Node *> &n, int np);

#endif
