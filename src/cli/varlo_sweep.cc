// varlo-sweep: one model solved over many load cases.
//
//   varlo-sweep [-j N] [-o DIR] [--slurm [--chunk K] [--dry-run]]
//               -D NAME=LIST [-D NAME=LIST ...] [varlo-solve options] MODEL.vlo
//   varlo-sweep collect DIR
//   varlo-sweep run-case DIR TASK [K]
//
// The numbers of a model can be pre-processor macros; each -D names one and
// the values it takes: a comma-separated list (0.1,0.3,0.5) or a range
// START:STEP:STOP whose last value is STOP when the steps reach it within
// rounding. The cases are every combination of the lists, numbered from 1
// with the last -D varying fastest. Other varlo-solve options (-static,
// -3d, -all, -auto, -nodes, -special, -sample, -snap, -load, -guess,
// -tmpdir, -cpp, -I) are given to every case; -all is always given, so that
// the stored angles resolve the anchor pull exactly.
//
// Every case is a separate varlo-solve process (the one installed beside
// this program), started from an argument vector, never through a shell,
// with its results, standard output and error in DIR:
//   DIR/sweep.def          what the sweep is: model, its checksum, options,
//                          macros and their values (bytes escaped as %XX)
//   DIR/case-K.vrs         the results file of case K
//   DIR/case-K.out, .err   what varlo-solve printed
//   DIR/case-K.status      how case K ended: solved, failed or stopped, its
//                          wall time and the first line of its errors
//   DIR/cases.csv          one row per case: its macro values, status, the
//                          first error line and the wall time
//   DIR/envelope.csv       one row per solved case: its macro values and the
//                          loads of results/envelope.h
//   DIR/sweep.slurm        the Slurm job-array script (--slurm)
// K is written with as many digits as the number of cases has.
//
// A case is complete when its status record says solved and its results
// file reads back; a sweep run again in the same DIR skips complete cases
// and runs the others again. A DIR that holds another sweep (other model
// text, options or lists) is refused rather than mixed; files the model
// includes are not compared.
//
// Local runs keep N varlo-solve processes going (default: the processors
// this process may use) and show one progress line. SIGINT, SIGTERM and
// SIGHUP stop the sweep: no new case starts, the signal is passed on to the
// running ones (which keep the work they completed, marked as stopped) and
// the tables are written for what is done.
//
// --slurm writes DIR/sweep.slurm, a job array with one task per case (or
// per K cases with --chunk K) covering only the cases not yet complete, and
// submits it with sbatch from DIR; --dry-run only writes it. Each task runs
// "varlo-sweep run-case DIR $SLURM_ARRAY_TASK_ID K", which reads its cases
// from DIR/sweep.def: no value of a macro ever appears in the script, and
// the two paths it holds are quoted for sh. "varlo-sweep collect DIR" then
// writes the two tables from whatever ran the cases.
//
// At the end the worst case of each envelope column is printed with its
// macro values. Exit status: 0 every case solved, 1 a case failed, was
// stopped or has not run, 2 bad usage (also when varlo-solve refuses the
// options given, which would fail every case alike).
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "results/envelope.h"
#include "results/results.h"
#include "setup/setup.h"
#include "solver/design.h"
#include "solver/error.h"
#include "version.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr long kMaxCases = 1000000;  // more is a mistake in a list, not a sweep
constexpr int kMaxJobs = 1024;

// One swept macro and the values it takes, as text given to the pre-processor.
struct Macro {
  std::string name;
  std::vector<std::string> values;
};

// What a sweep is; the same in sweep.def as on the command line that made it.
struct Sweep {
  std::string model;                 // absolute path of the model file
  std::string checksum;              // of the model text, hexadecimal
  std::vector<std::string> options;  // varlo-solve options for every case
  std::vector<Macro> macros;
  long cases = 0;  // the number of combinations
};

// How a case ended, as its status record keeps it.
struct CaseStatus {
  std::string status;   // "solved", "failed", "stopped"; empty: not run
  double wall = -1;     // seconds; below 0 when unknown
  std::string message;  // first error line, or empty
};

// --- Small helpers ---

// Bytes that would break a line-oriented record (controls, blanks, '%', DEL
// and every byte above 0x7e) become %XX.
std::string Encode(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == '%' || c >= 0x7f) {
      char b[4];
      std::snprintf(b, sizeof b, "%%%02X", c);
      out += b;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The inverse of Encode; false on a malformed escape.
bool Decode(const std::string &text, std::string *out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); i++) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    *out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return true;
}

// `text` for one line of a terminal: control bytes shown as '?'.
std::string Printable(const std::string &text) {
  std::string out = text;
  for (char &c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// A CSV field, quoted when it holds a separator, a quote, a line break or
// blanks at its ends.
std::string CsvField(const std::string &text) {
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// A path made absolute against the working directory (lexically).
std::string Absolute(const std::string &path) {
  if (path.empty() || path[0] == '/') return path;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// FNV-1a of a file's bytes as 16 hexadecimal digits; empty when unreadable.
std::string Checksum(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::uint64_t h = 14695981039346656037ull;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); i++) {
      h ^= static_cast<unsigned char>(buf[i]);
      h *= 1099511628211ull;
    }
  }
  char b[20];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(h));
  return b;
}

// Write `text` to `path` whole: into a new file beside it, then renamed over.
bool WriteWhole(const fs::path &path, const std::string &text) {
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) fs::remove(tmp, ec);
  return !ec;
}

