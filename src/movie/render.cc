// Line-shape frames drawn with cairo, and the movie of a results file. See
// render.h for the contract.
#include "movie/render.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "movie/mpeg.h"
#include "results/output.h"
#include "solver/error.h"

namespace {

constexpr double kLeft = 0.15, kRight = 0.95, kTop = 0.08, kBottom = 0.9;

struct Colour {
  double r, g, b;
};
constexpr Colour kBackground{211 / 255.0, 211 / 255.0, 211 / 255.0};  // light grey
constexpr Colour kPlot{1.0, 1.0, 224 / 255.0};                        // light yellow
constexpr Colour kGrid{0.75, 0.75, 0.7};
constexpr Colour kFloor{160 / 255.0, 82 / 255.0, 45 / 255.0};  // sienna
constexpr Colour kSurface{30 / 255.0, 144 / 255.0, 1.0};       // dodger blue
constexpr Colour kLine{1.0, 0.0, 0.0};
constexpr Colour kInk{0.0, 0.0, 0.0};

void Use(cairo_t *cr, const Colour &c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Grow [lo, hi] to hold v.
void Widen(double v, double *lo, double *hi) {
  // NaN and infinite values are skipped, so one bad point cannot spoil the axes of the whole run.
  if (!std::isfinite(v)) return;
  *lo = std::min(*lo, v);
  *hi = std::max(*hi, v);
}

// The axis over [lo, hi]: rounded out to multiples of its tick step.
void Axis(double lo, double hi, double *min, double *max, double *step) {
  // Equal limits are widened first, or the step would come from a span of 0. For -3 to 97 the step
  // is MovieTick(12.5) = 10 and the axis runs from -10 to 100. The 1e-9 slack stops a limit
  // already on a tick from gaining an extra step through rounding error.
  if (hi - lo <= 0) {
    lo -= 1;
    hi += 1;
  }
  *step = MovieTick((hi - lo) / 8);
  *min = std::floor(lo / *step + 1e-9) * *step;
  *max = std::ceil(hi / *step - 1e-9) * *step;
}

// Decimals that show a tick step exactly enough.
int Decimals(double step) {
  // A step of 0.05 has -log10 = 1.3 and needs 2 decimals; a step of 20 gives -1, raised to 0. The
  // slack keeps 0.1 at 1 decimal.
  int d = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return std::max(0, d);
}

// The points of the main line and of each branch, as [first, end) ranges.
std::vector<std::pair<int, int>> Lines(const Result *res) {
  // Branch starts count points from 1, hence the - 1, and a branch ends where the next one starts.
  // With 10 points, 6 on the main line and starts 7 and 9, the ranges are [0, 6), [6, 8) and [8,
  // 10).
  std::vector<std::pair<int, int>> lines;
  int n = res->npoints;
  int main_end = std::clamp(res->main_points, 0, n);
  lines.push_back({0, main_end});
  for (int b = 0; b < res->num_branch; ++b) {
    int first = res->branch_starts[b] - 1;
    int end = b + 1 < res->num_branch ? res->branch_starts[b + 1] - 1 : n;
    // `first` is clamped before `end`, which uses it as its lower bound; inconsistent starts then
    // give an empty range, not a negative one.
    first = std::clamp(first, 0, n);
    end = std::clamp(end, first, n);
    lines.push_back({first, end});
  }
  return lines;
}

}  // namespace

double MovieTick(double x) {
  double a = std::fabs(x);
  // Zero and non-finite values have no usable logarithm, so they get a step of 1.
  if (a == 0 || !std::isfinite(a)) return 1;
  double p = std::floor(std::log10(a));
  // The mantissa, from 1 up to 10, picks the step: 12.5 gives 1.25 and a step of 10, 40 gives 4
  // and a step of 50, 80 gives 8 and a step of 100.
  double f = a / std::pow(10.0, p);
  double n = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
  return n * std::pow(10.0, p);
}

int MovieRunAxes(Result *res, MovieAxes *axes, std::string *why) {
  if (!res->output_map[kMapPosition]) {
    *why = "the results file stores no positions";
    return 1;
  }
  // x starts as an inverted, empty range that the first finite value replaces.
  double xlo = INFINITY, xhi = -INFINITY, ylo = 0, yhi = 0;  // the floor is at 0
  if (res->depth_ref) Widen(res->depth, &ylo, &yhi);
  for (int frame = 0; frame < res->nsteps; ++frame) {
    if (ReadResultSnapshot(res, frame, 1, res->lbs, res->ft)) {
      why->clear();  // the reader has said why
      return 1;
    }
    for (int i = 0; i < res->npoints; ++i) {
      Widen(res->x[i], &xlo, &xhi);
      Widen(res->y[i], &ylo, &yhi);
    }
  }
  // Still inverted means no finite x was seen; Axis then turns 0 to 0 into a span around 0.
  if (xlo > xhi) xlo = xhi = 0;
  Axis(xlo, xhi, &axes->xmin, &axes->xmax, &axes->xstep);
  Axis(ylo, yhi, &axes->ymin, &axes->ymax, &axes->ystep);
  return 0;
}

// Draws back to front, so later strokes cover earlier ones, then copies cairo's pixels into `rgb`.
// It reads the current arrays of `res`, so the wanted snapshot must have been read before the
// call.
int RenderShapeFrame(const Result *res, const MovieAxes &ax, double t, int width, int height,
                     std::vector<unsigned char> *rgb, std::string *why) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // cairo returns a surface object even on failure, so the status is tested instead of the
  // pointer, and the failed surface is destroyed too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    *why = std::string("could not draw a frame: ") +
           cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return 1;
  }
  cairo_t *cr = cairo_create(surface);
  double left = kLeft * width, right = kRight * width;
  double top = kTop * height, bottom = kBottom * height;
  // Metres to pixels: in a frame 1000 wide, xmin lands at 150 and xmax at 950. py subtracts from
  // the bottom because cairo's y grows downwards.
  auto px = [&](double x) { return left + (x - ax.xmin) / (ax.xmax - ax.xmin) * (right - left); };
  auto py = [&](double y) { return bottom - (y - ax.ymin) / (ax.ymax - ax.ymin) * (bottom - top); };

  Use(cr, kBackground);
  cairo_paint(cr);
  Use(cr, kPlot);
  cairo_rectangle(cr, left, top, right - left, bottom - top);
  cairo_fill(cr);

  // Grid and tick labels.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // A height of 480 gives a font size of 12; below 320 the size stays at 8.
  double font = std::max(8.0, height / 40.0);
  cairo_set_font_size(cr, font);
  cairo_set_line_width(cr, 1);
  char text[64];
  cairo_text_extents_t ext;
  // The span is a whole number of steps, but the division may fall just short of it; rounding
  // keeps the last tick.
  int nx = static_cast<int>(std::lround((ax.xmax - ax.xmin) / ax.xstep));
  int ny = static_cast<int>(std::lround((ax.ymax - ax.ymin) / ax.ystep));
  for (int k = 0; k <= nx; ++k) {
    // A 1 px line centred on a half pixel fills exactly one pixel column; on a whole coordinate it
    // would blur over two. Multiplying by k avoids adding up rounding errors.
    double x = ax.xmin + k * ax.xstep, p = std::round(px(x)) + 0.5;
    Use(cr, kGrid);
    cairo_move_to(cr, p, top);
    cairo_line_to(cr, p, bottom);
    cairo_stroke(cr);
    std::snprintf(text, sizeof text, "%.*f", Decimals(ax.xstep), x);
    cairo_text_extents(cr, text, &ext);
    Use(cr, kInk);
    // The ink of a text need not start at its origin, so x_bearing is taken off to centre what is
    // visible.
    cairo_move_to(cr, p - ext.width / 2 - ext.x_bearing, bottom + 1.4 * font);
    cairo_show_text(cr, text);
  }
  for (int k = 0; k <= ny; ++k) {
    double y = ax.ymin + k * ax.ystep, p = std::round(py(y)) + 0.5;
    Use(cr, kGrid);
    cairo_move_to(cr, left, p);
    cairo_line_to(cr, right, p);
    cairo_stroke(cr);
    std::snprintf(text, sizeof text, "%.*f", Decimals(ax.ystep), y);
    cairo_text_extents(cr, text, &ext);
    Use(cr, kInk);
    cairo_move_to(cr, left - ext.width - ext.x_bearing - 0.5 * font, p + ext.height / 2);
    cairo_show_text(cr, text);
  }
  Use(cr, kInk);
  cairo_rectangle(cr, std::round(left) + 0.5, std::round(top) + 0.5,
                  std::round(right) - std::round(left), std::round(bottom) - std::round(top));
  cairo_stroke(cr);
  Use(cr, kInk);
  cairo_text_extents(cr, "x (m)", &ext);
  cairo_move_to(cr, (left + right) / 2 - ext.width / 2, bottom + 2.8 * font);
  cairo_show_text(cr, "x (m)");
  cairo_save(cr);
  cairo_text_extents(cr, "z (m)", &ext);
  // The start is set before rotating, so it is in plain frame coordinates. The text then runs
  // upwards, which is why half its width is added to y to centre it.
  cairo_move_to(cr, left - 4.5 * font, (top + bottom) / 2 + ext.width / 2);
  cairo_rotate(cr, -M_PI / 2);
  cairo_show_text(cr, "z (m)");
  cairo_restore(cr);
  cairo_move_to(cr, left, top - 0.5 * font);
  cairo_show_text(cr, res->title.c_str());
  std::snprintf(text, sizeof text, "t=%g", t);
  cairo_text_extents(cr, text, &ext);
  cairo_move_to(cr, right - ext.width - ext.x_bearing, top - 0.5 * font);
  cairo_show_text(cr, text);

  // Over the frame of the plot area, within its width: floor, surface,
  // the lines, their ends.
  cairo_save(cr);
  // The clip spans the full height of the frame, so a thick line lying on the top or bottom edge
  // of the plot is not cut in half.
  cairo_rectangle(cr, left, 0, right - left, height);
  cairo_clip(cr);
  cairo_set_line_width(cr, 3);
  Use(cr, kFloor);
  cairo_move_to(cr, left, py(0));
  cairo_line_to(cr, right, py(0));
  cairo_stroke(cr);
  if (res->depth_ref) {
    cairo_set_line_width(cr, 2);
    Use(cr, kSurface);
    cairo_move_to(cr, left, py(res->depth));
    cairo_line_to(cr, right, py(res->depth));
    cairo_stroke(cr);
  }
  // Bounded by the arrays as well as by the point count, so no index below can run past either
  // one.
  int n =
      std::min({res->npoints, static_cast<int>(res->x.size()), static_cast<int>(res->y.size())});
  cairo_set_line_width(cr, 3);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Use(cr, kLine);
  for (const auto &[first, end] : Lines(res)) {
    // An empty range has no first point to move to, and one that reaches past the arrays is
    // skipped whole.
    if (end - first < 1 || end > n) continue;
    cairo_move_to(cr, px(res->x[first]), py(res->y[first]));
    for (int i = first + 1; i < end; ++i) cairo_line_to(cr, px(res->x[i]), py(res->y[i]));
    cairo_stroke(cr);
  }
  int main_end = std::min(res->main_points, n);
  if (main_end > 0) {
    Use(cr, kInk);
    // With a single point both squares fall on the same place.
    for (int i : {0, main_end - 1}) {
      // From 4 px before the point to 5 px after it, so the 9 px square is centred on the pixel
      // that holds the point.
      cairo_rectangle(cr, px(res->x[i]) - 4, py(res->y[i]) - 4, 9, 9);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
  cairo_destroy(cr);
  // Pending drawing must be finished before the pixels are read directly, and they must be copied
  // before the surface is destroyed.
  cairo_surface_flush(surface);

  // Native 32-bit xRGB words to packed R, G, B bytes.
  const unsigned char *data = cairo_image_surface_get_data(surface);
  // Rows may be padded, so each one is found by the stride and not by width * 4.
  int stride = cairo_image_surface_get_stride(surface);
  rgb->resize(static_cast<std::size_t>(width) * height * 3);
  for (int row = 0; row < height; ++row) {
    const uint32_t *src = reinterpret_cast<const uint32_t *>(data + row * stride);
    unsigned char *dst = rgb->data() + static_cast<std::size_t>(row) * width * 3;
    for (int col = 0; col < width; ++col) {
      // Shifting the whole word gives the same colours on any byte order: 0x001e90ff becomes 30,
      // 144, 255.
      uint32_t w = src[col];
      dst[3 * col] = (w >> 16) & 0xff;
      dst[3 * col + 1] = (w >> 8) & 0xff;
      dst[3 * col + 2] = w & 0xff;
    }
  }
  cairo_surface_destroy(surface);
  return 0;
}

// Goes through the snapshots twice: once to fix the axes, then to draw and encode each one.
int WriteResultsMovie(const char *results, const char *movie, int width, int height, int rate,
                      std::string *why) {
  // Testing for less than 1 first also keeps 0 out of the remainder. A rate of 8 shows each
  // snapshot for 3 pictures; 5 is refused.
  if (rate < 1 || kMoviePictureRate % rate != 0) {
    *why = "the snapshot rate must divide " + std::to_string(kMoviePictureRate);
    return 1;
  }
  Result *res = OpenResultsFile(results, 0, 1, 0, 0);
  if (!res) {
    why->clear();  // the reader has said why
    return 1;
  }
  // Every exit after the file is opened goes through here, so the Result is freed exactly once.
  auto done = [&](int status) {
    FreeResult(res);
    return status;
  };
  if (!res->dynamic || res->nsteps < 1 || res->snap_dt <= 0) {
    *why = std::string(results) + " holds no snapshots to show";
    return done(1);
  }
  MovieAxes axes;
  // Done before the movie is opened, so a snapshot that cannot be read creates no temporary file.
  if (MovieRunAxes(res, &axes, why)) return done(1);
  Movie m;
  if (InitializeMovie(&m, movie, width, height)) {
    *why = m.why;
    return done(1);
  }
  std::vector<unsigned char> rgb;
  for (int frame = 0; frame < res->nsteps; ++frame) {
    if (ReadResultSnapshot(res, frame, 1, res->lbs, res->ft)) {
      why->clear();
      // Movie has no destructor, so failures outside the encoder must discard it here. The
      // encoder's own functions do so themselves when they fail.
      DiscardMovie(&m);
      return done(1);
    }
    if (RenderShapeFrame(res, axes, frame * res->snap_dt, width, height, &rgb, why)) {
      DiscardMovie(&m);
      return done(1);
    }
    // Built anew for each frame, since it only borrows the buffer that RenderShapeFrame resizes.
    // Its size is the one given to InitializeMovie, so it is not rescaled.
    RgbImage image{rgb.data(), width, height, width * 3, 3};
    if (AddFrameToMovie(&m, image, kMoviePictureRate / rate)) {
      *why = m.why;
      return done(1);
    }
  }
  // Only this call puts the movie under its final name, so its failure is a failure of the whole
  // run.
  if (CloseMovie(&m)) {
    *why = m.why;
    return done(1);
  }
  return done(0);
}
