# The compression levels of a .gz result: the per-probe rows of 1M mm10
# probes (bench/bedtools.R's job) written once as plain text, then the same
# text written through the package's BGZF writer at each level on one
# thread (medians of VANTREL_BENCH_REPS, default 3, taken in turn), beside
# the size the same 65,280-byte blocks take at zlib's default level (what a
# zlib build of htslib writes at bgzip's default) and gzip -6 of the whole
# stream.
#
#   Rscript bench/bgzf-levels.R
#
# Needs: Vantrel, data.table, Debian's drop-seq-testdata. Writes only to a
# temporary folder.
bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
suppressPackageStartupMessages(library(Vantrel))

reps <- as.integer(Sys.getenv("VANTREL_BENCH_REPS", "3"))
levels <- c(1L, 4L, 5L, 6L, 7L, 9L)
work <- tempfile("bench-bgzf-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
path <- function(name) file.path(work, name)

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
p <- make_probes(tables, 1e6)
p <- p[order(p$chr, p$start), ]
data.table::fwrite(data.frame(p$chr, p$start - 1L, p$end, p$ID, 0L, "+"), path("probes.bed"),
                   sep = "\t", col.names = FALSE)
invisible(suppressWarnings(annotateFile(path("probes.bed"), ann, path("rows.tsv"), progress = FALSE)))
text <- readBin(path("rows.tsv"), "raw", file.size(path("rows.tsv")))
lines <- list(readLines(path("rows.tsv")))

# The text through the package's sink (the writer annotateFile() uses).
write_level <- function(level, out) {
  sink <- Vantrel:::file_sink(out, 1L, level)
  on.exit(Vantrel:::engine_sink_close(sink, FALSE))
  t <- seconds(Vantrel:::engine_sink_write_rows(sink, lines, NULL, NULL, 0L))
  t <- t + seconds(Vantrel:::engine_sink_close(sink, TRUE))
  t
}
times <- matrix(NA_real_, reps, length(levels))
for (r in seq_len(reps)) for (k in seq_along(levels)) {
  times[r, k] <- write_level(levels[k], path(sprintf("l%d.tsv.gz", levels[k])))
}
sizes <- file.size(path(sprintf("l%d.tsv.gz", levels)))

# zlib's default level on the same blocks: memCompress() gives a zlib
# stream (2 header and 4 check bytes around the deflate data); each BGZF
# block adds 26 bytes, the file a 28-byte end block.
starts <- seq(1, length(text), by = 65280)
zlib_blocks <- vapply(starts, function(s) {
  length(memCompress(text[s:min(length(text), s + 65279)], "gzip")) - 6 + 26
}, numeric(1))
gzip6 <- as.numeric(system2("sh", c("-c", shQuote(sprintf("gzip -6 -c %s | wc -c",
                                                           shQuote(path("rows.tsv"))))),
                            stdout = TRUE))

cat(sprintf("\n%s bytes of per-probe rows (1M mm10 probes); one thread; medians of %d; load %s\n",
            format(length(text), big.mark = ","), reps,
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
print_table(data.frame(
  output = c(sprintf("compressLevel = %d", levels), "zlib level 6, same blocks", "gzip -6, one stream"),
  `write (s)` = c(fmt(apply(times, 2, stats::median)), "-", "-"),
  `size (MB)` = fmt(c(sizes, sum(zlib_blocks) + 28, gzip6) / 1e6, 2),
  check.names = FALSE))
