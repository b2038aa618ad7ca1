// The feature stream shared by the GTF and GFF3 readers, the tables both
// fill, and the entry point that opens the file and hands it to the reader
// of its format.
#include "AnnotationReader.h"

#include "Numbers.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace vantrel {

// Longer lines are refused: no annotation line comes near it, and a file
// without line ends (a binary file) is stopped before it fills memory.
static const size_t kMaxLine = static_cast<size_t>(16) << 20;

// True when the bytes are valid UTF-8 and not all ASCII.
static bool Utf8BeyondAscii(const char* p, size_t n) {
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

SEXP MakeChar(const char* p, size_t n) {
  return Rf_mkCharLenCE(p, static_cast<int>(n), Utf8BeyondAscii(p, n) ? CE_UTF8 : CE_NATIVE);
}

FeatureStream::FeatureStream(GzLines& lines_) : lines(lines_) {}

void FeatureStream::Fail(const std::string& what) const {
  FileError(lines.Name(), lines.LineNo(), what);
}

static std::string Shown(const Piece& p) { return ShownField(p.ptr, p.len); }

bool FeatureStream::Next() {
  while (lines.Next()) {
    if ((lines.LineNo() & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const char* p = lines.Data();
    const size_t n = lines.Size();
    if (afterFasta > 0) {
      ++afterFasta;
      continue;
    }
    size_t i = 0;
    while (i < n && std::isspace(static_cast<unsigned char>(p[i]))) ++i;
    if (i == n) {
      ++comments;
      continue;
    }
    // A FASTA section starts at "##FASTA", or at a '>' header line in a
    // file that left the directive out; a feature line whose seqid starts
    // with '>' is a feature line.
    if ((n >= 7 && std::memcmp(p, "##FASTA", 7) == 0) ||
        (p[0] == '>' && std::memchr(p, '\t', n) == nullptr)) {
      afterFasta = 1;
      continue;
    }
    if (p[0] == '#') {
      ++comments;
      continue;
    }
    if (std::memchr(p, '\0', n) != nullptr) Fail("holds a NUL byte; is it a text file?");
    const int k = line.Cut(p, n);
    if (k > 9) Fail("has more than 9 tab-separated fields");
    if (k < 9) {
      Fail("has " + std::to_string(k) + " tab-separated field" + (k == 1 ? "" : "s") +
           "; a feature line has 9 (seqid, source, type, start, end, score, strand, phase, attributes)");
    }
    if (line.field[0].len == 0 || line.field[0].Is(".")) Fail("has no sequence name (field 1)");
    if (!ParsePosition(line.field[3], start)) {
      Fail("start (field 4) " + WholeFaultText(line.field[3].ptr, line.field[3].len, 1, kLastPosition));
    }
    if (!ParsePosition(line.field[4], end)) {
      Fail("end (field 5) " + WholeFaultText(line.field[4].ptr, line.field[4].len, 1, kLastPosition));
    }
    if (start > end) {
      Fail("start " + std::to_string(start) + " is after end " + std::to_string(end) +
           " (positions are 1-based and closed)");
    }
    const Piece& s = line.field[6];
    if (s.len != 1 || (s.ptr[0] != '+' && s.ptr[0] != '-' && s.ptr[0] != '.' && s.ptr[0] != '?')) {
      Fail("strand (field 7) must be +, -, . or ?; it is " + Shown(s));
    }
    strand = s.ptr[0] == '+' || s.ptr[0] == '-' ? s.ptr[0] : '*';
    ++features;
    return true;
  }
  return false;
}

void FeatureStream::PassOverType(int typeId, long long n) {
  if (typeId >= static_cast<int>(typeCounts.size())) typeCounts.resize(typeId + 1, 0);
  typeCounts[typeId] += n;
}

void FeatureStream::PassOver(const Piece& type, long long n) { PassOverType(TypeId(type), n); }

// Raw R API only, PROTECT-balanced: called where an R error may jump.
SEXP FeatureStream::PassedOver() const {
  int kept = 0;
  for (long long c : typeCounts) kept += c > 0;
  SEXP counts = PROTECT(Rf_allocVector(REALSXP, kept));
  SEXP names = PROTECT(Rf_allocVector(STRSXP, kept));
  int j = 0;
  for (size_t t = 0; t < typeCounts.size(); ++t) {
    if (typeCounts[t] == 0) continue;
    REAL(counts)[j] = static_cast<double>(typeCounts[t]);
    SET_STRING_ELT(names, j, MakeChar(types.Data(static_cast<int>(t)), types.Size(static_cast<int>(t))));
    ++j;
  }
  Rf_setAttrib(counts, R_NamesSymbol, names);
  const char* tags[] = {"comments", "afterFasta", "orphanExons", "types", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, tags));
  SET_VECTOR_ELT(out, 0, Rf_ScalarReal(static_cast<double>(comments)));
  SET_VECTOR_ELT(out, 1, Rf_ScalarReal(static_cast<double>(afterFasta)));
  SET_VECTOR_ELT(out, 2, Rf_ScalarReal(static_cast<double>(orphanExons)));
  SET_VECTOR_ELT(out, 3, counts);
  UNPROTECT(3);
  return out;
}

void AnnotationTables::CheckText(const char* p, size_t n) const {
  if (n > 0 && std::memchr(p, '\0', n) != nullptr) {
    in.Fail("an attribute value holds a NUL byte (%00)");
  }
  if (n > static_cast<size_t>(INT_MAX)) in.Fail("an attribute value is too long");
}

int AnnotationTables::Chr(const Piece& seqid) { return chrs_.Intern(seqid.ptr, seqid.len); }

int AnnotationTables::Transcript(const char* p, size_t n, int chr, char strand, bool* added) {
  CheckText(p, n);
  const int name = names_.Intern(p, n);
  // The locus key: name, chromosome and strand numbers.
  key_.assign(reinterpret_cast<const char*>(&name), sizeof name);
  key_.append(reinterpret_cast<const char*>(&chr), sizeof chr);
  key_.push_back(strand);
  bool isNew = false;
  const int tx = loci_.Intern(key_.data(), key_.size(), &isNew);
  if (isNew) {
    Tx t;
    t.name = name;
    t.chr = chr;
    t.strand = strand;
    tx_.push_back(t);
  }
  if (added != nullptr) *added = isNew;
  return tx;
}

void AnnotationTables::Span(int tx, int start, int end) {
  Tx& t = tx_[static_cast<size_t>(tx)];
  if (t.hasSpan) return;
  t.hasSpan = true;
  t.spanStart = start;
  t.spanEnd = end;
}

int AnnotationTables::Gene(const char* p, size_t n) {
  CheckText(p, n);
  bool added = false;
  const int g = geneIds_.Intern(p, n, &added);
  if (added) genes_.emplace_back();
  return g;
}

void AnnotationTables::GeneText(int gene, GeneColumn k, const char* p, size_t n) {
  TextRef& slot = genes_[static_cast<size_t>(gene)].text[k];
  if (!slot.Missing()) return;
  CheckText(p, n);
  slot = text_.Add(p, n);
}

bool AnnotationTables::Exon(int tx, int start, int end, ExonName kind, const char* p, size_t n,
                            long long line) {
  Tx& t = tx_[static_cast<size_t>(tx)];
  const bool lowest = !t.hasExon || start < t.lowStart;
  if (lowest) t.lowStart = start;
  if (!t.hasExon || end > t.highEnd) t.highEnd = end;
  t.hasExon = true;
  ExonRec e{tx, start, end, kind, TextRef(), line};
  if (kind != kUnnamed) {
    CheckText(p, n);
    e.id = text_.Add(p, n);
  }
  exons_.push_back(e);
  return lowest;
}

void AnnotationTables::Coding(int tx, int start, int end) {
  Tx& t = tx_[static_cast<size_t>(tx)];
  if (!t.hasCoding || start < t.codingLow) t.codingLow = start;
  if (!t.hasCoding || end > t.codingHigh) t.codingHigh = end;
  t.hasCoding = true;
  anyCoding_ = true;
}

void AnnotationTables::TxType(int tx, const char* p, size_t n) {
  Tx& t = tx_[static_cast<size_t>(tx)];
  if (!t.type.Missing()) return;
  CheckText(p, n);
  t.type = text_.Add(p, n);
  anyTxType_ = true;
}

namespace {
struct BuildCall {
  AnnotationTables* tables;
  bool hasSymbol, hasType;
  AnnotationTables::GeneColumn typeColumn;
};
}  // namespace

// A transcript's line gives its span, but an exon of it that lies outside
// that span could never be hit: the span is widened to its exons, as it is
// for a transcript without a line.
void AnnotationTables::WidenToExons() {
  for (const ExonRec& e : exons_) {
    const Tx& t = tx_[static_cast<size_t>(e.tx)];
    if (!t.hasSpan || (e.start >= t.spanStart && e.end <= t.spanEnd)) continue;
    ++outsideExons_;
    if (firstOutsideTx_ < 0 || e.line < firstOutsideLine_) {
      firstOutsideLine_ = e.line;
      firstOutsideTx_ = e.tx;
    }
  }
  if (outsideExons_ == 0) return;
  for (Tx& t : tx_) {
    if (!t.hasSpan || !t.hasExon || (t.lowStart >= t.spanStart && t.highEnd <= t.spanEnd)) continue;
    ++widenedTx_;
    if (t.lowStart < t.spanStart) t.spanStart = t.lowStart;
    if (t.highEnd > t.spanEnd) t.spanEnd = t.highEnd;
  }
}

Rcpp::List AnnotationTables::Result(bool hasSymbol, bool hasType, GeneColumn typeColumn) {
  in.Close();
  WidenToExons();
  outRow_.assign(tx_.size(), -1);
  named_.assign(static_cast<size_t>(names_.Count()), 0);
  scratch_.reserve(4096);
  // The R objects are made under unwind protection: an R error while they
  // are made (memory) unwinds the C++ frames before it reaches R.
  BuildCall call{this, hasSymbol, hasType, typeColumn};
  return Rcpp::List(Rcpp::unwindProtect(
      [](void* data) -> SEXP {
        BuildCall* c = static_cast<BuildCall*>(data);
        return c->tables->Build(c->hasSymbol, c->hasType, c->typeColumn);
      },
      &call));
}

// A data-frame-like named list of columns.
static SEXP NamedList(const char** tags, SEXP* cols, int n) {
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, tags));
  for (int k = 0; k < n; ++k) SET_VECTOR_ELT(out, k, cols[k]);
  UNPROTECT(1);
  return out;
}

