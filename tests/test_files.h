// File helpers shared by the core tests.
#ifndef VARLO_TESTS_TEST_FILES_H
#define VARLO_TESTS_TEST_FILES_H

#include <zlib.h>

#include <string>

// The whole inflated content of a file that is one complete gzip stream
// (read to its end, so zlib has checked its trailer); empty otherwise.
inline std::string Inflate(const std::string &path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return "";
  std::string data;
  char buf[8192];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) data.append(buf, n);
  int err = 0;
  gzerror(f, &err);
  bool ok = n == 0 && err == Z_OK && gzeof(f);
  gzclose(f);
  return ok ? data : "";
}

#endif
