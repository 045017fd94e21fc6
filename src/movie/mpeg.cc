// MPEG-1 movie encoder. See mpeg.h for the contract.
#include "movie/mpeg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Largest picture side MPEG-1 can describe.
constexpr int kMaxSide = 4095;

// av_strerror writes a generic message for a code it doesn't know, so the text is usable for any
// value.
std::string AvText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = "";
  av_strerror(code, text, sizeof text);
  return text;
}

// The reason is stored first and survives the cleanup, because DiscardMovie leaves `why` alone.
// Returning 1 lets callers fail with a single return statement.
int Fail(Movie *m, const std::string &why) {
  m->why = why;
  DiscardMovie(m);
  return 1;
}

int FailAv(Movie *m, const char *what, int code) {
  return Fail(m, std::string(what) + ": " + AvText(code));
}

// Open a private temporary file beside the target, with the mode a new
// file would get.
int OpenTemp(Movie *m, const std::string &target) {
  // Split the target so the temporary file lands in the same folder, which keeps the final rename
  // within one file system. "out/a.mpg" gives "out" and "a.mpg", "a.mpg" gives "." and "/a.mpg"
  // gives "/".
  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.empty()) return Fail(m, "could not open " + target + ": the name is a folder");
  struct stat st;
  // Renaming over a device or pipe would replace the node itself instead of writing into it. A
  // failing stat, as for a target that does not exist yet, is let through.
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return Fail(m, "could not open " + target + ": it exists and is not a regular file");
  // For "out/a.mpg" the pattern is "out/.a.mpg.XXXXXX". mkstemp overwrites the X's in place, so it
  // needs a writable, null-terminated copy.
  std::string pattern = (dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return Fail(m, "could not open " + target + ": " + std::strerror(errno));
  // The mask can only be read by setting it, so it is set to 0 and put straight back. mkstemp
  // creates the file as 0600; with a mask of 022 it becomes 0644.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  // Recorded before fdopen, so that a failure there still has the file removed by DiscardMovie.
  m->temp = name.data();
  m->fp = fdopen(fd, "wb");
  if (!m->fp) {
    // close may change errno, so it is saved first. The descriptor is closed here because `fp` is
    // null and DiscardMovie cannot reach it.
    int err = errno;
    close(fd);
    return Fail(m, "could not open " + target + ": " + std::strerror(err));
  }
  return 0;
}

// Write every packet the encoder has ready; 0, or 1 (reported).
int Drain(Movie *m) {
  for (;;) {
    int r = avcodec_receive_packet(m->ctx, m->packet);
    // Both are normal ends: the encoder wants another picture, or it has been flushed completely.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
    if (r < 0) return FailAv(m, "could not encode a picture", r);
    bool written = std::fwrite(m->packet->data, 1, m->packet->size, m->fp) ==
                   static_cast<std::size_t>(m->packet->size);
    // Released before the result is tested, so neither path keeps the packet's data.
    av_packet_unref(m->packet);
    if (!written) return Fail(m, "could not write " + m->target + ": " + std::strerror(errno));
  }
}

// Send one picture (null: the end of the stream) and write what comes out.
int Encode(Movie *m, AVFrame *picture) {
  // Draining after each send leaves the encoder ready to take the next picture. Once null has been
  // sent it accepts no more.
  int r = avcodec_send_frame(m->ctx, picture);
  if (r < 0) return FailAv(m, "could not encode a picture", r);
  return Drain(m);
}

}  // namespace

