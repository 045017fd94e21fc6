// Dynamic equations in a vertical plane: element, connection, junction,
// end and branch rows on dual numbers, the position update, and the start
// and end of a run for the shared time loop (dynamic.h).
#include "solver/dynamic_2d.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/code.h"
#include "setup/buoyancy.h"
#include "solver/dual.h"
#include "solver/dynamic.h"
#include "solver/error.h"
#include "solver/expressions.h"
#include "solver/tension.h"
#include "solver/waves.h"

const double kDynamic2DScale[kDynamic2DUnknowns + 1] = {0.0, 0.07, 1000.0, 1.0, 1.0, 1.4, 0.0034};
const bool kDynamic2DHeld[kDynamic2DUnknowns + 1] = {false, false, true, false, false, false, true};

namespace {

constexpr int kNe = kDynamic2DUnknowns;

// Bottom friction. A line at rest keeps the friction of the static
// solution (along -t, toward the first node: the line was pulled out along
// the floor); once a node slides toward its first node the friction turns
// with the motion, reaching the full opposite value within this speed, so
// that it resists sliding either way and the Newton iteration sees a
// continuous law.
constexpr double kFrictionSpeed = 0.01;  // m/s

inline double SignedSquare(double a) { return std::fabs(a) * a; }
inline double Value(double a) { return a; }
template <int N>
inline double Value(const Dual<N> &a) {
  return a.v;
}

// The generalized-alpha k-level of a quantity from its new (dual) and
// previous values.
template <int N>
inline Dual<N> K(const Levels &lv, const Dual<N> &q, double q_o) {
  return q * lv.omak + lv.ak * q_o;
}
// The m-level.
template <int N>
inline Dual<N> M(const Levels &lv, const Dual<N> &q, double q_o) {
  return q * lv.omam + lv.am * q_o;
}

// cos and sin of a node's angle at the new (Y[5]) or the previous (Y_o[5])
// level, remembered per node: the position update and the equations of an
// iteration ask for the same angles, and the previous level's stay for the
// whole step.
struct Angle {
  double phi = NAN, c = 1, s = 0;
};
std::vector<Angle> g_angle;  // two per node number: new level, previous level

// Angles within this of the previous level's are turned from it by the
// series of cos and sin of the difference (terms to d^6 and d^7; the first
// left out is below 1e-18): within an ulp or two of the library's values,
// at a fifth of their cost. The new level changes with every correction,
// by far less than this in a time step.
constexpr double kRotateLimit = 0.02;  // rad

// Work out angle `a` of a node for `phi`, from `o` (the node's previous
// level) when `turn` allows.
[[gnu::noinline]] void ComputeAngle(Angle &a, double phi, const Angle &o, bool turn) {
  a.phi = phi;
  const double d = phi - o.phi;
  if (turn && std::fabs(d) <= kRotateLimit) {
    const double d2 = d * d;
    const double cd = 1.0 - d2 / 2.0 * (1.0 - d2 / 12.0 * (1.0 - d2 / 30.0));
    const double sd = d * (1.0 - d2 / 6.0 * (1.0 - d2 / 20.0 * (1.0 - d2 / 42.0)));
    a.c = o.c * cd - o.s * sd;
    a.s = o.s * cd + o.c * sd;
  } else {
    sincos(phi, &a.s, &a.c);
  }
}

inline void CosSin(const Node *n, bool previous, double *c, double *s) {
  const double phi = previous ? n->Y_o[5] : n->Y[5];
  const std::size_t new_slot = 2 * static_cast<std::size_t>(n->number);
  if (new_slot + 1 >= g_angle.size()) {
    *c = std::cos(phi);
    *s = std::sin(phi);
    return;
  }
  Angle &a = g_angle[new_slot + (previous ? 1 : 0)];
  if (!(a.phi == phi)) {
    const Angle &o = g_angle[new_slot + 1];
    ComputeAngle(a, phi, o, !previous && o.phi == n->Y_o[5]);
  }
  *c = a.c;
  *s = a.s;
}

// Current and wave kinematics at a point.
struct Flow {
  double Ux = 0, Uy = 0;  // current, vertical and horizontal
  double wx = 0, wy = 0;  // wave-particle velocity
  double ax = 0, ay = 0;  // wave-particle acceleration
};

bool WaveForcing() {
  int f = environment->forcing;
  return f == WaveFollower || f == Morison || f == LAMP;
}

// The current at (t, x, y) as the cable sees it.
void CurrentAt(double t, double x, double y, double *Ux, double *Uy) {
  double w;
  Current(t, x, y, 0, *Ux, *Uy, w);
  if (problem->type == Deployment && problem->dynstat) *Uy -= problem->terminal[1]->yspeed.value;
}

// Whether the run's water has no current (StillWater, and no laying speed
// taken from it): the flow is then the waves' alone.
bool g_still = false;

void FlowAt(double t, double x, double y, bool waves, Flow *f) {
  *f = Flow();
  if (!g_still) CurrentAt(t, x, y, &f->Ux, &f->Uy);
  if (!waves) return;
  const WaveState &ws = CurrentDynamicRun().waves;
  WaveParticleVelocity(ws, t, x, y, 0, &f->wx, &f->wy, nullptr);
  WaveParticleAcceleration(ws, t, x, y, 0, &f->ax, &f->ay, nullptr);
}

bool Released(const Terminal *t, double tm) {
  return t->release > 0 && tm >= t->release && !problem->dynstat;
}

// Bottom friction per length: mu Fb against a node sliding away from the
// first node, turning smoothly with the motion (kFrictionSpeed).
template <class F, class R>
R FrictionOf(double mu, const F &Fb, const R &u) {
  using std::tanh;
  R one = u * 0.0 + 1.0;
  if (mu == 0 || Value(u) >= 0) return mu * Fb * one;
  return mu * Fb * (one + 2.0 * tanh(u * (1.0 / kFrictionSpeed)));
}

// The equations of one evaluation: on Dual<6> (a node's unknowns) and
// Dual<12> (an element's two nodes) when the relaxation solver needs the
// Jacobian, on Dual<0> (plain values) when it needs the residuals alone.
template <int J>
struct Rows2D {
  using DN = Dual<J>;      // a quantity of one node
  using DE = Dual<2 * J>;  // a quantity of an element (two nodes)

  // One node's unknowns at the new level (duals of its own six unknowns) and
  // the previous level, with what follows from them alone.
  struct Kin {
    const Node *node = nullptr;
    unsigned epoch = 0;   // the new level is that of this epoch
    unsigned serial = 0;  // the previous level is that of this step
    DN e, Sn, u, v, phi, Om;
    double eo = 0, Sno = 0, uo = 0, vo = 0, phio = 0, Omo = 0;
    DN c, s;
    double co = 1, so = 0;
    DN T, Td;
    double To = 0, Tdo = 0;
    DN ed, ud, vd, phid;  // m-level rates
    DN Vx, Vy;            // velocity in fixed axes
    double Vxo = 0, Vyo = 0;
    Flow f, fo;             // flow at the new and previous level
    DN ulc, vlc, uld, vld;  // flow projected on the tangent and normal
    double ulco = 0, vlco = 0, uldo = 0, vldo = 0;
  };

