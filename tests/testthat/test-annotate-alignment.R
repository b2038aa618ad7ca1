annotate_sam <- function(lines, probes, ..., annotation = tiny_alignment_annotation()) {
  annotateByAlignment(write_probe_fasta(probes), write_alignment_lines(lines),
                      annotation, format = "sam", ...)
}

test_that("exon-only names the exon that holds the cDNA position, on both strands", {
  # txP exons: P1 (100 nt), P2 (100 nt); txM 5' to 3': M1 (100 nt), M2 (50 nt)
  cases <- data.frame(
    label = c("plus, first base", "plus, last base of exon 1",
              "plus, past the intron", "plus, last 20 nt",
              "minus, cDNA start lies in the 5' exon", "minus, end of the 5' exon",
              "minus, past the intron", "single exon"),
    tx = c("txP", "txP", "txP", "txP", "txM", "txM", "txM", "txS"),
    pos0 = c(0, 99, 100, 180, 0, 99, 100, 150),
    exon = c("P1", "P1", "P2", "P2", "M1", "M1", "M2", "S1"),
    stringsAsFactors = FALSE
  )
  probes <- paste0("probe", seq_len(nrow(cases)))
  res <- annotate_sam(sam_lines(probes, cases$tx, cases$pos0 + 1), probes)
  expect_identical(res$probename, probes)
  for (i in seq_len(nrow(cases))) {
    expect_identical(res$loctype[i], "exon", label = cases$label[i])
    expect_identical(res$locnum[i], cases$exon[i], label = cases$label[i])
    expect_identical(res$txname[i], cases$tx[i], label = cases$label[i])
  }
})

test_that("a transcript whose strand is not + is read from its highest exon", {
  ann <- tiny_alignment_annotation(strandM = "*")
  res <- annotate_sam(sam_lines(c("a", "b"), "txM", c(1, 101)), c("a", "b"),
                      annotation = ann)
  expect_identical(res$locnum, c("M1", "M2"))
})

test_that("the three styles read the same hits their own way", {
  probes <- c("pastIntron", "single", "minusStart")
  lines <- sam_lines(probes, c("txP", "txS", "txM"), c(101, 151, 1))
  cases <- list(
    list(style = "exon-only", loctype = c("exon", "exon", "exon"),
         locnum = c("P2", "S1", "M1")),
    list(style = "gene", loctype = c("gene", "gene", "gene"),
         locnum = c("", "", "")),
    # txStart + position taken as genomic: right for a single plus exon only
    list(style = "exon-intron", loctype = c("intron", "exon"),
         locnum = c(NA, "S1"))
  )
  for (case in cases) {
    res <- annotate_sam(lines, probes, style = case$style)
    n <- length(case$loctype)
    expect_identical(res$loctype[seq_len(n)], case$loctype, label = case$style)
    known <- !is.na(case$locnum)
    expect_identical(res$locnum[seq_len(n)][known], case$locnum[known],
                     label = case$style)
  }
})

test_that("the result has one row per FASTA probe in file order, with gene columns and 1-based ends", {
  probes <- c("z_last_name", "hit", "nohit", "twice")
  lines <- c(sam_lines("hit", "txP", 1),
             sam_lines("twice", c("txS", "txP"), c(1, 1)))
  res <- annotate_sam(lines, c(probes, "hit"))
  expect_s3_class(res, "data.frame")
  expect_identical(names(res), c("probename", "entrezid", "txname", "loctype",
                                 "locnum", "start", "end", "SYMBOL"))
  expect_identical(res$probename, probes)
  expect_identical(res$loctype, c("intragenic", "exon", "intragenic", "exon;exon"))
  expect_identical(unlist(res[2, c("entrezid", "start", "end", "SYMBOL")]),
                   c(entrezid = "gP", start = "1000", end = "1599", SYMBOL = "PLUS1"))
  expect_identical(row_hits(res, 4), c("txP:P1", "txS:S1"))
  expect_identical(res$end[4], "1599;6299")
  expect_true(is.na(res$txname[3]))
})

test_that("SAM lines are used by FLAG below 273; unmapped records are passed over", {
  cases <- data.frame(
    label = c("forward", "reverse", "secondary", "secondary reverse",
              "secondary, paired bit", "unmapped"),
    flag = c(0L, 16L, 256L, 272L, 273L, 4L),
    tx = c("txP", "txP", "txP", "txP", "txP", "*"),
    loctype = c("exon", "exon", "exon", "exon", "intragenic", "intragenic"),
    stringsAsFactors = FALSE
  )
  probes <- paste0("p", seq_len(nrow(cases)))
  res <- annotate_sam(sam_lines(probes, cases$tx, 1, flag = cases$flag), probes)
  for (i in seq_len(nrow(cases))) {
    expect_identical(res$loctype[i], cases$loctype[i], label = cases$label[i])
  }
})

