// Solution driver: one run of one model from the model file to the results
// file.
//
// `SolutionDriver` reads the model named by the Solution, fills in derived
// values, selects the sampled nodes, runs the parameter checks, validates the
// output options, writes the results header, obtains the static solution
// (with `mesh-amplification` given: solves, refines the mesh, setup/mesh.h,
// and solves again), checks that it makes physical sense (solver/sanity.h),
// writes it and reports its design check (solver/design.h). It
// makes the Solution's records the process's current `problem`, `analysis`
// and `environment` for the run. Messages go through the message layer;
// every failure is reported there.
//
// What this build cannot do yet (three dimensions, the dynamic solution,
// shooting, the automatic static solution) is refused with a clear "... is not available yet" error before
// any results file is written.
//
// A run with `bill_of_materials` set reads the model, fills in its derived
// values and writes the layout summary and bill of materials
// (setup/bom.h) instead of solving: to `out_name` when it is set (written
// beside it and renamed over it when complete, like a results file),
// otherwise to the standard output. It returns 0 once the bill is written.
//
// The results file is never written in place (results/outfile.h): it is
// written beside its target and renamed over it only when complete. A run
// that fails leaves an earlier file of that name exactly as it was and no
// new or temporary file. A run the user stops keeps what it completed under
// the target name: the header, the last iterate as the static block and the
// stop record with the number of relaxation iterations done; a stop before
// the solve began writes nothing.
//
// While it runs, the driver sits between the solvers and whatever message
// sink the front end installed, and puts that sink back on return: it
// counts the relaxation iterations (a stopped run records how far it got)
// and holds the solver's summary line back until the answer has been
// accepted (a rejected shape is not summarised). A `quiet` run shows only
// errors and, once the answer has been accepted, that summary line and the
// design check's warnings; the solvers' trace lines are dropped.
//
// The design check of an accepted static answer follows the summary: its
// lines as messages, its warnings (lines starting "warning: ") through the
// front end's error operation, also in a quiet run, without counting them
// as errors: a run with warnings still succeeds.
//
// Return codes: 0 the run completed, 1 any failure or a user stop.
#ifndef VARLO_SOLVER_DRIVER_H
#define VARLO_SOLVER_DRIVER_H

#include "model/problem.h"
#include "solver/error.h"

// Relaxation iterations counted in the current or last run.
int DriverIterations();

// Run the solution the Solution record describes.
int SolutionDriver(Solution *s);

// Read, set up and check the model for the run `s` describes, and report;
// solve nothing and write no file. 0 when the run could start.
int CheckModel(Solution *s);

// Extend the Solution's sampled nodes from its `output_special` bits and
// report listed nodes that do not exist (they are dropped from the list).
void SelectOutputNodes(Solution *s);

// Validate the sampling options of `s` against the model; reports and
// returns the number of problems found.
int CheckOutputOptions(Solution *s);

#endif
