// The segment list of a layout: main line in order, then branch segments,
// rebuilt on every call.
#include "setup/segments.h"

#include <gtest/gtest.h>

#include <string>

#include "input/problem.h"

namespace {

TEST(BuildSegmentArray, MainLineThenBranches) {
  // The subsurface example sets values through pre-processor macros.
  SetupCpp("/usr/bin/cpp", nullptr, nullptr);
  Solution *s = CreateSolution();
  std::string path = std::string(VARLO_SOURCE_DIR) + "/examples/branch.vlo";
  ASSERT_EQ(ReadModelFile(path.c_str(), s->problem, s->analysis, s->environment, 0), 0u);

  // The example: 60 m and 180 m of wire on the main line, a 30 m branch.
  int count = -1;
  Array1<Segment *> main = BuildSegmentArray(s->problem, &count, false);
  ASSERT_EQ(count, 2);
  EXPECT_DOUBLE_EQ(main[1]->length, 60);
  EXPECT_DOUBLE_EQ(main[2]->length, 180);

  Array1<Segment *> all = BuildSegmentArray(s->problem, &count, true);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(all[1], main[1]);
  EXPECT_EQ(all[2], main[2]);
  EXPECT_DOUBLE_EQ(all[3]->length, 30);

  // A second model in the same process gets its own list.
  Solution *other = CreateSolution();
  path = std::string(VARLO_SOURCE_DIR) + "/examples/subsurface.vlo";
  ASSERT_EQ(ReadModelFile(path.c_str(), other->problem, other->analysis, other->environment, 0),
            0u);
  Array1<Segment *> theirs = BuildSegmentArray(other->problem, &count, true);
  EXPECT_EQ(count, 3);
  for (Segment *seg : theirs) EXPECT_NE(seg, all[1]);
  FreeSolution(other);
  FreeSolution(s);

  EXPECT_EQ(BuildSegmentArray(nullptr, &count, true).size(), 0u);
  EXPECT_EQ(count, 0);
}

}  // namespace
