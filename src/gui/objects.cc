// Object database editor: library sheets, their forms and files.
#include "gui/objects.h"

#include <cstdio>
#include <cstring>

#include "gui/dialog.h"
#include "gui/duplicates.h"
#include "gui/list.h"
#include "gui/shell.h"
#include "input/problem.h"

// Keeps the four object libraries (materials, buoys, connectors, anchors) as editable trees and
// moves their objects between database files, forms and models. A sheet's store has the name in
// column 0, form field i in column i + 1 and, in a last hidden column, the keys the form has no
// field for; top-level rows are categories. Reading goes from a Tree through ObjectIterator into
// rows, and saving goes from rows through SheetObjects into text. The form is a separate copy of
// one row: the sheet's current row says which one, and the dirty flag says that edits are waiting.
// Code that fills the store raises the loading counter so that its changes do not count as user
// edits.
ObjectSheet *material_sheet = nullptr;
ObjectSheet *buoy_sheet = nullptr;
ObjectSheet *connector_sheet = nullptr;
ObjectSheet *anchor_sheet = nullptr;

// Field descriptions of the four forms. Number fields say what they accept:
// sizes, masses, drag coefficients and strengths cannot be negative; wet
// weights can (a float has a negative one). Drag coefficients of materials
// may also be formulas.
EntryField anchors_entries[6] = {
    {.label = "mass(kg)", .tooltip = "mass in air", .check = CheckNonNegative},
    {.label = "wet(N)", .tooltip = "net wet weight"},
    {.label = "diam(m)", .tooltip = "diameter or effective diameter", .check = CheckNonNegative},
    {.label = "Cdt", .tooltip = "tangential (along axis) drag coefficient",
     .check = CheckNonNegative},
    {.label = "Cdn", .tooltip = "normal (transverse) drag coefficient", .check = CheckNonNegative},
    {.label = "mu", .tooltip = "friction coefficient between anchor and bottom",
     .check = CheckNonNegative},
};

// Entry i pairs with case i of ConnectorValue and with store column i + 1, so both must change
// together with this table, as must the count given in BuildConnectorsSheet. A connector's length,
// am, color and comment have no field here and travel in the hidden column instead.
EntryField connectors_entries[5] = {
    {.label = "mass(kg)", .tooltip = "mass in air", .check = CheckNonNegative},
    {.label = "wet(N)", .tooltip = "net wet weight"},
    {.label = "diam(m)", .tooltip = "diameter or effective diameter", .check = CheckNonNegative},
    {.label = "Cdt", .tooltip = "tangential drag coefficient", .check = CheckNonNegative},
    {.label = "Cdn", .tooltip = "normal drag coefficient", .check = CheckNonNegative},
};

// The order of the type options is the numbering of the buoy type: CellText uses the number as an
// index, so type 2 shows as "cylinder". BuildBuoysSheet also reaches the comment and the diameters
// by their positions, 9 and 10, so a field inserted before them shifts those too.
EntryField buoys_entries[11] = {
    {.label = "type", .tooltip = "buoy shape or type", .kind = EntryChoice,
     .options = {"axisymmetric", "sphere", "cylinder", "capsule", "ship", "platform"}},
    {.label = "mass(kg)", .tooltip = "buoy mass in air", .check = CheckNonNegative},
    {.label = "diam(m)", .tooltip = "basic buoy diameter (use diameters for axisymmetric shapes)",
     .check = CheckNonNegative},
    {.label = "height(m)", .tooltip = "buoy height (top to bottom length)",
     .check = CheckNonNegative},
    {.label = "Cdt", .tooltip = "tangential drag coefficient (flow along buoy axis)",
     .check = CheckNonNegative},
    {.label = "Cdn", .tooltip = "normal or transverse drag coefficient", .check = CheckNonNegative},
    {.label = "buoyancy(N)", .tooltip = "total displacement", .check = CheckNonNegative},
    {.label = "Cdw", .tooltip = "wind drag coefficient", .check = CheckNonNegative},
    {.label = "Sw(m^2)", .tooltip = "projected surface area in wind", .check = CheckNonNegative},
    {.label = "comment", .kind = EntryText, .span = 3},
    {.label = "diameters", .tooltip = "shape information for axisymmetric buoys",
     .kind = EntryList, .options = {"height", "%.2f", "diam", "%.2f"}},
};

// The labels serve twice, as column headings and, through FieldKey, as the keys of the written
// database text. The bare fields T, Te and Tee are written without quotes, as CollectObjects
// decides, while the comment is quoted. The order must match the cases of MaterialValue.
EntryField materials_entries[17] = {
    {.label = "type", .tooltip = "choose linear or nonlinear stress-strain relationship",
     .kind = EntryChoice, .options = {"linear", "nonlinear"}},
    {.label = "diam(m)", .tooltip = "material diameter", .check = CheckNonNegative},
    {.label = "wet(N/m)", .tooltip = "net wet weight per metre (negative for a buoyant line)"},
    {.label = "w(N/m)", .tooltip = "weight in air per metre", .check = CheckNonNegative},
    {.label = "mass(kg/m)", .tooltip = "mass per metre", .check = CheckNonNegative},
    {.label = "length(m)", .tooltip = "length for fixed length objects", .check = CheckNonNegative},
    {.label = "Cdn", .tooltip = "normal drag coefficient (a number or a formula)",
     .check = CheckFormulaOrNonNegative},
    {.label = "Cdt", .tooltip = "tangential drag coefficient (a number or a formula)",
     .check = CheckFormulaOrNonNegative},
    {.label = "EA(N)", .tooltip = "axial stiffness", .check = CheckNonNegative},
    {.label = "EI(Nm^2)", .tooltip = "bending stiffness", .check = CheckNonNegative},
    {.label = "GJ(Nm^2)", .tooltip = "torsional stiffness (3D problems only)",
     .check = CheckNonNegative},
    {.label = "SWL(N)", .tooltip = "safe working load", .check = CheckNonNegative},
    {.label = "yield(N)", .tooltip = "yield or ultimate strength", .check = CheckNonNegative},
    {.label = "T", .tooltip = "T(e) for nonlinear materials", .kind = EntryText, .bare = 1},
    {.label = "Te", .tooltip = "dT/de for nonlinear materials", .kind = EntryText, .bare = 1},
    {.label = "Tee", .tooltip = "d2T/de2 for nonlinear materials", .kind = EntryText, .bare = 1},
    {.label = "comment", .kind = EntryText},
};

