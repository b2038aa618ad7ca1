# Internal wrappers around the native entry points. Exported functions
# validate their input, build the engine's arguments and call one of these;
# nothing else in the package calls .Call.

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

# endShift moves every reported transcript end; lazyCells makes the result's
# cells when R first reads them (see src/LazyCells.cpp). Both are left out
# of the list unless set, so the engine sees the plain options by default.
engine_options <- function(style, verbose, endShift = 0L, lazyCells = FALSE) {
  opts <- list(c(as.numeric(style), if (isTRUE(verbose)) 1 else 0))
  if (endShift != 0L) {
    opts$endShift <- as.integer(endShift)
  }
  if (isTRUE(lazyCells)) {
    opts$lazyCells <- TRUE
  }
  opts
}

engine_location <- function(probes, annotation, style, regions,
                            separators = c(",", ";"), verbose = FALSE, endShift = 0L,
                            lazyCells = FALSE) {
  .Call(Vantrel_annotateByLocation, probes,
        annotation$transcripts, annotation$groups, annotation$exons,
        annotation$exonLists, annotation$genes, annotation$geneColumnNames,
        as.character(separators), as.integer(regions),
        engine_options(style, verbose, endShift, lazyCells))
}

engine_alignment <- function(input, annotation, style, regions,
                             separators = c(",", ";"), verbose = FALSE,
                             exonLists = annotation$exonLists, endShift = 0L,
                             lazyCells = FALSE) {
  .Call(Vantrel_annotateByAlignment, input,
        annotation$transcripts, annotation$groups, annotation$exons,
        exonLists, annotation$genes, annotation$geneColumnNames,
        as.character(separators), as.integer(regions),
        engine_options(style, verbose, endShift, lazyCells))
}

# The GTF/GFF3 reader (src/AnnotationReader.cpp): the file's transcript,
# exon and gene tables in the file's coordinates, and the counts of the
# lines it passed over. `name` is the file as messages show it.
engine_read_annotation <- function(path, format, name) {
  .Call(Vantrel_readAnnotationFile, path, format, name)
}
