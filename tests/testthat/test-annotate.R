# Expected calls are worked out by hand from the tiny reference in
# helper-annotation.R with the windows of `tiny_windows` (promoter 100,
# flank 300, upstream 1000, downstream 500); positions are 1-based.

expect_calls <- function(cases, ...) {
  probes <- probe_table(cases$chr, cases$start, cases$end)
  res <- annotate_tiny(probes, ...)
  for (i in seq_len(nrow(cases))) {
    got <- c(res$loctype[i], res$locnum[i])
    want <- c(cases$loctype[i], cases$locnum[i])
    expect_identical(got, want, label = cases$label[i])
  }
  invisible(res)
}

boundary_cases <- function() {
  rows <- list(
    # tC: minus strand, 20000..25999, exons 20000..20999 and 25000..25999;
    # TSS at 25999, so the promoter lies around the high end.
    list("tC first base of the transcript", "chr2", 20000, 20000, "exon", "eC2"),
    list("tC base before the 3' end", "chr2", 19999, 19999, "extended", ""),
    list("tC last base of the first exon", "chr2", 20999, 20999, "exon", "eC2"),
    list("tC first intron base", "chr2", 21000, 21000, "intron", "k"),
    list("tC last intron base", "chr2", 24999, 24999, "intron", "k"),
    list("tC first base of the last exon", "chr2", 25000, 25000, "exon", "eC1"),
    list("tC last base of the transcript", "chr2", 25999, 25999, "exon", "eC1"),
    list("tC first base past the TSS", "chr2", 26000, 26000, "promotor", ""),
    list("tC last promoter base", "chr2", 26099, 26099, "promotor", ""),
    list("tC first flank base past the promoter", "chr2", 26100, 26100, "extended", ""),
    list("tC last flank base, 5' side", "chr2", 26299, 26299, "extended", ""),
    list("tC past the flank, inside the search window", "chr2", 26300, 26300, "intragenic", NA),
    list("tC first flank base, 3' side", "chr2", 19700, 19700, "extended", ""),
    list("tC before the flank", "chr2", 19699, 19699, "intragenic", NA),
    list("tC probe ending on the first base", "chr2", 19990, 20000, "exon", "eC2"),
    list("tC probe from an exon into the intron", "chr2", 20990, 21010, "exon", "eC2"),
    list("tC probe from the intron into an exon", "chr2", 21500, 25500, "intron", "k"),
    list("tC probe over the intron, ends in exons", "chr2", 20500, 25500, "exon", "eC2"),
    list("tC probe over the whole transcript", "chr2", 19600, 26050, "promotor", ""),
    # tP: plus strand, 10000..10999, exons 10000..10199 and 10800..10999.
    list("tP before the promoter", "chr4", 9899, 9899, "extended", ""),
    list("tP first promoter base", "chr4", 9900, 9900, "promotor", ""),
    list("tP base before the TSS", "chr4", 9999, 9999, "promotor", ""),
    list("tP TSS", "chr4", 10000, 10000, "exon", "eP1"),
    list("tP last base of the first exon", "chr4", 10199, 10199, "exon", "eP1"),
    list("tP first intron base", "chr4", 10200, 10200, "intron", "k"),
    list("tP last intron base", "chr4", 10799, 10799, "intron", "k"),
    list("tP first base of the last exon", "chr4", 10800, 10800, "exon", "eP2"),
    list("tP last base", "chr4", 10999, 10999, "exon", "eP2"),
    list("tP first base after the 3' end", "chr4", 11000, 11000, "extended", ""),
    list("tP last flank base", "chr4", 11299, 11299, "extended", ""),
    list("tP past the flank", "chr4", 11300, 11300, "intragenic", NA),
    list("tP before the flank", "chr4", 9699, 9699, "intragenic", NA),
    list("tP probe ending on the TSS", "chr4", 9950, 10000, "exon", "eP1")
  )
  data.frame(label = vapply(rows, `[[`, "", 1), chr = vapply(rows, `[[`, "", 2),
             start = vapply(rows, `[[`, 0, 3), end = vapply(rows, `[[`, 0, 4),
             loctype = vapply(rows, `[[`, "", 5),
             locnum = vapply(rows, function(r) as.character(r[[6]]), ""),
             stringsAsFactors = FALSE)
}

