// Charts on the GtkExtra plot canvas.
#include "gui/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtkextra/gtkextra.h>

#include "gui/dialog.h"
#include "gui/shell.h"
#include "gui/util.h"

namespace {

// Shows data sets in a GtkExtra window and keeps axis ranges, ticks and marks in step with the
// points. The update functions share one path: fill X and Y, give them to the data sets with
// SetPoints, widen the ranges in AutoRanges, then Repaint once at the end. After creation, range
// changes go through SetRange, which does not paint; its callers do that when both axes are
// settled. The GTK callbacks unpack the chart record and hand over to the public functions. The
// `closed` mark, set when the window is destroyed, is what lets callers keep a record whose
// widgets and points are gone.
constexpr int kWidth = 600, kHeight = 500, kCanvasHeight = 468;
// Edges of the plot area as fractions of the canvas. Creation places the plot with them and
// ChartPlotArea turns them back into pixels for clicks, so both must use the same values.
constexpr double kLeft = 0.15, kRight = 0.95, kTop = 0.08, kBottom = 0.9;
const char *const kColours[] = {"red", "blue", "green", "cyan", "magenta", "orange"};
const char *const kLimitNames[] = {"xmin", "xmax", "ymin", "ymax"};

GtkPlot *Plot(ChartDisplay *c) { return GTK_PLOT(c->plot); }

// The allocation fills in the pixel value that drawing needs; parsing alone sets just the red,
// green and blue parts.
GdkColor Colour(const char *name) {
  GdkColor colour;
  gdk_color_parse(name, &colour);
  gdk_colormap_alloc_color(gdk_colormap_get_system(), &colour, FALSE, TRUE);
  return colour;
}

// Painting updates the canvas pixmap and the queued draw brings it to the screen, so both calls
// are needed. Harmless on a closed chart.
void Repaint(ChartDisplay *c) {
  if (c->closed || !c->canvas) return;
  gtk_plot_canvas_paint(GTK_PLOT_CANVAS(c->canvas));
  gtk_widget_queue_draw(c->canvas);
}

// Number of points a redraw shows.
int Shown(ChartDisplay *c) { return c->kind == ChartTimeSeries ? c->count : c->capacity; }

// Hand every data set its points.
void SetPoints(ChartDisplay *c) {
  // A time series shows the points stored so far, while a snapshot chart shows its full capacity,
  // whatever `count` says.
  int n = Shown(c);
  for (int i = 0; i < c->nsets; ++i)
    gtk_plot_data_set_points(GTK_PLOT_DATA(c->data[i]), c->X.data(), c->Y[i].data(), nullptr,
                             nullptr, n);
}

// The surface and floor lines span the x range; the marks stay put.
void PlaceShape(ChartDisplay *c) {
  // Does nothing until ChartSetShape has made the extra sets. It reads the range from the plot, so
  // it must run after a new x range is applied, or the two lines would still span the old one.
  if (!c->shape) return;
  double xmin, xmax, ymin, ymax;
  ChartRange(c, &xmin, &xmax, &ymin, &ymax);
  c->line_x[0] = xmin;
  c->line_x[1] = xmax;
  c->floor_y[0] = c->floor_y[1] = c->floor;
  c->surface_y[0] = c->surface_y[1] = c->surface;
  gtk_plot_data_set_points(GTK_PLOT_DATA(c->floor_set), c->line_x, c->floor_y, nullptr, nullptr, 2);
  // Zero points make the surface line vanish when there is no surface, without removing its set.
  gtk_plot_data_set_points(GTK_PLOT_DATA(c->surface_set), c->line_x, c->surface_y, nullptr,
                           nullptr, c->has_surface ? 2 : 0);
  gtk_plot_data_set_points(GTK_PLOT_DATA(c->terminal_set), c->term_x.data(), c->term_y.data(),
                           nullptr, nullptr, static_cast<int>(c->term_x.size()));
  gtk_plot_data_set_points(GTK_PLOT_DATA(c->connector_set), c->conn_x.data(), c->conn_y.data(),
                           nullptr, nullptr, static_cast<int>(c->conn_x.size()));
}

// Widen [lo, hi] (a degenerate one starts at the first value) to the
// values of every shown point of `arrays`.
void Widen(const std::vector<const std::vector<double> *> &arrays, int n, double *lo,
           double *hi) {
  // With lo = hi = 0 and values 5 and 7 the result is 5 to 7, not 0 to 7, because the first finite
  // value replaces both ends. A range of 0 to 6 becomes 0 to 7.
  bool degenerate = *lo == *hi;
  for (const std::vector<double> *a : arrays) {
    for (int k = 0; k < n; ++k) {
      double v = (*a)[k];
      // A NaN or infinity would spoil the range for good, since ranges are widened from their
      // present ends.
      if (!std::isfinite(v)) continue;
      if (degenerate) {
        *lo = *hi = v;
        degenerate = false;
      }
      *lo = std::min(*lo, v);
      *hi = std::max(*hi, v);
    }
  }
}

// The automatic ranges; 1 when one changed.
int AutoRanges(ChartDisplay *c, bool x) {
  // Works from the plot's present range and applies a wider one through ChartSetXRange and
  // ChartSetYRange. `x` is false for the callers that must leave the x axis alone, even when
  // auto_x is set.
  int n = Shown(c);
  if (n <= 0) return 0;
  double xmin, xmax, ymin, ymax;
  ChartRange(c, &xmin, &xmax, &ymin, &ymax);
  int changed = 0;
  // A new chart's range is degenerate until one is applied: the first
  // data take it alone.
  if (!c->x_set) xmin = xmax;
  if (!c->y_set) ymin = ymax;
  if (x && c->auto_x) {
    Widen({&c->X}, n, &xmin, &xmax);
    // Constant data leaves the ends equal. Such a range is not applied, because SetRange takes the
    // logarithm of the width and needs it positive.
    if (xmax > xmin) changed |= ChartSetXRange(c, xmin, xmax);
  }
  if (c->auto_y) {
    std::vector<const std::vector<double> *> ys;
    for (const auto &y : c->Y) ys.push_back(&y);
    if (c->shape) {
      static std::vector<double> extra;
      extra.assign({c->floor});
      if (c->has_surface) extra.push_back(c->surface);
      Widen({&extra}, static_cast<int>(extra.size()), &ymin, &ymax);
    }
    Widen(ys, n, &ymin, &ymax);
    if (ymax > ymin) changed |= ChartSetYRange(c, ymin, ymax);
  }
  return changed;
}

// Closing the window frees the points; the record stays.
void WindowDestroyed(GtkWidget *, gpointer data) {
  // Runs for a window closed by the user as well as from quitPlot. The widget pointers are cleared
  // because the widgets are going away, and the later `closed` tests keep other functions off
  // them. The record is not deleted here, since callers may still hold it.
  ChartDisplay *c = static_cast<ChartDisplay *>(data);
  c->closed = 1;
  c->window = c->canvas = c->plot = nullptr;
  c->data.clear();
  c->X.clear();
  // clear() alone keeps a vector's memory, so X needs this too. Clearing Y destroys its inner
  // vectors and with them their memory.
  c->X.shrink_to_fit();
  c->Y.clear();
  c->limits = nullptr;
  c->popup = nullptr;
}

void ToggleItem(GtkMenuItem *item, gpointer data) {
  int n = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "set"));
  ChartToggleSet(static_cast<ChartDisplay *>(data), n);
}

