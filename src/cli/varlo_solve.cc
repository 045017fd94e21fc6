// varlo-solve: solve a model from the command line.
//
// Fills a Solution record from the options, installs a message sink for a
// terminal (messages to stdout, errors and progress to stderr; Ctrl-C,
// SIGTERM and SIGHUP as the stop button) and runs the solution driver.
//
// Before anything is read the arguments are checked: the model must be a
// regular file that can be opened (a FIFO or a folder is refused at once,
// never waited on), and the results file must not be the model itself,
// however either is spelled. Every message about a file says why.
//
// After a static solution the driver prints the design check of the answer
// (largest tension of each segment against its material's limits, anchor
// holding, top buoy reserve, line on the sea floor); its warnings, lines
// starting "warning: ", go to the standard error stream and do not fail the
// run.
//
// With -bom the model is read and its layout summary and bill of materials
// written (to the -o file, else the standard output) instead of solving.
//
// With -q only errors, the design check's warnings and the result summary
// are shown: no progress, no messages, none of the solvers' diagnostic
// lines.
//
// Exit status: 0 success, 1 model errors, solver failure or a stopped run,
// 2 bad usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/problem.h"
#include "solver/driver.h"
#include "solver/error.h"
#include "version.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;
bool g_quiet = false;
bool g_progress_on_line = false;  // a rewritten progress line is showing
// Our own copy of the standard error stream: the driver sends descriptor 2
// to /dev/null while a quiet run solves, and errors must still be seen.
std::FILE *const g_err = stderr;  // errors and progress

void OnInterrupt(int) { g_interrupted = 1; }

// End a rewritten progress line before other output.
void EndProgressLine() {
  if (g_progress_on_line) {
    std::fputc('\n', g_err);
    g_progress_on_line = false;
  }
}

void PrintMessage(const char *text, void *) {
  EndProgressLine();
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void PrintError(const char *text, void *) {
  EndProgressLine();
  std::fflush(stdout);
  std::fprintf(g_err, "%s\n", text);
  std::fflush(g_err);
}

bool g_dynamic = false;    // time steps are being reported
bool g_verbose = false;    // -v: every iteration of every time step too
double g_next_report = 0;  // next time a log (not a terminal) gets a line

// Progress of an iteration: one rewritten line on a terminal, else one line
// each. In the dynamics the time steps report instead (PrintStep).
void PrintInfo(double x, int it, double err, void *) {
  if (g_quiet || (g_dynamic && !g_verbose)) return;
  if (g_dynamic) {
    // -v: one line per iteration of a time step, kept apart from the
    // rewritten step line.
    EndProgressLine();
    std::fprintf(g_err, "t = %g iteration %d error %g\n", x, it, err);
    std::fflush(g_err);
    return;
  }
  if (isatty(fileno(g_err))) {
    std::fprintf(g_err, "\r%-10g %8d %12.6g", x, it, err);
    g_progress_on_line = true;
  } else {
    std::fprintf(g_err, "%g %d %g\n", x, it, err);
  }
  std::fflush(g_err);
}

// A completed time step: time, step size, iterations and what was written,
// on one rewritten line on a terminal; a log gets a line at every tenth of
// the duration (and every step of a changed size is told by its message).
void PrintStep(double t, double dt, int iterations, const char *outputs, void *) {
  g_dynamic = true;
  if (g_quiet) return;
  if (isatty(fileno(g_err))) {
    std::fprintf(g_err, "\rt = %-10g dt = %-8g iterations %3d%-17s", t, dt, iterations, outputs);
    g_progress_on_line = true;
  } else {
    const double duration = analysis ? analysis->duration : 0;
    if (t + dt / 2 < g_next_report) return;
    std::fprintf(g_err, "t = %g dt = %g iterations %d%s\n", t, dt, iterations, outputs);
    g_next_report = t + duration / 10;
  }
  std::fflush(g_err);
}

// Ctrl-C, SIGTERM and SIGHUP stop the run as the stop button of the window
// would: the solver ends at its next iteration and the driver keeps what was
// done.
void ProcessEvents(void *) {
  if (g_interrupted && problem && problem->solution) problem->solution->userQuit = 1;
}

void Usage(FILE *out) {
  std::fprintf(out,
               "usage: varlo-solve [options] MODEL.vlo\n"
               "  -o FILE       results file (default MODEL.vrs)\n"
               "  -static       static solution only\n"
               "  -3d           three-dimensional solution (default two)\n"
               "  -check        read, set up and check the model; solve nothing\n"
               "  -all          store every quantity group (default positions, forces,\n"
               "                moments and orientations: what -load and -guess need)\n"
               "  -bom          layout summary and bill of materials (to -o FILE or stdout)\n"
               "  -nodes LIST   comma-separated nodes whose time series are written\n"
               "  -special BITS add nodes: 1 first, 2 last, 4 terminals, 8 connectors\n"
               "  -sample DT    time-series sampling interval, s\n"
               "  -snap DT      snapshot interval, s\n"
               "  -load FILE    take the static solution from a results file\n"
               "  -guess FILE   take the starting estimate from a results file\n"
               "  -auto         automatic static solution\n"
               "  -tmpdir DIR   directory for temporary files\n"
               "  -cpp PROGRAM  pre-processor program (default /usr/bin/cpp)\n"
               "  -no-cpp       read the model without pre-processing\n"
               "  -I DIR        pre-processor include directory (repeatable)\n"
               "  -D NAME[=VAL] pre-processor definition (repeatable)\n"
               "  -q            only errors, warnings and the result summary\n"
               "  -v            also every relaxation iteration of every time step\n"
               "  -version      print the version and build number\n"
               "  -h            this help\n");
}

// Parse "1,5,12" into node numbers; false on anything else.
bool ParseNodeList(const char *text, std::vector<int> *nodes) {
  const char *p = text;
  while (*p) {
    char *end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (end == p || v < 1 || v > 100000000) return false;
    nodes->push_back(static_cast<int>(v));
    p = end;
    if (*p == ',') {
      p++;
      if (!*p) return false;
    } else if (*p) {
      return false;
    }
  }
  return !nodes->empty();
}

// A non-negative number, or false.
bool ParseNumber(const char *text, double *value) {
  char *end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text || *end || !(v >= 0) || v > 1e12) return false;
  *value = v;
  return true;
}

