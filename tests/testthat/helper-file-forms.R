# The result forms of annotateFile() and the inputs they are written from,
# for the comparison of its files with the model of helper-file-model.R.

# The probes of stream_probe_set() as narrowPeak lines (the summit offset in
# column 10: -1, 0, the last base or one between), a VCF file (the ID "."
# for probes without a name) and a table of `sep`-separated columns.
form_probe_lines <- function(set, format) {
  n <- length(set$chr)
  name <- ifelse(nzchar(set$id), gsub(" ", "_", set$id, fixed = TRUE), ".")
  switch(format,
    narrowPeak = {
      width <- set$end - set$start
      peak <- ifelse(seq_len(n) %% 4 == 0, -1L,
                     ifelse(seq_len(n) %% 4 == 1, 0L,
                            ifelse(seq_len(n) %% 4 == 2, width, width %/% 3L)))
      paste(set$chr, set$start - 1L, set$end, name, 0, set$strand, 1.5, 2, 3, peak, sep = "\t")
    },
    vcf = {
      ref <- strrep("A", pmin(set$end - set$start + 1L, 30L))
      c("##fileformat=VCFv4.2", "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\tS1",
        paste(set$chr, set$start, name, ref, "T", 50, "PASS", ".", "GT", "0/1", sep = "\t"))
    },
    tab = stream_table_lines(set),
    space = {
      id <- ifelse(nzchar(set$id), gsub(" ", "_", set$id, fixed = TRUE), paste0("u", seq_len(n)))
      c("# probes", "chromosome start end strand ID peak",
        paste(set$chr, set$start, set$end, ifelse(set$strand == ".", "*", set$strand), id,
              (set$end - set$start) %/% 2L, sep = ifelse(seq_len(n) %% 3 == 0, "  ", " ")))
    },
    comma = {
      # Quoted fields (one holding a comma), white space around fields.
      id <- ifelse(nzchar(set$id), set$id, paste0("u", seq_len(n)))
      id <- ifelse(seq_len(n) %% 4 == 0, paste0("\"", id, "\""), id)
      c("\"chr\", start ,end,strand,\"ID\",peak,note",
        paste(set$chr, set$start, paste0(" ", set$end, " "), set$strand, id,
              (set$end - set$start) %/% 3L,
              ifelse(seq_len(n) %% 5 == 0, "\"a, \"\"b\"\"\"", ""), sep = ","))
    },
    stream_probe_lines(set, format))
}

# A region set over the tiny reference's chromosomes: nested, overlapping
# and stranded regions, some named, two on a chromosome no probe has.
form_region_set <- function(seed = 5) {
  set.seed(seed)
  n <- 120
  chr <- c(sample(c("chr1", "chr2", "chr3", "chr4"), n - 2L, replace = TRUE), "chrQ", "chrQ")
  start <- sample(1:27000, n, replace = TRUE)
  end <- start + sample(c(0, 5, 60, 900, 4000), n, replace = TRUE)
  data.frame(chr = chr, start = start, end = end,
             strand = sample(c("+", "-", "*"), n, replace = TRUE),
             name = ifelse(seq_len(n) %% 5 == 0, NA, paste0("reg", seq_len(n))),
             stringsAsFactors = FALSE)
}
