// Solution control window, tabulated results and the charts of a solution.
#include "gui/control.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gui/dialog.h"
#include "gui/playback.h"
#include "gui/plot.h"
#include "gui/shell.h"
#include "gui/util.h"
#include "results/res2mat.h"
#include "results/results.h"
#include "results/rotate.h"
#include "solver/tension.h"

// The window that a hook without a usable `ctl` falls back on. Building a window or starting a run
// in it makes it active, and it becomes null when that window is destroyed.
ControlWindow *active_ctlparam = nullptr;
// The results file that ForgetResults may delete. It stays empty for results opened from a file,
// so the user's own file is not removed.
std::string last_results_file;

namespace {

constexpr double kLbs = 4.4482216;  // newtons per pound-force

// Borrowed, not owned: ControlInitialize sets it, and CloseSolution clears it when the record's
// solution goes. The update and restore buttons write through it.
Analysis *aptr = nullptr;            // the record of the running solution
std::unique_ptr<Analysis> baseline;  // that record as the run started
// BuildControl and ShowStoredResults add to this list and CloseSolution removes from it. Since
// only addresses are compared, a pointer of doubtful age can be looked up without being followed.
std::vector<Solution *> g_alive;     // solutions whose windows exist
Solution *g_last = nullptr;          // the last solution shown

// In entry order, three to a table row: static, outer and dynamic parameters, then time step,
// duration and ramp, then the progress row. Entries 2, 5, 8 and 13 are iteration counts and so
// have no decimals.
const char *const kFormats[CtlEntryCount] = {"%g",   "%g",   "%.0f", "%.3f", "%g",
                                             "%.0f", "%.3f", "%g",   "%.0f", "%g",
                                             "%g",   "%g",   "%g",   "%.0f", "%g"};

// Tries the problem's own link, then the active window, then the last solution shown. The result
// can be null, so callers pass it through SolutionAlive before using it.
Solution *OwnerOf(const Problem *p) {
  if (p && p->solution) return p->solution;
  return active_ctlparam ? active_ctlparam->solution : g_last;
}

// The value always travels as a double, so each format has to be a floating one; that is why
// iteration counts use "%.0f" and not "%d".
void SetEntry(GtkWidget *entry, const char *format, double value) {
  char text[64];
  g_snprintf(text, sizeof text, format, value);
  gtk_entry_set_text(GTK_ENTRY(entry), text);
}

// The analysis field of entry k (null for the progress entries).
double *Field(Analysis *a, int k) {
  // Returning the address lets reading and storing share one mapping: FillControl reads through it
  // and UpdateParameters writes through it.
  switch (k) {
    case CtlStaticRelax:
      return &a->static_relaxation;
    case CtlStaticTol:
      return &a->static_tolerance;
    case CtlOuterRelax:
      return &a->outer_relaxation;
    case CtlOuterTol:
      return &a->outer_tolerance;
    case CtlDynRelax:
      return &a->dynamic_relaxation;
    case CtlDynTol:
      return &a->dynamic_tolerance;
    case CtlTimeStep:
      return &a->dt;
    case CtlDuration:
      return &a->duration;
    case CtlRamp:
      return &a->ramp_time;
    default:
      return nullptr;
  }
}
// The counterpart of Field for integer members. Each parameter entry is known to exactly one of
// the two, so callers try both and act on the one that is not null.
int *IntField(Analysis *a, int k) {
  switch (k) {
    case CtlStaticIt:
      return &a->static_it;
    case CtlOuterIt:
      return &a->outer_it;
    case CtlDynIt:
      return &a->dynamic_it;
    default:
      return nullptr;
  }
}

// Whether a value entered in entry k may be stored.
bool Accepted(int k, double v) {
  // A static relaxation of 1.2 is refused, while an outer one of 1.2 passes. Every test is phrased
  // so that a NaN, which strtod can read from text, compares false and is refused too.
  switch (k) {
    case CtlStaticRelax:
      return v > 0 && v <= 1;
    case CtlDynRelax:
      return v > 0 && v <= 1;
    case CtlOuterRelax:
      return v > 0;  // a negative factor drives the ends away
    case CtlRamp:
      return v >= 0;
    case CtlDuration:
      return false;  // never read back
    default:
      return v > 0;
  }
}

// The window a hook's `ctl` names: a control window or a Solution (the
// driver passes either); the active window for null or anything else.
ControlWindow *Ctl(void *ctl) {
  // The pointer is compared with known addresses and never cast, since its type is not known. A
  // solution whose control window is gone leads to the active window.
  for (Solution *s : g_alive) {
    if (ctl == s) return s->controls ? s->controls : active_ctlparam;
    if (s->controls && ctl == s->controls) return s->controls;
  }
  return active_ctlparam;
}

// --- Sink ---

void SinkMessage(const char *text, void *ctl) {
  ControlWindow *c = Ctl(ctl);
  // With no window to write into, the text goes into a message box so that it is still seen.
  if (!c) {
    MessageBox(text, toplevel, GTK_MESSAGE_ERROR);
    return;
  }
  ControlAppend(c, text);
}

void SinkError(const char *text, void *ctl) {
  // Printed and flushed first, so the text is out before any dialog can hold up the call.
  std::fprintf(stderr, "%s\n", text);
  std::fflush(stderr);
  SinkMessage(text, ctl);
}

// The solver calls this in the middle of a run, and button handlers run inside it: on return,
// userQuit may be set and the analysis record may have new values. The pause loop sleeps in
// gtk_main_iteration until an event arrives, and it reads active_ctlparam anew each round because
// a handler may have changed it.
void SinkEvents(void *) {
  while (gtk_events_pending()) gtk_main_iteration();
  // The main window was closed meanwhile: stop the run.
  if (!toplevel && active_ctlparam && active_ctlparam->solution)
    active_ctlparam->solution->userQuit = 1;
  // "pause" held in: stay here, handling events, until it is released.
  while (active_ctlparam && active_ctlparam->pause &&
         gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(active_ctlparam->pause)) &&
         !(active_ctlparam->solution && active_ctlparam->solution->userQuit))
    gtk_main_iteration();
}

void SinkInfo(double x, int it, double err, void *ctl) {
  ControlWindow *c = Ctl(ctl);
  if (!c) return;
  // The time changes less often than the iteration count, so its entry is rewritten only for a new
  // value. ControlStep keeps the same last_time.
  if (x != c->last_time) {
    SetEntry(c->entry[CtlTime], kFormats[CtlTime], x);
    c->last_time = x;
  }
  SetEntry(c->entry[CtlIter], kFormats[CtlIter], it);
  SetEntry(c->entry[CtlError], kFormats[CtlError], err);
  c->last_iterations = it;
}

void SinkInitialize(Analysis *a, void *ctl, int flags) {
  // A null `ctl` stays null here instead of becoming the active window, which leaves that choice
  // to ControlInitialize.
  ControlWindow *c = ctl ? Ctl(ctl) : nullptr;
  // Nothing but the display is refreshed: the baseline for "restore", the running mark and the
  // step count stay as the start of the run set them.
  if (flags == 0) {  // a solver changed the record: show it again
    FillControl(c ? c : active_ctlparam, a);
    return;
  }
  ControlInitialize(a, c, flags);
}

void SinkMakePlots(Solution *s, int flags) { MakePlots(s, flags); }