// Why `path` cannot be read as a model, or empty when it can. Only a regular
// file that opens for reading will do; opening never blocks (a FIFO is
// refused by its type before it is opened).
std::string ModelProblem(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a model file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "";
}

// Why `out` cannot be the results file of a run of `model`, or empty.
std::string ResultsProblem(const std::string &out, const std::string &model) {
  if (out.empty()) return "the results file name is empty";
  if (out.back() == '/') return "the results file name " + out + " names a folder";
  struct stat so;
  if (stat(out.c_str(), &so) != 0) return "";  // a new file
  if (S_ISDIR(so.st_mode)) return "the results file " + out + " is a folder";
  if (!S_ISREG(so.st_mode)) return "the results file " + out + " is not a regular file";
  struct stat sm;
  if (model != "-" && stat(model.c_str(), &sm) == 0 && sm.st_dev == so.st_dev &&
      sm.st_ino == so.st_ino)
    return "the results file " + out + " is the model file " + model +
           " itself; give another name with -o";
  return "";
}

// MODEL.vlo -> MODEL.vrs (any extension replaced; none: appended).
std::string DefaultResultsName(const std::string &model) {
  std::string::size_type slash = model.rfind('/');
  std::string::size_type dot = model.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return model.substr(0, dot) + ".vrs";
  return model + ".vrs";
}

}  // namespace

