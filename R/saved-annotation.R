# Annotations kept on disk: an annotation is plain R data, so saveRDS() and
# readRDS() keep it whole; these add the class check and messages in the
# user's terms. A loaded annotation is checked against a rebuild from its
# own tables (about 0.8 s for 100,000 transcripts); one written by an older
# build (no `version`) has its tables moved to today's layout first.

#' Save an annotation to a file, and load it again
#'
#' Reading a genome GTF takes seconds; saving the annotation once lets later
#' sessions load it in a fraction of that and annotate at once.
#' `saveAnnotation()` writes the object with [saveRDS()] (compressed) to a
#' hidden file beside `file` and renames it into place when it is complete,
#' so that a full disk or an interrupted save leaves an older file at `file`
#' as it was (a symlink's file is replaced so too);
#' `loadAnnotation()` reads it back and checks it as [makeAnnotation()]
#' checks its tables (column types, strands, positions from 1, start not
#' after end), and its sorted groups, exon lists and strand grouping
#' against its tables. An annotation saved by an older build, whose tables
#' held ends of last base + 1, is loaded in today's layout.
#'
#' @section Untrusted files:
#' A saved annotation is an R serialization, read by [readRDS()] before any
#' check can look at it. A crafted file can hold objects that run code when
#' they are used (functions, promises, references to other packages' classes)
#' or that exhaust memory while they are read, so load only files that you or
#' a source you trust wrote; for annotation from elsewhere read its GTF or
#' GFF3 with [readAnnotation()] instead.
#'
#' @param annotation an annotation from [readAnnotation()],
#'   [makeAnnotation()] or [annotationFromTxDb()].
#' @param file path of the file to write or read (by convention ending in
#'   `.rds`).
#' @return `saveAnnotation()` returns `file`, invisibly; `loadAnnotation()`
#'   the annotation, of class `vantrel_annotation`.
#' @seealso [readAnnotation()], [annotateByLocation()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' ann <- suppressMessages(readAnnotation(gtf))
#' f <- tempfile(fileext = ".rds")
#' saveAnnotation(ann, f)
#' same <- loadAnnotation(f)
#' identical(same, ann)
#' unlink(f)
#' @export
saveAnnotation <- function(annotation, file) {
  check_annotation(annotation)
  check_file_path(file)
  dir <- dirname(file)
  if (!dir.exists(dir)) {
    abort("`file` must be in an existing directory; ", dir, " does not exist")
  }
  if (dir.exists(file)) abort("`file` must be a file; ", file, " is a folder")
  write_beside(file, "file", function(path) {
    ok <- tryCatch({
      saveRDS(annotation, path)
      TRUE
    }, error = function(e) conditionMessage(e), warning = function(w) conditionMessage(w))
    if (!isTRUE(ok)) {
      abort("`file` could not be written: ", file, " (", ok, ")")
    }
    # A write that fails as the file is closed goes unreported.
    if (!engine_gzip_complete(path)) {
      abort("`file` could not be written: ", file, " (the file was cut short; is the disk full?)")
    }
  })
  invisible(file)
}

# Writes the file `file` by calling `write` with the path to write: a
# temporary file beside it (beside a symlink's file), synced and renamed
# over it when `write` returns, removed when it fails (or the process ends
# on a signal), so that an older file at the path stays whole until the
# new one is. A FIFO or device at `file` is written into. `arg` names the
# argument in messages.
write_beside <- function(file, arg, write) {
  if (file.exists(file) && !utils::file_test("-f", file) && !dir.exists(file)) {
    write(file)
    return(invisible(file))
  }
  part <- engine_part_open(file, arg)
  on.exit(engine_part_close(part[[1L]], FALSE, arg))
  write(part[[2L]])
  engine_part_close(part[[1L]], TRUE, arg)
  invisible(file)
}

#' @rdname saveAnnotation
#' @export
loadAnnotation <- function(file) {
  check_file_path(file)
  if (!file.exists(file) || dir.exists(file)) {
    abort("`file` does not exist: ", file)
  }
  x <- tryCatch(readRDS(file), error = function(e) {
    abort("`file` is not a file written by saveAnnotation() (or saveRDS()): ", file,
          " (", conditionMessage(e), ")")
  })
  if (!inherits(x, "vantrel_annotation")) {
    abort("`file` holds an object of class ", paste(class(x), collapse = "/"),
          ", not an annotation: ", file)
  }
  parts <- c("transcripts", "groups", "exons", "exonLists", "genes", "geneColumnNames",
             "strandGroups")
  miss <- setdiff(parts, names(x))
  if (length(miss)) {
    abort("`file` holds an annotation that lacks ", paste(miss, collapse = ", "),
          "; read the annotation again and save it anew: ", file)
  }
  # Builds before the layout version kept the engine's ends in the tables.
  if (has_engine_ends(x)) x <- upgrade_annotation(x)
  check_saved_annotation(x, file)
}

# A loaded annotation checked as makeAnnotation() checks its tables (types,
# strands, positions, start not after end), and its derived parts (sort
# order, groups, exon lists, the strand grouping) checked against what its
# tables give.
check_saved_annotation <- function(x, file) {
  again <- function(what) {
    abort("`file` holds an annotation ", what, "; read the annotation again and save it anew: ",
          file)
  }
  if (!is.data.frame(x$transcripts) || !is.data.frame(x$exons) || !is.data.frame(x$genes)) {
    again("whose transcripts, exons or genes are not data frames")
  }
  rebuilt <- tryCatch(
    makeAnnotation(x$transcripts, x$exons, x$genes,
                   source = if (is.character(x$source)) x$source else ""),
    error = function(e) again(paste0("whose tables are not valid: ", conditionMessage(e))))
  differ <- names(rebuilt)[!vapply(names(rebuilt), function(k) identical(rebuilt[[k]], x[[k]]),
                                   logical(1))]
  if (length(differ)) {
    again(paste0("whose parts do not agree with its tables (", paste(differ, collapse = ", "), ")"))
  }
  x
}

# `file` as one non-empty path, or the error that says so.
check_file_path <- function(file) {
  if (!is.character(file) || length(file) != 1L || is.na(file) || !nzchar(file)) {
    abort("`file` must be one file path")
  }
  file
}
