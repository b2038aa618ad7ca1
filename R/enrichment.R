# The exact background of a location tally: the share of probes of each
# location type that probes of the same lengths would get if placed
# uniformly on the annotated chromosomes, under the call's own rule, style
# and windows.
#
# For one probe length L the per-probe type, as a function of the probe's
# start s, changes only where s or s + L - 1 crosses a region boundary (a
# window's, a transcript's or an exon's), whatever the rule: under "ends"
# each end is tested in [a, b), under "overlap" the probe overlaps [a, b)
# when a - L + 1 <= s < b. So the starts fall into runs between the points
# B and B - (L - 1), B the boundaries, and within a run every probe gets
# the same type. The engine (src/Background.cpp) sweeps those runs in C++:
# one probe per run, classified by the engine's own kernels with the call's
# settings, gives that type, and the run's length its weight. The shares
# are exact, with no sampling and no second implementation of the rules.

# What annotateByLocation() keeps of its call, for locationEnrichment();
# `chr` is the probes' chromosomes in the annotation's names (NA: unknown
# to it). The chromosomes of probes the annotation lacks are kept only
# when there are any, so that they too get a place in the background.
call_record <- function(p, style, rule, regions, strandSpecific, separators, chr = p$chr) {
  rec <- list(style = style, rule = rule, regions = regions, strandSpecific = strandSpecific,
              separators = separators, lengths = length_table(p$end - p$start + 1L))
  if (anyNA(chr)) rec$otherChromosomes <- unique(as.character(p$chr[is.na(chr)]))
  rec
}

# The distinct probe lengths and how many probes have each.
length_table <- function(w) {
  w <- as.integer(w)
  if (!length(w)) return(data.frame(length = integer(), probes = integer()))
  top <- max(w)
  if (top <= 1e7) {
    n <- tabulate(w, top)
    u <- which(n > 0L)
    return(data.frame(length = u, probes = n[u]))
  }
  r <- rle(sort(w, method = "radix"))
  data.frame(length = r$values, probes = r$lengths)
}

with_call_record <- function(out, record) {
  if (inherits(out, "GenomicRanges")) {
    S4Vectors::metadata(out)$vantrel_call <- record
    S4Vectors::metadata(out)$separators <- record$separators
  } else {
    attr(out, "vantrel_call") <- record
  }
  out
}

call_record_of <- function(result) {
  rec <- if (inherits(result, "GenomicRanges")) {
    S4Vectors::metadata(result)$vantrel_call
  } else {
    attr(result, "vantrel_call")
  }
  if (!is.list(rec) || is.null(rec$lengths)) {
    abort("`result` does not say how it was made (a subset or a copy of a result loses ",
          "that): give locationEnrichment() the result annotateByLocation() returned")
  }
  rec
}

