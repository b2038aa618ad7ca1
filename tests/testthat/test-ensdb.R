test_that("an EnsDb gives the annotation and the calls of the Ensembl GTF it was built from", {
  skip_if_not_installed("ensembldb")
  skip_if_not_installed("rtracklayer")
  skip_if_not_installed("processx")
  gtf <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
  # ensDbFromGtf() looks for sequence lengths online and complains when it
  # cannot reach them; they are not needed here. It also leaves the
  # connections of that look-up and its database open, which the collector
  # closes later with warnings no handler can catch: so it runs in a child
  # R process of its own.
  db <- tempfile(fileext = ".sqlite")
  code <- sprintf(paste0(
    "suppressWarnings(suppressMessages(ensembldb::ensDbFromGtf(%s, outfile = %s, ",
    "organism = 'Homo_sapiens', genomeVersion = 'GRCh38', version = 100)))"),
    deparse(gtf), deparse(db))
  out <- processx::run(file.path(R.home("bin"), "Rscript"), c("-e", code), error_on_status = FALSE)
  expect_identical(out$status, 0L, label = out$stderr)
  edb <- ensembldb::EnsDb(db)
  on.exit(DBI::dbDisconnect(ensembldb::dbconn(edb)), add = TRUE)
  from_edb <- annotationFromTxDb(edb)
  from_gtf <- readAnnotation(gtf)
  # The EnsDb knows each transcript's biotype (from the GTF's source
  # column in this older Ensembl release), which the GTF's attributes lack.
  expect_identical(from_edb$transcripts$tx_type,
                   as.character(GenomicFeatures::transcripts(edb, columns = "tx_biotype")$tx_biotype[
                     match(from_edb$transcripts$TXNAME,
                           GenomicFeatures::transcripts(edb, columns = "tx_id")$tx_id)]))
  from_edb$transcripts$tx_type <- NULL
  for (part in c("transcripts", "groups", "exons", "exonLists", "geneColumnNames")) {
    expect_identical(from_edb[[part]], from_gtf[[part]], label = part)
  }
  by_id <- function(g) {
    g <- g[order(g$ENTREZID), , drop = FALSE]
    rownames(g) <- NULL
    g
  }
  expect_identical(by_id(from_edb$genes), by_id(from_gtf$genes))
  probes <- read.delim(system.file("extdata", "probes.tsv", package = "Vantrel"))
  expect_identical(annotateByLocation(probes, from_edb), annotateByLocation(probes, from_gtf))
})

test_that("annotationFromTxDb names what it accepts", {
  skip_if_not_installed("GenomicFeatures")
  expect_error(annotationFromTxDb(data.frame()), "must be a TxDb object .* or an EnsDb object")
})
