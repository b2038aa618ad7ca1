# The command line tool (inst/bin/vantrel): subcommands that annotate a
# probe file by location, or a probe FASTA and an alignment file, into a
# result file, for shell pipelines and workflow managers.

command_usage <- paste(
  "Usage: vantrel <command> [options]",
  "",
  "Commands:",
  "  location    annotate a probe file (BED, GFF3, GTF or a table with a header)",
  "              by genomic position",
  "  alignment   annotate a probe FASTA file from an aligner's output against",
  "              the transcript sequences",
  "",
  "Run 'vantrel <command> --help' for the options of a command.",
  sep = "\n")

# Runs the command line `args` (without the program name) and returns the
# exit status: 0 on success, 1 after one line on stderr for a bad argument
# or file, 2 when the argument parser is missing.
command_main <- function(args) {
  if (!length(args) || args[1L] %in% c("-h", "--help", "help")) {
    cat(command_usage, "\n", sep = "")
    return(if (length(args)) 0L else 1L)
  }
  if (!requireNamespace("optparse", quietly = TRUE)) {
    cat("vantrel: the command line needs the R package optparse (Debian: r-cran-optparse)\n",
        file = stderr())
    return(2L)
  }
  command <- args[1L]
  parser <- switch(command,
                   location = location_parser(),
                   alignment = alignment_parser(),
                   NULL)
  if (is.null(parser)) {
    cat("vantrel: unknown command '", command, "'; the commands are location and alignment\n",
        sep = "", file = stderr())
    return(1L)
  }
  # `--regions` may be given more than once, which the parser does not
  # allow: its values are taken out of the arguments first.
  args <- args[-1L]
  regions <- character()
  if (command == "location") {
    taken <- take_repeated(args, "--regions")
    args <- taken$args
    regions <- taken$values
  }
  opts <- tryCatch(
    optparse::parse_args(parser, args = args, print_help_and_exit = FALSE),
    error = function(e) {
      cat("vantrel ", command, ": ", parse_error_text(conditionMessage(e)), "\n",
          sep = "", file = stderr())
      NULL
    })
  if (is.null(opts)) return(1L)
  opts$regions <- regions
  if (isTRUE(opts$help)) {
    optparse::print_help(parser)
    return(0L)
  }
  quiet <- isTRUE(opts$quiet)
  status <- 0L
  # Run as a program, Ctrl-C ends it as it ends others, part files removed
  # (as on SIGTERM and SIGHUP); in an R session it stays R's interrupt.
  if (!interactive()) {
    .Call(Vantrel_partSignals, TRUE)
    on.exit(.Call(Vantrel_partSignals, FALSE), add = TRUE)
  }
  withCallingHandlers(
    tryCatch({
      run_command(command, opts)
      0L
    }, error = function(e) {
      cat("vantrel ", command, ": ", as_flags(one_line(conditionMessage(e)), command), "\n",
          sep = "", file = stderr())
      status <<- 1L
    }),
    warning = function(w) {
      cat("vantrel ", command, ": warning: ", as_flags(one_line(conditionMessage(w)), command),
          "\n", sep = "", file = stderr())
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      if (!quiet) cat("vantrel ", command, ": ", conditionMessage(m), sep = "", file = stderr())
      invokeRestart("muffleMessage")
    })
  status
}

