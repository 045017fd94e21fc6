// Node arrays: the discretisation of a model's layout.
//
// After name resolution the layout (main-line segments, their branches and
// the segments of each branch) becomes one 1-based array of Nodes, main line
// first with each branch laid out right after the main segment it leaves:
// every segment's node distribution (and its spooled cable) turns into a run
// of nodes with arc length `s` and element length `ds` in metres, material
// and role in the equations; nodes are numbered three ways (array, active,
// output) and linked to their neighbours; branches are joined to the main
// line at junction nodes, looped branches joined back into it.
//
// The node array is sized once; nodes refer to each other, to segments and
// terminals by pointer, so it must never be resized after it is built. The
// active array has room for every node (spools activate nodes later).
//
// Mistakes in a user's model (distributions that do not cover the length,
// entries of fewer than 2 nodes, attachments outside their segment, bad
// looped branches, too many branches at one node, more than a million
// nodes) are reported with
// RunError, every one of them, and the build returns 1 leaving the arrays
// empty and no segment, branch or terminal pointing into them. Only an
// allocation failure ends the process.
#ifndef VARLO_SETUP_NODES_H
#define VARLO_SETUP_NODES_H

#include "model/problem.h"

// Number of nodes a segment's distributions produce: main distribution,
// bottom spool and top spool together.
long long SegmentNodeCount(const Segment *segment);

// Build the node and active arrays of `problem` into the given outputs
// (normally the Problem's own `node`, `num_nodes`, `active`, `num_active`)
// and set the segment, branch, terminal and junction fields that refer to
// them. Returns 0, or 1 after reporting the model's errors.
int CreateNodeArray(Problem *problem, Array1<Node> *node, int *num_nodes, Array1<Node *> *active,
                    int *num_active);

#endif
