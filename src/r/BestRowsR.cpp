// The best-row entries' R side: Vantrel_bestHits reads the per-hit rows
// and the rule from R and makes the choice's columns (the pass is bestHits()
// in BestRows.cpp); Vantrel_bestAnnotation writes each best row's
// annotation text as R strings.
#include <Rcpp.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "BestRows.h"
#include "InterruptsR.h"

// probe, tx, loctype, region, side, strand: per-hit integer codes (1-based,
// NA allowed; region and side may be NULL); txStart, txEnd: the hits'
// transcript bounds; lo, hi: the bases measured from, per probe (perProbe
// TRUE, indexed by probe) or per hit; strandPlus: per strand level, TRUE
// for "+". typeRank: per location type, the class rank (0: by the exon
// part, -1: by the promoter bin, -2: by the flank side, NA: none);
// regionRank, sideRank: per level and one more for NA; binEdges and
// binRank: the promoter bins. Returns list(row, distance, rank, first)
// over probes 1..nProbes: the chosen row (1-based, NA for none), its
// distance, its rank, and each probe's first row (NA: none).
SEXP nativeBestHits(SEXP probe, SEXP tx, SEXP loctype, SEXP region, SEXP side, SEXP strand,
                    SEXP strandPlus, SEXP txStart, SEXP txEnd, SEXP lo, SEXP hi, SEXP perProbe,
                    SEXP typeRank, SEXP regionRank, SEXP sideRank, SEXP binEdges, SEXP binRank,
                    SEXP nProbes) {
  BEGIN_RCPP
  const R_xlen_t n = XLENGTH(probe);
  const int np = Rf_asInteger(nProbes);
  const bool byProbe = Rf_asLogical(perProbe) == TRUE;
  const R_xlen_t nPos = XLENGTH(lo);
  if (XLENGTH(tx) != n || XLENGTH(loctype) != n || XLENGTH(strand) != n ||
      XLENGTH(txStart) != n || XLENGTH(txEnd) != n || XLENGTH(hi) != nPos ||
      (!byProbe && nPos != n) || (region != R_NilValue && XLENGTH(region) != n) ||
      (side != R_NilValue && XLENGTH(side) != n) || np < 0)
    Rcpp::stop("best hits: columns of unequal length");
  vantrel::BestHitRows in;
  in.rows = n;
  in.probes = np;
  in.perProbe = byProbe;
  in.positions = nPos;
  in.probe = INTEGER(probe);
  in.tx = INTEGER(tx);
  in.loctype = INTEGER(loctype);
  in.strand = INTEGER(strand);
  in.txStart = INTEGER(txStart);
  in.txEnd = INTEGER(txEnd);
  in.lo = INTEGER(lo);
  in.hi = INTEGER(hi);
  in.strandPlus = LOGICAL(strandPlus);
  in.strands = XLENGTH(strandPlus);
  in.types = XLENGTH(typeRank);
  in.binEdges = INTEGER(binEdges);
  in.edges = XLENGTH(binEdges);
  in.binRank = INTEGER(binRank);

  SEXP outRow = PROTECT(Rf_allocVector(INTSXP, np));
  SEXP outD = PROTECT(Rf_allocVector(INTSXP, np));
  SEXP outRank = PROTECT(Rf_allocVector(INTSXP, np));
  SEXP outFirst = PROTECT(Rf_allocVector(INTSXP, np));
  in.region = region == R_NilValue ? nullptr : INTEGER(region);
  in.side = side == R_NilValue ? nullptr : INTEGER(side);
  in.typeRank = INTEGER(typeRank);
  in.regionRank = vantrel::RankTable{XLENGTH(regionRank), INTEGER(regionRank)};
  in.sideRank = vantrel::RankTable{XLENGTH(sideRank), INTEGER(sideRank)};
  vantrel::RInterrupts interrupts;
  vantrel::bestHits(in,
                    vantrel::BestHitChoice{INTEGER(outRow), INTEGER(outD), INTEGER(outRank),
                                           INTEGER(outFirst)},
                    interrupts);
  SEXP out = PROTECT(Rf_allocVector(VECSXP, 4));
  SET_VECTOR_ELT(out, 0, outRow);
  SET_VECTOR_ELT(out, 1, outD);
  SET_VECTOR_ELT(out, 2, outRank);
  SET_VECTOR_ELT(out, 3, outFirst);
  SEXP names = PROTECT(Rf_allocVector(STRSXP, 4));
  SET_STRING_ELT(names, 0, Rf_mkChar("row"));
  SET_STRING_ELT(names, 1, Rf_mkChar("distance"));
  SET_STRING_ELT(names, 2, Rf_mkChar("rank"));
  SET_STRING_ELT(names, 3, Rf_mkChar("first"));
  Rf_setAttrib(out, R_NamesSymbol, names);
  UNPROTECT(6);
  return out;
  END_RCPP
}

