# One row per probe: the best of its hits by an order of location classes,
# with a readable annotation text, as peak annotators report a peak. Made
# from the per-hit codes of the same run, so that every column of the row
# describes the one hit the text names.

# The classes a hit can fall in, from the most to the least specific of
# each location type: an exon hit is "5'UTR", "CDS" or "3'UTR" by the
# coding part its bases lie in, else "exon"; an "extended" hit is
# "upstream" or "downstream"; "promotor" may be split in distance bins.
best_base_classes <- c("promotor", "5'UTR", "CDS", "3'UTR", "exon", "intron", "gene",
                       "upstream", "downstream")

# The named orders of classes.
priority_presets <- list(
  engine = c("exon", "intron", "gene", "promotor", "extended"),
  peaks = c("promotor", "5'UTR", "3'UTR", "exon", "intron", "gene", "downstream")
)

# Other spellings accepted in `priority` (lower case) and what they stand
# for.
priority_aliases <- c(promoter = "promotor", promotor = "promotor",
                      "5'utr" = "5'UTR", "5utr" = "5'UTR", "5' utr" = "5'UTR",
                      "3'utr" = "3'UTR", "3utr" = "3'UTR", "3' utr" = "3'UTR",
                      cds = "CDS", exon = "exon", intron = "intron", gene = "gene",
                      upstream = "upstream", downstream = "downstream",
                      extended = "extended", intragenic = "intragenic",
                      intergenic = "intragenic")

# Labels of the promoter bins for the bin edges `bins` (bases), and one
# more for a window that reaches past the last edge (`reach` bases).
promoter_bin_labels <- function(bins, reach) {
  kb <- function(b) ifelse(b %% 1000 == 0, paste0(b %/% 1000, "kb"), paste0(b, "bp"))
  lo <- c(0, bins[-length(bins)])
  both_kb <- lo %% 1000 == 0 & bins %% 1000 == 0
  out <- ifelse(lo == 0, paste0("<=", kb(bins)),
                ifelse(both_kb, paste0(lo %/% 1000, "-", kb(bins)), paste0(kb(lo), "-", kb(bins))))
  if (reach > max(bins)) out <- c(out, paste0(">", kb(max(bins))))
  paste0("promotor (", out, ")")
}

# `promoterBins` checked: NULL, or increasing whole positive numbers.
check_promoter_bins <- function(bins) {
  if (is.null(bins)) return(NULL)
  if (!is.numeric(bins) || !length(bins) || anyNA(bins) || any(!is.finite(bins)) ||
      any(bins <= 0) || any(bins != round(bins)) || is.unsorted(bins, strictly = TRUE) ||
      any(bins > .Machine$integer.max)) {
    abort("`promoterBins` must be NULL or increasing whole numbers of bases above 0, ",
          "e.g. c(1000, 2000, 3000); it is ", format_value(bins))
  }
  as.integer(bins)
}

# The order of classes a `priority` asks for, checked and expanded: a
# preset name or the classes in order (see annotateByLocation(), section
# Best row). Returns list(classes, bins, labels): the classes that count,
# best first, then "intragenic"; the promoter bin edges; each class's
# label for the annotation text.
best_priority <- function(priority, bins = NULL, regions = character(), reach = 0L) {
  if (is.null(priority)) priority <- "engine"
  if (!is.character(priority) || !length(priority) || anyNA(priority) ||
      !all(nzchar(priority))) {
    abort("`priority` must be a preset name (", paste(names(priority_presets), collapse = ", "),
          ") or location classes in order, e.g. c(\"promotor\", \"5'UTR\", \"exon\")")
  }
  if (length(priority) == 1L && priority %in% names(priority_presets)) {
    priority <- priority_presets[[priority]]
  }
  clash <- intersect(regions, c(best_base_classes, names(priority_aliases)))
  if (length(clash)) {
    abort("`regions` names a set ", examples_text(clash), ", the name of a location class; ",
          "name the set otherwise to use it in `priority`")
  }
  is_region <- priority %in% regions
  canon <- unname(priority_aliases[tolower(priority)])
  canon[is_region] <- priority[is_region]
  bad <- is.na(canon)
  if (any(bad)) {
    abort("`priority` names ", examples_text(priority[bad]), ", which ",
          if (sum(bad) == 1L) "is" else "are", " neither a location class (",
          paste(c(best_base_classes, "extended", "intragenic"), collapse = ", "),
          ") nor a region set of `regions`",
          if (length(regions)) paste0(" (", paste(regions, collapse = ", "), ")"))
  }
  last <- which(canon == "intragenic")
  if (length(last) && (length(last) > 1L || last != length(canon))) {
    abort("`priority` may name \"intragenic\" (a probe without hits) only last")
  }
  canon <- canon[canon != "intragenic"]
  bin_labels <- if (!is.null(bins)) promoter_bin_labels(bins, reach)
  expanded <- unlist(lapply(canon, function(x) {
    if (x == "extended") c("upstream", "downstream")
    else if (x == "promotor" && !is.null(bins)) bin_labels
    else x
  }), use.names = FALSE)
  if (anyDuplicated(expanded)) {
    abort("`priority` names ", examples_text(unique(expanded[duplicated(expanded)])),
          " more than once (\"extended\" stands for \"upstream\" and \"downstream\")")
  }
  list(classes = c(expanded, "intragenic"), bins = bins, bin_labels = bin_labels,
       regions = intersect(expanded, regions))
}

