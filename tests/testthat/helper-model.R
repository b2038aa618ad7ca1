# A deliberately plain R model of the annotation rules, used as an oracle for
# the native engine, and a generator of small random cases that reach the
# awkward corners (odd strands, inverted and empty windows, unordered and
# overlapping exons, empty groups, long runs of equal keys, probes with start
# after end, unknown groups and probes).
#
# Everything here works in engine coordinates: a region is half-open
# [start, end), and a probe (start, end) hits it when its start or its end,
# each taken alone, lies in the region (rule "ends"), or when one of the
# bases start, start + 1, ..., end lies in it (rule "overlap"; a probe whose
# start is after its end has no bases). Loops are written one probe and one
# transcript at a time on purpose: the model must be easy to check by eye,
# not fast.

MODEL_INT_MIN <- -2147483648
MODEL_INT_MAX <- 2147483647

# Text of a character element as the engine sees it: NA reads as "NA".
model_text <- function(x) {
  x <- as.character(x)
  x[is.na(x)] <- "NA"
  x
}

# Integer positions as the engine sees them: NA_integer_ is INT_MIN.
model_pos <- function(x) {
  x <- as.numeric(as.integer(x))
  x[is.na(x)] <- MODEL_INT_MIN
  x
}

model_in <- function(x, a, b) a <= x & x < b

model_hits <- function(ps, pe, a, b) model_in(ps, a, b) || model_in(pe, a, b)

# The probe's bases against [a, b), written as the intersection of the two
# ranges being non-empty.
model_overlaps <- function(ps, pe, a, b) {
  ps <= pe && a < b && max(ps, a) <= min(pe, b - 1)
}

model_hit_rule <- function(rule) {
  switch(rule, ends = model_hits, overlap = model_overlaps)
}

# Per-transcript windows from the strand and the four region parameters
# (promoter half-width W, extension X, upstream U, downstream D). Computed in
# doubles so that bounds beyond 32 bits can be detected.
model_windows <- function(transcripts, regions) {
  regions <- as.numeric(regions)
  W <- regions[1]; X <- regions[2]; U <- regions[3]; D <- regions[4]
  s <- model_pos(transcripts$start)
  e <- model_pos(transcripts$end)
  plus <- model_text(transcripts$strand) == "+"
  tss <- ifelse(plus, s, e)
  list(
    txStart = s, txEnd = e,
    promoterStart = tss - W, promoterEnd = tss + W,
    extendedStart = s - X, extendedEnd = e + X,
    regionStart = ifelse(plus, s - U, s - D),
    regionEnd = ifelse(plus, e + D, e + U)
  )
}

model_windows_fit <- function(w) {
  b <- unlist(w[c("promoterStart", "promoterEnd", "extendedStart",
                  "extendedEnd", "regionStart", "regionEnd")])
  all(b >= MODEL_INT_MIN & b <= MODEL_INT_MAX)
}

# Window part shared by both kernels and the gene-level test. Returns "body",
# "promotor", "extended" or NULL (outside the search window or every window).
model_window_class <- function(ps, pe, w, t, rule = "ends") {
  hit <- model_hit_rule(rule)
  if (!hit(ps, pe, w$regionStart[t], w$regionEnd[t])) return(NULL)
  if (hit(ps, pe, w$txStart[t], w$txEnd[t])) return("body")
  if (hit(ps, pe, w$promoterStart[t], w$promoterEnd[t])) return("promotor")
  if (hit(ps, pe, w$extendedStart[t], w$extendedEnd[t])) return("extended")
  NULL
}

# Exon-and-intron classification of one probe against transcript row t.
# `el` holds the transcript's exon rows (0-based) in the order given.
# Returns c(loctype, locnum) or NULL.
model_kernel_exon_intron <- function(ps, pe, w, t, el, exons, rule = "ends") {
  where <- model_window_class(ps, pe, w, t, rule)
  if (is.null(where)) return(NULL)
  if (where != "body") return(c(where, ""))
  n <- length(el)
  if (n == 0) return(c("gene", ""))
  S <- function(k) model_pos(exons$start[el[k + 1] + 1])
  X <- function(k) model_pos(exons$end[el[k + 1] + 1])
  id <- function(k) model_text(exons$EXONID[el[k + 1] + 1])
  if (rule == "overlap") {
    # The first listed exon sharing a base; else an intron, "0" when the
    # probe's bases in the span all lie before the first exon.
    for (k in seq_len(n) - 1) {
      if (model_overlaps(ps, pe, S(k), X(k))) return(c("exon", id(k)))
    }
    last_inside <- min(pe, w$txEnd[t] - 1)
    return(c("intron", if (last_inside < S(0)) "0" else "k"))
  }
  if (model_hits(ps, pe, w$txStart[t], S(0))) return(c("intron", "0"))
  k <- 0
  while (k <= n - 2) {
    if (model_hits(ps, pe, S(k), X(k))) return(c("exon", id(k)))
    if (model_hits(ps, pe, X(k), S(k + 1))) return(c("intron", "k"))
    k <- k + 1
  }
  c("exon", id(n - 1))
}

