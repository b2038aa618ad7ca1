// BAM and CRAM alignment files as the SAM lines of their records: the
// sniffing of an alignment file's first bytes, and the rendering of each
// record's columns as sam_format1 writes them.
#include "AlignmentRecords.h"

#include <sys/stat.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <htslib/bgzf.h>
#include <htslib/cram.h>
#include <htslib/faidx.h>
#include <htslib/hts_endian.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>

#include "CompressedEnd.h"
#include "CoreError.h"
#include "LineReader.h"

namespace vantrel {

namespace {

bool regularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void putNumber(std::string& out, int64_t v) {
  char buf[24];
  char* e = buf + sizeof buf;
  char* p = e;
  const bool negative = v < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (negative) *--p = '-';
  out.append(p, static_cast<size_t>(e - p));
}

}  // namespace

AlignmentSource::AlignmentSource(const std::string& p, const char* what) : path(p) {
  // Failures come back as R errors; htslib's own notes would only repeat
  // them on stderr.
  hts_set_log_level(HTS_LOG_OFF);
  errno = 0;
  hFILE* f = hopen(path.c_str(), "r");
  if (!f) fail("%s '%s': cannot open: %s", what, path.c_str(), std::strerror(errno));
  htsFormat format;
  std::memset(&format, 0, sizeof format);
  if (hts_detect_format(f, &format) < 0) {
    const int err = errno;
    hclose_abruptly(f);
    fail("%s '%s': read error: %s", what, path.c_str(), std::strerror(err));
  }
  kind = format.format == bam ? BAM : format.format == cram ? CRAM : TEXT;
  // A regular file can be opened again; anything else is read on from the
  // bytes already looked at.
  if (regularFile(path)) {
    if (hclose(f) != 0) fail("%s '%s': read error: %s", what, path.c_str(), std::strerror(errno));
  } else {
    stream = f;
  }
}

AlignmentSource::~AlignmentSource() {
  if (stream) hclose_abruptly(stream);
}

RecordLines::RecordLines(AlignmentSource& source, const RecordColumns& columns, int threads,
                         const char* what)
    : path_(source.path), what_(what), kind_(source.KindName()), columns_(columns) {
  const bool cram = source.kind == AlignmentSource::CRAM;
  const bool tags = columns_.most > 11;
  const bool reference = cram && !columns_.reference.empty();
  if (cram && columns_.column[9] && !reference)
    fail("%s '%s': the sequences of a CRAM file need its reference: give the transcript FASTA",
         what_, path_.c_str());
  errno = 0;
  if (source.stream) {
    file_.reset(hts_hopen(source.stream, path_.c_str(), "r"));
    if (file_) source.stream = nullptr;
  } else {
    file_.reset(hts_open(path_.c_str(), "r"));
  }
  if (!file_) fail("%s '%s': cannot open as %s: %s", what_, path_.c_str(), kind_, std::strerror(errno));
  // A regular file shows at once whether it ends as it should; a pipe's
  // end is looked at when it comes (AtEnd()).
  if (regularFile(path_) && hts_check_EOF(file_.get()) == 0)
    fail("%s '%s' is cut short: its end-of-file %s is missing", what_, path_.c_str(),
         cram ? "container" : "block");
  if (cram) {
    // Only the columns read are decoded. Without a reference no sequence
    // is, so htslib never goes looking for one (it would try a public
    // server and a cache in the home folder).
    int fields = SAM_QNAME | SAM_FLAG | SAM_RNAME | SAM_POS;
    const int bits[11] = {SAM_QNAME, SAM_FLAG, SAM_RNAME, SAM_POS, SAM_MAPQ, SAM_CIGAR,
                          SAM_RNEXT, SAM_PNEXT, SAM_TLEN, SAM_SEQ, SAM_QUAL};
    for (int k = 0; k < 11; ++k)
      if (columns_.column[k]) fields |= bits[k];
    if (tags) fields |= SAM_AUX | SAM_RGAUX;
    // With the reference, the tags CRAM leaves out (MD, NM) are made again
    // from it, as the SAM had them.
    if (tags && reference) fields |= SAM_SEQ | SAM_CIGAR;
    if (hts_set_opt(file_.get(), CRAM_OPT_REQUIRED_FIELDS, fields) != 0 ||
        hts_set_opt(file_.get(), CRAM_OPT_DECODE_MD, tags && reference ? 1 : 0) != 0)
      fail("%s '%s': cannot set up the CRAM decoder", what_, path_.c_str());
  }
  if (threads > 1 && hts_set_threads(file_.get(), threads) != 0)
    fail("%s '%s': cannot start %d decompression threads", what_, path_.c_str(), threads);
  header_.reset(sam_hdr_read(file_.get()));
  if (!header_) fail("%s '%s': the %s header cannot be read", what_, path_.c_str(), kind_);
  if (reference) {
    // Every sequence the header names must come from the FASTA: one it
    // lacks would send htslib to the network for it.
    faidx_t* fai = fai_load3(columns_.reference.c_str(), nullptr, nullptr, FAI_CREATE);
    if (!fai) fail("reference '%s': cannot be read or indexed as FASTA", columns_.reference.c_str());
    const int n = sam_hdr_nref(header_.get());
    for (int t = 0; t < n; ++t) {
      const char* name = sam_hdr_tid2name(header_.get(), t);
      if (!faidx_has_seq(fai, name)) {
        const std::string missing = name;
        fai_destroy(fai);
        fail("reference '%s' holds no sequence '%s', which the CRAM header of '%s' names",
             columns_.reference.c_str(), missing.c_str(), path_.c_str());
      }
    }
    fai_destroy(fai);
    if (hts_set_opt(file_.get(), CRAM_OPT_REFERENCE, columns_.reference.c_str()) != 0)
      fail("reference '%s': htslib cannot use it for '%s'", columns_.reference.c_str(), path_.c_str());
  }
  record_.reset(bam_init1());
  if (!record_) fail("%s '%s': out of memory", what_, path_.c_str());
  const int n = sam_hdr_nref(header_.get());
  names_.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int t = 0; t < n; ++t) {
    const char* name = sam_hdr_tid2name(header_.get(), t);
    names_.emplace_back(name ? name : "*");
  }
  // A block keeps the read name alone unless a later part of the record
  // (CIGAR, sequence, qualities, tags) is read.
  keep_ = columns_.column[5] || columns_.column[9] || columns_.column[10] || tags ? SIZE_MAX : 0;
  // Then the BAM records need no decoding beyond their fixed fields: they
  // are read as they lie, which takes the reading thread half the time of
  // sam_read1. (A CIGAR of more than 65535 operations, which sam_read1
  // takes from a tag, is not read then.)
  raw_ = source.kind == AlignmentSource::BAM && keep_ == 0 && file_->is_bgzf && !ed_is_big();
  struct stat st;
  if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    size_ = static_cast<size_t>(st.st_size);
}

