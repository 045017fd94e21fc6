// Model records: one model of a cable system held in plain structures.
//
// `Problem` (the layout, its objects and, once built, its node arrays),
// `Analysis` (numerical parameters), `Environment` (water, bottom, currents,
// wind, waves) and `Solution` (one run of the three). Below them hang the
// objects `Material`, `Buoy`, `Anchor`, `Connector` (kept by name in the
// Problem's object trees), the layout pieces `Terminal`, `Segment`, `Branch`
// and the discretisation `Node`.
//
// Conventions:
// - SI units as written in the model file (m, kg, N, s; nothing converts).
// - Axes: internally x is vertical (height above the bottom, positive up),
//   y and z are horizontal. A model file's z is the internal x, its x the
//   internal y and its y the internal z; field names are the internal ones.
// - Arrays of the model are 1-based: `Array1` addresses elements 1..n, and
//   the fixed arrays declared with 10 entries hold elements 1..9.
// - A record owns its strings (std::string; empty means none), compiled
//   expressions and lists, except fields documented as referring to another
//   record. Objects are owned by the Problem's trees.
// - Fields that name another record while a model is read keep the name in
//   a companion `*_name` string; name resolution stores the record and clears
//   the name.
// - Create* return a record with its defaults; allocation failure ends the
//   process through Fatal with the record's message. Destroy*/Free* accept
//   null and then do nothing.
#ifndef VARLO_MODEL_PROBLEM_H
#define VARLO_MODEL_PROBLEM_H

#include <cassert>
#include <cstddef>
#include <string>
#include <vector>

#include "model/Tree.h"
#include "model/code.h"

// A growable array addressed from 1: a[1] is the first element.
template <class T>
struct Array1 {
  std::vector<T> items;
  T &operator[](std::size_t i) {
    assert(i >= 1 && i <= items.size());
    return items[i - 1];
  }
  const T &operator[](std::size_t i) const {
    assert(i >= 1 && i <= items.size());
    return items[i - 1];
  }
  std::size_t size() const { return items.size(); }
  bool empty() const { return items.empty(); }
  void push_back(T v) { items.push_back(std::move(v)); }
  void resize(std::size_t n) { items.resize(n); }
  void clear() { items.clear(); }
  T *begin() { return items.data(); }
  T *end() { return items.data() + items.size(); }
  const T *begin() const { return items.data(); }
  const T *end() const { return items.data() + items.size(); }
};

// --- Enumerations (stored as ints with these values) ---

enum ProblemType {
  General = 1, Surface = 2, Subsurface = 3, Horizontal = 4, Towing = 5,
  Drifter = 6, Deployment = 7, Riser = 8, Webster = 9
};
enum Integration { Spatial = 1, Temporal = 2 };
enum SolutionMethod { Relaxation = 1, Catenary = 2, Shooting = 3 };
enum ForcingMethod {
  Velocity = 1, WaveFollower = 2, Force = 3, Spar = 4, FroudeKrylov = 5,
  Morison = 6, LAMP = 7
};
enum InputType { Regular = 1, Random = 2 };
enum BuoyType {
  Axisymmetric = 0, Sphere = 1, Cylinder = 2, Capsule = 3, Ship = 4, Platform = 5
};
enum MaterialType { Linear = 0, Nonlinear = 1 };
// Role of a node in the equations.
enum EquationType {
  Cable = 1, BottomBoundary = 2, TopBoundary = 3, BranchStart = 4,
  BranchTerminal = 5, Connection = 6, Junction = 7
};
enum ConnectionType { Spliced = 0, Pinned = 1 };

struct Node;
struct Segment;
struct Branch;
struct Connector;
struct Solution;
// Front-end and results records a Solution points to (defined by the
// desktop application and the results reader).
struct ControlWindow;
struct ChartDisplay;
struct ResultsTable;
struct Result;
struct PlaybackWindow;

// --- Small records ---

