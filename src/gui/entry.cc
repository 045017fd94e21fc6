// Entry tables: building forms from field descriptions.
#include "gui/entry.h"

#include "gui/list.h"

namespace {

// Object data keys of a watched number entry.
constexpr const char *kCheckKey = "varlo-number-check";   // NumberCheck + 1
constexpr const char *kTipKey = "varlo-number-tooltip";   // its own tooltip
constexpr const char *kMarkKey = "varlo-number-marked";   // 1 while marked

// Background of an entry holding a bad value.
const GdkColor kBadBase = {0, 0xffff, 0xb4b4, 0xb4b4};

// Leaving a watched entry, or Return in it, checks it.
gboolean NumberEntryLeft(GtkWidget *entry, GdkEventFocus *, gpointer) {
  CheckNumberEntry(entry);
  return FALSE;
}
void NumberEntryActivated(GtkEntry *entry, gpointer) { CheckNumberEntry(GTK_WIDGET(entry)); }
// A marked entry is checked again as it is edited, so the mark goes as soon
// as the text is right.
void NumberEntryEdited(GtkEditable *entry, gpointer) {
  // An unmarked entry is left alone while typed in, so a half-typed number is not flagged before
  // the focus leaves or Return is pressed.
  if (NumberEntryMarked(GTK_WIDGET(entry))) CheckNumberEntry(GTK_WIDGET(entry));
}

// Signal adapters that mark the table dirty.
void EntryChanged(GtkWidget *widget, gpointer table) {
  MarkDirty(widget, static_cast<EntryTable *>(table));
}
void StoreRowChanged(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer table) {
  static_cast<EntryTable *>(table)->dirty = 1;
}
// row-deleted passes no iterator, so it cannot share the handler of the other two row signals.
void StoreRowDeleted(GtkTreeModel *, GtkTreePath *, gpointer table) {
  static_cast<EntryTable *>(table)->dirty = 1;
}

}  // namespace

// Returns the widget that holds the value and gives in `out` the one to put in the layout; for a
// list, MakeList supplies the latter. An unknown kind gives null for both.
GtkWidget *MakeWidget(EntryTable *table, int i, GtkWidget **out) {
  EntryField *field = &table->fields[i];
  GtkWidget *widget = nullptr;
  GtkWidget *placed = nullptr;
  switch (field->kind) {
    case EntryNumber:
    case EntryText:
      widget = gtk_entry_new();
      gtk_entry_set_width_chars(GTK_ENTRY(widget), 10);
      // The handlers keep the bare table pointer, so the table must live as long as its widgets
      // can emit signals.
      g_signal_connect(widget, "changed", G_CALLBACK(EntryChanged), table);
      if (field->kind == EntryNumber) WatchNumberEntry(widget, field->check, field->tooltip);
      placed = widget;
      break;
    case EntryChoice:
      widget = gtk_combo_box_new_text();
      for (int k = 0; k < 10 && field->options[k]; ++k)
        gtk_combo_box_append_text(GTK_COMBO_BOX(widget), field->options[k]);
      g_signal_connect(widget, "changed", G_CALLBACK(EntryChanged), table);
      placed = widget;
      break;
    case EntryList: {
      // The eleventh slot stays null, so the names end in a null even when all ten options are
      // used.
      const char *columns[11] = {};
      for (int k = 0; k < 10 && field->options[k]; ++k) columns[k] = field->options[k];
      widget = MakeList(columns, &placed, 1);
      GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
      g_signal_connect(model, "row-changed", G_CALLBACK(StoreRowChanged), table);
      g_signal_connect(model, "row-inserted", G_CALLBACK(StoreRowChanged), table);
      g_signal_connect(model, "row-deleted", G_CALLBACK(StoreRowDeleted), table);
      break;
    }
    default:
      break;
  }
  field->widget = widget;
  if (out) *out = placed;
  return widget;
}