# Exon-only classification: exons laid end to end from the transcript start,
# in list order; no introns.
model_kernel_exon_only <- function(ps, pe, w, t, el, exons, rule = "ends") {
  where <- model_window_class(ps, pe, w, t, rule)
  if (is.null(where)) return(NULL)
  if (where != "body") return(c(where, ""))
  n <- length(el)
  if (n == 0) return(c("gene", ""))
  id <- function(k) model_text(exons$EXONID[el[k + 1] + 1])
  c0 <- w$txStart[t]
  if (rule == "overlap") {
    # Every listed exon is tested; past their total length is "gene".
    for (k in seq_len(n) - 1) {
      row <- el[k + 1] + 1
      c1 <- c0 + model_pos(exons$end[row]) - model_pos(exons$start[row])
      if (model_overlaps(ps, pe, c0, c1)) return(c("exon", id(k)))
      c0 <- c1
    }
    return(c("gene", ""))
  }
  k <- 0
  while (k <= n - 2) {
    row <- el[k + 1] + 1
    c1 <- c0 + model_pos(exons$end[row]) - model_pos(exons$start[row])
    if (model_hits(ps, pe, c0, c1)) return(c("exon", id(k)))
    c0 <- c1
    k <- k + 1
  }
  c("exon", id(n - 1))
}

# Gene-level test: "gene" anywhere in the span, exons ignored.
model_gene_level <- function(ps, pe, w, t, rule = "ends") {
  where <- model_window_class(ps, pe, w, t, rule)
  if (is.null(where)) return(NULL)
  if (where == "body") return(c("gene", ""))
  c(where, "")
}

model_classify <- function(style, ps, pe, w, t, el, exons, rule = "ends") {
  switch(as.character(style),
         "0" = model_kernel_exon_intron(ps, pe, w, t, el, exons, rule),
         "1" = model_gene_level(ps, pe, w, t, rule),
         "2" = model_kernel_exon_only(ps, pe, w, t, el, exons, rule))
}

# A mapping is a named character vector; a probe's mappings are a list of
# them in append order. start and end are the transcript's, as decimal text.
model_mapping <- function(cls, transcripts, w, t) {
  c(entrezid = model_text(transcripts$GENEID[t]), loctype = cls[1],
    locnum = cls[2], start = as.character(as.integer(w$txStart[t])),
    end = as.character(as.integer(w$txEnd[t])),
    txname = model_text(transcripts$TXNAME[t]))
}

# The reduction of one probe's mappings to its row: a named list of single
# cells, gene columns included (an empty list of gene cells when no gene
# columns are asked for). Keys sort byte-wise and stably (radix order is the
# C locale's and keeps ties in place).
model_reduce <- function(maps, genes, geneCols, separators) {
  if (length(maps) == 0) {
    return(list(entrezid = NA_character_, txname = NA_character_,
                loctype = "intragenic", locnum = NA_character_,
                start = NA_character_, end = NA_character_,
                genes = rep("", length(geneCols))))
  }
  m <- do.call(rbind, maps)
  if (nrow(m) > 1) {
    keys <- paste0(m[, "entrezid"], m[, "loctype"], m[, "locnum"])
    ord <- order(keys, method = "radix")
    m <- m[ord, , drop = FALSE]
    keys <- keys[ord]
    keep <- 1L
    for (i in seq_len(nrow(m))[-1]) {
      last <- keep[length(keep)]
      if (keys[i] == keys[last]) {
        m[last, "txname"] <- paste0(m[last, "txname"], separators[1], m[i, "txname"])
      } else {
        keep <- c(keep, i)
      }
    }
    m <- m[keep, , drop = FALSE]
  }
  sep2 <- if (nrow(m) > 1) separators[2] else ""
  gkeys <- model_text(genes$ENTREZID)
  grow <- match(m[, "entrezid"], gkeys)
  gene_cells <- vapply(geneCols, function(col) {
    v <- ifelse(is.na(grow), "NA", model_text(col[grow]))
    paste(v, collapse = sep2)
  }, "", USE.NAMES = FALSE)
  cell <- function(nm) paste(m[, nm], collapse = sep2)
  list(entrezid = cell("entrezid"), txname = cell("txname"),
       loctype = cell("loctype"), locnum = cell("locnum"),
       start = cell("start"), end = cell("end"), genes = gene_cells)
}

# Result list: fixed columns, then one column per gene column name after the
# first; a name already present replaces that column in place.
model_result <- function(probe_names, rows, gene_names) {
  n <- length(probe_names)
  cell <- function(name) {
    vapply(rows, function(r) if (is.null(r)) "" else r[[name]], "")
  }
  res <- list(probename = model_text(probe_names))
  for (nm in c("entrezid", "txname", "loctype", "locnum", "start", "end")) {
    res[[nm]] <- if (n == 0) character(0) else cell(nm)
  }
  for (j in seq_along(gene_names)) {
    res[[gene_names[j]]] <- if (n == 0) character(0) else
      vapply(rows, function(r) if (is.null(r)) "" else r$genes[j], "")
  }
  res
}

# Gene columns to copy: the names after the first; NULL when one of them is
# not a column of the gene table (the engine refuses the run).
model_gene_columns <- function(annotation) {
  gnames <- model_text(annotation$geneColumnNames)[-1]
  if (!all(gnames %in% names(annotation$genes))) return(NULL)
  list(names = gnames,
       cols = lapply(gnames, function(nm) annotation$genes[[nm]]))
}

