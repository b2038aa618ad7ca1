// Result columns whose cells are made when R first reads them.
#ifndef VANTREL_LAZYCELLS_H
#define VANTREL_LAZYCELLS_H

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <memory>

class ResultCells;

namespace vantrel {
// What a lazy column reads its cells from: the R string of cell i of column
// col, called on the main thread only.
class LazyCellSource {
 public:
  virtual ~LazyCellSource() = default;
  virtual SEXP CellAt(size_t col, R_xlen_t i) = 0;
};

// A result column of `length` cells that cells->CellAt(col, i)
// makes when R first reads them (LazyCells.cpp).
SEXP lazyColumn(std::shared_ptr<LazyCellSource> cells, size_t col, R_xlen_t length);
// A character column whose cell i is levels[codes[i] - 1] (NA for an
// NA_INTEGER code or one out of range), read through the codes: no vector
// of strings is made unless R asks for the whole vector. `codes` is an
// integer vector and `levels` a character vector, both kept alive by the
// column and marked shared.
SEXP codedTextColumn(SEXP codes, SEXP levels);
// The result cells behind `x` and its column in them, when x is a lazy
// column of result cells whose cells are not made as a plain vector yet;
// else null.
std::shared_ptr<ResultCells> lazyCellsOf(SEXP x, size_t* col);
}  // namespace vantrel

// Registers the column class with R; called once when the library loads.
void registerLazyCells(DllInfo* dll);

// Makes every live column plain (readable without this library) and frees
// what the columns hold of their engines; called as the library unloads.
void releaseLazyColumns();

#endif
