// Relaxation solver: block assembly of the Newton system, sparse solve,
// scaled error, adaptive under-relaxation, stall handling and the kept
// pattern and work storage.
#include "solver/solve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "solver/error.h"
#include "solver/nspiv.h"

// Copies of the band code for wider vectors than the baseline's (below).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VARLO_WIDE_VECTORS 1
#include <immintrin.h>
#endif

namespace {

constexpr int kMaxUnknowns = 13;  // Node::Y holds Y[1..13]
constexpr int kStaticMode = 1;    // step != 0
constexpr int kDynamicMode = 2;   // step == 0
constexpr double kFirstPrevErr = 1000000000.0;
constexpr int kUCapacityFactor = 10;  // U gets ten times the entries of A

// One block of rows: the equation kind passed to the callback, its nodes,
// its row count, its column blocks (global column offsets in `col`, from
// `first_cb`, `num_cb` of them) and the callback's residual column.
struct Block {
  int eq_type;
  Node *n;
  Node *nm;
  int rows;
  int first_cb;
  int num_cb;
  int rhs;
  bool operator==(const Block &o) const {
    return eq_type == o.eq_type && n == o.n && nm == o.nm && rows == o.rows &&
           first_cb == o.first_cb && num_cb == o.num_cb && rhs == o.rhs;
  }
};

// The blocks of a layout in row order, and what it needs of the work matrix.
struct Plan {
  std::vector<Block> blocks;
  std::vector<int> col;  // (active_number - 1) * ne of each column block
  int total_rows = 0;
  bool operator==(const Plan &o) const {
    return blocks == o.blocks && col == o.col && total_rows == o.total_rows;
  }
};

// Pattern and work storage kept from one call to the next (all 1-based),
// with the key of the call that built them.
struct Work {
  bool built = false;
  // Key: a different value in any of these rebuilds the pattern.
  DifEq difeq = nullptr;
  const Problem *owner = nullptr;
  int junction_size = 0;
  int ne = 0;
  int prev_nvars = 0;
  int prev_mode = 0;
  Plan plan;
  // Sparse system and elimination storage (the stored entries `a` and
  // `colind` only when the sparse elimination runs).
  int nvars = 0, nnz = 0, jsf = 0, max = 0;
  std::vector<int> rowptr, colind;
  std::vector<double> a, rhs, sol, yu;
  std::vector<int> iu, ju;
  std::vector<double> u;
  std::vector<int> p, rows, cols, icols;
  // Band storage for layouts whose entries lie near the diagonal (a single
  // line): a band LU with partial pivoting solves them in time linear in
  // the unknowns, where the general elimination pays for its linked lists
  // on every row.
  bool band = false;
  int kl = 0, ku = 0, ldab = 0;
  int vector_bits = 128;  // the copy of the band code that solves it (ChooseSolver)
  // The band holds only the columns the elimination is working on: a
  // window of `bandw` columns that is moved back to its start when the
  // elimination reaches its end. A column leaves it for the packed factors
  // as soon as it is final, so that the working band stays in the cache
  // however long the line. Cleared by the elimination, which owns it.
  int bandw = 0, live = 0;  // `live`: the most columns in use at once
  std::unique_ptr<double[]> ab;
  std::size_t ab_size = 0;  // doubles allocated in ab
  std::vector<double> b;
  std::vector<int> ipiv;
  std::vector<int> reach;  // FactorBand's `last` of each step
  std::vector<double> rdiag;  // reciprocals of U's diagonal
  // The factors by columns, packed: column j's nu[j] U entries just above
  // the diagonal, then, when the factors may be kept, its nl[j] multipliers,
  // starting at lu[start[j]]; each part reaches as far as the farthest
  // nonzero of that part in any column up to j (one kernel length for all
  // columns, once the first ones are packed). A line's staircase leaves
  // about half the band empty, and the substitutions read only what is
  // there.
  std::unique_ptr<double[]> lu;
  std::size_t lu_size = 0;  // doubles allocated in lu
  std::vector<int> start;
  std::vector<int> nu, nl;
  // The uniform runs (ExtendUniformRuns): columns u_from .. n - 1 have u_len
  // entries of U, columns l_from .. l_to - 1 have l_len multipliers.
  int u_from = 0, u_len = 0, l_from = 0, l_to = 0, l_len = 0;
  // Band factors of the last Jacobian factored in dynamic mode and the
  // step size they were made with: later iterations, and the next step's,
  // solve with them while the corrections keep shrinking fast.
  bool factored = false;
  double factored_dt = 0;
  // Secant acceleration of the iterations on kept factors (see SecantPair):
  // the last correction and the step made from it (over the unknowns, node
  // by node), the newest difference of the fixed-point map, and the largest
  // contraction of that map seen along the steps since the factorization.
  std::vector<double> prev_d, step, dg;
  bool have_prev = false;
  int secants = 0;
  double secant_rho = 0;
};

Work g_work;
Plan g_plan;                 // the plan of the current call, compared with g_work.plan
bool g_sparse_only = false;  // UseSparseSolverOnly
bool g_want_jacobian = true;  // RelaxationNeedsJacobian
unsigned long g_passes = 0;   // passes over the blocks begun so far
unsigned long g_pass = 0;     // RelaxationPass: the one in progress, or 0
int g_vector_limit = 256;     // UseBandVectors: the widest vectors allowed
bool g_every_band = false;    // and whether narrow bands take them too
// A band is wide when it has at least this many rows below the diagonal.
constexpr int kWideBand = 8;

// The widest vectors in bits that the processor (and its operating
// system, which must save their registers) offers to the band code.
int WidestVectors() {
#ifdef VARLO_WIDE_VECTORS
  static const int bits = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return 256;
    return 128;
  }();
  return bits;
#else
  return 128;
#endif
}

