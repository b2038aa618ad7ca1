#' Annotate probes from an aligner's output against transcript sequences
#'
#' Reads the probe names of a probe FASTA file and the hits of an alignment
#' file written by an aligner against transcript (cDNA) sequences, places
#' every usable hit on the transcript it names, and returns one row per probe
#' of the FASTA, in file order.
#'
#' A hit at position p of a transcript's sequence (counted from 0 after the
#' format's offset) is placed at txStart + p, where txStart is the
#' transcript's lowest genomic base. That is a position in spliced
#' coordinates, measured along the transcript's exons, not a genomic one, so
#' the styles mean this for alignments:
#'
#' * `"exon-only"` (the default) lays the transcript's exons end to end from
#'   txStart, in transcript order (5' to 3'; for a minus-strand transcript
#'   its highest exon first), and names the exon that holds the probe. This
#'   is the style that names the right exon on both strands, also for a probe
#'   past an intron. A probe across an exon junction is reported in the
#'   exon before the junction; a probe that hangs over the transcript's end
#'   is reported in its last exon.
#' * `"gene"` reports `"gene"` for every probe on a transcript, without
#'   exons: enough when only the gene matters.
#' * `"exon-intron"` treats txStart + p as a genomic position. That is right
#'   only for transcripts of a single exon on the plus strand, or for
#'   sequences that keep their introns; otherwise exons and introns come out
#'   wrong.
#'
#' @section Probe length:
#' A probe hits a location when its start or its end lies in it, and every
#' style tests the start first: the first exon, intron or window of the
#' transcript that holds the start decides. The probe's length therefore
#' matters only where the start lies in none of them and the end does. A
#' probe across an exon junction is reported in the exon that holds its
#' start, whether `probeLength` is 20 or the probe's own 50 bases: in style
#' "exon-only" its end may lie in the next exon, but the start is found
#' first. Where the start lies before the transcript (an offset that moves
#' it upstream, a hit that begins before the sequence), a 20-base reach
#' leaves the end in the promoter window while a 50-mer's own length
#' (`probeLength = "sequence"`, end 49 bases after the start) reaches the
#' first exon, which then takes precedence.
#'
#' @section Per-hit facts:
#' With `as = "hits"`, three more columns say what the aligner said of each
#' hit, where the format carries it (NA elsewhere): `hit_strand` ("+": the
#' probe aligned sense to the transcript, "-": antisense), `mismatches` and
#' `tx_pos` (1-based position of the alignment in the transcript). SAM
#' (also from bowtie2 and bwa) gives them by FLAG bit 16, the `NM:i:` tag and
#' POS; bowtie's text output by its strand column and mismatch descriptors;
#' BLAST tabular by its mismatch column (and the strand by the order of
#' `sstart` and `send`, in a layout that holds both; see
#' [alignmentFormat()]).
#'
#' `feature_rank` and `feature_count` follow, as in [annotateByLocation()]
#' (see its section Ranks): the exon a hit is reported in is exon k of n
#' counted from the transcript's 5' end, which in style "exon-only" is
#' the k-th exon laid end to end from the start of the transcript's
#' sequence, on either strand, the number GTF's `exon_number` gives it.
#'
#' @section Genomic place:
#' With `as = "hits"` every hit also gets its place on the genome, mapped
#' through the exons of its transcript as `GenomicFeatures::mapFromTranscripts()`
#' maps a range of transcript positions: `chr` (the transcript's),
#' `genome_start` and `genome_end` (1-based, the outer bounds of the
#' probe's bases), `genome_strand` (the transcript's strand for a hit
#' aligned sense to it, the other strand for an antisense one; NA when the
#' format does not give the hit's strand or the transcript has none) and
#' `spans_junction` (`TRUE` when the bases lie in more than one exon, so
#' that the bases between `genome_start` and `genome_end` include an
#' intron). The bases mapped are the alignment's own, whatever
#' `probeLength` the location was found with: for SAM, BAM and CRAM those
#' its CIGAR covers on the transcript from POS on (its M, D, N, = and X
#' operations), for layouts without a CIGAR (bowtie's text, BLAST) the
#' probe's own sequence length from the FASTA, from `tx_pos` on. So a 20-mer
#' that ends on an exon's last base does not span the junction, and a gapped
#' alignment is placed as `mapFromTranscripts()` places its aligned span. A
#' hit with a base before the transcript's first position or past its last
#' (an offset, an overhang), on a transcript without exons, or of a probe
#' whose FASTA entry holds no bases (and a CIGAR of `*`), has NA in
#' `genome_start`, `genome_end` and `spans_junction`, as
#' `mapFromTranscripts()` maps nothing there.
#'
#' The per-hit rows also carry `tx_region`, `flank_side` and `tx_type`, as
#' in [annotateByLocation()] (section "Coding context"): `tx_region` names
#' the coding parts that the probe's bases in the hit exon fall in, its
#' bases being the transcript positions from `tx_pos` to the end the engine
#' tests, `probeLength` bases further; bases of that reach in other exons
#' do not count (NA with `probeLength = "sequence"`).
#'
#' Both files are read once (twice by the per-probe form with region sets
#' or the coding context; see "Region sets"). The function then says, in
#' one warning each, how many of the alignment lines that pass the format's filter name
#' transcripts that the annotation lacks (these lines are passed over) and
#' which probes the lines name that the FASTA lacks, with examples and a
#' hint when the names differ only by a version suffix, are `|`-joined FASTA
#' headers, or are bowtie's full-header read names. Lines that begin with
#' the format's `skip` text (SAM headers, BLAST comments) are passed over
#' unread. A SAM, BAM or CRAM record flagged unmapped (FLAG bit 0x4) is no
#' hit, whatever its RNAME and POS say, and is not counted.
#'
#' Input that cannot be right is an error rather than a result of unplaced
#' probes: a probe file that holds no FASTA header line (the message says
#' what it looks like, such as a SAM file given as `probes`; an empty file
#' holds no probes and gives no rows), SAM lines (header lines such as `@HD`,
#' or records of 11 or more fields with a CIGAR) read with a format that does
#' not read SAM's columns, such as `"bowtie"` (use `"sam"`), and an alignment
#' file none of whose lines that pass the filter names a transcript of
#' `annotation` (the message names a few of each side's names).
#' A line longer than 16 MB in either file is an error that names the file
#' and the line, and so is a file that begins with binary data (a BAM file
#' must first become SAM through `samtools view`): neither is the text an
#' aligner writes.
#'
#' Either file may be compressed with gzip (known by its first bytes, so the
#' name need not end in `.gz`) or be a named pipe: each is read once, from
#' start to end, while the probes are annotated (a pipe is first copied to
#' a temporary file when a second run needs it).
#'
#' @section Region sets:
#' `regions` (as in [annotateByLocation()], section "Region sets": a named
#' list of `GRanges`, data frames or BED files) adds the columns `<name>`
#' and `<name>_ids` for each set. A hit is tested by the genomic bases it
#' aligned: `genome_start` to `genome_end` on its transcript's chromosome,
#' less the introns between them for a hit that spans a junction, and any
#' of those bases in a region hits it (the "overlap" rule, as
#' `GenomicRanges::findOverlaps()` has it for the hit's exon pieces); a
#' stranded region is hit only by hits on its strand by `genome_strand`
#' (a hit whose strand is NA counts as `"*"`). A hit without a genomic
#' place (NA `genome_start`) hits no region. With `as = "hits"` each row
#' has its own hit's regions; the per-probe row and the best row have
#' those of all the probe's hits: `TRUE` when any of them hits the set,
#' the ids in the order first met along the probe's hits, each once,
#' joined by the second separator. With `as = "best"` a set's name may
#' be listed in `priority`. The per-probe form takes the hits from a second
#' run over the files (a pipe is copied to a temporary file first).
#'
#' With `codingContext = TRUE` the per-probe result gains `tx_region`, one
#' cell per probe, as [annotateByLocation()] gives it (section "Coding
#' context"), from the same second run; it needs an annotation with coding
#' bounds and a whole-number `probeLength`. The per-hit forms always carry
#' `tx_region`.
#'
#' @section Threads:
#' With `threads = n` above 1, `n` worker threads take the alignment file in
#' stretches of about 4 MB of whole lines: each reads its own stretch of a
#' plain file, and cuts, looks up and classifies its lines (the workers use
#' no R functions); a gzip file or a pipe is instead read into such blocks
#' by this R thread while the workers scan the blocks read before. The hits
#' of each stretch are added in file order, and the probes' lists of hits
#' are sorted and reduced to their distinct rows on the workers too, so the
#' result, its messages and its per-hit rows are those of `threads = 1`. A
#' plain probe file of more than two such stretches is read and indexed by
#' the workers as well (a repeated name keeps its first number, as on one
#' thread). R strings can only be made on this thread: it makes the
#' `probename` column while the workers run, and the cells not made by then
#' when they are read.
#' `bench/alignment.R` in the source package measures the stream by thread
#' count. Thread counts above the machine's cores
#' (`parallel::detectCores()`) only add waiting.
#'
#' @param probes Path of the probe FASTA file: each line starting with `>`
#'   names a probe, up to the first space.
#' @param alignments Path of the alignment file (text, plain or gzip, or BAM
#'   or CRAM; see "BAM and CRAM"), or the result of [alignProbes()] (then
#'   `format` may be left out).
#' @param annotation An annotation object, from [readAnnotation()],
#'   [makeAnnotation()] or [annotationFromTxDb()], whose transcript names are
#'   the names of the sequences the probes were aligned to.
#' @param format An [alignmentFormat()], or the name of a preset such as
#'   `"sam"` (`"bam"` and `"cram"` for BAM and CRAM files, which any SAM
#'   layout reads as well).
#' @param style `"exon-only"`, `"gene"` or `"exon-intron"`; see Details.
#' @param separators Two texts: the first joins the transcript names of one
#'   location, the second joins the locations of a probe within a cell.
#' @param as `"data.frame"` for one row per probe, or `"hits"` for one row
#'   per probe and transcript hit, probes in FASTA order, with typed columns
#'   as described under "Per-hit result" in [annotateByLocation()]; `probe`
#'   is then the probe's place in the FASTA file, counting each name once
#'   (its row in the per-probe result).
#'   With `"best"`, one row per probe: its best hit by `priority`, as
#'   described under "Best row" in [annotateByLocation()]; `chr`, `start`,
#'   `end` and `strand` are then the chosen hit's genomic place
#'   (`genome_start`, `genome_end`, `genome_strand`), NA for a probe
#'   without hits, and `tss_distance` is measured from them.
#' @param priority With `as = "best"`: the order of the location classes
#'   (see [annotateByLocation()]); alignments have exon classes ("5'UTR",
#'   "CDS", "3'UTR", "exon"), "intron" and "gene".
#' @param regions `NULL`, or a named list of region sets, each a `GRanges`,
#'   a data frame or the path of a BED file (see "Region sets").
#' @param codingContext `TRUE` to add the per-probe column `tx_region`
#'   (see "Region sets"); the per-hit forms always carry it.
#' @param probeLength How far a probe reaches from its alignment position:
#'   a whole number of bases, the probe's end then lies that many bases
#'   after its start (20 by default: every probe is placed as if it were a
#'   20-mer, whatever its length), or `"sequence"` for each probe's own
#'   length from the FASTA, its end then being its last base (a 50-mer ends
#'   49 bases after its start). See "Probe length".
#' @param threads Worker threads for the alignment lines: with more than
#'   one, that many worker threads read, cut, look up and classify stretches
#'   of whole lines, and their hits are merged in file order, so the result
#'   is the same for every number of threads. A gzip file is decompressed by
#'   this R thread alone; a BAM or CRAM file on `threads` htslib threads,
#'   its records turned into lines on the workers. 1 (the default) reads
#'   and classifies on this thread. See "Threads".
#' @param verbose If `TRUE`, the engine prints its steps.
#' @param strings With `as = "hits"`: "character" (the default) for
#'   character text columns, or "factor" for factors whose levels are the
#'   annotation's own strings (and the FASTA's probe names, when distinct),
#'   with no string written per row, as in [annotateByLocation()]. Ignored
#'   otherwise.
#' @param reference For a CRAM alignment file: the transcript FASTA it was
#'   written against, which restores its `NM` tags for the per-hit
#'   `mismatches` (see "BAM and CRAM"). `NULL` (the default) decodes no
#'   sequence; the per-probe result does not need one.
#' @return A data frame with one row per probe of `probes`, in file order,
#'   and the columns `probename`, `entrezid`, `txname`, `loctype`, `locnum`,
#'   `start`, `end` and the annotation's gene columns. `start` and `end` are
#'   the genomic first and last base of the transcripts (1-based). A probe
#'   without a usable hit has `loctype` `"intragenic"`. As with
#'   [annotateByLocation()], the cells are made when first read.
#' @seealso [alignmentFormat()], [alignProbes()]
#' @examples
#' yeast <- function(f) system.file("extdata", "yeast", f, package = "Vantrel")
#' ann <- makeAnnotation(read.delim(yeast("transcripts.tsv")))
#' # probes.sam was written by bowtie -f -v 2 -a -S --sam-nohead
#' res <- annotateByAlignment(yeast("probes.fa"), yeast("probes.sam"), ann,
#'                            format = "sam")
#' res[1:6, c("probename", "txname", "loctype", "locnum")]
#' # probes.bam holds the same records (samtools view -b): the same result
#' bam <- annotateByAlignment(yeast("probes.fa"), yeast("probes.bam"), ann,
#'                            format = "bam")
#' identical(bam, res)
#' @export
annotateByAlignment <- function(probes, alignments, annotation, format,
                                style = c("exon-only", "gene", "exon-intron"),
                                separators = c(",", ";"), as = c("data.frame", "hits", "best"),
                                probeLength = 20L, threads = 1L, verbose = FALSE,
                                strings = c("character", "factor"), reference = NULL,
                                priority = "engine", regions = NULL, codingContext = FALSE) {
  if (inherits(alignments, "vantrel_alignment")) {
    if (missing(format)) {
      format <- alignments$format
    }
    alignments <- alignments$alignments
  }
  if (missing(format)) {
    abort("`format` must be given: an alignmentFormat() or a preset name ",
          "such as \"sam\"")
  }
  probes <- check_input_file(probes, "probes")
  alignments <- check_input_file(alignments, "alignments")
  annotation <- check_annotation(annotation)
  format <- as_alignment_format(format)
  style <- pick_option(style, rev(names(mapping_styles)), "style")
  separators <- check_separators(separators)
  verbose <- check_flag(verbose, "verbose")
  as <- pick_option(as, c("data.frame", "hits", "best"), "as")
  strings <- pick_option(strings, c("character", "factor"), "strings")
  hits <- as %in% c("hits", "best")
  probeLength <- check_probe_length(probeLength)
  threads <- check_threads(threads)
  facts <- format_facts(format)
  if (!is.null(reference)) {
    reference <- indexed_reference(check_input_file(reference, "reference"))
    on.exit(unlink(attr(reference, "folder"), recursive = TRUE), add = TRUE)
  }

  region_sets <- check_region_sets(regions, separators[[2L]])
  codingContext <- check_flag(codingContext, "codingContext")
  prio <- best_priority(priority, regions = if (as == "best") names(region_sets) else character())
  # The per-probe form takes its region sets and coding parts from the hits
  # of a second run over the same files.
  extra <- !hits && (length(region_sets) || codingContext)
  if (codingContext && !hits) {
    if (is.null(annotation$transcripts$cds_start)) {
      abort("`codingContext = TRUE` needs the coding bounds of the transcripts, and ",
            "`annotation` has none (columns cds_start, cds_end): read it from a GTF or GFF3 ",
            "file with CDS lines, or give them to makeAnnotation()")
    }
    if (probeLength < 0L) {
      abort("`codingContext = TRUE` needs `probeLength` as a number of bases: with ",
            "\"sequence\" the probes' lengths are not known to the coding parts")
    }
  }
  if (extra) {
    spooled <- rereadable_files(c(probes = probes, alignments = alignments))
    if (!is.null(attr(spooled, "folder"))) {
      on.exit(unlink(attr(spooled, "folder"), recursive = TRUE), add = TRUE)
    }
    probes <- spooled[["probes"]]
    alignments <- spooled[["alignments"]]
  }

  input <- engine_alignment_input(probes, alignments, format$separators,
                                  format_numbers(format))
  # The engine hands back what it passed over as data; the trace lines are
  # its own output when `verbose` is set.
  engine_ref <- engine_annotation(annotation)
  exonLists <- exon_lists_5to3(annotation)
  run_on <- function(per_hit) {
    with_reference_named(reference, engine_report(engine_alignment(
      input, engine_ref, style_code(style), default_regions(), separators, verbose,
      exonLists = exonLists, endShift = end_shift_from_engine(),
      lazyCells = !per_hit, hits = per_hit, hitCodes = per_hit, report = TRUE,
      commentPrefix = format$skip, clampWindows = TRUE,
      strand = if (per_hit) facts$strand, mismatches = if (per_hit) facts$mismatches,
      probeLength = probeLength, threads = threads, strictPositions = TRUE,
      reference = if (!is.null(reference)) as.vector(reference),
      checkFormat = format$name, checkLayout = !sam_like_format(format),
      samFlagField = sam_flag_field(format),
      cigarField = if (per_hit) sam_cigar_field(format))))
  }
  run <- run_on(hits)
  names_seen <- if (hits) attr(run$result, "pools")$probename else run$result$probename
  report_alignment_problems(run$report, names_seen, annotation$transcripts$TXNAME)
  context <- if (hits || extra) {
    hit_context(engine_ref, exonLists, style,
                reach = if (probeLength >= 0L) probeLength else NA_integer_)
  }
  place <- hit_place_alignment(engine_ref, exonLists)
  # The hit rows with their genomic places, and the region sets' hits per
  # hit row and per probe.
  placed_hits <- function(res, strings) {
    h <- hits_frame(res, strings = strings, place = place, context = context, with_codes = TRUE)
    in_regions <- alignment_region_hits(region_sets, h, annotation, separators[[2L]])
    list(h = h, per_hit = in_regions,
         per_probe = probe_region_hits(in_regions, h$probe, length(attr(h, "pools")$probename),
                                       separators[[2L]]))
  }
  if (hits) {
    placed <- placed_hits(run$result, if (as == "best") "factor" else strings)
    h <- placed$h
    if (as == "best") {
      lo <- pmin(h$genome_start, h$genome_end)
      hi <- pmax(h$genome_start, h$genome_end)
      return(best_frame(h, attr(h, "pools")$probename, NULL, lo, hi, FALSE, prio,
                        placed$per_probe, NA, strings))
    }
    attr(h, "codes") <- NULL
    attr(h, "pools") <- NULL
    return(add_region_columns(h, placed$per_hit))
  }
  out <- result_frame(run$result, separators)
  if (extra) {
    second <- run_on(TRUE)$result
    if (codingContext) {
      out[["tx_region"]] <- probe_coding_cells(second, TRUE, context, separators)
    }
    if (length(region_sets)) {
      out <- add_region_columns(out, placed_hits(second, "factor")$per_probe)
    }
  }
  out
}