// A quantity given as a constant (`expr` null, read `value`) or a compiled
// formula or table (`expr`, evaluated with EvalCode). `value` is the formula
// at all variables 0; `text` is its source text as written (canonical white
// space); `name` labels a current profile.
struct VarExpr {
  double value = 0.0;
  CodePtr expr;
  std::string text;
  std::string name;
};

// A VarExpr holding the constant `value`.
inline VarExpr ConstantVar(double value) {
  VarExpr v;
  v.value = value;
  return v;
}

// One point of an axisymmetric buoy's profile.
struct DiameterPair {
  double level = 0.0;  // height above the buoy's lowest point, m
  double d = 0.0;      // diameter there, m
};

// `nodes` nodes spread evenly over the fraction `percent` of a length.
struct Distribution {
  int nodes = 0;
  double percent = 0.0;
};

// Connectors fixed at the listed nodes of a segment (counted from 1 within
// the segment).
struct Attachment {
  Connector *object = nullptr;  // refers to the connector
  std::string object_name;      // its name while the model is read
  int num_nodes = 0;
  Array1<int> nodes;            // node numbers 1..num_nodes
};

// First nodes of the branches that join one main-line node (at most 9).
struct JunctionList {
  int num_nodes = 0;
  Node *node[10] = {};  // node[1..num_nodes]
};

// --- Objects (kept in the Problem's trees by name) ---

// A cable, rope or chain type.
struct Material {
  int aux = 0;                 // mark word
  std::string name;            // key of the material tree
  std::string category;        // grouping label of the object database
  std::string color;           // display colour name
  std::string comment;         // free text
  double d = 0;                // outer diameter, m
  VarExpr Cdt;                 // tangential drag coefficient (later the drag factor)
  VarExpr Cdn;                 // normal drag coefficient (later the drag factor)
  double Cmn = 0, Cmt = 0;     // normal and tangential inertia coefficients
  double Can = 0, Cat = 0;     // normal and tangential added-mass coefficients
  double bt = 0, bn = 0;       // tangential and normal internal damping
  double w = 0;                // weight in air per length, N/m
  double wet = 0;              // weight in water per length, N/m
  double rV = 0;               // displaced mass per length
  double A = 0;                // cross-section area of the strain law, m^2
  double EA = 0;               // axial stiffness, N
  double EI = 0;               // bending stiffness, N m^2
  double GJ = 0;               // torsional stiffness, N m^2
  double E = 0;                // Young's modulus
  double I = 0;                // area moment of inertia
  double J = 0;                // polar moment
  double G = 0;                // shear modulus
  double nu = 0;               // Poisson's ratio
  double id = 0;               // inner diameter of a hollow material, m
  double m = 0;                // mass per length, kg/m
  double length = 0;           // fixed length of a rigid item, m
  double amt = 0, amn = 0;     // tangential and normal added mass per length
  double rho = 0;              // density of the material itself
  double mud_b = 0;            // bottom-contact damping per length
  VarExpr T[3];                // tension law of the strain and its derivatives
  double swl = 0;              // safe working load, N
  double yield = 0;            // yield or breaking load, N
  int type = Linear;           // MaterialType
};

// A surface or subsurface float, ship or platform.
struct Buoy {
  int aux = 0;
  std::string name, category, color, comment;
  int type = Axisymmetric;     // BuoyType
  double S = 0;                // projected (frontal) area, m^2
  double cg = 0;               // height of the centre of gravity
  double d = 0;                // diameter, m
  double h = 0;                // height (cylinder length), m
  double m = 0;                // mass, kg
  double w = 0;                // weight in air, N
  double draft = 0;            // current draft, m
  double max_draft = 0;        // draft at which it is fully immersed
  double min_draft = 0;        // draft at which buoyancy equals its weight
  double buoyancy = 0;         // buoyancy when fully immersed, N
  double Cl = 0;               // lift coefficient
  double Cdt = 0, Cdn = 0;     // tangential and normal drag coefficients
  double Cdw = 0;              // wind drag coefficient of the emerged part
  double Sw = 0;               // area exposed to wind, m^2
  double am = 0;               // added mass, kg
  double b = 0;                // damping coefficient
  double Mdr = 0;              // drag factor 1/2 rho S Cdn
  double Mmma = 0;             // mass plus added mass
  double Marma = 0;            // displaced water inertia plus added mass
  Array1<DiameterPair> diameters;  // profile of an axisymmetric buoy
  int num_diameters = 0;
};

