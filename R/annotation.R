# Annotation objects: the reference tables in the form the engine reads,
# built once from data frames, a GTF/GFF3 file or a TxDb, and reused for
# any number of annotation calls. The object holds base R types only, so
# saveRDS()/readRDS() keep it whole.

#' Build an annotation from transcript, exon and gene tables
#'
#' Turns plain data frames (for example a UCSC table) into the annotation
#' object that [annotateByLocation()] uses.
#'
#' Coordinates are 1-based and closed (the first and the last base of a
#' feature), as in GTF files and Bioconductor. UCSC tables store 0-based
#' starts; give `zeroBased = TRUE` for them and every start (transcript and
#' exon) is moved up by one, ends are kept.
#'
#' Columns are found by name; the first accepted name present is used:
#'
#' * `transcripts`: transcript name `TXNAME` (or `name`, `tx_name`,
#'   `transcript_id`, `transcript`); gene identifier `GENEID` (or `gene_id`,
#'   `name2`, `gene`, `ENTREZID`); chromosome `chr` (or `chrom`, `seqnames`);
#'   `strand` ("+", "-" or "*"); `start` (or `txStart`, `tx_start`); `end`
#'   (or `txEnd`, `tx_end`). Transcript names must be unique: a name given
#'   twice is an error naming it and both places.
#' * `exons`: the transcript it belongs to, `TXNAME` (or `tx_name`,
#'   `transcript_id`, `transcript`, `name`); `start` (or `exonStart`,
#'   `exon_start`); `end` (or `exonEnd`, `exon_end`); optionally an exon
#'   identifier `EXONID` (or `exon_id`, `exon_name`). An exon shared by
#'   several transcripts appears once per transcript. `exons` may be left
#'   `NULL` when `transcripts` carries UCSC's comma-separated `exonStarts`
#'   and `exonEnds` columns.
#' * `genes` (optional): the gene identifier `ENTREZID` (or `GENEID`,
#'   `gene_id`, `gene`) and any further columns (for example `SYMBOL`), which
#'   become extra columns of every result. When a gene identifier repeats,
#'   its first row is used. Without `genes` the result has no extra columns.
#'
#' Exons without an identifier get `<transcript>.<rank>`, the rank counting
#' the transcript's exons from its 5' end (from the highest coordinate on
#' the minus strand), as the `exon_number` of GTF files does.
#'
#' @param transcripts data frame, one row per transcript.
#' @param exons data frame, one row per exon of a transcript, or `NULL`.
#' @param genes data frame, one row per gene, or `NULL`.
#' @param zeroBased `TRUE` when starts are 0-based (UCSC tables).
#' @param source a short text saying where the tables came from, shown by
#'   `print()`.
#' @return An object of class `vantrel_annotation`.
#' @seealso [readAnnotation()], [annotationFromTxDb()], [annotateByLocation()]
#' @examples
#' tx <- data.frame(
#'   name = c("tx1", "tx2"), name2 = c("g1", "g2"), chrom = "chr1",
#'   strand = c("+", "-"), txStart = c(999, 5999), txEnd = c(3000, 9000),
#'   exonStarts = c("999,1999,", "5999,"), exonEnds = c("1200,3000,", "9000,")
#' )
#' genes <- data.frame(ENTREZID = c("g1", "g2"), SYMBOL = c("ABC1", "XYZ2"))
#' ann <- makeAnnotation(tx, genes = genes, zeroBased = TRUE)
#' ann
#' @export
makeAnnotation <- function(transcripts, exons = NULL, genes = NULL,
                           zeroBased = FALSE, source = "data frames") {
  check_data_frame(transcripts, "transcripts")
  check_flag(zeroBased, "zeroBased")
  cols <- find_columns(transcripts, list(
    TXNAME = c("TXNAME", "name", "tx_name", "transcript_id", "transcript"),
    GENEID = c("GENEID", "gene_id", "name2", "gene", "ENTREZID"),
    chr = c("chr", "chrom", "seqnames"),
    strand = "strand",
    start = c("start", "txStart", "tx_start"),
    end = c("end", "txEnd", "tx_end")
  ), "transcripts")
  shift <- start_shift_to_one_based(zeroBased)
  tx <- data.frame(
    TXNAME = check_text(transcripts[[cols[["TXNAME"]]]], "transcripts", cols[["TXNAME"]]),
    GENEID = check_text(transcripts[[cols[["GENEID"]]]], "transcripts", cols[["GENEID"]],
                        allow_na = TRUE),
    chr = check_text(transcripts[[cols[["chr"]]]], "transcripts", cols[["chr"]]),
    strand = check_strand(transcripts[[cols[["strand"]]]], "transcripts"),
    start = shifted(transcripts[[cols[["start"]]]], shift),
    end = transcripts[[cols[["end"]]]],
    stringsAsFactors = FALSE
  )
  if (is.null(exons)) {
    ex <- exons_from_lists(transcripts, tx$TXNAME, shift)
  } else {
    check_data_frame(exons, "exons")
    ecols <- find_columns(exons, list(
      TXNAME = c("TXNAME", "tx_name", "transcript_id", "transcript", "name"),
      start = c("start", "exonStart", "exon_start"),
      end = c("end", "exonEnd", "exon_end")
    ), "exons")
    idcol <- pick_column(exons, c("EXONID", "exon_id", "exon_name"))
    ex <- data.frame(
      TXNAME = check_text(exons[[ecols[["TXNAME"]]]], "exons", ecols[["TXNAME"]]),
      start = shifted(exons[[ecols[["start"]]]], shift),
      end = exons[[ecols[["end"]]]],
      EXONID = if (is.na(idcol)) NA_character_ else
        check_text(exons[[idcol]], "exons", idcol, allow_na = TRUE),
      stringsAsFactors = FALSE
    )
  }
  if (!is.null(genes)) {
    genes <- gene_table_from_user(genes)
  }
  build_annotation(tx, ex, genes, source)
}

