# From a genome GTF file to a written result, in fresh R sessions: writes a
# gzipped GTF of the mouse genome from the mm10 tables, then measures
#   0. that readAnnotation() gives the object the rtracklayer road gave
#      (identical(), when rtracklayer is installed);
#   1. readAnnotation() on it against data.table::fread() cutting the same
#      file into its nine columns on one thread, in this process;
#   2. a fresh Rscript that loads Vantrel and reads the file: its time and
#      its peak memory (max RSS from /usr/bin/time -v, package load included);
#   3. the whole road in a fresh Rscript, GTF to a written table of 1M
#      annotated probes: ours (readAnnotation, annotateByLocation, fwrite)
#      against GenomicRanges (makeTxDbFromGFF, exons/introns/promoters,
#      findOverlaps, a class per probe and gene, fwrite); time and max RSS;
#   4. saveAnnotation() once, then a fresh session that loads it and
#      annotates; in it and in one that reads the GTF instead, the first
#      annotation call against the next three on the same probes (also with
#      R's heap started large), with R's collection time of each.
# Every figure is the median of `--runs` runs (default 3), taken in turn.
#
#   Rscript bench/gtf.R [--gtf PATH] [--runs 3]
#     --gtf PATH   write the generated GTF there and keep it (reused when it
#                  exists); by default it goes to tempdir() and is removed
#   VANTREL_BENCH_N=100000 for fewer probes than the default million
#
# Needs: Vantrel installed; data.table, GenomicRanges, GenomicFeatures
# (rtracklayer for step 0); Debian's drop-seq-testdata (mm10.reduced.gtf.gz);
# /usr/bin/time (Debian package time). Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table", "GenomicRanges", "GenomicFeatures"))
if (!file.exists("/usr/bin/time")) stop("this benchmark needs /usr/bin/time (apt-get install time)")
suppressPackageStartupMessages({
  library(Vantrel)
  library(data.table)
})

