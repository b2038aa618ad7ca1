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

# The transcript bases a CIGAR covers: its M, D, N, = and X lengths.
cigar_span <- function(cigar) {
  vapply(regmatches(cigar, gregexpr("[0-9]+[MIDNSHP=X]", cigar)), function(ops) {
    n <- as.integer(sub("[A-Z=]$", "", ops))
    sum(n[grepl("[MDN=X]$", ops)])
  }, 1L)
}

# genome_start and genome_end as mapFromTranscripts() gives them for
# transcript positions tx_pos to tx_pos + reach of each hit row (NA where it
# maps nothing).
mapped_places <- function(h, reach, annotation) {
  x <- GenomicRanges::GRanges(h$txname, IRanges::IRanges(h$tx_pos, h$tx_pos + reach))
  m <- suppressWarnings(GenomicFeatures::mapFromTranscripts(x, exons_5to3(annotation)))
  start <- end <- rep(NA_integer_, length(x))
  start[m$xHits] <- IRanges::start(m)
  end[m$xHits] <- IRanges::end(m)
  list(start = start, end = end)
}

# A random reference in the engine's layout (half-open ends) whose exon
# lists are ascending and apart, touching, overlapping or shuffled, with
# probes over it: list(ref, probes).
random_rank_case <- function(seed, n_tx = 25L, n_probes = 1500L) {
  set.seed(seed)
  starts <- sort(sample.int(50000L, n_tx)) + 1000L
  ex <- list(); lists <- list(); row <- 0L
  for (t in seq_len(n_tx)) {
    k <- sample(1:6, 1)
    cuts <- sort(sample(starts[t] + 0:3000, 2 * k))
    s <- cuts[c(TRUE, FALSE)]; e <- cuts[c(FALSE, TRUE)] + 1L
    kind <- sample(c("apart", "apart", "touching", "overlapping", "shuffled"), 1)
    if (kind == "touching" && k > 1) e[-k] <- s[-1]
    if (kind == "overlapping" && k > 1) e[1] <- s[2] + 5L
    o <- if (kind == "shuffled") sample.int(k) else seq_len(k)
    ex[[t]] <- data.frame(EXONID = sprintf("E%d.%d", t, seq_len(k)), start = s, end = e)[o, ]
    lists[[t]] <- row + seq_len(k) - 1L
    row <- row + k
  }
  exons <- do.call(rbind, ex)
  tx <- data.frame(TXNAME = sprintf("T%02d", seq_len(n_tx)), GENEID = sprintf("G%02d", seq_len(n_tx)),
                   chr = "c1", strand = sample(c("+", "-", "*"), n_tx, TRUE),
                   start = vapply(ex, function(x) min(x$start), 1L) - sample(0:1, n_tx, TRUE) * 200L,
                   end = vapply(ex, function(x) max(x$end), 1L), txGroup = "c1")
  ref <- tiny_ref(transcripts = tx, exons = exons, exonLists = lists,
                  genes = data.frame(ENTREZID = tx$GENEID), geneColumnNames = "ENTREZID")
  p <- sample(min(tx$start):max(tx$end), n_probes, TRUE)
  list(ref = ref, probes = loc_probes(p, p + sample(0:80, n_probes, TRUE), txGroup = "c1"))
}

# The rank of each hit row by the walk the rules describe, in plain R: exon
# k of n at its list position (counted from the last for a transcript not
# on "+"); for an inner intron the gap after list position k that the walk
# reaches first (by "ends" the first exon or gap an end lies in, by
# "overlap" the first gap sharing a base with the probe).
walk_rank_model <- function(codes, ref, probes, overlap) {
  n_exon <- nrow(ref$exons)
  rank <- count <- rep(NA_integer_, length(codes$tx))
  within <- function(x, a, b) a <= x & x < b
  for (i in seq_along(codes$tx)) {
    t <- codes$tx[i]; num <- codes$locnum[i]
    if (is.na(t) || is.na(num)) next
    rows <- ref$exonLists[[t]] + 1L
    n <- length(rows)
    last <- ref$transcripts$strand[t] != "+"
    if (num <= n_exon) {
      k <- match(num, rows)
      rank[i] <- if (last) n - k + 1L else k
      count[i] <- n
      next
    }
    count[i] <- n - 1L
    if (num == n_exon + 1L) next
    s <- ref$exons$start[rows]; e <- ref$exons$end[rows]
    ps <- probes$start[codes$probe[i]]; pe <- probes$end[codes$probe[i]]
    for (k in seq_len(n - 1L)) {
      if (overlap) {
        if (e[k] < s[k + 1] && ps < s[k + 1] && e[k] <= pe) break
      } else {
        if (within(ps, s[k], e[k]) || within(pe, s[k], e[k])) { k <- NA; break }
        if (within(ps, e[k], s[k + 1]) || within(pe, e[k], s[k + 1])) break
      }
      if (k == n - 1L) k <- NA
    }
    if (!is.na(k)) rank[i] <- if (last) n - k else k
  }
  list(feature_rank = rank, feature_count = count)
}
