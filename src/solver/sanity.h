// Physical sense of a static answer: the last look at a solved shape before
// it is called a solution and written.
//
// The static solver can finish its iterations on a shape no cable could
// take: a line hanging through the sea floor because its float is too small
// to hold it up, or values that are no longer numbers. `CheckStaticAnswer`
// looks at the active nodes of the current `problem` in the current
// `environment` (both must be set, as the solution driver does) and reports
// every such answer as no equilibrium, in the user's terms.
//
// The sea floor: the height `Bottom(y, z)` under each node, checked only
// when the model gives a water depth (depth 0 means open water without a
// floor). With a `bottom-stiffness` the floor carries the line: its reaction
// grows with the penetration up to the weight of the line resting there,
// so a resting node sits `wet / bottom-stiffness` below the floor. A node
// may lie up to `kRestingFactor` times the largest such depth (plus the
// slack) below the floor; deeper, the floor could not be holding it.
// Without a stiffness the floor carries nothing, and any node more than the
// slack below it is an answer the model cannot give. The slack,
// `kFloorSlack` or `kFloorSlackPerDepth` of the depth if more, covers the
// discretisation: the shape between nodes is not exact where a line meets
// the floor. Nodes at an anchored end are where the user put them and are
// not judged.
//
// Returns 0 when the answer makes sense, 1 when it does not (reported with
// `RunError`, one message).
#ifndef VARLO_SOLVER_SANITY_H
#define VARLO_SOLVER_SANITY_H

#include <string>

#include "model/problem.h"

// How far below the floor a node may lie when nothing rests there: this,
// in m, or this fraction of the water depth, whichever is more.
constexpr double kFloorSlack = 0.01;
constexpr double kFloorSlackPerDepth = 1e-3;
// Allowance over the spring compression of a resting node (the relaxation
// leaves a node that has just come to rest a little short of or past it).
constexpr double kRestingFactor = 2.0;

// Check the static answer held in the active nodes of the current problem;
// `twoD` selects the unknowns (four per node in two dimensions, ten in
// three). 0 sensible, 1 not (reported).
int CheckStaticAnswer(int twoD);

// Wet weight, N, of the main line: its segments, in-line connectors and
// clamped attachments (not the terminals).
double MainLineWetWeight(const Problem *p);

// `value` rounded to a whole number with thousands separated by commas:
// 2310.4 -> "2,310", -1234567 -> "-1,234,567".
std::string GroupedNumber(double value);

#endif
