# Errors of a run: Rcpp's conversion messages (matched case-insensitively),
# the engine's own checks (matched by their stable first words), and the
# order in which faults are found.

tx_with <- function(...) {
  tx <- tiny_transcripts()
  over <- list(...)
  for (nm in names(over)) tx[[nm]] <- over[[nm]]
  tx
}

drop_col <- function(df, col) df[setdiff(names(df), col)]

# A data frame whose columns differ in length (R itself never makes one).
ragged <- function(df, col, n) {
  cols <- as.list(df)
  cols[[col]] <- cols[[col]][seq_len(n)]
  structure(cols, class = "data.frame", row.names = seq_len(nrow(df)))
}

expect_run_error <- function(case) {
  if (isTRUE(case$fixed)) {
    expect_error(case$run(), case$pattern, fixed = TRUE, label = case$label)
  } else {
    expect_error(case$run(), case$pattern, ignore.case = TRUE,
                 label = case$label)
  }
}

loc_with <- function(probes = tiny_probes(), options = engine_opts(), ...) {
  force(probes)
  ref <- tiny_ref(...)
  function() run_loc(probes, ref, options = options)
}

conversion_cases <- list(
  list(label = "transcripts without TXNAME",
       run = loc_with(transcripts = drop_col(tiny_transcripts(), "TXNAME")),
       pattern = "index out of bounds.*TXNAME"),
  list(label = "transcripts without strand",
       run = loc_with(transcripts = drop_col(tiny_transcripts(), "strand")),
       pattern = "index out of bounds.*strand"),
  list(label = "transcripts without txGroup (held, never used)",
       run = loc_with(transcripts = drop_col(tiny_transcripts(), "txGroup")),
       pattern = "index out of bounds.*txGroup"),
  list(label = "GENEID as factor",
       run = loc_with(transcripts = tx_with(GENEID = factor(c(10, 10, 20, 30)))),
       pattern = "expecting a string vector"),
  list(label = "TXNAME as numbers",
       run = loc_with(transcripts = tx_with(TXNAME = 1:4)),
       pattern = "expecting a string vector"),
  list(label = "strand as a list column",
       run = loc_with(transcripts = tx_with(strand = I(as.list(c("+", "+", "-", "-"))))),
       pattern = "not compatible with STRSXP"),
  list(label = "start as text",
       run = loc_with(transcripts = tx_with(start = c("1000", "1000", "20000", "1000"))),
       pattern = "not compatible with requested type"),
  list(label = "groups without index2",
       run = loc_with(groups = data.frame(group = c("chrA", "chrB"), index1 = c(0L, 3L))),
       pattern = "index out of bounds.*index2"),
  list(label = "group index as text",
       run = loc_with(groups = data.frame(group = c("chrA", "chrB"),
                                          index1 = c("0", "3"), index2 = c(2L, 3L))),
       pattern = "not compatible with requested type"),
  list(label = "EXONID as factor",
       run = loc_with(exons = transform(tiny_exons(), EXONID = factor(EXONID))),
       pattern = "expecting a string vector"),
  list(label = "exons without end",
       run = loc_with(exons = drop_col(tiny_exons(), "end")),
       pattern = "index out of bounds.*end"),
  list(label = "exon list element as text",
       run = loc_with(exonLists = list(0:2, c("0", "3"), 4:5, 6:7)),
       pattern = "not compatible with requested type"),
  list(label = "exon list element as a list",
       run = loc_with(exonLists = list(0:2, list(0L, 3L), 4:5, 6:7)),
       pattern = "not compatible with requested type"),
  list(label = "genes without ENTREZID",
       run = loc_with(genes = drop_col(tiny_genes(), "ENTREZID")),
       pattern = "index out of bounds.*ENTREZID"),
  list(label = "gene column name that names no column",
       run = loc_with(geneColumnNames = c("ENTREZID", "SYMBOL", "NOPE")),
       pattern = "index out of bounds.*NOPE"),
  list(label = "gene column names as a list",
       run = loc_with(geneColumnNames = list("ENTREZID", "SYMBOL")),
       pattern = "not compatible with STRSXP"),
  list(label = "separators as a list",
       run = loc_with(separators = list(",", ";")),
       pattern = "not compatible with STRSXP"),
  list(label = "region parameters as text",
       run = loc_with(regions = c("1", "2", "3", "4")),
       pattern = "not compatible with requested type"),
  list(label = "probes without chr (held, never used)",
       run = loc_with(probes = drop_col(tiny_probes(), "chr")),
       pattern = "index out of bounds.*chr"),
  list(label = "probe ID as factor",
       run = loc_with(probes = transform(tiny_probes(), ID = factor(ID))),
       pattern = "expecting a string vector"),
  list(label = "probe start as text",
       run = loc_with(probes = transform(tiny_probes(), start = as.character(start))),
       pattern = "not compatible with requested type"),
  list(label = "probe txGroup as a list column",
       run = loc_with(probes = within(tiny_probes(), txGroup <- I(as.list(txGroup)))),
       pattern = "not compatible with STRSXP"),
  list(label = "options holding text",
       run = loc_with(options = list(c("0", "1"))),
       pattern = "not compatible with requested type"),
  list(label = "options holding a list",
       run = loc_with(options = list(list(0, 1))),
       pattern = "not compatible with requested type")
)

