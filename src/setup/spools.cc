// Spools: pay-out and haul-in at segment ends. See spools.h for the contract.
//
// Accounting of one spool: `*_spooled` is the spool length less the whole
// intervals that are out; `*_added` is the part of the interval at the spool
// end that is out beyond them (positive: a partly paid interval, whose node
// is already active; negative: the last whole interval shortened by a
// haul-in). The cable still on the spool is therefore spooled − added.
//
// At a bottom spool the interval at the spool end belongs to the first
// active node (its `ds`, up to the node above); at a top spool it belongs to
// the node below the last active one.
#include "setup/spools.h"

#include <algorithm>
#include <cmath>

#include "setup/segments.h"
#include "solver/tension.h"

namespace {

// Accumulated pay-out is a sum of many products of rate and step; an
// interval counts as complete within this fraction of its length, so that
// rounding never delays a completion by a step.
constexpr double kRelTol = 1e-9;

// Pay rate of a spool from the spool-end node's strain e and third unknown u.
double PayRate(const VarExpr &pay, double t, double e, double u, const Material *material) {
  if (!pay.expr) return pay.value;
  return EvalCode(pay.expr.get(), t, Tension(e, material), u, 0.0);
}

// Rate of this step and, when the previous step failed and is being
// retried (t before the previous t), the rate the failed step paid at.
void Rates(const VarExpr &pay, const Node *end, const SpoolState *st, double t, double *r,
           double *r_o) {
  *r = PayRate(pay, t, end->Y[1], end->Y[3], end->material);
  *r_o = 0.0;
  if (t < st->prev_t) *r_o = PayRate(pay, st->prev_t, end->Y_o[1], end->Y_o[3], end->material);
}

// Cable a haul-in may take from the segment: its active intervals less the
// one at the far end, so that at least two active nodes remain.
double Haulable(const Array1<Node> &node, const Segment *seg, bool bottom) {
  const Node *fa = seg->first_active, *la = seg->last_active;
  if (la->number <= fa->number) return 0.0;
  double out = 0.0;
  for (unsigned i = fa->number; i < la->number; i++) out += node[i].ds;
  double far = bottom ? node[la->number - 1].ds : fa->ds;
  return std::max(out - far, 0.0);
}

void Activate(Node *n, const Node *from, int ne, bool *changed) {
  if (n->active) return;
  CopyNodeData(n, from, ne);
  n->active = 1;
  *changed = true;
}

void Deactivate(Node *n, bool *changed) {
  if (!n->active) return;
  n->active = 0;
  n->pay = 0.0;
  *changed = true;
}

// The bounded increment of a spool: what the step pays out less what a
// failed step paid, at most the cable still on the spool and at least minus
// the cable the segment can give up.
double Increment(double r, double r_o, double dt, const SpoolState *st, double spooled,
                 double added, double haulable) {
  double delta = r * dt - r_o * st->prev_dt;
  delta = std::min(delta, std::max(spooled - added, 0.0));
  return std::max(delta, -haulable);
}

// Hand the spool-end role from `old_end` to `new_end`.
void MoveEnd(Node *old_end, Node *new_end) {
  if (old_end == new_end) return;
  old_end->pay = 0.0;
  new_end->position = old_end->position;
  old_end->position = Cable;
}

void BottomSpool(Segment *seg, Array1<Node> &node, const SpoolState *st, double t, double dt,
                 int ne, bool *changed) {
  Node *a = seg->first_active;
  double r, r_o;
  Rates(seg->bottom_pay, a, st, t, &r, &r_o);
  if (r == 0.0 && r_o == 0.0) {
    a->pay = 0.0;
    return;
  }
  double delta =
      Increment(r, r_o, dt, st, seg->bottom_spooled, seg->bottom_added, Haulable(node, seg, true));
  if (delta == 0.0) {
    a->pay = 0.0;
    return;
  }
  const double wet = seg->material ? seg->material->wet : 0.0;
  double old_added = seg->bottom_added;
  double &added = seg->bottom_added;
  added += delta;
  if (std::fabs(added) <= a->ds0 * kRelTol) added = 0.0;
  Node *end = a;

  if (added > 0.0) {
    Node *j = a;  // a partly paid interval at a grows
    if (old_added <= 0.0) {
      // a's interval is whole again; cable comes off below it.
      a->ds = a->ds0;
      j = a == seg->first ? nullptr : &node[a->number - 1];
    }
    while (j) {
      if (added < j->ds0 * (1.0 - kRelTol)) {
        Activate(j, a, ne, changed);
        j->ds = added;
        j->Y[3] = r;
        end = j;
        break;
      }
      Activate(j, a, ne, changed);
      j->ds = j->ds0;
      j->Y[3] = r;
      seg->bottom_spooled -= j->ds0;
      added -= j->ds0;
      end = j;
      if (added <= j->ds0 * kRelTol || j == seg->first) break;
      j = &node[j->number - 1];
    }
    // With the end's interval whole nothing is partly paid (what is left is
    // rounding, or cable past an emptied spool).
    if (end->ds == end->ds0) added = 0.0;
    if (seg->bottom_spooled < 0.0) seg->bottom_spooled = 0.0;
  } else {
    Node *j = a;
    if (old_added > 0.0) {
      // a holds a partly paid interval: it goes back on the spool whole.
      Deactivate(a, changed);
      a->ds = a->ds0;
      a->Y[3] = 0.0;
      j = &node[a->number + 1];
    }
    while (added < 0.0 && j->ds0 * (1.0 - kRelTol) <= -added &&
           j->number + 1 < seg->last_active->number) {
      Deactivate(j, changed);
      j->ds = j->ds0;
      j->Y[3] = 0.0;
      seg->bottom_spooled += j->ds0;
      added += j->ds0;
      if (added >= -j->ds0 * kRelTol) added = 0.0;
      j = &node[j->number + 1];
    }
    added = std::max(added, -j->ds0);
    j->ds = j->ds0 + added;
    end = j;
  }
  seg->bottom_wet = seg->bottom_spooled * wet;

  MoveEnd(a, end);
  seg->first_active = end;
  end->pay = r;
}

void TopSpool(Segment *seg, Array1<Node> &node, const SpoolState *st, double t, double dt, int ne,
              bool *changed) {
  Node *a = seg->last_active;
  double r, r_o;
  Rates(seg->top_pay, a, st, t, &r, &r_o);
  if (r == 0.0 && r_o == 0.0) {
    a->pay = 0.0;
    return;
  }
  double delta =
      Increment(r, r_o, dt, st, seg->top_spooled, seg->top_added, Haulable(node, seg, false));
  if (delta == 0.0) {
    a->pay = 0.0;
    return;
  }
  const double wet = seg->material ? seg->material->wet : 0.0;
  // The end node's own interval (an in-line connector's length, or 0) goes
  // with the end role.
  const double end_ds = a->ds;
  double old_added = seg->top_added;
  double &added = seg->top_added;
  added += delta;
  if (std::fabs(added) <= node[a->number - 1].ds0 * kRelTol) added = 0.0;
  Node *end = a;

  if (added > 0.0) {
    Node *c = a;  // a partly paid interval below a grows
    if (old_added <= 0.0) {
      node[a->number - 1].ds = node[a->number - 1].ds0;
      c = a == seg->last ? nullptr : &node[a->number + 1];
    }
    while (c) {
      Node *below = &node[c->number - 1];
      if (added < below->ds0 * (1.0 - kRelTol)) {
        Activate(c, a, ne, changed);
        below->ds = added;
        end = c;
        break;
      }
      Activate(c, a, ne, changed);
      below->ds = below->ds0;
      seg->top_spooled -= below->ds0;
      added -= below->ds0;
      end = c;
      if (added <= below->ds0 * kRelTol || c == seg->last) {
        added = 0.0;
        break;
      }
      c = &node[c->number + 1];
    }
    if (!c) added = 0.0;
    if (seg->top_spooled < 0.0) seg->top_spooled = 0.0;
  } else {
    Node *j = a;
    if (old_added > 0.0) {
      // The interval below a is partly paid: it goes back on the spool whole.
      Deactivate(a, changed);
      node[a->number - 1].ds = 0.0;
      j = &node[a->number - 1];
    }
    while (added < 0.0) {
      Node *below = &node[j->number - 1];
      if (below->ds0 * (1.0 - kRelTol) > -added || below->number <= seg->first_active->number)
        break;
      Deactivate(j, changed);
      below->ds = 0.0;
      seg->top_spooled += below->ds0;
      added += below->ds0;
      if (added >= -below->ds0 * kRelTol) added = 0.0;
      j = below;
    }
    Node *below = &node[j->number - 1];
    added = std::max(added, -below->ds0);
    below->ds = below->ds0 + added;
    end = j;
  }
  seg->top_wet = seg->top_spooled * wet;

  if (end != a) {
    MoveEnd(a, end);
    end->ds = end_ds;
    seg->last_active = end;
  }
  end->pay = r;
}

// Number the active nodes in array order and link them: main-line nodes to
// the previous active main-line node, branch nodes to the previous active
// node of the same branch. Terminals take the ends.
int RebuildActive(Problem *problem, Array1<Node> &node, int num_nodes, Array1<Node *> &active) {
  for (int i = 1; i <= num_nodes; i++) node[i].prev_active = node[i].next_active = nullptr;
  int count = 0;
  Node *prev_main = nullptr;
  for (int i = 1; i <= num_nodes; i++) {
    Node *n = &node[i];
    if (!n->active) {
      n->active_number = 0;
      continue;
    }
    n->active_number = ++count;
    active[count] = n;
    Branch *br = n->segment ? n->segment->branch : nullptr;
    if (!br) {
      if (prev_main) {
        n->prev_active = prev_main;
        prev_main->next_active = n;
      }
      prev_main = n;
    } else {
      Node *prev = count > 1 ? active[count - 1] : nullptr;
      if (prev && prev->segment && prev->segment->branch == br) {
        n->prev_active = prev;
        prev->next_active = n;
      }
      if (br->terminal) br->terminal->node = n;
    }
  }
  if (count > 0) {
    if (problem->terminal[1]) problem->terminal[1]->node = active[1];
    if (problem->terminal[2]) problem->terminal[2]->node = active[count];
  }
  return count;
}

}  // namespace

