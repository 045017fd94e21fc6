// varlo-results, the built tool, on a file written by the results writer:
// CSV headers with units, values in the model file's axes, unit options,
// dynamic parts, and the exit status of bad files and bad usage.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/problem.h"
#include "results/output.h"

namespace {

const std::string kTool = std::string(VARLO_BINARY_DIR) + "/varlo-results";
constexpr double kEA = 1000.0;

// What a run of the tool gave.
struct ToolRun {
  int status = -1;
  std::vector<std::string> lines;
  std::string errors;  // the standard error stream, when asked for
};

// Run the tool with `args` (already quoted as needed), stdout captured,
// stderr dropped or, with `err_file`, kept in ToolRun::errors. `prefix` is
// put before the command in the shell (a limit, an environment variable).
ToolRun Tool(const std::string &args, const std::string &err_file = "",
             const std::string &prefix = "") {
  ToolRun r;
  std::string cmd =
      prefix + kTool + " " + args + " 2>" + (err_file.empty() ? "/dev/null" : err_file);
  std::FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  if (!err_file.empty()) {
    std::FILE *e = std::fopen(err_file.c_str(), "r");
    while (e && (n = std::fread(buf, 1, sizeof buf, e)) > 0) r.errors.append(buf, n);
    if (e) std::fclose(e);
    std::remove(err_file.c_str());
  }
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
            "curvature_1 [1/m],curvature_2 [1/m],curvature_3 [1/m],b0 [-],b1 [-],b2 [-],b3 [-]");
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
    const char *tension_unit, *curvature_unit, *length_unit;
    double F, L;
  } cases[] = {
      {"-lbs", "lbf", "1/m", "m", 4.4482216, 1},
      {"-ft", "N", "1/ft", "ft", 1, 0.3048},
      {"-lbs -ft", "lbf", "1/ft", "ft", 4.4482216, 0.3048},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options);
    ToolRun r = Tool(std::string(c.options) + " static " + name);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), 4u);
    std::vector<std::string> head = Fields(r.lines[0]);
    EXPECT_EQ(head[1], std::string("s [") + c.length_unit + "]");
    EXPECT_EQ(head[5], std::string("tension [") + c.tension_unit + "]");
    EXPECT_EQ(head[8], std::string("curvature_1 [") + c.curvature_unit + "]");
    std::vector<std::string> f = Fields(r.lines[3]);  // point 3
    EXPECT_NEAR(Num(f[4]), 30.0 / c.L, 1e-7);
    EXPECT_NEAR(Num(f[5]), 3.0 / c.F, 1e-9);
    EXPECT_NEAR(Num(f[8]), 7.0 * c.L, 1e-8);  // a curvature: 1/ft, no force unit
  }
}

