# The boundary to the engine: every entry point apart from the three runs
# takes one named list, and refuses a name it does not know and one it
# misses, naming itself and the argument; the named lists inside the
# arguments are read the same way.

boundary_table <- function() Vantrel:::engine_entry_arguments()

# A list of NULLs under `names`.
null_args <- function(names) setNames(vector("list", length(names)), names)

# The arguments of `entry` with every part-list among them complete (NULL
# parts), so that a check of one reaches the others.
complete_args <- function(entry, table) {
  args <- null_args(table$entries[[entry]])
  parts <- table$parts[[entry]]
  for (p in names(parts)) args[[p]] <- null_args(parts[[p]])
  args
}

test_that("the registered entries are the three runs and the entries of the table", {
  routines <- getDLLRegisteredRoutines("Vantrel")$.Call
  arity <- vapply(routines, function(r) r$numParameters, integer(1))
  names(arity) <- vapply(routines, function(r) r$name, character(1))
  runs <- c("Vantrel_annotateByLocation", "Vantrel_annotateByAlignment",
            "Vantrel_annotateByLocationScan")
  expect_equal(unname(arity[runs]), rep(10L, 3))
  others <- setdiff(names(arity), runs)
  expect_setequal(others, names(boundary_table()$entries))
  expect_true(all(arity[others] == 1L))
})

test_that("every entry refuses an unknown, a missing, a repeated or an unnamed argument", {
  table <- boundary_table()
  call <- Vantrel:::engine_entry_call
  for (entry in names(table$entries)) {
    arg_names <- table$entries[[entry]]
    full <- complete_args(entry, table)
    expect_error(call(entry, c(full, list(notAnArgument = 1))),
                 sprintf("%s: unknown argument \"notAnArgument\"", entry), fixed = TRUE,
                 info = entry)
    for (bad in list("tx", list(1))) {
      expect_error(call(entry, bad), sprintf("%s: the arguments must be a named list", entry),
                   fixed = TRUE, info = entry)
    }
    for (name in arg_names) {
      expect_error(call(entry, full[setdiff(names(full), name)]),
                   sprintf("%s: argument \"%s\" is missing", entry, name), fixed = TRUE,
                   info = entry)
    }
    if (length(arg_names)) {
      expect_error(call(entry, c(full, list(1))),
                   sprintf("%s: argument %d has no name", entry, length(full) + 1L),
                   fixed = TRUE, info = entry)
      expect_error(call(entry, c(full, full[1])),
                   sprintf("%s: argument \"%s\" is given twice", entry, arg_names[1]),
                   fixed = TRUE, info = entry)
    }
  }
})

test_that("the named lists inside the arguments refuse unknown and missing parts", {
  table <- boundary_table()
  call <- Vantrel:::engine_entry_call
  expect_setequal(names(table$parts),
                  c("Vantrel_annotateStream", "Vantrel_backgroundCounts",
                    "Vantrel_backgroundBoundaries", "Vantrel_alignmentFileRun",
                    "Vantrel_alignmentFileWrite"))
  for (entry in names(table$parts)) {
    full <- complete_args(entry, table)
    for (part in names(table$parts[[entry]])) {
      what <- sprintf("%s: %s", entry, part)
      args <- full
      args[[part]] <- c(full[[part]], list(notAPart = 1))
      expect_error(call(entry, args), sprintf("%s: unknown argument \"notAPart\"", what),
                   fixed = TRUE, info = what)
      for (name in names(full[[part]])) {
        args <- full
        args[[part]] <- full[[part]][setdiff(names(full[[part]]), name)]
        expect_error(call(entry, args), sprintf("%s: argument \"%s\" is missing", what, name),
                     fixed = TRUE, info = what)
      }
    }
  }
})

test_that("the per-hit ranks take their rule and order as TRUE or FALSE", {
  table <- boundary_table()
  full <- complete_args("Vantrel_hitRanks", table)
  for (flag in c("overlap", "transcriptOrder")) {
    for (bad in list(NA, 1L, c(TRUE, FALSE), NULL)) {
      args <- modifyList(full, list(overlap = FALSE, transcriptOrder = FALSE))
      args[flag] <- list(bad)
      expect_error(Vantrel:::engine_entry_call("Vantrel_hitRanks", args),
                   sprintf("Vantrel_hitRanks: %s must be TRUE or FALSE", flag), fixed = TRUE)
    }
  }
})

test_that("only R/engine.R calls the engine", {
  root <- test_path("..", "..")
  skip_if_not(dir.exists(file.path(root, "R")), "the package sources are not beside the tests")
  files <- c(list.files(file.path(root, "R"), "\\.R$", full.names = TRUE),
             list.files(test_path(), "\\.R$", full.names = TRUE))
  calls <- unlist(lapply(files, function(f) {
    at <- grep("\\.Call\\(", readLines(f, warn = FALSE))
    if (length(at)) paste0(basename(f), ":", at)
  }))
  expect_true(length(calls) > 0 && all(startsWith(calls, "engine.R:")), info = toString(calls))
})

test_that("the mapping styles come from one table", {
  styles <- names(Vantrel:::mapping_styles)
  expect_identical(eval(formals(annotateByLocation)$style), styles)
  expect_identical(eval(formals(annotateByAlignment)$style), rev(styles))
  expect_identical(Vantrel:::style_code(c(styles, "exon")), c(0L, 1L, 2L, NA))
})
