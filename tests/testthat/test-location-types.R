# The location types come from one table in the engine: the texts its
# results carry, the levels of the per-hit factor, and the order and
# colours of the R layer's tallies all follow it.

test_that("results carry the engine's location types, and the R layer orders by them", {
  types <- Vantrel:::location_types()
  expect_identical(types, c("exon", "intron", "gene", "promotor", "extended", "intragenic"))
  expect_identical(Vantrel:::no_hit_type(), types[length(types)])
  seen <- character()
  for (seed in 1:60) {
    set.seed(8800L + seed)
    case <- gen_location_case()
    # An empty joiner leaves the types of a cell run together.
    if (!nzchar(case$separators[2])) next
    for (style in 0:2) {
      run <- function(...) {
        tryCatch(suppressWarnings(utils::capture.output(res <- Vantrel:::engine_location(
          case$probes, case$annotation, style, case$regions, case$separators, ...))),
          error = function(e) res <<- e)
        res
      }
      got <- run()
      if (inherits(got, "error")) {
        # Only a case the model also refuses may fail; any other error is a fault.
        want <- model_location(case$probes, case$annotation, style, case$regions,
                               case$separators)
        expect_false(is.null(want$error),
                     label = sprintf("seed %d style %d failed: %s", 8800L + seed, style,
                                     conditionMessage(got)))
        next
      }
      cells <- got$loctype
      seen <- c(seen, unlist(strsplit(cells[nzchar(cells)], case$separators[2], fixed = TRUE)))
      expect_identical(levels(run(hits = TRUE)$loctype), types)
    }
  }
  expect_setequal(unique(seen), types)
  expect_identical(names(Vantrel:::location_colours()), Vantrel:::tally_names())
  expect_false(anyNA(Vantrel:::location_colours()))
  expect_identical(names(Vantrel:::location_colours("ink")), Vantrel:::tally_names())
})
