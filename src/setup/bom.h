// Layout summary and bill of materials: a plain-text report of a loaded
// model for the person who buys and assembles the hardware.
//
// The report has four parts:
// - the main line as a table from the top terminal down: each segment's
//   material, length, node count, DEPTH (water depth less ALTIT) and ALTIT
//   (the length of line from the bottom terminal to the segment's top, as if
//   the line stood straight up), a running node count from the bottom, and
//   the in-line connectors, pinned joints and branches between segments;
// - one such table per branch, from its far terminal to the main line. Its
//   ALTIT starts at the height of the junction and runs along the branch,
//   up from it, or down when the branch ends at an anchor; its node count
//   runs from the junction;
// - per material (in name order) its segment lengths and the total length,
//   air mass (kg; from its weight in air when it gives no mass) and wet
//   weight (lbs), and per connector (in name order)
//   the number of pieces, in-line and clamped, with their wet weight (lbs)
//   and air mass (kg); objects no segment uses print nothing;
// - for surface and subsurface moorings with a buoy at the top, a running
//   sum of net weight from the buoy downwards (lbs): each piece in the order
//   it hangs, an in-line connector above the segment it joins on top, and a
//   branch leaving at a joint with its lines, pieces and end buoy at that
//   joint. A surface mooring starts at 0, a subsurface one at the buoy's net
//   weight (negative when it floats).
//
// Masses and weights are those the derived properties give (setup/setup.h):
// call it after FillInObjectProperties. Nothing in the model changes and
// nothing is checked or reported. Weights in pounds are newtons divided by
// kPoundForce.
#ifndef VARLO_SETUP_BOM_H
#define VARLO_SETUP_BOM_H

#include <cstdio>
#include <string>

#include "model/problem.h"

constexpr double kPoundForce = 4.4482216;  // newtons per pound-force

// The whole report as text.
std::string MaterialsBillText(const Problem *problem, const Environment *environment);

// Write the report to `fp` (the standard output when null). Returns 0, or 1
// when the stream reports a write error.
int MaterialsBill(std::FILE *fp, const Problem *problem, const Environment *environment);

// Remove trailing white space from `text` in place; a text of fewer than 2
// characters is left alone and the first character is never removed.
void rtrim(char *text);

#endif
