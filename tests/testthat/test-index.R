# The indexed look-up of candidate transcripts must give every cell that the
# full scan of the group gives, including the order of merged transcript
# names. The scan is the engine's reference path (helper-index.R).

expect_same_as_scan <- function(probes, ref, style, label, options = engine_opts(style)) {
  quietly <- function(expr) {
    utils::capture.output(value <- expr)
    value
  }
  indexed <- quietly(run_loc(probes, ref, options = options))
  scanned <- quietly(run_scan(probes, ref, options = options))
  expect_identical(indexed, scanned, label = label)
}

# Two transcripts of one gene per case; the probe lies in both search
# windows. Rows are listed so that the later row's window starts first, the
# order a sorted index meets them in.
test_that("candidates are classified in transcript-row order", {
  cases <- list(
    list(label = "later row starts first",
         start = c(5000L, 1000L), end = c(6000L, 9000L), probe = 5500L,
         txname = "T1,T2"),
    list(label = "nested windows",
         start = c(1000L, 3000L), end = c(9000L, 4000L), probe = 3500L,
         txname = "T1,T2"),
    list(label = "identical windows",
         start = c(2000L, 2000L), end = c(4000L, 4000L), probe = 2000L,
         txname = "T1,T2")
  )
  for (cs in cases) {
    tx <- data.frame(TXNAME = c("T1", "T2"), GENEID = "10", chr = "g",
                     strand = "+", start = cs$start, end = cs$end, txGroup = "g",
                     stringsAsFactors = FALSE)
    ref <- tiny_ref(transcripts = tx, exonLists = list(integer(), integer()),
                    regions = c(0L, 0L, 0L, 0L))
    probes <- loc_probes(cs$probe, txGroup = "g")
    for (style in c(0, 1)) {
      res <- run_loc(probes, ref, style = style)
      expect_identical(res$txname, cs$txname,
                       label = paste(cs$label, "style", style))
      expect_identical(res$loctype, "gene", label = paste(cs$label, "style", style))
    }
  }
})

test_that("windows that hold no position never make a candidate", {
  # Negative reaches shrink the search window below the span; the second
  # transcript's window is empty, the third's inverted.
  tx <- data.frame(TXNAME = c("T1", "T2", "T3"), GENEID = c("10", "20", "30"),
                   chr = "g", strand = "+", start = c(1000L, 5500L, 7000L),
                   end = c(4000L, 5900L, 7100L), txGroup = "g",
                   stringsAsFactors = FALSE)
  ref <- tiny_ref(transcripts = tx, exonLists = list(integer(), integer(), integer()),
                  regions = c(0L, 0L, -200L, -200L))
  # search windows: T1 [1200, 3800), T2 [5700, 5700), T3 [7200, 6900)
  cases <- list(
    list(label = "inside T1 only", s = 1300L, e = 1320L, entrez = "10"),
    list(label = "on T2's empty window", s = 5700L, e = 5700L, entrez = NA_character_),
    list(label = "between T3's inverted bounds", s = 7000L, e = 7050L, entrez = NA_character_),
    list(label = "on T1's window end", s = 3800L, e = 3810L, entrez = NA_character_),
    list(label = "end reaches T1", s = 1000L, e = 1200L, entrez = "10")
  )
  for (cs in cases) {
    probes <- loc_probes(cs$s, cs$e, txGroup = "g")
    for (style in 0:2) {
      res <- run_loc(probes, ref, style = style)
      expect_identical(res$entrezid, cs$entrez, label = paste(cs$label, "style", style))
      expect_same_as_scan(probes, ref, style, paste(cs$label, "style", style))
    }
  }
})

# Group sizes around powers of two exercise the tree where its right side is
# cut off by the end of the array.
test_that("index and scan agree for every group size near a power of two", {
  set.seed(6101)
  sizes <- c(1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65,
             127, 128, 129, 255, 256, 257, 511, 512, 513)
  for (n in sizes) {
    ref <- random_window_ref(as.integer(n), span = 8000L, max_len = 1500L)
    probes <- random_window_probes(ref, n = 400L)
    for (style in 0:2) {
      expect_same_as_scan(probes, ref, style, sprintf("group of %d, style %d", n, style))
    }
  }
})

test_that("index and scan agree on random references", {
  # Each case from its own seed, so a failure names a case to replay.
  for (seed in 1:250) {
    set.seed(61000 + seed)
    ngroup <- sample(1:4, 1)
    sizes <- sample(c(0L, 1L, 5L, 40L, 200L, 700L), ngroup, replace = TRUE,
                    prob = c(0.05, 0.1, 0.25, 0.3, 0.2, 0.1))
    ref <- random_window_ref(sizes, span = sample(c(3000L, 30000L, 300000L), 1),
                             max_len = sample(c(200L, 3000L, 60000L), 1))
    probes <- random_window_probes(ref, n = 200L)
    # a probe of an unknown group, which both paths pass over alike
    probes$txGroup[sample.int(nrow(probes), 2)] <- "unknown"
    style <- seed %% 3
    expect_same_as_scan(probes, ref, style, sprintf("seed %d, style %d", 61000 + seed, style))
  }
})

