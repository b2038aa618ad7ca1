# Streaming the alignment mode: a generated headerless SAM file of 5 million
# lines (1 million 50-bp probes, 5 hits each, against the mm10 transcripts)
# through style "exon-only", against `wc -l` on the same cached file; and
# the same records as BAM (samtools view -b) beside the SAM text, on 1 and
# 8 threads, with `samtools view -c` reading the BAM as the floor.
#
#   Rscript bench/alignment.R          (VANTREL_BENCH_N=200000 for fewer probes)
#
# Needs: Vantrel installed; data.table; Debian's drop-seq-testdata
# (mm10.reduced.gtf.gz); wc; samtools for the BAM figures (skipped without
# it). Installs nothing; the files go to tempdir().

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
suppressPackageStartupMessages(library(Vantrel))
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))
hits_per_probe <- 5L

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)

files <- alignment_bench_files(ann, n, hits_per_probe)
fasta <- files$fasta
sam <- files$sam
m <- files$lines
tx <- ann$transcripts
spliced <- files$spliced
size_mb <- file.size(sam) / 2^20

# The SAM layout, 0-based field numbers: FLAG below 273, QNAME, RNAME, POS
# (1-based, so offset 1).
input <- Vantrel:::engine_alignment_input(fasta, sam, "\t", c(1, 0, 2, 3, 273, 1))
wc_once <- function() seconds(system2("wc", c("-l", shQuote(sam)), stdout = FALSE))
invisible(system2("cat", shQuote(sam), stdout = FALSE))  # into the page cache
t_wc <- min(replicate(3, wc_once()))

engine <- function(input, lazy, threads = 1L) {
  Vantrel:::engine_alignment(input, ann, 2L, Vantrel:::default_regions(), lazyCells = lazy,
                             threads = threads)
}
before <- peak_mb()
# The stream: reading both files, classifying every line and reducing each
# probe's hits to its distinct row; the cells are made when first read.
# Best of three, as for wc -l: single runs on this machine kind vary by
# about 15%.
stream_once <- function() {
  t <- seconds(res <- engine(input, TRUE))
  rm(res)
  invisible(gc())
  t
}
t_streams <- replicate(3, stream_once())
t_stream <- min(t_streams)

# The same stream on worker threads (annotateByAlignment(threads = )), best
# of three each, taken in turn so that a slow spell of the machine falls on
# every count alike.
thread_counts <- c(1L, 2L, 4L, 8L)
t_threads <- matrix(NA_real_, 3, length(thread_counts))
for (r in 1:3) {
  for (k in seq_along(thread_counts)) {
    t_threads[r, k] <- seconds(res <- engine(input, TRUE, thread_counts[k]))
    rm(res)
    invisible(gc())
  }
}
t_threads <- apply(t_threads, 2, min)
peak_stream <- peak_mb()
# Memory must not grow with the file beyond the per-probe mappings: the
# same stream on a file of twice the lines (each line twice) for the same
# probes, run before anything else can raise the peak.
sam2 <- tempfile(fileext = ".sam")
invisible(system2("sh", c("-c", shQuote(paste("cat", shQuote(sam), shQuote(sam), ">", shQuote(sam2))))))
input2 <- input
input2[[1]][2] <- sam2
t_stream2 <- seconds(res <- engine(input2, TRUE))
peak_stream2 <- peak_mb()
rm(res)
invisible(gc())
unlink(sam2)
# The same stream from the file compressed with gzip (level 1, as pipelines
# often write), against zcat alone piping it into wc -l.
samgz <- tempfile(fileext = ".sam.gz")
invisible(system2("sh", c("-c", shQuote(paste("gzip -1 -c", shQuote(sam), ">", shQuote(samgz))))))
input_gz <- input
input_gz[[1]][2] <- samgz
t_gz <- min(replicate(2, seconds(engine(input_gz, TRUE))))
t_zcat <- seconds(system2("sh", c("-c", shQuote(paste("zcat", shQuote(samgz), "| wc -l"))),
                          stdout = FALSE))
unlink(samgz)
invisible(gc())
# The parts of the stream that no line's classification adds: the probe file
# with an empty alignment file, and every line read, cut and looked up with
# the transcript name taken from a field that names none (CIGAR, "50M").
empty <- tempfile(fileext = ".sam")
invisible(file.create(empty))
input_probes <- input
input_probes[[1]][2] <- empty
t_probes <- min(replicate(3, seconds(engine(input_probes, TRUE))))
unlink(empty)
input_none <- input
input_none[[2]][3] <- 5
t_none <- min(replicate(3, seconds(engine(input_none, TRUE))))
invisible(gc())
# The same with every cell made in the call, as the plain entry point does.
t_engine <- seconds(res <- engine(input, FALSE))
rm(res)
invisible(gc())
# The per-hit frame, every column made in the call and read once, against
# the stream (best of three each).
hits_once <- function() {
  t <- seconds({
    h <- Vantrel:::engine_alignment(input, ann, 2L, Vantrel:::default_regions(),
                                    endShift = -1L, hits = TRUE)
    make_every_cell(h)
  })
  rm(h)
  invisible(gc())
  t
}
t_hits_all <- replicate(3, hits_once())
t_hits <- min(t_hits_all)
t_fun_hits <- seconds(h <- annotateByAlignment(fasta, sam, ann, format = "sam",
                                               style = "exon-only", as = "hits"))
n_hits <- nrow(h)
rm(h)
invisible(gc())
t_fun <- seconds(res <- annotateByAlignment(fasta, sam, ann, format = "sam",
                                            style = "exon-only"))
t_cells <- seconds(make_every_cell(res))
mapped <- mean(res$loctype != "intragenic")
rm(res)
invisible(gc())

