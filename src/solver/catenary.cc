// Catenary starting estimate: equivalent uniform lines, the end forces of
// an elastic catenary through a given span, and the estimate of the main
// line and the branches by problem type.
#include "solver/catenary.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "setup/buoyancy.h"
#include "solver/error.h"
#include "solver/expressions.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Angle of the applied tension from the vertical that a tensioned line
// starts from: nearly horizontal, 88.2 degrees.
constexpr double kWebsterStartAngle = 1.539996398818526;
constexpr int kCatenaryIterations = 1000;

// Drag force 1/2 rho S Cd v |v|.
double Drag(double S, double Cd, double v) {
  return 0.5 * environment->rho * S * Cd * v * std::fabs(v);
}

// Azimuth of the horizontal force (Py, Pz): 0 along +y, -pi along -y.
double Azimuth(double Py, double Pz) {
  if (std::fabs(Py) > 1e-6 && std::fabs(Pz) < 1e-6) return Py > 0 ? 0.0 : -kPi;
  if (std::fabs(Pz) > 1e-6 && std::fabs(Py) < 1e-6) return Pz > 0 ? kPi / 2 : -kPi / 2;
  return std::atan2(Pz, Py);
}

// Fail the estimate with error code ErrCatenary.
int CatenaryFailure(const char *text) {
  SetError(ErrCatenary);
  return RunError("%s", text);
}

