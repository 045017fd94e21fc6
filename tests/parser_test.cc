// Model file grammar: every section filled from text, the file-axis to
// internal-axis mapping, formula values with their source text, lists,
// messages, error recovery and successive parses.
//
// Each test parses a model text into fresh records the way the loader does
// (trees created, `line` 1, the Problem as message problem) and checks the
// fields against values worked out from the model text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "input/lexer.h"
#include "model/Tree.h"
#include "model/code.h"
#include "model/problem.h"
#include "solver/error.h"

namespace {

// Errors of the current parse, in the order the sink receives them. A captureless sink callback
// can reach it because it is global. Read does not empty it, so a test that parses more than once
// clears it between parses or expects the messages to add up.
std::vector<std::string> g_errors;

// The records of one parse; released with the object.
struct Reading {
  // The three records belong to this object. Pass a Reading by reference or unique_ptr: a copy
  // would hold the same pointers and release the records a second time.
  Problem *problem = nullptr;
  Analysis *analysis = nullptr;
  Environment *environment = nullptr;
  // Return value of Varlo_parse. It starts at -1 so that a text that could not be opened is not
  // taken for a successful parse, which gives 0. The tests below also meet 1 for a parse that
  // stopped at an error and 2 for an exhausted parser stack.
  int result = -1;

  // Whatever the accessors below return points into these records and is gone once the Reading is
  // destroyed or its unique_ptr is reassigned.
  ~Reading() {
    FreeProblem(problem);
    FreeAnalysis(analysis);
    FreeEnvironment(environment);
  }

  // Indexed from 1: slots 1 and 2 are the two ends of the main line. A slot is null when the
  // layout did not supply that terminal. Terminals of branches are reached through their Branch
  // instead.
  Terminal *terminal(int i) const { return problem->terminal[i]; }
  // Main-line and branch segments share one numbering but sit in two trees, so a number missing
  // from the first is looked up in the second. In the full mooring below, 1, 2 and 4 come from the
  // first tree and 3 from the second. The result is null if neither has the number.
  Segment *segment(unsigned n) const {
    Segment *s = FindSegment(problem->segment_tree, n);
    return s ? s : FindSegment(problem->branch_segment_tree, n);
  }
  Branch *branch(int n) const {
    // The tree search compares whole records, so a temporary Branch with just its number filled
    // serves as the key.
    Branch key;
    key.number = n;
    return static_cast<Branch *>(TreeSearch(problem->branch_tree, &key));
  }
  Material *material(const char *name) const { return FindMaterial(problem->material_tree, name); }
  Buoy *buoy(const char *name) const { return FindBuoy(problem->buoy_tree, name); }
  Anchor *anchor(const char *name) const { return FindAnchor(problem->anchor_tree, name); }
  Connector *connector(const char *name) const {
    return FindConnector(problem->connector_tree, name);
  }
};

// Parse `text` into new records, as the loader does.
std::unique_ptr<Reading> Read(const std::string &text, bool with_object_trees = true) {
  // The order of steps matters: the records and trees must exist and the globals must point at
  // them before the parser runs, because Varlo_parse takes no arguments and returns no more than a
  // status.
  auto r = std::make_unique<Reading>();
  Problem *p = r->problem = CreateProblem();
  r->analysis = CreateAnalysis();
  r->environment = CreateEnvironment();
  // These three trees are made for every parse, since layout blocks store their segments and
  // branches in them.
  p->segment_tree = TreeCreate(SegmentCompare);
  p->branch_segment_tree = TreeCreate(SegmentCompare);
  p->branch_tree = TreeCreate(BranchCompare);
  // With false the four object trees stay null, which lets one test see how the parser treats a
  // definition that has no tree to go into.
  if (with_object_trees) {
    p->material_tree = TreeCreate(MaterialCompare);
    p->buoy_tree = TreeCreate(BuoyCompare);
    p->anchor_tree = TreeCreate(AnchorCompare);
    p->connector_tree = TreeCreate(ConnectorCompare);
  }
  // File name and starting line make up the "test.vlo:1:" prefix that the expected messages carry.
  p->filename = "test.vlo";
  p->line = 1;
  // The parser reaches the records through this global. It goes on pointing at them after Read
  // returns, until the next Read or TearDown replaces it.
  ctl = ReadingContext{p, r->analysis, r->environment};
  SetMessageProblem(p);

  // fmemopen wants a writable buffer, so the text is copied. The size leaves out the terminating
  // null, so the lexer meets end of file right after the last character. The copy has to outlive
  // the stream that reads from it.
  std::string copy = text;
  FILE *f = fmemopen(copy.data(), copy.size(), "r");
  // The caller then gets empty records and a result still at -1, so its check of the result fails.
  if (!f) return r;
  // The lexer has to be pointed at the new stream before each parse; otherwise it would go on with
  // the input of the previous one.
  VarloInitLexer(f);
  r->result = Varlo_parse();
  std::fclose(f);
  // The line number belongs to the parse alone, so it goes back to 0 once the text has been read.
  p->line = 0;
  return r;
}

// Puts the message system into a known state around each test: errors are collected in g_errors,
// other messages are dropped, and the globals set by Read are cleared afterwards.
class ParserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    MessageSink sink{};
    // Storing the pointer in a vector of strings copies the characters, so the list does not
    // depend on how long the sender keeps its buffer.
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    // Ordinary messages are swallowed, so an empty g_errors means that no error was reported,
    // whatever else the parser had to say.
    sink.message = [](const char *, void *) {};
    SetMessageSink(&sink);
  }
  // Runs after the test body has ended and its Reading objects have released their records.
  // Without this reset, the message problem and ctl would keep pointing at freed memory.
  void TearDown() override {
    SetMessageSink(nullptr);
    SetMessageProblem(nullptr);
    ctl = ReadingContext{};
  }
};

// A layout around one terminal block's keys.
std::string Terminal1(const std::string &keys) {
  return "layout terminal = { " + keys + " } terminal = { } end";
}

// A layout with one segment block holding `keys`.
std::string Segment1(const std::string &keys) {
  // The block becomes segment(1), between two empty terminals. Line counting works as in
  // Terminal1.
  return "layout terminal = { } segment = { " + keys + " } terminal = { } end";
}

// ---------------------------------------------------------------------------

TEST_F(ParserTest, OnlyEndReadsCleanAndLeavesDefaults) {
  // The smallest text used here that parses without error, so what the records hold afterwards is
  // what their Create functions put there.
  auto r = Read("end\n");
  EXPECT_EQ(r->result, 0);
  EXPECT_TRUE(g_errors.empty());
  // Errors are counted in the Problem as well as sent to the sink, so the tests check both.
  EXPECT_EQ(r->problem->num_errors, 0u);
  // No layout section means no terminals: both slots stay null instead of pointing at empty
  // records.
  EXPECT_EQ(r->terminal(1), nullptr);
  EXPECT_EQ(r->terminal(2), nullptr);
  EXPECT_EQ(TreeSize(r->problem->segment_tree), 0);
  EXPECT_EQ(TreeSize(r->problem->material_tree), 0);
  EXPECT_EQ(r->problem->type, General);
  EXPECT_EQ(r->analysis->stall_limit, 200);
  EXPECT_EQ(r->analysis->sp_rho, -0.5);
  // A modulation that is not given stands at 1, not 0. The case "modulations" checks the same for
  // a key left out of a section that is present.
  EXPECT_EQ(r->environment->Ux_mod.value, 1.0);
  EXPECT_EQ(r->environment->num_components[2], 0);
}

// One model that uses every section. The order of the layout blocks matters: segment, segment,
// branch with one segment, segment gives the numbers 1, 2, 3 and 4. Commas between list entries
// are present in some places and missing in others, because the grammar takes both.
const char *kMooring = R"(/* A subsurface mooring with a side branch. */
problem description
    title = "Test mooring"
    type = subsurface

materials
    chain
        category = chains  color = gray
        d = 0.013  m = 3.8  wet = 32.5  EA = 1.5e7
        Cdn = 1.4  Cdt = 0.1
    wire
        d = 0.0095  EA = 4.5e6  wet = 2.6  type = nonlinear
        T = 1000*e + 5000*e*e
        cmn = 1  can = 0.5  am = 0.25  yield = 2e5  swl = 4e4

