// Spools: cable paid out from, or hauled in onto, a winch at either end of a
// segment while the dynamic solution runs.
//
// The nodes of spooled cable exist from the start (the node arrays place
// them, inactive). At every time step ProcessSpools advances each spool by
// its pay rate (m/s, positive pays out), turns spooled nodes into active
// nodes as cable comes off (or back into spooled nodes as it is hauled in),
// keeps the partly paid interval at the spool end at its actual length in
// `ds`, sets the spool-end node's pay-out speed `pay`, and rebuilds the
// active array, its links and the terminal nodes when membership changed.
// The per-segment accounting lives in the segments (`*_spooled`, `*_added`,
// `*_wet`); the time and step of the previous call live in a SpoolState the
// caller owns and resets at the start of every run, so that a second run in
// the same process never sees the first run's times.
//
// Limits: a spool never pays out more cable than it still holds (the whole
// intervals it holds less the part of a partial interval already off it),
// and a haul-in never takes in more than the segment has out short of its
// far-end interval, so a segment always keeps at least two active nodes.
// Nothing is reported; a bad spool layout is refused when the model is read
// and when the nodes are built.
#ifndef VARLO_SETUP_SPOOLS_H
#define VARLO_SETUP_SPOOLS_H

#include "model/problem.h"

// What one run remembers between calls: the end time and size of the
// previous step (both 0 before the first), used to take back the pay-out of
// a failed step that is retried with a smaller one.
struct SpoolState {
  double prev_t = 0;
  double prev_dt = 0;
};

// Start a run: forget the previous step.
void ResetSpools(SpoolState *state);

// Advance every spool of the model (main-line segments, then branch
// segments) to time t, the end of the step of size dt about to be solved.
// `node`[1..num_nodes] is the node array, `active` the active array (room
// for every node; entries 1..num_active are in use), ne the number of
// unknowns per node (6 or 13) copied into newly activated nodes. Returns the
// new number of active nodes (num_active when nothing changed).
int ProcessSpools(SpoolState *state, Problem *problem, Array1<Node> &node, int num_nodes,
                  Array1<Node *> &active, int num_active, double t, double dt, int ne);

// Copy Y, Y_o and Yd_o [1..ne] and the position, previous position and
// previous velocity (x, y, z each) from src to dst.
void CopyNodeData(Node *dst, const Node *src, int ne);

#endif