  // The previous level: fixed for the whole step.
  static void FillPrevious(Kin &k, const Node *n, double tm, const Levels &lv) {
    k.eo = n->Y_o[1];
    k.Sno = n->Y_o[2];
    k.uo = n->Y_o[3];
    k.vo = n->Y_o[4];
    k.phio = n->Y_o[5];
    k.Omo = n->Y_o[6];
    CosSin(n, true, &k.co, &k.so);
    const Material *mat = n->material;
    k.To = Tension(k.eo, mat);
    k.Tdo = TensionD(k.eo, mat);
    k.Vxo = k.uo * k.co - k.vo * k.so;
    k.Vyo = k.uo * k.so + k.vo * k.co;
    FlowAt(tm - lv.dt, n->x_o, n->y_o, WaveForcing(), &k.fo);
    double Uxo = k.fo.Ux + k.fo.wx, Uyo = k.fo.Uy + k.fo.wy;
    k.ulco = k.co * Uxo + k.so * Uyo;
    k.vlco = k.co * Uyo - k.so * Uxo;
    k.uldo = k.co * k.fo.ax + k.so * k.fo.ay;
    k.vldo = k.co * k.fo.ay - k.so * k.fo.ax;
  }

  // The new level: changes with every correction.
  static void FillNew(Kin &k, const Node *n, double tm, const Levels &lv) {
    k.e = Seed<J>(n->Y[1], 0);
    k.Sn = Seed<J>(n->Y[2], 1);
    k.u = Seed<J>(n->Y[3], 2);
    k.v = Seed<J>(n->Y[4], 3);
    k.phi = Seed<J>(n->Y[5], 4);
    k.Om = Seed<J>(n->Y[6], 5);
    double c, s;
    CosSin(n, false, &c, &s);
    k.c = Chain(k.phi, c, -s);
    k.s = Chain(k.phi, s, c);
    const Material *mat = n->material;
    const double Td = TensionD(k.e.v, mat);
    if constexpr (J == 0) {  // values alone: no slopes to chain
      k.T = Const<J>(Tension(k.e.v, mat));
      k.Td = Const<J>(Td);
    } else {
      k.T = Chain(k.e, Tension(k.e.v, mat), Td);
      k.Td = Chain(k.e, Td, TensionDD(k.e.v, mat));
    }
    // m-level rates: omam * new rate + am * previous rate, the new rate
    // (q - q_o)/(gamma dt) - omg_g qd_o.
    const double per_gdt = 1.0 / (lv.gamma * lv.dt);
    auto rate = [&](const DN &q, double q_o, double qd_o) {
      DN r = (q - q_o) * per_gdt - lv.omg_g * qd_o;
      return M(lv, r, qd_o);
    };
    k.ed = rate(k.e, k.eo, n->Yd_o[1]);
    k.ud = rate(k.u, k.uo, n->Yd_o[3]);
    k.vd = rate(k.v, k.vo, n->Yd_o[4]);
    k.phid = rate(k.phi, k.phio, n->Yd_o[5]);
    k.Vx = k.u * k.c - k.v * k.s;
    k.Vy = k.u * k.s + k.v * k.c;
    FlowAt(tm, n->x, n->y, WaveForcing(), &k.f);
    double Ux = k.f.Ux + k.f.wx, Uy = k.f.Uy + k.f.wy;
    k.ulc = k.c * Ux + k.s * Uy;
    k.vlc = k.c * Uy - k.s * Ux;
    k.uld = k.c * k.f.ax + k.s * k.f.ay;
    k.vld = k.c * k.f.ay - k.s * k.f.ax;
  }

  // The kinematics of every node, by node number: the new level is computed
  // once per correction (the upper node of an element is the lower node of
  // the next one), the previous level once per step.
  static inline std::vector<Kin> g_kin;

  static void Fill(Kin &k, const Node *n, double tm, const Levels &lv) {
    const DynamicRun &run = CurrentDynamicRun();
    k.node = n;
    if (k.serial != run.serial) {
      FillPrevious(k, n, tm, lv);
      k.serial = run.serial;
    }
    FillNew(k, n, tm, lv);
    k.epoch = run.epoch;
  }

  // The array is sized for every node when the run starts and never grows
  // during it, so the references handed out stay valid.
  static const Kin &KinOf(const Node *n, double tm) {
    const DynamicRun &run = CurrentDynamicRun();
    Kin &k = g_kin[n->number];
    if (k.node != n || k.epoch != run.epoch || k.serial != run.serial) {
      if (k.node != n) k.serial = 0;
      Fill(k, n, tm, run.lv);
    }
    return k;
  }

  // A force that depends on the node's height x (floor reaction, buoyancy
  // of the present draft), with its slope dF/dx carried into the Jacobian:
  // the height moves with the node's vertical velocity over the step,
  // dx/dVx = gamma dt (1 - alpha_k) / (1 - alpha_m). Positions are not
  // unknowns; without this the iteration would meet the force's change only
  // one iteration late.
  static DN HeightForce(double value, double slope, const Kin &k) {
    if constexpr (J == 0) {  // values alone: the slope term is zero
      return Const<J>(value);
    } else {
      const Levels &lv = CurrentDynamicRun().lv;
      return Const<J>(value) + slope * lv.gamma * lv.dt * lv.omak / lv.omam * (k.Vx - k.Vx.v);
    }
  }

  // Buoyancy of `b` at `draft` and its slope with the node's height (the
  // draft falls as the node rises).
  static DN BuoyancyAt(const Buoy *b, double draft, const Kin &k) {
    if constexpr (J == 0) return Const<J>(Buoyancy(b, draft));  // no slope wanted
    constexpr double h = 1e-4;  // m
    double lo = std::max(draft - h, 0.0), hi = draft + h;
    double slope = -(Buoyancy(b, hi) - Buoyancy(b, lo)) / (hi - lo);
    return HeightForce(Buoyancy(b, draft), slope, k);
  }

  // Write row `row` of the block: residual r, derivatives by the unknowns of
  // column block `block` (and the following blocks for N > 6).
  template <int N>
  static void Put(BlockRows s, int row, int block, const Dual<N> &r, int rhs) {
    double *out = s[row] + (block - 1) * kNe;
    for (int j = 0; j < N; j++) out[j + 1] = r.d[j];
    s[row][rhs] = r.v;
  }

  // Put for a row whose value is a sum over several column blocks: add the
  // residual, write the derivatives of one block.
  static void PutPart(BlockRows s, int row, int block, const DN &r, int rhs) {
    double *out = s[row] + (block - 1) * kNe;
    for (int j = 0; j < J; j++) out[j + 1] = r.d[j];
    s[row][rhs] += r.v;
  }

  static void ClearRows(BlockRows s, int rows, int rhs) {
    for (int i = 1; i <= rows; i++) {
      if (J == 0) {  // residuals alone: the derivative entries are not read
        s[i][rhs] = kAbsent;
        continue;
      }
      for (int j = 1; j <= rhs; j++) s[i][j] = kAbsent;
    }
  }

  // A node of an element: the element's per-length properties of it.
  struct Share {
    double m = 0, Mt = 0, Mn = 0, An = 0, w = 0;  // masses and weight per length
    double Ct = 0, Cn = 0, Cto = 0, Cno = 0;      // drag factors, new and previous
    DN Fb;                                        // bottom reaction, new level
    double Fbo = 0, b = 0, bo = 0;                // previous reaction, damping
  };

