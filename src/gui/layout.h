// Layout editor: the layout page.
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
// Fields are checked as they are left and marked red with a tooltip saying
// why (PageFieldErrors lists every bad one). Model transfer (transfer.h)
// reads the page back as model keys through the functions at the end.
//
// Choices made here:
// - DEPTH starts at 0 (top at the surface) for surface, drifter,
//   deployment and towing systems; every other type stands on the bottom,
//   so its top is at water depth - total length (0 without a water depth).
// - Release time, friction and safety factor are restored for both
//   terminals, as they are written for both.
// - The clipboard owns a copy of its segment, attachments and what the page
//   does not show of it (its branches travel with it).
// - A row with nothing in it (no material, length, connector, pin or
//   attachment) is not a segment and is not written; any other incomplete
//   row is a bad field.
#ifndef VARLO_GUI_LAYOUT_H
#define VARLO_GUI_LAYOUT_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/modeltext.h"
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
// --- The page as model keys (model transfer writes them) ---

// What the opened model holds beyond the page's rows and terminals: its
// own problem description, analysis and environment keys, the panels' keys
// right after they were filled, and the text of every object it defined.
struct OpenedModel {
  KeyList problem, analysis, environment;
  KeyList base_problem, base_analysis, base_environment;
  std::vector<std::pair<std::string, std::string>> objects[4];  // (name, entry), per SheetKind
};
extern OpenedModel opened_model;  // the model the page was last filled from
extern int page_filling;          // > 0 while code fills widgets: no edits are recorded

// The chosen object name of a library combo box ("" when none).
std::string ComboName(GtkWidget *combo);
// A row with nothing in it (no material, length, connector, pin or attachment).
bool BlankRow(SegmentRow *row);
// Empty a terminal panel (kind back to its start, no object, no options).
void ClearTerminal(TerminalPanel *panel);
// A name as written in model text without its quotes.
std::string Unquote(const std::string &text);
// Add `name` to `set` unless present.
void Collect(std::vector<std::string> *set, const std::string &name);
// A VarExpr that holds something (a formula or a non-zero constant).
bool Given(const VarExpr &v);
// The model's main-line segments from terminal 1 up.
std::vector<Segment *> MainSegments(const Problem *p);
// The mode FillTerminalTable chooses for a terminal (0 speed .. 3 position).
int TerminalMode(const Terminal *t);
// Keys of the x, y, z entries of each terminal mode.
extern const char *const kModeKeys[][3];
// Text of an entry without surrounding blanks.
std::string TrimmedText(GtkWidget *entry);
// The keys a terminal panel shows, as it would write them.
KeyList TerminalPageKeys(TerminalPanel *panel);
// The keys of a terminal block: the model's, with the panel's edits.
KeyList TerminalBlockKeys(TerminalPanel *panel);
// The page field a terminal key comes from ("terminal 2, x", ...).
std::string TerminalField(int number, const std::string &key);
// The keys a row shows, as it would write them; "connector" stands for
// the connector clause after the segment block.
KeyList RowPageKeys(SegmentRow *row);
// The keys of a segment block: the model's, with the row's edits.
KeyList RowBlockKeys(SegmentRow *row);
// The page field a segment key of row r comes from.
std::string RowField(int r, const std::string &key);
// Whether the model defined the object `name` of `kind`; its entry text.
const std::string *OpenedObject(int kind, const std::string &name);
// The library page of an object kind (SheetKind).
struct ObjectSheet *SheetOf(int kind);
// Whether an object can be written: a library holds it, or the opened
// model defined it.
bool ObjectKnown(int kind, const std::string &name);

#endif
