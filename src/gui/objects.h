// Object database editor: the four library pages of the main window.
//
// The user's materials, buoys, connectors and anchors live in four files
// under $HOME/.varlo ("material.db", "buoy.db", "connect.db", "anchor.db",
// object sections of the model language). Each library is an `ObjectSheet`:
// a tree store whose top-level rows are categories and whose children are
// objects, one text column per form field (the cell texts), a tree view over
// it and, beside it, a form for the selected object. Edits change only the
// store; a library is written back on request, by replacing its file
// atomically. Objects in the category "user" belong to model files and are
// never written to a library.
//
// The sheets also take in the objects of an opened model (asking with the
// duplicates question when a name is taken) and write the objects a model
// uses as model text for a solution.
#ifndef VARLO_GUI_OBJECTS_H
#define VARLO_GUI_OBJECTS_H

#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/entry.h"
#include "gui/util.h"
#include "model/problem.h"

// The four libraries.
enum SheetKind { SheetMaterials = 0, SheetBuoys = 1, SheetConnectors = 2, SheetAnchors = 3 };

// An object's value for one field, as a value accessor yields it.
struct FieldValue {
  double number = 0;                                // kind 0 and 2
  std::string text;                                 // kind 1; kind 0 when a formula
  const Array1<DiameterPair> *pairs = nullptr;      // kind 3
};

// Value accessor: fills `out` for field `index` of `object`; 1 when the
// index is known, 0 (with a line on standard output) otherwise.
typedef int (*ObjectValueFn)(void *object, int index, FieldValue *out);

// One library page.
struct ObjectSheet {
  int kind = SheetMaterials;             // SheetKind
  Tree *tree = nullptr;                  // objects read from the file
  GtkTreeStore *store = nullptr;         // categories and objects, count + 1 text columns
  GtkWidget *view = nullptr;             // tree view over the store
  GtkWidget *page = nullptr;             // the notebook page (a paned widget)
  EntryTable *entries = nullptr;         // the form
  EntryField *fields = nullptr;          // its field descriptions
  ObjectValueFn value = nullptr;         // value accessor
  int count = 0;                         // number of fields
  GtkTreeRowReference *current = nullptr;  // row shown in the form, or null
  std::string path;                      // database file
  const char *heading = "";              // first line of the file
  const char *kind_name = "";            // "material", ... for messages
  int modified = 0;                      // store changed since read or written
  int loading = 0;                       // > 0 while rows are added by code
  int read_errors = 0;                   // the file had errors when read
  int backed_up = 0;                     // such a file was copied to ".bak"
  Tree *taken = nullptr;                 // names also taken while merging a model
};

extern ObjectSheet *material_sheet;
extern ObjectSheet *buoy_sheet;
extern ObjectSheet *connector_sheet;
extern ObjectSheet *anchor_sheet;

extern EntryField materials_entries[17];
extern EntryField buoys_entries[11];
extern EntryField connectors_entries[5];
extern EntryField anchors_entries[6];

// --- Values and cell texts ---

// The value accessors of the four kinds of object (field order of the
// forms; numbers, texts, formula texts and diameter pairs).
int MaterialValue(void *object, int index, FieldValue *out);
int BuoyValue(void *object, int index, FieldValue *out);
int ConnectorValue(void *object, int index, FieldValue *out);
int AnchorValue(void *object, int index, FieldValue *out);
// The text a sheet cell shows for `value` of a field; "" for an empty cell.
std::string CellText(const EntryField &field, const FieldValue &value);

// --- Building ---

// Build each page (reading its database file) and return it; called once
// by the main window.
GtkWidget *BuildMaterialsSheet();
GtkWidget *BuildBuoysSheet();
GtkWidget *BuildConnectorsSheet();
GtkWidget *BuildAnchorsSheet();
// Build the page of `sheet` with its form of `count` fields.
GtkWidget *BuildObjectSheet(ObjectSheet *sheet, EntryField *fields, int count);
// Read the sheet's file again into a new tree and rows (unsaved edits are
// dropped); returns the reader's error count (0 for a missing file).
unsigned ReloadObjectSheet(ObjectSheet *sheet);

