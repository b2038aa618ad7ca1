// The files of annotateFile() and the command line: a line source that reads
// a path or stdin once, plain, gzip or BGZF, and an output sink that writes a
// regular file beside its final name and renames it into place when complete,
// or writes into what already sits at the path (a device, a FIFO, a symlink)
// without removing it. Compression and decompression are htslib's BGZF, on
// its own worker threads.

#include <Rcpp.h>
#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts_log.h>
#include <htslib/kstring.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileArgs.h"
#include "FileStreams.h"
#include "ProbeRules.h"

using vantrel::errnoText;
using vantrel::oneInt;
using vantrel::oneText;
using vantrel::LineSource;
using vantrel::OutputSink;
using vantrel::sourceOf;
using vantrel::sinkOf;
using vantrel::dropSource;
using vantrel::dropSink;

namespace {

void appendCell(std::string& out, SEXP s) {
  if (s == NA_STRING) {
    out.append("NA", 2);
  } else {
    out.append(CHAR(s), static_cast<size_t>(LENGTH(s)));
  }
}

}  // namespace

// Opens `path` ("-" for stdin) to be read once, as it comes: plain text,
// gzip or BGZF (told from its first bytes), BGZF inflated on `threads`
// threads. `name` is the file as messages show it.
extern "C" SEXP Vantrel_sourceOpen(SEXP path, SEXP name, SEXP threads) {
  BEGIN_RCPP
  const std::string p = oneText(path, "path");
  const int nt = oneInt(threads, "threads");
  // Failures come back as R errors; htslib's own notes on stderr would
  // only repeat them.
  hts_set_log_level(HTS_LOG_OFF);
  LineSource* src = new LineSource();
  src->name = oneText(name, "name");
  errno = 0;
  if (p == "-") {
    const int fd = ::dup(0);
    src->in = fd >= 0 ? bgzf_dopen(fd, "r") : nullptr;
    if (!src->in && fd >= 0) ::close(fd);
  } else {
    src->in = bgzf_open(p.c_str(), "r");
    struct stat st;
    if (src->in && ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      src->size = static_cast<double>(st.st_size);
    }
  }
  if (!src->in) {
    const int err = errno;
    delete src;
    Rcpp::stop("cannot read " + oneText(name, "name") + ": " + errnoText(err));
  }
  if (nt > 1 && src->in->is_compressed) bgzf_mt(src->in, nt, 256);
  SEXP xp = PROTECT(R_MakeExternalPtr(src, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, dropSource, TRUE);
  UNPROTECT(1);
  return xp;
  END_RCPP
}

// The next `n` lines (fewer at the end; none after it), without their line
// ends ("\n" or "\r\n").
extern "C" SEXP Vantrel_sourceLines(SEXP xp, SEXP n) {
  BEGIN_RCPP
  LineSource* src = sourceOf(xp);
  const int want = oneInt(n, "n");
  SEXP res = PROTECT(Rf_allocVector(STRSXP, want));
  R_xlen_t k = 0;
  while (!src->ended && k < want) {
    if ((k & 0xFFFF) == 0xFFFF) Rcpp::checkUserInterrupt();
    const int rc = vantrel::readLineUpTo(src->in, &src->line, vantrel::kMaxProbeLine);
    if (rc == -4) {
      UNPROTECT(1);
      Rcpp::stop("`file`: " + vantrel::tooLongText(static_cast<double>(src->lines) + 1, src->name));
    }
    if (rc == -1) {
      src->ended = true;
      break;
    }
    if (rc < -1) {
      UNPROTECT(1);
      Rcpp::stop("cannot read " + src->name + " after line " +
                 std::to_string(static_cast<long long>(src->lines)) + ": it is damaged or cut short");
    }
    size_t len = src->line.l;
    if (len > 0 && src->line.s[len - 1] == '\r') --len;
    SET_STRING_ELT(res, k, Rf_mkCharLenCE(src->line.s, static_cast<int>(len), CE_NATIVE));
    ++k;
    src->lines += 1;
  }
  if (k < want) res = Rf_xlengthgets(res, k);
  UNPROTECT(1);
  return res;
  END_RCPP
}

// c(bytes read so far, bytes in all or NA): the share of a regular file
// read, compressed or not.
extern "C" SEXP Vantrel_sourceProgress(SEXP xp) {
  BEGIN_RCPP
  LineSource* src = sourceOf(xp);
  Rcpp::NumericVector out(2);
  out[0] = static_cast<double>(htell(src->in->fp));
  out[1] = src->size >= 0 ? src->size : NA_REAL;
  return out;
  END_RCPP
}

extern "C" SEXP Vantrel_sourceClose(SEXP xp) {
  BEGIN_RCPP
  if (TYPEOF(xp) == EXTPTRSXP && R_ExternalPtrAddr(xp)) dropSource(xp);
  return R_NilValue;
  END_RCPP
}

// Opens the output `path` ("-" for stdout). A device, FIFO or symlink at the
// path is opened and written into as it is; any other path is written as a
// temporary file beside it, renamed into place by Vantrel_sinkClose(commit =
// TRUE) and removed otherwise (also when the sink is collected unclosed).
// With `gzip` the bytes are BGZF at compression `level` (0 to 9, htslib's
// scale, which it maps onto libdeflate's), compressed on `threads` threads.
extern "C" SEXP Vantrel_sinkOpen(SEXP path, SEXP name, SEXP gzip, SEXP threads, SEXP level) {
  BEGIN_RCPP
  const std::string p = oneText(path, "path");
  const int nt = oneInt(threads, "threads");
  const int lvl = oneInt(level, "level");
  if (lvl < 0 || lvl > 9) Rcpp::stop("level: must be from 0 to 9");
  const bool gz = Rf_asLogical(gzip) == TRUE;
  hts_set_log_level(HTS_LOG_OFF);
  OutputSink* s = new OutputSink();
  s->path = p;
  s->name = oneText(name, "name");
  SEXP xp = PROTECT(R_MakeExternalPtr(s, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, dropSink, TRUE);
  struct stat st;
  if (p == "-") {
    s->fd = ::dup(1);
    if (s->fd < 0) s->fail("write to", errno);
  } else if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) {
      s->done = true;
      Rcpp::stop("`output` must be a file; " + s->name + " is a folder");
    }
    // O_TRUNC is a no-op on devices and FIFOs, and empties a symlink's file.
    s->fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (s->fd < 0) s->fail("open", errno);
  } else {
    const size_t slash = p.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    std::string t = dir + "." + base + ".part-" + std::to_string(static_cast<long>(::getpid())) + "-XXXXXX";
    std::vector<char> tmpl(t.begin(), t.end());
    tmpl.push_back('\0');
    s->fd = ::mkstemp(tmpl.data());
    if (s->fd < 0) s->fail("write beside", errno);
    s->temp = tmpl.data();
    // mkstemp() makes the file private; the finished one gets the mode a new
    // file gets, or that of the file it replaces.
    mode_t mode;
    if (::stat(p.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
    } else {
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode = 0666 & ~mask;
    }
    if (::fchmod(s->fd, mode) != 0) s->fail("write beside", errno);
  }
  if (gz) {
    const char mode[3] = {'w', static_cast<char>('0' + lvl), '\0'};
    s->gz = bgzf_dopen(s->fd, mode);
    if (!s->gz) s->fail("write to", errno);
    if (nt > 1) bgzf_mt(s->gz, nt, 256);
  }
  UNPROTECT(1);
  return xp;
  END_RCPP
}

// Writes the rows of the text columns `cols` (a list of equal-length
// character vectors), tab-separated, NA as "NA"; a character `cols` is one
// line of those texts (a header). With `lead` (a character vector of input
// lines), each row starts with the line `lead[rows[i]]` (1-based; every line
// in order when `rows` is NULL), its tab-separated fields padded with empty
// ones to `width` fields.
extern "C" SEXP Vantrel_sinkWriteRows(SEXP xp, SEXP cols, SEXP lead, SEXP rows, SEXP width) {
  BEGIN_RCPP
  OutputSink* s = sinkOf(xp);
  if (TYPEOF(cols) == STRSXP) {
    for (R_xlen_t i = 0; i < XLENGTH(cols); ++i) {
      if (i) s->buffer.push_back('\t');
      appendCell(s->buffer, STRING_ELT(cols, i));
    }
    s->buffer.push_back('\n');
    s->flush();
    return R_NilValue;
  }
  if (TYPEOF(cols) != VECSXP) Rcpp::stop("cols: must be a list of character vectors");
  const R_xlen_t nc = XLENGTH(cols);
  R_xlen_t nr = -1;
  for (R_xlen_t j = 0; j < nc; ++j) {
    SEXP c = VECTOR_ELT(cols, j);
    if (TYPEOF(c) != STRSXP) Rcpp::stop("cols: column %.0f is not text", j + 1.0);
    if (nr < 0) nr = XLENGTH(c);
    if (XLENGTH(c) != nr) Rcpp::stop("cols: the columns differ in length");
  }
  const bool leading = !Rf_isNull(lead);
  int fields = 0;
  if (leading) {
    if (TYPEOF(lead) != STRSXP) Rcpp::stop("lead: must be text");
    if (!Rf_isNull(rows) && (TYPEOF(rows) != INTSXP || XLENGTH(rows) != nr)) {
      Rcpp::stop("rows: must be one line number per row");
    }
    if (Rf_isNull(rows) && XLENGTH(lead) != nr) Rcpp::stop("lead: must be one line per row");
    fields = oneInt(width, "width");
  }
  for (R_xlen_t i = 0; i < nr; ++i) {
    if ((i & 0xFFFF) == 0xFFFF) Rcpp::checkUserInterrupt();
    if (leading) {
      R_xlen_t k = i;
      if (!Rf_isNull(rows)) {
        const int r = INTEGER(rows)[i];
        if (r < 1 || r > XLENGTH(lead)) Rcpp::stop("rows: %d is not a line", r);
        k = r - 1;
      }
      SEXP line = STRING_ELT(lead, k);
      const char* p = CHAR(line);
      const int len = LENGTH(line);
      int have = len > 0 ? 1 : 0;
      for (int q = 0; q < len; ++q) have += p[q] == '\t';
      s->buffer.append(p, static_cast<size_t>(len));
      for (int f = have; f < fields; ++f) s->buffer.push_back('\t');
      if (nc) s->buffer.push_back('\t');
    }
    for (R_xlen_t j = 0; j < nc; ++j) {
      if (j) s->buffer.push_back('\t');
      appendCell(s->buffer, STRING_ELT(VECTOR_ELT(cols, j), i));
    }
    s->buffer.push_back('\n');
    if (s->buffer.size() >= (1u << 20)) s->flush();
  }
  s->flush();
  return R_NilValue;
  END_RCPP
}

// The number of tab-separated fields of each line (an empty line has one
// empty field here, as the output writes it).
extern "C" SEXP Vantrel_fieldCounts(SEXP lines) {
  BEGIN_RCPP
  if (TYPEOF(lines) != STRSXP) Rcpp::stop("lines: must be text");
  SEXP out = PROTECT(Rf_allocVector(INTSXP, XLENGTH(lines)));
  for (R_xlen_t i = 0; i < XLENGTH(lines); ++i) {
    SEXP line = STRING_ELT(lines, i);
    const char* p = CHAR(line);
    int k = 1;
    for (int q = 0; q < LENGTH(line); ++q) k += p[q] == '\t';
    INTEGER(out)[i] = k;
  }
  UNPROTECT(1);
  return out;
  END_RCPP
}

// Ends the output: with `commit`, flushes it and puts the finished file at
// its path; else drops what was written to a temporary file.
extern "C" SEXP Vantrel_sinkClose(SEXP xp, SEXP commit) {
  BEGIN_RCPP
  if (TYPEOF(xp) != EXTPTRSXP || !R_ExternalPtrAddr(xp)) return R_NilValue;
  OutputSink* s = static_cast<OutputSink*>(R_ExternalPtrAddr(xp));
  if (s->done) return R_NilValue;
  if (Rf_asLogical(commit) == TRUE) s->commit(); else s->discard();
  return R_NilValue;
  END_RCPP
}

// TRUE when the two paths name one existing file (the same device and
// inode, whatever links lead there), other than a character device.
extern "C" SEXP Vantrel_sameFile(SEXP a, SEXP b) {
  BEGIN_RCPP
  struct stat sa, sb;
  const std::string pa = oneText(a, "a"), pb = oneText(b, "b");
  // A terminal or other character device read and written at once is no
  // clash; a file or a FIFO is.
  const bool same = ::stat(pa.c_str(), &sa) == 0 && ::stat(pb.c_str(), &sb) == 0 &&
                    sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
  return Rf_ScalarLogical(same);
  END_RCPP
}

// The kind of what sits at `path` without following a symlink: "none",
// "file", "folder", "symlink", "fifo", "device" or "other".
extern "C" SEXP Vantrel_pathKind(SEXP path) {
  BEGIN_RCPP
  struct stat st;
  const std::string p = oneText(path, "path");
  const char* kind = "none";
  if (::lstat(p.c_str(), &st) == 0) {
    kind = S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" :
           S_ISLNK(st.st_mode) ? "symlink" : S_ISFIFO(st.st_mode) ? "fifo" :
           (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "device" : "other";
  }
  return Rf_mkString(kind);
  END_RCPP
}
