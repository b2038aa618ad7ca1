# The plots of annotation results: probes by location type and by distance
# to the nearest TSS, for one result or a named list of them.

# Colours of the location types in their order (location_types()), then of
# "unannotated", fixed so that a type keeps its colour across plots and
# sets (colour-blind-safe hues after Okabe and Ito); `ink` is the colour of
# the percentages written on each.
type_palette <- list(
  fill = c("#0072B2", "#56B4E9", "#009E73", "#E69F00", "#F0E442", "#BBBBBB", "#FFFFFF"),
  ink = c("white", "black", "white", "black", "black", "black", "black")
)

# The palette's `what` ("fill" or "ink"), named by type.
location_colours <- function(what = "fill") {
  stats::setNames(type_palette[[what]], tally_names())
}

# Tally of one result (in any of its forms) or of its summary(), as a named
# integer vector over the location types.
location_tally <- function(x, separator, arg, labels = NULL) {
  if (is.numeric(x) && !is.null(names(x))) {
    types <- names(x)
    if (!is.null(labels)) {
      back <- match(types, labels)
      types[!is.na(back)] <- names(labels)[back[!is.na(back)]]
    }
    return(stats::setNames(as.integer(x), types))
  }
  if (is_best_result(x)) {
    return(best_counts(x, arg))
  }
  if (is.data.frame(x) || inherits(x, "GenomicRanges")) {
    return(result_tally(x, separator, labels, arg))
  }
  abort("`", arg, "` must be an annotation result or its summary(); it is of class ",
        paste(class(x), collapse = "/"))
}

# One result (any form) or one summary.
is_one_set <- function(x) {
  is.data.frame(x) || inherits(x, "GenomicRanges") || (is.numeric(x) && !is.list(x))
}

# One result or a named list of them, as a list of sets.
result_sets <- function(x, what) {
  if (is_one_set(x)) {
    return(list(x))
  }
  if (!is.list(x) || !length(x)) {
    abort("`x` must be ", what, " or a named list of them; it is of class ",
          paste(class(x), collapse = "/"))
  }
  nm <- names(x)
  if (is.null(nm) || anyNA(nm) || !all(nzchar(nm)) || anyDuplicated(nm)) {
    abort("`x` is a list: it needs a distinct name for every element, shown as the set's label")
  }
  x
}

# Room in lines of margin text for the widest of `labels`, at the device's
# current size; at least `least`.
margin_lines <- function(labels, least = 1) {
  if (!length(labels)) return(least)
  width <- max(graphics::strwidth(labels, units = "inches"))
  max(least, width / graphics::par("csi") + 1)
}

