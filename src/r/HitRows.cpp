// The per-hit result: one row per probe and transcript hit, every column
// made in full from the distinct rows, its texts the reference's own R
// strings.
#include "Annotator.h"
#include "LargeColumns.h"

namespace {
// Factor codes of the location types: their positions in the report order,
// from 1, by TEXT_* code; a code that is no type has the last level's.
struct FactorCodes {
  int code[LocationCodes::TEXT_COUNT];
};
constexpr FactorCodes factorCodes() {
  FactorCodes f{};
  for (int c = 0; c < LocationCodes::TEXT_COUNT; ++c) {
    const int k = vantrel::locationOrderOf(c);
    f.code[c] = k < 0 ? vantrel::kLocationTypeCount : k + 1;
  }
  return f;
}
int factorCode(int type) {
  static constexpr FactorCodes f = factorCodes();
  return type >= 0 && type < LocationCodes::TEXT_COUNT ? f.code[type] : vantrel::kLocationTypeCount;
}

void SetLocationLevels(Rcpp::IntegerVector& type) {
  Rcpp::CharacterVector typeLevels(vantrel::kLocationTypeCount);
  for (int l = 0; l < vantrel::kLocationTypeCount; ++l) {
    const std::string_view t = vantrel::kFixedText[vantrel::kLocationOrder[l]];
    SET_STRING_ELT(typeLevels, l, Rf_mkCharLen(t.data(), static_cast<int>(t.size())));
  }
  type.attr("levels") = typeLevels;
  type.attr("class") = "factor";
}

// Walks the hit facts of every result row in per-hit row order: `put(k, f)`
// for the k-th per-hit row, `f` the hit's facts, or nullptr for the one row of
// a probe with no hit.
template <class Put>
void EachHitFact(const std::vector<int>& probeRow, const DistinctRows& distinct,
                 const std::vector<size_t>& hitFactFrom, const std::vector<HitFact>& hitFacts,
                 Put put) {
  R_xlen_t k = 0;
  for (size_t i = 0; i < probeRow.size(); ++i) {
    const int d = probeRow[i];
    const size_t n = d >= 0 ? distinct.Size(d) : 0;
    if (n == 0) {
      put(k++, nullptr);
      continue;
    }
    const size_t from = hitFactFrom[i];
    if (hitFactFrom[i + 1] - from != n || from + n > hitFacts.size())
      fail("internal error: probe %.0f has %.0f hits and %.0f hit facts", i + 1.0,
           static_cast<double>(n), static_cast<double>(hitFactFrom[i + 1] - from));
    for (size_t j = 0; j < n; ++j) put(k++, &hitFacts[from + j]);
  }
}
}  // namespace

