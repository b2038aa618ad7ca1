test_that("every probe file format, plain or gzip, reads to the same probes and calls", {
  want <- probe_file_probes()
  want_calls <- annotate_tiny(want)
  cases <- expand.grid(format = names(probe_file_texts), gzip = c(FALSE, TRUE),
                       named = c(TRUE, FALSE), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    fmt <- if (case$format == "tsv1") "tsv" else case$format
    # Named files are found by their extension, the others by their lines.
    name <- if (case$named) paste0("probes.", fmt, if (case$gzip) ".gz") else "probes.dat"
    path <- write_probe_file(probe_file_texts[[case$format]], name, case$gzip)
    label <- paste(case$format, if (case$gzip) "gzip" else "plain",
                   if (case$named) "by name" else "by content")
    got <- readProbes(path)
    expect_identical(got[c("ID", "chr", "strand", "start", "end")], want, label = label)
    expect_identical(annotate_tiny(got), want_calls, label = label)
  }
})

test_that("readProbes keeps the file's other columns", {
  bed <- readProbes(write_probe_file(probe_file_texts$bed, "p.bed"))
  expect_identical(bed$score, c(5, 0, 0))
  gff <- readProbes(write_probe_file(probe_file_texts$gff3, "p.gff3"))
  expect_identical(gff$type, rep("probe", 3))
  expect_match(gff$attributes[1], "Name=first", fixed = TRUE)
  tsv <- readProbes(write_probe_file(probe_file_texts$tsv, "p.tsv"))
  expect_identical(tsv$score, c(5L, 0L, 0L))
})

test_that("a BED line without a name gets its position as ID", {
  got <- readProbes(write_probe_file(c("chr1\t1049\t1070", "chr2\t99\t100"), "p.bed"))
  expect_identical(got$ID, c("chr1:1050-1070", "chr2:100-100"))
  expect_identical(got$strand, c("*", "*"))
})

test_that("bad probe files are refused with the file and the line", {
  cases <- list(
    list(lines = c("chr1\t1049\t1070\tp1", "chr1\t1049"), name = "p.bed",
         error = "line 2 of .*p.bed has 2 field\\(s\\); a BED line needs at least 3"),
    list(lines = c("chr1\tx\tprobe\t10\tten\t.\t+\t.\tID=a"), name = "p.gff3",
         error = "column 5 \\(end\\) of .*p.gff3 must hold whole numbers from 0 to 2147483646 \\(digits only\\); line 1 has \"ten\""),
    list(lines = c("chr1\t1049\t1070\tp1", "chr1\t1e3\t1070\tp2"), name = "p.bed",
         error = "column 2 \\(chromStart\\) of .*p.bed must hold whole numbers .*; line 2 has \"1e3\""),
    list(lines = c("chr1\t1049\t0x10\tp1"), name = "p.bed",
         error = "column 3 \\(chromEnd\\) of .*p.bed must hold whole numbers .*; line 1 has \"0x10\""),
    list(lines = c("chr1\t1049\t2147483647\tp1"), name = "p.bed",
         error = "column 3 \\(chromEnd\\) of .*p.bed must hold whole numbers from 0 to 2147483646"),
    list(lines = c("##gff-version 3", "chr1\tx\tprobe\t10\t20\t.\t+\t.\tID=p%001"), name = "p.gff3",
         error = "line 2 of .*p.gff3 has an ID holding %00"),
    list(lines = c("ID\tchr\tbegin\tend", "a\tchr1\t1\t2"), name = "p.tsv",
         error = "`file` must have columns ID, chr, start, end; missing: start"),
    list(lines = c("# nothing"), name = "p.dat", error = "cannot tell the format")
  )
  for (case in cases) {
    expect_error(readProbes(write_probe_file(case$lines, case$name)), case$error,
                 label = case$name)
  }
  expect_error(readProbes(tempfile()), "`file`: file not found")
  expect_error(readProbes(write_probe_file("a", "p.bed"), format = "xls"),
               "`format` must be one of")
})

test_that("probe tables go by BED, UCSC and GRanges column names; chromStart is 0-based", {
  want <- annotate_tiny(probe_file_probes())
  ucsc <- probe_file_probes()
  names(ucsc) <- c("name", "chrom", "strand", "chromStart", "chromEnd")
  ucsc$chromStart <- ucsc$chromStart - 1L
  expect_identical(annotate_tiny(ucsc), want)
  other <- probe_file_probes()
  names(other) <- c("probe_id", "seqnames", "strand", "start", "end")
  expect_identical(annotate_tiny(other), want)
})

test_that("repeated probe IDs keep their rows and are counted in one warning", {
  probes <- probe_file_probes()[c(1, 2, 1, 3, 2), ]
  expect_warning(res <- annotate_tiny(probes), "`probes` repeats 2 ID(s) (e.g. ex1, in 2)",
                 fixed = TRUE)
  expect_identical(res$probename, probes$ID)
})