# The best hit row of every probe (src/BestRows.cpp): the smallest class
# rank, then the smallest |tss_distance|, then the transcript first in the
# annotation. `h` the per-hit columns (factors), `tx` its transcript rows,
# `strand` list(codes, plus): each row's transcript strand as codes into
# `plus` (TRUE for "+"), `lo`, `hi` the bases measured from (per probe
# when `per_probe`, else per hit row). Returns list(row (NA: none),
# distance, rank, first (each probe's first row)).
best_hits <- function(h, tx, strand, lo, hi, per_probe, prio, n) {
  cls <- prio$classes
  at <- function(x) match(x, cls)
  types <- location_types()
  region <- h$tx_region
  # Per tx_region level (NA last): the best listed of its parts, else exon.
  region_levels <- c(levels(region), NA)
  region_rank <- vapply(region_levels, function(r) {
    parts <- if (is.na(r) || r == "non-coding") character() else strsplit(r, "+", fixed = TRUE)[[1]]
    k <- suppressWarnings(min(at(parts), na.rm = TRUE))
    if (is.finite(k)) as.integer(k) else at("exon")
  }, integer(1))
  type_rank <- at(types)
  type_rank[types == "exon"] <- 0L
  type_rank[types == "extended"] <- -2L
  type_rank[types == no_hit_type()] <- NA_integer_
  if (!is.null(prio$bins)) {
    type_rank[types == "promotor"] <- -1L
    bin_rank <- at(prio$bin_labels)
    if (length(bin_rank) == length(prio$bins)) bin_rank <- c(bin_rank, bin_rank[length(bin_rank)])
    edges <- prio$bins
  } else {
    bin_rank <- NA_integer_
    edges <- integer()
  }
  side <- h$flank_side
  side_rank <- c(at(levels(side)), at("upstream"))
  # Integer codes as they are (a factor's codes too), without a copy.
  int <- function(x) if (typeof(x) == "integer") x else as.integer(x)
  engine_best_hits(int(h$probe), int(tx), int(h$loctype),
        if (!is.null(region)) int(region), if (!is.null(side)) int(side),
        int(strand$codes), as.logical(strand$plus), int(h$tx_start),
        int(h$tx_end), int(lo), int(hi), isTRUE(per_probe),
        as.integer(type_rank), as.integer(region_rank), as.integer(side_rank),
        as.integer(edges), as.integer(bin_rank), as.integer(n))
}

# The text of a number of bases for the annotation: "10kb", "300bp".
bases_text <- function(b) {
  ifelse(b >= 1000 & b %% 100 == 0, paste0(format(b / 1000, trim = TRUE, scientific = FALSE), "kb"),
         paste0(b, "bp"))
}