test_that("boundaries are exact in 1-based closed coordinates on both strands", {
  cases <- boundary_cases()
  res <- expect_calls(cases)
  hit <- res$loctype != "intragenic"
  tx_of <- ifelse(cases$chr == "chr2", "tC", "tP")
  expect_identical(res$txname[hit], tx_of[hit])
  expect_identical(res$start[hit], ifelse(tx_of == "tC", "20000", "10000")[hit])
  expect_identical(res$end[hit], ifelse(tx_of == "tC", "25999", "10999")[hit])
  expect_identical(res$SYMBOL[hit], ifelse(tx_of == "tC", "CCC", "PPP")[hit])
  expect_true(all(is.na(res$entrezid[!hit])))
})

test_that("the overlap rule parts from the ends rule only where inner bases decide", {
  cases <- boundary_cases()
  changed <- c("tC probe from the intron into an exon" = "eC1",
               "tC probe over the whole transcript" = "eC2")
  rows <- match(names(changed), cases$label)
  cases$loctype[rows] <- "exon"
  cases$locnum[rows] <- changed
  expect_calls(cases, rule = "overlap")
})

# The table of the help page's section Rules, on its transcript.
test_that("both rules on the three documented boundary cases", {
  ann <- makeAnnotation(
    data.frame(TXNAME = "t1", GENEID = "g1", chr = "chr1", strand = "+",
               start = 1000, end = 2099),
    exons = data.frame(TXNAME = "t1", EXONID = c("x1", "x2", "x3"),
                       start = c(1000, 1500, 2000), end = c(1099, 1599, 2099)))
  probes <- probe_table("chr1", c(1450, 1550, 1450), c(1550, 1650, 1650))
  cases <- list(ends = c("intron", "k", "exon", "x2", "intron", "k"),
                overlap = c("exon", "x2", "exon", "x2", "exon", "x2"))
  for (rule in names(cases)) {
    res <- annotateByLocation(probes, ann, rule = rule)
    expect_identical(c(rbind(res$loctype, res$locnum)), cases[[rule]], label = rule)
  }
})

test_that("windows reaching past the search window give one warning naming them", {
  # tP (plus strand, TSS 10000): a probe 50 bases before the TSS is in a
  # promoter window of 100 but outside a search window reaching 20.
  probe <- probe_table("chr4", 9950)
  cases <- list(
    list("within reach", list(), NULL),
    list("flank equal to both reaches", list(flank = 500, upstream = 500), NULL),
    list("promoter past upstream", list(promoter = 100, upstream = 20),
         c("`promoter` = 100 reaches past `upstream` = 20")),
    list("flank past both", list(flank = 5000),
         c("`flank` = 5000 reaches past `upstream` = 1000 before the TSS and `downstream` = 500")),
    list("flank past downstream only", list(flank = 800),
         c("`flank` = 800 reaches past `downstream` = 500 after the 3' end")),
    list("both windows", list(promoter = 2000, flank = 800),
         c("`promoter` = 2000 reaches past `upstream` = 1000", "`flank` = 800 reaches past"))
  )
  for (cs in cases) {
    warnings <- testthat::capture_warnings(res <- do.call(annotate_tiny, c(list(probe), cs[[2]])))
    if (is.null(cs[[3]])) {
      expect_length(warnings, 0)
      next
    }
    expect_length(warnings, 1)
    for (fragment in cs[[3]]) {
      expect_true(grepl(fragment, warnings[1], fixed = TRUE), label = paste(cs[[1]], fragment))
    }
  }
  res <- suppressWarnings(annotate_tiny(probe, promoter = 100, upstream = 20))
  expect_identical(res$loctype, "intragenic")
})

