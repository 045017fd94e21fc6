// Model loading from files: the pre-processor child (includes, defines,
// hostile file names, failures), standard input, error counts, name
// resolution, objects from caller trees and database files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/problem.h"
#include "solver/error.h"

namespace fs = std::filesystem;

namespace {

// SetUp and TearDown both install this path through SetupCpp. Several expected texts below spell
// it out literally, for example "/usr/bin/cpp" in quotes in the CppCommand check, so a change here
// has to be made there too.
constexpr const char *kCpp = "/usr/bin/cpp";

// At namespace scope so that the captureless lambdas given to the sink can reach them. SetUp
// empties them for each test; a test that reads more than once clears `errors` itself between
// reads.
std::vector<std::string> errors, messages;

// The objects every small model below uses, and a complete layout of them.
const std::string kObjects =
    "materials\n"
    "    rope  d = 0.01  w = 1  wet = 0.5  ea = 1e6\n"
    "anchors\n"
    "    clump  wet = 1000\n"
    "buoys\n"
    "    float  d = 1  m = 100\n";

std::string Layout(const std::string &segments, const std::string &first = "anchor = clump",
                   const std::string &second = "buoy = float") {
  return "layout\n"
         "    terminal = { " +
         first + " }\n" + segments + "    terminal = { " + second + " }\n";
}

// Gives nodes 1 to 11, so a node count of 11 in the tests below means the whole model was read and
// built.
const std::string kSegment = "    segment = { length = 100 material = rope nodes = (11, 1.0) }\n";
// Has to stay below kObjects and kSegment: strings at namespace scope are initialised in the order
// they are defined in the file, and this one is built from both.
const std::string kModel = kObjects + Layout(kSegment) + "end\n";

// Replaces whatever the file held. The stream closes on return, so the text is on its way out of
// the buffer before a loader or a child process opens the file. Binary mode keeps the line ends as
// given.
void WriteFile(const fs::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Gives each test a directory of its own, empty message lists, new records and a working
// pre-processor. ReadText writes a file, Read replaces the records and hands the file to
// ReadModelFile. A test about what happens to records that already hold something must call
// ReadModelFile itself, because Read and ReadNamed start from new ones. The sink and the
// pre-processor setting outlive the object, so TearDown puts them back.
class Loading : public ::testing::Test {
 protected:
  void SetUp() override {
    errors.clear();
    messages.clear();
    MessageSink sink{};
    sink.message = [](const char *text, void *) { messages.push_back(text); };
    sink.error = [](const char *text, void *) { errors.push_back(text); };
    SetMessageSink(&sink);
    // mkdtemp writes the generated name over the six X's, hence the modifiable string. The random
    // part keeps test processes running at the same time out of each other's files.
    std::string pattern = (fs::path(::testing::TempDir()) / "varlo-load-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
    s = CreateSolution();
    UseCpp(true);
  }
  void TearDown() override {
    FreeSolution(s);
    SetMessageSink(nullptr);
    // Drops any program, include directories or definitions a test configured, which would
    // otherwise still hold in the next test.
    SetupCpp(kCpp, nullptr, nullptr);
    // With an error code remove_all reports a failure through `ec` instead of throwing, so an
    // undeletable leftover does not end the test run.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Pre-processing on (the system's cpp) or off (a program that is absent).
  void UseCpp(bool on) {
    // Naming an absent program is how pre-processing gets switched off: SetupCpp finds nothing to
    // run, says so in a message and disables itself. That message is cleared below, so a test that
    // counts messages sees those it caused itself.
    SetupCpp(on ? kCpp : "/nonexistent/varlo-test-cpp", nullptr, nullptr);
    messages.clear();
  }

  // Read into new records: object trees left by an earlier read would be
  // taken as the caller's, so reading the same objects again would make
  // duplicates.
  unsigned Read(const fs::path &path, int raw = 0) {
    // Invalidates what an earlier read gave out: pointers to segments, terminals or objects taken
    // through P() or Seg() must not be used after this. A `raw` of 1 ends the load after the
    // parse, before names are resolved and nodes are made.
    NewRun();
    return ReadModelFile(path.c_str(), s->problem, s->analysis, s->environment, raw);
  }

  // Read `name` as given ("-" or a relative name) into new records.
  unsigned ReadNamed(const char *name) {
    NewRun();
    return ReadModelFile(name, s->problem, s->analysis, s->environment, 0);
  }

  // The trees hanging on the old records go with them, including ones a test attached. Tests that
  // supply their own trees therefore avoid Read, ReadText and ReadNamed.
  void NewRun() {
    FreeSolution(s);
    s = CreateSolution();
  }

  // Returns the loader's error count, which leaves out the closing summary line. A second call
  // with the same name overwrites the first file.
  unsigned ReadText(const std::string &text, const char *name = "model.vlo", int raw = 0) {
    WriteFile(dir / name, text);
    return Read(dir / name, raw);
  }

  Problem *P() { return s->problem; }
  // Numbers run through the main line and the branches together, but the two kinds are kept in
  // separate trees, so both are searched. The result is null when neither has the number.
  Segment *Seg(unsigned n) {
    Segment *seg = FindSegment(P()->segment_tree, n);
    return seg ? seg : FindSegment(P()->branch_segment_tree, n);
  }

  fs::path dir;
  // Owned by the fixture and replaced by NewRun, so go through P() after each read and don't keep
  // the old pointer.
  Solution *s = nullptr;
};

// --- A complete model ---

TEST_F(Loading, CompleteModelResolvesNamesAndBuildsNodes) {
  // The model has no directives and no comments, so both ways of reading must give the same
  // records.
  for (bool cpp : {true, false}) {
    SCOPED_TRACE(cpp ? "pre-processed" : "read directly");
    UseCpp(cpp);
    errors.clear();
    ASSERT_EQ(ReadText(kModel), 0u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(P()->num_errors, 0u);
    // The line counter is back at zero once the load is over, while the file name stays.
    EXPECT_EQ(P()->line, 0u);
    EXPECT_EQ(P()->filename, (dir / "model.vlo").string());
    Terminal *t1 = P()->terminal[1], *t2 = P()->terminal[2];
    ASSERT_TRUE(t1 && t2);
    // Comparing with the tree lookup alone would also pass if both sides were null, so the pointer
    // is checked against null as well.
    EXPECT_EQ(t1->anchor, FindAnchor(P()->anchor_tree, "clump"));
    EXPECT_NE(t1->anchor, nullptr);
    EXPECT_EQ(t2->buoy, FindBuoy(P()->buoy_tree, "float"));
    EXPECT_NE(t2->buoy, nullptr);
    // Resolving a name replaces it by the pointer and empties the string. A load that stops
    // earlier leaves the name in place, which other tests use to tell how far it got.
    EXPECT_TRUE(t1->anchor_name.empty());
    EXPECT_TRUE(t2->buoy_name.empty());
    Segment *seg = Seg(1);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->material, FindMaterial(P()->material_tree, "rope"));
    EXPECT_TRUE(seg->material_name.empty());
    EXPECT_EQ(P()->num_nodes, 11);
    EXPECT_EQ(P()->num_active, 11);
    // Nodes count from 1: the terminals sit on the first and the last node of the main line.
    EXPECT_EQ(t1->node, &P()->node[1]);
    EXPECT_EQ(t2->node, &P()->node[11]);
    EXPECT_EQ(P()->num_branch, 0);
  }
}

// Segments are numbered as they appear in the text, branches included: 1 on the main line, 2 and 3
// in the first branch, 4 in the second, 5 on the main line again. The links follow the cable
// instead, so 1 leads straight to 5 and each branch is a chain of its own.
TEST_F(Loading, BranchesAreOrderedAndLinked) {
  const std::string layout =
      "    segment = { length = 10 material = rope nodes = (3, 1.0) }\n"
      "    connector = shackle\n"
      "    branch = {\n"
      "        segment = { length = 5 material = rope nodes = (3, 1.0) }\n"
      "        segment = { length = 5 material = rope nodes = (2, 1.0) }\n"
      "        terminal = { anchor = clump }\n"
      "    }\n"
      "    branch = {\n"
      "        segment = { length = 7 material = rope nodes = (4, 1.0) }\n"
      "        terminal = { }\n"
      "    }\n"
      "    segment = { length = 20 material = rope nodes = (3, 1.0) }\n";
  ASSERT_EQ(
      ReadText(kObjects + "connectors\n    shackle  length = 0.5\n" + Layout(layout) + "end\n"), 0u)
      << (errors.empty() ? "" : errors[0]);
  ASSERT_EQ(P()->num_branch, 2);
  EXPECT_EQ(P()->branch[1]->number, 1);
  EXPECT_EQ(P()->branch[2]->number, 2);
  // Segments 2 and 3 form branch 1, segment 4 branch 2.
  EXPECT_EQ(Seg(2)->next, Seg(3));
  EXPECT_EQ(Seg(3)->prev, Seg(2));
  EXPECT_EQ(Seg(3)->next, nullptr) << "segment 4 belongs to another branch";
  EXPECT_EQ(Seg(4)->prev, nullptr);
  EXPECT_EQ(Seg(1)->next, Seg(5));
  // A connector belongs to the segment written before it.
  EXPECT_EQ(Seg(1)->connector, FindConnector(P()->connector_tree, "shackle"));
  EXPECT_EQ(P()->branch[1]->terminal->anchor, FindAnchor(P()->anchor_tree, "clump"));
  // An empty terminal is accepted at the end of a branch. At the end of the main line it is an
  // error, as the name resolution cases show.
  EXPECT_EQ(P()->branch[2]->terminal->anchor, nullptr);
  EXPECT_EQ(P()->branch[2]->terminal->buoy, nullptr);
  // Every segment has nodes of its own: 3, then 3 + 2, then 4, then 3.
  EXPECT_EQ(P()->num_nodes, 3 + 3 + 2 + 4 + 3);
  // Both branches leave at the joint between segments 1 and 5, and the joint is recorded on the
  // later of the two, segment 5.
  EXPECT_EQ(Seg(5)->junction.num_nodes, 2);
  EXPECT_EQ(P()->junction_size, 2);
}

TEST_F(Loading, EveryExampleModelLoads) {
  // Counts the models found, so that a directory without any .vlo file fails the test rather than
  // passing it with nothing checked.
  int seen = 0;
  for (const auto &entry : fs::directory_iterator(fs::path(VARLO_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".vlo") continue;
    SCOPED_TRACE(entry.path().filename().string());
    seen++;
    errors.clear();
    EXPECT_EQ(Read(entry.path()), 0u) << (errors.empty() ? "" : errors[0]);
    EXPECT_GT(P()->num_nodes, 0);
  }
  EXPECT_GT(seen, 0);
}

// The example object databases read without a single error, each object
// landing in the tree of its kind.
TEST_F(Loading, EveryExampleDatabaseReads) {
  // These trees belong to no Solution, so the test frees them itself at the end. The same four are
  // passed for each file and collect the objects of all the databases.
  Tree *materials = TreeCreate(MaterialCompare), *buoys = TreeCreate(BuoyCompare);
  Tree *connectors = TreeCreate(ConnectorCompare), *anchors = TreeCreate(AnchorCompare);
  int seen = 0;
  for (const auto &entry : fs::directory_iterator(fs::path(VARLO_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() != ".db") continue;
    SCOPED_TRACE(entry.path().filename().string());
    seen++;
    errors.clear();
    EXPECT_EQ(ReadDatabaseFile(entry.path().c_str(), materials, buoys, connectors, anchors), 0u);
    EXPECT_EQ(errors, std::vector<std::string>{});
  }
  // An exact count, to be changed whenever an example database is added or removed.
  EXPECT_EQ(seen, 4);
  for (Tree *t : {materials, buoys, connectors, anchors}) EXPECT_GT(TreeSize(t), 0);
  // A category that is also a word of the language is read as a name when
  // it is quoted.
  Buoy *sphere = FindBuoy(buoys, "syntactic_48in");
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->category, "subsurface");
  FreeMaterialTree(materials);
  FreeBuoyTree(buoys);
  FreeConnectorTree(connectors);
  FreeAnchorTree(anchors);
}

// --- Errors while reading ---

TEST_F(Loading, OneSyntaxErrorIsCountedAndStopsBeforeNameResolution) {
  std::string text = kObjects + Layout(kSegment) + "environment\n    depth = = 100\nend\n";
  EXPECT_EQ(ReadText(text), 1u);
  // Two messages for one error: the summary goes to the sink as well but is not part of the
  // returned count.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (dir / "model.vlo").string() + ":12: syntax error");
  EXPECT_EQ(errors[1], "1 error found in input");
  EXPECT_EQ(P()->num_errors, 1u);
  // No name resolution ran: the names are still names, no nodes exist.
  EXPECT_EQ(P()->terminal[1]->anchor, nullptr);
  EXPECT_EQ(P()->terminal[1]->anchor_name, "clump");
  EXPECT_EQ(P()->num_nodes, 0);
}

TEST_F(Loading, SeveralErrorsArePlural) {
  // The correct lines between the two bad ones are there so that the parser has picked itself up
  // before the second mistake and reports it separately.
  std::string text = kObjects + Layout(kSegment) +
                     "environment\n    depth = = 100\n    gravity = 9.8\n    density = 1000\n"
                     "    rho = = 1\nend\n";
  EXPECT_EQ(ReadText(text), 2u);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "2 errors found in input");
}

TEST_F(Loading, RawReadStopsAfterTheParse) {
  // No material "wire" exists, so resolving names would fail here. A count of zero therefore
  // proves that the raw read ended before that step.
  std::string text = kObjects +
                     Layout("    segment = { length = 10 material = wire nodes = (3, 1.0) }\n") +
                     "end\n";
  EXPECT_EQ(ReadText(text, "model.vlo", 1), 0u);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Seg(1)->material_name, "wire");
  EXPECT_EQ(P()->num_nodes, 0);
}

TEST_F(Loading, RigidMaterialGivesItsLengthAndThreeNodes) {
  // A second "materials" section adds to the first. The bar has a length of its own, which the
  // segment takes over along with a default of three nodes; with rope, which has none, the same
  // short segment is an error.
  std::string text = kObjects + "materials\n    bar  wet = 10  length = 2.5\n" +
                     Layout("    segment = { material = bar }\n") + "end\n";
  ASSERT_EQ(ReadText(text), 0u) << (errors.empty() ? "" : errors[0]);
  Segment *seg = Seg(1);
  EXPECT_DOUBLE_EQ(seg->length, 2.5);
  ASSERT_EQ(seg->num_dist, 1u);
  EXPECT_EQ(seg->dist[1].nodes, 3);
  EXPECT_DOUBLE_EQ(seg->dist[1].percent, 1.0);
  EXPECT_EQ(P()->num_nodes, 3);
  // The third and last node lies at the full length, 2.5.
  EXPECT_DOUBLE_EQ(P()->node[3].s, 2.5);
}

// One faulty model and the complaints it must cause. The length of `messages` is also the expected
// error count.
struct ResolutionCase {
  const char *name;
  std::string text;
  std::vector<std::string> messages;  // in order, before the summary line
};

TEST_F(Loading, NameResolutionReportsEveryFailure) {
  // A correct segment to fill out the cases, so that each reports just the fault it is about.
  const std::string ok = "    segment = { length = 10 material = rope nodes = (3, 1.0) }\n";
  const ResolutionCase cases[] = {
      {"undefined material in segment 2",
       kObjects + Layout(ok + "    segment = { length = 10 material = wire nodes = (3, 1.0) }\n") +
           "end\n",
       {"segment 2 uses undefined material wire"}},
      {"both anchor and buoy",
       kObjects + Layout(kSegment, "anchor = clump buoy = float") + "end\n",
       {"terminal 1 has both an anchor (clump) and a buoy (float) defined"}},
      {"neither anchor nor buoy",
       kObjects + Layout(kSegment, "anchor = clump", "x = 3") + "end\n",
       {"terminal 2 must have an anchor or a buoy defined"}},
      {"undefined anchor and buoy",
       kObjects + Layout(kSegment, "anchor = rock", "buoy = ball") + "end\n",
       {"layout uses undefined anchor rock", "layout uses undefined buoy ball"}},
      {"no layout at all", kObjects + "end\n", {"terminal 1 missing", "terminal 2 missing"}},
      {"segment without material, length or nodes",
       kObjects + Layout("    segment = { }\n") + "end\n",
       {"segment 1 has no material assigned", "segment 1 has no length assigned",
        "segment 1 has no nodes defined"}},
      {"material without its own length",
       kObjects + Layout("    segment = { material = rope }\n") + "end\n",
       {"segment 1 has no length assigned", "segment 1 has no nodes defined"}},
      {"undefined attachment and connector",
       kObjects +
           Layout("    segment = { length = 10 material = rope nodes = (3, 1.0)"
                  " attachments = sensor : (2) }\n    connector = swivel\n" +
                  ok) +
           "end\n",
       {"layout uses undefined attachment sensor", "layout uses undefined connector swivel"}},
      {"undefined branch anchor",
       kObjects +
           Layout(ok + "    branch = {\n" + ok + "        terminal = { anchor = rock }\n    }\n" +
                  ok) +
           "end\n",
       {"layout uses undefined anchor rock"}},
  };
  for (const ResolutionCase &c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    EXPECT_EQ(ReadText(c.text), c.messages.size());
    std::vector<std::string> expected = c.messages;
    // For the case with an undefined anchor and an undefined buoy this makes three expected lines,
    // while the returned count stays at two.
    expected.push_back("error in name resolution");
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(P()->num_errors, c.messages.size()) << "the summary line is not an error";
    // Nodes are not built from a layout whose names did not resolve.
    EXPECT_EQ(P()->num_nodes, 0);
  }
}

TEST_F(Loading, NodeArrayMistakesFailTheLoad) {
  // The fractions add up to 0.5 + 0.4 = 0.9 of the length, and they have to cover all of it. The
  // names are fine, so the load gets past resolution and fails while the nodes are laid out.
  std::string text =
      kObjects +
      Layout("    segment = { length = 100 material = rope nodes = (5, 0.5) (5, 0.4) }\n") +
      "end\n";
  EXPECT_EQ(ReadText(text), 1u);
  // This stage adds no summary line, unlike the parse and the name resolution.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "nodes for segment 1 only cover 0.9 of length");
  EXPECT_EQ(P()->num_nodes, 0);
}

// Every path that cannot be read is refused at once with the reason: a
// FIFO with no writer would block an ordinary open forever, so the test
// would hang rather than fail if it were opened.
TEST_F(Loading, UnreadableFiles) {
  // Nothing ever opens the other end of this FIFO.
  ASSERT_EQ(mkfifo((dir / "fifo.vlo").c_str(), 0600), 0);
  const std::string absent = (dir / "absent.vlo").string();
  const std::string fifo = (dir / "fifo.vlo").string();
  // The first two reasons are the system's own texts, taken from strerror so that they match on
  // any platform. The last two are worded by the loader.
  struct Case {
    fs::path path;
    std::string reason;
  } cases[] = {
      {absent, std::strerror(ENOENT)},
      {dir, std::strerror(EISDIR)},
      {fifo, "not a regular file (a FIFO)"},
      {"/dev/null", "not a regular file (a device)"},
  };
  for (bool cpp : {true, false}) {
    UseCpp(cpp);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.path.string() + (cpp ? " pre-processed" : " read directly"));
      errors.clear();
      EXPECT_EQ(Read(c.path), 1u);
      ASSERT_EQ(errors.size(), 1u);
      // The number in the prefix tells the two routes apart: model(1) with the pre-processor,
      // model(3) when the file is read directly.
      EXPECT_EQ(errors[0], std::string(cpp ? "model(1)" : "model(3)") + ": Unable to open " +
                               c.path.string() + ": " + c.reason);
    }
  }
}

TEST_F(Loading, NoPathOnlyInitialisesTheRecords) {
  ASSERT_EQ(ReadText(kModel), 0u);
  // Values away from the defaults, so that the reset to 200 and 1.0 checked below can be seen.
  s->analysis->stall_limit = 7;
  s->environment->Uscale = 3;
  // Called directly on the filled records. Going through Read would start from new ones and hide
  // whether this call resets anything.
  EXPECT_EQ(ReadModelFile(nullptr, P(), s->analysis, s->environment, 0), 0u);
  EXPECT_EQ(P()->terminal[1], nullptr) << "the earlier layout is released";
  EXPECT_EQ(TreeSize(P()->segment_tree), 0);
  EXPECT_EQ(P()->num_nodes, 0);
  EXPECT_EQ(P()->filename, "");
  EXPECT_EQ(s->analysis->stall_limit, 200);
  EXPECT_EQ(s->environment->Uscale, 1.0);
  // The objects read before stay: the object trees are kept.
  EXPECT_NE(FindMaterial(P()->material_tree, "rope"), nullptr);
}

// --- Comments with and without the pre-processor ---

TEST_F(Loading, LineCommentsNeedThePreprocessor) {
  const std::string block = "/* a block\n   comment */\n" + kModel;
  const std::string line = "// a line comment\n" + kModel;
  // The parser takes block comments itself; the double slash is removed by cpp alone.
  UseCpp(false);
  EXPECT_EQ(ReadText(block), 0u);
  errors.clear();
  // How many errors follow depends on how the parser recovers, so just the first one is checked
  // exactly.
  EXPECT_GE(ReadText(line), 1u);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], (dir / "model.vlo").string() + ":1: syntax error");
  UseCpp(true);
  errors.clear();
  EXPECT_EQ(ReadText(line), 0u);
  EXPECT_EQ(ReadText(block), 0u);
  EXPECT_TRUE(errors.empty());
}

