// Results file reader: a results file loaded into a `Result` record, the
// on-demand snapshot reads, the switch between totals and dynamic parts,
// and the copy of a static solution back into a model's nodes.
//
// The reader takes an open gzip input stream (mode "rb") and keeps it in the
// Result for later snapshot reads; FreeResult closes it. Only the offsets
// of the snapshots are held in memory, never their data. Values are stored
// in the file in SI units; the reader delivers forces in pounds-force when
// `lbs` is set (divided by kNewtonsPerPound) and lengths in feet when `ft`
// is set (divided by kMetresPerFoot); moments are divided by both factors.
// Orientation and buoy-motion values are never converted.
//
// Axes: the first stored coordinate (the internal vertical x) is read into
// the Result's `y` arrays, the second (internal y, the model file's x) into
// `x`, the third into `z`. So `x`, `y` are the horizontal and vertical axes
// of a plot of a two-dimensional layout.
//
// The whole gzip stream is read, to its end, and its check value and length
// are verified, so a file is either read completely or refused. Refusals
// are reported through `error` (solver/error.h) and give a null Result:
//   "<file> is not a results file (...)"   not gzip, or not the magic;
//   "results file <file> is cut short"     the stream or its trailer ends
//       early, or the data end inside a record ("(error reading ...)"
//       tells which);
//   "results file <file> is damaged (...)" the data do not match the
//       gzip check value, or ("damaged: ...") the content contradicts
//       itself: a count the data do not match, a string that is not one
//       zero-terminated string, an unknown record tag, more records of a
//       kind than the dynamic header's duration and interval allow, bytes
//       after the static solution of a static-only file or after the stop
//       record.
// Memory follows the data: every list grows only as its records are read,
// records without data (no values selected) add nothing, and no count
// from the file sizes anything before its data have arrived; nothing is
// read or stored out of bounds.
//
// A run the user stopped ends with a stop record (see output.h): after the
// static block (then the static values are the last iterate, not an
// equilibrium) or as the last record of a dynamic file. The reader sets
// `stopped`, `stop_kind` and `stop_at`; files without it read as before.
// A dynamic run stopped during its static solution holds no dynamic header:
// it reads as a static-only file (`dynamic` 0).
// Per-point arrays have `npoints` entries, indexed 0..npoints-1 in point
// order; time-series matrices are indexed [sampled node j][sample k]. An
// array of a group the output map does not select is empty.
#ifndef VARLO_RESULTS_RESULTS_H
#define VARLO_RESULTS_RESULTS_H

#include <zlib.h>

#include <string>
#include <vector>

#include "model/problem.h"

// Newtons in one pound-force and metres in one foot.
constexpr double kNewtonsPerPound = 4.4482216;
constexpr double kMetresPerFoot = 0.3048;

// Kind of layout drawing the results call for (from the header flags).
enum DrawType { drawStandard = 1, drawHorizontal = 2, drawTowing = 3 };

// A time-series matrix: m[row][column], rows are sampled nodes.
using Matrix = std::vector<std::vector<double>>;

