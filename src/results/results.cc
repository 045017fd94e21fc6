// Results file reader. See results.h for the contract.
//
// The stream is read through one buffer, so records of a byte or two cost
// no library call, and at every short read the reader knows why the data
// stopped: the clean end of the gzip stream, an end the stream did not
// expect (the file is cut short) or data that fail zlib's checks (the file
// is damaged). Reading always goes on to the end of the stream, since only
// there does zlib compare the trailer's check value and length with the
// data.
//
// Every count the file gives is checked against a fixed bound before it is
// used, and nothing is sized from a count alone: lists grow as records
// arrive, so a file claiming a million points but holding ten costs ten
// points of memory before the short read is reported.
#include "results/results.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
// Largest record count a dynamic header may allow: a run of more steps than
// this cannot have been simulated, so such a header is damaged.
constexpr double kMaxCount = 2147483000.0;
// Size of the read buffer; every record part asked for at once is smaller.
constexpr std::size_t kBufferSize = 1 << 16;
// Bytes of a stop record: tag, int32 kind, double.
constexpr std::size_t kStopBytes = 1 + 4 + 8;

// Why the stream gave no more data.
enum class Stream {
  kOpen,     // more may come
  kEnd,      // the gzip stream ended cleanly, trailer checked
  kCut,      // the stream or its trailer ends early
  kDamaged,  // the data fail zlib's checks
  kFailed,   // the file could not be read
};

// The buffered input stream.
struct Reader {
  gzFile in = nullptr;
  const char *name = nullptr;  // the file, for messages; may be null
  std::vector<unsigned char> buf = std::vector<unsigned char>(kBufferSize);
  std::size_t pos = 0, have = 0;  // unread bytes are buf[pos..have-1]
  unsigned long long offset = 0;  // offset of buf[pos] in the uncompressed stream
  Stream state = Stream::kOpen;
  std::string detail;  // zlib's description of damage or a read failure

  // Buffer at least n (at most kBufferSize) unread bytes unless the stream
  // ends first; returns the number of unread bytes buffered.
  std::size_t Fill(std::size_t n) {
    while (have - pos < n && state == Stream::kOpen) {
      if (pos > 0) {
        std::memmove(buf.data(), buf.data() + pos, have - pos);
        have -= pos;
        pos = 0;
      }
      int r = gzread(in, buf.data() + have, static_cast<unsigned>(buf.size() - have));
      if (r > 0) {
        have += static_cast<std::size_t>(r);
        continue;
      }
      int err = Z_OK;
      const char *text = gzerror(in, &err);
      if (r == 0 && err == Z_OK)
        state = Stream::kEnd;
      else if (r == 0 && err == Z_BUF_ERROR)  // "unexpected end of file"
        state = Stream::kCut;
      else {
        state = err == Z_ERRNO ? Stream::kFailed : Stream::kDamaged;
        detail = ZlibText(text);
      }
    }
    return have - pos;
  }
  // Drop n buffered bytes.
  void Consume(std::size_t n) {
    pos += n;
    offset += n;
  }
  // Copy the next n bytes to p (null: drop them); the number obtained.
  std::size_t Take(void *p, std::size_t n) {
    unsigned char *q = static_cast<unsigned char *>(p);
    std::size_t done = 0;
    while (done < n) {
      std::size_t avail = Fill(1);
      if (avail == 0) break;
      std::size_t k = std::min(avail, n - done);
      if (q) std::memcpy(q + done, buf.data() + pos, k);
      Consume(k);
      done += k;
    }
    return done;
  }
  bool Bytes(void *p, std::size_t n) { return Take(p, n) == n; }
  bool Skip(std::size_t n) { return Take(nullptr, n) == n; }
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
  // True when nothing is left: the stream has ended (cleanly or not) and
  // every byte has been consumed.
  bool Exhausted() { return Fill(1) == 0; }

  // zlib's message without the file name it starts with.
  std::string ZlibText(const char *text) const {
    std::string t = text ? text : "";
    std::string::size_type colon = t.find(": ");
    return colon == std::string::npos ? t : t.substr(colon + 2);
  }
};

// "results file NAME", or "results file" when the name is not known.
std::string Where(const Reader &rd) {
  return rd.name ? std::string("results file ") + rd.name : std::string("results file");
}

