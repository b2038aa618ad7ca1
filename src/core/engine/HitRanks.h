// The exon or intron rank of a per-hit row in transcript direction, from the
// exon lists the engine walked: the tables made once per result, and the
// look-up of one row, shared by every pass that writes feature_rank and
// feature_count; and the passes over the per-hit rows that write those and
// a hit's genomic place. Plain C++: HitRanksR.cpp reads the tables from R.
#ifndef VANTREL_HITRANKS_H
#define VANTREL_HITRANKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interrupts.h"
#include "NameIndex.h"  // VANTREL_PREFETCH
#include "Reference.h"  // NA_INT

namespace vantrel {

// A transcript's exon lists as flat arrays: transcript t's exon rows are
// rows[from[t], from[t + 1]), in the order the engine walked them.
struct FlatLists {
  std::vector<int> rows;
  std::vector<size_t> from;
  size_t Count(int t) const { return from[t + 1] - from[t]; }
  const int* Rows(int t) const { return rows.data() + from[t]; }
};

// Whether a transcript is on the plus strand (its strand text exactly "+"),
// on the minus strand ("-"), or neither.
enum class TxStrand : unsigned char { kPlus, kMinus, kOther };

// An exon's bounds, half-open, side by side: a list's exons are then read
// from one stretch of memory.
struct ExonBounds {
  int start, end;
};

// The gap after list position k (0-based) that holds the intron hit of the
// probe (s, e) among the list's n exons `b`, or -1; `ascending` lists are
// searched by bisection, others walked as the kernels walk them
// (HitRanks.cpp).
int intronGap(int s, int e, const ExonBounds* b, size_t n, bool overlap, bool ascending);

// Rows are coded as the per-hit codes code them: `tc` the 1-based
// transcript row, `nc` the exon row + 1, nExon + 1 for the stretch before
// the first exon and nExon + 2 for an inner intron (NA: none).
class FeatureRanks {
 public:
  // strand: one per transcript; exonStart, exonEnd: per exon row (nExon of
  // them, at most INT_MAX - 2), half-open; lists: per transcript, its
  // 0-based exon rows (each below nExon). `transcriptOrder`: the lists run
  // 5' to 3' already, else they ascend on the genome and a transcript not on
  // the plus strand counts from its last exon.
  FeatureRanks(const std::vector<TxStrand>& strand, const int* exonStart, const int* exonEnd,
               std::ptrdiff_t nExon, FlatLists lists, bool overlap, bool transcriptOrder);

  std::ptrdiff_t Transcripts() const { return static_cast<std::ptrdiff_t>(span_.size()); }
  std::ptrdiff_t Exons() const { return static_cast<std::ptrdiff_t>(exonRank_.size()); }

  // Starts fetching what Of() will read for a row some rows ahead; `gap`
  // also fetches the exon bounds an inner intron is searched in.
  void Prefetch(int tc, int nc, bool gap) const {
    if (!Valid(tc, nc)) return;
    if (gap) {
      if (nc == nExon_ + 2) {
        const size_t from = span_[tc - 1].from;
        if (from < bounds_.size()) VANTREL_PREFETCH(&bounds_[from]);
      }
    } else if (nc <= nExon_) {
      VANTREL_PREFETCH(&exonRank_[nc - 1]);
    } else {
      VANTREL_PREFETCH(&span_[tc - 1]);
    }
  }

  // The rank and count of one row (NA where none): exon k of n, inner
  // intron k of n - 1 counted from the 5' end; the stretch before the first
  // exon has the count and no rank. `s` and `e` are the probe's ends as the
  // engine classified it, asked for only by an inner intron (NA: unknown).
  template <class Ends>
  void Of(int tc, int nc, Ends ends, int& rank, int& count) const {
    rank = count = NA_INT;
    if (!Valid(tc, nc)) return;
    if (nc <= nExon_ && exonRank_[nc - 1].rank >= 0) {
      rank = exonRank_[nc - 1].rank;
      count = exonRank_[nc - 1].count;
      return;
    }
    const Span& sp = span_[tc - 1];
    const int n = sp.n;
    if (n == 0) return;
    if (nc <= nExon_) {
      const int* const r = rows_.data() + sp.from;
      for (int k = 0; k < n; ++k)
        if (r[k] == nc - 1) {
          rank = sp.fromLast ? n - k : k + 1;
          count = n;
          break;
        }
      return;
    }
    count = n - 1;
    if (nc == nExon_ + 1) return;  // before the first exon: no intron of the count
    int s, e;
    ends(s, e);
    if (s == NA_INT || e == NA_INT) return;
    const int k = intronGap(s, e, &bounds_[sp.from], static_cast<size_t>(n), overlap_,
                            sp.ascending);
    if (k >= 0) rank = sp.fromLast ? n - 1 - k : k + 1;
  }

