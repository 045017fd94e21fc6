// Design check of a static solution. See design.h for the contract.
#include "solver/design.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "setup/segments.h"
#include "solver/expressions.h"
#include "solver/sanity.h"
#include "solver/static_3d.h"
#include "solver/tension.h"

namespace {

// The format attribute sits on a separate declaration because GCC does not accept it on a
// definition. It lets the compiler check the arguments against the format, which is why strings
// are passed through c_str().
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  // vsnprintf ends the text within the buffer, so anything past 1023 characters is cut off.
  va_end(ap);
  return buf;
}

std::string N(double newtons) { return GroupedNumber(newtons); }

// Whether the solution being checked is two-dimensional (set by CheckDesign
// from the problem's run; a problem without one is taken as such).
bool g_twoD = true;

// Cable force of a node: vertical Fx and horizontal Fy (in three dimensions
// the size of the horizontal force).
void NodeForce(const Node *n, double *Fx, double *Fy) {
  // The direction of the horizontal force is lost here: Fy is never negative in three dimensions,
  // while in two it carries a sign. CheckAnchor takes its magnitude, so both cases give the same
  // kind of figure.
  if (!g_twoD) {
    double F[3];
    NodeForce3D(n, F);
    *Fx = F[0];
    *Fy = std::hypot(F[1], F[2]);
    return;
  }
  // Turns tension (along the line) and shear (across it) into vertical and horizontal parts, with
  // phi measured from the vertical. At phi = 0 this gives Fx = T and Fy = Sn; at 90 degrees Fx =
  // -Sn and Fy = T.
  double T = NodeTension(n), Sn = n->Y[2], phi = n->Y[3];
  *Fx = T * std::cos(phi) - Sn * std::sin(phi);
  *Fy = T * std::sin(phi) + Sn * std::cos(phi);
}

// A node rests on the floor when it is no more than kFloorSlack above it
// (a resting node sits a little below it, pressing into a stiff floor).
bool OnFloor(const Node *n, const Environment *env) {
  // Bottom takes no environment argument, so the caller must already have made `env` the current
  // one. A zero depth means there is no floor, and Bottom is then not asked.
  return env->depth != 0 && n->x - Bottom(n->y, n->z) <= kFloorSlack;
}

void CheckSegment(const Segment *sg, DesignCheck *out) {
  SegmentLoad L;
  L.segment = sg;
  L.number = sg->number;
  L.branch = sg->branch ? sg->branch->number : 0;
  if (sg->material) {
    L.material = sg->material->name;
    L.swl = sg->material->swl;
    L.yield = sg->material->yield;
  } else {
    L.material = "(no material)";
  }
  bool any = false;
  // Both ends belong to the range, and the walk relies on a segment's nodes lying next to each
  // other in one array.
  if (sg->first_active && sg->last_active) {
    for (const Node *n = sg->first_active; n <= sg->last_active; n++) {
      if (!n->active) continue;
      double T = NodeTension(n);
      // `any` lets the first active node in whatever its tension, so a segment with only negative
      // tensions reports its largest one and not the default 0. Of equal tensions the first node
      // is kept.
      if (!any || T > L.tension) {
        L.tension = T;
        L.node = static_cast<int>(n->number);
        any = true;
      }
    }
  }
  // A segment without active nodes gets no entry, and so no line in the report.
  if (!any) return;
  // A tension of 12000 N against an swl of 10000 N gives 120 percent and sets over_swl; a tension
  // equal to the limit does not. Without a limit the percentage stays 0 and the flag false, which
  // also avoids a division by zero.
  if (L.swl > 0) {
    L.swl_percent = 100.0 * L.tension / L.swl;
    L.over_swl = L.tension > L.swl;
  }
  if (L.yield > 0) {
    L.yield_percent = 100.0 * L.tension / L.yield;
    L.over_yield = L.tension > L.yield;
  }
  out->segments.push_back(L);
}

