# Fixtures for the engine tests. Everything here is in ENGINE coordinates:
# regions are half-open [start, end), and a probe hits a region when its
# start or its end lies in it.
#
# The tiny reference, with the default windows c(500, 2000, 1000, 5000)
# (promoter half-width, extension, upstream, downstream):
#
#   group chrA
#     row 0  TA1  gene 10  +  [1000, 5000)   exons 11 [1000,1100) 12 [1500,1600) 13 [2000,2100)
#     row 1  TA2  gene 10  +  [1000, 3000)   exons 11 [1000,1100) 14 [2500,2600)
#     row 2  TB1  gene 20  -  [20000, 24000) exons 21 [20000,20500) 22 [23000,24000)
#   group chrB
#     row 3  TC1  gene 30  -  [1000, 5000)   exons 31 [1000,2000) 32 [4000,5000)
#
#   windows        promoter          extended          search
#     TA1        [500, 1500)      [-1000, 7000)      [0, 10000)
#     TA2        [500, 1500)      [-1000, 5000)      [0, 8000)
#     TB1      [23500, 24500)    [18000, 26000)    [15000, 25000)
#     TC1       [4500, 5500)      [-1000, 7000)     [-4000, 6000)
#
# Gene 30 has NA as SYMBOL in the gene table.

default_windows <- c(500L, 2000L, 1000L, 5000L)

tiny_transcripts <- function() {
  data.frame(
    TXNAME = c("TA1", "TA2", "TB1", "TC1"),
    GENEID = c("10", "10", "20", "30"),
    chr = c("chrA", "chrA", "chrA", "chrB"),
    strand = c("+", "+", "-", "-"),
    start = c(1000L, 1000L, 20000L, 1000L),
    end = c(5000L, 3000L, 24000L, 5000L),
    txGroup = c("chrA", "chrA", "chrA", "chrB"),
    stringsAsFactors = FALSE
  )
}

tiny_exons <- function() {
  data.frame(
    EXONID = c("11", "12", "13", "14", "21", "22", "31", "32"),
    start = c(1000L, 1500L, 2000L, 2500L, 20000L, 23000L, 1000L, 4000L),
    end = c(1100L, 1600L, 2100L, 2600L, 20500L, 24000L, 2000L, 5000L),
    stringsAsFactors = FALSE
  )
}

tiny_exon_lists <- function() {
  list(c(0L, 1L, 2L), c(0L, 3L), c(4L, 5L), c(6L, 7L))
}

tiny_genes <- function() {
  data.frame(
    ENTREZID = c("10", "20", "30"),
    SYMBOL = c("G10", "G20", NA),
    GENETYPE = c("protein", "lncRNA", "protein"),
    stringsAsFactors = FALSE
  )
}

# Group table from the txGroup column: one row per run of equal values,
# 0-based inclusive row ranges.
groups_of <- function(tx) {
  g <- as.character(tx$txGroup)
  if (length(g) == 0L) {
    return(data.frame(group = character(), index1 = integer(),
                      index2 = integer(), stringsAsFactors = FALSE))
  }
  r <- rle(g)
  last <- cumsum(r$lengths) - 1L
  first <- last - r$lengths + 1L
  data.frame(group = r$values, index1 = as.integer(first),
             index2 = as.integer(last), stringsAsFactors = FALSE)
}

# The eight reference arguments as a named list. Any element can be
# overridden by name; the group table follows the transcripts unless given.
tiny_ref <- function(...) {
  over <- list(...)
  ref <- list(
    transcripts = tiny_transcripts(),
    groups = NULL,
    exons = tiny_exons(),
    exonLists = tiny_exon_lists(),
    genes = tiny_genes(),
    geneColumnNames = c("ENTREZID", "SYMBOL", "GENETYPE"),
    separators = c(",", ";"),
    regions = default_windows
  )
  for (nm in names(over)) ref[nm] <- list(over[[nm]])
  if (is.null(ref$groups)) ref$groups <- groups_of(ref$transcripts)
  ref
}

# A reference with one transcript "T1" of gene "10" in group "g".
# `exons` is a list of c(start, end) pairs, listed in the given order;
# `ids` their identifiers.
one_tx_ref <- function(start = 1000L, end = 5000L, strand = "+",
                       exons = list(c(1000L, 1100L), c(1500L, 1600L),
                                    c(2000L, 2100L)),
                       ids = c("11", "12", "13")[seq_along(exons)],
                       regions = default_windows, ...) {
  tx <- data.frame(TXNAME = "T1", GENEID = "10", chr = "g", strand = strand,
                   start = as.integer(start), end = as.integer(end),
                   txGroup = "g", stringsAsFactors = FALSE)
  ex <- data.frame(
    EXONID = as.character(ids),
    start = as.integer(vapply(exons, `[`, numeric(1), 1)),
    end = as.integer(vapply(exons, `[`, numeric(1), 2)),
    stringsAsFactors = FALSE
  )
  tiny_ref(transcripts = tx, exons = ex,
           exonLists = list(seq_along(exons) - 1L),
           genes = data.frame(ENTREZID = "10", SYMBOL = "G10",
                              stringsAsFactors = FALSE),
           geneColumnNames = c("ENTREZID", "SYMBOL"),
           regions = as.integer(regions), ...)
}

