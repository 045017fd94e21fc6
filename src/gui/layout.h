// Layout editor: the layout page and the transfer between it and model text.
//
// The page shows a cable system upside down with respect to the model
// file: terminal 2 at the top, then one row per segment, then terminal 1 at
// the bottom. Row r of the layout table (1-based, row 0 holds the headers)
// is entry r of `segmentList`; the last row is the model's first segment.
// Each row has a pin box, a material, a length, a node count, attachments
// (connectors clamped at listed nodes) and three running totals: DEPTH of
// its upper end, ALTIT (height of its upper end above the bottom end of the
// system) and NODES (nodes from the bottom up to and including it).
//
// One row is active (painted yellow); rows are added above or below it,
// cut or copied to a one-segment clipboard, pasted below it, dragged onto
// another row (or onto a header cell, which moves the row to the top), and
// the whole layout is cleared after a question. The page always holds at
// least one row, except while a file is being loaded.
//
// GUItoModel writes the page and the two panels as a self-contained model:
// every object it uses is written in full (from the libraries, or as the
// opened model defined it when no library holds it), whatever its category.
// OpenVarloFile fills the page from a model file or from the model text a
// results file carries, and keeps the model's own records as text: what the
// page does not show (branches, spools, node distributions, end tensions,
// pay-out, controllers, advanced analysis and environment settings, ...)
// is written back unchanged on save and solve, and a field left as it was
// opened keeps the model's exact value even where the page shows it
// rounded. Where a page edit cannot keep something (a node distribution
// under a changed node count, wave components under an edited amplitude)
// saving and solving first ask, naming it, with Cancel as the default.
//
// Fields are checked as they are left and marked red with a tooltip saying
// why; Save and Solve refuse with one message listing every bad field
// (AllFieldErrors). SolvePage writes the page to a temporary model and runs
// the solution driver; errors of the run name the page's fields, never the
// temporary file, and come in one message box. The temporary model is
// removed when the driver returns; the results file of the last solution
// is removed after a failed solve, when another model is opened or a new
// one started, and when the program ends (ForgetResults).
//
// Choices made here:
// - DEPTH starts at 0 (top at the surface) for surface, drifter,
//   deployment and towing systems; every other type stands on the bottom,
//   so its top is at water depth - total length (0 without a water depth).
// - Release time, friction and safety factor are restored for both
//   terminals, as they are written for both.
// - The clipboard owns a copy of its segment, attachments and what the page
//   does not show of it (its branches travel with it).
// - A results file without model text is reported in a message box and
//   leaves the page as it is.
// - A row with nothing in it (no material, length, connector, pin or
//   attachment) is not a segment and is not written; any other incomplete
//   row is a bad field.
#ifndef VARLO_GUI_LAYOUT_H
#define VARLO_GUI_LAYOUT_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/transfer.h"
#include "model/problem.h"

struct SegmentRow;

// What a segment row carries besides its fields: the opened model's keys
// for the segment, the keys the page showed when it was filled (a field
// still showing them keeps the model's exact value), and the branches that
// leave at the segment's upper end, as model text, with the objects they use.
struct SegmentExtra {
  KeyList carried;    // the model's segment keys, and "connector" for its clause
  KeyList baseline;   // the page's keys right after the row was filled
  std::string branches;  // branch blocks written after the segment
  std::vector<std::string> objects[4];  // names used by the branches, per SheetKind
};

// One node line of an attachment.
struct AttachmentNode {
  GtkWidget *remove = nullptr;   // delete button
  GtkWidget *spin = nullptr;     // node number, 1 .. the row's node count
  GtkWidget *depth = nullptr;    // depth label
  GtkWidget *height = nullptr;   // height label
  struct AttachmentBox *owner = nullptr;
};

// One attachment of a row.
struct AttachmentBox {
  GtkWidget *box = nullptr;       // the attachment's line in the row's expander
  GtkWidget *remove = nullptr;    // delete button
  GtkWidget *connector = nullptr; // combo box over the connectors library
  GtkWidget *expander = nullptr;  // "Nodes"
  GtkWidget *table = nullptr;     // "Add" button, headers and node lines
  std::vector<AttachmentNode *> nodes;
  SegmentRow *row = nullptr;
};

// One segment row of the layout table.
struct SegmentRow {
  GtkWidget *number = nullptr;    // event box around the row number label
  GtkWidget *number_label = nullptr;
  GtkWidget *pin = nullptr;       // check box
  GtkWidget *connector = nullptr; // combo box over the connectors library (in-line)
  GtkWidget *material = nullptr;  // combo box over the materials library
  GtkWidget *length = nullptr;    // entry
  GtkWidget *nodes = nullptr;     // spin button
  GtkWidget *expander = nullptr;  // "_Attach"
  GtkWidget *attach_box = nullptr;  // holds the attachments and an "add" button
  GtkWidget *depth = nullptr, *altit = nullptr, *total = nullptr;  // labels
  std::vector<AttachmentBox *> attachments;
  double top_depth = -1;          // DEPTH of the upper end as last computed
  double top_altit = 0;           // ALTIT of the upper end as last computed
  SegmentExtra extra;
};

