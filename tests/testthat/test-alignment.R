# Alignment mode on the tiny reference (see helper-engine.R). Unless a test
# says otherwise, alignment lines are tab separated as probe, transcript,
# position, filter value; the filter limit is 1 and the offset 0, so a line
# at position p on transcript t gives the probe [txStart + p, txStart + p + 20].

mapped <- function(res) res$loctype != "" & res$loctype != "intragenic"

test_that("the three styles classify the same alignments", {
  lines <- c(aln_lines("a1", "TA1", 50, 0),
             aln_lines("a1", "TA2", 60, 1),
             aln_lines("a2", "TA1", 250, 0),
             aln_lines("a2", "TA1", 250, 2),
             aln_lines("a3", "TB1", 500, 0),
             aln_lines("a3", "TB1", -300, 0),
             aln_lines("a5", "TX9", 10, 0))
  probes <- paste0("a", 1:5)
  want <- list(
    "0" = list(
      c(entrezid = "10", txname = "TA1,TA2", loctype = "exon", locnum = "11",
        start = "1000", end = "5000", SYMBOL = "G10", GENETYPE = "protein"),
      c(entrezid = "10", txname = "TA1", loctype = "intron", locnum = "k",
        start = "1000", end = "5000"),
      c(entrezid = "20;20", txname = "TB1;TB1", loctype = "extended;intron",
        locnum = ";k", start = "20000;20000", end = "24000;24000",
        SYMBOL = "G20;G20", GENETYPE = "lncRNA;lncRNA"),
      c(intragenic_cells, SYMBOL = "", GENETYPE = ""),
      intragenic_cells
    ),
    "1" = list(
      c(entrezid = "10", txname = "TA1,TA2", loctype = "gene", locnum = ""),
      c(entrezid = "10", txname = "TA1", loctype = "gene", locnum = ""),
      c(entrezid = "20;20", txname = "TB1;TB1", loctype = "extended;gene",
        locnum = ";"),
      intragenic_cells,
      intragenic_cells
    ),
    "2" = list(
      c(entrezid = "10", txname = "TA1,TA2", loctype = "exon", locnum = "11"),
      c(entrezid = "10", txname = "TA1", loctype = "exon", locnum = "13"),
      c(entrezid = "20;20", txname = "TB1;TB1", loctype = "exon;extended",
        locnum = "22;"),
      intragenic_cells,
      intragenic_cells
    )
  )
  for (style in names(want)) {
    res <- run_aln_lines(lines, probes, style = as.numeric(style), limit = 2)
    expect_identical(res$probename, probes)
    for (i in seq_along(probes)) {
      expect_cells(res, i, want[[style]][[i]],
                   paste0("style ", style, ", probe ", probes[i]))
    }
  }
})

test_that("the exon lists given to the run decide the exon-only walk", {
  lines <- aln_lines("a1", "TB1", 100, 0)
  listed <- run_aln_lines(lines, "a1", style = 2)
  expect_identical(listed$locnum, "21")
  ref <- tiny_ref(exonLists = list(0:2, c(0L, 3L), c(5L, 4L), 6:7))
  reversed <- run_aln_lines(lines, "a1", style = 2, ref = ref)
  expect_identical(reversed$locnum, "22")
})

test_that("probe names come from header lines", {
  cases <- list(
    list(label = "names end at the first space; the first header wins",
         lines = c(">p1 first probe", "ACGT", ">p2", "ACGT", ">p1 again",
                   "ACGT", ">p3\tdesc more", ">p5 ", "  >p4", "p6", ">p7"),
         eol = "\n", final_eol = FALSE,
         names = c("p1", "p2", "p3\tdesc", "p5", "p7")),
    list(label = "bare > and > followed by a space give one empty name",
         lines = c(">", "ACGT", "> x", ">q"), eol = "\n", final_eol = TRUE,
         names = c("", "q")),
    list(label = "CRLF line ends are not part of the name",
         lines = c(">c1", "ACGT", ">c2 x", "ACGT", ">c3"), eol = "\r\n",
         final_eol = TRUE, names = c("c1", "c2", "c3")),
    list(label = "a carriage return inside a line is kept",
         lines = c(">r\rs", "ACGT"), eol = "\n", final_eol = TRUE,
         names = "r\rs"),
    list(label = "no header lines", lines = c("ACGT", "", "ACGT"),
         eol = "\n", final_eol = TRUE, names = character()),
    list(label = "empty file", lines = character(), eol = "\n",
         final_eol = TRUE, names = character())
  )
  aln <- write_lines_file(character())
  for (case in cases) {
    fasta <- write_lines_file(case$lines, eol = case$eol,
                              final_eol = case$final_eol)
    res <- run_aln(aln_input(fasta, aln))
    expect_identical(res$probename, case$names, label = case$label)
    expect_identical(unname(lengths(res)), rep(length(case$names), 9L),
                     label = case$label)
    unlink(fasta)
  }
  unlink(aln)
})

