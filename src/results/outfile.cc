// Safe replacement of a results file. See outfile.h for the contract.
#include "results/outfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "solver/error.h"

namespace {

// The folder part of a path ("." when it has none), and the file name.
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

}  // namespace

int OpenResultsOutput(ResultsOutput *o, const std::string &target) {
  o->fp = nullptr;
  o->target = target;
  o->temp.clear();
  std::string dir, base;
  SplitPath(target, &dir, &base);
  // A target ending in a slash, such as "runs/", leaves an empty base and is refused before
  // anything is created.
  if (base.empty()) return RunError("results file name %s names a folder", target.c_str());
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return RunError("results file %s exists and is not a regular file", target.c_str());

  // For "out/run.res" the pattern is "out/.run.res.XXXXXX"; mkstemp replaces the six X's in place,
  // which is why it gets a writable, zero-terminated copy. The root folder is handled apart so
  // that the path does not start with two slashes.
  std::string pattern = (dir == "/" ? "/" : dir + "/") + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0)
    return RunError("could not write results file %s: %s", target.c_str(), std::strerror(errno));
  // mkstemp makes the file private; give it the mode a new file would get.
  mode_t mask = umask(0);
  // The umask can only be read by setting it, and it belongs to the whole process, so it is put
  // back at once. A mask of 022 gives the file mode 0644.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  o->temp = name.data();
  // On success the stream owns the descriptor and gzclose closes it; on failure the descriptor is
  // still open and has to be closed here.
  o->fp = gzdopen(fd, "wb");
  if (!o->fp) {
    int err = errno;
    close(fd);
    unlink(o->temp.c_str());
    o->temp.clear();
    return RunError("could not write results file %s: %s", target.c_str(),
                    err ? std::strerror(err) : "out of memory");
  }
  return 0;
}

int CommitResultsOutput(ResultsOutput *o) {
  // An empty temp means that opening failed or never happened, or that the output was already
  // committed or discarded.
  if (o->temp.empty()) return RunError("results file %s was not opened", o->target.c_str());
  // zlib can fail without setting errno; clearing it first keeps an older, unrelated error out of
  // the message.
  errno = 0;
  int zr = o->fp ? gzclose(o->fp) : Z_OK;
  o->fp = nullptr;
  int err = errno;
  if (zr != Z_OK) {
    unlink(o->temp.c_str());
    o->temp.clear();
    return RunError("could not write results file %s: %s", o->target.c_str(),
                    err ? std::strerror(err) : "compression failed");
  }
  // Make the data durable before the name points at it.
  int fd = open(o->temp.c_str(), O_RDONLY);
  // gzclose has closed the writing descriptor, so the file is opened again just for fsync, which
  // acts on the file's data whichever descriptor wrote it.
  if (fd < 0 || fsync(fd) != 0) {
    // Saved first, because close and unlink may overwrite errno.
    err = errno;
    if (fd >= 0) close(fd);
    unlink(o->temp.c_str());
    o->temp.clear();
    return RunError("could not write results file %s: %s", o->target.c_str(), std::strerror(err));
  }
  close(fd);
  if (rename(o->temp.c_str(), o->target.c_str()) != 0) {
    err = errno;
    unlink(o->temp.c_str());
    o->temp.clear();
    return RunError("could not write results file %s: %s", o->target.c_str(), std::strerror(err));
  }
  // The temporary name no longer exists; clearing it makes a later DiscardResultsOutput do
  // nothing.
  o->temp.clear();
  return 0;
}

void DiscardResultsOutput(ResultsOutput *o) {
  if (o->fp) gzclose(o->fp);
  o->fp = nullptr;
  if (!o->temp.empty()) unlink(o->temp.c_str());
  o->temp.clear();
}
