// Failures of the engine and its readers as exceptions with a formatted message.
#include "CoreError.h"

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
