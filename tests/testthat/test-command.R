test_that("bad command lines end with status 1 and one line on stderr", {
  skip_without_command_line()
  gtf <- shipped_gtf()
  probes <- system.file("extdata", "probes.tsv", package = "Vantrel")
  out <- tempfile(fileext = ".tsv")
  bed <- probe_regions_bed(1:3)
  cases <- list(
    list(args = "frob", error = "unknown command 'frob'"),
    list(args = c("location", "--bogus"), error = "unknown option --bogus (see --help)"),
    list(args = c("location", "-a", gtf), error = "missing --probes, --output"),
    list(args = c("alignment", "-a", gtf, "-o", out), error = "missing --fasta, --alignments"),
    list(args = c("location", "-p", tempfile(), "-a", gtf, "-o", out),
         error = "`--probes`: file not found"),
    list(args = c("location", "-p", probes, "-a", tempfile(fileext = ".gtf"), "-o", out),
         error = "`--annotation`: file not found"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--style", "exons"),
         error = "`--style` must be one of"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--chunk-size", "0"),
         error = "`--chunk-size` must be one whole number"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", probes),
         error = "`--output` must not be the `--probes` file"),
    list(args = c("location", "-q", "-p", "-", "-a", "-", "-o", out),
         error = "`--probes` and `--annotation` cannot both be - (there is one stdin)"),
    list(args = c("alignment", "-q", "-f", "-", "-s", "-", "-a", gtf, "-o", out),
         error = "`--fasta` and `--alignments` cannot both be - (there is one stdin)"),
    list(args = c("alignment", "-q", "-f", "-", "-s", "-", "-a", "-", "-o", out),
         error = "`--fasta`, `--alignments` and `--annotation` cannot all be - (there is one stdin)"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--regions", "a=-"),
         error = "`--regions` takes files, not - (stdin)"),
    # Options by their whole names only: a prefix or a slip names what was meant.
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--near"),
         error = "unknown option --near; did you mean --nearest? (see --help)"),
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--nearst"),
         error = "unknown option --nearst; did you mean --nearest? (see --help)"),
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--s", "gene"),
         error = "unknown option --s; did you mean one of --style, --strand-specific, --seqlevels-style?"),
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--thread=2"),
         error = "unknown option --thread; did you mean --threads?"),
    list(args = c("location", "-qz", "-p", probes, "-a", gtf, "-o", out),
         error = "unknown option -z (see --help)"),
    list(args = c("location", "-p", probes, "-a", gtf, out),
         error = paste0("unexpected argument '", out, "': every file is given with its option (see --help)")),
    list(args = c("location", "-ql3", "-p", probes, "-a", gtf, "-o", out),
         error = "option -l takes its value as the next argument (-l 3)"),
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--", "--nearest"),
         error = "unexpected argument '--'"),
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--flank"),
         error = "option --flank needs a value"),
    list(args = c("location", "-p", probes, "-a", gtf, "-o", out, "--hits=yes"),
         error = "option --hits takes no value"),
    # R's spellings of values and options become the command line's.
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--upstream", "-1"),
         error = "`--upstream` must be a whole number of bases, 0 or more; it is -1"),
    list(args = c("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
                  "-a", gtf, "-o", out, "--format", "sam2"),
         error = "`--format` must be one of bowtie, sam, bowtie2"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--index"),
         error = "`--index` needs `--output` to be a file whose name ends in .gz"),
    list(args = c("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
                  "-a", gtf, "-o", out, "--probe-length", "long"),
         error = "`--probe-length` must be a number of bases or 'sequence'"),
    list(args = c("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
                  "-a", gtf, "-o", out, "--threads", "0"),
         error = "`--threads` must be a whole number from 1 to 1024"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "-l", "12"),
         error = "`--compress-level` must be a whole number from 0 to 9"),
    list(args = c("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
                  "-a", gtf, "-o", out, "--compress-level", "-1"),
         error = "`--compress-level` must be a whole number from 0 to 9"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--regions", bed),
         error = "`--regions` must be NAME=FILE, e.g. enhancers=enhancers.bed"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out, "--regions", "=x.bed"),
         error = "`--regions` must be NAME=FILE"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out,
                  "--regions", paste0("a=", bed), paste0("--regions=a=", bed)),
         error = "`--regions` names each set once; a is given twice"),
    list(args = c("location", "-q", "-p", probes, "-a", gtf, "-o", out,
                  "--regions", paste0("a=", tempfile())),
         error = "`--regions`: file not found"),
    list(args = c("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
                  "-a", gtf, "-o", out, "--regions", paste0("a=", bed), "--regions", paste0("a=", bed)),
         error = "`--regions` names each set once; a is given twice")
  )
  for (case in cases) {
    got <- run_vantrel(case$args)
    label <- paste(case$args, collapse = " ")
    expect_identical(got$status, 1L, label = label)
    expect_length(got$stderr, 1L)
    expect_match(got$stderr, case$error, fixed = TRUE, label = label)
    expect_no_r_terms(got$stderr, label)
  }
  # The version, as a script checks it.
  for (flag in c("--version", "-V")) {
    got <- run_vantrel(flag)
    expect_identical(got$status, 0L)
    expect_identical(got$stdout, paste("vantrel", utils::packageVersion("Vantrel")))
  }
  # No command: the usage, and a failing status for a script that forgot one.
  none <- run_vantrel()
  expect_identical(none$status, 1L)
  expect_match(none$stdout[1], "Usage: vantrel <command>", fixed = TRUE)
  for (command in c("location", "alignment")) {
    help <- run_vantrel(command, "--help")
    expect_identical(help$status, 0L)
    expect_match(help$stdout[1], paste("Usage: vantrel", command), fixed = TRUE)
  }
})

