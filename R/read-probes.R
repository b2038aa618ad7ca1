# Reading probe files: BED, GFF3, GTF and tables with a header (tab, comma
# or white space separated), plain or gzip, into the probe table
# annotateByLocation() takes.

#' Read probes from a BED, peak, GFF3, GTF, VCF or tab-separated file
#'
#' Reads a file of probe positions (or peaks, or variants) into a data frame that
#' [annotateByLocation()] takes as it is: columns `ID`, `chr`, `strand`,
#' `start`, `end` (1-based, closed), then the file's other columns.
#'
#' * `"bed"`: tab-separated `chrom`, `chromStart`, `chromEnd`, then
#'   optionally `name`, `score`, `strand` and the further BED columns;
#'   `track`, `browser` and `#` lines are passed over. BED starts are
#'   0-based and are moved up by one, so a BED line `chr1 99 120` is the probe
#'   from base 100 to base 120. A zero-length line (`chromStart` equal to
#'   `chromEnd`, an insertion point between two bases) is the probe of the
#'   two bases either side of the point: `chr1 99 99` is bases 99 and 100
#'   (`chr1 0 0` is base 1). A line without a name gets the ID
#'   `chrom:start-end` (1-based).
#' * `"narrowPeak"`, `"broadPeak"`: ENCODE's peak files (MACS2's output),
#'   BED lines whose columns after `strand` are `signalValue`, `pValue`,
#'   `qValue` and, for narrowPeak, `peak` (the summit's offset from
#'   `chromStart`, -1 for none), read as BED reads its lines and named so.
#' * `"gff3"`, `"gtf"`: the nine GFF columns; the ID is the attribute `ID`,
#'   else `Name` (GFF3), or `probe_id`, `name`, `gene_id` (GTF), else
#'   `chrom:start-end`. The attributes stay as one text column.
#' * `"vcf"`: a VCF file of variants (plain, gzip or BGZF), one probe per
#'   record: from `POS` over the bases of `REF` (a SNV is one base, a
#'   deletion its `REF`'s length); its ID is the record's `ID`, else
#'   `chr:pos:ref:alt` (`ALT` as written, alleles joined by ","). The
#'   columns `REF`, `ALT`, `QUAL` (a number, NA for "."), `FILTER`, `INFO`
#'   and the genotype columns follow, named as the `#CHROM` line names them.
#' * `"tsv"`: a table with a header, whose columns go by the names
#'   [annotateByLocation()] knows (`ID`/`name`/`probe_id`,
#'   `chr`/`chrom`/`seqnames`, `start`, `end`, or BED's 0-based
#'   `chromStart` with `chromEnd`). Its fields are separated by tabs, commas
#'   (CSV) or white space, as the header line shows, or as `sep` says;
#'   outside tab-separated tables, double quotes group a field.
#'
#' A BED file may begin with a header line (`chrom chromStart chromEnd ...`),
#' which is passed over. Columns beyond the probe's own are typed as
#' [utils::type.convert()] types them: numbers, logical values, else text.
#' GFF3 IDs are URL-decoded where they hold valid escapes (`%3B`); any other
#' `%` stays, and `%00` is an error naming the line.
#'
#' Strand "." (no strand) reads as "*". A gzip or BGZF file is read
#' decompressed, whatever its name; one cut short (a gzip member that stops
#' early, BGZF without its end-of-file block) is an error naming the file.
#'
#' Every probe input follows the same rules, here and in
#' [annotateByLocation()] and [annotateFile()]: a line holds at most 1 MiB
#' (1,048,576 bytes, without its line ending); start is not after end;
#' the lines are UTF-8 text (comments and `track` lines aside), and so are
#' GFF3 IDs decoded from their escapes; and no ID holds `separator`,
#' the text that joins the values of a result cell (the second of
#' `separators` in [annotateByLocation()]), since a cell of several IDs
#' would then not say where one ends. A line that breaks a rule is an error
#' naming the file and the line. Rename such probes, or choose another cell
#' separator and give it here too.
#'
#' @param file Path of the probe file (plain, gzip or BGZF).
#' @param format One of `"auto"`, `"bed"`, `"narrowPeak"`, `"broadPeak"`,
#'   `"gff3"`, `"gtf"`, `"tsv"`, `"vcf"`.
#'   `"auto"` goes by the file name's extension (`.bed`, `.narrowPeak`,
#'   `.broadPeak`, `.gff3`/`.gff`, `.vcf`,
#'   `.gtf`, `.tsv`/`.txt`/`.csv`, each optionally followed by `.gz`), and
#'   for any other name by the first line that is not a comment (or a first
#'   line `##fileformat=VCF...`).
#' @param sep For `"tsv"`: the field separator, one character, or `""` for
#'   white space; `NULL` tells it from the header line (tabs, else commas,
#'   else white space).
#' @param separator The cell separator that no ID may hold (`";"`, the
#'   default of `separators` in [annotateByLocation()]), or `NULL` to take
#'   IDs as they are.
#' @return A data frame, one row per probe in file order.
#' @seealso [annotateByLocation()]
#' @examples
#' bed <- tempfile(fileext = ".bed")
#' writeLines(c("track name=probes", "chr1\t99\t120\tp1\t0\t+", "chr1\t499\t520\tp2\t0\t."), bed)
#' readProbes(bed)
#' @export
readProbes <- function(file,
                       format = c("auto", "bed", "narrowPeak", "broadPeak", "gff3", "gtf", "tsv", "vcf"),
                       sep = NULL, separator = ";") {
  file <- check_input_file(file, "file")
  format <- pick_option(format, c("auto", "bed", "narrowPeak", "broadPeak", "gff3", "gtf", "tsv", "vcf"),
                        "format")
  if (!is.null(sep) && (!is.character(sep) || length(sep) != 1L || is.na(sep) || nchar(sep) > 1L)) {
    abort("`sep` must be NULL, \"\" (white space) or one character; it is ", format_value(sep))
  }
  separator <- check_cell_separator(separator)
  lines <- read_text_lines(file)
  long <- nchar(lines, type = "bytes") > max_probe_line
  if (any(long)) {
    abort("`file`: ", too_long_text(which(long)[1L], file))
  }
  if (format == "auto") {
    format <- probe_file_format(file, lines)
  }
  out <- switch(format,
                bed = , narrowPeak = , broadPeak = probes_from_bed(lines, file, separator,
                                                                   peak_columns(format)),
                gff3 = probes_from_gff(lines, file, gff3 = TRUE, separator),
                gtf = probes_from_gff(lines, file, gff3 = FALSE, separator),
                tsv = probes_from_tsv(lines, file, sep, separator),
                vcf = probes_from_vcf(lines, file, separator))
  rownames(out) <- NULL
  out
}

