# The exact background of locationEnrichment() on the mouse genome: its time
# on the mm10 annotation (median of three calls) for 1M probes of one length
# and of a few lengths, and its expected shares against the shares of a
# large uniform random sample of probes of the same length annotated by the
# same call (each within a few standard errors of sampling). Beside it the
# earlier way to the same shares, one representative probe per run of starts
# annotated by annotateByLocation() itself (old_shares() below): its time,
# and the largest difference between its shares and the engine sweep's.
# Then peaks of every width: 50,000 probes of widths 100-2,000 (about 1,900
# distinct widths), counted together on 1 and 8 threads, against a pass per
# width (timed on 40 of the widths, whose counts must be identical). Last,
# the best rows of those peaks (priority "peaks", on the table with made-up
# coding bounds) beside their location types on the same table, on 1 and 8
# threads, and the engine's best classes against the R classification
# through annotateByLocation(as = "best") (genome-wide once, and on one
# chromosome each way of counting).
#
#   Rscript bench/enrichment.R       (VANTREL_BENCH_N=100000 for fewer probes)
#
# Needs: Vantrel installed; data.table; Debian's drop-seq-testdata
# (mm10.reduced.gtf.gz). Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
suppressPackageStartupMessages(library(Vantrel))
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))

dt <- read_mm10()
tables <- mm10_tables(dt)
ann <- build_ours(tables)
# GRCm38 (UCSC mm10) chromosome lengths.
mm10_lengths <- c(chr1 = 195471971, chr2 = 182113224, chr3 = 160039680, chr4 = 156508116,
                  chr5 = 151834684, chr6 = 149736546, chr7 = 145441459, chr8 = 129401213,
                  chr9 = 124595110, chr10 = 130694993, chr11 = 122082543, chr12 = 120129022,
                  chr13 = 120421639, chr14 = 124902244, chr15 = 104043685, chr16 = 98207768,
                  chr17 = 94987271, chr18 = 90702639, chr19 = 61431566, chrX = 171031299,
                  chrY = 91744698, chrM = 16299)
known <- ann$groups$group
if (!all(startsWith(known, "chr"))) names(mm10_lengths) <- sub("^chr", "", names(mm10_lengths))
names(mm10_lengths)[names(mm10_lengths) == "M"] <- "MT"
sizes <- mm10_lengths[names(mm10_lengths) %in% known]
cat(sprintf("%d of the annotation's %d chromosomes have a length here (%s bases)\n",
            length(sizes), length(known), format(sum(sizes), big.mark = ",")))

# Probes of 50 bp placed uniformly on those chromosomes.
uniform <- function(n, width, seed) {
  set.seed(seed)
  chr <- sample(names(sizes), n, replace = TRUE, prob = as.numeric(sizes - width + 1))
  start <- floor(runif(n) * (sizes[chr] - width + 1)) + 1
  data.frame(ID = sprintf("u%07d", seq_len(n)), chr = chr, strand = "*",
             start = as.integer(start), end = as.integer(start + width - 1),
             stringsAsFactors = FALSE)
}
# The earlier way: the run boundaries in R, one probe per run of starts
# annotated by annotateByLocation(), each run weighted by its length.
old_shares <- function(res, ann, sizes) {
  rec <- attr(res, "vantrel_call")
  eng <- Vantrel:::engine_annotation(ann)
  tx <- eng$transcripts
  by_chr <- split(seq_len(nrow(tx)), tx$txGroup)
  W <- rec$regions[[1L]]; X <- rec$regions[[2L]]; U <- rec$regions[[3L]]; D <- rec$regions[[4L]]
  reps <- list()
  for (chr in names(sizes)) {
    rows <- by_chr[[chr]]
    s <- as.numeric(tx$start[rows]); e <- as.numeric(tx$end[rows])
    plus <- tx$strand[rows] == "+"
    tss <- ifelse(plus, s, e)
    ex <- unlist(eng$exonLists[rows], use.names = FALSE) + 1L
    b <- unique(c(s, e, tss - W, tss + W, s - X, e + X, ifelse(plus, s - U, s - D),
                  ifelse(plus, e + D, e + U), eng$exons$start[ex], eng$exons$end[ex]))
    for (L in rec$lengths$length) {
      last <- sizes[[chr]] - L + 1
      cut <- c(1, b, b - (L - 1))
      cut <- sort(unique(cut[cut >= 1 & cut <= last]))
      reps[[length(reps) + 1L]] <- data.frame(chr = chr, start = cut, length = L,
                                              weight = diff(c(cut, last + 1)))
    }
  }
  reps <- do.call(rbind, reps)
  probes <- data.frame(ID = as.character(seq_len(nrow(reps))), chr = reps$chr,
                       start = reps$start, end = reps$start + reps$length - 1, strand = "*")
  got <- annotateByLocation(probes, ann, style = rec$style, rule = rec$rule)
  best <- factor(location_order[Vantrel:::cell_ranks(got$loctype, ";")], levels = location_order)
  placed <- vapply(rec$lengths$length, function(L) sum(pmax(0, sizes - L + 1)), numeric(1))
  share <- 0
  for (j in seq_along(rec$lengths$length)) {
    this <- reps$length == rec$lengths$length[j]
    w <- tapply(reps$weight[this], best[this], sum)
    w[is.na(w)] <- 0
    share <- share + rec$lengths$probes[j] * w / placed[j]
  }
  share / sum(rec$lengths$probes)
}
location_order <- c("exon", "intron", "gene", "promotor", "extended", "intragenic")

