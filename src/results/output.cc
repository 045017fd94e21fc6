// Results file writer. See output.h for the layout and its guarantees.
#include "results/output.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "results/format.h"
#include "solver/tension.h"

using results_format::PutDouble;
using results_format::PutInt32;
using results_format::WalkPoints;

namespace {

using Buffer = std::vector<unsigned char>;

// 1 when map slot k is set.
int Slot(const int *output_map, int k) { return output_map && output_map[k] ? 1 : 0; }

// Write the whole buffer with one stream write.
void Flush(gzFile out, const Buffer &b) {
  // A dynamic entry is empty when the map selects no group, and then nothing is written.
  if (!b.empty()) gzwrite(out, b.data(), static_cast<unsigned>(b.size()));
}

// A string: int32 length counting the terminating zero, then the bytes and the zero.
void PutString(Buffer &b, const char *s) {
  // A null string is written like an empty one: length 1 and a single zero byte. "abc" gets length
  // 4.
  std::size_t len = s ? std::strlen(s) : 0;
  PutInt32(b, static_cast<std::int32_t>(len + 1));
  if (len) b.insert(b.end(), s, s + len);
  b.push_back(0);
}

// ceil(k / decimate), computed in floating point as the header stores it.
int Decimated(double k, int decimate) {
  // k is a double, so the division keeps its fraction for ceil: 7 points with a decimate of 2 give
  // 3.5 and so 4. A decimate below 1 counts as 1, as in the block writers.
  return static_cast<int>(std::ceil(k / (decimate < 1 ? 1 : decimate)));
}

// Append the static record of point `node` (values of its source node).
void StaticRecord(Buffer &b, const Node *node, const int *map, int twoD) {
  const Node *src = SourceNode(node);
  const double *Y = src->Y;
  PutDouble(b, node->s);
  if (Slot(map, kMapPosition)) {
    PutDouble(b, src->x);
    PutDouble(b, src->y);
    PutDouble(b, src->z);
  }
  if (Slot(map, kMapForce)) {
    // Y[1] holds strain while the file holds tension, so the source node's own material does the
    // conversion; the shears are stored as they are.
    PutDouble(b, Tension(Y[1], src->material));
    PutDouble(b, Y[2]);
    // Two-dimensional runs write zeros for the components they lack, so a group has the same
    // length in both layouts and StaticRecordSize needs no twoD argument.
    PutDouble(b, twoD ? 0.0 : Y[3]);
  }
  if (Slot(map, kMapMoment)) {
    PutDouble(b, twoD ? 0.0 : Y[8]);
    PutDouble(b, twoD ? 0.0 : Y[9]);
    // The in-plane moment goes into the third component in both layouts, from Y[4] in 2-D and
    // Y[10] in 3-D.
    PutDouble(b, twoD ? Y[4] : Y[10]);
  }
  if (Slot(map, kMapOrientation)) {
    PutDouble(b, twoD ? Y[3] : Y[4]);
    PutDouble(b, twoD ? 0.0 : Y[5]);
    PutDouble(b, twoD ? 0.0 : Y[6]);
    PutDouble(b, twoD ? 0.0 : Y[7]);
  }
}

// Append the dynamic entry of `node`: positions and orientation as totals,
// forces and moments as the part above the static solution Ys.
void DynamicEntry(Buffer &b, const Node *node, const int *map, int twoD) {
  const Node *src = SourceNode(node);
  // During a dynamic run Y has velocities after the strain and shears, which moves the later
  // entries up: in 2-D the angle is Y[5] and the moment Y[6], in 3-D the Euler parameters are
  // Y[7..10] and the moments Y[11..13]. Ys keeps the static layout, so the differences below pair
  // unlike indices, such as Y[11] with Ys[8].
  const double *Y = src->Y;
  const double *Ys = src->Ys;
  if (Slot(map, kMapPosition)) {
    PutDouble(b, src->x);
    PutDouble(b, src->y);
    PutDouble(b, src->z);
  }
  if (Slot(map, kMapVelocity)) {
    PutDouble(b, twoD ? Y[3] : Y[4]);
    PutDouble(b, twoD ? Y[4] : Y[5]);
    PutDouble(b, twoD ? 0.0 : Y[6]);
  }
  if (Slot(map, kMapForce)) {
    // The two tensions are subtracted, not the strains, so the result also holds for a material
    // whose tension is not proportional to strain.
    PutDouble(b, Tension(Y[1], src->material) - Tension(Ys[1], src->material));
    PutDouble(b, Y[2] - Ys[2]);
    PutDouble(b, twoD ? 0.0 : Y[3] - Ys[3]);
  }
  if (Slot(map, kMapMoment)) {
    PutDouble(b, twoD ? 0.0 : Y[11] - Ys[8]);
    PutDouble(b, twoD ? 0.0 : Y[12] - Ys[9]);
    PutDouble(b, twoD ? Y[6] - Ys[4] : Y[13] - Ys[10]);
  }
  if (Slot(map, kMapOrientation)) {
    PutDouble(b, twoD ? Y[5] : Y[7]);
    PutDouble(b, twoD ? 0.0 : Y[8]);
    PutDouble(b, twoD ? 0.0 : Y[9]);
    PutDouble(b, twoD ? 0.0 : Y[10]);
  }
}

// First node of the main line, or null for an empty array.
const Node *MainFirst(const Array1<Node> &n, int num_nodes) {
  return num_nodes >= 1 && !n.empty() ? &n[1] : nullptr;
}

// Number of nodes the walks may visit: the smaller of the count given and
// the array's size.
int WalkLimit(const Array1<Node> &n, int num_nodes) {
  int size = static_cast<int>(n.size());
  return num_nodes < size ? num_nodes : size;
}

// 1 when `index` addresses a node of `n`.
bool ValidNode(int index, const Array1<Node> &n) {
  return index >= 1 && index <= static_cast<int>(n.size());
}

}  // namespace

