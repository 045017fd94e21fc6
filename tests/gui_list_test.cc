// Widget helpers: list widget, combo boxes, entries, table rows, entry
// tables and the standard dialogs (answered through the hook).
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/dialog.h"
#include "gui/entry.h"
#include "gui/list.h"

#include "gui_test_support.h"

namespace {

// These tests drive the list, combo box, entry, table and dialog helpers on real GTK widgets and
// compare what the widgets then hold with expected values. List tests go through ListFixture,
// which reads the tree model directly, so stored numbers are checked apart from their text form.
// Widgets are held by a sunk reference, then destroyed and unreferenced at the end of the test.
// Dialog tests set g_answer before opening a dialog and share it and g_seen with the rest of the
// binary, so they clear or reset these themselves.
const char *kFloatPairs[] = {"height", "%.2f", "diam", "%.2f", nullptr};
const char *kIntColumn[] = {"node", "%d", nullptr};

// A list widget kept alive for one test.
struct ListFixture {
  GtkWidget *box = nullptr;
  GtkWidget *view = nullptr;
  explicit ListFixture(const char **columns) {
    view = MakeList(columns, &box, 1);
    // A new widget has only a floating reference. Sinking it makes the fixture an owner, so the
    // box stays valid memory until the unref in the destructor.
    g_object_ref_sink(box);
  }
  ~ListFixture() {
    gtk_widget_destroy(box);
    g_object_unref(box);
  }
  // Column `c` of row `r` as a double.
  double Cell(int r, int c) {
    GtkTreeModel *model = gtk_tree_view_get_model(GTK_TREE_VIEW(view));
    GtkTreeIter iter;
    // The row must exist: a failed EXPECT only records the failure and does not leave the
    // function, so callers check the row count or add the row first.
    EXPECT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, r));
    // gtk_tree_model_get writes through an untyped pointer, so the variable must match the column
    // type: int here, float for the other columns. Text columns cannot be read this way.
    if (gtk_tree_model_get_column_type(model, c) == G_TYPE_INT) {
      int v = 0;
      gtk_tree_model_get(model, &iter, c, &v, -1);
      return v;
    }
    float v = 0;
    gtk_tree_model_get(model, &iter, c, &v, -1);
    return v;
  }
  // Row number of the selection, -1 for none.
  int SelectedRow() {
    GtkTreeModel *model = nullptr;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)),
                                         &model, &iter))
      return -1;
    // The path is a new allocation, so the index is copied out before it is freed. The list is
    // flat, so the first index is the row number.
    GtkTreePath *path = gtk_tree_model_get_path(model, &iter);
    int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
  }
};

// Set the integer column of a one-column list to `values`.
void FillInts(GtkWidget *view, const std::vector<int> &values) {
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)));
  for (int v : values) {
    GtkTreeIter iter;
    // Rows are added after those already present and nothing is cleared, so the exact contents are
    // known only when the list starts empty.
    gtk_list_store_append(store, &iter);
    gtk_list_store_set(store, &iter, 0, v, -1);
  }
}

// The cell renderer of column `c` of a view.
GtkCellRenderer *Renderer(GtkWidget *view, int c) {
  GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(view), c);
  // The caller owns the returned GList but not the renderers in it. Freeing the list leaves the
  // first cell valid as long as its column lives.
  GList *cells = gtk_tree_view_column_get_cell_renderers(column);
  GtkCellRenderer *cell = GTK_CELL_RENDERER(cells->data);
  g_list_free(cells);
  return cell;
}

// Top row, left column and padding of a table child.
struct Place {
  // These child properties are unsigned ints in GTK, and gtk_container_child_get stores them
  // through bare pointers, so the field type must stay guint.
  guint top, bottom, left, right, xpad;
};
Place PlaceOf(GtkWidget *table, GtkWidget *child) {
  Place p{};
  gtk_container_child_get(GTK_CONTAINER(table), child, "top-attach", &p.top, "bottom-attach",
                          &p.bottom, "left-attach", &p.left, "right-attach", &p.right,
                          "x-padding", &p.xpad, nullptr);
  return p;
}

}  // namespace

