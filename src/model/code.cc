// Expression language: the stack machine that evaluates compiled formulas and
// tables, and the code patterns the model-file grammar emits as it reduces a
// formula.
//
// All compiler state is process-wide (one formula is compiled at a time): the
// compile buffer with its instruction pointer, the legal letters of the
// current context, the point buffer of the table being read and the overflow
// mark of the formula being compiled.
#include "model/code.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "solver/error.h"

namespace {

// Name and operand kind of every opcode, in opcode order.
struct OpInfo {
  const char *name;
  int operand;  // 0 none, 1 jump offset, 2 double, 3 count and doubles
};

constexpr OpInfo kOps[kNumOpcodes] = {
    {"jmp", 1},  {"jnz", 1},   {"jz", 1},    {"push", 2},  {"pop", 0},
    {"copy", 0}, {"test", 0},  {"neg", 0},   {"not", 0},   {"inv", 0},
    {"mul", 0},  {"div", 0},   {"mod", 0},   {"add", 0},   {"sub", 0},
    {"lsft", 0}, {"rsht", 0},  {"lt", 0},    {"gt", 0},    {"lteq", 0},
    {"gteq", 0}, {"eq", 0},    {"neq", 0},   {"and", 0},   {"xor", 0},
    {"or", 0},   {"var1", 0},  {"var2", 0},  {"var3", 0},  {"var4", 0},
    {"sin", 0},  {"cos", 0},   {"tan", 0},   {"sinh", 0},  {"cosh", 0},
    {"tanh", 0}, {"exp", 0},   {"ln", 0},    {"log", 0},   {"pow", 0},
    {"sqrt", 0}, {"hypot", 0}, {"floor", 0}, {"ceil", 0},  {"fmod", 0},
    {"fabs", 0}, {"table", 3}, {"cycle", 3}, {"halt", 0},
};

// The compile buffer and the slot where the next instruction goes.
Inst in_core[kCodeSlots];
int ip = 0;

// Set when the formula being compiled did not fit the compile buffer; every
// later instruction of that formula is dropped and FinishExpression turns
// the formula into the constant 0.
int overflow = 0;

// Argument position (1..4) of each letter 'a'..'z' in the current context;
// 0 makes the letter illegal.
int letter_position[26];

// Points of the table being read: x1, y1, x2, y2, ... (`num_doubles` doubles
// in use out of `point_room`), and whether one broke the order.
double *points = nullptr;
size_t point_room = 0;
size_t num_doubles = 0;
int table_bad = 0;

// Number of slots of the instruction at `p`: 1 for an unknown opcode, which
// the evaluator skips. A negative table count is read as 0 so that a walk
// over malformed code always moves forward.
int InstLength(const Inst *p) {
  switch (OpcodeOperand(p->op)) {
    case 1:
    case 2:
      return 2;
    case 3:
      return p[1].count > 0 ? p[1].count + 2 : 2;
    default:
      return 1;
  }
}

// Truncate toward zero to an int without undefined behaviour: values beyond
// the int range clamp to its ends, and NaN gives INT_MIN, which is non-zero
// so that NaN counts as true in a branch just as `test` treats it.
int TruncInt(double x) {
  if (std::isnan(x)) return INT_MIN;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

// Shift counts are taken mod 32 (a negative count -1 shifts by 31).
unsigned ShiftCount(double b) { return static_cast<unsigned>(TruncInt(b)) & 31u; }

// a << s on the two's-complement bits of a (bits shifted out are lost).
int ShiftLeft(int a, unsigned s) {
  return static_cast<int>(static_cast<uint32_t>(a) << s);
}

// Arithmetic a >> s: a negative value keeps its sign bits.
int ShiftRight(int a, unsigned s) { return a < 0 ? ~(~a >> s) : a >> s; }

// Value at `X` of the table whose `n` doubles (x1, y1, x2, y2, ...) start at
// `p`; `cyclic` repeats the table with its last x as the period.
double TableValue(const Inst *p, int n, double X, int cyclic) {
  int m = n / 2;  // number of points; an odd trailing double is ignored
  if (m <= 0) return 0.0;
  auto x = [p](int i) { return p[2 * (i - 1)].value; };      // x of point i
  auto y = [p](int i) { return p[2 * (i - 1) + 1].value; };  // y of point i

  // A single point defines the table only at its own x.
  if (m == 1) return X == x(1) ? y(1) : 0.0;

  // Reduce X into the first period: repeated subtraction of the period while
  // X > xm, done exactly with fmod. A multiple of the period lands on xm
  // (the subtraction stops at X == xm). A period of 0 cannot be reduced by,
  // so such a table is read as a plain one.
  double xm = x(m);
  if (cyclic && xm > 0.0 && X > xm) {
    double r = std::fmod(X, xm);
    X = r == 0.0 ? xm : r;
  }

  // Choose the pair of points P, Q whose line gives the value.
  int P, Q;
  if (X <= x(1)) {
    P = 2;
    Q = 1;
  } else if (!(X <= xm)) {
    P = m - 1;  // beyond the last point (or NaN): the last segment
    Q = m;
  } else {
    // The first point i with X <= xi: x(1) < X <= x(m), x nondecreasing.
    int lo = 2, hi = m;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (X <= x(mid))
        hi = mid;
      else
        lo = mid + 1;
    }
    P = lo - 1;
    Q = lo;
  }

  // A step (equal x) takes the y of P; otherwise the straight line through
  // P and Q, written so that it gives yP and yQ exactly at their x.
  double xp = x(P), xq = x(Q);
  if (xp == xq) return y(P);
  double s = (X - xp) / (xq - xp);
  return (1.0 - s) * y(P) + s * y(Q);
}

// Write one slot at the instruction pointer (the caller checked the room).
void PutSlot(Inst slot) { in_core[ip++] = slot; }

// Patch the jump offset of the jump instruction at slot `mark`. Nothing is
// patched after an overflow, when the jump may never have been written.
void PatchJump(int mark, int offset) {
  if (overflow || mark < 0 || mark + 1 >= kCodeSlots) return;
  in_core[mark + 1].offset = offset;
}

}  // namespace

