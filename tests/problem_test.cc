// Model records: defaults, ownership and the VarExpr assign operations.
#include "model/problem.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Checks the model records by building them directly in code, with no model file involved. Each
// test makes its own records; those from a Create call go back through a Destroy or Free call,
// while those on the stack clean up after themselves. The tree tests also fix who releases an
// object once a tree or terminal refers to it. The assign tests pass small instruction arrays,
// shared at file level, to the assign operations and then read back the value, the compiled
// expression and the text.
TEST(Records, ObjectsStartInCategoryUserWithEmptyText) {
  Material *m = CreateMaterial("chain");
  Buoy *b = CreateBuoy("sphere");
  Anchor *a = CreateAnchor("clump");
  Connector *c = CreateConnector("shackle");
  EXPECT_EQ(m->name, "chain");
  for (const std::string *category : {&m->category, &b->category, &a->category, &c->category})
    EXPECT_EQ(*category, "user");
  for (const std::string *text : {&m->color, &m->comment, &b->color, &a->comment, &c->color})
    EXPECT_TRUE(text->empty());
  EXPECT_EQ(m->type, Linear);
  EXPECT_EQ(b->type, Axisymmetric);
  // Pins the number as well as the name, since the check above would still pass if the enumerators
  // were reordered.
  EXPECT_EQ(b->type, 0);
  DestroyMaterial(m);
  DestroyBuoy(b);
  DestroyAnchor(a);
  DestroyConnector(c);
}

TEST(Records, Defaults) {
  Terminal *t = CreateTerminal();
  EXPECT_EQ(t->release, -1.0);
  EXPECT_EQ(t->friction, 1.0);
  EXPECT_EQ(t->safety, 2.0);
  DestroyTerminal(t);

  Segment *s = CreateSegment(4);
  EXPECT_EQ(s->number, 4u);
  EXPECT_EQ(s->connection, Spliced);
  DestroySegment(s);

  Analysis a;
  EXPECT_EQ(a.stall_limit, 200);
  EXPECT_EQ(a.adapt_factor, 10);
  EXPECT_EQ(a.adapt_levels, 4);
  EXPECT_EQ(a.relax_up, 1.02);
  EXPECT_EQ(a.relax_down, 1.1);
  EXPECT_EQ(a.sp_rho, -0.5);
  EXPECT_EQ(a.integration, Spatial);
  EXPECT_EQ(a.static_initial_guess, Catenary);
  EXPECT_EQ(a.static_solution, Relaxation);

  Environment e;
  EXPECT_EQ(e.input_type, Regular);
  EXPECT_EQ(e.forcing, Velocity);
  EXPECT_EQ(e.Ux_mod.value, 1.0);
  EXPECT_EQ(e.Uy_mod.value, 1.0);
  EXPECT_EQ(e.Uz_mod.value, 1.0);
  EXPECT_EQ(e.Ux.value, 0.0);
  EXPECT_EQ(e.Uscale, 1.0);
  EXPECT_FALSE(e.Ux.expr);

  // Enumerations keep the values that model and results files rely on.
  EXPECT_EQ(Webster, 9);
  EXPECT_EQ(LAMP, 7);
  EXPECT_EQ(Platform, 5);
  EXPECT_EQ(Junction, 7);
  EXPECT_EQ(Pinned, 1);
}

// The resets must restore defaults in place without clearing the pointer back to the solution.
// Overwriting the whole record with a fresh default one would fail the last three checks.
TEST(Records, ResetKeepsTheOwningSolution) {
  Solution *s = CreateSolution();
  s->analysis->tolerance = 1e-6;
  s->analysis->stall_limit = 5;
  s->environment->depth = 4000;
  s->environment->Ux_mod.value = 0.2;
  ResetAnalysis(s->analysis);
  ResetEnvironment(s->environment);
  EXPECT_EQ(s->analysis->tolerance, 0.0);
  EXPECT_EQ(s->analysis->stall_limit, 200);
  EXPECT_EQ(s->environment->depth, 0.0);
  EXPECT_EQ(s->environment->Ux_mod.value, 1.0);
  EXPECT_EQ(s->analysis->solution, s);
  EXPECT_EQ(s->environment->solution, s);
  EXPECT_EQ(s->problem->solution, s);
  FreeSolution(s);
}

// Valid indexes run from 1 to size(), so with three entries nodes[3] is the last one.
TEST(Records, OneBasedArrays) {
  Array1<int> nodes;
  for (int k : {1, 3, 5}) nodes.push_back(k);
  EXPECT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[1], 1);
  EXPECT_EQ(nodes[3], 5);
  Segment s;
  // The cast is needed because brace initialisation does not allow narrowing the unsigned index to
  // int.
  for (unsigned i = 1; i <= 9; i++) s.dist[i] = Distribution{static_cast<int>(i), 0.1};
  EXPECT_EQ(s.dist[9].nodes, 9) << "fixed arrays of 10 hold entries 1..9";
}

