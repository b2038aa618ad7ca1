# Compressed files cut short, as a copy stopped half-way or a download cut
# off leaves them: BGZF without its end-of-file block (cut at a block
# boundary, or just the last 28 bytes gone), BGZF cut inside a block, gzip
# cut inside its member. zlib and htslib read each of them as a complete
# file, or with its last line cut, unless the reader looks for the end.

# Writes `lines` as BGZF (the package's own writer, as a .gz result is
# written) at `path`, which must end in .gz.
write_bgzf_lines <- function(lines, path) {
  sink <- Vantrel:::file_sink(path)
  Vantrel:::engine_sink_write_rows(sink, list(lines), NULL, NULL, 0L)
  Vantrel:::engine_sink_close(sink, TRUE)
  path
}

# The offsets (from 0) at which the BGZF blocks of `bytes` start, the
# end-of-file block's last.
bgzf_block_starts <- function(bytes) {
  at <- 0L
  starts <- integer()
  while (at < length(bytes)) {
    starts <- c(starts, at)
    at <- at + as.integer(bytes[at + 17L]) + 256L * as.integer(bytes[at + 18L]) + 1L
  }
  starts
}

# The first `n` bytes of `bytes` as a file named like `name` in a folder
# of its own.
write_cut <- function(bytes, n, name) {
  dir <- tempfile("cut-")
  dir.create(dir)
  path <- file.path(dir, name)
  writeBin(bytes[seq_len(n)], path)
  path
}

# The text `lines` compressed and cut short in each way, as files named
# `name` (ending in .gz): a named list of paths. Lines enough for several
# BGZF blocks make the block-boundary cut lose whole blocks of lines, as
# the faults it shows did; with one block it is the end-of-file block
# alone that goes.
truncated_files <- function(lines, name) {
  whole <- write_bgzf_lines(lines, tempfile(fileext = ".gz"))
  bgzf <- readBin(whole, "raw", file.size(whole))
  starts <- bgzf_block_starts(bgzf)
  data <- starts[-length(starts)]
  boundary <- data[max(2L, (length(data) + 1L) %/% 2L + 1L)]
  if (is.na(boundary)) boundary <- length(bgzf) - 28L
  last <- data[length(data)]
  gz <- tempfile(fileext = ".gz")
  con <- gzfile(gz, "wb")
  writeLines(lines, con)
  close(con)
  gzip <- readBin(gz, "raw", file.size(gz))
  list(
    "BGZF cut at a block boundary" = write_cut(bgzf, boundary, name),
    "BGZF without its end-of-file block" = write_cut(bgzf, length(bgzf) - 28L, name),
    "BGZF cut inside a block" = write_cut(bgzf, last + (length(bgzf) - 28L - last) %/% 2L, name),
    "gzip cut inside its member" = write_cut(gzip, length(gzip) %/% 2L, name),
    "gzip without its trailer" = write_cut(gzip, length(gzip) - 8L, name)
  )
}

# BED lines of `n` probes on the yeast set's chrI.
yeast_bed_lines <- function(n = 8000L) {
  start <- (seq_len(n) * 37L) %% 200000L
  sprintf("chrI\t%d\t%d\tprobe%d\t0\t%s", start, start + 25L, seq_len(n),
          c("+", "-")[seq_len(n) %% 2L + 1L])
}

# The number of descriptors this process holds open.
open_descriptors <- function() length(list.files("/proc/self/fd"))
