test_that("tx_region of exon hits is the model's at every exon and CDS boundary", {
  f <- coding_fixture()
  ann <- makeAnnotation(f$transcripts, f$exons)
  p <- coding_probes(f)
  seen <- character()
  for (style in c("exon-intron", "exon-only")) {
    for (rule in c("ends", "overlap")) {
      h <- annotateByLocation(p, ann, as = "hits", style = style, rule = rule)
      expect_s3_class(h$tx_region, "factor")
      expect_identical(as.character(h$tx_region), model_tx_region(h, p, ann, style),
                       label = paste(style, rule))
      seen <- c(seen, as.character(h$tx_region))
    }
  }
  # Strand-specific runs regroup the transcripts; the rows still name theirs.
  p$strand <- rep(c("+", "-"), length.out = nrow(p))
  h <- annotateByLocation(p, ann, as = "hits", strandSpecific = TRUE)
  expect_identical(as.character(h$tx_region), model_tx_region(h, p, ann), label = "stranded")
  expect_identical(as.character(h$tx_type), f$transcripts$tx_type[match(h$txname, f$transcripts$TXNAME)])
  # The boundaries reach every part and every pair of neighbouring parts.
  expect_true(all(c("5'UTR", "CDS", "3'UTR", "non-coding", "5'UTR+CDS", "CDS+3'UTR") %in% seen))
  expect_identical(levels(h$tx_region), c("5'UTR", "CDS", "3'UTR", "non-coding", "5'UTR+CDS",
                                          "CDS+3'UTR", "5'UTR+CDS+3'UTR"))
})

test_that("coding parts follow the strand: hand-worked probes on both strands", {
  f <- coding_fixture()
  ann <- makeAnnotation(f$transcripts, f$exons)
  cases <- data.frame(
    label = c("plus 5'UTR last base", "plus CDS first base", "plus across CDS start",
              "plus 3'UTR", "minus high end is 5'UTR", "minus CDS last base (low)",
              "minus low end is 3'UTR", "single exon inside CDS", "single exon 3'UTR",
              "non-coding", "CDS filling the exons", "minus CDS ends on exon end",
              "in the intron", "probe covering a whole CDS part"),
    start = c(1049, 1050, 1040, 2050, 4150, 3100, 3050, 5300, 5900, 6100, 7050, 8099,
              1200, 8040),
    end = c(1049, 1060, 1060, 2060, 4160, 3100, 3099, 5310, 5950, 6110, 7060, 8099,
            1210, 8110),
    txname = c("pA", "pA", "pA", "pA", "mB", "mB", "mB", "pC", "pC", "mD", "pE", "mF",
               "pA", "mF"),
    region = c("5'UTR", "CDS", "5'UTR+CDS", "3'UTR", "5'UTR", "CDS", "3'UTR", "CDS",
               "3'UTR", "non-coding", "CDS", "CDS", NA, "CDS+3'UTR"),
    stringsAsFactors = FALSE)
  p <- data.frame(ID = cases$label, chr = "c1", start = cases$start, end = cases$end)
  h <- annotateByLocation(p, ann, as = "hits", promoter = 0, flank = 0, upstream = 0,
                          downstream = 0)
  for (i in seq_len(nrow(cases))) {
    r <- h$probe == i & h$txname == cases$txname[i]
    expect_identical(as.character(h$tx_region[r]), cases$region[i], label = cases$label[i])
  }
})

