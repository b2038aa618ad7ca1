# `labels` checked: NULL, or texts named by location type (or
# "unannotated"), distinct and not naming another type; by the names
# `classes` instead when given (the classes of best rows).
check_labels <- function(labels, arg = "labels", classes = NULL) {
  if (is.null(labels)) return(NULL)
  # Best rows are labelled by their classes, other results by location type.
  known <- if (is.null(classes)) tally_names() else classes
  what <- if (is.null(classes)) "location type" else "class of the best rows"
  if (!is.character(labels) || is.null(names(labels)) || anyNA(labels) ||
      !all(nzchar(labels)) || anyNA(names(labels))) {
    abort("`", arg, "` must be texts named by ", what, ", e.g. c(",
          if (is.null(classes)) "promotor" else paste0("\"", known[1], "\""), " = \"promoter\")")
  }
  bad <- setdiff(names(labels), known)
  if (length(bad)) {
    abort("`", arg, "` names ", examples_text(bad), ", which ",
          if (length(bad) == 1L) "is" else "are", " not a ", what, "; the ",
          if (is.null(classes)) "types" else "classes", " are ", paste(known, collapse = ", "))
  }
  if (anyDuplicated(names(labels)) || anyDuplicated(labels)) {
    abort("`", arg, "` must give each ", what, " one label, and no two ",
          if (is.null(classes)) "types" else "classes", " the same label")
  }
  clash <- labels %in% known & labels != names(labels)
  if (any(clash)) {
    abort("`", arg, "` labels ", names(labels)[clash][1], " as \"", labels[clash][1],
          "\", the name of another ", what)
  }
  labels
}

# Names of a tally with `labels` put in place of the types they name.
labelled <- function(types, labels) {
  if (is.null(labels)) return(types)
  hit <- match(types, names(labels))
  types[!is.na(hit)] <- labels[hit[!is.na(hit)]]
  types
}

# The rank (position in location_types()) of each of `types`: a location
# type by its name or by the label `labels` gives it; NA for an empty or
# missing text. A text that is neither is an error: a result whose types
# were renamed would otherwise be counted wrong without a word.
type_ranks <- function(types, labels, arg) {
  order <- location_types()
  rank <- match(types, order)
  if (!is.null(labels)) {
    by_label <- match(types, labels)
    rank[is.na(rank)] <- match(names(labels), order)[by_label[is.na(rank)]]
  }
  unknown <- is.na(rank) & !is.na(types) & nzchar(types) & types != "unannotated"
  if (any(unknown)) {
    u <- unique(types[unknown])
    abort("`", arg, "` holds location type(s) ", examples_text(u), " that are not ",
          paste(order, collapse = ", "), "; if the types were renamed, give ",
          "`labels =` named by the type each stands for, e.g. labels = c(promotor = \"",
          u[1], "\")")
  }
  rank
}

# The rank of the most specific location type of each per-probe cell; NA
# for a cell that holds no type (an empty cell: a row the engine never
# wrote).
cell_ranks <- function(loctype, sep, labels = NULL, arg = "loctype") {
  loctype <- as.character(loctype)
  u <- unique(loctype)
  parts <- strsplit(ifelse(is.na(u), "", u), sep, fixed = TRUE)
  ranks <- type_ranks(unlist(parts), labels, arg)
  owner <- rep.int(seq_along(parts), lengths(parts))
  rank <- rep(NA_integer_, length(u))
  ok <- !is.na(ranks)
  if (any(ok)) {
    best <- vapply(split(ranks[ok], owner[ok]), min, integer(1))
    rank[as.integer(names(best))] <- best
  }
  rank[match(loctype, u)]
}

# Tally of probes by their most specific location type, from per-probe
# cells; cells without a type count as "unannotated", shown only when there
# are such probes.
location_counts <- function(loctype, sep, labels = NULL, arg = "loctype") {
  rank_counts(cell_ranks(loctype, sep, labels, arg))
}

# The same tally from per-hit rows: each probe under the most specific type
# among its rows, the factor's levels read by name; a probe whose rows have
# no type is "unannotated".
hit_location_counts <- function(probe, loctype, labels = NULL, arg = "loctype") {
  if (is.factor(loctype)) {
    rank <- type_ranks(levels(loctype), labels, arg)[as.integer(loctype)]
  } else {
    rank <- type_ranks(as.character(loctype), labels, arg)
  }
  rank[is.na(rank)] <- length(tally_names())
  probe <- as.integer(probe)
  if (anyNA(probe)) {
    abort("`", sub("loctype", "probe", arg, fixed = TRUE), "` must hold the probe number of every row")
  }
  # Probe and rank in one key: the smallest key of a probe holds its best
  # rank.
  key <- sort(as.numeric(probe) * 8 + rank, method = "radix")
  first <- !duplicated(key %/% 8)
  best <- as.integer(key[first] %% 8)
  best[best == length(tally_names())] <- NA_integer_
  rank_counts(best)
}

