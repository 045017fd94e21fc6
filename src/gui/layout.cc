// Layout editor: the page, its row operations, totals, attachments and the
// transfer between the page and model text; opening and solving models.
#include "gui/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "gui/analysis.h"
#include "gui/dialog.h"
#include "gui/environment.h"
#include "gui/list.h"
#include "gui/objects.h"
#include "gui/util.h"
#include "gui/window.h"
#include "input/problem.h"
#include "results/results.h"
#include "setup/setup.h"
#include "solver/driver.h"
#include "solver/error.h"

std::vector<SegmentRow *> segmentList;
GtkWidget *layout_table = nullptr;
TerminalPanel terminal_1, terminal_2;
int active_row = -1;
SegmentCopy segCopy;
int clipboardFull = 0;
GtkWidget *dragSource = nullptr;
int bufferTotalChanges = 0;
std::string last_results_file;

namespace {

enum Column { ColNumber = 0, ColPin, ColMaterial, ColLength, ColNodes, ColAttach, ColDepth,
              ColAltit, ColTotal, ColumnCount };

const GtkTargetEntry kSegDrag = {const_cast<gchar *>("segDrag"), GTK_TARGET_SAME_APP, 0};
const char *const kModes[] = {"speed", "force", "thrust", "position"};

int g_filling = 0;  // > 0 while code fills widgets: no edits are recorded

// An edit by the user marks the model modified.
void Edited() {
  if (!g_filling && !bufferTotalChanges) SetModelModified(1);
}
void EditedSignal(GtkWidget *, gpointer) { Edited(); }

// Mark the model modified when the user edits any entry, choice or toggle
// at or below `widget` (the analysis and environment panels).
void WatchEdits(GtkWidget *widget, gpointer) {
  if (GTK_IS_ENTRY(widget) || GTK_IS_COMBO_BOX(widget))
    g_signal_connect(widget, "changed", G_CALLBACK(EditedSignal), nullptr);
  else if (GTK_IS_TOGGLE_BUTTON(widget))
    g_signal_connect(widget, "toggled", G_CALLBACK(EditedSignal), nullptr);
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

// Paint row r (1-based) with `colour`.
void PaintRow(int r, const char *colour) {
  if (r < 1 || r > static_cast<int>(segmentList.size())) return;
  SegmentRow *row = segmentList[r - 1];
  Paint(row->number, colour, true);
  Paint(row->length, colour, false);
  Paint(row->nodes, colour, false);
}

// Category rows of a library cannot be chosen in its combo boxes.
void CategoryInsensitive(GtkCellLayout *, GtkCellRenderer *cell, GtkTreeModel *model,
                         GtkTreeIter *iter, gpointer) {
  GtkTreeIter parent;
  gboolean object = gtk_tree_model_iter_parent(model, &parent, iter);
  g_object_set(cell, "sensitive", object, nullptr);
}

// A combo box over a library sheet's rows.
GtkWidget *LibraryCombo(ObjectSheet *sheet) {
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

// The chosen object name of a library combo box ("" when none).
std::string ComboName(GtkWidget *combo) {
  GtkTreeIter iter, parent;
  if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter)) return "";
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  if (!gtk_tree_model_iter_parent(model, &parent, &iter)) return "";  // a category
  char *text = ComboBoxGetText(combo, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Choose `name` in a library combo box (none for "").
void SetComboName(GtkWidget *combo, const std::string &name) {
  if (name.empty() || !ComboBoxSetText(combo, name.c_str(), 1))
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), -1);
}

// Number read from an entry ("" and text that is no number give 0).
double EntryValue(GtkWidget *entry) {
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
  return FALSE;
}

gboolean LengthLeft(GtkWidget *, GdkEventFocus *, gpointer) {
  ComputeTotals();
  return FALSE;
}

void NodesChanged(GtkSpinButton *, gpointer) {
  Edited();
  ComputeTotals();
}

void MaterialChangedSignal(GtkComboBox *combo, gpointer data) {
  SegmentRow *row = static_cast<SegmentRow *>(data);
  Edited();
  if (!g_filling) {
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
  if (std::strtod(length.c_str(), nullptr) > 0) {
    gtk_entry_set_text(GTK_ENTRY(row->length), length.c_str());
    ComputeTotals();
  }
}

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
  Edited();
  ChangeAttachmentNode(static_cast<AttachmentNode *>(node));
}

void DragBegin(GtkWidget *widget, GdkDragContext *, gpointer) { dragSource = widget; }

void DragGet(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer) {
  static const guchar kMark[] = "segment";
  gtk_selection_data_set(data, data->target, 8, kMark, 7);
}

void DragReceived(GtkWidget *widget, GdkDragContext *context, gint, gint, GtkSelectionData *,
                  guint, guint time, gpointer) {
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
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, &kSegDrag, 1, GDK_ACTION_MOVE);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(DragReceived), nullptr);
}

// Button bar actions.
void UpClicked(GtkButton *, gpointer) { AddNewSegmentActive(0); Edited(); }
void DownClicked(GtkButton *, gpointer) { AddNewSegmentActive(1); Edited(); }
void CutClicked(GtkButton *, gpointer) { DeleteActiveSegment(); Edited(); }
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
  bool anchor = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->anchor));
  ObjectSheet *sheet = anchor ? anchor_sheet : buoy_sheet;
  if (sheet) gtk_combo_box_set_model(GTK_COMBO_BOX(panel->object), GTK_TREE_MODEL(sheet->store));
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->object), -1);
  Edited();
}

