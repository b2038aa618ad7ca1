// Making the result cells: text caches per transcript and exon row, the
// cells of each distinct row, single cells on request, and whole columns.
#include "ResultCells.h"

#include "Errors.h"
#include "Strings.h"

Rcpp::CharacterVector fixedTexts() {
  Rcpp::CharacterVector out(LocationCodes::TEXT_COUNT);
  for (int k = 0; k < LocationCodes::TEXT_COUNT; ++k) {
    const std::string_view t = vantrel::kFixedText[k];
    SET_STRING_ELT(out, k, Rf_mkCharLen(t.data(), static_cast<int>(t.size())));
  }
  return out;
}

ResultCells::ResultCells(std::shared_ptr<const ReferenceFromR> ref, KeyOrder order, int endShift,
                         bool nearest, std::vector<int> probeRow_, DistinctRows distinct_,
                         std::vector<NearbyTx> nearby_, ProbeNames names)
    : refHeld_(std::move(ref)), ref_(refHeld_->core()), refVectors_(refHeld_->vectors()),
      order_(std::move(order)), nearest_(nearest),
      probeRow_(std::move(probeRow_)), distinct_(std::move(distinct_)), nearby_(std::move(nearby_)),
      names_(std::move(names)), texts_(ref_, endShift), fixedText_(fixedTexts()) {}

// Cell i of the nearest gene (col = COL_FIXED + gene columns) or name
// (col + 1) column: the reference's own R string.
SEXP ResultCells::NearestCell(size_t col, R_xlen_t i) const {
  const size_t first = COL_FIXED + ref_.geneColumns.size();
  if (i < 0 || i >= static_cast<R_xlen_t>(nearby_.size()) || col < first || col > first + 1)
    fail("result: nearest cell (%.0f, %.0f) is outside the result", i + 1.0, col + 1.0);
  const int t = nearby_[i].row;
  if (t < 0) return NA_STRING;
  return STRING_ELT(col == first ? refVectors_.txGeneIdText : refVectors_.txNameText, t);
}

// The runs of equal keys of distinct row d, into runStart_ (kept for the
// last row asked).
void ResultCells::RowRuns(int d) {
  if (runRow_ == d) return;
  const Hit* hits = distinct_.Hits(d);
  const size_t n = distinct_.Size(d);
  unsigned char* starts = &hitStartsRun_[distinct_.From(d)];
  runStart_.clear();
  if (!rowRunsKnown_[d]) {
    for (size_t i = 0; i < n; ++i)
      if (i == 0 || order_.Compare(hits[i], hits[runStart_.back()]) != 0) {
        runStart_.push_back(static_cast<int>(i));
        starts[i] = 1;
      }
    rowRunsKnown_[d] = 1;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (starts[i]) runStart_.push_back(static_cast<int>(i));
  }
  runRow_ = d;
}

// The per-transcript and per-exon text caches, made when the first cells
// are.
void ResultCells::MakeRowTextCaches() {
  const size_t n = ref_.txStart.size();
  rowText_.Reset(n * ROW_TEXTS);
  exonText_.Reset(ref_.ExonRowCount());
}

SEXP ResultCells::RowText(int t, int k) {
  SEXP& slot = rowText_[static_cast<size_t>(t) * ROW_TEXTS + k];
  if (slot == nullptr) {
    SEXP s;
    if (k == ROW_GENE) {
      s = vantrel::mkCell(ref_.GeneId(t));
    } else if (k == ROW_NAME) {
      s = vantrel::mkCell(ref_.TxName(t));
    } else {
      std::string& d = digits_;
      d.clear();
      vantrel::appendInt(d, k == ROW_START ? static_cast<int64_t>(ref_.txStart[t])
                                       : static_cast<int64_t>(ref_.txEnd[t]) + texts_.EndShift());
      s = vantrel::mkCell(d);
    }
    slot = kept_.Keep(s);
  }
  return slot;
}

SEXP ResultCells::ExonText(int e) {
  SEXP& slot = exonText_[static_cast<size_t>(e)];
  if (slot == nullptr) slot = kept_.Keep(vantrel::mkCell(ref_.ExonId(e)));
  return slot;
}

