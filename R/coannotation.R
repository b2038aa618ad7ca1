# Which location classes each probe hits at once: every hit row gets the
# class the best rows would give it (best_hits()), the probes are grouped by
# the set of classes they hold, and the combinations are drawn as bars over
# a dot matrix.

# The class of every hit row for the expanded order `prio`
# (best_priority()), by the rule best_hits() ranks hits with: an exon hit
# by the best listed coding part of its tx_region, else "exon"; a promoter
# hit by the bin of its distance from its transcript's TSS; an "extended"
# hit by its flank side (upstream when it has none). `lo`, `hi`: the bases
# each row's distance is measured from (NULL when `prio` has no bins).
# NA where the priority leaves the hit's class out.
co_hit_classes <- function(cols, prio, lo = NULL, hi = NULL) {
  cls <- prio$classes[prio$classes != "intragenic"]
  type <- as.character(cols$loctype)
  out <- rep.int(NA_character_, length(type))
  listed <- function(x) ifelse(x %in% cls, x, NA_character_)
  plain <- type %in% c("intron", "gene") | (type == "promotor" & is.null(prio$bins))
  out[plain] <- listed(type[plain])

  exon <- which(type == "exon")
  if (length(exon)) {
    region <- if (is.null(cols$tx_region)) rep.int(NA_character_, length(exon)) else
      as.character(cols$tx_region[exon])
    levels_seen <- unique(region)
    best_part <- vapply(levels_seen, function(r) {
      parts <- if (is.na(r) || r == "non-coding") character() else strsplit(r, "+", fixed = TRUE)[[1]]
      parts <- parts[parts %in% cls]
      if (length(parts)) parts[which.min(match(parts, cls))] else listed("exon")
    }, character(1), USE.NAMES = FALSE)
    out[exon] <- best_part[match(region, levels_seen)]
  }

  ext <- which(type == "extended")
  if (length(ext)) {
    side <- if (is.null(cols$flank_side)) rep.int(NA_character_, length(ext)) else
      as.character(cols$flank_side[ext])
    side[is.na(side)] <- "upstream"
    out[ext] <- listed(side)
  }

  prom <- which(type == "promotor")
  if (length(prom) && !is.null(prio$bins)) {
    d <- co_tss_distance(lo[prom], hi[prom], cols$tx_start[prom], cols$tx_end[prom],
                         as.character(cols$tx_strand[prom]) %in% "+")
    labels <- prio$bin_labels
    if (length(labels) == length(prio$bins)) labels <- c(labels, labels[length(labels)])
    k <- ifelse(is.na(d), length(prio$bins), findInterval(abs(d), prio$bins, left.open = TRUE))
    out[prom] <- listed(labels[k + 1L])
  }
  out
}

# The signed distance from each transcript's TSS to the nearest base of
# lo..hi, negative upstream (as best_hits() measures it); NA where a bound
# is missing.
co_tss_distance <- function(lo, hi, tx_start, tx_end, plus) {
  site <- ifelse(plus, as.numeric(tx_start), as.numeric(tx_end))
  a <- pmin(as.numeric(lo), as.numeric(hi))
  b <- pmax(as.numeric(lo), as.numeric(hi))
  gap <- ifelse(site < a, a - site, ifelse(site > b, site - b, 0))
  ifelse((a > site) == plus, gap, -gap)
}