// --- Standard input ---

// Makes the standard input a pipe holding `text` for as long as it lives.
class StdinPipe {
 public:
  // The whole text is written before anybody reads, so it has to fit into the pipe's buffer or the
  // write would block forever; the small models here do. Closing the write end is what lets the
  // reader see the end of the input.
  explicit StdinPipe(const std::string &text) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    // Keeps the real standard input open under another number while descriptor 0 is the pipe.
    saved_ = dup(0);
    dup2(fds[0], 0);
    close(fds[0]);
  }
  // Restoring the descriptor is not enough: the C stream remembers that it reached the end, and
  // without clearerr the next read through stdin could stop at once.
  ~StdinPipe() {
    dup2(saved_, 0);
    close(saved_);
    std::clearerr(stdin);
  }

 private:
  int saved_;
};

TEST_F(Loading, DashReadsTheStandardInput) {
  for (bool cpp : {true, false}) {
    SCOPED_TRACE(cpp ? "pre-processed" : "read directly");
    UseCpp(cpp);
    errors.clear();
    {
      // The inner block ends the pipe's life, and so restores the standard input, before the
      // results are checked and the next pipe is made.
      StdinPipe in(kModel);
      EXPECT_EQ(ReadNamed("-"), 0u);
    }
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(P()->filename, "stdin");
    EXPECT_EQ(P()->num_nodes, 11);
    // Messages name the input "stdin", also through the pre-processor.
    {
      StdinPipe in("materials\n    rope  d = = 1\nend\n");
      EXPECT_EQ(ReadNamed("-"), 1u);
    }
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "stdin:2: syntax error");
  }
}

