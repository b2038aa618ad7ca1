// An index of a group's search windows, for the location variant.
#ifndef VANTREL_WINDOWINDEX_H
#define VANTREL_WINDOWINDEX_H

#include <cstddef>
#include <vector>

#include "Windows.h"

// The search windows [regionStart, regionEnd) of one group's transcripts as
// an implicit interval tree: the windows sorted by start, node i at level
// (number of trailing 1 bits of i), each node also holding the largest end
// in its subtree. Stab(x) finds the windows that hold x in O(log n + k).
// Windows with start >= end hold no position and are left out.
class WindowIndex {
 public:
  WindowIndex() : top(-1), built(false) {}
  bool IsBuilt() const { return built; }
  // Marks the index as not built; its memory is kept for the next Build.
  void Clear() { built = false; }
  size_t Bytes() const { return nodes.capacity() * sizeof(Node) + open.capacity() * sizeof(int); }
  void Build(const std::vector<TranscriptWindows>& windows, int first, int last);
  // Appends the transcript rows whose window holds position x, in no order.
  void Stab(int x, std::vector<int>& rows) const { Overlap(x, x, rows); }
  // Appends the transcript rows whose window shares a position with [a, b]
  // (a <= b), each once, in no order.
  void Overlap(int a, int b, std::vector<int>& rows) const;
  // The same as Overlap for a run of queries whose a never decreases: a
  // sweep along the windows in start order that keeps the windows still
  // open. ResetSweep starts a new run.
  void ResetSweep() {
    next = 0;
    open.clear();
  }
  void Sweep(int a, int b, std::vector<int>& rows);

 private:
  struct Node {
    int start;
    int end;     // exclusive
    int maxEnd;  // largest end in the subtree rooted here
    int row;     // transcript row
  };
  std::vector<Node> nodes;  // ascending start
  int top;                  // level of the root; -1 when empty
  bool built;
  size_t next = 0;          // sweep: first window not yet admitted
  std::vector<int> open;    // sweep: admitted windows that end after the last a
};

#endif