namespace {

// Name and category fields of an object of `kind`.
std::string *ObjectName(int kind, void *object) {
  // The cast is unchecked, so `object` must really be of `kind`; a kind outside the three named
  // ones is taken as an anchor. The result points into the object itself, which is how
  // ObjectIterator renames an object for its caller.
  switch (kind) {
    case SheetMaterials: return &static_cast<Material *>(object)->name;
    case SheetBuoys: return &static_cast<Buoy *>(object)->name;
    case SheetConnectors: return &static_cast<Connector *>(object)->name;
    default: return &static_cast<Anchor *>(object)->name;
  }
}
// Returned as a pointer for the same reason as the name: ReloadObjectSheet replaces the category
// in the object through it.
std::string *ObjectCategory(int kind, void *object) {
  switch (kind) {
    case SheetMaterials: return &static_cast<Material *>(object)->category;
    case SheetBuoys: return &static_cast<Buoy *>(object)->category;
    case SheetConnectors: return &static_cast<Connector *>(object)->category;
    default: return &static_cast<Anchor *>(object)->category;
  }
}

// Tree ordering and release of the objects of `kind`.
TreeCompare KindCompare(int kind) {
  switch (kind) {
    case SheetMaterials: return MaterialCompare;
    case SheetBuoys: return BuoyCompare;
    case SheetConnectors: return ConnectorCompare;
    default: return AnchorCompare;
  }
}
void FreeKindTree(int kind, Tree *tree) {
  switch (kind) {
    case SheetMaterials: FreeMaterialTree(tree); break;
    case SheetBuoys: FreeBuoyTree(tree); break;
    case SheetConnectors: FreeConnectorTree(tree); break;
    default: FreeAnchorTree(tree); break;
  }
}

// A tree lookup of `name` among objects of `kind`.
void *FindInTree(int kind, Tree *tree, const std::string &name) {
  switch (kind) {
    case SheetMaterials: return FindMaterial(tree, name);
    case SheetBuoys: return FindBuoy(tree, name);
    case SheetConnectors: return FindConnector(tree, name);
    default: return FindAnchor(tree, name);
  }
}

// The text of a VarExpr cell: its formula text, or its constant.
std::string ExprCell(const VarExpr &v, int empty_when_zero) {
  // A formula goes out as its own text, whatever `value` holds. With `empty_when_zero` a constant
  // 0 becomes an empty cell, so a material without a T formula shows blanks instead of zeros.
  if (v.expr) return v.text;
  if (empty_when_zero && v.value == 0) return "";
  return NumberText(v.value);
}

// Fill a number value.
int Number(FieldValue *out, double v) {
  out->number = v;
  return 1;
}
// Fill a text value.
int Text(FieldValue *out, const std::string &s) {
  out->text = s;
  return 1;
}

// Store-change signal adapters: code-driven changes (loading) do not count.
void StoreChanged(GtkTreeModel *, GtkTreePath *, GtkTreeIter *, gpointer data) {
  // Serves both "row-changed" and "row-inserted", which pass the same arguments. Since StoreForm
  // and EditName write to the store without raising `loading`, their edits mark the sheet as
  // modified here.
  ObjectSheet *sheet = static_cast<ObjectSheet *>(data);
  if (sheet->loading == 0) sheet->modified = 1;
}
void StoreDeleted(GtkTreeModel *, GtkTreePath *, gpointer data) {
  // Separate from StoreChanged because "row-deleted" passes no iterator; the row is already gone.
  ObjectSheet *sheet = static_cast<ObjectSheet *>(data);
  if (sheet->loading == 0) sheet->modified = 1;
}

// The selected row; false when there is none.
bool Selected(ObjectSheet *sheet, GtkTreeIter *iter) {
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(sheet->view));
  return gtk_tree_selection_get_selected(selection, nullptr, iter);
}

// Depth of the row at `iter` (1 for categories).
int Depth(ObjectSheet *sheet, GtkTreeIter *iter) {
  // GTK counts top-level rows as depth 0, so the added 1 makes a category 1 and an object directly
  // below it 2.
  return gtk_tree_store_iter_depth(sheet->store, iter) + 1;
}

// The current row; false when there is none (or it was deleted).
bool CurrentRow(ObjectSheet *sheet, GtkTreeIter *iter) {
  // The reference turns invalid when its row is deleted. Testing that here lets PromptDirty,
  // RecordForm and ModifiedSheets treat edits of a deleted object as having nowhere to go.
  if (!sheet->current || !gtk_tree_row_reference_valid(sheet->current)) return false;
  GtkTreePath *path = gtk_tree_row_reference_get_path(sheet->current);
  bool ok = gtk_tree_model_get_iter(GTK_TREE_MODEL(sheet->store), iter, path);
  gtk_tree_path_free(path);
  return ok;
}

// Make the row at `iter` current (null: none).
void SetCurrent(ObjectSheet *sheet, GtkTreeIter *iter) {
  // A row reference is kept instead of an iterator because it follows its row through insertions,
  // moves and deletions elsewhere in the store. The old one is freed and nulled before the early
  // return, so a null `iter` leaves no stale pointer.
  if (sheet->current) gtk_tree_row_reference_free(sheet->current);
  sheet->current = nullptr;
  if (!iter) return;
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(sheet->store), iter);
  sheet->current = gtk_tree_row_reference_new(GTK_TREE_MODEL(sheet->store), path);
  gtk_tree_path_free(path);
}

// Copy the form into the row at `iter`.
void StoreForm(ObjectSheet *sheet, GtkTreeIter *iter) {
  for (int i = 0; i < sheet->count; ++i) {
    // Field i is written to column i + 1 because column 0 is the name. Neither the name nor the
    // hidden column is touched, so keys without a field survive an edit of the form.
    GtkWidget *w = sheet->fields[i].widget;
    if (!w) continue;
    gchar *text = nullptr;
    switch (sheet->fields[i].kind) {
      case EntryNumber:
      case EntryText:
        text = g_strdup(gtk_entry_get_text(GTK_ENTRY(w)));
        break;
      case EntryChoice:
        text = ComboBoxGetText(w, -1);
        break;
      case EntryList:
        text = ListToString(w);
        break;
      default:
        break;
    }
    // An empty field is stored as null, the same form ObjectIterator and CopyVarloObject use for
    // empty cells; RowText turns it back into an empty string. The store keeps its own copy, so
    // `text` is freed after the call.
    gtk_tree_store_set(sheet->store, iter, i + 1, text && *text ? text : nullptr, -1);
    g_free(text);
  }
}

// Whether the form's number fields hold values the library can take; when
// not, the bad fields are marked and listed to the user, whose edit is then
// `outcome` ("the object was not changed", ...).
bool FormAccepted(ObjectSheet *sheet, const char *outcome) {
  std::vector<std::string> problems;
  // The form is only checked and nothing is stored, so callers must ask this before StoreForm. The
  // message is built from the problems the check collected, one indented line for each.
  if (EntryTableProblems(sheet->entries, &problems) == 0) return true;
  std::string text = std::string("The ") + sheet->kind_name + " form holds values that cannot " +
                     "be taken, so " + outcome + ":";
  for (const std::string &p : problems) text += "\n  " + p;
  MessageBox(text.c_str(), toplevel, GTK_MESSAGE_ERROR);
  return false;
}

// Expand the row at `iter` in the view.
void ExpandRow(ObjectSheet *sheet, GtkTreeIter *iter) {
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(sheet->store), iter);
  gtk_tree_view_expand_row(GTK_TREE_VIEW(sheet->view), path, FALSE);
  gtk_tree_path_free(path);
}