// --- The pre-processor ---

TEST_F(Loading, IncludesNextToTheModelAndDefinesWork) {
  // A subdirectory, so that the include can't be found by way of the working directory. The loader
  // passes the model's own directory to cpp with -I.
  fs::create_directory(dir / "models");
  WriteFile(dir / "models" / "objects.inc", kObjects);
  std::string text =
      "#include \"objects.inc\"\n"
      "#define LEN 40\n" +
      Layout("    segment = { length = LEN material = rope nodes = (5, 1.0) }\n") + "end\n";
  WriteFile(dir / "models" / "model.vlo", text);
  // The working directory is not the model's.
  ASSERT_EQ(Read(dir / "models" / "model.vlo"), 0u) << (errors.empty() ? "" : errors[0]);
  EXPECT_DOUBLE_EQ(Seg(1)->length, 40);
  EXPECT_NE(FindMaterial(P()->material_tree, "rope"), nullptr);
  EXPECT_DOUBLE_EQ(P()->node[5].s, 40);
}

TEST_F(Loading, MessagesNameTheIncludedFileAndThenTheModelAgain) {
  WriteFile(dir / "objects.inc", "materials\n    rope\n        d = = 1\n");
  std::string text = "#include \"objects.inc\"\nanchors\n    clump wet = = 1\nend\n";
  EXPECT_EQ(ReadText(text), 2u);
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], (dir / "objects.inc").string() + ":3: syntax error");
  EXPECT_EQ(errors[1], (dir / "model.vlo").string() + ":3: syntax error");
}

