// Results file writer: the operations the solution driver and the solvers
// call while a run goes on.
//
// A results file is one gzip stream (zlib's gz interface, opened by the
// caller with mode "wb") that holds, strictly in this order: the header
// (magic "vlores", flags, title, point count, output map, branch starts and,
// optionally, the model text), the static block (one record per node), and,
// for dynamic runs, the dynamic header followed by tagged records: "t"
// time-series samples at the sampled nodes and "s" snapshots of every node.
// Every value is written little-endian byte by byte (int32, IEEE double,
// single bytes), whatever the host order; there is no padding. Everything is
// SI: metres, newtons, newton-metres, seconds, radians.
//
// Points are the nodes in output order: the main line from node[1] along
// `next`, then each branch of the current `problem` from its first node.
// An inactive node (not yet deployed) is written with the values of the
// nearest active node of its segment, but with its own arc length.
// `decimate` (at least 1; the system passes 1) keeps every decimate-th
// point, so the point count ceil(num_nodes / decimate) in the header always
// matches the blocks.
//
// The writers read the current `problem` (branches, type) and `environment`
// (water depth); either may be null. Every writer returns 0; the dynamic
// writers and WriteStaticSolution do nothing when the stream is null.
// Stream write results are not checked: a failed write shows up as a short
// file, which the reader reports.
#ifndef VARLO_RESULTS_OUTPUT_H
#define VARLO_RESULTS_OUTPUT_H

#include <zlib.h>

#include "model/problem.h"

// The six bytes every results file starts with (no terminating zero).
constexpr char kResultsMagic[6] = {'v', 'l', 'o', 'r', 'e', 's'};

// Header flag bits.
constexpr int kFlagStatic = 0x01;      // static solution present (always set)
constexpr int kFlagDepth = 0x02;       // a water depth follows the title
constexpr int kFlagHorizontal = 0x04;  // problem type Horizontal
constexpr int kFlagTowing = 0x08;      // problem type Towing or Drifter
constexpr int kFlagTwoD = 0x10;        // two-dimensional solution
constexpr int kFlagBranches = 0x20;    // branch count and starts follow the map
constexpr int kFlagInput = 0x40;       // the model text follows the dynamic byte

// Output map slots that select stored groups (slots 6..10 select nothing).
constexpr int kMapPosition = 1;     // 3 values: x, y, z
constexpr int kMapVelocity = 2;     // 3 values, dynamic records only
constexpr int kMapForce = 3;        // 3 values: tension, normal and binormal shear
constexpr int kMapMoment = 4;       // 3 values
constexpr int kMapOrientation = 5;  // 4 values: Euler parameters (2-D: angle, 0, 0, 0)

// Doubles per static record for `output_map` (s plus the static groups).
int StaticRecordSize(const int *output_map);
// Doubles per time-series or snapshot node entry for `output_map`.
int DynamicRecordSize(const int *output_map);

// Write the header: magic, flags, dynamic byte (dynamic + buoy), the model
// text `input` when not null, ceil(num_nodes / decimate), `title`, the depth
// when non-zero, map slots 1..10, and the branch starts when the current
// problem has branches.
int InitializeResultsFile(gzFile fp, int num_nodes, const char *title, const int *output_map,
                          int decimate, int dynamic, int buoy, int twoD, const char *input);

// Write the static block: one record per point of the node array n[1..num_nodes]
// (s, then position, force, moment, orientation as the map selects).
int WriteStaticSolution(const Array1<Node> &n, int num_nodes, gzFile out, const int *output_map,
                        int decimate, int twoD);

// Write the dynamic header: duration t, dt, sample_dt, snap_dt, buoy_dt (only
// when non-zero), then the count and point numbers of the sampled nodes
// on[1..n] (indices into `node`; indices outside the array are left out
// here and in every time-series sample).
int WriteDynamicHeader(gzFile out, double t, double dt, double sample_dt, double snap_dt,
                       double buoy_dt, int n, const Array1<int> &on, int decimate,
                       const Array1<Node> &node);

// Write one time-series sample: tag "t", then one dynamic entry per sampled
// node output_nodes[1..num_output_nodes] (positions and orientation as
// totals, forces and moments as the part above the static solution).
int WriteDynamicResult(gzFile out, const int *output_map, const Array1<int> &output_nodes,
                       int num_output_nodes, int decimate, const Array1<Node> &n, int num_nodes,
                       int twoD);

// Write one snapshot: tag "s", one dynamic entry per point, then a sync
// flush so that a reader sees everything written so far.
int WriteDynamicSnapshot(gzFile out, const int *output_map, const Array1<Node> &n, int num_nodes,
                         int decimate, int twoD);

// Close the stream; 0 when zlib closed it cleanly (null is 0), else 1.
int CloseResultsFile(gzFile out);

// The record that ends the stream of a run the user stopped: the tag, an
// int32 kind and a double telling how far the run got. Nothing follows it.
// A static-only file may hold it right after its static block (the last
// iterate, not an equilibrium); a dynamic file as its last tagged record.
constexpr char kStopTag = 'x';
constexpr int kStopStatic = 0;   // `at` is the last static iteration completed
constexpr int kStopDynamic = 1;  // `at` is the last simulated time completed, s

// Write the stop record (tag, kind, at); 0, or 1 when the stream is null.
int WriteStopRecord(gzFile out, int kind, double at);

// The node whose values a point is written with: the node itself when
// active, else the first or last active node of its segment on its side.
const Node *SourceNode(const Node *node);

#endif
