/*
 * Model file grammar.
 *
 * Reads the sections of a model file (or an object database file) from the
 * tokens of lexer.l and fills the records of the reading context `ctl`:
 * objects go into the Problem's trees, the layout into its terminals,
 * segment and branch trees, and the keys of the environment and analysis
 * sections into the Environment and Analysis records.
 *
 * Formulas are compiled into the expression compile buffer while they are
 * reduced (model/code.h). A plain number is compiled, evaluated at once with
 * every variable 0, and the buffer rewound. A formula value (a VarExpr key)
 * first makes the letters of its key's context legal and starts copying the
 * source text; when the value is complete the text is taken, the Assign*
 * operation fills the field and the letters are made illegal again.
 *
 * Axes: the file's x is the internal y, its y the internal z and its z the
 * internal (vertical) x; every key that names an axis is mapped here.
 *
 * Values are checked where they are read, and a value no model can hold is
 * reported at the line where it is written (every symbol carries the line
 * where it starts): a number that is not finite, a negative mass, diameter,
 * stiffness or length, a water depth below 0, a gravity or water density
 * that is not positive, a table of fewer than two points and a buoy profile
 * of fewer than two pairs. A formula with variables is only known when it
 * is evaluated and is left alone. An out-of-range value is kept as
 * written and a number that is not finite reads as 0; either way the error
 * fails the read.
 *
 * Error points (the `error` alternatives below): an item of the problem
 * description, a key of a buoy, anchor, connector or material entry, the
 * header and the keys of a terminal block, the header of a branch block, a
 * key of a segment block, of the environment and of the analysis
 * parameters. After a syntax error the parser drops input until it can go
 * on at the nearest of them.
 */