# Every line of a plain, gzip or BGZF file, read as annotateFile() reads
# its input: compressed data that end early are an error naming the file.
read_text_lines <- function(file) {
  in_file <- function(expr) {
    tryCatch(expr, error = function(e) abort("`file`: ", conditionMessage(e)))
  }
  src <- in_file(file_source(file, file))
  on.exit(engine_source_close(src))
  chunks <- list()
  repeat {
    got <- in_file(engine_source_lines(src, 1048576L))
    if (!length(got)) break
    chunks[[length(chunks) + 1L]] <- got
  }
  as.character(unlist(chunks, use.names = FALSE))
}

probe_file_format <- function(file, lines) {
  by_name <- probe_format_from_name(file)
  if (!is.na(by_name)) {
    return(by_name)
  }
  if (length(lines) && startsWith(lines[1L], "##fileformat=VCF")) {
    return("vcf")
  }
  body <- lines[nzchar(lines) & !grepl("^(#|track|browser)", lines, useBytes = TRUE)]
  if (!length(body)) {
    abort("`file`: cannot tell the format of ", file, ", which holds no probe line; ",
          "give `format`")
  }
  f <- strsplit(body[1L], "\t", fixed = TRUE, useBytes = TRUE)[[1L]]
  is_int <- function(x) grepl("^[0-9]+$", x, useBytes = TRUE)
  if (length(f) >= 9L && is_int(f[4L]) && is_int(f[5L])) {
    return(if (grepl("=", f[9L], fixed = TRUE, useBytes = TRUE)) "gff3" else "gtf")
  }
  if (length(f) >= 3L && is_int(f[2L]) && is_int(f[3L])) {
    return("bed")
  }
  "tsv"
}

