// The fixed sequence of one annotation run, shared by both drivers.
#ifndef VANTREL_DRIVER_H
#define VANTREL_DRIVER_H

#include "Annotator.h"
#include "RunArgs.h"

SEXP RunAnnotation(Annotator& engine, const RunArgs& args);

// A driver: one engine of the variant, built from the options, run once and
// destroyed before the result is handed back (the RObject keeps it
// protected meanwhile); lazy result columns hold the result cells and the
// reference, never the engine.
// `prepare` may adjust the engine before the run.
template <class Engine, class Prepare>
inline SEXP Drive(const RunArgs& args, Prepare prepare) {
  Rcpp::RObject result;
  {
    std::shared_ptr<Engine> engine = std::make_shared<Engine>(args.options);
    prepare(*engine);
    result = RunAnnotation(*engine, args);
  }
  return result;
}

#endif
