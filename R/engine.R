# Internal wrappers around the native entry points. Exported functions
# validate their input, build the engine's arguments and call one of these;
# nothing else in the package (nor the tests) calls .Call.

#' Default window sizes, in bases
#'
#' @return A named integer vector: promoter half-width around the TSS, flank
#'   added to both transcript ends, and the upstream and downstream reach of
#'   the search window.
#' @noRd
default_regions <- function() {
  c(promoter = 2000L, flank = 10000L, upstream = 10000L, downstream = 10000L)
}

style_code <- function(style) {
  match(style, c("exon-intron", "gene", "exon-only")) - 1L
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

# The location types in the order the package reports them, and the type
# of a probe without hits, from the engine's table: list(types, none).
# Read once, as the package loads (location_types()).
engine_location_types <- function() {
  .Call(Vantrel_locationTypes)
}

# The fields of `text` as the alignment stream cuts them at every character
# of `separators`: list(split, cut), by the engine's two cutters.
engine_cut_fields <- function(text, separators) {
  .Call(Vantrel_cutFields, text, separators)
}

# Tab-separated lines cut into columns (src/FieldColumns.cpp): list(fields
# per line, columns, plain); the columns listed in `numeric` come back as
# numbers, and plain is FALSE when one of their fields was not a plain
# whole number.
engine_cut_columns <- function(lines, numeric) {
  .Call(Vantrel_cutColumns, lines, as.integer(numeric))
}

# The per-hit context columns (src/CodingContext.cpp): list(tx_region,
# flank_side), factors, of the rows `hits` (see hit_context()).
engine_hit_context <- function(hits, where, ref) {
  .Call(Vantrel_hitContext, hits, where, ref)
}

# The GTF/GFF3 reader (src/AnnotationReader.cpp): the file's transcript,
# exon and gene tables in the file's coordinates, and the counts of the
# lines it passed over. `name` is the file as messages show it.
engine_read_annotation <- function(path, format, name) {
  .Call(Vantrel_readAnnotationFile, path, format, name)
}

# locationEnrichment()'s background (src/Background.cpp): per probe length
# (rows) the number of starts on the chromosomes of `groups` (their lengths
# `sizes`) that give exon, intron, gene, promotor, extended and no hit
# (columns), under the style's rule; windows as annotateByLocation() has
# them (clamped at the 32-bit range).
engine_background_counts <- function(annotation, style, regions, overlap, groups, sizes, lengths,
                                     threads = 1L, method = 0L) {
  reference <- list(annotation$transcripts, annotation$groups, annotation$exons,
                    annotation$exonLists, annotation$genes, annotation$geneColumnNames,
                    c(",", ";"), as.integer(regions))
  .Call(Vantrel_backgroundCounts, reference, as.integer(style), isTRUE(overlap),
        as.character(groups), as.numeric(sizes), as.integer(lengths), as.integer(threads),
        as.integer(method))
}

# The regions of one set that each probe hits (src/RegionSets.cpp): `set`
# and `probes` as region_hits() makes them (chromosome codes, engine bounds,
# strand codes); list(hit, ids).
engine_region_overlaps <- function(set, probes, overlap, separator) {
  .Call(Vantrel_regionOverlaps, set$chr, set$start, set$end, set$strand, set$id,
        probes$chr, probes$start, probes$end, probes$strand, isTRUE(overlap),
        as.character(separator))
}

# Each hit row's exon or intron rank in transcript direction
# (src/HitRanks.cpp): list(feature_rank, feature_count). `tx` and `locnum`
# are the per-hit codes; the probe positions are those the engine
# classified, per probe (`probe` indexes them) or per hit (`probe` NULL);
# `transcriptOrder` says the exon lists run 5' to 3' already.
engine_hit_ranks <- function(tx, locnum, probe, start, end, reference, exonLists, overlap,
                             transcriptOrder) {
  .Call(Vantrel_hitRanks, tx, locnum, probe, start, end,
        as.character(reference$transcripts$strand), as.integer(reference$exons$start),
        as.integer(reference$exons$end), exonLists,
        c(as.integer(overlap), as.integer(transcriptOrder)))
}

# A location run's feature_rank, feature_count, tx_region, flank_side and
# tx_type in one walk over its hit rows (src/HitColumns.cpp): `codes` the
# per-hit codes, `start`, `end` the probes as the engine classified them,
# `where` and `ref` as engine_hit_context() takes them, `types` the
# transcripts' biotypes for a character tx_type (NULL: a factor from ref's
# typeCodes).
engine_location_hit_columns <- function(codes, start, end, reference, overlap, where, ref,
                                        types) {
  .Call(Vantrel_locationHitColumns, codes$tx, codes$loctype, codes$locnum, codes$probe,
        as.character(reference$transcripts$strand), as.integer(reference$exons$start),
        as.integer(reference$exons$end), reference$exonLists, start, end, isTRUE(overlap),
        where, ref, types)
}

# The genomic place of hits on transcript positions `txPos` to `txPos` +
# `reach` through exon lists that run 5' to 3' (src/HitRanks.cpp):
# list(genome_start, genome_end, genome_strand (codes 1 "+", 2 "-"),
# spans_junction).
engine_hit_genome <- function(tx, txPos, reach, hitStrand, reference, exonLists) {
  .Call(Vantrel_hitGenome, tx, txPos, reach, hitStrand,
        as.character(reference$transcripts$strand), as.integer(reference$exons$start),
        as.integer(reference$exons$end), exonLists)
}
