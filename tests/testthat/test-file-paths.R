# The paths a pipeline gives annotateFile() and the command line: stdin and
# stdout, FIFOs, symlinks, devices, an output that must not be lost.

test_that("output into a FIFO, a symlink or a device is written in place, never removed", {
  skip_without_command_line()
  skip_without_fifos()
  dev <- scratch_folder()
  bed <- file.path(dev, "probes.bed")
  writeLines(shipped_probe_lines(2000), bed)
  gtf <- shipped_gtf()
  base <- file.path(dev, "base.tsv")
  expect_identical(run_vantrel("location", "-q", "-p", bed, "-a", gtf, "-o", base)$status, 0L)
  want <- readLines(base)
  expect_length(want, 2001L)

  # A FIFO: the reader gets every row, the FIFO stays.
  fifo <- make_fifo(file.path(dev, "out.fifo"))
  got <- file.path(dev, "from-fifo.tsv")
  reader <- processx::process$new("cat", fifo, stdout = got)
  writer <- start_vantrel("location", "-q", "-p", bed, "-a", gtf, "-o", fifo, dir = dev)
  expect_identical(finish(writer), 0L)
  expect_identical(finish(reader, 10), 0L)
  expect_identical(readLines(got), want)
  expect_identical(Vantrel:::path_kind(fifo), "fifo")

  # A symlink: its file gets the rows, the link stays a link.
  target <- file.path(dev, "target.tsv")
  writeLines("old", target)
  link <- file.path(dev, "link.tsv")
  file.symlink(target, link)
  expect_identical(run_vantrel("location", "-q", "-p", bed, "-a", gtf, "-o", link)$status, 0L)
  expect_identical(Vantrel:::path_kind(link), "symlink")
  expect_identical(readLines(target), want)

  # Standard output.
  out <- run_vantrel("location", "-q", "-p", bed, "-a", gtf, "-o", "-")
  expect_identical(out$status, 0L)
  expect_identical(out$stdout, want)

  # A full device, plain and compressed: a clear error, the device stays.
  skip_if(!file.exists("/dev/full"), "no /dev/full")
  for (name in c("full", "full.gz")) {
    full <- file.path(dev, name)
    file.symlink("/dev/full", full)
    got <- run_vantrel("location", "-q", "-p", bed, "-a", gtf, "-o", full)
    expect_identical(got$status, 1L, label = name)
    expect_identical(got$stderr,
                     paste0("vantrel location: `--output`: cannot write to ", full,
                            ": No space left on device"), label = name)
    expect_identical(Vantrel:::path_kind(full), "symlink")
  }
  expect_setequal(other_files(dev, character()),
                  c("probes.bed", "base.tsv", "out.fifo", "from-fifo.tsv", "target.tsv",
                    "link.tsv", "full", "full.gz", "child.out", "child.err"))
})

test_that("stdin, /dev/stdin and a FIFO are read once, every byte, the format told from the lines", {
  skip_without_command_line()
  skip_without_fifos()
  dev <- scratch_folder()
  # More than one read buffer of lines, and none named .bed.
  lines <- shipped_probe_lines(10000, seed = 11)
  plain <- file.path(dev, "probes")
  writeLines(lines, plain)
  zipped <- file.path(dev, "probes.gz.data")
  con <- gzfile(zipped, "w")
  writeLines(lines, con)
  close(con)
  gtf <- shipped_gtf()
  base <- file.path(dev, "base.tsv")
  expect_identical(run_vantrel("location", "-q", "-p", plain, "-a", gtf, "-o", base)$status, 0L)
  want <- readLines(base)
  expect_length(want, 10001L)

  cases <- list(
    list(label = "- from a plain stdin", args = c("-p", "-"), stdin = plain),
    list(label = "- from a gzip stdin", args = c("-p", "-"), stdin = zipped),
    list(label = "/dev/stdin, format given", args = c("-p", "/dev/stdin", "--probe-format", "bed"),
         stdin = plain)
  )
  for (case in cases) {
    out <- file.path(dev, "out.tsv")
    p <- start_vantrel("location", "-q", case$args, "-a", gtf, "-o", out, dir = dev,
                       stdin = case$stdin)
    expect_identical(finish(p), 0L, label = case$label)
    expect_identical(readLines(out), want, label = case$label)
  }
  # A FIFO, the format told from its first lines (it cannot be opened
  # twice), and a FIFO as the annotation.
  fifo <- make_fifo(file.path(dev, "probes.fifo"))
  ann_fifo <- make_fifo(file.path(dev, "annotation.fifo"))
  feed <- processx::process$new("sh", c("-c", sprintf("cat '%s' > '%s'", plain, fifo)))
  feed_ann <- processx::process$new("sh", c("-c", sprintf("cat '%s' > '%s'", gtf, ann_fifo)))
  out <- file.path(dev, "from-fifo.tsv")
  p <- start_vantrel("location", "-q", "-p", fifo, "-a", ann_fifo, "-o", out, dir = dev)
  expect_identical(finish(p), 0L)
  expect_identical(finish(feed, 10), 0L)
  expect_identical(finish(feed_ann, 10), 0L)
  expect_identical(readLines(out), want)
})

