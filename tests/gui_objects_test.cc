// Object database editor: library files read into the sheets, edited
// through the form and written back; rows, copies and deletions; merging a
// model's objects with the duplicates question; model text for a solution.
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "gui/dialog.h"
#include "gui/duplicates.h"
#include "gui/entry.h"
#include "gui/list.h"
#include "gui/objects.h"
#include "gui/window.h"
#include "input/problem.h"

#include "gui_test_support.h"

namespace {

// The four objects differ on purpose. "loose" has no category line, "3/8 wire" needs quotes and
// has no type line, and kevlar has an expression for T, a plain number for Te and a zero for Tee.
// The tests check these exact values and the four resulting categories, so a change here has to be
// followed there.
const char kMaterials[] =
    "materials\n"
    "    chain\n"
    "        category=chains\n"
    "        type=linear\n"
    "        diam=0.02\n"
    "        wet=78.5\n"
    "        mass=9.1\n"
    "        Cdn=1.4\n"
    "        Cdt=0.01\n"
    "        EA=12345678\n"
    "        swl=50000\n"
    "        yield=2e5\n"
    "        comment=\"long link\"\n"
    "    \"3/8 wire\"\n"
    "        category=\"wire ropes\"\n"
    "        diam=0.0095\n"
    "        EA=5.1e6\n"
    "    kevlar\n"
    "        category=ropes\n"
    "        type=nonlinear\n"
    "        T=2e6 * e\n"
    "        Te=2e6\n"
    "        Tee=0\n"
    "        mass=0.5\n"
    "    loose\n"
    "        mass=1\n"
    "end\n";

// The ball has no diameters and the spar has two points, so both an empty and a filled profile
// list are covered.
const char kBuoys[] =
    "buoys\n"
    "    \"ball 1\"\n"
    "        category=floats\n"
    "        type=sphere\n"
    "        mass=20\n"
    "        diam=1\n"
    "        buoyancy=4000\n"
    "        Cdn=0.6\n"
    "        comment=\"orange glass\"\n"
    "    \"spar\"\n"  // a reserved word: must stay quoted when written back
    "        category=spars\n"
    "        type=axisymmetric\n"
    "        height=5\n"
    "        diameters=(0, 1) (1.5, 2)\n"
    "end\n";

// Both connectors share one category, so this sheet shows a single top-level row with two objects
// below it.
const char kConnectors[] =
    "connectors\n"
    "    shackle\n"
    "        category=hardware\n"
    "        mass=0.4\n"
    "        wet=3.4\n"
    "        diam=0.03\n"
    "    swivel\n"
    "        category=hardware\n"
    "        mass=1.2\n"
    "        Cdt=0.5\n"
    "        Cdn=1\n"
    "end\n";

// Two objects in two categories. The masses 900 and 40 tell the rows apart when the form moves
// from one to the other.
const char kAnchors[] =
    "anchors\n"
    "    clump\n"
    "        category=weights\n"
    "        mass=900\n"
    "        wet=7700\n"
    "        mu=0.6\n"
    "    danforth\n"
    "        category=flukes\n"
    "        mass=40\n"
    "        Cdn=1.2\n"
    "end\n";

// Path of a library file.
std::string Db(const char *name) { return TestHome() + "/.varlo/" + name; }

// The contents of a file.
std::string Slurp(const std::string &path) {
  // A file that can't be opened gives an empty string, so a missing file shows up as a failed
  // comparison in the caller.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Number of top-level rows (categories) of a sheet.
int Categories(ObjectSheet *sheet) {
  // A null parent makes GTK count the rows at the root of the tree, which are the categories.
  return gtk_tree_model_iter_n_children(GTK_TREE_MODEL(sheet->store), nullptr);
}

// Category and position of the object row `name` ("" when absent).
std::string CategoryOf(ObjectSheet *sheet, const char *name, int *index = nullptr) {
  GtkTreeIter row, parent;
  // An empty result is also how the tests assert that an object is gone, or was never added.
  if (!FindObjectRow(sheet, name, &row)) return "";
  gtk_tree_model_iter_parent(GTK_TREE_MODEL(sheet->store), &parent, &row);
  if (index) {
    // The path of an object row has two numbers, the category's position and the object's position
    // within it. The second one is returned, so positions can be compared only within one
    // category.
    GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(sheet->store), &row);
    *index = gtk_tree_path_get_indices(path)[1];
    // The indices belong to the path, so the number is copied out before the path is freed.
    gtk_tree_path_free(path);
  }
  return RowText(sheet, &parent, 0);
}

// Cell `column` of the object row `name`.
std::string Cell(ObjectSheet *sheet, const char *name, int column) {
  GtkTreeIter row;
  // The marker differs from "" because an empty cell is a valid result that several tests expect.
  if (!FindObjectRow(sheet, name, &row)) return "<missing>";
  return RowText(sheet, &row, column);
}

// Select the object row `name` (its cells go into the form).
void Select(ObjectSheet *sheet, const char *name) {
  GtkTreeIter row;
  // A fatal assertion in a helper returns from the helper only. The test body goes on with the
  // previous selection, so the name is printed to show which row was missing.
  ASSERT_TRUE(FindObjectRow(sheet, name, &row)) << name;
  SelectRow(sheet, &row);
}

// Select a category row.
void SelectCategory(ObjectSheet *sheet, const char *name) {
  GtkTreeIter row;
  ASSERT_TRUE(FindCategoryRow(sheet, name, &row)) << name;
  SelectRow(sheet, &row);
}

// Type into form field `i`.
void Type(ObjectSheet *sheet, int i, const char *text) {
  // Form fields count from 0 but leave out the name, so field i belongs to sheet column i + 1. For
  // example, the material diameter is field 1 and column 2, and EA is field 8 and column 9.
  gtk_entry_set_text(GTK_ENTRY(sheet->fields[i].widget), text);
}

// Number of object rows below every category.
int Objects(ObjectSheet *sheet) { return static_cast<int>(SheetObjects(sheet).size()); }

// Collect the objects of a tree.
std::vector<void *> TreeObjects(Tree *tree) {
  std::vector<void *> out;
  // The lambda captures nothing so that it can be passed as a plain function pointer. The vector
  // reaches it through the untyped argument instead.
  TreeSetAndIterate(
      tree,
      [](void *o, void *arg) {
        static_cast<std::vector<void *> *>(arg)->push_back(o);
        return 0;
      },
      &out);
  return out;
}

// Gives each test the same four libraries on disk and in the sheets. The sheets, the window and
// the dialog log are shared globals, so without this a test would see the rows that an earlier one
// edited, saved or deleted.
class ObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMainWindow();
    g_answer = nullptr;
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the sheet is reloaded from it below.
    std::ofstream(Db("material.db")) << kMaterials;
    std::ofstream(Db("buoy.db")) << kBuoys;
    std::ofstream(Db("connect.db")) << kConnectors;
    std::ofstream(Db("anchor.db")) << kAnchors;
    // The reload returns the number of errors found, so 0 means the library text above was read in
    // full.
    for (ObjectSheet *sheet : {material_sheet, buoy_sheet, connector_sheet, anchor_sheet})
      ASSERT_EQ(ReloadObjectSheet(sheet), 0u) << sheet->path;
    // Cleared after the reloads, so that a test counts only the dialogs it causes itself.
    g_seen.clear();
  }
  void TearDown() override {
    // Some tests install answers that refer to their own local variables. Such an answer must not
    // outlive the test.
    g_answer = nullptr;
    // Only the material selection is dropped here. The test that needs the anchor sheet unselected
    // does that itself.
    gtk_tree_selection_unselect_all(
        gtk_tree_view_get_selection(GTK_TREE_VIEW(material_sheet->view)));
  }
};

}  // namespace

