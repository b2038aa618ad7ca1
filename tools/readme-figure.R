# Makes the README's figure, man/figures/plot-locations.png, from the
# shipped example: the share of probes by location type in two styles.
#
#   R_LIBS=<library with Vantrel> Rscript tools/readme-figure.R
suppressPackageStartupMessages(library(Vantrel))
gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
probes <- utils::read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
ann <- readAnnotation(gtf)
sets <- list("exon-intron" = annotateByLocation(probes, ann),
             "gene" = annotateByLocation(probes, ann, style = "gene"))
grDevices::png("man/figures/plot-locations.png", width = 720, height = 300, res = 96)
plotLocations(sets)
invisible(grDevices::dev.off())
