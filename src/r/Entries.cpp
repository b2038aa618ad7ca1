// The entry points that take one named list (the table in Entries.h): each
// reads its list once into its struct, names checked (NamedArgs.h), and
// calls the code that does the work with the arguments in that code's
// order. Lists inside the arguments that name their parts (a reference's
// tables, the file stream's settings, the per-hit columns' look-ups) are
// read here as well, and handed on in the order their readers take.
#include <Rcpp.h>

#include <string>
#include <string_view>
#include <vector>

#include "Entries.h"
#include "LocationTypes.h"
#include "MappingRecords.h"
#include "NamedArgs.h"

// The code behind the entries, in the files named.
SEXP nativeReadAnnotationFile(SEXP path, SEXP format, SEXP name);  // AnnotationReader.cpp
SEXP nativeCutColumns(SEXP lines, SEXP numeric);                   // FieldColumnsR.cpp
SEXP nativeHitContext(SEXP hits, SEXP where, SEXP ref);            // CodingContextR.cpp
SEXP nativeCodedText(SEXP pool, SEXP at);                          // LazyCells.cpp
SEXP nativeBestHits(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                    SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);  // BestRowsR.cpp
SEXP nativeBestAnnotation(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
// FileStreams.cpp, TableWriter.cpp, TabixIndexR.cpp, StreamFileR.cpp
SEXP nativeSourceOpen(SEXP path, SEXP name, SEXP threads);
SEXP nativeSourceLines(SEXP xp, SEXP n);
SEXP nativeSourceClose(SEXP xp);
SEXP nativeSinkOpen(SEXP path, SEXP name, SEXP gzip, SEXP threads, SEXP level);
SEXP nativeSinkWriteRows(SEXP xp, SEXP cols, SEXP lead, SEXP rows, SEXP width);
SEXP nativeSinkWriteTable(SEXP xp, SEXP cols, SEXP threads, SEXP blockRows);
SEXP nativeSinkClose(SEXP xp, SEXP commit);
SEXP nativeSameFile(SEXP a, SEXP b);
SEXP nativeSinkIndexOnClose(SEXP xp, SEXP columns, SEXP zeroBased, SEXP skip, SEXP threads);
SEXP nativePathKind(SEXP path);
SEXP nativeAnnotateStream(SEXP src, SEXP sink, SEXP prefix, SEXP reference, SEXP options,
                          SEXP settings, SEXP hitColumns);
SEXP nativeStreamTasksOpen(SEXP src, SEXP sink, SEXP prefix, SEXP options, SEXP settings);
SEXP nativeStreamTaskNext(SEXP xp, SEXP most);
SEXP nativeStreamTaskTake(SEXP xp, SEXP done);
SEXP nativeStreamTasksEnd(SEXP xp);
SEXP nativeStreamMapperOpen(SEXP reference, SEXP options, SEXP settings, SEXP hitColumns);
SEXP nativeStreamTaskMap(SEXP xp, SEXP task);
// PartFiles.cpp, ParentWatch.cpp
SEXP nativePartSignals(SEXP on);
SEXP nativePartOpen(SEXP path, SEXP arg);
SEXP nativePartClose(SEXP xp, SEXP commit, SEXP arg);
SEXP nativeGzipComplete(SEXP path);
SEXP nativeProcessStamp();
SEXP nativeWatchParent(SEXP stamp);
// BackgroundR.cpp, RegionSetsR.cpp, HitRanksR.cpp, HitColumnsR.cpp
SEXP nativeBackgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups, SEXP sizes,
                            SEXP lengths, SEXP threads, SEXP method);
SEXP nativeBestBackgroundCounts(SEXP reference, SEXP style, SEXP overlap, SEXP groups,
                                SEXP lengths, SEXP threads, SEXP method, SEXP rules, SEXP where,
                                SEXP contextRef, SEXP sets);
SEXP nativeBackgroundBoundaries(SEXP reference, SEXP style, SEXP groups);
SEXP nativeRegionOverlaps(SEXP setChr, SEXP setStart, SEXP setEnd, SEXP setStrand, SEXP setIds,
                          SEXP probeChr, SEXP probeStart, SEXP probeEnd, SEXP probeStrand,
                          SEXP overlap, SEXP sep);
SEXP nativeHitRanks(SEXP tx, SEXP locnum, SEXP probe, SEXP probeStart, SEXP probeEnd,
                    SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists, SEXP settings);
