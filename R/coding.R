# Coding context and window sides: the transcript table's optional coding
# bounds and biotype, checked where the annotation is built, and the per-hit
# columns made from them (tx_region, flank_side, tx_type) in one vectorised
# pass over the hit rows, after the engine has classified them.

# Optional transcript columns, kept by the annotation after its own:
# cds_start, cds_end (1-based closed genomic bounds of the coding sequence,
# stop codon included; NA in both: non-coding) and tx_type (the biotype).
coding_columns <- c("cds_start", "cds_end", "tx_type")

# The levels of tx_region: the parts of a transcript's exons, and the
# joined forms for a probe whose bases lie in more than one of them, in
# transcript order.
tx_region_levels <- c("5'UTR", "CDS", "3'UTR", "non-coding", "5'UTR+CDS", "CDS+3'UTR",
                      "5'UTR+CDS+3'UTR")
flank_side_levels <- c("upstream", "downstream")

# The coding columns of a user's transcript table, under any accepted name,
# added to `tx`. UCSC's cdsStart is 0-based like its txStart.
coding_columns_from_user <- function(transcripts, tx, shift) {
  sc <- pick_column(transcripts, c("cds_start", "cdsStart"))
  ec <- pick_column(transcripts, c("cds_end", "cdsEnd"))
  if (is.na(sc) != is.na(ec)) {
    abort("`transcripts` must have both coding bounds or neither; it has ",
          if (is.na(sc)) ec else sc, " alone")
  }
  if (!is.na(sc)) {
    tx$cds_start <- shifted(transcripts[[sc]], shift)
    tx$cds_end <- transcripts[[ec]]
  }
  tc <- pick_column(transcripts, c("tx_type", "transcript_biotype", "transcript_type",
                                   "tx_biotype", "transcriptType"))
  if (!is.na(tc)) tx$tx_type <- check_text(transcripts[[tc]], "transcripts", tc, allow_na = TRUE)
  tx
}

# The coding bounds checked and made integer: whole numbers, NA in both or
# in neither, a CDS within its transcript. An empty CDS (start one past the
# end, UCSC's cdsStart == cdsEnd) is a non-coding transcript: NA.
check_coding_columns <- function(tx) {
  if (!is.null(tx$tx_type)) tx$tx_type <- check_text(tx$tx_type, "transcripts", "tx_type",
                                                     allow_na = TRUE)
  if (is.null(tx$cds_start) && is.null(tx$cds_end)) return(tx)
  s <- tx$cds_start
  e <- tx$cds_end
  for (col in c("cds_start", "cds_end")) {
    v <- tx[[col]]
    if (is.null(v)) abort("`transcripts` must have both cds_start and cds_end or neither")
    if (!is.numeric(v) && !all(is.na(v))) {
      abort("`transcripts` column ", col, " must be numeric; it is of class ",
            paste(class(v), collapse = "/"))
    }
    bad <- !is.na(v) & (v != round(v) | v < 1 | v > .Machine$integer.max - 1)
    if (any(bad)) {
      abort("`transcripts` column ", col, " must hold positions from 1 (1-based) or NA; ",
            "not so in row(s) ", rows_text(bad))
    }
  }
  s <- as.integer(s)
  e <- as.integer(e)
  bad <- is.na(s) != is.na(e)
  if (any(bad)) {
    abort("`transcripts` must give cds_start and cds_end together (NA in both for a ",
          "non-coding transcript); one alone in row(s) ", rows_text(bad))
  }
  empty <- !is.na(s) & s == e + 1L
  s[empty] <- NA_integer_
  e[empty] <- NA_integer_
  bad <- !is.na(s) & s > e
  if (any(bad)) {
    abort("`transcripts` has cds_start after cds_end in row(s) ", rows_text(bad))
  }
  bad <- !is.na(s) & (s < tx$start | e > tx$end)
  if (any(bad)) {
    abort("`transcripts` has a CDS outside its transcript in row(s) ", rows_text(bad),
          " (", place_text(tx, which(bad)[1L]), ", CDS ", s[bad][1L], "-", e[bad][1L], ")")
  }
  tx$cds_start <- s
  tx$cds_end <- e
  tx
}

