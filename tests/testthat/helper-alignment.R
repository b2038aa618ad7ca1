# Fixtures for the alignment interface: a tiny annotation object in the
# engine's layout, probe FASTA and alignment files written to tempfile()s,
# and readers for the shipped yeast set.

# Three transcripts on chr1, engine coordinates (ends are last base + 1):
#   txP  +  exons P1 [1000, 1100), P2 [1500, 1600)       cDNA 200 nt
#   txM  -  exons M2 [3000, 3050), M1 [3400, 3500)       cDNA 150 nt, M1 is 5'
#   txS  +  one exon S1 [6000, 6300)                     cDNA 300 nt
# Exon lists are ascending, as the annotation object keeps them. `strandM`
# sets txM's strand.
tiny_alignment_annotation <- function(strandM = "-") {
  transcripts <- data.frame(
    TXNAME = c("txP", "txM", "txS"), GENEID = c("gP", "gM", "gS"),
    chr = "chr1", strand = c("+", strandM, "+"),
    start = c(1000L, 3000L, 6000L), end = c(1600L, 3500L, 6300L),
    txGroup = "chr1", stringsAsFactors = FALSE
  )
  structure(list(
    transcripts = transcripts,
    groups = data.frame(group = "chr1", index1 = 0L, index2 = 2L,
                        stringsAsFactors = FALSE),
    exons = data.frame(EXONID = c("P1", "P2", "M2", "M1", "S1"),
                       start = c(1000L, 1500L, 3000L, 3400L, 6000L),
                       end = c(1100L, 1600L, 3050L, 3500L, 6300L),
                       stringsAsFactors = FALSE),
    exonLists = list(0:1, 2:3, 4L),
    genes = data.frame(ENTREZID = c("gP", "gM", "gS"),
                       SYMBOL = c("PLUS1", "MINUS1", "SINGLE1"),
                       stringsAsFactors = FALSE),
    geneColumnNames = c("ENTREZID", "SYMBOL"),
    source = "test fixture"
  ), class = "vantrel_annotation")
}

# A probe FASTA with the given names; `descriptions` are added after a space.
write_probe_fasta <- function(names, descriptions = NULL) {
  path <- tempfile(fileext = ".fa")
  head <- if (is.null(descriptions)) names else paste(names, descriptions)
  writeLines(paste0(">", head, "\nACGTACGTACGTACGTACGT"), path)
  path
}

write_alignment_lines <- function(lines, eol = "\n") {
  path <- tempfile(fileext = ".txt")
  con <- file(path, "wb")
  on.exit(close(con))
  writeChar(paste0(lines, eol, collapse = ""), con, eos = NULL)
  path
}

# Headerless SAM records: probe, FLAG, transcript, 1-based POS, CIGAR.
sam_lines <- function(probe, transcript, pos, flag = 0L, cigar = "20M") {
  paste(probe, flag, transcript, pos, 255L, cigar, "*", 0L, 0L,
        "ACGTACGTACGTACGTACGT", "IIIIIIIIIIIIIIIIIIII", "NM:i:0", sep = "\t")
}

# The (transcript, locnum) pairs of one result row, as "tx:locnum" texts,
# sorted: each location of the row is split at the second separator, its
# transcripts at the first.
row_hits <- function(res, i, separators = c(",", ";")) {
  if (is.na(res$txname[i])) {
    return(character())
  }
  tx <- strsplit(res$txname[i], separators[2L], fixed = TRUE)[[1L]]
  num <- strsplit(res$locnum[i], separators[2L], fixed = TRUE)[[1L]]
  num <- c(num, rep("", length(tx) - length(num)))
  pairs <- unlist(Map(function(t, n) {
    paste0(strsplit(t, separators[1L], fixed = TRUE)[[1L]], ":", n)
  }, tx, num), use.names = FALSE)
  sort(pairs)
}

yeast_file <- function(name) {
  path <- system.file("extdata", "yeast", name, package = "Vantrel")
  if (!nzchar(path)) {
    stop("shipped file not found: extdata/yeast/", name)
  }
  path
}

# The yeast annotation, from the transcript table (1-based, ascending exon
# starts and ends).
yeast_annotation <- function() {
  tab <- utils::read.delim(yeast_file("transcripts.tsv"), stringsAsFactors = FALSE)
  makeAnnotation(tab)
}

# The GTF's exons, read with base R: transcript, exon_number (5' to 3'),
# 1-based start and end.
yeast_gtf_exons <- function() {
  gtf <- utils::read.delim(yeast_file("transcripts.gtf"), header = FALSE,
                           stringsAsFactors = FALSE, quote = "")
  gtf <- gtf[gtf$V3 == "exon", ]
  attr <- function(key) sub(paste0('.*', key, ' "([^"]*)".*'), "\\1", gtf$V9)
  data.frame(tx = attr("transcript_id"), number = as.integer(attr("exon_number")),
             start = gtf$V4, end = gtf$V5, stringsAsFactors = FALSE)
}

# The exon of transcript `tx` that holds 0-based cDNA position `pos`: the
# GTF's exons laid end to end in exon_number order. Returns its 1-based
# genomic start.
exon_at_cdna_position <- function(exons, tx, pos) {
  e <- exons[exons$tx == tx, ]
  e <- e[order(e$number), ]
  last <- cumsum(e$end - e$start + 1L)
  e$start[which(pos < last)[1L]]
}