test_that("probes named in a CRLF probe file match alignment names", {
  fasta <- write_fasta(c("c1", "c2"), eol = "\r\n")
  aln <- write_lines_file(aln_lines(c("c2", "c1"), "TA1", c(50, 250)))
  res <- run_aln(aln_input(fasta, aln))
  expect_identical(res$loctype, c("intron", "exon"))
  unlink(c(fasta, aln))
})

test_that("result rows follow the probe file, not the alignment file", {
  lines <- aln_lines(c("c", "a", "c"), "TA1", c(50, 250, 50))
  res <- run_aln_lines(lines, c("b", "a", "c"))
  expect_identical(res$probename, c("b", "a", "c"))
  expect_identical(res$loctype, c("intragenic", "intron", "exon"))
  expect_identical(res$txname, c(NA, "TA1", "TA1,TA1"))
})

test_that("lines are cut into fields at every separator character", {
  cases <- list(
    list(label = "tab", seps = "\t", line = "a1\tTA1\t50\t0",
         fields = c(3, 0, 1, 2)),
    list(label = "either of two characters", seps = ",;",
         line = "a1;TA1,50;0", fields = c(3, 0, 1, 2)),
    list(label = "adjacent separators make an empty field", seps = "\t",
         line = "a1\t\tTA1\t50\t0", fields = c(4, 0, 2, 3)),
    list(label = "a leading separator makes an empty first field", seps = ",",
         line = ",a1,TA1,50,0", fields = c(4, 1, 2, 3)),
    list(label = "a trailing separator makes an empty last field", seps = ",",
         line = "a1,TA1,50,", fields = c(3, 0, 1, 2)),
    list(label = "characters special to regular expressions", seps = "|.",
         line = "a1|TA1.50|0", fields = c(3, 0, 1, 2)),
    list(label = "space, fields in any order", seps = " ",
         line = "x 0 y 50 TA1 a1", fields = c(1, 5, 4, 3)),
    list(label = "one field read twice", seps = "\t",
         line = "a1\tTA1\t0", fields = c(2, 0, 1, 2))
  )
  for (case in cases) {
    # the second line names an unknown transcript or is too short
    res <- run_aln_lines(c(case$line, aln_lines("zz", "TX9", 1)),
                         c("a1", "a2"), seps = case$seps,
                         fields = case$fields)
    expect_identical(res$loctype, c("exon", "intragenic"), label = case$label)
    expect_identical(res$locnum[1], "11", label = case$label)
  }
})

test_that("splitString and the stream's cutter follow one rule", {
  cases <- list(
    list(text = "a\tb\tc", seps = "\t"), list(text = "", seps = "\t"),
    list(text = "\t\t", seps = "\t"), list(text = "a,b;c", seps = ",;"),
    list(text = "no separator", seps = ""), list(text = ",lead,trail,", seps = ",")
  )
  set.seed(31)
  for (i in 1:200) {
    chars <- c("a", "b", "\t", ",", " ", ":", "|")
    cases[[length(cases) + 1L]] <- list(
      text = paste(sample(chars, sample(0:12, 1), replace = TRUE), collapse = ""),
      seps = paste(unique(sample(chars[3:7], sample(0:3, 1))), collapse = ""))
  }
  for (case in cases) {
    want <- model_split(case$text, case$seps)
    got <- Vantrel:::engine_cut_fields(case$text, case$seps)
    label <- encodeString(paste0(case$text, " / ", case$seps))
    expect_identical(got$split, want, label = label)
    expect_identical(got$cut, want, label = label)
  }
  expect_error(Vantrel:::engine_cut_fields(NA_character_, "\t"), "text: one text")
  expect_error(Vantrel:::engine_cut_fields("a", c("\t", ",")), "separators: one text")
})

