// The Mapping-record operations: the classification kernels and the
// reduction of the hit path, spoken in Mapping records and texts. Runs when
// the options ask for records; the tests hold its rows equal to the hits'.
#include "Annotator.h"
#include "Classify.h"

Mapping::Mapping(const std::string& entrezid_, const std::string& loctype_, const int& start_,
                 const int& end_, const std::string& locnum_, const std::string& txname_)
    : entrezid(entrezid_), loctype(loctype_), locnum(locnum_), start(start_), end(end_),
      txname(txname_) {
  key.reserve(entrezid.size() + loctype.size() + locnum.size());
  key.append(entrezid).append(loctype).append(locnum);
}

void Annotator::MakeReferenceCopies() {
  const int n = static_cast<int>(ref().txGeneIdText.size());
  refGeneId.resize(n);
  refTxName.resize(n);
  for (int t = 0; t < n; ++t) {
    refGeneId[t] = std::string(ref().GeneId(t));
    refTxName[t] = std::string(ref().TxName(t));
  }
  refExonId.resize(static_cast<size_t>(ref().exonIdText.size()));
  for (size_t e = 0; e < refExonId.size(); ++e)
    refExonId[e] = std::string(ref().ExonId(static_cast<int>(e)));
  txExons.resize(ref().exonFrom.size() - 1);
  for (size_t t = 0; t + 1 < ref().exonFrom.size(); ++t)
    txExons[t].assign(ref().exonRows.begin() + ref().exonFrom[t], ref().exonRows.begin() + ref().exonFrom[t + 1]);
}

// The record of what a kernel found for the transcript (geneId, txName,
// span [txStart, txEnd)).
Mapping Annotator::RecordOf(const vantrel::Location& at, const std::string& geneId,
                            const std::string& txName, int txStart_, int txEnd_,
                            const std::vector<std::string>& exonIds) const {
  return Mapping(geneId, vantrel::typeText(at.type), txStart_, txEnd_,
                 at.num >= 0 ? exonIds[at.num] : vantrel::numCodeText(at.num), txName);
}

void Annotator::DoGeneMapping_EXONINTRON(
    int probeStart, int probeEnd, int regionStart, int regionEnd, int extendedStart,
    int extendedEnd, int txStart_, int txEnd_, int promoterStart, int promoterEnd,
    std::vector<Mapping>& mappings, const std::string& geneId, const std::string& txName,
    const std::vector<std::string>& exonIds, const Rcpp::IntegerVector& exonStarts,
    const Rcpp::IntegerVector& exonEnds, const std::vector<int>& exons) {
  const TranscriptWindows w{regionStart, regionEnd, extendedStart, extendedEnd,
                            promoterStart, promoterEnd, txStart_, txEnd_};
  const vantrel::ExonList list{exonStarts.begin(), exonEnds.begin(), exons.data(), exons.size()};
  vantrel::Location at;
  if (vantrel::locateExonIntron(probeStart, probeEnd, w, list, at))
    mappings.push_back(RecordOf(at, geneId, txName, txStart_, txEnd_, exonIds));
}

void Annotator::DoGeneMapping_EXON_NO_INTRON(
    int probeStart, int probeEnd, int regionStart, int regionEnd, int extendedStart,
    int extendedEnd, int txStart_, int txEnd_, int promoterStart, int promoterEnd,
    std::vector<Mapping>& mappings, const std::string& geneId, const std::string& txName,
    const std::vector<std::string>& exonIds, const Rcpp::IntegerVector& exonStarts,
    const Rcpp::IntegerVector& exonEnds, const std::vector<int>& exons) {
  const TranscriptWindows w{regionStart, regionEnd, extendedStart, extendedEnd,
                            promoterStart, promoterEnd, txStart_, txEnd_};
  const vantrel::ExonList list{exonStarts.begin(), exonEnds.begin(), exons.data(), exons.size()};
  vantrel::Location at;
  if (vantrel::locateExonOnly(probeStart, probeEnd, w, list, at))
    mappings.push_back(RecordOf(at, geneId, txName, txStart_, txEnd_, exonIds));
}