// An anchor at terminal `t`; `sign` is +1 at the first node of a line
// (the line pulls along its direction) and -1 at the last.
void CheckAnchor(const Terminal *t, double sign, const std::string &where,
                 const Environment *env, DesignCheck *out) {
  if (!t || !t->anchor || !t->node) return;
  AnchorHold A;
  A.name = t->anchor->name;
  A.where = where;
  double Fx, Fy;
  NodeForce(t->node, &Fx, &Fy);
  // The solved force points along the line, so at the last node the pull on the anchor is its
  // opposite: Fx = 500 there gives up = -500, an anchor pressed down.
  A.up = sign * Fx;
  A.sideways = std::fabs(Fy);
  A.wet = t->anchor->wet;
  A.mu = t->anchor->mu > 0 ? t->anchor->mu : t->friction;
  A.safety = t->safety;
  A.on_floor = OnFloor(t->node, env);
  if (A.on_floor) {
    // With up 200, sideways 300, safety 1.5 and mu 0.5 the weight needed is 200 + 1.5 * 300 / 0.5
    // = 1100 N. Without friction no weight resists a sideways pull, hence infinity; with no
    // sideways pull only the upward part counts.
    if (A.mu > 0)
      A.needed = A.up + A.safety * A.sideways / A.mu;
    else
      A.needed = A.sideways > 0 ? std::numeric_limits<double>::infinity() : A.up;
    A.percent = A.wet > 0 ? 100.0 * A.needed / A.wet : std::numeric_limits<double>::infinity();
    // Lifting is decided first and rules out dragging, so an anchor gives at most one warning. An
    // infinite need compares greater than any finite wet weight and so counts as dragging.
    A.lifts = A.up > A.wet;
    A.drags = !A.lifts && A.needed > A.wet;
  }
  out->anchors.push_back(A);
}

void CheckBuoy(const Problem *p, const Environment *env, DesignCheck *out) {
  const Terminal *t = p->terminal[2];
  const Buoy *b = t ? t->buoy : nullptr;
  // Written as !(x > 0), the test also turns away a NaN buoyancy, and it guards the division for
  // the percentage below.
  if (!b || !t->node || b->type == Ship || b->type == Platform || !(b->buoyancy > 0)) return;
  BuoyReserve &B = out->buoy;
  B.present = true;
  B.name = b->name;
  B.buoyancy = b->buoyancy;
  if (p->type == Subsurface) {
    B.submerged = true;
    B.reserve = b->buoyancy - b->w - MainLineWetWeight(p);
    B.depth = env->surface - t->node->x;
  } else {
    double Fx, Fy;
    NodeForce(t->node, &Fx, &Fy);
    B.reserve = b->buoyancy - b->w - Fx;
    B.draft = b->draft;
    B.max_draft = b->max_draft;
  }
  B.percent = 100.0 * B.reserve / b->buoyancy;
}

void CheckFloor(const Problem *p, const Environment *env, DesignCheck *out) {
  FloorContact &F = out->floor;
  F.has_floor = env->depth != 0;
  if (!F.has_floor) return;
  for (int i = 1; i <= p->num_nodes; i++) {
    const Node &n = p->node[i];
    if (!n.active) continue;
    // Anchored ends are recognised by node address, for both main-line terminals and each branch
    // terminal.
    bool anchored = false;
    for (int k = 1; k <= 2; k++)
      if (p->terminal[k] && p->terminal[k]->anchor && p->terminal[k]->node == &n) anchored = true;
    for (int k = 1; k <= p->num_branch; k++) {
      const Branch *br = p->branch[k];
      if (br && br->terminal && br->terminal->anchor && br->terminal->node == &n) anchored = true;
    }
    if (anchored || !OnFloor(&n, env)) continue;
    // `first` and `last` only bound the resting nodes and may enclose others that do not rest:
    // nodes 3, 4 and 9 give a count of 3 and the range 3 to 9.
    if (!F.count) F.first = i;
    F.last = i;
    F.count++;
  }
}

std::string Percent(double p) {
  // Infinite percentages come from anchors with no friction or no wet weight, and would otherwise
  // print as "inf%".
  if (!std::isfinite(p)) return "no limit";
  return Format("%.0f%%", p);
}

}  // namespace

