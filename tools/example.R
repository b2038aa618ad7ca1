# Annotates the shipped example probes with the shipped annotation and prints
# the result.
library(Vantrel)
gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
annotation <- readAnnotation(gtf)
print(annotation)
print(annotateByLocation(probes, annotation))
