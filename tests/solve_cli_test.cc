// varlo-solve, the built tool, as a user runs it: it never destroys a file it
// was not asked to replace, never leaves a half-written or temporary file,
// keeps a stopped run's work, refuses a model path it cannot read at once,
// checks every example, keeps quiet when asked and refuses a shape that
// passes through the sea floor.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "results/output.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kSolve = std::string(VARLO_BINARY_DIR) + "/varlo-solve";
const std::string kResults = std::string(VARLO_BINARY_DIR) + "/varlo-results";
const fs::path kExamples = fs::path(VARLO_SOURCE_DIR) / "examples";

// What a run of a tool gave.
struct ToolResult {
  int status = -1;  // exit status; -1 when killed or timed out
  bool timed_out = false;
  std::string out, err;  // standard output and error
  double seconds = 0;
};

// How to run a tool.
struct Options {
  std::string dir;             // working folder ("" = this one)
  double timeout = 120;        // seconds before the tool is killed
  int signal_on_progress = 0;  // signal to send at the first progress line
  bool time_steps_only = false;  // ... the first line of a time step
  long file_size_limit = -1;   // RLIMIT_FSIZE in bytes (-1: none)
};

// A progress line of a run whose standard error is not a terminal:
// "step iterations error".
bool IsProgress(const std::string &line, bool time_steps_only = false) {
  double x, e;
  int it;
  char rest;
  if (!time_steps_only && std::sscanf(line.c_str(), "%lf %d %lf %c", &x, &it, &e, &rest) == 3)
    return true;
  // A time step of a dynamic run: "t = T dt = DT iterations N".
  return std::sscanf(line.c_str(), "t = %lf dt = %lf iterations %d", &x, &e, &it) == 3;
}

// Run `argv` with its output captured; a run that outlives the timeout is
// killed and marked, so that a hang fails the test instead of blocking it.
ToolResult Execute(const std::vector<std::string> &argv, const Options &o = {}) {
  ToolResult r;
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return r;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (!o.dir.empty() && chdir(o.dir.c_str()) != 0) _exit(127);
    if (o.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &lim);
    }
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  bool signalled = false;
  std::string line;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0) {
    double left =
        o.timeout - std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (left <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left * 1000) + 1) <= 0) continue;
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
      if (k == 1 && o.signal_on_progress && !signalled) {
        for (ssize_t i = 0; i < n; i++) {
          if (buf[i] != '\n') {
            line += buf[i];
          } else if (IsProgress(line, o.time_steps_only)) {
            kill(pid, o.signal_on_progress);
            signalled = true;
            break;
          } else {
            line.clear();
          }
        }
      }
    }
  }
  for (pollfd &f : fds)
    if (f.fd >= 0) close(f.fd);
  int st = 0;
  waitpid(pid, &st, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.status = !r.timed_out && WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// Whether inflated results end with a stop record for a static run.
bool EndsWithStaticStop(const std::string &data) {
  const std::size_t record = 1 + 4 + 8;
  if (data.size() <= record) return false;
  std::string tail = data.substr(data.size() - record);
  return tail[0] == kStopTag && tail.substr(1, 4) == std::string(4, '\0');
}

// The subsurface example with its wire in `wire_nodes` nodes, the current
// and the convergence tolerance changed.
std::string Subsurface(int wire_nodes, const char *current = "0.3", const char *tolerance = "1e-6",
                       const char *iterations = "2000") {
  std::string text = Contents(kExamples / "subsurface.vlo");
  auto replace = [&text](const std::string &from, const std::string &to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos)
      ADD_FAILURE() << "the subsurface example no longer holds \"" << from << "\"";
    else
      text.replace(at, from.size(), to);
  };
  replace("nodes = (86, 1.0)", "nodes = (" + std::to_string(wire_nodes) + ", 1.0)");
  replace("#define SPEED 0.3", std::string("#define SPEED ") + current);
  replace("tolerance = 1e-6", std::string("tolerance = ") + tolerance);
  replace("static-iterations = 2000", std::string("static-iterations = ") + iterations);
  return text;
}

// A float too small for its line: a 0.6 m sphere of 50 kg displaces
// 1025 * 9.81 * pi/6 * 0.6^3 = 1137.2 N and weighs 490.5 N, net 647 N; the
// line weighs 850 * 2.5 + 5 * 28.2 + 210 = 2,476 N in water.
const char *kSmallFloat = R"(
problem description
    type = subsurface
