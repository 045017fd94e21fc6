// Conversion of a results file into a Level 4 MAT-file, so that a run can be
// loaded into Matlab or Octave as named vectors and matrices.
//
// A Level 4 MAT-file is a plain sequence of variables without a file header:
// each is five int32 (type, mrows, ncols, imagf, namlen), the name with its
// terminating zero (namlen counts it), then mrows x ncols doubles in
// column-major order, all in the machine's own byte order. `type` is 0 on a
// little-endian machine and 1000 on a big-endian one (full real double
// matrix); imagf is always 0. A vector of n values is n x 1.
//
// Variables, in this order (a variable whose condition fails is left out;
// axes are z-up: "z" vertical, "x" the horizontal of a 2-D layout, "y" the
// third axis, only in 3-D):
//   "depth" 1x1                   when the file carries a water depth
//   "br" (branches + 1) x 2       first and last point of the main line and
//                                 of each branch, when there are branches
//   "s"                           arc length per point
//   "z" "x" "y"                   static position              (position)
//   "T" "Sn" "Sb"                 static tension and shears    (force)
//   "Om1" "Om2" "Om3"             static curvatures, 1/m; in 2-D only "Om",
//                                 the in-plane curvature       (moment slot)
//   "B0".."B3"                    static Euler parameters; 2-D "phi"
//   "nodes" "t" "dt"              sampled point numbers, sample times from 0,
//                                 sample interval              (time series)
//   "snap_dt"                     snapshot interval            (snapshots)
//   group variables               for each stored group in the order above,
//                                 with velocities "u" "v" ("w" in 3-D) after
//                                 position: its time series NAME_t (samples x
//                                 sampled nodes), then its snapshots NAME_s
//                                 (points x frames)
//   "buoy_dt" and "surge" "sway" "heave" "roll" "pitch" "yaw"
//                                 buoy-motion interval and samples, unconverted
// The values the file stores for the moment group are curvatures (the
// solvers' unknowns), so they are named and kept as curvatures in 1/m and
// never converted to pounds. Forces are in newtons, or pounds-force with
// `lbs`; lengths in metres, times in seconds, speeds in m/s, angles and
// Euler parameters unconverted. With `totals` 1 the time series and
// snapshots are totals; with 0 positions, forces, curvatures and
// orientations are the part above the static solution. The static variables
// are always the static solution.
//
// The MAT-file is written to a temporary file beside the target and renamed
// over it only once every write has succeeded and the data are on disk; on
// any failure the temporary file is removed and an existing target is left
// as it was.
#ifndef VARLO_RESULTS_RES2MAT_H
#define VARLO_RESULTS_RES2MAT_H

#include <cstdio>

#include "results/results.h"

// Convert the results file `resname` into the MAT-file `matname`. 0 on
// success; 1 on failure, reported through `error`:
//   "res2mat: could not open input file for reading: NAME: REASON"
//   the reader's own message when the file is not a sound results file
//   "res2mat: could not open output file for writing: NAME: REASON"
//   "res2mat: could not write output file: NAME: REASON"
// A snapshot the reader cannot load is reported by the reader and its frame
// is written as zeros.
int SolutionToMatlab(const char *resname, const char *matname, int lbs, int totals);

// Write the n values a[0..n-1], each multiplied by `scale`, as an n x 1
// variable. 0, or 1 when a write failed.
int MatlabVector(const double *a, int n, const char *name, std::FILE *fp, double scale = 1);

// Write an nr x nc variable whose element (r, c) is a[c][r] when `tpose` is
// set and a[r][c] otherwise, multiplied by `scale`. 0, or 1 when a write
// failed.
int MatlabMatrix(const Matrix &a, int nr, int nc, int tpose, const char *name, std::FILE *fp,
                 double scale = 1);

// 0 on a little-endian machine, 1 on a big-endian one (the thousands digit
// of the Level 4 type code).
int architecture();

#endif
