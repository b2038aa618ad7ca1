// The per-hit columns' tables and the best-row rule read from R.
#include "ChunkRowsR.h"

#include <string>
#include <vector>

#include "CodingContextR.h"
#include "HitRanksR.h"
#include "Strings.h"

namespace {

SEXP SpecPart(SEXP spec, R_xlen_t k) {
  if (TYPEOF(spec) != VECSXP || XLENGTH(spec) != 8)
    Rcpp::stop("internal error: the per-hit column set-up must be a list of 8");
  return VECTOR_ELT(spec, k);
}

// Each element of a character vector as its text ("NA" for NA).
std::vector<std::string> Texts(SEXP x, const char* what) {
  if (TYPEOF(x) != STRSXP) Rcpp::stop("internal error: %s must be text", what);
  std::vector<std::string> out(static_cast<size_t>(XLENGTH(x)));
  for (R_xlen_t k = 0; k < XLENGTH(x); ++k) out[k] = vantrel::charText(STRING_ELT(x, k));
  return out;
}

std::vector<int> RuleInts(SEXP rule, const char* name) {
  SEXP x = Rcpp::List(rule)[name];
  if (TYPEOF(x) != INTSXP) Rcpp::stop("internal error: the best-row rule's %s must be whole numbers", name);
  return std::vector<int>(INTEGER(x), INTEGER(x) + XLENGTH(x));
}

}  // namespace

std::unique_ptr<const HitColumnCells> hitColumnCellsFromR(SEXP spec) {
  if (Rf_isNull(spec)) return nullptr;
  HitColumnTables tables{
      vantrel::featureRanksFromR(SpecPart(spec, 0), SpecPart(spec, 1), SpecPart(spec, 2),
                                 SpecPart(spec, 3), Rf_asLogical(SpecPart(spec, 4)) == TRUE, false),
      vantrel::codingContextFromR(SpecPart(spec, 5), SpecPart(spec, 6)),
      {},
      {},
      {}};
  const vantrel::CodingLevels levels = vantrel::codingLevelsFromR(SpecPart(spec, 5), SpecPart(spec, 6));
  tables.regionLevels = Texts(levels.region, "the tx_region levels");
  tables.sideLevels = Texts(levels.side, "the flank_side levels");
  tables.types = Texts(SpecPart(spec, 7), "the transcript types");
  return std::unique_ptr<const HitColumnCells>(new HitColumnCells(std::move(tables)));
}

BestRule bestRuleFromR(SEXP rule) {
  if (TYPEOF(rule) != VECSXP) Rcpp::stop("internal error: the best-row rule must be a list");
  BestRule r;
  r.typeRank = RuleInts(rule, "typeRank");
  r.regionRank = RuleInts(rule, "regionRank");
  r.sideRank = RuleInts(rule, "sideRank");
  r.edges = RuleInts(rule, "edges");
  r.binRank = RuleInts(rule, "binRank");
  r.kind = RuleInts(rule, "kind");
  r.regionSet = RuleInts(rule, "regionSet");
  const Rcpp::List parts(rule);
  r.classes = Texts(parts["classes"], "the best-row classes");
  r.label = Texts(parts["label"], "the best-row labels");
  return r;
}
