# The engine call alone (no R-level checks or result shaping) on 1M probes
# against the mm10 annotation, in the three styles; with probes whose group
# is unknown and probes that hit nothing, to show the fixed costs. Run it
# against two installed builds to measure a change:
#
#   R_LIBS=<library of the old build> Rscript bench/engine.R
#   R_LIBS=<library of the new build> Rscript bench/engine.R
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

tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
p <- make_probes(tables, n)
input <- data.frame(ID = p$ID, chr = p$chr, strand = p$strand, start = p$start,
                    end = p$end, txGroup = p$chr, stringsAsFactors = FALSE)
call <- function(x, style, lazy = FALSE) {
  utils::capture.output(r <- Vantrel:::engine_location(x, ann, style, Vantrel:::default_regions(),
                                                       lazyCells = lazy))
  r
}
invisible(call(input[1:1000, ], 0L))

unknown <- input
unknown$txGroup <- "none"
nothing <- input
nothing$start <- 300000000L
nothing$end <- 300000049L
cases <- list(
  list("unknown group (input and result only)", unknown, 0L),
  list("hits nothing (index look-up, intragenic rows)", nothing, 0L),
  list("exon-intron", input, 0L),
  list("gene", input, 1L),
  list("exon-only", input, 2L),
  list("exon-intron, cells made on first read", input, 0L, TRUE),
  list("gene, cells made on first read", input, 1L, TRUE),
  list("exon-only, cells made on first read", input, 2L, TRUE)
)
rows <- lapply(cases, function(cs) {
  lazy <- length(cs) > 3L && cs[[4]]
  data.frame(probes = cs[[1]], seconds = fmt(seconds(call(cs[[2]], cs[[3]], lazy))))
})
cat(sprintf("\nengine call, %s probes, mm10 (%d transcripts)\n", format(n, big.mark = ","),
            nrow(ann$transcripts)))
print_table(do.call(rbind, rows))
