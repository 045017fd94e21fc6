// Layout editor: round trip of every example, row operations, totals,
// attachments, solving from the page, results files and a screenshot.
#include <glob.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/analysis.h"
#include "gui/dialog.h"
#include "gui/environment.h"
#include "gui/control.h"
#include "gui/layout.h"
#include "gui/solve.h"
#include "gui/list.h"
#include "gui/objects.h"
#include "gui/transfer.h"
#include "gui/window.h"
#include "input/problem.h"
#include "results/results.h"
#include "setup/setup.h"
#include "solver/error.h"

// Drives the real GTK layout page in-process and checks it against three things: the records
// ReadModelFile returns, the text the page's own widgets show, and the results of the varlo-solve
// program. The tests share one main window and its global state (segmentList, active_row, the
// panel entries), so the fixture resets the page after each one. Dialogs are answered through
// g_answer and logged in g_seen: a test sets the answer before the call that may ask, and clears
// the log before it counts. The round trip goes from file to page with OpenVarloFile and back with
// GUItoModel; Model then loads both files for the Same helpers to compare.
extern char **environ;

#include "gui_test_support.h"

namespace {

// A model read from a file with its defaults filled in.
struct Model {
  // The three parts are created before the constructor body runs, so the destructor has something
  // to free even when the read reports errors. It frees them through raw pointers, so build a
  // Model in place and do not copy it.
  Problem *p = CreateProblem();
  Analysis *a = CreateAnalysis();
  Environment *e = CreateEnvironment();
  unsigned errors = 0;
  explicit Model(const std::string &path) {
    errors = ReadModelFile(path.c_str(), p, a, e, 0);
    SetMessageProblem(nullptr);
    // Defaults are filled in only after a clean read, so a caller must check `errors` before it
    // compares any values.
    if (errors == 0) {
      FillInEnvironment(e);
      FillInAnalysis(p, a);
    }
  }
  ~Model() {
    FreeProblem(p);
    FreeAnalysis(a);
    FreeEnvironment(e);
  }
};

// A failed or empty glob gives an empty list, not an error, so the caller has to check the count.
// glob sorts its matches, which keeps the order the same from run to run.
std::vector<std::string> Examples() {
  std::vector<std::string> out;
  glob_t g;
  std::string pattern = std::string(VARLO_SOURCE_DIR) + "/examples/*.vlo";
  if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(g.gl_pathv[i]);
  globfree(&g);
  return out;
}

// Main-line segments from terminal 1 up.
std::vector<Segment *> MainLine(Problem *p) {
  std::vector<Segment *> out;
  // The tree walk takes a plain function and one void pointer. The lambda therefore captures
  // nothing and reaches `out` through `arg`; adding a capture would stop it converting to a
  // function pointer.
  TreeSetAndIterate(
      p->segment_tree,
      [](void *o, void *arg) {
        Segment *s = static_cast<Segment *>(o);
        if (!s->branch) static_cast<std::vector<Segment *> *>(arg)->push_back(s);
        return 0;
      },
      &out);
  return out;
}

// Compare every form field of two objects through a value accessor.
void SameFields(ObjectValueFn value, void *a, void *b, int count, const std::string &what) {
  // `count` is passed by hand and must match the number of fields the accessor knows. When a form
  // gains a field, raise the count at the call, or the new field is never compared.
  for (int i = 0; i < count; ++i) {
    FieldValue va, vb;
    value(a, i, &va);
    value(b, i, &vb);
    EXPECT_EQ(va.number, vb.number) << what << " field " << i;
    EXPECT_EQ(va.text, vb.text) << what << " field " << i;
    if (va.pairs && vb.pairs) {
      // ASSERT returns from this helper only, not from the test. It is needed here because the
      // size of the first table bounds the reads in the second.
      ASSERT_EQ(va.pairs->size(), vb.pairs->size()) << what;
      // These tables are indexed from 1, so one with three pairs is read at 1, 2 and 3.
      for (size_t k = 1; k <= va.pairs->size(); ++k) {
        EXPECT_EQ((*va.pairs)[k].level, (*vb.pairs)[k].level) << what;
        EXPECT_EQ((*va.pairs)[k].d, (*vb.pairs)[k].d) << what;
      }
    }
  }
}

// A current or wind: same formula text, or same constant.
void SameVar(const VarExpr &a, const VarExpr &b, const std::string &what) {
  // An expression that IsConstant accepts counts as a plain number and is compared by value, so
  // its text may differ between the two files. Text and name matter only when both sides are true
  // formulas.
  bool fa = a.expr && !IsConstant(a.expr.get()), fb = b.expr && !IsConstant(b.expr.get());
  EXPECT_EQ(fa, fb) << what;
  if (fa && fb) {
    EXPECT_EQ(a.text, b.text) << what;
    EXPECT_EQ(a.name, b.name) << what;
  } else {
    EXPECT_EQ(a.value, b.value) << what;
  }
}

// A terminal: object and the end condition the page keeps.
void SameTerminal(const Terminal *a, const Terminal *b, int i) {
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->anchor ? a->anchor->name : "", b->anchor ? b->anchor->name : "") << i;
  EXPECT_EQ(a->buoy ? a->buoy->name : "", b->buoy ? b->buoy->name : "") << i;
  // Pointers to members let one loop compare the six speed and thrust expressions; these are
  // checked whatever the end condition is.
  for (auto f : {&Terminal::xspeed, &Terminal::yspeed, &Terminal::zspeed, &Terminal::xthrust,
                 &Terminal::ythrust, &Terminal::zthrust})
    SameVar(a->*f, b->*f, "terminal " + std::to_string(i));
  // The end condition is ranked speed, then force, then position, and is judged from `a` alone. A
  // terminal with an x speed of 0.5 and x = 10 has neither its forces nor its coordinates
  // compared; one with only a force skips just the coordinates.
  bool speed = a->xspeed.expr || a->xspeed.value || a->yspeed.value || a->zspeed.value;
  bool force = a->xforce || a->yforce || a->zforce;
  if (!speed) {
    EXPECT_EQ(a->xforce, b->xforce);
    EXPECT_EQ(a->yforce, b->yforce);
    EXPECT_EQ(a->zforce, b->zforce);
  }
  if (!speed && !force) {
    EXPECT_EQ(a->x, b->x) << i;
    EXPECT_EQ(a->y, b->y) << i;
    EXPECT_EQ(a->z, b->z) << i;
  }
  EXPECT_EQ(a->release, b->release) << i;
  EXPECT_EQ(a->friction, b->friction) << i;
  EXPECT_EQ(a->safety, b->safety) << i;
}

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = nullptr;
  }
  void TearDown() override {
    g_answer = nullptr;
    // The modified mark goes first because replacing an edited model can raise the discard
    // question, and by now g_answer has been reset.
    SetModelModified(0);
    NewModel(nullptr, 0, nullptr);  // later tests start from a new model
  }
};

