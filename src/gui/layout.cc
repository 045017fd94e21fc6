// Layout editor: the page, its row operations, totals, attachments, the
// page read back as model keys and the checks of its fields.
#include "gui/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>

#include <unistd.h>

#include "gui/analysis.h"
#include "gui/dialog.h"
#include "gui/environment.h"
#include "gui/list.h"
#include "gui/objects.h"
#include "gui/modeltext.h"
#include "gui/util.h"
#include "gui/shell.h"
#include "input/problem.h"
#include "setup/setup.h"
#include "solver/error.h"

// Runs the page that edits a model's main line as a table of segment rows between two terminal
// panels. segmentList holds the rows from the top down, and list index i is table row i + 1, since
// row 0 has the headers; active_row counts from 1. Row operations must change the list and the
// table together, and ComputeTotals then renews numbers, depths and altitudes. Rows travel as
// SegmentCopy records when copied, moved or taken from a model. For output, the page's fields
// become keys merged with those carried from the model, and PageFieldErrors checks that result.
std::vector<SegmentRow *> segmentList;
GtkWidget *layout_table = nullptr;
TerminalPanel terminal_1, terminal_2;
// Number of the highlighted row counted from 1, or -1 when there is none. AddNewSegment and
// DeleteSegment shift it so that it stays on the same segment.
int active_row = -1;
// Clipboard record filled by CopyActiveSegment. It holds values read from the row, not its
// widgets, so it can be pasted after the row has been cut.
SegmentCopy segCopy;
int clipboardFull = 0;
// Widget on which the current drag began: set in DragBegin and reset once the drop has been
// handled.
GtkWidget *dragSource = nullptr;
// While this is non-zero ComputeTotals returns at once and edits do not mark the model, so a
// caller that changes many rows can compute the totals once afterwards.
int bufferTotalChanges = 0;
OpenedModel opened_model;
// A count and not a flag, because the sections nest: FillSegmentBox raises it and sets a node
// count, whose handler reaches ComputeTotals, which may raise it again. Edits mark the model
// modified only while it is 0.
int page_filling = 0;

// The chosen object name of a library combo box ("" when none).
std::string ComboName(GtkWidget *combo) {
  GtkTreeIter iter, parent;
  // The result "" can mean no active row, a category row, or a combo box built without a library,
  // whose list has no second level.
  if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter)) return "";
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  if (!gtk_tree_model_iter_parent(model, &parent, &iter)) return "";  // a category
  char *text = ComboBoxGetText(combo, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Whether a row holds nothing at all (it is then no segment and not checked).
bool BlankRow(SegmentRow *row) {
  std::string length = gtk_entry_get_text(GTK_ENTRY(row->length));
  // The node count is not looked at: a new row starts with 10 nodes and would otherwise count as
  // filled. Keys carried from a model make a row count even when its visible fields are empty.
  return ComboName(row->material).empty() && ComboName(row->connector).empty() &&
         length.find_first_not_of(" \t") == std::string::npos &&
         !gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row->pin)) &&
         row->attachments.empty() && row->extra.carried.empty();
}

// A name as written in model text without its quotes.
std::string Unquote(const std::string &text) {
  // Both ends must have the same quote mark and the text at least two characters, so a lone quote
  // stays as it is.
  if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
    return text.substr(1, text.size() - 2);
  return text;
}

// Add `name` to `set` unless present.
void Collect(std::vector<std::string> *set, const std::string &name) {
  if (name.empty()) return;
  // A linear search keeps the names in the order in which they were first met.
  for (const std::string &s : *set)
    if (s == name) return;
  set->push_back(name);
}

// A VarExpr that holds something (a formula or a non-zero constant).
bool Given(const VarExpr &v) { return v.expr || v.value != 0; }

// The model's main-line segments from terminal 1 up.
std::vector<Segment *> MainSegments(const Problem *p) {
  std::vector<Segment *> out;
  if (!p->segment_tree) return out;
  // The callback has no captures, so it converts to a plain function pointer, and the vector
  // reaches it through arg. Segments that belong to a branch are left out.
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

// The mode FillTerminalTable chooses for a terminal (index into kModes).
int TerminalMode(const Terminal *t) {
  auto speed = Given(t->xspeed) || Given(t->yspeed) || Given(t->zspeed);
  auto force = t->xforce != 0 || t->yforce != 0 || t->zforce != 0;
  auto thrust = Given(t->xthrust) || Given(t->ythrust) || Given(t->zthrust);
  // The order of the tests is the precedence: a terminal with both a speed and a force is shown in
  // speed mode, and one with none of the three falls through to position.
  if (speed) return 0;
  if (force) return 1;
  if (thrust) return 2;
  return 3;
}

// Keys of the x, y, z entries of each terminal mode.
const char *const kModeKeys[][3] = {{"x-speed", "y-speed", "z-speed"},
                                    {"x-force", "y-force", "z-force"},
                                    {"x-thrust", "y-thrust", "z-thrust"},
                                    {"x", "y", "z"}};


namespace {

// The pin box and the in-line connector share the "pin" column, so the
// column numbers (and the last header, at column 8) stay as they were.
enum Column { ColNumber = 0, ColPin, ColMaterial, ColLength, ColNodes, ColAttach, ColDepth,
              ColAltit, ColTotal, ColumnCount };

// GTK_TARGET_SAME_APP confines the drag to this program, which matters because the drop relies on
// the dragSource pointer and not on the transferred data.
const GtkTargetEntry kSegDrag = {const_cast<gchar *>("segDrag"), GTK_TARGET_SAME_APP, 0};
// The index order is shared with kModeKeys, kModeUnits and the result of TerminalMode.
const char *const kModes[] = {"speed", "force", "thrust", "position"};

// An edit by the user marks the model modified.
void Edited() {
  // Both guards hold back changes made by the program, whose widgets emit the same signals as a
  // user's edits.
  if (!page_filling && !bufferTotalChanges) SetModelModified(1);
}
void EditedSignal(GtkWidget *, gpointer) { Edited(); }

// Mark the model modified when the user edits any entry, choice or toggle
// at or below `widget` (the analysis and environment panels).
void WatchEdits(GtkWidget *widget, gpointer) {
  // Spin buttons are entries too, so the first test covers them. The walk connects the widgets
  // that exist at this moment; ones added to the panels later would not be watched.
  if (GTK_IS_ENTRY(widget) || GTK_IS_COMBO_BOX(widget))
    g_signal_connect(widget, "changed", G_CALLBACK(EditedSignal), nullptr);
  else if (GTK_IS_TOGGLE_BUTTON(widget))
    g_signal_connect(widget, "toggled", G_CALLBACK(EditedSignal), nullptr);
  // A combo box is itself a container, so this test stands apart from the chain above.
  if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), WatchEdits, nullptr);
}

// Paint a widget's base (entries, spin buttons) or background (event box).
void Paint(GtkWidget *widget, const char *colour, bool background) {
  if (!widget) return;
  GdkColor c;
  gdk_color_parse(colour, &c);
  if (background)
    gtk_widget_modify_bg(widget, GTK_STATE_NORMAL, &c);
  else
    gtk_widget_modify_base(widget, GTK_STATE_NORMAL, &c);
}

// The colour of a field marked bad.
const char *const kBadColour = "#ff9090";

// Whether a field is marked bad.
bool Marked(GtkWidget *widget) {
  return widget && g_object_get_data(G_OBJECT(widget), "field-error") != nullptr;
}

// The base colour a row's field shows when it is not marked.
const char *RowColour(GtkWidget *widget) {
  SegmentRow *row = static_cast<SegmentRow *>(g_object_get_data(G_OBJECT(widget), "segment"));
  // RowNumber gives -1 for a row already taken from the list; the test r > 0 keeps that from
  // matching an active_row of -1.
  int r = row ? RowNumber(row) : -1;
  return r > 0 && r == active_row ? "yellow" : "white";
}

// Mark a field bad (red, with `why` as its tooltip) or, with an empty
// `why`, clear its mark.
void MarkField(GtkWidget *widget, const std::string &why) {
  if (!widget) return;
  bool was = Marked(widget);
  if (why.empty()) {
    // Without an earlier mark there is nothing to undo, and returning here leaves an unmarked
    // field's own tooltip alone.
    if (!was) return;
    g_object_set_data(G_OBJECT(widget), "field-error", nullptr);
    gtk_widget_set_tooltip_text(widget, nullptr);
    bool background = GTK_IS_EVENT_BOX(widget) || GTK_IS_COMBO_BOX(widget);
    // Row fields go back to the colour of their row, yellow when it is active, so clearing an
    // error does not break the highlight. Combo boxes are not part of the highlight and return to
    // the theme's colour, as do the terminal entries.
    if (g_object_get_data(G_OBJECT(widget), "segment") && !GTK_IS_COMBO_BOX(widget))
      Paint(widget, RowColour(widget), background);
    else if (background)
      gtk_widget_modify_bg(widget, GTK_STATE_NORMAL, nullptr);
    else
      gtk_widget_modify_base(widget, GTK_STATE_NORMAL, nullptr);
    return;
  }
  // Setting the key again frees the previous text through g_free, so a field can be marked
  // repeatedly with different reasons.
  g_object_set_data_full(G_OBJECT(widget), "field-error", g_strdup(why.c_str()), g_free);
  gtk_widget_set_tooltip_text(widget, why.c_str());
  Paint(widget, kBadColour, GTK_IS_COMBO_BOX(widget));
}

