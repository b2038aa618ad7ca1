// What the engine records of a probe's hits: a Hit (in numbers), the facts
// an alignment line adds to a hit, and the hashing and comparison of lists
// of hits.
#ifndef VANTREL_HITS_H
#define VANTREL_HITS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One assignment of a probe to a transcript, by numbers: transcript row,
// location type (LocationCodes::TEXT_EXON ... TEXT_EXTENDED) and location
// number (an exon row, or one of the LOCNUM_* codes). Its texts follow from
// these (a Mapping record, MappingRecords.h, holds them spelled out).
struct Hit {
  int t;
  int type;
  int num;
};
enum { LOCNUM_EMPTY = -1, LOCNUM_FIRST_INTRON = -2, LOCNUM_INNER_INTRON = -3 };

// What an alignment line says of its hit, for per-hit results: the strand
// ('+', '-', 0 unknown), mismatches (NA_INTEGER unknown), 1-based position
// in the transcript, the reach from that position to the probe end the
// kernels tested (so the probe covers positions pos to pos + reach), and
// the transcript bases the alignment itself covers (from its CIGAR, else the
// probe's own sequence length; NA_INTEGER when neither is known).
struct HitFact {
  int pos;
  int mismatches;
  char strand;
  int reach;
  int span;
};

// Room to sort long lists of hits with their facts (KeyOrder::Sort),
// reused.
struct SortScratch {
  std::vector<size_t> order;
  std::vector<Hit> hits;
  std::vector<HitFact> facts;
};

namespace vantrel {
// The hash of a list of hits, in order.
uint64_t hashHits(const Hit* h, size_t n);
// Whether two lists of n hits are the same, in order.
inline bool sameHits(const Hit* x, const Hit* y, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (x[i].t != y[i].t || x[i].type != y[i].type || x[i].num != y[i].num) return false;
  return true;
}
}  // namespace vantrel

#endif  // VANTREL_HITS_H
