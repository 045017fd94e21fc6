// Parameter checks, driven by small model texts: each case reads a model,
// derives its properties, runs one check and compares every message and the
// count with what the model lacks. The example models pass the checks of
// the solutions they are meant for.
#include "setup/check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "input/problem.h"
#include "setup/setup.h"
#include "solver/error.h"
#include "solver/expressions.h"

namespace {

// --- A model text with replaceable parts ---

struct Parts {
  // The defaults in this struct, joined with the fixed text of ModelText, give a model that the
  // static, dynamic, material, buoy and current-file checks pass without a message. A case
  // therefore changes just the part it is about, and whatever is then reported comes from that
  // change.
  std::string type = "subsurface";
  // This text lands inside the braces of the first terminal, so a case can add positions to it, as
  // in "anchor = clump x = 5 y = 3 z = 0". The object named must exist in the buoys or anchors
  // block of the model text.
  std::string t1 = "anchor = clump";
  std::string t2 = "buoy = float";
  // Main-line segments (and branches) between the two terminals.
  std::string segments = "segment = { length = 100 material = wire nodes = (11, 1.0) }";
  // Inserted as it stands, without the indentation or the newline that the one-line parts receive.
  // A fragment must bring both, or the heading that follows would be glued to its last line.
  std::string materials;  // added to the standard materials
  std::string buoys;      // added to the standard buoys
  // An empty string drops density and gravity together, which is how one case gets two findings
  // out of a single change.
  std::string water = "rho = 1025  gravity = 9.81";
  // Cases either replace this line, as with "depth = 0", or append to it. Appended text must start
  // with a space because nothing else separates it from the last value.
  std::string environment = "depth = 200";
  std::string analysis =
      "tolerance = 1e-6 relaxation = 0.1 max-iterations = 200 time-step = 0.1 duration = 10";
};

// The standard model with the parts of `p`: a wire line from an anchor to a
// sphere in 200 m of water, with complete static and dynamic parameters.
std::string ModelText(const Parts &p) {
  // The blocks are laid out so that whatever a terminal or segment names is defined above it:
  // materials, buoys and anchors come before the layout.
  std::string text;
  // The lambda holds text by reference and adds the newline, so its argument must not end in one.
  auto line = [&text](const std::string &s) { text += s + "\n"; };
  line("problem description");
  line("    type = " + p.type);
  line("materials");
  line("    wire");
  line("        d = 0.01  w = 1  wet = 0.8  ea = 1e6  ei = 1  gj = 1  cdn = 1.5  cdt = 0.01");
  // Placed right after the wire, so that added materials fall under the same heading. It bypasses
  // the helper because the fragment carries its own line ends.
  text += p.materials;
  line("buoys");
  line("    float");
  line("        type = sphere  d = 1  m = 100  cdn = 0.65");
  // Same sphere as float but with no cdn. The cases about missing drag swap this one in, so drag
  // is the only difference.
  line("    bare");
  line("        type = sphere  d = 1  m = 100");
  line("    vessel");
  // A ship with drag but no speed. Towing cases give the speed, if there is one, in the terminal
  // text.
  line("        type = ship  m = 1e6  cdn = 1");
  text += p.buoys;
  line("anchors");
  line("    clump");
  line("        wet = 5000  d = 0.5  cdn = 1");
  // The negative wet weight makes this an anchor that floats, which the deployment check must
  // refuse.
  line("    cork");
  line("        wet = -100  d = 0.5  cdn = 1");
  line("layout");
  line("    terminal = { " + p.t1 + " }");
  // Only the first line of the part is indented here. Segment texts of several lines carry four
  // leading spaces on their later lines to match.
  line("    " + p.segments);
  line("    terminal = { " + p.t2 + " }");
  line("environment");
  line("    " + p.water);
  line("    " + p.environment);
  line("analysis parameters");
  line("    " + p.analysis);
  line("end");
  return text;
}

// --- Reading, deriving and checking ---

std::vector<std::string> errors, messages;

// Tags that let a table row say which check to run. The material check appears twice because its
// argument selects two or three dimensions.
enum Which {
  Type,
  Static,
  Dynamic,
  EnvironmentCheck,
  Materials2D,
  Materials3D,
  Buoys,
  Branches,
  CurrentFile
};

// Turns a row's tag into the call. The checks take no model argument, so Load must have pointed
// the globals at a model first.
int RunCheck(Which which) {
  switch (which) {
    case Type:
      return CheckTypeParameters();
    case Static:
      return CheckStaticParameters();
    case Dynamic:
      return CheckDynamicParameters();
    case EnvironmentCheck:
      return CheckEnvironmentParameters();
    case Materials2D:
      // The argument 1 asks for the two-dimensional rules, under which a material without gj
      // passes. With 0 the torsional stiffness is required as well.
      return CheckMaterialProperties(1);
    case Materials3D:
      return CheckMaterialProperties(0);
    case Buoys:
      return CheckBuoyProperties();
    case Branches:
      return CheckBranchTerminalProperties();
    case CurrentFile:
      return CheckCurrentFile();
  }
  // Reached only with a value outside the enumeration. No row expects a negative count, so such a
  // value fails the comparison instead of passing as "no findings".
  return -1;
}

// Reads models into a Solution made current, the way the solution driver
// does, with the messages recorded.
class Checks : public ::testing::Test {
 protected:
  // The handlers capture nothing, so they write to the vectors at namespace scope and not to
  // members of the fixture. Those vectors outlive a single test, which is why Load empties them.
  void SetUp() override {
    MessageSink sink{};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    sink.message = [](const char *text, void *) { messages.push_back(text); };
    SetMessageSink(&sink);
  }
  // The model goes first, while the recording handlers are still installed, and the handlers after
  // it. Only paths stored by LoadText are deleted; Load does not record its path, so the example
  // models stay on disk.
  void TearDown() override {
    Release();
    SetMessageSink(nullptr);
    for (const std::string &f : files) std::remove(f.c_str());
  }