test_that("flank_side and tx_type on per-hit rows, as characters and as factors", {
  f <- coding_fixture()
  ann <- makeAnnotation(f$transcripts, f$exons)
  # Probes before, after and inside each transcript.
  tx <- f$transcripts
  at <- c(tx$start - 300, tx$end + 300, tx$start + 5)
  p <- data.frame(ID = seq_along(at), chr = "c1", start = at, end = at + 9)
  for (strings in c("character", "factor")) {
    h <- annotateByLocation(p, ann, as = "hits", promoter = 100, flank = 1000,
                            upstream = 1000, downstream = 1000, strings = strings)
    t <- match(as.character(h$txname), tx$TXNAME)
    mid <- (p$start[h$probe] + p$end[h$probe]) / 2
    before <- mid < tx$start[t]
    side <- ifelse(h$loctype != "extended", NA,
                   ifelse(before == (tx$strand[t] == "+"), "upstream", "downstream"))
    expect_identical(as.character(h$flank_side), side)
    expect_identical(levels(h$flank_side), c("upstream", "downstream"))
    expect_true(any(side == "upstream" & tx$strand[t] == "-", na.rm = TRUE))
    expect_true(any(side == "downstream" & tx$strand[t] == "+", na.rm = TRUE))
    expect_identical(as.character(h$tx_type), tx$tx_type[t])
    expect_identical(is.factor(h$tx_type), strings == "factor")
  }
  # The character tx_type is read through the hits' transcript codes; it
  # acts as the plain vector of those strings however it is read or changed.
  h <- annotateByLocation(p, ann, as = "hits", promoter = 100, flank = 1000,
                          upstream = 1000, downstream = 1000)
  want <- tx$tx_type[match(h$txname, tx$TXNAME)]
  expect_true(anyNA(want) && length(unique(want)) > 2)
  reads <- list(
    one_by_one = function(x) vapply(rev(seq_along(x)), function(i) x[[i]], "")[rev(seq_along(x))],
    subset = function(x) x[c(length(x), 1, 2)],
    compare = function(x) x == "protein_coding",
    table = function(x) table(x, useNA = "ifany"),
    saved = function(x) unserialize(serialize(x, NULL)),
    changed = function(x) {
      x[2] <- "changed"
      x
    },
    frame_rows = function(x) h[rev(seq_len(nrow(h))), ]$tx_type
  )
  for (way in names(reads)) {
    expect_identical(reads[[way]](h$tx_type), reads[[way]](want), label = way)
  }
  expect_identical(h$tx_type, want)

  # GRanges per hit carry them too.
  skip_if_not_installed("GenomicRanges")
  g <- annotateByLocation(p, ann, as = "hitsGRanges", promoter = 100, flank = 1000,
                          upstream = 1000, downstream = 1000)
  expect_identical(as.character(g$tx_region), as.character(h$tx_region))
  expect_identical(as.character(g$flank_side), as.character(h$flank_side))
})

test_that("promoter = c(upstream, downstream) is GenomicRanges' promoters() on both strands", {
  skip_if_not_installed("GenomicRanges")
  tx <- data.frame(TXNAME = c("p", "m"), GENEID = c("gp", "gm"), chr = "c1",
                   strand = c("+", "-"), start = c(10000, 30000), end = c(12000, 32000))
  ex <- data.frame(TXNAME = tx$TXNAME, start = tx$start, end = tx$end)
  ann <- makeAnnotation(tx, ex)
  at <- c(9000:12100, 29900:33100)
  p <- data.frame(ID = seq_along(at), chr = "c1", start = at, end = at)
  gtx <- GenomicRanges::GRanges("c1", IRanges::IRanges(tx$start, tx$end), strand = tx$strand)
  pg <- GenomicRanges::GRanges("c1", IRanges::IRanges(at, at))
  for (w in list(c(700, 150), c(0, 300), c(250, 0), c(400, 400))) {
    res <- annotateByLocation(p, ann, promoter = w, flank = 0, upstream = 5000,
                              downstream = 5000)
    prom <- GenomicRanges::promoters(gtx, upstream = w[1], downstream = w[2])
    inside <- IRanges::overlapsAny(pg, gtx)
    want <- ifelse(inside, "exon",
                   ifelse(IRanges::overlapsAny(pg, prom), "promotor", "intragenic"))
    expect_identical(res$loctype, want, label = paste(w, collapse = ","))
  }
  # One number is the symmetric window, exactly as before.
  expect_identical(annotateByLocation(p, ann, promoter = 300),
                   annotateByLocation(p, ann, promoter = c(300, 300)))
  expect_error(annotateByLocation(p, ann, promoter = c(1, 2, 3)), "`promoter` must be one number")
  expect_error(annotateByLocation(p, ann, promoter = c(100, -1)), "`promoter` must be a whole number of bases, 0 or more")
})

