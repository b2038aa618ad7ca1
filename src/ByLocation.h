// The location variant: probes given by genomic position and transcript group.
#ifndef VANTREL_BYLOCATION_H
#define VANTREL_BYLOCATION_H

#include "Annotator.h"

class ByLocation : public Annotator {
 public:
  Rcpp::CharacterVector probeTxGroup;
  Rcpp::CharacterVector probeChr;     // held; no style reads it
  Rcpp::CharacterVector probeStrand;  // held; no style reads it
  std::vector<int> probeStart;
  std::vector<int> probeEnd;

  explicit ByLocation(SEXP options)
      : Annotator(options), probeTxGroup(0), probeChr(0), probeStrand(0) {}
  ~ByLocation() {}

  void GetMapping_INTRONEXON() override;
  void GetMapping_NO_INTRONEXON() override;
  void GetMapping_EXON_NO_INTRON() override;
  void SetInput(SEXP input) override;

 private:
  template <int STYLE>
  void MapProbes();
};

SEXP annotateByLocation(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6,
                        SEXP a7, SEXP a8, SEXP a9, SEXP a10);

#endif
