// Tests of the expression language: formulas are built by calling the
// compile patterns in the order the grammar reduces them, then evaluated.
// Expected values are worked out by hand from the evaluation rules.
#include "model/code.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "solver/error.h"

namespace {

// --- Message capture: every error the compiler reports is kept here. ---

std::vector<std::string> g_errors;

// Appends to the list at namespace scope. Tests compare its size as well as its text, so a message
// reported twice is noticed.
void CaptureError(const char *text, void *) { g_errors.push_back(text); }
void CaptureMessage(const char *, void *) {}

// --- Builders that call the compile patterns in the grammar's order. ---
// Braced lists are evaluated left to right, so Bin(op, {A, B}) emits A
// before B, as the grammar does.

struct Pair {
  // Slot counts of two operands whose code has already been emitted, not their values. Writing the
  // operands as two function arguments instead would leave the order of their emission
  // unspecified.
  int a, b;
};

// Two slots: the push and the number. Like the other builders, it returns the length of what it
// emitted, which the enclosing pattern needs.
int Num(double v) { return CompileNumber(v); }
int Var(char letter) { return CompileVariable(letter); }
// The operands are already in the buffer when this runs, so the operator lands after them. The
// result covers both operands and the operator: 3*4 takes 2 + 2 + 1 = 5 slots.
int Bin(int op, Pair p) { return CompileBinary(op, p.a, p.b); }
int Un(char op, int len) { return CompileUnary(op, len); }
int Fn1(int op, int len) { return CompileFunction(op, len); }
// The function pattern takes one length for all its arguments, so the two are added. The first
// argument has been emitted first and lies deeper on the stack.
int Fn2(int op, Pair p) { return CompileFunction(op, p.a + p.b); }

using Build = std::function<int()>;

// The operands are passed as callables because code has to be emitted between them. An operand
// built before the call would already sit in the buffer ahead of its jump.
int Or(const Build &a, const Build &b) {
  int la = a();
  // Emits the conditional jump before the length of the right operand is known. The mark tells
  // EndOr which place to patch.
  int mark = BeginOr();
  int lb = b();
  return EndOr(mark, la, lb);
}

// Same shape as Or, with a jump taken when the left side is zero. The left operand must be
// complete before BeginAnd and the right one before EndAnd.
int And(const Build &a, const Build &b) {
  int la = a();
  int mark = BeginAnd();
  int lb = b();
  return EndAnd(mark, la, lb);
}

// Two jumps stay open: one from the condition to the else arm, one from the end of the first arm
// past the second. EndIf needs both marks and all three lengths to fill them in.
int If(const Build &a, const Build &b, const Build &c) {
  int la = a();
  int mark_if = BeginIf();
  int lb = b();
  // Must come between the arms. It emits the jump that keeps the first arm from running on into
  // the second.
  int mark_else = ElseIf();
  int lc = c();
  return EndIf(mark_if, mark_else, la, lb, lc);
}

// A table of points, read as the grammar reads one.
int Table(const std::vector<std::pair<double, double>> &pts, int cyclic) {
  // Returns 2n + 2 slots for n points: the opcode, the count and the pairs. If a point was refused
  // it returns 2, the length of a plain zero.
  TableBegin();
  for (const auto &p : pts) TablePoint(p.first, p.second);
  return TableEnd(cyclic);
}

// One instruction of hand-written code.
Inst Op(int op) {
  // A slot holds an opcode, an offset, a count or a double in the same bytes. Zeroing it first
  // leaves no stray bits beside the member that is set.
  Inst s{};
  s.op = op;
  return s;
}
Inst Val(double v) {
  Inst s{};
  s.value = v;
  return s;
}
Inst Off(int offset) {
  Inst s{};
  s.offset = offset;
  return s;
}

// A double whose 8 bytes read as the int `bits` in the opcode slot layout.
double DoubleWithIntBits(int bits) {
  // The integer is widened to the size of a double and its bytes are copied unchanged. The result
  // is a number that would be mistaken for an opcode by a walk that failed to skip operands.
  int64_t raw = bits;
  double d;
  std::memcpy(&d, &raw, sizeof d);
  Inst probe{};
  probe.value = d;
  EXPECT_EQ(probe.op, bits);  // the slot really looks like that opcode
  return d;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The compile buffer, the instruction pointer, the legal letters and the message sink are all
// shared state. The fixture resets them around each test so that tests do not depend on their
// order.
class CodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MessageSink sink{};
    sink.error = CaptureError;
    sink.message = CaptureMessage;
    SetMessageSink(&sink);
    SetMessageProblem(nullptr);
    g_errors.clear();
    ResetExpression();
    // No letters are legal until a test names some, so a test that forgets to gets an error
    // message instead of letters left over from another.
    SetVariables(nullptr);
  }
  // The sink is removed last, so messages from the two resets above it would still reach the
  // capture function.
  void TearDown() override {
    ResetExpression();
    SetVariables(nullptr);
    SetMessageSink(nullptr);
  }

  // Finish the formula in the compile buffer and evaluate it.
  static double Run(double a1 = 0, double a2 = 0, double a3 = 0, double a4 = 0) {
    // Puts the closing halt in place, which evaluation needs in order to stop. Tests that evaluate
    // one formula several times call FinishExpression once themselves rather than going through
    // Run.
    FinishExpression();
    return EvalCode(CompileBuffer(), a1, a2, a3, a4);
  }
};

// --- Instruction set ---

TEST_F(CodeTest, OpcodeNamesAndOperandKindsFollowTheInstructionSet) {
  // The position in this list is the opcode itself. A new opcode without a name here leaves a null
  // entry that fails the comparison, and too many names do not compile.
  const char *names[kNumOpcodes] = {
      "jmp",  "jnz",  "jz",   "push", "pop",  "copy", "test", "neg",  "not",  "inv",
      "mul",  "div",  "mod",  "add",  "sub",  "lsft", "rsht", "lt",   "gt",   "lteq",
      "gteq", "eq",   "neq",  "and",  "xor",  "or",   "var1", "var2", "var3", "var4",
      "sin",  "cos",  "tan",  "sinh", "cosh", "tanh", "exp",  "ln",   "log",  "pow",
      "sqrt", "hypot", "floor", "ceil", "fmod", "fabs", "table", "cycle", "halt"};
  for (int op = 0; op < kNumOpcodes; op++) {
    EXPECT_STREQ(OpcodeName(op), names[op]) << "opcode " << op;
    // The kinds are 1 for a jump offset, 2 for a number, 3 for a counted list of doubles and 0 for
    // no operand. The first comparison relies on the three jumps being the lowest opcodes.
    int expected = op <= OpJz ? 1 : op == OpPush ? 2 : op == OpTable || op == OpCycle ? 3 : 0;
    EXPECT_EQ(OpcodeOperand(op), expected) << names[op];
  }
  // Probes just past both ends of the range, where a plain array lookup would read outside its
  // table.
  EXPECT_STREQ(OpcodeName(kNumOpcodes), "?");
  EXPECT_STREQ(OpcodeName(-1), "?");
  EXPECT_EQ(OpcodeOperand(kNumOpcodes), -1);
  EXPECT_EQ(OpcodeOperand(-1), -1);
}

