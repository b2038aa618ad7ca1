// The alignment run into a result file: what the run leaves (its per-probe
// cells, or its engine with the per-hit rows) kept in C++, in a handle R
// holds between the two steps, and written as text straight into an output
// sink, the bytes the table writer gives for annotateByAlignment()'s result
// (per probe, with the coding context, or per hit), without an R column of
// the result. Per-hit rows get their ranks, genomic places and coding
// context per row from the look-ups the in-memory per-hit frame uses
// (FeatureRanks, HitGenome, CodingContext), built on the R thread and read
// R-free by the worker threads that format blocks of probes.
//
// Two steps, so that R can say what the run passed over (and stop on input
// that cannot be right) before a row is written: nativeAlignmentFileRun
// runs the engine and hands back the handle and the report,
// nativeAlignmentFileWrite writes the handle's rows into an open sink.
#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ByAlignment.h"
#include "CodingContextR.h"
#include "Digits.h"
#include "FileArgs.h"
#include "FileStreams.h"
#include "HitRanksR.h"
#include "MappingStyles.h"
#include "RunReportR.h"
#include "Strings.h"
#include "TableWriter.h"
#include "Workers.h"

namespace {

class AlignmentFileRun;

// What a run leaves for its file: the per-probe cells, and the columns in
// the order and under the names annotateByAlignment()'s result has them;
// or, for per-hit rows, the engine with its hit rows.
struct AlignmentFileResult {
  std::shared_ptr<ResultCells> cells;
  std::vector<std::string> names;
  std::vector<size_t> columns;
  std::shared_ptr<AlignmentFileRun> hits;
};


// The look-ups of the per-hit columns that follow from a hit once the run
// is over, built from R vectors on this thread and read R-free after: the
// parts of `hitColumns` in their order (txStrand, exonStart, exonEnd,
// exonLists 5' to 3', txStart, chr, where, ref, types, header).
struct HitLookups {
  explicit HitLookups(SEXP parts)
      : ranks(vantrel::featureRanksFromR(VECTOR_ELT(parts, 0), VECTOR_ELT(parts, 1),
                                         VECTOR_ELT(parts, 2), VECTOR_ELT(parts, 3), false,
                                         true)),
        genome(vantrel::hitGenomeFromR(VECTOR_ELT(parts, 0), VECTOR_ELT(parts, 1),
                                       VECTOR_ELT(parts, 2), VECTOR_ELT(parts, 3))),
        context(vantrel::codingContextFromR(VECTOR_ELT(parts, 6), VECTOR_ELT(parts, 7))) {
    const R_xlen_t nTx = ranks.Transcripts();
    const SEXP start = VECTOR_ELT(parts, 4);
    if (TYPEOF(start) != REALSXP || XLENGTH(start) != nTx)
      Rcpp::stop("hitColumns: txStart must be numeric, one per transcript");
    txStart = REAL(start);
    chr = Texts(VECTOR_ELT(parts, 5), nTx, "chr");
    types = Texts(VECTOR_ELT(parts, 8), nTx, "types");
    const vantrel::CodingLevels levels =
        vantrel::codingLevelsFromR(VECTOR_ELT(parts, 6), VECTOR_ELT(parts, 7));
    regionLevels = Texts(levels.region, -1, "regionLevels");
    sideLevels = Texts(levels.side, -1, "sideLevels");
    header = Texts(VECTOR_ELT(parts, 9), -1, "header");
    if (context.Transcripts() != nTx)
      Rcpp::stop("hitColumns: the context's transcripts are not the ranks'");
  }
  static std::vector<std::string_view> Texts(SEXP x, R_xlen_t n, const char* name) {
    if (TYPEOF(x) != STRSXP || (n >= 0 && XLENGTH(x) != n))
      Rcpp::stop("hitColumns: %s must be character%s", name, n >= 0 ? ", one per transcript" : "");
    std::vector<std::string_view> out(static_cast<size_t>(XLENGTH(x)));
    for (R_xlen_t k = 0; k < XLENGTH(x); ++k) out[k] = vantrel::textOf(STRING_ELT(x, k));
    return out;
  }
  static std::string_view Level(const std::vector<std::string_view>& levels, int code) {
    return code == NA_INTEGER || code < 1 || static_cast<size_t>(code) > levels.size()
               ? std::string_view("NA") : levels[code - 1];
  }
  vantrel::FeatureRanks ranks;
  vantrel::HitGenome genome;
  vantrel::CodingContext context;
  const double* txStart = nullptr;
  std::vector<std::string_view> chr, types, regionLevels, sideLevels, header;
};

void appendIntOrNA(std::string& out, int x) {
  if (x == NA_INTEGER)
    out.append("NA", 2);
  else
    vantrel::appendInt(out, x);
}

// The alignment engine run to its cells: Annotator::Run, its result taken
// as the cells (per-probe rows) or left in the engine (per-hit rows)
// instead of made into R columns.
class AlignmentFileRun : public ByAlignment {
 public:
  explicit AlignmentFileRun(SEXP options) : ByAlignment(options) {}