// The text of a label.
std::string Text(GtkWidget *label) { return gtk_label_get_text(GTK_LABEL(label)); }

// Lengths of the rows, top to bottom.
std::vector<std::string> Lengths() {
  // Lengths are returned as typed, not as numbers, so a row not yet filled in shows up as an empty
  // string.
  std::vector<std::string> out;
  for (SegmentRow *row : segmentList) out.push_back(gtk_entry_get_text(GTK_ENTRY(row->length)));
  return out;
}

// A layout of rows with these lengths and node counts, top to bottom.
void MakeRows(const std::vector<std::pair<const char *, int>> &rows) {
  ClearLayout(1);
  // ClearLayout(1) leaves one empty row, so only the remaining rows are added, at positions
  // counted from 1. Three rows need AddNewSegment at 2 and at 3, and segmentList[0] stays the top
  // row.
  for (size_t i = 1; i < rows.size(); ++i) AddNewSegment(static_cast<int>(i) + 1, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    gtk_entry_set_text(GTK_ENTRY(segmentList[i]->length), rows[i].first);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(segmentList[i]->nodes), rows[i].second);
  }
  // Refreshes the depth, altitude and node labels, so a test can read them right after this call.
  ComputeTotals();
}

// Run a program with an argument vector (no shell); its exit status.
int RunProgram(const std::vector<std::string> &args, const char *stdin_path = nullptr) {
  // The pointers refer to the strings in `args`, which outlive the call. The array needs its
  // closing null pointer, and args[0] must be a path because posix_spawn does not search PATH.
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_path) posix_spawn_file_actions_addopen(&actions, 0, stdin_path, O_RDONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and gives -1, the same value as a failed spawn,
  // so comparing with 0 covers both.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answer every dialog with OK except the output options, confirmed too.
int AnswerOk(GtkDialog *, const std::string &role) {
  return role == "yesno" ? GTK_RESPONSE_YES : GTK_RESPONSE_OK;
}

}  // namespace

