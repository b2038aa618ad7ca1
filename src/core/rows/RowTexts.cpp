// Joining the parts of a result row into its cell texts.
#include "RowTexts.h"

#include "LocationTypes.h"
#include "Reference.h"
#include "Digits.h"

RowTexts::RowTexts(const Reference& ref, int endShift)
    : ref_(&ref), endShift_(endShift), text_(COL_FIXED + ref.geneColumns.size()) {}

void RowTexts::Clear() {
  parts_.clear();
  names_.clear();
  partNamesFrom_ = 0;
}

void RowTexts::AddPart(Part part) {
  part.namesFrom = partNamesFrom_;
  part.namesTo = names_.size();
  partNamesFrom_ = names_.size();
  parts_.push_back(part);
}

void RowTexts::Describe(const Hit* hits, size_t n, const int* runStart, size_t runs, size_t from,
                        size_t to) {
  const Reference& ref = *ref_;
  auto want = [&](size_t c) { return from <= c && c < to; };
  Clear();
  for (size_t r = 0; r < runs; ++r) {
    const size_t first = static_cast<size_t>(runStart[r]);
    const size_t last = r + 1 < runs ? static_cast<size_t>(runStart[r + 1]) : n;
    const Hit& f = hits[first];
    if (want(COL_TXNAME))
      for (size_t i = first; i < last; ++i) AddName(ref.TxName(hits[i].t));
    // Only the parts of the wanted columns are looked up: a column made
    // alone reads nothing of the others.
    AddPart(Part{want(COL_ENTREZ) ? ref.GeneId(f.t) : std::string_view(),
                 want(COL_LOCTYPE) ? std::string_view(vantrel::typeText(f.type)) : std::string_view(),
                 want(COL_LOCNUM) ? ref.LocNumText(f.num) : std::string_view(),
                 want(COL_START) ? ref.txStart[f.t] : 0,
                 want(COL_END) ? static_cast<int64_t>(ref.txEnd[f.t]) + endShift_ : 0,
                 to > COL_FIXED ? ref.GeneRowOfTx(f.t) : -1, 0, 0});
  }
}

void RowTexts::Join(size_t from, size_t to) {
  const Reference& ref = *ref_;
  const size_t nCols = ref.geneColumns.size();
  if (text_.size() < COL_FIXED + nCols) text_.resize(COL_FIXED + nCols);
  if (to > text_.size()) to = text_.size();
  auto want = [&](size_t c) { return from <= c && c < to; };
  for (size_t c = from; c < to; ++c) text_[c].clear();
  const std::string& sep = ref.separators[1];
  for (size_t r = 0; r < parts_.size(); ++r) {
    const Part& p = parts_[r];
    if (r) for (size_t c = from; c < to; ++c) text_[c].append(sep);
    if (want(COL_ENTREZ)) text_[COL_ENTREZ].append(p.gene);
    if (want(COL_TXNAME)) {
      for (size_t i = p.namesFrom; i < p.namesTo; ++i) {
        if (i > p.namesFrom) text_[COL_TXNAME].append(ref.separators[0]);
        text_[COL_TXNAME].append(names_[i]);
      }
    }
    if (want(COL_LOCTYPE)) text_[COL_LOCTYPE].append(p.type);
    if (want(COL_LOCNUM)) text_[COL_LOCNUM].append(p.num);
    if (want(COL_START)) vantrel::appendInt(text_[COL_START], p.start);
    if (want(COL_END)) vantrel::appendInt(text_[COL_END], p.end);
    for (size_t j = 0; j < nCols; ++j) {
      if (!want(COL_FIXED + j)) continue;
      text_[COL_FIXED + j].append(p.geneRow < 0 ? std::string_view("NA") : ref.GeneText(j, p.geneRow));
    }
  }
}