// --- Evaluation of compiled formulas ---

struct FormulaCase {
  // One row of the formula table. The text is for failure output and is not parsed; the builder
  // beside it is what gets compiled.
  const char *text;  // the formula the builder compiles, for failure output
  // The letters legal in this formula, in the order of their arguments. Null means the formula
  // uses none.
  const char *letters;
  Build build;
  double a1, a2;
  double expected;
};

// Runs single formulas through compiling and evaluation. Besides ordinary results, the table fixes
// what happens with bad arithmetic, operands cut to integers, values outside the int range, NaN
// and conditions between -1 and 1.
TEST_F(CodeTest, FormulasEvaluateByTheRules) {
  const double pi = 3.141592653589793;
  const std::vector<FormulaCase> cases = {
      // Numbers, operators and precedence as the grammar would reduce them.
      {"3*4+1", nullptr, [] { return Bin(OpAdd, {Bin(OpMul, {Num(3), Num(4)}), Num(1)}); }, 0, 0, 13},
      {"2*pi", nullptr, [=] { return Bin(OpMul, {Num(2), Num(pi)}); }, 0, 0, 6.283185307179586},
      {"10-4-3", nullptr, [] { return Bin(OpSub, {Bin(OpSub, {Num(10), Num(4)}), Num(3)}); }, 0, 0, 3},
      {"-3+ +2", nullptr, [] { return Bin(OpAdd, {Un('-', Num(3)), Un('+', Num(2))}); }, 0, 0, -1},
      {"1.2+0.3*u*u-v/(1+u)", "uv",
       [] {
         // At u = 2 and v = 3 this is 1.2 + 0.3*2*2 - 3/(1 + 2) = 1.2 + 1.2 - 1 = 1.4.
         return Bin(OpSub, {Bin(OpAdd, {Num(1.2), Bin(OpMul, {Bin(OpMul, {Num(0.3), Var('u')}), Var('u')})}),
                            Bin(OpDiv, {Var('v'), Bin(OpAdd, {Num(1), Var('u')})})});
       },
       2, 3, 1.4},
      // Bad arithmetic gives 0.
      {"1/0", nullptr, [] { return Bin(OpDiv, {Num(1), Num(0)}); }, 0, 0, 0},
      {"5%0", nullptr, [] { return Bin(OpMod, {Num(5), Num(0)}); }, 0, 0, 0},
      {"5%0.9 (int 0)", nullptr, [] { return Bin(OpMod, {Num(5), Num(0.9)}); }, 0, 0, 0},
      {"log(0)", nullptr, [] { return Fn1(OpLn, Num(0)); }, 0, 0, 0},
      {"log(-1)", nullptr, [] { return Fn1(OpLn, Num(-1)); }, 0, 0, 0},
      {"log10(0)", nullptr, [] { return Fn1(OpLog, Num(0)); }, 0, 0, 0},
      {"sqrt(-1)", nullptr, [] { return Fn1(OpSqrt, Num(-1)); }, 0, 0, 0},
      {"pow(-8,1/3)", nullptr, [] { return Fn2(OpPow, {Num(-8), Bin(OpDiv, {Num(1), Num(3)})}); }, 0, 0, 0},
      {"fmod(7,0)", nullptr, [] { return Fn2(OpFmod, {Num(7), Num(0)}); }, 0, 0, 0},
      // The good cases of the same functions.
      {"pow(-2,3)", nullptr, [] { return Fn2(OpPow, {Num(-2), Num(3)}); }, 0, 0, -8},
      {"pow(-2,-1)", nullptr, [] { return Fn2(OpPow, {Num(-2), Un('-', Num(1))}); }, 0, 0, -0.5},
      {"pow(9,0.5)", nullptr, [] { return Fn2(OpPow, {Num(9), Num(0.5)}); }, 0, 0, 3},
      {"log(e^2)", nullptr, [] { return Fn1(OpLn, Fn1(OpExp, Num(2))); }, 0, 0, 2},
      {"log10(1000)", nullptr, [] { return Fn1(OpLog, Num(1000)); }, 0, 0, 3},
      {"sqrt(16)", nullptr, [] { return Fn1(OpSqrt, Num(16)); }, 0, 0, 4},
      {"hypot(3,4)", nullptr, [] { return Fn2(OpHypot, {Num(3), Num(4)}); }, 0, 0, 5},
      {"fmod(-7.5,2)", nullptr, [] { return Fn2(OpFmod, {Un('-', Num(7.5)), Num(2)}); }, 0, 0, -1.5},
      {"floor(-1.5)", nullptr, [] { return Fn1(OpFloor, Un('-', Num(1.5))); }, 0, 0, -2},
      {"ceil(-1.5)", nullptr, [] { return Fn1(OpCeil, Un('-', Num(1.5))); }, 0, 0, -1},
      {"fabs(-2.5)", nullptr, [] { return Fn1(OpFabs, Un('-', Num(2.5))); }, 0, 0, 2.5},
      {"cos(pi)+sin(0)", nullptr, [=] { return Bin(OpAdd, {Fn1(OpCos, Num(pi)), Fn1(OpSin, Num(0))}); }, 0, 0, -1},
      {"cosh(0)+sinh(0)+tanh(0)+tan(0)", nullptr,
       [] {
         // Only cosh(0) adds anything, so a total of 1 checks four functions in one formula.
         return Bin(OpAdd, {Bin(OpAdd, {Bin(OpAdd, {Fn1(OpCosh, Num(0)), Fn1(OpSinh, Num(0))}),
                                        Fn1(OpTanh, Num(0))}),
                            Fn1(OpTan, Num(0))});
       },
       0, 0, 1},
      // Integer operators truncate their operands toward zero.
      {"7.9%3.2", nullptr, [] { return Bin(OpMod, {Num(7.9), Num(3.2)}); }, 0, 0, 1},
      {"-7%3", nullptr, [] { return Bin(OpMod, {Un('-', Num(7)), Num(3)}); }, 0, 0, -1},
      {"7%-3", nullptr, [] { return Bin(OpMod, {Num(7), Un('-', Num(3))}); }, 0, 0, 1},
      {"1<<3", nullptr, [] { return Bin(OpLsft, {Num(1), Num(3)}); }, 0, 0, 8},
      {"1<<33 (count mod 32)", nullptr, [] { return Bin(OpLsft, {Num(1), Num(33)}); }, 0, 0, 2},
      {"1<<-1 (count 31)", nullptr, [] { return Bin(OpLsft, {Num(1), Un('-', Num(1))}); }, 0, 0, -2147483648.0},
      {"-3<<2", nullptr, [] { return Bin(OpLsft, {Un('-', Num(3)), Num(2)}); }, 0, 0, -12},
      {"-8>>1 (arithmetic)", nullptr, [] { return Bin(OpRsht, {Un('-', Num(8)), Num(1)}); }, 0, 0, -4},
      {"-1>>31", nullptr, [] { return Bin(OpRsht, {Un('-', Num(1)), Num(31)}); }, 0, 0, -1},
      {"5.9>>1", nullptr, [] { return Bin(OpRsht, {Num(5.9), Num(1)}); }, 0, 0, 2},
      {"~5.7", nullptr, [] { return Un('~', Num(5.7)); }, 0, 0, -6},
      {"6&3", nullptr, [] { return Bin(OpAnd, {Num(6), Num(3)}); }, 0, 0, 2},
      {"6^3", nullptr, [] { return Bin(OpXor, {Num(6), Num(3)}); }, 0, 0, 5},
      {"6|3.9", nullptr, [] { return Bin(OpOr, {Num(6), Num(3.9)}); }, 0, 0, 7},
      {"-1&5.5", nullptr, [] { return Bin(OpAnd, {Un('-', Num(1)), Num(5.5)}); }, 0, 0, 5},
      // Values beyond the int range clamp before truncation.
      {"1e300%7", nullptr, [] { return Bin(OpMod, {Num(1e300), Num(7)}); }, 0, 0, 1},
      {"-1e300%7", nullptr, [] { return Bin(OpMod, {Un('-', Num(1e300)), Num(7)}); }, 0, 0, -2},
      {"-1e300%-1", nullptr, [] { return Bin(OpMod, {Un('-', Num(1e300)), Un('-', Num(1))}); }, 0, 0, 0},
      {"~1e300", nullptr, [] { return Un('~', Num(1e300)); }, 0, 0, -2147483648.0},
      {"pow(-2,1e10)", nullptr, [] { return Fn2(OpPow, {Un('-', Num(2)), Num(1e10)}); }, 0, 0, 0},
      // Comparisons and logical not.
      {"1<2", nullptr, [] { return Bin(OpLt, {Num(1), Num(2)}); }, 0, 0, 1},
      {"2<2", nullptr, [] { return Bin(OpLt, {Num(2), Num(2)}); }, 0, 0, 0},
      {"3>2", nullptr, [] { return Bin(OpGt, {Num(3), Num(2)}); }, 0, 0, 1},
      {"2<=2", nullptr, [] { return Bin(OpLteq, {Num(2), Num(2)}); }, 0, 0, 1},
      {"3>=4", nullptr, [] { return Bin(OpGteq, {Num(3), Num(4)}); }, 0, 0, 0},
      {"2==2", nullptr, [] { return Bin(OpEq, {Num(2), Num(2)}); }, 0, 0, 1},
      {"2!=2", nullptr, [] { return Bin(OpNeq, {Num(2), Num(2)}); }, 0, 0, 0},
      {"u==u at NaN", "u", [] { return Bin(OpEq, {Var('u'), Var('u')}); }, kNaN, 0, 0},
      {"u!=u at NaN", "u", [] { return Bin(OpNeq, {Var('u'), Var('u')}); }, kNaN, 0, 1},
      {"!0.5", nullptr, [] { return Un('!', Num(0.5)); }, 0, 0, 0},
      {"!0", nullptr, [] { return Un('!', Num(0)); }, 0, 0, 1},
      {"!u at NaN", "u", [] { return Un('!', Var('u')); }, kNaN, 0, 0},
      // Conditions are truncated toward zero before branching.
      {"0.5?1:2", nullptr, [] { return If([] { return Num(0.5); }, [] { return Num(1); }, [] { return Num(2); }); }, 0, 0, 2},
      {"1.5?1:2", nullptr, [] { return If([] { return Num(1.5); }, [] { return Num(1); }, [] { return Num(2); }); }, 0, 0, 1},
      {"-0.9?1:2", nullptr, [] { return If([] { return Un('-', Num(0.9)); }, [] { return Num(1); }, [] { return Num(2); }); }, 0, 0, 2},
      {"1e300?1:2 (clamped, non-zero)", nullptr, [] { return If([] { return Num(1e300); }, [] { return Num(1); }, [] { return Num(2); }); }, 0, 0, 1},
      {"0.5||0", nullptr, [] { return Or([] { return Num(0.5); }, [] { return Num(0); }); }, 0, 0, 0},
      {"0||3", nullptr, [] { return Or([] { return Num(0); }, [] { return Num(3); }); }, 0, 0, 1},
      {"2.5||0", nullptr, [] { return Or([] { return Num(2.5); }, [] { return Num(0); }); }, 0, 0, 1},
      {"0||0", nullptr, [] { return Or([] { return Num(0); }, [] { return Num(0); }); }, 0, 0, 0},
      {"1&&2", nullptr, [] { return And([] { return Num(1); }, [] { return Num(2); }); }, 0, 0, 1},
      {"1&&0.5", nullptr, [] { return And([] { return Num(1); }, [] { return Num(0.5); }); }, 0, 0, 1},
      {"1&&0", nullptr, [] { return And([] { return Num(1); }, [] { return Num(0); }); }, 0, 0, 0},
      {"0&&1", nullptr, [] { return And([] { return Num(0); }, [] { return Num(1); }); }, 0, 0, 0},
      // The jz of && keeps a itself when int(a) is 0; its test is then 1.
      {"0.5&&0", nullptr, [] { return And([] { return Num(0.5); }, [] { return Num(0); }); }, 0, 0, 1},
  };
  for (const FormulaCase &c : cases) {
    SCOPED_TRACE(c.text);
    // The instruction pointer goes back to 0 here, and the length comparison below depends on
    // that.
    ResetExpression();
    SetVariables(c.letters);
    int len = c.build();
    // Patterns work out jump distances from the lengths passed to them. A builder that returned a
    // wrong length would make an enclosing conditional jump to the wrong slot, even if this
    // formula alone still gave the right value.
    EXPECT_EQ(len, GetIP()) << "returned length disagrees with the slots emitted";
    double got = Run(c.a1, c.a2);
    // Zero results and large integer ones such as -2147483648 must match exactly. The others are
    // allowed the few units in the last place that EXPECT_DOUBLE_EQ grants.
    if (c.expected == 0.0 || std::fabs(c.expected) >= 1.0e9) {
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_DOUBLE_EQ(got, c.expected);
    }
  }
  // Bad arithmetic such as 1/0 or log(-1) gives 0 quietly; none of the rows may produce a message.
  EXPECT_TRUE(g_errors.empty());
}

