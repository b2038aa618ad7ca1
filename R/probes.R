# The probe table the location engine reads, from what users give: a data
# frame or a GRanges, checked in the user's terms.

# The names a probe table's columns go by, first the one the help pages use:
# BED and UCSC tables say chrom, chromStart, chromEnd and name (their
# chromStart is 0-based, and is moved up by one); GRanges and Bioconductor
# tables say seqnames.
probe_columns <- list(
  ID = c("ID", "name", "probe_id", "probe"),
  chr = c("chr", "chrom", "seqnames", "seqname", "chromosome"),
  start = c("start", "chromStart"),
  end = c("end", "chromEnd")
)

# Probes as a data frame (ID, chr, start, end, optional strand, or their
# aliases above) or a GRanges whose names (or ID or name column) are the
# IDs. Returns a plain data frame with ID, chr, strand, start, end in 1-based
# closed coordinates. Repeated IDs are allowed (each probe keeps its row)
# and counted in one warning.
# `separator`: the text joining the values of a result cell, which no ID
# may hold ("" for none).
check_probes <- function(probes, separator = "") {
  if (inherits(probes, "GenomicRanges")) {
    probes <- granges_to_probe_table(probes)
  }
  check_data_frame(probes, "probes")
  cols <- find_columns(probes, probe_columns, "probes")
  start <- probes[[cols[["start"]]]]
  if (cols[["start"]] == "chromStart") {
    start <- shifted(start, start_shift_to_one_based(TRUE))
  }
  pos <- check_positions(start, probes[[cols[["end"]]]], "probes")
  strand <- if ("strand" %in% names(probes)) {
    check_strand(probes$strand, "probes")
  } else {
    rep.int("*", nrow(probes))
  }
  ids <- check_text(probes[[cols[["ID"]]]], "probes", cols[["ID"]], convert = FALSE)
  chr <- check_text(probes[[cols[["chr"]]]], "probes", cols[["chr"]], convert = FALSE)
  fault <- probe_fault(NULL, NULL, chr, ids, separator, marked = TRUE)
  if (!is.null(fault)) {
    abort("`probes` row ", fault$at, " has ", fault$what)
  }
  ids <- enc2utf8(ids)
  chr <- enc2utf8(chr)
  dup <- duplicated(ids)
  if (any(dup)) {
    warning(sprintf("`probes` repeats %d ID(s) (e.g. %s); each probe keeps a row of its own",
                    length(unique(ids[dup])), examples_text(ids[dup])), call. = FALSE)
  }
  out <- plain_frame(
    ID = ids,
    chr = chr,
    strand = strand,
    start = pos$start,
    end = pos$end
  )
  # Known here at no cost, and dear to find again for a million IDs.
  attr(out, "distinct_ids") <- !any(dup)
  out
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
    # rtracklayer::import() puts a BED or GFF feature's name in a column.
    id_col <- intersect(c("ID", "name", "Name"), names(df))
    ids <- if (length(id_col)) df[[id_col[1L]]] else rep(NA_character_, nrow(df))
  }
  ids <- as.character(ids)
  # A range without a name is called chr:start-end, as a BED line without
  # one is.
  unnamed <- is.na(ids) | !nzchar(ids) | ids == "."
  if (any(unnamed)) {
    ids[unnamed] <- default_ids(as.character(df$seqnames[unnamed]), df$start[unnamed],
                                df$end[unnamed])
  }
  data.frame(
    ID = ids,
    chr = as.character(df$seqnames),
    strand = as.character(df$strand),
    start = df$start,
    end = df$end,
    stringsAsFactors = FALSE
  )
}
