# Bad input, argument by argument, for both entry points and the exported
# functions. Every row runs in a child R process (robust_run() in
# helper-model.R), so a crash or a hang fails that row instead of taking the
# test run down; a row must end in an R error with a clear message or in the
# documented result, and the child must come back normally.

skip_if_not_installed("callr")

bad <- function(label, expr, pattern = NULL) {
  robust_row(label, substitute(expr), "error", pattern = pattern)
}
ok <- function(label, expr, check = TRUE) {
  robust_row(label, substitute(expr), "value", check = substitute(check))
}
ends <- function(label, expr) robust_row(label, substitute(expr), "either")

location_rows <- list(
  ok("the base case", loc(),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),

  # probes
  bad("probes NULL", loc(probes = NULL), "index out of bounds"),
  bad("probes a bare number", loc(probes = 1), "index out of bounds"),
  bad("probes without end", loc(probes = P[, -5]), "index out of bounds"),
  bad("probes without chr", loc(probes = P[, -2]), "index out of bounds"),
  bad("probe ID a factor", loc(probes = transform(P, ID = factor(ID))),
      "expecting a string vector"),
  bad("probe ID numeric", loc(probes = transform(P, ID = 1:3)),
      "expecting a string vector"),
  bad("probe start character", loc(probes = transform(P, start = as.character(start))),
      "not compatible"),
  bad("probe start a list column", {
    p <- P; p$start <- I(as.list(p$start)); loc(probes = p)
  }, "not compatible"),
  bad("probe txGroup a list column", {
    p <- P; p$txGroup <- I(as.list(p$txGroup)); loc(probes = p)
  }, "not compatible"),
  bad("probe columns of different lengths", loc(probes = ragged(P, "end", 2L)),
      "probes: column"),
  ok("probes with no rows", loc(probes = P[0, ]),
     length(value) == 8 && all(lengths(value) == 0)),
  ok("probes as a plain list", loc(probes = as.list(P)),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  ok("probe txGroup a factor", loc(probes = transform(P, txGroup = factor(txGroup))),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  ok("probe start NA keeps the end's call", loc(probes = transform(P, start = NA_integer_)),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  ok("probe start beyond 32 bits", loc(probes = transform(P, start = 3e9, end = 3e9 + 10)),
     all(value$loctype == "intragenic")),
  ok("probe start below -2^31", loc(probes = transform(P, start = -3e9)),
     length(value$loctype) == 3),
  ok("probe start after end", loc(probes = transform(P, start = end + 1000L)),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  ok("probe start double 150.9 truncated", loc(probes = transform(P, start = start + 0.9)),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  ok("duplicated probe column names", {
    p <- cbind(P, start = 5000L); loc(probes = p)
  }, length(value$loctype) == 3),
  ok("unknown group passes over that probe only",
     loc(probes = transform(P, txGroup = c("chrX", "chr1", "chr2"))),
     identical(value$loctype, c("", "intron;exon", "gene"))),

  # transcripts
  bad("transcripts NULL", loc(transcripts = NULL), "index out of bounds"),
  bad("transcripts without TXNAME", loc(transcripts = TX[, -1]), "index out of bounds"),
  bad("transcripts GENEID a factor", loc(transcripts = transform(TX, GENEID = factor(GENEID))),
      "expecting a string vector"),
  bad("transcripts TXNAME numeric", loc(transcripts = transform(TX, TXNAME = 1:3)),
      "expecting a string vector"),
  bad("transcripts start character", loc(transcripts = transform(TX, start = as.character(start))),
      "not compatible"),
  bad("transcripts strand a list column", {
    t <- TX; t$strand <- I(as.list(t$strand)); loc(transcripts = t)
  }, "not compatible"),
  bad("transcripts start NA", loc(transcripts = transform(TX, start = c(100L, NA, 50L))),
      "transcripts: row 2 has NA as start"),
  bad("transcripts end NA", loc(transcripts = transform(TX, end = c(NA, 900L, 200L))),
      "transcripts: row 1 has NA as end"),
  bad("transcripts start beyond 32 bits", loc(transcripts = transform(TX, start = c(100, 300, 3e9))),
      "transcripts: row 3 has NA as start"),
  bad("window beyond 32 bits", loc(transcripts = transform(TX, end = c(500L, .Machine$integer.max - 10L, 200L))),
      "transcripts: the windows of row 2 do not fit"),
  bad("window below -2^31", loc(transcripts = transform(TX, start = c(-.Machine$integer.max + 5L, 300L, 50L))),
      "transcripts: the windows of row 1 do not fit"),
  bad("transcripts columns of different lengths", loc(transcripts = ragged(TX, "end", 2L)),
      "transcripts: column"),
  ok("duplicated transcript start column: the first is used", {
    t <- cbind(TX, start = 0L); loc(transcripts = t)
  }, identical(value$start, c("100", "100;300", "50"))),
  ok("repeated TXNAME", loc(transcripts = transform(TX, TXNAME = "T")),
     identical(value$txname, c("T", "T;T", "T"))),
  bad("transcripts with no rows, groups pointing at rows", loc(transcripts = TX[0, ]),
      "groups: row 1"),
  ok("transcripts with no rows and no groups",
     loc(transcripts = TX[0, ], groups = GR[0, ], exonLists = list()),
     identical(value$loctype, c("", "", ""))),

  # groups
  bad("groups NULL", loc(groups = NULL), "index out of bounds"),
  bad("groups without index2", loc(groups = GR[, -3]), "index out of bounds"),
  bad("groups index1 character", loc(groups = transform(GR, index1 = c("0", "2"))),
      "not compatible"),
  bad("group range past the transcript table", loc(groups = transform(GR, index2 = c(1L, 5L))),
      "groups: row 2"),
  bad("group range starting below row 0", loc(groups = transform(GR, index1 = c(-1L, 2L))),
      "groups: row 1"),
  bad("group range of huge rows", loc(groups = transform(GR, index1 = c(0, 1e9), index2 = c(1, 2e9))),
      "groups: row 2"),
  bad("group range with index1 NA", loc(groups = transform(GR, index1 = c(NA, 2L))),
      "groups: row 1"),
  ends("group range with index2 NA", loc(groups = transform(GR, index2 = c(NA, 2L)))),
  ok("empty group (first after last)", loc(groups = transform(GR, index1 = c(5L, 2L), index2 = c(4L, 2L))),
     identical(value$loctype, c("intragenic", "intragenic", "gene"))),
  ok("repeated group name: the first row wins",
     loc(groups = rbind(GR, data.frame(group = "chr1", index1 = 2L, index2 = 2L))),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  bad("group range past the exon lists", loc(exonLists = EL[1:2]),
      "groups: row 2 .* exon lists have 2 elements"),

  # exons and exon lists
  bad("exons NULL", loc(exons = NULL), "index out of bounds"),
  bad("exons EXONID a factor", loc(exons = transform(EX, EXONID = factor(EXONID))),
      "expecting a string vector"),
  bad("exons start NA", loc(exons = transform(EX, start = c(100L, 400L, NA, 600L))),
      "exons: row 3 has NA as start"),
  bad("exons end beyond 32 bits", loc(exons = transform(EX, end = c(200, 500, 450, 3e9))),
      "exons: row 4 has NA as end"),
  bad("exons columns of different lengths", loc(exons = ragged(EX, "end", 3L)),
      "exons: column"),
  bad("exon list entry past the exon table", loc(exonLists = list(c(0L, 9L), 2:3, integer(0))),
      "exon lists: element 1 holds exon row 9, but the exon table has 4 rows"),
  bad("exon list entry negative", loc(exonLists = list(0:1, c(2L, -1L), integer(0))),
      "exon lists: element 2 holds exon row -1"),
  bad("exon list entry NA", loc(exonLists = list(0:1, c(2L, NA), integer(0))),
      "exon lists: element 2"),
  bad("exon list entry huge", loc(exonLists = list(c(0, 4e9), 2:3, integer(0))),
      "exon lists: element 1"),
  bad("exon list entry character", loc(exonLists = list("0", 2:3, integer(0))),
      "not compatible"),
  bad("exon list entry a list", loc(exonLists = list(list(0L), 2:3, integer(0))),
      "not compatible"),
  bad("exon lists NULL", loc(exonLists = NULL), "exon lists have 0 elements"),
  bad("exon lists a data frame", loc(exonLists = EX), "not compatible"),
  bad("exons with no rows, lists pointing at rows", loc(exons = EX[0, ]),
      "exon lists: element 1 holds exon row 0, but the exon table has 0 rows"),
  ok("duplicated exon start column: the first is used", {
    e <- cbind(EX, start = 0L); loc(exons = e, options = list(c(2, 0)))
  }, identical(value$locnum, c("e1", "e2;e3", ""))),
  ok("exon list entries as doubles", loc(exonLists = list(c(0, 1), c(2, 3), numeric(0))),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  ends("exon of length beyond 32 bits, exon-only style",
       loc(exons = transform(EX, start = c(-2000000000L, 400L, 300L, 600L),
                             end = c(2000000000L, 500L, 450L, 900L)),
           options = list(c(2, 0)))),

  # genes and gene column names
  bad("genes NULL", loc(genes = NULL), "index out of bounds"),
  bad("genes without ENTREZID", loc(genes = GE[, -1, drop = FALSE]), "index out of bounds"),
  bad("gene column name not in the gene table", loc(geneColumnNames = c("ENTREZID", "NOPE")),
      "index out of bounds"),
  bad("gene column names NA", loc(geneColumnNames = c("ENTREZID", NA)), "index out of bounds"),
  bad("gene column a list", {
    g <- GE; g$SYMBOL <- I(as.list(g$SYMBOL)); loc(genes = g)
  }, "not compatible"),
  bad("genes columns of different lengths", loc(genes = ragged(GE, "SYMBOL", 1L)),
      "genes: column"),
  ok("gene column names empty", loc(geneColumnNames = character(0)), length(value) == 7),
  ok("genes with no rows", loc(genes = GE[0, ]), identical(value$SYMBOL, c("NA", "NA;NA", "NA"))),
  ok("repeated ENTREZID: the first row is used",
     loc(genes = rbind(GE, data.frame(ENTREZID = "1", SYMBOL = "Z"))),
     identical(value$SYMBOL, c("A", "A;B", "C"))),
  ends("gene column names NULL", loc(geneColumnNames = NULL)),
  ok("ENTREZID a factor", loc(genes = transform(GE, ENTREZID = factor(ENTREZID))),
     identical(value$SYMBOL, c("A", "A;B", "C"))),
  ok("gene column named like a fixed column replaces it",
     loc(genes = transform(GE, txname = "G"), geneColumnNames = c("x", "txname")),
     length(value) == 7 && identical(value$txname, c("G", "G;G", "G"))),

  # separators
  bad("separators NULL", loc(separators = NULL), "separators: two are needed|not compatible"),
  bad("separators one", loc(separators = ","), "separators: two are needed; 1 given"),
  bad("separators empty", loc(separators = character(0)), "separators: two are needed; 0 given"),
  ends("separators a list of lists", loc(separators = list(list(","), ";"))),
  ok("separators numbers", loc(separators = c(1, 2)), identical(value$txname[2], "TA2TB")),
  ends("separators NA", loc(separators = c(NA, NA))),

  # region parameters
  bad("regions three values", loc(regionParams = 1:3),
      "region parameters: four values are needed .* 3 given"),
  bad("regions empty", loc(regionParams = integer(0)), "region parameters: four values are needed .* 0 given"),
  bad("regions NULL", loc(regionParams = NULL), "region parameters: four values are needed|not compatible"),
  bad("regions NA", loc(regionParams = c(1L, NA, 3L, 4L)), "region parameters: value 2 is NA"),
  bad("regions beyond 32 bits", loc(regionParams = c(1, 2, 3, 5e9)), "region parameters: value 4 is NA"),
  bad("regions character", loc(regionParams = c("1", "2", "3", "4")), "not compatible"),
  bad("regions pushing windows past 32 bits", loc(regionParams = c(0L, 0L, 0L, .Machine$integer.max)),
      "do not fit in 32-bit"),
  ok("regions negative", loc(regionParams = c(-5L, -5L, -5L, -5L)), length(value$loctype) == 3),
  ok("regions five values", loc(regionParams = 1:5), length(value$loctype) == 3),

  # options
  bad("options empty list", loc(options = list()), "options: the list is empty"),
  bad("options NULL", loc(options = NULL), "options: the list is empty"),
  bad("options one number", loc(options = list(0)), "options: the first element must hold two numbers"),
  bad("options no numbers", loc(options = list(numeric(0))), "options: the first element must hold two numbers.*it holds 0"),
  bad("options a list inside", loc(options = list(list(0, 0))), "not compatible"),
  bad("options not a list", loc(options = c(0, 0)), "options: the first element must hold two numbers"),
  bad("options character", loc(options = list(c("0", "0"))), "not compatible"),
  ok("options style NA", loc(options = list(c(NA, 0))), all(value$loctype == "")),
  ok("options style NaN", loc(options = list(c(NaN, 0))), all(value$loctype == "")),
  ok("options style Inf", loc(options = list(c(Inf, 0))), all(value$loctype == "")),
  ok("options style beyond 32 bits", loc(options = list(c(-3e10, 0))), all(value$loctype == "")),
  ok("options style 3", loc(options = list(c(3, 0))), all(value$loctype == "")),
  ok("options logical", loc(options = list(c(FALSE, FALSE))),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  bad("options unknown name", loc(options = list(c(0, 0), overlapp = TRUE)),
      'options: unknown option names: "overlapp"$'),
  bad("options unknown names beside known ones",
      loc(options = list(c(0, 0), overlap = TRUE, threds = 2L, Hits = TRUE)),
      'options: unknown option names: "threds", "Hits"$'),
  ok("options unnamed element beside named ones", loc(options = list(c(0, 0), TRUE, overlap = FALSE)),
     identical(value$loctype, c("exon", "intron;exon", "gene"))),
  bad("options overlap a number", loc(options = list(c(0, 0), overlap = 1)),
      "options: overlap must be TRUE or FALSE"),
  bad("options nearest two values", loc(options = list(c(0, 0), nearest = c(TRUE, TRUE))),
      "options: nearest must be TRUE or FALSE"),
  ok("options nearest with a style that runs nothing", loc(options = list(c(7, 0), nearest = TRUE)),
     all(is.na(value$distance_to_tss)) && all(is.na(value$nearest_gene))),
  ok("options overlap and nearest, probes with start after end",
     loc(probes = transform(P, start = end + 5L), options = list(c(0, 0), overlap = TRUE, nearest = TRUE)),
     all(value$loctype == "intragenic") && !anyNA(value$distance_to_tss)),
  ok("options nearest, empty transcript table",
     loc(transcripts = TX[0, ], groups = GR[0, ], exonLists = list(), options = list(c(0, 0), nearest = TRUE)),
     all(is.na(value$nearest_txname))),
  bad("options hits NA", loc(options = list(c(0, 0), hits = NA)), "options: hits must be TRUE or FALSE"),
  bad("options hits with records", loc(options = list(c(0, 0), hits = TRUE, records = TRUE)),
      "options: hits and records cannot be combined"),
  ok("options hits", loc(options = list(c(0, 0), hits = TRUE)),
     identical(as.character(value$loctype), c("exon", "intron", "exon", "gene"))),
  ok("options hits, no style run", loc(options = list(c(7, 0), hits = TRUE)),
     all(is.na(value$loctype)) && identical(value$probe, 1:3))
)

alignment_rows <- list(
  ok("the base case", aln(), identical(value$locnum, c("e1", "e3"))),
  bad("input NULL", aln(input = NULL), "alignment input|out of bounds"),
  bad("input empty list", aln(input = list()), "alignment input|out of bounds"),
  bad("input texts only", aln(input = IN[1]), "alignment input|out of bounds"),
  bad("input two texts", aln(input = list(IN[[1]][1:2], IN[[2]])),
      "alignment input: element 1 must hold five texts .*; it holds 2"),
  bad("input three texts", aln(input = list(IN[[1]][c(1, 2, 4)], IN[[2]])),
      "alignment input: element 1 must hold five texts .*; it holds 3"),
  ok("input unused slots NA, seventh number NA",
     aln(input = list(replace(IN[[1]], c(3, 5), NA), replace(IN[[2]], 7, NA))),
     identical(value$locnum, c("e1", "e3"))),
  ok("input six numbers", aln(input = list(IN[[1]], IN[[2]][1:6])),
     identical(value$locnum, c("e1", "e3"))),
  ok("input extra texts and numbers ignored", aln(input = list(c(IN[[1]], "x"), c(IN[[2]], 9, 9))),
     identical(value$locnum, c("e1", "e3"))),
  bad("input five numbers", aln(input = list(IN[[1]], c(1, 0, 2, 3, 1))),
      "alignment input: element 2 must hold seven numbers .*; it holds 5"),
  bad("input separators NA", aln(input = list(replace(IN[[1]], 4, NA), IN[[2]])),
      "alignment input: text 4 \\(field separators\\) is NA"),
  bad("input number NA", aln(input = list(IN[[1]], c(NA, 0, 2, 3, 1, 0))),
      "alignment input: number 1 is NA"),
  bad("input number NaN", aln(input = list(IN[[1]], c(1, 0, NaN, 3, 1, 0))),
      "alignment input: number 3 is"),
  bad("input number Inf", aln(input = list(IN[[1]], c(1, 0, 2, 3, Inf, 0))),
      "alignment input: number 5 is not finite"),
  bad("input number beyond 32 bits", aln(input = list(IN[[1]], c(1, 0, 2, 3, 1, 3e9))),
      "alignment input: number 6 is outside the integer range"),
  bad("input negative field", aln(input = list(IN[[1]], c(1, -1, 2, 3, 1, 0))),
      "alignment input: field number 2 is negative"),
  bad("input numbers as text", aln(input = list(IN[[1]], as.character(IN[[2]]))),
      "not compatible"),
  bad("probe file missing", aln(input = list(replace(IN[[1]], 1, tempfile()), IN[[2]])),
      "probe sequence file '.*': cannot open"),
  bad("alignment file missing", aln(input = list(replace(IN[[1]], 2, tempfile()), IN[[2]])),
      "alignment file '.*': cannot open"),
  bad("probe file a directory", aln(input = list(replace(IN[[1]], 1, tempdir()), IN[[2]])),
      "probe sequence file"),
  bad("alignment file a directory", aln(input = list(replace(IN[[1]], 2, tempdir()), IN[[2]])),
      "alignment file"),
  bad("file names NA", aln(input = list(c(NA, NA, "", "\t", ""), IN[[2]])), "text 1 \\(probe file\\) is NA"),
  bad("exon lists shorter than the transcripts", aln(exonLists = EL[1:2], groups = GR[1, ]),
      "exon lists: 2 elements for 3 transcripts"),
  ok("field number beyond every line", aln(input = list(IN[[1]], c(1, 0, 2, 1e9, 1, 0))),
     all(value$loctype == "intragenic")),
  ok("negative filter limit", aln(input = list(IN[[1]], c(1, 0, 2, 3, -5, 0))),
     all(value$loctype == "intragenic")),
  ok("starts beyond 32 bits are passed over", {
    f <- tempfile()
    writeLines(c("p1\t+\tTA\t-2147483000", "p2\t+\tTB\t-99999999999999999999"), f)
    aln(input = list(replace(IN[[1]], 2, f), c(1, 0, 2, 3, 1, 2147483647)))
  }, all(value$loctype == "intragenic")),
  ok("saturated position past 32 bits is passed over", {
    f <- tempfile()
    writeLines(c("p1\t+\tTA\t99999999999999999999", "p2\t+\tTB\t5"), f)
    aln(input = list(replace(IN[[1]], 2, f), IN[[2]]))
  }, identical(value$loctype, c("intragenic", "exon"))),
  ok("numbers with fractions truncate", aln(input = list(IN[[1]], c(1.9, 0.5, 2.2, 3.7, 1.5, -0.5))),
     identical(value$locnum, c("e1", "e3"))),
  ok("separators empty: whole line one field",
     aln(input = list(replace(IN[[1]], 4, ""), IN[[2]])), all(value$loctype == "intragenic")),
  bad("regions three values", aln(regionParams = 1:3), "region parameters"),
  bad("options empty", aln(options = list()), "options: the list is empty"),
  bad("separators one", aln(separators = ","), "separators: two are needed"),
  bad("exon list entry past the exon table", aln(exonLists = list(0:1, c(2L, 99L), integer(0))),
      "exon lists: element 2 holds exon row 99"),
  bad("options strand too short", aln(options = list(c(2, 0), hits = TRUE, strand = c(1, 1))),
      "options: strand must be 3 numbers"),
  bad("options strand mode unknown", aln(options = list(c(2, 0), hits = TRUE, strand = c(9, 1, -1))),
      "options: strand names no mode"),
  bad("options strand order without a second field",
      aln(options = list(c(2, 0), hits = TRUE, strand = c(3, 1, -1))), "options: strand names no mode"),
  bad("options mismatches NA", aln(options = list(c(2, 0), hits = TRUE, mismatches = c(1, NA))),
      "options: mismatches must be whole numbers"),
  bad("options probeLength text", aln(options = list(c(2, 0), probeLength = "20")),
      "options: probeLength must be one whole number"),
  bad("options probeLength below -1", aln(options = list(c(2, 0), probeLength = -2)),
      "options: probeLength must be one whole number"),
  ok("options facts from fields past the line's end",
     aln(options = list(c(2, 0), hits = TRUE, strand = c(3, 500, 900), mismatches = c(3, 1e6))),
     all(is.na(value$hit_strand)) && all(is.na(value$mismatches)) && identical(length(value$tx_pos), 2L)),
  ok("options probe length from the sequence", aln(options = list(c(2, 0), probeLength = -1)),
     identical(value$locnum, c("e1", "e3")))
)

exported_rows <- list(
  ok("annotateByLocation base case", annotateByLocation(PR, ANN), nrow(value) == 3),
  bad("annotateByLocation probes NULL", annotateByLocation(NULL, ANN), "`probes`"),
  bad("annotateByLocation probes without end", annotateByLocation(PR[, -5], ANN), "`probes`.*end"),
  bad("annotateByLocation probe start NA", annotateByLocation(transform(PR, start = NA), ANN), "`probes`"),
  bad("annotateByLocation probe start after end", annotateByLocation(transform(PR, start = end + 5L), ANN), "`probes`"),
  bad("annotateByLocation probe start not whole", annotateByLocation(transform(PR, start = start + 0.5), ANN), "`probes`"),
  bad("annotateByLocation probe start beyond 32 bits", annotateByLocation(transform(PR, end = 3e9), ANN), "`probes`"),
  bad("annotateByLocation probe start text", annotateByLocation(transform(PR, start = "x"), ANN), "`probes`"),
  ends("annotateByLocation duplicated probe columns", annotateByLocation(cbind(PR, start = 1L), ANN)),
  bad("annotateByLocation annotation a data frame", annotateByLocation(PR, PR), "`annotation`"),
  bad("annotateByLocation annotation NULL", annotateByLocation(PR, NULL), "`annotation`"),
  bad("annotateByLocation style unknown", annotateByLocation(PR, ANN, style = "exon"), "`style`"),
  bad("annotateByLocation style NA", annotateByLocation(PR, ANN, style = NA_character_), "`style`"),
  bad("annotateByLocation promoter negative", annotateByLocation(PR, ANN, promoter = -1), "`promoter`"),
  bad("annotateByLocation promoter beyond 32 bits", annotateByLocation(PR, ANN, promoter = 3e9), "`promoter`"),
  bad("annotateByLocation flank NA", annotateByLocation(PR, ANN, flank = NA), "`flank`"),
  bad("annotateByLocation upstream two values", annotateByLocation(PR, ANN, upstream = 1:2), "`upstream`"),
  bad("annotateByLocation downstream text", annotateByLocation(PR, ANN, downstream = "5"), "`downstream`"),
  bad("annotateByLocation separators one", annotateByLocation(PR, ANN, separators = ","), "`separators`"),
  bad("annotateByLocation separators NA", annotateByLocation(PR, ANN, separators = c(NA, ";")), "`separators`"),
  bad("annotateByLocation verbose NA", annotateByLocation(PR, ANN, verbose = NA), "`verbose`"),
  bad("annotateByLocation strandSpecific text", annotateByLocation(PR, ANN, strandSpecific = "yes"), "`strandSpecific`"),
  bad("annotateByLocation as unknown", annotateByLocation(PR, ANN, as = "list"), "`as`"),
  bad("annotateByLocation rule NA", annotateByLocation(PR, ANN, rule = NA_character_), "`rule`"),
  bad("annotateByLocation nearest text", annotateByLocation(PR, ANN, nearest = "yes"), "`nearest`"),
  bad("annotateByLocation regions a bare number", annotateByLocation(PR, ANN, regions = 1), "`regions`"),
  bad("annotateByLocation regions a set of text", annotateByLocation(PR, ANN, regions = list(a = c("x", "y"))),
      "`regions\\$a`"),
  bad("annotateByLocation regions start beyond 32 bits",
      annotateByLocation(PR, ANN, regions = list(a = data.frame(chr = "chr1", start = 1, end = 3e9))),
      "`regions\\$a`"),
  bad("annotateByLocation regions a list column",
      annotateByLocation(PR, ANN, regions = list(a = data.frame(chr = "chr1", start = I(list(1)), end = 5))),
      "`regions\\$a`"),
  ok("annotateByLocation regions with no rows",
     annotateByLocation(PR, ANN, regions = list(a = data.frame(chr = character(), start = integer(), end = integer()))),
     identical(value$a, rep(FALSE, 3)) && all(is.na(value$a_ids))),
  ok("annotateByLocation regions with NA names",
     annotateByLocation(PR, ANN, regions = list(a = data.frame(chr = PR$chr, start = PR$start, end = PR$end,
                                                               name = NA_character_))),
     all(value$a) && all(grepl(":", value$a_ids))),
  ok("annotateByLocation nearest on an unknown chromosome",
     suppressWarnings(annotateByLocation(transform(PR, chr = "chrZ"), ANN, nearest = TRUE)),
     is.integer(value$distance_to_tss) && all(is.na(value$distance_to_tss))),
  bad("plotLocations an unnamed list", plotLocations(list(1, 2)), "`x`"),
  bad("plotDistanceToTSS without distances", plotDistanceToTSS(PR), "nearest = TRUE"),
  bad("plotDistanceToTSS breaks NA", plotDistanceToTSS(data.frame(distance_to_tss = 1L), breaks = NA),
      "`breaks`"),
  ok("annotateByLocation zero probes", annotateByLocation(PR[0, ], ANN), nrow(value) == 0),
  ok("annotateByLocation probes on an unknown chromosome",
     suppressWarnings(annotateByLocation(transform(PR, chr = "chrZ"), ANN)),
     all(value$loctype == "intragenic")),
  bad("annotateByLocation corrupted annotation (exon list past the exon table)", {
    a <- ANN; a$exonLists[[1]] <- c(0L, 999L); annotateByLocation(PR, a)
  }, "exon"),
  bad("annotateByLocation corrupted annotation (transcripts dropped)", {
    a <- ANN; a$transcripts <- a$transcripts[0, ]; annotateByLocation(PR, a)
  }),

  bad("makeAnnotation transcripts NULL", makeAnnotation(NULL), "`transcripts`"),
  bad("makeAnnotation transcripts a vector", makeAnnotation(1:3), "`transcripts`"),
  bad("makeAnnotation transcripts without strand", makeAnnotation(data.frame(TXNAME = "a", GENEID = "g", chr = "c", start = 1, end = 5)),
      "`transcripts`"),
  bad("makeAnnotation transcript start NA", makeAnnotation(transform(PR[1, ], TXNAME = "a", GENEID = "g", start = NA)),
      "`transcripts`"),
  bad("makeAnnotation transcript end beyond 32 bits",
      makeAnnotation(data.frame(TXNAME = "a", GENEID = "g", chr = "c", strand = "+", start = 1, end = 3e9)),
      "`transcripts`"),
  bad("makeAnnotation exons naming no transcript",
      makeAnnotation(data.frame(TXNAME = "a", GENEID = "g", chr = "c", strand = "+", start = 1, end = 50),
                     exons = data.frame(TXNAME = "zz", start = 1, end = 5)), "`exons`"),
  bad("makeAnnotation zeroBased NA", makeAnnotation(ANN$transcripts, zeroBased = NA), "`zeroBased`"),
  bad("makeAnnotation genes a number",
      makeAnnotation(data.frame(TXNAME = "a", GENEID = "g", chr = "c", strand = "+", start = 1, end = 50),
                     exons = data.frame(TXNAME = "a", start = 1, end = 5), genes = 5), "`genes`"),

  ok("annotateByAlignment base case", annotateByAlignment(FA, ALN, ANN, format = "bowtie"), nrow(value) == 2),
  bad("annotateByAlignment probe file missing", annotateByAlignment(tempfile(), ALN, ANN, format = "bowtie"), "`probes`"),
  bad("annotateByAlignment alignment file missing", annotateByAlignment(FA, tempfile(), ANN, format = "bowtie"), "`alignments`"),
  bad("annotateByAlignment probes NA", annotateByAlignment(NA_character_, ALN, ANN, format = "bowtie"), "`probes`"),
  bad("annotateByAlignment probes two paths", annotateByAlignment(c(FA, FA), ALN, ANN, format = "bowtie"), "`probes`"),
  bad("annotateByAlignment format unknown", annotateByAlignment(FA, ALN, ANN, format = "nope"), "format"),
  bad("annotateByAlignment format a number", annotateByAlignment(FA, ALN, ANN, format = 3), "`format`"),
  bad("annotateByAlignment annotation wrong", annotateByAlignment(FA, ALN, list(), format = "bowtie"), "`annotation`"),
  bad("annotateByAlignment style unknown", annotateByAlignment(FA, ALN, ANN, format = "bowtie", style = "x"), "`style`"),
  ok("annotateByAlignment empty probe file", {
    f <- tempfile(); file.create(f); annotateByAlignment(f, ALN, ANN, format = "bowtie")
  }, is.data.frame(value) && nrow(value) == 0),
  ok("annotateByAlignment empty alignment file", {
    f <- tempfile(); file.create(f); annotateByAlignment(FA, f, ANN, format = "bowtie")
  }, is.data.frame(value) && all(value$loctype == "intragenic")),
  bad("annotateByAlignment separators one", annotateByAlignment(FA, ALN, ANN, format = "bowtie", separators = ";"), "`separators`"),

  bad("alignmentFormat preset unknown", alignmentFormat("nope"), "preset"),
  bad("alignmentFormat field 0", alignmentFormat(separators = "\t", probeField = 0, transcriptField = 2,
                                                 positionField = 3, filterField = 4, filterLimit = 1), "`probeField`"),
  bad("alignmentFormat field negative", alignmentFormat(separators = "\t", probeField = 1, transcriptField = -2,
                                                        positionField = 3, filterField = 4, filterLimit = 1), "`transcriptField`"),
  bad("alignmentFormat field NA", alignmentFormat(separators = "\t", probeField = 1, transcriptField = 2,
                                                  positionField = NA, filterField = 4, filterLimit = 1), "`positionField`"),
  bad("alignmentFormat field huge", alignmentFormat(separators = "\t", probeField = 1, transcriptField = 2,
                                                    positionField = 3, filterField = 3e9, filterLimit = 1), "`filterField`"),
  bad("alignmentFormat filter limit text", alignmentFormat(separators = "\t", probeField = 1, transcriptField = 2,
                                                           positionField = 3, filterField = 4, filterLimit = "1"), "`filterLimit`"),
  bad("alignmentFormat separators NULL in custom form", alignmentFormat(probeField = 1, transcriptField = 2,
                                                                       positionField = 3, filterField = 4, filterLimit = 1), "`separators`"),

  bad("readAnnotation file NULL", readAnnotation(NULL), "`file`"),
  bad("readAnnotation file missing", readAnnotation(tempfile(fileext = ".gtf")), "`file`|file"),
  bad("readAnnotation empty file", {
    f <- tempfile(fileext = ".gtf"); file.create(f); readAnnotation(f)
  }, "`file`"),
  bad("readAnnotation binary garbage", {
    f <- tempfile(fileext = ".gtf"); set.seed(1)
    writeBin(as.raw(sample(0:255, 4096, replace = TRUE)), f); readAnnotation(f)
  }),
  bad("alignProbes aligner unknown", alignProbes(FA, FA, aligner = "blat"), "`aligner`"),
  bad("alignProbes probes missing", alignProbes(tempfile(), FA), "`probes`"),
  bad("alignProbes mismatches negative", alignProbes(FA, FA, mismatches = -1), "`mismatches`")
)

test_that("a row that kills its child is reported as a crash, the others still run", {
  rows <- list(ok("fine before", loc(), TRUE),
               ok("dies", tools::pskill(Sys.getpid(), tools::SIGKILL), TRUE),
               bad("fine after", loc(options = list()), "options"))
  out <- robust_run(rows)
  expect_identical(vapply(out, `[[`, "", "status"), c("value", "crash", "error"))
})

test_that("the location entry point ends every bad input in an R error or its documented result", {
  robust_expect(location_rows, robust_run(location_rows))
})

test_that("the alignment entry point ends every bad input in an R error or its documented result", {
  robust_expect(alignment_rows, robust_run(alignment_rows))
})

test_that("the exported functions refuse bad arguments with messages naming them", {
  robust_expect(exported_rows, robust_run(exported_rows))
})
