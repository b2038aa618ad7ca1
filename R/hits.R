# The per-hit result: the engine's typed columns as a data frame, widened
# to the probes left out of the run, and as a GRanges of one range per hit.



# The engine's per-hit list (its hitCodes form) as the data frame users get.
# `keep` (a logical over all probes, or NULL) names the probes the engine
# saw; the others get the row of a probe without hits. The text columns are
# the pools' strings read through the codes (strings = "character"), or
# factors with the pools as levels (strings = "factor"): then no string is
# written per row. `distinct_names` says whether the probe names are all
# distinct, when the caller knows (NA: they are looked at). `place`
# (hit_place_location(), hit_place_alignment()) adds the ranks and places;
# `context` (hit_context()) adds tx_region, flank_side and tx_type.
hits_frame <- function(res, keep = NULL, ids = NULL, strings = "character",
                       distinct_names = NA, place = NULL, context = NULL, with_codes = FALSE) {
  pools <- attr(res, "pools")
  codes <- as.list(res)
  if (!is.null(keep) && !all(keep)) {
    codes <- widen_hits(codes, keep)
    names_all <- character(length(keep))
    names_all[keep] <- pools$probename
    names_all[!keep] <- ids[!keep]
    pools$probename <- names_all
  }
  text <- function(pool, at) {
    if (strings == "character") coded_text(pool, at) else factor_codes(pool, at)
  }
  # Ranks and genomic places (hit-ranks.R) and the coding context
  # (coding.R), where the caller says how; made
  # before the text columns, so that a collection their vectors set off
  # does not walk every string of those.
  placed <- if (!is.null(place) && !place$alignment && !is.null(context)) {
    location_hit_columns(codes, place, context, strings)
  } else {
    c(if (!is.null(place)) hit_place_columns(codes, place, strings),
      if (!is.null(context)) context_columns(codes, context, strings))
  }
  tx <- codes$tx
  if (strings == "factor" && is.na(distinct_names)) {
    distinct_names <- !anyDuplicated(pools$probename)
  }
  probename <- if (strings == "factor" && distinct_names && !anyNA(pools$probename)) {
    factor_codes(pools$probename, codes$probe)
  } else {
    coded_text(pools$probename, codes$probe)
  }
  out <- list(probe = codes$probe, probename = probename,
              gene_id = text(pools$gene_id, tx), txname = text(pools$txname, tx),
              loctype = codes$loctype, locnum = text(pools$locnum, codes$locnum),
              tx_start = codes$tx_start, tx_end = codes$tx_end,
              tx_strand = text(pools$tx_strand, tx))
  if (!is.null(codes$hit_strand)) {
    out$hit_strand <- text(c("+", "-"), codes$hit_strand)
    out$mismatches <- codes$mismatches
    out$tx_pos <- codes$tx_pos
  }
  out <- c(out, placed)
  # A gene column named like one of the hit columns is kept under a name of
  # its own.
  gene_cols <- lapply(pools$genes, function(values) {
    if (strings == "character") {
      coded_text(values[pools$gene_row], tx)
    } else {
      # Per transcript first, so that each row costs one integer.
      f <- factor_codes(values, pools$gene_row)
      structure(unclass(f)[tx], levels = levels(f), class = "factor")
    }
  })
  out <- c(out, gene_cols)
  if (!is.null(codes$nearest)) {
    out$nearest_gene <- text(pools$gene_id, codes$nearest)
    out$nearest_txname <- text(pools$txname, codes$nearest)
    out$distance_to_tss <- codes$distance_to_tss
  }
  names(out) <- make.unique(names(out))
  n <- length(out$probe)
  out <- structure(out, names = names(out), row.names = c(NA_integer_, -n),
                   class = c("vantrel_hits", "data.frame"))
  # The transcript rows and pools behind the columns, for the best rows.
  if (with_codes) {
    attr(out, "codes") <- list(tx = tx, nearest = codes$nearest)
    attr(out, "pools") <- pools
  }
  out
}

# `pool[at]` for a character pool and integer codes, as a character column
# read through the codes: no vector of strings is made unless R asks for
# the whole column.
coded_text <- function(pool, at) {
  out <- engine_coded_text(pool, at)
  if (is.null(out)) pool[at] else out
}

# `pool[at]` as a factor whose levels are the pool's distinct strings (the
# pool itself when they are all distinct), with no string made per element.
factor_codes <- function(pool, at) {
  if (anyNA(pool) || anyDuplicated(pool)) {
    levels <- unique(pool[!is.na(pool)])
    at <- match(pool, levels)[at]
  } else {
    levels <- pool
    at <- as.integer(at)
  }
  structure(at, levels = levels, class = "factor")
}

# The engine's code columns widened to every probe: a probe left out gets
# one row without hits, in its place in the input order.
widen_hits <- function(codes, keep) {
  seen <- which(keep)
  lost <- which(!keep)
  probe <- c(seen[codes$probe], lost)
  # Stable: the hits of a probe keep their order.
  o <- order(probe, method = "radix")
  out <- lapply(names(codes), function(col) {
    x <- codes[[col]]
    filler <- x[NA_integer_][rep.int(1L, length(lost))]
    if (col == "loctype") {
      filler <- factor(rep.int(no_hit_type(), length(lost)), levels = location_types())
    }
    c(x, filler)[o]
  })
  names(out) <- names(codes)
  out$probe <- probe[o]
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
