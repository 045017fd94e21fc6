// Display-free helpers of the desktop application.
//
// Everything here works without a window or an X display, so the unit tests
// can call it directly: the quoting rules for names and values written into
// model and database text, the parsing and formatting of (a, b) pair lists,
// file-name extensions, the filtering behind ListToArray, the recent-file
// list, the layout of object database text, the preferences keys with their
// defaults, argument filtering, the results-file magic test, the atomic
// replacement of a file, the checks of number fields and the settings a new
// model starts with. Functions return 0 on success and 1 on failure
// unless said otherwise; texts are std::string, empty meaning none.
#ifndef VARLO_GUI_UTIL_H
#define VARLO_GUI_UTIL_H

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

// --- Quoting ---

// How a text is written: 0 as it is, 1 by the quote rule of model text
// (single quotes when it holds a double quote, else double quotes when it
// holds a single quote or white space together with another character,
// else bare), 2 as a name the model scanner reads back as one name: rule 1,
// and double quotes as well when it is empty, is not a plain name (a letter
// or "_" followed by letters, digits, "_", ".", "/", ":") or is a reserved
// word of the model language.
enum QuoteMode { QuoteNone = 0, QuoteRule = 1, QuoteName = 2 };

// The quote character `text` needs under `mode`: '"', '\'' or 0 for none.
char QuoteCharFor(const char *text, int mode);
// `text` as it is written under `mode`.
std::string QuotedText(const char *text, int mode);
// Write (text, mode) pairs in turn to `file`; the list ends with a null text.
void qprintf(FILE *file, ...);
// True when `word` is a reserved word of the model language (any case).
int IsReservedWord(const char *word);

// --- Pairs ---

// `text` with every white-space character removed.
std::string Collapse(const char *text);
// The pairs "(a, b)" found in `text` in order, stopping at the first "("
// not followed by two numbers.
std::vector<std::pair<double, double>> ParsePairs(const char *text);
// The pairs as "(%.2f, %.2f)" each, followed by `separator`, joined.
std::string FormatPairs(const std::vector<std::pair<double, double>> &pairs,
                        const char *separator);
// The values that lie in low .. high, in their order.
std::vector<int> FilterRange(const std::vector<int> &values, int low, int high);

// --- File names ---

// `name` unchanged (same pointer) when it holds `extension` anywhere, case
// ignored; otherwise a new g_malloc'd text of name and extension, and the
// old one is released with g_free.
char *AddFilenameExtension(char *name, const char *extension);
// $HOME/.varlo/`name`.
std::string DatabasePath(const char *name);
// Create $HOME/.varlo when it is missing; 0, or 1 when it cannot be made.
int EnsureDatabaseFolder();
// The last component of `path`.
std::string BaseName(const char *path);
// The arguments to keep: argv[0] always, then every one not starting "-psn".
std::vector<char *> FilterArguments(int argc, char **argv);
// 1 when `path` is a results file (its decompressed text starts "vlores"),
// 0 when it is another readable file, -1 when it cannot be opened.
int ResultsFileMagic(const char *path);

// --- Atomic replacement ---

// Replace the file `path` by `content`: write a new file beside it, flush
// it to disk and rename it over the old one, so the old file survives any
// failure. On failure returns 1 and describes the cause in `why`.
int ReplaceFile(const char *path, const std::string &content, std::string *why);
// Copy `from` to `to` (replacing it); 0 or 1.
int CopyFile(const char *from, const char *to);

// --- Recent files ---

// Put `path` at the head of `list` unless it is null, empty or present
// already; returns 1 when it was added.
int RecentPush(std::vector<std::string> *list, const char *path);
// 1 when a recent path is opened as a results file: it contains "vrs".
int RecentIsResults(const char *path);
// The menu label of entry `i` (0-based): its base name, or "" past the end.
std::string RecentLabel(const std::vector<std::string> &list, size_t i);
// Copy the first four entries into files/recent1 .. recent4 of `prefs`.
void RecentToPrefs(const std::vector<std::string> &list, GKeyFile *prefs);
// The list read from files/recent1 .. recent4 (newest first), by pushing
// recent4, recent3, recent2, recent1 in that order; missing keys skipped.
std::vector<std::string> RecentFromPrefs(GKeyFile *prefs);

