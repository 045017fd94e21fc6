// Results files: the writer and the reader against each other on hand-built
// layouts, the byte layout against a file laid out by hand, truncated and
// hostile files, totals and dynamic parts, units, rotations and the copy of
// a static solution back into a model.
#include "results/results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "results/output.h"
#include "results/rotate.h"
#include "solver/error.h"

namespace {

constexpr double kEA = 1000.0;  // axial stiffness of the test wire: T = 1000 e
constexpr double kTol = 1e-9;   // values pass through one subtraction and one addition

std::vector<std::string> errors;

// A layout built by hand: a main line of `nmain` nodes and, when `nbranch`
// is non-zero, one branch of `nbranch` nodes, all of one linear wire. Node
// numbers and output numbers follow the array.
struct Layout {
  Problem p;
  Environment env;
  Material wire;
  Segment main_seg, branch_seg;
  Branch br;

  Layout(int nmain, int nbranch) {
    wire.type = Linear;
    wire.EA = kEA;
    int n = nmain + nbranch;
    p.node.resize(n);
    p.num_nodes = n;
    for (int i = 1; i <= n; i++) {
      Node &d = p.node[i];
      d.number = i;
      d.output_number = i;
      d.active = 1;
      d.material = &wire;
      d.segment = i <= nmain ? &main_seg : &branch_seg;
      bool first_of_line = i == 1 || i == nmain + 1;
      if (!first_of_line) {
        d.prev = &p.node[i - 1];
        p.node[i - 1].next = &d;
      }
    }
    main_seg.first = main_seg.first_active = &p.node[1];
    main_seg.last = main_seg.last_active = &p.node[nmain];
    if (nbranch) {
      branch_seg.branch = &br;
      branch_seg.first = branch_seg.first_active = &p.node[nmain + 1];
      branch_seg.last = branch_seg.last_active = &p.node[n];
      br.first = &p.node[nmain + 1];
      br.last = &p.node[n];
      br.number = 1;
      p.branch.push_back(&br);
      p.num_branch = 1;
    }
  }
  Layout(const Layout &) = delete;
  Layout &operator=(const Layout &) = delete;
};

// Static state of node i: every entry different from every other.
void SetStatic(Node &n, int i) {
  n.s = 1.5 * i;
  n.x = 10.0 * i;
  n.y = 100.0 + i;
  n.z = -3.0 * i;
  for (int k = 1; k <= 10; k++) n.Y[k] = i + 0.01 * k;
}

// Dynamic state of node i at time t, as the dynamic solvers leave it.
void SetDynamic(Node &n, int i, double t) {
  n.x = 10.0 * i + 0.5 * t;
  n.y = 100.0 + i + 0.25 * t;
  n.z = -3.0 * i + t;
  for (int k = 1; k <= 13; k++) n.Y[k] = i + 0.01 * k + t * (1 + 0.1 * k);
}

void SetAllStatic(Layout &L) {
  for (int i = 1; i <= L.p.num_nodes; i++) SetStatic(L.p.node[i], i);
}

// The static solution becomes Ys, as the dynamic solvers keep it.
void FreezeStatic(Layout &L) {
  for (int i = 1; i <= L.p.num_nodes; i++)
    for (int k = 1; k <= 10; k++) L.p.node[i].Ys[k] = L.p.node[i].Y[k];
}

void SetAllDynamic(Layout &L, double t) {
  for (int i = 1; i <= L.p.num_nodes; i++) SetDynamic(L.p.node[i], i, t);
}

// The values of one point or sample, positions in the node's own axes.
struct Vals {
  double pos[3] = {}, vel[3] = {}, frc[3] = {}, mom[3] = {}, bet[4] = {};
};

// What a node's static record must read back as.
Vals StaticOf(const Node &n, int twoD) {
  const double *Y = n.Y;
  Vals v;
  v.pos[0] = n.x, v.pos[1] = n.y, v.pos[2] = n.z;
  if (twoD) {
    v.frc[0] = kEA * Y[1], v.frc[1] = Y[2], v.frc[2] = 0;
    v.mom[2] = Y[4];
    v.bet[0] = Y[3];
  } else {
    v.frc[0] = kEA * Y[1], v.frc[1] = Y[2], v.frc[2] = Y[3];
    v.mom[0] = Y[8], v.mom[1] = Y[9], v.mom[2] = Y[10];
    v.bet[0] = Y[4], v.bet[1] = Y[5], v.bet[2] = Y[6], v.bet[3] = Y[7];
  }
  return v;
}

// What a node's dynamic entry must read back as, in totals: its whole state.
Vals TotalOf(const Node &n, int twoD) {
  const double *Y = n.Y;
  Vals v;
  v.pos[0] = n.x, v.pos[1] = n.y, v.pos[2] = n.z;
  if (twoD) {
    v.vel[0] = Y[3], v.vel[1] = Y[4];
    v.frc[0] = kEA * Y[1], v.frc[1] = Y[2];
    v.mom[2] = Y[6];
    v.bet[0] = Y[5];
  } else {
    for (int c = 0; c < 3; c++) v.vel[c] = Y[4 + c];
    v.frc[0] = kEA * Y[1], v.frc[1] = Y[2], v.frc[2] = Y[3];
    for (int c = 0; c < 3; c++) v.mom[c] = Y[11 + c];
    for (int c = 0; c < 4; c++) v.bet[c] = Y[7 + c];
  }
  return v;
}

// Dynamic part: the total less the static values (velocity unchanged).
Vals PartOf(const Node &n, const Node &st, int twoD) {
  Vals v = TotalOf(n, twoD), s = StaticOf(st, twoD);
  for (int c = 0; c < 3; c++) {
    v.pos[c] -= s.pos[c];
    v.frc[c] -= s.frc[c];
    v.mom[c] -= s.mom[c];
  }
  for (int c = 0; c < 4; c++) v.bet[c] -= s.bet[c];
  return v;
}

// Values of the Result at point i: static arrays, or the current frame.
Vals FromStatic(const Result &r, int i) {
  Vals v;
  v.pos[0] = r.y_st[i], v.pos[1] = r.x_st[i], v.pos[2] = r.z_st[i];
  for (int c = 0; c < 3; c++) v.frc[c] = r.force_st[c][i], v.mom[c] = r.moment_st[c][i];
  for (int c = 0; c < 4; c++) v.bet[c] = r.beta_st[c][i];
  return v;
}
Vals FromCurrent(const Result &r, int i) {
  Vals v;
  v.pos[0] = r.y[i], v.pos[1] = r.x[i], v.pos[2] = r.z[i];
  for (int c = 0; c < 3; c++)
    v.vel[c] = r.velocity[c][i], v.frc[c] = r.force[c][i], v.mom[c] = r.moment[c][i];
  for (int c = 0; c < 4; c++) v.bet[c] = r.beta[c][i];
  return v;
}
Vals FromSeries(const Result &r, int j, int k) {
  Vals v;
  v.pos[0] = r.y_t[j][k], v.pos[1] = r.x_t[j][k], v.pos[2] = r.z_t[j][k];
  for (int c = 0; c < 3; c++)
    v.vel[c] = r.velocity_t[c][j][k], v.frc[c] = r.force_t[c][j][k], v.mom[c] = r.moment_t[c][j][k];
  for (int c = 0; c < 4; c++) v.bet[c] = r.beta_t[c][j][k];
  return v;
}

void ExpectVals(const Vals &got, const Vals &want, const std::string &where) {
  SCOPED_TRACE(where);
  for (int c = 0; c < 3; c++) {
    EXPECT_NEAR(got.pos[c], want.pos[c], kTol) << "position " << c;
    EXPECT_NEAR(got.vel[c], want.vel[c], kTol) << "velocity " << c;
    EXPECT_NEAR(got.frc[c], want.frc[c], kTol) << "force " << c;
    EXPECT_NEAR(got.mom[c], want.mom[c], kTol) << "moment " << c;
  }
  for (int c = 0; c < 4; c++) EXPECT_NEAR(got.bet[c], want.bet[c], kTol) << "orientation " << c;
}

// Little-endian encoding written out here, independent of the writer.
using Bytes = std::vector<unsigned char>;
void I32(Bytes &b, std::int32_t v) {
  std::uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; i++) b.push_back((u >> (8 * i)) & 0xff);
}
void D(Bytes &b, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; i++) b.push_back((u >> (8 * i)) & 0xff);
}
void Tag(Bytes &b, char c) { b.push_back(static_cast<unsigned char>(c)); }

