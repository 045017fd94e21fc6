// Loading a static solution from a results file: the fit checks, the copy
// through the results reader, the 2-D to 3-D conversion and the end forces.
#include "results/load.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "results/format.h"
#include "results/output.h"
#include "results/results.h"
#include "results/rotate.h"
#include "solver/error.h"

namespace {

// The first bytes of the file: magic and header flags. 0, or 1 (reported).
int PeekHeader(const char *name, int *flags) {
  gzFile f = gzopen(name, "rb");
  if (!f) {
    error("could not open results file %s for reading", name);
    return 1;
  }
  unsigned char head[7] = {};
  int got = gzread(f, head, 7);
  bool direct = gzdirect(f) != 0;
  gzclose(f);
  if (got < 6 || direct || std::memcmp(head, kResultsMagic, 6) != 0) {
    error("incorrect results file format for %s", name);
    return 1;
  }
  // A file ending after its magic reads as flags 0: no static solution.
  *flags = got == 7 ? head[6] : 0;
  if (*flags == 0) {
    error("static solution not present in file %s", name);
    return 1;
  }
  return 0;
}

// Whether the file's branches are the model's: the same count, each
// starting at the same point number of the walk the writer follows.
bool BranchesMatch(const Result *res, const Problem *p, Array1<Node> &node, int nn) {
  int nb = p->num_branch;
  if (res->num_branch != nb) return false;
  if (nb == 0) return true;
  int point = 0;
  for (Node *n = nn >= 1 ? &node[1] : nullptr; n && point < nn; n = n->next) point++;
  for (int i = 1; i <= nb; i++) {
    const Branch *b = i < static_cast<int>(p->branch.size()) + 1 ? p->branch[i] : nullptr;
    if (!b || res->branch_starts[i - 1] != point + 1) return false;
    for (Node *n = b->first; n && point < nn; n = n->next) point++;
  }
  return true;
}

// The force of the cable at terminal t's node, in fixed axes, becomes the
// terminal's applied force.
void TerminalForce(Terminal *t, int twoD) {
  if (!t || !t->node) return;
  TensionToGlobal(t->node, twoD, &t->xforce, &t->yforce, &t->zforce);
}

}  // namespace

void ConvertStatic2Dto3D(Array1<Node> &node, int num_nodes) {
  for (int i = 1; i <= num_nodes; i++) {
    double *Y = node[i].Y;
    double phi = Y[3], M = Y[4];
    Y[3] = 0;
    Y[4] = 0;
    Y[5] = std::cos(phi / 2);
    Y[6] = std::sin(phi / 2);
    Y[7] = 0;
    Y[8] = 0;
    Y[9] = 0;
    Y[10] = M;
  }
}

int LoadStaticSolution(const char *name, Array1<Node> &node, int nn, int twoD, int *stopped) {
  if (stopped) *stopped = 0;
  Problem *p = problem;
  if (!name || !p || &node != &p->node) return RunError("no model to load a static solution into");

  int flags = 0;
  if (PeekHeader(name, &flags) != 0) return 1;
  const bool file2D = (flags & kFlagTwoD) != 0;
  if (!file2D && twoD) {
    error("static solution in file is from 3D algorithm");
    return 1;
  }
  const bool convert = file2D && !twoD;
  if (convert) DisplayMessage("loaded solution is 2D, converting to 3D");

  // The whole file through the reader, in SI units: a damaged or cut file
  // is refused there, with its own message.
  Result *res = OpenResultsFile(name, 0, 1, 0, 0);
  if (!res) return 1;
  struct Free {
    Result *r;
    ~Free() { FreeResult(r); }
  } release{res};

  if (res->npoints != nn) {
    std::fprintf(stderr, "%d %d\n", res->npoints, nn);
    error("number of nodes in %s does not match the current input", name);
    return 1;
  }
  static const struct {
    int slot;
    const char *group;
  } kNeeded[] = {{kMapPosition, "motion"},
                 {kMapForce, "force"},
                 {kMapMoment, "moment"},
                 {kMapOrientation, "euler"}};
  for (const auto &need : kNeeded) {
    if (!res->output_map[need.slot]) {
      error("solutions for %s missing from %s", need.group, name);
      return 1;
    }
  }
  if (!BranchesMatch(res, p, node, nn)) {
    error("branch info in %s does not match the current input", name);
    return 1;
  }

  // The reader hands positions back in plot order; ResultsToProblem puts
  // them back as stored, in the file's own layout.
  if (ResultsToProblem(res, p, res->twoD) != 0) return 1;
  if (convert) ConvertStatic2Dto3D(node, nn);
  if (stopped) *stopped = res->stopped;

  Terminal *t2 = p->terminal[2];
  // The drift speed the static solver starts from.
  if (p->type == Drifter && t2) t2->yspeed.value = 0.8;
  Node *top = t2 ? t2->node : nullptr;
  if (top) {
    if (p->type == Drifter && environment && environment->depth == 0)
      environment->surface = top->x;
    if (t2->buoy && environment && environment->depth != 0)
      t2->buoy->draft = environment->depth - top->x;
  }
  TerminalForce(t2, twoD);
  for (int i = 1; i <= p->num_branch && i < static_cast<int>(p->branch.size()) + 1; i++)
    if (p->branch[i]) TerminalForce(p->branch[i]->terminal, twoD);
  return 0;
}
