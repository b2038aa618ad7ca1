# What annotateByAlignment() says about the lines the engine passed over:
# transcripts the annotation lacks, probes the FASTA lacks. The engine
# reports the names (each once, in the order met) and the line counts; the
# hints come from the names alone.

report_alignment_problems <- function(report, probenames, txnames) {
  report_unknown_transcripts(report, txnames)
  report_unknown_probes(report$unknownProbes, probenames)
}

# Names come from the file as bytes and may not be valid text in this
# locale: every pattern below matches bytes.
strip_version <- function(x) sub("\\.[0-9]+$", "", x, useBytes = TRUE)

# "1 name", "2 names".
count_text <- function(n, noun) {
  paste0(big(n), " ", noun, if (n != 1) "s")
}

report_unknown_transcripts <- function(report, txnames) {
  names <- report$unknownTranscripts
  counts <- report$unknownTranscriptLines
  # SAM writes unmapped records with the transcript "*": not a name.
  unmapped <- names == "*"
  lines <- report$alignmentLines - sum(counts[unmapped])
  bad <- names[!unmapped]
  unknown <- sum(counts[!unmapped]) + report$otherUnknownTranscriptLines
  if (!length(bad)) {
    return(invisible())
  }
  hint <- ""
  if (any(strip_version(bad) %in% strip_version(txnames))) {
    hint <- paste0(" Some differ from the annotation's names only by a version ",
                   "suffix (such as ENST00000456328.2 against ENST00000456328): ",
                   "use the same versioning in the transcript FASTA and the annotation.")
  } else if (any(grepl("|", bad, fixed = TRUE, useBytes = TRUE))) {
    first <- sub("\\|.*$", "", bad, useBytes = TRUE)
    hint <- paste0(" The names are |-joined FASTA headers (as in GENCODE)",
                   if (any(first %in% txnames)) ", whose first piece is in the annotation" else "",
                   ": cut the transcript FASTA headers at the first '|' before ",
                   "building the aligner's index.")
  }
  message(big(unknown), " of ", big(lines),
          " alignment lines name transcripts that are not in `annotation` (",
          count_text(length(bad), "name"),
          if (report$otherUnknownTranscriptLines > 0) " or more", ", e.g. ",
          examples_text(bad), "); those lines were passed over.", hint)
}

report_unknown_probes <- function(bad, probenames) {
  if (!length(bad)) {
    return(invisible())
  }
  first_word <- sub("[[:space:]].*$", "", bad, useBytes = TRUE)
  hint <- if (any(grepl("[[:space:]]", bad, useBytes = TRUE) & first_word %in% probenames)) {
    paste0(" They hold the whole FASTA header, description included, as ",
           "bowtie's default output does: cut the probe FASTA headers at the ",
           "first space before aligning (cut -d' ' -f1), or align with -S and ",
           "use format \"sam\".")
  } else {
    paste0(" A probe's name is its FASTA header up to the first space; align ",
           "the same FASTA file that is given as `probes`.")
  }
  message("`alignments` names ", count_text(length(bad), "probe"),
          if (length(bad) == 1) " that is" else " that are", " not in ",
          "`probes` (e.g. ", examples_text(bad), "); their lines were passed over.", hint)
}
