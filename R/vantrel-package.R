#' Vantrel: fast annotation of probes with the genes and transcripts they hit
#'
#' Vantrel places probes, given by genomic position or by an aligner's output
#' against transcript sequences, in the exons, introns, gene bodies, promoter
#' windows and flanks of an annotation, and returns one row per probe.
#'
#' @keywords internal
#' @useDynLib Vantrel, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"

# What the package reads from the engine once, as it loads: the location
# types (location_types()).
engine_tables <- new.env(parent = emptyenv())

.onLoad <- function(libname, pkgname) {
  engine_tables$location <- engine_location_types()
}

# Unloading the namespace unloads the library too, as pkgload does; result
# columns still made on first read are made plain as the library goes.
.onUnload <- function(libpath) {
  library.dynam.unload("Vantrel", libpath)
}
