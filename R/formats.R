# Layouts of aligner output for alignment-based annotation. A format says
# which characters cut a line into fields, which field holds the probe name,
# the transcript name, the alignment position and a filter value, the limit
# the filter value must stay below, and what to subtract from the position to
# make it 0-based. Field numbers are kept 1-based, as R users count them;
# format_numbers() turns them into the engine's 0-based numbers, and nothing
# else does.

# The presets. Field numbers are 1-based. `command` is the aligner command
# line that writes this layout, shown by print(). bowtie2 and bwa write the
# SAM layout; only their commands differ.
sam_layout <- list(
  separators = "\t", filterField = 2L, probeField = 1L,
  transcriptField = 3L, positionField = 4L, filterLimit = 273L,
  positionOffset = 1L, skip = "@",
  strandField = 2L, strandType = "flag", mismatchField = 12L, mismatchType = "tag"
)
sam_preset <- function(command) c(sam_layout, list(command = command))

format_presets <- list(
  bowtie = list(
    separators = "\t", filterField = 2L, probeField = 1L,
    transcriptField = 3L, positionField = 4L, filterLimit = 1L,
    positionOffset = 0L, skip = NA_character_,
    strandField = 2L, strandType = "sign", mismatchField = 8L, mismatchType = "descriptors",
    command = "bowtie -f -v 2 -a -x index probes.fa hits.txt  (probe FASTA with names only)"
  ),
  sam = sam_preset("bowtie -f -v 2 -a -S --sam-nohead -x index probes.fa hits.sam"),
  bowtie2 = sam_preset(paste("bowtie2 -f -a -L 10 -N 1 -i C,1,0 --score-min C,-12,0",
                             "--no-hd -x index -U probes.fa -S hits.sam")),
  bwa = sam_preset(paste("bwa aln -n 2 -o 0 index probes.fa > hits.sai;",
                         "bwa samse -n 100 index hits.sai probes.fa |",
                         "/usr/share/bwa/xa2multi.pl > hits.sam")),
  bam = sam_preset(paste("bowtie2 -f -a -L 10 -N 1 -i C,1,0 --score-min C,-12,0",
                         "-x index -U probes.fa | samtools view -b -o hits.bam")),
  cram = sam_preset(paste("bowtie2 -f -a -L 10 -N 1 -i C,1,0 --score-min C,-12,0",
                          "-x index -U probes.fa | samtools view -C -T transcripts.fa -o hits.cram")),
  blast = list(
    separators = "\t", filterField = 3L, probeField = 1L,
    transcriptField = 2L, positionField = 4L, filterLimit = 3L,
    positionOffset = 1L, skip = "#",
    strandField = NULL, strandType = NULL, mismatchField = 3L, mismatchType = "count",
    command = paste(
      "blastn -task blastn-short -ungapped -dust no -evalue 1000",
      "-qcov_hsp_perc 100 -query probes.fa -db transcripts, once with",
      "-strand plus -outfmt '6 qseqid sseqid mismatch sstart' and once with",
      "-strand minus -outfmt '6 qseqid sseqid mismatch send', outputs concatenated")
  )
)

