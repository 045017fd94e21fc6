// Byte layout shared by the results writer and reader (internal to the
// results module): little-endian encoding of int32 and IEEE 754 doubles,
// done byte by byte so the file is the same on any host, and the walk over
// a layout's nodes in point order.
#ifndef VARLO_RESULTS_FORMAT_H
#define VARLO_RESULTS_FORMAT_H

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "model/problem.h"

static_assert(sizeof(double) == 8 && std::numeric_limits<double>::is_iec559,
              "results files store IEEE 754 64-bit doubles");
#if defined(__FLOAT_WORD_ORDER__) && defined(__BYTE_ORDER__)
static_assert(__FLOAT_WORD_ORDER__ == __BYTE_ORDER__,
              "doubles are encoded through their integer bit pattern");
#endif

namespace results_format {

// Append v as 4 little-endian bytes.
inline void PutInt32(std::vector<unsigned char> &b, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; i++) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// Append v as the 8 little-endian bytes of its IEEE bit pattern.
inline void PutDouble(std::vector<unsigned char> &b, double v) {
  std::uint64_t u = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; i++) b.push_back(static_cast<unsigned char>(u >> (8 * i)));
}

// The int32 stored little-endian at p.
inline std::int32_t GetInt32(const unsigned char *p) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; i--) u = (u << 8) | p[i];
  return static_cast<std::int32_t>(u);
}

// The double stored little-endian at p.
inline double GetDouble(const unsigned char *p) {
  std::uint64_t u = 0;
  for (int i = 7; i >= 0; i--) u = (u << 8) | p[i];
  return std::bit_cast<double>(u);
}

// Visit the nodes of a layout in point order: the main line from
// `main_first` along `next`, then each branch 1..num_branch of `p` (null: no
// branches) from its first node. At most `limit` nodes are visited, so a
// broken or cyclic chain cannot run away. Returns the number visited.
template <class NodeT, class F>
int WalkPoints(NodeT *main_first, const Problem *p, int limit, F visit) {
  int count = 0;
  for (NodeT *n = main_first; n && count < limit; n = n->next) visit(n, count++);
  if (p) {
    int nb = p->num_branch;
    if (nb > static_cast<int>(p->branch.size())) nb = static_cast<int>(p->branch.size());
    for (int i = 1; i <= nb; i++) {
      const Branch *b = p->branch[i];
      for (NodeT *n = b ? b->first : nullptr; n && count < limit; n = n->next) visit(n, count++);
    }
  }
  return count;
}

}  // namespace results_format

#endif
