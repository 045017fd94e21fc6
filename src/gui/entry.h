// Entry tables: forms built from a static description of their fields.
//
// A form is an array of `EntryField`, one per property in display order;
// `MakeEntryTable` builds a GtkTable of labelled widgets from it and stores
// each widget in its field (so one field array serves one table). Two
// layouts: with row and column labels, a grid of widgets under the column
// labels and beside the row labels; without, label-widget pairs placed left
// to right, `columns` fields per line. The table's dirty flag is set by any
// change a user makes in an entry, a choice or a list, and cleared by the
// code that records or reloads the form.
//
// Number entries are checked as the user leaves them (and when Return is
// pressed in them): a text that is no number, or a number the field cannot
// take (a negative diameter, a fractional iteration count, ...), marks the
// entry with a red background and a tooltip saying why; the mark goes as
// soon as the text is acceptable again. Forms and panels ask for these
// problems before they take the values (`EntryTableProblems`).
#ifndef VARLO_GUI_ENTRY_H
#define VARLO_GUI_ENTRY_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/util.h"

// Widget kinds of a field.
enum EntryKind { EntryNumber = 0, EntryText = 1, EntryChoice = 2, EntryList = 3 };

// One property of a form.
struct EntryField {
  const char *label = nullptr;    // label and column title; "mass(kg)" keys as "mass"
  const char *tooltip = nullptr;  // tooltip of widget and label, or null
  int kind = EntryNumber;         // EntryKind
  int span = 0;                   // table columns taken by the widget (0 counts as 1)
  const char *options[10] = {};   // choice texts, or list (title, format) pairs
  GtkWidget *widget = nullptr;    // filled in when the table is built
  int bare = 0;                   // text that is model text (a formula): never quoted
  int check = CheckAnyNumber;     // what a number field accepts (NumberCheck)
};

// A built form.
struct EntryTable {
  GtkWidget *table = nullptr;       // the GtkTable
  EntryField *fields = nullptr;     // the field array
  int count = 0;                    // number of fields
  int dirty = 0;                    // set when the user changed a field
  GtkTooltips *tooltips = nullptr;  // tooltips of the table
};

// Build a form of `count` fields; with `row_labels` and `column_labels` a
// grid of rows x columns widgets, otherwise `columns` fields per line.
EntryTable *MakeEntryTable(EntryField *fields, const char **row_labels,
                           const char **column_labels, int count, int rows, int columns);
// Create field i's widget into its `widget`; `out` receives the widget to
// place in the table (the outer box for a list). Null for an unknown kind.
GtkWidget *MakeWidget(EntryTable *table, int i, GtkWidget **out);
// Entries to "", choices to their first option, lists emptied.
void ClearEntryTable(EntryTable *table);
// Set entry i's text ("" for null).
void SetEntryTableText(EntryTable *table, int i, const char *text);
// Set the table's dirty flag (signal handler of its widgets).
void MarkDirty(GtkWidget *widget, EntryTable *table);

// --- Checked number entries ---

// Make `entry` a checked number entry: `check` (NumberCheck) says what it
// accepts; `tooltip` (may be null) is the tooltip it shows when unmarked.
void WatchNumberEntry(GtkWidget *entry, int check, const char *tooltip);
// Check a watched entry now and mark or unmark it; returns the problem
// ("" when none, or when the entry is not watched).
std::string CheckNumberEntry(GtkWidget *entry);
// 1 when a watched entry is marked as holding a bad value.
int NumberEntryMarked(GtkWidget *entry);
// Check every number field of `table` (marking them); for each bad one
// append "label: problem" to `out` (may be null). Returns the count.
int EntryTableProblems(EntryTable *table, std::vector<std::string> *out);

#endif
