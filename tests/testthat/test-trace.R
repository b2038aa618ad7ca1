# The console trace of a run, captured line by line.

trace_of <- function(style_line, length, between = character()) {
  c("SetData()", "Get Data", "SetInput()",
    sprintf("SetResult(length = %d)", length),
    sprintf("GetMapping(mappingStyle = %s)", style_line), between,
    "GetResult()")
}

test_that("a verbose location run prints the driver's trace", {
  probes <- tiny_probes()[1:3, ]
  lost <- rbind(probes, loc_probes(1050, txGroup = "chrQ", ID = "q"))
  cases <- list(
    list(label = "style 0", probes = probes, options = list(c(0, 1)),
         want = trace_of("0", 3)),
    list(label = "style 1", probes = probes, options = list(c(1, 1)),
         want = trace_of("1", 3)),
    list(label = "style 2", probes = probes, options = list(c(2, 1)),
         want = trace_of("2", 3)),
    list(label = "style 3 prints its number", probes = probes,
         options = list(c(3, 1)), want = trace_of("3", 3)),
    list(label = "style -1 prints its number", probes = probes,
         options = list(c(-1, 1)), want = trace_of("-1", 3)),
    list(label = "style NA", probes = probes, options = list(c(NA, 1)),
         want = trace_of("-2147483648", 3)),
    list(label = "no probes", probes = probes[0, ], options = list(c(0, 1)),
         want = trace_of("0", 0)),
    list(label = "missing group, style 0", probes = lost,
         options = list(c(0, 1)),
         want = trace_of("0", 4, "Error: group chrQ not found")),
    list(label = "missing group, style 1", probes = lost,
         options = list(c(1, 1)),
         want = trace_of("1", 4, "Error: group chrQ not found"))
  )
  for (case in cases) {
    run <- with_output(run_loc(case$probes, options = case$options))
    expect_identical(run$output, case$want, label = case$label)
  }
})

test_that("a quiet run prints nothing", {
  for (style in c(0, 1, 2, 3)) {
    run <- with_output(run_loc(tiny_probes(), style = style, verbose = 0))
    expect_identical(run$output, character(), label = paste("style", style))
  }
})

test_that("alignment runs print MappingToResult() in style 0 only", {
  fasta <- write_fasta(c("a1", "a2"))
  aln <- write_lines_file(c(aln_lines("a1", "TA1", 50), "",
                            aln_lines("zz", "TA1", 50)))
  input <- aln_input(fasta, aln)
  lost <- "zz: probe not found!"
  cases <- list(
    list(label = "style 0", options = list(c(0, 1)),
         want = trace_of("0", 2, c(lost, "MappingToResult()"))),
    list(label = "style 1", options = list(c(1, 1)),
         want = trace_of("1", 2, lost)),
    list(label = "style 2", options = list(c(2, 1)),
         want = trace_of("2", 2, lost)),
    list(label = "style 0, quiet", options = list(c(0, 0)), want = lost),
    list(label = "style 5, verbose", options = list(c(5, 1)),
         want = trace_of("5", 2))
  )
  for (case in cases) {
    run <- with_output(run_aln(input, options = case$options))
    expect_identical(run$output, case$want, label = case$label)
    expect_identical(run$value$probename, c("a1", "a2"), label = case$label)
  }
  unlink(c(fasta, aln))
})