test_that("the same hits give the same result in every layout", {
  probes <- c("a", "b", "c")
  tx <- c("txP", "txM", "txS")
  pos0 <- c(100, 0, 40)
  layouts <- list(
    sam = list(format = alignmentFormat("sam"),
               lines = c("@HD\tVN:1.0\tSO:unsorted", "@SQ\tSN:txP\tLN:200",
                         sam_lines(probes, tx, pos0 + 1))),
    bowtie = list(format = alignmentFormat("bowtie"),
                  lines = paste(probes, c("+", "-", "+"), tx, pos0,
                                "ACGTACGTACGTACGTACGT", "IIIIIIIIIIIIIIIIIIII",
                                0, "", sep = "\t")),
    blast = list(format = alignmentFormat("blast"),
                 lines = c(paste(probes, tx, 0, pos0 + 1, sep = "\t"),
                           paste("a", "txS", 3, 1, sep = "\t"))),
    custom = list(format = alignmentFormat(separators = ";", transcriptField = 1,
                                           positionField = 2, probeField = 3),
                  lines = paste(tx, pos0, probes, sep = ";")),
    crlf = list(format = alignmentFormat("sam"), eol = "\r\n",
                lines = sam_lines(probes, tx, pos0 + 1))
  )
  fasta <- write_probe_fasta(probes)
  ann <- tiny_alignment_annotation()
  results <- lapply(layouts, function(l) {
    path <- write_alignment_lines(l$lines, eol = if (is.null(l$eol)) "\n" else l$eol)
    expect_silent(res <- annotateByAlignment(fasta, path, ann, l$format))
    res
  })
  expect_identical(results$sam$locnum, c("P2", "M1", "S1"))
  for (name in names(layouts)[-1]) {
    expect_identical(results[[name]], results$sam, label = name)
  }
})

test_that("the result of alignProbes() can stand for the file and its format", {
  lines <- sam_lines(c("a", "b"), c("txP", "txM"), c(101, 1))
  path <- write_alignment_lines(lines)
  fasta <- write_probe_fasta(c("a", "b"))
  hits <- structure(list(alignments = path, format = alignmentFormat("sam")),
                    class = "vantrel_alignment")
  ann <- tiny_alignment_annotation()
  expect_identical(annotateByAlignment(fasta, hits, ann),
                   annotateByAlignment(fasta, path, ann, "sam"))
})

test_that("bad arguments are errors naming the argument", {
  fasta <- write_probe_fasta("a")
  sam <- write_alignment_lines(sam_lines("a", "txP", 1))
  ann <- tiny_alignment_annotation()
  gone <- file.path(tempdir(), "no-such-file.fa")
  cases <- list(
    list(label = "probe file missing", args = list(gone, sam, ann, "sam"),
         error = paste0("`probes`: file not found: ", gone)),
    list(label = "alignment file missing", args = list(fasta, gone, ann, "sam"),
         error = paste0("`alignments`: file not found: ", gone)),
    list(label = "probe file is a directory", args = list(tempdir(), sam, ann, "sam"),
         error = "`probes` must be a file"),
    list(label = "two paths", args = list(c(fasta, fasta), sam, ann, "sam"),
         error = "`probes` must be the path of one file"),
    list(label = "NA path", args = list(fasta, NA_character_, ann, "sam"),
         error = "`alignments` must be the path of one file"),
    list(label = "no format", args = list(fasta, sam, ann),
         error = "`format` must be given"),
    list(label = "unknown preset", args = list(fasta, sam, ann, "psl"),
         error = "`format` must be an alignmentFormat() or one of"),
    list(label = "not an annotation", args = list(fasta, sam, unclass(ann), "sam"),
         error = "`annotation` must be an annotation object"),
    list(label = "one separator", args = list(fasta, sam, ann, "sam", separators = ";"),
         error = "`separators` must be two"),
    list(label = "verbose NA", args = list(fasta, sam, ann, "sam", verbose = NA),
         error = "`verbose` must be TRUE or FALSE"),
    list(label = "unknown style", args = list(fasta, sam, ann, "sam", style = "exon"),
         error = "`style` must be one of \"exon-only\", \"gene\", \"exon-intron\"; it is \"exon\""),
    list(label = "no threads", args = list(fasta, sam, ann, "sam", threads = 0),
         error = "`threads` must be a whole number from 1 to 1024; it is 0"),
    list(label = "two thread counts", args = list(fasta, sam, ann, "sam", threads = 1:2),
         error = "`threads` must be a whole number from 1 to 1024")
  )
  for (case in cases) {
    expect_error(do.call(annotateByAlignment, case$args), case$error,
                 fixed = TRUE, label = case$label)
  }
})

