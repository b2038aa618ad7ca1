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
  id[seq(3, n, by = 31)] <- paste0("a b", seq_along(seq(3, n, by = 31)))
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
      esc <- gsub(" ", "%20", set$id, fixed = TRUE)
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

# The tiny reference with coding bounds and biotypes: coding transcripts on
# both strands (tC and tM on "-", tM of one exon), a non-coding transcript
# with exons (tA) and one without (tD), a transcript without biotype (tM).
tiny_coding_annotation <- function() {
  t <- tiny_tables()
  tx <- t$transcripts  # tP, tC, tB, tA, tM, tD
  tx$cds_start <- c(10100, 20500, 1550, NA, 5200, NA)
  tx$cds_end <- c(10899, 25499, 3499, NA, 5799, NA)
  tx$tx_type <- c("protein_coding", "protein_coding", "nonsense_mediated_decay", "lncRNA", NA,
                  "TEC")
  makeAnnotation(tx, t$exons, t$genes)
}

# The value of `expr` and how many runs in it took the engine's streaming
# path (rather than the chunks in R).
with_stream_count <- function(expr) {
  ns <- asNamespace("Vantrel")
  runs <- 0L
  suppressMessages(trace("stream_probe_file", tracer = function() runs <<- runs + 1L,
                         where = ns, print = FALSE))
  on.exit(suppressMessages(untrace("stream_probe_file", where = ns)), add = TRUE)
  value <- expr
  list(value = value, streamed = runs)
}

# BED lines of `n` probes placed uniformly over an annotation's transcripts
# and 2 kb either side (1 to 40 bases each), so that every strand, exon,
# intron and window of the annotation gets hits.
probe_lines_near <- function(annotation, n, seed = 3) {
  set.seed(seed)
  tx <- annotation$transcripts
  k <- sample(nrow(tx), n, replace = TRUE)
  start <- pmax(1, tx$start[k] - 2000 + floor(stats::runif(n) * (tx$end[k] - tx$start[k] + 4000)))
  paste(tx$chr[k], start - 1, start + sample(0:39, n, replace = TRUE), sprintf("n%05d", seq_len(n)),
        0, sample(c("+", "-", "."), n, replace = TRUE), sep = "\t")
}

# The probes of `set` as a table the way a user writes one: comments and a
# blank line before the header, 1-based start and end (named as the
# annotation's own columns are), strands left empty, "NA", "." or "*",
# further columns after the probe's own.
stream_table_lines <- function(set, sep = "\t") {
  n <- length(set$chr)
  strand <- set$strand
  strand[seq(2, n, by = 11)] <- ""
  strand[seq(6, n, by = 29)] <- "NA"
  strand[seq(8, n, by = 37)] <- "*"
  id <- ifelse(nzchar(set$id), set$id, paste0("u", seq_len(n)))
  c("# probes of the array", "",
    paste("chromosome", "start", "end", "strand", "ID", "score", "note", sep = sep),
    paste(set$chr, set$start, set$end, strand, id, seq_len(n) %% 7, ifelse(seq_len(n) %% 5 == 0, "", "x y"),
          sep = sep))
}