# Chromosome lengths: `seqlengths`, or those the annotation keeps, for
# every chromosome that holds transcripts or probes (`probe_chr`: those of
# probes the annotation lacks). One that lacks a length is an error naming
# it: leaving it out of the expected side while its probes count as
# observed would skew both.
background_lengths <- function(seqlengths, annotation, probe_chr = character()) {
  if (is.null(seqlengths)) {
    seqlengths <- annotation$seqlengths
    if (is.null(seqlengths)) {
      abort("`seqlengths` is needed: the annotation does not hold its chromosomes' lengths; ",
            "give a named vector of lengths in bases, e.g. c(chr1 = 195471971)")
    }
  }
  if (!is.numeric(seqlengths) || is.null(names(seqlengths)) || anyNA(names(seqlengths)) ||
      anyDuplicated(names(seqlengths))) {
    abort("`seqlengths` must be a vector of lengths in bases named by chromosome, each name once")
  }
  known <- annotation$groups$group
  if (!any(names(seqlengths) %in% known)) {
    abort("`seqlengths` names none of the annotation's chromosomes (",
          examples_text(known), ")")
  }
  used <- union(known, probe_chr)
  missing <- used[!used %in% names(seqlengths)]
  if (length(missing)) {
    with_probes <- missing[missing %in% probe_chr]
    abort("`seqlengths` lacks ", length(missing), " chromosome(s) that hold ",
          if (length(with_probes) == length(missing)) "probes" else if (!length(with_probes))
            "transcripts" else "transcripts or probes", ": ", examples_text(missing, 5L),
          "; give their lengths too, or leave them out of the annotation (subsetAnnotation()) ",
          "and the probes before annotateByLocation()")
  }
  seqlengths <- seqlengths[used]
  if (anyNA(seqlengths) || any(seqlengths < 1) || any(seqlengths >= .Machine$integer.max) ||
      any(seqlengths != round(seqlengths))) {
    abort("`seqlengths` must hold whole numbers of bases from 1 to 2^31 - 2 for the ",
          "chromosomes of the annotation and the probes")
  }
  # The probes are placed on the chromosomes whose lengths are known: every
  # transcript must lie on them.
  tx <- engine_annotation(annotation)$transcripts
  last <- tapply(tx$end - 1L, tx$txGroup, max)
  on <- names(seqlengths) %in% names(last)
  short <- names(seqlengths)[on][seqlengths[on] < last[names(seqlengths)[on]]]
  if (length(short)) {
    abort("`seqlengths` gives ", examples_text(short), " a length below the end of ",
          "its last transcript")
  }
  stats::setNames(as.integer(seqlengths), names(seqlengths))
}

# The two-sided binomial test of x successes in n trials at chance p, as
# binom.test() makes it (the outcomes no likelier than x), on the log
# scale: the natural logarithm of the p-value, which stays finite where the
# p-value itself is below the smallest double.
binom_log_p <- function(x, n, p) {
  if (n == 0) return(NA_real_)
  if (p <= 0) return(if (x == 0) 0 else -Inf)
  if (p >= 1) return(if (x == n) 0 else -Inf)
  m <- n * p
  if (x == m) return(0)
  # Outcomes on the other side of the mode no likelier than x (with
  # binom.test()'s relative slack for rounding).
  ld <- stats::dbinom(x, n, p, log = TRUE) + log1p(1e-7)
  if (x < m) {
    i <- seq.int(ceiling(m), n)
    y <- sum(stats::dbinom(i, n, p, log = TRUE) <= ld)
    a <- stats::pbinom(x, n, p, log.p = TRUE)
    b <- stats::pbinom(n - y, n, p, lower.tail = FALSE, log.p = TRUE)
  } else {
    i <- seq.int(0, floor(m))
    y <- sum(stats::dbinom(i, n, p, log = TRUE) <= ld)
    a <- stats::pbinom(y - 1, n, p, log.p = TRUE)
    b <- stats::pbinom(x - 1, n, p, lower.tail = FALSE, log.p = TRUE)
  }
  hi <- max(a, b)
  lo <- min(a, b)
  total <- if (hi == -Inf) -Inf else hi + log1p(exp(lo - hi))
  min(0, total)
}