# Location mode: each probe is classified against every transcript of its
# group; a probe whose group is unknown keeps an unwritten row and the group
# is named once on the console. Returns list(result, console) or
# list(error = fragment) when the engine must refuse the input.
model_location <- function(probes, annotation, style, regions, separators, rule = "ends") {
  tx <- annotation$transcripts
  w <- model_windows(tx, regions)
  if (!model_windows_fit(w)) return(list(error = "do not fit in 32-bit"))
  gc <- model_gene_columns(annotation)
  if (is.null(gc)) return(list(error = "index out of bounds"))
  gnames <- model_text(annotation$groups$group)
  first <- model_pos(annotation$groups$index1)
  last <- model_pos(annotation$groups$index2)
  pgroup <- model_text(probes$txGroup)
  ps_all <- model_pos(probes$start)
  pe_all <- model_pos(probes$end)
  rows <- vector("list", nrow(probes))
  console <- character(0)
  for (i in seq_len(nrow(probes))) {
    r <- match(pgroup[i], gnames)
    if (is.na(r)) {
      line <- sprintf("Error: group %s not found", pgroup[i])
      if (!line %in% console) console <- c(console, line)
      next
    }
    maps <- list()
    if (first[r] <= last[r]) {
      for (t in (first[r]:last[r]) + 1) {
        el <- as.integer(annotation$exonLists[[t]])
        cls <- model_classify(style, ps_all[i], pe_all[i], w, t, el,
                              annotation$exons, rule)
        if (!is.null(cls)) maps[[length(maps) + 1]] <- model_mapping(cls, tx, w, t)
      }
    }
    rows[[i]] <- model_reduce(maps, annotation$genes, gc$cols, separators)
  }
  list(result = model_result(probes$ID, rows, gc$names), console = console)
}

# The nearest TSS of each probe of a location run: among the transcripts of
# its group, the one whose TSS (txStart on "+", txEnd - 1 otherwise) is
# fewest bases from one of the probe's bases (lo..hi, the two positions in
# either order), the first such row on ties; the distance signed by the
# strand, negative upstream. Gene id and name as the tables hold them (NA
# stays NA). Returns the three columns.
model_nearest <- function(probes, annotation) {
  tx <- annotation$transcripts
  gnames <- model_text(annotation$groups$group)
  first <- model_pos(annotation$groups$index1)
  last <- model_pos(annotation$groups$index2)
  plus <- model_text(tx$strand) == "+"
  tss <- ifelse(plus, model_pos(tx$start), model_pos(tx$end) - 1)
  n <- nrow(probes)
  out <- list(nearest_gene = rep(NA_character_, n), nearest_txname = rep(NA_character_, n),
              distance_to_tss = rep(NA_integer_, n))
  ps <- model_pos(probes$start)
  pe <- model_pos(probes$end)
  for (i in seq_len(n)) {
    r <- match(model_text(probes$txGroup[i]), gnames)
    if (is.na(r) || first[r] > last[r]) next
    rows <- (first[r]:last[r]) + 1
    lo <- min(ps[i], pe[i]); hi <- max(ps[i], pe[i])
    gap <- ifelse(tss[rows] < lo, lo - tss[rows], ifelse(tss[rows] > hi, tss[rows] - hi, 0))
    t <- rows[which.min(gap)]
    g <- min(gap)
    d <- if (g == 0) 0 else if ((lo > tss[t]) == plus[t]) g else -g
    out$nearest_gene[i] <- as.character(tx$GENEID[t])
    out$nearest_txname[i] <- as.character(tx$TXNAME[t])
    out$distance_to_tss[i] <- if (d > MODEL_INT_MIN && d <= MODEL_INT_MAX) as.integer(d) else NA_integer_
  }
  out
}

# Lines of a file as the engine reads them: cut at line feeds, one carriage
# return before a line feed dropped, a last line without line feed kept.
model_file_lines <- function(path) {
  bytes <- readBin(path, "raw", file.info(path)$size)
  if (length(bytes) == 0) return(character(0))
  lf <- which(bytes == as.raw(10))
  starts <- c(1L, lf + 1L)
  ends <- c(lf - 1L, length(bytes))
  if (starts[length(starts)] > length(bytes)) {
    starts <- starts[-length(starts)]; ends <- ends[-length(ends)]
  }
  vapply(seq_along(starts), function(k) {
    if (ends[k] < starts[k]) return("")
    b <- bytes[starts[k]:ends[k]]
    if (k <= length(lf) && b[length(b)] == as.raw(13)) b <- b[-length(b)]
    rawToChar(b)
  }, "")
}

# Probe names of a probe sequence file: header lines start with ">", the name
# runs to the first space; the first occurrence of a name wins.
model_fasta_names <- function(path) {
  lines <- model_file_lines(path)
  heads <- lines[startsWith(lines, ">")]
  nm <- sub(" .*$", "", substring(heads, 2))
  unique(nm)
}

# Cut a text at every character of a separator set, keeping empty pieces.
model_split <- function(text, seps) {
  chars <- strsplit(seps, "")[[1]]
  if (length(chars) == 0) return(text)
  b <- strsplit(text, "")[[1]]
  out <- character(0); cur <- ""
  for (ch in b) {
    if (ch %in% chars) { out <- c(out, cur); cur <- "" } else cur <- paste0(cur, ch)
  }
  c(out, cur)
}