# The format a probe file's name tells (its extension, before any .gz), or
# NA.
probe_format_from_name <- function(file) {
  name <- tolower(sub("\\.gz$", "", basename(file), ignore.case = TRUE))
  ext <- sub("^.*\\.", "", name)
  by_ext <- c(bed = "bed", narrowpeak = "narrowPeak", broadpeak = "broadPeak", gff3 = "gff3",
              gff = "gff3", gtf = "gtf", tsv = "tsv", txt = "tsv", csv = "tsv", vcf = "vcf")
  if (ext %in% names(by_ext)) unname(by_ext[ext]) else NA_character_
}

# The lines as a table of text columns, `n` columns at least; short lines
# are an error naming the file and the line.
split_probe_fields <- function(lines, keep, file, n, what, numeric = integer()) {
  kept <- if (all(keep)) lines else lines[keep]
  if (length(numeric) && length(kept)) {
    # The engine cuts the lines and reads the position columns as numbers,
    # without a string per field; a field it does not take for a plain
    # whole number sends the chunk the slower way below, which reports it.
    cut <- engine_cut_columns(kept, numeric)
    check_field_counts(cut$fields, keep, file, n, what)
    if (cut$plain) return(cut$columns)
  }
  fields <- strsplit(kept, "\t", fixed = TRUE)
  len <- lengths(fields)
  check_field_counts(len, keep, file, n, what)
  width <- max(c(n, len))
  if (length(len) && all(len == width)) {
    # Every line has the same fields: one matrix, a column per row.
    m <- matrix(unlist(fields, use.names = FALSE), nrow = width)
    return(lapply(seq_len(width), function(k) m[k, ]))
  }
  lapply(seq_len(width), function(k) {
    vapply(fields, function(x) if (length(x) >= k) x[k] else NA_character_, "")
  })
}

check_field_counts <- function(len, keep, file, n, what) {
  short <- len < n
  if (any(short)) {
    abort("`file`: line ", which(keep)[which(short)[1L]], " of ", file, " has ", len[short][1L],
          " field(s); a ", what, " line needs at least ", n)
  }
}

# Whole numbers of a column, plus `shift`, as integers: each field plain
# digits from 0 to 2147483646 (numbers the engine's cutter read are checked
# for that range here; texts for their digits too). `rows` gives the file
# line of each value, as a function of its index (so that no vector of line
# numbers is made unless a value is bad).
whole_numbers <- function(x, col, file, rows, shift = 0) {
  top <- .Machine$integer.max - 1
  if (is.numeric(x)) {
    v <- x
    bad <- is.na(v) | v < 0 | v > top
  } else {
    plain <- !is.na(x) & grepl("^[0-9]{1,10}$", x)
    v <- rep(NA_real_, length(x))
    v[plain] <- as.numeric(x[plain])
    bad <- is.na(v) | v > top
  }
  if (any(bad)) {
    abort("`file`: column ", col, " of ", file, " must hold whole numbers from 0 to ", top,
          " (digits only); line ", rows(which(bad)[1L]), " has ",
          format_value(x[which(bad)[1L]]))
  }
  as.integer(v + shift)
}

# `frame` with the columns of the list `extra` added after its own.
with_columns <- function(frame, extra) {
  for (nm in names(extra)) frame[[nm]] <- extra[[nm]]
  frame
}

# A zero-length 0-based interval (chromStart == chromEnd) is the point
# between two bases, an insertion point: it is annotated as the two bases
# either side of it, 1-based chromStart and chromStart + 1 (base 1 alone for
# a point before the first base). `start` is already 1-based.
insertion_points <- function(start, end) {
  point <- !is.na(start) & !is.na(end) & start == end + 1
  if (any(point)) {
    start[point] <- pmax(start[point] - 1L, 1L)
    end[point] <- end[point] + 1L
  }
  list(start = start, end = end)
}

probe_strand <- function(x) {
  x[is.na(x) | x == "."] <- "*"
  x
}

default_ids <- function(chr, start, end) {
  paste0(chr, ":", start, "-", end, recycle0 = TRUE)
}

bed_columns <- c("chrom", "chromStart", "chromEnd", "name", "score", "strand", "thickStart",
                 "thickEnd", "itemRgb", "blockCount", "blockSizes", "blockStarts")

