// The reference of a run: the transcript, exon, gene and group tables as
// SetData reads them, their texts as views, and the arrays prepared from
// them (windows, flat exon lists, the groups' window indexes), kept between
// runs on the same tables (ArrayCache.cpp). Built once by Build, with every
// look-up the run needs (ReferenceNeeds), and only read afterwards: the
// engine holds it as a `const Reference&`, and that is what worker threads
// are given. Its text reads for workers (GeneId, TxName, ExonId,
// LocNumText) are views made while it was built, and its indexes are
// complete, so nothing a const reader calls reaches R or changes it.
//
// The one change after building is the hand-over of the mapping arrays to
// the next run (ReleaseMappingArrays), by their owner once the run is done.
//
// "Row" here is a row of one of the tables: a transcript row, exon row,
// group row or gene row (0-based).
#ifndef VANTREL_REFERENCE_H
#define VANTREL_REFERENCE_H

#include <Rcpp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LocationTypes.h"
#include "NameIndex.h"
#include "RunArgs.h"
#include "Strings.h"
#include "WindowIndex.h"
#include "Windows.h"

namespace vantrel {
struct MappingArrays;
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

class Reference {
 public:
  Reference();
  ~Reference() { ReleaseMappingArrays(); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;

  // Reads and checks the tables (every length rule, the exon lists' rows,
  // the groups' ranges), makes the text views, and prepares the windows and
  // exon arrays, or takes them from the last run when they were made from
  // the same vectors. The gene index is made always,
  // the others as `needs` asks.
  void Build(const ReferenceArgs& args, const ReferenceNeeds& needs);

  Rcpp::CharacterVector txStrand;                // "+" is the plus strand, anything else minus
  // Texts of the reference tables are read from their R strings, which the
  // *Text vectors hold; no copy is made per run.
  Rcpp::CharacterVector txGeneIdText;
  Rcpp::CharacterVector txNameText;
  size_t TranscriptCount() const { return transcriptCount_; }
  std::string_view GeneId(int t) const { return geneIdAt_[t]; }
  std::string_view TxName(int t) const { return txNameAt_[t]; }
  // The gene row of transcript row t's gene id (-1 none).
  int GeneRowOfTx(int t) const { return txGeneRow_[t]; }
  // Gene column j's text in gene row g ("NA" for an NA value).
  std::string_view GeneText(size_t j, int g) const { return geneTextAt_[j][g]; }
  // The number of rows of gene column j, read without the R API (safe on
  // any thread).
  size_t GeneTextCount(size_t j) const { return geneTextAt_[j].size(); }
  Rcpp::CharacterVector txChr;
  Rcpp::CharacterVector txGroup;
  Rcpp::IntegerVector txStart;
  Rcpp::IntegerVector txEnd;
  // The arrays from here to groupWindows are only needed while probes are
  // mapped; ReleaseMappingArrays hands them on to the next run.
  std::vector<TranscriptWindows> windows;        // per transcript row
  Rcpp::CharacterVector exonIdText;
  Rcpp::IntegerVector exonStart;
  Rcpp::IntegerVector exonEnd;
  // Exon lists, all in one array: transcript row t lists the 0-based exon
  // rows exonRows[exonFrom[t] .. exonFrom[t + 1]).
  std::vector<int> exonRows;
  std::vector<size_t> exonFrom;
  // Per group row, built by Build when asked for (or kept from the last
  // run); kept with the other prepared arrays.
  std::vector<WindowIndex> groupWindows;
  // What the mapping arrays were made from: the reference vectors (held by
  // `preparedHolder`, an R list kept from the garbage collector) and the
  // numbers that shape them. Valid once Build has checked them all.
  struct PreparedKey {
    enum { VECTORS = 10 };
    SEXP vectors[VECTORS];
    int params[6];  // the four window sizes, the promoter's downstream reach, clampWindows
    bool operator==(const PreparedKey& o) const {
      return std::equal(vectors, vectors + VECTORS, o.vectors) &&
             std::equal(params, params + 6, o.params);
    }
  };
  PreparedKey preparedKey{};
  bool preparedValid = false;
  SEXP preparedHolder = R_NilValue;
  size_t ExonCount(int t) const { return exonFrom[t + 1] - exonFrom[t]; }
  std::string_view ExonId(int e) const { return exonIdAt_[e]; }
  // The text of a location number: an exon row's identifier, or a LOCNUM_*
  // code's text.
  std::string_view LocNumText(int num) const {
    return num >= 0 ? ExonId(num) : std::string_view(vantrel::numCodeText(num));
  }
  Rcpp::CharacterVector groupName;
  Rcpp::IntegerVector groupFirst;                // 0-based transcript row, inclusive
  Rcpp::IntegerVector groupLast;                 // 0-based transcript row, inclusive
  std::unordered_map<std::string, int> groupIndex;
  // Name look-ups, made by Build.
  NameIndex txIndex;                             // transcript name -> first row; when asked for
  NameIndex geneIndex;                           // gene id -> first gene row
  Rcpp::CharacterVector geneColumnNames;         // element 0 is not used
  Rcpp::CharacterVector geneEntrezId;
  std::vector<Rcpp::CharacterVector> geneColumns;
  std::vector<std::string> separators;           // [0] joins merged transcript names, [1] joins mappings

  // Takes the mapping arrays the last run left, so that their memory is
  // written again rather than handed out fresh by the system; and leaves
  // them for the next run once the mapping is done. Their contents are
  // always rewritten in full before use.
  void TakeMappingArrays();
  void ReleaseMappingArrays();

 private:
  void BuildGeneIndex();
  void BuildTxIndex();
  void BuildTextViews();
  void PrepareWindows(const std::vector<int>& params, bool clampWindows);
  void PrepareExons(const Rcpp::List& lists);
  friend struct vantrel::MappingArrays;
  // Views of every gene id (per transcript row) and exon id (per exon row),
  // shared with the prepared arrays kept for the next run when they view
  // the strings of the key's own vectors (`viewsValid`), which the holder
  // keeps alive; this reference keeps its share for the lazy cells.
  std::shared_ptr<std::vector<std::string_view> > geneIdView, exonIdView;
  bool viewsValid = false;
  const std::string_view* geneIdAt_ = nullptr;
  std::vector<std::string_view> txNameAt_;
  std::vector<int> txGeneRow_;
  std::vector<std::vector<std::string_view> > geneTextAt_;
  const std::string_view* exonIdAt_ = nullptr;
  size_t transcriptCount_ = 0;
};

#endif  // VANTREL_REFERENCE_H
