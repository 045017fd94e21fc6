// Creation, destruction, tree orderings and VarExpr assignment of the model
// records.
#include "model/problem.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "solver/error.h"

// Makes, frees, orders and looks up the model records, and fills their formula fields. Records
// come from one allocation helper that ends the process on failure, so creators never return null.
// Objects, segments and branches are then held in trees, whose comparison functions read only a
// name or a number; lookups rely on this by searching with a mostly default key record. Freeing a
// problem empties its trees through the matching destroy functions. The Assign functions pick a
// field and pass it to AssignVarExpr, which does the storing. Freeing a record does not clear
// these three globals, so whoever frees one they point to must also reset them.
Problem *problem = nullptr;
Analysis *analysis = nullptr;
Environment *environment = nullptr;

namespace {

// Allocate one record with its defaults, or end the process with `message`.
template <class T, class... Args>
T *Allocate(const char *message, Args &&...args) {
  // The nothrow form yields null when the record itself can't be allocated, which lets the next
  // line report the caller's message instead of an exception being thrown.
  T *record = new (std::nothrow) T{std::forward<Args>(args)...};
  if (!record) Fatal("%s", message);
  return record;
}

}  // namespace

Terminal *CreateTerminal() {
  return Allocate<Terminal>("unable to allocate memory for new terminal");
}

Segment *CreateSegment(unsigned number) {
  Segment *s = Allocate<Segment>("unable to allocate memory for new segment");
  s->number = number;
  return s;
}

Branch *CreateBranch(int number) {
  Branch *b = Allocate<Branch>("unable to allocate memory for new branch");
  b->number = number;
  return b;
}

// The four object kinds start with a name and category "user".
template <class T>
static T *CreateObject(std::string name, const char *message) {
  // The new object is in no tree yet, so the caller owns it until it is inserted. Its name is the
  // sort key and must not change while a tree holds it.
  T *o = Allocate<T>(message);
  o->name = std::move(name);
  o->category = "user";
  return o;
}

Material *CreateMaterial(std::string name) {
  return CreateObject<Material>(std::move(name), "unable to allocate memory for new material");
}

Anchor *CreateAnchor(std::string name) {
  return CreateObject<Anchor>(std::move(name), "unable to allocate memory for new anchor");
}

Connector *CreateConnector(std::string name) {
  return CreateObject<Connector>(std::move(name), "unable to allocate memory for new connector");
}

Buoy *CreateBuoy(std::string name) {
  return CreateObject<Buoy>(std::move(name), "unable to allocate memory for new buoy");
}

Problem *CreateProblem() { return Allocate<Problem>("unable to allocate memory for new problem"); }

Analysis *CreateAnalysis() { return Allocate<Analysis>("unable to allocate memory for new analysis"); }

Environment *CreateEnvironment() {
  return Allocate<Environment>("unable to allocate memory for new environment");
}

Solution *CreateSolution() {
  Solution *s = Allocate<Solution>("unable to allocate memory for new solution");
  s->problem = CreateProblem();
  s->analysis = CreateAnalysis();
  s->environment = CreateEnvironment();
  // The back pointers let each part reach its run. They don't own it: FreeSolution releases the
  // parts, and no part releases the solution.
  s->problem->solution = s;
  s->analysis->solution = s;
  s->environment->solution = s;
  return s;
}

void ResetAnalysis(Analysis *a) {
  // Assigning a default record overwrites every field, including the back pointer, so the owner is
  // saved first and restored afterwards. Unlike the Free functions, this needs a non-null
  // argument.
  Solution *owner = a->solution;
  *a = Analysis{};
  a->solution = owner;
}

void ResetEnvironment(Environment *e) {
  Solution *owner = e->solution;
  *e = Environment{};
  e->solution = owner;
}

// Strings, compiled codes and lists are members with their own destructors,
// so releasing a record releases everything it owns.
void DestroyMaterial(Material *m) { delete m; }
void DestroyBuoy(Buoy *b) { delete b; }
void DestroyAnchor(Anchor *a) { delete a; }
void DestroyConnector(Connector *c) { delete c; }
void DestroyTerminal(Terminal *t) { delete t; }
void DestroySegment(Segment *s) { delete s; }