# Probe table in engine coordinates. A point probe has start == end.
loc_probes <- function(start, end = start, txGroup = "chrA",
                       ID = paste0("p", seq_along(start))) {
  n <- length(start)
  data.frame(ID = ID, chr = rep_len(as.character(txGroup), n),
             strand = rep_len("+", n), start = as.integer(start),
             end = as.integer(end), txGroup = rep_len(txGroup, n),
             stringsAsFactors = FALSE)
}

# Eight probes on the tiny reference: exon, inner intron, exon or flank,
# promoter (chrA, TA1/TA2); intron and promoter of TB1; nothing; TC1 (chrB).
tiny_probes <- function() {
  loc_probes(
    start = c(1050, 1200, 4000, 700, 22000, 24200, 12000, 3000),
    end = c(1070, 1220, 4010, 710, 22010, 24210, 12010, 3010),
    txGroup = c(rep("chrA", 7), "chrB")
  )
}

engine_opts <- function(style = 0, verbose = 0) list(c(style, verbose))

# The engine's entry point `entry` ("location", "alignment" or "scan") on
# the eight reference arguments of `ref`, as they are.
run_engine <- function(entry, input, ref, options) {
  Vantrel:::engine_call(entry, input, ref$transcripts, ref$groups, ref$exons, ref$exonLists,
                        ref$genes, ref$geneColumnNames, ref$separators, ref$regions, options)
}

run_loc <- function(probes, ref = tiny_ref(), style = 0, verbose = 0,
                    options = engine_opts(style, verbose)) {
  run_engine("location", probes, ref, options)
}

run_aln <- function(input, ref = tiny_ref(), style = 0, verbose = 0,
                    options = engine_opts(style, verbose),
                    exonLists = ref$exonLists) {
  ref$exonLists <- exonLists
  run_engine("alignment", input, ref, options)
}

# Run quietly and also return what was printed on the console.
with_output <- function(expr) {
  out <- utils::capture.output(value <- expr)
  list(value = value, output = out)
}

fixed_columns <- c("probename", "entrezid", "txname", "loctype", "locnum",
                   "start", "end")

# One result row as a named character vector.
result_row <- function(res, i) {
  vapply(res, function(col) col[[i]], character(1))
}

# Compare the named cells of row i with `want` (a named character vector;
# NA means R's missing string).
expect_cells <- function(res, i, want, label) {
  got <- result_row(res, i)[names(want)]
  expect_identical(got, want, label = label)
}

# The cells of a probe that was never written: empty strings everywhere but
# "probename".
unwritten_cells <- function(res) {
  setNames(rep("", length(res) - 1L), setdiff(names(res), "probename"))
}

# The cells of an "intragenic" row (gene columns stay empty).
intragenic_cells <- c(entrezid = NA_character_, txname = NA_character_,
                      loctype = "intragenic", locnum = NA_character_,
                      start = NA_character_, end = NA_character_)

# Files for the alignment mode -------------------------------------------

# Write `lines` joined by `eol`; `final_eol = FALSE` leaves the last line
# without a line ending. Bytes are written as given.
write_lines_file <- function(lines, eol = "\n", final_eol = TRUE,
                             path = tempfile("vantrel-")) {
  text <- paste(lines, collapse = eol)
  if (final_eol && length(lines) > 0L) text <- paste0(text, eol)
  con <- file(path, "wb")
  on.exit(close(con))
  writeBin(charToRaw(text), con)
  path
}

# A probe sequence file with one 20-base sequence after each header.
write_fasta <- function(names, eol = "\n", path = tempfile("vantrel-")) {
  lines <- as.vector(rbind(paste0(">", names),
                           rep("ACGTACGTACGTACGTACGT", length(names))))
  if (length(names) == 0L) lines <- character()
  write_lines_file(lines, eol = eol, path = path)
}

# The alignment input list. `fields` are the 0-based field numbers of the
# filter value, probe name, transcript name and position.
aln_input <- function(fasta, alignments, seps = "\t",
                      fields = c(filter = 3, probe = 0, transcript = 1,
                                 position = 2),
                      limit = 1, offset = 0) {
  Vantrel:::engine_alignment_input(fasta, alignments, seps,
                                   c(as.numeric(fields), limit, offset))
}

# Alignment lines in the default layout: probe, transcript, position,
# filter value, tab separated.
aln_lines <- function(probe, transcript, position, filter = 0) {
  paste(probe, transcript, position, filter, sep = "\t")
}

