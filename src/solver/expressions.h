// Environment functions: the questions the equations ask of the model many
// times per iteration -- the current at a point and time, the wind force on a
// buoy, the drag factors of a cable element, a terminal's thrust and speed,
// the prescribed depth of a towed body and the height of the sea bottom.
//
// They read the current model records (`problem`, `environment`), evaluating
// a quantity's formula when the model gives one and its constant `value`
// otherwise. Positions and vectors are in the internal axes: x vertical
// (height above the bottom), y and z horizontal; SI units throughout.
//
// Nothing here allocates per call. The one exception is a current file (the
// Environment's `current_file`): its table is read once, on first use or by
// ReadCurrentFile, and kept until ResetEnvironmentFunctions (called by model
// setup for every new model) or until another Environment or file is used.
// A current file that cannot be opened or whose header or table is malformed
// is a model error: it is reported once, with the file's name, and counted;
// the current is then 0 and the functions that use it return 1.
#ifndef VARLO_SOLVER_EXPRESSIONS_H
#define VARLO_SOLVER_EXPRESSIONS_H

#include "model/problem.h"

// Current velocity (u along x, v along y, w along z) at time t and height x
// above the bottom, horizontal position y, z. 0 below the bottom; the value
// at the surface above it. Returns 0, or 1 when the current file is unusable
// (then u = v = w = 0).
int Current(double t, double x, double y, double z, double &u, double &v, double &w);

// Whether `env` has no current anywhere at any time (no current file, every
// component the constant 0): Current then gives 0 wherever it is asked.
bool StillWater(const Environment *env);

// Read the current file of `env` unless its table is already held. Returns 0
// (also when there is no current file) or 1 when it cannot be used (reported
// once per model).
int ReadCurrentFile(const Environment *env = environment);

// Forget everything kept from a previous model (the current file's table).
void ResetEnvironmentFunctions();

// Prescribed depth below the surface of a towed body at horizontal distance
// x: the first terminal's profile formula, its constant, or the generated
// up-and-down profile of its slope, range and turn depth.
double Profile(double x);

// Wind force on the emerged part of a buoy along y and z at time t; `Fz` may
// be null.
void WindDrag(double t, const Buoy *buoy, double &Fy, double *Fz);

// Tangential and normal drag factors (force per length per squared speed) of
// the element at `node` of `material` for tangential and normal relative
// flow speeds u, v. A node's vibration drag coefficient, when non-zero,
// replaces the material's normal coefficient. `node` may be null.
void DragCoeff(const Node *node, const Material *material, double u, double v, double &Cdt,
               double &Cdn);

// Thrust of a terminal at time t along x, y, z; `tz` may be null.
void Thrust(double t, const Terminal *terminal, double &tx, double &ty, double *tz);

// Prescribed velocity of a terminal at time t along x, y, z; `vz` may be null.
void Speed(double t, const Terminal *terminal, double &vx, double &vy, double *vz);

// Height of the sea bottom at horizontal position y, z.
double Bottom(double y, double z);

#endif