// Paint row r (1-based) with `colour`; marked fields keep their mark.
void PaintRow(int r, const char *colour) {
  // Numbers outside the list are ignored, which covers an active_row of -1.
  if (r < 1 || r > static_cast<int>(segmentList.size())) return;
  SegmentRow *row = segmentList[r - 1];
  Paint(row->number, colour, true);
  if (!Marked(row->length)) Paint(row->length, colour, false);
  if (!Marked(row->nodes)) Paint(row->nodes, colour, false);
}

// Why the text of a number field is bad ("" when it is a number, or empty
// and `may_be_empty`).
std::string NumberProblem(const char *text, bool may_be_empty) {
  std::string t = text ? text : "";
  size_t a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return may_be_empty ? "" : "empty; a number is needed";
  t = t.substr(a, t.find_last_not_of(" \t") - a + 1);
  char *end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The whole trimmed text must be used up: "12 m" stops at the blank and is refused. Text that
  // does not start as a number leaves end at the beginning, and isfinite refuses "nan" and an
  // overflow such as "1e999".
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v))
    return "\"" + t + "\" is not a number";
  return "";
}

// Why a length field is bad ("" when it holds a positive number).
std::string LengthProblem(const char *text) {
  // The number test comes first, so strtod below is known to read the full text, and "abc" is
  // reported as no number instead of as a length of 0.
  std::string why = NumberProblem(text, false);
  if (!why.empty()) return why;
  double v = std::strtod(text, nullptr);
  if (v <= 0) return NumberText(v) + " is not a positive length (m)";
  return "";
}

// Why a node count is bad.
std::string NodesProblem(int nodes) {
  if (nodes < 2) return std::to_string(nodes) + " node(s): a segment needs at least 2";
  return "";
}

// Category rows of a library cannot be chosen in its combo boxes.
void CategoryInsensitive(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model,
                         GtkTreeIter *iter, gpointer) {
  GtkTreeIter parent;
  // An object row has a category above it, so having a parent is what makes a row selectable.
  gboolean object = gtk_tree_model_iter_parent(model, &parent, iter);
  g_object_set(cell, "sensitive", object, nullptr);
}

// A combo box over a library sheet's rows.
GtkWidget *LibraryCombo(ObjectSheet *sheet) {
  // The box shares the sheet's store, so changes to the library appear in it. Without a sheet an
  // empty text box is returned, which spares the callers a null test.
  GtkWidget *combo = sheet ? gtk_combo_box_new_with_model(GTK_TREE_MODEL(sheet->store))
                           : gtk_combo_box_new_text();
  if (!sheet) return combo;
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
  gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), cell, "text", 0, nullptr);
  gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(combo), cell, CategoryInsensitive, nullptr,
                                     nullptr);
  return combo;
}


// Choose `name` in a library combo box (none for "").
void SetComboName(GtkWidget *combo, const std::string &name) {
  // When ComboBoxSetText reports failure the box is cleared, so it does not go on showing the
  // previous object.
  if (name.empty() || !ComboBoxSetText(combo, name.c_str(), 1))
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), -1);
}

// Number read from an entry ("" and text that is no number give 0).
double EntryValue(GtkWidget *entry) {
  // strtod takes the number at the start, so "12 m" counts as 12 in the totals although the field
  // is marked as bad.
  return std::strtod(gtk_entry_get_text(GTK_ENTRY(entry)), nullptr);
}

// Set a label's text with printf formatting.
void SetLabel(GtkWidget *label, const char *format, double value) {
  char text[64];
  g_snprintf(text, sizeof text, format, value);
  gtk_label_set_text(GTK_LABEL(label), text);
}

// Depth of the top of the system for the total length `length`.
double DepthStart(double length) {
  double depth = 0;
  if (env_entries[0].widget) depth = static_cast<float>(EntryValue(env_entries[0].widget));
  char *type = AnalysisProblemType();
  std::string t = type ? type : "";
  g_free(type);
  // For these problem types, and without a water depth, the top is taken at 0. Otherwise the line
  // is measured up from the bottom: depth 100 and length 80 put the top at 20, while length 120
  // gives -20, which ChangeAttachmentNode shows as a dash.
  if (t == "surface" || t == "drifter" || t == "deployment" || t == "towing" || depth == 0)
    return 0;
  return depth - length;
}

// The red or plain "_Attach" label of a row's expander.
void MarkAttachments(SegmentRow *row) {
  bool any = !row->attachments.empty();
  gtk_expander_set_use_markup(GTK_EXPANDER(row->expander), TRUE);
  gtk_expander_set_use_underline(GTK_EXPANDER(row->expander), TRUE);
  gtk_expander_set_label(GTK_EXPANDER(row->expander),
                         any ? "<span foreground=\"red\">_Attach</span>" : "_Attach");
  // gtk_expander_set_label creates a new label widget, so the label is fetched after that call;
  // one fetched earlier would have been replaced.
  GtkWidget *label = gtk_expander_get_label_widget(GTK_EXPANDER(row->expander));
  if (any) {
    GdkColor red;
    gdk_color_parse("red", &red);
    gtk_widget_modify_fg(row->expander, GTK_STATE_NORMAL, &red);
    if (label) gtk_widget_modify_fg(label, GTK_STATE_NORMAL, &red);
  } else {
    gtk_widget_modify_fg(row->expander, GTK_STATE_NORMAL, nullptr);
    if (label) gtk_widget_modify_fg(label, GTK_STATE_NORMAL, nullptr);
  }
}

// --- Signal adapters ---

gboolean RowFocused(GtkWidget *widget, GdkEvent *, gpointer) {
  SegmentRow *row = static_cast<SegmentRow *>(g_object_get_data(G_OBJECT(widget), "segment"));
  int r = RowNumber(row);
  if (r > 0 && r != active_row) ActivateRow(r);
  // FALSE passes the event on, so the click or the change of focus still does its normal work.
  return FALSE;
}


// Check a row's length and node count as they are left.
void CheckRowNumbers(SegmentRow *row) {
  // A blank row may keep an empty length without a mark, whereas the node count is checked either
  // way.
  bool blank = BlankRow(row);
  MarkField(row->length, blank ? "" : LengthProblem(gtk_entry_get_text(GTK_ENTRY(row->length))));
  MarkField(row->nodes,
            NodesProblem(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes))));
}

gboolean LengthLeft(GtkWidget *widget, GdkEventFocus *, gpointer) {
  SegmentRow *row = static_cast<SegmentRow *>(g_object_get_data(G_OBJECT(widget), "segment"));
  // A row being deleted loses the focus while its widgets go: not checked.
  if (!row || RowNumber(row) < 0) return FALSE;
  CheckRowNumbers(row);
  // The "changed" handler of the length just marks the model as modified; the totals follow here,
  // once the field is left.
  ComputeTotals();
  return FALSE;
}

void NodesChanged(GtkSpinButton *spin, gpointer) {
  Edited();
  SegmentRow *row = static_cast<SegmentRow *>(g_object_get_data(G_OBJECT(spin), "segment"));
  if (row) MarkField(row->nodes, NodesProblem(gtk_spin_button_get_value_as_int(spin)));
  // ComputeTotals also moves the row's attachment nodes to the new count, so it has to follow a
  // change of the spin.
  ComputeTotals();
}

void MaterialChangedSignal(GtkComboBox *combo, gpointer data) {
  SegmentRow *row = static_cast<SegmentRow *>(data);
  Edited();
  // While the page is being filled the highlight stays where it is; a choice made by the user
  // moves it to this row.
  if (!page_filling) {
    int r = RowNumber(row);
    if (r > 0 && r != active_row) ActivateRow(r);
  }
  // The material's length column (field 4) fixes the length of rigid items.
  std::string name = ComboName(GTK_WIDGET(combo));
  GtkTreeIter iter;
  if (name.empty() || !material_sheet ||
      !FindObjectRow(material_sheet, name.c_str(), &iter))
    return;
  std::string length = RowText(material_sheet, &iter, 5);
  // A length above 0 in the sheet replaces what the row holds, even during filling. Zero or an
  // empty cell leaves the row's length to the user.
  if (std::strtod(length.c_str(), nullptr) > 0) {
    gtk_entry_set_text(GTK_ENTRY(row->length), length.c_str());
    ComputeTotals();
  }
}