location_parser <- function() {
  o <- optparse::make_option
  optparse::OptionParser(
    usage = "vantrel location -p PROBES -a ANNOTATION -o OUTPUT [options]",
    description = paste(
      "Annotates each probe of PROBES (BED with 0-based starts, GFF3, GTF, or a",
      "tab-separated table with a header; plain or gzip) with the genes and",
      "transcripts it hits, and writes a tab-separated table to OUTPUT (gzip when",
      "it ends in .gz), chunk by chunk, in input order."),
    add_help_option = FALSE,
    option_list = c(list(
      o(c("-p", "--probes"), metavar = "FILE", help = "probe file; - for stdin"),
      o("--probe-format", default = "auto", metavar = "NAME",
        help = "auto (from the name), bed, gff3, gtf or tsv [default %default]"),
      o("--style", default = "exon-intron", help = "exon-intron, gene or exon-only [default %default]"),
      o("--rule", default = "ends", help = "ends or overlap [default %default]"),
      o("--promoter", default = "2000", metavar = "BASES",
        help = paste("promoter window around the TSS, or UP,DOWN for the bases upstream and",
                     "downstream of it [default %default]")),
      o("--flank", type = "integer", default = 10000L, metavar = "BASES",
        help = "extended window [default %default]"),
      o("--upstream", type = "integer", default = 10000L, metavar = "BASES",
        help = "search window upstream [default %default]"),
      o("--downstream", type = "integer", default = 10000L, metavar = "BASES",
        help = "search window downstream [default %default]"),
      o("--regions", metavar = "NAME=FILE",
        help = paste("a region set (BED, or a probe file of any format) whose hits each probe",
                     "reports in the columns NAME and NAME_ids; may be given more than once")),
      o("--strand-specific", action = "store_true", default = FALSE,
        help = "only transcripts on the probe's strand"),
      o("--nearest", action = "store_true", default = FALSE,
        help = "add the nearest TSS and the distance to it"),
      o("--seqlevels-style", default = "asis",
        help = "asis, or auto to match \"chr1\" with \"1\" [default %default]"),
      o("--chunk-size", type = "integer", default = 1000000L, metavar = "N",
        help = "probes annotated at a time (at most 131072 for BED, GFF3 and GTF) [default %default]"),
      o("--threads", type = "integer", default = 1L, metavar = "N",
        help = paste("threads that read the input, inflate a BGZF input and compress a .gz",
                     "output [default %default]")),
      o("--index", action = "store_true", default = FALSE,
        help = "write a tabix index beside a .gz OUTPUT (its rows must be sorted by position)"),
      o("--progress", action = "store_true", default = FALSE,
        help = "show progress on stderr even when it is not a terminal (it is shown on a terminal unless -q)")
    ), common_options()))
}

alignment_parser <- function() {
  o <- optparse::make_option
  optparse::OptionParser(
    usage = "vantrel alignment -f FASTA -s ALIGNMENTS -a ANNOTATION -o OUTPUT [options]",
    description = paste(
      "Annotates each probe of FASTA from the aligner's output ALIGNMENTS (text,",
      "plain or gzip, or BAM or CRAM, told from its first bytes) against the",
      "transcript sequences, and writes a tab-separated table to OUTPUT (gzip",
      "when it ends in .gz), probes in FASTA order."),
    add_help_option = FALSE,
    option_list = c(list(
      o(c("-f", "--fasta"), metavar = "FILE", help = "probe FASTA file"),
      o(c("-s", "--alignments"), metavar = "FILE",
        help = "the aligner's output: text, or BAM or CRAM (read with a SAM format)"),
      o("--format", default = "sam", metavar = "NAME",
        help = paste("alignment format:", paste(names(format_presets), collapse = ", "),
                     "[default %default]")),
      o("--style", default = "exon-only", help = "exon-only, gene or exon-intron [default %default]"),
      o("--probe-length", default = "20", metavar = "BASES",
        help = "bases from a probe's start to its end, or 'sequence' [default %default]"),
      o("--threads", type = "integer", default = 1L, metavar = "N",
        help = paste("worker threads that classify the alignment lines (and decompress",
                     "a BAM or CRAM) [default %default]")),
      o("--reference", metavar = "FILE",
        help = "for a CRAM: the transcript FASTA it was written against, for --hits' mismatches")
    ), common_options()))
}

common_options <- function() {
  o <- optparse::make_option
  list(
    o(c("-a", "--annotation"), metavar = "FILE",
      help = "GTF or GFF3 file (plain or gzip), or a file written by saveAnnotation()"),
    o(c("-o", "--output"), metavar = "FILE",
      help = "result file to write; - for stdout (a device, FIFO or symlink is written into)"),
    o("--hits", action = "store_true", default = FALSE,
      help = "one row per probe and transcript hit instead of one per probe"),
    o(c("-l", "--compress-level"), type = "integer", default = 5L, metavar = "N",
      help = "compression of a .gz OUTPUT as bgzip -l: 1 (fastest) to 9 (smallest), 0 none [default %default]"),
    o(c("-q", "--quiet"), action = "store_true", default = FALSE,
      help = "no notes on stderr (warnings and errors still show)"),
    o(c("-h", "--help"), action = "store_true", default = FALSE, help = "show this help")
  )
}

