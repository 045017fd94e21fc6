// End-condition resolution of the static solutions by problem type: anchor
// positions, start depth of a towed body, the angle of an applied tension,
// the draft of a surface buoy and the drift speed of a drifter.
#include "solver/resolve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "setup/buoyancy.h"
#include "solver/error.h"
#include "solver/expressions.h"
#include "solver/static_3d.h"
#include "solver/tension.h"

namespace {

// Bracketing state of one resolver, kept from one outer step to the next.
struct Bracket {
  double x1 = 0, x2 = 0;       // bracket points
  double fx1 = 0, fx2 = 0;     // their mismatches
  double fx3 = 0;              // newest mismatch
  double prev_fx = 0;          // mismatch of the previous step
  int found_second_limit = 0;  // the mismatch has changed sign
};

Bracket g_start_depth, g_webster, g_buoy, g_speed;

double OuterRelaxation() { return analysis ? analysis->outer_relaxation : 0; }
double OuterTolerance() { return analysis ? analysis->outer_tolerance : 0; }

// Horizontal current (along y) at height x.
double HorizontalCurrent(double x) {
  double u, v, w;
  Current(0, x, 0, 0, u, v, w);
  return v;
}

// Drag 1/2 rho S Cd v |v|.
double Drag(double S, double Cd, double v) {
  return 0.5 * environment->rho * S * Cd * v * std::fabs(v);
}

// Secant step through (x1, f1) and (x2, f2); x2 when the line is flat.
double Secant(double x1, double f1, double x2, double f2) {
  if (f2 == f1) return x2;
  return x2 - f2 * (x2 - x1) / (f2 - f1);
}

}  // namespace

namespace {

// Secant state of the positioned ends: the best forces so far (the base
// of the next step) with their position errors, the current estimate G of
// the inverse Jacobian (force change per metre of position error, dense,
// row major) and the largest step the next one may take.
struct AnchorSecant {
  const Problem *problem = nullptr;  // the model the state belongs to
  int n = 0;                         // unknowns: 2 or 3 per positioned end
  std::vector<double> force, error, G;
  double radius = 0;
  std::vector<double> set;  // the forces this resolver last stored
};

AnchorSecant g_anchor;

// The terminals whose forces place their ends: the second terminal of the
// main line, then every anchored branch terminal (with its last node).
// `number` holds the branch number of each end (0 for the main line).
void PositionedEnds(const Array1<Node *> &node, int nn, std::vector<Terminal *> &ends,
                    std::vector<const Node *> &lasts, std::vector<int> &number) {
  ends.push_back(problem->terminal[2]);
  lasts.push_back(node[nn]);
  number.push_back(0);
  for (int i = 1; i <= problem->num_branch; i++) {
    Branch *b = problem->branch[i];
    if (!b || !b->terminal || !b->terminal->anchor || !b->last) continue;
    ends.push_back(b->terminal);
    lasts.push_back(b->last);
    number.push_back(i);
  }
}

}  // namespace

