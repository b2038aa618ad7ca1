# Probes spread over the tiny reference (helper-annotation.R), some on a
# chromosome it lacks, as BED lines (0-based starts).
many_probe_lines <- function(n, seed = 3) {
  set.seed(seed)
  chr <- sample(c("chr1", "chr2", "chr3", "chr4", "chrZ"), n, replace = TRUE)
  start <- sample(1:27000, n, replace = TRUE)
  paste(chr, start - 1L, start + sample(0:30, n, replace = TRUE), sprintf("p%05d", seq_len(n)),
        0, sample(c("+", "-", "."), n, replace = TRUE), sep = "\t")
}

read_result <- function(path) {
  utils::read.delim(path, colClasses = "character", check.names = FALSE)
}

test_that("a file annotated chunk by chunk gives the rows of one call on the whole file", {
  lines <- c("track name=probes", many_probe_lines(1000))
  bed <- write_probe_file(lines, "probes.bed")
  whole <- suppressWarnings(annotate_tiny(readProbes(bed)))
  # Written out, the engine's "NA" for a gene the gene table lacks reads
  # back as NA.
  want <- as.data.frame(lapply(unclass(whole), function(x) {
    x <- as.character(x)
    x[x %in% "NA"] <- NA
    x
  }), stringsAsFactors = FALSE, check.names = FALSE)
  for (case in list(list(chunk = 1e6, out = "r.tsv"), list(chunk = 97, out = "r.tsv.gz"),
                    list(chunk = 1, out = "r.txt"))) {
    out <- file.path(tempdir(), case$out)
    expect_warning(
      res <- do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows,
                                     list(chunkSize = case$chunk, progress = FALSE))),
      "that `annotation` lacks", label = case$out)
    expect_identical(attr(res, "probes"), 1000, label = case$out)
    got <- read_result(out)
    expect_identical(got, want, label = paste(case$out, "chunks of", case$chunk))
    if (endsWith(case$out, ".gz")) {
      expect_identical(readBin(out, "raw", 2L), as.raw(c(0x1f, 0x8b)))
    }
  }
  # Per-hit rows: the probe numbers count across chunks.
  hits <- suppressWarnings(annotate_tiny(readProbes(bed), as = "hits", nearest = TRUE))
  want <- as.data.frame(lapply(unclass(hits), as.character), stringsAsFactors = FALSE,
                        check.names = FALSE)
  out <- file.path(tempdir(), "hits.tsv.gz")
  res <- suppressWarnings(do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows,
                                  list(chunkSize = 89, progress = FALSE, as = "hits",
                                       nearest = TRUE))))
  expect_identical(c(attr(res, "probes"), attr(res, "rows")), c(1000, nrow(hits)))
  expect_identical(read_result(out), want)
})

test_that("chunks on BiocParallel workers give the file of one session, warnings merged", {
  skip_if_not_installed("BiocParallel")
  bed <- write_probe_file(many_probe_lines(700, seed = 5), "workers.bed.gz", gzip = TRUE)
  run <- function(out, ...) {
    do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows,
                            list(chunkSize = 53, progress = FALSE, as = "hits", ...)))
  }
  one <- tempfile(fileext = ".tsv")
  expect_warning(run(one), "that `annotation` lacks")
  params <- list(serial = BiocParallel::SerialParam())
  if (.Platform$OS.type == "unix") params$forked <- BiocParallel::MulticoreParam(2L)
  for (name in names(params)) {
    out <- tempfile(fileext = ".tsv")
    seen <- character()
    res <- withCallingHandlers(run(out, BPPARAM = params[[name]]), warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_identical(readLines(out), readLines(one), label = name)
    expect_identical(list.files(dirname(out), "part", all.files = TRUE), character(), label = name)
    expect_identical(attr(res, "probes"), 700, label = name)
    expect_length(seen, 1L)
    expect_match(seen, "more chunk\\(s\\) warned alike", label = name)
  }
  # A table's chunks each start with its header; comment lines count for
  # no probe.
  tsv <- write_probe_file(c(probe_file_texts$tsv1, "# note", probe_file_texts$tsv1[-1]), "p.tsv")
  files <- c(tempfile(fileext = ".tsv"), tempfile(fileext = ".tsv"))
  for (k in 1:2) {
    # The IDs repeat in other chunks than their first: one warning over
    # the whole file.
    expect_warning(
      annotateFile(tsv, tiny_annotation(), files[k], chunkSize = 2, progress = FALSE, as = "hits",
                   BPPARAM = if (k == 2) BiocParallel::SerialParam()),
      "`probes` repeats 3 ID(s) (e.g. ex1, in;2, p3)", fixed = TRUE)
  }
  expect_identical(readLines(files[2]), readLines(files[1]))
  expect_error(run(one, BPPARAM = 2), "`BPPARAM` must be NULL or a BiocParallelParam")
  # A bad line found by a worker reads as it would without workers.
  bad <- write_probe_file(c(many_probe_lines(10), "chr1\t5"), "bad.bed")
  expect_error(annotateFile(bad, tiny_annotation(), one, chunkSize = 4, progress = FALSE,
                            BPPARAM = BiocParallel::SerialParam()),
               "^`file`: line 11 of .*bad.bed has 2 field")
})

test_that("a header line is written once; a tsv input keeps its header for every chunk", {
  tsv <- write_probe_file(c(probe_file_texts$tsv1, probe_file_texts$tsv1[-1]), "p.tsv")
  out <- tempfile(fileext = ".tsv")
  expect_warning(annotateFile(tsv, tiny_annotation(), out, chunkSize = 2, progress = FALSE),
                 "repeats 3 ID(s)", fixed = TRUE)
  got <- readLines(out)
  expect_identical(sum(startsWith(got, "probename\t")), 1L)
  expect_identical(read_result(out)$probename, rep(probe_file_probes()$ID, 2))
  empty <- write_probe_file("track name=none", "none.bed")
  annotateFile(empty, tiny_annotation(), out, progress = FALSE)
  expect_identical(nrow(read_result(out)), 0L)
  expect_match(readLines(out)[1], "^probename\tentrezid")
})

test_that("errors name the argument, or the file line counted across chunks", {
  bed <- write_probe_file(c(many_probe_lines(10), "chr1\t5"), "bad.bed")
  out <- tempfile(fileext = ".tsv")
  expect_error(annotateFile(bed, tiny_annotation(), out, chunkSize = 4, progress = FALSE),
               "line 11 of .*bad.bed has 2 field")
  good <- write_probe_file(many_probe_lines(3), "good.bed")
  cases <- list(
    list(args = list(chunkSize = 0), error = "`chunkSize` must be one whole number"),
    list(args = list(chunkSize = 2.5), error = "`chunkSize` must be one whole number"),
    list(args = list(output = good), error = "`output` must not be the input file"),
    list(args = list(as = "GRanges"), error = "`as` must be \"data.frame\" or \"hits\""),
    list(args = list(output = NA_character_), error = "`output` must be the path of one file"),
    list(args = list(output = file.path(tempfile(), "out.tsv")),
         error = "`output` must be in an existing folder"),
    list(args = list(style = "exons"), error = "`style` must be one of")
  )
  for (case in cases) {
    args <- utils::modifyList(list(input = good, annotation = tiny_annotation(), output = out,
                                   progress = FALSE), case$args)
    expect_error(do.call(annotateFile, args), case$error, label = case$error)
  }
})
