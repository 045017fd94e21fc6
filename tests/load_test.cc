// Static solutions taken from results files: as the answer (-load), as the
// solver's starting estimate (-guess), the files that do not fit the model,
// and the 2-D to 3-D conversion.
#include "results/load.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "input/problem.h"
#include "results/output.h"
#include "results/results.h"
#include "results/rotate.h"
#include "solver/driver.h"
#include "solver/error.h"
#include "solver/tension.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> errors;
std::vector<std::string> messages;
int infos = 0;  // relaxation iterations reported through the sink

// The example mooring with a side branch: main line of `first` and
// `second` nodes, with the branch of `side` nodes leaving between them (or
// without it). As given: 31 + 37 main-line points, then the branch.
std::string Mooring(int first = 31, int second = 37, bool branch = true, int side = 16) {
  std::ifstream in(fs::path(VARLO_SOURCE_DIR) / "examples" / "branch.vlo");
  std::string m(std::istreambuf_iterator<char>(in), {});
  auto replace = [&m](const std::string &from, const std::string &to) {
    std::size_t at = m.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) m.replace(at, from.size(), to);
  };
  replace("nodes = (31, 1.0)", "nodes = (" + std::to_string(first) + ", 1.0)");
  replace("nodes = (37, 1.0)", "nodes = (" + std::to_string(second) + ", 1.0)");
  replace("nodes = (16, 1.0)", "nodes = (" + std::to_string(side) + ", 1.0)");
  if (!branch) {
    std::size_t from = m.find("    branch = {"), to = m.find("\n    segment = {", from);
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos);
    m.erase(from, to + 1 - from);
  }
  return m;
}
constexpr int kPoints = 84;

// A drifter in open water (depth 0): the surface follows its top node.
const char *kDrifter = R"(
problem description
    type = drifter
materials
    tether  d = 0.006  w = 0.27  wet = 0.07  ea = 2.0e4  ei = 0.01  gj = 0.01
buoys
    drogue  type = cylinder  d = 0.6  h = 6.0  m = 10  buoyancy = 50
    float  type = sphere  d = 0.4  m = 12
layout
    terminal = { buoy = drogue }
    segment = { length = 12 material = tether nodes = (25, 1.0) }
    terminal = { buoy = float x-speed = 0.5 }
environment
    rho = 1025  gravity = 9.81
    x-current = 0.5 - 0.4 * (h < 15 ? h / 15 : 1)
analysis parameters
    static-iterations = 100  relaxation = 0.2  tolerance = 1e-6
end
)";


void Deflate(const std::string &path, const std::string &data) {
  gzFile f = gzopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(gzwrite(f, data.data(), static_cast<unsigned>(data.size())),
            static_cast<int>(data.size()));
  ASSERT_EQ(gzclose(f), Z_OK);
}

class Load : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    messages.clear();
    infos = 0;
    MessageSink sink{};
    sink.message = [](const char *text, void *) { messages.push_back(text); };
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    sink.info = [](double, int, double, void *) { infos++; };
    SetMessageSink(&sink);
    DisableCpp();
    dir = fs::temp_directory_path() / ("varlo-load-" + std::to_string(getpid()));
    fs::create_directories(dir);
    model = (dir / "mooring.vlo").string();
    std::ofstream(model) << Mooring();
    original = (dir / "original.vrs").string();
  }
  void TearDown() override {
    for (Solution *r : runs) FreeSolution(r);
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    SetMessageSink(nullptr);
    fs::remove_all(dir);
  }
  // A static-only 2-D run of `in` into `out`, storing positions, forces,
  // moments and orientations as varlo-solve does by default.
  Solution *Run(const std::string &in, const std::string &out) {
    Solution *r = CreateSolution();
    runs.push_back(r);
    r->in_name = in;
    r->out_name = out;
    r->twoD = 1;
    r->decimate = 1;
    r->static_only = 1;
    for (int k : {kMapPosition, kMapForce, kMapMoment, kMapOrientation}) r->output_map[k] = 1;
    return r;
  }
  // Solve the mooring into `original`; the run is kept for its records.
  Solution *SolveOriginal() {
    Solution *r = Run(model, original);
    EXPECT_EQ(SolutionDriver(r), 0) << (errors.empty() ? "" : errors.back());
    return r;
  }
  fs::path dir;
  std::string model, original;
  std::vector<Solution *> runs;
};

