// The entry points called from R through .Call, and their registration.
// Written by hand: the package exports no Rcpp attributes, so
// Rcpp::compileAttributes() leaves this file alone.
//
// The three entry points take the same ten arguments, in this order, and
// name them once in a RunArgs (RunArgs.h). Every length rule is checked
// before the run; a broken one is an R error naming the argument and the
// column.
//
//   #   argument         R type               length rule / content
//   1   input            data.frame (location) ID, chr, strand, start, end, txGroup: equal lengths;
//                                              start/end a probe's first and last base (1-based)
//                        list (alignment)      [[1]] 3 texts: probe FASTA, alignment file, field
//                                              separators; [[2]] 6 finite numbers: 0-based
//                                              filter/probe/transcript/position fields, filter
//                                              limit, position offset
//   2   transcripts      data.frame            TXNAME, GENEID, chr, strand, start, end, txGroup:
//                                              equal lengths; regions half-open [start, end)
//   3   groups           data.frame            group, index1, index2: equal lengths; 0-based
//                                              inclusive rows of `transcripts`, inside its length
//   4   exons            data.frame            EXONID, start, end: equal lengths; half-open
//   5   exonLists        list of integer       one per transcript; 0-based rows of `exons`
//   6   genes            data.frame            ENTREZID first, then the extra columns; equal lengths
//   7   geneColumnNames  character             "ENTREZID" then the gene columns the result carries
//   8   separators       character, >= 2       joiners in a cell: transcript names of one row, rows
//   9   regions          integer, 4            promoter half-width, flank, search upstream, downstream
//   10  options          list                  [[1]] numeric c(style, verbose); then named options
//                                              (endShift, lazyCells, records, hits, report, overlap,
//                                              nearest, clampWindows, strand, mismatches, probeLength,
//                                              threads, threadBlock, commentPrefix, checkFormat,
//                                              checkLayout, samFlagField, cigarField); another
//                                              name
//                                              is an error
#include <Rcpp.h>
#include <R_ext/Rdynload.h>

#include "ByAlignment.h"
#include "ByLocation.h"
#include "ArrayCache.h"
#include "LazyCells.h"
#include "LocationTypes.h"
#include "MappingRecords.h"

namespace {
// One run of `Run` inside R's random-number scope, any exception turned
// into an R error.
template <SEXP (*Run)(const RunArgs&)>
SEXP enter(const RunArgs& args) {
  BEGIN_RCPP
  Rcpp::RObject result;
  Rcpp::RNGScope rngScope;
  result = Run(args);
  return result;
  END_RCPP
}
}  // namespace

#define VANTREL_ENTRY(name)                                                              \
  extern "C" SEXP Vantrel_##name(SEXP input, SEXP transcripts, SEXP groups, SEXP exons,  \
                                 SEXP exonLists, SEXP genes, SEXP geneColumnNames,       \
                                 SEXP separators, SEXP regions, SEXP options) {          \
    return enter<name>(RunArgs{input,                                                    \
                               {transcripts, groups, exons, exonLists, genes,            \
                                geneColumnNames, separators, regions},                   \
                               options});                                                \
  }

VANTREL_ENTRY(annotateByLocation)
VANTREL_ENTRY(annotateByAlignment)
// The location run through the full scan of every group: the reference
// that the tests compare the indexed look-up against.
VANTREL_ENTRY(annotateByLocationScan)

