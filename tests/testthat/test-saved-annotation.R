# saveAnnotation() and loadAnnotation(): the round trip, use of a loaded
# annotation with no rebuild, and the files that are refused.

test_that("a saved annotation loads identical and annotates as the one read from the file", {
  probes <- shipped_probes()
  for (ann in list(read_quietly(shipped_gtf()), read_quietly(write_gff(chain_gff3(), ".gff3")),
                   tiny_annotation())) {
    f <- tempfile(fileext = ".rds")
    expect_identical(saveAnnotation(ann, f), f)
    loaded <- loadAnnotation(f)
    expect_identical(loaded, ann, label = ann$source)
    unlink(f)
  }
  ann <- read_quietly(shipped_gtf())
  f <- tempfile(fileext = ".rds")
  on.exit(unlink(f))
  saveAnnotation(ann, f)
  # A fresh object from disk, annotated before the original is: nothing
  # that an earlier call on the original left behind can help it.
  loaded <- loadAnnotation(f)
  expect_identical(as.data.frame(annotateByLocation(probes, loaded)),
                   as.data.frame(annotateByLocation(probes, ann)))
  # A file written by saveRDS() itself loads too.
  saveRDS(ann, f)
  expect_identical(loadAnnotation(f), ann)
})

test_that("files that hold no annotation, and bad paths, are refused in the user's terms", {
  ann <- tiny_annotation()
  text <- write_gff("not an rds file")
  frame <- tempfile(fileext = ".rds")
  saveRDS(data.frame(x = 1), frame)
  partial <- tempfile(fileext = ".rds")
  saveRDS(structure(unclass(ann)[setdiff(names(ann), "exonLists")], class = class(ann)), partial)
  on.exit(unlink(c(text, frame, partial)))
  cases <- list(
    list("save a data frame", quote(saveAnnotation(data.frame(x = 1), tempfile())),
         "`annotation` must be an annotation object"),
    list("save into a missing directory", quote(saveAnnotation(ann, file.path(tempfile(), "a.rds"))),
         "`file` must be in an existing directory"),
    list("save to two paths", quote(saveAnnotation(ann, c("a.rds", "b.rds"))), "`file` must be one file path"),
    list("save to NA", quote(saveAnnotation(ann, NA_character_)), "`file` must be one file path"),
    list("load a missing file", quote(loadAnnotation(file.path(tempdir(), "none.rds"))), "`file` does not exist"),
    list("load a directory", quote(loadAnnotation(tempdir())), "`file` does not exist"),
    list("load a text file", quote(loadAnnotation(text)), "`file` is not a file written by saveAnnotation()"),
    list("load another object", quote(loadAnnotation(frame)),
         "`file` holds an object of class data.frame, not an annotation"),
    list("load an annotation without its exon lists", quote(loadAnnotation(partial)),
         "`file` holds an annotation that lacks exonLists")
  )
  for (case in cases) {
    expect_error(eval(case[[2]]), case[[3]], fixed = TRUE, label = case[[1]])
  }
})

test_that("a saved annotation with broken tables is refused as makeAnnotation() refuses them", {
  ann <- read_quietly(shipped_gtf())
  edit <- function(f) f(ann)
  cases <- list(
    list("strand x", edit(function(a) { a$transcripts$strand[1] <- "x"; a }),
         "tables are not valid: `transcripts` column strand must hold"),
    list("start after end", edit(function(a) { a$transcripts$start[1] <- a$transcripts$end[1] + 5L; a }),
         "tables are not valid: `transcripts` has start after end in row(s) 1"),
    list("negative exon start", edit(function(a) { a$exons$start[2] <- -4L; a }),
         "tables are not valid: `exons` column start must hold positions from 1"),
    list("start as text", edit(function(a) { a$exons$start <- as.character(a$exons$start); a }),
         "tables are not valid: `exons` column start must be numeric"),
    list("strand order reversed", edit(function(a) { a$strandGroups$order <- rev(a$strandGroups$order); a }),
         "parts do not agree with its tables (strandGroups)"),
    list("exon lists swapped", edit(function(a) { a$exonLists[1:2] <- a$exonLists[2:1]; a }),
         "parts do not agree with its tables (exonLists)"),
    list("transcripts not a data frame", edit(function(a) { a$transcripts <- as.list(a$transcripts); a }),
         "whose transcripts, exons or genes are not data frames")
  )
  f <- tempfile(fileext = ".rds")
  on.exit(unlink(f))
  for (case in cases) {
    saveRDS(case[[2]], f)
    expect_error(loadAnnotation(f), paste0("`file` holds an annotation ", ""), fixed = TRUE,
                 label = case[[1]])
    expect_error(loadAnnotation(f), case[[3]], fixed = TRUE, label = case[[1]])
  }
})
