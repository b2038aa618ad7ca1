// Failures of the engine as exceptions with a formatted message.
#include "Errors.h"

#include <cstdarg>
#include <cstdio>

[[noreturn]] void fail(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  throw vantrel::Failure(buf);
}

namespace vantrel {
void checkLength(const char* table, const char* column, int64_t got, const char* refColumn,
                 int64_t want) {
  if (got != want)
    fail("%s: column \"%s\" has %.0f values, but column \"%s\" has %.0f", table,
         column, static_cast<double>(got), refColumn, static_cast<double>(want));
}
}  // namespace vantrel
