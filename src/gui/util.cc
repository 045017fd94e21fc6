// Display-free helpers: quoting, pairs, file names, atomic replacement,
// recent files, preferences keys and object database text.
#include "gui/util.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Words the model scanner never reads as a name (matched in any case).
const char *const kReservedWords[] = {
    // section headers of one word
    "environment", "buoys", "platforms", "anchors", "connectors", "materials",
    "layout", "end",
    // the constant and the variables
    "pi", "h", "t", "e", "x", "y", "z", "f", "u", "v",
    // functions
    "sin", "cos", "tan", "sinh", "cosh", "tanh", "pow", "exp", "log", "log10",
    "sqrt", "hypot", "floor", "ceil", "fmod", "fabs",
    // word values
    "general", "surface", "subsurface", "horizontal", "towing", "drifter",
    "deployment", "riser", "webster", "tensioned", "positioned", "spatial",
    "temporal", "relaxation", "catenary", "shooting", "velocity",
    "wave-follower", "force", "spar", "froude-krylov", "morison", "lamp",
    "regular", "random", "axisymmetric", "sphere", "cylinder", "capsule",
    "ship", "platform", "linear", "nonlinear", "spliced", "pinned",
};

// True for the characters that may follow the first one of a bare name.
bool NameChar(char c) {
  // Only ASCII letters and digits count, whatever the locale, so a name with an accented letter is
  // not plain and gets quoted.
  return g_ascii_isalnum(c) || c == '_' || c == '.' || c == '/' || c == ':';
}

// True when the scanner reads `text` as exactly one plain name.
bool PlainName(const char *text) {
  // The first character is stricter than the rest: "a/b:2" is plain, while "2a" and the empty
  // string are not.
  if (!text[0] || !(g_ascii_isalpha(text[0]) || text[0] == '_')) return false;
  for (const char *p = text + 1; *p; ++p)
    if (!NameChar(*p)) return false;
  // A well-formed word can still mean something else to the scanner, so "Pi" or "End" must be
  // quoted to be read as a name.
  return !IsReservedWord(text);
}

}  // namespace

// Whole words are compared without regard to case: "PI" matches, "pier" does not. Null counts as
// not reserved.
int IsReservedWord(const char *word) {
  if (!word) return 0;
  for (const char *r : kReservedWords)
    if (g_ascii_strcasecmp(r, word) == 0) return 1;
  return 0;
}

// Returns the quote character to put on both sides of the text, or 0 for none. The tests run from
// what the text contains to what the mode demands, and the first match decides.
char QuoteCharFor(const char *text, int mode) {
  if (!text || mode == QuoteNone) return 0;
  if (std::strchr(text, '"')) return '\'';
  bool white = false, other = false;
  for (const char *p = text; *p; ++p) {
    if (g_ascii_isspace(*p))
      white = true;
    else
      other = true;
  }
  // Blanks alone do not force quotes here; they must stand beside other characters, as in "top
  // chain". Text of blanks only is still quoted in QuoteName mode, because it is not a plain name.
  if (std::strchr(text, '\'') || (white && other)) return '"';
  // This also catches the empty string, so an empty name is written as a visible pair of quotes
  // instead of vanishing from the line.
  if (mode == QuoteName && !PlainName(text)) return '"';
  return 0;
}

std::string QuotedText(const char *text, int mode) {
  if (!text) return "";
  char q = QuoteCharFor(text, mode);
  if (!q) return text;
  return std::string(1, q) + text + std::string(1, q);
}

// The arguments are pairs of a text and its int quote mode, closed by a null pointer. Nothing
// checks their types, so a forgotten mode or terminator makes the loop read arguments that were
// not passed.
void qprintf(FILE *file, ...) {
  va_list ap;
  va_start(ap, file);
  for (;;) {
    const char *text = va_arg(ap, const char *);
    // The terminator is tested before a mode is fetched, so it stands alone without one. It also
    // means a null text in the middle ends the output early.
    if (!text) break;
    int mode = va_arg(ap, int);
    std::fputs(QuotedText(text, mode).c_str(), file);
  }
  va_end(ap);
}

std::string Collapse(const char *text) {
  std::string out;
  if (!text) return out;
  for (const char *p = text; *p; ++p)
    if (!g_ascii_isspace(*p)) out += *p;
  return out;
}

