// The feature stream shared by the GTF and GFF3 readers, the tables both
// fill, their plain columns, and the function that opens the file and
// hands it to the reader of its format.
#include "AnnotationReader.h"

#include "Numbers.h"

#include <cctype>
#include <climits>
#include <cstring>

namespace vantrel {

// Longer lines are refused: no annotation line comes near it, and a file
// without line ends (a binary file) is stopped before it fills memory.
static const size_t kMaxLine = static_cast<size_t>(16) << 20;

FeatureStream::FeatureStream(GzLines& lines_, Interrupt check_) : lines(lines_), check(check_) {}

void FeatureStream::Fail(const std::string& what) const {
  FileError(lines.Name(), lines.LineNo(), what);
}

static std::string Shown(const Piece& p) { return ShownField(p.ptr, p.len); }

bool FeatureStream::Next() {
  while (lines.Next()) {
    if ((lines.LineNo() & 0xFFFF) == 0) Poll();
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

FeatureStream::Counts FeatureStream::PassedOver() const {
  Counts c;
  c.comments = comments;
  c.afterFasta = afterFasta;
  c.orphanExons = orphanExons;
  for (size_t t = 0; t < typeCounts.size(); ++t) {
    if (typeCounts[t] == 0) continue;
    const int id = static_cast<int>(t);
    c.types.emplace_back(std::string(types.Data(id), types.Size(id)), typeCounts[t]);
  }
  return c;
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

AnnotationData AnnotationTables::Result(bool hasSymbol, bool hasType, GeneColumn typeColumn) {
  in.Close();
  WidenToExons();
  AnnotationData out;
  AnnotationData::Genes& genes = out.genes;
  const int nGenes = geneIds_.Count();
  genes.id.reserve(static_cast<size_t>(nGenes));
  genes.symbol.reserve(static_cast<size_t>(nGenes));
  genes.type.reserve(static_cast<size_t>(nGenes));
  for (int g = 0; g < nGenes; ++g) {
    genes.id.Add(geneIds_.Data(g), geneIds_.Size(g));
    const TextRef& s = genes_[static_cast<size_t>(g)].text[kSymbol];
    const TextRef& t = genes_[static_cast<size_t>(g)].text[typeColumn];
    if (s.Missing()) genes.symbol.AddMissing(); else genes.symbol.Add(text_.Data(s), static_cast<size_t>(s.len));
    if (t.Missing()) genes.type.AddMissing(); else genes.type.Add(text_.Data(t), static_cast<size_t>(t.len));
  }
  for (int c = 0; c < chrs_.Count(); ++c) out.chrNames.Add(chrs_.Data(c), chrs_.Size(c));

  // Transcripts with exons; the first locus of a name keeps the name.
  size_t nTx = 0, nameBytes = 0;
  for (const Tx& t : tx_) {
    nTx += t.hasExon;
    if (t.hasExon) nameBytes += names_.Size(t.name);
  }
  AnnotationData::Transcripts& txs = out.transcripts;
  txs.name.reserve(nTx, nameBytes);
  txs.type.reserve(nTx);
  for (std::vector<int>* v : {&txs.gene, &txs.chr, &txs.start, &txs.end, &txs.cdsStart, &txs.cdsEnd})
    v->reserve(nTx);
  txs.strand.reserve(nTx);
  std::vector<int> outRow(tx_.size(), -1);
  std::vector<char> named(static_cast<size_t>(names_.Count()), 0);
  std::string locus;
  int j = 0;
  for (size_t r = 0; r < tx_.size(); ++r) {
    const Tx& t = tx_[r];
    if (!t.hasExon) continue;
    outRow[r] = j++;
    locus.assign(names_.Data(t.name), names_.Size(t.name));
    if (named[static_cast<size_t>(t.name)]) {
      locus.push_back('@');
      locus.append(chrs_.Data(t.chr), chrs_.Size(t.chr));
      locus.push_back(':');
      locus.push_back(t.strand);
    }
    named[static_cast<size_t>(t.name)] = 1;
    txs.name.Add(locus);
    txs.gene.push_back(t.gene);
    txs.chr.push_back(t.chr);
    txs.strand.push_back(t.strand);
    txs.start.push_back(t.hasSpan ? t.spanStart : t.lowStart);
    txs.end.push_back(t.hasSpan ? t.spanEnd : t.highEnd);
    txs.cdsStart.push_back(t.hasCoding ? t.codingLow : AnnotationData::kNone);
    txs.cdsEnd.push_back(t.hasCoding ? t.codingHigh : AnnotationData::kNone);
    if (t.type.Missing()) txs.type.AddMissing(); else txs.type.Add(text_.Data(t.type), static_cast<size_t>(t.type.len));
  }

  AnnotationData::Exons& exs = out.exons;
  const size_t nEx = exons_.size();
  exs.tx.reserve(nEx);
  exs.start.reserve(nEx);
  exs.end.reserve(nEx);
  size_t idBytes = 0;
  for (const ExonRec& e : exons_) {
    if (e.kind != kUnnamed) idBytes += static_cast<size_t>(e.id.len);
    if (e.kind == kNumbered) idBytes += names_.Size(tx_[static_cast<size_t>(e.tx)].name) + 1;
  }
  exs.id.reserve(nEx, idBytes);
  std::string joined;
  for (size_t i = 0; i < nEx; ++i) {
    if ((i & 0xFFFF) == 0) in.Poll();
    const ExonRec& e = exons_[i];
    const int row = outRow[static_cast<size_t>(e.tx)];
    exs.tx.push_back(row);
    exs.start.push_back(e.start);
    exs.end.push_back(e.end);
    if (e.kind == kUnnamed) {
      exs.id.AddMissing();
    } else if (e.kind == kNamed) {
      exs.id.Add(text_.Data(e.id), static_cast<size_t>(e.id.len));
    } else {
      const std::string_view name = txs.name[static_cast<size_t>(row)];
      joined.assign(name.data(), name.size());
      joined.push_back('.');
      joined.append(text_.Data(e.id), static_cast<size_t>(e.id.len));
      exs.id.Add(joined);
    }
  }

  out.hasSymbol = hasSymbol;
  out.hasType = hasType;
  out.hasCoding = anyCoding_;
  out.hasTxType = anyTxType_;
  out.features = in.Features();
  out.passedOver = in.PassedOver();
  out.widened.transcripts = widenedTx_;
  out.widened.exons = outsideExons_;
  out.widened.line = firstOutsideLine_;
  out.widened.tx = firstOutsideTx_ < 0 ? -1 : outRow[static_cast<size_t>(firstOutsideTx_)];
  return out;
}

AnnotationData ReadAnnotation(const std::string& path, const std::string& format,
                              const std::string& name, Interrupt check) {
  if (format != "gtf" && format != "gff3")
    throw InputError("internal error: format must be \"gtf\" or \"gff3\", not " + format);
  GzLines lines(path, name, kMaxLine);
  FeatureStream in(lines, check);
  return format == "gtf" ? ReadGtfTables(in) : ReadGff3Tables(in);
}

}  // namespace vantrel
