# Compressed input cut short is an error naming the file on every path that
# reads it, never a shorter result; complete files in the same forms still
# read whole. Fixtures: helper-truncated.R.

cut_message <- function(expr) {
  tryCatch({
    force(expr)
    "no error"
  }, error = function(e) conditionMessage(e))
}

test_that("a probe file cut short is an error on the file path and in readProbes(), with no output", {
  ann <- yeast_annotation()
  files <- truncated_files(yeast_bed_lines(), "probes.bed.gz")
  for (case in names(files)) {
    path <- files[[case]]
    shown <- paste0(basename(path), " is cut short")
    by_threads <- vapply(c(1L, 4L), function(threads) {
      out <- file.path(tempfile("out-"), "result.tsv")
      dir.create(dirname(out))
      msg <- cut_message(annotateFile(path, ann, out, threads = threads, progress = FALSE))
      expect_match(msg, shown, fixed = TRUE, label = paste(case, threads, "threads"))
      expect_identical(list.files(dirname(out), all.files = TRUE, no.. = TRUE), character(),
                       label = paste(case, threads, "threads: the output folder"))
      msg
    }, character(1))
    expect_identical(by_threads[2], by_threads[1], label = paste(case, ": 4 threads against 1"))
    expect_match(cut_message(readProbes(path)), paste0("`file`: .*", shown), label = case)
  }
})

test_that("complete gzip and BGZF probe files read whole on every path", {
  ann <- yeast_annotation()
  lines <- yeast_bed_lines(3000L)
  plain <- write_probe_file(lines, "probes.bed")
  bgzf <- write_bgzf_lines(lines, tempfile(fileext = ".bed.gz"))
  # Two gzip members one after the other, as `cat a.gz b.gz` makes.
  halves <- split(lines, rep(1:2, each = 1500L))
  members <- vapply(halves, function(h) write_probe_file(h, "half.bed.gz", gzip = TRUE), "")
  two <- tempfile(fileext = ".bed.gz")
  writeBin(unlist(lapply(members, function(m) readBin(m, "raw", file.size(m)))), two)
  want_probes <- readProbes(plain)
  want_out <- tempfile(fileext = ".tsv")
  annotateFile(plain, ann, want_out, progress = FALSE)
  for (path in c(bgzf, two)) {
    expect_identical(readProbes(path), want_probes, label = basename(path))
    for (threads in c(1L, 4L)) {
      out <- tempfile(fileext = ".tsv")
      annotateFile(path, ann, out, threads = threads, progress = FALSE, format = "bed")
      expect_identical(readLines(out), readLines(want_out), label = paste(basename(path), threads))
    }
  }
})

test_that("a probe file cut short read from a FIFO is an error on every thread count", {
  skip_without_fifos()
  skip_if_not_installed("callr")
  files <- truncated_files(yeast_bed_lines(), "probes.bed.gz")
  got <- callr::r(function(files, ann) {
    lapply(files, function(path) {
      vapply(c(1L, 4L), function(threads) {
        fifo <- tempfile("fifo-")
        system2("mkfifo", fifo)
        system2("sh", c("-c", shQuote(paste("cat", shQuote(path), ">", shQuote(fifo)))), wait = FALSE)
        out <- tempfile(fileext = ".tsv")
        msg <- tryCatch({
          Vantrel::annotateFile(fifo, ann, out, threads = threads, format = "bed", progress = FALSE)
          "no error"
        }, error = function(e) conditionMessage(e))
        paste(msg, if (file.exists(out)) "(output written)" else "")
      }, character(1))
    })
  }, args = list(files, yeast_annotation()), timeout = 120)
  for (case in names(got)) {
    expect_match(got[[case]], "^\\S*fifo-\\S* is cut short.*: [^(]*$", label = case)
    said <- sub("^\\S+ ", "", got[[case]])
    expect_identical(said[2], said[1], label = paste(case, ": 4 threads against 1"))
  }
})

test_that("an annotation file cut short is an error naming it", {
  files <- truncated_files(readLines(yeast_file("transcripts.gtf")), "transcripts.gtf.gz")
  for (case in names(files)) {
    expect_error(readAnnotation(files[[case]]), "`file` transcripts.gtf.gz is cut short",
                 fixed = TRUE, label = case)
  }
})