# The per-hit columns of `x` and the bases their distances are measured
# from: a per-hit result as it is, or probes annotated here with
# `annotation` and the arguments in `dots`.
co_hit_rows <- function(x, annotation, dots, need_places) {
  if (!is.null(annotation)) {
    bad <- intersect(names(dots), c("as", "priority", "promoterBins"))
    if (length(bad)) {
      abort("`...` passes ", examples_text(bad), " to annotateByLocation(), where ",
            "plotCoAnnotation() sets it itself")
    }
    if (length(dots) && (is.null(names(dots)) || any(!nzchar(names(dots))))) {
      abort("`...` must name the annotateByLocation() arguments it passes, e.g. promoter = 1000")
    }
    h <- do.call(annotateByLocation, c(list(x, annotation, as = "hits"), dots))
    cols <- unclass(h)
    lo <- hi <- NULL
    if (need_places) {
      separators <- if (is.null(dots$separators)) c(",", ";") else dots$separators
      anchor <- if (is.null(dots$anchor)) "interval" else dots$anchor
      if (identical(anchor, "center")) anchor <- "centre"
      anchor <- pick_option(anchor, c("interval", "centre", "summit"), "anchor")
      p <- anchor_positions(x, check_probes(x, separators[[2L]]), anchor)
      lo <- p$start[cols$probe]
      hi <- p$end[cols$probe]
    }
    return(list(cols = cols, lo = lo, hi = hi, record = attr(h, "vantrel_call")))
  }
  if (length(dots)) {
    abort("`...` passes arguments to annotateByLocation() only when `annotation` is given; ",
          "`x` is a per-hit result already")
  }
  if (is_best_result(x)) {
    abort("`x` is a best-row result, which holds one class per probe; give the per-hit ",
          "result (as = \"hits\") or the probes with `annotation`")
  }
  r <- if (is.data.frame(x) || inherits(x, "GenomicRanges")) result_columns_of(x, "x")
  if (is.null(r) || r$form != "hits") {
    abort("`x` must be a per-hit result (annotateByLocation() or annotateByAlignment() with ",
          "as = \"hits\" or \"hitsGRanges\") or probes with `annotation`")
  }
  cols <- r$cols
  lo <- hi <- NULL
  if (need_places) {
    if (!is.null(cols$genome_start) && !is.null(cols$genome_end)) {
      lo <- cols$genome_start
      hi <- cols$genome_end
    } else {
      abort("`promoterBins` needs the probes' places to measure the distance to the TSS, ",
            "which a per-hit frame of annotateByLocation() does not hold: give the probes ",
            "and `annotation` instead")
    }
  }
  record <- if (inherits(x, "GenomicRanges")) S4Vectors::metadata(x)$vantrel_call else
    attr(x, "vantrel_call")
  list(cols = cols, lo = lo, hi = hi, record = record)
}

# The combination table: one logical column per class of `prio` (in its
# order, "intragenic" last) and `probes`, one row per combination some
# probe holds, the most probes first. Attribute `sizes`: the probes that
# hit each class.
co_combinations <- function(cols, lo, hi, prio) {
  classes <- prio$classes
  probe <- cols$probe
  ids <- sort(unique(probe))
  cls <- co_hit_classes(cols, prio, lo, hi)
  m <- matrix(FALSE, length(ids), length(classes), dimnames = list(NULL, classes))
  at <- match(probe, ids)
  keep <- !is.na(cls)
  m[cbind(at[keep], match(cls[keep], classes))] <- TRUE
  # A region set counts for a probe that lies in it.
  for (r in prio$regions) {
    inside <- as.logical(cols[[r]])
    inside[is.na(inside)] <- FALSE
    m[at[inside], r] <- TRUE
  }
  none <- length(classes)
  m[, none] <- !rowSums(m[, -none, drop = FALSE])
  key <- if (length(ids)) apply(m, 1L, function(v) paste(as.integer(v), collapse = "")) else character()
  first <- !duplicated(key)
  combos <- m[first, , drop = FALSE]
  counts <- as.integer(tabulate(match(key, key[first]), sum(first)))
  # The most probes first; among equal counts, the fewer classes, then the
  # combination of the better classes.
  o <- do.call(order, c(list(-counts, rowSums(combos)),
                        lapply(seq_len(ncol(combos)), function(j) !combos[, j])))
  out <- as.data.frame(combos[o, , drop = FALSE], stringsAsFactors = FALSE, optional = TRUE)
  names(out) <- classes
  out$probes <- counts[o]
  rownames(out) <- NULL
  structure(out, sizes = stats::setNames(as.integer(colSums(m)), classes))
}

