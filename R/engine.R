# Internal wrappers around the native entry points. Exported functions
# validate their input, build the engine's arguments and call one of these;
# nothing else in the package (nor the tests) calls .Call.
#
# Apart from the three runs (engine_call()), every entry takes one named
# list, built here by one function per entry; the engine reads it by name
# (src/Entries.h lists the names), and a name it does not know, or one it
# misses, is an error naming the entry and the argument.

#' Default window sizes, in bases
#'
#' @return A named integer vector: promoter half-width around the TSS, flank
#'   added to both transcript ends, and the upstream and downstream reach of
#'   the search window.
#' @noRd
default_regions <- function() {
  c(promoter = 2000L, flank = 10000L, upstream = 10000L, downstream = 10000L)
}

# The mapping styles, named as the R functions take them, with the engine's
# code of each (STYLE_* in src/RunOptions.h); the first is annotateByLocation()'s
# default, and annotateByAlignment() offers them the other way round.
mapping_styles <- c("exon-intron" = 0L, gene = 1L, "exon-only" = 2L)

style_code <- function(style) {
  unname(mapping_styles[match(style, names(mapping_styles))])
}

# The options list: mapping style and trace first, then the named options
# that are set. endShift moves every reported transcript end; lazyCells makes
# the result's cells when R first reads them (see src/LazyCells.cpp);
# records runs the Mapping-record operations; hits returns one row per probe
# and transcript hit (typed columns) instead of the per-probe cells; report hands back what the run
# passed over as the attribute "report" instead of printing it;
# commentPrefix names the alignment lines to pass over unread; clampWindows
# holds window bounds beyond the 32-bit range at its ends; overlap makes a
# probe hit a region when any of its bases lies in it (the "overlap" rule)
# instead of when one of its two ends does; nearest appends each probe's
# nearest TSS (location runs: nearest_gene, nearest_txname, distance_to_tss);
# strand and mismatches (mode, 0-based fields; see format_facts()) say where
# per-hit alignment results read those; probeLength is the reach from an
# alignment's start to the probe end tested (-1: each probe's own sequence
# length less one); threads is the number of worker threads of the
# alignment stream and threadBlock the bytes of lines each takes at a time;
# strictPositions makes an alignment position that is not a plain whole
# number an error naming the line, instead of reading its leading digits;
# reference is the transcript FASTA that restores what a CRAM alignment file
# leaves to its reference (its .fai index must sit beside it or be
# writable there); checkFormat (the layout's name) makes alignment input
# that cannot be right an error (a probe file without header lines; with
# checkLayout, SAM lines under a layout that does not read SAM's columns);
# samFlagField is the 0-based field of a SAM FLAG, whose bit 0x4 makes a
# line no alignment, and cigarField that of a SAM CIGAR, from which per-hit
# results read the bases an alignment covers. Options left at their
# defaults are left out, so the engine sees the plain options.
engine_options <- function(style, verbose, endShift = 0L, lazyCells = FALSE,
                           records = FALSE, hits = FALSE, hitCodes = FALSE, report = FALSE,
                           commentPrefix = NA_character_, strand = NULL, mismatches = NULL,
                           probeLength = 20L, clampWindows = FALSE, overlap = FALSE,
                           nearest = FALSE, threads = 1L, threadBlock = NULL,
                           strictPositions = FALSE, reference = NULL, checkFormat = NULL,
                           checkLayout = FALSE, samFlagField = NULL, cigarField = NULL) {
  opts <- list(c(as.numeric(style), if (isTRUE(verbose)) 1 else 0))
  if (endShift != 0L) opts$endShift <- as.integer(endShift)
  if (isTRUE(lazyCells)) opts$lazyCells <- TRUE
  if (isTRUE(records)) opts$records <- TRUE
  if (isTRUE(hits)) opts$hits <- TRUE
  if (isTRUE(hitCodes)) opts$hitCodes <- TRUE
  if (isTRUE(report)) opts$report <- TRUE
  if (isTRUE(clampWindows)) opts$clampWindows <- TRUE
  if (isTRUE(overlap)) opts$overlap <- TRUE
  if (isTRUE(nearest)) opts$nearest <- TRUE
  if (!is.na(commentPrefix) && nzchar(commentPrefix)) opts$commentPrefix <- commentPrefix
  if (!is.null(strand) && strand[1] != 0) opts$strand <- as.numeric(strand)
  if (!is.null(mismatches) && mismatches[1] != 0) opts$mismatches <- as.numeric(mismatches)
  if (probeLength != 20L) opts$probeLength <- as.integer(probeLength)
  if (threads != 1L) opts$threads <- as.integer(threads)
  if (!is.null(threadBlock)) opts$threadBlock <- as.numeric(threadBlock)
  if (isTRUE(strictPositions)) opts$strictPositions <- TRUE
  if (!is.null(reference)) opts$reference <- reference
  if (!is.null(checkFormat)) opts$checkFormat <- as.character(checkFormat)
  if (isTRUE(checkLayout)) opts$checkLayout <- TRUE
  if (!is.null(samFlagField)) opts$samFlagField <- as.numeric(samFlagField)
  if (!is.null(cigarField)) opts$cigarField <- as.numeric(cigarField)
  opts
}

