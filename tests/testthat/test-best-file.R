# annotateFile(as = "best") against annotateByLocation(as = "best") on the
# whole file: the same rows, cell for cell, in input order, for every chunk
# size and thread count.

test_that("a file's best rows are those of one call on its probes, every chunk and thread count", {
  ann <- readAnnotation(shipped_gtf())
  files <- list(
    shipped = system.file("extdata", "probes.tsv", package = "Vantrel"),
    bed = write_probe_file(probe_lines_near(ann, 400), "best.bed"),
    bedgz = write_probe_file(probe_lines_near(ann, 400, seed = 8), "best.bed.gz", gzip = TRUE))
  options <- list(
    list(),
    list(priority = "peaks", promoterBins = c(500, 1000, 1500), nearest = TRUE),
    list(priority = c("CDS", "3'UTR", "promotor", "extended", "intron"), anchor = "centre",
         rule = "overlap", strandSpecific = FALSE))
  cases <- expand.grid(file = names(files), option = seq_along(options), chunk = c(7, 1e6),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    label <- paste(names(case), case, sep = "=", collapse = " ")
    path <- files[[case$file]]
    args <- c(options[[case$option]], list(as = "best"))
    want <- suppressWarnings(do.call(annotateByLocation, c(list(readProbes(path), ann), args)))
    outs <- c(tempfile(fileext = ".tsv.gz"), tempfile(fileext = ".tsv.gz"))
    for (threads in 1:2) {
      res <- suppressWarnings(do.call(annotateFile, c(
        list(path, ann, outs[threads], chunkSize = case$chunk, threads = threads,
             progress = FALSE), args)))
      expect_identical(attr(res, "rows"), as.numeric(nrow(want)), label = label)
    }
    expect_identical(readBin(outs[2], "raw", file.size(outs[2])),
                     readBin(outs[1], "raw", file.size(outs[1])), label = label)
    got <- read_stream_result(outs[1])
    text <- result_as_file_text(want)
    cols <- seq(ncol(got) - ncol(text) + 1L, ncol(got))
    expect_identical(names(got)[cols], names(text), label = label)
    expect_identical(got[cols], text, label = label)
  }
  # The probes meet the classes that make the rows differ by priority.
  b <- annotateByLocation(readProbes(files$bed), ann, as = "best", priority = "peaks",
                          promoterBins = c(500, 1000, 1500))
  expect_true(all(c("5'UTR", "3'UTR", "exon", "intron", "downstream") %in% b$class))
  expect_true(sum(startsWith(as.character(b$class), "promotor (")) > 0)
})

test_that("annotateFile(as = \"best\") writes each probe's own input line before its row", {
  ann <- readAnnotation(shipped_gtf())
  lines <- probe_lines_near(ann, 50)
  bed <- write_probe_file(c("# comment", lines), "lead.bed")
  out <- tempfile(fileext = ".tsv")
  annotateFile(bed, ann, out, as = "best", chunkSize = 9, progress = FALSE)
  got <- read_stream_result(out)
  expect_identical(do.call(paste, c(got[1:6], sep = "\t")), lines)
  expect_identical(names(got)[1:8], c("chrom", "chromStart", "chromEnd", "name", "score",
                                      "probe_strand", "probename", "chr"))
  expect_error(annotateFile(bed, ann, out, as = "bestGRanges"),
               "`as` must be \"data.frame\", \"hits\" or \"best\"")
})

test_that("best rows from BiocParallel workers are the file of one session", {
  skip_if_not_installed("BiocParallel")
  ann <- readAnnotation(shipped_gtf())
  bed <- write_probe_file(probe_lines_near(ann, 120, seed = 4), "workers.bed")
  files <- c(tempfile(fileext = ".tsv"), tempfile(fileext = ".tsv"))
  args <- list(bed, ann, as = "best", priority = "peaks", chunkSize = 25, progress = FALSE)
  do.call(annotateFile, c(args, list(output = files[1])))
  # The session writes best rows in the engine, while the workers make them
  # in R: local workers get the word that a run without them is faster.
  expect_warning(do.call(annotateFile, c(args, list(output = files[2],
                                                    BPPARAM = BiocParallel::SerialParam()))),
                 "`BPPARAM`: the workers are all on this machine")
  expect_identical(readLines(files[2]), readLines(files[1]))
})
