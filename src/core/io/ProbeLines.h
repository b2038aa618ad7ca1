// The probe lines of a BED, GFF3, GTF or tab-separated table file as the
// streaming path reads them: each line checked and cut into a chunk's probe
// (its line, ID, positions, strand), with what is kept over the whole
// input: the line count, the width of the input's columns (a table's from
// its header line), the repeated IDs and whether the probes come sorted by
// position. R-free; its errors are
// std::runtime_error texts naming the file and line.
#ifndef VANTREL_PROBELINES_H
#define VANTREL_PROBELINES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "LineSource.h"
#include "ProbeChunk.h"
#include "SeenIds.h"

// The text as R shows a string value: in double quotes.
std::string quoted(const char* p, size_t n);

class ProbeLines {
 public:
  enum { FORMAT_BED = 0, FORMAT_GFF3 = 1, FORMAT_GTF = 2, FORMAT_TSV = 3, FORMAT_VCF = 4 };
  // `shown` names the file in messages; `followOrder`: note whether the
  // probes are sorted by position (for an index); `cellSeparator`: the text
  // that joins the values of a result cell, which no ID may hold (empty:
  // none).
  ProbeLines(int format, std::string shown, bool strandSpecific, bool followOrder,
             std::string cellSeparator = std::string())
      : format_(format), shown_(std::move(shown)), strandSpecific_(strandSpecific),
        followOrder_(followOrder), cellSeparator_(std::move(cellSeparator)) {}

  enum { ANCHOR_INTERVAL = 0, ANCHOR_CENTRE = 1, ANCHOR_SUMMIT = 2 };
  // The base each probe is annotated at: its interval, its centre, or its
  // summit (the centre for an offset of -1): the offset from its start in
  // field `peakField` (0-based; a table's column "peak" for -1). The
  // probe's ID and its place in the order of the input stay its interval's.
  void SetAnchor(int anchor, int peakField) {
    anchor_ = anchor;
    peakField_ = peakField < 0 ? std::string::npos : static_cast<size_t>(peakField);
  }
  enum { TABLE_TAB = 0, TABLE_COMMA = 1, TABLE_SPACE = 2 };
  // How a table's fields are separated: by tabs, or (as read.table() reads
  // them) by commas or runs of white space, with white space around a
  // field stripped and a field in double quotes taken whole. Each line of
  // such a table is one column of the output, as its header is.
  void SetTableSeparator(int sep) { tableSep_ = sep; }
  // Takes one line (without its line feed) into `chunk` when it holds a
  // probe.
  void TakeLine(const char* p, size_t n, Chunk& chunk);
  // Reads lines of `source` into `chunk` until it holds `most` probes or
  // the input (or a GFF's ##FASTA part) ends.
  void ReadChunk(vantrel::LineSource& source, Chunk& chunk, double most);
  // Room for `n` IDs in the repeated-ID table.
  void ReserveIds(double n) { seen_.Reserve(n); }

  bool Ended() const { return ended_; }
  // The fields of the input's columns in the output; 0 until the first probe.
  size_t Width() const { return width_; }
  // Read by other threads while the lines are read (progress).
  double BytesRead() const { return static_cast<double>(bytesRead_.load(std::memory_order_relaxed)); }
  double Repeated() const { return repeated_; }
  const std::vector<std::string>& RepeatedExamples() const { return repeatedExamples_; }
  bool Sorted() const { return sorted_; }
  const std::string& WhyUnsorted() const { return why_; }
  const std::string& Shown() const { return shown_; }

 private:
  [[noreturn]] void LineFail(double line, const std::string& what) const;
  void AddProbe(const char* p, size_t n, std::string_view chr, int64_t start, int64_t end,
                std::string_view id, bool defaultId, char strand, Chunk& chunk);
  void FollowOrder(std::string_view chr, int start, double line);
  // Moves the probe to its anchor (SetAnchor).
  void Anchor(const char* p, ChunkProbe& probe) const;
  // A table's header line: the fields of its probe columns.
  void TakeHeader(const char* p, size_t n);
  void TakeTableLine(const char* p, size_t n, Chunk& chunk);
  // Cuts a line of a table not separated by tabs into tableText_ (the
  // fields' texts, quotes taken off) and fields_ (offsets into it).
  void SplitTable(const char* p, size_t n);

  const int format_;
  const std::string shown_;
  const bool strandSpecific_, followOrder_;
  const std::string cellSeparator_;
  std::vector<std::pair<size_t, size_t> > fields_;
  std::string decoded_;
  std::string variantId_;  // a VCF record's chr:pos:ref:alt
  double line_ = 0;        // lines read so far
  std::atomic<int64_t> bytesRead_{0};  // of the file, as last looked at
  bool firstKept_ = true;  // no probe line (nor BED header) met yet
  bool ended_ = false;     // a GFF's ##FASTA line was met
  size_t width_ = 0;
  // A table's header: met yet, its fields, and the field of each probe
  // column (strand: npos when the table has none); whether its start is
  // BED's 0-based chromStart.
  bool headed_ = false;
  size_t tableWidth_ = 0, idAt_ = 0, chrAt_ = 0, startAt_ = 0, endAt_ = 0, strandAt_ = 0;
  bool zeroBased_ = false;
  int anchor_ = ANCHOR_INTERVAL;
  int tableSep_ = TABLE_TAB;
  std::string tableText_;
  const char* fieldBase_ = nullptr;  // what fields_ are offsets into
  // The line's tab-separated fields (the output's columns of it); those of
  // a table's header.
  size_t leadFields_ = 0, headerLeadWidth_ = 0;
  size_t peakField_ = std::string::npos;
  std::string startName_, endName_, idName_, chrName_;
  SeenIds seen_;
  double repeated_ = 0;
  std::vector<std::string> repeatedExamples_;
  // Sorted by position so far: each chromosome in one stretch, starts not
  // going down within it.
  bool sorted_ = true;
  std::string why_, orderChr_;
  int orderPos_ = 0;
  bool orderStarted_ = false;
  std::unordered_set<std::string> orderSeen_;
};

#endif  // VANTREL_PROBELINES_H
