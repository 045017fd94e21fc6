// Analysis panel: building, clearing, filling, writing and run options.
#include "gui/analysis.h"

#include <cstdlib>
#include <cstring>

#include "gui/dialog.h"
#include "gui/list.h"
#include "gui/shell.h"

// The functions below share this one panel. BuildAnalysisParameters assigns it afresh, while
// filling, clearing, writing and checking hand its widgets to GTK without a null test, so the
// panel has to be built before they are called.
AnalysisPanel anparam;

// The row number in the combo box is the index here, and FillAnalysis picks rows 0, 2 and 4 by
// number, so the order is part of the contract. Each value is a sum of SolutionTypeFlag bits: 0x91
// is 0x80 (dynamics) + 0x10 (relaxation) + 0x01 (catenary guess). The word "file" in a text is
// what makes the load line appear.
const SolutionType solution_types[11] = {
    {"catenary initial + static relaxation", 0x11},
    {"catenary initial + static relaxation + dynamics", 0x91},
    {"shooting initial + static relaxation", 0x12},
    {"shooting initial + static relaxation + dynamics", 0x92},
    {"shooting static", 0x08},
    {"shooting static + dynamics", 0x88},
    {"initial from file + static relaxation", 0x14},
    {"initial from file + static relaxation + dynamics", 0x94},
    {"static from file + dynamics", 0xC0},
    {"autosolve static", 0x20},
    {"autosolve static + dynamics", 0xA0},
};

// Spelled exactly as in ProblemTypeName, because FillAnalysis looks a type up by its text and
// appends a new row when it finds none. The first word is also what WriteAnalysis falls back on.
const char *const problem_types[5] = {"surface", "subsurface", "towing", "deployment",
                                      "horizontal"};

// The labels name the fields in messages; the table shows its row and
// column labels instead.
EntryField param_entries[9] = {
    {.label = "static relaxation", .tooltip = "static relaxation factor (0-1)",
     .check = CheckFraction},
    {.label = "static tolerance", .tooltip = "tolerance for static convergence",
     .check = CheckPositive},
    {.label = "static iterations", .tooltip = "iteration limit in static solver",
     .check = CheckWholePositive},
    {.label = "outer relaxation", .tooltip = "outer iteration relaxation factor",
     .check = CheckPositive},
    {.label = "outer tolerance", .tooltip = "tolerance for outer iteration convergence",
     .check = CheckPositive},
    {.label = "outer iterations", .tooltip = "iteration limit for outer iterations",
     .check = CheckWholePositive},
    {.label = "dynamic relaxation", .check = CheckPositive},
    {.label = "dynamic tolerance", .check = CheckPositive},
    {.label = "dynamic iterations", .check = CheckWholePositive},
};

// Row 0 goes both ways between the panel and the model text. Rows 1 and 2 are run options only:
// FillSolutionControl reads them, and WriteAnalysis does not write them.
EntryField steps_entries[3] = {
    {.label = "solution time step (s)", .tooltip = "dynamic solution time step (s)",
     .check = CheckPositive},
    {.label = "output time step (s)",
     .tooltip = "output time step for time series results at output nodes (s)",
     .check = CheckPositive},
    {.label = "snapshot time step (s)",
     .tooltip = "output time step for snapshot animation results (s)", .check = CheckPositive},
};

namespace {

// Indices into param_entries.
enum {
  // An index is 3 * row + column in the parameter table, so the outer iteration limit is 3 * 1 + 2
  // = 5. Reordering these, param_entries or the row and column labels means reordering all of
  // them.
  kStaticRelax = 0, kStaticTol, kStaticIt, kOuterRelax, kOuterTol, kOuterIt,
  kDynRelax, kDynTol, kDynIt
};

const char *kParamRows[] = {"static", "outer", "dynamic"};
const char *kParamColumns[] = {"relaxation", "tolerance", "iterations"};
const char *kStepRows[] = {"time-step (s)"};
const char *kStepColumns[] = {"solution", "output", "snapshot"};

// Entry widget of parameter field i.
GtkWidget *Param(int i) { return param_entries[i].widget; }

// A labelled entry packed into `box`.
GtkWidget *LabelledEntry(GtkWidget *box, const char *label, int width) {
  gtk_box_pack_start(GTK_BOX(box), gtk_label_new(label), FALSE, FALSE, 2);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), width);
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 2);
  // The box owns the entry; callers keep a borrowed pointer that is valid as long as the panel's
  // frame exists.
  return entry;
}

