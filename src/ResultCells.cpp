// Making the result cells: text caches per transcript and exon row, the
// cells of each distinct row, single cells on request, and whole columns.
#include "Annotator.h"

void Annotator::MakeTextCaches() {
  static const char* const fixed[TEXT_COUNT] = {"intragenic", "exon", "intron", "gene",
                                                "promotor", "extended", "", "0", "k", "NA"};
  fixedText = Rcpp::CharacterVector(TEXT_COUNT);
  for (int k = 0; k < TEXT_COUNT; ++k) SET_STRING_ELT(fixedText, k, Rf_mkChar(fixed[k]));
  distinct.Clear();
}

// The per-transcript and per-exon text caches, made when the first cells
// are.
void Annotator::MakeRowTextCaches() {
  const size_t n = ref().txStart.size();
  rowText.Reset(n * ROW_TEXTS);
  exonText.Reset(static_cast<size_t>(ref().exonIdText.size()));
}

SEXP Annotator::RowText(int t, int k) {
  SEXP& slot = rowText[static_cast<size_t>(t) * ROW_TEXTS + k];
  if (slot == nullptr) {
    SEXP s;
    if (k == ROW_GENE) {
      s = vantrel::mkCell(ref().GeneId(t));
    } else if (k == ROW_NAME) {
      s = vantrel::mkCell(ref().TxName(t));
    } else {
      std::string& d = rowDigits;
      d.clear();
      vantrel::appendInt(d, k == ROW_START ? static_cast<int64_t>(ref().txStart[t])
                                       : static_cast<int64_t>(ref().txEnd[t]) + options.endShift);
      s = vantrel::mkCell(d);
    }
    slot = kept.Keep(s);
  }
  return slot;
}

SEXP Annotator::ExonText(int e) {
  SEXP& slot = exonText[static_cast<size_t>(e)];
  if (slot == nullptr) slot = kept.Keep(vantrel::mkCell(ref().ExonId(e)));
  return slot;
}

SEXP Annotator::NumText(int num) {
  if (num >= 0) return ExonText(num);
  if (num == LOCNUM_FIRST_INTRON) return STRING_ELT(fixedText, TEXT_FIRST_INTRON);
  if (num == LOCNUM_INNER_INTRON) return STRING_ELT(fixedText, TEXT_INNER_INTRON);
  return STRING_ELT(fixedText, TEXT_EMPTY);
}

// The R string for texts.Text(col): the previous distinct row's when the
// text is the same (neighbouring rows often share cells), else a new one.
SEXP Annotator::ReuseOrMake(size_t col) {
  const std::string& text = texts.Text(col);
  if (lastMade[col] == nullptr || lastText[col] != text) {
    lastText[col] = text;
    lastMade[col] = vantrel::mkCell(text);
  }
  return lastMade[col];
}

// Makes the cell of distinct row d in column `col` (every column when col
// is negative) and keeps it in the pool.
void Annotator::MakeRowCells(int d, int col) {
  const size_t nCols = ref().geneColumns.size();
  const Hit* hits = distinct.Hits(d);
  const size_t n = distinct.Size(d);
  auto want = [col](size_t c) { return col < 0 || static_cast<size_t>(col) == c; };
  auto put = [&](size_t c, SEXP v) {
    const R_xlen_t at = static_cast<R_xlen_t>(c) * poolRows + d;
    SET_STRING_ELT(pool, at, v);
    poolMade[at] = 1;
  };
  RowRuns(d);
  const size_t runs = runStart.size();

  if (runs == 1) {
    // One location: every cell but a merged transcript name is a text made
    // once per transcript or exon row.
    const Hit& f = hits[0];
    if (want(COL_START)) put(COL_START, RowText(f.t, ROW_START));
    if (want(COL_END)) put(COL_END, RowText(f.t, ROW_END));
    const int g = nCols ? ref().GeneRowOfTx(f.t) : -1;
    for (size_t j = 0; j < nCols; ++j) {
      if (!want(COL_FIXED + j)) continue;
      SEXP v = g < 0 ? NA_STRING : STRING_ELT(ref().geneColumns[j], g);
      if (v == NA_STRING)
        v = STRING_ELT(fixedText, TEXT_NA);  // a missing value reads as the text NA
      else
        v = vantrel::inputCell(v);
      put(COL_FIXED + j, v);
    }
    if (want(COL_ENTREZ)) put(COL_ENTREZ, RowText(f.t, ROW_GENE));
    if (want(COL_TXNAME)) {
      if (n == 1) {
        put(COL_TXNAME, RowText(f.t, ROW_NAME));
      } else {
        texts.Describe(hits, n, runStart.data(), 1, COL_TXNAME, COL_TXNAME + 1);
        texts.Join(COL_TXNAME, COL_TXNAME + 1);
        put(COL_TXNAME, ReuseOrMake(COL_TXNAME));
      }
    }
    if (want(COL_LOCTYPE)) put(COL_LOCTYPE, STRING_ELT(fixedText, f.type));
    if (want(COL_LOCNUM)) put(COL_LOCNUM, NumText(f.num));
    return;
  }

  const size_t from = col < 0 ? 0 : static_cast<size_t>(col);
  const size_t to = col < 0 ? COL_FIXED + nCols : from + 1;
  texts.Describe(hits, n, runStart.data(), runs, from, to);
  texts.Join(from, to);
  for (size_t c = from; c < to; ++c) put(c, ReuseOrMake(c));
}

