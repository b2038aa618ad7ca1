// The sorted TSS sites of a group and the nearest of them to a probe.
#include "NearestTss.h"

#include <algorithm>

void TssIndex::Build(const std::vector<int>& tss, int first, int last) {
  sites.clear();
  mins.clear();
  cursor = 0;
  if (last >= first) sites.reserve(static_cast<size_t>(last - first) + 1);
  for (int t = first; t <= last; ++t) sites.push_back(Site{tss[t], t, t});
  std::sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) {
    return a.pos < b.pos || (a.pos == b.pos && a.row < b.row);
  });
  const size_t n = sites.size();
  for (size_t i = 1; i < n; ++i)
    if (sites[i].pos == sites[i - 1].pos) sites[i].runRow = sites[i - 1].runRow;
  for (size_t width = 2; width <= n; width <<= 1) {
    std::vector<int> level(n - width + 1);
    const size_t half = width >> 1;
    for (size_t i = 0; i + width <= n; ++i) {
      const int a = mins.empty() ? sites[i].row : mins.back()[i];
      const int b = mins.empty() ? sites[i + half].row : mins.back()[i + half];
      level[i] = std::min(a, b);
    }
    mins.push_back(std::move(level));
  }
  built = true;
}

int TssIndex::LowestRow(size_t from, size_t to) const {
  const size_t len = to - from;
  if (len == 1) return sites[from].row;
  int k = 0;
  while ((static_cast<size_t>(2) << k) <= len) ++k;  // 2^k <= len < 2^(k+1)
  const std::vector<int>& level = mins[k - 1];
  return std::min(level[from], level[to - (static_cast<size_t>(1) << k)]);
}

int TssIndex::Nearest(int lo, int hi, bool ordered, int64_t& gap) {
  const size_t n = sites.size();
  if (n == 0) return -1;
  const auto below = [](const Site& s, int x) { return s.pos < x; };
  size_t i;
  if (ordered) {
    while (cursor < n && sites[cursor].pos < lo) ++cursor;
    i = cursor;
  } else {
    i = static_cast<size_t>(std::lower_bound(sites.begin(), sites.end(), lo, below) - sites.begin());
  }
  if (i < n && sites[i].pos <= hi) {
    // Sites inside the probe: all at distance 0.
    const auto above = [](int x, const Site& s) { return x < s.pos; };
    const size_t j = static_cast<size_t>(
        std::upper_bound(sites.begin() + i, sites.end(), hi, above) - sites.begin());
    gap = 0;
    return LowestRow(i, j);
  }
  // The nearest site on each side: the run of sites at the position just
  // below lo, and the site at i (the first, so the lowest row, of its run).
  int64_t left = -1, right = -1;
  int leftRow = -1, rightRow = -1;
  if (i > 0) {
    left = static_cast<int64_t>(lo) - sites[i - 1].pos;
    leftRow = sites[i - 1].runRow;
  }
  if (i < n) {
    right = static_cast<int64_t>(sites[i].pos) - hi;
    rightRow = sites[i].row;
  }
  if (right < 0 || (left >= 0 && (left < right || (left == right && leftRow < rightRow)))) {
    gap = left;
    return leftRow;
  }
  gap = right;
  return rightRow;
}
