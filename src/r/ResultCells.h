// The cells of a per-probe result, made as R strings from what the mapping
// left: per result row its distinct row, the distinct rows, the nearest
// transcripts and the probe names, over the run's reference. What a lazy
// result column holds (a share of this, not of the engine); an eager
// result is written from it at once.
//
// "Row" here is a result row i (a probe) unless said to be a distinct row
// d. R strings are made on the main thread only; the texts of a row are
// RowTexts' (R-free).
#ifndef VANTREL_RESULTCELLS_H
#define VANTREL_RESULTCELLS_H

#include <Rcpp.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CellStorage.h"
#include "DistinctRows.h"
#include "KeyOrder.h"
#include "LazyCells.h"
#include "LocationTypes.h"
#include "NearestTss.h"
#include "ProbeNames.h"
#include "Reduction.h"
#include "Reference.h"
#include "ReferenceFromR.h"
#include "RowTexts.h"


// The R strings of the fixed texts, in TEXT_* order.
Rcpp::CharacterVector fixedTexts();

class ResultCells final : public LocationCodes, public CellColumns, public vantrel::LazyCellSource {
 public:
  // The cells of `probeRow.size()` result rows; `nearby` is empty or one
  // per result row; `nearest` adds the nearest gene and name columns after
  // the gene columns.
  ResultCells(std::shared_ptr<const ReferenceFromR> ref, KeyOrder order, int endShift, bool nearest,
              std::vector<int> probeRow, DistinctRows distinct, std::vector<NearbyTx> nearby,
              ProbeNames names);
  ResultCells(const ResultCells&) = delete;
  ResultCells& operator=(const ResultCells&) = delete;

  static constexpr size_t COL_NAMES = SIZE_MAX;
  size_t Rows() const { return probeRow_.size(); }
  // The cell of result row i in column col (COL_* order, then the gene
  // columns, then the nearest gene and name; COL_NAMES the probe name),
  // made on first request: a probe without hits has NA cells and
  // "intragenic" (its gene cells stay empty); a probe never reduced has
  // empty strings.
  SEXP CellAt(size_t col, R_xlen_t i) override;
  // Writes the cells of every reduced result row into `columns` (COL_*
  // order, then the gene columns; a shorter column is left alone): each
  // distinct row's cells are made once, then copied to its result rows.
  void WriteColumns(const std::vector<SEXP>& columns);
  ProbeNames& Names() { return names_; }

  // What one thread needs to append cell texts: the row it joined last.
  struct TextScratch {
    RowTexts texts;
    std::vector<int> runs;
    int row = -1;  // the distinct row joined in `texts`, -1 none
  };
  // Whether AppendCellText can write every cell of column col: false for
  // probe names held as R strings only (an input column's).
  bool HasCellTexts(size_t col) const;
  // Appends the text of the cell CellAt(col, i) makes (NA as "NA"), read
  // from the distinct rows over the const reference: no R string is made
  // and no R object read, so threads may call it at once, each with its
  // own `scratch`.
  void AppendCellText(size_t col, R_xlen_t i, TextScratch& scratch, std::string& out) const;
  const std::vector<NearbyTx>& Nearby() const { return nearby_; }

 private:
  SEXP NearestCell(size_t col, R_xlen_t i) const;
  void StartCells();
  void MakeRowTextCaches();
  SEXP RowText(int t, int k);
  SEXP ExonText(int e);
  SEXP NumText(int num);
  SEXP ReuseOrMake(size_t col);
  void RowRuns(int d);
  void MakeRowCells(int d, int col);
  void MakeColumn(size_t col);

  std::shared_ptr<const ReferenceFromR> refHeld_;
  const Reference& ref_;
  const ReferenceVectors& refVectors_;  // the R strings cells reuse
  const KeyOrder order_;
  const bool nearest_;
  std::vector<int> probeRow_;  // per result row: its distinct row, or PROBE_*
  DistinctRows distinct_;
  std::vector<NearbyTx> nearby_;
  ProbeNames names_;
  RowTexts texts_;

  // R strings shared by the cells that hold the same text. Making a CHARSXP
  // hashes it into R's global string cache, the main cost of a large result;
  // these are made at most once (on first use). The caches are zero-filled
  // arrays (a null slot is not made yet), so a small result touches only
  // the few pages it uses; `kept_` protects what they point to.
  enum { ROW_GENE, ROW_NAME, ROW_START, ROW_END, ROW_TEXTS };
  Rcpp::CharacterVector fixedText_;         // TEXT_* slots
  vantrel::ZeroArray<SEXP> rowText_;        // ROW_TEXTS per transcript row
  vantrel::ZeroArray<SEXP> exonText_;       // per exon row: its identifier
  vantrel::KeptStrings kept_;
  std::string digits_;
  // The texts of the previous joined row and their R strings, reused when
  // a row repeats them.
  std::vector<std::string> lastText_;       // per column (fixed, then gene columns)
  std::vector<SEXP> lastMade_;              // the R string of lastText_; held by a result column
  // Cells of the distinct rows, column c of row d at c * poolRows_ + d.
  Rcpp::CharacterVector pool_;
  std::vector<unsigned char> poolMade_;
  R_xlen_t poolRows_ = 0;
  // The runs of equal keys of distinct row runRow_: their first hits.
  std::vector<int> runStart_;
  int runRow_ = -1;
  // Per distinct row: its runs are known; per hit of the distinct rows'
  // store: it starts a run. Each column read through asks for every row's
  // runs again, so they are found with the key comparisons once.
  vantrel::ZeroArray<unsigned char> rowRunsKnown_;
  vantrel::ZeroArray<unsigned char> hitStartsRun_;
  bool cellsStarted_ = false;
  std::vector<unsigned char> columnMade_;   // per column: every distinct row's cell is made
  std::vector<R_xlen_t> columnReads_;       // per column: cells made one by one
};

#endif  // VANTREL_RESULTCELLS_H