# The same records as BAM: a header naming every transcript, the SAM text
# converted by samtools on 8 threads. The stream of the BAM and of the SAM
# on 1 and 8 threads, taken in turn, best of three each; samtools view -c
# (reading and counting the records, 8 threads) as the floor of the BAM.
have_samtools <- nzchar(Sys.which("samtools"))
if (have_samtools) {
  bam <- tempfile(fileext = ".bam")
  header <- tempfile(fileext = ".sam")
  writeLines(paste0("@SQ\tSN:", tx$TXNAME, "\tLN:", pmax(1, spliced) + 100), header)
  t_make_bam <- seconds(system2("sh", c("-c", shQuote(paste(
    "cat", shQuote(header), shQuote(sam), "| samtools view -@ 8 --no-PG -b -o", shQuote(bam), "-")))))
  input_bam <- input
  input_bam[[1]][2] <- bam
  same_bam <- identical(as.list(engine(input_bam, TRUE, 8L)), as.list(engine(input, TRUE, 8L)))
  invisible(gc())
  bam_threads <- c(1L, 8L)
  t_pair <- array(NA_real_, c(3, length(bam_threads), 2))
  for (r in 1:3) {
    for (k in seq_along(bam_threads)) {
      t_pair[r, k, 1] <- seconds(res <- engine(input, TRUE, bam_threads[k]))
      rm(res)
      invisible(gc())
      t_pair[r, k, 2] <- seconds(res <- engine(input_bam, TRUE, bam_threads[k]))
      rm(res)
      invisible(gc())
    }
  }
  t_pair_best <- apply(t_pair, c(2, 3), min)
  t_count <- min(replicate(3, seconds(system2("samtools", c("view", "-c", "-@", "8", shQuote(bam)),
                                              stdout = FALSE))))
  bam_mb <- file.size(bam) / 2^20
  unlink(c(bam, header))
}
unlink(c(fasta, sam))

cat(sprintf("\n%s probes, %s SAM lines (%.0f MB), style exon-only; %.1f%% of probes placed\n",
            format(n, big.mark = ","), format(m, big.mark = ","), size_mb, 100 * mapped))
print_table(data.frame(
  figure = c("wc -l on the cached file (s)",
             "stream, cells made on first read, best of 3 (s)",
             "stream, file of twice the lines (s)",
             "stream, gzip file, best of 2 (s)",
             "  zcat | wc -l on the gzip file (s)",
             "  probe file alone, empty alignment file (s)",
             "  every line read, no transcript named (s)",
             "engine call making every cell (s)",
             "annotateByAlignment(), with its checks (s)",
             "  then read every result cell once (s)",
             sprintf("per-hit frame (%s rows), every column read, best of 3 (s)",
                     format(n_hits, big.mark = ",")),
             "annotateByAlignment(as = \"hits\") (s)",
             "peak memory after the stream (MB)",
             "peak memory after twice the lines (MB)"),
  value = c(fmt(t_wc), fmt(t_stream), fmt(t_stream2), fmt(t_gz), fmt(t_zcat),
            fmt(t_probes), fmt(t_none),
            fmt(t_engine), fmt(t_fun),
            fmt(t_cells), fmt(t_hits), fmt(t_fun_hits), fmt(peak_stream, 0),
            fmt(peak_stream2, 0)),
  `ratio to wc -l` = c("1.0", fmt(t_stream / t_wc, 1), fmt(t_stream2 / (2 * t_wc), 1),
                       fmt(t_gz / t_wc, 1), fmt(t_zcat / t_wc, 1),
                       fmt(t_probes / t_wc, 1), fmt(t_none / t_wc, 1),
                       fmt(t_engine / t_wc, 1), fmt(t_fun / t_wc, 1), "",
                       fmt(t_hits / t_wc, 1), fmt(t_fun_hits / t_wc, 1), "", ""),
  check.names = FALSE
))
cat("(the stream reads both files, classifies every line and reduces each probe's hits;\n",
    " twice the lines is compared with wc -l on twice the bytes)\n", sep = "")
cat(sprintf("gzip stream / plain stream: %.1fx\n", t_gz / t_stream))
cat(sprintf("\nThe stream on worker threads (%d cores here), best of 3 each:\n",
            parallel::detectCores()))
print_table(data.frame(threads = thread_counts, seconds = fmt(t_threads),
                       `ratio to wc -l` = fmt(t_threads / t_wc, 1),
                       `speed-up` = fmt(t_threads[1] / t_threads, 2), check.names = FALSE))
cat(sprintf("peak memory before the first call: %.0f MB\n", before))
cat(sprintf("the three streams: %s s\n", paste(fmt(t_streams), collapse = ", ")))
cat(sprintf("the three per-hit frames: %s s; per-hit / stream = %.2f\n",
            paste(fmt(t_hits_all), collapse = ", "), t_hits / t_stream))
if (have_samtools) {
  cat(sprintf("\nThe same records as BAM (%.0f MB, made by samtools on 8 threads in %.1f s; result %s the SAM's):\n",
              bam_mb, t_make_bam, if (same_bam) "identical to" else "DIFFERENT from"))
  print_table(data.frame(
    threads = bam_threads, `SAM (s)` = fmt(t_pair_best[, 1]), `BAM (s)` = fmt(t_pair_best[, 2]),
    `BAM / SAM` = fmt(t_pair_best[, 2] / t_pair_best[, 1], 2), check.names = FALSE))
  cat(sprintf("samtools view -c -@ 8 on the BAM: %s s\n", fmt(t_count)))
  cat(sprintf("the BAM runs (s): %s\n", paste(fmt(t_pair[, , 2]), collapse = ", ")))
} else {
  cat("\nsamtools is not installed: no BAM figures\n")
}
