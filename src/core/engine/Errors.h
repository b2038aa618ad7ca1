// How the engine fails: printf-style exceptions of one plain type, which the
// entry points turn into R errors with the same message, and the length
// check that guards every column it indexes.
#ifndef VANTREL_ERRORS_H
#define VANTREL_ERRORS_H

#include <cstdint>
#include <stdexcept>

#include "CoreError.h"  // fail()

namespace vantrel {
// Rows of a column must match the table's row count, or the engine would
// index past the end of the shorter one.
void checkLength(const char* table, const char* column, int64_t got, const char* refColumn,
                 int64_t want);
}  // namespace vantrel

#endif
