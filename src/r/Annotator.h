// The annotation engine shared by both probe sources.
//
// Lifecycle of one run (one engine object, owned by the driver), all in Run:
//   construct(options) -> SetData(reference tables) -> SetInput(probes)
//   -> SetResult(probeCount) -> one GetMapping_* style -> GetResult() -> destroy.
// SetData builds the reference (ReferenceFromR: the plain Reference and the
// R vectors it views), read-only from then on; GetResult moves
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
#include "MappingStyles.h"
#include "RunArgs.h"
#include "RunOptions.h"
#include "RunReport.h"
#include "Strings.h"
#include "WindowIndex.h"
#include "Windows.h"

class MappingRecords;
class LocationMappingRecords;
class AlignmentMappingRecords;

// The run's options are read once by the constructor and fixed since; the
// reference is one object built by SetData and only read afterwards
// (ref()). A run is Run: the operations of its sequence are the engine's
// own, so they run once each and in order.
class Annotator : public LocationCodes, public CellColumns, public RowReduction {
 public:
  // What the run was asked to do.
  const RunOptions options;
  // The run's reference: empty until SetData, read-only afterwards.
  const Reference& ref() const { return reference_->core(); }
  // The R vectors the reference was read from, for result columns that
  // reuse their strings.
  const ReferenceVectors& refVectors() const { return reference_->vectors(); }

  explicit Annotator(SEXP optionList);
  virtual ~Annotator() {}

  // The fixed sequence of one run, with its trace lines (Driver.cpp):
  // SetData, SetInput, SetResult, the options' mapping style, the result
  // taken (TakeResult), then the hand-over of the mapping arrays. Once per
  // engine, on a new one.
  SEXP Run(const RunArgs& args);


 protected:
  // The mapping styles and the input, by variant; Run calls them.
  virtual void GetMapping_INTRONEXON() {}
  virtual void GetMapping_NO_INTRONEXON() {}
  virtual void GetMapping_EXON_NO_INTRON() {}
  virtual void SetInput(SEXP /* input */) {}
  // The selected mapping style in Mapping records (options.records).
  virtual void MapRecords() {}
  // Frees what only the mapping needed, once the result is taken.
  virtual void ReleaseInput() {}
  // What the variant needs built into the reference besides its tables.
  virtual ReferenceNeeds Needs() const { return ReferenceNeeds(); }
  // How Run takes what the mapping left, once: by default the result list
  // (GetResult). A layer that writes the rows itself takes them here
  // instead, as cells (TakeResultCells) or left in the engine for per-hit
  // rows, and returns what Run hands back.
  virtual SEXP TakeResult() { return GetResult(); }
  // The mapping's per-probe rows and probe names as the result's cells:
  // from TakeResult only, once.
  std::shared_ptr<ResultCells> TakeResultCells() {
    TakeStage(STAGE_RESULT, STAGE_TAKEN, "TakeResultCells");
    return TakeCells();
  }
  template <class Styles>
  friend void RunStyle(Styles& styles, int mappingStyle);
  friend class MappingRecords;
  friend class LocationMappingRecords;
  friend class AlignmentMappingRecords;

  // The run's state as the variants reach it. What the run met and
  // passed over:
  RunReport& Report() { return report; }
  // The probe names (the variant's SetInput fills them).
  ProbeNames& Names() { return probeNames; }
  const ProbeNames& Names() const { return probeNames; }
  // The number of probes SetInput loaded: the length of every result column.
  void SetProbeCount(int count) { probeCount = count; }
  int ProbeCount() const { return probeCount; }
  // Per result row its nearest transcript, for a mapping style that notes
  // them (options.nearest).
  std::vector<NearbyTx>& NearbyRows() { return nearby; }
  // Keeps what an alignment run's lines said of its hits for per-hit
  // results: `facts` in the order of each probe's reduced hits (empty:
  // none), probe i's beginning at from[i].
  void KeepHitFacts(std::vector<HitFact>&& facts, std::vector<size_t> from) {
    hitFacts = std::move(facts);
    hitFactFrom = std::move(from);
  }
  // What KeepHitFacts kept.
  const std::vector<HitFact>& HitFacts() const { return hitFacts; }
  const std::vector<size_t>& HitFactFrom() const { return hitFactFrom; }

 private:
  // Builds the reference (ReferenceFromR); the trace line "Get Data" when
  // verbose. First, and once.
  void SetData(const ReferenceArgs& reference);
  void SetResult(int length);
  SEXP GetResult();
  // Empties the rows for a run of `length` probes (SetResult's part that
  // reaches no R object).
  void ResetRows(int length) {
    distinct.Clear();
    probeRow.assign(static_cast<size_t>(length), PROBE_UNSET);
  }
  // One row per probe and transcript hit (HitRows.cpp): probe (1-based),
  // probename, gene_id, txname, loctype (a factor), locnum, tx_start and
  // tx_end (first and last base), tx_strand, then the gene columns.
  SEXP HitRowsList();
  // Its hitCodes form: the text columns as 1-based codes into the vectors
  // of the list's attribute "pools".
  SEXP HitCodeList(R_xlen_t rows);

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

  // TEXT_* slots, for the per-hit columns.
  Rcpp::CharacterVector fixedText;

  void Poll() override { Rcpp::checkUserInterrupt(); }
  // What the mapping left, handed to the result's cells (GetResult).
  std::shared_ptr<ResultCells> TakeCells();

  // Where the engine is in its sequence; each step moves it on from the
  // one before, and a step out of order fails.
  // STAGE_RESULT while Run takes the result (TakeResult), STAGE_TAKEN
  // once the cells are taken there.
  enum Stage { STAGE_NEW, STAGE_DATA, STAGE_RESULT, STAGE_TAKEN, STAGE_DONE };
  Stage stage_ = STAGE_NEW;
  void TakeStage(Stage from, Stage to, const char* step) {
    if (stage_ != from) fail("engine: %s is out of the order of a run", step);
    stage_ = to;
  }
  // Read through ref() only, but for its hand-over (ReleaseMappingArrays).
  std::shared_ptr<ReferenceFromR> reference_;
};

#endif