TEST_F(ResultsTool, SeriesAsTotalsAndAsParts) {
  ToolRun r = Tool("series " + name);
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.lines.size(), 4u);  // header and 3 samples of one node
  EXPECT_EQ(r.lines[0],
            "t [s],node,x [m],y [m],z [m],u [m/s],v [m/s],w [m/s],tension [N],shear_n [N],"
            "shear_b [N],curvature_1 [1/m],curvature_2 [1/m],curvature_3 [1/m],b0 [-],b1 [-],b2 [-],"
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

// A 2-node line written through the writer; a dynamic run samples node 1
// every 0.25 s and snapshots every 1 s over 5 s, and is stopped after
// t = 3.25 s. `stop_kind` -1 writes no stop record.
void WriteSmall(const std::string &file, bool dynamic, int stop_kind, double at) {
  Problem p;
  Environment env;
  Material wire;
  wire.type = Linear;
  wire.EA = kEA;
  Segment seg;
  p.node.resize(2);
  p.num_nodes = 2;
  for (int i = 1; i <= 2; i++) {
    Node &n = p.node[i];
    n.number = n.output_number = i;
    n.active = 1;
    n.material = &wire;
    n.segment = &seg;
    n.s = 10.0 * (i - 1);
    n.x = 5.0 * i;
  }
  p.node[1].next = &p.node[2];
  problem = &p;
  environment = &env;
  const int map[11] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  gzFile f = gzopen(file.c_str(), "wb");
  InitializeResultsFile(f, 2, "small run", map, 1, dynamic, 0, 0, nullptr);
  WriteStaticSolution(p.node, 2, f, map, 1, 0);
  if (dynamic) {
    Array1<int> on;
    on.push_back(1);
    WriteDynamicHeader(f, 5.0, 0.25, 0.25, 1.0, 0, 1, on, 1, p.node);
    for (int k = 0; k <= 13; k++) {
      WriteDynamicResult(f, map, on, 1, 1, p.node, 2, 0);
      if (k % 4 == 0) WriteDynamicSnapshot(f, map, p.node, 2, 1, 0);
    }
  }
  if (stop_kind >= 0) WriteStopRecord(f, stop_kind, at);
  gzclose(f);
  problem = nullptr;
  environment = nullptr;
}

// A run the user stopped: `info` says where, the data commands print what
// there is (exit 0) with a warning on the standard error stream that says
// what the values are.
TEST_F(ResultsTool, StoppedRunsAreShownWithAWarning) {
  std::string file = name + ".stopped.vrs", err = name + ".err";
  struct Case {
    const char *what;
    bool dynamic;
    int kind;
    double at;
    const char *info_line;
    std::string command;
    std::size_t lines;
    const char *warning;  // expected in the standard error stream (empty: none)
  } cases[] = {
      {"static", false, kStopStatic, 12, "stopped by the user at static iteration 12", "static", 3,
       "stopped by the user at static iteration 12; the static values are the last iterate, not "
       "an equilibrium"},
      {"dynamic series", true, kStopDynamic, 3.25, "stopped by the user at t = 3.25 s", "series",
       15, "stopped by the user at t = 3.25 s; the records end there"},
      {"dynamic static", true, kStopDynamic, 3.25, "stopped by the user at t = 3.25 s", "static", 3,
       ""},
      {"not stopped", true, -1, 0, "", "snapshot 3", 3, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteSmall(file, c.dynamic, c.kind, c.at);
    ToolRun info = Tool("info " + file, err);
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.errors, "");
    int stopped_lines = 0;
    for (const std::string &l : info.lines)
      if (l.find("stopped") != std::string::npos) {
        stopped_lines++;
        EXPECT_EQ(l, c.info_line);
      }
    EXPECT_EQ(stopped_lines, *c.info_line ? 1 : 0);

    ToolRun data = Tool(c.command + " " + file, err);
    EXPECT_EQ(data.status, 0);
    EXPECT_EQ(data.lines.size(), c.lines);
    if (*c.warning)
      EXPECT_NE(data.errors.find(c.warning), std::string::npos) << data.errors;
    else
      EXPECT_EQ(data.errors, "");
  }
  std::remove(file.c_str());
}

// A damaged file is named in the one error line, with exit status 1 and
// nothing on the standard output.
TEST_F(ResultsTool, DamagedFilesAreNamedInTheError) {
  std::string bad = name + ".bad.vrs", err = name + ".err";
  std::FILE *in = std::fopen(name.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  std::string z;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) z.append(buf, n);
  std::fclose(in);
  struct Case {
    const char *what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"trailer cut", z.substr(0, z.size() - 3), "results file " + bad + " is cut short\n"},
      {"length changed", z.substr(0, z.size() - 1) + static_cast<char>(z.back() ^ 1),
       "results file " + bad + " is damaged (incorrect length check)\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::FILE *out = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
    std::fclose(out);
    for (const char *command : {"info", "static", "series"}) {
      ToolRun r = Tool(std::string(command) + " " + bad, err);
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_TRUE(r.lines.empty()) << command;
      EXPECT_EQ(r.errors, c.error) << command;
    }
  }
  std::remove(bad.c_str());
}

// A memory bomb: a 2 MB file that inflates to 2 GiB of one-byte snapshot
// records (the map selects no dynamic values) under a header whose
// duration allows 10^8 of them. Kept as offsets, even the allowed ones
// would take 800 MB; the reader keeps none and refuses the record after
// the last allowed one. Run with 512 MB of address space (or, under the
// address sanitizer, which reserves far more, 512 MB of resident memory).
TEST_F(ResultsTool, MemoryBombIsRefusedWithinALimit) {
  std::vector<unsigned char> head = {'v', 'l', 'o', 'r', 'e', 's', 0x01, 1};
  auto i32 = [&head](std::int32_t v) {
    for (int i = 0; i < 4; i++) head.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto dbl = [&head](double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) head.push_back(static_cast<unsigned char>(u >> (8 * i)));
  };
  i32(1);  // one point
  i32(1);  // an empty title
  head.push_back(0);
  head.insert(head.end(), 10, 0);  // no groups
  dbl(0.0);                        // its arc length
  dbl(1e8);                        // duration: 10^8 + 1 snapshots allowed
  dbl(1.0);
  dbl(0.0);
  dbl(1.0);
  i32(0);  // no sampled nodes

  // Compress with full flushes: after the first, every 1 MiB piece of
  // snapshot tags compresses to the same bytes, which are repeated.
  z_stream zs{};
  ASSERT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<unsigned char> out(1 << 20);
  auto deflate_piece = [&](std::vector<unsigned char> in) {
    zs.next_in = in.data();
    zs.avail_in = static_cast<unsigned>(in.size());
    zs.next_out = out.data();
    zs.avail_out = static_cast<unsigned>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    EXPECT_EQ(zs.avail_in, 0u);
    return std::string(reinterpret_cast<char *>(out.data()), out.size() - zs.avail_out);
  };
  std::vector<unsigned char> tags(1 << 20, 's');
  std::string file = deflate_piece(head);
  file += deflate_piece(tags);
  std::string piece = deflate_piece(tags);
  ASSERT_EQ(deflate_piece(tags), piece);
  deflateEnd(&zs);
  for (int i = 0; i < 2046; i++) file += piece;  // 2 GiB of tags in all; no end is needed
  ASSERT_LT(file.size(), 4u << 20);
  std::string bomb = name + ".bomb.vrs", err = name + ".err";
  std::FILE *f = std::fopen(bomb.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

#if defined(__SANITIZE_ADDRESS__)
  const char *asan = std::getenv("ASAN_OPTIONS");
  std::string limit =
      std::string("ASAN_OPTIONS='") + (asan ? asan : "") + ":hard_rss_limit_mb=512' ";
#else
  std::string limit = "ulimit -v 524288; ";
#endif
  auto start = std::chrono::steady_clock::now();
  ToolRun r = Tool("info " + bomb, err, limit + "timeout 300 ");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, "results file " + bomb +
                          " is damaged: more snapshots than the dynamic header allows "
                          "(100000001)\n");
  std::printf("memory bomb refused in %.1f s\n", seconds);
  std::remove(bomb.c_str());
}

}  // namespace
