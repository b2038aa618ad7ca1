# Reduction of one probe's mappings to its result row: sorting by key,
# merging equal keys, joining cells, gene columns.

test_that("the worked example reduces exactly", {
  ref <- mapping_ref(
    mapping_rows(tx = c("TA", "TB", "TC"), gene = c("10", "10", "7"),
                 type = c("exon", "exon", "promotor"), locnum = c("3", "3", ""),
                 start = c(100, 120, 50), end = c(900, 950, 400)),
    at = 450L, promoter = 100L, flank = 100L,
    genes = data.frame(ENTREZID = "10", EXTRA = "X1", stringsAsFactors = FALSE)
  )
  res <- reduce_point(ref, at = 450L)
  expect_identical(res$entrezid, "10;7")
  expect_identical(res$txname, "TA,TB;TC")
  expect_identical(res$loctype, "exon;promotor")
  expect_identical(res$locnum, "3;")
  expect_identical(res$start, "100;50")
  expect_identical(res$end, "900;400")
  expect_identical(res$EXTRA, "X1;NA")
})

reduction_cases <- list(
  list(label = "single mapping: no separator anywhere",
       rows = mapping_rows("TX1", "10", "exon", "5"),
       want = c(entrezid = "10", txname = "TX1", loctype = "exon",
                locnum = "5", start = "9000", end = "11000", SYMBOL = "G10")),
  list(label = "equal keys merge; the first mapping's coordinates stay",
       rows = mapping_rows(c("TX1", "TX2"), "10", "exon", "5",
                           start = c(9000, 9500), end = c(11000, 10500)),
       want = c(entrezid = "10", txname = "TX1,TX2", loctype = "exon",
                locnum = "5", start = "9000", end = "11000", SYMBOL = "G10")),
  list(label = "three equal keys: one value per cell",
       rows = mapping_rows(c("TX1", "TX2", "TX3"), "10", "exon", "5"),
       want = c(entrezid = "10", txname = "TX1,TX2,TX3", locnum = "5",
                start = "9000")),
  list(label = "same gene and type, different exons: both kept",
       rows = mapping_rows(c("TX1", "TX2"), "10", "exon", c("5", "6"),
                           start = c(9000, 9500), end = c(11000, 10500)),
       want = c(entrezid = "10;10", txname = "TX1;TX2", loctype = "exon;exon",
                locnum = "5;6", start = "9000;9500", end = "11000;10500",
                SYMBOL = "G10;G10")),
  list(label = "empty location numbers leave bare separators",
       rows = mapping_rows(c("TX1", "TX2"), c("10", "20"), "promotor",
                           start = c(10500, 10600), end = c(12000, 12000)),
       want = c(entrezid = "10;20", loctype = "promotor;promotor",
                locnum = ";", SYMBOL = "G10;G20")),
  list(label = "keys compare as bytes: 10gene before 7promotor",
       rows = mapping_rows(c("TX1", "TX2"), c("7", "10"), c("promotor", "gene"),
                           start = c(10500, 9000), end = c(12000, 11000)),
       want = c(entrezid = "10;7", txname = "TX2;TX1", loctype = "gene;promotor",
                locnum = ";", start = "9000;10500", SYMBOL = "G10;NA")),
  list(label = "a key that is a prefix sorts first",
       rows = mapping_rows(c("TX1", "TX2"), "10", "exon", c("31", "3")),
       want = c(txname = "TX2;TX1", locnum = "3;31")),
  list(label = "upper case before lower case, whatever the locale",
       rows = mapping_rows(c("TX1", "TX2"), c("a", "B"), "exon", "1"),
       want = c(entrezid = "B;a", txname = "TX2;TX1", SYMBOL = "NA;NA")),
  list(label = "exon before extended, extended before gene",
       rows = mapping_rows(c("TX1", "TX2", "TX3"), "10",
                           c("gene", "extended", "exon"), c("", "", "4"),
                           start = c(9000, 12000, 9000),
                           end = c(11000, 13000, 11000)),
       want = c(txname = "TX3;TX2;TX1", loctype = "exon;extended;gene",
                locnum = "4;;")),
  list(label = "equal keys apart in append order merge in that order",
       rows = mapping_rows(c("TX1", "TX2", "TX3"), c("20", "10", "20"),
                           "exon", "5"),
       want = c(entrezid = "10;20", txname = "TX2;TX1,TX3")),
  list(label = "negative coordinates keep their sign",
       rows = mapping_rows("TX1", "10", "exon", "5", start = -500,
                           end = 20000),
       want = c(start = "-500", end = "20000"))
)

