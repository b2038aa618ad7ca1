# An independent classification of random probes on the shipped annotation,
# written with GenomicRanges: windows from promoters(), resize() and range
# arithmetic, introns from psetdiff(), hits from findOverlaps() on each probe
# end. It follows the documented rules of style "exon-intron":
#   - a probe hits a region when its first or its last base lies in it;
#   - the search window (the transcript widened by `upstream` before its TSS
#     and `downstream` after its 3' end) gates every other test;
#   - inside the transcript, exons and introns are walked in ascending
#     genomic order (exon 1, intron 1, exon 2, ...) and the first one that
#     either end hits decides; inner introns carry the number "k";
#   - else "promotor" (promoters(tx, promoter, promoter)), else "extended"
#     (the transcript widened by `flank` on both sides).
# With rule "overlap" every test asks instead whether the probe's range
# overlaps the region, and inside the transcript the first exon in
# ascending order that it overlaps decides; a probe in the transcript that
# overlaps no exon is in an intron, "k" (transcripts here begin with an
# exon).
# Each probe's calls are compared as the set of (transcript, gene, type,
# number) it gets, with the transcript coordinates reported for each.

oracle_calls <- function(probes, gtf, W, X, U, D, rule = "ends") {
  gr <- GenomicRanges::GRanges
  ex <- gtf[gtf$type == "exon"]
  by_tx <- GenomicRanges::split(ex, ex$transcript_id)
  by_tx <- GenomicRanges::sort(by_tx, ignore.strand = TRUE)
  tx <- unlist(range(by_tx))
  tx_name <- names(tx)
  gene <- ex$gene_id[match(tx_name, ex$transcript_id)]

  w <- GenomicRanges::width(tx)
  search <- GenomicRanges::resize(tx, w + U, fix = "end")
  search <- GenomicRanges::resize(search, w + U + D, fix = "start")
  prom <- GenomicRanges::promoters(tx, upstream = W, downstream = W)
  ext <- tx + X

  exons <- unlist(by_tx, use.names = FALSE)
  exon_tx <- rep(seq_along(by_tx), lengths(by_tx))
  exon_k <- unlist(lapply(lengths(by_tx), seq_len), use.names = FALSE)
  introns <- GenomicRanges::psetdiff(tx, by_tx)
  intron_gr <- unlist(introns, use.names = FALSE)
  intron_tx <- rep(seq_along(introns), lengths(introns))
  intron_k <- unlist(lapply(lengths(introns), seq_len), use.names = FALSE)
  # Walk order: exon k is step 2k - 1, the intron after it step 2k.
  regions <- c(exons, intron_gr)
  region_tx <- c(exon_tx, intron_tx)
  region_step <- c(2L * exon_k - 1L, 2L * intron_k)
  region_num <- c(exons$exon_id, rep("k", length(intron_gr)))

  ends <- if (rule == "ends") {
    list(gr(probes$chr, IRanges::IRanges(probes$start, width = 1L)),
         gr(probes$chr, IRanges::IRanges(probes$end, width = 1L)))
  } else {
    # The whole probe, and only exons as walk steps.
    regions <- exons
    region_tx <- exon_tx
    region_step <- 2L * exon_k - 1L
    region_num <- exons$exon_id
    list(gr(probes$chr, IRanges::IRanges(probes$start, probes$end)))
  }
  hits_of <- function(target) {
    h <- lapply(ends, function(pt) {
      o <- GenomicRanges::findOverlaps(pt, target, ignore.strand = TRUE)
      paste(S4Vectors::queryHits(o), S4Vectors::subjectHits(o))
    })
    unique(unlist(h))
  }
  in_search <- hits_of(search)
  in_span <- hits_of(tx)
  in_prom <- hits_of(prom)
  in_ext <- hits_of(ext)

  # First walk step hit by either end, per (probe, transcript).
  step_hits <- lapply(ends, function(pt) {
    o <- GenomicRanges::findOverlaps(pt, regions, ignore.strand = TRUE)
    data.frame(key = paste(S4Vectors::queryHits(o), region_tx[S4Vectors::subjectHits(o)]),
               step = region_step[S4Vectors::subjectHits(o)],
               num = region_num[S4Vectors::subjectHits(o)], stringsAsFactors = FALSE)
  })
  steps <- do.call(rbind, step_hits)
  steps <- steps[order(steps$key, steps$step), ]
  steps <- steps[!duplicated(steps$key), ]

  pair <- do.call(rbind, strsplit(in_search, " ", fixed = TRUE))
  p <- as.integer(pair[, 1])
  t <- as.integer(pair[, 2])
  body <- in_search %in% in_span
  type <- ifelse(body, NA_character_,
                 ifelse(in_search %in% in_prom, "promotor",
                        ifelse(in_search %in% in_ext, "extended", NA_character_)))
  num <- ifelse(is.na(type), NA_character_, "")
  s <- match(in_search[body], steps$key)
  type[body] <- ifelse(!is.na(s) & steps$step[s] %% 2L == 1L, "exon", "intron")
  num[body] <- ifelse(is.na(s), "k", steps$num[s])
  keep <- !is.na(type)
  calls <- paste(tx_name[t], gene[t], type, num, sep = "|")[keep]
  list(calls = split(calls, factor(p[keep], levels = seq_len(nrow(probes)))),
       spans = data.frame(tx = tx_name, start = as.character(GenomicRanges::start(tx)),
                          end = as.character(GenomicRanges::end(tx)), stringsAsFactors = FALSE))
}

