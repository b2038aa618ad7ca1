# What annotateByAlignment() says about the lines the engine passed over:
# transcripts the annotation lacks, probes the FASTA lacks, each in one
# warning; a file none of whose lines names a transcript of the annotation
# is an error. The engine reports the names (each once, in the order met)
# and the line counts; the hints come from the names alone.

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
  hint <- transcript_name_hint(bad, txnames)
  if (unknown >= lines) {
    # Not one hit was placed: every probe would come out without a location.
    abort("`alignments`: none of its ", big(lines), " alignment line",
          if (lines != 1) "s", " that pass the format's filter names a transcript of ",
          "`annotation` (the file names ", count_text(length(bad), "transcript"),
          if (report$otherUnknownTranscriptLines > 0) " or more", ", e.g. ", examples_text(bad),
          "; the annotation's are e.g. ", examples_text(txnames), ").", hint)
  }
  warning(big(unknown), " of ", big(lines),
          " alignment lines name transcripts that are not in `annotation` (",
          count_text(length(bad), "name"),
          if (report$otherUnknownTranscriptLines > 0) " or more", ", e.g. ",
          examples_text(bad), "); those lines were passed over.", hint, call. = FALSE)
}

# Why the alignment file's transcript names may miss the annotation's: a
# version suffix on one side only, or GENCODE's |-joined headers.
transcript_name_hint <- function(bad, txnames) {
  pattern <- "\\.[0-9]+$"
  versioned <- function(x) grepl(pattern, x, useBytes = TRUE)
  suffix <- function(x) regmatches(x, regexpr(pattern, x, useBytes = TRUE))[1L]
  if (any(strip_version(bad) %in% strip_version(txnames))) {
    side <- mean(versioned(bad)) - mean(versioned(txnames))
    fix <- "use the same versioning in the transcript FASTA and the annotation."
    return(paste0(
      " Some differ from the annotation's names only by a version suffix",
      if (side > 0) {
        paste0(": the alignment file's names end in one (such as ", suffix(bad[versioned(bad)]),
               ") and the annotation's do not; ", fix)
      } else if (side < 0) {
        paste0(": the annotation's names end in one (such as ",
               suffix(txnames[versioned(txnames)]), ") and the alignment file's do not; ", fix)
      } else {
        paste0(" (such as ENST00000456328.2 against ENST00000456328.1): ", fix)
      }))
  }
  if (any(grepl("|", bad, fixed = TRUE, useBytes = TRUE))) {
    first <- sub("\\|.*$", "", bad, useBytes = TRUE)
    return(paste0(" The names are |-joined FASTA headers (as in GENCODE)",
                  if (any(first %in% txnames)) ", whose first piece is in the annotation" else "",
                  ": cut the transcript FASTA headers at the first '|' before ",
                  "building the aligner's index."))
  }
  ""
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
  warning("`alignments` names ", count_text(length(bad), "probe"),
          if (length(bad) == 1) " that is" else " that are", " not in ",
          "`probes` (e.g. ", examples_text(bad), "); their lines were passed over.", hint,
          call. = FALSE)
}