test_that("an empty separator set leaves the whole line as one field", {
  res <- run_aln_lines("TA1", c("TA1", "x"), seps = "",
                       fields = c(0, 0, 0, 0))
  # filter and position read "TA1" as 0: the probe starts at 1000
  expect_identical(res$loctype, c("exon", "intragenic"))
  expect_identical(res$locnum[1], "11")
})

test_that("integer fields follow the decimal reading rules", {
  # filter field with limit 1 (or as given): is the line used?
  cases <- data.frame(
    label = c("zero", "one", "leading blanks and tab", "plus sign",
              "negative", "no digits", "digits then text", "zero then text",
              "empty field", "saturates high", "saturates low", "two signs",
              "blank then one"),
    filter = c("0", "1", " \t0", "+0", "-5", "abc", "1abc", "0x1", "",
               "99999999999", "-99999999999", "--1", " 1"),
    used = c(TRUE, FALSE, TRUE, TRUE, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE,
             TRUE, TRUE, FALSE),
    stringsAsFactors = FALSE
  )
  for (i in seq_len(nrow(cases))) {
    line <- paste("a1", "TA1", "50", cases$filter[i], sep = ",")
    res <- run_aln_lines(line, "a1", seps = ",")
    expect_identical(mapped(res), cases$used[i],
                     label = paste0(cases$label[i], " ('", cases$filter[i], "')"))
  }
})

test_that("the filter limit is a strict upper bound", {
  cases <- data.frame(
    limit = c(1, 1, 273, 273, 0, 0, -2, -2, 2.9),
    filter = c(0, 1, 272, 273, -1, 0, -3, -2, 2),
    used = c(TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, TRUE, FALSE, FALSE)
  )
  for (i in seq_len(nrow(cases))) {
    res <- run_aln_lines(aln_lines("a1", "TA1", 50, cases$filter[i]), "a1",
                         limit = cases$limit[i])
    expect_identical(mapped(res), cases$used[i],
                     label = paste("limit", cases$limit[i], "filter",
                                   cases$filter[i]))
  }
})

test_that("probe positions are position + transcript start - offset, 20 long", {
  # TA1 [1000, 5000) promoter [500, 1500), exon 11 [1000, 1100);
  # TB1 [20000, 24000) flank [18000, 26000)
  cases <- data.frame(
    label = c("end just reaches the span", "end just misses the span",
              "offset 1: end reaches", "offset 1: end misses",
              "offset 5: end reaches", "offset 5: end misses",
              "negative offset: end reaches", "negative offset: end misses",
              "leading blanks", "digits then text",
              "no digits read as 0, offset 21", "one, offset 21",
              "start at the last base", "start at the transcript end",
              "minus transcript: end reaches", "minus transcript: end misses",
              "position 1, offset 1: first exon", "position 101, offset 1: gap",
              "position 100, offset 1: last base of the first exon"),
    tx = c(rep("TA1", 14), "TB1", "TB1", rep("TA1", 3)),
    position = c("-20", "-21", "-19", "-20", "-15", "-16", "-23", "-24",
                 "  -20", "-20abc", "abc", "1", "3999", "4000", "-20", "-21",
                 "1", "101", "100"),
    offset = c(0, 0, 1, 1, 5, 5, -3, -3, 0, 0, 21, 21, 0, 0, 0, 0, 1, 1, 1),
    style = c(rep(1, 16), 0, 0, 0),
    want = c("gene", "promotor", "gene", "promotor", "gene", "promotor",
             "gene", "promotor", "gene", "gene", "promotor", "gene", "gene",
             "extended", "gene", "extended", "exon", "intron", "exon"),
    stringsAsFactors = FALSE
  )
  for (i in seq_len(nrow(cases))) {
    line <- paste("a1", cases$tx[i], cases$position[i], "0", sep = "\t")
    res <- run_aln_lines(line, "a1", style = cases$style[i],
                         offset = cases$offset[i])
    expect_identical(res$loctype, cases$want[i], label = cases$label[i])
  }
})

