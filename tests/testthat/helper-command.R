# Runs the installed command line tool in a child process, as a shell would,
# with this session's libraries; gives its exit status and its output lines.
run_vantrel <- function(...) {
  script <- system.file("bin", "vantrel", package = "Vantrel")
  env <- c(Sys.getenv(), R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  out <- processx::run(file.path(R.home("bin"), "Rscript"), c(script, ...),
                       error_on_status = FALSE, env = env, timeout = 120)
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
