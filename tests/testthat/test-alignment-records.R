# BAM and CRAM alignment files: read through htslib as the SAM lines of
# their records, they must give what the SAM text of the same records gives,
# on one thread and several, from a file or a pipe; damage is an error that
# names the file and the record.

# The engine on the tiny annotation with the SAM layout, per-hit rows and
# the strand and mismatch facts, as annotateByAlignment() reads SAM;
# `threadBlock` small, so that records cross many blocks.
records_run <- function(fasta, path, threads = 1L, reference = NULL, flagField = TRUE) {
  ann <- tiny_alignment_annotation()
  fmt <- alignmentFormat("sam")
  facts <- format_facts(fmt)
  input <- engine_alignment_input(fasta, path, fmt$separators, format_numbers(fmt))
  engine_alignment(input, engine_annotation(ann), 2L, default_regions(), hits = TRUE,
                   report = TRUE, commentPrefix = "@", strand = facts$strand,
                   mismatches = facts$mismatches, threads = threads, threadBlock = 256,
                   strictPositions = TRUE, reference = reference,
                   samFlagField = if (flagField) sam_flag_field(fmt))
}

test_that("records mean what their SAM lines mean: FLAG filter, unmapped, strand, unknown names", {
  # "placed" is unmapped (flag 0x4) but keeps an RNAME and POS, as
  # aligners write a read whose mate aligned: it is no hit.
  skip_without_samtools()
  ref <- tiny_transcript_fasta()
  # txX is in the header but not in the annotation; ghost is no probe.
  ref_x <- tempfile(fileext = ".fa")
  writeLines(c(readLines(ref), ">txX", strrep("ACGT", 30)), ref_x)
  cases <- data.frame(
    probe = c("fwd", "rev", "sec", "secrev", "paired", "supp", "dup", "unmapped", "placed",
              "ghost", "other", "many"),
    flag = c(0L, 16L, 256L, 272L, 273L, 2048L, 1024L, 4L, 4L, 0L, 0L, 16L),
    tx = c("txP", "txM", "txS", "txP", "txP", "txS", "txP", "*", "txM", "txP", "txX", "txS"),
    pos = c(101L, 1L, 41L, 150L, 5L, 7L, 9L, 0L, 30L, 3L, 3L, 299L),
    stringsAsFactors = FALSE
  )
  # Each record repeated, so that a probe's hits span blocks of records.
  rows <- rep(seq_len(nrow(cases)), each = 6)
  lines <- paste(cases$probe[rows], cases$flag[rows], cases$tx[rows], cases$pos[rows], 255L,
                 ifelse(cases$tx[rows] == "*", "*", "20M"), "*", 0L, 0L,
                 "ACGTACGTACGTACGTACGT", "IIIIIIIIIIIIIIIIIIII",
                 paste0("NM:i:", rows %% 3L), sep = "\t")
  sam <- write_alignment_lines(lines)
  fasta <- write_probe_fasta(setdiff(cases$probe, "ghost"))
  text <- records_file(sam, ref_x, "sam")
  want <- records_run(fasta, text)
  hits <- want$probename[!is.na(want$txname)]
  expect_setequal(unique(hits), c("fwd", "rev", "sec", "secrev", "many"))
  expect_identical(unique(want$hit_strand[want$probename == "rev"]), "-")
  expect_identical(attr(want, "report")$unknownProbes, "ghost")
  expect_setequal(attr(want, "report")$unknownTranscripts, "txX")
  # A BAM or CRAM record is a SAM record whatever the layout says of a FLAG
  # field: unmapped ones name no transcript.
  for (kind in c("bam", "cram")) {
    got <- records_run(fasta, records_file(sam, ref_x, kind), flagField = FALSE,
                       reference = if (kind == "cram") ref_x)
    expect_setequal(unique(got$probename[!is.na(got$txname)]),
                    c("fwd", "rev", "sec", "secrev", "many"))
  }
  for (kind in c("bam", "cram")) {
    path <- records_file(sam, ref_x, kind)
    for (threads in c(1L, 3L)) {
      label <- paste(kind, threads, "threads")
      got <- records_run(fasta, path, threads, reference = if (kind == "cram") ref_x)
      expect_identical(got, want, label = label)
    }
  }
  # Without its reference a CRAM decodes no sequence and restores no NM tag
  # it left to the reference (here it kept them: the bases are not the
  # reference's); everything else is the SAM's.
  got <- records_run(fasta, records_file(sam, ref_x, "cram"), 3L)
  expect_true(all(is.na(got$mismatches) | got$mismatches == want$mismatches))
  got$mismatches <- want$mismatches
  expect_identical(got, want)
})

