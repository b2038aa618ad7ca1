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
  expect_identical(tx$end[row], c(901L, 601L, 3401L))  # half-open ends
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
    list("gzip stream cut short", gz_cut, "could not be read"),
    list("NUL byte", nul, "holds a NUL byte")
  )
  for (case in cases) {
    expect_error(readAnnotation(case[[2]]), paste0("`file` ", basename(case[[2]])), fixed = TRUE,
                 label = case[[1]])
    expect_error(readAnnotation(case[[2]]), case[[3]], fixed = TRUE, label = case[[1]])
  }
})

test_that("lines passed over on purpose give one message that counts them", {
  fasta <- c(chain_gff3(), "##FASTA", ">chrX", "ACGTACGT", "ACGT")
  plain <- c(gtf_exon('exon_id "E1";'), gtf_exon('exon_id "E2";', 300, 400))
  cases <- list(
    list("GTF with a CDS line and a comment", write_gff(tiny_gtf()),
         "passed over 2 lines: 1 feature line of types not used (CDS 1); 1 comment or blank line"),
    list("GFF3 with a FASTA section", write_gff(fasta, ".gff3"),
         "passed over 6 lines: 1 feature line of types not used (CDS 1); 1 comment or blank line; 4 lines from the FASTA section on"),
    list("a CDS line per exon and blank lines", write_gff(c(rbind(plain, sub("\texon\t", "\tCDS\t", plain)), "", " ")),
         "passed over 4 lines: 2 feature lines of types not used (CDS 2); 2 comment or blank lines")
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