#' Describe the layout of an aligner's output
#'
#' A format tells [annotateByAlignment()] where an alignment line holds the
#' probe name, the transcript name and the alignment position, and which
#' lines to use. Pick a preset by name, change single fields of a preset (any
#' argument given replaces the preset's value), or describe any tab- or
#' character-separated layout yourself.
#'
#' Each line is cut into fields at every character of `separators`; fields
#' are numbered from 1. A line is used when the whole number at the start of
#' the filter field is below `filterLimit` (a field that does not start with
#' digits reads as 0) and its transcript name is a transcript of the
#' annotation. The probe's first base on the transcript sequence is
#' position - `positionOffset` (0-based). The probe's length is set by
#' `annotateByAlignment(probeLength = )`.
#'
#' @section Presets:
#' Each preset expects the output of one command line; other flags of the
#' same aligner usually keep the layout, but flags that keep only one hit per
#' probe lose the second isoform of a probe that hits two transcripts.
#'
#' * `"bowtie"`: bowtie's default text output,
#'   `bowtie -f -v 2 -a -x index probes.fa hits.txt`. Fields: probe 1,
#'   strand 2 (reads as 0, so every line passes; `-v` caps the mismatches),
#'   transcript 3, 0-based position 4. bowtie writes the whole FASTA header,
#'   description included, as the probe name, so the probe FASTA must hold
#'   names only (`cut -d' ' -f1 probes.fa`), or use `-S` and `"sam"`.
#' * `"sam"`: headerless SAM from
#'   `bowtie -f -v 2 -a -S --sam-nohead -x index probes.fa hits.sam`, or from
#'   the commands of `"bowtie2"` and `"bwa"`. Fields: probe (QNAME) 1, FLAG 2,
#'   transcript (RNAME) 3, 1-based POS 4. Lines with FLAG below 273 are used:
#'   forward and reverse hits (0, 16) and secondary hits (256, 272), so every
#'   hit of a multi-mapping probe counts. Unmapped records (FLAG bit 0x4)
#'   are passed over, also those that keep an RNAME and POS; `@` header
#'   lines name no transcript, but headerless output is safer. A layout
#'   whose strand field is a FLAG (`strandType = "flag"`) passes unmapped
#'   records over in the same way.
#' * `"bowtie2"`: the `"sam"` layout, from
#'   `bowtie2 -f -a -L 10 -N 1 -i C,1,0 --score-min C,-12,0 --no-hd -x index -U probes.fa -S hits.sam`
#'   (`-a` keeps every hit; the score limit allows two mismatches).
#' * `"bwa"`: the `"sam"` layout, from `bwa aln -n 2 -o 0 index probes.fa`,
#'   `bwa samse -n 100 index hits.sai probes.fa`, piped through
#'   `/usr/share/bwa/xa2multi.pl`, which turns the extra hits of the `XA` tag
#'   into lines of their own.
#' * `"bam"`, `"cram"`: the `"sam"` layout, for the records of a BAM or CRAM
#'   file (any aligner's SAM through `samtools view -b`, or `-C -T
#'   transcripts.fa`), which [annotateByAlignment()] reads through htslib as
#'   the SAM lines `samtools view` prints. A BAM or CRAM file is told from
#'   its first bytes, so the SAM presets read one as well; see "BAM and
#'   CRAM" in [annotateByAlignment()].
#' * `"blast"`: BLAST tabular output of
#'   `blastn -task blastn-short -ungapped -dust no -evalue 1000 -qcov_hsp_perc 100`,
#'   run once with `-strand plus -outfmt '6 qseqid sseqid mismatch sstart'`
#'   and once with `-strand minus -outfmt '6 qseqid sseqid mismatch send'`,
#'   the two outputs concatenated (on the minus strand `send` is the leftmost
#'   base). Fields: probe 1, transcript 2, mismatches 3, 1-based leftmost
#'   position 4. `filterLimit` is the largest number of mismatches allowed
#'   plus 1 (3: up to 2 mismatches). BLAST trims a mismatch in the outer few
#'   bases instead of counting it, so a few such hits are lost.
#'
#' @param preset `NULL` for a layout of your own, or one of `"bowtie"`,
#'   `"sam"`, `"bowtie2"`, `"bwa"`, `"bam"`, `"cram"`, `"blast"`.
#' @param separators Text whose every character separates two fields, for
#'   example `"\t"`; several texts are joined.
#' @param probeField,transcriptField,positionField Numbers (from 1) of the
#'   fields that hold the probe name, the transcript name and the alignment
#'   position.
#' @param filterField Number of the field whose value decides whether a line
#'   is used, or `NULL` to use every line.
#' @param filterLimit A line is used when its filter value is below this.
#' @param positionOffset Subtracted from the position: 0 when positions count
#'   from 0, 1 when they count from 1 (SAM, BLAST).
#' @param strandField,strandType Optional: where per-hit results
#'   (`annotateByAlignment(as = "hits")`) read the strand the probe aligned
#'   on. `strandType` `"sign"`: the field begins with "+" or "-" (bowtie);
#'   `"flag"`: a SAM FLAG, antisense when bit 16 is set; `"order"`: two
#'   field numbers (start, end), antisense when start > end (BLAST's
#'   `sstart send`).
#' @param mismatchField,mismatchType Optional: where per-hit results read
#'   the probe's mismatches. `mismatchType` `"count"`: the field holds the
#'   number (BLAST's `mismatch`); `"descriptors"`: one mismatch per
#'   ","-separated entry, an empty field none (bowtie); `"tag"`: the `NM:i:`
#'   tag in this field or any later one (SAM).
#'
#' @return An object of class `"vantrel_format"`: a list with the elements
#'   `name`, `separators`, `probeField`, `transcriptField`, `positionField`,
#'   `filterField`, `filterLimit`, `positionOffset`, `strandField`,
#'   `strandType`, `mismatchField`, `mismatchType` and `command` (the
#'   command line the layout comes from).
#' @seealso [annotateByAlignment()], [alignProbes()]
#' @examples
#' alignmentFormat("sam")
#'
#' # BLAST hits with at most one mismatch
#' alignmentFormat("blast", filterLimit = 2)
#'
#' # A layout of your own: probe;transcript;position (0-based), every line used
#' alignmentFormat(separators = ";", probeField = 1, transcriptField = 2,
#'                 positionField = 3, positionOffset = 0)
#' @export
alignmentFormat <- function(preset = NULL, separators = NULL,
                            probeField = NULL, transcriptField = NULL,
                            positionField = NULL, filterField = NULL,
                            filterLimit = NULL, positionOffset = NULL,
                            strandField = NULL, strandType = NULL,
                            mismatchField = NULL, mismatchType = NULL) {
  if (is.null(preset)) {
    base <- list(separators = NULL, filterField = NULL, probeField = NULL,
                 transcriptField = NULL, positionField = NULL,
                 filterLimit = NULL, positionOffset = 0L, skip = NA_character_,
                 strandField = NULL, strandType = NULL, mismatchField = NULL,
                 mismatchType = NULL, command = "")
    name <- "custom"
  } else {
    if (!is.character(preset) || length(preset) != 1L || is.na(preset) ||
        !preset %in% names(format_presets)) {
      abort("`preset` must be NULL or one of ",
            paste0("\"", names(format_presets), "\"", collapse = ", "),
            "; it is ", format_value(preset))
    }
    base <- format_presets[[preset]]
    name <- preset
  }
  given <- list(separators = separators, probeField = probeField,
                transcriptField = transcriptField,
                positionField = positionField, filterField = filterField,
                filterLimit = filterLimit, positionOffset = positionOffset,
                strandField = strandField, strandType = strandType,
                mismatchField = mismatchField, mismatchType = mismatchType)
  given <- given[!vapply(given, is.null, logical(1))]
  if (!is.null(preset) && length(given)) {
    name <- paste0(preset, " (changed)")
  }
  base[names(given)] <- given

  if (is.null(base$separators)) {
    abort("`separators` must be given for a layout of your own, e.g. \"\\t\"")
  }
  base$separators <- check_field_separators(base$separators)
  for (arg in c("probeField", "transcriptField", "positionField")) {
    if (is.null(base[[arg]])) {
      abort("`", arg, "` must be given for a layout of your own")
    }
    base[[arg]] <- check_field_number(base[[arg]], arg)
  }
  if (!is.null(base$filterField)) {
    base$filterField <- check_field_number(base$filterField, "filterField")
    if (is.null(base$filterLimit)) {
      abort("`filterLimit` must be given with `filterField`")
    }
    base$filterLimit <- check_whole(base$filterLimit, "filterLimit")
  } else if (!is.null(base$filterLimit)) {
    abort("`filterLimit` needs `filterField`, the field it applies to")
  }
  base$positionOffset <- check_whole(base$positionOffset, "positionOffset")
  facts <- check_fact_fields(base)

  structure(
    list(name = name, separators = base$separators,
         probeField = base$probeField, transcriptField = base$transcriptField,
         positionField = base$positionField, filterField = base$filterField,
         filterLimit = base$filterLimit, positionOffset = base$positionOffset,
         skip = base$skip, strandField = facts$strandField, strandType = facts$strandType,
         mismatchField = facts$mismatchField, mismatchType = facts$mismatchType,
         command = base$command),
    class = "vantrel_format"
  )
}

