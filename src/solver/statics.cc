// The static outer loop of both dimensions: starting estimate, relaxation
// solves under the current ramp, end-condition resolution by problem type,
// judgement of the result and the summary line.
#include "solver/statics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "setup/buoyancy.h"
#include "solver/error.h"
#include "solver/expressions.h"
#include "solver/resolve.h"
#include "solver/tension.h"

namespace {

constexpr double kNewtonsPerPound = 4.4482216;

// Horizontal direction along which the summary reports horizontal
// quantities: +y in a vertical plane; in three dimensions the direction
// from the first to the last node of the main line (+y when they are one
// above the other).
struct Along {
  double dy = 1, dz = 0;
  double operator()(double y, double z) const { return y * dy + z * dz; }
};

Along SummaryDirection(const StaticDimension &dim, const Node *first, const Node *last) {
  Along a;
  if (dim.twoD) return a;
  double hy = last->y - first->y, hz = last->z - first->z, h = std::hypot(hy, hz);
  if (h > 0) {
    a.dy = hy / h;
    a.dz = hz / h;
  }
  return a;
}

// Drag 1/2 rho A Cd |u| u of a body in the horizontal relative current
// (v, w), along the direction `d`.
double DragAlong(double A, double Cd, double v, double w, const Along &d) {
  return 0.5 * environment->rho * A * Cd * std::hypot(v, w) * d(v, w);
}

// The summary line of the problem type.
void Summary(const StaticDimension &dim, Array1<Node *> &active, int num_active) {
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  Node *first = active[1], *last = active[num_active];
  const Along d = SummaryDirection(dim, first, last);
  double F1[3], FL[3], tan1[3];
  dim.force(first, F1);
  dim.force(last, FL);
  dim.tangent(first, tan1);
  const double T1 = NodeTension(first), TL = NodeTension(last);
  const double depth = environment->depth;
  double u, v, w;
  switch (problem->type) {
    case Horizontal:
    case Riser:
    case Webster:
      DisplayMessage("Done. Fh1= %.0f, Fv1= %.0f, Fh2= %.0f, Fv2= %.0f", -T1 * d(tan1[1], tan1[2]),
                     -T1 * tan1[0], d(t2->yforce, t2->zforce), t2->xforce);
      break;
    case Towing: {
      Buoy *b = t2->buoy;
      double tow_depth = depth != 0 ? depth - first->x : last->x;
      double drag = 0;
      if (b) {
        b->draft = Draft(FL[0] + b->w, b);
        Current(0, depth, 0, 0, u, v, w);
        drag = DragAlong(ProjectedArea(b, b->draft), b->Cdn, v - t2->yspeed.value,
                         dim.twoD ? 0.0 : w - t2->zspeed.value, d);
      }
      DisplayMessage(
          "Done. Tow T= %.1f, Tow H= %.1f, Ship T= %.1f, Ship Fz= %.2f, Ship Fx= %.2f, "
          "Ship drag= %.2f, Tow X=%.1f, Ship X=%.1f",
          T1, tow_depth, TL, FL[0], d(FL[1], FL[2]), drag, d(first->y, first->z),
          d(last->y, last->z));
      Diagnostic("%g %g", tow_depth, d(last->y, last->z));
      break;
    }
    case Surface:
    case Deployment:
      if (t2->buoy)
        DisplayMessage("Done. Buoy draft= %.3f, Swet = %.3f", t2->buoy->draft,
                       ProjectedArea(t2->buoy, environment->surface - last->x));
      break;
    case Subsurface: {
      // The anchor must hold the vertical pull and, through friction with
      // its safety factor, the horizontal pull in either direction.
      double mu = t1->friction, sf = t1->safety;
      double Fh = dim.twoD ? F1[1] : std::hypot(F1[1], F1[2]);
      DisplayMessage("Buoy depth=%.1f, Anchor Fx=%.1f, Fz=%.1f, Wmin(mu=%g, SF=%g)=%.0f lbs",
                     depth - last->x, Fh, F1[0], mu, sf,
                     (F1[0] + std::fabs(Fh) * sf / mu) / kNewtonsPerPound);
      break;
    }
    case Drifter: {
      double V = t2->yspeed.value, W = dim.twoD ? 0.0 : t2->zspeed.value;
      Current(0, first->x, first->y, first->z, u, v, w);
      double sink_drag =
          t1->buoy ? DragAlong(t1->buoy->S, t1->buoy->Cdn, v - V, dim.twoD ? 0.0 : w - W, d) : 0;
      Current(0, depth, 0, 0, u, v, w);
      double buoy_drag = t2->buoy ? DragAlong(ProjectedArea(t2->buoy, t2->buoy->draft),
                                              t2->buoy->Cdn, v - V, dim.twoD ? 0.0 : w - W, d)
                                  : 0;
      double speed = d(V, W), sink_h = environment->surface - first->x;
      double sink_f = d(F1[1], F1[2]), buoy_f = d(FL[1], FL[2]);
      DisplayMessage(
          "Done. Speed= %.2f, Sink H= %.0f, Sink Fx= %.2f, Sink drag= %.2f, Buoy Fx = %.2f, "
          "Buoy drag = %.2f",
          speed, sink_h, sink_f, sink_drag, buoy_f, buoy_drag);
      Diagnostic(
          "--> Done. Speed= %.2f, Sink H= %.0f, Sink Fx= %.2f, Sink drag= %.2f, "
          "Buoy Fx = %.2f, Buoy drag = %.2f\n",
          speed, sink_h, sink_f, sink_drag, buoy_f, buoy_drag);
      break;
    }
    default:
      break;
  }
}

// Outcome of one end-condition resolution.
enum class Resolution { kGoOn, kConverged, kFailed };

// The end-condition resolution of the problem type after outer step `step`.
Resolution ResolveEnds(const StaticDimension &dim, int step, bool profiling, Array1<Node *> &active,
                       int num_active) {
  Terminal *t1 = problem->terminal[1], *t2 = problem->terminal[2];
  Node *last = active[num_active];
  const int twoD = dim.twoD;
  bool converged = false;
  switch (problem->type) {
    case Surface:
    case Deployment: {
      double r = ResolveBuoy(active, num_active, step, twoD);
      if (r < 0) return Resolution::kFailed;
      if (twoD)
        DisplayMessage("(%d) draft = %6.4f, F = (%7.2f, %7.2f)", step,
                       t2->buoy ? t2->buoy->draft : 0.0, t2->xforce, t2->yforce);
      else
        DisplayMessage("(%d) draft = %6.4f, F = (%7.2f, %7.2f, %7.2f)", step,
                       t2->buoy ? t2->buoy->draft : 0.0, t2->xforce, t2->yforce, t2->zforce);
      // A deployment's first end may have been placed anew.
      dim.integrate(active[1], t1->x, twoD ? 0.0 : t1->y, twoD ? 0.0 : t1->z);
      converged = r < analysis->outer_tolerance;
      break;
    }
    case Webster:
      converged = ResolveWebster(step, active, num_active, twoD) != 0;
      DisplayMessage("z [n] = %7.3f, x [n] = %7.3f", last->x, last->y);
      break;
    case Horizontal:
    case Riser:
      converged = ResolveAnchor(active, num_active, twoD, step) != 0;
      if (twoD)
        DisplayMessage("z [n] = %7.3f, x [n] = %7.3f", last->x, last->y);
      else
        DisplayMessage("z [n] = %7.3f, x [n] = %7.3f, y [n] = %7.3f", last->x, last->y, last->z);
      break;
    case Drifter:
      if (twoD) {
        converged = ResolveSpeed(active, nullptr, num_active, step) != 0;
        DisplayMessage("speed = %6.4f, F = (%7.2f, %7.2f)", t2->yspeed.value, t2->xforce,
                       t2->yforce);
      } else {
        converged = ResolveSpeed3D(active, nullptr, num_active, step) != 0;
        DisplayMessage("Vsp = %6.4f, Wsp = %6.4f, F = (%7.2f, %7.2f, %7.2f)", t2->yspeed.value,
                       t2->zspeed.value, t2->xforce, t2->yforce, t2->zforce);
      }
      break;
    default:
      if (!profiling) {
        converged = true;
      } else {
        int r = ResolveStartDepth(active, num_active, step);
        DisplayMessage("depth = %.1f",
                       environment->depth != 0 ? environment->depth - active[1]->x : last->x);
        if (r == -1) return Resolution::kFailed;
        converged = r != 0;
      }
      // Anchored branches must end on their anchors here too; these types
      // have no resolver of their own that moves them.
      if (!AnchoredBranchesInPlace(twoD)) {
        converged = false;
        double rlx = analysis->outer_relaxation > 0 ? analysis->outer_relaxation : 1.0;
        ResolveAnchoredBranches(active, rlx, twoD);
      }
      break;
  }
  return converged ? Resolution::kConverged : Resolution::kGoOn;
}

// The dimension of the solve in progress, for the update with heights.
const StaticDimension *g_dim = nullptr;

// The chains of nodes whose heights are counted from their first node: the
// main line, then each branch from its first active node.
template <typename F>
void ForEachChain(Array1<Node *> &active, F f) {
  f(active[1]);
  for (int i = 1; i <= problem->num_branch; i++) {
    Branch *b = problem->branch[i];
    if (!b || b->num_segment < 1 || !b->segment[1] || !b->segment_from) continue;
    if (b->segment[1]->first_active && b->segment_from->last_active) f(b->segment[1]->first_active);
  }
}

// Height unknowns from the node positions, before a relaxation solve (the
// starting estimate and the resolvers move positions).
void HeightsFromPositions(Array1<Node *> &active, int h) {
  ForEachChain(active, [h](Node *start) {
    for (Node *a = start; a; a = a->next_active) a->Y[h] = a->x - start->x;
  });
}

// Update callback with the height unknowns: positions are integrated as
// the dimension does, then heights are those of the unknowns above the
// first node of each chain.
void UpdateWithHeights(Array1<Node *> &active, int num_active, double tm, double dt) {
  g_dim->update(active, num_active, tm, dt);
  const int h = g_dim->ne + 1;
  ForEachChain(active, [h](Node *start) {
    double x0 = start->x - start->Y[h];
    for (Node *a = start->next_active; a; a = a->next_active) a->x = x0 + a->Y[h];
  });
  if (environment->depth == 0) environment->surface = active[num_active]->x;
}

}  // namespace

