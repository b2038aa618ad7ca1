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
  // The hit of each output row (an index into rowHits), or one of the
  // PROBE_* codes for the one row of a probe without hits; the columns are
  // then filled one at a time from it, each in a single sequential pass.
  R_xlen_t rows = 0;
  for (size_t i = 0; i < nProbes; ++i) {
    const int d = probeRow[i];
    rows += d >= 0 ? static_cast<R_xlen_t>(rowFrom[d + 1] - rowFrom[d]) : 1;
  }
  std::vector<int64_t> rowHit(static_cast<size_t>(rows));
  Rcpp::IntegerVector probe(rows);
  int* const probeOut = INTEGER(probe);
  {
    R_xlen_t k = 0;
    for (size_t i = 0; i < nProbes; ++i) {
      const int d = probeRow[i];
      if (d < 0) {
        probeOut[k] = static_cast<int>(i) + 1;
        rowHit[k++] = d;
        continue;
      }
      for (size_t h = rowFrom[d]; h < rowFrom[d + 1]; ++h) {
        const Hit& hit = rowHits[h];
        if (hit.t < 0 || hit.t >= nTx || hit.num >= nExon || hit.num < LOCNUM_INNER_INTRON)
          fail("internal error: a hit of probe %.0f names transcript row %d, exon row %d",
               i + 1.0, hit.t, hit.num);
        probeOut[k] = static_cast<int>(i) + 1;
        rowHit[k++] = static_cast<int64_t>(h);
      }
    }
  }
  Rcpp::checkUserInterrupt();

  // Every R string the columns need is made first, then every column is
  // allocated, and only then are they filled: no allocation (and so no
  // garbage collection, which would walk the filled columns) happens while
  // they are written. Probe names are the input column's strings where it
  // has them, else one string per probe.
  Rcpp::CharacterVector probeText;
  if (NameCount() == nProbes) {
    probeText = NameColumn();
  } else {
    probeText = Rcpp::CharacterVector(nProbes);
    const size_t names = NameCount();
    for (size_t i = 0; i < nProbes; ++i)
      SET_STRING_ELT(probeText, i, i < names ? NameCell(i) : NA_STRING);
  }
  static const char* const levels[] = {"exon", "intron", "gene", "promotor", "extended",
                                       "intragenic"};
  Rcpp::CharacterVector typeLevels(6);
  for (int l = 0; l < 6; ++l) SET_STRING_ELT(typeLevels, l, Rf_mkChar(levels[l]));
  Rcpp::CharacterVector signs(2);
  SET_STRING_ELT(signs, 0, Rf_mkChar("+"));
  SET_STRING_ELT(signs, 1, Rf_mkChar("-"));
  const size_t nCols = geneColumns.size();
  const bool facts = hitFactFrom.size() == nProbes + 1;
  Rcpp::IntegerVector type(rows), txFirst(rows), txLast(rows);
  Rcpp::CharacterVector gene(rows), tx(rows), strand(rows), num(rows), name(rows);
  std::vector<Rcpp::CharacterVector> genes;
  for (size_t j = 0; j < nCols; ++j) genes.push_back(Rcpp::CharacterVector(rows));
  Rcpp::CharacterVector hitStrand(facts ? rows : 0);
  Rcpp::IntegerVector mismatches(facts ? rows : 0), txPos(facts ? rows : 0);
  // A location run asked for the nearest TSS repeats each probe's on all of
  // its rows.
  const bool near = nearest && nearby.size() == nProbes;
  Rcpp::CharacterVector nearGene(near ? rows : 0), nearName(near ? rows : 0);
  Rcpp::IntegerVector nearDistance(near ? rows : 0);
  std::vector<int> txGene;
  if (nCols) {
    BuildGeneIndex();
    txGene.resize(static_cast<size_t>(nTx));
    for (R_xlen_t t = 0; t < nTx; ++t) {
      const std::string_view id = GeneId(static_cast<int>(t));
      txGene[t] = geneIndex.Find(id.data(), id.size());
    }
  }

  // Integer columns.
  int* const typeOut = INTEGER(type);
  int* const firstOut = INTEGER(txFirst);
  int* const lastOut = INTEGER(txLast);
  const int* const txS = INTEGER(txStart);
  const int* const txE = INTEGER(txEnd);
  for (R_xlen_t k = 0; k < rows; ++k) {
    const int64_t h = rowHit[k];
    if (h < 0) {
      typeOut[k] = h == PROBE_NO_HITS ? factorCode(TEXT_INTRAGENIC) : NA_INTEGER;
      firstOut[k] = lastOut[k] = NA_INTEGER;
      continue;
    }
    const Hit& hit = rowHits[static_cast<size_t>(h)];
    typeOut[k] = factorCode(hit.type);
    firstOut[k] = txS[hit.t];
    const int64_t last = static_cast<int64_t>(txE[hit.t]) + endShift;
    lastOut[k] = last > INT_MIN && last <= INT_MAX ? static_cast<int>(last) : NA_INTEGER;
  }

  // Text columns: each element is one of the reference's own R strings,
  // found through the hit's transcript row (or exon row) by `pick`.
  auto textColumn = [&](SEXP out, auto pick) {
    for (R_xlen_t k = 0; k < rows; ++k) {
      const int64_t h = rowHit[k];
      SET_STRING_ELT(out, k, h < 0 ? NA_STRING : pick(rowHits[static_cast<size_t>(h)]));
    }
  };
  const SEXP* const geneIds = STRING_PTR_RO(txGeneIdText);
  const SEXP* const txNames = STRING_PTR_RO(txNameText);
  const SEXP* const strands = STRING_PTR_RO(txStrand);
  const SEXP* const exonIds = STRING_PTR_RO(exonIdText);
  const SEXP zero = STRING_ELT(fixedText, TEXT_FIRST_INTRON);
  const SEXP inner = STRING_ELT(fixedText, TEXT_INNER_INTRON);
  textColumn(gene, [&](const Hit& x) { return geneIds[x.t]; });
  textColumn(tx, [&](const Hit& x) { return txNames[x.t]; });
  textColumn(strand, [&](const Hit& x) { return strands[x.t]; });
  textColumn(num, [&](const Hit& x) {
    return x.num >= 0 ? exonIds[x.num]
           : x.num == LOCNUM_FIRST_INTRON ? zero
           : x.num == LOCNUM_INNER_INTRON ? inner : NA_STRING;
  });
  Rcpp::checkUserInterrupt();

  for (R_xlen_t k = 0; k < rows; ++k)
    SET_STRING_ELT(name, k, STRING_ELT(probeText, probeOut[k] - 1));

  // Gene columns, through each transcript's gene row (-1: the gene table
  // lacks it).
  for (size_t j = 0; j < nCols; ++j) {
    const SEXP* const values = STRING_PTR_RO(geneColumns[j]);
    const R_xlen_t nGene = geneColumns[j].size();
    textColumn(genes[j], [&](const Hit& x) {
      const int g = txGene[x.t];
      return g < 0 || g >= nGene ? NA_STRING : values[g];
    });
  }

  // An alignment run adds what each line said of its hit: the strand the
  // probe aligned on, its mismatches and its 1-based position in the
  // transcript.
  if (facts) {
    const SEXP plus = STRING_ELT(signs, 0), minus = STRING_ELT(signs, 1);
    int* const mm = INTEGER(mismatches);
    int* const pos = INTEGER(txPos);
    R_xlen_t k = 0;
    for (size_t i = 0; i < nProbes; ++i) {
      const int d = probeRow[i];
      const size_t n = d >= 0 ? rowFrom[d + 1] - rowFrom[d] : 0;
      if (n == 0) {
        SET_STRING_ELT(hitStrand, k, NA_STRING);
        mm[k] = pos[k] = NA_INTEGER;
        ++k;
        continue;
      }
      const size_t from = hitFactFrom[i];
      if (hitFactFrom[i + 1] - from != n || from + n > hitFacts.size())
        fail("internal error: probe %.0f has %.0f hits and %.0f hit facts", i + 1.0,
             static_cast<double>(n), static_cast<double>(hitFactFrom[i + 1] - from));
      for (size_t j = 0; j < n; ++j, ++k) {
        const HitFact& f = hitFacts[from + j];
        SET_STRING_ELT(hitStrand, k, f.strand == '+' ? plus : f.strand == '-' ? minus : NA_STRING);
        mm[k] = f.mismatches;
        pos[k] = f.pos;
      }
    }
  }

  if (near) {
    int* const dist = INTEGER(nearDistance);
    for (R_xlen_t k = 0; k < rows; ++k) {
      const Nearby& at = nearby[static_cast<size_t>(probeOut[k] - 1)];
      const bool has = at.row >= 0 && at.row < nTx;
      SET_STRING_ELT(nearGene, k, has ? geneIds[at.row] : NA_STRING);
      SET_STRING_ELT(nearName, k, has ? txNames[at.row] : NA_STRING);
      dist[k] = has ? at.distance : NA_INTEGER;
    }
  }

  type.attr("levels") = typeLevels;
  type.attr("class") = "factor";

  const size_t nFixed = facts ? 12 : 9;
  const size_t nOut = nFixed + nCols + (near ? 3 : 0);
  Rcpp::List out(nOut);
  Rcpp::CharacterVector outNames(nOut);
  const char* const fixedNames[12] = {"probe", "probename", "gene_id", "txname", "loctype",
                                      "locnum", "tx_start", "tx_end", "tx_strand",
                                      "hit_strand", "mismatches", "tx_pos"};
  const SEXP fixedColumns[12] = {probe, name, gene, tx, type, num, txFirst, txLast, strand,
                                 hitStrand, mismatches, txPos};
  for (size_t c = 0; c < nFixed; ++c) {
    out[c] = fixedColumns[c];
    SET_STRING_ELT(outNames, c, Rf_mkChar(fixedNames[c]));
  }
  for (size_t j = 0; j < nCols; ++j) {
    out[nFixed + j] = genes[j];
    SET_STRING_ELT(outNames, nFixed + j, STRING_ELT(geneColumnNames, j + 1));
  }
  if (near) {
    const size_t c = nFixed + nCols;
    out[c] = nearGene;
    out[c + 1] = nearName;
    out[c + 2] = nearDistance;
    SET_STRING_ELT(outNames, c, Rf_mkChar("nearest_gene"));
    SET_STRING_ELT(outNames, c + 1, Rf_mkChar("nearest_txname"));
    SET_STRING_ELT(outNames, c + 2, Rf_mkChar("distance_to_tss"));
  }
  out.attr("names") = outNames;
  return out;
}
