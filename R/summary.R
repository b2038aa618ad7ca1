# Location types from the most to the least specific. A probe whose
# "loctype" cell holds several types (one per location it hits) is counted
# once, under the first of them in this order.
location_priority <- c("exon", "intron", "gene", "promotor", "extended", "intragenic")

# Tally of probes by their most specific location type. Cells that hold no
# known type (an empty cell: a row the engine never wrote) count as
# "unannotated", shown only when there are such probes.
location_counts <- function(loctype, sep) {
  u <- unique(loctype)
  parts <- strsplit(ifelse(is.na(u), "", u), sep, fixed = TRUE)
  rank <- vapply(parts, function(types) {
    r <- match(types, location_priority)
    if (all(is.na(r))) NA_integer_ else min(r, na.rm = TRUE)
  }, integer(1))
  best <- rank[match(loctype, u)]
  levels <- location_priority
  if (anyNA(best)) {
    levels <- c(levels, "unannotated")
    best[is.na(best)] <- length(levels)
  }
  counts <- tabulate(best, length(levels))
  names(counts) <- levels
  counts
}

result_separator <- function(x) {
  sep <- attr(x, "separators")
  if (is.character(sep) && length(sep) == 2L) sep[2L] else ";"
}

#' Tally annotated probes by location type
#'
#' Counts the probes of an [annotateByLocation()] result by location type.
#' A probe that hits several locations is counted once, under the most
#' specific of its types, in this order: "exon", "intron", "gene",
#' "promotor", "extended", "intragenic". Probes with an empty `loctype`
#' (rows the engine left unwritten) are counted as "unannotated".
#'
#' @param object a result of [annotateByLocation()] or [annotateByAlignment()];
#'   per hit (`as = "hits"`), each probe is counted once in the same way.
#' @param separator the text that joins the types within a cell; by default
#'   the second separator of the annotation call.
#' @param ... not used.
#' @return A `table` of probe counts, one per location type, in the order
#'   above; `as.data.frame()` turns it into a data frame of `Var1` and
#'   `Freq`, and `[` and `names()` work as on a named vector.
#' @seealso [plotLocations()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' res <- annotateByLocation(probes, readAnnotation(gtf))
#' summary(res)
#' @export
summary.vantrel_result <- function(object, separator = result_separator(object), ...) {
  counts <- location_counts(object$loctype, separator)
  as.table(counts)
}

#' @rdname summary.vantrel_result
#' @export
summary.vantrel_hits <- function(object, ...) {
  as.table(hit_location_counts(object$probe, object$loctype))
}

# The same tally from per-hit rows: each probe under the most specific type
# among its rows (the factor's levels are in that order); a probe whose row
# has no type is "unannotated".
hit_location_counts <- function(probe, loctype) {
  rank <- as.integer(loctype)
  rank[is.na(rank)] <- length(location_priority) + 1L
  # Probe and rank in one key: the smallest key of a probe holds its best
  # rank.
  key <- sort(as.numeric(probe) * 8 + rank, method = "radix")
  first <- !duplicated(key %/% 8)
  best <- as.integer(key[first] %% 8)
  levels <- location_priority
  if (any(best > length(levels))) {
    levels <- c(levels, "unannotated")
  }
  counts <- tabulate(best, length(levels))
  names(counts) <- levels
  counts
}
