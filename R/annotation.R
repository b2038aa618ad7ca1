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
#'   (or `txEnd`, `tx_end`). Transcript names must be unique.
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

# The one place that turns user-coordinate tables into the engine's
# reference tables.
#   tx:    TXNAME, GENEID, chr, strand, start, end      (1-based, closed)
#   ex:    TXNAME, start, end, EXONID (NA: generated)   (1-based, closed)
#   genes: ENTREZID and extra character columns, or NULL
build_annotation <- function(tx, ex, genes = NULL, source = "") {
  pos <- check_positions(tx$start, tx$end, "transcripts")
  tx$start <- pos$start
  tx$end <- pos$end
  dup <- duplicated(tx$TXNAME)
  if (any(dup)) {
    abort("`transcripts` must have unique transcript names; repeated: ",
          examples_text(tx$TXNAME[dup]))
  }
  epos <- check_positions(ex$start, ex$end, "exons")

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
      start = tx$start, end = region_end_to_engine(tx$end), txGroup = tx$chr,
      stringsAsFactors = FALSE
    ),
    groups = groups,
    exons = data.frame(EXONID = eid, start = estart, end = region_end_to_engine(eend),
                       stringsAsFactors = FALSE),
    exonLists = unname(split(seq_along(txrow) - 1L, factor(txrow, levels = seq_len(ntx)))),
    genes = genes,
    geneColumnNames = names(genes),
    source = source,
    strandGroups = strand_grouping(tx$chr, tx$strand, tx$start)
  ), class = "vantrel_annotation")
}