// An anchor.
struct Anchor {
  int aux = 0;
  std::string name, category, color, comment;
  double wet = 0;              // weight in water, N
  double m = 0;                // mass, kg
  double am = 0;               // added mass
  double Cdn = 0, Cdt = 0;     // drag coefficients (later drag factors)
  double S = 0;                // area
  double d = 0;                // diameter, m
  double mu = 0;               // friction coefficient on the bottom
};

// A shackle, swivel, instrument or other in-line or attached item.
struct Connector {
  int aux = 0;
  std::string name, category, color, comment;
  double m = 0;                // mass, kg
  double am = 0;               // added mass
  double Cdt = 0, Cdn = 0;     // drag coefficients (later drag factors)
  double wet = 0;              // weight in water, N
  double d = 0;                // diameter, m
  double length = 0;           // length, m
};

// --- Layout ---

// An end of the main line or of a branch.
struct Terminal {
  Anchor *anchor = nullptr;     // anchor at this end
  std::string anchor_name;      // its name while the model is read
  Buoy *buoy = nullptr;         // buoy, ship or platform at this end
  std::string buoy_name;        // its name while the model is read
  Node *node = nullptr;         // the node at this end
  Node *loop_main_node = nullptr;  // main-line node a looped branch joins
  int loop_main_number = 0;     // that node's number as read from the file
  double x = 0, y = 0, z = 0;   // position of the end
  double xforce = 0, yforce = 0, zforce = 0;  // applied force
  double tension = 0;           // applied tension, N
  double phi = 0;               // angle of the applied tension
  VarExpr xspeed, yspeed, zspeed;     // velocity of the end, of t
  VarExpr xthrust, ythrust, zthrust;  // thrust at the end, of t
  VarExpr pay;                  // pay-out rate, of t and the tension
  VarExpr profile;              // depth profile of a towed body, of x
  double profile_m = 0, profile_H = 0, profile_turn = 0;  // generated profile
  double Ki = 0, Kd = 0, Kp = 0;            // depth controller gains
  double payKi = 0, payKp = 0, payKd = 0;   // pay-out controller gains
  double max_out = 0;           // with max_pay: winch under depth control
  double max_pay = 0;           // bound of the commanded pay-out rate
  double release = -1.0;        // release time, s; negative: never
  double buoyancy_head = 0;
  std::string flap_file;        // flap settings of a towed body
  double friction = 1.0;        // anchor friction coefficient on the bottom
  double safety = 2.0;          // safety factor of the anchor holding estimate
};

// A length of one material between two connection points.
struct Segment {
  int aux = 0;
  unsigned number = 0;          // 1, 2, ... over the main line and branches
  Segment *next = nullptr, *prev = nullptr;  // neighbours on the same line
  Node *first = nullptr, *last = nullptr;
  Node *first_active = nullptr, *last_active = nullptr;
  unsigned num_nodes = 0;
  unsigned num_dist = 0;
  Distribution dist[10];        // dist[1..num_dist]
  Material *material = nullptr;
  std::string material_name;    // its name while the model is read
  double length = 0;            // unstretched length, m
  Connector *connector = nullptr;  // in-line connector at the upper end
  std::string connector_name;   // its name while the model is read
  int connection = Spliced;     // ConnectionType of the upper joint
  Array1<Attachment> attach;    // attach[1..num_attach]
  unsigned num_attach = 0;
  Branch *branch = nullptr;     // owning branch, null on the main line
  Branch *branch_to[10] = {};   // branches leaving at the upper end
  unsigned num_branch_to = 0;
  JunctionList junction;        // branch first nodes joined at this segment
  double top_wet = 0, bottom_wet = 0;
  double top_length = 0, bottom_length = 0;
  double top_spooled = 0, bottom_spooled = 0;
  unsigned num_top_dist = 0, num_bottom_dist = 0;
  Distribution top_dist[10], bottom_dist[10];
  VarExpr top_pay, bottom_pay;  // spool pay rates, of t, tension and u
  double top_added = 0, bottom_added = 0;
};