#' Location types against an exact genome background
#'
#' Compares the share of probes of each location type in a result of
#' [annotateByLocation()] with the share that probes of the same lengths
#' would get if they were placed uniformly at random on the annotated
#' chromosomes, under the same rule, style, windows and strand setting as
#' the call that made the result. Each probe counts once, under its most
#' specific type across all the transcripts it hits, as
#' [summary.vantrel_result()] counts it.
#'
#' The expected shares are exact, not sampled: for each probe length, the
#' starts at which a probe gets one type form runs between the region
#' boundaries (and the boundaries less the length); one probe of each run
#' is annotated, and the run's length is its weight. A probe may start at
#' any base from which it ends on the chromosome, so a chromosome of length
#' C offers `C - L + 1` starts to a probe of length L; the longer
#' chromosomes take more of the probes. With `strandSpecific = TRUE` a
#' probe lies on either strand with equal chance.
#'
#' Many distinct lengths (peaks of every width, say) are counted together,
#' as exactly: a probe's type depends only on which of the intervals between
#' boundaries hold its two ends, so each pair of intervals that a probe of
#' at most the longest length can span is classified once, and the number
#' of starts it gives each length follows in closed form. The work then
#' grows with the longest length rather than with the number of lengths;
#' for a few lengths a pass per length is cheaper, and is taken. `threads`
#' shares that work; a run longer than a few seconds reports its progress
#' on the standard error stream.
#'
#' Best rows (`annotateByLocation(as = "best")`, either form) are compared
#' class by class: `observed` counts the rows of each class of the
#' priority, as [summary()] does, and `expected_share` is the share of
#' uniformly placed probes of the same lengths whose best row falls in
#' that class, with the same priority, promoter bins, region sets, rule,
#' style, windows and strand setting. These shares are exact too: besides
#' the region boundaries, a best class changes only where an end of the
#' probe crosses a coding bound (moved to the laid-out exon with style
#' "exon-only"), a promoter bin's edge (the TSS plus or minus the edge) or
#' a region of a set, so each pair of intervals between all these points
#' (or each run of starts, for a few lengths) is classified once, by the
#' rule `annotateByLocation(as = "best")` chooses best rows by, on
#' `threads` threads; a probe placed by chance lies on no strand (`"*"`,
#' which meets regions of either strand) unless `strandSpecific`.
#'
#' Every chromosome that holds transcripts of the annotation or probes of
#' the result needs a length: one missing from `seqlengths` is an error
#' naming it (leave such chromosomes out of the annotation and the probes
#' before [annotateByLocation()] to compare the others alone). Probes on
#' chromosomes that the annotation lacks are intragenic in the observed
#' counts and are placed on those chromosomes in the expected ones too.
#' Further chromosomes named in `seqlengths` are not used.
#'
#' @param result a result of [annotateByLocation()], in any form, as it was
#'   returned (a subset no longer says how it was made).
#' @param annotation the annotation the result was made with.
#' @param seqlengths the chromosomes' lengths in bases, a vector named by
#'   chromosome; by default those the annotation holds, if any.
#' @param labels texts named by location type: the names shown in the
#'   `loctype` column (see [summary.vantrel_result()]); for best rows,
#'   named by class (such as `"5'UTR"` or `"promotor (<=1kb)"`).
#' @param threads threads that count the background, a whole number from
#'   1.
#' @return A data frame, one row per location type in the order of
#'   [summary.vantrel_result()]: `loctype`, `observed` (probes),
#'   `observed_share`, `expected_share`, `expected` (probes:
#'   `expected_share` times the number of probes), `ratio` (observed over
#'   expected share; `Inf` where none is expected but some are seen) and
#'   `p_value`, the two-sided binomial test of `observed` among all probes
#'   against `expected_share` (as [stats::binom.test()] makes it), and
#'   `log10_p`, its decimal logarithm, computed on the log scale so that it
#'   stays exact where `p_value` falls below the smallest double (about
#'   1e-308) and reads 0. Printed, a p-value below 1e-300 shows as
#'   "< 1e-300". The attribute "placements" holds the number
#'   of possible starts, "chromosomes" the chromosomes used. For best
#'   rows, one row per class of the priority in its order, "intragenic"
#'   last, the class in `loctype`.
#' @seealso [plotLocations()], whose `expected` draws the expected shares
#'   beside the observed.
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' ann <- readAnnotation(gtf)
#' res <- annotateByLocation(probes, ann)
#' # GRCh38 lengths of the three chromosomes of the shipped GTF.
#' e <- locationEnrichment(res, ann, seqlengths = c("1" = 248956422, "3" = 198295559,
#'                                                  "5" = 181538259))
#' e
#' plotLocations(res, expected = e)
#' @export
locationEnrichment <- function(result, annotation, seqlengths = NULL, labels = NULL, threads = 1L) {
  check_annotation(annotation)
  threads <- check_threads(threads)
  rec <- call_record_of(result)
  sizes <- background_lengths(seqlengths, annotation, rec$otherChromosomes)
  if (!is.null(rec$best)) return(best_enrichment(result, annotation, rec, sizes, labels, threads))
  labels <- check_labels(labels)
  observed <- result_tally(result, NULL, NULL, "result")
  n <- sum(observed)
  if (n != sum(rec$lengths$probes)) {
    abort("`result` holds ", big(n), " probes but its call annotated ", big(sum(rec$lengths$probes)),
          ": it does not say how it was made (a subset of a result no longer does); give ",
          "locationEnrichment() the result annotateByLocation() returned")
  }
  expected <- background_shares(annotation, rec, sizes, threads)
  types <- union(names(observed), names(expected))
  obs <- observed[types]
  obs[is.na(obs)] <- 0L
  exp_share <- expected[types]
  exp_share[is.na(exp_share)] <- 0
  enrichment_frame(types, obs, exp_share, n, labels, attr(expected, "placements"), names(sizes))
}