SEXP nativeHitGenome(SEXP tx, SEXP txPos, SEXP reach, SEXP hitStrand, SEXP txStrand,
                     SEXP exonStart, SEXP exonEnd, SEXP exonLists);
SEXP nativeLocationHitColumns(SEXP tx, SEXP loctype, SEXP locnum, SEXP probe, SEXP txStrand,
                              SEXP exonStart, SEXP exonEnd, SEXP exonLists, SEXP probeStart,
                              SEXP probeEnd, SEXP overlap, SEXP where, SEXP ref, SEXP types);
// AlignmentFile.cpp
SEXP nativeAlignmentFileRun(SEXP input, SEXP reference, SEXP options);
SEXP nativeAlignmentFileWrite(SEXP result, SEXP sink, SEXP threads, SEXP blockRows,
                              SEXP hitColumns, SEXP codingHits, SEXP separators);

namespace {

// One struct per entry, <name>Args, from the table's argument lists.
#define VANTREL_ENTRY_ARGS_(name) VANTREL_NAMED_ARGS(name##Args, VANTREL_ARGS_##name)
VANTREL_ENTRIES(VANTREL_ENTRY_ARGS_)
#undef VANTREL_ENTRY_ARGS_

// The lists inside the arguments, by name: a reference's eight parts as the
// runs take them (RunArgs.h), the file stream's settings (StreamSettings,
// read in StreamFileR.cpp) and the per-hit columns' look-ups (HitColumnCells in
// ChunkRows.h).
#define VANTREL_REFERENCE_PARTS(X) \
  X(transcripts) X(groups) X(exons) X(exonLists) X(genes) X(geneColumnNames) X(separators) X(regions)
#define VANTREL_STREAM_SETTINGS(X)                                                            \
  X(format) X(shown) X(chunkSize) X(progress) X(strandSpecific) X(autoStyle) X(cellSeparator) \
  X(index) X(threads) X(knownChr) X(leadNames) X(annoNames) X(separators) X(tableSeparator) \
  X(codingCell) X(regionSets) X(bestRule) X(anchor) X(peakField)
#define VANTREL_HIT_COLUMN_PARTS(X) \
  X(txStrand) X(exonStart) X(exonEnd) X(exonLists) X(overlap) X(where) X(ref) X(types)
VANTREL_NAMED_ARGS(ReferenceParts, VANTREL_REFERENCE_PARTS)
VANTREL_NAMED_ARGS(StreamSettings, VANTREL_STREAM_SETTINGS)
VANTREL_NAMED_ARGS(HitColumnParts, VANTREL_HIT_COLUMN_PARTS)
// The look-ups of an alignment file's per-hit rows (HitLookups in
// AlignmentFile.cpp).
#define VANTREL_ALIGNMENT_HIT_PARTS(X) \
  X(txStrand) X(exonStart) X(exonEnd) X(exonLists) X(txStart) X(chr) X(where) X(ref) X(types) X(header)
VANTREL_NAMED_ARGS(AlignmentHitParts, VANTREL_ALIGNMENT_HIT_PARTS)

// The parts of `list`, read as Parts reads them, as an unnamed list in the
// order of Parts' names; protected (one more on the stack).
template <class Parts>
SEXP inOrder(SEXP list, const char* what) {
  SEXP at[Parts::kCount];
  vantrel::readNamedArgs(list, what, Parts::kNames, Parts::kCount, at);
  const SEXP out = PROTECT(Rf_allocVector(VECSXP, Parts::kCount));
  for (size_t k = 0; k < Parts::kCount; ++k) SET_VECTOR_ELT(out, k, at[k]);
  return out;
}

// A logical(1) that is TRUE or FALSE, as 1 or 0.
int flagOf(SEXP x, const char* entry, const char* name) {
  if (TYPEOF(x) != LGLSXP || XLENGTH(x) != 1 || LOGICAL(x)[0] == NA_LOGICAL)
    fail("%s: %s must be TRUE or FALSE", entry, name);
  return LOGICAL(x)[0] == TRUE ? 1 : 0;
}

}  // namespace

