// The entry of region-set overlaps (RegionSets.h): the set and the probes
// read from R, and the hit and id columns made as the core tells of each
// probe's regions.
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "Errors.h"
#include "InterruptsR.h"
#include "RegionSets.h"

namespace {

// Each probe's cells: TRUE, and the ids of its regions joined (a single
// id's string as it is).
class RegionCellsOut : public vantrel::RegionHits {
 public:
  RegionCellsOut(Rcpp::LogicalVector& hit, Rcpp::CharacterVector& joined,
                 const Rcpp::CharacterVector& ids, const std::string& joiner)
      : hit_(hit), joined_(joined), ids_(ids), joiner_(joiner) {}
  void Hit(std::ptrdiff_t i, const std::vector<int>& rows) override {
    hit_[i] = TRUE;
    if (rows.size() == 1) {
      joined_[i] = STRING_ELT(ids_, rows[0]);
      return;
    }
    text_.clear();
    for (size_t k = 0; k < rows.size(); ++k) {
      if (k) text_ += joiner_;
      const SEXP id = STRING_ELT(ids_, rows[k]);
      text_.append(CHAR(id), static_cast<size_t>(LENGTH(id)));
    }
    if (text_.size() > static_cast<size_t>(INT_MAX))
      fail("regions: the ids of the regions probe %.0f hits are too long for one cell", i + 1.0);
    joined_[i] = Rf_mkCharLenCE(text_.c_str(), static_cast<int>(text_.size()), CE_UTF8);
  }

 private:
  Rcpp::LogicalVector& hit_;
  Rcpp::CharacterVector& joined_;
  const Rcpp::CharacterVector& ids_;
  const std::string& joiner_;
  std::string text_;
};

}  // namespace

// The set: per region its chromosome (1-based code), its half-open bounds
// [start, end), its strand (0 "*", 1 "+", 2 "-") and its id. The probes:
// per probe its chromosome's code in the set (NA: none of the set's), its
// first and last base and its strand code. overlap: TRUE for the overlap
// rule (any base of the probe in the region), FALSE for the end-point rule
// (its first or its last base in it). Returns list(hit = logical per probe,
// ids = the ids of the regions hit, in set order, joined by `sep`, NA when
// none).
SEXP nativeRegionOverlaps(SEXP setChr, SEXP setStart, SEXP setEnd, SEXP setStrand,
                          SEXP setIds, SEXP probeChr, SEXP probeStart, SEXP probeEnd,
                          SEXP probeStrand, SEXP overlap, SEXP sep) {
  BEGIN_RCPP
  Rcpp::IntegerVector rc(setChr), rs(setStart), re(setEnd), rst(setStrand);
  Rcpp::CharacterVector ids(setIds);
  Rcpp::IntegerVector pc(probeChr), ps(probeStart), pe(probeEnd), pst(probeStrand);
  const bool overlapRule = Rcpp::as<bool>(overlap);
  const std::string joiner = Rcpp::as<std::string>(sep);
  const R_xlen_t nr = rc.size(), np = pc.size();
  vantrel::checkLength("regions", "start", rs.size(), "chr", nr);
  vantrel::checkLength("regions", "end", re.size(), "chr", nr);
  vantrel::checkLength("regions", "strand", rst.size(), "chr", nr);
  vantrel::checkLength("regions", "ids", ids.size(), "chr", nr);
  vantrel::checkLength("probes", "start", ps.size(), "chr", np);
  vantrel::checkLength("probes", "end", pe.size(), "chr", np);
  vantrel::checkLength("probes", "strand", pst.size(), "chr", np);

  Rcpp::LogicalVector hit(np);
  std::fill(hit.begin(), hit.end(), FALSE);
  Rcpp::CharacterVector joined(np, NA_STRING);
  RegionCellsOut cells(hit, joined, ids, joiner);
  vantrel::RInterrupts interrupts;
  vantrel::regionOverlaps(vantrel::PlaceColumns{nr, rc.begin(), rs.begin(), re.begin(), rst.begin()},
                          vantrel::PlaceColumns{np, pc.begin(), ps.begin(), pe.begin(), pst.begin()},
                          overlapRule, cells, interrupts);
  return Rcpp::List::create(Rcpp::Named("hit") = hit, Rcpp::Named("ids") = joined);
  END_RCPP
}