test_that("positions at the ends of the int range are passed over", {
  high <- one_tx_ref(start = 2147483000L, end = 2147483646L, exons = list(),
                     regions = c(0, 0, 0, 0))
  low <- one_tx_ref(start = -2147483000L, end = -2147482000L, exons = list(),
                    regions = c(0, 0, 0, 0))
  cases <- list(
    list(label = "start fits, start + 20 does not", ref = high,
         position = "640", want = "intragenic"),
    list(label = "start and end fit", ref = high, position = "620",
         want = "gene"),
    list(label = "huge position", ref = high, position = "99999999999",
         want = "intragenic"),
    list(label = "huge negative position", ref = low,
         position = "-99999999999", want = "intragenic"),
    list(label = "negative start that fits", ref = low, position = "10",
         want = "gene")
  )
  for (case in cases) {
    res <- run_aln_lines(aln_lines("a1", "T1", case$position), "a1",
                         style = 1, ref = case$ref)
    expect_identical(res$loctype, case$want, label = case$label)
  }
})

test_that("gene-level style: span first, the search window gates", {
  ref <- tiny_ref(regions = c(500L, 0L, 100L, 100L))
  # TA1: promoter [500, 1500), search window [900, 5100)
  cases <- data.frame(
    label = c("start in the promoter, end in the span",
              "promoter inside the search window",
              "promoter outside the search window"),
    position = c(-10, -90, -300),
    want = c("gene", "promotor", "intragenic"),
    stringsAsFactors = FALSE
  )
  for (i in seq_len(nrow(cases))) {
    res <- run_aln_lines(aln_lines("a1", "TA1", cases$position[i]), "a1",
                         style = 1, ref = ref)
    expect_identical(res$loctype, cases$want[i], label = cases$label[i])
  }
})

test_that("mappings collect per probe across lines and merge by key", {
  cases <- list(
    list(label = "the same alignment twice",
         lines = aln_lines(c("a1", "a1"), "TA1", 50),
         txname = "TA1,TA1", loctype = "exon"),
    list(label = "two transcripts of one gene, same exon, in file order",
         lines = aln_lines(c("a1", "a1"), c("TA2", "TA1"), c(60, 50)),
         txname = "TA2,TA1", loctype = "exon"),
    list(label = "interleaved with other probes",
         lines = aln_lines(c("a1", "a2", "a1", "a2", "a1"),
                           c("TB1", "TA1", "TA1", "TA1", "TA2"),
                           c(100, 250, 50, 50, 60)),
         txname = "TA1,TA2;TB1", loctype = "exon;exon"),
    list(label = "inner introns of one gene share one key",
         lines = aln_lines(c("a1", "a1"), c("TA1", "TA1"), c(250, 600)),
         txname = "TA1,TA1", loctype = "intron")
  )
  for (case in cases) {
    res <- run_aln_lines(case$lines, c("a1", "a2"))
    expect_identical(res$txname[1], case$txname, label = case$label)
    expect_identical(res$loctype[1], case$loctype, label = case$label)
  }
})

test_that("keys are in byte order when gene ids prefix one another, for few or many hits", {
  ids <- c("2", "1", "1e", "10", "100")
  # the keys "1exonx", "10exonx", "1eexonx", ... in byte order
  want <- "100;10;1e;1;2"
  cases <- list(
    list(label = "more hits than transcripts", unused = 0L, repeats = 3L),
    list(label = "fewer hits than transcripts", unused = 40L, repeats = 1L)
  )
  for (case in cases) {
    ref <- prefix_gene_ref(ids, case$unused)
    tx <- rep(paste0("T", ids), case$repeats)
    lines <- c(aln_lines("a1", tx, 10), aln_lines("a2", rev(tx), 10))
    for (style in 0:2) {
      res <- run_aln_lines(lines, c("a1", "a2"), style = style, ref = ref)
      label <- paste(case$label, "style", style)
      expect_identical(res$entrezid, rep(want, 2), label = label)
    }
  }
})