# The one caller of the entry points: `entry` picks the location run, the
# alignment run or the location run through the full scan of every group;
# the ten arguments go on as they are, in the engine's order.
engine_call <- function(entry, input, transcripts, groups, exons, exonLists, genes,
                        geneColumnNames, separators, regions, options) {
  # Each .Call names its routine, so that R CMD check can match it with the
  # registered one.
  switch(entry,
         location = .Call(Vantrel_annotateByLocation, input, transcripts, groups, exons,
                          exonLists, genes, geneColumnNames, separators, regions, options),
         alignment = .Call(Vantrel_annotateByAlignment, input, transcripts, groups, exons,
                           exonLists, genes, geneColumnNames, separators, regions, options),
         scan = .Call(Vantrel_annotateByLocationScan, input, transcripts, groups, exons,
                      exonLists, genes, geneColumnNames, separators, regions, options),
         stop("internal error: no engine entry point ", entry, call. = FALSE))
}

# A run on an annotation object. `...` are engine_options() arguments.
engine_run <- function(entry, input, annotation, style, regions, separators = c(",", ";"),
                       verbose = FALSE, exonLists = annotation$exonLists, ...) {
  engine_call(entry, input, annotation$transcripts, annotation$groups, annotation$exons,
              exonLists, annotation$genes, annotation$geneColumnNames,
              as.character(separators), as.integer(regions),
              engine_options(style, verbose, ...))
}

# The alignment variant's input: five texts (the probe FASTA, the alignment
# file, an unused slot, the characters that separate the alignment file's
# fields, an unused slot) and seven numbers (0-based filter, probe,
# transcript and position fields, the filter limit, the position offset, an
# unused slot; see format_numbers()).
engine_alignment_input <- function(probes, alignments, separators, numbers) {
  list(c(probes, alignments, "", separators, ""), c(as.numeric(numbers), 0))
}

engine_location <- function(probes, annotation, style, regions, ...) {
  engine_run("location", probes, annotation, style, regions, ...)
}

engine_alignment <- function(input, annotation, style, regions, ...) {
  engine_run("alignment", input, annotation, style, regions, ...)
}

# The result list without its "report" attribute, and the report: what the
# engine passed over (unknown groups, probes and transcripts, in the order
# met) and the number of alignment lines that passed the filter.
engine_report <- function(res) {
  report <- attr(res, "report", exact = TRUE)
  attr(res, "report") <- NULL
  list(result = res, report = report)
}

# The reference as the entries that read one take it (the runs' tables
# and settings, by name): `annotation` an engine annotation.
engine_reference_parts <- function(annotation, separators, regions) {
  list(transcripts = annotation$transcripts, groups = annotation$groups,
       exons = annotation$exons, exonLists = annotation$exonLists, genes = annotation$genes,
       geneColumnNames = annotation$geneColumnNames, separators = as.character(separators),
       regions = as.integer(regions))
}

