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
#'   `loctype` column (see [summary.vantrel_result()]).
#' @param threads threads that count the background of many lengths, a
#'   whole number from 1.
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
#'   of possible starts, "chromosomes" the chromosomes used.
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
  labels <- check_labels(labels)
  threads <- check_threads(threads)
  rec <- call_record_of(result)
  sizes <- background_lengths(seqlengths, annotation, rec$otherChromosomes)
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
  obs_share <- if (n > 0) obs / n else rep(NA_real_, length(obs))
  ratio <- ifelse(exp_share > 0, obs_share / exp_share, ifelse(obs > 0, Inf, NA_real_))
  log_p <- vapply(seq_along(types), function(k) {
    binom_log_p(obs[[k]], n, min(1, max(0, exp_share[[k]])))
  }, numeric(1))
  out <- data.frame(loctype = labelled(types, labels), observed = as.integer(obs),
                    observed_share = unname(obs_share), expected_share = unname(exp_share),
                    expected = unname(exp_share) * n, ratio = unname(ratio), p_value = exp(log_p),
                    log10_p = log_p / log(10), stringsAsFactors = FALSE)
  attr(out, "placements") <- attr(expected, "placements")
  attr(out, "chromosomes") <- names(sizes)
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