void LimitsItem(GtkMenuItem *, gpointer data) { ChartOpenLimits(static_cast<ChartDisplay *>(data)); }

// Returning TRUE ends the handling of the press here, so the canvas's own button handler does not
// also act on it.
gboolean CanvasPress(GtkWidget *, GdkEventButton *event, gpointer data) {
  ChartClick(static_cast<ChartDisplay *>(data), event->button, event->x, event->y);
  return TRUE;
}

// A GtkDialog does not close itself on a button response. OK leaves hiding to ChartApplyLimits,
// which keeps the dialog up on a bad entry; Cancel hides it for reuse. Closing it from the title
// bar destroys it, and the null pointer makes ChartOpenLimits build a new one.
void LimitsResponse(GtkDialog *dialog, gint response, gpointer data) {
  ChartDisplay *c = static_cast<ChartDisplay *>(data);
  if (response == GTK_RESPONSE_OK) {
    ChartApplyLimits(c);
  } else if (response == GTK_RESPONSE_DELETE_EVENT) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
    c->limits = nullptr;
  } else {
    gtk_widget_hide(GTK_WIDGET(dialog));
  }
}

// Used at creation and again by ChartOpenLimits after the dialog was destroyed. The entries stand
// in the order xmin, xmax, ymin, ymax, which ChartOpenLimits, ChartApplyLimits and
// ChartLimitMarked index by number.
void MakeLimitsDialog(ChartDisplay *c) {
  std::string title = c->title + " limits";
  c->limits = gtk_dialog_new_with_buttons(title.c_str(), GTK_WINDOW(c->window),
                                          GTK_DIALOG_DESTROY_WITH_PARENT, GTK_STOCK_OK,
                                          GTK_RESPONSE_OK, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL,
                                          nullptr);
  GtkWidget *table = gtk_table_new(4, 2, FALSE);
  for (int k = 0; k < 4; ++k) {
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(kLimitNames[k]), 0, 1, k, k + 1);
    c->limit_entry[k] = gtk_entry_new();
    // Sixteen characters hold any finite number that ChartOpenLimits writes with %g: the longest,
    // such as -1.23457e-308, takes 13.
    gtk_entry_set_max_length(GTK_ENTRY(c->limit_entry[k]), 16);
    gtk_table_attach_defaults(GTK_TABLE(table), c->limit_entry[k], 1, 2, k, k + 1);
  }
  gtk_box_pack_start(GTK_BOX(GTK_DIALOG(c->limits)->vbox), table, TRUE, TRUE, 4);
  // Shows the contents only; the dialog itself stays hidden until ChartOpenLimits shows it.
  gtk_widget_show_all(table);
  g_signal_connect(c->limits, "response", G_CALLBACK(LimitsResponse), c);
}

