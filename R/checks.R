# Validators shared by the exported functions. Each one names the argument
# in backticks, says what is required and then what was given, and returns
# the value in the form the caller goes on with.

abort <- function(...) {
  stop(paste0(...), call. = FALSE)
}

# A few examples of offending values, for messages.
examples_text <- function(x, n = 3L) {
  x <- unique(as.character(x))
  more <- if (length(x) > n) ", ..." else ""
  paste0(paste(utils::head(x, n), collapse = ", "), more)
}

# Row numbers (from 1, as R counts) of a few offending rows.
rows_text <- function(bad, n = 3L) {
  w <- which(bad)
  more <- if (length(w) > n) ", ..." else ""
  paste0(paste(utils::head(w, n), collapse = ", "), more)
}

check_flag <- function(x, arg) {
  if (!is.logical(x) || length(x) != 1L || is.na(x)) {
    abort("`", arg, "` must be TRUE or FALSE")
  }
  x
}

# A window size: one whole number, 0 or more.
check_count <- function(x, arg) {
  if (!is.numeric(x) || length(x) != 1L || is.na(x)) {
    abort("`", arg, "` must be a single number of bases")
  }
  if (x != round(x) || x < 0 || x > .Machine$integer.max) {
    abort("`", arg, "` must be a whole number of bases, 0 or more; it is ", x)
  }
  as.integer(x)
}

check_separators <- function(x) {
  if (!is.character(x) || length(x) != 2L || anyNA(x) || !all(nzchar(x))) {
    abort("`separators` must be two non-empty texts: the first joins ",
          "transcript names, the second joins the values of a cell")
  }
  if (x[1L] == x[2L]) {
    abort("`separators` must be two different texts; both are \"", x[1L], "\"")
  }
  x
}

check_annotation <- function(x) {
  if (!inherits(x, "vantrel_annotation")) {
    abort("`annotation` must be an annotation object from makeAnnotation(), ",
          "readAnnotation() or annotationFromTxDb(); it is of class ",
          paste(class(x), collapse = "/"))
  }
  x
}

check_data_frame <- function(x, arg) {
  if (!is.data.frame(x)) {
    abort("`", arg, "` must be a data frame; it is of class ",
          paste(class(x), collapse = "/"))
  }
  x
}

# The first of `choices` that `x` has as a column, or NA.
pick_column <- function(x, choices) {
  hit <- choices[choices %in% names(x)]
  if (length(hit)) hit[1L] else NA_character_
}

# Columns found under any of their accepted names; an error lists those
# missing. `spec` maps the canonical name to the accepted names.
find_columns <- function(x, spec, arg) {
  found <- vapply(spec, pick_column, character(1), x = x)
  if (anyNA(found)) {
    miss <- names(spec)[is.na(found)]
    alt <- vapply(spec[is.na(found)], function(s) {
      if (length(s) > 1L) paste0(" (or ", paste(s[-1L], collapse = "/"), ")") else ""
    }, character(1))
    abort("`", arg, "` must have columns ", paste(names(spec), collapse = ", "),
          "; missing: ", paste0(miss, alt, collapse = ", "))
  }
  found
}

# Positions in 1-based closed coordinates: whole numbers from 1 to the
# largest integer, no NA, start not after end. Returns integer vectors.
check_positions <- function(start, end, arg) {
  for (col in c("start", "end")) {
    v <- if (col == "start") start else end
    if (!is.numeric(v)) {
      abort("`", arg, "` column ", col, " must be numeric; it is of class ",
            paste(class(v), collapse = "/"))
    }
    if (anyNA(v)) {
      abort("`", arg, "` column ", col, " must not hold NA; NA in row(s) ",
            rows_text(is.na(v)))
    }
    if (is.double(v)) {
      bad <- v != round(v) | !is.finite(v)
      if (any(bad)) {
        abort("`", arg, "` column ", col, " must hold whole numbers; ",
              "not so in row(s) ", rows_text(bad))
      }
    }
    # min() and max() allocate nothing (range() copies its argument); the
    # rows are looked for only when needed.
    if (length(v) && (min(v) < 1 || max(v) > .Machine$integer.max - 1)) {
      bad <- v < 1 | v > .Machine$integer.max - 1
      abort("`", arg, "` column ", col, " must hold positions from 1 to ",
            .Machine$integer.max - 1, " (1-based); not so in row(s) ", rows_text(bad))
    }
  }
  start <- as.integer(start)
  end <- as.integer(end)
  bad <- start > end
  if (any(bad)) {
    abort("`", arg, "` has start after end in row(s) ", rows_text(bad),
          " (coordinates are 1-based and closed: end is the last base)")
  }
  list(start = start, end = end)
}