  // The run; its cells (per-probe rows) or, with options.hitRows, nothing
  // taken: the per-hit rows are written from the engine (WriteHits).
  AlignmentFileResult RunToCells(const RunArgs& args, Rcpp::RObject& report, Rcpp::RObject& names) {
    if (options.nearest) fail("alignment file: alignment runs have no nearest TSS");
    Run(args);
    AlignmentFileResult out;
    if (options.hitRows) {
      ReportTo(Names(), report, names);
      return out;
    }
    out.cells = std::move(cells_);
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
    if (!out.cells->HasCellTexts(ResultCells::COL_NAMES))
      fail("alignment file: the probe names are not texts");
    ReportTo(out.cells->Names(), report, names);
    return out;
  }

  // Writes the per-hit rows, as annotateByAlignment(as = "hits") has them,
  // to `sink`: the header `look.header`, then per probe in FASTA order one
  // row per hit (one for a probe without hits). The rows are formatted in
  // blocks of about `blockProbes` probes, on `threads` worker threads when
  // more than one (R-free), and written in probe order.
  void WriteHits(vantrel::OutputSink* sink, const HitLookups& look, int threads,
                 size_t blockProbes) {
    const HitTexts texts = Texts(look);
    std::string& head = sink->buffer;
    for (size_t c = 0; c < look.header.size(); ++c) {
      if (c) head.push_back('\t');
      head.append(look.header[c]);
    }
    head.push_back('\n');
    sink->flush();
    const size_t nProbes = probeRow.size();
    auto write = [&](HitBlock& b) {
      if (!b.error.empty()) Rcpp::stop("writing the per-hit rows: " + b.error);
      sink->buffer.swap(b.out);
      sink->flush();
      sink->buffer.swap(b.out);
      b.out.clear();
    };
    if (blockProbes < 1) blockProbes = 1;
    const size_t blocks = (nProbes + blockProbes - 1) / blockProbes;
    if (threads <= 1 || blocks <= 1) {
      HitBlock b;
      for (size_t from = 0; from < nProbes; from += blockProbes) {
        Rcpp::checkUserInterrupt();
        b.from = from;
        b.to = std::min(nProbes, from + blockProbes);
        FormatHits(texts, look, b);
        write(b);
      }
      return;
    }
    const size_t width = std::min(static_cast<size_t>(threads), blocks);
    std::vector<HitBlock> current(width), previous(width);
    size_t next = 0;
    auto fill = [&](std::vector<HitBlock>& set) {
      bool any = false;
      for (HitBlock& b : set) {
        b.error.clear();
        b.from = next;
        b.to = std::min(nProbes, next + blockProbes);
        next = b.to;
        any = any || b.from < b.to;
      }
      return any;
    };
    auto wants = [](const HitBlock& b) { return b.from < b.to; };
    auto work = [&](HitBlock& b) { FormatHits(texts, look, b); };
    auto take = [&](std::vector<HitBlock>& set) {
      for (HitBlock& b : set) {
        if (b.from < b.to || !b.error.empty()) write(b);
        b.from = b.to = 0;
      }
    };
    vantrel::runRounds(current, previous, fill, wants, work, take, [] { return false; },
                       "formatting the per-hit rows failed");
  }