// Append an "unnamed" object to the category of the selected row; fills
// `out` and returns true, false without a selection.
bool AppendUnnamed(ObjectSheet *sheet, GtkTreeIter *out) {
  GtkTreeIter selected, category;
  if (!Selected(sheet, &selected)) return false;
  // The walk climbs to the top-level ancestor, so the new object lands directly in the category
  // whether a category or an object was selected. `category` moves up only after a parent was
  // found, because the failing last call leaves `parent` invalid.
  category = selected;
  GtkTreeIter parent;
  while (gtk_tree_model_iter_parent(GTK_TREE_MODEL(sheet->store), &parent, &category))
    category = parent;
  gtk_tree_store_append(sheet->store, out, &category);
  gtk_tree_store_set(sheet->store, out, 0, "unnamed", -1);
  // Expanding needs a child row, so it comes after the append. It also makes the new row visible
  // for the SelectRow call in NewObject.
  ExpandRow(sheet, &category);
  return true;
}

// Collect the objects below `parent` (any depth) into `out`.
void CollectObjects(ObjectSheet *sheet, GtkTreeIter *parent, const std::string &category,
                    std::vector<DbObject> *out) {
  GtkTreeModel *model = GTK_TREE_MODEL(sheet->store);
  GtkTreeIter child;
  // A row without children ends the recursion here. An object dragged below another object is
  // still collected, right after the one it sits under, and with the category of the top-level row
  // and not the name of its direct parent.
  if (!gtk_tree_model_iter_children(model, &child, parent)) return;
  do {
    DbObject o;
    o.name = RowText(sheet, &child, 0);
    o.category = category;
    for (int i = 0; i < sheet->count; ++i) {
      DbValue v;
      // The keys and texts are paired by field index, the same i + 1 shift as in the store. Empty
      // cells are passed on too, as values with empty text.
      v.key = FieldKey(sheet->fields[i].label);
      v.text = RowText(sheet, &child, i + 1);
      v.quoted = sheet->fields[i].kind == EntryText && !sheet->fields[i].bare;
      o.values.push_back(v);
    }
    // The hidden column sits after the fields: with 5 connector fields it is column 6. Leaving it
    // out would drop the keys without a field from the saved library.
    o.extra = RowText(sheet, &child, sheet->count + 1);
    out->push_back(o);
    CollectObjects(sheet, &child, category, out);
  } while (gtk_tree_model_iter_next(model, &child));
}

// Find a row named `name` below `parent` at any depth (null: everywhere).
bool FindBelow(ObjectSheet *sheet, GtkTreeIter *parent, const char *name, GtkTreeIter *out) {
  GtkTreeModel *model = GTK_TREE_MODEL(sheet->store);
  GtkTreeIter child;
  if (!gtk_tree_model_iter_children(model, &child, parent)) return false;
  do {
    // At the top call `parent` is null, so the rows seen are categories and are not compared; the
    // recursion passes the child as parent, and from there on names count. A category called
    // "chain" therefore does not hide or block an object called "chain". The first match from top
    // to bottom wins.
    if (parent && RowText(sheet, &child, 0) == name) {
      *out = child;
      return true;
    }
    if (FindBelow(sheet, &child, name, out)) return true;
  } while (gtk_tree_model_iter_next(model, &child));
  return false;
}

// Whether `name` is taken by an object row or, while merging, by the model.
bool NameTaken(ObjectSheet *sheet, const std::string &name) {
  GtkTreeIter iter;
  // `taken` is set only while MergeModelObjects works on the sheet's kind. Without that second
  // check a rename could pick a name that is free in the library but belongs to another object of
  // the model.
  if (FindObjectRow(sheet, name.c_str(), &iter)) return true;
  return sheet->taken && FindInTree(sheet->kind, sheet->taken, name);
}

// Selection check: every row may be selected.
gboolean SelectionAllowed(GtkTreeSelection *, GtkTreeModel *, GtkTreePath *path, gboolean,
                          gpointer) {
  return path ? TRUE : FALSE;
}

// Signal adapters of the sheet's buttons and view.
void SelectionChanged(GtkTreeSelection *selection, gpointer sheet) {
  ChangeSelectedObject(selection, static_cast<ObjectSheet *>(sheet));
}
void NameEdited(GtkCellRendererText *cell, gchar *path, gchar *text, gpointer sheet) {
  EditName(cell, path, text, static_cast<ObjectSheet *>(sheet));
}
void NewCategoryClicked(GtkButton *b, gpointer s) { NewCategory(GTK_WIDGET(b), static_cast<ObjectSheet *>(s)); }
void NewObjectClicked(GtkButton *b, gpointer s) { NewObject(GTK_WIDGET(b), static_cast<ObjectSheet *>(s)); }
void UpdateClicked(GtkButton *b, gpointer s) { UpdateObject(GTK_WIDGET(b), static_cast<ObjectSheet *>(s)); }
void DeleteClicked(GtkButton *b, gpointer s) { DeleteVarloObject(GTK_WIDGET(b), static_cast<ObjectSheet *>(s)); }
void CopyClicked(GtkButton *b, gpointer s) { CopyVarloObject(GTK_WIDGET(b), static_cast<ObjectSheet *>(s)); }
void SaveClicked(GtkButton *b, gpointer s) { WriteObjectSheet(GTK_WIDGET(b), static_cast<ObjectSheet *>(s)); }

// A new sheet of `kind` for the file `file`.
ObjectSheet *NewSheet(int kind, const char *file, const char *heading, const char *kind_name,
                      ObjectValueFn value) {
  // Only the description is filled in. The store, view, form and tree follow in BuildObjectSheet
  // and ReloadObjectSheet, so the sheet cannot be used before those have run.
  ObjectSheet *sheet = new ObjectSheet;
  sheet->kind = kind;
  sheet->path = DatabasePath(file);
  sheet->heading = heading;
  sheet->kind_name = kind_name;
  sheet->value = value;
  return sheet;
}

}  // namespace

int MaterialValue(void *object, int index, FieldValue *out) {
  Material *m = static_cast<Material *>(object);
  // `index` is the position in materials_entries. The return value says whether there was a value:
  // on 0 ObjectIterator leaves the cell unset, and SameObjectListed expects an empty cell.
  switch (index) {
    case 0: return Number(out, m->type);
    case 1: return Number(out, m->d);
    case 2: return Number(out, m->wet);
    case 3: return Number(out, m->w);
    case 4: return Number(out, m->m);
    case 5: return Number(out, m->length);
    // Both parts of the value are filled: CellText prefers the text, so a formula is shown as
    // written, and an empty text makes it fall back to the number. Unlike T, a drag coefficient of
    // 0 is shown as a number and not as a blank.
    case 6: out->text = m->Cdn.expr ? m->Cdn.text : ""; return Number(out, m->Cdn.value);
    case 7: out->text = m->Cdt.expr ? m->Cdt.text : ""; return Number(out, m->Cdt.value);
    case 8: return Number(out, m->EA);
    case 9: return Number(out, m->EI);
    case 10: return Number(out, m->GJ);
    case 11: return Number(out, m->swl);
    case 12: return Number(out, m->yield);
    // Three neighbouring fields share one array: index 13 reads T[0], 14 reads T[1] and 15 reads
    // T[2].
    case 13: case 14: case 15: return Text(out, ExprCell(m->T[index - 13], 1));
    case 16: return Text(out, m->comment);
    default:
      std::printf("unknown material index %d\n", index);
      return 0;
  }
}

