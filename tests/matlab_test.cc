// varlo-results matlab, the built tool, on files written by the results
// writer: the MAT-file is read back by an independent reader (scipy's
// loadmat, through tests/matlab_check.py) and every variable's name, order,
// shape and values are compared with the tool's own CSV of the same file
// (static, series and every snapshot); write failures leave nothing behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/problem.h"
#include "results/output.h"

namespace {

const std::string kTool = std::string(VARLO_BINARY_DIR) + "/varlo-results";
const std::string kCheck = std::string(VARLO_SOURCE_DIR) + "/tests/matlab_check.py";
constexpr double kEA = 1000.0;
constexpr double kLbf = 4.4482216;

struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string errors;
};

// Run a shell command, capturing stdout and (in a file) stderr.
ToolRun Shell(const std::string &cmd) {
  ToolRun r;
  std::string err_file = std::string(VARLO_BINARY_DIR) + "/matlab_test_err_" +
                         std::to_string(getpid());
  std::FILE *p = popen((cmd + " 2>" + err_file).c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (std::FILE *e = std::fopen(err_file.c_str(), "r")) {
    while ((n = std::fread(buf, 1, sizeof buf, e)) > 0) r.errors.append(buf, n);
    std::fclose(e);
  }
  std::remove(err_file.c_str());
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) r.lines.push_back(line);
  return r;
}

std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  std::string s;
  while (std::getline(in, s, ',')) f.push_back(s);
  return f;
}

double Num(const std::string &s) { return std::strtod(s.c_str(), nullptr); }

