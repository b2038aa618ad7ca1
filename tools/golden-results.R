# Records every result the package gives on its shipped inputs, so that a
# change meant to alter no result can be checked: run it against the build
# before the change and the build after, then compare the two files.
#
#   R_LIBS=<old library> Rscript tools/golden-results.R old.rds
#   R_LIBS=<new library> Rscript tools/golden-results.R new.rds
#   Rscript -e 'stopifnot(identical(readRDS("old.rds"), readRDS("new.rds")))'
#
# Covers the exported functions in every style (location and alignment,
# every alignment preset shipped, cells made in the call and on first read)
# and the engine entry points themselves with their trace lines, on the
# shipped GTF (needs rtracklayer), the yeast set and a small random
# reference.
suppressPackageStartupMessages(library(Vantrel))
out_file <- commandArgs(TRUE)[1]
stopifnot(!is.na(out_file))
ext <- function(...) system.file("extdata", ..., package = "Vantrel")

plain <- function(x) {
  # Every cell made, attributes as they are.
  x[] <- lapply(x, function(v) if (is.character(v)) v[seq_along(v)] else v)
  x
}
traced <- function(expr) {
  lines <- utils::capture.output(value <- expr, type = "output")
  list(value = value, console = lines)
}

goldens <- list()

# The shipped GTF and probes.
if (requireNamespace("rtracklayer", quietly = TRUE)) {
  ann <- readAnnotation(ext("test.gtf.gz"))
  probes <- utils::read.delim(ext("probes.tsv"))
  for (style in c("exon-intron", "gene", "exon-only")) {
    for (strand in c(FALSE, TRUE)) {
      key <- paste("location", style, if (strand) "stranded" else "unstranded")
      goldens[[key]] <- plain(annotateByLocation(probes, ann, style = style,
                                                 strandSpecific = strand))
    }
  }
  goldens[["location windows"]] <- plain(annotateByLocation(probes, ann, promoter = 100,
                                                            flank = 50, upstream = 300,
                                                            downstream = 20))
  goldens[["location summary"]] <- summary(annotateByLocation(probes, ann))
}

# The yeast set: location from its transcripts, alignments in every format.
yeast <- function(f) ext("yeast", f)
tx <- utils::read.delim(yeast("transcripts.tsv"))
yann <- makeAnnotation(tx)
formats <- list(sam = yeast("probes.sam"), bowtie = yeast("probes_bowtie.txt"),
                blast = yeast("probes_blast.tsv"))
for (fmt in names(formats)) {
  for (style in c("exon-only", "gene", "exon-intron")) {
    key <- paste("alignment", fmt, style)
    goldens[[key]] <- traced(plain(suppressMessages(
      annotateByAlignment(yeast("probes.fa"), formats[[fmt]], yann, format = fmt,
                          style = style))))
  }
}
truth <- utils::read.delim(yeast("probes_truth.tsv"))
truth <- truth[truth$genomicBlocks != "*", ]
blocks <- strsplit(truth$genomicBlocks, "[-,]")
yprobes <- data.frame(ID = truth$probe, chr = "chrI",
                      start = vapply(blocks, function(b) as.integer(b[1]), 1L),
                      end = vapply(blocks, function(b) as.integer(b[length(b)]), 1L))
for (style in c("exon-intron", "gene", "exon-only")) {
  goldens[[paste("yeast location", style)]] <- plain(annotateByLocation(yprobes, yann,
                                                                        style = style))
}

# The engine entry points on a random reference: both variants, every
# style, the scan, cells in the call and on first read, with the trace.
set.seed(20261224)
nt <- 300L
starts <- sort(sample.int(200000L, nt, replace = TRUE))
rtx <- data.frame(TXNAME = sprintf("T%03d", seq_len(nt)),
                  GENEID = sprintf("G%02d", sample.int(60L, nt, replace = TRUE)),
                  chr = rep(c("c1", "c2"), length.out = nt), strand = sample(c("+", "-"), nt, TRUE),
                  start = starts, end = starts + sample(200:8000, nt, TRUE))
rtx <- rtx[order(rtx$chr, rtx$start), ]
rex <- do.call(rbind, lapply(seq_len(nt), function(i) {
  k <- sample(0:4, 1)
  if (k == 0) return(NULL)
  cuts <- sort(sample(seq(rtx$start[i], rtx$end[i]), 2 * k))
  data.frame(TXNAME = rtx$TXNAME[i], start = cuts[c(TRUE, FALSE)], end = cuts[c(FALSE, TRUE)])
}))
rex$EXONID <- sprintf("E%04d", seq_len(nrow(rex)))
rann <- makeAnnotation(rtx, rex, genes = data.frame(ENTREZID = unique(rtx$GENEID),
                                                    SYMBOL = paste0("S", unique(rtx$GENEID))))
np <- 5000L
ps <- sample.int(210000L, np, replace = TRUE)
rprobes <- data.frame(ID = sprintf("p%05d", seq_len(np)), chr = sample(c("c1", "c2"), np, TRUE),
                      strand = sample(c("+", "-"), np, TRUE),
                      start = ps, end = ps + sample(0:60, np, TRUE))