test_that("codingContext = TRUE adds the joined tx_region cell; the default columns stay", {
  f <- coding_fixture()
  ann <- makeAnnotation(f$transcripts, f$exons)
  p <- data.frame(ID = c("pA 5'UTR", "mB across", "nothing", "pA intron", "unknown chr"),
                  chr = c("c1", "c1", "c1", "c1", "c9"),
                  start = c(1010, 4090, 20000, 1200, 5), end = c(1020, 4110, 20010, 1210, 9))
  call <- function(...) {
    suppressWarnings(annotateByLocation(p, ann, promoter = 0, flank = 0, upstream = 0,
                                        downstream = 0, ...))
  }
  plain <- call()
  res <- call(codingContext = TRUE)
  expect_identical(names(plain), c("probename", "entrezid", "txname", "loctype", "locnum",
                                   "start", "end"))
  expect_identical(names(res), c(names(plain), "tx_region"))
  expect_identical(res$tx_region, c("5'UTR", "5'UTR+CDS", NA, "", NA))
  for (col in names(plain)) expect_identical(res[[col]], plain[[col]], label = col)
  # Two transcripts sharing an exon: one location, their parts joined as
  # their names are.
  tx2 <- rbind(f$transcripts[1, ], transform(f$transcripts[1, ], TXNAME = "pA2",
                                             cds_start = 1500, cds_end = 2049))
  ex2 <- rbind(f$exons[1:3, ], transform(f$exons[1:3, ], TXNAME = "pA2"))
  ex2$EXONID <- c("e1", "e2", "e3", "e1", "e2", "e3")
  ann2 <- makeAnnotation(tx2, ex2)
  q <- data.frame(ID = c("shared", "both"), chr = "c1", start = c(1030, 1060),
                  end = c(1040, 1070))
  got <- annotateByLocation(q, ann2, codingContext = TRUE)
  expect_identical(got$txname, c("pA,pA2", "pA,pA2"))
  expect_identical(got$tx_region, c("5'UTR,5'UTR", "CDS,5'UTR"))
  expect_identical(annotateByLocation(q, ann2, codingContext = TRUE, separators = c("|", "/"))$tx_region,
                   c("5'UTR|5'UTR", "CDS|5'UTR"))
  # Transcripts without a gene id share a location as their id texts do.
  tx2$GENEID <- NA
  got <- annotateByLocation(q, makeAnnotation(tx2, ex2), codingContext = TRUE)
  expect_identical(got$txname, c("pA,pA2", "pA,pA2"))
  expect_identical(got$tx_region, c("5'UTR,5'UTR", "CDS,5'UTR"))
})

