// Writing a chunk's rows as text from a mapper's distinct rows and hits.
#include "ChunkRows.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <utility>

#include "CoreError.h"
#include "Numbers.h"

namespace {

void AppendCode(std::string& out, int x) {
  out.push_back('\t');
  if (x == vantrel::NA_INT)
    out.append("NA");
  else
    vantrel::appendInt(out, x);
}

void AppendLevel(std::string& out, const std::vector<std::string>& levels, int code) {
  out.push_back('\t');
  if (code == vantrel::NA_INT || code < 1 || static_cast<size_t>(code) > levels.size())
    out.append("NA");
  else
    out.append(levels[code - 1]);
}

}  // namespace

HitColumnCells::HitColumnCells(HitColumnTables tables)
    : ranks_(std::move(tables.ranks)),
      context_(std::move(tables.context)),
      nExon_(static_cast<int>(ranks_.Exons())),
      regionText_(std::move(tables.regionLevels)),
      sideText_(std::move(tables.sideLevels)),
      typeText_(std::move(tables.types)) {
  if (context_.Transcripts() != ranks_.Transcripts() || context_.Exons() != ranks_.Exons() ||
      context_.Alignment())
    fail("internal error: the coding context has %.0f transcripts and %.0f exons, the "
         "ranks %.0f and %.0f",
         static_cast<double>(context_.Transcripts()), static_cast<double>(context_.Exons()),
         static_cast<double>(ranks_.Transcripts()), static_cast<double>(ranks_.Exons()));
  if (static_cast<std::ptrdiff_t>(typeText_.size()) != ranks_.Transcripts())
    fail("internal error: %.0f transcript types for %.0f transcripts",
         static_cast<double>(typeText_.size()), static_cast<double>(ranks_.Transcripts()));
}

std::string_view HitColumnCells::RegionText(const Hit& hit, int start, int end) const {
  const int tc = hit.t + 1;
  const int nc = hit.num >= 0 ? hit.num + 1
                 : hit.num == LOCNUM_FIRST_INTRON ? nExon_ + 1
                 : hit.num == LOCNUM_INNER_INTRON ? nExon_ + 2 : vantrel::NA_INT;
  const int order = hit.type >= 0 && hit.type < LocationCodes::TEXT_COUNT
                        ? vantrel::kLocationOrderOf.of[hit.type] : -1;
  const int type = order < 0 ? vantrel::kLocationTypeCount : order + 1;
  int region, side;
  context_.OfProbe(tc, type, nc, start, end, region, side);
  if (region == vantrel::NA_INT || region < 1 || static_cast<size_t>(region) > regionText_.size())
    return std::string_view();
  return regionText_[region - 1];
}

void HitColumnCells::Append(const Hit& hit, int start, int end, std::string& out) const {
  // The codes of the in-memory per-hit rows: 1-based transcript row, exon
  // row + 1 (nExon + 1 before the first exon, nExon + 2 an inner intron),
  // the location type's factor code.
  const int tc = hit.t + 1;
  const int nc = hit.num >= 0 ? hit.num + 1
                 : hit.num == LOCNUM_FIRST_INTRON ? nExon_ + 1
                 : hit.num == LOCNUM_INNER_INTRON ? nExon_ + 2 : vantrel::NA_INT;
  const int order = hit.type >= 0 && hit.type < LocationCodes::TEXT_COUNT
                        ? vantrel::kLocationOrderOf.of[hit.type] : -1;
  const int type = order < 0 ? vantrel::kLocationTypeCount : order + 1;
  int rank, count, region, side;
  ranks_.Of(tc, nc, [&](int& s, int& e) {
    s = start;
    e = end;
  }, rank, count);
  context_.OfProbe(tc, type, nc, start, end, region, side);
  AppendCode(out, rank);
  AppendCode(out, count);
  AppendLevel(out, regionText_, region);
  AppendLevel(out, sideText_, side);
  out.push_back('\t');
  out.append(hit.t >= 0 && static_cast<size_t>(hit.t) < typeText_.size()
                 ? std::string_view(typeText_[hit.t]) : std::string_view("NA"));
}

