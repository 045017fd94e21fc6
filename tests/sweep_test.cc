// varlo-sweep, the built tool, as a user runs it: its envelope agrees with
// single varlo-solve runs read back with varlo-results, a failed case is
// listed and run again, a stopped sweep resumes where it stopped, the Slurm
// script runs its cases when the scheduler would, and no macro value or
// folder name is ever executed.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "results/envelope.h"
#include "results/results.h"

extern char **environ;

namespace fs = std::filesystem;

namespace {

const std::string kSweep = std::string(VARLO_BINARY_DIR) + "/varlo-sweep";
const std::string kSolve = std::string(VARLO_BINARY_DIR) + "/varlo-solve";
const std::string kResults = std::string(VARLO_BINARY_DIR) + "/varlo-results";
const std::string kSubsurface = std::string(VARLO_SOURCE_DIR) + "/examples/subsurface.vlo";

struct ToolResult {
  int status = -1;  // exit status; -1 when killed or timed out
  std::string out, err;
};

// Run `argv` with extra environment `env` ("NAME=value"), its output
// captured; killed after `timeout` seconds so that a hang fails the test.
// With `on_file` set, `signal` is sent once that file exists.
ToolResult Execute(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
                   double timeout = 120, const std::string &on_file = "", int signal = 0) {
  ToolResult r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  auto start = std::chrono::steady_clock::now();
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  bool signalled = false, killed = false;
  while (open_fds > 0) {
    double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (spent > timeout) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (signal && !signalled && fs::exists(on_file)) {
      kill(pid, signal);
      signalled = true;
    }
    if (poll(fds, 2, 50) <= 0) continue;
    for (int k = 0; k < 2; k++) {
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t n = read(fds[k].fd, buf, sizeof buf);
      if (n <= 0) {
        close(fds[k].fd);
        fds[k].fd = -1;
        open_fds--;
        continue;
      }
      (k == 0 ? r.out : r.err).append(buf, n);
    }
  }
  for (pollfd &f : fds)
    if (f.fd >= 0) close(f.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = !killed && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Whether a file was written again: its inode or modification time differ.
bool Rewritten(const struct stat &a, const struct stat &b) {
  return a.st_ino != b.st_ino || a.st_mtim.tv_sec != b.st_mtim.tv_sec ||
         a.st_mtim.tv_nsec != b.st_mtim.tv_nsec;
}

std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A CSV text as rows of fields (double-quoted fields may hold separators,
// doubled quotes and line breaks).
std::vector<std::vector<std::string>> ParseCsv(const std::string &text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        i++;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n') {
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// A CSV table with its header: cell(row, "column name").
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string Cell(std::size_t row, const std::string &column) const {
    for (std::size_t c = 0; c < header.size(); c++)
      if (header[c] == column) return c < rows.at(row).size() ? rows[row][c] : "";
    ADD_FAILURE() << "no column " << column;
    return "";
  }
  double Number(std::size_t row, const std::string &column) const {
    return std::stod(Cell(row, column));
  }
};

Table ReadTable(const std::string &text) {
  Table t;
  auto rows = ParseCsv(text);
  if (rows.empty()) return t;
  t.header = rows[0];
  t.rows.assign(rows.begin() + 1, rows.end());
  return t;
}

// A subsurface mooring with macros for its float's mass, the current and
// the convergence settings (FAST or SLOW from settings.h beside it).
// A float of 900 kg is too heavy for its line: 1025 * 9.81 * pi/6 * 1.22^3
// = 9,540 N displaced, 8,829 N weight, 711 N net against 2,476 N of line.
const char *kModel = R"(#include "settings.h"
#ifndef FLOAT_M
#define FLOAT_M 450
#endif
#ifndef SPEED
#define SPEED 0.3
#endif
problem description
    type = subsurface
materials
    chain  d = 0.026  w = 32.4  wet = 28.2  ea = 1.4e7  ei = 10  gj = 5  cdn = 2.4  cdt = 0.2
    wire  d = 0.0127  w = 3.8  wet = 2.5  ea = 4.5e6  ei = 1.5  gj = 1.0  cdn = 1.4  cdt = 0.01
buoys
    float  type = sphere  d = 1.22  m = FLOAT_M  cdn = 0.65  cdt = 0.65
anchors
    clump  m = 1000  wet = 8500  d = 0.9  cdn = 1.2  cdt = 1.2
connectors
    release  m = 32  wet = 210  d = 0.2  length = 0.85  cdn = 1.2  cdt = 0.1
layout
    terminal = { anchor = clump }
    segment = { length = 5 material = chain nodes = (6, 1.0) }
    connector = release
    segment = { length = 850 material = wire nodes = (86, 1.0) }
    terminal = { buoy = float }
environment
    rho = 1025  gravity = 9.81  depth = 1000
    x-current = {uniform} SPEED
analysis parameters
    static-iterations = ITERATIONS  static-outer-iterations = 100  static-relaxation = 0.1
    tolerance = TOLERANCE  static-outer-tolerance = 1e-3
end
)";

// Settings that converge, and settings that make MODE 2 run until stopped.
const char *kFastSettings = "#define ITERATIONS 2000\n#define TOLERANCE 1e-6\n";
const char *kSlowSettings = R"(#if MODE == 2
#define ITERATIONS 100000000
#define TOLERANCE 1e-300
#else
#define ITERATIONS 2000
#define TOLERANCE 1e-6
#endif
)";

class SweepTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kSweep.c_str(), X_OK), 0) << kSweep << " is not built";
    dir = fs::path(VARLO_BINARY_DIR) / ("sweep_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    model = dir / "M.vlo";
    std::ofstream(model) << kModel;
    std::ofstream(dir / "settings.h") << kFastSettings;
  }
  void TearDown() override { fs::remove_all(dir); }

  Table Cases(const fs::path &sweep) { return ReadTable(Contents(sweep / "cases.csv")); }
  Table Envelope(const fs::path &sweep) { return ReadTable(Contents(sweep / "envelope.csv")); }

  fs::path dir, model;
};