TEST(GuiList, PairsAreSortedByFirstValue) {
  ListFixture list(kFloatPairs);
  StringToList("(100, 0.2) (0, 0.5)", list.view);
  ASSERT_EQ(ListRowCount(list.view), 2);
  EXPECT_FLOAT_EQ(list.Cell(0, 0), 0);
  EXPECT_FLOAT_EQ(list.Cell(0, 1), 0.5);
  EXPECT_FLOAT_EQ(list.Cell(1, 0), 100);
  char *text = ListToString(list.view);
  // The text follows the column formats, so 100 comes back as 100.00, and pairs are joined with no
  // space even though the input had one.
  EXPECT_STREQ(text, "(0.00, 0.50)(100.00, 0.20)");
  g_free(text);

  // A second parse replaces the rows; it stops at the first bad pair.
  StringToList("(1, 2)(3, x)(5, 6)", list.view);
  ASSERT_EQ(ListRowCount(list.view), 1);
  EXPECT_FLOAT_EQ(list.Cell(0, 1), 2);

  ClearList(list.view);
  // An empty list gives null, not an empty string, so there is nothing to free here.
  EXPECT_EQ(ListToString(list.view), nullptr);
}

TEST(GuiList, ArrayOfIntegersInRange) {
  ListFixture list(kIntColumn);
  // Starting at -1 shows that the count is written as 0 even when the result is null.
  int count = -1;
  EXPECT_EQ(ListToArray(list.view, &count, 1, 10), nullptr);
  EXPECT_EQ(count, 0);
  FillInts(list.view, {12, 3, 0});
  // Of 12, 3 and 0, only 3 lies within 1 to 10; the others are left out, not clamped to the
  // limits.
  int *values = ListToArray(list.view, &count, 1, 10);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(values[0], 3);
  g_free(values);
  // Both limits are inclusive: with the range 0 to 12, the values 0 and 12 are kept.
  values = ListToArray(list.view, &count, 0, 12);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(values[0], 0);  // list order is sorted order
  EXPECT_EQ(values[2], 12);
  g_free(values);
}

TEST(GuiList, AddAndDeleteRowsMoveTheSelection) {
  ListFixture list(kFloatPairs);
  StringToList("(1, 1)(2, 2)(3, 3)", list.view);
  AddListRow(nullptr, list.view);
  ASSERT_EQ(ListRowCount(list.view), 4);
  // The new row holds zeros and is selected. Row 0 is also its place in the order by first value,
  // since 0 is below 1.
  EXPECT_EQ(list.SelectedRow(), 0);
  EXPECT_FLOAT_EQ(list.Cell(0, 0), 0);
  EXPECT_FLOAT_EQ(list.Cell(0, 1), 0);

  // The added row shifted the others down: the first values are now 0, 1, 2, 3, so path "2" means
  // (2, 2).
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(list.view)),
                                 gtk_tree_path_new_from_string("2"));
  DelRow(nullptr, list.view);  // removes (2, 2); (3, 3) takes its place
  ASSERT_EQ(ListRowCount(list.view), 3);
  EXPECT_EQ(list.SelectedRow(), 2);
  EXPECT_FLOAT_EQ(list.Cell(2, 0), 3);
  DelRow(nullptr, list.view);  // the last row: nothing takes its place
  EXPECT_EQ(ListRowCount(list.view), 2);
  EXPECT_EQ(list.SelectedRow(), -1);
  DelRow(nullptr, list.view);  // no selection: nothing happens
  EXPECT_EQ(ListRowCount(list.view), 2);
}

// A number typed into a cell is stored; a text that is no number (or no
// whole number in an integer column) leaves the cell as it was.
TEST(GuiList, EditedCellsStoreNumbersNotText) {
  const char *columns[] = {"at", "%.1f", "count", "%d", "note", "%s", nullptr};
  ListFixture list(columns);
  GtkListStore *store = GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(list.view)));
  GtkTreeIter iter;
  gtk_list_store_append(store, &iter);
  gtk_list_store_set(store, &iter, 0, 1.0f, 1, 1, 2, "old", -1);
  // Emitting "edited" runs the column's handler as if the user had finished typing. The row is
  // given as a path string, here "0".
  g_signal_emit_by_name(Renderer(list.view, 0), "edited", "0", "2.75");
  // Blanks around a number are accepted, so this stores 42.
  g_signal_emit_by_name(Renderer(list.view, 1), "edited", "0", " 42 ");
  g_signal_emit_by_name(Renderer(list.view, 2), "edited", "0", "new");
  EXPECT_FLOAT_EQ(list.Cell(0, 0), 2.75);
  EXPECT_EQ(list.Cell(0, 1), 42);
  // Each entry breaks the number rule in its own way: no digits, a trailing unit, empty text,
  // trailing letters, and a fraction in an integer column. "7.5" is refused, not cut to 7, so the
  // cells keep 2.75 and 42.
  const struct {
    int column;
    const char *typed;
  } kRefused[] = {{0, "abc"}, {0, "2.5m"}, {0, ""}, {1, "42abc"}, {1, "7.5"}};
  for (const auto &r : kRefused)
    g_signal_emit_by_name(Renderer(list.view, r.column), "edited", "0", r.typed);
  EXPECT_FLOAT_EQ(list.Cell(0, 0), 2.75);
  EXPECT_EQ(list.Cell(0, 1), 42);
  gchar *note = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, 2, &note, -1);
  // The "new" typed above was not stored: an edit in the text column leaves it unchanged.
  EXPECT_STREQ(note, "old");
  g_free(note);
}

