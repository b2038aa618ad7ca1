# The best row of each probe against a plain model over the per-hit rows.

best_cases <- list(
  list(priority = "engine", bins = NULL,
       classes = c("exon", "intron", "gene", "promotor", "upstream", "downstream")),
  list(priority = "peaks", bins = NULL,
       classes = c("promotor", "5'UTR", "3'UTR", "exon", "intron", "gene", "downstream")),
  list(priority = "peaks", bins = c(500, 1000),
       classes = c("promotor (<=500bp)", "promotor (500bp-1kb)", "promotor (>1kb)",
                   "5'UTR", "3'UTR", "exon", "intron", "gene", "downstream")),
  list(priority = c("CDS", "Promoter", "intron", "3utr", "intergenic"), bins = NULL,
       classes = c("CDS", "promotor", "intron", "3'UTR")),
  list(priority = c("promotor", "extended", "exon"), bins = c(1000, 2000),
       classes = c("promotor (<=1kb)", "promotor (1-2kb)", "upstream", "downstream", "exon"))
)

test_that("the best row is the model's best hit for every priority, rule and strand", {
  ann <- best_fixture()
  p <- best_probes()
  for (rule in c("ends", "overlap")) {
    h <- annotateByLocation(p, ann, as = "hits", rule = rule, promoter = 1500, flank = 3000)
    for (case in best_cases) {
      info <- paste(rule, paste(case$priority, collapse = ","), paste(case$bins, collapse = ","))
      b <- annotateByLocation(p, ann, as = "best", rule = rule, promoter = 1500, flank = 3000,
                              priority = case$priority, promoterBins = case$bins)
      expect_identical(levels(b$class), c(case$classes, "intragenic"), info = info)
      bins <- grep("^promotor \\(", case$classes, value = TRUE)
      m <- model_best(h, p, ann, case$classes, case$bins, bins)
      expect_identical(as.character(b$class), m$class, info = info)
      expect_identical(b$txname, h$txname[m$row], info = info)
      expect_identical(b$gene_id, h$gene_id[m$row], info = info)
      expect_identical(as.character(b$loctype),
                       ifelse(is.na(m$row), "intragenic", as.character(h$loctype[m$row])),
                       info = info)
      expect_identical(b$locnum, h$locnum[m$row], info = info)
      expect_identical(b$feature_rank, h$feature_rank[m$row], info = info)
      expect_identical(b$tss_distance, m$d, info = info)
      # The probe's own place, typed.
      expect_identical(b[c("probename", "chr", "start", "end", "strand")],
                       structure(p[c("ID", "chr", "start", "end", "strand")],
                                 names = c("probename", "chr", "start", "end", "strand")) |>
                         transform(start = as.integer(start), end = as.integer(end)),
                       ignore_attr = TRUE, info = info)
    }
  }
})

test_that("the fixture's probes meet every class, ties and both promoters", {
  ann <- best_fixture()
  p <- best_probes()
  b <- annotateByLocation(p, ann, as = "best", promoter = 1500, flank = 3000,
                          priority = c("promotor", "5'UTR", "CDS", "3'UTR", "exon", "intron",
                                       "upstream", "downstream"), promoterBins = c(500, 1000))
  expect_true(all(table(b$class)[setdiff(levels(b$class), "gene")] > 0))
  h <- annotateByLocation(p, ann, as = "hits", promoter = 1500, flank = 3000)
  both <- tapply(h$txname[h$loctype == "promotor"], h$probe[h$loctype == "promotor"],
                 function(x) all(c("tP1", "tM1") %in% x))
  expect_true(any(both))
})

test_that("the default priority gives each probe the type summary() counts it under", {
  ann <- best_fixture()
  p <- best_probes()
  for (style in c("exon-intron", "gene", "exon-only")) {
    res <- annotateByLocation(p, ann, style = style, promoter = 1500, flank = 3000)
    b <- annotateByLocation(p, ann, style = style, as = "best", promoter = 1500, flank = 3000)
    first <- location_types()[Vantrel:::cell_ranks(res$loctype, ";")]
    expect_identical(as.character(b$loctype), first, info = style)
    expect_identical(as.vector(table(b$loctype)), as.vector(summary(res)), info = style)
  }
})

