# The per-probe cells that a per-hit result stands for, rebuilt by joining
# its rows: consecutive rows of a probe with the same key (gene id, type and
# number texts, concatenated as the engine compares them) are one location,
# their transcript names joined by the first separator, its start and end
# those of the first of them; locations are joined by the second separator.
# `n` is the number of probes; `genes` the names of the gene columns.
hits_to_cells <- function(h, n, separators, genes) {
  sep1 <- separators[1]; sep2 <- separators[2]
  txt <- function(x) ifelse(is.na(x), "NA", as.character(x))
  type <- as.character(h$loctype)
  # An exon whose identifier is NA reads "NA" in the cells, as in the key.
  num <- ifelse(is.na(h$locnum), ifelse(type %in% "exon", "NA", ""), h$locnum)
  key <- paste0(txt(h$gene_id), "\r", type, "\r", num)
  cols <- c("entrezid", "txname", "loctype", "locnum", "start", "end", genes)
  out <- lapply(cols, function(c) character(n))
  names(out) <- cols
  rows <- split(seq_along(h$probe), factor(h$probe, levels = seq_len(n)))
  for (i in seq_len(n)) {
    r <- rows[[i]]
    if (length(r) == 0) {
      return(NULL)  # every probe keeps at least one row
    }
    if (length(r) == 1 && is.na(type[r])) next        # never reduced: empty cells
    if (length(r) == 1 && type[r] == "intragenic") {  # no hit
      for (c in c("entrezid", "txname", "locnum", "start", "end")) out[[c]][i] <- NA
      out$loctype[i] <- "intragenic"
      for (g in genes) out[[g]][i] <- ""
      next
    }
    first <- c(TRUE, key[r][-1] != key[r][-length(r)])
    loc <- cumsum(first)
    f <- r[first]
    out$entrezid[i] <- paste(txt(h$gene_id[f]), collapse = sep2)
    out$txname[i] <- paste(vapply(split(h$txname[r], loc), paste, "", collapse = sep1),
                           collapse = sep2)
    out$loctype[i] <- paste(type[f], collapse = sep2)
    out$locnum[i] <- paste(num[f], collapse = sep2)
    out$start[i] <- paste(h$tx_start[f], collapse = sep2)
    out$end[i] <- paste(h$tx_end[f], collapse = sep2)
    for (j in seq_along(genes)) {
      # The gene columns come last.
      out[[genes[j]]][i] <- paste(txt(h[[length(h) - length(genes) + j]][f]), collapse = sep2)
    }
  }
  out
}

# Column by column, the first cell where a per-probe result and the cells
# rebuilt from its per-hit result differ, as text; NULL when they agree.
# Columns whose names a gene column takes over in either form are left out.
cells_difference <- function(cells, want, genes) {
  if (is.null(cells)) return("a probe has no row in the per-hit result")
  taken <- c(genes[genes %in% c("probename", "entrezid", "txname", "loctype", "locnum",
                               "start", "end")],
             genes[genes %in% c("probe", "gene_id", "tx_start", "tx_end", "tx_strand")])
  genes_taken <- genes[duplicated(genes) | duplicated(genes, fromLast = TRUE)]
  for (c in setdiff(names(cells), c(taken, genes_taken))) {
    a <- cells[[c]]; b <- want[[c]]
    same <- (is.na(a) & is.na(b)) | (!is.na(a) & !is.na(b) & a == b)
    if (length(a) != length(b) || !all(same)) {
      i <- which(!same)[1]
      return(sprintf("column %s, probe %d: per-hit %s, per-probe %s", c, i,
                     encodeString(a[i], quote = '"'), encodeString(b[i], quote = '"')))
    }
  }
  NULL
}

# Number of random cases: `default`, or VANTREL_DIFF_CASES for a longer run.
hits_cases <- function(default) {
  n <- suppressWarnings(as.integer(Sys.getenv("VANTREL_DIFF_CASES", "")))
  if (is.na(n) || n < 1) default else n
}

# The cells of a per-probe result rebuilt from splitCells() rows: the
# fields of each probe joined again by the second separator.
join_split <- function(s, n, cols, sep) {
  out <- lapply(cols, function(col) {
    v <- vapply(split(s[[col]], factor(s$probe, levels = seq_len(n))), function(f) {
      if (length(f) == 1L && is.na(f)) NA_character_ else paste(f, collapse = sep)
    }, "")
    unname(v)
  })
  names(out) <- cols
  out
}

# A location case whose separators are non-empty, as the exported functions
# require.
usable_separators <- function(seps) {
  if (length(seps) >= 2 && all(nzchar(seps[1:2])) && seps[1] != seps[2]) seps[1:2]
  else c("|", "//")
}

# The per-hit frame made from the engine's code columns, against the
# engine's own text columns of the same run: with strings = "character"
# every column is identical; with "factor" each text column is a factor of
# distinct levels whose as.character() is that column. NULL when they
# agree, else what differs.
codes_difference <- function(run) {
  text <- run(hits = TRUE)
  codes <- run(hits = TRUE, hitCodes = TRUE)
  if (inherits(text, "error") || inherits(codes, "error")) {
    if (inherits(text, "error") && inherits(codes, "error")) return(NULL)
    return("only one of the two forms fails")
  }
  want <- as.list(Vantrel:::engine_report(text)$result)
  names(want) <- make.unique(names(want))
  res <- Vantrel:::engine_report(codes)$result
  chr <- as.list(Vantrel:::hits_frame(res, strings = "character"))
  if (!identical(chr, want)) return("character columns differ")
  fac <- as.list(Vantrel:::hits_frame(res, strings = "factor"))
  if (!identical(names(fac), names(want))) return("factor column names differ")
  for (col in names(want)) {
    f <- fac[[col]]
    if (is.character(want[[col]]) && !is.factor(f) &&
        !(col == "probename" && anyDuplicated(attr(res, "pools")$probename))) {
      return(paste("factor frame:", col, "is not a factor"))
    }
    if (is.factor(f) && anyDuplicated(levels(f))) return(paste(col, "has repeated levels"))
    back <- if (is.factor(f) && col != "loctype") as.character(f) else f
    if (!identical(back, want[[col]])) return(paste("factor frame:", col, "differs"))
  }
  NULL
}
