# The per-hit result: one row per probe and transcript hit, typed columns,
# holding what the per-probe cells hold.

hit_columns <- c("probe", "probename", "gene_id", "txname", "loctype", "locnum",
                 "tx_start", "tx_end", "tx_strand")
fact_columns <- c("hit_strand", "mismatches", "tx_pos")
# What annotateByLocation() adds to the engine's per-hit columns.
rank_columns <- c("feature_rank", "feature_count")
context_cols <- c("tx_region", "flank_side", "tx_type")

# The engine's per-hit result of a case against its per-probe result, in
# every style; the rows must join back into the per-probe cells exactly.
check_hits_case <- function(run, n, genes, separators, label) {
  cells <- run(FALSE)
  hits <- run(TRUE)
  if (inherits(cells, "error") || inherits(hits, "error")) {
    expect_identical(inherits(hits, "error"), inherits(cells, "error"), label = label)
    return(invisible())
  }
  expect_identical(names(hits)[!names(hits) %in% fact_columns], c(hit_columns, genes), label = label)
  expect_true(is.integer(hits$probe) && is.integer(hits$tx_start) && is.integer(hits$tx_end),
              label = label)
  expect_identical(levels(hits$loctype), Vantrel:::location_types(), label = label)
  expect_false(is.unsorted(hits$probe), label = label)
  expect_identical(unique(hits$probename), unique(cells$probename), label = label)
  expect_null(cells_difference(hits_to_cells(hits, n, separators, genes), cells, genes),
              label = label)
}

test_that("per-hit rows join back into the per-probe cells on random location cases", {
  for (k in seq_len(hits_cases(150))) {
    seed <- 7100 + k
    set.seed(seed)
    case <- gen_location_case()
    genes <- case$annotation$geneColumnNames[-1]
    for (style in 0:2) {
      run <- function(hits) tryCatch(
        Vantrel:::engine_location(case$probes, case$annotation, style, case$regions,
                                  case$separators, hits = hits, report = TRUE),
        error = function(e) e)
      check_hits_case(run, nrow(case$probes), genes, case$separators,
                      sprintf("location seed %d style %d", seed, style))
    }
  }
})

test_that("per-hit rows join back into the per-probe cells on random alignment cases", {
  dir <- tempfile("hits")
  dir.create(dir)
  for (k in seq_len(hits_cases(100))) {
    seed <- 8100 + k
    set.seed(seed)
    case <- gen_alignment_case(dir)
    genes <- case$annotation$geneColumnNames[-1]
    for (style in 0:2) {
      run <- function(hits) tryCatch(
        Vantrel:::engine_alignment(case$input, case$annotation, style, case$regions,
                                   case$separators, hits = hits, report = TRUE),
        error = function(e) e)
      probes <- run(FALSE)
      n <- if (inherits(probes, "error")) 0L else length(probes$probename)
      label <- sprintf("alignment seed %d style %d", seed, style)
      check_hits_case(run, n, genes, case$separators, label)
      # With the mismatch count read from the position field, each row's
      # two facts come from one line: the position less the offset, plus 1
      # (where the field holds a number).
      # Reading facts changes none of the other columns.
      nums <- case$input[[2]]
      facts <- tryCatch(
        Vantrel:::engine_alignment(case$input, case$annotation, style, case$regions,
                                   case$separators, hits = TRUE, report = TRUE,
                                   mismatches = c(1, nums[4]), strand = c(1, nums[1], -1)),
        error = function(e) e)
      hits <- run(TRUE)
      if (inherits(hits, "error")) next
      expect_identical(facts[!names(facts) %in% fact_columns],
                       hits[!names(hits) %in% fact_columns], label = label)
      ok <- !is.na(facts$tx_pos) & !is.na(facts$mismatches)
      expect_identical(facts$tx_pos[ok] - 1L + as.integer(nums[6]), facts$mismatches[ok],
                       label = label)
      expect_true(all(facts$hit_strand %in% c("+", "-", NA)), label = label)
    }
  }
})

