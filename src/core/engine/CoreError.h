// How the R-free readers fail and stop: plain C++ exceptions that the R
// entry points turn into R errors, and the interrupt check that the entry
// points wire to R's on the R thread. Nothing here includes an R header.
#ifndef VANTREL_COREERROR_H
#define VANTREL_COREERROR_H

#include <stdexcept>
#include <string>

namespace vantrel {
// A failure of the engine; what() is the message the user reads.
class Failure : public std::runtime_error {
 public:
  explicit Failure(const char* message) : std::runtime_error(message) {}
};
}  // namespace vantrel

// Throws vantrel::Failure with a printf-style message; the entry point
// turns it into an R error.
[[noreturn]] void fail(const char* fmt, ...)
#if defined(__GNUC__) || defined(__clang__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

namespace vantrel {

// An error in the input whose message says all: the entry point raises it
// as an R error without the call (as Rcpp::exception(what, false) does),
// not as the std::runtime_error of fail().
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& what) : std::runtime_error(what) {}
};

// Called now and then by long loops; it may throw to stop them (the R
// entry points pass one that checks for a user interrupt). Null: never
// stopped.
using Interrupt = void (*)();

inline void poll(Interrupt check) {
  if (check != nullptr) check();
}

}  // namespace vantrel

#endif
