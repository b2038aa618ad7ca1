# Long runs can be interrupted and leave R usable; the engine's memory is
# given back after an interrupt and after errors. The runs happen in child
# R processes (callr), the memory figures are the child's R heap (gc()) and
# resident size (/proc/self/status).

skip_if_not_installed("callr")
skip_on_os("windows")
skip_if_not(file.exists("/proc/self/status"), "no /proc/self/status")

# Builds, in the child, a reference with a transcript of 50,000 exons (for
# the location run) and one of 20,000 (for the alignment run, whose engine
# looks for an interrupt only every so many lines), and work that walks all
# exons for every probe: `long_location()` and `long_alignment()` each take
# far longer than the wait before the interrupt. Also defines the memory
# probes.
interrupt_setup <- function() {
  suppressPackageStartupMessages(library(Vantrel))
  nex <- 50000L
  ex_start <- (seq_len(nex) - 1L) * 400L
  ann <- list(
    transcripts = data.frame(TXNAME = c("TL", "TS"), GENEID = "g",
                             chr = c("chrL", "chrS"), strand = "+", start = 0L,
                             end = 30000000L, txGroup = c("chrL", "chrS"),
                             stringsAsFactors = FALSE),
    groups = data.frame(group = c("chrL", "chrS"), index1 = 0:1, index2 = 0:1,
                        stringsAsFactors = FALSE),
    exons = data.frame(EXONID = paste0("x", seq_len(nex)), start = ex_start,
                       end = ex_start + 100L, stringsAsFactors = FALSE),
    exonLists = list(seq_len(nex) - 1L, seq_len(20000L) - 1L),
    genes = data.frame(ENTREZID = "g", stringsAsFactors = FALSE),
    geneColumnNames = "ENTREZID")
  n <- 400000L
  # Past the last exon: the walk visits every exon before it gives up.
  probes <- data.frame(ID = paste0("p", seq_len(n)), chr = "chrL", strand = "+",
                       start = 25000000L, end = 25000020L, txGroup = "chrL",
                       stringsAsFactors = FALSE)
  nhit <- 600000L
  fasta <- tempfile(fileext = ".fa")
  writeLines(paste0(">q", seq_len(nhit)), fasta)
  hits <- tempfile(fileext = ".txt")
  writeLines(paste0("q", seq_len(nhit), "\t+\tTS\t25000000"), hits)
  input <- list(c(fasta, hits, "", "\t", ""), c(1, 0, 2, 3, 1, 0, 0))
  assign("long_location", function() {
    Vantrel:::engine_location(probes, ann, 0L, c(0L, 0L, 0L, 0L))
  }, globalenv())
  assign("long_alignment", function() {
    Vantrel:::engine_alignment(input, ann, 2L, c(0L, 0L, 0L, 0L))
  }, globalenv())
  # On worker threads: the interrupt is seen between rounds of blocks, with
  # every worker stopped.
  assign("long_alignment_threads", function() {
    Vantrel:::engine_alignment(input, ann, 2L, c(0L, 0L, 0L, 0L), threads = 3L,
                               threadBlock = 4096)
  }, globalenv())
  # The background of every length to 20,000 on the 50,000-exon transcript,
  # on worker threads: each pair of intervals walks the exons.
  assign("long_background_threads", function() {
    Vantrel:::engine_background_counts(ann, 0L, c(0L, 0L, 0L, 0L), FALSE, "chrL", 3e7, 1:20000,
                                       threads = 3L, method = 2L)
  }, globalenv())
  assign("small_run", function() {
    p <- probes[1:3, ]
    p$start <- c(150L, 25000000L, -500L)
    p$end <- p$start + 10L
    Vantrel:::engine_location(p, ann, 0L, c(0L, 0L, 0L, 0L))$loctype
  }, globalenv())
  assign("memory_now", function() {
    invisible(gc()); invisible(gc())
    status <- readLines("/proc/self/status")
    rss <- as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
    c(heap_mb = sum(gc()[, 2]), rss_mb = rss / 1024)
  }, globalenv())
  invisible(TRUE)
}
environment(interrupt_setup) <- globalenv()

