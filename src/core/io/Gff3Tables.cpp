// GFF3 to tables. The rules, as the annotation has always read GFF3:
//  1. Exons are the "exon" lines with a Parent; an exon with several
//     parents (comma-separated) belongs to each. A parent must be the ID
//     of a feature of the file (its first feature of that ID): that is the
//     transcript, and the first value of its own Parent names its gene
//     (the transcript itself when it has none).
//  2. Transcripts and genes are named by their transcript_id and gene_id
//     attributes when they have them, else by their ID. The exons of one
//     name at one chromosome and strand are one transcript (the same name
//     elsewhere is another, named by AnnotationTables): its span is that of
//     the first transcript feature giving it an exon (when that feature
//     lies at the same place, else that of its exons; widened to its exons
//     when they reach beyond it), its gene that one's.
//  3. Exon identifiers: exon_id, else <transcript>.<rank> (exon_number when
//     no line has rank), else missing (build_annotation() numbers them).
//  4. SYMBOL is the gene feature's gene_name, else its Name; GENETYPE its
//     biotype (else gene_biotype, else gene_type, whichever the file has).
//  5. A transcript's coding bounds are the lowest and highest base of the
//     "CDS", "start_codon" and "stop_codon" lines whose Parent is its
//     feature (a parent that is no transcript, or no feature, gives
//     nothing); its biotype is its feature's biotype, else
//     transcript_biotype, else transcript_type.
//  6. Values are URL-decoded after splitting at commas. A tag whose value
//     holds a comma on any line (and Parent always) is a list, of which only
//     the first value counts, as rtracklayer's import has it.
#include "AnnotationReader.h"

#include <cstring>

namespace vantrel {

namespace {

enum Tag { ID, PARENT, TXID, GENEID, EXID, RANK, EXNUM, NAME, GNAME, BIOTYPE, GBIOTYPE, GTYPE,
           TBIOTYPE, TTYPE, NTAGS };

const std::vector<std::string> kTags = {"ID", "Parent", "transcript_id", "gene_id", "exon_id", "rank",
                                        "exon_number", "Name", "gene_name", "biotype", "gene_biotype",
                                        "gene_type", "transcript_biotype", "transcript_type"};

struct Feature {   // the first feature line of an ID
  int chr, start, end, type;
  char strand;
  long long line;
  TextRef attrs;   // its attributes among kTags, re-written as "tag=value;..."
  bool exon;       // an exon or coding line, never passed over
};

struct CodingPart {  // a CDS, start_codon or stop_codon line with a Parent
  int chr, start, end;
  char strand;
  TextRef parent;
};

struct Exon {
  int chr, start, end;  // chr: AnnotationTables::Chr
  char strand;
  long long line;
  TextRef parent, id, rank, number;
};

struct TagStats {  // over every feature line
  bool comma = false, filled = false, empty = false;
};

class Gff3Builder {
 public:
  explicit Gff3Builder(FeatureStream& in_)
      : in(in_), attrs(Dialect::GFF3, kTags), again(Dialect::GFF3, kTags), tables(in_) {}
  AnnotationData Run();

 private:
  void Line();
  bool IsList(int k) const { return k == PARENT || stats[k].comma; }
  bool AllMissing(int k) const { return !(stats[k].filled || (stats[k].empty && !IsList(k))); }
  // The value of tag k given its raw text (rule 5); false when missing.
  bool Value(int k, const TextRef& raw, std::string& out) const;
  bool Value(int k, const char* p, int64_t n, std::string& out) const;
  bool FeatureValue(int feature, int k, std::string& out);

  FeatureStream& in;
  AttributeParser attrs, again;
  AnnotationTables tables;
  TagStats stats[NTAGS];
  bool anyParent = false;
  StringPool ids;
  TextArena text;
  std::vector<Feature> features;
  std::vector<Exon> exons;
  std::vector<CodingPart> coding;
  std::string scratch;
};

// A "%00" in a raw value decodes to a NUL byte, which no R text holds.
static bool HoldsEscapedNul(const Piece& v) {
  for (size_t i = 0; i + 2 < v.len; ++i) {
    if (v.ptr[i] == '%' && v.ptr[i + 1] == '0' && v.ptr[i + 2] == '0') return true;
  }
  return false;
}

bool Gff3Builder::Value(int k, const char* p, int64_t n, std::string& out) const {
  if (n < 0) return false;
  if (IsList(k)) {
    if (n == 0) return false;
    const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(n)));
    if (comma != nullptr) n = comma - p;
  }
  UrlDecode(p, static_cast<size_t>(n), out);
  return true;
}

bool Gff3Builder::Value(int k, const TextRef& raw, std::string& out) const {
  return Value(k, raw.Missing() ? nullptr : text.Data(raw), raw.len, out);
}

bool Gff3Builder::FeatureValue(int f, int k, std::string& out) {
  const TextRef& r = features[f].attrs;
  Piece col;
  col.ptr = text.Data(r);
  col.len = static_cast<size_t>(r.len);
  again.Parse(col);
  if (!again.present[k]) return false;
  return Value(k, again.value[k].ptr, static_cast<int64_t>(again.value[k].len), out);
}