// The record before the file is released, the header and then the file
// (the members' order would free the file first).
RecordLines::~RecordLines() {
  record_.reset();
  header_.reset();
  file_.reset();
}

void RecordLines::AtEnd() const {
  htsFile* f = file_.get();
  const bool cut = f->format.format == cram ? cram_eof(f->fp.cram) == 2
                                            : f->is_bgzf && bgzfFault(f->fp.bgzf, true) != nullptr;
  if (cut)
    fail("%s '%s' is cut short after record %.0f: its end-of-file %s is missing", what_,
         path_.c_str(), records_, f->format.format == cram ? "container" : "block");
}

bool RecordLines::Read() {
  const int r = sam_read1(file_.get(), header_.get(), record_.get());
  if (r >= 0) {
    records_ += 1;
    return true;
  }
  if (r == -1) {
    AtEnd();
    return false;
  }
  fail("%s '%s': record %.0f cannot be read: the %s data are damaged or cut short", what_,
       path_.c_str(), records_ + 1, kind_);
}

// The record's columns as sam_format1 writes them; a column the scan does
// not read stays empty.
void RecordLines::Render(const bam1_t* b, std::string& out) const {
  const bam1_core_t& c = b->core;
  const size_t columns = columns_.most < 11 ? columns_.most : 11;
  auto name = [&](int tid) {
    if (tid >= 0 && static_cast<size_t>(tid) < names_.size())
      out.append(names_[static_cast<size_t>(tid)]);
    else
      out.push_back('*');
  };
  for (size_t k = 0; k < columns; ++k) {
    if (k > 0) out.push_back('\t');
    if (!columns_.column[k]) continue;
    switch (k) {
      case 0:
        out.append(bam_get_qname(b),
                   strnlen(bam_get_qname(b), std::min<size_t>(c.l_qname, static_cast<size_t>(b->l_data))));
        break;
      case 1:
        putNumber(out, c.flag);
        break;
      case 2:
        // An unmapped record (flag 0x4) may keep the RNAME and POS of its
        // mate; it names no transcript it aligned to.
        if (c.flag & BAM_FUNMAP)
          out.push_back('*');
        else
          name(c.tid);
        break;
      case 3:
        putNumber(out, c.pos + 1);
        break;
      case 4:
        putNumber(out, c.qual);
        break;
      case 5:
        if (c.n_cigar == 0) {
          out.push_back('*');
        } else {
          // The operations are read by memcpy: a record decoded here may
          // leave them off a 4-byte boundary.
          const unsigned char* cigar = reinterpret_cast<const unsigned char*>(bam_get_cigar(b));
          for (uint32_t i = 0; i < c.n_cigar; ++i) {
            uint32_t op;
            std::memcpy(&op, cigar + 4 * static_cast<size_t>(i), sizeof op);
            putNumber(out, bam_cigar_oplen(op));
            out.push_back(bam_cigar_opchr(op));
          }
        }
        break;
      case 6:
        if (c.mtid < 0)
          out.push_back('*');
        else if (c.mtid == c.tid)
          out.push_back('=');
        else
          name(c.mtid);
        break;
      case 7:
        putNumber(out, c.mpos + 1);
        break;
      case 8:
        putNumber(out, c.isize);
        break;
      case 9:
        if (c.l_qseq == 0) {
          out.push_back('*');
        } else {
          const uint8_t* s = bam_get_seq(b);
          for (int i = 0; i < c.l_qseq; ++i) out.push_back(seq_nt16_str[bam_seqi(s, i)]);
        }
        break;
      case 10: {
        const uint8_t* q = bam_get_qual(b);
        if (c.l_qseq == 0 || q[0] == 0xff) {
          out.push_back('*');
        } else {
          for (int i = 0; i < c.l_qseq; ++i) out.push_back(static_cast<char>(q[i] + 33));
        }
        break;
      }
    }
  }
  if (columns_.most > 11) {
    kstring_t tag = KS_INITIALIZE;
    const uint8_t* s = bam_get_aux(b);
    const uint8_t* end = b->data + b->l_data;
    size_t fields = 11;
    while (end - s >= 4 && fields < columns_.most) {
      tag.l = 0;
      const uint8_t* next = sam_format_aux1(s, s[2], s + 3, end, &tag);
      if (!next) break;
      out.push_back('\t');
      out.append(tag.s, tag.l);
      s = next;
      ++fields;
    }
    ks_free(&tag);
  }
}

