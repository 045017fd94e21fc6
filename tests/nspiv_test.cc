// Sparse elimination with column pivoting: solutions against a dense solve
// done here, the pivot choices, the carried column order, and every failure
// code with its row.
#include "solver/nspiv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kTol = 1e-12;

// One stored entry of a row: column (1-based) and value.
using Entry = std::pair<int, double>;
using SparseRows = std::vector<std::vector<Entry>>;  // rows 1..n as [0..n-1]

// A system in compressed rows with all the work storage nspiv needs, every
// array addressed from 1.
struct System {
  int n = 0;
  std::vector<int> ia, ja;
  std::vector<double> a, b;
  std::vector<int> r, c, ic;
  std::vector<double> x, y;
  std::vector<int> p, iu, ju;
  std::vector<double> u;
  int max = 0;
  int info = -1;

  System(const SparseRows &rows, std::vector<double> rhs, int max_u = -1) {
    n = static_cast<int>(rows.size());
    ia.assign(n + 2, 0);
    ja.assign(1, 0);
    a.assign(1, 0.0);
    ia[1] = 1;
    for (int i = 1; i <= n; i++) {
      for (const Entry &e : rows[i - 1]) {
        ja.push_back(e.first);
        a.push_back(e.second);
      }
      ia[i + 1] = static_cast<int>(ja.size());
    }
    b.assign(1, 0.0);
    b.insert(b.end(), rhs.begin(), rhs.end());
    r.assign(n + 1, 0);
    c.assign(n + 1, 0);
    ic.assign(n + 1, 0);
    for (int i = 1; i <= n; i++) r[i] = c[i] = ic[i] = i;
    x.assign(n + 1, 0.0);
    y.assign(n + 1, 0.0);
    p.assign(n + 2, 0);
    iu.assign(n + 2, 0);
    int nnz = static_cast<int>(ja.size()) - 1;
    max = max_u >= 0 ? max_u : 10 * nnz;
    ju.assign(max + 1, 0);
    u.assign(max + 1, 0.0);
  }

  int Solve() {
    return nspiv(n, ia.data(), ja.data(), a.data(), b.data(), max, r.data(), c.data(), ic.data(),
                 x.data(), y.data(), p.data(), iu.data(), ju.data(), u.data(), &info);
  }
};