#' @export
print.vantrel_format <- function(x, ...) {
  cat("<alignment format: ", x$name, ">\n", sep = "")
  cat("  fields   probe ", x$probeField, ", transcript ", x$transcriptField,
      ", position ", x$positionField, " (", x$positionOffset,
      " subtracted to count from 0)\n", sep = "")
  if (is.null(x$filterField)) {
    cat("  filter   none: every line is used\n")
  } else {
    cat("  filter   field ", x$filterField, " must be below ", x$filterLimit,
        "\n", sep = "")
  }
  cat("  cut at   ", format_value(x$separators), "\n", sep = "")
  if (!is.null(x$strandField)) {
    cat("  strand   field ", paste(x$strandField, collapse = " > "), " (", x$strandType, ")\n",
        sep = "")
  }
  if (!is.null(x$mismatchField)) {
    cat("  mismatch field ", x$mismatchField, if (x$mismatchType == "tag") " on", " (",
        x$mismatchType, ")\n", sep = "")
  }
  if (nzchar(x$command)) {
    cat("  made by  ", x$command, "\n", sep = "")
  }
  invisible(x)
}

# The engine's second input element: 0-based field numbers of the filter,
# probe, transcript and position fields, the filter limit, the position
# offset. Without a filter field, the position
# field is tested against the largest integer, which every position stays
# below.
format_numbers <- function(format) {
  filter <- format$filterField
  limit <- format$filterLimit
  if (is.null(filter)) {
    filter <- format$positionField
    limit <- .Machine$integer.max
  }
  as.numeric(c(filter - 1L, format$probeField - 1L,
               format$transcriptField - 1L, format$positionField - 1L,
               limit, format$positionOffset))
}