// A pass over the blocks, from construction to destruction.
struct Pass {
  Pass() { g_pass = ++g_passes != 0 ? g_passes : ++g_passes; }
  ~Pass() { g_pass = 0; }
  Pass(const Pass &) = delete;
  Pass &operator=(const Pass &) = delete;
};

// A kept factorization is used while each correction is at most this part
// of the one before (the remaining error is then below a quarter of the
// last correction) and for at most kMaxReuse iterations in a row.
constexpr double kReuseContraction = 0.2;
constexpr int kMaxReuse = 8;
// The error a correction on kept factors may leave behind, as a part of the
// tolerance: Newton's quadratic convergence leaves far less than its last
// correction, and a step on kept factors must be as accurate. On the
// benchmark's chain a tension differed from a solution to a thousandth of
// the tolerance by 29 N in 108 kN when the whole tolerance was allowed, by
// 0.8 N with this (new factors at every iteration: 1.9 N).
constexpr double kKeptRemaining = 1e-3;
// The largest multiple of the map's difference a secant step may take: a
// linear contraction c gives -c / (1 - c), so this admits c up to 0.9.
constexpr double kSecantLimit = 10.0;

// At least `size` doubles in `p` (holding `have`), kept from earlier
// patterns when they are enough: a new allocation of a long line's factors
// costs a page fault for every 4 kB of them on its first use.
void Reserve(std::unique_ptr<double[]> &p, std::size_t &have, std::size_t size) {
  if (have >= size) return;
  p.reset(new double[size]);
  have = size;
}

// A new pattern's work storage starts from the old one's: the vectors keep
// their capacity through assign() and clear(), and the band buffers while
// they are large enough, so that repeated solves of a long line (every
// static solve builds its pattern afresh) do not allocate and fault in
// tens of megabytes each time. Released by ResetSolveDE.
void KeepStorage(Work &to, Work &from) {
  for (std::vector<int> Work::*v :
       {&Work::rowptr, &Work::colind, &Work::iu, &Work::ju, &Work::p, &Work::rows, &Work::cols,
        &Work::icols, &Work::ipiv, &Work::reach, &Work::start, &Work::nu, &Work::nl})
    to.*v = std::move(from.*v);
  for (std::vector<double> Work::*v :
       {&Work::a, &Work::rhs, &Work::sol, &Work::yu, &Work::u, &Work::b, &Work::rdiag,
        &Work::prev_d, &Work::step, &Work::dg})
    to.*v = std::move(from.*v);
  to.ab = std::move(from.ab);
  to.ab_size = from.ab_size;
  to.lu = std::move(from.lu);
  to.lu_size = from.lu_size;
}

