# Fixtures for exon and intron ranks: transcripts on both strands whose exon
# identifiers carry their number counted from the 5' end by hand
# ("<tx>.<number>"), and a plain R model of the rank of each hit.

# 1-based closed coordinates, chr1. tM is tP's layout on the minus strand;
# tS1/tS2 have one exon; tZ (minus) starts 500 bases before its first exon,
# the stretch the engine calls intron "0".
rank_tables <- function() {
  ex <- data.frame(
    TXNAME = c(rep("tP", 3), rep("tM", 3), "tS1", "tS2", rep("tZ", 2)),
    start = c(1000, 1500, 2000, 31000, 31500, 32000, 61000, 91000, 121500, 122000),
    end = c(1099, 1599, 2099, 31099, 31599, 32099, 61199, 91199, 121599, 122099),
    EXONID = c("tP.1", "tP.2", "tP.3", "tM.3", "tM.2", "tM.1", "tS1.1", "tS2.1",
               "tZ.2", "tZ.1"),
    stringsAsFactors = FALSE)
  tx <- data.frame(TXNAME = c("tP", "tM", "tS1", "tS2", "tZ"),
                   GENEID = c("gP", "gM", "gS1", "gS2", "gZ"), chr = "chr1",
                   strand = c("+", "-", "+", "-", "-"),
                   start = c(1000, 31000, 61000, 91000, 121000),
                   end = c(2099, 32099, 61199, 91199, 122099), stringsAsFactors = FALSE)
  list(transcripts = tx, exons = ex)
}

# Probes at every exon boundary: one base before, at, and after each first
# and last base, 20-base probes across each, and one covering each exon.
boundary_probes <- function(exons) {
  s <- exons$start; e <- exons$end
  starts <- c(s - 1, s, s + 1, e - 1, e, e + 1, s - 10, e - 9, s - 5)
  ends <- c(s - 1, s, s + 1, e - 1, e, e + 1, s + 9, e + 10, e + 5)
  data.frame(ID = sprintf("b%03d", seq_along(starts)), chr = "chr1", strand = "*",
             start = starts, end = ends, stringsAsFactors = FALSE)
}

# The rank each hit row should have, from the tables alone: an exon's
# number is the one its identifier carries, n its transcript's exon count;
# an inner intron is found among the gaps between the transcript's exons
# (sorted by position) and numbered from the 5' end: by the end-point rule
# the lowest gap that holds an end of the probe, by the overlap rule the
# lowest gap that shares a base with it. The stretch before the first exon
# has no rank and n - 1 as count.
rank_model <- function(h, tables, probes, rule) {
  ex <- tables$exons
  strand <- tables$transcripts$strand[match(h$txname, tables$transcripts$TXNAME)]
  rank <- count <- rep(NA_integer_, nrow(h))
  for (i in seq_len(nrow(h))) {
    type <- as.character(h$loctype[i])
    if (!type %in% c("exon", "intron")) next
    e <- ex[ex$TXNAME == as.character(h$txname[i]), ]
    e <- e[order(e$start), ]
    n <- nrow(e)
    if (type == "exon") {
      rank[i] <- as.integer(sub(".*\\.", "", as.character(h$locnum[i])))
      count[i] <- n
      next
    }
    count[i] <- n - 1L
    if (as.character(h$locnum[i]) == "0") next
    gs <- e$end[-n] + 1; ge <- e$start[-1] - 1   # gap k: gs[k]..ge[k]
    ps <- probes$start[h$probe[i]]; pe <- probes$end[h$probe[i]]
    inside <- if (rule == "ends") {
      (gs <= ps & ps <= ge) | (gs <= pe & pe <= ge)
    } else {
      ps <= ge & gs <= pe
    }
    k <- which(inside)[1]
    if (!is.na(k)) rank[i] <- if (strand[i] == "+") k else n - k
  }
  list(feature_rank = rank, feature_count = count)
}

# Two three-exon transcripts for alignments, with a 10-base middle exon so
# that one 21-base probe spans both junctions: tA (+) exons 1000-1099,
# 1500-1509, 2000-2199; tB (-) the same lengths from its 5' end, exons
# 6000-6099, 5500-5509, 5000-5199. Both cDNAs are 310 bases.
junction_annotation <- function() {
  tx <- data.frame(TXNAME = c("tA", "tB"), GENEID = c("gA", "gB"), chr = "chr2",
                   strand = c("+", "-"), start = c(1000, 5000), end = c(2199, 6099))
  ex <- data.frame(TXNAME = rep(c("tA", "tB"), each = 3),
                   start = c(1000, 1500, 2000, 5000, 5500, 6000),
                   end = c(1099, 1509, 2199, 5199, 5509, 6099))
  makeAnnotation(tx, ex)
}

# The transcripts' exons as a GRangesList in 5' to 3' order, named by
# transcript, for GenomicFeatures::mapFromTranscripts().
exons_5to3 <- function(annotation) {
  ex <- annotation$exons
  tx <- annotation$transcripts
  strand <- tx$strand[match(ex$TXNAME, tx$TXNAME)]
  gr <- GenomicRanges::GRanges(tx$chr[match(ex$TXNAME, tx$TXNAME)],
                               IRanges::IRanges(ex$start, ex$end), strand = strand)
  o <- order(ex$TXNAME, ifelse(strand == "-", -ex$start, ex$start))
  GenomicRanges::split(gr[o], factor(ex$TXNAME[o], levels = unique(ex$TXNAME[o])))
}

# genome_start and genome_end as mapFromTranscripts() gives them for
# transcript positions tx_pos to tx_pos + reach of each hit row (NA where it
# maps nothing).
mapped_places <- function(h, reach, annotation) {
  x <- GenomicRanges::GRanges(h$txname, IRanges::IRanges(h$tx_pos, h$tx_pos + reach))
  m <- suppressWarnings(GenomicFeatures::mapFromTranscripts(x, exons_5to3(annotation)))
  start <- end <- rep(NA_integer_, length(x))
  start[m$xHits] <- BiocGenerics::start(m)
  end[m$xHits] <- BiocGenerics::end(m)
  list(start = start, end = end)
}