  // The per-probe tx_region cells from this run's hits (coding_cells() in
  // R/coding.R): per probe, the tx_region texts of its hits ("" for a hit
  // without one), joined by `within` in runs of hits of one gene, type and
  // location number, the runs joined by `between`; "NA" for a probe
  // without hits. On this thread.
  std::vector<std::string> CodingCells(const HitLookups& look, std::string_view within,
                                       std::string_view between) const {
    const HitTexts x = Texts(look);
    const size_t nProbes = probeRow.size();
    const int nExon = static_cast<int>(x.exonIds.size());
    const ReferenceVectors& rv = refVectors();
    const SEXP* const geneCell = STRING_PTR_RO(rv.txGeneIdText);
    const SEXP* const exonCell = STRING_PTR_RO(rv.exonIdText);
    std::vector<std::string> out(nProbes);
    // A text and whether it is NA: equal when both are NA or both the
    // same text.
    struct Key {
      bool na;
      std::string_view text;
      bool operator==(const Key& o) const { return na == o.na && (na || text == o.text); }
    };
    auto numKey = [&](int num) {
      if (num >= 0) return Key{exonCell[num] == NA_STRING, x.exonIds[num]};
      if (num == LOCNUM_FIRST_INTRON) return Key{false, vantrel::kFixedText[TEXT_FIRST_INTRON]};
      if (num == LOCNUM_INNER_INTRON) return Key{false, vantrel::kFixedText[TEXT_INNER_INTRON]};
      return Key{true, std::string_view()};
    };
    for (size_t i = 0; i < nProbes; ++i) {
      if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
      const int d = probeRow[i];
      const size_t n = d >= 0 ? distinct.Size(d) : 0;
      if (n == 0) {
        out[i] = "NA";
        continue;
      }
      const size_t from = HitFactFrom()[i];
      if (HitFactFrom()[i + 1] - from != n || from + n > HitFacts().size())
        fail("internal error: probe %.0f has %.0f hits and %.0f hit facts", i + 1.0,
             static_cast<double>(n), static_cast<double>(HitFactFrom()[i + 1] - from));
      std::string& cell = out[i];
      Key gene{}, num{};
      int type = 0;
      for (size_t j = 0; j < n; ++j) {
        const Hit& hit = distinct.HitAt(distinct.From(d) + j);
        if (hit.t < 0 || hit.t >= static_cast<int>(x.txNames.size()) || hit.num >= nExon ||
            hit.num < LOCNUM_INNER_INTRON)
          fail("internal error: a hit of probe %.0f names transcript row %d, exon row %d",
               i + 1.0, hit.t, hit.num);
        const Key g{geneCell[hit.t] == NA_STRING, x.geneIds[hit.t]};
        const Key k = numKey(hit.num);
        const int k0 = vantrel::locationOrderOf(hit.type);
        const int tcode = k0 < 0 ? vantrel::kLocationTypeCount : k0 + 1;
        if (j > 0) cell.append(g == gene && tcode == type && k == num ? within : between);
        gene = g;
        num = k;
        type = tcode;
        const int nc = hit.num >= 0 ? hit.num + 1
                       : hit.num == LOCNUM_FIRST_INTRON ? nExon + 1
                       : hit.num == LOCNUM_INNER_INTRON ? nExon + 2 : NA_INTEGER;
        int region, side;
        look.context.Of(0, hit.t + 1, tcode, nc, static_cast<int>(i) + 1,
                        HitFacts()[from + j].pos, region, side);
        if (region != NA_INTEGER) cell.append(HitLookups::Level(look.regionLevels, region));
      }
    }
    return out;
  }

 protected:
  // Run's result: the per-probe cells, kept for RunToCells; nothing for
  // per-hit rows, which stay in the engine.
  SEXP TakeResult() override {
    if (!options.hitRows) {
      cells_ = TakeResultCells();
      ReleaseInput();
    }
    return R_NilValue;
  }

