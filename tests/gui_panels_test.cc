// Analysis and environment panels: run options, model text, current
// profiles and their database.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/analysis.h"
#include "gui/duplicates.h"
#include "gui/environment.h"
#include "gui/list.h"
#include "input/problem.h"
#include "model/problem.h"
#include "solver/error.h"

#include "gui_test_support.h"

namespace {

// Resets only the dialog log and the answer. The panels keep their contents between tests because
// the window is shared, so each test clears or restores the fields it uses.
class PanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_seen.clear();
    g_answer = nullptr;
  }
  void TearDown() override { g_answer = nullptr; }
};

// What a writer puts into a FILE, as text.
std::string Written(void (*writer)(FILE *)) {
  // The buffer and its size are filled in by the C library and are reliable only after the stream
  // has been flushed or closed. That is why the file is closed before the string is made. The
  // caller then has to free the buffer.
  char *buffer = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&buffer, &size);
  writer(file);
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// An Environment read from model text whose x current is `current`.
Environment *ReadCurrent(const char *current) {
  std::string path = TestHome() + "/current.vlo";
  std::ofstream(path) << "problem description\nenvironment\n    x-current = " << current
                      << "\nend\n";
  Problem *p = CreateProblem();
  Environment *e = CreateEnvironment();
  ReadModelFile(path.c_str(), p, nullptr, e, 1);
  // The problem is freed on the next line, so the message code is detached from it first.
  SetMessageProblem(nullptr);
  FreeProblem(p);
  // The environment is handed to the caller, who releases it with FreeEnvironment.
  return e;
}

}  // namespace

// Every solution type: the load file line, the file options, the static flag.
TEST_F(PanelsTest, SolutionTypesSetTheRunOptions) {
  gtk_entry_set_text(GTK_ENTRY(anparam.load_file), "/data/run.vrs");
  // The flags of each type are the expected result. Bit 0x04 passes the file name on as the
  // initial file and 0x40 as the static file, 0x80 turns static_only off, and 0x20 turns
  // auto_static on.
  for (int i = 0; i < kSolutionTypeCount; ++i) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.solution_type), i);
    // A new Solution in each round keeps values set for one type from passing the checks of the
    // next.
    Solution *s = CreateSolution();
    FillSolutionControl(s, 10);
    int f = solution_types[i].flags;
    SCOPED_TRACE(solution_types[i].text);
    EXPECT_EQ(GTK_WIDGET_VISIBLE(anparam.load_line) != 0,
              std::string(solution_types[i].text).find("file") != std::string::npos);
    EXPECT_EQ(s->initial_file, (f & 0x04) ? "/data/run.vrs" : "");
    EXPECT_EQ(s->static_file, (f & 0x40) ? "/data/run.vrs" : "");
    EXPECT_EQ(s->static_only, (f & 0x80) ? 0 : 1);
    EXPECT_EQ(s->auto_static, (f & 0x20) ? 1 : 0);
    FreeSolution(s);
  }
  // Puts the shared controls back to the first type and an empty file name for the tests that
  // follow.
  gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.solution_type), 0);
  gtk_entry_set_text(GTK_ENTRY(anparam.load_file), "");
}

TEST_F(PanelsTest, SampledNodesOutsideTheModelAreDropped) {
  ClearList(anparam.nodes);
  GtkListStore *store =
      GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(anparam.nodes)));
  // Sorting is switched off so that the rows stay in the order in which they are appended.
  gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store),
                                       GTK_TREE_SORTABLE_UNSORTED_SORT_COLUMN_ID,
                                       GTK_SORT_ASCENDING);
  // With 10 passed as the limit below, 3 is inside, 0 lies below the first node and 12 above the
  // last, so only 3 may remain.
  for (int v : {3, 0, 12}) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, v, -1);
  }
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.first), TRUE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.terminals), TRUE);
  gtk_entry_set_text(GTK_ENTRY(steps_entries[1].widget), "0.5");
  // Text that is no number leaves the snapshot step at 0.
  gtk_entry_set_text(GTK_ENTRY(steps_entries[2].widget), "no number");
  Solution *s = CreateSolution();
  FillSolutionControl(s, 10);
  ASSERT_EQ(s->num_output_nodes, 1);
  // The output nodes are counted from 1.
  EXPECT_EQ(s->output_nodes[1], 3);
  // The two toggles set above are combined into one number, 5 = 1 + 4.
  EXPECT_EQ(s->output_special, 5);
  EXPECT_EQ(s->output_dt, 0.5);
  EXPECT_EQ(s->snapshot_dt, 0.0);
  FreeSolution(s);
  ClearList(anparam.nodes);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.first), FALSE);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.terminals), FALSE);
}