// The Python with scipy: the system's one first (where python3-scipy
// installs it), then the one on the PATH.
std::string Python() {
  for (const char *py : {"/usr/bin/python3", "python3"}) {
    std::string cmd = std::string(py) + " -c 'import scipy.io' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  return "";
}

// One variable of a MAT-file: shape and column-major values.
struct Var {
  std::string name;
  int rows = 0, cols = 0;
  std::vector<double> v;
  double at(int r, int c) const { return v[static_cast<std::size_t>(c) * rows + r]; }
};

// A CSV as column name -> values, the header's unit text dropped.
struct Csv {
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> col;
};

Csv ParseCsv(const std::vector<std::string> &lines) {
  Csv c;
  if (lines.empty()) return c;
  for (std::string h : Fields(lines[0])) c.names.push_back(h.substr(0, h.find(" [")));
  for (std::size_t i = 1; i < lines.size(); i++) {
    std::vector<std::string> f = Fields(lines[i]);
    for (std::size_t k = 0; k < f.size() && k < c.names.size(); k++)
      c.col[c.names[k]].push_back(Num(f[k]));
  }
  return c;
}

// The CSV column each MAT-file group variable is compared with.
const std::map<std::string, std::string> kColumn = {
    {"z", "z"},       {"x", "x"},           {"y", "y"},           {"u", "u"},
    {"v", "v"},       {"w", "w"},           {"T", "tension"},     {"Sn", "shear_n"},
    {"Sb", "shear_b"}, {"Om1", "curvature_1"}, {"Om2", "curvature_2"}, {"Om3", "curvature_3"},
    {"Om", "curvature_3"}, {"B0", "b0"},    {"B1", "b1"},         {"B2", "b2"},
    {"B3", "b3"},     {"phi", "phi"}};

// How a test file is made.
struct Layout {
  int twoD = 0;
  int branches = 0;   // two branches of two nodes each after a 5-node main line
  int dynamic = 1;
  int buoy = 0;       // a buoy-motion interval in the dynamic header
  double depth = 40;  // 0: none stored
  double snap_dt = 1;
  int map[11] = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
};

class MatlabTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << kTool << " is not built";
    python = Python();
    ASSERT_FALSE(python.empty()) << "no python3 with scipy (install python3-scipy)";
    base = std::string(VARLO_BINARY_DIR) + "/matlab_test_" + std::to_string(getpid());
    name = base + ".vrs";
    mat = base + ".mat";
  }
  void TearDown() override {
    std::remove(name.c_str());
    std::remove(mat.c_str());
  }

  // Write a results file: every value differs by node, component and time,
  // so that a transposed or shifted matrix shows.
  void Write(const Layout &l) {
    const int nmain = l.branches ? 5 : 4, nn = nmain + (l.branches ? 4 : 0);
    Problem p;
    Environment env;
    env.depth = l.depth;
    Material wire;
    wire.type = Linear;
    wire.EA = kEA;
    Segment seg;
    p.node.resize(nn);
    p.num_nodes = nn;
    Branch br[3];
    if (l.branches) {
      p.branch.resize(2);
      p.num_branch = 2;
      for (int b = 1; b <= 2; b++) {
        br[b].first = &p.node[nmain + 2 * b - 1];
        br[b].last = &p.node[nmain + 2 * b];
        br[b].number = b;
        p.branch[b] = &br[b];
      }
    }
    for (int i = 1; i <= nn; i++) {
      Node &n = p.node[i];
      n.number = n.output_number = i;
      n.active = 1;
      n.material = &wire;
      n.segment = &seg;
      bool chain_end = i == nmain || (l.branches && (i == nmain + 2 || i == nn));
      if (!chain_end) n.next = &p.node[i + 1];
      n.s = 5.0 * i;
      Place(n, i, 0);
      for (int k = 1; k <= 10; k++) n.Y[k] = 0.001 * i + 0.01 * k;
      for (int k = 1; k <= 10; k++) n.Ys[k] = n.Y[k];
    }
    // The writers read the current problem and environment; put back what
    // was current before.
    Problem *was_problem = problem;
    Environment *was_environment = environment;
    problem = &p;
    environment = &env;
    gzFile f = gzopen(name.c_str(), "wb");
    if (!f) {
      problem = was_problem;
      environment = was_environment;
      FAIL() << "cannot write " << name;
    }
    InitializeResultsFile(f, nn, "matlab run", l.map, 1, l.dynamic, l.buoy, l.twoD, nullptr);
    WriteStaticSolution(p.node, nn, f, l.map, 1, l.twoD);
    if (l.dynamic) {
      Array1<int> on;
      on.push_back(2);
      on.push_back(nn);
      WriteDynamicHeader(f, 1.0, 0.1, 0.5, l.snap_dt, l.buoy ? 0.25 : 0, 2, on, 1, p.node);
      for (double t : {0.0, 0.5, 1.0}) {
        for (int i = 1; i <= nn; i++) {
          Node &n = p.node[i];
          Place(n, i, t);
          for (int k = 1; k <= 13; k++) n.Y[k] = 0.002 * i + 0.01 * k + 0.1 * t * (k + i);
        }
        WriteDynamicResult(f, l.map, on, 2, 1, p.node, nn, l.twoD);
        if (l.snap_dt != 0 && t != 0.5) WriteDynamicSnapshot(f, l.map, p.node, nn, 1, l.twoD);
      }
    }
    gzclose(f);
    problem = was_problem;
    environment = was_environment;
  }

  static void Place(Node &n, int i, double t) {
    n.x = 10.0 * i + t;
    n.y = 100.0 + i + 2 * t;
    n.z = -3.0 * i - 3 * t;
  }

  // The MAT-file as scipy reads it, in file order.
  std::vector<Var> Load() {
    std::vector<Var> vars;
    ToolRun r = Shell(python + " " + kCheck + " " + mat);
    EXPECT_EQ(r.status, 0) << r.errors;
    if (r.lines.empty()) return vars;
    EXPECT_EQ(r.lines[0], "version,4");
    for (std::size_t i = 1; i < r.lines.size(); i++) {
      std::vector<std::string> f = Fields(r.lines[i]);
      Var v;
      v.name = f[0];
      v.rows = std::atoi(f[1].c_str());
      v.cols = std::atoi(f[2].c_str());
      for (std::size_t k = 3; k < f.size(); k++) v.v.push_back(Num(f[k]));
      EXPECT_EQ(v.v.size(), static_cast<std::size_t>(v.rows) * v.cols) << v.name;
      vars.push_back(v);
    }
    return vars;
  }

  // The info lines of the file.
  std::string Info(const std::string &prefix) {
    for (const std::string &l : Shell(kTool + " info " + name).lines)
      if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    return "";
  }

  // Export with `options`, read back and compare every variable with the
  // CSV of the same file read with the same options; `names` is the
  // expected list of variables in order.
  void Compare(const std::string &options, const std::vector<std::string> &names) {
    ToolRun ex = Shell(kTool + " " + options + " matlab " + name + " " + mat);
    ASSERT_EQ(ex.status, 0) << ex.errors;
    std::vector<Var> vars = Load();
    std::vector<std::string> got;
    for (const Var &v : vars) got.push_back(v.name);
    EXPECT_EQ(got, names);

    std::string csv_options = options;
    Csv st = ParseCsv(Shell(kTool + " " + csv_options + " static " + name).lines);
    Csv se = ParseCsv(Shell(kTool + " " + csv_options + " series " + name).lines);
    const int npoints = static_cast<int>(st.col["point"].size());
    ASSERT_GT(npoints, 0);
    int nframes = std::atoi(Info("snapshots: ").c_str());
    std::vector<Csv> snaps;
    for (int f = 0; f < nframes; f++)
      snaps.push_back(
          ParseCsv(Shell(kTool + " " + csv_options + " snapshot " + std::to_string(f) + " " + name)
                       .lines));
    // Sampled nodes, in order, and sample times, from the series CSV.
    std::vector<double> nodes, times;
    for (std::size_t r = 0; r < se.col["node"].size(); r++) {
      double nd = se.col["node"][r], t = se.col["t"][r];
      if (times.empty() || times.back() != t) times.push_back(t);
      if (times.size() == 1) nodes.push_back(nd);
    }
    const int nn = static_cast<int>(nodes.size()), ns = static_cast<int>(times.size());

    for (const Var &v : vars) {
      SCOPED_TRACE(v.name);
      auto near = [&v](double got, double want, const std::string &where) {
        EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << v.name << where;
      };
      std::string stem = v.name, suffix;
      if (v.name.size() > 2 && (v.name.ends_with("_t") || v.name.ends_with("_s"))) {
        stem = v.name.substr(0, v.name.size() - 2);
        suffix = v.name.substr(v.name.size() - 2);
      }
      if (v.name == "depth") {
        ASSERT_EQ(v.rows * v.cols, 1);
        near(v.v[0], Num(Info("depth: ")), "");
      } else if (v.name == "br") {
        // Rows from the branch starts "info" lists.
        std::vector<double> starts;
        for (int b = 1;; b++) {
          std::string s = Info("branch " + std::to_string(b) + " starts at point ");
          if (s.empty()) break;
          starts.push_back(Num(s));
        }
        ASSERT_EQ(v.rows, static_cast<int>(starts.size()) + 1);
        ASSERT_EQ(v.cols, 2);
        for (int r = 0; r < v.rows; r++) {
          near(v.at(r, 0), r == 0 ? 1 : starts[r - 1], " first");
          near(v.at(r, 1), (r < v.rows - 1 ? starts[r] : npoints + 1) - 1, " last");
        }
      } else if (v.name == "s") {
        ASSERT_EQ(v.rows, npoints);
        ASSERT_EQ(v.cols, 1);
        for (int i = 0; i < npoints; i++) near(v.v[i], st.col["s"][i], "");
      } else if (v.name == "nodes" || v.name == "t") {
        const std::vector<double> &want = v.name == "t" ? times : nodes;
        ASSERT_EQ(v.rows, static_cast<int>(want.size()));
        ASSERT_EQ(v.cols, 1);
        for (int i = 0; i < v.rows; i++) near(v.v[i], want[i], "");
      } else if (v.name == "dt") {
        ASSERT_EQ(v.rows * v.cols, 1);
        near(v.v[0], times.at(1) - times.at(0), "");
      } else if (v.name == "snap_dt") {
        std::string s = Info("snapshots: ");
        near(v.v[0], Num(s.substr(s.find("every ") + 6)), "");
      } else if (v.name == "buoy_dt") {
        std::string s = Info("buoy samples: ");
        near(v.v[0], Num(s.substr(s.find("every ") + 6)), "");
      } else if (v.name == "surge" || v.name == "sway" || v.name == "heave" ||
                 v.name == "roll" || v.name == "pitch" || v.name == "yaw") {
        EXPECT_EQ(v.rows, std::atoi(Info("buoy samples: ").c_str()));
        EXPECT_EQ(v.cols, 1);
      } else {
        ASSERT_TRUE(kColumn.count(stem)) << "unexpected variable";
        const std::string col = kColumn.at(stem);
        if (suffix.empty()) {
          ASSERT_EQ(v.rows, npoints);
          ASSERT_EQ(v.cols, 1);
          ASSERT_EQ(st.col[col].size(), static_cast<std::size_t>(npoints));
          for (int i = 0; i < npoints; i++) near(v.v[i], st.col[col][i], " point");
        } else if (suffix == "_t") {
          ASSERT_EQ(v.rows, ns);
          ASSERT_EQ(v.cols, nn);
          ASSERT_EQ(se.col[col].size(), static_cast<std::size_t>(ns * nn));
          for (int k = 0; k < ns; k++)
            for (int j = 0; j < nn; j++) near(v.at(k, j), se.col[col][k * nn + j], " sample");
        } else {
          ASSERT_EQ(v.rows, npoints);
          ASSERT_EQ(v.cols, nframes);
          for (int f = 0; f < nframes; f++) {
            ASSERT_EQ(snaps[f].col[col].size(), static_cast<std::size_t>(npoints));
            for (int i = 0; i < npoints; i++) near(v.at(i, f), snaps[f].col[col][i], " frame");
          }
        }
      }
    }
  }

  std::string python, base, name, mat;
};