// Dense Gaussian elimination with row pivoting, written independently of the
// sparse code, as the reference solution.
std::vector<double> DenseSolve(const SparseRows &rows, std::vector<double> b) {
  const int n = static_cast<int>(rows.size());
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  for (int i = 0; i < n; i++)
    for (const Entry &e : rows[i]) m[i][e.first - 1] += e.second;
  for (int k = 0; k < n; k++) {
    int best = k;
    for (int i = k + 1; i < n; i++)
      if (std::fabs(m[i][k]) > std::fabs(m[best][k])) best = i;
    std::swap(m[k], m[best]);
    std::swap(b[k], b[best]);
    for (int i = k + 1; i < n; i++) {
      double f = m[i][k] / m[k][k];
      for (int j = k; j < n; j++) m[i][j] -= f * m[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  for (int k = n - 1; k >= 0; k--) {
    double s = b[k];
    for (int j = k + 1; j < n; j++) s -= m[k][j] * x[j];
    x[k] = s / m[k][k];
  }
  return x;
}

struct SolveCase {
  std::string name;
  SparseRows rows;
  std::vector<double> b;
};

// Small systems that exercise pivoting off the diagonal, stored zeros,
// fill-in and an unsorted column order within rows.
std::vector<SolveCase> SolveCases() {
  return {
      {"dense3",
       {{{1, 2.0}, {2, 1.0}, {3, -1.0}},
        {{1, -3.0}, {2, -1.0}, {3, 2.0}},
        {{1, -2.0}, {2, 1.0}, {3, 2.0}}},
       {8.0, -11.0, -3.0}},
      {"zero_diagonal",
       {{{2, 1.0}, {3, 4.0}}, {{1, 2.0}, {3, 1.0}}, {{1, 1.0}, {2, 3.0}}},
       {1.0, 2.0, 3.0}},
      {"stored_zeros_and_unsorted",
       {{{3, 1.0}, {1, 0.0}, {2, 5.0}}, {{2, 0.0}, {1, 7.0}}, {{3, 2.0}, {2, 0.5}, {1, 1.0}}},
       {-1.0, 4.0, 0.25}},
      // An arrow matrix: row 1 is full, so eliminating it fills every row.
      {"arrow_fill_in",
       {{{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}},
        {{1, 1.0}, {2, 3.0}},
        {{1, 1.0}, {3, -2.0}},
        {{1, 1.0}, {4, 5.0}},
        {{1, 1.0}, {5, 0.5}}},
       {1.0, 2.0, 3.0, 4.0, 5.0}},
      {"permutation", {{{3, 2.0}}, {{1, -1.0}}, {{4, 4.0}}, {{2, 0.5}}}, {2.0, 3.0, -8.0, 1.0}},
  };
}

TEST(Nspiv, SolvesSmallSystemsLikeADenseSolve) {
  for (const SolveCase &tc : SolveCases()) {
    SCOPED_TRACE(tc.name);
    System sys(tc.rows, tc.b);
    ASSERT_EQ(sys.Solve(), NspivOk);
    EXPECT_EQ(sys.info, 0);
    std::vector<double> want = DenseSolve(tc.rows, tc.b);
    for (int i = 1; i <= sys.n; i++) EXPECT_NEAR(sys.x[i], want[i - 1], kTol) << "x" << i;
  }
}

// A block-banded system like those of a cable line (two unknowns per node,
// rows coupling neighbouring nodes) with random coefficients: the sparse
// solution must agree with the dense one, and solving again with the column
// order the first solve left must give the same answer.
TEST(Nspiv, BandedSystemAgreesWithDenseAndWithCarriedColumnOrder) {
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> coef(-1.0, 1.0);
  const int nodes = 30, ne = 2, n = nodes * ne;
  SparseRows rows;
  rows.push_back({{1, 1.0 + coef(gen)}, {2, coef(gen)}});  // one bottom row
  for (int k = 2; k <= nodes; k++) {
    for (int i = 0; i < ne; i++) {
      std::vector<Entry> row;
      for (int col = (k - 2) * ne + 1; col <= k * ne; col++) row.push_back({col, coef(gen)});
      rows.push_back(row);
    }
  }
  rows.push_back({{n - 1, coef(gen)}, {n, 2.0 + coef(gen)}});  // one top row
  ASSERT_EQ(static_cast<int>(rows.size()), n);
  std::vector<double> b(n);
  for (double &v : b) v = coef(gen);

  System sys(rows, b);
  ASSERT_EQ(sys.Solve(), NspivOk);
  std::vector<double> want = DenseSolve(rows, b);
  // Residual and agreement with the dense solve.
  for (int i = 1; i <= n; i++) {
    double res = -b[i - 1];
    for (const Entry &e : rows[i - 1]) res += e.second * sys.x[e.first];
    EXPECT_NEAR(res, 0.0, 1e-9) << "row " << i;
    EXPECT_NEAR(sys.x[i], want[i - 1], 1e-8 * (1 + std::fabs(want[i - 1]))) << "x" << i;
  }
  // The column order is a permutation with ic its inverse.
  for (int k = 1; k <= n; k++) ASSERT_EQ(sys.ic[sys.c[k]], k);

  std::vector<double> first(sys.x.begin(), sys.x.end());
  ASSERT_EQ(sys.Solve(), NspivOk);
  for (int i = 1; i <= n; i++) EXPECT_NEAR(sys.x[i], first[i], 1e-9 * (1 + std::fabs(first[i])));
}

// Rows taken in a different order give the same solution.
TEST(Nspiv, FollowsTheGivenRowOrder) {
  SolveCase tc = SolveCases()[0];
  System sys(tc.rows, tc.b);
  sys.r = {0, 3, 1, 2};
  ASSERT_EQ(sys.Solve(), NspivOk);
  std::vector<double> want = DenseSolve(tc.rows, tc.b);
  for (int i = 1; i <= 3; i++) EXPECT_NEAR(sys.x[i], want[i - 1], kTol);
}

struct PivotCase {
  std::string name;
  SparseRows rows;
  std::vector<int> c_in;   // column order at entry (1-based, [0] unused)
  std::vector<int> c_out;  // column order expected after the solve
};

// The pivot is the largest magnitude; among equal magnitudes the first in
// position order (the current column order), not the lowest column number.
TEST(Nspiv, PivotsOnLargestMagnitudeFirstInPositionOrder) {
  std::vector<PivotCase> cases = {
      // Row 1: |3| at column 2 wins; row 2 keeps column 1.
      {"largest", {{{1, 1.0}, {2, 3.0}}, {{1, 2.0}, {2, 1.0}}}, {0, 1, 2}, {0, 2, 1}},
      // A tie in row 1 with the identity order keeps column 1.
      {"tie_identity", {{{1, 2.0}, {2, -2.0}}, {{1, 1.0}, {2, 3.0}}}, {0, 1, 2}, {0, 1, 2}},
      // The same tie with column 2 at position 1 picks column 2.
      {"tie_carried", {{{1, 2.0}, {2, -2.0}}, {{1, 1.0}, {2, 3.0}}}, {0, 2, 1}, {0, 2, 1}},
      // Row 1 pivots on column 3 (|4|); row 2 reduces to 0 in column 1 and
      // 8 in column 2 and pivots on column 2; row 3 is left with column 1.
      {"three",
       {{{1, 1.0}, {2, 2.0}, {3, 4.0}},
        {{1, 1.0}, {2, 10.0}, {3, 4.0}},
        {{1, 5.0}, {2, 1.0}, {3, 1.0}}},
       {0, 1, 2, 3},
       {0, 3, 2, 1}},
  };
  for (const PivotCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    std::vector<double> b(tc.rows.size(), 1.0);
    System sys(tc.rows, b);
    sys.c = tc.c_in;
    for (int k = 1; k <= sys.n; k++) sys.ic[sys.c[k]] = k;
    ASSERT_EQ(sys.Solve(), NspivOk);
    EXPECT_EQ(sys.c, tc.c_out);
    for (int k = 1; k <= sys.n; k++) EXPECT_EQ(sys.ic[sys.c[k]], k);
    std::vector<double> want = DenseSolve(tc.rows, b);
    for (int i = 1; i <= sys.n; i++) EXPECT_NEAR(sys.x[i], want[i - 1], kTol);
  }
}

struct FailCase {
  std::string name;
  SparseRows rows;
  std::vector<int> r;  // row order, empty for the identity
  int max_u;           // U capacity, -1 for the default
  int code;
  int info;
};

TEST(Nspiv, ReportsEveryFailureWithItsRow) {
  std::vector<FailCase> cases = {
      {"empty_row", {{{1, 1.0}, {2, 1.0}}, {}, {{3, 1.0}}}, {}, -1, NspivEmptyRow, 2},
      {"duplicate_column",
       {{{1, 1.0}}, {{2, 1.0}, {3, 2.0}, {2, 4.0}}, {{3, 1.0}}},
       {},
       -1,
       NspivDuplicate,
       2},
      // Row 2 only touches column 1, taken by row 1 with no other entry:
      // nothing is left after the elimination.
      {"nothing_left", {{{1, 1.0}}, {{1, 2.0}}, {{2, 1.0}, {3, 1.0}}}, {}, -1, NspivZeroPivot, 2},
      {"stored_zero_row",
       {{{1, 1.0}}, {{2, 0.0}, {3, 0.0}}, {{3, 1.0}}},
       {},
       -1,
       NspivZeroPivot,
       2},
      // Row 3 is row 1 plus row 2: it reduces to exact zeros.
      {"dependent_rows",
       {{{1, 1.0}, {2, 2.0}}, {{2, 1.0}, {3, 1.0}}, {{1, 1.0}, {2, 3.0}, {3, 1.0}}},
       {},
       -1,
       NspivZeroPivot,
       3},
      // Row 1 needs two U entries, there is room for one.
      {"no_space",
       {{{1, 4.0}, {2, 1.0}, {3, 1.0}}, {{2, 1.0}}, {{3, 1.0}}},
       {},
       1,
       NspivNoSpace,
       1},
      // With the rows reversed the empty matrix row 1 is met second; info
      // names the matrix row.
      {"empty_row_reordered", {{}, {{1, 1.0}, {2, 1.0}}}, {0, 2, 1}, -1, NspivEmptyRow, 1},
  };
  for (const FailCase &tc : cases) {
    SCOPED_TRACE(tc.name);
    System sys(tc.rows, std::vector<double>(tc.rows.size(), 1.0), tc.max_u);
    if (!tc.r.empty()) sys.r = tc.r;
    EXPECT_EQ(sys.Solve(), tc.code);
    EXPECT_EQ(sys.info, tc.info);
  }
}

// Exactly enough U room is enough.
TEST(Nspiv, UCapacityIsAnUpperBoundNotAMargin) {
  SparseRows rows = {{{1, 4.0}, {2, 1.0}, {3, 1.0}}, {{2, 1.0}, {3, 2.0}}, {{3, 1.0}}};
  System tight(rows, {1.0, 2.0, 3.0}, 3);
  EXPECT_EQ(tight.Solve(), NspivOk);
  System short_by_one(rows, {1.0, 2.0, 3.0}, 2);
  EXPECT_EQ(short_by_one.Solve(), NspivNoSpace);
  EXPECT_EQ(short_by_one.info, 2);
}

}  // namespace
