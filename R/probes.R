# The probe table the location engine reads, from what users give: a data
# frame or a GRanges, checked in the user's terms.

# Probes as a data frame (ID, chr, start, end, optional strand) or a GRanges
# whose names are the IDs. Returns a plain data frame with ID, chr, strand,
# start, end in 1-based closed coordinates.
check_probes <- function(probes) {
  if (inherits(probes, "GenomicRanges")) {
    probes <- granges_to_probe_table(probes)
  }
  check_data_frame(probes, "probes")
  need <- c("ID", "chr", "start", "end")
  miss <- setdiff(need, names(probes))
  if (length(miss)) {
    abort("`probes` must have columns ID, chr, start, end; missing: ",
          paste(miss, collapse = ", "))
  }
  pos <- check_positions(probes$start, probes$end, "probes")
  strand <- if ("strand" %in% names(probes)) {
    check_strand(probes$strand, "probes")
  } else {
    rep.int("*", nrow(probes))
  }
  plain_frame(
    ID = check_text(probes$ID, "probes", "ID"),
    chr = check_text(probes$chr, "probes", "chr"),
    strand = strand,
    start = pos$start,
    end = pos$end
  )
}

# A data frame of columns that the caller has made of equal length, without
# data.frame()'s checks and conversions, which cost more than a small
# annotation call.
plain_frame <- function(...) {
  cols <- list(...)
  n <- if (length(cols)) length(cols[[1L]]) else 0L
  structure(cols, class = "data.frame",
            row.names = if (n) c(NA_integer_, -n) else integer())
}

granges_to_probe_table <- function(gr) {
  # as.data.frame() dispatches to the GenomicRanges method, which gives
  # seqnames, start, end, width, strand and the metadata columns.
  df <- as.data.frame(gr)
  ids <- names(gr)
  if (is.null(ids)) {
    if (!"ID" %in% names(df)) {
      abort("`probes` is a GRanges without names and without an ID metadata ",
            "column; set names(probes) to the probe IDs")
    }
    ids <- df$ID
  }
  data.frame(
    ID = as.character(ids),
    chr = as.character(df$seqnames),
    strand = as.character(df$strand),
    start = df$start,
    end = df$end,
    stringsAsFactors = FALSE
  )
}
