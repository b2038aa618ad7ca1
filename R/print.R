# Printing results: the first rows, the dimensions and the location tally,
# never every row.

#' Print an annotation result
#'
#' Shows the dimensions, the first `n` rows and the tally of probes by
#' location type (as [summary.vantrel_result()] counts them) of a result of
#' [annotateByLocation()] or [annotateByAlignment()], per probe or per hit.
#' Only the rows shown are read.
#'
#' @param x a result.
#' @param n the number of rows to show.
#' @param ... passed to [print.data.frame()] for the rows shown.
#' @return `x`, invisibly.
#' @examples
#' yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
#' ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
#' res <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann,
#'                            format = "sam")
#' print(res, n = 3)
#' @export
print.vantrel_result <- function(x, n = 10L, ...) {
  print_result(x, n, sprintf("%s probes", big(nrow(x))), ...)
}

#' @rdname print.vantrel_result
#' @export
print.vantrel_hits <- function(x, n = 10L, ...) {
  what <- if (is.null(x$probe)) {
    sprintf("%s hits", big(nrow(x)))
  } else {
    sprintf("%s hits of %s probes", big(nrow(x)), big(sum(!duplicated(x$probe))))
  }
  print_result(x, n, what, ...)
}

# Counts as people write them: 100,000 rather than 1e+05.
big <- function(n) format(n, big.mark = ",", scientific = FALSE, trim = TRUE)

print_result <- function(x, n, what, ...) {
  if (!is.numeric(n) || length(n) != 1L || is.na(n) || n < 0) {
    abort("`n` must be a single number of rows, 0 or more")
  }
  n <- as.integer(min(n, .Machine$integer.max))
  cat(sprintf("# Vantrel result: %s x %d columns\n", what, length(x)))
  show <- min(n, nrow(x))
  if (show > 0L) {
    head <- plain_rows(x, seq_len(show))
    print(head, ...)
  }
  if (nrow(x) > show) {
    cat(sprintf("# ... with %s more rows\n", big(nrow(x) - show)))
  }
  # A subset of the columns may lack what the tally needs.
  need <- if (inherits(x, "vantrel_hits")) c("probe", "loctype") else "loctype"
  if (all(need %in% names(x))) {
    # A result whose types were renamed cannot be tallied; its rows still
    # print.
    counts <- tryCatch(summary(x), error = function(e) NULL)
    if (is.null(counts)) {
      cat("# probes by location: not counted (location types that are not Vantrel's; see ?summary.vantrel_result)\n")
    } else {
      cat("# probes by location:", paste(names(counts), big(as.numeric(counts)), collapse = ", "), "\n")
    }
  }
  invisible(x)
}

# Rows of a result as a plain data frame, without its class and attributes.
plain_rows <- function(x, rows) {
  cols <- lapply(unclass(x), function(v) v[rows])
  out <- plain_frame_named(cols, length(rows))
  # The row names of a subset stay those of the rows it holds.
  attr(out, "row.names") <- attr(x, "row.names")[rows]
  out
}

plain_frame_named <- function(cols, n) {
  structure(cols, names = names(cols), class = "data.frame",
            row.names = if (n) c(NA_integer_, -n) else integer())
}