# The result frame of locationEnrichment(): per type (or class) its observed
# count and expected share among `n` probes.
enrichment_frame <- function(types, obs, exp_share, n, labels, placements, chromosomes) {
  obs_share <- if (n > 0) obs / n else rep(NA_real_, length(obs))
  ratio <- ifelse(exp_share > 0, obs_share / exp_share, ifelse(obs > 0, Inf, NA_real_))
  log_p <- vapply(seq_along(types), function(k) {
    binom_log_p(obs[[k]], n, min(1, max(0, exp_share[[k]])))
  }, numeric(1))
  out <- data.frame(loctype = labelled(types, labels), observed = as.integer(obs),
                    observed_share = unname(obs_share), expected_share = unname(exp_share),
                    expected = unname(exp_share) * n, ratio = unname(ratio), p_value = exp(log_p),
                    log10_p = log_p / log(10), stringsAsFactors = FALSE)
  attr(out, "placements") <- placements
  attr(out, "chromosomes") <- chromosomes
  class(out) <- c("vantrel_enrichment", "data.frame")
  out
}

#' @export
print.vantrel_enrichment <- function(x, digits = 4L, ...) {
  if (!all(c("p_value", "log10_p") %in% names(x))) return(NextMethod())
  shown <- as.data.frame(unclass(x), stringsAsFactors = FALSE)
  attr(shown, "placements") <- attr(shown, "chromosomes") <- NULL
  # Below 1e-300 a p-value is shown as a bound (its logarithm is in log10_p):
  # a double near its underflow limit holds no digits worth printing.
  tiny <- !is.na(x$log10_p) & x$log10_p < -300
  p <- format(signif(x$p_value, 3L), digits = 3L)
  p[tiny] <- "< 1e-300"
  shown$p_value <- p
  shown$log10_p <- round(x$log10_p, 2L)
  print.data.frame(shown, digits = digits, ...)
  invisible(x)
}

# The expected share of each location type for the probe lengths of the
# call `rec`, placed uniformly on the chromosomes of `sizes`: the engine
# counts, per length, the starts that give each type (run by run between
# the region boundaries), and the lengths are mixed as the probes have them.
# With strandSpecific a probe lies on either strand with equal chance.
background_shares <- function(annotation, rec, sizes, threads = 1L, method = 0L) {
  lengths <- rec$lengths
  lengths <- lengths[lengths$probes > 0L, , drop = FALSE]
  reference <- engine_annotation(annotation)
  groups <- names(sizes)
  strands <- 1L
  if (isTRUE(rec$strandSpecific)) {
    reference <- stranded_annotation(reference)
    strands <- 2L
    groups <- paste0(rep(groups, each = 2L), ":", c("+", "-"))
    sizes <- rep(sizes, each = 2L)
  }
  counts <- engine_background_counts(reference, style_code(rec$style), rec$regions,
                                     rec$rule == "overlap", enc2utf8(groups), sizes,
                                     lengths$length, threads, method) / strands
  placed <- vapply(lengths$length, function(L) sum(pmax(0, sizes - L + 1)), numeric(1)) / strands
  share <- numeric(length(tally_names()))
  for (j in seq_along(lengths$length)) {
    if (placed[j] == 0) next
    share[seq_along(location_types())] <- share[seq_along(location_types())] +
      lengths$probes[j] * counts[j, ] / placed[j]
  }
  usable <- sum(lengths$probes[placed > 0])
  share <- if (usable > 0) share / usable else share
  names(share) <- tally_names()
  share <- share[location_types()]
  structure(share, placements = sum(placed))
}

