// The mapping arrays kept between runs: at most one set, keyed on the
// reference vectors they were made from.
#include "ArrayCache.h"

#include <memory>

#include "Reference.h"

namespace vantrel {
// The mapping arrays one finished run left for the next, with what they
// were made from: at most one set, and none larger than a cap. A run on the
// same reference vectors and windows finds them made and checked already;
// any other run rewrites them in full, in memory the system need not hand
// out again. R runs the engine on one thread only.
//
// Holding the reference vectors (`sources`, which the reference's builder
// made: from R, a preserved list of them) keeps them alive, so no other vector can take their address, and shared, so R copies
// a vector before any change made through R code: the same addresses mean
// the same contents. Only changes made in place by reference (data.table's
// set() and `:=`) get past this; ReferenceFromR keeps nothing for tables of
// class data.table.
struct MappingArrays {
  std::vector<TranscriptWindows> windows;
  std::vector<int> exonRows;
  std::vector<size_t> exonFrom;
  std::vector<WindowIndex> groupWindows;
  std::shared_ptr<std::vector<std::string_view> > geneIdView, exonIdView;
  bool viewsValid = false;
  Reference::PreparedKey key{};
  bool valid = false;
  std::shared_ptr<const void> sources;
  void Swap(Reference& a) {
    a.windows.swap(windows);
    a.exonRows.swap(exonRows);
    a.exonFrom.swap(exonFrom);
    a.groupWindows.swap(groupWindows);
    // The views are shared, not swapped: the reference keeps its own
    // (lazy cells read them after the run) unless it takes the kept ones.
    ShareViews(a.geneIdView_, geneIdView);
    ShareViews(a.exonIdView_, exonIdView);
    std::swap(a.viewsValid_, viewsValid);
    std::swap(a.preparedKey_, key);
    std::swap(a.preparedValid_, valid);
    a.preparedSources_.swap(sources);
  }
  static void ShareViews(std::shared_ptr<std::vector<std::string_view> >& mine,
                         std::shared_ptr<std::vector<std::string_view> >& kept) {
    std::shared_ptr<std::vector<std::string_view> > taken = kept;
    kept = mine;
    if (taken) mine = taken;
  }
  size_t Bytes() const {
    size_t b = sizeof(TranscriptWindows) * windows.capacity() +
               sizeof(int) * exonRows.capacity() + sizeof(size_t) * exonFrom.capacity() +
               sizeof(std::string_view) * ((geneIdView ? geneIdView->capacity() : 0) +
                                           (exonIdView ? exonIdView->capacity() : 0));
    for (const WindowIndex& w : groupWindows) b += w.Bytes();
    return b;
  }
  static std::unique_ptr<MappingArrays>& Spare() {
    static std::unique_ptr<MappingArrays> spare;
    return spare;
  }
};

}  // namespace vantrel

void Reference::TakeMappingArrays() {
  std::unique_ptr<vantrel::MappingArrays>& spare = vantrel::MappingArrays::Spare();
  if (!spare) return;
  preparedSources_.reset();
  spare->Swap(*this);
  spare.reset();
}

void Reference::ReleaseMappingArrays() {
  std::unique_ptr<vantrel::MappingArrays>& spare = vantrel::MappingArrays::Spare();
  std::unique_ptr<vantrel::MappingArrays> mine(new (std::nothrow) vantrel::MappingArrays());
  if (!mine) {
    // The destructor frees the arrays; the sources go now.
    preparedValid_ = false;
    preparedSources_.reset();
    return;
  }
  mine->Swap(*this);
  // Kept unless another run's set is kept already, or it is empty or large;
  // otherwise freed here.
  const size_t bytes = mine->Bytes();
  if (!spare && bytes > 0 && bytes <= (size_t(256) << 20)) {
    spare = std::move(mine);
  } else {
    mine->sources.reset();
  }
}

namespace vantrel {
void dropSpareMappingArrays() {
  std::unique_ptr<MappingArrays>& spare = MappingArrays::Spare();
  if (spare) spare->sources.reset();
  spare.reset();
}
}  // namespace vantrel