#' Share of probes by location type
#'
#' Draws, for one annotation result or for each of a named list of them, the
#' share of probes by location type as a stacked percentage bar, one bar per
#' set, as [summary.vantrel_result()] counts them (each probe once, under
#' its most specific type). The percentage axis always runs from 0 to 100;
#' each bar is labelled with its set's name and probe count, and a segment
#' carries its percentage where the text fits inside it; the legend lies
#' beside the bars, in margins sized to the labels, so no text overlaps.
#' Base graphics.
#'
#' @param x a result of [annotateByLocation()] or [annotateByAlignment()]
#'   in any of its forms (per probe, per hit, either GRanges form; any data
#'   frame with a `loctype` column) or its `summary()`; or a named list of
#'   such, one set each, the names labelling the bars. Each probe counts
#'   once, whatever the form. Best rows (`as = "best"`) are counted by their
#'   class, in the order of their priority.
#' @param main title of the plot.
#' @param xlab label of the percentage axis.
#' @param col colours by location type: a named vector (missing types keep
#'   the defaults) or one colour per type shown, in the order exon, intron,
#'   gene, promotor, extended, intragenic.
#' @param separator the text that joins the types within a cell; by default
#'   the second separator of the annotation call.
#' @param drop `TRUE` to leave out the location types that no set has;
#'   `FALSE` to show every type (in the legend) even with no probe.
#' @param labels texts named by location type: the legend's names for those
#'   types (as in [summary.vantrel_result()], where a cell may also hold a
#'   type under its label); for best rows, named by their classes.
#' @param expected a result of [locationEnrichment()] for `x`, drawn as a
#'   bar of the expected shares right below the observed one; for a list
#'   `x`, a list of them named as the sets they go with.
#' @param ... further arguments to [graphics::barplot()].
#' @return The counts (named by `labels` where given), invisibly: for one result a named integer vector
#'   (every location type, as `summary()` gives it), for a list an integer
#'   matrix with one row per location type and one column per set. The bars
#'   show each set's counts as percentages of its probes. With `expected`,
#'   always a matrix (of doubles), the expected counts in columns of their
#'   own ("expected" for one result, "set: expected" for a list).
#' @seealso [plotDistanceToTSS()], [locationEnrichment()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' ann <- readAnnotation(gtf)
#' res <- annotateByLocation(probes, ann)
#' plotLocations(res)
#' plotLocations(list(ends = res, overlap = annotateByLocation(probes, ann, rule = "overlap")))
#' @export
plotLocations <- function(x, main = "Probes by location type", xlab = "share of probes (%)",
                          col = NULL, separator = NULL, drop = TRUE, labels = NULL,
                          expected = NULL, ...) {
  check_flag(drop, "drop")
  single <- is_one_set(x)
  sets <- result_sets(x, "an annotation result or its summary()")
  labels <- check_labels(labels, classes = best_label_classes(sets))
  tallies <- lapply(seq_along(sets), function(k) {
    location_tally(sets[[k]], separator, if (single) "x" else sprintf("x[[%d]]", k), labels)
  })
  shown_sets <- if (single) "x" else names(sets)
  expected <- expected_sets(expected, shown_sets, labels)
  if (length(expected)) {
    # Each expected bar right after the bar of its set.
    bars <- list()
    bar_names <- character()
    for (k in seq_along(tallies)) {
      s <- shown_sets[k]
      bars <- c(bars, tallies[k])
      bar_names <- c(bar_names, if (single) "observed" else s)
      if (!is.null(expected[[s]])) {
        bars <- c(bars, expected[s])
        bar_names <- c(bar_names, if (single) "expected" else paste0(s, ": expected"))
      }
    }
    tallies <- bars
    sets <- stats::setNames(vector("list", length(bars)), bar_names)
    single <- FALSE
  }
  # Best rows are shown in their priority's order.
  all_best <- all(vapply(sets, is_best_result, logical(1)))
  types <- unique(c(if (!all_best) location_types(), unlist(lapply(tallies, names))))
  counts <- vapply(tallies, function(t) {
    v <- t[types]
    v[is.na(v)] <- 0
    as.numeric(v)
  }, numeric(length(types)))
  counts <- matrix(counts, nrow = length(types), dimnames = list(types, names(sets)))
  if (!length(expected)) storage.mode(counts) <- "integer"
  shown <- if (drop) rowSums(counts) > 0 else rep(TRUE, nrow(counts))
  plotted <- counts[shown, , drop = FALSE]
  total <- colSums(counts)
  share <- sweep(plotted, 2L, pmax(total, 1), "/") * 100
  colours <- location_colours()[rownames(plotted)]
  if (all_best) colours <- best_colours(rownames(plotted))
  colours[is.na(colours)] <- "#777777"
  if (!is.null(col)) {
    if (!is.null(names(col))) {
      colours[intersect(names(col), names(colours))] <- col[intersect(names(col), names(colours))]
    } else if (length(col) == length(colours)) {
      colours[] <- col
    } else {
      abort("`col` must be named by location type or give one colour for each of the ",
            length(colours), " types shown")
    }
  }

  label_of <- if (single) sprintf("n = %s", big(round(total))) else
    sprintf("%s (n = %s)", names(sets), big(round(total)))
  legend_text <- labelled(rownames(plotted), labels)
  # Only the margins are restored: the plot's coordinates stay for what a
  # caller adds to it.
  old <- graphics::par(mar = c(4.5, margin_lines(label_of, 3) + 0.5, 3,
                               margin_lines(legend_text, 2) + 3.5))
  on.exit(graphics::par(old))
  # The first set on top.
  drawn <- share[, rev(seq_len(ncol(share))), drop = FALSE]
  mids <- graphics::barplot(drawn, horiz = TRUE, col = colours, border = "white",
                            names.arg = rev(label_of), las = 1, xlim = c(0, 100),
                            xlab = xlab, main = main, space = 0.4, ...)
  # A segment's percentage where the text fits inside it.
  for (k in seq_len(ncol(drawn))) {
    right <- cumsum(drawn[, k])
    left <- right - drawn[, k]
    text <- sprintf("%.0f%%", drawn[, k])
    fits <- graphics::strwidth(text, cex = 0.8) < 0.9 * drawn[, k] & drawn[, k] > 0
    if (any(fits)) {
      ink <- location_colours("ink")[rownames(drawn)[fits]]
      ink[is.na(ink)] <- "black"
      graphics::text((left + right)[fits] / 2, mids[k], text[fits], cex = 0.8, col = unname(ink))
    }
  }
  usr <- graphics::par("usr")
  graphics::legend(x = usr[2] + 0.02 * (usr[2] - usr[1]), y = mean(usr[3:4]), legend = legend_text,
                   fill = colours, border = NA, bty = "n", xjust = 0, yjust = 0.5, xpd = NA)
  rownames(counts) <- labelled(rownames(counts), labels)
  invisible(if (single) stats::setNames(counts[, 1L], rownames(counts)) else counts)
}

