# locationEnrichment(): the expected shares against hand-worked cases,
# against every start of every probe length counted one by one, and against
# a uniform random sample; the observed side, and the errors.

# One plus-strand transcript at chrX 1001..2000 with exons 1001..1100 and
# 1901..2000, on a chromosome of 10,000 bases.
one_transcript <- function() {
  makeAnnotation(
    data.frame(TXNAME = "t1", GENEID = "g1", chr = "chrX", strand = "+", start = 1001, end = 2000),
    data.frame(TXNAME = "t1", start = c(1001, 1901), end = c(1100, 2000), EXONID = c("e1", "e2")),
    data.frame(ENTREZID = "g1", SYMBOL = "G1"))
}

test_that("the expected shares of hand-worked cases are exact", {
  ann <- one_transcript()
  # Windows: promoter 901..1100, extended 701..2300, search 1..2500.
  cases <- list(
    list(width = 1, rule = "ends", starts = 10000,
         want = c(exon = 200, intron = 800, gene = 0, promotor = 100, extended = 500, intragenic = 8400)),
    list(width = 1, rule = "overlap", starts = 10000,
         want = c(exon = 200, intron = 800, gene = 0, promotor = 100, extended = 500, intragenic = 8400)),
    # An end in exon 1 (starts 901..1100), else one in the intron
    # (1101..1900), else the last exon (1901..2000); then an end in the
    # promoter (801..900) or the extended window (601..800, 2001..2300).
    list(width = 101, rule = "ends", starts = 9900,
         want = c(exon = 300, intron = 800, gene = 0, promotor = 100, extended = 500, intragenic = 8200)),
    # Any base on an exon: starts 901..1100 and 1801..2000.
    list(width = 101, rule = "overlap", starts = 9900,
         want = c(exon = 400, intron = 700, gene = 0, promotor = 100, extended = 500, intragenic = 8200)))
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    probes <- probe_table("chrX", c(1050, 5000, 1500), c(1050, 5000, 1500) + cs$width - 1)
    res <- annotate_tiny(probes, annotation = ann, rule = cs$rule)
    e <- locationEnrichment(res, ann, seqlengths = c(chrX = 10000, chrQ = 5))
    label <- sprintf("case %d (%s, width %d)", k, cs$rule, cs$width)
    expect_identical(e$loctype, names(cs$want), label = label)
    expect_equal(e$expected_share, unname(cs$want) / cs$starts, tolerance = 1e-12, label = label)
    expect_identical(attr(e, "placements"), cs$starts, label = label)
    expect_identical(attr(e, "chromosomes"), "chrX", label = label)
  }
})

test_that("the observed side, the ratio and the binomial p-value", {
  ann <- one_transcript()
  probes <- probe_table("chrX", c(1050, 1500, 1950, 950, 5000, 6000, 7000, 8000))
  res <- annotate_tiny(probes, annotation = ann)
  e <- locationEnrichment(res, ann, seqlengths = c(chrX = 10000),
                          labels = c(promotor = "promoter"))
  expect_identical(e$loctype, c("exon", "intron", "gene", "promoter", "extended", "intragenic"))
  expect_identical(e$observed, c(2L, 1L, 0L, 1L, 0L, 4L))
  expect_equal(e$observed_share, e$observed / 8)
  expect_equal(e$expected, e$expected_share * 8)
  expect_equal(e$ratio[1], (2 / 8) / 0.02)
  expect_true(is.na(e$ratio[3]))
  expect_equal(e$p_value[1], stats::binom.test(2, 8, 0.02)$p.value)
  expect_equal(e$p_value[6], stats::binom.test(4, 8, 0.84)$p.value)
})

# Every start of every probe length on every chromosome, annotated and
# counted: the expected shares by brute force.
every_start_shares <- function(ann, widths, sizes, strand = "*", ...) {
  per_width <- lapply(unique(widths), function(w) {
    starts <- lapply(names(sizes), function(chr) seq_len(max(0, sizes[[chr]] - w + 1)))
    chr <- rep(names(sizes), lengths(starts))
    s <- unlist(starts)
    res <- annotate_tiny(probe_table(chr, s, s + w - 1, strand = strand), annotation = ann, ...)
    counts <- summary(res)
    counts / sum(counts) * sum(widths == w)
  })
  Reduce(`+`, per_width) / length(widths)
}

