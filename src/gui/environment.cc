// Environment panel: building, clearing, filling, writing and the current
// profile database.
#include "gui/environment.h"

#include <cstring>

#include "gui/duplicates.h"
#include "gui/shell.h"
#include "gui/list.h"
#include "gui/util.h"

// Builds the environment form and moves its values between the widgets, a model's Environment and
// model text. The state is kept in envparam: BuildEnvironment creates the profile store before the
// widgets that show it, and the other functions work on those widgets. A current is either a typed
// constant or a profile row, and two change handlers clear one when the other is set.
// FillEnvironment goes from model to widgets and may add profiles; WriteEnvironment goes the other
// way, with EnvironmentFieldErrors as the check to run before it. ReadCurrentDatabase and
// SaveProfileDatabase move the profiles between the store and the database file.
EnvironmentPanel envparam;

// The order counts: FillEnvironment sets entries 0 to 4 by index, WriteEnvironment pairs them with
// its kKeys, and entry 0 carries the depth handler and is read by the layout page. A field moved
// here must be moved in those places too, or a density would be written as a depth.
EntryField env_entries[5] = {
    {.label = "water depth (m)", .tooltip = "water depth (m)", .check = CheckPositive},
    {.label = "water density (kg/m^3)", .tooltip = "water density (kg/m^3)",
     .check = CheckPositive},
    {.label = "gravity (m/s^2)", .tooltip = "acceleration of gravity (typically 9.81) (m/s^2)",
     .check = CheckPositive},
    {.label = "bottom stiffness (N/m/m)", .tooltip = "spring stiffness of bottom (N/m/m)",
     .check = CheckNonNegative},
    {.label = "bottom damping", .tooltip = "damping ratio of bottom", .check = CheckNonNegative},
};

namespace {

// The index is shared with kMethods in WriteEnvironment and with the rows set in FillEnvironment:
// 0 wave follower, 1 imposed motion (written as "velocity"), 2 morison.
const char *const kForcings[] = {"wave follower", "imposed motion", "morison"};

// The number entries outside the environment table, with the label that
// names them in messages and what they accept.
struct LooseField {
  // Address of the panel's pointer, not the widget itself: the table is initialised before the
  // widgets exist, so the pointer is read when the table is used.
  GtkWidget **entry;
  const char *label;
  int check;
  const char *tooltip;
};
// EnvironmentFieldErrors takes amplitude and period as elements 4 and 5, so new fields belong
// after them, or those two indices must change.
const LooseField kLooseFields[] = {
    {&envparam.x_current, "x current (m/s)", CheckAnyNumber, "constant current along x (m/s)"},
    {&envparam.y_current, "y current (m/s)", CheckAnyNumber, "constant current along y (m/s)"},
    {&envparam.x_wind, "x wind (m/s)", CheckAnyNumber, "wind speed along x (m/s)"},
    {&envparam.y_wind, "y wind (m/s)", CheckAnyNumber, "wind speed along y (m/s)"},
    {&envparam.amplitude, "wave amplitude (m)", CheckNonNegative,
     "amplitude of the wave or of the imposed motion (m)"},
    {&envparam.period, "period (s)", CheckPositive, "period of the wave or of the imposed motion (s)"},
};

// The iterator of profile `row`; false past the end.
bool ProfileIter(int row, GtkTreeIter *iter) {
  // The null parent makes row count the top-level rows of the store. The test for a negative row
  // lets callers pass the -1 of SelectedProfile or FindProfile straight in.
  return row >= 0 &&
         gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(envparam.profiles), iter, nullptr, row);
}