// What varlo-results shows of one case solved alone, worked into the
// envelope columns: the largest tension; the pull on the anchor from point
// 1's tension T, normal shear S and angle phi from the vertical
// (horizontal |T sin phi + S cos phi|, vertical T cos phi - S sin phi);
// the water depth less the height of the last point.
struct Single {
  double max_tension = 0, horizontal = 0, vertical = 0, top_depth = 0;
  std::string summary;  // varlo-solve's own one-line result
};

Single SolveAlone(const fs::path &dir, const std::vector<std::string> &defines, double depth) {
  Single s;
  std::vector<std::string> args{kSolve, "-static", "-all", "-q"};
  for (const std::string &d : defines) {
    args.push_back("-D");
    args.push_back(d);
  }
  fs::path vrs = dir / "alone.vrs";
  args.insert(args.end(), {"-o", vrs.string(), kSubsurface});
  ToolResult solved = Execute(args);
  EXPECT_EQ(solved.status, 0) << solved.err;
  s.summary = solved.out;
  ToolResult csv = Execute({kResults, "static", vrs.string()});
  EXPECT_EQ(csv.status, 0) << csv.err;
  Table t = ReadTable(csv.out);
  EXPECT_FALSE(t.rows.empty());
  if (t.rows.empty()) return s;
  for (std::size_t i = 0; i < t.rows.size(); i++)
    s.max_tension = std::max(s.max_tension, t.Number(i, "tension [N]"));
  double T = t.Number(0, "tension [N]"), S = t.Number(0, "shear_n [N]");
  double phi = t.Number(0, "phi [rad]");
  s.horizontal = std::fabs(T * std::sin(phi) + S * std::cos(phi));
  s.vertical = T * std::cos(phi) - S * std::sin(phi);
  s.top_depth = depth - t.Number(t.rows.size() - 1, "z [m]");
  return s;
}

// The number after `key` in varlo-solve's summary line.
double SummaryValue(const std::string &summary, const std::string &key) {
  std::size_t at = summary.find(key);
  EXPECT_NE(at, std::string::npos) << summary;
  return at == std::string::npos ? NAN : std::stod(summary.substr(at + key.size()));
}