// The run was stopped: its file is complete now, so a save asked for during
// the run is made before the solution (and its temporary file) goes.
void SinkQuit(Solution *s) {
  if (!SolutionAlive(s)) return;
  if (ControlWindow *c = s->controls) {
    // Cleared first, because CloseSolution does not free a running solution but only asks it to
    // stop. The copy has to precede the close, which deletes the file it is made from.
    c->running = 0;
    MakePendingCopy(c);
  }
  CloseSolution(s);
}

void SinkStep(double t, double dt, int iterations, const char *, void *ctl) {
  if (ControlWindow *c = Ctl(ctl)) ControlStep(c, t, dt, iterations);
}

// The static answer of a dynamic run, before its first step: the table,
// and the charts start from it (the state at t = 0).
void SinkTabulate(Problem *p, Environment *e) {
  TabulateResults(p, e);
  Solution *s = OwnerOf(p);
  // Charts are fed here only for a dynamic run that plots its progress; the table is filled in any
  // case.
  if (!SolutionAlive(s) || s->static_only || !s->plotProgress) return;
  PlotSnaps(p, e);
  // The point at t = 0 is added only while no open time-series chart holds a point, so a repeated
  // call does not plot it twice. Slot 1 is position and slot 3 is tension, as in MakePlots.
  bool empty = true;
  for (int slot : {1, 3})
    if (s->tsPlot[slot] && !s->tsPlot[slot]->closed && s->tsPlot[slot]->count > 0) empty = false;
  if (empty) PlotTime(0.0, p, e);
}

// --- Buttons ---

void QuitClicked(GtkButton *, gpointer data) { QuitSolution(static_cast<ControlWindow *>(data)); }
void UpdateClicked(GtkButton *, gpointer data) {
  UpdateParameters(static_cast<ControlWindow *>(data));
}
void RestoreClicked(GtkButton *, gpointer data) {
  RestoreParameters(static_cast<ControlWindow *>(data));
}
void SaveClicked(GtkButton *, gpointer data) { SaveSolution(static_cast<ControlWindow *>(data)); }
void MatlabClicked(GtkButton *, gpointer data) {
  MatlabSolution(static_cast<ControlWindow *>(data));
}
gboolean DeleteEvent(GtkWidget *, GdkEvent *, gpointer data) {
  QuitSolution(static_cast<ControlWindow *>(data));
  return TRUE;  // the window closes only through the solution
}

// Builds a grid with a heading row and a label column around nrows rows of three entries, and
// records the entries in the window from index `first` on. Labels, `first` and the entry numbers
// have to agree, as nothing else ties a box to its parameter.
GtkWidget *EntryTable(ControlWindow *c, const char *const *rows, int nrows, const char *const *cols,
                      int first) {
  GtkWidget *table = gtk_table_new(nrows + 1, 4, FALSE);
  gtk_table_set_col_spacings(GTK_TABLE(table), 4);
  for (int j = 0; j < 3; ++j)
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(cols[j]), j + 1, j + 2, 0, 1);
  for (int i = 0; i < nrows; ++i) {
    GtkWidget *label = gtk_label_new(rows[i]);
    gtk_misc_set_alignment(GTK_MISC(label), 0, 0.5);
    gtk_table_attach_defaults(GTK_TABLE(table), label, 0, 1, i + 1, i + 2);
    for (int j = 0; j < 3; ++j) {
      GtkWidget *e = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(e), 12);
      // With first = 0, row 2 ("dynamic") and column 1 ("tolerance") give entry 7; with first = 12
      // the same formula numbers the progress row 12 to 14.
      c->entry[first + 3 * i + j] = e;
      gtk_table_attach_defaults(GTK_TABLE(table), e, j + 1, j + 2, i + 1, i + 2);
    }
  }
  return table;
}

// Place a result window 20 pixels right of and below the previous one.
void PositionResult(Solution *s, GtkWidget *window) {
  // Steps are counted per control window: with that window at (100, 50), its third result window
  // goes to (160, 110).
  ControlWindow *c = s ? s->controls : nullptr;
  static int g_unattached = 0;  // result windows of solutions without a control window
  int x = 20, y = 20, n = 0;
  if (c && c->window) {
    gtk_window_get_position(GTK_WINDOW(c->window), &x, &y);
    n = ++c->positioned;
  } else {
    // Without a control window the steps start from (20, 20) and wrap after ten, so a long session
    // does not walk off the screen: the 13th window is placed like the 3rd, at (80, 80).
    n = ++g_unattached % 10;
  }
  gtk_window_move(GTK_WINDOW(window), x + 20 * n, y + 20 * n);
}

void TableSaveItem(gpointer data, guint, GtkWidget *) {
  ResultsTable *t = static_cast<ResultsTable *>(data);
  GtkWidget *check = gtk_check_button_new_with_label("include headers");
  // The dialog writes the state of the check box here. Only the fixed-column format uses it; the
  // CSV file always has its heading line.
  int headers = 1;
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), TRUE);
  char *name = FilenameFromDialog("save table", t->window, 1, &prev_file, "*.csv", "CSV tables",
                                  check, &headers);
  if (!name) return;
  // CSV, unless a text file (".txt") is asked for: then the fixed columns.
  std::string path = name;
  g_free(name);
  // The name has to be longer than the ending itself, so "a.txt" gives fixed columns while a bare
  // ".txt" is written as CSV. The comparison is case-sensitive.
  bool csv = !(path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0);
  // Only the last path component is searched, so a dot in a directory name does not count:
  // "runs.v2/table" becomes "runs.v2/table.csv", while "table.dat" is kept.
  if (csv && BaseName(path.c_str()).find('.') == std::string::npos) path += ".csv";
  int r = csv ? SaveTableCSV(t, path.c_str()) : SaveTable(t, path.c_str(), headers);
  if (r != 0) {
    std::string text = "could not write " + path + ": " + std::strerror(errno);
    MessageBox(text.c_str(), t->window, GTK_MESSAGE_ERROR);
  }
}

void TablePrintItem(gpointer, guint, GtkWidget *) {}

// Runs when the table window goes, whether the user closed it or CloseResultDisplays did. In the
// second case t->solution is already null, so the solution is not touched. Otherwise its table
// pointer is reset, and the next TabulateResults builds a new window.
void TableDestroyed(GtkWidget *, gpointer data) {
  ResultsTable *t = static_cast<ResultsTable *>(data);
  if (t->solution && SolutionAlive(t->solution) && t->solution->table == t)
    t->solution->table = nullptr;
  // Drops the reference from gtk_tree_store_new; the view holds one of its own.
  if (t->store) g_object_unref(t->store);
  delete t;
}

// "%.1f%%" in red from 100% up.
void PercentCell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                 gpointer column) {
  // The stored value is a fraction and the column number arrives packed in the pointer: 0.85 shows
  // "85.0%" in black, 1.02 shows "102.0%" in red. A NaN leaves the text empty, and since NaN >= 1
  // is false the colour is black.
  float v = 0;
  gtk_tree_model_get(model, iter, GPOINTER_TO_INT(column), &v, -1);
  char text[32] = "";
  if (!std::isnan(v)) g_snprintf(text, sizeof text, "%.1f%%", v * 100.0);
  // Text and colour are set on every call, because one renderer draws all rows of the column and
  // would keep the red of the row before.
  g_object_set(cell, "text", text, "foreground", v >= 1 ? "red" : "black", nullptr);
}

