// Streaming reader of GTF and GFF3 lines: zlib reading, line cutting,
// attribute parsing in the two dialects, URL decoding.
#include "GffLines.h"

#include "CompressedEnd.h"
#include "CoreError.h"
#include "Numbers.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

namespace vantrel {

bool Piece::Is(const char* text) const {
  const size_t n = std::strlen(text);
  return n == len && (n == 0 || std::memcmp(ptr, text, n) == 0);
}

void FileError(const std::string& name, long long line, const std::string& what) {
  std::string msg = "`file` " + name;
  if (line > 0) msg += ", line " + std::to_string(line);
  msg += ": " + what;
  throw InputError(msg);
}

GzLines::GzLines(const std::string& path, const std::string& name_, size_t maxLine_)
    : name(name_), maxLine(maxLine_) {
  fh = gzopen(path.c_str(), "rb");
  if (fh == nullptr) FileError(name, 0, "cannot be opened for reading");
  gzbuffer(fh, 1 << 18);
  // zlib reads the gzip members of a BGZF file one by one, whole or not;
  // the end-of-file block after the last is htslib's to look for.
  if (bgzfWithoutEnd(path)) {
    Close();
    throw InputError("`file` " + cutShort(name, kNoEndBlock));
  }
  buf.resize(static_cast<size_t>(1) << 20);
}

GzLines::~GzLines() { Close(); }

void GzLines::Close() {
  if (fh != nullptr) gzclose(fh);
  fh = nullptr;
  atEnd = true;
  scan = filled = 0;
  std::vector<char>().swap(buf);
}

bool GzLines::Fill() {
  const size_t pending = filled - scan;
  if (pending > maxLine) {
    FileError(name, lineNo + 1, "is longer than " + std::to_string(maxLine) + " bytes");
  }
  if (scan > 0) {
    if (pending > 0) std::memmove(buf.data(), buf.data() + scan, pending);
    filled = pending;
    scan = 0;
  }
  if (filled == buf.size()) buf.resize(buf.size() * 2);
  const size_t room = buf.size() - filled;
  const unsigned ask = room > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<unsigned>(room);
  const int got = gzread(fh, buf.data() + filled, ask);
  int code = Z_OK;
  gzerror(fh, &code);
  // zlib marks a gzip stream cut short with Z_BUF_ERROR, also when it
  // hands out the bytes before the cut.
  if (code == Z_BUF_ERROR) {
    throw InputError("`file` " +
                     cutShort(name, "the gzip data end inside a member", static_cast<double>(lineNo)));
  }
  if (got < 0) {
    int err = 0;
    const char* what = gzerror(fh, &err);
    FileError(name, 0, std::string("could not be read: ") + (what ? what : "read error"));
  }
  if (got == 0) {
    int err = 0;
    const char* what = gzerror(fh, &err);
    if (err != Z_OK && err != Z_STREAM_END) {
      FileError(name, 0, std::string("could not be read: ") + (what ? what : "read error"));
    }
    return false;
  }
  filled += static_cast<size_t>(got);
  return true;
}

bool GzLines::Next() {
  for (;;) {
    if (scan < filled) {
      const char* start = buf.data() + scan;
      const char* nl = static_cast<const char*>(std::memchr(start, '\n', filled - scan));
      if (nl != nullptr || atEnd) {
        lineStart = scan;
        lineLen = nl != nullptr ? static_cast<size_t>(nl - start) : filled - scan;
        scan = nl != nullptr ? scan + lineLen + 1 : filled;
        ++lineNo;
        if (lineLen > maxLine) {
          FileError(name, lineNo, "is longer than " + std::to_string(maxLine) + " bytes");
        }
        if (lineLen > 0 && buf[lineStart + lineLen - 1] == '\r') --lineLen;
        return true;
      }
    } else if (atEnd) {
      return false;
    }
    if (!Fill()) atEnd = true;
  }
}

int FeatureLine::Cut(const char* p, size_t n) {
  const char* end = p + n;
  int count = 0;
  while (count < 8) {
    const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
    if (tab == nullptr) break;
    field[count].ptr = p;
    field[count].len = static_cast<size_t>(tab - p);
    ++count;
    p = tab + 1;
  }
  field[count].ptr = p;
  field[count].len = static_cast<size_t>(end - p);
  ++count;
  if (count < 9) return count;
  // The ninth field ends at a further tab, if any; what follows it must be
  // white space (some GTF files end their lines with a tab).
  const char* tab = static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
  if (tab != nullptr) {
    field[8].len = static_cast<size_t>(tab - p);
    for (const char* q = tab; q < end; ++q) {
      if (!std::isspace(static_cast<unsigned char>(*q))) return 10;
    }
  }
  return 9;
}

AttributeParser::AttributeParser(Dialect dialect_, std::vector<std::string> tags_)
    : present(tags_.size(), false), value(tags_.size()), dialect(dialect_), tags(std::move(tags_)) {}

void AttributeParser::Keep(const char* tag, size_t tagLen, const char* val, size_t valLen) {
  for (size_t k = 0; k < tags.size(); ++k) {
    const std::string& t = tags[k];
    if (t.size() == tagLen && std::memcmp(t.data(), tag, tagLen) == 0) {
      present[k] = true;
      value[k].ptr = val;
      value[k].len = valLen;
      return;
    }
  }
}

// One "tag value" (GTF) or "tag=value" (GFF3) unit; a unit that is not of
// that form is passed over.
void AttributeParser::Unit(const char* p, size_t n) {
  size_t i = 0;
  if (dialect == Dialect::GFF3) {
    while (i < n && p[i] == ' ') ++i;
    const char* eq = static_cast<const char*>(std::memchr(p + i, '=', n - i));
    if (eq == nullptr) return;
    const size_t tagLen = static_cast<size_t>(eq - (p + i));
    Keep(p + i, tagLen, eq + 1, n - i - tagLen - 1);
    return;
  }
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (i < n && space(p[i])) ++i;
  size_t tagEnd = i;
  while (tagEnd < n && !space(p[tagEnd])) ++tagEnd;
  if (tagEnd >= n) return;
  size_t v = tagEnd + 1, e = n;
  while (v < e && space(p[v])) ++v;
  while (e > v && space(p[e - 1])) --e;
  if (v < e && p[v] == '"') ++v;
  if (v < e && p[e - 1] == '"') --e;
  Keep(p + i, tagEnd - i, p + v, e - v);
}

void AttributeParser::Parse(const Piece& column) {
  std::fill(present.begin(), present.end(), false);
  broken = false;
  const char* p = column.ptr;
  const size_t n = column.len;
  size_t unit = 0;
  if (dialect == Dialect::GFF3) {
    for (size_t i = 0; i < n; ++i) {
      if (p[i] != ';') continue;
      Unit(p + unit, i - unit);
      unit = i + 1;
    }
  } else {
    // In GTF a ';' inside double quotes belongs to the value.
    bool quoted = false;
    for (size_t i = 0; i < n; ++i) {
      if (quoted && p[i] == '\\' && i + 1 < n) {
        ++i;  // an escaped character, a quote among them
      } else if (p[i] == '"') {
        quoted = !quoted;
      } else if (p[i] == ';' && !quoted) {
        Unit(p + unit, i - unit);
        unit = i + 1;
      }
    }
    broken = quoted;
  }
  Unit(p + unit, n - unit);
}

static int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void UrlDecode(const char* p, size_t n, std::string& out) {
  out.clear();
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == '%' && i + 2 < n) {
      const int hi = HexValue(p[i + 1]), lo = HexValue(p[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(p[i]);
  }
}

bool ParsePosition(const Piece& s, int& out) {
  int64_t v = 0;
  if (ReadWhole(s.ptr, s.len, 1, kLastPosition, v) != WholeFault::None) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace vantrel