int BuoyValue(void *object, int index, FieldValue *out) {
  Buoy *b = static_cast<Buoy *>(object);
  // The cases follow buoys_entries. Type is passed as a number here, and CellText turns it into
  // its option text.
  switch (index) {
    case 0: return Number(out, b->type);
    case 1: return Number(out, b->m);
    case 2: return Number(out, b->d);
    case 3: return Number(out, b->h);
    case 4: return Number(out, b->Cdt);
    case 5: return Number(out, b->Cdn);
    case 6: return Number(out, b->buoyancy);
    case 7: return Number(out, b->Cdw);
    case 8: return Number(out, b->Sw);
    case 9: return Text(out, b->comment);
    // Only the address of the object's list is handed out, so the FieldValue must be used while
    // the buoy still exists. ObjectIterator and SameObjectListed both format it at once.
    case 10: out->pairs = &b->diameters; return 1;
    default:
      std::printf("unknown buoy index %d\n", index);
      return 0;
  }
}

int ConnectorValue(void *object, int index, FieldValue *out) {
  Connector *c = static_cast<Connector *>(object);
  // The cases follow connectors_entries, which has the same first five fields as the anchors but a
  // separate table and record type.
  switch (index) {
    case 0: return Number(out, c->m);
    case 1: return Number(out, c->wet);
    case 2: return Number(out, c->d);
    case 3: return Number(out, c->Cdt);
    case 4: return Number(out, c->Cdn);
    default:
      std::printf("unknown connector index %d\n", index);
      return 0;
  }
}

int AnchorValue(void *object, int index, FieldValue *out) {
  Anchor *a = static_cast<Anchor *>(object);
  // The cases follow anchors_entries; `mu` comes last, as the one field connectors do not have.
  switch (index) {
    case 0: return Number(out, a->m);
    case 1: return Number(out, a->wet);
    case 2: return Number(out, a->d);
    case 3: return Number(out, a->Cdt);
    case 4: return Number(out, a->Cdn);
    case 5: return Number(out, a->mu);
    default:
      std::printf("unknown anchor index %d\n", index);
      return 0;
  }
}

std::string CellText(const EntryField &field, const FieldValue &value) {
  switch (field.kind) {
    case EntryNumber:
      // A non-empty text stands for a formula and wins over the number, which is how a formula for
      // Cdn or Cdt reaches the cell unchanged.
      return value.text.empty() ? NumberText(value.number) : value.text;
    case EntryText:
      return value.text;
    case EntryChoice: {
      int i = static_cast<int>(value.number);
      // A number outside 0 to 9, or one whose option slot is unset, gives an empty cell instead of
      // a read past the options. A material type 1 gives "nonlinear"; a type 5 has no option there
      // and gives "".
      return i >= 0 && i < 10 && field.options[i] ? field.options[i] : "";
    }
    case EntryList: {
      std::vector<std::pair<double, double>> pairs;
      if (value.pairs)
        for (const DiameterPair &p : *value.pairs) pairs.emplace_back(p.level, p.d);
      return FormatPairs(pairs, " ");
    }
    default:
      return "";
  }
}

// "key=value" lines for the keys of `object` that its sheet's form has no
// field for, so that saving a library or a model from the sheets keeps them
// (a connector's length, a material's weight in air or inertia coefficients).
// Values that are 0 or empty are left out, as the reader defaults them.
std::string ExtraKeysText(int kind, void *object) {
  // The order of the keys is fixed by the code, and SameObjectListed depends on that: it compares
  // this text as a whole with the hidden column. A connector with length 0, am 0, a color and no
  // comment gives just one line, "color=...".
  std::string out;
  auto number = [&out](const char *key, double v) {
    if (v != 0) out += std::string(key) + "=" + NumberText(v) + "\n";
  };
  auto name = [&out](const char *key, const std::string &v) {
    // Names are quoted here already, as the text goes into the hidden column ready to be written.
    // The numbers above need no quotes.
    if (!v.empty()) out += std::string(key) + "=" + QuotedText(v.c_str(), QuoteName) + "\n";
  };
  switch (kind) {
    case SheetMaterials: {
      const Material *m = static_cast<const Material *>(object);
      number("a", m->A);
      number("e", m->E);
      number("i", m->I);
      number("j", m->J);
      number("g", m->G);
      number("nu", m->nu);
      number("id", m->id);
      number("cmn", m->Cmn);
      number("cmt", m->Cmt);
      number("can", m->Can);
      number("cat", m->Cat);
      number("amn", m->amn);
      number("amt", m->amt);
      number("bn", m->bn);
      number("bt", m->bt);
      name("color", m->color);
      break;
    }
    case SheetBuoys: {
      const Buoy *b = static_cast<const Buoy *>(object);
      number("cg", b->cg);
      number("draft", b->draft);
      number("cl", b->Cl);
      number("am", b->am);
      number("b", b->b);
      name("color", b->color);
      break;
    }
    case SheetConnectors: {
      const Connector *c = static_cast<const Connector *>(object);
      number("length", c->length);
      number("am", c->am);
      name("color", c->color);
      name("comment", c->comment);
      break;
    }
    // Anchors have no number keys beyond their six fields, so just the two texts are left to
    // carry.
    default: {
      const Anchor *a = static_cast<const Anchor *>(object);
      name("color", a->color);
      name("comment", a->comment);
      break;
    }
  }
  return out;
}

// Whether the sheet already holds an object named `name` with the same
// category and the same values as `object`: then it is the same object,
// and reading it again (a model saved from this library) asks nothing.
bool SameObjectListed(ObjectSheet *sheet, const std::string &name, const std::string &category,
                      void *object) {
  GtkTreeIter row, parent;
  if (!FindObjectRow(sheet, name.c_str(), &row)) return false;
  // The category is the name of the row's direct parent, so an equal object filed under another
  // category does not count as the same one and goes on to the duplicate question.
  if (!gtk_tree_model_iter_parent(GTK_TREE_MODEL(sheet->store), &parent, &row) ||
      RowText(sheet, &parent, 0) != category)
    return false;
  // The keys without a field are compared first. A difference there, such as another connector
  // length, would not show in the visible cells.
  if (RowText(sheet, &row, sheet->count + 1) != ExtraKeysText(sheet->kind, object)) return false;
  for (int i = 0; i < sheet->count; ++i) {
    FieldValue value;
    // The comparison is between texts, made with the same CellText that fills the rows. Numbers
    // therefore count as equal when they are written alike, and a cell left unset matches an empty
    // text.
    std::string text = sheet->value(object, i, &value) ? CellText(sheet->fields[i], value) : "";
    if (RowText(sheet, &row, i + 1) != text) return false;
  }
  return true;
}