void NumberCell(GtkTreeViewColumn *, GtkCellRenderer *cell, GtkTreeModel *model, GtkTreeIter *iter,
                gpointer column) {
  float v = 0;
  gtk_tree_model_get(model, iter, GPOINTER_TO_INT(column), &v, -1);
  char text[32];
  g_snprintf(text, sizeof text, "%.2f", v);
  g_object_set(cell, "text", text, nullptr);
}

// In column order: the view looks a title up by column number, and SaveTable prints them in
// sequence above its values.
const char *const kTableTitles[TblColumnCount] = {
    "node", "s", "z", "depth", "x", "Fx", "Fz", "tension (lbs)", "% swl", "% yield"};

// One row's numbers from a node.
void NodeValues(const Node &n, const Environment *e, float out[TblColumnCount]) {
  double fx = 0, fy = 0, fz = 0;
  TensionToGlobal(&n, 1, &fx, &fy, &fz);
  double t = NodeTension(&n);
  // A material set on the node itself takes precedence over that of its segment. With neither,
  // both percentages come out blank.
  const Material *m = n.material ? n.material : (n.segment ? n.segment->material : nullptr);
  out[TblS] = n.s;
  // The node's x is the vertical coordinate and its y the horizontal one, while the table calls
  // the vertical z. Hence z comes from x, x from y, and below Fx from fy and Fz from fx.
  out[TblZ] = n.x;
  out[TblDepth] = (e ? e->depth : 0) - n.x;
  out[TblX] = n.y;
  out[TblFx] = fy / kLbs;
  out[TblFz] = fx / kLbs;
  // Shown in pounds-force, so 4448.2 N appears as about 1000. The two shares below use the
  // unconverted tension, as the material limits are in the same unit as t.
  out[TblTension] = t / kLbs;
  // A material that gives no limit has no share of it: shown blank, never
  // as a reassuring 0 %.
  out[TblSwl] = m && m->swl > 0 ? static_cast<float>(t / m->swl) : NAN;
  out[TblYield] = m && m->yield > 0 ? static_cast<float>(t / m->yield) : NAN;
}

void SetRow(GtkTreeStore *store, GtkTreeIter *it, const std::string &name,
            const float v[TblColumnCount]) {
  // Pairs of column number and value, closed by -1; a missing end mark would make GTK read past
  // the arguments.
  gtk_tree_store_set(store, it, TblName, name.c_str(), TblS, v[TblS], TblZ, v[TblZ], TblDepth,
                     v[TblDepth], TblX, v[TblX], TblFx, v[TblFx], TblFz, v[TblFz], TblTension,
                     v[TblTension], TblSwl, v[TblSwl], TblYield, v[TblYield], -1);
}

}  // namespace

// --- Control window ---

ControlWindow *BuildControl(Solution *s) {
  // Lives until CloseSolution deletes it, or QuitSolution when a playback window keeps the
  // solution going.
  ControlWindow *c = new ControlWindow;
  c->solution = s;
  s->controls = c;
  // Entered once at most: CloseSolution erases a single entry, so a duplicate would leave a
  // dangling pointer in the list.
  if (std::find(g_alive.begin(), g_alive.end(), s) == g_alive.end()) g_alive.push_back(s);
  c->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(c->window), "Orva Varlo Solution Control");
  g_signal_connect(c->window, "delete_event", G_CALLBACK(DeleteEvent), c);
  GtkWidget *vbox = gtk_vbox_new(FALSE, 4);
  gtk_container_set_border_width(GTK_CONTAINER(vbox), 5);
  gtk_container_add(GTK_CONTAINER(c->window), vbox);
  const char *const rows1[] = {"static", "outer", "dynamic"};
  const char *const cols1[] = {"relaxation", "tolerance", "iterations"};
  const char *const rows2[] = {"dynamic"};
  const char *const cols2[] = {"time-step", "duration", "ramp-time"};
  const char *const rows3[] = {"progress"};
  const char *const cols3[] = {"time", "iter", "error"};
  // The start indices 0, 9 and 12 continue one numbering over the three tables: nine solver
  // parameters, three time values, three progress values.
  gtk_box_pack_start(GTK_BOX(vbox), EntryTable(c, rows1, 3, cols1, 0), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), gtk_hseparator_new(), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(vbox), EntryTable(c, rows2, 1, cols2, 9), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(vbox), gtk_hseparator_new(), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(vbox), EntryTable(c, rows3, 1, cols3, 12), FALSE, FALSE, 0);
  c->progress = gtk_progress_bar_new();
  // Set before the show_all at the end of this function, so the bar stays hidden until
  // ControlInitialize shows it for a dynamic run.
  gtk_widget_set_no_show_all(c->progress, TRUE);
  gtk_box_pack_start(GTK_BOX(vbox), c->progress, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(vbox), gtk_hseparator_new(), FALSE, FALSE, 2);
  // The progress row is output only, and so is the duration, which UpdateParameters never takes
  // back from its entry.
  for (int k = CtlTime; k <= CtlError; ++k)
    gtk_editable_set_editable(GTK_EDITABLE(c->entry[k]), FALSE);
  gtk_editable_set_editable(GTK_EDITABLE(c->entry[CtlDuration]), FALSE);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_size_request(scroll, 420, 140);
  c->messages = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(c->messages), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c->messages), GTK_WRAP_WORD);
  gtk_container_add(GTK_CONTAINER(scroll), c->messages);
  gtk_box_pack_start(GTK_BOX(vbox), scroll, TRUE, TRUE, 0);
  GtkWidget *buttons = gtk_hbox_new(TRUE, 4);
  // A row without a callback becomes a toggle button. "pause" needs no handler, since SinkEvents
  // looks at its state while the run goes on.
  struct {
    const char *label;
    GtkWidget **widget;
    GCallback cb;
  } const defs[] = {{"quit", &c->quit, G_CALLBACK(QuitClicked)},
                    {"pause", &c->pause, nullptr},
                    {"update", &c->update, G_CALLBACK(UpdateClicked)},
                    {"restore", &c->restore, G_CALLBACK(RestoreClicked)},
                    {"save", &c->save, G_CALLBACK(SaveClicked)},
                    {"matlab", &c->matlab, G_CALLBACK(MatlabClicked)}};
  for (const auto &d : defs) {
    *d.widget =
        d.cb ? gtk_button_new_with_label(d.label) : gtk_toggle_button_new_with_label(d.label);
    if (d.cb) g_signal_connect(*d.widget, "clicked", d.cb, c);
    gtk_box_pack_start(GTK_BOX(buttons), *d.widget, TRUE, TRUE, 0);
  }
  gtk_box_pack_start(GTK_BOX(vbox), buttons, FALSE, FALSE, 0);
  gtk_widget_show_all(c->window);
  active_ctlparam = c;
  return c;
}

MessageSink ControlSink() {
  // Starts from the desktop sink and replaces the hooks that concern a solution window; any hook
  // not set here keeps its desktop behaviour.
  MessageSink sink = DesktopSink();
  sink.message = SinkMessage;
  sink.error = SinkError;
  sink.process_events = SinkEvents;
  sink.info = SinkInfo;
  sink.dialog_initialize = SinkInitialize;
  sink.make_plots = SinkMakePlots;
  sink.plot_time = PlotTime;
  sink.plot_snaps = PlotSnaps;
  sink.tabulate = SinkTabulate;
  sink.quit = SinkQuit;
  sink.step = SinkStep;
  return sink;
}

