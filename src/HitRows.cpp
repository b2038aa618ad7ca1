// The per-hit result: one row per probe and transcript hit, every column
// made in full from the distinct rows, its texts the reference's own R
// strings.
#include "Annotator.h"

namespace {
// Factor codes of the location types, in the levels' order exon, intron,
// gene, promotor, extended, intragenic; indexed by TEXT_* code.
int factorCode(int type) {
  switch (type) {
    case Annotator::TEXT_EXON: return 1;
    case Annotator::TEXT_INTRON: return 2;
    case Annotator::TEXT_GENE: return 3;
    case Annotator::TEXT_PROMOTOR: return 4;
    case Annotator::TEXT_EXTENDED: return 5;
    default: return 6;
  }
}
}  // namespace

SEXP Annotator::HitRowsList() {
  const size_t nProbes = probeRow.size();
  const R_xlen_t nTx = txStart.size();
  const R_xlen_t nExon = exonIdText.size();
  // A probe with hits has one row per hit; one without (or never reduced)
  // keeps one row.
  R_xlen_t rows = 0;
  for (size_t i = 0; i < nProbes; ++i) {
    const int d = probeRow[i];
    rows += d >= 0 ? static_cast<R_xlen_t>(rowFrom[d + 1] - rowFrom[d]) : 1;
  }
  const size_t nCols = geneColumns.size();
  Rcpp::IntegerVector probe(rows), type(rows), txFirst(rows), txLast(rows);
  Rcpp::CharacterVector name(rows), gene(rows), tx(rows), num(rows), strand(rows);
  std::vector<Rcpp::CharacterVector> genes;
  for (size_t j = 0; j < nCols; ++j) genes.push_back(Rcpp::CharacterVector(rows));
  int* const probeOut = INTEGER(probe);
  int* const typeOut = INTEGER(type);
  int* const firstOut = INTEGER(txFirst);
  int* const lastOut = INTEGER(txLast);

  // Gene row per transcript row, looked up on first use (-2: not yet).
  std::vector<int> txGene(nCols ? static_cast<size_t>(nTx) : 0, -2);
  if (nCols) BuildGeneIndex();
  const SEXP zero = STRING_ELT(fixedText, TEXT_FIRST_INTRON);
  const SEXP inner = STRING_ELT(fixedText, TEXT_INNER_INTRON);
  const SEXP source = probeNameSource;
  const bool reuse = TYPEOF(source) == STRSXP &&
                     static_cast<size_t>(XLENGTH(source)) == probeNames.size();

  R_xlen_t k = 0;
  for (size_t i = 0; i < nProbes; ++i) {
    if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    SEXP pname = reuse ? STRING_ELT(source, i) : NA_STRING;
    if (pname == NA_STRING && i < probeNames.size()) pname = vantrel::mkCell(probeNames[i]);
    const int d = probeRow[i];
    if (d < 0) {
      // No hit: "intragenic" and NA elsewhere; a row never reduced has no
      // type at all.
      probeOut[k] = static_cast<int>(i) + 1;
      SET_STRING_ELT(name, k, pname);
      typeOut[k] = d == PROBE_NO_HITS ? factorCode(TEXT_INTRAGENIC) : NA_INTEGER;
      firstOut[k] = lastOut[k] = NA_INTEGER;
      SET_STRING_ELT(gene, k, NA_STRING);
      SET_STRING_ELT(tx, k, NA_STRING);
      SET_STRING_ELT(num, k, NA_STRING);
      SET_STRING_ELT(strand, k, NA_STRING);
      for (size_t j = 0; j < nCols; ++j) SET_STRING_ELT(genes[j], k, NA_STRING);
      ++k;
      continue;
    }
    for (size_t h = rowFrom[d]; h < rowFrom[d + 1]; ++h, ++k) {
      const Hit& hit = rowHits[h];
      if (hit.t < 0 || hit.t >= nTx || hit.num >= nExon)
        fail("internal error: a hit of probe %.0f names transcript row %d, exon row %d",
             i + 1.0, hit.t, hit.num);
      probeOut[k] = static_cast<int>(i) + 1;
      SET_STRING_ELT(name, k, pname);
      typeOut[k] = factorCode(hit.type);
      firstOut[k] = txStart[hit.t];
      const int64_t last = static_cast<int64_t>(txEnd[hit.t]) + endShift;
      lastOut[k] = last > INT_MIN && last <= INT_MAX ? static_cast<int>(last) : NA_INTEGER;
      SET_STRING_ELT(gene, k, STRING_ELT(txGeneIdText, hit.t));
      SET_STRING_ELT(tx, k, STRING_ELT(txNameText, hit.t));
      SET_STRING_ELT(strand, k, STRING_ELT(txStrand, hit.t));
      SET_STRING_ELT(num, k, hit.num >= 0 ? STRING_ELT(exonIdText, hit.num)
                             : hit.num == LOCNUM_FIRST_INTRON ? zero
                             : hit.num == LOCNUM_INNER_INTRON ? inner : NA_STRING);
      if (nCols) {
        int& g = txGene[hit.t];
        if (g == -2) {
          const std::string_view id = GeneId(hit.t);
          g = geneIndex.Find(id.data(), id.size());
        }
        for (size_t j = 0; j < nCols; ++j)
          SET_STRING_ELT(genes[j], k, g < 0 ? NA_STRING : STRING_ELT(geneColumns[j], g));
      }
    }
  }

  static const char* const levels[] = {"exon", "intron", "gene", "promotor", "extended",
                                       "intragenic"};
  Rcpp::CharacterVector typeLevels(6);
  for (int l = 0; l < 6; ++l) SET_STRING_ELT(typeLevels, l, Rf_mkChar(levels[l]));
  type.attr("levels") = typeLevels;
  type.attr("class") = "factor";

  const size_t nOut = 9 + nCols;
  Rcpp::List out(nOut);
  Rcpp::CharacterVector outNames(nOut);
  const char* const fixedNames[9] = {"probe", "probename", "gene_id", "txname", "loctype",
                                     "locnum", "tx_start", "tx_end", "tx_strand"};
  const SEXP fixedColumns[9] = {probe, name, gene, tx, type, num, txFirst, txLast, strand};
  for (size_t c = 0; c < 9; ++c) {
    out[c] = fixedColumns[c];
    SET_STRING_ELT(outNames, c, Rf_mkChar(fixedNames[c]));
  }
  for (size_t j = 0; j < nCols; ++j) {
    out[9 + j] = genes[j];
    SET_STRING_ELT(outNames, 9 + j, STRING_ELT(geneColumnNames, j + 1));
  }
  out.attr("names") = outNames;
  return out;
}
