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
  "Run 'vantrel <command> --help' for the options of a command; options are",
  "given by their whole names (--nearest, not --near). A file option takes -",
  "for stdin (one of them per run) or stdout. 'vantrel --version' (-V) prints",
  "the version.",
  sep = "\n")

# Runs the command line `args` (without the program name) and returns the
# exit status: 0 on success (warnings are printed and do not change it), 1
# after one line on stderr for a bad argument or file, 2 when the argument
# parser is missing, 141 (128 + SIGPIPE, as a shell reports a tool ended by
# a closed pipe) when the reader of the output went away, without a word.
command_main <- function(args) {
  if (!length(args) || args[1L] %in% c("-h", "--help", "help")) {
    cat(command_usage, "\n", sep = "")
    return(if (length(args)) 0L else 1L)
  }
  if (args[1L] %in% c("-V", "--version")) {
    cat("vantrel ", format(utils::packageVersion("Vantrel")), "\n", sep = "")
    return(0L)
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
  say <- function(...) cat("vantrel ", command, ": ", ..., "\n", sep = "", file = stderr())
  args <- args[-1L]
  # Options are matched by their whole names: a prefix that happens to name
  # one option today would name another once options are added.
  bad <- check_options(args, command_options(parser, command))
  if (!is.null(bad)) {
    say(bad)
    return(1L)
  }
  # `--regions` may be given more than once, which the parser does not
  # allow: its values are taken out of the arguments first (both commands
  # take it).
  taken <- take_repeated(args, "--regions")
  args <- taken$args
  regions <- taken$values
  opts <- tryCatch(
    optparse::parse_args(parser, args = args, print_help_and_exit = FALSE),
    error = function(e) {
      say(parse_error_text(conditionMessage(e)))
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
    engine_part_signals(TRUE)
    on.exit(engine_part_signals(FALSE), add = TRUE)
  }
  withCallingHandlers(
    tryCatch({
      run_command(command, opts)
      0L
    }, error = function(e) {
      msg <- one_line(conditionMessage(e))
      if (closed_pipe_error(msg)) {
        status <<- 141L
      } else {
        say(msg)
        status <<- 1L
      }
    }),
    warning = function(w) {
      say("warning: ", one_line(conditionMessage(w)))
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      # -q hides notes on the run; a message that reports input passed over
      # is a warning in all but name and is always shown as one.
      msg <- one_line(conditionMessage(m))
      if (!is_note(msg)) {
        say("warning: ", msg)
      } else if (!quiet) {
        say(msg)
      }
      invokeRestart("muffleMessage")
    })
  status
}

# Notes that -q hides: what the annotation reader passed over on purpose.
# Every other message is shown, as a warning.
is_note <- function(msg) {
  grepl("^`--annotation` .*: passed over [0-9]+ line", msg)
}

# Whether the error `msg` says the reader of the output (stdout, or a FIFO)
# closed it, as a shell tool that writes there ends by SIGPIPE.
closed_pipe_error <- function(msg) {
  startsWith(msg, "`--output`: cannot write to ") && endsWith(msg, "(EPIPE)")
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
      regions_option(),
      o("--anchor", default = "interval", metavar = "NAME",
        help = paste("the bases annotated: interval (the whole probe), centre (its middle",
                     "base) or summit (a narrowPeak's summit) [default %default]")),
      o("--coding-context", action = "store_true", default = FALSE,
        help = paste("add the column tx_region: the parts of the transcript (5'UTR, CDS,",
                     "3'UTR) each exon hit lies in")),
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
    ), best_options(bins = TRUE), common_options()))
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
      o(c("-f", "--fasta"), metavar = "FILE", help = "probe FASTA file; - for stdin"),
      o(c("-s", "--alignments"), metavar = "FILE",
        help = "the aligner's output: text, or BAM or CRAM (read with a SAM format); - for stdin"),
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
        help = "for a CRAM: the transcript FASTA it was written against, for --hits' mismatches"),
      regions_option(),
      o("--coding-context", action = "store_true", default = FALSE,
        help = paste("add the column tx_region: the parts of the transcript (5'UTR, CDS,",
                     "3'UTR) each exon hit lies in (needs a number for --probe-length)"))
    ), best_options(bins = FALSE), common_options()))
}

regions_option <- function() {
  optparse::make_option("--regions", metavar = "NAME=FILE",
    help = paste("a region set (BED, or a probe file of any format) whose hits each probe",
                 "reports in the columns NAME and NAME_ids; may be given more than once"))
}

