// The backgrounds' R side (Background.h): the entries' arguments read and
// checked on the R thread, the matrices made, and the host of the sweeps:
// R's interrupts checked on this thread, and the workers' progress reported
// on the standard error stream.
#include <Rcpp.h>
#include <R_ext/Utils.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Background.h"
#include "CodingContextR.h"
#include "Errors.h"
#include "MappingStyles.h"
#include "ReferenceFromR.h"
#include "RunArgs.h"
#include "Strings.h"
#include "Workers.h"

namespace {

const int TYPES = vantrel::kLocationTypeCount;

void checkInterrupt(void*) { R_CheckUserInterrupt(); }

// The sweeps' host on the R thread.
class RHost : public vantrel::BackgroundHost {
 public:
  void Check() override { Rcpp::checkUserInterrupt(); }
  // The parts on the workers; this thread meanwhile checks R's interrupts
  // (the workers stop at their next check of `stop`) and, past two seconds,
  // reports progress on the standard error stream every five.
  void RunParts(size_t parts, size_t nw, std::atomic<bool>& stop,
                const std::function<void(size_t, size_t)>& work) override {
    std::atomic<size_t> next{0}, done{0};
    bool interrupted = false;
    const auto began = std::chrono::steady_clock::now();
    double shownAt = 2.0;
    vantrel::runOnWorkers(
        nw,
        [&](size_t w) {
          for (size_t p; (p = next.fetch_add(1)) < parts && !stop.load();) {
            work(w, p);
            done.fetch_add(1);
          }
        },
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (!R_ToplevelExec(checkInterrupt, nullptr)) {
            interrupted = true;
            stop.store(true);
            return false;
          }
          const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
          if (t >= shownAt) {
            REprintf("locationEnrichment(): background %.0f%% done (%zu of %zu parts, %.0f s)\n",
                     100.0 * static_cast<double>(done.load()) / static_cast<double>(parts), done.load(),
                     parts, t);
            shownAt = t + 5.0;
          }
          return true;
        },
        "background: ", "background: a worker failed");
    if (interrupted) throw Rcpp::internal::InterruptedException();
  }
};

}  // namespace

// reference: the eight reference arguments of a run (windows clamped as
// annotateByLocation() has them); style 0, 1, 2; overlap TRUE for the
// overlap rule; groups and sizes: the groups to place probes in and their
// chromosomes' lengths; lengths: the probe lengths. Returns a matrix, one
// row per length, of the number of starts giving each location type, the
// columns in the report order (kLocationOrder: exon, intron, gene,
// promotor, extended, no hit), summed over the groups. threads: the
// worker threads of the all-lengths sweep; method: 0 the cheaper way, 1 a
// pass per length, 2 the all-lengths sweep (for lengths up to 262,144).
SEXP nativeBackgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups,
                                         SEXP sizes, SEXP lengths, SEXP threads, SEXP method) {
  BEGIN_RCPP
  Rcpp::List ra(reference);
  if (ra.size() != 8) fail("reference: eight tables and settings are needed");
  const ReferenceArgs args{ra[0], ra[1], ra[2], ra[3], ra[4], ra[5], ra[6], ra[7]};
  const int st = Rcpp::as<int>(style);
  const bool ov = Rcpp::as<bool>(overlap);
  Rcpp::CharacterVector gr(groups);
  Rcpp::NumericVector sz(sizes);
  Rcpp::IntegerVector len(lengths);
  const int nt = Rcpp::as<int>(threads);
  const int how = Rcpp::as<int>(method);
  if (nt < 1 || nt > 1024) fail("threads: %d is not from 1 to 1024", nt);
  if (how < 0 || how > 2) fail("method: %d is not 0, 1 or 2", how);
  if (sz.size() != gr.size()) fail("sizes: one length per group is needed");
  for (R_xlen_t k = 0; k < sz.size(); ++k)
    if (!(sz[k] >= 1 && sz[k] < INT_MAX)) fail("sizes: value %.0f is not a length from 1 to 2^31 - 2", k + 1.0);
  for (R_xlen_t k = 0; k < len.size(); ++k)
    if (len[k] == NA_INTEGER || len[k] < 1) fail("lengths: value %.0f is not a length of at least 1", k + 1.0);
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  const ReferenceFromR read(args, needs);
  const Reference& ref = read.core();
  Rcpp::NumericMatrix counts(len.size(), TYPES);
  std::vector<std::string> groupNames(static_cast<size_t>(gr.size()));
  for (R_xlen_t k = 0; k < gr.size(); ++k) groupNames[k] = vantrel::charText(STRING_ELT(gr, k));
  RHost host;
  vantrel::backgroundCounts(ref, st, ov, groupNames, std::vector<double>(sz.begin(), sz.end()),
                            std::vector<int>(len.begin(), len.end()), nt, how,
                            vantrel::CountMatrix{REAL(counts), static_cast<size_t>(len.size())},
                            host);
  return counts;
  END_RCPP
}

