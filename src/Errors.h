// How the engine fails: printf-style exceptions of one plain type, which the
// entry points turn into R errors with the same message, and the length
// check that guards every column it indexes.
#ifndef VANTREL_ERRORS_H
#define VANTREL_ERRORS_H

#include <cstdint>
#include <stdexcept>

namespace vantrel {
// A failure of the engine; what() is the message the user reads.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const char* message) : std::runtime_error(message) {}
};
}  // namespace vantrel

// Throws vantrel::Failure with a printf-style message.
[[noreturn]] void fail(const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

namespace vantrel {
// Rows of a column must match the table's row count, or the engine would
// index past the end of the shorter one.
void checkLength(const char* table, const char* column, int64_t got, const char* refColumn,
                 int64_t want);
}  // namespace vantrel

#endif