test_that("the expected shares equal those of every start, for each rule, style and strand", {
  ann <- tiny_annotation()
  sizes <- c(chr1 = 6000, chr2 = 27000, chr3 = 7000, chr4 = 12000)
  widths <- c(1, 40, 40, 700)
  probes <- probe_table("chr1", rep(1200, length(widths)), 1200 + widths - 1,
                        strand = c("+", "-", "+", "-"))
  cases <- list(list(rule = "ends", style = "exon-intron", strandSpecific = FALSE),
                list(rule = "overlap", style = "exon-intron", strandSpecific = FALSE),
                list(rule = "ends", style = "gene", strandSpecific = FALSE),
                list(rule = "ends", style = "exon-only", strandSpecific = FALSE),
                list(rule = "overlap", style = "exon-only", strandSpecific = FALSE),
                list(rule = "ends", style = "exon-intron", strandSpecific = TRUE))
  for (cs in cases) {
    label <- paste(cs$rule, cs$style, if (cs$strandSpecific) "stranded")
    res <- do.call(annotate_tiny, c(list(probes), cs))
    e <- locationEnrichment(res, ann, seqlengths = sizes)
    # A stranded probe lies on either strand with equal chance.
    strands <- if (cs$strandSpecific) c("+", "-") else "*"
    want <- Reduce(`+`, lapply(strands, function(st) {
      do.call(every_start_shares, c(list(ann, widths, sizes, strand = st), cs))
    })) / length(strands)
    expect_equal(stats::setNames(e$expected_share, e$loctype), c(want)[e$loctype],
                 tolerance = 1e-12, label = label)
  }
})

test_that("the expected shares agree with a uniform random sample", {
  ann <- tiny_annotation()
  sizes <- c(chr1 = 6000, chr2 = 27000, chr3 = 7000, chr4 = 12000)
  res <- annotate_tiny(probe_table("chr1", 1200, 1249))
  e <- locationEnrichment(res, ann, seqlengths = sizes)
  set.seed(11)
  n <- 20000
  chr <- sample(names(sizes), n, replace = TRUE, prob = sizes - 49)
  start <- floor(stats::runif(n) * (sizes[chr] - 49)) + 1
  drawn <- summary(annotate_tiny(probe_table(chr, start, start + 49), annotation = ann))
  seen <- as.numeric(drawn[e$loctype]) / n
  se <- sqrt(e$expected_share * (1 - e$expected_share) / n)
  expect_true(all(abs(seen - e$expected_share) <= 4.5 * pmax(se, 1 / n)))
})

test_that("locationEnrichment works on every form and says what it lacks", {
  skip_if_not_installed("GenomicRanges")
  ann <- one_transcript()
  probes <- probe_table("chrX", c(1050, 1500, 5000))
  sizes <- c(chrX = 10000)
  by_frame <- locationEnrichment(annotate_tiny(probes, annotation = ann), ann, seqlengths = sizes)
  for (as in c("hits", "GRanges", "hitsGRanges")) {
    expect_identical(locationEnrichment(annotate_tiny(probes, annotation = ann, as = as), ann,
                                        seqlengths = sizes), by_frame, label = as)
  }
  res <- annotate_tiny(probes, annotation = ann)
  expect_error(locationEnrichment(res[1:2, ], ann, seqlengths = sizes), "does not say how it was made")
  expect_error(locationEnrichment(res, ann), "`seqlengths` is needed")
  expect_error(locationEnrichment(res, ann, seqlengths = c(chrY = 10)), "names none of the annotation's")
  expect_error(locationEnrichment(res, ann, seqlengths = c(chrX = 1500)), "below the end of its last")
  expect_error(locationEnrichment(res, ann, seqlengths = 10000), "named by chromosome")
  expect_error(locationEnrichment(res, ann, seqlengths = c(chrX = NA_real_)), "whole numbers of bases")
  expect_error(locationEnrichment(res, ann, seqlengths = c(chrX = 2500.5)), "whole numbers of bases")

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plotLocations(res, expected = by_frame)
  expect_identical(colnames(drawn), c("observed", "expected"))
  expect_equal(drawn[, "expected"], stats::setNames(by_frame$expected, by_frame$loctype))
  two <- plotLocations(list(a = res, b = res), expected = list(b = by_frame))
  expect_identical(colnames(two), c("a", "b", "b: expected"))
  expect_error(plotLocations(list(a = res), expected = list(c = by_frame)), "named as sets of `x`")
  expect_error(plotLocations(res, expected = data.frame(a = 1)), "must be a result of locationEnrichment")
})

