# The two classification kernels against one transcript T1 [1000, 5000) on
# the plus strand; default windows give promoter [500, 1500),
# extended [-1000, 7000) and search window [0, 10000).

kernel_case <- function(label, start, end, loctype, locnum) {
  data.frame(label = label, start = start, end = end, loctype = loctype,
             locnum = locnum, stringsAsFactors = FALSE)
}

# Run a table of cases against one reference and check loctype and locnum,
# and that mapped rows carry the transcript's own coordinates.
check_kernel_cases <- function(cases, ref, style, what, rule = "ends") {
  opts <- engine_opts(style)
  if (rule == "overlap") opts$overlap <- TRUE
  res <- run_loc(loc_probes(cases$start, cases$end, txGroup = "g"), ref,
                 options = opts)
  tx <- ref$transcripts
  for (i in seq_len(nrow(cases))) {
    label <- paste0(what, ": ", cases$label[i])
    mapped <- cases$loctype[i] != "intragenic"
    want <- c(loctype = cases$loctype[i],
              locnum = if (mapped) cases$locnum[i] else NA_character_,
              entrezid = if (mapped) "10" else NA_character_,
              txname = if (mapped) "T1" else NA_character_,
              start = if (mapped) as.character(tx$start) else NA_character_,
              end = if (mapped) as.character(tx$end) else NA_character_)
    expect_cells(res, i, want, label)
  }
}

# Window tests shared by both kernels; none of these probes hits the span.
outside_cases <- rbind(
  kernel_case("promoter only", 900, 950, "promotor", ""),
  kernel_case("flank before the promoter", 400, 450, "extended", ""),
  kernel_case("flank after the transcript", 6000, 6010, "extended", ""),
  kernel_case("promoter start, flank end", 600, 6000, "promotor", ""),
  kernel_case("in search window only", 8000, 8010, "intragenic", ""),
  kernel_case("outside the search window", 12000, 12010, "intragenic", ""),
  kernel_case("covers everything, both ends outside", -500, 11000,
              "intragenic", "")
)

test_that("exon-intron kernel places probes in exons and introns", {
  ref <- one_tx_ref()
  cases <- rbind(
    kernel_case("inside the first exon", 1050, 1070, "exon", "11"),
    kernel_case("start at the first exon's end lies in the gap",
                1100, 1120, "intron", "k"),
    kernel_case("start in the second exon", 1550, 1800, "exon", "12"),
    kernel_case("start in the first gap, covering the second exon",
                1200, 1700, "intron", "k"),
    kernel_case("start in the second gap", 1650, 2050, "intron", "k"),
    kernel_case("after every exon: the last exon, untested",
                3000, 3020, "exon", "13"),
    kernel_case("at the transcript's last base", 4999, 4999, "exon", "13"),
    kernel_case("end in the span beats a start in the promoter",
                900, 1050, "exon", "11"),
    kernel_case("start in the third exon, end in the first: walk order wins",
                2050, 1050, "exon", "11"),
    kernel_case("start in a gap, end in a later exon", 1700, 2050,
                "intron", "k"),
    kernel_case("at the transcript end: outside the span", 5000, 5000,
                "extended", ""),
    outside_cases
  )
  check_kernel_cases(cases, ref, style = 0, "exon-intron")
})

test_that("exon-intron kernel reports the region before the first exon", {
  ref <- one_tx_ref(exons = list(c(1200, 1300), c(2000, 2100)),
                    ids = c("a", "b"))
  cases <- rbind(
    kernel_case("transcript start", 1000, 1000, "intron", "0"),
    kernel_case("just before the first exon", 1199, 1199, "intron", "0"),
    kernel_case("first exon's start", 1200, 1200, "exon", "a"),
    kernel_case("before the first exon, end in it", 1100, 1250,
                "intron", "0"),
    kernel_case("inner gap", 1300, 1300, "intron", "k"),
    kernel_case("beyond the last exon", 4000, 4000, "exon", "b")
  )
  check_kernel_cases(cases, ref, style = 0, "exon-intron, late first exon")
})

