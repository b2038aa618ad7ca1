# Outputs replaced whole or not at all: a symlink's file, the index beside a
# .gz, saved annotations, a full disk, runs ended by a signal, workers of
# a session that is killed.

test_that("a symlink's file is replaced whole: a failed run leaves it as it was", {
  dev <- scratch_folder()
  elsewhere <- scratch_folder()
  good <- file.path(dev, "good.bed")
  writeLines(shipped_probe_lines(60), good)
  bad <- file.path(dev, "bad.bed")
  writeLines(c(shipped_probe_lines(50), "1\t5"), bad)
  ann <- read_quietly(shipped_gtf())
  want <- readLines(annotateFile(good, ann, file.path(dev, "want.tsv"), progress = FALSE))
  cases <- list(
    list(label = "absolute link", target = file.path(elsewhere, "t.tsv"), to = function(t) t),
    list(label = "relative link", target = file.path(dev, "t2.tsv"), to = basename),
    list(label = "link to a link", target = file.path(elsewhere, "t3.tsv.gz"), to = function(t) {
      hop <- file.path(elsewhere, "hop.tsv.gz")
      file.symlink(t, hop)
      hop
    }))
  for (case in cases) {
    writeLines("the previous result", case$target)
    link <- file.path(dev, paste0("link-", basename(case$target)))
    file.symlink(case$to(case$target), link)
    for (chunk in c(7, 1e6)) {
      expect_error(annotateFile(bad, ann, link, chunkSize = chunk, progress = FALSE),
                   "line 51 of .* has 2 field", label = case$label)
      expect_identical(readLines(case$target), "the previous result", label = case$label)
    }
    annotateFile(good, ann, link, progress = FALSE)
    expect_identical(Vantrel:::path_kind(link), "symlink", label = case$label)
    con <- gzfile(case$target)
    expect_identical(readLines(con), want, label = case$label)
    close(con)
  }
  # A link whose file is not there yet gets it.
  dangling <- file.path(dev, "dangling.tsv")
  file.symlink(file.path(elsewhere, "new.tsv"), dangling)
  annotateFile(good, ann, dangling, progress = FALSE)
  expect_identical(readLines(file.path(elsewhere, "new.tsv")), want)
  # No part file stays in either folder.
  expect_false(any(grepl("\\.part-", c(other_files(dev, character()),
                                        other_files(elsewhere, character())))))
})

test_that("a .gz replaced without an index loses the stale one; with one, gets its own", {
  dev <- scratch_folder()
  lines <- c("chr1\t99\t120\ta", "chr1\t1049\t1070\tb", "chr2\t21999\t22010\td")
  sorted <- file.path(dev, "sorted.bed")
  writeLines(lines, sorted)
  other <- file.path(dev, "other.bed")
  writeLines(c("chr1\t1049\t1070\tb", "chr1\t99\t120\ta"), other)
  bad <- file.path(dev, "bad.bed")
  writeLines(c(lines, "chr1\t5"), bad)
  out <- file.path(dev, "r.tsv.gz")
  tbi <- paste0(out, ".tbi")
  run <- function(input, ...) {
    suppressWarnings(annotateFile(input, tiny_annotation(), out, progress = FALSE,
                                  seqlevelsStyle = "asis", ...))
  }
  for (chunk in c(1, 100)) {
    run(sorted, index = TRUE, chunkSize = chunk)
    first <- readBin(tbi, "raw", file.size(tbi))
    # A failed run leaves the file and its index as they were.
    expect_error(run(bad, index = TRUE, chunkSize = chunk), "line 4 of")
    expect_identical(readBin(tbi, "raw", file.size(tbi)), first)
    # Replaced without an index (not asked, or the rows out of order), or
    # by the alignment path's writer: no index of the older rows stays.
    writeLines("stale", paste0(out, ".csi"))
    run(other, chunkSize = chunk)
    expect_false(file.exists(tbi), label = chunk)
    expect_false(file.exists(paste0(out, ".csi")), label = chunk)
    run(sorted, index = TRUE, chunkSize = chunk)
    expect_warning(annotateFile(other, tiny_annotation(), out, progress = FALSE, index = TRUE,
                                chunkSize = chunk, seqlevelsStyle = "asis"),
                   "no index written")
    expect_false(file.exists(tbi), label = chunk)
    run(sorted, index = TRUE, chunkSize = chunk)
    Vantrel:::write_table_file(data.frame(a = "x"), out)
    expect_false(file.exists(tbi), label = chunk)
  }
  expect_setequal(other_files(dev, character()), c("sorted.bed", "other.bed", "bad.bed", "r.tsv.gz"))
  skip_if(!nzchar(Sys.which("tabix")), "tabix is not on the PATH")
  run(other)
  run(sorted, index = TRUE)
  got <- processx::run("tabix", c(out, "chr1:1-2000"))$stdout
  expect_length(strsplit(got, "\n")[[1]], 2L)
})

