// Layout summary and bill of materials: the reports of the example moorings
// against totals worked out by hand from their model files, the pieces
// counted in-line and clamped, branches kept apart from the main line, the
// weight summary in the order the pieces hang, and the report written by
// the driver and the command line.
#include "setup/bom.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/setup.h"
#include "solver/driver.h"
#include "solver/error.h"

namespace fs = std::filesystem;

namespace {

// Used for the volume of a sphere, pi/6 times the diameter cubed.
constexpr double kPi = 3.14159265358979323846;
// Gravity and water density have to equal those in the example models, or the hand-worked totals
// drift from the report. kLbf is the number of newtons in a pound-force; weights are summed in
// newtons and divided by it for comparison in lbs.
constexpr double kG = 9.81, kRho = 1025, kLbf = 4.4482216;
// The source folder comes from the build as a macro, so the examples are found whatever folder the
// test is started in.
const fs::path kExamples = fs::path(VARLO_SOURCE_DIR) / "examples";

// Filled by the error callback of the sink and read by the driver test, which expects none or
// exactly one.
std::vector<std::string> g_errors;

// Report turns a model file into the report text and leaves the solution behind it alive in `run`,
// with the global pointers aimed at its parts. The next Report, an explicit Release or TearDown
// frees it, so a test can ask for several reports without cleaning up in between.
class Bom : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    sink.message = [](const char *, void *) {};
    SetMessageSink(&sink);
    // The examples set some values through pre-processor macros.
    SetupCpp("/usr/bin/cpp", nullptr, nullptr);
    // The process id gives each test program its own folder, which TearDown removes with
    // everything in it.
    dir = fs::temp_directory_path() / ("varlo-bom-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    // The solution goes first, while the sink is still installed.
    Release();
    SetMessageSink(nullptr);
    fs::remove_all(dir);
  }

  // The report of the model file `path`, read and derived as the driver does.
  std::string Report(const fs::path &path) {
    // Drops the solution of an earlier call, so at most one is held in `run`.
    Release();
    // Stored in the fixture at once, so the early return below does not leak it.
    run = CreateSolution();
    // A model with faults gives a short text that matches no expected line, so the checks fail and
    // print it.
    if (ReadModelFile(path.c_str(), run->problem, run->analysis, run->environment, 0) != 0)
      return "(does not read)";
    // These three names are globals declared outside the fixture. They have to point at the
    // current solution while its values are derived.
    problem = run->problem;
    analysis = run->analysis;
    environment = run->environment;
    // The environment is completed first because the object properties are derived from it.
    FillInEnvironment(environment);
    FillInAnalysis(problem, analysis);
    FillInObjectProperties(problem, environment);
    return MaterialsBillText(problem, environment);
  }
  std::string ReportText(const std::string &model) {
    fs::path path = dir / "model.vlo";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // Report reads it. A later call overwrites the same file.
    std::ofstream(path) << model;
    return Report(path);
  }

  void Release() {
    // The globals are cleared before the solution is freed, so they never point at released
    // memory.
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    // `run` is null on the first Report and when TearDown follows an explicit Release, so
    // FreeSolution has to accept null.
    FreeSolution(run);
    run = nullptr;
  }

  // Owned by the fixture; null when no report is being held.
  Solution *run = nullptr;
  fs::path dir;
};

// Splits at newlines and drops them. A newline at the end of the text adds no empty last line.
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines, so the expected texts also fix the indentation and column widths.
// "release:" does not match "     +release".
bool Has(const std::string &text, const std::string &line) {
  for (const std::string &l : Lines(text))
    if (l == line) return true;
  return false;
}

