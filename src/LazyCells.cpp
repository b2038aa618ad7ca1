// Result columns whose cells are made when R first reads them.
//
// Each column is an ALTREP character vector: data1 is an external pointer to
// the column's share of the cells it reads (the result cells of a per-probe
// result, or codes into a few strings), data2 the plain
// character vector once every cell is made (R_NilValue before). A single
// cell is made on request (and kept by those cells, so it is made once); a
// request for the whole vector (DATAPTR, as most of R's internals and
// packages use) makes every cell, after which the column is a plain vector
// and lets go of the cells. Serialization writes the cells as a plain
// character vector.
//
// The column's methods live in this library, and R resets them when the
// library is unloaded (as pkgload does on every reload): a column left then
// could be neither read nor saved, and the finalizer that frees its share of
// the cells would point into unmapped code. So every column is recorded
// with its finalizer through a weak reference, and releaseLazyColumns(), run as the library
// unloads, makes the cells of every live column, runs its finalizer, and
// hands the plain cells to R's own wrapper class.
#include "ResultCells.h"
#include "LazyCells.h"

#include <R_ext/Altrep.h>
#include <R_ext/Rdynload.h>

namespace {

R_altrep_class_t cellsClass;

struct LazyColumn {
  std::shared_ptr<vantrel::LazyCellSource> cells;
  size_t col;
  R_xlen_t length;
  // A column of codes into strings reads them here, past the cell source:
  // its codes and the strings' pointers, which the source keeps alive.
  const int* codes = nullptr;
  const SEXP* levels = nullptr;
  R_xlen_t levelCount = 0;
};

SEXP codedCell(const LazyColumn* c, R_xlen_t i) {
  const int code = c->codes[i];
  return code != NA_INTEGER && code >= 1 && code <= c->levelCount ? c->levels[code - 1] : NA_STRING;
}

LazyColumn* columnOf(SEXP x) {
  return static_cast<LazyColumn*>(R_ExternalPtrAddr(R_altrep_data1(x)));
}

void dropColumn(SEXP ptr) {
  delete static_cast<LazyColumn*>(R_ExternalPtrAddr(ptr));
  R_ClearExternalPtr(ptr);
}

// The weak references of the columns made so far (key: the column's
// external pointer, value: the column, finalizer: dropColumn), a pairlist in
// the CAR of a preserved cell. R keeps a value only while its key is
// reachable otherwise, so the list holds no column alive. Entries whose column has been collected are pruned now
// and then, so the list stays about as long as the live columns.
SEXP registry = nullptr;
R_xlen_t recorded = 0;
R_xlen_t pruneAt = 64;

void pruneRegistry() {
  SEXP kept = R_NilValue;
  R_xlen_t live = 0;
  // Rebuilding by relinking the same cells allocates nothing.
  for (SEXP cell = CAR(registry); cell != R_NilValue;) {
    const SEXP next = CDR(cell);
    if (R_WeakRefKey(CAR(cell)) != R_NilValue) {
      SETCDR(cell, kept);
      kept = cell;
      ++live;
    }
    cell = next;
  }
  SETCAR(registry, kept);
  recorded = live;
  pruneAt = live < 32 ? 64 : 2 * live;
}

void record(SEXP column) {
  if (registry == nullptr) {
    registry = Rf_cons(R_NilValue, R_NilValue);
    R_PreserveObject(registry);
  }
  const SEXP ref =
      PROTECT(R_MakeWeakRefC(R_altrep_data1(column), column, dropColumn, TRUE));
  SETCAR(registry, Rf_cons(ref, CAR(registry)));
  UNPROTECT(1);
  if (++recorded >= pruneAt) pruneRegistry();
}

// The cell through the result cells; a C++ failure becomes an R error raised
// after the exception is gone.
SEXP cellOf(LazyColumn* c, R_xlen_t i) {
  char message[512];
  try {
    return c->cells->CellAt(c->col, i);
  } catch (std::exception& e) {
    std::snprintf(message, sizeof message, "%s", e.what());
  } catch (...) {
    std::snprintf(message, sizeof message, "making a result cell failed");
  }
  Rf_error("%s", message);
  return R_NilValue;
}

SEXP materialize(SEXP x) {
  SEXP made = R_altrep_data2(x);
  if (made != R_NilValue) return made;
  LazyColumn* c = columnOf(x);
  if (c == nullptr) Rf_error("result column: its cells are no longer available");
  const R_xlen_t n = c->length;
  PROTECT(made = Rf_allocVector(STRSXP, n));
  if (c->codes) {
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(made, i, codedCell(c, i));
  } else {
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(made, i, cellOf(c, i));
  }
  R_set_altrep_data2(x, made);
  UNPROTECT(1);
  dropColumn(R_altrep_data1(x));
  return made;
}

R_xlen_t cellsLength(SEXP x) {
  const SEXP made = R_altrep_data2(x);
  if (made != R_NilValue) return XLENGTH(made);
  const LazyColumn* c = columnOf(x);
  return c ? c->length : 0;
}

SEXP cellsElt(SEXP x, R_xlen_t i) {
  const SEXP made = R_altrep_data2(x);
  if (made != R_NilValue) return STRING_ELT(made, i);
  LazyColumn* c = columnOf(x);
  if (c == nullptr) Rf_error("result column: its cells are no longer available");
  if (i < 0 || i >= c->length) Rf_error("result column: cell %.0f is out of range", i + 1.0);
  return c->codes ? codedCell(c, i) : cellOf(c, i);
}

void cellsSetElt(SEXP x, R_xlen_t i, SEXP v) { SET_STRING_ELT(materialize(x), i, v); }

void* cellsDataptr(SEXP x, Rboolean /* writeable */) { return DATAPTR(materialize(x)); }

const void* cellsDataptrOrNull(SEXP x) {
  const SEXP made = R_altrep_data2(x);
  return made == R_NilValue ? nullptr : DATAPTR_RO(made);
}

Rboolean cellsInspect(SEXP x, int, int, int, void (*)(SEXP, int, int, int)) {
  const bool made = R_altrep_data2(x) != R_NilValue;
  Rprintf(" vantrel result cells (%s)\n", made ? "all made" : "made on first read");
  return TRUE;
}

// Cells as codes into a character vector of levels.
class CodedTexts : public vantrel::LazyCellSource {
 public:
  CodedTexts(std::vector<int> codes, SEXP levels) : codes_(std::move(codes)), levels_(levels) {
    if (TYPEOF(levels) != STRSXP) Rcpp::stop("coded text column: the levels must be text");
    R_PreserveObject(levels_);
  }
  ~CodedTexts() override { R_ReleaseObject(levels_); }
  const int* Codes() const { return codes_.data(); }
  SEXP Levels() const { return levels_; }
  CodedTexts(const CodedTexts&) = delete;
  CodedTexts& operator=(const CodedTexts&) = delete;

