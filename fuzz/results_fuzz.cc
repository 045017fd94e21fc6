// Fuzz target for the results reader. Input that starts with the gzip magic
// is read as a results file as it is; any other input is taken as the
// content of a results file and compressed first, so that mutations reach
// the reader's parsing instead of failing zlib's checks. Every snapshot
// frame found is then read back. Reading must end with a Result or a
// reported refusal: never a crash, a hang, a leak, an out-of-bounds access,
// and never memory far beyond the input's inflated size (the fuzz script
// runs with a malloc limit).
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "results/results.h"
#include "solver/error.h"

namespace {

// Frames read back per input, so that a file of many empty frames stays quick.
constexpr int kMaxFrames = 10000;

void Quiet(const char *, void *) {}

// The scratch file of this process, reused for every input.
const std::string &ScratchPath() {
  static const std::string path = "/tmp/varlo-results-fuzz-" + std::to_string(getpid()) + ".vrs";
  return path;
}

bool Initialise() {
  MessageSink sink{};
  sink.message = Quiet;
  sink.error = Quiet;
  SetMessageSink(&sink);
  return true;
}

// Write the input to the scratch file, compressed unless it already is a
// gzip stream; false when the file cannot be written.
bool WriteInput(const uint8_t *data, size_t size) {
  const std::string &path = ScratchPath();
  if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(data, 1, size, f);
    return std::fclose(f) == 0;
  }
  gzFile f = gzopen(path.c_str(), "wb1");
  if (!f) return false;
  if (size > 0) gzwrite(f, data, static_cast<unsigned>(size));
  return gzclose(f) == Z_OK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialised = Initialise();
  (void)initialised;
  if (!WriteInput(data, size)) return 0;
  for (int lbs = 0; lbs <= 1; lbs++) {
    Result *r = OpenResultsFile(ScratchPath().c_str(), 0, lbs, lbs, 1 - lbs);
    if (!r) return 0;
    // Every frame, forwards, then the first again (a seek backwards), then
    // the switch between totals and dynamic parts and back.
    for (int frame = 0; frame < r->nsteps && frame < kMaxFrames; frame++)
      ReadResultSnapshot(r, frame, 1, lbs, 1 - lbs);
    if (r->nsteps > 0) ReadResultSnapshot(r, 0, 0, lbs, 1 - lbs);
    ReadResultSnapshot(r, r->nsteps, 1, lbs, 1 - lbs);
    RemoveStatic(r);
    AddStatic(r);
    FreeResult(r);
  }
  return 0;
}