// Opening each example and writing the page back gives the same records,
// within what the page shows; what it cannot show is listed to the user.
TEST_F(LayoutTest, EveryExampleSurvivesTheRoundTrip) {
  std::vector<std::string> examples = Examples();
  // Without a minimum count, an empty list of examples would skip the loop and the test would pass
  // with nothing checked.
  ASSERT_GE(examples.size(), 11u);
  for (const std::string &path : examples) {
    SCOPED_TRACE(path);
    Model original(path);
    ASSERT_EQ(original.errors, 0u);
    // A second read of the same file, because `original` already has its defaults filled in and
    // its keys would no longer show what the file itself states.
    Problem *rp = CreateProblem();
    Analysis *ra = CreateAnalysis();
    Environment *re = CreateEnvironment();
    ASSERT_EQ(ReadModelFile(path.c_str(), rp, ra, re, 0), 0u);
    // The model's own keys, before defaults are filled in.
    KeyList analysis_keys = AnalysisKeys(ra), environment_keys = EnvironmentKeys(re);
    FreeProblem(rp);
    FreeAnalysis(ra);
    FreeEnvironment(re);

    // Empty libraries, so no object of an earlier example raises the
    // duplicates question.
    for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet})
      ReloadObjectSheet(sheet);
    g_seen.clear();
    ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
    EXPECT_EQ(current_filename, path);
    EXPECT_FALSE(ModelModified());
    // What the page does not show is kept, so opening asks nothing.
    EXPECT_TRUE(g_seen.empty());

    std::string written = TestHome() + "/roundtrip.vlo";
    // The return value is the path written, so this comparison is also the check that writing
    // succeeded.
    ASSERT_EQ(GUItoModel(written.c_str(), nullptr, 1), written);
    EXPECT_TRUE(g_seen.empty());
    {
      Problem *bp = CreateProblem();
      Analysis *ba = CreateAnalysis();
      Environment *be = CreateEnvironment();
      ASSERT_EQ(ReadModelFile(written.c_str(), bp, ba, be, 0), 0u);
      // The key lists must agree in number, order and text. If saving added a default that the
      // example left out, the sizes would differ. The ASSERT leaves only this lambda, so the
      // records are still freed below.
      auto same = [](const KeyList &x, const KeyList &y, const char *what) {
        ASSERT_EQ(x.size(), y.size()) << what;
        for (size_t i = 0; i < x.size(); ++i) {
          EXPECT_EQ(x[i].key, y[i].key) << what;
          EXPECT_EQ(x[i].value, y[i].value) << what << " " << x[i].key;
        }
      };
      same(analysis_keys, AnalysisKeys(ba), "analysis");
      same(environment_keys, EnvironmentKeys(be), "environment");
      FreeProblem(bp);
      FreeAnalysis(ba);
      FreeEnvironment(be);
    }
    // The written file is now loaded with defaults, as `original` was, so a value left out of both
    // files is compared as the same default. The numbers are compared without tolerance: the saved
    // text must read back to the identical value.
    Model back(written);
    ASSERT_EQ(back.errors, 0u) << LastMessage();

    Problem *a = original.p, *b = back.p;
    EXPECT_EQ(a->title, b->title);
    EXPECT_EQ(a->type, b->type);
    const Analysis *x = original.a, *y = back.a;
    EXPECT_EQ(x->static_relaxation, y->static_relaxation);
    EXPECT_EQ(x->static_tolerance, y->static_tolerance);
    EXPECT_EQ(x->static_it, y->static_it);
    EXPECT_EQ(x->outer_relaxation, y->outer_relaxation);
    EXPECT_EQ(x->outer_tolerance, y->outer_tolerance);
    EXPECT_EQ(x->outer_it, y->outer_it);
    EXPECT_EQ(x->dynamic_relaxation, y->dynamic_relaxation);
    EXPECT_EQ(x->dynamic_tolerance, y->dynamic_tolerance);
    EXPECT_EQ(x->dynamic_it, y->dynamic_it);
    EXPECT_EQ(x->dt, y->dt);
    EXPECT_EQ(x->duration, y->duration);
    EXPECT_EQ(x->ramp_time, y->ramp_time);
    EXPECT_EQ(x->viva_iterations, y->viva_iterations);
    EXPECT_EQ(x->static_initial_guess, y->static_initial_guess);
    EXPECT_EQ(x->static_solution, y->static_solution);
    const Environment *u = original.e, *v = back.e;
    EXPECT_EQ(u->depth, v->depth);
    EXPECT_EQ(u->rho, v->rho);
    EXPECT_EQ(u->gravity, v->gravity);
    EXPECT_EQ(u->bottom_stiffness, v->bottom_stiffness);
    EXPECT_EQ(u->bottom_damping, v->bottom_damping);
    // The labels are one axis off from the members: Uy is reported as the x current and Uz as the
    // y current, and the winds likewise. Read a failure message with that in mind.
    SameVar(u->Uy, v->Uy, "x current");
    SameVar(u->Uz, v->Uz, "y current");
    SameVar(u->y_wind, v->y_wind, "x wind");
    SameVar(u->z_wind, v->z_wind, "y wind");
    EXPECT_EQ(u->input_type, v->input_type);
    EXPECT_EQ(u->forcing, v->forcing);
    EXPECT_EQ(u->fill_density, v->fill_density);
    EXPECT_EQ(a->num_branch, b->num_branch);
    // Directions count from 1 to 3 but the components within each count from 0. The component
    // count is asserted first because it bounds the reads on both sides.
    for (int dir = 1; dir <= 3; ++dir) {
      ASSERT_EQ(u->num_components[dir], v->num_components[dir]) << dir;
      for (int i = 0; i < u->num_components[dir]; ++i) {
        EXPECT_EQ(u->amplitude[dir][i], v->amplitude[dir][i]);
        EXPECT_EQ(u->period[dir][i], v->period[dir][i]);
        EXPECT_EQ(u->phase[dir][i], v->phase[dir][i]);
      }
    }

    std::vector<Segment *> sa = MainLine(a), sb = MainLine(b);
    ASSERT_EQ(sa.size(), sb.size());
    for (size_t k = 0; k < sa.size(); ++k) {
      std::string what = "segment " + std::to_string(k + 1);
      EXPECT_EQ(sa[k]->length, sb[k]->length) << what;
      EXPECT_EQ(sa[k]->material->name, sb[k]->material->name) << what;
      EXPECT_EQ(sa[k]->num_nodes, sb[k]->num_nodes) << what;
      EXPECT_EQ(sa[k]->connection, sb[k]->connection) << what;
      // The two problems hold separate objects, so names are compared rather than pointers; a
      // missing connector counts as an empty name.
      EXPECT_EQ(sa[k]->connector ? sa[k]->connector->name : "",
                sb[k]->connector ? sb[k]->connector->name : "") << what;
      EXPECT_EQ(sa[k]->num_dist, sb[k]->num_dist) << what;
      EXPECT_EQ(sa[k]->bottom_length, sb[k]->bottom_length) << what;
      EXPECT_EQ(sa[k]->top_length, sb[k]->top_length) << what;
      EXPECT_EQ(sa[k]->num_branch_to, sb[k]->num_branch_to) << what;
      ASSERT_EQ(sa[k]->num_attach, sb[k]->num_attach) << what;
      // Attachments are numbered from 1 to num_attach, unlike the segment vectors around them,
      // which start at 0.
      for (unsigned i = 1; i <= sa[k]->num_attach; ++i) {
        EXPECT_EQ(sa[k]->attach[i].object->name, sb[k]->attach[i].object->name);
        ASSERT_EQ(sa[k]->attach[i].num_nodes, sb[k]->attach[i].num_nodes);
        // The page lists node lines highest first; the set is what counts.
        std::vector<int> na(sa[k]->attach[i].nodes.begin(), sa[k]->attach[i].nodes.end());
        std::vector<int> nb(sb[k]->attach[i].nodes.begin(), sb[k]->attach[i].nodes.end());
        std::sort(na.begin(), na.end());
        std::sort(nb.begin(), nb.end());
        EXPECT_EQ(na, nb) << what;
        SameFields(ConnectorValue, sa[k]->attach[i].object, sb[k]->attach[i].object, 5, what);
        EXPECT_EQ(sa[k]->attach[i].object->length, sb[k]->attach[i].object->length) << what;
      }
      SameFields(MaterialValue, sa[k]->material, sb[k]->material, 16, sa[k]->material->name);
      // Keys the form has no field for travel with the object.
      const Material *ma = sa[k]->material, *mb = sb[k]->material;
      EXPECT_EQ(ma->w, mb->w) << ma->name;
      EXPECT_EQ(ma->Cmn, mb->Cmn) << ma->name;
      EXPECT_EQ(ma->E, mb->E) << ma->name;
      EXPECT_EQ(ma->nu, mb->nu) << ma->name;
      EXPECT_EQ(ma->id, mb->id) << ma->name;
    }
    for (int i = 1; i <= 2; ++i) {
      SameTerminal(a->terminal[i], b->terminal[i], i);
      EXPECT_EQ(a->terminal[i]->tension, b->terminal[i]->tension) << i;
      SameVar(a->terminal[i]->pay, b->terminal[i]->pay, "pay-out");
      if (a->terminal[i]->buoy) {
        SameFields(BuoyValue, a->terminal[i]->buoy, b->terminal[i]->buoy, 11, "buoy");
        EXPECT_EQ(a->terminal[i]->buoy->Cl, b->terminal[i]->buoy->Cl);
        EXPECT_EQ(a->terminal[i]->buoy->am, b->terminal[i]->buoy->am);
      }
      if (a->terminal[i]->anchor)
        SameFields(AnchorValue, a->terminal[i]->anchor, b->terminal[i]->anchor, 6, "anchor");
    }
  }
}

