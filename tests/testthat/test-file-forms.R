test_that("every result form, input format and thread count writes the file of the model", {
  set <- stream_probe_set(400)
  formats <- c(bed = "p.bed", narrowPeak = "p.narrowPeak", gff3 = "p.gff3", gtf = "p.gtf",
               vcf = "p.vcf", tab = "p.tsv", space = "p.txt",
               comma = "p.csv")
  files <- lapply(names(formats), function(f) write_probe_file(form_probe_lines(set, f), formats[[f]]))
  names(files) <- names(formats)
  regions <- list(enh = form_region_set(), cpg = form_region_set(9)[1:30, ])
  forms <- list(
    probes = list(),
    hits = list(as = "hits"),
    regions = list(regions = regions, nearest = TRUE),
    regionsHits = list(as = "hits", regions = regions, rule = "overlap"),
    coding = list(codingContext = TRUE, separators = c("|", "/")),
    codingGene = list(codingContext = TRUE, style = "gene", regions = regions["cpg"]),
    centre = list(anchor = "centre", regions = regions),
    centreHits = list(anchor = "center", as = "hits"),
    summit = list(anchor = "summit", nearest = TRUE),
    summitHits = list(anchor = "summit", as = "hits", regions = regions["enh"]),
    best = list(as = "best"),
    bestRegions = list(as = "best", regions = regions, codingContext = TRUE, nearest = TRUE,
                       priority = c("cpg", "5'UTR", "exon", "enh", "intron", "promotor")),
    bestPeaks = list(as = "best", priority = "peaks", promoterBins = c(50, 100, 200),
                     anchor = "centre", rule = "overlap"),
    bestExons = list(as = "best", style = "exon-only", strings = "factor", nearest = TRUE,
                     seqlevelsStyle = "auto", priority = c("intron", "CDS", "extended", "gene")))
  # Every form goes through the engine's path (a summit needs narrowPeak's
  # column or a table's `peak`).
  ann <- tiny_coding_annotation()
  for (form in names(forms)) for (format in names(files)) {
    if (startsWith(form, "summit") && !format %in% c("narrowPeak", "space", "comma")) next
    args <- c(tiny_windows, forms[[form]])
    want <- file_model_lines(files[[format]], ann, args)
    for (threads in c(1L, 4L)) {
      label <- paste(form, format, threads)
      out <- tempfile(fileext = if (threads > 1L) ".tsv.gz" else ".tsv")
      run <- with_stream_count(suppressWarnings(do.call(annotateFile, c(
        list(files[[format]], ann, out, chunkSize = 29, threads = threads, progress = FALSE),
        args))))
      expect_identical(run$streamed, 1L, label = label)
      expect_identical(readLines(out), want, label = label)
      expect_identical(attr(run$value, "probes"), 400, label = label)
    }
  }
})

test_that("the per-probe tx_region cell joins the transcripts of an exon they share, on the engine's path too", {
  # The shipped GTF's transcripts share exons, whose hits are one location.
  ann <- read_quietly(shipped_gtf())
  input <- write_probe_file(probe_lines_near(ann, 300), "near.bed")
  regions <- list(enh = write_probe_file(probe_lines_near(ann, 40, seed = 8), "enh.bed"))
  forms <- list(coding = list(codingContext = TRUE),
                codingRegions = list(codingContext = TRUE, regions = regions, rule = "overlap",
                                     separators = c("+", "|")),
                hits = list(as = "hits", regions = regions))
  for (form in names(forms)) {
    want <- file_model_lines(input, ann, forms[[form]])
    for (threads in c(1L, 4L)) {
      out <- tempfile(fileext = ".tsv")
      run <- with_stream_count(suppressWarnings(do.call(annotateFile, c(
        list(input, ann, out, chunkSize = 64, threads = threads, progress = FALSE),
        forms[[form]]))))
      expect_identical(run$streamed, 1L, label = form)
      expect_identical(readLines(out), want, label = paste(form, threads))
    }
  }
  cells <- read_stream_result(out)
  expect_true(any(grepl(",", read_stream_result(file_model(input, ann, forms$coding))$tx_region)))
  expect_true(any(grepl(";", cells$enh_ids, fixed = TRUE)) || any(cells$enh == "TRUE"))
})

test_that("a summit outside its peak and a quote inside a table's field are errors naming the line", {
  good <- "chr1\t1049\t1070\tpeak1\t500\t.\t12.5\t8.25\t6.1\t10"
  cases <- list(
    list(name = "p.narrowPeak", lines = c(good, "chr2\t21999\t22010\tpk\t0\t+\t3\t2.5\t1.5\t11"),
         args = list(anchor = "summit"), what = "summit offset (column peak) \"11\""),
    list(name = "p.narrowPeak", lines = c(good, "chr2\t21999\t22010\tpk\t0\t+\t3\t2.5\t1.5\t-2"),
         args = list(anchor = "summit"), what = "summit offset (column peak) \"-2\""),
    list(name = "p.narrowPeak", lines = c(good, "chr2\t21999\t22010\tpk\t0\t+\t3\t2.5\t1.5"),
         args = list(anchor = "summit", as = "best"), what = "summit offset (column peak) \"\""),
    list(name = "p.csv", lines = c("ID,chr,start,end", "a,chr1,1050,1070", "b\"x,chr1,1050,1070"),
         args = list(), what = "double quote inside a field"),
    list(name = "p.txt", lines = c("ID chr start end", "a chr1 1050 1070", "\"b x\"y chr1 1050 1070"),
         args = list(as = "hits"), what = "double quote inside a field"),
    list(name = "p.txt", lines = c("ID chr start end", "a chr1 1050 1070", "\"b chr1 1050 1070"),
         args = list(), what = "double quote inside a field"))
  for (case in cases) {
    input <- write_probe_file(case$lines, case$name)
    for (threads in c(1L, 3L)) {
      out <- tempfile(fileext = ".tsv")
      run <- with_stream_count(tryCatch(
        do.call(annotateFile, c(list(input, tiny_annotation(), out, progress = FALSE,
                                     threads = threads), case$args)),
        error = conditionMessage))
      label <- paste(case$name, case$what, threads)
      expect_identical(run$streamed, 1L, label = label)
      expect_match(run$value, paste("line", length(case$lines), "of"), fixed = TRUE, label = label)
      expect_match(run$value, case$what, fixed = TRUE, label = label)
      expect_false(file.exists(out))
    }
  }
})