// The number entries of the panel outside its two tables, with the label
// that names them in messages.
struct LooseField {
  // The address of the panel's pointer, not the pointer itself: the table below is set up before
  // any widget exists, and AnalysisFieldErrors follows the address at the time of the check.
  GtkWidget **entry;
  const char *label;
};
const LooseField kLooseFields[] = {
    {&anparam.duration, "duration (s)"},
    {&anparam.ramp_time, "ramp time (s)"},
    {&anparam.viva, "VIVA iterations"},
};

// Narrow the entries of a built table to `width` characters.
void NarrowEntries(EntryTable *table, int width) {
  for (int i = 0; i < table->count; ++i)
    if (table->fields[i].widget && GTK_IS_ENTRY(table->fields[i].widget))
      gtk_entry_set_width_chars(GTK_ENTRY(table->fields[i].widget), width);
}

// The solution type changed: show the load file line for the file types.
void SolutionTypeChanged(GtkComboBox *combo, gpointer) {
  // Null when no row is selected; that counts as a type without a file.
  char *text = ComboBoxGetText(GTK_WIDGET(combo), -1);
  // Matches the three rows that load something: both "initial from file" types and "static from
  // file + dynamics".
  bool file = text && std::strstr(text, "file");
  g_free(text);
  if (!anparam.load_line) return;
  if (file) {
    // gtk_widget_show_all skips a widget whose no-show-all flag is set, so the flag is lifted for
    // this one call and then put back. Otherwise the line and its children would stay hidden.
    gtk_widget_set_no_show_all(anparam.load_line, FALSE);
    gtk_widget_show_all(anparam.load_line);
    gtk_widget_set_no_show_all(anparam.load_line, TRUE);
  } else {
    gtk_widget_hide(anparam.load_line);
  }
}

// "..." of the load file line: choose a results file to load from.
void ChooseLoadFile(GtkButton *, gpointer) {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "load solution from file", toplevel ? GTK_WINDOW(toplevel) : nullptr,
      GTK_FILE_CHOOSER_ACTION_OPEN, GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL, GTK_STOCK_OK,
      GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (RunModalDialog(GTK_DIALOG(dialog), "file") == GTK_RESPONSE_OK) {
    // The name is a newly allocated string, or null when the choice has no local path; g_free
    // takes either. The entry changes only on OK, so a cancelled dialog keeps the earlier file.
    char *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path) gtk_entry_set_text(GTK_ENTRY(anparam.load_file), path);
    g_free(path);
  }
  gtk_widget_destroy(dialog);
}

// Number read from an entry's text (0 when it is no number).
double EntryTextNumber(GtkWidget *entry) {
  // An empty time step therefore becomes 0, and an output step of 0 makes MakePlots leave out the
  // time-series charts.
  double value = 0;
  return ParseNumberText(gtk_entry_get_text(GTK_ENTRY(entry)), &value) ? value : 0;
}

}  // namespace

const char *ProblemTypeName(int type) {
  // Indexed directly by the type value, with an unused slot 0 so that 1 gives "general" and 9
  // gives "webster". Anything outside 1..9 gives an empty string, not null, so callers test the
  // first character.
  static const char *const kNames[] = {"",        "general",   "surface",    "subsurface",
                                       "horizontal", "towing", "drifter",    "deployment",
                                       "riser",   "webster"};
  return type >= 1 && type <= 9 ? kNames[type] : "";
}

