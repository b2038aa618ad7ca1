# Annotation objects: the reference tables, sorted and grouped as the
# engine reads them, built once by build_annotation() from the tables that
# makeAnnotation() (annotation-tables.R), readAnnotation()
# (annotation-files.R) and annotationFromTxDb() (annotation-txdb.R) make,
# and reused for any number of annotation calls. The object holds base R
# types only, so saveRDS()/readRDS() keep it whole; loadAnnotation()
# (saved-annotation.R) checks one against its own tables.

# Columns of the engine's result that a gene column must not shadow (the
# engine would overwrite the column of the same name).
result_columns <- c("probename", "entrezid", "txname", "loctype", "locnum",
                    "start", "end")
# and those that `nearest = TRUE` appends.
nearest_columns <- c("nearest_gene", "nearest_txname", "distance_to_tss")

# The one place that turns user-coordinate tables into the annotation
# object: its tables in the same coordinates (1-based, closed), sorted and
# grouped as the engine reads them; engine_annotation() makes the engine's
# half-open ends where the engine is called.
#   tx:    TXNAME, GENEID, chr, strand, start, end      (1-based, closed)
#   ex:    TXNAME, start, end, EXONID (NA: generated)   (1-based, closed)
#   genes: ENTREZID and extra character columns, or NULL
# tx may also carry cds_start, cds_end and tx_type (see coding.R), which
# the transcript table keeps after its own columns.
build_annotation <- function(tx, ex, genes = NULL, source = "") {
  pos <- check_positions(tx$start, tx$end, "transcripts")
  tx$start <- pos$start
  tx$end <- pos$end
  tx <- check_coding_columns(tx)
  dup <- duplicated(tx$TXNAME)
  if (any(dup)) {
    first <- tx$TXNAME[dup][1L]
    at <- which(tx$TXNAME == first)[1:2]
    abort("`transcripts` must have unique transcript names; ", first, " is both at ",
          place_text(tx, at[1L]), " and at ", place_text(tx, at[2L]),
          if (sum(dup) > 1L) paste0(" (repeated names: ", examples_text(unique(tx$TXNAME[dup])), ")"))
  }
  epos <- check_positions(ex$start, ex$end, "exons")

  # The engine compares group names byte by byte: they are kept in UTF-8,
  # as the probes' groups are sent, so that names R finds equal match.
  tx$chr <- enc2utf8(as.character(tx$chr))
  # Transcripts ordered by chromosome (C-locale order), then start: each
  # chromosome is one run of rows, the group the engine scans for a probe.
  o <- order(tx$chr, tx$start, tx$end, tx$TXNAME, method = "radix")
  tx <- tx[o, , drop = FALSE]
  ntx <- nrow(tx)

  txrow <- match(ex$TXNAME, tx$TXNAME)
  if (anyNA(txrow)) {
    abort("`exons` name transcripts that `transcripts` lacks: ",
          examples_text(ex$TXNAME[is.na(txrow)]))
  }
  # Exon rows in transcript-row order, ascending positions inside each
  # transcript, so each exon list is a run of consecutive exon rows.
  eo <- order(txrow, epos$start, epos$end, method = "radix")
  txrow <- txrow[eo]
  estart <- epos$start[eo]
  eend <- epos$end[eo]
  # A transcript whose span leaves out some of its exons is widened to
  # them (an exon outside its transcript could never be hit), with one
  # warning; the tables are then built from the widened spans.
  outside <- estart < tx$start[txrow] | eend > tx$end[txrow]
  if (any(outside)) {
    # An exon inside its span moves neither end: the outside ones give the
    # widened spans.
    lo <- tapply(estart[outside], txrow[outside], min)
    hi <- tapply(eend[outside], txrow[outside], max)
    rows <- as.integer(names(lo))
    first <- which(outside)[1L]
    n_out <- sum(outside)
    warning("`exons`: ", big(n_out), if (n_out == 1) " exon lies" else " exons lie",
            " outside ", if (n_out == 1) "its" else "their", " transcript's span; widened ",
            big(length(rows)), " transcript", if (length(rows) == 1L) "" else "s", " to ",
            if (length(rows) == 1L) "its" else "their", " exons (first: ", tx$TXNAME[txrow[first]],
            " at ", place_text(tx, txrow[first]), ", exon ", estart[first], "-", eend[first], ")",
            call. = FALSE)
    tx$start[rows] <- pmin(tx$start[rows], as.integer(lo))
    tx$end[rows] <- pmax(tx$end[rows], as.integer(hi))
    return(build_annotation(tx, ex, genes, source))
  }
  eid <- rep_len(as.character(ex$EXONID), length(eo))[eo]
  missing_id <- is.na(eid)
  if (any(missing_id)) {
    asc <- seq_along(txrow) - match(txrow, txrow) + 1L
    count <- tabulate(txrow, ntx)[txrow]
    rank <- ifelse(tx$strand[txrow] == "-", count - asc + 1L, asc)
    eid[missing_id] <- paste0(tx$TXNAME[txrow], ".", rank)[missing_id]
  }

  runs <- rle(tx$chr)
  last <- cumsum(runs$lengths)
  groups <- data.frame(group = runs$values, index1 = as.integer(last - runs$lengths),
                       index2 = as.integer(last - 1L), stringsAsFactors = FALSE)

  if (is.null(genes)) {
    genes <- data.frame(ENTREZID = unique(tx$GENEID[!is.na(tx$GENEID)]),
                        stringsAsFactors = FALSE)
  }
  genes <- genes[!duplicated(genes$ENTREZID), , drop = FALSE]
  rownames(genes) <- NULL
  clash <- intersect(names(genes)[-1L], c(result_columns, nearest_columns, "ENTREZID"))
  if (length(clash)) {
    abort("`genes` columns must not be named like result columns; rename: ",
          paste(clash, collapse = ", "))
  }

  transcripts <- data.frame(
    TXNAME = tx$TXNAME, GENEID = tx$GENEID, chr = tx$chr, strand = tx$strand,
    start = tx$start, end = tx$end, txGroup = tx$chr,
    stringsAsFactors = FALSE
  )
  for (col in intersect(coding_columns, names(tx))) transcripts[[col]] <- tx[[col]]
  structure(list(
    transcripts = transcripts,
    groups = groups,
    exons = data.frame(TXNAME = tx$TXNAME[txrow], EXONID = eid, start = estart, end = eend,
                       stringsAsFactors = FALSE),
    exonLists = exon_lists(txrow, ntx),
    genes = genes,
    geneColumnNames = names(genes),
    source = source,
    strandGroups = strand_grouping(tx$chr, tx$strand, tx$start),
    version = annotation_version
  ), class = "vantrel_annotation")
}

