#include "ByLocation.h"

void ByLocation::SetInput(SEXP input) {
  Rcpp::DataFrame table(input);
  probeStrand = Rcpp::CharacterVector(table["strand"]);
  probeNames = Rcpp::as<std::vector<std::string> >(table["ID"]);
  probeChr = Rcpp::CharacterVector(table["chr"]);
  probeStart = Rcpp::as<std::vector<int> >(table["start"]);
  probeEnd = Rcpp::as<std::vector<int> >(table["end"]);
  probeTxGroup = Rcpp::CharacterVector(table["txGroup"]);

  const R_xlen_t n = probeStart.size();
  if (n > INT_MAX) fail("probes: %.0f rows are more than the engine can take", static_cast<double>(n));
  vantrel::checkLength("probes", "ID", probeNames.size(), "start", n);
  vantrel::checkLength("probes", "strand", probeStrand.size(), "start", n);
  vantrel::checkLength("probes", "chr", probeChr.size(), "start", n);
  vantrel::checkLength("probes", "end", probeEnd.size(), "start", n);
  vantrel::checkLength("probes", "txGroup", probeTxGroup.size(), "start", n);
  probeCount = static_cast<int>(n);
}

// Probes are taken in input order; each is classified against every
// transcript row of its group and reduced to its result row. A probe whose
// group is unknown is passed over (its row stays empty) and the group is
// named once on the console.
template <int STYLE>
void ByLocation::MapProbes() {
  std::unordered_set<std::string> missing;
  std::vector<Mapping> found;
  found.reserve(16);
  std::string group;
  const R_xlen_t n = probeTxGroup.size();
  for (R_xlen_t i = 0; i < n; ++i) {
    if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    const SEXP g = STRING_ELT(probeTxGroup, i);
    group.assign(CHAR(g), LENGTH(g));
    const auto it = groupIndex.find(group);
    if (it == groupIndex.end()) {
      if (missing.insert(group).second) Rprintf("Error: group %s not found\n", group.c_str());
      continue;
    }
    const int first = groupFirst[it->second], last = groupLast[it->second];
    const int ps = probeStart[i], pe = probeEnd[i];
    found.clear();
    for (int t = first; t <= last; ++t) {
      if (STYLE == 1) {
        DoGeneMapping_GENE(ps, pe, t, found);
      } else if (STYLE == 0) {
        DoGeneMapping_EXONINTRON(ps, pe, regionStart[t], regionEnd[t], extendedStart[t],
                                 extendedEnd[t], txStart[t], txEnd[t], promoterStart[t],
                                 promoterEnd[t], found, txGeneId[t], txName[t], exonId,
                                 exonStart, exonEnd, txExons[t]);
      } else {
        DoGeneMapping_EXON_NO_INTRON(ps, pe, regionStart[t], regionEnd[t], extendedStart[t],
                                     extendedEnd[t], txStart[t], txEnd[t], promoterStart[t],
                                     promoterEnd[t], found, txGeneId[t], txName[t], exonId,
                                     exonStart, exonEnd, txExons[t]);
      }
    }
    MappingToResult(std::move(found), static_cast<int>(i));
    found.clear();
  }
}

void ByLocation::GetMapping_INTRONEXON() { MapProbes<0>(); }
void ByLocation::GetMapping_NO_INTRONEXON() { MapProbes<1>(); }
void ByLocation::GetMapping_EXON_NO_INTRON() { MapProbes<2>(); }

SEXP annotateByLocation(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                        SEXP a7, SEXP a8, SEXP a9, SEXP a10) {
  Rcpp::RObject result;
  {
    ByLocation engine(a10);
    result = RunAnnotation(engine, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  }
  return result;
}
