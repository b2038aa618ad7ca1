# A small coding annotation on both strands and a plain model of the
# coding context of an exon hit, base by base.

# Transcripts (1-based closed): multi-exon coding on "+" and "-" with UTRs
# at both ends, single-exon coding and non-coding ones, a CDS that fills its
# exons, a CDS that ends on an exon's last base.
coding_fixture <- function() {
  tx <- data.frame(
    TXNAME = c("pA", "mB", "pC", "mD", "pE", "mF"),
    GENEID = c("gA", "gB", "gC", "gD", "gE", "gF"),
    chr = "c1", strand = c("+", "-", "+", "-", "+", "-"),
    start = c(1000, 3000, 5000, 6000, 7000, 8000),
    end = c(2099, 4199, 5999, 6499, 7599, 8599),
    cds_start = c(1050, 3100, 5200, NA, 7000, 8050),
    cds_end = c(2049, 4099, 5799, NA, 7599, 8099),
    tx_type = c("protein_coding", "protein_coding", "protein_coding", "lncRNA", NA,
                "protein_coding"),
    stringsAsFactors = FALSE)
  ex <- data.frame(
    TXNAME = c("pA", "pA", "pA", "mB", "mB", "mB", "pC", "mD", "pE", "pE", "mF", "mF"),
    start = c(1000, 1500, 2000, 3000, 3500, 4000, 5000, 6000, 7000, 7500, 8000, 8500),
    end = c(1099, 1599, 2099, 3199, 3599, 4199, 5999, 6499, 7099, 7599, 8099, 8599),
    stringsAsFactors = FALSE)
  list(transcripts = tx, exons = ex)
}

# Probes of several widths that start, end or lie at every exon and CDS
# boundary of the fixture, one base either side too.
coding_probes <- function(f) {
  pts <- unique(c(f$exons$start, f$exons$end, f$transcripts$cds_start,
                  f$transcripts$cds_end))
  pts <- sort(unique(c(pts - 1, pts, pts + 1)))
  pts <- pts[!is.na(pts)]
  grid <- expand.grid(pt = pts, width = c(1, 2, 10, 60), at = c("start", "end", "mid"),
                      stringsAsFactors = FALSE)
  start <- ifelse(grid$at == "start", grid$pt,
                  ifelse(grid$at == "end", grid$pt - grid$width + 1,
                         grid$pt - grid$width %/% 2))
  p <- data.frame(ID = paste0("p", seq_along(start)), chr = "c1", strand = "*",
                  start = start, end = start + grid$width - 1, stringsAsFactors = FALSE)
  p[!duplicated(p[c("start", "end")]), ]
}

# The parts ("5'UTR", "CDS", "3'UTR") of a transcript that genomic bases
# `b` fall in, joined in transcript order by "+"; "non-coding" without CDS;
# NA for no base.
model_parts <- function(b, strand, cs, ce) {
  if (!length(b)) return(NA_character_)
  if (is.na(cs)) return("non-coding")
  low <- any(b < cs)
  mid <- any(b >= cs & b <= ce)
  high <- any(b > ce)
  five <- if (strand == "+") low else high
  three <- if (strand == "+") high else low
  paste(c("5'UTR", "CDS", "3'UTR")[c(five, mid, three)], collapse = "+")
}

# The model's tx_region of every row of a per-hit frame `h` of probes `p`:
# the bases of the probe in the exon that `locnum` names (for style
# "exon-only", in that exon laid end to end from the transcript start, in
# ascending order), classified one by one.
model_tx_region <- function(h, p, ann, style = "exon-intron") {
  tx <- ann$transcripts
  ex <- ann$exons
  vapply(seq_len(nrow(h)), function(k) {
    if (!identical(as.character(h$loctype[k]), "exon")) return(NA_character_)
    t <- match(as.character(h$txname[k]), tx$TXNAME)
    ps <- p$start[h$probe[k]]
    pe <- p$end[h$probe[k]]
    e <- which(ex$EXONID == as.character(h$locnum[k]))
    if (style == "exon-only") {
      own <- which(ex$TXNAME == tx$TXNAME[t])
      own <- own[order(ex$start[own])]
      laid <- tx$start[t] + c(0, cumsum(ex$end[own] - ex$start[own] + 1))
      j <- match(e, own)
      x <- intersect(ps:pe, laid[j]:(laid[j + 1] - 1))
      b <- ex$start[e] + x - laid[j]
    } else {
      b <- intersect(ps:pe, ex$start[e]:ex$end[e])
    }
    model_parts(b, tx$strand[t], tx$cds_start[t], tx$cds_end[t])
  }, character(1))
}
