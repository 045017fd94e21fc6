// Solution driver: one run of one model from the model file to the results
// file.
//
// `SolutionDriver` reads the model named by the Solution, fills in derived
// values, selects the sampled nodes, runs the parameter checks, validates the
// output options, writes the results header, obtains the static solution and
// writes it. It makes the Solution's records the process's current `problem`,
// `analysis` and `environment` for the run. Messages go through the message
// layer; every failure is reported there.
//
// What this build cannot do yet (three dimensions, the dynamic solution,
// shooting, static solutions taken from results files, the automatic static
// solution, mesh refinement, the bill of materials) is refused with a clear
// "... is not available yet" error before any results file is written.
//
// Return codes: 0 the run completed, 1 any failure or a user stop. A failure
// before the results file is opened leaves no file; a numerical error
// removes it; a failed static solve and a user stop leave it closed.
#ifndef VARLO_SOLVER_DRIVER_H
#define VARLO_SOLVER_DRIVER_H

#include "model/problem.h"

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