test_that("per-hit frames gathered from codes hold the engine's texts, as characters or factors", {
  dir <- tempfile("codes")
  dir.create(dir)
  for (k in seq_len(hits_cases(60))) {
    seed <- 9100 + k
    set.seed(seed)
    loc <- gen_location_case()
    aln <- gen_alignment_case(dir)
    for (style in 0:2) {
      for (near in c(FALSE, TRUE)) {
        run <- function(...) tryCatch(
          Vantrel:::engine_location(loc$probes, loc$annotation, style, loc$regions,
                                    loc$separators, report = TRUE, nearest = near, ...),
          error = function(e) e)
        expect_null(codes_difference(run),
                    label = sprintf("location seed %d style %d nearest %s", seed, style, near))
      }
      nums <- aln$input[[2]]
      run <- function(...) tryCatch(
        Vantrel:::engine_alignment(aln$input, aln$annotation, style, aln$regions,
                                   aln$separators, report = TRUE,
                                   mismatches = c(1, nums[4]), strand = c(1, nums[1], -1), ...),
        error = function(e) e)
      expect_null(codes_difference(run), label = sprintf("alignment seed %d style %d", seed, style))
    }
  }
})

test_that("strings = \"factor\" gives the default frame's columns as factors in every form", {
  # p3 on a chromosome the annotation lacks is widened back in; p2 and p5
  # share an ID.
  probes <- probe_table(c("chr1", "chr1", "chrZ", "chr3", "chr1"), c(1550, 3500, 10, 90000, 1200),
                        ID = c("p1", "p2", "p3", "p4", "p5"))
  as_text <- function(h) lapply(as.list(h), function(x) {
    if (is.factor(x) && !identical(levels(x), Vantrel:::location_types())) as.character(x) else x
  })
  for (ids in list(probes$ID, c("p1", "p2", "p3", "p4", "p2"))) {
    probes$ID <- ids
    for (style in c("exon-intron", "gene", "exon-only")) {
      for (near in c(FALSE, TRUE)) {
        label <- paste(style, near, anyDuplicated(ids) > 0)
        chr <- suppressWarnings(annotate_tiny(probes, style = style, nearest = near, as = "hits"))
        fac <- suppressWarnings(annotate_tiny(probes, style = style, nearest = near, as = "hits",
                                              strings = "factor"))
        expect_identical(as_text(fac), as_text(chr), label = label)
        expect_identical(attributes(fac)[c("class", "row.names", "vantrel_call")],
                         attributes(chr)[c("class", "row.names", "vantrel_call")], label = label)
        expect_s3_class(fac$txname, "factor")
        expect_s3_class(fac$SYMBOL, "factor")
        expect_true(is.integer(fac$probe), label = label)
        if (anyDuplicated(ids)) {
          expect_type(fac$probename, "character")
        } else {
          expect_identical(levels(fac$probename), ids, label = label)
        }
      }
    }
  }
  expect_error(annotate_tiny(probes[1:4, ], as = "hits", strings = "levels"),
               "`strings` must be one of \"character\", \"factor\"")

  ann <- yeast_annotation()
  for (fmt in c("sam", "bowtie", "blast")) {
    f <- c(sam = "probes.sam", bowtie = "probes_bowtie.txt", blast = "probes_blast.tsv")[[fmt]]
    for (style in c("exon-only", "gene", "exon-intron")) {
      run <- function(strings) suppressMessages(
        annotateByAlignment(yeast_file("probes.fa"), yeast_file(f), ann, format = fmt,
                            style = style, as = "hits", strings = strings))
      chr <- run("character")
      fac <- run("factor")
      expect_identical(as_text(fac), as_text(chr), label = paste(fmt, style))
      expect_s3_class(fac$probename, "factor")
      expect_s3_class(fac$hit_strand, "factor")
    }
  }

  skip_if_not_installed("GenomicRanges")
  gr <- GenomicRanges::GRanges(c("chr1", "chr1"), IRanges::IRanges(c(1550, 3500), width = 1),
                               ID = c("g1", "g2"))
  chr <- annotate_tiny(gr, as = "hitsGRanges")
  fac <- annotate_tiny(gr, as = "hitsGRanges", strings = "factor")
  expect_true(methods::validObject(fac))
  expect_identical(as_text(as.list(S4Vectors::mcols(fac))),
                   as_text(as.list(S4Vectors::mcols(chr))))
  expect_identical(names(fac), names(chr))
})

