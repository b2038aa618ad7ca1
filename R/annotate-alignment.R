#' Annotate probes from an aligner's output against transcript sequences
#'
#' Reads the probe names of a probe FASTA file and the hits of an alignment
#' file written by an aligner against transcript (cDNA) sequences, places
#' every usable hit on the transcript it names, and returns one row per probe
#' of the FASTA, in file order.
#'
#' A hit at position p of a transcript's sequence (counted from 0 after the
#' format's offset) is placed at txStart + p, where txStart is the
#' transcript's lowest genomic base. That is a position in spliced
#' coordinates, measured along the transcript's exons, not a genomic one, so
#' the styles mean this for alignments:
#'
#' * `"exon-only"` (the default) lays the transcript's exons end to end from
#'   txStart, in transcript order (5' to 3'; for a minus-strand transcript
#'   its highest exon first), and names the exon that holds the probe. This
#'   is the style that names the right exon on both strands, also for a probe
#'   past an intron. A probe across an exon junction is reported in the
#'   exon before the junction; a probe that hangs over the transcript's end
#'   is reported in its last exon.
#' * `"gene"` reports `"gene"` for every probe on a transcript, without
#'   exons: enough when only the gene matters.
#' * `"exon-intron"` treats txStart + p as a genomic position. That is right
#'   only for transcripts of a single exon on the plus strand, or for
#'   sequences that keep their introns; otherwise exons and introns come out
#'   wrong.
#'
#' Before it returns, the function reads the first 10,000 lines of the
#' alignment file again (never the whole file) and says, in one message
#' each, how many lines name transcripts that the annotation lacks (these
#' lines are passed over) and how many name probes that the FASTA lacks,
#' with examples and a hint when the names differ only by a version suffix,
#' are `|`-joined FASTA headers, or are bowtie's full-header read names.
#'
#' @param probes Path of the probe FASTA file: each line starting with `>`
#'   names a probe, up to the first space.
#' @param alignments Path of the alignment file, or the result of
#'   [alignProbes()] (then `format` may be left out).
#' @param annotation An annotation object, from [readAnnotation()],
#'   [makeAnnotation()] or [annotationFromTxDb()], whose transcript names are
#'   the names of the sequences the probes were aligned to.
#' @param format An [alignmentFormat()], or the name of a preset such as
#'   `"sam"`.
#' @param style `"exon-only"`, `"gene"` or `"exon-intron"`; see Details.
#' @param separators Two texts: the first joins the transcript names of one
#'   location, the second joins the locations of a probe within a cell.
#' @param verbose If `TRUE`, the engine prints its steps.
#' @return A data frame with one row per probe of `probes`, in file order,
#'   and the columns `probename`, `entrezid`, `txname`, `loctype`, `locnum`,
#'   `start`, `end` and the annotation's gene columns. `start` and `end` are
#'   the genomic first and last base of the transcripts (1-based). A probe
#'   without a usable hit has `loctype` `"intragenic"`. As with
#'   [annotateByLocation()], the cells are made when first read.
#' @seealso [alignmentFormat()], [alignProbes()]
#' @examples
#' yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
#' ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
#' # probes.sam was written by bowtie -f -v 2 -a -S --sam-nohead
#' res <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann,
#'                            format = "sam")
#' res[1:6, c("probename", "txname", "loctype", "locnum")]
#' @export
annotateByAlignment <- function(probes, alignments, annotation, format,
                                style = c("exon-only", "gene", "exon-intron"),
                                separators = c(",", ";"), verbose = FALSE) {
  if (inherits(alignments, "vantrel_alignment")) {
    if (missing(format)) {
      format <- alignments$format
    }
    alignments <- alignments$alignments
  }
  if (missing(format)) {
    abort("`format` must be given: an alignmentFormat() or a preset name ",
          "such as \"sam\"")
  }
  probes <- check_input_file(probes, "probes")
  alignments <- check_input_file(alignments, "alignments")
  annotation <- check_annotation(annotation)
  format <- as_alignment_format(format)
  style <- pick_option(style, c("exon-only", "gene", "exon-intron"), "style")
  separators <- check_separators(separators)
  verbose <- check_flag(verbose, "verbose")

  input <- list(c(probes, alignments, "", format$separators, ""),
                format_numbers(format))
  run <- function() {
    engine_alignment(input, annotation, style_code(style), default_regions(),
                     separators, verbose, exonLists = exon_lists_5to3(annotation),
                     endShift = end_shift_from_engine(), lazyCells = TRUE)
  }
  # The engine prints one line per probe name missing from the FASTA, which
  # can be one per probe; unless the trace is wanted, those lines are caught
  # and summed up in one message below.
  missing_probes <- character()
  if (verbose) {
    res <- run()
  } else {
    printed <- tempfile("vantrel-console-")
    on.exit(unlink(printed), add = TRUE)
    res <- with_output_to(printed, run())
    printed <- readLines(printed, warn = FALSE)
    missing_probes <- engine_unknown_probes(printed)
    writeLines(printed[!printed %in% paste0(missing_probes, ": probe not found!")])
  }

  first_lines <- alignment_head(alignments, format)
  report_unknown_transcripts(first_lines, annotation$transcripts$TXNAME)
  report_unknown_probes(first_lines, res$probename, missing_probes,
                        annotation$transcripts$TXNAME)

  result_frame(res, separators)
}

# Exon lists in transcript order (5' to 3'). The annotation keeps each list
# in ascending genomic order; for a transcript not on the plus strand its
# 5' exon is the highest one, so those lists are reversed.
exon_lists_5to3 <- function(annotation) {
  ex <- annotation$exonLists
  strand <- annotation$transcripts$strand
  if (!is.list(ex) || length(ex) != length(strand)) {
    return(ex)  # malformed; the engine says what is wrong with it
  }
  flip <- strand != "+" & lengths(ex) > 1L
  ex[flip] <- lapply(ex[flip], rev)
  ex
}

