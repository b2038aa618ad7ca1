// GTF to tables. The rules, as the annotation has always read GTF:
//  1. Exons are the "exon" lines with a transcript_id; they belong to that
//     transcript. Their identifier is exon_id, else <transcript>.<exon_number>,
//     else missing (build_annotation() numbers them).
//  2. A transcript's span is that of its first "transcript" line, else from
//     its lowest exon start to its highest exon end. Its chromosome, strand
//     and gene_id are those of its exon with the lowest start (the first
//     such line when several share it).
//  3. A gene's SYMBOL (gene_name) and GENETYPE (gene_biotype, or gene_type
//     when no line has gene_biotype) come from the first line of any type
//     that gives the gene_id and that attribute.
//  4. Attribute values are URL-decoded; lines of other types give nothing
//     but rule 3, and are counted as passed over (except "gene" lines).
#include "AnnotationReader.h"

#include <cstring>

namespace vantrel {

namespace {

enum GtfTag { TID, GID, EXID, EXNUM, GNAME, GBIOTYPE, GTYPE, NTAGS };

struct Transcript {
  int lowStart = 0, highEnd = 0;     // over its exons
  int chr = -1, gene = -1;           // of the exon with the lowest start
  char strand = '*';
  bool hasExon = false, hasLine = false;
  int lineStart = 0, lineEnd = 0;    // of its first "transcript" line
};

struct Gene {
  TextRef symbol, biotype, type;
};

struct Exon {
  int tx, start, end;
  TextRef id;       // exon_id, or exon_number when `numbered`
  bool numbered;
};

// Decoded values of the current line, one reused buffer per tag.
class Decoded {
 public:
  explicit Decoded(const AttributeParser& a) : attrs(a), scratch(a.Count()) {}
  Piece operator()(int k) {
    const Piece& raw = attrs.value[k];
    if (std::memchr(raw.ptr, '%', raw.len) == nullptr) return raw;
    UrlDecode(raw.ptr, raw.len, scratch[k]);
    Piece out;
    out.ptr = scratch[k].data();
    out.len = scratch[k].size();
    return out;
  }