# The annotation text of each best row (src/BestRows.cpp), one string per
# probe made in one pass: `at` each probe's class (into `classes`), `pick`
# its chosen hit row (NA: none), `view` the hits' transcript and gene
# codes and texts (hit_view()), `flank` the reach of the
# "extended" windows (NA: none), `region_hits` the region sets' per-probe
# hits, `rank`, `count` each probe's feature rank and count. "Head
# (tx/gene, exon k of n)" for the classes that name their hit, "name
# (ids)" for a region set, a fixed text for the others.
annotation_text <- function(at, classes, pick, view, flank, region_hits, rank, count) {
  side <- if (is.na(flank)) "" else paste0(" (<=", bases_text(flank), ")")
  fixed <- c(promotor = "Promoter", "5'UTR" = "5' UTR", "3'UTR" = "3' UTR",
             upstream = paste0("Upstream", side), downstream = paste0("Downstream", side),
             CDS = "CDS", exon = "Exon", intron = "Intron", gene = "Gene body")
  # 0: the label alone; 1, 2: with the exon or intron number; 3: with the
  # hit's transcript and gene only; 4: a region set's ids.
  kind <- unname(c(CDS = 1L, exon = 1L, intron = 2L, gene = 3L)[classes])
  kind[is.na(kind)] <- 0L
  label <- unname(fixed[classes])
  bins <- startsWith(classes, "promotor (")
  label[bins] <- sub("^promotor", "Promoter", classes[bins])
  label[is.na(label)] <- "Intergenic"
  ids <- vector("list", length(classes))
  is_set <- classes %in% names(region_hits)
  for (k in which(is_set)) ids[[k]] <- region_hits[[classes[k]]]$ids
  kind[is_set] <- 4L
  label[is_set] <- classes[is_set]
  int <- function(x) if (typeof(x) == "integer") x else as.integer(x)
  engine_best_annotation(int(at), kind, enc2utf8(label), ids, int(pick),
        int(view$tx$codes), as.character(view$tx$levels), int(view$gene$codes),
        as.character(view$gene$levels), int(rank), int(count))
}

# How the best rows read the hit rows: each row's transcript strand, the
# transcript and gene texts of the annotation text (codes into levels),
# and `picked(pick)`, the hit columns of the chosen rows (NA for none):
# locnum, tx_region, feature_rank, feature_count, flank_side, gene_id,
# txname, tx_strand, tx_type, text columns as `strings` asks. This one
# reads a per-hit frame `h` (factor columns).
hit_view <- function(h, strings) {
  coded <- function(f) {
    if (!is.factor(f)) f <- factor(f)
    list(codes = unclass(f), levels = levels(f))
  }
  col <- function(x, pick) {
    v <- x[pick]
    if (is.factor(v) && strings == "character") as.character(v) else v
  }
  strand <- coded(h$tx_strand)
  list(strand = list(codes = strand$codes, plus = strand$levels %in% "+"),
       tx = coded(h$txname), gene = coded(h$gene_id),
       picked = function(pick) {
         list(locnum = col(h$locnum, pick), tx_region = h$tx_region[pick],
              feature_rank = h$feature_rank[pick], feature_count = h$feature_count[pick],
              flank_side = h$flank_side[pick], gene_id = col(h$gene_id, pick),
              txname = col(h$txname, pick), tx_strand = col(h$tx_strand, pick),
              tx_type = col(h$tx_type, pick))
       })
}