TEST_F(PanelsTest, AnalysisTextFollowsTheSolutionType) {
  ClearAnalysis();
  gtk_entry_set_text(GTK_ENTRY(anparam.title), "test line");
  ComboBoxSetText(anparam.problem_type, "towing", 0);
  gtk_entry_set_text(GTK_ENTRY(param_entries[1].widget), "1e-06");
  gtk_entry_set_text(GTK_ENTRY(param_entries[5].widget), "300");
  // The solution type changes only the static lines at the end, so a case holds just those and the
  // common text is joined on below. Type 9 writes none of them.
  struct Case {
    int type;
    const char *lines;
  } const cases[] = {
      {0, "    static-initial-guess = catenary\n    static-solution = relaxation\n"},
      {2, "    static-initial-guess = shooting\n    static-solution = relaxation\n"},
      {4, "    static-solution = shooting\n"},
      {9, ""},
  };
  for (const Case &c : cases) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.solution_type), c.type);
    EXPECT_EQ(Written(WriteAnalysis),
              std::string("Problem description\n    title = \"test line\"\n    type = towing\n"
                          "\nAnalysis parameters\n    static-tolerance = 1e-06\n"
                          "    static-outer-iterations = 300\n") +
                  c.lines);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.solution_type), 0);
  ClearAnalysis();
}

TEST_F(PanelsTest, ConstantsAndProfilesOfTheCurrents) {
  gtk_list_store_clear(envparam.profiles);
  // The call returns the position of the new profile, and its name carries a running number with
  // four digits.
  EXPECT_EQ(NewProfile(), 0);
  EXPECT_EQ(ProfileName(0), "user0000");
  EXPECT_EQ(ProfileExpression(0), "0.0");
  EXPECT_EQ(NewProfile(), 1);
  EXPECT_EQ(ProfileName(1), "user0001");

  // A named profile already in the list with another formula, answered
  // "use the existing one": nothing is added and the existing one is chosen.
  AddProfile("tide", "(0.00, 1.00)(50.00, 0.20)");
  int before = ProfileCount();
  // A remembered answer for all would suppress the question that this test counts on.
  gfDuplicatePref = 0;
  g_answer = [](GtkDialog *, const std::string &) { return int(DuplicateUseGlobal); };
  Environment *tide = ReadCurrent("{tide} (0, 0.9) (40, 0.1)");
  // The x-current line of the model text is stored in Uy.
  ASSERT_TRUE(tide->Uy.expr);
  EXPECT_EQ(tide->Uy.name, "tide");
  // Copied because the environment is freed before the last comparisons with this text.
  const std::string formula = tide->Uy.text;
  FillCurrent(tide->Uy, envparam.x_current, envparam.x_profile);
  EXPECT_EQ(ProfileCount(), before);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(envparam.x_profile)), FindProfile("tide"));
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].role, "duplicates");
  // Answered "rename": added as tide_1.
  g_answer = [](GtkDialog *, const std::string &) { return int(DuplicateRename); };
  // The same current is now put into the y controls, which makes the name clash a second time.
  FillCurrent(tide->Uy, envparam.y_current, envparam.y_profile);
  FreeEnvironment(tide);
  EXPECT_EQ(ProfileExpression(FindProfile("tide_1")), formula);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(envparam.y_profile)), FindProfile("tide_1"));
  std::string text = Written(WriteEnvironment);
  // The x current still has the formula that was in the list first, and the model's own formula is
  // found under the new name only.
  EXPECT_NE(text.find("    x-current = {\"tide\"} (0.00, 1.00)(50.00, 0.20)\n"), std::string::npos);
  EXPECT_NE(text.find("    y-current = {\"tide_1\"} " + formula + "\n"), std::string::npos);

  // Typing a constant removes the profile choice.
  gtk_entry_set_text(GTK_ENTRY(envparam.x_current), "0.25");
  // A current is either a constant or a profile, so setting one has to clear the other. Here -1
  // means that no profile is chosen.
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(envparam.x_profile)), -1);
  text = Written(WriteEnvironment);
  EXPECT_NE(text.find("    x-current = 0.25\n"), std::string::npos);
  // Choosing a profile clears the constant.
  gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.x_profile), 0);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(envparam.x_current)), "");

  // Constants are written into the entry, not the profile list.
  FillCurrent(ConstantVar(0.4), envparam.y_current, envparam.y_profile);
  // A constant is shown with three decimals.
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(envparam.y_current)), "0.400");
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(envparam.y_profile)), -1);
  gfDuplicatePref = 0;
  ClearEnvironment();
}