int ObjectIterator(void *object, void *data) {
  ObjectSheet *sheet = static_cast<ObjectSheet *>(data);
  {
    // An object the sheet already holds, unchanged, is not a duplicate.
    const std::string &name = *ObjectName(sheet->kind, object);
    // This comes before the category row is made and before `loading` is raised, so an object that
    // is already listed leaves the sheet exactly as it was.
    if (NameTaken(sheet, name) &&
        SameObjectListed(sheet, name, *ObjectCategory(sheet->kind, object), object))
      return 0;
  }
  std::string *name = ObjectName(sheet->kind, object);
  const std::string &category = *ObjectCategory(sheet->kind, object);
  sheet->loading++;
  GtkTreeIter cat;
  // A missing category is made on first use, so categories appear in the order in which the
  // objects bring them. On a failed search `cat` is not usable until the append fills it.
  if (!FindCategoryRow(sheet, category.c_str(), &cat)) {
    gtk_tree_store_append(sheet->store, &cat, nullptr);
    gtk_tree_store_set(sheet->store, &cat, 0, category.c_str(), -1);
  }
  if (NameTaken(sheet, *name)) {
    std::string free_name;
    // The suffix counts up from 1 until neither the sheet nor the model being merged has the name.
    // With "chain" and "chain_1" in the library and "chain_2" in the model, a second "chain"
    // becomes "chain_3".
    for (int k = 1;; ++k) {
      free_name = *name + "_" + std::to_string(k);
      if (!NameTaken(sheet, free_name)) break;
    }
    int answer = DuplicateAnswerFor(name->c_str(), "Object");
    if (answer != DuplicateRename && answer != DuplicateRenameAll) {
      // The object is left out, but the counter must still be lowered. Otherwise it would stay
      // above 0 and later edits by the user would no longer mark the sheet as modified.
      sheet->loading--;
      return 0;
    }
    *name = free_name;
  }
  GtkTreeIter row;
  gtk_tree_store_append(sheet->store, &row, &cat);
  gtk_tree_store_set(sheet->store, &row, 0, name->c_str(), -1);
  std::string extra = ExtraKeysText(sheet->kind, object);
  // Written separately from the fields because its column lies just past them. It is the text
  // SameObjectListed later compares with.
  if (!extra.empty()) gtk_tree_store_set(sheet->store, &row, sheet->count + 1, extra.c_str(), -1);
  for (int i = 0; i < sheet->count; ++i) {
    FieldValue value;
    if (!sheet->value(object, i, &value)) continue;
    std::string text = CellText(sheet->fields[i], value);
    gtk_tree_store_set(sheet->store, &row, i + 1, text.empty() ? nullptr : text.c_str(), -1);
  }
  ExpandRow(sheet, &cat);
  sheet->loading--;
  return 0;
}

int ObjectInsert(void *object, void *sheet) { return ObjectIterator(object, sheet); }

// `fields` is kept by pointer and its widgets are read later by StoreForm and FillTable, so the
// table must outlive the sheet and belong to one sheet only. The order of the steps matters: store
// and view first, then the form, then the signals and the first load.
GtkWidget *BuildObjectSheet(ObjectSheet *sheet, EntryField *fields, int count) {
  sheet->fields = fields;
  sheet->count = count;
  // One column per field after the name, and a last, hidden one holding the
  // keys of the object that the form has no field for.
  std::vector<GType> types(count + 2, G_TYPE_STRING);
  sheet->store = gtk_tree_store_newv(count + 2, types.data());
  sheet->view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(sheet->store));
  GtkTreeView *view = GTK_TREE_VIEW(sheet->view);

  GtkCellRenderer *name_cell = gtk_cell_renderer_text_new();
  // The name is the one cell edited directly in the tree. The field columns show text only and are
  // changed through the form.
  g_object_set(name_cell, "editable", TRUE, nullptr);
  g_signal_connect(name_cell, "edited", G_CALLBACK(NameEdited), sheet);
  gtk_tree_view_insert_column_with_attributes(view, -1, "name", name_cell, "text", 0, nullptr);
  for (int i = 0; i < count; ++i) {
    GtkCellRenderer *cell = gtk_cell_renderer_text_new();
    gtk_tree_view_insert_column_with_attributes(view, -1, fields[i].label, cell, "text", i + 1,
                                                nullptr);
  }
  // Rows can be dragged, even below another object, which is why the searches and the collecting
  // go to any depth. A move is reported as store changes and so marks the sheet as modified.
  gtk_tree_view_set_reorderable(view, TRUE);
  gtk_tree_view_set_rules_hint(view, TRUE);

  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), sheet->view);

  // The form must exist before the buttons, which use its tooltips, and before ReloadObjectSheet,
  // which clears it.
  sheet->entries = MakeEntryTable(fields, nullptr, nullptr, count, 0, 3);
  GtkWidget *buttons = gtk_hbox_new(FALSE, 2);
  struct {
    const char *stock;
    const char *tip;
    GCallback action;
  } const kButtons[] = {
      {GTK_STOCK_OPEN, "create new category", G_CALLBACK(NewCategoryClicked)},
      {GTK_STOCK_NEW, "create new object", G_CALLBACK(NewObjectClicked)},
      {GTK_STOCK_APPLY, "accept changes to current object", G_CALLBACK(UpdateClicked)},
      {GTK_STOCK_DELETE, "delete current object", G_CALLBACK(DeleteClicked)},
      {GTK_STOCK_COPY, "create copy of current object", G_CALLBACK(CopyClicked)},
      {GTK_STOCK_SAVE, "save database", G_CALLBACK(SaveClicked)},
  };
  // The sheet itself is the signal data, so it has to live as long as its buttons. The local array
  // may go out of scope, because the strings it points to are literals.
  for (const auto &b : kButtons) {
    GtkWidget *button = gtk_button_new();
    gtk_container_add(GTK_CONTAINER(button),
                      gtk_image_new_from_stock(b.stock, GTK_ICON_SIZE_SMALL_TOOLBAR));
    gtk_tooltips_set_tip(sheet->entries->tooltips, button, b.tip, nullptr);
    g_object_set_data(G_OBJECT(button), "stock", const_cast<char *>(b.stock));
    g_signal_connect(button, "clicked", b.action, sheet);
    gtk_box_pack_start(GTK_BOX(buttons), button, FALSE, FALSE, 0);
  }
  GtkWidget *right = gtk_vbox_new(FALSE, 4);
  gtk_container_set_border_width(GTK_CONTAINER(right), 4);
  gtk_box_pack_start(GTK_BOX(right), buttons, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(right), sheet->entries->table, FALSE, FALSE, 0);

  sheet->page = gtk_hpaned_new();
  gtk_paned_pack1(GTK_PANED(sheet->page), scroll, TRUE, TRUE);
  gtk_paned_pack2(GTK_PANED(sheet->page), right, FALSE, FALSE);

  GtkTreeSelection *selection = gtk_tree_view_get_selection(view);
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  gtk_tree_selection_set_select_function(selection, SelectionAllowed, sheet, nullptr);
  g_signal_connect(selection, "changed", G_CALLBACK(SelectionChanged), sheet);

  GtkTreeModel *model = GTK_TREE_MODEL(sheet->store);
  g_signal_connect(model, "row-changed", G_CALLBACK(StoreChanged), sheet);
  g_signal_connect(model, "row-inserted", G_CALLBACK(StoreChanged), sheet);
  g_signal_connect(model, "row-deleted", G_CALLBACK(StoreDeleted), sheet);

  // Loaded last because it needs the store, the view and the form together. The change signals are
  // already connected by now; the `loading` counter keeps this first load from marking the sheet
  // as modified.
  ReloadObjectSheet(sheet);
  gtk_widget_show_all(sheet->page);
  return sheet->page;
}

