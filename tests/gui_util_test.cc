// Display-free helpers: quoting, pairs, extensions, ranges, recent files,
// preferences keys, database text and atomic replacement.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "gui/util.h"

// Exercises the text, list, preferences and file helpers of gui/util.h without opening a window.
// The text helpers are mostly driven by tables of input and expected output, while the file
// helpers work on real files below the temporary HOME that TestHome() names. ScratchDir gives each
// test that writes files its own folder, and Slurp and Entries read back what the helper left
// there. The GKeyFile objects are created and freed inside each test, so no preferences state
// passes from one test to the next.
std::string TestHome();

namespace {

// The contents of a file ("" when unreadable).
std::string Slurp(const std::string &path) {
  // A missing file and an empty one both give "", so a caller that must tell them apart has to
  // check for existence itself.
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh folder under the test HOME.
std::string ScratchDir(const char *name) {
  // An existing folder is accepted and not emptied, so a test that lists its folder needs a name
  // no other test uses.
  std::string dir = TestHome() + "/" + name;
  g_mkdir_with_parents(dir.c_str(), 0755);
  return dir;
}

// Names of the entries of a folder.
std::vector<std::string> Entries(const std::string &dir) {
  std::vector<std::string> out;
  // GLib leaves out "." and ".." and promises no order, so compare lists of more than one name
  // only after sorting. Each name belongs to the GDir and is copied into the vector before the
  // next read.
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d) return out;
  while (const char *n = g_dir_read_name(d)) out.push_back(n);
  g_dir_close(d);
  return out;
}

}  // namespace

TEST(GuiUtilQuote, RuleOfModelText) {
  // Double quotes are the normal choice; a text that itself holds a double quote gets single
  // quotes, so 6" float becomes '6" float'. Text of blanks alone stays bare under QuoteRule but is
  // quoted under QuoteName, as is the empty name.
  struct Case {
    const char *text;
    int mode;
    const char *written;
  } const cases[] = {
      {"nylon", QuoteRule, "nylon"},
      {"3/8 chain", QuoteRule, "\"3/8 chain\""},
      {"it's", QuoteRule, "\"it's\""},
      {"6\" float", QuoteRule, "'6\" float'"},
      {"a\"b", QuoteRule, "'a\"b'"},
      {"   ", QuoteRule, "   "},
      {"a\tb", QuoteRule, "\"a\tb\""},
      {"3/8 chain", QuoteNone, "3/8 chain"},
      // As a name the scanner must read back: reserved words, numbers and
      // characters outside names are quoted too.
      {"wire_rope.3/4:x", QuoteName, "wire_rope.3/4:x"},
      {"sphere", QuoteName, "\"sphere\""},
      {"Linear", QuoteName, "\"Linear\""},
      {"T", QuoteName, "\"T\""},
      {"3mm", QuoteName, "\"3mm\""},
      {"seg-ment", QuoteName, "\"seg-ment\""},
      {"", QuoteName, "\"\""},
      {"   ", QuoteName, "\"   \""},
      {"it's", QuoteName, "\"it's\""},
      {"segment", QuoteName, "segment"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(QuotedText(c.text, c.mode), c.written) << "text [" << c.text << "] mode " << c.mode;
}

TEST(GuiUtilQuote, QprintfWritesPairsInTurn) {
  FILE *f = tmpfile();
  ASSERT_NE(f, nullptr);
  // The arguments run as text and mode in turn until a null text. With mode 1 only the text that
  // needs quotes gets them: "my float" is quoted, "x" is not.
  qprintf(f, "    ", 0, "my float", 1, "=", 0, "x", 1, static_cast<const char *>(nullptr));
  // C requires a reposition between writing and reading the same stream; it also flushes what was
  // written.
  std::rewind(f);
  char buffer[100] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buffer, n), "    \"my float\"=x");
}

TEST(GuiUtilPairs, ParsingAndFormatting) {
  // The larger first value comes first on purpose: pairs keep the order of the text and are not
  // sorted.
  auto pairs = ParsePairs("(100, 0.2) (0, 0.5)");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_DOUBLE_EQ(pairs[0].first, 100);
  EXPECT_DOUBLE_EQ(pairs[0].second, 0.2);
  EXPECT_DOUBLE_EQ(pairs[1].first, 0);
  EXPECT_DOUBLE_EQ(pairs[1].second, 0.5);
  // The separator follows every pair, the last included, so " " leaves a trailing blank. Values
  // are written with two decimals.
  EXPECT_EQ(FormatPairs(pairs, ""), "(100.00, 0.20)(0.00, 0.50)");
  EXPECT_EQ(FormatPairs(pairs, " "), "(100.00, 0.20) (0.00, 0.50) ");

  auto spaced = ParsePairs(" ( 1 ,\n 2.5 )\t(3,4)");
  ASSERT_EQ(spaced.size(), 2u);
  EXPECT_DOUBLE_EQ(spaced[0].second, 2.5);
  EXPECT_DOUBLE_EQ(spaced[1].first, 3);

  // Parsing stops at the first malformed pair and keeps what came before: (3, x) is dropped, and
  // so is the well-formed (5, 6) after it.
  auto cut = ParsePairs("(1, 2)(3, x)(5, 6)");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_DOUBLE_EQ(cut[0].first, 1);
  EXPECT_TRUE(ParsePairs("").empty());
  EXPECT_TRUE(ParsePairs(nullptr).empty());
}