// Lower and upper bandwidths of the plan's rows (every column of every
// column block counted) and whether a band solve pays: the band must be a
// small part of the rows.
void ChooseSolver(Work &w) {
  int row = 1, kl = 0, ku = 0, most_rows = 0;
  for (const Block &b : w.plan.blocks) {
    most_rows = std::max(most_rows, b.rows);
    int lo = w.nvars, hi = 1;
    for (int cb = 0; cb < b.num_cb; cb++) {
      lo = std::min(lo, w.plan.col[b.first_cb + cb] + 1);
      hi = std::max(hi, w.plan.col[b.first_cb + cb] + w.ne);
    }
    kl = std::max(kl, row + b.rows - 1 - lo);
    ku = std::max(ku, hi - row);
    row += b.rows;
  }
  w.kl = kl;
  w.ku = ku;
  w.ldab = 2 * kl + ku + 1;
  w.band = !g_sparse_only && 4 * (kl + ku + 1) < w.nvars;
  w.vector_bits = 128;
  if (w.band && (kl >= kWideBand || g_every_band))
    w.vector_bits = std::min(g_vector_limit, WidestVectors());
  if (w.band) {
    // Rows arrive a block at a time: at step j the band holds columns j up
    // to those of rows j + kl + most_rows - 1. The window moves once every
    // bandw - live steps.
    w.live = kl + ku + most_rows + 1;
    w.bandw = std::min(4 * w.live, w.nvars + w.live);
    // One double more in each for CopyPairs.
    Reserve(w.ab, w.ab_size, static_cast<std::size_t>(w.ldab) * w.bandw + 1);
    Reserve(w.lu, w.lu_size, static_cast<std::size_t>(kl + ku + kl) * w.nvars + 1);
    w.b.assign(w.nvars, 0.0);
    w.ipiv.assign(w.nvars, 0);
    w.reach.assign(w.nvars, 0);
    w.rdiag.assign(w.nvars, 0.0);
    w.start.assign(w.nvars + 1, 0);
    w.nu.assign(w.nvars, 0);
    w.nl.assign(w.nvars, 0);
  } else {
    w.b.clear();
    w.ipiv.clear();
    w.reach.clear();
    w.rdiag.clear();
    w.start.clear();
    w.nu.clear();
    w.nl.clear();
  }
}

// Call put(column, value) for every stored entry (not kAbsent) of row `si`
// of block `b`, columns 1-based, and return how many there were.
template <class Put>
inline int ForEachStored(const Block &b, const int *col, int ne, const double *si, Put put) {
  int count = 0;
  for (int cb = 0; cb < b.num_cb; cb++) {
    const int offset = col[b.first_cb + cb];
    for (int j = 1; j <= ne; j++) {
      const double v = si[cb * ne + j];
      if (v == kAbsent) continue;
      put(offset + j, v);
      count++;
    }
  }
  return count;
}

// Report a row whose stored entries (`count`) differ from the pattern's
// (`counted`); returns RunError's 1.
int PatternChanged(int row, int count, int counted) {
  return RunError("relaxation solver: row %d has %s entries than when counted", row,
                  count > counted ? "more" : "fewer");
}

// The columns whose parts of the packed factors all have one length, to
// their end (U) or in one run (multipliers): the packing makes that every
// column past the first few, and the substitutions take such a run with
// kernels of that length. The elimination extends the runs column by
// column as it packs them (a pass over the lengths afterwards took 1 to
// 1.5 % of a long line's static solve): U's part never shrinks from one
// column to the next, so its run is the columns since its length last
// changed; the multipliers' run is the first of their longest, as far as
// it goes unbroken.
void ClearUniformRuns(Work &w) { w.u_from = w.u_len = w.l_from = w.l_to = w.l_len = 0; }
inline void ExtendUniformRuns(Work &w, int j) {
  const int nu = w.nu[j], nl = w.nl[j];
  if (nu != w.u_len) {
    w.u_len = nu;
    w.u_from = j;
  }
  if (nl > w.l_len) {
    w.l_len = nl;
    w.l_from = j;
    w.l_to = j + 1;
  } else if (nl == w.l_len && w.l_to == j) {
    w.l_to = j + 1;
  }
}

// The elimination asks for the node of the block this many blocks ahead
// while it assembles one: on a long line a node's data is out of the cache
// when its block comes (the nodes of 10,000 are 6 MB), and the callback
// waited for it. In the three-dimensional solve of the benchmark wire at
// 10,000 nodes the first reads of each node's unknowns and drag took about
// 8 % of the time without this, 3 % with it (as at 1,000 nodes), and the
// solve about 2.5 % less; at 1,000 nodes and in two dimensions it made no
// difference.
constexpr std::size_t kBlocksAhead = 2;
constexpr std::size_t kCacheLine = 64;

// A hint to bring every cache line of the node at n (none for null) into
// the cache.
inline void PrefetchNode(const Node *n) {
  if (!n) return;
  const char *bytes = reinterpret_cast<const char *>(n);
  for (std::size_t at = 0; at < sizeof(Node); at += kCacheLine) __builtin_prefetch(bytes + at);
}