run_command <- function(command, opts) {
  need <- switch(command, location = c("probes", "annotation", "output"),
                 alignment = c("fasta", "alignments", "annotation", "output"))
  missing <- need[vapply(need, function(n) is.null(opts[[n]]), logical(1))]
  if (length(missing)) {
    abort("missing ", paste0("--", missing, collapse = ", "), " (see --help)")
  }
  if (identical(opts$annotation, "-") && identical(opts$probes, "-")) {
    abort("`--probes` and `--annotation` cannot both be - (there is one stdin)")
  }
  # Every input is checked before the annotation, the slow part, is read.
  inputs <- switch(command, location = c(`--probes` = opts$probes),
                   alignment = c(`--fasta` = opts$fasta, `--alignments` = opts$alignments,
                                 `--reference` = opts$reference))
  for (flag in names(inputs)) {
    if (flag == "--probes") check_probe_source(inputs[[flag]], flag) else check_input_file(inputs[[flag]], flag)
  }
  # The output is none of the files read, the annotation's either.
  region_files <- sub("^[^=]*=", "", opts$regions)
  names(region_files) <- rep("regions", length(region_files))
  check_output_target(opts$output, c(probes = opts$probes, probes = opts$fasta,
                                     alignments = opts$alignments, reference = opts$reference,
                                     annotation = opts$annotation, region_files))
  regions <- if (command == "location") command_regions(opts$regions)
  annotation <- command_annotation(opts$annotation)
  as <- if (opts$hits) "hits" else "data.frame"
  if (command == "location") {
    annotateFile(opts$probes, annotation, opts$output, format = opts[["probe-format"]],
                 chunkSize = opts[["chunk-size"]],
                 progress = opts$progress || (!isTRUE(opts$quiet) && isatty(stderr())),
                 threads = opts$threads, index = opts$index,
                 compressLevel = opts[["compress-level"]], style = opts$style, rule = opts$rule,
                 promoter = command_promoter(opts$promoter),
                 flank = opts$flank, upstream = opts$upstream, downstream = opts$downstream,
                 strandSpecific = opts[["strand-specific"]], nearest = opts$nearest,
                 seqlevelsStyle = opts[["seqlevels-style"]], regions = regions, as = as)
  } else {
    length_arg <- opts[["probe-length"]]
    if (!identical(length_arg, "sequence")) {
      n <- suppressWarnings(as.numeric(length_arg))
      if (is.na(n)) abort("`--probe-length` must be a number of bases or 'sequence'; it is ", length_arg)
      length_arg <- n
    }
    level <- check_compress_level(opts[["compress-level"]])
    res <- annotateByAlignment(opts$fasta, opts$alignments, annotation, format = opts$format,
                               style = opts$style, as = as, probeLength = length_arg,
                               threads = opts$threads, reference = opts$reference)
    write_table_file(res, opts$output, threads = opts$threads, level = level)
  }
  invisible(NULL)
}

# The values of a flag given any number of times (`flag VALUE` or
# `flag=VALUE`), and the arguments without them.
take_repeated <- function(args, flag) {
  values <- character()
  keep <- rep(TRUE, length(args))
  i <- 1L
  while (i <= length(args)) {
    a <- args[[i]]
    if (identical(a, "--")) break
    if (identical(a, flag)) {
      if (i == length(args)) break  # the parser says the value is missing
      values <- c(values, args[[i + 1L]])
      keep[i + 0:1] <- FALSE
      i <- i + 2L
    } else {
      if (startsWith(a, paste0(flag, "="))) {
        values <- c(values, substring(a, nchar(flag) + 2L))
        keep[i] <- FALSE
      }
      i <- i + 1L
    }
  }
  list(values = values, args = args[keep])
}

# The region sets of the `--regions NAME=FILE` values, as annotateFile()
# takes them (a named list of files), each file checked; NULL for none.
command_regions <- function(values) {
  if (!length(values)) return(NULL)
  bad <- !grepl("^[^=]+=.+$", values)
  if (any(bad)) {
    abort("`--regions` must be NAME=FILE, e.g. enhancers=enhancers.bed; it is \"",
          values[bad][1L], "\"")
  }
  name <- sub("=.*$", "", values)
  file <- sub("^[^=]*=", "", values)
  if (anyDuplicated(name)) {
    abort("`--regions` names each set once; ", name[duplicated(name)][1L], " is given twice")
  }
  for (f in file) check_input_file(f, "--regions")
  stats::setNames(as.list(file), name)
}