test_that("alignment files cut short are errors naming them: SAM in gzip or BGZF, BAM, CRAM", {
  skip_without_samtools()
  ann <- yeast_annotation()
  fasta <- yeast_file("probes.fa")
  sam <- truncated_files(readLines(yeast_file("probes.sam")), "probes.sam.gz")
  ref <- tempfile(fileext = ".fa")
  file.copy(yeast_file("transcripts.fa"), ref)
  cram <- records_file(yeast_file("probes.sam"), ref, "cram")
  cram_bytes <- readBin(cram, "raw", file.size(cram))
  bam <- yeast_file("probes.bam")
  bam_bytes <- readBin(bam, "raw", file.size(bam))
  bam_starts <- bgzf_block_starts(bam_bytes)
  cases <- c(
    lapply(sam, function(path) list(path, "sam")),
    list(
      "BAM without its end-of-file block" =
        list(write_cut(bam_bytes, length(bam_bytes) - 28L, "probes.bam"), "bam"),
      "BAM cut inside its last block" =
        list(write_cut(bam_bytes, bam_starts[length(bam_starts) - 1L] + 40L, "probes.bam"), "bam"),
      # CRAM 3's end-of-file container is its last 38 bytes.
      "CRAM without its end-of-file container" =
        list(write_cut(cram_bytes, length(cram_bytes) - 38L, "probes.cram"), "cram")
    )
  )
  for (case in names(cases)) {
    path <- cases[[case]][[1]]
    for (threads in c(1L, 2L)) {
      msg <- cut_message(annotateByAlignment(fasta, path, ann, cases[[case]][[2]], threads = threads))
      expect_match(msg, paste0("alignment file '", path, "' is cut short"), fixed = TRUE,
                   label = paste(case, threads, "threads"))
    }
  }
})

test_that("a BAM or CRAM cut short read from a FIFO is an error", {
  skip_without_fifos()
  skip_without_samtools()
  skip_if_not_installed("callr")
  ref <- tempfile(fileext = ".fa")
  file.copy(yeast_file("transcripts.fa"), ref)
  cram <- records_file(yeast_file("probes.sam"), ref, "cram")
  cram_bytes <- readBin(cram, "raw", file.size(cram))
  bam_bytes <- readBin(yeast_file("probes.bam"), "raw", file.size(yeast_file("probes.bam")))
  files <- c(bam = write_cut(bam_bytes, length(bam_bytes) - 28L, "probes.bam"),
             cram = write_cut(cram_bytes, length(cram_bytes) - 38L, "probes.cram"))
  got <- callr::r(function(files, fasta, ann) {
    vapply(files, function(path) {
      fifo <- tempfile("fifo-")
      system2("mkfifo", fifo)
      system2("sh", c("-c", shQuote(paste("cat", shQuote(path), ">", shQuote(fifo)))), wait = FALSE)
      tryCatch({
        Vantrel::annotateByAlignment(fasta, fifo, ann, "sam")
        "no error"
      }, error = function(e) conditionMessage(e))
    }, character(1))
  }, args = list(files, yeast_file("probes.fa"), yeast_annotation()), timeout = 60)
  expect_match(got[["bam"]], "fifo-.* is cut short after record 30: its end-of-file block is missing")
  expect_match(got[["cram"]], "fifo-.* is cut short after record 30: its end-of-file container is missing")
})

test_that("200 failing BAM and CRAM calls leave no descriptor open", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_without_samtools()
  skip_if_not_installed("callr")
  ref <- tempfile(fileext = ".fa")
  file.copy(yeast_file("transcripts.fa"), ref)
  cram <- records_file(yeast_file("probes.sam"), ref, "cram")
  short_ref <- tempfile(fileext = ".fa")
  writeLines(readLines(ref)[1:2], short_ref)
  bam_bytes <- readBin(yeast_file("probes.bam"), "raw", file.size(yeast_file("probes.bam")))
  no_eof <- write_cut(bam_bytes, length(bam_bytes) - 28L, "probes.bam")
  got <- callr::r(function(no_eof, cram, short_ref, fasta, ann, count) {
    fail <- function() {
      for (i in 1:100) {
        try(Vantrel::annotateByAlignment(fasta, no_eof, ann, "bam"), silent = TRUE)
        try(Vantrel::annotateByAlignment(fasta, cram, ann, "cram", as = "hits",
                                         reference = short_ref), silent = TRUE)
      }
    }
    fail()  # the first calls may open what stays open for good (shared libraries)
    before <- count()
    fail()
    c(before = before, after = count())
  }, args = list(no_eof, cram, short_ref, yeast_file("probes.fa"), yeast_annotation(),
                 open_descriptors), timeout = 120)
  expect_identical(got[["after"]], got[["before"]])
})