// Raw R API only, PROTECT-balanced, nothing that throws: it runs where an R
// error jumps out of it.
SEXP AnnotationTables::Build(bool hasSymbol, bool hasType, GeneColumn typeColumn) {
  int nprot = 0;
  const int nGenes = geneIds_.Count();
  SEXP geneId = PROTECT(Rf_allocVector(STRSXP, nGenes));
  SEXP symbol = PROTECT(Rf_allocVector(STRSXP, nGenes));
  SEXP gtype = PROTECT(Rf_allocVector(STRSXP, nGenes));
  nprot += 3;
  for (int g = 0; g < nGenes; ++g) {
    SET_STRING_ELT(geneId, g, MakeChar(geneIds_.Data(g), geneIds_.Size(g)));
    const TextRef& s = genes_[static_cast<size_t>(g)].text[kSymbol];
    const TextRef& t = genes_[static_cast<size_t>(g)].text[typeColumn];
    SET_STRING_ELT(symbol, g, s.Missing() ? NA_STRING : MakeChar(text_.Data(s), static_cast<size_t>(s.len)));
    SET_STRING_ELT(gtype, g, t.Missing() ? NA_STRING : MakeChar(text_.Data(t), static_cast<size_t>(t.len)));
  }
  const int nChr = chrs_.Count();
  SEXP chrNames = PROTECT(Rf_allocVector(STRSXP, nChr));
  ++nprot;
  for (int c = 0; c < nChr; ++c) SET_STRING_ELT(chrNames, c, MakeChar(chrs_.Data(c), chrs_.Size(c)));

  // Transcripts with exons; the first locus of a name keeps the name.
  int nTx = 0;
  for (const Tx& t : tx_) nTx += t.hasExon;
  std::vector<int>& outRow = outRow_;
  std::vector<char>& named = named_;
  SEXP txName = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txGene = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txChr = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txStrand = PROTECT(Rf_allocVector(STRSXP, nTx));
  SEXP txStart = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP txEnd = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP cdsStart = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP cdsEnd = PROTECT(Rf_allocVector(INTSXP, nTx));
  SEXP txType = PROTECT(Rf_allocVector(STRSXP, nTx));
  nprot += 3;
  SEXP plus = PROTECT(Rf_mkChar("+")), minus = PROTECT(Rf_mkChar("-")), both = PROTECT(Rf_mkChar("*"));
  nprot += 9;
  std::string& locus = scratch_;
  int j = 0;
  for (size_t r = 0; r < tx_.size(); ++r) {
    const Tx& t = tx_[r];
    if (!t.hasExon) continue;
    outRow[r] = j;
    locus.assign(names_.Data(t.name), names_.Size(t.name));
    if (named[static_cast<size_t>(t.name)]) {
      locus.push_back('@');
      locus.append(chrs_.Data(t.chr), chrs_.Size(t.chr));
      locus.push_back(':');
      locus.push_back(t.strand);
    }
    named[static_cast<size_t>(t.name)] = 1;
    SET_STRING_ELT(txName, j, MakeChar(locus));
    SET_STRING_ELT(txGene, j, t.gene < 0 ? NA_STRING : STRING_ELT(geneId, t.gene));
    SET_STRING_ELT(txChr, j, STRING_ELT(chrNames, t.chr));
    SET_STRING_ELT(txStrand, j, t.strand == '+' ? plus : t.strand == '-' ? minus : both);
    INTEGER(txStart)[j] = t.hasSpan ? t.spanStart : t.lowStart;
    INTEGER(txEnd)[j] = t.hasSpan ? t.spanEnd : t.highEnd;
    INTEGER(cdsStart)[j] = t.hasCoding ? t.codingLow : NA_INTEGER;
    INTEGER(cdsEnd)[j] = t.hasCoding ? t.codingHigh : NA_INTEGER;
    SET_STRING_ELT(txType, j, t.type.Missing() ? NA_STRING
                              : MakeChar(text_.Data(t.type), static_cast<size_t>(t.type.len)));
    ++j;
  }

  const R_xlen_t nEx = static_cast<R_xlen_t>(exons_.size());
  SEXP exTx = PROTECT(Rf_allocVector(STRSXP, nEx));
  SEXP exId = PROTECT(Rf_allocVector(STRSXP, nEx));
  SEXP exStart = PROTECT(Rf_allocVector(INTSXP, nEx));
  SEXP exEnd = PROTECT(Rf_allocVector(INTSXP, nEx));
  nprot += 4;
  std::string& joined = scratch_;
  for (R_xlen_t i = 0; i < nEx; ++i) {
    if ((i & 0xFFFF) == 0) R_CheckUserInterrupt();
    const ExonRec& e = exons_[static_cast<size_t>(i)];
    SEXP name = STRING_ELT(txName, outRow[static_cast<size_t>(e.tx)]);
    SET_STRING_ELT(exTx, i, name);
    INTEGER(exStart)[i] = e.start;
    INTEGER(exEnd)[i] = e.end;
    if (e.kind == kUnnamed) {
      SET_STRING_ELT(exId, i, NA_STRING);
    } else if (e.kind == kNamed) {
      SET_STRING_ELT(exId, i, MakeChar(text_.Data(e.id), static_cast<size_t>(e.id.len)));
    } else {
      joined.assign(CHAR(name), static_cast<size_t>(LENGTH(name)));
      joined.push_back('.');
      joined.append(text_.Data(e.id), static_cast<size_t>(e.id.len));
      SET_STRING_ELT(exId, i, MakeChar(joined));
    }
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
  SET_VECTOR_ELT(widened, 0, Rf_ScalarReal(static_cast<double>(widenedTx_)));
  SET_VECTOR_ELT(widened, 1, Rf_ScalarReal(static_cast<double>(outsideExons_)));
  SET_VECTOR_ELT(widened, 2, Rf_ScalarReal(static_cast<double>(firstOutsideLine_)));
  SET_VECTOR_ELT(widened, 3, Rf_ScalarString(firstOutsideTx_ < 0 ? NA_STRING
                                             : STRING_ELT(txName, outRow[static_cast<size_t>(firstOutsideTx_)])));
  const char* tags[] = {"transcripts", "exons", "genes", "hasSymbol", "hasType", "features",
                        "passedOver", "hasCoding", "hasTxType", "widened", ""};
  SEXP out = PROTECT(Rf_mkNamed(VECSXP, tags));
  ++nprot;
  SET_VECTOR_ELT(out, 0, NamedList(txTags, txCols, 9));
  SET_VECTOR_ELT(out, 1, NamedList(exTags, exCols, 4));
  SET_VECTOR_ELT(out, 2, NamedList(geneTags, geneCols, 3));
  SET_VECTOR_ELT(out, 3, Rf_ScalarLogical(hasSymbol));
  SET_VECTOR_ELT(out, 4, Rf_ScalarLogical(hasType));
  SET_VECTOR_ELT(out, 5, Rf_ScalarReal(static_cast<double>(in.Features())));
  SET_VECTOR_ELT(out, 6, in.PassedOver());
  SET_VECTOR_ELT(out, 7, Rf_ScalarLogical(anyCoding_));
  SET_VECTOR_ELT(out, 8, Rf_ScalarLogical(anyTxType_));
  SET_VECTOR_ELT(out, 9, widened);
  UNPROTECT(nprot);
  return out;
}

}  // namespace vantrel

