# Annotations from Bioconductor objects: a GenomicFeatures TxDb (with gene
# columns from an OrgDb) or an ensembldb EnsDb.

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

# First element of each element of a list-like column (NA when empty).
first_of_list <- function(v) {
  len <- lengths(v)
  flat <- as.character(unlist(v, use.names = FALSE))
  out <- rep(NA_character_, length(len))
  has <- len > 0L
  out[has] <- flat[(cumsum(len) - len + 1L)[has]]
  out
}

# The coding bounds (first and last base) of the transcripts `ids` from a
# cdsBy(by = "tx") list named by transcript; NA for a transcript without CDS.
coding_bounds <- function(cds, ids) {
  parts <- unlist(cds, use.names = FALSE)
  owner <- factor(rep.int(names(cds), lengths(cds)), levels = names(cds))
  low <- vapply(split(GenomicRanges::start(parts), owner), min, integer(1))
  high <- vapply(split(GenomicRanges::end(parts), owner), max, integer(1))
  k <- match(ids, names(cds))
  data.frame(cds_start = unname(low[k]), cds_end = unname(high[k]))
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
#' Coding bounds (`cds_start`, `cds_end`) come from `cdsBy(txdb, by =
#' "tx")`: the first and the last base of each transcript's CDS as the
#' database holds it; a transcript without CDS is non-coding. An EnsDb also
#' gives the transcript biotype (`tx_type`, from `tx_biotype`).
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
  tx <- cbind(tx, coding_bounds(GenomicFeatures::cdsBy(txdb, by = "tx", use.names = FALSE),
                                txid))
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
  trs <- GenomicFeatures::transcripts(edb, columns = c("tx_id", "gene_id", "tx_biotype"))
  mc <- S4Vectors::mcols(trs)
  tx <- data.frame(TXNAME = as.character(mc$tx_id), GENEID = as.character(mc$gene_id),
                   chr = as.character(GenomicRanges::seqnames(trs)),
                   strand = as.character(GenomicRanges::strand(trs)),
                   start = GenomicRanges::start(trs), end = GenomicRanges::end(trs),
                   stringsAsFactors = FALSE)
  tx <- cbind(tx, coding_bounds(GenomicFeatures::cdsBy(edb, by = "tx"), tx$TXNAME))
  tx$tx_type <- as.character(S4Vectors::mcols(trs)$tx_biotype)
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