TEST_F(ObjectsTest, SheetsShowCategoriesAndCellTexts) {
  // The categories are chains, wire ropes, ropes and the fallback for "loose".
  EXPECT_EQ(Categories(material_sheet), 4);
  EXPECT_EQ(CategoryOf(material_sheet, "chain"), "chains");
  EXPECT_EQ(CategoryOf(material_sheet, "3/8 wire"), "wire ropes");
  // No category line: kept apart from the model category "user".
  EXPECT_EQ(CategoryOf(material_sheet, "loose"), "uncategorized");
  EXPECT_EQ(Cell(material_sheet, "chain", 1), "linear");
  // EA keeps its eight digits. A format with six significant digits would show 1.23457e+07 and
  // lose part of the value on the next save.
  EXPECT_EQ(Cell(material_sheet, "chain", 9), "12345678");
  EXPECT_EQ(Cell(material_sheet, "chain", 17), "long link");
  EXPECT_EQ(Cell(material_sheet, "kevlar", 1), "nonlinear");
  // An expression is shown as the user typed it, while the plain number 2e6 in the next column is
  // formatted anew as 2e+06.
  EXPECT_EQ(Cell(material_sheet, "kevlar", 14), "2e6 * e");
  EXPECT_EQ(Cell(material_sheet, "kevlar", 15), "2e+06");
  EXPECT_EQ(Cell(material_sheet, "kevlar", 16), "");  // constant 0: empty
  EXPECT_EQ(Cell(material_sheet, "3/8 wire", 14), "");
  // Profile points are shown with two decimals and a blank after each pair, including the last.
  EXPECT_EQ(Cell(buoy_sheet, "spar", 11), "(0.00, 1.00) (1.50, 2.00) ");
  EXPECT_EQ(Cell(buoy_sheet, "ball 1", 1), "sphere");
  EXPECT_EQ(Cell(buoy_sheet, "ball 1", 11), "");
  EXPECT_EQ(Categories(connector_sheet), 1);
  EXPECT_EQ(Cell(anchor_sheet, "clump", 6), "0.6");
  // Filling the sheet from its file must not count as a change.
  EXPECT_EQ(material_sheet->modified, 0);
}

TEST_F(ObjectsTest, UnknownFieldIndexIsReported) {
  Material m;
  FieldValue value;
  // One capture spans the four calls, so their messages are searched for in a single string below.
  // Each call must also return 0 to say that no value was delivered.
  testing::internal::CaptureStdout();
  EXPECT_EQ(MaterialValue(&m, 17, &value), 0);
  Buoy b;
  // A negative index checks the lower end of the range, while the other three calls go past the
  // upper end.
  EXPECT_EQ(BuoyValue(&b, -1, &value), 0);
  Anchor a;
  EXPECT_EQ(AnchorValue(&a, 6, &value), 0);
  Connector c;
  EXPECT_EQ(ConnectorValue(&c, 5, &value), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("unknown material index 17\n"), std::string::npos);
  EXPECT_NE(out.find("unknown buoy index -1\n"), std::string::npos);
  EXPECT_NE(out.find("unknown anchor index 6\n"), std::string::npos);
  EXPECT_NE(out.find("unknown connector index 5\n"), std::string::npos);
}