// Text of column `column` of profile `row`.
std::string ProfileText(int row, int column) {
  GtkTreeIter iter;
  if (!ProfileIter(row, &iter)) return "";
  gchar *text = nullptr;
  // gtk_tree_model_get hands back a copy of the string, which is freed below; a cell without text
  // gives null and becomes "" here.
  gtk_tree_model_get(GTK_TREE_MODEL(envparam.profiles), &iter, column, &text, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// Row number of the profile selected in the profiles page, or -1.
int SelectedProfile() {
  if (!envparam.profile_view) return -1;
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(envparam.profile_view));
  GtkTreeIter iter;
  if (!gtk_tree_selection_get_selected(selection, nullptr, &iter)) return -1;
  // The store is flat, so the path has a single index, which is the row number. The indices belong
  // to the path, hence the read before it is freed.
  GtkTreePath *path = gtk_tree_model_get_path(GTK_TREE_MODEL(envparam.profiles), &iter);
  int row = gtk_tree_path_get_indices(path)[0];
  gtk_tree_path_free(path);
  return row;
}

// A current entry was typed into: the constant replaces the profile.
void CurrentTyped(GtkEditable *, gpointer combo) {
  // Return when the text changed because ProfileChosen emptied it: clearing the combo box then
  // would undo the choice the user has just made.
  if (envparam.clearing) return;
  envparam.clearing = 1;
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), -1);
  envparam.clearing = 0;
}

// A profile was chosen: it replaces the constant.
void ProfileChosen(GtkComboBox *combo, gpointer entry) {
  // A combo box also emits "changed" when it is set to no row, which must leave the typed constant
  // alone; so a negative active row is ignored along with the changes made by CurrentTyped.
  if (envparam.clearing || gtk_combo_box_get_active(combo) < 0) return;
  envparam.clearing = 1;
  gtk_entry_set_text(GTK_ENTRY(entry), "");
  envparam.clearing = 0;
}

// A combo box over the profile names.
GtkWidget *ProfileCombo() {
  GtkWidget *combo = gtk_combo_box_new_with_model(GTK_TREE_MODEL(envparam.profiles));
  GtkCellRenderer *cell = gtk_cell_renderer_text_new();
  gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(combo), cell, TRUE);
  gtk_cell_layout_set_attributes(GTK_CELL_LAYOUT(combo), cell, "text", 0, nullptr);
  // A long profile name is shortened with an ellipsis rather than widening
  // the panel past the screen; the list shows it whole.
  g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 6, nullptr);
  gtk_widget_set_size_request(combo, 80, -1);
  return combo;
}

// An entry of `width` characters.
GtkWidget *Entry(int width) {
  GtkWidget *entry = gtk_entry_new();
  gtk_entry_set_width_chars(GTK_ENTRY(entry), width);
  return entry;
}

// Attach `widget` to `table` at (column, row).
void Put(GtkWidget *table, GtkWidget *widget, int column, int row) {
  gtk_table_attach(GTK_TABLE(table), widget, column, column + 1, row, row + 1, GTK_FILL, GTK_FILL,
                   2, 1);
}

// Leaving the water depth entry recomputes the layout totals.
gboolean DepthLeft(GtkWidget *, GdkEventFocus *, gpointer) {
  // The layout page assigns this hook after the panel has been built, hence the null test.
  // Returning FALSE lets the entry's other focus handlers run as well.
  if (depth_changed) depth_changed();
  return FALSE;
}

// Signal adapters of the profile page.
void NewClicked(GtkButton *, gpointer) { NewProfile(); }
void ApplyClicked(GtkButton *, gpointer) { UpdateProfile(); }
void DeleteClicked(GtkButton *, gpointer) { DeleteProfile(); }
void SaveClicked(GtkButton *, gpointer) { SaveProfileDatabase(); }
void SelectionChanged(GtkTreeSelection *, gpointer) { ChangeSelectedProfile(); }
void NameEdited(GtkCellRendererText *, gchar *path, gchar *text, gpointer) {
  GtkTreeIter iter;
  if (gtk_tree_model_get_iter_from_string(GTK_TREE_MODEL(envparam.profiles), &iter, path))
    gtk_list_store_set(envparam.profiles, &iter, 0, text, -1);
}

// An image button with a tooltip.
GtkWidget *ImageButton(const char *stock, const char *tip, GtkTooltips *tips, GCallback cb) {
  GtkWidget *button = gtk_button_new();
  gtk_container_add(GTK_CONTAINER(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_BUTTON));
  gtk_tooltips_set_tip(tips, button, tip, nullptr);
  g_signal_connect(button, "clicked", cb, nullptr);
  return button;
}

