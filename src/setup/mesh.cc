// Automatic mesh refinement. See mesh.h for the contract.
#include "setup/mesh.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "setup/segments.h"
#include "solver/error.h"

namespace {

constexpr int kMinNodes = 5;        // fewer active nodes: left alone
constexpr int kMaxPasses = 100;     // bisection passes for gamma
constexpr double kEndTolerance = 1e-6;  // mismatch at the end, in node spacings

// Rate of the node arc length per node step for one segment: the old arc
// lengths s[1..n] and the normalised curvature changes c[1..n], with the
// interval found by the previous evaluation as a search hint.
struct Rate {
  const std::vector<double> &s;
  const std::vector<double> &c;
  int n;
  double gamma = 1.0, delta = 0.0;
  int hint = 1;

  double Change(double x) {
    if (x >= s[n]) return c[n];
    if (x <= s[1]) {
      hint = 1;
      return c[1];
    }
    int i = hint;
    if (i < 1 || i >= n || x < s[i]) i = 1;
    while (i < n - 1 && x > s[i + 1]) i++;
    hint = i;
    double span = s[i + 1] - s[i];
    if (span <= 0) return c[i];
    return c[i] + (c[i + 1] - c[i]) * (x - s[i]) / span;
  }

  double operator()(double x) { return gamma / (delta * Change(x) + 1.0); }
};

// One integration pass: sigma[1] = s[1], then one Runge-Kutta step of
// size h per node.
void Integrate(Rate &rate, double h, std::vector<double> *sigma) {
  int n = rate.n;
  (*sigma)[1] = rate.s[1];
  rate.hint = 1;
  for (int i = 2; i <= n; i++) {
    double x = (*sigma)[i - 1];
    double k1 = h * rate(x);
    double k2 = h * rate(x + 0.5 * k1);
    double k3 = h * rate(x + 0.5 * k2);
    double k4 = h * rate(x + k3);
    (*sigma)[i] = x + (k1 + k4) / 6.0 + (k2 + k3) / 3.0;
  }
}

// Refine the n consecutive nodes from `first`; k is the segment's position
// in the segment list (for the warning). True when the nodes moved.
bool RefineSegment(Node *first, int n, int k, double delta) {
  if (n < kMinNodes) return false;
  std::vector<double> s(n + 1), om(n + 1), c(n + 1), sigma(n + 1);
  for (int i = 1; i <= n; i++) {
    s[i] = first[i - 1].s;
    om[i] = first[i - 1].Y[4];
  }
  double h = (s[n] - s[1]) / (n - 1);
  if (!(h > 0)) return false;
  double dmax = 0.0;
  for (int i = 2; i <= n; i++) {
    c[i] = std::fabs(om[i] - om[i - 1]);
    dmax = std::max(dmax, c[i]);
  }
  c[1] = c[2];
  // No change of curvature anywhere (or values that are not numbers):
  // nothing to crowd around.
  if (!(dmax > 0) || !std::isfinite(dmax)) return false;
  for (int i = 1; i <= n; i++) c[i] /= dmax;

  Rate rate{s, c, n};
  rate.delta = delta;
  double lo = 1.0, hi = 1.0 + delta, m1 = 0.0, R = 0.0;
  double gamma = 1.0;
  int pass = 0;
  for (pass = 1; pass <= kMaxPasses; pass++) {
    rate.gamma = gamma;
    Integrate(rate, h, &sigma);
    double m = sigma[n] - s[n];
    if (pass == 1) {
      m1 = m;
      lo = 1.0;
      gamma = 1.0 + delta;
      continue;
    }
    if (pass == 2) {
      hi = 1.0 + delta;
      gamma = 0.5 * (lo + hi);
      continue;
    }
    if (m * m1 < 0) {
      hi = gamma;
    } else {
      lo = gamma;
      m1 = m;
    }
    gamma = 0.5 * (lo + hi);
    R = std::fabs(m / h);
    if (pass >= 4 && R <= kEndTolerance) break;
  }
  if (pass > kMaxPasses) {
    DisplayMessage("warning: couldn't refine segment %d", k);
    double e = (sigma[n] - s[n]) / (n - 1);
    for (int i = 2; i <= n; i++) sigma[i] -= (i - 1) * e;
  }
  for (int i = 2; i <= n; i++) first[i - 1].s = sigma[i];
  for (int i = 1; i <= n - 1; i++) first[i - 1].ds = sigma[i + 1] - sigma[i];
  return true;
}

}  // namespace

int RefineMesh(Problem *problem, Array1<Node> & /*node*/, double delta) {
  if (!(delta > -1.0))
    return RunError("mesh-amplification %g must be greater than -1: the mesh is left as it was",
                    delta);
  int count = 0;
  Array1<Segment *> seg = BuildSegmentArray(problem, &count, true);
  for (int k = 1; k <= count; k++) {
    Segment *sg = seg[k];
    if (!sg->first_active || !sg->last_active) continue;
    int n = static_cast<int>(sg->last_active - sg->first_active) + 1;
    RefineSegment(sg->first_active, n, k, delta);
  }
  return 0;
}

int AutoGenerateMesh(Problem *problem, Array1<Node> &node) {
  return RefineMesh(problem, node, analysis ? analysis->mesh_amplify : 0.0);
}