const char *OpcodeName(int op) {
  return op >= 0 && op < kNumOpcodes ? kOps[op].name : "?";
}

int OpcodeOperand(int op) {
  return op >= 0 && op < kNumOpcodes ? kOps[op].operand : -1;
}

// The evaluator. The stack is a fixed local array; code that would push past
// its end or pop an empty stack (which the compiler never emits) evaluates to
// 0.0 instead of touching memory outside it. Jumps only go forward (a
// negative offset continues with the next instruction), so every code that
// ends in halt finishes.
double EvalCode(const Inst *code, double a1, double a2, double a3, double a4) {
  if (!code) return 0.0;
  double stack[kStackSize];
  int sp = 0;  // number of values on the stack; the top is stack[sp - 1]
  const Inst *pc = code;

// One case body each: a unary operation replaces the top x; a binary one pops
// b and replaces the value beneath it, a, with its result; a push needs room.
#define UNARY(expr)                   \
  {                                   \
    if (sp < 1) return 0.0;           \
    double x = stack[sp - 1];         \
    stack[sp - 1] = (expr);           \
  }                                   \
  break
#define BINARY(expr)                  \
  {                                   \
    if (sp < 2) return 0.0;           \
    double b = stack[--sp];           \
    double a = stack[sp - 1];         \
    stack[sp - 1] = (expr);           \
  }                                   \
  break
#define PUSH(expr)                    \
  {                                   \
    if (sp >= kStackSize) return 0.0; \
    stack[sp++] = (expr);             \
  }                                   \
  break

  for (;;) {
    int op = pc->op;
    ++pc;  // pc now addresses the operand slots, if any
    switch (op) {
      case OpJmp:
        pc += 1 + (pc->offset > 0 ? pc->offset : 0);
        break;
      case OpJnz:
      case OpJz: {
        if (sp < 1) return 0.0;
        int cond = TruncInt(stack[--sp]);
        bool jump = op == OpJnz ? cond != 0 : cond == 0;
        pc += 1 + (jump && pc->offset > 0 ? pc->offset : 0);
        break;
      }
      case OpPush: {
        if (sp >= kStackSize) return 0.0;
        stack[sp++] = pc->value;
        ++pc;
        break;
      }
      case OpPop:
        if (sp < 1) return 0.0;
        --sp;
        break;
      case OpCopy:
        if (sp < 1 || sp >= kStackSize) return 0.0;
        stack[sp] = stack[sp - 1];
        ++sp;
        break;
      case OpTest:
        UNARY(x != 0.0 ? 1.0 : 0.0);  // NaN != 0 holds
      case OpNeg:
        UNARY(-x);
      case OpNot:
        UNARY(x == 0.0 ? 1.0 : 0.0);
      case OpInv:
        UNARY(~TruncInt(x));

      case OpMul:
        BINARY(a * b);
      case OpDiv:
        BINARY(b == 0.0 ? 0.0 : a / b);
      case OpMod:
        // x % -1 is 0 for every x; computing INT_MIN % -1 would overflow.
        BINARY(TruncInt(b) == 0 || TruncInt(b) == -1 ? 0.0 : TruncInt(a) % TruncInt(b));
      case OpAdd:
        BINARY(a + b);
      case OpSub:
        BINARY(a - b);
      case OpLsft:
        BINARY(ShiftLeft(TruncInt(a), ShiftCount(b)));
      case OpRsht:
        BINARY(ShiftRight(TruncInt(a), ShiftCount(b)));
      case OpLt:
        BINARY(a < b ? 1.0 : 0.0);
      case OpGt:
        BINARY(a > b ? 1.0 : 0.0);
      case OpLteq:
        BINARY(a <= b ? 1.0 : 0.0);
      case OpGteq:
        BINARY(a >= b ? 1.0 : 0.0);
      case OpEq:
        BINARY(a == b ? 1.0 : 0.0);
      case OpNeq:
        BINARY(a != b ? 1.0 : 0.0);
      case OpAnd:
        BINARY(TruncInt(a) & TruncInt(b));
      case OpXor:
        BINARY(TruncInt(a) ^ TruncInt(b));
      case OpOr:
        BINARY(TruncInt(a) | TruncInt(b));

      case OpVar1:
        PUSH(a1);
      case OpVar2:
        PUSH(a2);
      case OpVar3:
        PUSH(a3);
      case OpVar4:
        PUSH(a4);

      case OpSin:
        UNARY(std::sin(x));
      case OpCos:
        UNARY(std::cos(x));
      case OpTan:
        UNARY(std::tan(x));
      case OpSinh:
        UNARY(std::sinh(x));
      case OpCosh:
        UNARY(std::cosh(x));
      case OpTanh:
        UNARY(std::tanh(x));
      case OpExp:
        UNARY(std::exp(x));
      case OpLn:
        UNARY(x > 0.0 ? std::log(x) : 0.0);
      case OpLog:
        UNARY(x > 0.0 ? std::log10(x) : 0.0);
      case OpPow:
        // A negative base needs an integral exponent (compared with its
        // truncation to an int, so a huge exponent gives 0 too).
        BINARY(a < 0.0 && b != TruncInt(b) ? 0.0 : std::pow(a, b));
      case OpSqrt:
        UNARY(x >= 0.0 ? std::sqrt(x) : 0.0);
      case OpHypot:
        BINARY(std::hypot(a, b));
      case OpFloor:
        UNARY(std::floor(x));
      case OpCeil:
        UNARY(std::ceil(x));
      case OpFmod:
        BINARY(b == 0.0 ? 0.0 : std::fmod(a, b));
      case OpFabs:
        UNARY(std::fabs(x));

      case OpTable:
      case OpCycle: {
        if (sp >= kStackSize) return 0.0;
        int n = pc->count > 0 ? pc->count : 0;
        stack[sp++] = TableValue(pc + 1, n, a1, op == OpCycle);
        pc += 1 + n;
        break;
      }

      case OpHalt:
        return sp > 0 ? stack[sp - 1] : 0.0;

      default:
        break;  // an unknown opcode occupies one slot and does nothing
    }
  }
#undef UNARY
#undef BINARY
#undef PUSH
}