test_that("as = \"hits\" gives one typed row per hit, probes in input order", {
  # p1: both tA and tB share exon eA2 (merged location); p2: two locations;
  # p3 on a chromosome the annotation lacks; p4 hits nothing.
  probes <- probe_table(c("chr1", "chr1", "chrZ", "chr3"), c(1550, 3500, 10, 90000),
                        ID = c("p1", "p2", "p3", "p4"))
  res <- suppressWarnings(annotate_tiny(probes))
  h <- suppressWarnings(annotate_tiny(probes, as = "hits"))
  expect_s3_class(h, "data.frame")
  expect_identical(names(h), c(hit_columns, rank_columns, context_cols, "SYMBOL"))
  expect_identical(h$probe, c(1L, 1L, 2L, 2L, 3L, 4L))
  expect_identical(h$probename, c("p1", "p1", "p2", "p2", "p3", "p4"))
  expect_identical(h$txname, c("tA", "tB", "tA", "tB", NA, NA))
  expect_identical(as.character(h$loctype),
                   c("exon", "exon", "exon", "exon", "intragenic", "intragenic"))
  expect_identical(h$locnum, c("eA2", "eA2", "eA3", "eB2", NA, NA))
  # Each transcript's own first and last base; the first of a merged
  # location has the per-probe cell's.
  expect_identical(h$tx_start, c(1000L, 1500L, 1000L, 1500L, NA, NA))
  expect_identical(h$tx_end, c(4999L, 3999L, 4999L, 3999L, NA, NA))
  expect_identical(res$start[1], as.character(h$tx_start[1]))
  expect_identical(h$tx_strand, c("+", "+", "+", "+", NA, NA))
  expect_identical(h$SYMBOL, c("AAA", "AAA", "AAA", "AAA", NA, NA))
  expect_warning(annotate_tiny(probes, as = "hits"), "annotation` lacks")

  # Introns give "0" or "k"; the gene style has no number.
  intron <- annotate_tiny(probe_table("chr1", 1200), as = "hits")
  expect_identical(intron$locnum[intron$txname == "tA"], "k")
  gene <- annotate_tiny(probe_table("chr1", 1200), style = "gene", as = "hits")
  expect_identical(as.character(gene$loctype[gene$txname == "tA"]), "gene")
  expect_true(all(is.na(gene$locnum)))

  empty <- annotate_tiny(probe_table(character(), integer(), strand = character(), ID = character()), as = "hits")
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), c(hit_columns, rank_columns, context_cols, "SYMBOL"))
})

test_that("per-hit rows of the shipped GTF probes join back into the per-probe cells", {
  skip_if_not_installed("rtracklayer")
  ann <- readAnnotation(shipped_gtf())
  probes <- shipped_probes()
  for (style in c("exon-intron", "gene", "exon-only")) {
    for (seps in list(c(",", ";"), c("|", "//"))) {
      res <- annotateByLocation(probes, ann, style = style, separators = seps)
      h <- annotateByLocation(probes, ann, style = style, separators = seps, as = "hits")
      genes <- setdiff(names(res), c("probename", Vantrel:::result_columns))
      expect_null(cells_difference(hits_to_cells(h, nrow(probes), seps, genes),
                                   unclass(res), genes),
                  label = paste(style, seps[2]))
    }
  }
})