test_that("each window argument moves its own window, following the strand", {
  rows <- list(
    list("plus, upstream reach gates the promoter", "chr4", 9940, list(upstream = 50), "intragenic"),
    list("plus, inside a short upstream reach", "chr4", 9960, list(upstream = 50), "promotor"),
    list("plus, downstream reach gates the flank", "chr4", 11100, list(downstream = 50), "intragenic"),
    list("plus, wider promoter", "chr4", 9850, list(promoter = 200), "promotor"),
    list("plus, no promoter", "chr4", 9999, list(promoter = 0), "extended"),
    list("plus, wider flank", "chr4", 11350, list(flank = 400), "extended"),
    list("minus, upstream reach is at the high end", "chr2", 26060, list(upstream = 50), "intragenic"),
    list("minus, downstream reach is at the low end", "chr2", 19900, list(downstream = 50), "intragenic"),
    list("minus, long downstream keeps the low flank", "chr2", 19900, list(upstream = 50), "extended")
  )
  # Short reaches gate windows on purpose here; the warning has its own test.
  for (r in rows) {
    res <- suppressWarnings(do.call(annotate_tiny, c(list(probe_table(r[[2]], r[[3]])), r[[4]])))
    expect_identical(res$loctype, r[[5]], label = r[[1]])
  }
})

test_that("the three styles classify the same probes differently", {
  rows <- list(
    list("intron", 10500, "exon-intron", "intron", "k"),
    list("intron", 10500, "gene", "gene", ""),
    list("intron beyond the exon-only length", 10500, "exon-only", "exon", "eP2"),
    list("second exon in exon-only positions", 10250, "exon-only", "exon", "eP2"),
    list("first exon in exon-only positions", 10100, "exon-only", "exon", "eP1"),
    list("promoter in gene style", 9950, "gene", "promotor", "")
  )
  for (r in rows) {
    res <- annotate_tiny(probe_table("chr4", r[[2]]), style = r[[3]])
    expect_identical(c(res$loctype, res$locnum), c(r[[4]], r[[5]]),
                     label = paste(r[[3]], r[[1]]))
  }
})

test_that("several hits share a row; shared locations merge their transcripts", {
  probes <- probe_table("chr1", c(1550, 3500, 5200))
  res <- annotate_tiny(probes)
  expect_identical(unlist(res[1, c("entrezid", "txname", "loctype", "locnum", "start", "end")],
                          use.names = FALSE),
                   c("gA", "tA,tB", "exon", "eA2", "1000", "4999"))
  expect_identical(unlist(res[2, c("entrezid", "txname", "loctype", "locnum", "start", "end", "SYMBOL")],
                          use.names = FALSE),
                   c("gA;gA", "tA;tB", "exon;exon", "eA3;eB2", "1000;1500", "4999;3999", "AAA;AAA"))
  # 5200 is past tA's end but in its flank; tB's flank ends at 4299.
  expect_identical(res$loctype[3], "extended")
  other <- annotate_tiny(probes, separators = c("|", "/"))
  expect_identical(other$txname[1:2], c("tA|tB", "tA/tB"))
  expect_identical(other$end[2], "4999/3999")
})

test_that("strandSpecific limits hits to transcripts on the probe's strand", {
  rows <- list(
    list("unstranded", "*", FALSE, "gD;gM", "gene;exon"),
    list("plus probe, both strands", "+", FALSE, "gD;gM", "gene;exon"),
    list("plus probe, own strand", "+", TRUE, "gD", "gene"),
    list("minus probe, own strand", "-", TRUE, "gM", "exon")
  )
  for (r in rows) {
    res <- annotate_tiny(probe_table("chr3", 5500, strand = r[[2]]), strandSpecific = r[[3]])
    expect_identical(c(res$entrezid, res$loctype), c(r[[4]], r[[5]]), label = r[[1]])
  }
  # chr2 has only a minus-strand transcript: a plus probe there hits nothing
  # and is no chromosome mismatch.
  expect_silent(res <- annotate_tiny(probe_table("chr2", 20500, strand = "+"), strandSpecific = TRUE))
  expect_identical(res$loctype, "intragenic")
})

test_that("the result is a character data frame, one row per probe in input order", {
  probes <- probe_table(c("chr4", "chr2", "chr4", "chr9"), c(10000, 20000, 10000, 5),
                        ID = c("x", "y", "x", "z"))
  res <- suppressWarnings(annotate_tiny(probes))
  expect_s3_class(res, "data.frame")
  expect_identical(names(res), c("probename", "entrezid", "txname", "loctype", "locnum",
                                 "start", "end", "SYMBOL"))
  expect_true(all(vapply(res, is.character, logical(1))))
  expect_identical(res$probename, c("x", "y", "x", "z"))
  expect_identical(res$txname, c("tP", "tC", "tP", NA))
  expect_identical(res[4, "SYMBOL"], "")
  none <- annotate_tiny(probes[0, ])
  expect_identical(dim(none), c(0L, 8L))
})