buoys
    float54
        type = sphere  d = 1.37  buoyancy = 6500  m = 300  cdn = 0.65
        diameters = (0, 0.5) (0.5, 1.37), (1.0, 0.5)

anchors
    clump  wet = 8000  mass = 900  mu = 0.6

connectors
    shackle  m = 1.2  wet = 10  d = 0.05  length = 0.1
    sensor   m = 5  wet = 20  cdn = 1.1  d = 0.2

layout
    terminal = { anchor = clump  z = 0.5  mu = 0.8 }
    segment = { length = 10  material = chain  nodes = (20, 1.0) }
    connector = shackle
    segment = { length = 1500  material = wire  nodes = (100, 0.5) (50, 0.5)
                attachments = sensor : [10, 20, 50], shackle : (1 150)
                bottom-spool-length = 20  bottom-spool-nodes = (10, 1)
                bottom-spool-pay = 0.5*t }
    branch = {
        segment = { length = 50  material = wire  nodes = (10, 1) }
        connector = pinned
        terminal = { buoy = float54  x = 100  node = 120 }
    }
    segment = { length = 20  material = chain  nodes = (5, 1) }
    terminal = { buoy = float54 }

environment
    rho = 1025  depth = 2000  gravity = 9.81
    x-current = {tidal} (0, 0.5) (2000, 0.1)
    y-current = 0.1
    x-wave = (1.5, 10, 0) (0.5, 6, 1.57)
    forcing-method = wave-follower
    input-type = regular

analysis parameters
    static-iterations = 500  dynamic-iterations = 50
    tolerance = 1e-6  static-solution = relaxation  static-initial-guess = catenary
    duration = 600  time-step = 0.1  dynamic-integration = temporal
    relax-stall-limit = 100

end
)";

TEST_F(ParserTest, CompleteMooringIsReadFieldByField) {
  auto r = Read(kMooring);
  // A failed parse ends the test here, since the lines below follow pointers that such a parse may
  // have left null.
  ASSERT_EQ(r->result, 0);
  // The streamed part is evaluated only when the check fails, that is when the list has an
  // element, so indexing it is in range. The same holds for front() in the table test further
  // down.
  EXPECT_TRUE(g_errors.empty()) << g_errors[0];
  Problem *p = r->problem;
  EXPECT_EQ(p->title, "Test mooring");
  EXPECT_EQ(p->type, Subsurface);

  Material *chain = r->material("chain");
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->category, "chains");
  EXPECT_EQ(chain->color, "gray");
  EXPECT_EQ(chain->d, 0.013);
  EXPECT_EQ(chain->m, 3.8);
  EXPECT_EQ(chain->wet, 32.5);
  EXPECT_EQ(chain->EA, 1.5e7);
  // A plain number given to a formula key is kept as a value with no expression, but its source
  // text is stored all the same.
  EXPECT_EQ(chain->Cdn.value, 1.4);
  EXPECT_FALSE(chain->Cdn.expr);
  EXPECT_EQ(chain->Cdn.text, "1.4");
  EXPECT_EQ(chain->Cdt.value, 0.1);
  // The chain names no type, so this is the default. Likewise the wire gives no category and ends
  // up with "user".
  EXPECT_EQ(chain->type, Linear);

  Material *wire = r->material("wire");
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->category, "user");
  EXPECT_EQ(wire->type, Nonlinear);
  // Element 0 of T holds the formula given with the key T. The keys te and tee fill elements 1 and
  // 2, as the case "material formulas" shows.
  ASSERT_TRUE(wire->T[0].expr);
  EXPECT_EQ(wire->T[0].text, "1000*e + 5000*e*e");
  // With e = 0.01: 1000 * 0.01 + 5000 * 0.0001 = 10 + 0.5 = 10.5.
  EXPECT_DOUBLE_EQ(EvalVar(wire->T[0], 0.01), 10.5);
  // Written cmn in the text and Cmn in the record. The chain spells its drag keys Cdn and Cdt
  // while other models here use cdn and cdt, so either letter case works for these keys.
  EXPECT_EQ(wire->Cmn, 1.0);
  EXPECT_EQ(wire->Can, 0.5);
  EXPECT_EQ(wire->amn, 0.25);  // "am" of a material is its normal added mass
  EXPECT_EQ(wire->yield, 2e5);
  EXPECT_EQ(wire->swl, 4e4);

  Buoy *b = r->buoy("float54");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->type, Sphere);
  EXPECT_EQ(b->d, 1.37);
  EXPECT_EQ(b->buoyancy, 6500.0);
  EXPECT_EQ(b->m, 300.0);
  EXPECT_EQ(b->Cdn, 0.65);
  // Three pairs in the text, with a comma after the second but none after the first. The list is
  // indexed from 1, so size() is 3 and the last valid index is 3 as well.
  ASSERT_EQ(b->num_diameters, 3);
  ASSERT_EQ(b->diameters.size(), 3u);
  EXPECT_EQ(b->diameters[1].level, 0.0);
  EXPECT_EQ(b->diameters[2].d, 1.37);
  EXPECT_EQ(b->diameters[3].level, 1.0);
  EXPECT_EQ(b->diameters[3].d, 0.5);

  Anchor *a = r->anchor("clump");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->wet, 8000.0);
  // The clump writes the long key mass, which fills the same field as m.
  EXPECT_EQ(a->m, 900.0);
  EXPECT_EQ(a->mu, 0.6);

  Connector *shackle = r->connector("shackle");
  Connector *sensor = r->connector("sensor");
  ASSERT_NE(shackle, nullptr);
  ASSERT_NE(sensor, nullptr);
  EXPECT_EQ(shackle->m, 1.2);
  EXPECT_EQ(shackle->wet, 10.0);
  EXPECT_EQ(shackle->d, 0.05);
  EXPECT_EQ(shackle->length, 0.1);
  EXPECT_EQ(sensor->Cdn, 1.1);

  // Main line: segments 1, 2 and 4; the branch took number 3.
  EXPECT_EQ(TreeSize(p->segment_tree), 3);
  // The branch segment is kept out of the main tree, so the size of the main tree counts the
  // segments between the two main terminals and nothing else.
  EXPECT_EQ(TreeSize(p->branch_segment_tree), 1);
  EXPECT_EQ(TreeSize(p->branch_tree), 1);
  ASSERT_NE(r->terminal(1), nullptr);
  ASSERT_NE(r->terminal(2), nullptr);
  // The parser stores the name as text and leaves matching it to an anchor record for later. The
  // case "terminal numbers" names a buoy and an anchor that its text never defines, and no error
  // results.
  EXPECT_EQ(r->terminal(1)->anchor_name, "clump");
  EXPECT_EQ(r->terminal(1)->x, 0.5);  // file z is the internal x
  // The terminal's own mu goes to friction and does not touch the anchor, whose mu stays 0.6 as
  // checked above.
  EXPECT_EQ(r->terminal(1)->friction, 0.8);
  EXPECT_EQ(r->terminal(2)->buoy_name, "float54");
  EXPECT_TRUE(r->terminal(2)->anchor_name.empty());

  Segment *s1 = FindSegment(p->segment_tree, 1);
  Segment *s2 = FindSegment(p->segment_tree, 2);
  Segment *s3 = FindSegment(p->branch_segment_tree, 3);
  Segment *s4 = FindSegment(p->segment_tree, 4);
  // The lookups return null for a number that is not in the tree, so all four are checked before
  // any is followed.
  ASSERT_TRUE(s1 && s2 && s3 && s4);
  EXPECT_EQ(s1->length, 10.0);
  EXPECT_EQ(s1->material_name, "chain");
  ASSERT_EQ(s1->num_dist, 1u);
  // Distribution entries are indexed from 1. Despite its name, percent holds a fraction as written
  // in the file: 1.0 for the whole chain, 0.5 and 0.5 for the two parts of the wire.
  EXPECT_EQ(s1->dist[1].nodes, 20);
  EXPECT_EQ(s1->dist[1].percent, 1.0);
  // A connector clause comes after its segment and is stored on the segment just read, here at the
  // joint between segments 1 and 2.
  EXPECT_EQ(s1->connector_name, "shackle");
  EXPECT_EQ(s1->connection, Spliced);
  EXPECT_EQ(s1->branch, nullptr);

  EXPECT_EQ(s2->material_name, "wire");
  ASSERT_EQ(s2->num_dist, 2u);
  EXPECT_EQ(s2->dist[2].nodes, 50);
  EXPECT_EQ(s2->dist[2].percent, 0.5);
  ASSERT_EQ(s2->num_attach, 2u);
  EXPECT_EQ(s2->attach[1].object_name, "sensor");
  // Square brackets give start, step and end: [10, 20, 50] has (50 - 10) / 20 + 1 = 3 nodes,
  // namely 10, 30 and 50. Round brackets list the nodes themselves, so (1 150) means just these
  // two.
  ASSERT_EQ(s2->attach[1].num_nodes, 3);
  EXPECT_EQ(s2->attach[1].nodes[1], 10);
  EXPECT_EQ(s2->attach[1].nodes[2], 30);
  EXPECT_EQ(s2->attach[1].nodes[3], 50);
  EXPECT_EQ(s2->attach[2].object_name, "shackle");
  ASSERT_EQ(s2->attach[2].num_nodes, 2);
  EXPECT_EQ(s2->attach[2].nodes[2], 150);
  EXPECT_EQ(s2->bottom_length, 20.0);
  ASSERT_EQ(s2->num_bottom_dist, 1u);
  EXPECT_EQ(s2->bottom_dist[1].nodes, 10);
  EXPECT_EQ(s2->bottom_pay.text, "0.5*t");
  // With t = 4: 0.5 * 4 = 2.
  EXPECT_DOUBLE_EQ(EvalVar(s2->bottom_pay, 4.0), 2.0);
  // What follows this segment is a branch and not a connector clause, so no name is stored. The
  // pinned connector inside the branch must not end up here either.
  EXPECT_TRUE(s2->connector_name.empty());

  // The branch leaves at the upper end of segment 2.
  Branch *br = r->branch(1);
  // Branches have a counter of their own: this is branch 1 although its segment is number 3.
  ASSERT_NE(br, nullptr);
  // A branch is tied to the last main-line segment read before it, and the link is kept on both
  // sides: segment_from here and branch_to on the segment. Both have to agree.
  EXPECT_EQ(br->segment_from, s2);
  ASSERT_EQ(s2->num_branch_to, 1u);
  EXPECT_EQ(s2->branch_to[1], br);
  EXPECT_EQ(s1->num_branch_to, 0u);
  ASSERT_EQ(br->num_segment, 1);
  // The branch holds a pointer to the very record stored in the branch segment tree, not a second
  // copy.
  EXPECT_EQ(br->segment[1], s3);
  EXPECT_EQ(s3->branch, br);
  // The word pinned is not a connector name. It sets the kind of connection and leaves
  // connector_name empty, while a real name such as shackle gives Spliced.
  EXPECT_EQ(s3->connection, Pinned);
  EXPECT_TRUE(s3->connector_name.empty());
  ASSERT_NE(br->terminal, nullptr);
  EXPECT_EQ(br->terminal->buoy_name, "float54");
  EXPECT_EQ(br->terminal->y, 100.0);  // file x is the internal y
  // The key node of a terminal fills loop_main_number, not a coordinate.
  EXPECT_EQ(br->terminal->loop_main_number, 120);
  EXPECT_EQ(s4->length, 20.0);

  Environment *e = r->environment;
  EXPECT_EQ(e->rho, 1025.0);
  EXPECT_EQ(e->depth, 2000.0);
  EXPECT_EQ(e->gravity, 9.81);
  // The word in braces before a current is its name. It is kept apart from the text, which starts
  // at the first table point.
  EXPECT_EQ(e->Uy.name, "tidal");
  EXPECT_EQ(e->Uy.text, "(0, 0.5) (2000, 0.1)");
  ASSERT_TRUE(e->Uy.expr);
  // Depth 1000 lies halfway between the points at 0 and 2000, so linear interpolation gives (0.5 +
  // 0.1) / 2 = 0.3.
  EXPECT_DOUBLE_EQ(EvalVar(e->Uy, 1000.0), 0.3);
  // File y is the internal z. A constant current without a name leaves both the expression and the
  // name empty.
  EXPECT_EQ(e->Uz.value, 0.1);
  EXPECT_FALSE(e->Uz.expr);
  EXPECT_TRUE(e->Uz.name.empty());
  // Waves are stored by internal direction, counted from 1: file z is 1, file x is 2 and file y is
  // 3. The components within a direction count from 0, unlike the lists of the segments.
  EXPECT_EQ(e->num_components[2], 2);
  EXPECT_EQ(e->amplitude[2][0], 1.5);
  EXPECT_EQ(e->period[2][0], 10.0);
  EXPECT_EQ(e->amplitude[2][1], 0.5);
  EXPECT_EQ(e->phase[2][1], 1.57);
  EXPECT_EQ(e->num_components[1], 0);
  EXPECT_EQ(e->forcing, WaveFollower);
  EXPECT_EQ(e->input_type, Regular);

  Analysis *an = r->analysis;
  EXPECT_EQ(an->static_it, 500);
  EXPECT_EQ(an->dynamic_it, 50);
  EXPECT_EQ(an->tolerance, 1e-6);
  EXPECT_EQ(an->static_solution, Relaxation);
  EXPECT_EQ(an->static_initial_guess, Catenary);
  EXPECT_EQ(an->duration, 600.0);
  EXPECT_EQ(an->dt, 0.1);
  EXPECT_EQ(an->integration, Temporal);
  // Replaces the default of 200 that the first test checks.
  EXPECT_EQ(an->stall_limit, 100);
}

