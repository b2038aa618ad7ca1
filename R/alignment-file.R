# annotateByAlignment() into a result file, as `vantrel alignment` writes
# it: the per-probe rows (from the engine's cells; their coding context
# from the hits of a second run), and the per-hit rows (from the engine's
# hits and the per-hit look-ups) go straight into the file
# (src/AlignmentFile.cpp), with no R column of them; the other forms (best
# row, region sets) are made as annotateByAlignment() makes them and
# written by write_table_file(). The file's bytes are those of
# write_table_file() on annotateByAlignment()'s result, for every form.
# Returns `output`.
annotate_alignment_file <- function(probes, alignments, annotation, output, format,
                                    style = "exon-only", as = "data.frame", probeLength = 20L,
                                    threads = 1L, reference = NULL, regions = NULL,
                                    codingContext = FALSE, priority = "engine", level = 5L,
                                    blockRows = 16384L) {
  streamed <- !length(regions) && as %in% c("data.frame", "hits")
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
  codingContext <- check_flag(codingContext, "codingContext")
  best_priority(priority, regions = character())
  hits <- identical(as, "hits")
  facts <- format_facts(format)
  # The per-probe coding context comes from the hits of a second run over
  # the same files.
  coding <- !hits && codingContext
  if (coding) {
    if (is.null(annotation$transcripts$cds_start)) {
      abort("`codingContext = TRUE` needs the coding bounds of the transcripts, and ",
            "`annotation` has none (columns cds_start, cds_end): read it from a GTF or GFF3 ",
            "file with CDS lines, or give them to makeAnnotation()")
    }
    if (probeLength < 0L) {
      abort("`codingContext = TRUE` needs `probeLength` as a number of bases: with ",
            "\"sequence\" the probes' lengths are not known to the coding parts")
    }
    spooled <- rereadable_files(c(probes = probes, alignments = alignments))
    if (!is.null(attr(spooled, "folder"))) {
      on.exit(unlink(attr(spooled, "folder"), recursive = TRUE), add = TRUE)
    }
    probes <- spooled[["probes"]]
    alignments <- spooled[["alignments"]]
  }

  separators <- c(",", ";")
  input <- engine_alignment_input(probes, alignments, format$separators, format_numbers(format))
  engine_ref <- engine_annotation(annotation)
  parts <- engine_reference_parts(engine_ref, separators, default_regions())
  parts$exonLists <- exon_lists_5to3(annotation)
  run_on <- function(per_hit) {
    options <- engine_options(
      style_code(style), FALSE, endShift = end_shift_from_engine(), lazyCells = !per_hit,
      hits = per_hit, hitCodes = per_hit, report = TRUE, commentPrefix = format$skip,
      clampWindows = TRUE, probeLength = probeLength, threads = threads, strictPositions = TRUE,
      reference = if (!is.null(reference)) as.vector(reference), checkFormat = format$name,
      checkLayout = !sam_like_format(format), samFlagField = sam_flag_field(format),
      strand = if (per_hit) facts$strand, mismatches = if (per_hit) facts$mismatches,
      cigarField = if (per_hit) sam_cigar_field(format))
    with_reference_named(reference, engine_alignment_file_run(input, parts, options))
  }
  run <- run_on(hits)
  report_alignment_problems(run$report, run$probenames, annotation$transcripts$TXNAME)
  second <- if (coding) run_on(TRUE)$result
  look <- if (hits || coding) alignment_hit_lookups(engine_ref, parts$exonLists, style, probeLength)
  sink <- file_sink(output, threads, level)
  on.exit(engine_sink_close(sink, FALSE), add = TRUE)
  engine_alignment_file_write(run$result, sink, threads, blockRows, look, second, separators)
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