test_that("GTF and GFF3 coding lines give the coding bounds; Ensembl's stop codon counts", {
  gtf <- tempfile(fileext = ".gtf")
  a <- function(tx, extra = "") {
    sprintf('gene_id "g%s"; transcript_id "%s";%s', substr(tx, 2, 2), tx, extra)
  }
  writeLines(paste(
    "c1", "src",
    c("transcript", "exon", "exon", "CDS", "CDS", "start_codon", "stop_codon",
      "exon", "exon", "CDS", "CDS", "stop_codon", "start_codon",
      "exon"),
    c(100, 100, 300, 150, 300, 150, 351, 1000, 1300, 1050, 1300, 1047, 1348, 2000),
    c(400, 200, 400, 200, 350, 152, 353, 1200, 1400, 1200, 1350, 1049, 1350, 2100),
    ".", c(rep("+", 7), rep("-", 6), "+"), ".",
    c(rep(a("t1", ' transcript_biotype "protein_coding";'), 7),
      rep(a("t2", ' transcript_type "nonsense_mediated_decay";'), 6), a("t3")),
    sep = "\t"), gtf)
  ann <- suppressMessages(readAnnotation(gtf))
  tx <- ann$transcripts[match(c("t1", "t2", "t3"), ann$transcripts$TXNAME), ]
  expect_identical(tx$cds_start, c(150L, 1047L, NA))
  expect_identical(tx$cds_end, c(353L, 1350L, NA))
  expect_identical(tx$tx_type, c("protein_coding", "nonsense_mediated_decay", NA))
  # The same bounds as GenomicFeatures' CDS (which takes in the stop codon).
  if (requireNamespace("GenomicFeatures", quietly = TRUE)) {
    txdb <- suppressWarnings(suppressMessages(GenomicFeatures::makeTxDbFromGFF(gtf, format = "gtf")))
    from_db <- annotationFromTxDb(txdb)
    expect_identical(from_db$transcripts[c("TXNAME", "cds_start", "cds_end")],
                     ann$transcripts[c("TXNAME", "cds_start", "cds_end")])
  }

  gff <- tempfile(fileext = ".gff3")
  writeLines(c("##gff-version 3", paste(
    "c1", "src", c("gene", "mRNA", "mRNA", "exon", "exon", "CDS", "CDS", "ncRNA", "exon"),
    c(100, 100, 100, 100, 300, 150, 300, 500, 500), c(600, 400, 400, 200, 400, 200, 353, 600, 600),
    ".", "-", c(".", ".", ".", ".", ".", "0", "1", ".", "."),
    c("ID=g1;biotype=protein_coding", "ID=m1;Parent=g1;biotype=protein_coding",
      "ID=m2;Parent=g1;transcript_biotype=retained_intron", "ID=e1;Parent=m1,m2",
      "ID=e2;Parent=m1,m2", "ID=c1;Parent=m1,m2", "ID=c1;Parent=m1", "ID=n1;Parent=g1;biotype=lncRNA",
      "Parent=n1"),
    sep = "\t")), gff)
  g <- suppressMessages(readAnnotation(gff))$transcripts
  g <- g[match(c("m1", "m2", "n1"), g$TXNAME), ]
  expect_identical(g$cds_start, c(150L, 150L, NA))
  expect_identical(g$cds_end, c(353L, 200L, NA))
  expect_identical(g$tx_type, c("protein_coding", "retained_intron", "lncRNA"))
})

test_that("without coding bounds the coding context is unknown, not non-coding", {
  f <- coding_fixture()
  plain <- makeAnnotation(f$transcripts[1:6], f$exons)
  expect_null(plain$transcripts$cds_start)
  p <- data.frame(ID = "a", chr = "c1", start = 1010, end = 1020)
  h <- annotateByLocation(p, plain, as = "hits")
  expect_true(all(is.na(h$tx_region)))
  expect_error(annotateByLocation(p, plain, codingContext = TRUE),
               "`codingContext = TRUE` needs the coding bounds")
  # A saved annotation of a build without coding columns loads as it was.
  path <- tempfile(fileext = ".rds")
  saveRDS(plain, path)
  expect_identical(loadAnnotation(path), plain)
  # Saved with them, they come back, and so does the round trip through the
  # tables.
  ann <- makeAnnotation(f$transcripts, f$exons)
  saveAnnotation(ann, path)
  expect_identical(loadAnnotation(path), ann)
  expect_identical(makeAnnotation(ann$transcripts, ann$exons, ann$genes), ann)
  expect_identical(subsetAnnotation(ann, chr = "c1"), ann)
  unlink(path)
})

test_that("makeAnnotation checks the coding bounds and reads UCSC's", {
  f <- coding_fixture()
  bad <- list(
    list(within(f$transcripts, cds_end[2] <- NA), "one alone in row"),
    list(within(f$transcripts, cds_start[1] <- 900), "CDS outside its transcript in row"),
    list(within(f$transcripts, cds_start[1] <- 2060), "cds_start after cds_end"),
    list(within(f$transcripts, cds_start[1] <- 10.5), "must hold positions from 1"),
    list(within(f$transcripts, cds_start <- as.character(cds_start)), "must be numeric"),
    list(f$transcripts[setdiff(names(f$transcripts), "cds_end")], "both coding bounds or neither"))
  for (b in bad) expect_error(makeAnnotation(b[[1]], f$exons), b[[2]])
  ucsc <- data.frame(name = c("u1", "u2"), name2 = "g", chrom = "c1", strand = "+",
                     txStart = c(99, 999), txEnd = c(300, 1300), cdsStart = c(149, 1300),
                     cdsEnd = c(250, 1300), exonStarts = c("99,", "999,"),
                     exonEnds = c("300,", "1300,"))
  u <- makeAnnotation(ucsc, zeroBased = TRUE)$transcripts
  expect_identical(u$cds_start, c(150L, NA))
  expect_identical(u$cds_end, c(250L, NA))
})