// One key (or a few) and the field it must fill.
struct FieldCase {
  // Shown through SCOPED_TRACE when a check fails, since all cases share one loop.
  const char *name;
  std::string text;
  // Runs after the checks common to all cases. An ASSERT inside it leaves this function alone, so
  // the remaining cases are still tried.
  std::function<void(const Reading &)> check;
};

TEST_F(ParserTest, KeysFillTheirFieldsWithFileAxesMapped) {
  const FieldCase cases[] = {
      {"terminal position", Terminal1("x = 100 y = 5 z = -3"),
       [](const Reading &r) {
         // The axes are turned, not just renamed: file x becomes y, file y becomes z and file z
         // becomes x. Forces, speeds, thrusts, currents and winds follow the same mapping, so a
         // new key for an axis has to do so too.
         EXPECT_EQ(r.terminal(1)->y, 100.0);
         EXPECT_EQ(r.terminal(1)->z, 5.0);
         EXPECT_EQ(r.terminal(1)->x, -3.0);
       }},
      {"terminal forces", Terminal1("x-force = 1 y-force = 2 z-force = 3 tension = 4"),
       [](const Reading &r) {
         EXPECT_EQ(r.terminal(1)->yforce, 1.0);
         EXPECT_EQ(r.terminal(1)->zforce, 2.0);
         EXPECT_EQ(r.terminal(1)->xforce, 3.0);
         EXPECT_EQ(r.terminal(1)->tension, 4.0);
       }},
      {"terminal speeds", Terminal1("z-speed = t x-speed = 2*t y-speed = 3"),
       [](const Reading &r) {
         Terminal *t = r.terminal(1);
         ASSERT_TRUE(t->xspeed.expr);
         // This is the text of z-speed, the first key in the block, which shows that the mapping
         // goes by key and not by order in the file.
         EXPECT_EQ(t->xspeed.text, "t");
         EXPECT_EQ(EvalVar(t->xspeed, 7.0), 7.0);
         EXPECT_EQ(EvalVar(t->yspeed, 7.0), 14.0);
         EXPECT_EQ(t->zspeed.value, 3.0);
         EXPECT_FALSE(t->zspeed.expr);
       }},
      {"terminal thrusts", Terminal1("x-thrust = T*2 y-thrust = 1 z-thrust = t+1"),
       [](const Reading &r) {
         Terminal *t = r.terminal(1);
         EXPECT_EQ(EvalVar(t->ythrust, 3.0), 6.0);  // T is the time variable
         EXPECT_EQ(t->zthrust.value, 1.0);
         // z-thrust is t + 1 and lands on the internal x axis: at t = 3 it gives 4.
         EXPECT_EQ(EvalVar(t->xthrust, 3.0), 4.0);
       }},
      {"terminal pay rate and profile", Terminal1("pay-rate = t*f + 1 profile = x*2"),
       [](const Reading &r) {
         Terminal *t = r.terminal(1);
         // The arguments are bound in the order t, f: 2 * 3 + 1 = 7.
         EXPECT_EQ(EvalVar(t->pay, 2.0, 3.0), 7.0);
         // A formula with variables also has a stored value; here it is 1, which is what t*f + 1
         // gives with both letters at 0.
         EXPECT_EQ(t->pay.value, 1.0);
         EXPECT_EQ(EvalVar(t->profile, 3.0), 6.0);
       }},
      {"terminal numbers",
       Terminal1("release-time = 30 safety = 3 profile-turn-depth = 1 profile-range = 2 "
                 "profile-slope = 3 profile-ki = 4 profile-kd = 5 profile-kp = 6 pay-ki = 7 "
                 "pay-kd = 8 pay-kp = 9 max-pay-rate = 10 max-pay-length = 11 "
                 "flap-file = flaps.dat platform = ship1 anchor = a1"),
       [](const Reading &r) {
         Terminal *t = r.terminal(1);
         EXPECT_EQ(t->release, 30.0);
         EXPECT_EQ(t->safety, 3.0);
         EXPECT_EQ(t->profile_turn, 1.0);
         EXPECT_EQ(t->profile_H, 2.0);
         EXPECT_EQ(t->profile_m, 3.0);
         // The plain gains Ki, Kd and Kp belong to the profile keys, while the pay keys have
         // fields of their own. The numbers differ so that a mix-up of the two sets shows.
         EXPECT_EQ(t->Ki, 4.0);
         EXPECT_EQ(t->Kd, 5.0);
         EXPECT_EQ(t->Kp, 6.0);
         EXPECT_EQ(t->payKi, 7.0);
         EXPECT_EQ(t->payKd, 8.0);
         EXPECT_EQ(t->payKp, 9.0);
         EXPECT_EQ(t->max_pay, 10.0);
         EXPECT_EQ(t->max_out, 11.0);
         EXPECT_EQ(t->flap_file, "flaps.dat");
         // The key platform is another way to write buoy and fills the same name field.
         EXPECT_EQ(t->buoy_name, "ship1");
         EXPECT_EQ(t->anchor_name, "a1");
       }},
      {"segment spools",
       Segment1("top-spool-pay = t + 2*f + 3*u  top-spool-length = 40 "
                "top-spool-nodes = (3, 0.5), (4, 0.5) bottom-spool-length = 5"),
       [](const Reading &r) {
         Segment *s = r.segment(1);
         // Bound in the order t, f, u: 1 + 2 * 10 + 3 * 100 = 321. The three widely spaced
         // arguments make a swapped binding visible.
         EXPECT_EQ(EvalVar(s->top_pay, 1.0, 10.0, 100.0), 321.0);
         EXPECT_EQ(s->top_length, 40.0);
         EXPECT_EQ(s->bottom_length, 5.0);
         ASSERT_EQ(s->num_top_dist, 2u);
         EXPECT_EQ(s->top_dist[2].nodes, 4);
         // The spools keep their own distributions, so their nodes do not appear in the
         // distribution of the segment.
         EXPECT_EQ(s->num_dist, 0u);
       }},
      {"current variables bind depth, position, time",
       "environment y-current = 0.1*h + 10*x + 100*t end",
       [](const Reading &r) {
         // The arguments stand for h, x and t in that order: 0.1 * 1 + 10 * 2 + 100 * 3 = 320.1.
         EXPECT_DOUBLE_EQ(EvalVar(r.environment->Uz, 1.0, 2.0, 3.0), 320.1);
         EXPECT_FALSE(r.environment->Uy.expr);
       }},
      {"vertical current", "environment z-current = {\"up well\"} 0.3 end",
       [](const Reading &r) {
         EXPECT_EQ(r.environment->Ux.value, 0.3);
         // A name in braces may be quoted, which lets it contain a blank.
         EXPECT_EQ(r.environment->Ux.name, "up well");
         EXPECT_EQ(r.environment->Ux.text, "0.3");
       }},
      {"modulations", "environment z-current-modulation = 0.5 x-current-modulation = t end",
       [](const Reading &r) {
         EXPECT_EQ(r.environment->Ux_mod.value, 0.5);
         EXPECT_EQ(EvalVar(r.environment->Uy_mod, 0.25), 0.25);
         EXPECT_EQ(r.environment->Uz_mod.value, 1.0);
       }},
      {"winds", "environment x-wind = 2 y-wind = t end",
       [](const Reading &r) {
         EXPECT_EQ(r.environment->y_wind.value, 2.0);
         EXPECT_EQ(EvalVar(r.environment->z_wind, 9.0), 9.0);
       }},
      {"bottom", "environment bottom-elevation = x + 2*y bottom-stiffness = 1 "
                 "bottom-friction = 2 bottom-damping = 3 fill-fluid-density = 4 end",
       [](const Reading &r) {
         // The letters x and y in the formula bind to the first and second argument: 1 + 2 * 2 =
         // 5.
         EXPECT_EQ(EvalVar(r.environment->bottom_elevation, 1.0, 2.0), 5.0);
         EXPECT_EQ(r.environment->bottom_stiffness, 1.0);
         EXPECT_EQ(r.environment->bottom_friction, 2.0);
         EXPECT_EQ(r.environment->bottom_damping, 3.0);
         EXPECT_EQ(r.environment->fill_density, 4.0);
       }},
      {"wave directions",
       "environment y-input = (1, 2, 3) z-input = (4, 5, 6), (7, 8, 9) x-input = (1,1,1) "
       "y-wave = (9, 9, 9) end",
       [](const Reading &r) {
         Environment *e = r.environment;
         // The -input and -wave keys of one axis share a single list, and a later key starts that
         // list afresh. The count is therefore 1 and not 2.
         EXPECT_EQ(e->num_components[3], 1);
         EXPECT_EQ(e->amplitude[3][0], 9.0);  // the later y-wave replaced y-input
         EXPECT_EQ(e->num_components[1], 2);
         EXPECT_EQ(e->period[1][1], 8.0);
         EXPECT_EQ(e->phase[1][1], 9.0);
         EXPECT_EQ(e->num_components[2], 1);
       }},
      {"environment synonyms and files",
       "environment density = 1020 force-file = motion.dat wave-file = w.dat "
       "current-file = 'c.dat' input-type = random forcing-method = morison end",
       [](const Reading &r) {
         EXPECT_EQ(r.environment->rho, 1020.0);
         // The key force-file fills velocity_file, so look for this field when following what
         // happens to that file.
         EXPECT_EQ(r.environment->velocity_file, "motion.dat");
         EXPECT_EQ(r.environment->wave_file, "w.dat");
         EXPECT_EQ(r.environment->current_file, "c.dat");
         EXPECT_EQ(r.environment->input_type, Random);
         EXPECT_EQ(r.environment->forcing, Morison);
       }},
      {"material formulas",
       "materials rope Cdn = 1.2*u + v cdt = 0.01 te = 1000 tee = 0 T = e*1000 end",
       [](const Reading &r) {
         Material *m = r.material("rope");
         ASSERT_NE(m, nullptr);
         // With u = 1 and v = 2: 1.2 * 1 + 2 = 3.2.
         EXPECT_DOUBLE_EQ(EvalVar(m->Cdn, 1.0, 2.0), 3.2);
         EXPECT_EQ(m->Cdn.text, "1.2*u + v");
         EXPECT_EQ(m->Cdt.value, 0.01);
         EXPECT_EQ(m->T[1].value, 1000.0);
         EXPECT_EQ(m->T[2].value, 0.0);
         EXPECT_EQ(EvalVar(m->T[0], 0.5), 500.0);
       }},
      {"material numbers",
       "materials m1 EI = 1 GJ = 2 E = 3 G = 4 J = 5 I = 6 nu = 7 id = 8 A = 9 w = 10 "
       "length = 11 amn = 12 amt = 13 cmt = 14 cat = 15 bn = 16 bt = 17 "
       "comment = 'spare' end",
       [](const Reading &r) {
         Material *m = r.material("m1");
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->EI, 1.0);
         EXPECT_EQ(m->GJ, 2.0);
         EXPECT_EQ(m->E, 3.0);
         EXPECT_EQ(m->G, 4.0);
         EXPECT_EQ(m->J, 5.0);
         EXPECT_EQ(m->I, 6.0);
         EXPECT_EQ(m->nu, 7.0);
         EXPECT_EQ(m->id, 8.0);
         EXPECT_EQ(m->A, 9.0);
         EXPECT_EQ(m->w, 10.0);
         EXPECT_EQ(m->length, 11.0);
         EXPECT_EQ(m->amn, 12.0);
         EXPECT_EQ(m->amt, 13.0);
         EXPECT_EQ(m->Cmt, 14.0);
         EXPECT_EQ(m->Cat, 15.0);
         EXPECT_EQ(m->bn, 16.0);
         EXPECT_EQ(m->bt, 17.0);
         EXPECT_EQ(m->comment, "spare");
       }},
      {"buoy numbers",
       "platforms b1 draft = 1 cg = 2 h = 3 cl = 4 cdw = 5 sw = 6 cdt = 7 am = 8 b = 9 "
       "d = 2*pi type = ship end",
       [](const Reading &r) {
         // A section headed platforms fills the same tree as one headed buoys.
         Buoy *b = r.buoy("b1");
         ASSERT_NE(b, nullptr);
         EXPECT_EQ(b->draft, 1.0);
         EXPECT_EQ(b->cg, 2.0);
         EXPECT_EQ(b->h, 3.0);
         EXPECT_EQ(b->Cl, 4.0);
         EXPECT_EQ(b->Cdw, 5.0);
         EXPECT_EQ(b->Sw, 6.0);
         EXPECT_EQ(b->Cdt, 7.0);
         EXPECT_EQ(b->am, 8.0);
         EXPECT_EQ(b->b, 9.0);
         // Plain number keys take constant arithmetic and the name pi. The comparison is exact, so
         // the product must be worked out in double precision.
         EXPECT_EQ(b->d, 6.283185307179586);
         EXPECT_EQ(b->type, Ship);
       }},
      {"anchor and connector numbers",
       "anchors a1 cdt = 1 cdn = 2 d = 3 color = red connectors c1 cdt = 4 am = 5 "
       "category = 'in line' end",
       [](const Reading &r) {
         // The text goes from anchors straight to connectors: a new section heading closes the one
         // before it, with no end in between.
         ASSERT_NE(r.anchor("a1"), nullptr);
         EXPECT_EQ(r.anchor("a1")->Cdt, 1.0);
         EXPECT_EQ(r.anchor("a1")->Cdn, 2.0);
         EXPECT_EQ(r.anchor("a1")->d, 3.0);
         EXPECT_EQ(r.anchor("a1")->color, "red");
         ASSERT_NE(r.connector("c1"), nullptr);
         EXPECT_EQ(r.connector("c1")->Cdt, 4.0);
         EXPECT_EQ(r.connector("c1")->am, 5.0);
         EXPECT_EQ(r.connector("c1")->category, "in line");
       }},
      {"analysis parameters",
       "analysis parameters tolerance = 1e-3*2 static-tolerance = 1 "
       "static-outer-tolerance = 2 dynamic-tolerance = 3 current-steps = 4 "
       "max-iterations = 5 shooting-iterations = 6 static-outer-iterations = 7 "
       "relax-adapt-up = 8 relax-adapt-down = 9 mesh-smoothing-length = 10 "
       "mesh-amplification = 11 dynamic-alpha-k = 12 dynamic-alpha-m = 13 "
       "dynamic-lambda = 0.3 dynamic-gamma = 14 relaxation = 15 dynamic-relaxation = 16 "
       "static-relaxation = 17 static-outer-relaxation = 18 time-step-adapt-factor = 19 "
       "time-step-adapt-levels = 20 ramp-time = 21 viva-time-step = 22 "
       "viva-iterations = 23 viva-decimate = 24 static-solution = shooting "
       "static-initial-guess = relaxation end",
       [](const Reading &r) {
         Analysis *a = r.analysis;
         // 1e-3 * 2 is worked out while reading. Keys with integer fields are stricter: a later
         // case shows max-iterations rejecting 10*10.
         EXPECT_DOUBLE_EQ(a->tolerance, 0.002);
         EXPECT_EQ(a->static_tolerance, 1.0);
         EXPECT_EQ(a->outer_tolerance, 2.0);
         EXPECT_EQ(a->dynamic_tolerance, 3.0);
         EXPECT_EQ(a->current_steps, 4);
         EXPECT_EQ(a->maxit, 5u);
         EXPECT_EQ(a->shooting_it, 6);
         EXPECT_EQ(a->outer_it, 7);
         EXPECT_EQ(a->relax_up, 8.0);
         EXPECT_EQ(a->relax_down, 9.0);
         EXPECT_EQ(a->mesh_smooth, 10.0);
         EXPECT_EQ(a->mesh_amplify, 11.0);
         EXPECT_EQ(a->alpha_k, 12.0);
         EXPECT_EQ(a->alpha_m, 13.0);
         // The key dynamic-lambda sets sp_rho, whose default is -0.5.
         EXPECT_EQ(a->sp_rho, 0.3);
         EXPECT_EQ(a->gamma, 14.0);
         EXPECT_EQ(a->relaxation, 15.0);
         EXPECT_EQ(a->dynamic_relaxation, 16.0);
         EXPECT_EQ(a->static_relaxation, 17.0);
         EXPECT_EQ(a->outer_relaxation, 18.0);
         EXPECT_EQ(a->adapt_factor, 19);
         EXPECT_EQ(a->adapt_levels, 20);
         EXPECT_EQ(a->ramp_time, 21.0);
         EXPECT_EQ(a->viva_dt, 22.0);
         EXPECT_EQ(a->viva_iterations, 23);
         EXPECT_EQ(a->viva_decimate, 24);
         EXPECT_EQ(a->static_solution, Shooting);
         // Relaxation is accepted for the initial guess as well as for the solution. The solution
         // is set to shooting here so that the two fields cannot be confused.
         EXPECT_EQ(a->static_initial_guess, Relaxation);
       }},
      {"problem type synonym and last title wins",
       "problem description title = first TYPE = tensioned title = second end",
       [](const Reading &r) {
         // The value tensioned is stored as Webster. The key is in capitals on purpose, to show
         // that letter case does not matter.
         EXPECT_EQ(r.problem->type, Webster);
         EXPECT_EQ(r.problem->title, "second");
       }},
      {"a second end between sections",
       "environment depth = 50 end analysis parameters duration = 5 end",
       [](const Reading &r) {
         // An end followed by another section does not stop the parse: the duration after it is
         // still read.
         EXPECT_EQ(r.environment->depth, 50.0);
         EXPECT_EQ(r.analysis->duration, 5.0);
       }},
      {"node distributions", Segment1("nodes = (10, 0.5) (11, 0.5)"),
       [](const Reading &r) {
         Segment *s = r.segment(1);
         ASSERT_EQ(s->num_dist, 2u);
         EXPECT_EQ(s->dist[1].nodes, 10);
         EXPECT_EQ(s->dist[2].nodes, 11);
         EXPECT_EQ(s->dist[2].percent, 0.5);
       }},
      {"attachment forms",
       Segment1("attachments = sensor : [1, 2, 9] tag : () 'odd name' : (4, 5 6), "
                "down : [3, 3, 9] one : [5, 2, 4]"),
       [](const Reading &r) {
         Segment *s = r.segment(1);
         ASSERT_EQ(s->num_attach, 5u);
         EXPECT_EQ(s->attach[1].object_name, "sensor");
         // [1, 2, 9] gives (9 - 1) / 2 + 1 = 5 nodes: 1, 3, 5, 7, 9. The member items is the
         // underlying vector, so the comparison covers the whole list and its length.
         EXPECT_EQ(s->attach[1].nodes.items, (std::vector<int>{1, 3, 5, 7, 9}));
         EXPECT_EQ(s->attach[1].num_nodes, 5);
         // Empty brackets are legal. They give an attachment that is counted but has no nodes.
         EXPECT_EQ(s->attach[2].num_nodes, 0);
         EXPECT_EQ(s->attach[3].object_name, "odd name");
         EXPECT_EQ(s->attach[3].nodes.items, (std::vector<int>{4, 5, 6}));
         // [3, 3, 9] gives (9 - 3) / 3 + 1 = 3 nodes, so the end value is included when the steps
         // reach it.
         EXPECT_EQ(s->attach[4].nodes.items, (std::vector<int>{3, 6, 9}));
         // (4 - 5) / 2 + 1 = 1 with integer division: the start alone.
         EXPECT_EQ(s->attach[5].nodes.items, (std::vector<int>{5}));
       }},
      {"connector clause with a name",
       "layout terminal = { } segment = { } connector = shackle segment = { } "
       "connector = pinned terminal = { } end",
       [](const Reading &r) {
         EXPECT_EQ(r.segment(1)->connector_name, "shackle");
         EXPECT_EQ(r.segment(1)->connection, Spliced);
         EXPECT_TRUE(r.segment(2)->connector_name.empty());
         EXPECT_EQ(r.segment(2)->connection, Pinned);
       }},
      {"a key given twice keeps the last value",
       "materials m1 d = 1 Cdn = u d = 2 Cdn = 3 end",
       [](const Reading &r) {
         EXPECT_EQ(r.material("m1")->d, 2.0);
         EXPECT_EQ(r.material("m1")->Cdn.value, 3.0);
         // The constant given last has to clear the expression left by the earlier Cdn = u;
         // otherwise the old formula would still be evaluated in its place.
         EXPECT_FALSE(r.material("m1")->Cdn.expr);
         EXPECT_EQ(r.material("m1")->Cdn.text, "3");
       }},
      {"deep nesting grows the parser stack",
       "environment depth = " + std::string(3000, '(') + "7" + std::string(3000, ')') + " end",
       [](const Reading &r) { EXPECT_EQ(r.environment->depth, 7.0); }},
  };
  for (const FieldCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case must start with an empty list, or an error in one case would make all later ones
    // fail too.
    g_errors.clear();
    auto r = Read(c.text);
    EXPECT_EQ(r->result, 0);
    // These common checks are not fatal, so the check of the fields below also runs and shows how
    // far the parse got.
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
    EXPECT_EQ(r->problem->num_errors, 0u);
    c.check(*r);
  }
}

