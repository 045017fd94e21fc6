// Line-shape frames of a dynamic run, drawn with cairo without a display,
// and the movie of a whole results file (`varlo-results movie`).
//
// A frame shows one snapshot in the vertical plane: horizontal position
// (the Result's `x`, metres) across, height above the sea bottom (`y`)
// up. The picture is light grey; the plot area, light yellow, spans 0.15 to
// 0.95 of the width and 0.08 to 0.9 of the height (top down), the same
// place a chart of the desktop gives its plot. In it: grid lines at every
// tick, the sea floor (height 0, sienna, 3 px), the sea surface (the
// file's depth, when it carries one; blue, 2 px), the main line and each
// branch (red, 3 px, round joins), and black squares at the two ends of
// the main line. Around it: tick labels, "x (m)" and "z (m)", the title
// top left and "t=%g" top right.
//
// The axes stay fixed for the whole run: each spans the smallest multiple
// of its tick step that holds every point of every snapshot, the sea floor
// and the surface. The tick step is `MovieTick((max - min) / 8)`; a span
// of 0 is widened to 1 m on each side first.
//
// Functions return 0, or 1 with the reason in `why`; `why` is left empty
// when the results reader has already reported the failure (through
// `error`, solver/error.h).
#ifndef VARLO_MOVIE_RENDER_H
#define VARLO_MOVIE_RENDER_H

#include <string>
#include <vector>

#include "results/results.h"

// Fixed axes of a run's frames, in metres.
struct MovieAxes {
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  double xstep = 1, ystep = 1;  // tick steps
};

// The rounded tick step near `x` > 0: n 10^p, n in 1, 2, 5, 10 (1 below a
// mantissa of 1.5, 2 below 3, 5 below 7, else 10).
double MovieTick(double x);

// Read every snapshot of `res` (totals, in the units it was read in) and
// work out the fixed axes; the current arrays then hold the last snapshot.
int MovieRunAxes(Result *res, MovieAxes *axes, std::string *why);

// Draw the current snapshot arrays of `res` at time `t` into `rgb`
// (width x height pixels, 3 bytes each, rows packed).
int RenderShapeFrame(const Result *res, const MovieAxes &axes, double t, int width, int height,
                     std::vector<unsigned char> *rgb, std::string *why);

// Make the movie of the results file `results` as `movie`: every snapshot
// drawn at width x height and shown for 24 / rate pictures (`rate`
// snapshots per second, a divisor of 24).
int WriteResultsMovie(const char *results, const char *movie, int width, int height, int rate,
                      std::string *why);

#endif