// Both files' static blocks, group by group: positions, shears, moments and
// orientations bit for bit, tensions (through the material's strain and
// back) to 1e-12 relative.
void ExpectSameStatic(const std::string &a_name, const std::string &b_name) {
  Result *a = OpenResultsFile(a_name.c_str(), 0, 1, 0, 0);
  Result *b = OpenResultsFile(b_name.c_str(), 0, 1, 0, 0);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->npoints, b->npoints);
  for (int k = 1; k <= 10; k++) EXPECT_EQ(a->output_map[k], b->output_map[k]) << k;
  auto same = [](const std::vector<double> &x, const std::vector<double> &y, const char *what) {
    ASSERT_EQ(x.size(), y.size()) << what;
    for (std::size_t i = 0; i < x.size(); i++) EXPECT_EQ(x[i], y[i]) << what << " point " << i;
  };
  same(a->s, b->s, "s");
  same(a->x_st, b->x_st, "x");
  same(a->y_st, b->y_st, "y");
  same(a->z_st, b->z_st, "z");
  same(a->force_st[1], b->force_st[1], "shear");
  for (int c = 0; c < 3; c++) same(a->moment_st[c], b->moment_st[c], "moment");
  for (int c = 0; c < 4; c++) same(a->beta_st[c], b->beta_st[c], "orientation");
  ASSERT_EQ(a->force_st[0].size(), b->force_st[0].size());
  for (std::size_t i = 0; i < a->force_st[0].size(); i++)
    EXPECT_NEAR(a->force_st[0][i], b->force_st[0][i], 1e-12 * std::fabs(a->force_st[0][i]))
        << "tension point " << i;
  FreeResult(a);
  FreeResult(b);
}

TEST_F(Load, ALoadedSolutionIsWrittenBackAsItWasWithoutASolve) {
  Solution *first = SolveOriginal();
  ASSERT_GT(DriverIterations(), 2);  // the ordinary solve needs several
  const Terminal *solved_top = first->problem->terminal[2];
  const double Fx = solved_top->xforce, Fy = solved_top->yforce;

  std::string copy = (dir / "loaded.vrs").string();
  Solution *r = Run(model, copy);
  r->static_file = original;
  infos = 0;
  ASSERT_EQ(SolutionDriver(r), 0) << (errors.empty() ? "" : errors.back());
  EXPECT_EQ(infos, 0);
  EXPECT_EQ(DriverIterations(), 0);
  ExpectSameStatic(original, copy);
  // The loaded state carries its own end loads: the force of the cable at
  // each end node, which at equilibrium is what the solve left there.
  const Terminal *top = r->problem->terminal[2];
  EXPECT_NEAR(top->xforce, Fx, 1e-3 * std::fabs(Fx) + 1e-6);
  EXPECT_NEAR(top->yforce, Fy, 1e-3 * std::fabs(Fy) + 1e-6);
  EXPECT_NE(top->yforce, 0.0);  // the current pushes the line sideways
  // The branch end takes the cable force stored at its point (the last
  // of the branch): tension and shear, turned into fixed axes.
  const Terminal *end = r->problem->branch[1]->terminal;
  Result *res = OpenResultsFile(original.c_str(), 0, 1, 0, 0);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->num_branch, 1);
  ASSERT_EQ(end->node, r->problem->branch[1]->last);
  const int k = res->npoints - 1;
  const double T = res->force_st[0][k], S = res->force_st[1][k], phi = res->beta_st[0][k];
  FreeResult(res);
  EXPECT_GT(T, 0);
  EXPECT_NEAR(end->xforce, T * std::cos(phi) - S * std::sin(phi), 1e-9 * T);
  EXPECT_NEAR(end->yforce, T * std::sin(phi) + S * std::cos(phi), 1e-9 * T);
  EXPECT_EQ(end->zforce, 0.0);
}

TEST_F(Load, ALoadedGuessConvergesAtOnce) {
  SolveOriginal();
  const int fresh = DriverIterations();
  ASSERT_GT(fresh, 2);
  std::string again = (dir / "again.vrs").string();
  Solution *r = Run(model, again);
  r->initial_file = original;
  infos = 0;
  ASSERT_EQ(SolutionDriver(r), 0) << (errors.empty() ? "" : errors.back());
  EXPECT_GE(DriverIterations(), 1);
  EXPECT_LE(DriverIterations(), 2);
  EXPECT_EQ(infos, DriverIterations());
  // Solved again from the answer: the same answer, to the tolerance.
  Result *a = OpenResultsFile(original.c_str(), 0, 1, 0, 0);
  Result *b = OpenResultsFile(again.c_str(), 0, 1, 0, 0);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->npoints, b->npoints);
  for (int i = 0; i < a->npoints; i++) {
    EXPECT_NEAR(a->x_st[i], b->x_st[i], 1e-4) << i;
    EXPECT_NEAR(a->y_st[i], b->y_st[i], 1e-4) << i;
    EXPECT_NEAR(a->force_st[0][i], b->force_st[0][i], 1e-4 * a->force_st[0][i]) << i;
  }
  FreeResult(a);
  FreeResult(b);
}

