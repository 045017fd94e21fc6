// Layout summary and bill of materials. See bom.h for the contract.
#include "setup/bom.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "model/Tree.h"
#include "setup/segments.h"

namespace {

// Append printf-style text to `out`.
void Appendf(std::string *out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string *out, const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buf) {
    out->append(buf, n);
    return;
  }
  std::vector<char> big(n + 1);
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  out->append(big.data(), n);
}

// Name of what sits at a terminal: its anchor, else its buoy.
const char *TerminalName(const Terminal *t) {
  if (t && t->anchor) return t->anchor->name.c_str();
  if (t && t->buoy) return t->buoy->name.c_str();
  return "a free end";
}

const char *MaterialName(const Segment *s) {
  return s->material ? s->material->name.c_str() : "(no material)";
}

// Nodes of a segment's distribution entries (spools not counted; the end
// node two entries share is counted in each).
int DistNodes(const Segment *s) {
  int n = 0;
  for (unsigned k = 1; k <= s->num_dist && k < 10; k++) n += s->dist[k].nodes;
  return n;
}

double Wet(const Segment *s) { return s->material ? s->material->wet * s->length : 0.0; }

// Wet weight of a segment's clamped attachments, N.
double AttachedWet(const Segment *s) {
  double w = 0.0;
  for (const Attachment &a : s->attach.items)
    if (a.object) w += a.num_nodes * a.object->wet;
  return w;
}

const char *kTableHeader = "\n     Segment               length  nodes  DEPTH   ALTIT   NODES\n";

void Rule(std::string *out) { out->append(62, '-').append("\n"); }

void Row(std::string *out, int r, const Segment *s, double depth, double altit, int nodes) {
  Appendf(out, "%04d %-20s %7.1f %5d %7.1f %7.1f %6d\n", r, MaterialName(s), s->length,
          DistNodes(s), depth - altit, altit, nodes);
}

// The joint at the upper end of main segment `s`: its connector or a pinned
// joint, and the branches leaving there.
void Joint(std::string *out, const Segment *s) {
  if (s->connector)
    Appendf(out, "     +%s\n", s->connector->name.c_str());
  else if (s->connection == Pinned)
    out->append("     +pinned\n");
  for (unsigned k = 1; k <= s->num_branch_to && k < 10; k++)
    if (s->branch_to[k]) Appendf(out, "     +branch %d\n", s->branch_to[k]->number);
}

// The main line from the top terminal down, then each branch from its far
// end to the main line.
void LayoutSummary(std::string *out, const Problem *p, const Environment *env) {
  int nm = 0;
  Array1<Segment *> main = BuildSegmentArray(p, &nm, false);
  const double depth = env ? env->depth : 0.0;

  // Running sums along the main line from the bottom terminal.
  std::vector<double> L(nm + 1, 0.0);
  std::vector<int> N(nm + 1, 0);
  for (int i = 1; i <= nm; i++) {
    L[i] = L[i - 1] + main[i]->length;
    N[i] = N[i - 1] + DistNodes(main[i]);
  }

  Appendf(out, "\nTop terminal is %s\n", TerminalName(p->terminal[2]));
  out->append(kTableHeader);
  Rule(out);
  std::vector<int> row_of(nm + 1, 0);
  for (int i = nm; i >= 1; i--) {
    int r = nm - i + 1;
    row_of[i] = r;
    if (i == nm) {  // branches leaving at the very top
      for (unsigned k = 1; k <= main[i]->num_branch_to && k < 10; k++)
        if (main[i]->branch_to[k])
          Appendf(out, "     +branch %d\n", main[i]->branch_to[k]->number);
    }
    Row(out, r, main[i], depth, L[i], N[i]);
    if (i > 1) Joint(out, main[i - 1]);
  }
  Appendf(out, "\nBottom terminal is %s\n\n", TerminalName(p->terminal[1]));

  int r = nm;
  for (int b = 1; b <= p->num_branch; b++) {
    const Branch *br = p->branch[b];
    if (!br || br->num_segment <= 0) continue;
    int from = 0;
    for (int i = 1; i <= nm; i++)
      if (main[i] == br->segment_from) from = i;
    double base = from ? L[from] : 0.0;
    // A branch ending at an anchor runs down from the junction.
    double dir = br->terminal && br->terminal->anchor ? -1.0 : 1.0;
    int ns = br->num_segment < 10 ? br->num_segment : 9;
    std::vector<double> BL(ns + 1, 0.0);
    std::vector<int> BN(ns + 1, 0);
    for (int k = 1; k <= ns; k++) {
      BL[k] = BL[k - 1] + (br->segment[k] ? br->segment[k]->length : 0.0);
      BN[k] = BN[k - 1] + (br->segment[k] ? DistNodes(br->segment[k]) : 0);
    }
    if (from)
      Appendf(out, "Branch %d leaves the top of segment %04d and ends at %s\n", br->number,
              row_of[from], TerminalName(br->terminal));
    else
      Appendf(out, "Branch %d ends at %s\n", br->number, TerminalName(br->terminal));
    out->append(kTableHeader);
    Rule(out);
    for (int k = ns; k >= 1; k--) {
      const Segment *s = br->segment[k];
      if (!s) continue;
      Row(out, ++r, s, depth, base + dir * BL[k], BN[k]);
      if (k > 1 && br->segment[k - 1]) {
        const Segment *below = br->segment[k - 1];
        if (below->connector)
          Appendf(out, "     +%s\n", below->connector->name.c_str());
        else if (below->connection == Pinned)
          out->append("     +pinned\n");
      }
    }
    out->append("\n");
  }
}

struct BillWalk {
  std::string *out;
  const Array1<Segment *> *seg;
  int n;
  double g;  // gravity, for a mass known only by its weight in air
};

