// Loading a static solution from a results file into the current model.
//
// `LoadStaticSolution` reads the results file `name` with the results
// reader (results.h: the whole file, checked), checks that it fits the
// current `problem` and copies its static block into the nodes, so a run
// can take that state as its static solution or as the starting estimate
// of its static solver. `node` must be the current problem's node array
// and `nn` its node count; `twoD` tells whether the run is two-dimensional.
//
// The file must fit the model, else nothing in the nodes changes and the
// cause is reported through `error` (solver/error.h):
//   "could not open results file <f> for reading"
//   "incorrect results file format for <f>"      not a results file
//   "static solution not present in file <f>"    header flags 0
//   "static solution in file is from 3D algorithm"   3-D file, 2-D run
//   "number of nodes in <f> does not match the current input"  (after
//       "<file count> <nn>" on the standard error stream)
//   "solutions for <group> missing from <f>"     the output map lacks
//       position ("motion"), force, moment or orientation ("euler"),
//       checked in that order; a full static state needs all four
//   "branch info in <f> does not match the current input"  another
//       branch count or branches starting at other points
// A file the reader itself refuses (cut short, damaged) is reported by the
// reader. A two-dimensional file loaded into a three-dimensional run is
// converted (ConvertStatic2Dto3D) after the message "loaded solution is 2D,
// converting to 3D".
//
// Per point (main line from node 1, then each branch, as the writer orders
// them) the node takes s, the position as stored, and Y in the layout of
// the file: 2-D Y[1] strain (from the tension by the node's material),
// Y[2] shear, Y[3] angle, Y[4] moment; 3-D Y[1..3] strain and shears,
// Y[4..7] Euler parameters, Y[8..10] moments. Y[0] is not touched.
//
// After a successful load: for a Drifter the second terminal's speed value
// becomes 0.8 (the drift speed's starting value; a failed load leaves it
// alone); a Drifter in water of depth 0 has its surface placed at the
// second terminal's node; with a non-zero depth a buoy at the second
// terminal gets the draft depth - that node's height; and the second
// terminal and every branch terminal take the cable force at their node
// in fixed axes as their xforce, yforce, zforce.
//
// `stopped`, when given, is set to 1 when the file is from a run the user
// stopped (its static block is the last iterate, not an equilibrium),
// else 0; the load itself still succeeds.
//
// Returns 0 on success, 1 on failure (reported).
#ifndef VARLO_RESULTS_LOAD_H
#define VARLO_RESULTS_LOAD_H

#include "model/problem.h"

int LoadStaticSolution(const char *name, Array1<Node> &node, int nn, int twoD,
                       int *stopped = nullptr);

// Turn a two-dimensional static state in nodes 1..num_nodes into the
// three-dimensional layout: strain and shear kept, binormal shear 0, the
// angle phi from the vertical becomes the Euler parameters
// (0, cos(phi/2), sin(phi/2), 0), the moment M becomes the curvature
// components (0, 0, M).
void ConvertStatic2Dto3D(Array1<Node> &node, int num_nodes);

#endif