void ControlInitialize(Analysis *a, ControlWindow *ctl, int flags) {
  aptr = a;
  // A null `ctl` leaves the active window in place, and the run then reports there.
  if (ctl) active_ctlparam = ctl;
  ControlWindow *c = active_ctlparam;
  // Copied before any "update" can alter the record, so this is the state "restore" goes back to.
  // It is taken even when there is no window.
  baseline = std::make_unique<Analysis>(*a);
  if (!c) return;
  // While this is set, CloseSolution and QuitSolution only ask the run to stop, SaveSolution
  // postpones its copy and MatlabSolution declines.
  c->running = 1;
  c->step_time = -1;
  // A count of zero makes the next ControlStep announce the run in the message pane.
  c->steps = 0;
  if (flags & 2) {
    // A dynamic run: the bar shows how far it has got.
    char text[96];
    g_snprintf(text, sizeof text, "t = 0 s of %g s", a->duration);
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c->progress), 0.0);
    gtk_progress_bar_set_text(GTK_PROGRESS_BAR(c->progress), text);
    gtk_widget_show(c->progress);
  } else {
    gtk_widget_hide(c->progress);
  }
  // Charts open before the control window is presented, so it ends up in front of them.
  if (c->solution && c->solution->plotProgress) MakePlots(c->solution, flags);
  gtk_window_present(GTK_WINDOW(c->window));
  FillControl(c, a);
}

void ControlAppend(ControlWindow *c, const char *text) {
  // Without a window the text goes to the active one, and without that it is dropped.
  if (!c) c = active_ctlparam;
  if (!c || !c->messages) return;
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->messages));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, text, -1);
  // The end is fetched again after each insertion, since changing the buffer invalidates iterators
  // held from before.
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_insert(buffer, &end, "\n", -1);
  // Moving the cursor to the end carries the insert mark along, and scrolling to that mark keeps
  // the newest line in view.
  GtkTextMark *mark = gtk_text_buffer_get_insert(buffer);
  gtk_text_buffer_get_end_iter(buffer, &end);
  gtk_text_buffer_place_cursor(buffer, &end);
  gtk_text_view_scroll_mark_onscreen(GTK_TEXT_VIEW(c->messages), mark);
}

std::string ControlMessages(ControlWindow *c) {
  if (!c || !c->messages) return "";
  GtkTextBuffer *buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(c->messages));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buffer, &a, &b);
  // GTK allocates this text, so it is copied into the string and freed before returning.
  char *text = gtk_text_buffer_get_text(buffer, &a, &b, FALSE);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void ControlStep(ControlWindow *c, double t, double dt, int iterations) {
  if (!c) return;
  // Without an analysis the duration is 0, which the progress bar below treats as no progress,
  // avoiding a division by zero.
  double duration = c->solution && c->solution->analysis ? c->solution->analysis->duration : 0;
  // The first step brings the line that states the duration and step; dt is taken from that step.
  if (c->steps == 0) {
    char text[128];
    g_snprintf(text, sizeof text, "Dynamic solution: %g s in steps of %g s", duration, dt);
    ControlAppend(c, text);
  }
  c->step_time = t;
  c->steps += 1;
  if (t != c->last_time) {
    SetEntry(c->entry[CtlTime], kFormats[CtlTime], t);
    c->last_time = t;
  }
  SetEntry(c->entry[CtlIter], kFormats[CtlIter], iterations);
  if (!c->progress) return;
  char text[128];
  g_snprintf(text, sizeof text, "t = %g s of %g s, dt = %g s, %d iteration%s", t, duration, dt,
             iterations, iterations == 1 ? "" : "s");
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(c->progress), text);
  // At t = 5 of 20 s the bar is a quarter full. A last step that ends at 20.1 s would give 1.005,
  // and the clamp keeps it at the 1 GTK allows.
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(c->progress),
                                duration > 0 ? std::clamp(t / duration, 0.0, 1.0) : 0.0);
}

// Returns 1 only when a copy was tried and failed; having nothing to copy is 0 as well. SinkQuit
// calls it after the run and before the solution's file is deleted.
int MakePendingCopy(ControlWindow *c) {
  if (!c || c->pending_copy.empty() || !c->solution) return 0;
  Solution *s = c->solution;
  // Without a results file the request stays pending and is not reported as failed.
  if (!g_file_test(s->out_name.c_str(), G_FILE_TEST_IS_REGULAR)) return 0;
  std::string why, target = c->pending_copy;
  // Dropped before the copy is tried, so a failed target is reported once and not tried again by a
  // later call.
  c->pending_copy.clear();
  if (CopyResultsFile(s->out_name.c_str(), target.c_str(), &why) != 0) {
    MessageBox(("error creating solution copy: " + why).c_str(), toplevel, GTK_MESSAGE_ERROR);
    return 1;
  }
  s->saved = 1;
  ControlAppend(c, ("results saved as " + target).c_str());
  return 0;
}

void FillControl(ControlWindow *c, const Analysis *a) {
  if (!c || !a) return;
  // Field and IntField want a writable record because UpdateParameters stores through them; here
  // they are only read.
  Analysis *r = const_cast<Analysis *>(a);
  for (int k = 0; k < CtlTime; ++k) {
    double v = Field(r, k) ? *Field(r, k) : IntField(r, k) ? *IntField(r, k) : 0;
    // A zero leaves the entry as it is, so a value the record does not give is not shown as a
    // number.
    if (v != 0) SetEntry(c->entry[k], kFormats[k], v);
  }
}

// Works in two passes: the first stores every acceptable entry in the record the solver is using,
// the second rewrites all entries from that record. A static relaxation typed as 1.5 is not
// stored, and the entry returns to, say, 0.8.
void UpdateParameters(ControlWindow *c) {
  if (!c || !aptr) return;
  for (int k = 0; k < CtlTime; ++k) {
    const char *text = gtk_entry_get_text(GTK_ENTRY(c->entry[k]));
    char *end = nullptr;
    double v = std::strtod(text, &end);
    // Text without a leading number leaves `end` at its start and is skipped. Anything after a
    // number is ignored, so "0.5 s" counts as 0.5.
    if (end == text || !Accepted(k, v)) continue;
    if (double *f = Field(aptr, k)) *f = v;
    if (int *f = IntField(aptr, k)) *f = static_cast<int>(v);
  }
  // Refused values go back to what the record holds.
  for (int k = 0; k < CtlTime; ++k) {
    // Unlike FillControl this also writes zeros, so that a refused text cannot stay on display.
    double v = Field(aptr, k) ? *Field(aptr, k) : IntField(aptr, k) ? *IntField(aptr, k) : 0;
    SetEntry(c->entry[k], kFormats[k], v);
  }
}

void RestoreParameters(ControlWindow *c) {
  if (!c || !aptr || !baseline) return;
  // Assigning the baseline overwrites the whole record, including its link to the solution, so the
  // current link is saved and put back.
  Solution *owner = aptr->solution;
  *aptr = *baseline;
  aptr->solution = owner;
  FillControl(c, aptr);
}