# The location types in the order the package reports them, and the type
# of a probe without hits, from the engine's table: list(types, none).
# Read once, as the package loads (location_types()).
engine_location_types <- function() {
  .Call(Vantrel_locationTypes, list())
}

# The fields of `text` as the alignment stream cuts them at every character
# of `separators`: list(split, cut), by the engine's two cutters.
engine_cut_fields <- function(text, separators) {
  .Call(Vantrel_cutFields, list(text = text, separators = separators))
}

# Tab-separated lines cut into columns (src/FieldColumns.cpp): list(fields
# per line, columns, plain); the columns listed in `numeric` come back as
# numbers, and plain is FALSE when one of their fields was not a plain
# whole number.
engine_cut_columns <- function(lines, numeric) {
  .Call(Vantrel_cutColumns, list(lines = lines, numeric = as.integer(numeric)))
}

# The per-hit context columns (src/CodingContext.cpp): list(tx_region,
# flank_side), factors, of the rows `hits` (see hit_context()).
engine_hit_context <- function(hits, where, ref) {
  .Call(Vantrel_hitContext, list(hits = hits, where = where, ref = ref))
}

# The GTF/GFF3 reader (src/AnnotationReader.cpp): the file's transcript,
# exon and gene tables in the file's coordinates, and the counts of the
# lines it passed over. `name` is the file as messages show it.
engine_read_annotation <- function(path, format, name) {
  .Call(Vantrel_readAnnotationFile, list(path = path, format = format, name = name))
}

# `pool[at]` as a character column read through the integer codes `at`
# (src/LazyCells.cpp); NULL when the two are not plain vectors.
engine_coded_text <- function(pool, at) {
  .Call(Vantrel_codedText, list(pool = pool, at = at))
}

# locationEnrichment()'s background (src/Background.cpp): per probe length
# (rows) the number of starts on the chromosomes of `groups` (their lengths
# `sizes`) that give exon, intron, gene, promotor, extended and no hit
# (columns), under the style's rule; windows as annotateByLocation() has
# them (clamped at the 32-bit range).
engine_background_counts <- function(annotation, style, regions, overlap, groups, sizes, lengths,
                                     threads = 1L, method = 0L) {
  .Call(Vantrel_backgroundCounts, list(
    reference = engine_reference_parts(annotation, c(",", ";"), regions),
    style = as.integer(style), overlap = isTRUE(overlap), groups = as.character(groups),
    sizes = as.numeric(sizes), lengths = as.integer(lengths), threads = as.integer(threads),
    method = as.integer(method)))
}

# The background of best rows (src/Background.cpp): per probe length the
# number of starts whose probe gets each class of the best-row choice
# (`rules`, as best_hits() gives them), with the coding context `where` and
# `contextRef` and the region sets `sets` that count.
engine_best_background <- function(annotation, regions, style, overlap, groups, lengths,
                                          threads, method, rules, where, contextRef, sets) {
  .Call(Vantrel_bestBackgroundCounts, list(
    reference = engine_reference_parts(annotation, c(",", ";"), regions),
    style = as.integer(style), overlap = isTRUE(overlap), groups = groups,
    lengths = as.integer(lengths), threads = as.integer(threads), method = as.integer(method),
    rules = rules, where = where, contextRef = contextRef, sets = sets))
}

# The engine's boundaries of the background of best rows on the chromosomes
# of `groups` (src/Background.cpp; see "the background of best rows" in
# R/enrichment.R).
engine_background_boundaries <- function(annotation, style, regions, groups) {
  .Call(Vantrel_backgroundBoundaries, list(
    reference = engine_reference_parts(annotation, c(",", ";"), regions),
    style = as.integer(style), groups = as.character(groups)))
}

