// Solution driver: reading, setup, checks, results header, static solve.
#include "solver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "results/load.h"
#include "results/outfile.h"
#include "results/output.h"
#include "setup/bom.h"
#include "setup/check.h"
#include "setup/mesh.h"
#include "setup/setup.h"
#include "solver/design.h"
#include "solver/dynamic_2d.h"
#include "solver/error.h"
#include "solver/sanity.h"
#include "solver/static_2d.h"
#include "solver/static_3d.h"

namespace {

// --- The driver between the solvers and the front end ---

MessageSink g_front{};   // the front end's sink
int g_iterations = 0;    // relaxation iterations of the current run
bool g_quiet = false;    // the current run shows only errors and its summary
bool g_holding = false;  // keep back the newest message of the static solve
bool g_have_held = false;
std::string g_held;  // that message

void PassMessage(const char *text, void *ctl) {
  if (g_front.message) {
    g_front.message(text, ctl);
  } else {
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
  }
}

// Show the message kept back, unless the run is quiet.
void FlushHeld() {
  if (!g_have_held) return;
  g_have_held = false;
  if (!g_quiet) PassMessage(g_held.c_str(), nullptr);
}

void DriverMessage(const char *text, void *ctl) {
  if (g_holding) {
    FlushHeld();
    g_held = text;
    g_have_held = true;
  } else if (!g_quiet) {
    PassMessage(text, ctl);
  }
}

void DriverError(const char *text, void *ctl) {
  FlushHeld();  // what came before the error is shown before it
  if (g_front.error) {
    g_front.error(text, ctl);
  } else {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
}

// A warning goes where errors go, also in a quiet run, but is not counted
// as one: the run still succeeds.
void DriverWarning(const char *text) {
  FlushHeld();
  if (g_front.error) {
    g_front.error(text, nullptr);
  } else {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
}

void DriverInfo(double x, int it, double err, void *ctl) {
  g_iterations++;
  if (g_front.info) g_front.info(x, it, err, ctl);
}

// A quiet run drops the solvers' trace lines.
void DriverDiagnostic(const char *text, void *ctl) {
  if (g_quiet) return;
  if (g_front.diagnostic) {
    g_front.diagnostic(text, ctl);
  } else {
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
  }
}

// For as long as it lives, the driver sits between the solvers and the
// front end's sink (whatever sink is installed when the run starts); then
// that sink is put back. Only what the driver acts on is taken over; every
// other member (events, labels, the display hooks) goes to the front end
// as it is.
struct DriverSinkScope {
  MessageSink saved;
  DriverSinkScope() : saved(GetMessageSink()) {
    g_front = saved;
    MessageSink sink = saved;
    sink.message = DriverMessage;
    sink.error = DriverError;
    sink.info = DriverInfo;
    sink.diagnostic = DriverDiagnostic;
    SetMessageSink(&sink);
  }
  ~DriverSinkScope() { SetMessageSink(&saved); }
  DriverSinkScope(const DriverSinkScope &) = delete;
  DriverSinkScope &operator=(const DriverSinkScope &) = delete;
};

// Stop keeping messages back; the one kept (the solver's summary when the
// type has one) is returned, not shown.
std::string TakeHeld() {
  g_holding = false;
  std::string held = g_have_held ? g_held : std::string();
  g_have_held = false;
  return held;
}

// Whether the static solver ends with a summary line for this model.
bool HasSummary(const Problem *p) {
  switch (p->type) {
    case Horizontal:
    case Riser:
    case Webster:
    case Towing:
    case Subsurface:
    case Drifter:
      return true;
    case Surface:
    case Deployment:
      return p->terminal[2] && p->terminal[2]->buoy;
    default:
      return false;
  }
}

// Make the run's records current and point them back to the run.
void MakeCurrent(Solution *s) {
  problem = s->problem;
  analysis = s->analysis;
  environment = s->environment;
  s->problem->solution = s;
  s->analysis->solution = s;
  s->environment->solution = s;
}

// Write `text` to `path` without ever leaving a half-written file under
// that name: a temporary file beside it, flushed to disk, then renamed over
// it. 0, or 1 (reported; an earlier file of that name is left as it was).
int WriteTextFile(const std::string &path, const std::string &text) {
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return RunError("could not write %s: it names a folder", path.c_str());
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return RunError("could not write %s: it exists and is not a regular file", path.c_str());
  std::string pattern = (dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return RunError("could not write %s: %s", path.c_str(), std::strerror(errno));
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  const char *p = text.data();
  std::size_t left = text.size();
  int err = 0;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(name.data(), path.c_str()) != 0) err = errno;
  if (err) {
    unlink(name.data());
    return RunError("could not write %s: %s", path.c_str(), std::strerror(err));
  }
  return 0;
}

// The layout summary and bill of materials: to the run's output file when
// it names one, otherwise to the standard output.
int WriteBill(Solution *s) {
  std::string text = MaterialsBillText(s->problem, s->environment);
  if (!s->out_name.empty()) return WriteTextFile(s->out_name, text);
  if (MaterialsBill(stdout, s->problem, s->environment) != 0)
    return RunError("could not write the bill of materials: %s", std::strerror(errno));
  return 0;
}

// Prepare's answer when the run was a bill of materials, now written.
constexpr int kBillWritten = 2;

// Steps shared by a run and a check: read, derive, select nodes, check the
// model and the options, refuse what this build cannot do. A check of a
// model that gives no dynamic settings (no time step, no duration) checks it
// as the static model it is. Returns 0 when the run can start, kBillWritten
// when the run asked for the bill of materials and it has been written.
int Prepare(Solution *s, bool check) {
  if (!s->tmpdir.empty()) SetTempDir(s->tmpdir.c_str());
  MakeCurrent(s);
  s->userQuit = 0;

  if (ReadModelFile(s->in_name.c_str(), s->problem, s->analysis, s->environment, 0) != 0) return 1;
  FillInEnvironment(s->environment);
  FillInAnalysis(s->problem, s->analysis);
  FillInObjectProperties(s->problem, s->environment);

  // A model without dynamic settings is a static model: a check without
  // -static then checks it as one.
  bool dynamic_checks = !s->static_only;
  if (check && !s->static_only && s->analysis->dt == 0 && s->analysis->duration == 0) {
    dynamic_checks = false;
    DisplayMessage("%s gives no time step or duration: checked as a static model",
                   s->in_name.c_str());
    s->static_only = 1;
  }

  // The bill of materials describes the model as read, before any check.
  if (s->bill_of_materials && !check) return WriteBill(s) == 0 ? kBillWritten : 1;

  if (s->problem->num_nodes <= 0 || s->problem->num_active <= 0)
    return RunError("the model has no active nodes: nothing to solve");

  SelectOutputNodes(s);

  int e = CheckTypeParameters() + CheckStaticParameters();
  if (dynamic_checks) e += CheckDynamicParameters() + CheckEnvironmentParameters();
  e += CheckCurrentFile();
  e += CheckMaterialProperties(s->twoD) + CheckBuoyProperties() + CheckBranchTerminalProperties();
  if (e > 0) {
    error("%d errors found in problem description", e);
    return 1;
  }
  // A check has no output options to look at: they belong to a run.
  if (!check && CheckOutputOptions(s)) return 1;

  // Refuse what is not built yet rather than pretend.
  const char *missing = nullptr;
  if (!s->twoD && !s->static_only)
    missing = "the three-dimensional dynamic solution (use a static-only run)";
  else if (s->static_file.empty() &&
           (analysis->static_solution == Shooting ||
            (analysis->static_initial_guess == Shooting && s->initial_file.empty())))
    missing = "the shooting method";
  else if (s->auto_static)
    missing = "the automatic static solution";
  else if (analysis->viva_iterations > 0)
    missing = "vibration drag";
  if (missing) return RunError("%s is not available yet", missing);
  return 0;
}

// The whole model file as text, for the results file. True with the text;
// false for the standard input (the reader consumed it); reported failure
// (returns false, sets *failed) when the file cannot be read again.
bool ReadModelText(const std::string &path, std::string *text, bool *failed) {
  *failed = false;
  if (path == "-") return false;
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  if (in) buffer << in.rdbuf();
  if (!in || in.bad()) {
    *failed = true;
    RunError("could not read model file %s: %s", path.c_str(),
             errno ? std::strerror(errno) : "read error");
    return false;
  }
  *text = buffer.str();
  return true;
}

}  // namespace

void SelectOutputNodes(Solution *s) {
  int n = s->problem->num_nodes;
  Array1<int> kept;
  for (int k : s->output_nodes) {
    if (k < 1 || k > n)
      error("listed node %d not defined in current problem", k);
    else
      kept.push_back(k);
  }
  s->output_nodes = kept;
  int bits = s->output_special;
  if (((bits & 1) && (bits & 2)) || (bits & 4)) {
    s->output_nodes.push_back(1);
    s->output_nodes.push_back(n);
  } else if (bits & 1) {
    s->output_nodes.push_back(1);
  } else if (bits & 2) {
    s->output_nodes.push_back(n);
  }
  if (bits & (8 | 4)) {
    for (int i = 1; i <= n; i++) {
      Node &node = s->problem->node[i];
      bool connector =
          (bits & 8) && node.segment && node.segment->connector && node.segment->last == &node;
      bool branch_end = (bits & 4) && node.position == BranchTerminal;
      if (connector || branch_end) s->output_nodes.push_back(i);
    }
  }
  s->num_output_nodes = static_cast<int>(s->output_nodes.size());
}

int CheckOutputOptions(Solution *s) {
  bool dynamic = !s->static_only;
  bool nodes = s->num_output_nodes > 0;
  double dt = s->analysis->dt;
  // |x - n dt| with n the whole number of steps in x, allowing for rounding.
  auto off_step = [dt](double x) {
    if (dt <= 0) return true;
    double n = std::trunc((x + 1e-6) / dt);
    return std::fabs(x - n * dt) > 1e-6;
  };
  int problems = 0;
  if (dynamic && !nodes && s->output_dt != 0)
    problems += RunError("you gave a sampling rate but no nodes (-nodes) to sample");
  else if (dynamic && !nodes && s->snapshot_dt == 0)
    problems += RunError("no nodes to sample or snapshot rate given");
  else if (dynamic && nodes && s->output_dt == 0)
    problems += RunError("you gave nodes to sample but no sampling rate (-sample)");
  if (dynamic && s->output_dt != 0 && off_step(s->output_dt))
    problems += RunError("sample rate must be an integer multiple of problem time step");
  if (dynamic && s->snapshot_dt != 0 && off_step(s->snapshot_dt))
    problems += RunError("snap_dt must be an integer multiple of problem time step");
  if (s->decimate < 1)
    problems += RunError("decimate must be an integer >= 1");
  else if (s->decimate > 1 && (s->problem->num_nodes - 1) % s->decimate != 0)
    problems += RunError("decimate must be specified to include nodes 1 and n");
  return problems;
}

int DriverIterations() { return g_iterations; }

// The records current before a run are current again after it, on every
// return path: a front end's own records are never left pointing at a run.
struct CurrentRecordsScope {
  Problem *p = problem;
  Analysis *a = analysis;
  Environment *e = environment;
  ~CurrentRecordsScope() {
    problem = p;
    analysis = a;
    environment = e;
  }
};

int CheckModel(Solution *s) {
  CurrentRecordsScope current;
  DriverSinkScope scope;
  g_quiet = s->quiet != 0;
  int r = Prepare(s, true);
  if (r == 0)
    DisplayMessage("%s: %d nodes, no errors found", s->in_name.c_str(), s->problem->num_nodes);
  g_quiet = false;
  return r;
}

namespace {

// The end of a run the user stopped while the static solver iterated: the
// last iterate and the stop record go under the target name.
int StopStaticRun(Solution *s, ResultsOutput *out) {
  Problem *p = s->problem;
  WriteStaticSolution(p->node, p->num_nodes, out->fp, s->output_map, s->decimate, s->twoD);
  WriteStopRecord(out->fp, kStopStatic, g_iterations);
  if (CommitResultsOutput(out) != 0) return 1;
  error("solution stopped by the user");
  return 1;
}

// The design check of the accepted answer: its lines as messages (a quiet
// run drops them), its warnings where errors go, also in a quiet run.
void ReportDesignCheck(const Problem *p, const Environment *env) {
  DesignCheck check;
  if (CheckDesign(p, env, &check) != 0) return;
  for (const DesignLine &line : DesignCheckLines(check)) {
    if (line.warning)
      DriverWarning(line.text.c_str());
    else
      DisplayMessage("%s", line.text.c_str());
  }
}

// The static solve proper, with the newest message held back (the
// solver's summary, shown once the answer is accepted). Returns the
// solver's result, made a failure when it reported an error. With
// `init_loaded` the solver starts from the state already in the nodes.
int SolveStatic(Solution *s, ResultsOutput *out, int init_loaded) {
  Problem *p = s->problem;
  g_holding = true;
  // The static solver reports an equilibrium it could not reach ("never
  // converged on outer iterations", a buoy that cannot float at any draft)
  // as an error but still returns 0; such a shape is not a solution and
  // must never be written as one, so any error reported during the solve
  // fails it.
  unsigned errors_before = p->num_errors;
  GetError();
  auto solver = s->twoD ? SolveStaticProblem2D : SolveStaticProblem3D;
  int r = solver(init_loaded, p->node, p->num_nodes, p->active, p->num_active, out->fp,
                 s->output_map);
  int code = GetError();
  if (r == 0 &&
      (p->num_errors > errors_before || code == ErrBuoySubmerged || code == ErrBuoyOutOfWater))
    r = 1;
  return r;
}

// The dynamic part of a run, from the accepted static solution: the file
// is committed when the run reaches its end, or when the user stopped it
// (then with the stop record the time loop wrote); a run that failed leaves
// any earlier file as it was.
int SolveDynamic(Solution *s, ResultsOutput *out) {
  Problem *p = s->problem;
  ControlTabulateResults(p, s->environment);
  int r = SolveDynamicProblem2D(p->node, p->num_nodes, p->active, p->num_active, out->fp,
                                s->output_map, s->output_nodes, s->num_output_nodes,
                                s->output_dt, s->snapshot_dt, s->buoy_dt, s->decimate);
  if (s->userQuit) {
    if (CommitResultsOutput(out) != 0) return 1;
    error("solution stopped by the user");
    ControlDialogQuit(s);
    return 1;
  }
  if (r != 0) {
    error("could not complete the dynamic solution: no results written");
    DiscardResultsOutput(out);
    return 1;
  }
  if (CommitResultsOutput(out) != 0) return 1;
  DisplayMessage("Dynamic solution complete");
  return 0;
}

}  // namespace

int SolutionDriver(Solution *s) {
  CurrentRecordsScope current;
  DriverSinkScope scope;
  g_iterations = 0;
  g_quiet = s->quiet != 0;
  struct Reset {
    ~Reset() {
      g_quiet = false;
      g_holding = false;
      g_have_held = false;
    }
  } reset;

  int prepared = Prepare(s, false);
  if (prepared == kBillWritten) return 0;
  if (prepared) return 1;
  Problem *p = s->problem;

  // A stop that came before the solve: nothing done, nothing written.
  ControlProcessEvents(s);
  if (s->userQuit) return RunError("solution stopped by the user");

  ControlDialogInitialize(s->analysis, s->controls, s->static_only ? 1 : 3);

  std::string text;
  bool text_failed = false;
  bool have_text = ReadModelText(s->in_name, &text, &text_failed);
  if (text_failed) return 1;
  ResultsOutput out;
  if (OpenResultsOutput(&out, s->out_name) != 0) return 1;

  // Buoy-motion records belong to dynamic runs with LAMP forcing only.
  if (s->static_only || s->environment->forcing != LAMP) s->buoy_dt = 0;
  InitializeResultsFile(out.fp, p->num_nodes, p->title.c_str(), s->output_map, s->decimate,
                        !s->static_only, s->buoy_dt != 0, s->twoD,
                        have_text ? text.c_str() : nullptr);

  // A static solution taken from a results file is not solved: it goes
  // through the same physical-sense check as a solved one. A stopped run's
  // static block is its last iterate, not an equilibrium: refused as a
  // solution, though it may serve as a starting estimate.
  const bool loaded = !s->static_file.empty();
  const bool guess = !loaded && !s->initial_file.empty();
  if (loaded || guess) {
    const std::string &file = loaded ? s->static_file : s->initial_file;
    int stopped = 0;
    int r = LoadStaticSolution(file.c_str(), p->node, p->num_nodes, s->twoD, &stopped);
    if (r == 0 && loaded && stopped) {
      error("%s holds the last iterate of a stopped run, not a static solution", file.c_str());
      r = 1;
    }
    if (r != 0) {
      error(loaded ? "could not load static solution from file"
                   : "could not load initial guess static solution from file");
      DiscardResultsOutput(&out);
      return 1;
    }
  }

  // With mesh refinement the first answer only places the nodes: they are
  // moved along the line where its curvature changes and the problem is
  // solved again from a fresh estimate; only that answer is summarised.
  const bool refine = !loaded && s->twoD && s->analysis->mesh_amplify != 0;
  std::string summary;
  for (int pass = 1; pass <= (loaded ? 0 : refine ? 2 : 1); pass++) {
    if (pass == 2) {
      if (CheckStaticAnswer(s->twoD) != 0 || AutoGenerateMesh(p, p->node) != 0) {
        DiscardResultsOutput(&out);
        return 1;
      }
      DisplayMessage("mesh refined: solving again on the moved nodes");
    }
    int r = SolveStatic(s, &out, guess && pass == 1 ? 1 : 0);
    summary = TakeHeld();
    // A stop while the solver iterated keeps the last iterate; a stop that
    // came after it finished changes nothing.
    if (s->userQuit && r != 0) {
      if (!summary.empty() && !g_quiet) PassMessage(summary.c_str(), nullptr);
      return StopStaticRun(s, &out);
    }
    if (r != 0) {
      if (!summary.empty() && !g_quiet) PassMessage(summary.c_str(), nullptr);
      error("could not get static solution");
      DiscardResultsOutput(&out);
      return 1;
    }
  }
  // A shape the solver finished on is not yet a solution: it must make
  // physical sense. A rejected shape is not summarised.
  if (CheckStaticAnswer(s->twoD) != 0) {
    if (!summary.empty() && !HasSummary(p) && !g_quiet) PassMessage(summary.c_str(), nullptr);
    DiscardResultsOutput(&out);
    return 1;
  }
  WriteStaticSolution(p->node, p->num_nodes, out.fp, s->output_map, s->decimate, s->twoD);
  if (s->static_only && CommitResultsOutput(&out) != 0) return 1;
  // The summary is the answer: shown even in a quiet run.
  if (!summary.empty() && (!g_quiet || HasSummary(p))) PassMessage(summary.c_str(), nullptr);
  ReportDesignCheck(p, s->environment);
  DisplayMessage("Static solution complete");
  if (s->static_only) return 0;
  return SolveDynamic(s, &out);
}