TEST_F(SweepTool, EnvelopeOfNineCasesEqualsNineSingleRuns) {
  fs::path out = dir / "nine";
  ToolResult r = Execute({kSweep, "-j", "2", "-o", out.string(), "-static", "-D",
                          "SPEED=0.1:0.2:0.5", "-D", "DEPTH=950,1000,1050", kSubsurface});
  ASSERT_EQ(r.status, 0) << r.err;

  Table cases = Cases(out), env = Envelope(out);
  EXPECT_EQ(cases.header, (std::vector<std::string>{"case", "SPEED", "DEPTH", "status", "message",
                                                    "wall time [s]"}));
  EXPECT_EQ(env.header,
            (std::vector<std::string>{"case", "SPEED", "DEPTH", "max tension [N]",
                                      "anchor horizontal [N]", "anchor vertical [N]",
                                      "top depth [m]", "max % of swl", "max % of yield"}));
  ASSERT_EQ(cases.rows.size(), 9u);
  ASSERT_EQ(env.rows.size(), 9u);
  const char *speeds[] = {"0.1", "0.3", "0.5"}, *depths[] = {"950", "1000", "1050"};
  const double tolerance = 1e-6;  // relative; the CSV carries ten digits
  double worst_tension = 0, worst_depth = 0;
  for (std::size_t i = 0; i < 9; i++) {
    SCOPED_TRACE(i + 1);
    // The last macro varies fastest.
    std::string speed = speeds[i / 3], depth = depths[i % 3];
    EXPECT_EQ(cases.Cell(i, "case"), std::to_string(i + 1));
    EXPECT_EQ(cases.Cell(i, "SPEED"), speed);
    EXPECT_EQ(cases.Cell(i, "DEPTH"), depth);
    EXPECT_EQ(cases.Cell(i, "status"), "solved");
    EXPECT_EQ(cases.Cell(i, "message"), "");
    EXPECT_GT(cases.Number(i, "wall time [s]"), 0);
    EXPECT_EQ(env.Cell(i, "SPEED"), speed);
    EXPECT_EQ(env.Cell(i, "DEPTH"), depth);
    // The example's materials give no limits: nothing to judge against.
    EXPECT_EQ(env.Cell(i, "max % of swl"), "");
    EXPECT_EQ(env.Cell(i, "max % of yield"), "");

    Single alone = SolveAlone(dir, {"SPEED=" + speed, "DEPTH=" + depth}, std::stod(depth));
    EXPECT_NEAR(env.Number(i, "max tension [N]"), alone.max_tension,
                tolerance * alone.max_tension);
    EXPECT_NEAR(env.Number(i, "anchor horizontal [N]"), alone.horizontal,
                tolerance * alone.max_tension);
    EXPECT_NEAR(env.Number(i, "anchor vertical [N]"), alone.vertical,
                tolerance * alone.max_tension);
    EXPECT_NEAR(env.Number(i, "top depth [m]"), alone.top_depth, 1e-6 * std::stod(depth));
    // The solver's own summary, printed to 0.1, says the same.
    EXPECT_NEAR(env.Number(i, "anchor horizontal [N]"), SummaryValue(alone.summary, "Fx="), 0.051);
    EXPECT_NEAR(env.Number(i, "anchor vertical [N]"), SummaryValue(alone.summary, "Fz="), 0.051);
    EXPECT_NEAR(env.Number(i, "top depth [m]"), SummaryValue(alone.summary, "Buoy depth="),
                0.051);
    worst_tension = std::max(worst_tension, env.Number(i, "max tension [N]"));
    worst_depth = std::max(worst_depth, env.Number(i, "top depth [m]"));
  }
  // A stronger current pulls the float further down and over.
  EXPECT_LT(env.Number(1, "anchor horizontal [N]"), env.Number(4, "anchor horizontal [N]"));
  EXPECT_LT(env.Number(4, "anchor horizontal [N]"), env.Number(7, "anchor horizontal [N]"));
  // The worst cases are printed with their parameters: the deepest float
  // is in the deepest water with the strongest current.
  EXPECT_NE(r.out.find("9 cases: 9 solved, 0 failed, 0 not finished"), std::string::npos)
      << r.out;
  char line[200];
  std::snprintf(line, sizeof line, "deepest top depth [m]: %.10g in case 9 (SPEED=0.5 DEPTH=1050)",
                worst_depth);
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  std::snprintf(line, sizeof line, "highest max tension [N]: %.10g in case ", worst_tension);
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  // Progress lines count the cases down.
  EXPECT_NE(r.err.find("cases: 9 done, 0 failed, 0 remaining"), std::string::npos) << r.err;
}