// Nested conditionals in both arms, grouped from the right as a ? b : c ? d : e
// would be, evaluated on each branch.
TEST_F(CodeTest, NestedConditionalsTakeEveryBranch) {
  // The letter must be made legal before any builder runs, as CompileVariable looks it up while
  // compiling.
  SetVariables("u");
  // u > 0 ? (u > 10 ? 2 : 1) : u < -10 ? -2 : -1
  auto gt = [](double k) { return [k] { return Bin(OpGt, {Var('u'), Num(k)}); }; };
  auto lt = [](double k) { return [k] { return Bin(OpLt, {Var('u'), Num(k)}); }; };
  auto num = [](double k) { return [k] { return Num(k); }; };
  // Each inner conditional returns its length and so serves as one arm of the outer one. The outer
  // jumps have to pass over the inner ones, whose own jumps are already patched.
  int len = If(gt(0), [&] { return If(gt(10), num(2), num(1)); },
               [&] { return If(lt(-10), num(-2), num(-1)); });
  EXPECT_EQ(len, GetIP());
  FinishExpression();
  // The values include both thresholds. At 10 the test u > 10 is false, giving 1; at 0 the outer
  // test is false and so is u < -10, giving -1.
  const std::pair<double, double> cases[] = {{20, 2}, {10, 1}, {5, 1}, {0, -1}, {-5, -1}, {-20, -2}};
  for (const auto &c : cases) EXPECT_EQ(EvalCode(CompileBuffer(), c.first, 0, 0, 0), c.second) << "u = " << c.first;
}