void QuitSolution(ControlWindow *c) {
  if (!c || !c->solution) return;
  Solution *s = c->solution;
  // Results already copied, or opened from a file, are marked saved and are not asked about.
  if (!s->saved) {
    GtkWidget *dialog =
        gtk_message_dialog_new(GTK_WINDOW(c->window), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, "%s", "Solution not saved. Save now?");
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), GTK_STOCK_YES, GTK_RESPONSE_YES, GTK_STOCK_NO,
                           GTK_RESPONSE_NO, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    int answer = RunModalDialog(GTK_DIALOG(dialog), "quit solution");
    gtk_widget_destroy(dialog);
    // Closing the dialog or pressing Escape gives another response code, which counts as Cancel:
    // the solution and its window stay.
    if (answer != GTK_RESPONSE_YES && answer != GTK_RESPONSE_NO) return;
    if (answer == GTK_RESPONSE_YES) {
      SaveSolution(c);
      // During a run SaveSolution only notes the target, so saved is still 0 but pending_copy is
      // set, and quitting may go on. With neither, the file dialog was cancelled or the copy
      // failed.
      if (!s->saved && c->pending_copy.empty()) return;  // cancelled or failed: stay
    }
  }
  std::fprintf(stderr, "QuitSolution\n");
  s->userQuit = 1;
  // The solver is still working on this solution, so it cannot be freed from here. The stop mark
  // is enough: SinkQuit makes the pending copy and closes the solution once the run has ended.
  if (c->running) return;
  if (!s->playback) {
    CloseSolution(s);
    return;
  }
  // The playback window keeps the solution: only this window goes.
  if (active_ctlparam == c) active_ctlparam = nullptr;
  std::fprintf(stderr, "destroying solution control\n");
  gtk_widget_destroy(c->window);
  // The widgets go first, as their signals carry this pointer. Clearing s->controls then stops the
  // hooks from finding the deleted window, while the solution itself stays alive.
  delete c;
  s->controls = nullptr;
}

void SaveSolution(ControlWindow *c) {
  if (!c || !c->solution) return;
  Solution *s = c->solution;
  char *name = FilenameFromDialog("save results", c->window, 1, &prev_file, "*.vrs",
                                  "varlo results files", nullptr, nullptr);
  if (!name) return;  // a cancelled dialog saves nothing
  std::string target = name;
  g_free(name);
  if (target.find(".vrs") == std::string::npos) target += ".vrs";
  // Until the run ends the results file is incomplete, so only the target is remembered.
  if (c->running) {
    // The run writes its file when it ends; the copy is made then.
    c->pending_copy = target;
    ControlAppend(c, ("the results will be saved as " + target + " when the run ends").c_str());
    return;
  }
  std::string why;
  // Copied and not moved: the solution goes on using its own file, which CloseSolution removes
  // later.
  if (CopyResultsFile(s->out_name.c_str(), target.c_str(), &why) != 0) {
    std::string text = "error creating solution copy: " + why;
    MessageBox(text.c_str(), c->window, GTK_MESSAGE_ERROR);
    return;
  }
  s->saved = 1;
  ControlAppend(c, ("results saved as " + target).c_str());
}

void MatlabSolution(ControlWindow *c) {
  if (!c || !c->solution) return;
  Solution *s = c->solution;
  if (c->running) {
    MessageBox("The results can be converted when the run has ended.", c->window, GTK_MESSAGE_INFO);
    return;
  }
  char *name = FilenameFromDialog("save results as Matlab file", c->window, 1, &prev_file, "*.mat",
                                  "Matlab files", nullptr, nullptr);
  if (!name) return;
  std::string target = name;
  g_free(name);
  // Only the last four characters count: "run.v1" becomes "run.v1.mat", and "run.mat" is left as
  // it is.
  if (target.size() < 4 || target.compare(target.size() - 4, 4, ".mat") != 0) target += ".mat";
  // Forces in newtons, values as totals; the converter reports its own
  // failures (with the reason) through the message layer.
  if (SolutionToMatlab(s->out_name.c_str(), target.c_str(), 0, 1) != 0) {
    MessageBox(("The results were not converted: " + std::string(LastMessage())).c_str(), c->window,
               GTK_MESSAGE_ERROR);
    return;
  }
  // The saved mark is not set, so quitting still asks about the results file itself.
  ControlAppend(c, ("results written to Matlab file " + target).c_str());
}

// Returns 0 on success and 1 on failure, with the reason in `why` unless that is null. An existing
// target is overwritten.
int CopyResultsFile(const char *from, const char *to, std::string *why) {
  FILE *in = std::fopen(from, "rb");
  if (!in) {
    if (why) *why = std::string(from) + ": " + std::strerror(errno);
    return 1;
  }
  FILE *out = std::fopen(to, "wb");
  if (!out) {
    if (why) *why = std::string(to) + ": " + std::strerror(errno);
    std::fclose(in);
    return 1;
  }
  char block[4096];
  bool failed = false;
  size_t n;
  // A file of 10000 bytes comes in blocks of 4096, 4096 and 1808, then 0 ends the loop. A short
  // write counts as failure at once.
  while ((n = std::fread(block, 1, sizeof block, in)) > 0)
    if (std::fwrite(block, 1, n, out) != n) {
      failed = true;
      break;
    }
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart.
  if (std::ferror(in)) failed = true;
  // Kept before the files are closed, since fclose may change errno.
  int err = errno;
  std::fclose(in);
  // Buffered data may reach the disk only here, so a full disk can show up first as a failing
  // fclose.
  if (std::fclose(out) != 0) failed = true, err = errno;
  if (failed) {
    // When no error number was left, a general input/output error is reported instead of
    // "Success".
    if (why) *why = std::string(to) + ": " + std::strerror(err ? err : EIO);
    // A partial copy is no copy; only a plain file is removed.
    if (g_file_test(to, G_FILE_TEST_IS_REGULAR) && !g_file_test(to, G_FILE_TEST_IS_SYMLINK))
      std::remove(to);
    return 1;
  }
  return 0;
}

int SolutionAlive(const Solution *s) {
  // Only the address is compared, so null and pointers to solutions already freed are acceptable
  // arguments.
  return s && std::find(g_alive.begin(), g_alive.end(), s) != g_alive.end();
}

void CloseResultDisplays(Solution *s) {
  // Chart slots run from 1 to 10. Going through the address of each slot lets the same lines close
  // the chart, free it and clear the pointer in both arrays.
  for (int k = 1; k <= 10; ++k) {
    for (ChartDisplay **slot : {&s->snapPlot[k], &s->tsPlot[k]}) {
      if (!*slot) continue;
      quitPlot(*slot);
      delete *slot;
      *slot = nullptr;
    }
  }
  if (s->table) {
    ResultsTable *t = s->table;
    // Both links are cut before the window is destroyed, because that runs TableDestroyed, which
    // deletes the table. `t` is not to be used afterwards.
    s->table = nullptr;
    t->solution = nullptr;
    gtk_widget_destroy(t->window);
  }
}