// The parts the page does not show (but keeps) are named, one line each.
TEST_F(LayoutTest, WhatThePageCannotShowIsNamed) {
  // `expected` is a fragment looked for in all the reported lines joined together, so an example
  // may report other parts too. The two x-wave components of waves.vlo are expected on one line.
  struct Case {
    const char *example;
    const char *expected;
  } const cases[] = {
      {"branch.vlo", "1 branch(es)"},
      {"deployment.vlo", "segment 1: bottom-spool-length"},
      {"webster.vlo", "terminal 2: tension"},
      {"waves.vlo", "environment: x-wave = (1, 10, 0) (0.4, 5, 1.57)"},
      {"riser.vlo", "environment: fill-fluid-density"},
  };
  for (const Case &c : cases) {
    std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/" + c.example;
    Problem *p = CreateProblem();
    Analysis *a = CreateAnalysis();
    Environment *e = CreateEnvironment();
    // The parts go to UnrepresentedParts as read, with no defaults filled in, so the report is
    // based on what the file states.
    ASSERT_EQ(ReadModelFile(path.c_str(), p, a, e, 0), 0u);
    std::string all;
    for (const std::string &l : UnrepresentedParts(p, a, e)) all += l + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << c.example << ":\n" << all;
    // The in-line connectors and the general tolerance are shown.
    EXPECT_EQ(all.find("connector"), std::string::npos) << all;
    EXPECT_EQ(all.find("analysis: tolerance"), std::string::npos) << all;
    FreeProblem(p);
    FreeAnalysis(a);
    FreeEnvironment(e);
  }
}