class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    MessageSink sink{};
    sink.message = [](const char *, void *) {};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    SetMessageSink(&sink);
    saved_problem = problem;
    saved_environment = environment;
  }
  void TearDown() override {
    for (Result *r : opened) FreeResult(r);
    problem = saved_problem;
    environment = saved_environment;
    SetMessageSink(nullptr);
    for (const std::string &f : files) std::remove(f.c_str());
  }

  // A fresh scratch path for this process.
  std::string Scratch() {
    std::string name = std::string(VARLO_BINARY_DIR) + "/results_test_" + std::to_string(getpid()) +
                       "_" + std::to_string(files.size()) + ".vrs";
    files.push_back(name);
    return name;
  }

  // Write `bytes` as one gzip stream and return the path.
  std::string Compressed(const Bytes &bytes) {
    std::string name = Scratch();
    gzFile f = gzopen(name.c_str(), "wb");
    if (!bytes.empty()) gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
    return name;
  }

  // Write `bytes` unchanged (already compressed, or cut) and return the path.
  std::string Raw(const Bytes &bytes) {
    std::string name = Scratch();
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return name;
  }

  static Bytes FileBytes(const std::string &name) {
    Bytes b;
    std::FILE *f = std::fopen(name.c_str(), "rb");
    int c;
    while (f && (c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
    if (f) std::fclose(f);
    return b;
  }

  // The decompressed content of a results file.
  static Bytes Inflated(const std::string &name) {
    Bytes b;
    gzFile f = gzopen(name.c_str(), "rb");
    unsigned char buf[4096];
    int n;
    while (f && (n = gzread(f, buf, sizeof buf)) > 0) b.insert(b.end(), buf, buf + n);
    if (f) gzclose(f);
    return b;
  }

  // Read a file; the Result is freed at the end of the test.
  Result *Read(const std::string &name, int totals = 1, int lbs = 0, int ft = 0) {
    Result *r = OpenResultsFile(name.c_str(), 0, totals, lbs, ft);
    if (r) opened.push_back(r);
    return r;
  }

  // Write a 3-D or 2-D run of `L`: static solution, then samples of the
  // nodes `sampled` and snapshots at t = 0, 0.5, 1 (duration 1).
  std::string WriteRun(Layout &L, int twoD, const std::vector<int> &sampled, const int *map,
                       std::vector<Node> *statics, std::vector<std::vector<Node>> *frames) {
    std::string name = Scratch();
    gzFile f = gzopen(name.c_str(), "wb");
    int n = L.p.num_nodes;
    InitializeResultsFile(f, n, "test run", map, 1, 1, 0, twoD, "model text\n");
    SetAllStatic(L);
    WriteStaticSolution(L.p.node, n, f, map, 1, twoD);
    FreezeStatic(L);
    statics->assign(L.p.node.begin(), L.p.node.end());
    Array1<int> on;
    for (int i : sampled) on.push_back(i);
    WriteDynamicHeader(f, 1.0, 0.1, 0.5, 0.5, 0, static_cast<int>(sampled.size()), on, 1, L.p.node);
    for (double t : {0.0, 0.5, 1.0}) {
      SetAllDynamic(L, t);
      WriteDynamicResult(f, map, on, static_cast<int>(sampled.size()), 1, L.p.node, n, twoD);
      WriteDynamicSnapshot(f, map, L.p.node, n, 1, twoD);
      frames->emplace_back(L.p.node.begin(), L.p.node.end());
    }
    EXPECT_EQ(CloseResultsFile(f), 0);
    return name;
  }

  Problem *saved_problem = nullptr;
  Environment *saved_environment = nullptr;
  std::vector<std::string> files;
  std::vector<Result *> opened;
};

const int kAllGroups[11] = {0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

// --- Round trips through the writer and the reader ---

// A 3-D run with a branch and every group: every field comes back, the
// vertical first coordinate lands in `y`, totals are the dynamic state.
TEST_F(Results, ThreeDimensionalRunReadsBackFieldByField) {
  Layout L(4, 2);
  L.p.type = Subsurface;
  L.env.depth = 120.0;
  problem = &L.p;
  environment = &L.env;
  std::vector<Node> st;
  std::vector<std::vector<Node>> frames;
  std::string name = WriteRun(L, 0, {2, 5}, kAllGroups, &st, &frames);

  Result *r = Read(name);
  ASSERT_NE(r, nullptr) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(r->title, "test run");
  EXPECT_EQ(r->input, "model text\n");
  EXPECT_EQ(r->has_input, 1);
  EXPECT_EQ(r->type, drawStandard);
  EXPECT_EQ(r->twoD, 0);
  EXPECT_EQ(r->dynamic, 1);
  EXPECT_EQ(r->depth_ref, 1);
  EXPECT_EQ(r->depth, 120.0);
  EXPECT_EQ(r->npoints, 6);
  EXPECT_EQ(r->num_branch, 1);
  EXPECT_EQ(r->branch_starts, std::vector<int>({5}));
  EXPECT_EQ(r->main_points, 4);
  for (int k = 1; k <= 10; k++) EXPECT_EQ(r->output_map[k], kAllGroups[k]) << k;
  EXPECT_EQ(r->numvars, 16);
  EXPECT_EQ(r->duration, 1.0);
  EXPECT_EQ(r->sample_dt, 0.5);
  EXPECT_EQ(r->snap_dt, 0.5);
  EXPECT_EQ(r->num_output_nodes, 2);
  EXPECT_EQ(r->output_nodes, std::vector<int>({2, 5}));
  EXPECT_EQ(r->nsamples, 3);
  EXPECT_EQ(r->nsteps, 3);
  EXPECT_EQ(r->totals, 1);

  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(r->s[i], 1.5 * (i + 1));
    ExpectVals(FromStatic(*r, i), StaticOf(st[i], 0), "static point " + std::to_string(i));
    // After reading, the current frame is the static solution.
    Vals cur = FromCurrent(*r, i);
    ExpectVals(cur, StaticOf(st[i], 0), "current point " + std::to_string(i));
  }
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 2; j++) {
      int node = r->output_nodes[j];
      ExpectVals(FromSeries(*r, j, k), TotalOf(frames[k][node - 1], 0),
                 "sample " + std::to_string(k) + " node " + std::to_string(node));
    }
  for (int frame = 2; frame >= 0; frame--) {  // backwards: the stream seeks back
    ASSERT_EQ(ReadResultSnapshot(r, frame, 1, 0, 0), 0);
    for (int i = 0; i < 6; i++)
      ExpectVals(FromCurrent(*r, i), TotalOf(frames[frame][i], 0),
                 "frame " + std::to_string(frame) + " point " + std::to_string(i));
  }
  EXPECT_TRUE(errors.empty());
}

// A 2-D run written with no current problem or environment: the 2-D
// columns (zeros where the plane has none), no depth, no branches.
TEST_F(Results, TwoDimensionalRunReadsBackFieldByField) {
  Layout L(3, 0);
  problem = nullptr;
  environment = nullptr;
  std::vector<Node> st;
  std::vector<std::vector<Node>> frames;
  std::string name = WriteRun(L, 1, {3}, kAllGroups, &st, &frames);

  Result *r = Read(name);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->twoD, 1);
  EXPECT_EQ(r->depth_ref, 0);
  EXPECT_EQ(r->depth, 0.0);
  EXPECT_EQ(r->num_branch, 0);
  EXPECT_EQ(r->main_points, 3);
  for (int i = 0; i < 3; i++) ExpectVals(FromStatic(*r, i), StaticOf(st[i], 1), "static");
  ASSERT_EQ(r->nsamples, 3);
  for (int k = 0; k < 3; k++) ExpectVals(FromSeries(*r, 0, k), TotalOf(frames[k][2], 1), "sample");
  ASSERT_EQ(ReadResultSnapshot(r, 1, 1, 0, 0), 0);
  for (int i = 0; i < 3; i++) ExpectVals(FromCurrent(*r, i), TotalOf(frames[1][i], 1), "frame 1");
}

// The problem type and the depth give the header flags.
TEST_F(Results, ProblemTypeAndDepthSetTheFlags) {
  struct Case {
    int type;
    double depth;
    int draw;
  } cases[] = {
      {General, 0, drawStandard},  {Horizontal, 50, drawHorizontal}, {Towing, 0, drawTowing},
      {Drifter, 3000, drawTowing}, {Riser, 10, drawStandard},
  };
  for (const Case &c : cases) {
    Layout L(2, 0);
    L.p.type = c.type;
    L.env.depth = c.depth;
    problem = &L.p;
    environment = &L.env;
    std::string name = Scratch();
    gzFile f = gzopen(name.c_str(), "wb");
    InitializeResultsFile(f, 2, "t", kAllGroups, 1, 0, 0, 0, nullptr);
    SetAllStatic(L);
    WriteStaticSolution(L.p.node, 2, f, kAllGroups, 1, 0);
    CloseResultsFile(f);
    Result *r = Read(name);
    ASSERT_NE(r, nullptr) << c.type;
    EXPECT_EQ(r->type, c.draw) << c.type;
    EXPECT_EQ(r->depth_ref, c.depth != 0) << c.type;
    EXPECT_EQ(r->depth, c.depth) << c.type;
    EXPECT_EQ(r->has_input, 0);
  }
}