# The --promoter value: one number of bases, or two as UP,DOWN.
command_promoter <- function(text) {
  parts <- strsplit(text, ",", fixed = TRUE)[[1L]]
  n <- suppressWarnings(as.numeric(trimws(parts)))
  if (!length(n) || length(n) > 2L || anyNA(n) || grepl(",$", text)) {
    abort("`--promoter` must be a number of bases, or two as UP,DOWN (e.g. 3000,500); it is ", text)
  }
  n
}

# The annotation of the --annotation file: one written by saveAnnotation()
# (an R data file), else a GTF or GFF3 file. A pipe or FIFO ("-" is stdin)
# can be read only once: it is copied to a file of this session first,
# which the readers open as often as they need.
command_annotation <- function(path) {
  path <- check_probe_source(path, "--annotation")
  format <- "auto"
  if (path == "-" || path_kind(path) != "file") {
    # The copy keeps the name, which messages show and the format goes by.
    folder <- tempfile("annotation-")
    dir.create(folder)
    on.exit(unlink(folder, recursive = TRUE), add = TRUE)
    copy <- file.path(folder, if (path == "-") "stdin" else basename(path))
    from <- if (path == "-") file("stdin", "rb") else file(path, "rb", raw = TRUE)
    to <- file(copy, "wb")
    repeat {
      bytes <- readBin(from, "raw", 1048576L)
      if (!length(bytes)) break
      writeBin(bytes, to)
    }
    close(from)
    close(to)
    path <- copy
    if (is_rds_file(path)) return(loadAnnotation(path))
    if (!grepl("\\.(gtf|gff3?)(\\.gz)?$", path, ignore.case = TRUE)) format <- gff_kind(path)
  }
  if (is_rds_file(path)) loadAnnotation(path) else readAnnotation(path, format = format)
}

# "gff3" or "gtf", told from the first feature line of the file: GFF3
# attributes are key=value.
gff_kind <- function(path) {
  con <- gzfile(path, "rb")
  on.exit(close(con))
  lines <- readLines(con, n = 1000L, warn = FALSE)
  body <- lines[nzchar(lines) & !startsWith(lines, "#")]
  fields <- if (length(body)) strsplit(body[1L], "\t", fixed = TRUE)[[1L]] else character()
  if (length(fields) >= 9L && grepl("=", fields[9L], fixed = TRUE)) "gff3" else "gtf"
}

# saveRDS() writes a gzip stream whose first bytes are R's serialization
# header ("X\n" or "A\n" or "B\n"); a GTF, gzipped or not, starts otherwise.
is_rds_file <- function(path) {
  con <- gzfile(path, "rb")
  on.exit(close(con))
  head <- tryCatch(readBin(con, "raw", 2L), error = function(e) raw())
  length(head) == 2L && head[2L] == as.raw(0x0a) && head[1L] %in% charToRaw("XAB")
}

# The R argument names in a message (`style`, `chunkSize`) as the options
# of the command line (`--style`, `--chunk-size`).
as_flags <- function(msg, command) {
  flags <- c(input = "--probes", annotation = "--annotation", output = "--output",
             alignments = "--alignments", style = "--style", rule = "--rule",
             promoter = "--promoter", flank = "--flank", upstream = "--upstream",
             downstream = "--downstream", strandSpecific = "--strand-specific",
             seqlevelsStyle = "--seqlevels-style", chunkSize = "--chunk-size",
             probeLength = "--probe-length", nearest = "--nearest", threads = "--threads",
             index = "--index", reference = "--reference", regions = "--regions",
             compressLevel = "--compress-level",
             probes = if (command == "alignment") "--fasta" else "--probes",
             format = if (command == "alignment") "--format" else "--probe-format")
  for (arg in names(flags)) {
    msg <- gsub(paste0("`", arg, "`"), paste0("`", flags[[arg]], "`"), msg, fixed = TRUE)
  }
  msg
}

parse_error_text <- function(msg) {
  msg <- one_line(msg)
  sub("^.*(flag|option)", "\\1", msg)
}

one_line <- function(msg) {
  gsub("\\s*\n\\s*", " ", trimws(msg))
}