# The strand and mismatch fields of a layout, checked; both optional.
strand_types <- c("sign", "flag", "order")
mismatch_types <- c("count", "descriptors", "tag")

check_fact_fields <- function(base) {
  out <- list(strandField = NULL, strandType = NULL, mismatchField = NULL, mismatchType = NULL)
  if (!is.null(base$strandField)) {
    type <- if (is.null(base$strandType)) "sign" else base$strandType
    type <- pick_option(type, strand_types, "strandType")
    k <- if (type == "order") 2L else 1L
    if (!is.numeric(base$strandField) || length(base$strandField) != k) {
      abort("`strandField` must be ", if (k == 2L) "two field numbers (start, end)"
            else "one field number", " for strandType \"", type, "\"")
    }
    out$strandField <- vapply(base$strandField, check_field_number, 1L, "strandField")
    out$strandType <- type
  } else if (!is.null(base$strandType)) {
    abort("`strandType` needs `strandField`, the field it applies to")
  }
  if (!is.null(base$mismatchField)) {
    type <- if (is.null(base$mismatchType)) "count" else base$mismatchType
    out$mismatchType <- pick_option(type, mismatch_types, "mismatchType")
    out$mismatchField <- check_field_number(base$mismatchField, "mismatchField")
  } else if (!is.null(base$mismatchType)) {
    abort("`mismatchType` needs `mismatchField`, the field it applies to")
  }
  out
}

# The engine options that read a hit's strand and mismatches: mode codes
# (0 none) and 0-based field numbers.
format_facts <- function(format) {
  strand <- if (is.null(format$strandField)) c(0, -1, -1) else
    c(match(format$strandType, strand_types), format$strandField - 1L, -1)[1:3]
  if (!is.null(format$strandField) && length(format$strandField) == 2L) {
    strand[3] <- format$strandField[2] - 1L
  }
  mismatches <- if (is.null(format$mismatchField)) c(0, -1) else
    c(match(format$mismatchType, mismatch_types), format$mismatchField - 1L)
  list(strand = as.numeric(strand), mismatches = as.numeric(mismatches))
}

# A format argument: a format object or the name of a preset.
as_alignment_format <- function(x) {
  if (inherits(x, "vantrel_format")) {
    return(x)
  }
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    if (!x %in% names(format_presets)) {
      abort("`format` must be an alignmentFormat() or one of ",
            paste0("\"", names(format_presets), "\"", collapse = ", "),
            "; it is \"", x, "\"")
    }
    return(alignmentFormat(x))
  }
  abort("`format` must be an alignmentFormat() or the name of a preset; ",
        "it is of class ", paste(class(x), collapse = "/"))
}

check_field_separators <- function(x) {
  if (!is.character(x) || !length(x) || anyNA(x) || !nzchar(paste(x, collapse = ""))) {
    abort("`separators` must be a non-empty text of separator characters, ",
          "e.g. \"\\t\"; it is ", format_value(x))
  }
  chars <- unique(strsplit(paste(x, collapse = ""), "")[[1L]])
  paste(chars, collapse = "")
}

check_field_number <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) ||
      x != round(x) || x < 1 || x > 1e6) {
    abort("`", arg, "` must be one field number, counted from 1; it is ",
          format_value(x))
  }
  as.integer(x)
}

check_whole <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || !is.finite(x) ||
      x != round(x) || abs(x) > .Machine$integer.max) {
    abort("`", arg, "` must be one whole number; it is ", format_value(x))
  }
  as.integer(x)
}