void DestroyBranch(Branch *b) {
  // The other destroy functions can leave null to delete, but this one reads b->terminal first and
  // so must check.
  if (!b) return;
  DestroyTerminal(b->terminal);
  delete b;
}

// Only for a node allocated on its own with new. Nodes in a Problem's node array are stored by
// value and go with the array.
void FreeNode(Node *n) { delete n; }

// Destroy every element of `t` with `destroy`, then the tree.
template <class T>
static void FreeTreeOf(Tree *t, void (*destroy)(T *)) {
  if (!t) return;
  // The visitor receives its context as a void pointer, which can't portably hold a function
  // pointer, so the address of the local `destroy` is passed and dereferenced for each element.
  // The elements go first, because the tree is the way to reach them.
  TreeSetAndIterate(
      t,
      [](void *element, void *fn) {
        (*static_cast<void (**)(T *)>(fn))(static_cast<T *>(element));
        return 0;
      },
      &destroy);
  TreeDestroy(t);
}

void FreeMaterialTree(Tree *t) { FreeTreeOf<Material>(t, DestroyMaterial); }
void FreeBuoyTree(Tree *t) { FreeTreeOf<Buoy>(t, DestroyBuoy); }
void FreeAnchorTree(Tree *t) { FreeTreeOf<Anchor>(t, DestroyAnchor); }
void FreeConnectorTree(Tree *t) { FreeTreeOf<Connector>(t, DestroyConnector); }

void FreeProblem(Problem *p) {
  if (!p) return;
  // Slot 0 of the array is unused, as the main terminals are numbered 1 and 2.
  DestroyTerminal(p->terminal[1]);
  DestroyTerminal(p->terminal[2]);
  FreeTreeOf<Segment>(p->segment_tree, DestroySegment);
  FreeTreeOf<Segment>(p->branch_segment_tree, DestroySegment);
  // Branches are held both by branch_tree and by the branch array; the tree
  // holds every one of them, so it alone releases them.
  FreeTreeOf<Branch>(p->branch_tree, DestroyBranch);
  FreeMaterialTree(p->material_tree);
  FreeBuoyTree(p->buoy_tree);
  FreeAnchorTree(p->anchor_tree);
  FreeConnectorTree(p->connector_tree);
  delete p;
}

void FreeEnvironment(Environment *e) { delete e; }
void FreeAnalysis(Analysis *a) { delete a; }

void FreeSolution(Solution *s) {
  if (!s) return;
  FreeProblem(s->problem);
  FreeEnvironment(s->environment);
  FreeAnalysis(s->analysis);
  delete s;
}

// --- Orderings ---

template <class T>
static int NameCompare(const void *a, const void *b) {
  return std::strcmp(static_cast<const T *>(a)->name.c_str(),
                     static_cast<const T *>(b)->name.c_str());
}

int MaterialCompare(const void *a, const void *b) { return NameCompare<Material>(a, b); }
int BuoyCompare(const void *a, const void *b) { return NameCompare<Buoy>(a, b); }
int AnchorCompare(const void *a, const void *b) { return NameCompare<Anchor>(a, b); }
int ConnectorCompare(const void *a, const void *b) { return NameCompare<Connector>(a, b); }

// Numbers are compared rather than subtracted so that no difference overflows.
int SegmentCompare(const void *a, const void *b) {
  unsigned x = static_cast<const Segment *>(a)->number;
  unsigned y = static_cast<const Segment *>(b)->number;
  // Gives -1, 0 or 1: for numbers 3 and 7 it is 0 - 1 = -1, and for equal numbers 0 - 0 = 0.
  return (x > y) - (x < y);
}

int BranchCompare(const void *a, const void *b) {
  int x = static_cast<const Branch *>(a)->number;
  int y = static_cast<const Branch *>(b)->number;
  return (x > y) - (x < y);
}

template <class T>
static T *FindByName(Tree *t, const std::string &name) {
  // A temporary record serves as the search key. Setting its name is enough because the comparison
  // reads nothing else, but the tree must be ordered by the comparison for this same type.
  T key;
  key.name = name;
  return static_cast<T *>(TreeSearch(t, &key));
}

