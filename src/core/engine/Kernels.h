// The classification rules: where a probe lies relative to one transcript,
// as pure functions of the probe, the transcript's windows and its exons.
#ifndef VANTREL_KERNELS_H
#define VANTREL_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "LocationTypes.h"
#include "Windows.h"

namespace vantrel {

// A transcript's exon list as the kernels read it: the exon table's
// half-open positions by exon row, and the rows the list names, in order.
struct ExonList {
  const int* start;
  const int* end;
  const int* rows;
  size_t count;
};

// What a kernel found: a location type (LocationCodes::TEXT_EXON ...
// TEXT_EXTENDED) and a location number (an exon row, or a LOCNUM_* code).
struct Location {
  int type;
  int num;
};

// Outside the transcript span, by the rule's test HIT (an end in the
// window, or a base in it):
//  1. a hit of the promoter window: "promotor";
//  2. a hit of the extended window: "extended".
template <bool (*HIT)(int, int, int, int)>
inline bool locateFlankBy(int probeStart, int probeEnd, const TranscriptWindows& w, Location& at) {
  at.num = LOCNUM_EMPTY;
  if (HIT(probeStart, probeEnd, w.promoterStart, w.promoterEnd)) {
    at.type = LocationCodes::TEXT_PROMOTOR;
    return true;
  }
  if (HIT(probeStart, probeEnd, w.extendedStart, w.extendedEnd)) {
    at.type = LocationCodes::TEXT_EXTENDED;
    return true;
  }
  return false;
}

inline bool locateFlank(int probeStart, int probeEnd, const TranscriptWindows& w, Location& at) {
  return locateFlankBy<hits>(probeStart, probeEnd, w, at);
}

// Exon-and-intron rules, first match wins:
//  1. no end in the search window: nothing;
//  2. an end in the transcript span: the body (below);
//  3. an end in the promoter window: "promotor";
//  4. an end in the extended window: "extended".
// Body, walking the exon list in its given order:
//  a. no exons listed: "gene";
//  b. an end in [txStart, first exon start): "intron" "0";
//  c. for each exon but the last: an end in it gives "exon" with its id,
//     an end in the gap to the next listed exon gives "intron" "k";
//  d. otherwise the last listed exon, untested.
// Returns false when nothing is found.
inline bool locateExonIntron(int probeStart, int probeEnd, const TranscriptWindows& w,
                             const ExonList& exons, Location& at) {
  const int ps = probeStart, pe = probeEnd;
  if (!hits(ps, pe, w.regionStart, w.regionEnd)) return false;
  if (!hits(ps, pe, w.txStart, w.txEnd)) return locateFlank(ps, pe, w, at);
  const size_t n = exons.count;
  const int* rows = exons.rows;
  if (n == 0) {
    at = Location{LocationCodes::TEXT_GENE, LOCNUM_EMPTY};
    return true;
  }
  if (hits(ps, pe, w.txStart, exons.start[rows[0]])) {
    at = Location{LocationCodes::TEXT_INTRON, LOCNUM_FIRST_INTRON};
    return true;
  }
  for (size_t k = 0; k + 1 < n; ++k) {
    const int e = rows[k];
    if (hits(ps, pe, exons.start[e], exons.end[e])) {
      at = Location{LocationCodes::TEXT_EXON, e};
      return true;
    }
    if (hits(ps, pe, exons.end[e], exons.start[rows[k + 1]])) {
      at = Location{LocationCodes::TEXT_INTRON, LOCNUM_INNER_INTRON};
      return true;
    }
  }
  at = Location{LocationCodes::TEXT_EXON, rows[n - 1]};
  return true;
}

// Exon-only rules: the exons are laid end to end from txStart in list order,
// exon k occupying [c(k), c(k) + end - start). First match wins:
//  1. no end in the search window: nothing;
//  2. an end in the transcript span: the body (below);
//  3. an end in the promoter window: "promotor";
//  4. an end in the extended window: "extended".
// Body: no exons listed gives "gene"; else the first of exons 0 .. n-2 that
// holds an end gives "exon" with its id; else the last listed exon, untested.
inline bool locateExonOnly(int probeStart, int probeEnd, const TranscriptWindows& w,
                           const ExonList& exons, Location& at) {
  const int ps = probeStart, pe = probeEnd;
  if (!hits(ps, pe, w.regionStart, w.regionEnd)) return false;
  if (!hits(ps, pe, w.txStart, w.txEnd)) return locateFlank(ps, pe, w, at);
  const size_t n = exons.count;
  const int* rows = exons.rows;
  if (n == 0) {
    at = Location{LocationCodes::TEXT_GENE, LOCNUM_EMPTY};
    return true;
  }
  // 64 bits: running positions may leave the int range on odd tables.
  int64_t c = w.txStart;
  for (size_t k = 0; k + 1 < n; ++k) {
    const int e = rows[k];
    const int64_t next = c + (static_cast<int64_t>(exons.end[e]) - exons.start[e]);
    if (hits64(ps, pe, c, next)) {
      at = Location{LocationCodes::TEXT_EXON, e};
      return true;
    }
    c = next;
  }
  at = Location{LocationCodes::TEXT_EXON, rows[n - 1]};
  return true;
}

// Gene-level rules, first match wins:
//  1. no end in the search window: nothing;
//  2. an end in the transcript span: "gene";
//  3. an end in the promoter window: "promotor";
//  4. an end in the extended window: "extended".
// Exons play no part.
inline bool locateGene(int probeStart, int probeEnd, const TranscriptWindows& w, Location& at) {
  const int ps = probeStart, pe = probeEnd;
  if (!hits(ps, pe, w.regionStart, w.regionEnd)) return false;
  if (!hits(ps, pe, w.txStart, w.txEnd)) return locateFlank(ps, pe, w, at);
  at = Location{LocationCodes::TEXT_GENE, LOCNUM_EMPTY};
  return true;
}

// The overlap rule: a probe covers the bases [probeStart, probeEnd] and hits
// a region when it shares a base with it. A probe whose start is after its
// end covers no base and hits nothing.
inline bool overlaps(int s, int e, int a, int b) { return a < b && s < b && a <= e; }

inline bool overlaps64(int s, int e, int64_t a, int64_t b) { return a < b && s < b && a <= e; }

inline bool locateFlankOverlap(int probeStart, int probeEnd, const TranscriptWindows& w,
                               Location& at) {
  return locateFlankBy<overlaps>(probeStart, probeEnd, w, at);
}

// Exon-and-intron rules by overlap, first match wins:
//  1. no base in the search window: nothing;
//  2. a base in the transcript span: the body (below);
//  3. a base in the promoter window: "promotor";
//  4. a base in the extended window: "extended".
// Body:
//  a. no exons listed: "gene";
//  b. the first listed exon that shares a base with the probe: "exon" with
//     its id;
//  c. otherwise "intron": "0" when the probe's bases inside the span all lie
//     before the first listed exon's start, "k" otherwise.
// Returns false when nothing is found.
inline bool locateExonIntronOverlap(int probeStart, int probeEnd, const TranscriptWindows& w,
                                    const ExonList& exons, Location& at) {
  const int ps = probeStart, pe = probeEnd;
  if (ps > pe || !overlaps(ps, pe, w.regionStart, w.regionEnd)) return false;
  if (!overlaps(ps, pe, w.txStart, w.txEnd)) return locateFlankOverlap(ps, pe, w, at);
  const size_t n = exons.count;
  const int* rows = exons.rows;
  if (n == 0) {
    at = Location{LocationCodes::TEXT_GENE, LOCNUM_EMPTY};
    return true;
  }
  for (size_t k = 0; k < n; ++k) {
    const int e = rows[k];
    if (overlaps(ps, pe, exons.start[e], exons.end[e])) {
      at = Location{LocationCodes::TEXT_EXON, e};
      return true;
    }
  }
  // The last base of the probe inside the span; txEnd > ps here, so
  // txEnd - 1 does not overflow.
  const int lastInside = pe < w.txEnd ? pe : w.txEnd - 1;
  at = Location{LocationCodes::TEXT_INTRON,
                lastInside < exons.start[rows[0]] ? LOCNUM_FIRST_INTRON : LOCNUM_INNER_INTRON};
  return true;
}

// Exon-only rules by overlap: the exons laid end to end from txStart in list
// order, exon k occupying [c(k), c(k) + end - start). First match wins:
//  1. no base in the search window: nothing;
//  2. a base in the transcript span: the body (below);
//  3. a base in the promoter window: "promotor";
//  4. a base in the extended window: "extended".
// Body: the first listed exon that shares a base with the probe gives
// "exon" with its id; no exons listed, or none shared (the probe lies past
// the exons' total length), gives "gene".
inline bool locateExonOnlyOverlap(int probeStart, int probeEnd, const TranscriptWindows& w,
                                  const ExonList& exons, Location& at) {
  const int ps = probeStart, pe = probeEnd;
  if (ps > pe || !overlaps(ps, pe, w.regionStart, w.regionEnd)) return false;
  if (!overlaps(ps, pe, w.txStart, w.txEnd)) return locateFlankOverlap(ps, pe, w, at);
  const size_t n = exons.count;
  const int* rows = exons.rows;
  int64_t c = w.txStart;
  for (size_t k = 0; k < n; ++k) {
    const int e = rows[k];
    const int64_t next = c + (static_cast<int64_t>(exons.end[e]) - exons.start[e]);
    if (overlaps64(ps, pe, c, next)) {
      at = Location{LocationCodes::TEXT_EXON, e};
      return true;
    }
    c = next;
  }
  at = Location{LocationCodes::TEXT_GENE, LOCNUM_EMPTY};
  return true;
}

// Gene-level rules by overlap, first match wins:
//  1. no base in the search window: nothing;
//  2. a base in the transcript span: "gene";
//  3. a base in the promoter window: "promotor";
//  4. a base in the extended window: "extended".
inline bool locateGeneOverlap(int probeStart, int probeEnd, const TranscriptWindows& w,
                              Location& at) {
  const int ps = probeStart, pe = probeEnd;
  if (ps > pe || !overlaps(ps, pe, w.regionStart, w.regionEnd)) return false;
  if (!overlaps(ps, pe, w.txStart, w.txEnd)) return locateFlankOverlap(ps, pe, w, at);
  at = Location{LocationCodes::TEXT_GENE, LOCNUM_EMPTY};
  return true;
}

}  // namespace vantrel

#endif