void NoConnectorClicked(GtkButton *, gpointer row) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(static_cast<SegmentRow *>(row)->connector), -1);
}

// Edited is called in this adapter and not inside AddAttachment, which FillSegmentBox also uses to
// show a stored segment.
void AddAttachmentClicked(GtkButton *, gpointer row) {
  AddAttachment(static_cast<SegmentRow *>(row));
  Edited();
}
void DeleteAttachmentClicked(GtkButton *, gpointer att) {
  DeleteAttachment(static_cast<AttachmentBox *>(att));
  Edited();
}
void AddNodeClicked(GtkButton *, gpointer att) {
  AddAttachmentNode(static_cast<AttachmentBox *>(att));
  Edited();
}
void DeleteNodeClicked(GtkButton *, gpointer node) {
  DeleteAttachmentNode(static_cast<AttachmentNode *>(node));
  Edited();
}
void NodeSpinChanged(GtkSpinButton *, gpointer node) {
  // ComputeTotals moves these spins itself under page_filling; Edited then does nothing, while the
  // depth and altitude labels are still renewed.
  Edited();
  ChangeAttachmentNode(static_cast<AttachmentNode *>(node));
}

void DragBegin(GtkWidget *widget, GdkDragContext *, gpointer) { dragSource = widget; }

void DragGet(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
  // DragReceived takes the row from dragSource and ignores this content, which is sent as seven
  // characters without the terminating null.
  static const guchar kMark[] = "segment";
  gtk_selection_data_set(data, data->target, 8, kMark, 7);
}

void DragReceived(GtkWidget *widget, GdkDragContext *context, gint, gint, GtkSelectionData *,
                  guint, guint time, gpointer) {
  // DropSegment returns 0 when a row was moved. The delete argument of gtk_drag_finish stays FALSE
  // because DropSegment has removed the source row itself.
  int moved = dragSource ? DropSegment(dragSource, widget) : 1;
  dragSource = nullptr;
  gtk_drag_finish(context, moved == 0, FALSE, time);
}

// Make `widget` a drag source (when asked) and a drop target for rows.
void MakeDragWidget(GtkWidget *widget, bool source) {
  if (source) {
    gtk_drag_source_set(widget, GDK_BUTTON1_MASK, &kSegDrag, 1, GDK_ACTION_MOVE);
    g_signal_connect(widget, "drag-begin", G_CALLBACK(DragBegin), nullptr);
    g_signal_connect(widget, "drag-data-get", G_CALLBACK(DragGet), nullptr);
  }
  // Header cells are made targets without being sources. They have no "segment" data, so
  // DropSegment treats them as the top and the dropped row becomes row 1.
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, &kSegDrag, 1, GDK_ACTION_MOVE);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(DragReceived), nullptr);
}

// Button bar actions.
void UpClicked(GtkButton *, gpointer) { AddNewSegmentActive(0); Edited(); }
void DownClicked(GtkButton *, gpointer) { AddNewSegmentActive(1); Edited(); }
void CutClicked(GtkButton *, gpointer) { DeleteActiveSegment(); Edited(); }
// Copying changes nothing on the page, so it does not call Edited. ClearLayoutUser calls it
// itself, after the user has confirmed.
void CopyClicked(GtkButton *, gpointer) { CopyActiveSegment(); }
void PasteClicked(GtkButton *, gpointer) { PasteBelowActiveSegment(); Edited(); }
void ClearClicked(GtkButton *, gpointer) { ClearLayoutUser(); }

// An image button with a tooltip.
GtkWidget *ImageButton(const char *stock, const char *tip, GtkTooltips *tips, GCallback cb) {
  GtkWidget *button = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_BUTTON));
  gtk_tooltips_set_tip(tips, button, tip, nullptr);
  g_signal_connect(button, "clicked", cb, nullptr);
  return button;
}

// Terminal panel: switch the object combo between buoys and anchors.
void TerminalKindToggled(GtkToggleButton *, gpointer data) {
  TerminalPanel *panel = static_cast<TerminalPanel *>(data);
  // The state is read from the panel and not from the button of the signal, which lets
  // FillTerminalTable call this with a null button.
  bool anchor = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->anchor));
  ObjectSheet *sheet = anchor ? anchor_sheet : buoy_sheet;
  if (sheet) gtk_combo_box_set_model(GTK_COMBO_BOX(panel->object), GTK_TREE_MODEL(sheet->store));
  // A row chosen in one library means nothing in the other, so the choice is dropped with the
  // switch. Callers that want an object must set it afterwards.
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->object), -1);
  Edited();
}

void OptionsToggled(GtkToggleButton *button, gpointer data) {
  TerminalPanel *panel = static_cast<TerminalPanel *>(data);
  if (gtk_toggle_button_get_active(button)) {
    // gtk_widget_show_all skips a widget that has the no-show-all flag, so the flag is lifted for
    // this one call and put back at once.
    gtk_widget_set_no_show_all(panel->options, FALSE);
    gtk_widget_show_all(panel->options);
    gtk_widget_set_no_show_all(panel->options, TRUE);
  } else {
    gtk_widget_hide(panel->options);
  }
}

// Units of the x, y, z entries for each mode.
const char *const kModeUnits[] = {"m/s", "N", "N", "m"};

// Why an entry of a terminal panel is bad ("" when it is fine): release
// time, friction and safety factor are numbers; so are x, y, z of a force
// or a position (a speed or a thrust may be a formula of t).
std::string TerminalEntryProblem(TerminalPanel *panel, GtkWidget *entry) {
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  int mode = gtk_combo_box_get_active(GTK_COMBO_BOX(panel->mode));
  bool xyz = entry == panel->x || entry == panel->y || entry == panel->z;
  // Speed, thrust and an unset mode (-1) accept whatever x, y and z hold: "2*sin(t)" passes as a
  // speed but is reported as a force.
  if (xyz && mode != 1 && mode != 3) return "";
  return NumberProblem(text, true);
}

// Check every entry of a terminal panel and mark the bad ones.
void CheckTerminalEntries(TerminalPanel *panel) {
  for (GtkWidget *w : {panel->x, panel->y, panel->z, panel->release, panel->friction,
                       panel->safety})
    MarkField(w, TerminalEntryProblem(panel, w));
}

gboolean TerminalEntryLeft(GtkWidget *, GdkEventFocus *, gpointer data) {
  CheckTerminalEntries(static_cast<TerminalPanel *>(data));
  return FALSE;
}

// The mode changed: the units of x, y, z follow, and the entries are checked.
void ModeChanged(GtkComboBox *combo, gpointer data) {
  TerminalPanel *panel = static_cast<TerminalPanel *>(data);
  int mode = gtk_combo_box_get_active(combo);
  const char *names[] = {"x", "y", "z"};
  GtkWidget *labels[] = {panel->x_label, panel->y_label, panel->z_label};
  for (int k = 0; k < 3; ++k) {
    if (!labels[k]) continue;
    char text[32];
    // Mode 1 gives "x (N)"; without a mode the unit is unknown and the label is the bare letter.
    if (mode >= 0 && mode < 4)
      g_snprintf(text, sizeof text, "%s (%s)", names[k], kModeUnits[mode]);
    else
      g_snprintf(text, sizeof text, "%s", names[k]);
    gtk_label_set_text(GTK_LABEL(labels[k]), text);
  }
  // A formula accepted as a speed can be wrong as a force, so a change of mode checks the texts
  // again. The test skips this while the panel has no entries yet.
  if (panel->x) CheckTerminalEntries(panel);
  Edited();
}

// A labelled entry attached to the options table; the label goes to `label_out`.
GtkWidget *OptionEntry(GtkWidget *table, const char *label, int column, int row,
                       TerminalPanel *panel, GtkWidget **label_out = nullptr) {
  // An option takes two columns, label and entry, so the callers pass columns 0, 2 and 4 to fit
  // three on a line of the six-column table.
  GtkWidget *name = gtk_label_new(label);
  if (label_out) *label_out = name;
  gtk_table_attach(GTK_TABLE(table), name, column, column + 1, row, row + 1,
                   GTK_FILL, GTK_FILL, 2, 0);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 8);
  g_signal_connect(entry, "changed", G_CALLBACK(EditedSignal), nullptr);
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(TerminalEntryLeft), panel);
  gtk_table_attach(GTK_TABLE(table), entry, column + 1, column + 2, row, row + 1, GTK_FILL,
                   GTK_FILL, 2, 0);
  return entry;
}

