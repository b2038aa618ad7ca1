# Small GTF and GFF3 texts for the reader's tests, written to tempfile()s.

# One feature line from its nine fields.
gff_line <- function(type, start, end, strand = "+", attrs = "", seqid = "chr1",
                     source = "src") {
  paste(seqid, source, type, start, end, ".", strand, ".", attrs, sep = "\t")
}

# Writes `lines` to a new temporary file ending in `ext`; gzipped when `ext`
# ends in ".gz". `eol` is the line ending.
write_gff <- function(lines, ext = ".gtf", eol = "\n") {
  f <- tempfile(fileext = ext)
  con <- if (grepl("\\.gz$", ext)) gzfile(f, "wb") else file(f, "wb")
  writeChar(paste0(lines, eol, collapse = ""), con, eos = NULL, useBytes = TRUE)
  close(con)
  f
}

# A GTF of two genes on both strands, in Ensembl's layout.
tiny_gtf <- function() {
  g1 <- 'gene_id "G1"; gene_name "ONE"; gene_biotype "protein_coding";'
  g2 <- 'gene_id "G2"; gene_name "TWO"; gene_biotype "lncRNA";'
  c("#!genome-build test",
    gff_line("gene", 100, 900, "+", g1),
    gff_line("transcript", 100, 900, "+", paste(g1, 'transcript_id "T1";')),
    gff_line("exon", 100, 200, "+", paste(g1, 'transcript_id "T1"; exon_number "1"; exon_id "E1";')),
    gff_line("CDS", 150, 200, "+", paste(g1, 'transcript_id "T1"; exon_number "1";')),
    gff_line("exon", 700, 900, "+", paste(g1, 'transcript_id "T1"; exon_number "2"; exon_id "E2";')),
    gff_line("exon", 5000, 5100, "-", paste(g2, 'transcript_id "T2"; exon_number "2";')),
    gff_line("exon", 5500, 5600, "-", paste(g2, 'transcript_id "T2"; exon_number "1";')))
}

# A GFF3 with gene -> mRNA -> exon chains: T1 and T2 of gene G1 share exon
# X1 through a two-valued Parent; T3 (a ncRNA without gene) has no
# transcript_id, so it is named by its ID.
chain_gff3 <- function() {
  c("##gff-version 3",
    gff_line("gene", 100, 900, "+", "ID=gene:G1;Name=SYM1;biotype=protein_coding;gene_id=G1",
             seqid = "chrX"),
    gff_line("mRNA", 100, 900, "+", "ID=transcript:T1;Parent=gene:G1;Name=SYM1-201;transcript_id=T1",
             seqid = "chrX"),
    gff_line("mRNA", 100, 600, "+", "ID=transcript:T2;Parent=gene:G1;transcript_id=T2",
             seqid = "chrX"),
    gff_line("exon", 100, 200, "+", "Parent=transcript:T1,transcript:T2;exon_id=X1;rank=1",
             seqid = "chrX"),
    gff_line("exon", 800, 900, "+", "Parent=transcript:T1;exon_id=X2;rank=2", seqid = "chrX"),
    gff_line("CDS", 150, 200, "+", "ID=CDS:P1;Parent=transcript:T1", seqid = "chrX"),
    gff_line("exon", 500, 600, "+", "Parent=transcript:T2;rank=2", seqid = "chrX"),
    gff_line("ncRNA", 3000, 3400, "-", "ID=nc1", seqid = "chrY"),
    gff_line("exon", 3000, 3400, "-", "Parent=nc1", seqid = "chrY"))
}

# readAnnotation() without its message about the lines it passed over (CDS
# and codon lines, comments); any other message or warning still shows.
read_quietly <- function(file, ...) {
  withCallingHandlers(readAnnotation(file, ...), message = function(m) {
    if (grepl(": passed over ", conditionMessage(m), fixed = TRUE)) invokeRestart("muffleMessage")
  })
}

# Every message of `expr`, without its line end; the value is dropped.
messages_of <- function(expr) {
  seen <- character()
  withCallingHandlers(expr, message = function(m) {
    seen <<- c(seen, sub("\n$", "", conditionMessage(m)))
    invokeRestart("muffleMessage")
  })
  seen
}

# One GTF exon line of transcript T1 (gene G1) at 100..200 with the
# attribute text `attrs` after the gene and transcript ids.
gtf_exon <- function(attrs = "", start = 100, end = 200, tx = "T1") {
  gff_line("exon", start, end, "+", paste0('gene_id "G1"; transcript_id "', tx, '"; ', attrs))
}

# `lines` with one random edit: a character deleted, or one of the
# characters that matter to the reader inserted, or a line cut short,
# doubled or dropped. Seeded by the caller.
mutate_lines <- function(lines) {
  k <- sample.int(length(lines), 1L)
  s <- lines[k]
  at <- sample.int(nchar(s) + 1L, 1L) - 1L
  kind <- sample.int(5L, 1L)
  if (kind == 1L) {
    lines[k] <- paste0(substr(s, 1L, at - 1L), substr(s, at + 1L, nchar(s)))
  } else if (kind == 2L) {
    ch <- sample(c("\t", ";", "\"", "%", "%3", ",", "=", "#", "0", "-", " ", "\r", "\n", ">"), 1L)
    lines[k] <- paste0(substr(s, 1L, at), ch, substr(s, at + 1L, nchar(s)))
  } else if (kind == 3L) {
    lines[k] <- substr(s, 1L, at)
  } else if (kind == 4L) {
    lines <- append(lines, s, after = k)
  } else {
    lines <- lines[-k]
  }
  lines
}

# T1's transcript line (100..900) leaves out the first 50 bases of its
# first exon and the last 50 of its last; T2's line holds its exons. As GTF
# (the transcript line after its exons) and as GFF3.
outside_exon_gtf <- function() {
  g <- 'gene_id "G1";'
  c(gff_line("exon", 50, 200, "+", paste(g, 'transcript_id "T1"; exon_id "E1";')),
    gff_line("exon", 700, 950, "+", paste(g, 'transcript_id "T1"; exon_id "E2";')),
    gff_line("transcript", 100, 900, "+", paste(g, 'transcript_id "T1";')),
    gff_line("transcript", 20000, 30000, "-", paste(g, 'transcript_id "T2";')),
    gff_line("exon", 20000, 30000, "-", paste(g, 'transcript_id "T2"; exon_id "E3";')))
}
outside_exon_gff3 <- function() {
  c("##gff-version 3",
    gff_line("gene", 50, 30000, "+", "ID=G1"),
    gff_line("mRNA", 100, 900, "+", "ID=T1;Parent=G1"),
    gff_line("exon", 50, 200, "+", "Parent=T1;exon_id=E1"),
    gff_line("exon", 700, 950, "+", "Parent=T1;exon_id=E2"),
    gff_line("mRNA", 20000, 30000, "-", "ID=T2;Parent=G1"),
    gff_line("exon", 20000, 30000, "-", "Parent=T2;exon_id=E3"))
}
