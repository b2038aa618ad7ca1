# Annotating a probe file of any size into a result file, chunk by chunk:
# memory holds one chunk of probes and its result at a time.

#' Annotate a probe file into a result file, chunk by chunk
#'
#' Reads the probe file `input` (any format [readProbes()] reads, plain,
#' gzip or BGZF, whole: one cut short is an error; `"-"` is the standard
#' input) a chunk at a time, annotates
#' each chunk with [annotateByLocation()] and the arguments in `...`, and
#' appends the rows to `output` as a tab-separated table with one header
#' line, in input order, each row after its probe's own input columns (see
#' "Columns"). The annotation cells are those of [annotateByLocation()] on
#' the whole file at once; memory holds one chunk and its result, however
#' long the file.
#'
#' Every input and every form of result (per probe, per hit, best rows;
#' region sets, `codingContext`, every `anchor`) goes through the engine in
#' one pass, line to row without an R string per line or cell: the lines
#' are cut and checked, each chunk annotated and its rows written as text,
#' at most `chunkSize` probes (and no more than 131,072; 8,192 with more
#' than one thread) at a time. A table's probe columns are found by the
#' names of its header line, as [readProbes()] finds them, and each line
#' must have as many fields as the header; a table separated by commas or
#' white space is cut as [readProbes()] cuts it (white space around a field
#' stripped, a field in double quotes taken whole; a double quote inside a
#' field is an error), and each of its lines is one column of the output.
#' Runs with `BPPARAM` take the same engine to their workers: this session
#' reads and checks the lines and cuts them into chunks of `chunkSize`
#' probes, each worker annotates its chunks, and the rows are written in
#' input order; the file is the same either way.
#'
#' The output is compressed when its name ends in `.gz`, as BGZF (blocks of
#' gzip that any gzip reader reads, compressed on `threads` threads). Missing
#' values are written as `NA` and empty cells as empty fields, as
#' [utils::read.delim()] and `data.table::fread()` read them back. IDs that
#' repeat are counted over the whole file, in one warning. Probes on
#' chromosomes the annotation lacks are counted over the whole file too, in
#' one warning (with `BPPARAM`, a warning that several chunks give alike is
#' given once, for the first chunk, with the number of the others). An
#' error in a probe line names the file and its line.
#'
#' The probe lines follow the rules of [readProbes()] on every path: a line
#' holds at most 1 MiB (1,048,576 bytes, without its line ending; a longer
#' one is an error, not read into memory), its text is UTF-8, start is not
#' after end, and no ID holds the cell separator (the second of
#' `separators`, ";" by default).
#'
#' @section Columns:
#' Each row starts with its probe's line of the input, one column per
#' field as the file has it, so that the output joins back on the input's
#' own columns: a BED line's `chrom`, `chromStart` (0-based, as in the file),
#' `chromEnd`, `name`, `score`, `strand` and its further fields (named as in
#' BED, then `V13`, ...), as many as the first probe line has (shorter
#' lines get empty fields; a wider line is an error); GFF3
#' and GTF's nine columns `seqid`, `source`, `type`, `start`, `end`,
#' `score`, `strand`, `phase`, `attributes`; narrowPeak and broadPeak
#' lines' own names (`signalValue`, `pValue`, `qValue`, `peak`); a VCF
#' record's fields under the names of its `#CHROM` line; a table's own
#' columns, named by its header. An input column whose name the annotation
#' columns also have gets `probe_` before it (GFF's `start` and `end` are `probe_start` and
#' `probe_end`). The annotation columns follow: those of
#' [annotateByLocation()] per probe, or per hit (`as = "hits"`), where each
#' hit row repeats its probe's input columns. The header line is written
#' once; an input without probes gives the annotation columns' header only.
#'
#' @section Files, pipes and devices:
#' The input is opened once and read as it comes, so a pipe, a FIFO or
#' `"-"` (the standard input) works as a file does; with `format = "auto"`
#' the format is told from the name, else from the first lines read.
#'
#' A regular output file is written beside its name (as a hidden file
#' `.name.part-*` in the same folder) and renamed into place when it is
#' complete: a run that fails or is interrupted (an R interrupt, SIGTERM or
#' SIGHUP; on the command line Ctrl-C too) leaves an older file at `output`
#' as it was, and no partial file. A symlink at `output` stays a link: the
#' file it leads to is replaced so, written beside that file. A device
#' such as `/dev/stdout` or a FIFO (at `output` or at the end of its link)
#' is opened and written into as it stands, never removed; `"-"` is the
#' standard output. A full disk or another write error is an error naming
#' `output` and the system's reason ("No space left on device"), for any
#' number of `threads`. A `.gz` output replaced with `index = TRUE` gets its
#' new `.tbi` beside it right after it lands; one replaced without gets a
#' `.tbi` or `.csi` of the file it replaced removed, so that no index of
#' older rows stays beside it. `output` must not name the input file or a
#' file of `regions` (the same file through any link).
#'
#' @section Parallel and cluster runs:
#' With `BPPARAM`, the chunks are annotated on BiocParallel workers while
#' this session reads the next chunks; each worker hands its chunk's rows
#' back, and this session writes them to `output` in input order: the file,
#' the counts and the warnings are those of a run without workers. This
#' session reads and checks the lines and cuts them into chunks of
#' `chunkSize` probes, and each worker builds the engine's reference once
#' per call and writes its chunks' rows as text, as the engine does without
#' workers. The annotation and the
#' arguments are sent to each worker once per call, not once per chunk;
#' memory holds about one chunk per worker. `MulticoreParam(n)` forks local workers (not
#' on Windows), `SnowParam(n)` starts local R sessions. A worker on this
#' machine ends soon after this session does, however the session ends
#' (even by SIGKILL).
#'
#' The same call runs on a cluster through BiocParallel's cluster back-ends;
#' the same version of Vantrel must be installed on every node (the engine's
#' chunks travel in its own layout); only this session reads the
#' input and writes the output, so the nodes need no shared folder:
#' * `SnowParam(workers = c("node1", "node1", "node2"), type = "SOCK")`
#'   starts workers over ssh on the named hosts (two on node1);
#' * `BatchtoolsParam(workers = 16, cluster = "slurm", template = "slurm.tmpl")`
#'   runs them as jobs of a scheduler (Slurm, SGE, LSF, Torque through
#'   batchtools templates).
#'
#' On one machine `threads` is the way to use its cores: its worker threads
#' share one process and one reference, where each BiocParallel worker holds
#' a reference of its own and sends its rows back to this session. A run
#' whose workers are all on this machine (`MulticoreParam`,
#' `SnowParam` on local workers, `SerialParam`) therefore has a warning that
#' says so; workers pay off across hosts, where more of them share the work.
#' A run with `BPPARAM` whose input is one chunk has a warning too, since
#' one worker then does all the work. The reading of the input and the
#' writing of the output stay in this session.
#'
#' @param input Path of the probe file, or `"-"` for the standard input.
#' @param annotation An annotation, as for [annotateByLocation()].
#' @param output Path of the result file to write (replaced when complete
#'   if it is a file or a symlink to one; written into if it is a device or
#'   FIFO), or
#'   `"-"` for the standard output; see "Files, pipes and devices". It must
#'   not be `input`.
#' @param ... Further arguments of [annotateByLocation()] (`style`,
#'   `promoter`, `strandSpecific`, `nearest`, `regions`, `priority`,
#'   `promoterBins`, `anchor`, ...; the files of `regions` are read once for
#'   all chunks). `as` is "data.frame" (one row per probe, the default),
#'   "hits" (one row per hit; its `probe` column counts the probes of the
#'   whole file) or "best" (one row per probe, its best hit by `priority`,
#'   the rows of `annotateByLocation(as = "best")`; an annotation with a
#'   gene column named like one of their columns, such as `tx_type`, is an
#'   error). `anchor = "summit"` needs the summits of narrowPeak lines
#'   (column 10) or a table's `peak` column; on other input it is an error
#'   before anything is written.
#' @param format The probe file's format, as for [readProbes()].
#' @param chunkSize Probes annotated at a time (at most
#'   131,072 are; with `BPPARAM`, the probes of a worker's chunk; a whole
#'   number of at least 1). The output is the same for every size.
#' @param BPPARAM `NULL` to annotate the chunks one after another in this session,
#'   or a `BiocParallelParam` (BiocParallel) to annotate them on its workers;
#'   see "Parallel and cluster runs".
#' @param progress Show the probes done, the rate (with thousands
#'   separators) and, for an input that is a file, compressed or not, the
#'   time left from the share of its bytes read, on stderr, at most twice a
#'   second; on by default in interactive sessions.
#' @param threads Threads that inflate a BGZF input and compress a `.gz`
#'   output (a whole number from 1 to 1024). With more than one, the
#'   engine also annotates that many chunks at once, each on a worker
#'   thread of its own that writes its rows as text, while one more worker
#'   thread reads and cuts the next chunks and this session's thread hands
#'   the rows of the last ones to the output in input order; three chunks
#'   per thread are held at a time.
#' @param index Write a tabix index beside a `.gz` output (`output` with
#'   `.tbi` added), on its probes' own position columns (BED's first three,
#'   GFF's 1, 4 and 5, VCF's `CHROM` and `POS`, a table's chromosome, start
#'   and end), so that
#'   `tabix` and `Rsamtools` fetch its rows by region. It needs rows sorted
#'   by position (each chromosome in one stretch); when they are not, no
#'   index is written and a warning names the first line out of order.
#' @param compressLevel Compression of a `.gz` output on `bgzip -l`'s
#'   scale: from 1 (fastest) to 9 (smallest), 0 for BGZF blocks stored
#'   uncompressed. htslib built with libdeflate, as Debian's is, maps each
#'   level one step up from zlib's; the default, 5, compresses at least as
#'   tightly as zlib's level 6 (gzip's default, and bgzip's when built with
#'   zlib). 6, bgzip's default here, writes the per-probe file of
#'   `bench/bedtools.R` about 3% smaller and takes 1.2 times as long on one
#'   thread.
#' @return `output`, invisibly, with the attributes `"probes"` (the number
#'   of probes annotated) and `"rows"` (the number of rows written).
#' @seealso [readProbes()], [annotateByLocation()]
#' @examples
#' gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
#' ann <- readAnnotation(gtf)
#' input <- system.file("extdata", "probes.tsv", package = "Vantrel")
#' out <- annotateFile(input, ann, tempfile(fileext = ".tsv.gz"), chunkSize = 10)
#' head(read.delim(out))
#'
#' # The same file from two local worker sessions.
#' if (requireNamespace("BiocParallel", quietly = TRUE)) {
#'   par <- annotateFile(input, ann, tempfile(fileext = ".tsv.gz"), chunkSize = 10,
#'                       BPPARAM = BiocParallel::SnowParam(2))
#'   identical(readLines(par), readLines(out))
#' }
#' @export
annotateFile <- function(input, annotation, output, ...,
                         format = c("auto", "bed", "narrowPeak", "broadPeak", "gff3", "gtf",
                                    "tsv", "vcf"),
                         chunkSize = 1e6, progress = interactive(), BPPARAM = NULL,
                         threads = 1L, index = FALSE, compressLevel = 5L) {
  input <- check_probe_source(input, "input")
  check_annotation(annotation)
  # Nor may the output be a file of `regions`.
  regions <- list(...)$regions
  region_files <- character()
  if (is.character(regions) || is.list(regions)) {
    region_files <- as.character(unlist(Filter(is.character, as.list(regions))))
  }
  names(region_files) <- rep("regions", length(region_files))
  output <- check_output_target(output, c(input, region_files))
  if (!is.numeric(chunkSize) || length(chunkSize) != 1L || is.na(chunkSize) ||
      chunkSize < 1 || chunkSize != round(chunkSize) || chunkSize > .Machine$integer.max) {
    abort("`chunkSize` must be one whole number of at least 1; it is ", format_value(chunkSize))
  }
  check_flag(progress, "progress")
  threads <- check_threads(threads)
  check_flag(index, "index")
  compressLevel <- check_compress_level(compressLevel)
  if (index && (output == "-" || path_kind(output) %in% c("fifo", "device", "symlink", "other") ||
                !grepl("\\.gz$", output, ignore.case = TRUE))) {
    abort("`index` needs `output` to be a file whose name ends in .gz (BGZF); it is ", output)
  }
  format <- pick_option(format, c("auto", "bed", "narrowPeak", "broadPeak", "gff3", "gtf", "tsv", "vcf"),
                        "format")
  args <- list(...)
  if (!is.null(args$as) && !(is.character(args$as) && length(args$as) == 1L &&
                              args$as %in% c("data.frame", "hits", "best"))) {
    abort("`as` must be \"data.frame\", \"hits\" or \"best\" in annotateFile(); it is ",
          format_value(args$as))
  }
  per_hit <- identical(args$as, "hits")
  best <- identical(args$as, "best")
  # Region set files are read once, not once per chunk.
  if (!is.null(args$regions)) {
    args$regions <- check_region_sets(args$regions, cell_separator_of(args))
  }
  # A run on no probes checks every argument before the file is read and
  # gives the result's columns; the run over the file gives its warnings.
  none <- plain_frame(ID = character(), chr = character(), strand = character(),
                      start = integer(), end = integer())
  if (identical(args$anchor, "summit")) none$peak <- integer()
  empty <- suppressWarnings(do.call(annotateByLocation, c(list(none, annotation), args)))

  parallel <- !is.null(BPPARAM)
  if (parallel) {
    need_package("BiocParallel", "run chunks on BiocParallel workers")
    if (!inherits(BPPARAM, "BiocParallelParam")) {
      abort("`BPPARAM` must be NULL or a BiocParallelParam such as ",
            "BiocParallel::MulticoreParam(4); it is ", format_value(BPPARAM))
    }
  }

  # The input is opened once and read as it comes (a pipe cannot be read
  # twice).
  shown <- if (input == "-") "stdin" else input
  src <- file_source(input, shown, threads)
  on.exit(engine_source_close(src), add = TRUE)
  # When the name does not tell the format, the first lines do; the run
  # takes them first.
  pending <- NULL
  if (format == "auto") {
    format <- probe_format_from_name(shown)
    if (is.na(format)) {
      pending <- engine_source_lines(src, as.integer(min(chunkSize, 1000L)))
      format <- probe_file_format(shown, pending)
    }
  }
  # A table's header line, the first line that is neither empty nor a
  # comment, is read before the run (which then takes the lines read
  # first); it tells how its fields are separated, as for readProbes(): by
  # tabs, else commas, else white space. A table without one has no probes.
  tab_header <- NULL
  if (format == "tsv") {
    repeat {
      tab_header <- table_header(pending)
      if (!is.null(tab_header)) break
      more <- engine_source_lines(src, 1000L)
      if (!length(more)) break
      pending <- c(pending, more)
    }
  }
  # A VCF file's sample names lie in its "#CHROM" line, at the end of its
  # header.
  vcf_header <- NULL
  if (format == "vcf") {
    repeat {
      seen <- if (is.null(pending)) character() else pending
      vcf_header <- seen[startsWith(seen, "#CHROM")][1L]
      if (!is.na(vcf_header) || (length(seen) && !startsWith(seen[length(seen)], "#"))) break
      more <- engine_source_lines(src, 1000L)
      if (!length(more)) break
      pending <- c(pending, more)
    }
    if (is.na(vcf_header)) vcf_header <- NULL
  }
  check_file_anchor(args$anchor, format, tab_header)
  check_file_columns(names(empty), annotation, args, per_hit)
  sink <- file_sink(output, threads, compressLevel)
  on.exit(engine_sink_close(sink, FALSE), add = TRUE)

  header_fields <- if (!is.null(tab_header)) strsplit(tab_header, "\t", fixed = TRUE)[[1L]] else
    vcf_header
  done <- stream_probe_file(src, sink, if (is.null(pending)) character() else pending,
                            format, shown, annotation, args, names(empty), chunkSize,
                            progress, index, threads, per_hit, header_fields,
                            table_separator(tab_header), best,
                            BPPARAM = if (parallel) BPPARAM)
  # The index is written with the file, and put beside it as it lands.
  cols <- if (index) index_columns(format, header_fields)
  if (index && done$header && done$sorted && !is.null(cols)) {
    engine_sink_index_on_close(sink, cols$columns, cols$zeroBased, 1L, threads)
  }
  engine_sink_close(sink, TRUE)
  if (progress) cat("\n", file = stderr())
  if (index) {
    if (!done$header) {
      warning("`index`: no index written: the input has no probes", call. = FALSE)
    } else if (is.null(cols)) {
      warning("`index`: no index written: the table has no chromosome, start and end columns ",
              "named as annotateByLocation() names them", call. = FALSE)
    } else if (!done$sorted) {
      warning("`index`: no index written: the output is not sorted by position; ", done$why,
              " (sort the input first, e.g. sort -k1,1 -k2,2n for BED)", call. = FALSE)
    }
  }
  stream_warnings(done, annotation, args)
  if (parallel) warn_workers(BPPARAM, done$chunks, chunkSize)
  invisible(structure(output, probes = done$probes, rows = done$rows))
}

