// Line reader, field cutter and number reader of the alignment and probe
// files.
#include "LineReader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>

#include "CompressedEnd.h"
#include "CoreError.h"

namespace vantrel {

// zlib reads a file that is not gzip as it stands, straight into the
// buffer: plain files and pipes cost no copy.
LineReader::LineReader(const std::string& path, const char* what)
    : path_(path), what_(what), file_(gzopen(path.c_str(), "rb")), buf_(1 << 20), pos_(0),
      len_(0), lines_(0), eof_(false), checked_(false) {
  if (!file_) fail("%s '%s': cannot open: %s", what_, path_.c_str(), std::strerror(errno));
  gzbuffer(file_, 1 << 17);
  // zlib reads the gzip members of a BGZF file one by one, whole or not;
  // the end-of-file block after the last is htslib's to look for.
  if (bgzfWithoutEnd(path_)) {
    gzclose(file_);
    file_ = nullptr;
    fail("%s", cutShort(Shown(), kNoEndBlock).c_str());
  }
}

std::string LineReader::Shown() const { return std::string(what_) + " '" + path_ + "'"; }

LineReader::LineReader(hFILE* stream, const std::string& path, const char* what)
    : path_(path), what_(what), file_(nullptr), buf_(1 << 20), pos_(0), len_(0), lines_(0),
      eof_(false), checked_(false) {
  errno = 0;
  stream_ = bgzf_hopen(stream, "r");
  if (!stream_) {
    hclose_abruptly(stream);
    fail("%s '%s': cannot open: %s", what_, path_.c_str(), std::strerror(errno));
  }
}

LineReader::~LineReader() {
  if (file_) gzclose(file_);
  if (stream_) bgzf_close(stream_);
}

std::string_view LineReader::Ahead() {
  if (pos_ == len_ && !eof_) Refill();
  return std::string_view(buf_.data() + pos_, len_ - pos_);
}

size_t LineReader::Size() const {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return 0;
  return static_cast<size_t>(st.st_size);
}

bool LineReader::NextSpilled(const char*& text, size_t& n) {
  spill_.clear();
  bool any = false;
  for (;;) {
    if (pos_ == len_) {
      if (eof_ || !Refill()) {
        text = spill_.data();
        n = spill_.size();
        if (any) ++lines_;
        return any;
      }
    }
    const char* start = buf_.data() + pos_;
    const size_t avail = len_ - pos_;
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', avail));
    if (lf) {
      spill_.append(start, lf - start);
      pos_ += (lf - start) + 1;
      if (!spill_.empty() && spill_.back() == '\r') spill_.pop_back();
      TooLong();
      text = spill_.data();
      n = spill_.size();
      ++lines_;
      return true;
    }
    spill_.append(start, avail);
    pos_ = len_;
    any = true;
    TooLong();
  }
}

bool LineReader::AppendLines(std::string& out, size_t target) {
  bool any = false;
  while (out.size() < target) {
    if (pos_ < len_) {
      // The last line feed in the buffer: a short way back, as lines are.
      const char* start = buf_.data() + pos_;
      const char* end = buf_.data() + len_;
      while (end > start && end[-1] != '\n') --end;
      if (end > start) {
        const size_t n = static_cast<size_t>(end - start);
        out.append(start, n);
        // Counted for the line numbers of messages; memchr is far faster
        // than a byte loop.
        for (const char* p = start; (p = static_cast<const char*>(std::memchr(p, '\n', end - p)));
             ++p)
          ++lines_;
        pos_ += n;
        any = true;
        continue;
      }
    }
    const char* text;
    size_t n;
    if (!NextSpilled(text, n)) break;
    out.append(text, n);
    out.append("\r\n", 2);
    any = true;
  }
  return any;
}

void LineReader::FailTooLong(const char* what, const std::string& path, double line) {
  fail("%s '%s': line %.0f is longer than %.0f MB; is it a text file?", what, path.c_str(), line,
       static_cast<double>(kMaxLine >> 20));
}

void LineReader::TooLong() const {
  if (spill_.size() > kMaxLine) FailTooLong(what_, path_, static_cast<double>(lines_) + 1.0);
}

namespace {
// The bytes of a block that no text holds: control characters other than
// white space, and bytes that start no valid UTF-8 sequence. A few are
// allowed (a stray NUL, latin1 letters); random or compressed data is
// about half such bytes.
size_t binaryBytes(const unsigned char* p, size_t n) {
  size_t bad = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      bad += (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ||
             c == 0x7f;
      ++i;
      continue;
    }
    const size_t need = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2
                      : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
    size_t k = 1;
    while (k <= need && i + k < n && (p[i + k] & 0xc0) == 0x80) ++k;
    if (need == 0 || (k <= need && i + k < n)) {
      ++bad;
      ++i;
    } else {
      i += k;
    }
  }
  return bad;
}
}  // namespace

bool LineReader::Refill() {
  pos_ = 0;
  if (stream_) {
    const ssize_t got = bgzf_read(stream_, buf_.data(), buf_.size());
    // A short read is the end of the data; whether they end where they
    // should is asked then (and after any failed read).
    bool damaged = false;
    const char* why = bgzfFault(stream_, got >= 0 && static_cast<size_t>(got) < buf_.size(), &damaged);
    if (why && !damaged) fail("%s", cutShort(Shown(), why, static_cast<double>(lines_)).c_str());
    if (why || got < 0)
      fail("%s '%s': read error: %s", what_, path_.c_str(),
           why ? why : (stream_->errcode & BGZF_ERR_IO) ? std::strerror(errno)
                                                         : "the gzip data are damaged or end too early");
    len_ = static_cast<size_t>(got);
    if (len_ < buf_.size()) eof_ = true;
    CheckText();
    return len_ > 0;
  }
  const int got = gzread(file_, buf_.data(), static_cast<unsigned>(buf_.size()));
  int code = Z_OK;
  const char* message = gzerror(file_, &code);
  // zlib marks a gzip stream cut short with Z_BUF_ERROR.
  if (code == Z_BUF_ERROR)
    fail("%s", cutShort(Shown(), "the gzip data end inside a member", static_cast<double>(lines_)).c_str());
  if (got < 0 || code != Z_OK) {
    const bool sys = code == Z_ERRNO;
    fail("%s '%s': read error: %s", what_, path_.c_str(),
         sys ? std::strerror(errno) : (code == Z_BUF_ERROR ? "the gzip data end too early" : message));
  }
  len_ = static_cast<size_t>(got);
  if (len_ < buf_.size()) eof_ = true;
  CheckText();
  return len_ > 0;
}

void LineReader::CheckText() {
  if (checked_) return;
  checked_ = true;
  const size_t look = std::min<size_t>(len_, 65536);
  if (look >= 16 && binaryBytes(reinterpret_cast<const unsigned char*>(buf_.data()), look) * 4 > look)
    fail("%s '%s' holds binary data, not text", what_, path_.c_str());
}

Cutter::Cutter(const std::string& separators) {
  std::fill(isSep_, isSep_ + 256, false);
  for (unsigned char c : separators) isSep_[c] = true;
}

int readInt(const char* p, const char* end) {
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t v = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (v <= static_cast<int64_t>(INT_MAX) + 1) v = v * 10 + (*p - '0');
    ++p;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace vantrel