# Decimal reading of an integer field: leading white space, one sign, the
# leading digits; no digits read as 0; values beyond 32 bits saturate.
model_read_int <- function(text) {
  m <- regmatches(text, regexec("^[ \t\n\v\f\r]*([+-]?)([0-9]*)", text))[[1]]
  digits <- sub("^0+", "", m[3])
  if (digits == "") return(0)
  neg <- m[2] == "-"
  v <- if (nchar(digits) > 12) 1e13 else as.numeric(digits)
  if (neg) max(-v, MODEL_INT_MIN) else min(v, MODEL_INT_MAX)
}

# Alignment mode. `input` is the engine's two-element input list; exonLists
# are those handed to the engine (transcript order for the exon-only style).
model_alignment <- function(input, annotation, style, regions, separators,
                            exonLists = annotation$exonLists, rule = "ends") {
  tx <- annotation$transcripts
  w <- model_windows(tx, regions)
  if (!model_windows_fit(w)) return(list(error = "do not fit in 32-bit"))
  gc <- model_gene_columns(annotation)
  if (is.null(gc)) return(list(error = "index out of bounds"))
  texts <- input[[1]]
  nums <- trunc(as.numeric(input[[2]]))
  fcol <- nums[1]; pcol <- nums[2]; tcol <- nums[3]; poscol <- nums[4]
  limit <- nums[5]; offset <- nums[6]
  pnames <- model_fasta_names(texts[1])
  maps <- rep(list(list()), length(pnames))
  txnames <- model_text(tx$TXNAME)
  console <- character(0)
  need <- max(fcol, pcol, tcol, poscol) + 1
  for (line in model_file_lines(texts[2])) {
    if (line == "") next
    f <- model_split(line, texts[4])
    if (length(f) < need) next
    t <- match(f[tcol + 1], txnames)
    if (is.na(t)) next
    if (!(model_read_int(f[fcol + 1]) < limit)) next
    p <- match(f[pcol + 1], pnames)
    if (is.na(p)) {
      msg <- sprintf("%s: probe not found!", f[pcol + 1])
      if (!msg %in% console) console <- c(console, msg)
      next
    }
    ps <- model_read_int(f[poscol + 1]) + w$txStart[t] - offset
    pe <- ps + 20
    if (ps < MODEL_INT_MIN || pe > MODEL_INT_MAX) next
    el <- as.integer(exonLists[[t]])
    cls <- model_classify(style, ps, pe, w, t, el, annotation$exons, rule)
    if (!is.null(cls)) maps[[p]][[length(maps[[p]]) + 1]] <- model_mapping(cls, tx, w, t)
  }
  rows <- lapply(maps, model_reduce, genes = annotation$genes,
                 geneCols = gc$cols, separators = separators)
  list(result = model_result(pnames, rows, gc$names), console = console)
}

# ---- random cases ---------------------------------------------------------

gen_pick <- function(pool, n = 1) pool[sample.int(length(pool), n, replace = TRUE)]

gen_strands <- c("+", "+", "+", "-", "-", "-", "*", "+ ", " +", "NA", "", "plus", NA)
gen_gene_ids <- c("1", "2", "7", "10", "100", "1e", "NA", NA)
gen_tx_names <- c("TA", "TB", "TC", "TD", "TE", "TF", "TG", "T1", "t", "")
gen_exon_ids <- c("1", "2", "3", "11", "e1", "ex 2", "", NA)
gen_group_names <- c("chr1", "chr2", "chrM", "chr1 ", "NA", "")

gen_separators <- function() {
  switch(sample.int(6, 1, prob = c(10, 2, 1, 1, 1, 1)),
         c(",", ";"), c("|", "//"), c("", ";"), c(";", ";"), c(",", ""),
         c(",", ";", "#"))
}

gen_regions <- function() {
  one <- function() {
    switch(sample.int(5, 1, prob = c(5, 3, 2, 1, 1)),
           sample(0:40, 1), sample(-30:-1, 1), 0L, sample(41:300, 1),
           sample(-300:-41, 1))
  }
  as.integer(c(one(), one(), one(), one()))
}