static std::string ScalarText(SEXP x, const char* what) {
  if (!Rf_isString(x) || Rf_xlength(x) != 1 || STRING_ELT(x, 0) == NA_STRING) {
    throw Rcpp::exception((std::string("internal error: ") + what + " must be one text").c_str(), false);
  }
  return std::string(CHAR(STRING_ELT(x, 0)));
}

// Arguments:
//   1 path    character(1)  the file, plain or gzipped, tilde expanded
//   2 format  character(1)  "gtf" or "gff3": the attribute dialect
//   3 name    character(1)  the file as messages name it
// Returns list(transcripts, exons, genes, hasSymbol, hasType, features,
// passedOver, hasCoding, hasTxType); coordinates are the file's (1-based,
// closed).
SEXP nativeReadAnnotationFile(SEXP path, SEXP format, SEXP name) {
  BEGIN_RCPP
  const std::string file = ScalarText(path, "path");
  const std::string fmt = ScalarText(format, "format");
  const std::string shown = ScalarText(name, "name");
  if (fmt != "gtf" && fmt != "gff3") {
    throw Rcpp::exception(("internal error: format must be \"gtf\" or \"gff3\", not " + fmt).c_str(), false);
  }
  vantrel::GzLines lines(file, shown, vantrel::kMaxLine);
  vantrel::FeatureStream in(lines);
  return fmt == "gtf" ? vantrel::ReadGtfTables(in) : vantrel::ReadGff3Tables(in);
  END_RCPP
}