# ---- the background of best rows ----
#
# A best row's class is a function of the probe's two ends as well: the
# engine's hits change only at the sweep's boundaries, and the finer
# classes compare an end with a few more points each. The coding part of an
# exon hit tests the probe's bases in the exon against the coding bounds
# (a first base below cds_start, a last base past cds_end; with style
# "exon-only" the same bounds moved to the exon's laid-out place); a
# promoter bin tests the distance from the TSS against the bin edges (a
# first base past TSS + edge, a last base before TSS - edge); the flank
# side tests the first base against the transcript's start, already a
# boundary; a region set tests each end against the set's regions. With
# those points added to the boundaries, every probe whose ends lie in the
# same two intervals gets the same class, so one probe of each pair (or,
# for a few lengths, of each run of starts) is classified: by the engine
# (src/Background.cpp), with the ranks best_hits() gives src/BestRows.cpp,
# or, behind options(vantrel.bestBackground = "R"), by
# annotateByLocation(as = "best") itself with the call's own settings, far
# slower; the tests hold the two equal.

# The points where a best row's class may change beyond the engine's own
# boundaries, per transcript row of `reference` (engine ends): a list of
# numeric vectors, one per row.
best_extra_points <- function(reference, style, bins) {
  tx <- reference$transcripts
  n <- length(tx$start)
  start <- as.numeric(tx$start)
  last <- as.numeric(tx$end) - 1
  pts <- vector("list", n)
  add <- function(owner, v) {
    ok <- !is.na(v)
    if (!any(ok)) return()
    s <- split(v[ok], factor(owner[ok], levels = seq_len(n)))
    pts <<- Map(c, pts, s)
  }
  if (!is.null(tx$cds_start) && !is.null(tx$cds_end)) {
    cs <- as.numeric(tx$cds_start)
    ce <- as.numeric(tx$cds_end) + 1
    if (style == "exon-only") {
      ex <- reference$exons
      es <- as.integer(ex$start)
      el <- as.integer(ex$end) - 1L
      laid <- laid_exon_starts(reference$exonLists, es, el, tx$start)
      rows <- unlist(reference$exonLists, use.names = FALSE) + 1L
      owner <- rep.int(seq_len(n), lengths(reference$exonLists))
      shift <- laid[rows] - es[rows]
      add(owner, cs[owner] + shift)
      add(owner, ce[owner] + shift)
    } else {
      add(seq_len(n), cs)
      add(seq_len(n), ce)
    }
  }
  if (length(bins)) {
    for (site in list(start, last)) {
      for (edge in bins) {
        add(seq_len(n), site + edge + 1)
        add(seq_len(n), site - edge)
      }
    }
  }
  pts
}

# Region-set points per chromosome: each region's first base and the base
# after its last.
region_points <- function(sets) {
  pts <- list()
  for (set in unclass(sets)) {
    v <- split(c(as.numeric(set$start), as.numeric(set$end) + 1), c(set$chr, set$chr))
    for (chr in names(v)) pts[[chr]] <- c(pts[[chr]], v[[chr]])
  }
  pts
}