ChunkRows::ChunkRows(const Reference& reference, const RunOptions& options,
                     std::unique_ptr<const HitColumnCells> hitColumns, bool codingCell,
                     RegionCells regions, const std::vector<std::string>& separators)
    : ref_(&reference), order_(reference), endShift_(options.endShift), nearest_(options.nearest),
      perHit_(options.hitRows), codingCell_(codingCell && !options.hitRows),
      regions_(std::move(regions)) {
  if (separators.size() != 2) fail("internal error: the separators must be two texts");
  joinHits_ = separators[0];
  joinLocations_ = separators[1];
  if (codingCell_ && !hitColumns)
    fail("internal error: the per-probe tx_region cell needs the coding context");
  const Reference& r = ref();
  const size_t nTx = r.TranscriptCount(), nCols = r.geneColumns.size();
  txStrandView_.resize(nTx);
  for (size_t t = 0; t < nTx; ++t) txStrandView_[t] = r.TxStrand(static_cast<int>(t));
  txStartAt_ = r.txStart.data();
  txEndAt_ = r.txEnd.data();
  none_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA";
  none_.append(nCols, '\t');
  noHit_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA\tNA";
  if ((perHit_ || codingCell_) && hitColumns) {
    hitColumns_ = std::move(hitColumns);
    if (perHit_) noHit_.append("\tNA\tNA\tNA\tNA\tNA");
  }
  for (size_t j = 0; j < nCols; ++j) noHit_.append("\tNA");
}

// The cells of distinct row d, each after a tab, into f.rowTexts: the
// engine's texts of the row (RowTexts), one location per run of equal keys.
void ChunkRows::AppendRowText(const ChunkMapper& m, int d, RowFormatter& f) const {
  const Hit* hits = m.Distinct().Hits(d);
  const size_t n = m.Distinct().Size(d);
  f.runs.clear();
  for (size_t i = 0; i < n; ++i)
    if (i == 0 || order_.Compare(hits[i], hits[f.runs.back()]) != 0) f.runs.push_back(static_cast<int>(i));
  const size_t cols = COL_FIXED + ref().geneColumns.size();
  f.texts.Describe(hits, n, f.runs.data(), f.runs.size(), 0, cols);
  f.texts.Join(0, cols);
  for (size_t c = 0; c < cols; ++c) {
    f.rowTexts.push_back('\t');
    f.rowTexts.append(f.texts.Text(c));
  }
}

// One hit's cells: gene_id, txname, loctype, locnum, tx_start, tx_end,
// tx_strand, as the per-hit result gives them.
void ChunkRows::AppendHitText(const Hit& hit, std::string& out) const {
  const int t = hit.t;
  out.push_back('\t');
  const Reference& r = ref();
  out.append(r.GeneId(t));
  out.push_back('\t');
  out.append(r.TxName(t));
  out.push_back('\t');
  out.append(vantrel::typeText(hit.type));
  out.push_back('\t');
  if (hit.num >= 0)
    out.append(r.ExonId(hit.num));
  else if (hit.num == LOCNUM_FIRST_INTRON || hit.num == LOCNUM_INNER_INTRON)
    out.append(vantrel::numCodeText(hit.num));
  else
    out.append("NA");
  out.push_back('\t');
  vantrel::appendInt(out, txStartAt_[t]);
  out.push_back('\t');
  const int64_t last = static_cast<int64_t>(txEndAt_[t]) + endShift_;
  if (last > INT_MIN && last <= INT_MAX)
    vantrel::appendInt(out, last);
  else
    out.append("NA");
  out.push_back('\t');
  out.append(txStrandView_[t]);
}

