// The annotation engine shared by both probe sources.
//
// Lifecycle of one run (one engine object, owned by the driver):
//   construct(options) -> SetData(reference tables) -> SetInput(probes)
//   -> SetResult(probeCount) -> one GetMapping_* style -> GetResult() -> destroy.
// SetData builds the reference, read-only from then on; GetResult moves
// what the mapping left (distinct rows, per-probe rows, nearest
// transcripts, names) into the result's cells (ResultCells), which lazy
// columns hold with the reference after the engine is gone.
//
// Coordinates: 32-bit signed positions; every transcript span, window and
// exon is a half-open region [start, end). A probe is a pair (start, end) and
// hits a region when its start or its end lies in it, each end tested alone;
// under the overlap option, when any base of [start, end] lies in it.

#ifndef VANTREL_ANNOTATOR_H
#define VANTREL_ANNOTATOR_H

#include <Rcpp.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Classify.h"
#include "DistinctRows.h"
#include "Errors.h"
#include "Hits.h"
#include "NameIndex.h"
#include "ProbeNames.h"
#include "Reduction.h"
#include "KeyOrder.h"
#include "LocationTypes.h"
#include "Reference.h"
#include "ReferenceFromR.h"
#include "ResultCells.h"
#include "RowTexts.h"
#include "RunArgs.h"
#include "RunOptions.h"
#include "RunReport.h"
#include "Strings.h"
#include "WindowIndex.h"
#include "Windows.h"

// The run's options are read once by the constructor and fixed since; the
// reference is one object built by SetData and only read afterwards
// (ref()).
class Annotator : public LocationCodes, public CellColumns, public RowReduction {
 public:
  // What the run was asked to do.
  const RunOptions options;
  // The run's reference: empty until SetData, read-only afterwards.
  const Reference& ref() const { return reference_->core(); }
  // The R vectors the reference was read from, for result columns that
  // reuse their strings.
  const ReferenceVectors& refVectors() const { return reference_->vectors(); }
  // What the variant needs built into the reference besides its tables.
  virtual ReferenceNeeds Needs() const { return ReferenceNeeds(); }
  // Hands the arrays only the mapping needed on to the next run (the
  // reference's one change after building); once the result is taken.
  void ReleaseMappingArrays() { reference_->ReleaseMappingArrays(); }

  Rcpp::CharacterVector resEntrezId;
  Rcpp::CharacterVector resTxName;
  Rcpp::CharacterVector resLocType;
  Rcpp::CharacterVector resLocNum;
  Rcpp::CharacterVector resStart;
  Rcpp::CharacterVector resEnd;
  std::vector<Rcpp::CharacterVector> resGeneColumns;
  // Per hit of an alignment run with per-hit results, its facts in the
  // order of the probe's reduced hits; probe i's facts begin at
  // hitFactFrom[i].
  std::vector<HitFact> hitFacts;
  std::vector<size_t> hitFactFrom;
  // Per result row: the nearest transcript (NearbyTx). Empty when no
  // mapping style noted any. The gene and name columns are made from these
  // (on first read for lazy results).
  using Nearby = NearbyTx;
  std::vector<Nearby> nearby;
  // The three columns, appended to the result by GetResult from `cells`.
  void PutNearestColumns(const std::shared_ptr<ResultCells>& cells, bool lazy, Rcpp::List& held,
                         const std::function<void(const std::string&, SEXP)>& put);
  // What the run met and passed over (the options made before it).
  RunReport report{options.reportAsData};
  int probeCount;
  // The probe names, and the "probename" column made from them (a lazy
  // result of names read from a file makes its cells on first read).
  ProbeNames probeNames;

  explicit Annotator(SEXP optionList);
  virtual ~Annotator() {}

  virtual void GetMapping_INTRONEXON() {}
  virtual void GetMapping_NO_INTRONEXON() {}
  virtual void GetMapping_EXON_NO_INTRON() {}
  virtual void SetInput(SEXP /* input */) {}
  // Frees what only the mapping needed, once the result is taken.
  virtual void ReleaseInput() {}

  // Builds the Reference part (Reference::Build); the trace line "Get Data"
  // when verbose.
  void SetData(const ReferenceArgs& reference);
  void SetResult(int length);
  // Empties the rows for a run of `length` probes (SetResult's part that
  // reaches no R object).
  void ResetRows(int length) {
    distinct.Clear();
    probeRow.assign(static_cast<size_t>(length), PROBE_UNSET);
  }
  // Runs on the reference (and key order) `from` built, shared read-only,
  // instead of building one.
  void ShareData(const Annotator& from) {
    reference_ = from.reference_;
    keyOrder = from.keyOrder;
  }
  SEXP GetResult();
  // One row per probe and transcript hit (HitRows.cpp): probe (1-based),
  // probename, gene_id, txname, loctype (a factor), locnum, tx_start and
  // tx_end (first and last base), tx_strand, then the gene columns.
  SEXP HitRowsList();
  // Its hitCodes form: the text columns as 1-based codes into the vectors
  // of the list's attribute "pools".
  SEXP HitCodeList(R_xlen_t rows);

  // Classifies the probe against transcript row t by the rule of mapping
  // style STYLE (0 exon-intron, 1 gene, 2 exon-only) into a Hit, by the
  // end-point rule or (OVERLAP) the overlap rule; false when nothing is
  // found.
  template <int STYLE, bool OVERLAP = false>
  bool ClassifyHit(int probeStart, int probeEnd, int t, Hit& hit) const {
    return vantrel::classifyHit<STYLE, OVERLAP>(ref(), probeStart, probeEnd, t, hit);
  }

 protected:
  // TEXT_* slots, for the per-hit columns.
  Rcpp::CharacterVector fixedText;

  void Poll() override { Rcpp::checkUserInterrupt(); }
  // What the mapping left, handed to the result's cells (GetResult).
  std::shared_ptr<ResultCells> TakeCells();

 private:
  // Read through ref() only, but for its hand-over (ReleaseMappingArrays).
  std::shared_ptr<ReferenceFromR> reference_;
};

#endif
