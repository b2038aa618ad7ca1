// The texts of one result row's cells, made from the row's sorted hits (or
// from parts given one by one) over a const Reference, without R: what a
// worker thread can make for a chunk of probes, and what the R layer turns
// into R strings.
//
// The columns are CellColumns::COL_* in order, then the reference's gene
// columns. A row is one location per run of equal keys in its hits; a
// column's text is one value per location, joined by the reference's
// second separator, the transcript names of a location by the first.
#ifndef VANTREL_ROWTEXTS_H
#define VANTREL_ROWTEXTS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Hits.h"

class Reference;

// The fixed columns of a result row.
struct CellColumns {
  enum { COL_ENTREZ, COL_TXNAME, COL_LOCTYPE, COL_LOCNUM, COL_START, COL_END, COL_FIXED };
};

class RowTexts : public CellColumns {
 public:
  // One location of a row as its cells show it: the key parts, the
  // transcript's start and reported end, the gene row (-1 none) and the
  // transcript names [namesFrom, namesTo) of the names added.
  struct Part {
    std::string_view gene, type, num;
    int64_t start, end;
    int geneRow;
    size_t namesFrom, namesTo;
  };

  // Texts over `ref`, whose transcript ends are reported shifted by
  // `endShift`; the default is over no reference, to be replaced before use.
  RowTexts() = default;
  RowTexts(const Reference& ref, int endShift);

  // The parts of the row of hits[0, n) (sorted by key), whose runs of
  // equal keys begin at runStart[0, runs); only what columns [from, to)
  // show is looked up.
  void Describe(const Hit* hits, size_t n, const int* runStart, size_t runs, size_t from, size_t to);
  // Or the parts one by one: Clear, then AddName for each transcript name
  // of a part before AddPart (its namesFrom and namesTo are set here).
  void Clear();
  void AddName(std::string_view name) { names_.push_back(name); }
  void AddPart(Part part);
  // The texts of columns [from, to) of the row described, read by Text.
  void Join(size_t from, size_t to);
  const std::string& Text(size_t col) const { return text_[col]; }
  size_t Columns() const { return text_.size(); }
  int EndShift() const { return endShift_; }

 private:
  const Reference* ref_ = nullptr;
  int endShift_ = 0;
  std::vector<Part> parts_;
  std::vector<std::string_view> names_;
  size_t partNamesFrom_ = 0;
  std::vector<std::string> text_;  // per column
};

#endif  // VANTREL_ROWTEXTS_H