TEST_F(ParserTest, FormulaTextIsKeptCanonically) {
  struct TextCase {
    std::string text;
    const char *want;
  };
  // Each run of blanks, tabs and line breaks becomes one blank, and blanks at the ends go. Blanks
  // are not added or removed anywhere else, so ") +" and ")+" stay different. Comments are kept.
  // The text stops where the next key begins.
  const TextCase cases[] = {
      {Terminal1("z-speed =   0.5 *\n\t t\n  x = 1"), "0.5 * t"},
      {Terminal1("z-speed = (0, 0)\n   (5, 5) +"), "(0, 0) (5, 5) +"},
      {Terminal1("z-speed = (0, 0) (5, 5)+"), "(0, 0) (5, 5)+"},
      {Terminal1("z-speed = t > 2 ? sin(t) : pow(t, 2)"), "t > 2 ? sin(t) : pow(t, 2)"},
      {Terminal1("z-speed = t /* ramp */ * 2"), "t /* ramp */ * 2"},
      {Terminal1("z-speed = t"), "t"},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Read(c.text);
    // Ends the whole test on failure, because the next line follows the terminal pointer.
    ASSERT_EQ(r->result, 0);
    EXPECT_EQ(r->terminal(1)->xspeed.text, c.want);
  }
  // The cyclic table evaluates with its period: 12 reduces to 2.
  auto r = Read(Terminal1("z-speed = (0, 0) (5, 5) + y = 1"));
  // The letter y after the plus could be taken for an operand. It has to be read as the next key,
  // with the plus closing the table as its mark for repeating; the check of z below confirms it.
  EXPECT_EQ(r->terminal(1)->xspeed.text, "(0, 0) (5, 5) +");
  EXPECT_DOUBLE_EQ(EvalVar(r->terminal(1)->xspeed, 12.0), 2.0);
  EXPECT_EQ(r->terminal(1)->z, 1.0);
  EXPECT_TRUE(g_errors.empty());
}

