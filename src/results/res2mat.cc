// Results file to Level 4 MAT-file. See res2mat.h for the contract.
#include "results/res2mat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "results/output.h"
#include "solver/error.h"

namespace {

// A MAT-file being written: a temporary file beside the target, renamed
// over it by CommitMat.
struct MatOutput {
  std::FILE *fp = nullptr;
  std::string target, temp;
};

// The folder part of a path ("." when it has none) and the file name.
void SplitPath(const std::string &path, std::string *dir, std::string *base) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

int OpenFailed(const std::string &target, const char *reason) {
  error("res2mat: could not open output file for writing: %s: %s", target.c_str(), reason);
  return 1;
}

int OpenMat(MatOutput *o, const std::string &target) {
  o->target = target;
  std::string dir, base;
  SplitPath(target, &dir, &base);
  if (base.empty()) return OpenFailed(target, "the name is a folder");
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return OpenFailed(target, "it exists and is not a regular file");
  std::string pattern = (dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return OpenFailed(target, std::strerror(errno));
  // mkstemp makes the file private; give it the mode a new file would get.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  o->temp = name.data();
  o->fp = fdopen(fd, "wb");
  if (!o->fp) {
    int err = errno;
    close(fd);
    unlink(o->temp.c_str());
    o->temp.clear();
    return OpenFailed(target, std::strerror(err));
  }
  return 0;
}

// Close and remove the temporary file; the target is untouched.
void DiscardMat(MatOutput *o) {
  if (o->fp) std::fclose(o->fp);
  o->fp = nullptr;
  if (!o->temp.empty()) unlink(o->temp.c_str());
  o->temp.clear();
}

int WriteFailed(MatOutput *o, int err) {
  error("res2mat: could not write output file: %s: %s", o->target.c_str(),
        err ? std::strerror(err) : "write failed");
  DiscardMat(o);
  return 1;
}

// Flush the file to disk, close it and rename it over the target.
int CommitMat(MatOutput *o) {
  errno = 0;
  if (std::fflush(o->fp) != 0 || fsync(fileno(o->fp)) != 0) return WriteFailed(o, errno);
  int closed = std::fclose(o->fp);
  o->fp = nullptr;
  if (closed != 0) return WriteFailed(o, errno);
  if (rename(o->temp.c_str(), o->target.c_str()) != 0) return WriteFailed(o, errno);
  o->temp.clear();
  return 0;
}

// Append the bytes of v in the machine's order.
template <class T>
void Put(std::vector<unsigned char> &b, T v) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &v, sizeof(T));
  b.insert(b.end(), bytes, bytes + sizeof(T));
}

// Write the header and name of an nr x nc variable into `b`.
void Header(std::vector<unsigned char> &b, int nr, int nc, const char *name) {
  std::int32_t namlen = static_cast<std::int32_t>(std::strlen(name) + 1);
  Put<std::int32_t>(b, architecture() * 1000);
  Put<std::int32_t>(b, nr);
  Put<std::int32_t>(b, nc);
  Put<std::int32_t>(b, 0);
  Put<std::int32_t>(b, namlen);
  b.insert(b.end(), name, name + namlen);
}

int Flush(const std::vector<unsigned char> &b, std::FILE *fp) {
  return std::fwrite(b.data(), 1, b.size(), fp) == b.size() ? 0 : 1;
}

// One variable of a group: its name, its static and current per-point
// arrays and its time-series matrix, and the unit factor applied on writing.
struct GroupVar {
  std::string name;
  const std::vector<double> *st;  // null for velocity (no static value)
  const std::vector<double> *cur;
  const Matrix *ts;
  double scale;
};

