// The rows of a probe file's chunks as text: ChunkRows (one for the run,
// read-only) writes each probe's annotation from a worker's ChunkMapper,
// the cells annotateByLocation() gives, over the run's one shared const
// Reference. Built over plain tables (the R boundary reads them in
// ChunkRowsR.cpp); read-only once built.
#ifndef VANTREL_CHUNKROWS_H
#define VANTREL_CHUNKROWS_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ChunkMapper.h"
#include "CodingContext.h"
#include "Digits.h"
#include "HitRanks.h"
#include "KeyOrder.h"
#include "LocationTypes.h"
#include "ProbeChunk.h"
#include "Reference.h"
#include "RegionCells.h"
#include "RowTexts.h"
#include "RunOptions.h"

// What one thread needs to write rows as text: the cells of the distinct
// rows and hits it has written, kept for the probes that share them, and
// its rows.
struct RowFormatter {
  std::string rowTexts, hitTexts, out;
  // Per distinct row and per hit: where its cells lie in rowTexts or
  // hitTexts; a hit's gene cells begin at hitGenes.
  std::vector<size_t> rowFrom, rowTo, hitFrom, hitGenes, hitTo;
  std::vector<int> runs, regionRows;
  std::vector<char> setHit;
  std::vector<std::string> setIds;
  std::string tail, coding, location;  // a probe's cells after the nearest-TSS ones
  RowTexts texts;  // the row being joined
  double rows = 0;
  void Reset(size_t distinct, size_t hits, bool perHit) {
    rowTexts.clear();
    hitTexts.clear();
    out.clear();
    rows = 0;
    if (perHit) {
      hitFrom.assign(hits, SIZE_MAX);
      hitGenes.assign(hits, 0);
      hitTo.assign(hits, 0);
    } else {
      rowFrom.assign(distinct, SIZE_MAX);
      rowTo.assign(distinct, 0);
    }
  }
};

// What HitColumnCells looks up: the exon ranks, the coding context (no
// probe positions), the tx_region and flank_side level texts, and the
// biotype text of each transcript row ("NA" where none).
struct HitColumnTables {
  vantrel::FeatureRanks ranks;
  vantrel::CodingContext context;
  std::vector<std::string> regionLevels, sideLevels, types;
};

// The per-hit cells that follow from a hit and its probe's positions
// (feature_rank, feature_count, tx_region, flank_side, tx_type), by the
// look-ups the in-memory per-hit frame uses. Read-only once built.
class HitColumnCells {
 public:
  // The tables checked against each other (their transcript and exon
  // counts).
  explicit HitColumnCells(HitColumnTables tables);
  // Appends the five cells of `hit` for the probe at start..end, each after
  // a tab.
  void Append(const Hit& hit, int start, int end, std::string& out) const;
  // The tx_region text of `hit` for the probe at start..end: its level, or
  // "" where it has none.
  std::string_view RegionText(const Hit& hit, int start, int end) const;
  // The codes of `hit` for the probe at start..end: its 1-based transcript
  // row, exon code and location type code as the in-memory per-hit rows
  // have them, its tx_region and flank_side level codes (NA: none).
  void Codes(const Hit& hit, int start, int end, int& tc, int& nc, int& type, int& region,
             int& side) const;
  void Ranks(int tc, int nc, int start, int end, int& rank, int& count) const;
  // The level texts ("NA" for NA or out of range) and a transcript row's
  // biotype.
  std::string_view RegionLevel(int code) const { return Level(regionText_, code); }
  std::string_view SideLevel(int code) const { return Level(sideText_, code); }
  std::string_view TypeOf(int t) const {
    return t >= 0 && static_cast<size_t>(t) < typeText_.size() ? std::string_view(typeText_[t])
                                                               : std::string_view("NA");
  }

 private:
  static std::string_view Level(const std::vector<std::string>& levels, int code) {
    return code == vantrel::NA_INT || code < 1 || static_cast<size_t>(code) > levels.size()
               ? std::string_view("NA") : std::string_view(levels[code - 1]);
  }
  vantrel::FeatureRanks ranks_;
  vantrel::CodingContext context_;
  int nExon_;
  std::vector<std::string> regionText_, sideText_, typeText_;
};

