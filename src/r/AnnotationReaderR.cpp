// The R side of the annotation reader: the tables of AnnotationReader.h
// made into the R list that build_annotation() takes, and the .Call entry.
#include <Rcpp.h>

#include <string>

#include "AnnotationReader.h"
#include "CoreError.h"

namespace {

using vantrel::AnnotationData;
using vantrel::TextColumn;

// True when the bytes are valid UTF-8 and not all ASCII.
bool Utf8BeyondAscii(const char* p, size_t n) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
  bool beyond = false;
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    beyond = true;
    size_t more;
    unsigned int cp;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i <= more) return false;
    for (size_t k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if ((more == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += more + 1;
  }
  return beyond;
}

// A CHARSXP of the bytes: marked UTF-8 when they are valid UTF-8 beyond
// ASCII, else in the native encoding as R's readers make them. The readers
// checked every text for NUL bytes and length.
SEXP MakeChar(const char* p, size_t n) {
  return Rf_mkCharLenCE(p, static_cast<int>(n), Utf8BeyondAscii(p, n) ? CE_UTF8 : CE_NATIVE);
}

SEXP CellOf(const TextColumn& c, size_t i) {
  if (c.Missing(i)) return NA_STRING;
  const std::string_view s = c[i];
  return MakeChar(s.data(), s.size());
}

// A data-frame-like named list of columns.
SEXP NamedList(const char** tags, SEXP* cols, int n) {
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, tags));
  for (int k = 0; k < n; ++k) SET_VECTOR_ELT(out, k, cols[k]);
  UNPROTECT(1);
  return out;
}

// The counts as an R list: comments, afterFasta, orphanExons, types (the
// feature lines passed over by type, a named double vector).
SEXP PassedOver(const vantrel::FeatureStream::Counts& c) {
  const R_xlen_t kept = static_cast<R_xlen_t>(c.types.size());
  SEXP counts = PROTECT(Rf_allocVector(REALSXP, kept));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, kept));
  for (R_xlen_t j = 0; j < kept; ++j) {
    const auto& t = c.types[static_cast<size_t>(j)];
    REAL(counts)[j] = static_cast<double>(t.second);
    SET_STRING_ELT(names, j, MakeChar(t.first.data(), t.first.size()));
  }
  Rf_setAttrib(counts, R_NamesSymbol, names);
  const char* tags[] = {"comments", "afterFasta", "orphanExons", "types", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, tags));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(static_cast<double>(c.comments)));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(static_cast<double>(c.afterFasta)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(static_cast<double>(c.orphanExons)));
  SET_VECTOR_ELT(out, 3, counts);
  UNPROTECT(3);
  return out;
}

