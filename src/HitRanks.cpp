// Per-hit facts that follow from a hit's transcript and exon rows once the
// run is over: the exon or intron's rank in transcript direction, and the
// genomic place of a hit given on transcript (spliced) coordinates. One
// pass over the hit rows of the per-hit result, apart from the classifying
// engine.
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "Errors.h"
#include "HitRanks.h"
#include "NameIndex.h"
#include "Windows.h"

namespace {
// A transcript's exon lists as flat arrays: transcript t's exon rows are
// rows[from[t], from[t + 1]), in the order the engine walked them.
struct FlatLists {
  std::vector<int> rows;
  std::vector<size_t> from;
  size_t Count(int t) const { return from[t + 1] - from[t]; }
  const int* Rows(int t) const { return rows.data() + from[t]; }
};

FlatLists flatten(SEXP exonLists, R_xlen_t nTx, R_xlen_t nExon) {
  if (TYPEOF(exonLists) != VECSXP || XLENGTH(exonLists) != nTx)
    fail("exon lists: a list of one element per transcript is needed");
  FlatLists out;
  out.from.assign(static_cast<size_t>(nTx) + 1, 0);
  for (R_xlen_t t = 0; t < nTx; ++t) out.from[t + 1] = out.from[t] + XLENGTH(VECTOR_ELT(exonLists, t));
  out.rows.resize(out.from.back());
  for (R_xlen_t t = 0; t < nTx; ++t) {
    SEXP el = VECTOR_ELT(exonLists, t);
    const R_xlen_t n = XLENGTH(el);
    int* const to = out.rows.data() + out.from[t];
    for (R_xlen_t k = 0; k < n; ++k) {
      double v;
      if (TYPEOF(el) == INTSXP) {
        const int x = INTEGER(el)[k];
        v = x == NA_INTEGER ? -1.0 : x;
      } else if (TYPEOF(el) == REALSXP) {
        v = REAL(el)[k];
      } else {
        fail("exon lists: element %.0f is not a vector of exon rows", t + 1.0);
      }
      if (!(v >= 0 && v < static_cast<double>(nExon)))
        fail("exon lists: element %.0f names exon row %g; the exon table has %.0f rows", t + 1.0,
             v, static_cast<double>(nExon));
      to[k] = static_cast<int>(v);
    }
  }
  return out;
}


// Whether each transcript is on the plus strand (its strand text exactly
// "+"), on the minus strand ("-"), or neither.
enum { STRAND_PLUS, STRAND_MINUS, STRAND_OTHER };
std::vector<unsigned char> strandsOf(SEXP strand, R_xlen_t nTx) {
  if (TYPEOF(strand) != STRSXP || XLENGTH(strand) != nTx)
    fail("transcript strands: a character vector of one element per transcript is needed");
  std::vector<unsigned char> out(static_cast<size_t>(nTx));
  for (R_xlen_t t = 0; t < nTx; ++t) {
    const SEXP s = STRING_ELT(strand, t);
    const bool one = s != NA_STRING && LENGTH(s) == 1;
    out[t] = one && CHAR(s)[0] == '+' ? STRAND_PLUS
             : one && CHAR(s)[0] == '-' ? STRAND_MINUS : STRAND_OTHER;
  }
  return out;
}

// The probe (s, e) shares a base with [a, b).
inline bool sharesBase(int s, int e, int a, int b) { return a < b && s < b && a <= e; }

// The gap after list position k (0-based) that holds the intron hit of the
// probe (s, e), found as the kernels find it: by the end-point rule the
// first region of the walk (exon k, then the gap after it) that an end lies
// in; by the overlap rule the first gap that shares a base with the probe.
// -1 when no gap holds it. `start` and `end` are the list's exons' bounds in
// list order.
int walkGap(int s, int e, const vantrel::ExonBounds* b, size_t n, bool overlap) {
  for (size_t k = 0; k + 1 < n; ++k) {
    if (overlap) {
      if (sharesBase(s, e, b[k].end, b[k + 1].start)) return static_cast<int>(k);
    } else {
      if (hits(s, e, b[k].start, b[k].end)) return -1;
      if (hits(s, e, b[k].end, b[k + 1].start)) return static_cast<int>(k);
    }
  }
  return -1;
}

// The same for a list whose exons ascend without overlap (each one's end at
// or before the next one's start), where the walk's regions follow each
// other on the genome and the one holding a position is found by bisection.
// An intron hit lies in no exon that the walk meets first, so by the
// end-point rule it is the lower of the gaps holding its ends; by the
// overlap rule the probe shares no base with an exon, so the first gap that
// ends after its start is the only one it can share a base with.
int sortedGap(int s, int e, const vantrel::ExonBounds* b, size_t n, bool overlap) {
  // The first k in [0, n - 1) whose gap [b[k].end, b[k + 1].start) ends after x.
  auto gapEndingAfter = [&](int x) {
    const vantrel::ExonBounds* it = std::upper_bound(
        b + 1, b + n, x, [](int v, const vantrel::ExonBounds& y) { return v < y.start; });
    return static_cast<size_t>(it - (b + 1));
  };
  if (overlap) {
    const size_t k = gapEndingAfter(s);
    return k + 1 < n && sharesBase(s, e, b[k].end, b[k + 1].start) ? static_cast<int>(k) : -1;
  }
  int best = -1;
  for (const int x : {s, e}) {
    const size_t k = gapEndingAfter(x);
    if (k + 1 < n && inRegion(x, b[k].end, b[k + 1].start) &&
        (best < 0 || static_cast<int>(k) < best))
      best = static_cast<int>(k);
  }
  return best;
}
}  // namespace