test_that("conversion faults give Rcpp's messages", {
  for (case in conversion_cases) expect_run_error(case)
})

check_cases <- list(
  list(label = "empty options", run = loc_with(options = list()),
       pattern = "options: the list is empty"),
  list(label = "options with one value",
       run = loc_with(options = list(1)),
       pattern = "options: the first element must hold two numbers (mappingStyle, verbose); it holds 1"),
  list(label = "options with no value",
       run = loc_with(options = list(numeric())),
       pattern = "options: the first element must hold two numbers (mappingStyle, verbose); it holds 0"),
  list(label = "options as a plain vector: its first element is one number",
       run = loc_with(options = c(1, 0)),
       pattern = "options: the first element must hold two numbers"),
  list(label = "three region parameters",
       run = loc_with(regions = c(1L, 2L, 3L)),
       pattern = "region parameters: four values are needed (promoter, extension, upstream, downstream); 3 given"),
  list(label = "no region parameters", run = loc_with(regions = integer()),
       pattern = "region parameters: four values are needed (promoter, extension, upstream, downstream); 0 given"),
  list(label = "an NA region parameter",
       run = loc_with(regions = c(500L, NA, 1000L, 5000L)),
       pattern = "region parameters: value 2 is NA"),
  list(label = "one separator", run = loc_with(separators = ","),
       pattern = "separators: two are needed; 1 given"),
  list(label = "no separators", run = loc_with(separators = character()),
       pattern = "separators: two are needed; 0 given"),
  list(label = "NA transcript start",
       run = loc_with(transcripts = tx_with(start = c(1000L, NA, 20000L, 1000L))),
       pattern = "transcripts: row 2 has NA as start"),
  list(label = "NA transcript end",
       run = loc_with(transcripts = tx_with(end = c(5000L, 3000L, 24000L, NA))),
       pattern = "transcripts: row 4 has NA as end"),
  list(label = "NA exon start",
       run = loc_with(exons = transform(tiny_exons(), start = replace(start, 3, NA))),
       pattern = "exons: row 3 has NA as start"),
  list(label = "NA exon end",
       run = loc_with(exons = transform(tiny_exons(), end = replace(end, 8, NA))),
       pattern = "exons: row 8 has NA as end"),
  list(label = "flank overflows above",
       run = loc_with(transcripts = tx_with(end = c(5000L, .Machine$integer.max - 100L,
                                                    24000L, 5000L))),
       pattern = "transcripts: the windows of row 2 do not fit in 32-bit integers"),
  list(label = "reach overflows below",
       run = loc_with(transcripts = tx_with(start = c(1000L, 1000L, 20000L,
                                                      -.Machine$integer.max + 10L))),
       pattern = "transcripts: the windows of row 4 do not fit in 32-bit integers"),
  list(label = "promoter overflows",
       run = loc_with(regions = c(.Machine$integer.max - 10L, 0L, 0L, 0L)),
       pattern = "transcripts: the windows of row 1 do not fit in 32-bit integers"),
  list(label = "exon row one past the table",
       run = loc_with(exonLists = list(0:2, c(0L, 8L), 4:5, 6:7)),
       pattern = "exon lists: element 2 holds exon row 8, but the exon table has 8 rows (exon rows count from 0)"),
  list(label = "negative exon row",
       run = loc_with(exonLists = list(0:2, c(0L, 3L), 4:5, c(-1L, 7L))),
       pattern = "exon lists: element 4 holds exon row -1, but the exon table has 8 rows"),
  list(label = "NA exon row",
       run = loc_with(exonLists = list(0:2, c(0L, 3L), c(4L, NA), 6:7)),
       pattern = "exon lists: element 3 holds exon row"),
  list(label = "group beyond the transcript table",
       run = loc_with(groups = data.frame(group = c("chrA", "chrB"),
                                          index1 = c(0L, 3L), index2 = c(2L, 9L))),
       pattern = "groups: row 2 (\"chrB\") spans transcript rows 3 to 9, but the transcript table has 4 rows"),
  list(label = "group starting below row 0",
       run = loc_with(groups = data.frame(group = c("chrA", "chrB"),
                                          index1 = c(-1L, 3L), index2 = c(2L, 3L))),
       pattern = "groups: row 1 (\"chrA\") spans transcript rows -1 to 2, but the transcript table has 4 rows"),
  list(label = "group beyond the exon lists",
       run = loc_with(exonLists = tiny_exon_lists()[1:3]),
       pattern = "groups: row 2 (\"chrB\") spans transcript rows 3 to 3, but the exon lists have 3 elements"),
  list(label = "ragged transcript table",
       run = loc_with(transcripts = ragged(tiny_transcripts(), "start", 3L)),
       pattern = "transcripts: column"),
  list(label = "ragged exon table",
       run = loc_with(exons = ragged(tiny_exons(), "EXONID", 7L)),
       pattern = "exons: column"),
  list(label = "ragged gene table",
       run = loc_with(genes = ragged(tiny_genes(), "SYMBOL", 2L)),
       pattern = "genes: column"),
  list(label = "ragged probe table",
       run = loc_with(probes = ragged(tiny_probes(), "end", 5L)),
       pattern = "probes: column")
)

