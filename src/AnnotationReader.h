// Reading a GTF or GFF3 file into the transcript, exon and gene tables
// that the R function build_annotation() takes: the feature stream shared
// by both formats, the two table builders and the .Call entry point.
#ifndef VANTREL_ANNOTATIONREADER_H
#define VANTREL_ANNOTATIONREADER_H

#include <Rcpp.h>

#include <string>
#include <vector>

#include "GffLines.h"
#include "StringPool.h"

namespace vantrel {

// The feature lines of a file, checked: nine fields, a sequence name,
// positions from 1 with start not after end, a known strand. Comment and
// blank lines are counted and passed over, and so is everything from a
// "##FASTA" line or a FASTA header ('>') on.
class FeatureStream {
 public:
  explicit FeatureStream(GzLines& lines);
  bool Next();  // false at the end of the features
  const Piece& Field(int k) const { return line.field[k]; }
  const Piece& Seqid() const { return line.field[0]; }
  const Piece& Type() const { return line.field[2]; }
  const Piece& Attributes() const { return line.field[8]; }
  int Start() const { return start; }  // 1-based, closed
  int End() const { return end; }
  char Strand() const { return strand; }  // '+', '-' or '*'
  long long LineNo() const { return lines.LineNo(); }
  const std::string& Name() const { return lines.Name(); }
  long long Features() const { return features; }

  // Counts a feature line that gives nothing to the tables, by its type.
  void PassOver(const Piece& type, long long n = 1);
  int TypeId(const Piece& type) { return types.Intern(type.ptr, type.len); }
  void PassOverType(int typeId, long long n = 1);
  // The counts as an R list: comments (comment and blank lines),
  // afterFasta, types (a named integer vector of feature lines by type).
  Rcpp::List PassedOver() const;

 private:
  [[noreturn]] void Fail(const std::string& what) const;
  GzLines& lines;
  FeatureLine line;
  int start = 0, end = 0;
  char strand = '*';
  long long features = 0, comments = 0, afterFasta = 0;
  StringPool types;
  std::vector<long long> typeCounts;
};

// A CHARSXP of the bytes, in the native encoding as R's readers make them.
SEXP MakeChar(const char* p, size_t n);
inline SEXP MakeChar(const std::string& s) { return MakeChar(s.data(), s.size()); }

Rcpp::List ReadGtfTables(FeatureStream& in);
Rcpp::List ReadGff3Tables(FeatureStream& in);

}  // namespace vantrel

#endif
