// Storage behind the result cells: zero-filled caches that cost only the
// pages a result touches, and a keeper that protects the R strings made.
#ifndef VANTREL_CELLSTORAGE_H
#define VANTREL_CELLSTORAGE_H

#include <Rcpp.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#if !defined(_WIN32) && __has_include(<sys/mman.h>)
#include <sys/mman.h>
#if defined(MAP_ANONYMOUS)
#define VANTREL_MMAP 1
#endif
#endif

namespace vantrel {
// A zero-filled array that costs only the pages it uses: mapped anonymous
// memory, which the system zeroes on first touch (calloc elsewhere). A
// result of a few rows then touches a few pages of a genome-sized cache.
template <class T>
class ZeroArray {
 public:
  ZeroArray() = default;
  ZeroArray(const ZeroArray&) = delete;
  ZeroArray& operator=(const ZeroArray&) = delete;
  ~ZeroArray() { Free(); }
  void Reset(size_t n) {
    Free();
    if (n == 0) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
#ifdef VANTREL_MMAP
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#else
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
#endif
    p_ = static_cast<T*>(p);
    n_ = n;
  }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return p_[i]; }

 private:
  void Free() {
#ifdef VANTREL_MMAP
    if (p_ != nullptr) munmap(p_, n_ * sizeof(T));
#else
    std::free(p_);
#endif
    p_ = nullptr;
    n_ = 0;
  }
  T* p_ = nullptr;
  size_t n_ = 0;
};

// Protects R strings for the life of the owner, in blocks of 4096.
class KeptStrings {
 public:
  SEXP Keep(SEXP s) {
    if (used_ == kBlock || blocks_.empty()) {
      PROTECT(s);
      blocks_.push_back(Rcpp::CharacterVector(kBlock));
      UNPROTECT(1);
      used_ = 0;
    }
    SET_STRING_ELT(blocks_.back(), used_++, s);
    return s;
  }

 private:
  static const R_xlen_t kBlock = 4096;
  std::vector<Rcpp::CharacterVector> blocks_;
  R_xlen_t used_ = 0;
};
}  // namespace vantrel

#endif
