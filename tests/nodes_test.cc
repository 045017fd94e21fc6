// Node arrays built from layouts made by hand: arc lengths, element lengths,
// roles, spools, attachments, numbering, links, junctions, looped branches,
// and the model mistakes that fail the build.
#include "setup/nodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "solver/error.h"

namespace {

// Each test assembles a model in memory with Layout, turns it into a node array through Build, and
// compares the nodes and the pointers leading to them with values worked out by hand. Layout owns
// the problem and hands out raw pointers to its segments and branches, so they are used only while
// the Layout is in scope. Calls to Main and NewBranch must come in the order of the line, because
// a branch hangs on the main segment added just before it. Error texts go through the fixture's
// sink into one shared vector, which has to be emptied before each build whose errors are counted.
// Node, segment and list indices start at 1, while the tables of expected values start at 0.
constexpr double kTol = 1e-12;

// Lives at namespace scope because the sink lambda that fills it captures nothing. Texts are kept
// in the order they are reported.
std::vector<std::string> errors;

// A layout under construction: segments and branches are numbered in the
// order they are added, as the reader numbers them in order of appearance.
class Layout {
 public:
  Layout() {
    p = CreateProblem();
    // The trees need their compare functions before Main, NewBranch, BranchSegment or NewConnector
    // can insert anything.
    p->segment_tree = TreeCreate(SegmentCompare);
    p->branch_segment_tree = TreeCreate(SegmentCompare);
    p->branch_tree = TreeCreate(BranchCompare);
    p->material_tree = TreeCreate(MaterialCompare);
    p->connector_tree = TreeCreate(ConnectorCompare);
    // Both ends of the main line get a terminal up front, so tests can read terminal[1]->node even
    // after a build that fails.
    p->terminal[1] = CreateTerminal();
    p->terminal[2] = CreateTerminal();
    rope = CreateMaterial("rope");
    // The spool tests depend on this value: 10 of spooled rope gives a wet total of 20, and 4
    // gives 8.
    rope->wet = 2.0;
    TreeInsert(p->material_tree, rope);
  }
  ~Layout() { FreeProblem(p); }
  // A copy would hold the same p, and the two destructors would free it twice.
  Layout(const Layout &) = delete;
  Layout &operator=(const Layout &) = delete;

  // Replaces any earlier list: the count restarts at 0 and the first entry lands in d[1], leaving
  // d[0] untouched. The list must fit the destination array.
  static void SetList(Distribution *d, unsigned *n, std::initializer_list<Distribution> list) {
    *n = 0;
    for (const Distribution &e : list) d[++*n] = e;
  }

  // The connector sits at the upper end of this segment, between it and the next one on the line.
  // Updating last_main makes this segment the one that later NewBranch calls leave from.
  Segment *Main(double length, std::initializer_list<Distribution> dist,
                Connector *connector = nullptr) {
    Segment *s = NewSegment(length, dist, connector);
    TreeInsert(p->segment_tree, s);
    last_main = s;
    return s;
  }

  // A branch leaving the upper end of the last main segment added.
  Branch *NewBranch() {
    Branch *b = CreateBranch(++branches);
    b->terminal = CreateTerminal();
    // At least one Main call must come first: last_main starts out null and is dereferenced on the
    // next line.
    b->segment_from = last_main;
    last_main->branch_to[++last_main->num_branch_to] = b;
    TreeInsert(p->branch_tree, b);
    return b;
  }

  // Appends to the branch from its lower end upwards. last_main stays as it is, so several
  // branches can be added in a row and all leave the same main segment.
  Segment *BranchSegment(Branch *b, double length, std::initializer_list<Distribution> dist,
                         Connector *connector = nullptr) {
    Segment *s = NewSegment(length, dist, connector);
    s->branch = b;
    b->segment[++b->num_segment] = s;
    TreeInsert(p->branch_segment_tree, s);
    return s;
  }

  // A length above 0 becomes the element between the two segments the connector joins. Tests pass
  // 0 for attached objects and for a joint that must not shift the arc lengths.
  Connector *NewConnector(const char *name, double length) {
    Connector *c = CreateConnector(name);
    c->length = length;
    TreeInsert(p->connector_tree, c);
    return c;
  }