test_that("saveAnnotation() replaces a file, or a symlink's file, only with a whole one", {
  ann <- read_quietly(shipped_gtf())
  dev <- scratch_folder()
  target <- file.path(dev, "ann.rds")
  link <- file.path(dev, "link.rds")
  writeLines("the previous annotation", target)
  file.symlink(target, link)
  saveAnnotation(ann, link)
  expect_identical(Vantrel:::path_kind(link), "symlink")
  expect_identical(loadAnnotation(target), ann)
  expect_setequal(other_files(dev, character()), c("ann.rds", "link.rds"))
  expect_error(saveAnnotation(ann, dev), "`file` must be a file; .* is a folder")

  disk <- small_disk("256k")
  skip_if(is.null(disk), "no tmpfs can be mounted here")
  on.exit(unmount_disk(disk), add = TRUE)
  kept <- file.path(disk, "ann.rds")
  writeLines("the previous annotation", kept)
  # More than the disk holds.
  big <- ann
  set.seed(3)
  big$source <- paste(sample(c(letters, 0:9), 2e6, replace = TRUE), collapse = "")
  expect_error(saveAnnotation(big, kept), "`file` could not be written")
  expect_identical(readLines(kept), "the previous annotation")
  expect_identical(other_files(disk, character()), "ann.rds")
})

test_that("a full disk is named as such on every thread count, and leaves no part file", {
  skip_on_os("windows")
  disk <- small_disk("1m")
  skip_if(is.null(disk), "no tmpfs can be mounted here")
  on.exit(unmount_disk(disk), add = TRUE)
  dev <- scratch_folder()
  bed <- file.path(dev, "p.bed")
  writeLines(shipped_probe_lines(100000), bed)
  ann <- read_quietly(shipped_gtf())
  for (name in c("r.tsv", "r.tsv.gz")) {
    for (threads in c(1L, 4L)) {
      out <- file.path(disk, name)
      writeLines("the previous result", out)
      expect_error(annotateFile(bed, ann, out, threads = threads, progress = FALSE),
                   paste0("`output`: cannot write to ", out, ": No space left on device"),
                   fixed = TRUE, label = paste(name, threads))
      expect_identical(readLines(out), "the previous result")
      expect_identical(other_files(disk, character()), name)
      unlink(out)
    }
  }
})

test_that("SIGTERM, SIGHUP and Ctrl-C end the command line by the signal and remove its part file", {
  skip_without_command_line()
  skip_on_os("windows")
  dev <- scratch_folder()
  out <- file.path(dev, "result.tsv.gz")
  writeLines("the previous result", out)
  lines <- paste0(paste(shipped_probe_lines(20000), collapse = "\n"), "\n")
  for (sig in c(TERM = tools::SIGTERM, HUP = tools::SIGHUP, INT = tools::SIGINT)) {
    # The input comes from a pipe that stays open: the run waits in a read
    # when the signal comes.
    p <- start_vantrel("location", "-q", "-p", "-", "--probe-format", "bed", "-a", shipped_gtf(),
                       "-o", out, dir = dev, stdin = "|")
    p$write_input(lines)
    expect_true(wait_for_part(dev, p), label = sig)
    p$signal(sig)
    status <- finish(p)
    expect_identical(status, -as.integer(sig), label = sig)
    expect_identical(readLines(out), "the previous result", label = sig)
    expect_setequal(other_files(dev, character()), c("result.tsv.gz", "child.out", "child.err"))
  }
})