%{
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "input/lexer.h"
#include "model/code.h"
#include "model/problem.h"
#include "solver/error.h"

// The parser's stack starts with room for 200 states and grows to 10000;
// beyond that it stops with "memory exhausted".
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000

namespace {

// Limits of the lists of one value. The fixed arrays of the records hold 9
// distribution entries, 9 branches per segment, 9 segments per branch and
// 10 wave components per direction; the growable lists are held to the
// sizes every model in use fits. Anything beyond is reported and ignored.
constexpr int kMaxDist = 9;
constexpr int kMaxBranchTo = 9;
constexpr int kMaxBranchSegments = 9;
constexpr int kMaxTriples = 10;
constexpr int kMaxPoints = 1024;
constexpr size_t kMaxPairs = 1024;
constexpr size_t kMaxAttachItems = 1024;
constexpr size_t kMaxAttachNodes = 1024;

struct Triple {
  double amplitude, period, phase;
};

// Everything the grammar remembers between reductions; reset at the start
// of every parse.
struct ReadingState {
  // Counts over the parse: main-line terminals, segments (main line and
  // branches together), branches, and segments of the open branch.
  int main_terminals = 0;
  unsigned segments = 0;
  int branches = 0;
  int branch_segments = 0;

  // The objects being filled: a new object of the file, or the scratch
  // object of its kind after a rejected duplicate.
  Material *material = nullptr;
  Buoy *buoy = nullptr;
  Anchor *anchor = nullptr;
  Connector *connector = nullptr;

  Terminal *terminal = nullptr;     // terminal block being read
  Segment *segment = nullptr;       // segment block being read
  Branch *branch = nullptr;         // open branch (until its terminal)
  Segment *segment_from = nullptr;  // last main-line segment

  // Lists of the value being read.
  std::string label;                // current profile label
  int points = 0;                   // points of the table being read
  std::vector<DiameterPair> pairs;
  std::vector<Triple> triples;
  std::vector<Distribution> dist;
  long long dist_nodes = 0;         // sum of the node counts of `dist`
  std::vector<Attachment> attachments;
  bool attach_dropped = false;      // the current item is beyond the limit
  bool attach_items_reported = false;  // too many items (said once a list)
  bool attach_nodes_reported = false;  // too many nodes (said once an item)

  // Records that no tree would take (the context Problem lacks the tree);
  // kept here so that they are not lost, released at the next parse.
  std::vector<Segment *> orphan_segments;
  std::vector<Branch *> orphan_branches;
};

ReadingState cur;

// Receivers of the keys of rejected duplicates and of terminals beyond the
// two of the main line; never stored anywhere.
Material scratch_material;
Buoy scratch_buoy;
Anchor scratch_anchor;
Connector scratch_connector;
Terminal scratch_terminal;

Problem *P() { return ctl.problem; }
Analysis *A() { return ctl.analysis; }
Environment *E() { return ctl.environment; }

// The string of a name token; the token's heap copy is released.
std::string TakeName(char *s) {
  std::string name = s ? s : "";
  std::free(s);
  return name;
}

// --- Checks of values where they are read ---

// Report an error at line `at`, where the value in question starts. The
// grammar reads one token ahead, so the scanner may already be on the line
// after the value.
void ErrorAt(int at, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void ErrorAt(int at, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  Problem *p = P();
  unsigned line = p ? p->line : 0;
  if (p && at > 0) p->line = static_cast<unsigned>(at);
  error("%s", text);
  if (p) p->line = line;
}

// "kind name: " naming the object a key belongs to (the keys of a rejected
// duplicate go to a scratch object without a name).
std::string Owner(const char *kind, const std::string &name) {
  return std::string(kind) + (name.empty() ? "" : " ") + name + ": ";
}

std::string OfBuoy() { return Owner("buoy", cur.buoy->name); }
std::string OfAnchor() { return Owner("anchor", cur.anchor->name); }
std::string OfConnector() { return Owner("connector", cur.connector->name); }
std::string OfMaterial() { return Owner("material", cur.material->name); }
std::string OfSegment() { return Owner("segment", std::to_string(cur.segment->number)); }

// A quantity that cannot be negative (a mass, a diameter, a stiffness, a
// length). A negative value is reported where it was read and kept as
// written: the error fails the read.
double NotNegative(double v, int at, const std::string &owner, const char *key) {
  if (v < 0) ErrorAt(at, "%s%s must not be negative (%g)", owner.c_str(), key, v);
  return v;
}

// A quantity that must be greater than 0 when it is given at all.
double Positive(double v, int at, const char *key) {
  if (!(v > 0)) ErrorAt(at, "%s must be positive (%g)", key, v);
  return v;
}

// A number that overflowed while it was worked out (1e300 * 1e300) is
// reported and read as 0.
double Finite(double v, int at) {
  if (std::isfinite(v)) return v;
  ErrorAt(at, "value is not a finite number");
  return 0.0;
}

void ClearLists() {
  cur.label.clear();
  cur.points = 0;
  cur.pairs.clear();
  cur.triples.clear();
  cur.dist.clear();
  cur.dist_nodes = 0;
  cur.attachments.clear();
  cur.attach_dropped = false;
  cur.attach_items_reported = false;
  cur.attach_nodes_reported = false;
}

void ResetReadingState() {
  for (Segment *s : cur.orphan_segments) DestroySegment(s);
  for (Branch *b : cur.orphan_branches) DestroyBranch(b);
  cur = ReadingState{};
  scratch_material = Material{};
  scratch_buoy = Buoy{};
  scratch_anchor = Anchor{};
  scratch_connector = Connector{};
  scratch_terminal = Terminal{};
  SetVariables(nullptr);
  ResetExpression();
}

// Drop a value left unfinished by a syntax error: its copied text, its
// compiled code, its legal letters and its lists.
void AbandonValue() {
  VarloDiscardCopy();
  SetVariables(nullptr);
  ResetExpression();
  TableBegin();
  ClearLists();
}

// --- Values ---

// A number: compile (done), end, evaluate with every variable 0, rewind.
double NumberValue() {
  FinishExpression();
  double v = EvalCode(CompileBuffer(), 0, 0, 0, 0);
  ResetExpression();
  return v;
}

// Start a formula value whose context makes `letters` legal.
void BeginValue(const char *letters) {
  ResetExpression();
  TableBegin();
  cur.points = 0;
  SetVariables(letters);
  copy_input(1);
}

// End the formula in the compile buffer and return its canonical text. The
// caller has made sure the look-ahead was read (READ_LOOKAHEAD), so the
// scanner's cut removes exactly the look-ahead from the copied text.
const char *FinishValue() {
  FinishExpression();
  return copy_input(0);
}

// FinishValue for a value whose key starts at `at`: a formula without
// variables must come out finite (one with variables is only known when it
// is evaluated).
const char *FinishValueAt(int at) {
  const char *text = FinishValue();
  if (IsConstant(CompileBuffer()) && !std::isfinite(EvalCode(CompileBuffer(), 0, 0, 0, 0)))
    ErrorAt(at, "value is not a finite number");
  return text;
}

// After the assign operation: rewind the buffer, make every letter illegal.
void ClearValue() {
  ResetExpression();
  SetVariables(nullptr);
}

// One coordinate of a table point. A table is always a whole value, so its
// coordinates are compiled from slot 0: end the code there, evaluate it and
// rewind for the next one. The point buffer of the table is left alone.
double PointCoordinate() {
  EmitCode(OpHalt);
  double v = ExpressionOverflow() ? 0.0 : EvalCode(CompileBuffer(), 0, 0, 0, 0);
  SetIP(0);
  return v;
}

// A table of fewer than two points has no line to interpolate along.
void CheckTable(int at) {
  if (cur.points < 2) ErrorAt(at, "a table needs at least two points");
}

void AddPoint(double x, double y) {
  if (++cur.points > kMaxPoints) {
    if (cur.points == kMaxPoints + 1)
      error("a table of more than %d points is not supported; the rest are ignored",
            kMaxPoints);
    return;
  }
  TablePoint(x, y);
}

// --- Objects ---

// Create the object `name` of one kind and insert it into `tree`. A tree
// that already holds the name (or no tree at all) rejects it: the message
// is reported, the new object released and the keys that follow go to the
// kind's scratch object.
template <class T>
T *StartObject(Tree *tree, std::string name, T *(*create)(std::string),
               void (*destroy)(T *), T *scratch, const char *kind) {
  T *object = create(std::move(name));
  if (TreeInsert(tree, object) == object) return object;
  error("%s %s is previously defined", kind, object->name.c_str());
  destroy(object);
  *scratch = T{};
  return scratch;
}

void StartMaterial(std::string name) {
  cur.material = StartObject(P()->material_tree, std::move(name), CreateMaterial,
                             DestroyMaterial, &scratch_material, "material");
}

void StartBuoy(std::string name) {
  cur.buoy = StartObject(P()->buoy_tree, std::move(name), CreateBuoy, DestroyBuoy,
                         &scratch_buoy, "buoy");
}

void StartAnchor(std::string name) {
  cur.anchor = StartObject(P()->anchor_tree, std::move(name), CreateAnchor, DestroyAnchor,
                           &scratch_anchor, "anchor");
}

void StartConnector(std::string name) {
  cur.connector = StartObject(P()->connector_tree, std::move(name), CreateConnector,
                              DestroyConnector, &scratch_connector, "connector");
}

// --- Layout ---

// A terminal block: the open branch's far end, or else main-line terminal 1
// or 2. A main line has only two ends; a further terminal is reported and
// its keys go to the scratch terminal.
void StartTerminal() {
  if (cur.branch) {
    Terminal *t = CreateTerminal();
    DestroyTerminal(cur.branch->terminal);
    cur.branch->terminal = t;
    cur.branch->num_segment =
        cur.branch_segments < kMaxBranchSegments ? cur.branch_segments : kMaxBranchSegments;
    cur.branch = nullptr;
    cur.terminal = t;
    return;
  }
  int n = ++cur.main_terminals;
  if (n > 2) {
    error("a layout has only two terminals; terminal %d is ignored", n);
    scratch_terminal = Terminal{};
    cur.terminal = &scratch_terminal;
    return;
  }
  Terminal *t = CreateTerminal();
  DestroyTerminal(P()->terminal[n]);
  P()->terminal[n] = t;
  cur.terminal = t;
}

// A segment block: numbered over the whole layout; a branch segment joins
// the open branch, a main-line segment becomes `segment_from`.
void StartSegment() {
  Segment *s = CreateSegment(++cur.segments);
  Tree *tree = cur.branch ? P()->branch_segment_tree : P()->segment_tree;
  if (TreeInsert(tree, s) != s) cur.orphan_segments.push_back(s);
  if (cur.branch) {
    s->branch = cur.branch;
    int n = ++cur.branch_segments;
    if (n > kMaxBranchSegments) {
      error("branch %d has more than %d segments; segment %u is not part of it",
            cur.branch->number, kMaxBranchSegments, s->number);
    } else {
      cur.branch->segment[n] = s;
      cur.branch->num_segment = n;
    }
  } else {
    cur.segment_from = s;
  }
  cur.segment = s;
}

// A branch block: leaves the main line at the upper end of the last
// main-line segment.
void StartBranch() {
  Branch *b = CreateBranch(++cur.branches);
  if (TreeInsert(P()->branch_tree, b) != b) cur.orphan_branches.push_back(b);
  b->segment_from = cur.segment_from;
  if (Segment *from = cur.segment_from) {
    if (from->num_branch_to >= static_cast<unsigned>(kMaxBranchTo)) {
      error("segment %u has more than %d branches; branch %d is not joined to it",
            from->number, kMaxBranchTo, b->number);
    } else {
      from->branch_to[++from->num_branch_to] = b;
    }
  }
  cur.branch = b;
  cur.branch_segments = 0;
}

// --- Lists ---

void AddPair(double level, double d) {
  if (cur.pairs.size() == kMaxPairs) {
    error("more than %zu diameter pairs are not supported; the rest are ignored", kMaxPairs);
  }
  if (cur.pairs.size() >= kMaxPairs) return;
  cur.pairs.push_back(DiameterPair{level, d});
}

// A profile of fewer than two pairs encloses no volume.
void StoreDiameters(int at) {
  if (cur.pairs.size() < 2)
    ErrorAt(at, "buoy %s: diameters need at least two pairs (level, diameter)",
            cur.buoy->name.c_str());
  if (cur.buoy != &scratch_buoy) {
    try {
      cur.buoy->diameters.items.assign(cur.pairs.begin(), cur.pairs.end());
    } catch (const std::bad_alloc &) {
      Fatal("unable to allocate memory for diameter pairs");
    }
    cur.buoy->num_diameters = static_cast<int>(cur.pairs.size());
  }
  cur.pairs.clear();
}

void AddTriple(double amplitude, double period, double phase) {
  if (cur.triples.size() == static_cast<size_t>(kMaxTriples))
    error("more than %d wave components are not supported; the rest are ignored",
          kMaxTriples);
  if (cur.triples.size() >= static_cast<size_t>(kMaxTriples)) return;
  cur.triples.push_back(Triple{amplitude, period, phase});
}

// Wave components of one direction (1 vertical, 2 internal y, 3 internal z).
void StoreTriples(int direction) {
  Environment *e = E();
  int n = static_cast<int>(cur.triples.size());
  e->num_components[direction] = n;
  for (int i = 0; i < n; i++) {
    e->amplitude[direction][i] = cur.triples[i].amplitude;
    e->period[direction][i] = cur.triples[i].period;
    e->phase[direction][i] = cur.triples[i].phase;
  }
  cur.triples.clear();
}

void AddDist(int nodes, double percent) {
  cur.dist_nodes += nodes;
  if (cur.dist.size() == static_cast<size_t>(kMaxDist))
    error("more than %d node distribution entries are not supported; the rest are ignored",
          kMaxDist);
  if (cur.dist.size() >= static_cast<size_t>(kMaxDist)) return;
  cur.dist.push_back(Distribution{nodes, percent});
}

// A node distribution into `dist[1..]` and its count; the list is kept even
// when its node counts add up to fewer than 2 (`message` is reported).
void StoreDistribution(Distribution *dist, unsigned *num, const char *message) {
  unsigned n = static_cast<unsigned>(cur.dist.size());
  for (unsigned i = 0; i < n; i++) dist[i + 1] = cur.dist[i];
  *num = n;
  if (cur.dist_nodes < 2) error("%s", message);
  cur.dist.clear();
  cur.dist_nodes = 0;
}

void StartAttachItem(std::string name) {
  cur.attach_dropped = cur.attachments.size() >= kMaxAttachItems;
  cur.attach_nodes_reported = false;
  if (cur.attach_dropped) {
    if (!cur.attach_items_reported)
      error("more than %zu attachment items are not supported; %s and later items are ignored",
            kMaxAttachItems, name.c_str());
    cur.attach_items_reported = true;
    return;
  }
  Attachment a;
  a.object_name = std::move(name);
  cur.attachments.push_back(std::move(a));
}

// Report once per item that its node list is too long.
void ReportAttachNodes(const Attachment &a) {
  if (!cur.attach_nodes_reported)
    error("attachment %s lists more than %zu nodes; the rest are ignored",
          a.object_name.c_str(), kMaxAttachNodes);
  cur.attach_nodes_reported = true;
}

void AddAttachNode(int node) {
  if (cur.attach_dropped) return;
  Attachment &a = cur.attachments.back();
  if (a.nodes.size() >= kMaxAttachNodes) {
    ReportAttachNodes(a);
    return;
  }
  try {
    a.nodes.push_back(node);
  } catch (const std::bad_alloc &) {
    Fatal("unable to allocate memory for attachment nodes");
  }
  a.num_nodes = static_cast<int>(a.nodes.size());
}

// The bracketed form [start, step, stop]: start, start + step, ... with
// (stop - start) / step + 1 numbers (integer division).
void AttachRange(int start, int step, int stop) {
  if (cur.attach_dropped) return;
  Attachment &a = cur.attachments.back();
  long long count = step == 0 ? -1 : (static_cast<long long>(stop) - start) / step + 1;
  if (count < 0) {
    error("attachment %s has an invalid node range [%d, %d, %d]", a.object_name.c_str(),
          start, step, stop);
    return;
  }
  if (count > static_cast<long long>(kMaxAttachNodes)) {
    ReportAttachNodes(a);
    count = static_cast<long long>(kMaxAttachNodes);
  }
  try {
    a.nodes.resize(static_cast<size_t>(count));
  } catch (const std::bad_alloc &) {
    Fatal("unable to allocate memory for attachment nodes");
  }
  // Every number lies between start and stop, so none leaves the int range.
  for (long long i = 0; i < count; i++)
    a.nodes[static_cast<size_t>(i) + 1] = static_cast<int>(start + i * step);
  a.num_nodes = static_cast<int>(count);
}

void StoreAttachments(Segment *s) {
  s->attach.items = std::move(cur.attachments);
  s->num_attach = static_cast<unsigned>(s->attach.size());
  cur.attachments.clear();
  cur.attach_dropped = false;
  cur.attach_items_reported = false;
}

}  // namespace

// Read the look-ahead token if the parser has not yet done so, so that the
// copied text of a value always ends with it and the scanner's cut removes
// it. (A value that ends a state with a single reduction, such as a cyclic
// table ending with "+", is reduced before the look-ahead is read.)
#define READ_LOOKAHEAD()                     \
  do {                                       \
    if (yychar == YYEMPTY) yychar = yylex(); \
  } while (0)
%}

%union {
  int ival;      /* integers, word values, variable letters, opcodes, slot counts */
  double dval;   /* reals and evaluated numbers */
  char *sval;    /* names (heap copies owned by the grammar) */
}

%destructor { std::free($$); } <sval>

/* After a main-line segment, a garbage token could begin a bad branch header
 * or a bad header of the last terminal; it is taken as a branch header (the
 * shift), the one conflict of the grammar. */
%expect 1

%initial-action { ResetReadingState(); }

/* Every symbol keeps the line where it starts (set by the scanner for each
 * token), so that a value is reported at its own line. */
%locations

/* Section headers. */
%token S_PROBLEM S_ANALYSIS S_ENVIRONMENT S_BUOYS S_ANCHORS S_CONNECTORS
%token S_MATERIALS S_LAYOUT S_END

/* Formula pieces. */
%token T_PI
%token <ival> T_VARIABLE T_FUNC1 T_FUNC2 T_INTEGER
%token <dval> T_REAL
%token <sval> T_NAME
%token T_AND T_OR T_EQ T_NE T_LE T_GE T_LSHIFT T_RSHIFT

/* Word values. */
%token <ival> W_PROBLEM_TYPE W_INTEGRATION W_SOLUTION W_FORCING W_INPUT
%token <ival> W_BUOY_TYPE W_MATERIAL_TYPE W_CONNECTION

/* Keys ("key =" is one token). */
%token K_TITLE K_COLOR K_CATEGORY K_COMMENT K_BUOYANCY K_CG K_HEIGHT
%token K_DIAMETERS K_DRAFT K_TYPE K_CL K_CDT K_CDN K_CDW K_SW K_MASS K_MU
%token K_SAFETY K_TENSION K_X_FORCE K_Y_FORCE K_Z_FORCE K_X_SPEED K_Y_SPEED
%token K_Z_SPEED K_X_THRUST K_Y_THRUST K_Z_THRUST K_PROFILE K_PROFILE_KI
%token K_PROFILE_KD K_PROFILE_KP K_PROFILE_SLOPE K_PROFILE_RANGE
%token K_PROFILE_TURN_DEPTH K_FLAP_FILE K_PAY_RATE K_PAY_KI K_PAY_KD K_PAY_KP
%token K_MAX_PAY_LENGTH K_MAX_PAY_RATE K_RELEASE_TIME K_BUOYANCY_HEAD K_BUOY
%token K_ANCHOR K_NODE K_CONNECTOR K_SEGMENT K_NODES K_MATERIAL K_LENGTH
%token K_TOP_SPOOL_PAY K_BOTTOM_SPOOL_PAY K_TOP_SPOOL_LENGTH
%token K_BOTTOM_SPOOL_LENGTH K_TOP_SPOOL_NODES K_BOTTOM_SPOOL_NODES
%token K_ATTACHMENTS K_TERMINAL K_BRANCH K_EA K_EI K_GJ K_D K_B K_BT K_BN K_A
%token K_W K_WET K_AM K_AMN K_AMT K_CMN K_CMT K_CAN K_CAT K_X K_Y K_Z K_T
%token K_TE K_TEE K_E K_I K_J K_G K_ID K_NU K_SWL K_YIELD
%token K_MAX_ITERATIONS K_STATIC_ITERATIONS K_DYNAMIC_ITERATIONS
%token K_STATIC_OUTER_ITERATIONS K_SHOOTING_ITERATIONS K_DURATION K_RAMP_TIME
%token K_DYNAMIC_INTEGRATION K_TIME_STEP K_TIME_STEP_ADAPT_FACTOR
%token K_TIME_STEP_ADAPT_LEVELS K_VIVA_TIME_STEP K_VIVA_DECIMATE
%token K_VIVA_ITERATIONS K_CURRENT_STEPS K_STATIC_SOLUTION
%token K_STATIC_INITIAL_GUESS K_TOLERANCE K_STATIC_TOLERANCE
%token K_DYNAMIC_TOLERANCE K_STATIC_OUTER_TOLERANCE K_RELAXATION
%token K_DYNAMIC_RELAXATION K_STATIC_RELAXATION K_STATIC_OUTER_RELAXATION
%token K_MESH_SMOOTHING_LENGTH K_MESH_AMPLIFICATION K_RELAX_ADAPT_UP
%token K_RELAX_ADAPT_DOWN K_RELAX_STALL_LIMIT K_DYNAMIC_ALPHA_K
%token K_DYNAMIC_ALPHA_M K_DYNAMIC_GAMMA K_DYNAMIC_RHO K_WAVE_FILE
%token K_VELOCITY_FILE K_CURRENT_FILE K_Z_CURRENT K_Y_CURRENT K_X_CURRENT
%token K_Y_CURRENT_PROFILE K_X_CURRENT_PROFILE K_X_CURRENT_MODULATION
%token K_Y_CURRENT_MODULATION K_Z_CURRENT_MODULATION K_FORCING_METHOD
%token K_INPUT_TYPE K_X_INPUT K_Y_INPUT K_Z_INPUT K_X_WAVE K_Y_WAVE K_RHO
%token K_DEPTH K_GRAVITY K_X_WIND K_Y_WIND K_BOTTOM_STIFFNESS K_BOTTOM_DAMPING
%token K_BOTTOM_ELEVATION K_BOTTOM_FRICTION K_FILL_FLUID_DENSITY

/* Operators, lowest precedence first. */
%right '?' ':'
%left T_OR
%left T_AND
%left '|'
%left '^'
%left '&'
%left T_EQ T_NE
%left '<' '>' T_LE T_GE
%left T_LSHIFT T_RSHIFT
%left '+' '-'
%left '*' '/' '%'
%precedence UNARY

%type <ival> expr
%type <dval> number point_coord

%%

file
  : problem_description sections S_END
  ;

/* --- Problem description --- */

problem_description
  : %empty
  | S_PROBLEM problem_items
  ;

problem_items
  : %empty
  | problem_items problem_item
  ;

problem_item
  : K_TITLE T_NAME          { P()->title = TakeName($2); }
  | K_TYPE W_PROBLEM_TYPE   { P()->type = $2; }
  | error                   { AbandonValue(); }
  ;

/* --- Sections; "end" may also stand between them --- */

sections
  : %empty
  | sections section
  | sections S_END
  ;

section
  : S_BUOYS buoy_entries
  | S_ANCHORS anchor_entries
  | S_CONNECTORS connector_entries
  | S_MATERIALS material_entries
  | S_LAYOUT layout
  | S_ENVIRONMENT environment_keys
  | S_ANALYSIS analysis_keys
  ;

/* --- Buoys --- */

buoy_entries
  : %empty
  | buoy_entries buoy_name buoy_keys
  ;

buoy_name
  : T_NAME                  { StartBuoy(TakeName($1)); }
  ;

buoy_keys
  : %empty
  | buoy_keys buoy_key
  ;

buoy_key
  : K_COLOR T_NAME          { cur.buoy->color = TakeName($2); }
  | K_CATEGORY T_NAME       { cur.buoy->category = TakeName($2); }
  | K_COMMENT T_NAME        { cur.buoy->comment = TakeName($2); }
  | K_TYPE W_BUOY_TYPE      { cur.buoy->type = $2; }
  | K_D number              { cur.buoy->d = NotNegative($2, @2.first_line, OfBuoy(), "d"); }
  | K_DRAFT number          { cur.buoy->draft = $2; }
  | K_CG number             { cur.buoy->cg = $2; }
  | K_HEIGHT number         { cur.buoy->h = NotNegative($2, @2.first_line, OfBuoy(), "h"); }
  | K_BUOYANCY number       { cur.buoy->buoyancy = $2; }
  | K_CL number             { cur.buoy->Cl = $2; }
  | K_CDW number            { cur.buoy->Cdw = $2; }
  | K_SW number             { cur.buoy->Sw = $2; }
  | K_CDN number            { cur.buoy->Cdn = $2; }
  | K_CDT number            { cur.buoy->Cdt = $2; }
  | K_MASS number           { cur.buoy->m = NotNegative($2, @2.first_line, OfBuoy(), "m"); }
  | K_AM number             { cur.buoy->am = NotNegative($2, @2.first_line, OfBuoy(), "am"); }
  | K_B number              { cur.buoy->b = $2; }
  | K_DIAMETERS pairs       { StoreDiameters(@1.first_line); }
  | error                   { AbandonValue(); }
  ;

/* --- Anchors --- */

anchor_entries
  : %empty
  | anchor_entries anchor_name anchor_keys
  ;

anchor_name
  : T_NAME                  { StartAnchor(TakeName($1)); }
  ;

anchor_keys
  : %empty
  | anchor_keys anchor_key
  ;

anchor_key
  : K_COLOR T_NAME          { cur.anchor->color = TakeName($2); }
  | K_CATEGORY T_NAME       { cur.anchor->category = TakeName($2); }
  | K_COMMENT T_NAME        { cur.anchor->comment = TakeName($2); }
  | K_CDT number            { cur.anchor->Cdt = $2; }
  | K_CDN number            { cur.anchor->Cdn = $2; }
  | K_WET number            { cur.anchor->wet = $2; }
  | K_D number              { cur.anchor->d = NotNegative($2, @2.first_line, OfAnchor(), "d"); }
  | K_MASS number           { cur.anchor->m = NotNegative($2, @2.first_line, OfAnchor(), "m"); }
  | K_MU number             { cur.anchor->mu = $2; }
  | error                   { AbandonValue(); }
  ;

/* --- Connectors --- */

connector_entries
  : %empty
  | connector_entries connector_name connector_keys
  ;

connector_name
  : T_NAME                  { StartConnector(TakeName($1)); }
  ;

connector_keys
  : %empty
  | connector_keys connector_key
  ;

connector_key
  : K_COLOR T_NAME          { cur.connector->color = TakeName($2); }
  | K_CATEGORY T_NAME       { cur.connector->category = TakeName($2); }
  | K_COMMENT T_NAME        { cur.connector->comment = TakeName($2); }
  | K_CDT number            { cur.connector->Cdt = $2; }
  | K_CDN number            { cur.connector->Cdn = $2; }
  | K_WET number            { cur.connector->wet = $2; }
  | K_D number              { cur.connector->d = NotNegative($2, @2.first_line, OfConnector(), "d"); }
  | K_LENGTH number         { cur.connector->length = NotNegative($2, @2.first_line, OfConnector(), "length"); }
  | K_MASS number           { cur.connector->m = NotNegative($2, @2.first_line, OfConnector(), "m"); }
  | K_AM number             { cur.connector->am = NotNegative($2, @2.first_line, OfConnector(), "am"); }
  | error                   { AbandonValue(); }
  ;

/* --- Materials --- */

material_entries
  : %empty
  | material_entries material_name material_keys
  ;

material_name
  : T_NAME                  { StartMaterial(TakeName($1)); }
  ;

material_keys
  : %empty
  | material_keys material_key
  ;

material_key
  : K_COLOR T_NAME          { cur.material->color = TakeName($2); }
  | K_CATEGORY T_NAME       { cur.material->category = TakeName($2); }
  | K_COMMENT T_NAME        { cur.material->comment = TakeName($2); }
  | K_EA number             { cur.material->EA = NotNegative($2, @2.first_line, OfMaterial(), "ea"); }
  | K_EI number             { cur.material->EI = NotNegative($2, @2.first_line, OfMaterial(), "ei"); }
  | K_GJ number             { cur.material->GJ = NotNegative($2, @2.first_line, OfMaterial(), "gj"); }
  | K_D number              { cur.material->d = NotNegative($2, @2.first_line, OfMaterial(), "d"); }
  | K_E number              { cur.material->E = NotNegative($2, @2.first_line, OfMaterial(), "e"); }
  | K_G number              { cur.material->G = NotNegative($2, @2.first_line, OfMaterial(), "g"); }
  | K_J number              { cur.material->J = $2; }
  | K_I number              { cur.material->I = $2; }
  | K_NU number             { cur.material->nu = $2; }
  | K_ID number             { cur.material->id = NotNegative($2, @2.first_line, OfMaterial(), "id"); }
  | K_A number              { cur.material->A = $2; }
  | K_W number              { cur.material->w = NotNegative($2, @2.first_line, OfMaterial(), "w"); }
  | K_WET number            { cur.material->wet = $2; }
  | K_LENGTH number         { cur.material->length = NotNegative($2, @2.first_line, OfMaterial(), "length"); }
  | K_AM number             { cur.material->amn = NotNegative($2, @2.first_line, OfMaterial(), "am"); }
  | K_AMN number            { cur.material->amn = NotNegative($2, @2.first_line, OfMaterial(), "amn"); }
  | K_AMT number            { cur.material->amt = NotNegative($2, @2.first_line, OfMaterial(), "amt"); }
  | K_CMN number            { cur.material->Cmn = $2; }
  | K_CMT number            { cur.material->Cmt = $2; }
  | K_CAN number            { cur.material->Can = $2; }
  | K_CAT number            { cur.material->Cat = $2; }
  | K_MASS number           { cur.material->m = NotNegative($2, @2.first_line, OfMaterial(), "m"); }
  | K_BN number             { cur.material->bn = $2; }
  | K_BT number             { cur.material->bt = $2; }
  | K_CDN begin_uv value
      { READ_LOOKAHEAD(); AssignDrag(1, cur.material, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_CDT begin_uv value
      { READ_LOOKAHEAD(); AssignDrag(0, cur.material, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_T begin_e value
      { READ_LOOKAHEAD(); AssignTension(0, cur.material, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_TE begin_e value
      { READ_LOOKAHEAD(); AssignTension(1, cur.material, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_TEE begin_e value
      { READ_LOOKAHEAD(); AssignTension(2, cur.material, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_TYPE W_MATERIAL_TYPE  { cur.material->type = $2; }
  | K_YIELD number          { cur.material->yield = $2; }
  | K_SWL number            { cur.material->swl = $2; }
  | error                   { AbandonValue(); }
  ;

/* --- Layout: a terminal, the main-line segments, a terminal --- */

layout
  : terminal_block main_segments terminal_block
  ;

main_segments
  : %empty
  | main_segments segment_block connector_clause branch_blocks
  ;

branch_blocks
  : %empty
  | branch_blocks branch_block
  ;

connector_clause
  : %empty
  | K_CONNECTOR T_NAME
      { cur.segment->connector_name = TakeName($2); }
  | K_CONNECTOR W_CONNECTION
      { cur.segment->connector_name.clear(); cur.segment->connection = $2; }
  ;

terminal_block
  : terminal_header terminal_keys '}'
  ;

terminal_header
  : K_TERMINAL '{'          { StartTerminal(); }
  | error '{'               { AbandonValue(); StartTerminal(); }
  ;

terminal_keys
  : %empty
  | terminal_keys terminal_key
  ;

terminal_key
  : K_BUOY T_NAME           { cur.terminal->buoy_name = TakeName($2); }
  | K_ANCHOR T_NAME         { cur.terminal->anchor_name = TakeName($2); }
  | K_NODE T_INTEGER        { cur.terminal->loop_main_number = $2; }
  | K_RELEASE_TIME number   { cur.terminal->release = $2; }
  | K_X number              { cur.terminal->y = $2; }
  | K_Y number              { cur.terminal->z = $2; }
  | K_Z number              { cur.terminal->x = $2; }
  | K_SAFETY number         { cur.terminal->safety = $2; }
  | K_MU number             { cur.terminal->friction = $2; }
  | K_TENSION number        { cur.terminal->tension = $2; }
  | K_X_FORCE number        { cur.terminal->yforce = $2; }
  | K_Y_FORCE number        { cur.terminal->zforce = $2; }
  | K_Z_FORCE number        { cur.terminal->xforce = $2; }
  | K_X_SPEED begin_t value
      { READ_LOOKAHEAD(); AssignSpeed('y', cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Y_SPEED begin_t value
      { READ_LOOKAHEAD(); AssignSpeed('z', cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Z_SPEED begin_t value
      { READ_LOOKAHEAD(); AssignSpeed('x', cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_X_THRUST begin_t value
      { READ_LOOKAHEAD(); AssignThrust('y', cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Y_THRUST begin_t value
      { READ_LOOKAHEAD(); AssignThrust('z', cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Z_THRUST begin_t value
      { READ_LOOKAHEAD(); AssignThrust('x', cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_PAY_RATE begin_tf value
      { READ_LOOKAHEAD(); AssignPay(cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_FLAP_FILE T_NAME      { cur.terminal->flap_file = TakeName($2); }
  | K_PROFILE_TURN_DEPTH number { cur.terminal->profile_turn = $2; }
  | K_PROFILE_RANGE number  { cur.terminal->profile_H = $2; }
  | K_PROFILE_SLOPE number  { cur.terminal->profile_m = $2; }
  | K_PROFILE begin_x value
      { READ_LOOKAHEAD(); AssignProfile(cur.terminal, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_PROFILE_KI number     { cur.terminal->Ki = $2; }
  | K_PROFILE_KD number     { cur.terminal->Kd = $2; }
  | K_PROFILE_KP number     { cur.terminal->Kp = $2; }
  | K_PAY_KI number         { cur.terminal->payKi = $2; }
  | K_PAY_KD number         { cur.terminal->payKd = $2; }
  | K_PAY_KP number         { cur.terminal->payKp = $2; }
  | K_MAX_PAY_RATE number   { cur.terminal->max_pay = $2; }
  | K_MAX_PAY_LENGTH number { cur.terminal->max_out = $2; }
  | error                   { AbandonValue(); }
  ;

segment_block
  : segment_header segment_keys '}'
  ;

segment_header
  : K_SEGMENT '{'           { StartSegment(); }
  ;

segment_keys
  : %empty
  | segment_keys segment_key
  ;

segment_key
  : K_LENGTH number         { cur.segment->length = NotNegative($2, @2.first_line, OfSegment(), "length"); }
  | K_MATERIAL T_NAME       { cur.segment->material_name = TakeName($2); }
  | K_NODES distribution
      { StoreDistribution(cur.segment->dist, &cur.segment->num_dist,
                          "segment must have at least 2 nodes"); }
  | K_ATTACHMENTS attachments
      { StoreAttachments(cur.segment); }
  | K_TOP_SPOOL_PAY begin_tfu value
      { READ_LOOKAHEAD(); AssignSegmentPay(cur.segment, 1, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_BOTTOM_SPOOL_PAY begin_tfu value
      { READ_LOOKAHEAD(); AssignSegmentPay(cur.segment, 0, CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_TOP_SPOOL_LENGTH number
      { cur.segment->top_length = NotNegative($2, @2.first_line, OfSegment(), "top-spool-length"); }
  | K_BOTTOM_SPOOL_LENGTH number
      { cur.segment->bottom_length = NotNegative($2, @2.first_line, OfSegment(), "bottom-spool-length"); }
  | K_TOP_SPOOL_NODES distribution
      { StoreDistribution(cur.segment->top_dist, &cur.segment->num_top_dist,
                          "top spool of segment must have at least 2 nodes"); }
  | K_BOTTOM_SPOOL_NODES distribution
      { StoreDistribution(cur.segment->bottom_dist, &cur.segment->num_bottom_dist,
                          "bottom spool of segment must have at least 2 nodes"); }
  | error                   { AbandonValue(); }
  ;

branch_block
  : branch_header branch_segments terminal_block '}'
  ;

branch_header
  : K_BRANCH '{'            { StartBranch(); }
  | error '{'               { AbandonValue(); StartBranch(); }
  ;

branch_segments
  : %empty
  | branch_segments segment_block connector_clause
  ;

/* --- Environment --- */

environment_keys
  : %empty
  | environment_keys environment_key
  ;

environment_key
  : K_INPUT_TYPE W_INPUT        { E()->input_type = $2; }
  | K_FORCING_METHOD W_FORCING  { E()->forcing = $2; }
  | K_RHO number                { E()->rho = Positive($2, @2.first_line, "rho"); }
  | K_DEPTH number              { E()->depth = NotNegative($2, @2.first_line, "", "depth"); }
  | K_GRAVITY number            { E()->gravity = Positive($2, @2.first_line, "gravity"); }
  | K_FILL_FLUID_DENSITY number
      { E()->fill_density = NotNegative($2, @2.first_line, "", "fill-fluid-density"); }
  | K_BOTTOM_STIFFNESS number
      { E()->bottom_stiffness = NotNegative($2, @2.first_line, "", "bottom-stiffness"); }
  | K_BOTTOM_FRICTION number    { E()->bottom_friction = $2; }
  | K_BOTTOM_DAMPING number     { E()->bottom_damping = $2; }
  | K_BOTTOM_ELEVATION begin_xy value
      { READ_LOOKAHEAD(); AssignElevation(E(), CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_VELOCITY_FILE T_NAME      { E()->velocity_file = TakeName($2); }
  | K_CURRENT_FILE T_NAME       { E()->current_file = TakeName($2); }
  | K_WAVE_FILE T_NAME          { E()->wave_file = TakeName($2); }
  | K_X_WAVE triples            { StoreTriples(2); }
  | K_X_INPUT triples           { StoreTriples(2); }
  | K_Y_WAVE triples            { StoreTriples(3); }
  | K_Y_INPUT triples           { StoreTriples(3); }
  | K_Z_INPUT triples           { StoreTriples(1); }
  | K_X_WIND begin_t value
      { READ_LOOKAHEAD(); AssignWind(E(), 'y', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Y_WIND begin_t value
      { READ_LOOKAHEAD(); AssignWind(E(), 'z', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_X_CURRENT begin_hxt profile_label value
      { READ_LOOKAHEAD(); E()->Uy.name = cur.label;
        AssignCurrent(E(), 'y', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Y_CURRENT begin_hxt profile_label value
      { READ_LOOKAHEAD(); E()->Uz.name = cur.label;
        AssignCurrent(E(), 'z', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Z_CURRENT begin_hxt profile_label value
      { READ_LOOKAHEAD(); E()->Ux.name = cur.label;
        AssignCurrent(E(), 'x', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_X_CURRENT_MODULATION begin_t value
      { READ_LOOKAHEAD(); AssignCurrentModulation(E(), 'y', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Y_CURRENT_MODULATION begin_t value
      { READ_LOOKAHEAD(); AssignCurrentModulation(E(), 'z', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | K_Z_CURRENT_MODULATION begin_t value
      { READ_LOOKAHEAD(); AssignCurrentModulation(E(), 'x', CompileBuffer(), FinishValueAt(@1.first_line)); ClearValue(); }
  | error                       { AbandonValue(); }
  ;

/* The label of a current profile is not part of the profile's text: the
 * copy restarts after it. (This reduction needs no look-ahead, so the first
 * token of the value has not been scanned yet.) */
profile_label
  : %empty                  { cur.label.clear(); }
  | '{' T_NAME '}'          { cur.label = TakeName($2); copy_input(1); }
  ;

/* --- Analysis parameters --- */

analysis_keys
  : %empty
  | analysis_keys analysis_key
  ;

analysis_key
  : K_TOLERANCE number                { A()->tolerance = $2; }
  | K_STATIC_TOLERANCE number         { A()->static_tolerance = $2; }
  | K_STATIC_OUTER_TOLERANCE number   { A()->outer_tolerance = $2; }
  | K_DYNAMIC_TOLERANCE number        { A()->dynamic_tolerance = $2; }
  | K_CURRENT_STEPS T_INTEGER         { A()->current_steps = $2; }
  | K_MAX_ITERATIONS T_INTEGER        { A()->maxit = static_cast<unsigned>($2); }
  | K_STATIC_ITERATIONS T_INTEGER     { A()->static_it = $2; }
  | K_SHOOTING_ITERATIONS T_INTEGER   { A()->shooting_it = $2; }
  | K_STATIC_OUTER_ITERATIONS T_INTEGER { A()->outer_it = $2; }
  | K_DYNAMIC_ITERATIONS T_INTEGER    { A()->dynamic_it = $2; }
  | K_STATIC_SOLUTION W_SOLUTION      { A()->static_solution = $2; }
  | K_STATIC_INITIAL_GUESS W_SOLUTION { A()->static_initial_guess = $2; }
  | K_RELAX_ADAPT_UP number           { A()->relax_up = $2; }
  | K_RELAX_ADAPT_DOWN number         { A()->relax_down = $2; }
  | K_RELAX_STALL_LIMIT T_INTEGER     { A()->stall_limit = $2; }
  | K_MESH_SMOOTHING_LENGTH number    { A()->mesh_smooth = $2; }
  | K_MESH_AMPLIFICATION number       { A()->mesh_amplify = $2; }
  | K_DYNAMIC_ALPHA_K number          { A()->alpha_k = $2; }
  | K_DYNAMIC_ALPHA_M number          { A()->alpha_m = $2; }
  | K_DYNAMIC_RHO number              { A()->sp_rho = $2; }
  | K_DYNAMIC_GAMMA number            { A()->gamma = $2; }
  | K_RELAXATION number               { A()->relaxation = $2; }
  | K_DYNAMIC_RELAXATION number       { A()->dynamic_relaxation = $2; }
  | K_STATIC_RELAXATION number        { A()->static_relaxation = $2; }
  | K_STATIC_OUTER_RELAXATION number  { A()->outer_relaxation = $2; }
  | K_DURATION number                 { A()->duration = $2; }
  | K_TIME_STEP number                { A()->dt = $2; }
  | K_TIME_STEP_ADAPT_FACTOR T_INTEGER { A()->adapt_factor = $2; }
  | K_TIME_STEP_ADAPT_LEVELS T_INTEGER { A()->adapt_levels = $2; }
  | K_DYNAMIC_INTEGRATION W_INTEGRATION { A()->integration = $2; }
  | K_RAMP_TIME number                { A()->ramp_time = $2; }
  | K_VIVA_TIME_STEP number           { A()->viva_dt = $2; }
  | K_VIVA_ITERATIONS T_INTEGER       { A()->viva_iterations = $2; }
  | K_VIVA_DECIMATE T_INTEGER         { A()->viva_decimate = $2; }
  | error                             { AbandonValue(); }
  ;

/* --- Lists --- */

pairs
  : pair
  | pairs pair
  | pairs ',' pair
  ;

pair
  : '(' number ',' number ')'
      { AddPair($2, NotNegative($4, @4.first_line, OfBuoy(), "diameter")); }
  ;

triples
  : triple
  | triples triple
  | triples ',' triple
  ;

triple
  : '(' number ',' number ',' number ')'       { AddTriple($2, $4, $6); }
  ;

distribution
  : dist_entry
  | distribution dist_entry
  | distribution ',' dist_entry
  ;

dist_entry
  : '(' T_INTEGER ',' number ')'               { AddDist($2, $4); }
  ;

attachments
  : attach_item
  | attachments attach_item
  | attachments ',' attach_item
  ;

attach_item
  : attach_name ':' '(' attach_nodes ')'
  | attach_name ':' '[' T_INTEGER ',' T_INTEGER ',' T_INTEGER ']'
                                               { AttachRange($4, $6, $8); }
  ;

attach_name
  : T_NAME                                     { StartAttachItem(TakeName($1)); }
  ;

attach_nodes
  : %empty
  | attach_node_list
  ;

attach_node_list
  : T_INTEGER                                  { AddAttachNode($1); }
  | attach_node_list T_INTEGER                 { AddAttachNode($2); }
  | attach_node_list ',' T_INTEGER             { AddAttachNode($3); }
  ;

/* --- Values --- */

/* A number: a formula without variables, evaluated while it is read. */
number
  : expr                    { $$ = Finite(NumberValue(), @1.first_line); }
  ;

/* Start of a formula value: the letters its key's context makes legal, in
 * argument-position order, and the start of the text copy. Each reduction
 * follows its key token without needing a look-ahead, so the copy starts
 * before the first token of the value is scanned. */
begin_uv  : %empty { BeginValue("uv"); } ;
begin_e   : %empty { BeginValue("e"); } ;
begin_t   : %empty { BeginValue("t"); } ;
begin_tf  : %empty { BeginValue("tf"); } ;
begin_tfu : %empty { BeginValue("tfu"); } ;
begin_x   : %empty { BeginValue("x"); } ;
begin_xy  : %empty { BeginValue("xy"); } ;
begin_hxt : %empty { BeginValue("hxt"); } ;

/* A formula, or a table of points (cyclic with a trailing "+"). */
value
  : expr                    { (void)$1; }
  | points                  { CheckTable(@1.first_line); TableEnd(0); }
  | points '+'              { CheckTable(@1.first_line); TableEnd(1); }
  ;

points
  : point
  | points point
  | points ',' point
  ;

point
  : '(' point_coord ',' point_coord ')'        { AddPoint(Finite($2, @2.first_line), Finite($4, @4.first_line)); }
  ;

point_coord
  : expr                    { $$ = PointCoordinate(); }
  ;

/* Each construct's value is the number of code slots it occupies. */
expr
  : T_INTEGER               { $$ = CompileNumber(static_cast<double>($1)); }
  | T_REAL                  { $$ = CompileNumber($1); }
  | T_PI                    { $$ = CompileNumber(3.141592653589793); }
  | T_VARIABLE              { $$ = CompileVariable(static_cast<char>($1)); }
  | '(' expr ')'            { $$ = $2; }
  | T_FUNC1 '(' expr ')'    { $$ = CompileFunction($1, $3); }
  | T_FUNC2 '(' expr ',' expr ')' { $$ = CompileFunction($1, $3 + $5); }
  | '-' expr %prec UNARY    { $$ = CompileUnary('-', $2); }
  | '+' expr %prec UNARY    { $$ = CompileUnary('+', $2); }
  | '!' expr %prec UNARY    { $$ = CompileUnary('!', $2); }
  | '~' expr %prec UNARY    { $$ = CompileUnary('~', $2); }
  | expr '*' expr           { $$ = CompileBinary(OpMul, $1, $3); }
  | expr '/' expr           { $$ = CompileBinary(OpDiv, $1, $3); }
  | expr '%' expr           { $$ = CompileBinary(OpMod, $1, $3); }
  | expr '+' expr           { $$ = CompileBinary(OpAdd, $1, $3); }
  | expr '-' expr           { $$ = CompileBinary(OpSub, $1, $3); }
  | expr T_LSHIFT expr      { $$ = CompileBinary(OpLsft, $1, $3); }
  | expr T_RSHIFT expr      { $$ = CompileBinary(OpRsht, $1, $3); }
  | expr '<' expr           { $$ = CompileBinary(OpLt, $1, $3); }
  | expr '>' expr           { $$ = CompileBinary(OpGt, $1, $3); }
  | expr T_LE expr          { $$ = CompileBinary(OpLteq, $1, $3); }
  | expr T_GE expr          { $$ = CompileBinary(OpGteq, $1, $3); }
  | expr T_EQ expr          { $$ = CompileBinary(OpEq, $1, $3); }
  | expr T_NE expr          { $$ = CompileBinary(OpNeq, $1, $3); }
  | expr '&' expr           { $$ = CompileBinary(OpAnd, $1, $3); }
  | expr '^' expr           { $$ = CompileBinary(OpXor, $1, $3); }
  | expr '|' expr           { $$ = CompileBinary(OpOr, $1, $3); }
  | expr T_OR <ival>{ $$ = BeginOr(); } expr
                            { $$ = EndOr($3, $1, $4); }
  | expr T_AND <ival>{ $$ = BeginAnd(); } expr
                            { $$ = EndAnd($3, $1, $4); }
  | expr '?' <ival>{ $$ = BeginIf(); } expr ':' <ival>{ $$ = ElseIf(); } expr
                            { $$ = EndIf($3, $6, $1, $4, $7); }
  ;

%%
