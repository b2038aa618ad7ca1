# Child processes of the command line tool for the tests of the paths a
# pipeline gives it: a scratch folder stands in for /dev (FIFOs made with
# mkfifo, symlinks to devices), so that no test touches the machine's /dev.

skip_without_fifos <- function() {
  skip_on_os("windows")
  skip_if(!nzchar(Sys.which("mkfifo")), "mkfifo is not on the PATH")
}

scratch_folder <- function() {
  dir <- tempfile("dev-")
  dir.create(dir)
  dir
}

make_fifo <- function(path) {
  processx::run("mkfifo", path)
  path
}

# The tool started in the background (see run_vantrel()), with `stdin` a
# file or NULL; its stdout and stderr go to files of `dir`.
start_vantrel <- function(..., dir, stdin = NULL) {
  script <- system.file("bin", "vantrel", package = "Vantrel")
  env <- c(Sys.getenv(), R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))
  processx::process$new(file.path(R.home("bin"), "Rscript"), c(script, ...), env = env,
                        stdin = stdin, stdout = file.path(dir, "child.out"),
                        stderr = file.path(dir, "child.err"), cleanup_tree = TRUE)
}

# Waits at most `seconds` for `p` to end, then kills it: a run that hangs
# fails its test instead of the suite.
finish <- function(p, seconds = 60) {
  p$wait(seconds * 1000)
  if (p$is_alive()) {
    p$kill_tree()
    return(NA_integer_)
  }
  p$get_exit_status()
}

# `n` BED lines on the shipped annotation's chromosome 1, some in its gene.
shipped_probe_lines <- function(n, seed = 7) {
  set.seed(seed)
  start <- sample(38470000:38495000, n, replace = TRUE)
  paste("1", start, start + sample(1:40, n, replace = TRUE), sprintf("q%06d", seq_len(n)), 0,
        sample(c("+", "-"), n, replace = TRUE), sep = "\t")
}

# The files of `dir` other than those named, hidden ones too.
other_files <- function(dir, keep) {
  setdiff(list.files(dir, all.files = TRUE, no.. = TRUE), keep)
}

# Waits (at most about 60 s) until a part file of `dir` appears while `p`
# runs; TRUE when one did.
wait_for_part <- function(dir, p) {
  for (i in 1:6000) {
    if (any(grepl("\\.part-", other_files(dir, character())))) return(TRUE)
    if (!p$is_alive()) return(FALSE)
    Sys.sleep(0.01)
  }
  FALSE
}

# A folder on a tmpfs of `size` (root only; NULL where it cannot be
# mounted); unmount_disk() takes it away.
small_disk <- function(size = "1m") {
  if (.Platform$OS.type != "unix" || !nzchar(Sys.which("mount"))) return(NULL)
  dir <- tempfile("full-")
  dir.create(dir)
  ok <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", paste0("size=", size), "tmpfs", dir),
                                 stdout = FALSE, stderr = FALSE))
  if (!identical(ok, 0L)) return(NULL)
  dir
}

unmount_disk <- function(dir) {
  # Lazily: a descriptor still open on it (a faulty writer's) cannot keep
  # it mounted.
  system2("umount", c("-l", dir), stdout = FALSE, stderr = FALSE)
  unlink(dir, recursive = TRUE)
}

# Whether process `pid` has ended (gone, or a zombie no one reaped yet).
process_gone <- function(pid) {
  stat <- file.path("/proc", pid, "stat")
  if (!file.exists(stat)) return(TRUE)
  state <- tryCatch(strsplit(sub("^.*\\) ", "", readLines(stat, warn = FALSE)), " ")[[1]][1],
                    error = function(e) "X")
  state %in% c("Z", "X")
}