bool TowedFirstEnd() { return problem->type == Towing || problem->type == Drifter; }

double ChainDerivative(const Node *a, int idx) {
  const Node *p = a->prev_active, *n = a->next_active;
  int pos = a->position;
  bool forward =
      pos == BottomBoundary || pos == BranchStart || pos == Connection || pos == Junction;
  bool backward = !n || pos == TopBoundary || (a->segment && a->segment->last_active == a);
  if (forward && n && a->ds > 0) return (n->Y[idx] - a->Y[idx]) / a->ds;
  if (forward || backward) {
    if (p && p->ds > 0) return (a->Y[idx] - p->Y[idx]) / p->ds;
    if (n && a->ds > 0) return (n->Y[idx] - a->Y[idx]) / a->ds;
    return 0.0;
  }
  double dp = p ? p->ds : 0, dn = a->ds;
  if (!p || dp <= 0) return dn > 0 ? (n->Y[idx] - a->Y[idx]) / dn : 0.0;
  if (dn <= 0) return (a->Y[idx] - p->Y[idx]) / dp;
  return ((a->Y[idx] - p->Y[idx]) / dp * dn + (n->Y[idx] - a->Y[idx]) / dn * dp) / (dp + dn);
}

int SolveStatic(const StaticDimension &dim, int init_loaded, Array1<Node> &node, int num_nodes,
                Array1<Node *> &active, int num_active) {
  Problem *p = problem;
  Terminal *t1 = p->terminal[1], *t2 = p->terminal[2];
  const int type = p->type;
  // Where a floor carries the line, its reaction depends on each node's
  // height, which the unknowns of every node below it decide. When the
  // dimension can, the height above the chain's first node then joins the
  // unknowns, with its own trapezoidal row per element, so that the
  // reaction's derivative enters the Newton step instead of lagging an
  // iteration behind.
  const bool heights =
      dim.heights && environment->depth != 0 && environment->bottom_stiffness > 0 && !p->dynstat;
  const int ne = heights ? dim.ne + 1 : dim.ne;
  const int nb = (TowedFirstEnd() ? dim.nb_towed : dim.nb_free) + (heights ? 1 : 0);
  const int nb_branch = dim.nb_branch + (heights ? 1 : 0);
  // Heights are measured against the length of the main line, so that
  // their corrections weigh in the error about as the angles' do.
  std::vector<double> scale(ne + 1);
  for (int j = 0; j <= dim.ne; j++) scale[j] = dim.scale[j];
  if (heights) scale[ne] = std::max(1.0, active[num_active]->s - active[1]->s);
  Update update = heights ? UpdateWithHeights : dim.update;
  g_dim = &dim;
  BlockMatrix work(ne, ne * (std::max(p->junction_size, 0) + 2) + 1);

  // Starting estimate.
  if (!init_loaded) {
    if (analysis->static_initial_guess == Catenary || analysis->static_solution == Catenary) {
      if ((type == Surface || type == Deployment) && t2->buoy)
        t2->buoy->draft = t2->buoy->max_draft;
      if (InitialGuess(dim.catenary, active, num_active)) return 1;
      if (analysis->static_solution == Catenary) return 0;
    } else {
      SetError(dim.shooting_error);
      return RunError("shooting is not available yet");
    }
  }
  if (dim.twoD)
    DisplayMessage("Initial forces = %g, %g", t2->xforce, t2->yforce);
  else
    DisplayMessage("Initial forces = %g, %g, %g", t2->xforce, t2->yforce, t2->zforce);

  const bool profiling =
      type == Towing && (t1->profile.expr || t1->profile.value != 0 || t1->profile_m != 0);

  DisplayStaticHeader();
  int a = 0;               // result of the last relaxation solve
  bool converged = false;  // end conditions met
  if (analysis->outer_it < 1) {
    SetError(ErrIterations);
    error("never converged on outer iterations");
    Summary(dim, active, num_active);
    return 0;
  }
  for (int step = 1; step <= analysis->outer_it; step++) {
    bool failed = false;
    if (!(step == 1 && analysis->current_steps < 0)) {
      int N = step == 1 ? analysis->current_steps : 0;
      for (int i = 0; i <= N; i++) {
        Diagnostic("F = (%.6f, %.6f), speed = (%.6f, %.6f, %.6f, %.6f), x0 = %.6f, draft = %.6f\n",
                   t2->xforce, t2->yforce, t1->xspeed.value, t1->yspeed.value, t2->xspeed.value,
                   t2->yspeed.value, t1->x, t2->buoy ? t2->buoy->draft : 0.0);
        if (heights) HeightsFromPositions(active, dim.ne + 1);
        a = SolveDE(dim.difeq, update, &analysis->static_it, &analysis->static_tolerance,
                    &analysis->static_relaxation, scale.data(), ne, nb, nb_branch, 0, node,
                    num_nodes, active, num_active, work.rows(), 0.0, 0.0, (i + 1.0) / (N + 1.0),
                    step);
        if (p->solution && p->solution->userQuit) return 1;
        if (a != 0) {
          failed = true;
          break;
        }
      }
    }
    // A surface buoy or a drifter may need other end values before its
    // equations can be met: the resolution goes on after a failed solve.
    if (failed && type != Surface && type != Drifter) break;
    if (p->dynstat) {
      converged = true;
      break;
    }
    Resolution r = ResolveEnds(dim, step, profiling, active, num_active);
    if (r == Resolution::kFailed) break;
    if (r == Resolution::kConverged) {
      converged = true;
      break;
    }
  }
  if (p->dynstat) {
    if (a != 0) return 1;
  } else if (a != 0 && a != analysis->static_it + 1) {
    error("could not get static solution");
    SetError(ErrStatic);
    return 1;
  }
  if (!converged) {
    SetError(ErrIterations);
    error("never converged on outer iterations");
  } else if (a != 0) {
    // The end conditions were met with a shape whose equations were not:
    // the answer is not an equilibrium, and must not pass for one.
    SetError(ErrIterations);
    error("static solution stopped at the iteration limit");
  }
  Summary(dim, active, num_active);
  return 0;
}
