// Node arrays: laying out the segments of the main line and its branches as
// nodes, numbering and linking them, and joining branches at junctions.
#include "setup/nodes.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "solver/error.h"

namespace {

// Fractions of one distribution list must add up to 1 within this.
constexpr double kCoverTolerance = 1e-6;
// The fixed 10-entry arrays of the records hold entries 1..9.
constexpr unsigned kMaxEntries = 9;
// Most nodes a layout may have (a node takes about 600 bytes).
constexpr int kMaxNodes = 1000000;

// One segment in layout order: the main line in ascending number, each main
// segment followed by the segments of the branches that leave its upper end.
struct Placed {
  Segment *segment;
  Branch *branch;      // the branch it belongs to, null on the main line
  Segment *main;       // for a branch segment: the main segment it leaves
  bool first_of_line;  // first segment of the main line or of its branch
  bool last_of_line;   // last segment of its branch (unused on the main line)
};

// Segments in layout order and the branches met, as the build walks them.
struct Walk {
  std::vector<Placed> placed;
  std::vector<Branch *> branches;
};

// The main-line segments in ascending number.
std::vector<Segment *> MainSegments(Problem *p) {
  std::vector<Segment *> list;
  for (auto *s = static_cast<Segment *>(TreeFirst(p->segment_tree)); s;
       s = static_cast<Segment *>(TreeSuccessor(p->segment_tree, s)))
    list.push_back(s);
  return list;
}

// Collect the layout order. Branch and branch-list sizes beyond the fixed
// arrays are model errors; the walk then stops short of them. The walk also
// sets each segment's `branch`, the membership the numbering relies on.
int WalkLayout(Problem *p, Walk *walk) {
  int errors = 0;
  std::vector<Segment *> main = MainSegments(p);
  for (size_t i = 0; i < main.size(); i++) {
    Segment *m = main[i];
    m->branch = nullptr;
    walk->placed.push_back({m, nullptr, nullptr, i == 0, i + 1 == main.size()});
    unsigned nb = m->num_branch_to;
    if (nb > kMaxEntries) {
      errors += RunError("segment %u has more than %u branches", m->number, kMaxEntries);
      nb = kMaxEntries;
    }
    for (unsigned b = 1; b <= nb; b++) {
      Branch *branch = m->branch_to[b];
      if (!branch) continue;
      walk->branches.push_back(branch);
      int ns = branch->num_segment;
      if (ns > static_cast<int>(kMaxEntries)) {
        errors += RunError("branch %d has more than %u segments", branch->number, kMaxEntries);
        ns = kMaxEntries;
      }
      if (ns < 1 || !branch->segment[1]) {
        errors += RunError("branch %d has no segments", branch->number);
        continue;
      }
      for (int k = 1; k <= ns; k++) {
        Segment *s = branch->segment[k];
        if (!s) {
          errors += RunError("branch %d has no segment %d", branch->number, k);
          continue;
        }
        s->branch = branch;
        walk->placed.push_back({s, branch, m, k == 1, k == ns});
      }
    }
  }
  return errors;
}

// Σ nodes − entries of one list (the entries share their end nodes).
long long ListNodes(const Distribution *d, unsigned n) {
  long long sum = 0;
  for (unsigned i = 1; i <= std::min(n, kMaxEntries); i++) sum += d[i].nodes - 1LL;
  return sum;
}

// Check one distribution list of segment `number`: at most 9 entries, each
// of at least 2 nodes (an entry of k nodes has k − 1 intervals, so k < 2
// would divide by zero), fractions adding up to 1. `required` lists must
// have entries. Returns the number of errors reported.
int CheckList(const Distribution *d, unsigned n, bool required, unsigned number, const char *what,
              const char *cover_format) {
  int errors = 0;
  if (n > kMaxEntries) {
    errors += RunError("segment %u: %s has %u entries, at most %u are allowed", number, what, n,
                       kMaxEntries);
    n = kMaxEntries;
  }
  double sum = 0;
  for (unsigned i = 1; i <= n; i++) {
    sum += d[i].percent;
    if (d[i].nodes < 2)
      errors += RunError("segment %u: entry %u of its %s needs at least 2 nodes (it has %d)",
                         number, i, what, d[i].nodes);
  }
  // Written so that a sum that is not a number fails as well.
  if ((n == 0 && required) || (n != 0 && !(std::fabs(sum - 1.0) <= kCoverTolerance)))
    errors += RunError(cover_format, static_cast<int>(number), sum);
  return errors;
}

// Check everything of one segment that can be checked before nodes exist:
// its three distribution lists and its attachment node numbers.
int CheckSegment(const Segment *s) {
  int errors = 0;
  errors += CheckList(s->bottom_dist, s->num_bottom_dist, false, s->number, "bottom spool",
                      "bottom spool nodes for segment %d only cover %g of spooled length");
  errors += CheckList(s->dist, s->num_dist, true, s->number, "node distribution",
                      "nodes for segment %d only cover %g of length");
  errors += CheckList(s->top_dist, s->num_top_dist, false, s->number, "top spool",
                      "top spool nodes for segment %d only cover %g of spooled length");
  long long count = SegmentNodeCount(s);
  size_t items = std::min<size_t>(s->num_attach, s->attach.size());
  for (size_t i = 1; i <= items; i++) {
    const Attachment &a = s->attach[i];
    size_t listed = std::min<size_t>(a.num_nodes < 0 ? 0 : a.num_nodes, a.nodes.size());
    for (size_t j = 1; j <= listed; j++) {
      int k = a.nodes[j];
      if (k < 1 || k > count)
        errors +=
            RunError("segment %d has no node %d for an attachment", static_cast<int>(s->number), k);
    }
  }
  return errors;
}

// The array being filled: `c` is the last node used.
struct Builder {
  Array1<Node> *node;
  int c = 0;
  int nn = 0;
};

// Take the next node of the array for `seg`, at arc length s with element
// length delta.
Node *NewNode(Builder *b, Segment *seg, double s, double delta, int active) {
  Node *n = &(*b->node)[++b->c];
  n->number = b->c;
  n->segment = seg;
  n->material = seg->material;
  n->s = s;
  n->ds = n->ds0 = delta;
  n->active = active;
  n->position = Cable;
  n->attachment = nullptr;
  return n;
}

// Lay out one segment from arc length `s`: bottom spool (inactive), main
// distribution (active), top spool (inactive); then its roles and attachments.
void LaySegment(Builder *b, const Placed &pl, double s) {
  Segment *seg = pl.segment;
  int c0 = b->c;
  double wet = seg->material ? seg->material->wet : 0.0;
  Node *n = nullptr;

  for (unsigned i = 1; i <= seg->num_bottom_dist; i++) {
    if (i == 1) {
      seg->bottom_wet = wet * seg->bottom_length;
      seg->bottom_spooled = seg->bottom_length;
    }
    const Distribution &d = seg->bottom_dist[i];
    double delta = seg->bottom_length * d.percent / (d.nodes - 1);
    for (int j = 1; j <= d.nodes - 1; j++) {
      n = NewNode(b, seg, s, delta, 0);
      s = n->s + n->ds;
    }
  }

  // Entries share their end node: each makes k − 1 nodes, the last one k.
  Node *first_main = nullptr;
  for (unsigned i = 1; i <= seg->num_dist; i++) {
    const Distribution &d = seg->dist[i];
    double delta = seg->length * d.percent / (d.nodes - 1);
    int count = i == seg->num_dist ? d.nodes : d.nodes - 1;
    for (int j = 1; j <= count; j++) {
      n = NewNode(b, seg, s, delta, 1);
      if (!first_main) first_main = n;
      s = n->s + n->ds;
    }
  }
  Node *last_main = n;
  // The element above the last main node is the in-line connector.
  last_main->ds = seg->connector ? seg->connector->length : 0.0;
  s = last_main->s + last_main->ds;

  for (unsigned i = 1; i <= seg->num_top_dist; i++) {
    const Distribution &d = seg->top_dist[i];
    double delta = seg->top_length * d.percent / (d.nodes - 1);
    if (i == 1) {
      seg->top_wet = wet * seg->top_length;
      seg->top_spooled = seg->top_length;
      // Paying out first opens the interval above the last main node.
      last_main->ds0 = delta;
    }
    for (int j = 1; j <= d.nodes - 1; j++) {
      n = NewNode(b, seg, s, delta, 0);
      s = n->s + n->ds;
    }
  }
  if (seg->num_top_dist) n->ds = 0;

  seg->num_nodes = b->c - c0;
  seg->first = &(*b->node)[c0 + 1];
  seg->last = n;
  seg->first_active = first_main;
  seg->last_active = last_main;

  if (!pl.branch) {
    last_main->position = seg->last->number == static_cast<unsigned>(b->nn) ? TopBoundary : Cable;
    first_main->position = pl.first_of_line ? BottomBoundary : Connection;
  } else {
    last_main->position = pl.last_of_line ? BranchTerminal : Cable;
    first_main->position = pl.first_of_line ? BranchStart : Connection;
  }

  // Attachment node numbers count from the segment's first node, spool
  // nodes included (checked before the layout).
  size_t items = std::min<size_t>(seg->num_attach, seg->attach.size());
  for (size_t i = 1; i <= items; i++) {
    const Attachment &a = seg->attach[i];
    size_t listed = std::min<size_t>(a.num_nodes < 0 ? 0 : a.num_nodes, a.nodes.size());
    for (size_t j = 1; j <= listed; j++) (*b->node)[c0 + a.nodes[j]].attachment = a.object;
  }
}

// Append `joined` to the junction list of node `at` (which becomes a
// Junction). The list holds at most 9 nodes.
int AddToJunction(Node *at, Node *joined) {
  JunctionList &list = at->segment->junction;
  if (list.num_nodes >= static_cast<int>(kMaxEntries))
    return RunError("more than %u branches join the main line at node %u", kMaxEntries, at->number);
  at->position = Junction;
  list.node[++list.num_nodes] = joined;
  return 0;
}

// Undo every reference into the node arrays after a failed build.
void ClearNodeReferences(Problem *p, const Walk &walk, Array1<Node> *node, int *num_nodes,
                         Array1<Node *> *active, int *num_active) {
  for (const Placed &pl : walk.placed) {
    Segment *s = pl.segment;
    s->first = s->last = s->first_active = s->last_active = nullptr;
    s->num_nodes = 0;
    s->junction = JunctionList{};
  }
  for (Branch *b : walk.branches) {
    b->first = b->last = nullptr;
    if (b->terminal) {
      b->terminal->node = nullptr;
      b->terminal->loop_main_node = nullptr;
    }
  }
  for (int i = 1; i <= 2; i++)
    if (p->terminal[i]) p->terminal[i]->node = nullptr;
  p->junction_size = 0;
  node->clear();
  active->clear();
  *num_nodes = 0;
  *num_active = 0;
}

}  // namespace

