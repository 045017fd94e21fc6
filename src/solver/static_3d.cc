// Static equilibrium in three dimensions: finite-difference equations of
// the cable with bending and torsion, end, connection and junction
// conditions, position update and the catenary start. The outer iterations
// are those of both dimensions (solver/statics.h).
#include "solver/static_3d.h"

#include <algorithm>
#include <cmath>

#include "setup/buoyancy.h"
#include "solver/catenary.h"
#include "solver/error.h"
#include "solver/expressions.h"
#include "solver/statics.h"
#include "solver/tension.h"

const double kStatic3DScale[kStatic3DUnknowns + 1] = {0.0, 0.07, 1000.0, 1000.0, 0.5,  0.5,
                                                      0.5, 0.5,  0.001,  0.001,  0.001};

namespace {

constexpr int kNe = kStatic3DUnknowns;
// Positions of the unknowns in Y.
constexpr int kE = 1, kSn = 2, kSb = 3, kB = 4, kOm = 8;  // B0 at kB, Om1 at kOm

// Unknowns per node of the blocks being assembled: kNe, or kNe + 1 when
// the height of each node above its chain's first node is an unknown too.
int g_ne = kNe;
constexpr int kH = kNe + 1;  // position of the height unknown

// Column of unknown j of column block b (1-based) of a block.
inline int Col(int b, int j) { return (b - 1) * g_ne + j; }

// Whether the blocks carry the height unknown.
inline bool WithHeight() { return g_ne > kNe; }

// Mark every entry of rows 1..rows, columns 1..rhs - 1 absent.
void ClearRows(BlockRows s, int rows, int rhs) {
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j < rhs; j++) s[i][j] = kAbsent;
}

