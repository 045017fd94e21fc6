// Combo-box, entry, list-widget and table-row helpers.
#include "gui/list.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/util.h"

namespace {

// The list store under a list widget's view.
GtkListStore *ListStore(GtkWidget *view) {
  return GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
}

// The column type a format asks for: text, float or int.
GType FormatType(const char *format) {
  // The letters are looked for anywhere in the format, in the order s, f, d, so literal text
  // around the conversion counts too. "%.2f" gives a float column and "%4d" an integer one; a
  // format with none of the three letters, such as "%g", falls through to text.
  if (std::strchr(format, 's')) return G_TYPE_STRING;
  if (std::strchr(format, 'f')) return G_TYPE_FLOAT;
  if (std::strchr(format, 'd')) return G_TYPE_INT;
  return G_TYPE_STRING;
}

// Column `column` of the row at `iter` as a double (0 for text).
double CellNumber(GtkTreeModel *model, GtkTreeIter *iter, int column) {
  // The type is asked first because gtk_tree_model_get writes through the pointer in the column's
  // own C type. A float column needs a gfloat to write into, and a double's address there would be
  // filled wrongly.
  GType type = gtk_tree_model_get_column_type(model, column);
  if (type == G_TYPE_FLOAT) {
    gfloat f = 0;
    gtk_tree_model_get(model, iter, column, &f, -1);
    return f;
  }
  if (type == G_TYPE_INT) {
    gint i = 0;
    gtk_tree_model_get(model, iter, column, &i, -1);
    return i;
  }
  return 0;
}

// Store `value` into a number cell of the row at `iter`.
void SetCellNumber(GtkListStore *store, GtkTreeIter *iter, int column, double value) {
  // Converts to the column's type before storing: an integer column drops the fraction, so 2.7
  // becomes 2, and a column of another type is left untouched. Writing column 0 also makes the
  // sorted store move the row, but list store iterators persist, so `iter` still names the same
  // row afterwards.
  GType type = gtk_tree_model_get_column_type(GTK_TREE_MODEL(store), column);
  if (type == G_TYPE_FLOAT)
    gtk_list_store_set(store, iter, column, static_cast<gfloat>(value), -1);
  else if (type == G_TYPE_INT)
    gtk_list_store_set(store, iter, column, static_cast<gint>(value), -1);
}

// Show a number cell with its column's format (at most 19 characters).
void FormatNumberCell(GtkTreeViewColumn *column, GtkCellRenderer *cell, GtkTreeModel *model,
                      GtkTreeIter *iter, gpointer data) {
  // The column index arrives as the callback data, while the format hangs on the view column under
  // "format". MakeList sets both, and only for columns that are not text.
  int index = GPOINTER_TO_INT(data);
  const char *format = static_cast<const char *>(g_object_get_data(G_OBJECT(column), "format"));
  char text[20];
  GType type = gtk_tree_model_get_column_type(model, index);
  // The format goes through variable arguments, so the argument must have exactly the type its
  // conversion reads: a double for "f", an int for "d". That is why the integer branch casts the
  // double from CellNumber back.
  if (type == G_TYPE_FLOAT)
    g_snprintf(text, sizeof text, format, CellNumber(model, iter, index));
  else
    g_snprintf(text, sizeof text, format, static_cast<int>(CellNumber(model, iter, index)));
  // The renderer keeps its own copy of the string, so the buffer on the stack may go away on
  // return.
  g_object_set(cell, "text", text, nullptr);
}

// A finished edit: store the number typed into its cell.
void CellEdited(GtkCellRendererText *cell, gchar *path, gchar *text, gpointer view) {
  // One handler serves every column; MakeList attached the index to each renderer, since the
  // signal itself reports only the row path and the new text.
  int column = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(cell), "column"));
  GtkListStore *store = ListStore(GTK_WIDGET(view));
  GtkTreeIter iter;
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(store), &iter, path)) return;
  // A text that is no number (or no whole number in an integer column)
  // leaves the cell as it was.
  GType type = gtk_tree_model_get_column_type(GTK_TREE_MODEL(store), column);
  double value = 0;
  if (!ParseNumberText(text, &value)) return;
  // In an integer column "3.0" is stored as 3, while "2.5" fails the comparison with its truncated
  // value 2 and is dropped. A new number in column 0 can move the row, because the store re-sorts.
  if (type == G_TYPE_FLOAT)
    gtk_list_store_set(store, &iter, column, static_cast<gfloat>(value), -1);
  else if (type == G_TYPE_INT && value == static_cast<gint>(value))
    gtk_list_store_set(store, &iter, column, static_cast<gint>(value), -1);
}

