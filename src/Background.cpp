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
//
// For many lengths at once the same holds on two axes: the boundaries cut
// the chromosome into intervals, and the type of a probe [s, e] depends only
// on the interval I that holds s and the interval J that holds e, since
// every rule compares each end with boundaries alone. So each pair I <= J
// that a probe of at most the longest length can span is classified once,
// and the starts it gives a probe of length L = d + 1, the number of s in I
// with s + d in J, are added for every d together: as a function of d that
// number is a trapezoid, whose second difference is four unit steps. Two
// running sums over d then give the exact count of every length and type.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Errors.h"
#include "Kernels.h"
#include "Reference.h"
#include "ReferenceFromR.h"
#include "Strings.h"
#include "RunArgs.h"
#include "RunOptions.h"
#include "Workers.h"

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


// ---- every length at once ----

// The interval starts of group row g on a chromosome of `size` bases: 1,
// the boundaries inside (1, size], and size + 1 closing the last.
void intervalStarts(const std::vector<int64_t>& b, int64_t size, std::vector<int64_t>& x) {
  x.clear();
  x.push_back(1);
  for (const int64_t v : b)
    if (v > 1 && v <= size) x.push_back(v);
  x.push_back(size + 1);
}

// The pairs of intervals a probe of at most dmax + 1 bases spans, counted
// (the cost of the all-lengths sweep).
double pairCount(const std::vector<int64_t>& x, int64_t dmax) {
  const size_t n = x.size() - 1;
  double pairs = 0;
  size_t j = 0;
  for (size_t k = 0; k < n; ++k) {
    if (j < k + 1) j = k + 1;
    while (j < n && x[j] + 1 - x[k + 1] <= dmax) ++j;
    pairs += static_cast<double>(j - k);
  }
  return pairs;
}

// A run of intervals [from, to) of one group, for one worker at a time.
struct Part {
  int g;
  const std::vector<int64_t>* x;
  size_t from, to;
};

// The second differences over d (0 .. dmax + 1) of the start counts, one
// row of dmax + 2 per type.
struct Steps {
  int64_t width;  // dmax + 2
  std::vector<int64_t> v;
  Steps(int64_t dmax) : width(dmax + 2), v(static_cast<size_t>(TYPES * (dmax + 2)), 0) {}
  void Add(int t, int64_t d, int64_t by) {
    if (d < width) v[static_cast<size_t>(t * width + d)] += by;
  }
  // The starts s in [a1, b1) with s + d in [a2, b2), as a function of d >= 0.
  void AddPair(int t, int64_t a1, int64_t b1, int64_t a2, int64_t b2) {
    if (a1 == a2) {  // one interval: max(0, len - d)
      const int64_t len = b1 - a1;
      Add(t, 0, len);
      Add(t, 1, -len - 1);
      Add(t, len + 1, 1);
      return;
    }
    Add(t, a2 + 1 - b1, 1);
    Add(t, a2 + 1 - a1, -1);
    Add(t, b2 + 1 - b1, -1);
    Add(t, b2 + 1 - a1, 1);
  }
};

template <int STYLE, bool OVERLAP>
void sweepPart(const Reference& ref, const Part& part, int64_t dmax, Steps& steps,
               const std::atomic<bool>& stop, std::vector<int>& rows) {
  const std::vector<int64_t>& x = *part.x;
  const size_t n = x.size() - 1;
  const WindowIndex& index = ref.groupWindows[part.g];
  WindowSweep cursor;
  const bool sweep = dmax <= 4096;
  size_t j = part.from + 1;
  for (size_t k = part.from; k < part.to; ++k) {
    if ((k & 0x3FF) == 0 && stop.load(std::memory_order_relaxed)) return;
    if (j < k + 1) j = k + 1;
    while (j < n && x[j] + 1 - x[k + 1] <= dmax) ++j;
    // Intervals k .. j - 1 hold the ends; the windows of the widest probe
    // hold those of every narrower one, and the kernels test each window.
    const int ps = static_cast<int>(x[k]);
    const int far = static_cast<int>(j - 1 > k ? x[j - 1] : x[k]);
    rows.clear();
    if (sweep)
      cursor.Sweep(index, ps, far, rows);
    else
      index.Overlap(ps, far, rows);
    for (size_t m = k; m < j; ++m) {
      const int pe = static_cast<int>(m > k ? x[m] : x[k]);
      const int t = bestType<STYLE, OVERLAP>(ref, ps, pe, rows);
      steps.AddPair(t, x[k], x[k + 1], x[m], x[m + 1]);
    }
  }
}