void OptionsToggled(GtkToggleButton *button, gpointer data) {
  TerminalPanel *panel = static_cast<TerminalPanel *>(data);
  if (gtk_toggle_button_get_active(button)) {
    gtk_widget_set_no_show_all(panel->options, FALSE);
    gtk_widget_show_all(panel->options);
    gtk_widget_set_no_show_all(panel->options, TRUE);
  } else {
    gtk_widget_hide(panel->options);
  }
}

// A labelled entry attached to the options table.
GtkWidget *OptionEntry(GtkWidget *table, const char *label, int column, int row) {
  gtk_table_attach(GTK_TABLE(table), gtk_label_new(label), column, column + 1, row, row + 1,
                   GTK_FILL, GTK_FILL, 2, 0);
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 8);
  g_signal_connect(entry, "changed", G_CALLBACK(EditedSignal), nullptr);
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
  bool anchor = number == 1;
  panel->object = LibraryCombo(anchor ? anchor_sheet : buoy_sheet);
  g_signal_connect(panel->object, "changed", G_CALLBACK(EditedSignal), nullptr);
  gtk_box_pack_start(GTK_BOX(line), panel->object, TRUE, TRUE, 2);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(anchor ? panel->anchor : panel->buoy), TRUE);
  g_signal_connect(panel->anchor, "toggled", G_CALLBACK(TerminalKindToggled), panel);
  gtk_box_pack_start(GTK_BOX(panel->box), line, FALSE, FALSE, 0);

  panel->options = gtk_table_new(3, 6, FALSE);
  panel->mode = gtk_combo_box_new_text();
  for (const char *m : kModes) gtk_combo_box_append_text(GTK_COMBO_BOX(panel->mode), m);
  g_signal_connect(panel->mode, "changed", G_CALLBACK(EditedSignal), nullptr);
  gtk_table_attach(GTK_TABLE(panel->options), panel->mode, 0, 2, 0, 1, GTK_FILL, GTK_FILL, 2, 0);
  panel->x = OptionEntry(panel->options, "x", 0, 1);
  panel->y = OptionEntry(panel->options, "y", 2, 1);
  panel->z = OptionEntry(panel->options, "z", 4, 1);
  panel->release = OptionEntry(panel->options, "release-time", 0, 2);
  panel->friction = OptionEntry(panel->options, "friction-coeff", 2, 2);
  panel->safety = OptionEntry(panel->options, "safety-factor", 4, 2);
  gtk_box_pack_start(GTK_BOX(panel->box), panel->options, FALSE, FALSE, 0);
  g_signal_connect(panel->options_toggle, "toggled", G_CALLBACK(OptionsToggled), panel);
  gtk_widget_show_all(panel->box);
  gtk_widget_hide(panel->options);
  gtk_widget_set_no_show_all(panel->options, TRUE);
  return panel->box;
}

// Empty a terminal panel (kind back to its start, no object, no options).
void ClearTerminal(TerminalPanel *panel) {
  g_filling++;
  gtk_toggle_button_set_active(
      GTK_TOGGLE_BUTTON(panel->number == 1 ? panel->anchor : panel->buoy), TRUE);
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->object), -1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->mode), -1);
  for (GtkWidget *w : {panel->x, panel->y, panel->z, panel->release, panel->friction,
                       panel->safety})
    gtk_entry_set_text(GTK_ENTRY(w), "");
  g_filling--;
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
std::string Name(const std::string &name) { return QuotedText(name.c_str(), QuoteName); }

// Add `name` to `set` unless present.
void Collect(std::vector<std::string> *set, const std::string &name) {
  if (name.empty()) return;
  for (const std::string &s : *set)
    if (s == name) return;
  set->push_back(name);
}

// Whether printing `value` with `format` reads back the same value.
bool Shows(double value, const char *format) {
  char text[64];
  g_snprintf(text, sizeof text, format, value);
  return std::strtod(text, nullptr) == value;
}

// A VarExpr that holds something (a formula or a non-zero constant).
bool Given(const VarExpr &v) { return v.expr || v.value != 0; }

// The model's main-line segments from terminal 1 up.
std::vector<Segment *> MainSegments(const Problem *p) {
  std::vector<Segment *> out;
  if (!p->segment_tree) return out;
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
  if (speed) return 0;
  if (force) return 1;
  if (thrust) return 2;
  return 3;
}

// Message sink of a solution: messages and progress in the status bar,
// errors in message boxes, the window kept alive between iterations.
void SolveMessage(const char *text, void *) {
  std::printf("%s\n", text);
  std::fflush(stdout);
  SetStatus(text);
}
void SolveError(const char *text, void *) {
  std::fprintf(stderr, "%s\n", text);
  MessageBox(text, toplevel, GTK_MESSAGE_ERROR);
}
void SolveInfo(double x, int it, double err, void *) {
  char text[128];
  g_snprintf(text, sizeof text, "solving: %g  iteration %d  error %g", x, it, err);
  SetStatus(text);
}
void SolveEvents(void *) {
  while (gtk_events_pending()) gtk_main_iteration();
  // The window was closed meanwhile: stop the run.
  if (!toplevel && problem && problem->solution) problem->solution->userQuit = 1;
}

