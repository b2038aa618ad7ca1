# Region sets of annotateByLocation(): what `regions =` adds to the call on
# 1M mm10 probes, against the GenomicRanges way a user would write for the
# same two columns (findOverlaps(), then the hit regions' names joined per
# probe), the set's GRanges made outside the timing. Two sets: 200,000
# regions of 200 to 2,000 bases placed uniformly, and the annotation's
# 615,275 exons (clustered, many overlapping). Medians of 3; the two sides'
# columns are compared.
#
#   Rscript bench/regions.R       (VANTREL_BENCH_N=100000 for fewer probes)
#
# Needs: Vantrel, GenomicRanges, data.table; Debian's drop-seq-testdata.
# Installs nothing.

bench_dir <- local({
  me <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  if (length(me)) dirname(me) else "bench"
})
source(file.path(bench_dir, "common.R"))
bench_need(c("Vantrel", "data.table", "GenomicRanges"))
suppressPackageStartupMessages({
  library(Vantrel)
  library(GenomicRanges)
})
n <- as.integer(Sys.getenv("VANTREL_BENCH_N", "1000000"))

dt <- read_mm10()
tables <- mm10_tables(dt)
ann <- build_ours(tables)
probes <- make_probes(tables, n)

set.seed(5)
extent <- tapply(tables$transcripts$end, tables$transcripts$chr, max)
m <- 200000L
chr <- sample(names(extent), m, replace = TRUE, prob = as.numeric(extent))
start <- floor(runif(m) * extent[chr]) + 1
uniform_set <- data.frame(chr = chr, start = start, end = start + sample(199:1999, m, replace = TRUE),
                          name = sprintf("u%06d", seq_len(m)), stringsAsFactors = FALSE)
ex <- tables$exons
exon_set <- data.frame(chr = tables$transcripts$chr[match(ex$TXNAME, tables$transcripts$TXNAME)],
                       start = ex$start, end = ex$end,
                       name = paste0(ex$TXNAME, ".", ave(seq_along(ex$TXNAME), ex$TXNAME, FUN = seq_along)),
                       stringsAsFactors = FALSE)

# The GenomicRanges way: the probes' hits of the set, as the logical column
# and the names of the hit regions in set order, joined by ";".
gr_columns <- function(q, s) {
  h <- sort(findOverlaps(q, s))
  l <- as(h, "List")
  ids <- unstrsplit(relist(s$name[unlist(l, use.names = FALSE)], l), ";")
  ids[!nzchar(ids)] <- NA_character_
  list(hit = lengths(l) > 0L, ids = ids)
}
q <- GRanges(probes$chr, IRanges(probes$start, probes$end))
median3 <- function(f) {
  stats::median(vapply(1:3, function(i) seconds(f()), numeric(1)))
}

rows <- list()
for (rule in c("ends", "overlap")) {
  plain <- median3(function() annotateByLocation(probes, ann, rule = rule))
  for (set_name in c("uniform", "exons")) {
    set <- if (set_name == "uniform") uniform_set else exon_set
    s <- GRanges(set$chr, IRanges(set$start, set$end), name = set$name)
    res <- NULL
    with_set <- median3(function() res <<- annotateByLocation(probes, ann, rule = rule,
                                                              regions = list(set = set)))
    ours <- with_set - plain
    gr <- NULL
    theirs <- if (rule == "overlap") median3(function() gr <<- gr_columns(q, s)) else NA_real_
    agree <- if (rule == "overlap") {
      sprintf("%s / %s", identical(res$set, gr$hit), identical(res$set_ids, gr$ids))
    } else {
      "-"
    }
    rows[[length(rows) + 1L]] <- data.frame(
      rule = rule, set = sprintf("%s (%s regions)", set_name, format(nrow(set), big.mark = ",")),
      `probes hitting` = format(sum(res$set), big.mark = ","),
      `call (s)` = fmt(plain), `call with the set (s)` = fmt(with_set),
      `added by the set (s)` = fmt(ours), `findOverlaps + names (s)` = fmt(theirs),
      `ratio` = if (rule == "overlap") fmt(theirs / ours) else "-",
      `columns identical (hit / ids)` = agree, check.names = FALSE)
  }
}
cat(sprintf("%s probes of 50 bp, mm10 Ensembl; ratio = findOverlaps way / added by the set\n",
            format(n, big.mark = ",")))
print_table(do.call(rbind, rows))
