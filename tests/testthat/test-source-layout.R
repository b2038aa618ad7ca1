# The README's table of src/ files against the tree: every source file is
# named (itself, or as `Stem.*` for its .h/.cpp pair) in the row of its own
# folder, and every name in the table is a file of that folder. Run from the
# source tree only (R CMD check's copy of the tests has no src/ beside it).
source_root <- function() {
  root <- normalizePath(test_path("..", ".."), mustWork = FALSE)
  if (file.exists(file.path(root, "README.md")) && dir.exists(file.path(root, "src"))) root
}

layout_table <- function(readme) {
  lines <- readLines(readme, warn = FALSE)
  from <- grep("^## Source layout", lines)
  to <- grep("^## ", lines)
  to <- min(to[to > from], length(lines) + 1L)
  rows <- grep("^\\| `(core/[a-z]+|r|\\.)` \\|", lines[seq(from, to - 1L)], value = TRUE)
  do.call(rbind, lapply(rows, function(row) {
    cells <- strsplit(row, "|", fixed = TRUE)[[1L]]
    folder <- gsub("`|\\s", "", cells[2L])
    names <- regmatches(cells[3L], gregexpr("`[^`]+`", cells[3L]))[[1L]]
    data.frame(folder = folder, name = gsub("`", "", names), stringsAsFactors = FALSE)
  }))
}

test_that("the README's source layout names every file of src/ in its folder, and no other", {
  root <- source_root()
  skip_if(is.null(root), "not run from the source tree")
  table <- layout_table(file.path(root, "README.md"))
  expect_gt(nrow(table), 0L)
  files <- list.files(file.path(root, "src"), pattern = "\\.(cpp|h)$", recursive = TRUE)
  folder_of <- dirname(files)
  stem <- sub("\\.(cpp|h)$", "", basename(files))
  named <- paste(table$folder, table$name)
  listed <- paste(folder_of, basename(files)) %in% named | paste(folder_of, paste0(stem, ".*")) %in% named
  expect_identical(files[!listed], character(0), label = "files missing from the README's table")
  exists_named <- vapply(seq_len(nrow(table)), function(k) {
    pattern <- utils::glob2rx(table$name[k])
    any(folder_of == table$folder[k] & grepl(pattern, basename(files)))
  }, logical(1))
  expect_identical(named[!exists_named], character(0), label = "names in the README's table without a file")
})

test_that("nothing under src/core includes an R header", {
  root <- source_root()
  skip_if(is.null(root), "not run from the source tree")
  core <- list.files(file.path(root, "src", "core"), pattern = "\\.(cpp|h)$", recursive = TRUE,
                     full.names = TRUE)
  skip_if(!length(core), "no src/core")
  r_includes <- unlist(lapply(core, function(f) {
    hit <- grep("#include\\s*<(Rcpp|R\\.h|Rinternals|R_ext|Rdefines|Rmath)", readLines(f, warn = FALSE),
                value = TRUE)
    if (length(hit)) paste(basename(f), hit)
  }))
  expect_identical(r_includes, NULL)
})
