// varlo-results, the built tool, on a file written by the results writer:
// CSV headers with units, values in the model file's axes, unit options,
// dynamic parts, and the exit status of bad files and bad usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "results/output.h"

namespace {

const std::string kTool = std::string(VARLO_BINARY_DIR) + "/varlo-results";
constexpr double kEA = 1000.0;

// What a run of the tool gave.
struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
};

// Run the tool with `args` (already quoted as needed), stdout captured,
// stderr dropped.
ToolRun Tool(const std::string &args) {
  ToolRun r;
  std::string cmd = kTool + " " + args + " 2>/dev/null";
  std::FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) r.lines.push_back(line);
  return r;
}

// The comma-separated fields of a line.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  std::string s;
  while (std::getline(in, s, ',')) f.push_back(s);
  return f;
}

double Num(const std::string &s) { return std::strtod(s.c_str(), nullptr); }

class ResultsTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << kTool << " is not built";
    name = std::string(VARLO_BINARY_DIR) + "/results_cli_test_" + std::to_string(getpid()) + ".vrs";
    Write();
  }
  void TearDown() override {
    std::remove(name.c_str());
    std::remove(text_name.c_str());
  }

  // A 3-node 3-D line, every group, samples of node 2 and snapshots at
  // t = 0 and 1. Node i: static x = 10 i (vertical), y = 100 + i, z = -3 i,
  // strain 0.001 i; at time t the vertical position is 10 i + t and the
  // strain 0.001 i + 0.002 t.
  void Write() {
    Problem p;
    Environment env;
    env.depth = 40;
    Material wire;
    wire.type = Linear;
    wire.EA = kEA;
    Segment seg;
    p.node.resize(3);
    p.num_nodes = 3;
    for (int i = 1; i <= 3; i++) {
      Node &n = p.node[i];
      n.number = n.output_number = i;
      n.active = 1;
      n.material = &wire;
      n.segment = &seg;
      if (i > 1) p.node[i - 1].next = &n;
      n.s = 5.0 * (i - 1);
      n.x = 10.0 * i;
      n.y = 100.0 + i;
      n.z = -3.0 * i;
      n.Y[1] = 0.001 * i;
      n.Y[2] = 0.5;
      n.Y[4] = 1;  // orientation (1, 0, 0, 0)
      n.Y[8] = 7.0;
    }
    problem = &p;
    environment = &env;
    const int map[11] = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
    gzFile f = gzopen(name.c_str(), "wb");
    InitializeResultsFile(f, 3, "cli run", map, 1, 1, 0, 0, "problem description\n");
    WriteStaticSolution(p.node, 3, f, map, 1, 0);
    for (int i = 1; i <= 3; i++)
      for (int k = 1; k <= 10; k++) p.node[i].Ys[k] = p.node[i].Y[k];
    Array1<int> on;
    on.push_back(2);
    WriteDynamicHeader(f, 1.0, 0.5, 0.5, 1.0, 0, 1, on, 1, p.node);
    for (double t : {0.0, 0.5, 1.0}) {
      for (int i = 1; i <= 3; i++) {
        Node &n = p.node[i];
        n.x = 10.0 * i + t;
        n.Y[1] = 0.001 * i + 0.002 * t;
        n.Y[2] = 0.5;
        n.Y[4] = 0.25 * t;  // tangential velocity
        n.Y[7] = 1;         // orientation (1, 0, 0, 0)
        n.Y[11] = 7.0 + t;  // first moment component
      }
      WriteDynamicResult(f, map, on, 1, 1, p.node, 3, 0);
      if (t != 0.5) WriteDynamicSnapshot(f, map, p.node, 3, 1, 0);
    }
    gzclose(f);
    problem = nullptr;
    environment = nullptr;
  }

  std::string name, text_name;
};

TEST_F(ResultsTool, StaticCsvNamesColumnsAndUsesTheFileAxes) {
  ToolRun r = Tool("static " + name);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(r.lines[0],
            "point,s [m],x [m],y [m],z [m],tension [N],shear_n [N],shear_b [N],"
            "moment_1 [N m],moment_2 [N m],moment_3 [N m],b0 [-],b1 [-],b2 [-],b3 [-]");
  std::vector<std::string> f = Fields(r.lines[2]);  // point 2
  ASSERT_EQ(f.size(), 15u);
  EXPECT_EQ(f[0], "2");
  EXPECT_DOUBLE_EQ(Num(f[1]), 5.0);
  EXPECT_DOUBLE_EQ(Num(f[2]), 102.0);  // file x = internal y
  EXPECT_DOUBLE_EQ(Num(f[3]), -6.0);   // file y = internal z
  EXPECT_DOUBLE_EQ(Num(f[4]), 20.0);   // file z = internal x, vertical
  EXPECT_NEAR(Num(f[5]), 2.0, 1e-9);   // 1000 * 0.002 N
  EXPECT_DOUBLE_EQ(Num(f[8]), 7.0);
  EXPECT_DOUBLE_EQ(Num(f[11]), 1.0);
}