template <int STYLE>
void Annotator::Classify(int probeStart, int probeEnd, int t, std::vector<Mapping>& mappings) {
  const TranscriptWindows& w = ref().windows[t];
  if (options.overlapRule) {
    // The overlap rule has no entry of the spelled-out argument lists; its
    // kernels are read here directly.
    vantrel::Location at;
    const std::vector<int>& rows = txExons[t];
    const vantrel::ExonList list{ref().exonStart.begin(), ref().exonEnd.begin(), rows.data(), rows.size()};
    const bool found =
        STYLE == STYLE_EXON_INTRON ? vantrel::locateExonIntronOverlap(probeStart, probeEnd, w, list, at)
        : STYLE == STYLE_EXON_ONLY ? vantrel::locateExonOnlyOverlap(probeStart, probeEnd, w, list, at)
                                   : vantrel::locateGeneOverlap(probeStart, probeEnd, w, at);
    if (found)
      mappings.push_back(RecordOf(at, refGeneId[t], refTxName[t], w.txStart, w.txEnd, refExonId));
    return;
  }
  if (STYLE == STYLE_EXON_INTRON) {
    DoGeneMapping_EXONINTRON(probeStart, probeEnd, w.regionStart, w.regionEnd, w.extendedStart,
                             w.extendedEnd, w.txStart, w.txEnd, w.promoterStart, w.promoterEnd,
                             mappings, refGeneId[t], refTxName[t], refExonId, ref().exonStart, ref().exonEnd,
                             txExons[t]);
  } else if (STYLE == STYLE_EXON_ONLY) {
    DoGeneMapping_EXON_NO_INTRON(probeStart, probeEnd, w.regionStart, w.regionEnd,
                                 w.extendedStart, w.extendedEnd, w.txStart, w.txEnd,
                                 w.promoterStart, w.promoterEnd, mappings, refGeneId[t],
                                 refTxName[t], refExonId, ref().exonStart, ref().exonEnd, txExons[t]);
  } else {
    vantrel::Location at;
    if (vantrel::locateGene(probeStart, probeEnd, w, at))
      mappings.push_back(RecordOf(at, refGeneId[t], refTxName[t], w.txStart, w.txEnd, refExonId));
  }
}

template void Annotator::Classify<STYLE_EXON_INTRON>(int, int, int, std::vector<Mapping>&);
template void Annotator::Classify<STYLE_GENE>(int, int, int, std::vector<Mapping>&);
template void Annotator::Classify<STYLE_EXON_ONLY>(int, int, int, std::vector<Mapping>&);

// Sorts the mappings by key (equal keys keep their order), merges those of
// one key into one location whose transcript names are joined, and writes
// the row's cells: the parts and the joining of the hit path's rows.
void Annotator::MappingToResult(std::vector<Mapping> mappings, int row) {
  if (row < 0 || static_cast<size_t>(row) >= probeRow.size())
    fail("result: row %d is outside the result's %.0f rows", row,
         static_cast<double>(probeRow.size()));
  mappingRowsWritten = true;
  if (mappings.empty()) {
    probeRow[row] = PROBE_NO_HITS;  // GetResult writes the row of no hits
    return;
  }
  std::stable_sort(mappings.begin(), mappings.end());
  const bool genes = !ref().geneColumns.empty();
  texts.Clear();
  for (size_t i = 0, first = 0; i < mappings.size(); ++i) {
    const Mapping& m = mappings[first];
    texts.AddName(mappings[i].txname);
    if (i + 1 < mappings.size() && mappings[i + 1].key == m.key) continue;
    texts.AddPart(RowTexts::Part{m.entrezid, m.loctype, m.locnum, m.start,
                                 static_cast<int64_t>(m.end) + options.endShift,
                                 genes ? ref().geneIndex.Find(m.entrezid) : -1, 0, 0});
    first = i + 1;
  }
  const size_t nCols = COL_FIXED + ref().geneColumns.size();
  texts.Join(0, nCols);
  const SEXP fixed[COL_FIXED] = {resEntrezId, resTxName, resLocType, resLocNum, resStart, resEnd};
  for (size_t c = 0; c < nCols; ++c)
    SET_STRING_ELT(c < COL_FIXED ? fixed[c] : SEXP(resGeneColumns[c - COL_FIXED]), row,
                   vantrel::mkCell(texts.Text(c)));
}