void RecordLines::Damaged() const {
  fail("%s '%s': record %.0f cannot be read: the %s data are damaged or cut short", what_,
       path_.c_str(), records_ + 1, kind_);
}

bool RecordLines::Next(const char*& text, size_t& n) {
  if (!raw_) {
    if (!Read()) return false;
    line_.clear();
    Render(record_.get(), line_);
    if (line_.size() > LineReader::kMaxLine) LineReader::FailTooLong(what_, path_, records_);
    text = line_.data();
    n = line_.size();
    return true;
  }
  // Records read ahead a block at a time, as the workers take them.
  if (at_ >= lines_.size()) {
    lines_.clear();
    at_ = 0;
    if (!AppendLines(lines_, size_t(1) << 20)) return false;
    Expand(lines_);
  }
  text = lines_.data() + at_;
  const char* lf = static_cast<const char*>(std::memchr(text, '\n', lines_.size() - at_));
  n = static_cast<size_t>(lf - text);
  at_ += n + 1;
  return true;
}

bool RecordLines::AppendRaw(std::string& out) {
  BGZF* z = file_->fp.bgzf;
  uint8_t size[4];
  const ssize_t got = bgzf_read(z, size, 4);
  if (got == 0) {
    AtEnd();
    return false;
  }
  if (got != 4) Damaged();
  const uint32_t length = le_to_u32(size);
  if (length < 32 || length > (1u << 28)) Damaged();
  record_bytes_.resize(length);
  if (bgzf_read(z, &record_bytes_[0], length) != static_cast<ssize_t>(length)) Damaged();
  const uint8_t* r = reinterpret_cast<const uint8_t*>(record_bytes_.data());
  bam1_core_t c;
  std::memset(&c, 0, sizeof c);
  c.tid = le_to_i32(r);
  c.pos = le_to_i32(r + 4);
  c.l_qname = r[8];
  c.qual = r[9];
  c.bin = le_to_u16(r + 10);
  c.n_cigar = le_to_u16(r + 12);
  c.flag = le_to_u16(r + 14);
  c.l_qseq = le_to_i32(r + 16);
  c.mtid = le_to_i32(r + 20);
  c.mpos = le_to_i32(r + 24);
  c.isize = le_to_i32(r + 28);
  const int64_t nref = static_cast<int64_t>(names_.size());
  const uint64_t need = 32 + uint64_t(c.l_qname) + 4 * uint64_t(c.n_cigar) +
                        (c.l_qseq >= 0 ? (uint64_t(c.l_qseq) + 1) / 2 + uint64_t(c.l_qseq) : 0);
  if (c.l_qname == 0 || c.l_qseq < 0 || need > length || r[32 + c.l_qname - 1] != 0 ||
      c.tid < -1 || c.tid >= nref || c.mtid < -1 || c.mtid >= nref)
    Damaged();
  records_ += 1;
  const uint32_t kept = c.l_qname;
  out.append(reinterpret_cast<const char*>(&c), sizeof c);
  out.append(reinterpret_cast<const char*>(&kept), sizeof kept);
  out.append(record_bytes_.data() + 32, kept);
  return true;
}