// The "current profiles" page.
GtkWidget *BuildProfilesPage() {
  GtkWidget *page = gtk_hbox_new(FALSE, 4);
  envparam.profile_view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(envparam.profiles));
  GtkCellRenderer *name = gtk_cell_renderer_text_new();
  // Names are edited in place in the list; expressions change through the points list and the
  // apply button.
  g_object_set(name, "editable", TRUE, nullptr);
  g_signal_connect(name, "edited", G_CALLBACK(NameEdited), nullptr);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(envparam.profile_view), -1, "name",
                                              name, "text", 0, nullptr);
  gtk_tree_view_insert_column_with_attributes(GTK_TREE_VIEW(envparam.profile_view), -1,
                                              "expression", gtk_cell_renderer_text_new(), "text",
                                              1, nullptr);
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(envparam.profile_view));
  gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
  g_signal_connect(selection, "changed", G_CALLBACK(SelectionChanged), nullptr);
  GtkWidget *scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_AUTOMATIC);
  gtk_container_add(GTK_CONTAINER(scroll), envparam.profile_view);
  gtk_widget_set_size_request(scroll, 300, 180);
  gtk_box_pack_start(GTK_BOX(page), scroll, TRUE, TRUE, 0);

  GtkWidget *right = gtk_vbox_new(FALSE, 2);
  GtkWidget *buttons = gtk_hbox_new(FALSE, 2);
  GtkTooltips *tips = gtk_tooltips_new();
  gtk_box_pack_start(GTK_BOX(buttons),
                     ImageButton(GTK_STOCK_NEW, "create new profile", tips, G_CALLBACK(NewClicked)),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     ImageButton(GTK_STOCK_APPLY, "accept changes to current profile", tips,
                                 G_CALLBACK(ApplyClicked)),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     ImageButton(GTK_STOCK_DELETE, "delete current profile", tips,
                                 G_CALLBACK(DeleteClicked)),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(buttons),
                     ImageButton(GTK_STOCK_SAVE, "save profile database", tips,
                                 G_CALLBACK(SaveClicked)),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(right), buttons, FALSE, FALSE, 0);
  const char *columns[] = {"depth", "%.0f", "current", "%.2f", nullptr};
  GtkWidget *box = nullptr;
  envparam.points = MakeList(columns, &box, 1);
  gtk_widget_set_size_request(box, 100, 180);
  gtk_box_pack_start(GTK_BOX(right), box, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(page), right, FALSE, FALSE, 0);
  return page;
}

// A name "userNNNN" not yet taken, or "" when all 2000 are.
std::string FreeUserName() {
  char name[16];
  for (int i = 0; i < 2000; ++i) {
    g_snprintf(name, sizeof name, "user%04d", i);
    if (FindProfile(name) < 0) return name;
  }
  return "";
}

}  // namespace

std::string CurrentDatabasePath() { return DatabasePath("current.db"); }

