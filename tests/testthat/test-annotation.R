test_that("transcripts are grouped by chromosome in runs with 0-based inclusive ranges", {
  ann <- tiny_annotation()
  tx <- ann$transcripts
  expect_identical(tx$TXNAME, c("tA", "tB", "tC", "tD", "tM", "tP"))
  expect_identical(tx$txGroup, tx$chr)
  expect_identical(ann$groups$group, c("chr1", "chr2", "chr3", "chr4"))
  expect_identical(ann$groups$index1, c(0L, 2L, 3L, 5L))
  expect_identical(ann$groups$index2, c(1L, 2L, 4L, 5L))
  for (g in seq_len(nrow(ann$groups))) {
    rows <- (ann$groups$index1[g]:ann$groups$index2[g]) + 1L
    expect_true(all(tx$chr[rows] == ann$groups$group[g]), label = ann$groups$group[g])
  }
  expect_length(ann$exonLists, nrow(tx))
})

test_that("exon lists follow ascending genomic order and point at the right exons", {
  ann <- tiny_annotation()
  ids <- exon_ids_by_tx(ann)
  expect_identical(ids$tA, c("eA1", "eA2", "eA3"))
  expect_identical(ids$tB, c("eA2", "eB2"))
  expect_identical(ids$tC, c("eC2", "eC1"))
  expect_identical(ids$tD, character(0))
  for (t in names(ids)) {
    rows <- ann$exonLists[[match(t, names(ids))]] + 1L
    expect_false(is.unsorted(ann$exons$start[rows], strictly = TRUE), label = t)
    expect_type(ann$exonLists[[match(t, names(ids))]], "integer")
  }
})

test_that("the tables keep 1-based closed positions; the engine gets ends of last base + 1", {
  ann <- tiny_annotation()
  tx <- ann$transcripts
  engine <- Vantrel:::engine_annotation(ann)
  cases <- data.frame(
    label = c("plus transcript", "minus transcript", "exonless transcript"),
    name = c("tA", "tC", "tD"),
    start = c(1000L, 20000L, 5000L),
    end = c(4999L, 25999L, 5999L),
    stringsAsFactors = FALSE
  )
  for (i in seq_len(nrow(cases))) {
    row <- match(cases$name[i], tx$TXNAME)
    expect_identical(tx$start[row], cases$start[i], label = cases$label[i])
    expect_identical(tx$end[row], cases$end[i], label = cases$label[i])
    expect_identical(engine$transcripts$start[row], cases$start[i], label = cases$label[i])
    expect_identical(engine$transcripts$end[row], cases$end[i] + 1L, label = cases$label[i])
  }
  e <- ann$exons[ann$exons$EXONID == "eA1", ]
  expect_identical(c(e$start, e$end), c(1000L, 1099L))
  expect_identical(engine$exons$end, ann$exons$end + 1L)
  # Calls on one annotation hand the engine the same end vectors.
  expect_identical(Vantrel:::engine_annotation(ann)$exons$end, engine$exons$end)
})

test_that("UCSC tables with 0-based starts and exon lists give the same object", {
  ref <- tiny_annotation()
  t <- tiny_tables()$transcripts
  ex <- tiny_tables()$exons
  ex <- ex[order(ex$TXNAME, ex$start), ]
  starts <- tapply(ex$start - 1, ex$TXNAME, function(s) paste0(s, ",", collapse = ""))
  ends <- tapply(ex$end, ex$TXNAME, function(s) paste0(s, ",", collapse = ""))
  ucsc <- data.frame(name = t$TXNAME, name2 = t$GENEID, chrom = t$chr, strand = t$strand,
                     txStart = t$start - 1, txEnd = t$end,
                     exonStarts = unname(starts[match(t$TXNAME, names(starts))]),
                     exonEnds = unname(ends[match(t$TXNAME, names(ends))]),
                     stringsAsFactors = FALSE)
  ucsc$exonStarts[is.na(ucsc$exonStarts)] <- ""
  ucsc$exonEnds[is.na(ucsc$exonEnds)] <- ""
  ann <- makeAnnotation(ucsc, genes = tiny_tables()$genes, zeroBased = TRUE)
  expect_identical(ann$transcripts, ref$transcripts)
  expect_identical(ann$groups, ref$groups)
  expect_identical(ann$exons[c("start", "end")], ref$exons[c("start", "end")])
  expect_identical(ann$exonLists, ref$exonLists)
})

test_that("exons without identifiers are named by rank from the 5' end", {
  ex <- tiny_tables()$exons
  ex$EXONID <- NULL
  ids <- exon_ids_by_tx(tiny_annotation(exons = ex))
  expect_identical(ids$tA, c("tA.1", "tA.2", "tA.3"))
  expect_identical(ids$tC, c("tC.2", "tC.1"))
})