// A static-only run: one frame (the static one), no records.
TEST_F(Results, StaticOnlyFileHasOneStaticFrame) {
  Layout L(3, 0);
  problem = &L.p;
  environment = &L.env;
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 3, "static", kAllGroups, 1, 0, 0, 0, nullptr);
  SetAllStatic(L);
  WriteStaticSolution(L.p.node, 3, f, kAllGroups, 1, 0);
  CloseResultsFile(f);

  Result *r = Read(name);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->dynamic, 0);
  EXPECT_EQ(r->nsteps, 1);
  EXPECT_EQ(r->nsamples, 0);
  EXPECT_EQ(r->num_output_nodes, 0);
  EXPECT_TRUE(r->snapTell.empty());
  EXPECT_TRUE(r->x_t.empty());
  for (int i = 0; i < 3; i++) ExpectVals(FromCurrent(*r, i), StaticOf(L.p.node[i + 1], 0), "cur");
  // Frame 0 as a dynamic part is zero, as a total the static solution.
  ASSERT_EQ(ReadResultSnapshot(r, 0, 0, 0, 0), 0);
  for (int i = 0; i < 3; i++) ExpectVals(FromCurrent(*r, i), Vals{}, "part");
  ASSERT_EQ(ReadResultSnapshot(r, 0, 1, 0, 0), 0);
  for (int i = 0; i < 3; i++) ExpectVals(FromCurrent(*r, i), StaticOf(L.p.node[i + 1], 0), "tot");
  EXPECT_EQ(ReadResultSnapshot(r, 1, 1, 0, 0), 1);
  EXPECT_FALSE(errors.empty());
}

// An inactive node is written with the values of the nearest active node
// of its segment on its side, and its own arc length.
TEST_F(Results, InactiveNodesTakeTheirSegmentsActiveEnds) {
  Layout L(5, 0);
  problem = &L.p;
  environment = &L.env;
  SetAllStatic(L);
  L.p.node[1].active = 0;
  L.p.node[5].active = 0;
  L.main_seg.first_active = &L.p.node[2];
  L.main_seg.last_active = &L.p.node[4];
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 5, "spool", kAllGroups, 1, 0, 0, 0, nullptr);
  WriteStaticSolution(L.p.node, 5, f, kAllGroups, 1, 0);
  CloseResultsFile(f);

  Result *r = Read(name);
  ASSERT_NE(r, nullptr);
  const int source[5] = {2, 2, 3, 4, 4};
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(r->s[i], 1.5 * (i + 1)) << "own arc length at " << i;
    ExpectVals(FromStatic(*r, i), StaticOf(L.p.node[source[i]], 0), "point " + std::to_string(i));
  }
}

// Decimation keeps every decimate-th point, so the header's point count
// ceil(n / decimate) and the blocks agree.
TEST_F(Results, DecimationThinsTheBlocksToTheHeaderCount) {
  Layout L(5, 0);
  problem = &L.p;
  environment = &L.env;
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 5, "thin", kAllGroups, 2, 1, 0, 0, nullptr);
  SetAllStatic(L);
  WriteStaticSolution(L.p.node, 5, f, kAllGroups, 2, 0);
  FreezeStatic(L);
  Array1<int> on;
  on.push_back(5);
  WriteDynamicHeader(f, 1.0, 0.5, 0.5, 1.0, 0, 1, on, 2, L.p.node);
  SetAllDynamic(L, 0.5);
  WriteDynamicResult(f, kAllGroups, on, 1, 2, L.p.node, 5, 0);
  WriteDynamicSnapshot(f, kAllGroups, L.p.node, 5, 2, 0);
  CloseResultsFile(f);

  Result *r = Read(name);
  ASSERT_NE(r, nullptr) << (errors.empty() ? "" : errors.back());
  ASSERT_EQ(r->npoints, 3);
  EXPECT_EQ(r->s, std::vector<double>({1.5, 4.5, 7.5}));
  EXPECT_EQ(r->output_nodes, std::vector<int>({3}));
  ASSERT_EQ(r->nsteps, 1);
  ASSERT_EQ(ReadResultSnapshot(r, 0, 1, 0, 0), 0);
  ExpectVals(FromCurrent(*r, 2), TotalOf(L.p.node[5], 0), "last point");
}

// --- The byte layout ---

// Node values of the hand-laid file (3 points: 2 on the main line, 1 on a
// branch; groups position and force; slot 7 set in the map).
struct GoldenNode {
  double s, x, y, z, e, sn, sb;     // static
  double dx, dy, dz, de, dsn, dsb;  // state at the one dynamic instant
};
const GoldenNode kGolden[3] = {
    {0.0, 1.0, 2.0, 3.0, 0.001, 0.5, -0.5, 1.5, 2.5, 3.5, 0.002, 0.75, -0.25},
    {10.0, 11.0, 12.0, 13.0, 0.003, 1.5, -1.5, 11.5, 12.5, 13.5, 0.005, 2.0, -1.0},
    {20.0, 21.0, 22.0, 23.0, 0.004, 2.5, -2.5, 21.25, 22.25, 23.25, 0.008, 3.5, -2.0},
};
const int kGoldenMap[11] = {0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// Overridable fields of the hand-laid file, for hostile variants.
struct Golden {
  const char *magic = "vlores";
  int flags = 0x67;  // static, depth, horizontal, branches, model text
  int dynamic = 2;
  std::int32_t input_len = 2;  // "m" and its zero
  char input_end = 0;
  std::int32_t npoints = 3;
  std::int32_t title_len = 2;
  std::int32_t num_branch = 1;
  std::int32_t branch_start = 3;
  double duration = 1.0, sample_dt = 1.0, snap_dt = 1.0, buoy_dt = 0.25;
  std::int32_t num_out = 1;
  std::int32_t out_point = 3;
};

// Offsets of the record boundaries of a hand-laid file.
struct Layout8 {
  std::size_t header_end, static_end, dynhdr_end, t_end, s_end, b_end;
};

// The file of kGolden laid out field by field: header, static block,
// dynamic header, one "t" sample of point 3, one "s" snapshot, one "b"
// record with the values 1..6.
Bytes HandFile(const Golden &g = Golden(), Layout8 *at = nullptr) {
  Bytes b(g.magic, g.magic + 6);
  b.push_back(static_cast<unsigned char>(g.flags));
  b.push_back(static_cast<unsigned char>(g.dynamic));
  I32(b, g.input_len);
  b.push_back('m');
  b.push_back(static_cast<unsigned char>(g.input_end));
  I32(b, g.npoints);
  I32(b, g.title_len);
  b.push_back('G');
  b.push_back(0);
  D(b, 50.0);
  for (int k = 1; k <= 10; k++) b.push_back(static_cast<unsigned char>(kGoldenMap[k]));
  I32(b, g.num_branch);
  I32(b, g.branch_start);
  std::size_t header_end = b.size();
  for (const GoldenNode &n : kGolden) {
    D(b, n.s);
    D(b, n.x), D(b, n.y), D(b, n.z);
    D(b, kEA * n.e), D(b, n.sn), D(b, n.sb);
  }
  std::size_t static_end = b.size();
  D(b, g.duration);
  D(b, 0.1);
  D(b, g.sample_dt);
  D(b, g.snap_dt);
  D(b, g.buoy_dt);
  I32(b, g.num_out);
  I32(b, g.out_point);
  std::size_t dynhdr_end = b.size();
  auto entry = [&b](const GoldenNode &n) {
    D(b, n.dx), D(b, n.dy), D(b, n.dz);
    D(b, kEA * (n.de - n.e)), D(b, n.dsn - n.sn), D(b, n.dsb - n.sb);
  };
  Tag(b, 't');
  entry(kGolden[2]);
  std::size_t t_end = b.size();
  Tag(b, 's');
  for (const GoldenNode &n : kGolden) entry(n);
  std::size_t s_end = b.size();
  Tag(b, 'b');
  for (int c = 1; c <= 6; c++) D(b, c);
  if (at) *at = {header_end, static_end, dynhdr_end, t_end, s_end, b.size()};
  return b;
}

// The encoding helpers above are little-endian on any host.
TEST(ResultsBytes, HandEncodingIsLittleEndian) {
  Bytes b;
  D(b, 1.0);
  I32(b, 0x01020304);
  I32(b, -2);
  EXPECT_EQ(b, Bytes({0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 4, 3, 2, 1, 0xfe, 0xff, 0xff, 0xff}));
}

// The writer lays the file out byte for byte as the hand-laid file.
TEST_F(Results, WriterMatchesTheHandLaidLayout) {
  Layout L(2, 1);
  L.p.type = Horizontal;
  L.env.depth = 50.0;
  problem = &L.p;
  environment = &L.env;
  for (int i = 1; i <= 3; i++) {
    const GoldenNode &g = kGolden[i - 1];
    Node &n = L.p.node[i];
    n.s = g.s, n.x = g.x, n.y = g.y, n.z = g.z;
    n.Y[1] = g.e, n.Y[2] = g.sn, n.Y[3] = g.sb;
  }
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 3, "G", kGoldenMap, 1, 1, 1, 0, "m");
  WriteStaticSolution(L.p.node, 3, f, kGoldenMap, 1, 0);
  FreezeStatic(L);
  Array1<int> on;
  on.push_back(3);
  WriteDynamicHeader(f, 1.0, 0.1, 1.0, 1.0, 0.25, 1, on, 1, L.p.node);
  for (int i = 1; i <= 3; i++) {
    const GoldenNode &g = kGolden[i - 1];
    Node &n = L.p.node[i];
    n.x = g.dx, n.y = g.dy, n.z = g.dz;
    n.Y[1] = g.de, n.Y[2] = g.dsn, n.Y[3] = g.dsb;
  }
  WriteDynamicResult(f, kGoldenMap, on, 1, 1, L.p.node, 3, 0);
  WriteDynamicSnapshot(f, kGoldenMap, L.p.node, 3, 1, 0);
  CloseResultsFile(f);

  // The writer writes no buoy-motion records: compare up to the "b" record.
  Layout8 at;
  Bytes want = HandFile(Golden(), &at);
  want.resize(at.s_end);
  Bytes got = Inflated(name);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << "byte " << i;
  // And the file on disk is a gzip stream.
  Bytes raw = FileBytes(name);
  ASSERT_GE(raw.size(), 2u);
  EXPECT_EQ(raw[0], 0x1f);
  EXPECT_EQ(raw[1], 0x8b);
}