int IsConstant(const Inst *code) {
  if (!code) return 1;
  for (const Inst *p = code;; p += InstLength(p)) {
    switch (p->op) {
      case OpVar1:
      case OpVar2:
      case OpVar3:
      case OpVar4:
      case OpTable:
      case OpCycle:
        return 0;
      case OpHalt:
        return 1;
      default:
        break;
    }
  }
}

int CodeLength(const Inst *code) {
  if (!code) return 0;
  const Inst *p = code;
  while (p->op != OpHalt) p += InstLength(p);
  return static_cast<int>(p - code) + 1;
}

Code CopyCode(const Inst *code) {
  if (!code) return nullptr;
  int len = CodeLength(code);
  Inst *copy = new (std::nothrow) Inst[len];
  if (!copy) Fatal("unable to copy expression");
  std::memcpy(copy, code, sizeof(Inst) * len);
  return copy;
}

void FreeCode(Code code) {
  if (!code || code == in_core) return;
  delete[] code;
}

// Writes the instruction only when it fits; every instruction but halt also
// leaves one slot free so that the formula's halt always fits after it.
void EmitCode(int op, double operand, int count, const double *table) {
  if (overflow) return;
  int kind = OpcodeOperand(op);
  if (count < 0) count = 0;
  int64_t size = kind == 1 || kind == 2 ? 2 : kind == 3 ? int64_t{count} + 2 : 1;
  int64_t reserve = op == OpHalt ? 0 : 1;
  if (ip + size + reserve > kCodeSlots) {
    overflow = 1;
    error("expression too long");
    return;
  }

  Inst slot{};
  slot.op = op;
  PutSlot(slot);
  if (kind == 1) {
    slot = Inst{};
    slot.offset = TruncInt(operand);
    PutSlot(slot);
  } else if (kind == 2) {
    slot.value = operand;
    PutSlot(slot);
  } else if (kind == 3) {
    slot = Inst{};
    slot.count = count;
    PutSlot(slot);
    for (int i = 0; i < count; i++) {
      slot.value = table ? table[i] : 0.0;
      PutSlot(slot);
    }
  }
}

