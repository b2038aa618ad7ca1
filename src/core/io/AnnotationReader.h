// Reading a GTF or GFF3 file into the transcript, exon and gene tables
// that the R function build_annotation() takes: the feature stream shared
// by both formats, the tables both dialects fill, and the plain columns
// they end as. R-free: AnnotationReaderR.cpp makes the R list of them.
#ifndef VANTREL_ANNOTATIONREADER_H
#define VANTREL_ANNOTATIONREADER_H

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CoreError.h"
#include "GffLines.h"
#include "StringPool.h"

namespace vantrel {

// The feature lines of a file, checked: nine fields, a sequence name,
// positions from 1 with start not after end, a known strand. Comment and
// blank lines are counted and passed over, and so is everything from a
// "##FASTA" line on (or from a FASTA header: a '>' line without tabs).
class FeatureStream {
 public:
  // `check` is polled every 65536 lines.
  FeatureStream(GzLines& lines, Interrupt check);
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
  // Counts an exon line that names no transcript (no transcript_id in GTF,
  // no Parent in GFF3).
  void PassOverOrphanExon() { ++orphanExons; }
  // The counts: comments (comment and blank lines), afterFasta,
  // orphanExons, and the feature lines passed over by type, the types in
  // the order first met.
  struct Counts {
    long long comments = 0, afterFasta = 0, orphanExons = 0;
    std::vector<std::pair<std::string, long long> > types;
  };
  Counts PassedOver() const;
  // Polls the interrupt check.
  void Poll() const { poll(check); }
  // The error for the current line: "`file` NAME, line N: WHAT".
  [[noreturn]] void Fail(const std::string& what) const;
  // Closes the file; nothing is read after it.
  void Close() { lines.Close(); }

 private:
  GzLines& lines;
  Interrupt check;
  FeatureLine line;
  int start = 0, end = 0;
  char strand = '*';
  long long features = 0, comments = 0, afterFasta = 0, orphanExons = 0;
  StringPool types;
  std::vector<long long> typeCounts;
};

// A column of texts in one block, some of them missing: text i is
// bytes [ends[i - 1], ends[i]) (from 0 for the first).
class TextColumn {
 public:
  size_t size() const { return ends_.size(); }
  void reserve(size_t n, size_t bytes = 0) {
    ends_.reserve(n);
    missing_.reserve(n);
    bytes_.reserve(bytes);
  }
  void Add(const char* p, size_t n) {
    bytes_.append(p, n);
    ends_.push_back(bytes_.size());
    missing_.push_back(0);
  }
  void Add(std::string_view s) { Add(s.data(), s.size()); }
  void AddMissing() {
    ends_.push_back(bytes_.size());
    missing_.push_back(1);
  }
  bool Missing(size_t i) const { return missing_[i] != 0; }
  std::string_view operator[](size_t i) const {
    const size_t from = i > 0 ? ends_[i - 1] : 0;
    return std::string_view(bytes_.data() + from, ends_[i] - from);
  }

 private:
  std::string bytes_;
  std::vector<size_t> ends_;
  std::vector<char> missing_;
};

// What a reader gives: the three tables as columns, coordinates as the
// file has them (1-based, closed), and what it found on the way.
struct AnnotationData {
  static constexpr int kNone = INT_MIN;  // an integer cell without a value
  struct Transcripts {
    TextColumn name;                     // TXNAME
    std::vector<int> gene;               // row of `genes`; -1: none
    std::vector<int> chr;                // row of `chrNames`
    std::vector<char> strand;            // '+', '-' or '*'
    std::vector<int> start, end;
    std::vector<int> cdsStart, cdsEnd;   // kNone: no coding line
    TextColumn type;                     // missing: not given
  } transcripts;
  struct Exons {
    std::vector<int> tx;                 // row of `transcripts`
    std::vector<int> start, end;
    TextColumn id;                       // EXONID; missing: none
  } exons;
  struct Genes {
    TextColumn id, symbol, type;         // symbol, type missing: not given
  } genes;
  TextColumn chrNames;                   // every sequence name met
  bool hasSymbol = false, hasType = false, hasCoding = false, hasTxType = false;
  long long features = 0;
  FeatureStream::Counts passedOver;
  // Transcripts widened to their exons, exons outside their transcript's
  // line, the first such exon's line and its transcript (-1: none).
  struct Widened {
    long long transcripts = 0, exons = 0, line = 0;
    int tx = -1;
  } widened;
};

// The tables a reader returns, filled line by line by either dialect.
// A transcript is one identifier at one place: the same identifier on
// another chromosome or strand is another transcript (a locus), never
// merged with the first. The first such locus that has exons, in the order
// the file names them, keeps the identifier; each further one is named
// "<id>@<chromosome>:<strand>". Every text is checked for NUL bytes (and
// a length that fits an int) as it comes in, so that making R texts of
// the tables at the end cannot fail on them.
class AnnotationTables {
 public:
  enum GeneColumn { kSymbol, kType, kOtherType, kGeneColumns };
  enum ExonName { kUnnamed, kNamed, kNumbered };  // numbered: "<transcript>.<text>"

