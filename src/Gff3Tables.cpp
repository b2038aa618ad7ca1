// GFF3 to tables. The rules, as the annotation has always read GFF3:
//  1. Exons are the "exon" lines with a Parent; an exon with several
//     parents (comma-separated) belongs to each. A parent must be the ID
//     of a feature of the file (its first feature of that ID): that is the
//     transcript, and the first value of its own Parent names its gene
//     (the transcript itself when it has none).
//  2. Transcripts and genes are named by their transcript_id and gene_id
//     attributes when they have them, else by their ID. Transcripts of one
//     name are one transcript: its span is that of the first one's feature,
//     its gene that one's gene; chromosome and strand come from its exon
//     with the lowest start.
//  3. Exon identifiers: exon_id, else <transcript>.<rank> (exon_number when
//     no line has rank), else missing (build_annotation() numbers them).
//  4. SYMBOL is the gene feature's gene_name, else its Name; GENETYPE its
//     biotype (else gene_biotype, else gene_type, whichever the file has).
//  5. Values are URL-decoded after splitting at commas. A tag whose value
//     holds a comma on any line (and Parent always) is a list, of which only
//     the first value counts, as rtracklayer's import has it.
#include "AnnotationReader.h"

#include <cstring>

namespace vantrel {

namespace {

enum Tag { ID, PARENT, TXID, GENEID, EXID, RANK, EXNUM, NAME, GNAME, BIOTYPE, GBIOTYPE, GTYPE, NTAGS };

const std::vector<std::string> kTags = {"ID", "Parent", "transcript_id", "gene_id", "exon_id", "rank",
                                        "exon_number", "Name", "gene_name", "biotype", "gene_biotype",
                                        "gene_type"};

struct Feature {   // the first feature line of an ID
  int start, end, type;
  long long line;
  TextRef attrs;   // its attributes among kTags, re-written as "tag=value;..."
  bool exon;
};

struct Exon {
  int chr, start, end;
  char strand;
  long long line;
  TextRef parent, id, rank, number;
};

struct TagStats {  // over every feature line
  bool comma = false, filled = false, empty = false;
};

class Gff3Builder {
 public:
  explicit Gff3Builder(FeatureStream& in_) : in(in_), attrs(Dialect::GFF3, kTags), again(Dialect::GFF3, kTags) {}
  Rcpp::List Run();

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
  TagStats stats[NTAGS];
  bool anyParent = false;
  StringPool ids, chrs;
  TextArena text;
  std::vector<Feature> features;
  std::vector<Exon> exons;
  std::string scratch;
};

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
    if (std::memchr(v.ptr, ',', v.len) != nullptr) stats[k].comma = true;
    (v.len > 0 ? stats[k].filled : stats[k].empty) = true;
  }
  anyParent = anyParent || has[PARENT];
  const Piece& type = in.Type();
  const bool exon = type.Is("exon") && has[PARENT] && attrs.value[PARENT].len > 0;
  bool kept = exon;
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
      const int keep[] = {PARENT, TXID, GENEID, NAME, GNAME, BIOTYPE, GBIOTYPE, GTYPE};
      for (int k : keep) {
        if (!has[k]) continue;
        w.append(kTags[k]).push_back('=');
        w.append(attrs.value[k].ptr, attrs.value[k].len).push_back(';');
      }
      features.push_back(Feature{in.Start(), in.End(), in.TypeId(type), in.LineNo(),
                                 text.Add(w.data(), w.size()), exon});
      kept = true;
    }
  }
  if (exon) {
    Exon e;
    e.chr = chrs.Intern(in.Seqid().ptr, in.Seqid().len);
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
  if (!kept) in.PassOver(type);
}