// A record in a block: its core fields, the length of the data kept, and
// those data (the read name first).
bool RecordLines::AppendLines(std::string& out, size_t target) {
  bool any = false;
  if (raw_) {
    while (out.size() < target && AppendRaw(out)) any = true;
    return any;
  }
  while (out.size() < target && Read()) {
    const bam1_t* b = record_.get();
    const uint32_t kept = static_cast<uint32_t>(
        keep_ == 0 ? std::min<int>(b->l_data, b->core.l_qname) : b->l_data);
    out.append(reinterpret_cast<const char*>(&b->core), sizeof(bam1_core_t));
    out.append(reinterpret_cast<const char*>(&kept), sizeof kept);
    out.append(reinterpret_cast<const char*>(b->data), kept);
    any = true;
  }
  return any;
}

void RecordLines::Expand(std::string& block) const {
  thread_local std::string text;
  text.clear();
  text.reserve(block.size() / 2);
  bam1_t view;
  std::memset(&view, 0, sizeof view);
  const size_t head = sizeof(bam1_core_t) + sizeof(uint32_t);
  for (size_t at = 0; at + head <= block.size();) {
    std::memcpy(&view.core, block.data() + at, sizeof(bam1_core_t));
    uint32_t kept;
    std::memcpy(&kept, block.data() + at + sizeof(bam1_core_t), sizeof kept);
    at += head;
    if (kept > block.size() - at) throw std::runtime_error("alignment file: a block of records is damaged");
    view.data = reinterpret_cast<uint8_t*>(&block[at]);
    view.l_data = static_cast<int>(kept);
    at += kept;
    Render(&view, text);
    text.push_back('\n');
  }
  block.swap(text);
}

}  // namespace vantrel
