# The options list: how mappingStyle and verbose are read from its first
# element. The probe lies in an intron of TA1 and TA2, so each style leaves
# its own mark on the row; a style that runs nothing leaves it empty.

style_mark <- c("0" = "intron", "1" = "gene", "2" = "exon;exon")

option_cases <- list(
  list(label = "c(2, 1)", options = list(c(2, 1)), style = 2, verbose = TRUE),
  list(label = "style truncated: 1.9", options = list(c(1.9, 0)), style = 1,
       verbose = FALSE),
  list(label = "style truncated toward zero: -0.5", options = list(c(-0.5, 1)),
       style = 0, verbose = TRUE),
  list(label = "verbose only for exactly 1: 2", options = list(c(0, 2)),
       style = 0, verbose = FALSE),
  list(label = "verbose only for exactly 1: 0.999999",
       options = list(c(1, 0.999999)), style = 1, verbose = FALSE),
  list(label = "verbose NA is off", options = list(c(0, NA)), style = 0,
       verbose = FALSE),
  list(label = "integer values", options = list(c(0L, 1L)), style = 0,
       verbose = TRUE),
  list(label = "logical values", options = list(c(TRUE, TRUE)), style = 1,
       verbose = TRUE),
  list(label = "complex values", options = list(c(2 + 0i, 1 + 0i)), style = 2,
       verbose = TRUE),
  list(label = "raw values", options = list(as.raw(c(1, 1))), style = 1,
       verbose = TRUE),
  list(label = "values after the second are ignored",
       options = list(c(1, 0, 5, 7)), style = 1, verbose = FALSE),
  list(label = "elements after the first are ignored",
       options = list(c(2, 0), "junk", list(1)), style = 2, verbose = FALSE),
  list(label = "a data frame is a list", options = data.frame(a = c(1, 1)),
       style = 1, verbose = TRUE),
  list(label = "style 3", options = list(c(3, 0)), style = NA, verbose = FALSE),
  list(label = "style -1", options = list(c(-1, 0)), style = NA,
       verbose = FALSE),
  list(label = "style NA", options = list(c(NA, 0)), style = NA,
       verbose = FALSE),
  list(label = "style NA integer", options = list(c(NA_integer_, 0L)),
       style = NA, verbose = FALSE),
  list(label = "style NaN", options = list(c(NaN, 0)), style = NA,
       verbose = FALSE),
  list(label = "style Inf", options = list(c(Inf, 1)), style = NA,
       verbose = TRUE),
  list(label = "style -Inf", options = list(c(-Inf, 0)), style = NA,
       verbose = FALSE),
  list(label = "style far above the int range", options = list(c(3e9, 0)),
       style = NA, verbose = FALSE),
  list(label = "style 2^32 + 1 does not wrap to 1",
       options = list(c(2^32 + 1, 0)), style = NA, verbose = FALSE),
  list(label = "style 2^32 + 2 does not wrap to 2",
       options = list(c(2^32 + 2, 0)), style = NA, verbose = FALSE),
  list(label = "style far below the int range", options = list(c(-3e9, 0)),
       style = NA, verbose = FALSE)
)

test_that("the options select the style and the trace", {
  probes <- loc_probes(1200, 1220)
  for (case in option_cases) {
    run <- with_output(run_loc(probes, options = case$options))
    want <- if (is.na(case$style)) "" else style_mark[[as.character(case$style)]]
    expect_identical(run$value$loctype, want, label = case$label)
    expect_identical(run$value$probename, "p1", label = case$label)
    expect_identical(length(run$output) > 0L, case$verbose,
                     label = paste(case$label, "(verbose)"))
  }
})

test_that("a style that runs nothing still returns every row", {
  probes <- tiny_probes()
  for (opts in list(list(c(3, 0)), list(c(NA, 0)), list(c(NaN, 0)))) {
    res <- run_loc(probes, options = opts)
    label <- paste("style", opts[[1]][1])
    expect_identical(res$probename, probes$ID, label = label)
    for (i in seq_len(nrow(probes))) {
      expect_cells(res, i, unwritten_cells(res), paste(label, "row", i))
    }
  }
})

# endShift, an optional named element: every transcript end the result
# reports moves by it, value by value in merged cells, in every path; the
# other cells stay as they are.
shift_end_cells <- function(x, by, sep = ";") {
  vapply(x, function(cell) {
    if (is.na(cell) || !nzchar(cell)) return(cell)
    paste(as.integer(strsplit(cell, sep, fixed = TRUE)[[1]]) + by, collapse = sep)
  }, character(1), USE.NAMES = FALSE)
}

test_that("endShift moves every reported end, in each path and style", {
  probes <- rbind(tiny_probes(), loc_probes(5, txGroup = "nowhere"))
  fasta <- write_fasta(c("p1", "p2", "p3"))
  aln <- write_lines_file(c(aln_lines("p1", "TA1", 60), aln_lines("p1", "TB1", 10),
                            aln_lines("p2", "TC1", 5), aln_lines("p2", "TA2", 500)))
  on.exit(unlink(c(fasta, aln)))
  for (style in 0:2) {
    shifted <- list(c(style, 0), endShift = -1L)
    runs <- list(
      location = function(o) with_output(run_loc(probes, style = style, options = o))$value,
      scan = function(o) with_output(run_scan(probes, style = style, options = o))$value,
      alignment = function(o) run_aln(aln_input(fasta, aln), style = style, options = o)
    )
    for (path in names(runs)) {
      plain <- runs[[path]](engine_opts(style))
      moved <- runs[[path]](shifted)
      label <- sprintf("%s, style %d", path, style)
      expect_identical(moved$end, shift_end_cells(plain$end, -1L), label = label)
      expect_identical(moved[names(moved) != "end"], plain[names(plain) != "end"],
                       label = label)
      expect_true(any(grepl(";", plain$end)), label = label)
    }
  }
})

test_that("endShift must be one whole number", {
  bad <- list(NA, 1.5, c(1, 2), "a", numeric(), Inf)
  for (value in bad) {
    expect_error(run_loc(tiny_probes(), options = list(c(0, 0), endShift = value)),
                 "options: endShift must be one whole number", label = deparse(value))
  }
})