// (u > 1 && u < 3) || u == 10: an && inside the left operand of an ||.
TEST_F(CodeTest, AndInsideOrShortCircuits) {
  SetVariables("u");
  // The && has been patched and closed before BeginOr adds its own jump, so the two sets of jumps
  // do not mix.
  int len = Or(
      [] {
        return And([] { return Bin(OpGt, {Var('u'), Num(1)}); },
                   [] { return Bin(OpLt, {Var('u'), Num(3)}); });
      },
      [] { return Bin(OpEq, {Var('u'), Num(10)}); });
  EXPECT_EQ(len, GetIP());
  FinishExpression();
  // At 2 the left side is 1 and the comparison with 10 is jumped over. At 10 the left side is 0,
  // because 10 < 3 fails, and the right side then gives 1. The ends 1 and 3 are excluded.
  const std::pair<double, double> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {10, 1}, {11, 0}};
  for (const auto &c : cases) EXPECT_EQ(EvalCode(CompileBuffer(), c.first, 0, 0, 0), c.second) << "u = " << c.first;
}

// The slots of ||, && and ?: with their patched jumps, laid out by hand.
TEST_F(CodeTest, JumpPatternsArePatchedOverTheFollowingParts) {
  // 7 || u*2: push 7, copy, jnz 5 (over pop and the 4 slots of u*2), pop,
  // var1, push 2, mul, test, halt.
  SetVariables("u");
  Or([] { return Num(7); }, [] { return Bin(OpMul, {Var('u'), Num(2)}); });
  FinishExpression();
  // This pointer is used again after the two resets below, so the test relies on the compile
  // buffer staying at the same address.
  const Inst *c = CompileBuffer();
  // An entry of -1 marks an operand slot, which holds a number or an offset and is not compared as
  // an opcode.
  const int or_ops[] = {OpPush, -1, OpCopy, OpJnz, -1, OpPop, OpVar1, OpPush, -1, OpMul, OpTest, OpHalt};
  for (int i = 0; i < 12; i++) {
    if (or_ops[i] >= 0) {
      EXPECT_EQ(c[i].op, or_ops[i]) << "slot " << i;
    }
  }
  // The offset counts from the slot after itself: from slot 5, five further is slot 10, the test
  // opcode. Both paths therefore end in the same 0 or 1.
  EXPECT_EQ(c[4].offset, 5);
  EXPECT_EQ(CodeLength(c), 12);

  // u && 0: var1, copy, jz 3, pop, push 0, test, halt.
  ResetExpression();
  And([] { return Var('u'); }, [] { return Num(0); });
  FinishExpression();
  const int and_ops[] = {OpVar1, OpCopy, OpJz, -1, OpPop, OpPush, -1, OpTest, OpHalt};
  for (int i = 0; i < 9; i++) {
    if (and_ops[i] >= 0) {
      EXPECT_EQ(c[i].op, and_ops[i]) << "slot " << i;
    }
  }
  // Counting from slot 4, three further is slot 7, again the test. When the jump is taken, the
  // copied left value is still on the stack for it.
  EXPECT_EQ(c[3].offset, 3);

  // u ? 1 : -u: var1, jz 4 (over push 1 and the jmp), push 1, jmp 2 (over
  // var1 neg), var1, neg, halt.
  ResetExpression();
  // Unlike the two patterns above there is no copy and no final test: the condition is used up by
  // the jump and the chosen arm's value is the result.
  If([] { return Var('u'); }, [] { return Num(1); }, [] { return Un('-', Var('u')); });
  FinishExpression();
  const int if_ops[] = {OpVar1, OpJz, -1, OpPush, -1, OpJmp, -1, OpVar1, OpNeg, OpHalt};
  for (int i = 0; i < 10; i++) {
    if (if_ops[i] >= 0) {
      EXPECT_EQ(c[i].op, if_ops[i]) << "slot " << i;
    }
  }
  // From slot 3, four further is slot 7, where the else arm begins.
  EXPECT_EQ(c[2].offset, 4);
  // From slot 7, two further is slot 9, the halt, so the first arm skips the second.
  EXPECT_EQ(c[6].offset, 2);
}

// --- Variables by context ---