// Mass per length of a material: its `m`, or, when it gives only its weight
// in air, that weight over gravity.
double MassPerLength(const Material *m, double g) {
  if (m->m != 0 || g <= 0) return m->m;
  return m->w / g;
}

int AddMaterial(void *element, void *arg) {
  const Material *m = static_cast<const Material *>(element);
  BillWalk *w = static_cast<BillWalk *>(arg);
  double length = 0.0, mass = 0.0, wet = 0.0;
  int used = 0;
  for (int i = 1; i <= w->n; i++) {
    const Segment *s = (*w->seg)[i];
    if (s->material != m) continue;
    if (used)
      Appendf(w->out, ", %.1f", s->length);
    else
      Appendf(w->out, "%s lengths: %.1f", m->name.c_str(), s->length);
    used++;
    length += s->length;
    mass += MassPerLength(m, w->g) * s->length;
    wet += m->wet * s->length;
  }
  if (used) {
    Appendf(w->out, "\n   totals: length     %.1f\n", length);
    Appendf(w->out, "           air mass   %.1f\n", mass);
    Appendf(w->out, "           wet weight %.1f lbs\n", wet / kPoundForce);
  }
  return 0;
}

int AddConnector(void *element, void *arg) {
  const Connector *c = static_cast<const Connector *>(element);
  BillWalk *w = static_cast<BillWalk *>(arg);
  int q = 0;
  for (int i = 1; i <= w->n; i++) {
    const Segment *s = (*w->seg)[i];
    if (s->connector == c) q++;
    for (const Attachment &a : s->attach.items)
      if (a.object == c) q += a.num_nodes;
  }
  if (q) {
    Appendf(w->out, "%s:\n", c->name.c_str());
    Appendf(w->out, "   quantity:   %d\n", q);
    Appendf(w->out, "   wet weight: %.1f lbs\n", q * c->wet / kPoundForce);
    Appendf(w->out, "   air mass:   %.1f\n", q * c->m);
  }
  return 0;
}

void WeightLine(std::string *out, const char *label, double W) {
  Appendf(out, "%23s: %-g lbs\n", label, W / kPoundForce);
}

// Net weight of a branch hanging from the main line: its lines, pieces and
// the buoy at its end. A branch ending at an anchor is held by the sea
// floor: nothing of it is added.
void AddBranch(std::string *out, const Branch *br, double *W) {
  char label[64];
  if (br->terminal && br->terminal->anchor) {
    std::snprintf(label, sizeof label, "branch %d (anchored)", br->number);
    WeightLine(out, label, *W);
    return;
  }
  for (int k = 1; k <= br->num_segment && k < 10; k++) {
    const Segment *s = br->segment[k];
    if (!s) continue;
    *W += Wet(s) + AttachedWet(s);
    if (s->connector) *W += s->connector->wet;
  }
  const Buoy *b = br->terminal ? br->terminal->buoy : nullptr;
  if (b) *W += b->w - b->buoyancy;
  std::snprintf(label, sizeof label, "branch %d", br->number);
  WeightLine(out, label, *W);
}

// Net weight from the top buoy down the main line.
void SummarizeWeights(std::string *out, const Problem *p) {
  const Terminal *top = p->terminal[2];
  const Buoy *buoy = top ? top->buoy : nullptr;
  if (!buoy) {
    out->append("\n\nNo buoyancy/weight summary: the top terminal has no buoy\n");
    return;
  }
  out->append("\n\nBuoyancy/weight summary - from buoy downwards, weights below named piece\n");
  double W = 0.0;
  if (p->type == Surface)
    out->append("WARNING: this summation is not an accurate proxy for tension\n");
  else
    W = buoy->w - buoy->buoyancy;
  Appendf(out, "\n%23s: %g lbs\n", buoy->name.c_str(), W / kPoundForce);

  int nm = 0;
  Array1<Segment *> main = BuildSegmentArray(p, &nm, false);
  for (int i = nm; i >= 1; i--) {
    const Segment *s = main[i];
    // What sits at the segment's upper end hangs above it.
    if (s->connector) {
      W += s->connector->wet;
      WeightLine(out, s->connector->name.c_str(), W);
    }
    for (unsigned k = 1; k <= s->num_branch_to && k < 10; k++)
      if (s->branch_to[k]) AddBranch(out, s->branch_to[k], &W);
    W += Wet(s) + AttachedWet(s);
    char label[128];
    std::snprintf(label, sizeof label, "%6.1f m %-16s", s->length, MaterialName(s));
    rtrim(label);
    WeightLine(out, label, W);
  }
}

}  // namespace

void rtrim(char *text) {
  if (!text) return;
  size_t n = std::strlen(text);
  if (n < 2) return;
  while (n > 1 && std::isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

std::string MaterialsBillText(const Problem *problem, const Environment *environment) {
  std::string out;
  if (!problem) return out;
  int n = 0;
  Array1<Segment *> seg = BuildSegmentArray(problem, &n, true);
  LayoutSummary(&out, problem, environment);
  BillWalk walk{&out, &seg, n, environment ? environment->gravity : 0.0};
  if (problem->material_tree) TreeSetAndIterate(problem->material_tree, AddMaterial, &walk);
  if (problem->connector_tree) TreeSetAndIterate(problem->connector_tree, AddConnector, &walk);
  if (problem->type == Surface || problem->type == Subsurface) SummarizeWeights(&out, problem);
  return out;
}

int MaterialsBill(std::FILE *fp, const Problem *problem, const Environment *environment) {
  if (!fp) fp = stdout;
  std::string text = MaterialsBillText(problem, environment);
  size_t written = std::fwrite(text.data(), 1, text.size(), fp);
  if (std::fflush(fp) != 0 || written != text.size() || std::ferror(fp)) return 1;
  return 0;
}