materials
    chain  d = 0.026  w = 32.4  wet = 28.2  ea = 1.4e7  ei = 10  gj = 5  cdn = 2.4  cdt = 0.2
    wire  d = 0.0127  w = 3.8  wet = 2.5  ea = 4.5e6  ei = 1.5  gj = 1.0  cdn = 1.4  cdt = 0.01
buoys
    small  type = sphere  d = 0.6  m = 50  cdn = 0.65  cdt = 0.65
anchors
    clump  m = 1000  wet = 8500  d = 0.9  cdn = 1.2  cdt = 1.2
connectors
    release  m = 32  wet = 210  d = 0.2  length = 0.85  cdn = 1.2  cdt = 0.1
layout
    terminal = { anchor = clump }
    segment = { length = 5 material = chain nodes = (6, 1.0) }
    connector = release
    segment = { length = 850 material = wire nodes = (86, 1.0) }
    terminal = { buoy = small }
environment
    rho = 1025  gravity = 9.81  depth = 1000
    x-current = {uniform} 0.3
analysis parameters
    static-iterations = 2000  static-outer-iterations = 100  static-relaxation = 0.1
    tolerance = 1e-6  static-outer-tolerance = 1e-3
end
)";

class SolveTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kSolve.c_str(), X_OK), 0) << kSolve << " is not built";
    dir = fs::path(VARLO_BINARY_DIR) / ("solve_cli_test_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    model = dir / "M.vlo";
    std::ofstream(model) << Subsurface(86);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Names in the folder other than `known`.
  std::vector<std::string> Strays(const std::vector<std::string> &known) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir)) {
      std::string name = e.path().filename().string();
      bool k = false;
      for (const std::string &n : known) k = k || n == name;
      if (!k) found.push_back(name);
    }
    return found;
  }

  // A good results file of the model at `target`, made by the tool.
  std::string GoodResults(const fs::path &target) {
    ToolResult r = Execute({kSolve, "-static", "-q", "-o", target.string(), model.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return Contents(target);
  }

  fs::path dir, model;
};

TEST_F(SolveTool, TheModelItselfOrNoNameIsNotAResultsFile) {
  fs::create_directories(dir / "sub");
  fs::create_symlink("M.vlo", dir / "link.vlo");
  const std::string before = Contents(model);
  for (const char *out : {"./M.vlo", "sub/../M.vlo", "link.vlo", "M.vlo", ""}) {
    SCOPED_TRACE(out);
    Options o;
    o.dir = dir.string();
    ToolResult r = Execute({kSolve, "-static", "-q", "-o", out, "M.vlo"}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(*out ? "is the model file" : "-o needs a file name"), std::string::npos)
        << r.err;
    EXPECT_EQ(Contents(model), before);
    EXPECT_EQ(Strays({"M.vlo", "sub", "link.vlo"}), std::vector<std::string>{});
  }
}

TEST_F(SolveTool, AFailedRunLeavesTheEarlierFileAsItWas) {
  const fs::path target = dir / "R.vrs";
  const std::string earlier = GoodResults(target);
  ASSERT_FALSE(Inflate(target).empty());
  struct Case {
    const char *what;
    std::string model_text;
    long size_limit;
    const char *message;
  } cases[] = {
      {"model errors", "layout\n    terminal = { anchor = nowhere }\nend\n", -1, "syntax error"},
      {"no equilibrium", kSmallFloat, -1, "below the sea floor"},
      // The results file cannot be written: the limit stops it at 1 kB.
      {"failed write", Subsurface(86), 1024, "File too large"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::path bad = dir / "bad.vlo";
    std::ofstream(bad) << c.model_text;
    Options o;
    o.file_size_limit = c.size_limit;
    ToolResult r = Execute({kSolve, "-static", "-q", "-o", target.string(), bad.string()}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Contents(target), earlier);
    EXPECT_EQ(Strays({"M.vlo", "R.vrs", "bad.vlo"}), std::vector<std::string>{});
  }
}

TEST_F(SolveTool, TwoRunsOnOneTargetEachWriteAWholeFile) {
  // Two different models, so that a file mixed from both shows.
  fs::path a = dir / "A.vlo", b = dir / "B.vlo";
  std::ofstream(a) << Subsurface(4001, "0.3");
  std::ofstream(b) << Subsurface(3001, "0.5");
  ToolResult ra = Execute({kSolve, "-static", "-q", "-o", (dir / "A.vrs").string(), a.string()});
  ToolResult rb = Execute({kSolve, "-static", "-q", "-o", (dir / "B.vrs").string(), b.string()});
  ASSERT_EQ(ra.status, 0) << ra.err;
  ASSERT_EQ(rb.status, 0) << rb.err;
  const std::string ref_a = Contents(dir / "A.vrs"), ref_b = Contents(dir / "B.vrs");
  ASSERT_NE(ref_a, ref_b);

  const fs::path target = dir / "T.vrs";
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    pid_t pa = fork();
    if (pa == 0) {
      execl(kSolve.c_str(), kSolve.c_str(), "-static", "-q", "-o", target.c_str(), a.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    pid_t pb = fork();
    if (pb == 0) {
      execl(kSolve.c_str(), kSolve.c_str(), "-static", "-q", "-o", target.c_str(), b.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    int sa = 0, sb = 0;
    waitpid(pa, &sa, 0);
    waitpid(pb, &sb, 0);
    EXPECT_TRUE(WIFEXITED(sa) && WEXITSTATUS(sa) == 0);
    EXPECT_TRUE(WIFEXITED(sb) && WEXITSTATUS(sb) == 0);
    std::string got = Contents(target);
    EXPECT_TRUE(got == ref_a || got == ref_b) << "a mixed file of " << got.size() << " bytes";
    ToolResult read = Execute({kResults, "info", target.string()});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Strays({"A.vlo", "B.vlo", "A.vrs", "B.vrs", "M.vlo", "T.vrs"}),
              std::vector<std::string>{});
  }
}

TEST_F(SolveTool, AStoppedRunKeepsItsWorkWithAStopRecord) {
  // A run that cannot converge (tolerance 1e-300) and has iterations to
  // spare: it is still running when the first progress line appears.
  fs::path slow = dir / "slow.vlo";
  std::ofstream(slow) << Subsurface(2001, "0.3", "1e-300", "1000000");
  const fs::path target = dir / "S.vrs";
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    std::ofstream(target) << "an earlier file";
    Options o;
    o.signal_on_progress = sig;
    o.timeout = 60;
    ToolResult r = Execute({kSolve, "-static", "-o", target.string(), slow.string()}, o);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("solution stopped by the user"), std::string::npos);
    std::string data = Inflate(target);
    ASSERT_FALSE(data.empty()) << "not one complete gzip stream";
    EXPECT_TRUE(EndsWithStaticStop(data));
    EXPECT_EQ(data.compare(0, 6, std::string(kResultsMagic, 6)), 0);
    ToolResult read = Execute({kResults, "info", target.string()});
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(Strays({"M.vlo", "slow.vlo", "S.vrs"}), std::vector<std::string>{});
  }
}

// A chain surged at its fairlead for far longer than the test waits.
const char *kSurgedChain = R"(
problem description
    type = horizontal
materials
    chain  d = 0.1  m = 50  w = 490.5  wet = 426.7  ea = 5e8  ei = 1e-4  gj = 1  cdn = 2.4  cdt = 0.4
buoys
    fairlead  type = cylinder  d = 10  h = 20  m = 1000
anchors
    pile  m = 1000  wet = 10000  d = 1
layout
    terminal = { anchor = pile  x = 0  z = 0 }
    segment = { length = 300  material = chain  nodes = (81, 1.0) }
    terminal = { buoy = fairlead  x = 250  z = 100 }
environment
    rho = 1025  gravity = 9.81  depth = 100  bottom-stiffness = 1e6
    forcing-method = velocity
    x-input = (5.0, 10.0, 0.0)
analysis parameters
    static-iterations = 2000  static-outer-iterations = 200  static-relaxation = 0.5
    tolerance = 1e-8  static-outer-tolerance = 1e-6
    dynamic-iterations = 50  dynamic-relaxation = 1  dynamic-tolerance = 1e-6
    time-step = 0.02  duration = 100000  ramp-time = 5
end
)";

// Ctrl-C during the time steps: the run ends after the step in hand and the
// file keeps the static solution, the samples so far and the stop record.
TEST_F(SolveTool, AStoppedDynamicRunKeepsItsSamples) {
  fs::path model = dir / "chain.vlo";
  std::ofstream(model) << kSurgedChain;
  const fs::path target = dir / "C.vrs";
  Options o;
  o.signal_on_progress = SIGINT;
  o.time_steps_only = true;
  o.timeout = 60;
  ToolResult r = Execute({kSolve, "-special", "3", "-sample", "0.02", "-o", target.string(),
                          model.string()},
                         o);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("solution stopped by the user"), std::string::npos) << r.err;
  ToolResult info = Execute({kResults, "info", target.string()});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("stopped by the user at t = "), std::string::npos) << info.out;
  ToolResult series = Execute({kResults, "series", target.string()});
  ASSERT_EQ(series.status, 0) << series.err;
  // The header, then two sampled nodes at t = 0 and at least one step on.
  EXPECT_GE(std::count(series.out.begin(), series.out.end(), '\n'), 1 + 2 * 2);
}

