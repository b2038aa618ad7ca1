# readAnnotation()'s own GTF/GFF3 reader: the object it builds against the
# rtracklayer road it replaced, attribute parsing in both dialects, and what
# it says about bad files and about the lines it passes over.

test_that("the reader builds the very object that rtracklayer's import and the R conversion built", {
  skip_if_not_installed("rtracklayer")
  escaped <- c(
    gtf_exon('gene_name "A%3BB"; exon_id "E%2C1";'),
    gtf_exon('gene_name "A%3BB"; exon_id "E2";', 300, 400),
    gtf_exon('gene_name "x;y"; tag "basic"; tag "CCDS"; exon_number "1";', 500, 600, "T2"))
  unquoted <- c(gff_line("exon", 100, 200, "-", "gene_id G1; transcript_id T1; exon_number 2;"),
                gff_line("exon", 300, 400, "-", "gene_id G1; transcript_id T1; exon_number 1"))
  gff3_escaped <- c(
    gff_line("gene", 100, 900, "+", "ID=g%3B1;Name=a%2Cb;gene_id=G%3B1"),
    gff_line("mRNA", 100, 900, "+", "ID=t%3B1;Parent=g%3B1"),
    gff_line("exon", 100, 200, "+", "Parent=t%3B1;exon_number=1"),
    gff_line("exon", 700, 900, "+", "Parent=t%3B1;exon_number=2"))
  files <- list(
    "shipped GTF, gzipped" = shipped_gtf(),
    "yeast GTF, transcript lines and exon_number only" = yeast_file("transcripts.gtf"),
    "GTF of two genes, exon_id on one" = write_gff(tiny_gtf()),
    "the same gzipped with CRLF line ends" = write_gff(tiny_gtf(), ".gtf.gz", eol = "\r\n"),
    "GTF with URL escapes, ';' in quotes, repeated tags" = write_gff(escaped),
    "GTF with unquoted values, last ';' missing" = write_gff(unquoted),
    "GFF3 gene -> mRNA -> exon, two parents, no transcript_id" = write_gff(chain_gff3(), ".gff3"),
    "GFF3 in Ensembl's layout, gzipped" = write_gff(tiny_gff3(), ".gff3.gz"),
    "GFF3 with URL-escaped IDs and Parents" = write_gff(gff3_escaped, ".gff3")
  )
  for (label in names(files)) {
    expect_identical(read_quietly(files[[label]]), oracle_annotation(files[[label]]), label = label)
  }
})

test_that("GTF attribute values are read quoted or not, with ';' in quotes, repeats and escapes", {
  # label, attributes after gene_id and transcript_id, SYMBOL (NA: no such
  # column), EXONID
  cases <- list(
    list("quoted", 'gene_name "A"; exon_id "E1";', "A", "E1"),
    list("unquoted", "gene_name A; exon_id E1;", "A", "E1"),
    list("';' inside quotes", 'gene_name "A;B"; exon_id "E;1";', "A;B", "E;1"),
    list("repeated tag around the ones used", 'tag "basic"; gene_name "A"; tag "CCDS"; exon_id "E1";',
         "A", "E1"),
    list("URL escapes", 'gene_name "A%3BB"; exon_id "E%201";', "A;B", "E 1"),
    list("no last ';', loose spaces", '  gene_name   "A" ;exon_id "E1"', "A", "E1"),
    list("exon_number when exon_id is missing", 'exon_number "3";', NA, "T1.3"),
    list("neither: numbered from the 5' end", "", NA, "T1.1")
  )
  for (case in cases) {
    ann <- read_quietly(write_gff(gtf_exon(case[[2]])))
    expect_identical(ann$exons$EXONID, case[[4]], label = case[[1]])
    if (is.na(case[[3]])) {
      expect_false("SYMBOL" %in% names(ann$genes), label = case[[1]])
    } else {
      expect_identical(ann$genes$SYMBOL, case[[3]], label = case[[1]])
    }
    expect_identical(ann$transcripts$TXNAME, "T1", label = case[[1]])
    expect_identical(ann$transcripts$GENEID, "G1", label = case[[1]])
  }
})

test_that("attributes the annotation does not use change nothing", {
  plain <- tiny_gtf()
  noisy <- sub("(\t[^\t]*)$", '\\1 transcript_name "x;1"; tag "basic"; level 2; ccds_id "C%3B1";',
               plain[-1])
  noisy <- c(plain[1], sub('gene_id "G1";', 'havana_gene "OTT"; gene_id "G1";', noisy, fixed = TRUE))
  a <- read_quietly(write_gff(plain))
  b <- read_quietly(write_gff(noisy))
  expect_identical(unclass(b)[names(b) != "source"], unclass(a)[names(a) != "source"])
  expect_identical(names(a$genes), c("ENTREZID", "SYMBOL", "GENETYPE"))
})