test_that("factor and numeric IDs and chromosomes are taken as text", {
  probes <- data.frame(ID = c(101, 102), chr = factor(c("chr4", "chr2")),
                       start = c(10000L, 20000L), end = c(10010L, 20010L))
  res <- annotate_tiny(probes)
  expect_identical(res$probename, c("101", "102"))
  expect_identical(res$txname, c("tP", "tC"))
  probes$ID <- factor(c("a", "b"))
  expect_identical(annotate_tiny(probes)$probename, c("a", "b"))
})

test_that("probes on chromosomes the annotation lacks are counted in one warning", {
  probes <- probe_table(c("chr4", "chrZ", "chrY", "chrZ"), c(10000, 1, 1, 2))
  expect_warning(res <- annotate_tiny(probes),
                 "3 probe(s) on 2 chromosome(s) that `annotation` lacks (chrZ, chrY)", fixed = TRUE)
  expect_identical(res$loctype, c("exon", "intragenic", "intragenic", "intragenic"))

  ensembl <- probe_table(c("4", "2", "1"), c(10000, 20000, 1550))
  expect_warning(annotate_tiny(ensembl), "only by a \"chr\" prefix: use seqlevelsStyle = \"auto\"",
                 fixed = TRUE)
  fixed <- annotate_tiny(ensembl, seqlevelsStyle = "auto")
  ucsc <- annotate_tiny(probe_table(c("chr4", "chr2", "chr1"), c(10000, 20000, 1550)))
  expect_identical(unclass(fixed)[-1], unclass(ucsc)[-1])
})

test_that("latin1 texts come back as valid cells equal to what was given", {
  latin1 <- function(x) iconv(x, "UTF-8", "latin1")
  ann <- makeAnnotation(
    data.frame(TXNAME = "t\u00e91", GENEID = "g\u00e9", chr = "c", strand = "+",
               start = 1000L, end = 5000L),
    data.frame(TXNAME = "t\u00e91", EXONID = latin1("e\u00e9"), start = 1000L, end = 1200L),
    genes = data.frame(ENTREZID = "g\u00e9", SYMBOL = latin1("S\u00e9")))
  probes <- data.frame(ID = latin1(c("pr\u00e9", "b")), chr = "c", strand = "+",
                       start = c(1100L, 9000L), end = c(1110L, 9010L))
  for (lazy_read in c(TRUE, FALSE)) {
    res <- annotateByLocation(probes, ann)
    if (!lazy_read) res <- as.data.frame(lapply(res, function(x) x[seq_along(x)]))
    expect_true(all(validEnc(unlist(res[!is.na(res)]))))
    expect_true(all(res$probename == probes$ID))
    expect_true(res$locnum[1] == "e\u00e9")
    expect_identical(res$SYMBOL[1] == "S\u00e9", TRUE)
  }
})

test_that("a chromosome name R finds equal matches whatever its encoding", {
  utf8 <- enc2utf8("chr\u00e9")
  latin1 <- iconv(utf8, "UTF-8", "latin1")
  ann <- makeAnnotation(
    data.frame(TXNAME = "t1", GENEID = "g1", chr = utf8, strand = "+", start = 1000L, end = 5000L),
    data.frame(TXNAME = "t1", EXONID = "e1", start = 1000L, end = 1200L))
  probes <- data.frame(ID = c("a", "b"), chr = latin1, strand = "+",
                       start = c(1100L, 90000L), end = c(1110L, 90010L))
  expect_silent(res <- annotateByLocation(probes, ann))
  expect_identical(res$loctype, c("exon", "intragenic"))
  expect_identical(res$locnum, c("e1", NA))

  # An annotation whose group names were re-encoded after it was built: R
  # still matches them, the engine's byte look-up does not. Its probes get
  # the rows and the warning of a missing chromosome, not empty cells.
  ann$groups$group <- iconv(ann$groups$group, "UTF-8", "latin1")
  expect_warning(res <- annotateByLocation(probes, ann),
                 "2 probe(s) on 1 chromosome(s) that `annotation` lacks", fixed = TRUE)
  expect_identical(res$loctype, c("intragenic", "intragenic"))
  expect_identical(res$probename, c("a", "b"))
  expect_identical(res$locnum, c(NA_character_, NA_character_))
})

