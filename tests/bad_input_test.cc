// Malformed models: every one is reported with its file and line (where the
// fault has a line), counted, and never crashes or hangs the reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "solver/error.h"

namespace fs = std::filesystem;

namespace {

// The lambdas given to the message sink capture nothing, so the reported texts are gathered here
// at namespace scope. They pile up from one read to the next until cleared.
std::vector<std::string> errors;

// A complete, correct model; each case below breaks one thing in it. Line
// numbers of the text: 1 "materials", 2 rope, 3 "connectors", 4 logger,
// 5 "anchors", 6 clump, 7 "buoys", 8 float, 9 "layout", 10 terminal,
// 11 segment, 12 terminal, 13 "environment", 14 keys, 15 "analysis
// parameters", 16 keys, 17 "end".
const std::string kGood =
    "materials\n"
    "    rope d = 0.01 w = 1 wet = 0.5 ea = 1e6 ei = 1\n"
    "connectors\n"
    "    logger m = 2 wet = 10 d = 0.1\n"
    "anchors\n"
    "    clump wet = 1000 d = 0.5\n"
    "buoys\n"
    "    float type = sphere d = 1 m = 100 cdn = 0.6\n"
    "layout\n"
    "    terminal = { anchor = clump }\n"
    "    segment = { length = 100 material = rope nodes = (11, 1.0) attachments = logger : (3 6) }\n"
    "    terminal = { buoy = float }\n"
    "environment\n"
    "    rho = 1025 gravity = 9.81 depth = 200 x-current = (0, 0.5) (200, 0.1)\n"
    "analysis parameters\n"
    "    static-iterations = 100 relaxation = 0.1 tolerance = 1e-6\n"
    "end\n";

struct Case {
  const char *what;
  std::string from, to;  // replace the first `from` in kGood by `to`
  // A message that starts with the place marker gets the real file path before it is compared; one
  // without the marker has no line and is compared as it stands.
  std::string message;   // expected text of one reported error
};

// Nested(2) gives "((1))": the depth of the parentheses grows while the value stays 1.
std::string Nested(int depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); }

// Long(2) gives "1+1+1". With 3000 terms the formula has 6001 characters and no parentheses, so it
// strains length where Nested strains depth.
std::string Long(int terms) {
  std::string s = "1";
  for (int i = 0; i < terms; i++) s += "+1";
  return s;
}

// Each test passes a model text to Read, which puts it through the real file reader. The return
// value gives the number of faults, and the sink installed in SetUp leaves their wording in
// `errors`.
class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    MessageSink sink{};
    // Ordinary messages are dropped, so `errors` holds nothing but what came through the error
    // callback.
    sink.message = [](const char *, void *) {};
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    SetMessageSink(&sink);
    DisableCpp();
    // The process id keeps test programs running at the same time from overwriting each other's
    // model file. Within one process every Read reuses the same name.
    path = (fs::temp_directory_path() / ("varlo-bad-" + std::to_string(getpid()) + ".vlo"))
               .string();
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    fs::remove(path);
  }
  // Returns the reader's fault count for `text`. Binary mode writes the bytes unchanged, including
  // the zero byte of the garbage case. The stream is a temporary, so the file is flushed and
  // closed at the end of that statement, before the reader opens it.
  unsigned Read(const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
    // A new solution for each read keeps objects defined by one model from showing up as
    // duplicates in the next.
    Solution *s = CreateSolution();
    unsigned n = ReadModelFile(path.c_str(), s->problem, s->analysis, s->environment, 0);
    FreeSolution(s);
    return n;
  }
  // Also the prefix of the expected messages that carry a line number.
  std::string path;
};

// The control for the table below: if kGood had a fault of its own, the broken copies would be
// counted as faulty whatever their edit did.
TEST_F(BadInput, TheGoodModelReadsCleanly) {
  EXPECT_EQ(Read(kGood), 0u) << (errors.empty() ? "" : errors[0]);
}

