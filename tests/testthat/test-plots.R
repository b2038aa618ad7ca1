# The two plots, each rendered to a PNG file: what they draw (returned
# counts, the axis range), one set or a named list, and their errors.

render_png <- function(expr, name) {
  file <- file.path(tempdir(), paste0(name, ".png"))
  grDevices::png(file, width = 700, height = 450)
  value <- tryCatch(list(value = force(expr), usr = graphics::par("usr")),
                    finally = grDevices::dev.off())
  expect_gt(file.size(file), 1000)
  value
}

plot_probes <- function() {
  # tP: exon, intron, promoter; tC: promoter; nowhere.
  probe_table(c("chr4", "chr4", "chr4", "chr2", "chr4"),
              c(10000, 10500, 9950, 26000, 1))
}

test_that("plotLocations draws one set or a named list as percentage bars", {
  res <- annotate_tiny(plot_probes())
  one <- render_png(plotLocations(res), "locations-one")
  expect_identical(one$value, c(exon = 1L, intron = 1L, gene = 0L, promotor = 2L,
                                extended = 0L, intragenic = 1L))
  # The percentage axis holds the whole of every bar.
  expect_true(one$usr[1] <= 0 && one$usr[2] >= 100)

  other <- annotate_tiny(plot_probes()[1:3, ], rule = "overlap")
  two <- render_png(plotLocations(list(ends = res, "overlap, first three" = other)),
                    "locations-two")
  expect_identical(dim(two$value), c(6L, 2L))
  expect_identical(colnames(two$value), c("ends", "overlap, first three"))
  expect_identical(two$value[, 2], c(exon = 1L, intron = 1L, gene = 0L, promotor = 1L,
                                     extended = 0L, intragenic = 0L))
  # Summaries and results mix; empty types kept on request.
  expect_identical(render_png(plotLocations(list(a = summary(res), b = res), drop = FALSE),
                              "locations-keep")$value[, "a"], one$value)
})

test_that("plotLocations refuses what it cannot draw, naming it", {
  res <- annotate_tiny(plot_probes())
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(plotLocations(list(res, res)), "needs a distinct name for every element")
  expect_error(plotLocations(list(a = res, a = res)), "needs a distinct name")
  expect_error(plotLocations(list(a = res, b = data.frame(x = 1))),
               "`x[[2]]` must be an annotation result", fixed = TRUE)
  expect_error(plotLocations(res, col = c("red", "blue")), "`col` must be named")
  expect_error(plotLocations(res, drop = NA), "`drop` must be TRUE or FALSE")
})

test_that("plotDistanceToTSS bins the signed distances, both sides of the TSS", {
  res <- annotate_tiny(plot_probes(), nearest = TRUE)
  # distances: 0 (covers tP's TSS), 500, -50, -1, NA (chr4:1 is 9999 away: tP)
  expect_identical(res$distance_to_tss, c(0L, 500L, -50L, -1L, -9999L))
  one <- render_png(plotDistanceToTSS(res), "distance-one")
  expect_identical(unname(one$value), c(0L, 0L, 1L, 0L, 2L, 1L, 1L, 0L, 0L, 0L, 0L))
  expect_identical(names(one$value)[c(1, 5, 6, 7, 11)],
                   c("> 100 kb upstream", "0 - 1 kb upstream", "at the TSS",
                     "0 - 1 kb downstream", "> 100 kb downstream"))
  # The share axis holds the tallest bar (40%).
  expect_gte(one$usr[4], 40)

  # Bin edges are inclusive above: 1000 bases is in "0 - 1 kb".
  edges <- data.frame(distance_to_tss = c(-1000L, -1001L, 1000L, 1001L, NA))
  counts <- render_png(plotDistanceToTSS(list(edges = edges, res = res),
                                         breaks = c(1000, 5000)), "distance-two")$value
  expect_identical(counts[, "edges"], c("> 5 kb upstream" = 0L, "1 kb - 5 kb upstream" = 1L,
                                        "0 - 1 kb upstream" = 1L, "at the TSS" = 0L,
                                        "0 - 1 kb downstream" = 1L, "1 kb - 5 kb downstream" = 1L,
                                        "> 5 kb downstream" = 0L))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_error(plotDistanceToTSS(annotate_tiny(plot_probes())), "nearest = TRUE")
  expect_error(plotDistanceToTSS(res, breaks = c(10, 5)), "`breaks` must be positive")
})

# Probes with several hits each (tA and tB overlap on chr1), so that the
# per-hit forms have more rows than probes.
multi_hit_probes <- function() {
  probe_table(c("chr1", "chr1", "chr1", "chr4", "chr2", "chr4"),
              c(1550, 3500, 1200, 10000, 26000, 1), c(1560, 3510, 1210, 10010, 26010, 11))
}