  SEXP CellAt(size_t, R_xlen_t i) override {
    const int code = codes_[static_cast<size_t>(i)];
    return code != NA_INTEGER && code >= 1 && code <= XLENGTH(levels_)
               ? STRING_ELT(levels_, code - 1)
               : NA_STRING;
  }

 private:
  std::vector<int> codes_;
  SEXP levels_;
};

}  // namespace

SEXP vantrel::codedTextColumn(std::vector<int> codes, SEXP levels) {
  const R_xlen_t n = static_cast<R_xlen_t>(codes.size());
  auto source = std::make_shared<CodedTexts>(std::move(codes), levels);
  // The levels' pointers are taken before the column exists: making them
  // (an ALTREP vector's) may allocate.
  const SEXP* const strings = STRING_PTR_RO(source->Levels());
  const int* const at = source->Codes();
  SEXP out = PROTECT(lazyColumn(source, 0, n));
  LazyColumn* c = static_cast<LazyColumn*>(R_ExternalPtrAddr(R_altrep_data1(out)));
  c->codes = at;
  c->levels = strings;
  c->levelCount = XLENGTH(source->Levels());
  UNPROTECT(1);
  return out;
}

SEXP vantrel::lazyColumn(std::shared_ptr<LazyCellSource> cells, size_t col, R_xlen_t length) {
  LazyColumn* c = new LazyColumn{std::move(cells), col, length};
  SEXP ptr = PROTECT(R_MakeExternalPtr(c, R_NilValue, R_NilValue));
  SEXP out = PROTECT(R_new_altrep(cellsClass, ptr, R_NilValue));
  record(out);
  UNPROTECT(2);
  return out;
}

