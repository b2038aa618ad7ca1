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
// Windows with start >= end hold no position and are left out. Once built
// it is only read: the walk of a query is kept on its stack, and a run of
// queries in ascending order keeps its place in a WindowSweep of its own.
class WindowIndex {
 public:
  WindowIndex() : top(-1), built(false) {}
  bool IsBuilt() const { return built; }
  // Marks the index as not built; its memory is kept for the next Build.
  void Clear() { built = false; }
  size_t Bytes() const { return nodes.capacity() * sizeof(Node); }
  void Build(const std::vector<TranscriptWindows>& windows, int first, int last);
  // Appends the transcript rows whose window holds position x, in no order.
  void Stab(int x, std::vector<int>& rows) const { Overlap(x, x, rows); }
  // Appends the transcript rows whose window shares a position with [a, b]
  // (a <= b), each once, in no order.
  void Overlap(int a, int b, std::vector<int>& rows) const;

 private:
  friend class WindowSweep;
  struct Node {
    int start;
    int end;     // exclusive
    int maxEnd;  // largest end in the subtree rooted here
    int row;     // transcript row
  };
  std::vector<Node> nodes;  // ascending start
  int top;                  // level of the root; -1 when empty
  bool built;
};

// The place of a run of queries on one WindowIndex whose a never decreases:
// Sweep gives what Overlap gives, walking along the windows in start order
// and keeping those still open. Reset starts a new run.
class WindowSweep {
 public:
  void Reset() {
    next_ = 0;
    open_.clear();
  }
  void Sweep(const WindowIndex& index, int a, int b, std::vector<int>& rows);

 private:
  size_t next_ = 0;         // first window not yet admitted
  std::vector<int> open_;   // admitted windows that end after the last a
};

#endif
