// Model transfer: the layout page and its panels to model text and back.
//
// GUItoModel writes the page and the two panels as a self-contained model:
// every object it uses is written in full (from the libraries, or as the
// opened model defined it when no library holds it), whatever its category.
// OpenVarloFile fills the page from a model file or from the model text a
// results file carries (and then shows the stored solution: its table and
// charts, through the control module), and keeps the model's own records as
// text: what the page does not show (branches, spools, node distributions,
// end tensions, pay-out, controllers, advanced analysis and environment
// settings, ...) is written back unchanged on save and solve, and a field
// left as it was opened keeps the model's exact value even where the page
// shows it rounded. Where a page edit cannot keep something (a node
// distribution under a changed node count, wave components under an edited
// amplitude) saving and solving first ask, naming it, with Cancel as the
// default.
//
// An attempt (an open, a solve) gathers the errors the core reports and
// shows them in one message box, with places in a temporary model file
// translated into the page's fields.
//
// Choices made here:
// - A results file without model text is reported in a message box and
//   leaves the page as it is.
// - Opening another model or starting a new one closes the last
//   solution's windows and removes its results file (ForgetResults).
#ifndef VARLO_GUI_TRANSFER_H
#define VARLO_GUI_TRANSFER_H

#include <cstdio>
#include <string>
#include <vector>

#include "gui/layout.h"
#include "gui/modeltext.h"
#include "model/problem.h"
#include "solver/error.h"

// Model text with the page field each line comes from.
struct PageText {
  std::string text;
  std::vector<std::string> where;  // where[i]: field of line i + 1 ("" for none)
  void Add(const std::string &field, const std::string &lines) {
    text += lines;
    for (char c : lines)
      if (c == '\n') where.push_back(field);
  }
};

// The errors of one attempt (an open, a solve), shown in one message box.
// Places in a temporary model file are translated into page fields.
struct Attempt {
  std::vector<std::string> errors;
  std::string temp_path;                        // temporary model file, or ""
  std::string temp_name;                        // what to call it when a line has no field
  const std::vector<std::string> *where = nullptr;  // fields of its lines
  MessageSink saved{};                          // the caller's sink, put back at the end
  // With a message hook: the sink the run shows through (a control
  // window's); its message hook gets translated text.
  MessageSink base{};
  // Called with every gathered error as well (null: gathered only).
  void (*echo)(const char *text, void *ctl) = nullptr;
};

// Route messages to `attempt` until EndAttempt.
void BeginAttempt(Attempt *attempt);
// Put the caller's sink back and show the attempt's errors, all in one
// message box headed by `heading`; with no heading they go on to the
// caller's sink (already counted, so shown without counting again).
void EndAttempt(Attempt *attempt, const std::string &heading);
// Create an empty temporary file from `base` ("ovloXXXXXX") in the
// temporary folder; its path, or "" on failure.
std::string TempFile(const char *base);
// The whole page as model text, with the field of every line.
PageText PageModelText(int *total_nodes);
// Ask before writing leaves something out; 1 to go on. `doing` is
// "saving" or "solving".
int ConfirmLeftOut(const char *doing);
// Refuse with one message when a field is bad; 1 to go on.
int FieldsAreGood(const char *refusal, int for_solve);
// Write one terminal block; returns the object's name ("" when none is chosen).
std::string WriteTerminal(TerminalPanel *panel, FILE *file);
// What writing the page now would leave out of the opened model, one line
// each (empty when nothing).
std::vector<std::string> LeftOutParts();

// --- Model transfer ---

// The page and panels as model text; `total_nodes` receives the node
// total. Every used object is written in full whatever `all_objects` says
// (the argument is kept for existing callers). Bad fields are not checked
// here: call AllFieldErrors first.
std::string ModelText(int *total_nodes, int all_objects);
// Save: refuse with one message when a field is bad, ask before leaving
// anything out, then write the page as model text to `name`; returns
// `name`, or "" when nothing was written (reported, or cancelled).
std::string GUItoModel(const char *name, int *total_nodes, int all_objects);
// The page and the panels as model text for a save, after the checks a
// save needs: every bad field refused in one message, and the user asked
// before anything the page cannot keep is left out. False when the save was
// refused (the user has been told why).
bool ModelTextForSave(std::string *text);
// What a model holds that the page does not show (it is kept and written
// back), one line per item.
std::vector<std::string> UnrepresentedParts(const Problem *p, const Analysis *a,
                                            const Environment *e);
// Fill the page from a model file or from the model text of a results file;
// 0, or 1 when nothing was loaded (reported in one message box).
int OpenVarloFile(const char *path, int is_results);
// Empty the page and load the panels from $HOME/.varlo/defaults.vlo.
void StartNewModel();
// A few lines describing the static solution in a results file ("" when
// it cannot be read).
std::string StaticSummary(const char *results_path);
// A few lines describing the dynamic run in a results file: its samples
// and snapshots, and the tension range over the run at each sampled node
// ("" when it cannot be read).
std::string DynamicSummary(const char *results_path);


#endif