# Starts `what` in the session, waits until the child is inside it (a flag
# file written just before the call), lets it run a moment, interrupts it
# and returns the outcome of the call.
interrupt_call <- function(rs, what) {
  flag <- tempfile("entered")
  rs$call(function(what, flag) {
    assign("finished", FALSE, globalenv())
    file.create(flag)
    res <- get(what, globalenv())()
    assign("finished", TRUE, globalenv())
    length(res$probename)
  }, list(what, flag))
  for (i in 1:600) if (file.exists(flag)) break else Sys.sleep(0.1)
  Sys.sleep(1)
  rs$interrupt()
  # Waiting is not a speed test: an engine that ignores the interrupt runs
  # to its end, and `finished` below says so.
  rs$poll_process(300000)
  out <- rs$read()
  unlink(flag)
  out
}

test_that("long location and alignment runs stop on an interrupt and R goes on", {
  rs <- callr::r_session$new(options = callr::r_session_options(libpath = .libPaths()))
  on.exit(rs$close(), add = TRUE)
  rs$run(interrupt_setup)
  before <- rs$run(function() memory_now())

  for (what in c("long_location", "long_alignment", "long_alignment_threads", "long_background_threads")) {
    out <- interrupt_call(rs, what)
    expect(!is.null(out$error) && inherits(out$error$parent, "interrupt"),
           sprintf("%s: the call was not interrupted (%s)", what,
                   if (is.null(out$error)) "it returned" else conditionMessage(out$error)))
    expect_false(rs$run(function() finished), label = paste(what, "ran to its end"))
    expect_identical(rs$get_state(), "idle")
    expect_identical(rs$run(function() small_run()),
                     c("intron", "exon", "intragenic"),
                     label = paste("a run after the interrupted", what))
  }

  after <- rs$run(function() memory_now())
  # Every interrupted run held 10-15 MB of result columns in R's heap and
  # the engine's tables and mapping lists outside it; none of that may stay.
  expect_lt(after[["heap_mb"]] - before[["heap_mb"]], 5)
  expect_lt(after[["rss_mb"]] - before[["rss_mb"]], 150)
})

test_that("fifty failing calls of each entry point give their memory back", {
  out <- callr::r(function() {
    suppressPackageStartupMessages(library(Vantrel))
    n <- 50000L
    ann <- list(
      transcripts = data.frame(TXNAME = paste0("t", seq_len(n)),
                               GENEID = paste0("g", seq_len(n)), chr = "c",
                               strand = rep(c("+", "-"), length.out = n),
                               start = seq_len(n) * 10L, end = seq_len(n) * 10L + 500L,
                               txGroup = "c", stringsAsFactors = FALSE),
      groups = data.frame(group = "c", index1 = 0L, index2 = n - 1L),
      exons = data.frame(EXONID = paste0("e", seq_len(2 * n)),
                         start = rep(seq_len(n) * 10L, each = 2) + c(0L, 300L),
                         end = rep(seq_len(n) * 10L, each = 2) + c(100L, 500L),
                         stringsAsFactors = FALSE),
      exonLists = lapply(seq_len(n), function(i) c(2L * i - 2L, 2L * i - 1L)),
      genes = data.frame(ENTREZID = paste0("g", seq_len(n)),
                         SYMBOL = paste0("S", seq_len(n)), stringsAsFactors = FALSE),
      geneColumnNames = c("ENTREZID", "SYMBOL"))
    # Probes without their "end" column: the run fails after the reference
    # tables and their hash maps have been built.
    probes <- data.frame(ID = paste0("p", seq_len(n)), chr = "c", strand = "+",
                         start = seq_len(n) * 10L, txGroup = "c",
                         stringsAsFactors = FALSE)
    # A probe file of 100,000 names and an alignment file that is not there:
    # the run fails after the probes are registered and the result sized.
    fasta <- tempfile(fileext = ".fa")
    writeLines(paste0(">q", seq_len(2L * n)), fasta)
    input <- list(c(fasta, tempfile(), "", "\t", ""), c(1, 0, 2, 3, 1, 0, 0))
    fail_location <- function() {
      tryCatch(Vantrel:::engine_location(probes, ann, 0L, c(10L, 10L, 10L, 10L)),
               error = function(e) conditionMessage(e))
    }
    fail_alignment <- function() {
      tryCatch(Vantrel:::engine_alignment(input, ann, 2L, c(10L, 10L, 10L, 10L)),
               error = function(e) conditionMessage(e))
    }
    memory_now <- function() {
      invisible(gc()); invisible(gc())
      status <- readLines("/proc/self/status")
      rss <- as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
      c(heap_mb = sum(gc()[, 2]), rss_mb = rss / 1024)
    }
    msgs <- c(fail_location(), fail_alignment())
    for (i in 1:3) { fail_location(); fail_alignment() }
    before <- memory_now()
    for (i in 1:50) { fail_location(); fail_alignment() }
    after <- memory_now()
    list(msgs = msgs, before = before, after = after)
  }, libpath = .libPaths())

  expect_match(out$msgs[1], "out of bounds", ignore.case = TRUE)
  expect_match(out$msgs[2], "alignment file '.*': cannot open")
  expect_lt(out$after[["heap_mb"]] - out$before[["heap_mb"]], 2)
  expect_lt(out$after[["rss_mb"]] - out$before[["rss_mb"]], 40)
})