// The reader on the hand-laid file: every field, buoy records unconverted.
TEST_F(Results, ReaderReadsTheHandLaidFile) {
  Result *r = Read(Compressed(HandFile()));
  ASSERT_NE(r, nullptr) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(r->type, drawHorizontal);
  EXPECT_EQ(r->dynamic, 2);
  EXPECT_EQ(r->input, "m");
  EXPECT_EQ(r->title, "G");
  EXPECT_EQ(r->depth, 50.0);
  EXPECT_EQ(r->output_map[7], 1);
  EXPECT_EQ(r->main_points, 2);
  EXPECT_EQ(r->numvars, 6);
  EXPECT_EQ(r->buoy_dt, 0.25);
  EXPECT_EQ(r->nbuoy, 1);
  for (int c = 0; c < 6; c++) EXPECT_EQ(r->buoy[c], std::vector<double>({c + 1.0}));
  EXPECT_TRUE(r->moment[0].empty());
  EXPECT_TRUE(r->beta_st[0].empty());
  EXPECT_TRUE(r->velocity[0].empty());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(r->y_st[i], kGolden[i].x);
    EXPECT_EQ(r->x_st[i], kGolden[i].y);
    EXPECT_EQ(r->z_st[i], kGolden[i].z);
    EXPECT_EQ(r->force_st[0][i], kEA * kGolden[i].e);
  }
  ASSERT_EQ(r->nsamples, 1);
  EXPECT_NEAR(r->force_t[0][0][0], kEA * kGolden[2].de, kTol);
  EXPECT_NEAR(r->force_t[2][0][0], kGolden[2].dsb, kTol);
  EXPECT_EQ(r->y_t[0][0], kGolden[2].dx);
}

// --- Damaged files ---

// What the reader says of the file `name`.
std::string CutShort(const std::string &name) { return "results file " + name + " is cut short"; }
std::string IsDamaged(const std::string &name) { return "results file " + name + " is damaged"; }

// Every prefix of the uncompressed content, as a whole gzip stream: a
// prefix that ends on a record boundary is a shorter valid file (a run
// stopped early, written before runs had a stop record); any other prefix
// is cut short inside the part it cuts, and gives no Result.
TEST_F(Results, EveryPrefixIsAValidShorterFileOrCutShortInItsPart) {
  Layout8 at;
  Bytes full = HandFile(Golden(), &at);
  for (std::size_t len = 0; len <= full.size(); len++) {
    SCOPED_TRACE("prefix " + std::to_string(len));
    errors.clear();
    std::string name = Compressed(Bytes(full.begin(), full.begin() + len));
    Result *r = Read(name);
    if (len == at.dynhdr_end || len == at.t_end || len == at.s_end || len == at.b_end) {
      ASSERT_NE(r, nullptr) << (errors.empty() ? "" : errors.back());
      EXPECT_EQ(r->nsamples, len >= at.t_end ? 1 : 0);
      EXPECT_EQ(r->nsteps, len >= at.s_end ? 1 : 0);
      EXPECT_EQ(r->nbuoy, len >= at.b_end ? 1 : 0);
      EXPECT_EQ(r->stopped, 0);
      continue;
    }
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(errors.size(), 1u);
    std::string want;
    if (len < 6) {
      std::string shown(reinterpret_cast<const char *>(full.data()), len);
      want = name + " is not a results file (incorrect input file format, magic " +
             std::string(6 - len, ' ') + shown + ")";
    } else {
      const char *part = len < at.header_end   ? "error reading results file header"
                         : len < at.static_end ? "error reading static solution"
                         : len < at.dynhdr_end ? "error reading dynamic header"
                         : len < at.t_end      ? "error reading time series data"
                         : len < at.s_end      ? "error reading snapshot data"
                                               : nullptr;
      want = CutShort(name) + " (" +
             (part ? part
                   : "error reading buoy motion data, cnt = " +
                         std::to_string((len - at.s_end - 1) / 8)) +
             ")";
    }
    EXPECT_EQ(errors[0], want);
  }
}

// A small run written through the writer: a main line of 3 points and a
// branch of 2, every group, depth 120 m; a dynamic run samples the points
// `sampled` and writes `records` samples and snapshots at t = 0, 0.5, 1
// (duration 1, both intervals 0.5, so 3 of each are allowed). A stop
// record of `stop_kind` (-1: none) ends the file.
struct SmallRun {
  bool dynamic = false;
  std::vector<int> sampled = {2};
  int records = 3;
  int stop_kind = -1;
  double stop_at = 0;
  const char *text = "model text\n";
  int header_dynamic = -1;  // the header's dynamic byte when it differs (-1: as `dynamic`)
};

class DamagedResults : public Results {
 protected:
  // Write the run; its statics and frames of node states are kept.
  std::string Write(const SmallRun &run) {
    L = std::make_unique<Layout>(3, 2);
    L->env.depth = 120.0;
    problem = &L->p;
    environment = &L->env;
    std::string name = Scratch();
    gzFile f = gzopen(name.c_str(), "wb");
    int hd = run.header_dynamic >= 0 ? run.header_dynamic : run.dynamic;
    InitializeResultsFile(f, 5, "small", kAllGroups, 1, hd, 0, 0, run.text);
    SetAllStatic(*L);
    WriteStaticSolution(L->p.node, 5, f, kAllGroups, 1, 0);
    statics.assign(L->p.node.begin(), L->p.node.end());
    frames.clear();
    if (run.dynamic) {
      FreezeStatic(*L);
      Array1<int> on;
      for (int i : run.sampled) on.push_back(i);
      int n = static_cast<int>(run.sampled.size());
      WriteDynamicHeader(f, 1.0, 0.1, 0.5, 0.5, 0, n, on, 1, L->p.node);
      for (int k = 0; k < run.records; k++) {
        SetAllDynamic(*L, 0.5 * k);
        WriteDynamicResult(f, kAllGroups, on, n, 1, L->p.node, 5, 0);
        WriteDynamicSnapshot(f, kAllGroups, L->p.node, 5, 1, 0);
        frames.emplace_back(L->p.node.begin(), L->p.node.end());
      }
    }
    if (run.stop_kind >= 0) {
      EXPECT_EQ(WriteStopRecord(f, run.stop_kind, run.stop_at), 0);
    }
    EXPECT_EQ(CloseResultsFile(f), 0);
    return name;
  }

  // Offsets in the uncompressed content of SmallRun's file with model text.
  static constexpr std::size_t kText = 12;                           // "model text\n" and its zero
  static constexpr std::size_t kPoints = 6 + 1 + 1 + 4 + kText;      // the point count
  static constexpr std::size_t kTitle = kPoints + 4;                 // the title's length
  static constexpr std::size_t kBranches = kTitle + 4 + 6 + 8 + 10;  // the branch count
  static constexpr std::size_t kStaticEnd = kBranches + 8 + 5 * 14 * 8;

