#' Annotate probes by their genomic position
#'
#' Places every probe in the exons, introns, gene bodies, promoter windows
#' and flanks of the transcripts of an annotation and returns one row per
#' probe.
#'
#' @section Coordinates:
#' Probe and annotation coordinates are 1-based and closed, as in GTF files
#' and Bioconductor: a probe from `start` to `end` covers both bases.
#' Boundaries are exact: a probe whose last base is an exon's first base is
#' in that exon. The reported `start` and `end` are the transcript's own
#' first and last base.
#'
#' @section Rules:
#' `rule` says when a probe hits a region (an exon, an intron, a window):
#' * "ends" (the default): when its first base or its last base lies in it,
#'   each end tested by itself. Inside a transcript the exons and the gaps
#'   between them are walked in list order and the first region that either
#'   end lies in decides; a probe in the transcript that no earlier region
#'   holds is reported in the last exon.
#' * "overlap": when any of its bases lies in it (as
#'   `GenomicRanges::findOverlaps()` sees it). Inside a transcript the first
#'   listed exon the probe overlaps gives "exon"; a probe that overlaps no
#'   exon is "intron" ("0" when its bases in the transcript all lie before
#'   the first exon, "k" otherwise). The windows are tested in the same
#'   order of precedence. With style "exon-only" the exons are overlapped at
#'   their spliced positions, and a probe past their total length is "gene".
#'
#' The rules part where a probe crosses an exon boundary. For a transcript
#' with exons at 1000-1099, 1500-1599 and 2000-2099:
#'
#' | probe | case | "ends" | "overlap" |
#' |---|---|---|---|
#' | 1450-1550 | left end in the intron, right end in exon 2 | intron "k" | exon 2 |
#' | 1550-1650 | left end in exon 2, right end in the intron | exon 2 | exon 2 |
#' | 1450-1650 | covers exon 2, both ends in the introns | intron "k" | exon 2 |
#'
#' With "overlap" the exon calls are those of `findOverlaps()` on the exons.
#'
#' What the end-point rule costs depends on where the probes lie. On a
#' million 50-base probes placed uniformly on the mm10 chromosomes, 9.3% of
#' those that overlap an exon (3,269 of 35,269) are not called "exon" by
#' "ends"; on a set where a third of the probes start inside an exon it is
#' 1.3% (5,203 of 395,228) (`bench/rules.R`). The default suits probes
#' designed to lie within one exon or intron (array probes, short oligos),
#' whose ends say where they are. Choose `rule = "overlap"` when any overlap
#' should count: peaks, reads or other regions placed without regard to
#' exon boundaries, regions longer than a short exon, or a comparison with
#' tools built on `findOverlaps()`. It takes about the same time.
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
#'   promoter)` defines it), or, with `promoter = c(up, down)`, from `up`
#'   bases upstream of the TSS to `down` bases downstream of it, in
#'   transcript direction (`promoters(x, upstream = up, downstream = down)`;
#'   ChIPseeker's `tssRegion = c(-up, down)`);
#' * "extended": within `flank` bases of either transcript end.
#'
#' The search window gates the other two: when `promoter` exceeds
#' `upstream`, or `flank` exceeds `upstream` or `downstream`, the outer part
#' of that window can never be hit, and one warning names the arguments.
#'
#' A probe that hits no transcript is "intragenic", with NA in `entrezid`,
#' `txname`, `locnum`, `start` and `end` and empty gene columns (`""`, as
#' the engine leaves them; a file written by [annotateFile()] holds "NA" and
#' empty fields). Introns between two exons have the `locnum` "k"; the engine
#' walks a transcript's exons in ascending genomic order, whatever the
#' strand.
#'
#' @section Styles:
#' * "exon-intron": exons and introns at their genomic positions.
#' * "gene": gene level only; a probe in the transcript body is "gene".
#' * "exon-only": exons joined end to end from the transcript start, with no
#'   introns: exon k covers the positions from the transcript's first base
#'   plus the lengths of the exons before it. Here the exons are laid in
#'   ascending genomic order on either strand, the order in which positions
#'   on the genome run, so on the plus strand the layout is that of the
#'   spliced transcript and on the minus strand its mirror image.
#'   [annotateByAlignment()] lays them 5' to 3' instead, because its
#'   positions count from the transcript's 5' end; the two styles name the
#'   same exons only on the plus strand.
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
#' A probe without any hit has NA in the location columns and empty (`""`)
#' gene columns.
#'
#' @section Nearest TSS:
#' With `nearest = TRUE` the result gains three columns for every probe,
#' whatever it hits and under either rule: `nearest_gene` and
#' `nearest_txname`, the gene and the transcript (on the probe's chromosome,
#' and strand when `strandSpecific = TRUE`) whose TSS is closest to any base
#' of the probe, and `distance_to_tss`, an integer: the bases from the TSS to
#' the nearest base of the probe, negative when the probe lies upstream of
#' the TSS, positive downstream, 0 when the probe covers it, as ChIPseeker's
#' `distanceToTSS`. The TSS is a transcript's first base on the "+" strand
#' and its last base otherwise. Ties go to the transcript listed first in
#' `annotation$transcripts` (sorted by chromosome, start, end and name). A
#' probe on a chromosome without transcripts has NA in all three. In the
#' per-hit forms every row of a probe repeats its three values.
#'
#' @section Per-hit result:
#' With `as = "hits"`, a data frame of one row per probe and transcript hit:
#' probes in input order and, within a probe, hits in the order of its
#' per-probe cells, the transcripts of a merged location on rows of their
#' own in their "," order. Columns: `probe` (integer, the probe's row in
#' `probes`), `probename`, `gene_id`, `txname`, `loctype` (a factor with
#' levels exon, intron, gene, promotor, extended, intragenic), `locnum` (the
#' exon id, "0" or "k" for an intron, NA otherwise), `tx_start` and `tx_end`
#' (integers: the transcript's own first and last base), `tx_strand`,
#' `feature_rank` and `feature_count` (integers, see Ranks), three columns
#' of context (see Coding context): `tx_region`, `flank_side` and
#' `tx_type`, then the annotation's gene columns (NA for a gene the gene
#' table lacks), then the nearest-TSS columns when `nearest = TRUE`. A
#' probe without a hit keeps one row: "intragenic", NA elsewhere. Every
#' column is made in the call; the texts are the annotation's own strings,
#' gathered by the rows of the transcripts, exons and genes each hit names.
#' With `strings = "factor"` the text columns are factors instead, whose
#' levels are the annotation's own (distinct) strings, so that no string is
#' written per row: for millions of hits that is several times faster and
#' smaller. `probename` is then a factor whose levels are the probe IDs in
#' input order when they are distinct (a character column when they are
#' not). `as.character()` of each column gives the default frame's column.
#'
#' @section Region sets:
#' `regions` adds, for every probe, whether and which regions of each named
#' set it hits: enhancers, CpG islands, peaks of another experiment, any
#' BED. A set is a `GRanges`, a data frame with columns `chr`, `start` and
#' `end` (1-based, closed; or BED's `chrom`, 0-based `chromStart` and
#' `chromEnd`), optionally `strand` and `ID` or `name`, or the path of a
#' file that [readProbes()] reads (BED, GFF3, GTF, a table), read once per
#' call. Each set `name` gives two columns after the others:
#' * `<name>`: logical, `TRUE` when the probe hits at least one of the
#'   set's regions, `FALSE` otherwise (never NA);
#' * `<name>_ids`: the hit regions' ids in the set's order, joined by the
#'   second separator (";"), NA when none. A region's id is its name (the
#'   `GRanges`' names, the `ID` or `name` column, BED's name field), else
#'   `chr:start-end`.
#'
#' A region hit follows `rule`: with "ends" a probe hits a region when its
#' first or its last base lies in it, as it hits the windows of a
#' transcript; with "overlap" when any of its bases does, as
#' `GenomicRanges::findOverlaps()` has it. Regions are unstranded unless
#' the set gives strands: a region on "+" or "-" is hit only by probes on
#' that strand or on `"*"`, a region on `"*"` by every probe (again as
#' `findOverlaps()`), whatever `strandSpecific` says. The chromosome names
#' are compared as given; a probe on a chromosome the set lacks hits none of
#' its regions. The per-hit forms repeat each probe's two values on every
#' row of the probe. A BED line of no bases (`chromStart` equal to
#' `chromEnd`) is the two bases either side of its point, as in
#' [readProbes()]; a data frame or `GRanges` region must hold a base.
#'
#' @section Ranks:
#' In the per-hit forms, `feature_rank` and `feature_count` say which exon
#' or intron of its transcript a hit lies in, counted in transcript
#' direction from the 5' end on both strands, as GTF files number exons
#' (`exon_number`) and ChIPseeker reports "exon 2 of 14": an "exon" hit is
#' exon `feature_rank` of `feature_count` (the transcript's exons); an
#' "intron" hit between two exons (`locnum` "k") is intron `feature_rank`
#' of `feature_count` (the exons less one). On the minus strand the exon
#' with the highest coordinates is exon 1 and the intron below it intron 1;
#' every strand other than "+" counts so, as for the windows. The intron
#' is the one the rule found: by "ends" the first gap, in the walk, that
#' holds an end of the probe; by "overlap" the gap the probe's bases lie
#' in. The stretch between the transcript's start and its first exon
#' (`locnum` "0") is no intron between exons: its `feature_rank` is NA and
#' `feature_count` the transcript's intron count. Other types have NA in
#' both. With style "exon-only" an exon's rank is the same exon's rank.
#'
#' @section Coding context:
#' The per-hit rows carry, for every hit:
#' * `tx_region`, for "exon" hits: the parts of the transcript that the
#'   probe's bases in the hit exon fall in, a factor with the levels "5'UTR",
#'   "CDS", "3'UTR", "non-coding" (a transcript without CDS) and, for a
#'   probe whose bases lie in more than one part, the parts joined by "+" in
#'   transcript order: "5'UTR+CDS", "CDS+3'UTR", "5'UTR+CDS+3'UTR". So
#'   `tx_region == "CDS"` keeps the probes wholly in the CDS, and
#'   `grepl("CDS", tx_region)` those that touch it; one column tabulates
#'   with `table()`. The CDS is that of the annotation (`cds_start`,
#'   `cds_end` of `annotation$transcripts`, stop codon included; see
#'   [readAnnotation()] and [makeAnnotation()]); 5' and 3' follow the
#'   transcript's strand (a strand other than "+" counts as "-", as for the
#'   windows). NA for other location types, for every row when the
#'   annotation has no coding bounds (its coding context is unknown: an
#'   older saved annotation, or tables without them), and for a probe with
#'   no base in the hit exon (the end-point rule reports a probe past the
#'   last exon, inside the transcript, in that exon). With style
#'   "exon-only" the probe's bases are those it covers in the exon laid out
#'   end to end. For alignments ([annotateByAlignment()]) they are the
#'   transcript positions from the hit's `tx_pos` to the end the engine
#'   tests (`probeLength`); with `probeLength = "sequence"` the probes'
#'   lengths are not known in R and `tx_region` is NA.
#' * `flank_side`, for "extended" hits: "upstream" when the probe lies before
#'   the transcript's 5' end, "downstream" when after its 3' end (the side
#'   of the probe's first base; for an alignment, before the transcript's
#'   first base or after its end). NA otherwise.
#' * `tx_type`: the transcript's biotype (`tx_type` of
#'   `annotation$transcripts`, from the GTF's `transcript_biotype` or
#'   `transcript_type`, the GFF3's `biotype`, an EnsDb's `tx_biotype`), NA
#'   where the source has none; a factor with `strings = "factor"`.
#'
#' The per-probe result gains `tx_region` only with `codingContext = TRUE`:
#' one cell per probe, the parts of each location joined as the other cells
#' are (the transcripts of a location by the first separator, the locations
#' by the second), an empty field for a location that is not an exon, NA
#' for a probe without hits. It takes a second run of the engine.
#'
#' @section Best row:
#' With `as = "best"`, a data frame of one row per probe in input order
#' (class `vantrel_best`): of all the probe's hits, the one of the best
#' class by `priority`, described whole. The classes are those of the
#' per-hit rows, made finer:
#' * an "exon" hit is "5'UTR", "CDS" or "3'UTR" by its `tx_region` (a hit
#'   whose bases lie in several parts takes the best listed of them); a hit
#'   in a non-coding exon, an exon of unknown coding context, or whose
#'   parts `priority` does not list, is "exon";
#' * "intron" (between two exons or before the first), "gene";
#' * "promotor", or with `promoterBins = c(1000, 2000, 3000)` its bins by
#'   the distance from that transcript's TSS: "promotor (<=1kb)",
#'   "promotor (1-2kb)", "promotor (2-3kb)", and "promotor (>3kb)" when the
#'   promoter window reaches farther; the bins rank nearest first;
#' * "upstream" and "downstream": an "extended" hit by its `flank_side`;
#' * the name of a region set of `regions`, for a probe that hits it;
#' * "intragenic": none of these (no hit, or only hits of classes that
#'   `priority` leaves out).
#'
#' `priority` lists the classes that count, best first: "promotor" (or
#' "promoter") stands for all its bins, "extended" for "upstream" then
#' "downstream"; a class it leaves out does not count. Presets:
#' * "engine" (the default): `c("exon", "intron", "gene", "promotor",
#'   "extended")`, the order in which [summary()] counts the per-probe
#'   result, so the best row's `loctype` is the type `summary()` counts the
#'   probe under;
#' * "peaks": `c("promotor", "5'UTR", "3'UTR", "exon", "intron", "gene",
#'   "downstream")`, the order peak annotators use (ChIPseeker's default
#'   `genomicAnnotationPriority`): a CDS hit is an "exon", and a probe
#'   only upstream of genes beyond the promoter is "intragenic".
#'
#' Among hits of the best class, the one whose transcript's TSS lies
#' nearest the probe wins (the smallest `abs(tss_distance)`), then the
#' transcript listed first in `annotation$transcripts`.
#' A region set listed above a probe's best hit gives the row its class,
#' with NA in the hit columns.
#'
#' Columns: `probename`, the probe's own `chr`, `start`, `end` and
#' `strand` (whatever `anchor` annotated), `annotation` (one text:
#' "Promoter", "Promoter (<=1kb)", "5' UTR", "3' UTR",
#' "CDS (tx/gene, exon 2 of 5)", "Exon (tx/gene, exon 1 of 3)",
#' "Intron (tx/gene, intron 2 of 5)", "Gene body (tx/gene)",
#' "Upstream (<=10kb)", "Downstream (<=10kb)" with the `flank` reach,
#' "name (ids)" for a region set, "Intergenic" for none), `class` (a factor
#' whose levels are the priority's classes), then the chosen hit's
#' `loctype`, `locnum`, `tx_region`, `feature_rank`, `feature_count`,
#' `flank_side`, `gene_id`, the annotation's gene columns, `txname`,
#' `tx_strand`, `tx_start`, `tx_end`, `tx_type` and `tss_distance` (the
#' signed distance from that transcript's TSS to the probe, as
#' `distance_to_tss` is signed), NA where the row has no hit; the region
#' sets' two columns; with `nearest = TRUE` `nearest_gene`,
#' `nearest_txname`, `distance_to_tss` and the nearest gene's gene columns
#' (`nearest_SYMBOL`, ...). Exons and introns are numbered 5' to 3' on both
#' strands (see Ranks). `summary()` counts the rows by class,
#' [plotLocations()] draws those counts, [plotDistanceToTSS()] the
#' distances, and [geneList()] gives the genes of chosen classes.
#' `as = "bestGRanges"` gives the same rows as a `GRanges` of the probes.
#' The per-probe and per-hit forms do not depend on `priority`.
#'
#' @section Anchor:
#' `anchor` says which bases of each probe are annotated: "interval" (the
#' default) the whole probe, "centre" its middle base (the lower of the two
#' middle bases of an even width), as HOMER annotates a peak, "summit"
#' the base `start + peak`, where `peak` is a column of `probes` (as
#' narrowPeak's tenth field gives it: the summit's offset from the start;
#' -1, no summit, takes the centre). Every form reports the probe's own
#' start and end; the positions tested, the nearest TSS, the region sets
#' and [locationEnrichment()] follow the anchor.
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
#'   optionally `strand` (`"+"`, `"-"` or `"*"`), or a GenomicRanges `GRanges`
#'   whose names (or `ID` or `name` metadata column) are the probe IDs; a
#'   range without one (as `rtracklayer::import()` gives for a BED file
#'   without names) is called `chr:start-end`, as in [readProbes()]. Factor or
#'   numeric IDs and chromosomes are taken as text. IDs and chromosome names
#'   must be UTF-8 text (or marked latin1, or in the session's own encoding,
#'   which are converted), and no ID may hold the cell separator (the second
#'   of `separators`), so that a cell of several values stays unambiguous;
#'   as in [readProbes()], either is an error naming the row.
#' @param annotation an annotation from [readAnnotation()],
#'   [makeAnnotation()] or [annotationFromTxDb()].
#' @param style "exon-intron", "gene" or "exon-only".
#' @param promoter half-width in bases of the promoter window around the
#'   TSS, or two numbers `c(upstream, downstream)`: the bases it reaches
#'   upstream of the TSS and downstream of it, in transcript direction.
#' @param flank bases added to both transcript ends for the "extended" window.
#' @param upstream,downstream reach in bases of the search window before the
#'   TSS and after the transcript's 3' end.
#' @param strandSpecific `TRUE` to let a probe hit only transcripts on its own
#'   strand; every probe then needs a strand "+" or "-" (anything else is an
#'   error), and transcripts of strand `"*"` are hit by none.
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
#'   * "best": one row per probe, its best hit (see Best row);
#'   * "bestGRanges": the same rows as a `GRanges` of the probes.
#'
#'   The GRanges forms need GenomicRanges.
#' @param seqlevelsStyle "asis" to use the probes' chromosome names as
#'   given, "auto" to add or drop a "chr" prefix where that makes them match
#'   the annotation.
#' @param verbose `TRUE` to print the engine's progress lines.
#' @param rule "ends" to test a probe's first and last base each by itself,
#'   "overlap" to let any of its bases hit a region (see the section Rules).
#' @param nearest `TRUE` to add each probe's nearest transcription start site
#'   (see the section Nearest TSS).
#' @param strings For the per-hit forms: "character" (the default) for
#'   character text columns, "factor" for factor columns whose levels are
#'   the annotation's own strings (see Per-hit result). Ignored otherwise.
#' @param regions `NULL`, or a named list of region sets, each a `GRanges`,
#'   a data frame or the path of a BED file (see the section Region sets):
#'   `list(enhancers = "enhancers.bed", cpg = cpg_islands)`.
#' @param codingContext `TRUE` to add the per-probe column `tx_region`
#'   (see Coding context); the annotation needs coding bounds. The per-hit
#'   forms always carry it.
#' @param priority With `as = "best"`: a preset, "engine" or "peaks", or
#'   the location classes in order, best first (see Best row).
#' @param promoterBins With `as = "best"`: `NULL`, or increasing distances
#'   from the TSS in bases that split the promoter class into bins, e.g.
#'   `c(1000, 2000, 3000)`.
#' @param anchor "interval", "centre" (or "center") or "summit": the bases
#'   annotated (see Anchor).
#' @return A data frame (of class `vantrel_result`, which [summary()] knows);
#'   with `as = "hits"` a data frame of class `vantrel_hits`; a `GRanges`
#'   for the GRanges forms. The cells of its character columns
#'   are made when first read; the columns act as ordinary character vectors,
#'   and reading one through costs about what making it in the call would.
#' @seealso [summary.vantrel_result()], [plotLocations()], [readAnnotation()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
#' ann <- readAnnotation(gtf)
#' res <- annotateByLocation(probes, ann)
#' head(res)
#' summary(res)
#'
#' # Region sets: which probes lie in these (made-up) enhancers, by any
#' # overlap.
#' enhancers <- data.frame(chr = c("1", "1", "3"), start = c(16029900, 16030010, 170582900),
#'                         end = c(16030100, 16030200, 170583010),
#'                         name = c("enh1", "enh2", "enh3"))
#' in_enh <- annotateByLocation(probes, ann, rule = "overlap",
#'                              regions = list(enhancers = enhancers))
#' in_enh[in_enh$enhancers, c("probename", "loctype", "enhancers", "enhancers_ids")]
#' @export
annotateByLocation <- function(probes, annotation,
                               style = c("exon-intron", "gene", "exon-only"),
                               promoter = 2000L, flank = 10000L,
                               upstream = 10000L, downstream = 10000L,
                               strandSpecific = FALSE, separators = c(",", ";"),
                               as = c("data.frame", "GRanges", "hits", "hitsGRanges", "best",
                                      "bestGRanges"),
                               seqlevelsStyle = c("asis", "auto"),
                               verbose = FALSE, rule = c("ends", "overlap"),
                               nearest = FALSE, strings = c("character", "factor"),
                               regions = NULL, codingContext = FALSE,
                               priority = "engine", promoterBins = NULL,
                               anchor = c("interval", "centre", "summit")) {
  check_separators(separators)
  p_own <- check_probes(probes, separators[[2L]])
  if (identical(anchor, "center")) anchor <- "centre"
  anchor <- pick_option(anchor, c("interval", "centre", "summit"), "anchor")
  p <- anchor_positions(probes, p_own, anchor)
  check_annotation(annotation)
  style <- pick_option(style, names(mapping_styles), "style")
  rule <- pick_option(rule, c("ends", "overlap"), "rule")
  as <- pick_option(as, c("data.frame", "GRanges", "hits", "hitsGRanges", "best", "bestGRanges"),
                    "as")
  strings <- pick_option(strings, c("character", "factor"), "strings")
  seqlevelsStyle <- pick_option(seqlevelsStyle, c("asis", "auto"), "seqlevelsStyle")
  promoter <- check_promoter(promoter)
  # A fifth region value, the promoter's reach downstream of the TSS, only
  # when it differs from the upstream one: a single number runs as before.
  windows <- c(promoter[[1L]], check_count(flank, "flank"),
               check_count(upstream, "upstream"), check_count(downstream, "downstream"),
               if (promoter[[2L]] != promoter[[1L]]) promoter[[2L]])
  warn_unreachable_windows(windows[1], windows[2], windows[3], windows[4])
  check_flag(strandSpecific, "strandSpecific")
  check_flag(verbose, "verbose")
  check_flag(nearest, "nearest")
  check_flag(codingContext, "codingContext")
  check_separators(separators)
  if (as %in% c("GRanges", "hitsGRanges", "bestGRanges")) {
    need_package("GenomicRanges", "return a GRanges")
  }
  best <- as %in% c("best", "bestGRanges")
  hits <- as %in% c("hits", "hitsGRanges") || best
  region_sets <- check_region_sets(regions, separators[[2L]])
  prio <- best_priority(priority, check_promoter_bins(promoterBins),
                        if (best) names(region_sets) else character(), max(unlist(promoter)))

  # Nearly always every probe's chromosome is one of the annotation's: one
  # match() tells, and then it also tells which probes to keep.
  all_known <- !anyNA(match(p$chr, annotation$groups$group))
  chr <- if (all_known) p$chr else match_chromosomes(p$chr, annotation$groups$group, seqlevelsStyle)
  if (strandSpecific) {
    bad <- !p$strand %in% c("+", "-")
    if (any(bad)) {
      abort("`strandSpecific = TRUE` needs every probe on strand \"+\" or \"-\"; ",
            sum(bad), " probe(s) are not (row(s) ", rows_text(bad), ")")
    }
    reference <- stranded_annotation(engine_annotation(annotation))
    group <- paste0(chr, ":", p$strand, recycle0 = TRUE)
  } else {
    reference <- engine_annotation(annotation)
    group <- chr
  }
  # A probe whose group the reference lacks (an unknown chromosome, or a
  # strand without transcripts) has nothing to hit: it is left out of the
  # engine run and given the row of a probe without mappings.
  group <- enc2utf8(group)
  # The logical vector is made only when some probe is left out (a million
  # probes make every temporary 4 MB or more).
  keep <- TRUE
  if (strandSpecific || !all_known) {
    k <- match(group, reference$groups$group)
    if (anyNA(k) || anyNA(chr)) keep <- !is.na(chr) & !is.na(k)
  }
  pos <- probe_to_engine(p$start, p$end)
  input <- plain_frame(ID = p$ID, chr = p$chr, strand = p$strand,
                       start = pos$start, end = pos$end, txGroup = group)
  if (!all(keep)) {
    input <- input[keep, , drop = FALSE]
  }
  if (codingContext && !hits && is.null(reference$transcripts$cds_start)) {
    abort("`codingContext = TRUE` needs the coding bounds of the transcripts, and ",
          "`annotation` has none (columns cds_start, cds_end): read it from a GTF or GFF3 ",
          "file with CDS lines, or give them to makeAnnotation()")
  }
  run_on <- function(input, per_hit = hits) {
    engine_report(engine_location(input, reference, style_code(style), windows,
                                       separators = separators, verbose = verbose,
                                       endShift = end_shift_from_engine(),
                                       lazyCells = !per_hit, hits = per_hit, hitCodes = per_hit,
                                       report = TRUE, clampWindows = TRUE,
                                       overlap = rule == "overlap",
                                       nearest = nearest))
  }
  run <- run_on(input)
  unknown <- run$report$unknownGroups
  if (length(unknown)) {
    # Groups R matched but the engine did not: their probes get the row of
    # a probe on a missing chromosome, with the same counted warning, and
    # the others a run of their own.
    lost <- input$txGroup %in% unknown
    lost_chr <- unique(input$chr[lost])
    warning(sprintf("`probes` has %s probe(s) on %d chromosome(s) that `annotation` lacks (%s); they are reported as intragenic",
                    big(sum(lost)), length(lost_chr), examples_text(lost_chr)),
            call. = FALSE)
    if (length(keep) == 1L) keep <- rep(TRUE, nrow(p))
    keep[keep] <- !lost
    input <- input[!lost, , drop = FALSE]
    run <- run_on(input)
  }
  res <- run$result
  context <- if (hits || codingContext) {
    hit_context(reference, reference$exonLists, style, p$start, p$end)
  }
  # What locationEnrichment() needs to place the same probes by chance.
  record <- call_record(p, style, rule, windows, strandSpecific, separators, chr)
  if (best) {
    record$best <- list(priority = priority, promoterBins = prio$bins, regions = region_sets,
                        classes = prio$classes)
  }
  in_regions <- region_hits(region_sets, p, rule, separators[[2L]])
  if (best) {
    h <- best_location_hits(res, keep,
                            hit_place_location(reference, pos$start, pos$end, rule == "overlap"),
                            context, strings)
    out <- best_frame(h, p$ID, list(chr = p_own$chr, start = p_own$start, end = p_own$end,
                                    strand = p_own$strand),
                      p$start, p$end, TRUE, prio, in_regions, windows[[2L]], strings)
    if (as == "bestGRanges") {
      cols <- unclass_best(out)[setdiff(names(out), c("probename", "chr", "start", "end",
                                                      "strand"))]
      gr <- probes_granges_with(probes, p_own, cols)
      S4Vectors::metadata(gr)$priority <- prio$classes
      return(with_call_record(gr, record))
    }
    return(with_call_record(out, record))
  }
  if (hits) {
    out <- hits_frame(res, keep, p$ID, strings,
                      distinct_names = isTRUE(attr(p, "distinct_ids")) && !anyNA(p$ID),
                      place = hit_place_location(reference, pos$start, pos$end,
                                                 rule == "overlap"),
                      context = context)
    out <- add_region_columns(out, in_regions, rows = out$probe)
    if (as == "hitsGRanges") {
      cols <- unclass(out)[setdiff(names(out), "probename")]
      return(with_call_record(probes_granges_with(probes, p_own, cols, rows = out$probe), record))
    }
    return(with_call_record(out, record))
  }
  if (!all(keep)) {
    res <- widen_result(res, keep, p$ID)
  }
  out <- result_frame(res, separators)
  if (codingContext) {
    out[["tx_region"]] <- probe_coding_cells(run_on(input, per_hit = TRUE)$result, keep,
                                             context, separators)
  }
  out <- add_region_columns(out, in_regions)
  if (as == "GRanges") {
    return(with_call_record(result_granges(probes, p_own, out), record))
  }
  with_call_record(out, record)
}