// Rows A (top), B, C (bottom) are written C, B, A between the terminal 1
// and terminal 2 blocks; one material entry for two rows; a pinned row.
TEST_F(LayoutTest, PageIsWrittenBottomUp) {
  std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/surface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  // Three different lengths let each row be found by its text. The node counts add up to 4 + 5 + 6
  // = 15, the total expected from ModelText. MakeRows replaces only the rows; the anchor and buoy
  // searched for below come from surface.vlo.
  MakeRows({{"30", 4}, {"20", 5}, {"10", 6}});
  for (SegmentRow *row : segmentList) ComboBoxSetText(row->material, "chain_13mm", 1);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(segmentList[1]->pin), TRUE);
  int total = 0;
  std::string text = ModelText(&total, 1);
  EXPECT_EQ(total, 15);
  size_t t1 = text.find("anchor = clump_1t"), t2 = text.find("buoy = discus_2m");
  size_t c = text.find("length = 10\n"), b = text.find("length = 20\n"),
         a = text.find("length = 30\n");
  ASSERT_NE(t1, std::string::npos);
  ASSERT_NE(t2, std::string::npos);
  EXPECT_LT(t1, c);
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  EXPECT_LT(a, t2);
  // The pin set on the middle row must appear after that row's length and before the length of the
  // row above, which places it in the middle row's own block.
  size_t pinned = text.find("    connector = pinned\n");
  EXPECT_GT(pinned, b);
  EXPECT_LT(pinned, a);
  // The search takes a whole indented line, so it finds the material's own entry and not a segment
  // that merely refers to the name.
  size_t first = text.find("\n    chain_13mm\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("\n    chain_13mm\n", first + 1), std::string::npos);
  // A row without a length is not left out: it is a bad field.
  gtk_entry_set_text(GTK_ENTRY(segmentList[0]->length), "");
  std::vector<std::string> errors;
  EXPECT_EQ(PageFieldErrors(&errors), 1);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "row 1, length: empty; a length (m) is needed");
}