# "chr:start-end (strand)" of transcript row `i`.
place_text <- function(tx, i) {
  paste0(tx$chr[i], ":", tx$start[i], "-", tx$end[i], " (", tx$strand[i], ")")
}


# The 0-based exon rows of each of `ntx` transcripts, given each exon row's
# transcript row (1-based); a transcript without exons gets integer(0).
# `txrow` holds whole numbers in 1..ntx, so it is already the codes of the
# factor split() wants: building that factor directly skips factor()'s
# match() of every exon against ntx texts.
exon_lists <- function(txrow, ntx) {
  f <- structure(as.integer(txrow), levels = as.character(seq_len(ntx)), class = "factor")
  unname(split(seq_along(txrow) - 1L, f))
}


# A second grouping by chromosome and strand, for strand-specific runs: a
# permutation of the transcript rows that makes every chromosome-strand pair
# a run, and the group table of that permuted order. Group names are
# "<chr>:<strand>", the names probes are given in that mode.
strand_grouping <- function(chr, strand, start) {
  o <- order(chr, strand, start, method = "radix")
  key <- paste0(chr[o], ":", strand[o], recycle0 = TRUE)
  runs <- rle(key)
  last <- cumsum(runs$lengths)
  list(order = o,
       groups = data.frame(group = runs$values, index1 = as.integer(last - runs$lengths),
                           index2 = as.integer(last - 1L), stringsAsFactors = FALSE))
}

# The annotation with transcripts regrouped by chromosome and strand.
stranded_annotation <- function(annotation) {
  sg <- annotation$strandGroups
  o <- sg$order
  tx <- lapply(annotation$transcripts, `[`, o)
  tx$txGroup <- rep.int(sg$groups$group, sg$groups$index2 - sg$groups$index1 + 1L)
  annotation$transcripts <- structure(tx, class = "data.frame",
                                      row.names = c(NA_integer_, -length(o)))
  annotation$exonLists <- annotation$exonLists[o]
  annotation$groups <- sg$groups
  annotation
}

