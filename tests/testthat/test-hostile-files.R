# Hostile probe FASTA and alignment files: empty files, missing final line
# feeds, CR-only and CRLF endings, NUL bytes, lines of several megabytes,
# binary garbage, headers of only ">", short lines, huge numbers. Each file
# is read twice in a child R process (robust_run() in helper-model.R): the
# child must come back, both reads must give the same outcome, and where
# the line rules fix the result, it is checked.

skip_if_not_installed("callr")

hostile_dir <- tempfile("hostile")
dir.create(hostile_dir)

hostile_file <- function(bytes, name) {
  path <- file.path(hostile_dir, name)
  if (is.character(bytes)) bytes <- charToRaw(paste(bytes, collapse = ""))
  writeBin(bytes, path)
  path
}

base_fasta <- ">p1\nACGTACGTACGTACGTACGT\n>p2 second probe\nACGTACGTACGTACGTACGT\n"
base_aln <- "p1\t+\tTA\t10\tACGT\np2\t+\tTB\t5\tACGT\n"

# A row reads the pair of files twice, in one style, and keeps either the
# result or the error message of each read; `check` then sees `value` as the
# list of both outcomes and `r` as the first (a quoted expression).
# Rows run on one thread unless `row_threads` says otherwise; on more, in
# blocks of 4 kB, so that long lines span many blocks.
row_threads <- 1L
hostile_row <- function(label, fasta, alignment, check = quote(TRUE), style = 0,
                        threads = row_threads, strict = FALSE) {
  if (threads > 1L) label <- paste0(label, " (", threads, " threads)")
  fa <- hostile_file(fasta, paste0(make.names(label), ".fa"))
  al <- hostile_file(alignment, paste0(make.names(label), ".txt"))
  expr <- bquote({
    once <- function() tryCatch(
      aln(input = list(c(.(fa), .(al), "", "\t", ""), c(1, 0, 2, 3, 1, 0, 0)),
          options = c(list(c(.(style), 0), threads = .(threads), threadBlock = 4096),
                      if (.(strict)) list(strictPositions = TRUE))),
      error = function(e) paste("error:", conditionMessage(e)))
    list(once(), once())
  })
  check <- bquote(identical(value[[1]], value[[2]]) &&
                    local({ r <- value[[1]]; .(check) }))
  robust_row(label, expr, "value", check = check)
}

is_result <- quote(is.list(r) && !is.null(r$probename))
is_binary_error <- function(what) {
  bquote(is.character(r) && grepl(paste0(.(what), " '.*' holds binary data, not text"), r))
}
baseline <- quote(is.list(r) && identical(r$probename, c("p1", "p2")) &&
                    identical(r$locnum, c("e1", "e3")))

set.seed(7)
garbage <- as.raw(sample(0:255, 65536, replace = TRUE))
garbage_no_nul <- as.raw(sample(1:255, 65536, replace = TRUE))
big <- strrep("A", 5e6)
# Longer than the line cap: a file without line feeds, such as /dev/zero.
over_cap <- strrep("A", 17 * 2^20)
# memCompress() writes a zlib stream, not a gzip file: read as bytes.
gz <- memCompress(charToRaw(base_fasta), "gzip")
# A real gzip file's bytes (of a text or raw bytes); `cut` drops that many
# bytes from its end.
gzip_bytes <- function(text, cut = 0L) {
  path <- tempfile(fileext = ".gz")
  con <- gzfile(path, "wb")
  if (is.raw(text)) writeBin(text, con) else writeChar(text, con, eos = NULL)
  close(con)
  bytes <- readBin(path, "raw", file.size(path))
  unlink(path)
  bytes[seq_len(length(bytes) - cut)]
}

