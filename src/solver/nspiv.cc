// Sparse Gaussian elimination with column pivoting, row by row.
//
// Positions and columns: column `col` of A currently sits at position
// ic[col], and position k holds column c[k]. After row k is factored its
// pivot column sits at position k, so an earlier factored row v is found at
// position v. The dense work vector x is indexed by original column; the
// linked list p holds the occupied positions of the row being eliminated in
// increasing order, headed at p[n + 1] and ended by the value n + 1. U rows
// store original columns, so later column swaps (which only exchange
// positions not yet factored) never invalidate them.
#include "solver/nspiv.h"

#include <cmath>

namespace {

// Insert position `pos` into the sorted list after position `from` (from is
// the head n + 1 or a position smaller than pos). Returns 1 when pos was
// already there, 0 when it was inserted.
int InsertPosition(int *p, int end, int from, int pos) {
  int prev = from;
  int cur = p[prev];
  while (cur != end && cur < pos) {
    prev = cur;
    cur = p[cur];
  }
  if (cur == pos) return 1;
  p[prev] = pos;
  p[pos] = cur;
  return 0;
}

}  // namespace

int nspiv(int n, const int *ia, const int *ja, const double *a, const double *b, int max,
          const int *r, int *c, int *ic, double *x, double *y, int *p, int *iu, int *ju, double *u,
          int *info) {
  *info = 0;
  const int end = n + 1;  // list head slot and end marker
  for (int i = 1; i <= n; i++) x[i] = 0.0;
  iu[1] = 1;
  int next_u = 1;  // next free slot of ju / u

  for (int k = 1; k <= n; k++) {
    const int row = r[k];
    const int first = ia[row], last = ia[row + 1] - 1;
    if (last < first) {
      *info = row;
      return NspivEmptyRow;
    }

    // Scatter the row under the current column order.
    p[end] = end;
    for (int e = first; e <= last; e++) {
      const int col = ja[e];
      if (InsertPosition(p, end, end, ic[col])) {
        *info = row;
        return NspivDuplicate;
      }
      x[col] = a[e];
    }

    // Eliminate against the factored rows whose pivots sit at the occupied
    // positions below k, in increasing order; fill-in lies at positions
    // above the one being eliminated, so it is met later in the same walk.
    double rhs = b[row];
    int pos = p[end];
    while (pos != end && pos < k) {
      const int pivot_col = c[pos];
      const double mult = x[pivot_col];
      x[pivot_col] = 0.0;
      rhs -= mult * y[pos];
      for (int e = iu[pos]; e < iu[pos + 1]; e++) {
        const int col = ju[e];
        InsertPosition(p, end, pos, ic[col]);  // no-op when already occupied
        x[col] -= mult * u[e];
      }
      pos = p[pos];
    }
    if (pos == end) {
      *info = row;
      return NspivZeroPivot;
    }

    // Pivot: the largest magnitude among the remaining positions, the first
    // in position order among equals.
    const int reduced = pos;
    int best = pos;
    double best_mag = std::fabs(x[c[pos]]);
    for (pos = p[pos]; pos != end; pos = p[pos]) {
      const double mag = std::fabs(x[c[pos]]);
      if (mag > best_mag) {
        best = pos;
        best_mag = mag;
      }
    }
    if (best_mag == 0.0) {
      *info = row;
      return NspivZeroPivot;
    }
    const int pivot_col = c[best];
    const double pivot = x[pivot_col];

    // Store the normalised off-diagonal part of the row in U (by original
    // column) and clear the work vector behind it.
    for (pos = reduced; pos != end; pos = p[pos]) {
      const int col = c[pos];
      if (col == pivot_col) continue;
      if (next_u > max) {
        *info = row;
        return NspivNoSpace;
      }
      ju[next_u] = col;
      u[next_u] = x[col] / pivot;
      x[col] = 0.0;
      next_u++;
    }
    x[pivot_col] = 0.0;
    iu[k + 1] = next_u;
    y[k] = rhs / pivot;

    // Bring the pivot column to position k.
    const int displaced = c[k];
    c[k] = pivot_col;
    c[best] = displaced;
    ic[pivot_col] = k;
    ic[displaced] = best;
  }

  // Back substitution: every U entry of row k lies at a position above k,
  // whose unknown is already known.
  for (int k = n; k >= 1; k--) {
    double sum = y[k];
    for (int e = iu[k]; e < iu[k + 1]; e++) sum -= u[e] * x[ju[e]];
    x[c[k]] = sum;
  }
  return NspivOk;
}