# Text column: factors and numbers are taken as text; NA is refused.
check_text <- function(v, arg, col, allow_na = FALSE) {
  if (is.factor(v)) {
    v <- as.character(v)
  }
  if (!is.atomic(v) || is.null(v)) {
    abort("`", arg, "` column ", col, " must be text; it is of class ",
          paste(class(v), collapse = "/"))
  }
  v <- as.character(v)
  if (!allow_na && anyNA(v)) {
    abort("`", arg, "` column ", col, " must not hold NA; NA in row(s) ",
          rows_text(is.na(v)))
  }
  v
}

check_strand <- function(v, arg) {
  v <- check_text(v, arg, "strand")
  # One integer vector, rather than the three vectors of %in% and !.
  if (anyNA(match(v, c("+", "-", "*")))) {
    bad <- !v %in% c("+", "-", "*")
    abort("`", arg, "` column strand must hold \"+\", \"-\" or \"*\"; found ",
          examples_text(v[bad]), " in row(s) ", rows_text(bad))
  }
  v
}

# Probes as a data frame (ID, chr, start, end, optional strand) or a GRanges
# whose names are the IDs. Returns a plain data frame with ID, chr, strand,
# start, end in 1-based closed coordinates.
check_probes <- function(probes) {
  if (inherits(probes, "GenomicRanges")) {
    probes <- granges_to_probe_table(probes)
  }
  check_data_frame(probes, "probes")
  need <- c("ID", "chr", "start", "end")
  miss <- setdiff(need, names(probes))
  if (length(miss)) {
    abort("`probes` must have columns ID, chr, start, end; missing: ",
          paste(miss, collapse = ", "))
  }
  pos <- check_positions(probes$start, probes$end, "probes")
  strand <- if ("strand" %in% names(probes)) {
    check_strand(probes$strand, "probes")
  } else {
    rep.int("*", nrow(probes))
  }
  plain_frame(
    ID = check_text(probes$ID, "probes", "ID"),
    chr = check_text(probes$chr, "probes", "chr"),
    strand = strand,
    start = pos$start,
    end = pos$end
  )
}

# A data frame of columns that the caller has made of equal length, without
# data.frame()'s checks and conversions, which cost more than a small
# annotation call.
plain_frame <- function(...) {
  cols <- list(...)
  n <- if (length(cols)) length(cols[[1L]]) else 0L
  structure(cols, class = "data.frame",
            row.names = if (n) c(NA_integer_, -n) else integer())
}

granges_to_probe_table <- function(gr) {
  # as.data.frame() dispatches to the GenomicRanges method, which gives
  # seqnames, start, end, width, strand and the metadata columns.
  df <- as.data.frame(gr)
  ids <- names(gr)
  if (is.null(ids)) {
    if (!"ID" %in% names(df)) {
      abort("`probes` is a GRanges without names and without an ID metadata ",
            "column; set names(probes) to the probe IDs")
    }
    ids <- df$ID
  }
  data.frame(
    ID = as.character(ids),
    chr = as.character(df$seqnames),
    strand = as.character(df$strand),
    start = df$start,
    end = df$end,
    stringsAsFactors = FALSE
  )
}