# The files `paths` (named) as paths that can be read twice: a FIFO or
# other stream is copied to a temporary folder (attribute "folder", which
# the caller removes), under its own name, which messages then show.
rereadable_files <- function(paths) {
  stream <- vapply(paths, function(p) path_kind(p) != "file", logical(1))
  if (!any(stream)) return(paths)
  folder <- tempfile("reread-")
  dir.create(folder)
  for (k in which(stream)) {
    copy <- file.path(folder, paste0(names(paths)[k], "-", basename(paths[[k]])))
    from <- file(paths[[k]], "rb", raw = TRUE)
    tryCatch(copy_stream(from, copy), finally = close(from))
    paths[[k]] <- copy
  }
  structure(paths, folder = folder)
}

# Per region set, each hit row's regions (list(hit, ids), as region_hits()
# gives them per probe). A hit is tested by the genomic bases it aligned:
# genome_start to genome_end on its transcript's chromosome, less the
# introns between for a hit across an exon junction, on genome_strand
# ("*" where that is NA); any base in a region hits it, as
# GenomicRanges::findOverlaps() has it. A hit without a genomic place (NA
# genome_start) and a probe's row without hits hit no region.
alignment_region_hits <- function(sets, h, annotation, separator) {
  if (!length(sets)) return(list())
  n <- nrow(h)
  tx <- attr(h, "codes")$tx
  start <- h$genome_start
  end <- h$genome_end
  row <- which(!is.na(tx) & !is.na(start) & !is.na(end))
  lo <- pmin(start[row], end[row])
  hi <- pmax(start[row], end[row])
  # A hit across a junction: its span cut to the exons of its transcript.
  across <- which(h$spans_junction[row] %in% TRUE)
  if (length(across)) {
    ex <- annotation$exons
    pieces <- lapply(across, function(k) {
      e <- annotation$exonLists[[tx[row[k]]]] + 1L
      s <- pmax(ex$start[e], lo[k])
      t <- pmin(ex$end[e], hi[k])
      keep <- s <= t
      list(s = s[keep], t = t[keep])
    })
    count <- rep.int(1L, length(row))
    count[across] <- vapply(pieces, function(x) length(x$s), integer(1))
    new_lo <- rep.int(lo, count)
    new_hi <- rep.int(hi, count)
    at <- cumsum(count) - count
    for (j in seq_along(across)) {
      k <- across[j]
      if (count[k]) {
        new_lo[at[k] + seq_len(count[k])] <- pieces[[j]]$s
        new_hi[at[k] + seq_len(count[k])] <- pieces[[j]]$t
      }
    }
    row <- rep.int(row, count)
    lo <- new_lo
    hi <- new_hi
  }
  strand <- as.character(h$genome_strand)[row]
  strand[is.na(strand)] <- "*"
  query <- list(chr = as.character(h$chr)[row], strand = strand, start = as.integer(lo),
                end = as.integer(hi))
  per_piece <- region_hits(sets, query, "overlap", separator)
  out <- lapply(names(sets), function(name) {
    got <- union_region_hits(per_piece[[name]], row, n, separator, sets[[name]]$id)
    got
  })
  names(out) <- names(sets)
  out
}