TEST_F(BadInput, EachFaultIsReportedWithItsPlaceAndCounted) {
  const std::string P = "%FILE%:";
  // The garbage string is built with an explicit length of 12 because it contains a zero byte,
  // which would otherwise end it early. A negative segment length is refused on its own line,
  // while a length of 0 gets that far and is reported as unassigned, without a line.
  const Case cases[] = {
      {"unknown key", "ei = 1\n", "ei = 1 colour = red\n", P + "2: syntax error"},
      {"missing end", "end\n", "", P + "17: syntax error"},
      {"unterminated quote", "float type", "\"float type", P + "8: syntax error"},
      {"integer expected", "static-iterations = 100", "static-iterations = 10*10",
       P + "16: syntax error"},
      {"variable not legal", "depth = 200", "depth = 2*x", P + "14: invalid variable x in expression"},
      {"table out of order", "(200, 0.1)", "(100, 0.1) (50, 0.2)",
       P + "14: point not in nondecreasing order"},
      {"undefined material", "material = rope", "material = chain",
       "segment 1 uses undefined material chain"},
      {"undefined anchor", "anchor = clump", "anchor = deadweight",
       "layout uses undefined anchor deadweight"},
      {"undefined attachment", "logger : (3 6)", "sensor : (3 6)",
       "layout uses undefined attachment sensor"},
      {"duplicate material", "connectors\n", "    rope d = 0.02\nconnectors\n",
       P + "3: material rope is previously defined"},
      {"distribution short", "nodes = (11, 1.0)", "nodes = (11, 0.9)",
       "nodes for segment 1 only cover 0.9 of length"},
      {"attachment outside", "logger : (3 6)", "logger : (3 12)",
       "segment 1 has no node 12 for an attachment"},
      {"too few nodes", "nodes = (11, 1.0)", "nodes = (1, 1.0)",
       P + "11: segment must have at least 2 nodes"},
      {"deeply nested formula", "depth = 200", "depth = " + Nested(20000),
       P + "14: memory exhausted"},
      {"huge formula", "depth = 200", "depth = " + Long(3000), P + "14: expression too long"},
      // Impossible quantities, refused where they are written.
      {"negative segment length", "length = 100", "length = -100",
       P + "11: segment 1: length must not be negative (-100)"},
      {"zero segment length", "length = 100", "length = 0", "segment 1 has no length assigned"},
      {"negative stiffness", "ea = 1e6", "ea = -1e6",
       P + "2: material rope: ea must not be negative (-1e+06)"},
      {"negative material diameter", "rope d = 0.01", "rope d = -0.01",
       P + "2: material rope: d must not be negative (-0.01)"},
      {"negative connector mass", "logger m = 2", "logger m = -2",
       P + "4: connector logger: m must not be negative (-2)"},
      {"negative anchor diameter", "d = 0.5", "d = -0.5",
       P + "6: anchor clump: d must not be negative (-0.5)"},
      {"negative buoy mass", "m = 100", "m = -100", P + "8: buoy float: m must not be negative (-100)"},
      {"negative depth", "depth = 200", "depth = -200", P + "14: depth must not be negative (-200)"},
      {"zero gravity", "gravity = 9.81", "gravity = 0", P + "14: gravity must be positive (0)"},
      {"negative water density", "rho = 1025", "rho = -1025",
       P + "14: rho must be positive (-1025)"},
      {"depth too large for a number", "depth = 200", "depth = 2e400",
       P + "14: number 2e400 is out of range"},
      {"iteration limit too large for an int", "static-iterations = 100",
       "static-iterations = 4294967296",
       P + "16: integer 4294967296 is out of range (at most 2147483647; write a larger number as "
           "a real)"},
      {"current table of one point", "(0, 0.5) (200, 0.1)", "(0, 0.5)",
       P + "14: a table needs at least two points"},
      {"binary garbage", "buoys\n", std::string("buoys\n\x01\x7f\xff\xfe\x00\x02 ", 12) + "\n",
       P + "8: syntax error"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the good model again, so that each case contains just one fault.
    std::string text = kGood;
    size_t at = text.find(c.from);
    // Stops the test when kGood has been changed and an edit no longer applies; replacing at npos
    // would throw instead.
    ASSERT_NE(at, std::string::npos);
    text.replace(at, c.from.size(), c.to);
    errors.clear();
    unsigned n = Read(text);
    // The exact count is left open, since one fault can lead to several reports.
    EXPECT_GT(n, 0u);
    std::string expected = c.message;
    // The search at position 0 is a prefix test. "%FILE%:14: rho ..." loses its first 7 characters
    // and becomes the path followed by ":14: rho ...".
    if (expected.rfind(P, 0) == 0) expected = path + ":" + expected.substr(P.size());
    bool found = false;
    // The whole text has to match, but it may come at any position among the reported errors.
    for (const std::string &e : errors) found = found || e == expected;
    EXPECT_TRUE(found) << "expected \"" << expected << "\" among " << errors.size()
                       << " errors, first: " << (errors.empty() ? "" : errors[0]);
  }
}

TEST_F(BadInput, UnterminatedCommentEndsTheInputAndIsReported) {
  std::string text = kGood;
  // Replacing zero characters inserts the comment ahead of "environment". Everything from there
  // on, "end" included, falls inside the comment.
  text.replace(text.find("environment\n"), 0, "/* a note that never ends\n");
  EXPECT_GT(Read(text), 0u);
  // Checks that something was reported as well as counted; the wording is left open.
  ASSERT_FALSE(errors.empty());
}

}  // namespace