# ENCODE's peak files are BED lines with columns of their own after the
# strand: narrowPeak's signalValue, pValue, qValue and peak (the summit's
# offset from chromStart, -1 for none); broadPeak has no peak.
narrowpeak_columns <- c(bed_columns[1:6], "signalValue", "pValue", "qValue", "peak")
broadpeak_columns <- narrowpeak_columns[1:9]

# The names of the columns of a BED-like format.
peak_columns <- function(format) {
  switch(format, narrowPeak = narrowpeak_columns, broadPeak = broadpeak_columns, bed_columns)
}

# The format whose lines a format's lines are: peak files are BED lines.
line_format <- function(format) {
  if (format %in% c("narrowPeak", "broadPeak")) "bed" else format
}

# Probe lines are UTF-8 text: the first of `lines` (of those `keep` marks)
# that is not, or NA.
first_invalid_line <- function(lines, keep) {
  ok <- validUTF8(lines)
  if (all(ok)) NA_integer_ else which(keep & !ok)[1L]
}

# The error for probe line `line` (line `at` of `file`), which is not UTF-8:
# it names the column (fields cut at `sep`, "" for white space) and shows
# the column's text.
utf8_line_error <- function(line, at, file, sep = "\t") {
  fields <- if (identical(sep, "")) {
    strsplit(line, "[ \t]+", useBytes = TRUE)[[1L]]
  } else {
    strsplit(line, sep, fixed = TRUE, useBytes = TRUE)[[1L]]
  }
  k <- which(!validUTF8(fields))[1L]
  abort("`file`: line ", at, " of ", file, " has text that is not valid UTF-8 in column ", k,
        ": ", format_value(fields[k]), "; probe files must be UTF-8 text")
}

probes_from_bed <- function(lines, file, separator = "", columns = bed_columns) {
  keep <- nzchar(lines) & !grepl("^(#|track([ \t]|$)|browser([ \t]|$))", lines, useBytes = TRUE)
  bad <- first_invalid_line(lines, keep)
  if (!is.na(bad)) {
    # The lines before it may hold a fault of their own, which comes first.
    probes_from_bed(lines[seq_len(bad - 1L)], file, separator, columns)
    utf8_line_error(lines[bad], bad, file)
  }
  # A header line (chrom, chromStart, chromEnd, ...) before the first probe
  # line: its second and third fields are not numbers.
  first <- match(TRUE, keep)
  if (!is.na(first)) {
    f <- strsplit(lines[first], "\t", fixed = TRUE)[[1L]]
    if (length(f) >= 3L && !grepl("^[0-9]+$", f[2L]) && !grepl("^[0-9]+$", f[3L])) {
      keep[first] <- FALSE
    }
  }
  cols <- split_probe_fields(lines, keep, file, 3L, "BED", numeric = 2:3)
  rows <- function(i) which(keep)[i]
  names(cols) <- c(columns, paste0("V", seq_along(cols)))[seq_along(cols)]
  start <- whole_numbers(cols$chromStart, "2 (chromStart)", file, rows,
                         shift = start_shift_to_one_based(TRUE))
  end <- whole_numbers(cols$chromEnd, "3 (chromEnd)", file, rows)
  pos <- insertion_points(start, end)
  start <- pos$start
  end <- pos$end
  id <- if (!is.null(cols$name)) cols$name else rep(NA_character_, length(start))
  missing_id <- is.na(id) | !nzchar(id) | id == "."
  if (any(missing_id)) {
    id[missing_id] <- default_ids(cols$chrom[missing_id], start[missing_id], end[missing_id])
  }
  check_probe_lines(start, end, cols$chrom, id, !missing_id, separator, file, rows)
  strand <- probe_strand(if (!is.null(cols$strand)) cols$strand else rep("*", length(start)))
  extra <- cols[setdiff(names(cols), c("chrom", "chromStart", "chromEnd", "name", "strand"))]
  extra <- typed_columns(extra)
  if (!is.null(extra$score)) extra$score <- suppressWarnings(as.numeric(extra$score))
  with_columns(data.frame(ID = id, chr = cols$chrom, strand = strand, start = start,
                          end = end, stringsAsFactors = FALSE), extra)
}

