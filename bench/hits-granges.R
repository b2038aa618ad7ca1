# A vectorised GenomicRanges per-hit pipeline: the rows of
# annotateByLocation(as = "hits", rule = "overlap") for style "exon-intron",
# unstranded, made with findOverlaps() on the search windows, transcript
# bodies, promoters and exons and joins of the hit pairs (data.table), with
# character columns. Sourced by bench scripts:
#
#   source("bench/hits-granges.R")
#   feats <- gr_hit_features(ann)         # once, outside any timing
#   rows <- gr_hits(probes, feats)        # a data.table, one row per hit
#   (rows_of = TRUE adds each row's transcript row and exon row)
#   same_hit_rows(rows, ours)             # TRUE when the rows agree
#
# `ann` is a Vantrel annotation (its tables give the features, so the exon
# ids are the ones our result shows); `probes` a data frame of ID, chr,
# start, end (1-based closed). Needs GenomicRanges, IRanges, S4Vectors and
# data.table.

location_levels_gr <- c("exon", "intron", "gene", "promotor", "extended", "intragenic")

# The ranges the pipeline overlaps, built once: transcripts (1-based closed,
# as the result reports them), their search windows, promoters and exons,
# each range tagged with its transcript row.
gr_hit_features <- function(ann, promoter = 2000L, flank = 10000L,
                            upstream = 10000L, downstream = 10000L) {
  tx <- ann$transcripts
  n <- nrow(tx)
  plus <- tx$strand == "+"
  last <- tx$end  # the annotation keeps last bases (1-based, closed)
  ranges <- function(start, end, rows = seq_len(n)) {
    GenomicRanges::GRanges(tx$chr[rows], IRanges::IRanges(start, end),
                           strand = "*", tx = rows)
  }
  body <- ranges(tx$start, last)
  window <- ranges(pmax(1L, tx$start - ifelse(plus, upstream, downstream)),
                   last + ifelse(plus, downstream, upstream))
  tss <- ifelse(plus, tx$start, last)
  # promoters(upstream = promoter, downstream = promoter) around the TSS.
  prom <- ranges(pmax(1L, ifelse(plus, tss - promoter, tss - promoter + 1L)),
                 ifelse(plus, tss + promoter - 1L, tss + promoter))
  lists <- ann$exonLists
  ex_tx <- rep.int(seq_len(n), lengths(lists))
  ex_row <- unlist(lists, use.names = FALSE) + 1L
  exons <- GenomicRanges::GRanges(tx$chr[ex_tx],
                                  IRanges::IRanges(ann$exons$start[ex_row],
                                                   ann$exons$end[ex_row]),
                                  strand = "*", tx = ex_tx)
  # Exons in list order (ascending on the genome) within each transcript:
  # the first one a probe overlaps names its exon hit.
  exons$rank <- sequence(lengths(lists))
  exons$id <- ann$exons$EXONID[ex_row]
  genes <- ann$genes
  g <- match(tx$GENEID, genes$ENTREZID)
  extra <- setdiff(names(genes), "ENTREZID")
  list(
    body = body, window = window, promoter = prom, exons = exons,
    first_exon = vapply(lists, function(l) {
      if (length(l)) ann$exons$start[l[1] + 1L] else NA_integer_
    }, integer(1)),
    # The result's per-transcript columns.
    tx = data.frame(gene_id = tx$GENEID, txname = tx$TXNAME, tx_start = tx$start,
                    tx_end = last, tx_strand = tx$strand,
                    genes[g, extra, drop = FALSE], stringsAsFactors = FALSE,
                    row.names = NULL),
    flank = flank
  )
}

gr_hits <- function(probes, f, rows_of = FALSE) {
  gr <- GenomicRanges::GRanges(probes$chr, IRanges::IRanges(probes$start, probes$end))
  # A probe and transcript pair as one exact number, to match pairs by hash.
  pair_key <- function(probe, tx) probe * 1e6 + tx
  ov <- function(subject) {
    h <- GenomicRanges::findOverlaps(gr, subject, ignore.strand = TRUE)
    list(probe = S4Vectors::queryHits(h), subject = S4Vectors::subjectHits(h))
  }
  win <- ov(f$window)
  probe <- win$probe
  txr <- f$window$tx[win$subject]
  key <- pair_key(probe, txr)
  body <- ov(f$body)
  in_body <- key %in% pair_key(body$probe, f$body$tx[body$subject])
  prom <- ov(f$promoter)
  in_prom <- key %in% pair_key(prom$probe, f$promoter$tx[prom$subject])
  ex <- ov(f$exons)
  ex_tx <- f$exons$tx[ex$subject]
  # The first exon of its transcript that a probe overlaps.
  o <- order(ex$probe, ex_tx, f$exons$rank[ex$subject], method = "radix")
  ex_key <- pair_key(ex$probe, ex_tx)[o]
  first <- !duplicated(ex_key)
  exon <- ex$subject[o][first][match(key, ex_key[first])]
  tx <- f$tx
  p_start <- probes$start[probe]
  p_end <- probes$end[probe]
  # The windows left: within `flank` bases of either transcript end.
  near_end <- p_end >= tx$tx_start[txr] - f$flank & p_start <= tx$tx_end[txr] + f$flank
  type <- rep.int(NA_integer_, length(key))
  type[near_end] <- 5L
  type[in_prom] <- 4L
  type[in_body] <- 2L
  type[!is.na(exon)] <- 1L
  keep <- !is.na(type)
  probe <- probe[keep]
  txr <- txr[keep]
  type <- type[keep]
  exon <- exon[keep]
  locnum <- rep.int(NA_character_, length(type))
  intron <- type == 2L
  locnum[intron] <- ifelse(pmin(p_end[keep][intron], tx$tx_end[txr[intron]]) <
                             f$first_exon[txr[intron]], "0", "k")
  locnum[type == 1L] <- f$exons$id[exon[type == 1L]]
  lost <- which(!seq_len(nrow(probes)) %in% probe)
  rows <- c(probe, lost)
  at <- c(txr, rep.int(NA_integer_, length(lost)))
  out <- c(list(probe = rows, probename = probes$ID[rows]),
           lapply(tx, function(col) col[at]),
           list(loctype = factor(location_levels_gr[c(type, rep.int(6L, length(lost)))],
                                 levels = location_levels_gr),
                locnum = c(locnum, rep.int(NA_character_, length(lost)))))
  if (rows_of) {
    # Each row's transcript row and exon (a row of f$exons), for pipelines
    # that go on from the hits.
    out$tx_row <- at
    out$exon_row <- c(exon, rep.int(NA_integer_, length(lost)))
  }
  out <- data.table::setDT(out)
  data.table::setorderv(out, "probe")
  out
}

# Whether the pipeline's rows are the per-hit frame's, order within a probe
# aside; on a difference, says how many rows differ.
same_hit_rows <- function(rows, ours) {
  cols <- c("probe", "probename", "gene_id", "txname", "loctype", "locnum",
            "tx_start", "tx_end", "tx_strand")
  key <- function(x) {
    x <- as.data.frame(lapply(as.list(x)[cols], as.character), stringsAsFactors = FALSE)
    x <- x[order(as.integer(x$probe), x$txname, na.last = TRUE), , drop = FALSE]
    do.call(paste, c(x, sep = "\r"))
  }
  a <- key(rows)
  b <- key(ours)
  if (identical(a, b)) return(TRUE)
  message(sprintf("%d rows against %d; %d of ours not in the pipeline's", length(a),
                  length(b), sum(!b %in% a)))
  FALSE
}
