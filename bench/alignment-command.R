# `vantrel alignment` end to end, two installed builds side by side: the
# 5-hits-per-probe SAM file of alignment.R (VANTREL_BENCH_N probes, 50-bp,
# mm10 transcripts, style exon-only) against a saved annotation, per probe
# and per hit, to .tsv.gz, on 1 and 4 threads. Each form's runs alternate
# between the builds (R's start, the annotation read, the run and the write
# all count); the decompressed files of the two builds are compared.
#
#   VANTREL_BENCH_LIBS=/tmp/lib-before:/tmp/lib-after Rscript bench/alignment-command.R
#   (VANTREL_BENCH_N=200000 by default; VANTREL_BENCH_RUNS=3 runs per build)
#
# Needs: Vantrel (and optparse) installed in each library; data.table;
# Debian's drop-seq-testdata (mm10.reduced.gtf.gz). The files go to
# tempdir().

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table", "optparse"))
suppressPackageStartupMessages(library(Vantrel))
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "200000"))
runs <- as.integer(Sys.getenv("VANTREL_BENCH_RUNS", "3"))
libs <- strsplit(Sys.getenv("VANTREL_BENCH_LIBS", .libPaths()[1L]), ":", fixed = TRUE)[[1L]]

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
files <- alignment_bench_files(ann, n, 5L)
saved <- tempfile(fileext = ".rds")
saveAnnotation(ann, saved)

# One run of the build in `lib`: its seconds, and the md5 of the
# decompressed output.
run_cli <- function(lib, hits, threads) {
  out <- tempfile(fileext = ".tsv.gz")
  on.exit(unlink(out))
  tool <- file.path(lib, "Vantrel", "bin", "vantrel")
  args <- c(tool, "alignment", "-q", "-f", files$fasta, "-s", files$sam, "--format", "sam",
            "--style", "exon-only", "-a", saved, "-o", out, "--threads", threads,
            if (hits) "--hits")
  env <- paste0("R_LIBS=", lib)
  s <- seconds(status <- system2(file.path(R.home("bin"), "Rscript"), shQuote(args), env = env))
  if (!identical(status, 0L)) stop("vantrel failed in ", lib)
  md5 <- system2("sh", c("-c", shQuote(paste("gzip -dc", shQuote(out), "| md5sum"))),
                 stdout = TRUE)
  list(seconds = s, md5 = md5)
}

rows <- list()
for (hits in c(FALSE, TRUE)) {
  for (threads in c(1L, 4L)) {
    t <- matrix(NA_real_, runs, length(libs), dimnames = list(NULL, libs))
    md5 <- character(length(libs))
    for (r in seq_len(runs)) {
      for (k in seq_along(libs)) {
        got <- run_cli(libs[k], hits, threads)
        t[r, k] <- got$seconds
        md5[k] <- got$md5
      }
    }
    med <- apply(t, 2, stats::median)
    row <- data.frame(rows = if (hits) "per hit" else "per probe", threads = threads,
                      check.names = FALSE)
    for (k in seq_along(libs)) {
      row[[paste0(basename(libs[k]), " (s)")]] <- fmt(med[k])
      row[[paste0(basename(libs[k]), " runs")]] <- paste(fmt(t[, k]), collapse = "/")
    }
    row[["same bytes"]] <- length(unique(md5)) == 1L
    rows[[length(rows) + 1L]] <- row
  }
}
unlink(c(files$fasta, files$sam, saved))

cat(sprintf("\n%s probes, %s SAM lines, style exon-only; %d cores, load %s\n",
            format(n, big.mark = ","), format(files$lines, big.mark = ","),
            parallel::detectCores(), paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
print_table(do.call(rbind, rows))
cat("(medians of", runs, "runs per build, the builds in turn; output .tsv.gz)\n")