int ResolveAnchor(Array1<Node *> &node, int nn, int twoD, int step) {
  Terminal *t2 = problem->terminal[2];
  const Node *last = node[nn];
  double ds = nn >= 2 ? node[nn - 1]->ds : 0;
  if (ds <= 0) ds = 1.0;
  double mx = last->x - t2->x, my = last->y - t2->y, mz = twoD ? 0.0 : last->z - t2->z;
  double ex = std::fabs(mx) / ds, ey = std::fabs(my) / ds, ez = std::fabs(mz) / ds;
  DisplayAuxError(std::max(ex, std::max(ey, ez)));
  double tol = OuterTolerance();
  if (ex <= tol && ey <= tol && ez <= tol) return 1;
  double rlx = OuterRelaxation();

  // The forces of all positioned ends and the position errors they give.
  std::vector<Terminal *> ends;
  std::vector<const Node *> lasts;
  std::vector<int> number;
  PositionedEnds(node, nn, ends, lasts, number);
  const int per = twoD ? 2 : 3;
  const int n = per * static_cast<int>(ends.size());
  std::vector<double> F(n), m(n);
  for (size_t e = 0; e < ends.size(); e++) {
    double *f = &F[per * e], *r = &m[per * e];
    f[0] = ends[e]->xforce;
    f[1] = ends[e]->yforce;
    r[0] = lasts[e]->x - ends[e]->x;
    r[1] = lasts[e]->y - ends[e]->y;
    if (!twoD) {
      f[2] = ends[e]->zforce;
      r[2] = lasts[e]->z - ends[e]->z;
    }
  }

  // A new sequence starts from the model's relaxation as the gain: at the
  // first outer step, for another model or layout, or when someone else
  // has moved the forces since this resolver set them.
  AnchorSecant &st = g_anchor;
  auto norm = [](const std::vector<double> &v) {
    double sum = 0;
    for (double a : v) sum += a * a;
    return std::sqrt(sum);
  };
  bool fresh = step == 1 || st.problem != problem || st.n != n || st.set != F;
  if (fresh) {
    st.problem = problem;
    st.n = n;
    st.G.assign(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; i++) st.G[i * n + i] = rlx;
    st.radius = HUGE_VAL;
    st.force = F;
    st.error = m;
  } else {
    // Broyden's update of the inverse Jacobian from the step s from the
    // base forces and the change y of the position errors it caused:
    //   G += (s - G y) (s' G) / (s' G y).
    std::vector<double> s(n), Gy(n, 0.0), sG(n, 0.0);
    for (int i = 0; i < n; i++) s[i] = F[i] - st.force[i];
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        Gy[i] += st.G[i * n + j] * (m[j] - st.error[j]);
        sG[j] += s[i] * st.G[i * n + j];
      }
    double den = 0;
    for (int i = 0; i < n; i++) den += s[i] * Gy[i];
    if (std::fabs(den) > 1e-12 * norm(s) * norm(Gy) && den != 0) {
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) st.G[i * n + j] += (s[i] - Gy[i]) * sG[j] / den;
    }
    // A step that made the errors smaller becomes the new base and the
    // next step may be longer; otherwise the next step starts again from
    // the base, with the better estimate and half the length, so that an
    // estimate far from the truth (a poor first gain) cannot run away.
    double len = norm(s);
    if (norm(m) < norm(st.error)) {
      st.force = F;
      st.error = m;
      st.radius = std::max(st.radius, 2 * len);
    } else {
      st.radius = len / 2;
    }
  }
  std::vector<double> d(n, 0.0);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) d[i] += st.G[i * n + j] * st.error[j];
  double len = norm(d), scale = len > st.radius ? st.radius / len : 1.0;
  for (int i = 0; i < n; i++) F[i] = st.force[i] - scale * d[i];
  for (size_t e = 0; e < ends.size(); e++) {
    const double *f = &F[per * e];
    ends[e]->xforce = f[0];
    ends[e]->yforce = f[1];
    if (!twoD) ends[e]->zforce = f[2];
    if (e > 0)
      DisplayMessage("branch %d anchor: z = %g, x = %g, y = %g", number[e], lasts[e]->x,
                     lasts[e]->y, lasts[e]->z);
  }
  st.set = F;
  return 0;
}

void ResolveAnchoredBranches(Array1<Node *> & /*node*/, double rlx, int twoD) {
  for (int i = 1; i <= problem->num_branch; i++) {
    Branch *b = problem->branch[i];
    if (!b || !b->terminal || !b->terminal->anchor || !b->last) continue;
    Terminal *T = b->terminal;
    const Node *L = b->last;
    T->xforce -= rlx * (L->x - T->x);
    T->yforce -= rlx * (L->y - T->y);
    if (!twoD) T->zforce -= rlx * (L->z - T->z);
    DisplayMessage("branch %d anchor: z = %g, x = %g, y = %g", i, L->x, L->y, L->z);
  }
}

int AnchoredBranchesInPlace(int twoD) {
  double tol = OuterTolerance();
  int in_place = 1;
  for (int i = 1; i <= problem->num_branch; i++) {
    const Branch *b = problem->branch[i];
    if (!b || !b->terminal || !b->terminal->anchor || !b->last) continue;
    const Node *L = b->last;
    double ds = L->prev_active && L->prev_active->ds > 0 ? L->prev_active->ds : 1.0;
    double ex = std::fabs(L->x - b->terminal->x) / ds, ey = std::fabs(L->y - b->terminal->y) / ds;
    double ez = twoD ? 0.0 : std::fabs(L->z - b->terminal->z) / ds;
    DisplayAuxError(std::max(ex, std::max(ey, ez)));
    if (ex > tol || ey > tol || ez > tol) in_place = 0;
  }
  return in_place;
}

