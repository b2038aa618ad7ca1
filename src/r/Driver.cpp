// The fixed sequence of one annotation run, with its trace lines. The trace
// lines are the engine's own console output, kept on purpose: their words and
// order are what a verbose run has always printed, and tests read them.
#include "Driver.h"

// The fixed sequence of one run, shared by both variants; returns the
// result list while the engine still holds its columns. SetData moves the
// engine on from new, so a second run of one engine fails there.
SEXP Annotator::Run(const RunArgs& args) {
  if (options.verbose) Rprintf("SetData()\n");
  SetData(args.reference);
  if (options.verbose) Rprintf("SetInput()\n");
  SetInput(args.input);
  if (options.verbose) Rprintf("SetResult(length = %d)\n", probeCount);
  SetResult(probeCount);
  if (options.verbose) Rprintf("GetMapping(mappingStyle = %d)\n", options.mappingStyle);
  if (options.records)
    MapRecords();
  else
    RunStyle(*this, options.mappingStyle);
  if (options.verbose) Rprintf("GetResult()\n");
  TakeStage(STAGE_DATA, STAGE_RESULT, "GetResult");
  const SEXP out = TakeResult();
  stage_ = STAGE_DONE;
  // The hand-over allocates no R memory: `out` stays safe.
  reference_->ReleaseMappingArrays();
  return out;
}