# The arguments of annotateByLocation() in `args` with their defaults, checked
# as it checks them.
location_arguments <- function(args) {
  defaults <- formals(annotateByLocation)
  value <- function(name) {
    if (!is.null(args[[name]])) args[[name]] else eval(defaults[[name]])
  }
  promoter <- check_promoter(value("promoter"))
  list(style = pick_option(value("style"), names(mapping_styles), "style"),
       rule = pick_option(value("rule"), c("ends", "overlap"), "rule"),
       seqlevelsStyle = pick_option(value("seqlevelsStyle"), c("asis", "auto"), "seqlevelsStyle"),
       regions = c(promoter[[1L]], check_count(value("flank"), "flank"),
                   check_count(value("upstream"), "upstream"),
                   check_count(value("downstream"), "downstream"),
                   # the promoter's reach downstream, as annotateByLocation() sends it
                   if (promoter[[2L]] != promoter[[1L]]) promoter[[2L]]),
       strandSpecific = value("strandSpecific"), separators = value("separators"),
       nearest = value("nearest"), reach = max(unlist(promoter)))
}

# Whether the columns `names` of a result are those the engine's path
# writes: the fixed ones (per hit also feature_rank to tx_type), one per
# gene column, the nearest-TSS ones, per probe the tx_region one of
# `codingContext`, two per region set.
stream_columns_known <- function(names, annotation, args, per_hit) {
  genes <- max(length(annotation$geneColumnNames) - 1L, 0L)
  if (identical(args$as, "best")) {
    return(length(names) == 20L + genes + 2L * length(args$regions) +
             if (isTRUE(args$nearest)) 3L + genes else 0L)
  }
  fixed <- if (per_hit) 14L else 7L
  length(names) == fixed + max(genes, 0L) + (if (isTRUE(args$nearest)) 3L else 0L) +
    (if (!per_hit && isTRUE(args$codingContext)) 1L else 0L) + 2L * length(args$regions)
}