#' Location classes each probe hits at once
#'
#' Draws which location classes the probes hit together, as an UpSet plot
#' does (in place of a Venn diagram or pie of overlapping classes): bars of
#' the probe counts of the most frequent combinations of classes above, and
#' below them a dot matrix of the classes each combination holds (filled
#' dots joined by a line), with the probes per class as bars at the side.
#' Each probe counts once, under the set of every class its hits fall in;
#' the classes are those of `priority` (see [annotateByLocation()], section
#' Best row): a hit is classed as the best rows class it, and a probe none
#' of whose hits has a listed class is "intragenic". Base graphics.
#'
#' @param x a per-hit result of [annotateByLocation()] or
#'   [annotateByAlignment()] (`as = "hits"` or `"hitsGRanges"`); or, with
#'   `annotation`, the probes to annotate (as [annotateByLocation()] takes
#'   them).
#' @param annotation the annotation to annotate the probes `x` with
#'   ([annotateByLocation()] with `as = "hits"` and the arguments of `...`);
#'   `NULL` when `x` is a per-hit result.
#' @param ... with `annotation`, named arguments to [annotateByLocation()]
#'   (such as `promoter`, `flank`, `rule`, `regions`, `anchor`). The
#'   arguments after `...` are matched by their full names only, so that
#'   `promoter` reaches [annotateByLocation()].
#' @param priority the location classes, as [annotateByLocation()] takes
#'   them: a preset name ("engine", "peaks") or the classes in order, which
#'   also gives the order of the matrix rows. Region sets of `regions`
#'   (per-hit columns of that name) may be listed.
#' @param promoterBins promoter distance bins, as [annotateByLocation()]
#'   takes them. They need the probes' places: give the probes and
#'   `annotation`, or an alignment per-hit result.
#' @param top the number of combinations drawn, the most frequent first
#'   (the table returned holds all).
#' @param sets `TRUE` to draw the probes per class as bars beside the
#'   matrix.
#' @param main title of the plot.
#' @param col colours by class, a named vector (classes not named keep the
#'   colours of [plotLocations()]).
#' @return Invisibly, a data frame with one row per combination of classes
#'   some probe holds, the most probes first: a logical column per class of
#'   the priority (in its order, "intragenic" last) and `probes`, the count
#'   of probes that hit exactly that combination. Its attribute `sizes`
#'   holds the probes that hit each class.
#' @seealso [plotLocations()], [annotateByLocation()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' ann <- readAnnotation(gtf)
#' combos <- plotCoAnnotation(probes, ann, priority = "peaks", promoterBins = c(1000, 2000))
#' head(combos)
#'
#' # From a per-hit result made before.
#' hits <- annotateByLocation(probes, ann, as = "hits")
#' plotCoAnnotation(hits, top = 5)
#' @export
plotCoAnnotation <- function(x, annotation = NULL, ..., priority = "engine",
                             promoterBins = NULL, top = 20, sets = TRUE,
                             main = "Location classes hit together", col = NULL) {
  if (!is.numeric(top) || length(top) != 1L || is.na(top) || top < 1 || top != round(top)) {
    abort("`top` must be a whole number of combinations, 1 or more")
  }
  check_flag(sets, "sets")
  bins <- check_promoter_bins(promoterBins)
  rows <- co_hit_rows(x, annotation, list(...), !is.null(bins))
  cols <- rows$cols
  if (!is.factor(cols$loctype) && !is.character(cols$loctype) || !is.integer(cols$probe)) {
    abort("`x` must be a per-hit result with columns probe and loctype")
  }
  windows <- rows$record$regions
  reach <- if (length(windows) >= 1L) max(windows[c(1L, if (length(windows) >= 5L) 5L)]) else
    default_regions()[["promoter"]]
  sets_in <- names(cols)[vapply(names(cols), function(n) {
    is.logical(cols[[n]]) && paste0(n, "_ids") %in% names(cols)
  }, logical(1))]
  prio <- best_priority(priority, bins, sets_in, reach)
  combos <- co_combinations(cols, rows$lo, rows$hi, prio)
  draw_co_annotation(combos, as.integer(top), sets, main, col)
  invisible(combos)
}