// Follows a value along its whole path: form, sheet row, library file, then the file reader and a
// fresh tree. The fields that were not edited are compared too, because saving rewrites the whole
// library and could lose them.
TEST_F(ObjectsTest, EditSaveAndReadBackFieldByField) {
  // Edit chain through the form.
  Select(material_sheet, "chain");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(materials_entries[8].widget)), "12345678");
  Type(material_sheet, 1, "0.025");
  Type(material_sheet, 8, "2.5e7");
  // The comma and blanks in this comment check that the text comes back from the file as one
  // string.
  Type(material_sheet, 16, "long link, galvanised");
  // Two flags are involved. "dirty" means the form differs from its row, and UpdateObject clears
  // it while setting "modified", which means the sheet differs from its file. WriteDatabases then
  // clears "modified".
  EXPECT_EQ(material_sheet->entries->dirty, 1);
  UpdateObject(nullptr, material_sheet);
  EXPECT_EQ(material_sheet->entries->dirty, 0);
  EXPECT_EQ(material_sheet->modified, 1);
  // And the spar's profile through its list.
  Select(buoy_sheet, "spar");
  ASSERT_EQ(ListRowCount(buoys_entries[10].widget), 2);
  // The points are given out of order on purpose. After the round trip they are expected by rising
  // level: 0, 1.5, 3.
  StringToList("(3, 1.25)(0, 1)(1.5, 2)", buoys_entries[10].widget);
  UpdateObject(nullptr, buoy_sheet);

  ASSERT_EQ(WriteDatabases(), 0);
  EXPECT_EQ(material_sheet->modified, 0);
  // A normal save asks and reports nothing.
  EXPECT_TRUE(g_seen.empty());

  // A tree orders its objects with the compare function it was created with, so each kind of
  // object needs its own tree and its own function.
  Tree *materials = TreeCreate(MaterialCompare);
  Tree *buoys = TreeCreate(BuoyCompare);
  Tree *connectors = TreeCreate(ConnectorCompare);
  Tree *anchors = TreeCreate(AnchorCompare);
  // The tree arguments come in the order materials, buoys, connectors, anchors. Each library holds
  // one kind, so only that tree is passed.
  ASSERT_EQ(ReadDatabaseFile(Db("material.db").c_str(), materials, nullptr, nullptr, nullptr), 0u);
  ASSERT_EQ(ReadDatabaseFile(Db("buoy.db").c_str(), nullptr, buoys, nullptr, nullptr), 0u);
  ASSERT_EQ(ReadDatabaseFile(Db("connect.db").c_str(), nullptr, nullptr, connectors, nullptr), 0u);
  ASSERT_EQ(ReadDatabaseFile(Db("anchor.db").c_str(), nullptr, nullptr, nullptr, anchors), 0u);
  EXPECT_EQ(TreeSize(materials), 4);

  Material *chain = FindMaterial(materials, "chain");
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->category, "chains");
  EXPECT_EQ(chain->type, Linear);
  EXPECT_DOUBLE_EQ(chain->d, 0.025);
  EXPECT_DOUBLE_EQ(chain->wet, 78.5);
  EXPECT_DOUBLE_EQ(chain->m, 9.1);
  EXPECT_DOUBLE_EQ(chain->Cdn.value, 1.4);
  EXPECT_DOUBLE_EQ(chain->Cdt.value, 0.01);
  EXPECT_DOUBLE_EQ(chain->EA, 2.5e7);
  // The library has no EI line for the chain, and the value must still be 0 after the form and the
  // file have been passed.
  EXPECT_DOUBLE_EQ(chain->EI, 0);
  EXPECT_DOUBLE_EQ(chain->swl, 50000);
  EXPECT_DOUBLE_EQ(chain->yield, 2e5);
  EXPECT_EQ(chain->comment, "long link, galvanised");

  Material *wire = FindMaterial(materials, "3/8 wire");
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->category, "wire ropes");
  EXPECT_DOUBLE_EQ(wire->d, 0.0095);
  EXPECT_DOUBLE_EQ(wire->EA, 5.1e6);

  Material *kevlar = FindMaterial(materials, "kevlar");
  ASSERT_NE(kevlar, nullptr);
  EXPECT_EQ(kevlar->type, Nonlinear);
  // T[0], T[1] and T[2] come from the keys T, Te and Tee. The first must still be an expression
  // and not a number worked out while saving.
  ASSERT_TRUE(kevlar->T[0].expr != nullptr);
  EXPECT_EQ(kevlar->T[0].text, "2e6 * e");
  // With e = 0.01 the expression gives 2e6 * 0.01 = 2e4.
  EXPECT_DOUBLE_EQ(EvalVar(kevlar->T[0], 0.01), 2e4);
  EXPECT_DOUBLE_EQ(kevlar->T[1].value, 2e6);
  // A zero Tee is an empty cell and gets no line in the file, so this 0 comes from the default of
  // a newly read material.
  EXPECT_DOUBLE_EQ(kevlar->T[2].value, 0);
  EXPECT_DOUBLE_EQ(kevlar->m, 0.5);
  Material *loose = FindMaterial(materials, "loose");
  ASSERT_NE(loose, nullptr);
  // The fallback category survives the round trip and does not turn into "user", which would keep
  // the object out of later library files.
  EXPECT_EQ(loose->category, "uncategorized");

  Buoy *ball = FindBuoy(buoys, "ball 1");
  ASSERT_NE(ball, nullptr);
  EXPECT_EQ(ball->category, "floats");
  EXPECT_EQ(ball->type, Sphere);
  EXPECT_DOUBLE_EQ(ball->m, 20);
  EXPECT_DOUBLE_EQ(ball->d, 1);
  EXPECT_DOUBLE_EQ(ball->buoyancy, 4000);
  EXPECT_DOUBLE_EQ(ball->Cdn, 0.6);
  EXPECT_EQ(ball->comment, "orange glass");
  EXPECT_EQ(ball->num_diameters, 0);
  Buoy *spar = FindBuoy(buoys, "spar");
  ASSERT_NE(spar, nullptr);
  EXPECT_EQ(spar->type, Axisymmetric);
  EXPECT_DOUBLE_EQ(spar->h, 5);
  ASSERT_EQ(spar->diameters.size(), 3u);
  // The points are numbered from 1. The last one, (3, 1.25), was entered first in the list.
  EXPECT_DOUBLE_EQ(spar->diameters[1].level, 0);
  EXPECT_DOUBLE_EQ(spar->diameters[2].d, 2);
  EXPECT_DOUBLE_EQ(spar->diameters[3].level, 3);
  EXPECT_DOUBLE_EQ(spar->diameters[3].d, 1.25);

  Connector *shackle = FindConnector(connectors, "shackle");
  ASSERT_NE(shackle, nullptr);
  EXPECT_EQ(shackle->category, "hardware");
  EXPECT_DOUBLE_EQ(shackle->m, 0.4);
  EXPECT_DOUBLE_EQ(shackle->wet, 3.4);
  EXPECT_DOUBLE_EQ(shackle->d, 0.03);
  Connector *swivel = FindConnector(connectors, "swivel");
  ASSERT_NE(swivel, nullptr);
  EXPECT_DOUBLE_EQ(swivel->Cdt, 0.5);
  EXPECT_DOUBLE_EQ(swivel->Cdn, 1);

  Anchor *clump = FindAnchor(anchors, "clump");
  ASSERT_NE(clump, nullptr);
  EXPECT_EQ(clump->category, "weights");
  EXPECT_DOUBLE_EQ(clump->m, 900);
  EXPECT_DOUBLE_EQ(clump->wet, 7700);
  EXPECT_DOUBLE_EQ(clump->mu, 0.6);
  Anchor *danforth = FindAnchor(anchors, "danforth");
  ASSERT_NE(danforth, nullptr);
  EXPECT_EQ(danforth->category, "flukes");
  EXPECT_DOUBLE_EQ(danforth->Cdn, 1.2);

  // Each tree is released with the function for its own kind of object.
  FreeMaterialTree(materials);
  FreeBuoyTree(buoys);
  FreeConnectorTree(connectors);
  FreeAnchorTree(anchors);
}