# Counts of ranks (NA: "unannotated", a level only when some probe has it).
rank_counts <- function(best) {
  levels <- location_types()
  if (anyNA(best)) {
    levels <- tally_names()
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

# The columns of a result in any of its forms, as a list with the form:
# "probes" (one row per probe) or "hits" (one row per hit, with `probe`).
result_columns_of <- function(x, arg) {
  if (inherits(x, "GenomicRanges")) {
    cols <- as.list(S4Vectors::mcols(x))
    sep <- S4Vectors::metadata(x)$separators
    sep <- if (is.character(sep) && length(sep) == 2L) sep[2L] else ";"
    hits <- is.factor(cols$loctype) && is.integer(cols$probe)
    return(list(cols = cols, form = if (hits) "hits" else "probes", separator = sep))
  }
  if (inherits(x, "vantrel_hits")) {
    return(list(cols = unclass(x), form = "hits", separator = ";"))
  }
  if (is.data.frame(x)) {
    cols <- unclass(x)
    hits <- is.factor(cols$loctype) && is.integer(cols$probe)
    return(list(cols = cols, form = if (hits) "hits" else "probes",
                separator = result_separator(x)))
  }
  abort("`", arg, "` must be an annotation result (a data frame, a per-hit frame or a GRanges); ",
        "it is of class ", paste(class(x), collapse = "/"))
}

# Tally of probes by location type of a result in any of its forms.
result_tally <- function(x, separator = NULL, labels = NULL, arg = "x") {
  if (is_best_result(x)) {
    return(best_counts(x, arg))
  }
  r <- result_columns_of(x, arg)
  if (!"loctype" %in% names(r$cols)) {
    abort("`", arg, "` must be an annotation result with a loctype column")
  }
  if (r$form == "hits") {
    return(hit_location_counts(r$cols$probe, r$cols$loctype, labels,
                               paste0(arg, "$loctype")))
  }
  sep <- if (is.null(separator)) r$separator else separator
  location_counts(r$cols$loctype, sep, labels, paste0(arg, "$loctype"))
}

#' Tally annotated probes by location type
#'
#' Counts the probes of an [annotateByLocation()] or [annotateByAlignment()]
#' result by location type, whatever its form: per probe, per hit
#' (`as = "hits"`) or either GRanges form. A probe that hits several
#' locations is counted once, under the most specific of its types, in this
#' order: "exon", "intron", "gene", "promotor", "extended", "intragenic".
#' Probes with an empty `loctype` (rows the engine left unwritten) are
#' counted as "unannotated". `summary()` does this for the two data-frame
#' forms; `locationCounts()` for every form, the GRanges ones included
#' (whose `summary()` is GenomicRanges' own).
#'
#' A type the package does not write (after `res$loctype <- sub("promotor",
#' "promoter", res$loctype)`, say) is an error rather than a wrong count:
#' name what each renamed type stands for in `labels`
#' (`labels = c(promotor = "promoter")`).
#'
#' @param object,x a result of [annotateByLocation()] or
#'   [annotateByAlignment()], in any of its forms.
#' @param separator the text that joins the types within a cell; by default
#'   the second separator of the annotation call.
#' @param labels texts named by location type (or "unannotated"): the names
#'   the tally shows for those types; a cell may also hold a type under its
#'   label. For best rows (`as = "best"`), texts named by the result's
#'   classes, e.g. `c("promotor (<=1kb)" = "Promoter, 1 kb")`.
#' @param ... not used.
#' @return A `table` of probe counts, one per location type, in the order
#'   above; `as.data.frame()` turns it into a data frame of `Var1` and
#'   `Freq`, and `[` and `names()` work as on a named vector.
#' @seealso [plotLocations()], [locationEnrichment()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' res <- annotateByLocation(probes, readAnnotation(gtf))
#' summary(res)
#' summary(res, labels = c(promotor = "promoter", intragenic = "intergenic"))
#' @export
summary.vantrel_result <- function(object, separator = result_separator(object),
                                   labels = NULL, ...) {
  labels <- check_labels(labels)
  counts <- location_counts(object$loctype, separator, labels, "object$loctype")
  as.table(stats::setNames(counts, labelled(names(counts), labels)))
}

#' @rdname summary.vantrel_result
#' @export
summary.vantrel_hits <- function(object, labels = NULL, ...) {
  labels <- check_labels(labels)
  counts <- hit_location_counts(object$probe, object$loctype, labels, "object$loctype")
  as.table(stats::setNames(counts, labelled(names(counts), labels)))
}

#' @rdname summary.vantrel_result
#' @export
locationCounts <- function(x, separator = NULL, labels = NULL) {
  labels <- check_labels(labels, classes = best_label_classes(list(x)))
  if (!is.null(separator) && (!is.character(separator) || length(separator) != 1L ||
                              is.na(separator) || !nzchar(separator))) {
    abort("`separator` must be one non-empty text")
  }
  counts <- result_tally(x, separator, labels, "x")
  as.table(stats::setNames(counts, labelled(names(counts), labels)))
}
