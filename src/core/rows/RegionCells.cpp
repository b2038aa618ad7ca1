// Region-set cells of the streamed rows (see RegionCells.h); the queries
// are those of Vantrel_regionOverlaps.
#include "RegionCells.h"

#include <algorithm>
#include <climits>

#include "Errors.h"
#include "Reference.h"  // NA_INT

namespace {

enum { STRAND_ANY = 0, STRAND_PLUS = 1, STRAND_MINUS = 2 };

}  // namespace

RegionCells::RegionCells(bool overlap, std::string separator)
    : overlap_(overlap), separator_(std::move(separator)) {}

void RegionCells::AddSet(RegionSetTable table) {
  const std::ptrdiff_t nr = table.rows;
  if (nr >= INT_MAX) fail("regions: %.0f rows are more than the index can take", static_cast<double>(nr));
  sets_.emplace_back();
  Set& set = sets_.back();
  const int chromosomes = static_cast<int>(table.levels.size());
  for (int c = 0; c < chromosomes; ++c) set.code.emplace(std::move(table.levels[c]), c + 1);
  const int *rc = table.chr, *rs = table.start, *re = table.end, *rst = table.strand;
  for (std::ptrdiff_t k = 0; k < nr; ++k) {
    if (rc[k] == vantrel::NA_INT || rc[k] < 1 || rc[k] > chromosomes)
      fail("regions: chromosome code of row %.0f is not one of the set's", k + 1.0);
    if (rs[k] == vantrel::NA_INT || re[k] == vantrel::NA_INT)
      fail("regions: row %.0f has NA as start or end", k + 1.0);
  }
  set.from.assign(static_cast<size_t>(chromosomes) + 1, 0);
  for (std::ptrdiff_t k = 0; k < nr; ++k) ++set.from[rc[k]];
  for (int c = 1; c <= chromosomes; ++c) set.from[c] += set.from[c - 1];
  set.order.resize(static_cast<size_t>(nr));
  {
    std::vector<int> next(set.from.begin(), set.from.end() - 1);
    for (std::ptrdiff_t k = 0; k < nr; ++k) set.order[next[rc[k] - 1]++] = static_cast<int>(k);
  }
  set.bounds.resize(static_cast<size_t>(nr));
  for (std::ptrdiff_t k = 0; k < nr; ++k) {
    const int r = set.order[k];
    set.bounds[k] = TranscriptWindows{rs[r], re[r], rs[r], re[r], rs[r], re[r], rs[r], re[r]};
  }
  set.index.resize(static_cast<size_t>(chromosomes));
  for (int c = 1; c <= chromosomes; ++c) set.index[c - 1].Build(set.bounds, set.from[c - 1], set.from[c] - 1);
  set.strand.assign(rst, rst + nr);
  set.ids = std::move(table.ids);
}

void RegionCells::Append(std::string_view chr, char strand, int start, int end,
                         std::vector<int>& rows, std::string& out) const {
  std::string ids;
  for (size_t s = 0; s < sets_.size(); ++s) {
    if (HitsOf(s, chr, strand, start, end, rows, ids)) {
      out.append("\tTRUE\t");
      out.append(ids);
    } else {
      out.append("\tFALSE\tNA");
    }
  }
}

bool RegionCells::HitsOf(size_t s, std::string_view chr, char strand, int start, int end,
                         std::vector<int>& rows, std::string& ids) const {
  const int ps = strand == '+' ? STRAND_PLUS : strand == '-' ? STRAND_MINUS : STRAND_ANY;
  const Set& set = sets_[s];
  ids.clear();
  {
    rows.clear();
    const auto code = set.code.find(std::string(chr));
    if (code != set.code.end() && !(overlap_ && start > end)) {
      const int lo = std::min(start, end), hi = std::max(start, end);
      set.index[code->second - 1].Overlap(lo, hi, rows);
      size_t kept = 0;
      for (const int k : rows) {
        const TranscriptWindows& x = set.bounds[k];
        if (!overlap_ && !hits(start, end, x.regionStart, x.regionEnd)) continue;
        const int r = set.order[k];
        const int rs = set.strand[r];
        if (ps == STRAND_ANY || rs == STRAND_ANY || ps == rs) rows[kept++] = r;
      }
      rows.resize(kept);
    }
    if (rows.empty()) return false;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k) ids.append(separator_);
      ids.append(set.ids[rows[k]]);
    }
  }
  return true;
}
