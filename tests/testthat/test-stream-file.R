# annotateFile() against annotateByLocation() on the whole file: every
# format, thread count, chunk size and result form gives the same cells, and
# the warnings and errors are over the whole file.

test_that("every format, thread count and chunk size gives the cells of one call on the whole file", {
  set <- stream_probe_set(600)
  options <- list(list(), list(style = "gene", nearest = TRUE),
                  list(style = "exon-only", rule = "overlap", separators = c("|", "/")))
  annotations <- list(plain = tiny_annotation(), coding = tiny_coding_annotation())
  files <- list(bed = write_probe_file(stream_probe_lines(set, "bed"), "p.bed"),
                bedgz = write_probe_file(stream_probe_lines(set, "bed"), "p.bed.gz", gzip = TRUE),
                gff3 = write_probe_file(stream_probe_lines(set, "gff3"), "p.gff3"),
                gtf = write_probe_file(stream_probe_lines(set, "gtf"), "p.gtf"),
                tsv = write_probe_file(stream_probe_lines(set, "tsv"), "p.tsv"))
  cases <- expand.grid(file = names(files), threads = c(1L, 3L, 8L), chunk = c(1, 37, 1e6),
                       option = seq_along(options), as = c("data.frame", "hits"),
                       annotation = names(annotations), stringsAsFactors = FALSE)
  # Every combination of one kind with the others at their first value,
  # plus a diagonal through all of them, and rounds of many more chunks
  # than threads (and of fewer) with the nearest TSS noted across chunks;
  # per-hit rows of the coding annotation (both strands, UTRs, ranks) on
  # every format, thread count and option set.
  first <- cases[1, ]
  keep <- rowSums(cases[-1] != first[rep(1, nrow(cases)), -1]) <= 1 |
    (cases$threads == 3L & cases$chunk == 37 & cases$option == 2L &
       cases$annotation == "plain") |
    (cases$threads == 8L & cases$chunk != 37 & cases$option == 2L & cases$file == "bedgz") |
    (cases$annotation == "coding" & cases$as == "hits" & cases$chunk == 37)
  want <- list()
  for (i in which(keep)) {
    case <- cases[i, ]
    path <- files[[case$file]]
    ann <- annotations[[case$annotation]]
    args <- c(tiny_windows, options[[case$option]], list(as = case$as))
    key <- paste(case$file, case$option, case$as, case$annotation)
    if (is.null(want[[key]])) {
      want[[key]] <- result_as_file_text(suppressWarnings(
        do.call(annotateByLocation, c(list(readProbes(path), ann), args))))
    }
    out <- tempfile(fileext = if (case$threads > 1L) ".tsv.gz" else ".tsv")
    run <- with_stream_count(suppressWarnings(do.call(annotateFile, c(
      list(path, ann, out, chunkSize = case$chunk, threads = case$threads,
           progress = FALSE), args))))
    label <- paste(names(case), case, sep = "=", collapse = " ")
    got <- read_stream_result(out)
    expect_identical(attr(run$value, "probes"), 600, label = label)
    # Every format, a table too, goes through the engine's path, per probe
    # and per hit.
    expect_identical(run$streamed, 1L, label = label)
    expect_identical(names(got)[seq(ncol(got) - ncol(want[[key]]) + 1L, ncol(got))],
                     names(want[[key]]), label = label)
    ann_cols <- got[seq(ncol(got) - ncol(want[[key]]) + 1L, ncol(got))]
    expect_identical(ann_cols, want[[key]], label = label)
  }
  # The coding cases reach every per-hit value the columns can take.
  hits <- want[["bed 1 hits coding"]]
  expect_true(all(c("5'UTR", "CDS", "3'UTR", "non-coding", "NA") %in% hits$tx_region))
  expect_setequal(hits$flank_side, c("upstream", "downstream", "NA"))
  expect_true(all(c("lncRNA", "NA") %in% hits$tx_type))
  intron <- hits$loctype == "intron" & hits$feature_rank != "NA"
  expect_true(any(intron) && any(hits$tx_strand[intron] == "-"))
})