// --- Rows and form ---

// Add `object` (of the sheet's kind) to the sheet; the iterator of
// TreeSetAndIterate. Always returns 0 so that the walk goes on.
int ObjectIterator(void *object, void *sheet);
// Same as ObjectIterator.
int ObjectInsert(void *object, void *sheet);
// Selection changed: record a dirty form if wanted, then show the row.
void ChangeSelectedObject(GtkTreeSelection *selection, ObjectSheet *sheet);
// Ask to record a changed form into the current row.
void PromptDirty(ObjectSheet *sheet);
// Record a changed form into the current row without asking; 1 when its
// values could not be taken (the user was told which), 0 otherwise.
int RecordForm(ObjectSheet *sheet);
// Copy the row's cells into the form.
void FillTable(ObjectSheet *sheet, GtkTreeIter *iter);
// A name cell was edited: store the text.
void EditName(GtkCellRendererText *cell, gchar *path, gchar *text, ObjectSheet *sheet);

// --- Buttons ---

// Append a category named "unnamed".
void NewCategory(GtkWidget *button, ObjectSheet *sheet);
// Append an "unnamed" object to the selected row's category, clear the form
// and select it; nothing without a selection.
void NewObject(GtkWidget *button, ObjectSheet *sheet);
// Store the form into the selected row; a form with number fields the
// library cannot take is refused (the fields are marked and listed).
void UpdateObject(GtkWidget *button, ObjectSheet *sheet);
// Delete the selected object, or the selected category after a Yes.
void DeleteVarloObject(GtkWidget *button, ObjectSheet *sheet);
// Copy the selected object to a row right below it named "<name>_copy".
void CopyVarloObject(GtkWidget *button, ObjectSheet *sheet);
// Write the sheet's library file; from the button (non-null `button`) a
// changed form is offered for recording first. 0, or 1 when the file could
// not be written (reported in a message box and on standard error).
int WriteObjectSheet(GtkWidget *button, ObjectSheet *sheet);

// --- Libraries and models ---

// Write all four libraries (materials, anchors, connectors, buoys); returns
// the number that failed.
int WriteDatabases();
// The sheet's objects in row order, category by category.
std::vector<DbObject> SheetObjects(ObjectSheet *sheet);
// Write the objects named in `names` as a model's object section into
// `out`: all of them with `all_objects`, else only those of category "user".
void WriteObjects(const std::vector<std::string> &names, std::string *out, ObjectSheet *sheet,
                  int all_objects);
// The section header ("Materials", "Buoys", "Connectors", "Anchors") and
// the named objects of that library, as WriteObjects writes them.
void WriteMaterials(const std::vector<std::string> &names, std::string *out, int all_objects);
void WriteBuoys(const std::vector<std::string> &names, std::string *out, int all_objects);
void WriteConnectors(const std::vector<std::string> &names, std::string *out, int all_objects);
void WriteAnchors(const std::vector<std::string> &names, std::string *out, int all_objects);
// Take in the objects of an opened model's four trees (the duplicates memory
// is reset first); renamed objects keep their place in the model's trees.
// Returns the number of objects added.
int MergeModelObjects(Problem *model);

// --- Looking up rows ---

// Find the object row named `name` under any category; 1 when found.
int FindObjectRow(ObjectSheet *sheet, const char *name, GtkTreeIter *iter);
// Find the category row named `name`; 1 when found.
int FindCategoryRow(ObjectSheet *sheet, const char *name, GtkTreeIter *iter);
// Cell text of column `column` of a row ("" for an empty cell).
std::string RowText(ObjectSheet *sheet, GtkTreeIter *iter, int column);
// Select the row (and show it in the form).
void SelectRow(ObjectSheet *sheet, GtkTreeIter *iter);
// Sheets with unsaved changes (a modified store, or a form with changes
// not recorded).
std::vector<ObjectSheet *> ModifiedSheets();

#endif