// A side line leaving the main line.
struct Branch {
  int aux = 0;
  Segment *segment_from = nullptr;  // main segment at whose upper end it starts
  Segment *segment[10] = {};    // segment[1..num_segment]
  int num_segment = 0;
  Node *first = nullptr, *last = nullptr;
  int number = 0;
  Terminal *terminal = nullptr; // owned: the terminal at the far end
  double w0 = 0, EA = 0, length = 0;  // catenary estimate equivalents
};

// One point of the discretised line.
struct Node {
  int aux = 0;
  unsigned number = 0;          // position in the node array
  unsigned active_number = 0;   // position among active nodes, 0 if inactive
  unsigned output_number = 0;   // position within its line for output
  Node *next = nullptr, *prev = nullptr;
  Node *next_active = nullptr, *prev_active = nullptr;
  Segment *segment = nullptr;
  Material *material = nullptr;
  int position = Cable;         // EquationType
  Connector *attachment = nullptr;
  double s = 0;                 // unstretched arc length from the line start
  double ds = 0;                // unstretched length of the element above
  double ds0 = 0;               // ds as first laid out
  int active = 0;
  double Ys[11] = {};           // static unknowns, 1..10
  double Y[14] = {};            // current unknowns, 1..13
  double Y_o[14] = {};          // unknowns at the previous step
  double Yd_o[14] = {};         // their rates at the previous step
  double x = 0, y = 0, z = 0;
  double x_o = 0, y_o = 0, z_o = 0;
  double xdot_o = 0, ydot_o = 0, zdot_o = 0;
  double pay = 0, pay_o = 0;
  double drag = 0, lift = 0;    // vibration-drag coefficients of this node
};

// One model's layout and objects.
struct Problem {
  std::string input;
  std::string title;
  std::string filename;         // file being read (path, "stdin" or a marker's)
  Terminal *terminal[3] = {};   // owned: [1] first, [2] second main terminal
  Tree *segment_tree = nullptr;
  Tree *branch_tree = nullptr;
  Tree *branch_segment_tree = nullptr;
  Tree *buoy_tree = nullptr;
  Tree *material_tree = nullptr;
  Tree *anchor_tree = nullptr;
  Tree *connector_tree = nullptr;
  unsigned num_errors = 0;      // errors counted while reading
  unsigned line = 0;            // scanner line; 0 when not reading
  int type = General;           // ProblemType
  int dynstat = 0;
  Array1<Branch *> branch;      // branches by number, 1..num_branch
  int num_branch = 0;
  int junction_size = 0;
  Array1<Node> node;            // every node, 1..num_nodes
  int num_nodes = 0;
  Array1<Node *> active;        // active nodes in solver order
  int num_active = 0;
  Solution *solution = nullptr;
  // Non-zero once FillInObjectProperties has derived the objects' properties
  // (drag factors are multiplied in place, so it must not run again).
  int derived = 0;
};