test_that("gene columns come from the gene table, first row of a repeated id", {
  gn <- rbind(tiny_tables()$genes,
              data.frame(ENTREZID = "gA", SYMBOL = "DUP", stringsAsFactors = FALSE))
  gn$GENETYPE <- factor("coding")
  ann <- tiny_annotation(genes = gn)
  expect_identical(ann$geneColumnNames, c("ENTREZID", "SYMBOL", "GENETYPE"))
  expect_identical(ann$genes$SYMBOL[ann$genes$ENTREZID == "gA"], "AAA")
  expect_type(ann$genes$GENETYPE, "character")
  no_genes <- makeAnnotation(tiny_tables()$transcripts, tiny_tables()$exons)
  expect_identical(no_genes$geneColumnNames, "ENTREZID")
  expect_setequal(no_genes$genes$ENTREZID, c("gA", "gC", "gD", "gM", "gP"))
})

test_that("the strand grouping makes every chromosome-strand pair a run", {
  ann <- Vantrel:::stranded_annotation(tiny_annotation())
  tx <- ann$transcripts
  g <- ann$groups
  expect_identical(g$group, c("chr1:+", "chr2:-", "chr3:+", "chr3:-", "chr4:+"))
  for (k in seq_len(nrow(g))) {
    rows <- (g$index1[k]:g$index2[k]) + 1L
    expect_identical(unique(paste0(tx$chr[rows], ":", tx$strand[rows])), g$group[k])
    expect_identical(unique(tx$txGroup[rows]), g$group[k])
  }
  # Exon lists travel with their transcripts.
  expect_identical(exon_ids_by_tx(ann)[sort(tx$TXNAME)],
                   exon_ids_by_tx(tiny_annotation())[sort(tx$TXNAME)])
})

test_that("the object holds base R types only and survives saveRDS", {
  ann <- read_quietly(shipped_gtf())
  base_only <- function(x) {
    if (isS4(x)) return(FALSE)
    if (is.list(x)) return(all(vapply(x, base_only, logical(1))))
    is.atomic(x) || is.null(x)
  }
  expect_true(base_only(unclass(ann)))
  f <- tempfile(fileext = ".rds")
  on.exit(unlink(f))
  saveRDS(ann, f)
  expect_identical(readRDS(f), ann)
})

test_that("print shows the counts of transcripts, exons, genes and groups", {
  out <- capture.output(print(tiny_annotation()))
  expect_match(out, "6 transcripts, 10 exons, 5 genes, 4 groups", all = FALSE, fixed = TRUE)
  expect_match(out, "gene columns: SYMBOL", all = FALSE, fixed = TRUE)
})

test_that("faulty tables are refused with a message naming the fault", {
  t <- tiny_tables()
  tx_no_end <- t$transcripts[setdiff(names(t$transcripts), "end")]
  tx_dup <- t$transcripts
  tx_dup$TXNAME[2] <- "tP"
  tx_rev <- t$transcripts
  tx_rev$start[1] <- 20000
  tx_na <- t$transcripts
  tx_na$end[3] <- NA
  tx_frac <- t$transcripts
  tx_frac$start[1] <- 10.5
  tx_strand <- t$transcripts
  tx_strand$strand[2] <- "minus"
  ex_orphan <- t$exons
  ex_orphan$TXNAME[1] <- "tZ"
  ex_no_tx <- t$exons[c("start", "end")]
  gn_clash <- t$genes
  gn_clash$txname <- "x"
  cases <- list(
    list("missing transcript column", tx_no_end, t$exons, t$genes,
         "`transcripts` must have columns TXNAME, GENEID, chr, strand, start, end; missing: end"),
    list("repeated transcript name", tx_dup, t$exons, t$genes, "unique transcript names; tP is both at"),
    list("start after end", tx_rev, t$exons, t$genes, "`transcripts` has start after end in row(s) 1"),
    list("NA end", tx_na, t$exons, t$genes, "`transcripts` column end must not hold NA; NA in row(s) 3"),
    list("fractional start", tx_frac, t$exons, t$genes, "column start must hold whole numbers"),
    list("unknown strand", tx_strand, t$exons, t$genes, "strand must hold \"+\", \"-\" or \"*\"; found minus"),
    list("exon of unknown transcript", t$transcripts, ex_orphan, t$genes,
         "`exons` name transcripts that `transcripts` lacks: tZ"),
    list("exons without transcript column", t$transcripts, ex_no_tx, t$genes,
         "`exons` must have columns TXNAME, start, end; missing: TXNAME"),
    list("gene column named like a result column", t$transcripts, t$exons, gn_clash,
         "rename: txname"),
    list("no exon table and no exon lists", t$transcripts, NULL, t$genes,
         "`exons` is missing"),
    list("transcripts not a data frame", as.list(t$transcripts), t$exons, t$genes,
         "`transcripts` must be a data frame")
  )
  for (case in cases) {
    expect_error(makeAnnotation(case[[2]], case[[3]], case[[4]]), case[[5]], fixed = TRUE,
                 label = case[[1]])
  }
})