void CloseSolution(Solution *s) {
  // Makes a second call harmless, for instance when two paths both end the same solution.
  if (!SolutionAlive(s)) return;
  if (s->controls && s->controls->running) {
    // The driver is inside this solution: stop it; the caller of the
    // driver closes the solution when it returns.
    s->userQuit = 1;
    return;
  }
  // Taken off the list before anything is torn down, so a handler that fires on the way finds the
  // solution no longer alive.
  g_alive.erase(std::find(g_alive.begin(), g_alive.end(), s));
  if (g_last == s) {
    g_last = nullptr;
    last_results_file.clear();
  }
  DestroyPlayback(s);
  // The solution's own results file goes with it, once playback has let go of it; while a playback
  // is still attached the file is kept. Results opened from a file have no out_name here unless
  // one was set.
  if (!s->playback && !s->out_name.empty()) {
    unlink(s->out_name.c_str());
    s->out_name.clear();
  }
  CloseResultDisplays(s);
  if (ControlWindow *c = s->controls) {
    if (active_ctlparam == c) active_ctlparam = nullptr;
    std::fprintf(stderr, "destroying solution control\n");
    gtk_widget_destroy(c->window);
    delete c;
    s->controls = nullptr;
  }
  // Cleared before the record is freed, so the buttons of another window cannot write through it.
  if (aptr == s->analysis) aptr = nullptr;
  FreeResult(s->results);
  s->results = nullptr;
  std::fprintf(stderr, "freeing solution\n");
  FreeSolution(s);
}

// --- Result displays ---

void MakePlots(Solution *s, int flags) {
  // Opens the charts the preferences ask for. Bit 1 of `flags` stands for the snapshot charts
  // along the line and bit 2 for the time series, so 3 asks for both. An occupied slot is skipped,
  // which makes repeated calls harmless.
  if (!s || !s->problem) return;
  const char *title = s->problem->title.c_str();
  ChartMovieExport = ExportResultMovie;
  auto pref = [](const char *key) { return PrefsBoolean(prefsFile, "output", key, 0); };
  // A time series needs an output step, a dynamic run and at least one sampled node.
  if (s->output_dt != 0 && (flags & 2) && s->num_output_nodes > 0) {
    double duration = s->analysis ? s->analysis->duration : 0;
    // Half a step is added so that rounding does not lose the last sample: 10 s at 0.1 s gives
    // 100.5, cut to 100. The charts get n + 1 = 101 points, as t = 0 counts too.
    int n = static_cast<int>((duration + 0.5 * s->output_dt) / s->output_dt);
    ChartLimits limits;
    limits.xmax = duration;
    if (pref("tensionTimeSeries") && !s->tsPlot[3]) {
      std::printf("making force time plot %d %d\n", s->num_output_nodes, n + 1);
      s->tsPlot[3] = CreateChartDisplay(title, ChartTimeSeries, s->num_output_nodes, "time",
                                        "tension", &limits, n + 1, s);
      PositionResult(s, s->tsPlot[3]->window);
    }
    if (pref("positionTimeSeries") && !s->tsPlot[1]) {
      s->tsPlot[1] = CreateChartDisplay(title, ChartTimeSeries, s->num_output_nodes, "time",
                                        "displacement", &limits, n + 1, s);
      PositionResult(s, s->tsPlot[1]->window);
    }
  }
  int nodes = s->problem->num_nodes;
  // Each snapshot chart holds one curve with a point per node, hence the capacity of `nodes`.
  if ((flags & 1) && nodes > 0) {
    if (pref("positionSnapshots") && !s->snapPlot[1]) {
      s->snapPlot[1] =
          CreateChartDisplay(title, ChartSnapshot, 1, "x (m)", "z (m)", nullptr, nodes, s);
      PositionResult(s, s->snapPlot[1]->window);
    }
    if (pref("tensionSnapshots") && !s->snapPlot[3]) {
      s->snapPlot[3] =
          CreateChartDisplay(title, ChartSnapshot, 1, "s (m)", "tension (lbs)", nullptr, nodes, s);
      PositionResult(s, s->snapPlot[3]->window);
    }
  }
}

void PlotSnaps(Problem *p, Environment *e) {
  Solution *s = OwnerOf(p);
  if (!SolutionAlive(s) || !p) return;
  int n = p->num_nodes;
  // The line's horizontal position in the chart: y in a vertical plane; in
  // three dimensions the offset along the horizontal direction from the
  // first node to the last, the plane the line mostly leans in.
  double dy = 1, dz = 0;
  // The direction becomes a unit vector: an offset of 3 in y and 4 in z gives (0.6, 0.8), and the
  // last node lies 5 from the first. When both ends stand above each other there is no direction,
  // and y is used as in two dimensions.
  if (!s->twoD && n > 1) {
    double hy = p->node[n].y - p->node[1].y, hz = p->node[n].z - p->node[1].z;
    double h = std::hypot(hy, hz);
    if (h > 0) {
      dy = hy / h;
      dz = hz / h;
    }
  }
  auto across = [&](const Node &node) { return node.y * dy + node.z * dz; };
  for (int slot = 1; slot <= 10; ++slot) {
    ChartDisplay *c = s->snapPlot[slot];
    // A chart made for fewer nodes is skipped, since the loop below would write past the end of
    // its arrays.
    if (!c || c->closed || c->capacity < n) continue;
    double *X = ChartX(c);
    std::vector<double> &Y = ChartY(c)[0];
    // Nodes count from 1 and chart points from 0, hence the j - 1.
    for (int j = 1; j <= n; ++j) {
      const Node &node = p->node[j];
      // Slot 1 draws height against horizontal position; the others draw along s, with tension in
      // pounds for slot 3 and a flat zero for the rest.
      if (slot == 1) {
        X[j - 1] = across(node);
        Y[j - 1] = node.x;
      } else {
        X[j - 1] = node.s;
        Y[j - 1] = slot == 3 ? NodeTension(&node) / kLbs : 0;
      }
    }
    if (slot == 1) {
      // The line in the water: sea floor, surface, terminals, connectors.
      std::vector<double> tx{across(p->node[1]), across(p->node[n])},
          ty{p->node[1].x, p->node[n].x};
      std::vector<double> cx, cy;
      // A node is marked when something is attached to it, or when it is the last of a segment
      // that has a connector and the next node belongs to another one. The test j < n comes first,
      // so node n + 1 is never read.
      for (int j = 1; j <= n; ++j) {
        const Node &node = p->node[j];
        bool joint =
            node.attachment != nullptr || (j < n && node.segment && node.segment->connector &&
                                           p->node[j + 1].segment != node.segment);
        if (joint) {
          cx.push_back(across(node));
          cy.push_back(node.x);
        }
      }
      // The surface value is used when it is set, otherwise the depth; without an environment the
      // water level is 0.
      double depth = e ? (e->surface != 0 ? e->surface : e->depth) : 0;
      ChartSetShape(c, 0.0, depth > 0, depth, tx, ty, cx, cy);
    }
    UpdateChartAnimation(c, nullptr);
  }
}

void PlotTime(double t, Problem *p, Environment *) {
  Solution *s = OwnerOf(p);
  if (!SolutionAlive(s) || !p) return;
  for (int slot : {1, 3}) {
    ChartDisplay *c = s->tsPlot[slot];
    if (!c || c->closed) continue;
    // Starts at zero so that a sample skipped below still has a defined value.
    std::vector<double> values(s->num_output_nodes, 0.0);
    for (int i = 1; i <= s->num_output_nodes && i - 1 < c->nsets; ++i) {
      int k = s->output_nodes[i];
      // A sampled node number the model does not have keeps its place in the chart at zero, so the
      // other curves stay in order.
      if (k < 1 || k > p->num_nodes) continue;
      values[i - 1] = slot == 1 ? p->node[k].x : NodeTension(&p->node[k]) / kLbs;
    }
    UpdateChartDisplay(c, t, values.data());
  }
}