// Derivatives of the frame vectors by B0..B3: d[i][c] = d(v_c)/d(B_i).
void FrameDerivatives(const double B[4], double dt[4][3], double dn[4][3], double db[4][3]) {
  const double B0 = 2 * B[0], B1 = 2 * B[1], B2 = 2 * B[2], B3 = 2 * B[3];
  const double t[4][3] = {{B0, B3, -B2}, {B1, B2, B3}, {-B2, B1, -B0}, {-B3, B0, B1}};
  const double n[4][3] = {{-B3, B0, B1}, {B2, -B1, B0}, {B1, B2, B3}, {-B0, -B3, B2}};
  const double b[4][3] = {{B2, -B1, B0}, {B3, -B0, -B1}, {B0, B3, -B2}, {B1, B2, B3}};
  for (int i = 0; i < 4; i++)
    for (int c = 0; c < 3; c++) {
      dt[i][c] = t[i][c];
      dn[i][c] = n[i][c];
      db[i][c] = b[i][c];
    }
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// What one node contributes to the equations of an element.
struct Local {
  double e = 0, Sn = 0, Sb = 0, B[4] = {}, Om[3] = {};
  double T = 0, Td = 0, Tdd = 0;  // tension law and its derivatives at e
  double q = 1, dq = 0;           // sqrt(1 + e) and its derivative
  double eps3 = 1, deps3 = 0;     // (1 + e)^3 and its derivative
  double t[3] = {}, n[3] = {}, b[3] = {};
  double dt[4][3] = {}, dn[4][3] = {}, db[4][3] = {};
  double F[3] = {};                       // cable force, fixed axes
  double dF[4][3] = {};                   // its derivatives by B0..B3
  double w0 = 0, R = 0;                   // weight and bottom reaction per length
  double dR = 0;                          // derivative of R by the node's height
  double ut = 0, un = 0, ub = 0, up = 1;  // local relative current, |cross flow|
  double dut[4] = {}, dun[4] = {}, dub[4] = {};
  double Cdt = 0, Cdn = 0;  // drag factors
};

// The node's unknowns and what follows from them alone.
void NodeState(const Node *a, Local &L) {
  const Material *mat = a->material;
  L.e = a->Y[kE];
  L.Sn = a->Y[kSn];
  L.Sb = a->Y[kSb];
  for (int i = 0; i < 4; i++) L.B[i] = a->Y[kB + i];
  for (int i = 0; i < 3; i++) L.Om[i] = a->Y[kOm + i];
  L.T = Tension(L.e, mat);
  L.Td = TensionD(L.e, mat);
  L.Tdd = TensionDD(L.e, mat);
  double one = 1.0 + L.e;
  if (one > 0) {
    L.q = std::sqrt(one);
    L.dq = 0.5 / L.q;
  } else {
    L.q = 0;
    L.dq = 0;
  }
  L.eps3 = one * one * one;
  L.deps3 = 3 * one * one;
  Frame3D(L.B, L.t, L.n, L.b);
  FrameDerivatives(L.B, L.dt, L.dn, L.db);
  for (int c = 0; c < 3; c++) {
    L.F[c] = L.T * L.t[c] + L.Sn * L.n[c] + L.Sb * L.b[c];
    for (int i = 0; i < 4; i++)
      L.dF[i][c] = L.T * L.dt[i][c] + L.Sn * L.dn[i][c] + L.Sb * L.db[i][c];
  }
}

// Current at a point (unscaled): vertical u, horizontal v, w.
void CurrentAt(double x, double y, double z, double &u, double &v, double &w) {
  Current(0, x, y, z, u, v, w);
}

// Current at a node, scaled by the ramp factor and taken relative to a line
// that moves through the water.
void RelativeCurrent(const Node *a, double factor, double U[3]) {
  CurrentAt(a->x, a->y, a->z, U[0], U[1], U[2]);
  for (int c = 0; c < 3; c++) U[c] *= factor;
  if (TowedFirstEnd()) {
    U[1] -= problem->terminal[2]->yspeed.value;
    U[2] -= problem->terminal[2]->zspeed.value;
  } else if (problem->type == Deployment) {
    U[1] -= problem->terminal[1]->yspeed.value;
    U[2] -= problem->terminal[1]->zspeed.value;
  }
}

// Buoyancy of an element above the surface fades out within centimetres,
// so that a floating line lies on the surface instead of jumping off it.
double SurfaceFade(double x) { return 1.0 + std::tanh(50.0 * (environment->surface - x)); }

// Drag factors, weight and local current of node `a` in an element of
// length ds.
void ElementLoads(const Node *a, double ds, double factor, Local &L) {
  const Material *mat = a->material;
  double U[3];
  RelativeCurrent(a, factor, U);
  L.ut = Dot(L.t, U);
  L.un = Dot(L.n, U);
  L.ub = Dot(L.b, U);
  for (int i = 0; i < 4; i++) {
    L.dut[i] = Dot(L.dt[i], U);
    L.dun[i] = Dot(L.dn[i], U);
    L.dub[i] = Dot(L.db[i], U);
  }
  L.up = std::hypot(L.un, L.ub);
  DragCoeff(a, mat, std::fabs(L.ut), L.up, L.Cdt, L.Cdn);
  L.w0 = mat ? mat->wet : 0;
  // A clamped connector is spread over the element.
  if (a->attachment && ds > 0) {
    L.Cdt += a->attachment->Cdt / ds;
    L.Cdn += a->attachment->Cdn / ds;
    L.w0 += a->attachment->wet / ds;
  }
  // Without cross flow there is no normal drag (and its derivatives, which
  // divide by the cross flow, vanish with it).
  if (L.up < 1e-10) {
    L.Cdn = 0;
    L.up = 1;
  }
  int type = problem->type;
  if ((type == Surface || type == Deployment || type == Drifter) && problem->dynstat == 0) {
    if (a->x - environment->surface > 1e-12 && L.w0 < -1e-12) L.w0 *= SurfaceFade(a->x);
  }
  if (type == Riser && a->x >= environment->surface && mat) L.w0 = mat->w;
}

// Bottom reaction per length at a node below the bottom: the bottom spring,
// never more than the weight; the first node of the line rests fully.
// `dR` is its derivative by the node's height, taken on the same side of
// each switch as the reaction itself.
double BottomReaction(const Node *a, double w0, bool first_node, double &dR) {
  dR = 0.0;
  double h = Bottom(a->y, a->z);
  if (h > a->x && w0 > 0) {
    if (first_node) return w0;
    double spring = environment->bottom_stiffness * (h - a->x);
    if (spring < w0) {
      dR = -environment->bottom_stiffness;
      return spring;
    }
    return w0;
  }
  return 0.0;
}

// Row `row`: the height of node k above that of node m by the trapezoidal
// rule along the element of unstretched length ds (column blocks 1 and 2),
//   h_k - h_m - ds/2 [(1 + e_m) t_x,m + (1 + e_k) t_x,k] = 0.
void HeightRow(BlockRows s, int row, const Node *nm, const Node *n, const Local &m, const Local &k,
               double ds, int rhs) {
  s[row][rhs] = n->Y[kH] - nm->Y[kH] - 0.5 * ds * ((1 + m.e) * m.t[0] + (1 + k.e) * k.t[0]);
  const Local *L[2] = {&m, &k};
  for (int blk = 1; blk <= 2; blk++) {
    const Local &a = *L[blk - 1];
    s[row][Col(blk, kE)] = -0.5 * ds * a.t[0];
    for (int i = 0; i < 4; i++) s[row][Col(blk, kB + i)] = -0.5 * ds * (1 + a.e) * a.dt[i][0];
    s[row][Col(blk, kH)] = blk == 1 ? -1.0 : 1.0;
  }
}

// Row `row`: the first node of a chain is where its height is counted from.
void HeightOriginRow(BlockRows s, int row, const Node *n, int rhs) {
  s[row][Col(1, kH)] = 1.0;
  s[row][rhs] = n->Y[kH];
}

// The state and loads of the upper node of the last element assembled, in
// one of two slots (the other takes the next element's upper node): the
// next element of the line starts at that node and takes them from here
// instead of working them out again. Cleared at the start of every pass
// over the blocks (the bottom block comes first); each use also checks that
// the node, its unknowns and position, the element length the loads were
// taken for (a clamped connector is spread over it) and the ramp factor are
// those it was made with.
struct LocalCache {
  const Node *node = nullptr;
  double Y[kNe + 1] = {};
  double x = 0, y = 0, z = 0, ds = 0, factor = 0;
  int slot = 0;  // the slot holding the node's Local
  Local L[2];
};
LocalCache g_upper;

bool CacheHolds(const LocalCache &c, const Node *a, double ds, double factor) {
  if (c.node != a || c.x != a->x || c.y != a->y || c.z != a->z || c.factor != factor) return false;
  if (a->attachment && c.ds != ds) return false;
  for (int j = 1; j <= kNe; j++)
    if (c.Y[j] != a->Y[j]) return false;
  return true;
}

// The rows of the last cable block of a solver pass, while the blocks since
// have all been cable blocks: every cable block stores the same entries
// (given the unknowns per node), so the ones it leaves absent are still
// marked in rows the previous cable block of the same pass wrote (clearing
// them again took about 4 % of the benchmark wire's static solve).
struct CableRows {
  unsigned long pass = 0;  // RelaxationPass() when written; 0: none
  BlockRows s = nullptr;
  int rhs = 0, ne = 0;
};
CableRows g_cable_rows;

// Interior equations of the element from nm (block 1) to n (block 2).
void CableBlock(Node *n, Node *nm, int rhs, BlockRows s, double factor) {
  const double ds = nm->ds;
  const double inv = ds > 0 ? 1.0 / ds : 0.0;
  LocalCache &c = g_upper;
  Local &m = c.L[c.slot];
  Local &k = c.L[1 - c.slot];
  if (CacheHolds(c, nm, ds, factor)) {
    m.R = m.dR = 0;  // the bottom reaction is the element's own
  } else {
    m = Local{};
    NodeState(nm, m);
    ElementLoads(nm, ds, factor, m);
  }
  k = Local{};
  NodeState(n, k);
  ElementLoads(n, ds, factor, k);
  c.node = n;
  for (int j = 1; j <= kNe; j++) c.Y[j] = n->Y[j];
  c.x = n->x;
  c.y = n->y;
  c.z = n->z;
  c.ds = ds;
  c.factor = factor;
  c.slot = 1 - c.slot;

  bool anchored_end = false;
  if (n->position == TopBoundary && problem->terminal[2]->anchor) anchored_end = true;
  if (n->position == BranchTerminal && n->segment && n->segment->branch &&
      n->segment->branch->terminal && n->segment->branch->terminal->anchor)
    anchored_end = true;
  if (!anchored_end) {
    m.R = BottomReaction(nm, m.w0, nm->active_number == 1, m.dR);
    k.R = BottomReaction(n, k.w0, false, k.dR);
  }
  const double mu = environment->bottom_friction;
  const Material *mat = n->material;
  const double EI = mat ? mat->EI : 0, GJ = mat ? mat->GJ : 0;

  const unsigned long pass = RelaxationPass();
  const CableRows &last = g_cable_rows;
  if (pass == 0 || last.pass != pass || last.s != s || last.rhs != rhs || last.ne != g_ne)
    ClearRows(s, g_ne, rhs);
  g_cable_rows = CableRows{pass, s, rhs, g_ne};
  const Local *L[2] = {&m, &k};
  const double side[2] = {-1.0, 1.0};  // sign of each node in the differences

  s[1][rhs] = (k.Td + m.Td) * (k.e - m.e) * inv - mu * (m.R + k.R);
  s[2][rhs] = 2 * inv * (k.Sn - m.Sn);
  s[3][rhs] = 2 * inv * (k.Sb - m.Sb);
  s[8][rhs] = k.Om[0] - m.Om[0];
  s[9][rhs] = EI * 2 * inv * (k.Om[1] - m.Om[1]);
  s[10][rhs] = EI * 2 * inv * (k.Om[2] - m.Om[2]);
  for (int r = 0; r < 4; r++) s[4 + r][rhs] = 2 * inv * (k.B[r] - m.B[r]);

  for (int side_i = 0; side_i < 2; side_i++) {
    const Local &a = *L[side_i];
    const double sg = side[side_i];
    const int blk = side_i + 1;
    const double wt = a.w0 - a.R;
    const double O1 = a.Om[0], O2 = a.Om[1], O3 = a.Om[2];

    // (1) tangential balance
    double ft = a.Cdt * a.ut * std::fabs(a.ut);
    s[1][rhs] += a.q * ft + O2 * a.Sb - O3 * a.Sn - wt * a.t[0];
    s[1][Col(blk, kE)] = a.dq * ft + a.Tdd * (k.e - m.e) * inv + sg * (k.Td + m.Td) * inv;
    s[1][Col(blk, kSn)] = -O3;
    s[1][Col(blk, kSb)] = O2;
    for (int i = 0; i < 4; i++)
      s[1][Col(blk, kB + i)] = 2 * a.q * a.Cdt * std::fabs(a.ut) * a.dut[i] - wt * a.dt[i][0];
    s[1][Col(blk, kOm + 1)] = a.Sb;
    s[1][Col(blk, kOm + 2)] = -a.Sn;

    // (2) normal and (3) binormal balance
    double fn = a.Cdn * a.un * a.up, fb = a.Cdn * a.ub * a.up;
    double nn = a.up + a.un * a.un / a.up, nb = a.un * a.ub / a.up, bb = a.up + a.ub * a.ub / a.up;
    s[2][rhs] += a.q * fn + a.T * O3 - a.Sb * O1 - wt * a.n[0];
    s[2][Col(blk, kE)] = a.dq * fn + a.Td * O3;
    s[2][Col(blk, kSn)] = sg * 2 * inv;
    s[2][Col(blk, kSb)] = -O1;
    s[3][rhs] += a.q * fb + a.Sn * O1 - a.T * O2 - wt * a.b[0];
    s[3][Col(blk, kE)] = a.dq * fb - a.Td * O2;
    s[3][Col(blk, kSn)] = O1;
    s[3][Col(blk, kSb)] = sg * 2 * inv;
    for (int i = 0; i < 4; i++) {
      s[2][Col(blk, kB + i)] = a.q * a.Cdn * (nn * a.dun[i] + nb * a.dub[i]) - wt * a.dn[i][0];
      s[3][Col(blk, kB + i)] = a.q * a.Cdn * (nb * a.dun[i] + bb * a.dub[i]) - wt * a.db[i][0];
    }
    s[2][Col(blk, kOm)] = -a.Sb;
    s[2][Col(blk, kOm + 2)] = a.T;
    s[3][Col(blk, kOm)] = a.Sn;
    s[3][Col(blk, kOm + 1)] = -a.T;

    // (4)-(7) frame kinematics: 2/ds (B_k - B_m) - (G_k + G_m)/2 with
    // G = B (x) (0, Om).
    const double *B = a.B;
    const double G[4] = {-(B[1] * O1 + B[2] * O2 + B[3] * O3), B[0] * O1 + B[2] * O3 - B[3] * O2,
                         B[0] * O2 + B[3] * O1 - B[1] * O3, B[0] * O3 + B[1] * O2 - B[2] * O1};
    const double GB[4][4] = {
        {0, -O1, -O2, -O3}, {O1, 0, O3, -O2}, {O2, -O3, 0, O1}, {O3, O2, -O1, 0}};
    const double GO[4][3] = {
        {-B[1], -B[2], -B[3]}, {B[0], -B[3], B[2]}, {B[3], B[0], -B[1]}, {-B[2], B[1], B[0]}};
    for (int r = 0; r < 4; r++) {
      s[4 + r][rhs] -= 0.5 * G[r];
      for (int c = 0; c < 4; c++)
        s[4 + r][Col(blk, kB + c)] = (r == c ? sg * 2 * inv : 0.0) - 0.5 * GB[r][c];
      for (int c = 0; c < 3; c++) s[4 + r][Col(blk, kOm + c)] = -0.5 * GO[r][c];
    }

    // (8) torsion
    s[8][Col(blk, kOm)] = sg;

    // (9) bending about n, (10) bending about b
    s[9][rhs] += (GJ - EI) * O1 * O3 - a.Sb * a.eps3;
    s[9][Col(blk, kE)] = -a.Sb * a.deps3;
    s[9][Col(blk, kSb)] = -a.eps3;
    s[9][Col(blk, kOm)] = (GJ - EI) * O3;
    s[9][Col(blk, kOm + 1)] = sg * 2 * inv * EI;
    s[9][Col(blk, kOm + 2)] = (GJ - EI) * O1;
    s[10][rhs] += (EI - GJ) * O1 * O2 + a.Sn * a.eps3;
    s[10][Col(blk, kE)] = a.Sn * a.deps3;
    s[10][Col(blk, kSn)] = a.eps3;
    s[10][Col(blk, kOm)] = (EI - GJ) * O2;
    s[10][Col(blk, kOm + 1)] = (EI - GJ) * O1;
    s[10][Col(blk, kOm + 2)] = sg * 2 * inv * EI;

    // The bottom reactions answer the heights (entries stored even when
    // zero, so that the pattern stays the same).
    if (WithHeight()) {
      s[1][Col(blk, kH)] = (a.t[0] - mu) * a.dR;
      s[2][Col(blk, kH)] = a.n[0] * a.dR;
      s[3][Col(blk, kH)] = a.b[0] * a.dR;
    }
  }
  if (WithHeight()) HeightRow(s, kH, nm, n, m, k, ds, rhs);
}

// Row `row`: unknown j of column block `block` vanishes.
void ZeroRow(BlockRows s, int row, int block, int j, const Node *a, int rhs) {
  s[row][Col(block, j)] = 1.0;
  s[row][rhs] = a->Y[j];
}

// Row `row`: the Euler parameters of column block `block` have unit norm,
// written as `sign` * (|B|^2 - 1).
void NormRow(BlockRows s, int row, int block, const Local &L, double sign, int rhs) {
  double sum = 0;
  for (int i = 0; i < 4; i++) {
    sum += L.B[i] * L.B[i];
    s[row][Col(block, kB + i)] = sign * 2 * L.B[i];
  }
  s[row][rhs] = sign * (sum - 1.0);
}

// Entries on the unknowns of column block `block` of the rows row..row + 2
// holding sigma times the node's cable force.
void ForceEntries(BlockRows s, int row, int block, const Local &L, double sigma) {
  for (int c = 0; c < 3; c++) {
    s[row + c][Col(block, kE)] = sigma * L.Td * L.t[c];
    s[row + c][Col(block, kSn)] = sigma * L.n[c];
    s[row + c][Col(block, kSb)] = sigma * L.b[c];
    for (int i = 0; i < 4; i++) s[row + c][Col(block, kB + i)] = sigma * L.dF[i][c];
  }
}

// Rows row..row + 2: the cable force at the node equals P.
void ForceRows(BlockRows s, int row, const Local &L, const double P[3], int rhs) {
  ForceEntries(s, row, 1, L, -1.0);
  for (int c = 0; c < 3; c++) s[row + c][rhs] = P[c] - L.F[c];
}

// Rows 1..4 at the start of a chain: the twist gauge B0 = 0 and no
// curvature or twist.
void ChainStartRows(BlockRows s, const Node *n, int rhs) {
  ZeroRow(s, 1, 1, kB, n, rhs);
  for (int i = 0; i < 3; i++) ZeroRow(s, 2 + i, 1, kOm + i, n, rhs);
}

// Rows 1..3 at the end of a chain: no curvature, unit frame.
void ChainEndRows(BlockRows s, const Node *n, const Local &L, int rhs) {
  ZeroRow(s, 1, 1, kOm + 1, n, rhs);
  ZeroRow(s, 2, 1, kOm + 2, n, rhs);
  NormRow(s, 3, 1, L, -1.0, rhs);
}

// Drag 1/2 rho A Cd |u| u of a body in the horizontal current u = (v, w):
// D[0] along y, D[1] along z. The drag follows the current's direction,
// so that a layout turned with its current is loaded the same way.
void Drag(double A, double Cd, double v, double w, double D[2]) {
  double k = 0.5 * environment->rho * A * Cd * std::hypot(v, w);
  D[0] = k * v;
  D[1] = k * w;
}

// First node of the main line.
void BottomBlock(Node *n, int rhs, int num_rows, BlockRows s) {
  ClearRows(s, num_rows, rhs);
  ChainStartRows(s, n, rhs);
  if (WithHeight()) HeightOriginRow(s, num_rows--, n, rhs);
  if (num_rows < 7) return;
  Local L;
  NodeState(n, L);
  // A towed body or drogue: its weight, drag and thrust hold the line.
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  double u, v, w;
  CurrentAt(n->x, n->y, n->z, u, v, w);
  v -= t2->yspeed.value;
  w -= t2->zspeed.value;
  const Buoy *b = t1->buoy;
  double D[2] = {0, 0};
  if (b) Drag(b->S, b->Cdn, v, w, D);
  t1->yforce = D[0];
  t1->zforce = D[1];
  double tx = 0, ty = 0, tz = 0;
  if (problem->type == Towing) Thrust(0, t1, tx, ty, &tz);
  const double P[3] = {t1->xforce - tx, -(t1->yforce + ty), -(t1->zforce + tz)};
  ForceRows(s, 5, L, P, rhs);
}

// Last node of the main line.
void TopBlock(Node *n, int rhs, int num_rows, BlockRows s) {
  Local L;
  NodeState(n, L);
  ClearRows(s, num_rows, rhs);
  ChainEndRows(s, n, L, rhs);
  if (num_rows < 6) return;
  Terminal *t2 = problem->terminal[2];
  double P[3] = {t2->xforce, t2->yforce, t2->zforce};
  if (problem->dynstat == 0) {
    if (problem->type == Surface && t2->buoy) {
      double Wy = 0, Wz = 0;
      WindDrag(0, t2->buoy, Wy, &Wz);
      P[1] += Wy;
      P[2] += Wz;
    } else if (problem->type == Subsurface && t2->buoy) {
      const Buoy *b = t2->buoy;
      double u, v, w;
      CurrentAt(n->x, n->y, n->z, u, v, w);
      Drag(b->S, b->Cdn, v, w, P + 1);
    }
  }
  ForceRows(s, 4, L, P, rhs);
}

// Far end of a branch: an anchor (forces set by the anchor resolution), a
// loop back into the main line, or a buoy.
void BranchTerminalBlock(Node *n, int rhs, int num_rows, BlockRows s) {
  Local L;
  NodeState(n, L);
  ClearRows(s, num_rows, rhs);
  ChainEndRows(s, n, L, rhs);
  Terminal *T = n->segment && n->segment->branch ? n->segment->branch->terminal : nullptr;
  if (!T || num_rows < 6) return;
  double P[3];
  if (T->loop_main_node) {
    // Move the stored forces toward closing the loop.
    T->xforce -= n->x - T->loop_main_node->x;
    T->yforce -= n->y - T->loop_main_node->y;
    T->zforce -= n->z - T->loop_main_node->z;
    P[0] = T->xforce;
    P[1] = T->yforce;
    P[2] = T->zforce;
  } else if (T->anchor || !T->buoy) {
    P[0] = T->xforce;
    P[1] = T->yforce;
    P[2] = T->zforce;
  } else {
    const Buoy *b = T->buoy;
    double h = environment->surface - n->x, u, v, w;
    CurrentAt(n->x, n->y, n->z, u, v, w);
    double A = ProjectedArea(b, h);
    P[0] = Buoyancy(b, h) - b->w;
    Drag(A, b->Cdn, v, w, P + 1);
  }
  ForceRows(s, 4, L, P, rhs);
}

// Joint between two segments (nm the last node of the lower one, n the
// first of the upper one), with the branches that join there.
void ConnectionBlock(Node *n, Node *nm, int rhs, BlockRows s, double factor) {
  const Segment *lower = nm->segment;
  const JunctionList *jl =
      (n->position == Junction && n->segment) ? &n->segment->junction : nullptr;
  int M = jl ? jl->num_nodes : 0;
  Local m, k;
  NodeState(nm, m);
  NodeState(n, k);
  ClearRows(s, g_ne, rhs);
  if (WithHeight()) HeightRow(s, kH, nm, n, m, k, nm->ds, rhs);

  if (!lower->connector && lower->connection == Spliced && M == 0) {
    // Continuous line: tension and every other unknown carry over.
    s[1][rhs] = k.T - m.T;
    s[1][Col(1, kE)] = -m.Td;
    s[1][Col(2, kE)] = k.Td;
    for (int i = 2; i <= kNe; i++) {
      s[i][rhs] = n->Y[i] - nm->Y[i];
      s[i][Col(1, i)] = -1.0;
      s[i][Col(2, i)] = 1.0;
    }
    return;
  }

  // Force balance of the connector (or of the pin) with its weight, drag
  // and the forces of the branches that join it.
  double P = 0, Cc = 0, U[3] = {0, 0, 0};
  if (lower->connector) {
    RelativeCurrent(n, factor, U);
    Cc = lower->connector->Cdn;
    double W = lower->connector->wet + (n->segment ? n->segment->bottom_wet : 0) + lower->top_wet;
    P = -W;
    int type = problem->type;
    if ((type == Surface || type == Horizontal || type == Deployment) && problem->dynstat == 0 &&
        n->x - environment->surface > 1e-12 && W < -1e-12)
      P = -SurfaceFade(n->x) * W;
  }
  s[1][rhs] = k.F[0] - m.F[0] + P;
  const double Uh = std::hypot(U[1], U[2]);
  s[2][rhs] = k.F[1] - m.F[1] + Cc * Uh * U[1];
  s[3][rhs] = k.F[2] - m.F[2] + Cc * Uh * U[2];
  ForceEntries(s, 1, 1, m, -1.0);
  ForceEntries(s, 1, 2, k, 1.0);
  for (int j = 1; j <= M; j++) {
    const Node *a = jl->node[j];
    Local J;
    NodeState(a, J);
    // A branch that ends at the joint pulls with the opposite sign.
    const Branch *br = a->segment ? a->segment->branch : nullptr;
    double sigma = (br && br->last == a) ? -1.0 : 1.0;
    for (int c = 0; c < 3; c++) s[1 + c][rhs] += sigma * J.F[c];
    ForceEntries(s, 1, 2 + j, J, sigma);
  }
  // The upper chain starts here; the lower one ends here; no moment passes.
  ZeroRow(s, 4, 2, kB, n, rhs);
  for (int i = 0; i < 3; i++) ZeroRow(s, 5 + i, 2, kOm + i, n, rhs);
  NormRow(s, 8, 1, m, 1.0, rhs);
  ZeroRow(s, 9, 1, kOm + 1, nm, rhs);
  ZeroRow(s, 10, 1, kOm + 2, nm, rhs);
}

// Cable force (fixed axes) and tangent, for the shared procedure.
void TangentOf(const Node *a, double t[3]) {
  double B[4] = {a->Y[kB], a->Y[kB + 1], a->Y[kB + 2], a->Y[kB + 3]}, n[3], b[3];
  Frame3D(B, t, n, b);
}

}  // namespace

