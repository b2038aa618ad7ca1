// The .Call entries of the files of annotateFile() and the command line:
// the line source (LineSource.*), which reads a path or stdin once, plain,
// gzip or BGZF; the output sink (OutputSink.*), which writes a regular file
// beside its final name and renames it into place when complete, or writes
// into what already sits at the path (a device, a FIFO, a symlink) without
// removing it; and the path checks (PathChecks.*). R's objects are read and
// made here only.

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
#include "PathChecks.h"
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
  LineSource* src = vantrel::openSource(p, oneText(name, "name"), nt);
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
  OutputSink* s = vantrel::openSink(p, oneText(name, "name"), Rf_asLogical(gzip) == TRUE, nt, lvl);
  SEXP xp = PROTECT(R_MakeExternalPtr(s, R_NilValue, R_NilValue));
  R_RegisterCFinalizerEx(xp, dropSink, TRUE);
  UNPROTECT(1);
  return xp;
  END_RCPP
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
  return Rf_ScalarLogical(vantrel::sameFile(oneText(a, "a"), oneText(b, "b")));
  END_RCPP
}

// The kind of what sits at `path` without following a symlink: "none",
// "file", "folder", "symlink", "fifo", "device" or "other".
SEXP nativePathKind(SEXP path) {
  BEGIN_RCPP
  return Rf_mkString(vantrel::pathKind(oneText(path, "path")));
  END_RCPP
}