void checkInterrupt(void*) { R_CheckUserInterrupt(); }

// The counts of every length of `lengths` (at most dmax + 1) by sweeping the
// pairs of intervals of every group on `threads` threads. Starts on groups
// without transcripts (g < 0) give no hit.
template <int STYLE, bool OVERLAP>
void sweepPairs(const Reference& ref, const std::vector<int>& groupRows,
                const std::vector<std::vector<int64_t>>& starts, const std::vector<int64_t>& sizes,
                const Rcpp::IntegerVector& lengths, int64_t dmax, int threads, Rcpp::NumericMatrix& counts) {
  std::vector<Part> parts;
  const size_t kPart = 16384;
  for (size_t k = 0; k < groupRows.size(); ++k) {
    if (groupRows[k] < 0) continue;
    const size_t n = starts[k].size() - 1;
    for (size_t from = 0; from < n; from += kPart)
      parts.push_back(Part{groupRows[k], &starts[k], from, std::min(n, from + kPart)});
  }
  // Each worker keeps rows of its own: at most about 512 MB of them in all.
  const size_t rowBytes = sizeof(int64_t) * static_cast<size_t>(TYPES) * static_cast<size_t>(dmax + 2);
  const size_t byMemory = std::max<size_t>(1, (static_cast<size_t>(512) << 20) / rowBytes);
  const size_t nw = std::max<size_t>(
      1, std::min<size_t>({static_cast<size_t>(threads), parts.size(), byMemory}));
  std::vector<Steps> steps(nw, Steps(dmax));
  std::atomic<size_t> next{0}, done{0};
  std::atomic<bool> stop{false};
  bool interrupted = false;
  const auto began = std::chrono::steady_clock::now();
  double shownAt = 2.0;
  vantrel::runOnWorkers(
      nw,
      [&](size_t w) {
        std::vector<int> rows;
        rows.reserve(256);
        for (size_t p; (p = next.fetch_add(1)) < parts.size() && !stop.load();) {
          sweepPart<STYLE, OVERLAP>(ref, parts[p], dmax, steps[w], stop, rows);
          done.fetch_add(1);
        }
      },
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!R_ToplevelExec(checkInterrupt, nullptr)) {
          interrupted = true;
          stop.store(true);
          return false;
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (t >= shownAt) {
          REprintf("locationEnrichment(): background %.0f%% done (%zu of %zu parts, %.0f s)\n",
                   100.0 * static_cast<double>(done.load()) / static_cast<double>(parts.size()), done.load(),
                   parts.size(), t);
          shownAt = t + 5.0;
        }
        return true;
      },
      "background: ", "background: a worker failed");
  if (interrupted) throw Rcpp::internal::InterruptedException();
  Steps& sum = steps[0];
  for (size_t w = 1; w < nw; ++w)
    for (size_t i = 0; i < sum.v.size(); ++i) sum.v[i] += steps[w].v[i];
  // Groups without transcripts: every start of every length, no hit.
  for (size_t k = 0; k < groupRows.size(); ++k)
    if (groupRows[k] < 0) sum.AddPair(NO_HIT, 1, sizes[k] + 1, 1, sizes[k] + 1);
  // Two running sums give the count at each d.
  for (int t = 0; t < TYPES; ++t) {
    int64_t* row = sum.v.data() + t * sum.width;
    int64_t slope = 0, value = 0;
    for (int64_t d = 0; d < sum.width; ++d) {
      slope += row[d];
      value += slope;
      row[d] = value;
    }
  }
  for (R_xlen_t l = 0; l < lengths.size(); ++l)
    for (int t = 0; t < TYPES; ++t)
      counts(l, t) = static_cast<double>(sum.v[static_cast<size_t>(t * sum.width + lengths[l] - 1)]);
}