// Create an empty temporary file from `base` ("ovloXXXXXX") in the
// temporary folder; its path, or "" on failure.
std::string TempFile(const char *base) {
  std::string path = std::string(g_get_tmp_dir()) + "/" + base;
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return "";
  close(fd);
  return name.data();
}

}  // namespace

// --- Page ---

int RowNumber(const SegmentRow *row) {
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
  gtk_box_pack_start(GTK_BOX(column), BuildTerminal(&terminal_2, 2), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), gtk_hseparator_new(), FALSE, FALSE, 2);
  layout_table = gtk_table_new(1, ColumnCount, FALSE);
  Header("#", ColNumber, true);
  Header("pin", ColPin, false);
  Header("material", ColMaterial, false);
  Header("length", ColLength, true);
  Header("nodes", ColNodes, true);
  Header("", ColAttach, false);
  Header("DEPTH", ColDepth, false);
  Header("ALTIT", ColAltit, false);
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

  gtk_widget_show_all(pane);
  AddNewSegment(1, 0);
  ActivateRow(1);
  ComputeTotals();
  return pane;
}

SegmentRow *BuildSegmentRow(int r) {
  SegmentRow *row = new SegmentRow;
  GtkTable *table = GTK_TABLE(layout_table);
  auto attach = [&](GtkWidget *w, int column) {
    gtk_table_attach(table, w, column, column + 1, r, r + 1, GTK_FILL,
                     GtkAttachOptions(GTK_FILL), 3, 1);
  };
  row->number_label = gtk_label_new("-");
  row->number = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(row->number), row->number_label);
  gtk_widget_add_events(row->number, GDK_BUTTON_PRESS_MASK);
  row->pin = gtk_check_button_new();
  row->material = LibraryCombo(material_sheet);
  row->length = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(row->length), 8);
  row->nodes = gtk_spin_button_new_with_range(3, 10000, 1);
  gtk_spin_button_set_increments(GTK_SPIN_BUTTON(row->nodes), 1, 10);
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
  attach(row->pin, ColPin);
  attach(row->material, ColMaterial);
  attach(row->length, ColLength);
  attach(row->nodes, ColNodes);
  attach(row->expander, ColAttach);
  attach(row->depth, ColDepth);
  attach(row->altit, ColAltit);
  attach(row->total, ColTotal);

  for (GtkWidget *w : {row->number, row->length, row->nodes, row->material}) {
    g_object_set_data(G_OBJECT(w), "segment", row);
  }
  g_signal_connect(row->number, "button-press-event", G_CALLBACK(RowFocused), nullptr);
  g_signal_connect(row->length, "focus-in-event", G_CALLBACK(RowFocused), nullptr);
  g_signal_connect(row->nodes, "focus-in-event", G_CALLBACK(RowFocused), nullptr);
  g_signal_connect(row->length, "focus-out-event", G_CALLBACK(LengthLeft), nullptr);
  g_signal_connect(row->length, "changed", G_CALLBACK(EditedSignal), nullptr);
  g_signal_connect(row->pin, "toggled", G_CALLBACK(EditedSignal), nullptr);
  g_signal_connect(row->nodes, "value-changed", G_CALLBACK(NodesChanged), nullptr);
  g_signal_connect(row->material, "changed", G_CALLBACK(MaterialChangedSignal), row);
  for (GtkWidget *w : {row->number, row->length, row->nodes}) MakeDragWidget(w, true);

  int index = r - 1;
  if (index < 0) index = 0;
  if (index > static_cast<int>(segmentList.size())) index = static_cast<int>(segmentList.size());
  segmentList.insert(segmentList.begin() + index, row);
  gtk_widget_show_all(row->number);
  for (GtkWidget *w : {row->pin, row->material, row->length, row->nodes, row->expander,
                       row->depth, row->altit, row->total})
    gtk_widget_show_all(w);
  PaintRow(index + 1, "white");
  return row;
}

void AddNewSegment(int r, int totals) {
  int rows = static_cast<int>(segmentList.size());
  if (r < 1) r = 1;
  if (r > rows + 1) r = rows + 1;
  gtk_table_insert_row(GTK_TABLE(layout_table), r);
  BuildSegmentRow(r);
  if (active_row >= r) active_row++;
  if (totals) ComputeTotals();
}

void AddNewSegmentActive(int offset) {
  int base = active_row > 0 ? active_row : 1;
  AddNewSegment(base + offset, 1);
}