// Numerical parameters of a solution.
struct Analysis {
  double tolerance = 0;
  double outer_tolerance = 0;
  double static_tolerance = 0;
  double dynamic_tolerance = 0;
  double duration = 0;
  double dt = 0;
  double relaxation = 0;
  unsigned maxit = 0;
  double ramp_time = 0;
  int adapt_factor = 10;
  int adapt_levels = 4;
  int stall_limit = 200;
  int static_it = 0, dynamic_it = 0, outer_it = 0, shooting_it = 0;
  double alpha_k = 0, alpha_m = 0, gamma = 0;
  double sp_rho = -0.5;
  double mesh_smooth = 0;
  double mesh_amplify = 0;
  double relax_up = 1.02, relax_down = 1.1;
  double dynamic_relaxation = 0, static_relaxation = 0, outer_relaxation = 0;
  int current_steps = 0;
  int integration = Spatial;               // Integration
  int static_initial_guess = Catenary;     // SolutionMethod
  int static_solution = Relaxation;        // SolutionMethod
  Solution *solution = nullptr;
  double viva_dt = 0;
  int viva_decimate = 0;
  int viva_iterations = 0;
};

// Water, bottom, currents, wind and wave input.
struct Environment {
  int input_type = Regular;     // InputType
  int forcing = Velocity;       // ForcingMethod
  int num_components[4] = {};   // per direction 1 (vertical), 2 (y), 3 (z)
  double amplitude[4][10] = {}, period[4][10] = {}, phase[4][10] = {};
  double omega[4][10] = {}, k[4][10] = {};
  double bottom_stiffness = 0, bottom_damping = 0, bottom_friction = 0;
  std::string velocity_file;
  std::string wave_file;
  std::string current_file;
  double rho = 0;
  double depth = 0;
  double surface = 0;           // height of the surface above the bottom
  double gravity = 0;
  VarExpr bottom_elevation;     // of the horizontal position
  VarExpr z_wind, y_wind;       // of t
  VarExpr Ux, Uz, Uy;           // currents of depth, position and t
  VarExpr Uz_mod = ConstantVar(1.0);  // modulations of t
  VarExpr Uy_mod = ConstantVar(1.0);
  VarExpr Ux_mod = ConstantVar(1.0);
  double Uscale = 1.0;
  double fill_density = 0;
  Solution *solution = nullptr;
};

// One run: a model plus the options and front-end handles of the run.
struct Solution {
  Problem *problem = nullptr;          // owned
  Environment *environment = nullptr;  // owned
  Analysis *analysis = nullptr;        // owned
  int static_only = 0;
  int twoD = 0;
  std::string in_name, out_name;
  std::string static_file;
  std::string initial_file;
  std::string dynstat_name;
  double output_dt = 0, snapshot_dt = 0, buoy_dt = 0;
  int output_map[11] = {};             // quantity groups, slots 1..10
  int decimate = 0;
  Array1<int> output_nodes;            // nodes whose time series are written
  int num_output_nodes = 0;
  int output_special = 0;
  std::string tmpdir;
  int debug_input = 0, bill_of_materials = 0, refine = 0, simple = 0;
  int auto_static = 0, quiet = 0, quit = 0, unlink_input = 0, X = 0;
  int saved = 0, userQuit = 0, solutionComplete = 0, plotProgress = 0;
  // Front-end handles: the desktop application's windows of this run (the
  // core only passes them back to the front end through the message sink).
  ControlWindow *controls = nullptr;   // solution control window
  ChartDisplay *snapPlot[11] = {};     // snapshot charts, slots 1..10
  ChartDisplay *tsPlot[11] = {};       // time-series charts, slots 1..10
  ResultsTable *table = nullptr;       // tabulated results window
  Result *results = nullptr;           // the results file read back
  PlaybackWindow *playback = nullptr;  // playback window
};

// The records of the current run, set by the solution driver and read by the
// environment functions, the checks and the solvers.
extern Problem *problem;
extern Analysis *analysis;
extern Environment *environment;

// --- Creation and destruction ---