test_that("splitCells inverts the joining on random results of every style", {
  splits <- 0
  for (k in seq_len(hits_cases(150))) {
    seed <- 9100 + k
    set.seed(seed)
    case <- gen_location_case()
    seps <- usable_separators(case$separators)
    for (style in 0:2) {
      label <- sprintf("seed %d style %d", seed, style)
      raw <- tryCatch(Vantrel:::engine_location(case$probes, case$annotation, style,
                                                case$regions, seps, report = TRUE),
                      error = function(e) NULL)
      # Only whole results: a run that ends early can leave columns of
      # other lengths than probename.
      if (is.null(raw) || length(unique(lengths(raw))) != 1L) next
      res <- Vantrel:::result_frame(raw, seps)
      cols <- setdiff(names(res), "probename")
      s <- tryCatch(splitCells(res), error = function(e) e)
      if (inherits(s, "error")) {
        # Only a value that holds the separator makes the fields ambiguous.
        values <- unlist(lapply(unclass(res)[cols], as.character))
        expect_true(any(grepl(seps[2], values, fixed = TRUE)), label = label)
        expect_match(conditionMessage(s), "holds the separator", fixed = TRUE)
        next
      }
      splits <- splits + 1
      expect_identical(join_split(s, nrow(res), cols, seps[2]),
                       lapply(unclass(res)[cols], as.character), label = label)
      expect_identical(vapply(s$txnames, function(t) {
        if (length(t) == 1L && is.na(t)) NA_character_ else paste(t, collapse = seps[1])
      }, ""), s$txname, label = label)
    }
  }
  expect_gt(splits, 100)
})

test_that("splitCells keeps empty fields, also at the end of a cell", {
  res <- Vantrel:::result_frame(list(
    probename = c("a", "b", "c"),
    entrezid = c("g1;g2", "g3", NA),
    txname = c("t1,t2;t3", "t4", NA),
    loctype = c("promotor;exon", "intron", "intragenic"),
    locnum = c(";e2", "k", NA),
    start = c("5;7", "1", NA),
    end = c("9;8", "3", NA),
    SYMBOL = c(";", "S", "")), c(",", ";"))
  s <- splitCells(res)
  expect_identical(s$probe, c(1L, 1L, 2L, 3L))
  expect_identical(s$locnum, c("", "e2", "k", NA))
  expect_identical(s$SYMBOL, c("", "", "S", ""))
  expect_identical(s$txnames[[1]], c("t1", "t2"))
  expect_identical(strsplit(res$SYMBOL[1], ";")[[1]], "")  # strsplit loses a field
  res$SYMBOL[1] <- "x;y;z"
  expect_error(splitCells(res), "column SYMBOL of row(s) 1", fixed = TRUE)
  expect_error(splitCells(data.frame(a = 1)), "`res` must be a per-probe result")
})

test_that("print shows the first rows, the dimensions and the tally, never every row", {
  ann <- tiny_annotation()
  probes <- probe_table("chr1", rep(c(1550, 3500, 1200, 90000), 2500))
  res <- annotate_tiny(probes, annotation = ann)
  out <- capture.output(print(res))
  expect_lt(length(out), 30)
  expect_match(out[1], "10,000 probes x 8 columns", fixed = TRUE)
  expect_true(any(grepl("... with 9,990 more rows", out, fixed = TRUE)))
  expect_match(out[length(out)], "exon 5,000, intron 2,500, gene 0, promotor 0, extended 0, intragenic 2,500",
               fixed = TRUE)
  expect_lt(length(capture.output(print(res, n = 2))), length(out))
  # A subset of the columns prints without the tally it cannot make.
  expect_false(any(grepl("by location", capture.output(print(res[, 1:2])))))
  expect_error(print(res, n = -1), "`n` must be a single number of rows")

  h <- annotate_tiny(probes, annotation = ann, as = "hits")
  out <- capture.output(print(h))
  expect_lt(length(out), 30)
  expect_match(out[1], sprintf("%s hits of 10,000 probes", format(nrow(h), big.mark = ",")),
               fixed = TRUE)
  expect_identical(summary(h), summary(res))
  expect_identical(as.data.frame(summary(res))$Freq, c(5000L, 2500L, 0L, 0L, 0L, 2500L))
  png(figure <- tempfile(fileext = ".png"))
  drawn <- plotLocations(h)
  grDevices::dev.off()
  unlink(figure)
  expect_identical(as.vector(drawn), as.vector(summary(res)))
})

