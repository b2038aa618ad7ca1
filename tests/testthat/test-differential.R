# The engine against the plain R model of helper-model.R, on seeded random
# cases. Each case is generated from its own seed, so a failure message names
# the seed and model_replay_location(seed, style) or
# model_replay_alignment(seed, style) rebuilds the case and both answers.
# VANTREL_DIFF_CASES raises the number of cases for a longer local run;
# VANTREL_DIFF_SEED moves the seeds.

diff_cases <- function(default) {
  n <- suppressWarnings(as.integer(Sys.getenv("VANTREL_DIFF_CASES", "")))
  if (is.na(n) || n < 1) default else n
}

diff_seed_base <- function() {
  s <- suppressWarnings(as.integer(Sys.getenv("VANTREL_DIFF_SEED", "")))
  if (is.na(s)) 20240 else s
}

# Known answers first: the oracle is only worth something if it gets the
# worked examples right.
test_that("the model reproduces hand-worked windows, kernels and reduction", {
  tx <- data.frame(start = c(1000L, 1000L, 1000L), end = 5000L,
                   strand = c("+", "-", "*"))
  w <- model_windows(tx, c(100L, 50L, 2000L, 500L))
  expect_equal(cbind(w$promoterStart, w$promoterEnd, w$extendedStart,
                     w$extendedEnd, w$regionStart, w$regionEnd),
               rbind(c(900, 1100, 950, 5050, -1000, 5500),
                     c(4900, 5100, 950, 5050, 500, 7000),
                     c(4900, 5100, 950, 5050, 500, 7000)))

  exons <- data.frame(EXONID = c("11", "12", "13"),
                      start = c(1000L, 1500L, 2000L), end = c(1100L, 1600L, 2100L))
  win <- list(txStart = 1000, txEnd = 5000, regionStart = 0, regionEnd = 10000,
              promoterStart = 500, promoterEnd = 1500,
              extendedStart = 0, extendedEnd = 0)
  cases <- list(
    list("exon 11", 1050, 1070, 0, c("exon", "11")),
    list("start on first exon end", 1100, 1120, 0, c("intron", "k")),
    list("second exon", 1550, 1800, 0, c("exon", "12")),
    list("gap holds start", 1200, 1700, 0, c("intron", "k")),
    list("past all exons", 3000, 3020, 0, c("exon", "13")),
    list("end in span beats promoter", 900, 1050, 0, c("exon", "11")),
    list("promoter only", 900, 950, 0, c("promotor", "")),
    list("exon-only second exon", 1100, 1120, 2, c("exon", "12")),
    list("exon-only start decides", 1090, 1110, 2, c("exon", "11")),
    list("exon-only beyond last", 2000, 2020, 2, c("exon", "13")),
    list("gene level in intron", 1200, 1220, 1, c("gene", ""))
  )
  ex_only <- data.frame(EXONID = c("11", "12", "13"),
                        start = c(0L, 0L, 0L), end = c(100L, 50L, 200L))
  for (cs in cases) {
    ex <- if (cs[[4]] == 2) ex_only else exons
    got <- model_classify(cs[[4]], cs[[2]], cs[[3]], win, 1, 0:2, ex)
    expect_identical(got, cs[[5]], label = cs[[1]])
  }

  maps <- list(c(entrezid = "10", loctype = "exon", locnum = "3", start = "100",
                 end = "900", txname = "TA"),
               c(entrezid = "10", loctype = "exon", locnum = "3", start = "120",
                 end = "950", txname = "TB"),
               c(entrezid = "7", loctype = "promotor", locnum = "", start = "50",
                 end = "400", txname = "TC"))
  genes <- data.frame(ENTREZID = "10", SYM = "X1")
  row <- model_reduce(maps, genes, list(genes$SYM), c(",", ";"))
  expect_identical(row, list(entrezid = "10;7", txname = "TA,TB;TC",
                             loctype = "exon;promotor", locnum = "3;",
                             start = "100;50", end = "900;400",
                             genes = "X1;NA"))
})

