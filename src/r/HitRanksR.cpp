// The hit-rank passes' R side: their tables read from R vectors, and the
// entries Vantrel_hitRanks and Vantrel_hitGenome, whose passes are
// hitRanks() and hitGenome() (HitRanks.cpp).
#include "HitRanksR.h"

#include <climits>
#include <vector>

#include "Errors.h"
#include "InterruptsR.h"

namespace vantrel {

const int* intColumn(SEXP x, const char* name, R_xlen_t n) {
  if (TYPEOF(x) != INTSXP || XLENGTH(x) != n)
    fail("%s: an integer vector of %.0f elements is needed", name, static_cast<double>(n));
  return INTEGER(x);
}

FlatLists flatListsFromR(SEXP exonLists, R_xlen_t nTx, R_xlen_t nExon) {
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

std::vector<TxStrand> strandsFromR(SEXP strand, R_xlen_t nTx) {
  if (TYPEOF(strand) != STRSXP || XLENGTH(strand) != nTx)
    fail("transcript strands: a character vector of one element per transcript is needed");
  std::vector<TxStrand> out(static_cast<size_t>(nTx));
  for (R_xlen_t t = 0; t < nTx; ++t) {
    const SEXP s = STRING_ELT(strand, t);
    const bool one = s != NA_STRING && LENGTH(s) == 1;
    out[t] = one && CHAR(s)[0] == '+' ? TxStrand::kPlus
             : one && CHAR(s)[0] == '-' ? TxStrand::kMinus : TxStrand::kOther;
  }
  return out;
}

FeatureRanks featureRanksFromR(SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists,
                               bool overlap, bool transcriptOrder) {
  const R_xlen_t nTx = XLENGTH(txStrand);
  const R_xlen_t nExon = XLENGTH(exonStart);
  if (nExon > INT_MAX - 2) fail("exon table: too many rows (%.0f)", static_cast<double>(nExon));
  const int* const eStart = intColumn(exonStart, "exon starts", nExon);
  const int* const eEnd = intColumn(exonEnd, "exon ends", nExon);
  const std::vector<TxStrand> strand = strandsFromR(txStrand, nTx);
  return FeatureRanks(strand, eStart, eEnd, nExon, flatListsFromR(exonLists, nTx, nExon), overlap,
                      transcriptOrder);
}

HitGenome hitGenomeFromR(SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists) {
  const R_xlen_t nTx = XLENGTH(txStrand);
  const R_xlen_t nExon = XLENGTH(exonStart);
  const int* const eStart = intColumn(exonStart, "exon starts", nExon);
  const int* const eEnd = intColumn(exonEnd, "exon ends", nExon);
  const std::vector<TxStrand> strand = strandsFromR(txStrand, nTx);
  return HitGenome(strand, eStart, eEnd, nExon, flatListsFromR(exonLists, nTx, nExon));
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
SEXP nativeHitRanks(SEXP tx, SEXP locnum, SEXP probe, SEXP probeStart, SEXP probeEnd,
                    SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists, SEXP settings) {
  BEGIN_RCPP
  const R_xlen_t rows = XLENGTH(tx);
  const int* const txCode = vantrel::intColumn(tx, "tx", rows);
  const int* const numCode = vantrel::intColumn(locnum, "locnum", rows);
  const int* const set = vantrel::intColumn(settings, "settings", 2);
  const vantrel::FeatureRanks ranks = vantrel::featureRanksFromR(
      txStrand, exonStart, exonEnd, exonLists, set[0] == 1, set[1] == 1);
  const bool perHit = Rf_isNull(probe);
  const R_xlen_t nProbe = perHit ? rows : XLENGTH(probeStart);
  const int* const probeAt = perHit ? nullptr : vantrel::intColumn(probe, "probe", rows);
  const int* const ps = vantrel::intColumn(probeStart, "probe starts", nProbe);
  const int* const pe = vantrel::intColumn(probeEnd, "probe ends", nProbe);

  Rcpp::IntegerVector rank(Rcpp::no_init(rows)), count(Rcpp::no_init(rows));
  vantrel::RInterrupts interrupts;
  vantrel::hitRanks(ranks, rows, txCode, numCode, probeAt, nProbe, ps, pe, INTEGER(rank),
                    INTEGER(count), interrupts);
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
SEXP nativeHitGenome(SEXP tx, SEXP txPos, SEXP reach, SEXP hitStrand, SEXP txStrand,
                     SEXP exonStart, SEXP exonEnd, SEXP exonLists) {
  BEGIN_RCPP
  const R_xlen_t rows = XLENGTH(tx);
  const int* const txCode = vantrel::intColumn(tx, "tx", rows);
  const int* const pos = vantrel::intColumn(txPos, "tx_pos", rows);
  const int* const reachOf = vantrel::intColumn(reach, "reach", rows);
  const int* const sense = vantrel::intColumn(hitStrand, "hit_strand", rows);
  const vantrel::HitGenome genome =
      vantrel::hitGenomeFromR(txStrand, exonStart, exonEnd, exonLists);

  Rcpp::IntegerVector gStart(rows), gEnd(rows), gStrand(rows);
  Rcpp::LogicalVector junction(rows);
  vantrel::RInterrupts interrupts;
  vantrel::hitGenome(genome, rows, txCode, pos, reachOf, sense,
                     vantrel::GenomePlaces{INTEGER(gStart), INTEGER(gEnd), INTEGER(gStrand),
                                           LOGICAL(junction)},
                     interrupts);
  return Rcpp::List::create(Rcpp::Named("genome_start") = gStart,
                            Rcpp::Named("genome_end") = gEnd,
                            Rcpp::Named("genome_strand") = gStrand,
                            Rcpp::Named("spans_junction") = junction);
  END_RCPP
}
