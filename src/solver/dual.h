// Forward-mode differentiation for the equation callbacks.
//
// A Dual<N> carries a value and its partial derivatives with respect to N
// unknowns. The equations are written once, on Duals seeded with the
// unknowns of the nodes a block addresses, and give both the residual and
// its exact row of the Jacobian: there is no hand-derived derivative to
// drift from its residual. Quantities that the Jacobian holds fixed (drag
// factors, currents, wave kinematics, positions) are plain doubles.
//
// Header only; no allocation; N is small (6 for one node of the
// two-dimensional dynamics, 12 for an element's two nodes). Dual<0> is a
// plain value: the same equations written on it give the residual alone.
#ifndef VARLO_SOLVER_DUAL_H
#define VARLO_SOLVER_DUAL_H

#include <array>
#include <cmath>

template <int N>
struct Dual {
  double v = 0;                  // value
  std::array<double, N> d = {};  // d[i]: derivative by unknown i (0-based)
};

// The unknown i (0-based) itself with value x.
template <int N>
inline Dual<N> Seed(double x, int i) {
  Dual<N> r;
  r.v = x;
  if constexpr (N > 0) r.d[i] = 1.0;
  return r;
}

// A constant (no derivatives).
template <int N>
inline Dual<N> Const(double x) {
  Dual<N> r;
  r.v = x;
  return r;
}

// `a`, whose derivatives are by the unknowns 0..M-1, as a Dual<N> whose
// unknowns `offset`..`offset`+M-1 are those.
template <int N, int M>
inline Dual<N> Lift(const Dual<M> &a, int offset) {
  Dual<N> r;
  r.v = a.v;
  for (int i = 0; i < M; i++) r.d[offset + i] = a.d[i];
  return r;
}

template <int N>
inline Dual<N> operator+(const Dual<N> &a, const Dual<N> &b) {
  Dual<N> r;
  r.v = a.v + b.v;
  for (int i = 0; i < N; i++) r.d[i] = a.d[i] + b.d[i];
  return r;
}
template <int N>
inline Dual<N> operator-(const Dual<N> &a, const Dual<N> &b) {
  Dual<N> r;
  r.v = a.v - b.v;
  for (int i = 0; i < N; i++) r.d[i] = a.d[i] - b.d[i];
  return r;
}
template <int N>
inline Dual<N> operator-(const Dual<N> &a) {
  Dual<N> r;
  r.v = -a.v;
  for (int i = 0; i < N; i++) r.d[i] = -a.d[i];
  return r;
}
template <int N>
inline Dual<N> operator*(const Dual<N> &a, const Dual<N> &b) {
  Dual<N> r;
  r.v = a.v * b.v;
  for (int i = 0; i < N; i++) r.d[i] = a.d[i] * b.v + a.v * b.d[i];
  return r;
}
template <int N>
inline Dual<N> operator+(const Dual<N> &a, double b) {
  Dual<N> r = a;
  r.v += b;
  return r;
}
template <int N>
inline Dual<N> operator+(double b, const Dual<N> &a) {
  return a + b;
}
template <int N>
inline Dual<N> operator-(const Dual<N> &a, double b) {
  Dual<N> r = a;
  r.v -= b;
  return r;
}
template <int N>
inline Dual<N> operator-(double b, const Dual<N> &a) {
  Dual<N> r = -a;
  r.v += b;
  return r;
}
template <int N>
inline Dual<N> operator*(const Dual<N> &a, double b) {
  Dual<N> r;
  r.v = a.v * b;
  for (int i = 0; i < N; i++) r.d[i] = a.d[i] * b;
  return r;
}
template <int N>
inline Dual<N> operator*(double b, const Dual<N> &a) {
  return a * b;
}
template <int N>
inline Dual<N> operator/(const Dual<N> &a, double b) {
  return a * (1.0 / b);
}
template <int N>
inline Dual<N> &operator+=(Dual<N> &a, const Dual<N> &b) {
  a.v += b.v;
  for (int i = 0; i < N; i++) a.d[i] += b.d[i];
  return a;
}
template <int N>
inline Dual<N> &operator-=(Dual<N> &a, const Dual<N> &b) {
  a.v -= b.v;
  for (int i = 0; i < N; i++) a.d[i] -= b.d[i];
  return a;
}

// f(a) for a function with value f and derivative df at a.v.
template <int N>
inline Dual<N> Chain(const Dual<N> &a, double f, double df) {
  Dual<N> r;
  r.v = f;
  for (int i = 0; i < N; i++) r.d[i] = df * a.d[i];
  return r;
}

template <int N>
inline Dual<N> cos(const Dual<N> &a) {
  return Chain(a, std::cos(a.v), -std::sin(a.v));
}
template <int N>
inline Dual<N> sin(const Dual<N> &a) {
  return Chain(a, std::sin(a.v), std::cos(a.v));
}
template <int N>
inline Dual<N> tanh(const Dual<N> &a) {
  double t = std::tanh(a.v);
  return Chain(a, t, 1.0 - t * t);
}
// sqrt, taken as 0 (with derivative 0) at and below 0.
template <int N>
inline Dual<N> sqrt(const Dual<N> &a) {
  if (a.v <= 0) return Dual<N>();
  double q = std::sqrt(a.v);
  return Chain(a, q, 0.5 / q);
}
// |a| a, the signed square of drag laws.
template <int N>
inline Dual<N> SignedSquare(const Dual<N> &a) {
  return Chain(a, std::fabs(a.v) * a.v, 2.0 * std::fabs(a.v));
}

#endif
