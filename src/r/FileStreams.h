// The line source and the output sink as R holds them, external pointers
// (the .Call entries in FileStreams.cpp), shared with the streaming
// annotation of a probe file (StreamFileR.cpp) and the table writer.
#ifndef VANTREL_FILESTREAMS_H
#define VANTREL_FILESTREAMS_H

#include <Rcpp.h>

#include "LineSource.h"
#include "OutputSink.h"

namespace vantrel {

inline void dropSource(SEXP xp) {
  delete static_cast<LineSource*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

inline LineSource* sourceOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the input is closed");
  return static_cast<LineSource*>(R_ExternalPtrAddr(xp));
}

inline void dropSink(SEXP xp) {
  delete static_cast<OutputSink*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

inline OutputSink* sinkOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) Rcpp::stop("the output is closed");
  OutputSink* s = static_cast<OutputSink*>(R_ExternalPtrAddr(xp));
  if (s->done) Rcpp::stop("the output is closed");
  return s;
}

}  // namespace vantrel

#endif  // VANTREL_FILESTREAMS_H
