# Probe files that break one of the rules every probe input follows, in
# each format: a good probe, then the faulty one. Texts are written byte
# for byte; "\\xHH" in a text stands for the byte HH, so that fixtures can
# hold bytes that are not UTF-8.

# The bytes of `s`, with each "\\xHH" as the byte it names.
text_bytes <- function(s) {
  pieces <- strsplit(s, "\\x", fixed = TRUE)[[1L]]
  if (endsWith(s, "\\x")) pieces <- c(pieces, "")
  out <- charToRaw(pieces[1L])
  for (p in pieces[-1L]) {
    out <- c(out, as.raw(strtoi(substr(p, 1L, 2L), 16L)), charToRaw(substring(p, 3L)))
  }
  out
}

# The text of `s` in R, bytes as they are (not UTF-8 when "\\xHH" says so).
text_of_bytes <- function(s) rawToChar(text_bytes(s))

# Writes `lines` byte for byte to `name` in a fresh folder ("gzip": through
# gzfile()).
write_raw_probe_file <- function(lines, name, gzip = FALSE) {
  dir <- tempfile("rules-")
  dir.create(dir)
  path <- file.path(dir, name)
  bytes <- unlist(lapply(lines, function(l) c(text_bytes(l), as.raw(10L))))
  con <- if (gzip) gzfile(path, "wb") else file(path, "wb")
  writeBin(bytes, con)
  close(con)
  path
}

# A probe (chr, 1-based start and end, ID) as a line of `format`, with the
# file's leading lines; `lines_before` is how many lines come before the
# probe lines.
rule_probe_lines <- function(format, probes) {
  one <- function(p) {
    switch(format,
      bed = sprintf("%s\t%d\t%d\t%s\t0\t+", p$chr, p$start - 1L, p$end, p$id),
      gff3 = sprintf("%s\tarray\tprobe\t%d\t%d\t.\t+\t.\tID=%s;Note=x", p$chr, p$start, p$end,
                     gsub(";", "%3B", p$id, fixed = TRUE)),
      gtf = sprintf("%s\tarray\tprobe\t%d\t%d\t.\t+\t.\tprobe_id \"%s\";", p$chr, p$start, p$end,
                    p$id),
      tsv = sprintf("%s\t%s\t%d\t%d\t+", p$id, p$chr, p$start, p$end),
      csv = sprintf("%s,%s,%d,%d,+", p$id, p$chr, p$start, p$end),
      vcf = sprintf("%s\t%d\t%s\t%s\tT\t.\tPASS\t.", p$chr, p$start, p$id,
                    strrep("A", max(p$end - p$start + 1L, 0L))))
  }
  head <- switch(format, gff3 = "##gff-version 3", tsv = "ID\tchr\tstart\tend\tstrand",
                 csv = "ID,chr,start,end,strand",
                 vcf = c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO"),
                 character())
  c(head, vapply(probes, one, ""))
}

# The faults, each as the second probe of a file, and the end of the
# message that every path gives for it: `what` in a file, `frame` in a data
# frame (a file's bytes must be UTF-8 wherever they are, a data frame's IDs
# and chromosome names).
utf8_file <- "has text that is not valid UTF-8 in column "
rule_cases <- list(
  list(name = "start after end", probe = list(chr = "chr1", start = 1201L, end = 1100L, id = "p2"),
       what = "has start after end: 1201-1100 (coordinates are 1-based and closed",
       frame = "has start after end in row(s) 2"),
  list(name = "ID not UTF-8", probe = list(chr = "chr1", start = 1050L, end = 1070L, id = "p\\xff2"),
       what = utf8_file,
       frame = "has an ID that is not valid UTF-8: \"p\\xff2\"; IDs and chromosome names must be UTF-8"),
  list(name = "ID not UTF-8 (a surrogate)",
       probe = list(chr = "chr1", start = 1050L, end = 1070L, id = "p\\xed\\xa0\\x80"),
       what = utf8_file, frame = "has an ID that is not valid UTF-8: \"p\\xed\\xa0\\x80\""),
  list(name = "chromosome not UTF-8",
       probe = list(chr = "chr\\xe91", start = 1050L, end = 1070L, id = "p2"),
       what = ": \"chr\\xe91\"; probe files must be UTF-8",
       frame = "has a chromosome name that is not valid UTF-8: \"chr\\xe91\""),
  list(name = "ID holding the cell separator",
       probe = list(chr = "chr1", start = 1050L, end = 1070L, id = "a;b"),
       what = "has an ID holding \";\", the separator that joins the values of a result cell: \"a;b\"",
       frame = "has an ID holding \";\", the separator that joins the values of a result cell: \"a;b\"")
)

rule_good_probe <- list(chr = "chr1", start = 1050L, end = 1070L, id = "ok1")
