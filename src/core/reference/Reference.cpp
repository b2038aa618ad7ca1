// Building the reference step by step: the checks of its tables, the flat
// exon lists and the name indexes on them.
#include "Reference.h"

#include <climits>
#include <cstdint>

#include "Errors.h"
#include "LocationTypes.h"

ReferenceBuilder::ReferenceBuilder() : ref_(new Reference()) {}

void ReferenceBuilder::SetSettings(const std::vector<int>& params,
                                   std::vector<std::string> separators, bool clampWindows) {
  if (params.size() < 4)
    fail("region parameters: four values are needed (promoter, extension, upstream, downstream); %d given",
         static_cast<int>(params.size()));
  for (size_t k = 0; k < params.size() && k < 5; ++k)
    if (params[k] == vantrel::NA_INT) fail("region parameters: value %d is NA", static_cast<int>(k) + 1);
  if (separators.size() < 2) fail("separators: two are needed; %d given", static_cast<int>(separators.size()));
  params_ = params;
  clampWindows_ = clampWindows;
  ref_->separators = std::move(separators);
}

bool ReferenceBuilder::UsePrepared(const Reference::PreparedKey& key, bool keep) {
  Reference& r = *ref_;
  r.TakeMappingArrays();
  reuse_ = keep && r.preparedValid_ && r.preparedKey_ == key;
  if (!reuse_) {
    r.preparedValid_ = false;
    r.preparedSources_.reset();
  }
  return reuse_;
}

void ReferenceBuilder::SetTranscripts(vantrel::IntSpan start, vantrel::IntSpan end,
                                      std::vector<std::string_view> strand,
                                      std::vector<unsigned char> plus) {
  Reference& r = *ref_;
  r.txStart = start;
  r.txEnd = end;
  r.txStrandAt_ = std::move(strand);
  r.txPlus_ = std::move(plus);
  if (!reuse_) PrepareWindows();
}

void ReferenceBuilder::SetExons(vantrel::IntSpan start, vantrel::IntSpan end, size_t rows) {
  ref_->exonStart = start;
  ref_->exonEnd = end;
  ref_->exonRowCount_ = rows;
}

bool ReferenceBuilder::KeptIdViews(bool own) {
  Reference& r = *ref_;
  const size_t n = r.txPlus_.size(), nExon = r.exonRowCount_;
  const bool kept = reuse_ && r.viewsValid_ && own && r.geneIdView_ && r.exonIdView_ &&
                    r.geneIdView_->size() == n && r.exonIdView_->size() == nExon;
  r.viewsValid_ = own;
  if (kept) {
    r.geneIdAt_ = r.geneIdView_->data();
    r.exonIdAt_ = r.exonIdView_->data();
    r.transcriptCount_ = r.geneIdView_->size();
  }
  return kept;
}

void ReferenceBuilder::SetIdViews(std::vector<std::string_view> geneIds,
                                  std::vector<std::string_view> exonIds) {
  Reference& r = *ref_;
  // Fresh views: the kept ones may still be shared by lazy cells.
  r.geneIdView_ = std::make_shared<std::vector<std::string_view> >(std::move(geneIds));
  r.exonIdView_ = std::make_shared<std::vector<std::string_view> >(std::move(exonIds));
  r.geneIdAt_ = r.geneIdView_->data();
  r.exonIdAt_ = r.exonIdView_->data();
  r.transcriptCount_ = r.geneIdView_->size();
}

// The exons checked for NA positions: one pass without branches; the row is
// looked for only when one is NA.
void ReferenceBuilder::CheckExonPositions() const {
  const Reference& r = *ref_;
  const size_t nExon = r.exonRowCount_;
  const int na = vantrel::NA_INT;
  const int* es = r.exonStart.data();
  const int* ee = r.exonEnd.data();
  int any = 0;
  for (size_t k = 0; k < nExon; ++k) any |= (es[k] == na) | (ee[k] == na);
  if (any) {
    for (size_t k = 0; k < nExon; ++k) {
      if (es[k] == na) fail("exons: row %.0f has NA as start", k + 1.0);
      if (ee[k] == na) fail("exons: row %.0f has NA as end", k + 1.0);
    }
  }
}

void ReferenceBuilder::StartExonLists(size_t count) {
  Reference& r = *ref_;
  r.exonRows.clear();
  r.exonRows.reserve(r.exonRowCount_);
  r.exonFrom.assign(1, 0);
  r.exonFrom.reserve(count + 1);
}

void ReferenceBuilder::AppendExonList(const int* rows, size_t n) {
  Reference& r = *ref_;
  r.exonRows.insert(r.exonRows.end(), rows, rows + n);
  r.exonFrom.push_back(r.exonRows.size());
}