test_that("a GRanges without names takes its IDs from a name column, as import() makes it", {
  skip_if_not_installed("GenomicRanges")
  p <- probe_file_probes()
  gr <- GenomicRanges::GRanges(p$chr, IRanges::IRanges(p$start, p$end), strand = p$strand)
  gr$name <- p$ID
  expect_identical(annotate_tiny(gr, as = "data.frame"), annotate_tiny(p))
})

test_that("the engine's column cutter gives the fields strsplit() gives", {
  # Each set of lines is cut both ways; position columns are compared as
  # numbers. Fields that are no plain whole number send the lines the slow
  # way, so both must still agree.
  cases <- list(
    plain = c("chr1\t10\t20\tp1\t0\t+", "chr2\t30\t45\tp2\t0\t-"),
    ragged = c("chr1\t10\t20", "chr1\t5\t9\tp2\t\t+\textra", "chr3\t1\t2\tp3"),
    `final tab` = c("chr1\t10\t20\tp1\t", "chr1\t10\t20\t\t"),
    `signed and empty fields` = c("chr1\t+10\t20\t\t0", "\t-5\t7\tp\t1"),
    `not plain` = c("chr1\t1e3\t2000\tp1", "chr1\t 5\t0x10\tp2"),
    `latin1 name` = c("chr1\t1\t2\tp\xe9", "chr1\t3\t4\tq")
  )
  for (name in names(cases)) {
    lines <- cases[[name]]
    if (name == "latin1 name") Encoding(lines) <- "latin1"
    keep <- rep(TRUE, length(lines))
    fast <- Vantrel:::split_probe_fields(lines, keep, "f.bed", 3L, "BED", numeric = 2:3)
    slow <- Vantrel:::split_probe_fields(lines, keep, "f.bed", 3L, "BED")
    slow[2:3] <- lapply(slow[2:3], as.numeric)
    fast[2:3] <- lapply(fast[2:3], as.numeric)
    expect_identical(fast, slow, label = name)
  }
  expect_error(Vantrel:::split_probe_fields(c("chr1\t1\t2", "chr1\t5"), c(TRUE, TRUE), "f.bed",
                                            3L, "BED", numeric = 2:3),
               "line 2 of f.bed has 2 field")
})

test_that("probe tables come as TSV, CSV or white space, BED with a header, extra columns typed", {
  want <- data.frame(ID = c("a", "b"), chr = "chr1", strand = c("+", "*"), start = c(100L, 500L),
                     end = c(120L, 520L), score = c(1.5, 2), ok = c(TRUE, FALSE),
                     note = c("x y", "z"), stringsAsFactors = FALSE)
  cases <- list(
    list("tsv", "p.tsv", c("ID\tchr\tstrand\tstart\tend\tscore\tok\tnote",
                          "a\tchr1\t+\t100\t120\t1.5\tTRUE\tx y", "b\tchr1\t.\t500\t520\t2\tFALSE\tz"), NULL),
    list("csv", "p.csv", c("ID,chr,strand,start,end,score,ok,note",
                          "a,chr1,+,100,120,1.5,TRUE,\"x y\"", "b,chr1,.,500,520,2,FALSE,z"), NULL),
    list("white space", "p.txt", c("ID chr strand start end score ok note",
                                  "a  chr1 + 100 120 1.5 TRUE \"x y\"", "b chr1 . 500 520 2 FALSE z"), NULL),
    list("sep given", "p.dat", c("ID;chr;strand;start;end;score;ok;note",
                                "a;chr1;+;100;120;1.5;TRUE;x y", "b;chr1;.;500;520;2;FALSE;z"), ";")
  )
  for (case in cases) {
    f <- write_probe_file(case[[3]], case[[2]])
    expect_identical(readProbes(f, sep = case[[4]]), want, label = case[[1]])
  }
  bed <- readProbes(write_probe_file(c("track name=x", "chrom\tchromStart\tchromEnd\tname\tscore\tstrand\tthickStart",
                                       "chr1\t99\t120\tp1\t5\t+\t99", "chr1\t499\t520\tp2\t0\t.\t499"), "p.bed"))
  expect_identical(bed$ID, c("p1", "p2"))
  expect_identical(bed$start, c(100L, 500L))
  expect_identical(bed$thickStart, c(99L, 499L))
  gff <- readProbes(write_probe_file(c("##gff-version 3",
                                       "chr1\tx\tprobe\t10\t20\t.\t+\t.\tID=GC50%_x",
                                       "chr1\tx\tprobe\t30\t40\t.\t+\t.\tID=a%3Bb"), "p.gff3"),
                    separator = NULL)
  expect_identical(gff$ID, c("GC50%_x", "a;b"))
  expect_error(readProbes(write_probe_file("x", "p.tsv"), sep = "::"), "`sep` must be NULL", fixed = TRUE)
})

