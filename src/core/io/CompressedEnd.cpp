// The end checks of compressed input (CompressedEnd.h).
#include "CompressedEnd.h"

#include <sys/stat.h>

#include <cstdio>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <zlib.h>

namespace vantrel {

const char* const kNoEndBlock = "its end-of-file block is missing";

const char* bgzfFault(BGZF* in, bool atEnd, bool* damaged) {
  if (damaged) *damaged = false;
  if (!in || !in->is_compressed) return nullptr;
  if (in->errcode) {
    // A short read of a block or its header is the file ending inside it;
    // zlib and checksum errors are damage (a gzip stream cut inside a
    // member may show as either).
    if (in->errcode & (BGZF_ERR_IO | BGZF_ERR_HEADER))
      return in->is_gzip ? "the gzip data end inside a member" : "the data end inside a block";
    // zlib names what it finds wrong in the data; input that runs out
    // before the member's end it leaves without a word.
    if (in->is_gzip && in->gz_stream && !in->gz_stream->msg && !(in->errcode & BGZF_ERR_CRC))
      return "the gzip data end inside a member";
    if (damaged) *damaged = true;
    return "the compressed data are damaged or end early";
  }
  // htslib notes a BGZF file that ends without its end-of-file block
  // (also when its worker threads read it), whatever the file is.
  if (!in->is_gzip && in->no_eof_block) return kNoEndBlock;
  if (atEnd && in->is_gzip && in->gz_stream) {
    // The inflater has met the end of its last member only when it says
    // so again with no input left; a stream cut short wants more.
    z_stream* z = in->gz_stream;
    unsigned char spare;
    z->next_in = reinterpret_cast<Bytef*>(&spare);
    z->avail_in = 0;
    z->next_out = &spare;
    z->avail_out = 1;
    if (inflate(z, Z_NO_FLUSH) != Z_STREAM_END) return "the gzip data end inside a member";
  }
  return nullptr;
}

bool bgzfHeaderAhead(hFILE* f) {
  unsigned char h[18];
  if (hpeek(f, h, sizeof h) != static_cast<ssize_t>(sizeof h)) return false;
  return h[0] == 31 && h[1] == 139 && h[2] == 8 && (h[3] & 4) && h[10] == 6 && h[11] == 0 &&
         h[12] == 'B' && h[13] == 'C' && h[14] == 2 && h[15] == 0;
}

bool bgzfWithoutEnd(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  hts_set_log_level(HTS_LOG_OFF);
  BGZF* f = bgzf_open(path.c_str(), "r");
  if (!f) return false;
  const bool missing = bgzfHeaderAhead(f->fp) && bgzf_check_EOF(f) == 0;
  bgzf_close(f);
  return missing;
}

std::string cutShort(const std::string& name, const char* why, double line) {
  std::string msg = name + " is cut short";
  if (line > 0) {
    char buf[48];
    std::snprintf(buf, sizeof buf, " after line %.0f", line);
    msg += buf;
  }
  return msg + ": " + why;
}

}  // namespace vantrel
