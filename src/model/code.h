// Expression language: compiled formulas and tables of points.
//
// A formula of a model file (a drag law of the flow speeds, a tension law of
// the strain, a current profile of depth, position and time, ...) is compiled
// while it is parsed into `Code`: an array of 8-byte slots for a small stack
// machine. A slot holds an opcode, a jump offset or count (32-bit int), or a
// double. Every code ends with `halt`. `EvalCode` runs a code with up to four
// variables; it allocates nothing and never traps: bad arithmetic (division
// by zero, log of a non-positive value, square root of a negative value, a
// negative base with a non-integral exponent) gives 0.0.
//
// The compiler emits into one process-wide buffer of `kCodeSlots` slots from
// slot 0; the grammar calls the Compile* functions as it reduces each
// construct, each returning the number of slots the construct now occupies.
// When a formula is complete, `FinishExpression` appends `halt`, the caller
// copies the buffer into its VarExpr with an Assign* operation (problem.h)
// and `ResetExpression` rewinds the buffer.
#ifndef VARLO_MODEL_CODE_H
#define VARLO_MODEL_CODE_H

#include <memory>

// One slot of compiled code.
union Inst {
  int op;        // an opcode (enum Opcode)
  int offset;    // a jump offset, counted from the following instruction
  int count;     // the number of doubles of a table
  double value;  // a pushed constant or a table coordinate
};
static_assert(sizeof(Inst) == 8, "a code slot is 8 bytes");

// A compiled expression: a pointer to its first slot; null means none.
using Code = Inst *;

// Owning handle of a copied code (released with delete[], as FreeCode does).
using CodePtr = std::unique_ptr<Inst[]>;

// The instruction set, in opcode order. Operand kinds (slots after the
// opcode): J one jump offset; D one double; T a count n and n doubles
// (x1, y1, x2, y2, ... of a table); - none.
enum Opcode {
  OpJmp = 0,     // J  jump
  OpJnz = 1,     // J  pop, truncate to int, jump when non-zero
  OpJz = 2,      // J  pop, truncate to int, jump when zero
  OpPush = 3,    // D  push the constant
  OpPop = 4,     // -  discard the top
  OpCopy = 5,    // -  duplicate the top
  OpTest = 6,    // -  top <- (top != 0); NaN counts as non-zero
  OpNeg = 7,     // -  top <- -top
  OpNot = 8,     // -  top <- (top == 0)
  OpInv = 9,     // -  bitwise complement of the truncated top
  OpMul = 10,    // -  a * b
  OpDiv = 11,    // -  a / b, 0 when b == 0
  OpMod = 12,    // -  int a % int b, 0 when int b == 0
  OpAdd = 13,    // -  a + b
  OpSub = 14,    // -  a - b
  OpLsft = 15,   // -  int a << (int b mod 32)
  OpRsht = 16,   // -  int a >> (int b mod 32), arithmetic
  OpLt = 17,     // -  a < b
  OpGt = 18,     // -  a > b
  OpLteq = 19,   // -  a <= b
  OpGteq = 20,   // -  a >= b
  OpEq = 21,     // -  a == b
  OpNeq = 22,    // -  a != b
  OpAnd = 23,    // -  bitwise and of the truncated operands
  OpXor = 24,    // -  bitwise exclusive or
  OpOr = 25,     // -  bitwise or
  OpVar1 = 26,   // -  push the first variable
  OpVar2 = 27,   // -  push the second variable
  OpVar3 = 28,   // -  push the third variable
  OpVar4 = 29,   // -  push the fourth variable
  OpSin = 30,    // -  functions of the top ...
  OpCos = 31,
  OpTan = 32,
  OpSinh = 33,
  OpCosh = 34,
  OpTanh = 35,
  OpExp = 36,
  OpLn = 37,     // -  natural logarithm, 0 for top <= 0
  OpLog = 38,    // -  base-10 logarithm, 0 for top <= 0
  OpPow = 39,    // -  a^b; 0 for a < 0 with non-integral b
  OpSqrt = 40,   // -  0 for top < 0
  OpHypot = 41,  // -  sqrt(a^2 + b^2)
  OpFloor = 42,
  OpCeil = 43,
  OpFmod = 44,   // -  fmod(a, b), 0 when b == 0
  OpFabs = 45,
  OpTable = 46,  // T  linear interpolation in the table at the first variable
  OpCycle = 47,  // T  the same for a table repeated with its last x as period
  OpHalt = 48,   // -  pop and return the top
};