TEST_F(LayoutTest, AddingAboveAndBelowKeepsTheActiveSegment) {
  MakeRows({{"1", 3}, {"2", 3}, {"3", 3}});
  // ActivateRow counts from 1 and segmentList from 0, so this picks the row of length "2".
  // Inserting above it moves its number from 2 to 3; inserting below leaves it at 3.
  ActivateRow(2);
  AddNewSegmentActive(0);  // above "2"
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"1", "", "2", "3"}));
  EXPECT_EQ(active_row, 3);
  AddNewSegmentActive(1);  // below "2"
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"1", "", "2", "", "3"}));
  EXPECT_EQ(active_row, 3);
  EXPECT_EQ(Text(segmentList[4]->number_label), "005");
}

TEST_F(LayoutTest, CutAndPasteMoveASegment) {
  MakeRows({{"1", 3}, {"2", 4}, {"3", 5}});
  // After the cut, the row below moves up into position 1 and becomes the active one. The pasted
  // row is recognised by its 3 nodes, since the other two have 4 and 5.
  ActivateRow(1);
  DeleteActiveSegment();
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(clipboardFull);
  EXPECT_EQ(active_row, 1);
  ActivateRow(2);
  PasteBelowActiveSegment();
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"2", "3", "1"}));
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(segmentList[2]->nodes)), 3);
  // Cutting the only row leaves one empty row; the clipboard keeps it.
  MakeRows({{"7", 8}});
  DeleteActiveSegment();
  EXPECT_EQ(Lengths(), (std::vector<std::string>{""}));
  EXPECT_EQ(active_row, 1);
  EXPECT_EQ(segCopy.length, 7);
  EXPECT_EQ(segCopy.nodes, 8);
}

// Every paste repeats the clipboard's attachments (the clipboard owns them).
TEST_F(LayoutTest, RepeatedPastesKeepAttachments) {
  std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/subsurface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  ASSERT_EQ(segmentList.size(), 3u);
  ActivateRow(2);  // the wire with three loggers
  CopyActiveSegment();
  PasteBelowActiveSegment();
  PasteBelowActiveSegment();
  ASSERT_EQ(segmentList.size(), 5u);
  // Rows count from 1 here. Both copies land in rows 3 and 4 whether or not a paste moves the
  // active row, and the original last row ends up as row 5.
  for (int r : {3, 4}) {
    SegmentCopy s = DecodeSegmentBox(r, 1);
    ASSERT_EQ(s.attachments.size(), 1u) << r;
    EXPECT_EQ(s.attachments[0].first, "ctd_logger");
    EXPECT_EQ(s.attachments[0].second, (std::vector<int>{81, 51, 21}));
  }
}

TEST_F(LayoutTest, DraggingRows) {
  MakeRows({{"1", 3}, {"2", 3}, {"3", 3}});
  // The header cell at the table's top left corner serves as the drop target for the very top of
  // the layout.
  GtkWidget *hash = gtk_table_get_child_at(GTK_TABLE(layout_table), 0, 0);
  ASSERT_NE(hash, nullptr);
  // Any widget of a row can stand for it, as the calls below show with the number, length and node
  // widgets. The result is 0 when a row moved and 1 when nothing changed.
  EXPECT_EQ(DropSegment(segmentList[2]->number, hash), 0);
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_EQ(active_row, 1);
  // Onto another row: just below it.
  EXPECT_EQ(DropSegment(segmentList[0]->length, segmentList[2]->nodes), 0);
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(active_row, 3);
  // Onto itself: nothing moves.
  EXPECT_EQ(DropSegment(segmentList[1]->length, segmentList[1]->nodes), 1);
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(LayoutTest, ClearingAsksAndLeavesOneEmptyRow) {
  MakeRows({{"1", 3}, {"2", 3}});
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_NO); };
  ClearLayoutUser();
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"1", "2"}));
  // SetUp emptied the log, so one entry also shows that the ClearLayout call inside MakeRows asked
  // nothing; only the user's command asks.
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text, "clear entire layout?");
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_YES); };
  ClearLayoutUser();
  EXPECT_EQ(Lengths(), (std::vector<std::string>{""}));
  EXPECT_EQ(active_row, 1);
  EXPECT_EQ(Text(segmentList[0]->number_label), "001");
}

