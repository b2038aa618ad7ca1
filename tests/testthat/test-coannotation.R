# The classes each probe hits at once: the combination table against a
# plain model over the per-hit rows, and the drawing of its edge cases.

co_cases <- list(
  list(priority = "peaks", bins = c(500, 1000), sets = character(),
       classes = c("promotor (<=500bp)", "promotor (500bp-1kb)", "promotor (>1kb)",
                   "5'UTR", "3'UTR", "exon", "intron", "gene", "downstream")),
  list(priority = c("CDS", "enh", "Promoter", "intron", "3utr", "extended"), bins = NULL,
       sets = "enh",
       classes = c("CDS", "enh", "promotor", "intron", "3'UTR", "upstream", "downstream"))
)

test_that("the combinations are the model's sets of classes per probe, for each priority", {
  ann <- best_fixture()
  p <- best_probes()
  h <- annotateByLocation(p, ann, as = "hits", promoter = 1500, flank = 3000,
                          regions = co_regions())
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in co_cases) {
    info <- paste(case$priority, collapse = ",")
    combos <- plotCoAnnotation(p, ann, priority = case$priority, promoterBins = case$bins,
                               promoter = 1500, flank = 3000, regions = co_regions())
    expect_identical(names(combos), c(case$classes, "intragenic", "probes"), info = info)
    bin_labels <- grep("^promotor \\(", case$classes, value = TRUE)
    per_probe <- model_probe_classes(h, p, ann, case$classes, case$bins, bin_labels, case$sets)
    expect_identical(table_combination_counts(combos), model_combination_counts(per_probe),
                     info = info)
    expect_false(is.unsorted(rev(combos$probes)), info = info)
    held <- unlist(per_probe)
    expect_identical(attr(combos, "sizes"),
                     stats::setNames(as.integer(table(factor(held, c(case$classes, "intragenic")))),
                                     c(case$classes, "intragenic")), info = info)
    # The best row's class is the best class the probe holds.
    b <- annotateByLocation(p, ann, as = "best", priority = case$priority,
                            promoterBins = case$bins, promoter = 1500, flank = 3000,
                            regions = co_regions())
    expect_identical(as.character(b$class), vapply(per_probe, `[`, "", 1L), info = info)
  }
  # The fixture gives probes several classes at once.
  expect_true(any(rowSums(combos[setdiff(names(combos), "probes")]) >= 3))
})

test_that("a promoter bin holds the distance at its edge", {
  ann <- best_fixture()
  # tF's TSS is 30000 ("+"): 500 and 501 bases upstream, and 1000
  # downstream (the base past its end, in its promoter window there too).
  p <- data.frame(ID = c("at500", "past500", "at1000"), chr = "c1",
                  start = c(29500, 29499, 31000), end = c(29500, 29499, 31000))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  combos <- plotCoAnnotation(p, ann, promoter = 1500, flank = 3000,
                             priority = c("promotor", "downstream"), promoterBins = c(500, 1000))
  expect_identical(table_combination_counts(combos),
                   c("promotor (500bp-1kb)" = 2L, "promotor (<=500bp)" = 1L))
})

test_that("a per-hit result and the probes with their annotation give one table", {
  ann <- best_fixture()
  p <- best_probes(step = 211)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  from_probes <- plotCoAnnotation(p, ann, priority = "peaks", promoter = 1500, flank = 3000)
  h <- annotateByLocation(p, ann, as = "hits", promoter = 1500, flank = 3000)
  expect_identical(plotCoAnnotation(h, priority = "peaks"), from_probes)
  skip_if_not_installed("GenomicRanges")
  g <- annotateByLocation(p, ann, as = "hitsGRanges", promoter = 1500, flank = 3000)
  expect_identical(plotCoAnnotation(g, priority = "peaks"), from_probes)
})

test_that("no probes, one class, and fewer bars than combinations draw", {
  ann <- best_fixture()
  p <- best_probes()
  # Every probe in tM1's second intron: one class, and no "intragenic".
  one <- data.frame(ID = c("a", "b"), chr = "c1", start = c(5100, 5500), end = c(5110, 5510))
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  empty <- plotCoAnnotation(p[0, ], ann)
  single <- plotCoAnnotation(one, ann, priority = c("intron", "exon"))
  first <- plotCoAnnotation(p, ann, top = 1, sets = FALSE)
  grDevices::dev.off()
  expect_gt(file.size(file), 1000)
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), c("exon", "intron", "gene", "promotor", "upstream",
                                   "downstream", "intragenic", "probes"))
  expect_identical(single, structure(data.frame(intron = TRUE, exon = FALSE, intragenic = FALSE,
                                                probes = 2L),
                                     sizes = c(intron = 2L, exon = 0L, intragenic = 0L)))
  # `top` limits the bars only: the table holds every combination.
  expect_gt(nrow(first), 1L)
  expect_identical(sum(first$probes), nrow(p))
})

test_that("plotCoAnnotation refuses what it cannot read, naming it", {
  ann <- best_fixture()
  p <- best_probes(step = 997)
  h <- annotateByLocation(p, ann, as = "hits")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  cases <- list(
    list(quote(plotCoAnnotation(annotateByLocation(p, ann, as = "best"))), "best-row result"),
    list(quote(plotCoAnnotation(annotateByLocation(p, ann))), "must be a per-hit result"),
    list(quote(plotCoAnnotation(h, promoterBins = 1000)), "needs the probes' places"),
    list(quote(plotCoAnnotation(h, promoter = 1000)), "only when `annotation` is given"),
    list(quote(plotCoAnnotation(p, ann, as = "hits")), "sets it itself"),
    list(quote(plotCoAnnotation(h, top = 0)), "`top` must be a whole number"),
    list(quote(plotCoAnnotation(h, priority = "nowhere")), "neither a location class"),
    list(quote(plotCoAnnotation(h, col = c(exom = "red"))), "`col` must be colours named by class")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
})