void DeleteSegment(int r) {
  if (r < 1 || r > static_cast<int>(segmentList.size())) return;
  SegmentRow *row = segmentList[r - 1];
  segmentList.erase(segmentList.begin() + (r - 1));
  gtk_table_delete_row(GTK_TABLE(layout_table), r);
  for (AttachmentBox *att : row->attachments) FreeAttachment(att);
  delete row;
  if (active_row == r) {
    active_row = -1;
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
  CopyActiveSegment();
  DeleteSegment(active_row);
}

void PasteBelowActiveSegment() {
  if (!clipboardFull) return;
  int r = active_row > 0 ? active_row + 1 : 1;
  AddNewSegment(r, 0);
  FillSegmentBox(segmentList[r - 1], segCopy);
  ComputeTotals();
}

void ClearLayout(int keep) {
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
  if (active_row > 0) PaintRow(active_row, "white");
  active_row = row;
  PaintRow(row, "yellow");
}

void ComputeTotals() {
  if (bufferTotalChanges || !layout_table) return;
  int n = static_cast<int>(segmentList.size());
  double length = 0;
  int nodes = 0;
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
        if (u != count) {
          int v = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(node->spin));
          double moved = u > 1 ? std::rint((count - 1.0) * (v - 1.0) / (u - 1.0) + 1.0) : count;
          g_filling++;
          gtk_spin_button_set_range(GTK_SPIN_BUTTON(node->spin), 1, count);
          gtk_spin_button_set_value(GTK_SPIN_BUTTON(node->spin), moved);
          g_filling--;
        }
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
  if (r_from < 1 || from == onto) return 1;
  SegmentCopy copy = DecodeSegmentBox(r_from, 1);
  int r_new = onto ? RowNumber(onto) + 1 : 1;
  AddNewSegment(r_new, 0);
  SegmentRow *moved = segmentList[r_new - 1];
  FillSegmentBox(moved, copy);
  DeleteSegment(RowNumber(from));
  ActivateRow(RowNumber(moved));
  ComputeTotals();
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
  row->attachments.push_back(att);
  MarkAttachments(row);
  return att;
}

void DeleteAttachment(AttachmentBox *att) {
  SegmentRow *row = att->row;
  for (size_t i = 0; i < row->attachments.size(); ++i)
    if (row->attachments[i] == att) row->attachments.erase(row->attachments.begin() + i);
  gtk_widget_destroy(att->box);
  FreeAttachment(att);
  MarkAttachments(row);
}

AttachmentNode *AddAttachmentNode(AttachmentBox *att) {
  AttachmentNode *node = new AttachmentNode;
  node->owner = att;
  int count = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(att->row->nodes));
  GtkTable *table = GTK_TABLE(att->table);
  guint r = table->nrows;
  gtk_table_resize(table, r + 1, 4);
  node->remove = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(node->remove),
                    gtk_image_new_from_stock(GTK_STOCK_DELETE, GTK_ICON_SIZE_MENU));
  node->spin = gtk_spin_button_new_with_range(1, count, 1);
  gtk_spin_button_set_increments(GTK_SPIN_BUTTON(node->spin), 1, 10);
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
  if (n < 2) n = 2;
  if (d < 0)
    gtk_label_set_text(GTK_LABEL(node->depth), "-");
  else
    SetLabel(node->depth, "%6.1f\n", d + (n - v) * l / (n - 1));
  SetLabel(node->height, "%6.1f\n", l * (v - 1) / (n - 1) + (a - l));
}

// --- Rows as records ---

SegmentCopy DecodeSegmentBox(int r, int attachments) {
  SegmentCopy out;
  if (r < 1 || r > static_cast<int>(segmentList.size())) return out;
  SegmentRow *row = segmentList[r - 1];
  out.material = ComboName(row->material);
  out.length = EntryValue(row->length);
  out.nodes = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(row->nodes));
  out.pin = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(row->pin)) ? 1 : 0;
  if (!attachments) return out;
  for (AttachmentBox *att : row->attachments) {
    std::string name = ComboName(att->connector);
    if (name.empty() || att->nodes.empty()) continue;
    std::vector<int> nodes;
    for (AttachmentNode *n : att->nodes)
      nodes.push_back(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(n->spin)));
    out.attachments.emplace_back(name, nodes);
  }
  return out;
}

void FillSegmentBox(SegmentRow *row, const SegmentCopy &segment) {
  g_filling++;
  SetComboName(row->material, segment.material);
  gtk_entry_set_text(GTK_ENTRY(row->length), NumberText(segment.length).c_str());
  gtk_spin_button_set_value(GTK_SPIN_BUTTON(row->nodes), segment.nodes);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(row->pin), segment.pin);
  for (const auto &a : segment.attachments) {
    AttachmentBox *att = AddAttachment(row);
    SetComboName(att->connector, a.first);
    std::vector<int> nodes = a.second;
    std::sort(nodes.begin(), nodes.end());
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      AttachmentNode *node = AddAttachmentNode(att);
      gtk_spin_button_set_value(GTK_SPIN_BUTTON(node->spin), *it);
    }
  }
  g_filling--;
}

SegmentCopy SegmentFromModel(const Segment *s) {
  SegmentCopy out;
  out.material = s->material ? s->material->name : s->material_name;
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
  return out;
}

void FillTerminalTable(const Terminal *t, TerminalPanel *panel) {
  g_filling++;
  if (t->anchor) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->anchor), TRUE);
    TerminalKindToggled(nullptr, panel);
    SetComboName(panel->object, t->anchor->name);
  } else if (t->buoy) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(panel->buoy), TRUE);
    TerminalKindToggled(nullptr, panel);
    SetComboName(panel->object, t->buoy->name);
  }
  int mode = TerminalMode(t);
  if (mode == 0) std::printf("setting speed\n");
  gtk_combo_box_set_active(GTK_COMBO_BOX(panel->mode), mode);
  auto var = [](const VarExpr &v) { return v.expr ? v.text : NumberText(v.value); };
  std::string x, y, z;
  switch (mode) {
    case 0: x = var(t->yspeed); y = var(t->zspeed); z = var(t->xspeed); break;
    case 1: x = NumberText(t->yforce); y = NumberText(t->zforce); z = NumberText(t->xforce); break;
    case 2: x = var(t->ythrust); y = var(t->zthrust); z = var(t->xthrust); break;
    default: x = NumberText(t->y); y = NumberText(t->z); z = NumberText(t->x); break;
  }
  gtk_entry_set_text(GTK_ENTRY(panel->x), x.c_str());
  gtk_entry_set_text(GTK_ENTRY(panel->y), y.c_str());
  gtk_entry_set_text(GTK_ENTRY(panel->z), z.c_str());
  gtk_entry_set_text(GTK_ENTRY(panel->release), t->release >= 0 ? NumberText(t->release).c_str() : "");
  gtk_entry_set_text(GTK_ENTRY(panel->friction), t->friction != 0 ? NumberText(t->friction).c_str() : "");
  gtk_entry_set_text(GTK_ENTRY(panel->safety), t->safety != 0 ? NumberText(t->safety).c_str() : "");
  g_filling--;
}