// The variables of every stored group, in writing order.
std::vector<std::vector<GroupVar>> Groups(const Result *r, double force_scale) {
  const int *m = r->output_map;
  const bool three = !r->twoD;
  std::vector<std::vector<GroupVar>> g;
  if (m[kMapPosition]) {
    g.push_back({{"z", &r->y_st, &r->y, &r->y_t, 1}, {"x", &r->x_st, &r->x, &r->x_t, 1}});
    if (three) g.back().push_back({"y", &r->z_st, &r->z, &r->z_t, 1});
  }
  if (m[kMapVelocity]) {
    g.push_back({{"u", nullptr, &r->velocity[0], &r->velocity_t[0], 1},
                 {"v", nullptr, &r->velocity[1], &r->velocity_t[1], 1}});
    if (three) g.back().push_back({"w", nullptr, &r->velocity[2], &r->velocity_t[2], 1});
  }
  if (m[kMapForce]) {
    g.push_back({{"T", &r->force_st[0], &r->force[0], &r->force_t[0], force_scale},
                 {"Sn", &r->force_st[1], &r->force[1], &r->force_t[1], force_scale}});
    if (three)
      g.back().push_back({"Sb", &r->force_st[2], &r->force[2], &r->force_t[2], force_scale});
  }
  if (m[kMapMoment]) {
    // Curvatures: a 2-D file holds only the in-plane one, in component 3.
    if (three)
      g.push_back({{"Om1", &r->moment_st[0], &r->moment[0], &r->moment_t[0], 1},
                   {"Om2", &r->moment_st[1], &r->moment[1], &r->moment_t[1], 1},
                   {"Om3", &r->moment_st[2], &r->moment[2], &r->moment_t[2], 1}});
    else
      g.push_back({{"Om", &r->moment_st[2], &r->moment[2], &r->moment_t[2], 1}});
  }
  if (m[kMapOrientation]) {
    if (three)
      g.push_back({{"B0", &r->beta_st[0], &r->beta[0], &r->beta_t[0], 1},
                   {"B1", &r->beta_st[1], &r->beta[1], &r->beta_t[1], 1},
                   {"B2", &r->beta_st[2], &r->beta[2], &r->beta_t[2], 1},
                   {"B3", &r->beta_st[3], &r->beta[3], &r->beta_t[3], 1}});
    else
      g.push_back({{"phi", &r->beta_st[0], &r->beta[0], &r->beta_t[0], 1}});
  }
  return g;
}

// Depth, branch table and the static solution. 0, or 1 on a failed write.
int WriteStatic(const Result *r, const std::vector<std::vector<GroupVar>> &groups,
                std::FILE *fp) {
  int bad = 0;
  if (r->depth_ref) bad |= MatlabVector(&r->depth, 1, "depth", fp);
  if (r->num_branch > 0) {
    Matrix br(r->num_branch + 1, std::vector<double>(2));
    for (int b = 0; b <= r->num_branch; b++) {
      br[b][0] = b == 0 ? 1 : r->branch_starts[b - 1];
      br[b][1] = (b < r->num_branch ? r->branch_starts[b] : r->npoints + 1) - 1;
    }
    bad |= MatlabMatrix(br, r->num_branch + 1, 2, 0, "br", fp);
  }
  bad |= MatlabVector(r->s.data(), r->npoints, "s", fp);
  for (const auto &group : groups)
    for (const GroupVar &v : group)
      if (v.st) bad |= MatlabVector(v.st->data(), r->npoints, v.name.c_str(), fp, v.scale);
  return bad;
}