test_that("ties on the class go to the nearest TSS, then to the annotation's first transcript", {
  ann <- best_fixture()
  p <- data.frame(ID = c("intron", "sameTss", "promoters"), chr = "c1",
                  start = c(8000, 10050, 9700), end = c(8010, 10060, 9710))
  b <- annotateByLocation(p, ann, as = "best", promoter = 1500)
  # tM1's TSS (9499) is 1489 bases from the intron probe, tM2's (9800) 1790.
  expect_identical(b$txname[1], "tM1")
  expect_identical(b$annotation[1], "Intron (tM1/gM, intron 1 of 2)")
  # tP1 and tP3 share their TSS: tP3 comes first in the annotation.
  expect_identical(ann$transcripts$TXNAME[ann$transcripts$TXNAME %in% c("tP1", "tP3")][1], "tP3")
  expect_identical(b$txname[2], "tP3")
  # Both promoters: tM1's TSS is 201 bases off, tP1's 290.
  b2 <- annotateByLocation(p, ann, as = "best", promoter = 1500, priority = "peaks")
  expect_identical(b2$txname[3], "tM1")
  expect_identical(b2$tss_distance[3], -201L)
})

test_that("exons and introns are numbered 5' to 3' on the minus strand", {
  ann <- best_fixture()
  # tM1 ("-"): exons 9000-9499 (1), 6000-6199 (2), 4000-4999 (3).
  p <- data.frame(ID = c("e1", "i1", "e2", "i2", "e3"), chr = "c1",
                  start = c(9400, 8500, 6100, 5500, 4100), end = c(9410, 8510, 6110, 5510, 4110))
  b <- annotateByLocation(p, ann, as = "best", priority = c("exon", "intron"))
  expect_identical(b$annotation,
                   c("Exon (tM1/gM, exon 1 of 3)", "Intron (tM1/gM, intron 1 of 2)",
                     "Exon (tM1/gM, exon 2 of 3)", "Intron (tM1/gM, intron 2 of 2)",
                     "Exon (tM1/gM, exon 3 of 3)"))
})

test_that("every gene and transcript column describes the hit the annotation names", {
  ann <- best_fixture()
  p <- best_probes(step = 211)
  b <- annotateByLocation(p, ann, as = "best", priority = "peaks", promoter = 1500,
                          flank = 3000, nearest = TRUE, promoterBins = c(1000, 3000))
  tx <- ann$transcripts
  hit <- !is.na(b$txname)
  t <- match(b$txname[hit], tx$TXNAME)
  expect_identical(b$gene_id[hit], tx$GENEID[t])
  expect_identical(b$tx_strand[hit], tx$strand[t])
  expect_identical(b$tx_start[hit], tx$start[t])
  expect_identical(b$tx_end[hit], tx$end[t])
  expect_identical(b$tx_type[hit], tx$tx_type[t])
  gid <- ann$genes[[1]]
  expect_identical(b$SYMBOL[hit], ann$genes$SYMBOL[match(b$gene_id[hit], gid)])
  expect_identical(b$nearest_SYMBOL, ann$genes$SYMBOL[match(b$nearest_gene, gid)])
  # The texts that name a transcript name this one, with its rank.
  named <- grepl("/", b$annotation)
  expect_identical(sub("^[A-Za-z ]+\\(([^/]+)/([^,)]+).*", "\\1 \\2", b$annotation[named]),
                   paste(b$txname[named], b$gene_id[named]))
  ranked <- grepl(" of ", b$annotation)
  expect_identical(sub(".* (\\d+) of (\\d+)\\)$", "\\1 \\2", b$annotation[ranked]),
                   paste(b$feature_rank[ranked], b$feature_count[ranked]))
  # A row without a hit says so and names nothing.
  none <- b$class == "intragenic"
  expect_true(any(none))
  expect_true(all(b$annotation[none] == "Intergenic"))
  expect_true(all(is.na(b$tx_start[none]) & is.na(b$feature_rank[none]) & is.na(b$SYMBOL[none])))
  expect_false(anyNA(b$nearest_gene))
})