// Node numbers decide the side. If nodes 13 to 17 of a segment are active, inactive node 11 is
// written with the values of 13 and node 19 with those of 17. An inactive node between the two
// ends, or one without a segment or active ends, falls back to itself, so the result is never null
// for a valid node.
const Node *SourceNode(const Node *node) {
  if (node->active) return node;
  const Segment *seg = node->segment;
  if (!seg) return node;
  if (seg->first_active && node->number <= seg->first_active->number) return seg->first_active;
  if (seg->last_active && node->number >= seg->last_active->number) return seg->last_active;
  return node;
}

// The leading 1 is the arc length s, which no map slot can turn off. With all four static groups
// the record has 1 + 3 + 3 + 3 + 4 = 14 doubles. The sum must follow what StaticRecord appends.
int StaticRecordSize(const int *output_map) {
  return 1 + 3 * Slot(output_map, kMapPosition) + 3 * Slot(output_map, kMapForce) +
         3 * Slot(output_map, kMapMoment) + 4 * Slot(output_map, kMapOrientation);
}

// Dynamic entries carry no arc length; with all five groups they have 16 doubles, or 128 bytes.
// The sum must follow what DynamicEntry appends.
int DynamicRecordSize(const int *output_map) {
  return 3 * Slot(output_map, kMapPosition) + 3 * Slot(output_map, kMapVelocity) +
         3 * Slot(output_map, kMapForce) + 3 * Slot(output_map, kMapMoment) +
         4 * Slot(output_map, kMapOrientation);
}

int InitializeResultsFile(gzFile fp, int num_nodes, const char *title, const int *output_map,
                          int decimate, int dynamic, int buoy, int twoD, const char *input) {
  if (!fp) return 0;
  const Problem *p = problem;
  double depth = environment ? environment->depth : 0.0;
  int num_branch = p ? p->num_branch : 0;
  // The count is capped before it sets the flag and the table length, so the loop over the
  // branches stays inside the array.
  if (p && num_branch > static_cast<int>(p->branch.size()))
    num_branch = static_cast<int>(p->branch.size());

  Buffer b(kResultsMagic, kResultsMagic + sizeof kResultsMagic);
  int flags = kFlagStatic;
  // The optional fields below are written under the same conditions that set their flags here.
  // Changing one without the other would shift every later field for a reader that goes by the
  // flags.
  if (depth != 0) flags |= kFlagDepth;
  if (p && p->type == Horizontal)
    flags |= kFlagHorizontal;
  else if (p && (p->type == Towing || p->type == Drifter))
    flags |= kFlagTowing;
  if (twoD) flags |= kFlagTwoD;
  if (num_branch > 0) flags |= kFlagBranches;
  if (input) flags |= kFlagInput;
  b.push_back(static_cast<unsigned char>(flags));
  b.push_back(static_cast<unsigned char>(dynamic + buoy));
  if (input) PutString(b, input);
  PutInt32(b, Decimated(num_nodes, decimate));
  PutString(b, title);
  if (depth != 0) PutDouble(b, depth);
  for (int k = 1; k <= 10; k++) b.push_back(static_cast<unsigned char>(Slot(output_map, k)));
  if (num_branch > 0) {
    PutInt32(b, num_branch);
    for (int i = 1; i <= num_branch; i++) {
      const Branch *br = p->branch[i];
      // A missing or empty branch is written as start 0, which keeps the table at num_branch
      // entries.
      int start = br && br->first ? static_cast<int>(br->first->output_number) : 0;
      PutInt32(b, Decimated(start, decimate));
    }
  }
  Flush(fp, b);
  return 0;
}