  // Weight per length of node j in the water, faded above the surface for
  // floating lines and the dry weight for a riser in air.
  static double AdjustedWeight(double w, double x, const Material *mat) {
    int type = problem->type;
    double surface = environment->surface;
    if ((type == Surface || type == Deployment) && x >= surface && w < 0)
      w *= 1.0 + std::tanh(50.0 * (surface - x));
    if (type == Riser && x >= surface && mat) w = mat->w;
    return w;
  }

  // Bottom reaction per length at height x over position y of a node whose
  // weight per length is w; the first node of a line on the floor rests with
  // its whole weight. The reaction never exceeds the weight, as in the
  // statics, so that a line at rest on the floor stays where it lay.
  static double BottomAt(double x, double y, double w, bool first, double *slope = nullptr) {
    if (slope) *slope = 0.0;
    double B = Bottom(y, 0.0);
    if (!(B > x) || !(w > 0)) return 0.0;
    if (first) return w;
    double spring = (B - x) * environment->bottom_stiffness;
    if (spring >= w) return w;
    if (slope) *slope = -environment->bottom_stiffness;
    return spring;
  }

  // Whether the element ending at node n is held off the floor: the end of a
  // line on an anchor carries no bottom terms.
  static bool AnchoredEnd(const Node *n) {
    if (n->position == TopBoundary && problem->terminal[2]->anchor) return true;
    if (n->position == BranchTerminal && n->segment && n->segment->branch &&
        n->segment->branch->terminal && n->segment->branch->terminal->anchor)
      return true;
    return false;
  }

  // The new level of a node's share of an element.
  static void ShareOf(const Kin &k, const Material *mat, double ds, bool bottom, bool first,
                      Share *sh) {
    const Node *n = k.node;
    const Connector *att = n->attachment;
    if (att) {  // a connector on the node: its masses and weight spread over ds
      const double am = att->am, ma = att->m;
      sh->m = mat->m + ma / ds;
      sh->Mt = mat->m + mat->amt + (ma + am) / ds;
      sh->Mn = mat->m + mat->amn + (ma + am) / ds;
      sh->An = mat->amn + mat->rV + am / ds;
      sh->w = AdjustedWeight(mat->wet + att->wet / ds, n->x, mat);
    } else {
      sh->m = mat->m;
      sh->Mt = mat->m + mat->amt;
      sh->Mn = mat->m + mat->amn;
      sh->An = mat->amn + mat->rV;
      sh->w = AdjustedWeight(mat->wet, n->x, mat);
    }
    double ur = k.u.v - k.ulc.v, vr = k.v.v - k.vlc.v;
    DragCoeff(n, n->material, std::fabs(ur), std::fabs(vr), sh->Ct, sh->Cn);
    if (att) {
      sh->Ct += att->Cdt / ds;
      sh->Cn += att->Cdn / ds;
    }
    if (bottom && environment->depth != 0) {
      // The reaction answers the node's height: a line on a stiff floor
      // converges instead of lagging the floor an iteration.
      double slope;
      double Fb = BottomAt(n->x, n->y, sh->w, first, &slope);
      sh->Fb = HeightForce(Fb, slope, k);
      sh->b = Fb > 0 && n->material ? n->material->mud_b : 0;
    }
  }

  // The previous level of the share (drag factors and floor reaction), for
  // the weight the new level found.
  static void OldShareOf(const Kin &k, double ds, bool bottom, bool first, Share *sh) {
    const Node *n = k.node;
    const Connector *att = n->attachment;
    DragCoeff(n, n->material, std::fabs(k.uo - k.ulco), std::fabs(k.vo - k.vlco), sh->Cto, sh->Cno);
    if (att) {
      sh->Cto += att->Cdt / ds;
      sh->Cno += att->Cdn / ds;
    }
    if (bottom && environment->depth != 0) {
      sh->Fbo = BottomAt(n->x_o, n->y_o, sh->w, first);
      sh->bo = sh->Fbo > 0 && n->material ? n->material->mud_b : 0;
    }
  }

  // Tangential and normal loads per length on a node (along -t and +n) at
  // the new level.
  static void Loads(const Kin &k, const Share &sh, const Material *mat, DN *Ft, DN *Fn) {
    const double mu = environment->bottom_friction;
    const double At = mat->amt != 0 ? mat->amt + mat->rV : 0.0;
    DN q = sqrt(1.0 + k.e);
    DN ur = k.u - k.ulc, vr = k.v - k.vlc;
    *Ft = q * SignedSquare(ur) * sh.Ct + (mat->bt + sh.b) * k.u + FrictionOf(mu, sh.Fb, k.u) +
          (sh.w - sh.Fb) * k.c - At * k.uld;
    *Fn =
        sh.An * k.vld + (sh.w - sh.Fb) * k.s - (mat->bn + sh.b) * k.v - q * SignedSquare(vr) * sh.Cn;
  }

  // The same loads at the previous level.
  static void OldLoads(const Kin &k, const Share &sh, const Material *mat, double *Fto,
                       double *Fno) {
    const double mu = environment->bottom_friction;
    const double At = mat->amt != 0 ? mat->amt + mat->rV : 0.0;
    double qo = 1.0 + k.eo > 0 ? std::sqrt(1.0 + k.eo) : 0.0;
    double uro = k.uo - k.ulco, vro = k.vo - k.vlco;
    *Fto = qo * SignedSquare(uro) * sh.Cto + (mat->bt + sh.bo) * k.uo + FrictionOf(mu, sh.Fbo, k.uo) +
           (sh.w - sh.Fbo) * k.co - At * k.uldo;
    *Fno = sh.An * k.vldo + (sh.w - sh.Fbo) * k.so - (mat->bn + sh.bo) * k.vo -
           qo * SignedSquare(vro) * sh.Cno;
  }

  // A node's share of an element and the loads on it at the new level,
  // kept for the iteration: a node belongs to two elements, alike on a
  // uniform line (same material, length and floor terms).
  struct NodeShare {
    unsigned epoch = 0;
    const Material *mat = nullptr;
    double ds = 0;
    bool bottom = false, first = false;
    Share sh;
    DN Ft, Fn;
  };
  static inline std::vector<NodeShare> g_share;  // by node number

  static const NodeShare &NodeShareOf(const Kin &k, const Material *mat, double ds, bool bottom,
                                      bool first) {
    NodeShare &ns = g_share[k.node->number];
    const unsigned epoch = CurrentDynamicRun().epoch;
    if (ns.epoch != epoch || ns.mat != mat || ns.ds != ds || ns.bottom != bottom ||
        ns.first != first) {
      ns.sh = Share();
      ShareOf(k, mat, ds, bottom, first, &ns.sh);
      Loads(k, ns.sh, mat, &ns.Ft, &ns.Fn);
      ns.epoch = epoch;
      ns.mat = mat;
      ns.ds = ds;
      ns.bottom = bottom;
      ns.first = first;
    }
    return ns;
  }

  // An element's loads at the previous level, kept for its step: they
  // change only with the weights (a floating line's fades with the node's
  // height), which are part of the key.
  struct PreviousLoads {
    unsigned serial = 0;
    const Node *nm = nullptr;
    double wA = 0, wB = 0;
    double FtA = 0, FnA = 0, FtB = 0, FnB = 0;
  };
  static inline std::vector<PreviousLoads> g_previous;  // by the upper node's number

  // The pay-out speed of node n at the new or the previous level.
  static double PayOf(const Node *n, bool old) { return n ? (old ? n->pay_o : n->pay) : 0.0; }