TEST_F(Load, FilesThatDoNotFitAreRefusedAndLeaveNoResults) {
  SolveOriginal();
  const std::string data = Inflate(original);
  ASSERT_GT(data.size(), 7u);
  ASSERT_EQ(data[6] & kFlagTwoD, kFlagTwoD);
  // The output map follows the title; find it from the start of the file
  // as the writer laid it out: magic, flags, dynamic byte, model text
  // (int32 length and bytes), point count, title, depth, ten map bytes.
  auto MapOffset = [&data]() {
    auto i32 = [&data](std::size_t at) {
      std::uint32_t u = 0;
      for (int b = 3; b >= 0; b--) u = (u << 8) | static_cast<unsigned char>(data[at + b]);
      return static_cast<std::size_t>(u);
    };
    std::size_t at = 8;
    if (data[6] & kFlagInput) at += 4 + i32(at);
    at += 4;               // point count
    at += 4 + i32(at);     // title
    if (data[6] & kFlagDepth) at += 8;
    return at;
  };
  const std::size_t map = MapOffset();
  // A file with some map slots cleared is refused before its records are
  // read, so its static block need not be consistent with the map.
  auto without = [&](std::vector<int> slots) {
    return [&data, map, slots](const std::string &path) {
      std::string d = data;
      for (int k : slots) d[map + k - 1] = 0;
      // Keep the file readable: drop the static values of the cleared
      // groups from every record.
      const int sizes[11] = {0, 3, 0, 3, 3, 4, 0, 0, 0, 0, 0};
      int full = 1, kept_mask[15] = {};
      int col = 1;
      kept_mask[0] = 1;
      for (int g = 1; g <= 5; g++) {
        bool keep = std::find(slots.begin(), slots.end(), g) == slots.end();
        for (int c = 0; c < sizes[g]; c++) kept_mask[col++] = keep;
        full += sizes[g];
      }
      std::size_t start = map + 10 + 4;  // map, branch count
      start += 4 * 1;                    // one branch start
      std::string out = d.substr(0, start);
      const int npoints = kPoints;
      for (int p = 0; p < npoints; p++)
        for (int c = 0; c < full; c++)
          if (kept_mask[c]) out += d.substr(start + 8 * (p * full + c), 8);
      out += d.substr(start + 8 * npoints * full);
      Deflate(path, out);
    };
  };
  auto edit_flags = [&data](int flags) {
    return [&data, flags](const std::string &path) {
      std::string d = data;
      d[6] = static_cast<char>(flags);
      Deflate(path, d);
    };
  };
  auto other_model = [](int first, int second, bool branch, int side = 16) {
    return [first, second, branch, side](const std::string &path) {
      std::ofstream(path) << Mooring(first, second, branch, side);
    };
  };
  using Make = std::function<void(const std::string &)>;
  const Make none = [](const std::string &) {};
  struct Case {
    const char *what;
    Make make_file;   // writes the file loaded (null: the original)
    Make make_model;  // writes the model of the run
    bool guess;
    std::string message;  // the error naming the cause
  } cases[] = {
      {"no file", nullptr, none, false, "could not open results file %F for reading"},
      {"not results", [](const std::string &p) { std::ofstream(p) << "model text\n"; }, none,
       false, "incorrect results file format for %F"},
      {"flags 0", edit_flags(0), none, false, "static solution not present in file %F"},
      {"3-D file", edit_flags(data[6] & ~kFlagTwoD), none, true,
       "static solution in file is from 3D algorithm"},
      {"desktop map", without({4, 5}), none, false, "solutions for moment missing from %F"},
      {"no positions", without({1}), none, true, "solutions for motion missing from %F"},
      {"no forces", without({3}), none, false, "solutions for force missing from %F"},
      {"no orientations", without({5}), none, false, "solutions for euler missing from %F"},
      {"more nodes", nullptr, other_model(32, 37, true), false,
       "number of nodes in %F does not match the current input"},
      {"no branch", nullptr, other_model(31, 53, false), true,
       "branch info in %F does not match the current input"},
      // 69 points on the main line, the branch from point 70: the count
      // is the same, the points are not.
      {"longer main line", nullptr, other_model(31, 38, true, 15), false,
       "branch info in %F does not match the current input"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string file = original;
    if (c.make_file || std::string(c.what) == "no file") {
      file = (dir / ("bad" + std::to_string(++n) + ".vrs")).string();
      if (c.make_file) c.make_file(file);
    }
    std::string run_model = (dir / ("model" + std::to_string(n) + ".vlo")).string();
    std::ofstream(run_model) << Mooring();
    c.make_model(run_model);
    std::string out = (dir / "refused.vrs").string();
    std::ofstream(out) << "earlier";
    Solution *r = Run(run_model, out);
    (c.guess ? r->initial_file : r->static_file) = file;
    errors.clear();
    infos = 0;
    EXPECT_EQ(SolutionDriver(r), 1);
    std::string expected = c.message;
    std::size_t at = expected.find("%F");
    if (at != std::string::npos) expected.replace(at, 2, file);
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[errors.size() - 2], expected);
    EXPECT_EQ(errors.back(), c.guess ? "could not load initial guess static solution from file"
                                     : "could not load static solution from file");
    EXPECT_EQ(infos, 0);  // nothing solved
    // An earlier file of the results name is left as it was.
    std::ifstream in(out);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier");
  }
}

