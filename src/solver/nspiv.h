// Sparse linear solver of the relaxation method: Gaussian elimination with
// column pivoting on a matrix held in compressed rows.
//
// The rows are eliminated one at a time in the order `r` gives. Each row is
// scattered into a dense work vector, reduced against the rows already
// factored in increasing order of their pivot positions (fill-in joins a
// sorted linked list of the row's occupied positions), and its pivot is the
// remaining entry of largest magnitude, the first in position order among
// equals. The pivot's column is swapped into place in the column order `c`
// and its inverse `ic`, which are carried from one call to the next (only
// pivot choices depend on them, not the solution). The normalised row goes
// to the upper factor U. Back substitution stores the solution by original
// column. Cost and storage follow the non-zeros of A and U: a banded system
// stays banded (no dense n x n storage).
//
// Every array is addressed from 1: pass storage whose element [1] is the
// first one (element [0] is never touched). Sizes: ia n + 1 entries (ia[1]
// is 1, row i occupies ja/a[ia[i] .. ia[i+1] - 1]); b, r, c, ic, x, y n
// entries; p and iu n + 1 entries; ju and u `max` entries.
//
// Result: 0 success (info 0); 2 a row has no entries; 3 a row holds the same
// column twice; 4 zero pivot (no entries left in the reduced row, or its
// largest magnitude is zero); 5 the U factor needs more than `max` entries.
// On failure `info` is the matrix row (r[k]) being eliminated.
#ifndef VARLO_SOLVER_NSPIV_H
#define VARLO_SOLVER_NSPIV_H

// Failure codes of nspiv.
enum NspivResult {
  NspivOk = 0,
  NspivEmptyRow = 2,
  NspivDuplicate = 3,
  NspivZeroPivot = 4,
  NspivNoSpace = 5,
};

// Solve A x = b for the n x n matrix A in compressed rows (ia, ja, a),
// eliminating rows in the order r with column pivoting recorded in c / ic.
// y and p are work arrays; iu, ju, u receive the U factor (at most `max`
// off-diagonal entries). Returns 0 or a failure code, the failing row in info.
int nspiv(int n, const int *ia, const int *ja, const double *a, const double *b, int max,
          const int *r, int *c, int *ic, double *x, double *y, int *p, int *iu, int *ju, double *u,
          int *info);

#endif