// The band code (solver/band_lu.inc), compiled for the baseline
// instruction set and, on x86-64, again for 256-bit vectors (AVX2), which a
// wide band uses where the processor has them (chosen when the pattern is
// built). A line of ten unknowns per node has up to 13 multipliers below a
// pivot and 19 entries of U above it; on the benchmark's three-dimensional
// wire the AVX2 copy took 7 to 9 % less time for the whole solve at 1,000
// nodes, 3 to 5 % at 10,000 (where reading and writing the factors from
// memory weighs more). The narrow bands of two dimensions (four or five
// multipliers) took 4 to 6 % more, so they keep the baseline. A copy for
// 512-bit vectors (AVX-512) was no faster than AVX2's.
namespace baseline {
// The largest magnitude of c[0..km] that is not a NaN, or a NaN when c[0]
// is one.
inline double LargestMagnitude(const double *c, int km) {
  double big = std::fabs(c[0]);
  for (int i = 1; i <= km; i++) {
    const double v = std::fabs(c[i]);
    big = v > big ? v : big;
  }
  return big;
}
#include "solver/band_lu.inc"
}  // namespace baseline

#ifdef VARLO_WIDE_VECTORS
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {
// baseline::LargestMagnitude four entries at a time (the compiler keeps a
// maximum of doubles to one running scalar). vmaxpd gives its second
// operand when either is a NaN: a NaN entry leaves the running maxima as
// they were, and a NaN in c[0] stays in every lane.
inline double LargestMagnitude(const double *c, int km) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  __m256d big4 = _mm256_set1_pd(std::fabs(c[0]));
  int i = 1;
  for (; i + 3 <= km; i += 4)
    big4 = _mm256_max_pd(_mm256_andnot_pd(sign, _mm256_loadu_pd(c + i)), big4);
  __m128d big2 = _mm_max_pd(_mm256_extractf128_pd(big4, 1), _mm256_castpd256_pd128(big4));
  double big = _mm_cvtsd_f64(_mm_max_sd(_mm_unpackhi_pd(big2, big2), big2));
  for (; i <= km; i++) {
    const double v = std::fabs(c[i]);
    big = v > big ? v : big;
  }
  return big;
}
#include "solver/band_lu.inc"
}  // namespace avx2
#pragma GCC pop_options
#endif

// The entry points of one copy of the band code.
struct BandCode {
  int (*factor)(Work &, DifEq, int, BlockRows, Array1<Node *> &, double, double, double, bool);
  void (*substitute)(Work &, bool);
};

constexpr BandCode kBaselineCode{baseline::FactorBand, baseline::BandSubstitute};
#ifdef VARLO_WIDE_VECTORS
constexpr BandCode kAvx2Code{avx2::FactorBand, avx2::BandSubstitute};
#endif

// The copy for vectors of `bits` (Work::vector_bits).
const BandCode &CodeFor(int bits) {
#ifdef VARLO_WIDE_VECTORS
  if (bits == 256) return kAvx2Code;
#else
  (void)bits;
#endif
  return kBaselineCode;
}

// FactorBand of the pattern's copy of the band code, in a pass of its own.
// The pass is held here, not in FactorBand: with it there the
// two-dimensional static solve took about 3 % longer (measured side by side
// on the benchmark's wire).
int BandFactor(Work &w, DifEq difeq, int ne, BlockRows s, Array1<Node *> &node, double tm,
               double dt, double current_factor, bool keep_lower) {
  const Pass pass;
  return CodeFor(w.vector_bits).factor(w, difeq, ne, s, node, tm, dt, current_factor, keep_lower);
}

// Add a block with the column blocks of `nodes` to `plan`.
void AddBlock(Plan &plan, int eq_type, Node *n, Node *nm, int rows, int rhs,
              std::initializer_list<Node *> nodes, int ne) {
  Block b{eq_type, n, nm, rows, static_cast<int>(plan.col.size()), static_cast<int>(nodes.size()),
          rhs};
  for (Node *c : nodes) plan.col.push_back((static_cast<int>(c->active_number) - 1) * ne);
  plan.blocks.push_back(b);
  plan.total_rows += rows;
}

// Whether `c` is an active node of node[1..m] numbered in place.
bool ValidActive(const Node *c, int m) {
  return c && c->active_number >= 1 && static_cast<int>(c->active_number) <= m;
}

