# annotateFile() of the forms beyond the plain per-probe and per-hit rows
# on the engine's streaming path beside the same work in memory
# (readProbes(), annotateByLocation(), the result written): best rows with
# the engine's priority and with the peaks one, promoter bins, a region set
# and the nearest TSS; per-probe rows with codingContext and a region set;
# per-hit rows of the probes' centres with a region set. The mm10
# probes (VANTREL_BENCH_N, default 1e6) as BED.gz, the mm10 table with
# made-up coding bounds (common.R); each form's two files compared, one run
# of each in this session, the engine on 1 and 4 threads; the engine's
# files must be alike, and their cells after the six BED columns those of
# the file written in memory.
#
#   R_LIBS=<library> Rscript bench/file-forms.R
#
# Needs: Vantrel, data.table. Writes only to a temporary folder.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))
suppressPackageStartupMessages(library(Vantrel))

n <- as.numeric(Sys.getenv("VANTREL_BENCH_N", "1e6"))
work <- tempfile("bench-forms-")
dir.create(work)
on.exit(unlink(work, recursive = TRUE), add = TRUE)
tables <- mm10_coding_tables(read_mm10())
ann <- build_ours(tables)
p <- make_probes(tables, n, seed = 20240601L)
p$ID <- sprintf("p%09d", seq_len(n))
bed <- file.path(work, "probes.bed")
data.table::fwrite(data.table::data.table(p$chr, p$start - 1L, p$end, p$ID, 0L, "+"), bed,
                   sep = "\t", col.names = FALSE)
system2("gzip", c("-1", "-f", shQuote(bed)))
bed <- paste0(bed, ".gz")
# A region set: 50,000 of the probes widened by 500 and 800 bases.
k <- sort(sample.int(n, 50000))
enh <- file.path(work, "enh.bed")
data.table::fwrite(data.table::data.table(p$chr[k], pmax(0L, p$start[k] - 501L), p$end[k] + 800L,
                                          paste0("e", k)), enh, sep = "\t", col.names = FALSE)

forms <- list(
  `best` = list(as = "best"),
  `best, peaks, bins, regions, nearest` =
    list(as = "best", priority = "peaks", promoterBins = c(1000, 2000, 3000),
         regions = list(enh = enh), nearest = TRUE),
  `per probe, codingContext, regions` = list(codingContext = TRUE, regions = list(enh = enh)),
  `per hit, centre, regions` = list(as = "hits", anchor = "centre", regions = list(enh = enh)))
run <- function(args, threads) {
  out <- file.path(work, sprintf("out-%d.tsv.gz", threads))
  t <- seconds(suppressWarnings(do.call(annotateFile, c(list(bed, ann, out, progress = FALSE,
                                                             threads = threads), args))))
  list(seconds = t, out = out)
}
in_memory <- function(args) {
  out <- file.path(work, "memory.tsv.gz")
  t <- seconds({
    res <- suppressWarnings(do.call(annotateByLocation, c(list(readProbes(bed), ann), args)))
    Vantrel:::write_table_file(res, out)
  })
  list(seconds = t, out = out)
}
rows <- list()
for (form in names(forms)) {
  r <- in_memory(forms[[form]])
  e1 <- run(forms[[form]], 1L)
  e4 <- run(forms[[form]], 4L)
  one <- readLines(e1$out)
  same <- identical(one, readLines(e4$out)) &&
    identical(sub("^([^\t]*\t){6}", "", one), readLines(r$out))
  rows[[form]] <- data.frame(form = form, `in memory (s)` = fmt(r$seconds),
                             `engine, 1 thread (s)` = fmt(e1$seconds),
                             `engine, 4 threads (s)` = fmt(e4$seconds), `same file` = same,
                             check.names = FALSE)
}
cat(sprintf("\nannotateFile() forms, %s mm10 probes (BED.gz in, TSV.gz out)\n",
            format(n, big.mark = ",", scientific = FALSE)))
print_table(do.call(rbind, rows))
