// Reading text files line by line through one reused buffer, cutting lines
// into fields without copies, and reading decimal numbers from fields.
#ifndef VANTREL_LINEREADER_H
#define VANTREL_LINEREADER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zlib.h>

struct BGZF;
struct hFILE;

namespace vantrel {

// Reads a file line by line through one reused buffer; a gzip file (known by
// its first bytes, not its name) is read decompressed. A line ends at a line
// feed; a carriage return right before the line feed belongs to the ending.
// The last line counts whether or not it ends with a line feed. A line
// longer than kMaxLine bytes is an error naming the file and the line, and
// so is a file whose first block is mostly binary bytes.
class LineReader {
 public:
  static constexpr size_t kMaxLine = size_t(16) << 20;

  // `what` names the file in messages ("alignment file").
  LineReader(const std::string& path, const char* what);
  // Reads on from an open stream whose first bytes were looked at already
  // (a pipe or FIFO, which cannot be opened again), plain, gzip or BGZF;
  // takes it over and closes it, also when it fails.
  LineReader(hFILE* stream, const std::string& path, const char* what);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The text read ahead but not yet handed out as lines (the first block
  // before the first line is asked for).
  std::string_view Ahead();
  // The file's size in bytes (compressed, for a gzip file), or 0 when it
  // cannot be told (a pipe).
  size_t Size() const;
  // True when the file is read as it stands (not gzip); known once the
  // first block has been read (Ahead()).
  bool Plain() const { return file_ && gzdirect(file_) == 1; }
  const std::string& Path() const { return path_; }
  // The file as messages name it: "alignment file 'x.sam.gz'".
  std::string Shown() const;
  // What messages count.
  static const char* Unit() { return "line"; }
  // The error for a line longer than kMaxLine: `line` counts from 1.
  [[noreturn]] static void FailTooLong(const char* what, const std::string& path, double line);
  // Points `text` at the next line and sets its length `n`; false at the end
  // of the file. The text stays valid until the next call: it lies in the
  // buffer when the line does, else in a spare string.
  bool Next(const char*& text, size_t& n) {
    if (pos_ < len_) {
      const char* start = buf_.data() + pos_;
      const char* lf = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      if (lf) {
        n = lf - start;
        pos_ += n + 1;
        if (n > 0 && start[n - 1] == '\r') --n;
        text = start;
        ++lines_;
        return true;
      }
    }
    return NextSpilled(text, n);
  }
  // Appends whole lines to `out`, until it holds `target` bytes or more or
  // the file ends; false when there was no line left. Lines the buffer holds
  // go in at once with their endings as they stand; a line gathered past
  // the buffer goes in as Next() gives it, followed by "\r\n". So a reader
  // of `out` that ends a line at a line feed and drops one carriage return
  // before it sees the lines Next() would give.
  bool AppendLines(std::string& out, size_t target);

 private:
  // Next() for a line that runs past the buffer (or a used-up buffer).
  bool NextSpilled(const char*& text, size_t& n);
  // Fails when the line being gathered is longer than kMaxLine.
  void TooLong() const;
  bool Refill();
  // Fails when the first block is mostly binary bytes.
  void CheckText();

  std::string path_;
  const char* what_;
  gzFile file_;
  BGZF* stream_ = nullptr;                         // instead of file_, for a stream taken over
  std::vector<char> buf_;
  std::string spill_;
  size_t pos_, len_;
  size_t lines_;                                   // lines handed out so far
  bool eof_;
  bool checked_;                                   // first block looked at
};

// Field boundaries of a line as (offset, length) pairs; the cutting rule of
// splitString (every separator character ends a field, empty fields kept),
// without copying the pieces.
class Cutter {
 public:
  explicit Cutter(const std::string& separators);
  // Cuts no further than `most` fields: the last one then runs to the next
  // separator (or the end of the line), as when cutting the whole line.
  void Cut(const char* text, size_t n, std::vector<std::pair<size_t, size_t> >& fields,
           size_t most = SIZE_MAX) const {
    fields.clear();
    size_t s = 0;
    for (size_t p = 0; p < n; ++p) {
      if (isSep_[static_cast<unsigned char>(text[p])]) {
        fields.emplace_back(s, p - s);
        if (fields.size() == most) return;
        s = p + 1;
      }
    }
    fields.emplace_back(s, n - s);
  }

 private:
  bool isSep_[256];
};

// Decimal integer: leading white space, one sign, digits up to the first
// other character; no digits read as 0. Saturates at the int range.
int readInt(const char* p, const char* end);

}  // namespace vantrel

#endif