Terminal *CreateTerminal();
Segment *CreateSegment(unsigned number);
Branch *CreateBranch(int number);
Material *CreateMaterial(std::string name);
Anchor *CreateAnchor(std::string name);
Connector *CreateConnector(std::string name);
Buoy *CreateBuoy(std::string name);
// An empty Problem (no trees yet), Analysis and Environment with defaults,
// and a Solution owning a new set of the three.
Problem *CreateProblem();
Analysis *CreateAnalysis();
Environment *CreateEnvironment();
Solution *CreateSolution();

void DestroyMaterial(Material *m);
void DestroyBuoy(Buoy *b);
void DestroyAnchor(Anchor *a);
void DestroyConnector(Connector *c);
void DestroyTerminal(Terminal *t);
void DestroySegment(Segment *s);
// Releases the branch and its terminal, not its segments (their tree owns them).
void DestroyBranch(Branch *b);
void FreeNode(Node *n);
// Releases the terminals, the seven trees with the records they hold, the
// branches and the node arrays, then the Problem itself.
void FreeProblem(Problem *p);
void FreeEnvironment(Environment *e);
void FreeAnalysis(Analysis *a);
void FreeSolution(Solution *s);

// Reset to the defaults a freshly read model starts from.
void ResetAnalysis(Analysis *a);
void ResetEnvironment(Environment *e);

// Destroy every object held in each tree, then the trees (nulls ignored).
void FreeMaterialTree(Tree *t);
void FreeBuoyTree(Tree *t);
void FreeAnchorTree(Tree *t);
void FreeConnectorTree(Tree *t);

// --- Tree orderings ---

// Objects by name, byte-wise. Works for any object record: each kind gets
// its own comparison, since the key field lives at different offsets.
int MaterialCompare(const void *a, const void *b);
int BuoyCompare(const void *a, const void *b);
int AnchorCompare(const void *a, const void *b);
int ConnectorCompare(const void *a, const void *b);
// Segments and branches by number, ascending.
int SegmentCompare(const void *a, const void *b);
int BranchCompare(const void *a, const void *b);

// Lookups by name or number in a Problem's trees (null when absent).
Material *FindMaterial(Tree *t, const std::string &name);
Buoy *FindBuoy(Tree *t, const std::string &name);
Anchor *FindAnchor(Tree *t, const std::string &name);
Connector *FindConnector(Tree *t, const std::string &name);
Segment *FindSegment(Tree *t, unsigned number);

// --- Filling VarExpr fields from a compiled formula ---
// `code` is the compile buffer holding a finished formula, `text` its
// canonical source text (null for none).

// Set `v` from `code`: value at all variables 0, a copy of the code unless
// it is constant, and the text.
void AssignVarExpr(VarExpr *v, const Inst *code, const char *text);
void AssignDrag(int which, Material *m, const Inst *code, const char *text);
void AssignTension(int i, Material *m, const Inst *code, const char *text);
void AssignSpeed(char axis, Terminal *t, const Inst *code, const char *text);
void AssignThrust(char axis, Terminal *t, const Inst *code, const char *text);
void AssignPay(Terminal *t, const Inst *code, const char *text);
void AssignProfile(Terminal *t, const Inst *code, const char *text);
void AssignSegmentPay(Segment *s, int top, const Inst *code, const char *text);
void AssignWind(Environment *e, char axis, const Inst *code, const char *text);
void AssignCurrent(Environment *e, char axis, const Inst *code, const char *text);
void AssignCurrentModulation(Environment *e, char axis, const Inst *code, const char *text);
void AssignElevation(Environment *e, const Inst *code, const char *text);

// A VarExpr as the interface shows it: its text when `flag` is non-zero,
// otherwise `value` formatted with "%g".
std::string ExpressionString(double value, int flag, const std::string &text);

// Evaluate a VarExpr: its formula when it has one, otherwise its value.
inline double EvalVar(const VarExpr &v, double a1 = 0, double a2 = 0, double a3 = 0,
                      double a4 = 0) {
  return v.expr ? EvalCode(v.expr.get(), a1, a2, a3, a4) : v.value;
}

#endif