TEST_F(CodeTest, LegalLettersBindToTheirArgumentPositions) {
  // Current profile: h -> 1, x -> 2, t -> 3; T is the same letter as t.
  SetVariables("hxt");
  // Weighting the letters by 100, 10 and 1 shows their positions as digits: arguments 1, 2, 3 give
  // 123, and two swapped letters would swap two digits. The capital X and T also check that case
  // does not matter here.
  int len = Bin(OpAdd, {Bin(OpAdd, {Bin(OpMul, {Var('h'), Num(100)}), Bin(OpMul, {Var('X'), Num(10)})}), Var('T')});
  EXPECT_EQ(len, GetIP());
  EXPECT_EQ(Run(1, 2, 3, 4), 123);

  // Spool pay-out: t -> 1, f -> 2, u -> 3.
  ResetExpression();
  SetVariables("tfu");
  // Same digit trick with t as the units: 1 + 2*10 + 3*100 = 321. The letter t stood for the third
  // argument above and stands for the first here, so its position comes from the list and not from
  // the letter.
  Bin(OpAdd, {Bin(OpAdd, {Var('t'), Bin(OpMul, {Var('F'), Num(10)})}), Bin(OpMul, {Var('u'), Num(100)})});
  EXPECT_EQ(Run(1, 2, 3, 4), 321);

  // A fourth letter reaches the fourth argument.
  ResetExpression();
  SetVariables("tfue");
  Var('e');
  EXPECT_EQ(Run(1, 2, 3, 4), 4);
  EXPECT_TRUE(g_errors.empty());
}

// A list of legal letters, one letter outside it and the exact message expected.
struct BadLetterCase {
  const char *letters;
  char letter;
  const char *message;
};

TEST_F(CodeTest, IllegalLettersAreReportedAndEmitNothing) {
  // The letter in the message is compared as written and need not match the case passed in: h is
  // reported as H, and T as t. Null and an empty list both make every letter tried here illegal.
  const BadLetterCase cases[] = {
      {"uv", 'h', "invalid variable H in expression"},
      {"uv", 'H', "invalid variable H in expression"},
      {"t", 'f', "invalid variable T in expression"},
      {"e", 'u', "invalid variable u in expression"},
      {"e", 'v', "invalid variable v in expression"},
      {"uv", 't', "invalid variable t in expression"},
      {"uv", 'T', "invalid variable t in expression"},
      {"t", 'e', "invalid variable e in expression"},
      {nullptr, 'x', "invalid variable x in expression"},
      {"", 'x', "invalid variable x in expression"},
      {"t", 'y', "invalid variable y in expression"},
      {"hxt", 'z', "invalid variable z in expression"},
      {"xyz", 'Z', "invalid variable z in expression"},
  };
  for (const BadLetterCase &c : cases) {
    SCOPED_TRACE(std::string(c.letters ? c.letters : "(none)") + " / " + c.letter);
    ResetExpression();
    SetVariables(c.letters);
    g_errors.clear();
    // The length 0 agrees with the instruction pointer staying at 0, so the enclosing pattern is
    // not told of a slot that does not exist.
    EXPECT_EQ(CompileVariable(c.letter), 0);
    EXPECT_EQ(GetIP(), 0);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], c.message);
    // The error must also be available through LastMessage, not just through the sink.
    EXPECT_STREQ(LastMessage(), c.message);
  }
}

// --- Tables ---

struct TableCase {
  // One row: the points, whether the table repeats, the value looked up and the result.
  const char *what;
  std::vector<std::pair<double, double>> points;
  int cyclic;
  double X;
  double expected;
};

TEST_F(CodeTest, TablesInterpolateStepAndExtrapolate) {
  // Outside the range the nearest segment is extended: (0,0), (10,1) at -5 gives -0.5. A single
  // point has no segment and gives 0 away from its x. The period is the last x and is taken off
  // while X exceeds it: with period 5, 12 becomes 2, but 10 stops at 5 and gives 5, not 0. With
  // period 4, X = 6 becomes 2, and the line from (1,4) to (4,1) gives 3.
  const std::vector<TableCase> cases = {
      {"one point at its x", {{2, 5}}, 0, 2, 5},
      {"one point below its x", {{2, 5}}, 0, 1.9, 0},
      {"one point above its x", {{2, 5}}, 0, 3, 0},
      {"inside", {{0, 0}, {10, 1}}, 0, 5, 0.5},
      {"at the last point", {{0, 0}, {10, 1}}, 0, 10, 1},
      {"extrapolated above", {{0, 0}, {10, 1}}, 0, 20, 2},
      {"extrapolated below", {{0, 0}, {10, 1}}, 0, -5, -0.5},
      {"interior segment", {{0, 10}, {2, 20}, {6, 0}}, 0, 4, 10},
      {"at an interior point", {{0, 10}, {2, 20}, {6, 0}}, 0, 2, 20},
      {"beyond three points", {{0, 10}, {2, 20}, {6, 0}}, 0, 8, -10},
      {"step at the start, X = x1", {{0, 1}, {0, 3}, {2, 5}}, 0, 0, 3},
      {"step at the start, X < x1", {{0, 1}, {0, 3}, {2, 5}}, 0, -1, 3},
      {"after a step at the start", {{0, 1}, {0, 3}, {2, 5}}, 0, 1, 4},
      {"extrapolated after a step at the start", {{0, 1}, {0, 3}, {2, 5}}, 0, 3, 6},
      {"at a step inside", {{0, 0}, {1, 1}, {1, 4}, {3, 4}}, 0, 1, 1},
      {"after a step inside", {{0, 0}, {1, 1}, {1, 4}, {3, 4}}, 0, 2, 4},
      {"beyond a step at the end", {{0, 0}, {1, 1}, {1, 4}}, 0, 2, 1},
      {"cyclic, reduced twice", {{0, 0}, {5, 5}}, 1, 12, 2},
      {"cyclic, a multiple of the period", {{0, 0}, {5, 5}}, 1, 10, 5},
      {"cyclic, within the period", {{0, 0}, {5, 5}}, 1, 3, 3},
      {"cyclic, negative X is not reduced", {{0, 0}, {5, 5}}, 1, -3, -3},
      {"cyclic, far beyond the period", {{0, 0}, {5, 5}}, 1, 1.0e6 + 2, 2},
      {"cyclic, three points", {{0, 0}, {1, 4}, {4, 1}}, 1, 6, 3},
      {"cyclic with no period is read as a plain table", {{0, 1}, {0, 3}}, 1, 5, 1},
  };
  for (const TableCase &c : cases) {
    SCOPED_TRACE(c.what);
    ResetExpression();
    int len = Table(c.points, c.cyclic);
    // Two slots per point plus the opcode and the count. The halt added by FinishExpression is the
    // extra slot in the later length check.
    EXPECT_EQ(len, static_cast<int>(2 * c.points.size() + 2));
    EXPECT_EQ(len, GetIP());
    FinishExpression();
    const Inst *code = CompileBuffer();
    EXPECT_EQ(code[0].op, c.cyclic ? OpCycle : OpTable);
    EXPECT_EQ(CodeLength(code), static_cast<int>(2 * c.points.size() + 3));
    // The code has no variable opcode, yet a table depends on the first argument and must not be
    // folded into a number.
    EXPECT_FALSE(IsConstant(code));
    // The table reads the first variable only.
    EXPECT_DOUBLE_EQ(EvalCode(code, c.X, 100, 200, 300), c.expected);
  }
  EXPECT_TRUE(g_errors.empty());
}

