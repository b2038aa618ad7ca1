// Region sets: which regions of a set (enhancers, CpG islands, any BED)
// each probe hits, by the run's rule, through one window index per
// chromosome of the set.
#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"
#include "WindowIndex.h"
#include "Windows.h"

namespace {

enum { STRAND_ANY = 0, STRAND_PLUS = 1, STRAND_MINUS = 2 };

// A probe on strand p may hit a region on strand r: either is "*", or both
// are the same.
inline bool strandsMeet(int p, int r) { return p == STRAND_ANY || r == STRAND_ANY || p == r; }

}  // namespace

// The set: per region its chromosome (1-based code), its half-open bounds
// [start, end), its strand (0 "*", 1 "+", 2 "-") and its id. The probes:
// per probe its chromosome's code in the set (NA: none of the set's), its
// first and last base and its strand code. overlap: TRUE for the overlap
// rule (any base of the probe in the region), FALSE for the end-point rule
// (its first or its last base in it). Returns list(hit = logical per probe,
// ids = the ids of the regions hit, in set order, joined by `sep`, NA when
// none).
SEXP nativeRegionOverlaps(SEXP setChr, SEXP setStart, SEXP setEnd, SEXP setStrand,
                                       SEXP setIds, SEXP probeChr, SEXP probeStart,
                                       SEXP probeEnd, SEXP probeStrand, SEXP overlap, SEXP sep) {
  BEGIN_RCPP
  Rcpp::IntegerVector rc(setChr), rs(setStart), re(setEnd), rst(setStrand);
  Rcpp::CharacterVector ids(setIds);
  Rcpp::IntegerVector pc(probeChr), ps(probeStart), pe(probeEnd), pst(probeStrand);
  const bool overlapRule = Rcpp::as<bool>(overlap);
  const std::string joiner = Rcpp::as<std::string>(sep);
  const R_xlen_t nr = rc.size(), np = pc.size();
  vantrel::checkLength("regions", "start", rs.size(), "chr", nr);
  vantrel::checkLength("regions", "end", re.size(), "chr", nr);
  vantrel::checkLength("regions", "strand", rst.size(), "chr", nr);
  vantrel::checkLength("regions", "ids", ids.size(), "chr", nr);
  vantrel::checkLength("probes", "start", ps.size(), "chr", np);
  vantrel::checkLength("probes", "end", pe.size(), "chr", np);
  vantrel::checkLength("probes", "strand", pst.size(), "chr", np);
  if (nr >= INT_MAX) fail("regions: %.0f rows are more than the index can take", static_cast<double>(nr));

  // Regions by chromosome, set order within one: region k of the sorted
  // order is set row order[k]; chromosome c holds sorted rows
  // [from[c - 1], from[c]).
  int chromosomes = 0;
  for (R_xlen_t k = 0; k < nr; ++k) {
    if (rc[k] == NA_INTEGER || rc[k] < 1) fail("regions: chromosome code of row %.0f is not positive", k + 1.0);
    if (rs[k] == NA_INTEGER || re[k] == NA_INTEGER) fail("regions: row %.0f has NA as start or end", k + 1.0);
    chromosomes = std::max(chromosomes, rc[k]);
  }
  std::vector<int> from(static_cast<size_t>(chromosomes) + 1, 0);
  for (R_xlen_t k = 0; k < nr; ++k) ++from[rc[k]];
  for (int c = 1; c <= chromosomes; ++c) from[c] += from[c - 1];
  std::vector<int> order(static_cast<size_t>(nr));
  {
    std::vector<int> next(from.begin(), from.end() - 1);
    for (R_xlen_t k = 0; k < nr; ++k) order[next[rc[k] - 1]++] = static_cast<int>(k);
  }
  std::vector<TranscriptWindows> bounds(static_cast<size_t>(nr));
  for (R_xlen_t k = 0; k < nr; ++k) {
    TranscriptWindows& w = bounds[k];
    const int r = order[k];
    w = TranscriptWindows{rs[r], re[r], rs[r], re[r], rs[r], re[r], rs[r], re[r]};
  }
  std::vector<WindowIndex> index(static_cast<size_t>(chromosomes));

  // The probes on the set's chromosomes, visited by chromosome and start:
  // neighbouring probes then read the same part of the index, and one sweep
  // along each chromosome's regions serves its probes.
  struct Visit {
    uint64_t key;  // chromosome code, then the lower end (order-preserving as unsigned)
    int row;
  };
  std::vector<Visit> visits;
  visits.reserve(static_cast<size_t>(np));
  bool ordered = true;
  for (R_xlen_t i = 0; i < np; ++i) {
    const int c = pc[i];
    if (c == NA_INTEGER || c < 1 || c > chromosomes) continue;
    if (ps[i] == NA_INTEGER || pe[i] == NA_INTEGER) fail("probes: row %.0f has NA as start or end", i + 1.0);
    const int lo = std::min(ps[i], pe[i]);
    const uint64_t key = static_cast<uint64_t>(c) << 32 | (static_cast<uint32_t>(lo) ^ 0x80000000u);
    if (!visits.empty() && key < visits.back().key) ordered = false;
    visits.push_back(Visit{key, static_cast<int>(i)});
  }
  if (!ordered)
    std::stable_sort(visits.begin(), visits.end(),
                     [](const Visit& x, const Visit& y) { return x.key < y.key; });

  Rcpp::LogicalVector hit(np);
  std::fill(hit.begin(), hit.end(), FALSE);
  Rcpp::CharacterVector joined(np, NA_STRING);
  std::vector<int> rows;
  rows.reserve(64);
  std::string text;
  int swept = 0;  // the chromosome whose sweep is under way
  WindowSweep cursor;
  for (size_t v = 0; v < visits.size(); ++v) {
    if ((v & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const R_xlen_t i = visits[v].row;
    const int c = pc[i];
    const int a = ps[i], b = pe[i];
    WindowIndex& w = index[c - 1];
    if (!w.IsBuilt()) w.Build(bounds, from[c - 1], from[c] - 1);
    if (c != swept) {
      cursor.Reset();
      swept = c;
    }
    rows.clear();
    // The regions that share a base with [a, b] (short probes by the sweep,
    // long ones by the tree); under the end-point rule those that hold a or
    // b are kept below. A probe whose start is after its end has no base
    // and overlaps nothing.
    if (overlapRule && a > b) continue;
    const int lo = std::min(a, b), hi = std::max(a, b);
    if (static_cast<int64_t>(hi) - lo <= 4096)
      cursor.Sweep(w, lo, hi, rows);
    else
      w.Overlap(lo, hi, rows);
    // Set rows, in set order, each once, of the strands the probe meets.
    size_t kept = 0;
    for (const int k : rows) {
      const TranscriptWindows& x = bounds[k];
      if (!overlapRule && !hits(a, b, x.regionStart, x.regionEnd)) continue;
      const int r = order[k];
      if (strandsMeet(pst[i], rst[r])) rows[kept++] = r;
    }
    rows.resize(kept);
    if (rows.empty()) continue;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    hit[i] = TRUE;
    if (rows.size() == 1) {
      joined[i] = STRING_ELT(ids, rows[0]);
      continue;
    }
    text.clear();
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k) text += joiner;
      const SEXP id = STRING_ELT(ids, rows[k]);
      text.append(CHAR(id), static_cast<size_t>(LENGTH(id)));
    }
    if (text.size() > static_cast<size_t>(INT_MAX))
      fail("regions: the ids of the regions probe %.0f hits are too long for one cell", i + 1.0);
    joined[i] = Rf_mkCharLenCE(text.c_str(), static_cast<int>(text.size()), CE_UTF8);
  }
  return Rcpp::List::create(Rcpp::Named("hit") = hit, Rcpp::Named("ids") = joined);
  END_RCPP
}
