// Depth control and flap forcing of a towed body in a two-dimensional
// dynamic run of a Towing problem.
//
// Once per completed time step the time loop calls one mechanism, chosen by
// TowControlMode:
// - the depth controller (TowDepthControl), when the first terminal has a
//   depth profile: a discrete PID law on the depth error e = target depth -
//   body depth sets the body's vertical thrust (bounded by the lift its
//   speed can give, Cl V^2) with a matching drag along the tow, and, when the
//   second terminal's winch is under command (`max_out` and `max_pay` both
//   non-zero), a second PID law on the same error sets the pay-out rate
//   (bounded by `max_pay`);
// - the flap forcing (FlapForces), when instead the first terminal names a
//   flap file: a time series of a flap setting R scaling the body's lift.
// Both write only the `value` of the first terminal's `xthrust` and
// `ythrust` and of the second terminal's `pay`, which the next step's
// equations read. Depths are positive below the surface (the caller passes
// surface - x); y is horizontal along the tow; SI units.
//
// The PID laws are incremental: each call adds to the present command
//   Kp (e_n - e_{n-1}) + Ki dt e_n + Kd (de_n - de_{n-1}),
// so that, while no limit is met, the command is the starting command plus
// Kp e + Ki (sum of e dt) + Kd de, with de the rate of the error and e_0 =
// de_0 = 0 before the first step. With x upwards, thrust gains drive the body
// toward its target when they are negative; the signs are the model's.
//
// State. One `ControllerState` per run, filled by StartController: the error
// history, the terminals and the flap table, read afresh for every run.
// Errors (a flap file that cannot be read or does not cover the run, a first
// terminal without a body) are run errors: RunError, return 1.
#ifndef VARLO_SOLVER_CONTROLLER_H
#define VARLO_SOLVER_CONTROLLER_H

#include "model/problem.h"
#include "solver/waves.h"

// Which mechanism steers the towed body of `p`.
enum TowControl { NoTowControl = 0, DepthControl = 1, FlapControl = 2 };

// DepthControl for a Towing problem whose first terminal's `profile` has a
// formula or a non-zero value or whose `profile_m` is not 0; otherwise
// FlapControl when it names a `flap_file`; otherwise NoTowControl.
int TowControlMode(const Problem *p);

// Everything the controller keeps during one run.
struct ControllerState {
  int mode = NoTowControl;    // TowControl of the run
  Terminal *t1 = nullptr;     // the towed body's terminal
  Terminal *t2 = nullptr;     // the winch end of the line
  int winch = 0;              // the pay-out rate is under command
  int started = 0;            // TowDepthControl has been called this run
  double e_int = 0;           // time integral of the depth error, m s
  double e_prev = 0;          // depth error of the previous call, m
  double edot_prev = 0;       // error rate of the previous call, m/s
  double prev_x_profile = 0;  // target depth of the previous call, m
  TimeTable flap;             // flap file rows: time, R
};

// Forget everything of a previous run.
void ResetController(ControllerState *cs);

// Reset `cs` and prepare the run of `p` (its terminals 1 and 2) lasting
// `an`'s `duration`: choose the mechanism; for depth control put the winch
// under command when `max_out` and `max_pay` are both non-zero (its `pay`
// then loses its formula and starts from 0); for flaps read the flap file
// ("t R" lines). Returns 0, or 1 after RunError.
int StartController(ControllerState *cs, Problem *p, const Analysis *an);

// One step of the depth controller at time t after a step dt: body depth
// curr_x (prev_x a step earlier), horizontal position curr_y (prev_y). The
// target depth is Profile(curr_y). Sets t1's xthrust and ythrust values and,
// with the winch under command, t2's pay value; writes a trace line
// "y -depth -target share" (share: thrust over the available lift) through
// Diagnostic. `length` is not used. Returns 0.
int TowDepthControl(ControllerState *cs, double t, double dt, double curr_x, double prev_x,
                    double curr_y, double prev_y, double length);

// One step of the flap forcing: t1's xthrust value <- Cl v^2 R(t) / (-19),
// with v the horizontal speed over the step and R the flap setting at t
// (linear between rows, held beyond the last); 0 while the body is above the
// surface (curr_x < 0). prev_x is not used.
void FlapForces(ControllerState *cs, double t, double dt, double curr_x, double prev_x,
                double curr_y, double prev_y);

#endif