// The boundaries of the sweep for each of `groups` (reference and style as
// Vantrel_backgroundCounts takes them): the sorted distinct window,
// transcript and exon boundaries of the group's transcripts, numeric(0)
// for a group without transcripts. The best-row background adds its own
// (coding bounds, promoter bins, region sets) to these.
SEXP nativeBackgroundBoundaries(SEXP reference, SEXP style, SEXP groups) {
  BEGIN_RCPP
  Rcpp::List ra(reference);
  if (ra.size() != 8) fail("reference: eight tables and settings are needed");
  const ReferenceArgs args{ra[0], ra[1], ra[2], ra[3], ra[4], ra[5], ra[6], ra[7]};
  const int st = Rcpp::as<int>(style);
  if (st != STYLE_EXON_INTRON && st != STYLE_GENE && st != STYLE_EXON_ONLY) fail("style: %d is not 0, 1 or 2", st);
  Rcpp::CharacterVector gr(groups);
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  const ReferenceFromR read(args, needs);
  const Reference& ref = read.core();
  Rcpp::List out(gr.size());
  std::vector<int64_t> b;
  for (R_xlen_t k = 0; k < gr.size(); ++k) {
    if (!vantrel::groupBoundariesOf(ref, vantrel::charText(STRING_ELT(gr, k)), st, b)) {
      out[k] = Rcpp::NumericVector(0);
      continue;
    }
    Rcpp::NumericVector v(b.size());
    for (size_t i = 0; i < b.size(); ++i) v[i] = static_cast<double>(b[i]);
    out[k] = v;
  }
  return out;
  END_RCPP
}

namespace {

SEXP listElement(SEXP list, const char* name) {
  if (TYPEOF(list) != VECSXP) fail("%s: a list is needed", name);
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < Rf_xlength(list); ++i)
    if (names != R_NilValue && std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0) return VECTOR_ELT(list, i);
  return R_NilValue;
}

// An integer element of `list` as a vector (its length n unless n < 0).
std::vector<int> intElement(SEXP list, const char* name, R_xlen_t n = -1) {
  SEXP v = listElement(list, name);
  if (TYPEOF(v) != INTSXP || (n >= 0 && Rf_xlength(v) != n))
    fail("%s: %s integer values are needed", name, n >= 0 ? std::to_string(n).c_str() : "whole");
  return std::vector<int>(INTEGER(v), INTEGER(v) + Rf_xlength(v));
}

// A class rank from R: a class from 1 to nc, or NA when `na`, or one of the
// codes from `lowest` to 0.
void checkRank(int r, int nc, bool na, int lowest, const char* what) {
  if (r == NA_INTEGER ? !na : (r > nc || r < lowest)) fail("%s: rank %d is not a class from 1 to %d", what, r, nc);
}

}  // namespace