// An edit starts: the view must not start a drag meanwhile.
void EditingStarted(GtkCellRenderer *, GtkCellEditable *, gchar *, gpointer view) {
  gtk_tree_view_unset_rows_drag_source(GTK_TREE_VIEW(view));
}

// Signal adapters for the two list buttons.
void AddRowClicked(GtkButton *button, gpointer view) { AddListRow(GTK_WIDGET(button), GTK_WIDGET(view)); }
void DelRowClicked(GtkButton *button, gpointer view) { DelRow(GTK_WIDGET(button), GTK_WIDGET(view)); }

// Child property `name` of `child` in `table`.
guint ChildProperty(GtkTable *table, GtkWidget *child, const char *name) {
  // gtk_container_child_get writes as many bytes as the property's type has, so `name` must be an
  // unsigned integer property such as "top-attach".
  guint value = 0;
  gtk_container_child_get(GTK_CONTAINER(table), child, name, &value, nullptr);
  return value;
}

// The children whose top row is `row`.
std::vector<GtkWidget *> RowChildren(GtkTable *table, guint row) {
  // The result is a snapshot. Callers remove or re-attach the children they loop over, which would
  // disturb a walk over the table's live list.
  std::vector<GtkWidget *> out;
  for (GList *l = table->children; l; l = l->next) {
    GtkTableChild *c = static_cast<GtkTableChild *>(l->data);
    if (c->top_attach == row) out.push_back(c->widget);
  }
  return out;
}

}  // namespace

// Compares column 0 exactly, including case. Any depth other than 0 searches the second level
// only, so a top-level category with the same text is never selected.
int ComboBoxSetText(GtkWidget *combo, const char *text, int depth) {
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter top;
  if (!model || !gtk_tree_model_get_iter_first(model, &top)) return 0;
  // A null text picks the first top-level row whatever the depth is.
  if (!text) {
    gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &top);
    return 1;
  }
  do {
    if (depth == 0) {
      gchar *item = nullptr;
      gtk_tree_model_get(model, &top, 0, &item, -1);
      bool match = item && std::strcmp(item, text) == 0;
      // gtk_tree_model_get hands out a copy of the string, so it is freed right after the
      // comparison, before either exit from the loop.
      g_free(item);
      if (match) {
        gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &top);
        return 1;
      }
      // In a do-while loop `continue` jumps to the condition, so the iterator still advances to
      // the next top-level row.
      continue;
    }
    GtkTreeIter child;
    if (!gtk_tree_model_iter_children(model, &child, &top)) continue;
    do {
      gchar *item = nullptr;
      gtk_tree_model_get(model, &child, 0, &item, -1);
      bool match = item && std::strcmp(item, text) == 0;
      g_free(item);
      if (match) {
        gtk_combo_box_set_active_iter(GTK_COMBO_BOX(combo), &child);
        return 1;
      }
    } while (gtk_tree_model_iter_next(model, &child));
  } while (gtk_tree_model_iter_next(model, &top));
  return 0;
}

// Every negative index means the selected item, not only -1. With a tree model an index counts
// top-level rows, whereas the selected item may be a child row. A row whose cell is unset also
// gives null.
char *ComboBoxGetText(GtkWidget *combo, int index) {
  GtkTreeModel *model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  GtkTreeIter iter;
  if (!model) return nullptr;
  if (index < 0) {
    if (!gtk_combo_box_get_active_iter(GTK_COMBO_BOX(combo), &iter)) return nullptr;
  } else if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) {
    return nullptr;
  }
  gchar *text = nullptr;
  gtk_tree_model_get(model, &iter, 0, &text, -1);
  return text;
}

void WriteEntry(GtkWidget *entry, const char *key, FILE *file) {
  // The string belongs to the entry and must not be freed or kept beyond the next change of its
  // text.
  const char *text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (text && *text) std::fprintf(file, "    %s = %s\n", key, text);
}

// `format` must hold one floating-point conversion, since a double is passed. Output longer than
// 63 characters is cut to fit the buffer.
void SetNumericText(GtkWidget *entry, const char *format, double value, int skip_zero) {
  if (skip_zero && value == 0.0) return;
  char text[64];
  g_snprintf(text, sizeof text, format, value);
  gtk_entry_set_text(GTK_ENTRY(entry), text);
}