test_that("every hit column of the best row is the per-hit row's, for probes the engine leaves out too", {
  ann <- best_fixture()
  # A transcript name beyond ASCII, read into the annotation text as it is.
  ann$transcripts$TXNAME[ann$transcripts$TXNAME == "tM1"] <- "tM1\u00e9"
  p <- best_probes(step = 173)
  # Probes on a chromosome the annotation lacks, among the others.
  lost <- seq(3, nrow(p), by = 7)
  p$chr[lost] <- "c9"
  cols <- c("loctype", "locnum", "tx_region", "feature_rank", "feature_count", "flank_side",
            "gene_id", "SYMBOL", "txname", "tx_strand", "tx_start", "tx_end", "tx_type")
  runs <- list(list(strandSpecific = FALSE, p = p),
               list(strandSpecific = TRUE, p = p[p$strand != "*", ]))
  for (run in runs) {
    q <- run$p
    info <- paste("strandSpecific", run$strandSpecific)
    args <- list(q, ann, promoter = 1500, flank = 3000, strandSpecific = run$strandSpecific)
    h <- suppressWarnings(do.call(annotateByLocation, c(args, as = "hits")))
    b <- suppressWarnings(do.call(annotateByLocation,
                                  c(args, as = "best", priority = "peaks")))
    m <- model_best(h, q, ann, best_cases[[2]]$classes)
    for (col in cols) {
      want <- h[[col]][m$row]
      if (col == "loctype") want[is.na(m$row)] <- "intragenic"
      expect_identical(b[[col]], want, info = paste(info, col))
    }
    expect_true(all(b$class[q$chr == "c9"] == "intragenic"), info = info)
    named <- which(b$txname == "tM1\u00e9" & b$class %in% c("exon", "intron"))
    expect_true(length(named) > 0, info = info)
    expect_identical(b$annotation[named],
                     sprintf("%s (tM1\u00e9/gM, %s %d of %d)",
                             c(exon = "Exon", intron = "Intron")[as.character(b$class[named])],
                             as.character(b$class[named]), b$feature_rank[named],
                             b$feature_count[named]), info = info)
  }
})

test_that("a region set listed in the priority outranks the hits below it", {
  ann <- best_fixture()
  p <- data.frame(ID = c("inIntron", "inExon", "far"), chr = "c1",
                  start = c(8000, 10050, 50000), end = c(8010, 10060, 50010))
  cpg <- data.frame(chr = "c1", start = c(7990, 10040, 49990), end = c(8020, 10070, 50020),
                    name = c("cpg1", "cpg2", "cpg3"))
  b <- annotateByLocation(p, ann, as = "best", regions = list(cpg = cpg),
                          priority = c("exon", "cpg", "intron"))
  expect_identical(as.character(b$class), c("cpg", "exon", "cpg"))
  expect_identical(b$annotation[c(1, 3)], c("cpg (cpg1)", "cpg (cpg3)"))
  expect_true(all(is.na(b$txname[c(1, 3)])))
  expect_identical(b$cpg, c(TRUE, TRUE, TRUE))
  expect_error(annotateByLocation(p, ann, as = "best", regions = list(CDS = cpg)),
               "name of a location class")
})

