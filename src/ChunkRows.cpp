// Writing a chunk's rows as text from a mapper's distinct rows and hits.
#include "ChunkRows.h"

#include <climits>

#include "Numbers.h"

namespace {

SEXP SpecPart(SEXP spec, R_xlen_t k) {
  if (TYPEOF(spec) != VECSXP || XLENGTH(spec) != 8)
    Rcpp::stop("internal error: the per-hit column set-up must be a list of 8");
  return VECTOR_ELT(spec, k);
}

// Each element of a character vector as its text ("NA" for NA).
std::vector<std::string> Texts(SEXP x, const char* what) {
  if (TYPEOF(x) != STRSXP) Rcpp::stop("internal error: %s must be text", what);
  std::vector<std::string> out(static_cast<size_t>(XLENGTH(x)));
  for (R_xlen_t k = 0; k < XLENGTH(x); ++k) out[k] = vantrel::charText(STRING_ELT(x, k));
  return out;
}

void AppendCode(std::string& out, int x) {
  out.push_back('\t');
  if (x == NA_INTEGER)
    out.append("NA");
  else
    vantrel::appendInt(out, x);
}

void AppendLevel(std::string& out, const std::vector<std::string>& levels, int code) {
  out.push_back('\t');
  if (code == NA_INTEGER || code < 1 || static_cast<size_t>(code) > levels.size())
    out.append("NA");
  else
    out.append(levels[code - 1]);
}

}  // namespace

HitColumnCells::HitColumnCells(SEXP spec)
    : ranks_(SpecPart(spec, 0), SpecPart(spec, 1), SpecPart(spec, 2), SpecPart(spec, 3),
             Rf_asLogical(SpecPart(spec, 4)) == TRUE, false),
      context_(SpecPart(spec, 5), SpecPart(spec, 6)),
      nExon_(static_cast<int>(ranks_.Exons())) {
  if (context_.Transcripts() != ranks_.Transcripts() || context_.Exons() != ranks_.Exons() ||
      context_.Alignment())
    Rcpp::stop("internal error: the coding context has %.0f transcripts and %.0f exons, the "
               "ranks %.0f and %.0f",
               static_cast<double>(context_.Transcripts()), static_cast<double>(context_.Exons()),
               static_cast<double>(ranks_.Transcripts()), static_cast<double>(ranks_.Exons()));
  regionText_ = Texts(context_.RegionLevels(), "the tx_region levels");
  sideText_ = Texts(context_.SideLevels(), "the flank_side levels");
  typeText_ = Texts(SpecPart(spec, 7), "the transcript types");
  if (static_cast<R_xlen_t>(typeText_.size()) != ranks_.Transcripts())
    Rcpp::stop("internal error: %.0f transcript types for %.0f transcripts",
               static_cast<double>(typeText_.size()), static_cast<double>(ranks_.Transcripts()));
}

void HitColumnCells::Append(const Hit& hit, int start, int end, std::string& out) const {
  // The codes of the in-memory per-hit rows: 1-based transcript row, exon
  // row + 1 (nExon + 1 before the first exon, nExon + 2 an inner intron),
  // the location type's factor code.
  const int tc = hit.t + 1;
  const int nc = hit.num >= 0 ? hit.num + 1
                 : hit.num == LOCNUM_FIRST_INTRON ? nExon_ + 1
                 : hit.num == LOCNUM_INNER_INTRON ? nExon_ + 2 : NA_INTEGER;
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

ChunkRows::ChunkRows(const Annotator& engine, SEXP hitColumns)
    : ref_(&engine.ref()), order_(engine.keyOrder), endShift_(engine.options.endShift),
      nearest_(engine.options.nearest), perHit_(engine.options.hitRows) {
  const Reference& r = ref();
  const size_t nTx = r.TranscriptCount(), nCols = r.geneColumns.size();
  txStrandView_.resize(nTx);
  for (size_t t = 0; t < nTx; ++t) txStrandView_[t] = r.TxStrand(static_cast<int>(t));
  txStartAt_ = r.txStart.data();
  txEndAt_ = r.txEnd.data();
  none_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA";
  none_.append(nCols, '\t');
  noHit_ = "\tNA\tNA\tintragenic\tNA\tNA\tNA\tNA";
  if (perHit_ && !Rf_isNull(hitColumns)) {
    hitColumns_.reset(new HitColumnCells(hitColumns));
    noHit_.append("\tNA\tNA\tNA\tNA\tNA");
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
                                RowFormatter& f, std::string& out) const {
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

