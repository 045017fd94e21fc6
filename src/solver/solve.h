// Relaxation solver: the sparse Newton method behind every finite-difference
// solution of the cable equations (statics in two and three dimensions and
// every dynamic time step).
//
// The unknowns of all active nodes (`ne` per node, in each node's `Y[1..ne]`,
// `Y[1]` the axial strain) are corrected together by Newton steps. Each step
// assembles one sparse linear system block by block from an equation
// callback, solves it by sparse Gaussian elimination with column pivoting
// (nspiv.h; a line without branches by band LU), measures a scaled error, adapts an under-relaxation factor and
// corrects the unknowns. The sparsity pattern and the work storage are kept
// from one call to the next and rebuilt when the layout, `ne`·`m` or the
// mode (static: `step` != 0, dynamic: `step` == 0) changes. In dynamic mode
// with a base relaxation of 1 a band's factors are also kept, across
// iterations and steps of the same size (a modified Newton method: those
// iterations need the residuals alone, see RelaxationNeedsJacobian). An
// iteration on kept factors at full relaxation takes a secant step (depth-one
// Anderson acceleration) built from its correction and the one before
// instead of the plain correction. Kept factors under which the iteration map
// contracted less than fivefold along the last step (after a plain step: a
// correction more than a fifth of the one before), or a correction that
// would compress a node, send the iteration to new factors, and a correction
// on kept factors ends the iteration only when the error it leaves
// (estimated from the contraction) is below a thousandth of `conv`.
//
// Return codes of SolveDE: 0 converged; 1 failed (NaN/Inf, compression, user
// stop); 2..5 the linear solver's failure code; itmax + 1 iteration limit.
// The cause is also recorded with SetError (solver/error.h).
//
// Also 1, reported with RunError: a layout whose blocks do not give one row
// per unknown (or a junction larger than the Problem's junction_size, or an
// active node out of place), an equation callback whose absent entries
// changed since the pattern was counted, and a request for vibration drag
// (Analysis viva_iterations > 0), which this build does not provide.
#ifndef VARLO_SOLVER_SOLVE_H
#define VARLO_SOLVER_SOLVE_H

#include "model/problem.h"

// Value written by an equation callback for a structurally absent entry.
constexpr double kAbsent = -99999999.0;

// A dense 1-based work matrix for one block of rows: s[i][j], i = 1..rows,
// j = 1..cols. Owned by the caller of SolveDE, sized with BlockMatrix().
using BlockRows = double **;

// Equation callback: fill rows 1..num_rows of `s` for node `n` (with `nm`
// its predecessor or itself, as the block kind says): derivatives of each
// residual by each unknown of each column block, kAbsent where absent, and
// the residual itself in column `rhs`.
typedef void (*DifEq)(int eq_type, Node *n, Node *nm, int ne, int rhs, int num_rows,
                      BlockRows s, Array1<Node *> &node, double tm, double dt,
                      double current_factor);
// Update callback: recompute what depends on the unknowns (positions, ...)
// after each correction.
typedef void (*Update)(Array1<Node *> &node, int m, double tm, double dt);

// A 1-based dense matrix of `rows` x `cols` doubles for equation blocks.
struct BlockMatrix {
  std::vector<double> storage;
  std::vector<double *> row_ptr;  // row_ptr[i] + j addresses s[i][j]
  BlockMatrix(int rows, int cols);
  BlockRows rows() { return row_ptr.data(); }
};

// Solve the system of equations given by `difeq` for the active nodes
// node[1..m] (every node in all_node[1..all_m], for the vibration-drag
// update). `itmax`, `conv` and `base_relax` are read afresh every iteration.
int SolveDE(DifEq difeq, Update update, int *itmax, double *conv, double *base_relax,
            const double *scalv, int ne, int nb, int nb_branch, int nj_compat,
            Array1<Node> &all_node, int all_m, Array1<Node *> &node, int m, BlockRows s,
            double tm, double dt, double current_factor, int step);

// Release the kept pattern and work storage (the next call rebuilds them).
void ResetSolveDE();

// For equation callbacks: whether this evaluation needs the derivatives
// (false: the residual column alone is read, the derivative entries may be
// left as they are). Dynamic steps on a single line reuse the factored
// Jacobian of an earlier iteration (see above) and ask for residuals only on
// those iterations.
bool RelaxationNeedsJacobian();

// For equation callbacks: the pass over the blocks in progress, counted from
// 1, or 0 outside one. Within a pass the callback is called for the blocks
// in row order with the same `s`, which the solver only reads, so a callback
// may leave entries as its previous call of the same pass wrote them (a run
// of blocks that store the same entries need mark the absent ones once).
unsigned long RelaxationPass();

// Layouts whose entries lie in a narrow band around the diagonal (a line
// without branches) are solved by band LU with partial pivoting;
// others by the sparse elimination. With `on` every system goes to the
// sparse elimination (for comparisons; the next call rebuilds the pattern).
void UseSparseSolverOnly(bool on);

// The widest vectors, in bits, that band eliminations may use: 128 (the
// baseline instruction set) or 256, as far as the processor has them; 256
// by default. Only wide bands (a lower band of eight rows or more, a line
// of ten unknowns per node) use more than 128, unless `every_band`. Every
// width gives the same results to the bit; this is for comparisons in
// tests and benchmarks. Returns the width wide bands will now use; the
// next call rebuilds the pattern.
int UseBandVectors(int bits, bool every_band = false);

// How far t lies past the most recent multiple of `sample`, the multiple
// taken half a step early: t - floor((t + dt/2) / sample) * sample.
double check(double t, double dt, double sample);
// -1 for x < 0, otherwise +1 (sign(0) and sign(NaN) are +1).
double sign(double x);

#endif