// Keys that the forms have no field for survive an edit and a save: the
// library keeps what the user wrote.
TEST_F(ObjectsTest, KeysWithoutAFormFieldSurviveSaving) {
  // Replaces the library that SetUp wrote. The sheet still holds the old rows until it is reloaded
  // below.
  std::ofstream(Db("material.db")) << "materials\n"
                                       "    nylon\n"
                                       "        category=ropes\n"
                                       "        diam=0.019\n"
                                       "        w=2.35\n"
                                       "        wet=0.28\n"
                                       "        cmn=2\n"
                                       "        nu=0.4\n"
                                       "        e=3e9\n"
                                       "        color=yellow\n"
                                       "end\n";
  std::ofstream(Db("connect.db")) << "connectors\n"
                                      "    release\n"
                                      "        category=instruments\n"
                                      "        wet=210\n"
                                      "        length=0.85\n"
                                      "        am=12\n"
                                      "        comment=\"acoustic release\"\n"
                                      "end\n";
  ASSERT_EQ(ReloadObjectSheet(material_sheet), 0u);
  ASSERT_EQ(ReloadObjectSheet(connector_sheet), 0u);
  // Edit a form field of each, so that the rows are rewritten.
  Select(material_sheet, "nylon");
  // Changes the diameter from 0.019 to 0.02. The keys w, cmn, nu, e and color have to survive the
  // rewriting of this row.
  Type(material_sheet, 1, "0.02");
  UpdateObject(nullptr, material_sheet);
  Select(connector_sheet, "release");
  // Field 1 of a connector is its wet weight, changed here from 210 to 200. The keys length and am
  // are the ones at risk.
  Type(connector_sheet, 1, "200");
  UpdateObject(nullptr, connector_sheet);
  ASSERT_EQ(WriteDatabases(), 0);

  Tree *materials = TreeCreate(MaterialCompare);
  Tree *connectors = TreeCreate(ConnectorCompare);
  ASSERT_EQ(ReadDatabaseFile(Db("material.db").c_str(), materials, nullptr, nullptr, nullptr), 0u);
  ASSERT_EQ(ReadDatabaseFile(Db("connect.db").c_str(), nullptr, nullptr, connectors, nullptr), 0u);
  Material *nylon = FindMaterial(materials, "nylon");
  ASSERT_NE(nylon, nullptr);
  // The edited value comes first, then the keys that could have been lost.
  EXPECT_EQ(nylon->d, 0.02);
  EXPECT_EQ(nylon->w, 2.35);
  EXPECT_EQ(nylon->Cmn, 2.0);
  EXPECT_EQ(nylon->nu, 0.4);
  EXPECT_EQ(nylon->E, 3e9);
  EXPECT_EQ(nylon->color, "yellow");
  Connector *release = FindConnector(connectors, "release");
  ASSERT_NE(release, nullptr);
  EXPECT_EQ(release->wet, 200.0);
  EXPECT_EQ(release->length, 0.85);
  EXPECT_EQ(release->am, 12.0);
  EXPECT_EQ(release->comment, "acoustic release");
  FreeMaterialTree(materials);
  FreeConnectorTree(connectors);
}

