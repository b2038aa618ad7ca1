// The location variant: its probe table, candidate rows from the window
// index, the mapping styles and its drivers.
#include "ByLocation.h"

#include <unordered_set>

#include "Classify.h"
#include "Driver.h"

void ByLocation::SetInput(SEXP input) {
  Rcpp::DataFrame table(input);
  probeStrand = Rcpp::CharacterVector(table["strand"]);
  probeNames.TakeColumn(table["ID"]);
  probeChr = Rcpp::CharacterVector(table["chr"]);
  // Read in place (an integer column is not copied).
  probeStart = Rcpp::IntegerVector(table["start"]);
  probeEnd = Rcpp::IntegerVector(table["end"]);
  probeTxGroup = Rcpp::CharacterVector(table["txGroup"]);

  const R_xlen_t n = probeStart.size();
  if (n > INT_MAX) fail("probes: %.0f rows are more than the engine can take", static_cast<double>(n));
  vantrel::checkLength("probes", "ID", probeNames.Count(), "start", n);
  vantrel::checkLength("probes", "strand", probeStrand.size(), "start", n);
  vantrel::checkLength("probes", "chr", probeChr.size(), "start", n);
  vantrel::checkLength("probes", "end", probeEnd.size(), "start", n);
  vantrel::checkLength("probes", "txGroup", probeTxGroup.size(), "start", n);
  probeCount = static_cast<int>(n);
}

void ByLocation::ReleaseInput() {
  probeTxGroup = Rcpp::CharacterVector(0);
  probeChr = Rcpp::CharacterVector(0);
  probeStrand = Rcpp::CharacterVector(0);
  probeStart = Rcpp::IntegerVector(0);
  probeEnd = Rcpp::IntegerVector(0);
}