 private:
  // The texts the per-hit rows are made of, gathered from the reference's
  // R vectors on this thread (views, valid while the engine lives).
  struct HitTexts {
    std::vector<std::string_view> geneIds, txNames, strands, exonIds;
    std::vector<std::vector<std::string_view>> genes;
    std::vector<int> geneRow;  // per transcript row its gene row, -1 none
  };
  struct HitBlock {
    size_t from = 0, to = 0;  // probes
    std::string out, error;
  };
  std::shared_ptr<ResultCells> cells_;

  HitTexts Texts(const HitLookups& look) const {
    const size_t nProbes = probeRow.size();
    const int nTx = static_cast<int>(ref().txStart.size());
    const int nExon = static_cast<int>(ref().ExonRowCount());
    if (look.ranks.Transcripts() != nTx || look.ranks.Exons() != nExon)
      Rcpp::stop("hitColumns: the tables are not the run's reference");
    if (!Names().TextsOnly() || Names().Count() != nProbes)
      fail("alignment file: the probe names are not texts");
    if (HitFactFrom().size() != nProbes + 1) fail("alignment file: the run kept no hit facts");
    const ReferenceVectors& rv = refVectors();
    auto texts = [](SEXP x) { return HitLookups::Texts(x, -1, "reference"); };
    HitTexts out;
    out.geneIds = texts(rv.txGeneIdText);
    out.txNames = texts(rv.txNameText);
    out.strands = texts(rv.txStrand);
    out.exonIds = texts(rv.exonIdText);
    if (static_cast<int>(out.geneIds.size()) != nTx || static_cast<int>(out.txNames.size()) != nTx ||
        static_cast<int>(out.strands.size()) != nTx || static_cast<int>(out.exonIds.size()) != nExon)
      fail("alignment file: the reference's texts are not its rows");
    const size_t nCols = ref().geneColumns.size();
    out.genes.resize(nCols);
    for (size_t j = 0; j < nCols; ++j) out.genes[j] = texts(rv.geneColumns[j]);
    out.geneRow.resize(static_cast<size_t>(nTx));
    for (int t = 0; t < nTx; ++t) {
      const std::string_view id = ref().GeneId(t);
      out.geneRow[t] = ref().geneIndex.Find(id.data(), id.size());
    }
    return out;
  }

