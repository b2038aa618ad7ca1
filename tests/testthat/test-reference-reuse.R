# The engine keeps the checked arrays of the last reference between calls.
# A call must give exactly what a call on a fresh copy of the same
# reference gives, whatever was changed since the previous call.

fresh_copy <- function(x) unserialize(serialize(x, NULL))

# Each change alters at least one cell of tiny_probes().
reference_changes <- list(
  "transcript strand" = function(ref) { ref$transcripts$strand[1] <- "-"; ref },
  "transcript start" = function(ref) { ref$transcripts$start[2] <- 1300L; ref },
  "transcript end" = function(ref) { ref$transcripts$end[3] <- 22005L; ref },
  "exon start" = function(ref) { ref$exons$start[2] <- 1190L; ref },
  "exon end" = function(ref) { ref$exons$end[1] <- 1040L; ref },
  "exon list element" = function(ref) { ref$exonLists[[1]][1] <- 1L; ref },
  "whole exon list" = function(ref) { ref$exonLists[[3]] <- 5L; ref },
  "group range" = function(ref) { ref$groups$index2[1] <- 1L; ref },
  "window sizes" = function(ref) { ref$regions[1] <- 100L; ref },
  "exon ids" = function(ref) { ref$exons$EXONID[1] <- "e11"; ref },
  "column replaced" = function(ref) { ref$transcripts$start <- ref$transcripts$start + 20L; ref }
)

test_that("a call after a change in the reference sees the change", {
  probes <- tiny_probes()
  for (what in names(reference_changes)) {
    ref <- tiny_ref()
    before <- run_loc(probes, ref)
    again <- run_loc(probes, ref)
    expect_identical(again, before, label = paste(what, "(unchanged)"))
    ref <- reference_changes[[what]](ref)
    got <- run_loc(probes, ref)
    want <- run_loc(probes, fresh_copy(ref))
    expect_identical(got, want, label = what)
    expect_false(identical(got, before), label = paste(what, "changes a cell"))
  }
})

test_that("a reference broken after a good call is still rejected", {
  probes <- tiny_probes()
  breaks <- list(
    list(function(ref) { ref$exonLists[[2]][1] <- 99L; ref },
         "exon lists: element 2 holds exon row 99"),
    list(function(ref) { ref$exons$start[3] <- NA_integer_; ref },
         "exons: row 3 has NA as start"),
    list(function(ref) { ref$transcripts$end[2] <- NA_integer_; ref },
         "transcripts: row 2 has NA as end"),
    list(function(ref) { ref$groups$index2[2] <- 7L; ref },
         "groups: row 2")
  )
  for (b in breaks) {
    ref <- tiny_ref()
    run_loc(probes, ref)
    expect_error(run_loc(probes, b[[1]](ref)), b[[2]], fixed = TRUE)
    # The failed call leaves nothing behind that a good call could trust.
    expect_identical(run_loc(probes, ref), run_loc(probes, fresh_copy(ref)))
  }
})

test_that("calls alternating between references each get their own", {
  probes <- tiny_probes()
  a <- tiny_ref()
  b <- reference_changes[["exon list element"]](tiny_ref())
  want_a <- run_loc(probes, fresh_copy(a))
  want_b <- run_loc(probes, fresh_copy(b))
  for (k in 1:3) {
    expect_identical(run_loc(probes, a), want_a)
    expect_identical(run_loc(probes, b), want_b)
  }
  # Alignment runs read the same reference arrays, with their own exon lists.
  input <- aln_input(write_fasta(c("q1", "q2")),
                     write_lines_file(aln_lines(c("q1", "q2"), c("TA1", "TB1"), c(60, 700))))
  want_aln <- run_aln(input, fresh_copy(a), style = 2)
  expect_identical(run_aln(input, a, style = 2), want_aln)
  expect_identical(run_loc(probes, a), want_a)
  expect_identical(run_aln(input, b, style = 2), run_aln(input, fresh_copy(b), style = 2))
  expect_identical(run_loc(probes, b), want_b)
})

test_that("unread lazy cells stay right after later calls reuse the arrays", {
  probes <- tiny_probes()
  lazy <- list(c(0, 0), lazyCells = TRUE)
  a <- tiny_ref()
  b <- reference_changes[["exon start"]](tiny_ref())
  res_a <- run_loc(probes, a, options = lazy)
  run_loc(probes, b)
  run_loc(probes, b, options = lazy)
  expect_identical(lapply(res_a, as.character), run_loc(probes, fresh_copy(a)))
})

test_that("tables changed in place by data.table are read again", {
  skip_if_not_installed("data.table")
  probes <- tiny_probes()
  ref <- tiny_ref()
  ref$transcripts <- data.table::as.data.table(ref$transcripts)
  ref$exons <- data.table::as.data.table(ref$exons)
  before <- run_loc(probes, ref)
  data.table::set(ref$transcripts, 1L, "strand", "-")
  data.table::set(ref$exons, 2L, "start", 1190L)
  got <- run_loc(probes, ref)
  expect_false(identical(got, before))
  expect_identical(got, run_loc(probes, fresh_copy(ref)))
})