# The expected counts of locationEnrichment() results, as tallies named by
# the sets they go with ("x" for the one set of a single result).
expected_sets <- function(expected, sets, labels) {
  if (is.null(expected)) return(list())
  one <- function(e, arg) {
    if (!is.data.frame(e) || !all(c("loctype", "expected") %in% names(e))) {
      abort("`", arg, "` must be a result of locationEnrichment()")
    }
    types <- as.character(e$loctype)
    if (!is.null(labels)) {
      back <- match(types, labels)
      types[!is.na(back)] <- names(labels)[back[!is.na(back)]]
    }
    stats::setNames(as.numeric(e$expected), types)
  }
  if (is.data.frame(expected)) {
    if (length(sets) != 1L) {
      abort("`expected` must be a list of locationEnrichment() results named as the sets of `x`")
    }
    return(stats::setNames(list(one(expected, "expected")), sets))
  }
  if (!is.list(expected) || is.null(names(expected)) || !all(names(expected) %in% sets)) {
    abort("`expected` must be a locationEnrichment() result or a list of them named as ",
          "sets of `x` (", examples_text(sets), ")")
  }
  stats::setNames(lapply(names(expected), function(s) one(expected[[s]], sprintf("expected$%s", s))),
                  names(expected))
}

# Bins of signed distances to the TSS: upstream from the farthest, the TSS
# itself, downstream to the farthest; `breaks` are the positive bin edges in
# bases.
distance_bins <- function(d, breaks) {
  kb <- function(b) {
    ifelse(b >= 1000, paste0(format(b / 1000, trim = TRUE, scientific = FALSE), " kb"),
           paste0(b, " b"))
  }
  lo <- c(0, breaks)
  hi <- c(breaks, Inf)
  span <- ifelse(is.finite(hi), paste0(kb(lo), " - ", kb(hi)), paste0("> ", kb(lo)))
  span <- sub("^0 b - ", "0 - ", span)
  labels <- c(paste(rev(span), "upstream"), "at the TSS", paste(span, "downstream"))
  nb <- length(lo)
  a <- abs(d)
  # bin k holds lo[k] < |d| <= hi[k]
  k <- findInterval(a, c(0, breaks), left.open = TRUE, rightmost.closed = FALSE)
  k[a == 0] <- 0L
  idx <- ifelse(d == 0, nb + 1L, ifelse(d < 0, nb + 1L - k, nb + 1L + k))
  factor(labels[idx], levels = labels)
}

# The distance to the nearest TSS of each probe of a result, once per probe
# in every form: the per-hit forms repeat a probe's distance on each of its
# rows.
probe_distances <- function(x, arg) {
  r <- if (is.data.frame(x) || inherits(x, "GenomicRanges")) result_columns_of(x, arg)
  d <- r$cols$distance_to_tss
  if (is_best_result(x)) {
    # The distance from the TSS of the transcript each row names; the
    # nearest TSS's where the row names none.
    own <- r$cols$tss_distance
    if (!is.null(d)) own[is.na(own)] <- d[is.na(own)]
    d <- own
  }
  if (is.null(d)) {
    abort("`", arg, "` must be a result of annotateByLocation(..., nearest = TRUE) ",
          "with a distance_to_tss column")
  }
  if (r$form == "hits") {
    d <- d[!duplicated(r$cols$probe)]
  }
  d
}