int WriteStaticSolution(const Array1<Node> &n, int num_nodes, gzFile out, const int *output_map,
                        int decimate, int twoD) {
  if (!out) return 0;
  if (decimate < 1) decimate = 1;
  Buffer b;
  b.reserve(8 * StaticRecordSize(output_map));
  WalkPoints(MainFirst(n, num_nodes), problem, WalkLimit(n, num_nodes),
             [&](const Node *node, int k) {
               // With k counted from 0, 7 points and a decimate of 2 keep points 0, 2, 4 and 6,
               // which are the four that Decimated puts in the header.
               if (k % decimate) return;
               b.clear();
               StaticRecord(b, node, output_map, twoD);
               Flush(out, b);
             });
  return 0;
}

int WriteDynamicHeader(gzFile out, double t, double dt, double sample_dt, double snap_dt,
                       double buoy_dt, int n, const Array1<int> &on, int decimate,
                       const Array1<Node> &node) {
  if (!out) return 0;
  Buffer b;
  PutDouble(b, t);
  PutDouble(b, dt);
  PutDouble(b, sample_dt);
  PutDouble(b, snap_dt);
  if (buoy_dt != 0) PutDouble(b, buoy_dt);
  // Only sampled nodes that exist are listed; WriteDynamicResult skips the
  // same ones, so the records stay as long as the header says.
  if (n > static_cast<int>(on.size())) n = static_cast<int>(on.size());
  // The count comes before the list in the file, so the valid points are collected first.
  std::vector<int> points;
  for (int i = 1; i <= n; i++)
    if (ValidNode(on[i], node)) points.push_back(Decimated(node[on[i]].output_number, decimate));
  PutInt32(b, static_cast<std::int32_t>(points.size()));
  for (int pt : points) PutInt32(b, pt);
  Flush(out, b);
  return 0;
}

int WriteDynamicResult(gzFile out, const int *output_map, const Array1<int> &output_nodes,
                       int num_output_nodes, int /*decimate*/, const Array1<Node> &n,
                       int /*num_nodes*/, int twoD) {
  if (!out) return 0;
  // The tag goes out before the node count is looked at, so a sample without nodes is still
  // recorded as a lone tag.
  gzputc(out, 't');
  if (num_output_nodes < 1) return 0;
  if (num_output_nodes > static_cast<int>(output_nodes.size()))
    num_output_nodes = static_cast<int>(output_nodes.size());
  Buffer b;
  // The buffer is sized once, at 8 bytes per double; clear keeps that memory, so it is reused for
  // each node.
  b.reserve(8 * DynamicRecordSize(output_map));
  for (int i = 1; i <= num_output_nodes; i++) {
    if (!ValidNode(output_nodes[i], n)) continue;
    b.clear();
    DynamicEntry(b, &n[output_nodes[i]], output_map, twoD);
    Flush(out, b);
  }
  return 0;
}

int WriteDynamicSnapshot(gzFile out, const int *output_map, const Array1<Node> &n, int num_nodes,
                         int decimate, int twoD) {
  if (!out) return 0;
  if (decimate < 1) decimate = 1;
  gzputc(out, 's');
  Buffer b;
  b.reserve(8 * DynamicRecordSize(output_map));
  WalkPoints(MainFirst(n, num_nodes), problem, WalkLimit(n, num_nodes),
             [&](const Node *node, int k) {
               if (k % decimate) return;
               b.clear();
               DynamicEntry(b, node, output_map, twoD);
               Flush(out, b);
             });
  // The flush also pushes out time-series samples still held in zlib's buffers. Frequent flushing
  // costs compression, so it is done once per snapshot and not per entry.
  gzflush(out, Z_SYNC_FLUSH);
  return 0;
}

int WriteStopRecord(gzFile out, int kind, double at) {
  if (!out) return 1;
  Buffer b;
  // The record takes 13 bytes: the tag, a 4-byte kind and an 8-byte double.
  b.push_back(static_cast<unsigned char>(kStopTag));
  PutInt32(b, kind);
  PutDouble(b, at);
  Flush(out, b);
  return 0;
}

// gzclose writes out the last compressed data and the gzip trailer, so an error can first appear
// here. The stream is gone afterwards even on failure. CommitResultsOutput and
// DiscardResultsOutput close the stream of a ResultsOutput themselves, so passing that stream here
// as well would close it twice.
int CloseResultsFile(gzFile out) {
  if (!out) return 0;
  return gzclose(out) == Z_OK ? 0 : 1;
}