TEST(GuiCombo, SetAndGetByText) {
  GtkWidget *combo = gtk_combo_box_new_text();
  g_object_ref_sink(combo);
  EXPECT_EQ(ComboBoxSetText(combo, "x", 0), 0);  // empty model
  for (const char *t : {"linear", "nonlinear", "sphere"})
    gtk_combo_box_append_text(GTK_COMBO_BOX(combo), t);
  // Index -1 asks for the active item; zero or more asks for the item at that position.
  EXPECT_EQ(ComboBoxGetText(combo, -1), nullptr);  // nothing selected
  EXPECT_EQ(ComboBoxSetText(combo, "nonlinear", 0), 1);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 1);
  EXPECT_EQ(ComboBoxSetText(combo, "cube", 0), 0);  // no match: unchanged
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 1);
  // Null differs from an unknown text: it selects item 0 and returns 1, while "cube" left item 1
  // active and returned 0.
  EXPECT_EQ(ComboBoxSetText(combo, nullptr, 0), 1);  // missing: the first
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(combo)), 0);
  char *text = ComboBoxGetText(combo, -1);
  EXPECT_STREQ(text, "linear");
  g_free(text);
  text = ComboBoxGetText(combo, 2);
  EXPECT_STREQ(text, "sphere");
  g_free(text);
  // Three items have indices 0 to 2, so 3 is past the end and gives null.
  EXPECT_EQ(ComboBoxGetText(combo, 3), nullptr);
  gtk_widget_destroy(combo);
  g_object_unref(combo);
}

TEST(GuiCombo, DepthOneSearchesCategoryChildren) {
  GtkTreeStore *store = gtk_tree_store_new(1, G_TYPE_STRING);
  GtkTreeIter cat, child;
  for (const char *category : {"chains", "ropes"}) {
    gtk_tree_store_append(store, &cat, nullptr);
    gtk_tree_store_set(store, &cat, 0, category, -1);
    for (int k = 1; k <= 2; ++k) {
      std::string name = std::string(category) + std::to_string(k);
      gtk_tree_store_append(store, &child, &cat);
      gtk_tree_store_set(store, &child, 0, name.c_str(), -1);
    }
  }
  // The combo box takes its own reference to the model, so the test still owns the one from
  // gtk_tree_store_new and drops it at the end.
  GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(store));
  g_object_ref_sink(combo);
  EXPECT_EQ(ComboBoxSetText(combo, "ropes", 1), 0);  // a category is not an item
  EXPECT_EQ(ComboBoxSetText(combo, "ropes2", 1), 1);
  char *text = ComboBoxGetText(combo, -1);
  EXPECT_STREQ(text, "ropes2");
  g_free(text);
  EXPECT_EQ(ComboBoxSetText(combo, "ropes2", 0), 0);  // depth 0: top level only
  EXPECT_EQ(ComboBoxSetText(combo, "ropes", 0), 1);
  gtk_widget_destroy(combo);
  g_object_unref(combo);
  g_object_unref(store);
}

TEST(GuiEntry, NumericTextAndWriteEntry) {
  GtkWidget *entry = gtk_entry_new();
  g_object_ref_sink(entry);
  gtk_entry_set_text(GTK_ENTRY(entry), "previous");
  // With the last argument 1, a zero value is skipped and the old text stays; with 0 it is written
  // as "0". Nonzero values such as 2.5 are written even with 1.
  SetNumericText(entry, "%g", 0.0, 1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "previous");
  SetNumericText(entry, "%g", 0.0, 0);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "0");
  SetNumericText(entry, "%.3f", 2.5, 1);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "2.500");

  FILE *f = tmpfile();
  WriteEntry(entry, "depth", f);
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  // An empty entry writes no line at all, so only the depth line is expected in the file.
  WriteEntry(entry, "rho", f);
  // The stream was just written to, and it must be repositioned before it can be read from the
  // start.
  std::rewind(f);
  char buffer[100] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "    depth = 2.500\n");
  gtk_widget_destroy(entry);
  g_object_unref(entry);
}