test_that("the command line writes what the R functions give", {
  skip_without_command_line()
  probes <- system.file("extdata", "probes.tsv", package = "Vantrel")
  ann <- read_quietly(shipped_gtf())
  saved <- tempfile(fileext = ".rds")
  saveAnnotation(ann, saved)
  out <- tempfile(fileext = ".tsv.gz")
  # From the GTF, per hit with the nearest TSS, and from a saved annotation.
  got <- run_vantrel("location", "-p", probes, "-a", shipped_gtf(), "-o", out, "--hits",
                     "--nearest", "--rule", "overlap", "--promoter", "500")
  expect_identical(got$status, 0L)
  # Its CDS and codon lines are read, and nothing else is passed over.
  expect_false(any(grepl("passed over", got$stderr, fixed = TRUE)))
  want <- annotateByLocation(readProbes(probes), ann, as = "hits", nearest = TRUE,
                             rule = "overlap", promoter = 500L)
  # The table's own five columns first.
  expect_identical(read_table_text(out)[-(1:5)], as_table_text(want))
  got <- run_vantrel("location", "-q", "-p", probes, "-a", saved, "-o", out)
  expect_identical(got$stderr, character())
  got <- read_table_text(out)
  expect_identical(names(got)[1:5], c("ID", "chr", "strand", "probe_start", "probe_end"))
  expect_identical(got[-(1:5)], as_table_text(annotateByLocation(readProbes(probes), ann)))

  # Region sets, one flag each, in both spellings; per probe and per hit.
  enh <- probe_regions_bed(c(1, 2, 7))
  cpg <- probe_regions_bed(c(2, 12))
  for (hits in c(FALSE, TRUE)) {
    got <- run_vantrel("location", "-q", "-p", probes, "-a", saved, "-o", out,
                       "--regions", paste0("enh=", enh), paste0("--regions=cpg=", cpg),
                       if (hits) "--hits")
    expect_identical(got$status, 0L)
    want <- annotateByLocation(readProbes(probes), ann, regions = list(enh = enh, cpg = cpg),
                               as = if (hits) "hits" else "data.frame")
    expect_true(all(c("enh", "enh_ids", "cpg", "cpg_ids") %in% names(want)))
    expect_true(any(want$enh) && any(want$cpg) && !all(want$enh))
    expect_identical(read_table_text(out)[-(1:5)], as_table_text(want), label = paste("hits", hits))
  }

  # An asymmetric promoter window as UP,DOWN; a third number is an error.
  got <- run_vantrel("location", "-q", "-p", probes, "-a", saved, "-o", out, "--promoter", "3000,200")
  expect_identical(got$status, 0L)
  want <- annotateByLocation(readProbes(probes), ann, promoter = c(3000L, 200L))
  expect_false(identical(want$loctype, annotateByLocation(readProbes(probes), ann,
                                                          promoter = 3000L)$loctype))
  expect_identical(read_table_text(out)[-(1:5)], as_table_text(want))
  got <- run_vantrel("location", "-q", "-p", probes, "-a", saved, "-o", out, "--promoter", "1,2,3")
  expect_identical(got$status, 1L)
  expect_match(got$stderr, "`--promoter` must be a number of bases, or two as UP,DOWN", fixed = TRUE,
               all = FALSE)

  # The compression level reaches the file: stored blocks, the same rows.
  stored <- tempfile(fileext = ".tsv.gz")
  got <- run_vantrel("location", "-q", "-p", probes, "-a", saved, "-o", stored, "-l", "0")
  expect_identical(got$status, 0L)
  run_vantrel("location", "-q", "-p", probes, "-a", saved, "-o", out)
  expect_identical(readLines(stored), readLines(out))
  expect_gt(file.size(stored), file.size(out))

  yeast <- read_quietly(yeast_file("transcripts.gtf"))
  out <- tempfile(fileext = ".tsv")
  got <- run_vantrel("alignment", "-q", "-f", yeast_file("probes.fa"),
                     "-s", yeast_file("probes_bowtie.txt"), "--format", "bowtie",
                     "-a", yeast_file("transcripts.gtf"), "-o", out, "--probe-length", "sequence",
                     "--threads", "2")
  expect_identical(got$status, 0L)
  want <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes_bowtie.txt"), yeast,
                              format = "bowtie", probeLength = "sequence")
  expect_identical(read_table_text(out), as_table_text(want))
})

