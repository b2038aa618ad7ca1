// The run's report on R's side: its messages printed on R's console, and
// what it kept as the list R reads.
#include "RunReportR.h"

#include <string>
#include <vector>

#include "Strings.h"

namespace vantrel {

void printReportLine(const std::string& text) { Rprintf("%s", text.c_str()); }

namespace {
Rcpp::CharacterVector textsOf(const std::vector<std::string>& x) {
  Rcpp::CharacterVector out(x.size());
  for (size_t k = 0; k < x.size(); ++k) SET_STRING_ELT(out, k, mkCell(x[k]));
  return out;
}
}  // namespace

SEXP reportList(const RunReport& report) {
  const std::vector<double>& counts = report.UnknownTranscriptLines();
  Rcpp::NumericVector lines(counts.begin(), counts.end());
  return Rcpp::List::create(
      Rcpp::Named("unknownGroups") = textsOf(report.UnknownGroups()),
      Rcpp::Named("unknownProbes") = textsOf(report.UnknownProbes()),
      Rcpp::Named("unknownTranscripts") = textsOf(report.UnknownTranscripts()),
      Rcpp::Named("unknownTranscriptLines") = lines,
      Rcpp::Named("otherUnknownTranscriptLines") = report.OtherUnknownTranscriptLines(),
      Rcpp::Named("alignmentLines") = report.AlignmentLines());
}

}  // namespace vantrel