test_that("a repeated transcript name means its first row", {
  tx <- tiny_transcripts()
  tx$TXNAME[2] <- "TA1"
  res <- run_aln_lines(aln_lines("a1", "TA1", 2500), "a1",
                       ref = tiny_ref(transcripts = tx))
  # row 0 [1000, 5000): 3500 is past every exon; row 1 would give "extended"
  expect_identical(res$loctype, "exon")
  expect_identical(res$end, "5000")
})

test_that("unknown probes on usable lines are skipped and named once", {
  lines <- c(aln_lines("a1", "TA1", 50),
             aln_lines("zz", "TA1", 50),
             aln_lines("a2", "TA1", 250),
             aln_lines("zz", "TA2", 10),
             aln_lines("yy", "TB1", 500),
             aln_lines("qq", "TX9", 1),
             aln_lines("ww", "TA1", 1, 5),
             aln_lines("a1", "TA2", 60))
  for (style in 0:2) {
    label <- paste("style", style)
    run <- with_output(run_aln_lines(lines, c("a1", "a2", "a3"), style = style))
    res <- run$value
    expect_identical(res$loctype[3], "intragenic", label = label)
    expect_identical(res$txname[1:2], c("TA1,TA2", "TA1"), label = label)
    expect_identical(sort(run$output),
                     c("yy: probe not found!", "zz: probe not found!"),
                     label = label)
  }
})

test_that("empty lines and line endings", {
  body <- aln_lines(c("a1", "a2"), "TA1", c(50, 250))
  want <- c("exon", "intron")
  cases <- list(
    list(label = "plain", lines = body, eol = "\n", final_eol = TRUE),
    list(label = "no line feed after the last line", lines = body,
         eol = "\n", final_eol = FALSE),
    list(label = "empty lines before, between and after",
         lines = c("", body[1], "", "", body[2], "", ""), eol = "\n",
         final_eol = TRUE),
    list(label = "CRLF", lines = body, eol = "\r\n", final_eol = TRUE),
    list(label = "CRLF with empty lines, no final line end",
         lines = c("", body[1], "", body[2]), eol = "\r\n", final_eol = FALSE),
    list(label = "CRLF with empty lines at the end",
         lines = c(body, "", ""), eol = "\r\n", final_eol = TRUE)
  )
  for (case in cases) {
    res <- run_aln_lines(case$lines, c("a1", "a2"), eol = case$eol,
                         final_eol = case$final_eol)
    expect_identical(res$loctype, want, label = case$label)
  }
  # with the transcript in the last field, a kept carriage return would
  # make every name unknown
  last <- paste("a1", "50", "0", "TA1", sep = "\t")
  for (final_eol in c(TRUE, FALSE)) {
    res <- run_aln_lines(c(last, last), "a1", eol = "\r\n",
                         final_eol = final_eol,
                         fields = c(2, 0, 3, 1))
    expect_identical(res$txname, "TA1,TA1",
                     label = paste("CRLF, transcript last, final eol", final_eol))
  }
})

test_that("lines too short for the configured fields are passed over", {
  lines <- c("@SQ\tSN:TA1\tLN:4000",
             "a1\tTA1",
             "a1\tTA1\t50",
             "a2",
             aln_lines("a2", "TA1", 250))
  res <- run_aln_lines(lines, c("a1", "a2"))
  expect_identical(res$loctype, c("intragenic", "intron"))
})

test_that("field numbers are truncated toward zero", {
  res <- run_aln_lines(aln_lines("a1", "TA1", 50), "a1",
                       fields = c(3.9, -0.5, 1.99, 2.5))
  expect_identical(res$loctype, "exon")
})

test_that("no probes, or no alignments", {
  empty <- run_aln_lines(character(), character())
  expect_identical(names(empty), c(fixed_columns, "SYMBOL", "GENETYPE"))
  expect_identical(unname(lengths(empty)), rep(0L, 9L))
  none <- run_aln_lines(character(), c("a1", "a2"))
  for (i in 1:2) expect_cells(none, i, intragenic_cells, paste("probe", i))
})

