# Annotating a probe file of any size into a result file, chunk by chunk:
# memory holds one chunk of probes and its result at a time.

#' Annotate a probe file into a result file, chunk by chunk
#'
#' Reads the probe file `input` (any format [readProbes()] reads, plain or
#' gzip) `chunkSize` lines at a time, annotates each chunk with
#' [annotateByLocation()] and the arguments in `...`, and appends the rows to
#' `output` as a tab-separated table with one header line, in input order.
#' The rows are those of [annotateByLocation()] on the whole file at once;
#' memory holds one chunk and its result, however long the file.
#'
#' The output is compressed with gzip when its name ends in `.gz`. Missing
#' values are written as `NA` and empty cells as empty fields, as
#' [utils::read.delim()] and `data.table::fread()` read them back. A warning
#' that several chunks give alike (such as probes on a chromosome the
#' annotation lacks) is given once, for the first chunk, with the number of
#' the others.
#'
#' @section Parallel and cluster runs:
#' With `BPPARAM`, the chunks are annotated on BiocParallel workers while
#' this session reads the next chunks; each worker writes its chunk's rows
#' to a hidden part file in the output's folder, which this session appends
#' to `output` in input order and removes: the file is the same as without
#' workers. The annotation and the
#' arguments are sent to each worker once per call, not once per chunk;
#' each chunk's lines go to a worker, so memory holds about one chunk per
#' worker. `MulticoreParam(n)` forks local workers (not
#' on Windows), `SnowParam(n)` starts local R sessions.
#'
#' The same call runs on a cluster through BiocParallel's cluster back-ends;
#' Vantrel must be installed on every node, and the output's folder must be
#' one the nodes share (only this session reads the input):
#' * `SnowParam(workers = c("node1", "node1", "node2"), type = "SOCK")`
#'   starts workers over ssh on the named hosts (two on node1);
#' * `BatchtoolsParam(workers = 16, cluster = "slurm", template = "slurm.tmpl")`
#'   runs them as jobs of a scheduler (Slurm, SGE, LSF, Torque through
#'   batchtools templates).
#'
#' Workers pay off when chunks are large (the default million lines): the
#' reading of the input stays in this session.
#'
#' @param input Path of the probe file.
#' @param annotation An annotation, as for [annotateByLocation()].
#' @param output Path of the result file to write (replaced if it exists; it
#'   must not be `input`).
#' @param ... Further arguments of [annotateByLocation()] (`style`,
#'   `promoter`, `strandSpecific`, `nearest`, ...). `as` is "data.frame" (one
#'   row per probe, the default) or "hits" (one row per hit; its `probe`
#'   column counts the probes of the whole file).
#' @param format The probe file's format, as for [readProbes()].
#' @param chunkSize Lines read per chunk (a whole number of at least 1).
#' @param BPPARAM `NULL` to annotate the chunks one after another in this session,
#'   or a `BiocParallelParam` (BiocParallel) to annotate them on its workers;
#'   see "Parallel and cluster runs".
#' @param progress Show the probes done, the rate and (for an uncompressed
#'   input) the time left while running; on by default in interactive
#'   sessions.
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
                         format = c("auto", "bed", "gff3", "gtf", "tsv"),
                         chunkSize = 1e6, progress = interactive(), BPPARAM = NULL) {
  input <- check_input_file(input, "input")
  check_annotation(annotation)
  if (!is.character(output) || length(output) != 1L || is.na(output) || !nzchar(output)) {
    abort("`output` must be the path of one file; it is ", format_value(output))
  }
  if (file.exists(output) && normalizePath(output) == input) {
    abort("`output` must not be the input file ", input)
  }
  if (!dir.exists(dirname(output))) {
    abort("`output` must be in an existing folder; ", dirname(output), " does not exist")
  }
  if (!is.numeric(chunkSize) || length(chunkSize) != 1L || is.na(chunkSize) ||
      chunkSize < 1 || chunkSize != round(chunkSize) || chunkSize > .Machine$integer.max) {
    abort("`chunkSize` must be one whole number of at least 1; it is ", format_value(chunkSize))
  }
  check_flag(progress, "progress")
  format <- pick_option(format, c("auto", "bed", "gff3", "gtf", "tsv"), "format")
  args <- list(...)
  if (!is.null(args$as) && !(is.character(args$as) && length(args$as) == 1L &&
                              args$as %in% c("data.frame", "hits"))) {
    abort("`as` must be \"data.frame\" or \"hits\" in annotateFile(); it is ",
          format_value(args$as))
  }
  per_hit <- identical(args$as, "hits")
  # A run on no probes checks every argument before the file is read (and
  # gives the header of an input without probes); the chunks give its
  # warnings.
  none <- plain_frame(ID = character(), chr = character(), strand = character(),
                      start = integer(), end = integer())
  empty <- suppressWarnings(do.call(annotateByLocation, c(list(none, annotation), args)))

  parallel <- !is.null(BPPARAM)
  if (parallel) {
    need_package("BiocParallel", "run chunks on BiocParallel workers")
    if (!inherits(BPPARAM, "BiocParallelParam")) {
      abort("`BPPARAM` must be NULL or a BiocParallelParam such as ",
            "BiocParallel::MulticoreParam(4); it is ", format_value(BPPARAM))
    }
  }

  con <- gzfile(input, "rb")
  on.exit(close(con), add = TRUE)
  if (format == "auto") {
    format <- probe_file_format(input, readLines(con, n = 1000L, warn = FALSE))
    close(con)
    con <- gzfile(input, "rb")
  }
  # data.table writes much faster when it is there; else base R does.
  # Workers write their chunks to part files beside the output, which this
  # session appends in input order.
  fast <- requireNamespace("data.table", quietly = TRUE)
  if (parallel) {
    unlink(output)
    out <- output
    part_stem <- file.path(dirname(output), sprintf(".%s.%d.part", basename(output), Sys.getpid()))
    part_ext <- if (grepl("\\.gz$", output, ignore.case = TRUE)) ".gz" else ""
    on.exit(unlink(Sys.glob(paste0(part_stem, "*"))), add = TRUE)
  } else if (fast) {
    unlink(output)
    out <- output
  } else {
    out <- gzip_or_plain(output)
    on.exit(close(out), add = TRUE)
  }

  # The chunks of the input, one call each: the lines with the file line of
  # the first, or NULL at the end. A table's header goes with every chunk;
  # a GFF3 file ends at its ##FASTA line.
  header <- NULL
  first_line <- 1L
  ended <- FALSE
  started <- Sys.time()
  # The time left is estimated from the bytes read, which only a plain
  # file's size tells (a pipe has none, and is not read ahead of time).
  total_bytes <- if (progress) file.size(input) else NA
  if (!is.na(total_bytes) && (total_bytes == 0 || is_gzip_file(input))) total_bytes <- NA
  bytes_done <- 0
  chunks_read <- 0L
  probes_read <- 0
  next_chunk <- function() {
    repeat {
      if (ended) return(NULL)
      lines <- readLines(con, n = chunkSize, warn = FALSE)
      if (!length(lines)) return(NULL)
      if (progress) bytes_done <<- bytes_done + sum(nchar(lines, "bytes")) + length(lines)
      at <- first_line
      first_line <<- first_line + length(lines)
      if (format == "tsv") {
        if (is.null(header)) {
          keep <- nzchar(lines) & !startsWith(lines, "#")
          if (!any(keep)) next
          header <<- lines[which(keep)[1L]]
          lines <- lines[-seq_len(which(keep)[1L])]
          at <- at + which(keep)[1L]
        }
        lines <- c(header, lines)
        at <- at - 1L
      }
      if (format %in% c("gff3", "gtf") && any(lines == "##FASTA")) ended <<- TRUE
      chunks_read <<- chunks_read + 1L
      chunk <- list(lines = lines, at = at, index = chunks_read)
      if (parallel) {
        # A worker numbers its per-hit rows from the probes before its chunk.
        chunk$count <- probe_line_count(lines, format)
        chunk$before <- probes_read
        chunk$part <- paste0(part_stem, chunks_read, part_ext)
        probes_read <<- probes_read + chunk$count
      }
      return(chunk)
    }
  }

  written <- 0
  probes_done <- 0
  header_done <- FALSE
  warned <- list()
  write_chunk <- function(done) {
    if (is.null(done$part)) {
      res <- done$result
      if (per_hit) res$probe <- res$probe + as.integer(probes_done)
      write_rows(res, out, header = !header_done)
    } else {
      if (!file.append(output, done$part)) abort("`output`: could not append to ", output)
      unlink(done$part)
    }
    probes_done <<- probes_done + done$probes
    header_done <<- TRUE
    written <<- written + done$rows
    for (msg in done$warnings) {
      # Chunks warn alike but for their counts: one warning per kind.
      kind <- gsub("[0-9][0-9,]*", "#", msg)
      if (is.null(warned[[kind]])) warned[[kind]] <<- list(first = msg, chunks = 0L)
      warned[[kind]]$chunks <<- warned[[kind]]$chunks + 1L
    }
    if (progress) show_progress(probes_done, started, bytes_done / total_bytes)
    NULL
  }

  if (parallel) {
    # One iteration over the chunks: BiocParallel sends the annotation and
    # the arguments to each worker once, and hands the results back in
    # input order.
    tryCatch(
      BiocParallel::bpiterate(next_chunk, annotate_chunk, annotation = annotation,
                              input = input, format = format, args = args,
                              REDUCE = function(acc, done) write_chunk(done), init = NULL,
                              reduce.in.order = TRUE, BPPARAM = BPPARAM),
      error = function(e) abort(first_worker_error(conditionMessage(e))))
  } else {
    repeat {
      chunk <- next_chunk()
      if (is.null(chunk)) break
      write_chunk(annotate_chunk(chunk, annotation, input, format, args))
      # A large chunk's strings go before the next chunk's come, so that R's
      # heap stays the size of one chunk instead of growing with its limits.
      big <- length(chunk$lines) >= 100000L
      rm(chunk)
      if (big) gc(verbose = FALSE)
    }
  }
  if (!header_done) {
    # An input without probes still gives a table with its header.
    if (is.character(out)) write_part(empty, out, header = TRUE) else write_rows(empty, out, header = TRUE)
  }
  if (progress) cat("\n", file = stderr())
  for (w in warned) {
    warning(w$first, if (w$chunks > 1L) paste0(" (in the first chunk; ", w$chunks - 1L,
                                               " more chunk(s) warned alike)"), call. = FALSE)
  }
  invisible(structure(output, probes = probes_done, rows = written))
}