# A small reference: transcripts in consecutive runs per group, empty and
# duplicated groups, an exon table with overlapping and inverted exons, exon
# lists in and out of genomic order, and a gene table with gaps, repeats and
# missing values. With `big`, one group holds many transcripts of one gene
# spanning the same bases, so a probe collects long runs of equal keys. With
# `wide`, groups hold tens to hundreds of transcripts spread over a few
# thousand bases, so that the engine's look-up of candidate transcripts
# works on deep trees rather than on short runs it scans.
gen_annotation <- function(big = FALSE, wide = FALSE) {
  span <- if (wide) 5000L else 200L
  nex <- if (wide) sample(0:30, 1) else sample(0:10, 1)
  ex_start <- sample(0:span, nex, replace = TRUE)
  ex_len <- sample(c(-5:40, 10:30), nex, replace = TRUE)
  exons <- data.frame(EXONID = gen_pick(gen_exon_ids, nex),
                      start = as.integer(ex_start),
                      end = as.integer(ex_start + ex_len),
                      stringsAsFactors = FALSE)
  if (big) {
    ntx <- sample(17:40, 1)
    s0 <- sample(0:80, 1)
    txs <- rep(s0, ntx) + sample(c(0L, 0L, 0L, 1L), ntx, replace = TRUE)
    txe <- txs + sample(50:120, 1)
    gid <- rep(gen_pick(gen_gene_ids[1:6]), ntx)
    gid[sample.int(ntx, 2)] <- gen_pick(gen_gene_ids, 2)
    tname <- paste0("T", seq_len(ntx))
  } else if (wide) {
    ntx <- sample(17:250, 1)
    txs <- sample(0:5000, ntx, replace = TRUE)
    txe <- txs + sample(c(-20:-1, 0:800), ntx, replace = TRUE)
    gid <- gen_pick(gen_gene_ids, ntx)
    tname <- sprintf("W%d", seq_len(ntx))
    tname[runif(ntx) < 0.05] <- "Wdup"
  } else {
    ntx <- sample(0:7, 1, prob = c(1, 3, 3, 3, 2, 2, 1, 1))
    txs <- sample(0:150, ntx, replace = TRUE)
    txe <- txs + sample(c(-20:-1, 0:100, 20:80), ntx, replace = TRUE)
    gid <- gen_pick(gen_gene_ids, ntx)
    tname <- gen_pick(gen_tx_names, ntx)
  }
  ngroups <- if (ntx == 0) 0 else sample(1:min(3, ntx), 1)
  cuts <- if (ngroups > 1) sort(sample(seq_len(ntx - 1), ngroups - 1)) else integer(0)
  run_first <- if (ngroups > 0) c(0L, cuts) else integer(0)
  run_last <- if (ngroups > 0) c(cuts - 1L, ntx - 1L) else integer(0)
  gnames <- sample(gen_group_names, ngroups)
  txgroup <- rep(gnames, run_last - run_first + 1L)
  transcripts <- data.frame(TXNAME = tname, GENEID = gid,
                            chr = txgroup, strand = gen_pick(gen_strands, ntx),
                            start = as.integer(txs), end = as.integer(txe),
                            txGroup = txgroup, stringsAsFactors = FALSE)
  groups <- data.frame(group = gnames, index1 = as.integer(run_first),
                       index2 = as.integer(run_last), stringsAsFactors = FALSE)
  extra <- sample(0:2, 1)
  if (extra > 0) {
    # Empty groups (first > last) and a repeated name whose second row is
    # never used.
    add <- data.frame(group = gen_pick(c("chrE", "chrF", gnames), extra),
                      index1 = as.integer(sample(1:9, extra, replace = TRUE)),
                      index2 = 0L, stringsAsFactors = FALSE)
    add$index2 <- add$index1 - sample(1:3, extra, replace = TRUE)
    groups <- rbind(groups, add)
  }
  groups <- groups[sample.int(nrow(groups)), , drop = FALSE]
  rownames(groups) <- NULL
  exonLists <- lapply(seq_len(ntx + sample(0:1, 1)), function(i) {
    if (nex == 0 || runif(1) < 0.15) return(integer(0))
    k <- sample(1:min(5, nex), 1)
    rows <- sample.int(nex, k, replace = runif(1) < 0.2) - 1L
    if (runif(1) < 0.6) rows <- rows[order(exons$start[rows + 1])]
    as.integer(rows)
  })
  ids <- unique(c(gid, gen_pick(gen_gene_ids, 2)))
  ids <- ids[runif(length(ids)) < 0.7]
  if (length(ids) > 0 && runif(1) < 0.3) ids <- c(ids, ids[1])
  genes <- data.frame(ENTREZID = ids,
                      SYMBOL = gen_pick(c("ABC1", "xyz", "", NA), length(ids)),
                      GENETYPE = gen_pick(c("protein_coding", "lncRNA", NA),
                                          length(ids)),
                      stringsAsFactors = FALSE)
  geneColumnNames <- switch(sample.int(6, 1, prob = c(6, 2, 1, 1, 1, 1)),
                            c("ENTREZID", "SYMBOL", "GENETYPE"), "ENTREZID",
                            character(0), c("whatever", "GENETYPE"),
                            c("ENTREZID", "txname", "SYMBOL"),
                            c("ENTREZID", "SYMBOL", "SYMBOL"))
  if ("txname" %in% geneColumnNames) genes$txname <- gen_pick(c("n1", "n2", NA), nrow(genes))
  if (runif(1) < 0.03) geneColumnNames <- c("ENTREZID", "NOSUCH")
  list(transcripts = transcripts, groups = groups, exons = exons,
       exonLists = exonLists, genes = genes, geneColumnNames = geneColumnNames,
       source = "random case")
}