int ResolveStartDepth(Array1<Node *> &node, int num_nodes, int it) {
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  Bracket &st = g_start_depth;
  if (it == 1) st = Bracket{};
  double d = environment->surface - node[1]->x;
  double g = d - Profile(0);
  double span = node[num_nodes]->s;
  double err = span > 0 ? std::fabs(g) / span : std::fabs(g);
  DisplayAuxError(err);
  if (err < OuterTolerance()) return 1;

  double xbar = t1->xthrust.value;
  if (it == 1) {
    // First try the largest lift the body can make, toward the target.
    st.x1 = xbar;
    st.fx1 = g;
    double V = t2->yspeed.value;
    double Cl = t1->buoy ? t1->buoy->Cl : 0;
    xbar = g < 0 ? -Cl * V * V : Cl * V * V;
  } else if (it == 2) {
    st.x2 = xbar;
    st.fx2 = g;
    if (g < 0 && st.fx1 < 0) {
      SetError(ErrTargetDepth);
      DisplayMessage("cannot reach target depth, max depth is %g", d);
      return -1;
    }
    if (g > 0 && st.fx1 > 0) {
      SetError(ErrTargetDepth);
      DisplayMessage("cannot reach target depth, min depth is %g", d);
      return -1;
    }
    st.prev_fx = st.fx1;
    xbar = Secant(st.x1, st.fx1, xbar, g);
  } else {
    // Regula falsi, Illinois variant: halve the stale end's mismatch.
    st.fx3 = g;
    if (g * st.fx1 < 0) {
      st.x2 = xbar;
      st.fx2 = g;
      if (g * st.prev_fx > 0) st.fx1 /= 2;
    } else {
      st.x1 = xbar;
      st.fx1 = g;
      if (g * st.prev_fx > 0) st.fx2 /= 2;
    }
    st.prev_fx = g;
    xbar = Secant(st.x1, st.fx1, st.x2, st.fx2);
  }
  t1->xthrust.value = xbar;
  return 0;
}

int ResolveWebster(int it, Array1<Node *> &node, int nn, int /*twoD*/) {
  Terminal *t2 = problem->terminal[2];
  Bracket &st = g_webster;
  if (it == 1) st = Bracket{};
  const Node *last = node[nn];
  double f = last->x - t2->x;
  DisplayAuxError(std::fabs(f));
  if (std::fabs(f) <= OuterTolerance()) return 1;
  double phi = t2->phi, next;
  double rlx = OuterRelaxation();
  if (it == 1) {
    st.x1 = phi;
    st.fx1 = f;
    if (analysis->static_initial_guess == Catenary)
      next = 0.5;
    else
      next = f < 0 ? phi * rlx : phi / rlx;
  } else if (it == 2) {
    st.x2 = phi;
    st.fx2 = f;
    next = Secant(st.x1, st.fx1, st.x2, st.fx2);
  } else {
    if (f * st.fx1 < 0) {
      st.x2 = phi;
      st.fx2 = f;
    } else {
      st.x1 = phi;
      st.fx1 = f;
    }
    next = Secant(st.x1, st.fx1, st.x2, st.fx2);
  }
  t2->phi = next;
  DisplayMessage("x = %g, phi_o = %g, phi = %g", last->x, phi, next);
  t2->xforce = t2->tension * std::cos(next);
  t2->yforce = t2->tension * std::sin(next);
  return 0;
}