test_that("GRanges results are valid, combine, sort and keep the input's metadata", {
  skip_if_not_installed("GenomicRanges")
  probes <- probe_table(c("chr1", "chr1", "chr3", "chrZ"), c(1550, 3500, 90000, 10),
                        c(1574, 3524, 90024, 34), strand = c("+", "-", "+", "*"),
                        ID = c("a", "b", "c", "d"))
  gr <- GenomicRanges::GRanges(probes$chr, IRanges::IRanges(probes$start, probes$end),
                               strand = probes$strand, score = c(4, 3, 2, 1),
                               SYMBOL = c("w", "x", "y", "z"))
  names(gr) <- probes$ID
  forms <- list(
    list("data frame in", probes, "GRanges"),
    list("GRanges in", gr, "GRanges"),
    list("GRanges in, per hit", gr, "hitsGRanges"))
  for (f in forms) {
    out <- suppressWarnings(annotate_tiny(f[[2]], as = f[[3]]))
    mc <- names(S4Vectors::mcols(out))
    expect_true(isTRUE(methods::validObject(out)), label = f[[1]])
    expect_true(all(c("tx_start", "tx_end", "loctype") %in% mc), label = f[[1]])
    expect_false(any(c("end", "width", "seqnames", "strand") %in% mc), label = f[[1]])
    both <- c(out, out)
    expect_length(both, 2 * length(out))
    expect_length(sort(out), length(out))
    hit <- IRanges::subsetByOverlaps(out, GenomicRanges::GRanges("chr1", IRanges::IRanges(1500, 1600)))
    expect_identical(unique(names(hit)), "a", label = f[[1]])
  }
  out <- suppressWarnings(annotate_tiny(gr, as = "GRanges"))
  expect_identical(out$score, gr$score)
  # The input's own column stays as it was; the result's takes another name.
  expect_identical(out$SYMBOL, gr$SYMBOL)
  expect_identical(out$SYMBOL.1, c("AAA", "AAA;AAA", "", ""))
  expect_identical(out$tx_start, c("1000", "1000;1500", NA, NA))
  per_hit <- suppressWarnings(annotate_tiny(gr, as = "hitsGRanges"))
  h <- suppressWarnings(annotate_tiny(gr, as = "hits"))
  expect_identical(names(per_hit), probes$ID[h$probe])
  expect_identical(per_hit$score, gr$score[h$probe])
  expect_identical(per_hit$tx_start, h$tx_start)
  expect_identical(as.character(per_hit$loctype), as.character(h$loctype))
})