for (style in c("exon-intron", "gene", "exon-only")) {
  for (strand in c(FALSE, TRUE)) {
    key <- paste("random location", style, if (strand) "stranded" else "unstranded")
    goldens[[key]] <- plain(annotateByLocation(rprobes, rann, style = style,
                                               strandSpecific = strand,
                                               upstream = 3000, downstream = 1000))
  }
}
# Per-hit frames: every style and rule, stranded (probes on a strand without
# transcripts are widened back in), the nearest TSS, and one range per hit.
wprobes <- rbind(rprobes, data.frame(ID = "elsewhere", chr = "c7", strand = "+", start = 5L,
                                     end = 9L))
for (style in c("exon-intron", "gene", "exon-only")) {
  for (rule in c("ends", "overlap")) {
    for (strand in c(FALSE, TRUE)) {
      key <- paste("random hits", style, rule, if (strand) "stranded" else "unstranded")
      goldens[[key]] <- suppressWarnings(plain(annotateByLocation(
        wprobes, rann, style = style, rule = rule, strandSpecific = strand, as = "hits",
        nearest = strand, upstream = 3000, downstream = 1000)))
    }
  }
}
if (requireNamespace("GenomicRanges", quietly = TRUE)) {
  gr <- GenomicRanges::GRanges(rprobes$chr[1:500],
                               IRanges::IRanges(rprobes$start[1:500], rprobes$end[1:500]),
                               ID = rprobes$ID[1:500])
  goldens[["random hitsGRanges"]] <- annotateByLocation(gr, rann, as = "hitsGRanges")
}
for (fmt in names(formats)) {
  for (style in c("exon-only", "gene", "exon-intron")) {
    goldens[[paste("alignment hits", fmt, style)]] <- plain(suppressMessages(
      annotateByAlignment(yeast("probes.fa"), formats[[fmt]], yann, format = fmt,
                          style = style, as = "hits")))
  }
}

input <- data.frame(ID = rprobes$ID, chr = rprobes$chr, strand = "*", start = rprobes$start,
                    end = rprobes$end, txGroup = rprobes$chr)
input$txGroup[c(7, 9, 4000)] <- c("nowhere", "c9", "nowhere")
regions <- c(500L, 2000L, 1000L, 5000L)
for (style in 0:3) {
  for (lazy in c(FALSE, TRUE)) {
    for (verbose in c(FALSE, TRUE)) {
      key <- sprintf("engine location %d lazy=%s verbose=%s", style, lazy, verbose)
      goldens[[key]] <- traced(as.list(Vantrel:::engine_location(
        input, rann, style, regions, verbose = verbose, lazyCells = lazy)))
    }
  }
  goldens[[sprintf("engine scan %d", style)]] <- traced(as.list(.Call(
    "Vantrel_annotateByLocationScan", input, rann$transcripts, rann$groups, rann$exons,
    rann$exonLists, rann$genes, rann$geneColumnNames, c(",", ";"), regions,
    list(c(style, 0)))))
}
fa <- tempfile(fileext = ".fa")
aln <- tempfile(fileext = ".txt")
writeLines(paste0(">", c(rprobes$ID[1:2000], "dup", "dup")), fa)
hits <- data.frame(probe = c(sample(rprobes$ID[1:2500], 20000, TRUE), "ghost"),
                   tx = c(sample(c(rtx$TXNAME, "T999"), 20000, TRUE), rtx$TXNAME[1]),
                   pos = c(sample(0:9000, 20000, TRUE), 5L),
                   mm = c(sample(0:3, 20000, TRUE), 0L))
utils::write.table(hits, aln, sep = "\t", quote = FALSE, row.names = FALSE, col.names = FALSE)
# The alignment input as the build at hand takes it; builds from before
# engine_alignment_input() took two blank texts and a seventh number more.
aln_input <- function(probes, alignments, separators, numbers) {
  ns <- asNamespace("Vantrel")
  if (exists("engine_alignment_input", envir = ns, inherits = FALSE))
    return(get("engine_alignment_input", envir = ns)(probes, alignments, separators, numbers))
  list(c(probes, alignments, "", separators, ""), c(numbers, 0))
}
for (style in 0:3) {
  for (lazy in c(FALSE, TRUE)) {
    for (verbose in c(FALSE, TRUE)) {
      key <- sprintf("engine alignment %d lazy=%s verbose=%s", style, lazy, verbose)
      goldens[[key]] <- traced(as.list(Vantrel:::engine_alignment(
        aln_input(fa, aln, "\t", c(3, 0, 1, 2, 2, 0)), rann, style, regions,
        verbose = verbose, lazyCells = lazy)))
    }
  }
}
strip_paths <- function(x) rapply(x, function(s) gsub(fa, "<fa>", gsub(aln, "<aln>", s, fixed = TRUE),
                                                      fixed = TRUE),
                                  classes = "character", how = "replace")
saveRDS(strip_paths(goldens), out_file)
cat(length(goldens), "results written to", out_file, "\n")
