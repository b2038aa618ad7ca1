# The bedtools job a pipeline author would script for the annotation of
# bench/file.R, timed beside it: 1M mm10 probes (BED.gz, sorted) against the
# Ensembl GRCm38 exons and transcripts (`intersect -wa -wb`) and their TSSs
# (`closest -D b -t first`), one after another, each output gzipped; then annotateFile() on the
# same input, per probe, to .tsv.gz on 1 and 8 threads (and per hit on 8; and on 1 thread at
# compression level 6, bgzip's default, beside the package's 5), and the floors
# (`zcat | wc -l` of the input, `pigz -p 8 -6` of our output). Medians of
# VANTREL_BENCH_REPS runs (default 3), wall time and peak RSS (GNU time).
#
#   Rscript bench/bedtools.R
#
# Needs: Vantrel installed; data.table; Debian's drop-seq-testdata; GNU time;
# bedtools and pigz, which this script installs with apt-get (as root or
# through sudo) when they are missing: they are the benchmark's own needs,
# not the package's. Writes only to a temporary folder.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
if (!file.exists("/usr/bin/time")) stop("this benchmark needs GNU time (/usr/bin/time)")
missing <- c(bedtools = "bedtools", pigz = "pigz")[!nzchar(Sys.which(c("bedtools", "pigz")))]
if (length(missing)) {
  sudo <- if (Sys.info()[["effective_user"]] == "root") "" else "sudo "
  system(paste0(sudo, "apt-get install -y -qq --no-install-recommends ", paste(missing, collapse = " ")))
}
suppressPackageStartupMessages(library(Vantrel))

n <- as.numeric(Sys.getenv("VANTREL_BENCH_SIZE", "1e6"))
reps <- as.integer(Sys.getenv("VANTREL_BENCH_REPS", "3"))
work <- tempfile("bench-bedtools-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
path <- function(name) file.path(work, name)

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
saveRDS(ann, path("mm10.rds"), compress = FALSE)

# The reference as sorted BED: exons (with their transcript), transcripts,
# and TSSs (one base, strand-aware).
tx <- tables$transcripts
ex <- tables$exons
ex_tx <- match(ex$TXNAME, tx$TXNAME)
bed_out <- function(df, name) {
  df <- df[order(df[[1]], df[[2]]), ]
  data.table::fwrite(df, path(name), sep = "\t", col.names = FALSE)
}
bed_out(data.frame(tx$chr[ex_tx], ex$start - 1L, ex$end, ex$TXNAME, tx$GENEID[ex_tx], tx$strand[ex_tx]),
        "exons.bed")
bed_out(data.frame(tx$chr, tx$start - 1L, tx$end, tx$TXNAME, tx$GENEID, tx$strand), "transcripts.bed")
tss <- ifelse(tx$strand == "-", tx$end, tx$start)
bed_out(data.frame(tx$chr, tss - 1L, tss, tx$TXNAME, tx$GENEID, tx$strand), "tss.bed")

p <- make_probes(tables, n)
p <- p[order(p$chr, p$start), ]
data.table::fwrite(data.frame(p$chr, p$start - 1L, p$end, p$ID, 0L, "+"), path("probes.bed"),
                   sep = "\t", col.names = FALSE)
system2("gzip", c("-1", "-f", shQuote(path("probes.bed"))))
bed <- path("probes.bed.gz")

# One shell command's wall time and peak RSS (the largest of its processes).
timed <- function(command) {
  log <- path("time.log")
  script <- path("job.sh")
  writeLines(c("set -e -o pipefail", command), script)
  t0 <- Sys.time()
  system2("/usr/bin/time", c("-v", "-o", shQuote(log), "bash", shQuote(script)))
  wall <- as.numeric(difftime(Sys.time(), t0, units = "secs"))
  tv <- readLines(log)
  rss <- as.numeric(sub(".*: ", "", grep("Maximum resident set size", tv, value = TRUE))) / 1024
  c(wall = wall, rss = rss)
}

bedtools_job <- paste(
  sprintf("bedtools intersect -sorted -wa -wb -a %s -b %s | gzip -6 > %s",
          bed, path("exons.bed"), path("bt-exons.tsv.gz")),
  sprintf("bedtools intersect -sorted -wa -wb -a %s -b %s | gzip -6 > %s",
          bed, path("transcripts.bed"), path("bt-tx.tsv.gz")),
  sprintf("bedtools closest -D b -t first -a %s -b %s | gzip -6 > %s",
          bed, path("tss.bed"), path("bt-tss.tsv.gz")),
  sep = "\n")
ours <- function(threads, as = "data.frame", out = "ours.tsv.gz", level = 5L) {
  sprintf("Rscript -e 'suppressPackageStartupMessages(library(Vantrel)); ann <- readRDS(\"%s\"); invisible(suppressWarnings(annotateFile(\"%s\", ann, \"%s\", progress = FALSE, threads = %dL, as = \"%s\", compressLevel = %dL)))'",
          path("mm10.rds"), bed, path(out), threads, as, level)
}
jobs <- list(
  `bedtools 2 intersect + closest, gzip -6` = bedtools_job,
  `annotateFile(), threads = 1` = ours(1L),
  `annotateFile(compressLevel = 6), threads = 1` = ours(1L, out = "ours-6.tsv.gz", level = 6L),
  `annotateFile(), threads = 8` = ours(8L),
  `annotateFile(as = "hits"), threads = 8` = ours(8L, "hits", "hits.tsv.gz"),
  `floor: zcat input | wc -l` = sprintf("zcat %s | wc -l > /dev/null", bed),
  `floor: pigz -p 8 -6 of our output` = sprintf("zcat %s | pigz -p 8 -6 > %s", path("ours.tsv.gz"),
                                                path("pigz.gz")))
rows <- lapply(names(jobs), function(name) {
  runs <- vapply(seq_len(reps), function(i) timed(jobs[[name]]), c(wall = 0, rss = 0))
  data.frame(job = name, `wall, median (s)` = fmt(stats::median(runs["wall", ]), 2),
             `peak RSS (MB)` = fmt(stats::median(runs["rss", ]), 0), check.names = FALSE)
})
cat(sprintf("\n%s sorted mm10 probes, BED.gz in, annotated .gz out; medians of %d; %d cores, load %s\n",
            format(n, big.mark = ",", scientific = FALSE), reps, parallel::detectCores(),
            paste(readLines("/proc/loadavg", warn = FALSE), collapse = "")))
print_table(do.call(rbind, rows))
sizes <- file.size(path(c("ours.tsv.gz", "ours-6.tsv.gz", "hits.tsv.gz", "pigz.gz")))
cat(sprintf("output sizes (MB): per probe %s (level 6: %s), per hit %s, pigz -6 of the per-probe rows %s\n",
            fmt(sizes[1] / 1e6, 1), fmt(sizes[2] / 1e6, 1), fmt(sizes[3] / 1e6, 1), fmt(sizes[4] / 1e6, 1)))
cat("(the pigz floor reads our output with zcat too; annotateFile() includes R start-up and loading the saved annotation)\n")