# The options of the best row, one per probe: --best, its --priority and,
# for location, --promoter-bins.
best_options <- function(bins) {
  o <- optparse::make_option
  c(list(
    o("--best", action = "store_true", default = FALSE,
      help = paste("one row per probe: its best hit by --priority, with one annotation text",
                   "(not with --hits)")),
    o("--priority", default = "engine", metavar = "ORDER",
      help = paste("with --best: a preset, engine or peaks, or the classes best first, comma",
                   "separated, e.g. promoter,5'UTR,3'UTR,exon,intron (classes: promoter,",
                   "5'UTR, CDS, 3'UTR, exon, intron, gene, upstream, downstream, extended,",
                   "intragenic, and the NAMEs of --regions) [default %default]"))),
    if (bins) list(o("--promoter-bins", metavar = "BASES",
      help = paste("with --best: distances from the TSS, comma separated, that split the",
                   "promoter class into bins, e.g. 1000,2000,3000")))
  )
}

common_options <- function() {
  o <- optparse::make_option
  list(
    o(c("-a", "--annotation"), metavar = "FILE",
      help = paste("GTF or GFF3 file (plain or gzip), or a file written by saveAnnotation();",
                   "- for stdin")),
    o(c("-o", "--output"), metavar = "FILE",
      help = "result file to write; - for stdout (a device, FIFO or symlink is written into)"),
    o("--hits", action = "store_true", default = FALSE,
      help = "one row per probe and transcript hit instead of one per probe"),
    o(c("-l", "--compress-level"), type = "integer", default = 5L, metavar = "N",
      help = "compression of a .gz OUTPUT as bgzip -l: 1 (fastest) to 9 (smallest), 0 none [default %default]"),
    o(c("-q", "--quiet"), action = "store_true", default = FALSE,
      help = "no progress or notes on stderr (warnings and errors still show)"),
    o(c("-h", "--help"), action = "store_true", default = FALSE, help = "show this help")
  )
}

# The inputs that take "-" for stdin, by subcommand, in the order of the
# usage line.
stdin_inputs <- list(location = c("probes", "annotation"),
                     alignment = c("fasta", "alignments", "annotation"))

run_command <- function(command, opts) {
  need <- switch(command, location = c("probes", "annotation", "output"),
                 alignment = c("fasta", "alignments", "annotation", "output"))
  missing <- need[vapply(need, function(n) is.null(opts[[n]]), logical(1))]
  if (length(missing)) {
    abort("missing ", paste0("--", missing, collapse = ", "), " (see --help)")
  }
  dash <- stdin_inputs[[command]]
  dash <- dash[vapply(dash, function(n) identical(opts[[n]], "-"), logical(1))]
  if (length(dash) > 1L) {
    abort(and_text(paste0("`--", dash, "`")), if (length(dash) == 2L) " cannot both be -" else
          " cannot all be -", " (there is one stdin)")
  }
  if (command == "location") {
    with_flags(run_location(opts), cli_flags("location"))
  } else {
    with_flags(run_alignment(opts), cli_flags("alignment"))
  }
  invisible(NULL)
}

and_text <- function(x) {
  if (length(x) < 2L) x else paste(paste(x[-length(x)], collapse = ", "), "and", x[length(x)])
}

run_location <- function(opts) {
  # Every input is checked before the annotation, the slow part, is read.
  check_probe_source(opts$probes, "--probes")
  # The output is none of the files read, the annotation's either.
  region_files <- sub("^[^=]*=", "", opts$regions)
  names(region_files) <- rep("regions", length(region_files))
  check_output_target(opts$output, c(probes = opts$probes, annotation = opts$annotation,
                                     region_files))
  regions <- command_regions(opts$regions)
  best <- command_best(opts)
  anchor <- opts$anchor
  if (!anchor %in% c("interval", "centre", "center", "summit")) {
    abort("`--anchor` must be one of interval, centre, summit; it is ", anchor)
  }
  bins <- command_bins(opts[["promoter-bins"]])
  annotation <- command_annotation(opts$annotation)
  best_args <- if (best$best) list(priority = best$priority, promoterBins = bins)
  if (anchor != "interval") best_args$anchor <- anchor
  if (opts[["coding-context"]]) best_args$codingContext <- TRUE
  do.call(annotateFile, c(list(opts$probes, annotation, opts$output, format = opts[["probe-format"]],
               chunkSize = opts[["chunk-size"]],
               progress = opts$progress || (!isTRUE(opts$quiet) && isatty(stderr())),
               threads = opts$threads, index = opts$index,
               compressLevel = opts[["compress-level"]], style = opts$style, rule = opts$rule,
               promoter = command_promoter(opts$promoter),
               flank = opts$flank, upstream = opts$upstream, downstream = opts$downstream,
               strandSpecific = opts[["strand-specific"]], nearest = opts$nearest,
               seqlevelsStyle = opts[["seqlevels-style"]], regions = regions,
               as = best$as), best_args))
}