  // Six rows of the element from nm (column block 1) to n (block 2).
  static void ElementBlock(Node *n, Node *nm, int rhs, BlockRows s, double tm) {
    const Levels &lv = CurrentDynamicRun().lv;
    const Kin &A = KinOf(nm, tm);
    const Kin &B = KinOf(n, tm);
    const Material *mat = n->material;
    const double ds = nm->ds;
    const bool bottom = !AnchoredEnd(n);
    const bool first = nm->active_number == 1;
    const NodeShare &na = NodeShareOf(A, mat, ds, bottom, first);
    const NodeShare &nb = NodeShareOf(B, mat, ds, bottom, false);
    const Share &sa = na.sh, &sb = nb.sh;
    const DN &FtA = na.Ft, &FnA = na.Fn, &FtB = nb.Ft, &FnB = nb.Fn;
    PreviousLoads &pl = g_previous[n->number];
    const unsigned serial = CurrentDynamicRun().serial;
    if (pl.serial != serial || pl.nm != nm || pl.wA != sa.w || pl.wB != sb.w) {
      Share oa = sa, ob = sb;  // with the previous level's drag and floor terms
      OldShareOf(A, ds, bottom, first, &oa);
      OldShareOf(B, ds, bottom, false, &ob);
      OldLoads(A, oa, mat, &pl.FtA, &pl.FnA);
      OldLoads(B, ob, mat, &pl.FtB, &pl.FnB);
      pl.serial = serial;
      pl.nm = nm;
      pl.wA = sa.w;
      pl.wB = sb.w;
    }
    const double FtAo = pl.FtA, FnAo = pl.FnA, FtBo = pl.FtB, FnBo = pl.FnB;
    const double At = mat->amt != 0 ? mat->amt + mat->rV : 0.0;

    // Pay-out through the element.
    const Node *from = nm->segment ? nm->segment->first_active : nullptr;
    const Node *to = n->segment ? n->segment->last_active : nullptr;
    double P = sb.m * (PayOf(from, false) - PayOf(to, false));
    double Po = sb.m * (PayOf(from, true) - PayOf(to, true));
    double Pbar = lv.omak * P + lv.ak * Po;

    auto L0 = [](const DN &a) { return Lift<2 * J>(a, 0); };
    auto L1 = [](const DN &a) { return Lift<2 * J>(a, J); };
    const DE dphi = K(lv, L1(B.phi) - L0(A.phi), B.phio - A.phio);
    const DE de = K(lv, L1(B.e) - L0(A.e), B.eo - A.eo);
    const DE du = K(lv, L1(B.u) - L0(A.u), B.uo - A.uo);
    const DE dv = K(lv, L1(B.v) - L0(A.v), B.vo - A.vo);
    const DE dSn = K(lv, L1(B.Sn) - L0(A.Sn), B.Sno - A.Sno);
    const DE dOm = K(lv, L1(B.Om) - L0(A.Om), B.Omo - A.Omo);
    const DE sumTd = K(lv, L0(A.Td) + L1(B.Td), A.Tdo + B.Tdo);
    const DE sumT = K(lv, L0(A.T) + L1(B.T), A.To + B.To);
    const DE sumSn = K(lv, L0(A.Sn) + L1(B.Sn), A.Sno + B.Sno);
    const DE sumOm = K(lv, L0(A.Om) + L1(B.Om), A.Omo + B.Omo);
    const DE sumv = L0(A.v) + L1(B.v);
    const DE sumu = L0(A.u) + L1(B.u);
    const double sumvo = A.vo + B.vo, sumuo = A.uo + B.uo;
    // Velocities relative to the paying-out cable at both ends.
    const DE utk = L1(B.u) - PayOf(n, false), utm = L0(A.u) + PayOf(nm, false);
    const double utko = B.uo - PayOf(n, true), utmo = A.uo + PayOf(nm, true);

    // Inertia and flow terms of one node.
    auto tangential_inertia = [&](const Kin &k, const Share &sh) {
      DN X = M(lv, sh.m * k.v + At * k.vlc, sh.m * k.vo + At * k.vlco);
      return k.phid * X - sh.Mt * k.ud;
    };
    auto normal_inertia = [&](const Kin &k, const Share &sh) {
      DN X = M(lv, sh.m * k.u + sh.An * k.ulc, sh.m * k.uo + sh.An * k.ulco);
      return sh.Mn * k.vd + k.phid * X;
    };

    DE E1 = (sumTd * de - dphi * sumSn - 2.0 * Pbar * du +
              dphi * (lv.omak * P * sumv + Const<2 * J>(lv.ak * Po * sumvo))) /
                 ds +
             L0(tangential_inertia(A, sa) - K(lv, FtA, FtAo)) +
             L1(tangential_inertia(B, sb) - K(lv, FtB, FtBo));
    DE E2 = (dphi * sumT + 2.0 * dSn - 2.0 * Pbar * dv -
              dphi * (lv.omak * P * sumu + Const<2 * J>(lv.ak * Po * sumuo))) /
                 ds -
             L0(normal_inertia(A, sa) - K(lv, FnA, FnAo)) -
             L1(normal_inertia(B, sb) - K(lv, FnB, FnBo));
    DE E3 = (2.0 * K(lv, utk - utm, utko - utmo) - dphi * K(lv, sumv, sumvo)) / ds -
             (L0(A.ed) + L1(B.ed));
    auto stretch_rate = [&](const Kin &k) { return M(lv, 1.0 + k.e, 1.0 + k.eo) * k.phid; };
    DE E4 = (2.0 * dv + dphi * K(lv, utk + utm, utko + utmo)) / ds -
             (L0(stretch_rate(A)) + L1(stretch_rate(B)));
    DE E5 = 2.0 * dphi / ds - sumOm;
    auto bend = [&](const Kin &k) {
      DN one = 1.0 + k.e;
      double oneo = 1.0 + k.eo;
      return K(lv, k.Sn * one * one * one, k.Sno * oneo * oneo * oneo);
    };
    const double EI = mat->EI;
    DE E6 = 2.0 * EI * dOm / ds + L0(bend(A)) + L1(bend(B));

    const DE *rows[6] = {&E1, &E2, &E3, &E4, &E5, &E6};
    for (int i = 0; i < 6; i++) Put(s, i + 1, 1, *rows[i], rhs);
  }

  // Cable force at a node in fixed axes: (T cos phi - Sn sin phi,
  // Sn cos phi + T sin phi).
  static DN ForceX(const Kin &k) { return k.T * k.c - k.Sn * k.s; }
  static DN ForceY(const Kin &k) { return k.Sn * k.c + k.T * k.s; }

  // The flow a lumped body sees at node n: current, and wave kinematics
  // unless the forcing prescribes the motion or the force instead.
  static Flow BodyFlow(const Node *n, double tm) {
    int f = environment->forcing;
    Flow fl;
    FlowAt(tm, n->x, n->y, f != Velocity && f != Force, &fl);
    return fl;
  }