fasta_rows <- list(
  hostile_row("fasta baseline", base_fasta, base_aln, baseline),
  hostile_row("fasta empty", raw(0), base_aln,
              quote(is.list(r) && length(r$probename) == 0 && length(r) == 8)),
  hostile_row("fasta no final line feed", ">p1\nACGT\n>p2", base_aln, baseline),
  hostile_row("fasta CRLF", gsub("\n", "\r\n", base_fasta), base_aln, baseline),
  hostile_row("fasta CR only", gsub("\n", "\r", base_fasta), base_aln,
              quote(is.list(r) && length(r$probename) == 1)),
  hostile_row("fasta only line feeds", "\n\n\n\n", base_aln,
              quote(is.list(r) && length(r$probename) == 0)),
  hostile_row("fasta line over the cap", c(">p1\n", over_cap), base_aln,
              quote(is.character(r) && grepl("line 2 is longer than 16 MB", r))),
  hostile_row("fasta NUL in a sequence line", as.raw(c(charToRaw(">p1\nAC"), 0, charToRaw("GT\n>p2\nACGT\n"))),
              base_aln, baseline),
  hostile_row("fasta NUL in a probe name", as.raw(c(charToRaw(">p"), 0, charToRaw("1\nACGT\n"))),
              base_aln, quote(is.character(r) && grepl("line 1: the probe name holds a NUL byte", r))),
  hostile_row("fasta NUL after the name", as.raw(c(charToRaw(">p1 x"), 0, charToRaw("y\nACGT\n>p2\n"))),
              base_aln, baseline),
  hostile_row("fasta header of 5 MB", c(">p1", big, "\n>p2\nACGT\n"), base_aln,
              quote(is.list(r) && all(nchar(r$probename) == c(5e6 + 2, 2)) &&
                      identical(r$locnum[2], "e3"))),
  hostile_row("fasta sequence line of 5 MB", c(">p1\n", big, "\n>p2\n", big), base_aln, baseline),
  hostile_row("fasta headers of only >", ">\nACGT\n>\n>p1\n> p2\n", base_aln,
              quote(is.list(r) && identical(r$probename, c("", "p1")))),
  hostile_row("fasta binary garbage", garbage, base_aln, is_binary_error("probe sequence file")),
  hostile_row("fasta binary garbage without NUL", garbage_no_nul, base_aln,
              is_binary_error("probe sequence file")),
  hostile_row("fasta zlib stream", gz, base_aln, bquote(is.character(r) || .(is_result))),
  hostile_row("fasta gzip file", gzip_bytes(base_fasta), base_aln, baseline),
  hostile_row("fasta gzip file cut short", gzip_bytes(base_fasta, 6L), base_aln,
              quote(is.character(r) && grepl("probe sequence file '.*' is cut short: the gzip data end inside a member", r))),
  hostile_row("fasta 50,000 probes", paste0(">q", 1:50000, "\nACGT\n", collapse = ""), base_aln,
              quote(is.list(r) && length(r$probename) == 50000 && all(r$loctype == "intragenic")))
)

many_fields <- paste0("p1\t+\tTA\t10", strrep("\t", 1e6), "\n")
aln_table <- function() list(
  hostile_row("alignment empty", base_fasta, raw(0),
              quote(is.list(r) && all(r$loctype == "intragenic"))),
  hostile_row("alignment no final line feed", base_fasta, sub("\n$", "", base_aln), baseline),
  hostile_row("alignment CRLF", base_fasta, gsub("\n", "\r\n", base_aln), baseline),
  hostile_row("alignment CR only", base_fasta, gsub("\n", "\r", base_aln),
              quote(is.list(r) && identical(r$loctype, c("exon", "intragenic")))),
  hostile_row("alignment only line ends", base_fasta, "\n\r\n\n\r\n",
              quote(is.list(r) && all(r$loctype == "intragenic"))),
  hostile_row("alignment NUL inside a number", base_fasta,
              as.raw(c(charToRaw("p1\t+\tTA\t1"), 0, charToRaw("0\n"))),
              quote(is.list(r) && identical(r$loctype, c("exon", "intragenic")))),
  hostile_row("alignment NUL in a probe name", base_fasta,
              as.raw(c(charToRaw("p1"), 0, charToRaw("\t+\tTA\t10\n"), charToRaw(base_aln))),
              baseline),
  hostile_row("alignment line of 5 MB", base_fasta, c(big, "\n", base_aln), baseline),
  hostile_row("alignment line over the cap", base_fasta, c(base_aln, over_cap),
              quote(is.character(r) && grepl("alignment file '.*': line 3 is longer than 16 MB", r))),
  hostile_row("alignment field of 5 MB", base_fasta, c("p1\t+\tTA\t10\t", big, "\n", base_aln),
              baseline),
  hostile_row("alignment a million fields", base_fasta, c(many_fields, base_aln), baseline),
  hostile_row("alignment binary garbage", base_fasta, garbage, is_binary_error("alignment file")),
  hostile_row("alignment binary garbage, exon-only", base_fasta, garbage,
              bquote(is.character(r) || .(is_result)), style = 2),
  hostile_row("alignment gzip file", base_fasta, gzip_bytes(base_aln), baseline),
  hostile_row("alignment gzip of binary data, as a BAM file is", base_fasta,
              gzip_bytes(garbage[1:4000]),
              is_binary_error("alignment file")),
  hostile_row("alignment gzip file cut short", base_fasta, gzip_bytes(base_aln, 10L),
              quote(is.character(r) && grepl("alignment file '.*' is cut short: the gzip data end inside a member", r))),
  hostile_row("alignment gzip file of two members", base_fasta,
              c(gzip_bytes("p1\t+\tTA\t10\tACGT\n"), gzip_bytes("p2\t+\tTB\t5\tACGT\n")), baseline),
  hostile_row("alignment zlib stream", base_fasta, memCompress(charToRaw(base_aln), "gzip"),
              bquote(is.character(r) || .(is_result))),
  hostile_row("alignment fields beyond the line's end", base_fasta,
              c("p1\t+\tTA\n", "p1\n", "\t\t\t\n", "stray\t+\tTA\n", base_aln), baseline),
  hostile_row("alignment 1000-digit numbers", base_fasta,
              c("p1\t+\tTA\t", strrep("9", 1000), "\n", "p2\t", strrep("9", 1000), "\tTB\t5\n",
                "p2\t+\tTB\t-", strrep("9", 1000), "\n"),
              quote(is.list(r) && all(r$loctype == "intragenic"))),
  hostile_row("alignment signs and blanks in numbers", base_fasta, "p1\t+\tTA\t+10\np2\t \tTB\t -5\n",
              quote(is.list(r) && identical(r$locnum, c("e1", "e3")))),
  hostile_row("alignment 100,000 repeats of one hit", base_fasta,
              paste(rep("p1\t+\tTA\t10", 1e5), collapse = "\n"),
              quote(is.list(r) && identical(r$loctype, c("exon", "intragenic")) &&
                      nchar(r$txname[1]) == 3e5 - 1)),
  hostile_row("alignment unknown probes, then hits", base_fasta,
              c("zz\t+\tTA\t1\n", "zz\t+\tTB\t1\n", base_aln), baseline)
)
aln_rows <- aln_table()
# The same files through worker threads: the same results and errors (line
# numbers included).
row_threads <- 3L
aln_rows_threaded <- aln_table()
row_threads <- 1L

