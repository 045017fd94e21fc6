// Model loading: the pre-processor child, reading through the scanner and
// grammar, record initialisation, name resolution and the branch array.
#include "input/problem.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/lexer.h"
#include "setup/nodes.h"
#include "solver/error.h"

extern char **environ;

namespace {

// --- Pre-processor settings ---

// Process-wide: the program (empty when pre-processing is disabled) and its
// -I/-D options, each option word one element.
struct Preprocessor {
  std::string program = "/usr/bin/cpp";
  std::vector<std::string> options;
};
Preprocessor g_cpp;

// Whether `path` is an executable regular file.
bool IsExecutable(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path: as given when it holds a '/', otherwise the first
// executable of that name in PATH; empty when there is none.
std::string FindProgram(const std::string &program) {
  if (program.find('/') != std::string::npos) return IsExecutable(program) ? program : "";
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (IsExecutable(candidate)) return candidate;
    start = end + 1;
  }
  return "";
}

// A command as the user would type it, for messages only (the command is
// never handed to a shell): the program in double quotes, then the words,
// quoted when they hold blanks or quotes.
std::string CommandText(const std::vector<std::string> &argv) {
  std::string text;
  for (size_t i = 0; i < argv.size(); i++) {
    const std::string &word = argv[i];
    bool quote = i == 0 || word.empty() || word.find_first_of(" \t\n\"'") != std::string::npos;
    if (i) text += ' ';
    text += quote ? "\"" + word + "\"" : word;
  }
  return text;
}

// --- Rewriting the pre-processor's name for its standard input ---

// A stream over the pre-processor's output that hands it on line by line,
// with the quoted name "<stdin>" of every line marker made empty.
struct MarkerFilter {
  FILE *source = nullptr;
  char *line = nullptr;
  size_t capacity = 0;
  size_t length = 0;  // characters of `line` held
  size_t pos = 0;     // characters of `line` already handed out
};

// Make the name of a line marker empty when it is "<stdin>".
void EmptyStdinMarker(char *line, size_t *length) {
  static const char kStdin[] = "\"<stdin>\"";
  const size_t n = sizeof kStdin - 1;
  if (*length == 0 || line[0] != '#') return;
  char *quote = static_cast<char *>(std::memchr(line, '"', *length));
  if (!quote || static_cast<size_t>(line + *length - quote) < n || std::memcmp(quote, kStdin, n))
    return;
  // Keep the two quotes, drop the seven characters between them.
  std::memmove(quote + 1, quote + n - 1, line + *length - (quote + n - 1));
  *length -= n - 2;
}

ssize_t FilterRead(void *cookie, char *buffer, size_t size) {
  auto *f = static_cast<MarkerFilter *>(cookie);
  if (f->pos == f->length) {
    ssize_t n = getline(&f->line, &f->capacity, f->source);
    if (n < 0) return std::ferror(f->source) ? -1 : 0;
    f->length = n;
    f->pos = 0;
    EmptyStdinMarker(f->line, &f->length);
  }
  size_t take = std::min(size, f->length - f->pos);
  std::memcpy(buffer, f->line + f->pos, take);
  f->pos += take;
  return take;
}

int FilterClose(void *cookie) {
  auto *f = static_cast<MarkerFilter *>(cookie);
  int rc = std::fclose(f->source);
  std::free(f->line);
  delete f;
  return rc;
}

// The filtered stream over `source` (which it closes), or null.
FILE *OpenMarkerFilter(FILE *source) {
  auto *f = new MarkerFilter;
  f->source = source;
  cookie_io_functions_t io{FilterRead, nullptr, nullptr, FilterClose};
  FILE *stream = fopencookie(f, "r", io);
  if (!stream) {
    std::fclose(source);
    delete f;
  }
  return stream;
}

// --- Input streams ---

// What the scanner reads: a file, the standard input, or the output of a
// pre-processor child.
struct Input {
  FILE *fp = nullptr;
  pid_t child = -1;     // the pre-processor, -1 when none
  bool owned = true;    // false for the process's standard input
  std::string command;  // printable command of the child
  FILE *diagnostics = nullptr;  // the child's standard error, kept in a scratch file
  std::vector<std::string> said;  // its first lines, once the child has ended
};

// Why a file of mode `mode` is not read as a model or database: only
// regular files are. A FIFO would block the open until someone writes to
// it, and a directory or a device holds no model.
std::string NotRegularReason(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

// Open the regular file `path` for reading. Returns the descriptor, or -1
// with `reason` set to why not (the system's error text, or the kind of a
// file that is not regular). The file is looked at before it is opened and
// opened without blocking, so that a FIFO put in its place in between
// cannot hang the open either.
int OpenReadable(const char *path, std::string *reason) {
  struct stat st;
  if (stat(path, &st) != 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = NotRegularReason(st.st_mode);
    return -1;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *reason = S_ISREG(st.st_mode) ? std::strerror(errno) : NotRegularReason(st.st_mode);
    close(fd);
    return -1;
  }
  // Reads of a regular file never block; the flag goes for plain reads.
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

// Start the command `argv` as a child with standard input `in_fd` (-1: this
// process's own) and its standard output on a pipe that `in` then reads.
// Returns 0, or the error number of why it could not be started.
int StartPreprocessor(const std::vector<std::string> &argv, int in_fd, Input *in) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return errno;
  std::vector<char *> words;
  for (const std::string &w : argv) words.push_back(const_cast<char *>(w.c_str()));
  words.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in_fd >= 0) posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  // The pre-processor's own complaints go to a scratch file and reach the
  // user through the message layer, never straight onto a terminal.
  FILE *diagnostics = std::tmpfile();
  if (diagnostics) posix_spawn_file_actions_adddup2(&actions, fileno(diagnostics), 2);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of this process (windows, other files) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  pid_t pid;
  int rc = posix_spawn(&pid, words[0], &actions, nullptr, words.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    if (diagnostics) std::fclose(diagnostics);
    return rc;
  }
  in->diagnostics = diagnostics;
  FILE *pipe = fdopen(fds[0], "r");
  int failure = pipe ? 0 : errno;
  if (!pipe) close(fds[0]);
  in->fp = pipe ? OpenMarkerFilter(pipe) : nullptr;
  if (pipe && !in->fp) failure = errno ? errno : ENOMEM;
  in->child = pid;
  in->command = CommandText(argv);
  if (!in->fp) {
    if (in->diagnostics) std::fclose(in->diagnostics);
    in->diagnostics = nullptr;
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    in->child = -1;
    return failure ? failure : EIO;
  }
  return 0;
}

// Close the input. For a pre-processor its remaining output is read first,
// so that it never dies of a closed pipe, and it is waited for. Returns an
// empty string, or the description of how the pre-processor failed.
std::string CloseInput(Input *in) {
  if (!in->fp) return "";
  if (in->child >= 0) {
    char buffer[4096];
    while (std::fread(buffer, 1, sizeof buffer, in->fp) > 0) {
    }
  }
  if (in->owned) std::fclose(in->fp);
  in->fp = nullptr;
  if (in->child < 0) return "";
  int status = 0;
  pid_t r;
  while ((r = waitpid(in->child, &status, 0)) < 0 && errno == EINTR) {
  }
  in->child = -1;
  // The child's diagnostics: up to a few lines, kept for the caller.
  if (in->diagnostics) {
    std::rewind(in->diagnostics);
    char line[512];
    while (in->said.size() < 10 && std::fgets(line, sizeof line, in->diagnostics)) {
      std::size_t len = std::strlen(line);
      while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
      if (len > 0) in->said.push_back(line);
    }
    std::fclose(in->diagnostics);
    in->diagnostics = nullptr;
  }
  // With no status to collect (a front end that ignores SIGCHLD has the
  // child reaped for it) nothing can be told about the child.
  if (r < 0) return "";
  char text[64] = "";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    std::snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(status));
  else if (WIFSIGNALED(status))
    std::snprintf(text, sizeof text, "killed by signal %d", WTERMSIG(status));
  return text;
}