void SetIP(int slot) { ip = slot < 0 ? 0 : slot > kCodeSlots ? kCodeSlots : slot; }

int GetIP() { return ip; }

Code CompileBuffer() { return in_core; }

void SetVariables(const char *letters) {
  for (int &pos : letter_position) pos = 0;
  if (!letters) return;
  for (int i = 0; letters[i] && i < 4; i++) {
    char c = letters[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // z is never a variable; a repeated letter keeps its first position.
    if (c >= 'a' && c < 'z' && letter_position[c - 'a'] == 0)
      letter_position[c - 'a'] = i + 1;
  }
}

int CompileNumber(double value) {
  EmitCode(OpPush, value);
  return 2;
}

// The messages name h as H and the tension f as T, as the user knows them.
int CompileVariable(char letter) {
  char c = letter;
  if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z' && letter_position[c - 'a'] > 0) {
    EmitCode(OpVar1 + letter_position[c - 'a'] - 1);
    return 1;
  }
  char shown = c == 'h' ? 'H' : c == 'f' ? 'T' : c;
  error("invalid variable %c in expression", shown);
  return 0;
}

int CompileUnary(char op, int len) {
  switch (op) {
    case '-':
      EmitCode(OpNeg);
      return len + 1;
    case '!':
      EmitCode(OpNot);
      return len + 1;
    case '~':
      EmitCode(OpInv);
      return len + 1;
    default:
      return len;  // unary '+' leaves its operand as it is
  }
}

