// Message reporting: formatting, the "file:line: " prefix while a model is
// read, error counting, solver error codes and the front-end sink.
#include "solver/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "model/problem.h"

namespace {

// Formats solver and reader messages and routes them to callbacks installed by a front end, or to
// the standard streams when a callback is missing. The variadic entry points build their text in
// one shared buffer, and the Control functions then choose between sink member and fallback. Sink,
// message problem, last error code and last text are file-level state, so a setting holds for
// every caller until it is replaced.
constexpr int kMessageSize = 1024;

MessageSink g_sink{};                // front end; null members use defaults
Problem *g_problem = nullptr;        // model whose place and errors we report
int g_error_code = 0;                // last solver failure
std::string g_tmpdir;
char g_last[kMessageSize] = "";      // last formatted text, for front ends

// Format into g_last, prefixed with "file:line: " while a model is read.
const char *Format(const char *fmt, va_list ap) {
  int used = 0;
  // An explicitly set problem wins; otherwise the global one supplies the place.
  Problem *p = g_problem ? g_problem : problem;
  if (p && p->line != 0) {
    used = std::snprintf(g_last, sizeof g_last, "%s:%u: ",
                         p->filename.empty() ? "model" : p->filename.c_str(), p->line);
    if (used < 0) used = 0;
    // snprintf returns the length it wanted, not what it wrote. A 2000-character file name would
    // push `used` past the buffer; capped at 1023, it leaves the next call one byte, enough for
    // the terminator.
    if (used >= kMessageSize) used = kMessageSize - 1;
  }
  std::vsnprintf(g_last + used, sizeof g_last - used, fmt, ap);
  return g_last;
}

void CountError() {
  // Same choice as in Format, so an error is counted on the model whose place it shows.
  Problem *p = g_problem ? g_problem : problem;
  if (p) p->num_errors++;
}

}  // namespace

void SetMessageSink(const MessageSink *sink) { g_sink = sink ? *sink : MessageSink{}; }

MessageSink GetMessageSink() { return g_sink; }

// Only the pointer is kept: the problem must outlive its use here, or be replaced by null first.
void SetMessageProblem(Problem *p) { g_problem = p; }

Problem *GetMessageProblem() { return g_problem ? g_problem : problem; }

void ControlMessage(const char *text, void *ctl) {
  if (g_sink.message) {
    g_sink.message(text, ctl);
  } else {
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
  }
}

void ControlError(const char *text, void *ctl) {
  if (g_sink.error) {
    g_sink.error(text, ctl);
  } else {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
}

void ControlProcessEvents(void *ctl) {
  if (g_sink.process_events) g_sink.process_events(ctl);
}

void ControlInfo(double x, int it, double err, void *ctl) {
  if (g_sink.info) g_sink.info(x, it, err, ctl);
}

void ControlAuxError(double x, void *ctl) {
  if (g_sink.aux_error) g_sink.aux_error(x, ctl);
}

void ControlLabels(const char *a, const char *b, const char *c, const char *d) {
  if (g_sink.labels) g_sink.labels(a, b, c, d);
}

void ControlDialogInitialize(Analysis *a, void *ctl, int mode) {
  if (g_sink.dialog_initialize) g_sink.dialog_initialize(a, ctl, mode);
}

void ControlMakePlots(Solution *s, int flags) {
  if (g_sink.make_plots) g_sink.make_plots(s, flags);
}

void ControlPlotTime(double t, Problem *p, Environment *e) {
  if (g_sink.plot_time) g_sink.plot_time(t, p, e);
}

void ControlPlotSnaps(Problem *p, Environment *e) {
  if (g_sink.plot_snaps) g_sink.plot_snaps(p, e);
}

void ControlTabulateResults(Problem *p, Environment *e) {
  if (g_sink.tabulate) g_sink.tabulate(p, e);
}

void ControlDialogQuit(Solution *s) {
  if (g_sink.quit) g_sink.quit(s);
}

void Diagnostic(const char *fmt, ...) {
  // Formatted apart from the message buffer: a trace line is not "what
  // was said" to the user.
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // Sinks expect no trailing newline and the fallback adds its own, so "a\n\n" becomes "a".
  std::size_t len = std::strlen(text);
  while (len > 0 && text[len - 1] == '\n') text[--len] = '\0';
  if (g_sink.diagnostic) {
    g_sink.diagnostic(text, nullptr);
  } else {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
}

void DisplayMessage(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const char *text = Format(fmt, ap);
  va_end(ap);
  // The text lives in the shared buffer, so it is shown before events run, whose handlers may
  // format another message.
  ControlMessage(text, nullptr);
  ControlProcessEvents(nullptr);
}

// Format, count and show one error.
static void ReportError(const char *fmt, va_list ap) {
  const char *text = Format(fmt, ap);
  // Counted before display, so a sink that reads num_errors finds this error included.
  CountError();
  ControlError(text, nullptr);
}

void error(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  ReportError(fmt, ap);
  va_end(ap);
}

int RunError(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  ReportError(fmt, ap);
  va_end(ap);
  return 1;
}

void Fatal(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // Goes straight to stderr, bypassing the sink, the error count and the last-message buffer.
  std::fputs("fatal: ", stderr);
  std::vfprintf(stderr, fmt, ap);
  std::fputc('\n', stderr);
  va_end(ap);
  std::exit(EXIT_FAILURE);
}

void ExitErr(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const char *text = Format(fmt, ap);
  va_end(ap);
  ControlError(text, nullptr);
  std::exit(EXIT_FAILURE);
}

void SetError(int code) { g_error_code = code; }

int GetError() {
  // Reading clears the code: a second call gives 0 until SetError runs again.
  int code = g_error_code;
  g_error_code = 0;
  return code;
}

void DisplayInfo(int step, double t, int it, double err, double /*relax*/) {
  // Step 3 at t = 0.5 shows 3; step 0 shows 0.5.
  ControlInfo(step != 0 ? step : t, it, err, nullptr);
}

void DisplayStep(double t, double dt, int iterations, const char *outputs) {
  // A step callback receives every step, even one without outputs, and replaces the message below.
  if (g_sink.step) {
    g_sink.step(t, dt, iterations, outputs, nullptr);
    return;
  }
  // Outputs bring their own leading space: " result" at 2.5 gives "t = 2.5, result".
  if (outputs && *outputs) DisplayMessage("t = %g,%s", t, outputs);
}

void DisplayAuxError(double x) { ControlAuxError(x, nullptr); }

void DisplayStaticHeader() { ControlLabels("step", "iterations", "error", "aux err"); }

void DisplayDynamicHeader() { ControlLabels("time", "iterations", "error", "aux err"); }

void RefreshDisplay(Analysis *a) { ControlDialogInitialize(a, nullptr, 0); }

void SetTempDir(const char *p) { g_tmpdir = p ? p : ""; }

// The pointer is good only until the next SetTempDir.
const char *GetTempDir() { return g_tmpdir.c_str(); }

void BufferErrors(int /*flag*/) {}

void DisplayMode() {}

// Points into the live buffer: the next formatted message overwrites it, while Diagnostic leaves
// it alone.
const char *LastMessage() { return g_last; }