// --- Reporting ---

// Report a summary line through `error` without counting it: it describes
// errors already counted.
void Summary(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Summary(const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  error("%s", text);
  if (Problem *p = GetMessageProblem()) p->num_errors--;
}

// "%u %s found in input" for `count` errors.
void ErrorCount(unsigned count) {
  Summary("%u %s found in input", count, count == 1 ? "error" : "errors");
}

// Makes a Problem the message layer's problem and the three records the
// reading context for as long as it lives, then restores both.
struct ReadingScope {
  Problem *saved_problem;
  ReadingContext saved_ctl;
  ReadingScope(Problem *p, Analysis *a, Environment *e) : saved_ctl(ctl) {
    saved_problem = GetMessageProblem();
    // GetMessageProblem falls back on the current run's problem: restoring
    // that one explicitly would pin it, so restore "none" instead.
    if (saved_problem == ::problem) saved_problem = nullptr;
    SetMessageProblem(p);
    ctl = ReadingContext{p, a, e};
  }
  ~ReadingScope() {
    SetMessageProblem(saved_problem);
    ctl = saved_ctl;
  }
  ReadingScope(const ReadingScope &) = delete;
  ReadingScope &operator=(const ReadingScope &) = delete;
};

// Run the scanner and the grammar over `in`, then close it; a failed
// pre-processor is reported as an error of the load.
void Parse(Problem *p, Input *in, const std::string &name) {
  p->line = 1;
  VarloInitLexer(in->fp);
  Varlo_parse();
  p->line = 0;
  std::string command = in->command;
  std::string failure = CloseInput(in);
  if (!failure.empty()) {
    // Its first complaint says why better than its exit status.
    error("pre-processor %s failed on %s: %s", command.c_str(), name.c_str(),
          in->said.empty() ? failure.c_str() : in->said.front().c_str());
    for (std::size_t i = 1; i < in->said.size(); i++) DisplayMessage("%s", in->said[i].c_str());
  } else {
    for (const std::string &line : in->said) DisplayMessage("pre-processor: %s", line.c_str());
  }
  in->said.clear();
}

// --- Records ---

// Destroy every element of a segment or branch tree, then the tree.
void FreeSegments(Tree *t) {
  if (!t) return;
  TreeSetAndIterate(
      t, [](void *s, void *) { return DestroySegment(static_cast<Segment *>(s)), 0; }, nullptr);
  TreeDestroy(t);
}

void FreeBranches(Tree *t) {
  if (!t) return;
  TreeSetAndIterate(
      t, [](void *b, void *) { return DestroyBranch(static_cast<Branch *>(b)), 0; }, nullptr);
  TreeDestroy(t);
}

// Reset the Problem for a new read: release an earlier layout, start empty
// layout trees, keep object trees the caller supplied.
void InitialiseProblem(Problem *p, const char *path) {
  p->node.clear();
  p->active.clear();
  p->branch.clear();
  for (int i = 1; i <= 2; i++) {
    DestroyTerminal(p->terminal[i]);
    p->terminal[i] = nullptr;
  }
  FreeSegments(p->segment_tree);
  FreeSegments(p->branch_segment_tree);
  FreeBranches(p->branch_tree);
  p->segment_tree = TreeCreate(SegmentCompare);
  p->branch_segment_tree = TreeCreate(SegmentCompare);
  p->branch_tree = TreeCreate(BranchCompare);
  if (!p->buoy_tree) p->buoy_tree = TreeCreate(BuoyCompare);
  if (!p->material_tree) p->material_tree = TreeCreate(MaterialCompare);
  if (!p->anchor_tree) p->anchor_tree = TreeCreate(AnchorCompare);
  if (!p->connector_tree) p->connector_tree = TreeCreate(ConnectorCompare);
  p->input.clear();
  p->title.clear();
  p->filename = !path ? "" : std::strcmp(path, "-") == 0 ? "stdin" : path;
  p->type = General;
  p->dynstat = 0;
  p->num_errors = 0;
  p->line = 0;
  p->junction_size = 0;
  p->num_branch = 0;
  p->num_nodes = 0;
  p->num_active = 0;
  p->derived = 0;
}

// --- Name resolution ---
//
// Every failure is reported with RunError (reported and counted like any
// error of the read) and adds 1 to the caller's count.

unsigned ResolveTerminal(Problem *p, int i) {
  Terminal *t = p->terminal[i];
  if (!t) return RunError("terminal %d missing", i);
  unsigned c = 0;
  if (!t->anchor_name.empty() && !t->buoy_name.empty()) {
    // The names themselves tell the user which two objects collide.
    c += RunError("terminal %d has both an anchor (%s) and a buoy (%s) defined", i,
                  t->anchor_name.c_str(), t->buoy_name.c_str());
    t->anchor = nullptr;
    t->buoy = nullptr;
  } else if (!t->anchor_name.empty()) {
    t->anchor = FindAnchor(p->anchor_tree, t->anchor_name);
    if (!t->anchor) c += RunError("layout uses undefined anchor %s", t->anchor_name.c_str());
  } else if (!t->buoy_name.empty()) {
    t->buoy = FindBuoy(p->buoy_tree, t->buoy_name);
    if (!t->buoy) c += RunError("layout uses undefined buoy %s", t->buoy_name.c_str());
  } else if (!t->anchor && !t->buoy) {
    c += RunError("terminal %d must have an anchor or a buoy defined", i);
  }
  t->anchor_name.clear();
  t->buoy_name.clear();
  return c;
}

unsigned ResolveSegment(Problem *p, Tree *tree, Segment *s) {
  unsigned c = 0;
  if (!s->material_name.empty()) {
    s->material = FindMaterial(p->material_tree, s->material_name);
    if (!s->material)
      c += RunError("segment %u uses undefined material %s", s->number, s->material_name.c_str());
  } else if (!s->material) {
    c += RunError("segment %u has no material assigned", s->number);
  }
  s->material_name.clear();

  // A rigid item (a material with a length of its own) needs no length and,
  // when none is given, gets 3 nodes over its whole length.
  if (s->length == 0) {
    if (s->material && s->material->length != 0) {
      s->length = s->material->length;
      if (s->num_dist == 0) {
        s->dist[1] = Distribution{3, 1.0};
        s->num_dist = 1;
      }
    } else {
      c += RunError("segment %u has no length assigned", s->number);
    }
  }
  if (s->num_dist == 0) c += RunError("segment %u has no nodes defined", s->number);

  for (Attachment &a : s->attach) {
    if (a.object_name.empty()) continue;
    a.object = FindConnector(p->connector_tree, a.object_name);
    if (!a.object) c += RunError("layout uses undefined attachment %s", a.object_name.c_str());
    a.object_name.clear();
  }
  if (!s->connector_name.empty()) {
    s->connector = FindConnector(p->connector_tree, s->connector_name);
    if (!s->connector)
      c += RunError("layout uses undefined connector %s", s->connector_name.c_str());
    s->connector_name.clear();
  }

  // Neighbours on the same line: a branch segment's tree holds every
  // branch, so a neighbour of another branch is none.
  s->next = static_cast<Segment *>(TreeSuccessor(tree, s));
  s->prev = static_cast<Segment *>(TreePredecessor(tree, s));
  if (s->branch) {
    if (s->next && s->next->branch != s->branch) s->next = nullptr;
    if (s->prev && s->prev->branch != s->branch) s->prev = nullptr;
  }
  return c;
}

unsigned ResolveSegments(Problem *p, Tree *tree) {
  unsigned c = 0;
  for (auto *s = static_cast<Segment *>(TreeFirst(tree)); s;
       s = static_cast<Segment *>(TreeSuccessor(tree, s)))
    c += ResolveSegment(p, tree, s);
  return c;
}

// A branch terminal names an anchor, a buoy, or neither (its end then joins
// the main line).
unsigned ResolveBranches(Problem *p) {
  unsigned c = 0;
  for (auto *b = static_cast<Branch *>(TreeFirst(p->branch_tree)); b;
       b = static_cast<Branch *>(TreeSuccessor(p->branch_tree, b))) {
    Terminal *t = b->terminal;
    if (!t) continue;
    if (!t->anchor_name.empty()) {
      t->anchor = FindAnchor(p->anchor_tree, t->anchor_name);
      if (!t->anchor) c += RunError("layout uses undefined anchor %s", t->anchor_name.c_str());
    } else if (!t->buoy_name.empty()) {
      t->buoy = FindBuoy(p->buoy_tree, t->buoy_name);
      if (!t->buoy) c += RunError("layout uses undefined buoy %s", t->buoy_name.c_str());
    }
    t->anchor_name.clear();
    t->buoy_name.clear();
  }
  return c;
}

}  // namespace