// --- Preferences ---

// One of the six output options of group "output".
struct OutputOption {
  const char *label;  // check box text
  const char *key;    // key in group "output"
  int fallback;       // value when the key is missing
};
// The six options in dialog order.
extern const OutputOption kOutputOptions[6];
// Group "output" when absent gets toggles=on; returns 1 when it was added.
int EnsureOutputGroup(GKeyFile *prefs);
// A boolean key, or `fallback` when it is missing or unreadable.
int PrefsBoolean(GKeyFile *prefs, const char *group, const char *key, int fallback);
// A string key, or "" when it is missing.
std::string PrefsString(GKeyFile *prefs, const char *group, const char *key);
// A new key file loaded from `path` with its comments; a missing or
// unreadable file gives an empty one.
GKeyFile *LoadPrefsFile(const char *path);
// Write the key file to `path` atomically; 1 with `why` on failure.
int SavePrefsFile(GKeyFile *prefs, const char *path, std::string *why);

// --- Object database text ---

// One property line of an object.
struct DbValue {
  std::string key;   // file key (label without its parenthesised part)
  std::string text;  // value text as shown in the sheet
  int quoted = 0;    // 1: a name value, quoted as a name; 0: written bare
};

// One object of a library sheet.
struct DbObject {
  std::string name;
  std::string category;
  std::vector<DbValue> values;  // in field order; empty texts are skipped
  std::string extra;            // "key=value" lines of keys the form lacks
};

// The file key of a form label: "mass(kg)" gives "mass".
std::string FieldKey(const char *label);
// An object's lines: the name indented by four, the category line when
// `with_category`, then one "key=value" line per non-empty value and per
// line of `extra`, indented by eight.
std::string DbObjectText(const DbObject &object, int with_category);
// A whole database file: the heading line, every object not in category
// "user", and "end".
std::string DatabaseText(const char *heading, const std::vector<DbObject> &objects);
// A number as cell text: "%g" when that reads back as the same number,
// otherwise the fewest digits that do (never loses a stored value).
std::string NumberText(double value);

// --- Number fields ---

// What a number field accepts besides being a number.
enum NumberCheck {
  CheckAnyNumber = 0,   // any number
  CheckNonNegative,     // 0 or more
  CheckPositive,        // more than 0
  CheckFraction,        // more than 0 and at most 1
  CheckWholePositive,   // a whole number of at least 1
  CheckWholeNonNegative, // a whole number of at least 0
  CheckFormulaOrNonNegative  // a number of 0 or more, or a formula (a text
                             // with a digit, a parenthesis or an operator)
};

// 1 when `text` (blanks around it allowed) is one number as model text
// writes it: an optional sign, digits with an optional decimal point and
// an optional exponent; `value` receives it.
int ParseNumberText(const char *text, double *value);
// What is wrong with `text` as the value of a number field checked by
// `check`: "" when it is empty or acceptable, else the reason, quoting the
// text ("'xyz' is not a number", "'-2' must be greater than 0", ...).
std::string NumberFieldProblem(const char *text, int check);

// --- Settings of a new model ---

// The model text a new model takes its analysis parameters and environment
// from when $HOME/.varlo/defaults.vlo is missing; written there on first
// start so that the user can change it.
const char *BuiltInDefaultsText();
// The suggested file name for saving a model shown as `current` ("new
// problem", a results file or a model file): its base name with a
// results extension replaced by ".vlo" ("untitled.vlo" for a new model).
std::string SuggestedModelName(const char *current);

#endif
