# The rules every probe input follows (positions in order, UTF-8 texts, no
# ID holding the cell separator, a line of at most 1 MiB) give the same
# error on every path: readProbes(), the engine's streaming path on one
# and on several threads, the chunks read in R, and data frames.

error_text <- function(expr) {
  tryCatch({
    force(expr)
    NA_character_
  }, error = conditionMessage)
}

expect_rule_error <- function(msg, line, what, label) {
  expect_false(is.na(msg), label = paste(label, "fails"))
  if (is.na(msg)) return(invisible())
  expect_true(grepl(paste0("line ", line, " of "), msg, fixed = TRUE),
              label = paste0(label, " names line ", line, ": ", msg))
  expect_true(grepl(what, msg, fixed = TRUE), label = paste0(label, " says ", what, ": ", msg))
}

test_that("a faulty probe line gives one error, naming its line, on every path and format", {
  ann <- tiny_annotation()
  for (case in rule_cases) {
    for (format in c("bed", "gff3", "gtf", "tsv", "csv", "vcf")) {
      # A VCF record's end comes from its REF, which cannot end before it.
      if (format == "vcf" && case$name == "start after end") next
      lines <- rule_probe_lines(format, list(rule_good_probe, case$probe))
      name <- paste0("p.", format)
      f <- write_raw_probe_file(lines, name)
      line <- length(lines)
      label <- paste(case$name, format)
      expect_rule_error(error_text(readProbes(f)), line, case$what, paste(label, "readProbes"))
      for (threads in c(1L, 2L)) {
        out <- file.path(dirname(f), sprintf("out%d.tsv", threads))
        msg <- error_text(annotateFile(f, ann, out, progress = FALSE, threads = threads))
        expect_rule_error(msg, line, case$what, paste(label, "annotateFile, threads", threads))
        expect_false(file.exists(out))
      }
      # Compressed, the lines are the same.
      gz <- write_raw_probe_file(lines, paste0(name, ".gz"), gzip = TRUE)
      expect_rule_error(error_text(annotateFile(gz, ann, tempfile(), progress = FALSE)), line,
                        case$what, paste(label, "gzip"))
    }
  }
})

test_that("the chunks read in R and BiocParallel workers give the same errors", {
  skip_if_not_installed("BiocParallel")
  ann <- tiny_annotation()
  for (case in rule_cases) {
    lines <- rule_probe_lines("bed", list(rule_good_probe, rule_good_probe, case$probe))
    f <- write_raw_probe_file(lines, "p.bed")
    msg <- error_text(suppressWarnings(annotateFile(f, ann, tempfile(), progress = FALSE,
                                                    chunkSize = 2,
                                                    BPPARAM = BiocParallel::SerialParam())))
    expect_rule_error(msg, 3L, case$what, paste(case$name, "BPPARAM"))
  }
})

test_that("data frames, GRanges and region sets follow the same rules, by row", {
  ann <- tiny_annotation()
  for (case in rule_cases) {
    p <- list(rule_good_probe, case$probe)
    df <- data.frame(ID = vapply(p, function(x) text_of_bytes(x$id), ""),
                     chr = vapply(p, function(x) text_of_bytes(x$chr), ""),
                     start = vapply(p, `[[`, 1L, "start"), end = vapply(p, `[[`, 1L, "end"),
                     stringsAsFactors = FALSE)
    want <- if (case$name == "start after end") paste("`probes`", case$frame) else
      paste("`probes` row 2", case$frame)
    expect_error(annotateByLocation(df, ann), want, fixed = TRUE, label = case$name)
    if (case$name == "start after end") next
    regions <- list(enh = data.frame(chr = df$chr, start = df$start, end = df$end, name = df$ID))
    expect_error(annotateByLocation(df[1, ], ann, regions = regions),
                 paste("`regions$enh` row 2", case$frame), fixed = TRUE, label = case$name)
    if (requireNamespace("GenomicRanges", quietly = TRUE)) {
      gr <- GenomicRanges::GRanges(df$chr, IRanges::IRanges(df$start, df$end))
      names(gr) <- df$ID
      expect_error(annotateByLocation(gr, ann), paste("`probes` row 2", case$frame), fixed = TRUE,
                   label = paste(case$name, "GRanges"))
    }
  }
  # A region file breaks the rules by its line.
  bed <- write_raw_probe_file(rule_probe_lines("bed", list(rule_good_probe, rule_cases[[5]]$probe)),
                              "enh.bed")
  expect_error(annotateByLocation(df[1, ], ann, regions = list(enh = bed)),
               "`regions$enh`: `file`: line 2 of", fixed = TRUE)
})

