// Object trees over std::set: a red-black tree with a comparison given at
// run time. Elements are stored as pointers; the comparator wraps the
// tree's comparison function.
#include "model/Tree.h"

#include <new>
#include <set>

namespace {

// Turns the three-way result into the strict "less than" that std::set needs. Two elements count
// as equal when neither orders before the other, so `compare` must be consistent when its
// arguments are swapped.
struct ElementLess {
  TreeCompare compare;
  bool operator()(const void *a, const void *b) const { return compare(a, b) < 0; }
};

}  // namespace

struct Tree {
  // The set never re-sorts, so whatever the comparison reads in an element must not change while
  // it is stored.
  std::set<const void *, ElementLess> elements;
  TreeIterator iterator = nullptr;
  void *arg = nullptr;
  explicit Tree(TreeCompare c) : elements(ElementLess{c}) {}
};

Tree *TreeCreate(TreeCompare compare) {
  if (!compare) return nullptr;
  return new (std::nothrow) Tree(compare);
}

void *TreeInsert(Tree *tree, void *element) {
  if (!tree) return nullptr;
  // On a duplicate, `it` points at the element already stored, so a result other than `element`
  // tells the caller that nothing was added.
  auto [it, inserted] = tree->elements.insert(element);
  (void)inserted;
  return const_cast<void *>(*it);
}

void *TreeSearch(Tree *tree, const void *key) {
  if (!tree) return nullptr;
  // `key` goes to the comparison as if it were an element, so it needs the fields the comparison
  // reads.
  auto it = tree->elements.find(key);
  return it == tree->elements.end() ? nullptr : const_cast<void *>(*it);
}

void *TreeDelete(Tree *tree, const void *key) {
  if (!tree) return nullptr;
  auto it = tree->elements.find(key);
  if (it == tree->elements.end()) return nullptr;
  // Read before the erase, which invalidates `it`.
  void *element = const_cast<void *>(*it);
  tree->elements.erase(it);
  return element;
}

int TreeSize(const Tree *tree) {
  return tree ? static_cast<int>(tree->elements.size()) : -1;
}

void *TreePredecessor(Tree *tree, const void *key) {
  if (!tree) return nullptr;
  auto it = tree->elements.find(key);
  // Stepping back from begin() is undefined, so the first element is ruled out here.
  if (it == tree->elements.end() || it == tree->elements.begin()) return nullptr;
  return const_cast<void *>(*std::prev(it));
}

void *TreeSuccessor(Tree *tree, const void *key) {
  if (!tree) return nullptr;
  auto it = tree->elements.find(key);
  // `++it` runs only for a found key. With 1, 2, 3 stored, key 2 steps to 3 and key 3 reaches the
  // end, giving null.
  if (it == tree->elements.end() || ++it == tree->elements.end()) return nullptr;
  return const_cast<void *>(*it);
}

void *TreeFirst(Tree *tree) {
  if (!tree || tree->elements.empty()) return nullptr;
  return const_cast<void *>(*tree->elements.begin());
}

void *TreeLast(Tree *tree) {
  if (!tree || tree->elements.empty()) return nullptr;
  return const_cast<void *>(*tree->elements.rbegin());
}

int TreeSetIterator(Tree *tree, TreeIterator fn, void *arg) {
  if (!tree) return -1;
  // A null `fn` is accepted and clears the callback; TreeIterate then returns -1.
  tree->iterator = fn;
  tree->arg = arg;
  return 0;
}

int TreeIterate(Tree *tree) {
  if (!tree || !tree->iterator) return -1;
  // The callback must not insert into or delete from the tree it walks.
  for (const void *element : tree->elements) {
    int status = tree->iterator(const_cast<void *>(element), tree->arg);
    if (status) return status;
  }
  return 0;
}

int TreeSetAndIterate(Tree *tree, TreeIterator fn, void *arg) {
  // The callback and `arg` stay stored afterwards, so `arg` must outlive any later TreeIterate
  // that uses it.
  if (TreeSetIterator(tree, fn, arg)) return -1;
  return TreeIterate(tree);
}

int TreeDestroy(Tree *tree) {
  if (!tree) return -1;
  // Destroying the set never calls the comparison, so the elements may already have been freed.
  delete tree;
  return 0;
}
