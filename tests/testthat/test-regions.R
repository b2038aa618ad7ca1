# Region sets of annotateByLocation(): the per-probe columns against
# findOverlaps() for both rules, with empty sets, chromosomes the set
# lacks, single-base probes, strands and every form of result; then the
# inputs a set may come as, and the errors.

regions_annotation <- function() {
  t <- tiny_tables()
  makeAnnotation(t$transcripts, t$exons, t$genes)
}

test_that("region hits equal findOverlaps() for both rules, strands and edge cases", {
  skip_if_not_installed("GenomicRanges")
  ann <- regions_annotation()
  empty <- region_table(character(), numeric(), numeric())
  cases <- list(
    list(label = "unstranded", case = region_case(1)),
    list(label = "stranded", case = region_case(2, stranded = TRUE)),
    list(label = "single-base probes", case = within(region_case(3), probes$end <- probes$start)),
    list(label = "empty set", case = list(set = empty, probes = region_case(4)$probes)),
    list(label = "chromosomes the set lacks",
         case = within(region_case(5), probes$chr <- "chr4")))
  for (cs in cases) {
    for (rule in c("ends", "overlap")) {
      label <- paste(cs$label, rule)
      set <- cs$case$set
      probes <- cs$case$probes
      res <- annotate_tiny(probes, annotation = ann, rule = rule, regions = list(set = set))
      want <- oracle_region_hits(set, probes, rule)
      expect_identical(res$set, want$hit, label = label)
      expect_identical(res$set_ids, want$ids, label = label)
      # Each row of a probe in the per-hit form repeats the probe's values.
      hits <- annotate_tiny(probes, annotation = ann, rule = rule, as = "hits",
                            regions = list(set = set))
      expect_identical(hits$set, want$hit[hits$probe], label = label)
      expect_identical(hits$set_ids, want$ids[hits$probe], label = label)
    }
  }
  # Some cases must have hits for the comparison to mean something.
  expect_gt(sum(oracle_region_hits(cases[[1]]$case$set, cases[[1]]$case$probes, "ends")$hit), 10)
})

test_that("a hand-worked set: the two rules, ids in set order, strands, separators", {
  set <- region_table("chr1", c(100, 150, 120, 300), c(199, 160, 130, 310),
                      strand = c("*", "*", "-", "+"), name = c("a", "b", "c", "d"))
  probes <- probe_table("chr1", c(90, 125, 140, 200, 295, 295, 161),
                        c(110, 155, 145, 220, 305, 305, 170),
                        strand = c("*", "-", "+", "*", "+", "-", "*"))
  ends <- annotate_tiny(probes, regions = list(enh = set))
  # 90-110: its last base in a; 125-155: both ends, in a, c and b;
  # 140-145: a; 200-220: none; 295-305: d on "+" only; 161-170: a alone.
  expect_identical(ends$enh, c(TRUE, TRUE, TRUE, FALSE, TRUE, FALSE, TRUE))
  expect_identical(ends$enh_ids, c("a", "a;b;c", "a", NA, "d", NA, "a"))
  over <- annotate_tiny(probes, rule = "overlap", separators = c(",", "|"),
                        regions = list(enh = set, other = set[2, ]))
  # The same hits: every probe here that overlaps a region has an end in it.
  expect_identical(over$enh_ids, c("a", "a|b|c", "a", NA, "d", NA, "a"))
  expect_identical(over$other, c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE))
  # Between the ends, overlap sees what the end-point rule does not.
  inside <- probe_table("chr1", 140, 170)
  expect_identical(annotate_tiny(inside, regions = list(s = set[2, ]))$s, FALSE)
  expect_identical(annotate_tiny(inside, rule = "overlap", regions = list(s = set[2, ]))$s, TRUE)
})