# One attribute's value per line, or NA: GFF3 `key=value;` (URL-escaped) or
# GTF `key "value";`.
gff_attribute <- function(attrs, key, gff3) {
  pattern <- if (gff3) {
    paste0("(^|;)[[:space:]]*", key, "=([^;]*)")
  } else {
    paste0("(^|;)[[:space:]]*", key, "[[:space:]]+(\"([^\"]*)\"|([^;[:space:]]*))")
  }
  m <- regmatches(attrs, regexec(pattern, attrs))
  v <- vapply(m, function(x) {
    if (!length(x)) NA_character_ else if (gff3) x[3L] else paste0(x[4L], x[5L])
  }, "")
  v
}

# Texts with their valid URL escapes (%XX, two hex digits) decoded; any other
# '%' stays as it is.
url_decode <- function(x) {
  has <- !is.na(x) & grepl("%[0-9A-Fa-f]{2}", x)
  if (!any(has)) return(x)
  m <- gregexpr("%[0-9A-Fa-f]{2}", x[has])
  regmatches(x[has], m) <- lapply(regmatches(x[has], m), function(h) {
    vapply(h, function(one) rawToChar(as.raw(strtoi(substr(one, 2L, 3L), 16L))), "",
           USE.NAMES = FALSE)
  })
  x
}

# Extra columns typed as utils::type.convert() types them (numbers, logical,
# else text).
typed_columns <- function(cols) {
  for (nm in names(cols)) {
    cols[[nm]] <- utils::type.convert(cols[[nm]], as.is = TRUE, na.strings = c("NA", ""))
  }
  cols
}

probes_from_gff <- function(lines, file, gff3, separator = "") {
  fasta <- which(lines == "##FASTA")
  if (length(fasta)) {
    lines <- lines[seq_len(fasta[1L] - 1L)]
  }
  keep <- nzchar(lines) & !startsWith(lines, "#")
  bad <- first_invalid_line(lines, keep)
  if (!is.na(bad)) {
    probes_from_gff(lines[seq_len(bad - 1L)], file, gff3, separator)
    utf8_line_error(lines[bad], bad, file)
  }
  what <- if (gff3) "GFF3" else "GTF"
  cols <- split_probe_fields(lines, keep, file, 9L, what, numeric = 4:5)[1:9]
  rows <- function(i) which(keep)[i]
  start <- whole_numbers(cols[[4L]], "4 (start)", file, rows)
  end <- whole_numbers(cols[[5L]], "5 (end)", file, rows)
  attrs <- cols[[9L]]
  keys <- if (gff3) c("ID", "Name") else c("probe_id", "name", "gene_id")
  id <- rep(NA_character_, length(start))
  for (key in keys) {
    todo <- is.na(id)
    if (!any(todo)) break
    id[todo] <- gff_attribute(attrs[todo], key, gff3)
  }
  if (gff3) {
    nul <- !is.na(id) & grepl("%00", id, fixed = TRUE)
    if (any(nul)) {
      abort("`file`: line ", rows(which(nul)[1L]), " of ", file,
            " has an ID holding %00 (a NUL byte), which no R text can hold")
    }
    id <- url_decode(id)
  }
  none <- is.na(id)
  if (any(none)) id[none] <- default_ids(cols[[1L]][none], start[none], end[none])
  check_probe_lines(start, end, cols[[1L]], id, !none, separator, file, rows, utf8 = gff3)
  score <- suppressWarnings(as.numeric(cols[[6L]]))
  data.frame(ID = id, chr = cols[[1L]], strand = probe_strand(cols[[7L]]), start = start,
             end = end, source = cols[[2L]], type = cols[[3L]], score = score,
             phase = cols[[8L]], attributes = attrs, stringsAsFactors = FALSE)
}

# The columns of a VCF record, and a VCF file's own names for them and its
# samples' (its "#CHROM" line), else these.
vcf_columns <- c("CHROM", "POS", "ID", "REF", "ALT", "QUAL", "FILTER", "INFO", "FORMAT")

vcf_column_names <- function(header, width) {
  names <- if (length(header)) {
    sub("^#", "", strsplit(header, "\t", fixed = TRUE)[[1L]])
  } else vcf_columns
  if (length(names) < width) names <- c(names, paste0("V", seq(length(names) + 1L, width)))
  names[seq_len(width)]
}

