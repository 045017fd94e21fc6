// Buoy hydrostatics: buoyancy, projected area, draft and waterplane area.
//
// A draft h is the immersed height of a buoy, measured up from its lowest
// point (m). Shapes: a Sphere of diameter d; a Cylinder floating upright,
// diameter d and height h; a Capsule lying horizontal (a cylinder of diameter
// d with hemispherical ends, overall length h); an Axisymmetric upright body
// whose diameter varies linearly between the profile points `diameters`
// (level above the lowest point, diameter), levels nondecreasing. Ships and
// platforms have no hydrostatics here: their forces are given explicitly and
// every function gives 0 for them.
//
// Beyond the buoy's `max_draft` the functions return the buoy's full values,
// the fields `buoyancy` and `S`, which model setup derives from the same
// formulas. Forces are in N (water weight density rho*g of the Environment
// passed in, by default the current one), areas in m^2. Nothing here
// allocates or reports.
#ifndef VARLO_SETUP_BUOYANCY_H
#define VARLO_SETUP_BUOYANCY_H

#include "model/problem.h"

// Buoyancy force at draft h: 0 below 0, the buoy's `buoyancy` above its
// `max_draft`.
double Buoyancy(const Buoy *buoy, double h, const Environment *env = environment);

// Frontal area of the part below draft h: 0 below 0, the buoy's `S` above its
// `max_draft`.
double ProjectedArea(const Buoy *buoy, double h);

// Draft at which the buoyancy equals the load W (N): -1 when W exceeds the
// full buoyancy (the buoy cannot carry it), 0 for a load that is not positive.
double Draft(double W, const Buoy *buoy, const Environment *env = environment);

// Area of the waterplane, pi/4 d^2.
double WaterplaneArea(const Buoy *buoy);

#endif