  // Rows 2 and 3 of a free lumped body at the first node, or rows of the
  // same form elsewhere: mass Mb, drag Dt (along x) and Dn (along y), weight
  // Wb, inertia of displaced water Ab, thrust (Thx, Thy).
  static void FreeBodyRows(BlockRows s, int rx, int ry, const Kin &k, double Mb, double Dt, double Dn,
                    double Wb, double Ab, const Flow &fl, double Thx, double Thy, int rhs) {
    const double dt = CurrentDynamicRun().lv.dt;
    DN rxv = Mb * (k.Vx - k.Vxo) / dt - Ab * fl.ax - ForceX(k) + Wb +
             Dt * SignedSquare(k.Vx - fl.wx) - Thx;
    DN ryv = Mb * (k.Vy - k.Vyo) / dt - Ab * fl.ay - ForceY(k) +
             Dn * SignedSquare(k.Vy - fl.Uy - fl.wy) - Thy;
    Put(s, rx, 1, rxv, rhs);
    Put(s, ry, 1, ryv, rhs);
  }

  // Rows of a buoy at the top of a line (or the end of a branch): its
  // weight `w` and buoyancy Bf, mass Mb, drag Db, inertia Ab, wind Fw.
  static void BuoyRows(BlockRows s, int rx, int ry, const Kin &k, double Mb, double Db, double Ab,
                const DN &Bf, double w, const Flow &fl, double Uy, double Fw, int rhs) {
    const double dt = CurrentDynamicRun().lv.dt;
    DN rxv = Db * SignedSquare(k.Vx - fl.wx) + Mb * (k.Vx - k.Vxo) / dt - Ab * fl.ax + ForceX(k) -
             (Bf - w);
    DN ryv =
        Db * SignedSquare(k.Vy - Uy - fl.wy) + ForceY(k) + Mb * (k.Vy - k.Vyo) / dt - Ab * fl.ay - Fw;
    Put(s, rx, 1, rxv, rhs);
    Put(s, ry, 1, ryv, rhs);
  }

  // A step that cannot be solved at all (not a matter of step size): the
  // residual is made NaN, so the relaxation solver stops at once, and the
  // time loop reads the run error.
  static void FailBlock(BlockRows s, int rows, int rhs) {
    CurrentDynamicRun().failed = 1;
    for (int i = 1; i <= rows; i++) s[i][rhs] = NAN;
  }

  // The three rows of the first node.
  static void BottomBlock(Node *n, int rhs, BlockRows s, double tm) {
    const Kin &k = KinOf(n, tm);
    Terminal *t1 = problem->terminal[1];
    const int type = problem->type;
    const bool dynstat = problem->dynstat != 0;
    const double dt = CurrentDynamicRun().lv.dt;
    Put(s, 1, 1, k.Om, rhs);

    if (Released(t1, tm)) {
      Put(s, 2, 1, k.e, rhs);
      Put(s, 3, 1, k.Sn, rhs);
      return;
    }
    const Anchor *an = t1->anchor;
    if (an && an->mu != 0) {
      DN Fh = ForceY(k);
      // The bottom carries the anchor's weight less the line's lift; a lifted
      // anchor has no friction left, never a negative one.
      DN normal = an->wet - ForceX(k);
      if (normal.v < 0) normal = Const<J>(0.0);
      DN Fr = -sign(Fh.v) * an->mu * normal;
      if (std::fabs(Fh.v) < std::fabs(Fr.v)) {
        Put(s, 2, 1, k.u, rhs);
        Put(s, 3, 1, k.v, rhs);
      } else {
        Put(s, 2, 1, (an->m + an->am) * (k.Vy - k.Vyo) / dt - Fh - Fr, rhs);
        Put(s, 3, 1, k.Vx, rhs);
      }
      return;
    }
    bool on_floor = n->x <= Bottom(n->y, 0.0);
    bool held = (an && (type != Deployment || dynstat)) || (type == Deployment && on_floor) ||
                (type == Towing && environment->depth != 0 && on_floor);
    if (held) {
      Put(s, 2, 1, k.u, rhs);
      Put(s, 3, 1, k.v, rhs);
      return;
    }
    if (type == Towing &&
        (t1->xspeed.value != 0 || t1->xspeed.expr || t1->yspeed.value != 0 || t1->yspeed.expr)) {
      double Sx, Sy;
      Speed(tm, t1, Sx, Sy, nullptr);
      Put(s, 2, 1, k.u - (k.c * Sx + k.s * Sy), rhs);
      Put(s, 3, 1, k.v - (k.c * Sy - k.s * Sx), rhs);
      return;
    }
    if (type == Deployment) {
      double Mb = an ? an->m + an->am : 0, Dt = an ? an->Cdt : 0, Dn = an ? an->Cdn : 0;
      Flow fl;
      CurrentAt(tm, n->x, n->y, &fl.Ux, &fl.Uy);
      FreeBodyRows(s, 2, 3, k, Mb, Dt, Dn, an ? an->wet : 0, 0, fl, 0, 0, rhs);
      return;
    }
    const Buoy *b = t1->buoy;
    double Mb = 0, Ab = 0, Dn = 0, Dt = 0, Wb = 0;
    if (b) {
      Mb = b->Mmma;
      Ab = b->Marma;
      Dn = b->Mdr;
      Dt = b->Cdn != 0 ? b->Mdr * b->Cdt / b->Cdn : 0;
      Wb = (b->w - b->buoyancy) + (n->segment ? n->segment->bottom_wet : 0);
    }
    Flow fl = BodyFlow(n, tm);
    double Thx = 0, Thy = 0;
    if (type == Towing) Thrust(tm, t1, Thx, Thy, nullptr);
    FreeBodyRows(s, 2, 3, k, Mb, Dt, Dn, Wb, Ab, fl, Thx, Thy, rhs);
  }

  // The top buoy's current: at the surface for floating buoys (Surface and
  // Drifter problems, which also feel the wind), at the node otherwise.
  static void TopCurrent(const Node *n, double tm, double *Uy, double *Fw) {
    const Buoy *b = problem->terminal[2]->buoy;
    double Ux;
    *Fw = 0;
    if (problem->type == Surface || problem->type == Drifter) {
      CurrentAt(tm, environment->depth, n->y, &Ux, Uy);
      if (b) WindDrag(tm, b, *Fw, nullptr);
    } else {
      CurrentAt(tm, n->x, n->y, &Ux, Uy);
    }
  }

  // Buoy rows of the top with the draft from the node's height; `waves`
  // adds the wave kinematics at the node; `Mdr` and `Marma` replace the
  // drag and inertia of the draft with `morison`.
  static void TopBuoyRows(BlockRows s, const Node *n, const Kin &k, double tm, bool morison, int rhs) {
    Buoy *b = problem->terminal[2]->buoy;
    if (!b) {
      Put(s, 1, 1, ForceX(k), rhs);
      Put(s, 2, 1, ForceY(k), rhs);
      return;
    }
    double draft = environment->surface - n->x;
    b->draft = draft;
    double Db, Ab = 0;
    Flow fl;
    if (morison) {
      Db = b->Mdr;
      Ab = b->Marma;
      fl = BodyFlow(n, tm);
    } else {
      Db = 0.5 * environment->rho * b->Cdn * ProjectedArea(b, draft);
    }
    double Uy, Fw;
    TopCurrent(n, tm, &Uy, &Fw);
    BuoyRows(s, 1, 2, k, b->Mmma, Db, Ab, BuoyancyAt(b, draft, k), b->w, fl, Uy, Fw, rhs);
  }