test_that("per-hit rows of an annotation read from a GTF with CDS lines are those of one call", {
  ann <- readAnnotation(shipped_gtf())
  bed <- write_probe_file(probe_lines_near(ann, 3000), "q.bed")
  for (opt in list(list(), list(style = "exon-only", rule = "overlap", nearest = TRUE))) {
    want <- result_as_file_text(suppressWarnings(do.call(annotateByLocation, c(
      list(readProbes(bed), ann, as = "hits"), opt))))
    expect_true(all(c("5'UTR", "CDS", "3'UTR") %in% want$tx_region))
    expect_true(any(want$tx_strand == "-" & want$feature_rank != "NA"))
    for (threads in c(1L, 4L)) {
      out <- tempfile(fileext = ".tsv")
      run <- with_stream_count(suppressWarnings(do.call(annotateFile, c(
        list(bed, ann, out, chunkSize = 101, threads = threads, progress = FALSE, as = "hits"),
        opt))))
      label <- paste(names(opt), opt, "threads", threads, collapse = " ")
      expect_identical(run$streamed, 1L, label = label)
      got <- read_stream_result(out)
      expect_identical(got[seq(ncol(got) - ncol(want) + 1L, ncol(got))], want, label = label)
    }
  }
})

test_that("a tab-separated table takes the engine's path and writes the file of the model", {
  skip_if_not_installed("BiocParallel")
  set <- stream_probe_set(300)
  files <- list(zeroBased = write_probe_file(stream_probe_lines(set, "tsv"), "z.tsv"),
                oneBased = write_probe_file(stream_table_lines(set), "o.txt"),
                gzip = write_probe_file(stream_table_lines(set), "o.tsv.gz", gzip = TRUE),
                sniffed = write_probe_file(stream_table_lines(set), "probes"))
  forms <- list(probes = list(nearest = TRUE), gene = list(style = "gene", rule = "overlap"))
  cases <- expand.grid(file = names(files), form = names(forms), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    path <- files[[cases$file[i]]]
    args <- forms[[cases$form[i]]]
    label <- paste(cases$file[i], cases$form[i])
    engine <- tempfile(fileext = ".tsv")
    run <- with_stream_count(suppressWarnings(do.call(annotateFile, c(
      list(path, tiny_annotation(), engine, chunkSize = 13, threads = 2, progress = FALSE), args))))
    expect_identical(run$streamed, 1L, label = label)
    expect_identical(readLines(engine), file_model_lines(path, tiny_annotation(), args, "tsv"),
                     label = label)
    # BiocParallel workers run the engine's path on their chunks.
    workers <- tempfile(fileext = ".tsv")
    run <- with_stream_count(suppressWarnings(do.call(annotateFile, c(
      list(path, tiny_annotation(), workers, chunkSize = 50, progress = FALSE,
           BPPARAM = BiocParallel::SerialParam()), args))))
    expect_identical(run$streamed, 1L, label = label)
    expect_identical(readLines(workers), readLines(engine), label = label)
    if (cases$file[i] == "oneBased" && cases$form[i] == "probes") {
      # The input's own start and end come first, renamed beside the
      # annotation's.
      expect_identical(names(read_stream_result(engine))[1:8],
                       c("chromosome", "probe_start", "probe_end", "strand", "ID", "score",
                         "note", "probename"))
    }
  }
  # A table separated by commas takes the engine's path too, each line one
  # column of the output.
  csv <- write_probe_file(stream_table_lines(set, sep = ","), "c.csv")
  engine <- tempfile(fileext = ".tsv")
  run <- with_stream_count(suppressWarnings(annotateFile(csv, tiny_annotation(), engine,
                                                          progress = FALSE)))
  expect_identical(run$streamed, 1L)
  expect_identical(attr(run$value, "probes"), 300)
  expect_identical(readLines(engine), file_model_lines(csv, tiny_annotation()))
})

