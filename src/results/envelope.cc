// Envelope values of a static solution. See envelope.h.
#include "results/envelope.h"

#include <cmath>

#include "results/output.h"
#include "results/rotate.h"

int GetStaticLoads(const Result *r, StaticLoads *loads) {
  *loads = StaticLoads{};
  const int n = r->npoints;
  if (n < 1) return 0;
  auto stored = [n](const std::vector<double> &a) { return static_cast<int>(a.size()) >= n; };
  int set = 0;
  if (r->output_map[kMapForce] && stored(r->force_st[0])) {
    double most = r->force_st[0][0];
    for (int i = 1; i < n; i++) most = std::fmax(most, r->force_st[0][i]);
    loads->max_tension = most;
    loads->has_tension = 1;
    set++;
  }
  const int angles = r->twoD ? 1 : 4;
  bool oriented = r->output_map[kMapOrientation] != 0;
  for (int c = 0; c < angles && oriented; c++) oriented = stored(r->beta_st[c]);
  bool forces = r->output_map[kMapForce] != 0;
  for (int c = 0; c < 3 && forces; c++) forces = stored(r->force_st[c]);
  if (oriented && forces) {
    // Point 1's tension and shears are in its local frame; turned into the
    // fixed axes (x vertical, y and z horizontal) they are the pull of the
    // line on its first terminal.
    double b[4] = {0, 0, 0, 0};
    for (int c = 0; c < angles; c++) b[c] = r->beta_st[c][0];
    double gx, gy, gz;
    RotateToFixed(r->force_st[0][0], r->force_st[1][0], r->twoD ? 0 : r->force_st[2][0], b[0],
                  b[1], b[2], b[3], &gx, &gy, &gz, r->twoD);
    loads->anchor_horizontal = std::hypot(gy, gz);
    loads->anchor_vertical = gx;
    loads->has_anchor = 1;
    set += 2;
  }
  // The Result's y is the vertical, height above the bottom.
  int top = r->main_points >= 1 && r->main_points <= n ? r->main_points : n;
  if (r->depth_ref && r->output_map[kMapPosition] && stored(r->y_st)) {
    loads->top_depth = r->depth - r->y_st[top - 1];
    loads->has_depth = 1;
    set++;
  }
  return set;
}