test_that("the shipped GTF is read with its exon ids, spans and gene columns", {
  ann <- read_quietly(shipped_gtf())
  expect_s3_class(ann, "vantrel_annotation")
  expect_identical(nrow(ann$transcripts), 36L)
  expect_identical(nrow(ann$exons), 188L)
  expect_identical(ann$groups$group, c("1", "3", "5"))
  expect_identical(ann$geneColumnNames, c("ENTREZID", "SYMBOL", "GENETYPE"))
  expect_identical(nrow(ann$genes), 7L)
  expect_identical(ann$genes$SYMBOL[ann$genes$ENTREZID == "ENSG00000183520"], "UTP11L")
  row <- match("ENST00000373014", ann$transcripts$TXNAME)
  expect_identical(ann$transcripts[row, c("GENEID", "chr", "strand", "start", "end")],
                   data.frame(GENEID = "ENSG00000183520", chr = "1", strand = "+",
                              start = 38478414L, end = 38490496L, row.names = row,
                              stringsAsFactors = FALSE))
  ids <- exon_ids_by_tx(ann)
  expect_identical(ids[["ENST00000373014"]][c(1, 8)], c("ENSE00001884229", "ENSE00001459301"))
  # Minus strand: the walk runs from the lowest coordinate, the 3' exon.
  expect_identical(ids[["ENST00000295830"]][1], "ENSE00001076218")
  for (t in names(ids)) {
    rows <- ann$exonLists[[match(t, names(ids))]] + 1L
    expect_false(is.unsorted(ann$exons$start[rows]), label = t)
  }
})

test_that("GTF without exon_id, and GFF3 plain or gzipped, are read", {
  gtf <- tempfile(fileext = ".gtf")
  con <- gzfile(shipped_gtf())
  lines <- readLines(con)
  close(con)
  writeLines(sub(' exon_id "[^"]*";', "", lines), gtf)
  ids <- exon_ids_by_tx(read_quietly(gtf))
  expect_identical(ids[["ENST00000295830"]], paste0("ENST00000295830.", 4:1))

  gff <- tempfile(fileext = ".gff3")
  writeLines(tiny_gff3(), gff)
  gz <- tempfile(fileext = ".gff3.gz")
  con <- gzfile(gz, "w")
  writeLines(tiny_gff3(), con)
  close(con)
  on.exit(unlink(c(gtf, gff, gz)))
  for (f in c(gff, gz)) {
    ann <- read_quietly(f)
    # Both start at 100; the shorter one comes first.
    expect_identical(ann$transcripts$TXNAME, c("T2", "T1"), label = f)
    expect_identical(ann$transcripts$GENEID, c("G1", "G1"), label = f)
    expect_identical(ann$transcripts$end, c(600L, 900L), label = f)
    expect_identical(exon_ids_by_tx(ann), list(T2 = c("X1", "T2.2"), T1 = c("X1", "X2")),
                     label = f)
    expect_identical(ann$genes, data.frame(ENTREZID = "G1", SYMBOL = "SYM1",
                                           GENETYPE = "protein_coding",
                                           stringsAsFactors = FALSE), label = f)
  }
})

test_that("readAnnotation refuses what it cannot read", {
  txt <- tempfile(fileext = ".txt")
  writeLines("x", txt)
  on.exit(unlink(txt))
  cases <- list(
    list("missing file", file.path(tempdir(), "nope.gtf"), "`file` does not exist"),
    list("unknown extension", txt, "`file` must end in .gtf, .gff3 or .gff"),
    list("not a path", 3, "`file` must be the path of one GTF or GFF3 file")
  )
  for (case in cases) {
    expect_error(readAnnotation(case[[2]]), case[[3]], fixed = TRUE, label = case[[1]])
  }
  expect_error(Vantrel:::need_package("notInstalledPkg0", "do this"),
               "BiocManager::install(\"notInstalledPkg0\")", fixed = TRUE)
})