// Root of the increasing or decreasing f on [lo, hi] by bisection.
template <typename F>
double Bisect(double lo, double hi, F f) {
  double flo = f(lo);
  for (int i = 0; i < 200; i++) {
    double mid = 0.5 * (lo + hi), fm = f(mid);
    if ((fm < 0) == (flo < 0)) {
      lo = mid;
      flo = fm;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

// End forces of a line whose lower end lies on a frictionless floor, for
// when the free catenary through the span would leave that end downward:
// a grounded length lies flat along the floor carrying the horizontal force
// H, and the suspended length Ls rises from a horizontal touchdown to the
// upper end, which it reaches x above and y across the lower end:
//   x = (H/w) [sqrt(1 + (w Ls/H)^2) - 1] + w Ls^2 / (2 EA)
//   y = (L - Ls)(1 + H/EA) + (H/w) asinh(w Ls/H) + H Ls/EA.
// Returns false when the line is too short to lie on the floor at all.
bool GroundedForces(double w, double EA, double L, double x, double y, double *H, double *V) {
  if (w <= 0 || L <= 0 || x <= 0 || y <= 0) return false;
  double c = EA > 0 ? 1 / EA : 0;
  auto height = [&](double h, double Ls) {
    double a = w * Ls / h;
    return (h / w) * (std::sqrt(1 + a * a) - 1) + w * Ls * Ls * c / 2 - x;
  };
  const double Hlo = 1e-9 * w * L, Hhi = 1e9 * w * L;
  // The horizontal force that lifts a suspended length Ls to the height x.
  auto force = [&](double Ls) {
    if (height(Hlo, Ls) <= 0) return Hlo;
    return Bisect(Hlo, Hhi, [&](double h) { return height(h, Ls); });
  };
  auto across = [&](double Ls) {
    double h = force(Ls);
    return (L - Ls) * (1 + h * c) + (h / w) * std::asinh(w * Ls / h) + h * Ls * c - y;
  };
  // All of the line hanging falls short of the span: it does not touch.
  if (across(L) < 0 || across(x) > 0) return false;
  double Ls = Bisect(x, L, across);
  *H = force(Ls);
  *V = w * Ls;
  return true;
}

}  // namespace

void EquivalentWeight(Segment *const *seg, int ns, double *w0, double *EA, double *length) {
  double L = 0, W = 0, compliance = 0;
  for (int i = 1; i <= ns; i++) {
    const Segment *sg = seg[i];
    const Material *m = sg->material;
    double weight = sg->length * (m ? m->wet : 0);
    if (sg->connector) weight += sg->connector->wet;
    for (unsigned a = 1; a <= sg->num_attach && a <= sg->attach.size(); a++) {
      const Attachment &at = sg->attach[a];
      if (at.object) weight += at.num_nodes * at.object->wet;
    }
    L += sg->length;
    W += weight;
    if (m && m->EA != 0) compliance += sg->length / m->EA;
  }
  Diagnostic("Equivalent weight (excluding terminals) = %g\n", W);
  *length = L;
  *EA = compliance > 0 ? L / compliance : 0;
  *w0 = L > 0 ? W / L : 0;
}

void CatenaryForces(double w0, double EA, double L, double x, double y, double *Hr, double *Vr) {
  double w = w0 != 0 ? w0 : 1e-6;
  double W = w * L;
  double Y = std::fabs(y);
  double c = EA > 0 ? L / EA : 0;  // compliance of the whole line
  double tol = analysis && analysis->static_tolerance > 0 ? analysis->static_tolerance : 1e-10;
  // Span of the elastic catenary: the inextensible shape plus the stretch
  // of the horizontal force and of the mean vertical force V - W/2.
  auto span = [&](double H, double V, double &f, double &g) {
    double a = V / H, b = (V - W) / H;
    f = (H / w) * (std::asinh(a) - std::asinh(b)) + H * c - Y;
    g = (H / w) * (std::sqrt(1 + a * a) - std::sqrt(1 + b * b)) + (V - W / 2) * c - x;
  };
  double H = std::fabs(W), V = W / 2;
  if (H == 0) H = 1.0;
  bool converged = false;
  for (int it = 0; it < kCatenaryIterations; it++) {
    double a = V / H, b = (V - W) / H;
    double ra = std::sqrt(1 + a * a), rb = std::sqrt(1 + b * b);
    double f, g;
    span(H, V, f, g);
    double fH = (std::asinh(a) - std::asinh(b)) / w - (a / ra - b / rb) / w + c;
    double fV = (1 / ra - 1 / rb) / w;
    double gH = (1 / ra - 1 / rb) / w;
    double gV = (a / ra - b / rb) / w + c;
    double det = fH * gV - fV * gH;
    if (det == 0 || !std::isfinite(det)) break;
    double dH = -(f * gV - fV * g) / det;
    double dV = -(fH * g - gH * f) / det;
    // Damped step: keep H positive and do not let the span error grow, so
    // that a start far from the answer (a nearly vertical span) still
    // converges.
    double r0 = std::hypot(f, g), t = 1.0;
    for (int k = 0; k < 40; k++, t *= 0.5) {
      double Hn = H + t * dH, Vn = V + t * dV, fn, gn;
      if (Hn <= 0) continue;
      span(Hn, Vn, fn, gn);
      if (std::isfinite(fn) && std::isfinite(gn) && std::hypot(fn, gn) <= r0) break;
    }
    dH *= t;
    dV *= t;
    if (H + dH <= 0) dH = -0.9 * H;
    H += dH;
    V += dV;
    double rv = V != 0 ? std::fabs(dV / V) : std::fabs(dV / H);
    if (std::fabs(dH / H) < tol && rv < tol) {
      converged = true;
      break;
    }
  }
  if (!converged) DisplayMessage("warning: didn't converge in cat force");
  *Hr = y < 0 ? -H : H;
  *Vr = V;
}

int InitialGuess(CatenarySolver solve, Array1<Node *> &n, int np) {
  Problem *p = problem;
  Terminal *t1 = p->terminal[1], *t2 = p->terminal[2];
  Buoy *b = t2->buoy;

  // The main line as one uniform line.
  std::vector<Segment *> segs(1, nullptr);
  for (Segment *sg = static_cast<Segment *>(TreeFirst(p->segment_tree)); sg; sg = sg->next)
    segs.push_back(sg);
  double w0, EA, L;
  EquivalentWeight(segs.data(), static_cast<int>(segs.size()) - 1, &w0, &EA, &L);
  double W = w0 * L;

  double Px = t2->xforce, Py = t2->yforce, Pz = t2->zforce;
  double u, v, w;
  switch (p->type) {
    case General:
      break;
    case Surface: {
      if (!b) return CatenaryFailure("surface problems need a buoy at the second terminal");
      double A = ProjectedArea(b, b->draft);
      Current(0, environment->depth, 0, 0, u, v, w);
      Px = Buoyancy(b, b->draft) - b->w;
      Py = Drag(A, b->Cdn, v);
      Pz = Drag(A, b->Cdn, w);
      break;
    }
    case Subsurface:
      if (!b) return CatenaryFailure("subsurface problems need a buoy at the second terminal");
      Current(0, L, 0, 0, u, v, w);
      Px = b->buoyancy - b->w;
      Py = Drag(b->S, b->Cdn, v);
      Pz = Drag(b->S, b->Cdn, w);
      Diagnostic("current = %g %g\n", v, w);
      Diagnostic("forst = %g %g\n", Py, Pz);
      break;
    case Horizontal:
    case Riser: {
      double dx = t2->x - t1->x, dy = t2->y - t1->y, dz = t2->z - t1->z;
      double h = std::hypot(dy, dz);
      double H, V;
      CatenaryForces(w0, EA, L, dx, h, &H, &V);
      // A line that would leave an anchor on a bearing floor downward lies
      // along the floor instead: start from the forces of that shape.
      if (V < w0 * L && environment->depth != 0 && environment->bottom_stiffness > 0 &&
          t1->x <= Bottom(t1->y, t1->z) + 1e-9) {
        double Hg, Vg;
        if (GroundedForces(w0, EA, L, dx, h, &Hg, &Vg)) {
          H = Hg;
          V = Vg;
        }
      }
      Px = V;
      Py = h > 0 ? H * dy / h : 0;
      Pz = h > 0 ? H * dz / h : 0;
      break;
    }
    case Towing: {
      environment->surface = environment->depth != 0 ? environment->depth : L;
      Current(0, environment->surface - L, 0, 0, u, v, w);
      v -= t2->yspeed.value;
      w -= t2->zspeed.value;
      Diagnostic("%g %g %g\n", u, v, w);
      const Buoy *body = t1->buoy;
      double B = body ? body->w - body->buoyancy : 0;
      if (n[1]->segment) B += n[1]->segment->bottom_wet;
      double Dy = body ? Drag(body->S, body->Cdn, v) : 0;
      double Dz = body ? Drag(body->S, body->Cdn, w) : 0;
      double tx, ty, tz;
      Thrust(0, t1, tx, ty, &tz);
      if (t1->profile.expr || t1->profile.value != 0) {
        tx = 0;
        t1->xthrust.value = 0;
      }
      t1->xforce = B;
      t1->yforce = Dy;
      t1->zforce = Dz;
      Px = B + W - tx;
      Py = -(Dy + ty);
      Pz = -(Dz + tz);
      break;
    }
    case Drifter: {
      if (!b || !t1->buoy) return CatenaryFailure("drifter problems need a buoy at each terminal");
      const Buoy *drogue = t1->buoy;
      double B = drogue->w - drogue->buoyancy;
      Px = B + W;
      double s = environment->depth != 0 ? environment->depth : L;
      environment->surface = s;
      double speed = 0, theta = 0;
      if (t2->yspeed.value == 0 && t2->zspeed.value == 0) {
        // Drift with the fastest current met along the depth of the line.
        double best = 0;
        if (s >= 0 && np > 0) {
          for (int i = 0; i * s / np <= s; i++) {
            double X = i * s / np;
            Current(0, X, 0, 0, u, v, w);
            double mag = std::hypot(v, w);
            if (mag > best) {
              best = mag;
              theta = std::atan2(w, v);
            }
            if (s == 0) break;
          }
        }
        speed = 1.001 * best;
      } else {
        speed = std::hypot(t2->yspeed.value, t2->zspeed.value);
        theta = std::atan2(t2->zspeed.value, t2->yspeed.value);
      }
      t2->yspeed.value = speed * std::cos(theta);
      t2->zspeed.value = speed * std::sin(theta);
      Current(0, 0, 0, 0, u, v, w);
      v -= t2->yspeed.value;
      w -= t2->zspeed.value;
      double Dy = Drag(drogue->S, drogue->Cdn, v), Dz = Drag(drogue->S, drogue->Cdn, w);
      t1->xforce = B;
      t1->yforce = Dy;
      t1->zforce = Dz;
      Py = -Dy;
      Pz = -Dz;
      b->draft = Draft(Px + b->w, b);
      if (b->draft > b->max_draft || b->draft < 0)
        return CatenaryFailure("not have enough draft to support system weight");
      b->S = ProjectedArea(b, b->draft);
      break;
    }
    case Deployment: {
      if (!b) return CatenaryFailure("deployment problems need a buoy at the second terminal");
      double A = ProjectedArea(b, b->draft);
      Current(0, environment->depth, 0, 0, u, v, w);
      v -= t1->yspeed.value;
      w -= t1->zspeed.value;
      Px = Buoyancy(b, b->draft) - b->w;
      Py = Drag(A, b->Cdn, v);
      Pz = Drag(A, b->Cdn, w);
      environment->surface = environment->depth != 0 ? environment->depth : L;
      t1->x = environment->depth;
      t1->y = 0;
      t1->z = 0;
      Diagnostic("%g %g %g %g %g\n", w0, EA, L, 0.0, L);
      break;
    }
    case Webster:
      Px = t2->tension * std::cos(kWebsterStartAngle);
      Py = t2->tension * std::sin(kWebsterStartAngle);
      Pz = 0;
      t2->phi = kWebsterStartAngle;
      break;
    default:
      return CatenaryFailure("unrecognized problem type");
  }

  t2->xforce = Px;
  t2->yforce = Py;
  t2->zforce = Pz;
  // Without any horizontal force (still water, no wind, ends one above the
  // other) the line hangs straight: the catenary routine given no
  // horizontal force leans it by a token 0.1 N, a fraction of a milliradian
  // for any real line, and the relaxation makes it vertical.
  double Ph = std::hypot(Py, Pz);
  solve(n[1], t1->x, t1->y, t1->z, Ph, Px, Azimuth(Py, Pz), w0, L);

  // Each branch from its junction, toward its own end.
  for (int i = 1; i <= p->num_branch; i++) {
    Branch *br = p->branch[i];
    if (!br || br->num_segment < 1 || !br->segment_from) continue;
    if (br->w0 == 0) EquivalentWeight(br->segment, br->num_segment, &br->w0, &br->EA, &br->length);
    Terminal *T = br->terminal;
    double bx, by, bz;
    if (T->xforce == 0 && T->yforce == 0 && T->zforce == 0) {
      if (T->buoy) {
        const Buoy *c = T->buoy;
        Current(0, L, 0, 0, u, v, w);
        bx = c->buoyancy - c->w;
        by = Drag(c->S, c->Cdn, v);
        bz = Drag(c->S, c->Cdn, w);
      } else {
        const Node *M = br->segment_from->last;
        double Pxp, Pyp, Pzp;
        if (T->anchor || !T->node) {
          Pxp = T->x;
          Pyp = T->y;
          Pzp = T->z;
        } else {
          Pxp = T->node->x;
          Pyp = T->node->y;
          Pzp = T->node->z;
        }
        double dx = M->x - Pxp, dy = M->y - Pyp, dz = M->z - Pzp;
        double D = std::sqrt(dx * dx + dy * dy + dz * dz);
        double h = std::hypot(dy, dz);
        double sdx = dx;
        if (D > br->length && D > 0) {
          sdx *= br->length / D;
          h *= br->length / D;
        }
        double Hc, V;
        CatenaryForces(br->w0, br->EA, br->length, -sdx, h, &Hc, &V);
        double hu = std::hypot(dy, dz);
        bx = V;
        by = hu > 0 ? -dy * Hc / hu : 0;
        bz = hu > 0 ? -dz * Hc / hu : 0;
      }
    } else {
      bx = T->xforce;
      by = T->yforce;
      bz = T->zforce;
    }
    const Node *from = br->segment_from->last_active;
    Node *start = br->segment[1] ? br->segment[1]->first_active : nullptr;
    if (start && from)
      solve(start, from->x, from->y, from->z, std::hypot(by, bz), bx, Azimuth(by, bz), br->w0,
            br->length);
    T->xforce = bx;
    T->yforce = by;
    T->zforce = bz;
  }

  if (environment->depth == 0) environment->surface = n[np]->x;
  return 0;
}