TEST(GuiTable, InsertMoveAndDeleteRowsKeepPlacement) {
  GtkWidget *table = gtk_table_new(3, 3, FALSE);
  g_object_ref_sink(table);
  GtkWidget *w[3][2];
  for (guint r = 0; r < 3; ++r) {
    w[r][0] = gtk_label_new("label");
    w[r][1] = gtk_entry_new();
    // Labels get padding 5 and entries 7, and entries span columns 1 and 2, so a move that lost
    // either the padding or the span would show in PlaceOf.
    gtk_table_attach(GTK_TABLE(table), w[r][0], 0, 1, r, r + 1, GTK_FILL, GTK_FILL, 5, 0);
    gtk_table_attach(GTK_TABLE(table), w[r][1], 1, 3, r, r + 1, GTK_FILL, GTK_FILL, 7, 0);
  }
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 1, 1), w[1][1]);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 1, 2), nullptr);  // spanned, not left

  // Row 0 stays, old rows 1 and 2 become 2 and 3, and row 1 is left empty.
  gtk_table_insert_row(GTK_TABLE(table), 1);
  EXPECT_EQ(GTK_TABLE(table)->nrows, 4u);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 1, 0), nullptr);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 0, 1), w[0][1]);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 2, 1), w[1][1]);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 3, 0), w[2][0]);
  Place moved = PlaceOf(table, w[1][1]);
  EXPECT_EQ(moved.top, 2u);
  EXPECT_EQ(moved.bottom, 3u);
  EXPECT_EQ(moved.left, 1u);
  EXPECT_EQ(moved.right, 3u);
  EXPECT_EQ(moved.xpad, 7u);

  // Old row 2, now at 3, moves into the empty row 1. Row 3 is then the empty one.
  gtk_table_move_row(GTK_TABLE(table), 3, 1);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 1, 1), w[2][1]);
  EXPECT_EQ(PlaceOf(table, w[2][0]).xpad, 5u);

  // The extra reference keeps the label alive after its row is deleted, so its parent can still be
  // read.
  g_object_ref(w[1][0]);
  gtk_table_delete_row(GTK_TABLE(table), 2);  // removes the old row 1
  EXPECT_EQ(GTK_TABLE(table)->nrows, 3u);
  EXPECT_EQ(gtk_widget_get_parent(w[1][0]), nullptr);
  g_object_unref(w[1][0]);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 0, 0), w[0][0]);
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 1, 0), w[2][0]);
  // The row emptied by the move was 3 and slid up to 2 when the row above it was deleted.
  EXPECT_EQ(gtk_table_get_child_at(GTK_TABLE(table), 2, 0), nullptr);
  gtk_widget_destroy(table);
  g_object_unref(table);
}

TEST(GuiEntryTable, FieldsPlacedInPairsWithSpans) {
  static EntryField fields[] = {
      {"type", "shape", EntryChoice, 0, {"sphere", "cylinder"}},
      {"mass(kg)", "mass in air"},
      {"odd", nullptr, 9},  // no widget: takes no place
      {"diam"},
      {"comment", nullptr, EntryText, 3},
      {"Cdn"},
  };
  // Each row has room for three label and widget pairs, with widgets in columns 1, 3 and 5. Fields
  // 0, 1 and 3 fill row 0 because the odd field is passed over, the spanning comment takes row 1,
  // and "Cdn" starts row 2.
  EntryTable *t = MakeEntryTable(fields, nullptr, nullptr, 6, 0, 3);
  g_object_ref_sink(t->table);
  GtkTable *table = GTK_TABLE(t->table);
  EXPECT_EQ(fields[2].widget, nullptr);
  EXPECT_EQ(gtk_table_get_child_at(table, 0, 1), fields[0].widget);
  EXPECT_EQ(gtk_table_get_child_at(table, 0, 3), fields[1].widget);
  EXPECT_EQ(gtk_table_get_child_at(table, 0, 5), fields[3].widget);
  EXPECT_EQ(gtk_table_get_child_at(table, 1, 1), fields[4].widget);
  // The span of 3 starts at column 1, so the right edge is 1 + 3 = 4.
  EXPECT_EQ(PlaceOf(t->table, fields[4].widget).right, 4u);
  EXPECT_EQ(gtk_table_get_child_at(table, 2, 1), fields[5].widget);
  EXPECT_EQ(FindLabelText(gtk_table_get_child_at(table, 2, 0)), "Cdn");

  EXPECT_EQ(t->dirty, 0);
  gtk_entry_set_text(GTK_ENTRY(fields[1].widget), "12");
  EXPECT_EQ(t->dirty, 1);
  // The flag stays set until someone clears it, so it is reset here to show that the combo box
  // sets it too.
  t->dirty = 0;
  gtk_combo_box_set_active(GTK_COMBO_BOX(fields[0].widget), 1);
  EXPECT_EQ(t->dirty, 1);

  SetEntryTableText(t, 4, "two words");
  ClearEntryTable(t);
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(fields[4].widget)), "");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(fields[1].widget)), "");
  // Clearing empties the entries but puts a choice back on its first item, not on no selection.
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(fields[0].widget)), 0);
  gtk_widget_destroy(t->table);
  g_object_unref(t->table);
  // The EntryTable is a plain C++ object apart from its GTK widget, so it needs its own delete.
  delete t;
}

