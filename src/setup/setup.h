// Derived properties: what a model leaves unsaid, filled in once after it is
// read and before it is checked.
//
// FillInEnvironment derives wave frequencies and wave numbers and the height
// of the surface; FillInAnalysis falls back from missing specific parameters
// (iteration limits, tolerances, relaxations) to the global ones and derives
// the time-integration parameters from the spectral radius; and
// FillInObjectProperties gives every buoy, material, connector and anchor its
// weights, areas, added masses, stiffnesses, drag factors and drafts. They
// change the records in place, in SI units (the model's own units: nothing
// converts).
//
// The first two only fill fields that are still 0 and may be run again. The
// object derivation multiplies stored drag coefficients by their geometric
// factors, so it must not run twice on the same records: the Problem's
// `derived` mark records that it has run, and a second call changes nothing
// and returns 1.
#ifndef VARLO_SETUP_SETUP_H
#define VARLO_SETUP_SETUP_H

#include "model/problem.h"

// Wave frequencies (2 pi / period) and wave numbers of the components that
// have a period; the surface at the depth. Forgets what the environment
// functions kept from a previous model (a current file's table).
void FillInEnvironment(Environment *environment);

// Default iteration limits, tolerances and relaxations from the global ones;
// the generalized-alpha parameters from the spectral radius when no gamma is
// given.
void FillInAnalysis(Problem *problem, Analysis *analysis);

// Derived properties of every buoy, then every material, connector and
// anchor of the Problem's trees (each in name order), with the water of
// `environment`. Returns 0, or 1 without changing anything when the
// Problem's objects were already derived.
int FillInObjectProperties(Problem *problem, Environment *environment);

// Wave number for angular frequency omega (rad/s), gravity g and depth h:
// an explicit approximation of the root of omega^2 = g k tanh(k h); 0 when
// g is 0, the deep-water omega^2/g when h is 0.
double dispersion(double omega, double g, double h);

#endif
