# The yeast probes aligned with real aligners, annotated, and checked
# against the true hits. Runs only where the aligner is installed.

skip_without <- function(aligner) {
  skip_if(Sys.which(aligner) == "", paste(aligner, "is not installed"))
  skip_if(Sys.which(paste0(aligner, "-build")) == "",
          paste0(aligner, "-build is not installed"))
}

# Hard cases of the set, by hand from the README's exon coordinates:
# transcript and the 1-based genomic start of the exon that must be named.
yeast_hard_cases <- data.frame(
  label = c("minus strand, first 20 nt: 5' exon",
            "minus strand, last 20 nt: 3' exon",
            "minus strand, exon junction: exon before it",
            "plus strand, exon junction: exon before it",
            "plus strand, past the intron: exon 2",
            "both isoforms: t1 exon 2",
            "both isoforms: t2's single exon",
            "retained intron: t2 only"),
  probe = c("p01_t1_first", "p04_t1_last", "p02_t1_junction",
            "p12_003W_junction", "p13_003W_exon2", "p03_t1_exon2",
            "p03_t1_exon2", "p05_t2_intron"),
  tx = c("YAL001C_t1", "YAL001C_t1", "YAL001C_t1", "YAL003W_t1", "YAL003W_t1",
         "YAL001C_t1", "YAL001C_t2", "YAL001C_t2"),
  exonStart = c(151099L, 147596L, 151099L, 142176L, 142622L, 147596L,
                147596L, 147596L),
  stringsAsFactors = FALSE
)

for (aligner in c("bowtie", "bowtie2")) {
  test_that(paste(aligner, "alignments annotate every probe as the true hits say"), {
    skip_without(aligner)
    ann <- yeast_annotation()
    hits <- alignProbes(yeast_file("probes.fa"), yeast_file("transcripts.fa"),
                        aligner = aligner, mismatches = 2)
    on.exit(unlink(hits$alignments))
    expect_s3_class(hits, "vantrel_alignment")
    expect_true(file.exists(hits$alignments))

    expect_silent(res <- annotateByAlignment(yeast_file("probes.fa"), hits, ann))
    expected <- yeast_expected_hits(ann, mismatches = 2)
    expect_identical(res$probename, names(expected))
    for (i in seq_along(expected)) {
      expect_identical(row_hits(res, i), expected[[i]],
                       label = paste(aligner, names(expected)[i]))
    }

    absent <- c("p09_002W_mm3", "p22_random", "p23_random", "p26_007C_overhang")
    expect_identical(res$loctype[match(absent, res$probename)],
                     rep("intragenic", 4), label = aligner)

    for (i in seq_len(nrow(yeast_hard_cases))) {
      case <- yeast_hard_cases[i, ]
      want <- paste0(case$tx, ":", annotation_exon_id(ann, case$tx, case$exonStart))
      got <- row_hits(res, match(case$probe, res$probename))
      expect_true(want %in% got, label = paste(aligner, case$label))
    }
  })
}

test_that("the shipped bowtie file gives the same calls as a fresh bowtie run", {
  skip_without("bowtie")
  ann <- yeast_annotation()
  hits <- alignProbes(yeast_file("probes.fa"), yeast_file("transcripts.fa"))
  on.exit(unlink(hits$alignments))
  fresh <- annotateByAlignment(yeast_file("probes.fa"), hits, ann)
  shipped <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"),
                                 ann, "sam")
  expect_identical(shipped, fresh)
})

test_that("mismatches sets what the aligners keep", {
  cases <- expand.grid(aligner = c("bowtie", "bowtie2"), mismatches = c(0, 3),
                       stringsAsFactors = FALSE)
  ann <- yeast_annotation()
  for (i in seq_len(nrow(cases))) {
    aligner <- cases$aligner[i]
    if (Sys.which(aligner) == "") next
    mm <- cases$mismatches[i]
    hits <- alignProbes(yeast_file("probes.fa"), yeast_file("transcripts.fa"),
                        aligner = aligner, mismatches = mm)
    res <- annotateByAlignment(yeast_file("probes.fa"), hits, ann)
    unlink(hits$alignments)
    expected <- yeast_expected_hits(ann, mismatches = mm)
    label <- paste(aligner, "with", mm, "mismatches")
    for (j in seq_along(expected)) {
      expect_identical(row_hits(res, j), expected[[j]],
                       label = paste(label, names(expected)[j]))
    }
  }
  skip_if(all(Sys.which(c("bowtie", "bowtie2")) == ""), "no aligner installed")
})

