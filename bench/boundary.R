# The cost of the boundary to the engine: the entries are called once per
# run or once per chunk, so a call's own cost (building and reading the
# named list) is what this measures, beside runs that call the entries per
# chunk. A made-up annotation, no data needed. Run with the library to
# measure first on R_LIBS:
#   R_LIBS=/tmp/lib-x Rscript bench/boundary.R
suppressPackageStartupMessages(library(Vantrel))
set.seed(1)
n_tx <- 2000L
chr <- paste0("chr", 1:4)
tx_start <- sort(sample.int(5e7, n_tx))
tx <- data.frame(TXNAME = sprintf("T%05d", seq_len(n_tx)), GENEID = sprintf("G%05d", seq_len(n_tx)),
                 chr = rep(chr, length.out = n_tx), strand = rep(c("+", "-"), length.out = n_tx),
                 start = tx_start, end = tx_start + 20000L, stringsAsFactors = FALSE)
ex <- data.frame(TXNAME = rep(tx$TXNAME, each = 4),
                 start = rep(tx$start, each = 4) + rep(c(0L, 5000L, 10000L, 19000L), n_tx),
                 end = rep(tx$start, each = 4) + rep(c(500L, 5500L, 10500L, 20000L), n_tx),
                 stringsAsFactors = FALSE)
ge <- data.frame(ENTREZID = tx$GENEID, SYMBOL = tx$GENEID, stringsAsFactors = FALSE)
ann <- makeAnnotation(tx, ex, ge, source = "made up")

n <- 200000L
probes <- data.frame(chr = sample(chr, n, TRUE), start = sample.int(5e7, n))
probes$end <- probes$start + 49L
work <- tempfile("boundary-")
dir.create(work)
bed <- file.path(work, "probes.bed")
writeLines(sprintf("%s\t%d\t%d\tp%d\t0\t+", probes$chr, probes$start - 1L, probes$end,
                   seq_len(n)), bed)

# The best of `times` runs of `f()`, in seconds.
best <- function(f, times = 5L) {
  min(vapply(seq_len(times), function(i) system.time(f())[["elapsed"]], numeric(1)))
}
calls <- 20000L
per_call <- best(function() for (i in seq_len(calls)) Vantrel:::path_kind(bed)) / calls
chunks <- best(function() suppressWarnings(annotateFile(bed, ann, file.path(work, "out.tsv"),
                                             chunkSize = 1000L, progress = FALSE)), 3L)
hits_r <- best(function() suppressWarnings(annotateByLocation(
  data.frame(ID = sprintf("p%d", seq_len(n)), chr = probes$chr, strand = "+",
             start = probes$start, end = probes$end), ann, as = "hits")), 3L)
cat(sprintf("one entry call (path kind): %.2f us\n", 1e6 * per_call))
cat(sprintf("annotateFile, %d probes in chunks of 1000: %.3f s\n", n, chunks))
cat(sprintf("annotateByLocation(as = \"hits\"), %d probes: %.3f s\n", n, hits_r))
unlink(work, recursive = TRUE)
