// The entry points that take one named list of arguments, and the names
// each reads. The R layer builds each list in one function (R/engine.R);
// Entries.cpp reads it into the entry's struct (NamedArgs.h) and calls the
// code that does the work. init.cpp registers every entry of the table.
//
// The three runs (annotateByLocation, annotateByAlignment,
// annotateByLocationScan) are not among them: they keep their ten
// arguments (init.cpp).
#ifndef VANTREL_ENTRIES_H
#define VANTREL_ENTRIES_H

#include <Rinternals.h>

// Each entry's arguments, in the order its struct holds them.
#define VANTREL_ARGS_cutFields(X) X(text) X(separators)
#define VANTREL_ARGS_locationTypes(X)
#define VANTREL_ARGS_entryArguments(X)
#define VANTREL_ARGS_readAnnotationFile(X) X(path) X(format) X(name)
#define VANTREL_ARGS_cutColumns(X) X(lines) X(numeric)
#define VANTREL_ARGS_hitContext(X) X(hits) X(where) X(ref)
#define VANTREL_ARGS_codedText(X) X(pool) X(at)
#define VANTREL_ARGS_bestHits(X)                                                          \
  X(probe) X(tx) X(loctype) X(region) X(side) X(strand) X(strandPlus) X(txStart) X(txEnd) \
  X(lo) X(hi) X(perProbe) X(typeRank) X(regionRank) X(sideRank) X(binEdges) X(binRank)    \
  X(nProbes)
#define VANTREL_ARGS_bestAnnotation(X)                                                 \
  X(cls) X(kind) X(label) X(regionIds) X(row) X(txCode) X(txLevels) X(geneCode)        \
  X(geneLevels) X(rank) X(count)
#define VANTREL_ARGS_sourceOpen(X) X(path) X(name) X(threads)
#define VANTREL_ARGS_annotateStream(X) \
  X(source) X(sink) X(prefix) X(reference) X(options) X(settings) X(hitColumns)
#define VANTREL_ARGS_streamTasksOpen(X) X(source) X(sink) X(prefix) X(options) X(settings)
#define VANTREL_ARGS_streamTaskNext(X) X(tasks) X(most)
#define VANTREL_ARGS_streamTaskTake(X) X(tasks) X(done)
#define VANTREL_ARGS_streamTasksEnd(X) X(tasks)
#define VANTREL_ARGS_streamMapperOpen(X) X(reference) X(options) X(settings) X(hitColumns)
#define VANTREL_ARGS_streamTaskMap(X) X(mapper) X(task)
#define VANTREL_ARGS_sourceLines(X) X(source) X(n)
#define VANTREL_ARGS_sourceClose(X) X(source)
#define VANTREL_ARGS_sinkOpen(X) X(path) X(name) X(gzip) X(threads) X(level)
#define VANTREL_ARGS_sinkWriteRows(X) X(sink) X(cols) X(lead) X(rows) X(width)
#define VANTREL_ARGS_sinkWriteTable(X) X(sink) X(cols) X(threads) X(blockRows)
#define VANTREL_ARGS_sinkClose(X) X(sink) X(commit)
#define VANTREL_ARGS_sameFile(X) X(a) X(b)
#define VANTREL_ARGS_sinkIndexOnClose(X) X(sink) X(columns) X(zeroBased) X(skip) X(threads)
#define VANTREL_ARGS_partSignals(X) X(on)
#define VANTREL_ARGS_partOpen(X) X(path) X(arg)
#define VANTREL_ARGS_partClose(X) X(part) X(commit) X(arg)
#define VANTREL_ARGS_gzipComplete(X) X(path)
#define VANTREL_ARGS_processStamp(X)
#define VANTREL_ARGS_watchParent(X) X(stamp)
#define VANTREL_ARGS_pathKind(X) X(path)
#define VANTREL_ARGS_backgroundCounts(X) \
  X(reference) X(style) X(overlap) X(groups) X(sizes) X(lengths) X(threads) X(method)
#define VANTREL_ARGS_bestBackgroundCounts(X)                                            \
  X(reference) X(style) X(overlap) X(groups) X(lengths) X(threads) X(method) X(rules)   \
  X(where) X(contextRef) X(sets)
#define VANTREL_ARGS_backgroundBoundaries(X) X(reference) X(style) X(groups)
#define VANTREL_ARGS_regionOverlaps(X)                                                      \
  X(setChr) X(setStart) X(setEnd) X(setStrand) X(setIds) X(probeChr) X(probeStart)          \
  X(probeEnd) X(probeStrand) X(overlap) X(separator)
#define VANTREL_ARGS_hitRanks(X)                                                         \
  X(tx) X(locnum) X(probe) X(probeStart) X(probeEnd) X(txStrand) X(exonStart) X(exonEnd) \
  X(exonLists) X(overlap) X(transcriptOrder)
#define VANTREL_ARGS_hitGenome(X) \
  X(tx) X(txPos) X(reach) X(hitStrand) X(txStrand) X(exonStart) X(exonEnd) X(exonLists)
#define VANTREL_ARGS_locationHitColumns(X)                                              \
  X(tx) X(loctype) X(locnum) X(probe) X(txStrand) X(exonStart) X(exonEnd) X(exonLists)  \
  X(probeStart) X(probeEnd) X(overlap) X(where) X(ref) X(types)
#define VANTREL_ARGS_alignmentFileRun(X) X(input) X(reference) X(options)
#define VANTREL_ARGS_alignmentFileWrite(X) \
  X(result) X(sink) X(threads) X(blockRows) X(hitColumns) X(codingHits) X(separators)

// Every entry of the table: E(name) for Vantrel_name.
#define VANTREL_ENTRIES(E)                                                              \
  E(cutFields) E(locationTypes) E(entryArguments) E(readAnnotationFile) E(cutColumns)   \
  E(hitContext) E(codedText) E(bestHits) E(bestAnnotation) E(sourceOpen)                \
  E(annotateStream) E(streamTasksOpen) E(streamTaskNext) E(streamTaskTake)              \
  E(streamTasksEnd) E(streamMapperOpen) E(streamTaskMap) E(sourceLines) E(sourceClose)  \
  E(sinkOpen) E(sinkWriteRows) E(sinkWriteTable) E(sinkClose) E(sameFile)               \
  E(sinkIndexOnClose) E(partSignals) E(partOpen) E(partClose) E(gzipComplete)           \
  E(processStamp) E(watchParent) E(pathKind) E(backgroundCounts)                        \
  E(bestBackgroundCounts) E(backgroundBoundaries) E(regionOverlaps) E(hitRanks)         \
  E(hitGenome) E(locationHitColumns) E(alignmentFileRun) E(alignmentFileWrite)

#define VANTREL_DECLARE_ENTRY_(name) extern "C" SEXP Vantrel_##name(SEXP args);
VANTREL_ENTRIES(VANTREL_DECLARE_ENTRY_)
#undef VANTREL_DECLARE_ENTRY_

#endif  // VANTREL_ENTRIES_H
