# Alignment input that cannot be right is an error that says what is wrong,
# never a result with every probe unplaced: a probe file that is no FASTA,
# SAM read with another layout, transcript names none of which the
# annotation holds. Unmapped SAM records are never hits.

test_that("a probe file without FASTA headers is an error saying what it looks like", {
  f <- misread_inputs()
  ann <- tiny_alignment_annotation()
  gz <- tempfile(fileext = ".gz")
  con <- gzfile(gz, "wb")
  writeLines(readLines(f$sam), con)
  close(con)
  cases <- list(
    list(label = "SAM given as probes", probes = f$sam, format = "sam",
         error = "has no FASTA header lines ('>'); it looks like a SAM file (records of 11 or more tab-separated fields, a CIGAR in field 6): are the probe and alignment files swapped?"),
    list(label = "SAM with its header", probes = f$samHeader, format = "sam",
         error = "it looks like a SAM file (header line @HD): are the probe and alignment files swapped?"),
    list(label = "gzip SAM", probes = gz, format = "sam",
         error = "it looks like a SAM file (records of 11"),
    list(label = "bowtie text", probes = f$bowtie, format = "bowtie",
         error = "it looks like tab-separated text (8 fields on its first line, which begins 'a\\t+\\ttxP\\t10"),
    list(label = "FASTQ", probes = f$fastq, format = "sam", error = "it looks like a FASTQ file"),
    list(label = "plain words", probes = f$words, format = "sam",
         error = "its first line begins 'probe a ACGTACGT'")
  )
  for (case in cases) {
    for (threads in c(1L, 3L)) {
      expect_error(annotateByAlignment(case$probes, f$fasta, ann, case$format, threads = threads),
                   paste0("`probes`: probe sequence file '", case$probes, "' has no FASTA header lines"),
                   fixed = TRUE, label = case$label)
      expect_error(annotateByAlignment(case$probes, f$sam, ann, case$format, threads = threads),
                   case$error, fixed = TRUE, label = case$label)
    }
  }
  # An empty probe file holds no probes: no rows, no error.
  empty <- tempfile()
  file.create(empty)
  expect_warning(res <- annotateByAlignment(empty, f$sam, ann, "sam"),
                 "`alignments` names 2 probes that are not in `probes`", fixed = TRUE)
  expect_identical(nrow(res), 0L)
})

test_that("the engine without the input checks keeps its plain results", {
  f <- misread_inputs()
  ann <- tiny_alignment_annotation()
  fmt <- alignmentFormat("sam")
  run <- function(probes, aln, numbers = format_numbers(fmt)) {
    engine_alignment(engine_alignment_input(probes, aln, fmt$separators, numbers),
                     engine_annotation(ann), 2L, default_regions())
  }
  # No probes from a file without headers; the bowtie layout on SAM.
  capture.output(res <- run(f$sam, f$sam))
  expect_identical(res$probename, character())
  bowtie <- format_numbers(alignmentFormat("bowtie"))
  expect_identical(run(f$fasta, f$sam, bowtie)$locnum, c("P1", "S1"))
  # A SAM line's FLAG is a filter value like any other: 4 passes.
  unmapped <- write_alignment_lines(sam_lines("b", "txS", 21, flag = 4L))
  expect_identical(run(f$fasta, unmapped)$locnum, c(NA, "S1"))
})

test_that("SAM lines under a layout that does not read SAM's columns are an error suggesting \"sam\"", {
  f <- misread_inputs()
  ann <- tiny_alignment_annotation()
  custom <- alignmentFormat(separators = "\t", probeField = 1, transcriptField = 3,
                            positionField = 4, positionOffset = 0)
  gz <- tempfile(fileext = ".txt.gz")
  con <- gzfile(gz, "wb")
  writeLines(readLines(f$samHeader), con)
  close(con)
  refused <- list(
    list(label = "bowtie on gzip SAM with header", aln = gz, format = "bowtie",
         error = "looks like SAM (header line @HD), which `format` \"bowtie\""),
    list(label = "bowtie on SAM", aln = f$sam, format = "bowtie",
         error = "looks like SAM (records of 11 or more tab-separated fields, a CIGAR in field 6), which `format` \"bowtie\" does not read"),
    list(label = "bowtie on SAM with header", aln = f$samHeader, format = "bowtie",
         error = "looks like SAM (header line @HD), which `format` \"bowtie\""),
    list(label = "blast on SAM", aln = f$sam, format = "blast",
         error = "looks like SAM (records of 11 or more tab-separated fields, a CIGAR in field 6), which `format` \"blast\" does not read"),
    list(label = "a layout of one's own, 0-based", aln = f$sam, format = custom,
         error = "looks like SAM (records of 11 or more tab-separated fields, a CIGAR in field 6), which `format` \"custom\" does not read")
  )
  for (case in refused) {
    for (threads in c(1L, 4L)) {
      expect_error(annotateByAlignment(f$fasta, case$aln, ann, case$format, threads = threads),
                   paste0("`alignments`: alignment file '", case$aln, "' ", case$error),
                   fixed = TRUE, label = paste(case$label, threads))
      expect_error(annotateByAlignment(f$fasta, case$aln, ann, case$format, threads = threads),
                   "use `format` \"sam\"", fixed = TRUE, label = paste(case$label, threads))
    }
  }
  # Layouts that read SAM's columns, and bowtie's own text, are read.
  want <- c("P1", "S1")
  read <- list(
    list(label = "sam", aln = f$sam, format = "sam"),
    list(label = "sam with header", aln = f$samHeader, format = "sam"),
    list(label = "sam, primary hits only", aln = f$sam, format = alignmentFormat("sam", filterLimit = 17)),
    list(label = "own layout of SAM's columns", aln = f$sam,
         format = alignmentFormat(separators = "\t", probeField = 1, transcriptField = 3,
                                  positionField = 4, positionOffset = 1)),
    list(label = "bowtie on bowtie", aln = f$bowtie, format = "bowtie")
  )
  for (case in read) {
    expect_identical(annotateByAlignment(f$fasta, case$aln, ann, case$format)$locnum, want,
                     label = case$label)
  }
})

