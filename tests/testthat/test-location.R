# Location mode on the tiny reference (see helper-engine.R): the three
# styles, the group look-up, and the shape of the returned list.

# Expected rows of tiny_probes(): entrezid, txname, loctype, locnum, start,
# end, SYMBOL, GENETYPE.
row_want <- function(...) {
  setNames(c(...), c("entrezid", "txname", "loctype", "locnum", "start", "end",
                     "SYMBOL", "GENETYPE"))
}
intragenic_row <- row_want(NA, NA, "intragenic", NA, NA, NA, "", "")
tb1_promoter <- row_want("20", "TB1", "promotor", "", "20000", "24000",
                         "G20", "lncRNA")
ta_promoter <- row_want("10", "TA1,TA2", "promotor", "", "1000", "5000",
                        "G10", "protein")

style_rows <- list(
  "0" = list(
    row_want("10", "TA1,TA2", "exon", "11", "1000", "5000", "G10", "protein"),
    row_want("10", "TA1,TA2", "intron", "k", "1000", "5000", "G10", "protein"),
    row_want("10;10", "TA1;TA2", "exon;extended", "13;", "1000;1000",
             "5000;3000", "G10;G10", "protein;protein"),
    ta_promoter,
    row_want("20", "TB1", "intron", "k", "20000", "24000", "G20", "lncRNA"),
    tb1_promoter,
    intragenic_row,
    row_want("30", "TC1", "intron", "k", "1000", "5000", "NA", "protein")
  ),
  "1" = list(
    row_want("10", "TA1,TA2", "gene", "", "1000", "5000", "G10", "protein"),
    row_want("10", "TA1,TA2", "gene", "", "1000", "5000", "G10", "protein"),
    row_want("10;10", "TA2;TA1", "extended;gene", ";", "1000;1000",
             "3000;5000", "G10;G10", "protein;protein"),
    ta_promoter,
    row_want("20", "TB1", "gene", "", "20000", "24000", "G20", "lncRNA"),
    tb1_promoter,
    intragenic_row,
    row_want("30", "TC1", "gene", "", "1000", "5000", "NA", "protein")
  ),
  "2" = list(
    row_want("10", "TA1,TA2", "exon", "11", "1000", "5000", "G10", "protein"),
    row_want("10;10", "TA1;TA2", "exon;exon", "13;14", "1000;1000",
             "5000;3000", "G10;G10", "protein;protein"),
    row_want("10;10", "TA1;TA2", "exon;extended", "13;", "1000;1000",
             "5000;3000", "G10;G10", "protein;protein"),
    ta_promoter,
    row_want("20", "TB1", "exon", "22", "20000", "24000", "G20", "lncRNA"),
    tb1_promoter,
    intragenic_row,
    row_want("30", "TC1", "exon", "32", "1000", "5000", "NA", "protein")
  )
)

test_that("the three styles annotate the tiny reference cell for cell", {
  probes <- tiny_probes()
  for (style in names(style_rows)) {
    res <- run_loc(probes, style = as.numeric(style))
    expect_identical(res$probename, probes$ID)
    for (i in seq_along(style_rows[[style]])) {
      expect_cells(res, i, style_rows[[style]][[i]],
                   paste0("style ", style, ", probe ", probes$ID[i]))
    }
  }
})

test_that("a missing group skips only its probes and is reported once", {
  probes <- tiny_probes()[c(1, 4, 8), ]
  lost <- loc_probes(c(1050, 1050, 1050), txGroup = c("chrZ", "chrY", "chrZ"),
                     ID = c("z1", "y1", "z2"))
  mixed <- rbind(probes[1, ], lost[1, ], probes[2, ], lost[2:3, ], probes[3, ])
  for (style in 0:2) {
    label <- paste("style", style)
    alone <- run_loc(probes, style = style)
    run <- with_output(run_loc(mixed, style = style))
    res <- run$value
    expect_identical(res$probename, mixed$ID, label = label)
    for (i in c(2L, 4L, 5L)) {
      expect_cells(res, i, unwritten_cells(res), paste(label, mixed$ID[i]))
    }
    for (j in 1:3) {
      expect_identical(result_row(res, c(1L, 3L, 6L)[j]),
                       result_row(alone, j),
                       label = paste(label, "annotated row", probes$ID[j]))
    }
    expect_identical(sort(run$output),
                     c("Error: group chrY not found",
                       "Error: group chrZ not found"),
                     label = paste(label, "console"))
  }
})