  // Undoes Load. The globals point into the records owned by run, so they are cleared before those
  // records are freed; the other order would leave them dangling for a moment. It also runs before
  // the first load, when run is still null.
  void Release() {
    problem = nullptr;
    analysis = nullptr;
    environment = nullptr;
    SetMessageProblem(nullptr);
    ResetEnvironmentFunctions();
    FreeSolution(run);
    run = nullptr;
  }

  // Read `path` and set it up; the read must succeed.
  ::testing::AssertionResult Load(const std::string &path) {
    // Dropping the previous model here lets one test read many models in a row, with a single set
    // of records alive at a time.
    Release();
    run = CreateSolution();
    // Cleared so that the failure text built below quotes only what this read reported.
    errors.clear();
    // The reader fills the records directly, and the globals are still null at this point. After a
    // failed read they stay null, and run keeps the partly filled records until the next Release.
    unsigned rc = ReadModelFile(path.c_str(), run->problem, run->analysis, run->environment, 0);
    if (rc != 0) {
      std::string said;
      for (const std::string &e : errors) said += "\n  " + e;
      return ::testing::AssertionFailure() << path << " does not read (" << rc << "):" << said;
    }
    // From here on the checks can see the model. A test may also change it through these globals,
    // as the tests with impossible values do.
    problem = run->problem;
    analysis = run->analysis;
    environment = run->environment;
    SetMessageProblem(problem);
    // The environment is completed first because the object properties are derived from it: it is
    // passed to the last of these three calls.
    FillInEnvironment(environment);
    FillInAnalysis(problem, analysis);
    FillInObjectProperties(problem, environment);
    // Second clearing: anything said while reading or deriving is dropped, so the comparisons in
    // the tests see the messages of the check alone.
    errors.clear();
    messages.clear();
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult LoadText(const std::string &text) {
    // The process id keeps test processes running side by side apart. The size of files numbers
    // the models within one test: the first gets 0 and the next 1, since the list grows after each
    // successful write.
    std::string name =
        std::string(VARLO_BINARY_DIR) + "/check_test_" + std::to_string(getpid()) + "_" +
        std::to_string(files.size()) + ".vlo";
    std::FILE *fp = std::fopen(name.c_str(), "w");
    // Nothing is added to files on this path, so the cleanup does not try to delete a file that
    // was not written.
    if (!fp) return ::testing::AssertionFailure() << "cannot write " << name;
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
    // Recorded before loading, so that a text the reader rejects is deleted as well.
    files.push_back(name);
    return Load(name);
  }

  // Owned by the fixture from CreateSolution until Release. The problem, analysis and environment
  // globals borrow from it.
  Solution *run = nullptr;
  std::vector<std::string> files;
};

// One row of a table: a model, the check to run on it and everything the check should say.
// Messages are compared as whole lists, so a surplus, missing or reordered one fails the row.
struct Case {
  const char *name;
  Parts parts;
  Which check;
  std::vector<std::string> errors;    // every error message, in order
  // Not necessarily the number of messages. A missing iteration limit gives two messages, one for
  // the specific and one for the global value, yet counts once.
  int count;                          // what the check returns
  // Text sent to the message handler rather than the error handler. Such warnings do not add to
  // the count, and rows without any can leave the field out.
  std::vector<std::string> warnings = {};  // plain messages
};

// Parts with one change from the standard model.
template <class F>
Parts With(F change) {
  // Starts from a fresh default each time, so rows cannot influence one another. The lambda form
  // lets a row assign, append or change several fields inside a braced table.
  Parts p;
  change(p);
  return p;
}

// The messages of this group come in pairs: the specific value is reported missing first, then the
// global one that could have stood in for it. The pair counts as a single finding.
const std::string kNoStaticIt = "no static iteration limit given, (static-iterations)";
const std::string kNoStaticRelax = "no static relaxation factor given, (static-relaxation)";
const std::string kNoStaticTol = "no static tolerance factor given, (static-tolerance)";
const std::string kNoDynIt = "no dynamic iteration limit given, (dynamic-iterations)";
const std::string kNoDynRelax = "no dynamic relaxation factor given, (dynamic-relaxation)";
const std::string kNoDynTol = "no dynamic tolerance factor given, (dynamic-tolerance)";
const std::string kGlobalIt =
    "you must at least specify a global maximum iteration limit (max-iterations)";
const std::string kGlobalRelax =
    "you must at least specify a global relaxation factor (relaxation)";
const std::string kGlobalTol = "you must at least specify a global tolerance factor (tolerance)";
// Shared by the surface, subsurface and deployment rows, which all put the buoy "bare" at the
// second terminal.
const std::string kBareCdn = "second terminal buoy must have nonzero Cdn";
// Goes out as a plain message, so the rows list it under warnings and not under errors.
const std::string kNotSecondOrder =
    "warning: time integration is not O(dt^2) accurate given current parameters";
const std::string kRadius = "spectral radius (dynamic-rho) must be >= -1 and < 1.0";
const std::string kAlpha = "alpha_k and alpha_m integration parameters must be <= 0.5";

// Rows for the rules that depend on the problem type. They show which faults are reported together
// and where the check stops early.
std::vector<Case> TypeCases() {
  return {
      {"general without a vertical force",
       With([](Parts &p) {
         p.type = "general";
         p.t2 = "anchor = clump x-force = 100";
       }),
       Type,
       {"you must specify x-force and y-force for general problems"},
       1},
      {"general with both forces",
       With([](Parts &p) {
         // Both forces sit on the second terminal. The row above differs by the missing z-force
         // alone, and that is enough for a finding.
         p.type = "general";
         p.t2 = "anchor = clump x-force = 100 z-force = 50";
       }),
       Type,
       {},
       0},
      {"surface without depth or top buoy",
       With([](Parts &p) {
         // A depth of 0 counts as no depth. The two faults are independent, so both are reported,
         // depth first.
         p.type = "surface";
         p.environment = "depth = 0";
         p.t2 = "anchor = clump";
       }),
       Type,
       {"you must specify a depth value in surface problems",
        "second terminal must be a buoy in surface problems"},
       2},
      {"no gravity or water density",
       With([](Parts &p) { p.water = ""; }),
       Type,
       {"you must specify a positive gravity value (gravity)",
        "you must specify a positive water density (rho)"},
       2},
      {"surface buoy without drag",
       With([](Parts &p) {
         p.type = "surface";
         p.t2 = "buoy = bare";
       }),
       Type,
       {kBareCdn},
       1},
      {"surface complete", With([](Parts &p) { p.type = "surface"; }), Type, {}, 0},
      {"subsurface without depth",
       With([](Parts &p) { p.environment = "depth = 0"; }),
       Type,
       {"you must specify a depth value in subsurface problems"},
       1},
      {"subsurface without buoy",
       With([](Parts &p) { p.t2 = "anchor = clump"; }),
       Type,
       {"second terminal must be a buoy in subsurface problems"},
       1},
      {"subsurface buoy without drag",
       With([](Parts &p) { p.t2 = "buoy = bare"; }),
       Type,
       {kBareCdn},
       1},
      {"horizontal ends together",
       With([](Parts &p) {
         // Neither terminal has a position, so the two ends coincide and the span between them is
         // zero.
         p.type = "horizontal";
         p.t2 = "anchor = clump";
       }),
       Type,
       {"second terminal must be positioned away from first terminal"},
       1},
      {"riser ends together",
       With([](Parts &p) {
         // Both ends share a position away from the origin. A check that only looked for unset or
         // zero coordinates would miss this one; the positions have to be compared with each
         // other.
         p.type = "riser";
         p.t1 = "anchor = clump x = 5 y = 3 z = 0";
         p.t2 = "buoy = float x = 5 y = 3 z = 0";
       }),
       Type,
       {"second terminal must be positioned away from first terminal"},
       1},
      {"webster ends apart only across",
       With([](Parts &p) {
         // The ends differ in y alone, by 1. Separation along any single axis has to be enough, so
         // a comparison limited to x and z would wrongly report this model.
         p.type = "webster";
         p.t2 = "anchor = clump y = 1";
       }),
       Type,
       {},
       0},
      {"towing still ship",
       With([](Parts &p) {
         // Both ends are buoys here, with the ship at the second. It has no speed and the water
         // has no current, so nothing moves the line.
         p.type = "towing";
         p.t1 = "buoy = float";
         p.t2 = "buoy = vessel";
       }),
       Type,
       {"ship speed must be initially non-zero in towing problems"},
       1},
      {"towing speed as a formula counts as 0",
       With([](Parts &p) {
         // The speed depends on t, so it has no single value to take as the initial one. It is
         // treated as zero and gives the same message as a ship with no speed.
         p.type = "towing";
         p.t1 = "buoy = float";
         p.t2 = "buoy = vessel x-speed = 0.1 * t";
       }),
       Type,
       {"ship speed must be initially non-zero in towing problems"},
       1},
      {"towing ship under way",
       With([](Parts &p) {
         // A speed along y alone is enough, so the x component must not be the only one looked at.
         p.type = "towing";
         p.t1 = "buoy = float";
         p.t2 = "buoy = vessel y-speed = 2";
       }),
       Type,
       {},
       0},
      {"towing in a current",
       With([](Parts &p) {
         // The ship stands still, but moving water serves the same purpose, so no speed is
         // demanded.
         p.type = "towing";
         p.t1 = "buoy = float";
         p.t2 = "buoy = vessel";
         p.environment = "depth = 200 x-current = 0.5";
       }),
       Type,
       {},
       0},
      {"towing in a current file",
       With([](Parts &p) {
         // Naming a current file is enough for this check. The tests do not write such a file;
         // whether it can be opened is the concern of CheckCurrentFile.
         p.type = "towing";
         p.t1 = "buoy = float";
         p.t2 = "buoy = vessel";
         p.environment = "depth = 200 current-file = tides.cur";
       }),
       Type,
       {},
       0},
      {"drifter needs nothing",
       With([](Parts &p) {
         // Takes away depth and top buoy, which would be two findings in a surface problem, to
         // show that neither is demanded for this type.
         p.type = "drifter";
         p.t2 = "anchor = clump";
         p.environment = "depth = 0";
       }),
       Type,
       {},
       0},
      {"deployment lacking depth, drag and anchor",
       With([](Parts &p) {
         // Three faults at once. The expected list fixes their order: depth, then the top buoy's
         // drag, then the anchor.
         p.type = "deployment";
         p.environment = "depth = 0";
         p.t1 = "buoy = float";
         p.t2 = "buoy = bare";
       }),
       Type,
       {"you must specify a depth value in deployment problems", kBareCdn,
        "first terminal must be an anchor in deployment problems"},
       3},
      {"deployment without top buoy stops",
       With([](Parts &p) {
         // The first terminal is wrong too, but it goes unreported: without a top buoy the check
         // ends there. Compare the row above, where a buoy is present and the anchor fault is
         // listed.
         p.type = "deployment";
         p.t1 = "buoy = float";
         p.t2 = "anchor = clump";
       }),
       Type,
       {"second terminal must be a buoy in deployment problems"},
       1},
      {"deployment with a floating anchor",
       With([](Parts &p) {
         // The top buoy and the depth keep their good defaults, so the check gets as far as the
         // anchor's weight, which is -100 for cork.
         p.type = "deployment";
         p.t1 = "anchor = cork";
       }),
       Type,
       {"anchor must be negatively buoyant in deployment problems"},
       1},
      {"deployment complete", With([](Parts &p) { p.type = "deployment"; }), Type, {}, 0},
  };
}

// Rows for the numerical parameters. Limits may come from a static or dynamic setting or from the
// global one behind it; a finding is counted only when both are absent.
std::vector<Case> AnalysisCases() {
  return {
      {"static complete", Parts{}, Static, {}, 0},
      {"static nothing given",
       With([](Parts &p) { p.analysis = "duration = 1"; }),
       Static,
       {kNoStaticIt, kGlobalIt, kNoStaticRelax, kGlobalRelax, kNoStaticTol, kGlobalTol},
       3},
      {"static without iteration limits",
       With([](Parts &p) { p.analysis = "tolerance = 1e-6 relaxation = 0.1"; }),
       Static,
       {kNoStaticIt, kGlobalIt},
       1},
      {"static specific values suffice",
       With([](Parts &p) {
         // Replaces the whole line, so no global values remain. The three static ones are then
         // enough, without even a message about the missing globals.
         p.analysis = "static-iterations = 10 static-relaxation = 0.1 static-tolerance = 1e-5";
       }),
       Static,
       {},
       0},
      {"relaxation adapts up more than down",
       With([](Parts &p) { p.analysis += " relax-adapt-up = 1.2 relax-adapt-down = 1.1"; }),
       Static,
       {"upwards relaxation adaptive factor must be <= downwards factor"},
       1},
      {"auto meshing without smoothing",
       With([](Parts &p) { p.analysis += " mesh-amplification = 2"; }),
       Static,
       {"you must give a mesh smoothing length to use auto meshing"},
       1},
      {"dynamic complete", Parts{}, Dynamic, {}, 0},
      {"dynamic nothing given",
       With([](Parts &p) {
         // Static settings do not help a dynamic run. Three parameters lack both forms, giving six
         // messages but three findings; time step and duration add one each, which makes eight
         // messages and a count of 5.
         p.analysis = "static-iterations = 10 static-relaxation = 0.1 static-tolerance = 1e-5";
       }),
       Dynamic,
       {kNoDynIt, kGlobalIt, kNoDynRelax, kGlobalRelax, kNoDynTol, kGlobalTol,
        "you must provide a time step for dynamic analysis (time-step)",
        "you must provide a duration for dynamic analysis (duration)"},
       5},
      {"spectral radius 1",
       With([](Parts &p) { p.analysis += " dynamic-rho = 1"; }),
       Dynamic,
       {kRadius},
       1,
       {kNotSecondOrder}},
      {"spectral radius -1.5",
       With([](Parts &p) { p.analysis += " dynamic-rho = -1.5"; }),
       Dynamic,
       {kAlpha, kRadius},
       2},
      {"spectral radius -1 is the limit",
       With([](Parts &p) { p.analysis += " dynamic-rho = -1"; }),
       Dynamic,
       {},
       0},
      {"spectral radius -2 is not checked",
       With([](Parts &p) { p.analysis += " dynamic-rho = -2 dynamic-gamma = 0.5"; }),
       Dynamic,
       {},
       0},
      {"gamma off second order warns only",
       With([](Parts &p) { p.analysis += " dynamic-gamma = 0.6"; }),
       Dynamic,
       {},
       0,
       {kNotSecondOrder}},
      {"alpha above one half",
       With([](Parts &p) {
         // Both factors exceed one half but share one message and one count. With equal alphas and
         // gamma at 0.5 no accuracy warning is expected, so the row isolates the upper bound.
         p.analysis += " dynamic-gamma = 0.5 dynamic-alpha-k = 0.6 dynamic-alpha-m = 0.6";
       }),
       Dynamic,
       {kAlpha},
       1},
  };
}

// Rows for wave input and data files. Most of them append to the default environment and so keep
// its depth of 200.
std::vector<Case> EnvironmentCases() {
  return {
      {"waves complete",
       With([](Parts &p) {
         // Two components on one axis, both with amplitude and period. The wave-follower method
         // goes with wave input rather than velocity input.
         p.environment += " forcing-method = wave-follower x-wave = (1, 10, 0) (0.4, 5, 1)";
       }),
       EnvironmentCheck,
       {},
       0},
      {"wave components without period",
       With([](Parts &p) {
         // The middle number is the period. The y component has no period either, but its
         // amplitude is 0, so it passes. The z finding comes before the x one although x is
         // written first, and components are numbered from 1: the faulty x entry is the second.
         p.environment +=
             " x-wave = (1, 10, 0) (0.4, 0, 1) y-wave = (0, 0, 0) z-input = (0.2, 0, 0)";
       }),
       EnvironmentCheck,
       {"z forcing component 1 has non-zero amplitude but no period",
        "x forcing component 2 has non-zero amplitude but no period"},
       2},
      {"wave file with velocity forcing",
       With([](Parts &p) { p.environment += " wave-file = waves.txt"; }),
       EnvironmentCheck,
       {"use velocity-file (not wave-file) with velocity forcing"},
       1},
      {"wave file with wave forcing",
       With([](Parts &p) {
         // The same file setting as the row above becomes acceptable once the forcing method is a
         // wave method. The file need not exist for this check.
         p.environment += " forcing-method = froude-krylov wave-file = waves.txt";
       }),
       EnvironmentCheck,
       {},
       0},
      {"current file missing",
       With([](Parts &p) { p.environment += " current-file = \"no such tides.cur\""; }),
       CurrentFile,
       {"could not open current-file \"no such tides.cur\""},
       1},
      {"no current file", Parts{}, CurrentFile, {}, 0},
  };
}

// A nonlinear rope without its tension law. Cases append the t, te and tee lines, so the text ends
// in a newline and leaves nothing else missing but the axial stiffness.
const char *kRope =
    "    rope\n"
    "        type = nonlinear  d = 0.02  ei = 1  gj = 1\n";

// Rows for materials and buoys. Materials are reached through the main segments and buoys through
// the terminals, so an object has to be used in the layout before it can cause a finding.
std::vector<Case> ObjectCases() {
  return {
      {"materials complete 3d", Parts{}, Materials3D, {}, 0},
      {"nonlinear with a constant second derivative",
       With([](Parts &p) {
         // The second derivative is correct, since twice 1e7 is 2e7, but as a plain number it
         // counts as undefined. Derivatives are named by order in the messages: 0 for t, 1 for te
         // and 2 for tee.
         p.materials =
             std::string(kRope) + "        t = 1e6*e + 1e7*e*e  te = 1e6 + 2e7*e  tee = 2e7\n";
         // The new material must replace the wire in the line; merely defining it would leave it
         // unexamined.
         p.segments = "segment = { length = 100 material = rope nodes = (11, 1.0) }";
       }),
       Materials2D,
       {"2 derivative of T(e) must be defined for material rope"},
       1},
      {"nonlinear complete",
       With([](Parts &p) {
         // Adding 0*e leaves the value at 2e7 but makes tee a formula in e, which is what the
         // check accepts.
         p.materials = std::string(kRope) +
                       "        t = 1e6*e + 1e7*e*e  te = 1e6 + 2e7*e  tee = 2e7 + 0*e\n";
         p.segments = "segment = { length = 100 material = rope nodes = (11, 1.0) }";
       }),
       Materials3D,
       {},
       0},
      {"nonlinear without a law",
       With([](Parts &p) {
         // All three orders are missing, and with no law there is no axial stiffness either, which
         // makes the fourth finding.
         p.materials = kRope;
         p.segments = "segment = { length = 100 material = rope nodes = (11, 1.0) }";
       }),
       Materials2D,
       {"0 derivative of T(e) must be defined for material rope",
        "1 derivative of T(e) must be defined for material rope",
        "2 derivative of T(e) must be defined for material rope",
        "material rope has no axial stiffness (EA)"},
       4},
      {"no stiffness at all, once per main segment",
       With([](Parts &p) {
         // Only diameter and weight are given, so all three stiffnesses are missing.
         p.materials = "    limp\n        d = 0.01  w = 1\n";
         // The limp material is used twice with the wire between. It is reported for each segment
         // using it, three findings each, hence 6 and not 3.
         p.segments =
             "segment = { length = 50 material = limp nodes = (11, 1.0) }\n"
             "    segment = { length = 50 material = wire nodes = (11, 1.0) }\n"
             "    segment = { length = 50 material = limp nodes = (11, 1.0) }";
       }),
       Materials3D,
       {"material limp has no axial stiffness (EA)", "material limp has no bending stiffness (EI)",
        "material limp has no torsional stiffness (GJ)",
        "material limp has no axial stiffness (EA)", "material limp has no bending stiffness (EI)",
        "material limp has no torsional stiffness (GJ)"},
       6},
      {"no torsion passes in two dimensions",
       With([](Parts &p) {
         // Only gj is left out. The same material would be a finding under the three-dimensional
         // rules.
         p.materials = "    untwisted\n        d = 0.01  w = 1  ea = 1e6  ei = 1\n";
         p.segments = "segment = { length = 100 material = untwisted nodes = (11, 1.0) }";
       }),
       Materials2D,
       {},
       0},
      {"branch segments are not visited",
       With([](Parts &p) {
         // The limp material of the earlier row again, this time used in the branch alone.
         p.materials = "    limp\n        d = 0.01  w = 1\n";
         // The branch sits between two good wire segments. The check moves along the main line
         // only, so the limp segment inside the branch causes no finding.
         p.segments =
             "segment = { length = 50 material = wire nodes = (11, 1.0) }\n"
             "    branch = {\n"
             "        segment = { length = 40 material = limp nodes = (5, 1.0) }\n"
             "        terminal = { anchor = clump x = 60 }\n"
             "    }\n"
             "    segment = { length = 50 material = wire nodes = (11, 1.0) }";
       }),
       Materials3D,
       {},
       0},
      {"buoys complete", Parts{}, Buoys, {}, 0},
      {"buoy without a type or profile",
       With([](Parts &p) {
         // With neither type nor diameters the buoy is taken as axisymmetric, and the message asks
         // for the profile instead of for a type.
         p.buoys = "    blob\n        m = 10  cdn = 1\n";
         p.t2 = "buoy = blob";
       }),
       Buoys,
       {"axisymmetric buoys must have diameters defined"},
       1},
      {"profile buoy complete",
       With([](Parts &p) {
         // The type is still missing; the diameters list alone makes the description complete.
         p.buoys = "    cone\n        diameters = (0, 0) (1, 1)  m = 10  cdn = 1\n";
         p.t2 = "buoy = cone";
       }),
       Buoys,
       {},
       0},
      {"buoys at both ends",
       With([](Parts &p) {
         // The faults differ so that the messages tell the ends apart: the sphere at the first
         // terminal lacks d, the cylinder at the second has d but lacks h. The first terminal is
         // reported first.
         p.type = "towing";
         p.buoys =
             "    dot\n        type = sphere  m = 10\n"
             "    drum\n        type = cylinder  d = 1  m = 10\n";
         p.t1 = "buoy = dot";
         p.t2 = "buoy = drum";
       }),
       Buoys,
       {"spherical buoys must have d defined", "cylindrical buoys must have h defined"},
       2},
      {"capsule needs both sizes",
       With([](Parts &p) {
         // Has d but no h. The branch row further down has the opposite gap, h without d, and
         // expects the same message.
         p.buoys = "    pill\n        type = capsule  d = 1  m = 10  cdn = 1\n";
         p.t2 = "buoy = pill";
       }),
       Buoys,
       {"capsule buoys must have d and h defined"},
       1},
      {"general problems skip their buoys",
       With([](Parts &p) {
         // The sphere has no diameter and would be a finding elsewhere. It passes here because of
         // the problem type alone.
         p.type = "general";
         p.buoys = "    dot\n        type = sphere  m = 10\n";
         p.t2 = "buoy = dot x-force = 1 z-force = 1";
       }),
       Buoys,
       {},
       0},
      {"branch end buoys",
       With([](Parts &p) {
         // Two incomplete buoys with different messages, so the expected order shows which branch
         // each one came from.
         p.buoys =
             "    dot\n        type = sphere  m = 10\n"
             "    pill\n        type = capsule  h = 2  m = 10\n";
         // The middle branch ends in an anchor. It must be passed over without ending the walk, or
         // the pill in the third branch would go unreported.
         p.segments =
             "segment = { length = 50 material = wire nodes = (11, 1.0) }\n"
             "    branch = {\n"
             "        segment = { length = 40 material = wire nodes = (5, 1.0) }\n"
             "        terminal = { buoy = dot }\n"
             "    }\n"
             "    branch = {\n"
             "        segment = { length = 40 material = wire nodes = (5, 1.0) }\n"
             "        terminal = { anchor = clump x = 60 }\n"
             "    }\n"
             "    branch = {\n"
             "        segment = { length = 40 material = wire nodes = (5, 1.0) }\n"
             "        terminal = { buoy = pill }\n"
             "    }\n"
             "    segment = { length = 50 material = wire nodes = (11, 1.0) }";
       }),
       Branches,
       {"spherical buoys must have d defined", "capsule buoys must have d and h defined"},
       2},
  };
}

// Adds the table runner to the fixture, so the tests of whole tables share one loop.
class CheckCases : public Checks {
 protected:
  // A model that fails to load ends the whole table, because the assertion returns from this
  // function. Wrong messages or counts let the remaining rows run.
  void Run(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
      // Puts the row's name into failures, which would otherwise all point at the same few lines.
      SCOPED_TRACE(c.name);
      ASSERT_TRUE(LoadText(ModelText(c.parts)));
      // Kept in a variable so that all three comparisons describe the same single run; running the
      // check again would append its messages a second time.
      int count = RunCheck(c.check);
      EXPECT_EQ(errors, c.errors);
      EXPECT_EQ(count, c.count);
      EXPECT_EQ(messages, c.warnings);
    }
  }
};

TEST_F(CheckCases, ProblemTypes) { Run(TypeCases()); }
TEST_F(CheckCases, AnalysisParameters) { Run(AnalysisCases()); }
TEST_F(CheckCases, EnvironmentParameters) { Run(EnvironmentCases()); }
TEST_F(CheckCases, MaterialsAndBuoys) { Run(ObjectCases()); }

// A buoy type that no model text can give.
TEST_F(Checks, UndefinedBuoyType) {
  ASSERT_TRUE(LoadText(ModelText(Parts{})));
  // Index 2 is the second terminal, which holds the buoy float, so the expected message names it.
  // The type is overwritten after loading because the model must first be read and derived as a
  // good one.
  problem->terminal[2]->buoy->type = 17;
  EXPECT_EQ(CheckBuoyProperties(), 1);
  EXPECT_EQ(errors, std::vector<std::string>{"buoy float has undefined type"});
}

// Water the reader would have refused, as records built in code may hold:
// a negative depth and a gravity that is not a number.
TEST_F(Checks, ImpossibleWaterInTheRecords) {
  // A good model is loaded first, and just the two values under test are changed in its records.
  ASSERT_TRUE(LoadText(ModelText(Parts{})));
  environment->depth = -1;
  // NaN compares false with everything, so a test written as gravity <= 0 would let it through.
  // Expecting the message requires a check that accepts gravity only when it is really positive.
  environment->gravity = std::nan("");
  EXPECT_EQ(CheckTypeParameters(), 2);
  EXPECT_EQ(errors, (std::vector<std::string>{"you must specify a positive gravity value (gravity)",
                                              "water depth must not be negative (depth)"}));
}

// The example models set up without a finding in the checks of the
// solutions they are meant for: static always, dynamic and wave input when
// they give a duration; materials in two and three dimensions. Reading them
// is the loader's business, tested with it: a model that does not read is
// named in the skip message rather than failing the checks.
TEST_F(Checks, ExampleModelsPass) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(VARLO_SOURCE_DIR) / "examples";
  std::vector<fs::path> models;
  for (const auto &entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".vlo") models.push_back(entry.path());
  // Without this an empty or misplaced directory would give a loop that runs no checks.
  ASSERT_FALSE(models.empty());
  std::string unread;
  int checked = 0;
  for (const fs::path &model : models) {
    SCOPED_TRACE(model.filename().string());
    // Used as a plain condition, so a failed read is noted and skipped instead of failing the test
    // at once.
    if (!Load(model.string())) {
      unread += " " + model.filename().string();
      continue;
    }
    checked++;
    // The order in which the terms of a sum are evaluated is not fixed. That does no harm, because
    // the total must be 0 and the error list empty whichever check runs first.
    int findings = CheckTypeParameters() + CheckStaticParameters() + CheckMaterialProperties(1) +
                   CheckMaterialProperties(0) + CheckBuoyProperties() +
                   CheckBranchTerminalProperties() + CheckCurrentFile();
    // A model with no duration describes a static problem. The dynamic check would report its
    // duration as missing, so it is left out.
    if (analysis->duration != 0)
      findings += CheckDynamicParameters() + CheckEnvironmentParameters();
    EXPECT_EQ(findings, 0);
    // Checked besides the sum because a message need not be counted: the list also catches text
    // that came with a count of 0.
    EXPECT_EQ(errors, std::vector<std::string>{});
  }
  // If not one model reads, the test fails here; the skip below then does not hide that nothing
  // was checked.
  EXPECT_GT(checked, 0);
  if (!unread.empty()) GTEST_SKIP() << "examples that do not read:" << unread;
}

}  // namespace