test_that("no probes give a zero-row result with every column, in every option combination", {
  none <- probe_table(character(), integer())
  for (style in c("exon-intron", "gene", "exon-only")) {
    for (stranded in c(FALSE, TRUE)) {
      label <- paste(style, if (stranded) "stranded" else "unstranded")
      res <- annotate_tiny(none, style = style, strandSpecific = stranded)
      expect_identical(nrow(res), 0L, label = label)
      expect_identical(names(res), names(annotate_tiny(probe_table("chr1", 1550))), label = label)
    }
  }
})

test_that("windows reaching past the 32-bit range are held at its end, not refused", {
  # The same transcript and probes near the top of the range and a billion
  # bases lower give the same cells but the coordinates.
  at <- function(base) {
    ann <- makeAnnotation(
      data.frame(TXNAME = c("t1", "t2"), GENEID = c("g1", "g2"), chr = "c",
                 strand = c("+", "-"), start = base - c(3000L, 9000L), end = base - c(1000L, 6000L)),
      data.frame(TXNAME = c("t1", "t1", "t2"), EXONID = c("e1", "e2", "e3"),
                 start = base - c(3000L, 1200L, 9000L), end = base - c(2900L, 1000L, 8000L)))
    probes <- probe_table("c", base - c(2950L, 500L, 1500L, 7000L, 5000L, 1L), strand = "+")
    res <- annotateByLocation(probes, ann)
    res[c("start", "end")] <- NULL
    res
  }
  top <- at(.Machine$integer.max)
  expect_identical(top, at(.Machine$integer.max - 1000000000L))
  expect_false(any(grepl("intragenic", top$loctype)))
})

test_that("bad arguments are refused with a message naming them", {
  ok <- probe_table("chr4", c(10000, 10100), c(10010, 10110))
  set_col <- function(col, value) {
    p <- ok
    p[[col]] <- value
    p
  }
  cases <- list(
    list("missing column", list(probes = ok[c("ID", "chr", "start")]),
         "`probes` must have columns ID, chr, start, end; missing: end"),
    list("NA start", list(probes = set_col("start", c(1, NA))),
         "`probes` column start must not hold NA; NA in row(s) 2"),
    list("fractional end", list(probes = set_col("end", c(10010, 10110.5))),
         "`probes` column end must hold whole numbers; not so in row(s) 2"),
    list("text positions", list(probes = set_col("start", c("1", "2"))),
         "`probes` column start must be numeric"),
    list("position 0", list(probes = set_col("start", c(0, 10100))),
         "`probes` column start must hold positions from 1"),
    list("start after end", list(probes = set_col("start", c(10020, 10100))),
         "`probes` has start after end in row(s) 1"),
    list("NA ID", list(probes = set_col("ID", c("a", NA))),
         "`probes` column ID must not hold NA"),
    list("bad strand", list(probes = set_col("strand", c("+", "x"))),
         "`probes` column strand must hold \"+\", \"-\" or \"*\"; found x"),
    list("not a data frame", list(probes = as.matrix(ok)), "`probes` must be a data frame"),
    list("not an annotation", list(annotation = list()), "`annotation` must be an annotation object"),
    list("negative promoter", list(promoter = -1), "`promoter` must be a whole number of bases, 0 or more"),
    list("three promoter values", list(promoter = c(1, 2, 3)), "`promoter` must be one number of bases, or two"),
    list("codingContext not a flag", list(codingContext = "yes"), "`codingContext` must be TRUE or FALSE"),
    list("two flanks", list(flank = c(1, 2)), "`flank` must be a single number of bases"),
    list("fractional upstream", list(upstream = 1.5), "`upstream` must be a whole number"),
    list("NA downstream", list(downstream = NA_real_), "`downstream` must be a single number"),
    list("one separator", list(separators = ";"), "`separators` must be two non-empty texts"),
    list("equal separators", list(separators = c(";", ";")), "`separators` must be two different texts"),
    list("NA flag", list(strandSpecific = NA), "`strandSpecific` must be TRUE or FALSE"),
    list("unknown style", list(style = "intron"),
         "`style` must be one of \"exon-intron\", \"gene\", \"exon-only\"; it is \"intron\""),
    list("unknown result form", list(as = "list"), "`as` must be one of"),
    list("unknown naming style", list(seqlevelsStyle = "UCSC"), "`seqlevelsStyle` must be one of"),
    list("unknown rule", list(rule = "any"),
         "`rule` must be one of \"ends\", \"overlap\"; it is \"any\""),
    list("stranded run without strands", list(strandSpecific = TRUE),
         "`strandSpecific = TRUE` needs every probe on strand \"+\" or \"-\"; 2 probe(s) are not")
  )
  for (case in cases) {
    args <- list(probes = ok, annotation = tiny_annotation())
    args[names(case[[2]])] <- case[[2]]
    expect_error(do.call(annotateByLocation, args), case[[3]], fixed = TRUE, label = case[[1]])
  }
})

