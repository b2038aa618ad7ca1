// The engine's construction from the run options, its result columns and
// the assembly of the returned list.
#include "Annotator.h"
#include "LazyCells.h"
#include "RunOptionsR.h"
#include "RunReportR.h"

Annotator::Annotator(SEXP optionList)
    : options(parseRunOptions(optionList)), resEntrezId(0), resTxName(0), resLocType(0),
      resLocNum(0), resStart(0), resEnd(0), probeCount(0), fixedText(0),
      reference_(std::make_shared<ReferenceFromR>()) {
  keyOrder = KeyOrder(ref());
}

void Annotator::SetData(const ReferenceArgs& reference) {
  TakeStage(STAGE_NEW, STAGE_DATA, "SetData");
  if (options.verbose) Rprintf("Get Data\n");
  ReferenceNeeds needs = Needs();
  needs.clampWindows = options.clampWindows;
  reference_ = std::make_shared<ReferenceFromR>(reference, needs);
  keyOrder = KeyOrder(ref());
}

void Annotator::SetResult(int length) {
  if (length < 0) return;
  // Lazy columns and per-hit columns are made from the distinct rows; these
  // stay empty.
  const int cells = options.lazyCells || options.hitRows ? 0 : length;
  resEntrezId = Rcpp::CharacterVector(cells);
  resTxName = Rcpp::CharacterVector(cells);
  resLocType = Rcpp::CharacterVector(cells);
  resLocNum = Rcpp::CharacterVector(cells);
  resStart = Rcpp::CharacterVector(cells);
  resEnd = Rcpp::CharacterVector(cells);
  for (size_t j = 0; j < ref().geneColumns.size(); ++j)
    resGeneColumns.push_back(Rcpp::CharacterVector(cells));
  fixedText = fixedTexts();
  ResetRows(length);
}

std::shared_ptr<ResultCells> Annotator::TakeCells() {
  return std::make_shared<ResultCells>(reference_, std::move(keyOrder), options.endShift,
                                       options.nearest, std::move(probeRow), std::move(distinct),
                                       std::move(nearby), std::move(probeNames));
}

void Annotator::PutNearestColumns(const std::shared_ptr<ResultCells>& cells, bool lazy,
                                  Rcpp::List& held,
                                  const std::function<void(const std::string&, SEXP)>& put) {
  const R_xlen_t n = static_cast<R_xlen_t>(cells->Names().Count());
  const std::vector<NearbyTx>& nearby = cells->Nearby();
  Rcpp::IntegerVector distance(Rf_allocVector(INTSXP, n));
  int* d = INTEGER(distance);
  for (R_xlen_t i = 0; i < n; ++i) d[i] = nearby[i].row < 0 ? NA_INTEGER : nearby[i].distance;
  const size_t col = COL_FIXED + ref().geneColumns.size();
  if (lazy) {
    held[col] = vantrel::lazyColumn(cells, col, n);
    held[col + 1] = vantrel::lazyColumn(cells, col + 1, n);
    put("nearest_gene", held[col]);
    put("nearest_txname", held[col + 1]);
  } else {
    Rcpp::CharacterVector gene(Rf_allocVector(STRSXP, n)), name(Rf_allocVector(STRSXP, n));
    for (R_xlen_t i = 0; i < n; ++i) {
      SET_STRING_ELT(gene, i, cells->CellAt(col, i));
      SET_STRING_ELT(name, i, cells->CellAt(col + 1, i));
    }
    held[col] = gene;
    held[col + 1] = name;
    put("nearest_gene", gene);
    put("nearest_txname", name);
  }
  held[col + 2] = distance;
  put("distance_to_tss", distance);
}

SEXP Annotator::GetResult() {
  if (options.hitRows) {
    Rcpp::List out(HitRowsList());
    if (options.reportAsData) out.attr("report") = vantrel::reportList(report);
    return out;
  }
  const bool lazy = options.lazyCells;
  // No mapping style ran: no probe has a nearest transcript.
  if (options.nearest && nearby.size() != probeNames.Count())
    nearby.assign(probeNames.Count(), Nearby{-1, 0});
  const std::shared_ptr<ResultCells> cells = TakeCells();
  if (!lazy && cells->Rows() > 0) {
    std::vector<SEXP> fixed = {resEntrezId, resTxName, resLocType, resLocNum, resStart, resEnd};
    for (const Rcpp::CharacterVector& g : resGeneColumns) fixed.push_back(g);
    cells->WriteColumns(fixed);
  }
  std::vector<std::string> names;
  std::vector<SEXP> columns;
  // Assignment by name: an existing name is replaced in place, a new one is
  // appended.
  auto put = [&](const std::string& name, SEXP column) {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) {
        columns[k] = column;
        return;
      }
    names.push_back(name);
    columns.push_back(column);
  };

  // A lazy column is held by the list until it is protected there.
  Rcpp::List held(COL_FIXED + ref().geneColumns.size() + (options.nearest ? 3 : 0) + 1);
  // Names read from a file are new R strings, the costliest column to make;
  // a lazy result makes those not yet made when they are read.
  ProbeNames& resultNames = cells->Names();
  const bool lazyNames = lazy && resultNames.FromTexts();
  const R_xlen_t nameSlot = held.size() - 1;
  if (lazyNames)
    held[nameSlot] = vantrel::lazyColumn(cells, ResultCells::COL_NAMES, static_cast<R_xlen_t>(resultNames.Count()));
  else
    held[nameSlot] = resultNames.Column();
  const SEXP probename = held[nameSlot];
  auto column = [&](size_t col, SEXP eager) -> SEXP {
    if (!lazy) return eager;
    held[col] = vantrel::lazyColumn(cells, col, static_cast<R_xlen_t>(cells->Rows()));
    return held[col];
  };
  put("probename", probename);
  put("entrezid", column(COL_ENTREZ, resEntrezId));
  put("txname", column(COL_TXNAME, resTxName));
  put("loctype", column(COL_LOCTYPE, resLocType));
  put("locnum", column(COL_LOCNUM, resLocNum));
  put("start", column(COL_START, resStart));
  put("end", column(COL_END, resEnd));
  for (size_t j = 0; j < ref().geneColumns.size() && j < resGeneColumns.size(); ++j)
    put(ref().geneColumnNames[j], column(COL_FIXED + j, resGeneColumns[j]));
  if (options.nearest) PutNearestColumns(cells, lazy, held, put);

  Rcpp::List out(columns.size());
  Rcpp::CharacterVector outNames(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    out[k] = columns[k];
    SET_STRING_ELT(outNames, k, vantrel::mkCell(names[k]));
  }
  out.attr("names") = outNames;
  if (options.reportAsData) out.attr("report") = vantrel::reportList(report);
  if (lazy) {
    // The cells need the reference and the distinct rows only (and the
    // names, when they are made on first read).
    if (!lazyNames) resultNames.ReleaseTexts();
    resultNames.DropColumn();
    ReleaseInput();
  }
  return out;
}
