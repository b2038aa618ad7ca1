// Large result columns: integer vectors made without filling, whose pages
// the system is asked to back with huge pages before they are first
// written, so that filling millions of rows takes a few page faults rather
// than one per 4 KB.
#ifndef VANTREL_LARGECOLUMNS_H
#define VANTREL_LARGECOLUMNS_H

#include <Rcpp.h>

namespace vantrel {

// An integer vector of n elements, not filled: every element must be
// written before R sees it.
Rcpp::IntegerVector largeIntegers(R_xlen_t n);

}  // namespace vantrel

#endif  // VANTREL_LARGECOLUMNS_H