test_that("GFF3 Parent chains give transcripts, their genes and exons shared by several", {
  ann <- read_quietly(write_gff(chain_gff3(), ".gff3"))
  tx <- ann$transcripts
  expect_setequal(tx$TXNAME, c("T1", "T2", "nc1"))
  row <- match(c("T1", "T2", "nc1"), tx$TXNAME)
  # An mRNA's gene is its Parent, named by the gene's gene_id; a ncRNA
  # without a parent is its own gene.
  expect_identical(tx$GENEID[row], c("G1", "G1", "nc1"))
  expect_identical(tx$start[row], c(100L, 100L, 3000L))
  expect_identical(tx$end[row], c(900L, 600L, 3400L))  # last bases
  expect_identical(tx$chr[row], c("chrX", "chrX", "chrY"))
  ids <- exon_ids_by_tx(ann)
  expect_identical(ids[c("T1", "T2", "nc1")],
                   list(T1 = c("X1", "X2"), T2 = c("X1", "T2.2"), nc1 = "nc1.1"))
  # The gene's Name is its symbol, not the transcript's.
  expect_identical(ann$genes$SYMBOL[match("G1", ann$genes$ENTREZID)], "SYM1")
  expect_identical(ann$genes$GENETYPE[match("G1", ann$genes$ENTREZID)], "protein_coding")
})

test_that("a bad line is an error naming the file and the line", {
  good <- tiny_gtf()  # line 1 a comment, lines 2-8 features
  with_line <- function(k, text) {
    good[k] <- text
    good
  }
  fields <- strsplit(good[4], "\t")[[1]]
  edit <- function(j, value) {
    f <- fields
    f[j] <- value
    paste(f, collapse = "\t")
  }
  gff3 <- chain_gff3()
  gff3[6] <- sub("Parent=transcript:T1", "Parent=transcript:T9", gff3[6], fixed = TRUE)
  # label, lines, file ending, line number, message after "line N: "
  cases <- list(
    list("eight fields", with_line(4, paste(fields[1:8], collapse = "\t")), ".gtf", 4,
         "has 8 tab-separated fields; a feature line has 9"),
    list("one field", with_line(6, "chr1 src exon 1 2"), ".gtf", 6, "has 1 tab-separated field;"),
    list("ten fields", with_line(4, paste(c(fields, "extra"), collapse = "\t")), ".gtf", 4,
         "has more than 9 tab-separated fields"),
    list("start not a number", with_line(4, edit(4, "1e5")), ".gtf", 4,
         "start (field 4) must be a whole number from 1 to 2147483646; it is '1e5'"),
    list("start 0", with_line(4, edit(4, "0")), ".gtf", 4, "start (field 4) must be a whole number"),
    list("end not a number", with_line(4, edit(5, "")), ".gtf", 4,
         "end (field 5) must be a whole number from 1 to 2147483646; it is ''"),
    list("end too large", with_line(4, edit(5, "3000000000")), ".gtf", 4, "end (field 5) must be"),
    list("start after end", with_line(4, edit(4, "250")), ".gtf", 4,
         "start 250 is after end 200 (positions are 1-based and closed)"),
    list("unknown strand", with_line(4, edit(7, "plus")), ".gtf", 4,
         "strand (field 7) must be +, -, . or ?; it is 'plus'"),
    list("no sequence name", with_line(4, edit(1, "")), ".gtf", 4, "has no sequence name"),
    list("counted through comments in a gzipped CRLF file", c(good[1:3], "#x", "", with_line(4, edit(4, "x"))[4]),
         ".gtf.gz", 6, "start (field 4) must be"),
    list("GFF3 exon whose transcript never appears", gff3, ".gff3", 6,
         "the exon's Parent 'transcript:T9' is the ID of no feature of the file")
  )
  for (case in cases) {
    f <- write_gff(case[[2]], case[[3]], eol = if (grepl("CRLF", case[[1]])) "\r\n" else "\n")
    msg <- paste0("`file` ", basename(f), ", line ", case[[4]], ": ", case[[5]])
    expect_error(readAnnotation(f), msg, fixed = TRUE, label = case[[1]])
    # The message says all: R prints no call of the engine before it.
    expect_null(conditionCall(tryCatch(readAnnotation(f), error = identity)), label = case[[1]])
  }
})