void ByLocation::CandidateRows(int g, int ps, int pe, std::vector<int>& rows) {
  rows.clear();
  if (scanAll) {
    for (int t = ref().groupFirst[g]; t <= ref().groupLast[g]; ++t) rows.push_back(t);
    return;
  }
  const WindowIndex& index = ref().groupWindows[g];
  WindowSweep& sweep = sweeps[g];
  if (options.overlapRule) {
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
// strings, which keeps them in the processor's cache. A probe whose group
// is unknown is passed over (its row stays empty) and the group is noted
// once, in input order.
std::vector<ByLocation::Visit> ByLocation::VisitOrder() {
  std::vector<Visit> visits;
  if (plainGroup_) {
    visits.reserve(static_cast<size_t>(probeCount));
    for (int i = 0; i < probeCount; ++i) {
      const uint32_t start = static_cast<uint32_t>(plainStart_[i]) ^ 0x80000000u;
      visits.push_back(Visit{static_cast<uint64_t>(static_cast<uint32_t>(plainGroup_[i])) << 32 | start,
                             i, plainEnd_[i]});
    }
    SortVisits(visits);
    return visits;
  }
  const R_xlen_t n = probeTxGroup.size();
  visits.reserve(n);
  {
    // Equal group texts are mostly one shared R string: look each string
    // up once.
    std::unordered_map<SEXP, int> rowOfChars;
    std::unordered_set<std::string> missing;
    std::string group;
    for (R_xlen_t i = 0; i < n; ++i) {
      const SEXP g = STRING_ELT(probeTxGroup, i);
      auto known = rowOfChars.find(g);
      if (known == rowOfChars.end()) {
        group.assign(CHAR(g), LENGTH(g));
        const auto it = ref().groupIndex.find(group);
        known = rowOfChars.emplace(g, it == ref().groupIndex.end() ? -1 : it->second).first;
      }
      if (known->second < 0) {
        group.assign(CHAR(g), LENGTH(g));
        if (missing.insert(group).second) report.NoteUnknownGroup(group);
        continue;
      }
      const uint32_t start = static_cast<uint32_t>(probeStart[i]) ^ 0x80000000u;
      visits.push_back(Visit{static_cast<uint64_t>(known->second) << 32 | start,
                             static_cast<int>(i), probeEnd[i]});
    }
  }
  SortVisits(visits);
  return visits;
}

void ByLocation::SortVisits(std::vector<Visit>& visits) {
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

void ByLocation::PrepareTssSites() {
  if (tssReady_) return;
  const R_xlen_t n = static_cast<R_xlen_t>(ref().TranscriptCount());
  tss.resize(static_cast<size_t>(n));
  tssPlus.resize(static_cast<size_t>(n));
  for (R_xlen_t t = 0; t < n; ++t) {
    const bool plus = ref().IsPlus(static_cast<int>(t));
    tssPlus[t] = plus;
    if (ref().txStart[t] == NA_INTEGER || ref().txEnd[t] == NA_INTEGER)
      fail("transcripts: row %.0f has NA as start or end", t + 1.0);
    tss[t] = plus ? ref().txStart[t] : ref().txEnd[t] - 1;  // txEnd > INT_MIN: no overflow
  }
  tssGroups_ = ref().GroupCount();
  tssReady_ = true;
}

void ByLocation::PrepareTss() {
  PrepareTssSites();
  // A group's index, once built, serves every later run on this reference
  // from its first site again.
  if (groupTss.size() != tssGroups_) groupTss.assign(tssGroups_, TssIndex());
  for (TssIndex& index : groupTss) index.Rewind();
  nearby.assign(static_cast<size_t>(probeCount), Nearby{-1, NA_INTEGER});
}

void ByLocation::NoteNearest(int g, int ps, int pe, int i) {
  TssIndex& index = groupTss[g];
  if (!index.IsBuilt()) index.Build(tss, ref().groupFirst[g], ref().groupLast[g]);
  // A probe given with its start after its end covers the bases between.
  const bool ordered = ps <= pe;
  const int lo = ordered ? ps : pe, hi = ordered ? pe : ps;
  int64_t gap = 0;
  const int t = index.Nearest(lo, hi, ordered, gap);
  if (t < 0) return;
  const int64_t d = signedTssDistance(lo, tss[t], tssPlus[t] != 0, gap);
  nearby[i] = Nearby{t, d > INT_MIN && d <= INT_MAX ? static_cast<int>(d) : NA_INTEGER};
}

template <class Fn>
void ByLocation::EachProbe(const Fn& visit) {
  const std::vector<Visit> visits = VisitOrder();
  std::vector<int> candidates;
  candidates.reserve(64);
  // One sweep per group, over the group's index in the reference.
  sweeps.assign(ref().groupWindows.size(), WindowSweep());
  if (options.nearest) PrepareTss();
  for (size_t v = 0; v < visits.size(); ++v) {
    if (checkInterrupts && (v & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    const int g = static_cast<int>(visits[v].key >> 32), i = visits[v].row;
    const int ps = static_cast<int>(static_cast<uint32_t>(visits[v].key) ^ 0x80000000u);
    const int pe = visits[v].end;
    CandidateRows(g, ps, pe, candidates);
    if (options.nearest) NoteNearest(g, ps, pe, i);
    visit(i, ps, pe, candidates);
  }
}

template void ByLocation::EachProbe<ByLocation::ProbeVisit>(const ProbeVisit&);

// Each probe is classified against its candidate rows and its hits are
// reduced to its result row.
template <int STYLE, bool OVERLAP>
void ByLocation::MapProbes() {
  std::vector<Hit> found;
  found.reserve(64);
  Hit hit;
  EachProbe([&](int i, int ps, int pe, const std::vector<int>& candidates) {
    found.clear();
    for (const int t : candidates)
      if (ClassifyHit<STYLE, OVERLAP>(ps, pe, t, hit)) found.push_back(hit);
    ReduceHits(found, i);
  });
}

void ByLocation::GetMapping_INTRONEXON() {
  options.overlapRule ? MapProbes<STYLE_EXON_INTRON, true>() : MapProbes<STYLE_EXON_INTRON, false>();
}
void ByLocation::GetMapping_NO_INTRONEXON() {
  options.overlapRule ? MapProbes<STYLE_GENE, true>() : MapProbes<STYLE_GENE, false>();
}
void ByLocation::GetMapping_EXON_NO_INTRON() {
  options.overlapRule ? MapProbes<STYLE_EXON_ONLY, true>() : MapProbes<STYLE_EXON_ONLY, false>();
}

void ByLocation::MapRecords() { RunRecordStyle(*this); }

void ByLocation::MapPlain(const int* groupRow, const int* start, const int* end, int n) {
  if (!HasData()) fail("engine: chunks are mapped once the reference is taken");
  probeCount = n;
  ResetRows(n);
  nearby.clear();
  plainGroup_ = groupRow;
  plainStart_ = start;
  plainEnd_ = end;
  struct Unset {
    ByLocation& engine;
    ~Unset() { engine.plainGroup_ = engine.plainStart_ = engine.plainEnd_ = nullptr; }
  } unset{*this};
  Annotator& engine = *this;  // the styles, as the run calls them
  RunStyle(engine, options.mappingStyle);
}

SEXP annotateByLocation(const RunArgs& args) {
  return Drive<ByLocation>(args, [](ByLocation&) {});
}

SEXP annotateByLocationScan(const RunArgs& args) {
  return Drive<ByLocation>(args, [](ByLocation& engine) { engine.scanAll = true; });
}
