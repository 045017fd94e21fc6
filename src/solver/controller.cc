// Depth control and flap forcing of a towed body.
#include "solver/controller.h"

#include <cmath>

#include "solver/error.h"
#include "solver/expressions.h"

namespace {

// Drag along the tow per unit of lift in use, as a multiple of the body's
// normal drag factor: the induced drag of the lift surfaces.
constexpr double kInducedDrag = -3.0;

// Lift per flap setting: the flap setting R gives a vertical thrust of
// Cl v^2 R / kFlapScale (flap files are written for this scale).
constexpr double kFlapScale = -19.0;

double Sign(double x) { return x < 0 ? -1.0 : 1.0; }

bool HasProfile(const Terminal *t) {
  return t->profile.expr || t->profile.value != 0 || t->profile_m != 0;
}

}  // namespace

int TowControlMode(const Problem *p) {
  if (!p || p->type != Towing || !p->terminal[1]) return NoTowControl;
  const Terminal *t1 = p->terminal[1];
  if (HasProfile(t1)) return DepthControl;
  if (!t1->flap_file.empty()) return FlapControl;
  return NoTowControl;
}

void ResetController(ControllerState *cs) { *cs = ControllerState(); }

int StartController(ControllerState *cs, Problem *p, const Analysis *an) {
  ResetController(cs);
  cs->mode = TowControlMode(p);
  if (cs->mode == NoTowControl) return 0;
  cs->t1 = p->terminal[1];
  cs->t2 = p->terminal[2];
  if (!cs->t1->buoy) {
    cs->mode = NoTowControl;
    return RunError("%s of a towed body needs a buoy at the first terminal",
                    TowControlMode(p) == DepthControl ? "depth control" : "flap forcing");
  }
  if (cs->mode == DepthControl) {
    if (cs->t2 && cs->t2->max_out != 0 && cs->t2->max_pay != 0) {
      // The winch follows the controller from now on, starting at rest.
      cs->winch = 1;
      cs->t2->pay.expr.reset();
      cs->t2->pay.value = 0;
    }
    return 0;
  }
  if (ReadTimeTable(cs->t1->flap_file, 1, "time, flap setting", &cs->flap,
                    "could not open flap file %s for reading")) {
    ResetController(cs);
    return 1;
  }
  double last = cs->flap.t.back();
  if (an && last < an->duration) {
    ResetController(cs);
    return RunError("not enough flap input to cover full simulation (%g)", last);
  }
  return 0;
}

int TowDepthControl(ControllerState *cs, double, double dt, double curr_x, double prev_x,
                    double curr_y, double prev_y, double) {
  Terminal *t1 = cs->t1, *t2 = cs->t2;
  if (!t1 || !t1->buoy || !(dt > 0)) return 0;
  double x_p = Profile(curr_y);
  if (!cs->started) {
    // The target's own motion over the first step, not the distance to it,
    // is the target rate: no derivative kick at the start.
    cs->started = 1;
    cs->prev_x_profile = Profile(prev_y);
  }
  double e = x_p - curr_x;
  double xdot = (curr_x - prev_x) / dt;
  double xdot_p = (x_p - cs->prev_x_profile) / dt;
  double edot = xdot_p - xdot;
  cs->prev_x_profile = x_p;
  cs->e_int += dt * e;
  double de = e - cs->e_prev, dedot = edot - cs->edot_prev;
  cs->e_prev = e;
  cs->edot_prev = edot;

  double ydot = (curr_y - prev_y) / dt;
  double V = std::sqrt(xdot * xdot + ydot * ydot);

  // Thrust: the increment of the PID law added to the present command, held
  // within the lift the body can give at its speed.
  double F = t1->xthrust.value + t1->Kp * de + t1->Ki * dt * e + t1->Kd * dedot;
  double M = std::fabs(t1->buoy->Cl * V * V);
  if (std::fabs(F) > M) F = Sign(F) * M;
  double share = M > 0 ? F / M : 0.0;
  t1->xthrust.value = F;
  t1->ythrust.value = std::fabs(share) * kInducedDrag * t1->buoy->Mdr * std::fabs(V) * V;

  if (cs->winch && t2) {
    double P = t2->pay.value + t2->payKp * de + t2->payKi * dt * e + t2->payKd * dedot;
    if (std::fabs(P) > std::fabs(t2->max_pay)) P = Sign(P) * std::fabs(t2->max_pay);
    t2->pay.value = P;
  }
  Diagnostic("%g %g %g %g", curr_y, -curr_x, -x_p, share);
  return 0;
}

void FlapForces(ControllerState *cs, double t, double dt, double curr_x, double, double curr_y,
                double prev_y) {
  Terminal *t1 = cs->t1;
  if (!t1 || !t1->buoy || cs->flap.t.empty()) return;
  if (curr_x < 0) {
    t1->xthrust.value = 0;
    return;
  }
  double R;
  TimeTableAt(cs->flap, t, &R);
  double v = dt > 0 ? (curr_y - prev_y) / dt : 0.0;
  t1->xthrust.value = t1->buoy->Cl * v * v * R / kFlapScale;
}