// Also called for good entries, which turns a red one black again. The "bad" value on the widget
// is what ChartLimitMarked reads.
void MarkEntry(GtkWidget *entry, bool bad) {
  GdkColor colour = Colour(bad ? "red" : "black");
  gtk_widget_modify_text(entry, GTK_STATE_NORMAL, &colour);
  g_object_set_data(G_OBJECT(entry), "bad", GINT_TO_POINTER(bad ? 1 : 0));
}

void ZoomClicked(GtkToolButton *, gpointer data) { ChartOpenLimits(static_cast<ChartDisplay *>(data)); }

void PrintClicked(GtkToolButton *, gpointer data) {
  ChartDisplay *c = static_cast<ChartDisplay *>(data);
  char *name = FilenameFromDialog("print chart to PostScript", c->window, 1, &prev_file, "*.ps",
                                  "PostScript files", nullptr, nullptr);
  if (!name) return;
  name = AddFilenameExtension(name, ".ps");
  if (ChartPrintPS(c, name) != 0) {
    std::string text = std::string("could not write ") + name;
    MessageBox(text.c_str(), c->window, GTK_MESSAGE_ERROR);
  }
  g_free(name);
}

void PngClicked(GtkToolButton *, gpointer data) {
  ChartDisplay *c = static_cast<ChartDisplay *>(data);
  char *name = FilenameFromDialog("export PNG", c->window, 1, &prev_file, "*.png", "PNG images",
                                  nullptr, nullptr);
  if (!name) return;
  name = AddFilenameExtension(name, ".png");
  std::string why;
  if (ChartExportPNG(c, name, &why) != 0) {
    std::string text = std::string("could not write ") + name + ": " + why;
    MessageBox(text.c_str(), c->window, GTK_MESSAGE_ERROR);
  }
  g_free(name);
}

// The exporter is reached through a pointer that another module fills in, so the chart code does
// not depend on it.
void MovieClicked(GtkToolButton *, gpointer data) {
  if (ChartMovieExport)
    ChartMovieExport(static_cast<ChartDisplay *>(data));
  else
    NotAvailable("movie export");
}

GtkToolItem *ToolButton(GtkWidget *bar, const char *stock, const char *tip, GCallback cb,
                        ChartDisplay *c) {
  GtkToolItem *item = gtk_tool_button_new_from_stock(stock);
  gtk_tool_item_set_tooltip_text(item, tip);
  g_signal_connect(item, "clicked", cb, c);
  gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
  return item;
}

// Gives the new set a plain line without symbols and adds it to the plot. It does not enter it in
// c->data: the data sets are pushed there by the caller, and the line-shape sets stay out, so
// toggling cannot reach them.
GtkWidget *AddSet(ChartDisplay *c, const char *colour, int width) {
  GtkWidget *set = gtk_plot_data_new();
  gtk_plot_add_data(Plot(c), GTK_PLOT_DATA(set));
  GdkColor col = Colour(colour);
  gtk_plot_data_set_line_attributes(GTK_PLOT_DATA(set), GTK_PLOT_LINE_SOLID, GDK_CAP_BUTT,
                                    GDK_JOIN_MITER, width, &col);
  gtk_plot_data_set_symbol(GTK_PLOT_DATA(set), GTK_PLOT_SYMBOL_NONE, GTK_PLOT_SYMBOL_EMPTY, 0, 0,
                           &col, &col);
  gtk_widget_show(set);
  return set;
}

}  // namespace

void (*ChartMovieExport)(ChartDisplay *chart) = nullptr;

