# annotateByAlignment() into a result file, as `vantrel alignment` writes
# it: the per-probe rows (from the engine's cells) and the per-hit rows
# (from the engine's hits and the per-hit look-ups) go straight into the
# file (src/AlignmentFile.cpp), with no R column of them; the other forms
# (best row, region sets, the per-probe coding context) are made as
# annotateByAlignment() makes them and written by write_table_file(). The
# file's bytes are those of write_table_file() on annotateByAlignment()'s
# result, for every form. Returns `output`.
annotate_alignment_file <- function(probes, alignments, annotation, output, format,
                                    style = "exon-only", as = "data.frame", probeLength = 20L,
                                    threads = 1L, reference = NULL, regions = NULL,
                                    codingContext = FALSE, priority = "engine", level = 5L,
                                    blockRows = 16384L) {
  streamed <- !length(regions) && (identical(as, "hits") ||
                                   (identical(as, "data.frame") && isFALSE(codingContext)))
  if (!streamed) {
    res <- annotateByAlignment(probes, alignments, annotation, format = format, style = style,
                               as = as, probeLength = probeLength, threads = threads,
                               reference = reference, regions = regions,
                               codingContext = codingContext, priority = priority)
    return(write_table_file(res, output, threads = threads, level = level))
  }
  # The checks of annotateByAlignment(), in its order, for the forms written here.
  probes <- check_input_file(probes, "probes")
  alignments <- check_input_file(alignments, "alignments")
  annotation <- check_annotation(annotation)
  format <- as_alignment_format(format)
  style <- pick_option(style, rev(names(mapping_styles)), "style")
  probeLength <- check_probe_length(probeLength)
  threads <- check_threads(threads)
  if (!is.null(reference)) {
    reference <- indexed_reference(check_input_file(reference, "reference"))
    on.exit(unlink(attr(reference, "folder"), recursive = TRUE), add = TRUE)
  }
  check_region_sets(regions, ";")
  check_flag(codingContext, "codingContext")
  best_priority(priority, regions = character())
  hits <- identical(as, "hits")
  facts <- format_facts(format)

  separators <- c(",", ";")
  input <- engine_alignment_input(probes, alignments, format$separators, format_numbers(format))
  engine_ref <- engine_annotation(annotation)
  parts <- engine_reference_parts(engine_ref, separators, default_regions())
  parts$exonLists <- exon_lists_5to3(annotation)
  options <- engine_options(
    style_code(style), FALSE, endShift = end_shift_from_engine(), lazyCells = !hits,
    hits = hits, hitCodes = hits, report = TRUE, commentPrefix = format$skip,
    clampWindows = TRUE, probeLength = probeLength, threads = threads, strictPositions = TRUE,
    reference = if (!is.null(reference)) as.vector(reference), checkFormat = format$name,
    checkLayout = !sam_like_format(format), samFlagField = sam_flag_field(format),
    strand = if (hits) facts$strand, mismatches = if (hits) facts$mismatches,
    cigarField = if (hits) sam_cigar_field(format))
  run <- with_reference_named(reference, engine_alignment_file_run(input, parts, options))
  report_alignment_problems(run$report, run$probenames, annotation$transcripts$TXNAME)
  sink <- file_sink(output, threads, level)
  on.exit(engine_sink_close(sink, FALSE), add = TRUE)
  look <- if (hits) alignment_hit_lookups(engine_ref, parts$exonLists, style, probeLength)
  engine_alignment_file_write(run$result, sink, threads, blockRows, look)
  engine_sink_close(sink, TRUE)
  output
}

# What the per-hit rows of an alignment file need besides the engine's hits
# (see hits_frame() with hit_place_alignment() and hit_context()): the
# reference's strands, exons and 5'-to-3' exon lists for the ranks and the
# genomic places, the transcripts' starts and chromosomes, the coding
# context's look-ups and biotypes, and the header, the per-hit result's
# column names.
alignment_hit_lookups <- function(engine_ref, exonLists, style, probeLength) {
  ctx <- hit_context(engine_ref, exonLists, style,
                     reach = if (probeLength >= 0L) probeLength else NA_integer_)
  tx <- engine_ref$transcripts
  header <- c("probe", "probename", "gene_id", "txname", "loctype", "locnum", "tx_start",
              "tx_end", "tx_strand", "hit_strand", "mismatches", "tx_pos", "feature_rank",
              "feature_count", "chr", "genome_start", "genome_end", "genome_strand",
              "spans_junction", "tx_region", "flank_side", "tx_type",
              engine_ref$geneColumnNames[-1L])
  list(txStrand = as.character(tx$strand), exonStart = as.integer(engine_ref$exons$start),
       exonEnd = as.integer(engine_ref$exons$end), exonLists = exonLists,
       txStart = as.numeric(tx$start), chr = as.character(tx$chr), where = ctx$where,
       ref = context_ref(ctx, "character"), types = as.character(context_types(ctx)),
       header = make.unique(header))
}