test_that("verbose prints the engine's trace and is quiet otherwise", {
  p <- probe_table("chr4", 10000)
  expect_output(annotate_tiny(p, verbose = TRUE), "GetMapping(mappingStyle = 0)", fixed = TRUE)
  expect_silent(annotate_tiny(p))
})

test_that("GRanges probes in and out", {
  skip_if_not_installed("GenomicRanges")
  probes <- probe_table(c("chr4", "chr2", "chr3"), c(10000, 21000, 5500), c(10024, 21024, 5524),
                        strand = c("+", "-", "-"), ID = c("a", "b", "c"))
  gr <- GenomicRanges::GRanges(probes$chr, IRanges::IRanges(probes$start, probes$end),
                               strand = probes$strand)
  names(gr) <- probes$ID
  from_df <- annotate_tiny(probes, strandSpecific = TRUE)
  from_gr <- annotate_tiny(gr, strandSpecific = TRUE)
  expect_identical(unclass(from_gr), unclass(from_df))
  out <- annotate_tiny(probes, strandSpecific = TRUE, as = "GRanges")
  expect_s4_class(out, "GRanges")
  expect_identical(names(out), probes$ID)
  expect_identical(GenomicRanges::start(out), as.integer(probes$start))
  expect_identical(GenomicRanges::end(out), as.integer(probes$end))
  expect_identical(out$loctype, c("exon", "intron", "exon"))
  expect_identical(out$SYMBOL, from_df$SYMBOL)
  # Without names, each range is called chr:start-end, as a BED line
  # without a name is.
  names(gr) <- NULL
  expect_identical(annotate_tiny(gr)$probename,
                   paste0(probes$chr, ":", probes$start, "-", probes$end))
})

test_that("summary counts each probe once, under its most specific type", {
  cells <- c("extended;exon;promotor", "extended;intron", "promotor;gene", "extended;promotor",
             "extended", "intragenic", "exon", "intron;intron", "")
  res <- Vantrel:::result_frame(list(probename = paste0("p", seq_along(cells)),
                                     loctype = cells), c(",", ";"))
  counts <- summary(res)
  expect_identical(names(counts), c("exon", "intron", "gene", "promotor", "extended",
                                    "intragenic", "unannotated"))
  expect_identical(as.vector(counts), c(2L, 2L, 1L, 1L, 1L, 1L, 1L))
  slash <- Vantrel:::result_frame(list(loctype = c("intron/exon", "extended")), c(",", "/"))
  expect_identical(as.vector(summary(slash)), c(1L, 0L, 0L, 0L, 1L, 0L))
})

test_that("plotLocations draws the tally and returns it invisibly", {
  res <- annotate_tiny(probe_table(c("chr4", "chr4", "chr2", "chr4"), c(10000, 10500, 26000, 1)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_invisible(counts <- plotLocations(res))
  expect_identical(counts, c(exon = 1L, intron = 1L, gene = 0L, promotor = 1L, extended = 0L,
                             intragenic = 1L))
  expect_identical(plotLocations(summary(res)), counts)
  expect_error(plotLocations(data.frame(a = 1)), "`x` must be an annotation result")
})