// Seconds as a short duration for the progress line.
std::string Duration(double s) {
  char b[32];
  if (s < 90)
    std::snprintf(b, sizeof b, "%.0f s", s);
  else if (s < 90 * 60)
    std::snprintf(b, sizeof b, "%.0f min", s / 60);
  else
    std::snprintf(b, sizeof b, "%.1f h", s / 3600);
  return b;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A whole decimal number in [lo, hi], or -1.
long WholeNumber(const char *text, long lo, long hi) {
  if (!text || !*text || std::strlen(text) > 12) return -1;
  for (const char *p = text; *p; p++)
    if (*p < '0' || *p > '9') return -1;
  long v = std::strtol(text, nullptr, 10);
  return v >= lo && v <= hi ? v : -1;
}

// The number of processors this process may run on.
int Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// The folder this program lives in, where varlo-solve is looked for.
std::string OwnFolder() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = '\0';
  return fs::path(buf).parent_path().string();
}

std::string OwnPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "varlo-sweep";
  buf[n] = '\0';
  return buf;
}

// --- Lists of values ---

bool IsMacroName(const std::string &name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// A finite number filling the whole text.
bool WholeReal(const std::string &text, double *v) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  *v = std::strtod(text.c_str(), &end);
  return *end == '\0' && errno == 0 && std::isfinite(*v);
}

// START:STEP:STOP as values. The count is taken with a tolerance of a
// millionth of a step, so 0:0.1:0.3 has four values however 0.3/0.1 rounds;
// a value within that tolerance of STOP is written as STOP.
bool ExpandRange(const std::string &list, std::vector<std::string> *values, std::string *why) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = list.find(':', from);
    parts.push_back(list.substr(from, at == std::string::npos ? at : at - from));
    if (at == std::string::npos) break;
    from = at + 1;
  }
  double start, step, stop;
  if (parts.size() != 3 || !WholeReal(parts[0], &start) || !WholeReal(parts[1], &step) ||
      !WholeReal(parts[2], &stop)) {
    *why = "is not a list a,b,c or a range START:STEP:STOP";
    return false;
  }
  if (step == 0) {
    *why = "has a step of 0";
    return false;
  }
  double span = (stop - start) / step;
  const double tolerance = 1e-6;
  if (span < -tolerance) {
    *why = "never reaches its STOP with that STEP";
    return false;
  }
  double count = std::floor(span + tolerance) + 1;
  if (count > kMaxCases) {
    *why = "has more than " + std::to_string(kMaxCases) + " values";
    return false;
  }
  for (long k = 0; k < static_cast<long>(count); k++) {
    double v = start + k * step;
    if (std::fabs(v - stop) <= tolerance * std::fabs(step)) v = stop;
    if (std::fabs(v) <= 1e-12 * std::fabs(step)) v = 0;  // no "-0" or 1e-17
    char b[40];
    std::snprintf(b, sizeof b, "%.12g", v);
    values->push_back(b);
  }
  return true;
}

// "NAME=LIST" into a Macro; a message saying what is wrong otherwise.
bool ParseMacro(const std::string &arg, Macro *m, std::string *why) {
  std::size_t eq = arg.find('=');
  m->name = arg.substr(0, eq);
  if (!IsMacroName(m->name)) {
    *why = "-D " + Printable(arg) + ": the macro name must be letters, digits and _";
    return false;
  }
  if (eq == std::string::npos || eq + 1 == arg.size()) {
    *why = "-D " + Printable(arg) + ": give the values as NAME=LIST";
    return false;
  }
  std::string list = arg.substr(eq + 1);
  // The pre-processor ends a definition at a line break without a word:
  // the case would be solved with less than the table says.
  for (char c : list) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      *why = "-D " + Printable(arg) + ": a value may not hold a line break or control character";
      return false;
    }
  }
  m->values.clear();
  if (list.find(',') != std::string::npos || list.find(':') == std::string::npos) {
    std::size_t from = 0;
    for (;;) {
      std::size_t at = list.find(',', from);
      std::string v = list.substr(from, at == std::string::npos ? at : at - from);
      if (v.empty()) {
        *why = "-D " + Printable(arg) + ": the list has an empty value";
        return false;
      }
      m->values.push_back(v);
      if (at == std::string::npos) break;
      from = at + 1;
    }
    return true;
  }
  std::string reason;
  if (!ExpandRange(list, &m->values, &reason)) {
    *why = "-D " + Printable(arg) + ": " + list + " " + reason;
    return false;
  }
  return true;
}

// The value index of each macro in case `k` (1-based); the last macro
// varies fastest.
std::vector<std::size_t> CaseValues(const Sweep &s, long k) {
  std::vector<std::size_t> at(s.macros.size());
  long rest = k - 1;
  for (std::size_t i = s.macros.size(); i-- > 0;) {
    long n = static_cast<long>(s.macros[i].values.size());
    at[i] = static_cast<std::size_t>(rest % n);
    rest /= n;
  }
  return at;
}

// "SPEED=0.3 DEPTH=1000" for case `k`, printable.
std::string CaseLabel(const Sweep &s, long k) {
  std::vector<std::size_t> at = CaseValues(s, k);
  std::string out;
  for (std::size_t i = 0; i < at.size(); i++)
    out += (i ? " " : "") + s.macros[i].name + "=" + Printable(s.macros[i].values[at[i]]);
  return out;
}

// --- The sweep folder ---