std::shared_ptr<ResultCells> vantrel::lazyCellsOf(SEXP x, size_t* col) {
  if (!ALTREP(x) || !R_altrep_inherits(x, cellsClass) || R_altrep_data2(x) != R_NilValue)
    return nullptr;
  const LazyColumn* c = static_cast<LazyColumn*>(R_ExternalPtrAddr(R_altrep_data1(x)));
  if (c == nullptr) return nullptr;
  std::shared_ptr<ResultCells> cells = std::dynamic_pointer_cast<ResultCells>(c->cells);
  if (cells) *col = c->col;
  return cells;
}

// pool[at] for a character vector `pool` without attributes and integer
// codes `at`, as a column read through the codes (NA or past the end of
// the pool: NA, as `[` gives); NULL when `at` is not plain integer codes of
// at least 1 (or NA), which `[` reads otherwise.
extern "C" SEXP Vantrel_codedText(SEXP pool, SEXP at) {
  BEGIN_RCPP
  if (TYPEOF(pool) != STRSXP || ATTRIB(pool) != R_NilValue || TYPEOF(at) != INTSXP ||
      ATTRIB(at) != R_NilValue)
    return R_NilValue;
  const R_xlen_t n = XLENGTH(at);
  const int* const code = INTEGER_RO(at);
  std::vector<int> codes(static_cast<size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const int c = code[i];
    if (c != NA_INTEGER && c < 1) return R_NilValue;
    codes[static_cast<size_t>(i)] = c;
  }
  return vantrel::codedTextColumn(std::move(codes), pool);
  END_RCPP
}

void releaseLazyColumns() {
  if (registry == nullptr) return;
  for (SEXP cell = CAR(registry); cell != R_NilValue; cell = CDR(cell)) {
    const SEXP ref = CAR(cell);
    if (R_WeakRefKey(ref) == R_NilValue) continue;
    const SEXP x = R_WeakRefValue(ref);
    PROTECT(x);
    const SEXP made = PROTECT(materialize(x));
    // The finalizer now finds nothing to free, and is not run again.
    R_RunWeakRefFinalizer(ref);
    const SEXP wrapped = PROTECT(R_tryWrap(made));
    if (wrapped != made && ALTREP(wrapped)) {
      SET_TAG(x, TAG(wrapped));
      R_set_altrep_data1(x, R_altrep_data1(wrapped));
      R_set_altrep_data2(x, R_altrep_data2(wrapped));
    }
    UNPROTECT(3);
  }
  R_ReleaseObject(registry);
  registry = nullptr;
  recorded = 0;
}

void registerLazyCells(DllInfo* dll) {
  cellsClass = R_make_altstring_class("vantrel_cells", "Vantrel", dll);
  R_set_altrep_Length_method(cellsClass, cellsLength);
  R_set_altrep_Inspect_method(cellsClass, cellsInspect);
  R_set_altvec_Dataptr_method(cellsClass, cellsDataptr);
  R_set_altvec_Dataptr_or_null_method(cellsClass, cellsDataptrOrNull);
  R_set_altstring_Elt_method(cellsClass, cellsElt);
  R_set_altstring_Set_elt_method(cellsClass, cellsSetElt);
}