// The profile database: saved as "{name} expression" lines, read back.
TEST_F(PanelsTest, ProfileDatabaseRoundTrip) {
  gtk_list_store_clear(envparam.profiles);
  // The leading blanks and the label in braces are not part of the expression. They are gone in
  // the saved line, where the profile's own name takes that place.
  AddProfile("spring tide", "  {label} (0.00, 0.80)(10.00, 0.70)");
  AddProfile("shear", "0.5 - 0.4 * h / 15");
  ASSERT_EQ(SaveProfileDatabase(), 0);
  std::ifstream in(CurrentDatabasePath());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{spring tide} (0.00, 0.80)(10.00, 0.70)\n{shear} 0.5 - 0.4 * h / 15\n");
  // The list is emptied so that the two profiles counted next can only have come from the file.
  gtk_list_store_clear(envparam.profiles);
  EXPECT_EQ(ReadCurrentDatabase(), 2);
  EXPECT_EQ(ProfileName(0), "spring tide");
  EXPECT_EQ(ProfileExpression(1), "0.5 - 0.4 * h / 15");
  // Selecting a tabulated profile shows its points; apply stores them back.
  SelectProfile(0);
  EXPECT_EQ(ListRowCount(envparam.points), 2);
  SelectProfile(1);  // a formula leaves the points as they are
  EXPECT_EQ(ListRowCount(envparam.points), 2);
  // The points shown still belong to profile 0, but profile 1 is selected. Applying them therefore
  // replaces its formula with (0.00, 0.80)(10.00, 0.70).
  UpdateProfile();
  EXPECT_EQ(ProfileExpression(1), "(0.00, 0.80)(10.00, 0.70)");
  // Removes the selected profile and empties the list of points along with it.
  DeleteProfile();
  EXPECT_EQ(ProfileCount(), 1);
  EXPECT_EQ(ListRowCount(envparam.points), 0);
  std::remove(CurrentDatabasePath().c_str());
}

TEST_F(PanelsTest, ForcingLines) {
  ClearEnvironment();
  gtk_entry_set_text(GTK_ENTRY(envparam.amplitude), "1.50");
  gtk_entry_set_text(GTK_ENTRY(envparam.period), "8.00");
  // The same amplitude and period are written in different ways. Velocity gives a z-input of two
  // numbers, while the other two methods give an x-wave with a third number, 0. With no method
  // chosen only the input type is written.
  struct Case {
    int forcing;
    const char *line;
  } const cases[] = {{0, "    forcing-method = wave-follower\n    input-type = regular\n"
                         "    x-wave = (1.50, 8.00, 0)\n"},
                     {1, "    forcing-method = velocity\n    input-type = regular\n"
                         "    z-input = (1.50, 8.00)\n"},
                     {2, "    forcing-method = morison\n    input-type = regular\n"
                         "    x-wave = (1.50, 8.00, 0)\n"},
                     {-1, "    input-type = regular\n"}};
  for (const Case &c : cases) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), c.forcing);
    std::string text = Written(WriteEnvironment);
    // Compares from the first indented line on, which leaves out the heading. If no line is
    // indented the whole text is compared, because substr would throw on a position that was not
    // found.
    EXPECT_EQ(text.substr(text.find("    ") == std::string::npos ? 0 : text.find("    ")),
              c.line)
        << c.forcing;
  }
  ClearEnvironment();
}