test_that("exon-intron kernel walks the exon list in its given order", {
  # listed as 13, 11, 12: the region before the first listed exon is
  # [1000, 2000), and every gap follows the list, not the genome
  ref <- one_tx_ref(exons = list(c(2000, 2100), c(1000, 1100), c(1500, 1600)),
                    ids = c("13", "11", "12"))
  cases <- rbind(
    kernel_case("genomically in exon 11, before the first listed",
                1050, 1050, "intron", "0"),
    kernel_case("first listed exon", 2050, 2050, "exon", "13"),
    kernel_case("genomically between 11 and 12, before the first listed",
                1200, 1200, "intron", "0"),
    kernel_case("past every listed region: last listed exon", 3000, 3000,
                "exon", "12")
  )
  check_kernel_cases(cases, ref, style = 0, "exon-intron, unsorted list")
})

test_that("transcripts with zero or one listed exon", {
  no_exons <- one_tx_ref(exons = list())
  single <- one_tx_ref(exons = list(c(1000, 1500)), ids = "s")
  single_late <- one_tx_ref(exons = list(c(2000, 2500)), ids = "s")
  for (style in c(0, 2)) {
    what <- paste("style", style)
    check_kernel_cases(rbind(
      kernel_case("no exons: in the span", 3000, 3010, "gene", ""),
      kernel_case("no exons: promoter", 900, 950, "promotor", "")
    ), no_exons, style, paste(what, "no exons"))
    check_kernel_cases(rbind(
      kernel_case("single exon: inside", 1200, 1200, "exon", "s"),
      kernel_case("single exon: after its end", 3000, 3000, "exon", "s")
    ), single, style, paste(what, "single exon"))
  }
  check_kernel_cases(rbind(
    kernel_case("single late exon: before it", 1500, 1500, "intron", "0"),
    kernel_case("single late exon: after it", 3000, 3000, "exon", "s")
  ), single_late, 0, "exon-intron, single late exon")
  check_kernel_cases(rbind(
    kernel_case("single late exon: before it", 1500, 1500, "exon", "s"),
    kernel_case("single late exon: after it", 3000, 3000, "exon", "s")
  ), single_late, 2, "exon-only, single late exon")
})

test_that("exon-only kernel lays exons end to end from the transcript start", {
  # lengths 100, 50, 200: [1000, 1100), [1100, 1150), [1150, 1350)
  ref <- one_tx_ref(exons = list(c(1000, 1100), c(2000, 2050), c(3000, 3200)),
                    ids = c("e1", "e2", "e3"))
  cases <- rbind(
    kernel_case("second exon", 1100, 1120, "exon", "e2"),
    kernel_case("start in the first decides", 1090, 1110, "exon", "e1"),
    kernel_case("third exon, tested by nobody", 1200, 1220, "exon", "e3"),
    kernel_case("beyond the exons: still the last", 2000, 2020, "exon", "e3"),
    kernel_case("point at a running start", 1100, 1100, "exon", "e2"),
    kernel_case("point at the next running start", 1150, 1150, "exon", "e3"),
    kernel_case("end in an earlier exon wins", 1120, 1050, "exon", "e1"),
    outside_cases
  )
  check_kernel_cases(cases, ref, style = 2, "exon-only")
})

test_that("exon-only kernel never reports an intron", {
  ref <- one_tx_ref(exons = list(c(1200, 1300), c(2000, 2100)),
                    ids = c("a", "b"))
  # exon-only coordinates [1000, 1100) and [1100, 1200)
  cases <- rbind(
    kernel_case("transcript start", 1000, 1000, "exon", "a"),
    kernel_case("genomic gap before the first exon", 1150, 1150, "exon", "b"),
    kernel_case("genomic inner gap", 1500, 1500, "exon", "b")
  )
  check_kernel_cases(cases, ref, style = 2, "exon-only, late first exon")
})