Rcpp::List Gff3Builder::Run() {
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
    if ((e & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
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
  StringPool names, geneIds;
  std::vector<int> nameOf(nTxIds), geneOf(nTxIds);
  std::vector<int> geneFeatureOf(features.size(), -1);  // gene id of a gene feature
  std::string value, geneKey;
  for (size_t t = 0; t < nTxIds; ++t) {
    const int f = txFeature[t];
    if (!FeatureValue(f, TXID, value)) value.assign(ids.Data(f), ids.Size(f));
    nameOf[t] = names.Intern(value.data(), value.size());
    if (!FeatureValue(f, PARENT, geneKey)) geneKey.assign(ids.Data(f), ids.Size(f));
    const int g = ids.Find(geneKey.data(), geneKey.size());
    if (g < 0 || !FeatureValue(g, GENEID, value)) value = geneKey;
    geneOf[t] = geneIds.Intern(value.data(), value.size());
    if (g >= 0) geneFeatureOf[g] = geneOf[t];
  }

  // Transcripts by name: the first transcript of the name, the exon with the lowest start.
  const int nTx = names.Count();
  std::vector<int> firstTx(nTx, -1), lowExon(nTx, -1);
  for (size_t t = 0; t < nTxIds; ++t) {
    if (firstTx[nameOf[t]] < 0) firstTx[nameOf[t]] = static_cast<int>(t);
  }
  for (const Pair& pr : pairs) {
    int& low = lowExon[nameOf[pr.tx]];
    if (low < 0 || exons[pr.exon].start < exons[low].start) low = pr.exon;
  }

  const int nChr = chrs.Count();
  Rcpp::CharacterVector chrNames(nChr);
  for (int c = 0; c < nChr; ++c) SET_STRING_ELT(chrNames, c, MakeChar(chrs.Data(c), chrs.Size(c)));
  const int nGenes = geneIds.Count();
  Rcpp::CharacterVector geneId(nGenes), symbol(nGenes), gtype(nGenes);
  for (int g = 0; g < nGenes; ++g) {
    SET_STRING_ELT(geneId, g, MakeChar(geneIds.Data(g), geneIds.Size(g)));
    SET_STRING_ELT(symbol, g, NA_STRING);
    SET_STRING_ELT(gtype, g, NA_STRING);
  }

  Rcpp::CharacterVector txName(nTx), txGene(nTx), txChr(nTx), txStrand(nTx);
  Rcpp::IntegerVector txStart(nTx), txEnd(nTx);
  for (int n = 0; n < nTx; ++n) {
    const Exon& low = exons[lowExon[n]];
    const Feature& f = features[txFeature[firstTx[n]]];
    SET_STRING_ELT(txName, n, MakeChar(names.Data(n), names.Size(n)));
    SET_STRING_ELT(txGene, n, STRING_ELT(geneId, geneOf[firstTx[n]]));
    SET_STRING_ELT(txChr, n, STRING_ELT(chrNames, low.chr));
    txStrand[n] = low.strand == '+' ? "+" : low.strand == '-' ? "-" : "*";
    txStart[n] = f.start;
    txEnd[n] = f.end;
  }

  const int rankTag = AllMissing(RANK) ? EXNUM : RANK;
  const R_xlen_t nEx = static_cast<R_xlen_t>(pairs.size());
  Rcpp::CharacterVector exTx(nEx), exId(nEx);
  Rcpp::IntegerVector exStart(nEx), exEnd(nEx);
  for (R_xlen_t i = 0; i < nEx; ++i) {
    if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const Exon& e = exons[pairs[i].exon];
    SEXP name = STRING_ELT(txName, nameOf[pairs[i].tx]);
    SET_STRING_ELT(exTx, i, name);
    exStart[i] = e.start;
    exEnd[i] = e.end;
    if (Value(EXID, e.id, value)) {
      SET_STRING_ELT(exId, i, MakeChar(value));
    } else if (Value(rankTag, rankTag == RANK ? e.rank : e.number, value)) {
      piece.assign(CHAR(name), LENGTH(name));
      piece.push_back('.');
      piece += value;
      SET_STRING_ELT(exId, i, MakeChar(piece));
    } else {
      SET_STRING_ELT(exId, i, NA_STRING);
    }
  }

  // Gene columns from the gene features, the first in file order giving a value (rule 4).
  int typeTag = -1;
  for (int k : {BIOTYPE, GBIOTYPE, GTYPE}) {
    if (typeTag < 0 && !AllMissing(k)) typeTag = k;
  }
  std::vector<int> geneRows;
  for (size_t f = 0; f < features.size(); ++f) {
    if (geneFeatureOf[f] >= 0) geneRows.push_back(static_cast<int>(f));
  }
  for (int f : geneRows) {  // features are stored in file order
    const int g = geneFeatureOf[f];
    if (STRING_ELT(symbol, g) == NA_STRING &&
        (FeatureValue(f, GNAME, value) || FeatureValue(f, NAME, value))) {
      SET_STRING_ELT(symbol, g, MakeChar(value));
    }
    if (typeTag >= 0 && STRING_ELT(gtype, g) == NA_STRING && FeatureValue(f, typeTag, value)) {
      SET_STRING_ELT(gtype, g, MakeChar(value));
    }
  }

  // Features that became neither a transcript nor a gene are passed over.
  for (size_t f = 0; f < features.size(); ++f) {
    if (!features[f].exon && txOfFeature[f] < 0 && geneFeatureOf[f] < 0) in.PassOverType(features[f].type);
  }

  using Rcpp::Named;
  return Rcpp::List::create(
      Named("transcripts") = Rcpp::List::create(Named("TXNAME") = txName, Named("GENEID") = txGene,
                                                Named("chr") = txChr, Named("strand") = txStrand,
                                                Named("start") = txStart, Named("end") = txEnd),
      Named("exons") = Rcpp::List::create(Named("TXNAME") = exTx, Named("start") = exStart,
                                          Named("end") = exEnd, Named("EXONID") = exId),
      Named("genes") = Rcpp::List::create(Named("id") = geneId, Named("symbol") = symbol,
                                          Named("type") = gtype),
      Named("hasSymbol") = !(AllMissing(GNAME) && AllMissing(NAME)), Named("hasType") = typeTag >= 0,
      Named("features") = static_cast<double>(in.Features()), Named("passedOver") = in.PassedOver());
}

}  // namespace

Rcpp::List ReadGff3Tables(FeatureStream& in) {
  Gff3Builder b(in);
  return b.Run();
}

}  // namespace vantrel