test_that("an alignment file none of whose transcripts the annotation holds is an error naming both sides", {
  ann <- tiny_alignment_annotation()
  versioned <- tiny_alignment_annotation()
  versioned$transcripts$TXNAME <- paste0(versioned$transcripts$TXNAME, ".3")
  cases <- list(
    list(label = "file versioned", tx = c("txP.1", "txS.1"), ann = ann,
         error = c("none of its 2 alignment lines that pass the format's filter names a transcript of `annotation` (the file names 2 transcripts, e.g. txP.1, txS.1; the annotation's are e.g. txP, txM, txS)",
                   "the alignment file's names end in one (such as .1) and the annotation's do not")),
    list(label = "annotation versioned", tx = c("txP", "txS"), ann = versioned,
         error = c("the annotation's are e.g. txP.3, txM.3, txS.3",
                   "the annotation's names end in one (such as .3) and the alignment file's do not")),
    list(label = "other names", tx = c("chr1", "chr2"), ann = ann,
         error = "(the file names 2 transcripts, e.g. chr1, chr2; the annotation's are e.g. txP, txM, txS).")
  )
  for (case in cases) {
    lines <- sam_lines(c("a", "b"), case$tx, 11)
    for (threads in c(1L, 3L)) {
      for (e in case$error) {
        expect_error(annotateByAlignment(write_probe_fasta(c("a", "b")), write_alignment_lines(lines),
                                         case$ann, "sam", threads = threads),
                     e, fixed = TRUE, label = paste(case$label, threads))
      }
    }
  }
  # Unmapped records name no transcript: a file of them alone is a result.
  lines <- sam_lines(c("a", "b"), "*", 0, flag = 4L)
  res <- expect_silent(annotateByAlignment(write_probe_fasta(c("a", "b")), write_alignment_lines(lines),
                                           ann, "sam"))
  expect_identical(res$loctype, c("intragenic", "intragenic"))
})

test_that("some unknown transcript names are one warning, not a message, and the rest is annotated", {
  lines <- c(sam_lines("a", "txP", 11), sam_lines(c("a", "b"), "txQ.1", 11))
  expect_no_message(
    expect_warning(res <- annotateByAlignment(write_probe_fasta(c("a", "b")),
                                              write_alignment_lines(lines),
                                              tiny_alignment_annotation(), "sam"),
                   "2 of 3 alignment lines name transcripts that are not in `annotation` (1 name, e.g. txQ.1)",
                   fixed = TRUE)
  )
  expect_identical(res$locnum, c("P1", NA))
})

test_that("an unmapped SAM record is no hit, whatever its RNAME and POS say", {
  ann <- tiny_alignment_annotation()
  fasta <- write_probe_fasta(c("a", "b", "c"))
  # b is unmapped but keeps the place of its mate, as aligners write it;
  # c is unmapped with flag bits beside 0x4 (paired, mate reverse).
  lines <- c(sam_lines("a", "txP", 11), sam_lines("b", "txS", 21, flag = 4L),
             sam_lines("c", "txS", 21, flag = 4L + 1L + 32L + 8L))
  aln <- write_alignment_lines(lines)
  for (threads in c(1L, 3L)) {
    res <- annotateByAlignment(fasta, aln, ann, "sam", threads = threads)
    expect_identical(res$loctype, c("exon", "intragenic", "intragenic"))
    hits <- annotateByAlignment(fasta, aln, ann, "sam", as = "hits", threads = threads)
    expect_identical(hits$probename[!is.na(hits$txname)], "a")
  }
  # The mapped copy of the same record is a hit.
  mapped <- write_alignment_lines(c(lines[1], sam_lines("b", "txS", 21)))
  expect_identical(annotateByAlignment(fasta, mapped, ann, "sam")$loctype,
                   c("exon", "exon", "intragenic"))
})

test_that("the checks read a named pipe's first lines without losing them", {
  # The pipe holds the SAM records each time: as alignments under the wrong
  # layout and the right one, and as the probe file.
  skip_on_os("windows")
  skip_if_not_installed("callr")
  skip_if(Sys.which("mkfifo") == "", "no mkfifo")
  f <- misread_inputs()
  run <- function(probes, aln, format) {
    fifo <- tempfile("aln-")
    stopifnot(system2("mkfifo", fifo) == 0L)
    on.exit(unlink(fifo), add = TRUE)
    # A child process, so that a reader left waiting on the pipe cannot hang
    # the tests; the writer runs beside it.
    callr::r(function(fifo, from, probes, aln, format, ann) {
      system2("sh", c("-c", shQuote(paste("cat", shQuote(from), ">", shQuote(fifo)))), wait = FALSE)
      probes <- if (identical(probes, "fifo")) fifo else probes
      aln <- if (identical(aln, "fifo")) fifo else aln
      tryCatch(as.data.frame(Vantrel::annotateByAlignment(probes, aln, ann, format)),
               error = function(e) conditionMessage(e))
    }, args = list(fifo, f$sam, probes, aln, format, tiny_alignment_annotation()), timeout = 60)
  }
  expect_match(run(f$fasta, "fifo", "bowtie"), "looks like SAM (records of 11", fixed = TRUE)
  expect_match(run("fifo", f$fasta, "sam"), "are the probe and alignment files swapped?", fixed = TRUE)
  expect_identical(run(f$fasta, "fifo", "sam")$locnum, c("P1", "S1"))
})
