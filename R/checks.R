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
# `convert = FALSE`: the texts as given, not yet in UTF-8.
check_text <- function(v, arg, col, allow_na = FALSE, convert = TRUE) {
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
  # The engine reads texts as bytes, in UTF-8.
  if (convert) enc2utf8(v) else v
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

# One of a fixed set of texts; the whole default vector means its first.
pick_option <- function(x, choices, arg) {
  if (identical(x, choices)) {
    return(choices[1L])
  }
  if (!is.character(x) || length(x) != 1L || is.na(x) || !x %in% choices) {
    abort("`", arg, "` must be one of ",
          paste0("\"", choices, "\"", collapse = ", "), "; it is ", format_value(x))
  }
  x
}

# A value as a message shows it.
format_value <- function(x) {
  if (is.character(x) && length(x) == 1L && !is.na(x)) {
    return(encodeString(x, quote = "\""))
  }
  paste(deparse(x, width.cutoff = 60L, nlines = 1L), collapse = " ")
}

# A suggested package, with the command that installs it when it is missing.
need_package <- function(pkg, what) {
  if (!requireNamespace(pkg, quietly = TRUE)) {
    abort("to ", what, " Vantrel needs the Bioconductor package ", pkg,
          "; install it with BiocManager::install(\"", pkg, "\") ",
          "(on Debian: apt-get install r-bioc-", tolower(pkg), ")")
  }
}

# The path of one readable file, normalized.
check_input_file <- function(path, arg) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    abort("`", arg, "` must be the path of one file; it is ", format_value(path))
  }
  if (!file.exists(path)) {
    abort("`", arg, "`: file not found: ", path)
  }
  if (dir.exists(path)) {
    abort("`", arg, "` must be a file; ", path, " is a directory")
  }
  if (file.access(path, 4L) != 0L) {
    abort("`", arg, "`: file cannot be read: ", path)
  }
  # A pipe named /dev/stdin resolves to no path; it is read as named.
  normalizePath(path, mustWork = FALSE)
}

# One warning when part of the promoter or the extended window lies beyond
# the search window, which gates every test, so that part can never be hit:
# the promoter reaches `promoter` bases before the TSS against `upstream`,
# the extended window `flank` bases before the TSS against `upstream` and
# after the 3' end against `downstream`.
warn_unreachable_windows <- function(promoter, flank, upstream, downstream) {
  parts <- character()
  if (promoter > upstream) {
    parts <- c(parts, sprintf("`promoter` = %d reaches past `upstream` = %d before the TSS",
                              promoter, upstream))
  }
  gate <- c(if (flank > upstream) sprintf("`upstream` = %d before the TSS", upstream),
            if (flank > downstream) sprintf("`downstream` = %d after the 3' end", downstream))
  if (length(gate)) {
    parts <- c(parts, sprintf("`flank` = %d reaches past %s", flank,
                              paste(gate, collapse = " and ")))
  }
  if (length(parts)) {
    warning("windows reach past the search window, so their outer part can never be hit: ",
            paste(parts, collapse = "; "),
            ". Raise `upstream`/`downstream` to at least the window to reach all of it",
            call. = FALSE)
  }
  invisible(length(parts) > 0L)
}

# The promoter window: one number of bases on both sides of the TSS, or
# c(upstream, downstream) in transcript direction; c(up, down) either way.
check_promoter <- function(x) {
  if (!is.numeric(x) || !length(x) %in% 1:2 || anyNA(x)) {
    abort("`promoter` must be one number of bases, or two: c(upstream, downstream) of the TSS")
  }
  if (any(x != round(x) | x < 0 | x > .Machine$integer.max)) {
    abort("`promoter` must be a whole number of bases, 0 or more (or two of them: ",
          "c(upstream, downstream)); it is ", format_value(x))
  }
  x <- as.integer(x)
  if (length(x) == 1L) c(x, x) else x
}

# The most bytes a probe line may hold, without its line ending: 1 MiB, as
# the engine's readers of probe files take them.
max_probe_line <- 1048576

# The text of the error for a line longer than max_probe_line.
too_long_text <- function(line, file) {
  paste0("line ", line, " of ", file, " is longer than 1 MiB (", format(max_probe_line),
         " bytes), the most a probe line may hold; is it a probe file?")
}

# The first fault of probes by the rules every probe input follows: start
# not after end, chromosome names and IDs in UTF-8, no ID holding
# `separator`, the text that joins the values of a result cell (NULL or ""
# for none). `start` NULL: the positions were checked before. `given`:
# which IDs the input gave (the others are made of the chromosome name and
# the positions). The bytes of a file must be UTF-8; R texts may also be
# marked latin1 or be in a native encoding other than UTF-8 (`marked`),
# which enc2utf8() then converts. Returns NULL, or list(at = the first faulty element,
# what = the fault as a message ends with it: "an ID that is ...").
probe_fault <- function(start, end, chr, id, separator, given = TRUE, marked = FALSE,
                        utf8 = TRUE) {
  # any() first: which() makes a vector of its own.
  first <- function(bad) if (!anyNA(bad) && !any(bad)) NA_integer_ else which(bad)[1L]
  valid <- function(x) {
    ok <- validUTF8(x)
    if (marked && !all(ok)) {
      enc <- Encoding(x)
      ok <- ok | enc == "latin1" | (enc == "unknown" & !isTRUE(l10n_info()[["UTF-8"]]))
    }
    ok
  }
  utf8_rule <- "; IDs and chromosome names must be UTF-8 text"
  at <- c(order = if (is.null(start)) NA_integer_ else first(start > end),
          chr = if (utf8) first(!valid(chr)) else NA_integer_,
          id = if (utf8) first(given & !valid(id)) else NA_integer_,
          sep = if (is.null(separator) || !nzchar(separator)) NA_integer_ else
            first(grepl(separator, id, fixed = TRUE, useBytes = TRUE)))
  if (all(is.na(at))) return(NULL)
  k <- which.min(at)
  i <- at[[k]]
  what <- switch(names(at)[k],
    order = paste0("start after end: ", start[i], "-", end[i],
                   " (coordinates are 1-based and closed: end is the last base)"),
    chr = paste0("a chromosome name that is not valid UTF-8: ", format_value(chr[i]), utf8_rule),
    id = paste0("an ID that is not valid UTF-8: ", format_value(id[i]), utf8_rule),
    sep = paste0("an ID holding ", format_value(separator), ", the separator that joins the ",
                 "values of a result cell: ", format_value(id[i]), "; rename the probe or ",
                 "choose another cell separator (the second of `separators`)"))
  list(at = i, what = what)
}

# The probe rules above for the probes of lines of `file`; `rows(i)` gives
# the file line of probe i.
# `utf8`: whether the IDs may not be UTF-8 though their lines are (GFF3
# IDs decoded from their escapes).
check_probe_lines <- function(start, end, chr, id, given, separator, file, rows, utf8 = FALSE) {
  fault <- probe_fault(start, end, chr, id, separator, given, utf8 = utf8)
  if (!is.null(fault)) {
    abort("`file`: line ", rows(fault$at), " of ", file, " has ", fault$what)
  }
}

# The cell separator given to a reader: NULL, or one text ("" for none).
check_cell_separator <- function(x, arg = "separator") {
  if (is.null(x)) return("")
  if (!is.character(x) || length(x) != 1L || is.na(x)) {
    abort("`", arg, "` must be NULL or one text, the separator that joins the values of a ",
          "result cell; it is ", format_value(x))
  }
  x
}