test_that("transcript names missing from the annotation give one warning with a hint", {
  cases <- list(
    list(label = "version suffix", names = c("txP.2", "txS.1"),
         hint = "only by a version suffix"),
    list(label = "GENCODE-style header", names = c("txP|gP|PLUS1|", "txS|gS|SINGLE1|"),
         hint = "|-joined FASTA headers"),
    list(label = "other names", names = c("chrX", "other"), hint = NULL)
  )
  for (case in cases) {
    lines <- sam_lines(c("a", "b", "c"), c(case$names, "txP"), 1)
    msgs <- character()
    res <- withCallingHandlers(
      annotate_sam(lines, c("a", "b", "c")),
      warning = function(m) {
        msgs <<- c(msgs, conditionMessage(m))
        invokeRestart("muffleWarning")
      }
    )
    expect_length(msgs, 1L)
    expect_match(msgs, "2 of 3 alignment lines name transcripts that are not in `annotation` (2 names, e.g.",
                 fixed = TRUE, label = case$label)
    expect_match(msgs, case$names[1], fixed = TRUE, label = case$label)
    if (!is.null(case$hint)) {
      expect_match(msgs, case$hint, fixed = TRUE, label = case$label)
    }
    expect_identical(res$loctype, c("intragenic", "intragenic", "exon"),
                     label = case$label)
  }
})

test_that("bowtie's full-header probe names give one warning with the hint, and no console flood", {
  desc <- c("first probe", "second probe")
  fasta <- write_probe_fasta(c("a", "b"), desc)
  lines <- paste(paste(c("a", "b"), desc), "+", "txP", 0,
                 "ACGTACGTACGTACGTACGT", "IIIIIIIIIIIIIIIIIIII", 0, "", sep = "\t")
  path <- write_alignment_lines(lines)
  ann <- tiny_alignment_annotation()
  msgs <- character()
  printed <- capture.output(
    res <- withCallingHandlers(
      annotateByAlignment(fasta, path, ann, "bowtie"),
      warning = function(m) {
        msgs <<- c(msgs, conditionMessage(m))
        invokeRestart("muffleWarning")
      }
    )
  )
  expect_identical(printed, character())
  expect_length(msgs, 1L)
  expect_match(msgs, "`alignments` names 2 probes that are not in `probes`", fixed = TRUE)
  expect_match(msgs, "whole FASTA header", fixed = TRUE)
  expect_identical(res$probename, c("a", "b"))
  expect_identical(res$loctype, c("intragenic", "intragenic"))
})

test_that("a stray probe name costs only its own lines", {
  lines <- c(sam_lines("ghost", "txP", 1), sam_lines("a", "txS", 1))
  expect_warning(res <- annotate_sam(lines, "a"),
                 "names 1 probe that is not in `probes`", fixed = TRUE)
  expect_identical(res$locnum, "S1")
})

test_that("verbose prints the engine's trace; stray names still come as one warning", {
  lines <- c(sam_lines("ghost", "txP", 1), sam_lines("a", "txS", 1))
  msgs <- character()
  out <- capture.output(withCallingHandlers(
    annotate_sam(lines, "a", verbose = TRUE),
    warning = function(m) {
      msgs <<- c(msgs, conditionMessage(m))
      invokeRestart("muffleWarning")
    }
  ))
  expect_match(out, "GetResult()", fixed = TRUE, all = FALSE)
  expect_false(any(grepl("ghost", out, fixed = TRUE)))
  expect_length(msgs, 1L)
  expect_match(msgs, "names 1 probe that is not in `probes` (e.g. ghost)", fixed = TRUE)
})

test_that("diagnostics count the whole file, not a first stretch of it", {
  lines <- c(sam_lines("a", "txP", rep(1, 10000)), sam_lines("a", "unknownTx", 1))
  expect_warning(res <- annotate_sam(lines, "a"),
                 "1 of 10,001 alignment lines name transcripts that are not in `annotation` (1 name, e.g. unknownTx)",
                 fixed = TRUE)
  expect_identical(res$locnum, "P1")
})