TEST_F(ObjectsTest, WrittenFileLayout) {
  Material *own = CreateMaterial("mine");  // category "user"
  // Adds the object to the sheet the way a model's objects are added. Since its category is
  // "user", it must show in the sheet but stay out of the library file.
  ObjectIterator(own, material_sheet);
  ASSERT_EQ(WriteObjectSheet(nullptr, material_sheet), 0);
  std::string text = Slurp(Db("material.db"));
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("materials\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), "end\n");
  EXPECT_EQ(text.find("mine"), std::string::npos);
  // Names are indented by four blanks and keys by eight, and the category comes before the type.
  // The text is matched across line ends to fix that order as well.
  EXPECT_NE(text.find("    chain\n        category=chains\n        type=linear\n"),
            std::string::npos);
  EXPECT_NE(text.find("        EA=12345678\n"), std::string::npos);
  EXPECT_NE(text.find("        comment=\"long link\"\n"), std::string::npos);
  // Both the name and the category contain a blank, so both need quotes. Single words such as
  // chain are written without them.
  EXPECT_NE(text.find("    \"3/8 wire\"\n        category=\"wire ropes\"\n"), std::string::npos);
  EXPECT_NE(text.find("        T=2e6 * e\n"), std::string::npos);
  EXPECT_EQ(text.find("Tee="), std::string::npos);  // empty cell: no line
  DestroyMaterial(own);
}

TEST_F(ObjectsTest, CopyNewAndDeleteRows) {
  Select(material_sheet, "chain");
  CopyVarloObject(nullptr, material_sheet);
  // Both start at -1, so two missing rows could not pass the check that the copy directly follows
  // its source.
  int chain_index = -1, copy_index = -1;
  EXPECT_EQ(CategoryOf(material_sheet, "chain", &chain_index), "chains");
  EXPECT_EQ(CategoryOf(material_sheet, "chain_copy", &copy_index), "chains");
  EXPECT_EQ(copy_index, chain_index + 1);
  // Column 0 is left out because the names must differ.
  for (int c = 1; c <= 16; ++c)
    EXPECT_EQ(Cell(material_sheet, "chain_copy", c), Cell(material_sheet, "chain", c)) << c;
  EXPECT_EQ(material_sheet->entries->dirty, 0);

  Select(material_sheet, "kevlar");
  // The new object goes into the category of the selected row, here ropes, and the form is emptied
  // for it.
  NewObject(nullptr, material_sheet);
  EXPECT_EQ(CategoryOf(material_sheet, "unnamed"), "ropes");
  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(materials_entries[4].widget)), "");
  EXPECT_EQ(Cell(material_sheet, "unnamed", 5), "");

  // A category goes only after Yes; an object at once.
  int objects = Objects(material_sheet);
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_NO); };
  SelectCategory(material_sheet, "ropes");
  DeleteVarloObject(nullptr, material_sheet);
  EXPECT_EQ(Objects(material_sheet), objects);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text, "delete entire category?");
  g_answer = [](GtkDialog *, const std::string &) { return int(GTK_RESPONSE_YES); };
  // The category is still selected after the refusal, so the second attempt needs no new
  // selection.
  DeleteVarloObject(nullptr, material_sheet);
  EXPECT_EQ(Objects(material_sheet), objects - 2);
  EXPECT_EQ(CategoryOf(material_sheet, "kevlar"), "");
  // Cleared so that the check below sees only what deleting a single object brings up.
  g_seen.clear();
  Select(material_sheet, "chain_copy");
  DeleteVarloObject(nullptr, material_sheet);
  EXPECT_EQ(CategoryOf(material_sheet, "chain_copy"), "");
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(material_sheet->modified, 1);

  NewCategory(nullptr, material_sheet);
  GtkTreeIter row;
  // The object called "unnamed" went away with its category, and this lookup searches the category
  // rows only.
  ASSERT_TRUE(FindCategoryRow(material_sheet, "unnamed", &row));

  // Renaming in place: the name cell's edit is stored.
  ASSERT_TRUE(FindObjectRow(material_sheet, "chain", &row));
  // The "edited" signal names its row by a path string, so the row is converted to one first.
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(material_sheet->store), &row);
  gchar *where = gtk_tree_path_to_string(path);
  gtk_tree_path_free(path);
  GtkTreeViewColumn *column = gtk_tree_view_get_column(GTK_TREE_VIEW(material_sheet->view), 0);
  GList *cells = gtk_tree_view_column_get_cell_renderers(column);
  testing::internal::CaptureStdout();
  // Emitting the signal does what finishing an edit in the cell does, without needing keyboard
  // focus or key events.
  g_signal_emit_by_name(cells->data, "edited", where, "stud link");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The list belongs to the caller but the renderers in it belong to the column, so only the list
  // is freed.
  g_list_free(cells);
  g_free(where);
  EXPECT_EQ(CategoryOf(material_sheet, "stud link"), "chains");
  // The old name must be gone, otherwise the edit would have added a row and not renamed one.
  EXPECT_EQ(CategoryOf(material_sheet, "chain"), "");
}

