// Reading a named list of arguments: the one way arguments reach the entry
// points that take a list (EntryPoints.cpp), and the way the lists inside
// them (the file stream's settings, the per-hit columns' look-ups) are read.
//
// A list is read once against the names it must hold: every one of them
// present exactly once, no other, else an R error naming the entry (or the
// list) and the argument. A struct per list names its members once, by an
// X-macro (see VANTREL_NAMED_ARGS):
//
//   #define HIT_GENOME_ARGS(X) X(tx) X(txPos) X(reach)
//   VANTREL_NAMED_ARGS(HitGenomeArgs, HIT_GENOME_ARGS)
//   const HitGenomeArgs a(args, "Vantrel_hitGenome");   // a.tx, a.txPos, a.reach
#ifndef VANTREL_NAMEDARGS_H
#define VANTREL_NAMEDARGS_H

#include <cstddef>
#include <cstring>
#include <string>

#include <Rinternals.h>

#include "Errors.h"

namespace vantrel {

// The elements of `list` in the order of `names` (n of them) into `out`;
// `what` names the list in messages. An R error when `list` is no list, an
// element has no name, a name is none of `names` or comes twice, or one of
// `names` is missing.
inline void readNamedArgs(SEXP list, const char* what, const char* const* names, size_t n,
                          SEXP* out) {
  if (TYPEOF(list) != VECSXP && !(list == R_NilValue && n == 0))
    fail("%s: the arguments must be a named list", what);
  const R_xlen_t len = list == R_NilValue ? 0 : XLENGTH(list);
  const SEXP given = Rf_getAttrib(list, R_NamesSymbol);
  if (len > 0 && (TYPEOF(given) != STRSXP || XLENGTH(given) != len))
    fail("%s: the arguments must be a named list", what);
  for (size_t j = 0; j < n; ++j) out[j] = nullptr;
  for (R_xlen_t k = 0; k < len; ++k) {
    const SEXP cell = STRING_ELT(given, k);
    if (cell == NA_STRING || LENGTH(cell) == 0)
      fail("%s: argument %d has no name", what, static_cast<int>(k + 1));
    const char* name = CHAR(cell);
    size_t j = 0;
    while (j < n && std::strcmp(names[j], name) != 0) ++j;
    if (j == n) {
      std::string known;
      for (size_t i = 0; i < n; ++i) known += (i ? ", " : "") + std::string(names[i]);
      fail("%s: unknown argument \"%s\" (it takes %s)", what, name,
           n ? known.c_str() : "none");
    }
    if (out[j]) fail("%s: argument \"%s\" is given twice", what, name);
    out[j] = VECTOR_ELT(list, k);
  }
  for (size_t j = 0; j < n; ++j)
    if (!out[j]) fail("%s: argument \"%s\" is missing", what, names[j]);
}

}  // namespace vantrel

#define VANTREL_ARG_MEMBER_(n) SEXP n = R_NilValue;
#define VANTREL_ARG_NAME_(n) #n,
#define VANTREL_ARG_TAKE_(n) n = vantrelValues_[vantrelK_++];

// A struct `Name` with one SEXP member per name of LIST (an X-macro:
// LIST(X) expands X(name) for each), read from a named list by its
// constructor; Name::kNames (ended by a null) and Name::kCount give the names.
// No member may be called `list` or `what`.
#define VANTREL_NAMED_ARGS(Name, LIST)                                                \
  struct Name {                                                                       \
    LIST(VANTREL_ARG_MEMBER_)                                                         \
    static constexpr const char* kNames[] = {LIST(VANTREL_ARG_NAME_) nullptr};        \
    static constexpr size_t kCount = sizeof(kNames) / sizeof(kNames[0]) - 1;          \
    Name(SEXP list, const char* what) {                                               \
      SEXP vantrelValues_[kCount + 1];                                                \
      vantrel::readNamedArgs(list, what, kNames, kCount, vantrelValues_);             \
      [[maybe_unused]] size_t vantrelK_ = 0;                                          \
      LIST(VANTREL_ARG_TAKE_)                                                         \
    }                                                                                 \
  };

#endif  // VANTREL_NAMEDARGS_H
