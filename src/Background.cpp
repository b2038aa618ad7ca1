// The exact background of a location tally: for probes of one length placed
// at every start of a group's chromosome, how many starts give each location
// type (the most specific over the group's transcripts), found run by run
// between the region boundaries with the engine's own kernels.
//
// For a probe of length L the type, as a function of its start s, changes
// only where s or s + L - 1 crosses a boundary B of a window, a transcript
// span or an exon (or, for style "exon-only", an exon's spliced position):
// under the end-point rule each end is tested in [a, b), under the overlap
// rule the probe overlaps [a, b) when a - L + 1 <= s < b. So the starts
// fall into runs between the points B and B - (L - 1); one probe per run,
// classified against the transcripts whose search window it reaches, gives
// the type of the whole run.
#include <Rcpp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Errors.h"
#include "Kernels.h"
#include "Reference.h"
#include "RunArgs.h"
#include "RunOptions.h"

namespace {

// The counts are by location type in the report order (kLocationOrder),
// which runs from the most specific type to that of a start that hits
// nothing.
const int TYPES = vantrel::kLocationTypeCount;
const int NO_HIT = vantrel::kLocationOrderOf.of[LocationCodes::TEXT_INTRAGENIC];

// The sorted distinct boundaries of group row g's transcripts.
void groupBoundaries(const Reference& ref, int g, int style, std::vector<int64_t>& b) {
  b.clear();
  for (int t = ref.groupFirst[g]; t <= ref.groupLast[g]; ++t) {
    const TranscriptWindows& w = ref.windows[t];
    const int64_t v[8] = {w.regionStart, w.regionEnd, w.extendedStart, w.extendedEnd,
                          w.promoterStart, w.promoterEnd, w.txStart, w.txEnd};
    b.insert(b.end(), v, v + 8);
    int64_t c = w.txStart;
    for (size_t k = ref.exonFrom[t]; k < ref.exonFrom[t + 1]; ++k) {
      const int e = ref.exonRows[k];
      b.push_back(ref.exonStart[e]);
      b.push_back(ref.exonEnd[e]);
      if (style == STYLE_EXON_ONLY) {
        c += static_cast<int64_t>(ref.exonEnd[e]) - ref.exonStart[e];
        b.push_back(c);
      }
    }
  }
  std::sort(b.begin(), b.end());
  b.erase(std::unique(b.begin(), b.end()), b.end());
}

// The most specific type that the probe [ps, pe] gets from rows, as its
// place in the report order.
template <int STYLE, bool OVERLAP>
int bestType(const Reference& ref, int ps, int pe, const std::vector<int>& rows) {
  int best = NO_HIT;
  vantrel::Location at;
  for (const int t : rows) {
    const TranscriptWindows& w = ref.windows[t];
    bool found;
    if (STYLE == STYLE_GENE) {
      found = OVERLAP ? vantrel::locateGeneOverlap(ps, pe, w, at) : vantrel::locateGene(ps, pe, w, at);
    } else {
      const vantrel::ExonList exons{ref.exonStart.begin(), ref.exonEnd.begin(),
                                    ref.exonRows.data() + ref.exonFrom[t], ref.ExonCount(t)};
      if (STYLE == STYLE_EXON_INTRON)
        found = OVERLAP ? vantrel::locateExonIntronOverlap(ps, pe, w, exons, at)
                        : vantrel::locateExonIntron(ps, pe, w, exons, at);
      else
        found = OVERLAP ? vantrel::locateExonOnlyOverlap(ps, pe, w, exons, at)
                        : vantrel::locateExonOnly(ps, pe, w, exons, at);
    }
    if (found && vantrel::kLocationOrderOf.of[at.type] < best) {
      best = vantrel::kLocationOrderOf.of[at.type];
      if (best == 0) break;
    }
  }
  return best;
}

// Adds to counts[type] the number of starts of a probe of length L on a
// chromosome of `size` bases that get each type, in group row g (g < 0: a
// group without transcripts).
template <int STYLE, bool OVERLAP>
void sweepLength(const Reference& ref, int g, const std::vector<int64_t>& b, int64_t size, int64_t L,
                 double* counts, std::vector<int64_t>& cuts, std::vector<int>& rows) {
  const int64_t last = size - L + 1;  // the last start from which the probe ends on the chromosome
  if (last < 1) return;
  if (g < 0) {
    counts[NO_HIT] += static_cast<double>(last);
    return;
  }
  // The starts B and B - (L - 1) inside [1, last], merged from the two
  // sorted lists.
  cuts.clear();
  cuts.push_back(1);
  size_t i = 0, j = 0;
  const size_t n = b.size();
  while (i < n || j < n) {
    int64_t x;
    if (j >= n || (i < n && b[i] <= b[j] - (L - 1)))
      x = b[i++];
    else
      x = b[j++] - (L - 1);
    if (x > cuts.back() && x <= last) cuts.push_back(x);
  }
  const WindowIndex& index = ref.groupWindows[g];
  WindowSweep cursor;
  const bool sweep = L - 1 <= 4096;
  for (size_t k = 0; k < cuts.size(); ++k) {
    if ((k & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const int ps = static_cast<int>(cuts[k]);
    const int pe = static_cast<int>(cuts[k] + L - 1);
    const int64_t runEnd = k + 1 < cuts.size() ? cuts[k + 1] : last + 1;
    rows.clear();
    if (sweep)
      cursor.Sweep(index, ps, pe, rows);
    else
      index.Overlap(ps, pe, rows);
    counts[bestType<STYLE, OVERLAP>(ref, ps, pe, rows)] += static_cast<double>(runEnd - cuts[k]);
  }
}

template <int STYLE, bool OVERLAP>
void sweepAll(const Reference& ref, const Rcpp::CharacterVector& groups, const Rcpp::NumericVector& sizes,
              const Rcpp::IntegerVector& lengths, Rcpp::NumericMatrix& counts) {
  std::vector<int64_t> b, cuts;
  std::vector<int> rows;
  rows.reserve(256);
  const R_xlen_t nl = lengths.size();
  std::vector<double> row(TYPES);
  for (R_xlen_t k = 0; k < groups.size(); ++k) {
    const auto it = ref.groupIndex.find(vantrel::charText(STRING_ELT(groups, k)));
    int g = it == ref.groupIndex.end() ? -1 : it->second;
    if (g >= 0 && ref.groupFirst[g] > ref.groupLast[g]) g = -1;
    if (g >= 0) groupBoundaries(ref, g, STYLE, b);
    const int64_t size = static_cast<int64_t>(sizes[k]);
    for (R_xlen_t l = 0; l < nl; ++l) {
      std::fill(row.begin(), row.end(), 0.0);
      sweepLength<STYLE, OVERLAP>(ref, g, b, size, lengths[l], row.data(), cuts, rows);
      for (int t = 0; t < TYPES; ++t) counts(l, t) += row[t];
    }
  }
}

}  // namespace

// reference: the eight reference arguments of a run (windows clamped as
// annotateByLocation() has them); style 0, 1, 2; overlap TRUE for the
// overlap rule; groups and sizes: the groups to place probes in and their
// chromosomes' lengths; lengths: the probe lengths. Returns a matrix, one
// row per length, of the number of starts giving each location type, the
// columns in the report order (kLocationOrder: exon, intron, gene,
// promotor, extended, no hit), summed over the groups.
extern "C" SEXP Vantrel_backgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups,
                                         SEXP sizes, SEXP lengths) {
  BEGIN_RCPP
  Rcpp::List ra(reference);
  if (ra.size() != 8) fail("reference: eight tables and settings are needed");
  const ReferenceArgs args{ra[0], ra[1], ra[2], ra[3], ra[4], ra[5], ra[6], ra[7]};
  const int st = Rcpp::as<int>(style);
  const bool ov = Rcpp::as<bool>(overlap);
  Rcpp::CharacterVector gr(groups);
  Rcpp::NumericVector sz(sizes);
  Rcpp::IntegerVector len(lengths);
  if (sz.size() != gr.size()) fail("sizes: one length per group is needed");
  for (R_xlen_t k = 0; k < sz.size(); ++k)
    if (!(sz[k] >= 1 && sz[k] < INT_MAX)) fail("sizes: value %.0f is not a length from 1 to 2^31 - 2", k + 1.0);
  for (R_xlen_t k = 0; k < len.size(); ++k)
    if (len[k] == NA_INTEGER || len[k] < 1) fail("lengths: value %.0f is not a length of at least 1", k + 1.0);
  Reference ref;
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  ref.Build(args, needs);
  Rcpp::NumericMatrix counts(len.size(), TYPES);
  if (st == STYLE_EXON_INTRON)
    ov ? sweepAll<STYLE_EXON_INTRON, true>(ref, gr, sz, len, counts)
       : sweepAll<STYLE_EXON_INTRON, false>(ref, gr, sz, len, counts);
  else if (st == STYLE_GENE)
    ov ? sweepAll<STYLE_GENE, true>(ref, gr, sz, len, counts)
       : sweepAll<STYLE_GENE, false>(ref, gr, sz, len, counts);
  else if (st == STYLE_EXON_ONLY)
    ov ? sweepAll<STYLE_EXON_ONLY, true>(ref, gr, sz, len, counts)
       : sweepAll<STYLE_EXON_ONLY, false>(ref, gr, sz, len, counts);
  else
    fail("style: %d is not 0, 1 or 2", st);
  return counts;
  END_RCPP
}