std::string WriteTerminal(TerminalPanel *panel, FILE *file) {
  std::string name = ComboName(panel->object);
  if (name.empty()) return "";
  bool anchor = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->anchor));
  std::fprintf(file, "    terminal = {\n");
  std::fprintf(file, "       %s = %s\n", anchor ? "anchor" : "buoy", Name(name).c_str());
  struct {
    GtkWidget *entry;
    const char *key;
  } const kOptions[] = {{panel->release, "release-time"}, {panel->safety, "safety"},
                        {panel->friction, "mu"}};
  for (const auto &o : kOptions) {
    const char *text = gtk_entry_get_text(GTK_ENTRY(o.entry));
    if (*text) std::fprintf(file, "    %s = %s\n", o.key, text);
  }
  int mode = gtk_combo_box_get_active(GTK_COMBO_BOX(panel->mode));
  static const char *const kPrefix[][3] = {{"x-speed", "y-speed", "z-speed"},
                                           {"x-force", "y-force", "z-force"},
                                           {"x-thrust", "y-thrust", "z-thrust"},
                                           {"x", "y", "z"}};
  if (mode >= 0 && mode < 4) {
    GtkWidget *entries[] = {panel->x, panel->y, panel->z};
    for (int k = 0; k < 3; ++k) {
      const char *text = gtk_entry_get_text(GTK_ENTRY(entries[k]));
      if (!*text) continue;  // an empty component keeps the reader's default
      bool numeric = mode == 1 || mode == 3;
      std::string value = numeric ? NumberText(std::strtod(text, nullptr)) : text;
      std::fprintf(file, "       %s = %s\n", kPrefix[mode][k], value.c_str());
    }
  }
  std::fprintf(file, "    }\n");
  return name;
}

// --- Model transfer ---

std::string ModelText(int *total_nodes, int all_objects) {
  char *buffer = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&buffer, &size);
  if (!file) return "";
  std::vector<std::string> buoys, anchors, connectors, materials;
  auto terminal = [&](TerminalPanel *panel) {
    bool anchor = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(panel->anchor));
    Collect(anchor ? &anchors : &buoys, WriteTerminal(panel, file));
  };
  WriteAnalysis(file);
  std::fprintf(file, "\n");
  WriteEnvironment(file);
  std::fprintf(file, "\nLayout\n");
  terminal(&terminal_1);
  int total = 0;
  for (int r = static_cast<int>(segmentList.size()); r >= 1; --r) {
    SegmentCopy s = DecodeSegmentBox(r, 1);
    if (s.material.empty() || s.length == 0 || s.nodes == 0) continue;
    std::fprintf(file, "    segment = {\n");
    std::fprintf(file, "        length = %s\n", NumberText(s.length).c_str());
    std::fprintf(file, "        material = %s\n", Name(s.material).c_str());
    std::fprintf(file, "        nodes = (%d, %g)\n", s.nodes, 1.0);
    for (size_t i = 0; i < s.attachments.size(); ++i) {
      const auto &a = s.attachments[i];
      if (i == 0)
        std::fprintf(file, "        attachments = %s : (", Name(a.first).c_str());
      else
        std::fprintf(file, "%22s%s : ( ", "", Name(a.first).c_str());
      for (int n : a.second) std::fprintf(file, "%d ", n);
      std::fprintf(file, ")\n");
      Collect(&connectors, a.first);
    }
    std::fprintf(file, "    }\n");
    if (s.pin) std::fprintf(file, "    connector = pinned\n");
    Collect(&materials, s.material);
    total += s.nodes;
  }
  terminal(&terminal_2);
  std::fprintf(file, "\n");
  std::string objects;
  WriteBuoys(buoys, &objects, all_objects);
  objects += "\n";
  WriteAnchors(anchors, &objects, all_objects);
  objects += "\n";
  WriteConnectors(connectors, &objects, all_objects);
  objects += "\n";
  WriteMaterials(materials, &objects, all_objects);
  objects += "\n";
  std::fputs(objects.c_str(), file);
  std::fprintf(file, "\nEnd\n");
  std::fclose(file);
  std::string text(buffer, size);
  std::free(buffer);
  if (total_nodes) *total_nodes = total;
  return text;
}

std::string GUItoModel(const char *name, int *total_nodes, int all_objects) {
  int total = 0;
  std::string text = ModelText(&total, all_objects);
  std::string why;
  if (text.empty() || ReplaceFile(name, text, &why) != 0) {
    error("could not open file %s for writing", name);
    return "";
  }
  if (total_nodes) *total_nodes = total;
  return name;
}

