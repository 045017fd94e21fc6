// Object trees: ordering, duplicates, neighbours and stoppable walks.
#include "model/Tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

namespace {

// Checks an ordered tree of caller-owned ints through the comparator and the walk callback below.
// Each test builds its own tree, fills it with addresses of local ints and destroys it at the end.
// Results are compared as addresses, not values, so a test can tell which of two equal elements
// came back. Walks pass a Walk record through the void pointer argument, which both controls the
// callback and collects what it saw.
int IntCompare(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  // Gives -1, 0 or 1; a plain x - y could overflow for ints of opposite sign.
  return (x > y) - (x < y);
}

// Collects the walk into a vector; stops (returning `stop_value`) when the
// element equals `stop_at`.
struct Walk {
  std::vector<int> seen;
  // No test inserts -1, so a default Walk runs to the end.
  int stop_at = -1;
  int stop_value = 1;
};

int Collect(void *element, void *arg) {
  auto *walk = static_cast<Walk *>(arg);
  int v = *static_cast<int *>(element);
  // Recorded before the stop test, so the stopping element is part of `seen`.
  walk->seen.push_back(v);
  return v == walk->stop_at ? walk->stop_value : 0;
}

TEST(Tree, WalksInAscendingOrderWhateverTheInsertionOrder) {
  std::vector<int> values(200);
  std::iota(values.begin(), values.end(), 0);
  // The fixed seed repeats the same insertion order on each run.
  std::shuffle(values.begin(), values.end(), std::mt19937(7));
  Tree *t = TreeCreate(IntCompare);
  // The tree hands back these addresses, so `values` must not reallocate while it is in use.
  for (int &v : values) ASSERT_EQ(TreeInsert(t, &v), &v);
  EXPECT_EQ(TreeSize(t), 200);
  Walk walk;
  EXPECT_EQ(TreeSetAndIterate(t, Collect, &walk), 0);
  std::vector<int> expected(200);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(walk.seen, expected);
  TreeDestroy(t);
}

TEST(Tree, DuplicateReturnsTheFirstElementAndIsNotCounted) {
  int first = 5, second = 5, other = 6;
  Tree *t = TreeCreate(IntCompare);
  EXPECT_EQ(TreeInsert(t, &first), &first);
  EXPECT_EQ(TreeInsert(t, &second), &first);
  EXPECT_EQ(TreeInsert(t, &other), &other);
  EXPECT_EQ(TreeSize(t), 2);
  int key = 5;
  EXPECT_EQ(TreeSearch(t, &key), &first);
  TreeDestroy(t);
}

TEST(Tree, NeighboursAndMissingKeys) {
  int v[] = {10, 20, 30};
  Tree *t = TreeCreate(IntCompare);
  for (int &x : v) TreeInsert(t, &x);
  int k10 = 10, k20 = 20, k30 = 30, k25 = 25;
  EXPECT_EQ(TreePredecessor(t, &k20), &v[0]);
  EXPECT_EQ(TreeSuccessor(t, &k20), &v[2]);
  EXPECT_EQ(TreePredecessor(t, &k10), nullptr);
  EXPECT_EQ(TreeSuccessor(t, &k30), nullptr);
  // 25 lies between 20 and 30, yet has no successor: the key itself must be in the tree.
  EXPECT_EQ(TreeSuccessor(t, &k25), nullptr);
  EXPECT_EQ(TreeSearch(t, &k25), nullptr);
  EXPECT_EQ(TreeFirst(t), &v[0]);
  EXPECT_EQ(TreeLast(t), &v[2]);
  EXPECT_EQ(TreeDelete(t, &k20), &v[1]);
  // With 20 gone, the successor of 10 is 30.
  EXPECT_EQ(TreeSuccessor(t, &k10), &v[2]);
  EXPECT_EQ(TreeSize(t), 2);
  TreeDestroy(t);
}

TEST(Tree, WalkStopsAtFirstNonZeroAndReturnsIt) {
  int v[] = {1, 2, 3, 4, 5};
  Tree *t = TreeCreate(IntCompare);
  for (int &x : v) TreeInsert(t, &x);
  Walk walk;
  walk.stop_at = 3;
  walk.stop_value = 7;
  EXPECT_EQ(TreeSetAndIterate(t, Collect, &walk), 7);
  EXPECT_EQ(walk.seen, (std::vector<int>{1, 2, 3}));
  TreeDestroy(t);
}

TEST(Tree, EmptyAndNullTrees) {
  Tree *t = TreeCreate(IntCompare);
  Walk walk;
  EXPECT_EQ(TreeSetAndIterate(t, Collect, &walk), 0);
  EXPECT_TRUE(walk.seen.empty());
  EXPECT_EQ(TreeFirst(t), nullptr);
  TreeDestroy(t);

  Tree *fresh = TreeCreate(IntCompare);
  EXPECT_EQ(TreeIterate(fresh), -1) << "no iterator set";
  TreeDestroy(fresh);

  int x = 1;
  EXPECT_EQ(TreeCreate(nullptr), nullptr);
  EXPECT_EQ(TreeInsert(nullptr, &x), nullptr);
  EXPECT_EQ(TreeSearch(nullptr, &x), nullptr);
  EXPECT_EQ(TreeSize(nullptr), -1);
  EXPECT_EQ(TreeSetIterator(nullptr, Collect, nullptr), -1);
  EXPECT_EQ(TreeIterate(nullptr), -1);
  EXPECT_EQ(TreeDestroy(nullptr), -1);
}

}  // namespace
