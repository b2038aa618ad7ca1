// The run's report of what it passed over.
#include "RunReport.h"

#include <utility>

// A name is printed up to a NUL byte in it, as printf's %s prints it.
void RunReport::NoteUnknownGroup(const std::string& group) {
  if (asData_)
    groups_.push_back(group);
  else
    vantrel::printReportLine("Error: group " + std::string(group.c_str()) + " not found\n");
}

void RunReport::NoteUnknownProbe(const std::string& probe) {
  if (asData_)
    probes_.push_back(probe);
  else
    vantrel::printReportLine(std::string(probe.c_str()) + ": probe not found!\n");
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
