// Large result columns made without filling, on huge pages where the system
// has them (Linux's transparent huge pages in "madvise" mode or "always").
#include "LargeColumns.h"

#include <cstdint>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace vantrel {
namespace {
// Only columns of several huge pages are worth the call.
constexpr size_t kHugePage = size_t(1) << 21;
constexpr size_t kAdviseFrom = 4 * kHugePage;

// The whole huge pages inside a vector's data, none of it written yet, are
// advised; the vector's own header and the memory around it are not.
void adviseHugePages(void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (bytes < kAdviseFrom) return;
  const uintptr_t at = reinterpret_cast<uintptr_t>(data);
  const uintptr_t from = (at + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
  const uintptr_t to = (at + bytes) & ~uintptr_t(kHugePage - 1);
  // Advice only: where it is refused, the pages are ordinary ones.
  if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}
}  // namespace

Rcpp::IntegerVector largeIntegers(R_xlen_t n) {
  Rcpp::IntegerVector x(Rcpp::no_init(n));
  if (n > 0) adviseHugePages(INTEGER(x), static_cast<size_t>(n) * sizeof(int));
  return x;
}

}  // namespace vantrel