std::vector<std::string> UnrepresentedParts(const Problem *p, const Analysis *a,
                                            const Environment *e) {
  std::vector<std::string> out;
  char line[512];
  auto add = [&](const char *format, auto... args) {
    g_snprintf(line, sizeof line, format, args...);
    out.push_back(line);
  };
  if (p->num_branch > 0 || (p->branch_tree && TreeSize(p->branch_tree) > 0))
    add("%d branch(es): only the main line is shown and saved", p->num_branch);
  std::vector<Segment *> segments = MainSegments(p);
  for (size_t k = 0; k < segments.size(); ++k) {
    const Segment *s = segments[k];
    int n = static_cast<int>(k) + 1;
    if (s->connector)
      add("segment %d: the in-line connector %s at its upper end", n, s->connector->name.c_str());
    if (s->top_length != 0 || s->bottom_length != 0 || Given(s->top_pay) ||
        Given(s->bottom_pay) || s->num_top_dist || s->num_bottom_dist)
      add("segment %d: its cable spool (length, nodes and pay-out rate)", n);
    if (s->num_dist > 1 || (s->num_dist == 1 && s->dist[1].percent != 1.0))
      add("segment %d: its node distribution (saved as %u evenly spaced nodes)", n, s->num_nodes);
  }
  for (int i = 1; i <= 2; ++i) {
    const Terminal *t = p->terminal[i];
    if (!t) continue;
    if (t->tension != 0 || t->phi != 0) add("terminal %d: the applied end tension", i);
    if (Given(t->pay) || t->payKi || t->payKp || t->payKd || t->max_out || t->max_pay)
      add("terminal %d: its pay-out rate and winch control", i);
    if (Given(t->profile) || t->profile_m || t->profile_H || t->profile_turn || t->Ki || t->Kd ||
        t->Kp || !t->flap_file.empty())
      add("terminal %d: its depth profile, controller gains or flap file", i);
    if (t->buoyancy_head != 0) add("terminal %d: its buoyancy head", i);
    if (t->loop_main_number != 0) add("terminal %d: its loop back to the main line", i);
    int mode = TerminalMode(t);
    bool force = t->xforce != 0 || t->yforce != 0 || t->zforce != 0;
    bool thrust = Given(t->xthrust) || Given(t->ythrust) || Given(t->zthrust);
    bool position = t->x != 0 || t->y != 0 || t->z != 0;
    if ((force && mode != 1) || (thrust && mode != 2) || (position && mode != 3))
      add("terminal %d: end conditions besides its %s (only the %s is kept)", i, kModes[mode],
          kModes[mode]);
  }
  Analysis d;
  if (a->integration != d.integration) add("analysis: the dynamic integration method");
  if (a->adapt_factor != d.adapt_factor || a->adapt_levels != d.adapt_levels ||
      a->stall_limit != d.stall_limit || a->relax_up != d.relax_up ||
      a->relax_down != d.relax_down)
    add("analysis: time-step adaptation and relaxation adaptation settings");
  if (a->shooting_it) add("analysis: the shooting iteration limit");
  if (a->alpha_k || a->alpha_m || a->gamma || a->sp_rho != d.sp_rho)
    add("analysis: the time-integration parameters (alpha, gamma, spectral radius)");
  if (a->mesh_smooth || a->mesh_amplify) add("analysis: mesh refinement settings");
  if (a->current_steps) add("analysis: the current steps");
  if (a->viva_dt || a->viva_decimate) add("analysis: the vibration-drag time step and decimation");
  struct {
    double value;
    const char *format, *what;
  } const kRounded[] = {
      {a->duration, "%.0f", "duration"}, {a->dt, "%.4f", "time step"},
      {a->outer_relaxation, "%.3f", "outer relaxation"},
      {a->dynamic_relaxation, "%.3f", "dynamic relaxation"},
      {e->depth, "%.0f", "water depth"}, {e->rho, "%.1f", "water density"},
      {e->gravity, "%.2f", "gravity"}, {e->bottom_stiffness, "%.0f", "bottom stiffness"},
      {e->bottom_damping, "%.0f", "bottom damping"}, {e->y_wind.value, "%.1f", "x wind"},
      {e->z_wind.value, "%.1f", "y wind"}};
  for (const auto &r : kRounded)
    if (!Shows(r.value, r.format)) {
      char shown[64];
      g_snprintf(shown, sizeof shown, r.format, r.value);
      add("%s %.10g: shown and saved as %s", r.what, r.value, shown);
    }
  for (const auto &c : {std::make_pair(&e->Uy, "x current"), std::make_pair(&e->Uz, "y current")})
    if ((!c.first->expr || IsConstant(c.first->expr.get())) && !Shows(c.first->value, "%.3f"))
      add("%s %.10g: shown and saved as %.3f", c.second, c.first->value, c.first->value);
  if (Given(e->Ux)) add("environment: the vertical current");
  if (Given(e->Ux_mod) && (e->Ux_mod.expr || e->Ux_mod.value != 1.0))
    add("environment: the vertical current modulation");
  if (e->Uy_mod.expr || e->Uy_mod.value != 1.0 || e->Uz_mod.expr || e->Uz_mod.value != 1.0)
    add("environment: the current modulations");
  if (e->Uscale != 1.0) add("environment: the current scale");
  if (Given(e->bottom_elevation)) add("environment: the bottom elevation");
  if (e->bottom_friction != 0) add("environment: the bottom friction");
  if (!e->current_file.empty()) add("environment: the current file %s", e->current_file.c_str());
  if (!e->wave_file.empty()) add("environment: the wave file %s", e->wave_file.c_str());
  if (!e->velocity_file.empty()) add("environment: the motion file %s", e->velocity_file.c_str());
  if (e->fill_density != 0) add("environment: the fill-fluid density");
  if ((e->y_wind.expr && !IsConstant(e->y_wind.expr.get())) ||
      (e->z_wind.expr && !IsConstant(e->z_wind.expr.get())))
    add("environment: a wind that varies in time (its value at t = 0 is kept)");
  bool waves = e->forcing == WaveFollower || e->forcing == Morison;
  bool motion = e->forcing == Velocity;
  if (!waves && !motion) add("environment: the forcing method");
  int kept = waves ? 2 : 1;
  for (int dir = 1; dir <= 3; ++dir) {
    int n = e->num_components[dir];
    if (n == 0) continue;
    if (dir != kept || (!waves && !motion))
      add("environment: %d wave or motion component(s) in direction %d", n, dir);
    else if (n > 1)
      add("environment: %d wave or motion components (only the first is kept)", n);
    else if (e->phase[dir][0] != 0)
      add("environment: the phase of the wave or motion component");
    else if (!Shows(e->amplitude[dir][0], "%.2f") || !Shows(e->period[dir][0], "%.2f"))
      add("environment: the wave amplitude and period are rounded to two decimals");
  }

  return out;
}

