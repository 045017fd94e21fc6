// varlo-solve: solve a model from the command line.
#include <cstdio>
#include <cstring>

#include "version.h"

static void Usage(FILE *out) {
  std::fprintf(out,
               "usage: varlo-solve [options] MODEL.vlo\n"
               "  --version   print the version and build number\n"
               "  -h          this help\n");
}

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-version")) {
      std::printf("varlo-solve %s (build %s)\n", VARLO_VERSION, VARLO_BUILD);
      return 0;
    }
    if (!std::strcmp(argv[i], "-h") || !std::strcmp(argv[i], "--help")) {
      Usage(stdout);
      return 0;
    }
  }
  Usage(stderr);
  return 2;
}
