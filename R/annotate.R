#' Annotate probes by their genomic position
#'
#' Places every probe in the exons, introns, gene bodies, promoter windows
#' and flanks of the transcripts of an annotation and returns one row per
#' probe.
#'
#' @section Coordinates:
#' Probe and annotation coordinates are 1-based and closed, as in GTF files
#' and Bioconductor: a probe from `start` to `end` covers both bases. A
#' probe hits a region (an exon, an intron, a window) when its first base or
#' its last base lies in it; each end is tested by itself, so a probe that
#' spans a whole exon with both ends in the introns around it is reported in
#' the first of those introns. Boundaries are exact: a probe whose last base
#' is an exon's first base is in that exon. The reported `start` and `end`
#' are the transcript's own first and last base.
#'
#' @section Windows:
#' For each transcript, a probe is only considered when it hits the search
#' window, the transcript widened by `upstream` bases before its
#' transcription start site (TSS) and `downstream` bases after its other
#' end (both follow the strand). Inside it, the probe is, in this order of
#' precedence:
#' * in the transcript body: "exon" (with the exon identifier as `locnum`)
#'   or "intron" for style "exon-intron", "gene" for style "gene";
#' * "promotor": within `promoter` bases of the TSS on either side (as
#'   GenomicRanges' `promoters(x, upstream = promoter, downstream =
#'   promoter)` defines it);
#' * "extended": within `flank` bases of either transcript end.
#'
#' A probe that hits no transcript is "intragenic", with NA in the other
#' columns. Introns between two exons have the `locnum` "k"; the engine
#' walks a transcript's exons in ascending genomic order, whatever the
#' strand.
#'
#' @section Styles:
#' * "exon-intron": exons and introns at their genomic positions.
#' * "gene": gene level only; a probe in the transcript body is "gene".
#' * "exon-only": exons joined end to end from the transcript start, as in
#'   a spliced transcript; no introns.
#'
#' @section Result:
#' A data frame, one row per probe in input order (duplicated IDs are
#' allowed and give one row each), all columns character:
#' `probename`, `entrezid` (the gene identifier), `txname`, `loctype`,
#' `locnum`, `start`, `end`, then the annotation's gene columns (such as
#' `SYMBOL`). When a probe hits several locations, each cell holds one value
#' per location joined by the second separator (";"); transcripts that share
#' a location of one gene are joined by the first separator (",") in
#' `txname`, and the cell's start and end are those of the first of them.
#' A probe without any hit has empty gene columns.
#'
#' @section Per-hit result:
#' With `as = "hits"`, a data frame of one row per probe and transcript hit:
#' probes in input order and, within a probe, hits in the order of its
#' per-probe cells, the transcripts of a merged location on rows of their
#' own in their "," order. Columns: `probe` (integer, the probe's row in
#' `probes`), `probename`, `gene_id`, `txname`, `loctype` (a factor with
#' levels exon, intron, gene, promotor, extended, intragenic), `locnum` (the
#' exon id, "0" or "k" for an intron, NA otherwise), `tx_start` and `tx_end`
#' (integers: the transcript's own first and last base), `tx_strand`, then
#' the annotation's gene columns (NA for a gene the gene table lacks). A
#' probe without a hit keeps one row: "intragenic", NA elsewhere. Every
#' column is made in the call; the texts are the annotation's own strings,
#' so the frame costs little more than its integer columns.
#'
#' @section Chromosome names:
#' Probes on chromosomes that the annotation lacks are reported as
#' "intragenic", with one warning that counts them. When the names differ
#' only in a "chr" prefix ("chr1" against "1", "chrM" against "MT"),
#' `seqlevelsStyle = "auto"` renames the probes' chromosomes to the
#' annotation's style.
#'
#' @section Repeated calls:
#' The checked search windows and exon lists of the last annotation used are
#' kept for the next call, which skips that work when it is given the same
#' annotation with the same window sizes: a call on a few probes then costs
#' well under a millisecond. Changes made to the annotation in R (`ann$exons$start[3]
#' <- 5L`, a replaced column) are seen, since R copies a vector before it
#' changes one that is held elsewhere. Changes made in place by reference
#' are not: tables of class `data.table` are always read anew, but after
#' `data.table::set()` on a plain data frame of the annotation, pass a copy.
#' The kept arrays hold the annotation's coordinate columns until a call
#' with another annotation replaces them.
#'
#' @param probes a data frame with columns `ID`, `chr`, `start`, `end` and
#'   optionally `strand` ("+", "-" or "*"), or a GenomicRanges `GRanges`
#'   whose names (or `ID` metadata column) are the probe IDs. Factor or
#'   numeric IDs and chromosomes are taken as text.
#' @param annotation an annotation from [readAnnotation()],
#'   [makeAnnotation()] or [annotationFromTxDb()].
#' @param style "exon-intron", "gene" or "exon-only".
#' @param promoter half-width in bases of the promoter window around the TSS.
#' @param flank bases added to both transcript ends for the "extended" window.
#' @param upstream,downstream reach in bases of the search window before the
#'   TSS and after the transcript's 3' end.
#' @param strandSpecific `TRUE` to let a probe hit only transcripts on its own
#'   strand; every probe then needs a strand "+" or "-" (anything else is an
#'   error), and transcripts of strand "*" are hit by none.
#' @param separators two texts: the first joins transcript names, the second
#'   the values of the several locations of a probe.
#' @param as the form of the result:
#'   * "data.frame": one row per probe, multi-hit cells joined (see Result);
#'   * "GRanges": the probes as a `GRanges` with those columns as metadata
#'     columns (`start` and `end` renamed `tx_start` and `tx_end`); a
#'     `GRanges` given as `probes` keeps its own metadata columns first;
#'   * "hits": one row per probe and transcript hit (see Per-hit result);
#'   * "hitsGRanges": the same rows as a `GRanges` of one range per hit (the
#'     probe's range, repeated), the hit columns as metadata columns.
#'
#'   The two GRanges forms need GenomicRanges.
#' @param seqlevelsStyle "asis" to use the probes' chromosome names as
#'   given, "auto" to add or drop a "chr" prefix where that makes them match
#'   the annotation.
#' @param verbose `TRUE` to print the engine's progress lines.
#' @return A data frame (of class `vantrel_result`, which [summary()] knows);
#'   with `as = "hits"` a data frame of class `vantrel_hits`; a `GRanges`
#'   for the GRanges forms. The cells of its character columns
#'   are made when first read; the columns act as ordinary character vectors,
#'   and reading one through costs about what making it in the call would.
#' @seealso [summary.vantrel_result()], [plotLocations()], [readAnnotation()]
#' @examplesIf requireNamespace("rtracklayer", quietly = TRUE)
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' ann <- readAnnotation(gtf)
#' res <- annotateByLocation(probes, ann)
#' head(res)
#' summary(res)
#' @export
annotateByLocation <- function(probes, annotation,
                               style = c("exon-intron", "gene", "exon-only"),
                               promoter = 2000L, flank = 10000L,
                               upstream = 10000L, downstream = 10000L,
                               strandSpecific = FALSE, separators = c(",", ";"),
                               as = c("data.frame", "GRanges", "hits", "hitsGRanges"),
                               seqlevelsStyle = c("asis", "auto"),
                               verbose = FALSE) {
  p <- check_probes(probes)
  check_annotation(annotation)
  style <- pick_option(style, c("exon-intron", "gene", "exon-only"), "style")
  as <- pick_option(as, c("data.frame", "GRanges", "hits", "hitsGRanges"), "as")
  seqlevelsStyle <- pick_option(seqlevelsStyle, c("asis", "auto"), "seqlevelsStyle")
  regions <- c(check_count(promoter, "promoter"), check_count(flank, "flank"),
               check_count(upstream, "upstream"), check_count(downstream, "downstream"))
  check_flag(strandSpecific, "strandSpecific")
  check_flag(verbose, "verbose")
  check_separators(separators)
  if (as %in% c("GRanges", "hitsGRanges")) {
    need_package("GenomicRanges", "return a GRanges")
  }
  hits <- as %in% c("hits", "hitsGRanges")

  chr <- match_chromosomes(p$chr, annotation$groups$group, seqlevelsStyle)
  if (strandSpecific) {
    bad <- !p$strand %in% c("+", "-")
    if (any(bad)) {
      abort("`strandSpecific = TRUE` needs every probe on strand \"+\" or \"-\"; ",
            sum(bad), " probe(s) are not (row(s) ", rows_text(bad), ")")
    }
    reference <- stranded_annotation(annotation)
    group <- paste0(chr, ":", p$strand)
  } else {
    reference <- annotation
    group <- chr
  }
  # A probe whose group the reference lacks (an unknown chromosome, or a
  # strand without transcripts) has nothing to hit: it is left out of the
  # engine run and given the row of a probe without mappings.
  keep <- !is.na(chr) & group %in% reference$groups$group
  pos <- probe_to_engine(p$start, p$end)
  input <- plain_frame(ID = p$ID, chr = p$chr, strand = p$strand,
                       start = pos$start, end = pos$end, txGroup = group)
  if (!all(keep)) {
    input <- input[keep, , drop = FALSE]
  }
  run <- engine_report(engine_location(input, reference, style_code(style), regions,
                                       separators = separators, verbose = verbose,
                                       endShift = end_shift_from_engine(),
                                       lazyCells = !hits, hits = hits, report = TRUE))
  res <- run$result
  if (length(run$report$unknownGroups)) {
    warning("`probes`: the engine found no transcript group named ",
            examples_text(run$report$unknownGroups), "; the rows of its probes are empty",
            call. = FALSE)
  }
  if (hits) {
    out <- hits_frame(res, keep, p$ID)
    if (as == "hitsGRanges") {
      cols <- unclass(out)[setdiff(names(out), "probename")]
      return(probes_granges_with(probes, p, cols, rows = out$probe))
    }
    return(out)
  }
  if (!all(keep)) {
    res <- widen_result(res, keep, p$ID)
  }
  out <- result_frame(res, separators)
  if (as == "GRanges") {
    return(result_granges(probes, p, out))
  }
  out
}