unsigned ReloadObjectSheet(ObjectSheet *sheet) {
  // A counter and not a flag, because ObjectIterator raises and lowers it again for each object.
  // With a flag, the first object loaded would switch the user-edit tracking back on in the middle
  // of the load.
  sheet->loading++;
  // Dropped before the store is cleared. Clearing can fire the selection signal, and with no
  // current row PromptDirty returns without asking about a form whose object is going away.
  SetCurrent(sheet, nullptr);
  gtk_tree_store_clear(sheet->store);
  FreeKindTree(sheet->kind, sheet->tree);
  sheet->tree = TreeCreate(KindCompare(sheet->kind));
  unsigned errors = 0;
  EnsureDatabaseFolder();
  if (g_file_test(sheet->path.c_str(), G_FILE_TEST_EXISTS)) {
    Tree *trees[4] = {};
    // The array is indexed by sheet kind, and only this sheet's slot gets a tree; the other three
    // stay null in the call below. A missing file skips the reading and gives an empty sheet with
    // 0 errors.
    trees[sheet->kind] = sheet->tree;
    errors = ReadDatabaseFile(sheet->path.c_str(), trees[SheetMaterials], trees[SheetBuoys],
                              trees[SheetConnectors], trees[SheetAnchors]);
  }
  // The sheet remembers only whether there were errors, while the caller gets the count. Together
  // with `backed_up` this decides whether the next save copies the old file first.
  sheet->read_errors = errors != 0;
  sheet->backed_up = 0;
  // An object without a category line would take the model category
  // "user", which is never written back: keep it in a category of its own.
  std::vector<void *> objects;
  TreeSetAndIterate(
      sheet->tree,
      [](void *o, void *arg) {
        static_cast<std::vector<void *> *>(arg)->push_back(o);
        return 0;
      },
      &objects);
  for (void *o : objects) {
    std::string *category = ObjectCategory(sheet->kind, o);
    // The replacement is made in the objects before they become rows, so the new category is also
    // what a later save writes. It keeps WriteObjects from taking library objects for objects of
    // the model, which it recognises by the category "user".
    if (category->empty() || *category == "user") *category = "uncategorized";
  }
  TreeSetAndIterate(sheet->tree, ObjectIterator, sheet);
  gtk_tree_view_expand_all(GTK_TREE_VIEW(sheet->view));
  ClearEntryTable(sheet->entries);
  // The cleared form matches no row and holds no edits, whatever the clearing did to the flag.
  // `modified` is likewise reset at the end, when the sheet equals what was read.
  sheet->entries->dirty = 0;
  sheet->loading--;
  sheet->modified = 0;
  return errors;
}

GtkWidget *BuildMaterialsSheet() {
  material_sheet = NewSheet(SheetMaterials, "material.db", "materials", "materials",
                            MaterialValue);
  return BuildObjectSheet(material_sheet, materials_entries, 17);
}

GtkWidget *BuildBuoysSheet() {
  buoy_sheet = NewSheet(SheetBuoys, "buoy.db", "buoys", "buoys", BuoyValue);
  GtkWidget *page = BuildObjectSheet(buoy_sheet, buoys_entries, 11);
  // Read after the sheet is built, since the widgets are put into the field table during the
  // build.
  GtkWidget *list = buoys_entries[10].widget;
  if (list) {
    // The size goes to the widget two levels above the list, or to the list itself when there is
    // no such widget.
    GtkWidget *box = gtk_widget_get_parent(gtk_widget_get_parent(list));
    gtk_widget_set_size_request(box ? box : list, 100, 200);
  }
  if (buoys_entries[9].widget) gtk_entry_set_width_chars(GTK_ENTRY(buoys_entries[9].widget), 45);
  return page;
}

GtkWidget *BuildConnectorsSheet() {
  connector_sheet = NewSheet(SheetConnectors, "connect.db", "connectors", "connectors",
                             ConnectorValue);
  return BuildObjectSheet(connector_sheet, connectors_entries, 5);
}

GtkWidget *BuildAnchorsSheet() {
  anchor_sheet = NewSheet(SheetAnchors, "anchor.db", "anchors", "anchors", AnchorValue);
  return BuildObjectSheet(anchor_sheet, anchors_entries, 6);
}

void ChangeSelectedObject(GtkTreeSelection *selection, ObjectSheet *sheet) {
  // Asked first, while the sheet's current row is still the one the form was filled from.
  // SetCurrent comes last for the same reason: moved up, it would make the edits of the old object
  // go into the newly selected row.
  PromptDirty(sheet);
  GtkTreeIter iter;
  // With nothing selected, the form and the current row stay as they are.
  if (!gtk_tree_selection_get_selected(selection, nullptr, &iter)) return;
  FillTable(sheet, &iter);
  sheet->entries->dirty = 0;
  SetCurrent(sheet, &iter);
}

void PromptDirty(ObjectSheet *sheet) {
  GtkTreeIter current;
  // Without a current row nothing is asked, and the flag keeps its value.
  if (!sheet->entries->dirty || !CurrentRow(sheet, &current)) return;
  // The form is checked only after a yes, so a user who drops the changes is not bothered with bad
  // fields. If the check fails, nothing is stored.
  if (YesNoDialog("Changes to current object not recorded. Record now?", toplevel) ==
          GTK_RESPONSE_YES &&
      FormAccepted(sheet, "the changes were not recorded"))
    StoreForm(sheet, &current);
  // Cleared after a no and after a refused form too, so the same edits are not asked about twice.
  sheet->entries->dirty = 0;
}

// Like PromptDirty but without the question, and with a result: 1 means the form was refused. The
// flag then stays set, so the edits are still pending and the caller can stop; 0 means nothing is
// pending any more.
int RecordForm(ObjectSheet *sheet) {
  GtkTreeIter current;
  if (sheet->entries->dirty && CurrentRow(sheet, &current)) {
    if (!FormAccepted(sheet, "the changes were not recorded")) return 1;
    StoreForm(sheet, &current);
  }
  sheet->entries->dirty = 0;
  return 0;
}