GtkWidget *BuildEnvironment() {
  envparam = EnvironmentPanel();
  // The store has to exist before ProfileCombo and BuildProfilesPage, which attach their views to
  // it. Column 0 is the name, column 1 the expression.
  envparam.profiles = gtk_list_store_new(2, G_TYPE_STRING, G_TYPE_STRING);
  envparam.frame = gtk_frame_new("Environment");
  GtkWidget *book = gtk_notebook_new();
  gtk_notebook_set_tab_pos(GTK_NOTEBOOK(book), GTK_POS_TOP);
  gtk_container_add(GTK_CONTAINER(envparam.frame), book);

  GtkWidget *basic = gtk_vbox_new(FALSE, 2);
  GtkWidget *top = gtk_hbox_new(FALSE, 4);
  envparam.table = MakeEntryTable(env_entries, nullptr, nullptr, 5, 5, 1);
  for (const EntryField &f : env_entries)
    if (f.widget) gtk_entry_set_width_chars(GTK_ENTRY(f.widget), 7);
  gtk_box_pack_start(GTK_BOX(top), envparam.table->table, FALSE, FALSE, 0);
  g_signal_connect(env_entries[0].widget, "focus-out-event", G_CALLBACK(DepthLeft), nullptr);

  GtkWidget *currents = gtk_table_new(5, 3, FALSE);
  Put(currents, gtk_label_new("constant"), 1, 0);
  Put(currents, gtk_label_new("profile"), 2, 0);
  Put(currents, gtk_label_new("x current (m/s)"), 0, 1);
  Put(currents, envparam.x_current = Entry(6), 1, 1);
  Put(currents, envparam.x_profile = ProfileCombo(), 2, 1);
  Put(currents, gtk_label_new("y current (m/s)"), 0, 2);
  Put(currents, envparam.y_current = Entry(6), 1, 2);
  Put(currents, envparam.y_profile = ProfileCombo(), 2, 2);
  Put(currents, gtk_label_new("x wind (m/s)"), 0, 3);
  Put(currents, envparam.x_wind = Entry(6), 1, 3);
  Put(currents, gtk_label_new("y wind (m/s)"), 0, 4);
  Put(currents, envparam.y_wind = Entry(6), 1, 4);
  // These four connections tie a constant to the profile box of the same axis. The partner widget
  // travels as the user data, so one pair of handlers serves both axes.
  g_signal_connect(envparam.x_current, "changed", G_CALLBACK(CurrentTyped), envparam.x_profile);
  g_signal_connect(envparam.y_current, "changed", G_CALLBACK(CurrentTyped), envparam.y_profile);
  g_signal_connect(envparam.x_profile, "changed", G_CALLBACK(ProfileChosen), envparam.x_current);
  g_signal_connect(envparam.y_profile, "changed", G_CALLBACK(ProfileChosen), envparam.y_current);
  gtk_box_pack_start(GTK_BOX(top), currents, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(basic), top, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(basic), gtk_hseparator_new(), FALSE, FALSE, 2);

  GtkWidget *line = gtk_hbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new("forcing type"), FALSE, FALSE, 2);
  envparam.forcing = gtk_combo_box_new_text();
  for (const char *f : kForcings) gtk_combo_box_append_text(GTK_COMBO_BOX(envparam.forcing), f);
  gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), 0);
  gtk_box_pack_start(GTK_BOX(line), envparam.forcing, FALSE, FALSE, 2);
  // The two buttons form one group: setting one releases the other, which is why WriteEnvironment
  // can decide by reading random alone.
  envparam.random = gtk_radio_button_new_with_label(nullptr, "random");
  envparam.regular =
      gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(envparam.random), "regular");
  gtk_box_pack_start(GTK_BOX(line), envparam.random, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), envparam.regular, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(basic), line, FALSE, FALSE, 0);
  line = gtk_hbox_new(FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new("wave amplitude (m)"), FALSE, FALSE, 2);
  envparam.amplitude = Entry(8);
  gtk_box_pack_start(GTK_BOX(line), envparam.amplitude, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(line), gtk_label_new("period (s)"), FALSE, FALSE, 2);
  envparam.period = Entry(8);
  gtk_box_pack_start(GTK_BOX(line), envparam.period, FALSE, FALSE, 2);
  gtk_box_pack_start(GTK_BOX(basic), line, FALSE, FALSE, 0);
  gtk_notebook_append_page(GTK_NOTEBOOK(book), basic, gtk_label_new("basic"));
  gtk_notebook_append_page(GTK_NOTEBOOK(book), BuildProfilesPage(),
                           gtk_label_new("current profiles"));
  // This must follow the creation of the six entries, since kLooseFields reads their pointers from
  // envparam here.
  for (const LooseField &f : kLooseFields) WatchNumberEntry(*f.entry, f.check, f.tooltip);
  ReadCurrentDatabase();
  gtk_widget_show_all(envparam.frame);
  return envparam.frame;
}

void ClearEnvironment() {
  ClearEntryTable(envparam.table);
  ClearList(envparam.points);
  // The currents, wind and waves belong to the model as much as the table
  // does: a model opened after another must not inherit them.
  for (GtkWidget *w : {envparam.x_current, envparam.y_current, envparam.x_wind, envparam.y_wind,
                       envparam.amplitude, envparam.period})
    gtk_entry_set_text(GTK_ENTRY(w), "");
  gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.x_profile), -1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.y_profile), -1);
  gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), -1);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(envparam.regular), TRUE);
}