// An x must be neither negative nor smaller than the one before it. A single breach discards the
// whole table, and a constant zero is compiled in its place.
TEST_F(CodeTest, PointsOutOfOrderMakeTheTableZero) {
  const std::vector<std::vector<std::pair<double, double>>> bad = {
      {{-1, 5}, {1, 1}},         // first x negative
      {{0, 0}, {2, 1}, {1, 2}},  // x goes back
      {{-0.5, 7}},               // a single point at negative x
      {{0, 0}, {kNaN, 1}},       // an x that is not a number
  };
  for (const auto &points : bad) {
    ResetExpression();
    g_errors.clear();
    EXPECT_EQ(Table(points, 0), 2);  // push 0.0
    FinishExpression();
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "point not in nondecreasing order");
    EXPECT_TRUE(IsConstant(CompileBuffer()));
    EXPECT_EQ(EvalCode(CompileBuffer(), 1, 0, 0, 0), 0.0);
    // Looks up the first point's own x. Had the table survived, the result would be that point's
    // y, such as 5 at -1, so 0 shows that no point was kept.
    EXPECT_EQ(EvalCode(CompileBuffer(), points[0].first, 0, 0, 0), 0.0);
  }

  // Each offending point is reported; the next table starts afresh.
  ResetExpression();
  g_errors.clear();
  // Both 2 and 1 lie behind the point before them, which gives two messages. The first point, 3,
  // is fine.
  Table({{3, 0}, {2, 0}, {1, 0}}, 1);
  EXPECT_EQ(g_errors.size(), 2u);
  ResetExpression();
  g_errors.clear();
  Table({{0, 0}, {0, 1}, {2, 1}}, 0);  // equal x is allowed
  EXPECT_TRUE(g_errors.empty());
  // X = 1 lies between (0, 1) and (2, 1), so the result is 1. The table errors above have left
  // nothing behind that affects this one.
  EXPECT_EQ(Run(1), 1);
}

// Far more points than the point buffer's first 8 doubles.
TEST_F(CodeTest, LargeTableGrowsThePointBuffer) {
  std::vector<std::pair<double, double>> points;
  // The points lie on y = 2x + 1, so any expected value can be worked out directly, and a point
  // damaged while the buffer grew would show as a deviation from the line.
  for (int i = 0; i < 300; i++) points.push_back({double(i), 2.0 * i + 1});
  EXPECT_EQ(Table(points, 0), 602);
  FinishExpression();
  const Inst *code = CompileBuffer();
  // The count is in doubles, two per point, so 300 points give 600.
  EXPECT_EQ(code[1].count, 600);
  // Between two points: 2 * 157.25 + 1 = 315.5. The next two lookups are the last and the first
  // point.
  EXPECT_DOUBLE_EQ(EvalCode(code, 157.25, 0, 0, 0), 315.5);
  EXPECT_DOUBLE_EQ(EvalCode(code, 299, 0, 0, 0), 599);
  EXPECT_DOUBLE_EQ(EvalCode(code, 0, 0, 0, 0), 1);
}

// --- Constancy, copying, length ---

TEST_F(CodeTest, ConstantFormulaHasValueAndNoVariables) {
  int len = Bin(OpAdd, {Bin(OpMul, {Num(3), Num(4)}), Num(1)});
  EXPECT_EQ(len, 8);  // push 3, push 4, mul, push 1, add
  // The halt takes one slot, which is why the full length below is 9 rather than 8.
  EXPECT_EQ(FinishExpression(), 1);
  EXPECT_TRUE(IsConstant(CompileBuffer()));
  EXPECT_EQ(EvalCode(CompileBuffer(), 0, 0, 0, 0), 13);
  EXPECT_EQ(CodeLength(CompileBuffer()), 9);

  ResetExpression();
  SetVariables("uv");
  // Uses only the second letter, so a constancy test that looked for the first argument alone
  // would get this wrong.
  Bin(OpMul, {Num(2), Var('v')});
  FinishExpression();
  EXPECT_FALSE(IsConstant(CompileBuffer()));

  // A missing formula behaves as a constant zero of length 0, and copying it gives null again, so
  // callers may pass null to these functions.
  EXPECT_TRUE(IsConstant(nullptr));
  EXPECT_EQ(CodeLength(nullptr), 0);
  EXPECT_EQ(CopyCode(nullptr), nullptr);
  EXPECT_EQ(EvalCode(nullptr, 1, 2, 3, 4), 0.0);
}

// Operand slots are skipped, not read as opcodes, even when their bits look
// like var1 or halt.
TEST_F(CodeTest, WalksSkipOperandsThatLookLikeOpcodes) {
  const double looks_like_var1 = DoubleWithIntBits(OpVar1);
  const double looks_like_halt = DoubleWithIntBits(OpHalt);
  // The second operand sits in slot 3. A walk that read it as a halt would stop with a length of 4
  // instead of 6, and the first would make the code look as if it used a variable.
  Inst constant[] = {Op(OpPush), Val(looks_like_var1), Op(OpPush), Val(looks_like_halt), Op(OpAdd), Op(OpHalt)};
  EXPECT_TRUE(IsConstant(constant));
  EXPECT_EQ(CodeLength(constant), 6);

  // Here the counted list is what must be skipped. Its first double looks like a halt, and reading
  // it as one would give a length of 3.
  Inst with_points[] = {Op(OpTable), Op(0), Val(looks_like_halt), Val(3), Op(OpHalt)};
  with_points[1].count = 2;
  EXPECT_EQ(CodeLength(with_points), 5);
  EXPECT_FALSE(IsConstant(with_points));
  // A cycle with no points at all still counts as reading its argument.
  Inst cycle[] = {Op(OpCycle), Op(0), Op(OpHalt)};
  cycle[1].count = 0;
  EXPECT_FALSE(IsConstant(cycle));
}