SEXP ResultCells::NumText(int num) {
  if (num >= 0) return ExonText(num);
  if (num == LOCNUM_FIRST_INTRON) return STRING_ELT(fixedText_, TEXT_FIRST_INTRON);
  if (num == LOCNUM_INNER_INTRON) return STRING_ELT(fixedText_, TEXT_INNER_INTRON);
  return STRING_ELT(fixedText_, TEXT_EMPTY);
}

// The R string for texts_.Text(col): the previous distinct row's when the
// text is the same (neighbouring rows often share cells), else a new one.
SEXP ResultCells::ReuseOrMake(size_t col) {
  const std::string& text = texts_.Text(col);
  if (lastMade_[col] == nullptr || lastText_[col] != text) {
    lastText_[col] = text;
    lastMade_[col] = vantrel::mkCell(text);
  }
  return lastMade_[col];
}

// Makes the cell of distinct row d in column `col` (every column when col
// is negative) and keeps it in the pool.
void ResultCells::MakeRowCells(int d, int col) {
  const size_t nCols = ref_.geneColumns.size();
  const Hit* hits = distinct_.Hits(d);
  const size_t n = distinct_.Size(d);
  auto want = [col](size_t c) { return col < 0 || static_cast<size_t>(col) == c; };
  auto put = [&](size_t c, SEXP v) {
    const R_xlen_t at = static_cast<R_xlen_t>(c) * poolRows_ + d;
    SET_STRING_ELT(pool_, at, v);
    poolMade_[at] = 1;
  };
  RowRuns(d);
  const size_t runs = runStart_.size();

  if (runs == 1) {
    // One location: every cell but a merged transcript name is a text made
    // once per transcript or exon row.
    const Hit& f = hits[0];
    if (want(COL_START)) put(COL_START, RowText(f.t, ROW_START));
    if (want(COL_END)) put(COL_END, RowText(f.t, ROW_END));
    const int g = nCols ? ref_.GeneRowOfTx(f.t) : -1;
    for (size_t j = 0; j < nCols; ++j) {
      if (!want(COL_FIXED + j)) continue;
      SEXP v = g < 0 ? NA_STRING : STRING_ELT(refVectors_.geneColumns[j], g);
      if (v == NA_STRING)
        v = STRING_ELT(fixedText_, TEXT_NA);  // a missing value reads as the text NA
      else
        v = vantrel::inputCell(v);
      put(COL_FIXED + j, v);
    }
    if (want(COL_ENTREZ)) put(COL_ENTREZ, RowText(f.t, ROW_GENE));
    if (want(COL_TXNAME)) {
      if (n == 1) {
        put(COL_TXNAME, RowText(f.t, ROW_NAME));
      } else {
        texts_.Describe(hits, n, runStart_.data(), 1, COL_TXNAME, COL_TXNAME + 1);
        texts_.Join(COL_TXNAME, COL_TXNAME + 1);
        put(COL_TXNAME, ReuseOrMake(COL_TXNAME));
      }
    }
    if (want(COL_LOCTYPE)) put(COL_LOCTYPE, STRING_ELT(fixedText_, f.type));
    if (want(COL_LOCNUM)) put(COL_LOCNUM, NumText(f.num));
    return;
  }

  const size_t from = col < 0 ? 0 : static_cast<size_t>(col);
  const size_t to = col < 0 ? COL_FIXED + nCols : from + 1;
  texts_.Describe(hits, n, runStart_.data(), runs, from, to);
  texts_.Join(from, to);
  for (size_t c = from; c < to; ++c) put(c, ReuseOrMake(c));
}

// Prepares the pool of distinct-row cells, none made yet.
void ResultCells::StartCells() {
  MakeRowTextCaches();
  const size_t nCols = COL_FIXED + ref_.geneColumns.size();
  poolRows_ = static_cast<R_xlen_t>(distinct_.Count());
  lastText_.assign(nCols, std::string());
  lastMade_.assign(nCols, nullptr);
  runRow_ = -1;
  rowRunsKnown_.Reset(static_cast<size_t>(poolRows_));
  hitStartsRun_.Reset(distinct_.HitCount());
  pool_ = Rcpp::CharacterVector(poolRows_ * static_cast<R_xlen_t>(nCols));
  poolMade_.assign(static_cast<size_t>(poolRows_) * nCols, 0);
  columnMade_.assign(nCols, 0);
  columnReads_.assign(nCols, 0);
  cellsStarted_ = true;
}