void FillTable(ObjectSheet *sheet, GtkTreeIter *iter) {
  for (int i = 0; i < sheet->count; ++i) {
    GtkWidget *w = sheet->fields[i].widget;
    if (!w) continue;
    // A category row has no field values, so selecting one blanks the entries and the list. A
    // choice keeps its previous setting on empty text, as it has no blank to show.
    std::string text = RowText(sheet, iter, i + 1);
    switch (sheet->fields[i].kind) {
      case EntryNumber:
      case EntryText:
        gtk_entry_set_text(GTK_ENTRY(w), text.c_str());
        break;
      case EntryChoice:
        if (!text.empty()) ComboBoxSetText(w, text.c_str(), 0);
        break;
      case EntryList:
        if (text.empty())
          ClearList(w);
        else
          StringToList(text.c_str(), w);
        break;
      default:
        break;
    }
  }
}

void EditName(GtkCellRendererText *, gchar *path, gchar *text, ObjectSheet *sheet) {
  GtkTreeIter iter;
  // `path` is a position in text form: "2:0" is the first object of the third category. The new
  // name goes straight into the store, whose change signal marks the sheet as modified.
  if (!gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(sheet->store), &iter, path)) return;
  gtk_tree_store_set(sheet->store, &iter, 0, text, -1);
}

void NewCategory(GtkWidget *, ObjectSheet *sheet) {
  GtkTreeIter iter;
  // The null parent makes it a top-level row, which is what makes it a category. It is neither
  // selected nor made current, so the form is left alone.
  gtk_tree_store_append(sheet->store, &iter, nullptr);
  gtk_tree_store_set(sheet->store, &iter, 0, "unnamed", -1);
}

void NewObject(GtkWidget *, ObjectSheet *sheet) {
  // Pending edits are settled first, because the form is about to be emptied for the new object.
  PromptDirty(sheet);
  GtkTreeIter row;
  if (!AppendUnnamed(sheet, &row)) return;
  ClearEntryTable(sheet->entries);
  sheet->entries->dirty = 0;
  // Made current before it is selected. SelectRow fires ChangeSelectedObject, which by then finds
  // a clean form and the new row already current, so no question comes up.
  SetCurrent(sheet, &row);
  SelectRow(sheet, &row);
}

void UpdateObject(GtkWidget *, ObjectSheet *sheet) {
  GtkTreeIter iter;
  if (!Selected(sheet, &iter)) return;
  // On a refusal the form keeps both its contents and its dirty flag, so the user can correct the
  // marked fields and apply again.
  if (!FormAccepted(sheet, "the object was not changed")) return;
  StoreForm(sheet, &iter);
  sheet->entries->dirty = 0;
}

void DeleteVarloObject(GtkWidget *, ObjectSheet *sheet) {
  GtkTreeIter iter;
  if (!Selected(sheet, &iter)) return;
  // Removing a row removes the rows below it as well, so only a category, at depth 1, is asked
  // about. If the removed row was current, its reference turns invalid and CurrentRow reports
  // none.
  if (Depth(sheet, &iter) == 1 &&
      YesNoDialog("delete entire category?", toplevel) != GTK_RESPONSE_YES)
    return;
  gtk_tree_store_remove(sheet->store, &iter);
}

void CopyVarloObject(GtkWidget *, ObjectSheet *sheet) {
  GtkTreeIter selected;
  // A category cannot be copied, only an object.
  if (!Selected(sheet, &selected) || Depth(sheet, &selected) == 1) return;
  GtkTreePath *old_path = gtk_tree_model_get_path(GTK_TREE_MODEL(sheet->store), &selected);
  // The original is held by reference across NewObject, which may open a dialog, adds a row and
  // moves the selection. After it the selected row is the copy, and this reference is the way back
  // to the original.
  GtkTreeRowReference *old_ref =
      gtk_tree_row_reference_new(GTK_TREE_MODEL(sheet->store), old_path);
  gtk_tree_path_free(old_path);
  // If the form holds edits of the original and the user records them here, they are in the row
  // before it is read below, so the copy gets them too.
  NewObject(nullptr, sheet);
  GtkTreeIter copy, original;
  bool ok = Selected(sheet, &copy) && gtk_tree_row_reference_valid(old_ref);
  if (ok) {
    GtkTreePath *path = gtk_tree_row_reference_get_path(old_ref);
    ok = gtk_tree_model_get_iter(GTK_TREE_MODEL(sheet->store), &original, path);
    gtk_tree_path_free(path);
  }
  // Freed before the result is tested, so the failure path does not leak it.
  gtk_tree_row_reference_free(old_ref);
  if (!ok) return;
  gtk_tree_store_move_after(sheet->store, &copy, &original);
  std::string old_name = RowText(sheet, &original, 0);
  std::string new_name = old_name + "_copy";
  gtk_tree_store_set(sheet->store, &copy, 0, new_name.c_str(), -1);
  // Runs one past the fields to include the hidden column: for 5 connector fields, columns 1 to 6.
  // Without that last step the copy would lose the keys the form does not show.
  for (int i = 1; i <= sheet->count + 1; ++i) {
    std::string text = RowText(sheet, &original, i);
    gtk_tree_store_set(sheet->store, &copy, i, text.empty() ? nullptr : text.c_str(), -1);
  }
  // Selecting the copy filled the form from a still empty row, so it is filled again now that the
  // cells are there.
  FillTable(sheet, &copy);
  sheet->entries->dirty = 0;
  SetCurrent(sheet, &copy);
}

int WriteObjectSheet(GtkWidget *button, ObjectSheet *sheet) {
  // WriteDatabases passes a null button and gets no question; edits still in the form are then not
  // part of what is saved. A caller that wants them has to run RecordForm or PromptDirty first.
  if (button) PromptDirty(sheet);
  std::string text = DatabaseText(sheet->heading, SheetObjects(sheet));
  EnsureDatabaseFolder();
  // A file that was read with errors may hold objects the sheet never saw:
  // keep a copy before it is replaced.
  if (sheet->read_errors && !sheet->backed_up &&
      g_file_test(sheet->path.c_str(), G_FILE_TEST_EXISTS)) {
    std::string backup = sheet->path + ".bak";
    if (CopyFile(sheet->path.c_str(), backup.c_str()) == 0) sheet->backed_up = 1;
  }
  std::string why;
  if (ReplaceFile(sheet->path.c_str(), text, &why) != 0) {
    std::fprintf(stderr, "could not open db file %s\n", sheet->path.c_str());
    std::string message = "The " + std::string(sheet->kind_name) + " database could not be " +
                          "saved; the file on disk is unchanged.\n" + why;
    MessageBox(message.c_str(), toplevel, GTK_MESSAGE_ERROR);
    // Returns before `modified` is cleared, so a sheet that could not be saved is still listed by
    // ModifiedSheets.
    return 1;
  }
  sheet->modified = 0;
  return 0;
}

int WriteDatabases() {
  int failed = 0;
  // A failure does not stop the loop, so the other libraries are still saved. The result is the
  // number of failed sheets, 0 when there were none; sheets not built yet are skipped.
  for (ObjectSheet *sheet : {material_sheet, anchor_sheet, connector_sheet, buoy_sheet})
    if (sheet) failed += WriteObjectSheet(nullptr, sheet);
  return failed;
}