// Works block by block: the inner loops write four luma values and sum the colours, then the sums
// give one value for each chroma plane. Each block reads row + 1 and col + 1, hence the even
// sizes.
void RgbToYuv420(const RgbImage &im, unsigned char *y, int ly, unsigned char *u, int lu,
                 unsigned char *v, int lv) {
  for (int row = 0; row < im.height; row += 2) {
    for (int col = 0; col < im.width; col += 2) {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const unsigned char *p = im.pixels + (row + dy) * im.rowstride + (col + dx) * im.channels;
          int r = p[0], g = p[1], b = p[2];
          // The weights add up to 256, so white gives (65280 + 128) >> 8 = 255 and cannot
          // overflow.
          y[(row + dy) * ly + col + dx] =
              static_cast<unsigned char>((77 * r + 150 * g + 29 * b + 128) >> 8);
          sr += r;
          sg += g;
          sb += b;
        }
      // The weights add up to 0, so any grey gives 128. Pure blue has sb = 1020 and gives (130560
      // + 511) >> 10 = 127, plus 128 = 255; rounding with 512 would give 256, which wraps to 0 in
      // a byte.
      u[(row / 2) * lu + col / 2] =
          static_cast<unsigned char>(((128 * sb - 43 * sr - 85 * sg + 511) >> 10) + 128);
      v[(row / 2) * lv + col / 2] =
          static_cast<unsigned char>(((128 * sr - 107 * sg - 21 * sb + 511) >> 10) + 128);
    }
  }
}

int InitializeMovie(Movie *m, const char *path, int width, int height) {
  // A Movie can be reused: whatever it still held, including an unfinished temporary file, is
  // dropped first.
  DiscardMovie(m);
  m->why.clear();
  m->target = path ? path : "";
  m->pictures = 0;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
    return Fail(m, "a movie picture must be 1 to " + std::to_string(kMaxSide) +
                       " pixels on each side, not " + std::to_string(width) + " x " +
                       std::to_string(height));
  m->asked_width = width;
  m->asked_height = height;
  // 321 becomes 322. 4095 would become 4096, beyond the limit, so it is held at 4094 and the last
  // column or row of each image is left out.
  m->width = std::min(kMaxSide - 1, width + (width & 1));
  m->height = std::min(kMaxSide - 1, height + (height & 1));
  // The encoder's notes (coefficients clipped and the like) are no news
  // to a user; its errors come back as return codes.
  av_log_set_level(AV_LOG_ERROR);
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
  if (!codec) return Fail(m, "codec not found");
  m->ctx = avcodec_alloc_context3(codec);
  m->picture = av_frame_alloc();
  m->packet = av_packet_alloc();
  if (!m->ctx || !m->picture || !m->packet) return Fail(m, "out of memory");
  m->ctx->bit_rate = 400000;
  m->ctx->time_base = AVRational{1, kMoviePictureRate};
  m->ctx->framerate = AVRational{kMoviePictureRate, 1};
  m->ctx->width = m->width;
  m->ctx->height = m->height;
  m->ctx->gop_size = 10;
  m->ctx->max_b_frames = 1;
  m->ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  m->ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  int r = avcodec_open2(m->ctx, codec, nullptr);
  if (r < 0) return FailAv(m, "could not open codec", r);
  // av_frame_get_buffer reads the format and size, so they are set first. With alignment 0 the
  // library picks the line sizes, which may exceed the width.
  m->picture->format = AV_PIX_FMT_YUV420P;
  m->picture->width = m->width;
  m->picture->height = m->height;
  r = av_frame_get_buffer(m->picture, 0);
  if (r < 0) return FailAv(m, "could not allocate a picture", r);
  m->rgb.assign(static_cast<std::size_t>(m->width) * m->height * 3, 0);
  // Opened last, so a failure in the encoder setup creates no file.
  return OpenTemp(m, m->target);
}

