// The interval index of a group's search windows: build, stab, sweep.
#include "WindowIndex.h"

#include <algorithm>

void WindowIndex::Build(const std::vector<TranscriptWindows>& w, int first, int last) {
  built = false;
  nodes.clear();
  top = -1;
  // Rows are visited in ascending order, so the nodes are already in
  // (start, row) order when the starts do not decrease, as they do not for
  // a reference sorted by start with equal reaches on both strands.
  bool ordered = true;
  if (last >= first) nodes.reserve(static_cast<size_t>(last - first) + 1);
  for (int t = first; t <= last; ++t) {
    const int rs = w[t].regionStart, re = w[t].regionEnd;
    if (!(rs < re)) continue;
    if (!nodes.empty() && rs < nodes.back().start) ordered = false;
    nodes.push_back(Node{rs, re, re, t});
  }
  if (!ordered)
    std::sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) {
      return a.start < b.start || (a.start == b.start && a.row < b.row);
    });
  const size_t n = nodes.size();
  if (n == 0) {
    built = true;
    return;
  }
  // Leaves are the even positions. Going up, a node's right subtree may be
  // cut off by the end of the array; `lastMax` is the largest end of the
  // part that exists, carried along the rightmost path.
  size_t lastI = 0;
  int lastMax = 0;
  for (size_t i = 0; i < n; i += 2) {
    lastI = i;
    lastMax = nodes[i].maxEnd = nodes[i].end;
  }
  int k = 1;
  for (; (static_cast<size_t>(1) << k) <= n; ++k) {
    const size_t x = static_cast<size_t>(1) << (k - 1), i0 = (x << 1) - 1, step = x << 2;
    for (size_t i = i0; i < n; i += step) {
      const int left = nodes[i - x].maxEnd;
      const int right = i + x < n ? nodes[i + x].maxEnd : lastMax;
      nodes[i].maxEnd = std::max(nodes[i].end, std::max(left, right));
    }
    lastI = (lastI >> k & 1) ? lastI - x : lastI + x;
    if (lastI < n && nodes[lastI].maxEnd > lastMax) lastMax = nodes[lastI].maxEnd;
  }
  top = k - 1;
  built = true;
}

void WindowIndex::Overlap(int a, int b, std::vector<int>& rows) const {
  if (top < 0) return;
  struct Frame {
    size_t node;
    int level;
    bool leftDone;
  };
  Frame stack[64];
  int depth = 0;
  const size_t n = nodes.size();
  stack[depth++] = Frame{(static_cast<size_t>(1) << top) - 1, top, false};
  while (depth > 0) {
    const Frame z = stack[--depth];
    if (z.level <= 3) {
      // Small subtree: a plain scan of its positions in start order.
      const size_t i0 = z.node >> z.level << z.level;
      size_t i1 = i0 + (static_cast<size_t>(1) << (z.level + 1)) - 1;
      if (i1 > n) i1 = n;
      for (size_t i = i0; i < i1 && nodes[i].start <= b; ++i)
        if (a < nodes[i].end) rows.push_back(nodes[i].row);
    } else if (!z.leftDone) {
      const size_t y = z.node - (static_cast<size_t>(1) << (z.level - 1));
      stack[depth++] = Frame{z.node, z.level, true};
      if (y >= n || nodes[y].maxEnd > a) stack[depth++] = Frame{y, z.level - 1, false};
    } else if (z.node < n && nodes[z.node].start <= b) {
      if (a < nodes[z.node].end) rows.push_back(nodes[z.node].row);
      stack[depth++] = Frame{z.node + (static_cast<size_t>(1) << (z.level - 1)), z.level - 1, false};
    }
  }
}

void WindowSweep::Sweep(const WindowIndex& index, int a, int b, std::vector<int>& rows) {
  const std::vector<WindowIndex::Node>& nodes = index.nodes;
  std::vector<int>& open = open_;
  while (next_ < nodes.size() && nodes[next_].start <= b) open.push_back(static_cast<int>(next_++));
  // A window that ends at or before a holds no position of this query or
  // of any later one; an earlier query with a larger b may have admitted
  // windows that start after this b.
  size_t kept = 0;
  for (size_t k = 0; k < open.size(); ++k) {
    const WindowIndex::Node& w = nodes[open[k]];
    if (w.end <= a) continue;
    open[kept++] = open[k];
    if (w.start <= b) rows.push_back(w.row);
  }
  open.resize(kept);
}
