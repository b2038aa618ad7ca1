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
//
// The R arguments are read and checked, and the matrices made, in
// BackgroundR.cpp; the workers are run and interrupts checked through the
// caller's BackgroundHost.
#include "Background.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Errors.h"
#include "Kernels.h"
#include "MappingStyles.h"
#include "WindowIndex.h"
#include "Windows.h"

namespace vantrel {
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

// The location the probe [ps, pe] gets from transcript row t, if any.
template <int STYLE, bool OVERLAP>
inline bool locate(const Reference& ref, int t, int ps, int pe, vantrel::Location& at) {
  const TranscriptWindows& w = ref.windows[t];
  if (STYLE == STYLE_GENE)
    return OVERLAP ? vantrel::locateGeneOverlap(ps, pe, w, at) : vantrel::locateGene(ps, pe, w, at);
  const vantrel::ExonList exons{ref.exonStart.begin(), ref.exonEnd.begin(),
                                ref.exonRows.data() + ref.exonFrom[t], ref.ExonCount(t)};
  if (STYLE == STYLE_EXON_INTRON)
    return OVERLAP ? vantrel::locateExonIntronOverlap(ps, pe, w, exons, at)
                   : vantrel::locateExonIntron(ps, pe, w, exons, at);
  return OVERLAP ? vantrel::locateExonOnlyOverlap(ps, pe, w, exons, at)
                 : vantrel::locateExonOnly(ps, pe, w, exons, at);
}

// The most specific type that the probe [ps, pe] gets from rows, as its
// place in the report order.
template <int STYLE, bool OVERLAP>
int bestType(const Reference& ref, int ps, int pe, const std::vector<int>& rows) {
  int best = NO_HIT;
  vantrel::Location at;
  for (const int t : rows) {
    if (locate<STYLE, OVERLAP>(ref, t, ps, pe, at) && vantrel::kLocationOrderOf.of[at.type] < best) {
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
                 double* counts, std::vector<int64_t>& cuts, std::vector<int>& rows,
                 Interrupts& interrupts) {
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
    if ((k & 0xFFFF) == 0) interrupts.Check();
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
void sweepAll(const Reference& ref, const std::vector<std::string>& groups,
              const std::vector<double>& sizes, const std::vector<int>& lengths,
              const CountMatrix& counts, Interrupts& interrupts) {
  std::vector<int64_t> b, cuts;
  std::vector<int> rows;
  rows.reserve(256);
  const size_t nl = lengths.size();
  std::vector<double> row(TYPES);
  for (size_t k = 0; k < groups.size(); ++k) {
    const auto it = ref.groupIndex.find(groups[k]);
    int g = it == ref.groupIndex.end() ? -1 : it->second;
    if (g >= 0 && ref.groupFirst[g] > ref.groupLast[g]) g = -1;
    if (g >= 0) groupBoundaries(ref, g, STYLE, b);
    const int64_t size = static_cast<int64_t>(sizes[k]);
    for (size_t l = 0; l < nl; ++l) {
      std::fill(row.begin(), row.end(), 0.0);
      sweepLength<STYLE, OVERLAP>(ref, g, b, size, lengths[l], row.data(), cuts, rows, interrupts);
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
// row of dmax + 2 per column (location type, or best class).
struct Steps {
  int64_t width;  // dmax + 2
  std::vector<int64_t> v;
  explicit Steps(int64_t dmax, int columns = TYPES)
      : width(dmax + 2), v(static_cast<size_t>(columns) * static_cast<size_t>(dmax + 2), 0) {}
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

// Each worker keeps step rows of its own: at most about 512 MB of them in
// all, and no more workers than parts.
size_t stepWorkers(int threads, size_t parts, int64_t dmax, int columns) {
  const size_t rowBytes = sizeof(int64_t) * static_cast<size_t>(columns) * static_cast<size_t>(dmax + 2);
  const size_t byMemory = std::max<size_t>(1, (static_cast<size_t>(512) << 20) / rowBytes);
  return std::max<size_t>(1, std::min<size_t>({static_cast<size_t>(threads), parts, byMemory}));
}

// The steps of every worker summed into the first, and two running sums
// over d: then row t holds at d the count of column t for length d + 1.
void finishSteps(std::vector<Steps>& steps, int columns) {
  Steps& sum = steps[0];
  for (size_t w = 1; w < steps.size(); ++w)
    for (size_t i = 0; i < sum.v.size(); ++i) sum.v[i] += steps[w].v[i];
  for (int t = 0; t < columns; ++t) {
    int64_t* row = sum.v.data() + t * sum.width;
    int64_t slope = 0, value = 0;
    for (int64_t d = 0; d < sum.width; ++d) {
      slope += row[d];
      value += slope;
      row[d] = value;
    }
  }
}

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

// The counts of every length of `lengths` (at most dmax + 1) by sweeping the
// pairs of intervals of every group on `threads` threads. Starts on groups
// without transcripts (g < 0) give no hit.
template <int STYLE, bool OVERLAP>
void sweepPairs(const Reference& ref, const std::vector<int>& groupRows,
                const std::vector<std::vector<int64_t>>& starts, const std::vector<int64_t>& sizes,
                const std::vector<int>& lengths, int64_t dmax, int threads, const CountMatrix& counts,
                BackgroundHost& host) {
  std::vector<Part> parts;
  const size_t kPart = 16384;
  for (size_t k = 0; k < groupRows.size(); ++k) {
    if (groupRows[k] < 0) continue;
    const size_t n = starts[k].size() - 1;
    for (size_t from = 0; from < n; from += kPart)
      parts.push_back(Part{groupRows[k], &starts[k], from, std::min(n, from + kPart)});
  }
  const size_t nw = stepWorkers(threads, parts.size(), dmax, TYPES);
  std::vector<Steps> steps(nw, Steps(dmax));
  std::vector<std::vector<int>> rows(nw);
  for (auto& r : rows) r.reserve(256);
  std::atomic<bool> stop{false};
  host.RunParts(parts.size(), nw, stop, [&](size_t w, size_t p) {
    sweepPart<STYLE, OVERLAP>(ref, parts[p], dmax, steps[w], stop, rows[w]);
  });
  // Groups without transcripts: every start of every length, no hit.
  for (size_t k = 0; k < groupRows.size(); ++k)
    if (groupRows[k] < 0) steps[0].AddPair(NO_HIT, 1, sizes[k] + 1, 1, sizes[k] + 1);
  finishSteps(steps, TYPES);
  const Steps& sum = steps[0];
  for (size_t l = 0; l < lengths.size(); ++l)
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
void sweepChoose(const Reference& ref, const std::vector<std::string>& groups,
                 const std::vector<double>& sizes, const std::vector<int>& lengths, int threads,
                 int method, const CountMatrix& counts, BackgroundHost& host) {
  int64_t longest = 1;
  for (size_t l = 0; l < lengths.size(); ++l) longest = std::max<int64_t>(longest, lengths[l]);
  const int64_t dmax = longest - 1;
  std::vector<int> groupRows(groups.size(), -1);
  std::vector<std::vector<int64_t>> starts(groups.size());
  std::vector<int64_t> sz(groups.size()), b;
  double pairs = 0, runs = 0;
  for (size_t k = 0; k < groups.size(); ++k) {
    const auto it = ref.groupIndex.find(groups[k]);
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
    sweepPairs<STYLE, OVERLAP>(ref, groupRows, starts, sz, lengths, dmax, threads, counts, host);
    return;
  }
  starts.clear();
  sweepAll<STYLE, OVERLAP>(ref, groups, sizes, lengths, counts, host);
}

// ---- the background of best rows ----
//
// A best row's class is a function of the probe's two ends as well: the
// kernels' hits change only at the boundaries above, and the finer classes
// compare an end with a few more points each: the coding part of an exon
// hit compares the probe's bases in the exon with the coding bounds (moved
// to the laid-out exon with style "exon-only"), a promoter bin compares the
// distance from the TSS with the bin edges, the flank side compares the
// first base with the transcript's start (a boundary already), and a region
// set compares each end with its regions. With those points among the
// boundaries, the same two sweeps (pairs of intervals, or runs of starts
// per length) count the starts of each class, each probe classified here
// as Vantrel_bestHits (BestRows.cpp) ranks its hits and best_frame() lets
// the region sets listed above its best hit win.

// A rank from a 1-based code into a table whose last entry is that of NA.
inline int tableRank(const std::vector<int>& table, int code) {
  const int n = static_cast<int>(table.size());
  if (code == NA_INT || code < 1 || code > n - 1) return table[n - 1];
  return table[code - 1];
}

// One group's intervals and which of them lie in each counted region set.
struct BestGroup {
  int g = -1;  // group row, -1 for a group without transcripts
  int64_t size = 0;
  std::vector<int64_t> x;  // interval starts, size + 1 closing the last
  // Per set: cover[k] intervals before interval k lie in a region of it
  // (regions' ends are boundaries, so an interval lies in one wholly or not
  // at all).
  std::vector<std::vector<int>> cover;
};

// Whether a probe whose ends lie in intervals i <= m hits a region of set s:
// under the end-point rule an end lies in one, under the overlap rule one
// of the intervals from i to m does.
inline bool setHit(const BestGroup& grp, size_t s, size_t i, size_t m, bool overlap) {
  const std::vector<int>& c = grp.cover[s];
  if (overlap) return c[m + 1] > c[i];
  return c[i + 1] > c[i] || c[m + 1] > c[m];
}

// The class (1-based) of the probe [ps, pe] among the transcript rows
// `rows`, its ends in intervals i and m of `grp`.
template <int STYLE, bool OVERLAP>
int bestClass(const Reference& ref, const BestRules& rules, const BestGroup& grp, int ps, int pe,
              size_t i, size_t m, const std::vector<int>& rows) {
  int best = INT_MAX;
  vantrel::Location at;
  for (const int t : rows) {
    if (!locate<STYLE, OVERLAP>(ref, t, ps, pe, at)) continue;
    int r = rules.typeRank[vantrel::kLocationOrderOf.of[at.type]];
    if (r == NA_INT) continue;
    if (r <= 0) {
      int region, side;
      if (r == 0) {
        rules.context->OfProbe(t + 1, vantrel::kLoctypeExon, at.num + 1, ps, pe, region, side);
        r = tableRank(rules.regionRank, region);
      } else if (r == -1) {
        const int64_t site = rules.txPlus[t] ? rules.txFirst[t] : rules.txLast[t];
        const int64_t gap = site < ps ? ps - site : site > pe ? site - pe : 0;
        size_t k = 0;
        while (k < rules.binEdges.size() && gap > rules.binEdges[k]) ++k;
        r = rules.binRank[k];
      } else {
        rules.context->OfProbe(t + 1, vantrel::kLoctypeExtended, at.num + 1, ps, pe, region, side);
        r = tableRank(rules.sideRank, side);
      }
      if (r == NA_INT) continue;
    }
    if (r < best) {
      best = r;
      if (best == 1) break;
    }
  }
  for (size_t s = 0; s < rules.setRank.size(); ++s)
    if (rules.setRank[s] < best && setHit(grp, s, i, m, OVERLAP)) best = rules.setRank[s];
  return best == INT_MAX ? rules.classes : best;
}

// The pairs of intervals of one part, as sweepPart counts them.
struct BestPart {
  const BestGroup* grp;
  size_t from, to;
};

template <int STYLE, bool OVERLAP>
void bestPairs(const Reference& ref, const BestRules& rules, const BestPart& part, int64_t dmax,
               Steps& steps, const std::atomic<bool>& stop, std::vector<int>& rows) {
  const BestGroup& grp = *part.grp;
  const std::vector<int64_t>& x = grp.x;
  const size_t n = x.size() - 1;
  WindowSweep cursor;
  const bool sweep = dmax <= 4096;
  size_t j = part.from + 1;
  for (size_t k = part.from; k < part.to; ++k) {
    if ((k & 0x3FF) == 0 && stop.load(std::memory_order_relaxed)) return;
    if (j < k + 1) j = k + 1;
    while (j < n && x[j] + 1 - x[k + 1] <= dmax) ++j;
    const int ps = static_cast<int>(x[k]);
    const int far = static_cast<int>(j - 1 > k ? x[j - 1] : x[k]);
    rows.clear();
    if (grp.g >= 0) {
      const WindowIndex& index = ref.groupWindows[grp.g];
      if (sweep)
        cursor.Sweep(index, ps, far, rows);
      else
        index.Overlap(ps, far, rows);
    }
    for (size_t m = k; m < j; ++m) {
      const int pe = static_cast<int>(m > k ? x[m] : x[k]);
      const int c = bestClass<STYLE, OVERLAP>(ref, rules, grp, ps, pe, k, m, rows);
      steps.AddPair(c - 1, x[k], x[k + 1], x[m], x[m + 1]);
    }
  }
}

// Adds to counts[class - 1] the starts of a probe of length L in `grp` that
// get each class, run by run as sweepLength counts them.
template <int STYLE, bool OVERLAP>
void bestLength(const Reference& ref, const BestRules& rules, const BestGroup& grp, int64_t L,
                double* counts, std::vector<int64_t>& cuts, std::vector<int>& rows,
                const std::atomic<bool>& stop) {
  const int64_t last = grp.size - L + 1;
  if (last < 1) return;
  const std::vector<int64_t>& x = grp.x;
  // The boundaries are x[1 .. nb]; the starts B and B - (L - 1) inside
  // [1, last], merged.
  const size_t nb = x.size() - 2;
  cuts.clear();
  cuts.push_back(1);
  size_t i = 1, j = 1;
  while (i <= nb || j <= nb) {
    int64_t v;
    if (j > nb || (i <= nb && x[i] <= x[j] - (L - 1)))
      v = x[i++];
    else
      v = x[j++] - (L - 1);
    if (v > cuts.back() && v <= last) cuts.push_back(v);
  }
  WindowSweep cursor;
  const bool sweep = L - 1 <= 4096;
  size_t a = 0, b = 0;  // the intervals of the probe's ends
  for (size_t k = 0; k < cuts.size(); ++k) {
    if ((k & 0xFFFF) == 0 && stop.load(std::memory_order_relaxed)) return;
    const int ps = static_cast<int>(cuts[k]);
    const int pe = static_cast<int>(cuts[k] + L - 1);
    while (x[a + 1] <= ps) ++a;
    while (x[b + 1] <= pe) ++b;
    const int64_t runEnd = k + 1 < cuts.size() ? cuts[k + 1] : last + 1;
    rows.clear();
    if (grp.g >= 0) {
      const WindowIndex& index = ref.groupWindows[grp.g];
      if (sweep)
        cursor.Sweep(index, ps, pe, rows);
      else
        index.Overlap(ps, pe, rows);
    }
    counts[bestClass<STYLE, OVERLAP>(ref, rules, grp, ps, pe, a, b, rows) - 1] +=
        static_cast<double>(runEnd - cuts[k]);
  }
}

// The counts of every length and class (counts: lengths x classes) on
// `threads` threads: by the pairs of intervals when that takes fewer
// classifications than a pass per length (method 0; 2 always, 1 never) and
// the lengths are short enough for its rows, else a pass per group and
// length.
template <int STYLE, bool OVERLAP>
void bestCounts(const Reference& ref, const BestRules& rules, const std::vector<BestGroup>& groups,
                const std::vector<int64_t>& lengths, int threads, int method, const CountMatrix& counts,
                BackgroundHost& host) {
  const int nc = rules.classes;
  int64_t longest = 1;
  for (const int64_t L : lengths) longest = std::max(longest, L);
  const int64_t dmax = longest - 1;
  double pairs = 0, runs = 0;
  if (method == 0)
    for (const BestGroup& grp : groups) {
      pairs += pairCount(grp.x, dmax);
      runs += 2.0 * static_cast<double>(grp.x.size()) * static_cast<double>(lengths.size());
    }
  const bool byPairs = longest <= kLongestPairLength && (method == 2 || (method == 0 && pairs <= runs));
  std::atomic<bool> stop{false};
  if (byPairs) {
    std::vector<BestPart> parts;
    const size_t kPart = 16384;
    for (const BestGroup& grp : groups) {
      const size_t n = grp.x.size() - 1;
      for (size_t from = 0; from < n; from += kPart) parts.push_back(BestPart{&grp, from, std::min(n, from + kPart)});
    }
    const size_t nw = stepWorkers(threads, parts.size(), dmax, nc);
    std::vector<Steps> steps(nw, Steps(dmax, nc));
    std::vector<std::vector<int>> rows(nw);
    host.RunParts(parts.size(), nw, stop, [&](size_t w, size_t p) {
      bestPairs<STYLE, OVERLAP>(ref, rules, parts[p], dmax, steps[w], stop, rows[w]);
    });
    finishSteps(steps, nc);
    const Steps& sum = steps[0];
    for (size_t l = 0; l < lengths.size(); ++l)
      for (int c = 0; c < nc; ++c)
        counts(l, c) = static_cast<double>(sum.v[static_cast<size_t>(c * sum.width + lengths[l] - 1)]);
    return;
  }
  // A part per group and length, each worker adding to counts of its own.
  const size_t nl = lengths.size(), parts = groups.size() * nl;
  const size_t nw = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(threads), parts));
  std::vector<std::vector<double>> mine(nw, std::vector<double>(nl * static_cast<size_t>(nc), 0.0));
  std::vector<std::vector<int64_t>> cuts(nw);
  std::vector<std::vector<int>> rows(nw);
  host.RunParts(parts, nw, stop, [&](size_t w, size_t p) {
    const size_t l = p % nl;
    bestLength<STYLE, OVERLAP>(ref, rules, groups[p / nl], lengths[l], mine[w].data() + l * nc, cuts[w],
                               rows[w], stop);
  });
  for (size_t l = 0; l < nl; ++l)
    for (int c = 0; c < nc; ++c) {
      double v = 0;
      for (size_t w = 0; w < nw; ++w) v += mine[w][l * nc + c];
      counts(l, c) = v;
    }
}

// The points where a class may change beyond the sweep's boundaries, for
// transcript rows first .. last: the coding bounds (per exon, moved to its
// laid-out place, with style "exon-only"), when the coding part ranks the
// exon hits; the promoter bin edges either side of both transcript ends.
void bestPoints(const Reference& ref, const BestRules& rules, const CodingTables& coding,
                int style, bool byCoding, int first, int last, std::vector<int64_t>& b) {
  const int* cs = coding.cdsStart;
  const int* ce = coding.cdsEnd;
  const double* laid = coding.laid;
  const int* es = coding.exonStart;
  const bool cds = byCoding && cs != nullptr && ce != nullptr;
  const bool bins = !rules.binEdges.empty();
  for (int t = first; t <= last; ++t) {
    if (cds) {
      const int a = cs[t], z = ce[t];
      if (a != NA_INT && z != NA_INT) {
        if (style == STYLE_EXON_ONLY && laid != nullptr) {
          for (size_t k = ref.exonFrom[t]; k < ref.exonFrom[t + 1]; ++k) {
            const int e = ref.exonRows[k];
            const double shift = laid[e] - es[e];
            b.push_back(static_cast<int64_t>(a + shift));
            b.push_back(static_cast<int64_t>(z + 1.0 + shift));
          }
        } else {
          b.push_back(a);
          b.push_back(static_cast<int64_t>(z) + 1);
        }
      }
    }
    if (bins)
      for (const int64_t site : {static_cast<int64_t>(rules.txFirst[t]), static_cast<int64_t>(rules.txLast[t])})
        for (const int64_t edge : rules.binEdges) {
          b.push_back(site + edge + 1);
          b.push_back(site - edge);
        }
  }
}

}  // namespace

void backgroundCounts(const Reference& ref, int st, bool ov, const std::vector<std::string>& gr,
                      const std::vector<double>& sz, const std::vector<int>& len, int nt, int how,
                      const CountMatrix& counts, BackgroundHost& host) {
  if (len.empty()) return;
  if (st == STYLE_EXON_INTRON)
    ov ? sweepChoose<STYLE_EXON_INTRON, true>(ref, gr, sz, len, nt, how, counts, host)
       : sweepChoose<STYLE_EXON_INTRON, false>(ref, gr, sz, len, nt, how, counts, host);
  else if (st == STYLE_GENE)
    ov ? sweepChoose<STYLE_GENE, true>(ref, gr, sz, len, nt, how, counts, host)
       : sweepChoose<STYLE_GENE, false>(ref, gr, sz, len, nt, how, counts, host);
  else if (st == STYLE_EXON_ONLY)
    ov ? sweepChoose<STYLE_EXON_ONLY, true>(ref, gr, sz, len, nt, how, counts, host)
       : sweepChoose<STYLE_EXON_ONLY, false>(ref, gr, sz, len, nt, how, counts, host);
  else
    fail("style: %d is not 0, 1 or 2", st);
}

bool groupBoundariesOf(const Reference& ref, const std::string& group, int style,
                       std::vector<int64_t>& b) {
  const auto it = ref.groupIndex.find(group);
  const int g = it == ref.groupIndex.end() ? -1 : it->second;
  if (g < 0 || ref.groupFirst[g] > ref.groupLast[g]) return false;
  groupBoundaries(ref, g, style, b);
  return true;
}

void bestBackgroundCounts(const Reference& ref, int st, bool ov, BestRules& br,
                          const CodingTables& coding, const CodingContext& context,
                          const std::vector<CountedSet>& counted,
                          const std::vector<BestGroupPlace>& groups,
                          const std::vector<int64_t>& widths, int nt, int how,
                          const CountMatrix& counts, BackgroundHost& host) {
  const size_t nTx = ref.TranscriptCount();
  // The coding part changes a class only when its parts rank differently.
  const bool byCoding =
      br.typeRank[kLocationOrderOf.of[LocationCodes::TEXT_EXON]] == 0 &&
      std::any_of(br.regionRank.begin(), br.regionRank.end(), [&](int r) { return r != br.regionRank[0]; });
  br.context = &context;
  br.txFirst.resize(nTx);
  br.txLast.resize(nTx);
  br.txPlus.resize(nTx);
  for (size_t t = 0; t < nTx; ++t) {
    br.txFirst[t] = ref.txStart[t];
    br.txLast[t] = ref.txEnd[t] - 1;
    br.txPlus[t] = ref.IsPlus(static_cast<int>(t));
  }

  // The groups: their intervals between every point where a class may
  // change, and the cover of the region sets.
  const size_t ns = counted.size();
  std::vector<BestGroup> grp(groups.size());
  std::vector<int64_t> b;
  for (size_t k = 0; k < groups.size(); ++k) {
    host.Check();
    BestGroup& G = grp[k];
    const int strand = groups[k].strand;
    G.size = groups[k].size;
    const auto it = ref.groupIndex.find(groups[k].name);
    G.g = it == ref.groupIndex.end() ? -1 : it->second;
    if (G.g >= 0 && ref.groupFirst[G.g] > ref.groupLast[G.g]) G.g = -1;
    b.clear();
    if (G.g >= 0) {
      groupBoundaries(ref, G.g, st, b);
      bestPoints(ref, br, coding, st, byCoding, ref.groupFirst[G.g], ref.groupLast[G.g], b);
    }
    // A set's regions on this chromosome of the strands the probes meet.
    const std::string& chr = groups[k].chr;
    std::vector<std::vector<int>> meet(ns);
    for (size_t s = 0; s < ns; ++s) {
      const auto at = counted[s].byChr.find(chr);
      if (at == counted[s].byChr.end()) continue;
      for (const int r : at->second) {
        const int rs = counted[s].strand[r];
        if (strand != 0 && rs != 0 && rs != strand) continue;
        meet[s].push_back(r);
        b.push_back(counted[s].start[r]);
        b.push_back(counted[s].end[r]);
      }
    }
    std::sort(b.begin(), b.end());
    b.erase(std::unique(b.begin(), b.end()), b.end());
    intervalStarts(b, G.size, G.x);
    const size_t n = G.x.size() - 1;
    G.cover.assign(ns, std::vector<int>(n + 1, 0));
    for (size_t s = 0; s < ns; ++s) {
      std::vector<int>& c = G.cover[s];
      for (const int r : meet[s]) {
        // The intervals whose first base lies in [start, end).
        const size_t lo = std::lower_bound(G.x.begin(), G.x.end() - 1, counted[s].start[r]) - G.x.begin();
        const size_t hi = std::lower_bound(G.x.begin(), G.x.end() - 1, counted[s].end[r]) - G.x.begin();
        if (lo < hi) {
          ++c[lo];
          --c[hi];
        }
      }
      // Running sums: intervals covered, then covered before each.
      int open = 0, before = 0;
      for (size_t i = 0; i < n; ++i) {
        open += c[i];
        const int inside = open > 0 ? 1 : 0;
        c[i] = before;
        before += inside;
      }
      c[n] = before;
    }
  }

  if (widths.empty()) return;
  if (st == STYLE_EXON_INTRON)
    ov ? bestCounts<STYLE_EXON_INTRON, true>(ref, br, grp, widths, nt, how, counts, host)
       : bestCounts<STYLE_EXON_INTRON, false>(ref, br, grp, widths, nt, how, counts, host);
  else if (st == STYLE_GENE)
    ov ? bestCounts<STYLE_GENE, true>(ref, br, grp, widths, nt, how, counts, host)
       : bestCounts<STYLE_GENE, false>(ref, br, grp, widths, nt, how, counts, host);
  else
    ov ? bestCounts<STYLE_EXON_ONLY, true>(ref, br, grp, widths, nt, how, counts, host)
       : bestCounts<STYLE_EXON_ONLY, false>(ref, br, grp, widths, nt, how, counts, host);
}

}  // namespace vantrel