# The same sets read back from the engine's cells: each location's
# transcripts, joined by ",", share its gene, type and number; its start and
# end are those of the first of them.
engine_calls <- function(res) {
  cells <- function(x) utils::head(strsplit(paste0(x, ";end"), ";", fixed = TRUE)[[1]], -1)
  out <- lapply(seq_len(nrow(res)), function(i) {
    if (res$loctype[i] == "intragenic") return(list(calls = character(0), first = NULL))
    txs <- strsplit(cells(res$txname[i]), ",", fixed = TRUE)
    n <- lengths(txs)
    list(calls = paste(unlist(txs), rep(cells(res$entrezid[i]), n), rep(cells(res$loctype[i]), n),
                       rep(cells(res$locnum[i]), n), sep = "|"),
         first = data.frame(tx = vapply(txs, `[`, "", 1L), start = cells(res$start[i]),
                            end = cells(res$end[i]), stringsAsFactors = FALSE))
  })
  list(calls = lapply(out, `[[`, "calls"), first = do.call(rbind, lapply(out, `[[`, "first")))
}

# Random probes over the shipped annotation, with unequal windows (so a
# swapped argument or strand shows), exon edges and window edges.
oracle_probes <- function(gtf, ann) {
  # Unequal windows, so a swapped argument or strand shows.
  W <- 500L
  X <- 3000L
  U <- 4000L
  D <- 2000L

  set.seed(20240611)
  n <- 3000L
  tx <- ann$transcripts
  pick <- sample(nrow(tx), n, replace = TRUE)
  first <- tx$start[pick]
  last <- tx$end[pick] - 1L
  tss <- ifelse(tx$strand[pick] == "+", first, last)
  where <- sample(c("span", "tss", "around", "anywhere"), n, replace = TRUE,
                  prob = c(0.35, 0.25, 0.3, 0.1))
  pos <- ifelse(where == "span", first + floor(stats::runif(n) * (last - first + 1)),
         ifelse(where == "tss", tss + sample(-1500:1500, n, replace = TRUE),
         ifelse(where == "around", ifelse(stats::runif(n) < 0.5, first, last) +
                  sample(-7000:7000, n, replace = TRUE),
                sample(1:2e8, n, replace = TRUE))))
  probes <- data.frame(ID = sprintf("r%04d", seq_len(n)), chr = tx$chr[pick],
                       start = as.integer(pos), stringsAsFactors = FALSE)
  probes$end <- probes$start + sample(0:49, n, replace = TRUE)
  # Exon edges exactly, where off-by-one faults show.
  eg <- gtf[gtf$type == "exon"]
  k <- sample(length(eg), 300, replace = TRUE)
  edges <- data.frame(ID = sprintf("e%04d", seq_along(k)),
                      chr = as.character(GenomicRanges::seqnames(eg))[k],
                      start = ifelse(seq_along(k) %% 2 == 0, GenomicRanges::start(eg)[k],
                                     GenomicRanges::end(eg)[k] + sample(0:1, 300, TRUE)),
                      stringsAsFactors = FALSE)
  edges$end <- edges$start + ifelse(seq_along(k) %% 3 == 0, 0L, sample(0:30, 300, TRUE))
  edges$start[seq_along(k) %% 5 == 0] <- edges$end[seq_along(k) %% 5 == 0] - 20L
  # Window edges: single bases just inside and just outside each window.
  m <- sample(nrow(tx), 100, replace = TRUE)
  off <- c(-U - 1L, -U, -D - 1L, -D, -X - 1L, -X, -W - 1L, -W, W - 1L, W)
  at <- c(outer(tx$start[m], off, `+`), outer(tx$end[m] - 1L, -off, `+`))
  windows <- data.frame(ID = sprintf("w%04d", seq_along(at)), chr = rep(tx$chr[m], 20),
                        start = at, end = at, stringsAsFactors = FALSE)
  list(probes = rbind(probes, edges, windows), W = W, X = X, U = U, D = D)

}

