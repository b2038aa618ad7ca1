// The probe names of a run: their texts (read from a probe file) or the
// input column that holds them (a table of probes), and the "probename"
// column made from them, at once or a slice at a time.
//
// Here "row" is a probe, numbered as the result rows are.
#ifndef VANTREL_PROBENAMES_H
#define VANTREL_PROBENAMES_H

#include <Rcpp.h>

#include <cstddef>

#include "NameIndex.h"

class ProbeNames {
 public:
  // The list a probe-file reader fills.
  NameList& ToFill() { return texts_; }
  // The names as texts; empty when an input column holds them.
  const NameList& Texts() const { return texts_; }
  bool FromTexts() const { return !texts_.empty(); }
  // Names in an input column: a character column is read in place (its
  // plain strings become the cells as they are), anything else is copied
  // as texts.
  void TakeColumn(SEXP column);

  size_t Count() const;
  // Whether every cell's text is Text(i) without an R string (names read
  // from a file, not an input column).
  bool TextsOnly() const { return texts_.size() == Count() && TYPEOF(static_cast<SEXP>(source_)) != STRSXP; }
  // Probe i's name as its cell shows it, when TextsOnly().
  std::string_view Text(size_t i) const { return texts_[i]; }
  // Probe i's cell: the column's string, else one made from the text ("NA"
  // for an NA name, as the texts spell it).
  SEXP Cell(size_t i) const;
  // Makes up to `count` more cells of the "probename" column (R's errors
  // become C++ exceptions, so that a caller's destructors run, and join
  // its worker threads, before R unwinds); false once every cell is made.
  // Called between rounds of worker threads, on this thread.
  bool MakeCells(size_t count);
  // The whole column, handed over: these names no longer hold it.
  Rcpp::CharacterVector Column();
  // Cell i of a lazy column: read in order, the cells are made a slice at
  // a time and kept; a cell further on is made alone.
  SEXP CellAt(R_xlen_t i);

  // What a lazy result no longer needs: the texts (unless its names are
  // made from them on first read) and the input column.
  void ReleaseTexts() { texts_.release(); }
  void DropColumn() { source_ = R_NilValue; }

 private:
  NameList texts_;
  Rcpp::RObject source_;
  Rcpp::CharacterVector column_;
  size_t made_ = 0;  // cells of column_ made, from the first
};

#endif  // VANTREL_PROBENAMES_H