// A model text and the messages it must give, in order.
struct MessageCase {
  const char *name;
  std::string text;
  // Compared as a whole with g_errors. An empty list means that the text must give no error at
  // all.
  std::vector<std::string> messages;
};

TEST_F(ParserTest, ModelErrorsAreReportedWithTheirPlace) {
  // Ten entries of two nodes each: one more than a segment can hold, and enough nodes in each
  // entry to avoid the message about too few.
  std::string ten_dists = "nodes =";
  for (int i = 0; i < 10; i++) ten_dists += " (2, 0.1)";
  // Eleven triples, one more than a wave direction can hold.
  std::string eleven_triples = "environment x-wave =";
  for (int i = 0; i < 11; i++) eleven_triples += " (1, 2, 3)";
  // Line breaks in the texts put the faulty key on a chosen line, so the number in the prefix
  // shows where an error is placed. Several rows carry on with valid input on the next line, to
  // prove that the place is that of the value and not of the token read after it.
  const MessageCase cases[] = {
      {"duplicate material", "materials\nchain d = 1\nchain d = 2\nend",
       {"test.vlo:3: material chain is previously defined"}},
      {"duplicate buoy", "buoys\nb1\nb1 d = 2\nend", {"test.vlo:3: buoy b1 is previously defined"}},
      {"duplicate anchor", "anchors a1 anchors\n a1 end",
       {"test.vlo:2: anchor a1 is previously defined"}},
      {"duplicate connector", "connectors c1\nc2\nc1\nend",
       {"test.vlo:3: connector c1 is previously defined"}},
      {"too few nodes", Segment1("nodes = (1, 100)"),
       {"test.vlo:1: segment must have at least 2 nodes"}},
      {"too few top spool nodes", Segment1("top-spool-nodes = (1, 1)"),
       {"test.vlo:1: top spool of segment must have at least 2 nodes"}},
      {"too few bottom spool nodes", Segment1("bottom-spool-nodes = (0, 1) (1, 0)"),
       {"test.vlo:1: bottom spool of segment must have at least 2 nodes"}},
      {"integer key given a formula", "analysis parameters\nmax-iterations = 10*10\nend",
       {"test.vlo:2: syntax error"}},
      {"variable in a number", "analysis parameters tolerance = x == 2 end",
       {"test.vlo:1: invalid variable x in expression"}},
      {"letters of one key are not legal for the next",
       Terminal1("profile = x*2\nz-speed = x + t\npay-rate = f*t*x"),
       {"test.vlo:2: invalid variable x in expression",
        "test.vlo:3: invalid variable x in expression"}},
      {"tension letter outside pay rate", Terminal1("z-speed = f"),
       {"test.vlo:1: invalid variable T in expression"}},
      {"table out of order", Terminal1("\nz-speed = (0, 1) (2, 3) (1, 4)"),
       {"test.vlo:2: point not in nondecreasing order"}},
      {"missing final end", "environment depth = 10\n", {"test.vlo:2: syntax error"}},
      {"key accepted nowhere", Terminal1("buoyancy-head = 1"), {"test.vlo:1: syntax error"}},
      {"current profile key accepted nowhere", "environment\nx-current-profile = 1\nend",
       {"test.vlo:2: syntax error"}},
      {"more than nine distribution entries", Segment1(ten_dists),
       {"test.vlo:1: more than 9 node distribution entries are not supported; "
        "the rest are ignored"}},
      {"more than ten wave components", eleven_triples + " end",
       {"test.vlo:1: more than 10 wave components are not supported; the rest are ignored"}},
      {"attachment step zero", Segment1("attachments = s : [1, 0, 5]"),
       {"test.vlo:1: attachment s has an invalid node range [1, 0, 5]"}},
      {"attachment range backwards", Segment1("attachments = s : [5, 1, 3]"),
       {"test.vlo:1: attachment s has an invalid node range [5, 1, 3]"}},
      // Numbers the records cannot hold, reported where they are written
      // (not where the parser's look-ahead stands, the line after).
      {"integer beyond the int range", "analysis parameters\nstatic-iterations = 2147483648\nend",
       {"test.vlo:2: integer 2147483648 is out of range (at most 2147483647; write a larger "
        "number as a real)"}},
      {"long integer quoted in part", "materials rope\nea = 123456789012345678901234567890\nend",
       {"test.vlo:2: integer 123456789012345678901234... is out of range (at most 2147483647; "
        "write a larger number as a real)"}},
      {"real literal overflowing", "environment\ndepth = 1e999\nend",
       {"test.vlo:2: number 1e999 is out of range"}},
      {"overflowing literal inside a formula", Terminal1("z-speed = 2.5E+400 * t"),
       {"test.vlo:1: number 2.5E+400 is out of range"}},
      {"number overflowing as it is worked out", "environment\ndepth = 1e300 * 1e300\nrho = 1\nend",
       {"test.vlo:2: value is not a finite number"}},
      {"constant formula overflowing", "materials rope\ncdn = exp(1000)\nd = 1\nend",
       {"test.vlo:2: value is not a finite number"}},
      {"formula of a variable is left to its use", "materials rope cdn = exp(1000 + u) end", {}},
      {"table point overflowing", Terminal1("\nz-speed = (0, 1) (1, pow(10, 400))"),
       {"test.vlo:2: value is not a finite number"}},
      {"table of one point", "environment\nx-current = (0, 0.5)\nrho = 1\nend",
       {"test.vlo:2: a table needs at least two points"}},
      {"cyclic table of one point", Terminal1("z-speed = (5, 1) +"),
       {"test.vlo:1: a table needs at least two points"}},
      {"buoy profile of one pair", "buoys\nb1 diameters = (0, 1)\nm = 1\nend",
       {"test.vlo:2: buoy b1: diameters need at least two pairs (level, diameter)"}},
      {"third main terminal",
       "layout terminal = { } terminal = { }\nlayout terminal = { x = 1 } terminal = { } end",
       {"test.vlo:2: a layout has only two terminals; terminal 3 is ignored",
        "test.vlo:2: a layout has only two terminals; terminal 4 is ignored"}},
  };
  for (const MessageCase &c : cases) {
    SCOPED_TRACE(c.name);
    g_errors.clear();
    auto r = Read(c.text);
    // Comparing whole lists catches extra messages and a wrong order as well as missing ones.
    EXPECT_EQ(g_errors, c.messages);
    EXPECT_EQ(r->problem->num_errors, c.messages.size());
  }
}