test_that("a GTF read that never ends stops on an interrupt, closes its file, and R goes on", {
  skip_if_not_installed("processx")
  skip_if(!nzchar(Sys.which("mkfifo")) || !nzchar(Sys.which("yes")), "no mkfifo or yes")
  # A named pipe fed the same exon line for ever: only an interrupt ends
  # the read. The name ends in .gtf, as readAnnotation() wants.
  fifo <- file.path(tempfile("fifo"), "endless.gtf")
  dir.create(dirname(fifo))
  on.exit(unlink(dirname(fifo), recursive = TRUE), add = TRUE)
  stopifnot(system2("mkfifo", shQuote(fifo)) == 0)
  line <- 'chr1\tsrc\texon\t100\t200\t.\t+\t.\tgene_id "G1"; transcript_id "T1"; exon_id "E1";'
  writer <- processx::process$new("sh", c("-c", 'yes "$1" > "$2"', "sh", line, fifo))
  on.exit(writer$kill(), add = TRUE)

  rs <- callr::r_session$new(options = callr::r_session_options(libpath = .libPaths()))
  on.exit(rs$close(), add = TRUE)
  flag <- tempfile("entered")
  rs$call(function(f, flag) {
    suppressPackageStartupMessages(library(Vantrel))
    file.create(flag)
    readAnnotation(f)
  }, list(fifo, flag))
  for (i in 1:600) if (file.exists(flag)) break else Sys.sleep(0.1)
  Sys.sleep(1)
  rs$interrupt()
  # A read that ignores the interrupt grows without end: wait no longer
  # than needed to tell (it stops within milliseconds), then close it.
  rs$poll_process(20000)
  out <- rs$read()
  expect(!is.null(out$error) && inherits(out$error$parent, "interrupt"),
         sprintf("the read was not interrupted (%s)",
                 if (is.null(out)) "it did not stop" else if (is.null(out$error)) "it returned"
                 else conditionMessage(out$error)))
  # The reader closed the pipe, so the writer ends on SIGPIPE.
  writer$wait(10000)
  expect_false(writer$is_alive())
  expect_identical(rs$get_state(), "idle")
  expect_identical(rs$run(function() {
    f <- system.file("extdata", "test.gtf.gz", package = "Vantrel")
    nrow(suppressMessages(Vantrel::readAnnotation(f))$transcripts)
  }), 36L)
})