int OpenVarloFile(const char *path, int is_results) {
  std::string model_path = path;
  std::string temp;
  Result *res = nullptr;
  if (is_results) {
    gzFile in = gzopen(path, "rb");
    if (!in) {
      error("OpenVarloFile(1): Unable to open %s", path);
      return 1;
    }
    res = ReadResultsFile(in, 0, 1, 1, 0);
    if (!res) {
      gzclose(in);
      return 1;
    }
    if (!res->has_input || res->input.empty()) {
      error("the results file %s holds no model text, so it cannot be opened as a model", path);
      FreeResult(res);
      return 1;
    }
    temp = TempFile("ovloXXXXXX");
    std::string why;
    if (temp.empty() || ReplaceFile(temp.c_str(), res->input, &why) != 0) {
      error("error creating temp file (OpenVarloFile vlo)");
      if (!temp.empty()) unlink(temp.c_str());
      FreeResult(res);
      return 1;
    }
    model_path = temp;
  }
  Problem *p = CreateProblem();
  Analysis *a = CreateAnalysis();
  Environment *e = CreateEnvironment();
  unsigned errors = ReadModelFile(model_path.c_str(), p, a, e, 0);
  SetMessageProblem(nullptr);
  if (!temp.empty()) unlink(temp.c_str());
  if (errors != 0) {
    FreeProblem(p);
    FreeAnalysis(a);
    FreeEnvironment(e);
    FreeResult(res);
    return 1;
  }
  std::vector<std::string> lost = UnrepresentedParts(p, a, e);
  FillInEnvironment(e);
  FillInAnalysis(p, a);

  bufferTotalChanges = 1;
  g_filling++;
  ClearLayout(0);
  MergeModelObjects(p);
  ClearAnalysis();
  ClearEnvironment();
  FillEnvironment(e);
  FillAnalysis(a, p);
  std::vector<Segment *> segments = MainSegments(p);
  int n = static_cast<int>(segments.size());
  for (int k = 1; k <= n; ++k) {
    AddNewSegment(k, 0);
    FillSegmentBox(segmentList[k - 1], SegmentFromModel(segments[n - k]));
  }
  if (n == 0) AddNewSegment(1, 0);
  ActivateRow(static_cast<int>(segmentList.size()));
  ClearTerminal(&terminal_1);
  ClearTerminal(&terminal_2);
  if (p->terminal[1]) FillTerminalTable(p->terminal[1], &terminal_1);
  if (p->terminal[2]) FillTerminalTable(p->terminal[2], &terminal_2);
  g_filling--;
  bufferTotalChanges = 0;
  ComputeTotals();

  SetCurrentFile(path);
  gchar *absolute = g_canonicalize_filename(path, nullptr);
  PushRecent(absolute);
  LatchRecent();
  SavePrefs();
  gchar *folder = g_path_get_dirname(absolute);
  g_free(prev_file);
  prev_file = folder;
  g_free(absolute);
  SetModelModified(0);

  FreeProblem(p);
  FreeAnalysis(a);
  FreeEnvironment(e);
  if (!lost.empty()) {
    std::string text = "The layout page cannot show everything " + BaseName(path) +
                       " holds. Saving or solving from the page leaves out:\n";
    for (const std::string &l : lost) text += "  - " + l + "\n";
    MessageBox(text.c_str(), toplevel, GTK_MESSAGE_WARNING);
  }
  if (res) {
    FreeResult(res);
    std::string summary = StaticSummary(path);
    if (!summary.empty()) MessageBox(summary.c_str(), toplevel, GTK_MESSAGE_INFO);
  }
  return 0;
}