test_that("group table edge cases", {
  p <- loc_probes(1050, txGroup = "chrA")
  cases <- list(
    list(label = "first row after last row: an empty group",
         groups = data.frame(group = c("chrA", "chrB"), index1 = c(2L, 3L),
                             index2 = c(1L, 3L)),
         want = intragenic_cells),
    list(label = "first above last, both beyond the table: still empty",
         groups = data.frame(group = "chrA", index1 = 100L, index2 = 50L),
         want = intragenic_cells),
    list(label = "a repeated group name uses its first row",
         groups = data.frame(group = c("chrA", "chrA", "chrB"),
                             index1 = c(0L, 1L, 3L), index2 = c(0L, 2L, 3L)),
         want = c(txname = "TA1", loctype = "exon", locnum = "11")),
    list(label = "a group may address any run of rows",
         groups = data.frame(group = "chrA", index1 = 1L, index2 = 3L),
         want = c(txname = "TA2;TC1", loctype = "exon;exon",
                  locnum = "11;31"))
  )
  for (case in cases) {
    res <- run_loc(p, tiny_ref(groups = case$groups))
    expect_cells(res, 1, case$want, case$label)
  }
})

test_that("a probe's row depends on that probe only", {
  probes <- tiny_probes()
  order <- c(8, 3, 1, 7, 2, 6, 4, 5)
  for (style in 0:2) {
    res <- run_loc(probes, style = style)
    shuffled <- run_loc(probes[order, ], style = style)
    expect_identical(shuffled, lapply(res, `[`, order),
                     label = paste("style", style))
  }
})

test_that("probe chr and strand are held but do not change the mapping", {
  probes <- tiny_probes()
  other <- probes
  other$chr <- "elsewhere"
  other$strand <- "-"
  expect_identical(run_loc(other), run_loc(probes))
})

test_that("probe columns are converted as documented", {
  base <- run_loc(loc_probes(c(1050, 1200), c(1070, 1220)))
  cases <- list(
    list(label = "double positions are truncated",
         probes = transform(loc_probes(0, 0)[c(1, 1), ], ID = c("p1", "p2"),
                            start = c(1050.9, 1200.2), end = c(1070.5, 1220.99))),
    list(label = "factor txGroup gives its labels",
         probes = transform(loc_probes(c(1050, 1200), c(1070, 1220)),
                            txGroup = factor(c("chrA", "chrA"),
                                             levels = c("chrB", "chrA")))),
    list(label = "a named list is read like a data frame",
         probes = as.list(loc_probes(c(1050, 1200), c(1070, 1220)))),
    list(label = "extra columns and column order do not matter",
         probes = cbind(extra = 1:2,
                        loc_probes(c(1050, 1200), c(1070, 1220))[, 6:1]))
  )
  for (case in cases) {
    expect_identical(run_loc(case$probes), base, label = case$label)
  }
})

test_that("the result is a plain named list of character columns", {
  cases <- list(
    list(label = "three probes", probes = tiny_probes()[1:3, ], n = 3L),
    list(label = "no probes", probes = tiny_probes()[0, ], n = 0L)
  )
  for (case in cases) {
    res <- run_loc(case$probes)
    expect_identical(typeof(res), "list", label = case$label)
    expect_identical(names(attributes(res)), "names", label = case$label)
    expect_identical(names(res), c(fixed_columns, "SYMBOL", "GENETYPE"),
                     label = case$label)
    expect_true(all(vapply(res, is.character, logical(1))), label = case$label)
    expect_identical(unname(lengths(res)), rep(case$n, 9L), label = case$label)
  }
})