  // The rows of probes b.from to b.to into b.out: R-free, for any thread.
  void FormatHits(const HitTexts& x, const HitLookups& look, HitBlock& b) const {
    const int nTx = static_cast<int>(x.txNames.size());
    const int nExon = static_cast<int>(x.exonIds.size());
    const size_t nCols = x.genes.size();
    const int* const txS = ref().txStart.data();
    const int* const txE = ref().txEnd.data();
    // A location type's factor code and level text, by TEXT_* code.
    auto typeCode = [](int type) {
      const int k = type >= 0 && type < TEXT_COUNT ? vantrel::locationOrderOf(type) : -1;
      return k < 0 ? vantrel::kLocationTypeCount : k + 1;
    };
    auto typeText = [](int code) { return vantrel::kFixedText[vantrel::kLocationOrder[code - 1]]; };
    std::string& out = b.out;
    const std::string_view na("NA", 2);
    auto cell = [&](std::string_view text) {
      out.push_back('\t');
      out.append(text);
    };
    auto number = [&](int v) {
      out.push_back('\t');
      appendIntOrNA(out, v);
    };
    for (size_t i = b.from; i < b.to; ++i) {
      const int d = probeRow[i];
      const size_t n = d >= 0 ? distinct.Size(d) : 0;
      const std::string_view name = Names().Text(i);
      if (n == 0) {
        // The row of a probe without hits: its number, name and type.
        appendIntOrNA(out, static_cast<int>(i) + 1);
        cell(name);
        cell(na);
        cell(na);
        if (d == PROBE_UNSET) cell(na); else cell(typeText(typeCode(TEXT_INTRAGENIC)));
        for (int k = 0; k < 17; ++k) cell(na);
        for (size_t j = 0; j < nCols; ++j) cell(na);
        out.push_back('\n');
        continue;
      }
      const size_t from = HitFactFrom()[i];
      if (HitFactFrom()[i + 1] - from != n || from + n > HitFacts().size()) {
        b.error = "internal error: probe " + std::to_string(i + 1) + " has " +
                  std::to_string(n) + " hits and " + std::to_string(HitFactFrom()[i + 1] - from) +
                  " hit facts";
        return;
      }
      for (size_t j = 0; j < n; ++j) {
        const Hit& hit = distinct.HitAt(distinct.From(d) + j);
        const HitFact& f = HitFacts()[from + j];
        const int type = typeCode(hit.type);
        const int nc = hit.num >= 0 ? hit.num + 1
                       : hit.num == LOCNUM_FIRST_INTRON ? nExon + 1
                       : hit.num == LOCNUM_INNER_INTRON ? nExon + 2 : NA_INTEGER;
        // Every row the look-ups read is checked here: none of them fails
        // on a worker.
        if (hit.t < 0 || hit.t >= nTx || hit.num >= nExon || hit.num < LOCNUM_INNER_INTRON ||
            (type == vantrel::kLoctypeExon && (nc == NA_INTEGER || nc > nExon))) {
          b.error = "internal error: a hit of probe " + std::to_string(i + 1) +
                    " names transcript row " + std::to_string(hit.t) + ", exon row " +
                    std::to_string(hit.num);
          return;
        }
        const int t = hit.t, tc = t + 1;
        appendIntOrNA(out, static_cast<int>(i) + 1);
        cell(name);
        cell(x.geneIds[t]);
        cell(x.txNames[t]);
        cell(typeText(type));
        cell(hit.num >= 0 ? x.exonIds[hit.num]
             : hit.num == LOCNUM_FIRST_INTRON ? vantrel::kFixedText[TEXT_FIRST_INTRON]
             : hit.num == LOCNUM_INNER_INTRON ? vantrel::kFixedText[TEXT_INNER_INTRON] : na);
        number(txS[t]);
        const int64_t last = static_cast<int64_t>(txE[t]) + options.endShift;
        number(last > INT_MIN && last <= INT_MAX ? static_cast<int>(last) : NA_INTEGER);
        cell(x.strands[t]);
        const int sense = f.strand == '+' ? 1 : f.strand == '-' ? 2 : NA_INTEGER;
        cell(sense == 1 ? std::string_view("+") : sense == 2 ? std::string_view("-") : na);
        number(f.mismatches);
        number(f.pos);
        // The rank; an inner intron is found from the positions the engine
        // tested, txStart + tx_pos - 1 to that + reach.
        int rank, count;
        look.ranks.Of(tc, nc, [&](int& s, int& e) {
          s = e = NA_INTEGER;
          if (nc != nExon + 2 || f.pos == NA_INTEGER || f.reach == NA_INTEGER) return;
          const double lo = look.txStart[t] + f.pos - 1.0, hi = lo + f.reach;
          if (std::isnan(lo) || std::fabs(lo) >= INT_MAX || std::fabs(hi) >= INT_MAX) return;
          s = static_cast<int>(lo);
          e = static_cast<int>(hi);
        }, rank, count);
        number(rank);
        number(count);
        cell(look.chr[t]);
        int gs, ge, gStrand, junction;
        const int reach = f.span == NA_INTEGER ? NA_INTEGER : f.span - 1;
        look.genome.Of(tc, f.pos, reach, sense, gs, ge, gStrand, junction);
        number(gs);
        number(ge);
        cell(gStrand == 1 ? std::string_view("+") : gStrand == 2 ? std::string_view("-") : na);
        cell(junction == NA_INTEGER ? na
             : junction ? std::string_view("TRUE") : std::string_view("FALSE"));
        int region, side;
        look.context.Of(0, tc, type, nc, static_cast<int>(i) + 1, f.pos, region, side);
        cell(HitLookups::Level(look.regionLevels, region));
        cell(HitLookups::Level(look.sideLevels, side));
        cell(look.types[t]);
        const int g = x.geneRow[t];
        for (size_t c = 0; c < nCols; ++c)
          cell(g < 0 || static_cast<size_t>(g) >= x.genes[c].size() ? na : x.genes[c][g]);
        out.push_back('\n');
      }
    }
  }