void StartNewModel() {
  bufferTotalChanges = 1;
  g_filling++;
  ClearAnalysis();
  ClearEnvironment();
  ClearLayout(1);
  ClearTerminal(&terminal_1);
  ClearTerminal(&terminal_2);
  g_filling--;
  bufferTotalChanges = 0;
  ComputeTotals();
  SetCurrentFile("new problem");
  std::string defaults = DatabasePath("defaults.vlo");
  if (!g_file_test(defaults.c_str(), G_FILE_TEST_EXISTS)) return;
  std::fprintf(stderr, "reading defaults file %s\n", defaults.c_str());
  Problem *p = CreateProblem();
  Analysis *a = CreateAnalysis();
  Environment *e = CreateEnvironment();
  if (ReadModelFile(defaults.c_str(), p, a, e, 0) == 0) {
    FillInEnvironment(e);
    FillInAnalysis(p, a);
    g_filling++;
    FillEnvironment(e);
    FillAnalysis(a, p);
    g_filling--;
    ComputeTotals();
  } else {
    std::fprintf(stderr, "did not get defaults\n");
  }
  SetMessageProblem(nullptr);
  FreeProblem(p);
  FreeAnalysis(a);
  FreeEnvironment(e);
}

int SolvePage(int summary) {
  std::string out;
  if (summary) {
    char *chosen = FilenameFromDialog("export model summary", toplevel, 1, &prev_file, nullptr,
                                      nullptr, nullptr, nullptr);
    if (!chosen) return 1;
    out = chosen;
    g_free(chosen);
  } else {
    out = TempFile("ovrsXXXXXX");
    if (out.empty()) {
      error("error creating temp file %s", "ovrsXXXXXX");
      return 1;
    }
  }
  std::string model = TempFile("ovloXXXXXX");
  if (model.empty()) {
    error("error creating temp file %s", "ovloXXXXXX");
    if (!summary) unlink(out.c_str());
    return 1;
  }
  auto abandon = [&]() {
    unlink(model.c_str());
    if (!summary) unlink(out.c_str());
    return 1;
  };
  if (!summary && PrefsBoolean(prefsFile, "output", "alwaysShowOutputOptions", 1) &&
      ShowOutputOptions() != 0)
    return abandon();
  int total = 0;
  if (GUItoModel(model.c_str(), &total, 1).empty()) return abandon();

  Solution *s = CreateSolution();
  for (int k = 1; k <= 10; ++k) s->output_map[k] = 0;
  s->output_map[1] = 1;
  s->output_map[3] = 1;
  FillSolutionControl(s, total);
  s->in_name = model;
  s->out_name = out;
  s->bill_of_materials = summary;
  s->quit = 1;
  s->X = 1;
  s->decimate = 1;
  s->plotProgress = 1;

  MessageSink sink{};
  sink.message = SolveMessage;
  sink.error = SolveError;
  sink.info = SolveInfo;
  sink.process_events = SolveEvents;
  SetMessageSink(&sink);
  if (solve_item) gtk_widget_set_sensitive(solve_item, FALSE);
  SetStatus("solving ...");
  int status = SolutionDriver(s);
  unlink(model.c_str());
  SetMessageProblem(nullptr);
  problem = nullptr;
  analysis = nullptr;
  environment = nullptr;
  InstallMessageSink();
  if (solve_item) gtk_widget_set_sensitive(solve_item, TRUE);
  if (status == 0 && !s->userQuit) {
    s->solutionComplete = 1;
    if (!summary) {
      last_results_file = out;
      SetStatus(("static solution complete; results in " + out).c_str());
      std::string text = StaticSummary(out.c_str());
      if (!text.empty()) MessageBox(text.c_str(), toplevel, GTK_MESSAGE_INFO);
    }
  } else {
    SetStatus("no solution");
    if (!summary) unlink(out.c_str());
  }
  FreeSolution(s);
  return status == 0 ? 0 : 1;
}

std::string StaticSummary(const char *results_path) {
  Result *res = OpenResultsFile(results_path, 0, 1, 0, 0);
  if (!res) return "";
  std::string text;
  char line[256];
  g_snprintf(line, sizeof line, "Static solution of \"%s\"\n%d points on the main line",
             res->title.c_str(), res->main_points);
  text += line;
  int n = res->npoints;
  if (n > 0 && static_cast<int>(res->y_st.size()) >= n && static_cast<int>(res->x_st.size()) >= n) {
    int top = res->main_points > 0 ? res->main_points - 1 : n - 1;
    g_snprintf(line, sizeof line,
               "\nlower end: x %.2f m, height %.2f m\nupper end: x %.2f m, height %.2f m",
               res->x_st[0], res->y_st[0], res->x_st[top], res->y_st[top]);
    text += line;
    if (res->depth_ref) {
      g_snprintf(line, sizeof line, " (depth %.2f m)", res->depth - res->y_st[top]);
      text += line;
    }
    if (static_cast<int>(res->force_st[0].size()) >= n) {
      double most = 0;
      for (int i = 0; i < n; ++i) most = std::max(most, std::fabs(res->force_st[0][i]));
      g_snprintf(line, sizeof line,
                 "\ntension: lower end %.1f N, upper end %.1f N, largest %.1f N",
                 res->force_st[0][0], res->force_st[0][top], most);
      text += line;
    }
  }
  g_snprintf(line, sizeof line, "\nresults file: %s", results_path);
  text += line;
  FreeResult(res);
  return text;
}