// One hit's gene cells, as the per-hit result gives them.
void ChunkRows::AppendGeneText(const Hit& hit, std::string& out) const {
  const Reference& r = ref();
  const int g = r.GeneRowOfTx(hit.t);
  for (size_t j = 0; j < r.geneColumns.size(); ++j) {
    out.push_back('\t');
    out.append(g < 0 || static_cast<size_t>(g) >= r.GeneTextCount(j) ? std::string_view("NA")
                                                                         : r.GeneText(j, g));
  }
}

size_t ChunkRows::AppendHitRows(const ChunkMapper& m, int slot, std::string_view lead,
                                double number, std::string_view id, int start, int end,
                                std::string_view tail, RowFormatter& f, std::string& out) const {
  const int d = m.RowOf(slot);
  const size_t from = d >= 0 ? m.Distinct().From(d) : 0, to = d >= 0 ? m.Distinct().To(d) : 0;
  auto lineStart = [&] {
    out.append(lead.data(), lead.size());
    out.push_back('\t');
    vantrel::appendInt(out, static_cast<int64_t>(number));
    out.push_back('\t');
    out.append(id.data(), id.size());
  };
  if (from == to) {
    lineStart();
    out.append(noHit_);
    AppendNearest(m, slot, out);
    out.append(tail.data(), tail.size());
    out.push_back('\n');
    return 1;
  }
  for (size_t h = from; h < to; ++h) {
    const Hit& hit = m.Distinct().HitAt(h);
    if (f.hitFrom[h] == SIZE_MAX) {
      f.hitFrom[h] = f.hitTexts.size();
      AppendHitText(hit, f.hitTexts);
      f.hitGenes[h] = f.hitTexts.size();
      AppendGeneText(hit, f.hitTexts);
      f.hitTo[h] = f.hitTexts.size();
    }
    lineStart();
    // The cells that depend on the probe's own positions are written for
    // each probe; the others are the hit's, kept for the probes sharing it.
    if (hitColumns_) {
      out.append(f.hitTexts, f.hitFrom[h], f.hitGenes[h] - f.hitFrom[h]);
      hitColumns_->Append(hit, start, end, out);
      out.append(f.hitTexts, f.hitGenes[h], f.hitTo[h] - f.hitGenes[h]);
    } else {
      out.append(f.hitTexts, f.hitFrom[h], f.hitTo[h] - f.hitFrom[h]);
    }
    AppendNearest(m, slot, out);
    out.append(tail.data(), tail.size());
    out.push_back('\n');
  }
  return to - from;
}

void ChunkRows::AppendCells(const ChunkMapper& m, int slot, RowFormatter& f, std::string& out) const {
  const int d = m.RowOf(slot);
  if (d < 0) {
    // No hit, or a group the reference lacks (never reduced): the row of a
    // probe without mappings.
    out.append(none_);
  } else {
    if (f.rowFrom[d] == SIZE_MAX) {
      f.rowFrom[d] = f.rowTexts.size();
      AppendRowText(m, d, f);
      f.rowTo[d] = f.rowTexts.size();
    }
    out.append(f.rowTexts, f.rowFrom[d], f.rowTo[d] - f.rowFrom[d]);
  }
  AppendNearest(m, slot, out);
}

void ChunkRows::AppendNearest(const ChunkMapper& m, int slot, std::string& out) const {
  if (!nearest_) return;
  const NearbyTx near = m.NearOf(slot);
  if (near.row < 0) {
    out.append("\tNA\tNA\tNA");
    return;
  }
  out.push_back('\t');
  out.append(ref().GeneId(near.row));
  out.push_back('\t');
  out.append(ref().TxName(near.row));
  out.push_back('\t');
  if (near.distance == vantrel::NA_INT)
    out.append("NA");
  else
    vantrel::appendInt(out, near.distance);
}


