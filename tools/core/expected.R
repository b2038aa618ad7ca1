# The probe BED files of the R-free core's check and the rows the package
# gives them, which the core driver (tools/core/driver.cpp, `make core`)
# must reproduce. Run from the package root with the package installed:
#   Rscript tools/core/expected.R
# It writes tests/core/*.bed, tests/core/expected-<set>-<style>.tsv (the
# per-probe result of annotateByLocation()) and
# tests/core/expected-stream-<set>-<style>.tsv (the result file of
# annotateFile() on the BED file), each beside its path first, then renamed
# over it.
suppressPackageStartupMessages(library(Vantrel))

out_dir <- file.path("tests", "core")
dir.create(out_dir, showWarnings = FALSE, recursive = TRUE)

write_beside <- function(x, path, col.names) {
  part <- paste0(path, ".part")
  utils::write.table(x, part, sep = "\t", quote = FALSE, row.names = FALSE,
                     col.names = col.names, na = "NA")
  stopifnot(file.rename(part, path))
}

# The yeast probes with a genomic place (probes_truth.tsv: their blocks,
# first base to last), once each, and a few more: upstream of a gene, far
# from every gene, longer than the engine's short-probe sweep, and on a
# chromosome the annotation lacks.
truth <- utils::read.delim(system.file("extdata", "yeast", "probes_truth.tsv", package = "Vantrel"),
                           stringsAsFactors = FALSE)
truth <- truth[truth$genomicBlocks != "*" & !duplicated(truth$probe), ]
ends <- lapply(strsplit(truth$genomicBlocks, "[-;]"), as.integer)
yeast <- data.frame(chrom = "chrI", chromStart = vapply(ends, min, 1L) - 1L,
                    chromEnd = vapply(ends, max, 1L), name = truth$probe, score = 0L,
                    strand = truth$strand, stringsAsFactors = FALSE)
yeast <- rbind(yeast, data.frame(
  chrom = c("chrI", "chrI", "chrI", "chrII"),
  chromStart = c(134099L, 9L, 139999L, 1000L),
  chromEnd = c(134118L, 28L, 150000L, 1020L),
  name = c("x_upstream_009W", "x_nowhere", "x_long_10k", "x_unknown_chr"),
  score = 0L, strand = c("+", "+", "-", "+"), stringsAsFactors = FALSE))

# The example probes of test.gtf.gz (1-based, closed) as BED lines.
ex <- utils::read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"),
                        stringsAsFactors = FALSE, colClasses = c(chr = "character"))
test <- data.frame(chrom = ex$chr, chromStart = ex$start - 1L, chromEnd = ex$end, name = ex$ID,
                   score = 0L, strand = ex$strand, stringsAsFactors = FALSE)

sets <- list(
  yeast = list(bed = yeast, gtf = system.file("extdata", "yeast", "transcripts.gtf", package = "Vantrel")),
  test = list(bed = test, gtf = system.file("extdata", "test.gtf.gz", package = "Vantrel"))
)
styles <- c("exon-intron", "gene", "exon-only")
for (set in names(sets)) {
  bed_path <- file.path(out_dir, paste0(set, "-probes.bed"))
  write_beside(sets[[set]]$bed, bed_path, col.names = FALSE)
  probes <- readProbes(bed_path)
  ann <- suppressMessages(readAnnotation(sets[[set]]$gtf))
  for (style in styles) {
    res <- suppressWarnings(annotateByLocation(probes, ann, style = style))
    # Every column of the per-probe result: the fixed ones, then the gene
    # columns (SYMBOL, GENETYPE when the file has them).
    rows <- as.data.frame(lapply(unclass(res)[names(res)], as.character),
                          stringsAsFactors = FALSE, optional = TRUE)
    write_beside(rows, file.path(out_dir, sprintf("expected-%s-%s.tsv", set, style)),
                 col.names = TRUE)
    # The one-pass file run with its defaults: one thread, per probe rows.
    stream_path <- file.path(out_dir, sprintf("expected-stream-%s-%s.tsv", set, style))
    part <- paste0(stream_path, ".part")
    invisible(suppressWarnings(annotateFile(bed_path, ann, part, style = style)))
    stopifnot(file.rename(part, stream_path))
  }
}