probes <- make_probes(tables, n)
rows <- list()
old <- list()
for (rule in c("ends", "overlap")) {
  res <- annotateByLocation(probes, ann, rule = rule)
  t <- vapply(1:3, function(i) seconds(e <<- locationEnrichment(res, ann, seqlengths = sizes)),
              numeric(1))
  sample_res <- annotateByLocation(uniform(n, 50L, 7L), ann, rule = rule)
  seen <- as.numeric(summary(sample_res))[seq_len(nrow(e))] / n
  se <- sqrt(e$expected_share * (1 - e$expected_share) / n)
  rows[[rule]] <- data.frame(rule = rule, loctype = e$loctype,
                             `probe set share` = fmt(e$observed_share, 4),
                             `expected share` = fmt(e$expected_share, 4),
                             `uniform sample share` = fmt(seen, 4),
                             `(sample - expected) / se` = fmt((seen - e$expected_share) / se, 2),
                             `ratio` = fmt(e$ratio, 2), check.names = FALSE)
  cat(sprintf("rule %s: locationEnrichment() %s s (median of 3; runs %s)\n", rule,
              fmt(stats::median(t)), paste(fmt(t), collapse = " ")))
  o <- NULL
  t_old <- seconds(o <- old_shares(res, ann, sizes))
  old[[rule]] <- data.frame(rule = rule, `engine sweep (s)` = fmt(stats::median(t)),
                            `representative probes through annotateByLocation() (s)` = fmt(t_old),
                            `largest share difference` = format(max(abs(o[e$loctype] - e$expected_share)),
                                                                digits = 3),
                            check.names = FALSE)
}
print_table(do.call(rbind, rows))
cat("The engine sweep against the earlier way (representative probes, one call):\n")
print_table(do.call(rbind, old))

# Several lengths: each distinct length is one pass over the boundaries.
mixed <- probes
mixed$end <- mixed$start + sample(c(25L, 50L, 60L, 100L), n, replace = TRUE) - 1L
res <- annotateByLocation(mixed, ann)
t <- vapply(1:3, function(i) seconds(locationEnrichment(res, ann, seqlengths = sizes)), numeric(1))
cat(sprintf("4 probe lengths: %s s (median of 3)\n", fmt(stats::median(t))))