test_that("a file's bytes name their column; a GFF3 ID decoded from escapes must be UTF-8", {
  ann <- tiny_annotation()
  bad <- list(chr = "chr1", start = 1050L, end = 1070L, id = "p\\xff2")
  cols <- c(bed = 4L, gtf = 9L, tsv = 1L, csv = 1L)
  for (format in names(cols)) {
    lines <- rule_probe_lines(format, list(rule_good_probe, bad))
    f <- write_raw_probe_file(lines, paste0("p.", format))
    what <- paste0(utf8_file, cols[[format]], ": \"")
    expect_rule_error(error_text(readProbes(f)), length(lines), what, paste(format, "readProbes"))
    expect_rule_error(error_text(annotateFile(f, ann, tempfile(), progress = FALSE)),
                      length(lines), what, paste(format, "annotateFile"))
  }
  # An earlier line's fault comes first, as the engine reads line by line.
  f <- write_raw_probe_file(rule_probe_lines("bed", list(rule_cases[[1]]$probe, bad)), "two.bed")
  for (msg in c(error_text(readProbes(f)), error_text(annotateFile(f, ann, tempfile(), progress = FALSE)))) {
    expect_rule_error(msg, 1L, rule_cases[[1]]$what, "earlier fault")
  }
  # A comment is not a probe line.
  f <- write_raw_probe_file(c("# caf\\xe9", "track name=caf\\xe9", rule_probe_lines("bed", list(rule_good_probe))),
                            "comment.bed")
  expect_identical(readProbes(f)$ID, "ok1")
  expect_s3_class(read_stream_result(annotateFile(f, ann, tempfile(fileext = ".tsv"), progress = FALSE)),
                  "data.frame")
  g <- write_raw_probe_file(c("##gff-version 3", "chr1\tarray\tprobe\t1050\t1070\t.\t+\t.\tID=p%FF2"),
                            "esc.gff3")
  what <- "has an ID that is not valid UTF-8: \"p\\xff2\"; IDs and chromosome names must be UTF-8"
  expect_rule_error(error_text(readProbes(g)), 2L, what, "readProbes")
  expect_rule_error(error_text(annotateFile(g, ann, tempfile(), progress = FALSE)), 2L, what,
                    "annotateFile")
})

test_that("texts marked latin1 are taken in UTF-8; file bytes must be UTF-8", {
  ann <- tiny_annotation()
  id <- rawToChar(as.raw(c(0x70, 0xe9)))
  Encoding(id) <- "latin1"
  res <- annotateByLocation(data.frame(ID = id, chr = "chr1", start = 1050L, end = 1070L), ann)
  expect_identical(res$probename, "p\u00e9")
  # UTF-8 in a file is taken as it is, up to four-byte characters.
  f <- write_raw_probe_file(rule_probe_lines("bed", list(
    list(chr = "chr1", start = 1050L, end = 1070L, id = "p\\xc3\\xa9"),
    list(chr = "chr1", start = 1050L, end = 1070L, id = "\\xf0\\x9f\\x98\\x80"))), "u.bed")
  expect_identical(readProbes(f)$ID, c("p\u00e9", "\U0001F600"))
  out <- annotateFile(f, ann, tempfile(fileext = ".tsv"), progress = FALSE)
  expect_identical(read_stream_result(out)$name, c("p\u00e9", "\U0001F600"))
})

test_that("the engine and R agree on which bytes are UTF-8", {
  ann <- tiny_annotation()
  bytes <- c("\\xc2\\x80", "\\xdf\\xbf", "\\xe0\\xa0\\x80", "\\xef\\xbf\\xbd", "\\xf4\\x8f\\xbf\\xbf",
             "\\xc0\\xaf", "\\xc1\\xbf", "\\xe0\\x9f\\xbf", "\\xed\\xbf\\xbf", "\\xf4\\x90\\x80\\x80",
             "\\xf5\\x80\\x80\\x80", "\\xe2\\x82", "\\x80", "\\xfe", "\\xe2\\x28\\xa1")
  for (b in bytes) {
    valid <- validUTF8(text_of_bytes(paste0("p", b)))
    f <- write_raw_probe_file(rule_probe_lines("bed", list(
      list(chr = "chr1", start = 1050L, end = 1070L, id = paste0("p", b)))), "u.bed")
    engine <- is.na(error_text(annotateFile(f, ann, tempfile(), progress = FALSE)))
    reader <- is.na(error_text(readProbes(f)))
    expect_identical(c(engine = engine, reader = reader), c(engine = valid, reader = valid),
                     label = b)
  }
})