namespace vantrel {

const int* intColumn(SEXP x, const char* name, R_xlen_t n) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != n)
    fail("%s: an integer vector of %.0f elements is needed", name, static_cast<double>(n));
  return INTEGER(x);
}

int intronGap(int s, int e, const ExonBounds* b, size_t n, bool overlap, bool ascending) {
  return ascending ? sortedGap(s, e, b, n, overlap) : walkGap(s, e, b, n, overlap);
}

FeatureRanks::FeatureRanks(SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists,
                           bool overlap, bool transcriptOrder)
    : overlap_(overlap) {
  const R_xlen_t nTx = XLENGTH(txStrand);
  const R_xlen_t nExon = XLENGTH(exonStart);
  if (nExon > INT_MAX - 2) fail("exon table: too many rows (%.0f)", static_cast<double>(nExon));
  nExon_ = static_cast<int>(nExon);
  const int* const eStart = intColumn(exonStart, "exon starts", nExon);
  const int* const eEnd = intColumn(exonEnd, "exon ends", nExon);
  const std::vector<unsigned char> strand = strandsOf(txStrand, nTx);
  FlatLists lists = flatten(exonLists, nTx, nExon);
  span_.resize(static_cast<size_t>(nTx));
  bounds_.resize(lists.rows.size());
  for (R_xlen_t t = 0; t < nTx; ++t) {
    Span& sp = span_[t];
    sp.from = lists.from[t];
    sp.n = static_cast<int>(lists.Count(static_cast<int>(t)));
    sp.fromLast = !transcriptOrder && strand[t] != STRAND_PLUS;
    sp.ascending = true;
    for (size_t j = lists.from[t]; j < lists.from[t + 1]; ++j) {
      ExonBounds& b = bounds_[j];
      b = ExonBounds{eStart[lists.rows[j]], eEnd[lists.rows[j]]};
      if (b.start == NA_INTEGER || b.end == NA_INTEGER || b.start >= b.end ||
          (j > lists.from[t] && bounds_[j - 1].end > b.start))
        sp.ascending = false;
    }
  }
  exonRank_.assign(static_cast<size_t>(nExon), ExonRank{-1, 0});
  for (R_xlen_t t = 0; t < nTx; ++t) {
    const Span& sp = span_[t];
    for (int k = 0; k < sp.n; ++k) {
      ExonRank& x = exonRank_[lists.rows[sp.from + k]];
      x = x.rank == -1 ? ExonRank{sp.fromLast ? sp.n - k : k + 1, sp.n} : ExonRank{-2, 0};
    }
  }
  rows_ = std::move(lists.rows);
}

