// The Mapping-record layer: the kernels' findings as records of texts, their
// reduction to result rows, the two variants' mapping styles in them, and
// splitString.
#include "MappingRecords.h"

#include <algorithm>

#include "ByAlignment.h"
#include "ByLocation.h"
#include "Driver.h"
#include "Kernels.h"
#include "LineReader.h"

Mapping::Mapping(const std::string& entrezid_, const std::string& loctype_, const int& start_,
                 const int& end_, const std::string& locnum_, const std::string& txname_)
    : entrezid(entrezid_), loctype(loctype_), locnum(locnum_), start(start_), end(end_),
      txname(txname_) {
  key.reserve(entrezid.size() + loctype.size() + locnum.size());
  key.append(entrezid).append(loctype).append(locnum);
}

MappingRecords::MappingRecords(Annotator& engine)
    : engine_(engine), ref_(engine.ref()), overlapRule_(engine.options.overlapRule),
      verbose_(engine.options.verbose), endShift_(engine.options.endShift),
      texts_(ref_, endShift_) {
  const int n = static_cast<int>(ref_.TranscriptCount());
  geneId_.resize(n);
  txName_.resize(n);
  for (int t = 0; t < n; ++t) {
    geneId_[t] = std::string(ref_.GeneId(t));
    txName_[t] = std::string(ref_.TxName(t));
  }
  exonId_.resize(ref_.ExonRowCount());
  for (size_t e = 0; e < exonId_.size(); ++e) exonId_[e] = std::string(ref_.ExonId(static_cast<int>(e)));
  const std::vector<size_t>& from = ref_.exonFrom;
  txExons_.resize(from.empty() ? 0 : from.size() - 1);
  for (size_t t = 0; t < txExons_.size(); ++t)
    txExons_[t].assign(ref_.exonRows.begin() + from[t], ref_.exonRows.begin() + from[t + 1]);
}

// The record of what a kernel found for the transcript (geneId, txName,
// span [txStart, txEnd)).
Mapping MappingRecords::RecordOf(const vantrel::Location& at, const std::string& geneId,
                                 const std::string& txName, int txStart, int txEnd,
                                 const std::vector<std::string>& exonIds) const {
  return Mapping(geneId, std::string(vantrel::typeText(at.type)), txStart, txEnd,
                 at.num >= 0 ? exonIds[at.num] : std::string(vantrel::numCodeText(at.num)), txName);
}

void MappingRecords::DoGeneMapping_EXONINTRON(
    int probeStart, int probeEnd, int regionStart, int regionEnd, int extendedStart,
    int extendedEnd, int txStart, int txEnd, int promoterStart, int promoterEnd,
    std::vector<Mapping>& mappings, const std::string& geneId, const std::string& txName,
    const std::vector<std::string>& exonIds, vantrel::IntSpan exonStarts,
    vantrel::IntSpan exonEnds, const std::vector<int>& exons) const {
  const TranscriptWindows w{regionStart, regionEnd, extendedStart, extendedEnd,
                            promoterStart, promoterEnd, txStart, txEnd};
  const vantrel::ExonList list{exonStarts.begin(), exonEnds.begin(), exons.data(), exons.size()};
  vantrel::Location at;
  if (vantrel::locateExonIntron(probeStart, probeEnd, w, list, at))
    mappings.push_back(RecordOf(at, geneId, txName, txStart, txEnd, exonIds));
}

void MappingRecords::DoGeneMapping_EXON_NO_INTRON(
    int probeStart, int probeEnd, int regionStart, int regionEnd, int extendedStart,
    int extendedEnd, int txStart, int txEnd, int promoterStart, int promoterEnd,
    std::vector<Mapping>& mappings, const std::string& geneId, const std::string& txName,
    const std::vector<std::string>& exonIds, vantrel::IntSpan exonStarts,
    vantrel::IntSpan exonEnds, const std::vector<int>& exons) const {
  const TranscriptWindows w{regionStart, regionEnd, extendedStart, extendedEnd,
                            promoterStart, promoterEnd, txStart, txEnd};
  const vantrel::ExonList list{exonStarts.begin(), exonEnds.begin(), exons.data(), exons.size()};
  vantrel::Location at;
  if (vantrel::locateExonOnly(probeStart, probeEnd, w, list, at))
    mappings.push_back(RecordOf(at, geneId, txName, txStart, txEnd, exonIds));
}