// Whitespace is removed first, so "( 1, 2 ) (3,4)" is scanned as "(1,2)(3,4)" and gives two pairs.
// Null or text without a parenthesis gives an empty list.
std::vector<std::pair<double, double>> ParsePairs(const char *text) {
  std::vector<std::pair<double, double>> pairs;
  std::string s = Collapse(text);
  for (const char *p = std::strchr(s.c_str(), '('); p; p = std::strchr(p + 1, '(')) {
    double a = 0, b = 0;
    // A group without two numbers ends the scan but keeps what came before: "(1,2)(3)(4,5)" gives
    // just the pair 1, 2.
    if (std::sscanf(p + 1, "%lf,%lf)", &a, &b) != 2) break;
    pairs.emplace_back(a, b);
  }
  return pairs;
}

// Values are rounded to two decimals, so 1.236 becomes 1.24 and reading the text back with
// ParsePairs does not restore it. The separator follows each pair, the last one included.
std::string FormatPairs(const std::vector<std::pair<double, double>> &pairs,
                        const char *separator) {
  std::string out;
  char buffer[80];
  for (const auto &p : pairs) {
    std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f)", p.first, p.second);
    out += buffer;
    out += separator ? separator : "";
  }
  return out;
}

// Both limits belong to the range, and the kept values stay in their order.
std::vector<int> FilterRange(const std::vector<int> &values, int low, int high) {
  std::vector<int> out;
  for (int v : values)
    if (v >= low && v <= high) out.push_back(v);
  return out;
}

// Takes over `name`, which must come from the GLib allocator or be null. The result is either the
// same pointer or a new string with the old one freed, so the caller must go on with the returned
// pointer alone.
char *AddFilenameExtension(char *name, const char *extension) {
  if (!extension || !*extension) return name;
  gchar *lower_name = g_ascii_strdown(name ? name : "", -1);
  gchar *lower_ext = g_ascii_strdown(extension, -1);
  bool present = std::strstr(lower_name, lower_ext) != nullptr;
  g_free(lower_name);
  g_free(lower_ext);
  if (present) return name;
  char *result = g_strconcat(name ? name : "", extension, nullptr);
  g_free(name);
  return result;
}

// An empty or null name gives the folder itself with its closing slash, which EnsureDatabaseFolder
// relies on.
std::string DatabasePath(const char *name) {
  const char *home = g_getenv("HOME");
  std::string path = home ? home : g_get_home_dir();
  path += "/.varlo/";
  path += name ? name : "";
  return path;
}

// Returns 0 when the folder exists or could be made, parents included, and 1 on failure.
int EnsureDatabaseFolder() {
  std::string folder = DatabasePath("");
  if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return 0;
  return g_mkdir_with_parents(folder.c_str(), 0755) == 0 ? 0 : 1;
}

// Copies the GLib string so that it can be freed here. Null gives "", and a trailing slash is
// ignored: "/a/b/" gives "b".
std::string BaseName(const char *path) {
  if (!path) return "";
  gchar *base = g_path_get_basename(path);
  std::string out = base;
  g_free(base);
  return out;
}

// Drops the process serial number argument that macOS can pass to a launched application. The
// program name at index 0 is kept whatever it looks like. The pointers still belong to argv, and
// no null is appended.
std::vector<char *> FilterArguments(int argc, char **argv) {
  std::vector<char *> out;
  for (int i = 0; i < argc; ++i)
    if (i == 0 || std::strncmp(argv[i], "-psn", 4) != 0) out.push_back(argv[i]);
  return out;
}

// Returns 1 for a results file, 0 for a file with other content and -1 when it cannot be opened.
int ResultsFileMagic(const char *path) {
  if (!path) return -1;
  FILE *probe = std::fopen(path, "rb");
  if (!probe) return -1;
  std::fclose(probe);
  // zlib reads uncompressed files as they are, so the mark is recognised in both compressed and
  // plain files. A file shorter than six bytes fails the count test below and gives 0.
  gzFile in = gzopen(path, "rb");
  if (!in) return -1;
  char magic[6] = {};
  int n = gzread(in, magic, sizeof magic);
  gzclose(in);
  return n == 6 && std::memcmp(magic, "vlores", 6) == 0 ? 1 : 0;
}

