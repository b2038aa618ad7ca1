// The location variant: probes given by genomic position and transcript
// group. The R boundary of the location mapping: SetInput reads the probe
// table into plain arrays once, and the mapping styles drive the core
// LocationMapper over them.
#ifndef VANTREL_BYLOCATION_H
#define VANTREL_BYLOCATION_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Annotator.h"
#include "LocationMapper.h"

class ByLocation : public Annotator {
 public:
  // `scanAll`: the reference path, every transcript row of the group a
  // candidate instead of those the window index finds. Same results,
  // linear cost.
  explicit ByLocation(SEXP options, bool scanAll = false)
      : Annotator(options), probeTxGroup(0), probeChr(0), probeStrand(0), scanAll_(scanAll) {}
  ~ByLocation() {}

  // Each probe of a known group, in the order the mapping styles visit
  // them (LocationMapper::EachProbe): visit(row, probeStart, probeEnd,
  // candidates), once its nearest transcript is noted when the options
  // ask for it. A probe of an unknown group is passed over (its row stays
  // empty) and its group noted in the report. For a layer over the engine
  // that classifies the candidates its own way.
  using ProbeVisit = LocationMapper::ProbeVisit;
  void EachProbe(const ProbeVisit& visit);

 protected:
  // The probe table (SetInput).
  Rcpp::CharacterVector probeTxGroup;
  Rcpp::CharacterVector probeChr;     // held; no style reads it
  Rcpp::CharacterVector probeStrand;  // held; no style reads it
  Rcpp::IntegerVector probeStart;
  Rcpp::IntegerVector probeEnd;

  void GetMapping_INTRONEXON() override;
  void GetMapping_NO_INTRONEXON() override;
  void GetMapping_EXON_NO_INTRON() override;
  void SetInput(SEXP input) override;
  void MapRecords() override;
  void ReleaseInput() override;
  // The groups' window indexes, unless every row is scanned.
  ReferenceNeeds Needs() const override {
    ReferenceNeeds needs;
    needs.groupIndexes = !scanAll_;
    return needs;
  }

 private:
  const bool scanAll_;
  // Per probe its group row (-1: a group the reference lacks), read from
  // probeTxGroup once; the groups the reference lacks, once each, in input
  // order, for the report.
  std::vector<int> probeGroupRow_;
  std::vector<std::string> unknownGroups_;
  // The probes as the core mapper reads them, over the arrays above.
  LocationProbes Probes() const;
  // The core mapper over the reference, made when a mapping style first
  // runs (its nearest-TSS sites read then); the unknown groups noted.
  LocationMapper& Mapper();
  std::unique_ptr<LocationMapper> mapper_;
  template <int STYLE>
  void MapStyle();
};

SEXP annotateByLocation(const RunArgs& args);
// The same run through the full scan of each group; used to check the index.
SEXP annotateByLocationScan(const RunArgs& args);

#endif
