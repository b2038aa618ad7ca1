# A plain R model of the file annotateFile() writes, the independent result
# the tests hold its stream to: the probes read whole by readProbes(),
# annotated in memory by annotateByLocation(), and each row written after
# its probe's line of the input, cut at its tabs and padded to the width of
# the first probe line, each cell through as.character() with NA as "NA",
# under one header line.

# The format annotateFile() takes from a file's name (a trailing .gz aside).
file_model_format <- function(path) {
  ext <- tolower(sub("^.*\\.", "", sub("\\.gz$", "", basename(path), ignore.case = TRUE)))
  by_ext <- c(bed = "bed", narrowpeak = "narrowPeak", broadpeak = "broadPeak", gff3 = "gff3",
              gff = "gff3", gtf = "gtf", tsv = "tsv", txt = "tsv", csv = "tsv", vcf = "vcf")
  if (!ext %in% names(by_ext)) stop("file_model_format(): give the format of ", path)
  unname(by_ext[ext])
}

# The fields of each of `lines` at its tabs, empty fields (a trailing one
# too) kept.
file_model_fields <- function(lines) {
  lapply(strsplit(paste0(lines, "\t."), "\t", fixed = TRUE), function(f) f[-length(f)])
}

# The names of a format's input columns, `width` of them: BED's, then V13,
# ...; a peak file's own; GFF's nine; a VCF file's #CHROM line; a table's
# header. A name the annotation's columns `taken` also have gets "probe_".
file_model_lead_names <- function(format, width, header, taken) {
  bed <- c("chrom", "chromStart", "chromEnd", "name", "score", "strand", "thickStart",
           "thickEnd", "itemRgb", "blockCount", "blockSizes", "blockStarts")
  own <- switch(format,
    bed = bed,
    narrowPeak = c(bed[1:6], "signalValue", "pValue", "qValue", "peak"),
    broadPeak = c(bed[1:6], "signalValue", "pValue", "qValue"),
    gff3 = , gtf = c("seqid", "source", "type", "start", "end", "score", "strand", "phase",
                     "attributes"),
    vcf = if (is.null(header)) {
      c("CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT")
    } else sub("^#", "", file_model_fields(header)[[1L]]),
    tsv = file_model_fields(header)[[1L]])
  names <- if (length(own) >= width) own[seq_len(width)] else
    c(own, paste0("V", seq(length(own) + 1L, width)))
  ifelse(names %in% taken, paste0("probe_", names), names)
}

# The lines of the file annotateFile(input, annotation, output, <args>)
# writes (those of a .gz output inflated), `format` the input's.
file_model_lines <- function(input, annotation, args = list(), format = file_model_format(input)) {
  lines <- readLines(input, warn = FALSE)
  kind <- if (format %in% c("narrowPeak", "broadPeak")) "bed" else format
  if (kind %in% c("gff3", "gtf") && any(lines == "##FASTA")) {
    lines <- lines[seq_len(match("##FASTA", lines) - 1L)]
  }
  probe_line <- nzchar(lines) & if (kind == "bed") {
    !grepl("^(#|track([ \t]|$)|browser([ \t]|$))", lines)
  } else !startsWith(lines, "#")
  lead <- lines[probe_line]
  header <- NULL
  if (kind == "tsv" && length(lead)) {
    header <- lead[1L]
    lead <- lead[-1L]
  }
  if (kind == "vcf") {
    first <- match(TRUE, probe_line)
    seen <- if (is.na(first)) lines else lines[seq_len(first - 1L)]
    header <- seen[startsWith(seen, "#CHROM")][1L]
    if (is.na(header)) header <- NULL
  }
  separator <- if (is.null(args$separators)) ";" else args$separators[[2L]]
  # readProbes() refuses a table without a header line; a file without
  # probes has the annotation's columns alone.
  probes <- if (length(lead)) readProbes(input, format = format, separator = separator) else
    data.frame(ID = character(), chr = character(), start = integer(), end = integer(),
               strand = character(), stringsAsFactors = FALSE)
  res <- suppressWarnings(do.call(annotateByLocation, c(list(probes, annotation), args)))
  stopifnot(nrow(probes) == length(lead))
  cells <- lapply(unclass(res), function(x) {
    x <- as.character(x)
    x[is.na(x)] <- "NA"
    x
  })
  if (!length(lead)) return(paste(names(res), collapse = "\t"))
  fields <- file_model_fields(lead)
  counts <- lengths(fields)
  width <- switch(kind, bed = max(3L, counts[1L]), gff3 = , gtf = 9L, vcf = counts[1L],
                  tsv = length(file_model_fields(header)[[1L]]))
  stopifnot(all(counts <= width))
  padded <- vapply(fields, function(f) paste(c(f, rep("", width - length(f))), collapse = "\t"),
                   "")
  rows <- if (identical(args$as, "hits")) padded[as.integer(res$probe)] else padded
  c(paste(c(file_model_lead_names(format, width, header, names(res)), names(res)), collapse = "\t"),
    if (nrow(res)) do.call(paste, c(list(rows), unname(cells), sep = "\t")))
}

# The same lines written to a file, for tests that read a result back.
file_model <- function(input, annotation, args = list(), format = file_model_format(input)) {
  out <- tempfile(fileext = ".tsv")
  writeLines(file_model_lines(input, annotation, args, format), out, useBytes = TRUE)
  out
}