// Splits |x| into f times 10^p with f from 1 up to 10, then replaces f by 1, 2, 5 or 10. For 23, p
// is 1 and f is 2.3: with rounding the result is 20, without it 50. For 95 both give 100. Zero
// returns early because it has no logarithm.
double NiceNumber(int rounding, double x) {
  double a = std::fabs(x);
  if (a == 0) return 0;
  double p = std::floor(std::log10(a));
  double f = a / std::pow(10.0, p);
  double n;
  if (rounding)
    n = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
  else
    n = f <= 1.0001 ? 1 : f <= 2.0001 ? 2 : f <= 5.0001 ? 5 : 10;
  double r = n * std::pow(10.0, p);
  return x <= 0 ? -r : r;
}

ChartDisplay *CreateChartDisplay(const char *title, ChartKind kind, int nsets,
                                 const char *xlabel, const char *ylabel,
                                 const ChartLimits *limits, int capacity, Solution *solution) {
  // The record is allocated here and stays with the caller; closing the window does not delete it.
  ChartDisplay *c = new ChartDisplay;
  c->kind = kind;
  c->nsets = nsets;
  c->capacity = capacity > 0 ? capacity : 40000;
  c->solution = solution;
  c->title = title ? title : "";
  // The arrays get their full size at once and are not resized while the chart is open, so a
  // pointer from ChartX stays good until the window closes.
  c->X.assign(c->capacity, 0.0);
  c->Y.assign(nsets, std::vector<double>(c->capacity, 0.0));

  c->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(c->window), c->title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(c->window), kWidth, kHeight);
  gtk_container_set_border_width(GTK_CONTAINER(c->window), 0);
  g_signal_connect(c->window, "destroy", G_CALLBACK(WindowDestroyed), c);
  GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
  gtk_container_add(GTK_CONTAINER(c->window), vbox);

  GtkWidget *top = gtk_hbox_new(FALSE, 0);
  GtkWidget *bar = gtk_toolbar_new();
  gtk_toolbar_set_style(GTK_TOOLBAR(bar), GTK_TOOLBAR_ICONS);
  ToolButton(bar, GTK_STOCK_ZOOM_FIT, "set limits", G_CALLBACK(ZoomClicked), c);
  ToolButton(bar, GTK_STOCK_PRINT, "print to a PostScript file", G_CALLBACK(PrintClicked), c);
  GtkToolItem *png = ToolButton(bar, GTK_STOCK_SAVE_AS, "Export PNG", G_CALLBACK(PngClicked), c);
  gtk_tool_button_set_label(GTK_TOOL_BUTTON(png), "Export PNG");
  if (kind == ChartSnapshot)
    ToolButton(bar, GTK_STOCK_EXECUTE, "export a movie", G_CALLBACK(MovieClicked), c);
  gtk_box_pack_start(GTK_BOX(top), bar, TRUE, TRUE, 0);
  // A time series has no time label, so time_label stays null there and UpdateChartAnimation tests
  // it.
  if (kind == ChartSnapshot) {
    c->time_label = gtk_label_new("          ");
    gtk_widget_set_size_request(c->time_label, 100, 40);
    gtk_box_pack_start(GTK_BOX(top), c->time_label, FALSE, FALSE, 0);
  }
  gtk_box_pack_start(GTK_BOX(vbox), top, FALSE, FALSE, 0);

  c->canvas = gtk_plot_canvas_new(kWidth, kCanvasHeight, 1.0);
  // Nothing on the canvas can be selected or dragged.
  for (GtkPlotCanvasFlags flag : {GTK_PLOT_CANVAS_CAN_SELECT, GTK_PLOT_CANVAS_CAN_SELECT_ITEM,
                                  GTK_PLOT_CANVAS_CAN_DND})
    gtk_plot_canvas_unset_flags(GTK_PLOT_CANVAS(c->canvas), flag);
  GdkColor grey = Colour("light grey");
  gtk_plot_canvas_set_background(GTK_PLOT_CANVAS(c->canvas), &grey);
  gtk_widget_add_events(c->canvas, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(c->canvas, "button_press_event", G_CALLBACK(CanvasPress), c);
  gtk_box_pack_start(GTK_BOX(vbox), c->canvas, TRUE, TRUE, 0);

  c->plot = gtk_plot_new_with_size(nullptr, kRight - kLeft, kBottom - kTop);
  GdkColor yellow = Colour("light yellow");
  gtk_plot_set_background(Plot(c), &yellow);
  GtkPlotCanvasChild *child = gtk_plot_canvas_plot_new(Plot(c));
  gtk_plot_canvas_put_child(GTK_PLOT_CANVAS(c->canvas), child, kLeft, kTop, kRight, kBottom);
  gtk_widget_show(c->plot);

  GtkPlotAxis *left = gtk_plot_get_axis(Plot(c), GTK_PLOT_AXIS_LEFT);
  GtkPlotAxis *bottom = gtk_plot_get_axis(Plot(c), GTK_PLOT_AXIS_BOTTOM);
  GtkPlotAxis *right = gtk_plot_get_axis(Plot(c), GTK_PLOT_AXIS_RIGHT);
  GtkPlotAxis *upper = gtk_plot_get_axis(Plot(c), GTK_PLOT_AXIS_TOP);
  gtk_plot_axis_set_title(bottom, xlabel ? xlabel : "");
  gtk_plot_axis_set_title(left, ylabel ? ylabel : "");
  gtk_plot_axis_show_title(bottom);
  gtk_plot_axis_show_title(left);
  gtk_plot_axis_set_visible(right, FALSE);
  gtk_plot_axis_set_visible(upper, FALSE);
  gtk_plot_axis_hide_title(right);
  gtk_plot_axis_hide_title(upper);
  // Titles a little closer to the plot than GtkExtra puts them.
  gtk_plot_axis_move_title(left, 90, left->title.x + 0.035, left->title.y);
  gtk_plot_axis_move_title(bottom, 0, bottom->title.x, bottom->title.y - 0.03);
  gtk_plot_grids_set_visible(Plot(c), TRUE, TRUE, TRUE, TRUE);
  gtk_plot_hide_legends(Plot(c));
  gtk_plot_set_legends_border(Plot(c), GTK_PLOT_BORDER_NONE, 0);

  // Colours repeat after six sets: the seventh is red again.
  for (int i = 0; i < nsets; ++i) c->data.push_back(AddSet(c, kColours[i % 6], 1));
  // A placeholder range, set directly and not through SetRange, so x_set and y_set stay 0.
  // AutoRanges then treats it as degenerate: first values of 5 to 7 give 5 to 7, not 0 to 7.
  gtk_plot_set_range(Plot(c), 0, 1, 0, 1);

  c->popup = gtk_menu_new();
  for (int n = 1; n <= nsets; ++n) {
    char label[32];
    g_snprintf(label, sizeof label, "toggle set %d", n);
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    // Each item carries its 1-based set number, which ToggleItem passes to ChartToggleSet.
    g_object_set_data(G_OBJECT(item), "set", GINT_TO_POINTER(n));
    g_signal_connect(item, "activate", G_CALLBACK(ToggleItem), c);
    gtk_menu_shell_append(GTK_MENU_SHELL(c->popup), item);
  }
  GtkWidget *item = gtk_menu_item_new_with_label("set limits");
  g_signal_connect(item, "activate", G_CALLBACK(LimitsItem), c);
  gtk_menu_shell_append(GTK_MENU_SHELL(c->popup), item);
  gtk_widget_show_all(c->popup);
  MakeLimitsDialog(c);

  // A valid pair is applied and its automatic flag cleared, so later data does not widen that
  // axis. The default pair 0, 0 fails the test and leaves the axis automatic.
  if (limits) {
    if (limits->xmax > limits->xmin) {
      ChartSetXRange(c, limits->xmin, limits->xmax);
      c->auto_x = 0;
    }
    if (limits->ymax > limits->ymin) {
      ChartSetYRange(c, limits->ymin, limits->ymax);
      c->auto_y = 0;
    }
  }
  gtk_widget_show_all(c->window);
  Repaint(c);
  return c;
}

