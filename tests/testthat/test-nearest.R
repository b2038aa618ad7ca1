# The nearest TSS of every probe (nearest = TRUE): hand-worked distances on
# the tiny reference (see helper-annotation.R), the ties, the engine's
# corner cases, and a GenomicRanges oracle on the shipped annotation.

nearest_cases <- function() {
  rows <- list(
    # tA (+, TSS 1000) and tB (+, TSS 1500), gene gA.
    list("upstream of a plus TSS", "chr1", 900, 950, "tA", -50L),
    list("last base just before a plus TSS", "chr1", 990, 999, "tA", -1L),
    list("covers a plus TSS", "chr1", 995, 1005, "tA", 0L),
    list("first base on a plus TSS", "chr1", 1000, 1010, "tA", 0L),
    list("downstream of a plus TSS", "chr1", 1200, 1210, "tA", 200L),
    list("halfway between two TSSs: the lower row", "chr1", 1250, 1250, "tA", 250L),
    list("nearer the second TSS", "chr1", 1251, 1260, "tB", -240L),
    list("covers both TSSs: the lower row", "chr1", 900, 1600, "tA", 0L),
    # tC (-, last base 25999 is the TSS).
    list("above a minus TSS is upstream", "chr2", 26000, 26010, "tC", -1L),
    list("below a minus TSS is downstream", "chr2", 19000, 19010, "tC", 6989L),
    list("covers a minus TSS", "chr2", 25990, 26005, "tC", 0L),
    # tD (+, TSS 5000) and tM (-, TSS 5999) share chr3.
    list("nearer the minus TSS", "chr3", 5500, 5500, "tM", 499L),
    list("nearer the plus TSS", "chr3", 5499, 5499, "tD", 499L),
    list("far past both", "chr3", 90000, 90049, "tM", -84001L)
  )
  data.frame(label = vapply(rows, `[[`, "", 1), chr = vapply(rows, `[[`, "", 2),
             start = vapply(rows, `[[`, 0, 3), end = vapply(rows, `[[`, 0, 4),
             tx = vapply(rows, `[[`, "", 5), distance = vapply(rows, `[[`, 0L, 6),
             stringsAsFactors = FALSE)
}

test_that("nearest TSS and signed distance, on both strands, ties to the lower row", {
  cases <- nearest_cases()
  probes <- probe_table(cases$chr, cases$start, cases$end)
  gene_of <- c(tA = "gA", tB = "gA", tC = "gC", tD = "gD", tM = "gM")
  for (rule in c("ends", "overlap")) {
    res <- annotate_tiny(probes, nearest = TRUE, rule = rule)
    expect_identical(names(res)[ncol(res) - 2:0], c("nearest_gene", "nearest_txname", "distance_to_tss"))
    expect_type(res$distance_to_tss, "integer")
    for (i in seq_len(nrow(cases))) {
      expect_identical(list(res$nearest_txname[i], res$nearest_gene[i], res$distance_to_tss[i]),
                       list(cases$tx[i], gene_of[[cases$tx[i]]], cases$distance[i]),
                       label = paste(rule, cases$label[i]))
    }
  }
  # The other columns are those of a call without it.
  plain <- annotate_tiny(probes)
  with_nearest <- annotate_tiny(probes, nearest = TRUE)
  for (col in names(plain)) expect_identical(with_nearest[[col]], plain[[col]], label = col)
})

test_that("nearest TSS: unknown chromosomes, strands, per-hit rows and the GRanges form", {
  probes <- probe_table(c("chr1", "chr9", "chr3"), c(900, 5, 5500), c(950, 5, 5500),
                        strand = c("+", "+", "+"))
  res <- suppressWarnings(annotate_tiny(probes, nearest = TRUE))
  expect_identical(res$nearest_txname, c("tA", NA, "tM"))
  expect_identical(res$distance_to_tss, c(-50L, NA, 499L))
  expect_identical(res$nearest_gene[2], NA_character_)
  # Only transcripts on the probe's strand: on chr3 that is tD.
  stranded <- suppressWarnings(annotate_tiny(probes, nearest = TRUE, strandSpecific = TRUE))
  expect_identical(stranded$nearest_txname, c("tA", NA, "tD"))
  expect_identical(stranded$distance_to_tss, c(-50L, NA, 500L))
  # Per-hit rows repeat their probe's nearest TSS, also for the probe on a
  # chromosome the annotation lacks.
  for (strandSpecific in c(FALSE, TRUE)) {
    per_probe <- if (strandSpecific) stranded else res
    h <- suppressWarnings(annotate_tiny(probes, nearest = TRUE, as = "hits",
                                        strandSpecific = strandSpecific))
    for (col in c("nearest_gene", "nearest_txname", "distance_to_tss")) {
      expect_identical(h[[col]], per_probe[[col]][h$probe], label = col)
    }
  }
  skip_if_not_installed("GenomicRanges")
  gr <- suppressWarnings(annotate_tiny(probes, nearest = TRUE, as = "GRanges"))
  expect_identical(gr$distance_to_tss, res$distance_to_tss)
  expect_identical(gr$nearest_txname, res$nearest_txname)
})