test_that("a file without usable exons, or not a text, is an error naming the file", {
  gz_cut <- write_gff(rep(tiny_gtf()[-1], 2000), ".gtf.gz")
  bytes <- readBin(gz_cut, "raw", file.size(gz_cut))
  writeBin(bytes[seq_len(length(bytes) %/% 2)], gz_cut)
  nul <- tempfile(fileext = ".gtf")
  writeBin(c(charToRaw(gtf_exon()), as.raw(0), charToRaw("\n")), nul)
  cases <- list(
    list("comments only", write_gff(c("#a", "#b")), "holds no GTF features"),
    list("no exon lines", write_gff(tiny_gtf()[1:2]), "holds no exon features with a transcript_id attribute"),
    list("exons without transcript_id",
         write_gff(gff_line("exon", 1, 2, "+", 'gene_id "G1";')),
         "holds no exon features with a transcript_id attribute"),
    list("GFF3 without Parent", write_gff(gff_line("exon", 1, 2, "+", "ID=e1"), ".gff3"),
         "has no Parent attributes"),
    list("GFF3 read as GTF-less", write_gff("##gff-version 3", ".gff3"), "holds no GFF3 features"),
    list("gzip stream cut short", gz_cut, "is cut short: the gzip data end inside a member"),
    list("NUL byte", nul, "holds a NUL byte")
  )
  for (case in cases) {
    expect_error(readAnnotation(case[[2]]), paste0("`file` ", basename(case[[2]])), fixed = TRUE,
                 label = case[[1]])
    expect_error(readAnnotation(case[[2]]), case[[3]], fixed = TRUE, label = case[[1]])
    expect_null(conditionCall(tryCatch(readAnnotation(case[[2]]), error = identity)),
                label = case[[1]])
  }
})

test_that("lines passed over on purpose give one message that counts them", {
  fasta <- c(chain_gff3(), "##FASTA", ">chrX", "ACGTACGT", "ACGT")
  plain <- c(gtf_exon('exon_id "E1";'), gtf_exon('exon_id "E2";', 300, 400))
  cases <- list(
    # CDS lines are read (coding bounds); other feature types are not.
    list("GTF with a CDS line and a comment", write_gff(tiny_gtf()),
         "passed over 1 line: 1 comment or blank line"),
    list("GFF3 with a FASTA section", write_gff(fasta, ".gff3"),
         "passed over 5 lines: 1 comment or blank line; 4 lines from the FASTA section on"),
    list("a UTR line per exon and blank lines", write_gff(c(rbind(plain, sub("\texon\t", "\tUTR\t", plain)), "", " ")),
         "passed over 4 lines: 2 feature lines of types not used (UTR 2); 2 comment or blank lines")
  )
  for (case in cases) {
    seen <- messages_of(readAnnotation(case[[2]]))
    expect_length(seen, 1L)
    expect_identical(seen, paste0("`file` ", basename(case[[2]]), ": ", case[[3]]), label = case[[1]])
  }
  expect_length(messages_of(readAnnotation(write_gff(plain))), 0L)
})

test_that("randomly damaged files end in an annotation or an R error naming the file, the same each time", {
  # Where rtracklayer is installed, every damaged file that reads is also
  # read the old way, and the two objects must be identical.
  oracle <- requireNamespace("rtracklayer", quietly = TRUE)
  set.seed(1717)
  sources <- list(gtf = tiny_gtf(), gff3 = chain_gff3())
  outcome <- function(f) {
    tryCatch(suppressMessages(readAnnotation(f)), error = function(e) conditionMessage(e))
  }
  for (i in seq_len(300)) {
    fmt <- names(sources)[1L + i %% 2L]
    lines <- sources[[fmt]]
    for (j in seq_len(sample.int(3L, 1L))) lines <- mutate_lines(lines)
    f <- write_gff(lines, paste0(".", fmt, if (i %% 3L == 0L) ".gz" else ""))
    first <- outcome(f)
    label <- paste0("mutant ", i, " (", fmt, ")")
    if (is.character(first)) {
      expect_match(first, "^`(file|transcripts|exons|genes)`", label = label)
    } else {
      expect_s3_class(first, "vantrel_annotation")
      if (oracle) expect_identical(first, suppressWarnings(oracle_annotation(f)), label = label)
    }
    expect_identical(outcome(f), first, label = label)
    unlink(f)
  }
})

