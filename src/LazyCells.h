// Result columns whose cells are made when R first reads them.
#ifndef VANTREL_LAZYCELLS_H
#define VANTREL_LAZYCELLS_H

#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include <memory>

class ResultCells;

namespace vantrel {
// A result column of `length` cells that cells->CellAt(col, i)
// makes when R first reads them (LazyCells.cpp).
SEXP lazyColumn(std::shared_ptr<ResultCells> cells, size_t col, R_xlen_t length);
// The cells behind `x` and its column in them, when x is a lazy column
// whose cells are not made as a plain vector yet; else null.
std::shared_ptr<ResultCells> lazyCellsOf(SEXP x, size_t* col);
}  // namespace vantrel

// Registers the column class with R; called once when the library loads.
void registerLazyCells(DllInfo* dll);

// Makes every live column plain (readable without this library) and frees
// what the columns hold of their engines; called as the library unloads.
void releaseLazyColumns();

#endif
