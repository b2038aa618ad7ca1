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
#' cells stay as they are. Each distinct cell is converted once, so a large
#' result with few distinct transcripts costs little.
#' @param x character vector, the "end" column of an engine result.
#' @param sep the text that joins the values of several mappings in a cell.
#' @noRd
end_cells_from_engine <- function(x, sep) {
  if (length(x) == 0L) {
    return(x)
  }
  u <- unique(x)
  conv <- u
  ok <- !is.na(u) & nzchar(u)
  multi <- ok & grepl(sep, u, fixed = TRUE)
  single <- ok & !multi
  conv[single] <- shift_decimal(u[single])
  if (any(multi)) {
    conv[multi] <- shift_joined(u[multi], sep)
  }
  conv[match(x, u)]
}

# Cells of several values: split, shift, and join again piece by piece (one
# vectorised paste per position in the cell rather than one call per cell).
shift_joined <- function(cells, sep) {
  parts <- strsplit(cells, sep, fixed = TRUE)
  # strsplit drops a trailing empty piece; the engine never writes an empty
  # coordinate, so every piece is a number.
  len <- lengths(parts)
  vals <- shift_decimal(unlist(parts, use.names = FALSE))
  owner <- rep.int(seq_along(parts), len)
  pos <- sequence(len)
  o <- order(pos, method = "radix")
  last <- cumsum(tabulate(pos))
  out <- character(length(cells))
  for (j in seq_along(last)) {
    idx <- o[(if (j == 1L) 1L else last[j - 1L] + 1L):last[j]]
    who <- owner[idx]
    out[who] <- if (j == 1L) vals[idx] else paste0(out[who], sep, vals[idx])
  }
  out
}

shift_decimal <- function(v) {
  # as.character() of an integer never uses scientific notation
  as.character(as.integer(v) - 1L)
}