# What the per-hit context columns need of a run: the engine's view of the
# annotation (its transcript and exon rows are the codes' rows; ends are the
# bases after them), the exon lists in the order the engine walked them, and
# where each probe lay. Location runs: `start`, `end` (1-based closed, one
# per probe). Alignment runs: `reach` (bases from the alignment's start to
# the probe end the engine tests; NA when each probe's own length was used)
# and positions come from the hits' tx_pos, along the transcript 5' to 3'.
hit_context <- function(reference, exonLists, style, start = NULL, end = NULL, reach = NULL) {
  tx <- reference$transcripts
  ex <- reference$exons
  es <- as.integer(ex$start)
  last <- as.integer(ex$end) - 1L
  list(
    where = list(start = if (!is.null(start)) as.integer(start),
                 end = if (!is.null(end)) as.integer(end),
                 reach = if (is.null(reach)) NA_integer_ else as.integer(reach),
                 alignment = is.null(start), regionLevels = tx_region_levels,
                 sideLevels = flank_side_levels),
    ref = list(txStart = as.integer(tx$start), plus = tx$strand == "+",
               cdsStart = if (!is.null(tx$cds_start)) as.integer(tx$cds_start),
               cdsEnd = if (!is.null(tx$cds_end)) as.integer(tx$cds_end),
               exonStart = es, exonLast = last,
               laid = if (style == "exon-only") laid_exon_starts(exonLists, es, last, tx$start)),
    types = tx$tx_type)
}

# The columns tx_region, flank_side and tx_type of the hit rows `codes` (the
# engine's code columns, widened to every probe), by src/CodingContext.cpp;
# a character tx_type is gathered here from the transcripts' texts.
#
# tx_region, for exon rows: the parts of the transcript that the probe's
# bases in the hit exon fall in; "non-coding" for a transcript without CDS;
# NA for other rows, for an annotation without coding bounds, and for a
# probe with no base in the hit exon (a probe past the last exon that the
# end-point rule reports there). flank_side, for extended rows: the side of
# the probe's first base, in transcript direction.
context_columns <- function(codes, ctx, strings) {
  hits <- list(tx = codes$tx, loctype = codes$loctype, locnum = codes$locnum,
               probe = codes$probe, tx_pos = codes$tx_pos)
  cols <- engine_hit_context(hits, ctx$where, context_ref(ctx, strings))
  if (strings == "character") cols$tx_type <- coded_text(context_types(ctx), codes$tx)
  cols
}

# Each transcript row's biotype, NA throughout when the source has none.
context_types <- function(ctx) {
  if (is.null(ctx$types)) rep(NA_character_, length(ctx$ref$txStart)) else ctx$types
}

# The context's reference, with the biotypes as factor codes per transcript
# row when tx_type is a factor: each hit row then costs one integer.
context_ref <- function(ctx, strings) {
  ref <- ctx$ref
  if (strings == "factor") {
    types <- context_types(ctx)
    f <- factor_codes(types, seq_along(types))
    ref$typeCodes <- unclass(f)
    ref$typeLevels <- levels(f)
  }
  ref
}

# Each exon row's first position laid out from its transcript's start, the
# exons end to end in list order (the engine's exon-only positions).
laid_exon_starts <- function(exonLists, es, ee, txStart) {
  rows <- unlist(exonLists, use.names = FALSE) + 1L
  owner <- rep.int(seq_along(exonLists), lengths(exonLists))
  width <- as.numeric(ee[rows]) - es[rows] + 1
  done <- cumsum(width) - width
  first <- match(owner, owner)
  out <- numeric(length(es))
  out[rows] <- txStart[owner] + done - done[first]
  out
}

# The per-probe tx_region cell of each probe from the same run's hit rows:
# a location's transcripts joined by the first separator, the locations
# of a probe by the second, in the order of the other cells; "" for a
# location outside exons, NA for a probe without hits.
coding_cells <- function(codes, pools, region, separators) {
  probe <- codes$probe
  n <- length(probe)
  if (!n) return(character())
  x <- as.character(region)
  hit <- !is.na(codes$tx)
  x[is.na(x) & hit] <- ""
  gene <- unclass(factor_codes(pools$gene_id, codes$tx))
  num <- unclass(factor_codes(pools$locnum, codes$locnum))
  # Equal to the row before; NA equals NA (a gene id NA reads "NA" in the
  # engine's key).
  same <- function(v) {
    a <- v[-1L]
    b <- v[-n]
    c(FALSE, ifelse(is.na(a) | is.na(b), is.na(a) & is.na(b), a == b))
  }
  within <- same(probe) & same(gene) & same(unclass(codes$loctype)) & same(num)
  loc <- join_runs(x, cumsum(!within), separators[[1L]])
  join_runs(loc, probe[!within], separators[[2L]])
}

# Texts joined by `sep` within runs of equal `group` (consecutive), one
# text per run.
join_runs <- function(x, group, sep) {
  start <- !duplicated(group)
  many <- group %in% group[duplicated(group)]
  out <- x[start]
  if (any(many)) {
    joined <- vapply(split(x[many], group[many]), paste, character(1), collapse = sep)
    out[match(names(joined), as.character(group[start]))] <- joined
  }
  out
}

# The per-probe tx_region cells of a run's per-hit code list `res`, widened
# to every probe by `keep`.
probe_coding_cells <- function(res, keep, context, separators) {
  pools <- attr(res, "pools")
  codes <- as.list(res)
  if (!all(keep)) codes <- widen_hits(codes, keep)
  region <- context_columns(codes, context, "factor")$tx_region
  coding_cells(codes, pools, region, separators)
}
