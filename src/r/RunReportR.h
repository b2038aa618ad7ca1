// The run's report (RunReport.h) as R reads it.
#ifndef VANTREL_RUNREPORTR_H
#define VANTREL_RUNREPORTR_H

#include <Rcpp.h>

#include "RunReport.h"

namespace vantrel {
// The list R reads: unknownGroups, unknownProbes, unknownTranscripts,
// unknownTranscriptLines, otherUnknownTranscriptLines, alignmentLines.
SEXP reportList(const RunReport& report);
}  // namespace vantrel

#endif  // VANTREL_RUNREPORTR_H
