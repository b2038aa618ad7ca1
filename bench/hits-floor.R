# The floor under the per-hit frame of bench/location.R: allocating its
# columns (7 text, 4 integer; 5,696,515 rows, as the million mm10 probes
# give) and filling them from existing R strings, with no classification.
# No per-hit frame can be made in less, however it classifies; nor, with
# factor codes in place of the text columns, in less than the 11 integer
# columns take.
#
#   Rscript bench/hits-floor.R
#
# Needs: Rcpp (compiles one function). Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need("Rcpp")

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

rows <- 5696515L
# As many distinct texts as the mm10 table has transcripts, met in genome
# order as the probes' hits are.
pool <- sprintf("ENSMUSG%011d", seq_len(87857))
set.seed(1)
pick <- sort(sample.int(87857L, rows, replace = TRUE) - 1L)
invisible(fillColumns(1000L, 7L, 4L, pool, pick[1:1000]))
best <- function(text, int) {
  min(replicate(3, {
    t <- seconds(x <- fillColumns(rows, text, int, pool, pick))
    rm(x)
    invisible(gc())
    t
  }))
}
cat(sprintf("\n%s rows, best of 3\n", format(rows, big.mark = ",")))
print_table(data.frame(
  columns = c("7 text and 4 integer (the per-hit frame)",
              "11 integer (every text column as factor codes)",
              "4 integer alone"),
  seconds = fmt(c(best(7L, 4L), best(0L, 11L), best(0L, 4L)))
))
