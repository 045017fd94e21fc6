// Charts: one window with one x-y plot of one or more data sets, drawn with
// the GtkExtra plot canvas. This is the only module that includes GtkExtra.
//
// A time-series chart gets one point per data set appended at each sample
// time (UpdateChartDisplay) and keeps its x range at 0 to the duration; a
// snapshot chart has its whole set of `capacity` points replaced and redrawn
// for each frame (fill ChartX/ChartY, then UpdateChartAnimation). An
// automatic axis starts from the plot's present range (a degenerate range
// is replaced by the first stored value) and widens it to every stored
// point, so ranges only grow while a chart is shown; ranges are applied
// with tick steps rounded by NiceNumber. The user sets limits in a dialog
// (bad entries turn red and keep it open), nudges the ends of an axis by
// 5% with clicks beside it, hides and shows data sets from a popup menu,
// prints to PostScript and exports a PNG image.
//
// A line-shape chart (ChartSetShape) also draws the sea surface and the
// sea floor across the whole x range and marks the terminals and the
// connectors of the line with symbols; these extra sets are not data sets.
//
// A chart closed by the user (or by quitPlot) frees its points and is
// marked closed; the record stays valid and every updater checks the mark.
// Capacity is fixed at creation (40000 when 0 is given); points beyond it
// are dropped.
#ifndef VARLO_GUI_PLOT_H
#define VARLO_GUI_PLOT_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

struct Solution;

enum ChartKind { ChartTimeSeries = 0, ChartSnapshot = 1 };

// Axis limits given at creation; a pair with max <= min leaves that axis
// automatic.
struct ChartLimits {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// One chart window.
struct ChartDisplay {
  GtkWidget *window = nullptr;   // top level, titled with the problem title
  GtkWidget *canvas = nullptr;   // plot canvas, 600 x 468, light grey
  GtkWidget *plot = nullptr;     // the plot, light yellow
  ChartKind kind = ChartSnapshot;
  int nsets = 0;
  std::vector<GtkWidget *> data;     // data sets 1..nsets at 0..nsets-1
  std::vector<double> X;             // capacity points shared by all sets
  std::vector<std::vector<double>> Y;  // nsets arrays of capacity points
  int capacity = 0;
  int count = 0;                     // points stored so far (time series)
  int auto_x = 1, auto_y = 1;        // axes that follow the data
  int x_set = 0, y_set = 0;          // a range was applied (before: degenerate)
  int closed = 0;                    // the window has been closed
  GtkWidget *popup = nullptr;        // "toggle set N" ..., "set limits"
  GtkWidget *limits = nullptr;       // the limits dialog (null until built)
  GtkWidget *limit_entry[4] = {};    // xmin, xmax, ymin, ymax
  GtkWidget *time_label = nullptr;   // snapshot charts: the frame's time
  Solution *solution = nullptr;      // the solution the chart belongs to
  std::string title;
  // Line shape: sea surface and floor lines, terminal and connector marks.
  int shape = 0;
  double surface = 0, floor = 0;
  int has_surface = 0;
  GtkWidget *surface_set = nullptr, *floor_set = nullptr;
  GtkWidget *terminal_set = nullptr, *connector_set = nullptr;
  double line_x[2] = {}, surface_y[2] = {}, floor_y[2] = {};
  std::vector<double> term_x, term_y, conn_x, conn_y;
};

// n * 10^p with n in 1, 2, 5, 10 near |x| (rounded, or the next one up
// without rounding), with the sign of x (negative when x <= 0).
double NiceNumber(int rounding, double x);

// Create and show a chart. `limits` may be null.
ChartDisplay *CreateChartDisplay(const char *title, ChartKind kind, int nsets,
                                 const char *xlabel, const char *ylabel,
                                 const ChartLimits *limits, int capacity, Solution *solution);
// The X array and the Y arrays, for callers that fill them directly.
double *ChartX(ChartDisplay *chart);
std::vector<std::vector<double>> &ChartY(ChartDisplay *chart);
// Append one point: X[count] = x, Y[i][count] = values[i]; redraw.
void UpdateChartDisplay(ChartDisplay *chart, double x, const double *values);
// Copy capacity points from the arrays into the chart and draw them.
void PlotChartDisplay(ChartDisplay *chart, const double *x, const double *const *y);
// Redraw all capacity points after X and Y were filled; show `text` (may be
// null) in the time label of a snapshot chart.
void UpdateChartAnimation(ChartDisplay *chart, const char *text);
// Make the chart a line-shape chart: the sea floor at height `floor`, the
// sea surface at `surface` when `has_surface`, marks at the terminals
// (tx, ty) and connectors (cx, cy). Drawn at the next redraw.
void ChartSetShape(ChartDisplay *chart, double floor, int has_surface, double surface,
                   const std::vector<double> &tx, const std::vector<double> &ty,
                   const std::vector<double> &cx, const std::vector<double> &cy);
// The canvas image (full width and height), for movie frames and tests;
// null when the chart is closed. The caller unrefs it.
GdkPixbuf *ChartPixbuf(ChartDisplay *chart);
// Free the points, mark the chart closed and destroy its window.
void quitPlot(ChartDisplay *chart);
// What the gtk-execute button of a snapshot chart does: the movie export,
// installed by the module that owns it (null: "not available").
extern void (*ChartMovieExport)(ChartDisplay *chart);

// --- What the user does (also called by tests) ---
// The present ranges of the plot.
void ChartRange(ChartDisplay *chart, double *xmin, double *xmax, double *ymin, double *ymax);
// Set a range with rounded ticks; 1 when it changed.
int ChartSetXRange(ChartDisplay *chart, double min, double max);
int ChartSetYRange(ChartDisplay *chart, double min, double max);
// The major tick step and label decimals of the x axis (`x` 1) or the y axis.
void ChartTicks(ChartDisplay *chart, int x, double *step, int *decimals);
// Open the limits dialog filled with the present limits.
void ChartOpenLimits(ChartDisplay *chart);
// The limits dialog's OK: 0 when applied (dialog hidden), 1 when an entry
// is bad (marked red, dialog kept open).
int ChartApplyLimits(ChartDisplay *chart);
// Whether an entry of the limits dialog is marked red.
int ChartLimitMarked(ChartDisplay *chart, int k);
// Hide data set n (1-based) when visible, show it otherwise.
void ChartToggleSet(ChartDisplay *chart, int n);
// Whether data set n is visible.
int ChartSetVisible(ChartDisplay *chart, int n);
// A click on the canvas at pixel (x, y) with mouse `button` (1 left, 3
// right): nudges an axis end beside the plot area, or opens the popup.
void ChartClick(ChartDisplay *chart, int button, double x, double y);
// The plot area in canvas pixels.
void ChartPlotArea(ChartDisplay *chart, double *left, double *top, double *width,
                   double *height);
// Write the chart as PostScript; 0, or 1 when it could not be written.
int ChartPrintPS(ChartDisplay *chart, const char *path);
// Write the canvas image as PNG; 0, or 1 (with `why`) on failure.
int ChartExportPNG(ChartDisplay *chart, const char *path, std::string *why);

#endif