void Frame3D(const double B[4], double t[3], double n[3], double b[3]) {
  const double B0 = B[0], B1 = B[1], B2 = B[2], B3 = B[3];
  t[0] = B0 * B0 + B1 * B1 - B2 * B2 - B3 * B3;
  t[1] = 2 * (B1 * B2 + B0 * B3);
  t[2] = 2 * (B1 * B3 - B0 * B2);
  n[0] = 2 * (B1 * B2 - B0 * B3);
  n[1] = B0 * B0 - B1 * B1 + B2 * B2 - B3 * B3;
  n[2] = 2 * (B2 * B3 + B0 * B1);
  b[0] = 2 * (B1 * B3 + B0 * B2);
  b[1] = 2 * (B2 * B3 - B0 * B1);
  b[2] = B0 * B0 - B1 * B1 - B2 * B2 + B3 * B3;
}

void NodeForce3D(const Node *node, double F[3]) {
  Local L;
  NodeState(node, L);
  for (int c = 0; c < 3; c++) F[c] = L.F[c];
}

void StaticDifeq3D(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                   Array1<Node *> & /*node*/, double /*tm*/, double /*dt*/, double current_factor) {
  g_ne = ne > kNe ? kNe + 1 : kNe;
  switch (eq_type) {
    case BottomBoundary:
      g_upper.node = nullptr;  // a new pass over the blocks
      BottomBlock(n, rhs, num_rows, s);
      break;
    case TopBoundary:
      TopBlock(n, rhs, num_rows, s);
      break;
    case BranchStart:
      ClearRows(s, num_rows, rhs);
      ChainStartRows(s, n, rhs);
      if (WithHeight()) HeightOriginRow(s, num_rows, n, rhs);
      break;
    case BranchTerminal:
      BranchTerminalBlock(n, rhs, num_rows, s);
      break;
    case Connection:
    case Junction:
      ConnectionBlock(n, nm, rhs, s, current_factor);
      break;
    default:
      CableBlock(n, nm, rhs, s, current_factor);
      return;
  }
  // A block of any kind but the cable's ends a run of cable blocks: it
  // wrote rows of its own.
  g_cable_rows = CableRows{};
}