// The weight of the summary line labelled `label`, in lbs (NaN when absent).
double SummaryWeight(const std::string &text, const std::string &label) {
  for (const std::string &l : Lines(text)) {
    // A summary line looks like "              discus_2m: 0 lbs". The label is what stands before
    // the first ": " without its leading spaces, here "discus_2m", and the number follows. The
    // first line with the wanted label decides.
    std::size_t colon = l.find(": ");
    if (colon == std::string::npos || l.find(" lbs") == std::string::npos) continue;
    std::string name = l.substr(0, colon);
    name.erase(0, name.find_first_not_of(' '));
    // atof stops at the space before "lbs", so the unit needs no removal.
    if (name == label) return std::atof(l.c_str() + colon + 2);
  }
  // Comparisons with NaN are false, so EXPECT_NEAR fails when the line is absent.
  return NAN;
}

// The summary prints weights with six significant digits.
constexpr double kPrinted = 0.01;

// Formats to one decimal as the expected report lines do: 32.4 * 7 / 9.81 = 23.119 becomes "23.1".
std::string F1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// A sphere's buoyancy in the examples' water, N.
double SphereBuoyancy(double d) { return kRho * kG * kPi / 6 * d * d * d; }

// The table runs from the top down while its last two columns add up from the bottom. Nodes run 6,
// 6 + 86 = 92, 92 + 3 = 95, and lengths 5, 855, 857. The column before the length sum gives the
// depth of each segment's top, 1000 - 5 = 995 for the lowest.
TEST_F(Bom, TheSubsurfaceExampleAgainstItsModelFile) {
  std::string r = Report(kExamples / "subsurface.vlo");
  // chain 5 m + 2 m (w 32.4, wet 28.2 N/m), wire 850 m (w 3.8, wet 2.5),
  // three loggers clamped to the wire, a release and a swivel in-line.
  const char *expected[] = {
      "Top terminal is syntactic_48in",
      "0001 chain_13mm               2.0     3   143.0   857.0     95",
      "     +swivel_19mm",
      "0002 wire_10mm              850.0    86   145.0   855.0     92",
      "     +release",
      "0003 chain_13mm               5.0     6   995.0     5.0      6",
      "Bottom terminal is clump_1t",
      "chain_13mm lengths: 5.0, 2.0",
      "   totals: length     7.0",
  };
  for (const char *line : expected) EXPECT_TRUE(Has(r, line)) << line << "\n" << r;
  struct Total {
    std::string line;
  } totals[] = {
      {"           air mass   " + F1(32.4 * 7 / kG)},      // 23.1 kg
      {"           wet weight " + F1(28.2 * 7 / kLbf) + " lbs"},
      {"wire_10mm lengths: 850.0"},
      {"   totals: length     850.0"},
      {"           air mass   " + F1(3.8 * 850 / kG)},     // 329.3 kg
      {"           wet weight " + F1(2.5 * 850 / kLbf) + " lbs"},
      {"ctd_logger:"},
      {"   quantity:   3"},
      {"   wet weight: " + F1(3 * 12 / kLbf) + " lbs"},
      {"   air mass:   7.5"},
      {"release:"},
      {"   wet weight: " + F1(210 / kLbf) + " lbs"},
      {"   air mass:   32.0"},
      {"swivel_19mm:"},
      {"   wet weight: " + F1(12.8 / kLbf) + " lbs"},
      {"   air mass:   1.5"},
  };
  // Masses follow from the weight in air over gravity, wet weights from newtons over kLbf, each
  // for the full length or quantity of a piece.
  for (const Total &t : totals) EXPECT_TRUE(Has(r, t.line)) << t.line << "\n" << r;

  // From the buoy down: its net weight, then each piece as it hangs, the
  // swivel above the wire, the release above the bottom chain.
  double W = 450 * kG - SphereBuoyancy(1.22);
  // W is the running sum in newtons, negative while buoyancy prevails. The buoy alone gives about
  // 4414.5 - 9560.3 = -5145.8 N, or -1157 lbs.
  EXPECT_NEAR(SummaryWeight(r, "syntactic_48in"), W / kLbf, kPrinted);
  // Each summary line includes the weight of its own piece: the 2 m of chain adds 56.4 N before
  // its line is checked.
  W += 2 * 28.2;
  EXPECT_NEAR(SummaryWeight(r, "2.0 m chain_13mm"), W / kLbf, kPrinted);
  W += 12.8;
  EXPECT_NEAR(SummaryWeight(r, "swivel_19mm"), W / kLbf, kPrinted);
  // Clamped loggers have no line of their own; their 3 * 12 N is counted with the wire that
  // carries them.
  W += 850 * 2.5 + 3 * 12;
  EXPECT_NEAR(SummaryWeight(r, "850.0 m wire_10mm"), W / kLbf, kPrinted);
  // The release has its own place above the chain, but only the sum after both, 210 + 141 N more,
  // is checked here.
  W += 210 + 5 * 28.2;
  EXPECT_NEAR(SummaryWeight(r, "5.0 m chain_13mm"), W / kLbf, kPrinted);
  // The ": " after each name selects the summary line, as the table rows and the headings of the
  // totals lack it.
  std::size_t swivel = r.find("swivel_19mm: "), wire = r.find("850.0 m wire_10mm: ");
  EXPECT_LT(swivel, wire);
}

