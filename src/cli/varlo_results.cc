// varlo-results: show what a results file holds.
//
//   varlo-results [-lbs] [-ft] [-parts] COMMAND FILE.vrs
//
// Commands:
//   info        title, flags, counts and record intervals
//   model       the model text the file carries
//   static      CSV of the static solution, one row per point
//   series      CSV of the time series, one row per sample and sampled node
//   snapshot N  CSV of snapshot frame N (0 is the first)
//   matlab      the whole run as a Level 4 MAT-file (see res2mat.h):
//               varlo-results [-lbs] [-parts] matlab FILE.vrs OUT.mat
//   movie       the line shape of every snapshot as an MPEG-1 movie, drawn
//               without a display (see movie/render.h):
//               varlo-results [-size WxH] [-rate N] movie FILE.vrs OUT.mpg
// Options:
//   -lbs    forces in pounds-force (moments in lbf m, or lbf ft with -ft)
//   -ft     lengths in feet
//   -parts  time series and snapshots as dynamic parts (displacement and
//           the force and moment above the static solution) instead of totals
//   -size WxH  movie picture size in pixels (default 640x480)
//   -rate N    snapshots per second of the movie, a divisor of 24 (default 8)
//
// Positions are given in the model file's axes: x and y horizontal, z
// vertical (height above the bottom). The CSV files start with a header row
// naming each column and its unit. Errors go to the standard error stream.
//
// The file's moment group holds the solvers' curvatures, not bending
// moments: its columns are "curvature_1".."curvature_3" in 1/m (1/ft with
// -ft), and -lbs leaves them alone.
//
// A run the user stopped still has its data shown: `info` says so ("stopped
// by the user at ..."), and the data commands print what the file holds
// with a warning on the standard error stream, since a static solution
// stopped early is the last iterate and not an equilibrium, and the
// records of a stopped dynamic run end at the time given. The data are
// sound as far as they go, so the exit status stays 0.
//
// Exit status: 0 success, 1 unreadable or bad file, 2 bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "movie/render.h"
#include "results/output.h"
#include "results/res2mat.h"
#include "results/results.h"