# The region hits of pieces `piece` (list(hit, ids)) gathered by `group`
# (indices from 1 to n, in increasing order): hit when any piece hits, the
# distinct ids in the set's order `set_ids` (for a group of one piece,
# as the piece has them); FALSE and NA for a group without pieces.
union_region_hits <- function(piece, group, n, separator, set_ids) {
  hit <- logical(n)
  ids <- rep.int(NA_character_, n)
  if (!length(group)) return(list(hit = hit, ids = ids))
  hit[group[piece$hit]] <- TRUE
  many <- group %in% group[duplicated(group)]
  one <- !many & piece$hit
  ids[group[one]] <- piece$ids[one]
  joint <- which(many & piece$hit)
  if (length(joint)) {
    parts <- split(piece$ids[joint], group[joint])
    joined <- vapply(parts, function(x) {
      v <- unique(unlist(strsplit(x, separator, fixed = TRUE), use.names = FALSE))
      paste(v[order(match(v, set_ids))], collapse = separator)
    }, character(1))
    ids[as.integer(names(joined))] <- joined
  }
  list(hit = hit, ids = ids)
}

# Per region set, each probe's regions from those of its hit rows (`probe`:
# each row's probe, 1 to n): hit when any of its hits does, the ids of its
# hits in the order first seen, each once, joined by `separator`.
probe_region_hits <- function(per_hit, probe, n, separator) {
  lapply(per_hit, function(r) {
    hit <- logical(n)
    ids <- rep.int(NA_character_, n)
    k <- which(r$hit)
    if (length(k)) {
      hit[probe[k]] <- TRUE
      parts <- split(r$ids[k], probe[k])
      joined <- vapply(parts, function(x) {
        paste(unique(unlist(strsplit(x, separator, fixed = TRUE), use.names = FALSE)),
              collapse = separator)
      }, character(1))
      ids[as.integer(names(joined))] <- joined
    }
    list(hit = hit, ids = ids)
  })
}

