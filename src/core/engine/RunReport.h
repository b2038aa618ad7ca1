// What a run met in its input and passed over: unknown groups and probes,
// each once in the order met; for alignments, the distinct unknown
// transcript names (at most kMaxReported) with the lines naming each, the
// lines naming others, and the lines that passed the filter. Printed as it
// is met, or kept as data (which RunReportR.h hands to R as the result's
// attribute "report").
#ifndef VANTREL_RUNREPORT_H
#define VANTREL_RUNREPORT_H

#include <cstddef>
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

  // What was kept as data.
  const std::vector<std::string>& UnknownGroups() const { return groups_; }
  const std::vector<std::string>& UnknownProbes() const { return probes_; }
  const std::vector<std::string>& UnknownTranscripts() const { return transcripts_; }
  // Lines naming each of UnknownTranscripts(), and the lines naming others.
  const std::vector<double>& UnknownTranscriptLines() const { return transcriptLines_; }
  double OtherUnknownTranscriptLines() const { return otherTranscriptLines_; }
  double AlignmentLines() const { return lines_; }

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

namespace vantrel {
// Prints a message of the report as it is met, its line end included;
// defined by the front end the report is linked into (RunReportR.cpp: on
// R's console).
void printReportLine(const std::string& text);
}  // namespace vantrel

#endif  // VANTREL_RUNREPORT_H
