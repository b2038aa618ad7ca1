# What the per-hit context columns (tx_region, flank_side, tx_type) cost:
# the per-hit frame of the million mm10 probes (rule "overlap", style
# "exon-intron", every column read), with character columns and with
# strings = "factor", medians of rounds in one session. Run it against the
# build before the change and the build after, in turn, to compare:
#
#   R_LIBS=<old library> Rscript bench/hits-context.R
#   R_LIBS=<new library> Rscript bench/hits-context.R
#
# The mm10 table has no CDS: every protein-coding transcript is given one,
# from the middle of its first exon to the middle of its last, so that the
# exon hits fall in all three parts; its transcriptType is the biotype. A
# build that does not know these columns leaves them out of its annotation.
#
# Needs: Vantrel, data.table. Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table"))

n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))
rounds <- as.integer(Sys.getenv("VANTREL_BENCH_ROUNDS", "5"))
dt <- read_mm10()
tables <- mm10_coding_tables(dt)
ann <- build_ours(tables)
probes <- make_probes(tables, n)

call_hits <- function(strings) {
  Vantrel::annotateByLocation(probes, ann, as = "hits", rule = "overlap", strings = strings)
}
invisible(Vantrel::annotateByLocation(probes[1:1000, ], ann, rule = "overlap"))
h <- call_hits("factor")
cols <- names(h)
rows <- nrow(h)
regions <- if (is.null(h$tx_region)) "" else
  paste(names(table(h$tx_region)), table(h$tx_region), collapse = ", ")
rm(h)

steps <- list(
  `per-hit frame, character` = function() make_every_cell(call_hits("character")),
  `per-hit frame, factor` = function() make_every_cell(call_hits("factor"))
)
# In a build that has them, the frame made from the same engine codes with
# and without the context columns, side by side in this session.
ns <- asNamespace("Vantrel")
if (exists("hit_context", ns)) {
  ref <- ns$engine_annotation(ann)
  p <- ns$check_probes(probes)
  input <- data.frame(ID = p$ID, chr = p$chr, strand = p$strand, start = p$start, end = p$end,
                      txGroup = p$chr, stringsAsFactors = FALSE)
  codes <- ns$engine_report(ns$engine_location(
    input, ref, 0L, ns$default_regions(), endShift = -1L, hits = TRUE, hitCodes = TRUE,
    report = TRUE, clampWindows = TRUE, overlap = TRUE))$result
  ctx <- ns$hit_context(ref, ref$exonLists, "exon-intron", p$start, p$end)
  frame <- function(strings, context) {
    make_every_cell(ns$hits_frame(codes, strings = strings, distinct_names = TRUE,
                                  context = context))
  }
  steps <- c(steps, list(
    `factor frame from codes, without` = function() frame("factor", NULL),
    `factor frame from codes, with` = function() frame("factor", ctx),
    `character frame from codes, without` = function() frame("character", NULL),
    `character frame from codes, with` = function() frame("character", ctx)))
}
times <- matrix(NA_real_, rounds, length(steps), dimnames = list(NULL, names(steps)))
for (r in seq_len(rounds)) {
  for (s in names(steps)) times[r, s] <- seconds(steps[[s]]())
}
med <- apply(times, 2, stats::median)
cat(sprintf("\nVantrel %s from %s: %s probes, %s per-hit rows, %d columns (%s)\n",
            utils::packageVersion("Vantrel"), dirname(system.file(package = "Vantrel")),
            format(n, big.mark = ","), format(rows, big.mark = ","), length(cols),
            paste(utils::tail(cols, 3), collapse = ", ")))
if (nzchar(regions)) cat("tx_region of the rows:", regions, "\n")
for (s in names(steps)) {
  cat(sprintf("  %-36s every column read: %s s [%s-%s], median of %d\n", s,
              fmt(med[[s]]), fmt(min(times[, s])), fmt(max(times[, s])), rounds))
}
