// Object trees: ordered containers of opaque elements.
//
// A model keeps its named objects (materials, buoys, anchors, connectors)
// ordered by name and its layout pieces (segments, branches) ordered by
// number in `Tree`s. A tree orders its elements with the comparison function
// it was created with; an element comparing equal to one already present is
// never stored twice. It does not own its elements: `TreeDestroy` releases
// the tree and leaves the elements to their owner.
//
// Functions taking a tree accept null and then return the "none" result
// given beside them (null, -1).
#ifndef VARLO_MODEL_TREE_H
#define VARLO_MODEL_TREE_H

// Order of two elements: negative, 0 or positive as a is before, equal to
// or after b.
typedef int (*TreeCompare)(const void *a, const void *b);
// Called for each element of a walk with the walk's argument; a non-zero
// return stops the walk.
typedef int (*TreeIterator)(void *element, void *arg);

struct Tree;

// A new empty tree ordered by `compare`; null when `compare` is null.
Tree *TreeCreate(TreeCompare compare);
// Store `element`; returns it, or the element already present that compares
// equal (nothing is stored then), or null for a null tree.
void *TreeInsert(Tree *tree, void *element);
// The element equal to `key`, or null.
void *TreeSearch(Tree *tree, const void *key);
// Remove the element equal to `key` and return it, or null when absent.
void *TreeDelete(Tree *tree, const void *key);
// Number of elements; -1 for a null tree.
int TreeSize(const Tree *tree);
// The element just before / after the one equal to `key`; null when `key`
// is absent or has no neighbour on that side.
void *TreePredecessor(Tree *tree, const void *key);
void *TreeSuccessor(Tree *tree, const void *key);
// The first / last element in order, or null for an empty or null tree.
void *TreeFirst(Tree *tree);
void *TreeLast(Tree *tree);
// Store the walk callback and its argument; 0, or -1 for a null tree.
int TreeSetIterator(Tree *tree, TreeIterator fn, void *arg);
// Walk in ascending order; returns the first non-zero callback result, 0
// when every element was visited, -1 for a null tree or no callback.
int TreeIterate(Tree *tree);
// TreeSetIterator then TreeIterate.
int TreeSetAndIterate(Tree *tree, TreeIterator fn, void *arg);
// Release the tree (not its elements); 0, or -1 for a null tree.
int TreeDestroy(Tree *tree);

#endif