// Prepares the pool of distinct-row cells, none made yet.
void Annotator::StartCells() {
  MakeRowTextCaches();
  const size_t nCols = COL_FIXED + ref().geneColumns.size();
  poolRows = static_cast<R_xlen_t>(distinct.Count());
  lastText.assign(nCols, std::string());
  lastMade.assign(nCols, nullptr);
  runRow = -1;
  rowRunsKnown.Reset(static_cast<size_t>(poolRows));
  hitStartsRun.Reset(distinct.HitCount());
  pool = Rcpp::CharacterVector(poolRows * static_cast<R_xlen_t>(nCols));
  poolMade.assign(static_cast<size_t>(poolRows) * nCols, 0);
  columnMade.assign(nCols, 0);
  columnReads.assign(nCols, 0);
  cellsStarted = true;
}

// Makes the cell of every distinct row in column col, in row order (rows
// made next to each other often share their texts).
void Annotator::MakeColumn(size_t col) {
  lastMade[col] = nullptr;
  for (R_xlen_t d = 0; d < poolRows; ++d)
    if (!poolMade[static_cast<R_xlen_t>(col) * poolRows + d]) MakeRowCells(static_cast<int>(d), static_cast<int>(col));
  columnMade[col] = 1;
}

// The cell of result row i in column `col`, made on first request: a probe
// without hits has NA cells and "intragenic" (its gene cells stay empty); a
// probe never reduced has empty strings.
SEXP Annotator::CellAt(size_t col, R_xlen_t i) {
  if (col == COL_NAMES) return probeNames.CellAt(i);
  if (options.nearest && col >= COL_FIXED + ref().geneColumns.size()) return NearestCell(col, i);
  if (i < 0 || static_cast<size_t>(i) >= probeRow.size() || col >= COL_FIXED + ref().geneColumns.size())
    fail("result: cell (%.0f, %.0f) is outside the result", i + 1.0, col + 1.0);
  const int d = probeRow[i];
  if (d == PROBE_UNSET) return R_BlankString;
  if (d == PROBE_NO_HITS) {
    if (col == COL_LOCTYPE) return STRING_ELT(fixedText, TEXT_INTRAGENIC);
    return col >= COL_FIXED ? R_BlankString : NA_STRING;
  }
  if (!cellsStarted) StartCells();
  const R_xlen_t at = static_cast<R_xlen_t>(col) * poolRows + d;
  if (!poolMade[at]) {
    // A few cells (a print, a subset) are made one by one; a column read
    // through is made whole, in row order.
    if (++columnReads[col] > 4096)
      MakeColumn(col);
    else
      MakeRowCells(d, static_cast<int>(col));
  }
  return STRING_ELT(pool, at);
}

// Writes the cells of every probe the hit path reduced into the result
// columns: each distinct row's cells are made once, then copied to the
// probes that share the row. Probes never reduced are left as they are.
void Annotator::FlushRows() {
  StartCells();
  const size_t nCols = COL_FIXED + ref().geneColumns.size();
  for (R_xlen_t d = 0; d < poolRows; ++d) {
    if ((d & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    MakeRowCells(static_cast<int>(d), -1);
  }
  std::vector<SEXP> columns = {resEntrezId, resTxName, resLocType, resLocNum, resStart, resEnd};
  for (const Rcpp::CharacterVector& g : resGeneColumns) columns.push_back(g);
  const R_xlen_t n = static_cast<R_xlen_t>(probeRow.size());
  for (size_t col = 0; col < nCols && col < columns.size(); ++col) {
    const SEXP target = columns[col];
    if (XLENGTH(target) < n) continue;
    for (R_xlen_t i = 0; i < n; ++i) {
      if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
      if (probeRow[i] != PROBE_UNSET) SET_STRING_ELT(target, i, CellAt(col, i));
    }
  }
}