test_that("exon-only kernel uses exon lengths only", {
  probes <- loc_probes(c(1000, 1099, 1100, 1149, 1150, 1400), txGroup = "g")
  base <- one_tx_ref(exons = list(c(1000, 1100), c(2000, 2050), c(3000, 3200)),
                     ids = c("e1", "e2", "e3"))
  shifted <- one_tx_ref(exons = list(c(1700, 1800), c(2000, 2050),
                                     c(9000, 9200)),
                        ids = c("e1", "e2", "e3"))
  expect_identical(run_loc(probes, shifted, style = 2),
                   run_loc(probes, base, style = 2))

  longer <- one_tx_ref(exons = list(c(1000, 1120), c(2000, 2050), c(3000, 3200)),
                       ids = c("e1", "e2", "e3"))
  expect_identical(run_loc(probes, longer, style = 2)$locnum,
                   c("e1", "e1", "e1", "e2", "e2", "e3"))
})

test_that("exon-only kernel: a negative exon length moves later exons back", {
  # lengths 100, -50, 100, 100: running starts 1000, 1100, 1050, 1150, 1250
  ref <- one_tx_ref(exons = list(c(1000, 1100), c(2000, 1950), c(3000, 3100),
                                 c(4000, 4100)),
                    ids = c("n1", "n2", "n3", "n4"))
  cases <- rbind(
    kernel_case("first exon", 1060, 1060, "exon", "n1"),
    kernel_case("the negative exon holds nothing", 1100, 1100, "exon", "n3"),
    kernel_case("third exon starts earlier", 1140, 1140, "exon", "n3"),
    kernel_case("past the third", 1160, 1160, "exon", "n4")
  )
  check_kernel_cases(cases, ref, style = 2, "exon-only, negative length")
})

test_that("gene-level style ignores exons and introns", {
  ref <- one_tx_ref()
  cases <- rbind(
    kernel_case("exon", 1050, 1070, "gene", ""),
    kernel_case("intron", 1200, 1220, "gene", ""),
    kernel_case("start in the promoter, end in the span", 900, 1010,
                "gene", ""),
    outside_cases
  )
  check_kernel_cases(cases, ref, style = 1, "gene-level")
})

test_that("outside every span, the three styles agree", {
  ref <- one_tx_ref()
  probes <- loc_probes(outside_cases$start, outside_cases$end, txGroup = "g")
  res0 <- run_loc(probes, ref, style = 0)
  expect_identical(run_loc(probes, ref, style = 2), res0)
  expect_identical(run_loc(probes, ref, style = 1), res0)
})