// Paths of case `k`'s files: DIR/case-K plus the extension.
std::string CaseFile(const std::string &dir, const Sweep &s, long k, const char *ext) {
  int width = static_cast<int>(std::to_string(s.cases).size());
  char b[64];
  std::snprintf(b, sizeof b, "case-%0*ld%s", width, k, ext);
  return (fs::path(dir) / b).string();
}

std::string DefinitionText(const Sweep &s) {
  std::string t = "varlo-sweep 1\n";
  t += "model " + Encode(s.model) + "\n";
  t += "checksum " + s.checksum + "\n";
  for (const std::string &o : s.options) t += "option " + Encode(o) + "\n";
  for (const Macro &m : s.macros) {
    t += "macro " + Encode(m.name) + "\n";
    for (const std::string &v : m.values) t += "value " + Encode(v) + "\n";
  }
  return t;
}

// Read DIR/sweep.def; false with a reason when it is missing or malformed.
bool ReadDefinition(const std::string &dir, Sweep *s, std::string *why) {
  fs::path path = fs::path(dir) / "sweep.def";
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  *s = Sweep{};
  std::string line;
  int n = 0;
  auto bad = [&]() {
    *why = path.string() + ":" + std::to_string(n) + ": not a sweep definition line";
    return false;
  };
  while (std::getline(in, line)) {
    n++;
    std::size_t sp = line.find(' ');
    std::string key = line.substr(0, sp), raw = sp == std::string::npos ? "" : line.substr(sp + 1);
    std::string value;
    if (!Decode(raw, &value)) return bad();
    if (n == 1) {
      if (line != "varlo-sweep 1") return bad();
    } else if (key == "model") {
      s->model = value;
    } else if (key == "checksum") {
      s->checksum = value;
    } else if (key == "option") {
      s->options.push_back(value);
    } else if (key == "macro") {
      if (!IsMacroName(value)) return bad();
      s->macros.push_back(Macro{value, {}});
    } else if (key == "value") {
      if (s->macros.empty()) return bad();
      s->macros.back().values.push_back(value);
    } else {
      return bad();
    }
  }
  if (n == 0 || s->model.empty() || s->macros.empty()) {
    *why = path.string() + ": incomplete sweep definition";
    return false;
  }
  s->cases = 1;
  for (const Macro &m : s->macros) {
    if (m.values.empty() || s->cases * static_cast<long>(m.values.size()) > kMaxCases) {
      *why = path.string() + ": macro " + m.name + " has no values or too many cases";
      return false;
    }
    s->cases *= static_cast<long>(m.values.size());
  }
  return true;
}

// The status record of case `k`; status empty when there is none.
CaseStatus ReadStatus(const std::string &dir, const Sweep &s, long k) {
  CaseStatus st;
  std::ifstream in(CaseFile(dir, s, k, ".status"));
  std::string line;
  while (std::getline(in, line)) {
    std::size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    std::string key = line.substr(0, sp), value;
    if (!Decode(line.substr(sp + 1), &value)) continue;
    if (key == "status" && (value == "solved" || value == "failed" || value == "stopped"))
      st.status = value;
    else if (key == "wall")
      st.wall = std::atof(value.c_str());
    else if (key == "message")
      st.message = value;
  }
  return st;
}

bool WriteStatus(const std::string &dir, const Sweep &s, long k, const CaseStatus &st) {
  char wall[32];
  std::snprintf(wall, sizeof wall, "%.3f", st.wall);
  std::string text = "status " + st.status + "\nwall " + wall + "\n";
  if (!st.message.empty()) text += "message " + Encode(st.message) + "\n";
  return WriteWhole(CaseFile(dir, s, k, ".status"), text);
}

// Messages of the results reader are collected here while a file is
// checked, not printed: an unreadable file only means the case runs again.
std::string g_reader_error;
void KeepReaderError(const char *text, void *) {
  if (g_reader_error.empty()) g_reader_error = text;
}

// The results of `path` read in SI units, or null with the reader's first
// complaint in `why`.
Result *ReadResults(const std::string &path, std::string *why) {
  MessageSink saved = GetMessageSink();
  MessageSink quiet{};
  quiet.message = [](const char *, void *) {};
  quiet.error = KeepReaderError;
  quiet.diagnostic = [](const char *, void *) {};
  g_reader_error.clear();
  SetMessageSink(&quiet);
  Result *r = OpenResultsFile(path.c_str(), 0, 1, 0, 0);
  SetMessageSink(&saved);
  if (!r && why) *why = g_reader_error.empty() ? "results file unreadable" : g_reader_error;
  return r;
}

// Complete: recorded as solved, and the results file reads back.
bool CaseComplete(const std::string &dir, const Sweep &s, long k) {
  if (ReadStatus(dir, s, k).status != "solved") return false;
  Result *r = ReadResults(CaseFile(dir, s, k, ".vrs"), nullptr);
  FreeResult(r);
  return r != nullptr;
}

// --- Running cases ---

volatile sig_atomic_t g_child_seen = 0;
void OnChild(int) { g_child_seen = 1; }

// The signals a sweep waits for; blocked while it runs and taken with
// sigwaitinfo, so none can slip between a check and a wait.
sigset_t WaitedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set, sig);
  return set;
}

// One varlo-solve process at work.
struct Running {
  long k = 0;
  double start = 0;
};

