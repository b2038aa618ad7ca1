// How the engine fails: printf-style exceptions that the entry points turn
// into R errors, and the length check that guards every column it indexes.
#ifndef VANTREL_ERRORS_H
#define VANTREL_ERRORS_H

#include <Rcpp.h>

#include "CoreError.h"  // fail()

namespace vantrel {
// Rows of a column must match the table's row count, or the engine would
// index past the end of the shorter one.
void checkLength(const char* table, const char* column, R_xlen_t got, const char* refColumn,
                 R_xlen_t want);
}  // namespace vantrel

#endif