TEST_F(ParserTest, FirstDefinitionStandsAndLaterKeysGoNowhere) {
  auto r = Read(
      "materials chain d = 1 Cdn = 1.5 chain d = 2 Cdn = u wet = 7\n"
      "buoys b1 diameters = (0, 1) (1, 1) b1 d = 5 diameters = (0, 2) (1, 3) end");
  // A repeated definition is reported, but it is not a syntax error, so the parse still succeeds.
  EXPECT_EQ(r->result, 0);
  ASSERT_EQ(g_errors.size(), 2u);
  // The second chain adds no record, and its keys must not reach the first one.
  EXPECT_EQ(TreeSize(r->problem->material_tree), 1);
  Material *m = r->material("chain");
  EXPECT_EQ(m->d, 1.0);
  EXPECT_EQ(m->Cdn.value, 1.5);
  EXPECT_FALSE(m->Cdn.expr);
  // The wet weight stands in the rejected block only. Zero here shows that the two blocks are not
  // merged, not even for keys the first one left out.
  EXPECT_EQ(m->wet, 0.0);
  Buoy *b = r->buoy("b1");
  EXPECT_EQ(b->d, 0.0);
  // The pairs of the rejected buoy are neither appended to the first list nor put in its place.
  ASSERT_EQ(b->num_diameters, 2);
  EXPECT_EQ(b->diameters[1].d, 1.0);
}

