// Parameter checks: does the model hold what its problem type and the chosen
// solution need?
//
// Each check reads the current model records (`problem`, `analysis`,
// `environment`), which must already carry their derived properties, reports
// every finding through `error` (one message, or two for the paired messages
// that name a missing specific and global parameter) and returns the number
// of findings. The caller adds the counts and refuses to solve when the sum
// is not 0. The one warning (time integration not second-order accurate) is
// shown as a plain message and counts nothing. The checks never change the
// records and never end the process.
#ifndef VARLO_SETUP_CHECK_H
#define VARLO_SETUP_CHECK_H

#include "model/problem.h"

// The water every problem needs (positive gravity and density, a depth
// that is not negative), then what the problem type requires of the
// terminals and the environment. Surface, subsurface and deployment
// problems need a depth; in the others a depth of 0 means none was given
// (the surface is then the top of the line and there is no sea floor).
int CheckTypeParameters();
// Iteration limit, relaxation and tolerance of the static solution; the
// relaxation adaptation factors and the automatic mesh parameters.
int CheckStaticParameters();
// Parameters of a dynamic solution (skipped for a static-only run).
int CheckDynamicParameters();
// Wave input (skipped for a static-only run).
int CheckEnvironmentParameters();
// The current file, when one is given, can be read (its own messages).
int CheckCurrentFile();
// The material of every main-line segment; torsion only when !twoD.
int CheckMaterialProperties(int twoD);
// The buoys of the two main terminals (not in general problems).
int CheckBuoyProperties();
// The buoys at the far ends of the branches, in branch order.
int CheckBranchTerminalProperties();

#endif