# The regions of one set that each probe hits (src/RegionSets.cpp): `set`
# and `probes` as region_hits() makes them (chromosome codes, engine bounds,
# strand codes); list(hit, ids).
engine_region_overlaps <- function(set, probes, overlap, separator) {
  .Call(Vantrel_regionOverlaps, list(
    setChr = set$chr, setStart = set$start, setEnd = set$end, setStrand = set$strand,
    setIds = set$id, probeChr = probes$chr, probeStart = probes$start, probeEnd = probes$end,
    probeStrand = probes$strand, overlap = isTRUE(overlap), separator = as.character(separator)))
}

# Each hit row's exon or intron rank in transcript direction
# (src/HitRanks.cpp): list(feature_rank, feature_count). `tx` and `locnum`
# are the per-hit codes; the probe positions are those the engine
# classified, per probe (`probe` indexes them) or per hit (`probe` NULL);
# `transcriptOrder` says the exon lists run 5' to 3' already.
engine_hit_ranks <- function(tx, locnum, probe, start, end, reference, exonLists, overlap,
                             transcriptOrder) {
  .Call(Vantrel_hitRanks, list(
    tx = tx, locnum = locnum, probe = probe, probeStart = start, probeEnd = end,
    txStrand = as.character(reference$transcripts$strand),
    exonStart = as.integer(reference$exons$start), exonEnd = as.integer(reference$exons$end),
    exonLists = exonLists, overlap = isTRUE(as.logical(overlap)),
    transcriptOrder = isTRUE(as.logical(transcriptOrder))))
}

# A location run's feature_rank, feature_count, tx_region, flank_side and
# tx_type in one walk over its hit rows (src/HitColumns.cpp): `codes` the
# per-hit codes, `start`, `end` the probes as the engine classified them,
# `where` and `ref` as engine_hit_context() takes them, `types` the
# transcripts' biotypes for a character tx_type (NULL: a factor from ref's
# typeCodes).
engine_location_hit_columns <- function(codes, start, end, reference, overlap, where, ref,
                                        types) {
  .Call(Vantrel_locationHitColumns, list(
    tx = codes$tx, loctype = codes$loctype, locnum = codes$locnum, probe = codes$probe,
    txStrand = as.character(reference$transcripts$strand),
    exonStart = as.integer(reference$exons$start), exonEnd = as.integer(reference$exons$end),
    exonLists = reference$exonLists, probeStart = start, probeEnd = end,
    overlap = isTRUE(overlap), where = where, ref = ref, types = types))
}

# The genomic place of hits on transcript positions `txPos` to `txPos` +
# `reach` through exon lists that run 5' to 3' (src/HitRanks.cpp):
# list(genome_start, genome_end, genome_strand (codes 1 "+", 2 "-"),
# spans_junction).
engine_hit_genome <- function(tx, txPos, reach, hitStrand, reference, exonLists) {
  .Call(Vantrel_hitGenome, list(
    tx = tx, txPos = txPos, reach = reach, hitStrand = hitStrand,
    txStrand = as.character(reference$transcripts$strand),
    exonStart = as.integer(reference$exons$start), exonEnd = as.integer(reference$exons$end),
    exonLists = exonLists))
}

# The best hit row of each probe (src/BestRows.cpp), from the per-hit codes
# and the priority's ranks (see best_rows()).
engine_best_hits <- function(probe, tx, loctype, region, side, strand, strandPlus, txStart,
                             txEnd, lo, hi, perProbe, typeRank, regionRank, sideRank, binEdges,
                             binRank, nProbes) {
  .Call(Vantrel_bestHits, list(
    probe = probe, tx = tx, loctype = loctype, region = region, side = side, strand = strand,
    strandPlus = strandPlus, txStart = txStart, txEnd = txEnd, lo = lo, hi = hi,
    perProbe = perProbe, typeRank = typeRank, regionRank = regionRank, sideRank = sideRank,
    binEdges = binEdges, binRank = binRank, nProbes = nProbes))
}

# The annotation text of each best row (src/BestRows.cpp; see
# annotation_text()).
engine_best_annotation <- function(cls, kind, label, regionIds, row, txCode, txLevels, geneCode,
                                   geneLevels, rank, count) {
  .Call(Vantrel_bestAnnotation, list(
    cls = cls, kind = kind, label = label, regionIds = regionIds, row = row, txCode = txCode,
    txLevels = txLevels, geneCode = geneCode, geneLevels = geneLevels, rank = rank,
    count = count))
}