// Fills `out` in two stages: the checks store their figures and verdicts, then the warnings are
// counted from those. `out` is reset before the early return, so a caller that gets 1 holds an
// empty check.
int CheckDesign(const Problem *p, const Environment *env, DesignCheck *out) {
  g_twoD = !p || !p->solution || p->solution->twoD;
  *out = DesignCheck();
  if (!p || !env || p->num_nodes <= 0) return 1;
  // The floor is read through the current environment.
  Environment *saved = environment;
  // The cast is needed because the global pointer is not const. There must be no return between
  // here and the restore below, or the caller's current environment would stay replaced.
  environment = const_cast<Environment *>(env);

  int count = 0;
  Array1<Segment *> seg = BuildSegmentArray(p, &count, true);
  for (int k = 1; k <= count; k++) CheckSegment(seg[k], out);

  CheckAnchor(p->terminal[1], +1.0, "bottom terminal", env, out);
  CheckAnchor(p->terminal[2], -1.0, "top terminal", env, out);
  for (int k = 1; k <= p->num_branch; k++) {
    const Branch *br = p->branch[k];
    if (br) CheckAnchor(br->terminal, -1.0, Format("branch %d end", br->number), env, out);
  }
  CheckBuoy(p, env, out);
  CheckFloor(p, env, out);
  environment = saved;

  int w = 0;
  // The || adds one per segment even when both limits are exceeded, because the report puts both
  // into a single warning line. These conditions must stay in step with those in DesignCheckLines,
  // or the count will not match its warnings.
  for (const SegmentLoad &L : out->segments) w += L.over_swl || L.over_yield;
  for (const AnchorHold &A : out->anchors) w += A.drags || A.lifts;
  if (out->buoy.present && out->buoy.reserve <= 0) w++;
  out->floor.warn = p->type == Subsurface && out->floor.count > 0;
  if (out->floor.warn) w++;
  out->warnings = w;
  return 0;
}