// --- Paths ---

std::string UserFilePath(const std::string &name) {
  const char *home = std::getenv("HOME");
  std::string dir = home ? home : "";
  if (dir.empty())
    if (const passwd *pw = getpwuid(getuid())) dir = pw->pw_dir ? pw->pw_dir : "";
  return dir + "/.varlo/" + name;
}

std::string DatabaseFilePath(DatabaseKind kind) {
  switch (kind) {
    case MaterialDatabase:
      return UserFilePath("material.db");
    case AnchorDatabase:
      return UserFilePath("anchor.db");
    case ConnectorDatabase:
      return UserFilePath("connect.db");
    case BuoyDatabase:
      return UserFilePath("buoy.db");
  }
  return "";
}

// --- Pre-processor settings ---

int SetupCpp(const char *program, const char *const *includes, const char *const *defines) {
  std::string given = program ? program : g_cpp.program;
  if (given.empty()) return 0;
  std::string path = FindProgram(given);
  if (path.empty()) {
    DisplayMessage("program %s does not exist, pre-processing disabled", given.c_str());
    g_cpp = Preprocessor{"", {}};
    return 0;
  }
  g_cpp.program = path;
  g_cpp.options.clear();
  for (const char *const *i = includes; i && *i; i++) {
    g_cpp.options.push_back("-I");
    g_cpp.options.push_back(*i);
  }
  for (const char *const *d = defines; d && *d; d++) {
    g_cpp.options.push_back("-D");
    g_cpp.options.push_back(*d);
  }
  return 0;
}

