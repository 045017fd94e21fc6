// Movies: the encoder's colour conversion, odd and changing picture sizes,
// and `varlo-results movie` on a dynamic results file whose line shapes are
// known, checked with ffprobe and by decoding frames with ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/problem.h"
#include "movie/mpeg.h"
#include "results/output.h"

namespace {

const std::string kBuild = VARLO_BINARY_DIR;
const std::string kTool = kBuild + "/varlo-results";

// Output of a shell command and its exit status.
struct Shell {
  int status = -1;
  std::string out;
};
Shell Sh(const std::string &cmd) {
  Shell r;
  std::FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// What ffprobe says of a movie's video stream.
struct Probe {
  std::string codec;
  int width = 0, height = 0, frames = 0;
};
Probe ProbeMovie(const std::string &path) {
  Shell s =
      Sh("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
         "stream=codec_name,width,height,nb_read_frames -of default=noprint_wrappers=1 '" +
         path + "' 2>&1");
  Probe p;
  std::istringstream in(s.out);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "codec_name") p.codec = value;
    if (key == "width") p.width = std::atoi(value.c_str());
    if (key == "height") p.height = std::atoi(value.c_str());
    if (key == "nb_read_frames") p.frames = std::atoi(value.c_str());
  }
  return p;
}

// A decoded picture, RGB.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char *At(int x, int y) const { return &rgb[(y * width + x) * 3]; }
};

// Picture `n` (0 is the first) of a movie, decoded by ffmpeg.
Picture DecodePicture(const std::string &movie, int n) {
  std::string ppm = movie + ".ppm";
  std::remove(ppm.c_str());
  Sh("ffmpeg -v error -y -i '" + movie + "' -vf 'select=eq(n\\," + std::to_string(n) +
     ")' -frames:v 1 -c:v ppm -f image2 '" + ppm + "' 2>&1");
  Picture p;
  std::ifstream in(ppm, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> p.width >> p.height >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255) return Picture{};
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  in.read(reinterpret_cast<char *>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size()));
  std::remove(ppm.c_str());
  return p;
}

bool FileExists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// --- The encoder ---

