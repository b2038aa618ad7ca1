// Writing a chunk's rows as text from a mapper's distinct rows and hits.
#include "ChunkRows.h"

#include <climits>

#include "Numbers.h"

ChunkRows::ChunkRows(const Annotator& engine)
    : ref_(&engine.ref()), order_(engine.keyOrder), endShift_(engine.options.endShift),
      nearest_(engine.options.nearest), perHit_(engine.options.hitRows) {
  const Reference& r = ref();
  const size_t nTx = r.TranscriptCount(), nCols = r.geneColumns.size();
  txStrandView_.resize(nTx);
  for (size_t t = 0; t < nTx; ++t)
    txStrandView_[t] = vantrel::textOf(STRING_ELT(r.txStrand, static_cast<R_xlen_t>(t)));
  txStartAt_ = INTEGER(r.txStart);
  txEndAt_ = INTEGER(r.txEnd);
  none_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA";
  none_.append(nCols, '\t');
  noHit_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA\tNA";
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
// tx_strand, then the gene columns, as the per-hit result gives them.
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
  const int g = r.GeneRowOfTx(t);
  for (size_t j = 0; j < r.geneColumns.size(); ++j) {
    out.push_back('\t');
    out.append(g < 0 || g >= r.geneColumns[j].size() ? std::string_view("NA") : r.GeneText(j, g));
  }
}

size_t ChunkRows::AppendHitRows(const ChunkMapper& m, int slot, std::string_view lead, double number,
                                     std::string_view id, RowFormatter& f, std::string& out) const {
  const int d = m.RowOf(slot);
  const size_t from = d >= 0 ? m.Distinct().From(d) : 0, to = d >= 0 ? m.Distinct().To(d) : 0;
  auto start = [&] {
    out.append(lead.data(), lead.size());
    out.push_back('\t');
    vantrel::appendInt(out, static_cast<int64_t>(number));
    out.push_back('\t');
    out.append(id.data(), id.size());
  };
  if (from == to) {
    start();
    out.append(noHit_);
    AppendNearest(m, slot, out);
    out.push_back('\n');
    return 1;
  }
  for (size_t h = from; h < to; ++h) {
    if (f.hitFrom[h] == SIZE_MAX) {
      f.hitFrom[h] = f.hitTexts.size();
      AppendHitText(m.Distinct().HitAt(h), f.hitTexts);
      f.hitTo[h] = f.hitTexts.size();
    }
    start();
    out.append(f.hitTexts, f.hitFrom[h], f.hitTo[h] - f.hitFrom[h]);
    AppendNearest(m, slot, out);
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
  if (near.distance == NA_INTEGER)
    out.append("NA");
  else
    vantrel::appendInt(out, near.distance);
}