# Peaks of every width from 100 to 2,000: all widths counted together
# (the pairs of intervals between boundaries), on one and on eight threads,
# against a pass per width on 40 of them.
set.seed(33)
peaks <- make_probes(tables, 50000L)
peaks$end <- peaks$start + sample(100:2000, nrow(peaks), replace = TRUE) - 1L
res <- annotateByLocation(peaks, ann)
widths <- attr(res, "vantrel_call")$lengths$length
for (th in c(1L, 8L)) {
  t <- vapply(1:3, function(i) seconds(e <<- locationEnrichment(res, ann, seqlengths = sizes, threads = th)),
              numeric(1))
  cat(sprintf("50,000 peaks, %d distinct widths, %d thread(s): %s s (median of 3; runs %s)\n",
              length(widths), th, fmt(stats::median(t)), paste(fmt(t), collapse = " ")))
}
print(e)
eng <- Vantrel:::engine_annotation(ann)
some <- sort(sample(widths, 40L))
count <- function(w, method, threads = 1L) {
  Vantrel:::engine_background_counts(eng, 0L, attr(res, "vantrel_call")$regions, FALSE, names(sizes), sizes,
                                     w, threads, method)
}
t_all <- seconds(all <- count(widths, 2L, 8L))
t_per <- seconds(per <- count(some, 1L))
cat(sprintf(paste0("engine counts: every width together %s s (8 threads); a pass per width %s s for 40 ",
                   "widths (%s s each, about %s s for all %d); counts of those 40 identical: %s\n"),
            fmt(t_all), fmt(t_per), fmt(t_per / 40, 3), fmt(t_per / 40 * length(widths), 0),
            length(widths), identical(all[match(some, widths), , drop = FALSE], per)))

# Best rows of the same peaks, priority "peaks" (and with promoter bins),
# on the mm10 table with made-up coding bounds: the background of best
# classes (coding parts, flank sides, bins) beside that of location types.
coding <- build_ours(mm10_coding_tables(dt))
by_type <- annotateByLocation(peaks, coding)
by_class <- annotateByLocation(peaks, coding, as = "best", priority = "peaks")
binned <- annotateByLocation(peaks, coding, as = "best", priority = "peaks",
                             promoterBins = c(1000L, 2000L))
side <- list()
for (th in c(1L, 8L)) {
  time3 <- function(res) {
    t <- vapply(1:3, function(i) seconds(locationEnrichment(res, coding, seqlengths = sizes, threads = th)),
                numeric(1))
    fmt(stats::median(t))
  }
  side[[length(side) + 1L]] <- data.frame(
    threads = th, `location types (s)` = time3(by_type),
    `best rows, priority "peaks" (s)` = time3(by_class),
    `best rows, peaks + promoterBins 1kb/2kb (s)` = time3(binned), check.names = FALSE)
}
cat(sprintf("50,000 peaks of %d widths on the table with coding bounds, median of 3:\n",
            length(widths)))
print_table(do.call(rbind, side))
e_best <- locationEnrichment(by_class, coding, seqlengths = sizes, threads = 8L)
print(e_best)
# The same background classified in R (each pair of intervals by
# annotateByLocation(as = "best")), once.
old_opt <- options(vantrel.bestBackground = "R")
t_r <- seconds(e_r <- locationEnrichment(by_class, coding, seqlengths = sizes))
options(old_opt)
cat(sprintf(paste0("best rows, priority \"peaks\", classified in R through annotateByLocation(): ",
                   "%s s; result identical to the engine's: %s\n"), fmt(t_r), identical(e_r, e_best)))
# The engine's classes against annotateByLocation(as = "best") on the
# chromosome with the fewest transcripts but MT, five of the widths, each
# way of counting.
one <- names(sort(table(coding$transcripts$chr)))
one <- one[one %in% names(sizes) & !one %in% c("MT", "chrM")][1]
rec <- attr(binned, "vantrel_call")
rec$lengths <- rec$lengths[sort(sample(nrow(rec$lengths), 5L)), ]
chr_only <- subsetAnnotation(coding, chr = one)
for (method in 1:2) {
  t_r <- seconds(r <- Vantrel:::best_background_counts(chr_only, rec, sizes[one], method, via = "R"))
  t_e <- seconds(g <- Vantrel:::best_background_counts(chr_only, rec, sizes[one], method, 8L,
                                                       via = "engine"))
  cat(sprintf("best classes on %s, 5 widths, %s: R %s s, engine %s s, counts identical: %s\n",
              one, if (method == 1L) "a pass per width" else "pairs of intervals", fmt(t_r),
              fmt(t_e, 3), identical(r, g)))
}