TEST_F(Loading, ConfiguredIncludeDirectoriesAndDefinitions) {
  fs::create_directory(dir / "lib");
  WriteFile(dir / "lib" / "objects.inc", kObjects);
  const std::string lib = (dir / "lib").string();
  // Both lists end with a null pointer, and the strings must stay alive while they are in use.
  const char *includes[] = {lib.c_str(), nullptr};
  const char *defines[] = {"LEN=25", nullptr};
  SetupCpp(kCpp, includes, defines);
  EXPECT_TRUE(CppEnabled());
  // The model's own directory is missing here because it is added for each load; the failure
  // messages further down show it as a further -I.
  EXPECT_EQ(CppCommand(), "\"/usr/bin/cpp\" -I " + lib + " -D LEN=25");
  std::string text = "#include \"objects.inc\"\n" +
                     Layout("    segment = { length = LEN material = rope nodes = (3, 1.0) }\n") +
                     "end\n";
  ASSERT_EQ(ReadText(text), 0u) << (errors.empty() ? "" : errors[0]);
  EXPECT_DOUBLE_EQ(Seg(1)->length, 25);
}

TEST_F(Loading, MissingIncludeFailsTheLoad) {
  // The pre-processor stops at the missing file, so the text also lacks
  // its "end": a syntax error, then the pre-processor's failure with its
  // own complaint (never its bare exit status, nor text on the terminal).
  std::string text = "#include \"absent.inc\"\n" + kModel;
  // The syntax error and the pre-processor's failure each count as one; the summary is the third
  // message.
  EXPECT_EQ(ReadText(text), 2u);
  ASSERT_EQ(errors.size(), 3u);
  const std::string path = (dir / "model.vlo").string();
  const std::string head =
      "pre-processor \"/usr/bin/cpp\" -I " + dir.string() + " failed on " + path + ": ";
  // The loader's own part is compared exactly. Of cpp's complaint just the stable core is searched
  // for, since the text around it differs between versions.
  EXPECT_EQ(errors[1].substr(0, head.size()), head);
  EXPECT_NE(errors[1].find("absent.inc: No such file or directory"), std::string::npos)
      << errors[1];
  EXPECT_EQ(errors[2], "2 errors found in input");
}