  static void TopBlock(Node *n, int rhs, int num_rows, BlockRows s, double tm) {
    const Kin &k = KinOf(n, tm);
    Terminal *t2 = problem->terminal[2];
    const int type = problem->type;
    const bool dynstat = problem->dynstat != 0;
    const int forcing = environment->forcing;
    const WaveState &ws = CurrentDynamicRun().waves;
    const double dt = CurrentDynamicRun().lv.dt;
    Put(s, 3, 1, k.Om, rhs);
    if (Released(t2, tm)) {
      Put(s, 1, 1, k.e, rhs);
      Put(s, 2, 1, k.Sn, rhs);
      return;
    }
    if (t2->anchor) {
      Put(s, 1, 1, k.u, rhs);
      Put(s, 2, 1, k.v, rhs);
      return;
    }
    if (type == Towing) {
      double Sx, Sy, wx, wy;
      Speed(tm, t2, Sx, Sy, nullptr);
      InputVelocity(ws, tm, n->x, n->y, 0, &wx, &wy, nullptr);
      double p = t2->pay.expr ? EvalCode(t2->pay.expr.get(), tm, k.T.v, k.u.v, 0.0) : t2->pay.value;
      Put(s, 1, 1, k.u + p - (k.c * (Sx + wx) + k.s * (Sy + wy)), rhs);
      Put(s, 2, 1, k.v - (k.c * (Sy + wy) - k.s * (Sx + wx)), rhs);
      return;
    }
    if (forcing == Force) {
      double Fx, Fy;
      InputVelocity(ws, tm, n->x, n->y, 0, &Fx, &Fy, nullptr);
      Put(s, 1, 1, t2->xforce + Fx - ForceX(k), rhs);
      Put(s, 2, 1, t2->yforce + Fy - ForceY(k), rhs);
      return;
    }
    if (forcing == Morison) {
      // A buoy under Morison forcing floats at the draft its height gives
      // (full buoyancy once it is under water), with the fixed drag and
      // inertia of the whole body.
      TopBuoyRows(s, n, k, tm, !(type == Deployment || dynstat), rhs);
      return;
    }
    if (type == Deployment || ((type == Surface || type == Subsurface) && dynstat)) {
      TopBuoyRows(s, n, k, tm, false, rhs);
      return;
    }
    if (forcing == Velocity || forcing == WaveFollower || forcing == LAMP) {
      double wx, wy;
      if (forcing == WaveFollower)
        WaveSurfaceVelocity(ws, tm, n->x, n->y, 0, &wx, &wy, nullptr);
      else
        InputVelocity(ws, tm, n->x, n->y, 0, &wx, &wy, nullptr);
      Put(s, 1, 1, k.Vx - wx, rhs);
      Buoy *b = t2->buoy;
      if (forcing == WaveFollower && (type == Surface || type == Drifter) && b) {
        // The buoy floats at the draft where its buoyancy carries its own
        // weight and the line's downward pull; a buoy pulled under is at its
        // full draft.
        DN Fx = ForceX(k);
        double draft = Draft(b->w + Fx.v, b, environment);
        if (draft < 0) draft = b->max_draft;
        b->draft = draft;
        double Db = 0.5 * environment->rho * b->Cdn * ProjectedArea(b, draft);
        double Fw = 0, Ux, Uy;
        WindDrag(tm, b, Fw, nullptr);
        CurrentAt(tm, environment->surface - draft, n->y, &Ux, &Uy);
        Put(s, 2, 1, b->Mmma * (k.Vy - k.Vyo) / dt + Db * SignedSquare(k.Vy - Uy) + ForceY(k) - Fw,
            rhs);
      } else {
        Put(s, 2, 1, k.Vy - wy, rhs);
      }
      return;
    }
    if (forcing == FroudeKrylov) {
      Buoy *b = t2->buoy;
      FroudeKrylovForce fk;
      if (!b || FroudeKrylovCoefficients(ws, tm, b, n->x, n->y, &fk) != 0) {
        if (!b) RunError("Froude-Krylov forcing needs a buoy at the top of the line");
        FailBlock(s, num_rows, rhs);
        return;
      }
      double Mb = b->m + b->am;
      double Db = 0.5 * environment->rho * b->Cdn * ProjectedArea(b, environment->surface - n->x);
      double wx, wy;
      WaveParticleVelocity(ws, tm, n->x, n->y, 0, &wx, &wy, nullptr);
      Put(s, 1, 1,
          ForceX(k) + fk.B * k.Vx + Mb * (k.Vx - k.Vxo) / dt - fk.F[1] +
              Db * SignedSquare(k.Vx - wx) - HeightForce(fk.netw, fk.dnetw_dx, k),
          rhs);
      Put(s, 2, 1, k.Vy, rhs);
      return;
    }
    // Spar forcing is refused before the run starts.
    FailBlock(s, num_rows, rhs);
  }

  static void BranchTerminalBlock(Node *n, int rhs, int num_rows, BlockRows s, double tm) {
    const Kin &k = KinOf(n, tm);
    Put(s, 1, 1, k.Om, rhs);
    if (num_rows < 3) return;
    Terminal *T = n->segment->branch->terminal;
    if (T->buoy) {
      Buoy *b = T->buoy;
      Flow fl = BodyFlow(n, tm);
      BuoyRows(s, 2, 3, k, b->Mmma, b->Mdr, b->Marma, BuoyancyAt(b, environment->depth - n->x, k),
               b->w, fl, fl.Uy, 0.0, rhs);
      return;
    }
    Put(s, 2, 1, k.u, rhs);
    Put(s, 3, 1, k.v, rhs);
  }

