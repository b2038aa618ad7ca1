# Runs the test suite against the installed package and prints one closing
# line "N passed, N failed, N skipped" counted over test blocks; exits
# non-zero when any test fails or errors.
suppressPackageStartupMessages(library(testthat))
testthat::set_max_fails(Inf)
results <- testthat::test_dir(
  "tests/testthat", package = "Vantrel", load_package = "installed",
  reporter = testthat::ProgressReporter$new(show_praise = FALSE),
  stop_on_failure = FALSE, stop_on_warning = FALSE
)
df <- as.data.frame(results)
failed <- df$failed > 0 | df$error
skipped <- !failed & df$skipped
passed <- !failed & !skipped
cat(sprintf("%d passed, %d failed, %d skipped\n", sum(passed), sum(failed), sum(skipped)))
quit(status = if (any(failed)) 1L else 0L)
