// Analysis panel: the "Model parameters" frame of the layout page.
//
// The panel holds everything about how a model is solved: its title and
// problem type, the solver parameters (relaxation, tolerance and iteration
// limit of the static, outer and dynamic iterations), the time steps, the
// duration and ramp time, the solution type, the dimension, the file a
// solution may be loaded from, the sampled nodes and the vibration-drag
// iterations. It is filled from the records of a model that was read
// (FillAnalysis), written back as the "Problem description" and "Analysis
// parameters" sections of model text (WriteAnalysis), and supplies the run
// options of a solution (FillSolutionControl). An entry that is empty is
// never written, so the reader's defaults apply. A value of 0 in a record
// leaves its entry as it is.
//
// The problem type list holds the five types a user picks from; a model of
// another type (general, drifter, riser, webster) adds that type's word to
// the list when it is opened, so that the type is written back unchanged.
//
// Number entries are checked as they are left (see entry.h): a bad value is
// marked, and AnalysisFieldErrors lists every bad one so that Save and
// Solve can refuse a panel that would give an unreadable model.
#ifndef VARLO_GUI_ANALYSIS_H
#define VARLO_GUI_ANALYSIS_H

#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/entry.h"
#include "model/problem.h"

// Flag bits of a solution type.
enum SolutionTypeFlag {
  SolveCatenaryGuess = 0x01,
  SolveShootingGuess = 0x02,
  SolveGuessFromFile = 0x04,
  SolveShootingStatic = 0x08,
  SolveRelaxationStatic = 0x10,
  SolveAutoStatic = 0x20,
  SolveStaticFromFile = 0x40,
  SolveDynamics = 0x80,
};

// One entry of the solution type list.
struct SolutionType {
  const char *text;
  int flags;
};

// The eleven solution types, in list order.
extern const SolutionType solution_types[11];
// Number of solution types.
constexpr int kSolutionTypeCount = 11;
// The five problem types of the list, in order.
extern const char *const problem_types[5];

// The widgets of the analysis panel.
struct AnalysisPanel {
  GtkWidget *frame = nullptr;          // "Model parameters"
  GtkWidget *title = nullptr;          // title entry
  GtkWidget *problem_type = nullptr;   // problem type combo box
  EntryTable *params = nullptr;        // the nine solver entries
  EntryTable *steps = nullptr;         // solution, output, snapshot time steps
  GtkWidget *duration = nullptr;
  GtkWidget *ramp_time = nullptr;
  GtkWidget *solution_type = nullptr;  // solution type combo box
  GtkWidget *two_d = nullptr;          // "2D" radio button
  GtkWidget *three_d = nullptr;        // "3D" radio button
  GtkWidget *load_line = nullptr;      // the "load file" line (hidden unless a file type)
  GtkWidget *load_file = nullptr;      // load file entry
  GtkWidget *load_button = nullptr;    // its "..." button
  GtkWidget *nodes = nullptr;          // sampled nodes list view
  GtkWidget *terminals = nullptr, *connectors = nullptr, *first = nullptr, *last = nullptr;
  GtkWidget *viva = nullptr;           // "VIVA iterations" entry
};

// The process-wide analysis panel.
extern AnalysisPanel anparam;
// Field descriptions of the parameter table (static, outer, dynamic rows of
// relaxation, tolerance, iterations) and of the time-step table.
extern EntryField param_entries[9];
extern EntryField steps_entries[3];

// Build the analysis panel and return its frame.
GtkWidget *BuildAnalysisParameters();
// Empty both entry tables, the sampled nodes, the duration and the title.
void ClearAnalysis();
// Fill the panel from a model's Analysis and Problem.
void FillAnalysis(const Analysis *analysis, const Problem *problem);
// The selected problem type word (g_malloc'd) or null.
char *AnalysisProblemType();
// The word of a ProblemType value ("general" .. "webster"); "" when unknown.
const char *ProblemTypeName(int type);
// Flags of the selected solution type (0 when none is selected).
int SelectedSolutionFlags();
// Copy the run options into `solution`, keeping sampled nodes 1..total_nodes.
void FillSolutionControl(Solution *solution, int total_nodes);
// Write the "Problem description" and "Analysis parameters" sections.
void WriteAnalysis(FILE *file);
// Check every number entry of the panel (marking the bad ones) and append
// one line per bad entry to `errors`, naming it by its label:
// "Model parameters: static iterations: '1.5' must be a whole number of at
// least 1".
void AnalysisFieldErrors(std::vector<std::string> *errors);
// Append one line per value a static solution cannot do without that is
// empty (relaxation, tolerance and iteration limit of the static solver):
// "Model parameters: static iterations: empty; a static solution needs it".
void AnalysisMissingForSolve(std::vector<std::string> *errors);

#endif