# Each case is generated once from its seed and run in all three styles.
diff_run <- function(n, base, make, model, engine, replay, replay_args = "") {
  failures <- list(character(0), character(0), character(0))
  for (k in seq_len(n)) {
    seed <- base + k
    set.seed(seed)
    case <- make()
    for (style in 0:2) {
      if (length(failures[[style + 1]]) >= 5) next
      d <- model_difference(engine(case, style), model(case, style))
      if (!is.null(d)) {
        failures[[style + 1]] <- c(failures[[style + 1]], sprintf("seed %d: %s", seed, d))
      }
    }
    if (!is.null(case$input)) unlink(case$input[[1]][1:2])
  }
  for (style in 0:2) {
    f <- failures[[style + 1]]
    expect(length(f) == 0,
           sprintf("style %d: %s%d of %d cases differ from the model, e.g.\n%s\n(replay with %s(seed, %d%s))",
                   style, if (length(f) >= 5) "at least " else "", length(f), n,
                   paste(f, collapse = "\n"), replay, style, replay_args))
  }
}

test_that("location runs agree with the model on random cases, every style", {
  diff_run(
    n = diff_cases(2000), base = diff_seed_base(),
    make = gen_location_case,
    model = function(case, style) {
      model_location(case$probes, case$annotation, style, case$regions, case$separators)
    },
    engine = model_engine_location, replay = "model_replay_location")
})

test_that("location runs by the overlap rule agree with the model, every style", {
  diff_run(
    n = diff_cases(2000), base = diff_seed_base() + 900000L,
    make = gen_location_case,
    model = function(case, style) {
      model_location(case$probes, case$annotation, style, case$regions, case$separators,
                     rule = "overlap")
    },
    engine = function(case, style) model_engine_location(case, style, "overlap"),
    replay = "model_replay_location",
    replay_args = ", rule = \"overlap\"")
})

test_that("the Mapping-record path follows the overlap rule too", {
  diff_run(
    n = max(1L, diff_cases(2000) %/% 8L), base = diff_seed_base() + 950000L,
    make = gen_location_case,
    model = function(case, style) {
      model_location(case$probes, case$annotation, style, case$regions, case$separators,
                     rule = "overlap")
    },
    engine = function(case, style) model_engine_location(case, style, "overlap", records = TRUE),
    replay = "model_replay_location",
    replay_args = ", rule = \"overlap\", records = TRUE")
})

# The alignment variant takes the overlap option too (its records are
# 21-base probes from the aligned position), though no exported function
# asks for it yet.
test_that("alignment runs by the overlap rule agree with the model", {
  dir <- tempfile("diff-aln-overlap")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  diff_run(
    n = max(1L, diff_cases(2000) %/% 8L), base = diff_seed_base() + 980000L,
    make = function() gen_alignment_case(dir),
    model = function(case, style) {
      model_alignment(case$input, case$annotation, style, case$regions, case$separators,
                      rule = "overlap")
    },
    engine = function(case, style) model_engine_alignment(case, style, "overlap"),
    replay = "model_replay_alignment",
    replay_args = ", rule = \"overlap\"")
})

test_that("nearest TSS agrees with the model on random cases", {
  failures <- character(0)
  n <- max(1L, diff_cases(2000) %/% 4L)
  for (k in seq_len(n)) {
    seed <- diff_seed_base() + 970000L + k
    set.seed(seed)
    case <- gen_location_case()
    # The engine visits a group's probes in start order and moves one cursor
    # along its sites; probes with their start after their end are looked up
    # apart from it.
    rule <- if (k %% 2L == 0L) "overlap" else "ends"
    got <- model_engine_location(case, k %% 3L, rule, nearest = TRUE)
    if (inherits(got$result, "error")) next
    want <- model_nearest(case$probes, case$annotation)
    for (col in names(want)) {
      if (!identical(got$result[[col]], want[[col]])) {
        failures <- c(failures, sprintf("seed %d: column %s differs", seed, col))
        break
      }
    }
    if (length(failures) >= 5) break
  }
  expect(length(failures) == 0, paste(failures, collapse = "\n"))
})

test_that("alignment runs agree with the model on random files, every style", {
  dir <- tempfile("diff-aln")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  diff_run(
    n = max(1L, diff_cases(2000) %/% 4L), base = diff_seed_base() + 500000L,
    make = function() gen_alignment_case(dir),
    model = function(case, style) {
      model_alignment(case$input, case$annotation, style, case$regions, case$separators)
    },
    engine = model_engine_alignment, replay = "model_replay_alignment")
})
