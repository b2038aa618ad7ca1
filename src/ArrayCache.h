// The checked mapping arrays that one run leaves for the next run on the
// same reference.
#ifndef VANTREL_ARRAYCACHE_H
#define VANTREL_ARRAYCACHE_H

#include <Rcpp.h>

namespace vantrel {
// Lets go of a holder list (R_NilValue is none).
void releaseHolder(SEXP& holder);

// Drops the kept arrays and the vectors they hold; for the package's unload.
void dropSpareMappingArrays();
}  // namespace vantrel

#endif
