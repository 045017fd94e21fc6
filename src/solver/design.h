// Design check of a static solution: what the person who buys and rigs the
// hardware needs to know about the answer.
//
// From the solved nodes of a static solution, in two dimensions (strain Y[1],
// shear Y[2], angle Y[3] from the vertical; solver/static_2d.h) or in three
// (solver/static_3d.h), as the problem's run says, it finds:
// - per segment (main line in order, then branches) the largest tension of
//   its active nodes against its material's `swl` and `yield`, as
//   percentages; a material that gives no swl (or yield) is said to give
//   none, never judged against an invented one;
// - per anchor resting on the sea floor (main-line ends and branch ends) the
//   pull of the line on it, sideways and up, and the wet weight that holds
//   it: up + safety * sideways / mu, with the terminal's `safety` and the
//   friction `mu` of the anchor object (or, when the anchor gives none, the
//   terminal's `mu`). It drags when its wet weight is less than that and
//   lifts when the upward pull alone exceeds its wet weight. An anchor the
//   line holds above the floor (a pad eye on a structure) is reported with
//   its pull and not judged;
// - the top buoy's reserve buoyancy: for a subsurface mooring its net
//   buoyancy less the wet weight of the main line and its pieces (what it
//   has left to hold the line up), with the depth of its top node; for
//   any other float its full buoyancy less its weight and the line's
//   downward pull (what it could still carry before going under), with its
//   draft. Ships and platforms have no hydrostatics and are not judged;
// - whether any node rests on the sea floor (no more than kFloorSlack above
//   it, solver/sanity.h), anchored ends not counted. An anchor rests on the
//   floor by the same test.
//
// Warnings: a segment over its swl or yield, an anchor that would drag or
// lift, a buoy with no reserve, and a subsurface mooring lying on the floor.
//
// Forces are in N as the model gives them. The records `p` and `env` are
// those of a finished run; the environment is made current while the floor
// is looked at. Nothing is reported or changed here: the caller shows the
// lines.
#ifndef VARLO_SOLVER_DESIGN_H
#define VARLO_SOLVER_DESIGN_H

#include <string>
#include <vector>

#include "model/problem.h"

// One segment's largest load.
struct SegmentLoad {
  const Segment *segment = nullptr;
  unsigned number = 0;    // the segment's number in the layout
  int branch = 0;         // its branch's number, 0 on the main line
  std::string material;   // material name
  double tension = 0;     // largest tension of its active nodes, N
  int node = 0;           // the node carrying it
  double swl = 0, yield = 0;                  // the material's limits, N (0: not given)
  double swl_percent = 0, yield_percent = 0;  // tension / limit * 100 (0: not given)
  bool over_swl = false, over_yield = false;
};

// One anchor's holding.
struct AnchorHold {
  std::string name;       // anchor name
  std::string where;      // "bottom terminal", "top terminal", "branch 2 end"
  bool on_floor = false;  // rests on the sea floor (else fixed above it, not judged)
  double sideways = 0;    // horizontal pull of the line, N (magnitude)
  double up = 0;          // upward pull of the line, N (negative: pressed down)
  double mu = 0, safety = 0;
  double needed = 0;      // wet weight that holds it, N (infinite without friction)
  double wet = 0;         // its wet weight, N
  double percent = 0;     // needed / wet * 100
  bool drags = false, lifts = false;
};

// The top buoy's reserve.
struct BuoyReserve {
  bool present = false;   // a float with hydrostatics at the top terminal
  std::string name;
  bool submerged = false; // a subsurface float (depth given, not draft)
  double buoyancy = 0;    // full buoyancy, N
  double reserve = 0;     // N (see the contract)
  double percent = 0;     // reserve / buoyancy * 100
  double draft = 0, max_draft = 0;  // surface float, m
  double depth = 0;       // subsurface float: depth of the top node, m
};

// Nodes resting on the sea floor.
struct FloorContact {
  bool has_floor = false;  // the model gives a water depth
  int count = 0, first = 0, last = 0;  // resting nodes and their range
  bool warn = false;       // a subsurface mooring lying on the floor
};

struct DesignCheck {
  std::vector<SegmentLoad> segments;
  std::vector<AnchorHold> anchors;
  BuoyReserve buoy;
  FloorContact floor;
  int warnings = 0;        // number of warning lines
};

// One line of the report; a warning line starts with "warning: ".
struct DesignLine {
  std::string text;
  bool warning = false;
};

// Work out the check of the static solution held in the nodes of `p`.
// 0, or 1 when there is nothing to check (no problem, no nodes).
int CheckDesign(const Problem *p, const Environment *env, DesignCheck *out);

// The report as lines: a heading, then segments, anchors, buoy and floor,
// each warning right after the line it concerns.
std::vector<DesignLine> DesignCheckLines(const DesignCheck &check);

// The whole report as text, one line each (for the desktop application);
// empty when there is nothing to check.
std::string DesignCheckText(const Problem *p, const Environment *env);

#endif