// Totals of a known layout: 2 m (3 nodes) over 850 m (86) over 5 m (6) in
// 1000 m of water.
TEST_F(LayoutTest, TotalsOfAKnownLayout) {
  struct Case {
    const char *type;
    const char *depths[3];
  } const cases[] = {
      {"subsurface", {" 143.0", " 145.0", " 995.0"}},
      {"surface", {"   0.0", "   2.0", " 852.0"}},
  };
  for (const Case &c : cases) {
    // Problem type and water depth are set before MakeRows, whose last step computes the totals
    // from them.
    ComboBoxSetText(anparam.problem_type, c.type, 0);
    gtk_entry_set_text(GTK_ENTRY(env_entries[0].widget), "1000");
    MakeRows({{"2", 3}, {"850", 86}, {"5", 6}});
    // Altitudes add up from the bottom: 5, then 855, then 857; node totals likewise: 6, 92, 95.
    // Neither depends on the type. Depths do: a subsurface line starts at 1000 - 857 = 143 and a
    // surface line at 0, and each row adds the length above it, as in 143 + 2 = 145.
    const char *altit[] = {" 857.0", " 855.0", "   5.0"};
    const char *nodes[] = {"    95", "    92", "     6"};
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(Text(segmentList[r]->depth), c.depths[r]) << c.type << " row " << r + 1;
      EXPECT_EQ(Text(segmentList[r]->altit), altit[r]) << r + 1;
      EXPECT_EQ(Text(segmentList[r]->total), nodes[r]) << r + 1;
    }
  }
}

// An attachment of a 10-node, 50 m row whose upper end is at depth 20.
TEST_F(LayoutTest, AttachmentsFollowTheNodeCount) {
  ComboBoxSetText(anparam.problem_type, "surface", 0);
  gtk_entry_set_text(GTK_ENTRY(env_entries[0].widget), "100");
  MakeRows({{"20", 3}, {"50", 10}, {"30", 5}});
  AttachmentBox *att = AddAttachment(segmentList[1]);
  AttachmentNode *low = AddAttachmentNode(att);
  // This spin button is never set by the test: a new attachment node is expected to start at the
  // row's top node, here 10.
  AttachmentNode *high = AddAttachmentNode(att);
  AttachmentNode *middle = AddAttachmentNode(att);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(low->spin), 1);
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(middle->spin), 4);
  // Node 1 is the row's lower end, at depth 20 + 50 = 70; node 10 is its upper end, at 20.
  EXPECT_EQ(Text(low->depth), "  70.0\n");
  EXPECT_EQ(Text(high->depth), "  20.0\n");
  EXPECT_EQ(Text(low->height), "  30.0\n");   // ALTIT 80 - 50
  EXPECT_EQ(Text(high->height), "  80.0\n");  // ALTIT
  // Nodes keep their relative place along the row. Node 4 of 10 lies (4 - 1) / (10 - 1) = 1/3 of
  // the way up, which among 19 nodes is 1 + 18 / 3 = 7; the two ends stay at the ends.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(segmentList[1]->nodes), 19);
  PumpEvents();
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(low->spin)), 1);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(high->spin)), 19);
  EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(middle->spin)), 7);
  EXPECT_EQ(Text(high->depth), "  20.0\n");
  // The expander turns red while the row has an attachment.
  EXPECT_NE(std::string(gtk_expander_get_label(GTK_EXPANDER(segmentList[1]->expander)))
                .find("red"),
            std::string::npos);
  DeleteAttachment(att);
  EXPECT_EQ(std::string(gtk_expander_get_label(GTK_EXPANDER(segmentList[1]->expander))),
            "_Attach");
}