// Chooses between the two forms of a current. A value without an expression, or with a constant
// one, goes to the entry as a number. Anything else becomes a row of the profile store, found or
// added, and the box is set to it; that change makes ProfileChosen empty the entry.
void FillCurrent(const VarExpr &value, GtkWidget *entry, GtkWidget *combo) {
  if (!value.expr || IsConstant(value.expr.get())) {
    SetNumericText(entry, "%.3f", value.value, 1);
    return;
  }
  int row = -1;
  if (!value.name.empty()) {
    // A name already in the store is compared by expression before the user is asked, so an
    // identical profile is reused without a question.
    int existing = FindProfile(value.name.c_str());
    if (existing < 0) {
      row = AddProfile(value.name.c_str(), value.text.c_str());
    } else if (ProfileExpression(existing) == value.text) {
      row = existing;  // the very same profile: nothing to ask
    } else {
      // The first free suffix is found before the question is put: for "tide" with "tide_1"
      // already stored the candidate is "tide_2".
      std::string free_name;
      for (int k = 1;; ++k) {
        free_name = value.name + "_" + std::to_string(k);
        if (FindProfile(free_name.c_str()) < 0) break;
      }
      // Either rename answer adds the model's expression under the free name. Other answers select
      // the stored profile, so the current then takes the stored expression and the model's text
      // is not used.
      int answer = DuplicateAnswerFor(value.name.c_str(), "Profile");
      if (answer == DuplicateRename || answer == DuplicateRenameAll)
        row = AddProfile(free_name.c_str(), value.text.c_str());
      else
        row = existing;
    }
  } else {
    // An unnamed formula needs a name to be listed. When user0000 to user1999 are taken, the
    // number of profiles serves as the suffix instead.
    std::string name = FreeUserName();
    if (name.empty()) name = "user" + std::to_string(ProfileCount());
    row = AddProfile(name.c_str(), value.text.c_str());
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(combo), row);
}

// Copies the model's values into the widgets and derives the forcing from the wave components.
// Amplitude and period are set when a forcing is found and otherwise left alone, so
// ClearEnvironment has to come first when another model was shown.
void FillEnvironment(const Environment *e) {
  SetNumericText(env_entries[0].widget, "%.0f", e->depth, 1);
  SetNumericText(env_entries[1].widget, "%.1f", e->rho, 1);
  SetNumericText(env_entries[2].widget, "%.2f", e->gravity, 1);
  SetNumericText(env_entries[3].widget, "%.0f", e->bottom_stiffness, 1);
  SetNumericText(env_entries[4].widget, "%.0f", e->bottom_damping, 1);
  SetNumericText(envparam.x_wind, "%.1f", e->y_wind.value, 1);
  SetNumericText(envparam.y_wind, "%.1f", e->z_wind.value, 1);
  // A forcing without wave components (the reader's default) is no forcing.
  int direction = 0;
  // Wave follower and morison read their wave from direction 2, an imposed velocity from direction
  // 1. Element 0 of that direction gives the one amplitude and period the panel can show.
  if (e->forcing == WaveFollower && e->num_components[2] > 0) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), 0);
    direction = 2;
  } else if (e->forcing == Morison && e->num_components[2] > 0) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), 2);
    direction = 2;
  } else if (e->forcing == Velocity && e->num_components[1] > 0) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), 1);
    direction = 1;
  } else {
    gtk_combo_box_set_active(GTK_COMBO_BOX(envparam.forcing), -1);
  }
  if (direction) {
    SetNumericText(envparam.amplitude, "%.2f", e->amplitude[direction][0], 0);
    SetNumericText(envparam.period, "%.2f", e->period[direction][0], 0);
  }
  gtk_toggle_button_set_active(
      GTK_TOGGLE_BUTTON(e->input_type == Regular ? envparam.regular : envparam.random), TRUE);
  FillCurrent(e->Uy, envparam.x_current, envparam.x_profile);
  FillCurrent(e->Uz, envparam.y_current, envparam.y_profile);
}