# A best row's columns after its gene columns take their place when a
# gene column has their name (best_hits() sets them by name), so that the
# row holds fewer columns than the engine's path writes.
best_named_columns <- c("txname", "tx_strand", "tx_start", "tx_end", "tx_type", "tss_distance")

# The result columns `names` (those of annotateByLocation() on no probes)
# must be those the engine's path writes, one for each of its cells: not so
# for best rows when a gene column is named like a column after the gene
# columns.
check_file_columns <- function(names, annotation, args, per_hit) {
  if (stream_columns_known(names, annotation, args, per_hit)) return(invisible())
  genes <- annotation$geneColumnNames[-1L]
  clash <- intersect(genes, best_named_columns)
  if (!length(clash)) clash <- genes
  abort("`annotation` has gene column(s) named like columns of the result (",
        paste(clash, collapse = ", "), "), which annotateFile() cannot write beside them; ",
        "rename them in the gene table")
}

# The probes are placed at `anchor` on every input but a summit's: that
# needs the summits of narrowPeak lines (column 10) or of a table with a
# `peak` column (its header line `header`).
check_file_anchor <- function(anchor, format, header) {
  if (!identical(anchor, "summit") || format == "narrowPeak" ||
      (format == "tsv" && !is.null(header) && "peak" %in% table_header_names(header))) {
    return(invisible())
  }
  abort("`anchor = \"summit\"` needs a `peak` column in `probes` (narrowPeak's ",
        "summit offset from the start), and it has none")
}

