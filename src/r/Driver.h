// The drivers of an annotation run, shared by both variants.
#ifndef VANTREL_DRIVER_H
#define VANTREL_DRIVER_H

#include <memory>

#include "Annotator.h"
#include "RunArgs.h"

class ByLocation;
class ByAlignment;

// The selected mapping style in Mapping records (MappingRecords.cpp), for
// runs whose options ask for them: the same rows from the texts of the
// records, over the engine's input, reference and result columns.
void RunRecordStyle(ByLocation& engine);
void RunRecordStyle(ByAlignment& engine);

// A driver: one engine of the variant, built from the options, run once
// (Annotator::Run) and destroyed before the result is handed back (the
// RObject keeps it protected meanwhile); lazy result columns hold the
// result cells and the reference, never the engine.
// `settings` follow the options to the engine's constructor.
template <class Engine, class... Settings>
inline SEXP Drive(const RunArgs& args, Settings... settings) {
  Rcpp::RObject result;
  {
    std::shared_ptr<Engine> engine = std::make_shared<Engine>(args.options, settings...);
    result = engine->Run(args);
  }
  return result;
}

#endif