// Amplitude and period go out exactly as typed, so a text such as "abc" would end up inside the
// wave line; EnvironmentFieldErrors catches this beforehand.
void WriteEnvironment(FILE *file) {
  static const char *const kKeys[] = {"depth", "density", "gravity", "bottom-stiffness",
                                      "bottom-damping"};
  std::fprintf(file, "Environment\n");
  for (int i = 0; i < 5; ++i) WriteEntry(env_entries[i].widget, kKeys[i], file);
  struct {
    GtkWidget *entry, *combo;
    const char *key;
  } const kCurrents[] = {{envparam.x_current, envparam.x_profile, "x-current"},
                         {envparam.y_current, envparam.y_profile, "y-current"}};
  for (const auto &c : kCurrents) {
    // A chosen profile takes precedence over the entry and is written with its name first, for
    // example x-current = {"tide"} (0, 1.2) (50, 0.4).
    int row = gtk_combo_box_get_active(GTK_COMBO_BOX(c.combo));
    if (row >= 0)
      std::fprintf(file, "    %s = {\"%s\"} %s\n", c.key, ProfileName(row).c_str(),
                   ProfileExpression(row).c_str());
    else
      WriteEntry(c.entry, c.key, file);
  }
  WriteEntry(envparam.x_wind, "x-wind", file);
  WriteEntry(envparam.y_wind, "y-wind", file);
  int forcing = gtk_combo_box_get_active(GTK_COMBO_BOX(envparam.forcing));
  static const char *const kMethods[] = {"wave-follower", "velocity", "morison"};
  // With no forcing chosen no method line is written, and the wave line below is left out as well.
  if (forcing >= 0 && forcing < 3)
    std::fprintf(file, "    forcing-method = %s\n", kMethods[forcing]);
  bool random = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(envparam.random));
  std::fprintf(file, "    input-type = %s\n", random ? "random" : "regular");
  const char *amplitude = gtk_entry_get_text(GTK_ENTRY(envparam.amplitude));
  const char *period = gtk_entry_get_text(GTK_ENTRY(envparam.period));
  // Methods 0 and 2 share the wave line, while an imposed motion has its own key: amplitude 1.5
  // and period 8 give x-wave = (1.5, 8, 0) or z-input = (1.5, 8).
  if (forcing == 0 || forcing == 2)
    std::fprintf(file, "    x-wave = (%s, %s, 0)\n", amplitude, period);
  else if (forcing == 1)
    std::fprintf(file, "    z-input = (%s, %s)\n", amplitude, period);
}

int ReadCurrentDatabase() {
  FILE *in = std::fopen(CurrentDatabasePath().c_str(), "r");
  // A missing file returns before the store is cleared, which is what keeps the present profiles
  // in that case.
  if (!in) return 0;
  gtk_list_store_clear(envparam.profiles);
  char line[2113];
  int count = 0;
  while (std::fgets(line, sizeof line, in)) {
    char name[65], expression[2049];
    // The field widths leave one byte for the terminating null in both buffers. A line counts when
    // both parts match, so one with an empty name or without an expression is passed over. The
    // last set stops before a carriage return, so files with either line ending read alike.
    if (std::sscanf(line, "{%64[^}]} %2048[^\r\n]", name, expression) == 2) {
      AddProfile(name, expression);
      ++count;
    }
  }
  std::fclose(in);
  return count;
}

int SaveProfileDatabase() {
  std::string text;
  for (int row = 0; row < ProfileCount(); ++row)
    text += "{" + ProfileName(row) + "} " + ProfileExpression(row) + "\n";
  EnsureDatabaseFolder();
  return ReplaceFile(CurrentDatabasePath().c_str(), text, nullptr);
}

