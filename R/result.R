#' The engine's result list as the data frame users get
#'
#' Shared by both annotate functions. `res` is the raw named list of
#' character vectors that the engine returns (probename, entrezid, txname,
#' loctype, locnum, start, end, then the gene columns), whose "end" cells
#' the engine already wrote as last bases (see R/coordinates.R). The columns
#' are used as they are, no copy: a data frame of one million rows costs no
#' more than the list.
#'
#' @param res named list of equal-length character vectors from the engine.
#' @param separators the two separators given to the engine; the second one
#'   joins the values of several mappings in a cell.
#' @return A data frame of class `c("vantrel_result", "data.frame")`, one row
#'   per probe, all columns character; the separators are kept as the
#'   attribute "separators" for summary().
#' @noRd
result_frame <- function(res, separators) {
  res <- as.list(res)
  n <- if (length(res)) length(res[[1L]]) else 0L
  structure(res, names = names(res), row.names = c(NA_integer_, -n),
            class = c("vantrel_result", "data.frame"),
            separators = separators)
}

# Widen an engine result computed for the probes in `keep` (a logical over
# all probes) to every probe. The probes left out get the row the engine
# writes for a probe without mappings: NA cells, loctype no_hit_type(),
# empty gene cells and, when asked for, no nearest TSS (NA).
widen_result <- function(res, keep, ids) {
  n <- length(keep)
  out <- lapply(names(res), function(col) {
    full <- if (col == "distance_to_tss") {
      rep(NA_integer_, n)
    } else if (col %in% c(result_columns, nearest_columns)) {
      rep(NA_character_, n)
    } else {
      rep("", n)
    }
    full[keep] <- res[[col]]
    full
  })
  names(out) <- names(res)
  out$probename <- ids
  out$loctype[!keep] <- no_hit_type()
  out
}