# What --best, --hits and --priority (and --promoter-bins) ask for:
# list(best, as, priority), checked against each other.
command_best <- function(opts) {
  if (opts$best && opts$hits) {
    abort("`--best` and `--hits` cannot both be given: --best gives one row per probe, ",
          "--hits one per hit")
  }
  if (!opts$best) {
    given <- c(if (!identical(opts$priority, "engine")) "--priority",
               if (!is.null(opts[["promoter-bins"]])) "--promoter-bins")
    if (length(given)) {
      abort(and_text(paste0("`", given, "`")), if (length(given) == 1L) " takes" else " take",
            " effect only with `--best`")
    }
  }
  list(best = opts$best, as = if (opts$best) "best" else if (opts$hits) "hits" else "data.frame",
       priority = command_priority(opts$priority))
}

# The --priority value: a preset name, or classes separated by commas.
command_priority <- function(text) {
  parts <- trimws(strsplit(text, ",", fixed = TRUE)[[1L]])
  if (!length(parts) || !all(nzchar(parts)) || grepl(",\\s*$", text)) {
    abort("`--priority` must be a preset (engine, peaks) or classes separated by commas, ",
          "e.g. promoter,exon,intron; it is \"", text, "\"")
  }
  parts
}

# The --promoter-bins value: NULL, or increasing whole numbers of bases
# separated by commas.
command_bins <- function(text) {
  if (is.null(text)) return(NULL)
  parts <- trimws(strsplit(text, ",", fixed = TRUE)[[1L]])
  n <- suppressWarnings(as.numeric(parts))
  if (!length(n) || anyNA(n) || grepl(",\\s*$", text) || any(!is.finite(n)) || any(n <= 0) ||
      any(n != round(n)) || is.unsorted(n, strictly = TRUE) || any(n > .Machine$integer.max)) {
    abort("`--promoter-bins` must be increasing whole numbers of bases above 0, separated by ",
          "commas, e.g. 1000,2000,3000; it is ", text)
  }
  n
}

run_alignment <- function(opts) {
  inputs <- c(`--fasta` = opts$fasta, `--alignments` = opts$alignments,
              `--reference` = opts$reference)
  for (flag in names(inputs)) {
    if (identical(inputs[[flag]], "-")) {
      if (flag == "--reference") abort("`--reference` takes a file, not - (stdin)")
      next
    }
    check_input_file(inputs[[flag]], flag)
  }
  if (!opts$format %in% names(format_presets)) {
    abort("`--format` must be one of ", paste(names(format_presets), collapse = ", "),
          "; it is ", opts$format)
  }
  length_arg <- opts[["probe-length"]]
  if (!identical(length_arg, "sequence")) {
    n <- suppressWarnings(as.numeric(length_arg))
    if (is.na(n)) abort("`--probe-length` must be a number of bases or 'sequence'; it is ", length_arg)
    length_arg <- n
  }
  region_files <- sub("^[^=]*=", "", opts$regions)
  names(region_files) <- rep("regions", length(region_files))
  check_output_target(opts$output, c(probes = opts$fasta, alignments = opts$alignments,
                                     reference = opts$reference, annotation = opts$annotation,
                                     region_files))
  level <- check_compress_level(opts[["compress-level"]])
  regions <- command_regions(opts$regions)
  best <- command_best(opts)
  annotation <- command_annotation(opts$annotation)
  # The aligner's output or the FASTA from stdin is copied to a file of this
  # session first, which the readers open by name; messages name it stdin.
  fasta <- opts$fasta
  alignments <- opts$alignments
  copy <- NULL
  if (identical(fasta, "-")) fasta <- copy <- spool_stdin()
  if (identical(alignments, "-")) alignments <- copy <- spool_stdin()
  if (!is.null(copy)) on.exit(unlink(dirname(copy), recursive = TRUE), add = TRUE)
  with_names_shown(copy, "stdin", annotate_alignment_file(
    fasta, alignments, annotation, opts$output, format = opts$format, style = opts$style,
    as = best$as, probeLength = length_arg, threads = opts$threads,
    reference = opts$reference, regions = regions, codingContext = opts[["coding-context"]],
    priority = best$priority, level = level))
}