double ResolveBuoy(Array1<Node *> &node, int nn, int step, int twoD) {
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  Buoy *b = t2->buoy;
  if (!b) return -1.0;
  Bracket &st = g_buoy;
  if (step == 1) st = Bracket{};
  const Node *last = node[nn];
  double d = environment->surface - last->x;
  double e = d - b->draft;
  DisplayMessage("d' = %g, d = %g, e = %g", b->draft, d, e);
  double err = b->draft != 0 ? std::fabs(e / b->draft) : std::fabs(e);
  DisplayAuxError(err);
  if (err < OuterTolerance()) return err;

  double rlx = OuterRelaxation();
  if (step == 1) {
    st.x1 = b->draft;
    st.fx1 = d - st.x1;
    st.found_second_limit = 0;
    if (analysis->static_initial_guess == Catenary) {
      // The start used the largest draft: deeper still means submerged.
      if (st.fx1 > 0) {
        DisplayMessage("buoy submerged at max draft");
        SetError(ErrBuoySubmerged);
        return 0;
      }
      b->draft = st.x1 * rlx;
    } else {
      b->draft = st.fx1 < -1e-12 ? st.x1 * rlx : st.x1 / rlx;
    }
  } else if (!st.found_second_limit) {
    st.x2 = b->draft;
    st.fx2 = d - st.x2;
    if (b->draft == b->min_draft && st.fx2 < -1e-12) {
      DisplayMessage("buoy not in water at min draft");
      SetError(ErrBuoyOutOfWater);
      return 0;
    }
    if (st.fx1 * st.fx2 <= 1e-12) {
      st.found_second_limit = 1;
      b->draft = (st.x1 + st.x2) / 2;
      DisplayMessage("2nd limit: x1 = %g, x2 = %g, draft = %g", st.x1, st.x2, b->draft);
    } else {
      if (st.fx2 >= -1e-12) {
        b->draft = st.x2 / rlx;
      } else {
        st.x1 = st.x2;
        b->draft = st.x2 * rlx;
      }
      if (b->draft < b->min_draft) b->draft = b->min_draft;
    }
  } else {
    // A bracket far narrower than the tolerance has found the draft: what
    // mismatch remains is the relaxation's (each solve stops within its own
    // tolerance), which no draft can remove.
    if (std::fabs(st.x1 - st.x2) <= 1e-3 * OuterTolerance() * std::fabs(b->draft)) {
      DisplayMessage("draft found within %g; the remaining %g m is the solution's accuracy",
                     std::fabs(st.x1 - st.x2), e);
      return 0.0;
    }
    // Bisection between the two limits.
    st.fx3 = d - b->draft;
    Diagnostic("Before: fx3 = %g, fx1 = %g, x1 = %g, x2 = %g, b -> draft = %g\n", st.fx3, st.fx1,
               st.x1, st.x2, b->draft);
    if (st.fx1 * st.fx3 >= -1e-12) {
      st.x1 = b->draft;
      st.fx1 = st.fx3;
    } else {
      st.x2 = b->draft;
    }
    b->draft = (st.x1 + st.x2) / 2;
    Diagnostic("After: fx3 = %g, fx1 = %g, x1 = %g, x2 = %g, b -> draft = %g\n", st.fx3, st.fx1,
               st.x1, st.x2, b->draft);
  }

  // Forces of the buoy at its new draft.
  double u, v, w;
  Current(0, std::min(last->x, environment->surface), last->y, last->z, u, v, w);
  if (problem->type == Deployment) {
    v -= t1->yspeed.value;
    w -= t1->zspeed.value;
  }
  double A = ProjectedArea(b, b->draft);
  t2->xforce = Buoyancy(b, b->draft) - b->w;
  if (twoD) {
    t2->yforce = Drag(A, b->Cdn, v);
  } else {
    // The drag follows the direction of the horizontal current.
    double k = 0.5 * environment->rho * A * b->Cdn * std::hypot(v, w);
    t2->yforce = k * v;
    t2->zforce = k * w;
  }
  ResolveAnchoredBranches(node, 20.0, twoD);
  return err;
}