SEXP Annotator::HitRowsList() {
  const size_t nProbes = probeRow.size();
  const R_xlen_t nTx = ref().txStart.size();
  const R_xlen_t nExon = static_cast<R_xlen_t>(ref().ExonRowCount());
  // The hit of each output row (an index into the distinct rows' hit store), or one of the
  // PROBE_* codes for the one row of a probe without hits; the columns are
  // then filled one at a time from it, each in a single sequential pass.
  R_xlen_t rows = 0;
  for (size_t i = 0; i < nProbes; ++i) {
    const int d = probeRow[i];
    rows += d >= 0 ? static_cast<R_xlen_t>(distinct.Size(d)) : 1;
  }
  if (options.hitCodes) return HitCodeList(rows);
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
      for (size_t h = distinct.From(d); h < distinct.To(d); ++h) {
        const Hit& hit = distinct.HitAt(h);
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
  if (probeNames.Count() == nProbes) {
    probeText = probeNames.Column();
  } else {
    probeText = Rcpp::CharacterVector(nProbes);
    const size_t names = probeNames.Count();
    for (size_t i = 0; i < nProbes; ++i)
      SET_STRING_ELT(probeText, i, i < names ? probeNames.Cell(i) : NA_STRING);
  }
  Rcpp::CharacterVector signs(2);
  SET_STRING_ELT(signs, 0, Rf_mkChar("+"));
  SET_STRING_ELT(signs, 1, Rf_mkChar("-"));
  const size_t nCols = ref().geneColumns.size();
  const bool facts = hitFactFrom.size() == nProbes + 1;
  Rcpp::IntegerVector type(rows), txFirst(rows), txLast(rows);
  Rcpp::CharacterVector gene(rows), tx(rows), strand(rows), num(rows), name(rows);
  std::vector<Rcpp::CharacterVector> genes;
  for (size_t j = 0; j < nCols; ++j) genes.push_back(Rcpp::CharacterVector(rows));
  Rcpp::CharacterVector hitStrand(facts ? rows : 0);
  Rcpp::IntegerVector mismatches(facts ? rows : 0), txPos(facts ? rows : 0);
  // A location run asked for the nearest TSS repeats each probe's on all of
  // its rows.
  const bool near = options.nearest && nearby.size() == nProbes;
  Rcpp::CharacterVector nearGene(near ? rows : 0), nearName(near ? rows : 0);
  Rcpp::IntegerVector nearDistance(near ? rows : 0);
  std::vector<int> txGene;
  if (nCols) {
    txGene.resize(static_cast<size_t>(nTx));
    for (R_xlen_t t = 0; t < nTx; ++t) {
      const std::string_view id = ref().GeneId(static_cast<int>(t));
      txGene[t] = ref().geneIndex.Find(id.data(), id.size());
    }
  }

  // Integer columns.
  int* const typeOut = INTEGER(type);
  int* const firstOut = INTEGER(txFirst);
  int* const lastOut = INTEGER(txLast);
  const int* const txS = ref().txStart.data();
  const int* const txE = ref().txEnd.data();
  for (R_xlen_t k = 0; k < rows; ++k) {
    const int64_t h = rowHit[k];
    if (h < 0) {
      typeOut[k] = h == PROBE_NO_HITS ? factorCode(TEXT_INTRAGENIC) : NA_INTEGER;
      firstOut[k] = lastOut[k] = NA_INTEGER;
      continue;
    }
    const Hit& hit = distinct.HitAt(static_cast<size_t>(h));
    typeOut[k] = factorCode(hit.type);
    firstOut[k] = txS[hit.t];
    const int64_t last = static_cast<int64_t>(txE[hit.t]) + options.endShift;
    lastOut[k] = last > INT_MIN && last <= INT_MAX ? static_cast<int>(last) : NA_INTEGER;
  }

  // Text columns: each element is one of the reference's own R strings,
  // found through the hit's transcript row (or exon row) by `pick`.
  auto textColumn = [&](SEXP out, auto pick) {
    for (R_xlen_t k = 0; k < rows; ++k) {
      const int64_t h = rowHit[k];
      SET_STRING_ELT(out, k, h < 0 ? NA_STRING : pick(distinct.HitAt(static_cast<size_t>(h))));
    }
  };
  const SEXP* const geneIds = STRING_PTR_RO(refVectors().txGeneIdText);
  const SEXP* const txNames = STRING_PTR_RO(refVectors().txNameText);
  const SEXP* const strands = STRING_PTR_RO(refVectors().txStrand);
  const SEXP* const exonIds = STRING_PTR_RO(refVectors().exonIdText);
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
    const SEXP* const values = STRING_PTR_RO(refVectors().geneColumns[j]);
    const R_xlen_t nGene = refVectors().geneColumns[j].size();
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
    EachHitFact(probeRow, distinct, hitFactFrom, hitFacts, [&](R_xlen_t k, const HitFact* f) {
      SET_STRING_ELT(hitStrand, k,
                     !f ? NA_STRING : f->strand == '+' ? plus : f->strand == '-' ? minus : NA_STRING);
      mm[k] = f ? f->mismatches : NA_INTEGER;
      pos[k] = f ? f->pos : NA_INTEGER;
    });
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

  SetLocationLevels(type);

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
    SET_STRING_ELT(outNames, nFixed + j, STRING_ELT(refVectors().geneColumnNames, j + 1));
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

// The per-hit list with its text columns as integer codes: `tx` (the
// transcript row, for gene_id, txname, tx_strand and, through the pool
// gene_row, the gene columns), `locnum` (a row of the exon ids, then the
// two intron numbers), `hit_strand` (1 "+", 2 "-"), `tx_reach` (the bases
// from `tx_pos` to the probe end the kernels tested) and `nearest` (the
// nearest TSS's transcript row); NA where the text would be NA. The pools
// are the reference's own vectors, so a row costs only its integers: R
// gathers the strings by these codes, or takes them as factor codes.
SEXP Annotator::HitCodeList(R_xlen_t rows) {
  const size_t nProbes = probeRow.size();
  const R_xlen_t nTx = ref().txStart.size();
  const R_xlen_t nExon = static_cast<R_xlen_t>(ref().ExonRowCount());
  const bool facts = hitFactFrom.size() == nProbes + 1;
  const bool near = options.nearest && nearby.size() == nProbes;
  // One pass over the probes writes every column a hit gives, so that each
  // probe's hits (stored by distinct row, in no order of the probes) are
  // fetched from memory once.
  // Each is written in full by the walk below, so none is filled first.
  Rcpp::IntegerVector probe = vantrel::largeIntegers(rows), txRow = vantrel::largeIntegers(rows),
                      type = vantrel::largeIntegers(rows), num = vantrel::largeIntegers(rows),
                      txFirst = vantrel::largeIntegers(rows),
                      txLast = vantrel::largeIntegers(rows);
  int* const probeOut = INTEGER(probe);
  int* const txOut = INTEGER(txRow);
  int* const typeOut = INTEGER(type);
  int* const numOut = INTEGER(num);
  int* const firstOut = INTEGER(txFirst);
  int* const lastOut = INTEGER(txLast);
  const int* const txS = ref().txStart.data();
  const int* const txE = ref().txEnd.data();
  {
    R_xlen_t k = 0;
    for (size_t i = 0; i < nProbes; ++i) {
      // A probe's distinct row may lie anywhere in the hit store: the row
      // bounds of a probe further on and the hits of a nearer one are
      // fetched ahead, while this probe's are written.
      if (i + 16 < nProbes && probeRow[i + 16] >= 0) VANTREL_PREFETCH(&distinct.From(probeRow[i + 16]));
      if (i + 8 < nProbes && probeRow[i + 8] >= 0)
        VANTREL_PREFETCH(distinct.Hits(probeRow[i + 8]));
      const int d = probeRow[i];
      if (d < 0) {
        probeOut[k] = static_cast<int>(i) + 1;
        typeOut[k] = d == PROBE_NO_HITS ? factorCode(TEXT_INTRAGENIC) : NA_INTEGER;
        txOut[k] = numOut[k] = firstOut[k] = lastOut[k] = NA_INTEGER;
        ++k;
        continue;
      }
      for (size_t h = distinct.From(d); h < distinct.To(d); ++h, ++k) {
        const Hit& hit = distinct.HitAt(h);
        if (hit.t < 0 || hit.t >= nTx || hit.num >= nExon || hit.num < LOCNUM_INNER_INTRON)
          fail("internal error: a hit of probe %.0f names transcript row %d, exon row %d",
               i + 1.0, hit.t, hit.num);
        probeOut[k] = static_cast<int>(i) + 1;
        txOut[k] = hit.t + 1;
        typeOut[k] = factorCode(hit.type);
        numOut[k] = hit.num >= 0 ? hit.num + 1
                    : hit.num == LOCNUM_FIRST_INTRON ? static_cast<int>(nExon) + 1
                    : hit.num == LOCNUM_INNER_INTRON ? static_cast<int>(nExon) + 2 : NA_INTEGER;
        firstOut[k] = txS[hit.t];
        const int64_t last = static_cast<int64_t>(txE[hit.t]) + options.endShift;
        lastOut[k] = last > INT_MIN && last <= INT_MAX ? static_cast<int>(last) : NA_INTEGER;
      }
      if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
    }
  }
  SetLocationLevels(type);

  Rcpp::IntegerVector hitStrand(facts ? rows : 0), mismatches(facts ? rows : 0),
      txPos(facts ? rows : 0), txReach(facts ? rows : 0), txSpan(facts ? rows : 0);
  if (facts) {
    int* const sign = INTEGER(hitStrand);
    int* const mm = INTEGER(mismatches);
    int* const pos = INTEGER(txPos);
    int* const reach = INTEGER(txReach);
    int* const span = INTEGER(txSpan);
    EachHitFact(probeRow, distinct, hitFactFrom, hitFacts, [&](R_xlen_t k, const HitFact* f) {
      sign[k] = !f ? NA_INTEGER : f->strand == '+' ? 1 : f->strand == '-' ? 2 : NA_INTEGER;
      mm[k] = f ? f->mismatches : NA_INTEGER;
      pos[k] = f ? f->pos : NA_INTEGER;
      reach[k] = f ? f->reach : NA_INTEGER;
      span[k] = f ? f->span : NA_INTEGER;
    });
  }
  Rcpp::IntegerVector nearRow = vantrel::largeIntegers(near ? rows : 0),
                      nearDistance = vantrel::largeIntegers(near ? rows : 0);
  if (near) {
    const int* const probeAt = INTEGER(probe);
    int* const at = INTEGER(nearRow);
    int* const dist = INTEGER(nearDistance);
    for (R_xlen_t k = 0; k < rows; ++k) {
      const Nearby& n = nearby[static_cast<size_t>(probeAt[k] - 1)];
      const bool has = n.row >= 0 && n.row < nTx;
      at[k] = has ? n.row + 1 : NA_INTEGER;
      dist[k] = has ? n.distance : NA_INTEGER;
    }
  }

  // The pools: one element per transcript, exon, probe or gene, not per row.
  Rcpp::CharacterVector locnums(nExon + 2);
  for (R_xlen_t e = 0; e < nExon; ++e) SET_STRING_ELT(locnums, e, STRING_ELT(refVectors().exonIdText, e));
  SET_STRING_ELT(locnums, nExon, STRING_ELT(fixedText, TEXT_FIRST_INTRON));
  SET_STRING_ELT(locnums, nExon + 1, STRING_ELT(fixedText, TEXT_INNER_INTRON));
  Rcpp::CharacterVector probeText;
  if (probeNames.Count() == nProbes) {
    probeText = probeNames.Column();
  } else {
    probeText = Rcpp::CharacterVector(nProbes);
    const size_t names = probeNames.Count();
    for (size_t i = 0; i < nProbes; ++i)
      SET_STRING_ELT(probeText, i, i < names ? probeNames.Cell(i) : NA_STRING);
  }
  const size_t nCols = ref().geneColumns.size();
  Rcpp::IntegerVector geneRow(nCols ? nTx : 0);
  Rcpp::List genes(nCols);
  Rcpp::CharacterVector geneNames(nCols);
  if (nCols) {
    int* const g = INTEGER(geneRow);
    for (R_xlen_t t = 0; t < nTx; ++t) {
      const std::string_view id = ref().GeneId(static_cast<int>(t));
      const int row = ref().geneIndex.Find(id.data(), id.size());
      g[t] = row < 0 ? NA_INTEGER : row + 1;
    }
    for (size_t j = 0; j < nCols; ++j) {
      genes[j] = refVectors().geneColumns[j];
      SET_STRING_ELT(geneNames, j, STRING_ELT(refVectors().geneColumnNames, j + 1));
    }
  }
  genes.attr("names") = geneNames;
  Rcpp::List pools = Rcpp::List::create(
      Rcpp::Named("gene_id") = refVectors().txGeneIdText, Rcpp::Named("txname") = refVectors().txNameText,
      Rcpp::Named("tx_strand") = refVectors().txStrand, Rcpp::Named("locnum") = locnums,
      Rcpp::Named("probename") = probeText, Rcpp::Named("gene_row") = geneRow,
      Rcpp::Named("genes") = genes);

  std::vector<std::pair<const char*, SEXP>> cols = {
      {"probe", probe}, {"tx", txRow}, {"loctype", type}, {"locnum", num},
      {"tx_start", txFirst}, {"tx_end", txLast}};
  if (facts) {
    cols.push_back({"hit_strand", hitStrand});
    cols.push_back({"mismatches", mismatches});
    cols.push_back({"tx_pos", txPos});
    cols.push_back({"tx_reach", txReach});
    cols.push_back({"tx_span", txSpan});
  }
  if (near) {
    cols.push_back({"nearest", nearRow});
    cols.push_back({"distance_to_tss", nearDistance});
  }
  Rcpp::List out(cols.size());
  Rcpp::CharacterVector outNames(cols.size());
  for (size_t c = 0; c < cols.size(); ++c) {
    out[c] = cols[c].second;
    SET_STRING_ELT(outNames, c, Rf_mkChar(cols[c].first));
  }
  out.attr("names") = outNames;
  out.attr("pools") = pools;
  return out;
}