// The per-probe tx_region cell: per hit its tx_region text ("" where none),
// the texts of a location's hits (a run of hits of one gene, location type
// and exon or intron) joined by the first separator, the locations by the
// second (the location number as its text: transcripts share an exon's
// name); NA for a probe without hits.
void ChunkRows::AppendTail(const ChunkMapper& m, int slot, std::string_view chr, char strand,
                           int start, int end, RowFormatter& f, std::string& out) const {
  if (codingCell_) {
    const int d = m.RowOf(slot);
    const size_t from = d >= 0 ? m.Distinct().From(d) : 0, to = d >= 0 ? m.Distinct().To(d) : 0;
    out.push_back('\t');
    if (from == to) {
      out.append("NA");
    } else {
      const Reference& r = ref();
      for (size_t h = from; h < to; ++h) {
        const Hit& hit = m.Distinct().HitAt(h);
        if (h > from) {
          const Hit& before = m.Distinct().HitAt(h - 1);
          const bool within = hit.type == before.type &&
                              r.LocNumText(hit.num) == r.LocNumText(before.num) &&
                              r.GeneId(hit.t) == r.GeneId(before.t);
          out.append(within ? joinHits_ : joinLocations_);
        }
        out.append(hitColumns_->RegionText(hit, start, end));
      }
    }
  }
  if (!regions_.Empty()) regions_.Append(chr, strand, start, end, f.regionRows, out);
}

void HitColumnCells::Codes(const Hit& hit, int start, int end, int& tc, int& nc, int& type,
                           int& region, int& side) const {
  tc = hit.t + 1;
  nc = hit.num >= 0 ? hit.num + 1
       : hit.num == LOCNUM_FIRST_INTRON ? nExon_ + 1
       : hit.num == LOCNUM_INNER_INTRON ? nExon_ + 2 : vantrel::NA_INT;
  const int order = hit.type >= 0 && hit.type < LocationCodes::TEXT_COUNT
                        ? vantrel::kLocationOrderOf.of[hit.type] : -1;
  type = order < 0 ? vantrel::kLocationTypeCount : order + 1;
  context_.OfProbe(tc, type, nc, start, end, region, side);
}

void HitColumnCells::Ranks(int tc, int nc, int start, int end, int& rank, int& count) const {
  ranks_.Of(tc, nc, [&](int& s, int& e) {
    s = start;
    e = end;
  }, rank, count);
}

namespace {

// A rank from a 1-based level code (NA or out of range: the last entry).
int RankOf(const std::vector<int>& table, int code) {
  if (table.empty()) return vantrel::NA_INT;
  if (code == vantrel::NA_INT || code < 1 || static_cast<size_t>(code) > table.size() - 1) return table.back();
  return table[code - 1];
}

}  // namespace

void ChunkRows::SetBest(const BestRule* rule) {
  best_ = rule != nullptr;
  if (!best_) return;
  if (!hitColumns_) fail("internal error: best rows need the per-hit columns");
  rule_ = *rule;
  const BestRule& r = rule_;
  const size_t nc = r.classes.size();
  if (nc == 0 || r.kind.size() != nc || r.label.size() != nc || r.regionSet.size() != nc ||
      r.binRank.size() != r.edges.size() + 1 || r.regionRank.empty() || r.sideRank.empty())
    fail("internal error: the best-row rule's parts differ in length");
  for (size_t k = 0; k < nc; ++k)
    if (r.kind[k] < 0 || r.kind[k] > 4 || r.regionSet[k] < -1 ||
        r.regionSet[k] >= static_cast<int>(regions_.Sets()) || (r.kind[k] == 4) != (r.regionSet[k] >= 0))
      fail("internal error: the best-row rule's class %d is not one it can write", static_cast<int>(k + 1));
}

void ChunkRows::AppendNearestGenes(const ChunkMapper& m, int slot, std::string& out) const {
  const Reference& r = ref();
  const NearbyTx near = m.NearOf(slot);
  const int g = near.row < 0 ? -1 : r.GeneRowOfTx(near.row);
  for (size_t j = 0; j < r.geneColumns.size(); ++j) {
    out.push_back('\t');
    out.append(g < 0 || static_cast<size_t>(g) >= r.GeneTextCount(j) ? std::string_view("NA")
                                                                         : r.GeneText(j, g));
  }
}