  // The run's report, and the probe names for the hint on the probes the
  // FASTA lacks: only when there are such.
  void ReportTo(const ProbeNames& probes, Rcpp::RObject& report, Rcpp::RObject& names) {
    report = vantrel::reportList(Report());
    const bool unknown = !Report().UnknownProbes().empty();
    const R_xlen_t n = unknown ? static_cast<R_xlen_t>(probes.Count()) : 0;
    Rcpp::CharacterVector column(n);
    for (R_xlen_t i = 0; i < n; ++i) SET_STRING_ELT(column, i, probes.Cell(static_cast<size_t>(i)));
    names = column;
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
    auto engine = std::make_shared<AlignmentFileRun>(options);
    result = std::make_unique<AlignmentFileResult>(engine->RunToCells(args, report, names));
    if (!result->cells) result->hits = std::move(engine);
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
// Per-hit rows take the look-ups `hitColumns` (HitLookups' parts, in their
// order; NULL for per-probe rows). Per-probe rows gain the column
// tx_region when `codingHits` is the handle of a per-hit run of the same
// files (NULL: none), whose look-ups `hitColumns` then are, its cells
// joined by `separators`.
SEXP nativeAlignmentFileWrite(SEXP result, SEXP sink, SEXP threads, SEXP blockRows,
                              SEXP hitColumns, SEXP codingHits, SEXP separators) {
  BEGIN_RCPP
  AlignmentFileResult* r = resultOf(result);
  vantrel::OutputSink* s = vantrel::sinkOf(sink);
  const int nt = vantrel::oneInt(threads, "threads");
  const int block = vantrel::oneInt(blockRows, "blockRows");
  if (r->hits) {
    if (Rf_isNull(hitColumns)) Rcpp::stop("hitColumns: per-hit rows need the look-ups");
    const HitLookups look(hitColumns);
    r->hits->WriteHits(s, look, nt, static_cast<size_t>(block > 0 ? block : 1) / 4 + 1);
    return R_NilValue;
  }
  std::vector<std::string> names = r->names;
  std::vector<vantrel::CellColumn> columns;
  for (const size_t col : r->columns) columns.push_back(vantrel::CellColumn{col, nullptr});
  std::vector<std::string> coding;
  if (!Rf_isNull(codingHits)) {
    AlignmentFileResult* h = resultOf(codingHits);
    if (!h->hits) Rcpp::stop("codingHits: must be the handle of a per-hit run");
    if (Rf_isNull(hitColumns)) Rcpp::stop("hitColumns: the coding cells need the look-ups");
    if (TYPEOF(separators) != STRSXP || XLENGTH(separators) < 2)
      Rcpp::stop("separators: two texts are needed");
    const HitLookups look(hitColumns);
    coding = h->hits->CodingCells(look, vantrel::textOf(STRING_ELT(separators, 0)),
                                  vantrel::textOf(STRING_ELT(separators, 1)));
    if (coding.size() != r->cells->Rows())
      Rcpp::stop("codingHits: the per-hit run has %.0f probes, the result %.0f",
                 static_cast<double>(coding.size()), static_cast<double>(r->cells->Rows()));
    // As `out[["tx_region"]] <-` sets it: in the place of a column of that
    // name, else appended.
    size_t at = 0;
    while (at < names.size() && names[at] != "tx_region") ++at;
    if (at == names.size()) {
      names.push_back("tx_region");
      columns.emplace_back();
    }
    columns[at] = vantrel::CellColumn{0, &coding};
  }
  for (size_t k = 0; k < names.size(); ++k) {
    if (k) s->buffer.push_back('\t');
    s->buffer.append(names[k]);
  }
  s->buffer.push_back('\n');
  s->flush();
  vantrel::writeCellRows(s, r->cells, columns, static_cast<R_xlen_t>(r->cells->Rows()), nt,
                         block);
  return R_NilValue;
  END_RCPP
}