TEST_F(SolveTool, AModelPathThatIsNoFileIsRefusedAtOnce) {
  ASSERT_EQ(mkfifo((dir / "fifo.vlo").c_str(), 0644), 0);
  fs::create_directories(dir / "folder.vlo");
  struct Case {
    const char *path, *reason;
  } cases[] = {
      {"fifo.vlo", "not a regular file"},
      {"folder.vlo", "is a folder"},
      {"missing.vlo", std::strerror(ENOENT)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    Options o;
    o.dir = dir.string();
    o.timeout = 20;
    ToolResult r = Execute({kSolve, "-static", "-q", c.path}, o);
    ASSERT_FALSE(r.timed_out) << "the tool waited on " << c.path;
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_EQ(Strays({"M.vlo", "fifo.vlo", "folder.vlo"}), std::vector<std::string>{});
  }
}

TEST_F(SolveTool, EveryExampleChecksAsTheReadmeShows) {
  int checked = 0;
  for (const auto &e : fs::directory_iterator(kExamples)) {
    if (e.path().extension() != ".vlo") continue;
    SCOPED_TRACE(e.path().filename().string());
    ToolResult r = Execute({kSolve, "-check", e.path().string()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("no errors found"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    checked++;
  }
  EXPECT_GT(checked, 5);
}

TEST_F(SolveTool, QuietRunsShowOnlyTheirAnswer) {
  // The README's quick start: the depth of the float and the forces on the
  // anchor, and nothing else.
  ToolResult r = Execute({kSolve, "-static", "-q", "-o", (dir / "Q.vrs").string(),
                          (kExamples / "subsurface.vlo").string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].rfind("Buoy depth=", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Anchor Fx="), std::string::npos);

  // A quiet check says nothing when all is well.
  ToolResult c = Execute({kSolve, "-check", "-q", (kExamples / "subsurface.vlo").string()});
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.out + c.err, "");
}

TEST_F(SolveTool, AFloatTooSmallForItsLineIsNoEquilibrium) {
  fs::path small = dir / "small.vlo";
  std::ofstream(small) << kSmallFloat;
  for (bool quiet : {true, false}) {
    SCOPED_TRACE(quiet);
    std::vector<std::string> args{kSolve, "-static", "-o", (dir / "small.vrs").string(),
                                  small.string()};
    if (quiet) args.insert(args.begin() + 1, "-q");
    ToolResult r = Execute(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the top buoy's net buoyancy 647 N cannot hold up the 2,476 N wet "
                         "weight of the line below it: the line lies below the sea floor"),
              std::string::npos)
        << r.err;
    // The impossible shape is not summarised.
    EXPECT_EQ(r.out.find("Buoy depth="), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "small.vrs"));
    EXPECT_EQ(Strays({"M.vlo", "small.vlo"}), std::vector<std::string>{});
  }
}

// The example mooring stands 857 m tall: in 500 m of water its float would
// sit in the air above the surface, which the solver must not call an
// equilibrium (it once reported "Buoy depth=-351.6" and exit 0).
TEST_F(SolveTool, ASubsurfaceLineLongerThanTheWaterIsDeepIsNoEquilibrium) {
  ToolResult r = Execute({kSolve, "-static", "-q", "-DDEPTH=500", "-o",
                          (dir / "shallow.vrs").string(), (kExamples / "subsurface.vlo").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("above the sea surface"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("longer than the water is deep"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Buoy depth="), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir / "shallow.vrs"));
  // In its own 1000 m the same model solves.
  r = Execute({kSolve, "-static", "-q", "-o", (dir / "deep.vrs").string(),
               (kExamples / "subsurface.vlo").string()});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