int CompileBinary(int opcode, int len_a, int len_b) {
  EmitCode(opcode);
  return len_a + len_b + 1;
}

int CompileFunction(int opcode, int len_args) {
  EmitCode(opcode);
  return len_args + 1;
}

// a || b: a, copy, jnz L, pop, b, L: test. A true a jumps with its copy
// still on the stack; otherwise the copy is dropped and b decides.
int BeginOr() {
  EmitCode(OpCopy);
  int mark = ip;
  EmitCode(OpJnz, 0.0);
  EmitCode(OpPop);
  return mark;
}

int EndOr(int mark, int len_a, int len_b) {
  EmitCode(OpTest);
  PatchJump(mark, 1 + len_b);  // over the pop and b
  return len_a + len_b + 5;
}

// a && b: a, copy, jz L, pop, b, L: test. An a that truncates to 0 jumps
// with its copy still on the stack; otherwise b decides.
int BeginAnd() {
  EmitCode(OpCopy);
  int mark = ip;
  EmitCode(OpJz, 0.0);
  EmitCode(OpPop);
  return mark;
}

int EndAnd(int mark, int len_a, int len_b) {
  EmitCode(OpTest);
  PatchJump(mark, 1 + len_b);  // over the pop and b
  return len_a + len_b + 5;
}

// a ? b : c: a, jz L1, b, jmp L2, L1: c, L2:.
int BeginIf() {
  int mark = ip;
  EmitCode(OpJz, 0.0);
  return mark;
}

int ElseIf() {
  int mark = ip;
  EmitCode(OpJmp, 0.0);
  return mark;
}

int EndIf(int mark_if, int mark_else, int len_a, int len_b, int len_c) {
  PatchJump(mark_if, len_b + 2);  // over b and the jmp, to c
  PatchJump(mark_else, len_c);    // over c
  return len_a + 2 + len_b + 2 + len_c;
}

void TableBegin() {
  num_doubles = 0;
  table_bad = 0;
}

// Collect one point, checking that x does not go back (and that the first x
// is not negative); NaN fails the check too. The buffer doubles when full.
void TablePoint(double x, double y) {
  double previous = num_doubles == 0 ? 0.0 : points[num_doubles - 2];
  if (!(x >= previous)) {
    error("point not in nondecreasing order");
    table_bad = 1;
  }
  if (num_doubles + 2 > point_room) {
    size_t room = point_room == 0 ? 8 : 2 * point_room;
    void *grown = room > SIZE_MAX / sizeof(double)
                      ? nullptr
                      : std::realloc(points, room * sizeof(double));
    if (!grown) Fatal("unable to expand table");
    points = static_cast<double *>(grown);
    point_room = room;
  }
  points[num_doubles++] = x;
  points[num_doubles++] = y;
}

int TableEnd(int cyclic) {
  if (table_bad || num_doubles == 0) return CompileNumber(0.0);
  // More points than the compile buffer can hold overflow it in EmitCode;
  // the count is capped only so that it stays an int.
  int count = num_doubles > static_cast<size_t>(INT_MAX - 2) ? INT_MAX - 2
                                                             : static_cast<int>(num_doubles);
  EmitCode(cyclic ? OpCycle : OpTable, 0.0, count, points);
  return count + 2;
}

// After an overflow the buffer holds a broken formula: it becomes push 0.0,
// halt, so that whatever the caller copies is the constant 0.
int FinishExpression() {
  EmitCode(OpHalt);
  if (overflow) {
    Inst slot{};
    slot.op = OpPush;
    in_core[0] = slot;
    in_core[1].value = 0.0;
    slot = Inst{};
    slot.op = OpHalt;
    in_core[2] = slot;
    ip = 3;
  }
  return 1;
}

void ResetExpression() {
  ip = 0;
  overflow = 0;
  table_bad = 0;
  num_doubles = 0;
}

int ExpressionOverflow() { return overflow; }
