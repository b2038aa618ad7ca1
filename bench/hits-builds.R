# The per-hit frame of one build, for comparing two builds run in turn
# (R_LIBS naming each build's library): 1M mm10 probes, rule = "overlap",
# every value of every column read, calls of one session (VANTREL_BENCH_ROUNDS, default 7);
# VANTREL_BENCH_STRINGS = "factor" for the factor layout, VANTREL_BENCH_READ
# (below) for how much of the frame is read. The first call
# also pays for the annotation's kept arrays; the median is of all calls.
source(file.path("bench", "common.R"))
suppressMessages(library(Vantrel))
rounds <- as.integer(Sys.getenv("VANTREL_BENCH_ROUNDS", "7"))
strings <- Sys.getenv("VANTREL_BENCH_STRINGS", "character")
tables <- mm10_tables(read_mm10())
ann <- build_ours(tables)
probes <- make_probes(tables, 1e6)
# Every value of every column is read (a character column made on demand
# is read through its cells, as R's own loops read it); with
# VANTREL_BENCH_READ = "last", only each column's last value.
read_all <- if (Sys.getenv("VANTREL_BENCH_READ", "all") == "last") {
  function(x) for (col in x) force(col[length(col)])
} else {
  function(x) for (col in x) sum(is.na(col))
}
h <- NULL
t <- vapply(seq_len(rounds), function(i) seconds({
  h <<- annotateByLocation(probes, ann, as = "hits", rule = "overlap", strings = strings)
  read_all(h)
}), numeric(1))
cat(sprintf("Vantrel %s, strings = \"%s\": %s rows x %d columns; median %.2f s, best %.2f s (%s)\n",
            packageVersion("Vantrel"), strings, format(nrow(h), big.mark = ","), ncol(h),
            median(t), min(t), paste(fmt(t), collapse = " ")))
