// Streaming reader of GTF and GFF3 lines: a plain or gzipped file read
// through zlib, each line cut into its nine fields, the attribute column
// parsed in the file's dialect, and URL escapes decoded.
#ifndef VANTREL_GFFLINES_H
#define VANTREL_GFFLINES_H

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vantrel {

// A piece of the current line; valid until the next call of GzLines::Next.
struct Piece {
  const char* ptr = nullptr;
  size_t len = 0;
  bool Is(const char* text) const;  // equal to a NUL-terminated text
};

// Throws the InputError for input at a line: "`file` NAME, line N: WHAT"
// (no line when `line` is 0).
[[noreturn]] void FileError(const std::string& name, long long line, const std::string& what);

// Lines of a file, plain or gzipped, one at a time, without their line
// ending ("\n" or "\r\n"). A line longer than `maxLine` bytes is an error.
class GzLines {
 public:
  GzLines(const std::string& path, const std::string& name, size_t maxLine);
  ~GzLines();
  GzLines(const GzLines&) = delete;
  GzLines& operator=(const GzLines&) = delete;

  bool Next();  // false at the end of the file
  void Close();  // closes the file; Next() then finds no more lines
  const char* Data() const { return buf.data() + lineStart; }
  size_t Size() const { return lineLen; }
  long long LineNo() const { return lineNo; }  // 1-based
  const std::string& Name() const { return name; }

 private:
  bool Fill();  // reads more bytes after the kept ones; false at the end

  gzFile fh = nullptr;
  std::string name;
  size_t maxLine;
  std::vector<char> buf;
  size_t lineStart = 0, lineLen = 0;
  size_t scan = 0, filled = 0;  // bytes [scan, filled) of buf are not yet cut into lines
  bool atEnd = false;
  long long lineNo = 0;
};

enum class Dialect { GTF, GFF3 };

// The fields of one feature line. `Cut` fills them and returns the number
// of tab-separated fields found, at most 9; a tenth field that holds more
// than white space makes the count 10.
struct FeatureLine {
  Piece field[9];
  int Cut(const char* p, size_t n);
};

// The attributes a reader asks for, found by name in one attribute column.
// A tag given more than once keeps its last value. `present[k]` tells
// whether tag k was given; `value[k]` is its text as the file has it
// (quotes taken off in GTF, a \" inside them kept as it is), not decoded.
class AttributeParser {
 public:
  AttributeParser(Dialect dialect, std::vector<std::string> tags);
  void Parse(const Piece& column);
  size_t Count() const { return tags.size(); }
  // GTF: the column ended inside double quotes.
  bool broken = false;
  std::vector<bool> present;
  std::vector<Piece> value;

 private:
  void Unit(const char* p, size_t n);
  void Keep(const char* tag, size_t tagLen, const char* val, size_t valLen);
  Dialect dialect;
  std::vector<std::string> tags;
};

// A text with its URL escapes (%XX, two hex digits) decoded, as libcurl's
// unescape does; other '%' signs stay. `out` is reused between calls.
void UrlDecode(const char* p, size_t n, std::string& out);

// The highest position a feature may have: 2^31 - 2, so that the end after
// its last base still fits an int.
const int kLastPosition = 2147483646;

// A position field: a whole number from 1 to kLastPosition, digits only.
// Returns false when the field is anything else.
bool ParsePosition(const Piece& s, int& out);

}  // namespace vantrel

#endif