// Room for `capacity` values while the chart is open. After closing the array is empty, so a
// caller must check `closed` before writing; the same holds for ChartY.
double *ChartX(ChartDisplay *chart) { return chart->X.data(); }

std::vector<std::vector<double>> &ChartY(ChartDisplay *chart) { return chart->Y; }

void UpdateChartDisplay(ChartDisplay *c, double x, const double *values) {
  // A full chart ignores further points instead of growing, and nothing is redrawn.
  if (c->closed || c->count >= c->capacity) return;
  c->X[c->count] = x;
  for (int i = 0; i < c->nsets; ++i) c->Y[i][c->count] = values[i];
  // Counted before SetPoints and AutoRanges, which take the number of points from `count` in a
  // time series and would otherwise miss the new one.
  c->count++;
  SetPoints(c);
  AutoRanges(c, false);
  Repaint(c);
}

// `x` and each of the `nsets` arrays in `y` must hold `capacity` values, as that many are copied
// regardless of `count`. Afterwards the chart counts as full, so UpdateChartDisplay adds nothing
// more.
void PlotChartDisplay(ChartDisplay *c, const double *x, const double *const *y) {
  if (c->closed) return;
  std::copy(x, x + c->capacity, c->X.begin());
  for (int i = 0; i < c->nsets; ++i) std::copy(y[i], y[i] + c->capacity, c->Y[i].begin());
  c->count = c->capacity;
  SetPoints(c);
  AutoRanges(c, false);
  // SetRange places the shape only when a range changes. This call also covers a new floor,
  // surface or set of marks within an unchanged range.
  PlaceShape(c);
  Repaint(c);
}

