// Static equilibrium in a vertical plane: finite-difference equations of the
// cable, end, connection and junction conditions, position update, and the
// outer iterations that resolve the end conditions of each problem type.
#include "solver/static_2d.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "setup/buoyancy.h"
#include "solver/catenary.h"
#include "solver/error.h"
#include "solver/expressions.h"
#include "solver/resolve.h"
#include "solver/statics.h"
#include "solver/tension.h"

const double kStatic2DScale[kStatic2DUnknowns + 1] = {0.0, 0.07, 1000.0, 1.4, 0.0034};

namespace {

constexpr int kNe = kStatic2DUnknowns;

// Unknowns per node of the blocks being assembled: kNe, or kNe + 1 when
// the height of each node above its chain's first node is an unknown too.
int g_ne = kNe;

// Column of unknown j of column block b (1-based) of a block.
inline int Col(int b, int j) { return (b - 1) * g_ne + j; }

// Whether the blocks carry the height unknown.
inline bool WithHeight() { return g_ne > kNe; }

// Mark every entry of rows 1..rows, columns 1..rhs - 1 absent.
void ClearRows(BlockRows s, int rows, int rhs) {
  for (int i = 1; i <= rows; i++)
    for (int j = 1; j < rhs; j++) s[i][j] = kAbsent;
}

// What one node contributes to the equations of an element.
struct Local {
  double e = 0, Sn = 0, phi = 0, Om = 0;
  double T = 0, Td = 0, Tdd = 0;  // tension law and its derivatives at e
  double c = 1, s = 0;            // cos phi, sin phi
  double q = 1, dq = 0;           // sqrt(1 + e) and its derivative
  double eps3 = 1, deps3 = 0;     // (1 + e)^3 and its derivative
  double EI = 0;
  double Fx = 0, Fy = 0;    // cable force at the node
  double w0 = 0, R = 0;     // weight and bottom reaction per length
  double ut = 0, un = 0;    // tangential and normal relative current
  double Cdt = 0, Cdn = 0;  // drag factors
};

// The node's unknowns and what follows from them alone.
void NodeState(const Node *a, Local &L) {
  const Material *mat = a->material;
  L.e = a->Y[1];
  L.Sn = a->Y[2];
  L.phi = a->Y[3];
  L.Om = a->Y[4];
  L.T = Tension(L.e, mat);
  L.Td = TensionD(L.e, mat);
  L.Tdd = TensionDD(L.e, mat);
  L.c = std::cos(L.phi);
  L.s = std::sin(L.phi);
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
  L.EI = mat ? mat->EI : 0;
  L.Fx = L.T * L.c - L.Sn * L.s;
  L.Fy = L.T * L.s + L.Sn * L.c;
}

// Horizontal current at a node (unscaled), as the end conditions use it.
double HorizontalCurrent(double x, double y) {
  double u, v, w;
  Current(0, x, y, 0, u, v, w);
  return v;
}

// Current (u vertical, v horizontal) at a node, scaled by the ramp factor
// and taken relative to a line that moves through the water.
void RelativeCurrent(const Node *a, double factor, double &u, double &v) {
  double w;
  Current(0, a->x, a->y, a->z, u, v, w);
  u *= factor;
  v *= factor;
  if (problem->type == Towing || problem->type == Drifter)
    v -= problem->terminal[2]->yspeed.value;
  else if (problem->type == Deployment)
    v -= problem->terminal[1]->yspeed.value;
}

// Buoyancy of an element above the surface fades out within centimetres,
// so that a floating line lies on the surface instead of jumping off it.
double SurfaceFade(double x) { return 1.0 + std::tanh(50.0 * (environment->surface - x)); }

// Drag factors, weight and current of node `a` in an element of length ds.
void ElementLoads(const Node *a, double ds, double factor, Local &L) {
  const Material *mat = a->material;
  double u, v;
  RelativeCurrent(a, factor, u, v);
  L.ut = u * L.c + v * L.s;
  L.un = v * L.c - u * L.s;
  DragCoeff(a, mat, std::fabs(L.ut), std::fabs(L.un), L.Cdt, L.Cdn);
  L.w0 = mat ? mat->wet : 0;
  // A clamped connector is spread over the element (each of the two
  // elements that meet at the node takes half of it).
  if (a->attachment && ds > 0) {
    L.Cdt += a->attachment->Cdt / ds;
    L.Cdn += a->attachment->Cdn / ds;
    L.w0 += a->attachment->wet / ds;
  }
  int type = problem->type;
  if ((type == Surface || type == Deployment || type == Drifter) && problem->dynstat == 0) {
    if (a->x - environment->surface > 1e-12 && L.w0 < -1e-12) L.w0 *= SurfaceFade(a->x);
  }
  if (type == Riser && a->x >= environment->surface && mat) L.w0 = mat->w;
}

// Bottom reaction per length at a node below the bottom: the bottom spring,
// never more than the weight; the first node of the line rests fully.
// `dR` is its derivative with respect to the node's height, taken on the
// same side of each switch as the reaction itself (0 above the floor and
// where the weight rests fully, -stiffness where the spring carries it), so
// that residual and Jacobian always describe the same branch of the law.
double BottomReaction(const Node *a, double w0, bool first_node, double &dR) {
  dR = 0.0;
  double b = Bottom(a->y, 0.0);
  if (b > a->x && w0 > 0) {
    if (first_node) return w0;
    double spring = environment->bottom_stiffness * (b - a->x);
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
//   x_k - x_m - ds/2 [(1 + e_m) cos phi_m + (1 + e_k) cos phi_k] = 0.
void HeightRow(BlockRows s, int row, const Node *nm, const Node *n, const Local &m, const Local &k,
               double ds, int rhs) {
  const int h = kNe + 1;
  s[row][rhs] = n->Y[h] - nm->Y[h] - 0.5 * ds * ((1 + m.e) * m.c + (1 + k.e) * k.c);
  s[row][Col(1, 1)] = -0.5 * ds * m.c;
  s[row][Col(2, 1)] = -0.5 * ds * k.c;
  s[row][Col(1, 3)] = 0.5 * ds * (1 + m.e) * m.s;
  s[row][Col(2, 3)] = 0.5 * ds * (1 + k.e) * k.s;
  s[row][Col(1, h)] = -1.0;
  s[row][Col(2, h)] = 1.0;
}

// Row `row`: the first node of a chain is where its height is counted from.
void HeightOriginRow(BlockRows s, int row, const Node *n, int rhs) {
  s[row][Col(1, kNe + 1)] = 1.0;
  s[row][rhs] = n->Y[kNe + 1];
}

// Interior equations of the element from nm (block 1) to n (block 2).
void CableBlock(Node *n, Node *nm, int rhs, BlockRows s, double factor) {
  double dRm = 0, dRk = 0;  // derivatives of the bottom reactions
  const double ds = nm->ds;
  Local m, k;
  NodeState(nm, m);
  NodeState(n, k);
  ElementLoads(nm, ds, factor, m);
  ElementLoads(n, ds, factor, k);

  bool anchored_end = false;
  if (n->position == TopBoundary && problem->terminal[2]->anchor) anchored_end = true;
  if (n->position == BranchTerminal && n->segment && n->segment->branch &&
      n->segment->branch->terminal && n->segment->branch->terminal->anchor)
    anchored_end = true;
  if (!anchored_end) {
    m.R = BottomReaction(nm, m.w0, nm->active_number == 1, dRm);
    k.R = BottomReaction(n, k.w0, false, dRk);
  }
  const double mu = environment->bottom_friction;
  const double dphi = k.phi - m.phi;
  const double de = k.e - m.e;
  const double ssum = k.Sn + m.Sn;

  ClearRows(s, g_ne, rhs);

  // (1) tangential balance
  double ftm = m.Cdt * m.ut * std::fabs(m.ut), ftk = k.Cdt * k.ut * std::fabs(k.ut);
  s[1][rhs] =
      de * (k.Td + m.Td) - ssum * dphi -
      ds * (m.c * (m.w0 - m.R) + k.c * (k.w0 - k.R) + mu * (m.R + k.R) - m.q * ftm - k.q * ftk);
  s[1][Col(1, 1)] = -(k.Td + m.Td) + de * m.Tdd + ds * m.dq * ftm;
  s[1][Col(2, 1)] = (k.Td + m.Td) + de * k.Tdd + ds * k.dq * ftk;
  s[1][Col(1, 2)] = -dphi;
  s[1][Col(2, 2)] = -dphi;
  s[1][Col(1, 3)] = ssum + ds * (m.s * (m.w0 - m.R) + 2 * m.q * m.Cdt * std::fabs(m.ut) * m.un);
  s[1][Col(2, 3)] = -ssum + ds * (k.s * (k.w0 - k.R) + 2 * k.q * k.Cdt * std::fabs(k.ut) * k.un);

  // (2) normal balance
  double fnm = m.Cdn * m.un * std::fabs(m.un), fnk = k.Cdn * k.un * std::fabs(k.un);
  s[2][rhs] = 2 * (k.Sn - m.Sn) + (k.T + m.T) * dphi +
              ds * (m.s * (m.w0 - m.R) + k.s * (k.w0 - k.R) + m.q * fnm + k.q * fnk);
  s[2][Col(1, 1)] = m.Td * dphi + ds * m.dq * fnm;
  s[2][Col(2, 1)] = k.Td * dphi + ds * k.dq * fnk;
  s[2][Col(1, 2)] = -2;
  s[2][Col(2, 2)] = 2;
  s[2][Col(1, 3)] =
      -(k.T + m.T) + ds * (m.c * (m.w0 - m.R) - 2 * m.q * m.Cdn * std::fabs(m.un) * m.ut);
  s[2][Col(2, 3)] =
      (k.T + m.T) + ds * (k.c * (k.w0 - k.R) - 2 * k.q * k.Cdn * std::fabs(k.un) * k.ut);

  // (3) curvature
  s[3][rhs] = 2 * dphi - ds * (k.Om + m.Om);
  s[3][Col(1, 3)] = -2;
  s[3][Col(2, 3)] = 2;
  s[3][Col(1, 4)] = -ds;
  s[3][Col(2, 4)] = -ds;

  // (4) bending moment
  double EI = k.EI + m.EI;
  s[4][rhs] = EI * (k.Om - m.Om) + ds * (k.Sn * k.eps3 + m.Sn * m.eps3);
  s[4][Col(1, 1)] = ds * m.Sn * m.deps3;
  s[4][Col(2, 1)] = ds * k.Sn * k.deps3;
  s[4][Col(1, 2)] = ds * m.eps3;
  s[4][Col(2, 2)] = ds * k.eps3;
  s[4][Col(1, 4)] = -EI;
  s[4][Col(2, 4)] = EI;

  if (!WithHeight()) return;
  // The bottom reactions answer the heights: entries of (1) and (2) on
  // them (stored even when zero, so that the pattern stays the same), and
  // the height row of the element.
  const int h = kNe + 1;
  s[1][Col(1, h)] = -ds * (mu - m.c) * dRm;
  s[1][Col(2, h)] = -ds * (mu - k.c) * dRk;
  s[2][Col(1, h)] = -ds * m.s * dRm;
  s[2][Col(2, h)] = -ds * k.s * dRk;
  HeightRow(s, 5, nm, n, m, k, ds, rhs);
}

// Row `row`: the curvature vanishes at a free or pinned end.
void CurvatureRow(BlockRows s, int row, int block, const Local &L, int rhs) {
  s[row][Col(block, 4)] = 1.0;
  s[row][rhs] = L.Om;
}

// Rows `row`, `row` + 1: the cable force at the node equals (Px, Py).
void ForceRows(BlockRows s, int row, const Local &L, double Px, double Py, int rhs) {
  s[row][rhs] = Px - L.Fx;
  s[row][Col(1, 1)] = -L.Td * L.c;
  s[row][Col(1, 2)] = L.s;
  s[row][Col(1, 3)] = L.T * L.s + L.Sn * L.c;
  s[row + 1][rhs] = Py - L.Fy;
  s[row + 1][Col(1, 1)] = -L.Td * L.s;
  s[row + 1][Col(1, 2)] = -L.c;
  s[row + 1][Col(1, 3)] = L.Sn * L.s - L.T * L.c;
}

// First node of the main line.
void BottomBlock(Node *n, int rhs, int num_rows, BlockRows s) {
  Local L;
  NodeState(n, L);
  ClearRows(s, num_rows, rhs);
  CurvatureRow(s, 1, 1, L, rhs);
  if (WithHeight()) HeightOriginRow(s, num_rows--, n, rhs);
  if (num_rows < 3) return;
  // A towed body or drogue: its weight, drag and thrust hold the line.
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  double v = HorizontalCurrent(n->x, n->y) - t2->yspeed.value;
  const Buoy *b = t1->buoy;
  t1->yforce = b ? 0.5 * environment->rho * b->S * b->Cdn * v * std::fabs(v) : 0.0;
  double tx = 0, ty = 0;
  if (problem->type == Towing) Thrust(0, t1, tx, ty, nullptr);
  ForceRows(s, 2, L, t1->xforce - tx, -(t1->yforce + ty), rhs);
}

// Last node of the main line.
void TopBlock(Node *n, int rhs, int num_rows, BlockRows s) {
  Local L;
  NodeState(n, L);
  ClearRows(s, num_rows, rhs);
  CurvatureRow(s, 1, 1, L, rhs);
  if (num_rows < 3) return;
  Terminal *t2 = problem->terminal[2];
  double Px = t2->xforce, Py = t2->yforce;
  if (problem->dynstat == 0) {
    if (problem->type == Surface && t2->buoy) {
      double Fy;
      WindDrag(0, t2->buoy, Fy, nullptr);
      Py += Fy;
    } else if (problem->type == Subsurface && t2->buoy) {
      const Buoy *b = t2->buoy;
      double v = HorizontalCurrent(n->x, n->y);
      Py = 0.5 * environment->rho * b->S * b->Cdn * v * std::fabs(v);
    }
  }
  ForceRows(s, 2, L, Px, Py, rhs);
}

// Far end of a branch: an anchor (forces set by the anchor resolution), a
// loop back into the main line, or a buoy.
void BranchTerminalBlock(Node *n, int rhs, int num_rows, BlockRows s) {
  Local L;
  NodeState(n, L);
  ClearRows(s, num_rows, rhs);
  CurvatureRow(s, 1, 1, L, rhs);
  if (num_rows < 3) return;
  Terminal *T = n->segment->branch->terminal;
  double Px, Py;
  if (T->loop_main_node) {
    // Move the stored forces toward closing the loop.
    T->xforce -= n->x - T->loop_main_node->x;
    T->yforce -= n->y - T->loop_main_node->y;
    Px = T->xforce;
    Py = T->yforce;
  } else if (T->anchor || !T->buoy) {
    Px = T->xforce;
    Py = T->yforce;
  } else {
    const Buoy *b = T->buoy;
    double h = environment->surface - n->x;
    double v = HorizontalCurrent(n->x, n->y);
    Px = Buoyancy(b, h) - b->w;
    Py = 0.5 * environment->rho * b->Cdn * v * std::fabs(v) * ProjectedArea(b, h);
  }
  ForceRows(s, 2, L, Px, Py, rhs);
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
  if (WithHeight()) HeightRow(s, kNe + 1, nm, n, m, k, nm->ds, rhs);

  if (!lower->connector && lower->connection == Spliced && M == 0) {
    // Continuous line: tension, shear, angle and curvature carry over.
    s[1][rhs] = k.T - m.T;
    s[1][Col(1, 1)] = -m.Td;
    s[1][Col(2, 1)] = k.Td;
    for (int i = 2; i <= kNe; i++) {
      s[i][rhs] = n->Y[i] - nm->Y[i];
      s[i][Col(1, i)] = -1.0;
      s[i][Col(2, i)] = 1.0;
    }
    return;
  }

  // Force balance of the connector (or of the pin) with its weight, drag
  // and the forces of the branches that join it.
  double P = 0, Cc = 0, v = 0;
  if (lower->connector) {
    double u;
    RelativeCurrent(n, factor, u, v);
    Cc = lower->connector->Cdn;
    double W = lower->connector->wet + (n->segment ? n->segment->bottom_wet : 0) + lower->top_wet;
    P = -W;
    int type = problem->type;
    if ((type == Surface || type == Horizontal || type == Deployment) && problem->dynstat == 0 &&
        n->x - environment->surface > 1e-12 && W < -1e-12)
      P = -SurfaceFade(n->x) * W;
  }
  s[1][rhs] = k.Fx - m.Fx + P;
  s[2][rhs] = k.Fy - m.Fy + Cc * v * std::fabs(v);
  // Derivatives of sigma * (Fx, Fy) of one node, column block b.
  auto force_entries = [&](int b, const Local &L, double sigma) {
    s[1][Col(b, 1)] = sigma * L.Td * L.c;
    s[1][Col(b, 2)] = -sigma * L.s;
    s[1][Col(b, 3)] = sigma * (-L.T * L.s - L.Sn * L.c);
    s[2][Col(b, 1)] = sigma * L.Td * L.s;
    s[2][Col(b, 2)] = sigma * L.c;
    s[2][Col(b, 3)] = sigma * (L.T * L.c - L.Sn * L.s);
  };
  force_entries(1, m, -1.0);
  force_entries(2, k, 1.0);
  for (int j = 1; j <= M; j++) {
    const Node *a = jl->node[j];
    Local J;
    NodeState(a, J);
    // A branch that ends at the joint pulls with the opposite sign.
    const Branch *br = a->segment ? a->segment->branch : nullptr;
    double sigma = (br && br->last == a) ? -1.0 : 1.0;
    s[1][rhs] += sigma * J.Fx;
    s[2][rhs] += sigma * J.Fy;
    force_entries(2 + j, J, sigma);
  }
  CurvatureRow(s, 3, 2, k, rhs);
  CurvatureRow(s, 4, 1, m, rhs);
}

}  // namespace

void StaticDifeq2D(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows, BlockRows s,
                   Array1<Node *> & /*node*/, double /*tm*/, double /*dt*/, double current_factor) {
  g_ne = ne > kNe ? kNe + 1 : kNe;
  switch (eq_type) {
    case BottomBoundary:
      BottomBlock(n, rhs, num_rows, s);
      break;
    case TopBoundary:
      TopBlock(n, rhs, num_rows, s);
      break;
    case BranchStart: {
      Local L;
      NodeState(n, L);
      ClearRows(s, num_rows, rhs);
      CurvatureRow(s, 1, 1, L, rhs);
      if (WithHeight()) HeightOriginRow(s, num_rows, n, rhs);
      break;
    }
    case BranchTerminal:
      BranchTerminalBlock(n, rhs, num_rows, s);
      break;
    case Connection:
    case Junction:
      ConnectionBlock(n, nm, rhs, s, current_factor);
      break;
    default:
      CableBlock(n, nm, rhs, s, current_factor);
      break;
  }
}

void IntegrateXY(Node *start, double x0, double y0, double z0) {
  if (!start) return;
  start->x = x0;
  start->y = y0;
  start->z = z0;
  for (Node *a = start->next_active; a; a = a->next_active) {
    const Node *p = a->prev_active;
    double h = 0.5 * p->ds;
    double ep = 1 + p->Y[1], ea = 1 + a->Y[1];
    a->x = p->x + h * (ep * std::cos(p->Y[3]) + ea * std::cos(a->Y[3]));
    a->y = p->y + h * (ep * std::sin(p->Y[3]) + ea * std::sin(a->Y[3]));
    a->z = 0;
  }
}

void StaticUpdate2D(Array1<Node *> &active, int num_active, double /*tm*/, double /*dt*/) {
  if (num_active < 1) return;
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  IntegrateXY(active[1], t1->x, t1->y, 0);
  for (int i = 1; i <= problem->num_branch; i++) {
    Branch *b = problem->branch[i];
    if (!b || b->num_segment < 1 || !b->segment[1] || !b->segment_from) continue;
    const Node *from = b->segment_from->last_active;
    if (!from) continue;
    IntegrateXY(b->segment[1]->first_active, from->x, from->y, 0);
  }
  Node *first = active[1], *last = active[num_active];
  if (environment->depth == 0) environment->surface = last->x;
  // A towed line hangs from a ship at the surface.
  if (t1->buoy && environment->depth != 0 && t2->x == 0) {
    double shift = environment->depth - (last->x - first->x);
    for (int k = 1; k <= num_active; k++) active[k]->x += shift;
  }
}

void BendingDerivatives2D(Node *start) {
  for (Node *a = start; a; a = a->next_active) a->Y[4] = ChainDerivative(a, 3);
  for (Node *a = start; a; a = a->next_active) {
    double one = 1 + a->Y[1];
    double EI = a->material ? a->material->EI : 0;
    a->Y[2] = one > 0 ? -EI * ChainDerivative(a, 4) / (one * one * one) : 0.0;
  }
}

void SolveCatenary2D(Node *start, double x0, double y0, double z0, double hforst, double xforst,
                     double th, double w0, double length) {
  double H = hforst != 0 ? hforst : 0.1;
  double V = xforst != 0 ? xforst : -1.0;
  double w = w0 != 0 ? w0 : 1e-6;
  double sigma = 0;
  for (Node *a = start; a; a = a->next_active) {
    double Fv = V - (length - sigma) * w;
    double T = std::hypot(Fv, H);
    // Angle of the force from the vertical, in (0, pi) for H > 0: the same
    // as atan(H/Fv), plus pi where the force points down.
    double angle = std::atan2(H, Fv);
    a->Y[3] = angle * std::cos(th);
    a->Y[1] = Strain(T, a->material);
    sigma += a->ds;
  }
  BendingDerivatives2D(start);
  IntegrateXY(start, x0, y0, z0);
}

namespace {

// Cable force (vertical, horizontal, 0) and tangent of a node.
void NodeForce2D(const Node *n, double F[3]) {
  Local L;
  NodeState(n, L);
  F[0] = L.Fx;
  F[1] = L.Fy;
  F[2] = 0;
}

void NodeTangent2D(const Node *n, double t[3]) {
  t[0] = std::cos(n->Y[3]);
  t[1] = std::sin(n->Y[3]);
  t[2] = 0;
}

}  // namespace

int SolveStaticProblem2D(int init_loaded, Array1<Node> &node, int num_nodes, Array1<Node *> &active,
                         int num_active, gzFile /*out*/, const int * /*output_map*/) {
  if (!problem || !analysis || !environment || num_active < 1)
    return RunError("static solution: no model to solve");
  StaticDimension dim;
  dim.twoD = 1;
  dim.ne = kNe;
  dim.scale = kStatic2DScale;
  dim.nb_free = 1;
  dim.nb_towed = 3;
  dim.nb_branch = 1;
  dim.difeq = StaticDifeq2D;
  dim.update = StaticUpdate2D;
  dim.catenary = SolveCatenary2D;
  dim.integrate = IntegrateXY;
  dim.force = NodeForce2D;
  dim.tangent = NodeTangent2D;
  dim.shooting_error = ErrShootingStart2D;
  dim.heights = true;
  int r = SolveStatic(dim, init_loaded, node, num_nodes, active, num_active);
  // The height unknowns are the solver's own: leave nothing of them.
  for (int k = 1; k <= num_active; k++) active[k]->Y[kNe + 1] = 0;
  g_ne = kNe;
  return r;
}