// With both label arrays the fields fill a grid row by row; otherwise they flow left to right,
// each after its own label, and `rows` is not used. The field array is not copied: MakeWidget
// writes the widgets into it, so it must outlive the table and serve one table at a time.
EntryTable *MakeEntryTable(EntryField *fields, const char **row_labels,
                           const char **column_labels, int count, int rows, int columns) {
  EntryTable *t = new EntryTable;
  t->fields = fields;
  t->count = count;
  t->tooltips = gtk_tooltips_new();
  gtk_tooltips_enable(t->tooltips);
  if (columns < 1) columns = 1;
  if (row_labels && column_labels) {
    t->table = gtk_table_new(rows + 1, columns + 1, FALSE);
    for (int c = 1; c <= columns; ++c) {
      GtkWidget *label = gtk_label_new(column_labels[c - 1]);
      gtk_misc_set_alignment(GTK_MISC(label), 0.5, 0.5);
      gtk_table_attach(GTK_TABLE(t->table), label, c, c + 1, 0, 1, GTK_FILL, GTK_FILL, 2, 0);
    }
    for (int r = 1; r <= rows; ++r) {
      GtkWidget *label = gtk_label_new(row_labels[r - 1]);
      gtk_misc_set_alignment(GTK_MISC(label), 1.0, 0.5);
      gtk_table_attach(GTK_TABLE(t->table), label, 0, 1, r, r + 1, GTK_FILL, GTK_FILL, 2, 0);
    }
    for (int r = 0; r < rows; ++r) {
      for (int c = 1; c <= columns; ++c) {
        // With 3 columns, the second row (r = 1) and c = 2 give field 4.
        int i = r * columns + (c - 1);
        if (i >= count) break;
        GtkWidget *placed = nullptr;
        GtkWidget *widget = MakeWidget(t, i, &placed);
        if (!widget) continue;
        if (fields[i].tooltip) gtk_tooltips_set_tip(t->tooltips, widget, fields[i].tooltip, nullptr);
        gtk_table_attach(GTK_TABLE(t->table), placed, c, c + 1, r + 1, r + 2,
                         GtkAttachOptions(GTK_FILL | GTK_EXPAND), GTK_FILL, 2, 0);
      }
    }
  } else {
    // Two table columns per field column, for the label and its widget; the attach calls add rows
    // as needed.
    t->table = gtk_table_new(1, 2 * columns, FALSE);
    // `f` is the field column within the line. With columns = 2 and spans of 1, the first field
    // goes to table columns 0 and 1, the second to 2 and 3, and the third starts a new line.
    int f = 0, line = 0;
    for (int i = 0; i < count; ++i) {
      GtkWidget *label = gtk_label_new(fields[i].label);
      gtk_misc_set_alignment(GTK_MISC(label), 1.0, 0.5);
      GtkWidget *placed = nullptr;
      GtkWidget *widget = MakeWidget(t, i, &placed);
      if (!widget) {
        // A skipped field does not move `f`, so the next one takes its place.
        gtk_widget_destroy(label);
        continue;
      }
      if (fields[i].tooltip) {
        gtk_tooltips_set_tip(t->tooltips, widget, fields[i].tooltip, nullptr);
        // A label has no window of its own to get pointer events, so an event box carries its
        // tooltip.
        GtkWidget *tip_box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(tip_box), label);
        gtk_tooltips_set_tip(t->tooltips, tip_box, fields[i].tooltip, nullptr);
        label = tip_box;
      }
      int span = fields[i].span > 0 ? fields[i].span : 1;
      gtk_table_attach(GTK_TABLE(t->table), label, 2 * f, 2 * f + 1, line, line + 1, GTK_FILL,
                       GTK_FILL, 4, 0);
      gtk_table_attach(GTK_TABLE(t->table), placed, 2 * f + 1, 2 * f + 1 + span, line, line + 1,
                       GtkAttachOptions(GTK_FILL | GTK_EXPAND), GTK_FILL, 2, 0);
      f += span;
      // A span can carry `f` past the last column, hence >= and not ==.
      if (f >= columns) {
        f = 0;
        ++line;
      }
    }
  }
  gtk_table_set_row_spacings(GTK_TABLE(t->table), 3);
  gtk_widget_show_all(t->table);
  return t;
}