// The longest length the all-lengths sweep takes: its step rows hold
// TYPES * (length + 1) numbers per thread.
const int64_t kLongestPairLength = 262144;

// Every length by the pairs of intervals when that takes fewer
// classifications than a pass per length (and the lengths are short enough
// for its rows); else one pass per length.
template <int STYLE, bool OVERLAP>
void sweepChoose(const Reference& ref, const Rcpp::CharacterVector& groups, const Rcpp::NumericVector& sizes,
                 const Rcpp::IntegerVector& lengths, int threads, int method, Rcpp::NumericMatrix& counts) {
  int64_t longest = 1;
  for (R_xlen_t l = 0; l < lengths.size(); ++l) longest = std::max<int64_t>(longest, lengths[l]);
  const int64_t dmax = longest - 1;
  std::vector<int> groupRows(groups.size(), -1);
  std::vector<std::vector<int64_t>> starts(groups.size());
  std::vector<int64_t> sz(groups.size()), b;
  double pairs = 0, runs = 0;
  for (R_xlen_t k = 0; k < groups.size(); ++k) {
    const auto it = ref.groupIndex.find(vantrel::charText(STRING_ELT(groups, k)));
    int g = it == ref.groupIndex.end() ? -1 : it->second;
    if (g >= 0 && ref.groupFirst[g] > ref.groupLast[g]) g = -1;
    groupRows[k] = g;
    sz[k] = static_cast<int64_t>(sizes[k]);
    if (g < 0) continue;
    groupBoundaries(ref, g, STYLE, b);
    intervalStarts(b, sz[k], starts[k]);
    if (method == 0) {
      pairs += pairCount(starts[k], dmax);
      runs += 2.0 * static_cast<double>(starts[k].size());
    }
  }
  const bool byPairs = method == 2 || (method == 0 && longest <= kLongestPairLength &&
                                       pairs < runs * static_cast<double>(lengths.size()));
  if (byPairs && longest <= kLongestPairLength) {
    sweepPairs<STYLE, OVERLAP>(ref, groupRows, starts, sz, lengths, dmax, threads, counts);
    return;
  }
  starts.clear();
  sweepAll<STYLE, OVERLAP>(ref, groups, sizes, lengths, counts);
}

}  // namespace