void IntegrateXY3D(Node *start, double x0, double y0, double z0) {
  if (!start) return;
  start->x = x0;
  start->y = y0;
  start->z = z0;
  double tp[3];
  TangentOf(start, tp);
  for (Node *a = start->next_active; a; a = a->next_active) {
    const Node *p = a->prev_active;
    double h = 0.5 * p->ds, ta[3];
    TangentOf(a, ta);
    double ep = 1 + p->Y[kE], ea = 1 + a->Y[kE];
    a->x = p->x + h * (ep * tp[0] + ea * ta[0]);
    a->y = p->y + h * (ep * tp[1] + ea * ta[1]);
    a->z = p->z + h * (ep * tp[2] + ea * ta[2]);
    for (int c = 0; c < 3; c++) tp[c] = ta[c];
  }
}

void StaticUpdate3D(Array1<Node *> &active, int num_active, double /*tm*/, double /*dt*/) {
  if (num_active < 1) return;
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  IntegrateXY3D(active[1], t1->x, t1->y, t1->z);
  for (int i = 1; i <= problem->num_branch; i++) {
    Branch *b = problem->branch[i];
    if (!b || b->num_segment < 1 || !b->segment[1] || !b->segment_from) continue;
    const Node *from = b->segment_from->last_active;
    if (!from) continue;
    IntegrateXY3D(b->segment[1]->first_active, from->x, from->y, from->z);
  }
  Node *first = active[1], *last = active[num_active];
  if (environment->depth == 0) environment->surface = last->x;
  // A towed line hangs from a ship at the surface.
  if (t1->buoy && environment->depth != 0 && t2->x == 0) {
    double shift = environment->depth - (last->x - first->x);
    for (int k = 1; k <= num_active; k++) active[k]->x += shift;
  }
}

