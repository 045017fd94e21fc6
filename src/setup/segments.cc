// The segments of a layout as one list. See segments.h for the contract.
#include "setup/segments.h"

#include "model/Tree.h"

namespace {

// Append every element of `tree`, in order, to the list `arg`.
int Append(void *element, void *arg) {
  static_cast<Array1<Segment *> *>(arg)->push_back(static_cast<Segment *>(element));
  return 0;
}

}  // namespace

Array1<Segment *> BuildSegmentArray(const Problem *problem, int *count, bool with_branches) {
  Array1<Segment *> list;
  if (problem) {
    if (problem->segment_tree) TreeSetAndIterate(problem->segment_tree, Append, &list);
    if (with_branches && problem->branch_segment_tree)
      TreeSetAndIterate(problem->branch_segment_tree, Append, &list);
  }
  if (count) *count = static_cast<int>(list.size());
  return list;
}