test_that("a failed or interrupted run leaves the previous file as it was and no other", {
  skip_without_command_line()
  dev <- scratch_folder()
  out <- file.path(dev, "result.tsv.gz")
  writeLines("the previous result", out)
  # A bad line late in the file, found after rows were written.
  bad <- file.path(dev, "bad.bed")
  writeLines(c(shipped_probe_lines(50), "1\t5"), bad)
  ann <- read_quietly(shipped_gtf())
  expect_error(annotateFile(bad, ann, out, chunkSize = 7, progress = FALSE),
               paste0("^`file`: line 51 of ", bad, " has 2 field"))
  expect_identical(readLines(out), "the previous result")
  expect_identical(other_files(dev, c("bad.bed", "result.tsv.gz")), character())

  # Ctrl-C in a long run of the command line, once it writes.
  skip_on_os("windows")
  big <- file.path(dev, "big.bed")
  writeLines(shipped_probe_lines(400000), big)
  p <- start_vantrel("location", "-q", "-p", big, "-a", shipped_gtf(), "-o", out,
                     "--chunk-size", "200", dir = dev)
  writing <- FALSE
  for (i in 1:3000) {
    if (any(grepl("^\\.result\\.tsv\\.gz\\.part-", other_files(dev, character())))) {
      writing <- TRUE
      break
    }
    if (!p$is_alive()) break
    Sys.sleep(0.01)
  }
  expect_true(writing)
  p$interrupt()
  status <- finish(p)
  expect_false(identical(status, 0L))
  expect_identical(readLines(out), "the previous result")
  expect_setequal(other_files(dev, character()),
                  c("bad.bed", "big.bed", "result.tsv.gz", "child.out", "child.err"))
})

test_that("input and output naming one file is an error, through links too", {
  dev <- scratch_folder()
  bed <- file.path(dev, "p.bed")
  writeLines(shipped_probe_lines(5), bed)
  ann <- read_quietly(shipped_gtf())
  link <- file.path(dev, "link.tsv")
  file.symlink(bed, link)
  for (out in c(bed, link, file.path(dev, ".", "p.bed"))) {
    expect_error(annotateFile(bed, ann, out, progress = FALSE),
                 "`output` must not be the input file", label = out)
  }
  expect_identical(readLines(bed), shipped_probe_lines(5))
  expect_error(annotateFile(bed, ann, dev, progress = FALSE), "`output` must be a file; .* is a folder")
})

test_that("a .gz output is BGZF, the same rows for any number of threads", {
  dev <- scratch_folder()
  bed <- file.path(dev, "p.bed")
  writeLines(shipped_probe_lines(3000), bed)
  ann <- read_quietly(shipped_gtf())
  plain <- annotateFile(bed, ann, file.path(dev, "r.tsv"), progress = FALSE)
  for (threads in c(1L, 3L)) {
    out <- annotateFile(bed, ann, file.path(dev, sprintf("r%d.tsv.gz", threads)),
                        progress = FALSE, threads = threads, chunkSize = 1000)
    head <- readBin(out, "raw", 16L)
    # gzip magic, the extra field flag, and BGZF's "BC" subfield.
    expect_identical(head[c(1:2, 13:14)], as.raw(c(0x1f, 0x8b, 0x42, 0x43)))
    expect_true(bitwAnd(as.integer(head[4]), 4L) == 4L)
    con <- gzfile(out)
    expect_identical(readLines(con), readLines(plain), label = threads)
    close(con)
  }
  # A BGZF input reads as its plain text.
  skip_if(!nzchar(Sys.which("bgzip")), "bgzip is not on the PATH")
  processx::run("bgzip", c("-k", bed))
  again <- annotateFile(paste0(bed, ".gz"), ann, file.path(dev, "again.tsv"), progress = FALSE,
                        threads = 2L)
  expect_identical(readLines(again), readLines(plain))
})

