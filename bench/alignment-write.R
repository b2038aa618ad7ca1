# Writing the alignment mode's result to a file, as `vantrel alignment`
# does: annotateByAlignment() on the 5M-line SAM file of alignment.R (1
# million 50-bp probes, 5 hits each, mm10 transcripts, style "exon-only"),
# then the frame written to .tsv.gz, per probe and per hit, on 1 and 8
# threads. Side by side in one run, each the median of 3 taken in turn: the
# writer as it was (every column made as R strings, then written), the
# writer of today (rows made as text in C++, lazy result columns from
# their cells' texts), and data.table::fwrite() of the same frame, what a
# user would otherwise write it with; then the command line end to end.
#
#   Rscript bench/alignment-write.R      (VANTREL_BENCH_N=200000 for fewer probes)
#
# Needs: Vantrel installed; data.table; Debian's drop-seq-testdata
# (mm10.reduced.gtf.gz); optparse for the command line figures (skipped
# without it). Installs nothing; the files go to tempdir().

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
suppressPackageStartupMessages(library(Vantrel))
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
files <- alignment_bench_files(ann, n, 5L)
out <- tempfile(fileext = ".tsv.gz")

annotate <- function(as, threads) {
  annotateByAlignment(files$fasta, files$sam, ann, format = "sam", style = "exon-only",
                      as = as, threads = threads)
}
# The writer as it was: every column as an R character vector, then the
# rows written from those strings.
write_as_it_was <- function(res, path, threads) {
  sink <- Vantrel:::file_sink(path, threads)
  on.exit(Vantrel:::engine_sink_close(sink, FALSE))
  Vantrel:::engine_sink_write_rows(sink, names(res), NULL, NULL, 0L)
  cols <- lapply(unclass(res), function(x) if (is.character(x)) x else as.character(x))
  Vantrel:::engine_sink_write_rows(sink, cols, NULL, NULL, 0L)
  Vantrel:::engine_sink_close(sink, TRUE)
}
writers <- list(
  `as it was (R strings)` = write_as_it_was,
  `today (text in C++)` = function(res, path, threads) Vantrel:::write_table_file(res, path, threads),
  `data.table::fwrite` = function(res, path, threads) {
    data.table::fwrite(res, path, sep = "\t", quote = FALSE, na = "NA", nThread = threads,
                       compress = "gzip", showProgress = FALSE)
  })

rows <- list()
same <- list()
for (as in c("data.frame", "hits")) {
  for (threads in c(1L, 8L)) {
    t_ann <- numeric()
    t_write <- matrix(NA_real_, 3, length(writers), dimnames = list(NULL, names(writers)))
    for (r in 1:3) {
      for (w in names(writers)) {
        # A fresh result for each write: the lazy cells of a written one
        # are made already.
        t_ann <- c(t_ann, seconds(res <- annotate(as, threads)))
        t_write[r, w] <- seconds(writers[[w]](res, out, threads))
        if (r == 1L && w != "data.table::fwrite") {
          same[[paste(as, threads, w)]] <- system2("sh", c("-c", shQuote(paste("gzip -dc", shQuote(out),
                                                                         "| md5sum"))), stdout = TRUE)
        }
        rm(res)
        invisible(gc())
      }
    }
    med <- apply(t_write, 2, stats::median)
    rows[[length(rows) + 1L]] <- data.frame(
      rows = if (as == "hits") "per hit" else "per probe", threads = threads,
      `annotate (s)` = fmt(stats::median(t_ann)),
      `write as it was (s)` = fmt(med[1]), `write today (s)` = fmt(med[2]),
      `fwrite (s)` = fmt(med[3]), `as it was / today` = fmt(med[1] / med[2], 1),
      `fwrite / today` = fmt(med[3] / med[2], 1),
      `annotate + write, as it was / today` = fmt((stats::median(t_ann) + med[1]) /
                                                    (stats::median(t_ann) + med[2]), 2),
      check.names = FALSE)
    cat(sprintf("%s, %d thread(s): writes %s\n", as, threads,
                paste(names(writers), apply(t_write, 2, function(x) paste(fmt(x), collapse = "/")),
                      collapse = "; ")))
  }
}
n_rows <- nrow(res <- annotate("hits", 8L))
rm(res)
invisible(gc())

# The command line end to end (R's start, the saved annotation read, the
# run, the write), per probe and per hit on 8 threads, median of 3.
t_cli <- NULL
if (requireNamespace("optparse", quietly = TRUE)) {
  saved <- tempfile(fileext = ".rds")
  saveAnnotation(ann, saved)
  tool <- system.file("bin", "vantrel", package = "Vantrel")
  cli <- function(hits) {
    args <- c(tool, "alignment", "-q", "-f", files$fasta, "-s", files$sam, "--format", "sam",
              "--style", "exon-only", "-a", saved, "-o", out, "--threads", "8", if (hits) "--hits")
    seconds(system2(file.path(R.home("bin"), "Rscript"), shQuote(args)))
  }
  t_cli <- c(stats::median(replicate(3, cli(FALSE))), stats::median(replicate(3, cli(TRUE))))
  unlink(saved)
}
unlink(c(files$fasta, files$sam, out))

cat(sprintf("\n%s probes, %s SAM lines, style exon-only; %s per-hit rows; %d cores, load %s\n",
            format(n, big.mark = ","), format(files$lines, big.mark = ","),
            format(n_rows, big.mark = ","), parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
print_table(do.call(rbind, rows))
cat("(medians of 3, taken in turn; each write of a fresh result, to .tsv.gz (BGZF; fwrite: gzip);\n",
    " annotate = annotateByAlignment() on the same threads)\n", sep = "")
keys <- names(same)
cat(sprintf("files of the two writers identical: %s\n",
            all(vapply(c("data.frame 1", "data.frame 8", "hits 1", "hits 8"), function(k) {
              length(unique(unlist(same[startsWith(keys, k)]))) == 1L &&
                identical(same[[paste(k, "as it was (R strings)")]],
                          same[[paste(sub(" [18]$", " 1", k), "as it was (R strings)")]])
            }, logical(1)))))
if (!is.null(t_cli)) {
  cat(sprintf("vantrel alignment, 8 threads, end to end: per probe %s s, per hit %s s\n",
              fmt(t_cli[1]), fmt(t_cli[2])))
}
