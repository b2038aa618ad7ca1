# A tiny reference in user coordinates (1-based, closed), small enough to
# work out every expected call by hand:
#   chr1  tA  gA  +  1000..4999  exons eA1 1000..1099, eA2 1500..1599, eA3 2000..4999
#   chr1  tB  gA  +  1500..3999  exons eA2 1500..1599, eB2 3000..3999
#   chr2  tC  gC  -  20000..25999 exons eC2 20000..20999, eC1 25000..25999
#   chr3  tD  gD  +  5000..5999  no exons
#   chr3  tM  gM  -  5000..5999  exon eM1 5000..5999
#   chr4  tP  gP  +  10000..10999 exons eP1 10000..10199, eP2 10800..10999
# Rows are deliberately not in chromosome/position order, and exons are
# listed in descending order, so the builder has to sort both.
tiny_tables <- function(transcripts = NULL, exons = NULL, genes = NULL) {
  tx <- data.frame(
    TXNAME = c("tP", "tC", "tB", "tA", "tM", "tD"),
    GENEID = c("gP", "gC", "gA", "gA", "gM", "gD"),
    chr = c("chr4", "chr2", "chr1", "chr1", "chr3", "chr3"),
    strand = c("+", "-", "+", "+", "-", "+"),
    start = c(10000, 20000, 1500, 1000, 5000, 5000),
    end = c(10999, 25999, 3999, 4999, 5999, 5999),
    stringsAsFactors = FALSE
  )
  ex <- data.frame(
    TXNAME = c("tP", "tP", "tC", "tC", "tB", "tB", "tA", "tA", "tA", "tM"),
    start = c(10800, 10000, 25000, 20000, 3000, 1500, 2000, 1500, 1000, 5000),
    end = c(10999, 10199, 25999, 20999, 3999, 1599, 4999, 1599, 1099, 5999),
    EXONID = c("eP2", "eP1", "eC1", "eC2", "eB2", "eA2", "eA3", "eA2", "eA1", "eM1"),
    stringsAsFactors = FALSE
  )
  gn <- data.frame(
    ENTREZID = c("gA", "gC", "gD", "gM", "gP"),
    SYMBOL = c("AAA", "CCC", "DDD", "MMM", "PPP"),
    stringsAsFactors = FALSE
  )
  list(transcripts = if (is.null(transcripts)) tx else transcripts,
       exons = if (is.null(exons)) ex else exons,
       genes = if (is.null(genes)) gn else genes)
}

tiny_annotation <- function(...) {
  t <- tiny_tables(...)
  makeAnnotation(t$transcripts, t$exons, t$genes)
}

# Windows small enough that each transcript's windows stay apart.
tiny_windows <- list(promoter = 100L, flank = 300L, upstream = 1000L, downstream = 500L)

annotate_tiny <- function(probes, annotation = tiny_annotation(), ...) {
  args <- tiny_windows
  extra <- list(...)
  args[names(extra)] <- extra
  do.call(annotateByLocation, c(list(probes, annotation), args))
}

probe_table <- function(chr, start, end = start, strand = "*",
                        ID = paste0("p", seq_along(start), recycle0 = TRUE)) {
  data.frame(ID = ID, chr = rep_len(chr, length(start)), strand = rep_len(strand, length(start)),
             start = start, end = end,
             stringsAsFactors = FALSE)
}

shipped_gtf <- function() {
  system.file("extdata", "test.gtf.gz", package = "Vantrel")
}

shipped_probes <- function() {
  utils::read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"),
                    stringsAsFactors = FALSE)
}

# A small GFF3 text in Ensembl's layout: gene -> mRNA -> exon, with an exon
# shared by two transcripts through a two-valued Parent.
tiny_gff3 <- function() {
  c("##gff-version 3",
    paste("chrX", "src", "gene", 100, 900, ".", "+", ".",
          "ID=gene:G1;Name=SYM1;biotype=protein_coding;gene_id=G1", sep = "\t"),
    paste("chrX", "src", "mRNA", 100, 900, ".", "+", ".",
          "ID=transcript:T1;Parent=gene:G1;Name=SYM1-201;transcript_id=T1", sep = "\t"),
    paste("chrX", "src", "mRNA", 100, 600, ".", "+", ".",
          "ID=transcript:T2;Parent=gene:G1;Name=SYM1-202;transcript_id=T2", sep = "\t"),
    paste("chrX", "src", "exon", 100, 200, ".", "+", ".",
          "Parent=transcript:T1,transcript:T2;exon_id=X1;rank=1", sep = "\t"),
    paste("chrX", "src", "exon", 800, 900, ".", "+", ".",
          "Parent=transcript:T1;exon_id=X2;rank=2", sep = "\t"),
    paste("chrX", "src", "exon", 500, 600, ".", "+", ".",
          "Parent=transcript:T2;rank=2", sep = "\t"))
}

# Exon identifiers of each transcript, in the order the object lists them.
exon_ids_by_tx <- function(annotation) {
  ids <- lapply(annotation$exonLists, function(rows) annotation$exons$EXONID[rows + 1L])
  stats::setNames(ids, annotation$transcripts$TXNAME)
}