// Returns 0 on success, or 1 with the reason in `why` if that is given. The content goes to a
// temporary file that is renamed over `path` last, so a failure at an earlier step leaves the old
// file as it was.
int ReplaceFile(const char *path, const std::string &content, std::string *why) {
  // The temporary file sits in the target's own folder because a rename replaces in one step only
  // within a file system.
  std::string temp = std::string(path) + ".XXXXXX";
  // g_mkstemp overwrites the X characters with the chosen name, so it needs a writable,
  // null-terminated buffer.
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  int fd = g_mkstemp(name.data());
  // The message is built from errno, so cleanup before a call to this must save errno and put it
  // back.
  auto fail = [&](const char *what) {
    if (why) *why = std::string(what) + " " + name.data() + ": " + std::strerror(errno);
    return 1;
  };
  if (fd < 0) return fail("cannot create");
  struct stat old_stat;
  mode_t mode = 0644;
  // A temporary file starts out readable by its owner alone. An existing target's permissions are
  // carried over, and a new file gets 0644.
  if (stat(path, &old_stat) == 0) mode = old_stat.st_mode & 07777;
  fchmod(fd, mode);
  const char *p = content.data();
  size_t left = content.size();
  while (left > 0) {
    // A write may take only part of the data, so the loop advances by what was accepted and
    // repeats a call that a signal interrupted.
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 need not set errno, so a full disk is reported when there is no
      // other reason.
      int saved = errno ? errno : ENOSPC;
      close(fd);
      unlink(name.data());
      errno = saved;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the name
  // pointing at incomplete content.
  if (fsync(fd) != 0 || close(fd) != 0) {
    int saved = errno;
    unlink(name.data());
    errno = saved;
    return fail("cannot flush");
  }
  if (std::rename(name.data(), path) != 0) {
    int saved = errno;
    unlink(name.data());
    errno = saved;
    if (why) *why = std::string("cannot replace ") + path + ": " + std::strerror(errno);
    return 1;
  }
  return 0;
}

// The source is read completely before the target is touched, and its length is kept, so zero
// bytes survive. Returns 1 on failure, without a reason.
int CopyFile(const char *from, const char *to) {
  gchar *data = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(from, &data, &length, nullptr)) return 1;
  std::string content(data, length);
  g_free(data);
  return ReplaceFile(to, content, nullptr);
}

// Returns 1 only when the list changed. A path already present keeps its place and is not moved to
// the front. The list is not shortened here; RecentToPrefs limits what is stored.
int RecentPush(std::vector<std::string> *list, const char *path) {
  if (!list || !path || !*path) return 0;
  for (const auto &entry : *list)
    if (entry == path) return 0;
  list->insert(list->begin(), path);
  return 1;
}

int RecentIsResults(const char *path) { return path && std::strstr(path, "vrs") ? 1 : 0; }

std::string RecentLabel(const std::vector<std::string> &list, size_t i) {
  return i < list.size() ? BaseName(list[i].c_str()) : "";
}

// The newest entry goes to recent1. Keys are only set, so a list of two leaves recent3 and recent4
// as they were.
void RecentToPrefs(const std::vector<std::string> &list, GKeyFile *prefs) {
  for (size_t i = 0; i < 4 && i < list.size(); ++i) {
    std::string key = "recent" + std::to_string(i + 1);
    g_key_file_set_string(prefs, "files", key.c_str(), list[i].c_str());
  }
}

std::vector<std::string> RecentFromPrefs(GKeyFile *prefs) {
  std::vector<std::string> list;
  // Each push goes to the front, so reading from the oldest key down to recent1 leaves the newest
  // first. A missing key reads as "", which RecentPush refuses, so gaps close up.
  for (int i = 4; i >= 1; --i) {
    std::string key = "recent" + std::to_string(i);
    std::string path = PrefsString(prefs, "files", key.c_str());
    RecentPush(&list, path.c_str());
  }
  return list;
}

const OutputOption kOutputOptions[6] = {
    {"always show this dialog for new or loaded solutions", "alwaysShowOutputOptions", 1},
    {"tabulated results", "tabulate", 1},
    {"position time series", "positionTimeSeries", 0},
    {"position snapshots", "positionSnapshots", 1},
    {"tension time series", "tensionTimeSeries", 1},
    {"tension snapshots", "tensionSnapshots", 0},
};