  explicit AnnotationTables(FeatureStream& in) : in(in) {}
  int Chr(const Piece& seqid);
  // The transcript of the identifier at the chromosome and strand; `added`
  // tells whether it is new.
  int Transcript(const char* p, size_t n, int chr, char strand, bool* added = nullptr);
  // The transcript's own span; the first one given is kept.
  void Span(int tx, int start, int end);
  void SetGene(int tx, int gene) { tx_[static_cast<size_t>(tx)].gene = gene; }
  int Gene(const char* p, size_t n);
  bool GeneTextMissing(int gene, GeneColumn k) const { return genes_[static_cast<size_t>(gene)].text[k].Missing(); }
  // Gene column k; the first value given is kept.
  void GeneText(int gene, GeneColumn k, const char* p, size_t n);
  // Adds an exon of the transcript, read at file line `line`; true when it
  // starts below every exon of the transcript given before it.
  bool Exon(int tx, int start, int end, ExonName kind, const char* p, size_t n, long long line);
  bool HasExons() const { return !exons_.empty(); }
  // Widens the transcript's coding bounds to a CDS (or start or stop codon)
  // line's bases: the bounds are the lowest and highest coding base, so a
  // stop codon given apart from the CDS (GTF) counts as coding.
  void Coding(int tx, int start, int end);
  // The transcript's biotype; the first one given is kept.
  void TxType(int tx, const char* p, size_t n);
  // Closes the input and returns the tables; the genes' type column is
  // `typeColumn`. The transcripts are those with exons. A transcript line
  // that leaves out some of its exons is widened to them, so that every
  // exon lies in its transcript; `widened` counts those transcripts and
  // exons and names the first such exon's line and transcript.
  AnnotationData Result(bool hasSymbol, bool hasType, GeneColumn typeColumn);

 private:
  struct Tx {
    int name, chr, gene = -1;
    char strand;
    bool hasSpan = false, hasExon = false, hasCoding = false;
    int spanStart = 0, spanEnd = 0, lowStart = 0, highEnd = 0;
    int codingLow = 0, codingHigh = 0;  // 1-based, closed
    TextRef type;
  };
  struct GeneRec {
    TextRef text[kGeneColumns];
  };
  struct ExonRec {
    int tx, start, end;
    ExonName kind;
    TextRef id;
    long long line;
  };
  void CheckText(const char* p, size_t n) const;
  void WidenToExons();

  FeatureStream& in;
  StringPool names_, loci_, chrs_, geneIds_;
  TextArena text_;
  std::vector<Tx> tx_;
  std::vector<GeneRec> genes_;
  std::vector<ExonRec> exons_;
  bool anyCoding_ = false, anyTxType_ = false;
  // WidenToExons()'s findings: transcripts widened, exons outside their
  // transcript's line, and the first such exon (its line, its transcript).
  long long widenedTx_ = 0, outsideExons_ = 0, firstOutsideLine_ = 0;
  int firstOutsideTx_ = -1;
  std::string key_;
};

AnnotationData ReadGtfTables(FeatureStream& in);
AnnotationData ReadGff3Tables(FeatureStream& in);

// Reads the file at `path` (plain or gzipped) in `format`, "gtf" or
// "gff3"; `name` is the file as messages name it. Errors in the input are
// InputErrors: "`file` NAME, line N: WHAT".
AnnotationData ReadAnnotation(const std::string& path, const std::string& format,
                              const std::string& name, Interrupt check);

}  // namespace vantrel

#endif
