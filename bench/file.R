# annotateFile() on a BED file of N probes (gzip) against the mm10
# annotation, in a fresh Rscript as a pipeline would run it: wall time and
# the whole process's peak resident memory (GNU time), for a few sizes, to
# show that memory stays flat as the file grows. Sizes by
# VANTREL_BENCH_SIZES (default "1e6,4e6,1e7"); the chunk size by
# VANTREL_BENCH_CHUNK (default 1e6). Each size runs with the `threads`
# counts in VANTREL_BENCH_THREADS (default "1,8"), per probe and, for sizes
# up to VANTREL_BENCH_HITS_UPTO (default 1e7), per hit (`as = "hits"`).
# Then the throughput of one file of VANTREL_BENCH_WORKER_SIZE probes
# (default 4e6) on BiocParallel workers (MulticoreParam), for the counts in
# VANTREL_BENCH_WORKERS (default "1,2,4"; 1 is the plain call without
# workers), in the same run; and, beside it, where the time of the same
# work in memory goes (readProbes(), annotateByLocation(), the result
# written), step by step.
#
#   Rscript bench/file.R
#
# Needs: Vantrel installed; data.table; Debian's drop-seq-testdata; GNU time
# (/usr/bin/time). Writes only to a temporary folder.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
if (!file.exists("/usr/bin/time")) stop("this benchmark needs GNU time (/usr/bin/time)")
suppressPackageStartupMessages(library(Vantrel))

sizes <- as.numeric(strsplit(Sys.getenv("VANTREL_BENCH_SIZES", "1e6,4e6,1e7"), ",")[[1]])
chunk <- as.numeric(Sys.getenv("VANTREL_BENCH_CHUNK", "1e6"))
threads <- as.integer(strsplit(Sys.getenv("VANTREL_BENCH_THREADS", "1,8"), ",")[[1]])
hits_upto <- as.numeric(Sys.getenv("VANTREL_BENCH_HITS_UPTO", "1e7"))
work <- tempfile("bench-file-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
ann_file <- file.path(work, "mm10.rds")
saveRDS(ann, ann_file, compress = FALSE)

# The probes as BED lines, written in blocks of a million so that the
# generator's memory stays small too.
write_bed <- function(n, path) {
  plain <- sub("\\.gz$", "", path)
  done <- 0
  block <- 0L
  while (done < n) {
    m <- min(1e6, n - done)
    p <- make_probes(tables, m, seed = 20240601L + block)
    p$ID <- sprintf("p%09d", done + seq_len(m))
    data.table::fwrite(data.table::data.table(p$chr, p$start - 1L, p$end, p$ID, 0L, "+"),
                       plain, sep = "\t", col.names = FALSE, append = block > 0L)
    done <- done + m
    block <- block + 1L
  }
  system2("gzip", c("-1", "-f", shQuote(plain)))
}

# One annotateFile() run in a fresh Rscript: its wall time and the peak
# resident memory of the process (workers not counted).
run_file <- function(bed, out, workers = 1L, threads = 1L, as = "data.frame") {
  script <- file.path(work, "run.R")
  bp <- if (workers > 1L) sprintf(", BPPARAM = BiocParallel::MulticoreParam(%d)", workers) else ""
  writeLines(c(
    "suppressPackageStartupMessages(library(Vantrel))",
    sprintf("ann <- readRDS(%s)", deparse(ann_file)),
    sprintf("t <- system.time(suppressWarnings(annotateFile(%s, ann, %s, chunkSize = %.0f, progress = FALSE, threads = %d, as = %s%s)))",
            deparse(bed), deparse(out), chunk, threads, deparse(as), bp),
    "cat(t[['elapsed']], '\\n')"), script)
  log <- file.path(work, "time.log")
  res <- system2("/usr/bin/time", c("-v", "-o", shQuote(log), "Rscript", shQuote(script)),
                 stdout = TRUE)
  tv <- readLines(log)
  rss <- as.numeric(sub(".*: ", "", grep("Maximum resident set size", tv, value = TRUE))) / 1024
  c(wall = as.numeric(res[length(res)]), rss = rss)
}

rows <- list()
for (n in sizes) {
  bed <- file.path(work, "probes.bed.gz")
  write_bed(n, bed)
  out <- file.path(work, "result.tsv.gz")
  for (as in c("data.frame", if (n <= hits_upto) "hits")) for (th in threads) {
    got <- run_file(bed, out, threads = th, as = as)
    wall <- got[["wall"]]
    rss <- got[["rss"]]
    rows[[length(rows) + 1L]] <- data.frame(
      probes = format(n, big.mark = ",", scientific = FALSE), as = as, threads = th,
      `annotateFile (s)` = fmt(wall), `us per probe` = fmt(1e6 * wall / n, 2),
      `peak RSS, whole process (MB)` = fmt(rss, 0), check.names = FALSE)
  }
  unlink(c(bed, out))
}
cat(sprintf("\nannotateFile(), BED.gz in, TSV.gz out (per probe or per hit), mm10 (%d transcripts), chunks of %s\n",
            nrow(ann$transcripts), format(chunk, big.mark = ",", scientific = FALSE)))
print_table(do.call(rbind, rows))
cat("(a fresh Rscript per size: package load and reading the saved annotation included)\n")

# Where the time of the same work in memory goes: a million BED lines read
# into probes, annotated and written (gzip), each step timed in this
# session.
bed <- file.path(work, "probes.bed.gz")
write_bed(1e6, bed)
probes <- NULL
res <- NULL
steps <- c(
  `read into probes` = seconds(probes <- readProbes(bed)),
  annotate = seconds(res <- suppressWarnings(annotateByLocation(probes, ann))),
  `write BGZF, 1 thread` = seconds(Vantrel:::write_table_file(res, file.path(work, "one.tsv.gz"))),
  `write BGZF, 8 threads` = seconds(Vantrel:::write_table_file(res, file.path(work, "one.tsv.gz"), 8L)))
cat("\nIn memory: 1,000,000 BED lines, step by step (s)\n")
print_table(data.frame(step = names(steps), seconds = fmt(steps), check.names = FALSE))
rm(probes, res)
unlink(bed)

workers <- as.integer(strsplit(Sys.getenv("VANTREL_BENCH_WORKERS", "1,2,4"), ",")[[1]])
if (any(workers > 1L) && requireNamespace("BiocParallel", quietly = TRUE)) {
  n <- as.numeric(Sys.getenv("VANTREL_BENCH_WORKER_SIZE", "4e6"))
  bed <- file.path(work, "probes.bed.gz")
  write_bed(n, bed)
  out <- file.path(work, "result.tsv.gz")
  rows <- lapply(workers, function(w) {
    got <- run_file(bed, out, w)
    data.frame(workers = w, `annotateFile (s)` = fmt(got[["wall"]]),
               `probes per second` = format(round(n / got[["wall"]]), big.mark = ","),
               `main process peak RSS (MB)` = fmt(got[["rss"]], 0), check.names = FALSE)
  })
  cat(sprintf("\nannotateFile() on BiocParallel workers (MulticoreParam): %s probes, chunks of %s, %d cores\n",
              format(n, big.mark = ",", scientific = FALSE),
              format(chunk, big.mark = ",", scientific = FALSE), parallel::detectCores()))
  print_table(do.call(rbind, rows))
  cat("(1 worker: the plain call, chunks in the calling session)\n")
}