// A stand-in pre-processor: a shell script copying its input and ending
// the way `ending` says.
std::string FakeCpp(const fs::path &dir, const std::string &name, const std::string &ending) {
  // The bare `cat` ignores the arguments it is started with and copies its standard input, so the
  // parser gets the complete model before `ending` runs.
  fs::path path = dir / name;
  WriteFile(path, "#!/bin/sh\ncat\n" + ending + "\n");
  // Without execute permission the script could not be started as a program.
  fs::permissions(path, fs::perms::owner_all);
  return path.string();
}

TEST_F(Loading, PreprocessorFailuresAreErrorsOfTheLoad) {
  struct Case {
    const char *ending;
    // In the second case $$ is the script's own process number: the shell kills itself.
    const char *failure;
  } cases[] = {{"exit 3", "exit status 3"}, {"kill -9 $$", "killed by signal 9"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ending);
    errors.clear();
    std::string program = FakeCpp(dir, "fake-cpp", c.ending);
    SetupCpp(program.c_str(), nullptr, nullptr);
    // The model is complete and correct, so the one error is the way the pre-processor ended. A
    // good parse does not excuse a failed child.
    EXPECT_EQ(ReadText(kModel), 1u);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "pre-processor \"" + program + "\" -I " + dir.string() + " failed on " +
                             (dir / "model.vlo").string() + ": " + c.failure);
    EXPECT_EQ(errors[1], "1 error found in input");
  }
}