test_that("BAM and CRAM of bowtie2's output give the result of its SAM", {
  skip_without_samtools()
  skip_if(Sys.which("bowtie2") == "" || Sys.which("bowtie2-build") == "", "bowtie2 is not installed")
  # A copy of the transcripts, so that no index is written into the package.
  ref <- tempfile(fileext = ".fa")
  file.copy(yeast_file("transcripts.fa"), ref)
  hits <- alignProbes(yeast_file("probes.fa"), ref, aligner = "bowtie2", mismatches = 2)
  ann <- yeast_annotation()
  run <- function(path, format, ...) {
    annotateByAlignment(yeast_file("probes.fa"), path, ann, format = format, ...)
  }
  files <- list(bam = records_file(hits$alignments, ref, "bam"),
                cram = records_file(hits$alignments, ref, "cram"))
  cases <- expand.grid(kind = names(files), as = c("data.frame", "hits"), threads = c(1L, 4L),
                       style = c("exon-only", "gene"), stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    case <- cases[i, ]
    want <- run(hits$alignments, "bowtie2", as = case$as, style = case$style)
    got <- run(files[[case$kind]], case$kind, as = case$as, threads = case$threads,
               style = case$style, reference = if (case$kind == "cram") ref)
    expect_identical(got, want, label = paste(case, collapse = " "))
  }
  # The SAM presets read a BAM as well: the file's first bytes decide.
  expect_identical(run(files$bam, "bowtie2"), run(hits$alignments, "bowtie2"))
  # The reference's index went into a folder of the call's own.
  expect_false(file.exists(paste0(ref, ".fai")))
})

test_that("the shipped BAM gives the shipped SAM's result", {
  ann <- yeast_annotation()
  for (threads in c(1L, 2L)) {
    expect_identical(
      annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.bam"), ann, "bam",
                          threads = threads, as = "hits"),
      annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann, "sam",
                          as = "hits"))
  }
})

test_that("a BAM or a gzip SAM from a named pipe is read once, to the same result", {
  skip_on_os("windows")
  skip_if_not_installed("callr")
  skip_if(Sys.which("mkfifo") == "", "no mkfifo")
  ann <- yeast_annotation()
  want <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann, "sam")
  samgz <- tempfile(fileext = ".sam.gz")
  con <- gzfile(samgz, "wb")
  writeLines(readLines(yeast_file("probes.sam")), con)
  close(con)
  for (file in c(yeast_file("probes.bam"), samgz)) {
    fifo <- tempfile("aln-")
    expect_identical(system2("mkfifo", fifo), 0L)
    got <- callr::r(function(fifo, file, fasta, ann) {
      system2("sh", c("-c", shQuote(paste("cat", shQuote(file), ">", shQuote(fifo)))), wait = FALSE)
      as.data.frame(Vantrel::annotateByAlignment(fasta, fifo, ann, format = "sam", threads = 2))
    }, args = list(fifo, file, yeast_file("probes.fa"), ann), timeout = 60)
    unlink(fifo)
    expect_identical(got, as.data.frame(want), label = basename(file))
  }
})

test_that("damaged BAM and CRAM files and wrong layouts are errors naming the file", {
  skip_without_samtools()
  ann <- yeast_annotation()
  fasta <- yeast_file("probes.fa")
  bam <- yeast_file("probes.bam")
  bytes <- readBin(bam, "raw", file.size(bam))
  damaged <- function(keep) {
    path <- tempfile(fileext = ".bam")
    writeBin(bytes[keep], path)
    path
  }
  # The last 28 bytes are BGZF's end-of-file block; before them lies the
  # block of records (the header has a block of its own).
  n <- length(bytes)
  no_eof <- damaged(seq_len(n - 28L))
  cut_records <- damaged(c(seq_len(n - 60L), (n - 27L):n))
  ref <- tempfile(fileext = ".fa")
  file.copy(yeast_file("transcripts.fa"), ref)
  cram <- records_file(yeast_file("probes.sam"), ref, "cram")
  short_ref <- tempfile(fileext = ".fa")
  writeLines(readLines(ref)[1:2], short_ref)
  cases <- list(
    list(label = "no end-of-file block", args = list(fasta, no_eof, ann, "bam"),
         error = "alignment file '.*' is cut short: its end-of-file block is missing"),
    list(label = "records cut short", args = list(fasta, cut_records, ann, "bam"),
         error = "alignment file '.*': record 1 cannot be read: the BAM data are damaged or cut short"),
    list(label = "not a SAM layout", args = list(fasta, bam, ann, "bowtie"),
         error = "is a BAM file, whose records are SAM records: read it with a SAM layout"),
    list(label = "reference without a transcript",
         args = list(fasta, cram, ann, "cram", as = "hits", reference = short_ref),
         error = paste0("reference '", short_ref, "' holds no sequence 'YAL001C_t2'")),
    list(label = "reference not a file", args = list(fasta, cram, ann, "cram", reference = tempdir()),
         error = "`reference` must be a file")
  )
  for (case in cases) {
    expect_error(do.call(annotateByAlignment, case$args), case$error, label = case$label)
  }
  expect_false(file.exists(paste0(short_ref, ".fai")))
})

test_that("vantrel alignment reads a BAM as annotateByAlignment() does", {
  skip_without_command_line()
  ann <- read_quietly(yeast_file("transcripts.gtf"))
  out <- tempfile(fileext = ".tsv")
  got <- run_vantrel("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.bam"),
                     "--format", "bam", "-a", yeast_file("transcripts.gtf"), "-o", out,
                     "--threads", "2", "--hits")
  expect_identical(got$status, 0L)
  want <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann,
                              format = "sam", as = "hits")
  expect_identical(read_table_text(out), as_table_text(want))
})