// Build the blocks of node[1..m] in row order into `plan`. Returns 0, or 1
// after reporting a layout the solver cannot handle.
int BuildPlan(Plan &plan, Array1<Node *> &node, int m, int ne, int nb, int nb_branch, int nj_compat,
              int junction_limit) {
  plan.blocks.clear();
  plan.col.clear();
  plan.total_rows = 0;
  const int jsf = 2 * ne + 1;
  for (int k = 1; k <= m; k++) {
    Node *n = node[k];
    if (!n || static_cast<int>(n->active_number) != k)
      return RunError("relaxation solver: active node %d is not numbered %d", k, k);
  }
  // The first active node always carries the bottom boundary conditions.
  AddBlock(plan, BottomBoundary, node[1], node[1], nb, jsf, {node[1]}, ne);
  for (int k = 2; k <= m; k++) {
    Node *n = node[k];
    if (n->position == BranchStart) {
      AddBlock(plan, BranchStart, n, n, nb_branch, jsf, {n}, ne);
      continue;
    }
    Node *prev = n->prev_active;
    if (!ValidActive(prev, m))
      return RunError("relaxation solver: active node %d has no active predecessor", k);
    switch (n->position) {
      case Junction: {
        const JunctionList *j = n->segment ? &n->segment->junction : nullptr;
        const int count = j ? j->num_nodes : 0;
        if (count < 0 || count > 9 || count > junction_limit)
          return RunError("relaxation solver: junction at active node %d joins %d nodes (most %d)",
                          k, count, junction_limit);
        plan.blocks.push_back(Block{Junction, n, prev, ne + nj_compat * count,
                                    static_cast<int>(plan.col.size()), count + 2,
                                    ne * (count + 2) + 1});
        plan.total_rows += ne + nj_compat * count;
        plan.col.push_back((static_cast<int>(prev->active_number) - 1) * ne);
        plan.col.push_back((k - 1) * ne);
        for (int i = 1; i <= count; i++) {
          if (!ValidActive(j->node[i], m))
            return RunError("relaxation solver: junction at active node %d lists an inactive node",
                            k);
          plan.col.push_back((static_cast<int>(j->node[i]->active_number) - 1) * ne);
        }
        break;
      }
      case TopBoundary:
        // Interior equations to the predecessor, then the end conditions.
        AddBlock(plan, Cable, n, prev, ne, jsf, {prev, n}, ne);
        AddBlock(plan, TopBoundary, n, n, ne - nb, jsf, {n}, ne);
        break;
      case BranchTerminal: {
        const Segment *seg = n->segment;
        const bool looped =
            seg && seg->branch && seg->branch->terminal && seg->branch->terminal->loop_main_node;
        AddBlock(plan, Cable, n, prev, ne, jsf, {prev, n}, ne);
        AddBlock(plan, BranchTerminal, n, n, ne - nb_branch - (looped ? 2 : 1) * nj_compat, jsf,
                 {n}, ne);
        break;
      }
      default:  // Cable, Connection and any other kind
        AddBlock(plan, n->position, n, prev, ne, jsf, {prev, n}, ne);
        break;
    }
  }
  for (const Block &b : plan.blocks) {
    if (b.rows < 0)
      return RunError("relaxation solver: negative row count %d for active node %d", b.rows,
                      static_cast<int>(b.n->active_number));
  }
  if (plan.total_rows != ne * m)
    return RunError("relaxation solver: equation blocks give %d rows for %d unknowns",
                    plan.total_rows, ne * m);
  return 0;
}

// Count the stored entries of every row (one callback call per block with
// the current estimate) and size the work storage for them.
void BuildPattern(Work &w, DifEq difeq, int ne, BlockRows s, Array1<Node *> &node, double tm,
                  double dt, double current_factor) {
  const int nvars = w.nvars;
  g_want_jacobian = true;
  const Pass pass;
  w.rowptr.assign(nvars + 2, 0);
  w.rowptr[1] = 1;
  int row = 1;
  for (const Block &b : w.plan.blocks) {
    difeq(b.eq_type, b.n, b.nm, ne, b.rhs, b.rows, s, node, tm, dt, current_factor);
    for (int i = 1; i <= b.rows; i++, row++) {
      const int count = ForEachStored(b, w.plan.col.data(), ne, s[i], [](int, double) {});
      w.rowptr[row + 1] = w.rowptr[row] + count;
    }
  }
  w.nnz = w.rowptr[nvars + 1] - 1;
  w.max = kUCapacityFactor * w.nnz;
  ChooseSolver(w);
  // The band LU takes the rows straight from the callback: the stored
  // entries are needed only by the sparse elimination.
  const std::size_t csr = w.band ? 0 : w.nnz + 1;
  w.colind.assign(csr, 0);
  w.a.assign(csr, 0.0);
  w.rhs.assign(nvars + 1, 0.0);
  w.sol.assign(nvars + 1, 0.0);
  // The sparse elimination's storage (its U factor gets ten times the
  // entries of the matrix) only when it is the one that will run.
  const int sparse = w.band ? 0 : 1;
  w.yu.assign(sparse * (nvars + 1), 0.0);
  w.iu.assign(sparse * (nvars + 2), 0);
  w.p.assign(sparse * (nvars + 2), 0);
  w.ju.assign(sparse * (w.max + 1), 0);
  w.u.assign(sparse * (w.max + 1), 0.0);
  w.rows.assign(sparse * (nvars + 1), 0);
  w.cols.assign(sparse * (nvars + 1), 0);
  w.icols.assign(sparse * (nvars + 1), 0);
  for (int i = 1; i <= sparse * nvars; i++) w.rows[i] = w.cols[i] = w.icols[i] = i;
}