TEST_F(SweepTool, ListsAndRangesGiveTheirValues) {
  struct Case {
    const char *list;
    std::vector<std::string> values;
  } cases[] = {
      {"0.1:0.1:0.3", {"0.1", "0.2", "0.3"}},  // 0.1 + 0.2 is not 0.3 in binary
      {"1:-0.25:0.5", {"1", "0.75", "0.5"}},
      {"0:0.7:2", {"0", "0.7", "1.4"}},  // STOP not on a step
      {"-0.2:0.1:0.2", {"-0.2", "-0.1", "0", "0.1", "0.2"}},
      {"5", {"5"}},
      {"a b,'c',x:y,1e3", {"a b", "'c'", "x:y", "1e3"}},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.list);
    // A dry Slurm run records the cases without solving any.
    fs::path out = dir / ("list" + std::to_string(n++));
    ToolResult r = Execute({kSweep, "--slurm", "--dry-run", "-o", out.string(), "-D",
                            std::string("X=") + c.list, model.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ToolResult collect = Execute({kSweep, "collect", out.string()});
    EXPECT_EQ(collect.status, 1);  // nothing has run
    Table t = Cases(out);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < t.rows.size(); i++) {
      got.push_back(t.Cell(i, "X"));
      EXPECT_EQ(t.Cell(i, "status"), "not run");
    }
    EXPECT_EQ(got, c.values);
  }
}

