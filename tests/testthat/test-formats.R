test_that("presets hand the engine the measured 0-based field numbers", {
  # filter, probe, transcript, position (0-based), filter limit, offset
  cases <- list(
    bowtie  = c(1, 0, 2, 3, 1, 0),
    sam     = c(1, 0, 2, 3, 273, 1),
    bowtie2 = c(1, 0, 2, 3, 273, 1),
    bwa     = c(1, 0, 2, 3, 273, 1),
    bam     = c(1, 0, 2, 3, 273, 1),
    cram    = c(1, 0, 2, 3, 273, 1),
    blast   = c(2, 0, 1, 3, 3, 1)
  )
  for (preset in names(cases)) {
    fmt <- alignmentFormat(preset)
    expect_s3_class(fmt, "vantrel_format")
    expect_equal(format_numbers(fmt), cases[[preset]], label = preset)
    expect_identical(fmt$separators, "\t", label = preset)
    expect_true(nzchar(fmt$command), label = preset)
  }
})

test_that("custom layouts are counted from 1 and converted once", {
  cases <- list(
    list(label = "all fields",
         args = list(separators = ";", probeField = 2, transcriptField = 5,
                     positionField = 3, filterField = 1, filterLimit = 10,
                     positionOffset = 1),
         numbers = c(0, 1, 4, 2, 10, 1)),
    list(label = "no filter: every line passes",
         args = list(separators = ",", probeField = 1, transcriptField = 2,
                     positionField = 3),
         numbers = c(2, 0, 1, 2, .Machine$integer.max, 0)),
    list(label = "preset with one field replaced",
         args = list(preset = "blast", filterLimit = 2),
         numbers = c(2, 0, 1, 3, 2, 1)),
    list(label = "negative offset",
         args = list(separators = "\t", probeField = 1, transcriptField = 2,
                     positionField = 3, positionOffset = -5),
         numbers = c(2, 0, 1, 2, .Machine$integer.max, -5))
  )
  for (case in cases) {
    fmt <- do.call(alignmentFormat, case$args)
    expect_equal(format_numbers(fmt), case$numbers, label = case$label)
    expect_type(format_numbers(fmt), "double")
  }
})

test_that("separators are one text of distinct characters", {
  cases <- list(
    list(label = "tab", given = "\t", kept = "\t"),
    list(label = "several texts joined", given = c("\t", ":"), kept = "\t:"),
    list(label = "repeats dropped", given = ";;,", kept = ";,")
  )
  for (case in cases) {
    fmt <- alignmentFormat(separators = case$given, probeField = 1,
                           transcriptField = 2, positionField = 3)
    expect_identical(fmt$separators, case$kept, label = case$label)
  }
})

test_that("a changed preset says so in its name", {
  expect_identical(alignmentFormat("sam")$name, "sam")
  expect_identical(alignmentFormat("sam", filterLimit = 17)$name, "sam (changed)")
  expect_identical(alignmentFormat(separators = "\t", probeField = 1,
                                   transcriptField = 2, positionField = 3)$name,
                   "custom")
})

test_that("bad format arguments are errors naming the argument", {
  custom <- list(separators = "\t", probeField = 1, transcriptField = 3,
                 positionField = 4)
  with <- function(...) utils::modifyList(custom, list(...))
  cases <- list(
    list(label = "unknown preset", args = list(preset = "psl"),
         error = "`preset` must be NULL or one of"),
    list(label = "preset not a text", args = list(preset = 1),
         error = "`preset` must be NULL or one of"),
    list(label = "no separators", args = custom[-1],
         error = "`separators` must be given"),
    list(label = "empty separators", args = with(separators = ""),
         error = "`separators` must be a non-empty text"),
    list(label = "NA separators", args = with(separators = NA_character_),
         error = "`separators` must be a non-empty text"),
    list(label = "no probe field", args = custom[-2],
         error = "`probeField` must be given"),
    list(label = "field 0 (0-based habit)", args = with(probeField = 0),
         error = "`probeField` must be one field number, counted from 1"),
    list(label = "fractional field", args = with(transcriptField = 2.5),
         error = "`transcriptField` must be one field number"),
    list(label = "NA field", args = with(positionField = NA),
         error = "`positionField` must be one field number"),
    list(label = "two fields", args = with(positionField = c(3, 4)),
         error = "`positionField` must be one field number"),
    list(label = "text field", args = with(probeField = "1"),
         error = "`probeField` must be one field number"),
    list(label = "filter field without limit", args = with(filterField = 2),
         error = "`filterLimit` must be given with `filterField`"),
    list(label = "limit without filter field", args = with(filterLimit = 2),
         error = "`filterLimit` needs `filterField`"),
    list(label = "limit beyond integers",
         args = with(filterField = 2, filterLimit = 2^40),
         error = "`filterLimit` must be one whole number"),
    list(label = "fractional offset", args = with(positionOffset = 0.5),
         error = "`positionOffset` must be one whole number")
  )
  for (case in cases) {
    expect_error(do.call(alignmentFormat, case$args), case$error,
                 fixed = TRUE, label = case$label)
  }
})

test_that("print shows the fields, the filter and the expected command line", {
  out <- capture.output(print(alignmentFormat("bowtie2")))
  expect_match(out, "probe 1, transcript 3, position 4", fixed = TRUE, all = FALSE)
  expect_match(out, "field 2 must be below 273", fixed = TRUE, all = FALSE)
  expect_match(out, "bowtie2 -f -a -L 10 -N 1 -i C,1,0", fixed = TRUE, all = FALSE)
  out <- capture.output(print(alignmentFormat(separators = ":", probeField = 1,
                                              transcriptField = 2, positionField = 3)))
  expect_match(out, "every line is used", fixed = TRUE, all = FALSE)
  expect_match(out, "\":\"", fixed = TRUE, all = FALSE)
})

test_that("a format argument may be a preset name", {
  expect_identical(as_alignment_format("blast"), alignmentFormat("blast"))
  expect_error(as_alignment_format("psl"), "`format` must be an alignmentFormat()",
               fixed = TRUE)
  expect_error(as_alignment_format(list(1)), "`format` must be an alignmentFormat()",
               fixed = TRUE)
})