test_that("the stream on worker threads gives the one-thread result", {
  set.seed(2718)
  case <- random_alignment_case()
  on.exit(unlink(c(case$fasta, case$file)))
  input <- aln_input(case$fasta, case$file)
  run <- function(style, hits, threads, block) {
    opts <- list(c(style, 0), hits = hits, report = TRUE, commentPrefix = "#",
                 threads = threads, threadBlock = block)
    run_aln(input, case$ref, options = opts)
  }
  # Blocks of one line, of a few lines (cut anywhere in a probe's run) and
  # of the whole file.
  cases <- expand.grid(style = 0:2, hits = c(FALSE, TRUE), threads = c(2L, 3L, 8L),
                       block = c(1, 97, 1e6))
  want <- list()
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    key <- paste(cs$style, cs$hits)
    if (is.null(want[[key]])) want[[key]] <- run(cs$style, cs$hits, 1L, 1e6)
    got <- run(cs$style, cs$hits, cs$threads, cs$block)
    expect_identical(got, want[[key]], label = paste(names(cs), cs, collapse = " "))
  }
  # Lines longer than the reader's buffer are gathered apart from the rest
  # of a block; their endings (CRLF, a carriage return of their own) must
  # read the same.
  long <- strrep("x", 1.5 * 2^20)
  lines <- c(aln_lines("p1", "T1", 10), paste0(aln_lines("p2", "T2", 20), "\t", long, "\r"),
             paste0(aln_lines("p3", "T1\r", 30)), paste0(aln_lines("p2", "T3", 5), "\t", long),
             aln_lines("p4", "T2", 40))
  file <- write_lines_file(lines)
  on.exit(unlink(file), add = TRUE)
  long_input <- aln_input(case$fasta, file)
  one <- run_aln(long_input, case$ref, options = list(c(0, 0), hits = TRUE, report = TRUE))
  for (block in c(4096, 2^20))
    expect_identical(run_aln(long_input, case$ref, options = list(c(0, 0), hits = TRUE,
                                                                   report = TRUE, threads = 2L,
                                                                   threadBlock = block)),
                     one, label = paste("long lines, block", block))
  expect_identical(attr(one, "report")$alignmentLines, 5)

  # The case holds what the merge must keep in order.
  report <- attr(want[["0 FALSE"]], "report")
  expect_gt(report$alignmentLines, 0)
  expect_length(report$unknownProbes, 5L)
  expect_length(report$unknownTranscripts, 5L)
})

test_that("the probe file read on worker threads gives the one-thread probes", {
  set.seed(577)
  fa <- hard_probe_fasta_lines(2000L)
  fasta <- write_lines_file(fa$lines, final_eol = FALSE)
  ref <- random_window_ref(c(25, 15))
  tx <- sample(ref$transcripts$TXNAME, 3000, replace = TRUE)
  aln <- write_lines_file(paste(sample(fa$names, 3000, replace = TRUE), tx,
                                sample(0:4000, 3000, replace = TRUE), 0, sep = "\t"))
  on.exit(unlink(c(fasta, aln)))
  input <- aln_input(fasta, aln)
  run <- function(threads, block, length = -1L, hits = FALSE)
    run_aln(input, ref, options = list(c(0, 0), threads = threads, threadBlock = block,
                                       probeLength = length, hits = hits))
  one <- run(1L, 1e6)
  expect_identical(one$probename, fa$names)
  expect_identical(run(1L, 1e6, 20L)$probename, fa$names)
  # Stretches of a few lines (cut anywhere: in a name, a sequence, a CRLF)
  # and of a few stretches in all; each probe's own length decides its end.
  for (block in c(1024, 4099, 20000)) for (threads in c(2L, 3L, 8L)) {
    label <- paste("block", block, "threads", threads)
    expect_identical(run(threads, block), one, label = label)
    expect_identical(run(threads, block, hits = TRUE), run(1L, 1e6, hits = TRUE), label = label)
  }
  # A fault is reported at its line, as on one thread: a NUL byte, a byte
  # that is not UTF-8.
  bad <- fa$lines
  at <- max(grep("^>", bad)) - 3L
  bad[at] <- ">bad\001name"
  faults <- list(list(byte = 0L, msg = sprintf("line %d: the probe name holds a NUL byte", at)),
                 list(byte = 0xffL, msg = sprintf(paste0("line %d: the probe name is not valid ",
                                                         "UTF-8: \"bad\\xffname\""), at)))
  for (fault in faults) {
    bad_file <- write_lines_file(bad, final_eol = FALSE)
    on.exit(unlink(bad_file), add = TRUE)
    con <- file(bad_file, "r+b")
    raw <- readBin(con, "raw", file.size(bad_file))
    raw[raw == as.raw(1)] <- as.raw(fault$byte)
    seek(con, 0, rw = "write")
    writeBin(raw, con)
    close(con)
    bad_input <- aln_input(bad_file, aln)
    expect_error(run_aln(bad_input, ref, options = list(c(0, 0))), fault$msg, fixed = TRUE)
    expect_error(run_aln(bad_input, ref, options = list(c(0, 0), threads = 3L, threadBlock = 1024)),
                 fault$msg, fixed = TRUE)
  }
})

