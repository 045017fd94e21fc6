// Physical sense of a static answer. See sanity.h for the contract.
#include "solver/sanity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/Tree.h"
#include "solver/error.h"
#include "solver/expressions.h"

namespace {

// Names of the static unknowns, for a message about a value gone bad.
const char *UnknownName(int j, int twoD) {
  static const char *const two[] = {"", "strain", "shear", "angle", "curvature"};
  static const char *const three[] = {"",          "strain",    "normal shear", "binormal shear",
                                      "rotation",  "rotation",  "rotation",     "rotation",
                                      "curvature", "curvature", "curvature"};
  return twoD ? two[j] : three[j];
}

// Whether node n is the node of an end held by an anchor.
bool AnchoredEnd(const Problem *p, const Node *n) {
  for (int i = 1; i <= 2; i++) {
    const Terminal *t = p->terminal[i];
    if (t && t->anchor && t->node == n) return true;
  }
  for (int i = 1; i <= p->num_branch; i++) {
    const Branch *b = p->branch.items[i - 1];
    if (b && b->terminal && b->terminal->anchor && b->terminal->node == n) return true;
  }
  return false;
}

// Weight per length the floor carries at a resting node: its material and
// the connectors clamped or joined there, spread over the elements that
// meet at it.
double RestingWeight(const Node *n) {
  double w = n->material ? n->material->wet : 0.0;
  double span = n->ds + (n->prev_active ? n->prev_active->ds : 0.0);
  double point = 0.0;
  if (n->attachment) point += n->attachment->wet;
  if (n->segment && n->segment->connector && n->segment->last == n)
    point += n->segment->connector->wet;
  if (point > 0 && span > 0) w += point / span;
  return std::max(w, 0.0);
}

}  // namespace

std::string GroupedNumber(double value) {
  double r = std::round(value);
  if (!std::isfinite(r)) return value > 0 ? "inf" : value < 0 ? "-inf" : "nan";
  char digits[64];
  std::snprintf(digits, sizeof digits, "%.0f", std::fabs(r));
  std::string d = digits, out;
  for (std::size_t i = 0; i < d.size(); i++) {
    if (i > 0 && (d.size() - i) % 3 == 0) out += ',';
    out += d[i];
  }
  return (r < 0 ? "-" : "") + out;
}

double MainLineWetWeight(const Problem *p) {
  double W = 0.0;
  if (!p || !p->segment_tree) return W;
  for (auto *s = static_cast<Segment *>(TreeFirst(p->segment_tree)); s;
       s = static_cast<Segment *>(TreeSuccessor(p->segment_tree, s))) {
    if (s->material) W += s->length * s->material->wet;
    if (s->connector) W += s->connector->wet;
    for (const Attachment &a : s->attach.items)
      if (a.object) W += a.num_nodes * a.object->wet;
  }
  return W;
}

int CheckStaticAnswer(int twoD) {
  Problem *p = problem;
  Environment *env = environment;
  if (!p || !env) return 0;
  const int nunk = twoD ? 4 : 10;

  // Values that are not numbers: the solver diverged.
  for (int i = 1; i <= p->num_nodes; i++) {
    const Node &n = p->node[i];
    if (!n.active) continue;
    const char *bad = nullptr;
    if (!std::isfinite(n.x))
      bad = "height";
    else if (!std::isfinite(n.y) || !std::isfinite(n.z))
      bad = "horizontal position";
    for (int j = 1; !bad && j <= nunk; j++)
      if (!std::isfinite(n.Y[j])) bad = UnknownName(j, twoD);
    if (bad)
      return RunError(
          "the static solution broke down: the %s at node %d is not a number; "
          "no equilibrium",
          bad, i);
  }

  if (env->depth == 0) return 0;  // open water: no floor to pass through

  // A subsurface mooring stays under water: a float carried above the sea
  // surface means the line is longer than the water is deep, and the shape
  // the solver settled on (a float floating in the air) is no equilibrium.
  if (p->type == Subsurface) {
    const double slack = std::max(kFloorSlack, kFloorSlackPerDepth * std::fabs(env->depth));
    int highest = 0;
    for (int i = 1; i <= p->num_nodes; i++) {
      const Node &n = p->node[i];
      if (n.active && n.x - env->surface > slack &&
          (!highest || n.x > p->node[highest].x))
        highest = i;
    }
    if (highest)
      return RunError(
          "the subsurface mooring reaches %.1f m above the sea surface (node %d): the line is "
          "longer than the water is deep, so its top float would float at the surface; no "
          "equilibrium (model it as a surface mooring, or shorten the line)",
          p->node[highest].x - env->surface, highest);
  }

  // The deepest a node may lie below the floor.
  const double kb = env->bottom_stiffness;
  double allowed = std::max(kFloorSlack, kFloorSlackPerDepth * std::fabs(env->depth));
  if (kb > 0) {
    double wmax = 0.0;
    for (int i = 1; i <= p->num_nodes; i++)
      if (p->node[i].active) wmax = std::max(wmax, RestingWeight(&p->node[i]));
    allowed += kRestingFactor * wmax / kb;
  }

  int count = 0, first = 0, last = 0, deepest_node = 0;
  double deepest = 0.0;
  for (int i = 1; i <= p->num_nodes; i++) {
    const Node &n = p->node[i];
    if (!n.active || AnchoredEnd(p, &n)) continue;
    double below = Bottom(n.y, n.z) - n.x;
    if (below <= allowed) continue;
    count++;
    if (!first) first = i;
    last = i;
    if (below > deepest) {
      deepest = below;
      deepest_node = i;
    }
  }
  if (count == 0) return 0;

  // A subsurface float that cannot carry its line: say so in its terms.
  const Terminal *top = p->terminal[2];
  if (p->type == Subsurface && p->num_branch == 0 && top && top->buoy) {
    double net = top->buoy->buoyancy - top->buoy->w;
    double wet = MainLineWetWeight(p);
    if (net < wet)
      return RunError(
          "the top buoy's net buoyancy %s N cannot hold up the %s N wet weight of "
          "the line below it: the line lies below the sea floor",
          GroupedNumber(net).c_str(), GroupedNumber(wet).c_str());
  }
  char range[64];
  if (count == 1)
    std::snprintf(range, sizeof range, "node %d lies", first);
  else
    std::snprintf(range, sizeof range, "%d nodes, %d to %d, lie", count, first, last);
  return RunError(
      "%s below the sea floor (the deepest, node %d, %.1f m below it): no "
      "equilibrium%s",
      range, deepest_node, deepest,
      kb > 0 ? "" : "; the model gives no bottom-stiffness, so the floor carries nothing");
}