template <int STYLE>
void MappingRecords::Classify(int probeStart, int probeEnd, int t,
                              std::vector<Mapping>& mappings) const {
  const TranscriptWindows& w = ref_.windows[t];
  if (overlapRule_) {
    // The overlap rule has no entry of the spelled-out argument lists; its
    // kernels are read here directly.
    vantrel::Location at;
    const std::vector<int>& rows = txExons_[t];
    const vantrel::ExonList list{ref_.exonStart.begin(), ref_.exonEnd.begin(), rows.data(), rows.size()};
    const bool found =
        STYLE == STYLE_EXON_INTRON ? vantrel::locateExonIntronOverlap(probeStart, probeEnd, w, list, at)
        : STYLE == STYLE_EXON_ONLY ? vantrel::locateExonOnlyOverlap(probeStart, probeEnd, w, list, at)
                                   : vantrel::locateGeneOverlap(probeStart, probeEnd, w, at);
    if (found) mappings.push_back(RecordOf(at, geneId_[t], txName_[t], w.txStart, w.txEnd, exonId_));
    return;
  }
  if (STYLE == STYLE_EXON_INTRON) {
    DoGeneMapping_EXONINTRON(probeStart, probeEnd, w.regionStart, w.regionEnd, w.extendedStart,
                             w.extendedEnd, w.txStart, w.txEnd, w.promoterStart, w.promoterEnd,
                             mappings, geneId_[t], txName_[t], exonId_, ref_.exonStart,
                             ref_.exonEnd, txExons_[t]);
  } else if (STYLE == STYLE_EXON_ONLY) {
    DoGeneMapping_EXON_NO_INTRON(probeStart, probeEnd, w.regionStart, w.regionEnd,
                                 w.extendedStart, w.extendedEnd, w.txStart, w.txEnd,
                                 w.promoterStart, w.promoterEnd, mappings, geneId_[t],
                                 txName_[t], exonId_, ref_.exonStart, ref_.exonEnd, txExons_[t]);
  } else {
    vantrel::Location at;
    if (vantrel::locateGene(probeStart, probeEnd, w, at))
      mappings.push_back(RecordOf(at, geneId_[t], txName_[t], w.txStart, w.txEnd, exonId_));
  }
}

void MappingRecords::MappingToResult(std::vector<Mapping> mappings, int row) {
  const size_t nGenes = ref_.geneColumns.size();
  if (row < 0 || row >= engine_.resEntrezId.size())
    fail("result: row %d is outside the result's %.0f rows", row,
         static_cast<double>(engine_.resEntrezId.size()));
  if (engine_.resGeneColumns.size() != nGenes)
    fail("internal error: %.0f gene columns in the result for %.0f in the gene table",
         static_cast<double>(engine_.resGeneColumns.size()), static_cast<double>(nGenes));
  if (mappings.empty()) {
    for (Rcpp::CharacterVector* c : {&engine_.resEntrezId, &engine_.resTxName, &engine_.resLocNum,
                                     &engine_.resStart, &engine_.resEnd})
      SET_STRING_ELT(*c, row, NA_STRING);
    const std::string_view none = vantrel::kFixedText[LocationCodes::TEXT_INTRAGENIC];
    SET_STRING_ELT(engine_.resLocType, row, vantrel::mkCell(none));
    return;
  }
  if (mappings.size() > 1) {
    std::stable_sort(mappings.begin(), mappings.end());
    // A run of one key is kept as its first mapping, with the names of the
    // others appended to its transcript name.
    size_t kept = 1;
    for (size_t i = 1; i < mappings.size(); ++i) {
      if (mappings[i].key == mappings[kept - 1].key) {
        mappings[kept - 1].txname.append(ref_.separators[0]).append(mappings[i].txname);
      } else {
        if (kept != i) mappings[kept] = std::move(mappings[i]);
        ++kept;
      }
    }
    mappings.erase(mappings.begin() + static_cast<std::ptrdiff_t>(kept), mappings.end());
  }
  // One part per mapping; the row's texts are joined as the engine's are.
  texts_.Clear();
  for (const Mapping& m : mappings) {
    texts_.AddName(m.txname);
    texts_.AddPart(RowTexts::Part{m.entrezid, m.loctype, m.locnum, m.start,
                                  static_cast<int64_t>(m.end) + endShift_,
                                  nGenes ? ref_.geneIndex.Find(m.entrezid) : -1, 0, 0});
  }
  const size_t nCols = Annotator::COL_FIXED + nGenes;
  texts_.Join(0, nCols);
  const SEXP fixed[Annotator::COL_FIXED] = {engine_.resEntrezId, engine_.resTxName,
                                            engine_.resLocType,  engine_.resLocNum,
                                            engine_.resStart,    engine_.resEnd};
  for (size_t c = 0; c < nCols; ++c)
    SET_STRING_ELT(c < Annotator::COL_FIXED ? fixed[c] : SEXP(engine_.resGeneColumns[c - Annotator::COL_FIXED]),
                   row, vantrel::mkCell(texts_.Text(c)));
}

