// The time loop of the dynamic solution. See dynamic.h for the contract.
#include "solver/dynamic.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "results/output.h"
#include "setup/setup.h"
#include "solver/error.h"

namespace {

DynamicRun g_run;
// Set by RunTimeLoop before the first solve; CountingUpdate calls it without a null check.
Update g_update = nullptr;  // the dimension's update callback

// The update callback the relaxation solver sees: the dimension's, with the
// iterations and the cache epoch counted (one call per correction).
void CountingUpdate(Array1<Node *> &active, int num_active, double tm, double dt) {
  g_run.iterations++;
  // The solver has just changed the unknowns, so node values cached under the old epoch must not
  // match when the equations are next evaluated.
  g_run.epoch++;
  g_update(active, num_active, tm, dt);
}

// Take a failed step back: positions and unknowns as the history left them.
void Restore(Array1<Node *> &active, int num_active, int ne) {
  // The previous rates need no restoring, because only History changes them once a run has
  // started.
  for (int k = 1; k <= num_active; k++) {
    Node *n = active[k];
    n->x = n->x_o;
    n->y = n->y_o;
    n->z = n->z_o;
    for (int j = 1; j <= ne; j++) n->Y[j] = n->Y_o[j];
  }
}

// The history of a completed step: new rates from the Newmark relation,
// then the new values become the previous ones.
void History(Array1<Node *> &active, int num_active, int ne, const Levels &lv) {
  for (int k = 1; k <= num_active; k++) {
    Node *n = active[k];
    for (int j = 1; j <= ne; j++) {
      // The rate must be taken before Y_o is overwritten. With gamma 0.5, dt 0.1, a change from
      // 1.0 to 1.2 and a last rate of 1, it is 0.2 / 0.05 - 1 = 3.
      n->Yd_o[j] = NewRate(lv, n->Y[j], n->Y_o[j], n->Yd_o[j]);
      n->Y_o[j] = n->Y[j];
    }
    n->xdot_o = NewRate(lv, n->x, n->x_o, n->xdot_o);
    n->ydot_o = NewRate(lv, n->y, n->y_o, n->ydot_o);
    n->zdot_o = NewRate(lv, n->z, n->z_o, n->zdot_o);
    n->x_o = n->x;
    n->y_o = n->y;
    n->z_o = n->z;
    n->pay_o = n->pay;
  }
}

// Whether an output of interval `every` falls on the step ending at t.
bool Due(double t, double dt, double every, double nominal_dt) {
  // The tolerance follows the nominal step even while a smaller one is in use: 5e-5 s for a
  // nominal 0.1 s. An interval of zero is never due.
  return every > 0 && check(t, dt, every) <= nominal_dt / 2000.0;
}

}  // namespace

DynamicRun &CurrentDynamicRun() { return g_run; }

int CheckDynstatConvergence(Array1<Node *> &node, int num_nodes, double dt, const double *scalv,
                            int ndof, int twoD) {
  double err1 = 0.0;
  if ((problem->type == Surface || problem->type == Deployment) && num_nodes > 0) {
    const Node *last = node[num_nodes];
    err1 = twoD
               ? (std::fabs(last->Y[3]) + std::fabs(last->Y[4])) / scalv[3]
               : (std::fabs(last->Y[4]) + std::fabs(last->Y[5]) + std::fabs(last->Y[6])) / scalv[4];
  }
  double sum = 0.0;
  for (int k = 1; k <= num_nodes; k++)
    for (int j = 1; j <= ndof; j++)
      sum += std::fabs(node[k]->Y[j] - node[k]->Y_o[j]) / (scalv[j] * dt);
  // Averaged over nodes and unknowns: with two nodes of six unknowns the sum is divided by 12.
  // Without nodes both measures are 0.
  double err2 = num_nodes > 0 ? sum / (static_cast<double>(num_nodes) * ndof) : 0.0;
  DisplayAuxError(std::fmax(err1, err2));
  return err1 <= analysis->static_tolerance && err2 <= analysis->static_tolerance;
}