# The annotation's identifier of transcript `tx`'s exon starting at genomic
# base `start` (1-based).
annotation_exon_id <- function(annotation, tx, start) {
  rows <- annotation$exonLists[[match(tx, annotation$transcripts$TXNAME)]] + 1L
  hit <- rows[annotation$exons$start[rows] == start]
  annotation$exons$EXONID[hit]
}

# Every true hit with at most `mismatches` mismatches, as "tx:exon id"
# pairs per probe, in the annotation's exon identifiers.
yeast_expected_hits <- function(annotation, mismatches = 2L) {
  truth <- utils::read.delim(yeast_file("probes_truth.tsv"), stringsAsFactors = FALSE)
  exons <- yeast_gtf_exons()
  keep <- truth$transcript != "*" & truth$mismatches <= mismatches
  hits <- vapply(which(keep), function(i) {
    start <- exon_at_cdna_position(exons, truth$transcript[i], truth$txPos0[i])
    paste0(truth$transcript[i], ":",
           annotation_exon_id(annotation, truth$transcript[i], start))
  }, character(1))
  out <- split(hits, factor(truth$probe[keep], levels = unique(truth$probe)))
  lapply(out, sort)
}

# A random alignment file against a random reference: runs of lines per
# probe, mostly in probe order but partly shuffled, with lines that name
# unknown transcripts or probes, fail the filter, are comments or empty,
# end in CRLF or lack the last line feed. Returns the FASTA, the file and
# the reference.
random_alignment_case <- function(n_probes = 60L, n_lines = 600L) {
  ref <- random_window_ref(c(25, 15))
  probes <- sprintf("p%d", seq_len(n_probes))
  probe <- sort(sample(probes, n_lines, replace = TRUE))
  probe <- probe[order(as.integer(sub("p", "", probe)))]
  moved <- sample.int(n_lines, n_lines %/% 10L)
  probe[moved] <- sample(probe[moved])
  probe[sample.int(n_lines, 15L)] <- sprintf("ghost%d", sample.int(5L, 15L, replace = TRUE))
  tx <- sample(ref$transcripts$TXNAME, n_lines, replace = TRUE)
  tx[sample.int(n_lines, 15L)] <- sprintf("TXnone%d", sample.int(5L, 15L, replace = TRUE))
  lines <- paste(probe, tx, sample(0:4000, n_lines, replace = TRUE),
                 sample(c(0, 0, 0, 2), n_lines, replace = TRUE), sep = "\t")
  lines[sample.int(n_lines, 10L)] <- "# a comment line"
  lines[sample.int(n_lines, 10L)] <- ""
  crlf <- sample.int(n_lines, 20L)
  lines[crlf] <- paste0(lines[crlf], "\r")
  list(ref = ref, fasta = write_fasta(probes),
       file = write_lines_file(lines, final_eol = FALSE))
}

# A probe FASTA of `n` names that a reader must take apart with care:
# sequence lines before the first header, names repeated near and far (with
# other sequences), descriptions after a space, CRLF endings, empty lines,
# sequences cut over lines with blanks and tabs, no final line feed. Returns
# the file's lines and the distinct names in order of first appearance.
hard_probe_fasta_lines <- function(n) {
  heads <- sprintf("f%05d", seq_len(n))
  for (k in seq_len(n %/% 8L)) {
    at <- sample(length(heads), 1)
    heads <- append(heads, heads[sample(max(1, at - 20L):at, 1)], at)
  }
  head_lines <- paste0(">", heads, ifelse(runif(length(heads)) < 0.3, " some description", ""))
  seq_of <- function() {
    n <- sample(5:60, 1)
    s <- paste(sample(c("A", "C", "G", "T"), n, replace = TRUE), collapse = "")
    cut <- sort(sample(n, sample(0:2, 1)))
    starts <- c(1L, cut + 1L)
    ends <- c(cut, n)
    keep <- starts <= ends
    paste0(substring(s, starts[keep], ends[keep]), sample(c("", "", " ", "\t"), sum(keep), TRUE))
  }
  lines <- c("ACGT", unlist(lapply(head_lines, function(h) c(h, seq_of(), if (runif(1) < 0.1) ""))))
  crlf <- sample(length(lines), length(lines) %/% 5L)
  lines[crlf] <- paste0(lines[crlf], "\r")
  list(lines = lines, names = unique(heads))
}

# Alignment input given the wrong way round or read the wrong way: the
# tiny annotation's probes a and b, their SAM records (a hits txP, b txS),
# with a SAM header or without, and bowtie's default text for the same hits.
misread_inputs <- function() {
  records <- sam_lines(c("a", "b"), c("txP", "txS"), c(11, 21))
  list(
    fasta = write_probe_fasta(c("a", "b")),
    sam = write_alignment_lines(records),
    samHeader = write_alignment_lines(c("@HD\tVN:1.6\tSO:unsorted", "@SQ\tSN:txP\tLN:200",
                                        "@SQ\tSN:txS\tLN:300", records)),
    bowtie = write_alignment_lines(paste(c("a", "b"), "+", c("txP", "txS"), c(10, 20),
                                         "ACGTACGTACGTACGTACGT", "IIIIIIIIIIIIIIIIIIII", 0, "",
                                         sep = "\t")),
    fastq = write_alignment_lines(c("@a", "ACGTACGTACGTACGTACGT", "+", "IIIIIIIIIIIIIIIIIIII")),
    words = write_alignment_lines(c("probe a ACGTACGT", "probe b ACGTACGT"))
  )
}