# The names of a table's header line, cut as its separator has it.
table_header_names <- function(header) {
  fields <- switch(table_separator(header) + 1L,
                   strsplit(header, "\t", fixed = TRUE)[[1L]],
                   trimws(strsplit(header, ",", fixed = TRUE)[[1L]]),
                   strsplit(trimws(header), "[ \t]+")[[1L]])
  gsub("^\"|\"$", "", fields)
}

# The anchor code and summit field the engine's path takes (ProbeLines).
stream_anchor <- function(anchor, format) {
  code <- if (is.null(anchor)) 0L else match(anchor, c("interval", "centre", "summit", "center")) - 1L
  if (code == 3L) code <- 1L
  list(anchor = code, peakField = if (format == "narrowPeak") 9L else -1L)
}

# How the engine's path chooses and writes best rows (ChunkRows::BestRule),
# by the classes of `priority` as best_hits() and annotation_text() read
# them.
stream_best_rule <- function(args, a) {
  sets <- names(args$regions)
  if (is.null(sets)) sets <- character()
  prio <- best_priority(if (is.null(args$priority)) "engine" else args$priority,
                        check_promoter_bins(args$promoterBins), sets, a$reach)
  cls <- prio$classes
  at <- function(x) match(x, cls)
  types <- location_types()
  region_rank <- vapply(c(tx_region_levels, NA), function(r) {
    parts <- if (is.na(r) || r == "non-coding") character() else strsplit(r, "+", fixed = TRUE)[[1]]
    k <- suppressWarnings(min(at(parts), na.rm = TRUE))
    if (is.finite(k)) as.integer(k) else at("exon")
  }, integer(1))
  type_rank <- at(types)
  type_rank[types == "exon"] <- 0L
  type_rank[types == "extended"] <- -2L
  type_rank[types == no_hit_type()] <- NA_integer_
  edges <- integer()
  bin_rank <- NA_integer_
  if (!is.null(prio$bins)) {
    type_rank[types == "promotor"] <- -1L
    bin_rank <- at(prio$bin_labels)
    if (length(bin_rank) == length(prio$bins)) bin_rank <- c(bin_rank, bin_rank[length(bin_rank)])
    edges <- prio$bins
  }
  flank <- a$regions[[2L]]
  side <- if (is.na(flank)) "" else paste0(" (<=", bases_text(flank), ")")
  fixed <- c(promotor = "Promoter", "5'UTR" = "5' UTR", "3'UTR" = "3' UTR",
             upstream = paste0("Upstream", side), downstream = paste0("Downstream", side),
             CDS = "CDS", exon = "Exon", intron = "Intron", gene = "Gene body")
  kind <- unname(c(CDS = 1L, exon = 1L, intron = 2L, gene = 3L)[cls])
  kind[is.na(kind)] <- 0L
  label <- unname(fixed[cls])
  bins <- startsWith(cls, "promotor (")
  label[bins] <- sub("^promotor", "Promoter", cls[bins])
  label[is.na(label)] <- "Intergenic"
  set <- match(cls, sets) - 1L
  set[is.na(set)] <- -1L
  kind[set >= 0L] <- 4L
  label[set >= 0L] <- cls[set >= 0L]
  list(typeRank = as.integer(type_rank), regionRank = as.integer(region_rank),
       sideRank = as.integer(c(at(flank_side_levels), at("upstream"))),
       edges = as.integer(edges), binRank = as.integer(bin_rank), kind = as.integer(kind),
       regionSet = as.integer(set), classes = enc2utf8(cls), label = enc2utf8(label))
}