test_that("the engine's nearest TSS on odd input", {
  # Rows 0-3 in group g: TSSs at 100 (+), 100 (+), 300 (- : end 301), and an
  # inverted transcript on "*" whose TSS is its end - 1 = 49. An empty group.
  tx <- data.frame(TXNAME = c("T1", "T2", "T3", "T4"), GENEID = c("1", "2", "3", "4"),
                   chr = "g", strand = c("+", "+", "-", "*"),
                   start = c(100L, 100L, 200L, 400L), end = c(150L, 180L, 301L, 50L),
                   txGroup = "g", stringsAsFactors = FALSE)
  groups <- data.frame(group = c("g", "empty"), index1 = c(0L, 4L), index2 = c(3L, 3L),
                       stringsAsFactors = FALSE)
  ref <- tiny_ref(transcripts = tx, groups = groups, exons = tiny_ref()$exons[0, ],
                  exonLists = rep(list(integer()), 4), regions = c(10L, 10L, 10L, 10L))
  probes <- loc_probes(start = c(100, 90, 120, 260, 0, 60, 5, .Machine$integer.max, 1, 70),
                       end = c(100, 95, 70, 270, 400, 55, 5, .Machine$integer.max, 1, 79),
                       txGroup = c(rep("g", 8), "empty", "g"))
  res <- run_loc(probes, ref, options = list(c(0, 0), nearest = TRUE))
  # A probe given with its start after its end covers the bases between
  # (70..120 holds the TSS at 100; 55..60 lies 6 above 49). "*" takes the
  # minus-strand TSS, so above it is upstream and below it downstream.
  # 70..79 lies 21 from 49 (row 3) and from 100 (row 0): the lower row.
  expect_identical(res$nearest_txname, c("T1", "T1", "T1", "T3", "T1", "T4", "T4", "T3", NA, "T1"))
  expect_identical(res$nearest_gene, c("1", "1", "1", "3", "1", "4", "4", "3", NA, "1"))
  expect_identical(res$distance_to_tss,
                   c(0L, -5L, 0L, 30L, 0L, -6L, 44L, 300L - .Machine$integer.max, NA, -21L))
  expect_error(run_loc(probes, ref, options = list(c(0, 0), nearest = "yes")),
               "nearest must be TRUE or FALSE")
})

test_that("nearest TSS agrees with distanceToNearest on the TSS positions", {
  skip_if_not_installed("GenomicRanges")
  skip_if_not_installed("rtracklayer")
  ann <- read_quietly(shipped_gtf())
  tx <- ann$transcripts
  set.seed(20261224)
  n <- 3000L
  pick <- sample(nrow(tx), n, replace = TRUE)
  pos <- ifelse(runif(n) < 0.5, tx$start[pick], tx$end[pick]) +
    sample(-30000:30000, n, replace = TRUE)
  probes <- data.frame(ID = sprintf("q%04d", seq_len(n)), chr = tx$chr[pick],
                       start = pmax(1L, as.integer(pos)), stringsAsFactors = FALSE)
  probes$end <- probes$start + sample(c(0L, 20L, 49L, 3000L), n, replace = TRUE)
  res <- annotateByLocation(probes, ann, nearest = TRUE, rule = "overlap")
  h <- annotateByLocation(probes, ann, nearest = TRUE, rule = "overlap", as = "hits")
  expect_gt(nrow(h), n)
  for (col in c("nearest_gene", "nearest_txname", "distance_to_tss")) {
    expect_identical(h[[col]], res[[col]][h$probe], label = col)
  }

  # TSS of each transcript in 1-based positions: first base on "+", last
  # base otherwise.
  plus <- tx$strand == "+"
  tss_pos <- ifelse(plus, tx$start, tx$end)
  tss <- GenomicRanges::GRanges(tx$chr, IRanges::IRanges(tss_pos, width = 1L))
  pr <- GenomicRanges::GRanges(probes$chr, IRanges::IRanges(probes$start, probes$end))
  near <- GenomicRanges::distanceToNearest(pr, tss, ignore.strand = TRUE)
  q <- S4Vectors::queryHits(near)
  j <- S4Vectors::subjectHits(near)
  covered <- probes$start[q] <= tss_pos[j] & tss_pos[j] <= probes$end[q]
  # GenomicRanges counts the bases between; ours is the step from the TSS to
  # the probe's nearest base, one more unless the probe covers the TSS.
  gap <- ifelse(covered, 0L, S4Vectors::mcols(near)$distance + 1L)
  after <- probes$start[q] > tss_pos[j]
  want <- ifelse(gap == 0L, 0L, ifelse(after == plus[j], gap, -gap))
  # Ties: another TSS within the same gap of the probe.
  within <- GenomicRanges::countOverlaps(
    GenomicRanges::GRanges(probes$chr[q], IRanges::IRanges(probes$start[q] - gap,
                                                           probes$end[q] + gap)), tss)
  single <- within == 1L
  expect_gt(sum(single), 2000)
  expect_identical(abs(res$distance_to_tss[q]), gap)
  expect_identical(res$distance_to_tss[q][single], want[single])
  expect_identical(res$nearest_txname[q][single], tx$TXNAME[j][single])
  expect_identical(res$nearest_gene[q][single], tx$GENEID[j][single])
})
