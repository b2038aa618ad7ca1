# Coordinate convention
#
# Users give 1-based closed coordinates, as GTF/GFF files and Bioconductor
# do: a feature from `start` to `end` covers both bases. UCSC tables (and
# BED files) give 0-based starts with the same ends; their starts move up by
# one on the way in (`zeroBased = TRUE`; for probes, a `chromStart` column
# and every BED file read by readProbes()).
#
# The annotation object keeps its tables in those coordinates too, as users
# see and edit them. The engine works on half-open regions [start, end) and
# tests a probe's start and its end, each as a single position. So, where
# the engine is called (engine_annotation()):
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

#' The layout version of annotation objects whose tables hold 1-based
#' closed coordinates. Objects without `version` come from older builds: their
#' transcript and exon ends are last base + 1, the engine's own.
#' @noRd
annotation_version <- 2L

#' Whether the annotation's tables hold engine (half-open) ends: objects
#' from older builds
#' @noRd
has_engine_ends <- function(annotation) {
  is.null(annotation$version)
}

# The last conversion of each kind of end, so that calls on one annotation
# hand the engine the very same end vectors each time, and the engine's kept
# arrays for that annotation stay valid. identical() on one vector is
# immediate; on another vector of equal values it compares them once.
engine_end_memo <- new.env(parent = emptyenv())

#' Engine ends of a table's closed ends, through the memo
#' @noRd
memo_engine_ends <- function(end, kind) {
  last <- engine_end_memo[[kind]]
  if (!is.null(last) && identical(last$end, end)) {
    return(last$engine)
  }
  engine <- if (is.integer(end) || is.numeric(end)) {
    suppressWarnings(region_end_to_engine(end))
  } else {
    end  # not numbers: the engine names the column
  }
  assign(kind, list(end = end, engine = engine), envir = engine_end_memo)
  engine
}

#' The annotation as the engine takes it: the same object with half-open
#' transcript and exon ends. Every other column stays the very vector it is.
#' @noRd
engine_annotation <- function(annotation) {
  if (has_engine_ends(annotation)) {
    return(annotation)
  }
  tx <- annotation$transcripts
  ex <- annotation$exons
  if (is.list(tx) && !is.null(tx$end)) {
    tx$end <- memo_engine_ends(tx$end, "transcripts")
    annotation$transcripts <- tx
  }
  if (is.list(ex) && !is.null(ex$end)) {
    ex$end <- memo_engine_ends(ex$end, "exons")
    annotation$exons <- ex
  }
  annotation
}