# The files of annotateFile() (src/FileStreams.cpp, src/TableWriter.cpp,
# src/TabixIndex.cpp). A source reads the lines of a file (plain, gzip or
# BGZF; "-" is stdin) on `threads` threads; `name` is the file as messages
# show it.
engine_source_open <- function(path, name, threads) {
  .Call(Vantrel_sourceOpen, list(path = path, name = name, threads = as.integer(threads)))
}

# The next `n` lines of an open source (fewer at its end, none after it).
engine_source_lines <- function(source, n) {
  .Call(Vantrel_sourceLines, list(source = source, n = as.integer(n)))
}

engine_source_close <- function(source) {
  .Call(Vantrel_sourceClose, list(source = source))
}

# A writer of `path` ("-" is stdout; `name` as messages show it), BGZF at
# compression `level` when `gzip`; closed with engine_sink_close(), which
# puts the file in place when `commit`.
engine_sink_open <- function(path, name, gzip, threads, level) {
  .Call(Vantrel_sinkOpen, list(path = path, name = name, gzip = gzip,
                               threads = as.integer(threads), level = as.integer(level)))
}

# Writes the rows of the text columns `cols` (a character `cols`: one header
# line) to an open sink, each after the input line `lead[rows[i]]` (every
# line in order when `rows` is NULL) padded to `width` fields.
engine_sink_write_rows <- function(sink, cols, lead, rows, width) {
  .Call(Vantrel_sinkWriteRows, list(sink = sink, cols = cols, lead = lead, rows = rows,
                                    width = width))
}

# Writes a table's columns to an open sink, on `threads` threads,
# `blockRows` rows at a time each.
engine_sink_write_table <- function(sink, cols, threads, blockRows) {
  .Call(Vantrel_sinkWriteTable, list(sink = sink, cols = cols, threads = as.integer(threads),
                                     blockRows = as.integer(blockRows)))
}

engine_sink_close <- function(sink, commit) {
  .Call(Vantrel_sinkClose, list(sink = sink, commit = commit))
}

# Makes the sink's file get a tabix index once it is closed with commit.
engine_sink_index_on_close <- function(sink, columns, zeroBased, skip, threads) {
  .Call(Vantrel_sinkIndexOnClose, list(sink = sink, columns = columns, zeroBased = zeroBased,
                                       skip = skip, threads = threads))
}

# Whether the paths `a` and `b` name the same file.
engine_same_file <- function(a, b) {
  .Call(Vantrel_sameFile, list(a = a, b = b))
}

# What sits at `path`, without following a symlink: "none", "file",
# "folder", "symlink", "fifo", "device" or "other".
engine_path_kind <- function(path) {
  .Call(Vantrel_pathKind, list(path = path))
}

# Annotates the probe lines of the open source `source` into the open sink
# `sink` in the engine (StreamRun.cpp): `prefix` the lines read from
# it already, `reference` as engine_reference_parts() gives it, `options`
# engine_options(), `settings` the stream's own (format, shown, chunkSize,
# progress, strandSpecific, autoStyle, cellSeparator, index, threads,
# knownChr, leadNames, annoNames), `hitColumns` the per-hit columns'
# look-ups (txStrand, exonStart, exonEnd, exonLists, overlap, where, ref,
# types; NULL: none).
engine_annotate_stream <- function(source, sink, prefix, reference, options, settings,
                                   hitColumns) {
  .Call(Vantrel_annotateStream, list(source = source, sink = sink, prefix = prefix,
                                     reference = reference, options = options,
                                     settings = settings, hitColumns = hitColumns))
}