# Chromosome names of the probes as the annotation spells them; NA for a
# chromosome the annotation lacks, with one warning for all of them.
match_chromosomes <- function(chr, known, style) {
  if (!anyNA(match(chr, known))) {
    return(chr)
  }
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
  warn_lost_chromosomes(sum(lost), miss, fixable, known)
  chr[lost] <- NA_character_
  chr
}

# The warning for `lost` probes on the chromosomes `miss` that the
# annotation lacks; `fixable` tells which of them differ from the
# annotation's names only by a "chr" prefix.
warn_lost_chromosomes <- function(lost, miss, fixable, known) {
  hint <- if (all(fixable)) {
    paste0("; the names differ from the annotation's only by a \"chr\" prefix: ",
           "use seqlevelsStyle = \"auto\"")
  } else if (any(fixable)) {
    paste0("; some differ from the annotation's only by a \"chr\" prefix (",
           examples_text(miss[fixable]), "): seqlevelsStyle = \"auto\" fixes those")
  } else {
    paste0("; the annotation has ", examples_text(known, 5L))
  }
  warning(sprintf("`probes` has %s probe(s) on %d chromosome(s) that `annotation` lacks (%s); they are reported as intragenic%s",
                  big(lost), length(miss), examples_text(miss), hint),
          call. = FALSE)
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