int main(int argc, char **argv) {
  Solution *s = CreateSolution();
  s->twoD = 1;
  s->decimate = 1;
  // Positions, forces, moments and orientations: everything a later run
  // needs to take this static solution back (-load, -guess).
  s->output_map[1] = 1;  // positions
  s->output_map[3] = 1;  // forces
  s->output_map[4] = 1;  // moments
  s->output_map[5] = 1;  // orientations
  bool check_only = false, no_cpp = false, all = false, out_given = false;
  std::string cpp_program, model;
  std::vector<std::string> includes, defines;
  std::vector<int> nodes;

  auto usage_error = [&](const char *fmt, const char *arg) {
    std::fprintf(stderr, "varlo-solve: ");
    std::fprintf(stderr, fmt, arg);
    std::fprintf(stderr, "\n");
    Usage(stderr);
    FreeSolution(s);
    return 2;
  };

  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      FreeSolution(s);
      return 0;
    } else if (a == "-version" || a == "--version") {
      std::printf("varlo-solve %s (build %s)\n", VARLO_VERSION, VARLO_BUILD);
      FreeSolution(s);
      return 0;
    } else if (a == "-o") {
      const char *v = value();
      if (!v) return usage_error("%s needs a file name", "-o");
      if (!*v) return usage_error("%s needs a file name, not an empty one", "-o");
      s->out_name = v;
      out_given = true;
    } else if (a == "-static") {
      s->static_only = 1;
    } else if (a == "-3d") {
      s->twoD = 0;
    } else if (a == "-check") {
      check_only = true;
    } else if (a == "-all") {
      all = true;
    } else if (a == "-bom") {
      s->bill_of_materials = 1;
    } else if (a == "-nodes") {
      const char *v = value();
      if (!v || !ParseNodeList(v, &nodes))
        return usage_error("%s needs a list like 1,10,20", "-nodes");
    } else if (a == "-special") {
      const char *v = value();
      char *end = nullptr;
      long bits = v ? std::strtol(v, &end, 10) : -1;
      if (!v || *end || bits < 0 || bits > 15)
        return usage_error("%s needs bits 0..15", "-special");
      s->output_special = static_cast<int>(bits);
    } else if (a == "-sample" || a == "-snap") {
      const char *v = value();
      double dt = 0;
      if (!v || !ParseNumber(v, &dt)) return usage_error("%s needs a time interval", a.c_str());
      (a == "-sample" ? s->output_dt : s->snapshot_dt) = dt;
    } else if (a == "-load" || a == "-guess") {
      const char *v = value();
      if (!v) return usage_error("%s needs a results file", a.c_str());
      (a == "-load" ? s->static_file : s->initial_file) = v;
    } else if (a == "-auto") {
      s->auto_static = 1;
    } else if (a == "-tmpdir") {
      const char *v = value();
      if (!v) return usage_error("%s needs a directory", "-tmpdir");
      s->tmpdir = v;
    } else if (a == "-cpp") {
      const char *v = value();
      if (!v) return usage_error("%s needs a program", "-cpp");
      cpp_program = v;
    } else if (a == "-no-cpp") {
      no_cpp = true;
    } else if (a == "-I" || a == "-D") {
      const char *v = value();
      if (!v) return usage_error("%s needs an argument", a.c_str());
      (a == "-I" ? includes : defines).push_back(v);
    } else if (a.size() > 2 && (a.compare(0, 2, "-I") == 0 || a.compare(0, 2, "-D") == 0)) {
      (a[1] == 'I' ? includes : defines).push_back(a.substr(2));
    } else if (a == "-q") {
      g_quiet = true;
    } else if (a == "-v") {
      g_verbose = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage_error("unknown option %s", a.c_str());
    } else if (model.empty()) {
      model = a;
    } else {
      return usage_error("only one model file may be given (%s)", a.c_str());
    }
  }
  if (model.empty()) return usage_error("%s", "no model file given");
  if (model == "-") {
    if (!out_given && !check_only && !s->bill_of_materials)
      return usage_error("%s", "a model read from the standard input needs -o FILE");
  } else {
    std::string why = ModelProblem(model);
    if (!why.empty()) {
      std::fprintf(stderr, "varlo-solve: cannot read model file %s: %s\n", model.c_str(),
                   why.c_str());
      FreeSolution(s);
      return 2;
    }
  }

  if (all)
    for (int k = 1; k <= 10; k++) s->output_map[k] = 1;
  for (int n : nodes) s->output_nodes.push_back(n);
  s->num_output_nodes = static_cast<int>(nodes.size());
  s->in_name = model;
  if (s->out_name.empty() && !s->bill_of_materials) s->out_name = DefaultResultsName(model);
  if (!check_only && !s->out_name.empty()) {
    std::string why = ResultsProblem(s->out_name, model);
    if (!why.empty()) return usage_error("%s", why.c_str());
  }
  s->quiet = g_quiet ? 1 : 0;

  MessageSink sink{};
  sink.message = PrintMessage;
  sink.error = PrintError;
  sink.info = PrintInfo;
  sink.step = PrintStep;
  // The dynamic header's labels start the time steps' reporting.
  sink.labels = [](const char *first, const char *, const char *, const char *) {
    g_dynamic = first && std::strcmp(first, "time") == 0;
  };
  sink.process_events = ProcessEvents;
  SetMessageSink(&sink);
  struct sigaction stop {};
  stop.sa_handler = OnInterrupt;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);
  // A reader that goes away (varlo-solve ... | head) must not kill the run
  // half-way through its results file: its output is lost, the run goes on.
  std::signal(SIGPIPE, SIG_IGN);

  // Pre-processor: the program and its -I/-D options, or none.
  if (no_cpp) {
    DisableCpp();
  } else {
    std::vector<const char *> inc, def;
    for (const std::string &d : includes) inc.push_back(d.c_str());
    for (const std::string &d : defines) def.push_back(d.c_str());
    inc.push_back(nullptr);
    def.push_back(nullptr);
    SetupCpp(cpp_program.empty() ? nullptr : cpp_program.c_str(), inc.data(), def.data());
  }

  int status = check_only ? CheckModel(s) : SolutionDriver(s);
  EndProgressLine();
  SetMessageSink(nullptr);
  FreeSolution(s);
  return status == 0 ? 0 : 1;
}