// One terminal panel.
struct TerminalPanel {
  int number = 1;
  GtkWidget *box = nullptr;
  GtkWidget *options_toggle = nullptr;  // "..."
  GtkWidget *buoy = nullptr, *anchor = nullptr;  // radio buttons
  GtkWidget *object = nullptr;          // combo box over buoys or anchors
  GtkWidget *options = nullptr;         // the options table
  GtkWidget *mode = nullptr;            // "speed", "force", "thrust", "position"
  GtkWidget *x = nullptr, *y = nullptr, *z = nullptr;
  GtkWidget *release = nullptr, *friction = nullptr, *safety = nullptr;
  GtkWidget *x_label = nullptr, *y_label = nullptr, *z_label = nullptr;  // with units
  KeyList carried;    // the opened model's terminal keys
  KeyList baseline;   // the panel's keys right after it was filled
};

// A segment with its attachments held by value (the clipboard).
struct SegmentCopy {
  std::string material;
  double length = 0;
  int nodes = 10;
  int pin = 0;
  std::string connector;  // in-line connector at the upper end ("" for none)
  std::vector<std::pair<std::string, std::vector<int>>> attachments;
  SegmentExtra extra;
};

extern std::vector<SegmentRow *> segmentList;  // the rows, top to bottom
extern GtkWidget *layout_table;                // the layout table
extern TerminalPanel terminal_1, terminal_2;   // bottom and top terminal panels
extern int active_row;                         // 1-based active row, -1 for none
extern SegmentCopy segCopy;                    // the clipboard
extern int clipboardFull;                      // the clipboard holds a segment
extern GtkWidget *dragSource;                  // widget a drag started from
extern int bufferTotalChanges;                 // set: totals are not recomputed
extern std::string last_results_file;          // results file of the last solution

// --- Page ---

// Build the page with one empty active row; returns the pane.
GtkWidget *BuildLayoutSheet();
// Create segment row r (the table row must exist) and insert it into segmentList.
SegmentRow *BuildSegmentRow(int r);
// Insert table row r with a new segment row; recompute totals when asked.
void AddNewSegment(int r, int totals);
// AddNewSegment(active_row + offset) with totals (0: above, 1: below).
void AddNewSegmentActive(int offset);
// Delete row r with its attachments (an empty row is made when none is left).
void DeleteSegment(int r);
// Cut: copy the active row to the clipboard, then delete it.
void DeleteActiveSegment();
// Copy the active row with its attachments to the clipboard.
void CopyActiveSegment();
// Insert the clipboard's segment below the active row.
void PasteBelowActiveSegment();
// Delete every row; with `keep` make one empty active row.
void ClearLayout(int keep);
// Ask "clear entire layout?" and clear on Yes.
void ClearLayoutUser();
// Make `row` (1-based) the active row.
void ActivateRow(int row);
// Recompute every derived label (skipped while bufferTotalChanges is set).
void ComputeTotals();
// The same, after the water depth changed.
void ComputeTotalsForDepth();
// Move the row of `source` below the row of `target` (to the top for a
// header cell); the moved row becomes active. 0, or 1 when nothing moved.
int DropSegment(GtkWidget *source, GtkWidget *target);
// The row number (1-based) of a SegmentRow, or -1.
int RowNumber(const SegmentRow *row);

// --- Attachments ---

// Add an attachment to `row`; returns it.
AttachmentBox *AddAttachment(SegmentRow *row);
// Remove an attachment.
void DeleteAttachment(AttachmentBox *att);
// Add a node line (at the row's node count); returns it.
AttachmentNode *AddAttachmentNode(AttachmentBox *att);
// Remove a node line.
void DeleteAttachmentNode(AttachmentNode *node);
// Recompute the depth and height labels of a node line.
void ChangeAttachmentNode(AttachmentNode *node);

// --- Rows as records ---

// Row r as a SegmentCopy; attachments (with a connector and a node) when asked.
SegmentCopy DecodeSegmentBox(int r, int attachments);
// Fill a row from a SegmentCopy.
void FillSegmentBox(SegmentRow *row, const SegmentCopy &segment);
// A model segment as a SegmentCopy (names of its resolved objects).
SegmentCopy SegmentFromModel(const Segment *segment);
// Fill a terminal panel from a Terminal record.
void FillTerminalTable(const Terminal *terminal, TerminalPanel *panel);
// Write one terminal block; returns the object's name ("" when none is chosen).
std::string WriteTerminal(TerminalPanel *panel, FILE *file);

// --- Checks ---

// Check every field of the page, mark the bad ones and append one line per
// bad field ("row 2, length: ...", "terminal 1, x: ...") to `errors`.
// With `for_solve` an unfinished page is bad too (no segment, a terminal
// without its object); a save keeps unfinished work as it is. Returns the
// number of lines appended.
int PageFieldErrors(std::vector<std::string> *errors, int for_solve = 1);
// Every bad field that stops a save (`for_solve` 0) or a solve (1); Save
// and Solve call this.
int AllFieldErrors(std::vector<std::string> *errors, int for_solve = 1);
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
// Solve the page statically (summary 0) or export its summary (1); 0 when
// the run completed. Refuses (1) on bad fields, or when the user cancels.
int SolvePage(int summary);
// A few lines describing the static solution in a results file ("" when
// it cannot be read).
std::string StaticSummary(const char *results_path);
// Remove the results file of the last solution (last_results_file), if any.
void ForgetResults();

#endif
