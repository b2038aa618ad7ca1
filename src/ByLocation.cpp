#include "ByLocation.h"

void ByLocation::SetInput(SEXP input) {
  Rcpp::DataFrame table(input);
  probeStrand = Rcpp::CharacterVector(table["strand"]);
  probeNameSource = table["ID"];
  probeNames = Rcpp::as<std::vector<std::string> >(probeNameSource);
  probeChr = Rcpp::CharacterVector(table["chr"]);
  probeStart = Rcpp::as<std::vector<int> >(table["start"]);
  probeEnd = Rcpp::as<std::vector<int> >(table["end"]);
  probeTxGroup = Rcpp::CharacterVector(table["txGroup"]);

  const R_xlen_t n = probeStart.size();
  if (n > INT_MAX) fail("probes: %.0f rows are more than the engine can take", static_cast<double>(n));
  vantrel::checkLength("probes", "ID", probeNames.size(), "start", n);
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
  std::vector<int>().swap(probeStart);
  std::vector<int>().swap(probeEnd);
}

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

void WindowIndex::Sweep(int a, int b, std::vector<int>& rows) {
  while (next < nodes.size() && nodes[next].start <= b) open.push_back(static_cast<int>(next++));
  // A window that ends at or before a holds no position of this query or
  // of any later one; an earlier query with a larger b may have admitted
  // windows that start after this b.
  size_t kept = 0;
  for (size_t k = 0; k < open.size(); ++k) {
    const Node& w = nodes[open[k]];
    if (w.end <= a) continue;
    open[kept++] = open[k];
    if (w.start <= b) rows.push_back(w.row);
  }
  open.resize(kept);
}

void ByLocation::CandidateRows(int g, int ps, int pe, std::vector<int>& rows) {
  WindowIndex& index = groupWindows[g];
  if (!index.IsBuilt()) {
    index.Build(windows, groupFirst[g], groupLast[g]);
    index.ResetSweep();
  }
  rows.clear();
  if (ps <= pe && static_cast<int64_t>(pe) - ps <= 4096) {
    // Every window that holds ps or pe shares a position with [ps, pe]; the
    // few that lie strictly between them (none unless windows are shorter
    // than the probe) are dropped by the classification, whose first test is
    // the window. The probes of a group come in ascending start, so one
    // sweep serves them all. Long probes take two stabs instead.
    index.Sweep(ps, pe, rows);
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

// Each probe is classified against the transcript rows of its group whose
// search window it hits (every row of the group when scanAll is set) and
// reduced to its result row. A probe whose group is unknown is passed over
// (its row stays empty) and the group is named once on the console, in
// input order.
//
// A row depends on its probe alone, so the probes are visited by group and
// start rather than in input order: neighbouring probes then touch the same
// transcripts, exons and strings, which keeps them in the processor's cache.
// Every cell is the same as in input order.
template <int STYLE>
void ByLocation::MapProbes() {
  const R_xlen_t n = probeTxGroup.size();
  // Sort key: group row in the high half, start (order-preserving as
  // unsigned) in the low half.
  struct Visit {
    uint64_t key;
    int row;
    int end;
  };
  std::vector<Visit> visits;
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
        const auto it = groupIndex.find(group);
        known = rowOfChars.emplace(g, it == groupIndex.end() ? -1 : it->second).first;
      }
      if (known->second < 0) {
        group.assign(CHAR(g), LENGTH(g));
        if (missing.insert(group).second) Rprintf("Error: group %s not found\n", group.c_str());
        continue;
      }
      const uint32_t start = static_cast<uint32_t>(probeStart[i]) ^ 0x80000000u;
      visits.push_back(Visit{static_cast<uint64_t>(known->second) << 32 | start,
                             static_cast<int>(i), probeEnd[i]});
    }
  }
  {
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

  if (scanAll) {
    // Reference path: every row of the group, through Mapping records.
    MakeReferenceCopies();
    std::vector<Mapping> found;
    found.reserve(16);
    for (size_t v = 0; v < visits.size(); ++v) {
      if ((v & 0xFFF) == 0) Rcpp::checkUserInterrupt();
      const int r = static_cast<int>(visits[v].key >> 32), i = visits[v].row;
      const int ps = probeStart[i], pe = probeEnd[i];
      found.clear();
      for (int t = groupFirst[r]; t <= groupLast[r]; ++t) Classify<STYLE>(ps, pe, t, found);
      MappingToResult(std::move(found), i);
      found.clear();
    }
    return;
  }

  // Indexed candidates, classified as hits: the same rows, no texts until
  // the cells are written.
  std::vector<Hit> found;
  found.reserve(64);
  std::vector<int> candidates;
  candidates.reserve(64);
  // Indexes kept from an earlier run on the same reference are reused; each
  // sweep starts anew.
  for (WindowIndex& w : groupWindows) w.ResetSweep();
  Hit hit;
  for (size_t v = 0; v < visits.size(); ++v) {
    if ((v & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    const int r = static_cast<int>(visits[v].key >> 32), i = visits[v].row;
    const int ps = static_cast<int>(static_cast<uint32_t>(visits[v].key) ^ 0x80000000u);
    const int pe = visits[v].end;
    found.clear();
    CandidateRows(r, ps, pe, candidates);
    for (const int t : candidates)
      if (ClassifyHit<STYLE>(ps, pe, t, hit)) found.push_back(hit);
    ReduceHits(found, i);
  }
}

void ByLocation::GetMapping_INTRONEXON() { MapProbes<0>(); }
void ByLocation::GetMapping_NO_INTRONEXON() { MapProbes<1>(); }
void ByLocation::GetMapping_EXON_NO_INTRON() { MapProbes<2>(); }

SEXP annotateByLocation(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                        SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  return Drive<ByLocation>(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, [](ByLocation&) {});
}

SEXP annotateByLocationScan(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                            SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  return Drive<ByLocation>(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10,
                           [](ByLocation& engine) {
                             engine.scanAll = true;
                             engine.lazyCells = false;  // the scan writes its cells as it goes
                           });
}