TEST(Records, TreesOrderObjectsByNameAndSegmentsByNumber) {
  Tree *materials = TreeCreate(MaterialCompare);
  Material *chain = CreateMaterial("chain");
  Material *wire = CreateMaterial("Wire");
  Material *again = CreateMaterial("chain");
  TreeInsert(materials, wire);
  TreeInsert(materials, chain);
  EXPECT_EQ(TreeInsert(materials, again), chain) << "a duplicate name returns the first";
  // The rejected duplicate never entered the tree, so the caller still owns it; freeing the tree
  // releases only the other two.
  DestroyMaterial(again);
  EXPECT_EQ(FindMaterial(materials, "chain"), chain);
  EXPECT_EQ(FindMaterial(materials, "Chain"), nullptr) << "names compare byte-wise";
  EXPECT_EQ(TreeFirst(materials), wire) << "'W' sorts before 'c'";
  FreeMaterialTree(materials);

  Tree *segments = TreeCreate(SegmentCompare);
  // Inserting 10 first shows that the order comes from the comparison, not from insertion.
  // Comparing as text would also put 10 before 2.
  Segment *s10 = CreateSegment(10), *s2 = CreateSegment(2);
  TreeInsert(segments, s10);
  TreeInsert(segments, s2);
  EXPECT_EQ(TreeFirst(segments), s2);
  EXPECT_EQ(FindSegment(segments, 10), s10);
  EXPECT_EQ(TreeSuccessor(segments, s2), s10);
  // The segments are destroyed while the tree can still reach them; s2 and s10 dangle from here
  // on.
  TreeSetAndIterate(segments, [](void *e, void *) { DestroySegment(static_cast<Segment *>(e)); return 0; }, nullptr);
  TreeDestroy(segments);
}

TEST(Records, DestroyingATerminalLeavesItsAnchorInTheTree) {
  Problem *p = CreateProblem();
  p->anchor_tree = TreeCreate(AnchorCompare);
  Anchor *clump = CreateAnchor("clump");
  TreeInsert(p->anchor_tree, clump);
  Terminal *t = CreateTerminal();
  t->anchor = clump;
  // A terminal only borrows its anchor. If it destroyed it, the lookups below would read freed
  // memory and FreeProblem would release it twice.
  DestroyTerminal(t);
  EXPECT_EQ(FindAnchor(p->anchor_tree, "clump"), clump);
  EXPECT_EQ(clump->name, "clump");
  FreeProblem(p);  // releases the anchor with its tree (checked by the sanitizer run)
}

// Builds push a; push b; mul; halt by hand so these tests need no parser.
Inst ConstantCode[] = {{.op = OpPush}, {.value = 3.0}, {.op = OpPush}, {.value = 4.0},
                       {.op = OpMul}, {.op = OpHalt}};
// OpPush takes the following array element as its operand, whereas OpVar1 needs none. With a first
// variable of 5 this gives 5 * 2 = 10.
Inst TimeCode[] = {{.op = OpVar1}, {.op = OpPush}, {.value = 2.0}, {.op = OpMul}, {.op = OpHalt}};

TEST(Assign, ConstantKeepsValueOnlyAndFormulaKeepsCode) {
  Terminal t;
  AssignSpeed('x', &t, ConstantCode, "3*4");
  EXPECT_EQ(t.xspeed.value, 12.0);
  EXPECT_FALSE(t.xspeed.expr);
  EXPECT_EQ(t.xspeed.text, "3*4");

  AssignSpeed('x', &t, TimeCode, "t*2");
  ASSERT_TRUE(t.xspeed.expr);
  EXPECT_EQ(t.xspeed.value, 0.0) << "value is the formula at t = 0";
  EXPECT_EQ(EvalVar(t.xspeed, 5.0), 10.0);
  EXPECT_EQ(t.xspeed.text, "t*2");

  // xspeed still holds the formula here, so treating the letter as x would clear expr, and
  // treating it as y would set yspeed to 12.
  AssignSpeed('q', &t, ConstantCode, "3*4");
  EXPECT_TRUE(t.xspeed.expr) << "an unknown axis letter changes nothing";
  EXPECT_EQ(t.yspeed.value, 0.0);
}

TEST(Assign, EachOperationFillsItsField) {
  Environment e;
  // A null text is accepted, and only the chosen axis changes: Uy_mod keeps its default of 1.
  AssignCurrentModulation(&e, 'x', ConstantCode, nullptr);
  EXPECT_EQ(e.Ux_mod.value, 12.0);
  EXPECT_EQ(e.Uy_mod.value, 1.0);
  e.Uy.name = "tidal";
  AssignCurrent(&e, 'y', TimeCode, "h*2");
  EXPECT_EQ(e.Uy.name, "tidal") << "the label survives the assignment";
  EXPECT_TRUE(e.Uy.expr);
  AssignWind(&e, 'z', ConstantCode, "12");
  EXPECT_EQ(e.z_wind.value, 12.0);
  EXPECT_EQ(e.y_wind.value, 0.0);
  AssignElevation(&e, ConstantCode, "12");
  EXPECT_EQ(e.bottom_elevation.value, 12.0);

  Material m;
  // Selector 1 fills Cdn and 0 fills Cdt. Giving one a constant and the other a formula makes a
  // swap fail both checks.
  AssignDrag(1, &m, ConstantCode, "12");
  AssignDrag(0, &m, TimeCode, "u*2");
  EXPECT_EQ(m.Cdn.value, 12.0);
  EXPECT_TRUE(m.Cdt.expr);
  AssignTension(2, &m, ConstantCode, "12");
  EXPECT_EQ(m.T[2].value, 12.0);

  Segment s;
  AssignSegmentPay(&s, 1, ConstantCode, "12");
  AssignSegmentPay(&s, 0, TimeCode, "t*2");
  EXPECT_EQ(s.top_pay.value, 12.0);
  EXPECT_TRUE(s.bottom_pay.expr);
}

// The second argument selects the result: 0 formats the number and ignores the text, 1 returns the
// text unchanged and ignores the number.
TEST(ExpressionString, TextOrFormattedValue) {
  EXPECT_EQ(ExpressionString(0.25, 0, "ignored"), "0.25");
  EXPECT_EQ(ExpressionString(1e-7, 0, ""), "1e-07");
  EXPECT_EQ(ExpressionString(0, 1, "(0, 1) (10, 2)"), "(0, 1) (10, 2)");
}

}  // namespace