GtkWidget *MakeList(const char **columns, GtkWidget **box_out, int buttons) {
  std::vector<GType> types;
  std::vector<const char *> titles, formats;
  // The array is read in pairs until either half is null, so a last title without a format is
  // ignored: {"a", "%d", "b", null} makes one column.
  for (int i = 0; columns && columns[i] && columns[i + 1]; i += 2) {
    titles.push_back(columns[i]);
    formats.push_back(columns[i + 1]);
    types.push_back(FormatType(columns[i + 1]));
  }
  GtkListStore *store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
  if (!types.empty())
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(store), 0, GTK_SORT_ASCENDING);
  GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  // The view took its own reference, so dropping this one ties the store's lifetime to the view.
  g_object_unref(store);
  gtk_tree_view_set_reorderable(GTK_TREE_VIEW(view), FALSE);
  for (size_t i = 0; i < types.size(); ++i) {
    GtkCellRenderer *cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "editable", TRUE, nullptr);
    // View column i shows store column i. CellEdited depends on this index to write an edit back
    // to the right place.
    g_object_set_data(G_OBJECT(cell), "column", GINT_TO_POINTER(i));
    g_signal_connect(cell, "edited", G_CALLBACK(CellEdited), view);
    g_signal_connect(cell, "editing-started", G_CALLBACK(EditingStarted), view);
    GtkTreeViewColumn *column = gtk_tree_view_column_new();
    gtk_tree_view_column_set_title(column, titles[i]);
    gtk_tree_view_column_pack_start(column, cell, TRUE);
    if (types[i] == G_TYPE_STRING) {
      gtk_tree_view_column_add_attribute(column, cell, "text", static_cast<gint>(i));
    } else {
      // The format is copied because the cell function uses it at every redraw, possibly long
      // after the caller's array is gone. g_free releases the copy together with the column.
      g_object_set_data_full(G_OBJECT(column), "format", g_strdup(formats[i]), g_free);
      gtk_tree_view_column_set_cell_data_func(column, cell, FormatNumberCell, GINT_TO_POINTER(i),
                                              nullptr);
    }
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
  }
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), view);
  GtkWidget *box = gtk_vbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
  if (buttons) {
    GtkWidget *row = gtk_hbox_new(TRUE, 2);
    GtkWidget *add = gtk_button_new_with_label("+");
    GtkWidget *del = gtk_button_new_with_label(" - ");
    g_signal_connect(add, "clicked", G_CALLBACK(AddRowClicked), view);
    g_signal_connect(del, "clicked", G_CALLBACK(DelRowClicked), view);
    gtk_box_pack_start(GTK_BOX(row), add, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(row), del, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, FALSE, FALSE, 0);
  }
  gtk_widget_show_all(box);
  // The box is the outermost widget and the one to pack into a parent; the returned view already
  // sits inside it and is what the other list functions take.
  if (box_out) *box_out = box;
  return view;
}

void AddListRow(GtkWidget *, GtkWidget *view) {
  GtkListStore *store = ListStore(view);
  GtkTreeIter iter;
  gtk_list_store_prepend(store, &iter);
  int n = gtk_tree_model_get_n_columns(GTK_TREE_MODEL(store));
  // Text cells stay unset, as SetCellNumber skips them. Once column 0 holds 0 the sort places the
  // row, so it lands after a row with -1 there.
  for (int c = 0; c < n; ++c) SetCellNumber(store, &iter, c, 0.0);
  gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), &iter);
}

void DelRow(GtkWidget *, GtkWidget *view) {
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
  GtkTreeModel *model = nullptr;
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, &model, &iter)) return;
  // The removal moves `iter` on to the following row and returns true if there is one. Deleting
  // row 1 of three selects the former row 2; deleting the last row leaves nothing selected.
  if (gtk_list_store_remove(GTK_LIST_STORE(model), &iter))
    gtk_tree_selection_select_iter(selection, &iter);
}

void ClearList(GtkWidget *view) { gtk_list_store_clear(ListStore(view)); }

void StringToList(const char *text, GtkWidget *view) {
  ClearList(view);
  GtkListStore *store = ListStore(view);
  // Rows are appended in text order, but setting column 0 sorts each into place, so pairs starting
  // with 5 and 2 end up as 2, 5.
  for (const auto &pair : ParsePairs(text)) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    SetCellNumber(store, &iter, 0, pair.first);
    SetCellNumber(store, &iter, 1, pair.second);
  }
}

