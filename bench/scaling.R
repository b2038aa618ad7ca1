# How the annotation call scales: time per probe at 1e4, 1e5, 1e6 and 1e7
# probes (the largest size by VANTREL_BENCH_MAX, default 1e7),
# and time per probe against the number of transcripts per group, up to one
# group holding the whole genome (chromosomes laid end to end), with the
# indexed look-up and with the full scan of each group.
#
#   Rscript bench/scaling.R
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

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
largest <- as.numeric(Sys.getenv("VANTREL_BENCH_MAX", "1e7"))
probes <- make_probes(tables, max(largest, 1e6))
invisible(annotateByLocation(probes[1:1000, ], ann))

cat("\nTime per probe, annotateByLocation(style = \"exon-intron\")\n")
# Median of a few calls at each size (seconds() collects garbage first, so
# that no call pays for the one before). A call on one probe shows the cost of a run whatever its size (reading the
# reference tables); the last column takes it out.
call_seconds <- function(n, reps, read = FALSE) {
  p <- probes[seq_len(n), ]
  run <- if (read) function() make_every_cell(annotateByLocation(p, ann)) else
    function() annotateByLocation(p, ann)
  stats::median(vapply(seq_len(reps), function(k) seconds(run()), numeric(1)))
}
fixed <- call_seconds(1, 9)
fixed_read <- call_seconds(1, 9, read = TRUE)
# A call keeps the checked reference of the annotation it was given for the
# next call; after a call on another annotation (here a copy with one new
# column vector) the next call checks its own again.
other <- ann
other$transcripts$start <- other$transcripts$start + 0L
fixed_anew <- stats::median(vapply(seq_len(9), function(k) {
  annotateByLocation(probes[1, ], other)
  seconds(annotateByLocation(probes[1, ], ann))
}, numeric(1)))
rm(other)
sizes <- c(1e4, 1e5, 1e6, if (largest > 1e6) largest)
total <- mapply(call_seconds, sizes, c(9, 5, 3, 3)[seq_along(sizes)])
per_probe <- total / sizes
above <- (total - fixed) / sizes
print_table(data.frame(probes = format(sizes, big.mark = ",", scientific = FALSE),
                       `microseconds per probe` = fmt(per_probe * 1e6, 2),
                       `relative to 1e6` = fmt(per_probe / per_probe[3], 2),
                       `us per probe above a 1-probe call` = fmt(above * 1e6, 2),
                       `relative to 1e6 ` = fmt(above / above[3], 2),
                       check.names = FALSE))
cat(sprintf("(a call on 1 probe takes %.1f ms; %.1f ms with its cells read; %.1f ms after a call on another annotation)\n",
            fixed * 1e3, fixed_read * 1e3, fixed_anew * 1e3))

# Engine-level annotation with chromosomes merged into larger groups: each
# chromosome is shifted past the end of the one before it in its group, so
# every probe keeps its transcripts and only the group grows. A group starts
# at -2e9 so that the whole genome fits in 32-bit positions.
merged <- function(ann, per_group) {
  tx <- ann$transcripts
  chr <- ann$groups$group
  ext <- tapply(tx$end, tx$txGroup, max)[chr] + 1e6
  grp <- paste0("G", (seq_along(chr) - 1L) %/% per_group)
  shift <- ave(as.numeric(ext), grp, FUN = function(x) cumsum(x) - x - 2e9)
  names(shift) <- chr
  txshift <- as.integer(shift[tx$txGroup])
  tx$start <- tx$start + txshift
  tx$end <- tx$end + txshift
  tx$txGroup <- grp[match(tx$txGroup, chr)]
  ex <- ann$exons
  rows <- unlist(ann$exonLists) + 1L
  ex$start[rows] <- ex$start[rows] + rep(txshift, lengths(ann$exonLists))
  ex$end[rows] <- ex$end[rows] + rep(txshift, lengths(ann$exonLists))
  r <- rle(tx$txGroup)
  last <- cumsum(r$lengths) - 1L
  out <- ann
  out$transcripts <- tx
  out$exons <- ex
  out$groups <- data.frame(group = r$values, index1 = as.integer(last - r$lengths + 1L),
                           index2 = as.integer(last), stringsAsFactors = FALSE)
  out$shift <- shift
  out$groupOf <- setNames(grp, chr)
  out
}
engine_probes <- function(p, m) {
  s <- as.integer(m$shift[p$chr])
  data.frame(ID = p$ID, chr = p$chr, strand = p$strand, start = p$start + s,
             end = p$end + s, txGroup = unname(m$groupOf[p$chr]),
             stringsAsFactors = FALSE)
}
scan_call <- function(input, a) {
  Vantrel:::engine_run("scan", input, a, 0L, Vantrel:::default_regions())
}
index_call <- function(input, a) {
  Vantrel:::engine_location(input, a, 0L, Vantrel:::default_regions())
}

cat("\nTime per probe against transcripts per group (engine call, exon-intron)\n")
nchr <- nrow(ann$groups)
layouts <- unique(c(1L, 4L, nchr))
n_index <- 1e5
n_scan <- 1e4
rows <- lapply(layouts, function(k) {
  m <- merged(ann, k)
  pi <- engine_probes(probes[seq_len(n_index), ], m)
  ps <- engine_probes(probes[seq_len(n_scan), ], m)
  ti <- seconds(ri <- index_call(pi, m)) / n_index
  ts <- seconds(rs <- scan_call(ps, m)) / n_scan
  same <- identical(lapply(ri, `[`, seq_len(n_scan)), rs)
  data.frame(groups = nrow(m$groups),
             `transcripts per group` = fmt(nrow(m$transcripts) / nrow(m$groups), 0),
             `index, us/probe` = fmt(ti * 1e6, 2), `scan, us/probe` = fmt(ts * 1e6, 1),
             `scan / index` = fmt(ts / ti, 0), `same cells` = same,
             check.names = FALSE)
})
print_table(do.call(rbind, rows))
cat(sprintf("(index timed on %s probes, scan on %s; same cells compares the first %s)\n",
            format(n_index, big.mark = ",", scientific = FALSE), format(n_scan, big.mark = ",", scientific = FALSE),
            format(n_scan, big.mark = ",", scientific = FALSE)))