# The region sets as the engine's path takes them (src/RegionCells.cpp):
# per set its chromosome names and per region the code of its chromosome,
# its half-open bounds, its strand code and its id.
stream_region_sets <- function(sets) {
  lapply(unclass(sets), function(set) {
    levels <- unique(set$chr)
    list(levels, match(set$chr, levels), as.integer(set$start), region_end_to_engine(set$end),
         strand_code(set$strand), set$id)
  })
}

# How the fields of a table whose header line is `header` are separated,
# as the engine's path codes it: 0 tabs, 1 commas, 2 white space (as
# probes_from_tsv() tells it).
table_separator <- function(header) {
  if (is.null(header) || grepl("\t", header, fixed = TRUE, useBytes = TRUE)) return(0L)
  if (grepl(",", header, fixed = TRUE, useBytes = TRUE)) 1L else 2L
}

# A table's header: the first of `lines` that is neither empty nor a
# comment, or NULL.
table_header <- function(lines) {
  if (!length(lines)) return(NULL)
  at <- match(TRUE, nzchar(lines) & !startsWith(lines, "#"))
  if (is.na(at)) NULL else lines[at]
}

# Annotates the probe lines of the open source `src` (after `prefix`, lines
# read from it already; a table's header split at its tabs in `header`, its
# fields separated as `separator` codes it) into the open sink `sink`, all
# in the engine (StreamRun.cpp): per probe, per hit (`per_hit`) or
# best rows (`best`), each row the probe's line, then the cells
# annotateByLocation() gives it. Returns what the run counted over the
# whole input.
stream_probe_file <- function(src, sink, prefix, format, shown, annotation, args, names,
                              chunkSize, progress, index, threads, per_hit, header = NULL,
                              separator = 0L, best = FALSE, BPPARAM = NULL) {
  a <- location_arguments(args)
  reference <- engine_annotation(annotation)
  if (isTRUE(a$strandSpecific)) reference <- stranded_annotation(reference)
  settings <- list(
    format = match(line_format(format), c("bed", "gff3", "gtf", "tsv", "vcf")) - 1L, shown = shown,
    chunkSize = as.numeric(chunkSize), progress = progress,
    strandSpecific = isTRUE(a$strandSpecific), autoStyle = a$seqlevelsStyle == "auto",
    cellSeparator = cell_separator_of(args),
    index = index, threads = as.integer(threads), knownChr = enc2utf8(as.character(annotation$groups$group)),
    leadNames = input_column_names(format, switch(line_format(format), bed = , vcf = 1000L,
                                                  tsv = length(header), 9L),
                                   header, names),
    annoNames = names, separators = as.character(a$separators), tableSeparator = separator,
    codingCell = !per_hit && isTRUE(args$codingContext),
    regionSets = if (length(args$regions)) stream_region_sets(args$regions),
    bestRule = if (best) stream_best_rule(args, a))
  settings[c("anchor", "peakField")] <- stream_anchor(args$anchor, format)
  options <- engine_options(style_code(a$style), FALSE, endShift = end_shift_from_engine(),
                            lazyCells = !per_hit && !best, hits = per_hit || best, report = TRUE,
                            clampWindows = TRUE,
                            overlap = a$rule == "overlap", nearest = isTRUE(a$nearest))
  ref <- engine_reference_parts(reference, a$separators, a$regions)
  hit_columns <- if (per_hit || best || isTRUE(args$codingContext)) stream_hit_columns(reference, a)
  done <- if (is.null(BPPARAM)) {
    engine_annotate_stream(src, sink, prefix, ref, options, settings, hit_columns)
  } else {
    stream_on_workers(src, sink, prefix, ref, options, settings, hit_columns, chunkSize, BPPARAM)
  }
  done$regions <- a$regions
  done$seqlevelsStyle <- a$seqlevelsStyle
  done
}