// Build a terminal panel.
GtkWidget *BuildTerminal(TerminalPanel *panel, int number) {
  *panel = TerminalPanel();
  panel->number = number;
  panel->box = gtk_vbox_new(FALSE, 2);
  GtkWidget *line = gtk_hbox_new(FALSE, 4);
  char text[32];
  g_snprintf(text, sizeof text, "terminal %d\n", number);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new(text), FALSE, FALSE, 2);
  panel->options_toggle = gtk_toggle_button_new_with_label("...");
  gtk_box_pack_start(GTK_BOX(line), panel->options_toggle, FALSE, FALSE, 2);
  panel->buoy = gtk_radio_button_new_with_label(nullptr, "buoy");
  panel->anchor = gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(panel->buoy),
                                                              "anchor");
  gtk_box_pack_start(GTK_BOX(line), panel->buoy, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), panel->anchor, FALSE, FALSE, 2);
  // Terminal 1 is the lower end and starts as an anchor, terminal 2 the upper one and starts as a
  // buoy. ClearTerminal goes back to the same choice.
  bool anchor = number == 1;
  panel->object = LibraryCombo(anchor ? anchor_sheet : buoy_sheet);
  g_signal_connect(panel->object, "changed", G_CALLBACK(EditedSignal), nullptr);
  gtk_box_pack_start(GTK_BOX(line), panel->object, TRUE, TRUE, 2);
  // The start choice is made before "toggled" is connected, so it does not run the handler.
  // Connecting anchor alone is enough: in a group of two its state changes with either choice.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anchor ? panel->anchor : panel->buoy), TRUE);
  g_signal_connect(panel->anchor, "toggled", G_CALLBACK(TerminalKindToggled), panel);
  gtk_box_pack_start(GTK_BOX(panel->box), line, FALSE, FALSE, 0);

  panel->options = gtk_table_new(3, 6, FALSE);
  panel->mode = gtk_combo_box_new_text();
  for (const char *m : kModes) gtk_combo_box_append_text(GTK_COMBO_BOX(panel->mode), m);
  g_signal_connect(panel->mode, "changed", G_CALLBACK(ModeChanged), panel);
  gtk_table_attach(GTK_TABLE(panel->options), panel->mode, 0, 2, 0, 1, GTK_FILL, GTK_FILL, 2, 0);
  panel->x = OptionEntry(panel->options, "x", 0, 1, panel, &panel->x_label);
  panel->y = OptionEntry(panel->options, "y", 2, 1, panel, &panel->y_label);
  panel->z = OptionEntry(panel->options, "z", 4, 1, panel, &panel->z_label);
  panel->release = OptionEntry(panel->options, "release-time (s)", 0, 2, panel);
  panel->friction = OptionEntry(panel->options, "friction-coeff", 2, 2, panel);
  panel->safety = OptionEntry(panel->options, "safety-factor", 4, 2, panel);
  gtk_box_pack_start(GTK_BOX(panel->box), panel->options, FALSE, FALSE, 0);
  g_signal_connect(panel->options_toggle, "toggled", G_CALLBACK(OptionsToggled), panel);
  gtk_widget_show_all(panel->box);
  // The options are hidden after the show_all above and then given the no-show-all flag; without
  // it, the show_all for the whole page in BuildLayoutSheet would open them again.
  gtk_widget_hide(panel->options);
  gtk_widget_set_no_show_all(panel->options, TRUE);
  return panel->box;
}


// A header cell (in an event box when it takes drops).
void Header(const char *text, int column, bool drop) {
  GtkWidget *label = gtk_label_new(text);
  GtkWidget *cell = label;
  if (drop) {
    cell = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(cell), label);
    MakeDragWidget(cell, false);
  }
  gtk_table_attach(GTK_TABLE(layout_table), cell, column, column + 1, 0, 1, GTK_FILL, GTK_FILL,
                   3, 1);
}

// Free an attachment's records (its widgets go with the row or its box).
void FreeAttachment(AttachmentBox *att) {
  for (AttachmentNode *n : att->nodes) delete n;
  delete att;
}

// The quoted form of an object name in model text.
std::string Name(const std::string &name) { return ModelName(name); }


}  // namespace

// Empty a terminal panel (kind back to its start, no object, no options).
void ClearTerminal(TerminalPanel *panel) {
  // The setters below emit the signals of a user's edit; the raised count keeps them from marking
  // the model modified.
  page_filling++;
  gtk_toggle_button_set_active(
      GTK_TOGGLE_BUTTON(panel->number == 1 ? panel->anchor : panel->buoy), TRUE);
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->object), -1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->mode), -1);
  for (GtkWidget *w : {panel->x, panel->y, panel->z, panel->release, panel->friction,
                       panel->safety}) {
    gtk_entry_set_text(GTK_ENTRY(w), "");
    MarkField(w, "");
  }
  MarkField(panel->object, "");
  // Both key lists are dropped with the fields; otherwise keys of an earlier model would be merged
  // into the next terminal block.
  panel->carried.clear();
  panel->baseline.clear();
  page_filling--;
}


// --- Page ---

int RowNumber(const SegmentRow *row) {
  // Rows are searched by pointer, as their number changes when others are inserted or removed
  // above them. Null and rows already taken from the list give -1, which is how the handlers
  // recognise a row being deleted.
  for (size_t i = 0; i < segmentList.size(); ++i)
    if (segmentList[i] == row) return static_cast<int>(i) + 1;
  return -1;
}

GtkWidget *BuildLayoutSheet() {
  segmentList.clear();
  active_row = -1;
  GtkWidget *pane = gtk_hpaned_new();
  GtkWidget *left = gtk_vbox_new(FALSE, 2);

  GtkWidget *bar = gtk_hbox_new(FALSE, 2);
  GtkTooltips *tips = gtk_tooltips_new();
  struct {
    const char *stock, *tip;
    GCallback cb;
  } const kButtons[] = {
      {GTK_STOCK_GO_UP, "add segment above current segment", G_CALLBACK(UpClicked)},
      {GTK_STOCK_GO_DOWN, "add segment below current segment", G_CALLBACK(DownClicked)},
      {GTK_STOCK_CUT, "cut current segment", G_CALLBACK(CutClicked)},
      {GTK_STOCK_COPY, "copy segment to clipboard", G_CALLBACK(CopyClicked)},
      {GTK_STOCK_PASTE, "paste segment from clipboard below active segment",
       G_CALLBACK(PasteClicked)},
      {GTK_STOCK_DELETE, "clear layout (delete all segments)", G_CALLBACK(ClearClicked)},
  };
  for (const auto &b : kButtons)
    gtk_box_pack_start(GTK_BOX(bar), ImageButton(b.stock, b.tip, tips, b.cb), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(left), bar, FALSE, FALSE, 0);

  GtkWidget *column = gtk_vbox_new(FALSE, 2);
  // Terminal 2 goes above the table and terminal 1 below it, so the page reads from the top of the
  // line to its lower end.
  gtk_box_pack_start(GTK_BOX(column), BuildTerminal(&terminal_2, 2), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), gtk_hseparator_new(), FALSE, FALSE, 2);
  // The table must exist before the Header calls, which attach to it. Its one row is for the
  // headers; segment rows are inserted from row 1 on.
  layout_table = gtk_table_new(1, ColumnCount, FALSE);
  Header("#", ColNumber, true);
  Header("pin   in-line connector", ColPin, false);
  Header("material", ColMaterial, false);
  Header("length (m)", ColLength, true);
  Header("nodes", ColNodes, true);
  Header("", ColAttach, false);
  Header("DEPTH (m)", ColDepth, false);
  Header("ALTIT (m)", ColAltit, false);
  Header("NODES", ColTotal, false);
  gtk_box_pack_start(GTK_BOX(column), layout_table, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), gtk_hseparator_new(), FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(column), BuildTerminal(&terminal_1, 1), FALSE, FALSE, 0);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(scroll), column);
  gtk_box_pack_start(GTK_BOX(left), scroll, TRUE, TRUE, 0);
  gtk_paned_pack1(GTK_PANED(pane), left, FALSE, TRUE);

  GtkWidget *right = gtk_vbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(right), BuildAnalysisParameters(), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(right), BuildEnvironment(), FALSE, FALSE, 0);
  WatchEdits(right, nullptr);
  GtkWidget *right_scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(right_scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_add_with_viewport(GTK_SCROLLED_WINDOW(right_scroll), right);
  gtk_paned_pack2(GTK_PANED(pane), right_scroll, TRUE, TRUE);

  depth_changed = ComputeTotalsForDepth;
  gtk_widget_show_all(pane);
  // An empty page still has one active row. This comes after the analysis and environment panels
  // because ComputeTotals reads the problem type and the depth entry through DepthStart.
  AddNewSegment(1, 0);
  ActivateRow(1);
  ComputeTotals();
  return pane;
}