test_that("alignment input that cannot be right fails the command; a warning shows under -q", {
  skip_without_command_line()
  gtf <- yeast_file("transcripts.gtf")
  fa <- yeast_file("probes.fa")
  sam <- yeast_file("probes.sam")
  # One record names a transcript the annotation lacks.
  stray <- tempfile(fileext = ".sam")
  writeLines(c(readLines(sam), sub("\tYAL001C_t1\t", "\tYAL001C_t9\t", readLines(sam)[1])), stray)
  cases <- list(
    list(args = c("-f", sam, "-s", fa), error = "are the probe and alignment files swapped?"),
    list(args = c("-f", fa, "-s", sam, "--format", "bowtie"),
         error = "which `--format` \"bowtie\" does not read"))
  for (case in cases) {
    out <- tempfile(fileext = ".tsv")
    got <- run_vantrel(c("alignment", "-q", case$args, "-a", gtf, "-o", out))
    label <- paste(case$args, collapse = " ")
    expect_identical(got$status, 1L, label = label)
    expect_match(paste(got$stderr, collapse = "\n"), case$error, fixed = TRUE, label = label)
    expect_false(file.exists(out), label = label)
  }
  out <- tempfile(fileext = ".tsv")
  got <- run_vantrel("alignment", "-q", "-f", fa, "-s", stray, "-a", gtf, "-o", out)
  expect_identical(got$status, 0L)
  expect_match(got$stderr, "warning: 1 of 27 alignment lines name transcripts that are not in",
               fixed = TRUE, all = FALSE)
  expect_no_r_terms(got$stderr, "unknown transcripts")
})

test_that("every input of both commands may be stdin, with the result of the file", {
  skip_without_command_line()
  fa <- yeast_file("probes.fa")
  sam <- yeast_file("probes.sam")
  bam <- yeast_file("probes.bam")
  gtf <- yeast_file("transcripts.gtf")
  want <- tempfile(fileext = ".tsv")
  expect_identical(run_vantrel("alignment", "-q", "-f", fa, "-s", sam, "-a", gtf, "-o", want)$status, 0L)
  out <- tempfile(fileext = ".tsv")
  cases <- list(
    list(stdin = fa, args = c("-f", "-", "-s", sam, "-a", gtf)),
    list(stdin = sam, args = c("-f", fa, "-s", "-", "-a", gtf)),
    list(stdin = bam, args = c("-f", fa, "-s", "-", "-a", gtf, "--threads", "2")),
    list(stdin = gtf, args = c("-f", fa, "-s", bam, "-a", "-"))
  )
  for (case in cases) {
    unlink(out)
    got <- run_vantrel("alignment", "-q", case$args, "-o", out, stdin = case$stdin)
    label <- paste(case$args, collapse = " ")
    expect_identical(got$status, 0L, label = label)
    expect_identical(got$stderr, character(), label = label)
    expect_identical(readLines(out), readLines(want), label = label)
  }
  # The location command from stdin, per probe and per hit.
  probes <- system.file("extdata", "probes.tsv", package = "Vantrel")
  for (hits in c(FALSE, TRUE)) {
    got <- run_vantrel("location", "-q", "-p", "-", "--probe-format", "tsv", "-a", shipped_gtf(),
                       "-o", "-", if (hits) "--hits", stdin = probes)
    expect_identical(got$status, 0L)
    file <- run_vantrel("location", "-q", "-p", probes, "-a", shipped_gtf(), "-o", "-",
                        if (hits) "--hits")
    expect_identical(got$stdout, file$stdout)
  }
})