test_that("mappings are sorted, merged and joined cell by cell", {
  for (case in reduction_cases) {
    res <- reduce_point(mapping_ref(case$rows))
    expect_cells(res, 1, case$want, case$label)
  }
})

test_that("separators are the first two strings given, of any length", {
  rows <- mapping_rows(c("TX1", "TX2", "TX3"), c("10", "10", "20"), "exon",
                       c("5", "5", "6"))
  cases <- list(
    list(label = "single characters", seps = c("|", "/"),
         txname = "TX1|TX2/TX3", entrezid = "10/20"),
    list(label = "longer strings", seps = c(" + ", " // "),
         txname = "TX1 + TX2 // TX3", entrezid = "10 // 20"),
    list(label = "further strings are not used", seps = c(",", ";", "#"),
         txname = "TX1,TX2;TX3", entrezid = "10;20")
  )
  for (case in cases) {
    res <- reduce_point(mapping_ref(rows, separators = case$seps))
    expect_identical(res$txname, case$txname, label = case$label)
    expect_identical(res$entrezid, case$entrezid, label = case$label)
  }
})

test_that("keys are ordered by unsigned bytes", {
  e_acute <- "\u00e9"
  rows <- mapping_rows(c("TX1", "TX2"), c(e_acute, "z"), "exon", "1")
  res <- reduce_point(mapping_ref(rows))
  expect_identical(charToRaw(res$entrezid),
                   c(charToRaw("z;"), charToRaw(enc2utf8(e_acute))))
})

test_that("merged transcript names keep append order for long lists", {
  # names deliberately not in sorted order, keys alternating
  for (n in c(16L, 17L, 40L)) {
    names <- sprintf("T%02d", rev(seq_len(n)))
    key <- rep_len(c("1", "2"), n)
    res <- reduce_point(mapping_ref(mapping_rows(names, "10", "exon", key)))
    want <- paste(paste(names[key == "1"], collapse = ","),
                  paste(names[key == "2"], collapse = ","), sep = ";")
    expect_identical(res$txname, want, label = paste(n, "alternating mappings"))
  }
  names <- sprintf("T%02d", rev(seq_len(33)))
  res <- reduce_point(mapping_ref(mapping_rows(names, "10", "exon", "1")))
  expect_identical(res$txname, paste(names, collapse = ","),
                   label = "33 mappings of one key")
})

test_that("gene columns: found, missing value, unknown gene, repeated gene", {
  genes <- data.frame(ENTREZID = c("10", "20", "10"),
                      SYMBOL = c("G10", NA, "other"),
                      TYPE = c("coding", "rna", "other"),
                      stringsAsFactors = FALSE)
  rows <- mapping_rows(c("TX1", "TX2", "TX3"), c("10", "20", "99"), "exon", "1")
  res <- reduce_point(mapping_ref(rows, genes = genes))
  expect_identical(res$SYMBOL, "G10;NA;NA")
  expect_identical(res$TYPE, "coding;rna;NA")
  expect_identical(names(res), c(fixed_columns, "SYMBOL", "TYPE"))
})

test_that("a probe without mappings gets the intragenic row", {
  ref <- mapping_ref(mapping_rows("TX1", "10", "exon", "5"))
  res <- reduce_point(ref, at = 500000L)
  expect_cells(res, 1, intragenic_cells, "no mapping")
  expect_identical(res$SYMBOL, "", label = "gene column of an intragenic row")
})