namespace {

// The bytes of a string cell as UTF-8, "NA" for NA (as paste0() writes it).
const char* cellText(SEXP s) {
  return s == NA_STRING ? "NA" : Rf_translateCharUTF8(s);
}

// The level a factor code names (NA_STRING for NA or out of range).
SEXP levelAt(SEXP levels, const int* codes, R_xlen_t nCodes, int row) {
  if (row == NA_INTEGER || row < 1 || row > nCodes) return NA_STRING;
  const int c = codes[row - 1];
  if (c == NA_INTEGER || c < 1 || c > XLENGTH(levels)) return NA_STRING;
  return STRING_ELT(levels, c - 1);
}

void appendNumber(std::string& out, int x) {
  if (x == NA_INTEGER) out += "NA";
  else out += std::to_string(x);
}

// What a named hit's text is made of: its class, transcript and gene
// codes, rank and count. Probes whose best hits agree on these share one
// string.
struct TextKey {
  int cls, tx, gene, rank, count;
  bool operator==(const TextKey& o) const {
    return cls == o.cls && tx == o.tx && gene == o.gene && rank == o.rank && count == o.count;
  }
};

struct TextKeyHash {
  size_t operator()(const TextKey& k) const {
    uint64_t h = 1469598103934665603ULL;
    for (int v : {k.cls, k.tx, k.gene, k.rank, k.count}) {
      h ^= static_cast<uint32_t>(v);
      h *= 1099511628211ULL;
    }
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

}  // namespace

// The annotation text of each best row, one string per probe. cls: per
// probe, the 1-based class (into kind, label, regionIds); kind per class:
// 0 the label as it is, 1 "label (tx/gene, exon k of n)", 2 the same with
// "intron", 3 "label (tx/gene)", 4 "label (ids)" with the probe's ids of
// regionIds[[class]]. row: per probe, the chosen hit row (1-based, NA:
// none); txCode, geneCode: per hit, factor codes into txLevels and
// geneLevels; rank, count: per probe, the chosen feature's rank and count
// (a rank of NA leaves out ", exon k of n"). NA cells read "NA", as paste0()
// writes them.
SEXP nativeBestAnnotation(SEXP cls, SEXP kind, SEXP label, SEXP regionIds,
                                       SEXP row, SEXP txCode, SEXP txLevels, SEXP geneCode,
                                       SEXP geneLevels, SEXP rank, SEXP count) {
  BEGIN_RCPP
  const R_xlen_t np = XLENGTH(cls);
  const R_xlen_t nk = XLENGTH(kind);
  const R_xlen_t nh = XLENGTH(txCode);
  if (TYPEOF(cls) != INTSXP || TYPEOF(kind) != INTSXP || TYPEOF(label) != STRSXP ||
      TYPEOF(regionIds) != VECSXP || TYPEOF(row) != INTSXP || TYPEOF(txCode) != INTSXP ||
      TYPEOF(geneCode) != INTSXP || TYPEOF(rank) != INTSXP || TYPEOF(count) != INTSXP ||
      TYPEOF(txLevels) != STRSXP || TYPEOF(geneLevels) != STRSXP)
    Rcpp::stop("best annotation: columns of the wrong type");
  if (XLENGTH(label) != nk || XLENGTH(regionIds) != nk || XLENGTH(row) != np ||
      XLENGTH(geneCode) != nh || XLENGTH(rank) != np || XLENGTH(count) != np)
    Rcpp::stop("best annotation: columns of unequal length");
  for (R_xlen_t k = 0; k < nk; ++k) {
    SEXP ids = VECTOR_ELT(regionIds, k);
    const int kk = INTEGER(kind)[k];
    if (kk < 0 || kk > 4) Rcpp::stop("best annotation: unknown class kind");
    if (kk == 4 && (TYPEOF(ids) != STRSXP || XLENGTH(ids) != np))
      Rcpp::stop("best annotation: a region class without ids per probe");
  }
  const int* c = INTEGER(cls);
  const int* kd = INTEGER(kind);
  const int* r = INTEGER(row);
  const int* txc = INTEGER(txCode);
  const int* gc = INTEGER(geneCode);
  const int* rk = INTEGER(rank);
  const int* ct = INTEGER(count);
  SEXP out = PROTECT(Rf_allocVector(STRSXP, np));
  std::string text;
  std::unordered_map<TextKey, SEXP, TextKeyHash> made;
  for (R_xlen_t i = 0; i < np; ++i) {
    if ((i & 0xFFFFF) == 0) Rcpp::checkUserInterrupt();
    const int k = c[i];
    if (k == NA_INTEGER || k < 1 || k > nk) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    const int how = kd[k - 1];
    SEXP head = STRING_ELT(label, k - 1);
    if (how == 0) {
      SET_STRING_ELT(out, i, head);
      continue;
    }
    const void* vmax = vmaxget();
    text.assign(cellText(head));
    text += " (";
    if (how == 4) {
      text += cellText(STRING_ELT(VECTOR_ELT(regionIds, k - 1), i));
    } else {
      const int hit = r[i];
      const bool in = hit != NA_INTEGER && hit >= 1 && hit <= nh;
      const bool ranked = how != 3 && rk[i] != NA_INTEGER;
      const TextKey key{k, in ? txc[hit - 1] : NA_INTEGER, in ? gc[hit - 1] : NA_INTEGER,
                        ranked ? rk[i] : NA_INTEGER, ranked ? ct[i] : NA_INTEGER};
      auto seen = made.find(key);
      if (seen != made.end()) {
        SET_STRING_ELT(out, i, seen->second);
        vmaxset(vmax);
        continue;
      }
      text += cellText(levelAt(txLevels, txc, nh, hit));
      text += '/';
      text += cellText(levelAt(geneLevels, gc, nh, hit));
      if (ranked) {
        text += how == 2 ? ", intron " : ", exon ";
        appendNumber(text, rk[i]);
        text += " of ";
        appendNumber(text, ct[i]);
      }
      text += ')';
      SEXP s = Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8);
      SET_STRING_ELT(out, i, s);  // protected by `out` from here on
      made.emplace(key, s);
      vmaxset(vmax);
      continue;
    }
    text += ')';
    SET_STRING_ELT(out, i, Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()), CE_UTF8));
    vmaxset(vmax);
  }
  UNPROTECT(1);
  return out;
  END_RCPP
}