test_that("repeated IDs are counted over the whole file; a zero-length BED line is an insertion point", {
  lines <- c("chr1\t1049\t1070\tdup", "chr1\t1059\t1059\tins", "chr2\t21999\t22010\tdup",
             "chr1\t0\t0\tfirst", "chr4\t10099\t10120\tins")
  bed <- write_probe_file(lines, "points.bed")
  out <- tempfile(fileext = ".tsv")
  expect_warning(
    res <- do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows,
                                   list(chunkSize = 2, progress = FALSE))),
    "`probes` repeats 2 ID(s) (e.g. dup, ins)", fixed = TRUE)
  expect_identical(attr(res, "probes"), 5)
  # The point between bases 1059 and 1060 is those two bases; one before
  # the first base is base 1.
  probes <- readProbes(bed)
  expect_identical(probes$start, c(1050L, 1059L, 22000L, 1L, 10100L))
  expect_identical(probes$end, c(1070L, 1060L, 22010L, 1L, 10120L))
  want <- suppressWarnings(annotate_tiny(probes))
  got <- read_table_text(out)
  expect_identical(got[-(1:4)], as_table_text(want))
  # The output keeps the line's own 0-based positions.
  expect_identical(got$chromStart, c("1049", "1059", "21999", "0", "10099"))
  expect_identical(got$chromEnd, c("1070", "1059", "22010", "0", "10120"))
})

test_that("index = TRUE writes a tabix index of a sorted .gz output, and says why not otherwise", {
  dev <- scratch_folder()
  lines <- c("chr1\t99\t120\ta", "chr1\t1049\t1070\tb", "chr1\t1049\t1060\tc", "chr2\t21999\t22010\td",
             "chr4\t10099\t10120\te")
  bed <- file.path(dev, "sorted.bed")
  writeLines(lines, bed)
  out <- file.path(dev, "r.tsv.gz")
  for (chunk in c(1, 10)) {
    unlink(paste0(out, ".tbi"))
    suppressWarnings(annotateFile(bed, tiny_annotation(), out, chunkSize = chunk, index = TRUE,
                                  progress = FALSE))
    expect_true(file.exists(paste0(out, ".tbi")), label = chunk)
  }
  expect_identical(other_files(dev, character()), c("r.tsv.gz", "r.tsv.gz.tbi", "sorted.bed"))
  if (nzchar(Sys.which("tabix"))) {
    # The region holds the 0-based [1049, 1070) lines, not the one before.
    got <- processx::run("tabix", c(out, "chr1:1000-1100"))$stdout
    expect_identical(sub("\t.*", "", strsplit(got, "\n")[[1]]), c("chr1", "chr1"))
    expect_match(strsplit(got, "\n")[[1]], "^chr1\t1049\t10[67]0\t[bc]\t")
  }
  # Out of order: no index, a warning naming the first line out of order,
  # whatever the chunks.
  cases <- list(
    list(lines = lines[c(2, 1, 3:5)], why = "line 2 of .* \\(chr1:100\\) starts before the line above it"),
    list(lines = lines[c(1, 4, 2, 3, 5)], why = "line 3 of .* \\(chr1:1050\\) is on a chromosome that came earlier"))
  for (case in cases) {
    writeLines(case$lines, bed)
    for (chunk in c(1, 2, 10)) {
      unlink(paste0(out, ".tbi"))
      expect_warning(annotateFile(bed, tiny_annotation(), out, chunkSize = chunk, index = TRUE,
                                  progress = FALSE, seqlevelsStyle = "asis"),
                     paste0("no index written: the output is not sorted by position; ", case$why))
      expect_false(file.exists(paste0(out, ".tbi")))
    }
  }
  for (bad in c("-", file.path(dev, "r.tsv"))) {
    expect_error(annotateFile(bed, tiny_annotation(), bad, index = TRUE, progress = FALSE),
                 "`index` needs `output` to be a file whose name ends in .gz")
  }
})