// The grammar gives up on a formula nested too deeply, long before the end
// of a large file: the rest of the pre-processor's output must still be
// taken, or the pre-processor would die writing into a closed pipe.
TEST_F(Loading, GrammarStoppingEarlyLeavesThePreprocessorWell) {
  std::string text = "environment\n    depth = " + std::string(20000, '(') + "1\n";
  for (int i = 0; i < 40000; i++) text += "    rho = 1025\n";
  text += "end\n";
  // A second error here would be the pre-processor's, killed by a broken pipe.
  EXPECT_EQ(ReadText(text), 1u);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (dir / "model.vlo").string() + ":2: memory exhausted");
  EXPECT_EQ(errors[1], "1 error found in input");
}

TEST_F(Loading, PreprocessorThatCannotStart) {
  // SetupCpp looks for the program when it is called, so the file has to exist then. Removing it
  // afterwards moves the failure to the moment the child is started.
  std::string program = FakeCpp(dir, "vanishing-cpp", "exit 0");
  SetupCpp(program.c_str(), nullptr, nullptr);
  ASSERT_TRUE(CppEnabled());
  fs::remove(program);
  EXPECT_EQ(ReadText(kModel), 1u);
  // Nothing was parsed, so there is no summary line.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "model(2): Unable to execute " + program + ": " + std::strerror(ENOENT));
}