// Report a read that stopped short, by the stream's state; `part` names
// what was being read when the data ended inside a record (null between
// records).
void Short(const Reader &rd, const char *part) {
  std::string w = Where(rd);
  if (rd.state == Stream::kDamaged)
    error("%s is damaged (%s)", w.c_str(), rd.detail.c_str());
  else if (rd.state == Stream::kFailed)
    error("could not read %s: %s", w.c_str(), rd.detail.c_str());
  else if (part)
    error("%s is cut short (%s)", w.c_str(), part);
  else
    error("%s is cut short", w.c_str());
}

// Report content that contradicts itself.
__attribute__((format(printf, 2, 3))) void Damaged(const Reader &rd, const char *fmt, ...) {
  char text[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  error("%s is damaged: %s", Where(rd).c_str(), text);
}

// Report a file that is not a results file at all.
void NotResults(const Reader &rd, const char *why) {
  if (rd.name)
    error("%s is not a results file (%s)", rd.name, why);
  else
    error("not a results file (%s)", why);
}

// 1 when map slot k is set.
int Slot(const Result *r, int k) { return r->output_map[k] ? 1 : 0; }

// trunc((duration + interval / 2) / interval) + 1 as a double (not bounded).
double RecordCount(double duration, double interval) {
  return std::trunc((duration + 0.5 * interval) / interval) + 1;
}

// A finite value that is not negative.
bool Interval(double v) { return std::isfinite(v) && v >= 0; }

// Drop a partly built Result after its failure was reported (its stream
// stays open for the caller).
Result *Fail(Result *r) {
  delete r;
  return nullptr;
}

// A string: int32 length counting its terminating zero, then the bytes.
// The text is read in pieces, so a false length costs no more memory than
// the stream holds. Returns 0; 1 on a short read; 2 on a bad length; 3 when
// the bytes are not one zero-terminated string (no zero at the end, or a
// zero before it).
int ReadString(Reader &rd, std::string *s, int *length) {
  int len;
  if (!rd.Int32(&len)) return 1;
  *length = len;
  if (len < 1 || len > kMaxString) return 2;
  s->clear();
  char piece[65536];
  std::size_t left = static_cast<std::size_t>(len);
  while (left > 0) {
    std::size_t k = std::min(left, sizeof piece);
    if (!rd.Bytes(piece, k)) return 1;
    s->append(piece, k);
    left -= k;
  }
  if (s->back() != '\0' || std::memchr(s->data(), 0, s->size() - 1)) return 3;
  s->pop_back();
  return 0;
}

// Read a string field of the header, reporting any failure; `what` names it.
bool HeaderString(Reader &rd, std::string *s, const char *what) {
  int len = 0;
  switch (ReadString(rd, s, &len)) {
    case 0:
      return true;
    case 1:
      Short(rd, "error reading results file header");
      return false;
    case 2:
      Damaged(rd, "%s of length %d in the header", what, len);
      return false;
    default:
      Damaged(rd, "the %s is not one zero-terminated string", what);
      return false;
  }
}

// Reads the header into r; false after reporting.
bool ReadHeader(Reader &rd, Result *r, int *flags, int ft) {
  std::size_t got = std::min<std::size_t>(rd.Fill(6), 6);
  if (gzdirect(rd.in)) {
    NotResults(rd, got == 0 ? "the file is empty" : "not a gzip stream");
    return false;
  }
  if (got < 6 && rd.state != Stream::kEnd) {
    Short(rd, "error reading results file header");
    return false;
  }
  unsigned char magic[6] = {};
  rd.Bytes(magic, got);
  if (got != 6 || std::memcmp(magic, kResultsMagic, 6) != 0) {
    char shown[7] = {};
    for (std::size_t i = 0; i < 6 && i < got; i++)
      shown[i] = (magic[i] >= 32 && magic[i] < 127) ? static_cast<char>(magic[i]) : '?';
    char why[64];
    std::snprintf(why, sizeof why, "incorrect input file format, magic %6s", shown);
    NotResults(rd, why);
    return false;
  }
  auto need = [&rd](bool ok) {
    if (!ok) Short(rd, "error reading results file header");
    return ok;
  };
  if (!need(rd.Byte(flags))) return false;
  *flags &= 0xff;
  if (!(*flags & kFlagStatic)) {
    Damaged(rd, "static solution not present in file");
    return false;
  }
  if (*flags & 0x80) {
    Damaged(rd, "unknown header flags 0x%02x", *flags);
    return false;
  }
  r->depth_ref = (*flags & kFlagDepth) ? 1 : 0;
  r->type = (*flags & kFlagHorizontal) ? drawHorizontal
            : (*flags & kFlagTowing)   ? drawTowing
                                       : drawStandard;
  r->twoD = (*flags & kFlagTwoD) ? 1 : 0;
  if (!need(rd.Byte(&r->dynamic))) return false;
  if (r->dynamic < 0 || r->dynamic > 2) {
    Damaged(rd, "dynamic flag %d in the header", r->dynamic);
    return false;
  }
  if (*flags & kFlagInput) {
    if (!HeaderString(rd, &r->input, "model text")) return false;
    r->has_input = 1;
  }
  if (!need(rd.Int32(&r->npoints))) return false;
  if (r->npoints < 1 || r->npoints > kMaxPoints) {
    Damaged(rd, "point count %d in the header", r->npoints);
    return false;
  }
  if (!HeaderString(rd, &r->title, "title")) return false;
  r->depth = 0;
  if (r->depth_ref && !need(rd.Double(&r->depth))) return false;
  if (ft) r->depth /= kMetresPerFoot;
  r->output_map[0] = 0;
  for (int k = 1; k <= 10; k++) {
    int v;
    if (!need(rd.Byte(&v))) return false;
    if (v != 0 && v != 1) {
      Damaged(rd, "output map slot %d holds %d", k, v);
      return false;
    }
    r->output_map[k] = v;
  }
  r->num_branch = 0;
  if (*flags & kFlagBranches) {
    // The flag is set only for a layout with branches; starts follow the
    // point order, so they never decrease.
    if (!need(rd.Int32(&r->num_branch))) return false;
    if (r->num_branch < 1 || r->num_branch > r->npoints) {
      Damaged(rd, "branch count %d in the header", r->num_branch);
      return false;
    }
    for (int i = 0; i < r->num_branch; i++) {
      int start;
      if (!need(rd.Int32(&start))) return false;
      int lowest = i > 0 ? r->branch_starts.back() : 1;
      if (start < lowest || start > r->npoints) {
        Damaged(rd, "branch start %d in the header", start);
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
  const int size = StaticRecordSize(r->output_map);
  const std::size_t bytes = 8 * static_cast<std::size_t>(size);
  double v[16];
  for (int i = 0; i < r->npoints; i++) {
    if (rd.Fill(bytes) < bytes) {
      Short(rd, "error reading static solution");
      return false;
    }
    for (int k = 0; k < size; k++) v[k] = GetDouble(rd.buf.data() + rd.pos + 8 * k);
    rd.Consume(bytes);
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

// Reads the rest of a stop record whose tag has been consumed, then makes
// sure the stream ends right after it. `kind` is the kind that belongs
// where the record stands; `place` names that place. False after reporting.
bool ReadStop(Reader &rd, Result *r, int kind, const char *place) {
  int got_kind;
  double at;
  if (!rd.Int32(&got_kind) || !rd.Double(&at)) {
    Short(rd, "error reading stop record");
    return false;
  }
  if (got_kind != kind) {
    Damaged(rd, "stop record of kind %d after the %s", got_kind, place);
    return false;
  }
  if (!std::isfinite(at) || at < 0) {
    Damaged(rd, "stop record at %g", at);
    return false;
  }
  if (!rd.Exhausted()) {
    Damaged(rd, "data follow the stop record");
    return false;
  }
  if (rd.state != Stream::kEnd) {
    Short(rd, nullptr);
    return false;
  }
  r->stopped = 1;
  r->stop_kind = kind;
  r->stop_at = at;
  return true;
}

// The values of one dynamic node entry `v` at static point p, converted,
// with the static values added (T = 1) or position and orientation made
// relative to them (T = 0).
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

// Append one converted sample to the time-series matrices (row j of each).
void StoreSample(Result *r, int j, const Entry &e) {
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

// Give every selected time-series matrix its `rows` empty rows.
void AllocateRows(Result *r, int rows) {
  auto make = [rows](Matrix &m) { m.assign(static_cast<std::size_t>(rows), {}); };
  if (Slot(r, kMapPosition)) {
    make(r->x_t);
    make(r->y_t);
    make(r->z_t);
  }
  for (int c = 0; c < 3; c++) {
    if (Slot(r, kMapVelocity)) make(r->velocity_t[c]);
    if (Slot(r, kMapForce)) make(r->force_t[c]);
    if (Slot(r, kMapMoment)) make(r->moment_t[c]);
  }
  if (Slot(r, kMapOrientation))
    for (int c = 0; c < 4; c++) make(r->beta_t[c]);
}

// Reads the dynamic header and the tagged records (ProcessDynamic) to the
// end of the stream; false after reporting.
bool ReadDynamic(Reader &rd, Result *r, int totals, double F, double L) {
  r->totals = totals ? 1 : 0;
  const char *part = "error reading dynamic header";
  double dt;
  if (!rd.Double(&r->duration) || !rd.Double(&dt) || !rd.Double(&r->sample_dt) ||
      !rd.Double(&r->snap_dt) || (r->dynamic == 2 && !rd.Double(&r->buoy_dt))) {
    Short(rd, part);
    return false;
  }
  if (r->dynamic != 2) r->buoy_dt = 0;
  if (!Interval(r->duration) || !Interval(dt) || !Interval(r->sample_dt) || !Interval(r->snap_dt) ||
      !Interval(r->buoy_dt)) {
    Damaged(rd, "duration or interval in the dynamic header");
    return false;
  }
  // Record counts the duration and intervals allow. Every record the
  // solvers write falls on a multiple of its interval within the duration.
  double counts[3] = {0, 0, 0};
  const double intervals[3] = {r->sample_dt, r->snap_dt, r->buoy_dt};
  for (int i = 0; i < 3; i++) {
    if (intervals[i] > 0) counts[i] = RecordCount(r->duration, intervals[i]);
    if (!(counts[i] <= kMaxCount)) {
      Damaged(rd, "the dynamic header allows more records than a run can write");
      return false;
    }
  }
  if (!rd.Int32(&r->num_output_nodes)) {
    Short(rd, part);
    return false;
  }
  if (r->num_output_nodes < 0 || r->num_output_nodes > kMaxSampled) {
    Damaged(rd, "sampled node count %d in the dynamic header", r->num_output_nodes);
    return false;
  }
  for (int j = 0; j < r->num_output_nodes; j++) {
    int pt;
    if (!rd.Int32(&pt)) {
      Short(rd, part);
      return false;
    }
    if (pt < 1 || pt > r->npoints) {
      Damaged(rd, "sampled point %d in the dynamic header", pt);
      return false;
    }
    r->output_nodes.push_back(pt);
  }
  r->numvars = DynamicRecordSize(r->output_map);

  const int J = r->num_output_nodes;
  // "t" records: samples kept when there are sampled nodes; without any,
  // the tag alone, one at the start and one per interval.
  int max_t = static_cast<int>(counts[0]);
  if (J == 0) {
    if (max_t < 1) max_t = 1;
    r->sample_dt = 0;
  }
  const int max_s = static_cast<int>(counts[1]);
  const int max_b = static_cast<int>(counts[2]);

  r->nsamples = 0;
  r->nbuoy = 0;
  r->snapTell.clear();
  int t_records = 0, s_records = 0;
  const int T = r->totals;
  const std::size_t entry_bytes = 8 * static_cast<std::size_t>(r->numvars);
  const std::size_t snap_bytes = entry_bytes * static_cast<std::size_t>(r->npoints);
  std::vector<double> sample;
  for (;;) {
    if (rd.Exhausted()) {
      if (rd.state == Stream::kEnd) break;
      Short(rd, nullptr);
      return false;
    }
    const int tag = rd.buf[rd.pos];
    rd.Consume(1);
    if (tag == 't') {
      if (t_records >= max_t) {
        Damaged(rd, "more time-series samples than the dynamic header allows (%d)", max_t);
        return false;
      }
      t_records++;
      if (J == 0) continue;
      // Read the whole sample before storing any of it.
      sample.clear();
      for (int j = 0; j < J; j++) {
        if (rd.Fill(entry_bytes) < entry_bytes) {
          Short(rd, "error reading time series data");
          return false;
        }
        for (int k = 0; k < r->numvars; k++)
          sample.push_back(GetDouble(rd.buf.data() + rd.pos + 8 * k));
        rd.Consume(entry_bytes);
      }
      if (r->nsamples == 0) AllocateRows(r, J);
      for (int j = 0; j < J; j++)
        StoreSample(r, j,
                    Convert(r, sample.data() + static_cast<std::size_t>(j) * r->numvars,
                            r->output_nodes[j] - 1, T, F, L));
      r->nsamples++;
    } else if (tag == 's') {
      if (s_records >= max_s) {
        Damaged(rd, "more snapshots than the dynamic header allows (%d)", max_s);
        return false;
      }
      const unsigned long long at = rd.offset;
      if (!rd.Skip(snap_bytes)) {
        Short(rd, "error reading snapshot data");
        return false;
      }
      // A frame of entries without values has nothing to read back, so it
      // costs no offset.
      if (snap_bytes > 0) r->snapTell.push_back(static_cast<unsigned long>(at));
      s_records++;
    } else if (tag == 'b') {
      if (r->nbuoy >= max_b) {
        Damaged(rd, "more buoy-motion samples than the dynamic header allows (%d)", max_b);
        return false;
      }
      const std::size_t avail = rd.Fill(48);
      if (avail < 48) {
        char what[64];
        std::snprintf(what, sizeof what, "error reading buoy motion data, cnt = %d",
                      static_cast<int>(avail / 8));
        Short(rd, what);
        return false;
      }
      for (int c = 0; c < 6; c++) r->buoy[c].push_back(GetDouble(rd.buf.data() + rd.pos + 8 * c));
      rd.Consume(48);
      r->nbuoy++;
    } else if (tag == kStopTag) {
      if (!ReadStop(rd, r, kStopDynamic, "dynamic records")) return false;
      break;
    } else {
      Damaged(rd, "unknown record tag 0x%02x at byte %llu", tag, rd.offset - 1);
      return false;
    }
  }
  r->nsteps = s_records;
  return true;
}

}  // namespace

int CheckMagic(const char *name) {
  gzFile f = name ? gzopen(name, "rb") : nullptr;
  if (!f) return -1;
  unsigned char magic[6];
  int got = gzread(f, magic, 6);
  int direct = gzdirect(f);
  gzclose(f);
  return got == 6 && !direct && std::memcmp(magic, kResultsMagic, 6) == 0 ? 1 : 0;
}

Result *ReadResultsFile(gzFile in, int global, int totals, int lbs, int ft, const char *name) {
  if (!in) return nullptr;
  Result *r = new Result;
  r->in = in;
  r->lbs = lbs ? 1 : 0;
  r->ft = ft ? 1 : 0;
  Reader rd;
  rd.in = in;
  rd.name = name;
  int flags = 0;
  if (!ReadHeader(rd, r, &flags, ft)) return Fail(r);

  const double F = lbs ? kNewtonsPerPound : 1.0;
  const double L = ft ? kMetresPerFoot : 1.0;
  if (!ReadStatic(rd, r, F, L)) return Fail(r);

  // A dynamic run stopped during its static solution ends with a stop
  // record right after the static block, where a dynamic header (at least
  // 36 bytes) would stand; it holds a static solution only.
  if (r->dynamic != 0 && rd.Fill(kStopBytes + 1) == kStopBytes && rd.state == Stream::kEnd &&
      rd.buf[rd.pos] == kStopTag)
    r->dynamic = 0;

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
    // Nothing but a stop record may follow, and the stream must end cleanly.
    if (!rd.Exhausted()) {
      const int tag = rd.buf[rd.pos];
      rd.Consume(1);
      if (tag != kStopTag) {
        Damaged(rd, "data follow the static solution");
        return Fail(r);
      }
      if (!ReadStop(rd, r, kStopStatic, "static solution")) return Fail(r);
    } else if (rd.state != Stream::kEnd) {
      Short(rd, nullptr);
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
  Result *r = ReadResultsFile(in, global, totals, lbs, ft, name);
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
  const int nv = res->numvars;
  if (nv == 0) return 0;  // the frame holds no values
  if (static_cast<std::size_t>(frame) >= res->snapTell.size() || !res->in) {
    error("snapshot %d is not in the results file", frame);
    return 1;
  }
  // Read the whole frame before changing anything, so a failed read leaves
  // the current arrays as they were.
  std::vector<double> values(static_cast<std::size_t>(n) * nv);
  gzclearerr(res->in);
  bool ok = gzseek(res->in, static_cast<z_off_t>(res->snapTell[frame]), SEEK_SET) >= 0;
  unsigned char entry[8 * 16];
  const unsigned entry_bytes = 8 * static_cast<unsigned>(nv);
  for (int i = 0; ok && i < n; i++) {
    ok = gzread(res->in, entry, entry_bytes) == static_cast<int>(entry_bytes);
    for (int k = 0; ok && k < nv; k++)
      values[static_cast<std::size_t>(i) * nv + k] = GetDouble(entry + 8 * k);
  }
  if (!ok) {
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
