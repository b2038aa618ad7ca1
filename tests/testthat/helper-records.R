# BAM and CRAM fixtures: SAM records with a header naming their transcripts,
# turned into BAM or CRAM by samtools (Debian's samtools), so that a test can
# hold the binary file's result to the SAM text's.

skip_without_samtools <- function() {
  skip_if(Sys.which("samtools") == "", "samtools is not installed")
}

# The tiny annotation's transcripts (helper-alignment.R) as a FASTA of
# their cDNA lengths, the reference of its CRAM files.
tiny_transcript_fasta <- function() {
  path <- tempfile(fileext = ".fa")
  set.seed(11)
  seqs <- vapply(c(txP = 200L, txM = 150L, txS = 300L), function(n) {
    paste(sample(c("A", "C", "G", "T"), n, replace = TRUE), collapse = "")
  }, character(1))
  writeLines(paste0(">", names(seqs), "\n", seqs), path)
  path
}

# `@SQ` lines for every sequence of a FASTA, read with base R.
sq_header <- function(fasta) {
  lines <- readLines(fasta)
  heads <- which(startsWith(lines, ">"))
  ends <- c(heads[-1] - 1L, length(lines))
  lens <- vapply(seq_along(heads), function(k) {
    sum(nchar(lines[seq_len(ends[k] - heads[k]) + heads[k]]))
  }, numeric(1))
  sprintf("@SQ\tSN:%s\tLN:%d", sub("[ \t].*", "", substring(lines[heads], 2)), as.integer(lens))
}

# The SAM text file `sam` (records, with or without a header) with the
# header of `fasta`, as "sam" (text with that header), "bam" or "cram"
# (written against `fasta`). Returns the path of the file made.
records_file <- function(sam, fasta, kind = c("bam", "cram", "sam")) {
  kind <- match.arg(kind)
  body <- readLines(sam)
  body <- body[!startsWith(body, "@")]
  text <- tempfile(fileext = ".sam")
  writeLines(c("@HD\tVN:1.6\tSO:unsorted", sq_header(fasta), body), text)
  if (kind == "sam") return(text)
  out <- tempfile(fileext = paste0(".", kind))
  args <- c("view", "--no-PG", if (kind == "bam") "-b" else c("-C", "-T", fasta), "-o", out, text)
  status <- system2("samtools", shQuote(args), stdout = FALSE, stderr = FALSE)
  if (!identical(status, 0L) || !file.exists(out)) stop("samtools view failed for ", sam)
  # samtools indexes the reference beside it when it writes a CRAM; the
  # tests' reads must work without that index.
  unlink(paste0(fasta, ".fai"))
  out
}
