// MPEG-1 movie encoder: RGB images in, an MPEG-1 video stream (".mpg") out.
// This is the only module that includes libavcodec; the playback window of
// the desktop application and `varlo-results movie` both encode with it.
//
// A movie is written to a temporary file beside its target and renamed over
// it by CloseMovie only when complete: a movie that fails (or is discarded)
// leaves an earlier file of that name as it was, never half a file.
//
// Pictures are 24 per second, 400000 bits per second, a group of pictures
// of 10 with at most one B-frame, planar YUV 4:2:0. The movie's size is
// fixed by InitializeMovie: an odd width or height is rounded up to the
// next even number (4:2:0 needs whole 2 x 2 blocks; the last column or row
// of each image is repeated), and an image of any other size is scaled to
// the movie's size (nearest pixel), so a window resized during an export
// changes nothing but the scale of its later frames.
//
// RGB to YUV is full-range BT.601 (JFIF) in 8-bit integers: per pixel
// Y = (77R + 150G + 29B + 128) >> 8; per 2 x 2 block, with the sums SR, SG,
// SB of its four pixels, Cb = ((128 SB - 43 SR - 85 SG + 511) >> 10) + 128
// and Cr = ((128 SR - 107 SG - 21 SB + 511) >> 10) + 128.
//
// Every function returns 0, or 1 with the reason in the movie's `why`; after
// a failure the movie is discarded (its temporary file removed).
#ifndef VARLO_MOVIE_MPEG_H
#define VARLO_MOVIE_MPEG_H

#include <cstdio>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// Pictures per second of every movie.
constexpr int kMoviePictureRate = 24;

// An RGB image: `channels` bytes per pixel (the first three are R, G, B),
// rows `rowstride` bytes apart. The pixels are the caller's.
struct RgbImage {
  const unsigned char *pixels = nullptr;
  int width = 0, height = 0, rowstride = 0, channels = 3;
};

// One movie being written.
struct Movie {
  AVCodecContext *ctx = nullptr;
  AVFrame *picture = nullptr;
  AVPacket *packet = nullptr;
  std::FILE *fp = nullptr;
  std::string target;                     // the name the finished movie gets
  std::string temp;                       // the file being written, beside the target
  int width = 0, height = 0;              // encoded size (even)
  int asked_width = 0, asked_height = 0;  // the size given to InitializeMovie
  long pictures = 0;                      // pictures handed to the encoder
  std::vector<unsigned char> rgb;         // an image scaled to the movie's size
  std::string why;                        // the reason of the last failure
};

// Set up the encoder for `width` x `height` images and open a temporary
// file beside `path`.
int InitializeMovie(Movie *movie, const char *path, int width, int height);
// Convert one image and encode it `repeat` times (at least 1).
int AddFrameToMovie(Movie *movie, const RgbImage &image, int repeat);
// Flush the encoder, end the stream, write the file to disk and rename it
// over the target; the movie is released either way.
int CloseMovie(Movie *movie);
// Release the encoder and remove the temporary file; safe on a movie that
// is closed or was never opened.
void DiscardMovie(Movie *movie);

// Convert a `width` x `height` RGB image (both even) to 4:2:0 planes: luma
// with line size `ly`, chroma with line sizes `lu`, `lv`.
void RgbToYuv420(const RgbImage &image, unsigned char *y, int ly, unsigned char *u, int lu,
                 unsigned char *v, int lv);

#endif
