// Message reporting: the one road by which the model reader, the checks and
// the solvers talk to the user.
//
// The layer formats text (at most 1023 characters; longer text is cut) and
// hands it to the front end through a `MessageSink` that the front end
// installs: the desktop application's control window, the command-line
// tools, or a test. With no sink installed the default one writes messages
// to the standard output and errors to the standard error stream.
//
// While a model is being read (the current Problem has a non-zero `line`),
// every message carries its place as "file:line: message".
//
// Failures of a user's model are never allowed to end the process: such an
// error is reported with `RunError`, which counts it and returns 1 so the
// caller can unwind with a failure code. Only allocation failure is fatal.
#ifndef VARLO_SOLVER_ERROR_H
#define VARLO_SOLVER_ERROR_H

struct Analysis;
struct Environment;
struct Problem;
struct Solution;

// Codes of the last solver failure, stored with SetError, read with GetError.
enum SolverError {
  ErrNone = 0,
  ErrShootingStart3D = 1,   // 3-D static could not get its shooting start
  ErrStatic = 2,            // static solution failed
  ErrIterations = 3,        // an iteration limit was exceeded
  ErrCompression = 5,       // strain below -1 in a relaxation correction
  ErrNaN = 6,               // NaN or infinite correction or error measure
  ErrBuoySubmerged = 8,     // buoy submerged at its largest draft
  ErrBuoyOutOfWater = 9,    // buoy out of the water at its smallest draft
  ErrNoShooting = 10,       // shooting not available for this layout or type
  ErrAdaptation = 11,       // dynamic time-step adaptation exhausted
  ErrCatenary = 12,         // catenary starting estimate impossible
  ErrShootingStart2D = 13,  // 2-D static could not get its shooting start
  ErrTargetDepth = 14,      // start-depth resolution cannot reach its target
};

// What a front end supplies. Any member may be null: that operation then
// falls back to the default behaviour named beside it.
struct MessageSink {
  // Show one message line (no trailing newline in `text`). Default: stdout.
  void (*message)(const char *text, void *ctl);
  // Show one error line; the layer has already counted it. Default: stderr.
  void (*error)(const char *text, void *ctl);
  // Run pending user-interface events and return. Default: nothing.
  void (*process_events)(void *ctl);
  // Show the progress triple of an iteration. Default: nothing.
  void (*info)(double x, int it, double err, void *ctl);
  // Show a secondary error measure of an outer iteration. Default: nothing.
  void (*aux_error)(double x, void *ctl);
  // Set the four progress column labels. Default: nothing.
  void (*labels)(const char *a, const char *b, const char *c, const char *d);
  // Redisplay the Analysis record after a solver changed it. Default: nothing.
  void (*dialog_initialize)(Analysis *a, void *ctl, int mode);
  // A solver's trace line (intermediate values of an iteration, for whoever
  // follows a run closely; no trailing newline). Default: stderr.
  void (*diagnostic)(const char *text, void *ctl);
  // The result displays of a run. Default (and on the command line):
  // nothing.
  // Make the run's charts: `flags` bit 1 snapshots, bit 2 time series.
  void (*make_plots)(Solution *s, int flags);
  // Append one point at time `t` to every time-series chart.
  void (*plot_time)(double t, Problem *p, Environment *e);
  // Redraw every snapshot chart from the problem's nodes.
  void (*plot_snaps)(Problem *p, Environment *e);
  // Show the problem's nodes as the tabulated results.
  void (*tabulate)(Problem *p, Environment *e);
  // The run `s` was stopped by the user: close its control window (the
  // front end decides what else goes with it).
  void (*quit)(Solution *s);
  // A completed time step of a dynamic run: its end time t, its size dt,
  // the relaxation iterations it took and what was written at it (" result",
  // " snapshot", both, or ""). Default: the outputs as a message
  // "t = %g,%s" when something was written.
  void (*step)(double t, double dt, int iterations, const char *outputs, void *ctl);
};

// Install `sink` (copied) as the front end; null restores the default sink.
void SetMessageSink(const MessageSink *sink);
// The sink installed now (a copy), so that a caller can put it back.
MessageSink GetMessageSink();

// The Problem whose `line`, `filename` and `num_errors` the layer uses:
// the model being read, or the model of the current run. May be null.
void SetMessageProblem(Problem *p);
Problem *GetMessageProblem();

// The front-end operations, dispatched to the installed sink.
void ControlMessage(const char *text, void *ctl);
void ControlError(const char *text, void *ctl);
void ControlProcessEvents(void *ctl);
void ControlInfo(double x, int it, double err, void *ctl);
void ControlAuxError(double x, void *ctl);
void ControlLabels(const char *a, const char *b, const char *c, const char *d);
void ControlDialogInitialize(Analysis *a, void *ctl, int mode);
void ControlMakePlots(Solution *s, int flags);
void ControlPlotTime(double t, Problem *p, Environment *e);
void ControlPlotSnaps(Problem *p, Environment *e);
void ControlTabulateResults(Problem *p, Environment *e);
void ControlDialogQuit(Solution *s);

// Write a solver's trace line through the sink (never counted, never shown
// in a message box; a quiet front end drops it).
void Diagnostic(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Show a message, then let the interface catch up.
void DisplayMessage(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Report an error and count it in the current Problem's num_errors.
void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Write "fatal: <text>" to stderr and end the process (allocation failure).
[[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Show a message and end the process with failure status.
[[noreturn]] void ExitErr(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Report an error that fails the current load or run and return 1, so that
// the caller can write `return RunError(...)` and unwind to the front end.
int RunError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Record the code of the last solver failure.
void SetError(int code);
// Return the recorded code and reset it to 0.
int GetError();

// Show progress: `step` when non-zero, otherwise the time `t`.
void DisplayInfo(int step, double t, int it, double err, double relax);
// Show a secondary error measure.
void DisplayAuxError(double x);
// Progress column labels of the static and dynamic solutions.
void DisplayStaticHeader();
void DisplayDynamicHeader();
// Report a completed time step through the sink's `step` member.
void DisplayStep(double t, double dt, int iterations, const char *outputs);
// Redisplay the Analysis record in the control window.
void RefreshDisplay(Analysis *a);

// Directory for temporary files (empty until set).
void SetTempDir(const char *p);
const char *GetTempDir();

// Kept for the callers that use them; they change nothing.
void BufferErrors(int flag);
void DisplayMode();

// The text of the last message or error the layer formatted (with its
// "file:line: " prefix); lets a front end or a test see what was said.
const char *LastMessage();

#endif