  std::unique_ptr<Layout> L;
  std::vector<Node> statics;
  std::vector<std::vector<Node>> frames;
};

// Good files still read with their values: with and without the model
// text, with a stop record after the static block, after the dynamic
// records, or after the static block of a dynamic run stopped before its
// dynamic solution began.
TEST_F(DamagedResults, GoodFilesReadWithTheirValues) {
  struct Case {
    const char *name;
    SmallRun run;
    int dynamic, nsteps, nsamples, stopped, stop_kind;
    double stop_at;
  } cases[] = {
      {"static", {}, 0, 1, 0, 0, 0, 0},
      {"static without model text", {.text = nullptr}, 0, 1, 0, 0, 0, 0},
      {"static stopped", {.stop_kind = kStopStatic, .stop_at = 12}, 0, 1, 0, 1, kStopStatic, 12},
      {"dynamic", {.dynamic = true}, 1, 3, 3, 0, 0, 0},
      {"dynamic stopped",
       {.dynamic = true, .records = 2, .stop_kind = kStopDynamic, .stop_at = 0.5},
       1,
       2,
       2,
       1,
       kStopDynamic,
       0.5},
      {"dynamic stopped in its static solution",
       {.stop_kind = kStopStatic, .stop_at = 7, .header_dynamic = 1},
       0,
       1,
       0,
       1,
       kStopStatic,
       7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    Result *r = Read(Write(c.run));
    ASSERT_NE(r, nullptr) << (errors.empty() ? "" : errors.back());
    EXPECT_EQ(r->dynamic, c.dynamic);
    EXPECT_EQ(r->nsteps, c.nsteps);
    EXPECT_EQ(r->nsamples, c.nsamples);
    EXPECT_EQ(r->stopped, c.stopped);
    EXPECT_EQ(r->stop_kind, c.stop_kind);
    EXPECT_EQ(r->stop_at, c.stop_at);
    EXPECT_EQ(r->has_input, c.run.text ? 1 : 0);
    EXPECT_EQ(r->input, c.run.text ? c.run.text : "");
    EXPECT_EQ(r->title, "small");
    EXPECT_EQ(r->branch_starts, std::vector<int>({4}));
    for (int i = 0; i < 5; i++) ExpectVals(FromStatic(*r, i), StaticOf(statics[i], 0), "static");
    for (int k = 0; k < c.nsamples; k++)
      ExpectVals(FromSeries(*r, 0, k), TotalOf(frames[k][1], 0), "sample " + std::to_string(k));
    if (c.dynamic) {
      ASSERT_EQ(ReadResultSnapshot(r, c.nsteps - 1, 1, 0, 0), 0);
      for (int i = 0; i < 5; i++)
        ExpectVals(FromCurrent(*r, i), TotalOf(frames[c.nsteps - 1][i], 0), "last frame");
    }
    EXPECT_TRUE(errors.empty());
  }
}

// Every cut of the compressed file (inside the gzip header, the header,
// the static block, the records, the deflate end and the 8-byte trailer) is
// cut short; a stream whose data or trailer fail the check value or length
// is damaged. The static-only file is read to its end like the others.
TEST_F(DamagedResults, CutAndDamagedGzipStreamsAreRefused) {
  const SmallRun runs[] = {
      {},
      {.stop_kind = kStopStatic, .stop_at = 3},
      {.dynamic = true},
      {.dynamic = true, .records = 1, .stop_kind = kStopDynamic, .stop_at = 0.1},
  };
  for (const SmallRun &run : runs) {
    SCOPED_TRACE(std::string(run.dynamic ? "dynamic" : "static") +
                 (run.stop_kind >= 0 ? " stopped" : ""));
    Bytes z = FileBytes(Write(run));
    ASSERT_GT(z.size(), 30u);
    for (std::size_t len = 0; len < z.size(); len++) {
      errors.clear();
      std::string name = Raw(Bytes(z.begin(), z.begin() + len));
      ASSERT_EQ(Read(name), nullptr) << "cut at " << len;
      ASSERT_EQ(errors.size(), 1u) << "cut at " << len;
      if (len == 0)
        EXPECT_EQ(errors[0], name + " is not a results file (the file is empty)");
      else if (len == 1)
        EXPECT_EQ(errors[0], name + " is not a results file (not a gzip stream)");
      else
        EXPECT_EQ(errors[0].rfind(CutShort(name), 0), 0u) << "cut at " << len << ": " << errors[0];
    }
    struct Flip {
      std::size_t from_end;  // byte to change, counted from the end of the file
      const char *error;
    } flips[] = {{8, "incorrect data check"},
                 {5, "incorrect data check"},
                 {4, "incorrect length check"},
                 {1, "incorrect length check"}};
    for (const Flip &f : flips) {
      errors.clear();
      Bytes bad = z;
      bad[bad.size() - f.from_end] ^= 0x01;
      std::string name = Raw(bad);
      EXPECT_EQ(Read(name), nullptr) << f.from_end;
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0], IsDamaged(name) + " (" + f.error + ")");
    }
  }
}

// A changed byte inside the compressed data: with stored (uncompressed)
// blocks the content stays readable, so only the check value finds the
// change, at the end of the stream; with compressed blocks the data
// cannot be inflated or fail the same check.
TEST_F(DamagedResults, ChangedDataFailsTheCheckValue) {
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "static");
    SmallRun run;
    run.dynamic = dynamic;
    Bytes content = Inflated(Write(run));
    // Stored blocks: a 10-byte gzip header, then a 5-byte block header
    // before the content. Change the last byte of the first arc length.
    std::string stored = Scratch();
    gzFile f = gzopen(stored.c_str(), "wb0");
    gzwrite(f, content.data(), static_cast<unsigned>(content.size()));
    gzclose(f);
    Bytes z = FileBytes(stored);
    std::size_t at = 10 + 5 + kStaticEnd - 5 * 14 * 8 + 7;
    ASSERT_LT(at, z.size());
    ASSERT_EQ(z[at], content[at - 15]);
    z[at] ^= 0x10;
    errors.clear();
    std::string name = Raw(z);
    EXPECT_EQ(Read(name), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], IsDamaged(name) + " (incorrect data check)");

    z = FileBytes(Compressed(content));
    z[z.size() / 2] ^= 0x55;
    errors.clear();
    name = Raw(z);
    EXPECT_EQ(Read(name), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(IsDamaged(name) + " (", 0), 0u) << errors[0];
  }
}