#' Distribution of the distance to the nearest TSS
#'
#' Draws the share of probes by signed distance to their nearest
#' transcription start site, in bins from far upstream to far downstream
#' (as ChIPseeker's `plotDistToTSS()` does), for a result of
#' [annotateByLocation()] made with `nearest = TRUE` or for each of a named
#' list of them (bars side by side). Probes without a nearest TSS (NA) are
#' left out. The percentage axis always holds the tallest bar and the bin
#' labels, set at right angles below the bars, get the margin they need.
#' Base graphics.
#'
#' @param x a result of `annotateByLocation(..., nearest = TRUE)` in any of
#'   its forms, or a named list of them. Each probe counts once: the per-hit
#'   forms, which repeat a probe's distance on each of its rows, are read
#'   one row per probe. Best rows (`as = "best"`) give the distance from the
#'   TSS of the transcript each names (`tss_distance`), and the nearest
#'   TSS's (`distance_to_tss`, with `nearest = TRUE`) for a row that names
#'   none.
#' @param breaks the bin edges in bases, positive and increasing; each is
#'   used upstream and downstream of the TSS, and probes covering the TSS
#'   have a bin of their own.
#' @param main,ylab title and label of the percentage axis.
#' @param col colours of the sets' bars.
#' @param labels the bins' labels, one per bin from far upstream to far
#'   downstream (`length(breaks) * 2 + 3` of them); by default the bins'
#'   ranges ("1 kb - 3 kb upstream").
#' @param ... further arguments to [graphics::barplot()].
#' @return The probe counts per bin, invisibly: a named integer vector for
#'   one result, an integer matrix (bins by sets) for a list.
#' @seealso [plotLocations()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' res <- annotateByLocation(probes, readAnnotation(gtf), nearest = TRUE)
#' plotDistanceToTSS(res)
#' @export
plotDistanceToTSS <- function(x, breaks = c(1000, 3000, 10000, 100000),
                              main = "Distance to the nearest TSS",
                              ylab = "share of probes (%)", col = NULL, labels = NULL, ...) {
  if (!is.numeric(breaks) || !length(breaks) || anyNA(breaks) || any(breaks <= 0) ||
      is.unsorted(breaks, strictly = TRUE) || any(!is.finite(breaks))) {
    abort("`breaks` must be positive, finite, increasing numbers of bases")
  }
  single <- is.data.frame(x) || inherits(x, "GenomicRanges")
  sets <- if (single) list(x) else result_sets(x, "an annotation result")
  tables <- lapply(seq_along(sets), function(k) {
    d <- probe_distances(sets[[k]], if (single) "x" else sprintf("x[[%d]]", k))
    table(distance_bins(d[!is.na(d)], breaks))
  })
  bins <- names(tables[[1L]])
  if (!is.null(labels)) {
    if (!is.character(labels) || anyNA(labels) || length(labels) != length(bins)) {
      abort("`labels` must be ", length(bins), " texts, one per bin: ",
            paste(bins, collapse = ", "))
    }
    bins <- unname(labels)
  }
  counts <- matrix(unlist(lapply(tables, as.integer)), ncol = length(sets),
                   dimnames = list(bins, names(sets)))
  share <- sweep(counts, 2L, pmax(colSums(counts), 1L), "/") * 100
  if (is.null(col)) col <- grDevices::hcl.colors(max(2L, ncol(counts)), "Dark 3")[seq_len(ncol(counts))]
  top <- max(share, 0)
  # The tallest bar and a little room: the axis always holds every bar.
  ylim <- c(0, if (top > 0) top * 1.08 else 1)
  # Bin labels at right angles below the bars, the sets' legend in the
  # right margin: each gets the room its widest text needs.
  right <- if (single) 1 else margin_lines(colnames(counts), 2) + 3.5
  old <- graphics::par(mar = c(margin_lines(rownames(counts), 4) + 0.5, 4.5, 3, right))
  on.exit(graphics::par(old))
  graphics::barplot(t(share), beside = TRUE, col = col, border = NA, las = 2,
                    names.arg = rownames(counts), ylim = ylim, ylab = "", main = main, ...)
  graphics::title(ylab = ylab, line = 3.2)
  graphics::box(bty = "l")
  if (!single) {
    usr <- graphics::par("usr")
    graphics::legend(x = usr[2] + 0.02 * (usr[2] - usr[1]), y = mean(usr[3:4]),
                     legend = colnames(counts), fill = col, border = NA, bty = "n",
                     xjust = 0, yjust = 0.5, xpd = NA)
  }
  invisible(if (single) stats::setNames(counts[, 1L], rownames(counts)) else counts)
}
