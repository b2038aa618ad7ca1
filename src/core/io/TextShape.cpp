// What the first lines of an input file look like (TextShape.h).
#include "TextShape.h"

#include <vector>

namespace vantrel {

namespace {

// The non-empty lines of `head`, at most `most`, without their "\r".
std::vector<std::string_view> firstLines(std::string_view head, size_t most) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < head.size() && lines.size() < most) {
    size_t lf = head.find('\n', at);
    if (lf == std::string_view::npos) lf = head.size();
    std::string_view line = head.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    at = lf + 1;
  }
  return lines;
}

std::vector<std::string_view> tabFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t at = 0;
  for (;;) {
    const size_t tab = line.find('\t', at);
    if (tab == std::string_view::npos) {
      fields.push_back(line.substr(at));
      return fields;
    }
    fields.push_back(line.substr(at, tab - at));
    at = tab + 1;
  }
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "*", or one or more operations: a length and one of MIDNSHP=X.
bool cigar(std::string_view s) {
  if (s == "*") return true;
  if (s.empty()) return false;
  size_t k = 0;
  while (k < s.size()) {
    const size_t from = k;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
    if (k == from || k == s.size()) return false;
    if (std::string_view("MIDNSHP=X").find(s[k]) == std::string_view::npos) return false;
    ++k;
  }
  return true;
}

// "@HD" for a SAM header line ("@HD\t..."), else empty.
std::string samHeaderTag(std::string_view line) {
  static const char* const tags[] = {"@HD", "@SQ", "@RG", "@PG", "@CO"};
  for (const char* t : tags)
    if (line.size() > 3 && line.compare(0, 3, t) == 0 && line[3] == '\t') return t;
  return std::string();
}

// At most `n` bytes of `s`, a tab shown as "\t", other control bytes as
// '?'.
std::string shown(std::string_view s, size_t n) {
  std::string out;
  for (size_t k = 0; k < s.size() && k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c == '\t')
      out += "\\t";
    else
      out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  if (s.size() > n) out += "...";
  return out;
}

}  // namespace

TextShape textShape(std::string_view head, size_t maxLines) {
  TextShape shape;
  for (std::string_view line : firstLines(head, maxLines)) {
    const std::string tag = samHeaderTag(line);
    if (!tag.empty()) {
      if (shape.samHeader.empty()) shape.samHeader = tag;
      continue;
    }
    if (line[0] == '@' || line[0] == '#') continue;
    const std::vector<std::string_view> f = tabFields(line);
    shape.samRecord = f.size() >= 11 && digits(f[1]) && digits(f[3]) && digits(f[4]) && cigar(f[5]);
    break;
  }
  return shape;
}

bool blankText(std::string_view head) {
  for (char c : head)
    if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n')) return false;
  return true;
}

std::string describeText(std::string_view head) {
  if (blankText(head)) return "it is empty";
  const std::vector<std::string_view> lines = firstLines(head, 8);
  const TextShape shape = textShape(head);
  if (!shape.samHeader.empty()) return "it looks like a SAM file (header line " + shape.samHeader + ")";
  if (shape.samRecord)
    return "it looks like a SAM file (records of 11 or more tab-separated fields, a CIGAR in field 6)";
  if (lines.size() >= 3 && lines[0][0] == '@' && lines[2][0] == '+') return "it looks like a FASTQ file";
  const std::vector<std::string_view> f = tabFields(lines[0]);
  if (f.size() >= 2)
    return "it looks like tab-separated text (" + std::to_string(f.size()) +
           " fields on its first line, which begins '" + shown(lines[0], 40) + "')";
  return "its first line begins '" + shown(lines[0], 40) + "'";
}

}  // namespace vantrel