gen_probes <- function(annotation, n = sample(0:10, 1), regions = NULL) {
  gn <- annotation$groups$group
  pool <- c(gn, gn, gn, if (length(gn) == 0) "chr1")
  grp <- gen_pick(pool, n)
  odd <- runif(n)
  grp[odd < 0.04] <- "chrUn"
  grp[odd > 0.98] <- NA
  # Most probes start or end near a boundary (transcript ends, exon ends,
  # exon-only offsets are near those too), where off-by-one faults live.
  anchors <- c(annotation$transcripts$start, annotation$transcripts$end,
               annotation$exons$start, annotation$exons$end)
  if (!is.null(regions) && nrow(annotation$transcripts) > 0) {
    w <- model_windows(annotation$transcripts, regions)
    anchors <- c(anchors, w$regionStart, w$regionEnd, w$promoterStart,
                 w$promoterEnd, w$extendedStart, w$extendedEnd)
  }
  hi <- max(280L, annotation$transcripts$end + 30L, na.rm = TRUE)
  s <- sample(-30:hi, n, replace = TRUE)
  near <- runif(n) < 0.6 & length(anchors) > 0
  s[near] <- gen_pick(anchors, sum(near)) + sample(-3:2, sum(near), replace = TRUE)
  e <- s + sample(c(-15:-1, 0:45, 0:45), n, replace = TRUE)
  s <- as.integer(s); e <- as.integer(e)
  s[runif(n) < 0.01] <- NA
  data.frame(ID = sprintf("p%d", sample.int(max(n, 1), n, replace = TRUE)),
             chr = model_text(grp), strand = gen_pick(gen_strands, n),
             start = s, end = e, txGroup = grp, stringsAsFactors = FALSE)
}

gen_location_case <- function() {
  kind <- sample.int(3, 1, prob = c(85, 7, 8))
  ann <- gen_annotation(big = kind == 2, wide = kind == 3)
  regions <- gen_regions()
  n <- if (kind == 3) sample(5:25, 1) else sample(0:10, 1)
  list(annotation = ann, probes = gen_probes(ann, n, regions), regions = regions,
       separators = gen_separators())
}

# Alignment files for a case: a probe FASTA with repeated names, descriptions,
# an empty ">" name and optional CRLF endings, and an alignment file whose
# lines mix usable records with unknown transcripts and probes, failing
# filter values, odd integer texts, short lines and empty lines.
gen_alignment_case <- function(dir) {
  ann <- gen_annotation(big = runif(1) < 0.05)
  crlf <- runif(1) < 0.25
  eol <- if (crlf) "\r\n" else "\n"
  np <- sample(0:6, 1)
  heads <- sprintf("q%d", seq_len(np))
  if (np > 0) {
    heads <- c(heads, gen_pick(heads, sample(0:2, 1)))
    desc <- runif(length(heads)) < 0.3
    heads[desc] <- paste(heads[desc], "some description")
  }
  if (runif(1) < 0.1) heads <- c(heads, "")
  fasta <- unlist(lapply(heads, function(h) c(paste0(">", h), "ACGTACGTACGTACGTACGT")))
  fasta_file <- tempfile("probes", dir, ".fa")
  writeBin(charToRaw(paste0(paste(fasta, collapse = eol),
                            if (runif(1) < 0.8) eol else "")), fasta_file)

  seps <- gen_pick(c("\t", "\t", ",", "\t:", " "))
  sep1 <- substr(seps, 1, 1)
  cols <- sample(0:5, 4)
  if (runif(1) < 0.1) cols[1] <- cols[4]
  limit <- sample(c(0:10, 17, 273), 1)
  offset <- sample(c(0, 0, 1, 1, -3, 5), 1)
  nfield <- max(cols) + 1
  txn <- c(model_text(ann$transcripts$TXNAME), "nosuch", "")
  prn <- c(heads, heads, "stray", "")
  # Some files are longer than the engine's batch of lines.
  nline <- if (runif(1) < 0.3) sample(33:120, 1) else sample(0:25, 1)
  lines <- vapply(seq_len(nline), function(i) {
    u <- runif(1)
    if (u < 0.06) return("")
    f <- gen_pick(c("x", "7", "", "abc", "a:b"), nfield)
    f[cols[2] + 1] <- sub(" .*$", "", gen_pick(prn))
    f[cols[3] + 1] <- gen_pick(txn)
    f[cols[1] + 1] <- gen_pick(c(as.character(sample(-2:12, 1)), " 3", "+4",
                                 "-1", "abc", "5x", "", "999999999999"))
    f[cols[4] + 1] <- gen_pick(c(as.character(sample(-40:220, 3)), " 12",
                                 "+7", "-5", "x", ""))
    if (u > 0.95) f <- f[seq_len(nfield - 1)]
    paste(f, collapse = sep1)
  }, "")
  aln_file <- tempfile("aln", dir, ".txt")
  body <- paste(lines, collapse = eol)
  if (nline > 0 && runif(1) < 0.8) body <- paste0(body, eol)
  writeBin(charToRaw(body), aln_file)
  nums <- as.numeric(c(cols, limit, offset))
  if (runif(1) < 0.2) nums[5] <- nums[5] + 0.7
  # the unused third and fifth texts and seventh number hold junk the engine ignores
  input <- list(c(fasta_file, aln_file, "unused", seps, ";;"), c(nums, 42))
  list(annotation = ann, input = input, regions = gen_regions(),
       separators = gen_separators())
}

# ---- running the engine against the model ---------------------------------

model_engine_location <- function(case, style, rule = "ends", ...) {
  out <- utils::capture.output(res <- tryCatch(
    Vantrel:::engine_location(case$probes, case$annotation, style,
                              case$regions, case$separators,
                              overlap = rule == "overlap", ...),
    error = function(e) e))
  list(result = res, console = out)
}

