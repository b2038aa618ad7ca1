// The entry points called from R through .Call, and their registration.
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "ByAlignment.h"
#include "ByLocation.h"

extern "C" SEXP Vantrel_annotateByLocation(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5,
                                           SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  rcpp_result_gen = annotateByLocation(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP Vantrel_annotateByAlignment(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5,
                                            SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  rcpp_result_gen = annotateByAlignment(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
  return rcpp_result_gen;
  END_RCPP
}

// The location run through the full scan of every group: the reference
// that the tests compare the indexed look-up against.
extern "C" SEXP Vantrel_annotateByLocationScan(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5,
                                               SEXP a6, SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  BEGIN_RCPP
  Rcpp::RObject rcpp_result_gen;
  Rcpp::RNGScope rcpp_rngScope_gen;
  rcpp_result_gen = annotateByLocationScan(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10);
  return rcpp_result_gen;
  END_RCPP
}

extern "C" SEXP Vantrel_readAnnotationFile(SEXP path, SEXP format, SEXP name);

static const R_CallMethodDef CallEntries[] = {
    {"Vantrel_annotateByLocation", (DL_FUNC)&Vantrel_annotateByLocation, 10},
    {"Vantrel_annotateByAlignment", (DL_FUNC)&Vantrel_annotateByAlignment, 10},
    {"Vantrel_annotateByLocationScan", (DL_FUNC)&Vantrel_annotateByLocationScan, 10},
    {"Vantrel_readAnnotationFile", (DL_FUNC)&Vantrel_readAnnotationFile, 3},
    {NULL, NULL, 0}};

void registerLazyCells(DllInfo* dll);

// Dynamic look-up stays on, so the plain symbol names also resolve.
extern "C" void R_init_Vantrel(DllInfo* dll) {
  R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
  registerLazyCells(dll);
  R_useDynamicSymbols(dll, TRUE);
}

// The engine keeps the checked arrays of the last reference between runs;
// they and the vectors they hold go with the package.
extern "C" void R_unload_Vantrel(DllInfo*) { vantrel::dropSpareMappingArrays(); }
