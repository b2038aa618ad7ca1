# Result columns made on first read (options element lazyCells = TRUE): the
# cells must equal those made at once, however and whenever they are read,
# and the columns must behave as plain character vectors.

lazy_opts <- function(style) list(c(style, 0), lazyCells = TRUE)

run_both <- function(probes, ref, style) {
  list(eager = with_output(run_loc(probes, ref, style = style))$value,
       lazy = with_output(run_loc(probes, ref, options = lazy_opts(style)))$value)
}

test_that("lazy cells equal eager cells in every style and way of reading", {
  set.seed(4242)
  for (style in 0:2) {
    ref <- random_window_ref(c(40, 3, 0, 120))
    # More probes than the one-by-one limit, so whole columns get made too.
    probes <- random_window_probes(ref, n = 9000L)
    r <- run_both(probes, ref, style)
    label <- paste("style", style)
    expect_identical(r$lazy, r$eager, label = label)

    # One cell at a time in a random order, then the rest at once.
    r <- run_both(probes, ref, style)
    for (col in names(r$eager)) {
      pick <- sample.int(nrow(probes), 50L)
      one_by_one <- vapply(pick, function(i) r$lazy[[col]][[i]], "")
      expect_identical(one_by_one, r$eager[[col]][pick], label = paste(label, col))
      expect_identical(r$lazy[[col]], r$eager[[col]], label = paste(label, col))
    }

    # Read element by element past the limit, backwards.
    r <- run_both(probes, ref, style)
    got <- vapply(rev(seq_len(nrow(probes))), function(i) r$lazy$txname[[i]], "")
    expect_identical(got, rev(r$eager$txname), label = label)
  }
})

test_that("lazy cells of the alignment variant equal eager cells", {
  ref <- tiny_ref()
  fasta <- write_fasta(c("p1", "p2", "p3", "p4"))
  aln <- write_lines_file(c(aln_lines("p1", "TA1", 60), aln_lines("p1", "TB1", 10),
                            aln_lines("p2", "TC1", 5), aln_lines("p2", "TA2", 500),
                            aln_lines("p4", "TA1", 3990)))
  on.exit(unlink(c(fasta, aln)))
  for (style in 0:2) {
    eager <- run_aln(aln_input(fasta, aln), ref, style = style)
    lazy <- run_aln(aln_input(fasta, aln), ref, options = lazy_opts(style))
    expect_identical(lazy, eager, label = paste("style", style))
  }
})

test_that("probe names read from the file are the same however they are read", {
  # A run on worker threads makes some names while it runs and leaves the
  # rest for the first read; one thread leaves them all.
  set.seed(1313)
  fa <- hard_probe_fasta_lines(3000L)
  fasta <- write_lines_file(fa$lines)
  ref <- random_window_ref(c(25, 15))
  aln <- write_lines_file(paste(sample(fa$names, 4000, replace = TRUE),
                                sample(ref$transcripts$TXNAME, 4000, replace = TRUE),
                                sample(0:4000, 4000, replace = TRUE), 0, sep = "\t"))
  on.exit(unlink(c(fasta, aln)))
  input <- aln_input(fasta, aln)
  n <- length(fa$names)
  reads <- list(
    whole = function(x) x[],
    backwards = function(x) rev(vapply(rev(seq_len(n)), function(i) x[[i]], "")),
    last_first = function(x) c(x[[n]], x[[1]], x[[n %/% 2]], x[-c(1, n)], x[[1]], x[[n]])[c(2, 4:(n + 1), 1)],
    subset_then_all = function(x) {
      stopifnot(identical(x[c(n, 1, 7)], fa$names[c(n, 1, 7)]))
      x[]
    })
  for (threads in c(1L, 3L)) for (way in names(reads)) {
    res <- run_aln(input, ref, options = list(c(0, 0), lazyCells = TRUE, threads = threads,
                                              threadBlock = 1024))
    expect_identical(reads[[way]](res$probename), fa$names, label = paste(threads, way))
    expect_identical(res$probename, fa$names, label = paste(threads, way, "again"))
  }
})

test_that("lazy columns outlive the rest of the result and the collector", {
  set.seed(99)
  ref <- random_window_ref(c(60, 60))
  probes <- random_window_probes(ref, n = 500L)
  want <- with_output(run_loc(probes, ref))$value
  got <- with_output(run_loc(probes, ref, options = lazy_opts(0)))$value
  locnum <- got$locnum
  symbol <- got$SYMBOL
  rm(got)
  invisible(gc())
  expect_identical(locnum[[7]], want$locnum[[7]])
  invisible(gc())
  expect_identical(locnum, want$locnum)
  expect_identical(symbol, want$SYMBOL)

  # Every allocation collects: the engine's strings must stay protected.
  small <- probes[1:20, ]
  want <- with_output(run_loc(small, ref))$value
  got <- with_output(run_loc(small, ref, options = lazy_opts(0)))$value
  gctorture(TRUE)
  cells <- lapply(got, function(col) vapply(seq_along(col), function(i) col[[i]], ""))
  gctorture(FALSE)
  expect_identical(cells, lapply(want, unname))
})

