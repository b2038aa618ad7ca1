// The alignment run into a result file: the run's per-probe cells kept in
// C++ (a handle R holds between its two steps) and written as text straight
// into an output sink, the bytes the table writer gives for the lazy
// columns of annotateByAlignment()'s result, without an R column of them.
//
// Two steps, so that R can say what the run passed over (and stop on input
// that cannot be right) before a row is written: nativeAlignmentFileRun
// runs the engine and hands back the handle and the report,
// nativeAlignmentFileWrite writes the handle's rows into an open sink.
#include <Rcpp.h>

#include <memory>
#include <string>
#include <vector>

#include "ByAlignment.h"
#include "FileArgs.h"
#include "FileStreams.h"
#include "MappingStyles.h"
#include "RunReportR.h"
#include "Strings.h"
#include "TableWriter.h"

namespace {

// What a run leaves for its file: the per-probe cells, and the columns in
// the order and under the names annotateByAlignment()'s result has them.
struct AlignmentFileResult {
  std::shared_ptr<ResultCells> cells;
  std::vector<std::string> names;
  std::vector<size_t> columns;
};

// The alignment engine run to its cells: the sequence of Annotator::Run,
// with the result's cells taken as they are instead of made into R
// columns.
class AlignmentFileRun : public ByAlignment {
 public:
  explicit AlignmentFileRun(SEXP options) : ByAlignment(options) {}

  AlignmentFileResult RunToCells(const RunArgs& args, Rcpp::RObject& report, Rcpp::RObject& names) {
    if (options.hitRows) fail("alignment file: the run gives per-probe rows only");
    if (options.nearest) fail("alignment file: alignment runs have no nearest TSS");
    if (options.verbose) Rprintf("SetData()\n");
    SetData(args.reference);
    if (options.verbose) Rprintf("SetInput()\n");
    SetInput(args.input);
    if (options.verbose) Rprintf("SetResult(length = %d)\n", probeCount);
    SetResult(probeCount);
    if (options.verbose) Rprintf("GetMapping(mappingStyle = %d)\n", options.mappingStyle);
    if (options.records)
      MapRecords();
    else
      RunStyle(static_cast<Annotator&>(*this), options.mappingStyle);
    if (options.verbose) Rprintf("GetResult()\n");
    AlignmentFileResult out;
    out.cells = TakeCells();
    ReleaseInput();
    // The columns as GetResult names them: a gene column named as one
    // before it takes that one's place.
    auto put = [&](const std::string& name, size_t col) {
      for (size_t k = 0; k < out.names.size(); ++k)
        if (out.names[k] == name) {
          out.columns[k] = col;
          return;
        }
      out.names.push_back(name);
      out.columns.push_back(col);
    };
    put("probename", ResultCells::COL_NAMES);
    put("entrezid", COL_ENTREZ);
    put("txname", COL_TXNAME);
    put("loctype", COL_LOCTYPE);
    put("locnum", COL_LOCNUM);
    put("start", COL_START);
    put("end", COL_END);
    for (size_t j = 0; j < ref().geneColumns.size() && j < ref().geneColumnNames.size(); ++j)
      put(ref().geneColumnNames[j], COL_FIXED + j);
    ProbeNames& probeNames = out.cells->Names();
    if (!out.cells->HasCellTexts(ResultCells::COL_NAMES))
      fail("alignment file: the probe names are not texts");
    report = vantrel::reportList(this->report);
    // The probe names, for the hint on the probes the FASTA lacks: only
    // when there are such.
    const bool unknown = !this->report.UnknownProbes().empty();
    const R_xlen_t n = unknown ? static_cast<R_xlen_t>(probeNames.Count()) : 0;
    Rcpp::CharacterVector column(n);
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(column, i, probeNames.Cell(static_cast<size_t>(i)));
    names = column;
    return out;
  }
};

void dropResult(SEXP xp) {
  delete static_cast<AlignmentFileResult*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

AlignmentFileResult* resultOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp))
    Rcpp::stop("result: must be the handle of an alignment file run");
  return static_cast<AlignmentFileResult*>(R_ExternalPtrAddr(xp));
}

}  // namespace

// Runs the alignment engine on `input` and the reference (its eight parts,
// in RunArgs order) under `options` (lazy per-probe cells, the report as
// data): list(result = the handle of its cells, report, probenames = the
// probe names when the run met probes the FASTA lacks, else none).
SEXP nativeAlignmentFileRun(SEXP input, SEXP reference, SEXP options) {
  BEGIN_RCPP
  const RunArgs args{input,
                     {VECTOR_ELT(reference, 0), VECTOR_ELT(reference, 1), VECTOR_ELT(reference, 2),
                      VECTOR_ELT(reference, 3), VECTOR_ELT(reference, 4), VECTOR_ELT(reference, 5),
                      VECTOR_ELT(reference, 6), VECTOR_ELT(reference, 7)},
                     options};
  Rcpp::RObject report, names;
  std::unique_ptr<AlignmentFileResult> result;
  {
    AlignmentFileRun engine(options);
    result = std::make_unique<AlignmentFileResult>(engine.RunToCells(args, report, names));
  }
  const SEXP xp = PROTECT(R_MakeExternalPtr(result.get(), R_NilValue, R_NilValue));
  result.release();
  R_RegisterCFinalizerEx(xp, dropResult, TRUE);
  const SEXP out = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(out, 0, xp);
  SET_VECTOR_ELT(out, 1, report);
  SET_VECTOR_ELT(out, 2, names);
  const SEXP outNames = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(outNames, 0, Rf_mkChar("result"));
  SET_STRING_ELT(outNames, 1, Rf_mkChar("report"));
  SET_STRING_ELT(outNames, 2, Rf_mkChar("probenames"));
  Rf_setAttrib(out, R_NamesSymbol, outNames);
  UNPROTECT(3);
  return out;
  END_RCPP
}

// Writes the header line and the rows of the run `result` to the open
// sink, formatted on `threads` threads, `blockRows` rows at a time each.
SEXP nativeAlignmentFileWrite(SEXP result, SEXP sink, SEXP threads, SEXP blockRows) {
  BEGIN_RCPP
  AlignmentFileResult* r = resultOf(result);
  vantrel::OutputSink* s = vantrel::sinkOf(sink);
  const int nt = vantrel::oneInt(threads, "threads");
  const int block = vantrel::oneInt(blockRows, "blockRows");
  for (size_t k = 0; k < r->names.size(); ++k) {
    if (k) s->buffer.push_back('\t');
    s->buffer.append(r->names[k]);
  }
  s->buffer.push_back('\n');
  s->flush();
  vantrel::writeCellRows(s, r->cells, r->columns, static_cast<R_xlen_t>(r->cells->Rows()), nt,
                         block);
  return R_NilValue;
  END_RCPP
}
