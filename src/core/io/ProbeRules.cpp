// The shared rules of probe lines and probe names.
#include "ProbeRules.h"

#include <cstdio>
#include <cstring>

namespace vantrel {

size_t invalidUtf8At(const char* text, size_t n) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      if (c == 0xE0) lo = 0xA0;          // overlong
      if (c == 0xED) hi = 0x9F;          // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      if (c == 0xF0) lo = 0x90;          // overlong
      if (c == 0xF4) hi = 0x8F;          // past U+10FFFF
    } else {
      return i;
    }
    if (i + need >= n) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (size_t k = 2; k <= need; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return i;
    i += need + 1;
  }
  return std::string::npos;
}

std::string shownText(const char* p, size_t n) {
  std::string s = "\"";
  const size_t most = n < 60 ? n : 60;
  for (size_t i = 0; i < most;) {
    const size_t bad = invalidUtf8At(p + i, most - i);
    const size_t good = bad == std::string::npos ? most - i : bad;
    for (size_t k = i; k < i + good; ++k) {
      if (p[k] == '"' || p[k] == '\\') s.push_back('\\');
      s.push_back(p[k]);
    }
    i += good;
    if (i < most) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(p[i]));
      s += hex;
      ++i;
    }
  }
  return s + (n > 60 ? "...\"" : "\"");
}

std::string tooLongText(double line, const std::string& shown) {
  return "line " + std::to_string(static_cast<long long>(line)) + " of " + shown +
         " is longer than 1 MiB (" + std::to_string(kMaxProbeLine) +
         " bytes), the most a probe line may hold; is it a probe file?";
}

int readLineUpTo(BGZF* fp, kstring_t* str, size_t most) {
  str->l = 0;
  bool any = false;
  for (;;) {
    if (fp->block_offset >= fp->block_length) {
      // The next block, read as bgzf_getline() reads it.
      if (bgzf_read_block(fp) != 0) return -2;
      if (fp->block_length == 0) {
        if (!any) return -1;
        break;
      }
    }
    const char* buf = static_cast<const char*>(fp->uncompressed_block) + fp->block_offset;
    const size_t avail = static_cast<size_t>(fp->block_length - fp->block_offset);
    const void* lf = std::memchr(buf, '\n', avail);
    const size_t take = lf ? static_cast<size_t>(static_cast<const char*>(lf) - buf) : avail;
    any = true;
    // One byte more than `most` may be the carriage return of the ending.
    if (str->l + take > most + 1) return -4;
    if (ks_resize(str, str->l + take + 2) < 0) return -2;
    // Read through bgzf_read(), which keeps the stream's positions; the
    // bytes lie in the block already.
    const size_t n = take + (lf ? 1 : 0);
    if (bgzf_read(fp, str->s + str->l, n) != static_cast<ssize_t>(n)) return -2;
    str->l += take;
    if (lf) break;
  }
  if (str->l > 0 && str->s[str->l - 1] == '\r') --str->l;
  str->s[str->l] = '\0';
  if (str->l > most) return -4;
  return static_cast<int>(str->l);
}

}  // namespace vantrel
