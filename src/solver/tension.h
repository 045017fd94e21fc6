// Tension laws of the materials: the tension of a strain, its first and
// second derivatives, and the strain of a tension.
//
// A Linear material's tension is EA*e. A Nonlinear material's law is given by
// three formulas of the strain e (its T[0], T[1], T[2]: tension and its two
// derivatives); only formulas count, so an entry written as a constant has no
// code and gives 0 (the parameter checks require all three to be formulas).
// Any other material type gives 0. Tensions are in N, strains dimensionless.
// A null material gives 0. Nothing here allocates or reports; the functions
// are called for every node at every iteration.
#ifndef VARLO_SOLVER_TENSION_H
#define VARLO_SOLVER_TENSION_H

#include "model/problem.h"

// Tension at strain e.
double Tension(double e, const Material *material);
// dT/de at strain e.
double TensionD(double e, const Material *material);
// d2T/de2 at strain e.
double TensionDD(double e, const Material *material);

// Strain whose tension is T: T/EA for a Linear material (0 without EA);
// Newton's method from e = 0.1 for a Nonlinear one, at most 50 steps, stopping
// once |Tension(e) - T| <= 0.001 |T| (the last estimate is returned when it
// does not converge, or when the slope vanishes); 0 for other types.
double Strain(double T, const Material *material);

// Tension of a node: Tension(node's strain Y[1], node's material).
double NodeTension(const Node *node);

#endif