// Colour conversion of uniform 2 x 2 blocks, worked by hand from
// Y = (77R + 150G + 29B + 128) >> 8, Cb = ((128 SB - 43 SR - 85 SG + 511) >> 10) + 128,
// Cr = ((128 SR - 107 SG - 21 SB + 511) >> 10) + 128 with the sums over 4 pixels.
TEST(MovieEncoder, ConvertsRgbToYuvWithTheIntegerCoefficients) {
  struct {
    unsigned char r, g, b;
    int y, cb, cr;
  } const cases[] = {
      {0, 0, 0, 0, 128, 128},          // (0 + 511) >> 10 = 0
      {255, 255, 255, 255, 128, 128},  // Y: 65408 >> 8 = 255; Cb: (0 + 511) >> 10 = 0
      {255, 0, 0, 77, 85, 255},        // Y: 19763 >> 8; Cb: -43349 >> 10 = -43; Cr: 131071 >> 10
      {0, 255, 0, 149, 43, 21},   // Y: 38378 >> 8; Cb: -86189 >> 10 = -85; Cr: -108629 >> 10 = -107
      {0, 0, 255, 29, 255, 107},  // Y: 7523 >> 8; Cb: 131071 >> 10; Cr: -20909 >> 10 = -21
  };
  for (const auto &c : cases) {
    unsigned char pixels[2 * 2 * 3];
    for (int k = 0; k < 4; ++k) {
      pixels[3 * k] = c.r;
      pixels[3 * k + 1] = c.g;
      pixels[3 * k + 2] = c.b;
    }
    RgbImage im{pixels, 2, 2, 6, 3};
    unsigned char y[4], u[1], v[1];
    RgbToYuv420(im, y, 2, u, 1, v, 1);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(y[k], c.y) << int(c.r) << "," << int(c.g);
    EXPECT_EQ(u[0], c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(v[0], c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // Four channels per pixel and a padded row: only R, G, B of each pixel count.
  unsigned char rgba[2 * 12] = {255, 0, 0, 9, 255, 0, 0, 9, 7, 7, 7, 7,
                                255, 0, 0, 9, 255, 0, 0, 9, 7, 7, 7, 7};
  RgbImage im{rgba, 2, 2, 12, 4};
  unsigned char y[4], u[1], v[1];
  RgbToYuv420(im, y, 2, u, 1, v, 1);
  EXPECT_EQ(y[3], 77);
  EXPECT_EQ(u[0], 85);
  EXPECT_EQ(v[0], 255);
}

// Pictures of odd size, and pictures that change size half way (a window
// resized during an export), make a whole movie of the first picture's
// size (odd sides rounded up to even), one picture per frame and repeat.
TEST(MovieEncoder, OddAndChangingSizesGiveAWholeMovie) {
  struct {
    int w, h;    // first picture
    int w2, h2;  // later pictures
    int movie_w, movie_h;
  } const cases[] = {
      {64, 48, 64, 48, 64, 48},
      {101, 75, 101, 75, 102, 76},
      {64, 48, 200, 150, 64, 48},  // grown
      {65, 49, 30, 20, 66, 50},    // shrunk
  };
  for (const auto &c : cases) {
    std::string path = kBuild + "/movie_test_sizes.mpg";
    std::remove(path.c_str());
    Movie m;
    ASSERT_EQ(InitializeMovie(&m, path.c_str(), c.w, c.h), 0) << m.why;
    for (int frame = 0; frame < 4; ++frame) {
      int w = frame < 2 ? c.w : c.w2, h = frame < 2 ? c.h : c.h2;
      std::vector<unsigned char> rgb(static_cast<std::size_t>(w) * h * 3, 0);
      // A white band over the left half, grey elsewhere.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < 3; ++k) rgb[(y * w + x) * 3 + k] = x < w / 2 ? 255 : 60;
      ASSERT_EQ(AddFrameToMovie(&m, RgbImage{rgb.data(), w, h, w * 3, 3}, 3), 0) << m.why;
    }
    EXPECT_FALSE(FileExists(path)) << "the movie appears only when complete";
    ASSERT_EQ(CloseMovie(&m), 0) << m.why;
    Probe p = ProbeMovie(path);
    EXPECT_EQ(p.codec, "mpeg1video");
    EXPECT_EQ(p.width, c.movie_w) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.movie_h) << c.w << "x" << c.h;
    EXPECT_EQ(p.frames, 12) << c.w << "x" << c.h;
    // The last picture (a scaled one where the size changed) still shows
    // white on the left and grey on the right.
    Picture last = DecodePicture(path, 11);
    ASSERT_EQ(last.width, c.movie_w);
    EXPECT_GT(last.At(c.movie_w / 8, c.movie_h / 2)[1], 220);
    EXPECT_LT(last.At(c.movie_w * 7 / 8, c.movie_h / 2)[1], 90);
    // The stream ends with the sequence end code.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::streamoff size = in.tellg();
    in.seekg(size - 4);
    unsigned char tail[4] = {};
    in.read(reinterpret_cast<char *>(tail), 4);
    EXPECT_EQ(tail[0], 0x00);
    EXPECT_EQ(tail[1], 0x00);
    EXPECT_EQ(tail[2], 0x01);
    EXPECT_EQ(tail[3], 0xb7);
    std::remove(path.c_str());
  }
}

// A movie that cannot be written, or is given up, leaves no file and no
// temporary file behind, and an earlier movie of that name as it was.
TEST(MovieEncoder, FailuresLeaveNothingHalfWritten) {
  Movie m;
  EXPECT_EQ(InitializeMovie(&m, "/nonexistent-folder/x.mpg", 64, 48), 1);
  EXPECT_NE(m.why.find("could not open /nonexistent-folder/x.mpg"), std::string::npos) << m.why;
  EXPECT_EQ(InitializeMovie(&m, (kBuild + "/m.mpg").c_str(), 0, 48), 1);
  EXPECT_EQ(InitializeMovie(&m, (kBuild + "/m.mpg").c_str(), 5000, 48), 1);

  std::string dir = kBuild + "/movie_test_discard";
  mkdir(dir.c_str(), 0755);
  std::string path = dir + "/kept.mpg";
  { std::ofstream(path) << "earlier movie"; }
  ASSERT_EQ(InitializeMovie(&m, path.c_str(), 32, 32), 0) << m.why;
  std::vector<unsigned char> rgb(32 * 32 * 3, 128);
  ASSERT_EQ(AddFrameToMovie(&m, RgbImage{rgb.data(), 32, 32, 96, 3}, 1), 0);
  EXPECT_EQ(AddFrameToMovie(&m, RgbImage{nullptr, 32, 32, 96, 3}, 1), 1);  // discards it
  EXPECT_EQ(CloseMovie(&m), 1);
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "earlier movie");
  Shell ls = Sh("ls -A '" + dir + "'");
  EXPECT_EQ(ls.out, "kept.mpg\n");
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// --- varlo-results movie ---

// A 2-D dynamic run: 5 points on a straight line 100 m long from the
// anchor at the origin, turning from upright (snapshot 0) to flat on the
// floor (snapshot 4) in steps of 22.5 degrees, in water 100 m deep.
// Snapshot k at t = 0.5 k; point i (0..4) at arc length 25 i, horizontal
// 25 i sin(a_k), height 25 i cos(a_k).
constexpr int kPoints = 5, kFrames = 5;
constexpr double kLength = 100, kDepth = 100, kSnapDt = 0.5;
double Angle(int k) { return k * M_PI / 8; }

void WriteRun(const std::string &name, int dynamic) {
  Problem p;
  Environment env;
  env.depth = kDepth;
  Material wire;
  wire.type = Linear;
  wire.EA = 1e6;
  Segment seg;
  p.node.resize(kPoints);
  p.num_nodes = kPoints;
  for (int i = 1; i <= kPoints; i++) {
    Node &n = p.node[i];
    n.number = n.output_number = i;
    n.active = 1;
    n.material = &wire;
    n.segment = &seg;
    if (i > 1) p.node[i - 1].next = &n;
    n.s = kLength / (kPoints - 1) * (i - 1);
  }
  auto place = [&](double a) {
    for (int i = 1; i <= kPoints; i++) {
      p.node[i].x = p.node[i].s * std::cos(a);  // height
      p.node[i].y = p.node[i].s * std::sin(a);  // horizontal
    }
  };
  problem = &p;
  environment = &env;
  const int map[11] = {0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  gzFile f = gzopen(name.c_str(), "wb");
  InitializeResultsFile(f, kPoints, "turning line", map, 1, dynamic, 0, 1, nullptr);
  place(0);
  WriteStaticSolution(p.node, kPoints, f, map, 1, 1);
  if (dynamic) {
    Array1<int> on;
    on.push_back(kPoints);
    WriteDynamicHeader(f, kSnapDt * (kFrames - 1), 0.1, kSnapDt, kSnapDt, 0, 1, on, 1, p.node);
    for (int k = 0; k < kFrames; ++k) {
      place(Angle(k));
      WriteDynamicResult(f, map, on, 1, 1, p.node, kPoints, 1);
      WriteDynamicSnapshot(f, map, p.node, kPoints, 1, 1);
    }
  }
  gzclose(f);
  problem = nullptr;
  environment = nullptr;
}

class MovieTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(access(kTool.c_str(), X_OK), 0) << kTool << " is not built";
    base = kBuild + "/movie_test_" + std::to_string(getpid());
    results = base + ".vrs";
    movie = base + ".mpg";
    WriteRun(results, 1);
  }
  void TearDown() override {
    std::remove(results.c_str());
    std::remove(movie.c_str());
  }
  std::string base, results, movie;
};

// Where a point (x, z) in metres must be drawn: both axes run 0 to 100
// (the line and the surface reach 100, ticks every 10), the plot area
// spans 0.15..0.95 of the width and 0.08..0.9 of the height from the top.
void Pixel(double x, double z, int w, int h, int *px, int *py) {
  *px = static_cast<int>(std::lround(0.15 * w + x / 100 * 0.8 * w));
  *py = static_cast<int>(std::lround(0.9 * h - z / 100 * 0.82 * h));
}

bool Red(const unsigned char *p) { return p[0] > 140 && p[0] > p[1] + 80 && p[0] > p[2] + 80; }

// Each snapshot is shown 24 / rate times at the given size; the pictures
// of snapshot k show the line at angle a_k, and not at the angle of
// another snapshot.
TEST_F(MovieTool, DrawsEachSnapshotsLineShape) {
  struct {
    const char *options;
    int width, height, repeat;
  } const cases[] = {{"", 640, 480, 3}, {"-size 320x240 -rate 4", 320, 240, 6}};
  for (const auto &c : cases) {
    std::string cmd = kTool + " " + c.options + " movie '" + results + "' '" + movie + "' 2>&1";
    Shell s = Sh(cmd);
    ASSERT_EQ(s.status, 0) << s.out;
    Probe p = ProbeMovie(movie);
    EXPECT_EQ(p.codec, "mpeg1video");
    EXPECT_EQ(p.width, c.width);
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.frames, kFrames * c.repeat) << c.options;
    for (int k : {1, 3}) {
      Picture pic = DecodePicture(movie, c.repeat * k + 1);
      ASSERT_EQ(pic.width, c.width) << "snapshot " << k;
      int other = 4 - k;  // the mirror angle about 45 degrees
      for (double s : {35.0, 55.0, 75.0, 95.0}) {
        int x, y;
        Pixel(s * std::sin(Angle(k)), s * std::cos(Angle(k)), c.width, c.height, &x, &y);
        const unsigned char *q = pic.At(x, y);
        EXPECT_TRUE(Red(q)) << c.options << " snapshot " << k << " s " << s << ": " << int(q[0])
                            << "," << int(q[1]) << "," << int(q[2]);
        Pixel(s * std::sin(Angle(other)), s * std::cos(Angle(other)), c.width, c.height, &x, &y);
        q = pic.At(x, y);
        EXPECT_FALSE(Red(q)) << c.options << " snapshot " << k << " s " << s;
        EXPECT_GT(q[1], 180) << "background at the other snapshot's line";
      }
    }
    // The sea floor (brown) and the surface (blue) cross the plot at 0 and 100 m.
    Picture first = DecodePicture(movie, 0);
    int x, y;
    Pixel(50, 0, c.width, c.height, &x, &y);
    const unsigned char *floor = first.At(x, y);
    EXPECT_GT(floor[0], floor[2] + 40) << "floor";
    Pixel(50, 100, c.width, c.height, &x, &y);
    const unsigned char *surface = first.At(x, y);
    EXPECT_GT(surface[2], surface[0] + 60) << "surface";
  }
}

