# The floor under the per-hit frame, measured beside the frame itself in
# one session on the million mm10 probes (rule "overlap", style
# "exon-intron", every column read once), in rounds taken in turn:
#
#   * the lazy per-probe call: the same sweep and classification, reduced
#     to one row per probe, no per-hit column made;
#   * a plain-R character gather of the frame's text columns: each made by
#     one subsetting of the annotation's own strings by integer codes (the
#     codes taken beforehand from a factor frame);
#   * the per-hit frame as character columns (the default) and as factors
#     (strings = "factor");
#   * the same two frames without the rank and context columns
#     (feature_rank, feature_count, tx_region, flank_side, tx_type), whose
#     pass over the hit rows is left out for them, so that what the columns
#     add is measured in the same rounds;
#   * a vectorised GenomicRanges per-hit pipeline (bench/hits-granges.R;
#     features built once outside the timing), whose rows are checked to be
#     the frame's;
#   * fillColumns: the frame's text and integer columns allocated and filled
#     from existing R strings by C++ with no classification, the old floor.
#
# The character frame cannot take less than the lazy call plus the gather;
# the factor frame needs no string per row at all.
#
#   Rscript bench/hits-floor.R            # 5 rounds
#   VANTREL_BENCH_ROUNDS=3 Rscript bench/hits-floor.R
#
# Needs: Vantrel, data.table, GenomicRanges, Rcpp (compiles one function).
# Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
source(file.path(bench_dir, "hits-granges.R"))
bench_need(c("Vantrel", "data.table", "GenomicRanges", "Rcpp"))
suppressPackageStartupMessages(library(data.table))

Rcpp::cppFunction('
List fillColumns(int rows, int nText, int nInt, CharacterVector pool, IntegerVector pick) {
  const R_xlen_t np = pool.size();
  const int* pk = INTEGER(pick);
  List out(nText + nInt);
  for (int c = 0; c < nText; ++c) {
    CharacterVector v(rows);
    for (R_xlen_t k = 0; k < rows; ++k) SET_STRING_ELT(v, k, STRING_ELT(pool, pk[k] % np));
    out[c] = v;
  }
  for (int c = 0; c < nInt; ++c) {
    IntegerVector v(rows);
    int* p = INTEGER(v);
    for (R_xlen_t k = 0; k < rows; ++k) p[k] = pk[k] + c;
    out[nText + c] = v;
  }
  return out;
}')

n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))
rounds <- as.integer(Sys.getenv("VANTREL_BENCH_ROUNDS", "5"))
tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
probes <- make_probes(tables, n)
features <- gr_hit_features(ann)

call_hits <- function(strings) {
  Vantrel::annotateByLocation(probes, ann, as = "hits", rule = "overlap", strings = strings)
}
# Warm-up, and the codes the plain gather uses.
invisible(Vantrel::annotateByLocation(probes[1:1000, ], ann, rule = "overlap"))
fac <- call_hits("factor")
rows <- nrow(fac)
text_cols <- names(fac)[vapply(fac, is.factor, logical(1)) & names(fac) != "loctype"]
codes <- lapply(unclass(fac)[text_cols], function(f) list(pool = levels(f), at = unclass(f)))
chr <- call_hits("character")
stopifnot(identical(lapply(unclass(fac), function(x) if (is.factor(x)) as.character(x) else x),
                    lapply(unclass(chr), function(x) if (is.factor(x)) as.character(x) else x)))
agree <- same_hit_rows(gr_hits(probes, features), chr)
rm(fac, chr)
pool <- sprintf("ENSMUSG%011d", seq_len(nrow(ann$transcripts)))
set.seed(1)
pick <- sort(sample.int(length(pool), rows, replace = TRUE) - 1L)
invisible(fillColumns(1000L, 7L, 4L, pool, pick[1:1000]))

# The frame without the columns that follow from each hit's transcript and
# exon (the per-hit pass of hit-ranks.R and coding.R skipped): the frame as
# it was before they were added.
without_place <- function(f) {
  passes <- c("location_hit_columns", "hit_place_columns", "context_columns")
  kept <- mget(passes, envir = asNamespace("Vantrel"))
  for (p in passes) utils::assignInNamespace(p, function(...) list(), "Vantrel")
  on.exit(for (p in passes) utils::assignInNamespace(p, kept[[p]], "Vantrel"))
  f()
}
base <- without_place(function() call_hits("character"))
stopifnot(!any(c("feature_rank", "tx_region", "tx_type") %in% names(base)),
          identical(nrow(base), rows))
rm(base)

steps <- list(
  lazy = function() Vantrel::annotateByLocation(probes, ann, rule = "overlap"),
  gather = function() lapply(codes, function(x) x$pool[x$at]),
  character = function() make_every_cell(call_hits("character")),
  factor = function() make_every_cell(call_hits("factor")),
  character_base = function() without_place(function() make_every_cell(call_hits("character"))),
  factor_base = function() without_place(function() make_every_cell(call_hits("factor"))),
  granges = function() make_every_cell(gr_hits(probes, features)),
  fill = function() fillColumns(rows, length(text_cols), 4L, pool, pick)
)
times <- matrix(NA_real_, rounds, length(steps), dimnames = list(NULL, names(steps)))
for (r in seq_len(rounds)) {
  for (s in names(steps)) {
    times[r, s] <- seconds(x <- steps[[s]]())
    rm(x)
  }
}
med <- apply(times, 2, stats::median)
span <- function(s) sprintf("%s [%s-%s]", fmt(med[[s]]), fmt(min(times[, s])), fmt(max(times[, s])))

cat(sprintf("\n%s probes, %s per-hit rows, %d text columns; median [range] of %d rounds\n",
            format(n, big.mark = ","), format(rows, big.mark = ","), length(text_cols), rounds))
print_table(data.frame(
  figure = c("lazy per-probe call (same sweep and classification)",
             "plain-R character gather of the text columns",
             "per-hit frame, character columns, every column read",
             "per-hit frame, strings = \"factor\", every column read",
             "  the same, character columns, without the rank and context columns",
             "  the same, strings = \"factor\", without the rank and context columns",
             "GenomicRanges per-hit pipeline, every column read",
             "fillColumns: text and 4 integer columns from R strings, no classification"),
  seconds = vapply(names(steps), span, character(1))
))
floor <- med[["lazy"]] + med[["gather"]]
cat(sprintf("character frame / (lazy call + gather) = %.2f (target at most 1.3)\n",
            med[["character"]] / floor))
cat(sprintf("GenomicRanges / factor frame = %.1f (target at least 5); / character frame = %.1f\n",
            med[["granges"]] / med[["factor"]], med[["granges"]] / med[["character"]]))
cat(sprintf("rank and context columns add %.0f%% (character) and %.0f%% (factor) to the frame (target at most 25%%)\n",
            100 * (med[["character"]] / med[["character_base"]] - 1),
            100 * (med[["factor"]] / med[["factor_base"]] - 1)))
cat(sprintf("GenomicRanges rows identical to the frame's: %s\n", agree))