# The engine's path with BiocParallel workers (`BPPARAM`): this session
# reads the lines of `src` (after `prefix`) and cuts them into tasks of up
# to `chunkSize` probes; each worker maps its tasks with an engine run of
# its own, the reference built once per worker (map_stream_task()), and
# hands back their rows as text, which this session writes to `sink` in
# input order. The file, the counts and the warnings are those of one
# session's run; returns what the run counted, with the number of tasks.
stream_on_workers <- function(src, sink, prefix, ref, options, settings, hit_columns, chunkSize,
                              BPPARAM) {
  tasks <- engine_stream_tasks_open(src, sink, prefix, options, settings)
  stream_worker$calls <- stream_worker$calls + 1
  setup <- list(ref = ref, options = options, settings = settings, hitColumns = hit_columns,
                token = paste(Sys.getpid(), stream_worker$calls))
  # A serial back-end maps in this session: its run goes with the call.
  on.exit(forget_stream_worker(setup$token), add = TRUE)
  seen <- new.env(parent = emptyenv())
  seen$tasks <- 0L
  next_task <- function() {
    task <- engine_stream_task_next(tasks, chunkSize)
    if (!is.null(task)) seen$tasks <- seen$tasks + 1L
    task
  }
  tryCatch(
    BiocParallel::bpiterate(next_task, map_stream_task, setup = setup, session = this_session(),
                            REDUCE = function(acc, done) engine_stream_task_take(tasks, done),
                            init = NULL, reduce.in.order = TRUE, BPPARAM = BPPARAM),
    error = function(e) abort(first_worker_error(conditionMessage(e))))
  done <- engine_stream_tasks_end(tasks)
  done$chunks <- seen$tasks
  done
}

# A worker's engine run of the current call (told by `token`), kept between
# its tasks.
stream_worker <- new.env(parent = emptyenv())
stream_worker$calls <- 0