// Returns 1 when the group had to be created, so a caller can tell a first use. Setting a key is
// what brings the group into being.
int EnsureOutputGroup(GKeyFile *prefs) {
  if (g_key_file_has_group(prefs, "output")) return 0;
  g_key_file_set_string(prefs, "output", "toggles", "on");
  return 1;
}

int PrefsBoolean(GKeyFile *prefs, const char *group, const char *key, int fallback) {
  GError *err = nullptr;
  gboolean value = g_key_file_get_boolean(prefs, group, key, &err);
  // The error separates a stored false from a missing or unreadable value; both come back as 0
  // from GLib, but only the latter takes the fallback.
  if (err) {
    g_error_free(err);
    return fallback;
  }
  return value ? 1 : 0;
}

// A missing key and an empty value both give "".
std::string PrefsString(GKeyFile *prefs, const char *group, const char *key) {
  gchar *value = g_key_file_get_string(prefs, group, key, nullptr);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// A load failure is ignored, so a missing file gives an empty key file, not null. The caller owns
// the result. Comments are kept so that SavePrefsFile writes them back.
GKeyFile *LoadPrefsFile(const char *path) {
  GKeyFile *prefs = g_key_file_new();
  g_key_file_load_from_file(prefs, path, G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return prefs;
}

int SavePrefsFile(GKeyFile *prefs, const char *path, std::string *why) {
  gsize length = 0;
  gchar *data = g_key_file_to_data(prefs, &length, nullptr);
  std::string content(data ? data : "", data ? length : 0);
  g_free(data);
  return ReplaceFile(path, content, why);
}

// Removes parenthesised parts, nested ones too, but keeps the blanks around them: "depth (m)"
// gives "depth " with its trailing space. A stray closing parenthesis is dropped, and an unclosed
// one swallows the rest.
std::string FieldKey(const char *label) {
  std::string key;
  int depth = 0;
  for (const char *p = label ? label : ""; *p; ++p) {
    if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0) {
      key += *p;
    }
  }
  return key;
}

std::string DbObjectText(const DbObject &object, int with_category) {
  std::string out = "    " + QuotedText(object.name.c_str(), QuoteName) + "\n";
  if (with_category)
    out += "        category=" + QuotedText(object.category.c_str(), QuoteName) + "\n";
  for (const auto &v : object.values) {
    // An empty value means the property is not set, so its line is left out altogether.
    if (v.text.empty()) continue;
    out += "        " + v.key + "=";
    out += v.quoted ? QuotedText(v.text.c_str(), QuoteName) : v.text;
    out += "\n";
  }
  size_t start = 0;
  // Extra text is indented again line by line and its empty lines are dropped. A last line without
  // a newline is still written, since its end is taken as the end of the text.
  while (start < object.extra.size()) {
    size_t end = object.extra.find('\n', start);
    if (end == std::string::npos) end = object.extra.size();
    if (end > start) out += "        " + object.extra.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// Objects in the category "user" are left out; the others are written with their category.
std::string DatabaseText(const char *heading, const std::vector<DbObject> &objects) {
  std::string out = std::string(heading ? heading : "") + "\n";
  for (const auto &o : objects)
    if (o.category != "user") out += DbObjectText(o, 1);
  out += "end\n";
  return out;
}

// Gives the shortest text, from 6 digits up, that reads back as exactly the same double. 0.1 stops
// at once, while 1234567 fails as 1.23457e+06 and succeeds with 7 digits. 17 digits are enough for
// any finite double.
std::string NumberText(double value) {
  char buffer[40];
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    if (std::strtod(buffer, nullptr) == value) break;
  }
  return buffer;
}

// The syntax is checked by hand because strtod would also take "inf", "nan" and hexadecimal. ".5"
// and "1." pass; ".", "1e" and "3 m" do not. `value` may be null and is written only on success.
int ParseNumberText(const char *text, double *value) {
  if (!text) return 0;
  const char *p = text;
  while (g_ascii_isspace(*p)) ++p;
  const char *start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (g_ascii_isdigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (g_ascii_isdigit(*p)) ++p, ++digits;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!g_ascii_isdigit(*p)) return 0;
    while (g_ascii_isdigit(*p)) ++p;
  }
  const char *end = p;
  while (g_ascii_isspace(*p)) ++p;
  if (*p) return 0;
  // The conversion expects a decimal point in every locale. A well-formed number that is too
  // large, such as 1e999, becomes infinite and is refused next.
  double v = g_ascii_strtod(std::string(start, end).c_str(), nullptr);
  if (!std::isfinite(v)) return 0;
  if (value) *value = v;
  return 1;
}

// An empty result means the field is good. A blank field passes every check, so a required field
// has to be tested elsewhere.
std::string NumberFieldProblem(const char *text, int check) {
  std::string shown = text ? text : "";
  std::string stripped = shown;
  g_strstrip(stripped.data());
  // Stripping shortens the text in place but leaves the string's length as it was; assigning from
  // the C string cuts it at the new end.
  stripped = stripped.c_str();
  if (stripped.empty()) return "";
  double v = 0;
  std::string quoted = "'" + stripped + "'";
  if (!ParseNumberText(stripped.c_str(), &v)) {
    // One digit or operator is enough to pass as a formula, so "2*h" passes and "abc" does not.
    // Plain numbers never get here, so "-3" is still refused as negative below.
    if (check == CheckFormulaOrNonNegative &&
        stripped.find_first_of("0123456789()+-*/^<>=?:") != std::string::npos)
      return "";  // a formula: the model reader judges it
    if (check == CheckFormulaOrNonNegative) return quoted + " is neither a number nor a formula";
    return quoted + " is not a number";
  }
  switch (check) {
    case CheckNonNegative:
    case CheckFormulaOrNonNegative:
      if (v < 0) return quoted + " must not be negative";
      break;
    case CheckPositive:
      if (v <= 0) return quoted + " must be greater than 0";
      break;
    case CheckFraction:
      if (v <= 0 || v > 1) return quoted + " must be greater than 0 and at most 1";
      break;
    case CheckWholePositive:
      // Comparing with the floor finds fractions: 2.5 differs from 2 and is refused, while "2.0"
      // and "2e1" pass.
      if (v < 1 || v != std::floor(v)) return quoted + " must be a whole number of at least 1";
      break;
    case CheckWholeNonNegative:
      if (v < 0 || v != std::floor(v)) return quoted + " must be a whole number of at least 0";
      break;
    default:
      break;
  }
  return "";
}

// The text is in model syntax, including its comment and closing "end". It is a constant, so
// callers must not free it.
const char *BuiltInDefaultsText() {
  return "/*\n"
         " * Settings every new model of the desktop application starts with: its\n"
         " * analysis parameters and its water. Change them to taste; delete this\n"
         " * file to get the built-in settings back at the next start.\n"
         " */\n"
         "problem description\n"
         "    type = surface\n"
         "\n"
         "analysis parameters\n"
         "    static-relaxation = 0.1\n"
         "    static-iterations = 2000\n"
         "    static-tolerance = 1e-6\n"
         "    static-outer-iterations = 200\n"
         "    static-outer-tolerance = 1e-3\n"
         "    dynamic-relaxation = 0.5\n"
         "    dynamic-iterations = 200\n"
         "    dynamic-tolerance = 1e-6\n"
         "    time-step = 0.1\n"
         "    duration = 60\n"
         "\n"
         "environment\n"
         "    density = 1025\n"
         "    gravity = 9.81\n"
         "\n"
         "end\n";
}

std::string SuggestedModelName(const char *current) {
  std::string name = current ? BaseName(current) : "";
  if (name.empty() || name == "new problem") return "untitled.vlo";
  // The ending is compared in a lower-case copy of equal length, while the result is cut from the
  // original: "Run.VRS" gives "Run.vlo" and "Run.VLO" stays as it is. Another ending is kept and
  // extended, so "a.txt" gives "a.txt.vlo".
  gchar *lower = g_ascii_strdown(name.c_str(), -1);
  std::string low = lower;
  g_free(lower);
  if (low.size() > 4 && low.compare(low.size() - 4, 4, ".vrs") == 0)
    return name.substr(0, name.size() - 4) + ".vlo";
  if (low.size() > 4 && low.compare(low.size() - 4, 4, ".vlo") == 0) return name;
  return name + ".vlo";
}
