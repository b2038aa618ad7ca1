# Result tables written by write_table_file() (what `vantrel alignment`
# writes): the same bytes as R's own text of every column, for every thread
# count and block size, plain and gzip; lazy result columns written from
# their cells' texts without making them as R strings.

test_that("result frames are written as R's own text of their columns", {
  loc_probes <- probe_table(c("chr1", "chr1", "chr2", "chr2", "chr4", "chr3"),
                            c(1050, 1550, 20500, 100, 10900, 5500), c(1060, 3100, 20510, 120, 10950, 5510))
  cases <- list(
    `per probe, exon-only` = function() yeast_result(),
    `per probe, exon-intron` = function() yeast_result(style = "exon-intron"),
    `per probe, gene` = function() yeast_result(style = "gene"),
    `per hit, exon-only` = function() yeast_result(as = "hits"),
    `per hit, exon-intron, factors` = function() yeast_result(as = "hits", style = "exon-intron",
                                                               strings = "factor"),
    `location, gene column and nearest TSS` = function() annotate_tiny(loc_probes, nearest = TRUE),
    `location per hit, factors` = function() annotate_tiny(loc_probes, as = "hits", strings = "factor"),
    `every column kind` = function() mixed_table(),
    `no rows` = function() yeast_result()[0, ])
  for (label in names(cases)) {
    want <- table_file_text(cases[[label]]())
    for (threads in c(1L, 4L)) for (block in c(16384L, 3L)) for (ext in c(".tsv", ".tsv.gz")) {
      path <- tempfile(fileext = ext)
      # A fresh result each time: a written lazy column is written again
      # from its cells, not from strings the first write made.
      Vantrel:::write_table_file(cases[[label]](), path, threads, blockRows = block)
      expect_identical(written_text(path), want,
                       label = paste(label, threads, "threads, blocks of", block, ext))
      unlink(path)
    }
  }
})

test_that("lazy result columns are written without making their cells", {
  res <- yeast_result()
  expect_true(any(res$loctype == "intragenic"))
  res <- yeast_result()
  path <- tempfile(fileext = ".tsv")
  Vantrel:::write_table_file(res, path, 4L, blockRows = 5L)
  for (col in names(res)) expect_true(cells_unmade(res[[col]]), label = col)
  # Read afterwards, the cells are those written.
  expect_identical(written_text(path), table_file_text(res))
  # A column read before (here made whole) is written from its strings.
  res <- yeast_result()
  invisible(res$txname[])
  Vantrel:::write_table_file(res, path)
  expect_identical(written_text(path), table_file_text(yeast_result()))
  unlink(path)
})

test_that("a malformed factor is an error, and no file is left", {
  dir <- tempfile("table-")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  bad <- mixed_table()
  attr(bad$kind, "levels") <- "y"
  path <- file.path(dir, "out.tsv")
  expect_error(Vantrel:::write_table_file(bad, path), "malformed factor")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), character())
})

test_that("vantrel alignment writes the frame it annotates", {
  skip_without_command_line()
  out <- tempfile(fileext = ".tsv.gz")
  for (hits in c(FALSE, TRUE)) {
    got <- run_vantrel("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
                       "--format", "sam", "-a", yeast_file("transcripts.gtf"), "-o", out,
                       "--threads", "4", if (hits) "--hits")
    expect_identical(got$status, 0L)
    want <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"),
                                read_quietly(yeast_file("transcripts.gtf")), format = "sam",
                                as = if (hits) "hits" else "data.frame")
    expect_identical(written_text(out), table_file_text(want), label = paste("hits:", hits))
  }
})
