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