test_that("each row keeps its probe's line; short lines are padded, a wider line is an error", {
  set <- stream_probe_set(60)
  lines <- stream_probe_lines(set, "bed")
  bed <- write_probe_file(lines, "p.bed")
  out <- tempfile(fileext = ".tsv")
  suppressWarnings(annotateFile(bed, tiny_annotation(), out, chunkSize = 7, progress = FALSE))
  got <- read_stream_result(out)
  expect_identical(names(got)[1:7], c("chrom", "chromStart", "chromEnd", "name", "score", "strand",
                                      "probename"))
  body <- lines[-(1:2)]
  fields <- strsplit(body, "\t", fixed = TRUE)
  padded <- vapply(fields, function(f) paste(c(f, rep("", 6 - length(f))), collapse = "\t"), "")
  expect_identical(do.call(paste, c(unname(got[1:6]), sep = "\t")), padded)
  # An insertion point keeps its own coordinates; its ID names the two bases.
  p <- set$point[1]
  expect_identical(got$chromEnd[p], got$chromStart[p])
  if (set$id[p] == "") {
    expect_identical(got$probename[p], sprintf("%s:%d-%d", set$chr[p], set$start[p] - 1L,
                                               set$start[p] + 1L))
  }
  wide <- write_probe_file(c(body[1:3], paste0(body[5], "\textra")), "wide.bed")
  expect_error(annotateFile(wide, tiny_annotation(), out, chunkSize = 2, progress = FALSE),
               "line 4 of .*wide.bed has [0-9]+ fields; the first probe line has 6")
})

test_that("the repeated-ID and unknown-chromosome warnings count the whole file, once each", {
  lines <- c(paste("chr1", 100 * (1:50), 100 * (1:50) + 20, "same", 0, "+", sep = "\t"),
             paste("chrZ", 1:30, 1:30 + 5, paste0("z", 1:30), 0, "+", sep = "\t"),
             paste("chrY", 1:5, 1:5 + 5, paste0("y", 1:5), 0, "+", sep = "\t"),
             paste("chr2", 1:4, 1:4 + 5, c("a", "b", "a", "b"), 0, "+", sep = "\t"))
  bed <- write_probe_file(lines, "w.bed")
  for (chunk in c(1, 10, 1e6)) {
    w <- character()
    withCallingHandlers(
      annotateFile(bed, tiny_annotation(), tempfile(fileext = ".tsv"), chunkSize = chunk,
                   progress = FALSE),
      warning = function(e) {
        w <<- c(w, conditionMessage(e))
        invokeRestart("muffleWarning")
      })
    expect_length(w, 2L)
    expect_match(w, "repeats 3 ID\\(s\\) \\(e\\.g\\. same, a, b\\)", all = FALSE)
    expect_match(w, "has 35 probe\\(s\\) on 2 chromosome\\(s\\) .*\\(chrZ, chrY\\)", all = FALSE)
  }
})