// Files and usage the command refuses: exit 1 with a message and no movie
// for a file it cannot draw, exit 2 for bad usage; an earlier movie stays.
TEST_F(MovieTool, RefusesWhatItCannotDraw) {
  std::string static_run = base + "-static.vrs";
  WriteRun(static_run, 0);
  { std::ofstream(movie) << "earlier"; }
  struct {
    std::string args;
    int status;
    const char *says;
  } const cases[] = {
      {"movie '" + static_run + "' '" + movie + "'", 1, "holds no snapshots"},
      {"movie '" + base + "-missing.vrs' '" + movie + "'", 1, "missing.vrs"},
      {"movie '" + results + "' /nonexistent-folder/out.mpg", 1, "could not open"},
      {"-size 640 movie '" + results + "' '" + movie + "'", 2, "bad picture size"},
      {"-size 8x8 movie '" + results + "' '" + movie + "'", 2, "bad picture size"},
      {"-rate 5 movie '" + results + "' '" + movie + "'", 2, "bad rate"},
      {"-lbs movie '" + results + "' '" + movie + "'", 2, "do not apply to movie"},
      {"-size 64x64 static '" + results + "'", 2, "apply to movie only"},
      {"movie '" + results + "'", 2, "usage"},
  };
  for (const auto &c : cases) {
    Shell s = Sh(kTool + " " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(s.status, c.status) << c.args;
    EXPECT_NE(s.out.find(c.says), std::string::npos) << c.args << ": " << s.out;
    std::ifstream in(movie);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "earlier") << c.args;
  }
  std::remove(static_run.c_str());
}

}  // namespace
