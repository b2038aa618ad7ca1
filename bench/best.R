# What the best-row form costs beside the per-hit factor frame (`as =
# "hits", strings = "factor"`) of the same probes: the million mm10 probes (rule "overlap", style "exon-intron"),
# every column read, medians of rounds in one session (VANTREL_BENCH_ROUNDS,
# default 5), the steps taken in turn. The best rows with
# the engine's priority, with the peak annotators' one and promoter bins,
# and with nearest = TRUE (beside the per-hit frame with nearest = TRUE).
#
#   R_LIBS=<library> Rscript bench/best.R
#
# The mm10 table has no CDS: every protein-coding transcript is given one,
# from the middle of its first exon to the middle of its last (as
# bench/hits-context.R does), so that exon hits fall in all three parts.
#
# Beside them, the GenomicRanges pipeline of bench/best-granges.R that
# produces the same best rows (class, transcript, gene and TSS distance of
# every probe, checked once before the timing) with the peaks priority and
# bins: findOverlaps() of the probes with the search windows, transcript
# bodies, promoters and exons, a class per hit, the best hit per probe.
# Its features are built once, outside the timing.
#
# Needs: Vantrel, data.table, GenomicRanges. Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table", "GenomicRanges"))
source(file.path(bench_dir, "best-granges.R"))

n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))
rounds <- as.integer(Sys.getenv("VANTREL_BENCH_ROUNDS", "3"))
width <- as.integer(Sys.getenv("VANTREL_BENCH_WIDTH", "50"))
dt <- read_mm10()
tables <- mm10_coding_tables(dt)
ann <- build_ours(tables)
probes <- make_probes(tables, n, width = width)

call <- function(as, ...) {
  make_every_cell(Vantrel::annotateByLocation(probes, ann, as = as, rule = "overlap", ...))
}
invisible(Vantrel::annotateByLocation(probes[1:1000, ], ann, rule = "overlap"))
rows <- nrow(Vantrel::annotateByLocation(probes, ann, as = "hits", rule = "overlap",
                                         strings = "factor"))
best <- Vantrel::annotateByLocation(probes, ann, as = "best", rule = "overlap",
                                    priority = "peaks", promoterBins = c(1000, 2000))
classes <- summary(best)
feats <- gr_best_features(ann)
gr_classes <- setdiff(levels(best$class), "intragenic")
same <- same_best_rows(gr_best(probes, feats, gr_classes, c(1000, 2000)), best)
rm(best)

steps <- list(
  `per-hit frame, factor` = function() call("hits", strings = "factor"),
  `best rows, engine priority` = function() call("best"),
  `best rows, peaks + bins` = function() call("best", priority = "peaks",
                                              promoterBins = c(1000, 2000)),
  `GenomicRanges, peaks + bins` = function() {
    make_every_cell(gr_best(probes, feats, gr_classes, c(1000, 2000)))
  },
  `per-hit frame, factor, nearest` = function() call("hits", strings = "factor", nearest = TRUE),
  `best rows, peaks, nearest` = function() call("best", priority = "peaks", nearest = TRUE)
)
times <- matrix(NA_real_, rounds, length(steps), dimnames = list(NULL, names(steps)))
# Each round starts one step further on, so that no step always follows
# the same one (what a step leaves to collect lands on the next).
for (r in seq_len(rounds)) {
  k <- length(steps)
  for (s in names(steps)[(seq_len(k) + r - 2L) %% k + 1L]) times[r, s] <- seconds(steps[[s]]())
}
med <- apply(times, 2, stats::median)
cat(sprintf("\nVantrel %s from %s: %s probes of %d bases, %s per-hit rows\n",
            utils::packageVersion("Vantrel"), dirname(system.file(package = "Vantrel")),
            format(n, big.mark = ","), width, format(rows, big.mark = ",")))
cat("best rows by class (peaks, bins 1 and 2 kb):",
    paste(names(classes), classes, collapse = ", "), "\n")
cat("GenomicRanges pipeline's best rows (class, txname, gene_id, tss_distance) the same as ours:",
    same, "\n")
base <- c(med[["per-hit frame, factor"]], med[["per-hit frame, factor, nearest"]])
for (s in names(steps)) {
  ref <- if (grepl("nearest", s)) base[2] else base[1]
  cat(sprintf("  %-32s every column read: %s s [%s-%s], %sx the per-hit factor frame\n", s,
              fmt(med[[s]]), fmt(min(times[, s])), fmt(max(times[, s])), fmt(med[[s]] / ref)))
}