SegmentRow *BuildSegmentRow(int r) {
  SegmentRow *row = new SegmentRow;
  GtkTable *table = GTK_TABLE(layout_table);
  // Table row r is segment r, since the headers take row 0.
  auto attach = [&](GtkWidget *w, int column) {
    gtk_table_attach(table, w, column, column + 1, r, r + 1, GTK_FILL,
                     GtkAttachOptions(GTK_FILL), 3, 1);
  };
  row->number_label = gtk_label_new("-");
  // A label has no window of its own and gets no button events; the event box supplies one for
  // clicks and drags and also carries the highlight colour.
  row->number = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(row->number), row->number_label);
  gtk_widget_add_events(row->number, GDK_BUTTON_PRESS_MASK);
  row->pin = gtk_check_button_new();
  gtk_widget_set_tooltip_text(row->pin, "pinned joint at the upper end of the segment");
  row->connector = LibraryCombo(connector_sheet);
  gtk_widget_set_tooltip_text(row->connector, "in-line connector at the upper end of the segment");
  GtkWidget *no_connector = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(no_connector),
                    gtk_image_new_from_stock(GTK_STOCK_CLEAR, GTK_ICON_SIZE_MENU));
  gtk_widget_set_tooltip_text(no_connector, "no in-line connector");
  gtk_button_set_relief(GTK_BUTTON(no_connector), GTK_RELIEF_NONE);
  GtkWidget *joint = gtk_hbox_new(FALSE, 1);
  gtk_box_pack_start(GTK_BOX(joint), row->pin, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(joint), row->connector, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(joint), no_connector, FALSE, FALSE, 0);
  row->material = LibraryCombo(material_sheet);
  row->length = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(row->length), 8);
  // From 1, so that a count below 2 typed by the user is kept and marked
  // rather than silently raised.
  row->nodes = gtk_spin_button_new_with_range(1, 10000, 1);
  gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(row->nodes), TRUE);
  gtk_spin_button_set_increments(GTK_SPIN_BUTTON(row->nodes), 1, 10);
  // The value is set before the handlers are connected below, so a new row does not mark the model
  // modified.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(row->nodes), 10);
  row->expander = gtk_expander_new_with_mnemonic("_Attach");
  row->attach_box = gtk_vbox_new(FALSE, 1);
  GtkWidget *add = gtk_button_new_with_label("add attachment");
  g_signal_connect(add, "clicked", G_CALLBACK(AddAttachmentClicked), row);
  gtk_box_pack_start(GTK_BOX(row->attach_box), add, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(row->expander), row->attach_box);
  row->depth = gtk_label_new("");
  row->altit = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(row->altit), 8);
  row->total = gtk_label_new("");
  gtk_label_set_width_chars(GTK_LABEL(row->total), 5);

  attach(row->number, ColNumber);
  attach(joint, ColPin);
  attach(row->material, ColMaterial);
  attach(row->length, ColLength);
  attach(row->nodes, ColNodes);
  attach(row->expander, ColAttach);
  attach(row->depth, ColDepth);
  attach(row->altit, ColAltit);
  attach(row->total, ColTotal);

  // Handlers shared between rows find their row through this key, and MarkField uses it to tell
  // row fields from the terminal entries.
  for (GtkWidget *w : {row->number, row->length, row->nodes, row->material, row->connector}) {
    g_object_set_data(G_OBJECT(w), "segment", row);
  }
  g_signal_connect(row->number, "button-press-event", G_CALLBACK(RowFocused), nullptr);
  g_signal_connect(row->length, "focus-in-event", G_CALLBACK(RowFocused), nullptr);
  g_signal_connect(row->nodes, "focus-in-event", G_CALLBACK(RowFocused), nullptr);
  g_signal_connect(row->length, "focus-out-event", G_CALLBACK(LengthLeft), nullptr);
  g_signal_connect(row->length, "changed", G_CALLBACK(EditedSignal), nullptr);
  g_signal_connect(row->pin, "toggled", G_CALLBACK(EditedSignal), nullptr);
  g_signal_connect(row->connector, "changed", G_CALLBACK(EditedSignal), nullptr);
  g_signal_connect(no_connector, "clicked", G_CALLBACK(NoConnectorClicked), row);
  g_signal_connect(row->nodes, "value-changed", G_CALLBACK(NodesChanged), nullptr);
  g_signal_connect(row->material, "changed", G_CALLBACK(MaterialChangedSignal), row);
  for (GtkWidget *w : {row->number, row->length, row->nodes}) MakeDragWidget(w, true);

  // The widgets went into table row r, the list takes index r - 1. AddNewSegment has already
  // limited r to 1 up to the row count plus 1, so the two agree.
  int index = r - 1;
  if (index < 0) index = 0;
  if (index > static_cast<int>(segmentList.size())) index = static_cast<int>(segmentList.size());
  segmentList.insert(segmentList.begin() + index, row);
  gtk_widget_show_all(row->number);
  for (GtkWidget *w : {joint, row->material, row->length, row->nodes, row->expander,
                       row->depth, row->altit, row->total})
    gtk_widget_show_all(w);
  PaintRow(index + 1, "white");
  return row;
}

void AddNewSegment(int r, int totals) {
  int rows = static_cast<int>(segmentList.size());
  if (r < 1) r = 1;
  if (r > rows + 1) r = rows + 1;
  // Room is made at table row r before BuildSegmentRow attaches its widgets there.
  gtk_table_insert_row(GTK_TABLE(layout_table), r);
  BuildSegmentRow(r);
  // A row inserted at or above the active one pushes that segment down: with row 3 active, a new
  // row 3 makes it row 4, and the highlight stays on it.
  if (active_row >= r) active_row++;
  if (totals) ComputeTotals();
}

void AddNewSegmentActive(int offset) {
  // Offset 0 gives the new row the number of the active one and so places it above, offset 1
  // places it below. With no active row, row 1 is the reference.
  int base = active_row > 0 ? active_row : 1;
  AddNewSegment(base + offset, 1);
}

void DeleteSegment(int r) {
  if (r < 1 || r > static_cast<int>(segmentList.size())) return;
  SegmentRow *row = segmentList[r - 1];
  // The row leaves the list before its widgets go. A length field that loses the focus while it is
  // removed then gets -1 from RowNumber, and LengthLeft returns without checking it. The record is
  // deleted last, as handlers may still be given its address until the widgets are gone.
  segmentList.erase(segmentList.begin() + (r - 1));
  gtk_table_delete_row(GTK_TABLE(layout_table), r);
  for (AttachmentBox *att : row->attachments) FreeAttachment(att);
  delete row;
  if (active_row == r) {
    // The number is cleared first so that ActivateRow does not paint white the row that has moved
    // up into this place.
    active_row = -1;
    // Deleting the last remaining row puts a blank one in its place, so the page has a row to work
    // on.
    if (segmentList.empty()) {
      AddNewSegment(1, 0);
      ActivateRow(1);
    } else {
      ActivateRow(r > 1 ? r - 1 : 1);
    }
  } else if (active_row > r) {
    active_row--;
  }
  ComputeTotals();
}

void CopyActiveSegment() {
  if (active_row < 1) return;
  segCopy = DecodeSegmentBox(active_row, 1);
  clipboardFull = 1;
}

void DeleteActiveSegment() {
  if (active_row < 1) return;
  // The copy is taken first, because the fields it reads are gone after the deletion.
  CopyActiveSegment();
  DeleteSegment(active_row);
}

void PasteBelowActiveSegment() {
  if (!clipboardFull) return;
  int r = active_row > 0 ? active_row + 1 : 1;
  // Totals are put off until the fields are filled. The active row lies above the insertion, so it
  // keeps both its number and its highlight.
  AddNewSegment(r, 0);
  FillSegmentBox(segmentList[r - 1], segCopy);
  ComputeTotals();
}

void ClearLayout(int keep) {
  // Rows go from the bottom up, so the numbers of those left do not change on the way. With keep
  // zero the table ends without rows, ready for a caller that adds its own. The totals are left to
  // the caller.
  while (!segmentList.empty()) {
    SegmentRow *row = segmentList.back();
    int r = static_cast<int>(segmentList.size());
    segmentList.pop_back();
    gtk_table_delete_row(GTK_TABLE(layout_table), r);
    for (AttachmentBox *att : row->attachments) FreeAttachment(att);
    delete row;
  }
  active_row = -1;
  if (keep) {
    AddNewSegment(1, 0);
    ActivateRow(1);
  }
}

void ClearLayoutUser() {
  if (YesNoDialog("clear entire layout?", toplevel) != GTK_RESPONSE_YES) return;
  ClearLayout(1);
  ComputeTotals();
  Edited();
}

void ActivateRow(int row) {
  // The old row is painted white while active_row still has its number. Activating the same row
  // again also ends in yellow, since that is painted last.
  if (active_row > 0) PaintRow(active_row, "white");
  active_row = row;
  PaintRow(row, "yellow");
}