// reference: the eight reference arguments of a run (windows clamped as
// annotateByLocation() has them); style 0, 1, 2; overlap TRUE for the
// overlap rule; groups and sizes: the groups to place probes in and their
// chromosomes' lengths; lengths: the probe lengths. Returns a matrix, one
// row per length, of the number of starts giving each location type, the
// columns in the report order (kLocationOrder: exon, intron, gene,
// promotor, extended, no hit), summed over the groups. threads: the
// worker threads of the all-lengths sweep; method: 0 the cheaper way, 1 a
// pass per length, 2 the all-lengths sweep (for lengths up to 262,144).
extern "C" SEXP Vantrel_backgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups,
                                         SEXP sizes, SEXP lengths, SEXP threads, SEXP method) {
  BEGIN_RCPP
  Rcpp::List ra(reference);
  if (ra.size() != 8) fail("reference: eight tables and settings are needed");
  const ReferenceArgs args{ra[0], ra[1], ra[2], ra[3], ra[4], ra[5], ra[6], ra[7]};
  const int st = Rcpp::as<int>(style);
  const bool ov = Rcpp::as<bool>(overlap);
  Rcpp::CharacterVector gr(groups);
  Rcpp::NumericVector sz(sizes);
  Rcpp::IntegerVector len(lengths);
  const int nt = Rcpp::as<int>(threads);
  const int how = Rcpp::as<int>(method);
  if (nt < 1 || nt > 1024) fail("threads: %d is not from 1 to 1024", nt);
  if (how < 0 || how > 2) fail("method: %d is not 0, 1 or 2", how);
  if (sz.size() != gr.size()) fail("sizes: one length per group is needed");
  for (R_xlen_t k = 0; k < sz.size(); ++k)
    if (!(sz[k] >= 1 && sz[k] < INT_MAX)) fail("sizes: value %.0f is not a length from 1 to 2^31 - 2", k + 1.0);
  for (R_xlen_t k = 0; k < len.size(); ++k)
    if (len[k] == NA_INTEGER || len[k] < 1) fail("lengths: value %.0f is not a length of at least 1", k + 1.0);
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  const ReferenceFromR read(args, needs);
  const Reference& ref = read.core();
  Rcpp::NumericMatrix counts(len.size(), TYPES);
  if (len.size() == 0) return counts;
  if (st == STYLE_EXON_INTRON)
    ov ? sweepChoose<STYLE_EXON_INTRON, true>(ref, gr, sz, len, nt, how, counts)
       : sweepChoose<STYLE_EXON_INTRON, false>(ref, gr, sz, len, nt, how, counts);
  else if (st == STYLE_GENE)
    ov ? sweepChoose<STYLE_GENE, true>(ref, gr, sz, len, nt, how, counts)
       : sweepChoose<STYLE_GENE, false>(ref, gr, sz, len, nt, how, counts);
  else if (st == STYLE_EXON_ONLY)
    ov ? sweepChoose<STYLE_EXON_ONLY, true>(ref, gr, sz, len, nt, how, counts)
       : sweepChoose<STYLE_EXON_ONLY, false>(ref, gr, sz, len, nt, how, counts);
  else
    fail("style: %d is not 0, 1 or 2", st);
  return counts;
  END_RCPP
}

// The boundaries of the sweep for each of `groups` (reference and style as
// Vantrel_backgroundCounts takes them): the sorted distinct window,
// transcript and exon boundaries of the group's transcripts, numeric(0)
// for a group without transcripts. The best-row background adds its own
// (coding bounds, promoter bins, region sets) to these.
extern "C" SEXP Vantrel_backgroundBoundaries(SEXP reference, SEXP style, SEXP groups) {
  BEGIN_RCPP
  Rcpp::List ra(reference);
  if (ra.size() != 8) fail("reference: eight tables and settings are needed");
  const ReferenceArgs args{ra[0], ra[1], ra[2], ra[3], ra[4], ra[5], ra[6], ra[7]};
  const int st = Rcpp::as<int>(style);
  if (st != STYLE_EXON_INTRON && st != STYLE_GENE && st != STYLE_EXON_ONLY) fail("style: %d is not 0, 1 or 2", st);
  Rcpp::CharacterVector gr(groups);
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  const ReferenceFromR read(args, needs);
  const Reference& ref = read.core();
  Rcpp::List out(gr.size());
  std::vector<int64_t> b;
  for (R_xlen_t k = 0; k < gr.size(); ++k) {
    const auto it = ref.groupIndex.find(vantrel::charText(STRING_ELT(gr, k)));
    const int g = it == ref.groupIndex.end() ? -1 : it->second;
    if (g < 0 || ref.groupFirst[g] > ref.groupLast[g]) {
      out[k] = Rcpp::NumericVector(0);
      continue;
    }
    groupBoundaries(ref, g, st, b);
    Rcpp::NumericVector v(b.size());
    for (size_t i = 0; i < b.size(); ++i) v[i] = static_cast<double>(b[i]);
    out[k] = v;
  }
  return out;
  END_RCPP
}
