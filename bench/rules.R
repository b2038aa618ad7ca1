# The two hit rules on the mouse genome: the call on 1M probes by the
# end-point rule and by the overlap rule, each without and with the nearest
# TSS (median of three runs each; cells are made on first read and not
# timed here), and how the exon calls of each rule agree with
# GenomicRanges::overlapsAny() on the exons, on two probe sets: the
# benchmarks' set (a third of it drawn to start inside an exon) and as many
# probes placed uniformly on the annotated extent of each chromosome.
#
#   Rscript bench/rules.R            (VANTREL_BENCH_N=100000 for fewer probes)
#
# Needs: Vantrel installed; data.table, GenomicRanges; Debian's
# drop-seq-testdata (mm10.reduced.gtf.gz). Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table", "GenomicRanges"))
suppressPackageStartupMessages(library(Vantrel))
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))

dt <- read_mm10()
tables <- mm10_tables(dt)
ann <- build_ours(tables)
probes <- make_probes(tables, n)
invisible(annotateByLocation(probes[1:1000, ], ann))

called <- function(res) grepl("(^|;)exon(;|$)", res$loctype)
# Three rounds over the four variants, so that each meets the same state of
# R's heap; of each variant the median time and its exon calls are kept
# (no result is held from one call to the next).
variants <- list(ends = list(rule = "ends"), overlap = list(rule = "overlap"),
                 ends_near = list(rule = "ends", nearest = TRUE),
                 overlap_near = list(rule = "overlap", nearest = TRUE))
times <- matrix(NA_real_, 3, length(variants), dimnames = list(NULL, names(variants)))
exon_calls <- list()
for (round in 1:3) {
  for (v in names(variants)) {
    times[round, v] <- seconds(res <- do.call(annotateByLocation,
                                              c(list(probes, ann), variants[[v]])))
    if (round == 1) exon_calls[[v]] <- called(res)
    rm(res)
  }
}
timed <- function(v) {
  list(seconds = stats::median(times[, v]), all = times[, v], exon = exon_calls[[v]])
}
ends <- timed("ends")
overlap <- timed("overlap")
ends_near <- timed("ends_near")
overlap_near <- timed("overlap_near")

uniform_probes <- function(tables, n, seed = 20240602L, width = 50L) {
  set.seed(seed)
  extent <- tapply(tables$transcripts$end, tables$transcripts$chr, max) + 20000
  chr <- sample(names(extent), n, replace = TRUE, prob = as.numeric(extent - width + 1))
  start <- as.integer(floor(runif(n) * (extent[chr] - width + 1)) + 1)
  data.frame(ID = sprintf("u%07d", seq_len(n)), chr = chr, strand = "*", start = start,
             end = start + as.integer(width) - 1L, stringsAsFactors = FALSE)
}

exons <- GenomicRanges::GRanges(tables$transcripts$chr[match(tables$exons$TXNAME,
                                                             tables$transcripts$TXNAME)],
                                IRanges::IRanges(tables$exons$start, tables$exons$end))
in_exon <- IRanges::overlapsAny(probes_granges(probes), exons, ignore.strand = TRUE)
cat(sprintf("\n%d probes of 50 bp, mm10 Ensembl; %d overlap an exon (overlapsAny)\n",
            n, sum(in_exon)))
print_table(data.frame(
  rule = c("ends", "overlap"),
  `call (s, median of 3)` = fmt(c(ends$seconds, overlap$seconds)),
  `runs (s)` = c(paste(fmt(ends$all), collapse = " "), paste(fmt(overlap$all), collapse = " ")),
  `exon calls` = c(sum(ends$exon), sum(overlap$exon)),
  `overlapping an exon, not called exon` = c(sum(in_exon & !ends$exon),
                                             sum(in_exon & !overlap$exon)),
  `called exon, overlapping none` = c(sum(!in_exon & ends$exon),
                                      sum(!in_exon & overlap$exon)),
  check.names = FALSE))
cat(sprintf("overlap / ends time: %.2f; exon calls agree with overlapsAny for %.3f%% of probes (overlap rule)\n",
            overlap$seconds / ends$seconds,
            100 * mean(in_exon == overlap$exon)))
cat(sprintf("nearest = TRUE costs %.2fx the call without it (ends: %.2f s -> %.2f s; overlap: %.2f s -> %.2f s)\n",
            max(ends_near$seconds / ends$seconds, overlap_near$seconds / overlap$seconds) - 1,
            ends$seconds, ends_near$seconds, overlap$seconds, overlap_near$seconds))

# What the end-point rule costs: the share of exon-overlapping probes it
# does not call exon, on both probe sets.
cost <- function(set, p) {
  in_exon <- IRanges::overlapsAny(probes_granges(p), exons, ignore.strand = TRUE)
  ends_exon <- called(annotateByLocation(p, ann, rule = "ends"))
  overlap_exon <- called(annotateByLocation(p, ann, rule = "overlap"))
  data.frame(`probe set` = set, probes = format(nrow(p), big.mark = ","),
             `overlapping an exon` = format(sum(in_exon), big.mark = ","),
             `not exon by "ends"` = format(sum(in_exon & !ends_exon), big.mark = ","),
             `share` = sprintf("%.1f%%", 100 * mean(!ends_exon[in_exon])),
             `not exon by "overlap"` = sum(in_exon & !overlap_exon), check.names = FALSE)
}
cat("\nThe end-point rule's cost: exon-overlapping probes (overlapsAny) not called exon\n")
print_table(rbind(cost("benchmark set (a third start in an exon)", probes),
                  cost("uniform on the chromosomes' extent", uniform_probes(tables, n))))