# UCSC tables hold a transcript's exons as comma-separated texts with a
# trailing comma: "100,200,".
exons_from_lists <- function(transcripts, txnames, shift) {
  sc <- pick_column(transcripts, "exonStarts")
  ec <- pick_column(transcripts, "exonEnds")
  if (is.na(sc) || is.na(ec)) {
    abort("`exons` is missing: give an exon table, or `transcripts` columns ",
          "exonStarts and exonEnds (comma-separated, as in UCSC tables)")
  }
  s <- strsplit(as.character(transcripts[[sc]]), ",", fixed = TRUE)
  e <- strsplit(as.character(transcripts[[ec]]), ",", fixed = TRUE)
  if (!identical(lengths(s), lengths(e))) {
    abort("`transcripts` columns exonStarts and exonEnds must list as many ",
          "values per row; they differ in row(s) ", rows_text(lengths(s) != lengths(e)))
  }
  num <- function(v, col) {
    out <- suppressWarnings(as.numeric(v))
    if (anyNA(out)) {
      abort("`transcripts` column ", col, " must hold comma-separated numbers; ",
            "found ", examples_text(v[is.na(out)]))
    }
    out
  }
  data.frame(
    TXNAME = rep.int(txnames, lengths(s)),
    start = num(unlist(s, use.names = FALSE), sc) + shift,
    end = num(unlist(e, use.names = FALSE), ec),
    EXONID = NA_character_,
    stringsAsFactors = FALSE
  )
}

# Columns of the engine's result that a gene column must not shadow (the
# engine would overwrite the column of the same name).
result_columns <- c("probename", "entrezid", "txname", "loctype", "locnum",
                    "start", "end")
# and those that `nearest = TRUE` appends.
nearest_columns <- c("nearest_gene", "nearest_txname", "distance_to_tss")

gene_table_from_user <- function(genes) {
  check_data_frame(genes, "genes")
  idcol <- find_columns(genes, list(
    ENTREZID = c("ENTREZID", "GENEID", "gene_id", "gene")
  ), "genes")[[1L]]
  extra <- setdiff(names(genes), idcol)
  out <- data.frame(ENTREZID = check_text(genes[[idcol]], "genes", idcol),
                    stringsAsFactors = FALSE)
  for (col in extra) {
    out[[col]] <- check_text(genes[[col]], "genes", col, allow_na = TRUE)
  }
  out
}