TEST_F(CodeTest, CopyOutlivesTheCompileBuffer) {
  SetVariables("t");
  int len = If([] { return Bin(OpLt, {Var('t'), Num(5)}); }, [] { return Bin(OpMul, {Var('t'), Num(2)}); },
               [] { return Num(-1); });
  FinishExpression();
  // The buffer is reused by the next formula, so one that is to be kept has to be copied. The copy
  // belongs to the caller and is released with FreeCode.
  Code copy = CopyCode(CompileBuffer());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, CompileBuffer());
  EXPECT_EQ(CodeLength(copy), len + 1);

  // Overwrite the buffer with another formula; the copy keeps the first.
  ResetExpression();
  Bin(OpAdd, {Num(100), Num(200)});
  FinishExpression();
  // The new formula is in the buffer while the copy still evaluates t < 5 ? t*2 : -1, giving 6 at
  // 3 and -1 at 7. That the jumps work in the copy shows that offsets are relative and need no
  // adjusting.
  EXPECT_EQ(EvalCode(CompileBuffer(), 3, 0, 0, 0), 300);
  EXPECT_EQ(EvalCode(copy, 3, 0, 0, 0), 6);
  EXPECT_EQ(EvalCode(copy, 7, 0, 0, 0), -1);

  FreeCode(copy);
  FreeCode(CompileBuffer());  // ignored
  FreeCode(nullptr);          // ignored
  // Still evaluates to 300, so the attempt to free the compile buffer has left it usable.
  EXPECT_EQ(EvalCode(CompileBuffer(), 0, 0, 0, 0), 300);
}

// --- Hand-written and malformed code ---

TEST_F(CodeTest, UnknownOpcodesAreSkipped) {
  // Each unknown opcode takes one slot with no operand, and the values already on the stack are
  // kept: 2 + 3 = 5. The value 49 is the first number past halt.
  Inst code[] = {Op(OpPush), Val(2), Op(49), Op(12345), Op(OpPush), Val(3), Op(kNumOpcodes + 1), Op(OpAdd), Op(OpHalt)};
  EXPECT_EQ(EvalCode(code, 0, 0, 0, 0), 5);
  EXPECT_EQ(CodeLength(code), 9);
  EXPECT_TRUE(IsConstant(code));
}

TEST_F(CodeTest, TestOpcodeCountsNaNAsNonZero) {
  Inst code[] = {Op(OpVar2), Op(OpTest), Op(OpHalt)};
  // NaN differs from 0, so it becomes 1. The fraction -0.25 becomes 1 as well: this opcode does
  // not truncate, unlike the conditions of the branches.
  EXPECT_EQ(EvalCode(code, 0, kNaN, 0, 0), 1);
  EXPECT_EQ(EvalCode(code, 0, 0, 0, 0), 0);
  EXPECT_EQ(EvalCode(code, 0, -0.25, 0, 0), 1);
  // Reads the third and fourth arguments in turn: 10 - 4 = 6.
  Inst vars[] = {Op(OpVar3), Op(OpVar4), Op(OpSub), Op(OpHalt)};
  EXPECT_EQ(EvalCode(vars, 0, 0, 10, 4), 6);
}

struct MalformedCase {
  const char *what;
  std::vector<Inst> code;
  double expected;
};

// Code the compiler never emits must still stay inside the stack and end.
TEST_F(CodeTest, MalformedCodeStaysInsideTheStack) {
  // Too few values on the stack spoil the whole result: the row with a pop first and then a push
  // of 1 gives 0, not 1. A backward jump is not taken and the next slot runs, so a loop cannot
  // form. A negative count means no points, and a count of 3 is one point plus a stray double.
  const std::vector<MalformedCase> cases = {
      {"halt on an empty stack", {Op(OpHalt)}, 0},
      {"binary on an empty stack", {Op(OpAdd), Op(OpHalt)}, 0},
      {"binary with one value", {Op(OpPush), Val(4), Op(OpMul), Op(OpHalt)}, 0},
      {"unary on an empty stack", {Op(OpSqrt), Op(OpHalt)}, 0},
      {"pop on an empty stack", {Op(OpPop), Op(OpPush), Val(1), Op(OpHalt)}, 0},
      {"copy on an empty stack", {Op(OpCopy), Op(OpHalt)}, 0},
      {"branch on an empty stack", {Op(OpJz), Off(0), Op(OpHalt)}, 0},
      {"backward jump goes on", {Op(OpPush), Val(1), Op(OpJmp), Off(-4), Op(OpHalt)}, 1},
      {"backward conditional jump goes on", {Op(OpPush), Val(1), Op(OpPush), Val(0), Op(OpJz), Off(-6), Op(OpHalt)}, 1},
      {"table with a negative count", {Op(OpTable), Off(-5), Op(OpHalt)}, 0},
      {"table with an odd count", {Op(OpTable), Off(3), Val(0), Val(7), Val(1), Op(OpHalt)}, 0},
  };
  for (const MalformedCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The argument 7 matters for the odd table: its one point lies at x = 0, so a lookup at 7
    // gives 0.
    EXPECT_EQ(EvalCode(c.code.data(), 7, 0, 0, 0), c.expected);
  }
  // The odd trailing double of a table is ignored: one point (0, 7) at X = 0.
  std::vector<Inst> odd = {Op(OpTable), Off(3), Val(0), Val(7), Val(1), Op(OpHalt)};
  EXPECT_EQ(EvalCode(odd.data(), 0, 0, 0, 0), 7);
}

TEST_F(CodeTest, StackHoldsExactlyItsSize) {
  // kStackSize pushes fit; the halt returns the last value pushed.
  std::vector<Inst> code;
  // The values count up from 1, so the number returned shows that the last push was kept and none
  // was dropped.
  for (int i = 0; i < kStackSize; i++) {
    code.push_back(Op(OpPush));
    code.push_back(Val(i + 1));
  }
  code.push_back(Op(OpHalt));
  EXPECT_EQ(EvalCode(code.data(), 0, 0, 0, 0), kStackSize);

  // One value more does not fit: the code evaluates to 0, whether the value
  // is a constant, a variable or a copy.
  code.back() = Op(OpPush);
  // The halt at the end was just turned into a push; this is its operand, one value too many for
  // the stack.
  code.push_back(Val(kStackSize + 1));
  code.push_back(Op(OpHalt));
  EXPECT_EQ(EvalCode(code.data(), 0, 0, 0, 0), 0);
  // Removes the extra value and its halt. The extra push is then the last slot and is overwritten
  // with a variable, again one value beyond the limit.
  code.resize(code.size() - 2);
  code.back() = Op(OpVar1);
  code.push_back(Op(OpHalt));
  EXPECT_EQ(EvalCode(code.data(), 9, 0, 0, 0), 0);
  // Second from the end is the variable just placed, in front of the halt. Copying needs a free
  // place on the stack just as pushing does.
  code[code.size() - 2] = Op(OpCopy);
  EXPECT_EQ(EvalCode(code.data(), 9, 0, 0, 0), 0);
}

