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
SEXP nativeSourceOpen(SEXP path, SEXP name, SEXP threads) {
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
  // A regular BGZF file shows at once whether it ends in its end-of-file
  // block; a pipe's is known when it is read to the end (nextLine()).
  const bool bgzf = src->in->is_compressed && vantrel::bgzfHeaderAhead(src->in->fp);
  if (src->size >= 0 && bgzf && bgzf_check_EOF(src->in) == 0) {
    const std::string msg = vantrel::cutShort(src->name, vantrel::kNoEndBlock);
    delete src;
    Rcpp::stop(msg);
  }
  // A plain gzip stream is inflated on this thread alone.
  if (nt > 1 && bgzf) bgzf_mt(src->in, nt, 256);
  SEXP xp = PROTECT(R_MakeExternalPtr(src, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, dropSource, TRUE);
  UNPROTECT(1);
  return xp;
  END_RCPP
}

// The next `n` lines (fewer at the end; none after it), without their line
// ends ("\n" or "\r\n").
SEXP nativeSourceLines(SEXP xp, SEXP n) {
  BEGIN_RCPP
  LineSource* src = sourceOf(xp);
  const int want = oneInt(n, "n");
  SEXP res = PROTECT(Rf_allocVector(STRSXP, want));
  R_xlen_t k = 0;
  while (!src->ended && k < want) {
    if ((k & 0xFFFF) == 0xFFFF) Rcpp::checkUserInterrupt();
    int rc;
    try {
      rc = vantrel::nextLine(*src, vantrel::kMaxProbeLine);
    } catch (std::exception& e) {
      UNPROTECT(1);
      Rcpp::stop(e.what());
    }
    if (rc == -4) {
      UNPROTECT(1);
      Rcpp::stop("`file`: " + vantrel::tooLongText(static_cast<double>(src->lines) + 1, src->name));
    }
    if (rc == -1) {
      src->ended = true;
      break;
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
SEXP nativeSourceProgress(SEXP xp) {
  BEGIN_RCPP
  LineSource* src = sourceOf(xp);
  Rcpp::NumericVector out(2);
  out[0] = static_cast<double>(htell(src->in->fp));
  out[1] = src->size >= 0 ? src->size : NA_REAL;
  return out;
  END_RCPP
}

SEXP nativeSourceClose(SEXP xp) {
  BEGIN_RCPP
  if (TYPEOF(xp) == EXTPTRSXP && R_ExternalPtrAddr(xp)) dropSource(xp);
  return R_NilValue;
  END_RCPP
}

// Opens the output `path` ("-" for stdout). A device or FIFO at the path (or
// at the end of a symlink) is opened and written into as it is; any other
// path is written as a temporary file beside it (beside a symlink's file),
// renamed over it by Vantrel_sinkClose(commit = TRUE) and removed otherwise
// (also when the sink is collected unclosed, or the process ends on a
// signal). With `gzip` the bytes are BGZF at compression `level` (0 to 9,
// htslib's scale, which it maps onto libdeflate's), compressed on `threads`
// threads.
SEXP nativeSinkOpen(SEXP path, SEXP name, SEXP gzip, SEXP threads, SEXP level) {
  BEGIN_RCPP
  const std::string p = oneText(path, "path");
  const int nt = oneInt(threads, "threads");
  const int lvl = oneInt(level, "level");
  if (lvl < 0 || lvl > 9) Rcpp::stop("level: must be from 0 to 9");
  const bool gz = Rf_asLogical(gzip) == TRUE;
  hts_set_log_level(HTS_LOG_OFF);
  OutputSink* s = new OutputSink();
  s->path = p;
  s->target = p;
  s->name = oneText(name, "name");
  s->compressed = gz;
  SEXP xp = PROTECT(R_MakeExternalPtr(s, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, dropSink, TRUE);
  struct stat st;
  bool inPlace = false;
  if (p == "-") {
    s->fd = ::dup(1);
    if (s->fd < 0) s->fail("write to", errno);
  } else if (::lstat(p.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) {
      // A symlink's file is replaced as a file at the path is; a device or
      // FIFO it leads to is written into.
      s->target = vantrel::linkTarget(p);
      struct stat ts;
      if (::stat(s->target.c_str(), &ts) == 0 && !S_ISREG(ts.st_mode)) {
        if (S_ISDIR(ts.st_mode)) {
          s->done = true;
          Rcpp::stop("`output` must be a file; " + s->name + " is a folder");
        }
        inPlace = true;
      }
    } else if (S_ISDIR(st.st_mode)) {
      s->done = true;
      Rcpp::stop("`output` must be a file; " + s->name + " is a folder");
    } else {
      inPlace = true;
    }
    if (inPlace) {
      s->target = p;
      s->fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
      if (s->fd < 0) s->fail("open", errno);
    }
  }
  if (p != "-" && !inPlace) {
    s->fd = vantrel::openPartBeside(s->target, &s->temp);
    if (s->fd < 0) s->fail("write beside", errno);
    s->part = vantrel::holdPart(s->temp);
  }
  s->pipe = vantrel::ignorePipeSignal(s->fd);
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

namespace {

// Removes a stale index at `path`: a file or a link, nothing else.
void removeStaleIndex(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    ::unlink(path.c_str());
  }
}

}  // namespace

void OutputSink::commit() {
  flush();
  int rc = 0, err = 0;
  if (gz) {
    // Every block written and the stream's buffer flushed while its state
    // is whole, so that a failure still names its reason.
    errno = 0;
    if (bgzf_flush(gz) != 0 || hflush(gz->fp) != 0) fail("write to", gzErrno(errno));
    const int peer = pipe ? ::dup(fd) : -1;  // to ask about the reader once closed
    errno = 0;
    rc = bgzf_close(gz);
    err = errno;
    if (rc != 0 && err != EPIPE && readerGone(peer)) err = EPIPE;
    if (peer >= 0) ::close(peer);
    gz = nullptr;
    fd = -1;
  } else if (fd >= 0) {
    if (!temp.empty() && ::fsync(fd) != 0 && errno != EINVAL) {
      rc = -1;
      err = errno;
    }
    if (::close(fd) != 0 && rc == 0) {
      rc = -1;
      err = errno;
    }
    fd = -1;
  }
  releasePipe();
  if (rc != 0) fail("write to", err);
  if (temp.empty()) {
    done = true;
    return;
  }
  // The index is made from the finished data before either is in place,
  // and put beside it right after it; a file replaced without one loses
  // the index of its previous content.
  const std::string indexPath = target + ".tbi";
  std::string indexTemp;
  int indexPart = -1;
  if (indexed) {
    const int ifd = vantrel::openPartBeside(indexPath, &indexTemp);
    if (ifd < 0) {
      err = errno;
      const std::string msg = "`index`: cannot write beside " + indexPath + ": " + vantrel::errnoText(err);
      discard();
      Rcpp::stop(msg);
    }
    ::close(ifd);
    indexPart = vantrel::holdPart(indexTemp);
    errno = 0;
    const int irc = vantrel::writeTabix(temp, indexTemp, index);
    if (irc != 0) {
      err = errno;
      ::unlink(indexTemp.c_str());
      vantrel::releasePart(indexPart);
      const std::string msg = "`index`: cannot index " + name +
                              (irc == -2 ? ": it is not BGZF" : ": " + vantrel::errnoText(err));
      discard();
      Rcpp::stop(msg);
    }
  }
  done = true;
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    vantrel::releasePart(part);
    if (indexed) {
      ::unlink(indexTemp.c_str());
      vantrel::releasePart(indexPart);
    }
    Rcpp::stop("`output`: cannot put the finished file at " + name + ": " + vantrel::errnoText(err));
  }
  vantrel::releasePart(part);
  part = -1;
  if (compressed) {
    removeStaleIndex(target + ".csi");
    if (target != path) {
      removeStaleIndex(path + ".tbi");
      removeStaleIndex(path + ".csi");
    }
  }
  if (indexed) {
    if (std::rename(indexTemp.c_str(), indexPath.c_str()) != 0) {
      err = errno;
      ::unlink(indexTemp.c_str());
      vantrel::releasePart(indexPart);
      removeStaleIndex(indexPath);
      Rcpp::stop("`index`: cannot put the index at " + indexPath + ": " + vantrel::errnoText(err));
    }
    vantrel::releasePart(indexPart);
  } else if (compressed) {
    removeStaleIndex(indexPath);
  }
}

// Makes the sink write a tabix index beside its finished BGZF file when it
// is closed with commit = TRUE (see Vantrel_tabixIndex for the arguments).
SEXP nativeSinkIndexOnClose(SEXP xp, SEXP columns, SEXP zeroBased, SEXP skip,
                                         SEXP threads) {
  BEGIN_RCPP
  OutputSink* s = sinkOf(xp);
  if (TYPEOF(columns) != INTSXP || XLENGTH(columns) != 3) {
    Rcpp::stop("columns: must be three column numbers");
  }
  if (!s->compressed || s->temp.empty()) Rcpp::stop("`index` needs a BGZF output file");
  for (int k = 0; k < 3; ++k) s->index.columns[k] = INTEGER(columns)[k];
  s->index.zeroBased = Rf_asLogical(zeroBased) == TRUE;
  s->index.skip = oneInt(skip, "skip");
  s->index.threads = oneInt(threads, "threads");
  s->indexed = true;
  return R_NilValue;
  END_RCPP
}

// Writes the rows of the text columns `cols` (a list of equal-length
// character vectors), tab-separated, NA as "NA"; a character `cols` is one
// line of those texts (a header). With `lead` (a character vector of input
// lines), each row starts with the line `lead[rows[i]]` (1-based; every line
// in order when `rows` is NULL), its tab-separated fields padded with empty
// ones to `width` fields.
SEXP nativeSinkWriteRows(SEXP xp, SEXP cols, SEXP lead, SEXP rows, SEXP width) {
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
SEXP nativeFieldCounts(SEXP lines) {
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
SEXP nativeSinkClose(SEXP xp, SEXP commit) {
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
SEXP nativeSameFile(SEXP a, SEXP b) {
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
SEXP nativePathKind(SEXP path) {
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
