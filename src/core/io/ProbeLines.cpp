// Reading and checking the probe lines of a BED, GFF3, GTF or tab-separated
// table file, by the rules readProbes() follows for them.
#include "ProbeLines.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <htslib/hfile.h>

#include "Numbers.h"
#include "ProbeRules.h"
#include "Digits.h"

namespace {

const int64_t kTopPosition = 2147483646;  // the largest position the engine takes

// The fields of a tab-separated line: (offset, length) pairs.
void cutTabs(const char* p, size_t n, std::vector<std::pair<size_t, size_t> >& f) {
  f.clear();
  size_t from = 0;
  for (;;) {
    const void* tab = std::memchr(p + from, '\t', n - from);
    if (!tab) break;
    const size_t at = static_cast<const char*>(tab) - p;
    f.emplace_back(from, at - from);
    from = at + 1;
  }
  f.emplace_back(from, n - from);
}

bool isRSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool startsWord(const char* p, size_t n, const char* word) {
  const size_t k = std::strlen(word);
  return n >= k && std::memcmp(p, word, k) == 0 && (n == k || p[k] == ' ' || p[k] == '\t');
}

bool plainDigits(const char* p, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}

// The value of attribute `key` in a GFF3 (`key=value`) or GTF (`key
// "value"` or `key value`) attribute text: false when it is absent. A key
// counts at the text's start or after a ';', after white space.
bool attributeValue(const char* a, size_t n, const char* key, bool gff3, std::string_view& v) {
  const size_t k = std::strlen(key);
  for (size_t at = 0; at <= n;) {
    size_t i = at;
    while (i < n && isRSpace(a[i])) ++i;
    if (i + k <= n && std::memcmp(a + i, key, k) == 0) {
      size_t j = i + k;
      if (gff3) {
        if (j < n && a[j] == '=') {
          size_t e = j + 1;
          while (e < n && a[e] != ';') ++e;
          v = std::string_view(a + j + 1, e - j - 1);
          return true;
        }
      } else if (j < n && isRSpace(a[j])) {
        while (j < n && isRSpace(a[j])) ++j;
        if (j < n && a[j] == '"') {
          const void* q = std::memchr(a + j + 1, '"', n - j - 1);
          if (q) {
            v = std::string_view(a + j + 1, static_cast<const char*>(q) - (a + j + 1));
            return true;
          }
        }
        size_t e = j;
        while (e < n && a[e] != ';' && !isRSpace(a[e])) ++e;
        v = std::string_view(a + j, e - j);
        return true;
      }
    }
    const void* semi = at < n ? std::memchr(a + at, ';', n - at) : nullptr;
    if (!semi) break;
    at = static_cast<const char*>(semi) - a + 1;
  }
  return false;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string quoted(const char* p, size_t n) { return vantrel::shownText(p, n); }


void ProbeLines::LineFail(double line, const std::string& what) const {
  throw std::runtime_error("`file`: line " + std::to_string(static_cast<long long>(line)) + " of " +
                           shown_ + " " + what);
}

void ProbeLines::FollowOrder(std::string_view chr, int start, double line) {
  if (!sorted_) return;
  auto fault = [&](const char* what) {
    sorted_ = false;
    why_ = "line " + std::to_string(static_cast<long long>(line)) + " of " + shown_ + " (" +
           std::string(chr) + ":" + std::to_string(start) + ") " + what;
  };
  if (orderStarted_ && chr == orderChr_) {
    if (start < orderPos_) return fault("starts before the line above it");
  } else {
    std::string c(chr);
    if (!orderSeen_.insert(c).second) return fault("is on a chromosome that came earlier");
    orderChr_ = c;
    orderStarted_ = true;
  }
  orderPos_ = start;
}

void ProbeLines::AddProbe(const char* p, size_t n, std::string_view chr, int64_t start, int64_t end,
                       std::string_view id, bool defaultId, char strand,
                          Chunk& chunk) {
  if (start < 1 || start > kTopPosition || end < 1 || end > kTopPosition)
    LineFail(line_, "has the probe " + std::to_string(static_cast<long long>(start)) + "-" +
                        std::to_string(static_cast<long long>(end)) +
                        " (1-based); positions run from 1 to " + std::to_string(kTopPosition));
  if (start > end)
    LineFail(line_, "has start after end: " + std::to_string(static_cast<long long>(start)) + "-" +
                        std::to_string(static_cast<long long>(end)) +
                        " (coordinates are 1-based and closed: end is the last base)");
  // The line is UTF-8 (TakeLine); an ID decoded from URL escapes may not be.
  if (!defaultId && vantrel::invalidUtf8At(id.data(), id.size()) != std::string::npos)
    LineFail(line_, "has an ID that is not valid UTF-8: " + quoted(id.data(), id.size()) +
                        "; IDs and chromosome names must be UTF-8 text");
  if (strandSpecific_ && strand == '*')
    throw std::runtime_error("`strandSpecific = TRUE` needs every probe on strand \"+\" or \"-\"; line " +
               std::to_string(static_cast<long long>(line_)) + " of " + shown_ + " has none");
  if (width_ == 0)
    width_ = format_ == FORMAT_BED ? std::max<size_t>(3, leadFields_)
             : format_ == FORMAT_VCF ? leadFields_ : 9;
  if (leadFields_ > width_)
    LineFail(line_, "has " + std::to_string(leadFields_) + " fields; the first probe line has " +
                        std::to_string(width_) + ", the output's columns of the input");
  ChunkProbe probe;
  probe.lineFrom = chunk.lines.size();
  chunk.lines.append(p, n);
  for (size_t f = n > 0 ? leadFields_ : 0; f < width_; ++f) chunk.lines.push_back('\t');
  probe.lineLen = chunk.lines.size() - probe.lineFrom;
  if (chr.data() >= p && chr.data() + chr.size() <= p + n) {
    probe.chrFrom = probe.lineFrom + static_cast<size_t>(chr.data() - p);
  } else {
    // A field taken out of its quotes: its text follows the line's.
    probe.chrFrom = chunk.lines.size();
    chunk.lines.append(chr.data(), chr.size());
  }
  probe.chrLen = chr.size();
  probe.idFrom = chunk.ids.size();
  if (defaultId) {
    chunk.ids.append(chr.data(), chr.size());
    chunk.ids.push_back(':');
    vantrel::appendInt(chunk.ids, start);
    chunk.ids.push_back('-');
    vantrel::appendInt(chunk.ids, end);
  } else {
    chunk.ids.append(id.data(), id.size());
  }
  probe.idLen = chunk.ids.size() - probe.idFrom;
  probe.start = probe.ownStart = static_cast<int>(start);
  probe.end = probe.ownEnd = static_cast<int>(end);
  probe.line = line_;
  probe.slot = -1;
  probe.strand = strand;
  chunk.probes.push_back(probe);
  const std::string_view shownId(chunk.ids.data() + probe.idFrom, probe.idLen);
  if (!cellSeparator_.empty() && shownId.find(cellSeparator_) != std::string_view::npos)
    LineFail(line_, "has an ID holding " + quoted(cellSeparator_.data(), cellSeparator_.size()) +
                        ", the separator that joins the values of a result cell: " +
                        quoted(shownId.data(), shownId.size()) +
                        "; rename the probe or choose another cell separator (the second of "
                        "`separators`)");
  if (seen_.AddRepeated(shownId)) {
    repeated_ += 1;
    if (repeatedExamples_.size() < 4) repeatedExamples_.emplace_back(shownId);
  }
  if (followOrder_) FollowOrder(chr, probe.start, line_);
  if (anchor_ != ANCHOR_INTERVAL) Anchor(p, chunk.probes.back());
}

void ProbeLines::Anchor(const char*, ChunkProbe& probe) const {
  const int64_t lo = probe.start, hi = probe.end;  // start <= end, checked
  int64_t at = lo + (hi - lo) / 2;
  if (anchor_ == ANCHOR_SUMMIT) {
    const size_t k = peakField_;
    const std::string_view s = k < fields_.size() ? std::string_view(fieldBase_ + fields_[k].first, fields_[k].second)
                                                  : std::string_view();
    int64_t peak = 0;
    const bool none = s == "-1";
    if (!none && (vantrel::ReadWhole(s.data(), s.size(), 0, kTopPosition, peak) != vantrel::WholeFault::None ||
                  peak > hi - lo))
      LineFail(line_, "has the summit offset (column peak) " + quoted(s.data(), s.size()) +
                          "; it must be a whole number from 0 to the probe's width less one (or -1 for "
                          "no summit)");
    if (!none) at = lo + peak;
  }
  probe.start = probe.end = static_cast<int>(at);
}

void ProbeLines::TakeLine(const char* p, size_t n, Chunk& chunk) {
  line_ += 1;
  if (ended_) return;
  if (n == 0 || p[0] == '#') {
    if ((format_ == FORMAT_GFF3 || format_ == FORMAT_GTF) && n == 7 && std::memcmp(p, "##FASTA", 7) == 0) ended_ = true;
    return;
  }
  if (format_ == FORMAT_BED && (startsWord(p, n, "track") || startsWord(p, n, "browser"))) return;
  cutTabs(p, n, fields_);
  const size_t bad = vantrel::invalidUtf8At(p, n);
  if (bad != std::string::npos) {
    if (format_ == FORMAT_TSV && tableSep_ != TABLE_TAB) {
      // The columns as readProbes() names them here: cut at each comma, or
      // at each run of white space.
      fields_.clear();
      size_t from = 0;
      for (size_t i = 0; i <= n; ++i) {
        const bool cut = i == n || (tableSep_ == TABLE_COMMA ? p[i] == ',' : p[i] == ' ' || p[i] == '\t');
        if (!cut) continue;
        fields_.emplace_back(from, i - from);
        if (tableSep_ == TABLE_SPACE)
          while (i + 1 < n && (p[i + 1] == ' ' || p[i + 1] == '\t')) ++i;
        from = i + 1;
      }
    }
    size_t k = 0;
    while (k + 1 < fields_.size() && fields_[k + 1].first <= bad) ++k;
    LineFail(line_, "has text that is not valid UTF-8 in column " + std::to_string(k + 1) + ": " +
                        quoted(p + fields_[k].first, fields_[k].second) +
                        "; probe files must be UTF-8 text");
  }
  leadFields_ = fields_.size();
  fieldBase_ = p;
  if (format_ == FORMAT_TSV) {
    if (tableSep_ != TABLE_TAB) {
      SplitTable(p, n);
      fieldBase_ = tableText_.data();
    }
    if (!headed_) return TakeHeader(fieldBase_, n);
    return TakeTableLine(p, n, chunk);
  }
  auto field = [&](size_t k) { return std::string_view(p + fields_[k].first, fields_[k].second); };
  auto number = [&](size_t k, const char* col) {
    int64_t v = 0;
    if (vantrel::ReadWhole(p + fields_[k].first, fields_[k].second, 0, kTopPosition, v) !=
        vantrel::WholeFault::None)
      throw std::runtime_error("`file`: column " + std::string(col) + " of " + shown_ +
                 " must hold whole numbers from 0 to " + std::to_string(kTopPosition) +
                 " (digits only); line " + std::to_string(static_cast<long long>(line_)) + " has " +
                 quoted(p + fields_[k].first, fields_[k].second));
    return v;
  };
  auto strandOf = [&](size_t k) -> char {
    if (k >= fields_.size()) return '*';
    const std::string_view s = field(k);
    if (s == "." || s == "*") return '*';
    if (s == "+" || s == "-") return s[0];
    LineFail(line_, "has the strand " + quoted(s.data(), s.size()) + "; a strand is \"+\", \"-\", \"*\" or \".\"");
  };
  if (format_ == FORMAT_BED) {
    const bool first = firstKept_;
    firstKept_ = false;
    // A header line (chrom, chromStart, chromEnd, ...) before the first
    // probe line: its second and third fields are not numbers.
    if (first && fields_.size() >= 3 && !plainDigits(p + fields_[1].first, fields_[1].second) &&
        !plainDigits(p + fields_[2].first, fields_[2].second))
      return;
    if (fields_.size() < 3)
      LineFail(line_, "has " + std::to_string(fields_.size()) + " field(s); a BED line needs at least 3");
    int64_t start = number(1, "2 (chromStart)") + 1, end = number(2, "3 (chromEnd)");
    if (start == end + 1) {
      // An insertion point: the two bases either side of it.
      start = std::max<int64_t>(start - 1, 1);
      end += 1;
    }
    std::string_view id;
    const bool named = fields_.size() >= 4 && fields_[3].second > 0 && field(3) != ".";
    if (named) id = field(3);
    AddProbe(p, n, field(0), start, end, id, !named, strandOf(5), chunk);
    return;
  }
  if (format_ == FORMAT_VCF) {
    // A variant record: CHROM, POS, ID, REF, ALT, ...; it covers the bases
    // of REF from POS on. Without an ID it is called chr:pos:ref:alt.
    if (fields_.size() < 8)
      LineFail(line_, "has " + std::to_string(fields_.size()) + " field(s); a VCF line needs at least 8");
    const int64_t pos = number(1, "2 (POS)");
    const std::string_view ref = field(3);
    const int64_t end = pos + static_cast<int64_t>(ref.size()) - 1;
    const bool named = fields_[2].second > 0 && field(2) != ".";
    if (!named) {
      variantId_.assign(field(0));
      variantId_.push_back(':');
      vantrel::appendInt(variantId_, pos);
      variantId_.push_back(':');
      variantId_.append(ref);
      variantId_.push_back(':');
      variantId_.append(field(4));
    }
    AddProbe(p, n, field(0), pos, end, named ? field(2) : std::string_view(variantId_), false, '*',
             chunk);
    return;
  }
  const bool gff3 = format_ == FORMAT_GFF3;
  if (fields_.size() < 9)
    LineFail(line_, "has " + std::to_string(fields_.size()) + " field(s); a " +
                        (gff3 ? "GFF3" : "GTF") + " line needs at least 9");
  const int64_t start = number(3, "4 (start)"), end = number(4, "5 (end)");
  const std::string_view attrs = field(8);
  std::string_view id;
  bool found = false;
  static const char* const gff3Keys[] = {"ID", "Name", nullptr};
  static const char* const gtfKeys[] = {"probe_id", "name", "gene_id", nullptr};
  for (const char* const* key = gff3 ? gff3Keys : gtfKeys; *key && !found; ++key)
    found = attributeValue(attrs.data(), attrs.size(), *key, gff3, id);
  if (found && gff3 && id.find('%') != std::string_view::npos) {
    if (id.find("%00") != std::string_view::npos)
      LineFail(line_, "has an ID holding %00 (a NUL byte), which no R text can hold");
    decoded_.clear();
    for (size_t i = 0; i < id.size(); ++i) {
      int hi, lo;
      if (id[i] == '%' && i + 2 < id.size() && (hi = hexDigit(id[i + 1])) >= 0 &&
          (lo = hexDigit(id[i + 2])) >= 0) {
        decoded_.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
      } else {
        decoded_.push_back(id[i]);
      }
    }
    id = decoded_;
  }
  AddProbe(p, n, field(0), start, end, id, !found, strandOf(6), chunk);
}

namespace {

// The names a table's probe columns go by, in order of preference (those
// annotateByLocation() knows).
const char* const kIdNames[] = {"ID", "name", "probe_id", "probe", nullptr};
const char* const kChrNames[] = {"chr", "chrom", "seqnames", "seqname", "chromosome", nullptr};
const char* const kStartNames[] = {"start", "chromStart", nullptr};
const char* const kEndNames[] = {"end", "chromEnd", nullptr};
const char* const* const kColumnNames[] = {kIdNames, kChrNames, kStartNames, kEndNames};
const char* const kRoles[] = {"ID", "chr", "start", "end"};

}  // namespace

void ProbeLines::TakeHeader(const char* p, size_t /* the line's length: its fields are cut */) {
  headed_ = true;
  tableWidth_ = fields_.size();
  headerLeadWidth_ = leadFields_;
  auto named = [&](size_t k, const char* name) {
    const size_t len = std::strlen(name);
    return fields_[k].second == len && std::memcmp(p + fields_[k].first, name, len) == 0;
  };
  auto find = [&](const char* name) {
    for (size_t k = 0; k < fields_.size(); ++k)
      if (named(k, name)) return k;
    return std::string::npos;
  };
  size_t at[4];
  std::string missing;
  for (int r = 0; r < 4; ++r) {
    at[r] = std::string::npos;
    const char* const* names = kColumnNames[r];
    const char* const* hit = names;
    for (; *hit && at[r] == std::string::npos; ++hit) at[r] = find(*hit);
    if (at[r] == std::string::npos) {
      if (!missing.empty()) missing += ", ";
      missing += kRoles[r];
      std::string others;
      for (const char* const* o = names + 1; *o; ++o) others += (others.empty() ? "" : "/") + std::string(*o);
      if (!others.empty()) missing += " (or " + others + ")";
    } else if (r == 2) {
      zeroBased_ = std::strcmp(hit[-1], "chromStart") == 0;
    }
  }
  if (!missing.empty())
    throw std::runtime_error("`file` must have columns ID, chr, start, end; missing: " + missing +
                             " (in the header, line " +
                             std::to_string(static_cast<long long>(line_)) + " of " + shown_ + ")");
  idAt_ = at[0];
  chrAt_ = at[1];
  startAt_ = at[2];
  endAt_ = at[3];
  strandAt_ = find("strand");
  if (anchor_ == ANCHOR_SUMMIT && peakField_ == std::string::npos) {
    peakField_ = find("peak");
    if (peakField_ == std::string::npos)
      throw std::runtime_error("`anchor = \"summit\"` needs a `peak` column in `probes` (narrowPeak's "
                               "summit offset from the start), and " + shown_ + " has none");
  }
  auto name = [&](size_t k) { return std::string(p + fields_[k].first, fields_[k].second); };
  idName_ = name(idAt_);
  chrName_ = name(chrAt_);
  startName_ = name(startAt_);
  endName_ = name(endAt_);
}

void ProbeLines::TakeTableLine(const char* p, size_t n, Chunk& chunk) {
  if (fields_.size() != tableWidth_)
    LineFail(line_, "has " + std::to_string(fields_.size()) + " field(s); the header line has " +
                        std::to_string(tableWidth_));
  const char* const q = fieldBase_;
  auto field = [&](size_t k) { return std::string_view(q + fields_[k].first, fields_[k].second); };
  // Empty fields and "NA" are missing values, as the table reader reads them.
  auto missing = [&](size_t k) { return fields_[k].second == 0 || field(k) == "NA"; };
  auto number = [&](size_t k, const std::string& col) {
    int64_t v = 0;
    if (vantrel::ReadWhole(q + fields_[k].first, fields_[k].second, 0, kTopPosition, v) !=
        vantrel::WholeFault::None)
      throw std::runtime_error("`file`: column " + col + " of " + shown_ +
                               " must hold whole numbers from 0 to " + std::to_string(kTopPosition) +
                               " (digits only); line " + std::to_string(static_cast<long long>(line_)) +
                               " has " + quoted(q + fields_[k].first, fields_[k].second));
    return v;
  };
  for (size_t k : {idAt_, chrAt_})
    if (missing(k))
      LineFail(line_, "has no value in column " + (k == idAt_ ? idName_ : chrName_));
  int64_t start = number(startAt_, startName_), end = number(endAt_, endName_);
  if (zeroBased_) {
    start += 1;
    if (start == end + 1) {
      // An insertion point: the two bases either side of it.
      start = std::max<int64_t>(start - 1, 1);
      end += 1;
    }
  }
  char strand = '*';
  if (strandAt_ != std::string::npos && !missing(strandAt_)) {
    const std::string_view s = field(strandAt_);
    if (s == "+" || s == "-") {
      strand = s[0];
    } else if (s != "." && s != "*") {
      LineFail(line_, "has the strand " + quoted(s.data(), s.size()) +
                          "; a strand is \"+\", \"-\", \"*\" or \".\"");
    }
  }
  if (width_ == 0) width_ = headerLeadWidth_;
  AddProbe(p, n, field(chrAt_), start, end, field(idAt_), false, strand, chunk);
}

void ProbeLines::SplitTable(const char* p, size_t n) {
  fields_.clear();
  tableText_.clear();
  const bool comma = tableSep_ == TABLE_COMMA;
  auto white = [](char c) { return c == ' ' || c == '\t'; };
  auto quoteFail = [&] {
    LineFail(line_, "has a double quote inside a field, which read.table() would read across "
                    "fields; quote a whole field (\"like this\") or none of it");
  };
  size_t i = 0;
  for (;;) {
    while (i < n && white(p[i])) ++i;
    if (!comma && i == n) break;  // white space ends the line
    const size_t from = tableText_.size();
    if (i < n && p[i] == '"') {
      // A quoted field, to its closing quote; within it, a doubled quote
      // is one (between commas).
      ++i;
      for (;;) {
        if (i == n) quoteFail();
        if (p[i] == '"') {
          if (comma && i + 1 < n && p[i + 1] == '"') {
            tableText_.push_back('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        tableText_.push_back(p[i++]);
      }
      if (comma) {
        while (i < n && white(p[i])) ++i;
        if (i < n && p[i] != ',') quoteFail();
      } else if (i < n && !white(p[i])) {
        quoteFail();
      }
    } else {
      size_t e = i;
      while (e < n && (comma ? p[e] != ',' : !white(p[e]))) {
        if (p[e] == '"') quoteFail();
        ++e;
      }
      size_t last = e;
      while (last > i && white(p[last - 1])) --last;
      tableText_.append(p + i, last - i);
      i = e;
    }
    fields_.emplace_back(from, tableText_.size() - from);
    if (comma) {
      if (i >= n) break;
      ++i;  // the comma
    }
  }
}

void ProbeLines::ReadChunk(vantrel::LineSource& source, Chunk& chunk, double most) {
  vantrel::LineSource* src_ = &source;
  kstring_t& k = src_->line;
  while (!src_->ended && !ended_ && static_cast<double>(chunk.probes.size()) < most) {
    const int rc = vantrel::nextLine(*src_, vantrel::kMaxProbeLine);
    if (rc == -4) throw std::runtime_error("`file`: " + vantrel::tooLongText(line_ + 1, shown_));
    if (rc == -1) {
      src_->ended = true;
      break;
    }
    src_->lines += 1;
    size_t len = k.l;
    if (len > 0 && k.s[len - 1] == '\r') --len;
    TakeLine(k.s, len, chunk);
    if ((static_cast<int64_t>(line_) & 0xFFF) == 0) bytesRead_.store(static_cast<int64_t>(htell(src_->in->fp)), std::memory_order_relaxed);
  }
  bytesRead_.store(static_cast<int64_t>(htell(src_->in->fp)), std::memory_order_relaxed);
}

