// The length check of the engine's columns (fail() is in CoreError.cpp).
#include "Errors.h"

namespace vantrel {
void checkLength(const char* table, const char* column, int64_t got, const char* refColumn,
                 int64_t want) {
  if (got != want)
    fail("%s: column \"%s\" has %.0f values, but column \"%s\" has %.0f", table,
         column, static_cast<double>(got), refColumn, static_cast<double>(want));
}
}  // namespace vantrel