forget_stream_worker <- function(token) {
  if (identical(stream_worker$token, token)) {
    stream_worker$run <- NULL
    stream_worker$token <- NULL
  }
}

# Maps one task of stream_on_workers() on a worker (or this session): the
# run of `setup` is made on the worker's first task of the call.
map_stream_task <- function(task, setup, session = NULL) {
  # A worker on this session's machine ends when the session does.
  if (!is.null(session) && identical(session$host, Sys.info()[["nodename"]])) {
    engine_watch_parent(session$stamp)
  }
  if (!identical(stream_worker$token, setup$token)) {
    stream_worker$run <- NULL
    stream_worker$run <- engine_stream_mapper_open(setup$ref, setup$options, setup$settings,
                                                   setup$hitColumns)
    stream_worker$token <- setup$token
  }
  engine_stream_task_map(stream_worker$run, task)
}

# The warnings of a run on BiocParallel workers: all of them on this
# machine, where threads do better; the input one chunk, one worker's work.
warn_workers <- function(BPPARAM, chunks, chunkSize) {
  if (local_workers(BPPARAM)) {
    warning("`BPPARAM`: the workers are all on this machine, where a run without `BPPARAM` is ",
            "faster: its `threads` share one annotation in one process, while each worker ",
            "holds one of its own and sends its rows back to this session; on one machine use ",
            "`threads`", call. = FALSE)
  }
  if (chunks == 1L) {
    warning("`BPPARAM`: the input was one chunk of at most `chunkSize` = ",
            format(chunkSize, big.mark = ",", scientific = FALSE), " probes, annotated on one ",
            "worker, which is slower than a run without workers; give a smaller `chunkSize`",
            call. = FALSE)
  }
}

# What the engine's path needs for the per-hit columns feature_rank,
# feature_count, tx_region, flank_side and tx_type: the tables the
# in-memory per-hit frame's walk is given (location_hit_columns()), without
# the probes' positions, which each chunk brings.
stream_hit_columns <- function(reference, a) {
  ctx <- hit_context(reference, reference$exonLists, a$style, integer(), integer())
  list(txStrand = as.character(reference$transcripts$strand),
       exonStart = as.integer(reference$exons$start), exonEnd = as.integer(reference$exons$end),
       exonLists = reference$exonLists, overlap = a$rule == "overlap", where = ctx$where,
       ref = ctx$ref, types = as.character(context_types(ctx)))
}

# The warnings of a streamed run, each once for the whole input.
stream_warnings <- function(done, annotation, args) {
  r <- done$regions
  warn_unreachable_windows(r[1], r[2], r[3], r[4])
  if (done$lostProbes > 0) {
    known <- annotation$groups$group
    miss <- done$lostChr
    fixable <- if (done$seqlevelsStyle == "auto") rep(FALSE, length(miss)) else
      other_style(miss) %in% known
    warn_lost_chromosomes(done$lostProbes, miss, fixable, known)
  }
  if (done$repeated > 0) {
    warning(sprintf("`probes` repeats %s ID(s) (e.g. %s); each probe keeps a row of its own",
                    big(done$repeated), examples_text(done$repeatedExamples)), call. = FALSE)
  }
}

# Whether every worker of the BiocParallel back-end `p` runs on this
# machine: forked or serial workers, or socket workers started here.
local_workers <- function(p) {
  if (inherits(p, c("MulticoreParam", "SerialParam"))) return(TRUE)
  if (inherits(p, "SnowParam")) {
    w <- BiocParallel::bpworkers(p)
    here <- c("localhost", "127.0.0.1", Sys.info()[["nodename"]])
    return(is.numeric(w) || all(w %in% here))
  }
  FALSE
}

# The probe file `path` to be read once: "-" (stdin), a regular file, or a
# FIFO, device or the like, given as it stands.
check_probe_source <- function(path, arg) {
  if (identical(path, "-")) return(path)
  if (is.character(path) && length(path) == 1L && !is.na(path) && nzchar(path) &&
      path_kind(path) %in% c("fifo", "device", "symlink", "other") &&
      !dir.exists(path) && file.exists(path)) {
    if (file.access(path, 4L) != 0L) abort("`", arg, "`: file cannot be read: ", path)
    return(path)
  }
  check_input_file(path, arg)
}

# The output path: "-" (stdout), a device or FIFO written into as it
# stands, or a file (or a symlink's file) to be written beside its name and
# renamed into place (replacing an older one). It must not be one of the
# files `inputs` (the same device and inode, through links), each named in
# the message by its name in `inputs` ("input" when unnamed).
check_output_target <- function(output, inputs) {
  if (!is.character(output) || length(output) != 1L || is.na(output) || !nzchar(output)) {
    abort("`output` must be the path of one file; it is ", format_value(output))
  }
  if (identical(output, "-")) return(output)
  roles <- names(inputs)
  if (is.null(roles)) roles <- rep("", length(inputs))
  for (k in seq_along(inputs)) {
    i <- inputs[[k]]
    if (is.na(i) || i == "-" || !isTRUE(engine_same_file(i, output))) next
    what <- if (nzchar(roles[k])) paste0("`", roles[k], "`") else "input"
    abort("`output` must not be the ", what, " file ", output)
  }
  kind <- path_kind(output)
  if (kind == "folder") abort("`output` must be a file; ", output, " is a folder")
  if (kind == "none" && !dir.exists(dirname(output))) {
    abort("`output` must be in an existing folder; ", dirname(output), " does not exist")
  }
  output
}