void DisableCpp() { g_cpp = Preprocessor{"", {}}; }

bool CppEnabled() { return !g_cpp.program.empty(); }

std::string CppCommand() {
  if (g_cpp.program.empty()) return "";
  std::vector<std::string> argv{g_cpp.program};
  argv.insert(argv.end(), g_cpp.options.begin(), g_cpp.options.end());
  return CommandText(argv);
}

// --- Reading ---

unsigned ReadModelFile(const char *path, Problem *problem, Analysis *analysis,
                       Environment *environment, int raw) {
  if (!problem) return 1;
  // The grammar needs all three records; a caller that wants only the
  // layout gets scratch ones.
  Analysis scratch_analysis;
  Environment scratch_environment;
  if (!analysis) analysis = &scratch_analysis;
  if (!environment) environment = &scratch_environment;

  InitialiseProblem(problem, path);
  ResetAnalysis(analysis);
  ResetEnvironment(environment);
  if (!path) return 0;

  ReadingScope scope(problem, analysis, environment);
  Input in;
  bool from_stdin = std::strcmp(path, "-") == 0;
  if (CppEnabled()) {
    std::vector<std::string> argv{g_cpp.program};
    int fd = -1;
    if (!from_stdin) {
      std::string reason;
      fd = OpenReadable(path, &reason);
      if (fd < 0) {
        error("model(1): Unable to open %s: %s", path, reason.c_str());
        return 1;
      }
      // Includes next to the model come before the configured directories.
      std::string p = path;
      size_t slash = p.rfind('/');
      std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
      argv.push_back("-I");
      argv.push_back(dir);
      argv.insert(argv.end(), g_cpp.options.begin(), g_cpp.options.end());
    }
    int rc = StartPreprocessor(argv, fd, &in);
    if (fd >= 0) close(fd);
    if (rc != 0) {
      error("model(2): Unable to execute %s: %s", g_cpp.program.c_str(), std::strerror(rc));
      return 1;
    }
  } else if (from_stdin) {
    std::clearerr(stdin);  // an earlier read may have left it at its end
    in.fp = stdin;
    in.owned = false;
  } else {
    std::string reason;
    int fd = OpenReadable(path, &reason);
    in.fp = fd < 0 ? nullptr : fdopen(fd, "r");
    if (!in.fp) {
      if (fd >= 0) {
        reason = std::strerror(errno);
        close(fd);
      }
      error("model(3): Unable to open %s: %s", path, reason.c_str());
      return 1;
    }
  }

  Parse(problem, &in, from_stdin ? "stdin" : path);
  if (raw) return 0;
  if (problem->num_errors != 0) {
    unsigned count = problem->num_errors;
    ErrorCount(count);
    return count;
  }

  if (unsigned c = ResolveNames(problem)) return c;
  problem->branch = BuildBranchArray(problem, &problem->num_branch);
  unsigned before = problem->num_errors;
  if (CreateNodeArray(problem, &problem->node, &problem->num_nodes, &problem->active,
                      &problem->num_active) != 0)
    return std::max(1u, problem->num_errors - before);
  return 0;
}