test_that("warnings always show and set no failing status; -q hides notes only", {
  skip_without_command_line()
  out <- tempfile(fileext = ".tsv")
  # Probes named chr1 against an annotation's 1: a warning with the option that fixes it.
  for (quiet in c(FALSE, TRUE)) {
    got <- run_vantrel("location", if (quiet) "-q", "-p", chr_prefixed_probes_tsv(),
                       "-a", shipped_gtf(), "-o", out)
    expect_identical(got$status, 0L)
    expect_match(got$stderr, "^vantrel location: warning: `--probes` has [0-9]+ probe", all = FALSE)
    expect_match(got$stderr, "use `--seqlevels-style auto`", fixed = TRUE, all = FALSE)
    expect_no_r_terms(got$stderr, "chr-prefixed probes")
  }
  # (Alignment lines naming transcripts the annotation lacks: a warning that
  # -q does not hide, tested with the alignment input checks above.)
  # The annotation reader's note on the lines it passed over is progress:
  # shown, not as a warning, and hidden by -q. The file's name does not tell
  # its format; its lines do.
  gtf <- commented_gtf_txt()
  args <- c("-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"), "-a", gtf, "-o", out)
  got <- run_vantrel("alignment", args)
  expect_identical(got$status, 0L)
  expect_identical(got$stderr, paste0("vantrel alignment: `--annotation` ", basename(gtf),
                                      ": passed over 1 line: 1 comment or blank line"))
  got <- run_vantrel("alignment", "-q", args)
  expect_identical(got[c("status", "stderr")], list(status = 0L, stderr = character()))
})

test_that("a closed output pipe ends the run quietly with the status of SIGPIPE", {
  skip_without_command_line()
  skip_if(!nzchar(Sys.which("bash")), "no bash")
  probes <- many_probes_tsv()
  run <- function(output, threads) {
    vantrel_shell_command("location", "-q", "-p", probes, "-a", shipped_gtf(), "-o", output,
                          "--threads", threads)
  }
  # stdout into a pipe whose reader leaves after the first lines.
  for (threads in c("1", "3")) {
    cmd <- paste("set -o pipefail;", run("-", threads), "| head -n 2")
    got <- processx::run("bash", c("-c", cmd), error_on_status = FALSE, timeout = 120)
    expect_identical(got$status, 141L, label = paste("threads", threads))
    expect_identical(got$stderr, "")
    expect_match(got$stdout, "^ID\tchr\tstrand\tprobe_start")
  }
  # A FIFO whose reader leaves, BGZF compressed on this thread or on others.
  fifo <- file.path(tempfile("fifo-"), "out.tsv.gz")
  dir.create(dirname(fifo))
  skip_if(system2("mkfifo", fifo) != 0L, "no mkfifo")
  for (threads in c("1", "4")) {
    cmd <- paste("head -c 100 <", shQuote(fifo), "> /dev/null &", run(fifo, threads))
    got <- processx::run("bash", c("-c", cmd), error_on_status = FALSE, timeout = 120)
    expect_identical(got[c("status", "stderr")], list(status = 141L, stderr = ""),
                     label = paste("FIFO, threads", threads))
  }
})

