// The time loop of the dynamic solution, shared by the two- and
// three-dimensional equations.
//
// A run starts from the static solution in the nodes (`Ys`, positions) and
// advances every active node step by step with the generalized-alpha
// method: each step is one nonlinear boundary-value problem solved by the
// relaxation solver (solve.h) with the dimension's equation and update
// callbacks. A step the solver cannot converge is taken again from the
// restored previous state with a step `adapt_factor` times smaller, down to
// `adapt_levels` levels, and the nominal step comes back once enough small
// steps succeeded. At the output instants the state goes to the results
// file (results/output.h) and to the front end's progress charts.
//
// Everything a run keeps -- the integration constants, the wave forcing,
// the depth controller, the spools, the adaptation counts -- lives in one
// `DynamicRun`, reset at the start of every run, so that a second run in the
// same process never sees the first run's files or history.
//
// Units: SI; times in s. Return codes of RunTimeLoop: 0 the run reached its
// duration (or a dynamic-static run became steady); 1 it stopped early (a
// user stop, a step that could not be adapted, a run error), the cause
// reported through the message layer; whatever was written stays in the
// results stream, which the caller closes.
#ifndef VARLO_SOLVER_DYNAMIC_H
#define VARLO_SOLVER_DYNAMIC_H

#include <zlib.h>

#include "model/problem.h"
#include "setup/spools.h"
#include "solver/controller.h"
#include "solver/solve.h"
#include "solver/waves.h"

// The generalized-alpha constants of a run and its present step.
struct Levels {
  double ak = 0, omak = 1;  // alpha_k and 1 - alpha_k: spatial terms
  double am = 0, omam = 1;  // alpha_m and 1 - alpha_m: inertia terms
  double gamma = 0.5;       // Newmark gamma
  double omg_g = 1;         // (1 - gamma) / gamma
  double dt = 0;            // the step being solved, s
};

// What one dynamic run keeps.
struct DynamicRun {
  Levels lv;
  WaveState waves;
  ControllerState controller;
  SpoolState spools;
  // Bumped whenever the unknowns or positions change (each correction, each
  // new or retried step): caches of node values are valid for one epoch.
  unsigned epoch = 1;
  // Bumped at the start of every step (and of every retried step): values
  // of the previous level are valid for one serial.
  unsigned serial = 1;
  double t = 0;        // time at the end of the step being solved
  int steps = 0;       // steps completed
  int iterations = 0;  // relaxation iterations over the run
  // Set by an equation callback that met a run error (reported): the step
  // cannot be solved at any step size.
  int failed = 0;
};

// The run in progress (one at a time; the callbacks read it).
DynamicRun &CurrentDynamicRun();

// Rate of a quantity at the new level from its new value q, previous value
// q_o and previous rate qd_o: (q - q_o) / (gamma dt) - (1 - gamma)/gamma qd_o.
inline double NewRate(const Levels &lv, double q, double q_o, double qd_o) {
  return (q - q_o) / (lv.gamma * lv.dt) - lv.omg_g * qd_o;
}

// What a dimension gives the loop.
struct DynamicEquations {
  int ne = 0;                                // unknowns per node
  int nb = 0, nb_branch = 0, nj_compat = 0;  // rows of the relaxation blocks
  const double *scale = nullptr;             // scale[1..ne] of the corrections
  // held[1..ne]: unknowns whose equations carry no rate of their own (no
  // inertia). Their Newmark rates ring from step to step (the recurrence
  // multiplies the last rate by -(1 - gamma)/gamma), so a step starts them
  // from their last values; the others start carried on at their last
  // rates. Null: every unknown is carried on.
  const bool *held = nullptr;
  DifEq difeq = nullptr;
  Update update = nullptr;
  int twoD = 1;  // flag of the results writers
  // Set Y, Y_o, Yd_o and the previous positions and velocities of the
  // active nodes from the static solution; 0 or 1 after RunError.
  int (*start)(Array1<Node> &node, int num_nodes, Array1<Node *> &active, int num_active) = nullptr;
  // Copy the final dynamic state of every node into its static slots.
  void (*finish)(Array1<Node> &node, int num_nodes) = nullptr;
};

// Run the time loop of `eq` over the model in the current records.
// `sample_dt` 0 is a result at every nominal step; `snap_dt` 0 no snapshot;
// `buoy_dt` only reaches the header. `out` may be null (nothing written).
int RunTimeLoop(const DynamicEquations &eq, Array1<Node> &node, int num_nodes,
                Array1<Node *> &active, int num_active, gzFile out, const int *output_map,
                const Array1<int> &output_nodes, int num_output_nodes, double sample_dt,
                double snap_dt, double buoy_dt, int decimate);

// Whether a dynamic-static run has come to rest: the mean scaled rate of
// change of the unknowns over the last step (and, for Surface and
// Deployment problems, the speed of the last node) below the Analysis
// `static_tolerance`. Shows the larger measure as the auxiliary error.
// 1 steady, 0 not yet.
int CheckDynstatConvergence(Array1<Node *> &node, int num_nodes, double dt, const double *scalv,
                            int ndof, int twoD);

#endif