# A SAM preset, changed or not, or a layout with a SAM FLAG: meant for SAM
# lines, whatever fields it reads.
sam_like_format <- function(format) {
  sub(" (changed)", "", format$name, fixed = TRUE) %in% c("sam", "bowtie2", "bwa", "bam", "cram") ||
    identical(format$strandType, "flag")
}

# The 0-based field of a layout's SAM FLAG (its strand field of type
# "flag"), whose bit 0x4 marks a record unmapped; NULL when it has none.
sam_flag_field <- function(format) {
  if (identical(format$strandType, "flag")) format$strandField[1L] - 1L
}

# The 0-based field of a SAM layout's CIGAR (SAM's field 6), for a layout
# that reads SAM's columns and FLAG; NULL for any other.
sam_cigar_field <- function(format) {
  sam <- identical(format$separators, "\t") && format$probeField == 1L &&
    format$transcriptField == 3L && format$positionField == 4L && format$positionOffset == 1L
  if (sam && !is.null(sam_flag_field(format))) 5L
}

# The reference FASTA as htslib reads it: beside its .fai index, or, when it
# has none, linked (or copied) into a temporary folder (attribute "folder",
# removed by the caller) where htslib writes the index, so that nothing is
# written beside the user's file.
indexed_reference <- function(path) {
  if (file.exists(paste0(path, ".fai"))) {
    return(path)
  }
  folder <- tempfile("reference-")
  dir.create(folder)
  link <- file.path(folder, "reference.fa")
  if (!suppressWarnings(file.symlink(path, link)) && !file.copy(path, link)) {
    unlink(folder, recursive = TRUE)
    abort("`reference`: cannot index ", path, " in a temporary folder")
  }
  structure(link, folder = folder, path = path)
}

