# Probe files of every format readProbes() reads, holding the same probes
# on the tiny reference (helper-annotation.R) with the cases a file brings:
# probes without a name (named chrom:start-end), insertion points (BED
# start == end), repeated IDs, a chromosome the reference lacks, strands
# "." and "-", URL-escaped GFF3 IDs and lines shorter than the first.
stream_probe_set <- function(n, seed = 11) {
  set.seed(seed)
  chr <- sample(c("chr1", "chr2", "chr3", "chr4", "chrZ"), n, replace = TRUE)
  start <- sample(1:27000, n, replace = TRUE)
  end <- start + sample(0:40, n, replace = TRUE)
  id <- sprintf("s%05d", seq_len(n))
  id[seq(5, n, by = 17)] <- ""                 # no name
  id[seq(9, n, by = 23)] <- "twice"            # repeated
  id[seq(3, n, by = 31)] <- paste0("a;b", seq_along(seq(3, n, by = 31)))
  point <- seq(7, n, by = 13)                  # insertion points in BED
  strand <- sample(c("+", "-", "."), n, replace = TRUE)
  list(chr = chr, start = start, end = end, id = id, point = point, strand = strand)
}

stream_probe_lines <- function(set, format) {
  n <- length(set$chr)
  start0 <- set$start - 1L
  end <- set$end
  end[set$point] <- start0[set$point]
  switch(format,
    bed = {
      name <- ifelse(nzchar(set$id), set$id, ".")
      lines <- paste(set$chr, start0, end, name, 0, set$strand, sep = "\t")
      short <- seq(4, n, by = 19)
      lines[short] <- paste(set$chr, start0, end, name, sep = "\t")[short]
      c("track name=probes", "# comment", lines)
    },
    gff3 = {
      esc <- gsub(";", "%3B", set$id, fixed = TRUE)
      attr <- ifelse(nzchar(set$id), paste0("ID=", esc, ";Note=x"), "Note=none")
      c("##gff-version 3", paste(set$chr, "array", "probe", set$start, set$end, ".", set$strand,
                                 ".", attr, sep = "\t"), "##FASTA", ">s1", "ACGT")
    },
    gtf = {
      attr <- ifelse(nzchar(set$id), paste0("probe_id \"", set$id, "\"; tag \"t\";"),
                     "tag \"t\";")
      paste(set$chr, "array", "probe", set$start, set$end, ".", set$strand, ".", attr, sep = "\t")
    },
    tsv = c("name\tchrom\tchromStart\tchromEnd\tstrand",
            paste(ifelse(nzchar(set$id), set$id, paste0("u", seq_len(n))), set$chr, start0,
                  set$end, set$strand, sep = "\t")))
}

# A result file read back with every field as its text ("NA" stays "NA").
read_stream_result <- function(path) {
  utils::read.delim(path, colClasses = "character", check.names = FALSE, na.strings = character(),
                    quote = "", comment.char = "")
}

# The cells of an in-memory result as a result file holds them.
result_as_file_text <- function(res) {
  as.data.frame(lapply(unclass(res), function(x) {
    x <- as.character(x)
    x[is.na(x)] <- "NA"
    x
  }), stringsAsFactors = FALSE, check.names = FALSE)
}
