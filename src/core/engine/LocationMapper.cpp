// The location mapping: the probes' visit order, their candidate rows from
// the window index and their nearest TSS.
#include "LocationMapper.h"

#include <algorithm>
#include <climits>

#include "Errors.h"

LocationMapper::LocationMapper(const Reference& ref, const LocationSettings& settings)
    : ref_(ref), settings_(settings) {
  if (!settings_.scanAll && ref_.groupWindows.size() != ref_.GroupCount())
    fail("engine: the reference holds %.0f window indexes for %.0f groups",
         static_cast<double>(ref_.groupWindows.size()), static_cast<double>(ref_.GroupCount()));
  if (!settings_.nearest) return;
  const size_t n = ref_.TranscriptCount();
  tss_.resize(n);
  tssPlus_.resize(n);
  for (size_t t = 0; t < n; ++t) {
    const bool plus = ref_.IsPlus(static_cast<int>(t));
    tssPlus_[t] = plus;
    if (ref_.txStart[t] == vantrel::NA_INT || ref_.txEnd[t] == vantrel::NA_INT)
      fail("transcripts: row %.0f has NA as start or end", t + 1.0);
    tss_[t] = plus ? ref_.txStart[t] : ref_.txEnd[t] - 1;  // txEnd > INT_MIN: no overflow
  }
}

void LocationMapper::Map(const LocationProbes& probes, RowReduction& rows,
                         std::vector<NearbyTx>& nearby) {
  struct Styles {
    LocationMapper& m;
    const LocationProbes& probes;
    RowReduction& rows;
    std::vector<NearbyTx>& nearby;
    void GetMapping_INTRONEXON() { m.MapStyle<STYLE_EXON_INTRON>(probes, rows, nearby); }
    void GetMapping_NO_INTRONEXON() { m.MapStyle<STYLE_GENE>(probes, rows, nearby); }
    void GetMapping_EXON_NO_INTRON() { m.MapStyle<STYLE_EXON_ONLY>(probes, rows, nearby); }
  } styles{*this, probes, rows, nearby};
  RunStyle(styles, settings_.mappingStyle);
}

void LocationMapper::CandidateRows(int g, int ps, int pe, std::vector<int>& rows) {
  rows.clear();
  if (settings_.scanAll) {
    for (int t = ref_.groupFirst[g]; t <= ref_.groupLast[g]; ++t) rows.push_back(t);
    return;
  }
  const WindowIndex& index = ref_.groupWindows[g];
  WindowSweep& sweep = sweeps_[g];
  if (settings_.overlapRule) {
    // Every window that shares a base with [ps, pe]; a probe whose start is
    // after its end has none.
    if (ps > pe) return;
    if (static_cast<int64_t>(pe) - ps <= 4096)
      sweep.Sweep(index, ps, pe, rows);
    else
      index.Overlap(ps, pe, rows);
  } else if (ps <= pe && static_cast<int64_t>(pe) - ps <= 4096) {
    // Every window that holds ps or pe shares a position with [ps, pe]; the
    // few that lie strictly between them (none unless windows are shorter
    // than the probe) are dropped by the classification, whose first test is
    // the window. The probes of a group come in ascending start, so one
    // sweep serves them all. Long probes take two stabs instead.
    sweep.Sweep(index, ps, pe, rows);
  } else {
    index.Stab(ps, rows);
    index.Stab(pe, rows);
  }
  // Row order is the order in which the scan appends mappings, which the
  // stable sort of the reduction keeps for equal keys.
  if (rows.size() > 1) {
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  }
}

// The probes of known groups in the order they are mapped: by group row,
// then start (input order among equals). A row depends on its probe alone,
// so neighbouring probes then touch the same transcripts, exons and
// strings, which keeps them in the processor's cache.
std::vector<LocationMapper::Visit> LocationMapper::VisitOrder(const LocationProbes& probes) const {
  std::vector<Visit> visits;
  visits.reserve(static_cast<size_t>(std::max(probes.count, 0)));
  const int groups = static_cast<int>(ref_.GroupCount());
  for (int i = 0; i < probes.count; ++i) {
    const int g = probes.groupRow[i];
    if (g < 0) continue;
    if (g >= groups) fail("probes: probe %d names group row %d of %d", i + 1, g + 1, groups);
    const uint32_t start = static_cast<uint32_t>(probes.start[i]) ^ 0x80000000u;
    visits.push_back(Visit{static_cast<uint64_t>(static_cast<uint32_t>(g)) << 32 | start, i,
                           probes.end[i]});
  }
  SortVisits(visits);
  return visits;
}

void LocationMapper::SortVisits(std::vector<Visit>& visits) {
  // Stable radix sort by key, 11 bits a pass: the counts of every pass are
  // taken in one read and stay in the first-level cache. Visits are
  // appended in row order, so equal keys stay in row order. A pass whose
  // digit is the same for every visit is skipped.
  const int bits = 11, passes = 6;
  const size_t radix = size_t(1) << bits;
  std::vector<uint32_t> count(radix * passes, 0);
  for (const Visit& x : visits)
    for (int p = 0; p < passes; ++p) ++count[p * radix + ((x.key >> (p * bits)) & (radix - 1))];
  std::vector<Visit> sorted;
  for (int p = 0; p < passes; ++p) {
    uint32_t* c = &count[p * radix];
    if (std::find(c, c + radix, static_cast<uint32_t>(visits.size())) != c + radix) continue;
    uint32_t sum = 0;
    for (size_t b = 0; b < radix; ++b) {
      const uint32_t k = c[b];
      c[b] = sum;
      sum += k;
    }
    sorted.resize(visits.size());
    for (const Visit& x : visits) sorted[c[(x.key >> (p * bits)) & (radix - 1)]++] = x;
    visits.swap(sorted);
  }
}

void LocationMapper::PrepareTss(size_t count, std::vector<NearbyTx>& nearby) {
  // A group's index, once built, serves every later call from its first
  // site again.
  if (groupTss_.size() != ref_.GroupCount()) groupTss_.assign(ref_.GroupCount(), TssIndex());
  for (TssIndex& index : groupTss_) index.Rewind();
  nearby.assign(count, NearbyTx{-1, vantrel::NA_INT});
}

void LocationMapper::NoteNearest(int g, int ps, int pe, int i, std::vector<NearbyTx>& nearby) {
  TssIndex& index = groupTss_[g];
  if (!index.IsBuilt()) index.Build(tss_, ref_.groupFirst[g], ref_.groupLast[g]);
  // A probe given with its start after its end covers the bases between.
  const bool ordered = ps <= pe;
  const int lo = ordered ? ps : pe, hi = ordered ? pe : ps;
  int64_t gap = 0;
  const int t = index.Nearest(lo, hi, ordered, gap);
  if (t < 0) return;
  const int64_t d = signedTssDistance(lo, tss_[t], tssPlus_[t] != 0, gap);
  nearby[i] = NearbyTx{t, d > INT_MIN && d <= INT_MAX ? static_cast<int>(d) : vantrel::NA_INT};
}