# One probe per VCF record: the bases of REF from POS on; the ID, else
# chr:pos:ref:alt.
probes_from_vcf <- function(lines, file, separator = "") {
  keep <- nzchar(lines) & !startsWith(lines, "#")
  bad <- first_invalid_line(lines, keep)
  if (!is.na(bad)) {
    probes_from_vcf(lines[seq_len(bad - 1L)], file, separator)
    utf8_line_error(lines[bad], bad, file)
  }
  header <- lines[startsWith(lines, "#CHROM")][1L]
  cols <- split_probe_fields(lines, keep, file, 8L, "VCF", numeric = 2L)
  rows <- function(i) which(keep)[i]
  names(cols) <- vcf_column_names(if (is.na(header)) NULL else header, length(cols))
  start <- whole_numbers(cols[[2L]], "2 (POS)", file, rows)
  ref <- cols[[4L]]
  end <- start + nchar(ref, type = "bytes") - 1L
  id <- cols[[3L]]
  given <- !is.na(id) & nzchar(id) & id != "."
  if (!all(given)) {
    id[!given] <- paste0(cols[[1L]][!given], ":", start[!given], ":", ref[!given], ":",
                         cols[[5L]][!given])
  }
  check_probe_lines(start, end, cols[[1L]], id, given, separator, file, rows)
  extra <- cols[-(1:3)]
  qual <- suppressWarnings(as.numeric(extra[[3L]]))
  extra[[3L]] <- qual
  with_columns(data.frame(ID = id, chr = cols[[1L]], strand = rep("*", length(start)),
                          start = start, end = end, stringsAsFactors = FALSE), extra)
}

probes_from_tsv <- function(lines, file, sep = NULL, separator = "") {
  given <- lines
  kept <- which(nzchar(lines) & !startsWith(lines, "#"))
  lines <- lines[kept]
  if (!length(lines)) {
    abort("`file`: ", file, " holds no header line")
  }
  # The separator, told from the header unless given: tabs, else commas,
  # else white space.
  if (is.null(sep)) {
    sep <- if (grepl("\t", lines[1L], fixed = TRUE, useBytes = TRUE)) "\t" else
      if (grepl(",", lines[1L], fixed = TRUE, useBytes = TRUE)) "," else ""
  }
  bad <- first_invalid_line(lines, TRUE)
  if (!is.na(bad)) {
    if (bad > 1L) probes_from_tsv(given[seq_len(kept[bad] - 1L)], file, sep, separator)
    utf8_line_error(lines[bad], kept[bad], file, sep)
  }
  tab <- tryCatch(
    utils::read.table(text = lines, header = TRUE, sep = sep, colClasses = "character",
                      check.names = FALSE, na.strings = c("NA", ""),
                      quote = if (sep == "\t") "" else "\"", comment.char = "",
                      strip.white = sep != "\t"),
    error = function(e) abort("`file`: ", file, " is not a table with a header line: ",
                              conditionMessage(e)))
  cols <- find_columns(tab, probe_columns, "file")
  rows <- function(i) kept[i + 1L]
  start <- whole_numbers(tab[[cols[["start"]]]], cols[["start"]], file, rows,
                         shift = start_shift_to_one_based(cols[["start"]] == "chromStart"))
  end <- whole_numbers(tab[[cols[["end"]]]], cols[["end"]], file, rows)
  if (cols[["start"]] == "chromStart") {
    pos <- insertion_points(start, end)
    start <- pos$start
    end <- pos$end
  }
  ids <- tab[[cols[["ID"]]]]
  check_probe_lines(start, end, tab[[cols[["chr"]]]], ids, !is.na(ids), separator, file, rows)
  strand <- probe_strand(if ("strand" %in% names(tab)) tab$strand else rep("*", nrow(tab)))
  extra <- typed_columns(as.list(tab[setdiff(names(tab), c(cols, "strand"))]))
  with_columns(data.frame(ID = tab[[cols[["ID"]]]], chr = tab[[cols[["chr"]]]], strand = strand,
                          start = start, end = end, stringsAsFactors = FALSE), extra)
}