# The per-hit columns a location run's best rows are chosen from, made
# from the engine's hit codes (`res`, widened to the probes of `keep`)
# without the per-hit frame: the coding context of every row (the classes
# need it), and a view (hit_view()) whose texts are read through the
# transcript codes and pools, and whose feature ranks are found for the
# chosen rows only. `place` and `context` as hits_frame() takes them.
best_location_hits <- function(res, keep, place, context, strings) {
  pools <- attr(res, "pools")
  codes <- as.list(res)
  if (!is.null(keep) && !all(keep)) codes <- widen_hits(codes, keep)
  tx <- codes$tx
  ctx <- engine_hit_context(list(tx = tx, loctype = codes$loctype, locnum = codes$locnum,
                                 probe = codes$probe, tx_pos = codes$tx_pos),
                            context$where, context$ref)
  h <- list(probe = codes$probe, loctype = codes$loctype, tx_start = codes$tx_start,
            tx_end = codes$tx_end, tx_region = ctx$tx_region, flank_side = ctx$flank_side,
            distance_to_tss = codes$distance_to_tss)
  txt <- function(pool, at) if (strings == "character") pool[at] else factor_codes(pool, at)
  types <- context_types(context)
  picked <- function(pick) {
    t <- tx[pick]
    n <- length(pick)
    rank <- count <- rep.int(NA_integer_, n)
    k <- which(!is.na(pick))
    if (length(k)) {
      rows <- pick[k]
      r <- engine_hit_ranks(tx[rows], codes$locnum[rows], codes$probe[rows], place$start,
                            place$end, place$reference, place$exonLists, place$overlap,
                            transcriptOrder = FALSE)
      rank[k] <- r$feature_rank
      count[k] <- r$feature_count
    }
    list(locnum = txt(pools$locnum, codes$locnum[pick]), tx_region = ctx$tx_region[pick],
         feature_rank = rank, feature_count = count, flank_side = ctx$flank_side[pick],
         gene_id = txt(pools$gene_id, t), txname = txt(pools$txname, t),
         tx_strand = txt(pools$tx_strand, t),
         tx_type = if (strings == "character") types[t] else factor_codes(types, t))
  }
  view <- list(strand = list(codes = tx, plus = pools$tx_strand %in% "+"),
               tx = list(codes = tx, levels = pools$txname),
               gene = list(codes = tx, levels = pools$gene_id), picked = picked)
  structure(h, codes = list(tx = tx, nearest = codes$nearest), pools = pools, view = view)
}

# The best-row frame of a run. `h`: the per-hit frame (strings "factor",
# made with codes = TRUE); `pos`: list(chr, start, end, strand) per probe
# for the output, NULL to take the chosen hit's genomic place (alignment
# runs); `lo`, `hi`: the bases each hit's tss_distance is measured from
# (per probe when `per_probe`, else per hit row); `region_hits`: the region sets' per-probe hits; `flank`:
# the reach of the "extended" windows (NA: none).
best_frame <- function(h, ids, pos, lo, hi, per_probe, prio, region_hits, flank, strings) {
  codes <- attr(h, "codes")
  pools <- attr(h, "pools")
  n <- length(ids)
  view <- attr(h, "view")
  if (is.null(view)) view <- hit_view(h, strings)
  chosen <- best_hits(h, codes$tx, view$strand, lo, hi, per_probe, prio, n)
  pick <- chosen$row
  best_rank <- chosen$rank
  # A region set listed above the probe's best hit wins over it.
  for (r in prio$regions) {
    r_rank <- match(r, prio$classes)
    inside <- region_hits[[r]]$hit & (is.na(best_rank) | best_rank > r_rank)
    best_rank[inside] <- r_rank
    pick[inside] <- NA_integer_
  }
  at <- best_rank
  at[is.na(at)] <- length(prio$classes)
  tx <- codes$tx[pick]
  col <- function(x) {
    v <- x[pick]
    if (is.factor(v) && strings == "character") as.character(v) else v
  }
  txt <- function(pool, at) {
    if (strings == "character") pool[at] else factor_codes(pool, at)
  }
  out <- list(probename = ids)
  if (is.null(pos)) {
    pos <- list(chr = col(h$chr), start = h$genome_start[pick], end = h$genome_end[pick],
                strand = col(h$genome_strand))
  }
  out <- c(out, pos)
  gene_cols <- lapply(pools$genes, function(values) txt(values[pools$gene_row], tx))
  hit <- view$picked(pick)
  out$annotation <- annotation_text(at, prio$classes, pick, view, flank, region_hits,
                                    hit$feature_rank, hit$feature_count)
  out$class <- structure(as.integer(at), levels = prio$classes, class = "factor")
  out$loctype <- h$loctype[pick]
  out$loctype[is.na(pick) & at == length(prio$classes)] <- no_hit_type()
  out$locnum <- hit$locnum
  out$tx_region <- hit$tx_region
  out$feature_rank <- hit$feature_rank
  out$feature_count <- hit$feature_count
  out$flank_side <- hit$flank_side
  out$gene_id <- hit$gene_id
  out <- c(out, gene_cols)
  out$txname <- hit$txname
  out$tx_strand <- hit$tx_strand
  out$tx_start <- h$tx_start[pick]
  out$tx_end <- h$tx_end[pick]
  out$tx_type <- hit$tx_type
  out$tss_distance <- chosen$distance
  out$tss_distance[is.na(pick)] <- NA_integer_
  for (r in names(region_hits)) {
    out[[r]] <- region_hits[[r]]$hit
    out[[paste0(r, "_ids")]] <- region_hits[[r]]$ids
  }
  if (!is.null(codes$nearest)) {
    first <- chosen$first
    near <- codes$nearest[first]
    out$nearest_gene <- txt(pools$gene_id, near)
    out$nearest_txname <- txt(pools$txname, near)
    out$distance_to_tss <- h$distance_to_tss[first]
    near_genes <- lapply(pools$genes, function(values) txt(values[pools$gene_row], near))
    if (length(near_genes)) names(near_genes) <- paste0("nearest_", names(near_genes))
    out <- c(out, near_genes)
  }
  names(out) <- make.unique(names(out))
  structure(out, names = names(out), row.names = c(NA_integer_, -n),
            class = c("vantrel_best", "data.frame"), priority = prio$classes)
}