// Solving an example from the page writes the same static block as the
// command-line solver does for the example itself.
TEST_F(LayoutTest, SolvingFromThePageMatchesTheCommandLine) {
  for (const char *name : {"general", "waves"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/" + name + ".vlo";
    ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
    g_seen.clear();
    g_answer = AnswerOk;
    ASSERT_EQ(SolvePage(0), 0) << LastMessage();
    ASSERT_FALSE(last_results_file.empty());
    // The output options; the summary is in the control window.
    ASSERT_GE(g_seen.size(), 1u);
    EXPECT_EQ(g_seen.front().role, "output options");
    ASSERT_NE(LastSolution(), nullptr);
    std::string shown = ControlMessages(LastSolution()->controls);
    EXPECT_NE(shown.find("Static solution of"), std::string::npos) << shown;
    EXPECT_NE(shown.find("tension"), std::string::npos) << shown;
    EXPECT_TRUE(GTK_WIDGET_IS_SENSITIVE(solve_item));

    std::string reference = std::string(VARLO_BINARY_DIR) + "/test-home-" + name + ".vrs";
    // The reference run gets -static because only the static block is compared, and it reads the
    // example file itself rather than anything the page wrote.
    ASSERT_EQ(RunProgram({std::string(VARLO_BINARY_DIR) + "/varlo-solve", "-static", "-q", "-o",
                   reference, path}),
              0);
    Result *mine = OpenResultsFile(last_results_file.c_str(), 0, 1, 0, 0);
    Result *theirs = OpenResultsFile(reference.c_str(), 0, 1, 0, 0);
    ASSERT_TRUE(mine && theirs);
    ASSERT_EQ(mine->npoints, theirs->npoints);
    // Whole vectors are compared exactly, so the page must hand the solver the very same numbers
    // as the file does.
    EXPECT_EQ(mine->s, theirs->s);
    EXPECT_EQ(mine->x_st, theirs->x_st);
    EXPECT_EQ(mine->y_st, theirs->y_st);
    EXPECT_EQ(mine->z_st, theirs->z_st);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mine->force_st[k], theirs->force_st[k]) << k;
    // Rules out two nearly empty files that would agree with each other trivially.
    EXPECT_GT(mine->npoints, 10);
    FreeResult(mine);
    FreeResult(theirs);

    // The results file carries the page's model: opening it fills the page.
    g_seen.clear();
    // Emptying the layout first means that the rows counted below can only have come from the
    // results file.
    ClearLayout(1);
    ASSERT_EQ(OpenVarloFile(last_results_file.c_str(), 1), 0);
    Model model(path);
    EXPECT_EQ(segmentList.size(), MainLine(model.p).size());
    EXPECT_EQ(current_filename, last_results_file);
    std::remove(last_results_file.c_str());
    std::remove(reference.c_str());
  }
}

// A results file written from standard input holds no model text: it is
// reported in a message box and the page stays as it was.
TEST_F(LayoutTest, ResultsWithoutModelTextAreReported) {
  std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/general.vlo";
  std::string results = TestHome() + "/no-text.vrs";
  ASSERT_EQ(RunProgram({std::string(VARLO_BINARY_DIR) + "/varlo-solve", "-static", "-q", "-no-cpp",
                 "-o", results, "-"},
                path.c_str()),
            0);
  // A single row of length 4 marks the page, so any change made by the failed open would show.
  MakeRows({{"4", 5}});
  g_seen.clear();
  EXPECT_EQ(OpenVarloFile(results.c_str(), 1), 1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_NE(g_seen[0].text.find("holds no model text"), std::string::npos);
  EXPECT_EQ(Lengths(), (std::vector<std::string>{"4"}));
}

TEST_F(LayoutTest, ScreenshotOfTheLayoutPage) {
  std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/subsurface.vlo";
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
  // The attachment's expander sits inside the row's, so both must be open for its nodes to appear
  // in the picture.
  gtk_expander_set_expanded(GTK_EXPANDER(segmentList[1]->expander), TRUE);
  gtk_expander_set_expanded(GTK_EXPANDER(segmentList[1]->attachments[0]->expander), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(terminal_2.options_toggle), TRUE);
  GdkPixbuf *shot = SaveScreenshot(toplevel, "layout-subsurface.png");
  ASSERT_NE(shot, nullptr);
  // A blank or unpainted window would have very few colours.
  EXPECT_GT(DistinctColours(shot), 8);
  g_object_unref(shot);
  EXPECT_EQ(Text(segmentList[0]->depth), " 143.0");
  EXPECT_TRUE(GTK_WIDGET_VISIBLE(terminal_2.options));
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(terminal_2.options_toggle), FALSE);
}

// An edit in the analysis or environment panel is an edit of the model: the
// window asks before it is discarded.
TEST_F(LayoutTest, PanelEditsMarkTheModelModified) {
  std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/subsurface.vlo";
  g_answer = AnswerOk;
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  // Loading fills the same entries a user types into, so this checks that filling them does not
  // count as an edit.
  ASSERT_FALSE(ModelModified());
  gtk_entry_set_text(GTK_ENTRY(env_entries[0].widget), "1200");
  EXPECT_TRUE(ModelModified());
  // Opening the file again drops the depth edit, with AnswerOk confirming if asked, and clears the
  // mark. The analysis entry below is then tested on its own.
  ASSERT_EQ(OpenVarloFile(path.c_str(), 0), 0);
  ASSERT_FALSE(ModelModified());
  gtk_entry_set_text(GTK_ENTRY(param_entries[0].widget), "0.2");
  EXPECT_TRUE(ModelModified());
}