path_kind <- function(path) engine_path_kind(path)

# An open reader of the lines of `path` (plain, gzip or BGZF; "-" is stdin).
file_source <- function(path, shown, threads = 1L) {
  engine_source_open(path, shown, as.integer(threads))
}

# An open writer of `path` ("-" is stdout), BGZF at compression `level`
# when the name ends in .gz; closed with engine_sink_close(sink, commit).
file_sink <- function(path, threads = 1L, level = 5L) {
  gz <- path != "-" && grepl("\\.gz$", path, ignore.case = TRUE)
  engine_sink_open(path, if (path == "-") "stdout" else path, gz, as.integer(threads),
        as.integer(level))
}

check_compress_level <- function(x) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x) || x != round(x) || x < 0 || x > 9) {
    abort("`compressLevel` must be a whole number from 0 to 9; it is ", format_value(x))
  }
  as.integer(x)
}

# Writes the table `res` to `path` (a result file as annotateFile() writes
# one) and returns `path`. The rows are made as text in the engine, on
# `threads` threads, `blockRows` rows at a time each: a lazy result column
# from its cells' texts, without an R string per cell; the file is that of
# each column through as.character() (NA as "NA") written row by row.
write_table_file <- function(res, path, threads = 1L, blockRows = 16384L, level = 5L) {
  sink <- file_sink(path, threads, level)
  on.exit(engine_sink_close(sink, FALSE))
  engine_sink_write_rows(sink, names(res), NULL, NULL, 0L)
  engine_sink_write_table(sink, table_columns(res), as.integer(threads),
        as.integer(blockRows))
  engine_sink_close(sink, TRUE)
  path
}

# The columns of a table as the engine's writer takes them: text, factors,
# whole numbers and logicals as they are; any other column (numbers with
# decimals, dates, ...) as the text as.character() gives it.
table_columns <- function(res) {
  lapply(unclass(res), function(x) {
    plain <- is.null(oldClass(x)) && typeof(x) %in% c("character", "integer", "logical")
    if (plain || (is.factor(x) && is.character(levels(x)))) x else as.character(x)
  })
}

# This session as its workers look for it: its machine, its pid and start
# time.
this_session <- function() {
  list(host = Sys.info()[["nodename"]], stamp = engine_process_stamp())
}

# The cell separator of a run's arguments (the second of `separators`),
# checked as annotateByLocation() checks it.
cell_separator_of <- function(args) {
  check_separators(if (is.null(args$separators)) c(",", ";") else args$separators)[[2L]]
}

# The output's names of the input's columns: BED's and GFF's own, a
# table's header; a name the annotation columns also have gets "probe_"
# before it (GFF's start and end are probe_start and probe_end).
input_column_names <- function(format, width, header, taken) {
  names <- switch(format,
    bed = , narrowPeak = , broadPeak = utils::head(peak_columns(format), width),
    gff3 = , gtf = c("seqid", "source", "type", "start", "end", "score", "strand", "phase",
                     "attributes"),
    tsv = header,
    vcf = vcf_column_names(header, width))
  if (length(names) < width) names <- c(names, paste0("V", seq(length(names) + 1L, width)))
  clash <- names %in% taken
  names[clash] <- paste0("probe_", names[clash])
  names
}

# A worker's error as the session would have given it: BiocParallel wraps
# the first remote error in a report of its own.
first_worker_error <- function(msg) {
  at <- regexpr("first remote error:", msg, fixed = TRUE)
  if (at < 0) return(msg)
  first <- trimws(substring(msg, at + nchar("first remote error:")))
  sub("^Error( in .*?)?: ", "", first, perl = TRUE)
}

# The columns of the output that an index goes by (those of the input, which
# come first): list(columns = c(chromosome, start, end), zeroBased), or
# NULL when a table lacks them.
index_columns <- function(format, header) {
  format <- line_format(format)
  if (format == "bed") return(list(columns = 1:3, zeroBased = TRUE))
  if (format %in% c("gff3", "gtf")) return(list(columns = c(1L, 4L, 5L), zeroBased = FALSE))
  if (format == "vcf") return(list(columns = c(1L, 2L, 2L), zeroBased = FALSE))
  at <- vapply(probe_columns[c("chr", "start", "end")], function(names) {
    hit <- match(names, header)
    hit <- hit[!is.na(hit)]
    if (length(hit)) hit[1L] else NA_integer_
  }, integer(1))
  if (anyNA(at)) return(NULL)
  list(columns = unname(at), zeroBased = header[at[2L]] == "chromStart")
}