LocationMappingRecords::LocationMappingRecords(ByLocation& engine) : MappingRecords(engine), location_(engine) {}

template <int STYLE>
void LocationMappingRecords::MapProbes() {
  std::vector<Mapping> mapped;
  location_.EachProbe(ByLocation::ProbeVisit(
      [&](int row, int probeStart, int probeEnd, const std::vector<int>& candidates) {
        mapped.clear();
        for (const int t : candidates) Classify<STYLE>(probeStart, probeEnd, t, mapped);
        MappingToResult(std::move(mapped), row);
      }));
}

void LocationMappingRecords::GetMapping_INTRONEXON() { MapProbes<STYLE_EXON_INTRON>(); }
void LocationMappingRecords::GetMapping_NO_INTRONEXON() { MapProbes<STYLE_GENE>(); }
void LocationMappingRecords::GetMapping_EXON_NO_INTRON() { MapProbes<STYLE_EXON_ONLY>(); }

AlignmentMappingRecords::AlignmentMappingRecords(ByAlignment& engine) : MappingRecords(engine), alignment_(engine) {}

template <int STYLE>
void AlignmentMappingRecords::MapAlignments() {
  // The alignment variant's names are texts read from the probe file.
  const NameList& names = alignment_.Names().Texts();
  probes_.assign(alignment_.Names().Count(), Probe());
  for (size_t i = 0; i < names.size() && i < probes_.size(); ++i)
    probes_[i].name.assign(names[i].data(), names[i].size());
  alignment_.EachAlignment([&](int probe, int probeStart, int probeEnd, int t) {
    Classify<STYLE>(probeStart, probeEnd, t, probes_[static_cast<size_t>(probe)].mappings);
  });
  if (STYLE == STYLE_EXON_INTRON && verbose()) Rprintf("MappingToResult()\n");
  for (size_t i = 0; i < probes_.size(); ++i) {
    if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    MappingToResult(probes_[i].mappings, static_cast<int>(i));
    std::vector<Mapping>().swap(probes_[i].mappings);
  }
}

void AlignmentMappingRecords::GetMapping_INTRONEXON() { MapAlignments<STYLE_EXON_INTRON>(); }
void AlignmentMappingRecords::GetMapping_NO_INTRONEXON() { MapAlignments<STYLE_GENE>(); }
void AlignmentMappingRecords::GetMapping_EXON_NO_INTRON() { MapAlignments<STYLE_EXON_ONLY>(); }

std::vector<std::string>& splitString(std::vector<std::string>& pieces,
                                      const std::string& text,
                                      const std::string& separators) {
  pieces.clear();
  size_t s = 0;
  for (size_t p = text.find_first_of(separators); p != std::string::npos;
       p = text.find_first_of(separators, s)) {
    pieces.push_back(text.substr(s, p - s));
    s = p + 1;
  }
  pieces.push_back(text.substr(s));
  return pieces;
}

SEXP cutFields(SEXP text, SEXP separators) {
  if (TYPEOF(text) != STRSXP || XLENGTH(text) != 1 || STRING_ELT(text, 0) == NA_STRING)
    fail("text: one text is needed");
  if (TYPEOF(separators) != STRSXP || XLENGTH(separators) != 1 ||
      STRING_ELT(separators, 0) == NA_STRING)
    fail("separators: one text is needed");
  const std::string line = vantrel::charText(STRING_ELT(text, 0));
  const std::string seps = vantrel::charText(STRING_ELT(separators, 0));
  std::vector<std::string> pieces;
  splitString(pieces, line, seps);
  std::vector<std::pair<size_t, size_t> > fields;
  vantrel::Cutter(seps).Cut(line.data(), line.size(), fields);
  Rcpp::CharacterVector split(pieces.size()), cut(fields.size());
  for (size_t k = 0; k < pieces.size(); ++k) SET_STRING_ELT(split, k, vantrel::mkCell(pieces[k]));
  for (size_t k = 0; k < fields.size(); ++k)
    SET_STRING_ELT(cut, k, vantrel::mkCell(line.substr(fields[k].first, fields[k].second)));
  return Rcpp::List::create(Rcpp::Named("split") = split, Rcpp::Named("cut") = cut);
}

void RunRecordStyle(ByLocation& engine) {
  LocationMappingRecords records(engine);
  RunStyle(records, engine.options.mappingStyle);
}

void RunRecordStyle(ByAlignment& engine) {
  AlignmentMappingRecords records(engine);
  RunStyle(records, engine.options.mappingStyle);
}
