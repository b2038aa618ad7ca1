// The fixed sequence of one annotation run, with its trace lines.
#include "Driver.h"

// The fixed sequence of one run, shared by both drivers; returns the result
// list while the engine still holds its columns.
SEXP RunAnnotation(Annotator& engine, SEXP a1, SEXP a2, SEXP a3, SEXP a4,
                          SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9) {
  if (engine.verbose) Rprintf("SetData()\n");
  engine.SetData(a2, a3, a4, a5, a6, a7, a8, a9);
  if (engine.verbose) Rprintf("SetInput()\n");
  engine.SetInput(a1);
  if (engine.verbose) Rprintf("SetResult(length = %d)\n", engine.probeCount);
  engine.SetResult(engine.probeCount);
  if (engine.verbose) Rprintf("GetMapping(mappingStyle = %d)\n", engine.mappingStyle);
  switch (engine.mappingStyle) {
    case STYLE_EXON_INTRON: engine.GetMapping_INTRONEXON(); break;
    case STYLE_GENE: engine.GetMapping_NO_INTRONEXON(); break;
    case STYLE_EXON_ONLY: engine.GetMapping_EXON_NO_INTRON(); break;
    default: break;
  }
  if (engine.verbose) Rprintf("GetResult()\n");
  const SEXP out = engine.GetResult();
  engine.ReleaseMappingArrays();  // allocates no R memory: `out` stays safe
  return out;
}