test_that("probes longer than the sweep's reach, and longer than a chromosome, count exactly", {
  ann <- tiny_annotation()
  sizes <- c(chr1 = 6000, chr2 = 27000, chr3 = 7000, chr4 = 12000)
  # 5000 bases: the windows found by the index's overlap query rather than
  # the sweep; 6500: no start on chr1 at all.
  widths <- c(5000, 6500, 6500)
  probes <- probe_table("chr2", rep(1, length(widths)), widths)
  for (rule in c("ends", "overlap")) {
    res <- annotate_tiny(probes, rule = rule)
    e <- locationEnrichment(res, ann, seqlengths = sizes)
    want <- every_start_shares(ann, widths, sizes, rule = rule)
    expect_equal(stats::setNames(e$expected_share, e$loctype), c(want)[e$loctype],
                 tolerance = 1e-12, label = rule)
    expect_identical(attr(e, "placements"), sum(pmax(0, sizes - 5000 + 1)) + sum(pmax(0, sizes - 6500 + 1)))
  }
})

test_that("every chromosome with transcripts or probes needs a length, and probes' own chromosomes count", {
  ann <- tiny_annotation()
  sizes <- c(chr1 = 6000, chr2 = 27000, chr3 = 7000, chr4 = 12000)
  on_known <- annotate_tiny(probe_table("chr1", c(1200, 3000), c(1239, 3039)))
  expect_warning(on_other <- annotate_tiny(probe_table(c("chr1", "chrZ"), c(1200, 100), c(1239, 139))),
                 "annotation` lacks")
  cases <- list(
    list(res = on_known, sizes = sizes[-3], error = "lacks 1 chromosome\\(s\\) that hold transcripts: chr3"),
    list(res = on_other, sizes = sizes, error = "lacks 1 chromosome\\(s\\) that hold probes: chrZ"),
    list(res = on_other, sizes = sizes[-4],
         error = "lacks 2 chromosome\\(s\\) that hold transcripts or probes: chr4, chrZ"))
  for (cs in cases) expect_error(locationEnrichment(cs$res, ann, seqlengths = cs$sizes), cs$error)

  # With chrZ's length its starts are placed too, all intragenic.
  all_sizes <- c(sizes, chrZ = 3000, chrQ = 10)
  e <- locationEnrichment(on_other, ann, seqlengths = all_sizes)
  expect_identical(attr(e, "chromosomes"), c(names(sizes), "chrZ"))
  want <- suppressWarnings(every_start_shares(ann, c(40, 40), all_sizes[1:5]))
  expect_equal(stats::setNames(e$expected_share, e$loctype), c(want)[e$loctype], tolerance = 1e-12)
  expect_identical(e$observed[e$loctype == "intragenic"], 1L)
})