# The drawing of a combination table: bars of the first `top`
# combinations' counts over a dot matrix of their classes (the classes some
# probe holds, in the table's order), the per-class probes at the right.
draw_co_annotation <- function(combos, top, sets, main, col) {
  sizes <- attr(combos, "sizes")
  classes <- names(sizes)[sizes > 0]
  colours <- best_colours(names(sizes))
  if (!is.null(col)) {
    if (!is.character(col) || is.null(names(col)) || !all(names(col) %in% names(sizes))) {
      abort("`col` must be colours named by class, of: ", paste(names(sizes), collapse = ", "))
    }
    colours[names(col)] <- col
  }
  shown <- utils::head(combos, top)
  nc <- nrow(shown)
  nk <- length(classes)
  old <- graphics::par(mar = c(2, margin_lines(classes, 3) + 0.5, 3, if (sets) 3 else 1))
  on.exit(graphics::par(old))
  graphics::plot.new()
  if (!nc) {
    graphics::plot.window(c(0, 1), c(0, 1))
    graphics::title(main = main)
    graphics::text(0.5, 0.5, "no probes")
    return(invisible())
  }
  # Matrix rows 1..nk from the top class down; the bars above them, as
  # tall as 1.5 times the matrix (at least 4 rows).
  gap <- 0.8
  height <- max(4, 1.5 * nk)
  base <- nk + gap
  side <- if (sets) max(2, 0.3 * nc) else 0
  graphics::plot.window(c(0.5, nc + 0.5 + if (sets) side + 0.6 else 0), c(0.4, base + height * 1.08),
                        xaxs = "i", yaxs = "i")
  graphics::title(main = main)
  y_of <- stats::setNames(rev(seq_len(nk)), classes)
  # Bands on every other row, for reading across.
  band <- seq_len(nk)[seq_len(nk) %% 2L == 0L]
  if (length(band)) {
    graphics::rect(0.5, y_of[band] - 0.5, nc + 0.5, y_of[band] + 0.5, col = "#F2F2F2", border = NA)
  }
  graphics::axis(2, at = y_of, labels = classes, las = 1, tick = FALSE, line = -0.5)
  # The bars and their counts.
  peak <- max(shown$probes)
  scale <- height / peak
  graphics::rect(seq_len(nc) - 0.35, base, seq_len(nc) + 0.35, base + shown$probes * scale,
                 col = "#444444", border = NA)
  graphics::text(seq_len(nc), base + shown$probes * scale, big(shown$probes), pos = 3,
                 cex = 0.7, offset = 0.2, xpd = NA)
  ticks <- pretty(c(0, peak))
  ticks <- ticks[ticks <= peak]
  graphics::axis(2, at = base + ticks * scale, labels = big(ticks), las = 1, cex.axis = 0.8)
  graphics::mtext("probes", side = 2, at = base + height / 2, line = margin_lines(big(ticks), 2) + 0.2,
                  cex = 0.8)
  # The dots: each class held filled in its colour, the others grey, the
  # held ones joined.
  held <- as.matrix(shown[classes])
  for (j in seq_len(nc)) {
    ys <- y_of[held[j, ]]
    if (length(ys) > 1L) graphics::segments(j, min(ys), j, max(ys), lwd = 2, col = "#444444")
  }
  xs <- rep(seq_len(nc), times = nk)
  ys <- rep(y_of, each = nc)
  on <- as.vector(held)
  fill <- ifelse(on, rep(unname(colours[classes]), each = nc), "#DDDDDD")
  graphics::points(xs, ys, pch = 21, cex = 1.6, bg = fill, col = ifelse(on, "#444444", "#DDDDDD"))
  if (sets) {
    left <- nc + 0.5 + 0.4
    w <- side * sizes[classes] / max(sizes[classes])
    graphics::rect(left, y_of - 0.3, left + w, y_of + 0.3, col = colours[classes], border = NA)
    graphics::text(left + w, y_of, big(sizes[classes]), pos = 4, cex = 0.7, offset = 0.2, xpd = NA)
  }
  if (nrow(combos) > nc) {
    rest <- utils::tail(combos$probes, -nc)
    graphics::mtext(sprintf("%d more combinations (%s probes) not shown", length(rest), big(sum(rest))),
                    side = 1, line = 0.5, cex = 0.8)
  }
  invisible()
}
