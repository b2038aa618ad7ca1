// The reference of a run: the transcript, exon, gene and group tables as
// SetData reads them, their texts as views, and the arrays prepared from
// them (windows, flat exon lists, the groups' window indexes), kept between
// runs on the same tables (ArrayCache.cpp). Plain C++: its columns are
// spans and views of memory that its owner keeps alive (ReferenceFromR
// holds the R vectors they view), and its identities of source vectors are
// plain addresses.
//
// Made by a ReferenceBuilder, which checks the tables step by step, and
// only read afterwards: the engine holds it as a `const Reference&`, and
// that is what worker threads are given. Its indexes are complete once
// built, so nothing a const reader calls changes it.
//
// The one change after building is the hand-over of the mapping arrays to
// the next run (ReleaseMappingArrays), by its owner once the run is done.
//
// "Row" here is a row of one of the tables: a transcript row, exon row,
// group row or gene row (0-based).
#ifndef VANTREL_REFERENCE_H
#define VANTREL_REFERENCE_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LocationTypes.h"
#include "NameIndex.h"
#include "WindowIndex.h"
#include "Windows.h"

namespace vantrel {
struct MappingArrays;

// The integer that marks a missing value (R's NA_integer_).
constexpr int NA_INT = INT_MIN;

// A read-only run of ints held by someone else.
class IntSpan {
 public:
  IntSpan() = default;
  IntSpan(const int* p, size_t n) : p_(p), n_(n) {}
  int operator[](size_t i) const { return p_[i]; }
  size_t size() const { return n_; }
  const int* data() const { return p_; }
  const int* begin() const { return p_; }
  const int* end() const { return p_ + n_; }

 private:
  const int* p_ = nullptr;
  size_t n_ = 0;
};
}  // namespace vantrel

// What a run needs built besides the tables and windows.
struct ReferenceNeeds {
  bool clampWindows = false;     // window bounds beyond the 32-bit range held at its ends
  bool groupIndexes = false;     // every group's window index (the location variant's search)
  bool transcriptNames = false;  // transcript name -> row (names read from alignments)
};

// The promoter window's reach downstream of the TSS: the fifth region
// parameter when given, else the first (the window is then symmetric).
int PromoterDownstream(const std::vector<int>& params);

class ReferenceBuilder;