TEST_F(SweepTool, BadUsageIsRefusedBeforeAnythingRuns) {
  struct Case {
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {{model.string()}, "nothing to sweep"},
      {{"-D", "X=1:0:2", model.string()}, "has a step of 0"},
      {{"-D", "X=2:1:1", model.string()}, "never reaches its STOP"},
      {{"-D", "X=1:2", model.string()}, "is not a list a,b,c or a range"},
      {{"-D", "X=1,,2", model.string()}, "the list has an empty value"},
      // The pre-processor would cut the value at the line break, silently.
      {{"-D", "X=0.3\ntouch x", model.string()}, "may not hold a line break"},
      {{"-D", "X", model.string()}, "give the values as NAME=LIST"},
      {{"-D", "1X=1", model.string()}, "the macro name must be"},
      {{"-D", "X=1", "-D", "X=2", model.string()}, "-D X is given twice"},
      {{"-D", "X=0:1:2000000", model.string()}, "more than 1000000"},
      {{"-D", "X=1", "-no-cpp", model.string()}, "the macros need the pre-processor"},
      {{"-D", "X=1", "-check", model.string()}, "cannot be used in a sweep"},
      {{"-D", "X=1", "-frobnicate", model.string()}, "unknown option -frobnicate"},
      {{"-D", "X=1", "--chunk", "2", model.string()}, "go with --slurm"},
      {{"-j", "0", "-D", "X=1", model.string()}, "-j needs a number"},
      {{"-D", "X=1", (dir / "missing.vlo").string()}, "cannot read model file"},
      {{"-D", "X=1", dir.string()}, "is a folder"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args{kSweep, "-o", (dir / "bad").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    ToolResult r = Execute(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bad"));
  }
}

TEST_F(SweepTool, AFailedCaseIsListedAndRunAgainTheSolvedAreNot) {
  fs::path out = dir / "fail";
  std::vector<std::string> args{kSweep,  "-j", "2", "-o", out.string(), "-static", "-D",
                                "FLOAT_M=450,900", "-D", "SPEED=0.2,0.4", model.string()};
  ToolResult r = Execute(args);
  EXPECT_EQ(r.status, 1) << r.err;
  Table t = Cases(out);
  ASSERT_EQ(t.rows.size(), 4u);
  for (std::size_t i = 0; i < 4; i++) {
    SCOPED_TRACE(i + 1);
    bool heavy = i >= 2;
    EXPECT_EQ(t.Cell(i, "FLOAT_M"), heavy ? "900" : "450");
    EXPECT_EQ(t.Cell(i, "status"), heavy ? "failed" : "solved");
    if (heavy) {
      EXPECT_NE(t.Cell(i, "message").find("cannot hold up"), std::string::npos)
          << t.Cell(i, "message");
    }
  }
  EXPECT_EQ(Envelope(out).rows.size(), 2u);
  EXPECT_NE(r.out.find("4 cases: 2 solved, 2 failed, 0 not finished"), std::string::npos);

  // Again: the solved cases are left alone, the failed ones run again.
  struct stat solved_before, failed_before;
  ASSERT_EQ(stat((out / "case-1.vrs").c_str(), &solved_before), 0);
  ASSERT_EQ(stat((out / "case-3.err").c_str(), &failed_before), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ToolResult again = Execute(args);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("2 of 4 cases solved already"), std::string::npos) << again.err;
  struct stat solved_after, failed_after;
  ASSERT_EQ(stat((out / "case-1.vrs").c_str(), &solved_after), 0);
  ASSERT_EQ(stat((out / "case-3.err").c_str(), &failed_after), 0);
  EXPECT_FALSE(Rewritten(solved_before, solved_after));
  EXPECT_TRUE(Rewritten(failed_before, failed_after));
  EXPECT_EQ(Cases(out).Cell(2, "status"), "failed");

  // A results file that no longer reads is no solved case.
  std::ofstream(out / "case-2.vrs", std::ios::trunc) << "not a results file";
  ToolResult third = Execute(args);
  EXPECT_NE(third.err.find("1 of 4 cases solved already"), std::string::npos) << third.err;
  EXPECT_EQ(Cases(out).Cell(1, "status"), "solved");

  // A changed model is another sweep: its folder is not mixed into.
  std::ofstream(model, std::ios::app) << "\n";
  ToolResult changed = Execute(args);
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("holds a sweep of the model as it was before"), std::string::npos)
      << changed.err;
}

TEST_F(SweepTool, AStoppedSweepResumesWithoutRerunningFinishedCases) {
  // Case 1 converges; case 2 iterates until it is stopped. The stop goes
  // to the sweep alone, which must pass it on.
  std::ofstream(dir / "settings.h", std::ios::trunc) << kSlowSettings;
  fs::path out = dir / "stop";
  std::vector<std::string> args{kSweep,       "-j",    "1", "-o", out.string(), "-static",
                                "-D",         "MODE=1,2",   model.string()};
  // Case 2's error file appears as it is started.
  ToolResult r = Execute(args, {}, 60, (out / "case-2.err").string(), SIGTERM);
  ASSERT_NE(r.status, -1) << "the sweep did not stop";
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("stopped; run the same command again"), std::string::npos) << r.err;
  Table t = Cases(out);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_EQ(t.Cell(0, "status"), "solved");
  EXPECT_EQ(t.Cell(1, "status"), "stopped");
  struct stat before;
  ASSERT_EQ(stat((out / "case-1.vrs").c_str(), &before), 0);

  // With settings that converge the same sweep finishes, case 1 untouched.
  std::ofstream(dir / "settings.h", std::ios::trunc) << kFastSettings;
  ToolResult again = Execute(args);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("1 of 2 cases solved already"), std::string::npos) << again.err;
  struct stat after;
  ASSERT_EQ(stat((out / "case-1.vrs").c_str(), &after), 0);
  EXPECT_FALSE(Rewritten(before, after));
  t = Cases(out);
  EXPECT_EQ(t.Cell(1, "status"), "solved");
  EXPECT_EQ(Envelope(out).rows.size(), 2u);
}