test_that("p-values come from the log scale: binom.test's where it has digits, exact where it underflows", {
  log_p <- Vantrel:::binom_log_p
  cases <- data.frame(x = c(2, 40, 0, 7, 30, 5, 500, 10), n = c(8, 100, 50, 7, 1000, 10, 1000, 10),
                      p = c(0.02, 0.3, 0.1, 0.5, 0.01, 0.5, 0.2, 0.999))
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    want <- stats::binom.test(cs$x, cs$n, cs$p)$p.value
    expect_equal(exp(log_p(cs$x, cs$n, cs$p)), want, tolerance = 1e-10, label = paste(cs, collapse = " "))
  }
  # All n trials succeed at chance 0.02: the p-value is 0.02^n (no outcome
  # below the mode is as unlikely), far below the smallest double.
  expect_equal(log_p(2000, 2000, 0.02) / log(10), 2000 * log10(0.02), tolerance = 1e-12)
  # None succeeds at chance 0.5: both tails, 2 * 0.5^n.
  expect_equal(log_p(0, 5000, 0.5), log(2) + 5000 * log(0.5), tolerance = 1e-12)
  expect_identical(log_p(3, 10, 0), -Inf)
  expect_identical(log_p(0, 10, 0), 0)

  ann <- one_transcript()
  # 3,000 probes all in exon 1, whose expected share is 0.02.
  res <- annotate_tiny(probe_table("chrX", rep(1050, 3000)), annotation = ann)
  e <- locationEnrichment(res, ann, seqlengths = c(chrX = 10000))
  expect_equal(e$log10_p[1], 3000 * log10(0.02), tolerance = 1e-9)
  expect_identical(e$p_value[1], 0)
  shown <- capture.output(print(e))
  expect_identical(sum(grepl("< 1e-300", shown, fixed = TRUE)), 2L)
  expect_false(any(grepl("e-3(0[1-9]|[1-9][0-9])", shown)))
})

test_that("every length at once counts exactly what a pass per length counts", {
  ann <- tiny_annotation()
  plain <- Vantrel:::engine_annotation(ann)
  stranded <- Vantrel:::stranded_annotation(plain)
  sizes <- c(chr1 = 6000, chr2 = 27000, chr3 = 7000, chr4 = 12000, chrZ = 500)
  # Single bases, the lengths around each window's size, past a chromosome
  # and past every chromosome.
  widths <- c(1:40, seq(41, 8000, by = 53), 6000, 6001, 26999:27001, 30000)
  refs <- list(plain = list(ref = plain, groups = names(sizes), sizes = sizes),
               stranded = list(ref = stranded, groups = paste0(rep(names(sizes), each = 2), ":", c("+", "-")),
                               sizes = rep(sizes, each = 2)))
  for (r in names(refs)) for (style in 0:2) for (overlap in c(FALSE, TRUE)) {
    x <- refs[[r]]
    count <- function(threads, method) {
      Vantrel:::engine_background_counts(x$ref, style, c(100, 300, 1000, 500), overlap, x$groups, x$sizes,
                                         widths, threads, method)
    }
    label <- paste(r, "style", style, if (overlap) "overlap" else "ends")
    per_length <- count(1L, 1L)
    expect_identical(count(1L, 2L), per_length, label = label)
    expect_identical(count(4L, 2L), per_length, label = paste(label, "on 4 threads"))
    expect_identical(rowSums(per_length), as.numeric(vapply(widths, function(L) sum(pmax(0, x$sizes - L + 1)), 1)),
                     label = paste(label, "every start counted once"))
  }
})

test_that("locationEnrichment on many probe lengths gives the per-length shares", {
  ann <- tiny_annotation()
  sizes <- c(chr1 = 6000, chr2 = 27000, chr3 = 7000, chr4 = 12000)
  set.seed(5)
  widths <- sample(1:3000, 400, replace = TRUE)
  probes <- probe_table("chr2", rep(1, 400), widths, strand = rep(c("+", "-"), 200))
  for (strandSpecific in c(FALSE, TRUE)) {
    res <- annotate_tiny(probes, strandSpecific = strandSpecific, rule = "overlap")
    e <- locationEnrichment(res, ann, seqlengths = sizes, threads = 2L)
    rec <- attr(res, "vantrel_call")
    want <- Vantrel:::background_shares(ann, rec, sizes, method = 1L)
    expect_equal(e$expected_share, unname(c(want)), tolerance = 1e-14, label = paste(strandSpecific))
  }
  expect_error(locationEnrichment(res, ann, seqlengths = sizes, threads = 0), "`threads` must be a whole number")
})