class Reference {
 public:
  // An empty reference (no rows in any table).
  Reference() = default;
  ~Reference() { ReleaseMappingArrays(); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  size_t TranscriptCount() const { return transcriptCount_; }
  std::string_view GeneId(int t) const { return geneIdAt_[t]; }
  std::string_view TxName(int t) const { return txNameAt_[t]; }
  std::string_view TxStrand(int t) const { return txStrandAt_[t]; }
  // "+" is the plus strand, any other text the minus strand.
  bool IsPlus(int t) const { return txPlus_[t] != 0; }
  // The gene row of transcript row t's gene id (-1 none).
  int GeneRowOfTx(int t) const { return txGeneRow_[t]; }
  // Gene column j's text in gene row g ("NA" for an NA value).
  std::string_view GeneText(size_t j, int g) const { return geneColumns[j][g]; }
  size_t GeneTextCount(size_t j) const { return geneColumns[j].size(); }
  vantrel::IntSpan txStart;
  vantrel::IntSpan txEnd;
  // The arrays from here to groupWindows are only needed while probes are
  // mapped; ReleaseMappingArrays hands them on to the next run.
  std::vector<TranscriptWindows> windows;        // per transcript row
  vantrel::IntSpan exonStart;
  vantrel::IntSpan exonEnd;
  // Exon lists, all in one array: transcript row t lists the 0-based exon
  // rows exonRows[exonFrom[t] .. exonFrom[t + 1]).
  std::vector<int> exonRows;
  std::vector<size_t> exonFrom;
  // Per group row, built when asked for (or kept from the last run); kept
  // with the other prepared arrays.
  std::vector<WindowIndex> groupWindows;
  // What the mapping arrays were made from: the addresses of the reference
  // vectors (kept alive by `preparedSources`, which the builder's caller
  // gives) and the numbers that shape them.
  struct PreparedKey {
    enum { VECTORS = 10 };
    const void* vectors[VECTORS];
    int params[6];  // the four window sizes, the promoter's downstream reach, clampWindows
    bool operator==(const PreparedKey& o) const {
      return std::equal(vectors, vectors + VECTORS, o.vectors) &&
             std::equal(params, params + 6, o.params);
    }
  };
  size_t ExonCount(int t) const { return exonFrom[t + 1] - exonFrom[t]; }
  size_t ExonRowCount() const { return exonRowCount_; }
  std::string_view ExonId(int e) const { return exonIdAt_[e]; }
  // The text of a location number: an exon row's identifier, or a LOCNUM_*
  // code's text.
  std::string_view LocNumText(int num) const {
    return num >= 0 ? ExonId(num) : std::string_view(vantrel::numCodeText(num));
  }
  size_t GroupCount() const { return groupName_.size(); }
  std::string_view GroupName(int g) const { return groupName_[g]; }
  vantrel::IntSpan groupFirst;                   // 0-based transcript row, inclusive
  vantrel::IntSpan groupLast;                    // 0-based transcript row, inclusive
  std::unordered_map<std::string, int> groupIndex;
  // Name look-ups.
  NameIndex txIndex;                             // transcript name -> first row; when asked for
  NameIndex geneIndex;                           // gene id -> first gene row
  // The extra gene columns: their names, and per column the text of every
  // gene row.
  std::vector<std::string> geneColumnNames;
  std::vector<std::vector<std::string_view> > geneColumns;
  std::vector<std::string> separators;           // [0] joins merged transcript names, [1] joins mappings

  // Leaves the mapping arrays for the next run once the mapping is done, so
  // that their memory is written again rather than handed out fresh by the
  // system. Their contents are always rewritten in full before use.
  void ReleaseMappingArrays();

 private:
  friend class ReferenceBuilder;
  friend struct vantrel::MappingArrays;
  void TakeMappingArrays();

  PreparedKey preparedKey_{};
  bool preparedValid_ = false;
  std::shared_ptr<const void> preparedSources_;
  // Views of every gene id (per transcript row) and exon id (per exon row),
  // shared with the prepared arrays kept for the next run when they view
  // the strings of the key's own vectors (`viewsValid_`), which the sources
  // keep alive; this reference keeps its share for the lazy cells.
  std::shared_ptr<std::vector<std::string_view> > geneIdView_, exonIdView_;
  bool viewsValid_ = false;
  const std::string_view* geneIdAt_ = nullptr;
  const std::string_view* exonIdAt_ = nullptr;
  std::vector<std::string_view> txNameAt_;
  std::vector<std::string_view> txStrandAt_;
  std::vector<unsigned char> txPlus_;
  std::vector<int> txGeneRow_;
  std::vector<std::string_view> groupName_;
  size_t transcriptCount_ = 0;
  size_t exonRowCount_ = 0;
};

// Builds a Reference from plain columns, in the order of its steps, each
// checking what it is given (every length rule is its caller's, who reads
// the tables). A step's views must stay valid as long as the reference.
class ReferenceBuilder {
 public:
  ReferenceBuilder();
  // The region parameters and separators, checked.
  void SetSettings(const std::vector<int>& params, std::vector<std::string> separators,
                   bool clampWindows);
  // Takes the arrays the last run left and says whether they were made from
  // `key`'s vectors (given `keep`, that they may be kept at all): then they
  // are used as they are, else they are made afresh.
  bool UsePrepared(const Reference::PreparedKey& key, bool keep);
  // The transcripts' span and strand (per row its text and whether it is
  // "+"); their windows unless prepared.
  void SetTranscripts(vantrel::IntSpan start, vantrel::IntSpan end,
                      std::vector<std::string_view> strand, std::vector<unsigned char> plus);
  // The exons' span.
  void SetExons(vantrel::IntSpan start, vantrel::IntSpan end, size_t rows);
  // Whether the gene and exon id views kept with the prepared arrays serve
  // (`own`: the ids are the key's own vectors); else SetIdViews gives them.
  bool KeptIdViews(bool own);
  void SetIdViews(std::vector<std::string_view> geneIds, std::vector<std::string_view> exonIds);
  // The exon lists, one per transcript row (only when not prepared): the
  // exons' positions are checked first, then the lists appended one by
  // one, then their rows checked against the exon table.
  void CheckExonPositions() const;
  void StartExonLists(size_t count);
  void AppendExonList(const int* rows, size_t n);
  void CheckExonRows() const;
  // The groups: name and transcript range of each, checked against the
  // transcript table and the exon lists.
  void SetGroups(std::vector<std::string_view> names, vantrel::IntSpan first,
                 vantrel::IntSpan last);
  // Marks the prepared arrays as made from `key`, which `sources` keeps
  // alive (none: they are not kept).
  void KeepPrepared(const Reference::PreparedKey& key, std::shared_ptr<const void> sources);
  // The gene ids and the extra gene columns (their names and per gene row
  // texts), then the look-ups `needs` asks for.
  std::unique_ptr<Reference> Finish(const std::vector<std::string_view>& geneIds,
                                    std::vector<std::string> columnNames,
                                    std::vector<std::vector<std::string_view> > columns,
                                    std::vector<std::string_view> txNames,
                                    const ReferenceNeeds& needs);

 private:
  void PrepareWindows();
  std::unique_ptr<Reference> ref_;
  std::vector<int> params_;
  bool clampWindows_ = false;
  bool reuse_ = false;
};

#endif  // VANTREL_REFERENCE_H