test_that("summary(), plotLocations(), plotDistanceToTSS() and geneList() count the best rows", {
  ann <- best_fixture()
  p <- best_probes(step = 211)
  b <- annotateByLocation(p, ann, as = "best", priority = "peaks", promoter = 1500,
                          flank = 3000, promoterBins = c(500, 1000))
  s <- summary(b)
  expect_identical(names(s), levels(b$class))
  # Printing shows the tally; a subset of rows and columns without the
  # class column prints its rows only.
  shown <- utils::capture.output(print(b))
  expect_match(shown[length(shown)], "^# probes by class: promotor \\(<=500bp\\)|^# probes by class: ")
  part <- utils::capture.output(print(b[1:3, c("probename", "annotation")]))
  expect_match(part[1], "^# Vantrel best rows: 3 probes x 2 columns")
  expect_false(any(grepl("by class", part)))
  expect_identical(as.vector(s), as.vector(table(b$class)))
  expect_identical(as.vector(locationCounts(b)), as.vector(s))
  pdf(NULL)
  on.exit(grDevices::dev.off())
  drawn <- plotLocations(b)
  expect_identical(drawn, stats::setNames(as.vector(s), names(s)))
  d <- plotDistanceToTSS(b, breaks = c(1000, 5000))
  expect_identical(sum(d), sum(!is.na(b$tss_distance)))
  promoter_genes <- unique(b$gene_id[startsWith(as.character(b$class), "promotor")])
  expect_identical(geneList(b, "promoter"), promoter_genes)
  expect_identical(geneList(b, c("intron", "exon"), column = "SYMBOL"),
                   unique(b$SYMBOL[b$class %in% c("intron", "exon")]))
  expect_error(geneList(b, "CDS"), "not a class of the result")
  expect_error(geneList(annotateByLocation(p, ann)), "best-row result")
  # Labels name the classes of the best rows, everywhere they are counted.
  labels <- c("promotor (<=500bp)" = "TSS, 500 bp", "5'UTR" = "five prime", intragenic = "none")
  named <- names(s)
  named[match(names(labels), named)] <- labels
  expect_identical(names(summary(b, labels = labels)), named)
  expect_identical(names(locationCounts(b, labels = labels)), named)
  expect_identical(names(plotLocations(b, labels = labels)), named)
  twice <- plotLocations(list(a = b, b = b), labels = labels)
  expect_identical(rownames(twice), named)
  bad <- list(list(c(CDS = "coding"),
                   "names CDS, which is not a class of the best rows; the classes are promotor"),
              list(c(exon = "intron"), "labels exon as \"intron\", the name of another class"),
              list(c(exon = "x", intron = "x"), "each class of the best rows one label"))
  for (case in bad) {
    expect_error(summary(b, labels = case[[1]]), case[[2]], fixed = TRUE)
    expect_error(plotLocations(b, labels = case[[1]]), case[[2]], fixed = TRUE)
  }
  # A per-probe result still takes location types only.
  expect_error(summary(annotateByLocation(p, ann), labels = c("5'UTR" = "x")),
               "not a location type")
})

test_that("anchor annotates the centre base or the summit and keeps the probe's own place", {
  ann <- best_fixture()
  p <- best_probes(step = 307, widths = c(61, 700))
  p$peak <- (seq_len(nrow(p)) * 7L) %% (p$end - p$start + 1L)
  p$peak[1:3] <- -1L
  centre <- p$start + (p$end - p$start) %/% 2
  summit <- ifelse(p$peak >= 0, p$start + p$peak, centre)
  cases <- list(list(anchor = "centre", at = centre), list(anchor = "center", at = centre),
                list(anchor = "summit", at = summit))
  for (case in cases) {
    pointed <- transform(p, start = case$at, end = case$at)
    for (form in c("best", "hits")) {
      got <- annotateByLocation(p, ann, as = form, anchor = case$anchor, nearest = TRUE,
                                priority = "peaks")
      want <- annotateByLocation(pointed, ann, as = form, nearest = TRUE, priority = "peaks")
      if (form == "best") {
        expect_identical(got$start, as.integer(p$start), info = case$anchor)
        expect_identical(got$end, as.integer(p$end), info = case$anchor)
        keep <- setdiff(names(want), c("start", "end"))
        expect_identical(got[keep], want[keep], ignore_attr = TRUE, info = case$anchor)
      } else {
        expect_identical(unclass(got), unclass(want), ignore_attr = TRUE, info = case$anchor)
      }
    }
  }
  expect_error(annotateByLocation(p[, 1:5], ann, anchor = "summit"), "needs a `peak` column")
  bad <- p
  bad$peak[2] <- 10000L
  expect_error(annotateByLocation(bad, ann, anchor = "summit"), "row\\(s\\) 2")
})