// Start varlo-solve on case `k`; its pid, or -1 with the reason in `why`.
pid_t StartCase(const std::string &solve, const std::string &dir, const Sweep &s, long k,
                std::string *why) {
  std::string vrs = CaseFile(dir, s, k, ".vrs");
  std::string out = CaseFile(dir, s, k, ".out"), err = CaseFile(dir, s, k, ".err");
  // Nothing of an earlier attempt may pass for this one.
  std::error_code ec;
  for (const char *ext : {".status", ".vrs"}) fs::remove(CaseFile(dir, s, k, ext), ec);

  std::vector<std::string> args{solve};
  args.insert(args.end(), s.options.begin(), s.options.end());
  args.push_back("-q");
  std::vector<std::size_t> at = CaseValues(s, k);
  for (std::size_t i = 0; i < at.size(); i++) {
    args.push_back("-D");
    args.push_back(s.macros[i].name + "=" + s.macros[i].values[at[i]]);
  }
  args.push_back("-o");
  args.push_back(vrs);
  args.push_back(s.model);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults = WaitedSignals();
  sigemptyset(&none);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, solve.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    *why = "cannot start " + solve + ": " + std::strerror(rc);
    return -1;
  }
  return pid;
}

// The first non-blank line of a case's error output.
std::string FirstLine(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) continue;
    line = line.substr(a);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.size() > 400) line.resize(400);
    return line;
  }
  return "";
}

// How a finished case ended, from its wait status.
CaseStatus Outcome(const std::string &dir, const Sweep &s, long k, int wait_status, bool stopping,
                   double wall) {
  CaseStatus st;
  st.wall = wall;
  std::string first = FirstLine(CaseFile(dir, s, k, ".err"));
  if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
    std::string why;
    Result *r = ReadResults(CaseFile(dir, s, k, ".vrs"), &why);
    FreeResult(r);
    st.status = r ? "solved" : "failed";
    if (!r) st.message = why;
    return st;
  }
  st.status = stopping ? "stopped" : "failed";
  st.message = first;
  if (st.message.empty()) {
    if (WIFEXITED(wait_status))
      st.message = "varlo-solve ended with status " + std::to_string(WEXITSTATUS(wait_status));
    else if (WIFSIGNALED(wait_status))
      st.message = std::string("varlo-solve was killed by ") + strsignal(WTERMSIG(wait_status));
  }
  return st;
}

// Counts for the progress line.
struct Tally {
  long total = 0, done = 0, failed = 0;
  long finished_here = 0;  // cases this run finished (skipped ones excluded)
  double start = 0;
};

bool g_progress_on_line = false;

void ShowProgress(const Tally &t) {
  long left = t.total - t.done;
  std::string eta = "time left unknown";
  if (left == 0)
    eta = "no time left";
  else if (t.finished_here > 0)
    eta = "about " + Duration((Now() - t.start) * left / t.finished_here) + " left";
  char line[160];
  std::snprintf(line, sizeof line, "cases: %ld done, %ld failed, %ld remaining, %s", t.done,
                t.failed, left, eta.c_str());
  if (isatty(STDERR_FILENO)) {
    std::fprintf(stderr, "\r%-78s", line);
    g_progress_on_line = true;
  } else {
    std::fprintf(stderr, "%s\n", line);
  }
  std::fflush(stderr);
}

void EndProgressLine() {
  if (g_progress_on_line) std::fputc('\n', stderr);
  g_progress_on_line = false;
}

// What a batch of runs came to.
struct RunResult {
  bool stopped = false;      // a stop signal came
  bool usage_error = false;  // varlo-solve refused its options
  std::string usage_message;
};