# `expr`, with an error that names the reference's temporary link naming
# the user's file instead.
with_reference_named <- function(reference, expr) {
  if (is.null(attr(reference, "folder"))) {
    return(expr)
  }
  tryCatch(expr, error = function(e) {
    abort(gsub(as.vector(reference), attr(reference, "path"), conditionMessage(e), fixed = TRUE))
  })
}

# The engine's probe length: a whole number of bases, or -1 for each
# probe's own sequence length.
check_probe_length <- function(x) {
  if (identical(x, "sequence")) {
    return(-1L)
  }
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x) || x < 0 || x > 1e8) {
    abort("`probeLength` must be a whole number of bases or \"sequence\"; it is ",
          format_value(x))
  }
  as.integer(x)
}

# A number of threads: one whole number from 1 to 1024.
check_threads <- function(x) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x) || x < 1 || x > 1024) {
    abort("`threads` must be a whole number from 1 to 1024; it is ", format_value(x))
  }
  as.integer(x)
}

# Exon lists in transcript order (5' to 3'). The annotation keeps each list
# in ascending genomic order; for a transcript not on the plus strand its
# 5' exon is the highest one, so those lists are reversed.
exon_lists_5to3 <- function(annotation) {
  ex <- annotation$exonLists
  strand <- annotation$transcripts$strand
  if (!is.list(ex) || length(ex) != length(strand)) {
    return(ex)  # malformed; the engine says what is wrong with it
  }
  flip <- strand != "+" & lengths(ex) > 1L
  ex[flip] <- lapply(ex[flip], rev)
  ex
}