arg_value <- function(name, default) {
  a <- commandArgs(TRUE)
  k <- match(name, a)
  if (is.na(k) || k == length(a)) default else a[[k + 1L]]
}
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))
runs <- as.integer(arg_value("--runs", "3"))
common <- normalizePath(file.path(bench_dir, "common.R"))
work <- tempfile("vantrel-gtf-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
gtf <- arg_value("--gtf", file.path(work, "mm10.gtf.gz"))

# The mm10 tables as an Ensembl-style GTF, one chromosome after the other:
# per gene a "gene" line, then per transcript a "transcript" line followed by
# its exons, exon_number counted from the 5' end and an exon_id made from it
# (the table has none).
write_mm10_gtf <- function(dt, path) {
  dt <- copy(dt)
  dt[, kind := match(annotationType, c("gene", "transcript", "exon"))]
  dt[, txkey := ifelse(kind == 1L, "", transcript_id)]
  setorder(dt, chr, gene_id, txkey, kind, start)
  ex <- dt$kind == 3L
  dt[ex, rank := ifelse(strand == "-", rev(seq_len(.N)), seq_len(.N)), by = transcript_id]
  biotype <- dt$transcriptType[dt$kind == 1L][match(dt$gene_id, dt$gene_id[dt$kind == 1L])]
  gene_part <- sprintf('gene_id "%s"; gene_name "%s"; gene_biotype "%s";', dt$gene_id,
                       dt$gene_name, biotype)
  tx_part <- ifelse(dt$kind == 1L, "", sprintf(' transcript_id "%s"; transcript_name "%s";',
                                               dt$transcript_id, dt$transcript_name))
  ex_part <- ifelse(ex, sprintf(' exon_number "%d"; exon_id "%s.e%d";', dt$rank,
                                dt$transcript_id, dt$rank), "")
  lines <- paste(dt$chr, "mm10bench", dt$annotationType, dt$start, dt$end, ".", dt$strand,
                 ".", paste0(gene_part, tx_part, ex_part), sep = "\t")
  fwrite(list(lines), path, quote = FALSE, col.names = FALSE, compress = "gzip")
  length(lines)
}

# Runs an R script in a fresh Rscript under /usr/bin/time -v; returns the
# numbers the script prints as "name=value" lines, the wall time of the
# whole process (R's start-up included) and its max RSS in MB.
fresh_run <- function(code, args = character(), env = character()) {
  script <- tempfile(fileext = ".R", tmpdir = work)
  writeLines(code, script)
  err <- tempfile(tmpdir = work)
  out <- system2("/usr/bin/time", c("-v", "Rscript", "--vanilla", script, args),
                 stdout = TRUE, stderr = err,
                 env = c(paste0("R_LIBS=", Sys.getenv("R_LIBS")), env))
  status <- attr(out, "status")
  log <- readLines(err)
  if (!is.null(status) && status != 0) {
    stop("fresh run failed:\n", paste(c(out, log), collapse = "\n"))
  }
  kv <- grep("^[A-Za-z_]+=", out, value = TRUE)
  vals <- as.numeric(sub("^[^=]*=", "", kv))
  names(vals) <- sub("=.*$", "", kv)
  rss <- as.numeric(sub(".*: *", "", grep("Maximum resident set size", log, value = TRUE)))
  wall <- sub(".*: *", "", grep("Elapsed \\(wall clock\\)", log, value = TRUE))
  parts <- rev(as.numeric(strsplit(wall, ":", fixed = TRUE)[[1]]))
  c(vals, process = sum(parts * c(1, 60, 3600)[seq_along(parts)]), rss_mb = rss / 1024)
}

# The element-wise median of `runs` named vectors from `f()`; the runs of
# the functions in `fs` are taken in turn, so that a slow spell of the
# machine falls on each alike.
median_runs <- function(fs) {
  got <- lapply(fs, function(f) list())
  for (i in seq_len(runs)) {
    for (k in names(fs)) got[[k]][[i]] <- fs[[k]]()
  }
  lapply(got, function(r) {
    m <- do.call(rbind, r)
    out <- apply(m, 2, stats::median)
    attr(out, "runs") <- m
    out
  })
}

dt <- read_mm10()
nlines <- if (file.exists(gtf)) NA_integer_ else write_mm10_gtf(dt, gtf)
tables <- mm10_tables(dt)
probes <- make_probes(tables, n)
probe_file <- file.path(work, "probes.tsv")
fwrite(probes, probe_file, sep = "\t")
rm(dt, tables, probes)
invisible(gc(FALSE))

# 0. The object against the rtracklayer road it replaced.
same <- NA
if (requireNamespace("rtracklayer", quietly = TRUE)) {
  oracle <- normalizePath(file.path(bench_dir, "..", "tests", "testthat",
                                    "helper-rtracklayer-oracle.R"), mustWork = FALSE)
  if (file.exists(oracle)) {
    local({
      source(oracle, local = TRUE)
      same <<- identical(suppressMessages(readAnnotation(gtf)), oracle_annotation(gtf))
    })
    invisible(gc(FALSE))
  }
}

# 1. The reader against fread on one thread, same file, same process.
gtf_cols <- c("seqid", "source", "type", "start", "end", "score", "strand", "phase", "attributes")
m_inproc <- median_runs(list(
  fread = function() c(s = seconds(fread(cmd = paste("gzip -dc", shQuote(gtf)), sep = "\t",
                                         header = FALSE, quote = "", nThread = 1L,
                                         col.names = gtf_cols, showProgress = FALSE))),
  read = function() c(s = seconds(suppressMessages(readAnnotation(gtf))))
))
ann <- suppressMessages(readAnnotation(gtf))

# 2. A fresh session that loads Vantrel and reads the file.
read_code <- c(
  "t0 <- Sys.time()",
  "suppressPackageStartupMessages(library(Vantrel))",
  "t1 <- Sys.time()",
  "ann <- suppressMessages(readAnnotation(commandArgs(TRUE)[1]))",
  "t2 <- Sys.time()",
  "cat(sprintf('load=%.3f\\nread=%.3f\\n', as.numeric(t1 - t0, units = 'secs'),",
  "            as.numeric(t2 - t1, units = 'secs')))")

# 3. GTF to a written result, each road in a fresh session. Our result is
# one row per probe (its cells are made as fwrite reads them); the
# GenomicRanges one is one row per probe and gene hit.
out_ours <- file.path(work, "ours.tsv")
out_gr <- file.path(work, "granges.tsv")
ours_code <- c(
  "t0 <- Sys.time()",
  "suppressPackageStartupMessages({library(Vantrel); library(data.table)})",
  "a <- commandArgs(TRUE)",
  "ann <- suppressMessages(readAnnotation(a[1]))",
  "t1 <- Sys.time()",
  "probes <- fread(a[2], sep = '\\t', showProgress = FALSE, colClasses = list(character = 'chr'))",
  "t2 <- Sys.time()",
  "res <- annotateByLocation(probes, ann)",
  "t3 <- Sys.time()",
  "fwrite(res, a[3], sep = '\\t')",
  "t4 <- Sys.time()",
  "s <- function(a, b) as.numeric(b - a, units = 'secs')",
  "cat(sprintf('read=%.3f\\nprobes=%.3f\\nannotate=%.3f\\nwrite=%.3f\\ntotal=%.3f\\n',",
  "            s(t0, t1), s(t1, t2), s(t2, t3), s(t3, t4), s(t0, t4)))")
gr_code <- c(
  "t0 <- Sys.time()",
  "suppressPackageStartupMessages({library(GenomicFeatures); library(data.table)})",
  "a <- commandArgs(TRUE)",
  "source(a[4])",
  "txdb <- suppressWarnings(suppressMessages(makeTxDbFromGFF(a[1], format = 'gtf')))",
  "features <- gr_features(txdb)",
  "t1 <- Sys.time()",
  "probes <- fread(a[2], sep = '\\t', showProgress = FALSE, colClasses = list(character = 'chr'))",
  "t2 <- Sys.time()",
  "best <- gr_classify(probes_granges(probes), features)",
  "best[, ID := probes$ID[probe]]",
  "t3 <- Sys.time()",
  "fwrite(best, a[3], sep = '\\t')",
  "t4 <- Sys.time()",
  "s <- function(a, b) as.numeric(b - a, units = 'secs')",
  "cat(sprintf('read=%.3f\\nprobes=%.3f\\nannotate=%.3f\\nwrite=%.3f\\ntotal=%.3f\\n',",
  "            s(t0, t1), s(t1, t2), s(t2, t3), s(t3, t4), s(t0, t4)))")

# 4. Read once and save; a later session loads the file and annotates at
# once. The first annotation call of that session, and of one that reads
# the GTF instead, is timed against the next three (their median is the
# warm figure), with R's collection time in each.
rds <- file.path(work, "mm10.vantrel.rds")
t_save <- seconds(saveAnnotation(ann, rds))
calls_code <- function(get_annotation) c(
  "t0 <- Sys.time()",
  "suppressPackageStartupMessages({library(Vantrel); library(data.table)})",
  "a <- commandArgs(TRUE)",
  get_annotation,
  "t1 <- Sys.time()",
  "probes <- fread(a[2], sep = '\\t', showProgress = FALSE, colClasses = list(character = 'chr'))",
  "s <- function(a, b) as.numeric(b - a, units = 'secs')",
  "call <- function() {",
  "  t <- Sys.time(); g <- gc.time()[1]",
  "  res <- annotateByLocation(probes, ann)",
  "  c(s(t, Sys.time()), gc.time()[1] - g)",
  "}",
  "k <- sapply(1:4, function(i) call())",
  "cat(sprintf('load=%.3f\\nfirst=%.3f\\nsecond=%.3f\\nwarm=%.3f\\ngc_first=%.3f\\ngc_warm=%.3f\\n',",
  "            s(t0, t1), k[1, 1], k[1, 2], median(k[1, 2:4]), k[2, 1], median(k[2, 2:4])))")
saved_code <- calls_code("ann <- loadAnnotation(a[1])")
read_calls_code <- calls_code("ann <- suppressMessages(readAnnotation(a[1]))")

m_fresh <- median_runs(list(
  read = function() fresh_run(read_code, gtf),
  ours = function() fresh_run(ours_code, c(gtf, probe_file, out_ours)),
  gr = function() fresh_run(gr_code, c(gtf, probe_file, out_gr, common)),
  read_calls = function() fresh_run(read_calls_code, c(gtf, probe_file)),
  saved = function() fresh_run(saved_code, c(rds, probe_file)),
  # The same with R's heap started large enough for what loading leaves,
  # so that no collection has to grow it during the first call.
  saved_heap = function() fresh_run(saved_code, c(rds, probe_file),
                                    env = c("R_NSIZE=6000000", "R_VSIZE=400M"))
))
m_read <- m_fresh$read
m_ours <- m_fresh$ours
m_gr <- m_fresh$gr
m_saved <- m_fresh$saved
m_heap <- m_fresh$saved_heap
m_rcalls <- m_fresh$read_calls

cat(sprintf("\nmm10 GTF: %s lines (%.1f MB gzipped), %d transcripts, %d exons, %d genes; %s probes\n",
            if (is.na(nlines)) "(reused file)" else format(nlines, big.mark = ","),
            file.size(gtf) / 2^20, nrow(ann$transcripts), nrow(ann$exons), nrow(ann$genes),
            format(n, big.mark = ",")))
cat(sprintf("Medians of %d runs each, taken in turn.\n", runs))
cat("identical() to the rtracklayer road:",
    if (is.na(same)) "not checked (rtracklayer not installed)" else same, "\n")
cat("\nReading the GTF in one process, library loaded\n")
print_table(data.frame(
  step = c("data.table::fread, 9 columns, nThread = 1 (s)", "readAnnotation() (s)",
           "readAnnotation / fread"),
  value = c(fmt(m_inproc$fread[["s"]]), fmt(m_inproc$read[["s"]]),
            fmt(m_inproc$read[["s"]] / m_inproc$fread[["s"]]))
))
cat("\nFresh Rscript: library(Vantrel), then readAnnotation()\n")
print_table(data.frame(
  step = c("load Vantrel (s)", "readAnnotation() (s)", "whole process, R's start-up included (s)",
           "max RSS of the process (MB)"),
  value = c(fmt(m_read[["load"]]), fmt(m_read[["read"]]), fmt(m_read[["process"]]),
            fmt(m_read[["rss_mb"]], 0))
))
cat(sprintf("\nFresh Rscript: GTF to a written result, %s probes\n", format(n, big.mark = ",")))
steps <- c("read", "probes", "annotate", "write", "total", "process")
print_table(data.frame(
  step = c("packages and GTF to annotation (s)", "read the probe file (s)", "annotate (s)",
           "fwrite the result (s)", "total in the script (s)",
           "whole process, R's start-up included (s)", "max RSS of the process (MB)"),
  ours = c(fmt(m_ours[steps]), fmt(m_ours[["rss_mb"]], 0)),
  GenomicRanges = c(fmt(m_gr[steps]), fmt(m_gr[["rss_mb"]], 0)),
  ratio = c(fmt(m_gr[steps] / m_ours[steps], 1), fmt(m_gr[["rss_mb"]] / m_ours[["rss_mb"]], 1))
))
cat(sprintf(paste0("\nSaved annotation: saveAnnotation() %.2f s, %.1f MB on disk; a fresh session ",
                   "loads Vantrel and it in %.2f s (max RSS %.0f MB)\n"),
            t_save, file.size(rds) / 2^20, m_saved[["load"]], m_saved[["rss_mb"]]))
print_table(data.frame(
  session = c("after readAnnotation()", "after loadAnnotation()",
              "after loadAnnotation(), R_NSIZE=6000000 R_VSIZE=400M"),
  `first call (s)` = fmt(c(m_rcalls[["first"]], m_saved[["first"]], m_heap[["first"]])),
  `second (s)` = fmt(c(m_rcalls[["second"]], m_saved[["second"]], m_heap[["second"]])),
  `warm: median of calls 2-4 (s)` = fmt(c(m_rcalls[["warm"]], m_saved[["warm"]], m_heap[["warm"]])),
  `first / warm` = fmt(c(m_rcalls[["first"]] / m_rcalls[["warm"]],
                         m_saved[["first"]] / m_saved[["warm"]],
                         m_heap[["first"]] / m_heap[["warm"]])),
  `R's collections: first, warm (s)` = paste(
    fmt(c(m_rcalls[["gc_first"]], m_saved[["gc_first"]], m_heap[["gc_first"]])),
    fmt(c(m_rcalls[["gc_warm"]], m_saved[["gc_warm"]], m_heap[["gc_warm"]])), sep = ", "),
  check.names = FALSE
))
cat("\nEvery run (seconds; MB):\n")
for (k in names(m_fresh)) {
  r <- attr(m_fresh[[k]], "runs")
  cat(" ", k, ":", paste(apply(round(r, 2), 1, function(x) paste(names(x), x, sep = "=", collapse = " ")),
                       collapse = " | "), "\n")
}
cat("  in-process fread:", fmt(attr(m_inproc$fread, "runs")), "  readAnnotation:",
    fmt(attr(m_inproc$read, "runs")), "\n")