// Run cases `todo` with up to `jobs` varlo-solve processes, recording each
// one's status as it ends. `tally` counts them; progress shown when `show`.
RunResult RunCases(const std::string &dir, const Sweep &s, const std::vector<long> &todo, int jobs,
                   Tally *tally, bool show) {
  RunResult result;
  const std::string solve = (fs::path(OwnFolder()) / "varlo-solve").string();
  sigset_t waited = WaitedSignals(), old;
  struct sigaction child {};
  child.sa_handler = OnChild;
  sigemptyset(&child.sa_mask);
  sigaction(SIGCHLD, &child, nullptr);
  sigprocmask(SIG_BLOCK, &waited, &old);

  std::map<pid_t, Running> running;
  std::size_t next = 0;
  bool stopping = false;
  if (show) ShowProgress(*tally);
  for (;;) {
    while (!stopping && !result.usage_error && next < todo.size() &&
           static_cast<int>(running.size()) < jobs) {
      long k = todo[next++];
      std::string why;
      pid_t pid = StartCase(solve, dir, s, k, &why);
      if (pid < 0) {
        EndProgressLine();
        std::fprintf(stderr, "varlo-sweep: case %ld: %s\n", k, why.c_str());
        WriteStatus(dir, s, k, CaseStatus{"failed", 0, why});
        tally->done++;
        tally->failed++;
        continue;
      }
      running[pid] = Running{k, Now()};
    }
    // Every child that has ended, before waiting for the next signal.
    int wst = 0;
    pid_t pid;
    while (!running.empty() && (pid = waitpid(-1, &wst, WNOHANG)) > 0) {
      auto it = running.find(pid);
      if (it == running.end()) continue;
      long k = it->second.k;
      CaseStatus st = Outcome(dir, s, k, wst, stopping, Now() - it->second.start);
      running.erase(it);
      if (WIFEXITED(wst) && WEXITSTATUS(wst) == 2 && !result.usage_error) {
        // Bad usage fails every case alike: start no more.
        result.usage_error = true;
        result.usage_message = st.message;
      }
      WriteStatus(dir, s, k, st);
      if (st.status == "stopped") continue;  // still to do
      tally->done++;
      tally->finished_here++;
      if (st.status != "solved") tally->failed++;
      if (show) ShowProgress(*tally);
    }
    if (running.empty() && (stopping || result.usage_error || next >= todo.size())) break;
    if (!running.empty()) {
      siginfo_t info;
      int sig = sigwaitinfo(&waited, &info);
      if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {
        // Pass the stop on: each run keeps what it completed.
        stopping = true;
        result.stopped = true;
        for (const auto &r : running) kill(r.first, sig);
      }
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  EndProgressLine();
  return result;
}

// --- Tables ---

// The largest shares of their swl and of their yield that the segments of
// case `k` carry, in percent: the model is read again with the case's
// macros, the static solution of its results file `r` put into its nodes,
// and the design check run on it. `has_swl` / `has_yield` stay false when
// no material of the model gives that limit, or the model cannot be read.
void DesignShares(const Sweep &s, long k, const Result *r, double *swl, double *yield,
                  bool *has_swl, bool *has_yield) {
  *has_swl = *has_yield = false;
  *swl = *yield = 0;
  // The pre-processor as the case ran it: the sweep's -I, -D and -cpp.
  std::vector<std::string> includes, defines;
  std::string program;
  for (std::size_t i = 0; i + 1 < s.options.size(); i++) {
    if (s.options[i] == "-I") includes.push_back(s.options[i + 1]);
    if (s.options[i] == "-D") defines.push_back(s.options[i + 1]);
    if (s.options[i] == "-cpp") program = s.options[i + 1];
  }
  std::vector<std::size_t> at = CaseValues(s, k);
  for (std::size_t i = 0; i < at.size(); i++)
    defines.push_back(s.macros[i].name + "=" + s.macros[i].values[at[i]]);
  std::vector<const char *> inc, def;
  for (const std::string &d : includes) inc.push_back(d.c_str());
  for (const std::string &d : defines) def.push_back(d.c_str());
  inc.push_back(nullptr);
  def.push_back(nullptr);

  MessageSink saved = GetMessageSink();
  MessageSink quiet{};
  quiet.message = [](const char *, void *) {};
  quiet.error = [](const char *, void *) {};
  quiet.diagnostic = [](const char *, void *) {};
  SetMessageSink(&quiet);
  SetupCpp(program.empty() ? nullptr : program.c_str(), inc.data(), def.data());
  Solution *sol = CreateSolution();
  Problem *p = sol->problem;
  if (ReadModelFile(s.model.c_str(), p, sol->analysis, sol->environment, 0) == 0) {
    FillInEnvironment(sol->environment);
    FillInAnalysis(p, sol->analysis);
    FillInObjectProperties(p, sol->environment);
    DesignCheck check;
    if (r->twoD && r->output_map[3] && ResultsToProblem(r, p, 1) == 0 &&
        CheckDesign(p, sol->environment, &check) == 0) {
      for (const SegmentLoad &seg : check.segments) {
        if (seg.swl > 0 && (!*has_swl || seg.swl_percent > *swl)) {
          *swl = seg.swl_percent;
          *has_swl = true;
        }
        if (seg.yield > 0 && (!*has_yield || seg.yield_percent > *yield)) {
          *yield = seg.yield_percent;
          *has_yield = true;
        }
      }
    }
  }
  SetMessageProblem(nullptr);
  problem = nullptr;
  analysis = nullptr;
  environment = nullptr;
  FreeSolution(sol);
  SetMessageSink(&saved);
}

// cases.csv and envelope.csv from the status records and results files;
// prints the worst case of each envelope column. Returns the number of
// cases not solved.
long WriteTables(const std::string &dir, const Sweep &s, bool print) {
  std::string cases = "case";
  for (const Macro &m : s.macros) cases += "," + CsvField(m.name);
  std::string envelope = cases;
  cases += ",status,message,wall time [s]\n";
  constexpr int kCols = 6;
  static const char *const kColumns[kCols] = {"max tension [N]", "anchor horizontal [N]",
                                              "anchor vertical [N]", "top depth [m]",
                                              "max % of swl", "max % of yield"};
  for (const char *c : kColumns) envelope += std::string(",") + c;
  envelope += "\n";

  long solved = 0, failed = 0, not_run = 0;
  double worst[kCols] = {};
  long worst_case[kCols] = {};
  for (long k = 1; k <= s.cases; k++) {
    std::string row = std::to_string(k);
    std::vector<std::size_t> at = CaseValues(s, k);
    for (std::size_t i = 0; i < at.size(); i++) row += "," + CsvField(s.macros[i].values[at[i]]);
    CaseStatus st = ReadStatus(dir, s, k);
    Result *r = nullptr;
    if (st.status == "solved") {
      std::string why;
      r = ReadResults(CaseFile(dir, s, k, ".vrs"), &why);
      if (!r) st = CaseStatus{"failed", st.wall, why};
    }
    std::string status = st.status.empty() ? "not run" : st.status;
    cases += row + "," + status + "," + CsvField(st.message) + "," +
             (st.wall >= 0 && !st.status.empty() ? Number(st.wall) : "") + "\n";
    if (!r) {
      (st.status.empty() || st.status == "stopped" ? not_run : failed)++;
      continue;
    }
    solved++;
    StaticLoads loads;
    GetStaticLoads(r, &loads);
    double swl = 0, yield = 0;
    bool has_swl = false, has_yield = false;
    DesignShares(s, k, r, &swl, &yield, &has_swl, &has_yield);
    FreeResult(r);
    const double values[kCols] = {loads.max_tension, loads.anchor_horizontal,
                                  loads.anchor_vertical, loads.top_depth, swl, yield};
    const bool have[kCols] = {loads.has_tension != 0, loads.has_anchor != 0,
                              loads.has_anchor != 0, loads.has_depth != 0, has_swl, has_yield};
    for (int c = 0; c < kCols; c++) {
      row += "," + (have[c] ? Number(values[c]) : std::string());
      if (have[c] && (worst_case[c] == 0 || values[c] > worst[c])) {
        worst[c] = values[c];
        worst_case[c] = k;
      }
    }
    envelope += row + "\n";
  }
  bool ok = WriteWhole(fs::path(dir) / "cases.csv", cases) &&
            WriteWhole(fs::path(dir) / "envelope.csv", envelope);
  if (!ok) std::fprintf(stderr, "varlo-sweep: cannot write the tables in %s\n", dir.c_str());
  if (print) {
    std::printf("%ld cases: %ld solved, %ld failed, %ld not finished\n", s.cases, solved, failed,
                not_run);
    static const char *const kWorst[kCols] = {"highest", "largest", "largest",
                                              "deepest", "highest", "highest"};
    for (int c = 0; c < kCols; c++) {
      if (worst_case[c] == 0) continue;
      std::printf("%s %s: %s in case %ld (%s)\n", kWorst[c], kColumns[c],
                  Number(worst[c]).c_str(), worst_case[c], CaseLabel(s, worst_case[c]).c_str());
    }
    std::printf("tables: %s, %s\n", (fs::path(dir) / "cases.csv").c_str(),
                (fs::path(dir) / "envelope.csv").c_str());
  }
  return ok ? failed + not_run : std::max(1L, failed + not_run);
}

// --- Slurm ---

// `text` as one word for sh: in single quotes, each ' written as '\''.
std::string ShellQuote(const std::string &text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// Task numbers as a Slurm array list: "1-4,7,9-10".
std::string ArrayList(const std::vector<long> &tasks) {
  std::string out;
  for (std::size_t i = 0; i < tasks.size();) {
    std::size_t j = i;
    while (j + 1 < tasks.size() && tasks[j + 1] == tasks[j] + 1) j++;
    if (!out.empty()) out += ",";
    out += std::to_string(tasks[i]);
    if (j > i) out += "-" + std::to_string(tasks[j]);
    i = j + 1;
  }
  return out;
}

std::string SlurmScript(const std::string &dir, const std::string &array, long chunk) {
  std::string t = "#!/bin/sh\n";
  t += "# A varlo-sweep job array: each task solves its cases with varlo-solve, reading\n";
  t += "# them from sweep.def in this folder. Submit from this folder with\n";
  t += "#   sbatch sweep.slurm\n";
  t += "# and gather the tables afterwards with varlo-sweep collect on this folder.\n";
  t += "#SBATCH --job-name=varlo-sweep\n";
  t += "#SBATCH --array=" + array + "\n";
  t += "#SBATCH --ntasks=1\n";
  t += "#SBATCH --cpus-per-task=1\n";
  t += "#SBATCH --output=slurm-%A_%a.out\n";
  t += "exec " + ShellQuote(OwnPath()) + " run-case " + ShellQuote(dir) +
       " \"$SLURM_ARRAY_TASK_ID\" " + std::to_string(chunk) + "\n";
  return t;
}

// Run sbatch on the script from inside `dir`; its exit status, or -1.
int Submit(const std::string &dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  char sbatch[] = "sbatch", script[] = "sweep.slurm";
  char *argv[] = {sbatch, script, nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "sbatch", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::fprintf(stderr, "varlo-sweep: cannot run sbatch: %s\n", std::strerror(rc));
    return -1;
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// --- Commands ---

void Usage(FILE *out) {
  std::fprintf(
      out,
      "usage: varlo-sweep [-j N] [-o DIR] [--slurm [--chunk K] [--dry-run]]\n"
      "                   -D NAME=LIST [-D NAME=LIST ...] [varlo-solve options] MODEL.vlo\n"
      "       varlo-sweep collect DIR\n"
      "       varlo-sweep run-case DIR TASK [K]\n"
      "  -D NAME=LIST  a macro of the model and its values: a,b,c or START:STEP:STOP;\n"
      "                the cases are every combination of the lists\n"
      "  -j N          cases solved at once (default: the number of processors)\n"
      "  -o DIR        folder of the sweep (default MODEL.sweep)\n"
      "  --slurm       write DIR/sweep.slurm, a Slurm job array, and submit it\n"
      "  --chunk K     K cases to an array task (default 1)\n"
      "  --dry-run     write the job array but do not submit it\n"
      "  collect DIR   write DIR/cases.csv and DIR/envelope.csv from the cases run\n"
      "  run-case      solve the cases of one array task (used by sweep.slurm)\n"
      "varlo-solve options given to every case: -static -3d -all -auto -nodes LIST\n"
      "  -special BITS -sample DT -snap DT -load FILE -guess FILE -tmpdir DIR\n"
      "  -cpp PROGRAM -I DIR\n"
      "Running a sweep again in DIR solves only the cases not yet solved.\n");
}

int UsageError(const std::string &message) {
  std::fprintf(stderr, "varlo-sweep: %s\n", message.c_str());
  Usage(stderr);
  return 2;
}

// Why `path` cannot be read as a model, or empty.
std::string ModelProblem(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "it is a folder, not a model file";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (access(path.c_str(), R_OK) != 0) return std::strerror(errno);
  return "";
}

// Make DIR and record the sweep there, or check that the sweep already
// recorded is this one. 0, or 2 (reported).
int PrepareFolder(const std::string &dir, const Sweep &s) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir)) {
    std::fprintf(stderr, "varlo-sweep: cannot make the folder %s: %s\n", dir.c_str(),
                 ec ? ec.message().c_str() : "a file of that name is in the way");
    return 2;
  }
  fs::path def = fs::path(dir) / "sweep.def";
  if (fs::exists(def)) {
    Sweep old;
    std::string why;
    if (!ReadDefinition(dir, &old, &why)) {
      std::fprintf(stderr, "varlo-sweep: %s\n", why.c_str());
      return 2;
    }
    if (DefinitionText(old) != DefinitionText(s)) {
      std::string what = old.model != s.model ? "another model"
                          : old.checksum != s.checksum
                              ? "the model as it was before it was changed"
                              : "other options or lists";
      std::fprintf(stderr,
                   "varlo-sweep: %s holds a sweep of %s; give another folder with -o or "
                   "remove it\n",
                   dir.c_str(), what.c_str());
      return 2;
    }
    return 0;
  }
  if (!WriteWhole(def, DefinitionText(s))) {
    std::fprintf(stderr, "varlo-sweep: cannot write %s\n", def.c_str());
    return 2;
  }
  return 0;
}

int Collect(int argc, char **argv) {
  if (argc != 3) return UsageError("collect needs the sweep folder only");
  std::string dir = argv[2];
  Sweep s;
  std::string why;
  if (!ReadDefinition(dir, &s, &why)) {
    std::fprintf(stderr, "varlo-sweep: %s\n", why.c_str());
    return 2;
  }
  return WriteTables(dir, s, true) == 0 ? 0 : 1;
}

int RunCase(int argc, char **argv) {
  if (argc != 4 && argc != 5) return UsageError("run-case needs DIR TASK [K]");
  std::string dir = argv[2];
  Sweep s;
  std::string why;
  if (!ReadDefinition(dir, &s, &why)) {
    std::fprintf(stderr, "varlo-sweep: %s\n", why.c_str());
    return 2;
  }
  long chunk = argc == 5 ? WholeNumber(argv[4], 1, kMaxCases) : 1;
  if (chunk < 1) return UsageError(std::string("bad chunk size ") + Printable(argv[4]));
  long tasks = (s.cases + chunk - 1) / chunk;
  if (!*argv[3])
    return UsageError("no array task number (is SLURM_ARRAY_TASK_ID set?)");
  long task = WholeNumber(argv[3], 1, tasks);
  if (task < 1)
    return UsageError("task " + Printable(argv[3]) + " is not one of 1.." + std::to_string(tasks));
  std::vector<long> todo;
  for (long k = (task - 1) * chunk + 1; k <= std::min(task * chunk, s.cases); k++)
    if (!CaseComplete(dir, s, k)) todo.push_back(k);
  Tally tally;
  tally.total = static_cast<long>(todo.size());
  tally.start = Now();
  RunResult rr = RunCases(dir, s, todo, 1, &tally, false);
  for (long k : todo) {
    CaseStatus st = ReadStatus(dir, s, k);
    std::printf("case %ld (%s): %s%s%s\n", k, CaseLabel(s, k).c_str(),
                st.status.empty() ? "not run" : st.status.c_str(), st.message.empty() ? "" : ": ",
                Printable(st.message).c_str());
  }
  if (rr.usage_error) return 2;
  return tally.failed == 0 && !rr.stopped ? 0 : 1;
}

int SweepMain(int argc, char **argv) {
  Sweep s;
  std::string dir;
  int jobs = 0;
  bool slurm = false, dry_run = false;
  long chunk = 0;
  std::vector<std::string> defines;
  std::string model;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    auto value = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "-h" || a == "--help") {
      Usage(stdout);
      return 0;
    } else if (a == "-version" || a == "--version") {
      std::printf("varlo-sweep %s (build %s)\n", VARLO_VERSION, VARLO_BUILD);
      return 0;
    } else if (a == "-j" || (a.size() > 2 && a.compare(0, 2, "-j") == 0)) {
      const char *v = a == "-j" ? value() : argv[i] + 2;
      jobs = static_cast<int>(WholeNumber(v, 1, kMaxJobs));
      if (jobs < 1) return UsageError("-j needs a number of cases from 1 to 1024");
    } else if (a == "-o") {
      const char *v = value();
      if (!v || !*v) return UsageError("-o needs a folder name");
      dir = v;
    } else if (a == "--slurm") {
      slurm = true;
    } else if (a == "--dry-run") {
      dry_run = true;
    } else if (a == "--chunk") {
      chunk = WholeNumber(value(), 1, kMaxCases);
      if (chunk < 1) return UsageError("--chunk needs a number of cases");
    } else if (a == "-D") {
      const char *v = value();
      if (!v) return UsageError("-D needs NAME=LIST");
      defines.push_back(v);
    } else if (a.size() > 2 && a.compare(0, 2, "-D") == 0) {
      defines.push_back(a.substr(2));
    } else if (a == "-static" || a == "-3d" || a == "-auto") {
      s.options.push_back(a);
    } else if (a == "-all" || a == "-q") {
      // Every case is run with -all and -q in any event.
    } else if (a == "-nodes" || a == "-special" || a == "-sample" || a == "-snap") {
      const char *v = value();
      if (!v) return UsageError(a + " needs a value");
      s.options.push_back(a);
      s.options.push_back(v);
    } else if (a == "-load" || a == "-guess" || a == "-tmpdir" || a == "-I" || a == "-cpp") {
      // Paths are made absolute: array tasks may start elsewhere. A program
      // named without a '/' is looked up in PATH by varlo-solve.
      const char *v = value();
      if (!v || !*v) return UsageError(a + " needs a file or folder");
      std::string path = v;
      s.options.push_back(a);
      s.options.push_back(a == "-cpp" && path.find('/') == std::string::npos ? path
                                                                              : Absolute(path));
    } else if (a.size() > 2 && a.compare(0, 2, "-I") == 0) {
      s.options.push_back("-I");
      s.options.push_back(Absolute(a.substr(2)));
    } else if (a == "-check" || a == "-bom" || a == "-no-cpp") {
      return UsageError(a + " cannot be used in a sweep: " +
                        (a == "-no-cpp" ? "the macros need the pre-processor"
                                        : "it solves nothing"));
    } else if (!a.empty() && a[0] == '-') {
      return UsageError("unknown option " + Printable(a));
    } else if (model.empty()) {
      model = a;
    } else {
      return UsageError("only one model file may be given (" + Printable(a) + ")");
    }
  }
  if ((chunk || dry_run) && !slurm) return UsageError("--chunk and --dry-run go with --slurm");
  if (model.empty()) return UsageError("no model file given");
  if (defines.empty()) return UsageError("nothing to sweep: give at least one -D NAME=LIST");
  std::string why = ModelProblem(model);
  if (!why.empty()) {
    std::fprintf(stderr, "varlo-sweep: cannot read model file %s: %s\n", model.c_str(),
                 why.c_str());
    return 2;
  }
  s.options.push_back("-all");
  s.cases = 1;
  for (const std::string &d : defines) {
    Macro m;
    if (!ParseMacro(d, &m, &why)) return UsageError(why);
    for (const Macro &other : s.macros)
      if (other.name == m.name) return UsageError("-D " + m.name + " is given twice");
    if (s.cases * static_cast<long>(m.values.size()) > kMaxCases)
      return UsageError("more than " + std::to_string(kMaxCases) + " cases");
    s.cases *= static_cast<long>(m.values.size());
    s.macros.push_back(m);
  }
  s.model = Absolute(model);
  s.checksum = Checksum(model);
  if (dir.empty()) {
    std::string::size_type slash = model.rfind('/'), dot = model.rfind('.');
    bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    dir = (ext ? model.substr(0, dot) : model) + ".sweep";
  }
  dir = Absolute(dir);
  if (int rc = PrepareFolder(dir, s)) return rc;

  if (slurm) {
    if (!chunk) chunk = 1;
    long tasks = (s.cases + chunk - 1) / chunk;
    std::vector<long> open_tasks;
    for (long t = 1; t <= tasks; t++) {
      for (long k = (t - 1) * chunk + 1; k <= std::min(t * chunk, s.cases); k++) {
        if (!CaseComplete(dir, s, k)) {
          open_tasks.push_back(t);
          break;
        }
      }
    }
    if (open_tasks.empty()) {
      std::printf("every case of %s is solved already; nothing to submit\n", dir.c_str());
      return WriteTables(dir, s, true) == 0 ? 0 : 1;
    }
    fs::path script = fs::path(dir) / "sweep.slurm";
    if (!WriteWhole(script, SlurmScript(dir, ArrayList(open_tasks), chunk))) {
      std::fprintf(stderr, "varlo-sweep: cannot write %s\n", script.c_str());
      return 1;
    }
    std::printf("%s: %zu array tasks for %ld cases\n", script.c_str(), open_tasks.size(),
                s.cases);
    if (dry_run) return 0;
    int rc = Submit(dir);
    if (rc != 0) {
      std::fprintf(stderr, "varlo-sweep: sbatch did not take %s\n", script.c_str());
      return 1;
    }
    std::printf("when the job has ended: varlo-sweep collect %s\n", dir.c_str());
    return 0;
  }

  std::vector<long> todo;
  Tally tally;
  tally.total = s.cases;
  for (long k = 1; k <= s.cases; k++) {
    if (CaseComplete(dir, s, k))
      tally.done++;
    else
      todo.push_back(k);
  }
  if (tally.done == s.cases)
    std::fprintf(stderr, "varlo-sweep: every case is solved already\n");
  else if (tally.done > 0)
    std::fprintf(stderr, "varlo-sweep: %ld of %ld cases solved already; solving the rest\n",
                 tally.done, s.cases);
  tally.start = Now();
  RunResult rr = RunCases(dir, s, todo, jobs > 0 ? jobs : Processors(), &tally, true);
  if (rr.usage_error) {
    std::fprintf(stderr, "varlo-sweep: varlo-solve refused the options: %s\n",
                 rr.usage_message.c_str());
    return 2;
  }
  long open = WriteTables(dir, s, true);
  if (rr.stopped)
    std::fprintf(stderr, "varlo-sweep: stopped; run the same command again to finish\n");
  return open == 0 && !rr.stopped ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "collect") == 0) return Collect(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "run-case") == 0) return RunCase(argc, argv);
  return SweepMain(argc, argv);
}