void UpdateChartAnimation(ChartDisplay *c, const char *text) {
  if (c->closed) return;
  // Callers fill X and Y directly without touching `count`, so a time series is marked full here
  // to have its points drawn.
  if (c->kind == ChartTimeSeries) c->count = c->capacity;
  SetPoints(c);
  AutoRanges(c, true);
  PlaceShape(c);
  if (text && c->time_label) gtk_label_set_text(GTK_LABEL(c->time_label), text);
  Repaint(c);
}

// The four extra sets are made on the first call; later calls replace the heights and marks.
// Nothing reaches the plot until PlaceShape runs at the next redraw or range change.
void ChartSetShape(ChartDisplay *c, double floor, int has_surface, double surface,
                   const std::vector<double> &tx, const std::vector<double> &ty,
                   const std::vector<double> &cx, const std::vector<double> &cy) {
  if (c->closed) return;
  if (!c->shape) {
    c->shape = 1;
    c->floor_set = AddSet(c, "sienna", 3);
    c->surface_set = AddSet(c, "dodger blue", 2);
    c->terminal_set = AddSet(c, "black", 1);
    c->connector_set = AddSet(c, "dark green", 1);
    GdkColor black = Colour("black"), green = Colour("dark green");
    // Without a connector the terminals and connectors appear as separate symbols, not joined by a
    // line.
    gtk_plot_data_set_connector(GTK_PLOT_DATA(c->terminal_set), GTK_PLOT_CONNECT_NONE);
    gtk_plot_data_set_symbol(GTK_PLOT_DATA(c->terminal_set), GTK_PLOT_SYMBOL_SQUARE,
                             GTK_PLOT_SYMBOL_FILLED, 9, 1, &black, &black);
    gtk_plot_data_set_connector(GTK_PLOT_DATA(c->connector_set), GTK_PLOT_CONNECT_NONE);
    gtk_plot_data_set_symbol(GTK_PLOT_DATA(c->connector_set), GTK_PLOT_SYMBOL_DIAMOND,
                             GTK_PLOT_SYMBOL_FILLED, 7, 1, &green, &green);
  }
  c->floor = floor;
  c->has_surface = has_surface;
  c->surface = surface;
  c->term_x = tx;
  c->term_y = ty;
  c->conn_x = cx;
  c->conn_y = cy;
}

GdkPixbuf *ChartPixbuf(ChartDisplay *c) {
  if (c->closed) return nullptr;
  GtkPlotCanvas *canvas = GTK_PLOT_CANVAS(c->canvas);
  // Painted first so that the image holds the latest points and ranges, even if the screen has not
  // been redrawn yet.
  gtk_plot_canvas_paint(canvas);
  if (!canvas->pixmap) return nullptr;
  int w = 0, h = 0;
  gdk_drawable_get_size(canvas->pixmap, &w, &h);
  return gdk_pixbuf_get_from_drawable(nullptr, canvas->pixmap, nullptr, 0, 0, 0, 0, w, h);
}

// The dialog and popup go first, because destroying the window runs WindowDestroyed, which clears
// both pointers. A null or already closed chart is ignored, so a second call does no harm.
void quitPlot(ChartDisplay *c) {
  if (!c || c->closed) return;
  if (c->limits) gtk_widget_destroy(c->limits);
  c->limits = nullptr;
  if (c->popup) gtk_widget_destroy(c->popup);
  c->popup = nullptr;
  if (c->window) gtk_widget_destroy(c->window);  // WindowDestroyed marks it closed
  c->closed = 1;
}

void ChartRange(ChartDisplay *c, double *xmin, double *xmax, double *ymin, double *ymax) {
  *xmin = *xmax = *ymin = *ymax = 0;
  if (c->closed) return;
  gtk_plot_get_xrange(Plot(c), xmin, xmax);
  gtk_plot_get_yrange(Plot(c), ymin, ymax);
}