model_engine_alignment <- function(case, style, rule = "ends") {
  out <- utils::capture.output(res <- tryCatch(
    Vantrel:::engine_alignment(case$input, case$annotation, style,
                               case$regions, case$separators,
                               overlap = rule == "overlap"),
    error = function(e) e))
  list(result = res, console = out)
}

# First difference between an engine run and the model, as one line of text,
# or NULL when they agree.
model_difference <- function(got, want) {
  if (!is.null(want$error)) {
    if (!inherits(got$result, "error")) {
      return(sprintf("engine returned a result, model expects an error (%s)", want$error))
    }
    if (!grepl(tolower(want$error), tolower(conditionMessage(got$result)), fixed = TRUE)) {
      return(sprintf("engine error '%s', model expects '%s'",
                     conditionMessage(got$result), want$error))
    }
    return(NULL)
  }
  if (inherits(got$result, "error")) {
    return(sprintf("engine error: %s", conditionMessage(got$result)))
  }
  g <- got$result; w <- want$result
  if (!identical(names(g), names(w))) {
    return(sprintf("columns %s, model %s", paste(names(g), collapse = ","),
                   paste(names(w), collapse = ",")))
  }
  if (length(setdiff(names(attributes(g)), "names")) > 0) {
    return("result carries attributes besides names")
  }
  for (nm in names(w)) {
    if (!is.character(g[[nm]]) || length(g[[nm]]) != length(w[[nm]])) {
      return(sprintf("column %s: type %s length %d, model length %d", nm,
                     typeof(g[[nm]]), length(g[[nm]]), length(w[[nm]])))
    }
    a <- g[[nm]]; b <- w[[nm]]
    bad <- which(is.na(a) != is.na(b) | (!is.na(a) & !is.na(b) & a != b))
    if (length(bad) > 0) {
      i <- bad[1]
      return(sprintf("column %s row %d: engine %s, model %s", nm, i,
                     encodeString(g[[nm]][i], quote = '"'),
                     encodeString(w[[nm]][i], quote = '"')))
    }
  }
  if (!identical(got$console, want$console)) {
    return(sprintf("console: engine [%s], model [%s]",
                   paste(got$console, collapse = " | "),
                   paste(want$console, collapse = " | ")))
  }
  NULL
}

# Replay one random location case by its seed; handy when a seed is printed.
# `...` goes to the engine run (records = TRUE for the Mapping-record path).
model_replay_location <- function(seed, style, rule = "ends", ...) {
  set.seed(seed)
  case <- gen_location_case()
  want <- model_location(case$probes, case$annotation, style, case$regions,
                         case$separators, rule)
  got <- model_engine_location(case, style, rule, ...)
  list(case = case, want = want, got = got,
       difference = model_difference(got, want))
}

model_replay_alignment <- function(seed, style, dir = tempfile("replay"), rule = "ends") {
  dir.create(dir, showWarnings = FALSE)
  set.seed(seed)
  case <- gen_alignment_case(dir)
  want <- model_alignment(case$input, case$annotation, style, case$regions,
                          case$separators, rule = rule)
  got <- model_engine_alignment(case, style, rule)
  list(case = case, want = want, got = got,
       difference = model_difference(got, want))
}

# ---- fixtures and a child-process runner for the robustness tests ---------

