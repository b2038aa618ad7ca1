// The entry points called from R through .Call, and their registration.
//
// The three entry points take the same ten arguments, in this order. Every
// length rule is checked before the run; a broken one is an R error naming
// the argument and the column.
//
//   #   argument         R type               length rule / content
//   1   input            data.frame (location) ID, chr, strand, start, end, txGroup: equal lengths;
//                                              start/end a probe's first and last base (1-based)
//                        list (alignment)      [[1]] >= 5 texts: probe FASTA, alignment file, -,
//                                              field separators, -; [[2]] >= 6 finite numbers:
//                                              0-based filter/probe/transcript/position fields,
//                                              filter limit, position offset
//   2   transcripts      data.frame            TXNAME, GENEID, chr, strand, start, end, txGroup:
//                                              equal lengths; regions half-open [start, end)
//   3   groups           data.frame            group, index1, index2: equal lengths; 0-based
//                                              inclusive rows of `transcripts`, inside its length
//   4   exons            data.frame            EXONID, start, end: equal lengths; half-open
//   5   exonLists        list of integer       one per transcript; 0-based rows of `exons`
//   6   genes            data.frame            ENTREZID first, then the extra columns; equal lengths
//   7   geneColumnNames  character             "ENTREZID" then the gene columns the result carries
//   8   separators       character, >= 2       joiners in a cell: transcript names of one row, rows
//   9   regions          integer, 4            promoter half-width, flank, search upstream, downstream
//   10  options          list                  [[1]] numeric c(style, verbose); then named options
//                                              (endShift, lazyCells, records, hits, report, overlap,
//                                              nearest, clampWindows, strand, mismatches, probeLength,
//                                              commentPrefix)
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "ByAlignment.h"
#include "ByLocation.h"
#include "ArrayCache.h"
#include "LazyCells.h"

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

// The cutting of alignment lines into fields, for the tests (see
// cutFields in ByAlignment.cpp).
extern "C" SEXP Vantrel_cutFields(SEXP text, SEXP separators) {
  BEGIN_RCPP
  return cutFields(text, separators);
  END_RCPP
}
extern "C" SEXP Vantrel_readAnnotationFile(SEXP path, SEXP format, SEXP name);
extern "C" SEXP Vantrel_cutColumns(SEXP lines, SEXP numeric);

static const R_CallMethodDef CallEntries[] = {
    {"Vantrel_annotateByLocation", (DL_FUNC)&Vantrel_annotateByLocation, 10},
    {"Vantrel_annotateByAlignment", (DL_FUNC)&Vantrel_annotateByAlignment, 10},
    {"Vantrel_annotateByLocationScan", (DL_FUNC)&Vantrel_annotateByLocationScan, 10},
    {"Vantrel_cutFields", (DL_FUNC)&Vantrel_cutFields, 2},
    {"Vantrel_readAnnotationFile", (DL_FUNC)&Vantrel_readAnnotationFile, 3},
    {"Vantrel_cutColumns", (DL_FUNC)&Vantrel_cutColumns, 2},
    {NULL, NULL, 0}};


// Dynamic look-up stays on, so the plain symbol names also resolve.
extern "C" void R_init_Vantrel(DllInfo* dll) {
  R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
  registerLazyCells(dll);
  R_useDynamicSymbols(dll, TRUE);
}

// Result columns still made on first read become plain vectors, since their
// methods go with the library. The engine keeps the checked arrays of the
// last reference between runs; they and the vectors they hold go too.
extern "C" void R_unload_Vantrel(DllInfo*) {
  releaseLazyColumns();
  vantrel::dropSpareMappingArrays();
}