compare_calls <- function(probes, got, want) {
  same <- mapply(function(a, b) identical(sort(a), sort(b)), got, want)
  bad <- which(!same)
  detail <- if (length(bad)) {
    i <- bad[1]
    paste0(probes$ID[i], " ", probes$chr[i], ":", probes$start[i], "-", probes$end[i],
           "\n engine: ", paste(sort(got[[i]]), collapse = " "),
           "\n oracle: ", paste(sort(want[[i]]), collapse = " "))
  } else ""
  expect(length(bad) == 0L, paste(length(bad), "probe(s) differ; first:", detail))
}

test_that("exon-intron calls agree with a GenomicRanges classification", {
  skip_if_not_installed("GenomicRanges")
  skip_if_not_installed("rtracklayer")
  gtf <- rtracklayer::import(shipped_gtf())
  ann <- read_quietly(shipped_gtf())
  op <- oracle_probes(gtf, ann)
  probes <- op$probes
  W <- op$W; X <- op$X; U <- op$U; D <- op$D
  # flank > downstream on purpose: the warning about the gated flank is
  # expected.
  res <- suppressWarnings(annotateByLocation(probes, ann, promoter = W, flank = X,
                                             upstream = U, downstream = D))
  oracle <- oracle_calls(probes, gtf, W, X, U, D)
  engine <- engine_calls(res)
  compare_calls(probes, engine$calls, oracle$calls)
  # Reported coordinates are the transcript's own first and last base.
  span <- oracle$spans[match(engine$first$tx, oracle$spans$tx), ]
  expect_identical(engine$first[c("start", "end")], span[c("start", "end")],
                   ignore_attr = TRUE)

  # The sample reaches every call type, so the comparison means something.
  types <- table(unlist(strsplit(res$loctype, ";", fixed = TRUE)))
  for (ty in c("exon", "intron", "promotor", "extended", "intragenic")) {
    expect_gt(types[[ty]], 20, label = ty)
  }
})

test_that("overlap-rule calls agree with a GenomicRanges classification", {
  skip_if_not_installed("GenomicRanges")
  skip_if_not_installed("rtracklayer")
  gtf <- rtracklayer::import(shipped_gtf())
  ann <- read_quietly(shipped_gtf())
  op <- oracle_probes(gtf, ann)
  probes <- op$probes
  res <- suppressWarnings(annotateByLocation(probes, ann, promoter = op$W, flank = op$X,
                                             upstream = op$U, downstream = op$D,
                                             rule = "overlap"))
  oracle <- oracle_calls(probes, gtf, op$W, op$X, op$U, op$D, rule = "overlap")
  compare_calls(probes, engine_calls(res)$calls, oracle$calls)

  # A probe is called exon exactly when it overlaps an exon.
  ranges <- GenomicRanges::GRanges(probes$chr, IRanges::IRanges(probes$start, probes$end))
  in_exon <- IRanges::overlapsAny(ranges, gtf[gtf$type == "exon"], ignore.strand = TRUE)
  called <- grepl("(^|;)exon(;|$)", res$loctype)
  expect_identical(called, in_exon)
  expect_gt(sum(in_exon), 500)
  # The end-point rule misses some of them: the sample holds the cases
  # where the rules part.
  ends <- suppressWarnings(annotateByLocation(probes, ann, promoter = op$W, flank = op$X,
                                              upstream = op$U, downstream = op$D))
  expect_gt(sum(in_exon & !grepl("(^|;)exon(;|$)", ends$loctype)), 10)
})