TEST_F(SweepTool, SlurmScriptRunsItsCasesAndCollectGivesTheLocalEnvelope) {
  // A folder name a shell would trip on.
  fs::path out = dir / "job 'a'$(touch pwned)`touch pwned2`";
  std::vector<std::string> sweep_args{"-static", "-D", "SPEED=0.2,0.4", "-D", "FLOAT_M=400,450",
                                      model.string()};
  std::vector<std::string> args{kSweep, "--slurm", "--dry-run", "--chunk", "3", "-o",
                                out.string()};
  args.insert(args.end(), sweep_args.begin(), sweep_args.end());
  ToolResult r = Execute(args);
  ASSERT_EQ(r.status, 0) << r.err;
  fs::path script = out / "sweep.slurm";
  std::string text = Contents(script);
  EXPECT_NE(text.find("#SBATCH --array=1-2\n"), std::string::npos) << text;  // 4 cases by 3
  EXPECT_NE(text.find("$SLURM_ARRAY_TASK_ID"), std::string::npos);
  EXPECT_EQ(text.find("SPEED"), std::string::npos) << "values belong in sweep.def";
  ToolResult syntax = Execute({"/bin/bash", "-n", script.string()});
  EXPECT_EQ(syntax.status, 0) << syntax.err;

  // The scheduler runs the script once per task with its number set.
  for (int task : {1, 2}) {
    ToolResult run =
        Execute({"/bin/sh", script.string()}, {"SLURM_ARRAY_TASK_ID=" + std::to_string(task)});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
  }
  ToolResult unset = Execute({"/bin/sh", script.string()});
  EXPECT_EQ(unset.status, 2);
  EXPECT_NE(unset.err.find("SLURM_ARRAY_TASK_ID"), std::string::npos) << unset.err;
  ToolResult beyond = Execute({"/bin/sh", script.string()}, {"SLURM_ARRAY_TASK_ID=3"});
  EXPECT_EQ(beyond.status, 2);

  ToolResult collect = Execute({kSweep, "collect", out.string()});
  EXPECT_EQ(collect.status, 0) << collect.err;
  EXPECT_NE(collect.out.find("4 cases: 4 solved"), std::string::npos) << collect.out;

  // The same sweep run here gives the same envelope.
  fs::path local = dir / "local";
  std::vector<std::string> local_args{kSweep, "-j", "2", "-o", local.string()};
  local_args.insert(local_args.end(), sweep_args.begin(), sweep_args.end());
  ToolResult here = Execute(local_args);
  ASSERT_EQ(here.status, 0) << here.err;
  EXPECT_EQ(Contents(out / "envelope.csv"), Contents(local / "envelope.csv"));
  EXPECT_EQ(Envelope(local).rows.size(), 4u);

  // Submitting again covers only what is not solved.
  fs::remove(out / "case-4.status");
  ToolResult resubmit = Execute(args);
  ASSERT_EQ(resubmit.status, 0) << resubmit.err;
  EXPECT_NE(Contents(script).find("#SBATCH --array=2\n"), std::string::npos) << Contents(script);

  for (const auto &e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name != "pwned" && name != "pwned2") << e.path();
  }
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(SweepTool, HostileMacroValuesAreOnlyText) {
  // Values that a shell would run, split or unquote. Each is handed to the
  // pre-processor as it is: the case fails as a model error and nothing runs.
  const std::vector<std::string> hostile{"$(touch " + (dir / "p1").string() + ")",
                                         "`touch " + (dir / "p2").string() + "`",
                                         "0.3; touch " + (dir / "p3").string(),
                                         "'0.3' \"x", "0.3 | touch " + (dir / "p4").string()};
  std::string list;
  for (const std::string &h : hostile) list += (list.empty() ? "" : ",") + h;
  fs::path out = dir / "hostile";
  for (bool slurm : {false, true}) {
    SCOPED_TRACE(slurm ? "slurm" : "local");
    fs::remove_all(out);
    std::vector<std::string> args{kSweep, "-j", "2", "-o", out.string(), "-static", "-D",
                                  "SPEED=" + list, model.string()};
    if (slurm) {
      args.insert(args.begin() + 1, {"--slurm", "--dry-run"});
      ASSERT_EQ(Execute(args).status, 0);
      for (std::size_t task = 1; task <= hostile.size(); task++)
        Execute({"/bin/sh", (out / "sweep.slurm").string()},
                {"SLURM_ARRAY_TASK_ID=" + std::to_string(task)});
      EXPECT_EQ(Execute({kSweep, "collect", out.string()}).status, 1);
    } else {
      EXPECT_EQ(Execute(args).status, 1);
    }
    Table t = Cases(out);
    ASSERT_EQ(t.rows.size(), hostile.size());
    for (std::size_t i = 0; i < hostile.size(); i++) {
      EXPECT_EQ(t.Cell(i, "SPEED"), hostile[i]);  // the CSV keeps the text exactly
      EXPECT_EQ(t.Cell(i, "status"), "failed");
      EXPECT_NE(t.Cell(i, "message").find("M.vlo:"), std::string::npos) << t.Cell(i, "message");
    }
    for (const char *p : {"p1", "p2", "p3", "p4"}) EXPECT_FALSE(fs::exists(dir / p)) << p;
  }
}