test_that("clean input gives no message and prints nothing", {
  lines <- sam_lines(c("a", "b"), c("txP", "txM"), c(1, 1))
  expect_silent(annotate_sam(lines, c("a", "b")))
})

test_that("a binary file is refused by name; latin1 bytes are read as text", {
  fasta <- write_probe_fasta("a")
  ann <- tiny_alignment_annotation()
  set.seed(5)
  garbage <- tempfile()
  writeBin(as.raw(sample(0:255, 5000, replace = TRUE)), garbage)
  latin1 <- tempfile()
  writeBin(c(charToRaw("a\t0\ttxP\t1\t"), as.raw(c(0xe9, 0xff)), charToRaw("\n"),
             charToRaw("caf"), as.raw(0xe9), charToRaw("\t0\tt\xe9x\t1\n")), latin1)
  expect_error(annotateByAlignment(fasta, garbage, ann, "sam"),
               "alignment file '.*' holds binary data, not text")
  res <- suppressWarnings(annotateByAlignment(fasta, latin1, ann, "sam"))
  expect_identical(res$probename, "a")
  expect_identical(res$locnum, "P1")
})

test_that("an alignment stream from a named pipe is read once, to the same result", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  skip_if(Sys.which("mkfifo") == "", "no mkfifo")
  fifo <- tempfile("aln-", fileext = ".sam")
  expect_identical(system2("mkfifo", fifo), 0L)
  on.exit(unlink(fifo), add = TRUE)
  yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
  ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
  want <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann, format = "sam")
  got <- callr::r(function(fifo, sam, fasta, ann) {
    # The writer runs beside the reader; the pipe closes when it is done.
    system2("sh", c("-c", shQuote(paste("cat", shQuote(sam), ">", shQuote(fifo)))), wait = FALSE)
    as.data.frame(Vantrel::annotateByAlignment(fasta, fifo, ann, format = "sam"))
  }, args = list(fifo, yeast("probes.sam"), yeast("probes.fa"), ann), timeout = 60)
  expect_identical(got, as.data.frame(want))
})

test_that("gzip probe and alignment files are read decompressed, whatever their names", {
  yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
  ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
  gzip_copy <- function(from, ext) {
    to <- tempfile(fileext = ext)
    con <- gzfile(to, "wb")
    writeLines(readLines(from), con)
    close(con)
    to
  }
  fa <- gzip_copy(yeast("probes.fa"), ".fa")
  sam <- gzip_copy(yeast("probes.sam"), ".sam.gz")
  on.exit(unlink(c(fa, sam)), add = TRUE)
  want <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann, format = "sam")
  expect_identical(as.data.frame(annotateByAlignment(fa, sam, ann, format = "sam")),
                   as.data.frame(want))
  # Worker threads read the decompressed lines to the same result.
  expect_identical(as.data.frame(annotateByAlignment(fa, sam, ann, format = "sam", threads = 2)),
                   as.data.frame(want))
  expect_identical(annotateByAlignment(fa, sam, ann, format = "sam", as = "hits", threads = 3),
                   annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann,
                                       format = "sam", as = "hits"))
})

test_that("an alignment position that is not a plain whole number is an error naming file, line and field", {
  probes <- c("probe1", "probe2")
  bad <- c("abc", "", "0x10", "-5", "1e3", "61abc", "2147483647", " 5")
  for (threads in c(1L, 4L)) {
    for (pos in bad) {
      lines <- c(sam_lines("probe1", "txP", 10), sam_lines("probe2", "txS", pos))
      sam <- write_alignment_lines(lines)
      expect_error(
        annotateByAlignment(write_probe_fasta(probes), sam, tiny_alignment_annotation(), "sam",
                            threads = threads),
        paste0("alignment file '", sam, "': line 2: field 4 (the position) must be a whole number ",
               "from 0 to 2147483646; it is '", pos, "'"),
        fixed = TRUE, label = paste(threads, "thread(s), position", pos))
    }
  }
  # Unmapped records (position 0, no transcript) are passed over as before.
  res <- annotate_sam(c(sam_lines("probe1", "txP", 10), sam_lines("probe2", "*", 0, flag = 4L)),
                      probes, threads = 4L)
  expect_identical(res$loctype, c("exon", "intragenic"))
})
