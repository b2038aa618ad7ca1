# Probes spread over the tiny reference (helper-annotation.R), some on a
# chromosome it lacks, as BED lines (0-based starts).
many_probe_lines <- function(n, seed = 3) {
  set.seed(seed)
  chr <- sample(c("chr1", "chr2", "chr3", "chr4", "chrZ"), n, replace = TRUE)
  start <- sample(1:27000, n, replace = TRUE)
  paste(chr, start - 1L, start + sample(0:30, n, replace = TRUE), sprintf("p%05d", seq_len(n)),
        0, sample(c("+", "-", "."), n, replace = TRUE), sep = "\t")
}

# BED lines as the text columns a result file starts with.
bed_fields <- function(lines) {
  m <- do.call(rbind, strsplit(lines, "\t", fixed = TRUE))
  colnames(m) <- c("chrom", "chromStart", "chromEnd", "name", "score", "strand")
  as.data.frame(m, stringsAsFactors = FALSE)
}

read_result <- function(path) {
  utils::read.delim(path, colClasses = "character", check.names = FALSE)
}

test_that("a file annotated chunk by chunk gives the rows of one call on the whole file", {
  lines <- c("track name=probes", many_probe_lines(1000))
  bed <- write_probe_file(lines, "probes.bed")
  whole <- suppressWarnings(annotate_tiny(readProbes(bed)))
  # Written out, the engine's "NA" for a gene the gene table lacks reads
  # back as NA.
  want <- as.data.frame(lapply(unclass(whole), function(x) {
    x <- as.character(x)
    x[x %in% "NA"] <- NA
    x
  }), stringsAsFactors = FALSE, check.names = FALSE)
  for (case in list(list(chunk = 1e6, out = "r.tsv"), list(chunk = 97, out = "r.tsv.gz"),
                    list(chunk = 1, out = "r.txt"))) {
    out <- file.path(tempdir(), case$out)
    expect_warning(
      res <- do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows,
                                     list(chunkSize = case$chunk, progress = FALSE))),
      "that `annotation` lacks", label = case$out)
    expect_identical(attr(res, "probes"), 1000, label = case$out)
    got <- read_result(out)
    # The probe's own BED columns as the file has them, then the result.
    expect_identical(got[1:6], bed_fields(lines[-1]), label = case$out)
    expect_identical(got[-(1:6)], want, label = paste(case$out, "chunks of", case$chunk))
    if (endsWith(case$out, ".gz")) {
      expect_identical(readBin(out, "raw", 2L), as.raw(c(0x1f, 0x8b)))
    }
  }
  # Per-hit rows: the probe numbers count across chunks.
  hits <- suppressWarnings(annotate_tiny(readProbes(bed), as = "hits", nearest = TRUE))
  want <- as.data.frame(lapply(unclass(hits), as.character), stringsAsFactors = FALSE,
                        check.names = FALSE)
  out <- file.path(tempdir(), "hits.tsv.gz")
  res <- suppressWarnings(do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows,
                                  list(chunkSize = 89, progress = FALSE, as = "hits",
                                       nearest = TRUE))))
  expect_identical(c(attr(res, "probes"), attr(res, "rows")), c(1000, nrow(hits)))
  got <- read_result(out)
  expect_identical(got[-(1:6)], want)
  fields <- bed_fields(lines[-1])[as.integer(got$probe), ]
  rownames(fields) <- NULL
  expect_identical(got[1:6], fields)
})