TEST(GuiUtilNames, AddFilenameExtension) {
  // The extension counts wherever it stands in the name and in either case, so "a.mat.bak" and
  // "run.MAT" are left alone. The dot is part of the match, which is why "mat" still becomes
  // "mat.mat".
  struct Case {
    const char *name;
    const char *written;
    bool same;
  } const cases[] = {
      {"run.MAT", "run.MAT", true},
      {"run", "run.mat", false},
      {"a.mat.bak", "a.mat.bak", true},
      {"", ".mat", false},
      {"mat", "mat.mat", false},
  };
  for (const Case &c : cases) {
    char *name = g_strdup(c.name);
    // When nothing is added the result is the pointer passed in, so freeing both name and result
    // would free one block twice.
    char *result = AddFilenameExtension(name, ".mat");
    EXPECT_STREQ(result, c.written);
    EXPECT_EQ(result == name, c.same) << c.name;
    g_free(result);
  }
}

TEST(GuiUtilNames, FilterRangeKeepsOrderAndBounds) {
  // Both limits are inclusive: with 1 to 10, the values 10 and 1 stay while 11 and 0 go.
  EXPECT_EQ(FilterRange({12, 3, 0}, 1, 10), std::vector<int>{3});
  EXPECT_EQ(FilterRange({10, 1, 11, 0, 5}, 1, 10), (std::vector<int>{10, 1, 5}));
  EXPECT_TRUE(FilterRange({}, 1, 10).empty());
}

TEST(GuiUtilNames, FilterArgumentsDropsProcessSerialNumbers) {
  // The first argument carries the prefix too, yet must survive because it is the program's own
  // name. A bare "-psn" is dropped like the longer form.
  char a0[] = "-psn_program", a1[] = "-psn_0_1234", a2[] = "model.vlo", a3[] = "-psn";
  char *argv[] = {a0, a1, a2, a3};
  auto kept = FilterArguments(4, argv);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], a0);
  EXPECT_EQ(kept[1], a2);
}

TEST(GuiUtilNames, FieldKeyDropsParenthesisedPart) {
  struct Case {
    const char *label, *key;
  } const cases[] = {{"mass(kg)", "mass"}, {"EI(Nm^2)", "EI"}, {"Sw(m^2)", "Sw"},
                     {"wet(N/m)", "wet"},  {"Cdn", "Cdn"},     {"buoyancy(N)", "buoyancy"}};
  for (const Case &c : cases) EXPECT_EQ(FieldKey(c.label), c.key);
}

TEST(GuiUtilNames, NumberTextIsShortAndExact) {
  EXPECT_EQ(NumberText(1e7), "1e+07");
  EXPECT_EQ(NumberText(12345678), "12345678");
  EXPECT_EQ(NumberText(0.1), "0.1");
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-2.5e-4), "-0.00025");
  // These values need many digits: 0.1 + 0.2 is not the double nearest 0.3, so text cut to "0.3"
  // would read back as another number. The comparison is therefore exact, not approximate.
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 6.02214076e23, 123456.789})
    EXPECT_EQ(std::strtod(NumberText(v).c_str(), nullptr), v) << NumberText(v);
}