# The probes of `rep` (list(chr, strand, start, end)) classified as the
# recorded call would: each one's class, as its place in rec$best$classes.
classify_best <- function(rep, annotation, rec) {
  w <- rec$regions
  promoter <- if (length(w) >= 5L) c(w[[1L]], w[[5L]]) else w[[1L]]
  n <- length(rep$start)
  out <- integer(n)
  chunk <- 500000L
  for (from in seq.int(1L, n, by = chunk)) {
    k <- seq.int(from, min(n, from + chunk - 1L))
    probes <- data.frame(ID = as.character(k), chr = rep$chr[k], start = rep$start[k],
                         end = rep$end[k], strand = rep$strand[k], stringsAsFactors = FALSE)
    b <- suppressWarnings(annotateByLocation(
      probes, annotation, style = rec$style, promoter = promoter, flank = w[[2L]],
      upstream = w[[3L]], downstream = w[[4L]], strandSpecific = isTRUE(rec$strandSpecific),
      separators = rec$separators, as = "best", rule = rec$rule, regions = rec$best$regions,
      priority = rec$best$priority, promoterBins = rec$best$promoterBins))
    out[k] <- as.integer(b$class)
  }
  out
}

# The ranks a best row is chosen by, as best_hits() gives them to
# src/BestRows.cpp, for the priority of the call `rec`: per location type
# (report order) a class, NA, 0 (by the coding part), -1 (by the promoter
# bin) or -2 (by the flank side); per tx_region and flank_side level and NA;
# the promoter bin edges and the class of each bin.
best_background_rules <- function(rec) {
  w <- rec$regions
  reach <- max(w[[1L]], if (length(w) >= 5L) w[[5L]])
  prio <- best_priority(rec$best$priority, rec$best$promoterBins, names(rec$best$regions), reach)
  if (!identical(prio$classes, rec$best$classes)) {
    abort("internal error: the recorded classes differ from those of the recorded priority")
  }
  cls <- prio$classes
  at <- function(x) match(x, cls)
  types <- location_types()
  region_rank <- vapply(c(tx_region_levels, NA), function(r) {
    parts <- if (is.na(r) || r == "non-coding") character() else strsplit(r, "+", fixed = TRUE)[[1]]
    k <- suppressWarnings(min(at(parts), na.rm = TRUE))
    if (is.finite(k)) as.integer(k) else at("exon")
  }, integer(1))
  type_rank <- at(types)
  type_rank[types == "exon"] <- 0L
  type_rank[types == "extended"] <- -2L
  type_rank[types == no_hit_type()] <- NA_integer_
  bin_rank <- NA_integer_
  edges <- integer()
  if (!is.null(prio$bins)) {
    type_rank[types == "promotor"] <- -1L
    bin_rank <- at(prio$bin_labels)
    if (length(bin_rank) == length(prio$bins)) bin_rank <- c(bin_rank, bin_rank[length(bin_rank)])
    edges <- prio$bins
  }
  list(rules = list(classes = length(cls), typeRank = as.integer(type_rank),
                    regionRank = unname(as.integer(region_rank)),
                    sideRank = as.integer(c(at(flank_side_levels), at("upstream"))),
                    binEdges = as.integer(edges), binRank = as.integer(bin_rank)),
       sets = prio$regions)
}

# The engine's counts of best classes (src/Background.cpp), as
# best_background_counts() makes them in R: the same groups, boundaries and
# classes, classified in C++ on `threads` threads.
engine_best_background_counts <- function(reference, rec, groups, chr, strand, sizes, method,
                                          threads) {
  r <- best_background_rules(rec)
  sets <- lapply(r$sets, function(name) {
    set <- rec$best$regions[[name]]
    list(chr = enc2utf8(as.character(set$chr)), start = as.integer(set$start),
         end = region_end_to_engine(set$end), strand = as.integer(strand_code(set$strand)),
         rank = match(name, rec$best$classes))
  })
  ctx <- hit_context(reference, reference$exonLists, rec$style)
  where <- list(start = integer(), end = integer(), reach = NA_integer_, alignment = FALSE,
                regionLevels = tx_region_levels, sideLevels = flank_side_levels)
  engine_best_background(
    reference, rec$regions, style_code(rec$style), rec$rule == "overlap",
    list(name = enc2utf8(groups), chr = enc2utf8(chr), strand = as.integer(strand_code(strand)),
         size = as.numeric(sizes)),
    rec$lengths$length, threads, method, r$rules, where, ctx$ref, sets)
}