namespace {

// Needs max > min. A range of 0 to 0.5 gets a step of NiceNumber(1, 0.0625) = 0.05 and, as
// log10(0.00625) is about -2.2, two decimals. A range of 0 to 10 gets step 1 and no decimals. The
// return value tells the caller whether to repaint.
int SetRange(ChartDisplay *c, bool x, double min, double max) {
  if (c->closed) return 0;
  double lo, hi;
  if (x)
    gtk_plot_get_xrange(Plot(c), &lo, &hi);
  else
    gtk_plot_get_yrange(Plot(c), &lo, &hi);
  int &applied = x ? c->x_set : c->y_set;
  // The same range is skipped only once one has been applied. Asking for 0 to 1 on a new chart
  // must still go through, or ticks and labels would never be set for it.
  if (lo == min && hi == max && applied) return 0;
  applied = 1;
  if (x)
    gtk_plot_set_xrange(Plot(c), min, max);
  else
    gtk_plot_set_yrange(Plot(c), min, max);
  gtk_plot_set_ticks(Plot(c), x ? GTK_PLOT_AXIS_X : GTK_PLOT_AXIS_Y,
                     NiceNumber(1, (max - min) / 8), 1);
  int d = static_cast<int>(std::log10((max - min) / 80));  // truncated toward zero
  int decimals = d < 0 ? -d : 0;
  for (GtkPlotAxisPos pos : x ? std::vector<GtkPlotAxisPos>{GTK_PLOT_AXIS_BOTTOM, GTK_PLOT_AXIS_TOP}
                              : std::vector<GtkPlotAxisPos>{GTK_PLOT_AXIS_LEFT, GTK_PLOT_AXIS_RIGHT})
    gtk_plot_axis_set_labels_style(gtk_plot_get_axis(Plot(c), pos), GTK_PLOT_LABEL_FLOAT,
                                   decimals);
  // The surface and floor lines have to be stretched to the range just set.
  PlaceShape(c);
  return 1;
}

}  // namespace

int ChartSetXRange(ChartDisplay *c, double min, double max) { return SetRange(c, true, min, max); }

int ChartSetYRange(ChartDisplay *c, double min, double max) { return SetRange(c, false, min, max); }

void ChartTicks(ChartDisplay *c, int x, double *step, int *decimals) {
  *step = 0;
  *decimals = 0;
  if (c->closed) return;
  GtkPlotAxis *axis = x ? Plot(c)->bottom : Plot(c)->left;
  *step = axis->ticks.step;
  *decimals = axis->label_precision;
}

// Overwrites the four entries with the present ranges, so text left over from a cancelled edit is
// dropped.
void ChartOpenLimits(ChartDisplay *c) {
  if (c->closed) return;
  if (!c->limits) MakeLimitsDialog(c);
  double v[4];
  ChartRange(c, &v[0], &v[1], &v[2], &v[3]);
  for (int k = 0; k < 4; ++k) {
    char text[64];
    g_snprintf(text, sizeof text, "%g", v[k]);
    gtk_entry_set_text(GTK_ENTRY(c->limit_entry[k]), text);
  }
  gtk_widget_show(c->limits);
  gtk_window_present(GTK_WINDOW(c->limits));
}

// All four entries are checked before anything is applied, so a bad one leaves the plot unchanged.
// The automatic flags are not touched: an axis that was automatic goes on widening from the limits
// entered here.
int ChartApplyLimits(ChartDisplay *c) {
  if (c->closed || !c->limits) return 1;
  double v[4];
  bool bad[4] = {};
  bool any = false;
  for (int k = 0; k < 4; ++k) {
    const char *text = gtk_entry_get_text(GTK_ENTRY(c->limit_entry[k]));
    char *end = nullptr;
    v[k] = std::strtod(text, &end);
    while (end && *end == ' ') ++end;
    // An empty entry leaves end at text and is bad. "12 " passes because trailing blanks are
    // skipped, "12x" does not, and "inf" or "nan", which strtod accepts, fail the finite test.
    bad[k] = end == text || (end && *end != '\0') || !std::isfinite(v[k]);
    any = any || bad[k];
  }
  // The ends are compared only when every entry is a number. Equal ends count as bad too: xmin 5
  // with xmax 5 marks both.
  if (!any) {
    if (v[0] >= v[1]) bad[0] = bad[1] = any = true;
    if (v[2] >= v[3]) bad[2] = bad[3] = any = true;
  }
  for (int k = 0; k < 4; ++k) MarkEntry(c->limit_entry[k], bad[k]);
  if (any) return 1;
  int changed = ChartSetXRange(c, v[0], v[1]);
  // The |= form runs the y call even when x has already changed; a short-circuit || would skip it.
  changed |= ChartSetYRange(c, v[2], v[3]);
  if (changed) Repaint(c);
  gtk_widget_hide(c->limits);
  return 0;
}

int ChartLimitMarked(ChartDisplay *c, int k) {
  if (c->closed || !c->limits || k < 0 || k > 3) return 0;
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(c->limit_entry[k]), "bad"));
}

