// Solving the page through the solution control window.
#include "gui/solve.h"

#include <string>

#include <unistd.h>

#include "gui/analysis.h"
#include "gui/control.h"
#include "gui/dialog.h"
#include "gui/playback.h"
#include "gui/shell.h"
#include "gui/transfer.h"
#include "gui/util.h"
#include "solver/driver.h"
#include "solver/error.h"

int SolvePage(int summary) {
  if (!FieldsAreGood(summary ? "The summary was not exported." : "The model was not solved.", 1))
    return 1;
  if (!ConfirmLeftOut("solving")) return 1;
  std::string out;
  if (summary) {
    char *chosen = FilenameFromDialog("export model summary", toplevel, 1, &prev_file, nullptr,
                                      nullptr, nullptr, nullptr);
    if (!chosen) return 1;
    out = chosen;
    g_free(chosen);
  } else {
    out = TempFile("ovrsXXXXXX");
    if (out.empty()) {
      error("error creating temp file %s", "ovrsXXXXXX");
      return 1;
    }
  }
  std::string model = TempFile("ovloXXXXXX");
  if (model.empty()) {
    error("error creating temp file %s", "ovloXXXXXX");
    if (!summary) unlink(out.c_str());
    return 1;
  }
  auto abandon = [&]() {
    unlink(model.c_str());
    if (!summary) unlink(out.c_str());
    return 1;
  };
  if (!summary && PrefsBoolean(prefsFile, "output", "alwaysShowOutputOptions", 1) &&
      ShowOutputOptions() != 0)
    return abandon();
  int total = 0;
  PageText text = PageModelText(&total);
  std::string why;
  if (ReplaceFile(model.c_str(), text.text, &why) != 0) {
    error("could not open file %s for writing", model.c_str());
    return abandon();
  }

  Solution *s = CreateSolution();
  for (int k = 1; k <= 10; ++k) s->output_map[k] = 0;
  // Positions, forces, moments and orientation: what loading the solution
  // back (as a solution or a starting estimate) needs.
  s->output_map[1] = 1;
  s->output_map[3] = 1;
  s->output_map[4] = 1;
  s->output_map[5] = 1;
  FillSolutionControl(s, total);
  s->in_name = model;
  s->out_name = out;
  s->bill_of_materials = summary;
  s->quit = 1;
  s->X = 1;
  s->decimate = 1;
  s->plotProgress = 1;

  ControlWindow *ctl = nullptr;
  if (!summary) {
    // One solution at a time: the previous one goes with its windows.
    ForgetResults();
    ctl = BuildControl(s);
    ctl->running = 1;  // a quit now only stops the run; the close follows it
    SetLastSolution(s);
  }
  Attempt attempt;
  attempt.temp_path = model;
  attempt.temp_name = "the page's model text";
  attempt.where = &text.where;
  if (ctl) {
    attempt.base = ControlSink();
    attempt.echo = [](const char *said, void *) { ControlAppend(nullptr, said); };
  }
  BeginAttempt(&attempt);
  if (solve_item) gtk_widget_set_sensitive(solve_item, FALSE);
  SetStatus("solving ...");
  int status = SolutionDriver(s);
  unlink(model.c_str());
  SetMessageProblem(nullptr);
  bool alive = SolutionAlive(s) || summary;
  if (alive && ctl) ctl->running = 0;
  // The driver leaves the result displays of a static run to its caller:
  // a completed run is shown here (showing twice changes nothing). A
  // dynamic run showed its static answer and its frames as it went.
  if (alive && !summary && status == 0 && !s->userQuit && s->static_only) {
    MessageSink show = ControlSink();
    SetMessageSink(&show);
    ControlPlotSnaps(s->problem, s->environment);
    ControlTabulateResults(s->problem, s->environment);
    SetMessageSink(&attempt.base);
  }
  // A run the user stopped is no failure to report: the stop was theirs.
  // (A dynamic run the user stopped has been closed by the driver.)
  if (!summary && (!alive || s->userQuit)) attempt.errors.clear();
  // A run that succeeded reports only warnings (the design check's: a
  // segment over its swl, an anchor that would drag): they go to the
  // control window and one box, never as a failure.
  if (status == 0 && !summary && alive && ctl)
    for (const std::string &w : attempt.errors) ControlAppend(ctl, w.c_str());
  EndAttempt(&attempt, status == 0 ? (summary ? "The summary was exported, with these warnings:"
                                              : "The model was solved, with these warnings:")
                       : summary   ? "The summary could not be exported:"
                                   : "The model could not be solved:");
  if (solve_item) gtk_widget_set_sensitive(solve_item, TRUE);
  if (summary) {
    if (status != 0) SetStatus("no summary");
    FreeSolution(s);
    return status == 0 ? 0 : 1;
  }
  if (!alive) {
    SetStatus("solution closed");
    return 1;
  }
  // A save asked for during the run: the file is complete now.
  MakePendingCopy(ctl);
  if (s->userQuit) {
    SetStatus("solution stopped by the user");
    CloseSolution(s);
    return 1;
  }
  if (status == 0) {
    s->solutionComplete = 1;
    std::string kind = s->static_only ? "static" : "dynamic";
    SetStatus((kind + " solution complete; results in " + out).c_str());
    std::string text = s->static_only ? StaticSummary(out.c_str()) : DynamicSummary(out.c_str());
    if (!text.empty()) ControlAppend(ctl, text.c_str());
    ShowRunPlayback(s);  // a dynamic run with snapshots is replayed from its file
    return 0;
  }
  SetStatus("no solution");
  // Nothing to keep: a failed run's window goes with its (absent) file.
  CloseSolution(s);
  return 1;
}
