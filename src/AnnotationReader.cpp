// The feature stream shared by the GTF and GFF3 readers, and the entry
// point that opens the file and hands it to the reader of its format.
#include "AnnotationReader.h"

#include <cctype>
#include <cstring>

namespace vantrel {

// Longer lines are refused: no annotation line comes near it, and a file
// without line ends (a binary file) is stopped before it fills memory.
static const size_t kMaxLine = static_cast<size_t>(16) << 20;

SEXP MakeChar(const char* p, size_t n) {
  return Rf_mkCharLenCE(p, static_cast<int>(n), CE_NATIVE);
}

FeatureStream::FeatureStream(GzLines& lines_) : lines(lines_) {}

void FeatureStream::Fail(const std::string& what) const {
  FileError(lines.Name(), lines.LineNo(), what);
}

static std::string Shown(const Piece& p) {
  const size_t cap = 40;
  std::string s(p.ptr, p.len < cap ? p.len : cap);
  return "'" + s + (p.len > cap ? "...'" : "'");
}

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
    if (p[0] == '>' || (n >= 7 && std::memcmp(p, "##FASTA", 7) == 0)) {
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
      Fail("start (field 4) must be a whole number from 1 to 2147483646; it is " + Shown(line.field[3]));
    }
    if (!ParsePosition(line.field[4], end)) {
      Fail("end (field 5) must be a whole number from 1 to 2147483646; it is " + Shown(line.field[4]));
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

Rcpp::List FeatureStream::PassedOver() const {
  int kept = 0;
  for (long long c : typeCounts) kept += c > 0;
  Rcpp::NumericVector counts(kept);
  Rcpp::CharacterVector names(kept);
  int j = 0;
  for (size_t t = 0; t < typeCounts.size(); ++t) {
    if (typeCounts[t] == 0) continue;
    counts[j] = static_cast<double>(typeCounts[t]);
    SET_STRING_ELT(names, j, MakeChar(types.Data(static_cast<int>(t)), types.Size(static_cast<int>(t))));
    ++j;
  }
  counts.attr("names") = names;
  return Rcpp::List::create(Rcpp::Named("comments") = static_cast<double>(comments),
                            Rcpp::Named("afterFasta") = static_cast<double>(afterFasta),
                            Rcpp::Named("types") = counts);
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
// passedOver); coordinates are the file's (1-based, closed).
extern "C" SEXP Vantrel_readAnnotationFile(SEXP path, SEXP format, SEXP name) {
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