# The overlap rule: a probe covers the bases start..end and hits what any of
# them lies in. The first three rows are the boundary cases where the two
# rules part: the end-point rule calls them intron, exon and intron.
test_that("overlap rule: the first listed exon a base lies in, else an intron", {
  ref <- one_tx_ref()
  cases <- rbind(
    kernel_case("start in the gap, end in the next exon", 1450, 1550, "exon", "12"),
    kernel_case("start in an exon, end in the next gap", 1550, 1650, "exon", "12"),
    kernel_case("covers a whole exon, both ends in gaps", 1450, 1650, "exon", "12"),
    kernel_case("last base on an exon's first base", 1400, 1500, "exon", "12"),
    kernel_case("last base just before an exon", 1400, 1499, "intron", "k"),
    kernel_case("start at an exon's end lies in the gap", 1100, 1120, "intron", "k"),
    kernel_case("covers two exons: the first listed", 1050, 1550, "exon", "11"),
    kernel_case("after every exon: an intron, not the last exon", 3000, 3020, "intron", "k"),
    kernel_case("start in the promoter, end in an exon", 900, 1050, "exon", "11"),
    kernel_case("covers the whole transcript", -500, 11000, "exon", "11"),
    kernel_case("promoter only", 900, 950, "promotor", ""),
    kernel_case("promoter to flank, across the span", 600, 6000, "exon", "11"),
    kernel_case("flank before the promoter", 400, 450, "extended", ""),
    kernel_case("at the transcript end: outside the span", 5000, 5000, "extended", ""),
    kernel_case("search window only", 8000, 8010, "intragenic", ""),
    kernel_case("one base inside the search window", 9000, 10000, "intragenic", ""),
    kernel_case("start after end covers no base", 2050, 1050, "intragenic", "")
  )
  check_kernel_cases(cases, ref, style = 0, "overlap, exon-intron", rule = "overlap")

  late <- one_tx_ref(exons = list(c(1200, 1300), c(2000, 2100)), ids = c("a", "b"))
  check_kernel_cases(rbind(
    kernel_case("before the first exon", 1000, 1199, "intron", "0"),
    kernel_case("before the first exon, end in it", 1100, 1250, "exon", "a"),
    kernel_case("from the promoter to before the first exon", 900, 1150, "intron", "0"),
    kernel_case("inner gap", 1300, 1400, "intron", "k"),
    kernel_case("past the last exon", 4000, 4000, "intron", "k")
  ), late, 0, "overlap, late first exon", rule = "overlap")

  # Listed as 13, 11, 12: the first listed exon the probe shares a base
  # with decides, whatever the genomic order.
  unsorted <- one_tx_ref(exons = list(c(2000, 2100), c(1000, 1100), c(1500, 1600)),
                         ids = c("13", "11", "12"))
  check_kernel_cases(rbind(
    kernel_case("covers 11, 12 and 13", 1050, 2050, "exon", "13"),
    kernel_case("covers 11 and 12", 1050, 1550, "exon", "11"),
    kernel_case("before the first listed exon, in no exon", 1200, 1300, "intron", "0")
  ), unsorted, 0, "overlap, unsorted list", rule = "overlap")

  check_kernel_cases(rbind(
    kernel_case("no exons: in the span", 3000, 3010, "gene", "")
  ), one_tx_ref(exons = list()), 0, "overlap, no exons", rule = "overlap")
})

test_that("overlap rule in the exon-only and gene styles", {
  # exon-only coordinates [1000, 1100), [1100, 1150), [1150, 1350)
  ref <- one_tx_ref(exons = list(c(1000, 1100), c(2000, 2050), c(3000, 3200)),
                    ids = c("e1", "e2", "e3"))
  check_kernel_cases(rbind(
    kernel_case("across the first two: the first", 1090, 1110, "exon", "e1"),
    kernel_case("second exon", 1120, 1149, "exon", "e2"),
    kernel_case("last base on the third's first", 1140, 1150, "exon", "e2"),
    kernel_case("third exon, tested", 1200, 1220, "exon", "e3"),
    kernel_case("past the exons' total length", 1350, 1400, "gene", ""),
    kernel_case("covers the whole transcript", -500, 11000, "exon", "e1"),
    kernel_case("promoter only", 900, 950, "promotor", "")
  ), ref, 2, "overlap, exon-only", rule = "overlap")

  check_kernel_cases(rbind(
    kernel_case("in the span", 1200, 1220, "gene", ""),
    kernel_case("covers the whole transcript", -500, 11000, "gene", ""),
    kernel_case("last base on the span's first", 900, 1000, "gene", ""),
    kernel_case("last base before the span", 900, 999, "promotor", ""),
    kernel_case("flank", 6000, 6010, "extended", "")
  ), one_tx_ref(), 1, "overlap, gene", rule = "overlap")
})

test_that("the overlap option must be TRUE or FALSE", {
  expect_error(run_loc(loc_probes(1050, txGroup = "g"), one_tx_ref(),
                       options = list(c(0, 0), overlap = NA)),
               "overlap must be TRUE or FALSE")
})