void Gff3Builder::Line() {
  attrs.Parse(in.Attributes());
  const std::vector<bool>& has = attrs.present;
  for (int k = 0; k < NTAGS; ++k) {
    if (!has[k]) continue;
    const Piece& v = attrs.value[k];
    if (HoldsEscapedNul(v)) in.Fail("the " + kTags[k] + " attribute holds a NUL byte (%00)");
    if (std::memchr(v.ptr, ',', v.len) != nullptr) stats[k].comma = true;
    (v.len > 0 ? stats[k].filled : stats[k].empty) = true;
  }
  anyParent = anyParent || has[PARENT];
  const Piece& type = in.Type();
  const bool exon = type.Is("exon") && has[PARENT] && attrs.value[PARENT].len > 0;
  const bool codingLine = (type.Is("CDS") || type.Is("start_codon") || type.Is("stop_codon")) &&
                          has[PARENT] && attrs.value[PARENT].len > 0;
  bool kept = exon || codingLine;
  if (has[ID]) {
    const Piece& raw = attrs.value[ID];
    const char* comma = static_cast<const char*>(std::memchr(raw.ptr, ',', raw.len));
    UrlDecode(raw.ptr, comma ? static_cast<size_t>(comma - raw.ptr) : raw.len, scratch);
    bool added = false;
    if (!scratch.empty()) ids.Intern(scratch.data(), scratch.size(), &added);
    if (added) {
      // Only the tags a transcript or a gene may need are kept.
      std::string& w = scratch;
      w.clear();
      const int keep[] = {PARENT, TXID, GENEID, NAME, GNAME, BIOTYPE, GBIOTYPE, GTYPE, TBIOTYPE, TTYPE};
      for (int k : keep) {
        if (!has[k]) continue;
        w.append(kTags[k]).push_back('=');
        w.append(attrs.value[k].ptr, attrs.value[k].len).push_back(';');
      }
      features.push_back(Feature{tables.Chr(in.Seqid()), in.Start(), in.End(), in.TypeId(type),
                                 in.Strand(), in.LineNo(), text.Add(w.data(), w.size()),
                                 exon || codingLine});
      kept = true;
    }
  }
  if (codingLine) {
    const Piece& parent = attrs.value[PARENT];
    coding.push_back(CodingPart{tables.Chr(in.Seqid()), in.Start(), in.End(), in.Strand(),
                                text.Add(parent.ptr, parent.len)});
  }
  if (exon) {
    Exon e;
    e.chr = tables.Chr(in.Seqid());
    e.start = in.Start();
    e.end = in.End();
    e.strand = in.Strand();
    e.line = in.LineNo();
    const int tags[4] = {PARENT, EXID, RANK, EXNUM};
    TextRef* refs[4] = {&e.parent, &e.id, &e.rank, &e.number};
    for (int j = 0; j < 4; ++j) {
      if (has[tags[j]]) *refs[j] = text.Add(attrs.value[tags[j]].ptr, attrs.value[tags[j]].len);
    }
    exons.push_back(e);
  }
  if (kept) return;
  if (type.Is("exon")) {
    in.PassOverOrphanExon();
  } else {
    in.PassOver(type);
  }
}

