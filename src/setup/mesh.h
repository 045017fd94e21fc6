// Automatic mesh refinement of a two-dimensional static solution.
//
// After a static solve, the nodes of each segment are moved along it so
// that they crowd where the curvature Omega (the fourth static unknown,
// Y[4]) changes fast between neighbouring nodes and thin out where it
// changes little. Only arc lengths move: the number of nodes, their order,
// materials, attachments and roles stay, so an attachment moves along the
// cable with its node. The caller solves again from a fresh estimate.
//
// Each segment is refined on its own, over its active nodes (the spooled
// cable of a segment has no solved shape and keeps its nodes). With c(s)
// the normalised change of curvature (0..1, interpolated linearly between
// nodes) and delta the Analysis `mesh_amplify`, node i + 1 follows node i
// by integrating d sigma / d i = h gamma / (delta c(sigma) + 1) across one
// node step (classical Runge-Kutta, h = the segment's span / (n - 1)); the
// factor gamma is found by bisection so that the last node stays where it
// was. Elements are thus shortest where c is 1, and no element is more than
// 1 + delta times the shortest. The first and last node keep their arc
// lengths; so does every element's `ds0`, and the last node's `ds` (the
// in-line connector above it).
//
// Left as they are: segments of fewer than 5 active nodes, and segments
// whose curvature is the same at every node (a straight line), which have
// no change to crowd around. The Analysis `mesh_smooth` takes no part.
//
// A segment whose bisection does not meet its end within 1e-6 of a node
// spacing in 100 passes gets "warning: couldn't refine segment %d" (its
// position in the list of segments, main line first, then branches) and
// is stretched linearly onto its end.
#ifndef VARLO_SETUP_MESH_H
#define VARLO_SETUP_MESH_H

#include "model/problem.h"

// Refine the segments of `problem` in its node array `node`, with the
// amplification of the current `analysis`. Returns 0; 1 without changing
// anything when the amplification is -1 or less (reported: such a value
// makes the node spacing infinite or negative).
int AutoGenerateMesh(Problem *problem, Array1<Node> &node);

// The same with the amplification given.
int RefineMesh(Problem *problem, Array1<Node> &node, double delta);

#endif