test_that("the engine rejects what it cannot index, naming the argument", {
  for (case in check_cases) {
    case$fixed <- TRUE
    expect_run_error(case)
  }
})

test_that("the first faulty step decides the message", {
  no_txname <- drop_col(tiny_transcripts(), "TXNAME")
  cases <- list(
    list(label = "options before the reference",
         run = loc_with(options = list(), transcripts = no_txname),
         pattern = "options: the list is empty", fixed = TRUE),
    list(label = "argument conversion before transcript columns",
         run = loc_with(regions = c("a", "b", "c", "d"), transcripts = no_txname),
         pattern = "not compatible with requested type"),
    list(label = "separators converted before transcript columns",
         run = loc_with(separators = list(",", ";"), transcripts = no_txname),
         pattern = "not compatible with STRSXP"),
    list(label = "strand read before TXNAME",
         run = loc_with(transcripts = transform(no_txname, strand = I(as.list(strand)))),
         pattern = "not compatible with STRSXP"),
    list(label = "transcripts before exons",
         run = loc_with(transcripts = tx_with(GENEID = factor(c(1, 1, 2, 3))),
                        exons = drop_col(tiny_exons(), "EXONID")),
         pattern = "expecting a string vector"),
    list(label = "exon table before exon lists",
         run = loc_with(exons = drop_col(tiny_exons(), "EXONID"),
                        exonLists = list("a", "b", "c", "d")),
         pattern = "index out of bounds.*EXONID"),
    list(label = "exon lists before groups",
         run = loc_with(exonLists = list("a", "b", "c", "d"),
                        groups = data.frame(group = "chrA", index2 = 2L)),
         pattern = "not compatible with requested type"),
    list(label = "groups before genes",
         run = loc_with(groups = data.frame(index1 = 0L, index2 = 2L),
                        genes = drop_col(tiny_genes(), "ENTREZID")),
         pattern = "index out of bounds.*group"),
    list(label = "ENTREZID before the extra gene columns",
         run = loc_with(genes = drop_col(tiny_genes(), "ENTREZID"),
                        geneColumnNames = c("ENTREZID", "NOPE")),
         pattern = "index out of bounds.*ENTREZID"),
    list(label = "reference before probes",
         run = loc_with(transcripts = no_txname,
                        probes = drop_col(tiny_probes(), "ID")),
         pattern = "index out of bounds.*TXNAME"),
    list(label = "probe strand read before ID",
         run = loc_with(probes = drop_col(transform(tiny_probes(), ID = factor(ID)),
                                          "strand")),
         pattern = "index out of bounds.*strand")
  )
  for (case in cases) expect_run_error(case)
})

