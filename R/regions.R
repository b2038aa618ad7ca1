# Region sets of annotateByLocation(): per probe, whether and which regions
# of each named set (a GRanges, a data frame, a BED or other probe file) it
# hits, by the call's rule; the overlap queries run in the engine
# (src/RegionSets.cpp).

# The columns a region table's columns go by: those of a probe table.
region_columns <- list(
  chr = c("chr", "chrom", "seqnames", "seqname", "chromosome"),
  start = c("start", "chromStart"),
  end = c("end", "chromEnd")
)

# `regions` checked: NULL, or a named list of sets, each read and checked
# into list(chr, start, end (1-based, closed), strand, id). Sets checked
# before (annotateFile() reads the files once for all its chunks) are
# taken as they are.
check_region_sets <- function(regions, separator = ";") {
  if (is.null(regions) || inherits(regions, "vantrel_region_sets")) return(regions)
  if (inherits(regions, "GenomicRanges") || is.data.frame(regions) || !is.list(regions)) {
    abort("`regions` must be a named list of region sets (GRanges, data frames or BED files), ",
          "e.g. list(enhancers = \"enhancers.bed\")")
  }
  nm <- names(regions)
  if (length(regions) && (is.null(nm) || anyNA(nm) || !all(nzchar(nm)) || anyDuplicated(nm))) {
    abort("`regions` must name each of its sets, each name once, e.g. list(enhancers = \"enhancers.bed\")")
  }
  sets <- lapply(seq_along(regions), function(k) region_set(regions[[k]], nm[[k]], separator))
  names(sets) <- nm
  structure(sets, class = "vantrel_region_sets")
}

# One set as list(chr, start, end, strand, id): from a GRanges, a data frame
# with chr, start and end (or their aliases; BED's 0-based chromStart is
# moved up by one), optional strand and ID or name, or a file that
# readProbes() reads. Regions without a name are called chr:start-end.
region_set <- function(x, name, separator = ";") {
  arg <- paste0("regions$", name)
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    x <- tryCatch(readProbes(x, separator = separator), error = function(e) {
      abort("`", arg, "`: ", conditionMessage(e))
    })
  } else if (inherits(x, "GenomicRanges")) {
    x <- granges_region_table(x)
  } else if (!is.data.frame(x)) {
    abort("`", arg, "` must be a GRanges, a data frame with columns chr, start and end, ",
          "or the path of a BED file; it is ", format_value(x))
  }
  cols <- find_columns(x, region_columns, arg)
  start <- x[[cols[["start"]]]]
  if (cols[["start"]] == "chromStart") {
    start <- shifted(start, start_shift_to_one_based(TRUE))
  }
  pos <- check_positions(start, x[[cols[["end"]]]], arg)
  chr <- check_text(x[[cols[["chr"]]]], arg, cols[["chr"]], convert = FALSE)
  strand <- if ("strand" %in% names(x)) {
    s <- x$strand
    if (is.factor(s)) s <- as.character(s)
    if (is.character(s)) s[s %in% "."] <- "*"
    check_strand(s, arg)
  } else {
    rep.int("*", length(chr))
  }
  id_col <- intersect(c("ID", "name", "Name"), names(x))
  id <- if (length(id_col)) {
    v <- x[[id_col[1L]]]
    v <- if (is.factor(v)) as.character(v) else v
    v <- as.character(v)
    missing <- is.na(v) | !nzchar(v)
    v[missing] <- paste0(chr[missing], ":", pos$start[missing], "-", pos$end[missing])
    v
  } else {
    paste0(chr, ":", pos$start, "-", pos$end, recycle0 = TRUE)
  }
  fault <- probe_fault(NULL, NULL, chr, id, separator, marked = TRUE)
  if (!is.null(fault)) {
    abort("`", arg, "` row ", fault$at, " has ", fault$what)
  }
  chr <- enc2utf8(chr)
  list(chr = chr, start = pos$start, end = pos$end, strand = strand, id = enc2utf8(id))
}

granges_region_table <- function(gr) {
  df <- as.data.frame(gr)
  out <- data.frame(chr = as.character(df$seqnames), strand = as.character(df$strand),
                    start = df$start, end = df$end, stringsAsFactors = FALSE)
  ids <- names(gr)
  if (is.null(ids)) {
    id_col <- intersect(c("ID", "name", "Name"), names(df))
    if (length(id_col)) ids <- as.character(df[[id_col[1L]]])
  }
  if (!is.null(ids)) out$ID <- ids
  out
}

strand_code <- function(s) {
  match(s, c("*", "+", "-")) - 1L
}

# Per set, the probes' hits: list(hit = logical, ids = character, NA when
# none), one element per probe of `p` (chr, strand, start, end as
# check_probes() gives them).
region_hits <- function(sets, p, rule, separator) {
  pstrand <- strand_code(p$strand)
  lapply(unclass(sets), function(set) {
    levels <- unique(set$chr)
    coded <- list(chr = match(set$chr, levels), start = set$start,
                  end = region_end_to_engine(set$end), strand = strand_code(set$strand),
                  id = set$id)
    probes <- list(chr = match(p$chr, levels), start = p$start, end = p$end, strand = pstrand)
    engine_region_overlaps(coded, probes, rule == "overlap", separator)
  })
}

# The result `out` with two columns per set: `<name>` (logical) and
# `<name>_ids`; `rows` gives each row's probe (per-hit forms).
add_region_columns <- function(out, hits, rows = NULL) {
  if (!length(hits)) return(out)
  new <- c(names(hits), paste0(names(hits), "_ids"))
  clash <- new[new %in% names(out) | duplicated(new)]
  if (length(clash)) {
    abort("`regions` names a set so that its column ", examples_text(clash),
          " is a column of the result already; name the set otherwise")
  }
  for (name in names(hits)) {
    h <- hits[[name]]
    out[[name]] <- if (is.null(rows)) h$hit else h$hit[rows]
    out[[paste0(name, "_ids")]] <- if (is.null(rows)) h$ids else h$ids[rows]
  }
  out
}
