// What a run met in its input and passed over: unknown groups and probes,
// each once in the order met; for alignments, the distinct unknown
// transcript names (at most kMaxReported) with the lines naming each, the
// lines naming others, and the lines that passed the filter. Printed as it
// is met, or (as data) handed to R as the result's attribute "report".
#ifndef VANTREL_RUNREPORT_H
#define VANTREL_RUNREPORT_H

#include <Rcpp.h>

#include <string>
#include <unordered_map>
#include <vector>

class RunReport {
 public:
  static const size_t kMaxReported = 10000;
  explicit RunReport(bool asData) : asData_(asData) {}
  bool AsData() const { return asData_; }
  // Printed unless kept as data.
  void NoteUnknownGroup(const std::string& group);
  void NoteUnknownProbe(const std::string& probe);
  // Counted only when kept as data.
  void NoteUnknownTranscript(const char* name, size_t length);
  void AddLines(double n) { lines_ += n; }
  // The list R reads: unknownGroups, unknownProbes, unknownTranscripts,
  // unknownTranscriptLines, otherUnknownTranscriptLines, alignmentLines.
  SEXP AsList() const;

 private:
  bool asData_;
  std::vector<std::string> groups_;
  std::vector<std::string> probes_;
  std::vector<std::string> transcripts_;
  std::vector<double> transcriptLines_;
  double otherTranscriptLines_ = 0;
  double lines_ = 0;
  std::unordered_map<std::string, size_t> transcriptRow_;  // name -> its place above
};

#endif  // VANTREL_RUNREPORT_H