# Under the overlap rule the index must find every window a probe shares a
# base with, also those lying wholly between its two ends: the random
# probes include ones of 5000 bases over windows from a few bases long.
test_that("index and scan agree under the overlap rule", {
  for (seed in 1:120) {
    set.seed(62000 + seed)
    sizes <- sample(c(1L, 5L, 40L, 200L, 700L), sample(1:3, 1), replace = TRUE)
    ref <- random_window_ref(sizes, span = sample(c(3000L, 30000L), 1),
                             max_len = sample(c(50L, 3000L, 60000L), 1))
    probes <- random_window_probes(ref, n = 200L)
    style <- seed %% 3
    opts <- list(c(style, 0), overlap = TRUE)
    expect_same_as_scan(probes, ref, style, sprintf("seed %d, style %d, overlap", 62000 + seed, style),
                        options = opts)
  }
})

test_that("index and scan agree at the ends of the integer range", {
  big <- .Machine$integer.max
  tx <- data.frame(TXNAME = c("T1", "T2", "T3"), GENEID = c("10", "10", "20"),
                   chr = "g", strand = c("+", "-", "+"),
                   start = c(-big + 10L, big - 3000L, big - 5000L),
                   end = c(-big + 2000L, big - 100L, big - 20L), txGroup = "g",
                   stringsAsFactors = FALSE)
  ref <- tiny_ref(transcripts = tx, exonLists = list(integer(), integer(), integer()),
                  regions = c(10L, 10L, 10L, 10L))
  probes <- loc_probes(c(-big, -big + 10L, big - 3010L, big - 25L, big - 1L, NA),
                       c(-big + 5L, -big + 1990L, big - 2000L, big - 1L, big, NA),
                       txGroup = "g")
  for (style in 0:2) {
    expect_same_as_scan(probes, ref, style, paste("integer ends, style", style))
  }
})

test_that("index and scan agree on the shipped annotations", {
  files <- c(system.file("extdata", "test.gtf.gz", package = "Vantrel"),
             system.file("extdata", "yeast", "transcripts.gtf", package = "Vantrel"))
  files <- files[nzchar(files)]
  skip_if(length(files) == 0L, "no annotation file is shipped")
  set.seed(6102)
  for (f in files) {
    ann <- read_quietly(f)
    ref <- list(transcripts = ann$transcripts, groups = ann$groups,
                exons = ann$exons, exonLists = ann$exonLists, genes = ann$genes,
                geneColumnNames = ann$geneColumnNames, separators = c(",", ";"),
                regions = as.integer(default_regions()))
    tx <- ann$transcripts
    # half the probes in transcripts (and their windows), half anywhere on
    # the annotated extent of a chromosome
    n <- 3000L
    pick <- sample.int(nrow(tx), n, replace = TRUE)
    near <- tx$start[pick] + round(runif(n, -12000, tx$end[pick] - tx$start[pick] + 12000))
    chr <- unique(tx$txGroup)
    any_chr <- sample(chr, n, replace = TRUE)
    extent <- tapply(tx$end, tx$txGroup, max) + 20000
    anywhere <- round(runif(n) * extent[any_chr])
    s <- as.integer(c(near, anywhere))
    probes <- loc_probes(s, s + 49L, txGroup = c(tx$txGroup[pick], any_chr))
    for (style in 0:2) {
      expect_same_as_scan(probes, ref, style, paste(basename(f), "style", style))
    }
  }
})

# Probes are visited in group and start order, and texts made for one row
# are reused by later rows; neither may change a cell. A probe run alone
# gets a fresh engine, so its row is the reference for the same probe in a
# shared run.
test_that("a row does not depend on the other probes of the run", {
  for (seed in 1:6) {
    set.seed(62000 + seed)
    ref <- random_window_ref(sample(c(5L, 40L, 200L), 2, replace = TRUE),
                             span = 6000L, max_len = 2500L)
    probes <- random_window_probes(ref, n = 60L)
    # repeated probes share every text
    probes <- rbind(probes, probes[sample.int(nrow(probes), 20), ])
    probes$ID <- sprintf("p%d", seq_len(nrow(probes)))
    for (style in 0:2) {
      together <- run_loc(probes, ref, style = style)
      alone <- lapply(seq_len(nrow(probes)), function(i) run_loc(probes[i, ], ref, style = style))
      alone <- lapply(names(together), function(col) vapply(alone, function(r) r[[col]], ""))
      names(alone) <- names(together)
      expect_identical(together, alone, label = sprintf("seed %d, style %d", 62000 + seed, style))
    }
  }
})
