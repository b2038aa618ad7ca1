// The fixed sequence of one annotation run, shared by both drivers.
#ifndef VANTREL_DRIVER_H
#define VANTREL_DRIVER_H

#include "Annotator.h"

SEXP RunAnnotation(Annotator& engine, SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                   SEXP a7, SEXP a8, SEXP a9);

// A driver: one engine of the variant, built from the options, run once and
// destroyed before the result is handed back (the RObject keeps it
// protected meanwhile), unless lazy result columns still hold it.
// `prepare` may adjust the engine before the run.
template <class Engine, class Prepare>
inline SEXP Drive(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7,
                  SEXP a8, SEXP a9, SEXP a10, Prepare prepare) {
  Rcpp::RObject result;
  {
    // Owned by a shared pointer: lazy result columns keep the engine alive.
    std::shared_ptr<Engine> engine = std::make_shared<Engine>(a10);
    prepare(*engine);
    result = RunAnnotation(*engine, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  }
  return result;
}

#endif
