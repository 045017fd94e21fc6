// Model file scanner: tokens and their values, line and file tracking, and
// the text copy the grammar uses to keep formula source text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/lexer.h"
#include "model/code.h"
#include "model/problem.h"
#include "parser.hh"
#include "solver/error.h"

namespace {

std::vector<std::string> g_errors;

// One scanned token with whichever value its kind carries.
struct Tok {
  int kind = 0;
  int ival = 0;
  double dval = 0;
  std::string sval;
};

bool IsIntToken(int kind) {
  switch (kind) {
    case T_INTEGER: case T_VARIABLE: case T_FUNC1: case T_FUNC2:
    case W_PROBLEM_TYPE: case W_INTEGRATION: case W_SOLUTION: case W_FORCING:
    case W_INPUT: case W_BUOY_TYPE: case W_MATERIAL_TYPE: case W_CONNECTION:
      return true;
    default:
      return false;
  }
}

class LexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_errors.clear();
    MessageSink sink{};
    sink.error = [](const char *text, void *) { g_errors.push_back(text); };
    sink.message = [](const char *, void *) {};
    SetMessageSink(&sink);
    model.filename = "lex.vlo";
    model.line = 1;
    ctl = ReadingContext{&model, nullptr, nullptr};
    SetMessageProblem(&model);
  }
  void TearDown() override {
    Close();
    SetMessageSink(nullptr);
    SetMessageProblem(nullptr);
    ctl = ReadingContext{};
  }

  // Start the scanner on `text` (kept alive in `input`).
  void Open(const std::string &text) {
    Close();
    input = text;
    stream = fmemopen(input.data(), input.size(), "r");
    ASSERT_NE(stream, nullptr);
    VarloInitLexer(stream);
  }
  void Close() {
    if (stream) std::fclose(stream);
    stream = nullptr;
  }

  Tok Next() {
    Tok t;
    t.kind = Varlo_lex();
    if (t.kind == T_REAL) t.dval = Varlo_lval.dval;
    if (IsIntToken(t.kind)) t.ival = Varlo_lval.ival;
    if (t.kind == T_NAME) {
      t.sval = Varlo_lval.sval;
      std::free(Varlo_lval.sval);
    }
    return t;
  }

  // Every token of `text` up to the end of input.
  std::vector<Tok> Scan(const std::string &text) {
    Open(text);
    std::vector<Tok> out;
    for (Tok t = Next(); t.kind != 0; t = Next()) out.push_back(t);
    return out;
  }

  Problem model;
  std::string input;
  FILE *stream = nullptr;
};

// Expected token: kind and, where it matters, the value.
struct Want {
  int kind;
  int ival = 0;
  double dval = 0;
  const char *sval = nullptr;
};

Want K(int kind) { return Want{kind}; }
Want I(int kind, int v) { return Want{kind, v}; }
Want R(double v) { return Want{T_REAL, 0, v}; }
Want N(const char *s) { return Want{T_NAME, 0, 0, s}; }
Want C(char c) { return Want{static_cast<unsigned char>(c)}; }

struct TokenCase {
  const char *text;
  std::vector<Want> tokens;
};