// Content that does not match its own counts, in a sound gzip stream:
// each is refused with what is wrong.
TEST_F(DamagedResults, ContentThatContradictsItselfIsRefused) {
  auto set32 = [](Bytes &b, std::size_t at, int delta) {
    std::int32_t v;
    std::memcpy(&v, &b[at], 4);  // the tests run on little-endian hosts only
    v += delta;
    std::memcpy(&b[at], &v, 4);
  };
  auto append = [](Bytes &b, const Bytes &more) { b.insert(b.end(), more.begin(), more.end()); };
  auto stop = [](int kind, double at) {
    Bytes b;
    Tag(b, kStopTag);
    I32(b, kind);
    D(b, at);
    return b;
  };
  // One more "t" sample or "s" snapshot, copied from the last one written.
  auto again = [](Bytes &b, std::size_t bytes) {
    Bytes last(b.end() - static_cast<long>(bytes), b.end());
    b.insert(b.end(), last.begin(), last.end());
  };
  const std::size_t t_bytes = 1 + 16 * 8, s_bytes = 1 + 5 * 16 * 8;
  struct Case {
    const char *name;
    SmallRun run;
    std::function<void(Bytes &)> change;
    std::string error;  // what follows "results file NAME"
  } cases[] = {
      {"point count one too small",
       {},
       [&](Bytes &b) { set32(b, kPoints, -1); },
       " is damaged: data follow the static solution"},
      {"point count one too large",
       {},
       [&](Bytes &b) { set32(b, kPoints, +1); },
       " is cut short (error reading static solution)"},
      {"point count one too small, dynamic",
       {.dynamic = true},
       [&](Bytes &b) { set32(b, kPoints, -1); },
       " is damaged: duration or interval in the dynamic header"},
      {"point count one too large, dynamic",
       {.dynamic = true},
       [&](Bytes &b) { set32(b, kPoints, +1); },
       " is damaged: duration or interval in the dynamic header"},
      {"title length one too large",
       {},
       [&](Bytes &b) { set32(b, kTitle, +1); },
       " is damaged: the title is not one zero-terminated string"},
      {"title length one too small",
       {},
       [&](Bytes &b) { set32(b, kTitle, -1); },
       " is damaged: the title is not one zero-terminated string"},
      {"model text one too short",
       {},
       [&](Bytes &b) { set32(b, 8, -1); },
       " is damaged: the model text is not one zero-terminated string"},
      {"branch count one too large",
       {},
       [&](Bytes &b) { set32(b, kBranches, +1); },
       " is damaged: branch start 0 in the header"},
      {"branch count one too small",
       {},
       [&](Bytes &b) { set32(b, kBranches, -1); },
       " is damaged: branch count 0 in the header"},
      {"a byte after the static block",
       {},
       [&](Bytes &b) { b.push_back(0); },
       " is damaged: data follow the static solution"},
      {"a record after the static block",
       {},
       [&](Bytes &b) { append(b, Bytes(b.end() - 14 * 8, b.end())); },
       " is damaged: data follow the static solution"},
      {"a byte after the stop record",
       {.stop_kind = kStopStatic, .stop_at = 4},
       [&](Bytes &b) { b.push_back('x'); },
       " is damaged: data follow the stop record"},
      {"a record after the stop record",
       {.dynamic = true, .records = 1, .stop_kind = kStopDynamic, .stop_at = 0},
       [&](Bytes &b) { b.push_back('t'); },
       " is damaged: data follow the stop record"},
      {"a dynamic stop after the static block",
       {},
       [&](Bytes &b) { append(b, stop(kStopDynamic, 1)); },
       " is damaged: stop record of kind 1 after the static solution"},
      {"a static stop after the records",
       {.dynamic = true},
       [&](Bytes &b) { append(b, stop(kStopStatic, 1)); },
       " is damaged: stop record of kind 0 after the dynamic records"},
      {"a stop record cut short",
       {},
       [&](Bytes &b) {
         append(b, {'x', 0, 0});
       },
       " is cut short (error reading stop record)"},
      {"a stop at no time",
       {},
       [&](Bytes &b) { append(b, stop(kStopStatic, std::nan(""))); },
       " is damaged: stop record at nan"},
      {"a sample more than the header allows",
       {.dynamic = true},
       [&](Bytes &b) {
         Bytes snap(b.end() - static_cast<long>(s_bytes), b.end());
         b.resize(b.size() - s_bytes);
         again(b, t_bytes);
         append(b, snap);
       },
       " is damaged: more time-series samples than the dynamic header allows (3)"},
      {"a snapshot more than the header allows",
       {.dynamic = true},
       [&](Bytes &b) { again(b, s_bytes); },
       " is damaged: more snapshots than the dynamic header allows (3)"},
      {"a bare sample more than the header allows",
       {.dynamic = true, .sampled = {}},
       [&](Bytes &b) { b.push_back('t'); },
       " is damaged: more time-series samples than the dynamic header allows (3)"},
      {"a buoy record the header has no interval for",
       {.dynamic = true},
       [&](Bytes &b) {
         Tag(b, 'b');
         for (int c = 0; c < 6; c++) D(b, c);
       },
       " is damaged: more buoy-motion samples than the dynamic header allows (0)"},
      {"an unknown tag",
       {.dynamic = true},
       [&](Bytes &b) { b.push_back('?'); },
       " is damaged: unknown record tag 0x3f at byte " +
           std::to_string(kStaticEnd + 40 + 3 * (t_bytes + s_bytes))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes content = Inflated(Write(c.run));
    c.change(content);
    errors.clear();
    std::string name = Compressed(content);
    EXPECT_EQ(Read(name), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "results file " + name + c.error);
  }
}

// Every prefix of the compressed file, and every single-byte corruption of
// it: never a crash; either an error or a Result within the file's counts.
TEST_F(Results, CutOrCorruptedGzipStreamsNeverCrash) {
  Bytes z = FileBytes(Compressed(HandFile()));
  auto check = [&](const Bytes &bytes, const std::string &what) {
    errors.clear();
    Result *r = Read(Raw(bytes));
    if (r) {
      EXPECT_EQ(r->npoints, 3) << what;
      EXPECT_LE(r->nsamples, 1) << what;
      EXPECT_LE(r->nsteps, 1) << what;
      EXPECT_LE(r->nbuoy, 1) << what;
      if (r->nsteps == 1) {
        EXPECT_EQ(ReadResultSnapshot(r, 0, 1, 0, 0), 0) << what;
      }
    } else {
      EXPECT_FALSE(errors.empty()) << what;
    }
  };
  for (std::size_t len = 0; len < z.size(); len++)
    check(Bytes(z.begin(), z.begin() + len), "prefix " + std::to_string(len));
  for (std::size_t i = 0; i < z.size(); i++) {
    Bytes bad = z;
    bad[i] ^= 0x5a;
    check(bad, "flipped byte " + std::to_string(i));
  }
}

// Headers that claim what they cannot hold are refused as damaged, before
// anything is sized from them.
TEST_F(Results, HostileHeadersAreRefused) {
  struct Case {
    const char *name;
    void (*change)(Golden &);
    const char *error;  // what follows "results file NAME is damaged: "
  } cases[] = {
      {"no static flag", [](Golden &g) { g.flags = 0x66; }, "static solution not present in file"},
      {"flag 0x80", [](Golden &g) { g.flags = 0xe7; }, "unknown header flags 0xe7"},
      {"unknown dynamic byte", [](Golden &g) { g.dynamic = 9; }, "dynamic flag 9 in the header"},
      {"huge model text", [](Golden &g) { g.input_len = 0x7fffffff; },
       "model text of length 2147483647 in the header"},
      {"negative model text", [](Golden &g) { g.input_len = -5; },
       "model text of length -5 in the header"},
      {"unterminated model text", [](Golden &g) { g.input_end = 'x'; },
       "the model text is not one zero-terminated string"},
      {"huge point count", [](Golden &g) { g.npoints = 0x7fffffff; },
       "point count 2147483647 in the header"},
      {"negative point count", [](Golden &g) { g.npoints = -1; }, "point count -1 in the header"},
      {"huge title", [](Golden &g) { g.title_len = 0x7fffffff; },
       "title of length 2147483647 in the header"},
      {"huge branch count", [](Golden &g) { g.num_branch = 0x7fffffff; },
       "branch count 2147483647 in the header"},
      {"branch start past the points", [](Golden &g) { g.branch_start = 4; },
       "branch start 4 in the header"},
      {"branch start zero", [](Golden &g) { g.branch_start = 0; }, "branch start 0 in the header"},
      {"huge sampled count", [](Golden &g) { g.num_out = 0x7fffffff; },
       "sampled node count 2147483647 in the dynamic header"},
      {"sampled point past the points", [](Golden &g) { g.out_point = 4; },
       "sampled point 4 in the dynamic header"},
      {"not-a-number duration", [](Golden &g) { g.duration = std::nan(""); },
       "duration or interval in the dynamic header"},
      {"negative interval", [](Golden &g) { g.sample_dt = -1; },
       "duration or interval in the dynamic header"},
      {"infinite interval", [](Golden &g) { g.snap_dt = HUGE_VAL; },
       "duration or interval in the dynamic header"},
      {"absurd record count",
       [](Golden &g) {
         g.duration = 1e300;
         g.buoy_dt = 1e-300;
       },
       "the dynamic header allows more records than a run can write"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    Golden g;
    c.change(g);
    std::string name = Compressed(HandFile(g));
    EXPECT_EQ(Read(name), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], IsDamaged(name) + ": " + c.error);
  }
  // Lengths the stream does not hold are found when the data run out.
  for (void (*change)(Golden &) :
       {+[](Golden &g) { g.input_len = 100000; }, +[](Golden &g) { g.npoints = 5000000; }}) {
    errors.clear();
    Golden g;
    change(g);
    std::string name = Compressed(HandFile(g));
    EXPECT_EQ(Read(name), nullptr);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind(CutShort(name) + " (error reading", 0), 0u) << errors[0];
  }
}

// Not a results file: another gzip stream, or a results file that is not
// compressed at all.
TEST_F(Results, OtherFilesAreNotResultsFiles) {
  Bytes content = HandFile();
  std::string plain = Raw(content);
  errors.clear();
  EXPECT_EQ(Read(plain), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], plain + " is not a results file (not a gzip stream)");
  Golden g;
  g.magic = "vlorez";
  std::string other = Compressed(HandFile(g));
  errors.clear();
  EXPECT_EQ(Read(other), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            other + " is not a results file (incorrect input file format, magic vlorez)");
  // Read from a stream without a name, the messages name no file.
  gzFile in = gzopen(other.c_str(), "rb");
  errors.clear();
  EXPECT_EQ(ReadResultsFile(in, 0, 1, 0, 0), nullptr);
  gzclose(in);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "not a results file (incorrect input file format, magic vlorez)");
}