GtkWidget *BuildAnalysisParameters() {
  // Start from null pointers, so that nothing in the panel still refers to the widgets of a frame
  // built earlier.
  anparam = AnalysisPanel();
  anparam.frame = gtk_frame_new("Model parameters");
  GtkWidget *book = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(book), GTK_POS_TOP);
  gtk_container_add(GTK_CONTAINER(anparam.frame), book);

  // "basic": tables, sampled nodes and the output checks side by side.
  GtkWidget *basic = gtk_vbox_new(FALSE, 2);
  GtkWidget *top = gtk_hbox_new(FALSE, 4);
  GtkWidget *column = gtk_vbox_new(FALSE, 2);
  // Nine fields in three rows of three. The table puts its widgets into param_entries, which is
  // where Param and the later fill and write steps find them.
  anparam.params = MakeEntryTable(param_entries, kParamRows, kParamColumns, 9, 3, 3);
  NarrowEntries(anparam.params, 7);
  gtk_box_pack_start(GTK_BOX(column), anparam.params->table, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), gtk_hseparator_new(), FALSE, FALSE, 2);
  anparam.steps = MakeEntryTable(steps_entries, kStepRows, kStepColumns, 3, 1, 3);
  NarrowEntries(anparam.steps, 7);
  gtk_box_pack_start(GTK_BOX(column), anparam.steps->table, FALSE, FALSE, 0);
  GtkWidget *line = gtk_hbox_new(FALSE, 2);
  anparam.duration = LabelledEntry(line, "duration (s)", 8);
  gtk_box_pack_start(GTK_BOX(column), line, FALSE, FALSE, 0);
  line = gtk_hbox_new(FALSE, 2);
  anparam.ramp_time = LabelledEntry(line, "ramp time (s)", 8);
  gtk_box_pack_start(GTK_BOX(column), line, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), column, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), gtk_vseparator_new(), FALSE, FALSE, 2);

  const char *node_columns[] = {"nodes", "%d", nullptr};
  GtkWidget *node_box = nullptr;
  // Two widgets come back: the list view, kept for ClearList and ListToArray, and through node_box
  // the container that is packed into the page.
  anparam.nodes = MakeList(node_columns, &node_box, 1);
  gtk_widget_set_size_request(node_box, -1, 120);
  // The sampled nodes over the output checks, so the panel stays narrow
  // enough to sit beside the layout on a 1280-pixel screen.
  GtkWidget *outputs = gtk_vbox_new(FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outputs), node_box, FALSE, FALSE, 0);

  GtkWidget *checks = gtk_vbox_new(FALSE, 0);
  // These four are independent of each other and of the node list; FillSolutionControl adds them
  // up into one bit mask.
  anparam.terminals = gtk_check_button_new_with_label("terminals");
  anparam.connectors = gtk_check_button_new_with_label("connectors");
  anparam.first = gtk_check_button_new_with_label("first");
  anparam.last = gtk_check_button_new_with_label("last");
  for (GtkWidget *w : {anparam.terminals, anparam.connectors, anparam.first, anparam.last})
    gtk_box_pack_start(GTK_BOX(checks), w, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(outputs), checks, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(top), outputs, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(basic), top, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(basic), gtk_hseparator_new(), FALSE, FALSE, 2);

  line = gtk_hbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new("problem type"), FALSE, FALSE, 2);
  anparam.problem_type = gtk_combo_box_new_text();
  for (const char *t : problem_types) gtk_combo_box_append_text(GTK_COMBO_BOX(anparam.problem_type), t);
  // A first row is selected at once, so a panel that no model has filled still yields a problem
  // type.
  gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.problem_type), 0);
  gtk_box_pack_start(GTK_BOX(line), anparam.problem_type, FALSE, FALSE, 2);
  anparam.title = LabelledEntry(line, "title", 16);
  gtk_box_pack_start(GTK_BOX(basic), line, FALSE, FALSE, 0);

  line = gtk_hbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new("solution type:"), FALSE, FALSE, 2);
  anparam.solution_type = gtk_combo_box_new_text();
  for (const SolutionType &t : solution_types)
    gtk_combo_box_append_text(GTK_COMBO_BOX(anparam.solution_type), t.text);
  gtk_box_pack_start(GTK_BOX(line), anparam.solution_type, FALSE, FALSE, 2);
  anparam.two_d = gtk_radio_button_new_with_label(nullptr, "2D");
  // Made from the first button's group, so choosing one releases the other. That is why
  // FillSolutionControl needs to read only the 2D button.
  anparam.three_d = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(anparam.two_d), "3D");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anparam.two_d), TRUE);
  gtk_box_pack_start(GTK_BOX(basic), line, FALSE, FALSE, 0);
  line = gtk_hbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new("dimensions:"), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), anparam.two_d, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), anparam.three_d, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(basic), line, FALSE, FALSE, 0);

  anparam.load_line = gtk_hbox_new(FALSE, 2);
  anparam.load_file = LabelledEntry(anparam.load_line, "load file", 26);
  anparam.load_button = gtk_button_new_with_label("...");
  g_signal_connect(anparam.load_button, "clicked", G_CALLBACK(ChooseLoadFile), nullptr);
  gtk_box_pack_start(GTK_BOX(anparam.load_line), anparam.load_button, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(basic), anparam.load_line, FALSE, FALSE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(book), basic, gtk_label_new("basic"));

  GtkWidget *advanced = gtk_vbox_new(FALSE, 2);
  line = gtk_hbox_new(FALSE, 2);
  anparam.viva = LabelledEntry(line, "VIVA iterations", 10);
  gtk_box_pack_start(GTK_BOX(advanced), line, FALSE, FALSE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(book), advanced, gtk_label_new("advanced"));

  // Zero is allowed in these three, unlike in the table fields, whose checks ask for a positive
  // number or a fraction.
  WatchNumberEntry(anparam.duration, CheckNonNegative, "duration of a dynamic solution (s)");
  WatchNumberEntry(anparam.ramp_time, CheckNonNegative,
                   "time over which forcing is ramped up at the start of a dynamic solution (s)");
  WatchNumberEntry(anparam.viva, CheckWholeNonNegative, "vibration-drag iterations");
  // Connected only now that the load line exists, and before the first selection below, so that
  // selection already runs SolutionTypeChanged.
  g_signal_connect(anparam.solution_type, "changed", G_CALLBACK(SolutionTypeChanged), nullptr);
  // This has to come before the line is hidden: it shows everything in the frame, the load line
  // included.
  gtk_widget_show_all(anparam.frame);
  gtk_combo_box_set_active(GTK_COMBO_BOX(anparam.solution_type), 0);
  gtk_widget_hide(anparam.load_line);
  // show_all of a parent must not bring the hidden line back.
  gtk_widget_set_no_show_all(anparam.load_line, TRUE);
  return anparam.frame;
}

