// Fuzz target for the model reader and the database reader: any bytes are
// read as a model file (without the pre-processor, so that the scanner sees
// the bytes as they are) and as an object database. Reading must end with
// an error count, never a crash, a hang, a leak or an out-of-bounds access.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "input/problem.h"
#include "solver/error.h"

namespace {

void Quiet(const char *, void *) {}

// Write the input to a file of this process, once per run reused.
const std::string &ScratchPath() {
  static const std::string path = "/tmp/varlo-fuzz-" + std::to_string(getpid()) + ".vlo";
  return path;
}

bool Initialise() {
  MessageSink sink{};
  sink.message = Quiet;
  sink.error = Quiet;
  SetMessageSink(&sink);
  DisableCpp();  // the scanner sees the bytes as they are
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool initialised = Initialise();
  (void)initialised;
  const std::string &path = ScratchPath();
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  Solution *s = CreateSolution();
  ReadModelFile(path.c_str(), s->problem, s->analysis, s->environment, 0);
  FreeSolution(s);

  Tree *materials = TreeCreate(MaterialCompare), *buoys = TreeCreate(BuoyCompare);
  Tree *connectors = TreeCreate(ConnectorCompare), *anchors = TreeCreate(AnchorCompare);
  ReadDatabaseFile(path.c_str(), materials, buoys, connectors, anchors);
  FreeMaterialTree(materials);
  FreeBuoyTree(buoys);
  FreeConnectorTree(connectors);
  FreeAnchorTree(anchors);
  return 0;
}
