// The Mapping-record operations: a layer over the engine that speaks in
// texts where the engine speaks in numbers. DoGeneMapping_* classify a
// probe against one transcript into a Mapping record, MappingToResult
// reduces a probe's records to its result row, and the GetMapping_* of
// LocationMappingRecords and AlignmentMappingRecords run the mapping styles in them. They
// use the engine's kernels, its built reference, its input (each probe's
// candidate transcripts, each usable alignment line) and its result
// columns, and hold their own std::string copies of the reference's texts;
// the engine's own mapping styles never call them. A run takes this layer
// when its options ask for records (Driver.h); the tests hold its rows to
// the engine's. splitString, the field cutter in strings, is held to the
// stream's Cutter the same way (cutFields).
#ifndef VANTREL_MAPPINGRECORDS_H
#define VANTREL_MAPPINGRECORDS_H

#include <Rcpp.h>

#include <string>
#include <vector>

#include "Reference.h"
#include "RowTexts.h"

class Annotator;
class ByAlignment;
class ByLocation;
namespace vantrel {
struct Location;
}  // namespace vantrel

// One assignment of a probe to a transcript, in texts.
struct Mapping {
  std::string key;       // entrezid + loctype + locnum; fixed at construction
  std::string entrezid;
  std::string loctype;
  std::string locnum;
  int start;             // the transcript's start, not the probe's
  int end;               // the transcript's end
  std::string txname;    // may collect several names when mappings merge

  Mapping(const std::string& entrezid, const std::string& loctype, const int& start,
          const int& end, const std::string& locnum, const std::string& txname);
};

// Byte-wise order on the key; no tie-break.
inline bool operator<(const Mapping& a, const Mapping& b) { return a.key < b.key; }

// The alignment variant's record of one probe: its name and the mappings
// its alignment lines gave, in file order.
struct Probe {
  std::string name;
  std::vector<Mapping> mappings;
};

// Cuts `text` at every character of `separators`, keeping empty pieces:
// n separators give n + 1 pieces. Returns `pieces`.
std::vector<std::string>& splitString(std::vector<std::string>& pieces,
                                      const std::string& text,
                                      const std::string& separators);

// The fields of one text cut by splitString and by the stream's Cutter, as
// list(split, cut): the tests hold both to the same rule.
SEXP cutFields(SEXP text, SEXP separators);

class MappingRecords {
 public:
  // Over the engine's reference (built) and result columns (made): copies
  // the reference's texts and exon lists. The engine must outlive it.
  explicit MappingRecords(Annotator& engine);

  // Appends to `mappings` at most one Mapping for the transcript described
  // by the arguments (its windows, span, gene, name and exon list, the
  // exons' identifiers and positions by exon row), by the exon-and-intron
  // and the exon-only rule.
  void DoGeneMapping_EXONINTRON(
      int probeStart, int probeEnd, int regionStart, int regionEnd, int extendedStart,
      int extendedEnd, int txStart, int txEnd, int promoterStart, int promoterEnd,
      std::vector<Mapping>& mappings, const std::string& geneId, const std::string& txName,
      const std::vector<std::string>& exonId, vantrel::IntSpan exonStart,
      vantrel::IntSpan exonEnd, const std::vector<int>& exons) const;
  void DoGeneMapping_EXON_NO_INTRON(
      int probeStart, int probeEnd, int regionStart, int regionEnd, int extendedStart,
      int extendedEnd, int txStart, int txEnd, int promoterStart, int promoterEnd,
      std::vector<Mapping>& mappings, const std::string& geneId, const std::string& txName,
      const std::vector<std::string>& exonId, vantrel::IntSpan exonStart,
      vantrel::IntSpan exonEnd, const std::vector<int>& exons) const;

  // Sorts the mappings by key (equal keys keep their order), merges those
  // of one key into the first (their transcript names joined by the first
  // separator) and writes result row `row`: one value per mapping, joined
  // by the second separator, in every column; no mappings give NA cells
  // and "intragenic", the gene cells left empty.
  void MappingToResult(std::vector<Mapping> mappings, int row);

 protected:
  // Classifies the probe against transcript row t by the rule of mapping
  // style STYLE (and the run's rule: end points or overlap) into at most one
  // Mapping.
  template <int STYLE>
  void Classify(int probeStart, int probeEnd, int t, std::vector<Mapping>& mappings) const;
  bool verbose() const { return verbose_; }

 private:
  Mapping RecordOf(const vantrel::Location& at, const std::string& geneId,
                   const std::string& txName, int txStart, int txEnd,
                   const std::vector<std::string>& exonIds) const;

  Annotator& engine_;
  const Reference& ref_;
  const bool overlapRule_, verbose_;
  const int endShift_;
  // Per transcript row: gene id, name and exon rows; per exon row: its
  // identifier.
  std::vector<std::string> geneId_, txName_, exonId_;
  std::vector<std::vector<int> > txExons_;
  RowTexts texts_;  // the texts of a row's cells
};

// The location variant's mapping styles in Mapping records: each probe's
// candidate transcripts (ByLocation::EachProbe) classified into a local
// list, reduced once per probe.
class LocationMappingRecords : public MappingRecords {
 public:
  explicit LocationMappingRecords(ByLocation& engine);
  void GetMapping_INTRONEXON();
  void GetMapping_NO_INTRONEXON();
  void GetMapping_EXON_NO_INTRON();

 private:
  template <int STYLE>
  void MapProbes();
  ByLocation& location_;
};

// The alignment variant's mapping styles in Mapping records: each usable
// alignment line (ByAlignment::EachAlignment) classified into its probe's
// record, then every probe reduced once, in probe order.
class AlignmentMappingRecords : public MappingRecords {
 public:
  explicit AlignmentMappingRecords(ByAlignment& engine);
  void GetMapping_INTRONEXON();
  void GetMapping_NO_INTRONEXON();
  void GetMapping_EXON_NO_INTRON();

 private:
  template <int STYLE>
  void MapAlignments();
  ByAlignment& alignment_;
  std::vector<Probe> probes_;
};

#endif  // VANTREL_MAPPINGRECORDS_H