test_that("location's best-row, anchor and coding options write what annotateFile() gives", {
  skip_without_command_line()
  probes <- system.file("extdata", "probes.tsv", package = "Vantrel")
  peaks <- peaks_narrowpeak()
  ann <- read_quietly(shipped_gtf())
  saved <- tempfile(fileext = ".rds")
  saveAnnotation(ann, saved)
  enh <- probe_regions_bed(c(1, 2, 7))
  cases <- list(
    list(flags = "--coding-context", args = list(codingContext = TRUE)),
    list(flags = c("--anchor", "centre"), args = list(anchor = "centre"), input = peaks),
    list(flags = c("--anchor", "summit"), args = list(anchor = "summit"), input = peaks),
    list(flags = "--best", args = list(as = "best")),
    list(flags = c("--best", "--priority", "peaks"), args = list(as = "best", priority = "peaks")),
    list(flags = c("--best", "--priority", "intron, exon,promoter"),
         args = list(as = "best", priority = c("intron", "exon", "promoter"))),
    list(flags = c("--best", "--priority", "peaks", "--promoter-bins", "1000,2000,3000"),
         args = list(as = "best", priority = "peaks", promoterBins = c(1000, 2000, 3000)),
         input = peaks),
    list(flags = c("--best", "--regions", paste0("enh=", enh), "--priority", "enh,exon,intron"),
         args = list(as = "best", regions = list(enh = enh), priority = c("enh", "exon", "intron"))),
    # The README's example: a narrowPeak file to best rows in one command.
    list(flags = c("--best", "--priority", "peaks", "--promoter-bins", "1000,2000,3000",
                   "--anchor", "summit"),
         args = list(as = "best", priority = "peaks", promoterBins = c(1000, 2000, 3000),
                     anchor = "summit"), input = peaks)
  )
  for (case in cases) {
    input <- if (is.null(case$input)) probes else case$input
    label <- paste(case$flags, collapse = " ")
    out <- tempfile(fileext = ".tsv")
    got <- run_vantrel("location", "-q", "-p", input, "-a", saved, "-o", out, case$flags)
    expect_identical(got$status, 0L, label = label)
    expect_identical(got$stderr, character(), label = label)
    want <- tempfile(fileext = ".tsv")
    do.call(annotateFile, c(list(input, ann, want), case$args))
    expect_identical(readLines(out), readLines(want), label = label)
    # ... which is the R function's result, and not the default one.
    r <- do.call(annotateByLocation, c(list(readProbes(input), ann), case$args))
    base <- annotateByLocation(readProbes(input), ann)
    cols <- setdiff(names(r), c("probename", "chr", "start", "end", "strand"))
    expect_identical(read_table_text(out)[cols], as_table_text(r)[cols], label = label)
    expect_false(identical(as_table_text(r), as_table_text(base)), label = label)
  }
})

test_that("alignment's best-row, region and coding options write what annotateByAlignment() gives", {
  skip_without_command_line()
  gtf <- yeast_cds_gtf()
  ann <- read_quietly(gtf)
  bed <- yeast_regions_bed()
  cases <- list(
    list(flags = "--coding-context", args = list(codingContext = TRUE)),
    list(flags = "--best", args = list(as = "best")),
    list(flags = c("--best", "--priority", "CDS,5'UTR,exon"),
         args = list(as = "best", priority = c("CDS", "5'UTR", "exon"))),
    list(flags = c("--regions", paste0("r=", bed), paste0("--regions=s=", bed)),
         args = list(regions = list(r = bed, s = bed))),
    list(flags = c("--hits", "--regions", paste0("r=", bed)),
         args = list(as = "hits", regions = list(r = bed))),
    list(flags = c("--best", "--regions", paste0("r=", bed), "--priority", "r,exon"),
         args = list(as = "best", regions = list(r = bed), priority = c("r", "exon")))
  )
  base <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann,
                              format = "sam")
  for (case in cases) {
    label <- paste(case$flags, collapse = " ")
    out <- tempfile(fileext = ".tsv")
    got <- run_vantrel("alignment", "-q", "-f", yeast_file("probes.fa"),
                       "-s", yeast_file("probes.sam"), "-a", gtf, "-o", out, case$flags)
    expect_identical(got$status, 0L, label = label)
    expect_identical(got$stderr, character(), label = label)
    want <- do.call(annotateByAlignment, c(list(yeast_file("probes.fa"), yeast_file("probes.sam"),
                                                ann, format = "sam"), case$args))
    expect_identical(read_table_text(out), as_table_text(want), label = label)
    expect_false(identical(as_table_text(want), as_table_text(base)), label = label)
  }
})