# The stream's chunks on BiocParallel workers (StreamRun.cpp): this
# session opens the tasks over `source` and `sink`, takes each next task
# (at most `most` probes), hands each mapped task's rows back in input
# order and ends the run, which gives what annotateStream gives; a worker
# opens a mapper once (the arguments of annotateStream) and maps tasks.
engine_stream_tasks_open <- function(source, sink, prefix, options, settings) {
  .Call(Vantrel_streamTasksOpen, list(source = source, sink = sink, prefix = prefix,
                                      options = options, settings = settings))
}
engine_stream_task_next <- function(tasks, most) {
  .Call(Vantrel_streamTaskNext, list(tasks = tasks, most = as.numeric(most)))
}
engine_stream_task_take <- function(tasks, done) {
  .Call(Vantrel_streamTaskTake, list(tasks = tasks, done = done))
}
engine_stream_tasks_end <- function(tasks) {
  .Call(Vantrel_streamTasksEnd, list(tasks = tasks))
}
engine_stream_mapper_open <- function(reference, options, settings, hitColumns) {
  .Call(Vantrel_streamMapperOpen, list(reference = reference, options = options,
                                       settings = settings, hitColumns = hitColumns))
}
engine_stream_task_map <- function(mapper, task) {
  .Call(Vantrel_streamTaskMap, list(mapper = mapper, task = task))
}

# Part files beside outputs (src/PartFiles.cpp): the signal handlers that
# remove them (on or off), a part file of `path` (`arg` names the argument in
# messages): list(handle, its path), closed into place when `commit`.
engine_part_signals <- function(on) {
  .Call(Vantrel_partSignals, list(on = on))
}

engine_part_open <- function(path, arg) {
  .Call(Vantrel_partOpen, list(path = path, arg = arg))
}

engine_part_close <- function(part, commit, arg) {
  .Call(Vantrel_partClose, list(part = part, commit = commit, arg = arg))
}

# Whether the file `path` is one whole gzip stream (it inflates to its end).
engine_gzip_complete <- function(path) {
  .Call(Vantrel_gzipComplete, list(path = path))
}

# This process's pid and start time (src/ParentWatch.cpp), and the watch
# that ends a worker when the process of `stamp` is gone.
engine_process_stamp <- function() {
  .Call(Vantrel_processStamp, list())
}

engine_watch_parent <- function(stamp) {
  .Call(Vantrel_watchParent, list(stamp = stamp))
}

# The engine's table of the entries that take a named list (src/Entries.h):
# list(entries, parts): per entry ("Vantrel_<name>") the names of its
# arguments; per entry whose arguments hold named lists, the names of each.
engine_entry_arguments <- function() {
  .Call(Vantrel_entryArguments, list())
}

# The entry `entry` (its registered name) called with the list `args` as it
# is: for the tests of the boundary itself. (Through do.call, as the entry
# is only known when called.)
engine_entry_call <- function(entry, args) {
  do.call(.Call, list(getNativeSymbolInfo(entry, "Vantrel"), args))
}

# The alignment run into a result file (src/AlignmentFile.cpp), in two
# steps: the run, on `input`, the reference (engine_reference_parts()) and
# `options` (engine_options(), lazy per-probe cells, the report as data),
# gives list(result = a handle of its cells, report, probenames: the probe
# names when the run met probes the FASTA lacks); the write puts the
# handle's header and rows into an open sink, on `threads` threads,
# `blockRows` rows at a time each; per-hit rows with the look-ups
# `hitColumns` (alignment_hit_lookups(); NULL for per-probe rows), and
# per-probe rows with the column tx_region when `codingHits` is the handle
# of a per-hit run of the same files (hitColumns its look-ups), its cells
# joined by `separators`.
engine_alignment_file_run <- function(input, reference, options) {
  .Call(Vantrel_alignmentFileRun, list(input = input, reference = reference, options = options))
}
engine_alignment_file_write <- function(result, sink, threads, blockRows, hitColumns = NULL,
                                        codingHits = NULL, separators = c(",", ";")) {
  .Call(Vantrel_alignmentFileWrite, list(result = result, sink = sink,
                                         threads = as.integer(threads),
                                         blockRows = as.integer(blockRows),
                                         hitColumns = hitColumns, codingHits = codingHits,
                                         separators = as.character(separators)))
}