  // The numbers count nodes within the segment, not within the array. They are not checked here,
  // which lets the failure cases pass 0 or a number past the end.
  static void Attach(Segment *s, Connector *c, std::initializer_list<int> nodes) {
    Attachment a;
    a.object = c;
    for (int n : nodes) a.nodes.push_back(n);
    // The count is read before the attachment is moved into the list, since a moved-from vector
    // need not keep its size.
    a.num_nodes = static_cast<int>(a.nodes.size());
    s->attach.push_back(std::move(a));
    s->num_attach = static_cast<unsigned>(s->attach.size());
  }

  // Returns 0 on success and 1 when the model is rejected. It can be called again on the same
  // layout. The message problem is reset before returning, so that no pointer to p stays
  // registered once the destructor has freed it.
  int Build() {
    SetMessageProblem(p);
    int rc = CreateNodeArray(p, &p->node, &p->num_nodes, &p->active, &p->num_active);
    SetMessageProblem(nullptr);
    return rc;
  }

  // Valid only after a build that succeeded, for i from 1 to num_nodes; a failed build leaves the
  // vector empty.
  Node &N(int i) { return p->node[i]; }

  Problem *p;
  Material *rope;
  Segment *last_main = nullptr;

 private:
  // Leaves the new segment outside both trees; the caller inserts it into the main or the branch
  // tree.
  Segment *NewSegment(double length, std::initializer_list<Distribution> dist,
                      Connector *connector) {
    Segment *s = CreateSegment(++segments);
    s->length = length;
    s->material = rope;
    s->connector = connector;
    SetList(s->dist, &s->num_dist, dist);
    return s;
  }
  // Main and branch segments share this counter, so a branch segment added between two main ones
  // takes the number between them: main 1, branch 2, main 3.
  unsigned segments = 0;
  int branches = 0;
};

class NodeArrays : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    MessageSink sink{};
    sink.message = [](const char *, void *) {};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    SetMessageSink(&sink);
  }
  void TearDown() override { SetMessageSink(nullptr); }
};

// --- One segment: arc lengths and element lengths of distributions ---

struct SingleCase {
  const char *name;
  double length;
  std::vector<Distribution> dist;
  // One value per node. The last ds is 0 because no element lies above the top node.
  std::vector<double> s, ds;
};

