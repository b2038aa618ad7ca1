# The per-hit result: one row per probe and transcript hit, typed columns,
# holding what the per-probe cells hold.

hit_columns <- c("probe", "probename", "gene_id", "txname", "loctype", "locnum",
                 "tx_start", "tx_end", "tx_strand")

# The engine's per-hit result of a case against its per-probe result, in
# every style; the rows must join back into the per-probe cells exactly.
check_hits_case <- function(run, n, genes, separators, label) {
  cells <- run(FALSE)
  hits <- run(TRUE)
  if (inherits(cells, "error") || inherits(hits, "error")) {
    expect_identical(inherits(hits, "error"), inherits(cells, "error"), label = label)
    return(invisible())
  }
  expect_identical(names(hits), c(hit_columns, genes), label = label)
  expect_true(is.integer(hits$probe) && is.integer(hits$tx_start) && is.integer(hits$tx_end),
              label = label)
  expect_identical(levels(hits$loctype), Vantrel:::location_levels, label = label)
  expect_false(is.unsorted(hits$probe), label = label)
  expect_identical(unique(hits$probename), unique(cells$probename), label = label)
  expect_null(cells_difference(hits_to_cells(hits, n, separators, genes), cells, genes),
              label = label)
}

test_that("per-hit rows join back into the per-probe cells on random location cases", {
  for (k in seq_len(hits_cases(150))) {
    seed <- 7100 + k
    set.seed(seed)
    case <- gen_location_case()
    genes <- case$annotation$geneColumnNames[-1]
    for (style in 0:2) {
      run <- function(hits) tryCatch(
        Vantrel:::engine_location(case$probes, case$annotation, style, case$regions,
                                  case$separators, hits = hits, report = TRUE),
        error = function(e) e)
      check_hits_case(run, nrow(case$probes), genes, case$separators,
                      sprintf("location seed %d style %d", seed, style))
    }
  }
})

test_that("per-hit rows join back into the per-probe cells on random alignment cases", {
  dir <- tempfile("hits")
  dir.create(dir)
  for (k in seq_len(hits_cases(100))) {
    seed <- 8100 + k
    set.seed(seed)
    case <- gen_alignment_case(dir)
    genes <- case$annotation$geneColumnNames[-1]
    for (style in 0:2) {
      run <- function(hits) tryCatch(
        Vantrel:::engine_alignment(case$input, case$annotation, style, case$regions,
                                   case$separators, hits = hits, report = TRUE),
        error = function(e) e)
      probes <- run(FALSE)
      n <- if (inherits(probes, "error")) 0L else length(probes$probename)
      check_hits_case(run, n, genes, case$separators,
                      sprintf("alignment seed %d style %d", seed, style))
    }
  }
})

test_that("as = \"hits\" gives one typed row per hit, probes in input order", {
  # p1: both tA and tB share exon eA2 (merged location); p2: two locations;
  # p3 on a chromosome the annotation lacks; p4 hits nothing.
  probes <- probe_table(c("chr1", "chr1", "chrZ", "chr3"), c(1550, 3500, 10, 90000),
                        ID = c("p1", "p2", "p3", "p4"))
  res <- suppressWarnings(annotate_tiny(probes))
  h <- suppressWarnings(annotate_tiny(probes, as = "hits"))
  expect_s3_class(h, "data.frame")
  expect_identical(names(h), c(hit_columns, "SYMBOL"))
  expect_identical(h$probe, c(1L, 1L, 2L, 2L, 3L, 4L))
  expect_identical(h$probename, c("p1", "p1", "p2", "p2", "p3", "p4"))
  expect_identical(h$txname, c("tA", "tB", "tA", "tB", NA, NA))
  expect_identical(as.character(h$loctype),
                   c("exon", "exon", "exon", "exon", "intragenic", "intragenic"))
  expect_identical(h$locnum, c("eA2", "eA2", "eA3", "eB2", NA, NA))
  # Each transcript's own first and last base; the first of a merged
  # location has the per-probe cell's.
  expect_identical(h$tx_start, c(1000L, 1500L, 1000L, 1500L, NA, NA))
  expect_identical(h$tx_end, c(4999L, 3999L, 4999L, 3999L, NA, NA))
  expect_identical(res$start[1], as.character(h$tx_start[1]))
  expect_identical(h$tx_strand, c("+", "+", "+", "+", NA, NA))
  expect_identical(h$SYMBOL, c("AAA", "AAA", "AAA", "AAA", NA, NA))
  expect_warning(annotate_tiny(probes, as = "hits"), "annotation` lacks")

  # Introns give "0" or "k"; the gene style has no number.
  intron <- annotate_tiny(probe_table("chr1", 1200), as = "hits")
  expect_identical(intron$locnum[intron$txname == "tA"], "k")
  gene <- annotate_tiny(probe_table("chr1", 1200), style = "gene", as = "hits")
  expect_identical(as.character(gene$loctype[gene$txname == "tA"]), "gene")
  expect_true(all(is.na(gene$locnum)))

  empty <- annotate_tiny(probe_table(character(), integer(), strand = character(), ID = character()), as = "hits")
  expect_identical(nrow(empty), 0L)
  expect_identical(names(empty), c(hit_columns, "SYMBOL"))
})

test_that("per-hit rows of the shipped GTF probes join back into the per-probe cells", {
  skip_if_not_installed("rtracklayer")
  ann <- readAnnotation(shipped_gtf())
  probes <- shipped_probes()
  for (style in c("exon-intron", "gene", "exon-only")) {
    for (seps in list(c(",", ";"), c("|", "//"))) {
      res <- annotateByLocation(probes, ann, style = style, separators = seps)
      h <- annotateByLocation(probes, ann, style = style, separators = seps, as = "hits")
      genes <- setdiff(names(res), c("probename", Vantrel:::result_columns))
      expect_null(cells_difference(hits_to_cells(h, nrow(probes), seps, genes),
                                   unclass(res), genes),
                  label = paste(style, seps[2]))
    }
  }
})
