// The fixed sequence of one annotation run, with its trace lines. The trace
// lines are the engine's own console output, kept on purpose: their words and
// order are what a verbose run has always printed, and tests read them.
#include "Driver.h"

// The fixed sequence of one run, shared by both drivers; returns the result
// list while the engine still holds its columns.
SEXP RunAnnotation(Annotator& engine, const RunArgs& args, const std::function<void()>& mapStyle) {
  if (engine.options.verbose) Rprintf("SetData()\n");
  engine.SetData(args.reference);
  if (engine.options.verbose) Rprintf("SetInput()\n");
  engine.SetInput(args.input);
  if (engine.options.verbose) Rprintf("SetResult(length = %d)\n", engine.probeCount);
  engine.SetResult(engine.probeCount);
  if (engine.options.verbose) Rprintf("GetMapping(mappingStyle = %d)\n", engine.options.mappingStyle);
  mapStyle();
  if (engine.options.verbose) Rprintf("GetResult()\n");
  const SEXP out = engine.GetResult();
  engine.ReleaseMappingArrays();  // allocates no R memory: `out` stays safe
  return out;
}