test_that("chunks on BiocParallel workers give the file of one session, warnings merged", {
  skip_if_not_installed("BiocParallel")
  bed <- write_probe_file(many_probe_lines(700, seed = 5), "workers.bed.gz", gzip = TRUE)
  forms <- list(hits = list(as = "hits"), best = list(as = "best", nearest = TRUE))
  run <- function(out, form, ...) {
    do.call(annotateFile, c(list(bed, tiny_annotation(), out), tiny_windows, forms[[form]],
                            list(chunkSize = 53, progress = FALSE, ...)))
  }
  one <- list()
  first <- list()
  alone <- list()
  for (form in names(forms)) {
    one[[form]] <- tempfile(fileext = ".tsv")
    alone[[form]] <- character()
    first[[form]] <- withCallingHandlers(run(one[[form]], form), warning = function(w) {
      alone[[form]] <<- c(alone[[form]], conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_match(alone[[form]], "that `annotation` lacks", all = FALSE, label = form)
    # The session's file is the model's.
    expect_identical(readLines(one[[form]]),
                     file_model_lines(bed, tiny_annotation(), c(tiny_windows, forms[[form]]), "bed"),
                     label = form)
  }
  params <- list(serial = BiocParallel::SerialParam())
  if (.Platform$OS.type == "unix") params$forked <- BiocParallel::MulticoreParam(2L)
  cases <- expand.grid(param = names(params), form = names(forms), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    form <- cases$form[i]
    name <- paste(cases$param[i], form)
    out <- tempfile(fileext = ".tsv")
    seen <- character()
    res <- withCallingHandlers(run(out, form, BPPARAM = params[[cases$param[i]]]),
                               warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_identical(readLines(out), readLines(one[[form]]), label = name)
    expect_identical(list.files(dirname(out), "part", all.files = TRUE), character(), label = name)
    expect_identical(attr(res, "probes"), 700, label = name)
    expect_identical(attr(res, "rows"), attr(first[[form]], "rows"), label = name)
    # The workers' place said; the warnings are the session's, over the
    # whole file.
    expect_length(seen, 2L)
    expect_match(seen, "`BPPARAM`: the workers are all on this machine", label = name, all = FALSE)
    expect_identical(seen[!startsWith(seen, "`BPPARAM`")], alone[[form]], label = name)
  }
  # A table's chunks each start with its header; comment lines count for
  # no probe.
  tsv <- write_probe_file(c(probe_file_texts$tsv1, "# note", probe_file_texts$tsv1[-1]), "p.tsv")
  files <- c(tempfile(fileext = ".tsv"), tempfile(fileext = ".tsv"))
  for (k in 1:2) {
    # The IDs repeat in other chunks than their first: one warning over
    # the whole file.
    seen <- character()
    withCallingHandlers(
      annotateFile(tsv, tiny_annotation(), files[k], chunkSize = 2, progress = FALSE, as = "hits",
                   BPPARAM = if (k == 2) BiocParallel::SerialParam()),
      warning = function(w) {
        seen <<- c(seen, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    expect_match(seen, "`probes` repeats 3 ID(s) (e.g. ex1, in 2, p3)", fixed = TRUE, all = FALSE)
  }
  expect_identical(readLines(files[2]), readLines(files[1]))
  expect_error(run(one$hits, "hits", BPPARAM = 2), "`BPPARAM` must be NULL or a BiocParallelParam")
  # One chunk on workers is one worker's work: said so.
  seen <- character()
  withCallingHandlers(
    annotateFile(tsv, tiny_annotation(), files[2], progress = FALSE,
                 BPPARAM = BiocParallel::SerialParam()),
    warning = function(w) {
      seen <<- c(seen, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  expect_match(seen, "`BPPARAM`: the input was one chunk of at most `chunkSize` = 1,000,000 probes",
               fixed = TRUE, all = FALSE)
  # A bad line found by a worker reads as it would without workers.
  bad <- write_probe_file(c(many_probe_lines(10), "chr1\t5"), "bad.bed")
  expect_error(annotateFile(bad, tiny_annotation(), one$hits, chunkSize = 4, progress = FALSE,
                            BPPARAM = BiocParallel::SerialParam()),
               "^`file`: line 11 of .*bad.bed has 2 field")
})

test_that("a header line is written once; a tsv input keeps its header for every chunk", {
  tsv <- write_probe_file(c(probe_file_texts$tsv1, probe_file_texts$tsv1[-1]), "p.tsv")
  out <- tempfile(fileext = ".tsv")
  expect_warning(annotateFile(tsv, tiny_annotation(), out, chunkSize = 2, progress = FALSE),
                 "repeats 3 ID(s)", fixed = TRUE)
  got <- readLines(out)
  # The table's own columns first, those the result also has renamed.
  expect_identical(sum(startsWith(got, "ID\tchr\tprobe_start\tprobe_end\tstrand\tprobename\t")), 1L)
  expect_identical(read_result(out)$probename, rep(probe_file_probes()$ID, 2))
  empty <- write_probe_file("track name=none", "none.bed")
  annotateFile(empty, tiny_annotation(), out, progress = FALSE)
  expect_identical(nrow(read_result(out)), 0L)
  expect_match(readLines(out)[1], "^probename\tentrezid")
  expect_length(readLines(out), 1L)
})

test_that("errors name the argument, or the file line counted across chunks", {
  bed <- write_probe_file(c(many_probe_lines(10), "chr1\t5"), "bad.bed")
  out <- tempfile(fileext = ".tsv")
  expect_error(annotateFile(bed, tiny_annotation(), out, chunkSize = 4, progress = FALSE),
               "line 11 of .*bad.bed has 2 field")
  good <- write_probe_file(many_probe_lines(3), "good.bed")
  cases <- list(
    list(args = list(chunkSize = 0), error = "`chunkSize` must be one whole number"),
    list(args = list(chunkSize = 2.5), error = "`chunkSize` must be one whole number"),
    list(args = list(output = good), error = "`output` must not be the input file"),
    list(args = list(as = "GRanges"), error = "`as` must be \"data.frame\", \"hits\" or \"best\""),
    list(args = list(output = NA_character_), error = "`output` must be the path of one file"),
    list(args = list(output = file.path(tempfile(), "out.tsv")),
         error = "`output` must be in an existing folder"),
    list(args = list(style = "exons"), error = "`style` must be one of"),
    list(args = list(compressLevel = 10), error = "`compressLevel` must be a whole number from 0 to 9"),
    list(args = list(compressLevel = NA), error = "`compressLevel` must be a whole number from 0 to 9")
  )
  for (case in cases) {
    args <- utils::modifyList(list(input = good, annotation = tiny_annotation(), output = out,
                                   progress = FALSE), case$args)
    expect_error(do.call(annotateFile, args), case$error, label = case$error)
  }
})

test_that("a summit anchor on input without summits is an error before any row is written", {
  summit <- "`anchor = \"summit\"` needs a `peak` column in `probes`"
  inputs <- list(bed = list(probe_file_texts$bed, "p.bed"),
                 broadPeak = list(peak_file_texts$broadPeak, "p.broadPeak"),
                 gff3 = list(probe_file_texts$gff3, "p.gff3"),
                 gtf = list(probe_file_texts$gtf, "p.gtf"),
                 table = list(probe_file_texts$tsv1, "p.tsv"),
                 noProbes = list("track name=none", "none.bed"))
  params <- list(session = NULL)
  if (requireNamespace("BiocParallel", quietly = TRUE)) params$serial <- BiocParallel::SerialParam()
  for (input in names(inputs)) for (param in names(params)) for (as in c("data.frame", "best")) {
    label <- paste(input, param, as)
    path <- write_probe_file(inputs[[input]][[1L]], inputs[[input]][[2L]])
    out <- file.path(dirname(path), "out.tsv")
    writeLines("older", out)
    expect_error(annotateFile(path, tiny_annotation(), out, anchor = "summit", as = as,
                              progress = FALSE, BPPARAM = params[[param]]),
                 summit, fixed = TRUE, label = label)
    # The file at `output` stays as it was, with no part file beside it.
    expect_identical(readLines(out), "older", label = label)
    expect_identical(list.files(dirname(out), "part", all.files = TRUE), character(), label = label)
  }
})

test_that("a table's header found after many comment lines, or none, takes the engine's path", {
  set <- stream_probe_set(40)
  body <- stream_table_lines(set)
  cases <- list(
    late = c(rep(c("# a note", ""), 1500), body[-(1:2)]),
    lateGzip = c(paste("#", seq_len(2500)), body[-(1:2)]),
    none = c(rep("# nothing but notes", 2200), ""),
    empty = character())
  for (case in names(cases)) for (as in c("data.frame", "hits")) {
    label <- paste(case, as)
    gzip <- case == "lateGzip"
    path <- write_probe_file(cases[[case]], if (gzip) "t.tsv.gz" else "t.tsv", gzip = gzip)
    out <- tempfile(fileext = ".tsv")
    run <- with_stream_count(suppressWarnings(annotateFile(path, tiny_annotation(), out, as = as,
                                                           chunkSize = 7, progress = FALSE)))
    expect_identical(run$streamed, 1L, label = label)
    want <- file_model_lines(path, tiny_annotation(), list(as = as), "tsv")
    expect_identical(readLines(out), want, label = label)
    expect_identical(attr(run$value, "probes"), if (case %in% c("none", "empty")) 0 else 40,
                     label = label)
  }
  # An input without a header has the annotation's columns alone.
  expect_identical(want, paste(names(annotateByLocation(probe_file_probes()[0, ],
                                                        tiny_annotation(), as = "hits")),
                               collapse = "\t"))
})

test_that("fields beyond a BED-like format's own are named V and their number", {
  bed12 <- "chr1\t1049\t1070\tp1\t0\t+\t1049\t1070\t0\t1\t21,\t0,"
  cases <- list(
    list(name = "p.bed", lines = paste0(bed12, "\textra\tmore"), want = c("V13", "V14")),
    list(name = "p.narrowPeak", lines = paste0(peak_file_texts$narrowPeak, "\tx"), want = "V11"),
    list(name = "p.broadPeak", lines = paste0(peak_file_texts$broadPeak, "\tx\ty"),
         want = c("V10", "V11")))
  for (case in cases) {
    path <- write_probe_file(case$lines, case$name)
    out <- tempfile(fileext = ".tsv")
    suppressWarnings(annotateFile(path, tiny_annotation(), out, progress = FALSE))
    got <- readLines(out)
    width <- lengths(strsplit(case$lines[1L], "\t", fixed = TRUE))
    expect_identical(strsplit(got[1L], "\t", fixed = TRUE)[[1L]][width - rev(seq_along(case$want)) + 1L],
                     case$want, label = case$name)
    expect_identical(got, file_model_lines(path, tiny_annotation()), label = case$name)
  }
})

test_that("best rows of an annotation with a gene column named like one of theirs are an error", {
  t <- tiny_tables()
  bed <- write_probe_file(probe_file_texts$bed, "p.bed")
  for (name in c("tx_type", "tx_strand", "tss_distance")) {
    genes <- t$genes
    genes[[name]] <- "x"
    ann <- makeAnnotation(t$transcripts, t$exons, genes)
    out <- tempfile(fileext = ".tsv")
    expect_error(annotateFile(bed, ann, out, as = "best", progress = FALSE),
                 paste0("`annotation` has gene column(s) named like columns of the result (", name,
                        ")"), fixed = TRUE, label = name)
    expect_false(file.exists(out))
    # Per probe and per hit, the column is written under its own name.
    for (as in c("data.frame", "hits")) {
      suppressWarnings(annotateFile(bed, ann, out, as = as, progress = FALSE))
      expect_identical(readLines(out), file_model_lines(bed, ann, list(as = as)),
                       label = paste(name, as))
    }
  }
})

test_that("each row starts with its probe's own line, one column per field, for every format", {
  gff_names <- c("seqid", "source", "type", "probe_start", "probe_end", "score", "strand",
                 "phase", "attributes")
  cases <- list(
    bed = c("chrom", "chromStart", "chromEnd", "name", "score", "strand"),
    gff3 = gff_names, gtf = gff_names,
    tsv = c("name", "chrom", "chromStart", "chromEnd", "strand", "score"))
  for (format in names(cases)) {
    file <- write_probe_file(probe_file_texts[[format]], paste0("p.", format))
    lines <- probe_file_texts[[format]]
    probe_lines <- lines[nzchar(lines) & !grepl("^(#|track)", lines)]
    if (format == "gff3") probe_lines <- probe_lines[1:3]
    if (format == "tsv") probe_lines <- probe_lines[-1]
    want <- as_table_text(annotate_tiny(readProbes(file)))
    for (as in c("data.frame", "hits")) {
      out <- tempfile(fileext = ".tsv")
      do.call(annotateFile, c(list(file, tiny_annotation(), out), tiny_windows,
                              list(chunkSize = 2, progress = FALSE, as = as)))
      # GTF attributes hold quotes, which stay as they are.
      got <- utils::read.delim(out, colClasses = "character", check.names = FALSE,
                               na.strings = "NA", quote = "")
      width <- length(cases[[format]])
      label <- paste(format, as)
      # The per-hit columns have no start and end of their own to clash with.
      names <- if (as == "hits") sub("^probe_", "", cases[[format]]) else cases[[format]]
      expect_identical(names(got)[seq_len(width)], names, label = label)
      rows <- if (as == "hits") as.integer(got$probe) else seq_along(probe_lines)
      expect_identical(do.call(paste, c(unname(got[seq_len(width)]), sep = "\t")),
                       probe_lines[rows], label = label)
      if (as == "data.frame") expect_identical(got[-seq_len(width)], want, label = label)
    }
  }
  # Short BED lines get empty fields; a line wider than the first is an
  # error naming its line, whatever the chunks.
  bed <- write_probe_file(c("chr1\t1049\t1070\tex1\t5\t+", "chr1\t1049\t1070"), "ragged.bed")
  out <- tempfile(fileext = ".tsv")
  annotateFile(bed, tiny_annotation(), out, progress = FALSE)
  expect_true(startsWith(readLines(out)[3], "chr1\t1049\t1070\t\t\t\tchr1:1050-1070\t"))
  wide <- write_probe_file(c("chr1\t1049\t1070", "chr1\t1049\t1070\tex1"), "wide.bed")
  for (chunk in c(1, 10)) {
    expect_error(annotateFile(wide, tiny_annotation(), out, chunkSize = chunk, progress = FALSE),
                 "^`file`: line 2 of .*wide.bed has 4 fields; the first probe line has 3")
  }
})

test_that("an asymmetric promoter window gives the file the cells annotateByLocation() gives", {
  set <- stream_probe_set(600)
  bed <- write_probe_file(stream_probe_lines(set, "bed"), "p.bed")
  windows <- utils::modifyList(tiny_windows, list(promoter = c(150L, 40L)))
  for (as in c("data.frame", "hits")) {
    want <- result_as_file_text(suppressWarnings(do.call(
      annotateByLocation, c(list(readProbes(bed), tiny_annotation(), as = as), windows))))
    symmetric <- result_as_file_text(suppressWarnings(do.call(
      annotateByLocation, c(list(readProbes(bed), tiny_annotation(), as = as), tiny_windows))))
    # The pair changes some probes' places, so the check below can fail.
    expect_false(identical(want, symmetric))
    for (threads in c(1L, 3L)) {
      out <- tempfile(fileext = ".tsv")
      suppressWarnings(do.call(annotateFile, c(
        list(bed, tiny_annotation(), out, chunkSize = 37, threads = threads, progress = FALSE,
             as = as), windows)))
      got <- read_stream_result(out)
      expect_identical(got[seq(ncol(got) - ncol(want) + 1L, ncol(got))], want,
                       label = paste(as, threads))
    }
  }
  expect_error(annotateFile(bed, tiny_annotation(), tempfile(), promoter = c(1, 2, 3)),
               "`promoter` must be one number of bases, or two")
})

test_that("every compression level writes the same rows; higher levels write smaller files", {
  bed <- write_probe_file(many_probe_lines(3000), "levels.bed")
  run <- function(level, out = tempfile(fileext = ".tsv.gz"), threads = 1L) {
    suppressWarnings(annotateFile(bed, tiny_annotation(), out, progress = FALSE,
                                  compressLevel = level, threads = threads))
    out
  }
  plain <- readLines(run(6L, tempfile(fileext = ".tsv")))
  sizes <- c()
  for (case in list(list(level = 0L, threads = 1L), list(level = 1L, threads = 2L),
                    list(level = 5L, threads = 1L), list(level = 9L, threads = 2L))) {
    out <- run(case$level, threads = case$threads)
    label <- paste("level", case$level)
    expect_identical(readBin(out, "raw", 4L), as.raw(c(0x1f, 0x8b, 0x08, 0x04)), label = label)
    expect_identical(readLines(out), plain, label = label)
    sizes[label] <- file.size(out)
  }
  # Level 0 stores the rows: its blocks hold more than the text itself.
  expect_gt(sizes[["level 0"]], sum(nchar(plain, "bytes") + 1))
  expect_true(all(diff(sizes) < 0), label = paste(names(sizes), sizes, collapse = ", "))
})