# Positions read strictly (as annotateByAlignment() reads them): a field
# that is not a plain whole number from 0 to 2^31 - 2 stops the read at its
# line, after good lines and across block ends alike.
position_error <- function(line, shown) {
  text <- paste0("alignment file '.*': line ", line, ": field 4 \\(the position\\) must be a whole ",
                 "number from 0 to 2147483646; it is ")
  bquote(is.character(r) && grepl(.(text), r) && endsWith(r, .(paste0("it is '", shown, "'"))))
}
strict_table <- function() {
  bad <- c("abc", "", "0x10", "-5", "+5", " 5", "1e3", "61abc", "2147483647", strrep("9", 1000))
  rows <- lapply(seq_along(bad), function(k) {
    pos <- bad[k]
    shown <- if (nchar(pos) > 40) paste0(substr(pos, 1, 40), "...") else pos
    hostile_row(paste0("strict position ", k, " '", substr(pos, 1, 12), "'"), base_fasta,
                c(base_aln, strrep(base_aln, 300), "p1\t+\tTA\t", pos, "\n", base_aln),
                position_error(603, shown), strict = TRUE)
  })
  c(rows, list(
    hostile_row("strict position with a NUL", base_fasta,
                as.raw(c(charToRaw("p1\t+\tTA\t1"), 0, charToRaw("0\n"))),
                position_error(1, "1\\x000"), strict = TRUE),
    hostile_row("strict positions, good file", base_fasta, c(base_aln, "zz\t+\t*\t0\n"), baseline,
                strict = TRUE),
    hostile_row("strict positions, short lines passed over", base_fasta,
                c("p1\t+\tTA\n", "p1\n", "stray\t+\tTA\n", base_aln), baseline, strict = TRUE)))
}
strict_rows <- strict_table()
row_threads <- 3L
strict_rows_threaded <- strict_table()
row_threads <- 1L

test_that("positions read strictly stop at the line of a bad field, on one thread or several", {
  robust_expect(strict_rows, robust_run(strict_rows))
  robust_expect(strict_rows_threaded, robust_run(strict_rows_threaded))
})

test_that("hostile probe sequence files end in a result or a clear error, the same each time", {
  robust_expect(fasta_rows, robust_run(fasta_rows))
})

test_that("hostile alignment files end in a result or a clear error, the same each time", {
  robust_expect(aln_rows, robust_run(aln_rows))
})

test_that("hostile alignment files read on worker threads end as on one thread", {
  robust_expect(aln_rows_threaded, robust_run(aln_rows_threaded))
  unlink(hostile_dir, recursive = TRUE)
})
