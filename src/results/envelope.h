// Envelope values of a static solution: the few loads a mooring is sized
// by, taken from a results file already read into a `Result`.
//
// All values are in the units the Result was read in (newtons and metres
// when it was read without -lbs/-ft), and come from the static block only:
//   max_tension        the largest tension at any point, main line and
//                      branches (force group, first component).
//   anchor_horizontal  magnitude of the horizontal pull of the line on
//                      its first point (terminal 1: the anchor of a
//                      mooring), the tension and normal shear of point 1
//                      rotated into fixed axes by its stored angle (2-D)
//                      or Euler parameters (3-D).
//   anchor_vertical    the vertical part of that pull, positive upwards
//                      (the line lifting the anchor).
//   top_depth          the water depth less the height above the bottom
//                      of the last point of the main line (terminal 2:
//                      the top float of a mooring).
// A value that the file cannot give is marked absent: the anchor pull
// needs the force and orientation groups, the top depth the position
// group and a water depth, the maximum tension the force group.
// Nothing here reports, allocates or fails.
#ifndef VARLO_RESULTS_ENVELOPE_H
#define VARLO_RESULTS_ENVELOPE_H

#include "results/results.h"

// The envelope values of one static solution; each has a flag saying
// whether the file could give it.
struct StaticLoads {
  double max_tension = 0;
  double anchor_horizontal = 0;
  double anchor_vertical = 0;
  double top_depth = 0;
  int has_tension = 0;  // 1 when max_tension is set
  int has_anchor = 0;   // 1 when anchor_horizontal and anchor_vertical are set
  int has_depth = 0;    // 1 when top_depth is set
};

// Fill `loads` from the static solution of `r`; returns the number of
// values set (0 to 4, the anchor pull counting two).
int GetStaticLoads(const Result *r, StaticLoads *loads);

#endif