// --- The compile buffer ---

TEST_F(CodeTest, EmitCodeWritesAtTheInstructionPointer) {
  // Starts away from 0 to show that code is written at the pointer and not at the front of the
  // buffer.
  SetIP(4);
  EXPECT_EQ(GetIP(), 4);
  EmitCode(OpPush, 2.5);
  EXPECT_EQ(GetIP(), 6);
  EmitCode(OpJmp, 3);
  EXPECT_EQ(GetIP(), 8);
  const double pts[] = {0, 1, 2, 3};
  // For a list opcode the count and the array are the operands. Opcode, count and four doubles
  // take six slots, so the pointer moves from 8 to 14.
  EmitCode(OpCycle, 0.0, 4, pts);
  EXPECT_EQ(GetIP(), 14);
  EmitCode(OpHalt);
  EXPECT_EQ(GetIP(), 15);

  const Inst *c = CompileBuffer() + 4;
  EXPECT_EQ(c[0].op, OpPush);
  EXPECT_EQ(c[1].value, 2.5);
  EXPECT_EQ(c[2].op, OpJmp);
  EXPECT_EQ(c[3].offset, 3);
  EXPECT_EQ(c[4].op, OpCycle);
  EXPECT_EQ(c[5].count, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(c[6 + i].value, pts[i]);
  EXPECT_EQ(c[10].op, OpHalt);
  // Slots 4 to 14: two for the push, two for the jump, six for the cycle and one for the halt. The
  // walk begins at the pointer it is given.
  EXPECT_EQ(CodeLength(c), 11);
}

// 1 + 1 + ... + 1 (`count` ones), then `neg_pairs` double negations:
// 3*count - 1 slots plus 2 per pair of negations.
int Ones(int count, int neg_pairs) {
  // Adding after each new number keeps at most two values on the stack, so these long formulas run
  // into the limit of the buffer and not that of the stack.
  int len = Num(1);
  for (int i = 1; i < count; i++) len = Bin(OpAdd, {len, Num(1)});
  // Negating twice restores the value while using two slots, which allows the length to be tuned
  // without changing the result.
  for (int i = 0; i < 2 * neg_pairs; i++) len = Un('-', len);
  return len;
}

TEST_F(CodeTest, FormulaFillingTheBufferExactlyFits) {
  // 682 ones: 2 + 681*3 = 2045 slots, two negations 2047, halt 2048.
  EXPECT_EQ(Ones(682, 1), 2047);
  FinishExpression();
  EXPECT_FALSE(ExpressionOverflow());
  EXPECT_TRUE(g_errors.empty());
  EXPECT_EQ(CodeLength(CompileBuffer()), kCodeSlots);
  EXPECT_EQ(EvalCode(CompileBuffer(), 0, 0, 0, 0), 682);

  // A table of 1022 points takes 2*1022 + 3 = 2047 slots and fits.
  ResetExpression();
  std::vector<std::pair<double, double>> points;
  // With y = -x the last lookup, at 1021, depends on the very last pair stored.
  for (int i = 0; i < 1022; i++) points.push_back({double(i), double(-i)});
  Table(points, 0);
  FinishExpression();
  EXPECT_FALSE(ExpressionOverflow());
  // One slot stays free. A table with its halt has an odd length, so it cannot fill the even
  // number of slots exactly.
  EXPECT_EQ(CodeLength(CompileBuffer()), 2047);
  EXPECT_EQ(EvalCode(CompileBuffer(), 1021, 0, 0, 0), -1021);
}

TEST_F(CodeTest, OverflowReportsOnceAndCompilesToZero) {
  SetVariables("u");
  // One negation more than fits leaves no slot for the halt; the rest of the
  // formula, including a conditional whose jumps cannot be written, is
  // dropped.
  Ones(682, 1);
  // This would be the 2048th slot. It exists, but it is needed for the halt, so the overflow is
  // declared now and not at the end.
  Un('-', 2047);
  EXPECT_TRUE(ExpressionOverflow());
  // Patching must be harmless as well: after an overflow the marks do not stand for jumps that
  // were really written.
  If([] { return Var('u'); }, [] { return Num(1); }, [] { return Num(2); });
  Or([] { return Num(1); }, [] { return Num(2); });
  EXPECT_LE(GetIP(), kCodeSlots);
  FinishExpression();
  // The conditional and the || that followed the overflow were dropped without further messages,
  // so the user sees one error per formula.
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "expression too long");
  EXPECT_TRUE(IsConstant(CompileBuffer()));
  // A push, the number 0 and the halt. The part that did fit is thrown away, because a cut-off
  // formula would give a plausible but wrong value.
  EXPECT_EQ(CodeLength(CompileBuffer()), 3);
  EXPECT_EQ(EvalCode(CompileBuffer(), 5, 5, 5, 5), 0.0);

  // The next formula compiles normally.
  ResetExpression();
  EXPECT_FALSE(ExpressionOverflow());
  // The letter u is still legal: resetting the expression clears the code and the overflow flag
  // but not the list of variables.
  Bin(OpMul, {Var('u'), Num(3)});
  EXPECT_EQ(Run(2), 6);
  EXPECT_EQ(g_errors.size(), 1u);
}

TEST_F(CodeTest, TableTooLongForTheBufferOverflows) {
  // 1023 points take 2*1023 + 3 = 2049 slots.
  std::vector<std::pair<double, double>> points;
  // One point more than the largest table that fits. With y at 1.0 throughout, the final lookup
  // would give 1 if any of the table had been kept, so its 0 can only come from the replacement
  // code.
  for (int i = 0; i < 1023; i++) points.push_back({double(i), 1.0});
  Table(points, 1);
  FinishExpression();
  EXPECT_TRUE(ExpressionOverflow());
  ASSERT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0], "expression too long");
  EXPECT_EQ(CodeLength(CompileBuffer()), 3);
  EXPECT_EQ(EvalCode(CompileBuffer(), 10, 0, 0, 0), 0.0);
}

}  // namespace
