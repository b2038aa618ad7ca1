# Annotations from GTF and GFF3 files: the native reader's tables (see
# src/AnnotationReader.h) turned into an annotation, and the message that
# counts the lines passed over.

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
#' * A transcript feature whose span leaves out some of its exons is widened
#'   to them (an exon outside its transcript could never be hit), with one
#'   warning that counts those exons and transcripts and names the first
#'   such exon's line.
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
#' * Coding bounds: a transcript's `cds_start` and `cds_end` (columns of
#'   `ann$transcripts`) are the lowest and the highest base of its "CDS",
#'   "start_codon" and "stop_codon" features (GTF: by `transcript_id`;
#'   GFF3: by `Parent`), so the stop codon counts as coding also where the
#'   CDS lines leave it out, as Ensembl's GTF files do. A transcript without
#'   such features has NA in both: non-coding. A file without any coding
#'   feature gives no such columns: its coding context is unknown, and
#'   `tx_region` is NA in every per-hit row.
#' * Transcript biotype: `tx_type` from `transcript_biotype`, else
#'   `transcript_type` (GFF3: the transcript feature's `biotype` first),
#'   when the file has them.
#'
#' Features other than exons, transcripts, genes, CDS and codons (UTRs, for
#' example) are not used (in GTF their `gene_name` and biotype still count
#' for their gene's columns). Such lines, exon lines that name no transcript (no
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
  warn_widened(tables$widened, name)
  cols <- tables$transcripts
  # A file without coding lines says nothing of coding: the columns are
  # left out (coding context unknown), not filled as non-coding.
  if (!tables$hasCoding) cols[c("cds_start", "cds_end")] <- NULL
  if (!tables$hasTxType) cols$tx_type <- NULL
  tx <- do.call(plain_frame, cols)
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

# One warning for the transcripts whose line left out some of their exons,
# which the reader widened to them.
warn_widened <- function(widened, name) {
  if (is.null(widened) || widened$exons == 0) return(invisible(NULL))
  one <- widened$exons == 1
  warning("`file` ", name, ": ", big(widened$exons), " exon line", if (one) " reaches" else "s reach",
          " beyond ", if (one) "its" else "their", " transcript's line; widened ", big(widened$transcripts),
          " transcript", if (widened$transcripts == 1) "" else "s", " to ", if (widened$transcripts == 1) "its" else
          "their", " exons (first at line ", format(widened$line, scientific = FALSE), ", an exon of ",
          widened$txname, ")", call. = FALSE)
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