# The one place that turns user-coordinate tables into the annotation
# object: its tables in the same coordinates (1-based, closed), sorted and
# grouped as the engine reads them; engine_annotation() makes the engine's
# half-open ends where the engine is called.
#   tx:    TXNAME, GENEID, chr, strand, start, end      (1-based, closed)
#   ex:    TXNAME, start, end, EXONID (NA: generated)   (1-based, closed)
#   genes: ENTREZID and extra character columns, or NULL
build_annotation <- function(tx, ex, genes = NULL, source = "") {
  pos <- check_positions(tx$start, tx$end, "transcripts")
  tx$start <- pos$start
  tx$end <- pos$end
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

  structure(list(
    transcripts = data.frame(
      TXNAME = tx$TXNAME, GENEID = tx$GENEID, chr = tx$chr, strand = tx$strand,
      start = tx$start, end = tx$end, txGroup = tx$chr,
      stringsAsFactors = FALSE
    ),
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

# Transcript names made one per place: a name met at several chromosomes or
# strands keeps its first place (in row order), and each further place is
# named "<name>@<chr>:<strand>", as the file readers name them.
name_loci <- function(tx) {
  key <- paste(tx$TXNAME, tx$chr, tx$strand, sep = "\r")
  first_key <- key[match(tx$TXNAME, tx$TXNAME)]
  other <- key != first_key
  tx$TXNAME[other] <- paste0(tx$TXNAME[other], "@", tx$chr[other], ":", tx$strand[other])
  tx
}

# A second grouping by chromosome and strand, for strand-specific runs: a
# permutation of the transcript rows that makes every chromosome-strand pair
# a run, and the group table of that permuted order. Group names are
# "<chr>:<strand>", the names probes are given in that mode.
# The 0-based exon rows of each of `ntx` transcripts, given each exon row's
# transcript row (1-based); a transcript without exons gets integer(0).
# `txrow` holds whole numbers in 1..ntx, so it is already the codes of the
# factor split() wants: building that factor directly skips factor()'s
# match() of every exon against ntx texts.
exon_lists <- function(txrow, ntx) {
  f <- structure(as.integer(txrow), levels = as.character(seq_len(ntx)), class = "factor")
  unname(split(seq_along(txrow) - 1L, f))
}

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
  build_annotation(tx[keep, c("TXNAME", "GENEID", "chr", "strand", "start", "end"), drop = FALSE],
                   ex, genes, source = annotation$source)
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

#' Read an annotation from a GTF or GFF3 file
#'
#' Reads the file with Vantrel's own streaming reader and builds the
#' annotation object that [annotateByLocation()] uses. Plain and gzipped
#' files are read alike; no Bioconductor package is needed.
#'
#' Transcripts, exons and genes are taken as follows:
#'
#' * GTF: exons are the features of type "exon"; they belong to the
#'   transcript named by their `transcript_id` attribute and to the gene
#'   named by `gene_id`. A transcript's span is its "transcript" feature when
#'   the file has one, otherwise the span of its exons.
#' * GFF3: exons are the features of type "exon"; their `Parent` names the
#'   transcript feature (an exon with several parents belongs to each), and
#'   the transcript's `Parent` names its gene. Transcripts and genes are
#'   reported by their `transcript_id` and `gene_id` attributes when the file
#'   has them (as Ensembl's files do), otherwise by their `ID`.
#' * Gene columns: `SYMBOL` from the `gene_name` attribute (GFF3: the gene's
#'   `Name`), `GENETYPE` from `gene_biotype` or `gene_type` (GFF3 also
#'   `biotype`), each only when the file has it.
#' * Exon identifiers come from the `exon_id` attribute. Without it, an exon
#'   is named `<transcript>.<exon_number>` (GFF3: `<transcript>.<rank>`), or,
#'   when that attribute is missing too, `<transcript>.<n>` with `n` counting
#'   the transcript's exons from its 5' end.
#'
#' A transcript is one identifier at one place: exons (and transcript
#' lines) of one identifier on two chromosomes, or on two strands, are never
#' merged into one transcript. Each place is a transcript of its own; the
#' first place the file names (that has exons) keeps the identifier, and
#' each further place is named `<id>@<chromosome>:<strand>`, for example
#' `NM_001@chr1_KI270706v1_random:+` or `ENST01@chrY:+` for a gene of the
#' pseudo-autosomal regions. Its exons are named after it.
#'
#' Attribute values may be quoted or not (GTF), with `\"` for a quote
#' inside quotes; URL escapes such as `%3B` are decoded. Identifiers may hold
#' any UTF-8 text. Coordinates stay those of the file (1-based, closed).
#'
#' Features other than exons, transcripts and genes (CDS, codons, UTRs) are
#' not used (in GTF their `gene_name` and biotype still count for their
#' gene's columns). Such lines, exon lines that name no transcript (no
#' `transcript_id`, no `Parent`), comment lines and everything from a
#' `##FASTA` line (or a FASTA header line without tabs) on are passed over
#' with one message that counts them
#' (wrap the call in [suppressMessages()] to silence it). A
#' line that is not a feature line (fewer than nine tab-separated fields, a
#' start or end that is not a position, a start after the end, an unknown
#' strand), an attribute list with an unbalanced quote, an attribute
#' holding `%00` (a NUL byte) or a GFF3 exon whose `Parent` is the `ID` of no
#' feature is an error naming the file and the line.
#'
#' @param file path of a `.gtf`, `.gff3` or `.gff` file, optionally ending in
#'   `.gz`.
#' @param format "auto" (from the file name), "gtf" or "gff3".
#' @return An object of class `vantrel_annotation`.
#' @seealso [saveAnnotation()] to keep it for later sessions,
#'   [makeAnnotation()], [annotateByLocation()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' ann <- readAnnotation(gtf)
#' ann
#' @export
readAnnotation <- function(file, format = c("auto", "gtf", "gff3")) {
  format <- annotation_file_format(file, format)
  name <- basename(file)
  tables <- engine_read_annotation(path.expand(file), format, name)
  warn_passed_over(tables$passedOver, name, format)
  tx <- do.call(plain_frame, tables$transcripts)
  ex <- do.call(plain_frame, tables$exons)
  genes <- gene_table(tx, tables$genes, tables$hasSymbol, tables$hasType)
  build_annotation(tx, ex, genes, source = paste0(toupper(format), " file ", name))
}

# The checked file argument's format: "gtf" or "gff3".
annotation_file_format <- function(file, format) {
  format <- pick_option(format, c("auto", "gtf", "gff3"), "format")
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    abort("`file` must be the path of one GTF or GFF3 file")
  }
  if (!file.exists(file)) {
    abort("`file` does not exist: ", file)
  }
  if (dir.exists(file)) {
    abort("`file` must be a GTF or GFF3 file; it is a directory: ", file)
  }
  if (format == "auto") {
    base <- tolower(sub("\\.gz$", "", basename(file), ignore.case = TRUE))
    format <- if (grepl("\\.gtf$", base)) "gtf" else if (grepl("\\.gff3?$", base)) "gff3" else
      abort("`file` must end in .gtf, .gff3 or .gff (optionally .gz), or give ",
            "`format`; it is ", basename(file))
  }
  format
}

# The gene table of a file's transcripts: their gene identifiers in the
# order of the transcripts' names (C-locale), with SYMBOL and GENETYPE when
# the file has those attributes. `genes` is the reader's list of every gene
# it saw (id, symbol, type).
gene_table <- function(tx, genes, has_symbol, has_type) {
  ids <- unique(tx$GENEID[order(tx$TXNAME, method = "radix")])
  ids <- ids[!is.na(ids)]
  out <- data.frame(ENTREZID = ids, stringsAsFactors = FALSE)
  k <- match(ids, genes$id)
  if (has_symbol) out$SYMBOL <- genes$symbol[k]
  if (has_type) out$GENETYPE <- genes$type[k]
  out
}

# One message for the lines the reader passed over on purpose, with their
# counts: feature lines of types the annotation does not use, comment and
# blank lines, exon lines that name no transcript, and the lines from
# ##FASTA on.
warn_passed_over <- function(counts, name, format = "gtf") {
  types <- sort(counts$types, decreasing = TRUE)
  orphans <- if (is.null(counts$orphanExons)) 0 else counts$orphanExons
  link <- if (format == "gtf") "transcript_id" else "Parent"
  parts <- c(
    if (length(types)) {
      shown <- utils::head(types, 5L)
      paste0(sum(types), " feature line", if (sum(types) == 1) "" else "s",
             " of types not used (", paste(names(shown), shown, collapse = ", "),
             if (length(types) > 5L) ", ..." else "", ")")
    },
    if (orphans > 0) paste0(orphans, " exon line", if (orphans == 1) "" else "s",
                            " naming no transcript (no ", link, ")"),
    if (counts$comments > 0) paste0(counts$comments, " comment or blank line",
                                    if (counts$comments == 1) "" else "s"),
    if (counts$afterFasta > 0) paste0(counts$afterFasta, " line",
                                      if (counts$afterFasta == 1) "" else "s",
                                      " from the FASTA section on")
  )
  if (length(parts)) {
    total <- sum(types) + orphans + counts$comments + counts$afterFasta
    message("`file` ", name, ": passed over ", total, " line", if (total == 1) "" else "s",
            ": ", paste(parts, collapse = "; "))
  }
  invisible(NULL)
}

# First element of each element of a list-like column (NA when empty).
first_of_list <- function(v) {
  len <- lengths(v)
  flat <- as.character(unlist(v, use.names = FALSE))
  out <- rep(NA_character_, length(len))
  has <- len > 0L
  out[has] <- flat[(cumsum(len) - len + 1L)[has]]
  out
}

#' Build an annotation from a TxDb
#'
#' Takes the transcripts and exons of a GenomicFeatures `TxDb` and, when an
#' `OrgDb` is given, gene columns (by default the gene symbol) from it. An
#' `EnsDb` (ensembldb) is taken too: its transcripts and exons by their
#' Ensembl identifiers, and the gene columns SYMBOL (gene name) and GENETYPE
#' (biotype) from the EnsDb itself, as [readAnnotation()] reads them from the
#' Ensembl GTF; `orgDb`, `columns` and `keytype` are then not used.
#'
#' Transcripts are named by their `tx_name` (their internal `tx_id` when the
#' TxDb has no name) and exons by their `exon_name` (else their `exon_id`).
#' A transcript that the TxDb links to no gene has the gene identifier NA.
#' A name the TxDb gives to transcripts on several chromosomes or strands is
#' kept by the first of them; each further place is named
#' `<name>@<chromosome>:<strand>`, as [readAnnotation()] names them.
#' Gene identifiers are looked up in `orgDb` under `keytype`; by default
#' "ENSEMBL" when every identifier starts with "ENS" (version suffixes are
#' dropped for the look-up) and "ENTREZID" otherwise.
#'
#' @param txdb a `TxDb` or `EnsDb` object.
#' @param orgDb an `OrgDb` object, or `NULL` for no gene columns.
#' @param columns the `OrgDb` columns to add as gene columns.
#' @param keytype the `OrgDb` key type of the TxDb's gene identifiers, or
#'   `NULL` to guess it.
#' @return An object of class `vantrel_annotation`.
#' @seealso [readAnnotation()], [makeAnnotation()]
#' @examplesIf requireNamespace("GenomicFeatures", quietly = TRUE) && requireNamespace("rtracklayer", quietly = TRUE)
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' txdb <- suppressWarnings(GenomicFeatures::makeTxDbFromGFF(gtf, format = "gtf"))
#' annotationFromTxDb(txdb)
#' @export
annotationFromTxDb <- function(txdb, orgDb = NULL, columns = "SYMBOL", keytype = NULL) {
  if (inherits(txdb, "EnsDb")) {
    return(annotation_from_ensdb(txdb))
  }
  need_package("GenomicFeatures", "read a TxDb")
  if (!inherits(txdb, "TxDb")) {
    abort("`txdb` must be a TxDb object (GenomicFeatures) or an EnsDb object (ensembldb); ",
          "it is of class ", paste(class(txdb), collapse = "/"))
  }
  trs <- GenomicFeatures::transcripts(txdb, columns = c("tx_id", "tx_name", "gene_id"))
  mc <- S4Vectors::mcols(trs)
  txid <- as.character(mc$tx_id)
  txname <- ifelse(is.na(mc$tx_name), txid, as.character(mc$tx_name))
  tx <- data.frame(TXNAME = txname, GENEID = first_of_list(mc$gene_id),
                   chr = as.character(GenomicRanges::seqnames(trs)),
                   strand = as.character(GenomicRanges::strand(trs)),
                   start = GenomicRanges::start(trs), end = GenomicRanges::end(trs),
                   stringsAsFactors = FALSE)
  tx <- name_loci(tx)
  txname <- tx$TXNAME
  exl <- GenomicFeatures::exonsBy(txdb, by = "tx", use.names = FALSE)
  exs <- unlist(exl, use.names = FALSE)
  emc <- S4Vectors::mcols(exs)
  ex <- data.frame(
    TXNAME = txname[match(rep.int(names(exl), lengths(exl)), txid)],
    start = GenomicRanges::start(exs), end = GenomicRanges::end(exs),
    EXONID = ifelse(is.na(emc$exon_name), as.character(emc$exon_id),
                    as.character(emc$exon_name)),
    stringsAsFactors = FALSE
  )
  genes <- data.frame(ENTREZID = unique(tx$GENEID[!is.na(tx$GENEID)]),
                      stringsAsFactors = FALSE)
  if (!is.null(orgDb)) {
    need_package("AnnotationDbi", "read gene columns from an OrgDb")
    ids <- genes$ENTREZID
    if (is.null(keytype)) {
      keytype <- if (length(ids) && all(startsWith(ids, "ENS"))) "ENSEMBL" else "ENTREZID"
    }
    keys <- if (keytype == "ENSEMBL") sub("\\.[0-9]+$", "", ids) else ids
    for (col in columns) {
      vals <- suppressMessages(AnnotationDbi::mapIds(orgDb, keys = unique(keys),
                                                     column = col, keytype = keytype,
                                                     multiVals = "first"))
      genes[[col]] <- as.character(unname(vals[keys]))
    }
  }
  build_annotation(tx, ex, genes, source = "TxDb")
}

# An EnsDb's transcripts, exons and genes, as readAnnotation() takes them
# from the Ensembl GTF the EnsDb was built from: transcripts and exons by
# their Ensembl identifiers, gene columns SYMBOL (gene_name) and GENETYPE
# (gene_biotype).
annotation_from_ensdb <- function(edb) {
  need_package("ensembldb", "read an EnsDb")
  trs <- GenomicFeatures::transcripts(edb, columns = c("tx_id", "gene_id"))
  mc <- S4Vectors::mcols(trs)
  tx <- data.frame(TXNAME = as.character(mc$tx_id), GENEID = as.character(mc$gene_id),
                   chr = as.character(GenomicRanges::seqnames(trs)),
                   strand = as.character(GenomicRanges::strand(trs)),
                   start = GenomicRanges::start(trs), end = GenomicRanges::end(trs),
                   stringsAsFactors = FALSE)
  exl <- GenomicFeatures::exonsBy(edb, by = "tx")
  exs <- unlist(exl, use.names = FALSE)
  ex <- data.frame(TXNAME = rep.int(names(exl), lengths(exl)),
                   start = GenomicRanges::start(exs), end = GenomicRanges::end(exs),
                   EXONID = as.character(S4Vectors::mcols(exs)$exon_id),
                   stringsAsFactors = FALSE)
  gns <- S4Vectors::mcols(GenomicFeatures::genes(
    edb, columns = c("gene_id", "gene_name", "gene_biotype")))
  genes <- data.frame(ENTREZID = as.character(gns$gene_id),
                      SYMBOL = as.character(gns$gene_name),
                      GENETYPE = as.character(gns$gene_biotype), stringsAsFactors = FALSE)
  genes <- genes[genes$ENTREZID %in% tx$GENEID, , drop = FALSE]
  build_annotation(tx, ex, genes, source = "EnsDb")
}