void PlotTimeSeries(Solution *s, const Result *res) {
  // Fills the same charts as PlotTime, but all at once from the samples stored in a results file.
  if (!SolutionAlive(s) || !res || res->nsamples <= 0) return;
  for (int slot : {1, 3}) {
    ChartDisplay *c = s->tsPlot[slot];
    if (!c || c->closed) continue;
    // Samples beyond the chart's capacity are left out.
    int n = std::min(res->nsamples, c->capacity);
    for (int k = 0; k < n; ++k) {
      std::vector<double> values(c->nsets, 0.0);
      // Curves without stored data stay at zero. Stored forces are divided by kLbs only when the
      // file does not hold them in pounds already.
      for (int i = 0; i < c->nsets && i < res->num_output_nodes; ++i)
        values[i] = slot == 1 ? res->y_t[i][k] : res->force_t[0][i][k] / (res->lbs ? 1.0 : kLbs);
      // Times are rebuilt from the sample number: with a step of 0.5 s, sample 3 is plotted at 1.5
      // s.
      UpdateChartDisplay(c, k * res->sample_dt, values.data());
    }
  }
}

void TabulateResults(Problem *p, Environment *e) {
  Solution *s = OwnerOf(p);
  if (!SolutionAlive(s) || !p || p->num_nodes <= 0) return;
  // Tested before the table is looked at, so with the preference off an open table keeps its old
  // numbers.
  if (!PrefsBoolean(prefsFile, "output", "tabulate", 0)) return;
  // The window is built once and refilled by later calls, so its place and size survive from the
  // static answer to the following ones.
  ResultsTable *t = s->table;
  if (!t) {
    t = new ResultsTable;
    t->solution = s;
    s->table = t;
    t->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(t->window), 700, 500);
    gtk_window_set_title(GTK_WINDOW(t->window), p->title.c_str());
    // From here on the window's destruction frees `t`; nothing else deletes it.
    g_signal_connect(t->window, "destroy", G_CALLBACK(TableDestroyed), t);
    GtkWidget *vbox = gtk_vbox_new(FALSE, 0);
    gtk_container_add(GTK_CONTAINER(t->window), vbox);
    GtkAccelGroup *accel = gtk_accel_group_new();
    GtkItemFactory *factory = gtk_item_factory_new(GTK_TYPE_MENU_BAR, "<table>", accel);
    GtkItemFactoryEntry items[] = {
        {const_cast<gchar *>("/_File"), nullptr, nullptr, 0, const_cast<gchar *>("<Branch>"),
         nullptr},
        {const_cast<gchar *>("/File/_Print"), const_cast<gchar *>("<control>P"),
         reinterpret_cast<GtkItemFactoryCallback>(TablePrintItem), 0,
         const_cast<gchar *>("<StockItem>"), GTK_STOCK_PRINT},
        {const_cast<gchar *>("/File/_Save"), const_cast<gchar *>("<control>S"),
         reinterpret_cast<GtkItemFactoryCallback>(TableSaveItem), 0,
         const_cast<gchar *>("<StockItem>"), GTK_STOCK_SAVE}};
    gtk_item_factory_create_items(factory, 3, items, t);
    gtk_window_add_accel_group(GTK_WINDOW(t->window), accel);
    gtk_box_pack_start(GTK_BOX(vbox), gtk_item_factory_get_widget(factory, "<table>"), FALSE, FALSE,
                       0);
    t->store = gtk_tree_store_new(TblColumnCount, G_TYPE_STRING, G_TYPE_FLOAT, G_TYPE_FLOAT,
                                  G_TYPE_FLOAT, G_TYPE_FLOAT, G_TYPE_FLOAT, G_TYPE_FLOAT,
                                  G_TYPE_FLOAT, G_TYPE_FLOAT, G_TYPE_FLOAT);
    t->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(t->store));
    gtk_tree_view_set_rules_hint(GTK_TREE_VIEW(t->view), TRUE);
    for (int k = 0; k < TblColumnCount; ++k) {
      GtkCellRenderer *cell = gtk_cell_renderer_text_new();
      GtkTreeViewColumn *col = gtk_tree_view_column_new();
      gtk_tree_view_column_set_title(col, kTableTitles[k]);
      gtk_tree_view_column_pack_start(col, cell, TRUE);
      if (k == TblName) {
        gtk_tree_view_column_add_attribute(col, cell, "text", k);
      } else {
        g_object_set(cell, "xalign", 1.0, nullptr);
        // Column numbers from TblSwl on are the two shares of a limit and are drawn as
        // percentages; the columns before them are plain numbers. The column number travels in the
        // data pointer.
        gtk_tree_view_column_set_cell_data_func(col, cell, k >= TblSwl ? PercentCell : NumberCell,
                                                GINT_TO_POINTER(k), nullptr);
      }
      gtk_tree_view_append_column(GTK_TREE_VIEW(t->view), col);
    }
    GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), t->view);
    gtk_box_pack_start(GTK_BOX(vbox), scroll, TRUE, TRUE, 0);
    PositionResult(s, t->window);
  }
  gtk_tree_store_clear(t->store);
  GtkTreeIter it;
  float v[TblColumnCount];
  int n = p->num_nodes;
  // Terminal 2 belongs to the last node, the top of the table, and terminal 1 to node 1 at the
  // bottom, where the anchor row is added.
  if (p->terminal[2] && p->terminal[2]->buoy) {
    NodeValues(p->node[n], e, v);
    gtk_tree_store_append(t->store, &it, nullptr);
    SetRow(t->store, &it, p->terminal[2]->buoy->name, v);
  }
  // Segments in the order of their nodes, listed top first.
  std::vector<std::pair<Segment *, std::vector<int>>> groups;
  // Neighbouring nodes of the same segment form a group. Segments A A B B B give A with nodes 1, 2
  // and B with 3, 4, 5; read backwards below, the rows run 5, 4, 3, 2, 1.
  for (int j = 1; j <= n; ++j) {
    Segment *seg = p->node[j].segment;
    if (groups.empty() || groups.back().first != seg) groups.push_back({seg, {}});
    groups.back().second.push_back(j);
  }
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    const std::vector<int> &nodes = g->second;
    int top = nodes.back();
    int most = top;
    // Below any tension of zero or more, so the first node looked at replaces it. The search runs
    // from the top and needs a strictly larger value, so of equal tensions the topmost node is
    // kept.
    double best = -1;
    for (auto k = nodes.rbegin(); k != nodes.rend(); ++k) {
      double tension = NodeTension(&p->node[*k]);
      if (tension > best) {
        best = tension;
        most = *k;
      }
    }
    float upper[TblColumnCount], worst[TblColumnCount];
    NodeValues(p->node[top], e, upper);
    NodeValues(p->node[most], e, worst);
    // The segment's own row mixes two nodes: position from its top node, and forces, tension and
    // percentages from the node with the highest tension. A collapsed segment thus still shows its
    // worst load.
    for (int k = TblFx; k < TblColumnCount; ++k) upper[k] = worst[k];
    // Nodes without a segment are grouped as well; their row is named after the node's material,
    // or "segment" when there is none.
    const Material *m = g->first ? g->first->material : p->node[top].material;
    GtkTreeIter parent;
    gtk_tree_store_append(t->store, &parent, nullptr);
    SetRow(t->store, &parent, m ? m->name : "segment", upper);
    for (auto k = nodes.rbegin(); k != nodes.rend(); ++k) {
      NodeValues(p->node[*k], e, v);
      GtkTreeIter child;
      gtk_tree_store_append(t->store, &child, &parent);
      SetRow(t->store, &child, std::to_string(p->node[*k].number), v);
    }
  }
  if (p->terminal[1] && p->terminal[1]->anchor) {
    NodeValues(p->node[1], e, v);
    gtk_tree_store_append(t->store, &it, nullptr);
    SetRow(t->store, &it, p->terminal[1]->anchor->name, v);
  }
  gtk_widget_show_all(t->window);
}