void BendingDerivatives3D(Node *start) {
  for (Node *a = start; a; a = a->next_active) {
    double B[4], D[4];
    for (int i = 0; i < 4; i++) {
      B[i] = a->Y[kB + i];
      D[i] = ChainDerivative(a, kB + i);
    }
    a->Y[kOm] = 2 * (B[0] * D[1] - B[1] * D[0] + B[3] * D[2] - B[2] * D[3]);
    a->Y[kOm + 1] = 2 * (B[0] * D[2] - B[2] * D[0] + B[1] * D[3] - B[3] * D[1]);
    a->Y[kOm + 2] = 2 * (B[0] * D[3] - B[3] * D[0] + B[2] * D[1] - B[1] * D[2]);
  }
  // The bending equations: EI Om2' = Sb (1 + e)^3 and EI Om3' = -Sn (1 + e)^3
  // (torsion aside): the normal shear follows the turn about b, the
  // binormal shear the turn about n.
  for (Node *a = start; a; a = a->next_active) {
    double one = 1 + a->Y[kE], eps3 = one * one * one;
    double EI = a->material ? a->material->EI : 0;
    a->Y[kSn] = one > 0 ? -EI * ChainDerivative(a, kOm + 2) / eps3 : 0.0;
    a->Y[kSb] = one > 0 ? EI * ChainDerivative(a, kOm + 1) / eps3 : 0.0;
  }
}