test_that("lazy columns act as plain character vectors", {
  ref <- tiny_ref()
  probes <- tiny_probes()
  want <- with_output(run_loc(probes, ref))$value
  got <- with_output(run_loc(probes, ref, options = lazy_opts(0)))$value

  path <- tempfile(fileext = ".rds")
  on.exit(unlink(path))
  saveRDS(got, path)
  expect_identical(readRDS(path), want)

  loctype <- got$loctype
  loctype[2] <- "changed"
  expect_identical(loctype[-2], want$loctype[-2])
  expect_identical(loctype[[2]], "changed")
  expect_identical(got$loctype, want$loctype)

  expect_identical(got$txname[c(1, 1, 3)], want$txname[c(1, 1, 3)])
  expect_identical(sort(got$entrezid), sort(want$entrezid))
  expect_identical(table(got$loctype), table(want$loctype))
  expect_identical(paste(got$start, got$end), paste(want$start, want$end))
  expect_identical(as.data.frame(got, stringsAsFactors = FALSE),
                   as.data.frame(want, stringsAsFactors = FALSE))
  expect_identical(got$end[0], character())
  expect_error(got$end[[20]], "subscript out of bounds")
})

test_that("lazyCells must be TRUE or FALSE", {
  for (value in list(NA, 1, "yes", c(TRUE, TRUE))) {
    expect_error(run_loc(tiny_probes(), options = list(c(0, 0), lazyCells = value)),
                 "options: lazyCells must be TRUE or FALSE", label = deparse(value))
  }
  eager <- with_output(run_loc(tiny_probes()))$value
  expect_identical(with_output(run_loc(tiny_probes(),
                                       options = list(c(0, 0), lazyCells = FALSE)))$value,
                   eager)
})

test_that("results outlive the unloading of the namespace and its library", {
  skip_if_not_installed("callr")
  out <- callr::r(function() {
    suppressPackageStartupMessages(library(Vantrel))
    ann <- readAnnotation(system.file("extdata", "test.gtf.gz", package = "Vantrel"))
    probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
    run <- function() annotateByLocation(probes, ann, nearest = TRUE)
    want <- run()
    want[] <- lapply(want, function(col) col[seq_along(col)])
    unread <- run()
    one_read <- run()
    invisible(one_read$txname[[2]])
    all_read <- run()
    invisible(all_read$gene_id[seq_len(nrow(all_read))])
    dropped <- run()
    rm(dropped)
    # A per-hit tx_type is read through its transcript codes too.
    tx <- ann$transcripts
    tx$tx_type <- rep_len(c("protein_coding", "lncRNA", NA), nrow(tx))
    typed <- makeAnnotation(tx[c("TXNAME", "GENEID", "chr", "strand", "start", "end", "tx_type")],
                            ann$exons, ann$genes)
    hits <- annotateByLocation(probes, typed, as = "hits")
    types <- hits$tx_type[seq_len(nrow(hits))]
    unloadNamespace("Vantrel")
    # The columns of the dropped result are collected now, after the library
    # has gone: their finalizers must not reach into it.
    invisible(gc())
    file <- tempfile(fileext = ".rds")
    saveRDS(unread, file)
    list(dll_gone = !"Vantrel" %in% names(getLoadedDLLs()),
         same = vapply(list(unread, one_read, all_read), function(r)
           identical(lapply(r, function(col) col[seq_along(col)]), lapply(want, c)), NA),
         saved = identical(as.list(readRDS(file)), as.list(want)),
         types = identical(hits$tx_type, types) && any(!is.na(types)))
  })
  expect_true(out$dll_gone)
  expect_identical(out$same, c(TRUE, TRUE, TRUE))
  expect_true(out$saved)
  expect_true(out$types)
})

test_that("text read through codes is pool[at] for every kind of code", {
  coded_text <- getFromNamespace("coded_text", "Vantrel")
  pool <- c("a", NA, "c")
  cases <- list(
    plain = list(pool, c(3L, 1L, 1L, 2L)),
    na_and_past_the_end = list(pool, c(NA, 4L, 1L, 100L)),
    empty = list(pool, integer()),
    zero = list(pool, c(1L, 0L, 3L)),
    negative = list(pool, c(-1L)),
    doubles = list(pool, c(1, 2.7)),
    named_pool = list(c(x = "a", y = "b"), c(2L, 1L)),
    empty_pool = list(character(), c(1L, NA))
  )
  for (case in names(cases)) {
    args <- cases[[case]]
    want <- args[[1]][args[[2]]]
    got <- coded_text(args[[1]], args[[2]])
    # Read cell by cell from the end, then whole.
    expect_identical(vapply(rev(seq_along(got)), function(i) got[[i]], ""), rev(unname(want)),
                     label = case)
    expect_identical(got, want, label = case)
  }
})