test_that("a set comes as a GRanges, a data frame, a BED file; GRanges results carry it", {
  skip_if_not_installed("GenomicRanges")
  bed <- tempfile(fileext = ".bed")
  on.exit(unlink(bed), add = TRUE)
  # 0-based starts; the second line has no name, the third no bases.
  writeLines(c("track name=set", "chr1\t99\t199\ta\t0\t+", "chr1\t299\t310", "chr1\t499\t499\tz\t0\t."), bed)
  from_file <- readProbes(bed)
  probes <- probe_table("chr1", c(100, 250, 305, 499, 501), c(100, 260, 305, 499, 501), strand = "+")
  gr <- GenomicRanges::GRanges("chr1", IRanges::IRanges(c(100, 300, 499), c(199, 310, 500)),
                               strand = c("+", "*", "*"))
  names(gr) <- c("a", "chr1:300-310", "z")
  bed_df <- data.frame(chrom = "chr1", chromStart = c(99, 299, 498), chromEnd = c(199, 310, 500),
                       name = c("a", NA, "z"), strand = c("+", ".", "."))
  res <- annotate_tiny(probes, regions = list(f = bed, g = gr, d = bed_df), rule = "overlap")
  want <- c("a", NA, "chr1:300-310", "z", NA)
  expect_identical(res$f_ids, want)
  expect_identical(res$g_ids, want)
  expect_identical(res$d_ids, want)
  expect_identical(res$f, !is.na(want))
  for (as in c("GRanges", "hitsGRanges")) {
    g <- annotate_tiny(probes, regions = list(f = bed), as = as)
    expect_identical(S4Vectors::mcols(g)$f_ids, want[match(names(g), probes$ID)], label = as)
  }
  # The summary and the tally count the probes as before.
  expect_identical(summary(res), summary(annotate_tiny(probes, rule = "overlap")))
})

test_that("bad region sets are errors naming the argument", {
  probes <- probe_table("chr1", 100)
  set <- region_table("chr1", 1, 10)
  bad <- list(
    list(regions = set, error = "named list of region sets"),
    list(regions = list(set), error = "must name each of its sets"),
    list(regions = list(a = set, a = set), error = "must name each of its sets"),
    list(regions = list(a = 5), error = "`regions\\$a` must be a GRanges"),
    list(regions = list(a = data.frame(chr = "chr1", begin = 1)), error = "`regions\\$a` must have columns"),
    list(regions = list(a = region_table("chr1", 10, 5)), error = "`regions\\$a` has start after end"),
    list(regions = list(a = region_table("chr1", 1, 10, strand = "x")), error = "`regions\\$a` column strand"),
    list(regions = list(a = region_table("chr1", NA_real_, 10)), error = "`regions\\$a` column start must not hold NA"),
    list(regions = list(a = file.path(tempdir(), "no-such-file.bed")), error = "`regions\\$a`"),
    list(regions = list(loctype = set), error = "is a column of the result already"),
    list(regions = list(a = set, a_ids = set), error = "is a column of the result already"))
  for (b in bad) {
    expect_error(annotate_tiny(probes, regions = b$regions), b$error, label = b$error)
  }
})

test_that("annotateFile() gives every chunk the region columns of one call on the whole file", {
  probes <- region_case(6)$probes
  set <- region_case(6)$set
  dir <- tempfile("regions")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  tsv <- file.path(dir, "probes.tsv")
  utils::write.table(probes, tsv, sep = "\t", quote = FALSE, row.names = FALSE)
  bed <- file.path(dir, "set.bed")
  utils::write.table(data.frame(set$chr, set$start - 1, set$end, set$name), bed, sep = "\t",
                     quote = FALSE, row.names = FALSE, col.names = FALSE)
  out <- file.path(dir, "out.tsv")
  annotateFile(tsv, tiny_annotation(), out, chunkSize = 7, progress = FALSE,
               rule = "overlap", regions = list(set = bed))
  got <- utils::read.delim(out, colClasses = "character", check.names = FALSE)
  want <- annotate_tiny(probes, rule = "overlap", regions = list(set = set),
                        promoter = 2000L, flank = 10000L, upstream = 10000L, downstream = 10000L)
  expect_identical(got$set, as.character(want$set))
  expect_identical(ifelse(got$set_ids %in% c("", "NA"), NA_character_, got$set_ids), want$set_ids)
  expect_gt(sum(want$set), 5)
})