TEST_F(MatlabTool, ThreeDimensionalDynamicRunMatchesTheCsv) {
  Layout l;
  l.buoy = 1;
  Write(l);
  std::vector<std::string> names = {
      "depth", "s", "z", "x", "y", "T", "Sn", "Sb", "Om1", "Om2", "Om3", "B0", "B1", "B2", "B3",
      "nodes", "t", "dt", "snap_dt",
      "z_t", "x_t", "y_t", "z_s", "x_s", "y_s",
      "u_t", "v_t", "w_t", "u_s", "v_s", "w_s",
      "T_t", "Sn_t", "Sb_t", "T_s", "Sn_s", "Sb_s",
      "Om1_t", "Om2_t", "Om3_t", "Om1_s", "Om2_s", "Om3_s",
      "B0_t", "B1_t", "B2_t", "B3_t", "B0_s", "B1_s", "B2_s", "B3_s",
      "buoy_dt", "surge", "sway", "heave", "roll", "pitch", "yaw"};
  for (const char *options : {"", "-lbs", "-parts", "-lbs -parts"}) {
    SCOPED_TRACE(options);
    Compare(options, names);
  }
}

TEST_F(MatlabTool, TwoDimensionalRunWithBranchesMatchesTheCsv) {
  Layout l;
  l.twoD = 1;
  l.branches = 1;
  l.depth = 0;
  l.map[kMapVelocity] = 0;
  Write(l);
  std::vector<std::string> names = {"br",    "s",     "z",     "x",    "T",    "Sn",
                                    "Om",    "phi",   "nodes", "t",    "dt",   "snap_dt",
                                    "z_t",   "x_t",   "z_s",   "x_s",  "T_t",  "Sn_t",
                                    "T_s",   "Sn_s",  "Om_t",  "Om_s", "phi_t", "phi_s"};
  Compare("", names);
  Compare("-parts -lbs", names);
}