# A second grouping by chromosome and strand, for strand-specific runs: a
# permutation of the transcript rows that makes every chromosome-strand pair
# a run, and the group table of that permuted order. Group names are
# "<chr>:<strand>", the names probes are given in that mode.
strand_grouping <- function(chr, strand, start) {
  o <- order(chr, strand, start, method = "radix")
  key <- paste0(chr[o], ":", strand[o])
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
#' Imports the file with rtracklayer and builds the annotation object that
#' [annotateByLocation()] uses. Plain and gzipped files are read alike.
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
#' Features other than exons, transcripts and genes (CDS, codons, UTRs) are
#' not used. Coordinates stay those of the file (1-based, closed).
#'
#' @param file path of a `.gtf`, `.gff3` or `.gff` file, optionally ending in
#'   `.gz`.
#' @param format "auto" (from the file name), "gtf" or "gff3".
#' @return An object of class `vantrel_annotation`.
#' @seealso [makeAnnotation()], [annotateByLocation()]
#' @examplesIf requireNamespace("rtracklayer", quietly = TRUE)
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' ann <- readAnnotation(gtf)
#' ann
#' @export
readAnnotation <- function(file, format = c("auto", "gtf", "gff3")) {
  format <- pick_option(format, c("auto", "gtf", "gff3"), "format")
  if (!is.character(file) || length(file) != 1L || is.na(file)) {
    abort("`file` must be the path of one GTF or GFF3 file")
  }
  if (!file.exists(file)) {
    abort("`file` does not exist: ", file)
  }
  if (format == "auto") {
    base <- tolower(sub("\\.gz$", "", basename(file), ignore.case = TRUE))
    format <- if (grepl("\\.gtf$", base)) "gtf" else if (grepl("\\.gff3?$", base)) "gff3" else
      abort("`file` must end in .gtf, .gff3 or .gff (optionally .gz), or give ",
            "`format`; it is ", basename(file))
  }
  need_package("rtracklayer", "read GTF and GFF3 files")
  gr <- tryCatch(
    rtracklayer::import(file, format = format),
    error = function(e) {
      abort("`file` could not be read as ", toupper(format), " (", basename(file),
            "): ", conditionMessage(e))
    }
  )
  if (length(gr) == 0L) {
    abort("`file` holds no ", toupper(format), " features: ", basename(file))
  }
  tables <- if (format == "gtf") gtf_tables(gr) else gff3_tables(gr)
  build_annotation(tables$tx, tables$ex, tables$genes,
                   source = paste0(toupper(format), " file ", basename(file)))
}

# Feature attributes as plain vectors; absent ones as NA.
feature_table <- function(gr) {
  mc <- S4Vectors::mcols(gr)
  list(
    chr = as.character(GenomicRanges::seqnames(gr)),
    strand = as.character(GenomicRanges::strand(gr)),
    start = GenomicRanges::start(gr),
    end = GenomicRanges::end(gr),
    type = as.character(mc$type),
    get = function(name) {
      if (name %in% names(mc)) {
        v <- mc[[name]]
        if (!is.atomic(v)) v <- first_of_list(v)
        as.character(v)
      } else {
        rep(NA_character_, length(gr))
      }
    },
    mc = mc
  )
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

# First non-NA value of `value` for each distinct `key`, in order of `keys`.
first_value <- function(keys, key, value) {
  keep <- !is.na(value) & !is.na(key)
  value[keep][match(keys, key[keep])]
}

# Transcript spans from exons: the lowest start and the highest end.
exon_spans <- function(name, start, end) {
  o1 <- order(name, start, method = "radix")
  o2 <- order(name, -end, method = "radix")
  first <- o1[!duplicated(name[o1])]
  last <- o2[!duplicated(name[o2])]
  list(name = name[first], start = start[first],
       end = end[last][match(name[first], name[last])], row = first)
}

# Gene table from per-feature gene ids and attribute columns.
gene_columns <- function(gene_ids, key, symbol, type) {
  genes <- data.frame(ENTREZID = gene_ids, stringsAsFactors = FALSE)
  if (any(!is.na(symbol))) genes$SYMBOL <- first_value(gene_ids, key, symbol)
  if (any(!is.na(type))) genes$GENETYPE <- first_value(gene_ids, key, type)
  genes
}

gtf_tables <- function(gr) {
  f <- feature_table(gr)
  tid <- f$get("transcript_id")
  gid <- f$get("gene_id")
  is_ex <- f$type == "exon" & !is.na(tid)
  if (!any(is_ex)) {
    abort("`file` holds no exon features with a transcript_id attribute")
  }
  exid <- f$get("exon_id")
  exnum <- f$get("exon_number")
  gen <- ifelse(is.na(exnum), NA_character_, paste0(tid, ".", exnum))
  ex <- data.frame(TXNAME = tid[is_ex], start = f$start[is_ex], end = f$end[is_ex],
                   EXONID = ifelse(is.na(exid), gen, exid)[is_ex],
                   stringsAsFactors = FALSE)

  spans <- exon_spans(tid[is_ex], f$start[is_ex], f$end[is_ex])
  rows <- which(is_ex)[spans$row]
  tx <- data.frame(TXNAME = spans$name, GENEID = gid[rows], chr = f$chr[rows],
                   strand = f$strand[rows], start = spans$start, end = spans$end,
                   stringsAsFactors = FALSE)
  is_tx <- f$type == "transcript" & !is.na(tid)
  hit <- match(tx$TXNAME, tid[is_tx])
  use <- !is.na(hit)
  if (any(use)) {
    trow <- which(is_tx)[hit[use]]
    tx$start[use] <- f$start[trow]
    tx$end[use] <- f$end[trow]
  }
  type <- f$get("gene_biotype")
  if (all(is.na(type))) type <- f$get("gene_type")
  genes <- gene_columns(unique(tx$GENEID[!is.na(tx$GENEID)]), gid, f$get("gene_name"), type)
  list(tx = tx, ex = ex, genes = genes)
}

gff3_tables <- function(gr) {
  f <- feature_table(gr)
  id <- f$get("ID")
  parents <- if ("Parent" %in% names(f$mc)) f$mc$Parent else
    abort("`file` has no Parent attributes; a GFF3 file links exons to transcripts through them")
  is_ex <- f$type == "exon" & lengths(parents) > 0L
  if (!any(is_ex)) {
    abort("`file` holds no exon features with a Parent attribute")
  }
  # One exon row per (exon, parent) pair.
  np <- lengths(parents)[is_ex]
  erow <- rep.int(which(is_ex), np)
  eparent <- as.character(unlist(parents[is_ex], use.names = FALSE))

  # Transcript features are the exons' parents; their own parent is the gene.
  trow <- match(unique(eparent), id)
  tparent <- first_of_list(parents)
  tx_ids <- unique(eparent)
  gene_key <- ifelse(is.na(trow), tx_ids, tparent[trow])
  gene_key[is.na(gene_key)] <- tx_ids[is.na(gene_key)]
  grow <- match(gene_key, id)

  # Display names: the transcript_id / gene_id attributes where present.
  attr_or_id <- function(rows, keys, attr) {
    v <- f$get(attr)[rows]
    ifelse(is.na(v), keys, v)
  }
  txname <- attr_or_id(trow, tx_ids, "transcript_id")
  geneid <- attr_or_id(grow, gene_key, "gene_id")

  exid <- f$get("exon_id")
  rank <- f$get("rank")
  if (all(is.na(rank))) rank <- f$get("exon_number")
  en <- txname[match(eparent, tx_ids)]
  ex <- data.frame(
    TXNAME = en, start = f$start[erow], end = f$end[erow],
    EXONID = ifelse(!is.na(exid[erow]), exid[erow],
                    ifelse(is.na(rank[erow]), NA_character_, paste0(en, ".", rank[erow]))),
    stringsAsFactors = FALSE
  )
  spans <- exon_spans(ex$TXNAME, ex$start, ex$end)
  srow <- erow[spans$row]
  k <- match(spans$name, txname)
  tx <- data.frame(TXNAME = spans$name, GENEID = geneid[k], chr = f$chr[srow],
                   strand = f$strand[srow], start = spans$start, end = spans$end,
                   stringsAsFactors = FALSE)
  has_tx <- !is.na(trow[k])
  tx$start[has_tx] <- f$start[trow[k][has_tx]]
  tx$end[has_tx] <- f$end[trow[k][has_tx]]

  name <- f$get("Name")
  gname <- f$get("gene_name")
  type <- f$get("biotype")
  for (alt in c("gene_biotype", "gene_type")) {
    if (all(is.na(type))) type <- f$get(alt)
  }
  # Gene attributes are read from the gene features only: a transcript's
  # Name is not its gene's symbol.
  gid_of_row <- rep(NA_character_, length(id))
  gid_of_row[grow[!is.na(grow)]] <- geneid[!is.na(grow)]
  symbol <- ifelse(is.na(gname), name, gname)
  genes <- gene_columns(unique(tx$GENEID), gid_of_row, symbol, type)
  list(tx = tx, ex = ex, genes = genes)
}

#' Build an annotation from a TxDb
#'
#' Takes the transcripts and exons of a GenomicFeatures `TxDb` and, when an
#' `OrgDb` is given, gene columns (by default the gene symbol) from it.
#'
#' Transcripts are named by their `tx_name` (their internal `tx_id` when the
#' TxDb has no name) and exons by their `exon_name` (else their `exon_id`).
#' A transcript that the TxDb links to no gene has the gene identifier NA.
#' Gene identifiers are looked up in `orgDb` under `keytype`; by default
#' "ENSEMBL" when every identifier starts with "ENS" (version suffixes are
#' dropped for the look-up) and "ENTREZID" otherwise.
#'
#' @param txdb a `TxDb` object.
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
  need_package("GenomicFeatures", "read a TxDb")
  if (!inherits(txdb, "TxDb")) {
    abort("`txdb` must be a TxDb object (GenomicFeatures); it is of class ",
          paste(class(txdb), collapse = "/"))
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