test_that("a transcript id at two chromosomes or strands is two transcripts, never one", {
  gff3_two <- c(
    gff_line("mRNA", 1000, 2000, "+", "ID=m1;Parent=g1;transcript_id=t1"),
    gff_line("exon", 1000, 2000, "+", "Parent=m1"),
    gff_line("mRNA", 500, 600, "+", "ID=m2;Parent=g1;transcript_id=t1", seqid = "chr2"),
    gff_line("exon", 500, 600, "+", "Parent=m2", seqid = "chr2"))
  cases <- list(
    list("GTF, two chromosomes", ".gtf",
         c(gtf_exon(tx = "t1", start = 1000, end = 2000),
           sub("^chr1", "chr2", gtf_exon(tx = "t1", start = 500, end = 600))),
         c("t1", "t1@chr2:+"), c("chr1", "chr2"), c(1000, 500), c(2000, 600)),
    list("GTF, two strands", ".gtf",
         c(gtf_exon(tx = "t1", start = 1000, end = 2000),
           sub("\t+\t", "\t-\t", gtf_exon(tx = "t1", start = 500, end = 600), fixed = TRUE)),
         c("t1", "t1@chr1:-"), c("chr1", "chr1"), c(1000, 500), c(2000, 600)),
    list("GTF, transcript lines at each place", ".gtf",
         c(gff_line("transcript", 900, 2100, "+", 'gene_id "G1"; transcript_id "t1";', seqid = "chr2"),
           gtf_exon(tx = "t1", start = 1000, end = 2000),
           sub("^chr1", "chr2", gtf_exon(tx = "t1", start = 1000, end = 2000))),
         c("t1@chr1:+", "t1"), c("chr1", "chr2"), c(1000, 900), c(2000, 2100)),
    list("GFF3, one transcript_id on two chromosomes", ".gff3", gff3_two,
         c("t1", "t1@chr2:+"), c("chr1", "chr2"), c(1000, 500), c(2000, 600))
  )
  for (case in cases) {
    ann <- read_quietly(write_gff(case[[3]], case[[2]]))
    tx <- ann$transcripts[order(ann$transcripts$chr, ann$transcripts$TXNAME), ]
    expect_identical(tx$TXNAME, case[[4]], label = case[[1]])
    expect_identical(tx$chr, case[[5]], label = case[[1]])
    expect_identical(tx$start, as.integer(case[[6]]), label = case[[1]])
    expect_identical(tx$end, as.integer(case[[7]]), label = case[[1]])
  }
  # Between the two places nothing is annotated.
  ann <- read_quietly(write_gff(cases[[1]][[3]]))
  probes <- data.frame(ID = c("p1", "p2", "p3"), chr = c("chr1", "chr2", "chr2"), strand = "+",
                       start = c(1500L, 550L, 1500L), end = c(1510L, 560L, 1510L))
  res <- as.data.frame(annotateByLocation(probes, ann))
  expect_identical(res$loctype[match(c("p1", "p2"), res$probename)], c("exon", "exon"))
  expect_false(any(res$loctype[res$probename == "p3"] == "exon"))
  expect_identical(res$txname[match(c("p1", "p2"), res$probename)], c("t1", "t1@chr2:+"))
  # Tables with a repeated name are refused, naming both places.
  expect_error(makeAnnotation(
    data.frame(TXNAME = c("t1", "t1"), GENEID = "g", chr = c("chr1", "chr2"), strand = "+",
               start = c(1000L, 500L), end = c(2000L, 600L)),
    data.frame(TXNAME = "t1", start = 1000L, end = 2000L)),
    "t1 is both at chr1:1000-2000 (+) and at chr2:500-600 (+)", fixed = TRUE)
})

test_that("attribute faults are errors naming the line, or counted when a line is passed over", {
  gff3 <- chain_gff3()
  cases <- list(
    list("GTF %00 in a value", c(gtf_exon(), gtf_exon(tx = "T%002")), ".gtf", 2,
         "an attribute value holds a NUL byte (%00)"),
    list("GFF3 %00 in an ID", replace(gff3, 5, sub("exon_id=X1", "exon_id=X%001", gff3[5])), ".gff3", 5,
         "the exon_id attribute holds a NUL byte (%00)"),
    list("GTF unbalanced quote", c(gtf_exon(), 'chr1\tsrc\texon\t1\t2\t.\t+\t.\tgene_id "G1; transcript_id "T1";'),
         ".gtf", 2, "the attributes (field 9) hold an unbalanced double quote")
  )
  for (case in cases) {
    f <- write_gff(case[[2]], case[[3]])
    msg <- paste0("`file` ", basename(f), ", line ", case[[4]], ": ", case[[5]])
    expect_error(readAnnotation(f), msg, fixed = TRUE, label = case[[1]])
    # The message says all: R prints no call of the engine before it.
    expect_null(conditionCall(tryCatch(readAnnotation(f), error = identity)), label = case[[1]])
  }
  f <- write_gff(c(gtf_exon(), gff_line("exon", 1, 2, "+", 'gene_id "G1";')))
  expect_identical(messages_of(readAnnotation(f)),
                   paste0("`file` ", basename(f), ": passed over 1 line: 1 exon line naming no ",
                          "transcript (no transcript_id)"))
})