void ComputeTotals() {
  if (bufferTotalChanges || !layout_table) return;
  int n = static_cast<int>(segmentList.size());
  double length = 0;
  int nodes = 0;
  // Altitudes and node counts add up from the lower end, so this pass goes upwards. Lengths of 20
  // in row 1 and 30 in row 2 give altitude 30 for row 2 and 50 for row 1: the value belongs to the
  // upper end of a row.
  for (int r = n; r >= 1; --r) {
    SegmentRow *row = segmentList[r - 1];
    char text[64];
    g_snprintf(text, sizeof text, "<span weight=\"bold\">%03d</span>", r);
    gtk_label_set_markup(GTK_LABEL(row->number_label), text);
    length += EntryValue(row->length);
    nodes += gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
    row->top_altit = length;
    SetLabel(row->altit, "%6.1f", length);
    SetLabel(row->total, "%6d", 0);
    g_snprintf(text, sizeof text, "%6d", nodes);
    gtk_label_set_text(GTK_LABEL(row->total), text);
  }
  // The start depends on the total length, which is why depths need a second pass, now from the
  // top down. With a water depth of 100 and the two lengths 20 and 30, row 1 can start at 50 and
  // row 2 at 70.
  double s = DepthStart(length);
  for (int r = 1; r <= n; ++r) {
    SegmentRow *row = segmentList[r - 1];
    row->top_depth = s;
    SetLabel(row->depth, "%6.1f", s);
    s += EntryValue(row->length);
  }
  for (SegmentRow *row : segmentList) {
    int count = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
    for (AttachmentBox *att : row->attachments)
      for (AttachmentNode *node : att->nodes) {
        double lower = 0, upper = 0;
        gtk_spin_button_get_range(GTK_SPIN_BUTTON(node->spin), &lower, &upper);
        int u = static_cast<int>(upper);
        // The upper limit of the spin still has the node count for which the node was placed, so a
        // difference from the row's count shows that the row has been divided anew.
        if (u != count) {
          int v = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(node->spin));
          // The node keeps its relative place between the ends. Going from 10 to 19 nodes, node 4
          // is a third of the way up and becomes 18 * 3 / 9 + 1 = 7. A former count of 1 has no
          // interval to divide by, so the node goes to the upper end.
          double moved = u > 1 ? std::rint((count - 1.0) * (v - 1.0) / (u - 1.0) + 1.0) : count;
          page_filling++;
          gtk_spin_button_set_range(GTK_SPIN_BUTTON(node->spin), 1, count);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(node->spin), moved);
          page_filling--;
        }
        // The labels are renewed even when the count is unchanged, because the lengths and depths
        // they depend on may have moved.
        ChangeAttachmentNode(node);
      }
  }
}

void ComputeTotalsForDepth() { ComputeTotals(); }

int DropSegment(GtkWidget *source, GtkWidget *target) {
  SegmentRow *from = static_cast<SegmentRow *>(g_object_get_data(G_OBJECT(source), "segment"));
  SegmentRow *onto = target ? static_cast<SegmentRow *>(g_object_get_data(G_OBJECT(target), "segment"))
                            : nullptr;
  int r_from = RowNumber(from);
  // A row dropped on itself, or a source that is not on the page, is left alone and reported as
  // not moved.
  if (r_from < 1 || from == onto) return 1;
  SegmentCopy copy = DecodeSegmentBox(r_from, 1);
  // The row goes below the one it is dropped on, or to the top when the target is a header cell.
  int r_new = onto ? RowNumber(onto) + 1 : 1;
  AddNewSegment(r_new, 0);
  SegmentRow *moved = segmentList[r_new - 1];
  FillSegmentBox(moved, copy);
  // The source is looked up again because the insertion may have shifted it: moving row 5 below
  // row 1 puts the copy at 2 and the source at 6. The copy's own number is looked up after the
  // deletion for the same reason.
  DeleteSegment(RowNumber(from));
  ActivateRow(RowNumber(moved));
  ComputeTotals();
  // FillSegmentBox works under page_filling, so the move has to be reported as an edit here.
  Edited();
  return 0;
}

// --- Attachments ---

AttachmentBox *AddAttachment(SegmentRow *row) {
  AttachmentBox *att = new AttachmentBox;
  att->row = row;
  att->box = gtk_hbox_new(FALSE, 2);
  att->remove = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(att->remove),
                    gtk_image_new_from_stock(GTK_STOCK_DELETE, GTK_ICON_SIZE_MENU));
  g_signal_connect(att->remove, "clicked", G_CALLBACK(DeleteAttachmentClicked), att);
  att->connector = LibraryCombo(connector_sheet);
  g_signal_connect(att->connector, "changed", G_CALLBACK(EditedSignal), nullptr);
  att->expander = gtk_expander_new("Nodes");
  att->table = gtk_table_new(1, 4, FALSE);
  GtkWidget *add = gtk_button_new_with_label("Add");
  g_signal_connect(add, "clicked", G_CALLBACK(AddNodeClicked), att);
  gtk_table_attach(GTK_TABLE(att->table), add, 0, 1, 0, 1, GTK_FILL, GTK_FILL, 1, 0);
  const char *headers[] = {"node", "depth", "altit"};
  for (int c = 0; c < 3; ++c)
    gtk_table_attach(GTK_TABLE(att->table), gtk_label_new(headers[c]), c + 1, c + 2, 0, 1,
                     GTK_FILL, GTK_FILL, 2, 0);
  gtk_container_add(GTK_CONTAINER(att->expander), att->table);
  gtk_box_pack_start(GTK_BOX(att->box), att->remove, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(att->box), att->connector, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(att->box), att->expander, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row->attach_box), att->box, FALSE, FALSE, 0);
  gtk_widget_show_all(att->box);
  // The attachment is listed before MarkAttachments runs, which picks the red or plain label by
  // whether the list is empty.
  row->attachments.push_back(att);
  MarkAttachments(row);
  return att;
}

void DeleteAttachment(AttachmentBox *att) {
  SegmentRow *row = att->row;
  for (size_t i = 0; i < row->attachments.size(); ++i)
    if (row->attachments[i] == att) row->attachments.erase(row->attachments.begin() + i);
  // The record is freed after its widgets, since their handlers were connected with its address.
  gtk_widget_destroy(att->box);
  FreeAttachment(att);
  MarkAttachments(row);
}

AttachmentNode *AddAttachmentNode(AttachmentBox *att) {
  AttachmentNode *node = new AttachmentNode;
  node->owner = att;
  int count = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(att->row->nodes));
  GtkTable *table = GTK_TABLE(att->table);
  // Row 0 has the Add button and the headings, so the current number of rows is the index of the
  // new line.
  guint r = table->nrows;
  gtk_table_resize(table, r + 1, 4);
  node->remove = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(node->remove),
                    gtk_image_new_from_stock(GTK_STOCK_DELETE, GTK_ICON_SIZE_MENU));
  node->spin = gtk_spin_button_new_with_range(1, count, 1);
  gtk_spin_button_set_increments(GTK_SPIN_BUTTON(node->spin), 1, 10);
  // A new node starts at the upper end of the segment. The value is set before the handler is
  // connected, so this step marks no edit.
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(node->spin), count);
  node->depth = gtk_label_new("");
  node->height = gtk_label_new("");
  GtkWidget *cells[] = {node->remove, node->spin, node->depth, node->height};
  for (guint c = 0; c < 4; ++c)
    gtk_table_attach(table, cells[c], c, c + 1, r, r + 1, GTK_FILL, GTK_FILL, 1, 0);
  g_signal_connect(node->remove, "clicked", G_CALLBACK(DeleteNodeClicked), node);
  g_signal_connect(node->spin, "value-changed", G_CALLBACK(NodeSpinChanged), node);
  for (GtkWidget *w : cells) gtk_widget_show_all(w);
  att->nodes.push_back(node);
  ChangeAttachmentNode(node);
  return node;
}

void DeleteAttachmentNode(AttachmentNode *node) {
  AttachmentBox *att = node->owner;
  GtkTable *table = GTK_TABLE(att->table);
  // The table row is found from the spin's position, which does not depend on the order of the
  // node list. Row 0 stands for not found, since the headings occupy it.
  guint r = 0;
  for (GList *l = table->children; l; l = l->next) {
    GtkTableChild *c = static_cast<GtkTableChild *>(l->data);
    if (c->widget == node->spin) r = c->top_attach;
  }
  for (size_t i = 0; i < att->nodes.size(); ++i)
    if (att->nodes[i] == node) att->nodes.erase(att->nodes.begin() + i);
  if (r > 0) gtk_table_delete_row(table, r);
  delete node;
}

void ChangeAttachmentNode(AttachmentNode *node) {
  SegmentRow *row = node->owner->row;
  int n = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
  double l = EntryValue(row->length);
  int v = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(node->spin));
  double d = row->top_depth, a = row->top_altit;
  // A count of 1 leaves no interval between nodes; taking 2 keeps n - 1 from being zero in the
  // divisions below.
  if (n < 2) n = 2;
  // A negative value means that the top of the row would lie above the surface, so a dash is
  // shown.
  if (d < 0)
    gtk_label_set_text(GTK_LABEL(node->depth), "-");
  else
    SetLabel(node->depth, "%6.1f\n", d + (n - v) * l / (n - 1));
  // Nodes count from the lower end. With 11 nodes, length 20, top depth 50 and top altitude 50,
  // node 1 is at depth 70 and altitude 30, node 6 at 60 and 40, and node 11 at 50 and 50.
  SetLabel(node->height, "%6.1f\n", l * (v - 1) / (n - 1) + (a - l));
}