TEST_F(Load, AStoppedRunsLastIterateIsAGuessButNotASolution) {
  SolveOriginal();
  std::string data = Inflate(original);
  // The stop record after the static block: tag, int32 kind, double.
  data += kStopTag;
  data += std::string("\0\0\0\0", 4);
  data += std::string("\0\0\0\0\0\0\x14\x40", 8);  // 5.0
  std::string stopped = (dir / "stopped.vrs").string();
  Deflate(stopped, data);

  Solution *r = Run(model, (dir / "as-solution.vrs").string());
  r->static_file = stopped;
  EXPECT_EQ(SolutionDriver(r), 1);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[errors.size() - 2],
            stopped + " holds the last iterate of a stopped run, not a static solution");
  EXPECT_FALSE(fs::exists(r->out_name));

  errors.clear();
  Solution *g = Run(model, (dir / "as-guess.vrs").string());
  g->initial_file = stopped;
  EXPECT_EQ(SolutionDriver(g), 0) << (errors.empty() ? "" : errors.back());
  EXPECT_LE(DriverIterations(), 2);
}

// Read a model and make it current without solving it.
Solution *Checked(const std::string &path, std::vector<Solution *> &runs) {
  Solution *r = CreateSolution();
  runs.push_back(r);
  r->in_name = path;
  r->twoD = 1;
  r->decimate = 1;
  r->static_only = 1;
  EXPECT_EQ(CheckModel(r), 0) << (errors.empty() ? "" : errors.back());
  // The check puts back the records current before it; loading works on
  // the current ones, so make this model's current.
  problem = r->problem;
  analysis = r->analysis;
  environment = r->environment;
  return r;
}

TEST_F(Load, ADrifterTakesItsStartingSpeedOnlyFromASuccessfulLoad) {
  std::string drifter = (dir / "drifter.vlo").string();
  std::ofstream(drifter) << kDrifter;
  Solution *r = Checked(drifter, runs);
  Problem *p = r->problem;
  ASSERT_EQ(p->type, Drifter);
  ASSERT_EQ(r->environment->depth, 0.0);
  Terminal *t2 = p->terminal[2];
  ASSERT_EQ(t2->yspeed.value, 0.5);

  // A file of this model's nodes, as they stand, shifted up 3 m.
  for (int i = 1; i <= p->num_nodes; i++) p->node[i].x += 3.0;
  std::string file = (dir / "drifter.vrs").string();
  const int map[11] = {0, 1, 0, 1, 1, 1};
  gzFile out = gzopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  InitializeResultsFile(out, p->num_nodes, "drifter", map, 1, 0, 0, 1, nullptr);
  WriteStaticSolution(p->node, p->num_nodes, out, map, 1, 1);
  ASSERT_EQ(CloseResultsFile(out), 0);
  const double top = t2->node->x;

  // Failed loads, before and after the file is opened, change nothing.
  r->environment->surface = -1;
  EXPECT_EQ(LoadStaticSolution((dir / "missing.vrs").c_str(), p->node, p->num_nodes, 1), 1);
  EXPECT_EQ(LoadStaticSolution(file.c_str(), p->node, p->num_nodes + 1, 1), 1);
  EXPECT_EQ(t2->yspeed.value, 0.5);
  EXPECT_EQ(r->environment->surface, -1);

  EXPECT_EQ(LoadStaticSolution(file.c_str(), p->node, p->num_nodes, 1), 0);
  EXPECT_EQ(t2->yspeed.value, 0.8);
  EXPECT_EQ(r->environment->surface, top);
}