test_that("bad best-row, anchor, region and coding options are errors in the command's terms", {
  skip_without_command_line()
  gtf <- shipped_gtf()
  probes <- system.file("extdata", "probes.tsv", package = "Vantrel")
  out <- tempfile(fileext = ".tsv")
  bed <- probe_regions_bed(1:3)
  loc <- c("location", "-q", "-p", probes, "-a", gtf, "-o", out)
  aln <- c("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", yeast_file("probes.sam"),
           "-a", yeast_file("transcripts.gtf"), "-o", out)
  cases <- list(
    list(args = c(loc, "--best", "--hits"), error = "`--best` and `--hits` cannot both be given"),
    list(args = c(aln, "--best", "--hits"), error = "`--best` and `--hits` cannot both be given"),
    list(args = c(loc, "--priority", "peaks"), error = "`--priority` takes effect only with `--best`"),
    list(args = c(loc, "--promoter-bins", "1000", "--priority", "peaks"),
         error = "`--priority` and `--promoter-bins` take effect only with `--best`"),
    list(args = c(loc, "--best", "--priority", "exon,,intron"),
         error = "`--priority` must be a preset (engine, peaks) or classes separated by commas"),
    list(args = c(loc, "--best", "--priority", "exon,intronic"),
         error = "`--priority` names intronic, which is neither a location class"),
    list(args = c(loc, "--best", "--priority", "intragenic,exon"),
         error = "`--priority` may name \"intragenic\" (a probe without hits) only last"),
    list(args = c(aln, "--best", "--priority", "exon,upstream,exon"),
         error = "`--priority` names exon more than once"),
    list(args = c(loc, "--best", "--promoter-bins", "2000,1000"),
         error = "`--promoter-bins` must be increasing whole numbers of bases above 0"),
    list(args = c(loc, "--best", "--promoter-bins", "1kb"),
         error = "`--promoter-bins` must be increasing whole numbers of bases above 0"),
    list(args = c(aln, "--best", "--promoter-bins", "1000"),
         error = "unknown option --promoter-bins"),
    list(args = c(loc, "--anchor", "middle"),
         error = "`--anchor` must be one of interval, centre, summit; it is middle"),
    list(args = c(loc, "--anchor", "summit"),
         error = "`--anchor summit` needs a `peak` column in `--probes`"),
    list(args = c(loc, "--best", "--regions", paste0("exon=", bed)),
         error = "`--regions` names a set exon, the name of a location class"),
    list(args = c(aln, "--regions", paste0("r=", tempfile())), error = "`--regions`: file not found"),
    list(args = c(aln, "--regions", "r"), error = "`--regions` must be NAME=FILE"),
    list(args = c(aln, "--best", "--regions", paste0("r=", yeast_file("probes.fa")),
                  "--priority", "r"), error = "`--regions r`"),
    list(args = c(aln, "--coding-context"),
         error = "`--coding-context` needs the coding bounds of the transcripts"),
    list(args = c(aln[1:7], yeast_cds_gtf(), aln[9:10], "--coding-context",
                  "--probe-length", "sequence"),
         error = "`--coding-context` needs `--probe-length` as a number of bases")
  )
  for (case in cases) {
    got <- run_vantrel(case$args)
    label <- paste(case$args, collapse = " ")
    expect_identical(got$status, 1L, label = label)
    expect_length(got$stderr, 1L)
    expect_match(got$stderr, case$error, fixed = TRUE, label = label)
    expect_no_r_terms(got$stderr, label)
  }
})

test_that("the alignment command writes the bytes of annotateByAlignment()'s table, per form, SAM and BAM, on 1 and 4 threads", {
  skip_without_command_line()
  gtf <- yeast_cds_gtf()
  ann <- read_quietly(gtf)
  files <- c(sam = yeast_file("probes.sam"), bam = yeast_file("probes.bam"))
  forms <- list(probe = list(flags = character(), args = list()),
                hit = list(flags = "--hits", args = list(as = "hits")),
                best = list(flags = "--best", args = list(as = "best")),
                coding = list(flags = "--coding-context", args = list(codingContext = TRUE)))
  cases <- expand.grid(form = names(forms), file = names(files), threads = c(1L, 4L),
                       stringsAsFactors = FALSE)
  for (i in seq_len(nrow(cases))) {
    form <- forms[[cases$form[i]]]
    label <- paste(cases$form[i], cases$file[i], cases$threads[i])
    out <- tempfile(fileext = ".tsv")
    got <- run_vantrel("alignment", "-q", "-f", yeast_file("probes.fa"), "-s", files[[cases$file[i]]],
                       "-a", gtf, "-o", out, "--threads", cases$threads[i], form$flags)
    expect_identical(got$status, 0L, label = label)
    want <- do.call(annotateByAlignment, c(list(yeast_file("probes.fa"), files[[cases$file[i]]], ann,
                                                format = "sam"), form$args))
    cells <- lapply(unclass(want), function(x) ifelse(is.na(x), "NA", as.character(x)))
    text <- c(paste(names(want), collapse = "\t"), do.call(paste, c(unname(cells), sep = "\t")))
    expect_identical(readLines(out), text, label = label)
  }
})