TEST_F(ObjectsTest, FileReadWithErrorsIsKeptBeforeReplacing) {
  // The first object is sound and the second has a value that breaks off after the bracket, so the
  // read succeeds only in part. Saving such a sheet would drop what could not be read.
  const std::string broken =
      "materials\n"
      "    chain\n"
      "        category=chains\n"
      "        mass=9.1\n"
      "    rope\n"
      "        mass=(\n"
      "end\n";
  std::ofstream(Db("material.db")) << broken;
  g_seen.clear();
  // The reader's complaints are expected here, so they are kept out of the test output.
  testing::internal::CaptureStderr();
  EXPECT_GT(ReloadObjectSheet(material_sheet), 0u);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(g_seen.empty());  // the reader's errors were shown
  // Objects read without errors are still loaded.
  EXPECT_EQ(CategoryOf(material_sheet, "chain"), "chains");
  ASSERT_EQ(WriteObjectSheet(nullptr, material_sheet), 0);
  // The backup must equal the faulty file byte for byte, so that the user can still recover the
  // part that was not read.
  EXPECT_EQ(Slurp(Db("material.db.bak")), broken);
  EXPECT_NE(Slurp(Db("material.db")).find("    chain\n"), std::string::npos);
  // The test home is shared, so the backup is not left behind for other tests.
  std::remove(Db("material.db.bak").c_str());
}

TEST_F(ObjectsTest, WithoutSelectionButtonsDoNothing) {
  gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(anchor_sheet->view)));
  // The four handlers share one signature, so the list has a single element type and one loop can
  // call them.
  for (auto action : {NewObject, UpdateObject, DeleteVarloObject, CopyVarloObject})
    action(nullptr, anchor_sheet);
  EXPECT_EQ(Objects(anchor_sheet), 2);
  EXPECT_EQ(Categories(anchor_sheet), 2);
  EXPECT_EQ(anchor_sheet->modified, 0);
  EXPECT_TRUE(g_seen.empty());
}

TEST_F(ObjectsTest, ChangedFormIsOfferedForRecording) {
  // The answer No runs first and Yes second. Reloading the sheet in each round puts the clump's
  // mass back to 900 whatever the round before recorded.
  for (int answer : {int(GTK_RESPONSE_NO), int(GTK_RESPONSE_YES)}) {
    ASSERT_EQ(ReloadObjectSheet(anchor_sheet), 0u);
    g_seen.clear();
    g_answer = [answer](GtkDialog *, const std::string &) { return answer; };
    Select(anchor_sheet, "clump");
    // Field 0 is the mass. Typing makes the form dirty, and selecting another row is then what
    // brings up the question.
    Type(anchor_sheet, 0, "950");
    Select(anchor_sheet, "danforth");
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].text, "Changes to current object not recorded. Record now?");
    EXPECT_EQ(Cell(anchor_sheet, "clump", 1), answer == GTK_RESPONSE_YES ? "950" : "900");
    // The new row is shown after either answer, since the question is about recording the old
    // values and not about staying on the old row.
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(anchors_entries[0].widget)), "40");
    // After No the typed 950 is dropped and the form counts as unchanged, so the next selection
    // doesn't ask again.
    EXPECT_EQ(anchor_sheet->entries->dirty, 0);
  }
}