// Works only from the figures stored in `c` and never follows the segment pointers, so the solved
// nodes are not read again.
std::vector<DesignLine> DesignCheckLines(const DesignCheck &c) {
  std::vector<DesignLine> lines;
  auto say = [&lines](std::string text) { lines.push_back({std::move(text), false}); };
  // Sets the prefix and the flag together: ReportDesignCheck routes lines by the flag, while
  // DesignCheckText keeps only the text.
  auto warn = [&lines](std::string text) { lines.push_back({"warning: " + text, true}); };

  say("Design check:");
  for (const SegmentLoad &L : c.segments) {
    std::string branch = L.branch ? Format(" (branch %d)", L.branch) : "";
    std::string swl = L.swl > 0 ? Format("swl %s N (%s)", N(L.swl).c_str(),
                                         Percent(L.swl_percent).c_str())
                                : "no swl given";
    std::string yield = L.yield > 0 ? Format("yield %s N (%s)", N(L.yield).c_str(),
                                             Percent(L.yield_percent).c_str())
                                    : "no yield given";
    say(Format("  segment %u%s %s: largest tension %s N at node %d; %s; %s", L.number,
               branch.c_str(), L.material.c_str(), N(L.tension).c_str(), L.node, swl.c_str(),
               yield.c_str()));
    if (L.over_swl || L.over_yield) {
      std::string over;
      if (L.over_swl)
        over = Format("%s of its swl %s N", Percent(L.swl_percent).c_str(), N(L.swl).c_str());
      // Joins the two verdicts with " and " only when the swl part is there, so a segment over its
      // yield alone does not start with it.
      if (L.over_yield)
        over += Format("%s%s of its yield %s N", over.empty() ? "" : " and ",
                       Percent(L.yield_percent).c_str(), N(L.yield).c_str());
      warn(Format("segment %u (%s) carries %s N: %s", L.number, L.material.c_str(),
                  N(L.tension).c_str(), over.c_str()));
    }
  }

  for (const AnchorHold &A : c.anchors) {
    // The sign of `up` becomes a word and the number is printed as a magnitude: -500 reads "500 N
    // down".
    std::string pull = Format("pulled %s N sideways and %s N %s", N(A.sideways).c_str(),
                              N(std::fabs(A.up)).c_str(), A.up < 0 ? "down" : "up");
    if (!A.on_floor) {
      say(Format("  anchor %s (%s): held above the sea floor, %s", A.name.c_str(),
                 A.where.c_str(), pull.c_str()));
      continue;
    }
    std::string hold =
        std::isfinite(A.needed)
            ? Format("holding it takes %s N wet weight (mu %g, safety %g), %s of its %s N",
                     N(A.needed).c_str(), A.mu, A.safety, Percent(A.percent).c_str(),
                     N(A.wet).c_str())
            : Format("no wet weight holds it without friction (mu %g)", A.mu);
    say(Format("  anchor %s (%s): %s; %s", A.name.c_str(), A.where.c_str(), pull.c_str(),
               hold.c_str()));
    if (A.lifts)
      warn(Format("anchor %s (%s) would lift: the line pulls it up with %s N and it weighs %s N "
                  "in water",
                  A.name.c_str(), A.where.c_str(), N(A.up).c_str(), N(A.wet).c_str()));
    else if (A.drags)
      warn(std::isfinite(A.needed)
               ? Format("anchor %s (%s) would drag: holding it takes %s N wet weight (mu %g, "
                        "safety %g) and it weighs %s N",
                        A.name.c_str(), A.where.c_str(), N(A.needed).c_str(), A.mu, A.safety,
                        N(A.wet).c_str())
               : Format("anchor %s (%s) would drag: it has no friction (mu %g) and is pulled "
                        "%s N sideways",
                        A.name.c_str(), A.where.c_str(), A.mu, N(A.sideways).c_str()));
  }

  const BuoyReserve &B = c.buoy;
  if (B.present) {
    if (B.submerged) {
      say(Format("  top buoy %s: reserve buoyancy %s N over the line's wet weight (%s of its %s N "
                 "buoyancy); top at %.1f m depth",
                 B.name.c_str(), N(B.reserve).c_str(), Percent(B.percent).c_str(),
                 N(B.buoyancy).c_str(), B.depth));
      // A reserve of exactly zero also warns, as in CheckDesign's count. The sign is turned for
      // the text, so a reserve of -400 reads as 400 N short.
      if (B.reserve <= 0)
        warn(Format("top buoy %s cannot hold up the line: its net buoyancy is %s N short of the "
                    "line's wet weight",
                    B.name.c_str(), N(-B.reserve).c_str()));
    } else {
      say(Format("  top buoy %s: reserve buoyancy %s N (%s of its %s N buoyancy); draft %.2f m "
                 "of %.2f m",
                 B.name.c_str(), N(B.reserve).c_str(), Percent(B.percent).c_str(),
                 N(B.buoyancy).c_str(), B.draft, B.max_draft));
      if (B.reserve <= 0)
        warn(Format("top buoy %s has no reserve buoyancy: the line pulls it under",
                    B.name.c_str()));
    }
  }

  const FloorContact &F = c.floor;
  if (!F.has_floor)
    say("  sea floor: none (no water depth given)");
  else if (F.count == 0)
    say("  sea floor: no node rests on it");
  else if (F.count == 1)
    say(Format("  sea floor: node %d rests on it", F.first));
  else
    say(Format("  sea floor: %d nodes rest on it (nodes %d to %d)", F.count, F.first, F.last));
  if (F.warn)
    warn(F.count == 1 ? Format("the subsurface mooring lies on the sea floor at node %d: its "
                               "floats do not hold the line up",
                               F.first)
                      : Format("the subsurface mooring lies on the sea floor at %d nodes (%d to "
                               "%d): its floats do not hold the line up",
                               F.count, F.first, F.last));
  return lines;
}

// Every line ends in a newline, the last one included.
std::string DesignCheckText(const Problem *p, const Environment *env) {
  DesignCheck c;
  if (CheckDesign(p, env, &c) != 0) return "";
  std::string text;
  for (const DesignLine &l : DesignCheckLines(c)) text += l.text + "\n";
  return text;
}
