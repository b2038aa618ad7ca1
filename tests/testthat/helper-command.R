# Runs the installed command line tool in a child process, as a shell would,
# with this session's libraries; gives its exit status and its output lines.
# `stdin` is a file the tool reads as its standard input.
run_vantrel <- function(..., stdin = NULL) {
  script <- system.file("bin", "vantrel", package = "Vantrel")
  env <- c(Sys.getenv(), R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  out <- processx::run(file.path(R.home("bin"), "Rscript"), c(script, ...),
                       error_on_status = FALSE, env = env, timeout = 120, stdin = stdin)
  lines <- function(x) if (nzchar(x)) strsplit(sub("\n$", "", x), "\n", fixed = TRUE)[[1]] else character()
  list(status = out$status, stdout = lines(out$stdout), stderr = lines(out$stderr))
}

skip_without_command_line <- function() {
  skip_if_not_installed("processx")
  skip_if_not_installed("optparse")
  skip_if(!nzchar(system.file("bin", "vantrel", package = "Vantrel")), "the tool is not installed")
}

# A result file read back with every column as text.
read_table_text <- function(path) {
  utils::read.delim(path, colClasses = "character", check.names = FALSE, na.strings = "NA")
}

# A result as the text a result file holds.
as_table_text <- function(res) {
  as.data.frame(lapply(unclass(res), as.character), stringsAsFactors = FALSE,
                check.names = FALSE)
}

# A BED file of regions lying over the shipped probes of `rows`, named r<row>,
# and one region far from every probe.
probe_regions_bed <- function(rows) {
  p <- utils::read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
  path <- tempfile(fileext = ".bed")
  writeLines(c(sprintf("%s\t%d\t%d\tr%d", p$chr[rows], p$start[rows] - 1L, p$end[rows], rows),
               "1\t100\t200\tfar"), path)
  path
}

# The command line of the installed tool, quoted for a shell.
vantrel_shell_command <- function(...) {
  script <- system.file("bin", "vantrel", package = "Vantrel")
  paste(shQuote(c(file.path(R.home("bin"), "Rscript"), script, ...)), collapse = " ")
}

# A probe table of the shipped probes `times` over (distinct IDs), whose
# result is far larger than a pipe holds.
many_probes_tsv <- function(times = 500L) {
  p <- utils::read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
  big <- p[rep(seq_len(nrow(p)), times), ]
  big$ID <- paste0(big$ID, "_", seq_len(nrow(big)))
  path <- tempfile(fileext = ".tsv")
  utils::write.table(big, path, sep = "\t", quote = FALSE, row.names = FALSE)
  path
}

# The shipped probes with "chr" before their chromosome names, which the
# shipped annotation writes without it.
chr_prefixed_probes_tsv <- function() {
  p <- utils::read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
  p$chr <- paste0("chr", p$chr)
  path <- tempfile(fileext = ".tsv")
  utils::write.table(p, path, sep = "\t", quote = FALSE, row.names = FALSE)
  path
}

# A copy of the yeast GTF with a comment line, which the reader passes over
# with a note, under a name that does not tell its format.
commented_gtf_txt <- function() {
  path <- tempfile(fileext = ".txt")
  writeLines(c("# made for a test", readLines(yeast_file("transcripts.gtf"))), path)
  path
}

# Fails when messages of the tool give R's spellings rather than the
# command line's: an argument as `camelCase` or `name = value`, or a whole
# number as 0L.
expect_no_r_terms <- function(lines, label) {
  r_terms <- "`[a-z]+[A-Z][A-Za-z]*`|`[a-zA-Z]+ = |\\b[0-9]+L\\b|seqlevelsStyle|probeFormat"
  expect_false(any(grepl(r_terms, lines)), label = paste(label, ":", paste(lines, collapse = " / ")))
}

# The lines of the result file that write_table_file() writes for `res`:
# its header, then its rows, cells as.character() gives them, NA as "NA".
table_file_lines <- function(res) {
  cells <- lapply(unclass(res), function(x) ifelse(is.na(x), "NA", as.character(x)))
  c(paste(names(res), collapse = "\t"), do.call(paste, c(unname(cells), sep = "\t")))
}