test_that("narrowPeak and broadPeak files read with their own columns, by name or by `format`", {
  want <- data.frame(ID = c("peak1", "chr2:22000-22010"), chr = c("chr1", "chr2"),
                     strand = c("*", "+"), start = c(1050L, 22000L), end = c(1070L, 22010L),
                     score = c(500, 0), signalValue = c(12.5, 3), pValue = c(8.25, 2.5),
                     qValue = c(6.1, 1.5), peak = c(10L, -1L), stringsAsFactors = FALSE)
  cases <- list(
    list("narrowPeak", "p.narrowPeak", peak_file_texts$narrowPeak, FALSE, "auto", want),
    list("narrowPeak.gz", "p.narrowPeak.gz", peak_file_texts$narrowPeak, TRUE, "auto", want),
    list("broadPeak", "p.broadPeak", peak_file_texts$broadPeak, FALSE, "auto", want[1:9]),
    list("format given", "peaks.txt", peak_file_texts$narrowPeak, FALSE, "narrowPeak", want)
  )
  ann <- tiny_annotation()
  for (case in cases) {
    f <- write_probe_file(case[[3]], case[[2]], gzip = case[[4]])
    got <- readProbes(f, format = case[[5]])
    expect_identical(got, case[[6]], label = case[[1]])
    # The file path keeps the file's columns under the same names, before
    # the annotation's cells of the same probes.
    out <- suppressWarnings(annotateFile(f, ann, tempfile(fileext = ".tsv"), format = case[[5]],
                                         progress = FALSE))
    res <- read_stream_result(out)
    cols <- c("chrom", "chromStart", "chromEnd", "name", names(case[[6]])[-(1:5)])
    expect_identical(names(res)[seq_along(c(cols, "strand"))],
                     append(cols, "strand", after = 5L), label = case[[1]])
    expect_identical(res$probename, want$ID, label = case[[1]])
    expect_identical(res[names(res) %in% c("loctype", "txname")],
                     result_as_file_text(suppressWarnings(annotateByLocation(got, ann)))[
                       c("txname", "loctype")], label = case[[1]])
  }
  # A file name that is not a peak's is read as BED, with BED's names.
  f <- write_probe_file(peak_file_texts$narrowPeak, "p.bed")
  expect_identical(names(readProbes(f))[7:8], c("thickStart", "thickEnd"))
})

test_that("a GRanges without names is named chr:start-end, as BED lines are", {
  skip_if_not_installed("GenomicRanges")
  p <- probe_file_probes()
  gr <- GenomicRanges::GRanges(p$chr, IRanges::IRanges(p$start, p$end), strand = p$strand)
  bed <- write_probe_file(sprintf("%s\t%d\t%d", p$chr, p$start - 1L, p$end), "p.bed")
  expect_identical(annotate_tiny(gr)$probename, readProbes(bed)$ID)
  # What rtracklayer::import() gives for a BED file whose names are partly
  # missing.
  gr$name <- c("a", NA, ".")
  expect_identical(annotate_tiny(gr)$probename, c("a", readProbes(bed)$ID[2:3]))
})

test_that("a VCF file gives one probe per record, over the bases of REF, plain or BGZF", {
  want <- data.frame(ID = c("rs1", "chr2:22000:G:T,C"), chr = c("chr1", "chr2"),
                     strand = c("*", "*"), start = c(1050L, 22000L), end = c(1053L, 22000L),
                     REF = c("ACGT", "G"), ALT = c("A", "T,C"), QUAL = c(50, NA),
                     FILTER = c("PASS", "q10"), INFO = c("DP=3", "."), FORMAT = c("GT", "GT"),
                     NA1 = c("0/1", "1/1"), stringsAsFactors = FALSE)
  ann <- tiny_annotation()
  plain <- write_probe_file(vcf_file_text, "v.vcf")
  unnamed <- write_probe_file(vcf_file_text, "variants")
  files <- list(plain = plain, `no extension` = unnamed)
  if (nzchar(Sys.which("bgzip"))) {
    processx::run("bgzip", c("-k", plain))
    files$bgzf <- paste0(plain, ".gz")
  }
  want_cells <- result_as_file_text(annotateByLocation(want, ann))
  for (name in names(files)) {
    f <- files[[name]]
    expect_identical(readProbes(f), want, label = name)
    for (threads in 1:2) {
      out <- annotateFile(f, ann, tempfile(fileext = ".tsv"), progress = FALSE, threads = threads)
      res <- read_stream_result(out)
      # The record's own fields come first, under the names of its header.
      expect_identical(names(res)[1:10], c("CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER",
                                           "INFO", "FORMAT", "NA1"), label = name)
      expect_identical(res$POS, c("1050", "22000"))
      expect_identical(res[-(1:10)], want_cells, label = paste(name, threads))
    }
  }
  skip_if_not_installed("BiocParallel")
  out <- suppressWarnings(annotateFile(plain, ann, tempfile(fileext = ".tsv"), progress = FALSE,
                                       BPPARAM = BiocParallel::SerialParam()))
  expect_identical(readLines(out), readLines(annotateFile(plain, ann, tempfile(fileext = ".tsv"),
                                                          progress = FALSE)))
})