// Leading groups are dropped because the name has its own column: {"tide"} (0, 1) is stored as (0,
// 1).
int AddProfile(const char *name, const char *expression) {
  const char *p = expression ? expression : "";
  for (;;) {
    while (g_ascii_isspace(*p)) ++p;
    if (*p != '{') break;
    const char *close = std::strchr(p, '}');
    // A brace that is not closed ends the skipping and stays part of the expression.
    if (!close) break;
    p = close + 1;
  }
  GtkTreeIter iter;
  gtk_list_store_append(envparam.profiles, &iter);
  gtk_list_store_set(envparam.profiles, &iter, 0, name ? name : "", 1, p, -1);
  return ProfileCount() - 1;
}

int FindProfile(const char *name) {
  // The comparison is exact and case-sensitive. The first match wins when a name occurs twice, and
  // null looks for an empty name.
  for (int row = 0; row < ProfileCount(); ++row)
    if (ProfileName(row) == (name ? name : "")) return row;
  return -1;
}

int ProfileCount() {
  // Before BuildEnvironment has made the store the count is 0, so loops over the rows do nothing.
  return envparam.profiles
             ? gtk_tree_model_iter_n_children(GTK_TREE_MODEL(envparam.profiles), nullptr)
             : 0;
}

std::string ProfileName(int row) { return ProfileText(row, 0); }

std::string ProfileExpression(int row) { return ProfileText(row, 1); }

int NewProfile() {
  std::string name = FreeUserName();
  if (name.empty()) return -1;
  return AddProfile(name.c_str(), "0.0");
}

void ChangeSelectedProfile() {
  int row = SelectedProfile();
  if (row < 0) return;
  std::string expression = ProfileExpression(row);
  const char *p = expression.c_str();
  while (g_ascii_isspace(*p)) ++p;
  // A text that starts as a number, such as the "0.0" of a new profile, is no table of pairs and
  // is not passed to StringToList. Pairs start with a parenthesis and get past this test.
  if (g_ascii_isdigit(*p) || *p == '.' || *p == '-' || *p == '+') return;
  StringToList(p, envparam.points);
}

void UpdateProfile() {
  int row = SelectedProfile();
  GtkTreeIter iter;
  // Without a selection the row is -1, which ProfileIter refuses, so nothing is stored.
  if (!ProfileIter(row, &iter)) return;
  char *text = ListToString(envparam.points);
  gtk_list_store_set(envparam.profiles, &iter, 1, text ? text : "", -1);
  g_free(text);
}

void DeleteProfile() {
  int row = SelectedProfile();
  GtkTreeIter iter;
  if (ProfileIter(row, &iter)) gtk_list_store_remove(envparam.profiles, &iter);
  ClearList(envparam.points);
}

void SelectProfile(int row) {
  GtkTreeSelection *selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(envparam.profile_view));
  GtkTreeIter iter;
  // Row -1 and rows past the end fail here and so clear the selection.
  if (ProfileIter(row, &iter))
    gtk_tree_selection_select_iter(selection, &iter);
  else
    gtk_tree_selection_unselect_all(selection);
}

// Problems are gathered in a local list first, so the "Environment: " prefix is added in one
// place. With a null errors the entries are still checked and marked.
void EnvironmentFieldErrors(std::vector<std::string> *errors) {
  std::vector<std::string> problems;
  EntryTableProblems(envparam.table, &problems);
  for (const LooseField &f : kLooseFields) {
    std::string problem = CheckNumberEntry(*f.entry);
    if (!problem.empty()) problems.push_back(std::string(f.label) + ": " + problem);
  }
  // A forcing writes its amplitude and period into one line of the model:
  // an empty one makes that line unreadable.
  int forcing = gtk_combo_box_get_active(GTK_COMBO_BOX(envparam.forcing));
  if (forcing >= 0 && forcing < 3)
    for (const LooseField *f : {&kLooseFields[4], &kLooseFields[5]}) {
      // g_strstrip works inside the buffer and does not tell the string its new length; the first
      // character is therefore tested instead of empty().
      std::string text = gtk_entry_get_text(GTK_ENTRY(*f->entry));
      g_strstrip(text.data());
      if (text.c_str()[0] == 0)
        problems.push_back(std::string(f->label) + ": empty; the " + kForcings[forcing] +
                           " forcing needs it");
    }
  if (errors)
    for (const std::string &p : problems) errors->push_back("Environment: " + p);
}