 private:
  bool Valid(int tc, int nc) const {
    return tc != NA_INT && nc != NA_INT && tc >= 1 && tc <= Transcripts() && nc >= 1 &&
           nc <= nExon_ + 2;
  }
  // Per transcript: where its list lies, whether it counts from its last
  // exon, and whether its exons ascend without overlap.
  struct Span {
    size_t from;
    int n;
    bool fromLast, ascending;
  };
  // Per exon row, its rank and count when a single list holds it once;
  // rank -2 when it is listed more than once (that transcript's list is
  // then searched), -1 when never.
  struct ExonRank {
    int rank, count;
  };
  std::vector<int> rows_;             // the lists' exon rows, transcript after transcript
  std::vector<ExonBounds> bounds_;    // their bounds, in list order
  std::vector<Span> span_;
  std::vector<ExonRank> exonRank_;
  int nExon_;
  bool overlap_;
};

// The genomic place of a hit given on transcript (spliced) coordinates,
// through the exons of its transcript listed 5' to 3': the tables made once,
// then Of() for any row, from any thread.
class HitGenome {
 public:
  // strand: one per transcript; exonStart, exonEnd: per exon row (nExon of
  // them), half-open; lists: per transcript, its 0-based exon rows 5' to 3'
  // (each below nExon).
  HitGenome(const std::vector<TxStrand>& strand, const int* exonStart, const int* exonEnd,
            std::ptrdiff_t nExon, FlatLists lists);

  std::ptrdiff_t Transcripts() const { return static_cast<std::ptrdiff_t>(strand_.size()); }

  // The place of transcript positions pos to pos + reach (1-based, both
  // included) of 1-based transcript row `tc`, the hit's strand `sense` (1
  // "+", 2 "-", else unknown): the outer genomic bounds (first and last
  // base), the strand code (1 "+", 2 "-": the transcript's strand for a
  // sense hit, the other for an antisense one) and whether the bases lie in
  // more than one exon (1, 0); NA_INT where there is none.
  void Of(int tc, int pos, int reach, int sense, int& start, int& end, int& strand,
          int& junction) const;

 private:
  std::vector<TxStrand> strand_;
  std::vector<unsigned char> usable_;  // per transcript: no exon of no bases
  FlatLists lists_;
  std::vector<int> start_, end_;       // per exon row
  // Spliced length before each list entry, per transcript: entry j of
  // transcript t begins at before_[j + t]; the total follows its last one.
  std::vector<int64_t> before_;
};

// feature_rank and feature_count of `rows` hit rows, into rank and count
// (see nativeHitRanks in HitRanksR.cpp): `probe` (1-based) indexes the
// nProbe probe positions, or is nullptr when they are given per hit.
void hitRanks(const FeatureRanks& ranks, std::ptrdiff_t rows, const int* tx, const int* locnum,
              const int* probe, std::ptrdiff_t nProbe, const int* probeStart,
              const int* probeEnd, int* rank, int* count, Interrupts& interrupts);

// The genomic place of `rows` hits given on transcript coordinates (see
// nativeHitGenome in HitRanksR.cpp), each output one per row.
struct GenomePlaces {
  int* start;
  int* end;
  int* strand;
  int* junction;  // logical: 1, 0 or NA_INT
};
void hitGenome(const HitGenome& genome, std::ptrdiff_t rows, const int* tx, const int* txPos,
               const int* reach, const int* hitStrand, const GenomePlaces& out,
               Interrupts& interrupts);

}  // namespace vantrel

#endif  // VANTREL_HITRANKS_H