unsigned ReadDatabaseFile(const char *path, Tree *material_tree, Tree *buoy_tree,
                          Tree *connector_tree, Tree *anchor_tree) {
  // Layout, environment and analysis sections land in these and are dropped.
  Problem *scratch = CreateProblem();
  Analysis analysis;
  Environment environment;
  scratch->filename = path ? path : "";
  scratch->segment_tree = TreeCreate(SegmentCompare);
  scratch->branch_segment_tree = TreeCreate(SegmentCompare);
  scratch->branch_tree = TreeCreate(BranchCompare);
  scratch->material_tree = material_tree;
  scratch->buoy_tree = buoy_tree;
  scratch->connector_tree = connector_tree;
  scratch->anchor_tree = anchor_tree;

  unsigned count = 0;
  {
    ReadingScope scope(scratch, &analysis, &environment);
    Input in;
    std::string reason = std::strerror(EINVAL);
    int fd = path ? OpenReadable(path, &reason) : -1;
    if (fd < 0) {
      error("database(1): Unable to open %s: %s", path ? path : "NULL", reason.c_str());
      count = 1;
    } else if (CppEnabled()) {
      int rc = StartPreprocessor({g_cpp.program}, fd, &in);
      close(fd);
      if (rc != 0) {
        error("database(2): Unable to execute %s: %s", g_cpp.program.c_str(), std::strerror(rc));
        count = 1;
      }
    } else {
      in.fp = fdopen(fd, "r");
      if (!in.fp) {
        int e = errno;
        close(fd);
        error("database(3): Unable to open %s: %s", path, std::strerror(e));
        count = 1;
      }
    }
    if (count == 0) {
      Parse(scratch, &in, path);
      count = scratch->num_errors;
      if (count) ErrorCount(count);
    }
  }

  // The object trees are the caller's.
  scratch->material_tree = scratch->buoy_tree = nullptr;
  scratch->connector_tree = scratch->anchor_tree = nullptr;
  FreeProblem(scratch);
  return count;
}

unsigned ResolveNames(Problem *p) {
  unsigned c = 0;
  for (int i = 1; i <= 2; i++) c += ResolveTerminal(p, i);
  c += ResolveSegments(p, p->segment_tree);
  c += ResolveSegments(p, p->branch_segment_tree);
  c += ResolveBranches(p);
  if (c) Summary("error in name resolution");
  return c;
}

Array1<Branch *> BuildBranchArray(Problem *p, int *count) {
  Array1<Branch *> branches;
  for (auto *b = static_cast<Branch *>(TreeFirst(p->branch_tree)); b;
       b = static_cast<Branch *>(TreeSuccessor(p->branch_tree, b)))
    branches.push_back(b);
  *count = static_cast<int>(branches.size());
  return branches;
}