# The path of a copy of stdin, read once to its end, named "stdin" in a
# folder of its own under tempdir(), which the caller removes.
spool_stdin <- function() {
  folder <- tempfile("stdin-")
  dir.create(folder)
  copy <- file.path(folder, "stdin")
  from <- file("stdin", "rb")
  on.exit(close(from))
  copy_stream(from, copy)
  copy
}

# Copies the open connection `from` to the file `to`, a block at a time.
copy_stream <- function(from, to) {
  out <- file(to, "wb")
  on.exit(close(out))
  repeat {
    bytes <- readBin(from, "raw", 1048576L)
    if (!length(bytes)) break
    writeBin(bytes, out)
  }
  invisible(to)
}

# `expr`, with the conditions whose texts name the file `path` naming
# `shown` instead.
with_names_shown <- function(path, shown, expr) {
  if (is.null(path)) return(expr)
  swap <- function(msg) gsub(path, shown, msg, fixed = TRUE)
  withCallingHandlers(expr,
    error = function(e) abort(swap(conditionMessage(e))),
    warning = function(w) {
      warning(swap(conditionMessage(w)), call. = FALSE)
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      message(swap(sub("\n$", "", conditionMessage(m))))
      invokeRestart("muffleMessage")
    })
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
  for (f in file) {
    if (f == "-") abort("`--regions` takes files, not - (stdin)")
    check_input_file(f, "--regions")
  }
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
# (an R data file), else a GTF or GFF3 file, told from its name or else its
# lines (the command line has no option for it). A pipe or FIFO ("-" is
# stdin) can be read only once: it is copied to a file of this session
# first, which the readers open as often as they need.
command_annotation <- function(path) {
  path <- check_probe_source(path, "--annotation")
  if (path == "-" || path_kind(path) != "file") {
    # The copy keeps the name, which messages show and the format goes by.
    folder <- tempfile("annotation-")
    dir.create(folder)
    on.exit(unlink(folder, recursive = TRUE), add = TRUE)
    copy <- file.path(folder, if (path == "-") "stdin" else basename(path))
    from <- if (path == "-") file("stdin", "rb") else file(path, "rb", raw = TRUE)
    tryCatch(copy_stream(from, copy), finally = close(from))
    path <- copy
  }
  with_flags({
    if (is_rds_file(path)) {
      loadAnnotation(path)
    } else {
      named <- grepl("\\.(gtf|gff3?)(\\.gz)?$", path, ignore.case = TRUE)
      readAnnotation(path, format = if (named) "auto" else gff_kind(path))
    }
  }, c(file = "--annotation"))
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

# The options of the command line by the R argument each one sets, for the
# messages of the R functions a subcommand calls. A logical argument maps
# to a flag given alone.
cli_flags <- function(command) {
  common <- c(annotation = "--annotation", output = "--output", threads = "--threads",
              compressLevel = "--compress-level", style = "--style")
  switch(command,
    location = c(common, input = "--probes", file = "--probes", probes = "--probes",
                 format = "--probe-format", rule = "--rule", promoter = "--promoter",
                 flank = "--flank", upstream = "--upstream", downstream = "--downstream",
                 strandSpecific = "--strand-specific", nearest = "--nearest",
                 seqlevelsStyle = "--seqlevels-style", chunkSize = "--chunk-size",
                 index = "--index", regions = "--regions", progress = "--progress",
                 as = "--hits", priority = "--priority", promoterBins = "--promoter-bins",
                 anchor = "--anchor", codingContext = "--coding-context"),
    alignment = c(common, probes = "--fasta", alignments = "--alignments",
                  format = "--format", probeLength = "--probe-length",
                  reference = "--reference", regions = "--regions", as = "--hits",
                  priority = "--priority", codingContext = "--coding-context"))
}

# `expr`, with the texts of its errors, warnings and messages in the terms
# of the command line (as_flags() with `flags`). Those already given in its
# terms by an inner with_flags() pass as they are.
with_flags <- function(expr, flags) {
  done <- function(c) inherits(c, "vantrel_cli_text")
  text <- function(c, kind) {
    structure(class = c("vantrel_cli_text", kind, "condition"),
              list(message = as_flags(sub("\n$", "", conditionMessage(c)), flags), call = NULL))
  }
  withCallingHandlers(expr,
    error = function(e) if (!done(e)) stop(text(e, "error")),
    warning = function(w) {
      if (done(w)) return()
      warning(text(w, "warning"))
      invokeRestart("muffleWarning")
    },
    message = function(m) {
      if (done(m)) return()
      message(text(m, "message"))
      invokeRestart("muffleMessage")
    })
}

# The message `msg` with the R arguments it names given as the options of
# `flags` (R name = flag): `chunkSize` as `--chunk-size`, `style = "gene"`
# or style = "gene" as `--style gene`, `nearest = TRUE` as `--nearest`, a
# whole number 0L as 0; a region set `regions$enh` as `--regions enh`.
as_flags <- function(msg, flags) {
  msg <- gsub("`regions\\$([^`]+)`(: `file`)?", "`--regions \\1`", msg)
  for (arg in names(flags)) {
    flag <- flags[[arg]]
    value <- "\"?([^\"`]*)\"?"
    msg <- gsub(paste0("`", arg, " = (TRUE|\"hits\")`"), paste0("`", flag, "`"), msg)
    msg <- gsub(paste0("`", arg, " = ", value, "`"), paste0("`", flag, " \\1`"), msg)
    msg <- gsub(paste0("`", arg, "` = "), paste0("`", flag, "` "), msg, fixed = TRUE)
    msg <- gsub(paste0("(^|[^`$A-Za-z0-9_.])", arg, " = \"([^\"]*)\""),
                paste0("\\1`", flag, " \\2`"), msg)
    msg <- gsub(paste0("`", arg, "`"), paste0("`", flag, "`"), msg, fixed = TRUE)
  }
  gsub("\\b(-?[0-9]+)L\\b", "\\1", msg)
}

# The options of `parser` (--regions among them, which is taken out before
# the parser sees the arguments), each with whether it takes a value.
command_options <- function(parser, command) {
  long <- vapply(parser@options, function(o) o@long_flag, "")
  short <- vapply(parser@options, function(o) if (length(o@short_flag) && !is.na(o@short_flag))
    o@short_flag else NA_character_, "")
  value <- vapply(parser@options, function(o) o@action == "store", logical(1))
  list(long = long, short = short, value = value)
}

# NULL when every option of `args` is one of `options`, given by its whole
# name, and no stray argument stands between them; else the text of an
# error, with the options meant when a prefix or a near spelling tells
# them.
check_options <- function(args, options) {
  i <- 1L
  while (i <= length(args)) {
    a <- args[[i]]
    i <- i + 1L
    if (startsWith(a, "--") && a != "--") {
      name <- sub("=.*$", "", a)
      k <- match(name, options$long)
      if (is.na(k)) return(unknown_option_text(name, options$long))
      if (options$value[k] && !grepl("=", a, fixed = TRUE)) i <- i + 1L
    } else if (startsWith(a, "-") && nchar(a) > 1L && a != "--") {
      letters <- strsplit(substring(a, 2L), "")[[1L]]
      for (j in seq_along(letters)) {
        k <- match(paste0("-", letters[j]), options$short)
        if (is.na(k)) return(paste0("unknown option -", letters[j], " (see --help)"))
        if (options$value[k]) {
          if (j < length(letters)) {
            return(paste0("option -", letters[j], " takes its value as the next argument (-",
                          letters[j], " ", substring(a, j + 2L), ")"))
          }
          i <- i + 1L
        }
      }
    } else {
      return(paste0("unexpected argument '", a, "': every file is given with its option ",
                    "(see --help)"))
    }
  }
  NULL
}

unknown_option_text <- function(name, long) {
  near <- long[startsWith(long, name)]
  if (!length(near)) {
    d <- utils::adist(name, long)[1L, ]
    near <- long[d <= 2L & d == min(d)]
  }
  paste0("unknown option ", name,
         if (length(near) == 1L) paste0("; did you mean ", near, "?")
         else if (length(near)) paste0("; did you mean one of ", paste(near, collapse = ", "), "?"),
         " (see --help)")
}

# The parser's error as the options it is about: flag "flank" requires an
# argument as option --flank needs a value.
parse_error_text <- function(msg) {
  msg <- sub("^.*(flag|option)", "\\1", one_line(msg))
  opt <- sub('^flag "([^"]*)".*$', "\\1", msg)
  if (identical(opt, msg)) return(msg)
  opt <- paste0(if (nchar(opt) == 1L) "-" else "--", opt)
  if (grepl("requires an argument", msg, fixed = TRUE)) {
    paste0("option ", opt, " needs a value (see --help)")
  } else if (grepl("accepts no arguments", msg, fixed = TRUE)) {
    paste0("option ", opt, " takes no value")
  } else {
    msg
  }
}

one_line <- function(msg) {
  gsub("\\s*\n\\s*", " ", trimws(msg))
}
