# Fixtures for the best-row, anchor and region options of both commands.

# A narrowPeak file over the shipped annotation: a 400-base peak around each
# shipped probe (its summit 150 bases in, so that the summit, the centre and
# the interval can lie in different places), and peaks 500 and 1,500 bases
# upstream of the TSSs of a few plus- and minus-strand transcripts (for the
# promoter bins).
peaks_narrowpeak <- function() {
  p <- shipped_probes()
  tx <- read_quietly(shipped_gtf())$transcripts
  tx <- tx[c(1, 5, 9, 14, 20, 27), ]
  tss <- ifelse(tx$strand == "+", tx$start, tx$end)
  up <- function(d) ifelse(tx$strand == "+", tss - d, tss + d)
  chr <- c(p$chr, tx$chr, tx$chr)
  mid <- c((p$start + p$end) %/% 2, up(500), up(1500))
  start0 <- pmax(mid - 200L, 0L)
  lines <- sprintf("%s\t%d\t%d\tpeak%d\t%d\t.\t%.2f\t%.2f\t%.2f\t%d", chr, start0, start0 + 400L,
                   seq_along(chr), 100L + seq_along(chr), 5.5, 4.25, 3.5, 150L)
  path <- tempfile(fileext = ".narrowPeak")
  writeLines(lines, path)
  path
}

# The yeast GTF with a CDS in every transcript: its exons less 40 bases at
# either end of the transcript, so that probes fall in 5'UTR, CDS and
# 3'UTR.
yeast_cds_gtf <- function() {
  lines <- readLines(yeast_file("transcripts.gtf"))
  f <- strsplit(lines, "\t", fixed = TRUE)
  tx <- sub('.*transcript_id "([^"]+)".*', "\\1", lines)
  exon <- vapply(f, `[`, "", 3L) == "exon"
  lo <- tapply(as.integer(vapply(f[exon], `[`, "", 4L)), tx[exon], min)
  hi <- tapply(as.integer(vapply(f[exon], `[`, "", 5L)), tx[exon], max)
  cds <- character()
  for (k in which(exon)) {
    x <- f[[k]]
    s <- max(as.integer(x[4]), lo[[tx[k]]] + 40L)
    e <- min(as.integer(x[5]), hi[[tx[k]]] - 40L)
    if (s <= e) {
      x[3] <- "CDS"
      x[4] <- s
      x[5] <- e
      cds <- c(cds, paste(x, collapse = "\t"))
    }
  }
  path <- tempfile(fileext = ".gtf")
  writeLines(c(lines, cds), path)
  path
}

# A BED of regions over the yeast probes' hits (chrI): one under the first
# probe's 5' bases, one inside the intron that the junction probe spans (its
# bases lie either side), one on its second exon's bases, a one-base region
# on the last base of p06's hit, a stranded region on the strand opposite to
# the hits over p03, one of the same name as another, and one on a
# chromosome the annotation lacks.
yeast_regions_bed <- function() {
  path <- tempfile(fileext = ".bed")
  writeLines(c(
    "chrI\t151159\t151175\tfirst\t0\t.",
    "chrI\t151020\t151060\tintronic\t0\t.",
    "chrI\t150995\t151001\tjunction_exon2\t0\t.",
    "chrI\t145227\t145228\tlast_base\t0\t.",
    "chrI\t150050\t150070\tother_strand\t0\t+",
    "chrI\t150050\t150070\tsame_strand\t0\t-",
    "chrI\t147590\t147600\tfirst\t0\t.",
    "chrXV\t100\t200000\telsewhere\t0\t."
  ), path)
  path
}

# The genomic bases of each transcript, 5' to 3' (exons in transcript
# order, each base once), from the annotation's exon table.
transcript_bases <- function(ann) {
  tx <- ann$transcripts
  lapply(seq_len(nrow(tx)), function(k) {
    e <- ann$exons[ann$exons$TXNAME == tx$TXNAME[k], ]
    bases <- unlist(Map(seq, e$start, e$end), use.names = FALSE)
    bases <- sort(unique(bases))
    if (tx$strand[k] == "-") rev(bases) else bases
  })
}

# A plain model of the region columns of per-hit rows `h` (annotateByAlignment(
# as = "hits") of bowtie text, whose hits cover the probe's own length):
# each hit's bases are those of its transcript from tx_pos on, as many as
# the probe has; a hit touches a region when one of them lies in it and the
# strands agree. BED regions are 0-based. Returns list(hit, ids) per row.
alignment_regions_model <- function(h, ann, bed, fasta) {
  reg <- utils::read.delim(bed, header = FALSE, colClasses = c("character", "integer", "integer",
                                                               "character", "integer", "character"))
  names(reg) <- c("chr", "start0", "end", "name", "score", "strand")
  fa <- readLines(fasta)
  len <- stats::setNames(nchar(fa[-1][c(TRUE, FALSE)]), sub("^>(\\S+).*", "\\1", fa[c(TRUE, FALSE)]))
  bases <- transcript_bases(ann)
  k_tx <- match(h$txname, ann$transcripts$TXNAME)
  hit <- logical(nrow(h))
  ids <- rep(NA_character_, nrow(h))
  for (i in seq_len(nrow(h))) {
    if (is.na(k_tx[i]) || is.na(h$tx_pos[i])) next
    at <- h$tx_pos[i] + seq_len(len[[as.character(h$probename[i])]]) - 1L
    b <- bases[[k_tx[i]]]
    if (min(at) < 1L || max(at) > length(b)) next
    mine <- b[at]
    strand <- if (is.na(h$genome_strand[i])) "*" else as.character(h$genome_strand[i])
    in_reg <- vapply(seq_len(nrow(reg)), function(r) {
      reg$chr[r] == h$chr[i] && any(mine > reg$start0[r] & mine <= reg$end[r]) &&
        (reg$strand[r] == "." || strand == "*" || reg$strand[r] == strand)
    }, logical(1))
    if (any(in_reg)) {
      hit[i] <- TRUE
      ids[i] <- paste(unique(reg$name[in_reg]), collapse = ";")
    }
  }
  list(hit = hit, ids = ids)
}

# The columns `cols` of a result, as a plain list.
columns_of <- function(x, cols) {
  stats::setNames(lapply(cols, function(n) x[[n]]), cols)
}