// The cutting of alignment lines into fields, for the tests (see
// cutFields in MappingRecords.cpp).
extern "C" SEXP Vantrel_cutFields(SEXP text, SEXP separators) {
  BEGIN_RCPP
  return cutFields(text, separators);
  END_RCPP
}
// The location types in the order the package reports them, and the type
// of a probe without hits: list(types, none), from the engine's table
// (LocationTypes.h). The R layer reads it once, as the package loads.
extern "C" SEXP Vantrel_locationTypes() {
  BEGIN_RCPP
  auto text = [](int code) {
    const std::string_view t = vantrel::kFixedText[code];
    return Rf_mkCharLen(t.data(), static_cast<int>(t.size()));
  };
  Rcpp::CharacterVector types(vantrel::kLocationTypeCount), none(1);
  for (int k = 0; k < vantrel::kLocationTypeCount; ++k)
    SET_STRING_ELT(types, k, text(vantrel::kLocationOrder[k]));
  SET_STRING_ELT(none, 0, text(LocationCodes::TEXT_INTRAGENIC));
  return Rcpp::List::create(Rcpp::Named("types") = types, Rcpp::Named("none") = none);
  END_RCPP
}

extern "C" SEXP Vantrel_readAnnotationFile(SEXP path, SEXP format, SEXP name);
extern "C" SEXP Vantrel_cutColumns(SEXP lines, SEXP numeric);
extern "C" SEXP Vantrel_hitContext(SEXP hits, SEXP where, SEXP ref);
extern "C" SEXP Vantrel_codedText(SEXP pool, SEXP at);
extern "C" SEXP Vantrel_bestHits(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                 SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP Vantrel_bestAnnotation(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                                       SEXP, SEXP);
// The files of annotateFile() (the .Call entries of FileStreams.cpp).
extern "C" SEXP Vantrel_sourceOpen(SEXP path, SEXP name, SEXP threads);
extern "C" SEXP Vantrel_streamTasksOpen(SEXP, SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP Vantrel_streamTaskNext(SEXP, SEXP);
extern "C" SEXP Vantrel_streamTaskTake(SEXP, SEXP);
extern "C" SEXP Vantrel_streamTasksEnd(SEXP);
extern "C" SEXP Vantrel_streamMapperOpen(SEXP, SEXP, SEXP, SEXP);
extern "C" SEXP Vantrel_streamTaskMap(SEXP, SEXP);
extern "C" SEXP Vantrel_annotateStream(SEXP src, SEXP sink, SEXP prefix, SEXP reference,
                                       SEXP options, SEXP settings, SEXP hitColumns);
extern "C" SEXP Vantrel_sourceLines(SEXP xp, SEXP n);
extern "C" SEXP Vantrel_sourceProgress(SEXP xp);
extern "C" SEXP Vantrel_sourceClose(SEXP xp);
extern "C" SEXP Vantrel_sinkOpen(SEXP path, SEXP name, SEXP gzip, SEXP threads, SEXP level);
extern "C" SEXP Vantrel_sinkWriteRows(SEXP xp, SEXP cols, SEXP lead, SEXP rows, SEXP width);
extern "C" SEXP Vantrel_sinkWriteTable(SEXP xp, SEXP cols, SEXP threads, SEXP blockRows);
extern "C" SEXP Vantrel_fieldCounts(SEXP lines);
extern "C" SEXP Vantrel_tabixIndex(SEXP path, SEXP columns, SEXP zeroBased, SEXP skip, SEXP threads);
extern "C" SEXP Vantrel_sinkClose(SEXP xp, SEXP commit);
extern "C" SEXP Vantrel_sameFile(SEXP a, SEXP b);
extern "C" SEXP Vantrel_sinkIndexOnClose(SEXP xp, SEXP columns, SEXP zeroBased, SEXP skip,
                                         SEXP threads);
// Part files beside outputs and the signals that remove them (PartFiles.cpp),
// and BiocParallel workers that end with their session (ParentWatch.cpp).
extern "C" SEXP Vantrel_partSignals(SEXP on);
extern "C" SEXP Vantrel_partOpen(SEXP path, SEXP arg);
extern "C" SEXP Vantrel_partClose(SEXP xp, SEXP commit, SEXP arg);
extern "C" SEXP Vantrel_gzipComplete(SEXP path);
extern "C" SEXP Vantrel_processStamp();
extern "C" SEXP Vantrel_watchParent(SEXP stamp);
extern "C" SEXP Vantrel_pathKind(SEXP path);
extern "C" SEXP Vantrel_idsSeenOpen();
extern "C" SEXP Vantrel_idsSeenAdd(SEXP xp, SEXP ids);
// locationEnrichment()'s background (Background.cpp) and the region sets of
// annotateByLocation() (RegionSets.cpp).
extern "C" SEXP Vantrel_backgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups,
                                         SEXP sizes, SEXP lengths, SEXP threads, SEXP method);
extern "C" SEXP Vantrel_backgroundBoundaries(SEXP reference, SEXP style, SEXP groups);
extern "C" SEXP Vantrel_regionOverlaps(SEXP setChr, SEXP setStart, SEXP setEnd, SEXP setStrand,
                                       SEXP setIds, SEXP probeChr, SEXP probeStart,
                                       SEXP probeEnd, SEXP probeStrand, SEXP overlap, SEXP sep);
// Per-hit ranks and genomic places (HitRanks.cpp).
extern "C" SEXP Vantrel_hitRanks(SEXP tx, SEXP locnum, SEXP probe, SEXP probeStart,
                                 SEXP probeEnd, SEXP txStrand, SEXP exonStart, SEXP exonEnd,
                                 SEXP exonLists, SEXP settings);
extern "C" SEXP Vantrel_hitGenome(SEXP tx, SEXP txPos, SEXP reach, SEXP hitStrand,
                                  SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists);
// A location run's rank and context columns in one walk (HitColumns.cpp).
extern "C" SEXP Vantrel_locationHitColumns(SEXP tx, SEXP loctype, SEXP locnum, SEXP probe,
                                           SEXP txStrand, SEXP exonStart, SEXP exonEnd,
                                           SEXP exonLists, SEXP probeStart, SEXP probeEnd,
                                           SEXP overlap, SEXP where, SEXP ref, SEXP types);

// R's table takes every routine as DL_FUNC; the cast passes through the
// generic function pointer type void (*)(void), which stands for any.
#define CALL_ROUTINE(f) reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)(void)>(&f))

static const R_CallMethodDef CallEntries[] = {
    {"Vantrel_annotateByLocation", CALL_ROUTINE(Vantrel_annotateByLocation), 10},
    {"Vantrel_annotateByAlignment", CALL_ROUTINE(Vantrel_annotateByAlignment), 10},
    {"Vantrel_annotateByLocationScan", CALL_ROUTINE(Vantrel_annotateByLocationScan), 10},
    {"Vantrel_cutFields", CALL_ROUTINE(Vantrel_cutFields), 2},
    {"Vantrel_locationTypes", CALL_ROUTINE(Vantrel_locationTypes), 0},
    {"Vantrel_readAnnotationFile", CALL_ROUTINE(Vantrel_readAnnotationFile), 3},
    {"Vantrel_cutColumns", CALL_ROUTINE(Vantrel_cutColumns), 2},
    {"Vantrel_hitContext", CALL_ROUTINE(Vantrel_hitContext), 3},
    {"Vantrel_codedText", CALL_ROUTINE(Vantrel_codedText), 2},
    {"Vantrel_bestHits", CALL_ROUTINE(Vantrel_bestHits), 18},
    {"Vantrel_bestAnnotation", CALL_ROUTINE(Vantrel_bestAnnotation), 11},
    {"Vantrel_sourceOpen", CALL_ROUTINE(Vantrel_sourceOpen), 3},
    {"Vantrel_streamTasksOpen", CALL_ROUTINE(Vantrel_streamTasksOpen), 5},
    {"Vantrel_streamTaskNext", CALL_ROUTINE(Vantrel_streamTaskNext), 2},
    {"Vantrel_streamTaskTake", CALL_ROUTINE(Vantrel_streamTaskTake), 2},
    {"Vantrel_streamTasksEnd", CALL_ROUTINE(Vantrel_streamTasksEnd), 1},
    {"Vantrel_streamMapperOpen", CALL_ROUTINE(Vantrel_streamMapperOpen), 4},
    {"Vantrel_streamTaskMap", CALL_ROUTINE(Vantrel_streamTaskMap), 2},
    {"Vantrel_annotateStream", CALL_ROUTINE(Vantrel_annotateStream), 7},
    {"Vantrel_sourceLines", CALL_ROUTINE(Vantrel_sourceLines), 2},
    {"Vantrel_sourceProgress", CALL_ROUTINE(Vantrel_sourceProgress), 1},
    {"Vantrel_sourceClose", CALL_ROUTINE(Vantrel_sourceClose), 1},
    {"Vantrel_sinkOpen", CALL_ROUTINE(Vantrel_sinkOpen), 5},
    {"Vantrel_sinkWriteRows", CALL_ROUTINE(Vantrel_sinkWriteRows), 5},
    {"Vantrel_sinkWriteTable", CALL_ROUTINE(Vantrel_sinkWriteTable), 4},
    {"Vantrel_fieldCounts", CALL_ROUTINE(Vantrel_fieldCounts), 1},
    {"Vantrel_tabixIndex", CALL_ROUTINE(Vantrel_tabixIndex), 5},
    {"Vantrel_sinkClose", CALL_ROUTINE(Vantrel_sinkClose), 2},
    {"Vantrel_sameFile", CALL_ROUTINE(Vantrel_sameFile), 2},
    {"Vantrel_sinkIndexOnClose", CALL_ROUTINE(Vantrel_sinkIndexOnClose), 5},
    {"Vantrel_partSignals", CALL_ROUTINE(Vantrel_partSignals), 1},
    {"Vantrel_partOpen", CALL_ROUTINE(Vantrel_partOpen), 2},
    {"Vantrel_partClose", CALL_ROUTINE(Vantrel_partClose), 3},
    {"Vantrel_gzipComplete", CALL_ROUTINE(Vantrel_gzipComplete), 1},
    {"Vantrel_processStamp", CALL_ROUTINE(Vantrel_processStamp), 0},
    {"Vantrel_watchParent", CALL_ROUTINE(Vantrel_watchParent), 1},
    {"Vantrel_pathKind", CALL_ROUTINE(Vantrel_pathKind), 1},
    {"Vantrel_idsSeenOpen", CALL_ROUTINE(Vantrel_idsSeenOpen), 0},
    {"Vantrel_idsSeenAdd", CALL_ROUTINE(Vantrel_idsSeenAdd), 2},
    {"Vantrel_backgroundCounts", CALL_ROUTINE(Vantrel_backgroundCounts), 8},
    {"Vantrel_backgroundBoundaries", CALL_ROUTINE(Vantrel_backgroundBoundaries), 3},
    {"Vantrel_regionOverlaps", CALL_ROUTINE(Vantrel_regionOverlaps), 11},
    {"Vantrel_hitRanks", CALL_ROUTINE(Vantrel_hitRanks), 10},
    {"Vantrel_hitGenome", CALL_ROUTINE(Vantrel_hitGenome), 8},
    {"Vantrel_locationHitColumns", CALL_ROUTINE(Vantrel_locationHitColumns), 14},
    {NULL, NULL, 0}};


// Dynamic look-up stays on, so the plain symbol names also resolve.
extern "C" void R_init_Vantrel(DllInfo* dll) {
  R_registerRoutines(dll, NULL, CallEntries, NULL, NULL);
  registerLazyCells(dll);
  R_useDynamicSymbols(dll, TRUE);
}

// Result columns still made on first read become plain vectors, since their
// methods go with the library. The engine keeps the checked arrays of the
// last reference between runs; they and the vectors they hold go too.
extern "C" void R_unload_Vantrel(DllInfo*) {
  releaseLazyColumns();
  vantrel::dropSpareMappingArrays();
}