TEST_F(ParserTest, ObjectsOfAKindWithoutATreeAreRejected) {
  auto r = Read("anchors a1 wet = 5 end", /*with_object_trees=*/false);
  EXPECT_EQ(r->result, 0);
  // Without a tree the anchor cannot be stored, and the parser reports this with the same message
  // as a repeated name. Its keys are still read, so nothing else is reported and the result is 0.
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:1: anchor a1 is previously defined"}));
}

TEST_F(ParserTest, ListsBeyondTheRecordsAreCutNotOverrun) {
  // Ten distribution entries: nine kept.
  std::string dists = "nodes =";
  // The node counts run from 1 to 10, so each entry can be recognised by its count: index 9 must
  // hold 9, and the entry with 10 is the one dropped.
  for (int i = 1; i <= 10; i++) dists += " (" + std::to_string(i) + ", 0.1)";
  auto r = Read(Segment1(dists));
  ASSERT_EQ(r->segment(1)->num_dist, 9u);
  EXPECT_EQ(r->segment(1)->dist[9].nodes, 9);

  // Eleven wave components: ten kept.
  std::string waves = "environment z-input =";
  for (int i = 1; i <= 11; i++) waves += " (" + std::to_string(i) + ", 1, 0)";
  // The new parse is complete before the assignment releases the previous Reading, so pointers
  // taken from the old one are not valid past this line.
  r = Read(waves + " end");
  ASSERT_EQ(r->environment->num_components[1], 10);
  // Components count from 0, so index 9 is the tenth and last one kept, whose amplitude is 10.
  EXPECT_EQ(r->environment->amplitude[1][9], 10.0);

  // Ten branches at one segment and ten segments in one branch: nine joined.
  std::string layout = "layout terminal = { } segment = { }";
  // These ten branches have no segments of their own, so they use up branch numbers 1 to 10 and
  // leave segment number 2 for the first segment of branch 11.
  for (int i = 0; i < 10; i++) layout += " branch = { terminal = { } }";
  layout += " branch = {";
  for (int i = 0; i < 10; i++) layout += " segment = { }";
  layout += " terminal = { } } terminal = { } end";
  g_errors.clear();
  r = Read(layout);
  EXPECT_EQ(g_errors,
            (std::vector<std::string>{
                "test.vlo:1: segment 1 has more than 9 branches; branch 10 is not joined to it",
                "test.vlo:1: segment 1 has more than 9 branches; branch 11 is not joined to it",
                "test.vlo:1: branch 11 has more than 9 segments; segment 11 is not part of it"}));
  Segment *s1 = r->segment(1);
  EXPECT_EQ(s1->num_branch_to, 9u);
  // Branches 10 and 11 are missing from the list of segment 1 but still exist in the tree with
  // their contents.
  EXPECT_EQ(TreeSize(r->problem->branch_tree), 11);
  Branch *b11 = r->branch(11);
  ASSERT_NE(b11, nullptr);
  EXPECT_EQ(b11->num_segment, 9);
  // The segments of branch 11 have the numbers 2 to 11, because the main line used 1. The ninth of
  // them is therefore number 10.
  EXPECT_EQ(b11->segment[9]->number, 10u);
  // Segment 11 was refused by the branch but remains in the tree, which is why there are ten here
  // against nine in the branch.
  EXPECT_EQ(TreeSize(r->problem->branch_segment_tree), 10);

  // A table of 1100 points: reported, the table does not grow past its limit.
  std::string table = "z-speed =";
  // The positions increase from point to point, so no message about their order gets in the way.
  for (int i = 0; i < 1100; i++) table += " (" + std::to_string(i) + ", 1)";
  g_errors.clear();
  r = Read(Terminal1(table));
  ASSERT_FALSE(g_errors.empty());
  // The message only has to be among those reported; this check does not say how often it comes or
  // what else is there.
  EXPECT_NE(std::find(g_errors.begin(), g_errors.end(),
                      "test.vlo:1: a table of more than 1024 points is not supported; "
                      "the rest are ignored"),
            g_errors.end());

  // An attachment range of more than 1024 nodes: the first 1024 are kept.
  g_errors.clear();
  r = Read(Segment1("attachments = s : [1, 1, 5000]"));
  EXPECT_EQ(g_errors, (std::vector<std::string>{
                          "test.vlo:1: attachment s lists more than 1024 nodes; "
                          "the rest are ignored"}));
  ASSERT_EQ(r->segment(1)->attach[1].num_nodes, 1024);
  // Node lists are indexed from 1, so 1024 is the last valid index. With start 1 and step 1 each
  // node number equals its index.
  EXPECT_EQ(r->segment(1)->attach[1].nodes[1024], 1024);
}

