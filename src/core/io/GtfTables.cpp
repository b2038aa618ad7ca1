// GTF to tables. The rules, as the annotation has always read GTF:
//  1. Exons are the "exon" lines with a transcript_id; they belong to that
//     transcript. Their identifier is exon_id, else <transcript>.<exon_number>,
//     else missing (build_annotation() numbers them).
//  2. A transcript is a transcript_id at one chromosome and strand: the
//     same id elsewhere is another transcript (AnnotationTables names it).
//     Its span is that of its first "transcript" line, widened to its exons
//     when they reach beyond it, else from its lowest exon start to its
//     highest exon end. Its gene_id is that of its exon
//     with the lowest start (the first such line when several share it).
//  3. A gene's SYMBOL (gene_name) and GENETYPE (gene_biotype, or gene_type
//     when no line has gene_biotype) come from the first line of any type
//     that gives the gene_id and that attribute.
//  4. A transcript's coding bounds are the lowest and highest base of its
//     "CDS", "start_codon" and "stop_codon" lines (Ensembl's CDS lines leave
//     the stop codon out; its own line brings it in). Its biotype is the
//     transcript_biotype (else transcript_type) of its first line that has
//     one.
//  5. Attribute values are URL-decoded, and \" and \\ inside quotes read as
//     " and \; lines of other types give nothing but rule 3, and are counted
//     as passed over (except "gene" lines); so are exon lines without a
//     transcript_id, under a count of their own. An attribute list with an
//     unbalanced quote is an error naming the line.
#include "AnnotationReader.h"

#include <cstring>

namespace vantrel {

namespace {

enum GtfTag { TID, GID, EXID, EXNUM, GNAME, GBIOTYPE, GTYPE, TBIOTYPE, TTYPE, NTAGS };

// Decoded values of the current line, one reused buffer per tag.
class Decoded {
 public:
  explicit Decoded(const AttributeParser& a) : attrs(a), scratch(a.Count()) {}
  Piece operator()(int k) {
    const Piece& raw = attrs.value[k];
    const bool escaped = std::memchr(raw.ptr, '\\', raw.len) != nullptr;
    if (!escaped && std::memchr(raw.ptr, '%', raw.len) == nullptr) return raw;
    if (escaped) {
      unescaped.clear();
      for (size_t i = 0; i < raw.len; ++i) {
        if (raw.ptr[i] == '\\' && i + 1 < raw.len && (raw.ptr[i + 1] == '"' || raw.ptr[i + 1] == '\\')) ++i;
        unescaped.push_back(raw.ptr[i]);
      }
      UrlDecode(unescaped.data(), unescaped.size(), scratch[k]);
    } else {
      UrlDecode(raw.ptr, raw.len, scratch[k]);
    }
    Piece out;
    out.ptr = scratch[k].data();
    out.len = scratch[k].size();
    return out;
  }

 private:
  const AttributeParser& attrs;
  std::vector<std::string> scratch;
  std::string unescaped;
};

}  // namespace

AnnotationData ReadGtfTables(FeatureStream& in) {
  AttributeParser attrs(Dialect::GTF, {"transcript_id", "gene_id", "exon_id", "exon_number",
                                       "gene_name", "gene_biotype", "gene_type",
                                       "transcript_biotype", "transcript_type"});
  Decoded value(attrs);
  AnnotationTables tables(in);
  bool anySymbol = false, anyBiotype = false, anyType = false;
  const GtfTag geneTags[3] = {GNAME, GBIOTYPE, GTYPE};
  const AnnotationTables::GeneColumn geneColumns[3] = {AnnotationTables::kSymbol, AnnotationTables::kType,
                                                       AnnotationTables::kOtherType};

  while (in.Next()) {
    attrs.Parse(in.Attributes());
    if (attrs.broken) in.Fail("the attributes (field 9) hold an unbalanced double quote");
    const std::vector<bool>& has = attrs.present;
    anySymbol = anySymbol || has[GNAME];
    anyBiotype = anyBiotype || has[GBIOTYPE];
    anyType = anyType || has[GTYPE];
    int gene = -1;
    if (has[GID]) {
      const Piece g = value(GID);
      gene = tables.Gene(g.ptr, g.len);
      for (int j = 0; j < 3; ++j) {
        if (has[geneTags[j]] && tables.GeneTextMissing(gene, geneColumns[j])) {
          const Piece v = value(geneTags[j]);
          tables.GeneText(gene, geneColumns[j], v.ptr, v.len);
        }
      }
    }
    const Piece& type = in.Type();
    const bool isExon = type.Is("exon"), isTx = type.Is("transcript");
    const bool isCoding = type.Is("CDS") || type.Is("start_codon") || type.Is("stop_codon");
    if (isExon && !has[TID]) {
      in.PassOverOrphanExon();
      continue;
    }
    if (!(isExon || isTx || isCoding) || !has[TID]) {
      if (!type.Is("gene")) in.PassOver(type);
      continue;
    }
    const Piece t = value(TID);
    const int tx = tables.Transcript(t.ptr, t.len, tables.Chr(in.Seqid()), in.Strand());
    if (has[TBIOTYPE] || has[TTYPE]) {
      const Piece v = value(has[TBIOTYPE] ? TBIOTYPE : TTYPE);
      tables.TxType(tx, v.ptr, v.len);
    }
    if (isTx) {
      tables.Span(tx, in.Start(), in.End());
      continue;
    }
    if (isCoding) {
      tables.Coding(tx, in.Start(), in.End());
      continue;
    }
    AnnotationTables::ExonName kind = AnnotationTables::kUnnamed;
    Piece id;
    if (has[EXID]) {
      kind = AnnotationTables::kNamed;
      id = value(EXID);
    } else if (has[EXNUM]) {
      kind = AnnotationTables::kNumbered;
      id = value(EXNUM);
    }
    if (tables.Exon(tx, in.Start(), in.End(), kind, id.ptr, id.len, in.LineNo())) tables.SetGene(tx, gene);
  }
  if (in.Features() == 0) FileError(in.Name(), 0, "holds no GTF features");
  if (!tables.HasExons()) FileError(in.Name(), 0, "holds no exon features with a transcript_id attribute");
  return tables.Result(anySymbol, anyBiotype || anyType,
                       anyBiotype ? AnnotationTables::kType : AnnotationTables::kOtherType);
}

}  // namespace vantrel