test_that("a TxDb of the shipped GTF gives the same reference as the GTF", {
  skip_if_not_installed("GenomicFeatures")
  skip_if_not_installed("rtracklayer")
  txdb <- suppressMessages(suppressWarnings(
    GenomicFeatures::makeTxDbFromGFF(shipped_gtf(), format = "gtf")))
  from_db <- annotationFromTxDb(txdb)
  from_gtf <- read_quietly(shipped_gtf())
  cols <- c("TXNAME", "GENEID", "chr", "strand", "start", "end")
  expect_identical(from_db$transcripts[cols], from_gtf$transcripts[cols])
  expect_identical(from_db$groups, from_gtf$groups)
  expect_identical(exon_ids_by_tx(from_db), exon_ids_by_tx(from_gtf))
  expect_identical(from_db$geneColumnNames, "ENTREZID")
  expect_error(annotationFromTxDb(data.frame()), "`txdb` must be a TxDb object", fixed = TRUE)
})

test_that("gene symbols come from an OrgDb, looked up by Ensembl id", {
  skip_if_not_installed("GenomicFeatures")
  skip_if_not_installed("rtracklayer")
  skip_if_not_installed("org.Hs.eg.db")
  txdb <- suppressMessages(suppressWarnings(
    GenomicFeatures::makeTxDbFromGFF(shipped_gtf(), format = "gtf")))
  ann <- annotationFromTxDb(txdb, orgDb = org.Hs.eg.db::org.Hs.eg.db)
  expect_identical(ann$geneColumnNames, c("ENTREZID", "SYMBOL"))
  expect_identical(ann$genes$SYMBOL[ann$genes$ENTREZID == "ENSG00000116251"], "RPL22")
})

test_that("a TxDb naming one transcript at two places gives two transcripts", {
  skip_if_not_installed("GenomicFeatures")
  txdb <- suppressWarnings(GenomicFeatures::makeTxDb(
    transcripts = data.frame(tx_id = 1:3, tx_name = c("t1", "t1", "t2"),
                             tx_chrom = c("chr1", "chr2", "chr1"), tx_strand = c("+", "+", "-"),
                             tx_start = c(1000L, 500L, 5000L), tx_end = c(2000L, 600L, 6000L)),
    splicings = data.frame(tx_id = 1:3, exon_rank = 1L, exon_start = c(1000L, 500L, 5000L),
                           exon_end = c(2000L, 600L, 6000L))))
  ann <- annotationFromTxDb(txdb)
  tx <- ann$transcripts[order(ann$transcripts$TXNAME), ]
  expect_identical(tx$TXNAME, c("t1", "t1@chr2:+", "t2"))
  expect_identical(tx$chr, c("chr1", "chr2", "chr1"))
  probes <- data.frame(ID = c("a", "b"), chr = "chr2", strand = "+", start = c(550L, 1500L),
                       end = c(560L, 1510L))
  res <- as.data.frame(annotateByLocation(probes, ann))
  expect_identical(res$txname[res$probename == "a"], "t1@chr2:+")
  expect_false(any(res$loctype[res$probename == "b"] == "exon"))
})

# The annotation rebuilt from its own tables.
rebuilt <- function(ann) {
  makeAnnotation(ann$transcripts, ann$exons, ann$genes, source = ann$source)
}

test_that("the tables are in 1-based closed coordinates and rebuild the same annotation", {
  ann <- read_quietly(shipped_gtf())
  con <- gzfile(shipped_gtf())
  lines <- strsplit(readLines(con), "\t")
  close(con)
  ex <- do.call(rbind, lapply(lines[lengths(lines) == 9L], function(f) f[c(3, 4, 5)]))
  ex <- ex[ex[, 1] == "exon", , drop = FALSE]
  expect_setequal(paste(ann$exons$start, ann$exons$end), paste(ex[, 2], ex[, 3]))
  expect_identical(rebuilt(ann), ann)
  probes <- shipped_probes()
  for (strandSpecific in c(FALSE, TRUE)) {
    expect_identical(as.data.frame(annotateByLocation(probes, rebuilt(ann), strandSpecific = strandSpecific)),
                     as.data.frame(annotateByLocation(probes, ann, strandSpecific = strandSpecific)))
  }
  # A probe on the last base of a transcript's last exon is in it; one base
  # past is not.
  last <- which.max(ann$exons$end)
  at <- ann$exons$end[last]
  chr <- ann$transcripts$chr[ann$transcripts$TXNAME == ann$exons$TXNAME[last]]
  res <- as.data.frame(annotateByLocation(probe_table(chr, c(at, at + 1L)), ann))
  expect_match(res$loctype[1], "exon", fixed = TRUE)
  expect_false(grepl("exon", res$loctype[2], fixed = TRUE))
})

