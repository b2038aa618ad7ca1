// The location variant: its probe table, the mapping styles over the core
// mapper and its drivers.
#include "ByLocation.h"

#include <unordered_map>
#include <unordered_set>

#include "Driver.h"

void ByLocation::SetInput(SEXP input) {
  Rcpp::DataFrame table(input);
  probeStrand = Rcpp::CharacterVector(table["strand"]);
  Names().TakeColumn(table["ID"]);
  probeChr = Rcpp::CharacterVector(table["chr"]);
  // Read in place (an integer column is not copied).
  probeStart = Rcpp::IntegerVector(table["start"]);
  probeEnd = Rcpp::IntegerVector(table["end"]);
  probeTxGroup = Rcpp::CharacterVector(table["txGroup"]);

  const R_xlen_t n = probeStart.size();
  if (n > INT_MAX) fail("probes: %.0f rows are more than the engine can take", static_cast<double>(n));
  vantrel::checkLength("probes", "ID", Names().Count(), "start", n);
  vantrel::checkLength("probes", "strand", probeStrand.size(), "start", n);
  vantrel::checkLength("probes", "chr", probeChr.size(), "start", n);
  vantrel::checkLength("probes", "end", probeEnd.size(), "start", n);
  vantrel::checkLength("probes", "txGroup", probeTxGroup.size(), "start", n);
  SetProbeCount(static_cast<int>(n));

  // Each probe's group row. Equal group texts are mostly one shared R
  // string: each string is looked up once. A group the reference lacks is
  // noted once, in input order, when a mapping style runs.
  probeGroupRow_.assign(static_cast<size_t>(n), -1);
  unknownGroups_.clear();
  std::unordered_map<SEXP, int> rowOfChars;
  std::unordered_set<std::string> missing;
  std::string group;
  SEXP lastChars = nullptr;
  int lastRow = -1;
  for (R_xlen_t i = 0; i < n; ++i) {
    const SEXP g = STRING_ELT(probeTxGroup, i);
    // Probes of one group mostly come together.
    if (g == lastChars) {
      probeGroupRow_[i] = lastRow;
      continue;
    }
    auto known = rowOfChars.find(g);
    if (known == rowOfChars.end()) {
      group.assign(CHAR(g), LENGTH(g));
      const auto it = ref().groupIndex.find(group);
      known = rowOfChars.emplace(g, it == ref().groupIndex.end() ? -1 : it->second).first;
    }
    if (known->second < 0) {
      group.assign(CHAR(g), LENGTH(g));
      if (missing.insert(group).second) unknownGroups_.push_back(group);
    }
    probeGroupRow_[i] = lastRow = known->second;
    lastChars = g;
  }
}

void ByLocation::ReleaseInput() {
  probeTxGroup = Rcpp::CharacterVector(0);
  probeChr = Rcpp::CharacterVector(0);
  probeStrand = Rcpp::CharacterVector(0);
  probeStart = Rcpp::IntegerVector(0);
  probeEnd = Rcpp::IntegerVector(0);
  std::vector<int>().swap(probeGroupRow_);
  mapper_.reset();
}

LocationProbes ByLocation::Probes() const {
  LocationProbes probes;
  probes.groupRow = probeGroupRow_.data();
  probes.start = probeStart.begin();
  probes.end = probeEnd.begin();
  probes.count = static_cast<int>(std::min<size_t>(probeGroupRow_.size(), static_cast<size_t>(ProbeCount())));
  return probes;
}

LocationMapper& ByLocation::Mapper() {
  if (!mapper_) {
    LocationSettings settings;
    settings.mappingStyle = options.mappingStyle;
    settings.overlapRule = options.overlapRule;
    settings.nearest = options.nearest;
    settings.scanAll = scanAll_;
    settings.poll = [] { Rcpp::checkUserInterrupt(); };
    mapper_.reset(new LocationMapper(ref(), settings));
  }
  for (const std::string& group : unknownGroups_) Report().NoteUnknownGroup(group);
  unknownGroups_.clear();
  return *mapper_;
}

void ByLocation::EachProbe(const ProbeVisit& visit) {
  LocationMapper& mapper = Mapper();
  mapper.EachProbe(Probes(), NearbyRows(), visit);
}

template <int STYLE>
void ByLocation::MapStyle() {
  LocationMapper& mapper = Mapper();
  mapper.MapStyle<STYLE>(Probes(), *this, NearbyRows());
}

void ByLocation::GetMapping_INTRONEXON() { MapStyle<STYLE_EXON_INTRON>(); }
void ByLocation::GetMapping_NO_INTRONEXON() { MapStyle<STYLE_GENE>(); }
void ByLocation::GetMapping_EXON_NO_INTRON() { MapStyle<STYLE_EXON_ONLY>(); }

void ByLocation::MapRecords() { RunRecordStyle(*this); }

SEXP annotateByLocation(const RunArgs& args) { return Drive<ByLocation>(args); }

SEXP annotateByLocationScan(const RunArgs& args) { return Drive<ByLocation>(args, true); }