TEST_F(MatlabTool, StaticFileAndRunWithoutSnapshots) {
  Layout st;
  st.twoD = 1;
  st.dynamic = 0;
  st.map[kMapMoment] = 0;
  Write(st);
  Compare("", {"depth", "s", "z", "x", "T", "Sn", "phi"});

  Layout nosnap;
  nosnap.snap_dt = 0;
  nosnap.map[kMapVelocity] = nosnap.map[kMapMoment] = nosnap.map[kMapOrientation] = 0;
  Write(nosnap);
  Compare("", {"depth", "s", "z", "x", "y", "T", "Sn", "Sb", "nodes", "t", "dt", "z_t", "x_t",
               "y_t", "T_t", "Sn_t", "Sb_t"});
}

// Known values, independent of the CSV: the Level 4 header of the first
// variable, forces in pounds-force with -lbs, curvatures left in 1/m.
TEST_F(MatlabTool, HeaderBytesAndUnits) {
  Layout l;
  l.twoD = 1;
  Write(l);
  ASSERT_EQ(Shell(kTool + " -lbs matlab " + name + " " + mat).status, 0);
  std::FILE *f = std::fopen(mat.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::int32_t head[5] = {};
  char nm[6] = {};
  double depth = 0;
  ASSERT_EQ(std::fread(head, 4, 5, f), 5u);
  ASSERT_EQ(std::fread(nm, 1, 6, f), 6u);
  ASSERT_EQ(std::fread(&depth, 8, 1, f), 1u);
  std::fclose(f);
  const std::uint16_t probe = 1;
  const bool little = *reinterpret_cast<const unsigned char *>(&probe) == 1;
  EXPECT_EQ(head[0], little ? 0 : 1000);
  EXPECT_EQ(head[1], 1);
  EXPECT_EQ(head[2], 1);
  EXPECT_EQ(head[3], 0);
  EXPECT_EQ(head[4], 6);
  EXPECT_EQ(std::string(nm, 6), std::string("depth\0", 6));
  EXPECT_EQ(depth, 40.0);

  std::map<std::string, Var> vars;
  for (const Var &v : Load()) vars[v.name] = v;
  // Node 3: static strain 0.003 + 0.01 gives 13 N; curvature Y[4] = 0.043 1/m.
  ASSERT_EQ(vars["T"].rows, 4);
  EXPECT_NEAR(vars["T"].v[2], 13.0 / kLbf, 1e-12);
  EXPECT_NEAR(vars["Om"].v[2], 0.043, 1e-15);
  // Node 3 in the frame at t = 1: curvature Y[6] = 0.006 + 0.06 + 0.9.
  EXPECT_NEAR(vars["Om_s"].at(2, 1), 0.966, 1e-12);
  EXPECT_NEAR(vars["z_s"].at(2, 1), 31.0, 1e-12);
}

// A target that cannot be written: exit 1 with the reason, and nothing left
// in the folder; an existing MAT-file survives a failed export unchanged.
TEST_F(MatlabTool, WriteFailuresLeaveNothing) {
  Layout l;
  Write(l);
  std::string missing = base + "_missing/out.mat";
  ToolRun r = Shell(kTool + " matlab " + name + " " + missing);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("could not open output file for writing"), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find("No such file or directory"), std::string::npos) << r.errors;
  EXPECT_NE(access((base + "_missing").c_str(), F_OK), 0);

  // The file grows past a 1 KiB size limit: the write fails.
  std::FILE *old = std::fopen(mat.c_str(), "w");
  ASSERT_NE(old, nullptr);
  std::fputs("old", old);
  std::fclose(old);
  r = Shell("trap '' XFSZ; ulimit -f 1; " + kTool + " matlab " + name + " " + mat);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("could not write output file"), std::string::npos) << r.errors;
  EXPECT_NE(r.errors.find("File too large"), std::string::npos) << r.errors;
  std::FILE *back = std::fopen(mat.c_str(), "r");
  ASSERT_NE(back, nullptr);
  char buf[16] = {};
  std::size_t n = std::fread(buf, 1, sizeof buf, back);
  std::fclose(back);
  EXPECT_EQ(std::string(buf, n), "old");
  // No temporary file is left beside the target.
  std::string dir = VARLO_BINARY_DIR, leftover;
  std::string stem = "." + mat.substr(mat.rfind('/') + 1) + ".";
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name).rfind(stem, 0) == 0) leftover = e->d_name;
    closedir(d);
  }
  EXPECT_EQ(leftover, "");

  // A results file that is missing, and -ft, which the export does not take.
  r = Shell(kTool + " matlab " + name + ".missing " + mat);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("could not open input file for reading"), std::string::npos)
      << r.errors;
  EXPECT_EQ(Shell(kTool + " -ft matlab " + name + " " + mat).status, 2);
  EXPECT_EQ(Shell(kTool + " matlab " + name).status, 2);
}

}  // namespace