TEST_F(LexerTest, TokensFollowTheRulesAndPriorities) {
  const TokenCase cases[] = {
      // Keys: the "=" belongs to the key, blanks allowed, any case.
      {"Segment =", {K(K_SEGMENT)}},
      {"SEGMENT=", {K(K_SEGMENT)}},
      {"segment  \t=", {K(K_SEGMENT)}},
      {"segment", {N("segment")}},
      // Section headers need exactly one space.
      {"problem description", {K(S_PROBLEM)}},
      {"Analysis Parameters", {K(S_ANALYSIS)}},
      {"problem  description", {N("problem"), N("description")}},
      {"platforms buoys END", {K(S_BUOYS), K(S_BUOYS), K(S_END)}},
      // A variable before "==" stays a variable; before "=" it is a key.
      {"x == 2", {I(T_VARIABLE, 'x'), K(T_EQ), I(T_INTEGER, 2)}},
      {"x==2", {I(T_VARIABLE, 'x'), K(T_EQ), I(T_INTEGER, 2)}},
      {"x = 2", {K(K_X), I(T_INTEGER, 2)}},
      {"T", {I(T_VARIABLE, 't')}},
      {"Te =", {K(K_TE)}},
      {"tee=", {K(K_TEE)}},
      {"H f U", {I(T_VARIABLE, 'h'), I(T_VARIABLE, 'f'), I(T_VARIABLE, 'u')}},
      {"x1", {N("x1")}},
      // Numbers carry no sign.
      {"1.", {R(1.0)}},
      {".5", {R(0.5)}},
      {"1e5", {R(1e5)}},
      {"1.5E-3", {R(1.5e-3)}},
      {"0x10", {I(T_INTEGER, 0), N("x10")}},
      {"1..2", {R(1.0), R(0.2)}},
      {"-3", {C('-'), I(T_INTEGER, 3)}},
      {"2147483647", {I(T_INTEGER, 2147483647)}},
      {"1e-999", {R(0.0)}},  // too small to hold: 0, not an error
      // Names: '-' is not part of one; '.', '/' and ':' are.
      {"seg-ment", {N("seg"), C('-'), N("ment")}},
      {"a.b/c:d", {N("a.b/c:d")}},
      {"Chain_2", {N("Chain_2")}},
      {"'3/8 chain'", {N("3/8 chain")}},
      {"'say \"hi\"'", {N("say \"hi\"")}},
      {"\"it's\"", {N("it's")}},
      {"'abc", {C('\''), N("abc")}},
      // Synonyms share a token.
      {"h = height=", {K(K_HEIGHT), K(K_HEIGHT)}},
      {"m = mass =", {K(K_MASS), K(K_MASS)}},
      {"buoy = platform =", {K(K_BUOY), K(K_BUOY)}},
      {"d= diam =", {K(K_D), K(K_D)}},
      {"dynamic-rho = dynamic-lambda =", {K(K_DYNAMIC_RHO), K(K_DYNAMIC_RHO)}},
      {"velocity-file = force-file =", {K(K_VELOCITY_FILE), K(K_VELOCITY_FILE)}},
      {"rho = density =", {K(K_RHO), K(K_RHO)}},
      {"buoyancy-head = x-current-profile =",
       {K(K_BUOYANCY_HEAD), K(K_X_CURRENT_PROFILE)}},
      // Word values deliver their ints.
      {"Tensioned positioned", {I(W_PROBLEM_TYPE, 9), I(W_PROBLEM_TYPE, 4)}},
      {"froude-krylov wave-follower lamp",
       {I(W_FORCING, 5), I(W_FORCING, 2), I(W_FORCING, 7)}},
      {"platform capsule", {I(W_BUOY_TYPE, 5), I(W_BUOY_TYPE, 3)}},
      {"pinned spliced", {I(W_CONNECTION, 1), I(W_CONNECTION, 0)}},
      {"nonlinear temporal shooting random",
       {I(W_MATERIAL_TYPE, 1), I(W_INTEGRATION, 2), I(W_SOLUTION, 3), I(W_INPUT, 2)}},
      {"relaxation relaxation=", {I(W_SOLUTION, 1), K(K_RELAXATION)}},
      // Functions carry the opcode they compile to; log is ln, log10 is log.
      {"log log10 sinh hypot", {I(T_FUNC1, OpLn), I(T_FUNC1, OpLog), I(T_FUNC1, OpSinh),
                                I(T_FUNC2, OpHypot)}},
      {"PI pi", {K(T_PI), K(T_PI)}},
      // Operators.
      {"&& || != <= >= << >> & <",
       {K(T_AND), K(T_OR), K(T_NE), K(T_LE), K(T_GE), K(T_LSHIFT), K(T_RSHIFT), C('&'),
        C('<')}},
      // Form feed and vertical tab are not blanks; bytes above 127 are tokens.
      {"1\f2\v", {I(T_INTEGER, 1), K(12), I(T_INTEGER, 2), K(11)}},
      {"\xc3", {K(0xc3)}},
      {"a /* x = 1 */ b", {N("a"), N("b")}},
  };
  for (const TokenCase &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Tok> got = Scan(c.text);
    ASSERT_EQ(got.size(), c.tokens.size());
    for (size_t i = 0; i < got.size(); i++) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].kind, c.tokens[i].kind);
      if (IsIntToken(got[i].kind)) {
        EXPECT_EQ(got[i].ival, c.tokens[i].ival);
      }
      if (got[i].kind == T_REAL) {
        EXPECT_DOUBLE_EQ(got[i].dval, c.tokens[i].dval);
      }
      if (got[i].kind == T_NAME) {
        EXPECT_EQ(got[i].sval, c.tokens[i].sval);
      }
    }
  }
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(LexerTest, NulByteIsNotTheEndOfInput) {
  std::vector<Tok> got = Scan(std::string("a\0b", 3));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].kind, T_NAME);
  EXPECT_EQ(got[1].kind, YYUNDEF);
  EXPECT_EQ(got[2].sval, "b");
}