// Hiding a set affects drawing only: its points are still stored and still widen the automatic y
// range.
void ChartToggleSet(ChartDisplay *c, int n) {
  if (c->closed || n < 1 || n > c->nsets) return;
  GtkWidget *set = c->data[n - 1];
  if (GTK_WIDGET_VISIBLE(set))
    gtk_widget_hide(set);
  else
    gtk_widget_show(set);
  Repaint(c);
}

int ChartSetVisible(ChartDisplay *c, int n) {
  if (c->closed || n < 1 || n > c->nsets) return 0;
  return GTK_WIDGET_VISIBLE(c->data[n - 1]) ? 1 : 0;
}

void ChartPlotArea(ChartDisplay *c, double *left, double *top, double *width, double *height) {
  *left = kLeft * kWidth;
  *top = kTop * kCanvasHeight;
  *width = (kRight - kLeft) * kWidth;
  *height = (kBottom - kTop) * kCanvasHeight;
  // The present pixmap size is used so that clicks still match after the window is resized. At 600
  // x 468 the area starts at x = 90, y = 37.44 and measures 480 x 383.76; a closed chart reports
  // these nominal figures.
  if (!c->closed && c->canvas) {
    GtkPlotCanvas *canvas = GTK_PLOT_CANVAS(c->canvas);
    *left = kLeft * canvas->pixmap_width;
    *top = kTop * canvas->pixmap_height;
    *width = (kRight - kLeft) * canvas->pixmap_width;
    *height = (kBottom - kTop) * canvas->pixmap_height;
  }
}

// Nudges one end of an axis by 5% of its range. With y from 0 to 10, a left click beside the top
// end gives 0 to 10.5 and a right click 0 to 9.5; beside the bottom end they give 0.5 to 10 and
// -0.5 to 10. Other buttons, left clicks inside the plot and clicks above or to the right of it
// change nothing.
void ChartClick(ChartDisplay *c, int button, double x, double y) {
  if (c->closed) return;
  double left, top, width, height;
  ChartPlotArea(c, &left, &top, &width, &height);
  bool inside = x >= left && x <= left + width && y >= top && y <= top + height;
  if (button == 3 && inside) {
    gtk_menu_popup(GTK_MENU(c->popup), nullptr, nullptr, nullptr, nullptr, 3,
                   gtk_get_current_event_time());
    return;
  }
  int sign = button == 1 ? 1 : button == 3 ? -1 : 0;
  if (sign == 0) return;
  double xmin, xmax, ymin, ymax;
  ChartRange(c, &xmin, &xmax, &ymin, &ymax);
  int changed = 0;
  if (x < left) {
    double step = sign * 0.05 * (ymax - ymin);
    // Pixel y grows downward, so the top of the area is the ymax end. A click counts within 20% of
    // the height on either side of an end; the middle of the axis does nothing.
    if (std::fabs(y - top) <= 0.2 * height)
      changed = ChartSetYRange(c, ymin, ymax + step);
    else if (std::fabs(y - (top + height)) <= 0.2 * height)
      changed = ChartSetYRange(c, ymin + step, ymax);
  } else if (y > top + height) {
    double step = sign * 0.05 * (xmax - xmin);
    if (std::fabs(x - left) <= 0.2 * width)
      changed = ChartSetXRange(c, xmin + step, xmax);
    else if (std::fabs(x - (left + width)) <= 0.2 * width)
      changed = ChartSetXRange(c, xmin, xmax + step);
  }
  if (changed) Repaint(c);
}

int ChartPrintPS(ChartDisplay *c, const char *path) {
  if (c->closed) return 1;
  // The export function takes a non-const string, so it gets a writable copy that includes the
  // final zero.
  std::vector<char> name(path, path + std::strlen(path) + 1);
  gboolean ok = gtk_plot_canvas_export_ps(GTK_PLOT_CANVAS(c->canvas), name.data(),
                                          GTK_PLOT_LANDSCAPE, FALSE, GTK_PLOT_LETTER);
  // Success needs both the exporter's own result and a regular file at the path.
  return ok && g_file_test(path, G_FILE_TEST_IS_REGULAR) ? 0 : 1;
}

int ChartExportPNG(ChartDisplay *c, const char *path, std::string *why) {
  GdkPixbuf *pixbuf = ChartPixbuf(c);
  if (!pixbuf) {
    if (why) *why = "the chart is closed";
    return 1;
  }
  GError *error = nullptr;
  gboolean ok = gdk_pixbuf_save(pixbuf, path, "png", &error, nullptr);
  // Released before the result is tested, so that both outcomes free the image; the error is freed
  // separately once its text has been copied.
  g_object_unref(pixbuf);
  if (!ok) {
    if (why) *why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return 1;
  }
  return 0;
}