# Transcripts "T<gene>" of the given gene ids, one exon "x" each, all over
# [1000, 2000) of one group; `unused` transcripts of gene "9" lie far off.
# With ids that prefix one another ("1", "10", "1e") the byte order of the
# keys (gene id + type + number) is not the order of the ids alone.
prefix_gene_ref <- function(ids, unused = 0L) {
  names <- c(paste0("T", ids), sprintf("U%03d", seq_len(unused)))
  n <- length(names)
  starts <- c(rep(1000L, length(ids)), 100000L + 10000L * seq_len(unused))
  tx <- data.frame(TXNAME = names, GENEID = c(ids, rep("9", unused)), chr = "g",
                   strand = "+", start = starts, end = starts + 1000L, txGroup = "g",
                   stringsAsFactors = FALSE)
  ex <- data.frame(EXONID = "x", start = starts, end = starts + 1000L,
                   stringsAsFactors = FALSE)
  tiny_ref(transcripts = tx, exons = ex, exonLists = as.list(seq_len(n) - 1L),
           genes = data.frame(ENTREZID = unique(c(ids, "9")), stringsAsFactors = FALSE),
           geneColumnNames = "ENTREZID")
}

# Reduction fixtures ------------------------------------------------------

# A reference whose transcripts, in row order, give a point probe at `at`
# exactly the mappings listed in `rows` under the exon-intron style.
# `rows` has columns tx, gene, type ("exon", "gene", "promotor" or
# "extended"), locnum (exon identifier for "exon") and start, end (the
# transcript's coordinates, which must suit the type: the probe inside for
# "exon" and "gene", outside for the others). All transcripts form group "g".
mapping_ref <- function(rows, at = 10000L, promoter = 1000L, flank = 3000L,
                        genes = data.frame(ENTREZID = c("10", "20"),
                                           SYMBOL = c("G10", "G20"),
                                           stringsAsFactors = FALSE),
                        separators = c(",", ";")) {
  rows$locnum[is.na(rows$locnum)] <- ""
  inside <- rows$start <= at & at < rows$end
  after <- rows$start > at
  strand <- ifelse(after, "+", "-")
  tss <- ifelse(after, rows$start, rows$end)
  in_promoter <- tss - promoter <= at & at < tss + promoter
  in_flank <- rows$start - flank <= at & at < rows$end + flank
  ok <- switch_types(rows$type,
                     exon = inside, gene = inside,
                     promotor = !inside & in_promoter,
                     extended = !inside & !in_promoter & in_flank)
  if (!all(ok)) stop("mapping_ref: row(s) ", paste(which(!ok), collapse = ", "),
                     " cannot give the listed type")
  is_exon <- rows$type == "exon"
  exon_rows <- cumsum(is_exon) - 1L
  tx <- data.frame(TXNAME = rows$tx, GENEID = rows$gene, chr = "g",
                   strand = strand, start = as.integer(rows$start),
                   end = as.integer(rows$end), txGroup = "g",
                   stringsAsFactors = FALSE)
  tiny_ref(
    transcripts = tx,
    exons = data.frame(EXONID = rows$locnum[is_exon],
                       start = as.integer(rows$start[is_exon]),
                       end = as.integer(rows$end[is_exon]),
                       stringsAsFactors = FALSE),
    exonLists = lapply(seq_len(nrow(rows)), function(i) {
      if (is_exon[i]) exon_rows[i] else integer()
    }),
    genes = genes,
    geneColumnNames = c("ENTREZID", setdiff(names(genes), "ENTREZID")),
    separators = separators,
    regions = c(as.integer(promoter), as.integer(flank), 1000000L, 1000000L)
  )
}

switch_types <- function(type, ...) {
  by_type <- list(...)
  vapply(seq_along(type), function(i) by_type[[type[i]]][i], logical(1))
}

mapping_rows <- function(tx, gene, type, locnum = "", start = 9000L,
                         end = 11000L) {
  data.frame(tx = tx, gene = gene, type = type, locnum = locnum,
             start = as.integer(start), end = as.integer(end),
             stringsAsFactors = FALSE)
}

# The probe of a mapping_ref() run, in the result.
reduce_point <- function(ref, at = 10000L) {
  run_loc(loc_probes(at, txGroup = "g"), ref, style = 0)
}

# Write a probe file with `probes` and an alignment file with `lines`, then
# run the alignment entry point. `eol` and `final_eol` shape the alignment
# file; the remaining arguments go to aln_input().
run_aln_lines <- function(lines, probes, style = 0, ref = tiny_ref(),
                          eol = "\n", final_eol = TRUE, ...) {
  fasta <- write_fasta(probes)
  aln <- write_lines_file(lines, eol = eol, final_eol = final_eol)
  on.exit(unlink(c(fasta, aln)))
  run_aln(aln_input(fasta, aln, ...), ref, style = style)
}
