// Region-set cells of the streamed rows (see RegionCells.h); the queries
// are those of Vantrel_regionOverlaps.
#include "RegionCells.h"

#include <algorithm>
#include <climits>

#include "Numbers.h"
#include "Strings.h"

namespace {

enum { STRAND_ANY = 0, STRAND_PLUS = 1, STRAND_MINUS = 2 };

SEXP PartOf(SEXP set, R_xlen_t k, int type, const char* what) {
  if (TYPEOF(set) != VECSXP || XLENGTH(set) != 6)
    Rcpp::stop("internal error: a region set must be a list of 6");
  SEXP x = VECTOR_ELT(set, k);
  if (TYPEOF(x) != type) Rcpp::stop("internal error: the region set's %s has the wrong type", what);
  return x;
}

}  // namespace

RegionCells::RegionCells(SEXP sets, bool overlap, std::string separator)
    : overlap_(overlap), separator_(std::move(separator)) {
  if (Rf_isNull(sets)) return;
  if (TYPEOF(sets) != VECSXP) Rcpp::stop("internal error: the region sets must be a list");
  sets_.resize(static_cast<size_t>(XLENGTH(sets)));
  for (R_xlen_t s = 0; s < XLENGTH(sets); ++s) {
    SEXP x = VECTOR_ELT(sets, s);
    SEXP levels = PartOf(x, 0, STRSXP, "levels"), chr = PartOf(x, 1, INTSXP, "chr"),
         start = PartOf(x, 2, INTSXP, "start"), end = PartOf(x, 3, INTSXP, "end"),
         strand = PartOf(x, 4, INTSXP, "strand"), ids = PartOf(x, 5, STRSXP, "id");
    const R_xlen_t nr = XLENGTH(chr);
    if (XLENGTH(start) != nr || XLENGTH(end) != nr || XLENGTH(strand) != nr || XLENGTH(ids) != nr)
      Rcpp::stop("internal error: the region set's columns differ in length");
    if (nr >= INT_MAX) Rcpp::stop("regions: %.0f rows are more than the index can take", static_cast<double>(nr));
    Set& set = sets_[s];
    const int chromosomes = static_cast<int>(XLENGTH(levels));
    for (int c = 0; c < chromosomes; ++c)
      set.code.emplace(vantrel::charText(STRING_ELT(levels, c)), c + 1);
    const int *rc = INTEGER(chr), *rs = INTEGER(start), *re = INTEGER(end), *rst = INTEGER(strand);
    for (R_xlen_t k = 0; k < nr; ++k) {
      if (rc[k] == NA_INTEGER || rc[k] < 1 || rc[k] > chromosomes)
        Rcpp::stop("regions: chromosome code of row %.0f is not one of the set's", k + 1.0);
      if (rs[k] == NA_INTEGER || re[k] == NA_INTEGER)
        Rcpp::stop("regions: row %.0f has NA as start or end", k + 1.0);
    }
    set.from.assign(static_cast<size_t>(chromosomes) + 1, 0);
    for (R_xlen_t k = 0; k < nr; ++k) ++set.from[rc[k]];
    for (int c = 1; c <= chromosomes; ++c) set.from[c] += set.from[c - 1];
    set.order.resize(static_cast<size_t>(nr));
    {
      std::vector<int> next(set.from.begin(), set.from.end() - 1);
      for (R_xlen_t k = 0; k < nr; ++k) set.order[next[rc[k] - 1]++] = static_cast<int>(k);
    }
    set.bounds.resize(static_cast<size_t>(nr));
    for (R_xlen_t k = 0; k < nr; ++k) {
      const int r = set.order[k];
      set.bounds[k] = TranscriptWindows{rs[r], re[r], rs[r], re[r], rs[r], re[r], rs[r], re[r]};
    }
    set.index.resize(static_cast<size_t>(chromosomes));
    for (int c = 1; c <= chromosomes; ++c) set.index[c - 1].Build(set.bounds, set.from[c - 1], set.from[c] - 1);
    set.strand.assign(rst, rst + nr);
    set.ids.resize(static_cast<size_t>(nr));
    for (R_xlen_t k = 0; k < nr; ++k) set.ids[k] = vantrel::charText(STRING_ELT(ids, k));
  }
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