// The resets go through the widgets, whose change signals set `dirty`, so a caller that wants the
// flag at 0 has to reset it afterwards. A choice falls back to its first option, not to none.
void ClearEntryTable(EntryTable *table) {
  for (int i = 0; i < table->count; ++i) {
    GtkWidget *w = table->fields[i].widget;
    if (!w) continue;
    switch (table->fields[i].kind) {
      case EntryNumber:
      case EntryText:
        gtk_entry_set_text(GTK_ENTRY(w), "");
        break;
      case EntryChoice:
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), 0);
        break;
      case EntryList:
        ClearList(w);
        break;
      default:
        break;
    }
  }
}

void SetEntryTableText(EntryTable *table, int i, const char *text) {
  if (i < 0 || i >= table->count) return;
  GtkWidget *w = table->fields[i].widget;
  if (w && GTK_IS_ENTRY(w)) gtk_entry_set_text(GTK_ENTRY(w), text ? text : "");
}

void MarkDirty(GtkWidget *, EntryTable *table) {
  if (table) table->dirty = 1;
}

void WatchNumberEntry(GtkWidget *entry, int check, const char *tooltip) {
  if (!entry || !GTK_IS_ENTRY(entry)) return;
  // Read before the data is replaced: a second call changes the check and the tooltip but must not
  // connect the handlers again.
  bool first = !g_object_get_data(G_OBJECT(entry), kCheckKey);
  // Stored plus one because a check of 0 would be a null pointer, the same as an entry that is not
  // watched.
  g_object_set_data(G_OBJECT(entry), kCheckKey, GINT_TO_POINTER(check + 1));
  g_object_set_data_full(G_OBJECT(entry), kTipKey, tooltip ? g_strdup(tooltip) : nullptr, g_free);
  if (!first) return;
  g_signal_connect(entry, "focus-out-event", G_CALLBACK(NumberEntryLeft), nullptr);
  g_signal_connect(entry, "activate", G_CALLBACK(NumberEntryActivated), nullptr);
  g_signal_connect(entry, "changed", G_CALLBACK(NumberEntryEdited), nullptr);
}

std::string CheckNumberEntry(GtkWidget *entry) {
  if (!entry || !GTK_IS_ENTRY(entry)) return "";
  gpointer check = g_object_get_data(G_OBJECT(entry), kCheckKey);
  if (!check) return "";
  std::string problem =
      NumberFieldProblem(gtk_entry_get_text(GTK_ENTRY(entry)), GPOINTER_TO_INT(check) - 1);
  int marked = NumberEntryMarked(entry);
  if (!problem.empty()) {
    gtk_widget_modify_base(entry, GTK_STATE_NORMAL, &kBadBase);
    gtk_widget_set_tooltip_text(entry, problem.c_str());
    g_object_set_data(G_OBJECT(entry), kMarkKey, GINT_TO_POINTER(1));
  } else if (marked) {
    // Null takes back the marking colour, and the tooltip kept by WatchNumberEntry replaces the
    // problem text.
    gtk_widget_modify_base(entry, GTK_STATE_NORMAL, nullptr);
    const char *tip = static_cast<const char *>(g_object_get_data(G_OBJECT(entry), kTipKey));
    gtk_widget_set_tooltip_text(entry, tip);
    g_object_set_data(G_OBJECT(entry), kMarkKey, nullptr);
  }
  return problem;
}

int NumberEntryMarked(GtkWidget *entry) {
  return entry && g_object_get_data(G_OBJECT(entry), kMarkKey) ? 1 : 0;
}

int EntryTableProblems(EntryTable *table, std::vector<std::string> *out) {
  int count = 0;
  if (!table) return 0;
  for (int i = 0; i < table->count; ++i) {
    const EntryField &field = table->fields[i];
    if (field.kind != EntryNumber || !field.widget) continue;
    // The check also marks or unmarks the entry, so all bad fields show at once and not just the
    // first; `out` may be null when only the count matters.
    std::string problem = CheckNumberEntry(field.widget);
    if (problem.empty()) continue;
    ++count;
    if (out) out->push_back(std::string(field.label ? field.label : "") + ": " + problem);
  }
  return count;
}
