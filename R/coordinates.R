# Coordinate convention
#
# Users give 1-based closed coordinates, as GTF/GFF files and Bioconductor
# do: a feature from `start` to `end` covers both bases. UCSC tables (and
# BED files) give 0-based starts with the same ends; their starts move up by
# one on the way in (`zeroBased = TRUE`; for probes, a `chromStart` column
# and every BED file read by readProbes()).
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

#' The shift the engine adds to every transcript end it writes, so that its
#' half-open ends come back as last bases
#' @noRd
end_shift_from_engine <- function() {
  -1L
}

#' What a start moves by on the way to 1-based coordinates: one for 0-based
#' (UCSC) starts, none for 1-based ones
#' @noRd
start_shift_to_one_based <- function(zeroBased) {
  if (zeroBased) 1 else 0
}

#' Numeric starts moved by `shift`; anything else is left for the checks to
#' report in the user's terms
#' @noRd
shifted <- function(x, shift) {
  if (is.numeric(x)) x + shift else x
}
