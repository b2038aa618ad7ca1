# Coordinate convention
#
# Users give 1-based closed coordinates, as GTF/GFF files and Bioconductor
# do: a feature from `start` to `end` covers both bases.
#
# The engine works on half-open regions [start, end) and tests a probe's
# start and its end, each as a single position. So:
#   - a region (transcript, exon) keeps its start; its end becomes last + 1;
#   - a probe keeps its start and end as they are (first base, last base);
#   - the transcript "end" the engine reports is the half-open value, so a
#     result's "end" cells are turned back into last bases (value - 1).
# Every conversion of the package goes through the functions below.

#' Engine end of a region given its last base
#' @noRd
region_end_to_engine <- function(end) {
  as.integer(end) + 1L
}

#' Probe positions for the engine: first and last base, unchanged
#' @noRd
probe_to_engine <- function(start, end) {
  list(start = as.integer(start), end = as.integer(end))
}

#' Turn the engine's "end" cells back into last-base coordinates
#'
#' A cell holds one decimal value or several joined by `sep`; NA and empty
#' cells stay as they are. Each distinct cell is converted once (in C++, as
#' equal cells share one R string), so a large result costs little.
#' @param x character vector, the "end" column of an engine result.
#' @param sep the text that joins the values of several mappings in a cell.
#' @noRd
# The engine writes the "end" cells itself, each transcript end plus this
# shift, so the half-open ends come back as last bases.
end_shift_from_engine <- function() {
  -1L
}