test_that("the annotation read from the GTF gives the same calls", {
  skip_without("bowtie")
  hits <- alignProbes(yeast_file("probes.fa"), yeast_file("transcripts.fa"))
  on.exit(unlink(hits$alignments))
  from_gtf <- readAnnotation(yeast_file("transcripts.gtf"))
  res <- annotateByAlignment(yeast_file("probes.fa"), hits, from_gtf)
  expected <- yeast_expected_hits(from_gtf, mismatches = 2)
  for (i in seq_along(expected)) {
    expect_identical(row_hits(res, i), expected[[i]], label = names(expected)[i])
  }
})

test_that("alignProbes leaves no index behind and writes only its output", {
  skip_without("bowtie")
  before <- list.files(tempdir(), pattern = "^vantrel-index-")
  out <- tempfile(fileext = ".sam")
  hits <- alignProbes(yeast_file("probes.fa"), yeast_file("transcripts.fa"),
                      output = out)
  on.exit(unlink(out))
  expect_identical(hits$alignments, file.path(normalizePath(dirname(out)), basename(out)))
  expect_identical(list.files(tempdir(), pattern = "^vantrel-index-"), before)
  expect_identical(hits$format, alignmentFormat("sam"))
  expect_output(print(hits), "alignments by bowtie", fixed = TRUE)
})

test_that("paths with spaces and quotes reach the aligner as single arguments", {
  skip_without("bowtie")
  dir <- file.path(tempdir(), "it's a dir; $(x)")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  probes <- file.path(dir, "probes file.fa")
  file.copy(yeast_file("probes.fa"), probes)
  hits <- alignProbes(probes, yeast_file("transcripts.fa"),
                      output = file.path(dir, "out put.sam"))
  expect_identical(readLines(hits$alignments), readLines(yeast_file("probes.sam")))
})

test_that("alignProbes gives clear errors", {
  probes <- yeast_file("probes.fa")
  tx <- yeast_file("transcripts.fa")
  cases <- list(
    list(label = "missing transcripts", args = list(probes, "no-such.fa"),
         error = "`transcripts`: file not found: no-such.fa"),
    list(label = "unknown aligner", args = list(probes, tx, aligner = "bwa"),
         error = "`aligner` must be one of \"bowtie\", \"bowtie2\"; it is \"bwa\""),
    list(label = "two aligners", args = list(probes, tx, aligner = c("bowtie2", "bowtie")),
         error = "`aligner` must be one of"),
    list(label = "negative mismatches", args = list(probes, tx, mismatches = -1),
         error = "`mismatches` must be one whole number, 0 or more"),
    list(label = "bowtie beyond -v 3", args = list(probes, tx, mismatches = 4),
         error = "`mismatches` must be 0 to 3 for bowtie"),
    list(label = "output in a missing directory",
         args = list(probes, tx, output = file.path(tempdir(), "none", "x.sam")),
         error = "`output` must be a file path in an existing directory")
  )
  for (case in cases) {
    expect_error(do.call(alignProbes, case$args), case$error, fixed = TRUE,
                 label = case$label)
  }
})

test_that("a missing aligner is a clear error", {
  old <- Sys.getenv("PATH")
  on.exit(Sys.setenv(PATH = old))
  Sys.setenv(PATH = tempfile("empty-path-"))
  for (aligner in c("bowtie", "bowtie2")) {
    expect_error(alignProbes(yeast_file("probes.fa"), yeast_file("transcripts.fa"),
                             aligner = aligner),
                 paste0("`aligner`: ", aligner, " and ", aligner, "-build not found on the PATH"),
                 fixed = TRUE, label = aligner)
  }
})

test_that("a failing aligner run is an error with the aligner's words", {
  skip_without("bowtie")
  bad <- tempfile(fileext = ".fa")
  writeLines("this is not FASTA", bad)
  expect_error(alignProbes(yeast_file("probes.fa"), bad), "bowtie-build failed",
               fixed = TRUE)
})

test_that("the shipped outputs of bowtie, bowtie -S and blastn give the true hits", {
  ann <- yeast_annotation()
  expected <- yeast_expected_hits(ann, mismatches = 2)
  cases <- list(
    list(label = "bowtie -S", file = "probes.sam", format = "sam", lost = character()),
    list(label = "bowtie text", file = "probes_bowtie.txt", format = "bowtie",
         lost = character()),
    # BLAST trims a mismatch at a probe's first or last base
    list(label = "blastn", file = "probes_blast.tsv", format = "blast",
         lost = c("p10_002W_mm_first", "p11_002W_mm_last"))
  )
  for (case in cases) {
    res <- annotateByAlignment(yeast_file("probes.fa"), yeast_file(case$file),
                               ann, case$format)
    want <- expected
    want[case$lost] <- list(character())
    for (i in seq_along(want)) {
      expect_identical(row_hits(res, i), want[[i]],
                       label = paste(case$label, names(want)[i]))
    }
  }
})