TEST_F(ResultsTool, UnitOptionsConvertAndRenameColumns) {
  struct Case {
    const char *options;
    const char *tension_unit, *moment_unit, *length_unit;
    double F, L;
  } cases[] = {
      {"-lbs", "lbf", "lbf m", "m", 4.4482216, 1},
      {"-ft", "N", "N ft", "ft", 1, 0.3048},
      {"-lbs -ft", "lbf", "lbf ft", "ft", 4.4482216, 0.3048},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ToolRun r = Tool(std::string(c.options) + " static " + name);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 4u);
    std::vector<std::string> head = Fields(r.lines[0]);
    EXPECT_EQ(head[1], std::string("s [") + c.length_unit + "]");
    EXPECT_EQ(head[5], std::string("tension [") + c.tension_unit + "]");
    EXPECT_EQ(head[8], std::string("moment_1 [") + c.moment_unit + "]");
    std::vector<std::string> f = Fields(r.lines[3]);  // point 3
    EXPECT_NEAR(Num(f[4]), 30.0 / c.L, 1e-7);
    EXPECT_NEAR(Num(f[5]), 3.0 / c.F, 1e-9);
    EXPECT_NEAR(Num(f[8]), 7.0 / c.F / c.L, 1e-8);
  }
}

TEST_F(ResultsTool, SeriesAsTotalsAndAsParts) {
  ToolRun r = Tool("series " + name);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 4u);  // header and 3 samples of one node
  EXPECT_EQ(r.lines[0],
            "t [s],node,x [m],y [m],z [m],u [m/s],v [m/s],w [m/s],tension [N],shear_n [N],"
            "shear_b [N],moment_1 [N m],moment_2 [N m],moment_3 [N m],b0 [-],b1 [-],b2 [-],"
            "b3 [-]");
  std::vector<std::string> f = Fields(r.lines[3]);  // t = 1
  EXPECT_DOUBLE_EQ(Num(f[0]), 1.0);
  EXPECT_EQ(f[1], "2");
  EXPECT_NEAR(Num(f[4]), 21.0, 1e-9);  // vertical
  EXPECT_NEAR(Num(f[5]), 0.25, 1e-9);
  EXPECT_NEAR(Num(f[8]), 4.0, 1e-9);  // 1000 * (0.002 + 0.002)
  EXPECT_NEAR(Num(f[11]), 8.0, 1e-9);

  ToolRun parts = Tool("-parts series " + name);
  ASSERT_EQ(parts.status, 0);
  ASSERT_EQ(parts.lines.size(), 4u);
  f = Fields(parts.lines[3]);
  EXPECT_NEAR(Num(f[4]), 1.0, 1e-9);  // displacement
  EXPECT_NEAR(Num(f[2]), 0.0, 1e-9);
  EXPECT_NEAR(Num(f[8]), 2.0, 1e-9);  // tension above the static
  EXPECT_NEAR(Num(f[11]), 1.0, 1e-9);
}

TEST_F(ResultsTool, SnapshotInfoAndModel) {
  ToolRun r = Tool("snapshot 1 " + name);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 4u);
  EXPECT_EQ(Fields(r.lines[0]).size(), 18u);        // point, s and 16 values
  std::vector<std::string> f = Fields(r.lines[1]);  // point 1 at t = 1
  EXPECT_NEAR(Num(f[4]), 11.0, 1e-9);
  EXPECT_NEAR(Num(f[8]), 3.0, 1e-9);  // 1000 * (0.001 + 0.002)

  ToolRun info = Tool("info " + name);
  ASSERT_EQ(info.status, 0);
  auto has = [&info](const std::string &line) {
    for (const std::string &l : info.lines)
      if (l == line) return true;
    return false;
  };
  EXPECT_TRUE(has("title: cli run"));
  EXPECT_TRUE(has("points: 3"));
  EXPECT_TRUE(has("depth: 40 m"));
  EXPECT_TRUE(has("samples: 3 every 0.5 s"));
  EXPECT_TRUE(has("snapshots: 2 every 1 s"));

  ToolRun model = Tool("model " + name);
  ASSERT_EQ(model.status, 0);
  EXPECT_EQ(model.lines, std::vector<std::string>({"problem description"}));
}

TEST_F(ResultsTool, ExitStatusOfBadFilesAndBadUsage) {
  text_name = name + ".vlo";
  std::FILE *t = std::fopen(text_name.c_str(), "w");
  ASSERT_NE(t, nullptr);
  std::fputs("problem description\n", t);
  std::fclose(t);
  struct Case {
    std::string args;
    int status;
  } cases[] = {
      {"static " + text_name, 1},
      {"static " + name + ".missing", 1},
      {"snapshot 2 " + name, 1},
      {"", 2},
      {"static", 2},
      {"plot " + name, 2},
      {"snapshot " + name, 2},
      {"snapshot x " + name, 2},
      {"-metric static " + name, 2},
      {"info " + name + " extra", 2},
  };
  for (const Case &c : cases) {
    ToolRun r = Tool(c.args);
    EXPECT_EQ(r.status, c.status) << "varlo-results " << c.args;
    EXPECT_TRUE(r.lines.empty()) << c.args;  // nothing on stdout
  }
}

}  // namespace
