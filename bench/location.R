# Ours against the GenomicRanges classification on the mouse genome:
# building the annotation, annotating 1M probes (style "exon-intron"), then
# reading every result cell once (they are made on first read), and the peak
# memory of each annotation run in its own child process.
#
#   Rscript bench/location.R            (VANTREL_BENCH_N=100000 for fewer probes)
#
# Needs: Vantrel installed; data.table, GenomicRanges, GenomicFeatures, callr;
# Debian's drop-seq-testdata (mm10.reduced.gtf.gz). Installs nothing; writes
# only to tempdir().

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table", "GenomicRanges", "GenomicFeatures", "callr"))
suppressPackageStartupMessages({
  library(Vantrel)
  library(data.table)
  library(GenomicFeatures)
})
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))

dt <- read_mm10()
tables <- mm10_tables(dt)
t_build <- seconds(ann <- build_ours(tables))
t_txdb <- seconds(txdb <- build_txdb(dt))
t_derive <- seconds(features <- gr_features(txdb))
probes <- make_probes(tables, n)

# warm both paths up on a few probes
invisible(annotateByLocation(probes[1:1000, ], ann))
invisible(gr_classify(probes_granges(probes[1:1000, ]), features))

t_ours <- seconds(res <- annotateByLocation(probes, ann, style = "exon-intron"))
# The result's cells are made when first read; reading every one of them
# once costs this much more.
t_cells <- seconds(make_every_cell(res))
t_gr <- seconds(best <- gr_classify(probes_granges(probes), features))
# The per-hit frame: every column made in the call, so reading it is free.
t_hits <- seconds({
  hits <- annotateByLocation(probes, ann, style = "exon-intron", as = "hits")
  make_every_cell(hits)
})
n_hits <- nrow(hits)
rm(hits)

# Peak memory: each annotation run alone in a fresh R, from saved inputs.
files <- list(ann = tempfile(fileext = ".rds"), probes = tempfile(fileext = ".rds"),
              features = tempfile(fileext = ".rds"))
saveRDS(ann, files$ann)
saveRDS(probes, files$probes)
saveRDS(features, files$features)
peak_child <- function(which) {
  callr::r(function(which, files, common) {
    source(common)
    probes <- readRDS(files$probes)
    if (which %in% c("ours", "hits")) {
      suppressPackageStartupMessages(library(Vantrel))
      ann <- readRDS(files$ann)
      before <- peak_mb()
      res <- annotateByLocation(probes, ann, style = "exon-intron",
                                as = if (which == "hits") "hits" else "data.frame")
      make_every_cell(res)
    } else {
      suppressPackageStartupMessages({
        library(GenomicRanges)
        library(data.table)
      })
      features <- readRDS(files$features)
      before <- peak_mb()
      res <- gr_classify(probes_granges(probes), features)
    }
    c(before = before, after = peak_mb())
  }, args = list(which = which, files = files,
                 common = normalizePath(file.path(bench_dir, "common.R"))))
}
m_ours <- peak_child("ours")
m_hits <- peak_child("hits")
m_gr <- peak_child("granges")
unlink(unlist(files))

# How often the two agree that a probe lies in an exon of some gene (the
# rules differ in detail, so this is a sanity figure, not a target).
ours_exon <- grepl("exon", res$loctype, fixed = TRUE)
gr_exon <- seq_len(n) %in% best$probe[best$class == "exon"]

cat(sprintf("\n%d probes of 50 bp, %d transcripts, %d exons, %d genes (mm10 Ensembl)\n",
            n, nrow(ann$transcripts), nrow(ann$exons), nrow(ann$genes)))
print_table(data.frame(
  figure = c("build annotation from the table (s)",
             "derive feature ranges from the TxDb (s)",
             sprintf("annotate %s probes, exon-intron (s)", format(n, big.mark = ",")),
             "  then read every result cell once (s)",
             "  call and every cell read (s)",
             sprintf("  per-hit frame (%s rows), every column read (s)",
                     format(n_hits, big.mark = ",")),
             "peak memory of the annotation run (MB)",
             "  of which during the run (MB)",
             "peak memory of the per-hit run (MB)",
             "  of which during the run (MB)"),
  ours = c(fmt(t_build), "-", fmt(t_ours), fmt(t_cells), fmt(t_ours + t_cells),
           fmt(t_hits),
           fmt(m_ours[["after"]], 0), fmt(m_ours[["after"]] - m_ours[["before"]], 0),
           fmt(m_hits[["after"]], 0), fmt(m_hits[["after"]] - m_hits[["before"]], 0)),
  GenomicRanges = c(fmt(t_txdb), fmt(t_derive), fmt(t_gr), "-", fmt(t_gr), fmt(t_gr),
                    fmt(m_gr[["after"]], 0), fmt(m_gr[["after"]] - m_gr[["before"]], 0),
                    fmt(m_gr[["after"]], 0), fmt(m_gr[["after"]] - m_gr[["before"]], 0)),
  ratio = c(fmt(t_txdb / t_build, 1), "-", fmt(t_gr / t_ours, 1), "-",
            fmt(t_gr / (t_ours + t_cells), 1), fmt(t_gr / t_hits, 1),
            fmt(m_gr[["after"]] / m_ours[["after"]], 2),
            fmt((m_gr[["after"]] - m_gr[["before"]]) /
                  max(1, m_ours[["after"]] - m_ours[["before"]]), 2),
            fmt(m_gr[["after"]] / m_hits[["after"]], 2),
            fmt((m_gr[["after"]] - m_gr[["before"]]) /
                  max(1, m_hits[["after"]] - m_hits[["before"]]), 2))
))
cat(sprintf("ratio = GenomicRanges / ours; exon calls agree for %.1f%% of probes\n",
            100 * mean(ours_exon == gr_exon)))
cat("(our peak memory is taken after every cell has been read)\n")