test_that("alignment input faults are errors naming the element", {
  fasta <- write_fasta(c("a1", "a2"))
  aln <- write_lines_file(aln_lines("a1", "TA1", 50))
  good <- aln_input(fasta, aln)
  with_numbers <- function(k, value) {
    input <- good
    input[[2]][k] <- value
    input
  }
  nul_fasta <- tempfile("vantrel-")
  writeBin(c(charToRaw(">a1\nACGT\n>a"), as.raw(0), charToRaw("b\nACGT\n")),
           nul_fasta)
  missing_file <- file.path(tempdir(), "no-such-dir", "none.txt")
  aln_case <- function(label, input, pattern, ref = tiny_ref()) {
    list(label = label, run = function() run_aln(input, ref),
         pattern = pattern, fixed = TRUE)
  }
  # no group addresses the transcript that lacks an exon list
  short_lists <- tiny_ref(exonLists = tiny_exon_lists()[1:3],
                          groups = groups_of(tiny_transcripts())[1, ])
  cases <- list(
    aln_case("two texts", list(good[[1]][1:2], good[[2]]),
             "alignment input: element 1 must hold five texts (probe file, alignment file, unused, field separators, unused); it holds 2"),
    aln_case("five numbers", list(good[[1]], good[[2]][1:5]),
             "alignment input: element 2 must hold seven numbers (the seventh unused); it holds 5"),
    aln_case("NA field number", with_numbers(3, NA),
             "alignment input: number 3 is NA"),
    aln_case("infinite limit", with_numbers(5, Inf),
             "alignment input: number 5 is not finite"),
    aln_case("NaN offset", with_numbers(6, NaN),
             "alignment input: number 6 is "),
    aln_case("field number beyond int", with_numbers(1, 3e9),
             "alignment input: number 1 is outside the integer range"),
    aln_case("offset beyond int", with_numbers(6, -3e9),
             "alignment input: number 6 is outside the integer range"),
    aln_case("negative probe field", with_numbers(2, -1),
             "alignment input: field number 2 is negative"),
    aln_case("negative position field", with_numbers(4, -3),
             "alignment input: field number 4 is negative"),
    aln_case("exon lists shorter than the transcripts", good,
             "exon lists: 3 elements for 4 transcripts; every transcript needs one",
             ref = short_lists),
    aln_case("missing probe file", aln_input(missing_file, aln),
             paste0("probe sequence file '", missing_file, "': cannot open: ")),
    aln_case("probe file is a directory", aln_input(tempdir(), aln),
             paste0("probe sequence file '", tempdir(), "': ")),
    aln_case("missing alignment file", aln_input(fasta, missing_file),
             paste0("alignment file '", missing_file, "': cannot open: ")),
    aln_case("alignment file is a directory", aln_input(fasta, tempdir()),
             paste0("alignment file '", tempdir(), "': ")),
    aln_case("NUL byte in a probe name", aln_input(nul_fasta, aln),
             paste0("probe sequence file '", nul_fasta,
                    "': line 3: the probe name holds a NUL byte"))
  )
  for (case in cases) expect_run_error(case)
  unlink(c(fasta, aln, nul_fasta))
})
