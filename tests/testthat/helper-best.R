# An annotation where one probe hits several classes at once, on both
# strands, and a plain model of the best row over the per-hit rows.

# Transcripts (1-based closed):
# * tP1 (gene gP, "+"): three exons, CDS 10100-12499;
# * tP3 (gene gP, "+"): the same TSS as tP1, two exons: ties on distance;
# * tP2 (gene gQ, "+"): non-coding, its first exon in tP1's first intron;
# * tM1 (gene gM, "-"): three exons, CDS 4500-9199; its TSS (9499) lies
#   near tP1's (10000), so probes between them hit both promoters;
# * tM2 (gene gN, "-"): non-coding, inside tM1 from its first intron on;
# * tF (gene gF, "+"): one exon far away, for upstream and downstream
#   flanks.
best_fixture <- function() {
  tx <- data.frame(
    TXNAME = c("tP1", "tP3", "tP2", "tM1", "tM2", "tF"),
    GENEID = c("gP", "gP", "gQ", "gM", "gN", "gF"),
    chr = "c1", strand = c("+", "+", "+", "-", "-", "+"),
    start = c(10000, 10000, 10500, 4000, 7000, 30000),
    end = c(12999, 11199, 12999, 9499, 9800, 30999),
    cds_start = c(10100, 10100, NA, 4500, NA, 30100),
    cds_end = c(12499, 11149, NA, 9199, NA, 30899),
    tx_type = c("protein_coding", "protein_coding", "lncRNA", "protein_coding", "lncRNA",
                "protein_coding"),
    stringsAsFactors = FALSE)
  ex <- data.frame(
    TXNAME = c("tP1", "tP1", "tP1", "tP3", "tP3", "tP2", "tP2", "tM1", "tM1", "tM1",
               "tM2", "tM2", "tF"),
    start = c(10000, 11000, 12000, 10000, 11000, 10500, 12000, 4000, 6000, 9000,
              7000, 9600, 30000),
    end = c(10199, 11199, 12999, 10199, 11199, 10599, 12999, 4999, 6199, 9499,
            7199, 9800, 30999),
    stringsAsFactors = FALSE)
  genes <- data.frame(GENEID = c("gP", "gQ", "gM", "gN", "gF"),
                      SYMBOL = c("Pa", "Qa", "Ma", "Na", "Fa"), stringsAsFactors = FALSE)
  makeAnnotation(tx, ex, genes)
}

# Probes over the whole fixture: several widths at a step that falls on
# every region, on both strands.
best_probes <- function(step = 97, widths = c(1, 60, 700)) {
  starts <- seq(1500, 34000, by = step)
  grid <- expand.grid(start = starts, width = widths)
  n <- nrow(grid)
  data.frame(ID = paste0("q", seq_len(n)), chr = "c1",
             strand = rep(c("+", "-", "*"), length.out = n),
             start = grid$start, end = grid$start + grid$width - 1, stringsAsFactors = FALSE)
}

# Distance from a TSS to the nearest base of s..e, negative upstream, 0
# when the bases cover it, written out case by case.
model_tss_distance <- function(s, e, tss, strand) {
  if (is.na(s) || is.na(e)) return(NA_integer_)
  if (s <= tss && tss <= e) return(0L)
  if (strand == "+") {
    if (e < tss) -(tss - e) else s - tss
  } else {
    if (s > tss) -(s - tss) else tss - e
  }
}

# The class each per-hit row falls in for the expanded class list
# `classes` and promoter bin edges `bins` (labels as the package spells
# them in `bin_labels`); NA when the classes leave it out.
model_hit_class <- function(loctype, region, side, d, classes, bins, bin_labels) {
  switch(loctype,
    exon = {
      parts <- if (is.na(region) || region == "non-coding") character() else
        strsplit(region, "+", fixed = TRUE)[[1]]
      listed <- parts[parts %in% classes]
      if (length(listed)) listed[which.min(match(listed, classes))]
      else if ("exon" %in% classes) "exon" else NA_character_
    },
    promotor = {
      cls <- if (is.null(bins)) "promotor" else {
        k <- which(abs(d) <= bins)
        if (length(k)) bin_labels[min(k)] else bin_labels[length(bin_labels)]
      }
      if (cls %in% classes) cls else NA_character_
    },
    extended = if (side %in% classes) side else NA_character_,
    intragenic = NA_character_,
    if (loctype %in% classes) loctype else NA_character_)
}

# The model's best row of every probe from the per-hit frame `h` (strings
# "character"): per probe, the rows of a listed class, the best class,
# then the nearest TSS, then the transcript first in the annotation.
# Returns a data frame: probe, row (of h, NA for none), class, d.
model_best <- function(h, p, ann, classes, bins = NULL, bin_labels = NULL) {
  tx <- ann$transcripts
  d <- vapply(seq_len(nrow(h)), function(k) {
    t <- match(h$txname[k], tx$TXNAME)
    if (is.na(t)) return(NA_integer_)
    tss <- if (tx$strand[t] == "+") tx$start[t] else tx$end[t]
    as.integer(model_tss_distance(p$start[h$probe[k]], p$end[h$probe[k]], tss, tx$strand[t]))
  }, integer(1))
  cls <- vapply(seq_len(nrow(h)), function(k) {
    model_hit_class(as.character(h$loctype[k]), as.character(h$tx_region[k]),
                    as.character(h$flank_side[k]), d[k], classes, bins, bin_labels)
  }, character(1))
  rows <- lapply(seq_len(nrow(p)), function(i) {
    k <- which(h$probe == i & !is.na(cls))
    if (!length(k)) return(data.frame(probe = i, row = NA_integer_, class = "intragenic", d = NA_integer_))
    o <- order(match(cls[k], classes), abs(d[k]), match(h$txname[k], tx$TXNAME))
    r <- k[o[1]]
    data.frame(probe = i, row = r, class = cls[r], d = d[r])
  })
  do.call(rbind, rows)
}
