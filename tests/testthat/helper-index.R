# Fixtures for comparing the indexed candidate look-up with the full scan of
# each group. Everything is in engine coordinates (half-open regions).

# The location run through the reference path that tests every transcript
# row of a probe's group.
run_scan <- function(probes, ref = tiny_ref(), style = 0, verbose = 0,
                     options = engine_opts(style, verbose)) {
  run_engine("scan", probes, ref, options)
}

# A random reference whose search windows overlap, nest, coincide, are empty
# or inverted. `sizes` gives the number of transcripts of each group; a size
# of 0 makes a group whose first row lies after its last. Genes are shared by
# several transcripts so that merged transcript names appear.
random_window_ref <- function(sizes, span = 20000L, max_len = 4000L,
                              regions = NULL, inverted = 0.05) {
  n <- sum(sizes)
  gname <- paste0("g", seq_along(sizes))
  start <- sample.int(span, n, replace = TRUE)
  len <- sample.int(max_len, n, replace = TRUE)
  # a few zero-length and inverted transcripts
  odd <- runif(n) < inverted
  len[odd] <- -sample(0:300, sum(odd), replace = TRUE)
  # copies of earlier transcripts give identical windows
  dup <- which(runif(n) < 0.05 & seq_len(n) > 1L)
  start[dup] <- start[dup - 1L]
  len[dup] <- len[dup - 1L]
  end <- start + len
  ngene <- max(1L, n %/% 3L)
  tx <- data.frame(
    TXNAME = sprintf("T%d", seq_len(n)),
    GENEID = as.character(sample.int(ngene, n, replace = TRUE)),
    chr = rep(gname, sizes),
    strand = sample(c("+", "-", "*"), n, replace = TRUE, prob = c(0.45, 0.45, 0.1)),
    start = as.integer(start), end = as.integer(end),
    txGroup = rep(gname, sizes),
    stringsAsFactors = FALSE
  )
  # Exons: up to four per transcript inside its span, listed in ascending
  # order; some transcripts have none.
  nex <- sample(0:4, n, replace = TRUE)
  ex_start <- integer()
  ex_end <- integer()
  lists <- vector("list", n)
  for (t in seq_len(n)) {
    k <- nex[t]
    if (k == 0L || len[t] < 2L * k) {
      lists[[t]] <- integer()
      next
    }
    cuts <- sort(sample(start[t]:(end[t] - 1L), 2L * k))
    first <- length(ex_start)
    ex_start <- c(ex_start, cuts[c(TRUE, FALSE)])
    ex_end <- c(ex_end, cuts[c(FALSE, TRUE)] + 1L)
    lists[[t]] <- first + seq_len(k) - 1L
  }
  exons <- data.frame(EXONID = sprintf("E%d", seq_along(ex_start)),
                      start = as.integer(ex_start), end = as.integer(ex_end),
                      stringsAsFactors = FALSE)
  last <- cumsum(sizes) - 1L
  first <- last - sizes + 1L
  first[sizes == 0L] <- last[sizes == 0L] + 1L
  groups <- data.frame(group = gname, index1 = as.integer(first),
                       index2 = as.integer(last), stringsAsFactors = FALSE)
  if (is.null(regions)) {
    regions <- c(sample(c(0L, 50L, 500L), 1L), sample(c(0L, 300L, 2000L), 1L),
                 sample(c(-800L, 0L, 1000L, 5000L), 1L),
                 sample(c(-800L, 0L, 500L, 3000L), 1L))
  }
  genes <- data.frame(ENTREZID = as.character(seq_len(ngene)),
                      SYMBOL = paste0("S", seq_len(ngene)),
                      stringsAsFactors = FALSE)
  tiny_ref(transcripts = tx, groups = groups, exons = exons, exonLists = lists,
           genes = genes, geneColumnNames = c("ENTREZID", "SYMBOL"),
           regions = as.integer(regions))
}

# Probes for a reference: random points and short probes, plus probes whose
# ends sit exactly on window bounds and one base either side of them.
random_window_probes <- function(ref, n = 300L) {
  w <- model_windows(ref$transcripts, ref$regions)
  edges <- unique(c(w$regionStart, w$regionEnd))
  edges <- c(edges[is.finite(edges)], 0)
  lo <- min(edges) - 100
  hi <- max(edges) + 100
  pick_edge <- function(k) {
    edges[sample.int(length(edges), k, replace = TRUE)] + sample(-1:1, k, replace = TRUE)
  }
  k <- n %/% 3L
  s <- c(round(runif(n - 2L * k, lo, hi)), pick_edge(k), pick_edge(k))
  len <- sample(c(0L, 1L, 20L, 300L, 5000L, -40L), n, replace = TRUE,
                prob = c(0.2, 0.1, 0.3, 0.2, 0.1, 0.1))
  e <- s + len
  groups <- ref$groups$group
  loc_probes(start = s, end = e,
             txGroup = groups[sample.int(length(groups), n, replace = TRUE)])
}
