# Two engine options that must not change a result: `records` builds the
# per-probe Mapping records and joins them, the default path joins the hits
# directly; `report` hands back what the run passed over instead of
# printing it.

engine_with <- function(run, case, style, ...) {
  out <- utils::capture.output(res <- tryCatch(run(case, style, ...),
                                               error = function(e) conditionMessage(e)))
  list(result = res, console = out)
}

location_run <- function(case, style, ...) {
  Vantrel:::engine_location(case$probes, case$annotation, style, case$regions,
                            case$separators, ...)
}

alignment_run <- function(case, style, ...) {
  Vantrel:::engine_alignment(case$input, case$annotation, style, case$regions,
                             case$separators, ...)
}

test_that("Mapping records give the hit path's result, console and errors, every style", {
  dir <- tempfile("records")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  paths <- list(
    location = list(make = gen_location_case, run = location_run, seed = 7100L),
    alignment = list(make = function() gen_alignment_case(dir), run = alignment_run,
                     seed = 7200L)
  )
  for (path in names(paths)) {
    p <- paths[[path]]
    for (i in seq_len(150)) {
      set.seed(p$seed + i)
      case <- p$make()
      for (style in 0:2) {
        want <- engine_with(p$run, case, style)
        got <- engine_with(p$run, case, style, records = TRUE)
        expect_identical(got, want, label = sprintf("%s seed %d style %d", path,
                                                    p$seed + i, style))
      }
    }
  }
})

test_that("report lists unknown groups once each, in the order met, and prints nothing", {
  probes <- loc_probes(c(1050, 1050, 1050, 3000, 1050),
                       txGroup = c("chrQ", "chrA", "chrZ", "chrB", "chrQ"))
  plain <- with_output(run_loc(probes))
  reported <- with_output(run_loc(probes, options = list(c(0, 0), report = TRUE)))
  expect_match(plain$output, "group chrQ not found", fixed = TRUE, all = FALSE)
  expect_identical(reported$output, character())
  split <- Vantrel:::engine_report(reported$value)
  expect_identical(split$result, plain$value)
  expect_identical(split$report$unknownGroups, c("chrQ", "chrZ"))
})

test_that("report counts alignment lines and names what they lacked; commentPrefix skips lines", {
  lines <- c(aln_lines("@SQ", "header", 1),
             aln_lines("p1", "TA1", 1050), aln_lines("p1", "zz", 1),
             aln_lines("ghost", "TA1", 5), aln_lines("p2", "yy", 3),
             aln_lines("p2", "zz", 3, filter = 5), aln_lines("p2", "zz", 3),
             aln_lines("ghost", "TA1", 7), aln_lines("g2", "TA1", 7))
  fasta <- write_fasta(c("p1", "p2"))
  aln <- write_lines_file(lines)
  on.exit(unlink(c(fasta, aln)))
  input <- aln_input(fasta, aln)
  plain <- with_output(run_aln(input))
  cases <- list(
    list(prefix = NULL, lines = 8, tx = c("header", "zz", "yy"), counts = c(1, 2, 1)),
    list(prefix = "@", lines = 7, tx = c("zz", "yy"), counts = c(2, 1))
  )
  for (case in cases) {
    opts <- c(list(c(0, 0), report = TRUE), if (!is.null(case$prefix)) list(commentPrefix = case$prefix))
    got <- with_output(run_aln(input, options = opts))
    split <- Vantrel:::engine_report(got$value)
    label <- paste("commentPrefix", if (is.null(case$prefix)) "unset" else case$prefix)
    expect_identical(got$output, character(), label = label)
    expect_identical(split$result, plain$value, label = label)
    expect_identical(split$report$unknownProbes, c("ghost", "g2"), label = label)
    expect_identical(split$report$unknownTranscripts, case$tx, label = label)
    expect_identical(split$report$unknownTranscriptLines, case$counts, label = label)
    expect_identical(split$report$alignmentLines, case$lines, label = label)
  }
})

test_that("Mapping records take the other options of a run as the hit path does", {
  # Records write each row as they reduce it, so a lazy result is made in
  # full; nearest TSS and the overlap rule come from the same probe visit.
  probes <- loc_probes(c(1050, 2550, 30000, 1550, 99999),
                       txGroup = c("chrA", "chrA", "chrA", "chrB", "chrQ"))
  opts <- list(list(lazyCells = TRUE), list(nearest = TRUE), list(overlap = TRUE),
               list(lazyCells = TRUE, nearest = TRUE, endShift = -1L, report = TRUE))
  for (o in opts) for (style in 0:2) {
    want <- with_output(run_loc(probes, options = c(list(c(style, 1)), o)))
    got <- with_output(run_loc(probes, options = c(list(c(style, 1)), o, records = TRUE)))
    label <- paste(names(o), collapse = "+")
    expect_identical(lapply(got$value, `[`), lapply(want$value, `[`), label = label)
    expect_identical(attributes(got$value), attributes(want$value), label = label)
    expect_identical(got$output, want$output, label = label)
  }
})