  // The joint between two segments (nm the last node of the lower one,
  // column block 1; n the first of the upper one, block 2) with the branch
  // nodes listed at the junction (blocks 3..).
  static void ConnectionBlock(Node *n, Node *nm, int rhs, BlockRows s, double tm) {
    const Segment *lower = nm->segment;
    const JunctionList *jl =
        (n->position == Junction && n->segment) ? &n->segment->junction : nullptr;
    const int M = jl ? jl->num_nodes : 0;
    const Kin &A = KinOf(nm, tm);
    const Kin &B = KinOf(n, tm);
    const Connector *C = lower->connector;

    if (!C && lower->connection == Spliced && M == 0) {
      // A continuous line: tension, shear, velocities, angle and curvature
      // carry over.
      s[1][rhs] = 0;
      PutPart(s, 1, 1, -A.T, rhs);
      PutPart(s, 1, 2, B.T, rhs);
      const DN *a[6] = {&A.e, &A.Sn, &A.u, &A.v, &A.phi, &A.Om};
      const DN *b[6] = {&B.e, &B.Sn, &B.u, &B.v, &B.phi, &B.Om};
      for (int i = 2; i <= 6; i++) {
        s[i][rhs] = 0;
        PutPart(s, i, 1, -*a[i - 1], rhs);
        PutPart(s, i, 2, *b[i - 1], rhs);
      }
      return;
    }

    const double dt = CurrentDynamicRun().lv.dt;
    const double mc = C ? C->m + C->am : 0, Dt = C ? C->Cdt : 0, Dn = C ? C->Cdn : 0;
    double Wc = (C ? C->wet : 0) + lower->top_wet + (n->segment ? n->segment->bottom_wet : 0);
    const double d = C ? C->d : 0;
    const double Ac = 1.5 * environment->rho * M_PI * d * d * d / 6.0;
    int type = problem->type;
    if ((type == Deployment || type == Surface) && environment->surface < n->x && Wc < 0)
      Wc *= std::tanh(50.0 * (environment->surface - n->x)) + 1.0;
    Flow fl = BodyFlow(n, tm);

    // Everything that meets at the joint: block, kinematics, sign of its pull.
    const int N = 2 + M;
    const Kin *kins[11] = {&A, &B};
    double pull[11] = {-1.0, 1.0};
    for (int a = 1; a <= M; a++) {
      const Node *j = jl->node[a];
      kins[1 + a] = &KinOf(j, tm);
      const Branch *br = j->segment ? j->segment->branch : nullptr;
      // A branch that leaves the joint pulls along its tangent, one that ends
      // there (a loop) against it, as in the static balance.
      pull[1 + a] = (br && br->last == j) ? -1.0 : 1.0;
    }
    double Vx = 0, Vy = 0, Vxo = 0, Vyo = 0;
    for (int i = 0; i < N; i++) {
      Vx += kins[i]->Vx.v / N;
      Vy += kins[i]->Vy.v / N;
      Vxo += kins[i]->Vxo / N;
      Vyo += kins[i]->Vyo / N;
    }
    // Body terms as functions of the mean velocity, with their slopes.
    double rx = mc * (Vx - Vxo) / dt - Ac * fl.ax + Dt * SignedSquare(Vx - fl.wx) + Wc;
    double gx = mc / dt + 2.0 * Dt * std::fabs(Vx - fl.wx);
    double ry = mc * (Vy - Vyo) / dt - Ac * fl.ay + Dn * SignedSquare(Vy - fl.Uy - fl.wy);
    double gy = mc / dt + 2.0 * Dn * std::fabs(Vy - fl.Uy - fl.wy);

    for (int i = 1; i <= 6 + 2 * M; i++) s[i][rhs] = 0;
    Put(s, 1, 1, A.Om, rhs);
    PutPart(s, 1, 2, Const<J>(0.0), rhs);
    Put(s, 2, 2, B.Om, rhs);
    PutPart(s, 2, 1, Const<J>(0.0), rhs);
    s[3][rhs] = rx;
    s[4][rhs] = ry;
    for (int i = 0; i < N; i++) {
      const Kin &k = *kins[i];
      int block = i + 1;
      PutPart(s, 3, block, -pull[i] * ForceX(k) + (gx / N) * k.Vx - (gx / N) * k.Vx.v, rhs);
      PutPart(s, 4, block, -pull[i] * ForceY(k) + (gy / N) * k.Vy - (gy / N) * k.Vy.v, rhs);
    }
    // Every node moves with the joint.
    for (int i = 0; i < N; i++) {
      if (i == 1) continue;
      int row = i == 0 ? 5 : 2 * (i - 1) + 5;
      const Kin &k = *kins[i];
      s[row][rhs] = 0;
      s[row + 1][rhs] = 0;
      PutPart(s, row, i + 1, k.Vx, rhs);
      PutPart(s, row, 2, -B.Vx, rhs);
      PutPart(s, row + 1, i + 1, k.Vy, rhs);
      PutPart(s, row + 1, 2, -B.Vy, rhs);
    }
  }

  // Size the caches for a run over nodes 1..num_nodes.
  static void Reset(int num_nodes) {
    g_kin.assign(num_nodes + 1, Kin());
    g_previous.assign(num_nodes + 1, PreviousLoads());
    g_share.assign(num_nodes + 1, NodeShare());
  }

  // The rows of one block of the relaxation system.
  static void Block(int eq_type, Node *n, Node *nm, int rhs, int num_rows, BlockRows s,
                    double tm) {
    ClearRows(s, num_rows, rhs);
    switch (eq_type) {
      case BottomBoundary:
        BottomBlock(n, rhs, s, tm);
        break;
      case TopBoundary:
        TopBlock(n, rhs, num_rows, s, tm);
        break;
      case BranchStart:
        Put(s, 1, 1, KinOf(n, tm).Om, rhs);
        break;
      case BranchTerminal:
        BranchTerminalBlock(n, rhs, num_rows, s, tm);
        break;
      case Connection:
      case Junction:
        ConnectionBlock(n, nm, rhs, s, tm);
        break;
      default:
        ElementBlock(n, nm, rhs, s, tm);
        break;
    }
  }
};

}  // namespace

void DynamicDifeq2D(int eq_type, Node *n, Node *nm, int /*ne*/, int rhs, int num_rows, BlockRows s,
                    Array1<Node *> & /*node*/, double tm, double /*dt*/,
                    double /*current_factor*/) {
  if (RelaxationNeedsJacobian())
    Rows2D<kNe>::Block(eq_type, n, nm, rhs, num_rows, s, tm);
  else
    Rows2D<0>::Block(eq_type, n, nm, rhs, num_rows, s, tm);
}

double BottomFriction(double mu, double Fb, double u) { return FrictionOf(mu, Fb, u); }

void GetXYDot(const Node *n, double *xdot, double *ydot) {
  const Levels &lv = CurrentDynamicRun().lv;
  double c, s, co, so;
  CosSin(n, false, &c, &s);
  CosSin(n, true, &co, &so);
  double Vx = n->Y[3] * c - n->Y[4] * s, Vy = n->Y[3] * s + n->Y[4] * c;
  double Vxo = n->Y_o[3] * co - n->Y_o[4] * so, Vyo = n->Y_o[3] * so + n->Y_o[4] * co;
  *xdot = (lv.omak * Vx + lv.ak * Vxo - lv.am * n->xdot_o) / lv.omam;
  *ydot = (lv.omak * Vy + lv.ak * Vyo - lv.am * n->ydot_o) / lv.omam;
}

void IntegrateTemporalXY(Node *start, double dt, double xdot, double ydot) {
  const Levels &lv = CurrentDynamicRun().lv;
  double unstretched = 0, stretched = 0;
  for (Node *j = start; j; j = j->next_active) {
    const Node *p = j->prev_active;
    double xj, yj, xp, yp, xjo, yjo, xpo, ypo;
    auto velocity = [](const Node *a, double *vx, double *vy, double *vxo, double *vyo) {
      double c, s, co, so;
      CosSin(a, false, &c, &s);
      CosSin(a, true, &co, &so);
      *vx = a->Y[3] * c - a->Y[4] * s;
      *vy = a->Y[3] * s + a->Y[4] * c;
      *vxo = a->Y_o[3] * co - a->Y_o[4] * so;
      *vyo = a->Y_o[3] * so + a->Y_o[4] * co;
    };
    velocity(j, &xj, &yj, &xjo, &yjo);
    velocity(p, &xp, &yp, &xpo, &ypo);
    double xd =
        (lv.omak * (xj + xp) + lv.ak * (xjo + xpo) - lv.am * (j->xdot_o + p->xdot_o)) / lv.omam -
        xdot;
    double yd =
        (lv.omak * (yj + yp) + lv.ak * (yjo + ypo) - lv.am * (j->ydot_o + p->ydot_o)) / lv.omam -
        ydot;
    j->x = j->x_o + dt * ((1 - lv.gamma) * j->xdot_o + lv.gamma * xd);
    j->y = j->y_o + dt * ((1 - lv.gamma) * j->ydot_o + lv.gamma * yd);
    j->z = 0;
    xdot = xd;
    ydot = yd;
    unstretched += p->ds;
    stretched += p->ds * ((j->Y[1] + p->Y[1]) / 2 + 1);
  }
  Diagnostic("total active lengths: unstretched = %g, stretched = %g\n", unstretched, stretched);
}