TEST_F(Loading, MissingProgramDisablesPreprocessing) {
  SetupCpp("/nonexistent/cpp", nullptr, nullptr);
  // The message from the SetUp step was cleared by UseCpp, so this one comes from the call above.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "program /nonexistent/cpp does not exist, pre-processing disabled");
  EXPECT_FALSE(CppEnabled());
  EXPECT_EQ(CppCommand(), "");
  // With no program at all, options alone change nothing.
  const char *defines[] = {"X=1", nullptr};
  // Definitions without a program return 0 and leave pre-processing off.
  EXPECT_EQ(SetupCpp(nullptr, nullptr, defines), 0);
  EXPECT_FALSE(CppEnabled());
  // A bare program name is looked up in PATH.
  SetupCpp("cpp", nullptr, nullptr);
  EXPECT_TRUE(CppEnabled());
}

// Makes `dir` the working directory for as long as it lives.
class WorkingDirectory {
 public:
  // The old directory is saved in the initialiser, before the body changes it. In the test below
  // the object dies at the end of the body, so the process has left the directory before TearDown
  // deletes it.
  explicit WorkingDirectory(const fs::path &dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~WorkingDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

TEST_F(Loading, FileNamesCannotChangeTheCommand) {
  // Names that would go wrong if pasted into a shell command or passed bare: separators and
  // command substitution, both quotes and a backslash, and a name that looks like a cpp option.
  const char *names[] = {
      "a; touch pwned $(touch pwned2) `touch pwned3`.vlo",
      "quotes \" and ' and \\ here.vlo",
      "-I.vlo",
  };
  WorkingDirectory inside(dir);
  for (const char *name : names) {
    SCOPED_TRACE(name);
    errors.clear();
    // Relative name, from inside the directory where an injected command
    // would leave its files.
    WriteFile(dir / name, kModel);
    // ReadNamed passes the name without a directory, so the last one really starts with a dash
    // when it reaches the loader.
    EXPECT_EQ(ReadNamed(name), 0u) << (errors.empty() ? "" : errors[0]);
    EXPECT_EQ(P()->num_nodes, 11);
    // A syntax error shows the name exactly as given.
    WriteFile(dir / name, "materials\n    rope d = = 1\nend\n");
    EXPECT_EQ(ReadNamed(name), 1u);
    ASSERT_FALSE(errors.empty());
    // Quotes and backslashes must come back unescaped, also when the name has passed through the
    // pre-processor's output.
    EXPECT_EQ(errors[0], std::string(name) + ":2: syntax error");
  }
  // Any of these files would show that part of a name had been run as a command.
  for (const char *file : {"pwned", "pwned2", "pwned3"}) EXPECT_FALSE(fs::exists(dir / file));
}

// --- Objects from the caller and from database files ---

TEST_F(Loading, ObjectsSuppliedByTheCaller) {
  // Set on the fixture's present records, which is why ReadModelFile is called directly below:
  // ReadText would free this tree first.
  P()->material_tree = TreeCreate(MaterialCompare);
  Material *cable = CreateMaterial("cable");
  cable->wet = 1;
  TreeInsert(P()->material_tree, cable);
  std::string layout = "    segment = { length = 10 material = cable nodes = (3, 1.0) }\n";
  const fs::path path = dir / "model.vlo";
  WriteFile(path, kObjects + Layout(layout) + "end\n");
  ASSERT_EQ(ReadModelFile(path.c_str(), P(), s->analysis, s->environment, 0), 0u)
      << (errors.empty() ? "" : errors[0]);
  // Compares pointers: the segment refers to the caller's own object, not to a copy.
  EXPECT_EQ(Seg(1)->material, cable);
  EXPECT_EQ(TreeSize(P()->material_tree), 2) << "the file's rope joins the caller's cable";

  // The trees now also hold the file's objects, as trees the caller filled:
  // defining any of them again in the file is a duplicate.
  errors.clear();
  WriteFile(path, kObjects + "materials\n    cable  wet = 5\n" + Layout(layout) + "end\n");
  EXPECT_EQ(ReadModelFile(path.c_str(), P(), s->analysis, s->environment, 0), 4u);
  const std::string at = path.string() + ":";
  const std::vector<std::string> expected = {
      at + "2: material rope is previously defined", at + "4: anchor clump is previously defined",
      at + "6: buoy float is previously defined", at + "8: material cable is previously defined",
      "4 errors found in input"};
  EXPECT_EQ(errors, expected);
  EXPECT_EQ(cable->wet, 1) << "the first definition stands";
}

// Points HOME at the test's directory for as long as it lives.
class TestHome {
 public:
  // The old value is copied into a string because the setenv below may invalidate the pointer
  // getenv returned. `had_` keeps an unset HOME apart from an empty one, so that the destructor
  // can unset it again.
  explicit TestHome(const fs::path &home) {
    const char *old = std::getenv("HOME");
    had_ = old != nullptr;
    if (had_) saved_ = old;
    setenv("HOME", home.c_str(), 1);
  }
  ~TestHome() {
    if (had_)
      setenv("HOME", saved_.c_str(), 1);
    else
      unsetenv("HOME");
  }

 private:
  bool had_;
  std::string saved_;
};

TEST_F(Loading, DatabaseFilesInTheUserDirectory) {
  // Keeps the test away from the real user's databases; the paths below follow HOME.
  TestHome home(dir);
  EXPECT_EQ(DatabaseFilePath(MaterialDatabase), dir.string() + "/.varlo/material.db");
  EXPECT_EQ(DatabaseFilePath(AnchorDatabase), dir.string() + "/.varlo/anchor.db");
  EXPECT_EQ(DatabaseFilePath(ConnectorDatabase), dir.string() + "/.varlo/connect.db");
  EXPECT_EQ(DatabaseFilePath(BuoyDatabase), dir.string() + "/.varlo/buoy.db");
  fs::create_directory(dir / ".varlo");
  // The name holds a slash and a space and so needs quotes. The database uses double ones and the
  // model below single ones, and both must give the same name.
  WriteFile(DatabaseFilePath(MaterialDatabase),
            "materials\n    \"3/8 wire\"\n        category=wire\n        wet=2.5\nend\n");
  WriteFile(DatabaseFilePath(AnchorDatabase), "anchors\n    clump\n        wet=900\nend\n");

  for (bool cpp : {true, false}) {
    SCOPED_TRACE(cpp ? "pre-processed" : "read directly");
    UseCpp(cpp);
    errors.clear();
    // New trees in each round, since the run made below takes them over and frees them.
    Tree *materials = TreeCreate(MaterialCompare), *anchors = TreeCreate(AnchorCompare);
    EXPECT_EQ(ReadDatabaseFile(DatabaseFilePath(MaterialDatabase).c_str(), materials, nullptr,
                               nullptr, nullptr),
              0u);
    EXPECT_EQ(ReadDatabaseFile(DatabaseFilePath(AnchorDatabase).c_str(), nullptr, nullptr, nullptr,
                               anchors),
              0u);
    EXPECT_TRUE(errors.empty());
    Material *wire = FindMaterial(materials, "3/8 wire");
    ASSERT_NE(wire, nullptr);
    EXPECT_EQ(wire->category, "wire");
    EXPECT_DOUBLE_EQ(wire->wet, 2.5);
    ASSERT_NE(FindAnchor(anchors, "clump"), nullptr);

    // A model uses the database objects without defining them.
    Solution *run = CreateSolution();
    // From here on the run owns both trees; freeing them here as well would free them twice.
    run->problem->material_tree = materials;
    run->problem->anchor_tree = anchors;
    std::string text =
        "buoys\n    float  d = 1  m = 100\n" +
        Layout("    segment = { length = 10 material = '3/8 wire' nodes = (3, 1.0) }\n") + "end\n";
    WriteFile(dir / "model.vlo", text);
    EXPECT_EQ(ReadModelFile((dir / "model.vlo").c_str(), run->problem, run->analysis,
                            run->environment, 0),
              0u)
        << (errors.empty() ? "" : errors[0]);
    // The segment must point at the very object read from the database.
    EXPECT_EQ(FindSegment(run->problem->segment_tree, 1)->material, wire);
    FreeSolution(run);  // frees the two trees with it
  }
}

TEST_F(Loading, DatabaseFileFailures) {
  Tree *materials = TreeCreate(MaterialCompare);
  EXPECT_EQ(ReadDatabaseFile((dir / "absent.db").c_str(), materials, nullptr, nullptr, nullptr),
            1u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "database(1): Unable to open " + (dir / "absent.db").string() + ": " +
                           std::strerror(ENOENT));
  errors.clear();
  // A null path is reported as an invalid argument, with NULL in place of the name.
  EXPECT_EQ(ReadDatabaseFile(nullptr, materials, nullptr, nullptr, nullptr), 1u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], std::string("database(1): Unable to open NULL: ") + std::strerror(EINVAL));

  // A FIFO or a directory in place of a database is refused at once.
  ASSERT_EQ(mkfifo((dir / "fifo.db").c_str(), 0600), 0);
  for (bool cpp : {true, false}) {
    UseCpp(cpp);
    errors.clear();
    EXPECT_EQ(ReadDatabaseFile((dir / "fifo.db").c_str(), materials, nullptr, nullptr, nullptr),
              1u);
    EXPECT_EQ(ReadDatabaseFile(dir.c_str(), materials, nullptr, nullptr, nullptr), 1u);
    // Unlike model files, databases give the same prefix number with and without the
    // pre-processor. Two failed reads leave two messages and no summary.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "database(1): Unable to open " + (dir / "fifo.db").string() +
                              ": not a regular file (a FIFO)",
                          "database(1): Unable to open " + dir.string() + ": " +
                              std::strerror(EISDIR)}));
  }

  // Objects of a kind whose tree is none are refused as duplicates; errors
  // in the file are counted and summed up.
  errors.clear();
  WriteFile(dir / "mixed.db", "materials\n    chain wet=1\nbuoys\n    ball d=1\nend\n");
  EXPECT_EQ(ReadDatabaseFile((dir / "mixed.db").c_str(), materials, nullptr, nullptr, nullptr), 1u);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], (dir / "mixed.db").string() + ":4: buoy ball is previously defined");
  EXPECT_EQ(errors[1], "1 error found in input");
  // An error later in the file does not take back objects already read.
  EXPECT_NE(FindMaterial(materials, "chain"), nullptr);
  FreeMaterialTree(materials);
}

}  // namespace