 private:
  const AttributeParser& attrs;
  std::vector<std::string> scratch;
};

}  // namespace

Rcpp::List ReadGtfTables(FeatureStream& in) {
  AttributeParser attrs(Dialect::GTF, {"transcript_id", "gene_id", "exon_id", "exon_number",
                                       "gene_name", "gene_biotype", "gene_type"});
  Decoded value(attrs);
  StringPool txPool, genePool, chrPool;
  TextArena text;
  std::vector<Transcript> tx;
  std::vector<Gene> genes;
  std::vector<Exon> exons;
  bool anySymbol = false, anyBiotype = false, anyType = false;

  while (in.Next()) {
    attrs.Parse(in.Attributes());
    const std::vector<bool>& has = attrs.present;
    anySymbol = anySymbol || has[GNAME];
    anyBiotype = anyBiotype || has[GBIOTYPE];
    anyType = anyType || has[GTYPE];
    int gene = -1;
    if (has[GID]) {
      const Piece g = value(GID);
      bool added = false;
      gene = genePool.Intern(g.ptr, g.len, &added);
      if (added) genes.emplace_back();
      Gene& rec = genes[gene];
      const GtfTag tags[3] = {GNAME, GBIOTYPE, GTYPE};
      TextRef* slots[3] = {&rec.symbol, &rec.biotype, &rec.type};
      for (int j = 0; j < 3; ++j) {
        if (has[tags[j]] && slots[j]->Missing()) {
          const Piece v = value(tags[j]);
          *slots[j] = text.Add(v.ptr, v.len);
        }
      }
    }
    const Piece& type = in.Type();
    const bool isExon = type.Is("exon"), isTx = type.Is("transcript");
    if (!(isExon || isTx) || !has[TID]) {
      if (!type.Is("gene")) in.PassOver(type);
      continue;
    }
    const Piece t = value(TID);
    bool added = false;
    const int row = txPool.Intern(t.ptr, t.len, &added);
    if (added) tx.emplace_back();
    Transcript& rec = tx[row];
    if (isTx) {
      if (!rec.hasLine) {
        rec.hasLine = true;
        rec.lineStart = in.Start();
        rec.lineEnd = in.End();
      }
      continue;
    }
    if (!rec.hasExon || in.Start() < rec.lowStart) {
      rec.lowStart = in.Start();
      rec.chr = chrPool.Intern(in.Seqid().ptr, in.Seqid().len);
      rec.strand = in.Strand();
      rec.gene = gene;
    }
    if (!rec.hasExon || in.End() > rec.highEnd) rec.highEnd = in.End();
    rec.hasExon = true;
    Exon e{row, in.Start(), in.End(), TextRef(), false};
    if (has[EXID]) {
      const Piece v = value(EXID);
      e.id = text.Add(v.ptr, v.len);
    } else if (has[EXNUM]) {
      const Piece v = value(EXNUM);
      e.id = text.Add(v.ptr, v.len);
      e.numbered = true;
    }
    exons.push_back(e);
  }
  if (in.Features() == 0) FileError(in.Name(), 0, "holds no GTF features");
  if (exons.empty()) FileError(in.Name(), 0, "holds no exon features with a transcript_id attribute");

  const int nGenes = genePool.Count();
  Rcpp::CharacterVector geneId(nGenes), symbol(nGenes), biotype(nGenes), gtype(nGenes);
  for (int g = 0; g < nGenes; ++g) {
    SET_STRING_ELT(geneId, g, MakeChar(genePool.Data(g), genePool.Size(g)));
    const TextRef* refs[3] = {&genes[g].symbol, &genes[g].biotype, &genes[g].type};
    Rcpp::CharacterVector* outs[3] = {&symbol, &biotype, &gtype};
    for (int j = 0; j < 3; ++j) {
      SET_STRING_ELT(*outs[j], g, refs[j]->Missing() ? NA_STRING
                                                     : MakeChar(text.Data(*refs[j]), refs[j]->len));
    }
  }
  const int nChr = chrPool.Count();
  Rcpp::CharacterVector chrNames(nChr);
  for (int c = 0; c < nChr; ++c) SET_STRING_ELT(chrNames, c, MakeChar(chrPool.Data(c), chrPool.Size(c)));

  int nTx = 0;
  for (const Transcript& r : tx) nTx += r.hasExon;
  std::vector<int> outRow(tx.size(), -1);
  Rcpp::CharacterVector txName(nTx), txGene(nTx), txChr(nTx), txStrand(nTx);
  Rcpp::IntegerVector txStart(nTx), txEnd(nTx);
  SEXP plus = PROTECT(Rf_mkChar("+")), minus = PROTECT(Rf_mkChar("-")), both = PROTECT(Rf_mkChar("*"));
  int j = 0;
  for (size_t r = 0; r < tx.size(); ++r) {
    const Transcript& rec = tx[r];
    if (!rec.hasExon) continue;
    outRow[r] = j;
    const int id = static_cast<int>(r);
    SET_STRING_ELT(txName, j, MakeChar(txPool.Data(id), txPool.Size(id)));
    SET_STRING_ELT(txGene, j, rec.gene < 0 ? NA_STRING : STRING_ELT(geneId, rec.gene));
    SET_STRING_ELT(txChr, j, STRING_ELT(chrNames, rec.chr));
    SET_STRING_ELT(txStrand, j, rec.strand == '+' ? plus : rec.strand == '-' ? minus : both);
    txStart[j] = rec.hasLine ? rec.lineStart : rec.lowStart;
    txEnd[j] = rec.hasLine ? rec.lineEnd : rec.highEnd;
    ++j;
  }
  UNPROTECT(3);

  const R_xlen_t nEx = static_cast<R_xlen_t>(exons.size());
  Rcpp::CharacterVector exTx(nEx), exId(nEx);
  Rcpp::IntegerVector exStart(nEx), exEnd(nEx);
  std::string joined;
  for (R_xlen_t i = 0; i < nEx; ++i) {
    if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    const Exon& e = exons[i];
    SEXP name = STRING_ELT(txName, outRow[e.tx]);
    SET_STRING_ELT(exTx, i, name);
    exStart[i] = e.start;
    exEnd[i] = e.end;
    if (e.id.Missing()) {
      SET_STRING_ELT(exId, i, NA_STRING);
    } else if (!e.numbered) {
      SET_STRING_ELT(exId, i, MakeChar(text.Data(e.id), e.id.len));
    } else {
      joined.assign(CHAR(name), LENGTH(name));
      joined.push_back('.');
      joined.append(text.Data(e.id), e.id.len);
      SET_STRING_ELT(exId, i, MakeChar(joined));
    }
  }

  using Rcpp::Named;
  return Rcpp::List::create(
      Named("transcripts") = Rcpp::List::create(Named("TXNAME") = txName, Named("GENEID") = txGene,
                                                Named("chr") = txChr, Named("strand") = txStrand,
                                                Named("start") = txStart, Named("end") = txEnd),
      Named("exons") = Rcpp::List::create(Named("TXNAME") = exTx, Named("start") = exStart,
                                          Named("end") = exEnd, Named("EXONID") = exId),
      Named("genes") = Rcpp::List::create(Named("id") = geneId, Named("symbol") = symbol,
                                          Named("type") = anyBiotype ? biotype : gtype),
      Named("hasSymbol") = anySymbol, Named("hasType") = anyBiotype || anyType,
      Named("features") = static_cast<double>(in.Features()), Named("passedOver") = in.PassedOver());
}

}  // namespace vantrel