std::vector<DbObject> SheetObjects(ObjectSheet *sheet) {
  std::vector<DbObject> objects;
  GtkTreeModel *model = GTK_TREE_MODEL(sheet->store);
  GtkTreeIter cat;
  // The result follows the order of the tree, category by category, and that becomes the order in
  // the written file. A category without objects leaves nothing in the list, so it is not kept by
  // a save.
  if (!gtk_tree_model_get_iter_first(model, &cat)) return objects;
  do {
    CollectObjects(sheet, &cat, RowText(sheet, &cat, 0), &objects);
  } while (gtk_tree_model_iter_next(model, &cat));
  return objects;
}

void WriteObjects(const std::vector<std::string> &names, std::string *out, ObjectSheet *sheet,
                  int all_objects) {
  // The rows are read once, before the loop. `found` points into this list, which must therefore
  // not change while names are looked up.
  std::vector<DbObject> objects = SheetObjects(sheet);
  for (const std::string &name : names) {
    const DbObject *found = nullptr;
    for (const DbObject &o : objects)
      if (o.name == name) {
        found = &o;
        break;
      }
    // A name the library lacks is left for the model reader to report; an
    // object of the library proper is not repeated in the model unless all
    // objects are wanted.
    if (!found) continue;
    // "user" is the category of objects that came with a model. With `all_objects` 0 a model thus
    // lists just its own objects and leaves those of the library to be looked up by name.
    if (!all_objects && found->category != "user") continue;
    *out += DbObjectText(*found, 0);
  }
}

void WriteMaterials(const std::vector<std::string> &names, std::string *out, int all_objects) {
  *out += "Materials\n";
  // The heading is already written by now, so it stands even when no object follows. The sheet
  // must have been built, as its store is read directly; the same holds for the other three
  // writers.
  WriteObjects(names, out, material_sheet, all_objects);
}

void WriteBuoys(const std::vector<std::string> &names, std::string *out, int all_objects) {
  *out += "Buoys\n";
  WriteObjects(names, out, buoy_sheet, all_objects);
}

void WriteConnectors(const std::vector<std::string> &names, std::string *out, int all_objects) {
  *out += "Connectors\n";
  WriteObjects(names, out, connector_sheet, all_objects);
}

void WriteAnchors(const std::vector<std::string> &names, std::string *out, int all_objects) {
  *out += "Anchors\n";
  WriteObjects(names, out, anchor_sheet, all_objects);
}

int MergeModelObjects(Problem *model) {
  if (!model) return 0;
  // Reset once for the whole merge and not for each kind, so the four sheets share one duplicate
  // preference.
  gfDuplicatePref = 0;
  int added = 0;
  struct {
    ObjectSheet *sheet;
    Tree *tree;
  } const kinds[] = {{material_sheet, model->material_tree},
                     {buoy_sheet, model->buoy_tree},
                     {connector_sheet, model->connector_tree},
                     {anchor_sheet, model->anchor_tree}};
  for (const auto &k : kinds) {
    // A sheet that was not built, or a kind the model has no tree for, is skipped without
    // affecting the count.
    if (!k.sheet || !k.tree) continue;
    // Gathered into a list first, because the loop below takes objects out of the tree and puts
    // them back, which a walk over the tree itself could not stand.
    std::vector<void *> objects;
    TreeSetAndIterate(
        k.tree,
        [](void *o, void *arg) {
          static_cast<std::vector<void *> *>(arg)->push_back(o);
          return 0;
        },
        &objects);
    // From here NameTaken also looks in the model's tree. It is set back to null after the kind is
    // done, so later checks see the sheet alone again.
    k.sheet->taken = k.tree;
    for (void *o : objects) {
      // Out of the model's tree while it may be renamed, so the tree stays
      // ordered; its new name is free in the sheet and in the model.
      TreeDelete(k.tree, o);
      GtkTreeIter probe;
      // A copy and not a reference, since ObjectIterator may change the name in place and the old
      // one is needed for the comparison. ObjectIterator also raises `loading`, so merged rows do
      // not mark the library as modified.
      std::string name_before = *ObjectName(k.sheet->kind, o);
      bool clash = FindObjectRow(k.sheet, name_before.c_str(), &probe);
      ObjectIterator(o, k.sheet);
      TreeInsert(k.tree, o);
      bool renamed = *ObjectName(k.sheet->kind, o) != name_before;
      // Without a clash the object was added under its own name, and with a new name it was added
      // after a clash. A clash without a new name means it was already listed or was declined, and
      // does not count.
      if (!clash || renamed) ++added;
    }
    k.sheet->taken = nullptr;
  }
  return added;
}

int FindObjectRow(ObjectSheet *sheet, const char *name, GtkTreeIter *iter) {
  // The null parent starts at the categories, whose own names are not compared. A null `name` is
  // searched for as an empty one.
  return FindBelow(sheet, nullptr, name ? name : "", iter) ? 1 : 0;
}

int FindCategoryRow(ObjectSheet *sheet, const char *name, GtkTreeIter *iter) {
  GtkTreeModel *model = GTK_TREE_MODEL(sheet->store);
  // Only top-level rows are visited, so objects with the same name do not match. On success `iter`
  // is left on the category; on 0 it must not be used.
  if (!gtk_tree_model_get_iter_first(model, iter)) return 0;
  do {
    if (RowText(sheet, iter, 0) == (name ? name : "")) return 1;
  } while (gtk_tree_model_iter_next(model, iter));
  return 0;
}

std::string RowText(ObjectSheet *sheet, GtkTreeIter *iter, int column) {
  gchar *text = nullptr;
  // GTK hands out a copy of a string cell, which is freed here. Null and empty cells both come
  // back as "", so callers cannot tell them apart and need not.
  gtk_tree_model_get(GTK_TREE_MODEL(sheet->store), iter, column, &text, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

void SelectRow(ObjectSheet *sheet, GtkTreeIter *iter) {
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(sheet->store), iter);
  // The view can select only rows that are shown, so the parents are expanded first. The selection
  // then fires ChangeSelectedObject before this returns.
  gtk_tree_view_expand_to_path(GTK_TREE_VIEW(sheet->view), path);
  gtk_tree_path_free(path);
  gtk_tree_selection_select_iter(gtk_tree_view_get_selection(GTK_TREE_VIEW(sheet->view)), iter);
}

std::vector<ObjectSheet *> ModifiedSheets() {
  std::vector<ObjectSheet *> out;
  for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet}) {
    if (!sheet) continue;
    GtkTreeIter current;
    // Edits that are still in the form count as well, but only if they have a row to go to. A
    // dirty form without a current row is ignored, as PromptDirty and RecordForm would not store
    // it either.
    bool form = sheet->entries && sheet->entries->dirty && CurrentRow(sheet, &current);
    if (sheet->modified || form) out.push_back(sheet);
  }
  return out;
}
