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
# the same type. One probe per run, annotated by annotateByLocation() itself
# with the call's settings, gives that type, and the run's length its weight:
# the shares are exact, with no sampling and no second implementation of
# the rules.

# What annotateByLocation() keeps of its call, for locationEnrichment().
call_record <- function(p, style, rule, regions, strandSpecific, separators) {
  list(style = style, rule = rule, regions = regions, strandSpecific = strandSpecific,
       separators = separators, lengths = length_table(p$end - p$start + 1L))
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

# Chromosome lengths: `seqlengths`, or those the annotation keeps; only for
# chromosomes the annotation has transcripts on.
background_lengths <- function(seqlengths, annotation) {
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
  seqlengths <- seqlengths[names(seqlengths) %in% known]
  if (!length(seqlengths)) {
    abort("`seqlengths` names none of the annotation's chromosomes (",
          examples_text(known), ")")
  }
  if (!is.numeric(seqlengths) || anyNA(seqlengths) || any(seqlengths < 1) || any(seqlengths >= .Machine$integer.max) ||
      any(seqlengths != round(seqlengths))) {
    abort("`seqlengths` must hold whole numbers of bases from 1 to 2^31 - 2 for the ",
          "annotation's chromosomes")
  }
  # The probes are placed on the chromosomes whose lengths are known: every
  # transcript must lie on them.
  tx <- engine_annotation(annotation)$transcripts
  last <- tapply(tx$end - 1L, tx$txGroup, max)
  short <- names(seqlengths)[seqlengths < last[names(seqlengths)]]
  if (length(short)) {
    abort("`seqlengths` gives ", examples_text(short), " a length below the end of ",
          "its last transcript")
  }
  stats::setNames(as.integer(seqlengths), names(seqlengths))
}

# The region boundaries of one chromosome's transcripts, as the starts of
# half-open regions and the bases after their ends: spans, windows and
# exons (and, for style "exon-only", the exons' spliced ends). `tx` and
# `exons` are the engine's view (engine_annotation()): ends as the bases
# after them.
region_boundaries <- function(tx, exons, exonLists, regions, style) {
  W <- regions[[1L]]
  X <- regions[[2L]]
  U <- regions[[3L]]
  D <- regions[[4L]]
  s <- as.numeric(tx$start)
  e <- as.numeric(tx$end)
  plus <- tx$strand == "+"
  tss <- ifelse(plus, s, e)
  b <- c(s, e, tss - W, tss + W, s - X, e + X,
         ifelse(plus, s - U, s - D), ifelse(plus, e + D, e + U))
  rows <- unlist(exonLists, use.names = FALSE) + 1L
  b <- c(b, as.numeric(exons$start[rows]), as.numeric(exons$end[rows]))
  if (style == "exon-only") {
    width <- as.numeric(exons$end[rows]) - exons$start[rows]
    owner <- rep.int(seq_along(exonLists), lengths(exonLists))
    b <- c(b, s[owner] + stats::ave(width, owner, FUN = cumsum))
  }
  b
}

# One probe per run of starts that share a type, for each probe length on
# each chromosome: its start, its length and the number of starts in its
# run.
background_probes <- function(annotation, lengths, seqlengths, regions, style) {
  # The boundaries are those the engine tests: ends as the bases after them.
  annotation <- engine_annotation(annotation)
  tx <- annotation$transcripts
  by_chr <- split(seq_len(nrow(tx)), tx$txGroup)
  out <- vector("list", length(seqlengths) * length(lengths))
  k <- 0L
  for (chr in names(seqlengths)) {
    rows <- by_chr[[chr]]
    size <- seqlengths[[chr]]
    b <- if (length(rows)) {
      unique(region_boundaries(lapply(tx, `[`, rows), annotation$exons,
                               annotation$exonLists[rows], regions, style))
    } else {
      numeric()
    }
    for (L in lengths) {
      last <- size - L + 1
      if (last < 1) next
      cut <- c(1, b, b - (L - 1))
      cut <- sort(unique(cut[cut >= 1 & cut <= last]))
      k <- k + 1L
      out[[k]] <- list(chr = chr, start = cut, length = L, weight = diff(c(cut, last + 1)))
    }
  }
  out <- out[seq_len(k)]
  list(chr = rep.int(vapply(out, `[[`, "", "chr"), vapply(out, function(o) length(o$start), 1L)),
       start = unlist(lapply(out, `[[`, "start")),
       length = unlist(lapply(out, function(o) rep.int(o$length, length(o$start)))),
       weight = unlist(lapply(out, `[[`, "weight")))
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
#' probe lies on either strand with equal chance. The work grows with the
#' number of distinct probe lengths: each needs one pass over the
#' boundaries.
#'
#' Probes on chromosomes that the annotation lacks are intragenic in the
#' observed counts; leave them out before the call to compare the annotated
#' chromosomes alone.
#'
#' @param result a result of [annotateByLocation()], in any form, as it was
#'   returned (a subset no longer says how it was made).
#' @param annotation the annotation the result was made with.
#' @param seqlengths the chromosomes' lengths in bases, a vector named by
#'   chromosome; by default those the annotation holds, if any. The probes
#'   are placed on the annotation's chromosomes named here.
#' @param labels texts named by location type: the names shown in the
#'   `loctype` column (see [summary.vantrel_result()]).
#' @return A data frame, one row per location type in the order of
#'   [summary.vantrel_result()]: `loctype`, `observed` (probes),
#'   `observed_share`, `expected_share`, `expected` (probes:
#'   `expected_share` times the number of probes), `ratio` (observed over
#'   expected share; `Inf` where none is expected but some are seen) and
#'   `p_value`, the two-sided binomial test of `observed` among all probes
#'   against `expected_share`. The attribute "placements" holds the number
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
locationEnrichment <- function(result, annotation, seqlengths = NULL, labels = NULL) {
  check_annotation(annotation)
  labels <- check_labels(labels)
  rec <- call_record_of(result)
  sizes <- background_lengths(seqlengths, annotation)
  observed <- result_tally(result, NULL, NULL, "result")
  n <- sum(observed)
  if (n != sum(rec$lengths$probes)) {
    abort("`result` holds ", big(n), " probes but its call annotated ", big(sum(rec$lengths$probes)),
          ": it does not say how it was made (a subset of a result no longer does); give ",
          "locationEnrichment() the result annotateByLocation() returned")
  }
  expected <- background_shares(annotation, rec, sizes)
  types <- union(names(observed), names(expected))
  obs <- observed[types]
  obs[is.na(obs)] <- 0L
  exp_share <- expected[types]
  exp_share[is.na(exp_share)] <- 0
  obs_share <- if (n > 0) obs / n else rep(NA_real_, length(obs))
  ratio <- ifelse(exp_share > 0, obs_share / exp_share, ifelse(obs > 0, Inf, NA_real_))
  p <- vapply(seq_along(types), function(k) {
    if (n == 0) return(NA_real_)
    stats::binom.test(obs[[k]], n, min(1, max(0, exp_share[[k]])))$p.value
  }, numeric(1))
  out <- data.frame(loctype = labelled(types, labels), observed = as.integer(obs),
                    observed_share = unname(obs_share), expected_share = unname(exp_share),
                    expected = unname(exp_share) * n, ratio = unname(ratio), p_value = p,
                    stringsAsFactors = FALSE)
  attr(out, "placements") <- attr(expected, "placements")
  attr(out, "chromosomes") <- names(sizes)
  out
}

# The expected share of each location type for the probe lengths of the
# call `rec`, placed uniformly on the chromosomes of `sizes`.
background_shares <- function(annotation, rec, sizes) {
  lengths <- rec$lengths
  lengths <- lengths[lengths$probes > 0L, , drop = FALSE]
  reps <- background_probes(annotation, lengths$length, sizes, rec$regions, rec$style)
  strands <- if (isTRUE(rec$strandSpecific)) c("+", "-") else "*"
  m <- length(reps$start)
  probes <- plain_frame(ID = as.character(seq_len(m * length(strands))),
                        chr = rep(reps$chr, length(strands)),
                        start = rep(reps$start, length(strands)),
                        end = rep(reps$start + reps$length - 1, length(strands)),
                        strand = rep(strands, each = m))
  weight <- rep(reps$weight, length(strands)) / length(strands)
  res <- annotateByLocation(probes, annotation, style = rec$style, rule = rec$rule,
                            promoter = rec$regions[[1L]], flank = rec$regions[[2L]],
                            upstream = rec$regions[[3L]], downstream = rec$regions[[4L]],
                            strandSpecific = isTRUE(rec$strandSpecific),
                            separators = rec$separators)
  rank <- cell_ranks(res$loctype, rec$separators[[2L]])
  rank[is.na(rank)] <- length(tally_names)
  # Per length: the weighted share of each type among that length's starts,
  # then the lengths mixed as the probes have them.
  len <- rep(reps$length, length(strands))
  placed <- vapply(lengths$length, function(L) sum(pmax(0, sizes - L + 1)), numeric(1))
  share <- numeric(length(tally_names))
  for (j in seq_along(lengths$length)) {
    if (placed[j] == 0) next
    this <- len == lengths$length[j]
    w <- tapply(weight[this], factor(rank[this], levels = seq_along(tally_names)), sum)
    w[is.na(w)] <- 0
    share <- share + lengths$probes[j] * w / placed[j]
  }
  usable <- sum(lengths$probes[placed > 0])
  share <- if (usable > 0) share / usable else share
  names(share) <- tally_names
  if (share[["unannotated"]] == 0) share <- share[location_priority]
  structure(share, placements = sum(placed))
}
