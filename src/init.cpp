// The entry points called from R through .Call, and their registration.
// Written by hand: the package exports no Rcpp attributes, so
// Rcpp::compileAttributes() leaves this file alone. Every other entry takes
// one named list of arguments (Entries.h, Entries.cpp).
//
// The three runs take the same ten arguments, in this order, and
// name them once in a RunArgs (RunArgs.h). Every length rule is checked
// before the run; a broken one is an R error naming the argument and the
// column.
//
//   #   argument         R type               length rule / content
//   1   input            data.frame (location) ID, chr, strand, start, end, txGroup: equal lengths;
//                                              start/end a probe's first and last base (1-based)
//                        list (alignment)      [[1]] 3 texts: probe FASTA, alignment file, field
//                                              separators; [[2]] 6 finite numbers: 0-based
//                                              filter/probe/transcript/position fields, filter
//                                              limit, position offset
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
//                                              threads, threadBlock, commentPrefix, checkFormat,
//                                              checkLayout, samFlagField, cigarField); another
//                                              name
//                                              is an error
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "ByAlignment.h"
#include "ByLocation.h"
#include "Entries.h"
#include "ArrayCache.h"
#include "LazyCells.h"
#include "MappingRecords.h"
#include "Workers.h"

namespace {
// One run of `Run` inside R's random-number scope, any exception turned
// into an R error.
template <SEXP (*Run)(const RunArgs&)>
SEXP enter(const RunArgs& args) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rngScope;
  result = Run(args);
  return result;
  END_RCPP
}
}  // namespace

#define VANTREL_ENTRY(name)                                                              \
  extern "C" SEXP Vantrel_##name(SEXP input, SEXP transcripts, SEXP groups, SEXP exons,  \
                                 SEXP exonLists, SEXP genes, SEXP geneColumnNames,       \
                                 SEXP separators, SEXP regions, SEXP options) {          \
    return enter<name>(RunArgs{input,                                                    \
                               {transcripts, groups, exons, exonLists, genes,            \
                                geneColumnNames, separators, regions},                   \
                               options});                                                \
  }

VANTREL_ENTRY(annotateByLocation)
VANTREL_ENTRY(annotateByAlignment)
// The location run through the full scan of every group: the reference
// that the tests compare the indexed look-up against.
VANTREL_ENTRY(annotateByLocationScan)

// R's table takes every routine as DL_FUNC; the cast passes through the
// generic function pointer type void (*)(void), which stands for any.
#define CALL_ROUTINE(f) reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&f))

static const R_CallMethodDef CallEntries[] = {
    {"Vantrel_annotateByLocation", CALL_ROUTINE(Vantrel_annotateByLocation), 10},
    {"Vantrel_annotateByAlignment", CALL_ROUTINE(Vantrel_annotateByAlignment), 10},
    {"Vantrel_annotateByLocationScan", CALL_ROUTINE(Vantrel_annotateByLocationScan), 10},
    // The entries that take one named list (Entries.h).
#define VANTREL_REGISTER_ENTRY_(name) {"Vantrel_" #name, CALL_ROUTINE(Vantrel_##name), 1},
    VANTREL_ENTRIES(VANTREL_REGISTER_ENTRY_)
#undef VANTREL_REGISTER_ENTRY_
    {NULL, NULL, 0}};


// Dynamic look-up stays on, so the plain symbol names also resolve.
namespace {
// The round loops' interrupt check: R's, on the R thread that runs them.
void checkRInterrupt() { Rcpp::checkUserInterrupt(); }
}  // namespace

extern "C" void R_init_Vantrel(DllInfo* dll) {
  vantrel::roundInterrupt = &checkRInterrupt;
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
