# Window bounds of one transcript [1000, 5000) under several window
# settings and strands, observed through the gene-level style: a point probe
# at x is "gene" in the span, else "promotor", else "extended", and gets
# nothing outside the search window.

in_window <- function(x, w) w[1] <= x & x < w[2]

point_type <- function(x, w) {
  ifelse(!in_window(x, w$search), "intragenic",
  ifelse(in_window(x, c(1000, 5000)), "gene",
  ifelse(in_window(x, w$promoter), "promotor",
  ifelse(in_window(x, w$extended), "extended", "intragenic"))))
}

window_cases <- list(
  # the documented table: regions (100, 50, 2000, 500)
  list(label = "documented, +", strand = "+", regions = c(100, 50, 2000, 500),
       promoter = c(900, 1100), extended = c(950, 5050), search = c(-1000, 5500)),
  list(label = "documented, -", strand = "-", regions = c(100, 50, 2000, 500),
       promoter = c(4900, 5100), extended = c(950, 5050), search = c(500, 7000)),
  list(label = "documented, *", strand = "*", regions = c(100, 50, 2000, 500),
       promoter = c(4900, 5100), extended = c(950, 5050), search = c(500, 7000)),
  list(label = "trailing blank takes minus formulas", strand = "+ ",
       regions = c(100, 50, 2000, 500),
       promoter = c(4900, 5100), extended = c(950, 5050), search = c(500, 7000)),
  list(label = "NA strand takes minus formulas", strand = NA_character_,
       regions = c(100, 50, 2000, 500),
       promoter = c(4900, 5100), extended = c(950, 5050), search = c(500, 7000)),
  # extension wider than the search reach, so the search bounds show
  list(label = "wide flank, +", strand = "+", regions = c(100, 3000, 2000, 500),
       promoter = c(900, 1100), extended = c(-2000, 8000), search = c(-1000, 5500)),
  list(label = "wide flank, -", strand = "-", regions = c(100, 3000, 2000, 500),
       promoter = c(4900, 5100), extended = c(-2000, 8000), search = c(500, 7000)),
  # promoter wider than the transcript, so its far end shows
  list(label = "wide promoter, +", strand = "+", regions = c(5000, 50, 2000, 2000),
       promoter = c(-4000, 6000), extended = c(950, 5050), search = c(-1000, 7000)),
  list(label = "wide promoter, -", strand = "-", regions = c(5000, 50, 2000, 2000),
       promoter = c(0, 10000), extended = c(950, 5050), search = c(-1000, 7000)),
  # zero windows: empty promoter, the rest equal the body
  list(label = "all zero, +", strand = "+", regions = c(0, 0, 0, 0),
       promoter = c(1000, 1000), extended = c(1000, 5000), search = c(1000, 5000)),
  list(label = "all zero, -", strand = "-", regions = c(0, 0, 0, 0),
       promoter = c(5000, 5000), extended = c(1000, 5000), search = c(1000, 5000)),
  # negative values narrow or invert windows; nothing is swapped or clamped
  list(label = "negative promoter and flank, +", strand = "+",
       regions = c(-100, -50, 2000, 500),
       promoter = c(1100, 900), extended = c(1050, 4950), search = c(-1000, 5500)),
  list(label = "negative reach, -", strand = "-", regions = c(100, 3000, -200, -300),
       promoter = c(4900, 5100), extended = c(-2000, 8000), search = c(1300, 4800))
)

test_that("window bounds follow strand and region parameters", {
  for (case in window_cases) {
    bounds <- unlist(case[c("promoter", "extended", "search")])
    x <- sort(unique(c(bounds - 1, bounds, bounds + 1, 999, 1000, 4999, 5000)))
    ref <- one_tx_ref(strand = case$strand, regions = case$regions)
    res <- run_loc(loc_probes(x, txGroup = "g"), ref, style = 1)
    expect_identical(res$loctype, point_type(x, case),
                     label = paste0(case$label, ": loctype at ",
                                    paste(x, collapse = ",")))
  }
})

test_that("a probe is tested end by end, never as a covering interval", {
  # strand +, regions (100, 50, 2000, 500): promoter [900, 1100),
  # extended [950, 5050), search [-1000, 5500)
  cases <- data.frame(
    label = c("start in promoter, end past the transcript",
              "both ends outside every window, covering all",
              "start before the search window, end in the flank",
              "end in the span decides over a start in the promoter"),
    start = c(920, -5000, -2000, 920),
    end = c(6000, 9000, 5020, 1500),
    want = c("promotor", "intragenic", "extended", "gene"),
    stringsAsFactors = FALSE
  )
  ref <- one_tx_ref(strand = "+", regions = c(100, 50, 2000, 500))
  res <- run_loc(loc_probes(cases$start, cases$end, txGroup = "g"), ref,
                 style = 1)
  for (i in seq_len(nrow(cases))) {
    expect_identical(res$loctype[i], cases$want[i], label = cases$label[i])
  }
})

test_that("a factor strand column is read by its labels", {
  ref <- one_tx_ref(strand = "-", regions = c(100, 50, 2000, 500))
  ref$transcripts$strand <- factor("-", levels = c("+", "-"))
  # 5050 lies in the minus-strand promoter [4900, 5100) only
  res <- run_loc(loc_probes(c(5050, 950), txGroup = "g"), ref, style = 1)
  expect_identical(res$loctype, c("promotor", "extended"))
})

test_that("region parameters given as doubles are truncated toward zero", {
  ref <- one_tx_ref(strand = "+", regions = c(100.9, 50, 2000, 500))
  ref$regions <- c(100.9, 50.7, 2000.2, 500.5)
  # promoter [900, 1100): 899 is outside, 900 inside
  res <- run_loc(loc_probes(c(899, 900), txGroup = "g"), ref, style = 1)
  expect_identical(res$loctype, c("intragenic", "promotor"))
})