// For this surface buoy the sum starts at 0 rather than at the buoy's net weight. The table marks
// one shackle, between the segments, yet the quantity is 2 because the one directly under the buoy
// counts too.
TEST_F(Bom, TheSurfaceExampleCountsEachShackleAndStartsAtNothing) {
  std::string r = Report(kExamples / "surface.vlo");
  const std::string expected[] = {
      "Top terminal is discus_2m",
      "0001 nylon_19mm             110.0    56   -30.0   130.0     77",
      "     +shackle_16mm",
      "0002 chain_13mm              20.0    21    80.0    20.0     21",
      "nylon_19mm lengths: 110.0",
      "           air mass   " + F1(2.35 * 110 / kG),
      "           wet weight " + F1(0.28 * 110 / kLbf) + " lbs",
      "           wet weight " + F1(28.2 * 20 / kLbf) + " lbs",
      "shackle_16mm:",
      "   quantity:   2",
      "   wet weight: " + F1(2 * 6 / kLbf) + " lbs",
      "   air mass:   1.4",
      "WARNING: this summation is not an accurate proxy for tension",
      "              discus_2m: 0 lbs",
  };
  for (const std::string &line : expected) EXPECT_TRUE(Has(r, line)) << line << "\n" << r;
  // The shackle under the buoy comes first.
  EXPECT_NE(r.find("discus_2m: 0 lbs\n           shackle_16mm: "), std::string::npos) << r;
  // Everything below the buoy: two shackles 12 N, nylon 30.8 N and chain 564 N make 606.8 N, about
  // 136.4 lbs.
  EXPECT_NEAR(SummaryWeight(r, "20.0 m chain_13mm"), (12 + 0.28 * 110 + 28.2 * 20) / kLbf, kPrinted);
}

// The main line adds up without the branch: 31 + 37 = 68 nodes and 60 + 180 = 240 m. The branch
// counts its 16 nodes alone but measures length from the bottom, 60 + 30 = 90 m. The wire total
// covers both, 270 m.
TEST_F(Bom, ABranchKeepsItsOwnTableAndHangsAtItsJoint) {
  std::string r = Report(kExamples / "branch.vlo");
  const char *expected[] = {
      // The main line: 60 m then 180 m, not disturbed by the branch.
      "0001 wire_10mm              180.0    37    60.0   240.0     68",
      "     +shackle_16mm",
      "     +branch 1",
      "0002 wire_10mm               60.0    31   240.0    60.0     31",
      // The branch rises 30 m from the joint 60 m up.
      "Branch 1 leaves the top of segment 0002 and ends at glass_17in",
      "0003 wire_10mm               30.0    16   210.0    90.0     16",
      "wire_10mm lengths: 60.0, 180.0, 30.0",
      "   totals: length     270.0",
      "   quantity:   1",
  };
  for (const char *line : expected) EXPECT_TRUE(Has(r, line)) << line << "\n" << r;
  // The branch with its float hangs at the shackle.
  double W = 290 * kG - SphereBuoyancy(0.94);
  // The upper wire and the shackle at the joint come before the branch in the hanging order.
  W += 180 * 2.5 + 6;
  // The branch enters as one sum of its wire and float. The float's buoyancy exceeds both weights,
  // so this step lowers W by about 167 N.
  W += 30 * 2.5 + 18 * kG - SphereBuoyancy(0.43);
  EXPECT_NEAR(SummaryWeight(r, "branch 1"), W / kLbf, kPrinted) << r;
  // The wire below the joint carries the main line and the branch together, so its line includes
  // both.
  W += 60 * 2.5;
  EXPECT_NEAR(SummaryWeight(r, "60.0 m wire_10mm"), W / kLbf, kPrinted) << r;
}

