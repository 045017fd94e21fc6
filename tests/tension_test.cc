// Tension laws and their inverse, for linear materials and for nonlinear laws
// compiled from a formula and from tables of points.
#include "solver/tension.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

// The inverse stops once the tension is within this fraction of the target.
constexpr double kStrainTolerance = 1e-3;

// Compile c0 + c1 e + c2 e^2 (Horner: (c2 e + c1) e + c0) as the strain law
// entry i of `m`, the way the model reader compiles a formula of e.
void AssignPolynomial(Material &m, int i, double c0, double c1, double c2) {
  SetVariables("e");
  int len = CompileNumber(c2);
  len = CompileBinary(OpMul, len, CompileVariable('e'));
  len = CompileBinary(OpAdd, len, CompileNumber(c1));
  len = CompileBinary(OpMul, len, CompileVariable('e'));
  CompileBinary(OpAdd, len, CompileNumber(c0));
  FinishExpression();
  AssignTension(i, &m, CompileBuffer(), "polynomial of e");
  ResetExpression();
}

// Compile a table of points (a function of e) as the law entry i.
void AssignTable(Material &m, int i, const std::vector<std::pair<double, double>> &points) {
  SetVariables("e");
  TableBegin();
  for (const auto &[x, y] : points) TablePoint(x, y);
  TableEnd(0);
  FinishExpression();
  AssignTension(i, &m, CompileBuffer(), "table of e");
  ResetExpression();
}

// Compile a constant, as the reader does for an entry with no variable.
void AssignConstant(Material &m, int i, double c) {
  SetVariables("e");
  CompileNumber(c);
  FinishExpression();
  AssignTension(i, &m, CompileBuffer(), "constant");
  ResetExpression();
}

// T = 1e6 e + 1e7 e^2 with its two derivatives written as formulas.
Material QuadraticRope() {
  Material m;
  m.type = Nonlinear;
  AssignPolynomial(m, 0, 0, 1e6, 1e7);
  AssignPolynomial(m, 1, 1e6, 2e7, 0);
  AssignPolynomial(m, 2, 2e7, 0, 0);
  return m;
}

// The exact strain of QuadraticRope at tension T: the positive root.
double QuadraticStrain(double T) { return (-1e6 + std::sqrt(1e12 + 4e7 * T)) / 2e7; }

TEST(Tension, LinearLaw) {
  Material m;
  m.EA = 5e5;
  EXPECT_EQ(Tension(0.002, &m), 1000.0);
  EXPECT_EQ(TensionD(0.3, &m), 5e5);
  EXPECT_EQ(TensionDD(0.3, &m), 0.0);
  m.EA = 1e6;
  EXPECT_DOUBLE_EQ(Strain(1000, &m), 0.001);
  EXPECT_DOUBLE_EQ(Strain(-250, &m), -0.00025);

  Node n;
  m.EA = 5e5;
  n.material = &m;
  n.Y[1] = 0.002;
  EXPECT_DOUBLE_EQ(NodeTension(&n), 1000.0);
}

TEST(Tension, FormulaLawAndDerivatives) {
  Material m = QuadraticRope();
  for (double e : {0.0, 0.004, 0.05, 0.2}) {
    SCOPED_TRACE(e);
    EXPECT_DOUBLE_EQ(Tension(e, &m), 1e6 * e + 1e7 * e * e);
    EXPECT_DOUBLE_EQ(TensionD(e, &m), 1e6 + 2e7 * e);
    EXPECT_DOUBLE_EQ(TensionDD(e, &m), 2e7);
  }
}

TEST(Tension, ConstantEntryOfANonlinearLawCountsAsNone) {
  Material m = QuadraticRope();
  AssignConstant(m, 2, 2e7);
  EXPECT_FALSE(m.T[2].expr);
  EXPECT_EQ(TensionDD(0.01, &m), 0.0) << "a constant has no formula";
  AssignPolynomial(m, 2, 2e7, 0, 0);  // 2e7 + 0*e is a formula
  EXPECT_EQ(TensionDD(0.01, &m), 2e7);
}

TEST(Tension, UnknownTypeAndNoMaterial) {
  Material m = QuadraticRope();
  m.type = 7;
  m.EA = 1e6;
  EXPECT_EQ(Tension(0.1, &m), 0.0);
  EXPECT_EQ(TensionD(0.1, &m), 0.0);
  EXPECT_EQ(TensionDD(0.1, &m), 0.0);
  EXPECT_EQ(Strain(1e3, &m), 0.0);
  EXPECT_EQ(Tension(0.1, nullptr), 0.0);
  EXPECT_EQ(Strain(1e3, nullptr), 0.0);
}

TEST(Strain, FormulaLawRoundTrip) {
  Material m = QuadraticRope();
  // The starting strain is the root for 2e5: one step, no change.
  EXPECT_EQ(Strain(2e5, &m), 0.1);
  for (double T : {10.0, 1e3, 5e4, 2e5, 3e6}) {
    SCOPED_TRACE(T);
    double e = Strain(T, &m);
    EXPECT_LE(std::fabs(Tension(e, &m) - T), kStrainTolerance * T);
    double exact = QuadraticStrain(T);
    EXPECT_NEAR(e, exact, kStrainTolerance * T / TensionD(exact, &m));
  }
}

// A piecewise-linear law: slopes 1e6, 2e6, 3e6 on [0, 0.01], [0.01, 0.02],
// [0.02, 0.05], and its derivative as a table of steps.
Material TabulatedRope() {
  Material m;
  m.type = Nonlinear;
  AssignTable(m, 0, {{0, 0}, {0.01, 1e4}, {0.02, 3e4}, {0.05, 1.2e5}});
  AssignTable(m, 1, {{0, 1e6}, {0.01, 1e6}, {0.01, 2e6}, {0.02, 2e6}, {0.02, 3e6}, {0.05, 3e6}});
  AssignTable(m, 2, {{0, 0}, {0.05, 0}});
  return m;
}

// The inverse of TabulatedRope worked out piece by piece.
double TabulatedStrain(double T) {
  if (T <= 1e4) return T / 1e6;
  if (T <= 3e4) return 0.01 + (T - 1e4) / 2e6;
  return 0.02 + (T - 3e4) / 3e6;
}

TEST(Strain, TableLawRoundTrip) {
  Material m = TabulatedRope();
  EXPECT_DOUBLE_EQ(Tension(0.015, &m), 2e4);
  EXPECT_DOUBLE_EQ(TensionD(0.015, &m), 2e6);
  EXPECT_DOUBLE_EQ(Tension(0.06, &m), 1.5e5) << "the last piece extends beyond the table";
  for (double T : {5e3, 1e4, 2e4, 4.5e4, 1.2e5, 1.5e5}) {
    SCOPED_TRACE(T);
    double e = Strain(T, &m);
    // Newton's method is exact on a straight piece: it ends on the root.
    EXPECT_NEAR(e, TabulatedStrain(T), 1e-12);
    EXPECT_NEAR(Tension(e, &m), T, 1e-9 * T);
  }
}

TEST(Strain, FlatLawKeepsTheEstimate) {
  // A law whose slope is 0 cannot be inverted; the starting estimate stays
  // and no division by zero happens.
  Material m;
  m.type = Nonlinear;
  AssignPolynomial(m, 0, 5, 0, 0);
  AssignPolynomial(m, 1, 0, 0, 0);
  EXPECT_EQ(Strain(100, &m), 0.1);
}

}  // namespace