int AddFrameToMovie(Movie *m, const RgbImage &image, int repeat) {
  // A movie that failed earlier also arrives here, since DiscardMovie cleared both pointers; its
  // first reason is then replaced by this one.
  if (!m->ctx || !m->fp) {
    m->why = "the movie is not open";
    return 1;
  }
  if (!image.pixels || image.width < 1 || image.height < 1 || image.channels < 3 ||
      image.rowstride < image.width * image.channels)
    return Fail(m, "a movie frame has no usable image");
  // Into the movie's size: an image of the size the movie was made for is
  // padded (last column and row repeated), any other is scaled.
  bool asked = image.width == m->asked_width && image.height == m->asked_height;
  for (int row = 0; row < m->height; ++row) {
    // At the asked size, column 321 of a 322-wide movie reads column 320 of a 321-wide image.
    // Otherwise the index is scaled: from 640 to 320 columns, column 100 reads 200. Neither can
    // reach past the image.
    int sy = asked ? std::min(row, image.height - 1)
                   : static_cast<int>(static_cast<long>(row) * image.height / m->height);
    for (int col = 0; col < m->width; ++col) {
      int sx = asked ? std::min(col, image.width - 1)
                     : static_cast<int>(static_cast<long>(col) * image.width / m->width);
      const unsigned char *p = image.pixels + sy * image.rowstride + sx * image.channels;
      unsigned char *q = &m->rgb[(static_cast<std::size_t>(row) * m->width + col) * 3];
      q[0] = p[0];
      q[1] = p[1];
      q[2] = p[2];
    }
  }
  // The encoder may still hold the last picture: give it a buffer of its own.
  int r = av_frame_make_writable(m->picture);
  if (r < 0) return FailAv(m, "could not prepare a picture", r);
  RgbImage scaled{m->rgb.data(), m->width, m->height, m->width * 3, 3};
  RgbToYuv420(scaled, m->picture->data[0], m->picture->linesize[0], m->picture->data[1],
              m->picture->linesize[1], m->picture->data[2], m->picture->linesize[2]);
  // The same converted picture is sent again with only its timestamp moved on, in units of 1/24 s.
  // A repeat of 0 or less counts as 1.
  for (int k = 0; k < std::max(1, repeat); ++k) {
    m->picture->pts = m->pictures++;
    if (Encode(m, m->picture)) return 1;
  }
  return 0;
}

int CloseMovie(Movie *m) {
  if (!m->ctx || !m->fp) {
    // After a failed AddFrameToMovie the first reason is kept, so the caller still learns what
    // went wrong.
    if (m->why.empty()) m->why = "the movie is not open";
    DiscardMovie(m);
    return 1;
  }
  if (Encode(m, nullptr)) return 1;
  static const unsigned char kSequenceEnd[4] = {0x00, 0x00, 0x01, 0xb7};
  // Cleared so that a failure which sets no errno is reported as EIO and not as some older error.
  errno = 0;
  // The order matters: the C library's buffer goes to the system, then the system's to disk, both
  // before the rename gives the data its final name.
  if (std::fwrite(kSequenceEnd, 1, 4, m->fp) != 4 || std::fflush(m->fp) != 0 ||
      fsync(fileno(m->fp)) != 0)
    return Fail(m, "could not write " + m->target + ": " + std::strerror(errno ? errno : EIO));
  int closed = std::fclose(m->fp);
  // fclose ends the stream even when it fails, so the pointer is cleared before DiscardMovie could
  // close it twice.
  m->fp = nullptr;
  if (closed != 0)
    return Fail(m, "could not write " + m->target + ": " + std::strerror(errno ? errno : EIO));
  if (rename(m->temp.c_str(), m->target.c_str()) != 0)
    return Fail(m, "could not write " + m->target + ": " + std::strerror(errno));
  // After the rename nothing is left under the temporary name, so DiscardMovie must have nothing
  // to unlink.
  m->temp.clear();
  DiscardMovie(m);
  return 0;
}

// Every step leaves its field null or empty and accepts that state, so repeated calls do no harm.
// `why` and `target` are kept for the caller.
void DiscardMovie(Movie *m) {
  if (m->fp) std::fclose(m->fp);
  m->fp = nullptr;
  if (!m->temp.empty()) unlink(m->temp.c_str());
  m->temp.clear();
  avcodec_free_context(&m->ctx);
  av_frame_free(&m->picture);
  av_packet_free(&m->packet);
  m->rgb.clear();
}
