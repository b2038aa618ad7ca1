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

// Cells as integer codes into a character vector of levels (both R
// vectors, held and marked shared, so that R copies them before any
// change). Cell() is what a column of these reads, past the virtual call.
class CodedTexts : public vantrel::LazyCellSource {
 public:
  CodedTexts(SEXP codes, SEXP levels) : codes_(codes), levels_(levels) {
    if (TYPEOF(codes) != INTSXP || TYPEOF(levels) != STRSXP)
      Rcpp::stop("coded text column: integer codes and text levels are needed");
    R_PreserveObject(codes_);
    R_PreserveObject(levels_);
    MARK_NOT_MUTABLE(codes_);
    MARK_NOT_MUTABLE(levels_);
    // Taken once: for an ALTREP vector this makes its data (and may allocate).
    code_ = INTEGER_RO(codes_);
    level_ = STRING_PTR_RO(levels_);
    levelCount_ = XLENGTH(levels_);
  }
  ~CodedTexts() override {
    R_ReleaseObject(levels_);
    R_ReleaseObject(codes_);
  }
  CodedTexts(const CodedTexts&) = delete;
  CodedTexts& operator=(const CodedTexts&) = delete;

  R_xlen_t Length() const { return XLENGTH(codes_); }
  SEXP Cell(R_xlen_t i) const {
    const int code = code_[i];
    return code != NA_INTEGER && code >= 1 && code <= levelCount_ ? level_[code - 1] : NA_STRING;
  }
  SEXP CellAt(size_t, R_xlen_t i) override { return Cell(i); }

 private:
  SEXP codes_, levels_;
  const int* code_;
  const SEXP* level_;
  R_xlen_t levelCount_;
};

struct LazyColumn {
  std::shared_ptr<vantrel::LazyCellSource> cells;
  size_t col;
  R_xlen_t length;
  // The cell source when it is codes into strings, read directly.
  const CodedTexts* coded = nullptr;
};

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
  if (c->coded) {
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(made, i, c->coded->Cell(i));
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
  return c->coded ? c->coded->Cell(i) : cellOf(c, i);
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

}  // namespace

SEXP vantrel::codedTextColumn(SEXP codes, SEXP levels) {
  auto source = std::make_shared<CodedTexts>(codes, levels);
  const CodedTexts* const coded = source.get();
  SEXP out = PROTECT(lazyColumn(std::move(source), 0, coded->Length()));
  static_cast<LazyColumn*>(R_ExternalPtrAddr(R_altrep_data1(out)))->coded = coded;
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
SEXP nativeCodedText(SEXP pool, SEXP at) {
  BEGIN_RCPP
  if (TYPEOF(pool) != STRSXP || ATTRIB(pool) != R_NilValue || TYPEOF(at) != INTSXP ||
      ATTRIB(at) != R_NilValue)
    return R_NilValue;
  const R_xlen_t n = XLENGTH(at);
  const int* const code = INTEGER_RO(at);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (code[i] != NA_INTEGER && code[i] < 1) return R_NilValue;
  }
  return vantrel::codedTextColumn(at, pool);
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