test_that("alignment per-hit results carry the strand, mismatches and position the aligner wrote", {
  ann <- yeast_annotation()
  truth <- utils::read.delim(yeast_file("probes_truth.tsv"), stringsAsFactors = FALSE)
  truth <- truth[truth$transcript != "*" & truth$mismatches <= 2, ]
  key <- function(probe, tx) paste(probe, tx)
  layouts <- list(
    list("sam", "probes.sam", strand = TRUE),
    list("bowtie", "probes_bowtie.txt", strand = TRUE),
    list("blast", "probes_blast.tsv", strand = FALSE))
  for (l in layouts) {
    h <- annotateByAlignment(yeast_file("probes.fa"), yeast_file(l[[2]]), ann, format = l[[1]],
                             as = "hits")
    expect_identical(names(h)[10:12], fact_columns, label = l[[1]])
    hit <- !is.na(h$txname)
    want <- truth[match(key(h$probename[hit], h$txname[hit]), key(truth$probe, truth$transcript)), ]
    expect_false(anyNA(want$probe), label = l[[1]])
    expect_identical(h$mismatches[hit], as.integer(want$mismatches), label = l[[1]])
    expect_identical(h$tx_pos[hit], as.integer(want$txPos0 + 1L), label = l[[1]])
    if (l$strand) {
      expect_identical(h$hit_strand[hit], want$strand, label = l[[1]])
    } else {
      expect_true(all(is.na(h$hit_strand)), label = l[[1]])
    }
    expect_true(all(is.na(h$mismatches[!hit]) & is.na(h$tx_pos[!hit])), label = l[[1]])
  }
  sam <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann,
                             format = "sam", as = "hits")
  at <- function(p) sam[sam$probename == p, c("hit_strand", "mismatches")]
  expect_identical(at("p15_005C_anti")$hit_strand, "-")
  expect_identical(at("p07_002W_mm1")$mismatches, 1L)
  expect_identical(at("p08_002W_mm2")$mismatches, 2L)
})

test_that("custom layouts name their strand and mismatch fields", {
  ann <- tiny_alignment_annotation()
  fasta <- write_probe_fasta(c("a", "b", "c"))
  # probe, transcript, mismatches, sstart, send (BLAST -outfmt '6 qseqid
  # sseqid mismatch sstart send'); "b" aligned antisense; "c" by a line
  # without the send field.
  aln <- write_alignment_lines(c("a\ttxP\t0\t11\t30", "b\ttxS\t2\t60\t41",
                                 "c\ttxS\t1\t5"))
  fmt <- alignmentFormat(separators = "\t", probeField = 1, transcriptField = 2,
                         positionField = 4, positionOffset = 1, strandField = c(4, 5),
                         strandType = "order", mismatchField = 3)
  h <- annotateByAlignment(fasta, aln, ann, format = fmt, as = "hits")
  expect_identical(h$hit_strand, c("+", "-", NA))
  expect_identical(h$mismatches, c(0L, 2L, 1L))
  expect_identical(h$tx_pos, c(11L, 60L, 5L))
  expect_output(print(fmt), "strand   field 4 > 5 (order)", fixed = TRUE)
  # The per-probe result does not change with the fact fields.
  plain <- alignmentFormat(separators = "\t", probeField = 1, transcriptField = 2,
                           positionField = 4, positionOffset = 1)
  expect_identical(unclass(annotateByAlignment(fasta, aln, ann, format = fmt)),
                   unclass(annotateByAlignment(fasta, aln, ann, format = plain)))
  bad <- list(
    list(list(strandField = 2, strandType = "order"), "`strandField` must be two field numbers"),
    list(list(strandType = "flag"), "`strandType` needs `strandField`"),
    list(list(mismatchField = 0), "`mismatchField` must be one field number"),
    list(list(mismatchField = 3, mismatchType = "nm"), "`mismatchType` must be"))
  for (b in bad) {
    args <- c(list(separators = "\t", probeField = 1, transcriptField = 2, positionField = 4),
              b[[1]])
    expect_error(do.call(alignmentFormat, args), b[[2]], fixed = TRUE, label = b[[2]])
  }
})

