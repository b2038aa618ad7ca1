# Splitting the joined cells of a per-probe result into one row per
# location: the inverse of the engine's joining.

#' One row per location from a per-probe result
#'
#' Splits every cell of a per-probe result of [annotateByLocation()] or
#' [annotateByAlignment()] at the second separator (";"), into one row per
#' location of each probe. Empty fields are kept, also at the end of a cell,
#' so the pieces of one row line up across the columns (as `strsplit()`,
#' which drops a trailing empty field, does not). The transcript names of a
#' location stay joined by the first separator (",") in `txname`, and are
#' split into the list column `txnames`. Joining the rows of a probe again
#' gives its cells back exactly. For typed columns and one row per
#' transcript, ask the annotate functions for `as = "hits"` instead.
#'
#' @param res a per-probe result.
#' @param separators the two separators of the call that made `res`; by
#'   default the result's attribute "separators".
#' @return A data frame: `probe` (the row of `res`), then the columns of
#'   `res`, one row per location, and `txnames`. A probe without a hit keeps
#'   one row with the cells it has.
#' @examples
#' yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
#' ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
#' res <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann,
#'                            format = "sam")
#' head(splitCells(res))
#' @export
splitCells <- function(res, separators = attr(res, "separators", exact = TRUE)) {
  if (!is.data.frame(res) || !all(c("probename", "loctype", "txname") %in% names(res))) {
    abort("`res` must be a per-probe result of annotateByLocation() or annotateByAlignment()")
  }
  if (is.null(separators)) separators <- c(",", ";")
  check_separators(separators)
  sep <- separators[2L]
  cols <- setdiff(names(res), "probename")
  pieces <- lapply(cols, function(col) split_fields(as.character(res[[col]]), sep))
  names(pieces) <- cols
  counts <- lengths(pieces$loctype)
  for (col in cols) {
    bad <- which(lengths(pieces[[col]]) != counts)
    if (length(bad)) {
      abort("`res`: column ", col, " of row(s) ", rows_text(seq_len(nrow(res)) %in% bad),
            " does not split into as many fields as loctype; a value holds the ",
            "separator \"", sep, "\"")
    }
  }
  n <- sum(counts)
  probe <- rep.int(seq_len(nrow(res)), counts)
  out <- c(list(probe = probe, probename = as.character(res$probename)[probe]),
           lapply(pieces, function(p) as.character(unlist(p, use.names = FALSE))))
  out$txnames <- split_fields(out$txname, separators[1L])
  plain_frame_named(out[c("probe", "probename", cols, "txnames")], n)
}

# Every field of each text between the separators, empty ones included; NA
# stays one NA field.
split_fields <- function(x, sep) {
  if (!length(x)) return(list())
  out <- strsplit(paste0(x, sep), sep, fixed = TRUE)
  # One separator added after the last field keeps a trailing empty field;
  # a lone empty text has one empty field.
  out[!is.na(x) & !nzchar(x)] <- list("")
  out[is.na(x)] <- list(NA_character_)
  out
}