TEST_F(ParserTest, ReadingGoesOnAfterSyntaxErrors) {
  // Two errors far apart, in different sections; the keys around them are
  // still read.
  auto r = Read(
      "environment\n"
      "  depth = 100\n"
      "  rho = = 3\n"
      "  gravity = 9.81\n"
      "\n"
      "analysis parameters\n"
      "  tolerance = 1e-4\n"
      "  duration = ]\n"
      "  time-step = 0.5\n"
      "end\n");
  // The list is exact, so neither error may set off further messages while the parser looks for a
  // place to resume.
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:3: syntax error",
                                                 "test.vlo:8: syntax error"}));
  EXPECT_EQ(r->problem->num_errors, 2u);
  // An error from which the parser recovers leaves the result at 0. A caller that wants to know
  // whether the model was read without errors has to look at num_errors as well.
  EXPECT_EQ(r->result, 0);
  EXPECT_EQ(r->environment->depth, 100.0);
  // The key right after the faulty one is read, so recovery skips no more than the broken entry.
  EXPECT_EQ(r->environment->gravity, 9.81);
  EXPECT_EQ(r->analysis->tolerance, 1e-4);
  EXPECT_EQ(r->analysis->dt, 0.5);
}

TEST_F(ParserTest, RecoveryInsideLayoutBlocks) {
  auto r = Read(
      "layout\n"
      "terminal = { anchor = a1 x = ) y = 2 }\n"
      "segment = { length = 5 material = ] nodes = (3, 1) }\n"
      "segment = { length = 6 }\n"
      "terminal = { buoy = b1 }\n"
      "end\n");
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:2: syntax error",
                                                 "test.vlo:3: syntax error"}));
  EXPECT_EQ(r->result, 0);
  EXPECT_EQ(r->terminal(1)->anchor_name, "a1");
  // Follows the error within the same block, so the parser resumes at the next key and not just at
  // the closing brace. File y is the internal z.
  EXPECT_EQ(r->terminal(1)->z, 2.0);
  EXPECT_EQ(r->segment(1)->length, 5.0);
  // The keys on both sides of the faulty material are kept: the length before it and the nodes
  // after it.
  EXPECT_EQ(r->segment(1)->num_dist, 1u);
  EXPECT_EQ(r->segment(2)->length, 6.0);
  EXPECT_EQ(r->terminal(2)->buoy_name, "b1");
}

TEST_F(ParserTest, AbandonedFormulaLeavesNoLettersOrTextBehind) {
  // The error inside the speed formula drops it; the next formula key must
  // not inherit its letters or its copied text.
  auto r = Read(Terminal1("z-speed = t + * 2\nx = t\ny-speed = 2*t"));
  // The second message is the one wanted: x takes a plain number, where t is not legal. If the
  // letters of the broken speed formula were still allowed, t would pass here without a message.
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:1: syntax error",
                                                 "test.vlo:2: invalid variable t in expression"}));
  // File y is the internal z. Text copied for the broken formula would show up in front of this
  // one.
  EXPECT_EQ(r->terminal(1)->zspeed.text, "2*t");
}

TEST_F(ParserTest, HeaderErrorsResumeInTheBlock) {
  auto r = Read(
      "layout\n"
      "terminal { anchor = a1 }\n"
      "segment = { length = 3 }\n"
      "brnch = { segment = { length = 4 } terminal = { buoy = b2 } }\n"
      "terminal = { buoy = b1 }\n"
      "end\n");
  // Two kinds of broken header: the equals sign missing after terminal, and a misspelt branch
  // keyword. Each costs one message, and the content of the block is still read.
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:2: syntax error",
                                                 "test.vlo:4: syntax error"}));
  EXPECT_EQ(r->terminal(1)->anchor_name, "a1");
  ASSERT_NE(r->branch(1), nullptr);
  // The misspelt block still becomes a branch, tied to the segment before it, and its segment and
  // terminal do not slip into the main line.
  EXPECT_EQ(r->branch(1)->segment_from, r->segment(1));
  EXPECT_EQ(r->branch(1)->terminal->buoy_name, "b2");
  EXPECT_EQ(r->segment(2)->length, 4.0);
  EXPECT_EQ(r->terminal(2)->buoy_name, "b1");
}

TEST_F(ParserTest, LineMarkersNameTheIncludedFile) {
  auto r = Read(
      "environment\n"
      "# 40 \"site.vlo\"\n"
      "depth = 10\n"
      "rho = ]\n"
      "# 6 \"\"\n"
      "gravity = 9 depth = ]\n"
      "end\n");
  EXPECT_EQ(g_errors, (std::vector<std::string>{"site.vlo:41: syntax error",
                                                 "test.vlo:6: syntax error"}));
  EXPECT_EQ(r->environment->depth, 10.0);
}

TEST_F(ParserTest, StackExhaustionStopsTheParse) {
  // The field test reads 3000 nested brackets without trouble because the parser stack grows. This
  // depth goes beyond the limit of that growth.
  auto r = Read("environment depth = " + std::string(20000, '(') + "1" +
                std::string(20000, ')') + " end");
  // The parser gives up with 2 here instead of recovering, so this result is distinct from the 1
  // of an ordinary syntax error that ends the parse.
  EXPECT_EQ(r->result, 2);
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:1: memory exhausted"}));
  EXPECT_EQ(r->problem->num_errors, 1u);
}

TEST_F(ParserTest, SecondParseStartsClean) {
  // The first parse stops in the middle of a branch and a pay-rate formula.
  auto first = Read(
      "layout terminal = { } segment = { } segment = { } branch = { segment = { }\n"
      "terminal = { pay-rate = t * f +");
  // The text ends inside the formula, with nothing left to resume at, so the parse stops with 1
  // and leaves a branch and a formula open.
  EXPECT_EQ(first->result, 1);
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:2: syntax error"}));

  g_errors.clear();
  auto second = Read(
      "environment bottom-stiffness = f  x-wind = 3*t\n"
      "layout terminal = { } segment = { } branch = { terminal = { } } terminal = { } end");
  EXPECT_EQ(second->result, 0);
  // The letter f is legal in a pay-rate formula, where the first parse stopped, but not for a
  // stiffness. Messages call it T, as in the case "tension letter outside pay rate".
  EXPECT_EQ(g_errors, (std::vector<std::string>{"test.vlo:1: invalid variable T in expression"}));
  // Nothing of the unfinished "t * f +" may appear in front of this text.
  EXPECT_EQ(second->environment->y_wind.text, "3*t");
  // Counts restart: the first segment and branch are number 1 again, the
  // terminals are the main line's 1 and 2, and no branch is left open.
  ASSERT_NE(second->segment(1), nullptr);
  EXPECT_EQ(TreeSize(second->problem->segment_tree), 1);
  ASSERT_NE(second->branch(1), nullptr);
  EXPECT_EQ(second->branch(1)->segment_from, second->segment(1));
  EXPECT_NE(second->branch(1)->terminal, nullptr);
  EXPECT_NE(second->terminal(1), nullptr);
  EXPECT_NE(second->terminal(2), nullptr);
  // The first records are still alive and unchanged by the second parse. Slot 2 is empty because
  // the terminal being read belonged to the open branch, and because the second parse filled its
  // own Problem.
  EXPECT_NE(first->problem->terminal[1], nullptr);
  EXPECT_EQ(first->problem->terminal[2], nullptr);
}

TEST_F(ParserTest, OverlongFormulaTextIsReportedAndTheValueKept) {
  // The long comment sits in the middle of the formula, so the cut falls inside it and the final 1
  // is lost from the text but not from the expression.
  auto r = Read(Terminal1("z-speed = t + /*" + std::string(3000, '.') + "*/ 1"));
  EXPECT_EQ(g_errors,
            (std::vector<std::string>{"test.vlo:1: formula text is longer than 2047 characters; "
                                      "only the first 2047 are kept"}));
  // The first 2047 characters copied are " t + /*" and 2040 dots; the blank
  // after the key goes with white-space normalisation.
  EXPECT_EQ(r->terminal(1)->xspeed.text, "t + /*" + std::string(2040, '.'));
  // At t = 2 the formula gives 2 + 1 = 3, so the value comes from the full formula and not from
  // the shortened text.
  EXPECT_EQ(EvalVar(r->terminal(1)->xspeed, 2.0), 3.0);
}

}  // namespace
