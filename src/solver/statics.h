// The static solution procedure shared by both dimensions.
//
// One outer loop serves the two- and the three-dimensional statics: the
// starting estimate (catenary of the dimension, unless the nodes already
// hold a loaded state), relaxation solves with the current ramped up over
// the first outer step, the end-condition resolver of the problem type
// (solver/resolve.h) between solves, the judgement of the last solve and
// the summary line of the type. A dimension supplies only what differs: its
// unknowns and their scales, its equation and update callbacks, its
// catenary routine and position integration, and the cable force at a
// node. Keeping the loop in one place keeps the two dimensions from
// drifting apart.
//
// SolveStatic returns 0 on success and 1 on failure (cause recorded with
// SetError). An equilibrium it could not reach (outer iterations exhausted,
// a buoy that cannot float) is reported with `error` and the call returns
// 0: the caller (the solution driver) fails any run that reported an
// error, so such a shape is never taken for a solution.
#ifndef VARLO_SOLVER_STATICS_H
#define VARLO_SOLVER_STATICS_H

#include "model/problem.h"
#include "solver/catenary.h"
#include "solver/solve.h"

// What a dimension brings to the shared static procedure.
struct StaticDimension {
  int twoD = 1;                   // 1: vertical plane, 0: three dimensions
  int ne = 0;                     // unknowns per node
  const double *scale = nullptr;  // their error scales, scale[1..ne]
  int nb_free = 0, nb_towed = 0;  // rows of the first block: other types, Towing/Drifter
  int nb_branch = 0;              // rows of a branch-start block
  DifEq difeq = nullptr;          // equation callback
  Update update = nullptr;        // position update callback
  CatenarySolver catenary = nullptr;
  // Positions of the chain from `start`, placed at (x0, y0, z0).
  void (*integrate)(Node *start, double x0, double y0, double z0) = nullptr;
  // Cable force at a node in fixed axes (F[0] vertical) and the tangent.
  void (*force)(const Node *n, double F[3]) = nullptr;
  void (*tangent)(const Node *n, double t[3]) = nullptr;
  int shooting_error = 0;  // error code when no shooting start exists
  // Height unknowns: when a floor carries the line, the height of each node
  // above its chain's first node joins the unknowns as unknown ne + 1, and
  // the equations give it a row per element and one more at each chain
  // start (the callback sees ne + 1 unknowns per node). The heights are
  // seeded from the positions before each solve, and the update places
  // each node at its height after integrating the positions.
  bool heights = false;
};

// Solve the static problem of the current model in place with the
// equations of `dim`: see the file comment.
int SolveStatic(const StaticDimension &dim, int init_loaded, Array1<Node> &node, int num_nodes,
                Array1<Node *> &active, int num_active);

// Derivative of Y[idx] along the chain at node `a`: forward difference at
// the start of a chain or after a joint, backward at the end of a segment,
// otherwise the length-weighted central difference.
double ChainDerivative(const Node *a, int idx);

// Whether the problem type holds the first end by known forces (a towed
// body or a drogue) rather than by position.
bool TowedFirstEnd();

#endif
