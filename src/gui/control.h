// Solution control: the window that shows and steers a running solution,
// and the result displays that belong to a solution (the tabulated
// results window and the snapshot and time-series charts).
//
// The solver runs in the toolkit's own thread; the window stays alive
// because the message layer calls back into it (ControlSink) at every
// message and iteration. Its buttons only set what the solvers read at
// their next check: the Solution's `userQuit`, a pause (the event call
// does not return while "pause" is held in) and the relaxation, tolerance
// and iteration fields of the Analysis record. "update" stores only values
// that pass their test (a negative relaxation factor is refused);
// "restore" puts back the record as it was when the run started.
//
// The results file of a run is temporary and belongs to its solution:
// "save" copies it where the user chooses (during a run the copy is made
// when the run has written the file), and closing the solution deletes it.
// Quit asks first ("Solution not saved. Save now?") unless a copy was
// written; a cancelled or failed save does not count as saved.
//
// The last solution shown (solved from the page or opened from a results
// file) is kept until the next one, another model or the end of the
// program (ForgetResults); `last_results_file` names its results file.
#ifndef VARLO_GUI_CONTROL_H
#define VARLO_GUI_CONTROL_H

#include <string>

#include <gtk/gtk.h>

#include "model/problem.h"
#include "solver/error.h"

struct ChartDisplay;

// The fifteen entries, in order.
enum ControlEntry {
  CtlStaticRelax = 0, CtlStaticTol, CtlStaticIt, CtlOuterRelax, CtlOuterTol, CtlOuterIt,
  CtlDynRelax, CtlDynTol, CtlDynIt, CtlTimeStep, CtlDuration, CtlRamp, CtlTime, CtlIter,
  CtlError, CtlEntryCount
};

// One solution control window.
struct ControlWindow {
  GtkWidget *window = nullptr;     // "Orva Varlo Solution Control"
  GtkWidget *entry[CtlEntryCount] = {};
  GtkWidget *messages = nullptr;   // text view
  GtkWidget *quit = nullptr, *pause = nullptr, *update = nullptr, *restore = nullptr,
            *save = nullptr, *matlab = nullptr;
  Solution *solution = nullptr;
  double last_time = -1e300;       // the time entry's value as last shown
  int last_iterations = 0;         // the iteration entry's value as last shown
  std::string pending_copy;        // a save asked for during the run
  int running = 0;                 // the driver is running the solution
  int positioned = 0;              // result windows placed so far
  // Dynamic runs: the time reached, the step size and its iterations, as a
  // bar filling towards the duration (hidden in static runs).
  GtkWidget *progress = nullptr;
  double step_time = -1;           // end time of the last completed step (-1: none)
  int steps = 0;                   // time steps completed in this run
};

// The tabulated results window.
struct ResultsTable {
  GtkWidget *window = nullptr;
  GtkWidget *view = nullptr;
  GtkTreeStore *store = nullptr;
  Solution *solution = nullptr;
};

// Columns of the table's store.
enum TableColumn { TblName = 0, TblS, TblZ, TblDepth, TblX, TblFx, TblFz, TblTension, TblSwl,
                   TblYield, TblColumnCount };

extern ControlWindow *active_ctlparam;     // receives messages and progress
extern std::string last_results_file;      // results file of the last solution

// Build and show the control window of `s`; it becomes the active one.
ControlWindow *BuildControl(Solution *s);
// The sink that shows a run in the control windows (messages, progress,
// events with pause, charts, table, quit).
MessageSink ControlSink();
// Start of a run: remember the record, make the charts, fill the entries.
void ControlInitialize(Analysis *a, ControlWindow *ctl, int flags);
// Append a line to the message view of `ctl` (the active window when null).
void ControlAppend(ControlWindow *ctl, const char *text);
// The text of the message view.
std::string ControlMessages(ControlWindow *ctl);
// Show a completed time step: the time entry, the step's iterations and the
// progress bar ("t = 1.5 s of 30 s, dt = 0.1 s, 3 iterations").
void ControlStep(ControlWindow *ctl, double t, double dt, int iterations);
// Make the copy of the results file that a save during the run asked for,
// now that the run has written it; 0 when made or none was asked for, 1
// when it failed (reported in a message box).
int MakePendingCopy(ControlWindow *ctl);
// Fill entries 1..12 from the analysis record (a 0 leaves an entry as is).
void FillControl(ControlWindow *ctl, const Analysis *a);
// The buttons.
void UpdateParameters(ControlWindow *ctl);
void RestoreParameters(ControlWindow *ctl);
void QuitSolution(ControlWindow *ctl);
void SaveSolution(ControlWindow *ctl);
void MatlabSolution(ControlWindow *ctl);
// Close a solution's windows; delete its results file and free it. A
// solution whose run is going on is only stopped (closed when it returns).
void CloseSolution(Solution *s);
// Close the solution's charts and results table (the solution stays).
void CloseResultDisplays(Solution *s);
// Whether `s` is still alive (not yet closed).
int SolutionAlive(const Solution *s);

// --- Result displays ---
// Create the charts the preferences ask for (bit 1 snapshots, bit 2 time series).
void MakePlots(Solution *s, int flags);
// Redraw the snapshot charts of the problem's solution from its nodes.
void PlotSnaps(Problem *p, Environment *e);
// Append one time-series point at time t.
void PlotTime(double t, Problem *p, Environment *e);
// Draw the time series of a finished run from its Result.
void PlotTimeSeries(Solution *s, const Result *res);
// Open the tabulated results window when output/tabulate is set.
void TabulateResults(Problem *p, Environment *e);
// Write the table as text (`headers`: a title line first); 0, or 1.
int SaveTable(ResultsTable *table, const char *path, int headers);
// The table as CSV: a header line, then every row and child row; 0, or 1.
int SaveTableCSV(ResultsTable *table, const char *path);

// Copy a results file; 0, or 1 with the reason in `why` (the target is
// then removed).
int CopyResultsFile(const char *from, const char *to, std::string *why);

// Show a results file just opened: `res` (owned from now on) and the
// model records read from its text (owned from now on) become a solution
// whose table and charts are shown. 0, or 1 when nothing is shown.
int ShowStoredResults(Result *res, Problem *p, Analysis *a, Environment *e);
// Close the last solution's windows and remove its results file.
void ForgetResults();
// The last solution shown (null when none).
Solution *LastSolution();
// Remember `s` as the last solution (its results file in last_results_file).
void SetLastSolution(Solution *s);

#endif
