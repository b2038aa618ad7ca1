// What the engine records of a probe's hits: a Mapping (the record path,
// in texts), a Hit (the fast path, in numbers), the facts an alignment line
// adds to a hit, and the hashing and comparison of lists of hits.
#ifndef VANTREL_HITS_H
#define VANTREL_HITS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One assignment of a probe to a transcript.
struct Mapping {
  std::string key;       // entrezid + loctype + locnum; fixed at construction
  std::string entrezid;
  std::string loctype;
  std::string locnum;
  int start;             // the transcript's start, not the probe's
  int end;               // the transcript's end
  std::string txname;    // may collect several names when mappings merge

  Mapping(const std::string& entrezid, const std::string& loctype,
          const int& start, const int& end, const std::string& locnum,
          const std::string& txname);
};

// Byte-wise order on the key; no tie-break.
inline bool operator<(const Mapping& a, const Mapping& b) { return a.key < b.key; }

// A mapping by numbers rather than texts, for the location variant's fast
// path: transcript row, location type (LocationCodes::TEXT_EXON ...
// TEXT_EXTENDED) and location number (an exon row, or one of the LOCNUM_*
// codes). The texts of the equivalent Mapping follow from these.
struct Hit {
  int t;
  int type;
  int num;
};
enum { LOCNUM_EMPTY = -1, LOCNUM_FIRST_INTRON = -2, LOCNUM_INNER_INTRON = -3 };

// What an alignment line says of its hit, for per-hit results: the strand
// ('+', '-', 0 unknown), mismatches (NA_INTEGER unknown), 1-based position
// in the transcript, and the reach from that position to the probe end the
// kernels tested (so the probe covers positions pos to pos + reach).
struct HitFact {
  int pos;
  int mismatches;
  char strand;
  int reach;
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
