# annotateByAlignment() into a result file, as `vantrel alignment` writes
# it: the per-probe rows go from the engine's cells straight into the file
# (src/AlignmentFile.cpp), with no R column of them; the other forms (per
# hit, best row, region sets, coding context) are made as annotateByAlignment()
# makes them and written by write_table_file(). The file's bytes are those of
# write_table_file() on annotateByAlignment()'s result, for every form.
# Returns `output`.
annotate_alignment_file <- function(probes, alignments, annotation, output, format,
                                    style = "exon-only", as = "data.frame", probeLength = 20L,
                                    threads = 1L, reference = NULL, regions = NULL,
                                    codingContext = FALSE, priority = "engine", level = 5L,
                                    blockRows = 16384L) {
  if (!identical(as, "data.frame") || length(regions) || isTRUE(codingContext)) {
    res <- annotateByAlignment(probes, alignments, annotation, format = format, style = style,
                               as = as, probeLength = probeLength, threads = threads,
                               reference = reference, regions = regions,
                               codingContext = codingContext, priority = priority)
    return(write_table_file(res, output, threads = threads, level = level))
  }
  # The checks of annotateByAlignment(), in its order, for the per-probe form.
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
  best_priority(priority, regions = character())

  separators <- c(",", ";")
  input <- engine_alignment_input(probes, alignments, format$separators, format_numbers(format))
  engine_ref <- engine_annotation(annotation)
  parts <- engine_reference_parts(engine_ref, separators, default_regions())
  parts$exonLists <- exon_lists_5to3(annotation)
  options <- engine_options(
    style_code(style), FALSE, endShift = end_shift_from_engine(), lazyCells = TRUE,
    report = TRUE, commentPrefix = format$skip, clampWindows = TRUE, probeLength = probeLength,
    threads = threads, strictPositions = TRUE,
    reference = if (!is.null(reference)) as.vector(reference), checkFormat = format$name,
    checkLayout = !sam_like_format(format), samFlagField = sam_flag_field(format))
  run <- with_reference_named(reference, engine_alignment_file_run(input, parts, options))
  report_alignment_problems(run$report, run$probenames, annotation$transcripts$TXNAME)
  sink <- file_sink(output, threads, level)
  on.exit(engine_sink_close(sink, FALSE), add = TRUE)
  engine_alignment_file_write(run$result, sink, threads, blockRows)
  engine_sink_close(sink, TRUE)
  output
}