// A results file without the orientation group cannot give the anchor pull:
// those values are marked absent, the others are still read.
TEST_F(SweepTool, LoadsAFileCannotGiveAreMarkedAbsent) {
  fs::path plain = dir / "plain.vrs", full = dir / "full.vrs";
  ASSERT_EQ(Execute({kSolve, "-static", "-q", "-o", plain.string(), kSubsurface}).status, 0);
  ASSERT_EQ(Execute({kSolve, "-static", "-q", "-all", "-o", full.string(), kSubsurface}).status, 0);
  Result *a = OpenResultsFile(plain.c_str(), 0, 1, 0, 0);
  Result *b = OpenResultsFile(full.c_str(), 0, 1, 0, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The default output stores the orientation too; a file written without
  // it (as older runs wrote them) is the same read with the group dropped.
  a->output_map[5] = 0;
  for (auto &angles : a->beta_st) angles.clear();
  StaticLoads la, lb;
  EXPECT_EQ(GetStaticLoads(a, &la), 2);
  EXPECT_EQ(GetStaticLoads(b, &lb), 4);
  EXPECT_EQ(la.has_anchor, 0);
  EXPECT_EQ(lb.has_anchor, 1);
  EXPECT_EQ(la.has_tension, 1);
  EXPECT_EQ(la.has_depth, 1);
  // The example's float sits 148.4 m down with the anchor pulled by
  // 737.1 N and 2488.6 N (varlo-solve's summary).
  EXPECT_NEAR(la.top_depth, 148.4, 0.05);
  EXPECT_DOUBLE_EQ(la.top_depth, lb.top_depth);
  EXPECT_DOUBLE_EQ(la.max_tension, lb.max_tension);
  EXPECT_NEAR(lb.anchor_horizontal, 737.1, 0.05);
  EXPECT_NEAR(lb.anchor_vertical, 2488.6, 0.05);
  FreeResult(a);
  FreeResult(b);
}

// With limits on its wire, every case's envelope row carries the largest
// share of swl and yield, as the design check of the same run reports it.
TEST_F(SweepTool, EnvelopeCarriesTheDesignCheckShares) {
  std::string text = Contents(kSubsurface);
  const std::string wire = "wet = 2.5\n";
  std::size_t at = text.find(wire);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, wire.size(), "wet = 2.5 swl = 4000 yield = 9000\n");
  fs::path model = dir / "limits.vlo";
  std::ofstream(model) << text;
  fs::path out = dir / "limits";
  ToolResult r = Execute({kSweep, "-j", "2", "-o", out.string(), "-static", "-D",
                          "SPEED=0.2,0.6", model.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  Table env = Envelope(out);
  ASSERT_EQ(env.rows.size(), 2u);
  for (std::size_t i = 0; i < 2; i++) {
    SCOPED_TRACE(i + 1);
    ToolResult alone = Execute({kSolve, "-static", "-D", "SPEED=" + env.Cell(i, "SPEED"), "-o",
                                (dir / "alone.vrs").string(), model.string()});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // "segment 2 wire_10mm: largest tension 5,077 N at node 92; ..."
    std::size_t line = alone.out.find("segment 2 wire_10mm: largest tension ");
    ASSERT_NE(line, std::string::npos) << alone.out;
    std::string digits;
    for (std::size_t c = line + 37; c < alone.out.size() && alone.out[c] != ' '; c++)
      if (alone.out[c] != ',') digits += alone.out[c];
    double tension = std::stod(digits);  // rounded to the newton
    EXPECT_NEAR(env.Number(i, "max % of swl"), 100 * tension / 4000, 100 * 0.5 / 4000);
    EXPECT_NEAR(env.Number(i, "max % of yield"), 100 * tension / 9000, 100 * 0.5 / 9000);
  }
  EXPECT_NE(r.out.find("highest max % of swl: "), std::string::npos) << r.out;
}

}  // namespace