// Objects for the small layouts below.
const char *kObjects = R"(materials
    rope  d = 0.01  w = 2  wet = 1  m = 0.5  ea = 1e6
    spare  d = 0.02  w = 9  wet = 5  ea = 1e6
buoys
    float  type = sphere  d = 1  m = 100
anchors
    clump  wet = 1000  d = 0.5
connectors
    shackle  m = 1  wet = 8  d = 0.05  length = 0.1
    unused  m = 3  wet = 20  d = 0.1
)";

// Two shackles in-line and three clamped make 5. The rope gives its own m, so 20 m weigh 0.5 * 20
// = 10.0 kg in air, not the 4.1 kg that w over gravity would give; the spare has no m and does use
// w, 9 * 10 / 9.81 = 9.2 kg.
TEST_F(Bom, PiecesAreCountedInLineAndClampedAndUnusedObjectsSayNothing) {
  struct Case {
    const char *what;
    // The text of a complete model, not just its layout section. Terminals and segments are listed
    // from the bottom up.
    std::string layout;
    // Lines in `present` must match in full, while texts in `absent` must not occur even as part
    // of a line.
    std::vector<std::string> present, absent;
  } cases[] = {
      {"a shackle in-line twice and clamped at three nodes",
       "problem description\n type = general\n" + std::string(kObjects) +
           "layout\n terminal = { anchor = clump }\n"
           " segment = { length = 10 material = rope nodes = (6, 1.0)"
           " attachments = shackle : (2 4) }\n connector = shackle\n"
           " segment = { length = 10 material = rope nodes = (6, 1.0)"
           " attachments = shackle : (3) }\n connector = shackle\n"
           " terminal = { buoy = float }\nenvironment\n rho = 1025 gravity = 9.81\nend\n",
       {"shackle:", "   quantity:   5", "   wet weight: " + F1(5 * 8 / kLbf) + " lbs",
        "   air mass:   5.0", "rope lengths: 10.0, 10.0", "           air mass   10.0"},
       {"spare lengths", "unused:", "Buoyancy/weight summary"}},
      {"one segment",
       "problem description\n type = subsurface\n" + std::string(kObjects) +
           "layout\n terminal = { anchor = clump }\n"
           " segment = { length = 10 material = spare nodes = (6, 1.0) }\n"
           " terminal = { buoy = float }\nenvironment\n rho = 1025 gravity = 9.81\nend\n",
       {"0001 spare                   10.0     6   -10.0    10.0      6",
        "           air mass   " + F1(9 * 10 / kG)},
       {"     +", "shackle:", "rope lengths"}},
      {"a surface mooring anchored at the top",
       "problem description\n type = surface\n" + std::string(kObjects) +
           "layout\n terminal = { buoy = float }\n"
           " segment = { length = 10 material = rope nodes = (6, 1.0) }\n"
           " terminal = { anchor = clump }\nend\n",
       {"Top terminal is clump", "Bottom terminal is float",
        "No buoyancy/weight summary: the top terminal has no buoy"},
       {"Buoyancy/weight summary - from buoy downwards, weights below named piece"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each call reads a new model and frees the one before, so no object carries over between
    // cases.
    std::string r = ReportText(c.layout);
    for (const std::string &line : c.present) EXPECT_TRUE(Has(r, line)) << line << "\n" << r;
    for (const std::string &text : c.absent) EXPECT_EQ(r.find(text), std::string::npos) << r;
  }
}

// Blank input shows the limit: "   " becomes " " because the first character is kept even when it
// is white space, and an empty string stays empty.
TEST_F(Bom, RtrimRemovesTrailingWhiteSpaceOnly) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"  5.0 m rope      ", "  5.0 m rope"}, {"rope", "rope"}, {" ", " "},
      {"", ""},  {"a \t\n", "a"}, {"   ", " "},
  };
  for (const Case &c : cases) {
    char buf[64];
    // rtrim shortens the text in place, so each literal is first copied into a writable buffer.
    std::snprintf(buf, sizeof buf, "%s", c.in);
    rtrim(buf);
    EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
  }
}