TEST_F(ObjectsTest, DuplicatesQuestionAnsweredEachWay) {
  // The model clashes with the library twice, on chain and on kevlar. A plain answer is therefore
  // asked for twice, and an answer for all only once. Closing the dialog also ends the questions
  // and leaves both names alone.
  struct Case {
    int answer;                // what the question is answered
    int asked;                 // how often it is asked
    const char *chain_name;    // the model's chain afterwards
    const char *kevlar_name;   // the model's kevlar afterwards
    int remembered;            // gfDuplicatePref afterwards
  } const cases[] = {
      {DuplicateRename, 2, "chain_2", "kevlar_1", 0},
      {DuplicateRenameAll, 1, "chain_2", "kevlar_1", 1},
      {DuplicateUseGlobal, 2, "chain", "kevlar", 0},
      {DuplicateUseGlobalAll, 1, "chain", "kevlar", 2},
      {GTK_RESPONSE_DELETE_EVENT, 1, "chain", "kevlar", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.answer);
    ASSERT_EQ(ReloadObjectSheet(material_sheet), 0u);
    // With chain_1 already in use the renamed chain has to become chain_2, while kevlar gets the
    // first free number, kevlar_1.
    Material *taken = CreateMaterial("chain_1");  // already in the sheet
    taken->category = "spares";
    ObjectIterator(taken, material_sheet);
    DestroyMaterial(taken);

    Problem *model = CreateProblem();
    model->material_tree = TreeCreate(MaterialCompare);
    for (const char *name : {"chain", "kevlar", "nylon"}) {
      Material *m = CreateMaterial(name);
      // The value 777 marks the model's objects, so a cell shows at once whether it came from the
      // model or from the library.
      m->EA = 777;
      TreeInsert(model->material_tree, m);
    }
    g_seen.clear();
    g_answer = [&c](GtkDialog *, const std::string &role) {
      EXPECT_EQ(role, "duplicates");
      return c.answer;
    };
    int added = MergeModelObjects(model);
    EXPECT_EQ(static_cast<int>(g_seen.size()), c.asked);
    // Stops the test before the first entry is read from an empty log.
    ASSERT_FALSE(g_seen.empty());
    EXPECT_NE(g_seen[0].text.find("Object named 'chain' already exists"), std::string::npos);
    // The cases run in order without resetting this value in between. The third one is asked twice
    // although the second left 1 behind, so an answer for all holds for one merge only.
    EXPECT_EQ(gfDuplicatePref, c.remembered);

    // The model's tree holds its objects under their (new) names.
    Material *chain = FindMaterial(model->material_tree, c.chain_name);
    Material *kevlar = FindMaterial(model->material_tree, c.kevlar_name);
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(kevlar, nullptr);
    // A new name changes an object's place in a sorted tree. The stored size and the number of
    // objects actually visited must both stay 3, so none is lost or held twice.
    EXPECT_EQ(TreeSize(model->material_tree), 3);
    EXPECT_EQ(TreeObjects(model->material_tree).size(), 3u);

    bool renamed = std::string(c.chain_name) != "chain";
    // After renaming, chain_2, kevlar_1 and nylon are added, which makes 3. Otherwise the
    // library's objects stand in for the first two and nylon alone is added.
    EXPECT_EQ(added, renamed ? 3 : 1);  // nylon never clashes
    EXPECT_EQ(CategoryOf(material_sheet, "nylon"), "user");
    EXPECT_EQ(Cell(material_sheet, "chain", 9), "12345678");  // library's own object
    if (renamed) {
      EXPECT_EQ(CategoryOf(material_sheet, c.chain_name), "user");
      EXPECT_EQ(Cell(material_sheet, c.chain_name, 9), "777");
      EXPECT_EQ(CategoryOf(material_sheet, c.kevlar_name), "user");
    } else {
      EXPECT_EQ(CategoryOf(material_sheet, "chain_2"), "");
      EXPECT_EQ(CategoryOf(material_sheet, "kevlar_1"), "");
    }
    FreeProblem(model);
  }
}

TEST_F(ObjectsTest, ModelTextOfUsedObjects) {
  Material *own = CreateMaterial("mine");
  own->EA = 3e5;
  ObjectIterator(own, material_sheet);
  // The row outlives the object, so the text written below comes from the sheet and not from this
  // Material.
  DestroyMaterial(own);

  std::string out;
  testing::internal::CaptureStdout();
  // With 0 as the last argument only the model's own object is written. The library's chain is
  // left out, and a name found nowhere is skipped without a message.
  WriteMaterials({"mine", "chain", "nosuch"}, &out, 0);
  std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Materials\n    mine\n", 0), 0u);
  EXPECT_EQ(out.find("chain"), std::string::npos);
  EXPECT_EQ(out.find("category"), std::string::npos);
  EXPECT_EQ(out.find("nosuch"), std::string::npos);
  EXPECT_EQ(said, "");  // nothing on the terminal in normal use

  out.clear();
  testing::internal::CaptureStdout();
  // With 1 the library objects are written out in full as well, so the text can be read without
  // the libraries.
  WriteMaterials({"mine", "chain"}, &out, 1);
  WriteAnchors({"clump"}, &out, 1);
  testing::internal::GetCapturedStdout();
  // One closing line is added after both sections, which turns the collected text into a complete
  // file for the reader.
  out += "end\n";
  // The text reads back as the objects it came from.
  std::string path = TestHome() + "/model-objects.vlo";
  std::ofstream(path) << out;
  Tree *materials = TreeCreate(MaterialCompare);
  Tree *anchors = TreeCreate(AnchorCompare);
  ASSERT_EQ(ReadDatabaseFile(path.c_str(), materials, nullptr, nullptr, anchors), 0u) << out;
  ASSERT_NE(FindMaterial(materials, "mine"), nullptr);
  EXPECT_DOUBLE_EQ(FindMaterial(materials, "mine")->EA, 3e5);
  ASSERT_NE(FindMaterial(materials, "chain"), nullptr);
  // The chain's EA comes back with all of its digits, as it does in a library file.
  EXPECT_DOUBLE_EQ(FindMaterial(materials, "chain")->EA, 12345678);
  ASSERT_NE(FindAnchor(anchors, "clump"), nullptr);
  EXPECT_DOUBLE_EQ(FindAnchor(anchors, "clump")->wet, 7700);
  FreeMaterialTree(materials);
  FreeAnchorTree(anchors);
}

TEST_F(ObjectsTest, ScreenshotsOfDatabasePages) {
  // Ties each notebook page to the sheet on it and to an object whose values fill the form for the
  // picture.
  struct Page {
    int index;
    ObjectSheet *sheet;
    const char *object;
    const char *file;
  } const pages[] = {{1, material_sheet, "chain", "page-materials.png"},
                     {2, connector_sheet, "shackle", "page-attachments.png"},
                     {3, buoy_sheet, "spar", "page-buoys.png"},
                     {4, anchor_sheet, "clump", "page-anchors.png"}};
  for (const Page &p : pages) {
    // The page is shown before the object is selected, so that both are in place when the picture
    // is taken.
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), p.index);
    Select(p.sheet, p.object);
    GdkPixbuf *shot = SaveScreenshot(toplevel, p.file);
    ASSERT_NE(shot, nullptr) << p.file;
    // A blank or undrawn window would have very few colours, so more than three shows that
    // something was drawn.
    EXPECT_GT(DistinctColours(shot), 3) << p.file;
    g_object_unref(shot);
  }
  // The window is shared between tests, so the first page is brought back.
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 0);
}