# Chromosome names of the probes as the annotation spells them; NA for a
# chromosome the annotation lacks, with one warning for all of them.
match_chromosomes <- function(chr, known, style) {
  u <- unique(chr)
  miss <- u[!u %in% known]
  if (!length(miss)) {
    return(chr)
  }
  alt <- other_style(miss)
  fixable <- alt %in% known
  if (style == "auto" && any(fixable)) {
    chr <- ifelse(chr %in% miss[fixable], alt[match(chr, miss)], chr)
    miss <- miss[!fixable]
    fixable <- fixable[!fixable]
    if (!length(miss)) {
      return(chr)
    }
  }
  lost <- chr %in% miss
  hint <- if (all(fixable)) {
    paste0("; the names differ from the annotation's only by a \"chr\" prefix: ",
           "use seqlevelsStyle = \"auto\"")
  } else if (any(fixable)) {
    paste0("; some differ from the annotation's only by a \"chr\" prefix (",
           examples_text(miss[fixable]), "): seqlevelsStyle = \"auto\" fixes those")
  } else {
    paste0("; the annotation has ", examples_text(known, 5L))
  }
  warning(sprintf("`probes` has %d probe(s) on %d chromosome(s) that `annotation` lacks (%s); they are reported as intragenic%s",
                  sum(lost), length(miss), examples_text(miss), hint),
          call. = FALSE)
  chr[lost] <- NA_character_
  chr
}

# The same chromosome names with the "chr" prefix added or dropped; the
# mitochondrion is "chrM" in one style and "MT" in the other.
other_style <- function(x) {
  out <- ifelse(startsWith(x, "chr"), substring(x, 4L), paste0("chr", x))
  out[x == "chrM"] <- "MT"
  out[x == "MT"] <- "chrM"
  out
}

result_granges <- function(probes, p, out) {
  probes_granges_with(probes, p, unclass_result(out))
}

unclass_result <- function(out) {
  attr(out, "separators") <- NULL
  class(out) <- "data.frame"
  out
}