TEST(GuiEntryTable, GridWithRowAndColumnLabels) {
  static EntryField fields[4] = {{"a"}, {"b"}, {"c"}, {"d"}};
  const char *rows[] = {"static", "dynamic"};
  const char *columns[] = {"iterations", "tolerance"};
  // Headings take row 0 and row labels column 0, so field i sits at row 1 + i / 2, column 1 + i %
  // 2. Field 2 is thus at row 2, column 1.
  EntryTable *t = MakeEntryTable(fields, rows, columns, 4, 2, 2);
  g_object_ref_sink(t->table);
  GtkTable *table = GTK_TABLE(t->table);
  EXPECT_EQ(FindLabelText(gtk_table_get_child_at(table, 0, 2)), "tolerance");
  EXPECT_EQ(FindLabelText(gtk_table_get_child_at(table, 2, 0)), "dynamic");
  EXPECT_EQ(gtk_table_get_child_at(table, 1, 1), fields[0].widget);
  EXPECT_EQ(gtk_table_get_child_at(table, 1, 2), fields[1].widget);
  EXPECT_EQ(gtk_table_get_child_at(table, 2, 1), fields[2].widget);
  EXPECT_EQ(gtk_table_get_child_at(table, 2, 2), fields[3].widget);
  gtk_widget_destroy(t->table);
  g_object_unref(t->table);
  delete t;
}

TEST(GuiDialog, QuestionsGoThroughTheHook) {
  // The record is shared by all tests in the binary, so older dialogs must go before the count of
  // 2 below can hold.
  g_seen.clear();
  g_answer = [](GtkDialog *, const std::string &role) {
    return role == "yesno" ? GTK_RESPONSE_NO : GTK_RESPONSE_OK;
  };
  EXPECT_EQ(YesNoDialog("delete entire category?", nullptr), GTK_RESPONSE_NO);
  MessageBox("done", nullptr, GTK_MESSAGE_INFO);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].role, "yesno");
  EXPECT_EQ(g_seen[0].text, "delete entire category?");
  EXPECT_EQ(g_seen[1].role, "message");
  EXPECT_EQ(g_seen[1].text, "done");

  for (int given : {int(UnsavedSave), int(UnsavedDiscard), int(UnsavedCancel),
                    int(GTK_RESPONSE_DELETE_EVENT)}) {
    g_answer = [given](GtkDialog *, const std::string &) { return given; };
    // Closing the window yields GTK's delete event, which must come back as UnsavedCancel. The
    // three real answers pass through unchanged.
    int expected = given == GTK_RESPONSE_DELETE_EVENT ? UnsavedCancel : given;
    EXPECT_EQ(UnsavedDialog("the model", nullptr), expected);
  }
  // The hook is global and would go on answering later tests; when empty, dialogs are answered
  // with OK.
  g_answer = nullptr;
}

TEST(GuiDialog, FileChooserRemembersItsFolder) {
  std::string start = g_get_tmp_dir();
  g_answer = [](GtkDialog *, const std::string &) { return GTK_RESPONSE_CANCEL; };
  // The folder is passed by address and must be a GLib allocation, since the test frees whatever
  // it points to afterwards with g_free.
  char *folder = g_strdup(start.c_str());
  GtkWidget *extra = gtk_check_button_new_with_label("also");
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(extra), TRUE);
  int state = 0;
  char *chosen = FilenameFromDialog("open model", nullptr, 0, &folder, "*.vlo",
                                    "varlo input files", extra, &state);
  EXPECT_EQ(chosen, nullptr);  // cancelled
  // The check box state is copied out even though the dialog was cancelled: it went in as 0 and
  // returns as 1.
  EXPECT_EQ(state, 1);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(LastFolder(), folder);
  g_free(folder);
  g_answer = nullptr;
}