test_that("the tally and the distance plot count probes, not hit rows, in every form", {
  skip_if_not_installed("GenomicRanges")
  probes <- multi_hit_probes()
  res <- annotate_tiny(probes, nearest = TRUE)
  want <- c(exon = 3L, intron = 1L, gene = 0L, promotor = 1L, extended = 0L, intragenic = 1L)
  forms <- c("data.frame", "hits", "GRanges", "hitsGRanges")
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  bins <- plotDistanceToTSS(res)
  expect_identical(sum(bins), nrow(probes))
  for (as in forms) {
    out <- annotate_tiny(probes, nearest = TRUE, as = as)
    if (as == "hits") expect_gt(nrow(out), nrow(probes))
    expect_identical(c(locationCounts(out)), want, label = as)
    expect_identical(plotLocations(out), want, label = as)
    expect_identical(plotDistanceToTSS(out), bins, label = as)
    if (as %in% c("data.frame", "hits")) expect_identical(c(summary(out)), want, label = as)
  }
  # A per-hit frame read back from a file is still read per probe.
  h <- as.data.frame(annotate_tiny(probes, nearest = TRUE, as = "hits"))
  expect_identical(c(locationCounts(h)), want)
  expect_identical(plotDistanceToTSS(h), bins)
})

test_that("renamed location types are counted under labels, never miscounted", {
  probes <- multi_hit_probes()
  res <- annotate_tiny(probes)
  h <- annotate_tiny(probes, as = "hits")
  want <- c(exon = 3L, intron = 1L, gene = 0L, promoter = 1L, extended = 0L, intergenic = 1L)
  labels <- c(promotor = "promoter", intragenic = "intergenic")
  expect_identical(c(summary(res, labels = labels)), want)
  expect_identical(c(summary(h, labels = labels)), want)

  renamed <- res
  renamed$loctype <- sub("intragenic", "intergenic", sub("promotor", "promoter", renamed$loctype))
  expect_error(summary(renamed), "location type(s) promoter, intergenic", fixed = TRUE)
  expect_error(summary(renamed), "labels = c(promotor = \"promoter\")", fixed = TRUE)
  expect_identical(c(summary(renamed, labels = labels)), want)
  # The rows still print; only the tally is left out.
  expect_true(any(grepl("not counted", capture.output(print(renamed)))))

  # Per hit, the factor's levels are read by name: renamed levels need
  # labels, reordered ones count the same.
  relabelled <- h
  levels(relabelled$loctype)[levels(relabelled$loctype) == "promotor"] <- "promoter"
  expect_error(summary(relabelled), "location type(s) promoter", fixed = TRUE)
  expect_identical(summary(relabelled, labels = c(promotor = "promoter"))[["promoter"]], 1L)
  reordered <- h
  reordered$loctype <- factor(as.character(h$loctype), levels = rev(levels(h$loctype)))
  expect_identical(summary(reordered), summary(h))

  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(names(plotLocations(renamed, labels = labels)), names(want))
  bad <- list(list(c(promoter = "x"), "names promoter, which is not a location type"),
              list(c(exon = "a", intron = "a"), "no two types the same label"),
              list(c(exon = "intron"), "the name of another location type"),
              list("x", "must be texts named by location type"))
  for (b in bad) {
    expect_error(summary(res, labels = b[[1]]), b[[2]], fixed = TRUE)
    expect_error(plotLocations(res, labels = b[[1]]), b[[2]], fixed = TRUE)
  }
})

test_that("plotDistanceToTSS takes the bins' labels, one per bin", {
  res <- annotate_tiny(plot_probes(), nearest = TRUE)
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  named <- plotDistanceToTSS(res, breaks = 1000, labels = c("far up", "near up", "TSS", "near down", "far down"))
  expect_identical(names(named), c("far up", "near up", "TSS", "near down", "far down"))
  expect_identical(unname(named), unname(plotDistanceToTSS(res, breaks = 1000)))
  expect_error(plotDistanceToTSS(res, breaks = 1000, labels = c("a", "b")),
               "`labels` must be 5 texts, one per bin")
})

test_that("counts are printed with thousands separators", {
  probes <- probe_table(rep(c("chr1", "chrZ"), each = 1500), rep(c(1550, 10), each = 1500))
  expect_warning(res <- annotate_tiny(probes), "1,500 probe(s) on 1 chromosome(s)", fixed = TRUE)
  out <- capture.output(print(res, n = 0))
  expect_match(out[1], "3,000 probes", fixed = TRUE)
  expect_match(out[length(out)], "exon 1,500, intron 0, gene 0, promotor 0, extended 0, intragenic 1,500",
               fixed = TRUE)
  expect_identical(Vantrel:::big(c(1e5, 12)), c("100,000", "12"))
})