test_that("priority and promoterBins are checked", {
  ann <- best_fixture()
  p <- best_probes(step = 5000)
  cases <- list(
    list(args = list(priority = "nonsense"), msg = "neither a location class"),
    list(args = list(priority = c("exon", "exon")), msg = "more than once"),
    list(args = list(priority = c("extended", "upstream")), msg = "more than once"),
    list(args = list(priority = c("intragenic", "exon")), msg = "only last"),
    list(args = list(priority = NA_character_), msg = "preset name"),
    list(args = list(promoterBins = c(2000, 1000)), msg = "increasing whole numbers"),
    list(args = list(promoterBins = 0), msg = "increasing whole numbers"),
    list(args = list(anchor = "middle"), msg = "anchor")
  )
  for (case in cases) {
    expect_error(do.call(annotateByLocation, c(list(p, ann, as = "best"), case$args)),
                 case$msg, info = paste(names(case$args), format(case$args)))
  }
})

test_that("the GRanges form holds the best rows", {
  skip_if_not_installed("GenomicRanges")
  ann <- best_fixture()
  p <- best_probes(step = 401)
  b <- annotateByLocation(p, ann, as = "best", priority = "peaks", nearest = TRUE)
  g <- annotateByLocation(p, ann, as = "bestGRanges", priority = "peaks", nearest = TRUE)
  expect_identical(GenomicRanges::start(g), as.integer(p$start))
  expect_identical(as.character(S4Vectors::mcols(g)$annotation), b$annotation)
  expect_identical(S4Vectors::mcols(g)$tx_start, b$tx_start)
  expect_identical(as.vector(summary(b)), as.vector(locationCounts(g)))
  expect_identical(geneList(g, "exon"), geneList(b, "exon"))
})

test_that("annotateByAlignment(as = \"best\") is the model's best over its per-hit rows", {
  ann <- yeast_annotation()
  for (priority in list("engine", c("CDS", "exon"), c("intron", "gene"))) {
    args <- list(yeast_file("probes.fa"), yeast_file("probes.sam"), ann, format = "sam",
                 style = "exon-intron")
    h <- do.call(annotateByAlignment, c(args, as = "hits"))
    b <- do.call(annotateByAlignment, c(args, as = "best", list(priority = priority)))
    classes <- Vantrel:::best_priority(priority)$classes
    classes <- classes[classes != "intragenic"]
    place <- data.frame(start = pmin(h$genome_start, h$genome_end),
                        end = pmax(h$genome_start, h$genome_end))
    hp <- h
    hp$probe <- seq_len(nrow(h))
    m <- model_best(hp, place, ann, classes)
    # The model's rows per hit row; pick per probe.
    cls <- m$class
    dd <- m$d
    ids <- unique(h$probename)
    want <- vapply(seq_along(ids), function(i) {
      k <- which(h$probe == i & cls != "intragenic")
      if (!length(k)) return(NA_integer_)
      k[order(match(cls[k], classes), abs(dd[k]),
              match(h$txname[k], ann$transcripts$TXNAME))[1]]
    }, integer(1))
    expect_identical(b$probename, ids)
    expect_identical(b$txname, h$txname[want], info = paste(priority, collapse = ","))
    expect_identical(b$start, place$start[want])
    expect_identical(b$chr, h$chr[want])
  }
})