test_that("probeLength sets where a probe's end is tested", {
  ann <- tiny_alignment_annotation()
  fasta <- tempfile(fileext = ".fa")
  writeLines(c(">p50", strrep("ACGTA", 10), ">p20", strrep("ACGT", 5)), fasta)
  # Both probes start 30 bases before txP: a 20-base reach ends in the
  # promoter window, a 50-mer's own length reaches exon P1.
  aln <- write_alignment_lines(c(sam_lines("p50", "txP", 11), sam_lines("p20", "txP", 11)))
  fmt <- alignmentFormat("sam", positionOffset = 41)
  rows <- list(
    list(20L, c("promotor", "promotor")),
    list("sequence", c("exon", "promotor")),
    list(30L, c("exon", "exon")))
  for (r in rows) {
    res <- annotateByAlignment(fasta, aln, ann, format = fmt, probeLength = r[[1]])
    expect_identical(res$loctype, r[[2]], label = format(r[[1]]))
  }
  expect_identical(annotateByAlignment(fasta, aln, ann, format = fmt, probeLength = 20L),
                   annotateByAlignment(fasta, aln, ann, format = fmt))
  for (bad in list(-1, 2.5, "seq", NA, c(20, 30))) {
    expect_error(annotateByAlignment(fasta, aln, ann, format = fmt, probeLength = bad),
                 "`probeLength` must be a whole number of bases or \"sequence\"", fixed = TRUE)
  }
})

test_that("each probe's own length comes from its first header's lines, over many probes", {
  ann <- tiny_alignment_annotation()
  # 150 headers, 30 of them repeating an earlier name (near and far) with
  # another length; sequences cut over one to three lines, with blanks. A
  # probe 30 bases before txP reaches exon P1 when it has at least 31 bases.
  set.seed(11)
  first <- sprintf("q%03d", 1:120)
  heads <- first
  for (k in 1:30) {
    at <- sample(length(heads), 1)
    heads <- append(heads, heads[sample(max(1, at - 3):at, 1)], at)
  }
  len <- sample(25:36, length(heads), replace = TRUE)
  seq_lines <- function(n) {
    s <- strsplit(strrep("A", n), "")[[1]]
    cut <- sort(sample(seq_len(n), sample(0:2, 1)))
    pieces <- split(s, findInterval(seq_len(n), cut + 1))
    vapply(pieces, function(p) paste0(paste(p, collapse = ""), sample(c("", " ", "\t"), 1)), "")
  }
  fasta <- tempfile(fileext = ".fa")
  writeLines(unlist(Map(function(h, n) c(paste0(">", h), seq_lines(n)), heads, len)), fasta)
  aln <- write_alignment_lines(unlist(lapply(rev(first), sam_lines, "txP", 11)))
  res <- annotateByAlignment(fasta, aln, ann, format = alignmentFormat("sam", positionOffset = 41),
                             probeLength = "sequence")
  own <- len[match(first, heads)]
  expect_identical(res$probename, first)
  expect_identical(res$loctype, ifelse(own >= 31L, "exon", "promotor"))
})

test_that("facts stay with their hits when a probe has many hits to sort", {
  ann <- tiny_alignment_annotation()
  fasta <- write_probe_fasta("a")
  # 40 lines of one probe on txP (exon P1 at cDNA 1-100, P2 at 101-200) and
  # txS, in an order the key sort changes; the mismatch field repeats the
  # position, so every row shows whether its facts came with it.
  set.seed(3)
  tx <- sample(c("txP", "txS"), 40, replace = TRUE)
  pos <- sample(1:180, 40)
  lines <- paste("a", "+", tx, pos, paste0("NM:i:", pos), sep = "\t")
  fmt <- alignmentFormat(separators = "\t", probeField = 1, transcriptField = 3,
                         positionField = 4, positionOffset = 1, strandField = 2,
                         mismatchField = 5, mismatchType = "tag")
  h <- annotateByAlignment(fasta, write_alignment_lines(lines), ann, format = fmt, as = "hits")
  expect_identical(nrow(h), 40L)
  expect_identical(h$mismatches, h$tx_pos)
  expect_identical(sort(paste(h$txname, h$tx_pos)), sort(paste(tx, pos)))
  want <- ifelse(h$txname == "txS", "S1", ifelse(h$tx_pos <= 100L, "P1", "P2"))
  expect_identical(h$locnum, want)
  # Rows in key order: gene, then location type and number.
  expect_false(is.unsorted(paste(h$gene_id, h$loctype, h$locnum)))
})
