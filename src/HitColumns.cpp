// The per-hit columns that follow from a location run's hit codes once the
// engine has classified the probes (feature_rank, feature_count, tx_region,
// flank_side, tx_type), written in one walk over the hit rows by blocks,
// every column allocated once, in full.
#include <Rcpp.h>

#include <algorithm>

#include "CodingContext.h"
#include "Errors.h"
#include "HitRanks.h"
#include "LargeColumns.h"
#include "LazyCells.h"

namespace {
// Rows a look-up is fetched ahead of its use, and rows per block.
constexpr R_xlen_t kAhead = 16;
constexpr R_xlen_t kBlock = 8192;
}  // namespace

// Arguments:
//   1-4   tx, loctype, locnum, probe: the per-hit codes (integer, one per
//         row: 1-based transcript row, the location type's factor code, the
//         locnum code as Vantrel_hitRanks reads it, 1-based probe)
//   5-8   txStrand, exonStart, exonEnd, exonLists: the engine's reference
//         (half-open exon ends), as Vantrel_hitRanks takes them
//   9-10  probeStart, probeEnd: per probe, as the engine classified them
//   11    overlap: logical(1), the call's rule
//   12-13 where, ref: as Vantrel_hitContext takes them (1-based closed)
//   14    types: the biotype of each transcript row (character), giving a
//         character tx_type read through the rows' transcript codes from
//         these very strings (no string vector is made until R asks for the
//         whole column); or NULL, giving a factor from ref's typeCodes and
//         typeLevels, or NA everywhere without them
// Returns list(feature_rank, feature_count, tx_region, flank_side, tx_type).
SEXP nativeLocationHitColumns(SEXP tx, SEXP loctype, SEXP locnum, SEXP probe,
                                           SEXP txStrand, SEXP exonStart, SEXP exonEnd,
                                           SEXP exonLists, SEXP probeStart, SEXP probeEnd,
                                           SEXP overlap, SEXP where, SEXP ref, SEXP types) {
  BEGIN_RCPP
  const R_xlen_t rows = XLENGTH(tx);
  const int* const txCode = vantrel::intColumn(tx, "tx", rows);
  const int* const typeCode = vantrel::intColumn(loctype, "loctype", rows);
  const int* const numCode = vantrel::intColumn(locnum, "locnum", rows);
  const int* const probeAt = vantrel::intColumn(probe, "probe", rows);
  const R_xlen_t nProbe = XLENGTH(probeStart);
  const int* const ps = vantrel::intColumn(probeStart, "probe starts", nProbe);
  const int* const pe = vantrel::intColumn(probeEnd, "probe ends", nProbe);
  const vantrel::FeatureRanks ranks(txStrand, exonStart, exonEnd, exonLists,
                                    Rf_asLogical(overlap) == TRUE, false);
  const vantrel::CodingContext context(where, ref);
  if (context.Transcripts() != ranks.Transcripts() || context.Exons() != ranks.Exons())
    fail("internal error: the coding context has %.0f transcripts and %.0f exons, the ranks "
         "%.0f and %.0f",
         static_cast<double>(context.Transcripts()), static_cast<double>(context.Exons()),
         static_cast<double>(ranks.Transcripts()), static_cast<double>(ranks.Exons()));
  const R_xlen_t nTx = ranks.Transcripts();
  const bool typeText = !Rf_isNull(types);
  if (typeText && (TYPEOF(types) != STRSXP || XLENGTH(types) != nTx))
    fail("transcript types: a character vector of one element per transcript is needed");
  const int* const typeFactor = context.TypeCodes();

  // Every column is allocated before any is written: no collection can
  // happen while they are filled.
  Rcpp::IntegerVector rank = vantrel::largeIntegers(rows), count = vantrel::largeIntegers(rows),
                      region = vantrel::largeIntegers(rows), side = vantrel::largeIntegers(rows),
                      typeCodes = vantrel::largeIntegers(typeText ? 0 : rows);
  int* const rankOut = INTEGER(rank);
  int* const countOut = INTEGER(count);
  int* const regionOut = INTEGER(region);
  int* const sideOut = INTEGER(side);
  int* const typeOut = INTEGER(typeCodes);
  // The rows go by blocks, each column's part of a block written in a loop
  // of its own: the columns are equal-sized vectors that start at the same
  // offset within a page, and a loop over all nine of them at once would
  // have their elements compete for the same few cache sets; a block's
  // codes are still in cache when the second loop reads them again. Each
  // row's transcript and exon lie anywhere in the tables: those of a row
  // further on are fetched ahead.
  auto inRange = [&](R_xlen_t k) { return k < rows; };
  for (R_xlen_t from = 0; from < rows; from += kBlock) {
    Rcpp::checkUserInterrupt();
    const R_xlen_t to = std::min(rows, from + kBlock);
    for (R_xlen_t k = from; k < to; ++k) {
      if (inRange(k + kAhead)) ranks.Prefetch(txCode[k + kAhead], numCode[k + kAhead], false);
      if (inRange(k + kAhead / 2))
        ranks.Prefetch(txCode[k + kAhead / 2], numCode[k + kAhead / 2], true);
      const int p = probeAt[k];
      ranks.Of(txCode[k], numCode[k], [&](int& s, int& e) {
        const bool ok = p != NA_INTEGER && p >= 1 && p <= nProbe;
        s = ok ? ps[p - 1] : NA_INTEGER;
        e = ok ? pe[p - 1] : NA_INTEGER;
      }, rankOut[k], countOut[k]);
    }
    for (R_xlen_t k = from; k < to; ++k) {
      if (inRange(k + kAhead))
        context.Prefetch(txCode[k + kAhead], typeCode[k + kAhead], numCode[k + kAhead]);
      context.Of(k, txCode[k], typeCode[k], numCode[k], probeAt[k], NA_INTEGER, regionOut[k],
                 sideOut[k]);
    }
    if (!typeText) {
      for (R_xlen_t k = from; k < to; ++k) {
        const int t = txCode[k];
        const bool known = t != NA_INTEGER && t >= 1 && t <= nTx;
        typeOut[k] = known && typeFactor ? typeFactor[t - 1] : NA_INTEGER;
      }
    }
  }
  vantrel::MakeFactor(region, context.RegionLevels());
  vantrel::MakeFactor(side, context.SideLevels());
  SEXP txType;
  if (typeText) {
    // Each row's biotype through its transcript code (a code of no
    // transcript: NA).
    txType = PROTECT(vantrel::codedTextColumn(tx, types));
  } else {
    const Rcpp::CharacterVector none(0);
    vantrel::MakeFactor(typeCodes, typeFactor ? context.TypeLevels() : SEXP(none));
    txType = PROTECT(typeCodes);
  }
  const Rcpp::List out = Rcpp::List::create(Rcpp::Named("feature_rank") = rank,
                            Rcpp::Named("feature_count") = count,
                            Rcpp::Named("tx_region") = region,
                            Rcpp::Named("flank_side") = side, Rcpp::Named("tx_type") = txType);
  UNPROTECT(1);
  return out;
  END_RCPP
}

