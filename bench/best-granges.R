# A GenomicRanges pipeline for one best row per probe: the per-hit rows of
# bench/hits-granges.R (findOverlaps() on the search windows, transcript
# bodies, promoters and exons), each hit given its class (an exon hit by
# the parts of the transcript its bases in the exon touch, a promoter hit
# by its distance bin, a flank hit by its side), then per probe the hit of
# the best class by the priority, the nearest TSS, the first transcript
# (data.table). Sourced by bench/best.R:
#
#   source("bench/best-granges.R")
#   feats <- gr_best_features(ann)                  # once, outside any timing
#   rows <- gr_best(probes, feats, classes, bins)   # a data.table, one row per probe
#   same_best_rows(rows, ours)                      # TRUE when the rows agree
#
# `classes` are the expanded classes, best first, as levels(ours$class)
# lists them before "intragenic"; `bins` the promoter bin edges (NULL:
# none). Style "exon-intron", rule "overlap", unstranded, as the per-hit
# pipeline. Needs GenomicRanges, IRanges, S4Vectors and data.table.

source(file.path(bench_dir, "hits-granges.R"))

gr_best_features <- function(ann, ...) {
  f <- gr_hit_features(ann, ...)
  f$cds_start <- ann$transcripts$cds_start
  f$cds_end <- ann$transcripts$cds_end
  f$exon_start <- BiocGenerics::start(f$exons)
  f$exon_end <- BiocGenerics::end(f$exons)
  f
}

gr_best <- function(probes, f, classes, bins = NULL) {
  h <- gr_hits(probes, f, rows_of = TRUE)
  rank_of <- function(x) match(x, classes)
  ps <- probes$start[h$probe]
  pe <- probes$end[h$probe]
  plus <- h$tx_strand == "+"
  # Signed distance from the hit transcript's TSS, 0 when the probe covers
  # it, negative upstream.
  tss <- ifelse(plus, h$tx_start, h$tx_end)
  d <- ifelse(ps <= tss & tss <= pe, 0L,
              ifelse(plus, ifelse(pe < tss, pe - tss, ps - tss),
                     ifelse(ps > tss, tss - ps, tss - pe)))
  type <- as.character(h$loctype)
  r <- rep.int(NA_integer_, nrow(h))
  # Exon hits: the parts the probe's bases in the exon touch, the best
  # listed of them, else "exon".
  ex <- which(type == "exon")
  t <- h$tx_row[ex]
  a <- pmax(ps[ex], f$exon_start[h$exon_row[ex]])
  b <- pmin(pe[ex], f$exon_end[h$exon_row[ex]])
  cs <- f$cds_start[t]
  ce <- f$cds_end[t]
  low <- a < cs
  high <- b > ce
  on_plus <- plus[ex]
  parts <- cbind(ifelse(on_plus, low, high) * rank_of("5'UTR"),
                 (a <= ce & b >= cs) * rank_of("CDS"),
                 ifelse(on_plus, high, low) * rank_of("3'UTR"))
  parts[parts == 0] <- NA
  best_part <- suppressWarnings(do.call(pmin, c(as.data.frame(parts), na.rm = TRUE)))
  best_part[is.na(cs) | is.na(ce)] <- NA
  r[ex] <- ifelse(is.na(best_part), rank_of("exon"), best_part)
  r[type == "intron"] <- rank_of("intron")
  r[type == "gene"] <- rank_of("gene")
  pr <- which(type == "promotor")
  if (is.null(bins)) {
    r[pr] <- rank_of("promotor")
  } else {
    bin_classes <- grep("^promotor \\(", classes, value = TRUE)
    k <- findInterval(abs(d[pr]), bins, left.open = TRUE) + 1L
    r[pr] <- rank_of(bin_classes[pmin(k, length(bin_classes))])
  }
  fl <- which(type == "extended")
  up <- (ps[fl] < h$tx_start[fl]) == plus[fl]
  r[fl] <- rank_of(ifelse(up, "upstream", "downstream"))
  h[, `:=`(rank = r, tss_distance = as.integer(d), abs_d = abs(d))]
  best <- h[!is.na(rank)]
  data.table::setorderv(best, c("probe", "rank", "abs_d", "tx_row"))
  best <- best[!duplicated(best$probe)]
  out <- data.table::data.table(probe = seq_len(nrow(probes)), probename = probes$ID)
  at <- match(out$probe, best$probe)
  out[, `:=`(class = c(classes, "intragenic")[ifelse(is.na(at), length(classes) + 1L,
                                                         best$rank[at])],
             txname = best$txname[at], gene_id = best$gene_id[at],
             tss_distance = best$tss_distance[at])]
  out
}

# Whether the pipeline's best rows are ours (class, transcript, gene, TSS
# distance); on a difference, says how many probes differ.
same_best_rows <- function(rows, ours) {
  cols <- c("class", "txname", "gene_id", "tss_distance")
  differ <- Reduce(`|`, lapply(cols, function(col) {
    a <- as.character(rows[[col]])
    b <- as.character(ours[[col]])
    xor(is.na(a), is.na(b)) | (!is.na(a) & !is.na(b) & a != b)
  }))
  if (!any(differ)) return(TRUE)
  message(sprintf("%d of %d probes differ, e.g. probe %d", sum(differ), length(differ),
                  which(differ)[1]))
  FALSE
}