test_that("alignment exon hits get the coding part of the bases the probe covers", {
  yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
  tx <- read.delim(yeast("transcripts.tsv"))
  # A CDS cut 30 bases in from each end of every transcript's exons.
  starts <- lapply(strsplit(tx$exonStarts, ","), as.numeric)
  ends <- lapply(strsplit(tx$exonEnds, ","), as.numeric)
  tx$cds_start <- vapply(starts, min, 0) + 30
  tx$cds_end <- vapply(ends, max, 0) - 30
  ann <- makeAnnotation(tx)
  seen <- character()
  for (reach in c(20L, 60L)) {
    h <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann, format = "sam",
                             as = "hits", probeLength = reach)
    # The model: the transcript's genomic bases 5' to 3', the probe's
    # positions along them, those in the hit exon.
    want <- vapply(seq_len(nrow(h)), function(k) {
      if (!identical(as.character(h$loctype[k]), "exon")) return(NA_character_)
      t <- match(h$txname[k], ann$transcripts$TXNAME)
      own <- ann$exons[ann$exons$TXNAME == h$txname[k], ]
      g <- unlist(Map(seq, own$start, own$end))
      if (ann$transcripts$strand[t] == "-") g <- rev(g)
      q <- h$tx_pos[k] + 0:reach
      b <- g[q[q <= length(g)]]
      e <- own[own$EXONID == h$locnum[k], ]
      b <- b[b >= e$start & b <= e$end]
      model_parts(b, ann$transcripts$strand[t], ann$transcripts$cds_start[t],
                  ann$transcripts$cds_end[t])
    }, character(1))
    expect_identical(as.character(h$tx_region), want, label = paste("reach", reach))
    seen <- c(seen, want)
  }
  expect_true(all(c("5'UTR", "5'UTR+CDS", "CDS", "3'UTR") %in% seen))
  # With each probe's own length (not known in R) the part is not given.
  h <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann, format = "sam",
                           as = "hits", probeLength = "sequence")
  expect_true(all(is.na(h$tx_region)))
  expect_identical(as.character(h$tx_type), rep(NA_character_, nrow(h)))
})

test_that("the rank and context columns hold across the blocks of rows they are made in", {
  # Many copies of the boundary probes: more hit rows than one block, so
  # that copies fall on both sides of block edges. Each copy gets the
  # model's coding parts and exactly its original's columns.
  f <- coding_fixture()
  ann <- makeAnnotation(f$transcripts, f$exons)
  p1 <- coding_probes(f)
  copies <- ceiling(20000 / nrow(p1))
  p <- p1[rep(seq_len(nrow(p1)), copies), ]
  p$ID <- paste0(p$ID, "_", rep(seq_len(copies), each = nrow(p1)))
  cols <- c("feature_rank", "feature_count", "tx_region", "flank_side", "tx_type")
  for (strings in c("character", "factor")) {
    h <- annotateByLocation(p, ann, as = "hits", rule = "overlap", strings = strings)
    expect_gt(nrow(h), 3 * 8192)
    expect_identical(as.character(h$tx_region), model_tx_region(h, p, ann), label = strings)
    copy <- (h$probe - 1L) %/% nrow(p1)
    rows_of <- function(k) lapply(unclass(h)[cols], function(v) v[copy == k])
    for (k in c(1L, copies %/% 2L, copies - 1L)) {
      expect_identical(rows_of(k), rows_of(0L), label = paste(strings, "copy", k))
    }
  }
})