// FillAnalysis skips values that are 0, so without this step a second model would show the numbers
// of the first wherever its own record holds 0. The combo boxes, the 2D/3D choice and the output
// checks keep their state.
void ClearAnalysis() {
  ClearEntryTable(anparam.params);
  ClearEntryTable(anparam.steps);
  ClearList(anparam.nodes);
  // Ramp time, vibration-drag iterations and the load file go too, so a
  // model opened after another never inherits them.
  for (GtkWidget *w : {anparam.duration, anparam.title, anparam.ramp_time, anparam.viva,
                       anparam.load_file})
    gtk_entry_set_text(GTK_ENTRY(w), "");
}

// Only what the two records hold is set. The dimension, the sampled nodes, the output checks and
// the output and snapshot steps stay as the user left them.
void FillAnalysis(const Analysis *a, const Problem *p) {
  SetNumericText(anparam.duration, "%.0f", a->duration, 1);
  SetNumericText(steps_entries[0].widget, "%.4f", a->dt, 1);
  SetNumericText(Param(kStaticRelax), "%g", a->static_relaxation, 1);
  SetNumericText(Param(kStaticTol), "%g", a->static_tolerance, 1);
  SetNumericText(Param(kStaticIt), "%.0f", a->static_it, 1);
  SetNumericText(Param(kOuterRelax), "%.3f", a->outer_relaxation, 1);
  SetNumericText(Param(kOuterTol), "%g", a->outer_tolerance, 1);
  SetNumericText(Param(kOuterIt), "%.0f", a->outer_it, 1);
  SetNumericText(Param(kDynRelax), "%.3f", a->dynamic_relaxation, 1);
  SetNumericText(Param(kDynTol), "%g", a->dynamic_tolerance, 1);
  SetNumericText(Param(kDynIt), "%.0f", a->dynamic_it, 1);
  SetNumericText(anparam.ramp_time, "%g", a->ramp_time, 1);
  SetNumericText(anparam.viva, "%.0f", a->viva_iterations, 1);

  // An unknown type gives an empty word, and the selection is then left alone.
  const char *type = ProblemTypeName(p->type);
  if (*type && !ComboBoxSetText(anparam.problem_type, type, 0)) {
    // A type the list does not offer: add it so it is kept.
    gtk_combo_box_append_text(GTK_COMBO_BOX(anparam.problem_type), type);
    // With a "riser" model the first lookup fails, the word becomes a sixth row and this call
    // selects it. A second riser model finds the row already there, so the list gains no
    // duplicate.
    ComboBoxSetText(anparam.problem_type, type, 0);
  }
  gtk_entry_set_text(GTK_ENTRY(anparam.title), p->title.empty() ? "untitled" : p->title.c_str());

  // The records tell the guess and the static method but not whether dynamics is wanted, so the
  // static-only rows are chosen. Static shooting selects row 4 whatever the guess is. A pair that
  // fits no branch leaves the selection unchanged.
  const char *solution = nullptr;
  if (a->static_initial_guess == Catenary && a->static_solution == Relaxation)
    solution = solution_types[0].text;
  else if (a->static_initial_guess == Shooting && a->static_solution == Relaxation)
    solution = solution_types[2].text;
  else if (a->static_solution == Shooting)
    solution = solution_types[4].text;
  if (solution) ComboBoxSetText(anparam.solution_type, solution, 0);
}