AnnotationData Gff3Builder::Run() {
  while (in.Next()) Line();
  if (in.Features() == 0) FileError(in.Name(), 0, "holds no GFF3 features");
  if (!anyParent) {
    FileError(in.Name(), 0, "has no Parent attributes; a GFF3 file links exons to transcripts through them");
  }
  if (exons.empty()) FileError(in.Name(), 0, "holds no exon features with a Parent attribute");

  // Exon-parent pairs, and the transcripts in the order they are first named.
  struct Pair { int exon, tx; };
  std::vector<Pair> pairs;
  pairs.reserve(exons.size());
  std::vector<int> txOfFeature(features.size(), -1), txFeature;
  std::string piece;
  for (size_t e = 0; e < exons.size(); ++e) {
    if ((e & 0xFFFF) == 0) in.Poll();
    const TextRef& r = exons[e].parent;
    const char* p = text.Data(r);
    const char* end = p + r.len;
    // Split as R's strsplit() does: every comma cuts, a last empty piece is dropped.
    while (p < end) {
      const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
      const char* stop = comma ? comma : end;
      UrlDecode(p, static_cast<size_t>(stop - p), piece);
      const int f = ids.Find(piece.data(), piece.size());
      if (f < 0) {
        FileError(in.Name(), exons[e].line,
                  "the exon's Parent '" + piece + "' is the ID of no feature of the file");
      }
      if (txOfFeature[f] < 0) {
        txOfFeature[f] = static_cast<int>(txFeature.size());
        txFeature.push_back(f);
      }
      pairs.push_back(Pair{static_cast<int>(e), txOfFeature[f]});
      p = stop + 1;
    }
  }

  // Each transcript's name, gene and gene feature (rule 1, 2).
  const size_t nTxIds = txFeature.size();
  StringPool names;
  std::vector<int> nameOf(nTxIds), geneOf(nTxIds);
  std::vector<int> geneFeatureOf(features.size(), -1);  // gene of a gene feature
  std::string value, geneKey;
  for (size_t t = 0; t < nTxIds; ++t) {
    const int f = txFeature[t];
    if (!FeatureValue(f, TXID, value)) value.assign(ids.Data(f), ids.Size(f));
    nameOf[t] = names.Intern(value.data(), value.size());
    if (!FeatureValue(f, PARENT, geneKey)) geneKey.assign(ids.Data(f), ids.Size(f));
    const int g = ids.Find(geneKey.data(), geneKey.size());
    if (g < 0 || !FeatureValue(g, GENEID, value)) value = geneKey;
    geneOf[t] = tables.Gene(value.data(), value.size());
    if (g >= 0) geneFeatureOf[g] = geneOf[t];
  }

  // The exons of each pair, in exon order; a transcript's span and gene
  // from the first transcript feature that gives it an exon (rule 2, 3).
  const int rankTag = AllMissing(RANK) ? EXNUM : RANK;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if ((i & 0xFFFF) == 0) in.Poll();
    const Pair& pr = pairs[i];
    const Exon& e = exons[pr.exon];
    const int n = nameOf[pr.tx];
    bool added = false;
    const int tx = tables.Transcript(names.Data(n), names.Size(n), e.chr, e.strand, &added);
    if (added) {
      // A transcript feature at another place spans nothing of this one:
      // the exons give its span then.
      const Feature& f = features[txFeature[pr.tx]];
      if (f.chr == e.chr && f.strand == e.strand) tables.Span(tx, f.start, f.end);
      tables.SetGene(tx, geneOf[pr.tx]);
      for (int k : {BIOTYPE, TBIOTYPE, TTYPE}) {
        if (FeatureValue(txFeature[pr.tx], k, value)) {
          tables.TxType(tx, value.data(), value.size());
          break;
        }
      }
    }
    if (Value(EXID, e.id, value)) {
      tables.Exon(tx, e.start, e.end, AnnotationTables::kNamed, value.data(), value.size(), e.line);
    } else if (Value(rankTag, rankTag == RANK ? e.rank : e.number, value)) {
      tables.Exon(tx, e.start, e.end, AnnotationTables::kNumbered, value.data(), value.size(), e.line);
    } else {
      tables.Exon(tx, e.start, e.end, AnnotationTables::kUnnamed, nullptr, 0, e.line);
    }
  }

  // Coding bounds (rule 5): a parent that is a transcript's feature, at the
  // place of the coding line.
  for (size_t i = 0; i < coding.size(); ++i) {
    if ((i & 0xFFFF) == 0) in.Poll();
    const CodingPart& c = coding[i];
    const char* p = text.Data(c.parent);
    const char* end = p + c.parent.len;
    while (p < end) {
      const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(end - p)));
      const char* stop = comma ? comma : end;
      UrlDecode(p, static_cast<size_t>(stop - p), piece);
      const int f = ids.Find(piece.data(), piece.size());
      if (f >= 0 && txOfFeature[f] >= 0) {
        const int n = nameOf[txOfFeature[f]];
        const int tx = tables.Transcript(names.Data(n), names.Size(n), c.chr, c.strand);
        tables.Coding(tx, c.start, c.end);
      }
      p = stop + 1;
    }
  }

  // Gene columns from the gene features, the first in file order giving a value (rule 4).
  int typeTag = -1;
  for (int k : {BIOTYPE, GBIOTYPE, GTYPE}) {
    if (typeTag < 0 && !AllMissing(k)) typeTag = k;
  }
  for (size_t f = 0; f < features.size(); ++f) {  // features are stored in file order
    const int g = geneFeatureOf[f];
    if (g < 0) continue;
    const int fi = static_cast<int>(f);
    if (tables.GeneTextMissing(g, AnnotationTables::kSymbol) &&
        (FeatureValue(fi, GNAME, value) || FeatureValue(fi, NAME, value))) {
      tables.GeneText(g, AnnotationTables::kSymbol, value.data(), value.size());
    }
    if (typeTag >= 0 && tables.GeneTextMissing(g, AnnotationTables::kType) &&
        FeatureValue(fi, typeTag, value)) {
      tables.GeneText(g, AnnotationTables::kType, value.data(), value.size());
    }
  }

  // Features that became neither a transcript nor a gene are passed over.
  for (size_t f = 0; f < features.size(); ++f) {
    if (!features[f].exon && txOfFeature[f] < 0 && geneFeatureOf[f] < 0) in.PassOverType(features[f].type);
  }
  return tables.Result(!(AllMissing(GNAME) && AllMissing(NAME)), typeTag >= 0, AnnotationTables::kType);
}

}  // namespace

AnnotationData ReadGff3Tables(FeatureStream& in) {
  Gff3Builder b(in);
  return b.Run();
}

}  // namespace vantrel