void SolveCatenary3D(Node *start, double x0, double y0, double z0, double hforst, double xforst,
                     double th, double w0, double length) {
  double H = hforst != 0 ? hforst : 0.1;
  double V = xforst != 0 ? xforst : -1.0;
  double w = w0 != 0 ? w0 : 1e-6;
  double sigma = 0;
  const double ct = std::cos(th), st = std::sin(th);
  for (Node *a = start; a; a = a->next_active) {
    double Fv = V - (length - sigma) * w;
    double T = std::hypot(Fv, H);
    // Angle of the force from the vertical, in (0, pi).
    double psi = std::atan2(H, Fv);
    // The half turn about the bisector of the vertical and the tangent:
    // t = (cos psi, sin psi cos th, sin psi sin th), with B0 = 0 at every
    // node, the twist gauge of a chain's first node.
    a->Y[kB] = 0;
    a->Y[kB + 1] = std::cos(psi / 2);
    a->Y[kB + 2] = std::sin(psi / 2) * ct;
    a->Y[kB + 3] = std::sin(psi / 2) * st;
    a->Y[kE] = Strain(T, a->material);
    sigma += a->ds;
  }
  BendingDerivatives3D(start);
  IntegrateXY3D(start, x0, y0, z0);
}

int SolveStaticProblem3D(int init_loaded, Array1<Node> &node, int num_nodes, Array1<Node *> &active,
                         int num_active, gzFile /*out*/, const int * /*output_map*/) {
  if (!problem || !analysis || !environment || num_active < 1)
    return RunError("static solution: no model to solve");
  StaticDimension dim;
  dim.twoD = 0;
  dim.ne = kNe;
  dim.scale = kStatic3DScale;
  dim.nb_free = 4;
  dim.nb_towed = 7;
  dim.nb_branch = 4;
  dim.difeq = StaticDifeq3D;
  dim.update = StaticUpdate3D;
  dim.catenary = SolveCatenary3D;
  dim.integrate = IntegrateXY3D;
  dim.force = NodeForce3D;
  dim.tangent = TangentOf;
  dim.shooting_error = ErrShootingStart3D;
  dim.heights = true;
  int r = SolveStatic(dim, init_loaded, node, num_nodes, active, num_active);
  // The height unknowns are the solver's own: leave nothing of them.
  for (int k = 1; k <= num_active; k++) active[k]->Y[kH] = 0;
  g_ne = kNe;
  return r;
}