// A dynamic run without sampled nodes: its "t" records are the tag alone.
TEST_F(Results, SamplesWithoutSampledNodesAreTagsAlone) {
  Layout L(2, 0);
  problem = &L.p;
  environment = &L.env;
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 2, "t", kAllGroups, 1, 1, 0, 0, nullptr);
  SetAllStatic(L);
  WriteStaticSolution(L.p.node, 2, f, kAllGroups, 1, 0);
  Array1<int> none;
  WriteDynamicHeader(f, 2.0, 0.5, 0.5, 1.0, 0, 0, none, 1, L.p.node);
  for (int k = 0; k < 3; k++) {
    WriteDynamicResult(f, kAllGroups, none, 0, 1, L.p.node, 2, 0);
    WriteDynamicSnapshot(f, kAllGroups, L.p.node, 2, 1, 0);
  }
  CloseResultsFile(f);
  Result *r = Read(name);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->nsamples, 0);
  EXPECT_EQ(r->sample_dt, 0.0);
  EXPECT_EQ(r->nsteps, 3);
  EXPECT_EQ(Inflated(name).size(),
            /* header */ 6 + 2 + 4 + 6 + 10 + /* static */ 2 * 8 * 14 + /* dynamic header */
                4 * 8 + 4 + /* records */ 3 * (1 + 1 + 2 * 8 * 16));
}

// Snapshot frames follow the records found: 10 s every 0.3 s allows 34, a
// run stopped after 5 has 5, the missing ones cannot be read, and a 35th
// record means the file is damaged.
TEST_F(Results, SnapshotFramesAreBoundedByTheHeaderAndTheFile) {
  for (int written : {34, 5, 35}) {
    Layout L(2, 0);
    problem = &L.p;
    environment = &L.env;
    std::string name = Scratch();
    gzFile f = gzopen(name.c_str(), "wb");
    InitializeResultsFile(f, 2, "t", kAllGroups, 1, 1, 0, 0, nullptr);
    SetAllStatic(L);
    WriteStaticSolution(L.p.node, 2, f, kAllGroups, 1, 0);
    FreezeStatic(L);
    Array1<int> none;
    WriteDynamicHeader(f, 10.0, 0.1, 0, 0.3, 0, 0, none, 1, L.p.node);
    for (int k = 0; k < written; k++) {
      SetAllDynamic(L, k);
      WriteDynamicSnapshot(f, kAllGroups, L.p.node, 2, 1, 0);
    }
    CloseResultsFile(f);
    errors.clear();
    Result *r = Read(name);
    if (written > 34) {
      EXPECT_EQ(r, nullptr);
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0],
                IsDamaged(name) + ": more snapshots than the dynamic header allows (34)");
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->nsteps, written);
    ASSERT_EQ(ReadResultSnapshot(r, written - 1, 1, 0, 0), 0);
    Node last = L.p.node[2];  // point 2 as the last frame read wrote it
    SetDynamic(last, 2, written - 1);
    ExpectVals(FromCurrent(*r, 1), TotalOf(last, 0), "last frame");
    EXPECT_EQ(ReadResultSnapshot(r, written, 1, 0, 0), 1);
    EXPECT_EQ(ReadResultSnapshot(r, -1, 1, 0, 0), 1);
    EXPECT_EQ(errors.size(), 2u);
  }
}

// Entries without values (the map selects no dynamic group): snapshots
// cost no offset, and frames read as nothing to change.
TEST_F(Results, SnapshotsWithoutValuesCostNoMemory) {
  const int static_only_groups[11] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Layout L(2, 0);
  problem = &L.p;
  environment = &L.env;
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 2, "t", static_only_groups, 1, 1, 0, 0, nullptr);
  SetAllStatic(L);
  WriteStaticSolution(L.p.node, 2, f, static_only_groups, 1, 0);
  Array1<int> none;
  WriteDynamicHeader(f, 10.0, 0.1, 0, 1.0, 0, 0, none, 1, L.p.node);
  for (int k = 0; k < 11; k++) WriteDynamicSnapshot(f, static_only_groups, L.p.node, 2, 1, 0);
  CloseResultsFile(f);
  Result *r = Read(name);
  ASSERT_NE(r, nullptr) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(r->numvars, 0);
  EXPECT_EQ(r->nsteps, 11);
  EXPECT_TRUE(r->snapTell.empty());
  EXPECT_EQ(ReadResultSnapshot(r, 10, 1, 0, 0), 0);
  EXPECT_EQ(r->s, std::vector<double>({1.5, 3.0}));
}

// --- Totals, dynamic parts and units ---

// Reading as dynamic parts equals reading as totals and removing the
// static solution; the switches report when there is nothing to do.
TEST_F(Results, DynamicPartsAreTotalsLessTheStaticSolution) {
  Layout L(4, 2);
  problem = &L.p;
  environment = &L.env;
  std::vector<Node> st;
  std::vector<std::vector<Node>> frames;
  std::string name = WriteRun(L, 0, {1, 3, 6}, kAllGroups, &st, &frames);

  Result *parts = Read(name, 0);
  Result *tot = Read(name, 1);
  ASSERT_NE(parts, nullptr);
  ASSERT_NE(tot, nullptr);
  EXPECT_EQ(parts->totals, 0);
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 3; j++) {
      int p = parts->output_nodes[j] - 1;
      ExpectVals(FromSeries(*parts, j, k), PartOf(frames[k][p], st[p], 0), "part sample");
    }
  EXPECT_EQ(RemoveStatic(tot), 0);
  EXPECT_EQ(tot->totals, 0);
  for (int k = 0; k < 3; k++)
    for (int j = 0; j < 3; j++)
      ExpectVals(FromSeries(*tot, j, k), FromSeries(*parts, j, k), "removed");
  // The current frame (the static solution) becomes zero, velocity stays.
  for (int i = 0; i < 6; i++) ExpectVals(FromCurrent(*tot, i), Vals{}, "current part");
  EXPECT_EQ(RemoveStatic(tot), 1);
  ExpectVals(FromSeries(*tot, 1, 2), FromSeries(*parts, 1, 2), "second remove changes nothing");

  EXPECT_EQ(AddStatic(tot), 0);
  EXPECT_EQ(tot->totals, 1);
  for (int j = 0; j < 3; j++) {
    int p = tot->output_nodes[j] - 1;
    ExpectVals(FromSeries(*tot, j, 1), TotalOf(frames[1][p], 0), "added back");
  }
  EXPECT_EQ(AddStatic(tot), 1);

  // A snapshot read as parts.
  ASSERT_EQ(ReadResultSnapshot(parts, 2, 0, 0, 0), 0);
  for (int i = 0; i < 6; i++)
    ExpectVals(FromCurrent(*parts, i), PartOf(frames[2][i], st[i], 0), "");
}

// Pounds divide forces by 4.4482216, feet divide lengths by 0.3048, moments
// by both; orientations are never converted.
TEST_F(Results, UnitsConvertForcesLengthsAndMoments) {
  Layout L(3, 0);
  L.env.depth = 30.48;
  problem = &L.p;
  environment = &L.env;
  std::vector<Node> st;
  std::vector<std::vector<Node>> frames;
  std::string name = WriteRun(L, 0, {2}, kAllGroups, &st, &frames);
  Result *si = Read(name);
  ASSERT_NE(si, nullptr);
  // Point 1's static tension is EA * Y[1] = 1000 * 1.01 N.
  ASSERT_NEAR(si->force_st[0][0], 1010.0, 1e-9);

  struct Case {
    int lbs, ft;
    double F, L;
  } cases[] = {{1, 0, 4.4482216, 1}, {0, 1, 1, 0.3048}, {1, 1, 4.4482216, 0.3048}};
  for (const Case &c : cases) {
    SCOPED_TRACE("lbs " + std::to_string(c.lbs) + " ft " + std::to_string(c.ft));
    Result *r = Read(name, 1, c.lbs, c.ft);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->force_st[0][0], 1010.0 / c.F, 1e-9);
    EXPECT_NEAR(r->depth, 30.48 / c.L, 1e-9);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(r->s[i], si->s[i] / c.L, kTol);
      EXPECT_NEAR(r->x_st[i], si->x_st[i] / c.L, kTol);
      EXPECT_NEAR(r->y_st[i], si->y_st[i] / c.L, kTol);
      EXPECT_NEAR(r->z_st[i], si->z_st[i] / c.L, kTol);
      for (int k = 0; k < 3; k++) {
        EXPECT_NEAR(r->force_st[k][i], si->force_st[k][i] / c.F, kTol);
        EXPECT_NEAR(r->moment_st[k][i], si->moment_st[k][i] / c.F / c.L, kTol);
      }
      for (int k = 0; k < 4; k++) EXPECT_EQ(r->beta_st[k][i], si->beta_st[k][i]);
    }
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(r->force_t[1][0][k], si->force_t[1][0][k] / c.F, kTol);
      EXPECT_NEAR(r->moment_t[2][0][k], si->moment_t[2][0][k] / c.F / c.L, kTol);
      EXPECT_NEAR(r->velocity_t[0][0][k], si->velocity_t[0][0][k] / c.L, kTol);
      EXPECT_NEAR(r->y_t[0][k], si->y_t[0][k] / c.L, kTol);
      EXPECT_EQ(r->beta_t[3][0][k], si->beta_t[3][0][k]);
    }
    ASSERT_EQ(ReadResultSnapshot(r, 1, 1, c.lbs, c.ft), 0);
    ASSERT_EQ(ReadResultSnapshot(si, 1, 1, 0, 0), 0);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(r->moment[0][i], si->moment[0][i] / c.F / c.L, kTol);
      EXPECT_NEAR(r->force[2][i], si->force[2][i] / c.F, kTol);
      EXPECT_NEAR(r->velocity[1][i], si->velocity[1][i] / c.L, kTol);
    }
  }
  // Buoy-motion values stay as stored in any units.
  Result *b = Read(Compressed(HandFile()), 1, 1, 1);
  ASSERT_NE(b, nullptr);
  for (int c = 0; c < 6; c++) EXPECT_EQ(b->buoy[c][0], c + 1.0);
}