// The best-row rule: per location type code its class rank (0: by the
// tx_region, -1: by the promoter bin, -2: by the flank side, NA: none); per
// tx_region and flank_side level, one more for NA, the rank; the promoter
// bin edges and their ranks (one more past the last); per class its text,
// its annotation's kind (0 the label, 1 with the exon, 2 with the intron, 3
// with the transcript, 4 a region set's ids) and label, and its region set
// (-1: none).
struct BestRule {
  std::vector<int> typeRank, regionRank, sideRank, edges, binRank, kind, regionSet;
  std::vector<std::string> classes, label;
};

class ChunkRows : public CellColumns {
 public:
  // Over `reference` (which must outlive it), by the run's `options`
  // (main thread). `hitColumns` (null: none): per-hit rows then carry its
  // cells after tx_strand, and with `codingCell` per-probe rows their
  // tx_region cell (joined by `separators`, two texts). `regions`: the
  // region sets' cells (empty: none).
  ChunkRows(const Reference& reference, const RunOptions& options,
            std::unique_ptr<const HitColumnCells> hitColumns, bool codingCell, RegionCells regions,
            const std::vector<std::string>& separators);
  // Best rows by `rule` (null: none; checked against the region sets): over
  // a mapper of hit rows, one row per probe, the columns of
  // annotateByLocation(as = "best").
  void SetBest(const BestRule* rule);

  bool PerHit() const { return perHit_ && !best_; }
  bool Best() const { return best_; }
  // Appends the best row's cells of the probe in slot `slot`, each after a
  // tab: its ID, its own place (chr, ownStart, ownEnd, strand), the chosen
  // hit's cells (by the probe at start..end), the region sets' cells, the
  // nearest-TSS ones.
  void AppendBest(const ChunkMapper& m, int slot, std::string_view id, std::string_view chr,
                  char strand, int ownStart, int ownEnd, int start, int end, RowFormatter& f,
                  std::string& out) const;
  // Whether rows carry cells after the nearest-TSS ones (AppendTail).
  bool HasTail() const { return !best_ && (codingCell_ || !regions_.Empty()); }
  // Appends a probe's cells that follow the nearest-TSS ones, each after a
  // tab: the per-probe tx_region cell, then the region sets' cells.
  void AppendTail(const ChunkMapper& m, int slot, std::string_view chr, char strand, int start,
                  int end, RowFormatter& f, std::string& out) const;
  // A formatter's texts over the reference.
  RowTexts Texts() const { return RowTexts(ref(), endShift_); }
  // Appends the tab-separated annotation cells of the probe in slot `slot`
  // of mapper `m` (-1: none, the row of a probe without mappings), each
  // after a tab, then (with the nearest TSS) the three nearest-TSS cells.
  void AppendCells(const ChunkMapper& m, int slot, RowFormatter& f, std::string& out) const;
  // Appends the probe's per-hit rows: for each hit (one row for a probe
  // without hits), `lead`, a tab, its probe number, a tab, `id`, the hit's
  // cells each after a tab, the nearest-TSS cells, `tail`, a line feed.
  // `start` and `end` are the probe's positions as mapped. Returns the rows
  // written.
  size_t AppendHitRows(const ChunkMapper& m, int slot, std::string_view lead, double number,
                       std::string_view id, int start, int end, std::string_view tail,
                       RowFormatter& f, std::string& out) const;

 private:
  const Reference& ref() const { return *ref_; }
  const Reference* ref_;
  const KeyOrder order_;
  const int endShift_;
  const bool nearest_, perHit_;
  // Per transcript row its strand.
  std::vector<std::string_view> txStrandView_;
  const int* txStartAt_ = nullptr;
  const int* txEndAt_ = nullptr;
  std::unique_ptr<const HitColumnCells> hitColumns_;
  const bool codingCell_;
  const RegionCells regions_;
  std::string joinHits_, joinLocations_;
  bool best_ = false;
  BestRule rule_;
  void AppendNearestGenes(const ChunkMapper& m, int slot, std::string& out) const;
  std::string none_, noHit_;
  void AppendRowText(const ChunkMapper& m, int d, RowFormatter& f) const;
  // A hit's cells up to tx_strand, and its gene cells.
  void AppendHitText(const Hit& hit, std::string& out) const;
  void AppendGeneText(const Hit& hit, std::string& out) const;
  void AppendNearest(const ChunkMapper& m, int slot, std::string& out) const;
};

#endif  // VANTREL_CHUNKROWS_H
