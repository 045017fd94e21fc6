// Environment panel: the "Environment" frame of the layout page.
//
// The panel holds the water and bottom (depth, density, gravity, bottom
// stiffness and damping), the two horizontal currents, each either a
// constant or a named current profile, the wind, and the wave forcing (kind,
// random or regular, one amplitude and period). The panel's "x" and "y" are
// the model file's horizontal axes: the x current and wind are the
// Environment's `Uy` and `y_wind`, the y ones `Uz` and `z_wind`.
//
// Current profiles are (name, expression) pairs kept in one list store that
// the profiles page and both current combo boxes share. They live in
// $HOME/.varlo/current.db, one "{name} expression" per line; profiles added
// while a model is opened reach that file only when the user saves it. A
// tabulated profile's expression is its "(depth, current)" pairs.
//
// Number entries are checked as they are left (see entry.h): a bad value is
// marked, and EnvironmentFieldErrors lists every bad one so that Save and
// Solve can refuse a panel that would give an unreadable model. The profile
// file reports nothing: an unreadable one leaves the list as it is and an
// unwritable one is skipped.
#ifndef VARLO_GUI_ENVIRONMENT_H
#define VARLO_GUI_ENVIRONMENT_H

#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include "gui/entry.h"
#include "model/problem.h"

// The widgets of the environment panel.
struct EnvironmentPanel {
  GtkWidget *frame = nullptr;          // "Environment"
  EntryTable *table = nullptr;         // depth, density, gravity, bottom stiffness, damping
  GtkWidget *x_current = nullptr;      // x current constant entry
  GtkWidget *x_profile = nullptr;      // x current profile combo box
  GtkWidget *y_current = nullptr;
  GtkWidget *y_profile = nullptr;
  GtkWidget *x_wind = nullptr, *y_wind = nullptr;
  GtkWidget *forcing = nullptr;        // "wave follower", "imposed motion", "morison"
  GtkWidget *random = nullptr, *regular = nullptr;
  GtkWidget *amplitude = nullptr, *period = nullptr;
  GtkListStore *profiles = nullptr;    // (name, expression) of every profile
  GtkWidget *profile_view = nullptr;   // the profiles page's list of profiles
  GtkWidget *points = nullptr;         // depth/current list of the selected profile
  int clearing = 0;                    // a current reaction is clearing its partner
};

// The process-wide environment panel.
extern EnvironmentPanel envparam;
// Field descriptions of the environment table.
extern EntryField env_entries[5];

// Build the environment panel, read the profile database and return the frame.
GtkWidget *BuildEnvironment();
// Empty the environment table and the depth/current list.
void ClearEnvironment();
// Fill the panel from a model's Environment (profiles are added as needed).
void FillEnvironment(const Environment *environment);
// Write the "Environment" section.
void WriteEnvironment(FILE *file);
// Check every number entry of the panel (marking the bad ones) and append
// one line per bad entry to `errors`, naming it by its label:
// "Environment: water depth (m): 'abc' is not a number". A forcing chosen
// with an empty amplitude or period is reported too.
void EnvironmentFieldErrors(std::vector<std::string> *errors);

// Path of the profile database, $HOME/.varlo/current.db.
std::string CurrentDatabasePath();
// Replace the profiles by those of the database file; a missing file
// leaves them as they are. Returns the number of profiles read.
int ReadCurrentDatabase();
// Write every profile to the database file; 0, or 1 when it was not written.
int SaveProfileDatabase();
// Add a profile (leading blanks and "{...}" groups of the expression are
// skipped); returns its row number.
int AddProfile(const char *name, const char *expression);
// Row number of the profile named `name`, or -1.
int FindProfile(const char *name);
// Number of profiles.
int ProfileCount();
// Name and expression of profile `row` ("" past the end).
std::string ProfileName(int row);
std::string ProfileExpression(int row);
// Add a profile "userNNNN" (first free number 0..1999) with expression "0.0";
// returns its row, or -1 when every such name is taken.
int NewProfile();
// The depth/current list shows the selected profile's points.
void ChangeSelectedProfile();
// Store the depth/current list as the selected profile's expression.
void UpdateProfile();
// Remove the selected profile and empty the depth/current list.
void DeleteProfile();
// Select profile `row` in the profiles page (-1: none).
void SelectProfile(int row);
// Fill a current's entry or profile box from a value (FillEnvironment's step).
void FillCurrent(const VarExpr &value, GtkWidget *entry, GtkWidget *combo);

#endif
