# Annotations from plain data frames: makeAnnotation() finds and checks the
# columns of the user's tables and hands them to build_annotation().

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
#' * `transcripts`, optionally: the coding bounds `cds_start` and `cds_end`
#'   (or UCSC's `cdsStart`, `cdsEnd`; 1-based closed like the other
#'   positions, `zeroBased = TRUE` moves `cdsStart` up as well), the first
#'   and the last genomic base of the coding sequence, stop codon included,
#'   in ascending genomic order on both strands; NA in both, or an empty
#'   range (UCSC's `cdsStart == cdsEnd`), marks a non-coding transcript.
#'   The CDS must lie within the transcript. Without these columns the
#'   annotation's coding context is unknown (`tx_region` is NA). And the
#'   transcript biotype `tx_type` (or `transcript_biotype`,
#'   `transcript_type`, `tx_biotype`, `transcriptType`).
#' * `exons`: the transcript it belongs to, `TXNAME` (or `tx_name`,
#'   `transcript_id`, `transcript`, `name`); `start` (or `exonStart`,
#'   `exon_start`); `end` (or `exonEnd`, `exon_end`); optionally an exon
#'   identifier `EXONID` (or `exon_id`, `exon_name`). An exon shared by
#'   several transcripts appears once per transcript. `exons` may be left
#'   `NULL` when `transcripts` carries UCSC's comma-separated `exonStarts`
#'   and `exonEnds` columns. A transcript whose `start`..`end` leaves out
#'   some of its exons is widened to them, with one warning.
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
  tx <- coding_columns_from_user(transcripts, tx, shift)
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