namespace {

// Every row in order, a child row after its parent when `all` or when
// the parent is expanded.
void Rows(ResultsTable *t, bool all, std::vector<GtkTreeIter> *out) {
  GtkTreeModel *model = GTK_TREE_MODEL(t->store);
  GtkTreeIter it;
  // An empty table leaves `out` untouched. Two levels are walked, which is the depth
  // TabulateResults builds.
  if (!gtk_tree_model_get_iter_first(model, &it)) return;
  do {
    // Iterators of a GtkTreeStore stay valid as long as their row exists, so they can be collected
    // now and read later.
    out->push_back(it);
    GtkTreePath *path = gtk_tree_model_get_path(model, &it);
    // Expansion belongs to the view, not to the store, so it has to be asked for by path.
    bool open = all || gtk_tree_view_row_expanded(GTK_TREE_VIEW(t->view), path);
    gtk_tree_path_free(path);
    GtkTreeIter child;
    if (open && gtk_tree_model_iter_children(model, &child, &it)) {
      do out->push_back(child);
      while (gtk_tree_model_iter_next(model, &child));
    }
  } while (gtk_tree_model_iter_next(model, &it));
}

}  // namespace

int SaveTable(ResultsTable *t, const char *path, int headers) {
  FILE *f = std::fopen(path, "w");
  if (!f) return 1;
  if (headers) {
    // Titles are padded or cut to the eight characters of a column, so "tension (lbs)" is printed
    // as "tension".
    for (const char *title : kTableTitles) std::fprintf(f, "%8.8s ", title);
    std::fprintf(f, "\n");
  }
  std::vector<GtkTreeIter> rows;
  // Writes what the user sees: a collapsed segment gives its summary row only.
  Rows(t, false, &rows);
  for (GtkTreeIter &it : rows) {
    gchar *name = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(t->store), &it, TblName, &name, -1);
    std::fprintf(f, "%8.8s ", name ? name : "");
    g_free(name);
    for (int k = TblS; k < TblColumnCount; ++k) {
      float v = 0;
      gtk_tree_model_get(GTK_TREE_MODEL(t->store), &it, k, &v, -1);
      std::fprintf(f, "%8.2f ", v);
    }
    std::fprintf(f, "\n");
  }
  // The close is part of the result, because buffered lines may fail to reach the disk only at
  // this point.
  return std::fclose(f) == 0 ? 0 : 1;
}

int SaveTableCSV(ResultsTable *t, const char *path) {
  FILE *f = std::fopen(path, "w");
  if (!f) return 1;
  std::fprintf(f,
               "node,s [m],z [m],depth [m],x [m],Fx [lbs],Fz [lbs],tension [lbs],swl [%%],"
               "yield [%%]\n");
  std::vector<GtkTreeIter> rows;
  // All rows are written here, including those of collapsed segments.
  Rows(t, true, &rows);
  for (GtkTreeIter &it : rows) {
    gchar *name = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(t->store), &it, TblName, &name, -1);
    // Quoted, so that a comma in a name does not start a new field.
    std::fprintf(f, "\"%s\"", name ? name : "");
    g_free(name);
    for (int k = TblS; k < TblColumnCount; ++k) {
      float v = 0;
      gtk_tree_model_get(GTK_TREE_MODEL(t->store), &it, k, &v, -1);
      // A missing limit becomes an empty field. Other values in the last two columns are turned
      // from fractions into the percent the heading promises: 0.85 is written as 85.
      if (std::isnan(v))
        std::fprintf(f, ",");  // no limit given
      else
        std::fprintf(f, ",%.6g", k >= TblSwl ? v * 100.0 : v);
    }
    std::fprintf(f, "\n");
  }
  return std::fclose(f) == 0 ? 0 : 1;
}

// --- Results opened from a file ---

int ShowStoredResults(Result *res, Problem *p, Analysis *a, Environment *e) {
  // Wraps records read from a file in a solution so that they can use the same displays as a run.
  // The records the new solution came with are freed and replaced, and from here on it holds the
  // caller's four.
  Solution *s = CreateSolution();
  FreeProblem(s->problem);
  FreeAnalysis(s->analysis);
  FreeEnvironment(s->environment);
  s->problem = p;
  s->analysis = a;
  s->environment = e;
  // These links let OwnerOf find the solution from the problem, even while another control window
  // is active.
  p->solution = s;
  a->solution = s;
  e->solution = s;
  s->output_dt = res->sample_dt;
  s->snapshot_dt = res->snap_dt;
  // The time-series charts span the run the file holds.
  if (res->dynamic && a->duration <= 0) a->duration = res->duration;
  s->num_output_nodes = res->num_output_nodes;
  s->output_nodes.resize(res->num_output_nodes);
  for (int i = 1; i <= res->num_output_nodes; ++i) s->output_nodes[i] = res->output_nodes[i - 1];
  // Set before SetLastSolution, which sees from it that the results came from a file and records
  // no file to delete.
  s->results = res;
  s->static_only = res->dynamic ? 0 : 1;
  s->saved = 1;  // the file is the user's own: nothing to save, nothing to delete
  // The displays below ask SolutionAlive first and would do nothing for a solution that is not on
  // the list.
  g_alive.push_back(s);
  SetLastSolution(s);
  // On failure the solution is closed together with the records it took over, so the caller must
  // not use them after a result of 1.
  if (ResultsToProblem(res, p, 1) != 0) {
    CloseSolution(s);
    return 1;
  }
  TabulateResults(p, e);
  // Charts have to exist before PlotSnaps and PlotTimeSeries can fill them. A static file asks for
  // snapshots only, a dynamic one for both kinds.
  MakePlots(s, s->static_only ? 1 : 3);
  PlotSnaps(p, e);
  if (res->num_output_nodes > 0 && res->sample_dt > 0) PlotTimeSeries(s, res);
  BuildPlayback(s);
  return 0;
}

void ForgetResults() {
  // Closing the solution deletes its file too. The direct unlink covers the case where only the
  // file name is still remembered.
  if (g_last) {
    CloseSolution(g_last);
  } else if (!last_results_file.empty()) {
    unlink(last_results_file.c_str());
  }
  // Reset in both cases, so a second call does nothing.
  g_last = nullptr;
  last_results_file.clear();
}

Solution *LastSolution() { return g_last; }

void SetLastSolution(Solution *s) {
  g_last = s;
  // A file name is kept only for a solution that was computed here. Stored results, and a null
  // solution, leave it empty.
  last_results_file = s && s->results == nullptr ? s->out_name : std::string();
}
