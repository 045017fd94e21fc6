// Small widget helpers shared by the pages and panels of the application.
//
// The list widget is a vertical box holding a scrolled tree view over a list
// store, optionally with a "+" and a " - " button below it. Its columns are
// given as a null-terminated array of (title, format) pairs: a format with
// "s" makes a text column, else one with "f" a single-precision number
// column, else one with "d" an integer column. The store is always sorted by
// column 0, ascending; number cells are shown with their column's format and
// every cell may be edited in place.
//
// The combo-box helpers work on any combo box whose model keeps the item
// texts in column 0 (text combo boxes and the category trees of the object
// pages). The table helpers move, insert and delete whole rows of a
// GtkTable, keeping each child's columns, row span, options and padding.
// Returned texts are g_malloc'd and released by the caller with g_free.
#ifndef VARLO_GUI_LIST_H
#define VARLO_GUI_LIST_H

#include <cstdio>

#include <gtk/gtk.h>

// --- Combo boxes ---

// Select the first item whose text equals `text` and return 1; depth 1
// searches the children of every top-level row, depth 0 the top-level rows.
// No match: returns 0, selection unchanged. A null text selects the first
// item (returns 1 when there is one).
int ComboBoxSetText(GtkWidget *combo, const char *text, int depth);
// Index -1: the selected item's text or null; index >= 0: the text of that
// top-level item or null.
char *ComboBoxGetText(GtkWidget *combo, int index);

// --- Entries ---

// Write "    key = text\n" to `file` when the entry's text is not empty.
void WriteEntry(GtkWidget *entry, const char *key, FILE *file);
// Set the entry's text to `value` printed with `format`; with `skip_zero`
// set, a value of exactly 0 leaves the entry as it is.
void SetNumericText(GtkWidget *entry, const char *format, double value, int skip_zero);

// --- List widget ---

// Build the list widget described by `columns`; stores the outer box in
// `box_out` and returns the tree view. `buttons` adds "+" and " - ".
GtkWidget *MakeList(const char **columns, GtkWidget **box_out, int buttons);
// Insert a row of zeros at the top and select it.
void AddListRow(GtkWidget *button, GtkWidget *view);
// Remove the selected row and select the row that takes its place.
void DelRow(GtkWidget *button, GtkWidget *view);
// Remove every row.
void ClearList(GtkWidget *view);
// Replace the rows by the (a, b) pairs found in `text`.
void StringToList(const char *text, GtkWidget *view);
// Every row as "(%.2f, %.2f)" of columns 0 and 1, joined; null when empty.
char *ListToString(GtkWidget *view);
// The integers of column 0 in low .. high, in list order (g_new array);
// null and a count of 0 when there are none.
int *ListToArray(GtkWidget *view, int *count_out, int low, int high);
// Number of rows of a list widget's view.
int ListRowCount(GtkWidget *view);

// --- Table rows ---

// The child whose top row is `row` and left column `column`, or null.
GtkWidget *gtk_table_get_child_at(GtkTable *table, guint row, guint column);
// Move every child whose top row is `from` so that its top row is `to`.
void gtk_table_move_row(GtkTable *table, guint from, guint to);
// Add a row and move rows `row` .. last one step down; `row` is then empty.
void gtk_table_insert_row(GtkTable *table, guint row);
// Remove the children of `row`, move later rows up and drop the last row.
void gtk_table_delete_row(GtkTable *table, guint row);

#endif