# The positions to annotate for `anchor`: the probes' own intervals, their
# centre bases, or their summits (start + the `peak` column, narrowPeak's
# 0-based offset of the summit from the start; -1, none called, gives the
# centre).
anchor_positions <- function(probes, p, anchor) {
  if (anchor == "interval") return(p)
  lo <- pmin(p$start, p$end)
  hi <- pmax(p$start, p$end)
  at <- lo + (hi - lo) %/% 2L
  if (anchor == "summit") {
    peak <- if (inherits(probes, "GenomicRanges")) S4Vectors::mcols(probes)$peak else probes$peak
    if (is.null(peak)) {
      abort("`anchor = \"summit\"` needs a `peak` column in `probes` (narrowPeak's ",
            "summit offset from the start), and it has none")
    }
    if (!is.numeric(peak) || length(peak) != nrow(p)) {
      abort("`probes` column peak must be numeric (the summit's offset from the start)")
    }
    bad <- is.na(peak) | peak != round(peak) | peak < -1 | peak > hi - lo
    if (any(bad)) {
      abort("`probes` column peak must be a whole number from 0 to the probe's width less one ",
            "(or -1 for no summit); not so in row(s) ", rows_text(bad))
    }
    own <- peak >= 0
    at[own] <- lo[own] + as.integer(peak[own])
  }
  p$start <- as.integer(at)
  p$end <- as.integer(at)
  p
}

# The genes of the best rows whose class is one of `types`.

#' Genes of chosen location classes
#'
#' The distinct genes of the best rows ([annotateByLocation()] or
#' [annotateByAlignment()] with `as = "best"`) whose class is one of
#' `types`, in the order of their first row: the gene list an enrichment
#' tool takes.
#'
#' @param result a best-row result: a data frame (`as = "best"`) or a
#'   `GRanges` (`as = "bestGRanges"`).
#' @param types the classes to keep, as `priority` names them ("promotor"
#'   stands for all its distance bins, "extended" for "upstream" and
#'   "downstream"); by default every class but "intragenic".
#' @param column the column to return: "gene_id" or a gene column such as
#'   "SYMBOL".
#' @return A character vector of distinct values, NA left out.
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' best <- annotateByLocation(probes, readAnnotation(gtf), as = "best")
#' geneList(best, c("promotor", "exon"))
#' @export
geneList <- function(result, types = NULL, column = "gene_id") {
  r <- best_columns_of(result, "result")
  classes <- r$priority
  if (is.null(types)) {
    types <- setdiff(classes, "intragenic")
  } else {
    if (!is.character(types) || anyNA(types)) {
      abort("`types` must be location classes of the result: ", paste(classes, collapse = ", "))
    }
    canon <- ifelse(types %in% classes, types, unname(priority_aliases[tolower(types)]))
    canon <- unlist(lapply(canon, function(x) {
      if (is.na(x)) NA_character_
      else if (x == "extended") c("upstream", "downstream")
      else if (x == "promotor") classes[classes == "promotor" | startsWith(classes, "promotor (")]
      else x
    }))
    bad <- is.na(canon) | !canon %in% classes
    if (any(bad)) {
      abort("`types` names ", examples_text(types[!types %in% classes][1]), ", not a class of ",
            "the result; its classes are ", paste(classes, collapse = ", "))
    }
    types <- canon
  }
  if (!is.character(column) || length(column) != 1L || !column %in% names(r$cols)) {
    abort("`column` must name a column of the result, such as \"gene_id\"")
  }
  v <- as.character(r$cols[[column]])[as.character(r$cols$class) %in% types]
  unique(v[!is.na(v)])
}