// Binary mode keeps the bytes as written, for an exact comparison. A file that cannot be opened
// gives an empty string.
std::string Contents(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The driver runs once with a target it can replace and once with a target whose folder does not
// exist. The first must equal the text from Report; the second must return 1 with a single error.
TEST_F(Bom, TheDriverWritesTheWholeReportOrNothing) {
  fs::path model = kExamples / "subsurface.vlo";
  std::string expected = Report(model);
  // Frees the fixture's solution, so that the driver starts with the global pointers cleared.
  Release();
  fs::path target = dir / "bill.txt";
  // Puts older content in the target, so the comparison also shows that it is replaced and not
  // appended to.
  std::ofstream(target) << "earlier file";
  struct Case {
    fs::path out;
    int result;
  } cases[] = {{target, 0}, {dir / "no-such-folder" / "bill.txt", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.out.string());
    // This solution belongs to the loop, not to `run`, so it has to be freed here.
    Solution *s = CreateSolution();
    s->in_name = model.string();
    s->out_name = c.out.string();
    s->twoD = 1;
    s->bill_of_materials = 1;
    g_errors.clear();
    EXPECT_EQ(SolutionDriver(s), c.result);
    // The globals may point into `s` after the driver has run. They are cleared before it is
    // freed, as in Release.
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    // Does the same for the problem that the message code refers to.
    SetMessageProblem(nullptr);
    FreeSolution(s);
    if (c.result == 0) {
      EXPECT_TRUE(g_errors.empty()) << g_errors.front();
      EXPECT_EQ(Contents(c.out), expected);
    } else {
      // Has to hold before g_errors[0] is read, so it ends the test instead of going on.
      ASSERT_EQ(g_errors.size(), 1u);
      // Only the start is compared, since the reason after the colon is the system's wording.
      EXPECT_EQ(g_errors[0].rfind("could not write " + c.out.string() + ": ", 0), 0u)
          << g_errors[0];
    }
  }
  // Only the report is left in the folder: no temporary file.
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  // This also shows that the failed run did not create the missing folder.
  EXPECT_EQ(names, std::vector<std::string>{"bill.txt"});
}

// Runs the real program and compares its output byte for byte with Report. The expected text is
// read with the pre-processor set up, the program's with -no-cpp, and the two must agree.
TEST_F(Bom, TheCommandLinePrintsTheReport) {
  fs::path model = kExamples / "surface.vlo";
  std::string expected = Report(model);
  // Standard error is merged into the output, so a warning would break the comparison as well.
  std::string command = std::string(VARLO_BINARY_DIR) + "/varlo-solve -bom -no-cpp " +
                        model.string() + " 2>&1";
  std::FILE *p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  // Reads until fread returns 0, the end of the program's output, so the program is not cut off by
  // the pipe closing.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose waits for the program; 0 means that it exited normally with status 0.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, expected);
  // No results file is written.
  EXPECT_FALSE(fs::exists(kExamples / "surface.vrs"));
}

}  // namespace