# Builds, inside a child R process, a tiny valid reference in engine
# coordinates (TX, GR, EX, EL, GE, GCN, SEP, REG, OPT), a probe table P, a
# probe FASTA and a bowtie-style alignment file (FA, ALN, IN), the same
# reference as an annotation object for the exported functions (ANN, PR),
# and loc()/aln(), which call the entry points with any argument replaced.
# It must be self-contained: it runs with the child's global environment.
robust_setup <- function() {
  e <- new.env(parent = globalenv())
  with(e, {
    TX <- data.frame(TXNAME = c("TA", "TB", "TC"), GENEID = c("1", "2", "3"),
                     chr = c("chr1", "chr1", "chr2"), strand = c("+", "-", "+"),
                     start = c(100L, 300L, 50L), end = c(500L, 900L, 200L),
                     txGroup = c("chr1", "chr1", "chr2"), stringsAsFactors = FALSE)
    GR <- data.frame(group = c("chr1", "chr2"), index1 = c(0L, 2L),
                     index2 = c(1L, 2L), stringsAsFactors = FALSE)
    EX <- data.frame(EXONID = c("e1", "e2", "e3", "e4"),
                     start = c(100L, 400L, 300L, 600L),
                     end = c(200L, 500L, 450L, 900L), stringsAsFactors = FALSE)
    EL <- list(c(0L, 1L), c(2L, 3L), integer(0))
    GE <- data.frame(ENTREZID = c("1", "2", "3"), SYMBOL = c("A", "B", "C"),
                     stringsAsFactors = FALSE)
    GCN <- c("ENTREZID", "SYMBOL")
    SEP <- c(",", ";")
    REG <- c(20L, 30L, 40L, 50L)
    OPT <- list(c(0, 0))
    P <- data.frame(ID = c("p1", "p2", "p3"), chr = c("chr1", "chr1", "chr2"),
                    strand = "+", start = c(150L, 350L, 60L),
                    end = c(160L, 360L, 70L), txGroup = c("chr1", "chr1", "chr2"),
                    stringsAsFactors = FALSE)
    loc <- function(probes = P, transcripts = TX, groups = GR, exons = EX,
                    exonLists = EL, genes = GE, geneColumnNames = GCN,
                    separators = SEP, regionParams = REG, options = OPT) {
      Vantrel:::engine_call("location", probes, transcripts, groups, exons, exonLists, genes,
                            geneColumnNames, separators, regionParams, options)
    }
    FA <- tempfile("probes", fileext = ".fa")
    writeLines(c(">p1", "ACGTACGTACGTACGTACGT", ">p2 second", "ACGTACGTACGTACGTACGT"), FA)
    ALN <- tempfile("hits", fileext = ".txt")
    writeLines(c("p1\t+\tTA\t10\tACGT", "p2\t+\tTB\t5\tACGT"), ALN)
    IN <- list(c(FA, ALN, "", "\t", ""), c(1, 0, 2, 3, 1, 0, 0))
    aln <- function(input = IN, transcripts = TX, groups = GR, exons = EX,
                    exonLists = EL, genes = GE, geneColumnNames = GCN,
                    separators = SEP, regionParams = REG, options = OPT) {
      Vantrel:::engine_call("alignment", input, transcripts, groups, exons, exonLists, genes,
                            geneColumnNames, separators, regionParams, options)
    }
    ANN <- Vantrel::makeAnnotation(
      data.frame(TXNAME = TX$TXNAME, GENEID = TX$GENEID, chr = TX$chr,
                 strand = TX$strand, start = TX$start, end = TX$end - 1L,
                 stringsAsFactors = FALSE),
      exons = data.frame(TXNAME = c("TA", "TA", "TB", "TB"), EXONID = EX$EXONID,
                         start = EX$start, end = EX$end - 1L,
                         stringsAsFactors = FALSE),
      genes = GE)
    # A data frame whose columns have different lengths, which data.frame()
    # refuses but a caller can still build.
    ragged <- function(df, col, n) {
      df <- unclass(df)
      df[[col]] <- df[[col]][seq_len(n)]
      structure(df, class = "data.frame", row.names = seq_along(df[[1]]))
    }
    PR <- data.frame(ID = P$ID, chr = P$chr, strand = P$strand,
                     start = P$start, end = P$end, stringsAsFactors = FALSE)
  })
  e
}
environment(robust_setup) <- globalenv()

# One row of a robustness table: `expr` is evaluated in the child with the
# fixtures of robust_setup(); the expected end is an error whose message
# matches `pattern` (case-insensitive), a value for which `check` (an
# expression on `value`) is TRUE, or "either" when any orderly end will do.
robust_row <- function(label, expr, expect = c("error", "value", "either"),
                       pattern = NULL, check = NULL) {
  list(label = label, expr = expr, expect = match.arg(expect),
       pattern = pattern, check = check)
}

robust_child <- function(rows, setup) {
  suppressPackageStartupMessages(library(Vantrel))
  env <- setup()
  lapply(rows, function(r) {
    e <- new.env(parent = env)
    tryCatch({
      out <- utils::capture.output(
        v <- suppressWarnings(suppressMessages(eval(r$expr, e))))
      ok <- if (is.null(r$check)) TRUE else
        isTRUE(tryCatch(eval(r$check, list(value = v), e),
                        error = function(err) FALSE))
      list(status = "value", check = ok)
    }, error = function(err) list(status = "error", message = conditionMessage(err)))
  })
}
environment(robust_child) <- globalenv()

# Runs the rows in one child process; when that child dies or hangs, runs
# each row in a child of its own so that the culprit is named. Under the
# sanitizer run (tools/sanitizers.sh sets VANTREL_SAN_LOGDIR) each child's
# standard error goes to a file there, where the script finds its reports.
robust_run <- function(rows, timeout = 120) {
  logdir <- Sys.getenv("VANTREL_SAN_LOGDIR", "")
  run <- function(rs) {
    err <- if (nzchar(logdir)) tempfile("child-", logdir, ".log") else NULL
    tryCatch(callr::r(robust_child, list(rs, robust_setup), timeout = timeout,
                      libpath = .libPaths(), stderr = err),
             error = function(e) e)
  }
  out <- run(rows)
  if (!inherits(out, "error")) return(out)
  lapply(rows, function(r) {
    o <- run(list(r))
    if (inherits(o, "error")) list(status = "crash", message = conditionMessage(o)) else o[[1]]
  })
}

# Checks each row's outcome against its expectation; one failure per row,
# labelled.
robust_expect <- function(rows, outcomes) {
  for (i in seq_along(rows)) {
    r <- rows[[i]]; o <- outcomes[[i]]
    what <- if (o$status == "value") "a value" else
      sprintf("%s: %s", o$status, o$message)
    ok <- switch(r$expect,
      error = o$status == "error" &&
        (is.null(r$pattern) || grepl(r$pattern, o$message, ignore.case = TRUE)),
      value = o$status == "value" && o$check,
      either = o$status %in% c("value", "error"))
    expect(ok, sprintf("%s: expected %s%s, got %s", r$label, r$expect,
                       if (is.null(r$pattern)) "" else sprintf(" /%s/", r$pattern),
                       if (o$status == "value" && !o$check) "a value failing its check" else what))
  }
}