// A results file held in memory.
struct Result {
  int type = drawStandard;  // DrawType
  int global = 0;           // 1 when global axes were asked for (recorded only)
  int totals = 1;           // 1: current and time-series values are totals; 0: dynamic parts
  int dynamic = 0;          // 0 static only, 1 dynamic, 2 dynamic with buoy-motion records
  int twoD = 0;             // 1 for a two-dimensional solution
  // Record counts: the numbers really found in the file, never more than
  // the dynamic header's duration and intervals allow.
  int nsteps = 1;                  // snapshot frames that can be read (1 for a static-only file)
  int nsamples = 0;                // time-series samples, columns of the *_t matrices
  int nbuoy = 0;                   // buoy-motion samples
  int npoints = 0;                 // points per static block and snapshot
  int main_points = 0;             // points on the main line
  int num_branch = 0;              // number of branches
  std::vector<int> branch_starts;  // point number (1-based) of each branch's first point
  std::string title;               // problem title
  double duration = 0;             // simulated duration, s (0 for a static-only file)
  double sample_dt = 0, snap_dt = 0, buoy_dt = 0;  // record intervals, s (0 when absent)
  int num_output_nodes = 0;                        // sampled nodes
  std::vector<int> output_nodes;                   // 1-based point number of each sampled node
  double depth = 0;                                // water depth, in the length unit read
  int depth_ref = 0;                               // 1 when the file carries a depth
  int output_map[11] = {};                         // slots 1..10 from the header, each 0 or 1
  int numvars = 0;                                 // doubles per dynamic node entry
  int lbs = 0, ft = 0;                             // units the file was read in
  std::vector<double> s;                           // unstretched arc length per point
  // The current frame (after reading: the static solution).
  std::vector<double> x, y, z, velocity[3], force[3], moment[3], beta[4];
  // The static solution.
  std::vector<double> x_st, y_st, z_st, force_st[3], moment_st[3], beta_st[4];
  // The time series, [sampled node][sample].
  Matrix x_t, y_t, z_t, velocity_t[3], force_t[3], moment_t[3], beta_t[4];
  std::vector<double> buoy[6];  // buoy-motion samples, one array per value
  std::string input;            // the model text (empty when the file has none)
  int has_input = 0;            // 1 when the file carries the model text
  // Uncompressed offset just after each "s" tag; empty when the entries
  // hold no values (the map selects no dynamic group), since such frames
  // have nothing to read.
  std::vector<unsigned long> snapTell;
  int stopped = 0;      // 1 when the run was stopped by the user (stop record)
  int stop_kind = 0;    // kStopStatic or kStopDynamic (output.h)
  double stop_at = 0;   // last static iteration, or last simulated time in s
  gzFile in = nullptr;  // the open input stream, owned
};

// 1 when the file `name` is a gzip stream that starts with the results
// magic, 0 when it is not, -1 when it cannot be opened.
int CheckMagic(const char *name);

// Read a whole results file from the open stream `in`: header, static
// block, dynamic header, every tagged record and the gzip trailer. On
// success the Result owns `in`; on failure (reported) null is returned and
// `in` stays the caller's. `totals` 1 stores time series as totals, 0 as
// dynamic parts. `name`, when given, names the file in the messages.
Result *ReadResultsFile(gzFile in, int global, int totals, int lbs, int ft,
                        const char *name = nullptr);

// Open `name` and read it as ReadResultsFile does; null (reported) when it
// cannot be opened or read.
Result *OpenResultsFile(const char *name, int global, int totals, int lbs, int ft);

// Close the Result's stream and free it; null is ignored.
void FreeResult(Result *res);

// Load snapshot `frame` (0..nsteps-1) into the current arrays, as totals when
// `totals` is 1 and as dynamic parts when 0. `lbs` and `ft` should be the
// units the file was read in, since the static values are added in those.
// For a static-only file frame 0 is the static solution. Returns 0, or 1
// (reported, arrays unchanged) on a bad frame or a short read.
// `res->totals` is not changed.
int ReadResultSnapshot(Result *res, int frame, int totals, int lbs, int ft);

// Turn totals into dynamic parts; 1 when they already were (nothing done), else 0.
int RemoveStatic(Result *res);
// Turn dynamic parts into totals; 1 when they already were (nothing done), else 0.
int AddStatic(Result *res);
// Add dir (+1 or -1) times the static solution to the current and
// time-series positions, forces, moments and orientations; returns 0.
int SumStaticDynamic(Result *res, int dir);

// Copy the static solution into the nodes of `p` (same layout as the file),
// walking main line then branches in point order: s, position and the
// static state vector Y (strain from the tension by the node's material).
// Returns 0, or 1 (reported, nothing changed) when the point counts differ.
int ResultsToProblem(const Result *res, Problem *p, int twoD);

// A zero-filled matrix of nr rows of nc doubles (empty for a count below 1).
Matrix array(int nr, int nc);
// Release a matrix made by `array`; an empty one is left as it is.
void free_array(Matrix &m, int nr, int nc);

#endif