test_that("no file read is the output: probes, annotation, alignments, regions, through links", {
  skip_without_command_line()
  dev <- scratch_folder()
  gtf <- file.path(dev, "ann.gtf.gz")
  file.copy(shipped_gtf(), gtf)
  probes <- file.path(dev, "p.bed")
  writeLines(shipped_probe_lines(20), probes)
  regions <- file.path(dev, "r.bed")
  writeLines("1\t100\t200\tr", regions)
  link <- file.path(dev, "link.gtf.gz")
  file.symlink(gtf, link)
  fasta <- file.path(dev, "probes.fa")
  sam <- file.path(dev, "probes.sam")
  file.copy(yeast_file("probes.fa"), fasta)
  file.copy(yeast_file("probes.sam"), sam)
  before <- tools::md5sum(c(gtf, probes, regions, fasta, sam))
  cases <- list(
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", gtf), flag = "--annotation"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", link), flag = "--annotation"),
    list(args = c("location", "-q", "-p", probes, "-a", link, "-o", probes), flag = "--probes"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", regions,
                  "--regions", paste0("enh=", regions)), flag = "--regions"),
    list(args = c("alignment", "-q", "-f", fasta, "-s", sam, "-a", gtf, "-o", gtf),
         flag = "--annotation"),
    list(args = c("alignment", "-q", "-f", fasta, "-s", sam, "-a", gtf, "-o", fasta),
         flag = "--fasta"),
    list(args = c("alignment", "-q", "-f", fasta, "-s", sam, "-a", gtf, "-o", sam),
         flag = "--alignments"))
  for (case in cases) {
    got <- run_vantrel(case$args)
    label <- paste(case$args, collapse = " ")
    expect_identical(got$status, 1L, label = label)
    expect_match(got$stderr, paste0("`--output` must not be the `", case$flag, "` file"),
                 fixed = TRUE, label = label)
  }
  expect_identical(tools::md5sum(c(gtf, probes, regions, fasta, sam)), before)
  # annotateFile() refuses a file of `regions` too.
  expect_error(annotateFile(probes, read_quietly(gtf), regions, regions = list(enh = regions),
                            progress = FALSE),
               "`output` must not be the `regions` file")
})

test_that("BiocParallel workers on this machine end when their session is killed", {
  skip_if_not_installed("BiocParallel")
  skip_if_not_installed("callr")
  skip_without_fifos()
  skip_if_not(file.exists("/proc/self/stat"), "no /proc")
  for (kind in c("multicore", "snow")) {
    dev <- scratch_folder()
    fifo <- make_fifo(file.path(dev, "probes.bed"))
    writeLines(shipped_probe_lines(2000), file.path(dev, "lines.bed"))
    pids <- file.path(dev, "workers")
    child <- callr::r_bg(function(kind, fifo, out, gtf, pids) {
      ann <- suppressMessages(Vantrel::readAnnotation(gtf))
      p <- if (kind == "multicore") BiocParallel::MulticoreParam(2) else BiocParallel::SnowParam(2)
      BiocParallel::bpstart(p)
      got <- BiocParallel::bplapply(1:4, function(i) {
        Sys.sleep(0.3)
        Sys.getpid()
      }, BPPARAM = p)
      writeLines(as.character(unique(unlist(got))), pids)
      Vantrel::annotateFile(fifo, ann, out, chunkSize = 100, progress = FALSE, BPPARAM = p,
                            format = "bed")
    }, list(kind, fifo, file.path(dev, "out.tsv"), shipped_gtf(), pids),
    libpath = .libPaths(), supervise = TRUE)
    # The lines, then the FIFO held open: the session waits for more while
    # the workers take their chunks (the results come back at the end).
    feed <- processx::process$new("sh", c("-c", "cat \"$1\"; sleep 60", "feed",
                                          file.path(dev, "lines.bed")), stdout = fifo)
    started <- FALSE
    for (i in 1:6000) {
      if (any(grepl("\\.part-", other_files(dev, character())))) {
        started <- TRUE
        break
      }
      if (!child$is_alive()) break
      Sys.sleep(0.01)
    }
    expect_true(started, label = kind)
    Sys.sleep(5)
    workers <- as.integer(readLines(pids))
    expect_true(length(workers) >= 1L && !any(workers == child$get_pid()), label = kind)
    child$kill()
    # A bounded wait for the workers to go; far longer than they need.
    for (i in 1:300) if (all(vapply(workers, process_gone, TRUE))) break else Sys.sleep(0.1)
    expect_true(all(vapply(workers, process_gone, TRUE)), label = kind)
    for (w in workers[!vapply(workers, process_gone, TRUE)]) tools::pskill(w, tools::SIGKILL)
    feed$kill()
  }
})