namespace {

// The bodies of the entries, one per entry of the table: <name>Body.

// The cutting of alignment lines into fields, for the tests (see cutFields
// in MappingRecords.cpp).
SEXP cutFieldsBody(const cutFieldsArgs& a) { return cutFields(a.text, a.separators); }

// The location types in the order the package reports them, and the type
// of a probe without hits: list(types, none), from the engine's table
// (LocationTypes.h). The R layer reads it once, as the package loads.
SEXP locationTypesBody(const locationTypesArgs&) {
  auto text = [](int code) {
    const std::string_view t = vantrel::kFixedText[code];
    return Rf_mkCharLen(t.data(), static_cast<int>(t.size()));
  };
  Rcpp::CharacterVector types(vantrel::kLocationTypeCount), none(1);
  for (int k = 0; k < vantrel::kLocationTypeCount; ++k)
    SET_STRING_ELT(types, k, text(vantrel::kLocationOrder[k]));
  SET_STRING_ELT(none, 0, text(LocationCodes::TEXT_INTRAGENIC));
  return Rcpp::List::create(Rcpp::Named("types") = types, Rcpp::Named("none") = none);
}

// The table itself, for the tests of the boundary: list(entries, parts),
// per entry ("Vantrel_<name>") the names of its arguments in order, and
// per entry that reads named lists inside its arguments the names of each
// list's parts.
SEXP entryArgumentsBody(const entryArgumentsArgs&);

SEXP readAnnotationFileBody(const readAnnotationFileArgs& a) {
  return nativeReadAnnotationFile(a.path, a.format, a.name);
}
SEXP cutColumnsBody(const cutColumnsArgs& a) { return nativeCutColumns(a.lines, a.numeric); }
SEXP hitContextBody(const hitContextArgs& a) { return nativeHitContext(a.hits, a.where, a.ref); }
SEXP codedTextBody(const codedTextArgs& a) { return nativeCodedText(a.pool, a.at); }
SEXP bestHitsBody(const bestHitsArgs& a) {
  return nativeBestHits(a.probe, a.tx, a.loctype, a.region, a.side, a.strand, a.strandPlus,
                        a.txStart, a.txEnd, a.lo, a.hi, a.perProbe, a.typeRank, a.regionRank,
                        a.sideRank, a.binEdges, a.binRank, a.nProbes);
}
SEXP bestAnnotationBody(const bestAnnotationArgs& a) {
  return nativeBestAnnotation(a.cls, a.kind, a.label, a.regionIds, a.row, a.txCode, a.txLevels,
                              a.geneCode, a.geneLevels, a.rank, a.count);
}

SEXP sourceOpenBody(const sourceOpenArgs& a) {
  return nativeSourceOpen(a.path, a.name, a.threads);
}
// `reference` names the eight parts of the runs' reference, `settings` the
// stream's own (read in StreamFileR.cpp, checked here by name), `hitColumns` the
// per-hit columns' look-ups (NULL: per-hit rows without them).
SEXP annotateStreamBody(const annotateStreamArgs& a) {
  const StreamSettings settings(a.settings, "Vantrel_annotateStream: settings");
  (void)settings;
  const SEXP reference = inOrder<ReferenceParts>(a.reference, "Vantrel_annotateStream: reference");
  const SEXP hitColumns =
      Rf_isNull(a.hitColumns)
          ? PROTECT(R_NilValue)
          : inOrder<HitColumnParts>(a.hitColumns, "Vantrel_annotateStream: hitColumns");
  const SEXP out = nativeAnnotateStream(a.source, a.sink, a.prefix, reference, a.options,
                                        a.settings, hitColumns);
  UNPROTECT(2);
  return out;
}
// The stream's chunks as tasks of BiocParallel workers: this session reads,
// checks and writes (streamTasks*), each worker maps (streamMapperOpen with
// the arguments of annotateStream, then streamTaskMap per task).
SEXP streamTasksOpenBody(const streamTasksOpenArgs& a) {
  const StreamSettings settings(a.settings, "Vantrel_streamTasksOpen: settings");
  (void)settings;
  return nativeStreamTasksOpen(a.source, a.sink, a.prefix, a.options, a.settings);
}
SEXP streamTaskNextBody(const streamTaskNextArgs& a) { return nativeStreamTaskNext(a.tasks, a.most); }
SEXP streamTaskTakeBody(const streamTaskTakeArgs& a) { return nativeStreamTaskTake(a.tasks, a.done); }
SEXP streamTasksEndBody(const streamTasksEndArgs& a) { return nativeStreamTasksEnd(a.tasks); }
SEXP streamMapperOpenBody(const streamMapperOpenArgs& a) {
  const StreamSettings settings(a.settings, "Vantrel_streamMapperOpen: settings");
  (void)settings;
  const SEXP reference = inOrder<ReferenceParts>(a.reference, "Vantrel_streamMapperOpen: reference");
  const SEXP hitColumns =
      Rf_isNull(a.hitColumns)
          ? PROTECT(R_NilValue)
          : inOrder<HitColumnParts>(a.hitColumns, "Vantrel_streamMapperOpen: hitColumns");
  const SEXP out = nativeStreamMapperOpen(reference, a.options, a.settings, hitColumns);
  UNPROTECT(2);
  return out;
}
SEXP streamTaskMapBody(const streamTaskMapArgs& a) { return nativeStreamTaskMap(a.mapper, a.task); }
SEXP sourceLinesBody(const sourceLinesArgs& a) { return nativeSourceLines(a.source, a.n); }
SEXP sourceCloseBody(const sourceCloseArgs& a) { return nativeSourceClose(a.source); }
SEXP sinkOpenBody(const sinkOpenArgs& a) {
  return nativeSinkOpen(a.path, a.name, a.gzip, a.threads, a.level);
}
SEXP sinkWriteRowsBody(const sinkWriteRowsArgs& a) {
  return nativeSinkWriteRows(a.sink, a.cols, a.lead, a.rows, a.width);
}
SEXP sinkWriteTableBody(const sinkWriteTableArgs& a) {
  return nativeSinkWriteTable(a.sink, a.cols, a.threads, a.blockRows);
}
SEXP sinkCloseBody(const sinkCloseArgs& a) { return nativeSinkClose(a.sink, a.commit); }
SEXP sameFileBody(const sameFileArgs& a) { return nativeSameFile(a.a, a.b); }
SEXP sinkIndexOnCloseBody(const sinkIndexOnCloseArgs& a) {
  return nativeSinkIndexOnClose(a.sink, a.columns, a.zeroBased, a.skip, a.threads);
}
SEXP pathKindBody(const pathKindArgs& a) { return nativePathKind(a.path); }

SEXP partSignalsBody(const partSignalsArgs& a) { return nativePartSignals(a.on); }
SEXP partOpenBody(const partOpenArgs& a) { return nativePartOpen(a.path, a.arg); }
SEXP partCloseBody(const partCloseArgs& a) { return nativePartClose(a.part, a.commit, a.arg); }
SEXP gzipCompleteBody(const gzipCompleteArgs& a) { return nativeGzipComplete(a.path); }
SEXP processStampBody(const processStampArgs&) { return nativeProcessStamp(); }
SEXP watchParentBody(const watchParentArgs& a) { return nativeWatchParent(a.stamp); }

SEXP backgroundCountsBody(const backgroundCountsArgs& a) {
  const SEXP reference =
      inOrder<ReferenceParts>(a.reference, "Vantrel_backgroundCounts: reference");
  const SEXP out = nativeBackgroundCounts(reference, a.style, a.overlap, a.groups, a.sizes,
                                          a.lengths, a.threads, a.method);
  UNPROTECT(1);
  return out;
}
SEXP bestBackgroundCountsBody(const bestBackgroundCountsArgs& a) {
  const SEXP reference =
      inOrder<ReferenceParts>(a.reference, "Vantrel_bestBackgroundCounts: reference");
  const SEXP out = nativeBestBackgroundCounts(reference, a.style, a.overlap, a.groups, a.lengths,
                                              a.threads, a.method, a.rules, a.where,
                                              a.contextRef, a.sets);
  UNPROTECT(1);
  return out;
}
SEXP backgroundBoundariesBody(const backgroundBoundariesArgs& a) {
  const SEXP reference =
      inOrder<ReferenceParts>(a.reference, "Vantrel_backgroundBoundaries: reference");
  const SEXP out = nativeBackgroundBoundaries(reference, a.style, a.groups);
  UNPROTECT(1);
  return out;
}
SEXP regionOverlapsBody(const regionOverlapsArgs& a) {
  return nativeRegionOverlaps(a.setChr, a.setStart, a.setEnd, a.setStrand, a.setIds,
                              a.probeChr, a.probeStart, a.probeEnd, a.probeStrand, a.overlap,
                              a.separator);
}
// `overlap` and `transcriptOrder` (TRUE or FALSE) go on as the ranks'
// settings, c(overlap, transcriptOrder) in 0 and 1.
SEXP hitRanksBody(const hitRanksArgs& a) {
  const int overlap = flagOf(a.overlap, "Vantrel_hitRanks", "overlap");
  const int order = flagOf(a.transcriptOrder, "Vantrel_hitRanks", "transcriptOrder");
  const SEXP settings = PROTECT(Rf_allocVector(INTSXP, 2));
  INTEGER(settings)[0] = overlap;
  INTEGER(settings)[1] = order;
  const SEXP out = nativeHitRanks(a.tx, a.locnum, a.probe, a.probeStart, a.probeEnd, a.txStrand,
                                  a.exonStart, a.exonEnd, a.exonLists, settings);
  UNPROTECT(1);
  return out;
}
SEXP hitGenomeBody(const hitGenomeArgs& a) {
  return nativeHitGenome(a.tx, a.txPos, a.reach, a.hitStrand, a.txStrand, a.exonStart,
                         a.exonEnd, a.exonLists);
}
SEXP locationHitColumnsBody(const locationHitColumnsArgs& a) {
  return nativeLocationHitColumns(a.tx, a.loctype, a.locnum, a.probe, a.txStrand, a.exonStart,
                                  a.exonEnd, a.exonLists, a.probeStart, a.probeEnd, a.overlap,
                                  a.where, a.ref, a.types);
}
// `reference` names the eight parts of the runs' reference; `input` and
// `options` are those of the alignment run.
SEXP alignmentFileRunBody(const alignmentFileRunArgs& a) {
  const SEXP reference =
      inOrder<ReferenceParts>(a.reference, "Vantrel_alignmentFileRun: reference");
  const SEXP out = nativeAlignmentFileRun(a.input, reference, a.options);
  UNPROTECT(1);
  return out;
}
// `hitColumns` names the look-ups of per-hit rows, or of the hits of
// `codingHits` (NULL: per-probe rows without them).
SEXP alignmentFileWriteBody(const alignmentFileWriteArgs& a) {
  const SEXP hitColumns =
      Rf_isNull(a.hitColumns)
          ? PROTECT(R_NilValue)
          : inOrder<AlignmentHitParts>(a.hitColumns, "Vantrel_alignmentFileWrite: hitColumns");
  const SEXP out = nativeAlignmentFileWrite(a.result, a.sink, a.threads, a.blockRows, hitColumns,
                                            a.codingHits, a.separators);
  UNPROTECT(1);
  return out;
}

SEXP entryArgumentsBody(const entryArgumentsArgs&) {
  auto names = [](const char* const* n, size_t count) {
    return Rcpp::CharacterVector(n, n + count);
  };
  Rcpp::List entries;
  std::vector<std::string> entryNames;
#define VANTREL_ENTRY_NAMES_(name)                                  \
  entries.push_back(names(name##Args::kNames, name##Args::kCount)); \
  entryNames.push_back("Vantrel_" #name);
  VANTREL_ENTRIES(VANTREL_ENTRY_NAMES_)
#undef VANTREL_ENTRY_NAMES_
  entries.names() = Rcpp::wrap(entryNames);
  const Rcpp::CharacterVector reference = names(ReferenceParts::kNames, ReferenceParts::kCount);
  const Rcpp::List parts = Rcpp::List::create(
      Rcpp::Named("Vantrel_annotateStream") = Rcpp::List::create(
          Rcpp::Named("settings") = names(StreamSettings::kNames, StreamSettings::kCount),
          Rcpp::Named("reference") = reference,
          Rcpp::Named("hitColumns") = names(HitColumnParts::kNames, HitColumnParts::kCount)),
      Rcpp::Named("Vantrel_backgroundCounts") =
          Rcpp::List::create(Rcpp::Named("reference") = reference),
      Rcpp::Named("Vantrel_backgroundBoundaries") =
          Rcpp::List::create(Rcpp::Named("reference") = reference),
      Rcpp::Named("Vantrel_alignmentFileRun") =
          Rcpp::List::create(Rcpp::Named("reference") = reference),
      Rcpp::Named("Vantrel_alignmentFileWrite") = Rcpp::List::create(
          Rcpp::Named("hitColumns") = names(AlignmentHitParts::kNames, AlignmentHitParts::kCount)));
  return Rcpp::List::create(Rcpp::Named("entries") = entries, Rcpp::Named("parts") = parts);
}

// One call of an entry: its list read into Args, then Body, any exception
// an R error.
template <class Args, SEXP (*Body)(const Args&)>
SEXP enter(SEXP list, const char* entry) {
  BEGIN_RCPP
  return Body(Args(list, entry));
  END_RCPP
}

}  // namespace

#define VANTREL_DEFINE_ENTRY_(name)                                   \
  extern "C" SEXP Vantrel_##name(SEXP args) {                         \
    return enter<name##Args, name##Body>(args, "Vantrel_" #name);     \
  }
VANTREL_ENTRIES(VANTREL_DEFINE_ENTRY_)
#undef VANTREL_DEFINE_ENTRY_