Material *FindMaterial(Tree *t, const std::string &name) { return FindByName<Material>(t, name); }
Buoy *FindBuoy(Tree *t, const std::string &name) { return FindByName<Buoy>(t, name); }
Anchor *FindAnchor(Tree *t, const std::string &name) { return FindByName<Anchor>(t, name); }
Connector *FindConnector(Tree *t, const std::string &name) {
  return FindByName<Connector>(t, name);
}

Segment *FindSegment(Tree *t, unsigned number) {
  Segment key;
  key.number = number;
  return static_cast<Segment *>(TreeSearch(t, &key));
}

// --- VarExpr assignment ---

void AssignVarExpr(VarExpr *v, const Inst *code, const char *text) {
  // The old contents are dropped before `code` and `text` are read, so neither may point into `v`
  // itself. The name is left alone.
  v->expr.reset();
  v->text.clear();
  v->value = EvalCode(code, 0, 0, 0, 0);
  // A constant keeps no code, and EvalVar then returns the stored value. For example, 2*3 leaves
  // value 6 and a null expr, while 5+t leaves value 5 and a copy of the code. Copying lets the
  // caller reuse its compile buffer.
  if (!IsConstant(code)) v->expr.reset(CopyCode(code));
  if (text) v->text = text;
}

void AssignDrag(int which, Material *m, const Inst *code, const char *text) {
  // 1 selects the normal coefficient; any other number selects the tangential one.
  AssignVarExpr(which == 1 ? &m->Cdn : &m->Cdt, code, text);
}

void AssignTension(int i, Material *m, const Inst *code, const char *text) {
  // T is indexed from 0, unlike the model's 1-based arrays. An index outside 0..2 is ignored
  // without a message.
  if (i >= 0 && i <= 2) AssignVarExpr(&m->T[i], code, text);
}

// The field of an internal axis letter among three, or null for another letter.
static VarExpr *AxisField(char axis, VarExpr *x, VarExpr *y, VarExpr *z) {
  switch (axis) {
    case 'x': return x;
    case 'y': return y;
    case 'z': return z;
    default: return nullptr;
  }
}

void AssignSpeed(char axis, Terminal *t, const Inst *code, const char *text) {
  // An unknown axis letter gives null, and the terminal is then left unchanged.
  if (VarExpr *v = AxisField(axis, &t->xspeed, &t->yspeed, &t->zspeed))
    AssignVarExpr(v, code, text);
}

void AssignThrust(char axis, Terminal *t, const Inst *code, const char *text) {
  if (VarExpr *v = AxisField(axis, &t->xthrust, &t->ythrust, &t->zthrust))
    AssignVarExpr(v, code, text);
}

void AssignPay(Terminal *t, const Inst *code, const char *text) { AssignVarExpr(&t->pay, code, text); }

void AssignProfile(Terminal *t, const Inst *code, const char *text) {
  AssignVarExpr(&t->profile, code, text);
}

void AssignSegmentPay(Segment *s, int top, const Inst *code, const char *text) {
  AssignVarExpr(top ? &s->top_pay : &s->bottom_pay, code, text);
}

void AssignWind(Environment *e, char axis, const Inst *code, const char *text) {
  // Wind has no vertical component, so null stands in for x and an assignment to that axis does
  // nothing.
  if (VarExpr *v = AxisField(axis, nullptr, &e->y_wind, &e->z_wind)) AssignVarExpr(v, code, text);
}

// The profile's label is set by the grammar and survives the assignment.
void AssignCurrent(Environment *e, char axis, const Inst *code, const char *text) {
  if (VarExpr *v = AxisField(axis, &e->Ux, &e->Uy, &e->Uz)) AssignVarExpr(v, code, text);
}

void AssignCurrentModulation(Environment *e, char axis, const Inst *code, const char *text) {
  if (VarExpr *v = AxisField(axis, &e->Ux_mod, &e->Uy_mod, &e->Uz_mod))
    AssignVarExpr(v, code, text);
}

void AssignElevation(Environment *e, const Inst *code, const char *text) {
  AssignVarExpr(&e->bottom_elevation, code, text);
}

std::string ExpressionString(double value, int flag, const std::string &text) {
  if (flag) return text;
  // "%g" keeps six significant digits, so 1234567 becomes 1.23457e+06. The longest results, such
  // as -1.23457e-308, take 13 characters plus the terminator and fit in 20.
  char buffer[20];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}
