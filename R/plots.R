# The plots of annotation results: probes by location type and by distance
# to the nearest TSS, for one result or a named list of them.

# Colours of the location types, fixed so that a type keeps its colour
# across plots and sets (colour-blind-safe hues after Okabe and Ito).
location_colours <- c(exon = "#0072B2", intron = "#56B4E9", gene = "#009E73",
                      promotor = "#E69F00", extended = "#F0E442", intragenic = "#BBBBBB",
                      unannotated = "#FFFFFF")

# Tally of one result (a data frame with a loctype column) or of its
# summary(), as a named integer vector over the location types.
location_tally <- function(x, separator, arg) {
  if (inherits(x, "vantrel_hits")) {
    return(hit_location_counts(x$probe, x$loctype))
  }
  if (is.data.frame(x)) {
    if (!"loctype" %in% names(x)) {
      abort("`", arg, "` must be an annotation result with a loctype column, or its summary()")
    }
    sep <- if (is.null(separator)) result_separator(x) else separator
    return(location_counts(x$loctype, sep))
  }
  if (is.numeric(x) && !is.null(names(x))) {
    return(stats::setNames(as.integer(x), names(x)))
  }
  abort("`", arg, "` must be an annotation result or its summary(); it is of class ",
        paste(class(x), collapse = "/"))
}

# One result or a named list of them, as a list of sets.
result_sets <- function(x, what) {
  if (is.data.frame(x) || (is.numeric(x) && !is.list(x))) {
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
#'   (any data frame with a `loctype` column) or its `summary()`; or a named
#'   list of such, one set each, the names labelling the bars.
#' @param main title of the plot.
#' @param xlab label of the percentage axis.
#' @param col colours by location type: a named vector (missing types keep
#'   the defaults) or one colour per type shown, in the order exon, intron,
#'   gene, promotor, extended, intragenic.
#' @param separator the text that joins the types within a cell; by default
#'   the second separator of the annotation call.
#' @param drop `TRUE` to leave out the location types that no set has;
#'   `FALSE` to show every type (in the legend) even with no probe.
#' @param ... further arguments to [graphics::barplot()].
#' @return The counts, invisibly: for one result a named integer vector
#'   (every location type, as `summary()` gives it), for a list an integer
#'   matrix with one row per location type and one column per set. The bars
#'   show each set's counts as percentages of its probes.
#' @seealso [plotDistanceToTSS()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' ann <- readAnnotation(gtf)
#' res <- annotateByLocation(probes, ann)
#' plotLocations(res)
#' plotLocations(list(ends = res, overlap = annotateByLocation(probes, ann, rule = "overlap")))
#' @export
plotLocations <- function(x, main = "Probes by location type", xlab = "share of probes (%)",
                          col = NULL, separator = NULL, drop = TRUE, ...) {
  check_flag(drop, "drop")
  single <- is.data.frame(x) || (is.numeric(x) && !is.list(x))
  sets <- result_sets(x, "an annotation result or its summary()")
  tallies <- lapply(seq_along(sets), function(k) {
    location_tally(sets[[k]], separator, if (single) "x" else sprintf("x[[%d]]", k))
  })
  types <- unique(c(location_priority, unlist(lapply(tallies, names))))
  counts <- vapply(tallies, function(t) {
    v <- t[types]
    v[is.na(v)] <- 0L
    as.integer(v)
  }, integer(length(types)))
  counts <- matrix(counts, nrow = length(types), dimnames = list(types, names(sets)))
  shown <- if (drop) rowSums(counts) > 0 else rep(TRUE, nrow(counts))
  plotted <- counts[shown, , drop = FALSE]
  total <- colSums(counts)
  share <- sweep(plotted, 2L, pmax(total, 1L), "/") * 100
  colours <- location_colours[rownames(plotted)]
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

  label_of <- if (single) sprintf("n = %s", format(total, big.mark = ",", scientific = FALSE)) else
    sprintf("%s (n = %s)", names(sets), format(total, big.mark = ",", scientific = FALSE))
  legend_text <- rownames(plotted)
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
      graphics::text((left + right)[fits] / 2, mids[k], text[fits], cex = 0.8,
                     col = ifelse(rownames(drawn)[fits] %in% c("exon", "gene"), "white", "black"))
    }
  }
  usr <- graphics::par("usr")
  graphics::legend(x = usr[2] + 0.02 * (usr[2] - usr[1]), y = mean(usr[3:4]), legend = legend_text,
                   fill = colours, border = NA, bty = "n", xjust = 0, yjust = 0.5, xpd = NA)
  invisible(if (single) stats::setNames(counts[, 1L], rownames(counts)) else counts)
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
#' @param x a result of `annotateByLocation(..., nearest = TRUE)`, or a named
#'   list of them.
#' @param breaks the bin edges in bases, positive and increasing; each is
#'   used upstream and downstream of the TSS, and probes covering the TSS
#'   have a bin of their own.
#' @param main,ylab title and label of the percentage axis.
#' @param col colours of the sets' bars.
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
                              ylab = "share of probes (%)", col = NULL, ...) {
  if (!is.numeric(breaks) || !length(breaks) || anyNA(breaks) || any(breaks <= 0) ||
      is.unsorted(breaks, strictly = TRUE) || any(!is.finite(breaks))) {
    abort("`breaks` must be positive, finite, increasing numbers of bases")
  }
  single <- is.data.frame(x)
  sets <- if (single) list(x) else result_sets(x, "an annotation result")
  tables <- lapply(seq_along(sets), function(k) {
    r <- sets[[k]]
    arg <- if (single) "x" else sprintf("x[[%d]]", k)
    if (!is.data.frame(r) || !"distance_to_tss" %in% names(r)) {
      abort("`", arg, "` must be a result of annotateByLocation(..., nearest = TRUE) ",
            "with a distance_to_tss column")
    }
    d <- r$distance_to_tss
    table(distance_bins(d[!is.na(d)], breaks))
  })
  counts <- matrix(unlist(lapply(tables, as.integer)), ncol = length(sets),
                   dimnames = list(names(tables[[1L]]), names(sets)))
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
