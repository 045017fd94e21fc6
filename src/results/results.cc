// Results file reader. See results.h for the contract.
//
// Every count the file gives is checked against a fixed bound before it is
// used, and nothing is sized from a count alone: arrays grow as the records
// really arrive, so a file claiming a million points but holding ten costs
// ten points of memory before the short read is reported.
#include "results/results.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "results/format.h"
#include "results/output.h"
#include "solver/error.h"
#include "solver/tension.h"

using results_format::GetDouble;
using results_format::GetInt32;
using results_format::WalkPoints;

namespace {

// Bounds on what a results file may claim. The node arrays hold at most a
// million nodes; the text bound keeps a hostile length from being trusted.
constexpr int kMaxPoints = 10000000;
constexpr int kMaxSampled = 10000000;
constexpr int kMaxString = 1 << 30;
// Largest record count computed from the dynamic header.
constexpr double kMaxCount = 2147483000.0;

// Reads from the stream with the short-read and error state the reader needs.
struct Reader {
  gzFile in;

  // Read exactly n bytes; false on a short read or a stream error.
  bool Bytes(void *p, std::size_t n) {
    unsigned char *q = static_cast<unsigned char *>(p);
    while (n > 0) {
      unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
      int r = gzread(in, q, chunk);
      if (r <= 0) return false;
      q += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  bool Byte(int *v) {
    signed char c;
    if (!Bytes(&c, 1)) return false;
    *v = c;
    return true;
  }
  bool Int32(int *v) {
    unsigned char b[4];
    if (!Bytes(b, 4)) return false;
    *v = GetInt32(b);
    return true;
  }
  bool Double(double *v) {
    unsigned char b[8];
    if (!Bytes(b, 8)) return false;
    *v = GetDouble(b);
    return true;
  }
  // Read `count` doubles into v[0..count-1].
  bool Doubles(double *v, int count) {
    unsigned char b[8 * 16];
    while (count > 0) {
      int k = count > 16 ? 16 : count;
      if (!Bytes(b, 8 * static_cast<std::size_t>(k))) return false;
      for (int i = 0; i < k; i++) v[i] = GetDouble(b + 8 * i);
      v += k;
      count -= k;
    }
    return true;
  }
  // Read and drop n bytes.
  bool Skip(std::size_t n) {
    unsigned char b[65536];
    while (n > 0) {
      std::size_t k = n > sizeof b ? sizeof b : n;
      if (!Bytes(b, k)) return false;
      n -= k;
    }
    return true;
  }
  // A string: int32 length counting its terminating zero, then the bytes.
  // The text is read in pieces, so a false length costs no more memory than
  // the stream holds. Returns 0, 1 on a short read, 2 on a bad length or a
  // missing terminator.
  int String(std::string *s) {
    int len;
    if (!Int32(&len)) return 1;
    if (len < 1 || len > kMaxString) return 2;
    s->clear();
    char piece[65536];
    std::size_t left = static_cast<std::size_t>(len);
    while (left > 0) {
      std::size_t k = left > sizeof piece ? sizeof piece : left;
      if (!Bytes(piece, k)) return 1;
      s->append(piece, k);
      left -= k;
    }
    if (s->back() != '\0') return 2;
    s->resize(std::strlen(s->c_str()));
    return 0;
  }
  // True when the stream failed with a real error (not a clean or an
  // unexpected end, which is how a file still being written ends).
  bool Failed() {
    int err = Z_OK;
    gzerror(in, &err);
    return err != Z_OK && err != Z_BUF_ERROR;
  }
  const char *ErrorText() {
    int err;
    return gzerror(in, &err);
  }
};

// 1 when map slot k is set.
int Slot(const Result *r, int k) { return r->output_map[k] ? 1 : 0; }

// trunc((duration + interval / 2) / interval) + 1, bounded so that it fits
// an int; the reader stores no more records than this.
int RecordCount(double duration, double interval) {
  double n = std::trunc((duration + 0.5 * interval) / interval) + 1;
  if (!(n >= 0)) return 0;
  return n > kMaxCount ? static_cast<int>(kMaxCount) : static_cast<int>(n);
}

// A finite value that is not negative.
bool Interval(double v) { return std::isfinite(v) && v >= 0; }

// Drop a partly built Result after its failure was reported (its stream
// stays open for the caller).
Result *Fail(Result *r) {
  delete r;
  return nullptr;
}

// Reads the header into r; false after reporting.
bool ReadHeader(Reader &rd, Result *r, int *flags, int ft) {
  unsigned char magic[6] = {};
  int got = gzread(rd.in, magic, 6);
  if (got < 0 || (got < 6 && rd.Failed())) {
    // A gzip stream whose data or check value is damaged.
    error("results file is corrupted: %s", rd.ErrorText());
    return false;
  }
  if (got != 6 || std::memcmp(magic, kResultsMagic, 6) != 0) {
    char shown[7] = {};
    for (int i = 0; i < 6 && i < got; i++)
      shown[i] = (magic[i] >= 32 && magic[i] < 127) ? static_cast<char>(magic[i]) : '?';
    error("incorrect input file format, magic %6s", shown);
    return false;
  }
  if (!rd.Byte(flags)) {
    error("error reading results file header");
    return false;
  }
  if (!(*flags & kFlagStatic)) {
    error("static solution not present in file");
    return false;
  }
  r->depth_ref = (*flags & kFlagDepth) ? 1 : 0;
  r->type = (*flags & kFlagHorizontal) ? drawHorizontal
            : (*flags & kFlagTowing)   ? drawTowing
                                       : drawStandard;
  r->twoD = (*flags & kFlagTwoD) ? 1 : 0;
  if (!rd.Byte(&r->dynamic)) {
    error("error reading results file header");
    return false;
  }
  if (r->dynamic < 0 || r->dynamic > 2) {
    error("results file header is corrupted (dynamic flag %d)", r->dynamic);
    return false;
  }
  if (*flags & kFlagInput) {
    int s = rd.String(&r->input);
    if (s) {
      error(s == 1 ? "error reading results file header"
                   : "results file header is corrupted (model text)");
      return false;
    }
    r->has_input = 1;
  }
  if (!rd.Int32(&r->npoints)) {
    error("error reading results file header");
    return false;
  }
  if (r->npoints < 1 || r->npoints > kMaxPoints) {
    error("results file header is corrupted (point count %d)", r->npoints);
    return false;
  }
  int s = rd.String(&r->title);
  if (s) {
    error(s == 1 ? "error reading results file header"
                 : "results file header is corrupted (title)");
    return false;
  }
  r->depth = 0;
  if (r->depth_ref && !rd.Double(&r->depth)) {
    error("error reading results file header");
    return false;
  }
  if (ft) r->depth /= kMetresPerFoot;
  r->output_map[0] = 0;
  for (int k = 1; k <= 10; k++) {
    int v;
    if (!rd.Byte(&v)) {
      error("error reading results file header");
      return false;
    }
    r->output_map[k] = v ? 1 : 0;
  }
  r->num_branch = 0;
  if (*flags & kFlagBranches) {
    if (!rd.Int32(&r->num_branch)) {
      error("error reading results file header");
      return false;
    }
    if (r->num_branch < 0 || r->num_branch > r->npoints) {
      error("results file header is corrupted (branch count %d)", r->num_branch);
      return false;
    }
    for (int i = 0; i < r->num_branch; i++) {
      int start;
      if (!rd.Int32(&start)) {
        error("error reading results file header");
        return false;
      }
      if (start < 1 || start > r->npoints) {
        error("results file header is corrupted (branch start %d)", start);
        return false;
      }
      r->branch_starts.push_back(start);
    }
  }
  r->main_points = r->num_branch > 0 ? r->branch_starts[0] - 1 : r->npoints;
  return true;
}

// Reads the static block, filling the current and static arrays point by
// point (AllocateRes and ProcessStatic in one pass); false after reporting.
bool ReadStatic(Reader &rd, Result *r, double F, double L) {
  int size = 1 + 3 * Slot(r, kMapPosition) + 3 * Slot(r, kMapForce) + 3 * Slot(r, kMapMoment) +
             4 * Slot(r, kMapOrientation);
  double v[16];
  for (int i = 0; i < r->npoints; i++) {
    if (!rd.Doubles(v, size)) {
      error("error reading static solution");
      return false;
    }
    const double *p = v;
    r->s.push_back(*p++ / L);
    if (Slot(r, kMapPosition)) {
      r->y_st.push_back(p[0] / L);
      r->x_st.push_back(p[1] / L);
      r->z_st.push_back(p[2] / L);
      p += 3;
    }
    if (Slot(r, kMapForce))
      for (int c = 0; c < 3; c++) r->force_st[c].push_back(*p++ / F);
    if (Slot(r, kMapMoment))
      for (int c = 0; c < 3; c++) r->moment_st[c].push_back(*p++ / F / L);
    if (Slot(r, kMapOrientation))
      for (int c = 0; c < 4; c++) r->beta_st[c].push_back(*p++);
  }
  // After reading, the current frame is the static solution.
  r->x = r->x_st;
  r->y = r->y_st;
  r->z = r->z_st;
  for (int c = 0; c < 3; c++) {
    r->force[c] = r->force_st[c];
    r->moment[c] = r->moment_st[c];
    if (Slot(r, kMapVelocity)) r->velocity[c].assign(r->npoints, 0.0);
  }
  for (int c = 0; c < 4; c++) r->beta[c] = r->beta_st[c];
  return true;
}

// The values of one dynamic node entry `v` at static point p, converted,
// with the static values added (T = 1) or position and orientation made
// relative to them (T = 0). Writes position into px, py, pz and the groups
// into vel, frc, mom, bet.
struct Entry {
  double x, y, z, vel[3], frc[3], mom[3], bet[4];
};
Entry Convert(const Result *r, const double *v, int p, int T, double F, double L) {
  Entry e{};
  if (Slot(r, kMapPosition)) {
    e.y = v[0] / L - (1 - T) * r->y_st[p];
    e.x = v[1] / L - (1 - T) * r->x_st[p];
    e.z = v[2] / L - (1 - T) * r->z_st[p];
    v += 3;
  }
  if (Slot(r, kMapVelocity))
    for (int c = 0; c < 3; c++) e.vel[c] = *v++ / L;
  if (Slot(r, kMapForce))
    for (int c = 0; c < 3; c++) e.frc[c] = *v++ / F + T * r->force_st[c][p];
  if (Slot(r, kMapMoment))
    for (int c = 0; c < 3; c++) e.mom[c] = *v++ / L / F + T * r->moment_st[c][p];
  if (Slot(r, kMapOrientation))
    for (int c = 0; c < 4; c++) e.bet[c] = *v++ - (1 - T) * r->beta_st[c][p];
  return e;
}

// Reads the dynamic header and the tagged records (ProcessDynamic); false
// after reporting.
bool ReadDynamic(Reader &rd, Result *r, int totals, double F, double L) {
  r->totals = totals ? 1 : 0;
  double dt;
  if (!rd.Double(&r->duration) || !rd.Double(&dt) || !rd.Double(&r->sample_dt) ||
      !rd.Double(&r->snap_dt)) {
    error("error reading dynamic header");
    return false;
  }
  r->buoy_dt = 0;
  if (r->dynamic == 2 && !rd.Double(&r->buoy_dt)) {
    error("error reading dynamic header");
    return false;
  }
  if (!Interval(r->duration) || !Interval(r->sample_dt) || !Interval(r->snap_dt) ||
      !Interval(r->buoy_dt)) {
    error("results file dynamic header is corrupted (duration or interval)");
    return false;
  }
  if (!rd.Int32(&r->num_output_nodes)) {
    error("error reading dynamic header");
    return false;
  }
  if (r->num_output_nodes < 0 || r->num_output_nodes > kMaxSampled) {
    error("results file dynamic header is corrupted (sampled node count %d)", r->num_output_nodes);
    return false;
  }
  for (int j = 0; j < r->num_output_nodes; j++) {
    int pt;
    if (!rd.Int32(&pt)) {
      error("error reading dynamic header");
      return false;
    }
    if (pt < 1 || pt > r->npoints) {
      error("results file dynamic header is corrupted (sampled point %d)", pt);
      return false;
    }
    r->output_nodes.push_back(pt);
  }
  r->numvars = DynamicRecordSize(r->output_map);

  // Upper bounds on the records kept; a run stopped early holds fewer, and
  // the counts below become the numbers really read.
  int max_samples = 0, max_steps = 0, max_buoy = 0;
  if (r->sample_dt > 0 && r->num_output_nodes >= 1)
    max_samples = RecordCount(r->duration, r->sample_dt);
  else
    r->sample_dt = 0;
  if (r->snap_dt > 0)
    max_steps = RecordCount(r->duration, r->snap_dt);
  else
    r->snap_dt = 0;
  if (r->buoy_dt > 0) max_buoy = RecordCount(r->duration, r->buoy_dt);

  // The time-series matrices get their rows with the first sample kept,
  // once its data have been read, so their size follows the stream.
  int J = r->num_output_nodes;
  auto allocate_rows = [r, J]() {
    auto rows = [J](Matrix &m) { m.assign(J, {}); };
    if (Slot(r, kMapPosition)) {
      rows(r->x_t);
      rows(r->y_t);
      rows(r->z_t);
    }
    for (int c = 0; c < 3; c++) {
      if (Slot(r, kMapVelocity)) rows(r->velocity_t[c]);
      if (Slot(r, kMapForce)) rows(r->force_t[c]);
      if (Slot(r, kMapMoment)) rows(r->moment_t[c]);
    }
    if (Slot(r, kMapOrientation))
      for (int c = 0; c < 4; c++) rows(r->beta_t[c]);
  };

  r->nsamples = 0;
  r->nbuoy = 0;
  r->snapTell.clear();
  const int T = r->totals;
  const std::size_t entry_bytes = 8 * static_cast<std::size_t>(r->numvars);
  double v[16];
  std::vector<double> sample;
  for (;;) {
    unsigned char tag;
    int got = gzread(rd.in, &tag, 1);
    if (got != 1) {
      if (got < 0 || rd.Failed()) {
        error("results file is corrupted: %s", rd.ErrorText());
        return false;
      }
      break;
    }
    if (tag == 't') {
      bool keep = J > 0 && r->nsamples < max_samples;
      if (!keep) {
        if (!rd.Skip(entry_bytes * static_cast<std::size_t>(J))) {
          error("error reading time series data");
          return false;
        }
        continue;
      }
      // Read the whole sample before storing any of it.
      sample.clear();
      for (int j = 0; j < J; j++) {
        if (!rd.Doubles(v, r->numvars)) {
          error("error reading time series data");
          return false;
        }
        sample.insert(sample.end(), v, v + r->numvars);
      }
      if (r->nsamples == 0) allocate_rows();
      for (int j = 0; j < J; j++) {
        Entry e = Convert(r, sample.data() + static_cast<std::size_t>(j) * r->numvars,
                          r->output_nodes[j] - 1, T, F, L);
        if (Slot(r, kMapPosition)) {
          r->x_t[j].push_back(e.x);
          r->y_t[j].push_back(e.y);
          r->z_t[j].push_back(e.z);
        }
        for (int c = 0; c < 3; c++) {
          if (Slot(r, kMapVelocity)) r->velocity_t[c][j].push_back(e.vel[c]);
          if (Slot(r, kMapForce)) r->force_t[c][j].push_back(e.frc[c]);
          if (Slot(r, kMapMoment)) r->moment_t[c][j].push_back(e.mom[c]);
        }
        if (Slot(r, kMapOrientation))
          for (int c = 0; c < 4; c++) r->beta_t[c][j].push_back(e.bet[c]);
      }
      r->nsamples++;
    } else if (tag == 's') {
      z_off_t at = gztell(rd.in);
      if (!rd.Skip(entry_bytes * static_cast<std::size_t>(r->npoints))) {
        error("error reading snapshot data");
        return false;
      }
      if (static_cast<int>(r->snapTell.size()) < max_steps && at >= 0)
        r->snapTell.push_back(static_cast<unsigned long>(at));
    } else if (tag == 'b') {
      unsigned char b[48];
      int n = gzread(rd.in, b, sizeof b);
      if (n != static_cast<int>(sizeof b)) {
        error("error reading buoy motion data, cnt = %d", n > 0 ? n / 8 : 0);
        return false;
      }
      if (r->nbuoy < max_buoy) {
        for (int c = 0; c < 6; c++) r->buoy[c].push_back(GetDouble(b + 8 * c));
        r->nbuoy++;
      }
    }
    // Any other byte is skipped.
  }
  r->nsteps = static_cast<int>(r->snapTell.size());
  return true;
}

}  // namespace

int CheckMagic(const char *name) {
  gzFile f = name ? gzopen(name, "rb") : nullptr;
  if (!f) return -1;
  unsigned char magic[6];
  int got = gzread(f, magic, 6);
  gzclose(f);
  return got == 6 && std::memcmp(magic, kResultsMagic, 6) == 0 ? 1 : 0;
}

Result *ReadResultsFile(gzFile in, int global, int totals, int lbs, int ft) {
  if (!in) return nullptr;
  Result *r = new Result;
  r->in = in;
  r->lbs = lbs ? 1 : 0;
  r->ft = ft ? 1 : 0;
  Reader rd{in};
  int flags = 0;
  if (!ReadHeader(rd, r, &flags, ft)) return Fail(r);

  const double F = lbs ? kNewtonsPerPound : 1.0;
  const double L = ft ? kMetresPerFoot : 1.0;
  if (!ReadStatic(rd, r, F, L)) return Fail(r);

  if (r->dynamic == 0) {
    // Only the static solution: one frame (the static one), no records.
    r->totals = 1;
    r->sample_dt = r->snap_dt = r->buoy_dt = 0;
    r->nsteps = 1;
    r->nsamples = 0;
    r->nbuoy = 0;
    r->num_output_nodes = 0;
    r->output_nodes.clear();
    r->numvars = DynamicRecordSize(r->output_map);
    // The stream must end cleanly (a damaged gzip trailer is an error);
    // bytes after the static block are not looked at.
    unsigned char extra;
    int got = gzread(in, &extra, 1);
    if (got < 0 || (got == 0 && rd.Failed())) {
      error("results file is corrupted: %s", rd.ErrorText());
      return Fail(r);
    }
  } else if (!ReadDynamic(rd, r, totals, F, L)) {
    return Fail(r);
  }
  r->global = global ? 1 : 0;
  return r;
}

Result *OpenResultsFile(const char *name, int global, int totals, int lbs, int ft) {
  gzFile in = name ? gzopen(name, "rb") : nullptr;
  if (!in) {
    error("could not open results file %s", name ? name : "(null)");
    return nullptr;
  }
  Result *r = ReadResultsFile(in, global, totals, lbs, ft);
  if (!r) gzclose(in);
  return r;
}

void FreeResult(Result *res) {
  if (!res) return;
  if (res->in) gzclose(res->in);
  delete res;
}

int ReadResultSnapshot(Result *res, int frame, int totals, int lbs, int ft) {
  if (!res) return 1;
  if (frame < 0 || frame >= res->nsteps) {
    error("snapshot %d is not in the results file", frame);
    return 1;
  }
  const int T = totals ? 1 : 0;
  const int n = res->npoints;
  if (res->dynamic == 0) {
    // The one frame of a static-only file is the static solution: as a
    // total it is the static values, as a dynamic part it is zero.
    res->x = res->x_st;
    res->y = res->y_st;
    res->z = res->z_st;
    for (int c = 0; c < 3; c++) {
      res->force[c] = res->force_st[c];
      res->moment[c] = res->moment_st[c];
      for (double &v : res->velocity[c]) v = 0;
    }
    for (int c = 0; c < 4; c++) res->beta[c] = res->beta_st[c];
    if (!T) {
      for (auto *a : {&res->x, &res->y, &res->z})
        for (double &v : *a) v = 0;
      for (int c = 0; c < 3; c++) {
        for (double &v : res->force[c]) v = 0;
        for (double &v : res->moment[c]) v = 0;
      }
      for (int c = 0; c < 4; c++)
        for (double &v : res->beta[c]) v = 0;
    }
    return 0;
  }
  if (static_cast<std::size_t>(frame) >= res->snapTell.size() || !res->in) {
    error("snapshot %d is not in the results file", frame);
    return 1;
  }
  // Read the whole frame before changing anything, so a failed read leaves
  // the current arrays as they were.
  const int nv = res->numvars;
  std::vector<double> values(static_cast<std::size_t>(n) * nv);
  Reader rd{res->in};
  gzclearerr(res->in);
  if (gzseek(res->in, static_cast<z_off_t>(res->snapTell[frame]), SEEK_SET) < 0 ||
      (nv > 0 && !rd.Doubles(values.data(), n * nv))) {
    error("error reading snapshot data");
    return 1;
  }
  const double F = lbs ? kNewtonsPerPound : 1.0;
  const double L = ft ? kMetresPerFoot : 1.0;
  for (int i = 0; i < n; i++) {
    Entry e = Convert(res, values.data() + static_cast<std::size_t>(i) * nv, i, T, F, L);
    if (Slot(res, kMapPosition)) {
      res->x[i] = e.x;
      res->y[i] = e.y;
      res->z[i] = e.z;
    }
    for (int c = 0; c < 3; c++) {
      if (Slot(res, kMapVelocity)) res->velocity[c][i] = e.vel[c];
      if (Slot(res, kMapForce)) res->force[c][i] = e.frc[c];
      if (Slot(res, kMapMoment)) res->moment[c][i] = e.mom[c];
    }
    if (Slot(res, kMapOrientation))
      for (int c = 0; c < 4; c++) res->beta[c][i] = e.bet[c];
  }
  return 0;
}

int SumStaticDynamic(Result *res, int dir) {
  // Add dir times the static array st to the current array a (same length).
  auto add = [dir](std::vector<double> &a, const std::vector<double> &st) {
    for (std::size_t i = 0; i < a.size() && i < st.size(); i++) a[i] += dir * st[i];
  };
  add(res->x, res->x_st);
  add(res->y, res->y_st);
  add(res->z, res->z_st);
  for (int c = 0; c < 3; c++) {
    add(res->force[c], res->force_st[c]);
    add(res->moment[c], res->moment_st[c]);
  }
  for (int c = 0; c < 4; c++) add(res->beta[c], res->beta_st[c]);

  // The time series: row j belongs to static point output_nodes[j] - 1.
  auto add_t = [dir, res](Matrix &m, const std::vector<double> &st) {
    for (std::size_t j = 0; j < m.size() && j < res->output_nodes.size(); j++) {
      std::size_t p = static_cast<std::size_t>(res->output_nodes[j] - 1);
      if (p >= st.size()) continue;
      for (double &v : m[j]) v += dir * st[p];
    }
  };
  add_t(res->x_t, res->x_st);
  add_t(res->y_t, res->y_st);
  add_t(res->z_t, res->z_st);
  for (int c = 0; c < 3; c++) {
    add_t(res->force_t[c], res->force_st[c]);
    add_t(res->moment_t[c], res->moment_st[c]);
  }
  for (int c = 0; c < 4; c++) add_t(res->beta_t[c], res->beta_st[c]);
  return 0;
}

int RemoveStatic(Result *res) {
  if (res->totals == 0) return 1;
  res->totals = 0;
  return SumStaticDynamic(res, -1);
}

int AddStatic(Result *res) {
  if (res->totals == 1) return 1;
  res->totals = 1;
  return SumStaticDynamic(res, +1);
}

int ResultsToProblem(const Result *res, Problem *p, int twoD) {
  if (!res || !p) return 1;
  Node *first = p->num_nodes >= 1 && !p->node.empty() ? &p->node[1] : nullptr;
  int limit = static_cast<int>(p->node.size()) + 1;
  int count = WalkPoints(first, p, limit, [](Node *, int) {});
  if (count != res->npoints) {
    error("results file has %d points, the model has %d", res->npoints, count);
    return 1;
  }
  const bool pos = Slot(res, kMapPosition), frc = Slot(res, kMapForce), mom = Slot(res, kMapMoment),
             ori = Slot(res, kMapOrientation);
  WalkPoints(first, p, limit, [&](Node *n, int k) {
    // Every node takes back its own record: the writer stored the values of
    // the node's source with the node's own arc length.
    n->s = res->s[k];
    if (pos) {
      n->x = res->y_st[k];
      n->y = res->x_st[k];
      n->z = res->z_st[k];
    }
    double *Y = n->Y;
    if (twoD) {
      Y[1] = frc ? Strain(res->force_st[0][k], n->material) : 0;
      Y[2] = frc ? res->force_st[1][k] : 0;
      Y[3] = ori ? res->beta_st[0][k] : 0;
      Y[4] = mom ? res->moment_st[2][k] : 0;
    } else {
      Y[1] = frc ? Strain(res->force_st[0][k], n->material) : 0;
      Y[2] = frc ? res->force_st[1][k] : 0;
      Y[3] = frc ? res->force_st[2][k] : 0;
      for (int c = 0; c < 4; c++) Y[4 + c] = ori ? res->beta_st[c][k] : 0;
      for (int c = 0; c < 3; c++) Y[8 + c] = mom ? res->moment_st[c][k] : 0;
    }
  });
  return 0;
}

Matrix array(int nr, int nc) {
  if (nr < 1 || nc < 1) return {};
  return Matrix(static_cast<std::size_t>(nr),
                std::vector<double>(static_cast<std::size_t>(nc), 0.0));
}

void free_array(Matrix &m, int /*nr*/, int /*nc*/) { Matrix().swap(m); }