TEST_F(LexerTest, NewlinesAreCountedInTextCommentsAndQuotes) {
  Open("a\n/* one\ntwo */ b\n'x\ny' c\r\n d");
  EXPECT_EQ(Next().sval, "a");
  EXPECT_EQ(model.line, 1u);
  EXPECT_EQ(Next().sval, "b");
  EXPECT_EQ(model.line, 3u);
  EXPECT_EQ(Next().sval, "x\ny");
  EXPECT_EQ(model.line, 5u);
  EXPECT_EQ(Next().sval, "c");
  EXPECT_EQ(Next().sval, "d");
  EXPECT_EQ(model.line, 6u);
  EXPECT_EQ(Next().kind, 0);
}

TEST_F(LexerTest, UnfinishedCommentEndsWithTheInput) {
  std::vector<Tok> got = Scan("a /* never closed\n b");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sval, "a");
  // The next input starts in the normal state.
  got = Scan("c");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sval, "c");
}

TEST_F(LexerTest, LineMarkersSetLineAndFile) {
  Open("# 12 \"f.vlo\"\nx\n#7\ny\n# 3 \"\"\nz\n");
  EXPECT_EQ(Next().kind, T_VARIABLE);
  EXPECT_EQ(model.line, 12u);
  EXPECT_EQ(model.filename, "f.vlo");
  // A marker without a name keeps the file name.
  EXPECT_EQ(Next().kind, T_VARIABLE);
  EXPECT_EQ(model.line, 7u);
  EXPECT_EQ(model.filename, "f.vlo");
  // An empty name restores the name the reading started with.
  EXPECT_EQ(Next().kind, T_VARIABLE);
  EXPECT_EQ(model.line, 3u);
  EXPECT_EQ(model.filename, "lex.vlo");
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(LexerTest, OverlongMarkerNameIsReportedAndCut) {
  std::string name(300, 'n');
  Open("a\n# 5 \"" + name + "\"\nb");
  EXPECT_EQ(Next().sval, "a");
  EXPECT_EQ(Next().sval, "b");
  EXPECT_EQ(model.filename, std::string(255, 'n'));
  EXPECT_EQ(model.line, 5u);
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "lex.vlo:2: file name in line marker is longer than 255 characters");
  EXPECT_EQ(model.num_errors, 1u);
}

TEST_F(LexerTest, InitClearsInputAndRestartsOnTheNewStream) {
  model.input = "left over";
  Open("alpha beta gamma");
  EXPECT_TRUE(model.input.empty());
  EXPECT_EQ(Next().sval, "alpha");
  // The rest of the first stream is dropped.
  std::vector<Tok> got = Scan("delta");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].sval, "delta");
}

// Copy the text of a value: start copying, scan the value and the token
// after it (the parser's look-ahead), then stop.
std::string CopyValue(int tokens_after_start) {
  copy_input(1);
  for (int i = 0; i < tokens_after_start; i++) {
    int kind = Varlo_lex();
    if (kind == T_NAME) std::free(Varlo_lval.sval);
  }
  return copy_input(0);
}

TEST_F(LexerTest, CopiedTextDropsTheLookAheadAndNormalisesWhiteSpace) {
  struct CopyCase {
    const char *text;
    int tokens;  // tokens of the value plus the look-ahead
    const char *want;
  };
  const CopyCase cases[] = {
      {"1.2 *\n\t  u   cdt = 3", 4, "1.2 * u"},
      {"  (0, 1)\n(2,3) +\n}", 12, "(0, 1) (2,3) +"},
      {"2 /* note */ +\tt }", 4, "2 /* note */ + t"},
      {"t\r\n*2\r\nx = 1", 4, "t *2"},
      // At the end of the input nothing is cut.
      {"(0,0) (5,5) +", 12, "(0,0) (5,5) +"},
  };
  for (const CopyCase &c : cases) {
    SCOPED_TRACE(c.text);
    Open(c.text);
    EXPECT_EQ(CopyValue(c.tokens), c.want);
  }
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(LexerTest, NothingIsCopiedWhileCopyingIsOff) {
  Open("a b c d");
  Next();
  copy_input(1);
  Next();
  Next();
  EXPECT_EQ(std::string(copy_input(0)), "b");
  Next();
  copy_input(1);
  EXPECT_EQ(std::string(copy_input(0)), "");
}

TEST_F(LexerTest, OverlongCopiedTextIsReportedAndKeptToTheBuffer) {
  std::string text = "1 + /*" + std::string(3000, '-') + "*/ 2 }";
  Open(text);
  std::string got = CopyValue(4);
  EXPECT_EQ(got.size(), 2047u);
  EXPECT_EQ(got.substr(0, 6), "1 + /*");
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0],
            "lex.vlo:1: formula text is longer than 2047 characters; only the first 2047 are kept");
}