# Per probe length (rows) and best class (columns), the number of starts
# on the chromosomes of `sizes` whose probe gets that class (summed over
# the strands with strandSpecific). method: 0 the cheaper way, 1 a pass
# per length, 2 the pairs of intervals. via: "engine" classifies in C++ on
# `threads` threads; "R" classifies representative probes through
# annotateByLocation(as = "best") itself, one thread (the reference the
# engine's classes are tested against).
best_background_counts <- function(annotation, rec, sizes, method = 0L, threads = 1L,
                                   via = c("engine", "R")) {
  via <- match.arg(via)
  widths <- rec$lengths$length
  classes <- rec$best$classes
  nc <- length(classes)
  reference <- engine_annotation(annotation)
  chr <- names(sizes)
  strand <- rep("*", length(chr))
  if (isTRUE(rec$strandSpecific)) {
    reference <- stranded_annotation(reference)
    chr <- rep(chr, each = 2L)
    strand <- rep(c("+", "-"), length(sizes))
    sizes <- rep(sizes, each = 2L)
  }
  groups <- if (isTRUE(rec$strandSpecific)) paste0(chr, ":", strand) else chr
  if (via == "engine") {
    return(engine_best_background_counts(reference, rec, groups, chr, strand, sizes, method,
                                         threads))
  }
  bounds <- engine_background_boundaries(reference, style_code(rec$style), rec$regions,
                                         enc2utf8(groups))
  extra <- best_extra_points(reference, rec$style, rec$best$promoterBins)
  gtab <- reference$groups
  in_regions <- region_points(rec$best$regions)
  starts <- lapply(seq_along(groups), function(k) {
    g <- match(groups[k], gtab$group)
    b <- bounds[[k]]
    if (!is.na(g) && gtab$index2[g] >= gtab$index1[g]) {
      b <- c(b, unlist(extra[seq.int(gtab$index1[g], gtab$index2[g]) + 1L], use.names = FALSE))
    }
    b <- c(b, in_regions[[chr[k]]])
    b <- b[b > 1 & b <= sizes[k]]
    c(1, sort(unique(b)), sizes[k] + 1)
  })
  dmax <- max(widths) - 1
  # The classifications either way: the pairs of intervals a probe of at
  # most the longest length spans, or the runs of starts of every length.
  pair_ends <- lapply(seq_along(starts), function(k) {
    x <- starts[[k]]
    n <- length(x) - 1L
    pmax(seq_len(n), findInterval(x[-1L] - 1 + dmax, x[seq_len(n)]))
  })
  pairs <- sum(vapply(seq_along(starts), function(k) sum(pair_ends[[k]] - seq_along(pair_ends[[k]]) + 1),
                      numeric(1)))
  runs <- 2 * sum(lengths(starts)) * length(widths)
  counts <- matrix(0, length(widths), nc)
  by_pairs <- if (method == 0L) pairs <= runs else method == 2L
  if (by_pairs && dmax + 2 <= 1e7) {
    steps <- numeric(nc * (dmax + 2))
    width <- dmax + 2
    for (k in seq_along(starts)) {
      x <- starts[[k]]
      n <- length(x) - 1L
      to <- pair_ends[[k]]
      i <- rep.int(seq_len(n), to - seq_len(n) + 1L)
      m <- sequence(to - seq_len(n) + 1L, from = seq_len(n))
      s <- x[i]
      e <- ifelse(m > i, x[m], x[i])
      cls <- classify_best(list(chr = rep(chr[k], length(s)), strand = rep(strand[k], length(s)),
                                start = s, end = e), annotation, rec)
      a1 <- x[i]; b1 <- x[i + 1L]; a2 <- x[m]; b2 <- x[m + 1L]
      same <- m == i
      len <- b1 - a1
      # The starts s in [a1, b1) with s + d in [a2, b2), as a function of
      # d: four unit steps of its second difference (one interval:
      # max(0, len - d)).
      d <- c(ifelse(same, 0, a2 + 1 - b1), ifelse(same, 1, a2 + 1 - a1),
             ifelse(same, len + 1, b2 + 1 - b1), ifelse(same, NA, b2 + 1 - a1))
      by <- c(ifelse(same, len, 1), ifelse(same, -len - 1, -1), ifelse(same, 1, -1),
              ifelse(same, 0, 1))
      at <- rep(cls, 4L)
      keep <- !is.na(d) & d < width & by != 0
      idx <- (at[keep] - 1) * width + d[keep] + 1
      sums <- rowsum(by[keep], idx)
      pos <- as.numeric(rownames(sums))
      steps[pos] <- steps[pos] + sums[, 1L]
    }
    for (c in seq_len(nc)) {
      row <- cumsum(cumsum(steps[(c - 1) * width + seq_len(width)]))
      counts[, c] <- row[widths]
    }
  } else {
    for (k in seq_along(starts)) {
      b <- starts[[k]]
      b <- b[-c(1L, length(b))]
      for (j in seq_along(widths)) {
        L <- widths[j]
        last <- sizes[k] - L + 1
        if (last < 1) next
        cuts <- sort(unique(c(1, b, b - (L - 1))))
        cuts <- cuts[cuts >= 1 & cuts <= last]
        weight <- diff(c(cuts, last + 1))
        cls <- classify_best(list(chr = rep(chr[k], length(cuts)),
                                  strand = rep(strand[k], length(cuts)),
                                  start = cuts, end = cuts + L - 1), annotation, rec)
        counts[j, ] <- counts[j, ] + tabulate_weights(cls, weight, nc)
      }
    }
  }
  counts
}