test_that("the TxDb path rebuilds the same annotation from its tables", {
  skip_if_not_installed("GenomicFeatures")
  skip_if_not_installed("rtracklayer")
  txdb <- suppressMessages(suppressWarnings(
    GenomicFeatures::makeTxDbFromGFF(shipped_gtf(), format = "gtf")))
  ann <- annotationFromTxDb(txdb)
  expect_identical(rebuilt(ann), ann)
  probes <- shipped_probes()
  expect_identical(as.data.frame(annotateByLocation(probes, rebuilt(ann))),
                   as.data.frame(annotateByLocation(probes, ann)))
})

test_that("subsetAnnotation keeps transcripts by chromosome, gene, name or a logical", {
  ann <- read_quietly(shipped_gtf())
  tx <- ann$transcripts
  type <- ann$genes$GENETYPE[match(tx$GENEID, ann$genes$ENTREZID)]
  g <- tx$GENEID[1]
  sym <- ann$genes$SYMBOL[ann$genes$ENTREZID == g]
  cases <- list(
    list("chromosome", list(chr = tx$chr[1]), tx$chr == tx$chr[1]),
    list("gene id", list(gene = g), tx$GENEID == g),
    list("gene symbol", list(gene = sym), tx$GENEID == g),
    list("transcript", list(transcript = tx$TXNAME[2:3]), seq_len(nrow(tx)) %in% 2:3),
    list("protein-coding", list(type == "protein_coding"), !is.na(type) & type == "protein_coding"),
    list("two conditions", list(type == "protein_coding", chr = tx$chr[1]),
         !is.na(type) & type == "protein_coding" & tx$chr == tx$chr[1])
  )
  for (case in cases) {
    sub <- do.call(subsetAnnotation, c(list(ann), case[[2]]))
    keep <- case[[3]]
    expect_true(any(keep) && !all(keep), label = case[[1]])
    expect_identical(sub$transcripts$TXNAME, tx$TXNAME[keep], label = case[[1]])
    expect_setequal(sub$exons$TXNAME, tx$TXNAME[keep])
    expect_identical(sub$exons[c("start", "end")],
                     `rownames<-`(ann$exons[ann$exons$TXNAME %in% tx$TXNAME[keep], c("start", "end")], NULL))
    expect_setequal(sub$genes$ENTREZID, unique(tx$GENEID[keep]))
  }
  errors <- list(
    list(list(subset = TRUE), "`subset` must be a logical vector with one value per transcript"),
    list(list(chr = 1), "`chr` must be NULL or a character vector without NA"),
    list(list(gene = NA_character_), "`gene` must be NULL or a character vector without NA"),
    list(list(transcript = "none", chr = "1"), "keeps no transcript")
  )
  for (e in errors) {
    expect_error(do.call(subsetAnnotation, c(list(ann), e[[1]])), e[[2]], fixed = TRUE)
  }
})

test_that("an annotation saved by an older build, with the engine's ends, loads in today's layout", {
  ann <- read_quietly(shipped_gtf())
  old <- ann
  old$version <- NULL
  old$transcripts$end <- old$transcripts$end + 1L
  old$exons <- old$exons[c("EXONID", "start", "end")]
  old$exons$end <- old$exons$end + 1L
  f <- tempfile(fileext = ".rds")
  on.exit(unlink(f))
  saveRDS(old, f)
  expect_identical(loadAnnotation(f), ann)
  probes <- shipped_probes()
  expect_identical(as.data.frame(annotateByLocation(probes, old)),
                   as.data.frame(annotateByLocation(probes, ann)))
})

test_that("a transcript span that leaves out its exons is widened to them, with one warning", {
  t <- tiny_tables()
  # tC (chr2 20000..25999, minus) narrowed from both sides; tA from its start.
  tx <- t$transcripts
  tx$start[tx$TXNAME == "tC"] <- 20500
  tx$end[tx$TXNAME == "tC"] <- 25500
  tx$start[tx$TXNAME == "tA"] <- 1200
  expect_warning(ann <- makeAnnotation(tx, t$exons, t$genes),
                 "3 exons lie outside their transcript's span; widened 2 transcripts to their exons")
  expect_identical(ann, makeAnnotation(t$transcripts, t$exons, t$genes))
  probes <- data.frame(ID = c("c5", "c3", "a"), chr = c("chr2", "chr2", "chr1"),
                       start = c(20100, 25900, 1050), end = c(20100, 25900, 1050), strand = "*")
  res <- annotateByLocation(probes, ann)
  expect_identical(substr(res$loctype, 1, 4), c("exon", "exon", "exon"))
})