test_that("the cell separator is the call's: IDs may hold any other text", {
  ann <- tiny_annotation()
  semi <- list(chr = "chr1", start = 1050L, end = 1070L, id = "a;b")
  bar <- list(chr = "chr1", start = 1050L, end = 1070L, id = "a|b")
  f <- write_raw_probe_file(rule_probe_lines("bed", list(semi)), "semi.bed")
  g <- write_raw_probe_file(rule_probe_lines("gff3", list(rule_good_probe, bar)), "bar.gff3")
  seps <- c(",", "|")
  expect_identical(readProbes(f, separator = "|")$ID, "a;b")
  expect_identical(readProbes(f, separator = NULL)$ID, "a;b")
  out <- annotateFile(f, ann, tempfile(fileext = ".tsv"), progress = FALSE, separators = seps)
  expect_identical(read_stream_result(out)$name, "a;b")
  expect_identical(annotateByLocation(readProbes(f, separator = "|"), ann,
                                      separators = seps)$probename, "a;b")
  what <- "has an ID holding \"|\", the separator that joins the values of a result cell"
  expect_rule_error(error_text(readProbes(g, separator = "|")), 3L, what, "readProbes")
  expect_rule_error(error_text(annotateFile(g, ann, tempfile(), progress = FALSE,
                                            separators = seps)), 3L, what, "annotateFile")
  expect_error(annotateByLocation(readProbes(g), ann, separators = seps),
               paste("`probes` row 2", what), fixed = TRUE)
  # A name made of the position holds the separator when the chromosome
  # name does.
  h <- write_raw_probe_file("chr;1\t10\t20", "unnamed.bed")
  expect_error(readProbes(h), "line 1 of .* has an ID holding \";\".*\"chr;1:11-20\"")
  expect_error(annotateFile(h, ann, tempfile(), progress = FALSE),
               "line 1 of .* has an ID holding \";\".*\"chr;1:11-20\"")
})

test_that("a line longer than 1 MiB is an error naming it; one of 1 MiB is read whole", {
  ann <- tiny_annotation()
  cap <- 1048576L
  lead <- "chr1\t1049\t1070\tp2\t0\t+\t"
  fill <- function(total) paste0(lead, strrep("x", total - nchar(lead)))
  first <- "chr1\t1049\t1070\tp1\t0\t+\tshort"
  long <- write_raw_probe_file(c(first, fill(cap + 1L)), "long.bed")
  longest <- write_raw_probe_file(c(first, fill(cap)), "longest.bed")
  csv_long <- write_raw_probe_file(c("ID,chr,start,end", "p1,chr1,1050,1070",
                                     paste0("p2,chr1,1050,1070", strrep(" ", cap))), "long.csv")
  what <- "is longer than 1 MiB (1048576 bytes), the most a probe line may hold"
  expect_rule_error(error_text(readProbes(long)), 2L, what, "readProbes")
  for (threads in 1:2) {
    expect_rule_error(error_text(annotateFile(long, ann, tempfile(), progress = FALSE,
                                              threads = threads)), 2L, what, "annotateFile")
  }
  expect_rule_error(error_text(annotateFile(csv_long, ann, tempfile(), progress = FALSE)), 3L,
                    what, "annotateFile, R chunks")
  # The first line, read while the format is told.
  only <- write_raw_probe_file(fill(cap + 1L), "only")
  expect_rule_error(error_text(annotateFile(only, ann, tempfile(), progress = FALSE)), 1L,
                    what, "first line")
  expect_identical(nchar(readProbes(longest)$thickStart), c(5L, cap - nchar(lead)))
  out <- annotateFile(longest, ann, tempfile(fileext = ".tsv"), progress = FALSE)
  expect_identical(nchar(read_stream_result(out)$thickStart), c(5L, cap - nchar(lead)))
})

test_that("lines that run over many compressed blocks are read whole", {
  skip_if(!nzchar(Sys.which("bgzip")), "bgzip is not on the PATH")
  ann <- tiny_annotation()
  set.seed(3)
  # Fields of random letters, so that each line spans several 64 KiB blocks.
  wide <- vapply(1:3, function(k) paste(sample(letters, 200000, TRUE), collapse = ""), "")
  lines <- sprintf("chr1\t%d\t%d\tp%d\t0\t+\t%s", 1049L + (0:2), 1070L, 1:3, wide)
  f <- write_raw_probe_file(lines, "wide.bed")
  processx::run("bgzip", c("-k", f))
  for (threads in 1:3) {
    out <- annotateFile(paste0(f, ".gz"), ann, tempfile(fileext = ".tsv"), progress = FALSE,
                        threads = threads, chunkSize = 2)
    expect_identical(read_stream_result(out)$thickStart, wide, label = threads)
  }
})