TEST_F(LexerTest, DiscardedCopyLeavesNothingBehind) {
  Open("1 + 2 3 }");
  copy_input(1);
  Next();
  Next();
  VarloDiscardCopy();
  Next();
  copy_input(1);
  Next();
  Next();  // look-ahead
  EXPECT_EQ(std::string(copy_input(0)), "3");
}

// A literal its token cannot hold is an error at its own line and reads as
// 0; it is never held at the nearest limit.
TEST_F(LexerTest, LiteralsOutOfRangeAreErrorsNotClamped) {
  std::vector<Tok> got = Scan("1\n2147483648 1.5e999\n99999999999");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].ival, 1);
  EXPECT_EQ(got[1].kind, T_INTEGER);
  EXPECT_EQ(got[1].ival, 0);
  EXPECT_EQ(got[2].kind, T_REAL);
  EXPECT_EQ(got[2].dval, 0.0);
  EXPECT_EQ(got[3].ival, 0);
  const std::string range = " is out of range (at most 2147483647; write a larger number as a real)";
  EXPECT_EQ(g_errors, (std::vector<std::string>{"lex.vlo:2: integer 2147483648" + range,
                                                "lex.vlo:2: number 1.5e999 is out of range",
                                                "lex.vlo:3: integer 99999999999" + range}));
}

// An 8 MB quoted name (a title pasted with a document in it) is one token
// with its whole text, and the lines in it are counted.
//
// The scanner matches a token that outgrows its buffer again from the
// token's start after every read of more input, so reads of a fixed 8 KB
// made such a token cost time quadratic in its length (33 s for this one).
// Reads now grow with the buffer, which doubles when a token fills it: the
// number of reads, counted here, is logarithmic in the token's length where
// fixed reads need over a thousand. How fast it is remains the benchmarks'
// business; this catches the structure coming back.
TEST_F(LexerTest, LongTokenIsOneTokenReadInFewBlocks) {
  const size_t half = 4u << 20;
  Open("before '" + std::string(half, 'a') + "\n" + std::string(half, 'b') + "' after");
  EXPECT_EQ(Next().sval, "before");
  Tok title = Next();
  ASSERT_EQ(title.kind, T_NAME);
  ASSERT_EQ(title.sval.size(), 2 * half + 1);
  EXPECT_EQ(title.sval.find_first_not_of('a'), half);
  EXPECT_EQ(title.sval.find_last_not_of('b'), half);
  EXPECT_EQ(model.line, 2u);
  EXPECT_EQ(Next().sval, "after");
  EXPECT_EQ(Next().kind, 0);
  EXPECT_LT(VarloInputReads(), 64u);
  EXPECT_TRUE(g_errors.empty());
}

// A stream whose reads fail as a disk would.
ssize_t FailingRead(void *, char *, size_t) {
  errno = EIO;
  return -1;
}

// A read that fails ends the input with the system's reason (it used to
// end the process).
TEST_F(LexerTest, FailingReadIsReportedWithItsReason) {
  cookie_io_functions_t io{FailingRead, nullptr, nullptr, nullptr};
  FILE *failing = fopencookie(nullptr, "r", io);
  ASSERT_NE(failing, nullptr);
  VarloInitLexer(failing);
  EXPECT_EQ(Next().kind, 0);
  EXPECT_EQ(g_errors, std::vector<std::string>{"lex.vlo:1: the input cannot be read: " +
                                               std::string(std::strerror(EIO))});
  std::fclose(failing);
}

TEST_F(LexerTest, ErrorGoesThroughTheMessageLayerWithThePlace) {
  model.line = 4;
  Varlo_error("syntax error");
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "lex.vlo:4: syntax error");
  EXPECT_EQ(model.num_errors, 1u);
}

}  // namespace
