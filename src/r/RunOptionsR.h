// The options list of a run, as the R layer passes it, read into
// RunOptions (RunOptions.h).
#ifndef VANTREL_RUNOPTIONSR_H
#define VANTREL_RUNOPTIONSR_H

#include <Rcpp.h>

#include "RunOptions.h"

// The options list read into RunOptions. Elements after the first without a
// name are not read; a name that is no option fails the run with an error
// naming it, as does a value of the wrong kind.
RunOptions parseRunOptions(SEXP options);

#endif  // VANTREL_RUNOPTIONSR_H