void ResetSpools(SpoolState *state) { *state = SpoolState{}; }

void CopyNodeData(Node *dst, const Node *src, int ne) {
  for (int i = 1; i <= ne; i++) {
    dst->Y[i] = src->Y[i];
    dst->Y_o[i] = src->Y_o[i];
    dst->Yd_o[i] = src->Yd_o[i];
  }
  dst->x = src->x;
  dst->y = src->y;
  dst->z = src->z;
  dst->x_o = src->x_o;
  dst->y_o = src->y_o;
  dst->z_o = src->z_o;
  dst->xdot_o = src->xdot_o;
  dst->ydot_o = src->ydot_o;
  dst->zdot_o = src->zdot_o;
}

int ProcessSpools(SpoolState *state, Problem *problem, Array1<Node> &node, int num_nodes,
                  Array1<Node *> &active, int num_active, double t, double dt, int ne) {
  int count = 0;
  Array1<Segment *> segs = BuildSegmentArray(problem, &count, true);
  bool changed = false;
  for (int i = 1; i <= count; i++) {
    Segment *seg = segs[i];
    if (!seg->first_active || !seg->last_active) continue;
    if (seg->num_bottom_dist) BottomSpool(seg, node, state, t, dt, ne, &changed);
    if (seg->num_top_dist) TopSpool(seg, node, state, t, dt, ne, &changed);
  }
  state->prev_t = t;
  state->prev_dt = dt;
  if (!changed) return num_active;
  return RebuildActive(problem, node, num_nodes, active);
}
