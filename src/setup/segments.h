// The segments of a layout as one list, for the modules that go over every
// piece of cable: pay-out from spools, the bill of materials, mesh
// refinement.
//
// The list is built afresh on every call from the problem's trees (nothing
// is kept between calls, so a second model in the same process never sees
// the first one's segments): every main-line segment in the order of the
// segment tree (from the first terminal up), then, when asked for, every
// branch segment in the order of the branch-segment tree. The array is
// 1-based: the segments are seg[1..count].
#ifndef VARLO_SETUP_SEGMENTS_H
#define VARLO_SETUP_SEGMENTS_H

#include "model/problem.h"

// The main-line segments, then the branch segments when `with_branches` is
// set; `count` (may be null) receives their number. A null problem gives an
// empty list.
Array1<Segment *> BuildSegmentArray(const Problem *problem, int *count, bool with_branches);

#endif