TEST_F(NodeArrays, SingleSegmentDistributions) {
  // An entry of n nodes spans n - 1 equal elements, and neighbouring entries share a node. For (3,
  // 0.5) (6, 0.5) over 100, the lower 50 has 2 elements of 25 and the upper 50 has 5 of 10, giving
  // 3 + 6 - 1 = 8 nodes.
  const SingleCase cases[] = {
      {"(11, 1.0) over 100",
       100,
       {{11, 1.0}},
       {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
       {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0}},
      {"(3, 0.5) (6, 0.5) over 100",
       100,
       {{3, 0.5}, {6, 0.5}},
       {0, 25, 50, 60, 70, 80, 90, 100},
       {25, 25, 10, 10, 10, 10, 10, 0}},
      {"(2, 0.25) (3, 0.75) over 8", 8, {{2, 0.25}, {3, 0.75}}, {0, 2, 5, 8}, {2, 3, 3, 0}},
  };
  for (const SingleCase &c : cases) {
    SCOPED_TRACE(c.name);
    Layout l;
    Segment *seg = l.Main(c.length, {});
    // The entries come from a vector, which SetList cannot take, so they are copied in by hand
    // from index 1.
    seg->num_dist = 0;
    for (const Distribution &d : c.dist) seg->dist[++seg->num_dist] = d;
    ASSERT_EQ(l.Build(), 0);
    const int n = static_cast<int>(c.s.size());
    ASSERT_EQ(l.p->num_nodes, n);
    EXPECT_EQ(l.p->num_active, n);
    EXPECT_EQ(seg->num_nodes, static_cast<unsigned>(n));
    for (int i = 1; i <= n; i++) {
      SCOPED_TRACE(i);
      Node &node = l.N(i);
      EXPECT_NEAR(node.s, c.s[i - 1], kTol);
      EXPECT_NEAR(node.ds, c.ds[i - 1], kTol);
      // With no spool and no branch the three numberings coincide; the tests further down show
      // where they part.
      EXPECT_EQ(node.number, static_cast<unsigned>(i));
      EXPECT_EQ(node.active_number, static_cast<unsigned>(i));
      EXPECT_EQ(node.output_number, static_cast<unsigned>(i));
      EXPECT_EQ(node.segment, seg);
      EXPECT_EQ(node.material, l.rope);
      EXPECT_EQ(node.active, 1);
      EXPECT_EQ(l.p->active[i], &node);
      EXPECT_EQ(node.prev, i > 1 ? &l.N(i - 1) : nullptr);
      EXPECT_EQ(node.next_active, i < n ? &l.N(i + 1) : nullptr);
      if (i > 1 && i < n) {
        EXPECT_EQ(node.position, Cable);
      }
    }
    EXPECT_EQ(l.N(1).position, BottomBoundary);
    EXPECT_EQ(l.N(n).position, TopBoundary);
    EXPECT_EQ(l.p->terminal[1]->node, &l.N(1));
    EXPECT_EQ(l.p->terminal[2]->node, &l.N(n));
    EXPECT_EQ(seg->first, &l.N(1));
    EXPECT_EQ(seg->last, &l.N(n));
    EXPECT_EQ(seg->first_active, &l.N(1));
    EXPECT_EQ(seg->last_active, &l.N(n));
    EXPECT_EQ(l.p->junction_size, 0);
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(NodeArrays, ConnectorLengthSeparatesSegments) {
  Layout l;
  Connector *shackle = l.NewConnector("shackle", 0.5);
  Segment *a = l.Main(10, {{3, 1.0}}, shackle);
  Segment *b = l.Main(20, {{3, 1.0}});
  ASSERT_EQ(l.Build(), 0);
  ASSERT_EQ(l.p->num_nodes, 6);
  // Segment 1 ends at 10 and the shackle adds 0.5, so segment 2 starts at 10.5 with elements of 20
  // / 2 = 10.
  const double s[] = {0, 5, 10, 10.5, 20.5, 30.5};
  const double ds[] = {5, 5, 0.5, 10, 10, 0};
  // The node above the connector is marked as the connection; the one below it, at the end of
  // segment 1, stays plain cable.
  const int position[] = {BottomBoundary, Cable, Cable, Connection, Cable, TopBoundary};
  for (int i = 1; i <= 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(l.N(i).s, s[i - 1], kTol);
    EXPECT_NEAR(l.N(i).ds, ds[i - 1], kTol);
    EXPECT_EQ(l.N(i).position, position[i - 1]);
    EXPECT_EQ(l.N(i).segment, i <= 3 ? a : b);
  }
  // The connector's length is the element above the node, not a re-layout:
  // ds0 keeps the distribution's spacing.
  EXPECT_NEAR(l.N(3).ds0, 5, kTol);
  EXPECT_EQ(a->last, &l.N(3));
  EXPECT_EQ(b->first, &l.N(4));
  EXPECT_EQ(l.N(3).next_active, &l.N(4));
  EXPECT_EQ(l.N(4).prev, &l.N(3));
}

// --- Spools ---

TEST_F(NodeArrays, BottomSpoolNodesAreInactiveAndCountForAttachments) {
  Layout l;
  Connector *sensor = l.NewConnector("sensor", 0);
  Segment *seg = l.Main(20, {{3, 1.0}});
  Layout::SetList(seg->bottom_dist, &seg->num_bottom_dist, {{3, 1.0}});
  seg->bottom_length = 10;
  // Node 1 lies on the spool and node 4 is the second active node, so the two numbers show that
  // spool and main nodes are counted in one run.
  Layout::Attach(seg, sensor, {1, 4});
  ASSERT_EQ(l.Build(), 0);
  ASSERT_EQ(l.p->num_nodes, 5);
  ASSERT_EQ(l.p->num_active, 3);
  EXPECT_EQ(seg->num_nodes, 5u);
  // The spool's 3 nodes over 10 give a spacing of 5, but only 2 nodes are added: its third falls
  // on the first main node, at arc length 10.
  const double s[] = {0, 5, 10, 20, 30};
  const int active[] = {0, 0, 1, 1, 1};
  const unsigned active_number[] = {0, 0, 1, 2, 3};
  for (int i = 1; i <= 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(l.N(i).s, s[i - 1], kTol);
    EXPECT_EQ(l.N(i).active, active[i - 1]);
    // Inactive nodes get active number 0, and counting starts at 1 with the first node off the
    // spool. Output numbers still include the spool.
    EXPECT_EQ(l.N(i).active_number, active_number[i - 1]);
    EXPECT_EQ(l.N(i).output_number, static_cast<unsigned>(i));
  }
  EXPECT_NEAR(l.N(1).ds0, 5, kTol);
  EXPECT_NEAR(l.N(2).ds, 5, kTol);
  EXPECT_EQ(l.N(1).position, Cable);
  // The boundary and the terminal move to the first active node, past the spool, so node 1 is not
  // the bottom end.
  EXPECT_EQ(l.N(3).position, BottomBoundary);
  EXPECT_EQ(l.N(5).position, TopBoundary);
  // Attachment node numbers count from the first spool node.
  EXPECT_EQ(l.N(1).attachment, sensor);
  EXPECT_EQ(l.N(4).attachment, sensor);
  EXPECT_EQ(l.N(2).attachment, nullptr);
  EXPECT_EQ(l.N(3).attachment, nullptr);
  EXPECT_EQ(seg->first, &l.N(1));
  EXPECT_EQ(seg->first_active, &l.N(3));
  EXPECT_EQ(seg->last_active, &l.N(5));
  EXPECT_EQ(l.p->terminal[1]->node, &l.N(3));
  EXPECT_EQ(l.p->active[1], &l.N(3));
  EXPECT_EQ(l.N(3).prev_active, nullptr);
  EXPECT_EQ(l.N(3).prev, &l.N(2)) << "line links run through the spool";
  EXPECT_DOUBLE_EQ(seg->bottom_spooled, 10);
  EXPECT_DOUBLE_EQ(seg->bottom_wet, 2.0 * 10);
}

TEST_F(NodeArrays, TopSpoolFollowsTheLastMainNode) {
  Layout l;
  Segment *seg = l.Main(20, {{3, 1.0}});
  Layout::SetList(seg->top_dist, &seg->num_top_dist, {{3, 1.0}});
  seg->top_length = 4;
  ASSERT_EQ(l.Build(), 0);
  ASSERT_EQ(l.p->num_nodes, 5);
  ASSERT_EQ(l.p->num_active, 3);
  // The spool starts again at the arc length of the last main node, 20, and its spacing is 4 / 2 =
  // 2. Its 3 nodes add only 2 to the array, so the last one stands at 22.
  const double s[] = {0, 10, 20, 20, 22};
  const double ds[] = {10, 10, 0, 2, 0};
  // Node 3 shows the difference between the two spacings: ds is 0 because node 4 lies at the same
  // arc length, while ds0 already has the spool's spacing of 2.
  const double ds0[] = {10, 10, 2, 2, 2};
  const int active[] = {1, 1, 1, 0, 0};
  for (int i = 1; i <= 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(l.N(i).s, s[i - 1], kTol);
    EXPECT_NEAR(l.N(i).ds, ds[i - 1], kTol);
    EXPECT_NEAR(l.N(i).ds0, ds0[i - 1], kTol);
    EXPECT_EQ(l.N(i).active, active[i - 1]);
  }
  // Only the segment's own spool follows the last main node, so it is
  // still the top of the main line.
  EXPECT_EQ(l.N(3).position, TopBoundary);
  EXPECT_EQ(l.p->terminal[2]->node, &l.N(3));
  EXPECT_EQ(seg->last, &l.N(5));
  EXPECT_EQ(seg->last_active, &l.N(3));
  EXPECT_DOUBLE_EQ(seg->top_spooled, 4);
  EXPECT_DOUBLE_EQ(seg->top_wet, 8);
}

// --- Mistakes of the model ---

struct ErrorCase {
  const char *name;
  void (*arrange)(Layout &l);
  const char *message;
};

// Each case holds exactly one mistake, so one message is expected. NaN compares false with every
// number, so a test that only asks whether the coverage error exceeds a tolerance would let it
// pass. The two huge entries sum to 2000000000 + 2000000000 - 1 = 3999999999 nodes, beyond a
// 32-bit int, so the limit has to be checked on a wider sum.
TEST_F(NodeArrays, ModelMistakesFailTheBuildWithTheirMessage) {
  const ErrorCase cases[] = {
      {"fractions short of 1",
       [](Layout &l) {
         l.Main(100, {{5, 0.5}, {5, 0.4}});
       },
       "nodes for segment 1 only cover 0.9 of length"},
      {"no distribution", [](Layout &l) { l.Main(100, {}); },
       "nodes for segment 1 only cover 0 of length"},
      {"second segment over-covered",
       [](Layout &l) {
         l.Main(10, {{3, 1.0}});
         // The fractions add up to 1.4; too much coverage is rejected with the same wording as too
         // little.
         l.Main(10, {{3, 0.7}, {3, 0.7}});
       },
       "nodes for segment 2 only cover 1.4 of length"},
      {"bottom spool fractions",
       [](Layout &l) {
         Segment *s = l.Main(10, {{3, 1.0}});
         s->bottom_length = 5;
         Layout::SetList(s->bottom_dist, &s->num_bottom_dist, {{3, 0.5}});
       },
       "bottom spool nodes for segment 1 only cover 0.5 of spooled length"},
      {"top spool fractions",
       [](Layout &l) {
         Segment *s = l.Main(10, {{3, 1.0}});
         s->top_length = 5;
         Layout::SetList(s->top_dist, &s->num_top_dist, {{3, 0.25}, {3, 0.25}});
       },
       "top spool nodes for segment 1 only cover 0.5 of spooled length"},
      {"attachment beyond the segment",
       [](Layout &l) {
         Segment *s = l.Main(100, {{11, 1.0}});
         // Node 3 exists and 12 is one past the 11 nodes, so only the second number is reported.
         Layout::Attach(s, l.NewConnector("sensor", 0), {3, 12});
       },
       "segment 1 has no node 12 for an attachment"},
      {"attachment at node 0",
       [](Layout &l) {
         Segment *s = l.Main(100, {{11, 1.0}});
         Layout::Attach(s, l.NewConnector("sensor", 0), {0});
       },
       "segment 1 has no node 0 for an attachment"},
      {"entry of one node",
       [](Layout &l) {
         // A single node spans no element, so half of the length would have nothing to divide it.
         l.Main(100, {{1, 0.5}, {3, 0.5}});
       },
       "segment 1: entry 1 of its node distribution needs at least 2 nodes (it has 1)"},
      {"empty main line", [](Layout &) {}, "nothing to do - no nodes defined in problem"},
      {"fraction not a number",
       [](Layout &l) { l.Main(100, {{3, std::nan("")}}); },
       "nodes for segment 1 only cover nan of length"},
      {"node counts beyond int",
       [](Layout &l) { l.Main(100, {{2000000000, 0.5}, {2000000000, 0.5}}); },
       "the layout has 3999999999 nodes, more than the 1000000 allowed"},
      {"branch from the top segment",
       [](Layout &l) {
         l.Main(10, {{3, 1.0}});
         // No Main call follows, so there is no segment above whose first node could take the
         // junction.
         Branch *b = l.NewBranch();
         l.BranchSegment(b, 5, {{3, 1.0}});
       },
       "branch 1 leaves the top of the main line; a branch must leave below the last segment"},
      {"branch without segments",
       [](Layout &l) {
         l.Main(10, {{3, 1.0}});
         l.NewBranch();
         // Without this segment the branch would also leave the top of the main line, which is a
         // different mistake.
         l.Main(10, {{3, 1.0}});
       },
       "branch 1 has no segments"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    Layout l;
    c.arrange(l);
    EXPECT_EQ(l.Build(), 1);
    // Stops the test before errors[0] is read from an empty vector.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.message);
    EXPECT_EQ(l.p->num_errors, 1u);
    // Nothing may point into arrays that do not exist.
    EXPECT_EQ(l.p->num_nodes, 0);
    EXPECT_EQ(l.p->num_active, 0);
    EXPECT_TRUE(l.p->node.empty());
    EXPECT_EQ(l.p->terminal[1]->node, nullptr);
    for (auto *s = static_cast<Segment *>(TreeFirst(l.p->segment_tree)); s;
         s = static_cast<Segment *>(TreeSuccessor(l.p->segment_tree, s))) {
      EXPECT_EQ(s->first, nullptr);
      EXPECT_EQ(s->last_active, nullptr);
    }
  }
}

TEST_F(NodeArrays, EveryMistakeIsReportedNotOnlyTheFirst) {
  Layout l;
  // The two mistakes are of different kinds and in different segments, so checking has to go on
  // past both the segment and the sort of check that failed first.
  l.Main(10, {{3, 0.5}});
  Segment *s = l.Main(10, {{3, 1.0}});
  Layout::Attach(s, l.NewConnector("sensor", 0), {4});
  EXPECT_EQ(l.Build(), 1);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "nodes for segment 1 only cover 0.5 of length");
  EXPECT_EQ(errors[1], "segment 2 has no node 4 for an attachment");
  EXPECT_EQ(l.p->num_errors, 2u);
}

// --- Branches and junctions ---

// Main line: segment 1 (3 nodes over 10, shackle of 0.5 above), a branch of
// one segment (3 nodes over 6) leaving its top, then segment 3 (3 nodes over
// 20). Array: 1-3 segment 1, 4-6 the branch, 7-9 segment 3.
struct OneBranch : Layout {
  OneBranch() {
    // The branch must be added between the two Main calls: after s1 so that it leaves there, and
    // before s3 so that the segments are numbered 1, 2, 3.
    shackle = NewConnector("shackle", 0.5);
    s1 = Main(10, {{3, 1.0}}, shackle);
    branch = NewBranch();
    bs = BranchSegment(branch, 6, {{3, 1.0}});
    s3 = Main(20, {{3, 1.0}});
  }
  Connector *shackle;
  Segment *s1, *bs, *s3;
  Branch *branch;
};

TEST_F(NodeArrays, BranchIsLaidOutAfterItsSegmentAndJoinedAtAJunction) {
  OneBranch l;
  ASSERT_EQ(l.Build(), 0);
  ASSERT_EQ(l.p->num_nodes, 9);
  ASSERT_EQ(l.p->num_active, 9);

  // Node 7 follows a shackle and would be a Connection, but the branch joining there makes it a
  // Junction.
  const int position[] = {BottomBoundary, Cable,    Cable, BranchStart, Cable,
                          BranchTerminal, Junction, Cable, TopBoundary};
  // Main line numbered first (1-6), the branch after it (7-9).
  const unsigned output[] = {1, 2, 3, 7, 8, 9, 4, 5, 6};
  // The branch starts at the arc length of the node it leaves; segment 3
  // continues the main line past the shackle, not past the branch.
  const double s[] = {0, 5, 10, 10, 13, 16, 10.5, 20.5, 30.5};
  for (int i = 1; i <= 9; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(l.N(i).position, position[i - 1]);
    EXPECT_EQ(l.N(i).output_number, output[i - 1]);
    EXPECT_NEAR(l.N(i).s, s[i - 1], kTol);
    EXPECT_EQ(l.N(i).active_number, static_cast<unsigned>(i));
  }

  // Main-line links skip the branch; the branch is a line of its own.
  EXPECT_EQ(l.N(3).next, &l.N(7));
  EXPECT_EQ(l.N(7).prev, &l.N(3));
  EXPECT_EQ(l.N(3).next_active, &l.N(7));
  EXPECT_EQ(l.N(7).prev_active, &l.N(3));
  EXPECT_EQ(l.N(4).prev, nullptr);
  EXPECT_EQ(l.N(4).prev_active, nullptr);
  EXPECT_EQ(l.N(6).next, nullptr);
  EXPECT_EQ(l.N(6).next_active, nullptr);
  EXPECT_EQ(l.N(5).prev, &l.N(4));

  EXPECT_EQ(l.branch->first, &l.N(4));
  EXPECT_EQ(l.branch->last, &l.N(6));
  EXPECT_EQ(l.branch->terminal->node, &l.N(6));
  EXPECT_EQ(l.p->terminal[1]->node, &l.N(1));
  EXPECT_EQ(l.p->terminal[2]->node, &l.N(9));

  // The junction list belongs to the main segment above the joint, not to the one the branch
  // leaves, and holds the branch's first node.
  ASSERT_EQ(l.s3->junction.num_nodes, 1);
  EXPECT_EQ(l.s3->junction.node[1], &l.N(4));
  EXPECT_EQ(l.s1->junction.num_nodes, 0);
  // This is the length of the longest junction list, not the number of joined nodes in the whole
  // model.
  EXPECT_EQ(l.p->junction_size, 1);

  // A second build starts the junction lists afresh.
  ASSERT_EQ(l.Build(), 0);
  EXPECT_EQ(l.s3->junction.num_nodes, 1);
  EXPECT_EQ(l.p->junction_size, 1);
}

TEST_F(NodeArrays, SecondBranchAtTheSameNodeStartsFromTheMainLine) {
  OneBranch l;
  // Added after segment 3 was created, so hang it on segment 1 by hand.
  Branch *second = CreateBranch(2);
  second->terminal = CreateTerminal();
  second->segment_from = l.s1;
  l.s1->branch_to[++l.s1->num_branch_to] = second;
  TreeInsert(l.p->branch_tree, second);
  // Layout has handed out segments 1 to 3, so 4 is free. Its counters do not see the objects made
  // here, so a later Main or NewBranch on this layout would repeat their numbers.
  Segment *seg = CreateSegment(4);
  seg->length = 4;
  seg->material = l.rope;
  // Two entries sharing a node give 2 + 2 - 1 = 3 nodes with a spacing of 2, at 10, 12 and 14.
  Layout::SetList(seg->dist, &seg->num_dist, {{2, 0.5}, {2, 0.5}});
  seg->branch = second;
  second->segment[++second->num_segment] = seg;
  TreeInsert(l.p->branch_segment_tree, seg);

  ASSERT_EQ(l.Build(), 0);
  // Array: 1-3 segment 1, 4-6 branch 1, 7-9 branch 2, 10-12 segment 3.
  ASSERT_EQ(l.p->num_nodes, 12);
  EXPECT_EQ(second->first, &l.N(7));
  EXPECT_NEAR(l.N(7).s, 10, kTol) << "not the end of the first branch (16)";
  EXPECT_NEAR(l.N(9).s, 14, kTol);
  EXPECT_EQ(l.N(7).position, BranchStart);
  EXPECT_EQ(l.N(7).prev_active, nullptr) << "branches are not linked to each other";
  EXPECT_EQ(l.N(7).prev, nullptr);
  ASSERT_EQ(l.s3->junction.num_nodes, 2);
  EXPECT_EQ(l.s3->junction.node[1], &l.N(4));
  EXPECT_EQ(l.s3->junction.node[2], &l.N(7));
  EXPECT_EQ(l.p->junction_size, 2);
  // Output order: main line 1-6, then branch nodes in array order.
  EXPECT_EQ(l.N(10).output_number, 4u);
  EXPECT_EQ(l.N(4).output_number, 7u);
  EXPECT_EQ(l.N(7).output_number, 10u);
  EXPECT_EQ(l.N(9).output_number, 12u);
}

TEST_F(NodeArrays, BranchOfTwoSegmentsHasAConnectionBetweenThem) {
  Layout l;
  Connector *shackle = l.NewConnector("shackle", 0.25);
  l.Main(10, {{3, 1.0}});
  Branch *b = l.NewBranch();
  Segment *b1 = l.BranchSegment(b, 6, {{3, 1.0}}, shackle);
  Segment *b2 = l.BranchSegment(b, 2, {{3, 1.0}});
  // Needed so that the branch leaves below the last main segment; otherwise the build would fail.
  l.Main(10, {{3, 1.0}});
  ASSERT_EQ(l.Build(), 0);
  // Nodes 4-6 and 7-9 are the branch.
  EXPECT_EQ(l.N(4).position, BranchStart);
  EXPECT_EQ(l.N(6).position, Cable);
  EXPECT_EQ(l.N(7).position, Connection);
  EXPECT_EQ(l.N(9).position, BranchTerminal);
  EXPECT_NEAR(l.N(6).ds, 0.25, kTol);
  EXPECT_NEAR(l.N(7).s, 10 + 6 + 0.25, kTol);
  // Segments of one branch are linked across their connector, unlike separate branches.
  EXPECT_EQ(l.N(7).prev_active, &l.N(6));
  EXPECT_EQ(b->first, b1->first);
  EXPECT_EQ(b->last, b2->last);
  EXPECT_EQ(b->terminal->node, &l.N(9));
}

// Main line of three segments with shackles on the first two; a branch
// leaves segment 1. Array: 1-3 segment 1, 4-6 branch, 7-9 segment 3,
// 10-12 segment 4.
struct LoopLayout : Layout {
  // The flag decides whether a connector sits above node 9, and so whether a branch may loop back
  // to that node.
  LoopLayout(bool second_connector) {
    Connector *shackle = NewConnector("shackle", 0.5);
    s1 = Main(10, {{3, 1.0}}, shackle);
    branch = NewBranch();
    BranchSegment(branch, 12, {{3, 1.0}});
    s3 = Main(10, {{3, 1.0}}, second_connector ? shackle : nullptr);
    s4 = Main(10, {{3, 1.0}});
  }
  Segment *s1, *s3, *s4;
  Branch *branch;
};

TEST_F(NodeArrays, LoopedBranchJoinsTheNodeAfterAConnector) {
  LoopLayout l(true);
  // The number is a position in the array, set before the array exists. It is not an output
  // number: node 9 is the sixth node of the main line in output order.
  l.branch->terminal->loop_main_number = 9;
  ASSERT_EQ(l.Build(), 0);
  EXPECT_EQ(l.branch->terminal->loop_main_node, &l.N(9));
  // The loop names the node below the connector, but the junction forms on the node above it, the
  // first of segment 4.
  EXPECT_EQ(l.N(10).position, Junction);
  ASSERT_EQ(l.s4->junction.num_nodes, 1);
  EXPECT_EQ(l.s4->junction.node[1], &l.N(6)) << "the branch's last node closes the loop";
  EXPECT_EQ(l.N(7).position, Junction);
  ASSERT_EQ(l.s3->junction.num_nodes, 1);
  EXPECT_EQ(l.s3->junction.node[1], &l.N(4));
  // Two junctions with one node each still give 1, since the longest list counts.
  EXPECT_EQ(l.p->junction_size, 1);
}

struct LoopCase {
  int node;
  bool second_connector;
  const char *message;
};

TEST_F(NodeArrays, BadLoopedBranchesFailTheBuild) {
  const char *on_main = "looped branches must connect into nodes on main line";
  const char *connector = "looped branches must join into a connector node";
  const LoopCase cases[] = {
      {5, true, on_main},     // a node of the branch itself
      {13, true, on_main},    // beyond the array
      {-2, true, on_main},    // before it
      {8, true, connector},   // inside a segment
      {9, false, connector},  // end of a segment without a connector
      {12, true, connector},  // top of the main line: nothing follows it
  };
  for (const LoopCase &c : cases) {
    SCOPED_TRACE(c.node);
    errors.clear();
    // Node 9 is accepted in the test above; without the second connector the same number must
    // fail.
    LoopLayout l(c.second_connector);
    l.branch->terminal->loop_main_number = c.node;
    EXPECT_EQ(l.Build(), 1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], c.message);
    EXPECT_EQ(l.branch->terminal->loop_main_node, nullptr);
    EXPECT_EQ(l.p->num_nodes, 0);
    // The branch's start at segment 3 is valid in itself, but a failed build must leave no
    // junction entry behind.
    EXPECT_EQ(l.s3->junction.num_nodes, 0);
  }
}

// Nine branches leave segment 1 and fill the junction list of segment 2's
// first node; a tenth branch, looped back into the end of segment 1, would
// join the same node.
TEST_F(NodeArrays, JunctionListHoldsAtMostNineNodes) {
  for (bool tenth : {false, true}) {
    SCOPED_TRACE(tenth ? "ten" : "nine");
    errors.clear();
    Layout l;
    // The connector allows a loop into node 3, so the tenth branch is refused for the count and
    // not for a missing connector. Its length of 0 keeps the arc lengths unchanged.
    l.Main(10, {{3, 1.0}}, l.NewConnector("shackle", 0));                       // nodes 1-3
    // All nine leave segment 1, because adding branch segments does not move last_main. With 2
    // nodes each they fill 18 places, and the ninth starts at node 20.
    for (int i = 0; i < 9; i++) l.BranchSegment(l.NewBranch(), 5, {{2, 1.0}});  // 4-21
    Segment *s2 = l.Main(10, {{3, 1.0}});                                       // 22-24
    // This branch starts on segment 2, so its first node joins segment 3. Only when looped does
    // its last node also ask for a place in segment 2's list.
    Branch *loop = l.NewBranch();
    l.BranchSegment(loop, 5, {{2, 1.0}});  // 25-26
    Segment *s3 = l.Main(10, {{3, 1.0}});  // 27-29
    if (tenth) loop->terminal->loop_main_number = 3;
    if (!tenth) {
      ASSERT_EQ(l.Build(), 0);
      EXPECT_EQ(s2->junction.num_nodes, 9);
      EXPECT_EQ(s2->junction.node[9], &l.N(20));
      EXPECT_EQ(s3->junction.num_nodes, 1);
      // The other junction, on segment 3, holds one node and does not add to this: the value is 9,
      // not 10.
      EXPECT_EQ(l.p->junction_size, 9);
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(l.Build(), 1);
      ASSERT_EQ(errors.size(), 1u);
      // The message names the node that holds the full list, the first of segment 2, and not node
      // 3 given as the loop's target.
      EXPECT_EQ(errors[0], "more than 9 branches join the main line at node 22");
      EXPECT_EQ(l.p->num_nodes, 0);
    }
  }
}

}  // namespace