test_that("escaped quotes, non-ASCII ids and '>' seqids are read as written", {
  gtf <- c(gtf_exon(tx = 't\\"q'), gtf_exon(tx = "t\u00e9", start = 300, end = 400))
  ann <- read_quietly(write_gff(enc2utf8(gtf)))
  expect_setequal(ann$transcripts$TXNAME, c('t"q', "t\u00e9"))
  expect_true(all(validUTF8(ann$transcripts$TXNAME)))
  probes <- data.frame(ID = "p", chr = "chr1", strand = "+", start = 350L, end = 360L)
  expect_match(as.data.frame(annotateByLocation(probes, ann))$txname, "t\u00e9", fixed = TRUE)
  gff3 <- c(gff_line("mRNA", 100, 900, "+", "ID=m1", seqid = ">odd"),
            gff_line("exon", 100, 200, "+", "Parent=m1", seqid = ">odd"),
            "##FASTA", ">odd", "ACGT")
  ann <- read_quietly(write_gff(gff3, ".gff3"))
  expect_identical(ann$transcripts$chr, ">odd")
})

test_that("failing reads leak neither file descriptors nor memory", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not(dir.exists("/proc/self/fd"))
  bad <- write_gff(c(rep(gtf_exon(), 20000), gtf_exon(tx = "T%00")))
  fds <- function() length(list.files("/proc/self/fd"))
  rss <- function() {
    s <- readLines("/proc/self/status")
    as.numeric(gsub("[^0-9]", "", grep("^VmRSS", s, value = TRUE)))
  }
  for (i in 1:5) try(readAnnotation(bad), silent = TRUE)
  gc()
  before <- c(fds(), rss())
  for (i in 1:200) {
    expect_error(readAnnotation(bad), "line 20001: an attribute value holds a NUL byte", fixed = TRUE)
  }
  gc()
  after <- c(fds(), rss())
  expect_lte(after[1], before[1])
  # 200 leaked readers would hold 200 MB or more.
  expect_lt(after[2] - before[2], 50000)
})

test_that("a transcript line that leaves out its exons is widened to them, with one warning naming the line", {
  cases <- list(gtf = list(lines = outside_exon_gtf(), ext = ".gtf", line = 1),
                gff3 = list(lines = outside_exon_gff3(), ext = ".gff3", line = 4))
  probes <- data.frame(ID = c("before", "after", "inside"), chr = "chr1",
                       start = c(60, 940, 150), end = c(60, 940, 150), strand = "*")
  for (format in names(cases)) {
    cs <- cases[[format]]
    f <- write_gff(cs$lines, cs$ext)
    warnings <- character()
    ann <- withCallingHandlers(read_quietly(f), warning = function(w) {
      warnings <<- c(warnings, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
    expect_length(warnings, 1L)
    expect_match(warnings, paste0("2 exon lines reach beyond their transcript's line; widened 1 ",
                                  "transcript to its exons \\(first at line ", cs$line, ", an exon of T1\\)"),
                 label = format)
    tx <- ann$transcripts[order(ann$transcripts$TXNAME), ]
    expect_identical(tx$start, c(50L, 20000L), label = format)
    expect_identical(tx$end, c(950L, 30000L), label = format)
    res <- annotateByLocation(probes, ann)
    expect_identical(res$loctype, c("exon", "exon", "exon"), label = format)
    expect_identical(res$locnum, c("E1", "E2", "E1"), label = format)
  }
  # Exons inside their lines: no warning, spans as the lines give them.
  ok <- outside_exon_gtf()
  ok[3] <- gff_line("transcript", 40, 960, "+", 'gene_id "G1"; transcript_id "T1";')
  expect_no_warning(ann <- read_quietly(write_gff(ok)))
  expect_identical(ann$transcripts$start[ann$transcripts$TXNAME == "T1"], 40L)
})