// Time series, snapshots and buoy motion of a dynamic file. 0, or 1 on a
// failed write.
int WriteDynamic(Result *r, const std::vector<std::vector<GroupVar>> &groups, int totals,
                 std::FILE *fp) {
  int bad = 0;
  const bool series = r->nsamples != 0 && r->num_output_nodes != 0;
  if (series) {
    std::vector<double> nodes(r->output_nodes.begin(), r->output_nodes.end());
    std::vector<double> t(r->nsamples);
    for (int k = 0; k < r->nsamples; k++) t[k] = k * r->sample_dt;
    bad |= MatlabVector(nodes.data(), r->num_output_nodes, "nodes", fp);
    bad |= MatlabVector(t.data(), r->nsamples, "t", fp);
    bad |= MatlabVector(&r->sample_dt, 1, "dt", fp);
  }
  // Snapshots, one matrix [frame][point] per variable. The reader counts
  // only the frames the file really holds, so a run stopped early gives
  // fewer columns and no offset is read that was never recorded.
  const bool snaps = r->snap_dt != 0 && r->nsteps != 0;
  std::vector<std::vector<Matrix>> frames(groups.size());
  if (snaps) {
    bad |= MatlabVector(&r->snap_dt, 1, "snap_dt", fp);
    for (std::size_t g = 0; g < groups.size(); g++)
      frames[g].assign(groups[g].size(), array(r->nsteps, r->npoints));
    for (int f = 0; f < r->nsteps; f++) {
      if (ReadResultSnapshot(r, f, totals, 0, 0)) continue;  // reported; frame stays zero
      for (std::size_t g = 0; g < groups.size(); g++)
        for (std::size_t v = 0; v < groups[g].size(); v++)
          if (static_cast<int>(groups[g][v].cur->size()) == r->npoints)
            frames[g][v][f] = *groups[g][v].cur;
    }
  }
  for (std::size_t g = 0; g < groups.size(); g++) {
    for (const GroupVar &v : groups[g])
      if (series)
        bad |= MatlabMatrix(*v.ts, r->nsamples, r->num_output_nodes, 1, (v.name + "_t").c_str(),
                            fp, v.scale);
    if (snaps)
      for (std::size_t v = 0; v < groups[g].size(); v++)
        bad |= MatlabMatrix(frames[g][v], r->npoints, r->nsteps, 1,
                            (groups[g][v].name + "_s").c_str(), fp, groups[g][v].scale);
  }
  if (r->buoy_dt != 0) {
    static const char *names[6] = {"surge", "sway", "heave", "roll", "pitch", "yaw"};
    bad |= MatlabVector(&r->buoy_dt, 1, "buoy_dt", fp);
    for (int c = 0; c < 6; c++) bad |= MatlabVector(r->buoy[c].data(), r->nbuoy, names[c], fp);
  }
  return bad;
}

}  // namespace

int architecture() { return std::endian::native == std::endian::big ? 1 : 0; }

int MatlabVector(const double *a, int n, const char *name, std::FILE *fp, double scale) {
  std::vector<unsigned char> b;
  Header(b, n, 1, name);
  for (int i = 0; i < n; i++) Put<double>(b, a[i] * scale);
  return Flush(b, fp);
}

int MatlabMatrix(const Matrix &a, int nr, int nc, int tpose, const char *name, std::FILE *fp,
                 double scale) {
  std::vector<unsigned char> b;
  Header(b, nr, nc, name);
  for (int c = 0; c < nc; c++)
    for (int r = 0; r < nr; r++) Put<double>(b, (tpose ? a[c][r] : a[r][c]) * scale);
  return Flush(b, fp);
}

int SolutionToMatlab(const char *resname, const char *matname, int lbs, int totals) {
  errno = 0;
  gzFile in = gzopen(resname, "rb");
  if (!in) {
    error("res2mat: could not open input file for reading: %s: %s", resname,
          errno ? std::strerror(errno) : "out of memory");
    return 1;
  }
  // Read in SI and convert here: the file's moment values are curvatures,
  // which take no force unit.
  Result *r = ReadResultsFile(in, 0, 1, 0, 0, resname);
  if (!r) {
    gzclose(in);
    return 1;
  }
  MatOutput out;
  if (OpenMat(&out, matname)) {
    FreeResult(r);
    return 1;
  }
  const double force_scale = lbs ? 1 / kNewtonsPerPound : 1;
  std::vector<std::vector<GroupVar>> groups = Groups(r, force_scale);
  int bad = WriteStatic(r, groups, out.fp);
  if (!totals) RemoveStatic(r);
  if (r->dynamic) bad |= WriteDynamic(r, groups, totals, out.fp);
  int err = errno;
  FreeResult(r);
  if (bad) return WriteFailed(&out, err);
  return CommitMat(&out);
}