# The columns and classes of a best-row result, data frame or GRanges.
best_columns_of <- function(x, arg) {
  if (inherits(x, "GenomicRanges")) {
    prio <- S4Vectors::metadata(x)$priority
    cols <- as.list(S4Vectors::mcols(x))
  } else if (inherits(x, "vantrel_best")) {
    prio <- attr(x, "priority")
    cols <- unclass(x)
  } else {
    prio <- NULL
  }
  if (is.null(prio) || !is.factor(cols$class)) {
    abort("`", arg, "` must be a best-row result: annotateByLocation() or ",
          "annotateByAlignment() with as = \"best\"")
  }
  list(cols = cols, priority = prio)
}

# Is `x` a best-row result (data frame or GRanges)?
is_best_result <- function(x) {
  inherits(x, "vantrel_best") ||
    (inherits(x, "GenomicRanges") && !is.null(S4Vectors::metadata(x)$priority))
}

# Probes per class of a best-row result, in the priority's order.
best_counts <- function(x, arg = "x") {
  r <- best_columns_of(x, arg)
  counts <- tabulate(match(as.character(r$cols$class), r$priority), length(r$priority))
  stats::setNames(counts, r$priority)
}

#' @rdname summary.vantrel_result
#' @export
summary.vantrel_best <- function(object, labels = NULL, ...) {
  labels <- check_labels(labels, classes = attr(object, "priority"))
  counts <- best_counts(object, "object")
  as.table(stats::setNames(counts, labelled(names(counts), labels)))
}

# The classes `labels` may name when every one of `sets` is a best-row
# result (the classes of their priorities, in order), else NULL: location
# types.
best_label_classes <- function(sets) {
  if (!length(sets) || !all(vapply(sets, is_best_result, logical(1)))) return(NULL)
  unique(unlist(lapply(sets, function(x) best_columns_of(x, "x")$priority)))
}

#' @export
print.vantrel_best <- function(x, ...) {
  cat(sprintf("# Vantrel best rows: %s probes x %d columns\n", big(nrow(x)), ncol(x)))
  print(utils::head(as.data.frame(unclass_best(x)), 10L), ...)
  if (nrow(x) > 10L) cat(sprintf("# ... %s more rows\n", big(nrow(x) - 10L)))
  # A subset without the class column prints its rows only.
  if (is.factor(x[["class"]])) {
    counts <- best_counts(x)
    cat("# probes by class:", paste(names(counts), counts, collapse = ", "), "\n")
  }
  invisible(x)
}

unclass_best <- function(x) {
  attr(x, "priority") <- NULL
  attr(x, "vantrel_call") <- NULL
  class(x) <- "data.frame"
  x
}

# Colours of the best-row classes, by class name: the hues of the location
# types they refine, lighter or darker for the parts and bins.
best_colours <- function(classes) {
  fixed <- c("5'UTR" = "#004C7A", "CDS" = "#0072B2", "3'UTR" = "#3D8FC4", exon = "#0072B2",
             intron = "#56B4E9", gene = "#009E73", promotor = "#E69F00",
             upstream = "#F0E442", downstream = "#C9BC1F", intragenic = "#BBBBBB")
  out <- fixed[classes]
  bins <- which(startsWith(classes, "promotor ("))
  if (length(bins)) {
    out[bins] <- grDevices::colorRampPalette(c("#B35900", "#FFD27F"))(max(2L, length(bins)))[seq_along(bins)]
  }
  other <- is.na(out)
  if (any(other)) out[other] <- grDevices::hcl.colors(max(2L, sum(other)), "Set 2")[seq_len(sum(other))]
  stats::setNames(unname(out), classes)
}