tabulate_weights <- function(cls, weight, nc) {
  out <- numeric(nc)
  s <- rowsum(weight, cls)
  out[as.integer(rownames(s))] <- s[, 1L]
  out
}

# The expected share of each best class for the probe lengths of `rec`,
# mixed as the probes have them.
best_background_shares <- function(annotation, rec, sizes, method = 0L, threads = 1L,
                                   via = getOption("vantrel.bestBackground", "engine")) {
  lengths <- rec$lengths
  lengths <- lengths[lengths$probes > 0L, , drop = FALSE]
  rec$lengths <- lengths
  classes <- rec$best$classes
  strands <- if (isTRUE(rec$strandSpecific)) 2 else 1
  share <- stats::setNames(numeric(length(classes)), classes)
  if (!nrow(lengths)) return(structure(share, placements = 0))
  counts <- best_background_counts(annotation, rec, sizes, method, threads, via) / strands
  placed <- vapply(lengths$length, function(L) sum(pmax(0, sizes - L + 1)), numeric(1))
  for (j in seq_along(lengths$length)) {
    if (placed[j] == 0) next
    share <- share + lengths$probes[j] * counts[j, ] / placed[j]
  }
  usable <- sum(lengths$probes[placed > 0])
  if (usable > 0) share <- share / usable
  structure(share, placements = sum(placed))
}

# locationEnrichment() of best rows: one row per class of the priority.
best_enrichment <- function(result, annotation, rec, sizes, labels, threads = 1L) {
  classes <- rec$best$classes
  labels <- check_labels(labels, classes = classes)
  if (!is_best_result(result)) {
    abort("`result` was made with as = \"best\" but holds no best rows: give ",
          "locationEnrichment() the result annotateByLocation() returned")
  }
  obs <- best_counts(result, "result")
  n <- sum(obs)
  if (n != sum(rec$lengths$probes) || !identical(names(obs), classes)) {
    abort("`result` holds ", big(n), " probes but its call annotated ", big(sum(rec$lengths$probes)),
          ": it does not say how it was made (a subset of a result no longer does); give ",
          "locationEnrichment() the result annotateByLocation() returned")
  }
  expected <- best_background_shares(annotation, rec, sizes, threads = threads)
  enrichment_frame(classes, obs, as.vector(expected), n, labels, attr(expected, "placements"),
                   names(sizes))
}