test_that("errors name the file and its line, wherever the chunk ends", {
  good <- stream_probe_lines(stream_probe_set(20), "bed")
  table <- stream_table_lines(stream_probe_set(30))
  cases <- list(
    list(lines = c(good, "chr1\t5\tx\tbad"), name = "n.bed",
         error = "column 3 \\(chromEnd\\) of .*n.bed must hold whole numbers .* line 23 has \"x\""),
    list(lines = c(good, "chr1\t-5\t9"), name = "neg.bed",
         error = "column 2 \\(chromStart\\) .* line 23 has \"-5\""),
    list(lines = c(good, "chr1\t5"), name = "f.bed", error = "line 23 of .*f.bed has 2 field"),
    list(lines = c(good, "chr1\t5\t9\tp\t0\tup"), name = "s.bed",
         error = "line 23 of .*s.bed has the strand \"up\""),
    list(lines = c("chr1\ta\tprobe\t5\t9\t.\t+\t.\tID=x%00y"), name = "z.gff3",
         error = "line 1 of .*z.gff3 has an ID holding %00"),
    list(lines = c("chr1\ta\tprobe\t5\t9\t.\t+\t."), name = "short.gtf",
         error = "line 1 of .*short.gtf has 8 field\\(s\\); a GTF line needs at least 9"),
    list(lines = c("chr1\ta\tprobe\t0\t9\t.\t+\t.\tID=x"), name = "zero.gff3",
         error = "line 1 of .*zero.gff3 has the probe 0-9 \\(1-based\\); positions run from 1"),
    list(lines = c("# c", "name\tchrom\tfrom\tend", "p\tchr1\t5\t9"), name = "m.tsv",
         error = paste0("`file` must have columns ID, chr, start, end; missing: start ",
                        "\\(or chromStart\\) \\(in the header, line 2 of .*m.tsv\\)")),
    list(lines = c("x\ty", "1\t2"), name = "none.tsv",
         error = "missing: ID \\(or name/probe_id/probe\\), chr \\(or chrom/.*\\), start .*, end"),
    list(lines = c(table[1:25], "chr1\tx\t9\t+\tq\t0\tn"), name = "n.tsv",
         error = "column start of .*n.tsv must hold whole numbers .* line 26 has \"x\""),
    list(lines = c(table[1:20], "chr1\t5\t9\t+\tq\t0"), name = "w.tsv",
         error = "line 21 of .*w.tsv has 6 field\\(s\\); the header line has 7"),
    list(lines = c(table[1:20], "chr1\t5\t9\t+\tNA\t0\tn"), name = "i.tsv",
         error = "line 21 of .*i.tsv has no value in column ID"),
    list(lines = c(table[1:20], "chr1\t5\t9\tup\tq\t0\tn"), name = "s.tsv",
         error = "line 21 of .*s.tsv has the strand \"up\""),
    list(lines = c(table[1:20], "chr1\t0\t9\t+\tq\t0\tn"), name = "zero.tsv",
         error = "line 21 of .*zero.tsv has the probe 0-9 \\(1-based\\)")
  )
  # With two threads the lines are read on a thread of their own.
  for (case in cases) for (threads in 1:2) {
    path <- write_probe_file(case$lines, case$name)
    out <- file.path(dirname(path), "out.tsv")
    expect_error(annotateFile(path, tiny_annotation(), out, chunkSize = 3, threads = threads,
                              progress = FALSE), case$error, label = case$name)
    expect_identical(list.files(dirname(path), all.files = TRUE, no.. = TRUE), case$name)
  }
  stranded <- write_probe_file(c("chr1\t5\t9\tp\t0\t+", "chr1\t5\t9\tq\t0\t."), "st.bed")
  expect_error(annotateFile(stranded, tiny_annotation(), tempfile(fileext = ".tsv"),
                            strandSpecific = TRUE, progress = FALSE),
               "`strandSpecific = TRUE` needs every probe on strand .* line 2 of .*st.bed has none")
})

test_that("progress counts the probes with thousands separators on stderr", {
  skip_if_not_installed("processx")
  bed <- write_probe_file(stream_probe_lines(stream_probe_set(1500), "bed"), "p.bed")
  out <- tempfile(fileext = ".tsv")
  ann <- tempfile(fileext = ".rds")
  saveRDS(tiny_annotation(), ann)
  code <- sprintf("suppressWarnings(Vantrel::annotateFile(%s, readRDS(%s), %s, progress = TRUE))",
                  deparse(bed), deparse(ann), deparse(out))
  env <- c(Sys.getenv(), R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  res <- processx::run(file.path(R.home("bin"), "Rscript"), c("-e", code), env = env,
                       error_on_status = FALSE, timeout = 60)
  expect_identical(res$status, 0L)
  expect_match(res$stderr, "1,500 probes annotated, [0-9,]+ per second")
})

test_that("repeated IDs count over the whole input while the ID table grows (input of unknown size)", {
  skip_without_command_line()
  skip_without_fifos()
  dev <- scratch_folder()
  # Read from stdin, so that the table is not sized from the file's length
  # and grows several times; repeats before, across and after the growth.
  lines <- shipped_probe_lines(200000, seed = 5)
  first <- sub("^([^\t]*\t[^\t]*\t[^\t]*)\t([^\t]*)\t.*$", "\\2", lines[c(1, 2, 70000)])
  extra <- sprintf("1\t38480000\t38480020\t%s\t0\t+", first[c(1, 1, 2, 3, 3)])
  plain <- file.path(dev, "probes")
  writeLines(c(lines[1:60000], extra[1], lines[60001:200000], extra[-1]), plain)
  out <- file.path(dev, "out.tsv")
  p <- start_vantrel("location", "-q", "-p", "-", "--probe-format", "bed", "-a", shipped_gtf(),
                     "-o", out, dir = dev, stdin = plain)
  expect_identical(finish(p, 120), 0L)
  err <- paste(readLines(file.path(dev, "child.err")), collapse = "\n")
  expect_match(err, "repeats 3 ID\\(s\\) \\(e\\.g\\. q000001, q000002, q070000\\)")
  expect_length(readLines(out), 200006L)
})