# Annotates one chunk of lines (from the reader of annotateFile()) and
# returns its result, its numbers of probes and rows and the texts of its
# warnings; runs in the calling session or on a BiocParallel worker. A
# chunk with a part file (a worker's) is written there instead, its per-hit
# rows numbered from the probes before it, the header with the first chunk.
annotate_chunk <- function(chunk, annotation, input, format, args) {
  warnings <- character()
  probes <- probes_of_chunk(chunk$lines, input, format, chunk$at)
  res <- withCallingHandlers(
    do.call(annotateByLocation, c(list(probes, annotation), args)),
    warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  done <- list(probes = nrow(probes), rows = nrow(res), warnings = warnings)
  if (is.null(chunk$part)) {
    done$result <- res
    return(done)
  }
  if (nrow(probes) != chunk$count) {
    abort("internal error: chunk ", chunk$index, " has ", nrow(probes), " probes, not ",
          chunk$count)
  }
  if (identical(args$as, "hits")) res$probe <- res$probe + as.integer(chunk$before)
  write_part(res, chunk$part, header = chunk$index == 1L)
  done$part <- chunk$part
  done
}

# A worker's error as the session would have given it: BiocParallel wraps
# the first remote error in a report of its own.
first_worker_error <- function(msg) {
  at <- regexpr("first remote error:", msg, fixed = TRUE)
  if (at < 0) return(msg)
  first <- trimws(substring(msg, at + nchar("first remote error:")))
  sub("^Error( in .*?)?: ", "", first, perl = TRUE)
}

# The probe lines of a chunk, as the readers of probes_of_chunk() count
# them (a table's chunk starts with its header).
probe_line_count <- function(lines, format) {
  if (format %in% c("gff3", "gtf")) {
    fasta <- which(lines == "##FASTA")
    if (length(fasta)) lines <- lines[seq_len(fasta[1L] - 1L)]
  }
  used <- nzchar(lines) & switch(format,
    bed = !grepl("^(#|track([ \t]|$)|browser([ \t]|$))", lines),
    !startsWith(lines, "#"))
  sum(used) - (format == "tsv")
}

# Writes the rows of `res` to the file `path` (appending after the header
# unless `header`).
write_part <- function(res, path, header) {
  if (requireNamespace("data.table", quietly = TRUE)) {
    return(write_rows(res, path, header))
  }
  con <- if (header) gzip_or_plain(path) else
    (if (grepl("\\.gz$", path, ignore.case = TRUE)) gzfile(path, "ab") else file(path, "ab"))
  on.exit(close(con))
  write_rows(res, con, header)
}

# A writable connection, gzip when the name ends in .gz.
gzip_or_plain <- function(path) {
  if (grepl("\\.gz$", path, ignore.case = TRUE)) gzfile(path, "wb") else file(path, "wb")
}

# The probes of a chunk of lines; `at` is the file line of the chunk's first
# line, so that errors name the line of the file.
probes_of_chunk <- function(lines, file, format, at) {
  p <- tryCatch(
    switch(format,
           bed = probes_from_bed(lines, file),
           gff3 = probes_from_gff(lines, file, gff3 = TRUE),
           gtf = probes_from_gff(lines, file, gff3 = FALSE),
           tsv = probes_from_tsv(lines, file)),
    error = function(e) {
      msg <- conditionMessage(e)
      line <- regmatches(msg, regexec("line ([0-9]+)", msg))[[1L]]
      if (length(line) == 2L) {
        msg <- sub(line[1L], paste("line", as.integer(line[2L]) + at - 1L), msg, fixed = TRUE)
      }
      abort(msg)
    })
  rownames(p) <- NULL
  p
}

# Appends the rows of `res` to `out`: a file name (written by data.table,
# each chunk a gzip member of its own when the name ends in .gz) or an
# open connection.
write_rows <- function(res, out, header) {
  res <- as.data.frame(lapply(res, as.character), stringsAsFactors = FALSE,
                       check.names = FALSE)
  if (is.character(out)) {
    data.table::fwrite(res, out, append = !header, col.names = header, sep = "\t",
                       quote = FALSE, na = "NA", showProgress = FALSE,
                       compress = if (grepl("\\.gz$", out, ignore.case = TRUE)) "gzip" else "none")
  } else {
    utils::write.table(res, out, sep = "\t", quote = FALSE, row.names = FALSE,
                       col.names = header, na = "NA")
  }
}

# One progress line, rewritten in place: probes done, the rate, and the
# time left when the share of the input done (`share`) is known.
show_progress <- function(done, started, share = NA) {
  secs <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  left <- if (!is.na(share) && share > 0 && share < 1) {
    sprintf(", about %s left", format_seconds(secs * (1 - share) / share))
  } else ""
  cat(sprintf("\r%s probes annotated, %s per second%s   ", big(done),
              big(round(done / max(secs, 1e-3))), left), file = stderr())
}

format_seconds <- function(s) {
  if (s < 60) sprintf("%.0f s", s) else if (s < 3600) sprintf("%.0f min", s / 60) else
    sprintf("%.1f h", s / 3600)
}

is_gzip_file <- function(path) {
  magic <- readBin(path, "raw", 2L)
  length(magic) == 2L && all(magic == as.raw(c(0x1f, 0x8b)))
}
