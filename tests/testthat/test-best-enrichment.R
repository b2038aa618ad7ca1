# locationEnrichment() of best rows: the expected share of each class
# against every start of every width classified one by one, either way of
# counting; the observed side.

test_that("best-row expected shares equal those of every start of every width", {
  fx <- best_enrichment_fixture()
  ann <- fx$annotation
  peaks <- list(priority = "peaks", promoterBins = c(10, 20))
  custom <- list(priority = c("cpg", "CDS", "exon", "promotor", "upstream", "intron", "gene",
                              "downstream"),
                 promoterBins = c(15, 30))
  cases <- list(
    list(p = peaks, rule = "ends", stranded = FALSE, style = "exon-intron"),
    list(p = peaks, rule = "overlap", stranded = TRUE, style = "exon-intron"),
    list(p = custom, rule = "overlap", stranded = FALSE, style = "exon-intron"),
    list(p = custom, rule = "ends", stranded = TRUE, style = "exon-intron"),
    list(p = custom, rule = "ends", stranded = FALSE, style = "exon-only"),
    list(p = peaks, rule = "overlap", stranded = FALSE, style = "gene"))
  widths <- c(1, 7, 40)
  # One probe of each width, one of them on "m" (no transcripts), so that
  # the background places probes there too.
  probes <- data.frame(ID = c("x1", "x2", "x3"), chr = c("k", "m", "k"),
                       start = c(100, 10, 200), end = c(100, 10, 200) + widths - 1,
                       strand = c("+", "-", "+"), stringsAsFactors = FALSE)
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    args <- c(fx$windows, cs$p, list(rule = cs$rule, strandSpecific = cs$stranded,
                                     style = cs$style, regions = fx$regions))
    label <- sprintf("case %d (%s, %s, %s, %s)", k, cs$p$priority[1], cs$rule,
                     if (cs$stranded) "stranded" else "unstranded", cs$style)
    best <- suppressWarnings(do.call(annotateByLocation, c(list(probes, ann, as = "best"), args)))
    want <- every_start_best_shares(ann, fx$sizes, widths, args)
    e <- locationEnrichment(best, ann, seqlengths = fx$sizes)
    expect_identical(e$loctype, names(want), label = label)
    expect_equal(e$expected_share, as.vector(want), tolerance = 1e-12, label = label)
    expect_identical(e$observed, as.vector(summary(best)), label = label)
    expect_identical(attr(e, "placements"), sum(sapply(widths, function(w) sum(fx$sizes - w + 1))),
                     label = label)
    # Both ways of counting: a pass per width, and the pairs of intervals.
    rec <- attr(best, "vantrel_call")
    for (method in 1:2) {
      got <- Vantrel:::best_background_shares(ann, rec, fx$sizes, method = method)
      expect_equal(as.vector(got), as.vector(want), tolerance = 1e-12,
                   label = paste(label, "method", method))
    }
  }
})

test_that("best-row enrichment: labels, the GRanges form and a subset", {
  skip_if_not_installed("GenomicRanges")
  fx <- best_enrichment_fixture()
  probes <- data.frame(ID = c("x1", "x2"), chr = "k", start = c(95, 150), end = c(104, 150),
                       strand = "*", stringsAsFactors = FALSE)
  args <- c(list(probes, fx$annotation, priority = "peaks", promoterBins = c(10, 20)), fx$windows)
  best <- do.call(annotateByLocation, c(args, list(as = "best")))
  gr <- do.call(annotateByLocation, c(args, list(as = "bestGRanges")))
  sizes <- fx$sizes["k"]
  e <- locationEnrichment(best, fx$annotation, seqlengths = sizes,
                          labels = c("5'UTR" = "five prime UTR"))
  expect_identical(e$loctype[4], "five prime UTR")
  expect_equal(unclass(locationEnrichment(gr, fx$annotation, seqlengths = sizes))$expected_share,
               e$expected_share)
  expect_error(locationEnrichment(best[1, ], fx$annotation, seqlengths = sizes),
               "does not say how it was made")
})

test_that("the background's classes in C++ equal those of annotateByLocation(as = \"best\")", {
  fx <- best_enrichment_fixture()
  tx <- fx$annotation$transcripts
  without_cds <- makeAnnotation(tx[setdiff(names(tx), c("cds_start", "cds_end"))],
                                fx$annotation$exons)
  regions <- best_background_regions(fx)
  priorities <- best_background_priorities()
  widths <- list(c(1, 7, 40), c(2, 3, 5, 11, 60, 150), c(45, 400), 1:12, c(25, 600))
  grid <- expand.grid(rule = c("ends", "overlap"), stranded = c(FALSE, TRUE),
                      style = c("exon-intron", "exon-only", "gene"), stringsAsFactors = FALSE)
  for (k in seq_len(nrow(grid) * 2L)) {
    g <- grid[(k - 1L) %% nrow(grid) + 1L, ]
    pr <- priorities[[(k - 1L) %% length(priorities) + 1L]]
    w <- widths[[(k - 1L) %% length(widths) + 1L]]
    ann <- if (k %% 5L == 0L) without_cds else fx$annotation
    probes <- data.frame(ID = paste0("x", seq_along(w)), chr = rep_len(c("k", "m", "k"), length(w)),
                         start = 5, strand = rep_len(c("+", "-"), length(w)),
                         stringsAsFactors = FALSE)
    probes$end <- probes$start + w - 1
    # Every third case a promoter reaching less far downstream of the TSS.
    windows <- fx$windows
    if (k %% 3L == 0L) windows$promoter <- c(30, 12)
    args <- c(windows, pr, list(rule = g$rule, strandSpecific = g$stranded, style = g$style,
                                regions = regions))
    best <- suppressWarnings(do.call(annotateByLocation, c(list(probes, ann, as = "best"), args)))
    rec <- attr(best, "vantrel_call")
    label <- sprintf("case %d (%s, %s, %s, %s, widths %s%s%s)", k, pr$priority[1], g$rule,
                     if (g$stranded) "stranded" else "unstranded", g$style,
                     paste(w, collapse = " "), if (k %% 5L == 0L) ", no coding bounds" else "",
                     if (k %% 3L == 0L) ", promoter 30/12" else "")
    for (method in 1:2) {
      want <- Vantrel:::best_background_counts(ann, rec, fx$sizes, method, via = "R")
      for (threads in c(1L, 3L)) {
        got <- Vantrel:::best_background_counts(ann, rec, fx$sizes, method, threads, via = "engine")
        expect_identical(got, want, label = paste(label, "method", method, "threads", threads))
      }
    }
  }
})
