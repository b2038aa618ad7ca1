// BAM and CRAM alignment files, read through htslib as the SAM text lines
// that `samtools view` would print of them: each record becomes the tab-
// separated columns the alignment scan reads (the others left empty), so a
// record means what its SAM line means. What an alignment file holds is
// told from its first bytes, and a pipe is read once, never opened again.
#ifndef VANTREL_ALIGNMENTRECORDS_H
#define VANTREL_ALIGNMENTRECORDS_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <htslib/hts.h>
#include <htslib/sam.h>

namespace vantrel {

// An alignment file opened once: text (plain, gzip or BGZF) or BAM/CRAM,
// told from its first bytes. A regular file is looked at and closed (the
// readers open it again); a pipe, FIFO or device stays open in `stream`
// for the reader that takes it over.
struct AlignmentSource {
  enum Kind { TEXT, BAM, CRAM };
  Kind kind = TEXT;
  std::string path;
  struct hFILE* stream = nullptr;  // set for a file that is not regular
  AlignmentSource(const std::string& path, const char* what);
  ~AlignmentSource();
  AlignmentSource(const AlignmentSource&) = delete;
  AlignmentSource& operator=(const AlignmentSource&) = delete;
  bool Records() const { return kind != TEXT; }
  const char* KindName() const { return kind == BAM ? "BAM" : "CRAM"; }
};

// What the scan reads of each record: the SAM columns (0-based, 0 to 10)
// it takes, how many fields it cuts at most (the tags follow column 10),
// and for CRAM the transcript FASTA that restores sequences and the tags
// made from them (empty: none; then no sequence is decoded, and htslib
// never looks for a reference).
struct RecordColumns {
  bool column[11] = {true, false, false, false, false, false, false, false, false, false, false};
  size_t most = 4;
  std::string reference;
};

// The records of a BAM or CRAM file as SAM text lines, one at a time
// (Next), with the interface of LineReader that the alignment stream uses;
// or, for worker threads, appended to a block as the records themselves
// (AppendLines), which Expand turns into their lines on the worker. BGZF
// blocks (and CRAM containers) are decompressed on `threads` htslib
// threads. A record that cannot be read is an error naming the file and
// the record (from 1).
class RecordLines {
 public:
  RecordLines(AlignmentSource& source, const RecordColumns& columns, int threads,
              const char* what);
  ~RecordLines();
  RecordLines(const RecordLines&) = delete;
  RecordLines& operator=(const RecordLines&) = delete;

  bool Next(const char*& text, size_t& n);
  bool AppendLines(std::string& out, size_t target);
  // The records AppendLines put in `block`, replaced by their lines (each
  // ending in a line feed). Touches nothing but the block and the header's
  // names, so workers call it at once.
  void Expand(std::string& block) const;
  std::string_view Ahead() { return std::string_view(); }
  size_t Size() const { return size_; }
  bool Plain() const { return false; }
  const std::string& Path() const { return path_; }
  // Messages count records, not lines.
  static const char* Unit() { return "record"; }

 private:
  bool Read();
  // The next BAM record read as it lies in the file, checked as sam_read1
  // checks it, its core fields and name appended to `out`; false at the end.
  bool AppendRaw(std::string& out);
  [[noreturn]] void Damaged() const;
  void Render(const bam1_t* b, std::string& out) const;
  std::string path_;
  const char* what_;
  const char* kind_;
  RecordColumns columns_;
  // The end of the records: an error when the file stops short of its
  // end-of-file block (BAM) or container (CRAM).
  void AtEnd() const;
  // Owners of htslib's handles: released also when the constructor fails
  // half-way, so that a failing file leaves no descriptor open.
  struct CloseFile {
    void operator()(htsFile* f) const { hts_close(f); }
  };
  struct FreeHeader {
    void operator()(sam_hdr_t* h) const { sam_hdr_destroy(h); }
  };
  struct FreeRecord {
    void operator()(bam1_t* b) const { bam_destroy1(b); }
  };
  std::unique_ptr<htsFile, CloseFile> file_;
  std::unique_ptr<sam_hdr_t, FreeHeader> header_;
  std::unique_ptr<bam1_t, FreeRecord> record_;
  std::vector<std::string_view> names_;  // of the header's transcripts, by id
  size_t keep_ = 0;                       // of a record's data that a block keeps: 0, all
  bool raw_ = false;                      // BAM records read as they lie (name alone kept)
  std::string record_bytes_;
  std::string lines_;                     // Next(): the lines of records read ahead
  size_t at_ = 0;
  std::string line_;
  double records_ = 0;
  size_t size_ = 0;
};

}  // namespace vantrel

#endif