// Every row must index the exon table: one pass without branches, then the
// first bad row and its list are looked up for the message.
void ReferenceBuilder::CheckExonRows() const {
  const Reference& r = *ref_;
  const size_t nExon = r.exonRowCount_;
  const size_t total = r.exonRows.size();
  const int* rows = r.exonRows.data();
  const unsigned limit = nExon > INT_MAX ? 0x80000000u : static_cast<unsigned>(nExon);
  int any = 0;
  for (size_t k = 0; k < total; ++k) any |= static_cast<unsigned>(rows[k]) >= limit;
  if (any) {
    for (size_t k = 0; k < total; ++k) {
      if (static_cast<unsigned>(rows[k]) < limit) continue;
      const size_t j = static_cast<size_t>(
          std::upper_bound(r.exonFrom.begin(), r.exonFrom.end(), k) - r.exonFrom.begin()) - 1;
      fail("exon lists: element %.0f holds exon row %d, but the exon table has %.0f rows (exon rows count from 0)",
           j + 1.0, rows[k], static_cast<double>(nExon));
    }
  }
}

void ReferenceBuilder::SetGroups(std::vector<std::string_view> names, vantrel::IntSpan first,
                                 vantrel::IntSpan last) {
  Reference& r = *ref_;
  r.groupName_ = std::move(names);
  r.groupFirst = first;
  r.groupLast = last;
  const size_t nGroup = r.groupName_.size();
  const int64_t n = static_cast<int64_t>(r.txPlus_.size());
  const size_t nLists = r.exonFrom.size() - 1;
  r.groupIndex.reserve(nGroup);
  for (size_t k = 0; k < nGroup; ++k) {
    const std::string_view name = r.groupName_[k];
    r.groupIndex.emplace(std::string(name), static_cast<int>(k));
    const int from = first[k], to = last[k];
    if (from > to) continue;  // an empty group
    if (from < 0 || to >= n)
      fail("groups: row %.0f (\"%s\") spans transcript rows %d to %d, but the transcript table has %.0f rows",
           k + 1.0, std::string(name).c_str(), from, to, static_cast<double>(n));
    if (to >= static_cast<int64_t>(nLists))
      fail("groups: row %.0f (\"%s\") spans transcript rows %d to %d, but the exon lists have %.0f elements",
           k + 1.0, std::string(name).c_str(), from, to, static_cast<double>(nLists));
  }
  if (!reuse_) {
    r.groupWindows.resize(nGroup);
    for (WindowIndex& w : r.groupWindows) w.Clear();
  }
}

void ReferenceBuilder::KeepPrepared(const Reference::PreparedKey& key,
                                    std::shared_ptr<const void> sources) {
  Reference& r = *ref_;
  r.preparedSources_ = std::move(sources);
  r.preparedKey_ = key;
  r.preparedValid_ = true;
}

std::unique_ptr<Reference> ReferenceBuilder::Finish(
    const std::vector<std::string_view>& geneIds, std::vector<std::string> columnNames,
    std::vector<std::vector<std::string_view> > columns, std::vector<std::string_view> txNames,
    const ReferenceNeeds& needs) {
  Reference& r = *ref_;
  r.geneColumnNames = std::move(columnNames);
  r.geneColumns = std::move(columns);
  r.txNameAt_ = std::move(txNames);
  // The look-ups the run will read: made now, so that the reference is
  // complete once built. An index kept from the last run is built already.
  if (needs.groupIndexes)
    for (size_t g = 0; g < r.groupWindows.size(); ++g)
      if (!r.groupWindows[g].IsBuilt()) r.groupWindows[g].Build(r.windows, r.groupFirst[g], r.groupLast[g]);
  r.geneIndex.Reset(geneIds.size());
  for (size_t k = 0; k < geneIds.size(); ++k)
    r.geneIndex.Insert(geneIds[k].data(), geneIds[k].size(), static_cast<int>(k));
  // Each transcript row's gene row, so that the texts of a result row are
  // read by row.
  r.txGeneRow_.assign(r.transcriptCount_, -1);
  if (!r.geneColumns.empty())
    for (size_t t = 0; t < r.transcriptCount_; ++t) {
      const std::string_view id = r.geneIdAt_[t];
      r.txGeneRow_[t] = r.geneIndex.Find(id.data(), id.size());
    }
  if (needs.transcriptNames) {
    const int n = static_cast<int>(r.txNameAt_.size());
    r.txIndex.Reset(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const std::string_view name = r.TxName(i);
      r.txIndex.Insert(name.data(), name.size(), i);
    }
  }
  return std::move(ref_);
}