// Number of opcodes; an opcode at or above it is skipped by EvalCode.
constexpr int kNumOpcodes = 49;

// Slots of the compile buffer and doubles of the evaluation stack.
constexpr int kCodeSlots = 2048;
constexpr int kStackSize = 2048;

// Name of an opcode ("jmp", "push", ...), or "?" for an unknown one.
const char *OpcodeName(int op);
// Operand kind of an opcode: 0 none, 1 jump, 2 double, 3 table; -1 unknown.
int OpcodeOperand(int op);

// Evaluate `code` with the variables a1..a4; null code gives 0.0.
double EvalCode(const Inst *code, double a1, double a2, double a3, double a4);
// Non-zero when `code` reads no variable (null code counts as constant).
int IsConstant(const Inst *code);
// A new heap copy of `code` up to and including its halt; null for null.
Code CopyCode(const Inst *code);
// Release a code made by CopyCode; null and the compile buffer are ignored.
void FreeCode(Code code);
// Number of slots of `code` including its halt; 0 for null.
int CodeLength(const Inst *code);

// Write one instruction at the instruction pointer and advance it. `operand`
// is the jump offset (kind 1) or the double (kind 2); for a table (kind 3)
// `count` doubles are copied from `table`.
void EmitCode(int op, double operand = 0.0, int count = 0, const double *table = nullptr);
// Set and read the instruction pointer (a slot index of the compile buffer).
void SetIP(int slot);
int GetIP();
// The compile buffer itself (the code of the formula just compiled).
Code CompileBuffer();

// --- Compile patterns, called by the grammar as it reduces a construct. ---

// Make the letters of `letters` legal, the i-th bound to variable i+1
// (e.g. "hxt" for a current profile); null or "" makes every letter illegal.
void SetVariables(const char *letters);
// A number or pi: push value. Returns 2.
int CompileNumber(double value);
// A variable letter (any case; 'f' is the tension): emits var1..var4 when the
// letter is legal, else reports "invalid variable ... in expression" and
// emits nothing. Returns the slots emitted (1 or 0).
int CompileVariable(char letter);
// Unary '-', '!', '~' append neg, not, inv; '+' appends nothing.
int CompileUnary(char op, int len);
// Binary operator opcode appended after both operands.
int CompileBinary(int opcode, int len_a, int len_b);
// A function of one or two arguments: its opcode appended.
int CompileFunction(int opcode, int len_args);
// a || b and a && b: Begin* is called after a is compiled (emits copy, the
// placeholder jump and pop; returns the slot of the jump to patch); End*
// after b (emits test, patches the jump). End* returns the construct's slots.
int BeginOr();
int EndOr(int mark, int len_a, int len_b);
int BeginAnd();
int EndAnd(int mark, int len_a, int len_b);
// a ? b : c: BeginIf after a (placeholder jz), ElseIf after b (placeholder
// jmp); EndIf after c patches both and returns the construct's slots.
int BeginIf();
int ElseIf();
int EndIf(int mark_if, int mark_else, int len_a, int len_b, int len_c);
// Tables of points: TableBegin, one TablePoint per (x, y), then TableEnd,
// which emits table (or cycle) with the points, or push 0.0 for a table that
// broke the nondecreasing order ("point not in nondecreasing order" is
// reported at the offending point). Returns the slots emitted.
void TableBegin();
void TablePoint(double x, double y);
int TableEnd(int cyclic);
// Append halt to the formula in the compile buffer. Returns 1.
int FinishExpression();
// Rewind the compile buffer for the next formula.
void ResetExpression();
// Non-zero when the formula being compiled overflowed the compile buffer
// (reported once as "expression too long"); it then compiles to 0.
int ExpressionOverflow();

#endif
