// The entry of a location run's per-hit columns (HitColumns.h): the codes
// and tables read from R, the columns allocated in full, then the core's
// one walk over the hit rows.
#include <Rcpp.h>

#include "CodingContextR.h"
#include "Errors.h"
#include "HitColumns.h"
#include "HitRanksR.h"
#include "InterruptsR.h"
#include "LargeColumns.h"
#include "LazyCells.h"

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
SEXP nativeLocationHitColumns(SEXP tx, SEXP loctype, SEXP locnum, SEXP probe, SEXP txStrand,
                              SEXP exonStart, SEXP exonEnd, SEXP exonLists, SEXP probeStart,
                              SEXP probeEnd, SEXP overlap, SEXP where, SEXP ref, SEXP types) {
  BEGIN_RCPP
  vantrel::LocationHits hits;
  const R_xlen_t rows = XLENGTH(tx);
  hits.rows = rows;
  hits.tx = vantrel::intColumn(tx, "tx", rows);
  hits.loctype = vantrel::intColumn(loctype, "loctype", rows);
  hits.locnum = vantrel::intColumn(locnum, "locnum", rows);
  hits.probe = vantrel::intColumn(probe, "probe", rows);
  hits.probes = XLENGTH(probeStart);
  hits.probeStart = vantrel::intColumn(probeStart, "probe starts", hits.probes);
  hits.probeEnd = vantrel::intColumn(probeEnd, "probe ends", hits.probes);
  const vantrel::FeatureRanks ranks = vantrel::featureRanksFromR(
      txStrand, exonStart, exonEnd, exonLists, Rf_asLogical(overlap) == TRUE, false);
  const vantrel::CodingContext context = vantrel::codingContextFromR(where, ref);
  const vantrel::CodingLevels levels = vantrel::codingLevelsFromR(where, ref);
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
  vantrel::RInterrupts interrupts;
  vantrel::locationHitColumns(
      ranks, context, hits,
      vantrel::LocationHitColumns{INTEGER(rank), INTEGER(count), INTEGER(region), INTEGER(side),
                                  typeText ? nullptr : INTEGER(typeCodes)},
      interrupts);
  vantrel::MakeFactor(region, levels.region);
  vantrel::MakeFactor(side, levels.side);
  SEXP txType;
  if (typeText) {
    // Each row's biotype through its transcript code (a code of no
    // transcript: NA).
    txType = PROTECT(vantrel::codedTextColumn(tx, types));
  } else {
    const Rcpp::CharacterVector none(0);
    vantrel::MakeFactor(typeCodes, typeFactor ? levels.type : SEXP(none));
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