HitGenome::HitGenome(SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists) {
  const R_xlen_t nTx = XLENGTH(txStrand);
  const R_xlen_t nExon = XLENGTH(exonStart);
  const int* const eStart = intColumn(exonStart, "exon starts", nExon);
  const int* const eEnd = intColumn(exonEnd, "exon ends", nExon);
  strand_ = strandsOf(txStrand, nTx);
  FlatLists lists = flatten(exonLists, nTx, nExon);
  from_ = lists.from;
  rows_ = std::move(lists.rows);
  start_.assign(eStart, eStart + nExon);
  end_.assign(eEnd, eEnd + nExon);
  // Spliced length before each list entry, per transcript: entry j begins
  // at before_[j + t] (0-based) of its transcript t; a transcript with an
  // exon of no bases has no usable layout.
  before_.resize(rows_.size() + static_cast<size_t>(nTx));
  usable_.assign(static_cast<size_t>(nTx), 1);
  for (R_xlen_t t = 0; t < nTx; ++t) {
    int64_t c = 0;
    const size_t from = from_[t], n = from_[t + 1] - from_[t];
    for (size_t k = 0; k < n; ++k) {
      const int e = rows_[from + k];
      before_[from + t + k] = c;
      const int64_t len = static_cast<int64_t>(eEnd[e]) - eStart[e];
      if (len <= 0 || eStart[e] == NA_INTEGER || eEnd[e] == NA_INTEGER) usable_[t] = 0;
      c += len;
    }
    before_[from + t + n] = c;  // the total, after the last entry
  }
}

void HitGenome::Of(int tc, int pos, int reach, int sense, int& start, int& end, int& strand,
                   int& junction) const {
  start = end = strand = junction = NA_INTEGER;
  const R_xlen_t nTx = static_cast<R_xlen_t>(strand_.size());
  if (tc == NA_INTEGER || tc < 1 || tc > nTx) return;
  const int t = tc - 1;
  if (strand_[t] != STRAND_OTHER && (sense == 1 || sense == 2))
    strand = (sense == 1) == (strand_[t] == STRAND_PLUS) ? 1 : 2;
  const size_t n = from_[t + 1] - from_[t];
  if (n == 0 || !usable_[t] || pos == NA_INTEGER || reach == NA_INTEGER || reach < 0) return;
  const int64_t* const b = before_.data() + from_[t] + t;  // n + 1 offsets
  const int64_t q0 = static_cast<int64_t>(pos) - 1, q1 = q0 + reach;
  if (q0 < 0 || q1 >= b[n]) return;
  const int* const r = rows_.data() + from_[t];
  // The list entry holding 0-based spliced position q, and its base.
  auto locate = [&](int64_t q, size_t& k) {
    size_t lo = 0, hi = n;  // b[lo] <= q < b[hi]
    while (hi - lo > 1) {
      const size_t mid = lo + (hi - lo) / 2;
      if (b[mid] <= q) lo = mid; else hi = mid;
    }
    k = lo;
    const int e = r[lo];
    const int64_t offset = q - b[lo];
    return strand_[t] == STRAND_PLUS ? start_[e] + offset : end_[e] - 1 - offset;
  };
  size_t k0, k1;
  const int64_t g0 = locate(q0, k0), g1 = locate(q1, k1);
  const int64_t lo = g0 < g1 ? g0 : g1, hi = g0 < g1 ? g1 : g0;
  if (!fitsInt(lo) || !fitsInt(hi)) return;
  start = static_cast<int>(lo);
  end = static_cast<int>(hi);
  junction = k0 != k1;
}

}  // namespace vantrel