// Makes the cell of every distinct row in column col, in row order (rows
// made next to each other often share their texts).
void ResultCells::MakeColumn(size_t col) {
  lastMade_[col] = nullptr;
  for (R_xlen_t d = 0; d < poolRows_; ++d)
    if (!poolMade_[static_cast<R_xlen_t>(col) * poolRows_ + d]) MakeRowCells(static_cast<int>(d), static_cast<int>(col));
  columnMade_[col] = 1;
}

SEXP ResultCells::CellAt(size_t col, R_xlen_t i) {
  if (col == COL_NAMES) return names_.CellAt(i);
  if (nearest_ && col >= COL_FIXED + ref_.geneColumns.size()) return NearestCell(col, i);
  if (i < 0 || static_cast<size_t>(i) >= probeRow_.size() || col >= COL_FIXED + ref_.geneColumns.size())
    fail("result: cell (%.0f, %.0f) is outside the result", i + 1.0, col + 1.0);
  const int d = probeRow_[i];
  if (d == PROBE_UNSET) return R_BlankString;
  if (d == PROBE_NO_HITS) {
    if (col == COL_LOCTYPE) return STRING_ELT(fixedText_, TEXT_INTRAGENIC);
    return col >= COL_FIXED ? R_BlankString : NA_STRING;
  }
  if (!cellsStarted_) StartCells();
  const R_xlen_t at = static_cast<R_xlen_t>(col) * poolRows_ + d;
  if (!poolMade_[at]) {
    // A few cells (a print, a subset) are made one by one; a column read
    // through is made whole, in row order.
    if (++columnReads_[col] > 4096)
      MakeColumn(col);
    else
      MakeRowCells(d, static_cast<int>(col));
  }
  return STRING_ELT(pool_, at);
}

// Probes never reduced are left as they are.
void ResultCells::WriteColumns(const std::vector<SEXP>& columns) {
  StartCells();
  const size_t nCols = COL_FIXED + ref_.geneColumns.size();
  for (R_xlen_t d = 0; d < poolRows_; ++d) {
    if ((d & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    MakeRowCells(static_cast<int>(d), -1);
  }
  const R_xlen_t n = static_cast<R_xlen_t>(probeRow_.size());
  for (size_t col = 0; col < nCols && col < columns.size(); ++col) {
    const SEXP target = columns[col];
    if (XLENGTH(target) < n) continue;
    for (R_xlen_t i = 0; i < n; ++i) {
      if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
      if (probeRow_[i] != PROBE_UNSET) SET_STRING_ELT(target, i, CellAt(col, i));
    }
  }
}

bool ResultCells::HasCellTexts(size_t col) const {
  return col != COL_NAMES || names_.TextsOnly();
}

void ResultCells::AppendCellText(size_t col, R_xlen_t i, TextScratch& s, std::string& out) const {
  const size_t nCols = COL_FIXED + ref_.geneColumns.size();
  if (col == COL_NAMES) {
    out.append(names_.Text(static_cast<size_t>(i)));
    return;
  }
  if (nearest_ && col >= nCols) {
    const int t = nearby_[static_cast<size_t>(i)].row;
    out.append(t < 0 ? std::string_view("NA") : col == nCols ? ref_.GeneId(t) : ref_.TxName(t));
    return;
  }
  const int d = probeRow_[static_cast<size_t>(i)];
  if (d == PROBE_UNSET) return;
  if (d == PROBE_NO_HITS) {
    if (col == COL_LOCTYPE)
      out.append(vantrel::kFixedText[TEXT_INTRAGENIC]);
    else if (col < COL_FIXED)
      out.append("NA", 2);
    return;
  }
  if (s.row != d) {
    // The texts of every column at once: a row is written cell after cell.
    const Hit* hits = distinct_.Hits(d);
    const size_t n = distinct_.Size(d);
    s.runs.clear();
    for (size_t k = 0; k < n; ++k)
      if (k == 0 || order_.Compare(hits[k], hits[s.runs.back()]) != 0) s.runs.push_back(static_cast<int>(k));
    if (s.texts.Columns() == 0) s.texts = RowTexts(ref_, texts_.EndShift());
    s.texts.Describe(hits, n, s.runs.data(), s.runs.size(), 0, nCols);
    s.texts.Join(0, nCols);
    s.row = d;
  }
  out.append(s.texts.Text(col));
}