char *ListToString(GtkWidget *view) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  std::vector<std::pair<double, double>> pairs;
  GtkTreeIter iter;
  if (gtk_tree_model_get_iter_first(model, &iter)) {
    do {
      // Needs at least two columns; a text column contributes 0.
      pairs.emplace_back(CellNumber(model, &iter, 0), CellNumber(model, &iter, 1));
    } while (gtk_tree_model_iter_next(model, &iter));
  }
  if (pairs.empty()) return nullptr;
  return g_strdup(FormatPairs(pairs, "").c_str());
}

int *ListToArray(GtkWidget *view, int *count_out, int low, int high) {
  GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
  std::vector<int> values;
  GtkTreeIter iter;
  if (gtk_tree_model_get_iter_first(model, &iter)) {
    do {
      // A float column is truncated toward zero before the range test, so 2.9 is tested and
      // returned as 2.
      values.push_back(static_cast<int>(CellNumber(model, &iter, 0)));
    } while (gtk_tree_model_iter_next(model, &iter));
  }
  std::vector<int> kept = FilterRange(values, low, high);
  if (count_out) *count_out = static_cast<int>(kept.size());
  if (kept.empty()) return nullptr;
  int *out = g_new(int, kept.size());
  std::memcpy(out, kept.data(), kept.size() * sizeof(int));
  return out;
}

int ListRowCount(GtkWidget *view) {
  // A null parent counts the top-level rows, which in a list store are all rows.
  return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(GTK_TREE_VIEW(view)), nullptr);
}

// Only a child's top left corner is compared, so a child spanning rows 1 and 2 is found at row 1
// but not at row 2.
GtkWidget *gtk_table_get_child_at(GtkTable *table, guint row, guint column) {
  for (GList *l = table->children; l; l = l->next) {
    GtkTableChild *c = static_cast<GtkTableChild *>(l->data);
    if (c->top_attach == row && c->left_attach == column) return c->widget;
  }
  return nullptr;
}

// Children already in row `to` stay there and would share cells with the arrivals, so callers must
// empty that row first.
void gtk_table_move_row(GtkTable *table, guint from, guint to) {
  if (from == to) return;
  for (GtkWidget *child : RowChildren(table, from)) {
    guint top = ChildProperty(table, child, "top-attach");
    guint bottom = ChildProperty(table, child, "bottom-attach");
    guint span = bottom > top ? bottom - top : 1;
    // The table grows before anything is attached: a child two rows high moved to row 3 of a
    // four-row table needs 3 + 2 = 5 rows.
    if (to + span > table->nrows) gtk_table_resize(table, to + span, table->ncols);
    // Set the bottom first when moving down so the span never collapses.
    if (to > from) {
      gtk_container_child_set(GTK_CONTAINER(table), child, "bottom-attach", to + span, nullptr);
      gtk_container_child_set(GTK_CONTAINER(table), child, "top-attach", to, nullptr);
    } else {
      // Moving up needs the opposite order. For a child at 3 to 4 going to row 1, setting the
      // bottom to 2 first would put it above the top.
      gtk_container_child_set(GTK_CONTAINER(table), child, "top-attach", to, nullptr);
      gtk_container_child_set(GTK_CONTAINER(table), child, "bottom-attach", to + span, nullptr);
    }
  }
}

void gtk_table_insert_row(GtkTable *table, guint row) {
  guint rows = table->nrows;
  gtk_table_resize(table, rows + 1, table->ncols);
  // Works from the bottom up so each target row is already vacated. With 3 rows and `row` 1 it
  // moves 2 to 3, then 1 to 2; a `row` past the end just adds an empty row.
  for (guint r = rows; r-- > row;) gtk_table_move_row(table, r, r + 1);
}

void gtk_table_delete_row(GtkTable *table, guint row) {
  for (GtkWidget *child : RowChildren(table, row))
    gtk_container_remove(GTK_CONTAINER(table), child);
  guint rows = table->nrows;
  // Works from the top down, filling the gap just made: deleting row 1 of 4 moves 2 to 1, then 3
  // to 2. A table's single row is emptied but kept.
  for (guint r = row + 1; r < rows; ++r) gtk_table_move_row(table, r, r - 1);
  if (rows > 1) gtk_table_resize(table, rows - 1, table->ncols);
}
