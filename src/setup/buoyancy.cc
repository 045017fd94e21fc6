// Buoy hydrostatics by shape: closed forms for the sphere, cylinder and
// capsule, frusta and trapezoids of the profile for axisymmetric bodies, and
// bisection for the draft that carries a load.
#include "setup/buoyancy.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bisection on the draft stops when the bracket is this fraction of the
// largest draft (about 47 halvings): the draft is then exact to rounding for
// any load that is not vanishingly small.
constexpr double kDraftTolerance = 1e-14;
// Safety bound on the halvings, reached only if the bracket cannot shrink.
constexpr int kDraftIterations = 200;

// Area of the segment of a circle of radius r cut by a chord at height h
// above its lowest point: 1/2 r^2 (2 theta - sin 2 theta) with
// theta = acos((r - h)/r). 0 for a circle without radius.
double CircleSegment(double r, double h) {
  if (r <= 0) return 0.0;
  double c = (r - h) / r;
  if (c > 1.0) c = 1.0;  // rounding at the ends of 0 <= h <= 2r
  if (c < -1.0) c = -1.0;
  double theta = std::acos(c);
  return 0.5 * r * r * (2.0 * theta - std::sin(2.0 * theta));
}

// Volume of the cap of height h of a sphere of diameter d.
double SphereCap(double d, double h) { return kPi * h * h * (1.5 * d - h) / 3.0; }

// Volume of a frustum of height dz between radii r1 and r2.
double Frustum(double dz, double r1, double r2) {
  return dz * kPi / 3.0 * (r2 * r2 + r1 * r2 + r1 * r1);
}

// Diameter of the profile at level h inside the pair i, i+1 (linear).
double ProfileDiameter(const Buoy *b, int i, double h) {
  const DiameterPair &p = b->diameters[i];
  const DiameterPair &q = b->diameters[i + 1];
  if (q.level == p.level) return q.d;
  return p.d + (q.d - p.d) * (h - p.level) / (q.level - p.level);
}

// Number of usable profile points: the count field, bounded by the array.
int ProfilePoints(const Buoy *b) {
  int n = b->num_diameters;
  if (n > static_cast<int>(b->diameters.size())) n = static_cast<int>(b->diameters.size());
  return n < 0 ? 0 : n;
}

// Volume of an axisymmetric profile below h: whole frusta of the pairs below
// h and the part of the pair that straddles it.
double ProfileVolume(const Buoy *b, double h) {
  int n = ProfilePoints(b);
  double v = 0.0;
  for (int i = 1; i < n; i++) {
    const DiameterPair &p = b->diameters[i];
    const DiameterPair &q = b->diameters[i + 1];
    if (q.level <= h) {
      v += Frustum(q.level - p.level, p.d / 2, q.d / 2);
    } else {
      if (p.level < h) v += Frustum(h - p.level, p.d / 2, ProfileDiameter(b, i, h) / 2);
      break;
    }
  }
  return v;
}

// Side-view area of an axisymmetric profile below h, by trapezoids.
double ProfileArea(const Buoy *b, double h) {
  int n = ProfilePoints(b);
  double a = 0.0;
  for (int i = 1; i < n; i++) {
    const DiameterPair &p = b->diameters[i];
    const DiameterPair &q = b->diameters[i + 1];
    if (q.level <= h) {
      a += 0.5 * (p.d + q.d) * (q.level - p.level);
    } else {
      if (p.level < h) a += 0.5 * (p.d + ProfileDiameter(b, i, h)) * (h - p.level);
      break;
    }
  }
  return a;
}

}  // namespace

double Buoyancy(const Buoy *buoy, double h, const Environment *env) {
  if (!buoy || h < 0) return 0.0;
  if (h > buoy->max_draft) return buoy->buoyancy;
  double rho_g = env ? env->rho * env->gravity : 0.0;
  double d = buoy->d, r = d / 2;
  switch (buoy->type) {
    case Sphere:
      return rho_g * SphereCap(d, h);
    case Cylinder:
      return rho_g * kPi * d * d * h / 4.0;
    case Capsule:
      // The straight part immersed to h plus the two end caps, which make
      // one sphere.
      return rho_g * ((buoy->h - d) * CircleSegment(r, h) + SphereCap(d, h));
    case Axisymmetric:
      return rho_g * ProfileVolume(buoy, h);
    default:
      return 0.0;
  }
}

double ProjectedArea(const Buoy *buoy, double h) {
  if (!buoy || h < 0) return 0.0;
  if (h > buoy->max_draft) return buoy->S;
  switch (buoy->type) {
    case Sphere:
    case Capsule:
      return CircleSegment(buoy->d / 2, h);
    case Cylinder:
      return buoy->d * h;
    case Axisymmetric:
      return ProfileArea(buoy, h);
    default:
      return 0.0;
  }
}

double Draft(double W, const Buoy *buoy, const Environment *env) {
  if (!buoy) return 0.0;
  if (W > buoy->buoyancy) return -1.0;
  // No load needs no draft. (A zero load is answered here: bisection would
  // find the zero of Buoyancy(h) - 0 at h = 0 only as a degenerate bracket.)
  if (W <= 0) return 0.0;
  switch (buoy->type) {
    case Cylinder:
      return W / buoy->buoyancy * buoy->h;
    case Axisymmetric:
    case Sphere:
    case Capsule: {
      double top = buoy->max_draft;
      if (!(top > 0)) return 0.0;
      // Buoyancy grows with the draft, so the root is where the sign of
      // Buoyancy(h) - W changes; Buoyancy(0) - W < 0 at the lower end.
      double lo = 0.0, hi = top;
      double f_lo = Buoyancy(buoy, lo, env) - W;
      for (int it = 0; it < kDraftIterations; it++) {
        double mid = 0.5 * (lo + hi);
        double f_mid = Buoyancy(buoy, mid, env) - W;
        if (f_mid == 0.0) return mid;
        if ((f_lo < 0) != (f_mid < 0)) {
          hi = mid;
        } else {
          lo = mid;
          f_lo = f_mid;
        }
        if (std::fabs(hi - lo) / top < kDraftTolerance) break;
      }
      return 0.5 * (lo + hi);
    }
    default:
      return 0.0;
  }
}

double WaterplaneArea(const Buoy *buoy) {
  if (!buoy) return 0.0;
  return kPi / 4.0 * buoy->d * buoy->d;
}