test_that("gene column names: none, repeated, or equal to a fixed column", {
  genes <- tiny_genes()
  genes$txname <- c("g10", "g20", "g30")
  genes$probename <- c("n10", "n20", "n30")
  p <- loc_probes(22000, 22010)
  cases <- list(
    list(label = "no name at all", names = character(),
         cols = fixed_columns, txname = "TB1"),
    list(label = "one name, which need not exist", names = "NOPE",
         cols = fixed_columns, txname = "TB1"),
    list(label = "txname replaces the transcript column in place",
         names = c("ENTREZID", "txname", "SYMBOL"),
         cols = c(fixed_columns, "SYMBOL"), txname = "g20"),
    list(label = "a repeated name keeps one column",
         names = c("ENTREZID", "SYMBOL", "SYMBOL"),
         cols = c(fixed_columns, "SYMBOL"), txname = "TB1")
  )
  for (case in cases) {
    res <- run_loc(p, tiny_ref(genes = genes, geneColumnNames = case$names))
    expect_identical(names(res), case$cols, label = case$label)
    expect_identical(res$txname, case$txname, label = case$label)
    expect_identical(res$loctype, "intron", label = case$label)
  }
  res <- run_loc(p, tiny_ref(genes = genes,
                             geneColumnNames = c("ENTREZID", "probename")))
  expect_identical(names(res), fixed_columns)
  expect_identical(res$probename, "n20",
                   label = "a gene column named probename replaces it")
})

test_that("an empty transcript table annotates nothing", {
  ref <- tiny_ref(transcripts = tiny_transcripts()[0, ], exonLists = list())
  run <- with_output(run_loc(loc_probes(1050), ref))
  expect_cells(run$value, 1, unwritten_cells(run$value), "empty reference")
  expect_identical(run$output, "Error: group chrA not found")
})

test_that("reference columns are converted as documented", {
  probes <- tiny_probes()
  base <- run_loc(probes)
  tx <- tiny_transcripts()
  cases <- list(
    list(label = "double transcript positions are truncated",
         ref = tiny_ref(transcripts = transform(tx, start = start + 0.9,
                                                end = end + 0.5))),
    list(label = "factor strand, chr and txGroup give their labels",
         ref = tiny_ref(transcripts = transform(tx, strand = factor(strand),
                                                chr = factor(chr),
                                                txGroup = factor(txGroup)),
                        groups = groups_of(tx))),
    list(label = "a named list of transcript columns",
         ref = tiny_ref(transcripts = as.list(tx), groups = groups_of(tx))),
    list(label = "double exon rows and exon positions",
         ref = tiny_ref(exonLists = lapply(tiny_exon_lists(), as.numeric),
                        exons = transform(tiny_exons(), start = start + 0.2,
                                          end = as.numeric(end)))),
    list(label = "double group rows, factor group names",
         ref = tiny_ref(groups = transform(groups_of(tx), group = factor(group),
                                           index1 = index1 + 0.7,
                                           index2 = as.numeric(index2)))),
    list(label = "numeric gene identifiers in the gene table",
         ref = tiny_ref(genes = transform(tiny_genes(),
                                          ENTREZID = c(10L, 20L, 30L))))
  )
  for (case in cases) {
    expect_identical(run_loc(probes, case$ref), base, label = case$label)
  }
})

test_that("each probe sees exactly the transcript rows of its group", {
  groups <- data.frame(group = c("all", "tail", "TB1 only"),
                       index1 = c(0L, 2L, 2L), index2 = c(3L, 3L, 2L))
  probes <- loc_probes(c(1050, 1050, 22000, 22000, 1050),
                       c(1060, 1060, 22010, 22010, 1060),
                       txGroup = c("all", "tail", "all", "tail", "TB1 only"))
  res <- run_loc(probes, tiny_ref(groups = groups))
  expect_identical(res$txname, c("TA1,TA2;TC1", "TC1", "TB1", "TB1", NA))
  expect_identical(res$loctype,
                   c("exon;exon", "exon", "intron", "intron", "intragenic"))
})

test_that("a probe whose ends lie near different transcripts meets both", {
  probes <- loc_probes(c(1050, 22000, 12000), c(22000, 1050, 12010),
                       ID = c("forward", "reversed", "between"))
  for (style in 0:2) {
    res <- run_loc(probes, style = style)
    expect_identical(res$txname, c("TA1,TA2;TB1", "TA1,TA2;TB1", NA),
                     label = paste("style", style))
  }
})

test_that("a missing group name is the text NA", {
  groups <- data.frame(group = c(NA, "chrB"), index1 = c(0L, 3L),
                       index2 = c(2L, 3L))
  probes <- loc_probes(c(1050, 1050), c(1060, 1060),
                       txGroup = c("NA", NA_character_))
  res <- run_loc(probes, tiny_ref(groups = groups))
  expect_identical(res$txname, c("TA1,TA2", "TA1,TA2"))
})
