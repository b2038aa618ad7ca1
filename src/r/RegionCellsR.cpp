// Region sets read from R for the streamed rows' cells (RegionCellsR.h).
#include "RegionCellsR.h"

#include <climits>

#include "Strings.h"

namespace {

SEXP PartOf(SEXP set, R_xlen_t k, int type, const char* what) {
  if (TYPEOF(set) != VECSXP || XLENGTH(set) != 6)
    Rcpp::stop("internal error: a region set must be a list of 6");
  SEXP x = VECTOR_ELT(set, k);
  if (TYPEOF(x) != type) Rcpp::stop("internal error: the region set's %s has the wrong type", what);
  return x;
}

}  // namespace

RegionCells regionCellsFromR(SEXP sets, bool overlap, std::string separator) {
  RegionCells cells(overlap, std::move(separator));
  if (Rf_isNull(sets)) return cells;
  if (TYPEOF(sets) != VECSXP) Rcpp::stop("internal error: the region sets must be a list");
  for (R_xlen_t s = 0; s < XLENGTH(sets); ++s) {
    SEXP x = VECTOR_ELT(sets, s);
    SEXP levels = PartOf(x, 0, STRSXP, "levels"), chr = PartOf(x, 1, INTSXP, "chr"),
         start = PartOf(x, 2, INTSXP, "start"), end = PartOf(x, 3, INTSXP, "end"),
         strand = PartOf(x, 4, INTSXP, "strand"), ids = PartOf(x, 5, STRSXP, "id");
    const R_xlen_t nr = XLENGTH(chr);
    if (XLENGTH(start) != nr || XLENGTH(end) != nr || XLENGTH(strand) != nr || XLENGTH(ids) != nr)
      Rcpp::stop("internal error: the region set's columns differ in length");
    if (nr >= INT_MAX) Rcpp::stop("regions: %.0f rows are more than the index can take", static_cast<double>(nr));
    RegionSetTable table;
    table.levels.resize(static_cast<size_t>(XLENGTH(levels)));
    for (R_xlen_t c = 0; c < XLENGTH(levels); ++c)
      table.levels[c] = vantrel::charText(STRING_ELT(levels, c));
    table.rows = nr;
    table.chr = INTEGER(chr);
    table.start = INTEGER(start);
    table.end = INTEGER(end);
    table.strand = INTEGER(strand);
    table.ids.resize(static_cast<size_t>(nr));
    for (R_xlen_t k = 0; k < nr; ++k) table.ids[k] = vantrel::charText(STRING_ELT(ids, k));
    cells.AddSet(std::move(table));
  }
  return cells;
}