// The background of best rows. reference, style and overlap as
// Vantrel_backgroundCounts takes them; groups: list(name, chr, strand,
// size), per group to place probes in its name in the reference, its
// chromosome (region sets are matched by it), the probes' strand code (0
// "*", 1 "+", 2 "-") and its length; lengths: the probe lengths; threads,
// method as for Vantrel_backgroundCounts. rules: list(classes (their
// number, "intragenic" last), typeRank (per location type in report order:
// a class, NA, 0 by the coding part, -1 by the promoter bin, -2 by the
// flank side), regionRank (per tx_region level and NA), sideRank (per
// flank_side level and NA), binEdges, binRank (one per edge and one past
// them)), as best_hits() gives them to Vantrel_bestHits; where, contextRef:
// the coding context as Vantrel_hitContext takes it; sets: the region sets
// that count, each list(chr, start, end (engine end), strand (codes), rank).
// Returns a matrix, one row per length and one column per class, of the
// number of starts whose probe gets that class, summed over the groups.
SEXP nativeBestBackgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups,
                                             SEXP lengths, SEXP threads, SEXP method, SEXP rules,
                                             SEXP where, SEXP contextRef, SEXP sets) {
  BEGIN_RCPP
  Rcpp::List ra(reference);
  if (ra.size() != 8) fail("reference: eight tables and settings are needed");
  const ReferenceArgs args{ra[0], ra[1], ra[2], ra[3], ra[4], ra[5], ra[6], ra[7]};
  const int st = Rcpp::as<int>(style);
  const bool ov = Rcpp::as<bool>(overlap);
  const int nt = Rcpp::as<int>(threads);
  const int how = Rcpp::as<int>(method);
  if (st != STYLE_EXON_INTRON && st != STYLE_GENE && st != STYLE_EXON_ONLY) fail("style: %d is not 0, 1 or 2", st);
  if (nt < 1 || nt > 1024) fail("threads: %d is not from 1 to 1024", nt);
  if (how < 0 || how > 2) fail("method: %d is not 0, 1 or 2", how);
  Rcpp::IntegerVector len(lengths);
  std::vector<int64_t> widths(len.size());
  for (R_xlen_t k = 0; k < len.size(); ++k) {
    if (len[k] == NA_INTEGER || len[k] < 1) fail("lengths: value %.0f is not a length of at least 1", k + 1.0);
    widths[k] = len[k];
  }
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  const ReferenceFromR read(args, needs);
  const Reference& ref = read.core();
  const size_t nTx = ref.TranscriptCount();

  // The rules, checked.
  vantrel::BestRules br;
  const std::vector<int> nc = intElement(rules, "classes", 1);
  br.classes = nc[0];
  if (br.classes < 1) fail("rules: %d classes", br.classes);
  const std::vector<int> typeRank = intElement(rules, "typeRank", TYPES);
  for (int k = 0; k < TYPES; ++k) {
    checkRank(typeRank[k], br.classes, true, -2, "rules$typeRank");
    br.typeRank[k] = typeRank[k];
  }
  br.regionRank = intElement(rules, "regionRank", 8);
  br.sideRank = intElement(rules, "sideRank", 3);
  for (const int r : br.regionRank) checkRank(r, br.classes, true, 1, "rules$regionRank");
  for (const int r : br.sideRank) checkRank(r, br.classes, true, 1, "rules$sideRank");
  const std::vector<int> edges = intElement(rules, "binEdges");
  br.binRank = intElement(rules, "binRank", static_cast<R_xlen_t>(edges.size()) + 1);
  for (const int r : br.binRank) checkRank(r, br.classes, true, 1, "rules$binRank");
  for (size_t k = 0; k < edges.size(); ++k)
    if (edges[k] == NA_INTEGER || edges[k] < 0 || (k && edges[k] <= edges[k - 1]))
      fail("rules$binEdges: the edges must increase from 0");
  // Without a promoter ranked by bin the edges play no part.
  if (br.typeRank[vantrel::kLocationOrderOf.of[LocationCodes::TEXT_PROMOTOR]] == -1)
    br.binEdges.assign(edges.begin(), edges.end());
  else
    br.binRank.assign(1, br.binRank.back());

  const vantrel::CodingTables coding = vantrel::codingTablesFromR(where, contextRef);
  const vantrel::CodingContext context(coding);
  if (static_cast<size_t>(context.Transcripts()) != nTx ||
      context.Exons() != static_cast<R_xlen_t>(ref.exonStart.size()))
    fail("contextRef: one value per transcript and exon row of the reference is needed");
  if (context.Alignment()) fail("where: the coding context of a location run is needed");

  // The region sets that count.
  if (TYPEOF(sets) != VECSXP) fail("sets: a list is needed");
  const R_xlen_t ns = Rf_xlength(sets);
  std::vector<vantrel::CountedSet> counted(static_cast<size_t>(ns));
  for (R_xlen_t s = 0; s < ns; ++s) {
    SEXP set = VECTOR_ELT(sets, s);
    SEXP chr = listElement(set, "chr");
    if (TYPEOF(chr) != STRSXP) fail("sets: the chromosomes of set %.0f are not text", s + 1.0);
    const R_xlen_t n = Rf_xlength(chr);
    vantrel::CountedSet& c = counted[s];
    c.start = intElement(set, "start", n);
    c.end = intElement(set, "end", n);
    c.strand = intElement(set, "strand", n);
    const std::vector<int> rank = intElement(set, "rank", 1);
    checkRank(rank[0], br.classes, false, 1, "sets$rank");
    br.setRank.push_back(rank[0]);
    for (R_xlen_t k = 0; k < n; ++k) {
      if (c.start[k] == NA_INTEGER || c.end[k] == NA_INTEGER || STRING_ELT(chr, k) == NA_STRING)
        fail("sets: row %.0f of set %.0f has NA as chromosome, start or end", k + 1.0, s + 1.0);
      if (c.strand[k] == NA_INTEGER || c.strand[k] < 0 || c.strand[k] > 2)
        fail("sets: row %.0f of set %.0f has no strand code", k + 1.0, s + 1.0);
      if (c.start[k] < c.end[k]) c.byChr[vantrel::charText(STRING_ELT(chr, k))].push_back(static_cast<int>(k));
    }
  }

  // The groups, checked.
  SEXP gName = listElement(groups, "name"), gChr = listElement(groups, "chr");
  SEXP gStrand = listElement(groups, "strand"), gSize = listElement(groups, "size");
  const R_xlen_t ng = Rf_xlength(gName);
  if (TYPEOF(gName) != STRSXP || TYPEOF(gChr) != STRSXP || TYPEOF(gStrand) != INTSXP ||
      TYPEOF(gSize) != REALSXP || Rf_xlength(gChr) != ng || Rf_xlength(gStrand) != ng ||
      Rf_xlength(gSize) != ng)
    fail("groups: name, chr (text), strand (integer) and size (double), one of each per group, are needed");
  std::vector<vantrel::BestGroupPlace> places(static_cast<size_t>(ng));
  for (R_xlen_t k = 0; k < ng; ++k) {
    vantrel::BestGroupPlace& G = places[k];
    const double size = REAL(gSize)[k];
    if (!(size >= 1 && size < INT_MAX)) fail("groups$size: value %.0f is not a length from 1 to 2^31 - 2", k + 1.0);
    const int strand = INTEGER(gStrand)[k];
    if (strand == NA_INTEGER || strand < 0 || strand > 2) fail("groups$strand: value %.0f is no strand code", k + 1.0);
    if (STRING_ELT(gName, k) == NA_STRING || STRING_ELT(gChr, k) == NA_STRING) fail("groups: group %.0f has NA as name or chromosome", k + 1.0);
    G.size = static_cast<int64_t>(size);
    G.strand = strand;
    G.name = vantrel::charText(STRING_ELT(gName, k));
    G.chr = vantrel::charText(STRING_ELT(gChr, k));
  }

  Rcpp::NumericMatrix counts(len.size(), br.classes);
  RHost host;
  vantrel::bestBackgroundCounts(ref, st, ov, br, coding, context, counted, places, widths, nt,
                                how,
                                vantrel::CountMatrix{REAL(counts), static_cast<size_t>(len.size())},
                                host);
  return counts;
  END_RCPP
}