// The best hit is that of the smallest class rank, then of the smallest
// |TSS distance| (NA: largest), then of the transcript first in the
// annotation (as Vantrel_bestHits chooses); a region set listed above it
// wins over it.
void ChunkRows::AppendBest(const ChunkMapper& m, int slot, std::string_view id,
                           std::string_view chr, char strand, int ownStart, int ownEnd,
                           int start, int end, RowFormatter& f, std::string& out) const {
  const BestRule& rule = rule_;
  const Reference& r = ref();
  const HitColumnCells& cells = *hitColumns_;
  const int d = m.RowOf(slot);
  const size_t from = d >= 0 ? m.Distinct().From(d) : 0, to = d >= 0 ? m.Distinct().To(d) : 0;
  size_t pick = SIZE_MAX;
  int bestRank = vantrel::NA_INT, bestDistance = vantrel::NA_INT, bestRegion = vantrel::NA_INT, bestSide = vantrel::NA_INT;
  int bestTc = 0, bestNc = vantrel::NA_INT;
  int64_t bestAbs = 0;
  const int64_t a = std::min(start, end), b = std::max(start, end);
  for (size_t h = from; h < to; ++h) {
    const Hit& hit = m.Distinct().HitAt(h);
    int tc, nc, type, region, side;
    cells.Codes(hit, start, end, tc, nc, type, region, side);
    // The distance from the transcript's TSS, signed by the transcript's
    // direction.
    int dist = vantrel::NA_INT;
    const int t = hit.t;
    const bool plus = txStrandView_[t] == "+";
    const int64_t last = static_cast<int64_t>(txEndAt_[t]) + endShift_;
    if (txStartAt_[t] != vantrel::NA_INT && txEndAt_[t] != vantrel::NA_INT && last > INT_MIN && last <= INT_MAX) {
      const int64_t site = plus ? txStartAt_[t] : last;
      int64_t gap = 0;
      if (site < a) gap = a - site;
      else if (site > b) gap = site - b;
      const int64_t v = ((a > site) == plus) ? gap : -gap;
      if (v > INT_MIN && v <= INT_MAX) dist = static_cast<int>(v);
    }
    if (type < 1 || static_cast<size_t>(type) > rule.typeRank.size()) continue;
    int rank = rule.typeRank[type - 1];
    if (rank == 0) {
      rank = RankOf(rule.regionRank, region);
    } else if (rank == -1) {
      size_t k = 0;
      if (dist == vantrel::NA_INT) {
        k = rule.edges.size();
      } else {
        const int64_t ad = std::llabs(static_cast<long long>(dist));
        while (k < rule.edges.size() && ad > rule.edges[k]) ++k;
      }
      rank = rule.binRank[k];
    } else if (rank == -2) {
      rank = RankOf(rule.sideRank, side);
    }
    if (rank == vantrel::NA_INT) continue;
    const int64_t ad = dist == vantrel::NA_INT ? std::numeric_limits<int64_t>::max()
                                          : std::llabs(static_cast<long long>(dist));
    const bool better = pick == SIZE_MAX || rank < bestRank ||
                        (rank == bestRank && (ad < bestAbs || (ad == bestAbs && tc < bestTc)));
    if (better) {
      pick = h;
      bestRank = rank;
      bestDistance = dist;
      bestAbs = ad;
      bestTc = tc;
      bestNc = nc;
      bestRegion = region;
      bestSide = side;
    }
  }
  // The region sets' hits; one listed above the best hit wins over it.
  const size_t nSets = regions_.Sets();
  f.setHit.assign(nSets, 0);
  f.setIds.resize(nSets);
  for (size_t s = 0; s < nSets; ++s)
    f.setHit[s] = regions_.HitsOf(s, chr, strand, start, end, f.regionRows, f.setIds[s]);
  const int nClasses = static_cast<int>(rule.classes.size());
  for (int k = 0; k < nClasses; ++k) {
    const int s = rule.regionSet[k];
    if (s < 0 || !f.setHit[s] || (bestRank != vantrel::NA_INT && bestRank <= k + 1)) continue;
    bestRank = k + 1;
    pick = SIZE_MAX;
  }
  const int at = bestRank == vantrel::NA_INT ? nClasses : bestRank;
  const bool picked = pick != SIZE_MAX;
  const Hit* hit = picked ? &m.Distinct().HitAt(pick) : nullptr;
  int rank = vantrel::NA_INT, count = vantrel::NA_INT;
  if (picked) cells.Ranks(bestTc, bestNc, start, end, rank, count);

  auto cell = [&](std::string_view x) {
    out.push_back('\t');
    out.append(x.data(), x.size());
  };
  auto number = [&](int x) {
    out.push_back('\t');
    if (x == vantrel::NA_INT)
      out.append("NA");
    else
      vantrel::appendInt(out, x);
  };
  cell(id);
  cell(chr);
  number(ownStart);
  number(ownEnd);
  out.push_back('\t');
  out.push_back(strand);
  // The annotation text.
  const int kind = rule.kind[at - 1];
  out.push_back('\t');
  out.append(rule.label[at - 1]);
  if (kind == 4) {
    const int s = rule.regionSet[at - 1];
    out.append(" (");
    out.append(f.setHit[s] ? std::string_view(f.setIds[s]) : std::string_view("NA"));
    out.push_back(')');
  } else if (kind > 0) {
    out.append(" (");
    out.append(picked ? r.TxName(hit->t) : std::string_view("NA"));
    out.push_back('/');
    out.append(picked ? r.GeneId(hit->t) : std::string_view("NA"));
    if (kind != 3 && rank != vantrel::NA_INT) {
      out.append(kind == 2 ? ", intron " : ", exon ");
      vantrel::appendInt(out, rank);
      out.append(" of ");
      if (count == vantrel::NA_INT)
        out.append("NA");
      else
        vantrel::appendInt(out, count);
    }
    out.push_back(')');
  }
  cell(rule.classes[at - 1]);
  if (picked) {
    cell(vantrel::typeText(hit->type));
    if (hit->num >= 0 || hit->num == LOCNUM_FIRST_INTRON || hit->num == LOCNUM_INNER_INTRON)
      cell(r.LocNumText(hit->num));
    else
      cell("NA");
    cell(cells.RegionLevel(bestRegion));
    number(rank);
    number(count);
    cell(cells.SideLevel(bestSide));
    cell(r.GeneId(hit->t));
    AppendGeneText(*hit, out);
    cell(r.TxName(hit->t));
    cell(txStrandView_[hit->t]);
    number(txStartAt_[hit->t]);
    const int64_t last = static_cast<int64_t>(txEndAt_[hit->t]) + endShift_;
    number(last > INT_MIN && last <= INT_MAX ? static_cast<int>(last) : vantrel::NA_INT);
    cell(cells.TypeOf(hit->t));
    number(bestDistance);
  } else {
    cell(at == nClasses ? "intragenic" : "NA");
    out.append("\tNA\tNA\tNA\tNA\tNA\tNA");
    for (size_t j = 0; j < r.geneColumns.size(); ++j) out.append("\tNA");
    out.append("\tNA\tNA\tNA\tNA\tNA\tNA");
  }
  for (size_t s = 0; s < nSets; ++s) {
    if (f.setHit[s]) {
      cell("TRUE");
      cell(f.setIds[s]);
    } else {
      out.append("\tFALSE\tNA");
    }
  }
  if (nearest_) {
    AppendNearest(m, slot, out);
    AppendNearestGenes(m, slot, out);
  }
}