void IntegrateSpatialXY(Node *start) {
  if (!start || !start->prev_active) return;
  const Levels &lv = CurrentDynamicRun().lv;
  // The stretched tangent (1 + e)(cos phi, sin phi) of a node at the new
  // and the previous level; each node's is worked out once and carried to
  // the next element.
  struct Tangent {
    double x, y, xo, yo;
  };
  auto tangent = [](const Node *n) {
    double e = 1 + n->Y[1], eo = 1 + n->Y_o[1];
    double c, s, co, so;
    CosSin(n, false, &c, &s);
    CosSin(n, true, &co, &so);
    return Tangent{e * c, e * s, eo * co, eo * so};
  };
  const Node *carried = start->prev_active;  // the node `tp` belongs to
  Tangent tp = tangent(carried);
  for (Node *j = start; j; j = j->next_active) {
    const Node *p = j->prev_active;
    if (p != carried) tp = tangent(p);
    const Tangent tj = tangent(j);
    double h = p->ds / 2;
    j->x = p->x + (lv.omak * h * (tj.x + tp.x) + lv.ak * h * (tj.xo + tp.xo) -
                   lv.ak * (j->x_o - p->x_o)) /
                      lv.omak;
    j->y = p->y + (lv.omak * h * (tj.y + tp.y) + lv.ak * h * (tj.yo + tp.yo) -
                   lv.ak * (j->y_o - p->y_o)) /
                      lv.omak;
    j->z = 0;
    tp = tj;
    carried = j;
  }
}

namespace {

// Positions of the chain after `start` by the Analysis' integration.
void IntegrateChain(Node *start, double dt, double xdot, double ydot) {
  if (!start) return;
  if (analysis->integration == Temporal)
    IntegrateTemporalXY(start, dt, xdot, ydot);
  else
    IntegrateSpatialXY(start);
}

}  // namespace

void DynamicUpdate2D(Array1<Node *> &active, int num_active, double tm, double dt) {
  DynamicRun &run = CurrentDynamicRun();
  if (num_active < 1) return;
  const Levels &lv = run.lv;
  Node *a = active[1];
  Terminal *t1 = problem->terminal[1];
  const int type = problem->type;
  bool sliding = t1->anchor && t1->anchor->mu != 0;
  double xdot = 0, ydot = 0;
  if (type != Towing && type != Drifter && type != Deployment && !sliding && !Released(t1, tm)) {
    a->x = t1->x;
    a->y = t1->y;
  } else {
    GetXYDot(a, &xdot, &ydot);
    a->x = a->x_o + dt * ((1 - lv.gamma) * a->xdot_o + lv.gamma * xdot);
    a->y = a->y_o + dt * ((1 - lv.gamma) * a->ydot_o + lv.gamma * ydot);
  }
  a->z = 0;
  IntegrateChain(a->next_active, dt, xdot, ydot);
  for (int i = 1; i <= problem->num_branch; i++) {
    Branch *b = problem->branch[i];
    if (!b || b->num_segment < 1 || !b->segment[1] || !b->segment_from) continue;
    Node *first = b->segment[1]->first_active;
    const Node *from = b->segment_from->last_active;
    if (!first || !from) continue;
    first->x = from->x;
    first->y = from->y;
    first->z = 0;
    double fx = 0, fy = 0;
    if (analysis->integration == Temporal) GetXYDot(from, &fx, &fy);
    IntegrateChain(first->next_active, dt, fx, fy);
  }
}

namespace {

// The speed the whole line starts with: that of the moving end of a tow,
// a drifter or a cable being laid.
double StartSpeed() {
  switch (problem->type) {
    case Towing:
    case Drifter:
      return problem->terminal[2]->yspeed.value;
    case Deployment:
      return problem->terminal[1]->yspeed.value;
    default:
      return 0.0;
  }
}

int Start2D(Array1<Node> &node, int num_nodes, Array1<Node *> &active, int num_active) {
  if (environment->forcing == Spar)
    return RunError("Spar forcing needs a three-dimensional run (-3d)");
  const double V = StartSpeed();
  auto from_static = [V](Node *n) {
    n->Ys[1] = n->Y[1];
    n->Ys[2] = n->Y[2];
    n->Ys[3] = n->Y[3];
    n->Ys[4] = n->Y[4];
    double phi = n->Ys[3];
    double y[7] = {0, n->Ys[1], n->Ys[2], V * std::sin(phi), V * std::cos(phi), phi, n->Ys[4]};
    for (int j = 1; j <= kNe; j++) {
      n->Y[j] = n->Y_o[j] = y[j];
      n->Yd_o[j] = 0;
    }
    n->x_o = n->x;
    n->y_o = n->y;
    n->z_o = n->z = 0;
    n->xdot_o = 0;
    n->ydot_o = V;
    n->zdot_o = 0;
  };
  for (int k = 1; k <= num_active; k++) from_static(active[k]);
  // Nodes still on a spool take the state of the active node at their
  // segment's end until they come off it.
  for (int i = 1; i <= num_nodes; i++) {
    Node *n = &node[i];
    if (n->active || !n->segment) continue;
    const Node *first = n->segment->first_active, *last = n->segment->last_active;
    const Node *src = (first && n->number < first->number) ? first : last;
    if (!src) continue;
    for (int j = 1; j <= kNe; j++) {
      n->Y[j] = n->Y_o[j] = src->Y[j];
      n->Yd_o[j] = 0;
    }
    for (int j = 1; j <= 4; j++) n->Ys[j] = src->Ys[j];
  }
  int type = problem->type;
  Buoy *b = problem->terminal[2]->buoy;
  if ((type == Surface || type == Drifter || type == Deployment) && b)
    b->draft = environment->depth - active[num_active]->x;
  if (environment->forcing == FroudeKrylov && CheckFroudeKrylovBuoy(b) != 0) return 1;
  return 0;
}

void Finish2D(Array1<Node> &node, int num_nodes) {
  for (int i = 1; i <= num_nodes; i++) {
    Node &n = node[i];
    n.Ys[1] = n.Y[1];
    n.Ys[2] = n.Y[2];
    n.Ys[3] = n.Y[5];
    n.Ys[4] = n.Y[6];
  }
}

}  // namespace

int SolveDynamicProblem2D(Array1<Node> &node, int num_nodes, Array1<Node *> &active, int num_active,
                          gzFile out, const int *output_map, const Array1<int> &output_nodes,
                          int num_output_nodes, double sample_dt, double snap_dt, double buoy_dt,
                          int decimate) {
  if (!problem || !analysis || !environment || num_active < 1)
    return RunError("dynamic solution: no model to solve");
  DynamicEquations eq;
  eq.ne = kNe;
  eq.nb = 3;
  eq.nb_branch = 1;
  eq.nj_compat = 2;
  eq.scale = kDynamic2DScale;
  eq.held = kDynamic2DHeld;
  eq.difeq = DynamicDifeq2D;
  eq.update = DynamicUpdate2D;
  eq.twoD = 1;
  eq.start = Start2D;
  eq.finish = Finish2D;
  Rows2D<kNe>::Reset(num_nodes);
  Rows2D<0>::Reset(num_nodes);
  g_angle.assign(2 * static_cast<std::size_t>(num_nodes + 1), Angle());
  g_still = StillWater(environment) && !(problem->type == Deployment && problem->dynstat);
  return RunTimeLoop(eq, node, num_nodes, active, num_active, out, output_map, output_nodes,
                     num_output_nodes, sample_dt, snap_dt, buoy_dt, decimate);
}