// --- Rows as records ---

SegmentCopy DecodeSegmentBox(int r, int attachments) {
  SegmentCopy out;
  // A number off the page gives the default record.
  if (r < 1 || r > static_cast<int>(segmentList.size())) return out;
  SegmentRow *row = segmentList[r - 1];
  out.material = ComboName(row->material);
  out.connector = ComboName(row->connector);
  out.length = EntryValue(row->length);
  out.nodes = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
  out.pin = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row->pin)) ? 1 : 0;
  // The extra part goes along, so a copied or moved row keeps what the model had beyond the
  // visible fields.
  out.extra = row->extra;
  if (!attachments) return out;
  for (AttachmentBox *att : row->attachments) {
    std::string name = ComboName(att->connector);
    // An attachment without a connector or without a node is left out of the record; on the page
    // itself PageFieldErrors reports it.
    if (name.empty() || att->nodes.empty()) continue;
    std::vector<int> nodes;
    for (AttachmentNode *n : att->nodes)
      nodes.push_back(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(n->spin)));
    out.attachments.emplace_back(name, nodes);
  }
  return out;
}

void FillSegmentBox(SegmentRow *row, const SegmentCopy &segment) {
  // The order below matters. The material handler may set a length, so the record's length follows
  // it and is the one that stays. The node count precedes the attachments, because
  // AddAttachmentNode takes the range of a new spin from it.
  page_filling++;
  SetComboName(row->material, segment.material);
  SetComboName(row->connector, segment.connector);
  gtk_entry_set_text(GTK_ENTRY(row->length), NumberText(segment.length).c_str());
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(row->nodes), segment.nodes);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(row->pin), segment.pin);
  for (const auto &a : segment.attachments) {
    AttachmentBox *att = AddAttachment(row);
    SetComboName(att->connector, a.first);
    std::vector<int> nodes = a.second;
    std::sort(nodes.begin(), nodes.end());
    // Nodes are added from the highest down, so the list reads like the page, with the upper end
    // first.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      AttachmentNode *node = AddAttachmentNode(att);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(node->spin), *it);
    }
  }
  row->extra = segment.extra;
  page_filling--;
}

SegmentCopy SegmentFromModel(const Segment *s) {
  SegmentCopy out;
  // The name of the linked object is preferred; the name stored in the segment stands in while
  // there is no object.
  out.material = s->material ? s->material->name : s->material_name;
  out.connector = s->connector ? s->connector->name : s->connector_name;
  out.length = s->length;
  out.nodes = static_cast<int>(s->num_nodes);
  out.pin = s->connection == Pinned ? 1 : 0;
  for (unsigned i = 1; i <= s->num_attach && i <= s->attach.size(); ++i) {
    const Attachment &a = s->attach[i];
    std::vector<int> nodes;
    for (int k = 1; k <= a.num_nodes && k <= static_cast<int>(a.nodes.size()); ++k)
      nodes.push_back(a.nodes[k]);
    out.attachments.emplace_back(a.object ? a.object->name : a.object_name, nodes);
  }
  // Everything of the segment as the model has it; the page's fields
  // replace what they show once they are edited.
  out.extra.carried = SegmentKeys(s);
  std::string clause = ConnectorClause(s);
  // The connector goes under a key of its own in the carried list, the same key that RowPageKeys
  // uses, so the row's choice can be merged with it.
  if (!clause.empty()) SetKey(&out.extra.carried, "connector", clause);
  for (unsigned j = 1; j <= s->num_branch_to && j < 10; ++j) {
    const Branch *b = s->branch_to[j];
    if (!b) continue;
    // Branches have no fields on the page and are carried as text. The names of the objects they
    // use are collected beside it by library, so these are known without parsing that text.
    out.extra.branches += BranchText(b, "    ");
    for (int i = 1; i <= b->num_segment && i < 10; ++i) {
      const Segment *bs = b->segment[i];
      if (!bs) continue;
      if (bs->material) Collect(&out.extra.objects[SheetMaterials], bs->material->name);
      if (bs->connector) Collect(&out.extra.objects[SheetConnectors], bs->connector->name);
      for (unsigned k = 1; k <= bs->num_attach && k <= bs->attach.size(); ++k)
        if (bs->attach[k].object)
          Collect(&out.extra.objects[SheetConnectors], bs->attach[k].object->name);
    }
    if (b->terminal && b->terminal->buoy)
      Collect(&out.extra.objects[SheetBuoys], b->terminal->buoy->name);
    if (b->terminal && b->terminal->anchor)
      Collect(&out.extra.objects[SheetAnchors], b->terminal->anchor->name);
  }
  return out;
}

void FillTerminalTable(const Terminal *t, TerminalPanel *panel) {
  page_filling++;
  if (t->anchor) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->anchor), TRUE);
    // The call is made directly because setting a button that is already active emits nothing, and
    // the box must show the right library before its object is chosen.
    TerminalKindToggled(nullptr, panel);
    SetComboName(panel->object, t->anchor->name);
  } else if (t->buoy) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->buoy), TRUE);
    TerminalKindToggled(nullptr, panel);
    SetComboName(panel->object, t->buoy->name);
  }
  int mode = TerminalMode(t);
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->mode), mode);
  auto var = [](const VarExpr &v) { return v.expr ? v.text : NumberText(v.value); };
  std::string x, y, z;
  // The panel's x, y, z show the model's y, z, x, the same shift as for the currents and wind of
  // the environment panel. Swapping a pair here would turn the terminal's direction on the page.
  switch (mode) {
    case 0: x = var(t->yspeed); y = var(t->zspeed); z = var(t->xspeed); break;
    case 1: x = NumberText(t->yforce); y = NumberText(t->zforce); z = NumberText(t->xforce); break;
    case 2: x = var(t->ythrust); y = var(t->zthrust); z = var(t->xthrust); break;
    default: x = NumberText(t->y); y = NumberText(t->z); z = NumberText(t->x); break;
  }
  gtk_entry_set_text(GTK_ENTRY(panel->x), x.c_str());
  gtk_entry_set_text(GTK_ENTRY(panel->y), y.c_str());
  gtk_entry_set_text(GTK_ENTRY(panel->z), z.c_str());
  // A release time of 0 is a value and is shown, a negative one leaves the entry blank. For
  // friction and safety it is 0 that leaves the entry blank.
  gtk_entry_set_text(GTK_ENTRY(panel->release), t->release >= 0 ? NumberText(t->release).c_str() : "");
  gtk_entry_set_text(GTK_ENTRY(panel->friction), t->friction != 0 ? NumberText(t->friction).c_str() : "");
  gtk_entry_set_text(GTK_ENTRY(panel->safety), t->safety != 0 ? NumberText(t->safety).c_str() : "");
  // The model's own keys are kept as the base on which TerminalBlockKeys later lays the panel's
  // edits.
  panel->carried = TerminalKeys(t);
  page_filling--;
}


// Text of an entry without surrounding blanks.
std::string TrimmedText(GtkWidget *entry) {
  std::string t = gtk_entry_get_text(GTK_ENTRY(entry));
  size_t a = t.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return t.substr(a, t.find_last_not_of(" \t") - a + 1);
}

// The keys a terminal panel shows, as it would write them.
KeyList TerminalPageKeys(TerminalPanel *panel) {
  KeyList keys;
  std::string name = ComboName(panel->object);
  bool anchor = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->anchor));
  if (!name.empty()) keys.push_back({anchor ? "anchor" : "buoy", Name(name)});
  struct {
    GtkWidget *entry;
    const char *key;
  } const options[] = {{panel->release, "release-time"}, {panel->safety, "safety"},
                       {panel->friction, "mu"}};
  // An empty field adds no key, so a panel with nothing entered gives an empty list.
  for (const auto &o : options) {
    std::string text = TrimmedText(o.entry);
    if (!text.empty()) keys.push_back({o.key, text});
  }
  int mode = gtk_combo_box_get_active(GTK_COMBO_BOX(panel->mode));
  // The same three entries serve four sets of keys. Text in them while no mode is chosen gives no
  // key, a case that PageFieldErrors reports.
  if (mode >= 0 && mode < 4) {
    GtkWidget *entries[] = {panel->x, panel->y, panel->z};
    for (int k = 0; k < 3; ++k) {
      std::string text = TrimmedText(entries[k]);
      if (!text.empty()) keys.push_back({kModeKeys[mode][k], text});
    }
  }
  return keys;
}

// The keys of a terminal block: the model's, with the panel's edits.
KeyList TerminalBlockKeys(TerminalPanel *panel) {
  // PageFieldErrors checks this merged list as well, so a key the model had can count even when
  // the panel does not show it.
  return MergeKeys(panel->carried, panel->baseline, TerminalPageKeys(panel));
}