test_that("probes with many hits sorted on worker threads give the one-thread rows", {
  # Enough hits for the lists to be sorted apart, and lists longer than 32
  # (sorted another way), with and without the per-hit facts.
  set.seed(1618)
  case <- random_alignment_case(n_probes = 40L, n_lines = 30000L)
  on.exit(unlink(c(case$fasta, case$file)))
  input <- aln_input(case$fasta, case$file)
  for (style in 0:2) for (hits in c(FALSE, TRUE)) {
    run <- function(threads) run_aln(input, case$ref, options = list(
      c(style, 0), hits = hits, report = TRUE, commentPrefix = "#", threads = threads,
      threadBlock = 8192))
    want <- run(1L)
    for (threads in c(2L, 5L))
      expect_identical(run(threads), want, label = paste("style", style, "hits", hits, threads))
  }
})

test_that("many probes sharing hit lists reduced on worker threads give the one-thread rows", {
  # Thousands of probes whose lists repeat a few dozen patterns, so that the
  # distinct lists found apart must be matched up again; some probes' lines
  # are out of order, some probes have none.
  set.seed(4242)
  ref <- random_window_ref(c(25, 15))
  patterns <- lapply(1:30, function(k) {
    m <- sample(1:4, 1)
    list(tx = sample(ref$transcripts$TXNAME, m, replace = TRUE), pos = sample(0:4000, m))
  })
  probes <- sprintf("s%d", 1:6000)
  pick <- sample(30, 6000, replace = TRUE)
  lines <- unlist(Map(function(p, k) paste(p, patterns[[k]]$tx, patterns[[k]]$pos, 0, sep = "\t"),
                      probes, pick))
  lines <- lines[!grepl("^s(7|13)[0-9]\t", lines)]
  moved <- sample(length(lines), length(lines) %/% 20L)
  lines[moved] <- lines[sample(moved)]
  fasta <- write_fasta(probes)
  aln <- write_lines_file(lines)
  on.exit(unlink(c(fasta, aln)))
  input <- aln_input(fasta, aln)
  for (style in 0:2) for (hits in c(FALSE, TRUE)) {
    run <- function(threads) run_aln(input, ref, options = list(c(style, 0), hits = hits,
                                                                 threads = threads))
    want <- run(1L)
    for (threads in c(2L, 3L, 8L))
      expect_identical(run(threads), want, label = paste("style", style, "hits", hits, threads))
  }
})

test_that("threads are checked, and records runs stay on one thread", {
  set.seed(31)
  case <- random_alignment_case(20L, 100L)
  on.exit(unlink(c(case$fasta, case$file)))
  input <- aln_input(case$fasta, case$file)
  for (bad in list(0L, 1025L, 1.5, NA_real_, "2"))
    expect_error(run_aln(input, case$ref, options = list(c(0, 0), threads = bad)),
                 "threads must be a whole number")
  expect_error(run_aln(input, case$ref, options = list(c(0, 0), threadBlock = 0)),
               "threadBlock must be")
  records <- function(threads)
    with_output(run_aln(input, case$ref, options = list(c(0, 0), records = TRUE,
                                                         threads = threads)))$value
  expect_identical(records(4L), records(1L))
})
