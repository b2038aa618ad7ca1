#' Align probe sequences to transcript sequences with bowtie or bowtie2
#'
#' Builds an index of the transcript sequences in a temporary directory
#' (removed when the function returns), aligns the probes with the aligner
#' found on the `PATH`, keeping every hit of a probe that hits several
#' transcripts, and writes headerless SAM.
#'
#' The command lines are
#'
#' * bowtie: `bowtie -f -v <mismatches> -a -S --sam-nohead -x <index> probes.fa output`;
#'   `-v` allows up to 3 mismatches and no gaps, `-a` reports every hit.
#' * bowtie2: `bowtie2 -f -a -L 10 -N 1 -i C,1,0 --score-min C,<-6 * mismatches>,0 --rdg 1000,1000 --rfg 1000,1000 --no-hd --no-unal -x <index> -U probes.fa -S output`;
#'   short seeds with one mismatch at every offset find hits with mismatches
#'   near both ends, each mismatch costs 6 from a perfect score of 0, and the
#'   gap penalties keep gapped hits out, as with bowtie's `-v`.
#'
#' Arguments in `...` are added before the index, e.g. `"-p", "4"` for four
#' threads. Probe and transcript names are the FASTA headers up to the first
#' space, as in the annotation.
#'
#' @param probes Path of the probe FASTA file.
#' @param transcripts Path of the transcript FASTA file (cDNA, 5' to 3'),
#'   whose sequence names are the annotation's transcript names.
#' @param aligner `"bowtie"` or `"bowtie2"`.
#' @param mismatches Largest number of mismatches of a hit (0 to 3 for
#'   bowtie).
#' @param ... Further command-line arguments for the aligner, as texts.
#' @param output Path of the SAM file to write.
#' @return An object of class `"vantrel_alignment"`: a list with
#'   `alignments` (the path of the SAM file), `format` (the matching
#'   [alignmentFormat()]), `aligner`, `version` and `log` (the aligner's
#'   summary lines). Give it to [annotateByAlignment()] as `alignments`.
#' @seealso [annotateByAlignment()], [alignmentFormat()]
#' @examples
#' if (nzchar(Sys.which("bowtie")) && nzchar(Sys.which("bowtie-build"))) {
#'   yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
#'   hits <- alignProbes(yeast("probes.fa"), yeast("transcripts.fa"))
#'   hits
#'   ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
#'   head(annotateByAlignment(yeast("probes.fa"), hits, ann))
#' }
#' @export
alignProbes <- function(probes, transcripts, aligner = c("bowtie", "bowtie2"),
                        mismatches = 2, ..., output = tempfile(fileext = ".sam")) {
  aligner <- pick_option(aligner, c("bowtie", "bowtie2"), "aligner")
  probes <- check_input_file(probes, "probes")
  transcripts <- check_input_file(transcripts, "transcripts")
  if (!is.numeric(mismatches) || length(mismatches) != 1L || is.na(mismatches) ||
      mismatches != round(mismatches) || mismatches < 0) {
    abort("`mismatches` must be one whole number, 0 or more; it is ",
          format_value(mismatches))
  }
  if (aligner == "bowtie" && mismatches > 3) {
    abort("`mismatches` must be 0 to 3 for bowtie (its -v limit); it is ", mismatches)
  }
  extra <- as.character(unlist(list(...)))
  if (!is.character(output) || length(output) != 1L || is.na(output) ||
      !nzchar(output) || !dir.exists(dirname(output))) {
    abort("`output` must be a file path in an existing directory; it is ",
          format_value(output))
  }
  output <- file.path(normalizePath(dirname(output)), basename(output))

  tools <- c(aligner, paste0(aligner, "-build"))
  found <- Sys.which(tools)
  if (!all(nzchar(found))) {
    abort("`aligner`: ", paste(tools[!nzchar(found)], collapse = " and "),
          " not found on the PATH; install ", aligner,
          " (Debian/Ubuntu: apt-get install ", aligner, ")")
  }

  work <- tempfile("vantrel-index-")
  dir.create(work)
  on.exit(unlink(work, recursive = TRUE, force = TRUE), add = TRUE)
  index <- file.path(work, "transcripts")
  run_tool(found[[2L]], c("-q", transcripts, index), work, "index building")

  args <- if (aligner == "bowtie") {
    c("-f", "-v", mismatches, "-a", "-S", "--sam-nohead", extra,
      "-x", index, probes, output)
  } else {
    c("-f", "-a", "-L", "10", "-N", "1", "-i", "C,1,0",
      "--score-min", paste0("C,", -6 * mismatches, ",0"),
      "--rdg", "1000,1000", "--rfg", "1000,1000", "--no-hd", "--no-unal",
      extra, "-x", index, "-U", probes, "-S", output)
  }
  log <- run_tool(found[[1L]], args, work, "alignment")

  version <- suppressWarnings(system2(found[[1L]], "--version",
                                      stdout = TRUE, stderr = FALSE))
  version <- sub("^.*version ", "", grep("version", version, value = TRUE)[1L])
  structure(
    list(alignments = output, format = alignmentFormat(if (aligner == "bowtie") "sam" else "bowtie2"),
         aligner = aligner, version = version, log = log),
    class = "vantrel_alignment"
  )
}

#' @export
print.vantrel_alignment <- function(x, ...) {
  cat("<alignments by ", x$aligner, " ", x$version, ">\n", sep = "")
  cat("  file    ", x$alignments, "\n", sep = "")
  cat("  format  ", x$format$name, "\n", sep = "")
  if (length(x$log)) {
    cat(paste0("  ", x$log), sep = "\n")
  }
  invisible(x)
}

# Runs one program with an argument vector. system2() hands its arguments to
# a shell, so each one is quoted to arrive as a single word, whatever it
# holds. The program's messages go to a file in `work`; on failure they
# become part of the error, otherwise they are returned.
run_tool <- function(program, args, work, what) {
  log <- tempfile("log-", tmpdir = work)
  status <- system2(program, shQuote(as.character(args)),
                    stdout = log, stderr = log)
  lines <- if (file.exists(log)) readLines(log, warn = FALSE) else character()
  if (!identical(status, 0L)) {
    abort(basename(program), " failed (", what, ", exit status ", status, "): ",
          paste(utils::tail(lines, 5L), collapse = "\n"))
  }
  lines[!grepl("^Setting the index via positional", lines)]
}
