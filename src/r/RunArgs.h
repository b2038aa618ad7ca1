// The ten arguments of an annotation run, by name, as the entry points in
// init.cpp receive them from R and fill them in once; their formats are
// listed there.
#ifndef VANTREL_RUNARGS_H
#define VANTREL_RUNARGS_H

#include <Rcpp.h>

// What SetData reads: the reference tables and the settings of their cells
// and windows.
struct ReferenceArgs {
  SEXP transcripts;
  SEXP groups;
  SEXP exons;
  SEXP exonLists;
  SEXP genes;
  SEXP geneColumnNames;
  SEXP separators;
  SEXP regions;
};

struct RunArgs {
  SEXP input;                // the probes: SetInput of the variant
  ReferenceArgs reference;
  SEXP options;              // parseRunOptions (RunOptions.cpp)
};

#endif  // VANTREL_RUNARGS_H
