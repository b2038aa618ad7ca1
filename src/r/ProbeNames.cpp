// The probe names and the "probename" column made from them.
#include "ProbeNames.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Errors.h"
#include "Strings.h"

size_t ProbeNames::Count() const {
  if (texts_.empty() && TYPEOF(source_) == STRSXP) return static_cast<size_t>(XLENGTH(source_));
  return texts_.size();
}

void ProbeNames::TakeColumn(SEXP column) {
  source_ = column;
  texts_.clear();
  if (TYPEOF(column) != STRSXP)
    for (const std::string& name : Rcpp::as<std::vector<std::string> >(column)) texts_.push_back(name);
}

SEXP ProbeNames::Cell(size_t i) const {
  const SEXP source = source_;
  const bool fromSource = TYPEOF(source) == STRSXP && static_cast<size_t>(XLENGTH(source)) == Count();
  const SEXP s = fromSource ? STRING_ELT(source, static_cast<R_xlen_t>(i)) : NA_STRING;
  if (s != NA_STRING) return vantrel::inputCell(s);
  return i < texts_.size() ? vantrel::mkCell(texts_[i]) : vantrel::mkCell("NA");
}

// The column is allocated on the first call.
bool ProbeNames::MakeCells(size_t count) {
  const size_t n = Count();
  if (made_ == n && static_cast<size_t>(column_.size()) == n) return false;
  std::string error;
  Rcpp::unwindProtect([&]() -> SEXP {
    try {
      if (static_cast<size_t>(column_.size()) != n) {
        column_ = Rcpp::CharacterVector(static_cast<R_xlen_t>(n));
        made_ = 0;
      }
      const size_t to = made_ + std::min(count, n - made_);
      for (size_t i = made_; i < to; ++i)
        SET_STRING_ELT(column_, static_cast<R_xlen_t>(i), Cell(i));
      made_ = to;
    } catch (std::exception& e) {
      error = e.what();
    }
    return R_NilValue;
  });
  if (!error.empty()) fail("%s", error.c_str());
  return made_ < n;
}

Rcpp::CharacterVector ProbeNames::Column() {
  MakeCells(SIZE_MAX);
  // Handed over: what lazy columns keep does not hold it.
  Rcpp::CharacterVector out = column_;
  column_ = Rcpp::CharacterVector();
  made_ = 0;
  return out;
}

SEXP ProbeNames::CellAt(R_xlen_t i) {
  const size_t n = Count();
  if (i < 0 || static_cast<size_t>(i) >= n) fail("result: name %.0f is outside the result", i + 1.0);
  const size_t k = static_cast<size_t>(i);
  if (k == made_) MakeCells(65536);
  if (static_cast<size_t>(column_.size()) == n && k < made_) return STRING_ELT(column_, i);
  return Cell(k);
}