int RunTimeLoop(const DynamicEquations &eq, Array1<Node> &node, int num_nodes,
                Array1<Node *> &active, int num_active, gzFile out, const int *output_map,
                const Array1<int> &output_nodes, int num_output_nodes, double sample_dt,
                double snap_dt, double buoy_dt, int decimate) {
  Problem *p = problem;
  Analysis *an = analysis;
  Solution *sol = p->solution;

  // A fresh run: nothing of an earlier one survives (nor the relaxation
  // solver's kept factors).
  g_run = DynamicRun();
  ResetSolveDE();
  Levels &lv = g_run.lv;
  lv.ak = an->alpha_k;
  lv.omak = 1.0 - an->alpha_k;
  lv.am = an->alpha_m;
  lv.omam = 1.0 - an->alpha_m;
  lv.gamma = an->gamma;
  lv.omg_g = (1.0 - an->gamma) / an->gamma;
  lv.dt = an->dt;
  // The negated comparisons also refuse NaN. The constants above may already be infinite for a
  // zero gamma, but nothing has used them yet.
  if (!(an->dt > 0) || !(an->gamma > 0))
    return RunError("the dynamic solution needs a positive time step and gamma");

  if (StartWaves(&g_run.waves, environment, an, p->dynstat, dispersion) != 0) return 1;
  if (StartController(&g_run.controller, p, an) != 0) return 1;
  ResetSpools(&g_run.spools);

  // The equations measure drafts and the fading of floating weights from this level, so it is set
  // before the starting state and the first update.
  environment->surface = environment->depth;
  Diagnostic("%g %g %g %g\n", environment->depth, environment->surface, active[1]->x,
             active[num_active]->x);
  // This turns the static unknowns into dynamic ones, so it has to precede the first snapshot and
  // result, which record the state at time zero.
  if (eq.start(node, num_nodes, active, num_active) != 0) return 1;
  if (sample_dt == 0) sample_dt = an->dt;

  const int twoD = eq.twoD;
  int werr = WriteDynamicHeader(out, an->duration, an->dt, sample_dt, snap_dt, buoy_dt,
                                num_output_nodes, output_nodes, decimate, node);
  if (snap_dt > 0) werr |= WriteDynamicSnapshot(out, output_map, node, num_nodes, decimate, twoD);
  werr |= WriteDynamicResult(out, output_map, output_nodes, num_output_nodes, decimate, node,
                             num_nodes, twoD);
  if (werr) return RunError("could not write the dynamic results");

  const bool adapting = an->adapt_factor >= 2;
  // Entry L is the number of the small step being solved at level L, counted from 1; entry 0 is
  // unused, hence the extra element.
  std::vector<int> adapt_count(adapting ? an->adapt_levels + 1 : 0, 0);
  int level = 0;
  DisplayDynamicHeader();
  g_update = eq.update;

  // Sized for the largest junction: its branches add nj_compat rows and one column block each, and
  // the last column is the right-hand side. In the plane, three branches give 6 + 2*3 = 12 rows
  // and 6*5 + 1 = 31 columns.
  const int rows = eq.ne + eq.nj_compat * std::max(p->junction_size, 1);
  const int cols = eq.ne * (std::max(p->junction_size, 1) + 2) + 1;
  BlockMatrix s(rows, cols);
  const bool dynstat = p->dynstat != 0;
  const int controller = p->type == Towing ? g_run.controller.mode : NoTowControl;

  double dt = an->dt;
  double t = an->dt;
  int result = 0;
  // The half step of slack keeps rounding in the summed t from losing the last step.
  while (t <= an->duration + dt / 2) {
    // Dividing and multiplying by the factor may leave rounding in dt; back at level 0 the exact
    // nominal step is restored.
    if (level == 0) dt = an->dt;
    lv.dt = dt;
    g_run.t = t;
    g_run.epoch++;
    g_run.serial++;
    if (!dynstat)
      num_active =
          ProcessSpools(&g_run.spools, p, node, num_nodes, active, num_active, t, dt, eq.ne);
    // Spools may have changed the number of active nodes, so the record is brought up to date
    // before anything is solved.
    p->num_active = num_active;

    // Start the step from the unknowns carried on at their last rates (the
    // iteration then begins within the step's change of its answer), those
    // without inertia from their last values.
    for (int k = 1; k <= num_active; k++) {
      Node *n = active[k];
      for (int j = 1; j <= eq.ne; j++)
        n->Y[j] = eq.held && eq.held[j] ? n->Y_o[j] : n->Y_o[j] + dt * n->Yd_o[j];
    }
    g_run.epoch++;
    // Positions must match the predicted unknowns before the first residual. Calling the callback
    // directly keeps this from counting as an iteration.
    eq.update(active, num_active, t, dt);
    const int iterations_before = g_run.iterations;
    int r = SolveDE(eq.difeq, CountingUpdate, &an->dynamic_it, &an->dynamic_tolerance,
                    &an->dynamic_relaxation, eq.scale, eq.ne, eq.nb, eq.nb_branch, eq.nj_compat,
                    node, num_nodes, active, num_active, s.rows(), t, dt, 0.0, 0);
    if (sol && sol->userQuit) {
      // The interrupted step is not accepted, so the record carries the end time of the last
      // completed one.
      WriteStopRecord(out, kStopDynamic, t - dt);
      return 1;
    }
    // Tested before the adaptation, since a smaller step cannot cure this error.
    if (g_run.failed) {
      result = 1;
      break;
    }
    if (r != 0) {
      if (!adapting) {
        error("not adapting - count not proceed");
        result = 1;
        break;
      }
      if (level >= an->adapt_levels) {
        error("max adaptation level exceeded");
        SetError(ErrAdaptation);
        result = 1;
        break;
      }
      level++;
      adapt_count[level] = 1;
      Restore(active, num_active, eq.ne);
      g_run.epoch++;
      // Go back to the start of the step, then forward by the smaller one. With factor 2, a step
      // of 1 s failing at t = 5 is retried at 4.5, then 5.
      t -= dt;
      dt /= an->adapt_factor;
      DisplayMessage("adapting, dt = %g", dt);
      t += dt;
      continue;
    }

    // The controllers compare new and previous positions, so they run before History makes the two
    // equal.
    Node *a = active[1];
    if (controller == DepthControl) {
      TowDepthControl(&g_run.controller, t, dt, environment->surface - a->x,
                      environment->surface - a->x_o, a->y, a->y_o, active[num_active]->s);
    } else if (controller == FlapControl) {
      FlapForces(&g_run.controller, t, dt, environment->surface - a->x,
                 environment->surface - a->x_o, a->y, a->y_o);
    }

    std::string said;
    if (num_output_nodes != 0 && Due(t, dt, sample_dt, an->dt)) {
      werr |= WriteDynamicResult(out, output_map, output_nodes, num_output_nodes, decimate, node,
                                 num_nodes, twoD);
      said += " result";
      if (sol && sol->plotProgress) ControlPlotTime(t, p, environment);
    }
    if (Due(t, dt, snap_dt, an->dt)) {
      werr |= WriteDynamicSnapshot(out, output_map, node, num_nodes, decimate, twoD);
      said += " snapshot";
      if (sol && sol->plotProgress) ControlPlotSnaps(p, environment);
    }
    if (werr) {
      RunError("could not write the dynamic results at t = %g", t);
      result = 1;
      break;
    }
    DisplayStep(t, dt, g_run.iterations - iterations_before, said.c_str());

    g_run.steps++;
    // The test compares Y with Y_o and would find no change after History.
    if (dynstat && CheckDynstatConvergence(active, num_active, dt, eq.scale, eq.ne, twoD)) {
      History(active, num_active, eq.ne, lv);
      break;
    }
    History(active, num_active, eq.ne, lv);

    if (level > 0) {
      if (adapt_count[level] < an->adapt_factor) {
        adapt_count[level]++;
      } else {
        // Finishing a level's last small step also completes one step of the level above, so
        // several levels may close at once. If a level remains open, its count moves on to its
        // next step.
        while (level > 0 && adapt_count[level] >= an->adapt_factor) {
          dt *= an->adapt_factor;
          level--;
        }
        DisplayMessage("adapting back, dt = %g", dt);
        if (level > 0) adapt_count[level]++;
      }
    }
    t += dt;
  }

  // Also reached when a failure broke the loop, but not after a user stop.
  eq.finish(node, num_nodes);
  return result;
}