// A number field holding no number, or an impossible value, is marked red
// with the reason as its tooltip when the user leaves it, and the object
// refuses it; the right value clears the mark and is taken.
TEST_F(ObjectsTest, BadFieldIsMarkedWhenLeftAndRefused) {
  gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook), 1);
  // GTK reports that a field was left only while its window has the focus. Without this the marks
  // below would not appear.
  gdk_window_focus(toplevel->window, GDK_CURRENT_TIME);
  PumpEvents();
  Select(material_sheet, "chain");
  GtkWidget *diam = materials_entries[1].widget;
  GtkWidget *mass = materials_entries[4].widget;
  // Covers text that is no number, a number out of range, and a number followed by extra text. The
  // last one must not be cut short and accepted as 0.02.
  const struct {
    const char *typed;
    const char *why;
  } kBad[] = {{"xyz", "'xyz' is not a number"},
              {"-0.02", "'-0.02' must not be negative"},
              {"0.02 m", "'0.02 m' is not a number"}};
  for (const auto &b : kBad) {
    g_seen.clear();
    // The previous round ended in the mass field, so the focus has to come back here before it can
    // leave again.
    gtk_widget_grab_focus(diam);
    PumpEvents();
    gtk_entry_set_text(GTK_ENTRY(diam), b.typed);
    gtk_widget_grab_focus(mass);  // leave the field as a user does
    PumpEvents();
    EXPECT_TRUE(NumberEntryMarked(diam)) << b.typed;
    gchar *tip = gtk_widget_get_tooltip_text(diam);
    EXPECT_STREQ(tip, b.why);
    g_free(tip);
    // The red comes from a change to the widget's own style. The flag shows that a background
    // colour has been set there for the normal state.
    GtkRcStyle *style = gtk_widget_get_modifier_style(diam);
    EXPECT_TRUE(style->color_flags[GTK_STATE_NORMAL] & GTK_RC_BASE);
    UpdateObject(nullptr, material_sheet);
    ASSERT_EQ(g_seen.size(), 1u);
    // The message names the field by its label and gives the same reason as the tooltip, because
    // the user may have several fields open to correct.
    EXPECT_NE(g_seen[0].text.find(std::string("diam(m): ") + b.why), std::string::npos)
        << g_seen[0].text;
    // The refused value must not have reached the row.
    EXPECT_EQ(Cell(material_sheet, "chain", 2), "0.02");
  }
  SaveScreenshot(toplevel, "bad-library-field.png");
  gtk_entry_set_text(GTK_ENTRY(diam), "0.03");
  // The mark goes away as soon as the text is right, without the field being left. The usual
  // tooltip comes back with it.
  EXPECT_FALSE(NumberEntryMarked(diam));
  gchar *tip = gtk_widget_get_tooltip_text(diam);
  EXPECT_STREQ(tip, "material diameter");
  g_free(tip);
  g_seen.clear();
  UpdateObject(nullptr, material_sheet);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_EQ(Cell(material_sheet, "chain", 2), "0.03");
}

// Names and categories that are reserved words of the model language are
// quoted when a library is written, so it reads back with the same objects.
TEST_F(ObjectsTest, ReservedWordsReadBackFromAWrittenLibrary) {
  // Without quotes the first name would read as the end of the section and cut the library short.
  // Both categories are reserved words as well.
  std::ofstream(Db("anchor.db")) << "anchors\n"
                                    "    \"end\"\n"
                                    "        category=\"subsurface\"\n"
                                    "        mass=100\n"
                                    "    \"sphere\"\n"
                                    "        category=\"random\"\n"
                                    "        wet=50\n"
                                    "end\n";
  ASSERT_EQ(ReloadObjectSheet(anchor_sheet), 0u);
  ASSERT_EQ(CategoryOf(anchor_sheet, "end"), "subsurface");
  ASSERT_EQ(WriteObjectSheet(nullptr, anchor_sheet), 0);
  std::ifstream in(Db("anchor.db"));
  std::stringstream text;
  text << in.rdbuf();
  // The quotes are looked for in the raw text, and the same text is printed if reading it back
  // fails.
  EXPECT_NE(text.str().find("category=\"subsurface\"\n"), std::string::npos) << text.str();
  Tree *anchors = TreeCreate(AnchorCompare);
  ASSERT_EQ(ReadDatabaseFile(Db("anchor.db").c_str(), nullptr, nullptr, nullptr, anchors), 0u)
      << text.str();
  // Both objects must be there. A name that had been taken for a keyword would change this count
  // or cause a reading error.
  EXPECT_EQ(TreeSize(anchors), 2);
  Anchor *end = FindAnchor(anchors, "end");
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(end->category, "subsurface");
  EXPECT_DOUBLE_EQ(end->m, 100);
  Anchor *sphere = FindAnchor(anchors, "sphere");
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->category, "random");
  EXPECT_DOUBLE_EQ(sphere->wet, 50);
  FreeAnchorTree(anchors);
}
