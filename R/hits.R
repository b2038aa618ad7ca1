# The per-hit result: the engine's typed columns as a data frame, widened
# to the probes left out of the run, and as a GRanges of one range per hit.

location_levels <- c("exon", "intron", "gene", "promotor", "extended", "intragenic")

# The engine's per-hit list as the data frame users get; its columns are
# used as they are. `keep` (a logical over all probes, or NULL) names the
# probes the engine saw; the others get the row of a probe without hits.
hits_frame <- function(res, keep = NULL, ids = NULL) {
  res <- as.list(res)
  # A gene column named like one of the hit columns is kept under a name of
  # its own.
  names(res) <- make.unique(names(res))
  if (!is.null(keep) && !all(keep)) {
    res <- widen_hits(res, keep, ids)
  }
  n <- length(res$probe)
  structure(res, names = names(res), row.names = c(NA_integer_, -n),
            class = c("vantrel_hits", "data.frame"))
}

widen_hits <- function(res, keep, ids) {
  seen <- which(keep)
  lost <- which(!keep)
  probe <- c(seen[res$probe], lost)
  # Stable: the hits of a probe keep their order.
  o <- order(probe, method = "radix")
  out <- lapply(names(res), function(col) {
    x <- res[[col]]
    filler <- x[NA_integer_][rep.int(1L, length(lost))]
    if (col == "loctype") {
      filler <- factor(rep.int("intragenic", length(lost)), levels = location_levels)
    }
    c(x, filler)[o]
  })
  names(out) <- names(res)
  out$probe <- probe[o]
  out$probename <- c(res$probename, ids[lost])[o]
  out
}

# Result columns that GRanges keeps for its own slots, renamed on the way
# into metadata columns.
granges_reserved <- c("seqnames", "ranges", "strand", "seqlevels", "seqlengths",
                      "isCircular", "start", "end", "width", "element")

granges_columns <- function(cols) {
  names(cols)[names(cols) == "start"] <- "tx_start"
  names(cols)[names(cols) == "end"] <- "tx_end"
  bad <- names(cols) %in% granges_reserved
  names(cols)[bad] <- paste0("result_", names(cols)[bad])
  cols
}

# The probes as a GRanges (the input itself when it was one, with its own
# metadata columns first), rows repeated by `rows`, and `cols` added as
# metadata columns.
probes_granges_with <- function(probes, p, cols, rows = seq_len(nrow(p))) {
  if (inherits(probes, "GenomicRanges")) {
    gr <- probes[rows]
  } else {
    gr <- GenomicRanges::GRanges(seqnames = p$chr[rows],
                                 ranges = IRanges::IRanges(p$start[rows], p$end[rows]),
                                 strand = p$strand[rows])
    names(gr) <- p$ID[rows]
  }
  cols <- granges_columns(cols)
  old <- S4Vectors::mcols(gr)
  new <- S4Vectors::DataFrame(cols, check.names = FALSE)
  if (!is.null(old) && ncol(old)) {
    names(new) <- make.unique(c(names(old), names(new)))[ncol(old) + seq_len(ncol(new))]
    new <- cbind(old, new)
  }
  S4Vectors::mcols(gr) <- new
  gr
}