// feature_rank and feature_count of each hit row. `tx` and `locnum` are the
// per-hit codes (1-based transcript row; exon row + 1, then nExon + 1 for
// the stretch before the first exon and nExon + 2 for an inner intron; NA
// none). Probe positions are those the engine classified: `probe` (1-based)
// indexes `probeStart` and `probeEnd`, or is NULL when they are given per
// hit. settings: c(overlap rule, lists already in transcript order).
// An exon hit is exon k of n, an inner intron intron k of n - 1, counted
// from the transcript's 5' end: for lists in ascending genomic order (the
// location runs) a transcript not on the plus strand counts from its last
// exon, as the engine takes every such transcript for the minus strand.
// The stretch before the first exon has the transcript's intron count and
// no rank.
SEXP nativeHitRanks(SEXP tx, SEXP locnum, SEXP probe, SEXP probeStart,
                                 SEXP probeEnd, SEXP txStrand, SEXP exonStart, SEXP exonEnd,
                                 SEXP exonLists, SEXP settings) {
  BEGIN_RCPP
  const R_xlen_t rows = XLENGTH(tx);
  const int* const txCode = vantrel::intColumn(tx, "tx", rows);
  const int* const numCode = vantrel::intColumn(locnum, "locnum", rows);
  const int* const set = vantrel::intColumn(settings, "settings", 2);
  const vantrel::FeatureRanks ranks(txStrand, exonStart, exonEnd, exonLists, set[0] == 1,
                                    set[1] == 1);
  const bool perHit = Rf_isNull(probe);
  const R_xlen_t nProbe = perHit ? rows : XLENGTH(probeStart);
  const int* const probeAt = perHit ? nullptr : vantrel::intColumn(probe, "probe", rows);
  const int* const ps = vantrel::intColumn(probeStart, "probe starts", nProbe);
  const int* const pe = vantrel::intColumn(probeEnd, "probe ends", nProbe);

  Rcpp::IntegerVector rank(Rcpp::no_init(rows)), count(Rcpp::no_init(rows));
  int* const rankOut = INTEGER(rank);
  int* const countOut = INTEGER(count);
  for (R_xlen_t i = 0; i < rows; ++i) {
    if ((i & 0xFFFFF) == 0) Rcpp::checkUserInterrupt();
    // The rows' transcripts and exons lie anywhere: those of a row further
    // on are fetched ahead, and for an intron the bounds of its list.
    if (i + 16 < rows) ranks.Prefetch(txCode[i + 16], numCode[i + 16], false);
    if (i + 8 < rows) ranks.Prefetch(txCode[i + 8], numCode[i + 8], true);
    ranks.Of(txCode[i], numCode[i], [&](int& s, int& e) {
      const R_xlen_t p = perHit ? i : static_cast<R_xlen_t>(probeAt[i]) - 1;
      const bool ok = p >= 0 && p < nProbe;
      s = ok ? ps[p] : NA_INTEGER;
      e = ok ? pe[p] : NA_INTEGER;
    }, rankOut[i], countOut[i]);
  }
  return Rcpp::List::create(Rcpp::Named("feature_rank") = rank,
                            Rcpp::Named("feature_count") = count);
  END_RCPP
}

// The genomic place of hits given on transcript coordinates: transcript
// positions `txPos` to `txPos` + `reach` (1-based, both included) mapped
// through the exons of the transcript, listed 5' to 3'. A transcript on the
// plus strand reads its exons from their first base up, any other from
// their last base down, as the engine lays them end to end. Returns
// genome_start and genome_end (the outer genomic bounds, first and last
// base), spans_junction (the bases lie in more than one exon) and
// genome_strand as codes (1 "+", 2 "-": the transcript's strand for a sense
// hit, the other for an antisense one; NA when the hit's strand is unknown
// or the transcript is on neither strand). A hit with a base outside the
// transcript's exons, or on a transcript without exons, has no place.
SEXP nativeHitGenome(SEXP tx, SEXP txPos, SEXP reach, SEXP hitStrand,
                                  SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists) {
  BEGIN_RCPP
  const R_xlen_t rows = XLENGTH(tx);
  const int* const txCode = vantrel::intColumn(tx, "tx", rows);
  const int* const pos = vantrel::intColumn(txPos, "tx_pos", rows);
  const int* const reachOf = vantrel::intColumn(reach, "reach", rows);
  const int* const sense = vantrel::intColumn(hitStrand, "hit_strand", rows);
  const vantrel::HitGenome genome(txStrand, exonStart, exonEnd, exonLists);

  Rcpp::IntegerVector gStart(rows), gEnd(rows), gStrand(rows);
  Rcpp::LogicalVector junction(rows);
  int* const startOut = INTEGER(gStart);
  int* const endOut = INTEGER(gEnd);
  int* const strandOut = INTEGER(gStrand);
  int* const junctionOut = LOGICAL(junction);
  for (R_xlen_t i = 0; i < rows; ++i) {
    if ((i & 0xFFFFF) == 0) Rcpp::checkUserInterrupt();
    genome.Of(txCode[i], pos[i], reachOf[i], sense[i], startOut[i], endOut[i], strandOut[i],
              junctionOut[i]);
  }
  return Rcpp::List::create(Rcpp::Named("genome_start") = gStart,
                            Rcpp::Named("genome_end") = gEnd,
                            Rcpp::Named("genome_strand") = gStrand,
                            Rcpp::Named("spans_junction") = junction);
  END_RCPP
}
