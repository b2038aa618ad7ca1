// The run's report of what it passed over.
#include "RunReport.h"

#include "Strings.h"

void RunReport::NoteUnknownGroup(const std::string& group) {
  if (asData_)
    groups_.push_back(group);
  else
    Rprintf("Error: group %s not found\n", group.c_str());
}

void RunReport::NoteUnknownProbe(const std::string& probe) {
  if (asData_)
    probes_.push_back(probe);
  else
    Rprintf("%s: probe not found!\n", probe.c_str());
}

void RunReport::NoteUnknownTranscript(const char* name, size_t length) {
  if (!asData_) return;
  std::string key(name, length);
  auto it = transcriptRow_.find(key);
  if (it != transcriptRow_.end()) {
    ++transcriptLines_[it->second];
  } else if (transcripts_.size() < kMaxReported) {
    transcriptRow_.emplace(key, transcripts_.size());
    transcripts_.push_back(std::move(key));
    transcriptLines_.push_back(1);
  } else {
    ++otherTranscriptLines_;
  }
}

namespace {
Rcpp::CharacterVector textsOf(const std::vector<std::string>& x) {
  Rcpp::CharacterVector out(x.size());
  for (size_t k = 0; k < x.size(); ++k) SET_STRING_ELT(out, k, vantrel::mkCell(x[k]));
  return out;
}
}  // namespace

SEXP RunReport::AsList() const {
  Rcpp::NumericVector lines(transcriptLines_.begin(), transcriptLines_.end());
  return Rcpp::List::create(
      Rcpp::Named("unknownGroups") = textsOf(groups_),
      Rcpp::Named("unknownProbes") = textsOf(probes_),
      Rcpp::Named("unknownTranscripts") = textsOf(transcripts_),
      Rcpp::Named("unknownTranscriptLines") = lines,
      Rcpp::Named("otherUnknownTranscriptLines") = otherTranscriptLines_,
      Rcpp::Named("alignmentLines") = lines_);
}