// --- The static solution back into a model ---

// ResultsToProblem walks main line then branches like the writer and
// restores s, positions and the static state (strain from tension).
TEST_F(Results, StaticSolutionGoesBackIntoTheModel) {
  for (int twoD : {0, 1}) {
    SCOPED_TRACE(twoD ? "2-D" : "3-D");
    Layout L(3, 2);
    problem = &L.p;
    environment = &L.env;
    SetAllStatic(L);
    L.p.node[1].active = 0;  // written with node 2's values
    L.main_seg.first_active = &L.p.node[2];
    std::string name = Scratch();
    gzFile f = gzopen(name.c_str(), "wb");
    InitializeResultsFile(f, 5, "t", kAllGroups, 1, 0, 0, twoD, nullptr);
    WriteStaticSolution(L.p.node, 5, f, kAllGroups, 1, twoD);
    CloseResultsFile(f);
    Result *r = Read(name);
    ASSERT_NE(r, nullptr);

    Layout M(3, 2);  // the same layout, nothing solved
    ASSERT_EQ(ResultsToProblem(r, &M.p, twoD), 0);
    for (int i = 1; i <= 5; i++) {
      SCOPED_TRACE("node " + std::to_string(i));
      const Node &want = L.p.node[i == 1 ? 2 : i];
      const Node &got = M.p.node[i];
      EXPECT_EQ(got.s, L.p.node[i].s);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.z, want.z);
      EXPECT_NEAR(got.Y[1], want.Y[1], 1e-12);  // T / EA
      int last = twoD ? 4 : 10;
      for (int k = 2; k <= last; k++) EXPECT_EQ(got.Y[k], want.Y[k]) << "Y[" << k << "]";
      if (twoD) {
        EXPECT_EQ(got.Y[5], 0.0);  // not part of the 2-D state
      }
    }
  }
}

// Only the groups in the map are restored; the others become 0.
TEST_F(Results, GroupsMissingFromTheMapRestoreAsZero) {
  const int force_only[11] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  Layout L(2, 0);
  problem = &L.p;
  environment = &L.env;
  SetAllStatic(L);
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 2, "t", force_only, 1, 0, 0, 0, nullptr);
  WriteStaticSolution(L.p.node, 2, f, force_only, 1, 0);
  CloseResultsFile(f);
  Result *r = Read(name);
  ASSERT_NE(r, nullptr);
  Layout M(2, 0);
  for (int k = 1; k <= 10; k++) M.p.node[2].Y[k] = 99;
  ASSERT_EQ(ResultsToProblem(r, &M.p, 0), 0);
  EXPECT_NEAR(M.p.node[2].Y[1], L.p.node[2].Y[1], 1e-12);
  EXPECT_EQ(M.p.node[2].Y[3], L.p.node[2].Y[3]);
  for (int k = 4; k <= 10; k++) EXPECT_EQ(M.p.node[2].Y[k], 0.0) << k;
}

// A model whose point count differs is refused and left alone.
TEST_F(Results, ResultsToProblemRefusesAnotherLayout) {
  Layout L(3, 2);
  problem = &L.p;
  environment = &L.env;
  SetAllStatic(L);
  std::string name = Scratch();
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, 5, "t", kAllGroups, 1, 0, 0, 0, nullptr);
  WriteStaticSolution(L.p.node, 5, f, kAllGroups, 1, 0);
  CloseResultsFile(f);
  Result *r = Read(name);
  ASSERT_NE(r, nullptr);
  Layout M(4, 2);
  EXPECT_EQ(ResultsToProblem(r, &M.p, 0), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "results file has 5 points, the model has 6");
  for (int i = 1; i <= 6; i++) EXPECT_EQ(M.p.node[i].x, 0.0);
}

// --- Telling files apart ---

TEST_F(Results, CheckMagicTellsResultsFromModels) {
  Bytes model = {'p', 'r', 'o', 'b', 'l', 'e', 'm', '\n'};
  EXPECT_EQ(CheckMagic(Compressed(HandFile()).c_str()), 1);
  EXPECT_EQ(CheckMagic(Raw(model).c_str()), 0);
  EXPECT_EQ(CheckMagic(Raw(Bytes({'v', 'l', 'o'})).c_str()), 0);
  EXPECT_EQ(CheckMagic(Raw(HandFile()).c_str()), 0);  // the magic, but not compressed
  EXPECT_EQ(CheckMagic((std::string(VARLO_BINARY_DIR) + "/no/such/file.vrs").c_str()), -1);
}

// --- Rotations ---

const double kHalfRoot2 = std::sqrt(0.5);

TEST(ResultsRotate, EulerParametersRotateLikeTheirMatrix) {
  struct Case {
    double g[3], b[4], want[3];
  } cases[] = {
      // identity
      {{1, 2, 3}, {1, 0, 0, 0}, {1, 2, 3}},
      // 120 degrees about (1,1,1): e1 -> e2, e2 -> e3, e3 -> e1
      {{1, 2, 3}, {0.5, 0.5, 0.5, 0.5}, {3, 1, 2}},
      // 90 degrees about axis 3: (1,0,0) -> (0,1,0), (0,1,0) -> (-1,0,0)
      {{1, 0, 0}, {kHalfRoot2, 0, 0, kHalfRoot2}, {0, 1, 0}},
      {{0, 1, 0}, {kHalfRoot2, 0, 0, kHalfRoot2}, {-1, 0, 0}},
      // 180 degrees about axis 1: (0,1,2) -> (0,-1,-2)
      {{0, 1, 2}, {0, 1, 0, 0}, {0, -1, -2}},
  };
  for (const Case &c : cases) {
    double gx, gy, gz;
    RotateToFixed(c.g[0], c.g[1], c.g[2], c.b[0], c.b[1], c.b[2], c.b[3], &gx, &gy, &gz, 0);
    EXPECT_NEAR(gx, c.want[0], 1e-12);
    EXPECT_NEAR(gy, c.want[1], 1e-12);
    EXPECT_NEAR(gz, c.want[2], 1e-12);
  }
}

TEST(ResultsRotate, TwoDimensionalRotationByTheAngle) {
  double gx, gy, gz = 7;
  // 30 degrees: (2, 1) -> (2 cos 30 - sin 30, 2 sin 30 + cos 30); g3 and b1..b3 unused.
  RotateToFixed(2, 1, 5, std::numbers::pi / 6, 9, 9, 9, &gx, &gy, &gz, 1);
  EXPECT_NEAR(gx, 1.2320508075688772, 1e-12);
  EXPECT_NEAR(gy, 1.8660254037844386, 1e-12);
  EXPECT_EQ(gz, 0.0);
}

TEST(ResultsRotate, NodeForceInFixedAxes) {
  Material wire;
  wire.type = Linear;
  wire.EA = kEA;
  Node n;
  n.material = &wire;
  n.Y[1] = 0.01;  // tension 10 N
  n.Y[2] = 1;
  n.Y[3] = 2;
  n.Y[4] = n.Y[5] = n.Y[6] = n.Y[7] = 0.5;  // e1 -> e2 -> e3 -> e1
  double fx, fy, fz;
  TensionToGlobal(&n, 0, &fx, &fy, &fz);
  EXPECT_NEAR(fx, 2, 1e-12);
  EXPECT_NEAR(fy, 10, 1e-12);
  EXPECT_NEAR(fz, 1, 1e-12);
  // 2-D: tangent horizontal (phi = 90 degrees): tension along y, shear down.
  n.Y[3] = std::numbers::pi / 2;
  TensionToGlobal(&n, 1, &fx, &fy, &fz);
  EXPECT_NEAR(fx, -1, 1e-12);
  EXPECT_NEAR(fy, 10, 1e-12);
  EXPECT_EQ(fz, 0.0);
}

}  // namespace