namespace {

void Usage() {
  std::fputs(
      "usage: varlo-results [-lbs] [-ft] [-parts] COMMAND FILE.vrs\n"
      "commands:\n"
      "  info        title, flags, counts and intervals\n"
      "  model       the model text stored in the file\n"
      "  static      CSV of the static solution\n"
      "  series      CSV of the time series\n"
      "  snapshot N  CSV of snapshot frame N (0 is the first)\n"
      "  matlab      MAT-file of the whole run: matlab FILE.vrs OUT.mat (no -ft)\n"
      "  movie       MPEG-1 movie of the line shapes: movie FILE.vrs OUT.mpg\n"
      "options:\n"
      "  -lbs    forces in pounds-force\n"
      "  -ft     lengths in feet\n"
      "  -parts  dynamic parts instead of totals (series, snapshot)\n"
      "  -size WxH  movie picture size (default 640x480)\n"
      "  -rate N    movie snapshots per second, a divisor of 24 (default 8)\n",
      stderr);
}

// Units of the columns, as the file was read.
struct Units {
  std::string length, force, curvature, speed;
  // The reader divides the stored moment values by the force and length
  // factors, as if they were moments; they are curvatures (1/m), so this
  // factor turns what it delivers into 1/m or 1/ft.
  double curvature_factor = 1;
};

Units MakeUnits(int lbs, int ft) {
  Units u;
  u.length = ft ? "ft" : "m";
  u.force = lbs ? "lbf" : "N";
  u.curvature = "1/" + u.length;
  double F = lbs ? kNewtonsPerPound : 1, L = ft ? kMetresPerFoot : 1;
  u.curvature_factor = F * L * L;
  u.speed = u.length + "/s";
  return u;
}

// One CSV line under construction.
struct Row {
  std::string text;
  void Add(const std::string &field) {
    if (!text.empty()) text += ',';
    text += field;
  }
  void Add(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.10g", v);
    Add(std::string(b));
  }
  void Add(int v) { Add(std::to_string(v)); }
  void Print() const { std::printf("%s\n", text.c_str()); }
};

// Header columns of the stored groups; velocity only for dynamic records.
void GroupHeader(Row &row, const Result *r, const Units &u, bool dynamic) {
  const int *m = r->output_map;
  if (m[kMapPosition]) {
    row.Add("x [" + u.length + "]");
    row.Add("y [" + u.length + "]");
    row.Add("z [" + u.length + "]");
  }
  if (dynamic && m[kMapVelocity]) {
    row.Add("u [" + u.speed + "]");
    row.Add("v [" + u.speed + "]");
    row.Add("w [" + u.speed + "]");
  }
  if (m[kMapForce]) {
    row.Add("tension [" + u.force + "]");
    row.Add("shear_n [" + u.force + "]");
    row.Add("shear_b [" + u.force + "]");
  }
  if (m[kMapMoment]) {
    row.Add("curvature_1 [" + u.curvature + "]");
    row.Add("curvature_2 [" + u.curvature + "]");
    row.Add("curvature_3 [" + u.curvature + "]");
  }
  if (m[kMapOrientation]) {
    if (r->twoD) {
      row.Add("phi [rad]");
    } else {
      row.Add("b0 [-]");
      row.Add("b1 [-]");
      row.Add("b2 [-]");
      row.Add("b3 [-]");
    }
  }
}

// Values of the stored groups, read through `get(array, index)` so the same
// code serves per-point arrays and time-series matrices. The Result's x is
// the file's x, its z the file's y and its y the vertical (the file's z).
template <class A, class Get>
void GroupValues(Row &row, const Result *r, const Units &u, bool dynamic, const A &x, const A &y, const A &z,
                 const A *vel, const A *frc, const A *mom, const A *bet, Get get) {
  const int *m = r->output_map;
  if (m[kMapPosition]) {
    row.Add(get(x));
    row.Add(get(z));
    row.Add(get(y));
  }
  if (dynamic && m[kMapVelocity])
    for (int c = 0; c < 3; c++) row.Add(get(vel[c]));
  if (m[kMapForce])
    for (int c = 0; c < 3; c++) row.Add(get(frc[c]));
  if (m[kMapMoment])
    for (int c = 0; c < 3; c++) row.Add(get(mom[c]) * u.curvature_factor);
  if (m[kMapOrientation])
    for (int c = 0; c < (r->twoD ? 1 : 4); c++) row.Add(get(bet[c]));
}

int Info(const Result *r, const Units &u) {
  static const char *types[] = {"", "standard", "horizontal", "towing"};
  std::printf("title: %s\n", r->title.c_str());
  std::printf("dimensions: %s\n", r->twoD ? "2-D" : "3-D");
  std::printf("layout: %s\n", types[r->type >= 1 && r->type <= 3 ? r->type : 1]);
  std::printf("solution: %s\n", r->dynamic == 0   ? "static"
                                : r->dynamic == 1 ? "dynamic"
                                                  : "dynamic with buoy motion");
  if (r->stopped && r->stop_kind == kStopStatic)
    std::printf("stopped by the user at static iteration %.10g\n", r->stop_at);
  else if (r->stopped)
    std::printf("stopped by the user at t = %.10g s\n", r->stop_at);
  if (r->depth_ref)
    std::printf("depth: %.10g %s\n", r->depth, u.length.c_str());
  else
    std::printf("depth: none\n");
  std::printf("model text: %s\n", r->has_input ? "yes" : "no");
  std::string groups;
  static const char *names[] = {"", "position", "velocity", "force", "moment", "orientation"};
  for (int k = 1; k <= 5; k++)
    if (r->output_map[k]) groups += std::string(groups.empty() ? "" : " ") + names[k];
  std::printf("groups: %s\n", groups.empty() ? "none" : groups.c_str());
  std::printf("points: %d\n", r->npoints);
  std::printf("main line points: %d\n", r->main_points);
  std::printf("branches: %d\n", r->num_branch);
  for (int i = 0; i < r->num_branch; i++)
    std::printf("branch %d starts at point %d\n", i + 1, r->branch_starts[i]);
  if (r->dynamic) {
    std::printf("duration: %.10g s\n", r->duration);
    std::printf("sampled nodes: %d\n", r->num_output_nodes);
    std::printf("samples: %d every %.10g s\n", r->nsamples, r->sample_dt);
    std::printf("snapshots: %d every %.10g s\n", r->nsteps, r->snap_dt);
    if (r->dynamic == 2) std::printf("buoy samples: %d every %.10g s\n", r->nbuoy, r->buoy_dt);
  }
  return 0;
}

int Static(const Result *r, const Units &u) {
  // The static block stores no velocities.
  const std::vector<double> *kNoVelocity = nullptr;
  Row head;
  head.Add("point");
  head.Add("s [" + u.length + "]");
  GroupHeader(head, r, u, false);
  head.Print();
  for (int i = 0; i < r->npoints; i++) {
    Row row;
    row.Add(i + 1);
    row.Add(r->s[i]);
    GroupValues(row, r, u, false, r->x_st, r->y_st, r->z_st, kNoVelocity, r->force_st, r->moment_st,
                r->beta_st, [i](const std::vector<double> &a) { return a[i]; });
    row.Print();
  }
  return 0;
}

int Series(const Result *r, const Units &u) {
  Row head;
  head.Add("t [s]");
  head.Add("node");
  GroupHeader(head, r, u, true);
  head.Print();
  for (int k = 0; k < r->nsamples; k++) {
    for (int j = 0; j < r->num_output_nodes; j++) {
      Row row;
      row.Add(k * r->sample_dt);
      row.Add(r->output_nodes[j]);
      GroupValues(row, r, u, true, r->x_t, r->y_t, r->z_t, r->velocity_t, r->force_t, r->moment_t,
                  r->beta_t, [j, k](const Matrix &m) { return m[j][k]; });
      row.Print();
    }
  }
  return 0;
}

int Snapshot(Result *r, const Units &u, int frame, int totals, int lbs, int ft) {
  if (ReadResultSnapshot(r, frame, totals, lbs, ft)) return 1;
  Row head;
  head.Add("point");
  head.Add("s [" + u.length + "]");
  GroupHeader(head, r, u, true);
  head.Print();
  for (int i = 0; i < r->npoints; i++) {
    Row row;
    row.Add(i + 1);
    row.Add(r->s[i]);
    GroupValues(row, r, u, true, r->x, r->y, r->z, r->velocity, r->force, r->moment, r->beta,
                [i](const std::vector<double> &a) { return a[i]; });
    row.Print();
  }
  return 0;
}

// Tell on the standard error stream that the data of `command` come from a
// run the user stopped.
void WarnStopped(const Result *r, const std::string &command, const char *file) {
  if (!r->stopped || command == "info" || command == "model") return;
  if (r->stop_kind == kStopStatic)
    std::fprintf(stderr,
                 "varlo-results: warning: %s: the run was stopped by the user at static "
                 "iteration %.10g; the static values are the last iterate, not an equilibrium\n",
                 file, r->stop_at);
  else if (command != "static")
    std::fprintf(stderr,
                 "varlo-results: warning: %s: the run was stopped by the user at t = %.10g s; "
                 "the records end there\n",
                 file, r->stop_at);
}

// A whole non-negative decimal number, or -1.
int Frame(const char *s) {
  if (!*s || std::strlen(s) > 9) return -1;
  for (const char *p = s; *p; p++)
    if (*p < '0' || *p > '9') return -1;
  return std::atoi(s);
}

// "WxH" with two whole numbers; 0, or 1 when it is not that.
int PictureSize(const char *s, int *width, int *height) {
  const char *x = std::strchr(s, 'x');
  if (!x) return 1;
  std::string w(s, x - s);
  *width = Frame(w.c_str());
  *height = Frame(x + 1);
  return *width < 0 || *height < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
  int lbs = 0, ft = 0, parts = 0;
  const char *size = nullptr, *rate = nullptr;
  std::vector<const char *> args;
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "-size") && i + 1 < argc)
      size = argv[++i];
    else if (!std::strcmp(argv[i], "-rate") && i + 1 < argc)
      rate = argv[++i];
    else if (!std::strcmp(argv[i], "-lbs"))
      lbs = 1;
    else if (!std::strcmp(argv[i], "-ft"))
      ft = 1;
    else if (!std::strcmp(argv[i], "-parts"))
      parts = 1;
    else if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      Usage();
      return 0;
    } else if (argv[i][0] == '-' && argv[i][1]) {
      std::fprintf(stderr, "varlo-results: unknown option %s\n", argv[i]);
      Usage();
      return 2;
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() < 2) {
    Usage();
    return 2;
  }
  // "snapshot N FILE" carries the frame number between the command and the file.
  std::string command = args[0];
  // "matlab FILE OUT" and "movie FILE OUT" carry their output after the results file.
  std::size_t want = command == "snapshot" || command == "matlab" || command == "movie" ? 3 : 2;
  bool known = command == "info" || command == "model" || command == "static" ||
               command == "series" || command == "snapshot" || command == "matlab" ||
               command == "movie";
  if (!known || args.size() != want) {
    if (!known) std::fprintf(stderr, "varlo-results: unknown command %s\n", command.c_str());
    Usage();
    return 2;
  }
  if ((size || rate) && command != "movie") {
    std::fprintf(stderr, "varlo-results: -size and -rate apply to movie only\n");
    Usage();
    return 2;
  }
  if (command == "movie") {
    // The movie is always drawn in metres from totals.
    if (lbs || ft || parts) {
      std::fprintf(stderr, "varlo-results: -lbs, -ft and -parts do not apply to movie\n");
      Usage();
      return 2;
    }
    int width = 640, height = 480, per_second = 8;
    if (size && (PictureSize(size, &width, &height) || width < 16 || height < 16 ||
                 width > 4095 || height > 4095)) {
      std::fprintf(stderr, "varlo-results: bad picture size %s (WxH, 16 to 4095 pixels)\n", size);
      Usage();
      return 2;
    }
    if (rate && ((per_second = Frame(rate)) < 1 || 24 % per_second != 0)) {
      std::fprintf(stderr, "varlo-results: bad rate %s (1, 2, 3, 4, 6, 8, 12 or 24)\n", rate);
      Usage();
      return 2;
    }
    std::string why;
    if (WriteResultsMovie(args[1], args[2], width, height, per_second, &why) != 0) {
      if (!why.empty()) std::fprintf(stderr, "varlo-results: %s\n", why.c_str());
      return 1;
    }
    return 0;
  }
  if (command == "matlab") {
    // The MAT-file is always in metres.
    if (ft) {
      std::fprintf(stderr, "varlo-results: -ft does not apply to matlab\n");
      Usage();
      return 2;
    }
    return SolutionToMatlab(args[1], args[2], lbs, parts ? 0 : 1) ? 1 : 0;
  }
  const char *file = args[want - 1];
  int frame = 0;
  if (command == "snapshot" && (frame = Frame(args[1])) < 0) {
    std::fprintf(stderr, "varlo-results: bad frame number %s\n", args[1]);
    Usage();
    return 2;
  }

  int totals = parts ? 0 : 1;
  Result *r = OpenResultsFile(file, 0, totals, lbs, ft);
  if (!r) return 1;
  Units u = MakeUnits(lbs, ft);
  WarnStopped(r, command, file);
  int status = 0;
  if (command == "info") {
    status = Info(r, u);
  } else if (command == "model") {
    if (r->has_input)
      std::fputs(r->input.c_str(), stdout);
    else {
      std::fprintf(stderr, "varlo-results: %s carries no model text\n", file);
      status = 1;
    }
  } else if (command == "static") {
    status = Static(r, u);
  } else if (command == "series") {
    status = Series(r, u);
  } else {
    status = Snapshot(r, u, frame, totals, lbs, ft);
  }
  FreeResult(r);
  return status;
}