long long SegmentNodeCount(const Segment *s) {
  return ListNodes(s->dist, s->num_dist) + 1 + ListNodes(s->top_dist, s->num_top_dist) +
         ListNodes(s->bottom_dist, s->num_bottom_dist);
}

int CreateNodeArray(Problem *p, Array1<Node> *node, int *num_nodes, Array1<Node *> *active,
                    int *num_active) {
  Walk walk;
  node->clear();
  active->clear();
  *num_nodes = 0;
  *num_active = 0;
  p->junction_size = 0;

  // Check every segment first, so that the layout itself cannot fail and
  // every mistake of the model is reported at once. References left by an
  // earlier build are cleared before anything is laid out.
  int errors = WalkLayout(p, &walk);
  ClearNodeReferences(p, walk, node, num_nodes, active, num_active);
  for (const Placed &pl : walk.placed) errors += CheckSegment(pl.segment);
  if (errors) return 1;

  // Step 1: count and allocate.
  long long main_nodes = 0, total = 0;
  for (const Placed &pl : walk.placed) {
    long long count = SegmentNodeCount(pl.segment);
    if (!pl.branch) main_nodes += count;
    total += count;
  }
  if (main_nodes <= 0) return RunError("nothing to do - no nodes defined in problem");
  // A mistyped node count must not take all the memory of the machine.
  if (total > kMaxNodes)
    return RunError("the layout has %lld nodes, more than the %d allowed", total, kMaxNodes);
  const int nn = static_cast<int>(total);
  try {
    node->resize(nn);
    active->resize(nn);  // room for every node: spools activate nodes later
  } catch (const std::bad_alloc &) {
    ExitErr("could not allocate memory for node array");
  }

  // Step 2: lay out the segments in order.
  Builder b{node, 0, nn};
  Segment *prev_main = nullptr;
  for (size_t i = 0; i < walk.placed.size(); i++) {
    const Placed &pl = walk.placed[i];
    Segment *seg = pl.segment;
    double s;
    if (!pl.branch) {
      s = prev_main ? prev_main->last->s + prev_main->last->ds : 0.0;
      prev_main = seg;
    } else if (pl.first_of_line) {
      // Every branch starts at the arc length of the main node it leaves
      // from, also when an earlier branch left the same node.
      s = pl.main->last->s;
    } else {
      Node *before = &(*node)[b.c];
      s = before->s + before->ds;
    }
    LaySegment(&b, pl, s);
    if (pl.branch && pl.last_of_line) {
      pl.branch->first = pl.branch->segment[1]->first;
      pl.branch->last = seg->last;
    }
  }

  // Step 3: active numbering and active links. A branch's terminal ends up
  // at the branch's last active node.
  int count = 0;
  Node *prev_main_active = nullptr;
  for (int i = 1; i <= nn; i++) {
    Node *n = &(*node)[i];
    if (!n->active) {
      n->active_number = 0;
      continue;
    }
    n->active_number = ++count;
    (*active)[count] = n;
    Branch *br = n->segment->branch;
    if (!br) {
      if (prev_main_active) {
        n->prev_active = prev_main_active;
        prev_main_active->next_active = n;
      }
      prev_main_active = n;
    } else {
      Node *prev = count > 1 ? (*active)[count - 1] : nullptr;
      if (prev && prev->segment->branch == br) {
        n->prev_active = prev;
        prev->next_active = n;
      }
      if (br->terminal) br->terminal->node = n;
    }
  }
  if (p->terminal[1]) p->terminal[1]->node = (*active)[1];
  if (p->terminal[2]) p->terminal[2]->node = (*active)[count];

  // Step 4: output numbering and line links: the main line is numbered
  // first, the branches follow in array order.
  int main_count = 0, branch_count = 0;
  Node *prev_main_node = nullptr;
  for (int i = 1; i <= nn; i++) {
    Node *n = &(*node)[i];
    Branch *br = n->segment->branch;
    if (!br) {
      if (prev_main_node) {
        n->prev = prev_main_node;
        prev_main_node->next = n;
      }
      prev_main_node = n;
      n->output_number = ++main_count;
    } else {
      Node *prev = i > 1 ? &(*node)[i - 1] : nullptr;
      if (prev && prev->segment->branch == br) {
        n->prev = prev;
        prev->next = n;
      }
      n->output_number = ++branch_count;
    }
  }
  for (int i = 1; i <= nn; i++)
    if ((*node)[i].segment->branch) (*node)[i].output_number += main_count;

  // Step 5: junctions, branches in ascending number.
  std::vector<Branch *> branches = walk.branches;
  std::sort(branches.begin(), branches.end(),
            [](const Branch *x, const Branch *y) { return x->number < y->number; });
  for (Branch *br : branches) {
    if (!br->first) continue;  // reported by the walk
    int k = br->terminal ? br->terminal->loop_main_number : 0;
    if (k != 0) {
      if (k < 1 || k > nn || (*node)[k].segment->branch) {
        errors += RunError("looped branches must connect into nodes on main line");
      } else {
        Node *m = &(*node)[k];
        // The loop closes on the far side of an in-line connector, so node
        // k must end a segment that has one and a main node must follow.
        if (m->segment->last != m || !m->segment->connector || !m->next) {
          errors += RunError("looped branches must join into a connector node");
        } else {
          br->terminal->loop_main_node = m;
          errors += AddToJunction(m->next, br->last);
        }
      }
    }
    Segment *from = nullptr;
    for (const Placed &pl : walk.placed)
      if (pl.branch == br) {
        from = pl.main;
        break;
      }
    Node *at = from->last->next;
    if (!at)
      errors += RunError(
          "branch %d leaves the top of the main line; a branch must leave "
          "below the last segment",
          br->number);
    else
      errors += AddToJunction(at, br->first);
  }
  if (errors) {
    ClearNodeReferences(p, walk, node, num_nodes, active, num_active);
    return 1;
  }
  for (const Placed &pl : walk.placed)
    p->junction_size = std::max(p->junction_size, pl.segment->junction.num_nodes);

  // Step 6: no pay-out yet.
  for (int i = 1; i <= nn; i++) (*node)[i].pay = (*node)[i].pay_o = 0;

  *num_nodes = nn;
  *num_active = count;
  return 0;
}
