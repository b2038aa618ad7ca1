# Region sets and their oracle: GenomicRanges::findOverlaps() of the probes
# (under "overlap") or of their first and last bases (under "ends") against
# the set's regions, strands compatible as findOverlaps() has them.

# A set as a data frame (1-based, closed) with names.
region_table <- function(chr, start, end, strand = "*",
                         name = paste0("r", seq_along(start), recycle0 = TRUE)) {
  data.frame(chr = rep_len(chr, length(start)), start = start, end = end,
             strand = rep_len(strand, length(start)), name = name, stringsAsFactors = FALSE)
}

# Seeded regions on chr1 and chr2 (nested, adjacent and overlapping ones)
# and probes that start or end at, just before and just after each of
# their bounds, on both chromosomes and a third the set lacks.
region_case <- function(seed, stranded = FALSE) {
  set.seed(seed)
  n <- 40
  chr <- sample(c("chr1", "chr2"), n, replace = TRUE)
  start <- sample(1:2000, n, replace = TRUE)
  end <- start + sample(c(0:5, 10, 50, 300), n, replace = TRUE)
  # A region adjacent to the one before it, and one nested in it.
  start[2] <- end[1] + 1; end[2] <- start[2] + 20; chr[2] <- chr[1]
  start[3] <- start[1] + 1; end[3] <- start[3]; chr[3] <- chr[1]
  strand <- if (stranded) sample(c("+", "-", "*"), n, replace = TRUE) else "*"
  set <- region_table(chr, start, end, strand)
  bounds <- c(start, end)
  at <- unlist(lapply(bounds, function(b) b + (-1:1)))
  at <- at[at >= 1]
  width <- sample(c(1, 2, 25, 400), length(at), replace = TRUE)
  pchr <- sample(c("chr1", "chr2", "chr3"), length(at), replace = TRUE, prob = c(4, 4, 1))
  # Half the probes start at a bound, half end at it.
  first <- ifelse(seq_along(at) %% 2 == 0, at, pmax(1, at - width + 1))
  probes <- probe_table(pchr, first, first + width - 1,
                        strand = sample(c("+", "-", "*"), length(at), replace = TRUE))
  list(set = set, probes = probes)
}

oracle_region_hits <- function(set, probes, rule, separator = ";") {
  gr <- function(chr, start, end, strand) {
    GenomicRanges::GRanges(chr, IRanges::IRanges(start, end), strand = strand)
  }
  # An empty set, or one on other chromosomes, shares no sequence level
  # with the probes, which findOverlaps() warns of.
  overlaps <- function(q, s) suppressWarnings(GenomicRanges::findOverlaps(q, s))
  subject <- gr(set$chr, set$start, set$end, set$strand)
  pairs <- if (rule == "overlap") {
    h <- overlaps(gr(probes$chr, probes$start, probes$end, probes$strand), subject)
    data.frame(q = S4Vectors::queryHits(h), s = S4Vectors::subjectHits(h))
  } else {
    ends <- lapply(list(probes$start, probes$end), function(x) {
      h <- overlaps(gr(probes$chr, x, x, probes$strand), subject)
      data.frame(q = S4Vectors::queryHits(h), s = S4Vectors::subjectHits(h))
    })
    unique(do.call(rbind, ends))
  }
  pairs <- pairs[order(pairs$q, pairs$s), , drop = FALSE]
  n <- nrow(probes)
  ids <- rep(NA_character_, n)
  if (nrow(pairs)) {
    joined <- tapply(set$name[pairs$s], pairs$q, paste, collapse = separator)
    ids[as.integer(names(joined))] <- joined
  }
  list(hit = !is.na(ids), ids = unname(ids))
}