// The page field a terminal key comes from.
std::string TerminalField(int number, const std::string &key) {
  std::string t = "terminal " + std::to_string(number);
  if (key == "anchor" || key == "buoy") return t + ", " + key;
  if (key == "release-time") return t + ", release-time";
  if (key == "mu") return t + ", friction-coeff";
  if (key == "safety") return t + ", safety-factor";
  // The mode is dropped from the name: "y-force" and "y" both lead to "terminal 1, y", the entry
  // the user sees.
  for (const auto &mode : kModeKeys)
    for (int k = 0; k < 3; ++k)
      if (key == mode[k]) return t + ", " + "xyz"[k];
  return t + " (kept from the opened model), " + key;
}

// The keys a row shows, as it would write them; "connector" stands for
// the connector clause after the segment block.
KeyList RowPageKeys(SegmentRow *row) {
  KeyList keys;
  std::string length = TrimmedText(row->length);
  if (!length.empty()) keys.push_back({"length", length});
  std::string material = ComboName(row->material);
  if (!material.empty()) keys.push_back({"material", Name(material)});
  int nodes = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
  // The count is written as a pair whose second number is 1, so 10 nodes give "(10, 1)". It is
  // present in the list even for a row without other fields.
  keys.push_back({"nodes", "(" + std::to_string(nodes) + ", 1)"});
  std::string items;
  for (AttachmentBox *att : row->attachments) {
    std::string name = ComboName(att->connector);
    // Unfinished attachments are left out, as in DecodeSegmentBox. For the others the nodes follow
    // the name in page order, so nodes 8 and 3 add " : (8 3)".
    if (name.empty() || att->nodes.empty()) continue;
    if (!items.empty()) items += " ";
    items += Name(name) + " : (";
    for (size_t i = 0; i < att->nodes.size(); ++i)
      items += (i ? " " : "") +
               std::to_string(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(att->nodes[i]->spin)));
    items += ")";
  }
  if (!items.empty()) keys.push_back({"attachments", items});
  std::string connector = ComboName(row->connector);
  // A chosen connector takes the place of the pin. PageFieldErrors reports a row that has both.
  if (!connector.empty())
    keys.push_back({"connector", Name(connector)});
  else if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row->pin)))
    keys.push_back({"connector", "pinned"});
  return keys;
}

// The keys of a row's segment: the model's, with the page's edits.
KeyList RowBlockKeys(SegmentRow *row) {
  return MergeKeys(row->extra.carried, row->extra.baseline, RowPageKeys(row));
}

// The page field a segment key comes from.
std::string RowField(int r, const std::string &key) {
  std::string t = "row " + std::to_string(r);
  if (key == "length" || key == "material" || key == "nodes" || key == "attachments")
    return t + ", " + key;
  if (key == "connector") return t + ", in-line connector";
  return t + " (kept from the opened model), " + key;
}

// Whether the model defined the object `name` of `kind`; its entry text.
const std::string *OpenedObject(int kind, const std::string &name) {
  // The returned pointer leads into opened_model and holds until its object lists change.
  for (const auto &o : opened_model.objects[kind])
    if (o.first == name) return &o.second;
  return nullptr;
}

ObjectSheet *SheetOf(int kind) {
  switch (kind) {
    case SheetMaterials: return material_sheet;
    case SheetBuoys: return buoy_sheet;
    case SheetConnectors: return connector_sheet;
    default: return anchor_sheet;
  }
}

// Whether an object can be written: a library holds it, or the opened
// model defined it.
bool ObjectKnown(int kind, const std::string &name) {
  GtkTreeIter iter;
  ObjectSheet *sheet = SheetOf(kind);
  // The library is asked first; the opened model's own definitions then cover objects that no
  // library holds.
  if (sheet && FindObjectRow(sheet, name.c_str(), &iter)) return true;
  return OpenedObject(kind, name) != nullptr;
}

// --- Checks ---

int PageFieldErrors(std::vector<std::string> *errors, int for_solve) {
  // The caller's list may already have entries, so the result is the growth of the list and not
  // its size.
  size_t before = errors->size();
  // This runs for good fields too: an empty why clears an earlier mark, so a field that was put
  // right turns plain at the next check.
  auto bad = [&](GtkWidget *widget, const std::string &field, const std::string &why) {
    MarkField(widget, why);
    if (!why.empty()) errors->push_back(field + ": " + why);
  };
  int segments = 0;
  int n = static_cast<int>(segmentList.size());
  for (int r = 1; r <= n; ++r) {
    SegmentRow *row = segmentList[r - 1];
    std::string t = "row " + std::to_string(r);
    // Blank rows are no error, but marks from a time when they had content are removed.
    if (BlankRow(row)) {
      for (GtkWidget *w : {row->length, row->nodes, row->material, row->connector})
        MarkField(w, "");
      continue;
    }
    ++segments;
    // The merged keys decide whether a material is given, so one carried from the model passes
    // even when the combo box has nothing to show for it.
    KeyList keys = RowBlockKeys(row);
    std::string material = ComboName(row->material);
    std::string why;
    if (!FindKey(keys, "material"))
      why = "no material chosen";
    else if (!material.empty() && !ObjectKnown(SheetMaterials, material))
      why = material + " is in no library";
    bad(row->material, t + ", material", why);
    bad(row->length, t + ", length",
        FindKey(keys, "length") ? LengthProblem(gtk_entry_get_text(GTK_ENTRY(row->length)))
                                : "empty; a length (m) is needed");
    bad(row->nodes, t + ", nodes",
        NodesProblem(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes))));
    std::string connector = ComboName(row->connector);
    why.clear();
    // A row describes one joint at its upper end, so the pin and a connector exclude each other.
    if (!connector.empty() && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row->pin)))
      why = "a pinned joint and an in-line connector cannot both be chosen";
    else if (!connector.empty() && !ObjectKnown(SheetConnectors, connector))
      why = connector + " is in no library";
    bad(row->connector, t + ", in-line connector", why);
    int count = 0;
    for (AttachmentBox *att : row->attachments) {
      ++count;
      std::string a = t + ", attachment " + std::to_string(count);
      std::string name = ComboName(att->connector);
      why.clear();
      // An attachment gets one message, the first that applies: no connector, then an unknown one,
      // then no nodes.
      if (name.empty())
        why = "no connector chosen";
      else if (!ObjectKnown(SheetConnectors, name))
        why = name + " is in no library";
      else if (att->nodes.empty())
        why = "no node given";
      bad(att->connector, a, why);
    }
  }
  // With for_solve zero a page without segments is accepted, and so are terminals without an
  // object, so an unfinished page is not refused.
  if (segments == 0 && for_solve)
    errors->push_back("layout: no segment (a row needs a material, a length and nodes)");
  for (TerminalPanel *panel : {&terminal_2, &terminal_1}) {
    std::string t = "terminal " + std::to_string(panel->number);
    KeyList keys = TerminalBlockKeys(panel);
    bool anchor = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->anchor));
    std::string name = ComboName(panel->object);
    std::string why;
    if (!FindKey(keys, "anchor") && !FindKey(keys, "buoy"))
      why = for_solve ? (anchor ? "no anchor chosen" : "no buoy chosen") : "";
    else if (!name.empty() && !ObjectKnown(anchor ? SheetAnchors : SheetBuoys, name))
      why = name + " is in no library";
    bad(panel->object, t, why);
    const char *names[] = {"x", "y", "z", "release-time", "friction-coeff", "safety-factor"};
    GtkWidget *entries[] = {panel->x, panel->y, panel->z, panel->release, panel->friction,
                            panel->safety};
    for (int k = 0; k < 6; ++k)
      bad(entries[k], t + ", " + names[k], TerminalEntryProblem(panel, entries[k]));
    // TerminalEntryProblem accepts x, y and z without a mode, so this is where such a text is
    // caught; it would otherwise be missing from the keys unnoticed.
    if (gtk_combo_box_get_active(GTK_COMBO_BOX(panel->mode)) < 0 &&
        (!TrimmedText(panel->x).empty() || !TrimmedText(panel->y).empty() ||
         !TrimmedText(panel->z).empty()))
      bad(panel->mode, t + ", mode", "x, y or z given but no mode (speed, force, ...) chosen");
    else
      MarkField(panel->mode, "");
  }
  return static_cast<int>(errors->size() - before);
}

int AllFieldErrors(std::vector<std::string> *errors, int for_solve) {
  // errors must not be null here, unlike in EnvironmentFieldErrors, since its size is read first.
  // The three checks append to the same list in turn, and what is missing for a solve comes last.
  size_t before = errors->size();
  PageFieldErrors(errors, for_solve);
  AnalysisFieldErrors(errors);
  EnvironmentFieldErrors(errors);
  if (for_solve) AnalysisMissingForSolve(errors);
  return static_cast<int>(errors->size() - before);
}