char *AnalysisProblemType() { return ComboBoxGetText(anparam.problem_type, -1); }

int SelectedSolutionFlags() {
  // GTK gives -1 when no row is active. The row can serve as an index because, unlike the problem
  // types, this list is never extended after it is built.
  int i = gtk_combo_box_get_active(GTK_COMBO_BOX(anparam.solution_type));
  return i >= 0 && i < kSolutionTypeCount ? solution_types[i].flags : 0;
}

void FillSolutionControl(Solution *s, int total_nodes) {
  int flags = SelectedSolutionFlags();
  s->twoD = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(anparam.two_d)) ? 1 : 0;
  // Static only means that the dynamics bit is absent: 0x11 gives 1, 0x91 gives 0.
  s->static_only = (flags & SolveDynamics) ? 0 : 1;
  auto on = [](GtkWidget *w) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w)) != 0; };
  // A bit mask of first = 1, last = 2, terminals = 4 and connectors = 8, so terminals with last
  // gives 6. Each bit occurs once, so adding equals or-ing.
  s->output_special = (on(anparam.terminals) ? 4 : 0) + (on(anparam.connectors) ? 8 : 0) +
                      (on(anparam.first) ? 1 : 0) + (on(anparam.last) ? 2 : 0);
  int count = 0;
  int *nodes = ListToArray(anparam.nodes, &count, 1, total_nodes);
  s->output_nodes.clear();
  for (int i = 0; i < count; ++i) s->output_nodes.push_back(nodes[i]);
  s->num_output_nodes = count;
  g_free(nodes);
  // Both names are emptied first, because the branches below set at most one and a Solution filled
  // a second time must not keep the other.
  s->static_file.clear();
  s->initial_file.clear();
  const char *load = gtk_entry_get_text(GTK_ENTRY(anparam.load_file));
  // No row of solution_types carries both file bits: 0x14 and 0x94 load a starting guess, 0xC0 a
  // finished static solution. For every other type the text in the load entry is ignored, even
  // though it is still there.
  if (flags & SolveGuessFromFile)
    s->initial_file = load;
  else if (flags & SolveStaticFromFile)
    s->static_file = load;
  s->auto_static = (flags & SolveAutoStatic) ? 1 : 0;
  s->output_dt = EntryTextNumber(steps_entries[1].widget);
  s->snapshot_dt = EntryTextNumber(steps_entries[2].widget);
}