check_input_file <- function(path, arg) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    abort("`", arg, "` must be the path of one file; it is ", format_value(path))
  }
  if (!file.exists(path)) {
    abort("`", arg, "`: file not found: ", path)
  }
  if (dir.exists(path)) {
    abort("`", arg, "` must be a file; ", path, " is a directory")
  }
  if (file.access(path, 4L) != 0L) {
    abort("`", arg, "`: file cannot be read: ", path)
  }
  normalizePath(path)
}

# Evaluates `expr` with console output going to the file `path`. A file,
# not capture.output(): a text connection grows by one line at a time, which
# takes quadratic time for the hundreds of thousands of lines a run can print.
with_output_to <- function(path, expr) {
  con <- file(path, open = "w")
  sink(con)
  on.exit({
    sink()
    close(con)
  })
  expr
}

# Probe names that the engine reported as missing from the probe FASTA.
engine_unknown_probes <- function(printed) {
  hit <- grepl(": probe not found!$", printed)
  unique(sub(": probe not found!$", "", printed[hit]))
}

# The first lines of the alignment file cut into the format's fields: the
# probe, transcript and filter value of each line that has them all. Header
# and comment lines of the format, and SAM's unmapped records (transcript
# "*"), are left out.
alignment_head <- function(path, format, n = 10000L) {
  # The file may hold anything: bytes that are not valid text become <xx>,
  # so that every later string operation works.
  lines <- suppressWarnings(readLines(path, n = n, warn = FALSE, skipNul = TRUE))
  lines <- iconv(lines, "", "UTF-8", sub = "byte")
  lines <- sub("\r$", "", lines, useBytes = TRUE)
  lines <- lines[nzchar(lines)]
  if (!is.na(format$skip)) {
    lines <- lines[!grepl(paste0("^\\Q", format$skip, "\\E"), lines,
                          perl = TRUE, useBytes = TRUE)]
  }
  codes <- utf8ToInt(enc2utf8(format$separators))
  cut_at <- paste0("[", paste0(sprintf("\\x{%x}", codes), collapse = ""), "]")
  fields <- strsplit(lines, cut_at, perl = TRUE, useBytes = TRUE)
  filter_field <- if (is.null(format$filterField)) format$positionField else format$filterField
  need <- max(format$probeField, format$transcriptField, format$positionField,
              filter_field)
  fields <- fields[lengths(fields) >= need]
  pick <- function(k) vapply(fields, `[`, character(1), k)
  out <- data.frame(probe = pick(format$probeField),
                    transcript = pick(format$transcriptField),
                    stringsAsFactors = FALSE)
  out$passes <- if (is.null(format$filterField)) {
    rep(TRUE, nrow(out))
  } else {
    leading_integer(pick(format$filterField)) < format$filterLimit
  }
  out[out$transcript != "*", , drop = FALSE]
}

# The whole number at the start of a field, as the engine reads it: leading
# blanks and one sign, then digits; no digits reads as 0.
leading_integer <- function(x) {
  num <- sub("^[[:space:]]*([+-]?[0-9]*).*$", "\\1", x, useBytes = TRUE)
  num[num %in% c("", "+", "-")] <- "0"
  suppressWarnings(v <- as.numeric(num))
  v[is.na(v)] <- 0
  v
}

strip_version <- function(x) sub("\\.[0-9]+$", "", x)

report_unknown_transcripts <- function(first_lines, txnames) {
  unknown <- !first_lines$transcript %in% txnames
  if (!any(unknown)) {
    return(invisible())
  }
  bad <- unique(first_lines$transcript[unknown])
  hint <- ""
  if (any(strip_version(bad) %in% strip_version(txnames))) {
    hint <- paste0(" Some differ from the annotation's names only by a version ",
                   "suffix (such as ENST00000456328.2 against ENST00000456328): ",
                   "use the same versioning in the transcript FASTA and the annotation.")
  } else if (any(grepl("|", bad, fixed = TRUE))) {
    first <- sub("\\|.*$", "", bad)
    hint <- paste0(" The names are |-joined FASTA headers (as in GENCODE)",
                   if (any(first %in% txnames)) ", whose first piece is in the annotation" else "",
                   ": cut the transcript FASTA headers at the first '|' before ",
                   "building the aligner's index.")
  }
  message(sum(unknown), " of the first ", nrow(first_lines), " alignment lines name ",
          "transcripts that are not in `annotation` (", length(bad),
          " names, e.g. ", examples_text(bad), "); those lines were passed over.",
          hint)
}

report_unknown_probes <- function(first_lines, probenames, reported, txnames) {
  usable <- first_lines$transcript %in% txnames & first_lines$passes
  unknown <- usable & !first_lines$probe %in% probenames
  bad <- unique(c(reported, first_lines$probe[unknown]))
  if (!length(bad)) {
    return(invisible())
  }
  first_word <- sub("[[:space:]].*$", "", bad)
  hint <- if (any(grepl("[[:space:]]", bad) & first_word %in% probenames)) {
    paste0(" They hold the whole FASTA header, description included, as ",
           "bowtie's default output does: cut the probe FASTA headers at the ",
           "first space before aligning (cut -d' ' -f1), or align with -S and ",
           "use format \"sam\".")
  } else {
    paste0(" A probe's name is its FASTA header up to the first space; align ",
           "the same FASTA file that is given as `probes`.")
  }
  message("`alignments` names ", length(bad), " probes that are not in ",
          "`probes` (", sum(unknown), " of the first ", nrow(first_lines),
          " alignment lines; e.g. ", examples_text(bad),
          "); those lines were passed over.", hint)
}