int ResolveSpeed(Array1<Node *> &node, const double * /*Y*/, int nn, int step) {
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  Buoy *b = t2->buoy, *b1 = t1->buoy;
  if (!b || !b1) return 1;
  Bracket &st = g_speed;
  if (step == 1) st = Bracket{};
  const Node *last = node[nn];
  double e = last->Y[1], Sn = last->Y[2], phi = last->Y[3];
  double T = Tension(e, last->material);
  double Fx = T * std::cos(phi) - Sn * std::sin(phi);
  double Fy = T * std::sin(phi) + Sn * std::cos(phi);
  b->draft = Draft(Fx + b->w, b);
  if (b->draft < 0) b->draft = b->max_draft;

  double v = HorizontalCurrent(environment->depth);
  double V = t2->yspeed.value;
  double D = Drag(ProjectedArea(b, b->draft), b->Cdn, v - V);
  double r = D - Fy;
  double err = b1->w != 0 ? std::fabs(r / b1->w) : std::fabs(r);
  Diagnostic("Fy = %g, drag = %g, V = %g, vack = %g, draft = %g, Fx = %g\n", -Fy, D, V, v, b->draft,
             Fx);
  DisplayMessage("err = %g, V' = %g", err, V);
  DisplayAuxError(err);
  if (err < OuterTolerance()) return 1;

  double rlx = OuterRelaxation();
  if (step == 1) {
    st.x1 = V;
    st.fx1 = r;
    st.found_second_limit = 0;
    V *= rlx;
  } else if (!st.found_second_limit) {
    st.x2 = V;
    st.fx2 = r;
    if (r * st.fx1 > 0) {
      st.x1 = V;
      V *= rlx;
    } else {
      Diagnostic("step %d, found second limit: V = %g\n", step, V);
      st.found_second_limit = 1;
      st.prev_fx = st.fx1;
      V = (st.x1 + st.x2) / 2;
    }
  } else {
    st.fx3 = r;
    if (r * st.fx1 < 0) {
      st.x2 = V;
      st.fx2 = r;
    } else {
      st.x1 = V;
      st.fx1 = r;
    }
    st.prev_fx = st.fx3;
    V = (st.x1 + st.x2) / 2;
  }
  t2->yspeed.value = V;
  double v1 = HorizontalCurrent(node[1]->x) - V;
  t1->yforce = Drag(b1->S, b1->Cdn, v1);
  return 0;
}

int ResolveSpeed3D(Array1<Node *> &node, const double * /*Y*/, int nn, int /*step*/) {
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  Buoy *b = t2->buoy, *b1 = t1->buoy;
  if (!b || !b1) return 1;
  double V = t2->yspeed.value, W = t2->zspeed.value;
  if (V == 0 && W == 0) return 1;
  const Node *first = node[1], *last = node[nn];
  double F[3];
  NodeForce3D(last, F);
  b->draft = Draft(F[0] + b->w, b);
  if (b->draft < 0) b->draft = b->max_draft;

  // Mismatch of the horizontal forces on the surface buoy: its drag in the
  // surface current and the wind against the pull of the line.
  double u, v, w, Wy = 0, Wz = 0;
  Current(0, environment->depth, 0, 0, u, v, w);
  WindDrag(0, b, Wy, &Wz);
  const double rho = environment->rho;
  const double kb = rho * ProjectedArea(b, b->draft) * b->Cdn;  // 2 x drag per speed^2
  const double ry = v - V, rz = w - W, rel = std::hypot(ry, rz);
  double ey = 0.5 * kb * rel * ry + Wy - F[1];
  double ez = 0.5 * kb * rel * rz + Wz - F[2];
  double err = std::hypot(ey, ez) / (b1->w != 0 ? std::fabs(b1->w) : 1.0);

  // Drift faster and the buoy's drag falls while the drogue, in slower
  // water below, pulls the line back harder: the mismatch falls at the
  // rate of both drags' derivatives, the Newton step of the next speed.
  double u1, v1, w1;
  Current(0, first->x, first->y, first->z, u1, v1, w1);
  const double k1 = rho * b1->S * b1->Cdn;
  double rate = kb * rel + k1 * std::hypot(v1 - V, w1 - W);
  rate = std::max(rate, 0.01 * (kb + k1));
  double Vn = V + ey / rate, Wn = W + ez / rate;
  DisplayMessage("e=%g, Vg=%g, Vs=%g, Wg=%g, Ws=%g", err, V, Vn, W, Wn);
  DisplayAuxError(err);
  if (err < OuterTolerance()) return 1;

  t2->yspeed.value = Vn;
  t2->zspeed.value = Wn;
  double k = 0.5 * rho * b1->S * b1->Cdn * std::hypot(v1 - Vn, w1 - Wn);
  t1->yforce = k * (v1 - Vn);
  t1->zforce = k * (w1 - Wn);
  return 0;
}