test_that("the alignment command's per-probe and per-hit files are annotateByAlignment()'s tables, by style, format, probe length and output", {
  skip_without_command_line()
  gtf <- yeast_cds_gtf()
  ann <- read_quietly(gtf)
  fa <- yeast_file("probes.fa")
  # Lines that name a transcript and a probe the inputs lack: warned of,
  # passed over, and the probe names then looked at for the hint.
  stray <- tempfile(fileext = ".sam")
  writeLines(c(readLines(yeast_file("probes.sam")),
               sam_lines("p01_t1_first", "not_a_transcript", 5L),
               sam_lines("not_a_probe", "YAL001C_t1", 5L)), stray)
  cases <- list(
    list(flags = c("--style", "exon-intron"), args = list(style = "exon-intron")),
    list(flags = c("--style", "gene"), args = list(style = "gene")),
    list(flags = c("--probe-length", "sequence"), args = list(probeLength = "sequence")),
    list(flags = c("--probe-length", "50"), args = list(probeLength = 50L)),
    list(flags = c("--format", "bowtie"), args = list(format = "bowtie"),
         file = yeast_file("probes_bowtie.txt")),
    list(flags = c("--format", "blast"), args = list(format = "blast"),
         file = yeast_file("probes_blast.tsv")),
    list(flags = character(), args = list(), file = stray, warns = 2L),
    list(flags = c("--coding-context"), args = list(codingContext = TRUE), gz = TRUE)
  )
  for (case in cases) {
    file <- if (is.null(case$file)) yeast_file("probes.sam") else case$file
    args <- modifyList(list(format = "sam"), case$args)
    for (hits in c(FALSE, TRUE)) {
      label <- paste(c(case$flags, basename(file), if (hits) "--hits"), collapse = " ")
      out <- tempfile(fileext = if (isTRUE(case$gz)) ".tsv.gz" else ".tsv")
      got <- run_vantrel("alignment", "-q", "-f", fa, "-s", file, "-a", gtf, "-o", out,
                         case$flags, if (hits) "--hits")
      expect_identical(got$status, 0L, label = label)
      expect_length(grep("warning", got$stderr), if (is.null(case$warns)) 0L else case$warns)
      want <- suppressWarnings(do.call(annotateByAlignment, c(
        list(fa, file, ann), args, if (hits) list(as = "hits"))))
      expect_identical(readLines(out), table_file_lines(want), label = label)
    }
  }
})

test_that("the alignment file's rows are the same formatted in small blocks on worker threads", {
  gtf <- yeast_cds_gtf()
  ann <- read_quietly(gtf)
  fa <- yeast_file("probes.fa")
  forms <- list(list(as = "data.frame"), list(as = "hits"),
                list(as = "data.frame", codingContext = TRUE))
  for (form in forms) {
    want <- table_file_lines(do.call(annotateByAlignment, c(
      list(fa, yeast_file("probes.sam"), ann, format = "sam"), form)))
    for (case in list(c(threads = 1L, blockRows = 3L), c(threads = 4L, blockRows = 3L),
                      c(threads = 3L, blockRows = 1L), c(threads = 2L, blockRows = 1000L))) {
      label <- paste(c(unlist(form), case[["threads"]], case[["blockRows"]]), collapse = " ")
      out <- tempfile(fileext = ".tsv")
      do.call(Vantrel:::annotate_alignment_file, c(
        list(fa, yeast_file("probes.bam"), ann, out, format = "sam", threads = case[["threads"]],
             blockRows = case[["blockRows"]]), form))
      expect_identical(readLines(out), want, label = label)
    }
  }
})