TEST(GuiUtilNames, ResultsMagicLooksInsideCompression) {
  std::string dir = ScratchDir("magic");
  // The results file is named .data so that only its content can identify it.
  std::string results = dir + "/run.data", model = dir + "/m.vlo";
  gzFile out = gzopen(results.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  gzwrite(out, "vlores\x01\x02", 8);
  // Closing writes out the compressed data; before that the file on disk may be incomplete.
  gzclose(out);
  // The unnamed stream is destroyed at the end of the statement, which closes the file before it
  // is examined.
  std::ofstream(model) << "problem description\nend\n";
  EXPECT_EQ(ResultsFileMagic(results.c_str()), 1);
  EXPECT_EQ(ResultsFileMagic(model.c_str()), 0);
  EXPECT_EQ(ResultsFileMagic((dir + "/missing.vrs").c_str()), -1);
}

TEST(GuiUtilRecent, PushKeepsNewestFirstWithoutDuplicates) {
  std::vector<std::string> list;
  EXPECT_EQ(RecentPush(&list, "/a/one.vlo"), 1);
  EXPECT_EQ(RecentPush(&list, "/a/two.vlo"), 1);
  EXPECT_EQ(RecentPush(&list, "/a/one.vlo"), 0);  // present: not moved
  EXPECT_EQ(RecentPush(&list, nullptr), 0);
  EXPECT_EQ(RecentPush(&list, ""), 0);
  EXPECT_EQ(list, (std::vector<std::string>{"/a/two.vlo", "/a/one.vlo"}));
  // A label is the last part of the path. Index 2 is one past the end of the two entries and gives
  // an empty label.
  EXPECT_EQ(RecentLabel(list, 0), "two.vlo");
  EXPECT_EQ(RecentLabel(list, 2), "");
}

TEST(GuiUtilRecent, ResultsRecognisedByVrsAnywhere) {
  // The whole path is searched, so a model inside "vrs-runs" counts as results; the search is
  // case-sensitive, so "VRS.vlo" does not.
  struct Case {
    const char *path;
    int results;
  } const cases[] = {{"/data/run.vrs", 1}, {"/data/vrs-runs/m.vlo", 1}, {"/data/m.vlo", 0},
                     {"/data/VRS.vlo", 0}};
  for (const Case &c : cases) EXPECT_EQ(RecentIsResults(c.path), c.results) << c.path;
}

TEST(GuiUtilRecent, PrefsKeysRoundTrip) {
  GKeyFile *prefs = g_key_file_new();
  g_key_file_set_string(prefs, "files", "recent1", "/m/newest.vlo");
  g_key_file_set_string(prefs, "files", "recent3", "/m/older.vlo");
  g_key_file_set_string(prefs, "files", "recent4", "/m/oldest.vrs");
  auto list = RecentFromPrefs(prefs);  // recent2 missing: skipped
  EXPECT_EQ(list, (std::vector<std::string>{"/m/newest.vlo", "/m/older.vlo", "/m/oldest.vrs"}));

  std::vector<std::string> six = {"/1", "/2", "/3", "/4", "/5", "/6"};
  // Only the first four of the six entries are stored, and keys left from the earlier list are
  // overwritten.
  RecentToPrefs(six, prefs);
  EXPECT_EQ(PrefsString(prefs, "files", "recent1"), "/1");
  EXPECT_EQ(PrefsString(prefs, "files", "recent4"), "/4");
  EXPECT_FALSE(g_key_file_has_key(prefs, "files", "recent5", nullptr));
  g_key_file_free(prefs);
}

TEST(GuiUtilPrefs, OutputGroupAndDefaults) {
  GKeyFile *prefs = g_key_file_new();
  EXPECT_EQ(EnsureOutputGroup(prefs), 1);
  EXPECT_EQ(PrefsString(prefs, "output", "toggles"), "on");
  // A value other than the default shows whether the second call leaves an existing group alone.
  g_key_file_set_string(prefs, "output", "toggles", "kept");
  EXPECT_EQ(EnsureOutputGroup(prefs), 0);
  EXPECT_EQ(PrefsString(prefs, "output", "toggles"), "kept");

  // Missing keys give the documented defaults; unreadable ones too.
  int expected[6] = {1, 1, 0, 1, 1, 0};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(PrefsBoolean(prefs, "output", kOutputOptions[i].key, kOutputOptions[i].fallback),
              expected[i])
        << kOutputOptions[i].key;
  // GLib's own boolean read returns FALSE for text it cannot parse, so a fallback of 1 proves that
  // the fallback was used. The stored FALSE below then has to win over the same fallback.
  g_key_file_set_string(prefs, "output", "tabulate", "perhaps");
  EXPECT_EQ(PrefsBoolean(prefs, "output", "tabulate", 1), 1);
  g_key_file_set_boolean(prefs, "output", "tabulate", FALSE);
  EXPECT_EQ(PrefsBoolean(prefs, "output", "tabulate", 1), 0);
  g_key_file_free(prefs);
}

TEST(GuiUtilPrefs, SaveKeepsCommentsAndMissingFileLoadsEmpty) {
  std::string dir = ScratchDir("prefs");
  std::string path = dir + "/prefs.ini";
  std::ofstream(path) << "# my note\n[parser]\ncpp=/opt/cpp\n";
  GKeyFile *prefs = LoadPrefsFile(path.c_str());
  EXPECT_EQ(PrefsString(prefs, "parser", "cpp"), "/opt/cpp");
  // Adding a group makes the saved file differ from the loaded one, so the checks below cover both
  // kept and new content.
  EnsureOutputGroup(prefs);
  std::string why;
  ASSERT_EQ(SavePrefsFile(prefs, path.c_str(), &why), 0) << why;
  g_key_file_free(prefs);
  // The raw text is searched because the note is a comment, not a key that PrefsString could
  // return.
  std::string text = Slurp(path);
  EXPECT_NE(text.find("# my note"), std::string::npos);
  EXPECT_NE(text.find("[output]"), std::string::npos);
  EXPECT_NE(text.find("toggles=on"), std::string::npos);

  // A missing file still yields a usable key file with no groups, which the caller frees as usual.
  GKeyFile *empty = LoadPrefsFile((dir + "/none.ini").c_str());
  gsize groups = 0;
  g_strfreev(g_key_file_get_groups(empty, &groups));
  EXPECT_EQ(groups, 0u);
  g_key_file_free(empty);
}

TEST(GuiUtilReplace, ReplacesContentAndKeepsMode) {
  std::string dir = ScratchDir("replace");
  std::string path = dir + "/material.db";
  std::ofstream(path) << "old";
  // A new file would commonly get wider permissions than 0600, so finding 0600 afterwards shows
  // that the old mode was carried over.
  chmod(path.c_str(), 0600);
  std::string why;
  ASSERT_EQ(ReplaceFile(path.c_str(), "new text\n", &why), 0) << why;
  EXPECT_EQ(Slurp(path), "new text\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"material.db"});  // no temporary left
}

TEST(GuiUtilReplace, FailureLeavesOldAndNoTemporary) {
  std::string dir = ScratchDir("replace-fail");
  // A folder where the file should be: the rename cannot replace it.
  std::string path = dir + "/buoy.db";
  g_mkdir_with_parents((path + "/inside").c_str(), 0755);
  std::string why;
  EXPECT_EQ(ReplaceFile(path.c_str(), "text", &why), 1);
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(g_file_test((path + "/inside").c_str(), G_FILE_TEST_IS_DIR));
  EXPECT_EQ(Entries(dir), std::vector<std::string>{"buoy.db"});

  // A folder that does not exist: nothing can be created.
  EXPECT_EQ(ReplaceFile((dir + "/no/such/file").c_str(), "text", &why), 1);
  // The earlier failure already filled why, so a test for non-empty text would prove nothing here;
  // the wording is checked instead.
  EXPECT_NE(why.find("cannot create"), std::string::npos);
}

TEST(GuiUtilDatabase, TextLayoutQuotingAndUserCategory) {
  // The last number of a field turns quoting on: "long link" is quoted with 1, while 2e6 * e below
  // keeps its spaces bare with 0. The empty "wet" produces no line, and the closing text is copied
  // line by line with the fields' indentation.
  DbObject chain{"3/4 chain", "chains",
                 {{"mass", "3.2", 0}, {"EA", "1e+07", 0}, {"wet", "", 0},
                  {"comment", "long link", 1}},
                 "nu=0.3\ncmn=2\n"};
  // The "user" category keeps this object out of the database text, though DbObjectText can still
  // write it on its own.
  DbObject own{"mine", "user", {{"mass", "1", 0}}, ""};
  DbObject bare{"kevlar", "ropes", {{"T", "2e6 * e", 0}, {"comment", "plain", 1}}, ""};
  std::string text = DatabaseText("materials", {chain, own, bare});
  EXPECT_EQ(text,
            "materials\n"
            "    \"3/4 chain\"\n"
            "        category=chains\n"
            "        mass=3.2\n"
            "        EA=1e+07\n"
            "        comment=\"long link\"\n"
            "        nu=0.3\n"
            "        cmn=2\n"
            "    kevlar\n"
            "        category=ropes\n"
            "        T=2e6 * e\n"
            "        comment=plain\n"
            "end\n");
  // In model text the category line is left out.
  EXPECT_EQ(DbObjectText(own, 0), "    mine\n        mass=1\n");
}

TEST(GuiUtilDatabase, FolderIsCreatedUnderHome) {
  // An empty file name gives the folder itself, with its trailing slash.
  std::string folder = DatabasePath("");
  EXPECT_EQ(folder, TestHome() + "/.varlo/");
  EXPECT_EQ(DatabasePath("buoy.db"), TestHome() + "/.varlo/buoy.db");
  EXPECT_EQ(EnsureDatabaseFolder(), 0);
  EXPECT_TRUE(g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR));
}