// Fill the matrix and right-hand side from the equation callback (with
// `jacobian` false the right-hand side only). Returns 0, or 1 after
// reporting a block whose stored entries differ from the pattern.
int Assemble(Work &w, DifEq difeq, int ne, BlockRows s, Array1<Node *> &node, double tm, double dt,
             double current_factor, bool jacobian) {
  int row = 1;
  const int *col = w.plan.col.data();
  g_want_jacobian = jacobian;
  const Pass pass;
  for (const Block &b : w.plan.blocks) {
    difeq(b.eq_type, b.n, b.nm, ne, b.rhs, b.rows, s, node, tm, dt, current_factor);
    if (!jacobian) {
      for (int i = 1; i <= b.rows; i++, row++) w.rhs[row] = s[i][b.rhs];
      continue;
    }
    for (int i = 1; i <= b.rows; i++, row++) {
      const double *si = s[i];
      const int row_start = w.rowptr[row], row_end = w.rowptr[row + 1];
      int slot = row_start;  // entries past the row's are counted, not stored
      const int count = ForEachStored(b, col, ne, si, [&](int c, double v) {
        if (slot < row_end) {
          w.a[slot] = v;
          w.colind[slot] = c;
        }
        slot++;
      });
      if (count != row_end - row_start) return PatternChanged(row, count, row_end - row_start);
      w.rhs[row] = si[b.rhs];
    }
  }
  return 0;
}

// An iteration on kept factors is a fixed-point iteration x <- G(x) =
// x - d(x), d the correction the factors give for the residual at x. With
// the previous correction `prev_d` and the step made from it (`w.step`),
// this correction `d` gives the pair of differences dx = step, dF = prev_d
// - d, and G moved by dg = dx + dF (stored in w.dg). Returns the contraction
// of G along the step (scaled means, as the error measure weighs them) and
// sets *gamma to the multiple of the pair that best cancels d in the scaled
// 2-norm: the step -d - gamma * dg is then the depth-one Anderson (secant)
// step, which for a linear contraction c along the step is the whole
// remaining sum -d / (1 - c) of the plain iterations.
double SecantPair(Work &w, const double *d, const double *scalv, int ne, int m,
                  double *gamma) {
  double dg_sum = 0.0, dx_sum = 0.0, ff = 0.0, fd = 0.0;
  double inverse[kMaxUnknowns + 1];  // of the scales, once per call
  for (int j = 1; j <= ne; j++) inverse[j] = 1.0 / scalv[j];
  for (int k = 0; k < m; k++) {
    for (int j = 1; j <= ne; j++) {
      const int i = k * ne + j - 1;
      const double inv = inverse[j];
      const double df = w.prev_d[i] - d[i];
      const double g = w.step[i] + df;
      w.dg[i] = g;
      dg_sum += std::fabs(g) * inv;
      dx_sum += std::fabs(w.step[i]) * inv;
      ff += df * df * inv * inv;
      fd += df * d[i] * inv * inv;
    }
  }
  *gamma = ff > 0.0 ? -fd / ff : 0.0;
  return dx_sum > 0.0 ? dg_sum / dx_sum : 0.0;
}

// The Analysis record to read parameters from (defaults when none is set).
const Analysis &CurrentAnalysis() {
  static const Analysis defaults;
  return analysis ? *analysis : defaults;
}

}  // namespace

BlockMatrix::BlockMatrix(int rows, int cols)
    : storage(static_cast<std::size_t>(rows + 1) * (cols + 1), 0.0), row_ptr(rows + 1) {
  for (int i = 0; i <= rows; i++)
    row_ptr[i] = storage.data() + static_cast<std::size_t>(i) * (cols + 1);
}

void ResetSolveDE() { g_work = Work{}; }

bool RelaxationNeedsJacobian() { return g_want_jacobian; }

unsigned long RelaxationPass() { return g_pass; }

void UseSparseSolverOnly(bool on) {
  g_sparse_only = on;
  g_work.built = false;
}

int UseBandVectors(int bits, bool every_band) {
  g_vector_limit = bits >= 256 ? 256 : 128;
  g_every_band = every_band;
  g_work.built = false;
  return std::min(g_vector_limit, WidestVectors());
}