// list(transcripts, exons, genes, hasSymbol, hasType, features,
// passedOver, hasCoding, hasTxType, widened). Raw R API only,
// PROTECT-balanced, nothing that throws: it runs where an R error jumps
// out of it. Every vector of a table is made before its cells: R sizes its
// heap by what is live at each collection, and the collections the cells
// bring find the table whole.
SEXP Build(const AnnotationData& d) {
  int nprot = 0;
  const AnnotationData::Genes& genes = d.genes;
  const R_xlen_t nGenes = static_cast<R_xlen_t>(genes.id.size());
  SEXP geneId = PROTECT(Rf_allocVector(STRSXP, nGenes));
  SEXP symbol = PROTECT(Rf_allocVector(STRSXP, nGenes));
  SEXP gtype = PROTECT(Rf_allocVector(STRSXP, nGenes));
  nprot += 3;
  for (R_xlen_t g = 0; g < nGenes; ++g) {
    const size_t r = static_cast<size_t>(g);
    SET_STRING_ELT(geneId, g, CellOf(genes.id, r));
    SET_STRING_ELT(symbol, g, CellOf(genes.symbol, r));
    SET_STRING_ELT(gtype, g, CellOf(genes.type, r));
  }
  const R_xlen_t nChr = static_cast<R_xlen_t>(d.chrNames.size());
  SEXP chrNames = PROTECT(Rf_allocVector(STRSXP, nChr));
  ++nprot;
  for (R_xlen_t c = 0; c < nChr; ++c) SET_STRING_ELT(chrNames, c, CellOf(d.chrNames, static_cast<size_t>(c)));

  const AnnotationData::Transcripts& txs = d.transcripts;
  const R_xlen_t nTx = static_cast<R_xlen_t>(txs.name.size());
  SEXP txName = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txGene = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txChr = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txStrand = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txStart = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP txEnd = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP cdsStart = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP cdsEnd = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP txType = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP plus = PROTECT(Rf_mkChar("+")), minus = PROTECT(Rf_mkChar("-")), both = PROTECT(Rf_mkChar("*"));
  nprot += 12;
  for (R_xlen_t j = 0; j < nTx; ++j) {
    const size_t r = static_cast<size_t>(j);
    const int gene = txs.gene[r];
    const char strand = txs.strand[r];
    SET_STRING_ELT(txName, j, CellOf(txs.name, r));
    SET_STRING_ELT(txGene, j, gene < 0 ? NA_STRING : STRING_ELT(geneId, gene));
    SET_STRING_ELT(txChr, j, STRING_ELT(chrNames, txs.chr[r]));
    SET_STRING_ELT(txStrand, j, strand == '+' ? plus : strand == '-' ? minus : both);
    INTEGER(txStart)[j] = txs.start[r];
    INTEGER(txEnd)[j] = txs.end[r];
    INTEGER(cdsStart)[j] = txs.cdsStart[r] == AnnotationData::kNone ? NA_INTEGER : txs.cdsStart[r];
    INTEGER(cdsEnd)[j] = txs.cdsEnd[r] == AnnotationData::kNone ? NA_INTEGER : txs.cdsEnd[r];
    SET_STRING_ELT(txType, j, CellOf(txs.type, r));
  }

  const AnnotationData::Exons& exs = d.exons;
  const R_xlen_t nEx = static_cast<R_xlen_t>(exs.tx.size());
  SEXP exTx = PROTECT(Rf_allocVector(STRSXP, nEx));
  SEXP exId = PROTECT(Rf_allocVector(STRSXP, nEx));
  SEXP exStart = PROTECT(Rf_allocVector(INTSXP, nEx));
  SEXP exEnd = PROTECT(Rf_allocVector(INTSXP, nEx));
  nprot += 4;
  for (R_xlen_t i = 0; i < nEx; ++i) {
    if ((i & 0xFFFF) == 0) R_CheckUserInterrupt();
    const size_t r = static_cast<size_t>(i);
    SET_STRING_ELT(exTx, i, STRING_ELT(txName, exs.tx[r]));
    INTEGER(exStart)[i] = exs.start[r];
    INTEGER(exEnd)[i] = exs.end[r];
    SET_STRING_ELT(exId, i, CellOf(exs.id, r));
  }

  const char* txTags[] = {"TXNAME", "GENEID", "chr", "strand", "start", "end",
                          "cds_start", "cds_end", "tx_type", ""};
  SEXP txCols[] = {txName, txGene, txChr, txStrand, txStart, txEnd, cdsStart, cdsEnd, txType};
  const char* exTags[] = {"TXNAME", "start", "end", "EXONID", ""};
  SEXP exCols[] = {exTx, exStart, exEnd, exId};
  const char* geneTags[] = {"id", "symbol", "type", ""};
  SEXP geneCols[] = {geneId, symbol, gtype};
  const char* widenedTags[] = {"transcripts", "exons", "line", "txname", ""};
  SEXP widened = PROTECT(Rf_mkNamed(VECSXP, widenedTags));
  ++nprot;
  SET_VECTOR_ELT(widened, 0, Rf_ScalarReal(static_cast<double>(d.widened.transcripts)));
  SET_VECTOR_ELT(widened, 1, Rf_ScalarReal(static_cast<double>(d.widened.exons)));
  SET_VECTOR_ELT(widened, 2, Rf_ScalarReal(static_cast<double>(d.widened.line)));
  SET_VECTOR_ELT(widened, 3, Rf_ScalarString(d.widened.tx < 0 ? NA_STRING : STRING_ELT(txName, d.widened.tx)));
  const char* tags[] = {"transcripts", "exons", "genes", "hasSymbol", "hasType", "features",
                        "passedOver", "hasCoding", "hasTxType", "widened", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, tags));
  ++nprot;
  SET_VECTOR_ELT(out, 0, NamedList(txTags, txCols, 9));
  SET_VECTOR_ELT(out, 1, NamedList(exTags, exCols, 4));
  SET_VECTOR_ELT(out, 2, NamedList(geneTags, geneCols, 3));
  SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(d.hasSymbol));
  SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(d.hasType));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(static_cast<double>(d.features)));
  SET_VECTOR_ELT(out, 6, PassedOver(d.passedOver));
  SET_VECTOR_ELT(out, 7, Rf_ScalarLogical(d.hasCoding));
  SET_VECTOR_ELT(out, 8, Rf_ScalarLogical(d.hasTxType));
  SET_VECTOR_ELT(out, 9, widened);
  UNPROTECT(nprot);
  return out;
}

std::string ScalarText(SEXP x, const char* what) {
  if (!Rf_isString(x) || Rf_xlength(x) != 1 || STRING_ELT(x, 0) == NA_STRING) {
    throw Rcpp::exception((std::string("internal error: ") + what + " must be one text").c_str(), false);
  }
  return std::string(CHAR(STRING_ELT(x, 0)));
}

void CheckInterrupt() { Rcpp::checkUserInterrupt(); }

}  // namespace

// Arguments:
//   1 path    character(1)  the file, plain or gzipped, tilde expanded
//   2 format  character(1)  "gtf" or "gff3": the attribute dialect
//   3 name    character(1)  the file as messages name it
// Returns list(transcripts, exons, genes, hasSymbol, hasType, features,
// passedOver, hasCoding, hasTxType, widened); coordinates are the file's
// (1-based, closed).
SEXP nativeReadAnnotationFile(SEXP path, SEXP format, SEXP name) {
  BEGIN_RCPP
  const std::string file = ScalarText(path, "path");
  const std::string fmt = ScalarText(format, "format");
  const std::string shown = ScalarText(name, "name");
  AnnotationData data;
  try {
    data = vantrel::ReadAnnotation(file, fmt, shown, &CheckInterrupt);
  } catch (const vantrel::InputError& e) {
    throw Rcpp::exception(e.what(), false);
  }
  // The R objects are made under unwind protection: an R error while they
  // are made (memory) unwinds the C++ frames before it reaches R.
  return Rcpp::unwindProtect([](void* p) -> SEXP { return Build(*static_cast<const AnnotationData*>(p)); },
                             &data);
  END_RCPP
}
