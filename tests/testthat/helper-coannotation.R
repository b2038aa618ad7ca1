# A plain model of the classes each probe hits at once, over the per-hit
# rows, built on the best-row model's class of a hit (helper-best.R).

# Region sets over parts of best_fixture(): one inside tP1's introns and
# exons, one far from every transcript.
co_regions <- function() {
  list(enh = data.frame(chr = "c1", start = c(10150, 40000), end = c(11500, 42000),
                        name = c("e1", "e2")))
}

# Per probe of `p`, the classes of `classes` (expanded, no "intragenic")
# its hit rows `h` fall in, and the region sets of `sets` it lies in;
# "intragenic" for none. A list of character vectors in the order of
# `classes`.
model_probe_classes <- function(h, p, ann, classes, bins = NULL, bin_labels = NULL,
                                sets = character()) {
  tx <- ann$transcripts
  cls <- vapply(seq_len(nrow(h)), function(k) {
    t <- match(h$txname[k], tx$TXNAME)
    d <- if (is.na(t)) NA_integer_ else {
      tss <- if (tx$strand[t] == "+") tx$start[t] else tx$end[t]
      model_tss_distance(p$start[h$probe[k]], p$end[h$probe[k]], tss, tx$strand[t])
    }
    model_hit_class(as.character(h$loctype[k]), as.character(h$tx_region[k]),
                    as.character(h$flank_side[k]), d, classes, bins, bin_labels)
  }, character(1))
  lapply(seq_len(nrow(p)), function(i) {
    rows <- h$probe == i
    got <- unique(cls[rows & !is.na(cls)])
    for (s in sets) if (any(h[[s]][rows])) got <- c(got, s)
    got <- classes[classes %in% got]
    if (length(got)) got else "intragenic"
  })
}

# The model's combinations: one text per probe ("exon+intron"), counted.
model_combination_counts <- function(per_probe) {
  counts <- table(vapply(per_probe, paste, character(1), collapse = "+"))
  stats::setNames(as.integer(counts), names(counts))[order(names(counts))]
}

# The same texts and counts from a combination table.
table_combination_counts <- function(combos) {
  classes <- setdiff(names(combos), "probes")
  keys <- apply(as.matrix(combos[classes]), 1L, function(v) paste(classes[v], collapse = "+"))
  stats::setNames(combos$probes, keys)[order(keys)]
}