TEST(ConvertStatic2Dto3D, AngleAndMomentBecomeEulerParametersAndCurvature) {
  struct Case {
    double phi, M;
    double b[4];
  } cases[] = {
      {M_PI / 2, 3.0, {0, std::sqrt(0.5), std::sqrt(0.5), 0}},
      {0.0, -1.5, {0, 1, 0, 0}},
      {M_PI, 0.25, {0, 0, 1, 0}},
  };
  Array1<Node> node;
  node.resize(3);
  for (int i = 1; i <= 3; i++) {
    double *Y = node[i].Y;
    for (int k = 0; k <= 10; k++) Y[k] = 99;  // beyond the 2-D state
    Y[1] = 1e-3 * i;
    Y[2] = 7.0 * i;
    Y[3] = cases[i - 1].phi;
    Y[4] = cases[i - 1].M;
  }
  ConvertStatic2Dto3D(node, 3);
  for (int i = 1; i <= 3; i++) {
    SCOPED_TRACE(i);
    const double *Y = node[i].Y;
    EXPECT_EQ(Y[0], 99);
    EXPECT_EQ(Y[1], 1e-3 * i);
    EXPECT_EQ(Y[2], 7.0 * i);
    EXPECT_EQ(Y[3], 0);
    for (int c = 0; c < 4; c++) EXPECT_NEAR(Y[4 + c], cases[i - 1].b[c], 1e-15);
    EXPECT_EQ(Y[8], 0);
    EXPECT_EQ(Y[9], 0);
    EXPECT_EQ(Y[10], cases[i - 1].M);
  }
}

TEST_F(Load, ATwoDimensionalFileLoadsIntoAThreeDimensionalRunConverted) {
  SolveOriginal();
  Solution *flat = Checked(model, runs);
  ASSERT_EQ(LoadStaticSolution(original.c_str(), flat->problem->node, kPoints, 1), 0);
  const Terminal *t2 = flat->problem->terminal[2];
  const double Fx = t2->xforce, Fy = t2->yforce;
  std::vector<double> phi, M;
  for (int i = 1; i <= kPoints; i++) {
    phi.push_back(flat->problem->node[i].Y[3]);
    M.push_back(flat->problem->node[i].Y[4]);
  }

  Solution *deep = Checked(model, runs);
  messages.clear();
  ASSERT_EQ(LoadStaticSolution(original.c_str(), deep->problem->node, kPoints, 0), 0);
  EXPECT_NE(std::find(messages.begin(), messages.end(), "loaded solution is 2D, converting to 3D"),
            messages.end());
  for (int i = 1; i <= kPoints; i++) {
    const double *Y = deep->problem->node[i].Y;
    EXPECT_NEAR(Y[5], std::cos(phi[i - 1] / 2), 1e-15) << i;
    EXPECT_NEAR(Y[6], std::sin(phi[i - 1] / 2), 1e-15) << i;
    EXPECT_EQ(Y[10], M[i - 1]) << i;
  }
  // Turned by its Euler parameters, each node's tangent points where the
  // 2-D angle pointed it.
  for (int i = 1; i <= kPoints; i++) {
    const double *Y = deep->problem->node[i].Y;
    double gx, gy, gz;
    RotateToFixed(1, 0, 0, Y[4], Y[5], Y[6], Y[7], &gx, &gy, &gz, 0);
    EXPECT_NEAR(gx, std::cos(phi[i - 1]), 1e-12) << i;
    EXPECT_NEAR(gy, std::sin(phi[i - 1]), 1e-12) << i;
    EXPECT_NEAR(gz, 0.0, 1e-12) << i;
  }
  // The end force rotated in 3-D keeps its tension along the tangent.
  const Terminal *d2 = deep->problem->terminal[2];
  const double *Y = d2->node->Y;
  const double T = Tension(Y[1], d2->node->material);
  const double top = flat->problem->terminal[2]->node->Y[3];
  EXPECT_NEAR(d2->xforce * std::cos(top) + d2->yforce * std::sin(top),
              Fx * std::cos(top) + Fy * std::sin(top), 1e-9 * T);
}

}  // namespace