void WriteAnalysis(FILE *file) {
  char *type = AnalysisProblemType();
  std::fprintf(file, "Problem description\n");
  std::fprintf(file, "    title = \"%s\"\n", gtk_entry_get_text(GTK_ENTRY(anparam.title)));
  // With nothing selected the type falls back to "surface", so the section still names one.
  std::fprintf(file, "    type = %s\n", type ? type : problem_types[0]);
  g_free(type);
  std::fprintf(file, "\nAnalysis parameters\n");
  // The keys are the words of the model text and differ from the labels on screen; the outer row,
  // for example, is written with the prefix "static-outer-". The table is local because the widget
  // pointers are known only after the panel is built.
  struct {
    GtkWidget *entry;
    const char *key;
  } const kKeys[] = {
      {Param(kStaticRelax), "static-relaxation"},
      {Param(kStaticIt), "static-iterations"},
      {Param(kStaticTol), "static-tolerance"},
      {Param(kOuterRelax), "static-outer-relaxation"},
      {Param(kOuterIt), "static-outer-iterations"},
      {Param(kOuterTol), "static-outer-tolerance"},
      {Param(kDynRelax), "dynamic-relaxation"},
      {Param(kDynIt), "dynamic-iterations"},
      {Param(kDynTol), "dynamic-tolerance"},
      {steps_entries[0].widget, "time-step"},
      {anparam.duration, "duration"},
      {anparam.ramp_time, "ramp-time"},
      {anparam.viva, "viva-iterations"},
  };
  for (const auto &k : kKeys) WriteEntry(k.entry, k.key, file);
  // Guess and method are tested separately, since a type may carry one, both or neither. 0x12
  // writes a shooting guess with relaxation, 0x08 writes only static-solution = shooting, and the
  // autosolve types write neither line. The dynamics bit and the file types leave no key of their
  // own.
  int flags = SelectedSolutionFlags();
  if (flags & SolveCatenaryGuess)
    std::fprintf(file, "    static-initial-guess = catenary\n");
  else if (flags & SolveShootingGuess)
    std::fprintf(file, "    static-initial-guess = shooting\n");
  if (flags & SolveRelaxationStatic)
    std::fprintf(file, "    static-solution = relaxation\n");
  else if (flags & SolveShootingStatic)
    std::fprintf(file, "    static-solution = shooting\n");
}

void AnalysisFieldErrors(std::vector<std::string> *errors) {
  // Gathered in a local list first, so that the checks run, and mark bad entries, even when the
  // caller passes null for errors.
  std::vector<std::string> problems;
  EntryTableProblems(anparam.params, &problems);
  EntryTableProblems(anparam.steps, &problems);
  for (const LooseField &f : kLooseFields) {
    // An empty string means that the entry passed. The widget carries no name of its own, so the
    // label from kLooseFields is put in front.
    std::string problem = CheckNumberEntry(*f.entry);
    if (!problem.empty()) problems.push_back(std::string(f.label) + ": " + problem);
  }
  if (errors)
    for (const std::string &p : problems) errors->push_back("Model parameters: " + p);
}

void AnalysisMissingForSolve(std::vector<std::string> *errors) {
  if (!errors) return;
  // Only the static row is looked at; the outer and dynamic entries may stay empty. Bad but
  // non-empty text is the business of AnalysisFieldErrors.
  const int kStatic[] = {kStaticRelax, kStaticTol, kStaticIt};
  for (int i : kStatic) {
    const char *text = gtk_entry_get_text(GTK_ENTRY(Param(i)));
    // A copy, because g_strstrip works in place and the entry's text belongs to GTK.
    std::string stripped = text;
    g_strstrip(stripped.data());
    // g_strstrip moves the terminating zero but not the length the string object keeps. Three
    // blanks still have size() 3 here, so the first character is tested instead of empty().
    if (stripped.c_str()[0] == 0)
      errors->push_back(std::string("Model parameters: ") + param_entries[i].label +
                        ": empty; a static solution needs it");
  }
}