#' Keep part of an annotation
#'
#' Keeps the transcripts of some chromosomes, genes or transcripts, or those
#' a logical vector over `annotation$transcripts` marks (for example the
#' protein-coding ones), with their exons and genes, and builds the
#' annotation anew from them. Conditions given together must all hold.
#'
#' The tables of an annotation are in 1-based closed coordinates, with the
#' columns [makeAnnotation()] takes, so they may also be edited by hand and
#' passed back: `makeAnnotation(ann$transcripts, ann$exons, ann$genes)`
#' gives the same annotation.
#'
#' @param annotation an annotation from [readAnnotation()],
#'   [makeAnnotation()] or [annotationFromTxDb()].
#' @param subset `NULL`, or a logical vector with one value per row of
#'   `annotation$transcripts`; NA counts as `FALSE`, as in [subset()].
#' @param chr `NULL`, or the chromosome names to keep.
#' @param gene `NULL`, or the genes to keep: gene identifiers (`GENEID`) or,
#'   when the annotation has a `SYMBOL` gene column, symbols.
#' @param transcript `NULL`, or the transcript names (`TXNAME`) to keep.
#' @return An object of class `vantrel_annotation`.
#' @seealso [makeAnnotation()], [readAnnotation()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' ann <- suppressMessages(readAnnotation(gtf))
#' coding <- ann$genes$GENETYPE[match(ann$transcripts$GENEID, ann$genes$ENTREZID)] ==
#'   "protein_coding"
#' subsetAnnotation(ann, coding)
#' subsetAnnotation(ann, chr = ann$groups$group[1])
#' @export
subsetAnnotation <- function(annotation, subset = NULL, chr = NULL, gene = NULL,
                             transcript = NULL) {
  check_annotation(annotation)
  if (has_engine_ends(annotation)) annotation <- upgrade_annotation(annotation)
  tx <- annotation$transcripts
  keep <- rep.int(TRUE, nrow(tx))
  if (!is.null(subset)) {
    if (!is.logical(subset) || length(subset) != nrow(tx)) {
      abort("`subset` must be a logical vector with one value per transcript (",
            nrow(tx), "); it is ", format_value(subset))
    }
    keep <- keep & !is.na(subset) & subset
  }
  texts <- list(chr = chr, gene = gene, transcript = transcript)
  for (arg in names(texts)) {
    v <- texts[[arg]]
    if (!is.null(v) && (!is.character(v) || anyNA(v))) {
      abort("`", arg, "` must be NULL or a character vector without NA; it is ",
            format_value(v))
    }
  }
  if (!is.null(chr)) keep <- keep & tx$chr %in% chr
  if (!is.null(transcript)) keep <- keep & tx$TXNAME %in% transcript
  if (!is.null(gene)) {
    genes <- annotation$genes
    ids <- gene
    if (!is.null(genes$SYMBOL)) ids <- c(ids, genes$ENTREZID[genes$SYMBOL %in% gene])
    keep <- keep & tx$GENEID %in% ids
  }
  if (!any(keep)) {
    abort("`annotation` keeps no transcript under these conditions")
  }
  ex <- annotation$exons
  ex <- ex[ex$TXNAME %in% tx$TXNAME[keep], , drop = FALSE]
  genes <- annotation$genes
  genes <- genes[genes$ENTREZID %in% tx$GENEID[keep], , drop = FALSE]
  cols <- c("TXNAME", "GENEID", "chr", "strand", "start", "end",
            intersect(coding_columns, names(tx)))
  build_annotation(tx[keep, cols, drop = FALSE], ex, genes, source = annotation$source)
}

# An annotation of an older build, whose tables held the engine's ends
# (last base + 1) and whose exon table had no TXNAME column, in today's
# layout.
upgrade_annotation <- function(x) {
  x$transcripts$end <- x$transcripts$end + end_shift_from_engine()
  lists <- x$exonLists
  rows <- unlist(lists, use.names = FALSE) + 1L
  name <- rep.int(NA_character_, nrow(x$exons))
  name[rows] <- rep.int(x$transcripts$TXNAME, lengths(lists))
  ex <- x$exons
  x$exons <- data.frame(TXNAME = name, EXONID = ex$EXONID, start = ex$start,
                        end = ex$end + end_shift_from_engine(), stringsAsFactors = FALSE)
  x$version <- annotation_version
  x
}

#' @export
print.vantrel_annotation <- function(x, ...) {
  chr <- x$groups$group
  cat("Vantrel annotation from ", x$source, "\n", sep = "")
  cat(sprintf("  %d transcripts, %d exons, %d genes, %d groups (chromosomes)\n",
              nrow(x$transcripts), nrow(x$exons), nrow(x$genes), nrow(x$groups)))
  if (length(chr)) {
    cat("  chromosomes:", examples_text(chr, 8L), "\n")
  }
  extra <- x$geneColumnNames[-1L]
  cat("  gene columns:", if (length(extra)) paste(extra, collapse = ", ") else "(none)", "\n")
  invisible(x)
}