int SolveDE(DifEq difeq, Update update, int *itmax, double *conv, double *base_relax,
            const double *scalv, int ne, int nb, int nb_branch, int nj_compat,
            Array1<Node> & /*all_node*/, int /*all_m*/, Array1<Node *> &node, int m, BlockRows s,
            double tm, double dt, double current_factor, int step) {
  if (ne < 1 || ne > kMaxUnknowns || m < 1)
    return RunError("relaxation solver: %d unknowns on %d nodes cannot be solved", ne, m);

  // Pattern pass when the layout, the equations, ne * m or the mode changed.
  const int mode = step != 0 ? kStaticMode : kDynamicMode;
  const int junction_limit = problem ? problem->junction_size : 9;
  if (BuildPlan(g_plan, node, m, ne, nb, nb_branch, nj_compat, junction_limit)) return 1;
  Work &w = g_work;
  if (!w.built || w.difeq != difeq || w.owner != problem || w.junction_size != junction_limit ||
      w.ne != ne || w.prev_nvars != ne * m || w.prev_mode != mode || !(w.plan == g_plan)) {
    Work old = std::move(w);
    w = Work{};
    KeepStorage(w, old);
    w.difeq = difeq;
    w.owner = problem;
    w.junction_size = junction_limit;
    w.ne = ne;
    w.prev_nvars = w.nvars = ne * m;
    w.prev_mode = mode;
    w.jsf = 2 * ne + 1;
    w.plan = g_plan;
    BuildPattern(w, difeq, ne, s, node, tm, dt, current_factor);
    w.built = true;
  }

  const Analysis &an = CurrentAnalysis();
  const double relax_up = an.relax_up;
  const double relax_down = an.relax_down;
  double relax = *base_relax;
  double start = *base_relax;
  double prev_err = kFirstPrevErr;
  int viva_passes = 0;
  int it = 1;
  int stall_count = 0;
  if (*itmax < 1) {
    DisplayMessage("iterations exceeded");
    SetError(ErrIterations);
    return *itmax + 1;
  }

  const int nvars = w.nvars;
  // Dynamic steps on a band keep their factors: an iteration that reuses
  // them needs only the residuals and a substitution (a modified Newton
  // method). Static solves, under-relaxed iterations (whose corrections
  // shrink by the relaxation, whatever the factors) and any change of step
  // size factor afresh.
  const bool may_reuse = w.band && mode == kDynamicMode && *base_relax >= 1.0;
  if (!may_reuse || w.factored_dt != dt) w.factored = false;
  // Each call solves a new step's equations: the last call's corrections do
  // not describe them.
  w.have_prev = false;
  w.prev_d.resize(nvars);
  w.step.resize(nvars);
  w.dg.resize(nvars);
  bool refactor = false;  // set when the kept factors stopped converging fast
  int reused = 0;         // iterations in a row on kept factors
  for (;;) {
    const bool fresh = !w.factored || refactor || reused >= kMaxReuse;
    // A fresh band factorization assembles its own rows as it goes.
    const bool band_fresh = w.band && fresh;
    if (!band_fresh && Assemble(w, difeq, ne, s, node, tm, dt, current_factor, fresh)) {
      w.built = false;  // recount on the next call
      return 1;
    }

    int info = 0;
    int code;
    if (w.band) {
      if (fresh) {
        info = BandFactor(w, difeq, ne, s, node, tm, dt, current_factor, may_reuse);
        if (info < 0) {
          w.built = false;  // recount on the next call
          return 1;
        }
        w.factored = may_reuse && info == 0;
        w.factored_dt = dt;
        reused = 0;
      } else {
        std::copy(w.rhs.begin() + 1, w.rhs.begin() + 1 + nvars, w.b.begin());
        reused++;
      }
      code = info != 0 ? 4 : 0;  // a zero pivot, as the sparse elimination says it
      if (code == 0) CodeFor(w.vector_bits).substitute(w, !fresh);
    } else {
      code = nspiv(nvars, w.rowptr.data(), w.colind.data(), w.a.data(), w.rhs.data(), w.max,
                   w.rows.data(), w.cols.data(), w.icols.data(), w.sol.data(), w.yu.data(),
                   w.p.data(), w.iu.data(), w.ju.data(), w.u.data(), &info);
    }
    if (code != 0) {
      DisplayMessage("singularity (%d @ %d)", code, info);
      return code;
    }

    // Scaled mean correction; the first NaN or Inf found (unknowns outer,
    // nodes inner) fails the solve before anything is corrected.
    double err = 0.0;
    for (int j = 1; j <= ne; j++) {
      double sum = 0.0;
      for (int k = 1; k <= m; k++) {
        const double v = w.sol[(k - 1) * ne + j];
        if (!std::isfinite(v)) {
          DisplayMessage("NaN/Inf error, node = %d, DOF = %d", k, j);
          SetError(ErrNaN);
          return 1;
        }
        sum += std::fabs(v);
      }
      err += sum / scalv[j];
    }
    err /= static_cast<double>(ne) * m;

    // Adapt the relaxation: a new base factor restarts it; a falling error
    // lets it grow back towards the base; a rising one shrinks it down to a
    // floor of base / 1000, where every iteration counts as a stall.
    const double base = *base_relax;
    if (base != start) {
      relax = base;
      stall_count = 0;
      start = base;
    } else if (err <= prev_err) {
      relax = std::fmin(relax * relax_up, base);
      stall_count = 0;
    } else {
      relax /= relax_down;
      if (relax < base / 1000.0) {
        relax = base / 1000.0;
        stall_count++;
      }
    }

    // Kept factors that stopped converging fast are not trusted to end the
    // iteration: the next one factors afresh. Their speed is the contraction
    // of the fixed-point map along the last step (after a plain step, the
    // corrections' ratio; after a secant step that ratio tells how well the
    // secant guessed, not how good the factors are). A correction that did
    // converge fast ends the iteration only when the error it leaves,
    // estimated from the contraction, is as small as a step on new factors
    // would leave; that contraction is the larger of the corrections' ratio
    // and the largest contraction of the map seen since the factorization,
    // which after an accelerated step the ratio alone would flatter.
    const double *d = &w.sol[1];
    double rho = kReuseContraction, gamma = 0.0;
    double contraction = err / prev_err;  // of the map along the last step
    bool secant = false;
    if (fresh) {
      w.secants = 0;
    } else if (w.have_prev) {
      contraction = SecantPair(w, d, scalv, ne, m, &gamma);
      w.secant_rho = w.secants++ > 0 ? std::fmax(w.secant_rho, contraction) : contraction;
      rho = std::fmax(err / prev_err, w.secant_rho);
      secant = true;
    }
    const bool slow = !fresh && it > 1 && contraction > kReuseContraction;
    bool converged = err < *conv && !slow;
    if (converged && !fresh) converged = rho < 1.0 && err * rho / (1.0 - rho) < kKeptRemaining * *conv;

    // The step: the relaxed correction or, on kept factors at full
    // relaxation while they converge fast, the secant step. The last step
    // of an iteration is the plain correction, whose remaining error the
    // estimate above is about.
    const bool accelerate =
        secant && relax == 1.0 && !converged && std::fabs(gamma) <= kSecantLimit;
    for (int i = 0; i < nvars; i++) w.step[i] = accelerate ? -d[i] - gamma * w.dg[i] : -relax * d[i];
    if (may_reuse) std::copy(d, d + nvars, w.prev_d.begin());
    w.have_prev = may_reuse;

    // Correct node by node; a strain below -1 stops at that node. A
    // correction on kept factors that compresses a node is taken back and
    // made again on new factors: the old Jacobian, not the step, may have
    // asked for it.
    int compressed = 0;
    for (int k = 1; k <= m && !compressed; k++) {
      Node *n = node[k];
      const double *sk = &w.step[(k - 1) * ne];
      for (int j = 1; j <= ne; j++) n->Y[j] += sk[j - 1];
      if (n->Y[1] < -1.0) compressed = k;
    }
    if (compressed && !fresh) {
      for (int k = 1; k <= compressed; k++) {
        const double *sk = &w.step[(k - 1) * ne];
        for (int j = 1; j <= ne; j++) node[k]->Y[j] -= sk[j - 1];
      }
      w.have_prev = false;
      refactor = true;
      if (++it > *itmax) {
        DisplayMessage("iterations exceeded");
        SetError(ErrIterations);
        return *itmax + 1;
      }
      continue;
    }
    if (compressed) {
      DisplayMessage("compression error (%d)", compressed);
      SetError(ErrCompression);
      return 1;
    }
    if (update) update(node, m, tm, dt);

    DisplayInfo(step, tm, it, err, relax);
    if (!std::isfinite(err)) {
      SetError(ErrNaN);
      return 1;
    }

    ControlProcessEvents(problem ? problem->solution : nullptr);
    if (problem && problem->solution && problem->solution->userQuit) return 1;

    refactor = slow;
    if (converged) {
      // The drag update between convergences is not part of this build:
      // asking for it fails the run rather than returning an answer
      // computed without it.
      if (viva_passes < an.viva_iterations)
        return RunError("vibration drag (viva-iterations) is not available yet");
      viva_passes++;
      if (viva_passes >= an.viva_iterations) return 0;
    }

    if (stall_count > an.stall_limit) {
      relax = *base_relax;
      DisplayMessage("iterations stalled");
      stall_count = 0;
    }

    it++;
    prev_err = err;
    if (it > *itmax) {
      DisplayMessage("iterations exceeded");
      SetError(ErrIterations);
      return *itmax + 1;
    }
  }
}

double check(double t, double dt, double sample) {
  return t - std::floor((t + 0.5 * dt) / sample) * sample;
}

double sign(double x) { return x < 0 ? -1.0 : 1.0; }
