# Result tables written to files: the text R itself makes of a table (each
# column through as.character(), missing values as "NA", tab-separated
# under one header line), what a written file must hold byte for byte.
table_file_text <- function(res) {
  cols <- lapply(unclass(res), function(x) {
    x <- as.character(x)
    x[is.na(x)] <- "NA"
    x
  })
  rows <- if (length(cols) && length(cols[[1L]])) do.call(paste, c(unname(cols), sep = "\t"))
  paste0(c(paste(names(res), collapse = "\t"), rows), "\n", collapse = "")
}

# The bytes of a written file, inflated when it is gzip.
written_text <- function(path) {
  con <- gzfile(path, "rb")
  on.exit(close(con))
  out <- raw()
  repeat {
    more <- readBin(con, "raw", 1e6)
    if (!length(more)) break
    out <- c(out, more)
  }
  rawToChar(out)
}

# Whether a result column still holds its cells unmade (none made as an R
# string yet).
cells_unmade <- function(x) {
  any(grepl("made on first read", utils::capture.output(.Internal(inspect(x))), fixed = TRUE))
}

# The shipped yeast alignment set annotated as a result frame.
yeast_result <- function(...) {
  annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), yeast_annotation(),
                      format = "sam", ...)
}

# A table with a column of every kind a result frame may have, each with a
# missing value: text (with an empty cell), a factor (a missing level and a
# level that is the text "NA"), whole numbers (the extremes), logicals,
# numbers with decimals and a date, which the writer leaves to R's text.
mixed_table <- function() {
  data.frame(
    text = c("a", NA, "", "d\u00e9j\u00e0", "e"),
    kind = factor(c("x", NA, "NA", "y", "x"), levels = c("y", "x", "NA")),
    count = c(1L, NA, -2147483647L, 2147483647L, 0L),
    flag = c(TRUE, FALSE, NA, TRUE, FALSE),
    score = c(0.1, 1 / 3, NA, 1e5, -123456.7890123),
    day = as.Date(c("2020-01-31", NA, "1999-12-31", "2000-02-29", "2024-06-01")),
    stringsAsFactors = FALSE, check.names = FALSE)
}
