test_that("alignment hits are tested against region sets by the bases they aligned", {
  ann <- read_quietly(yeast_file("transcripts.gtf"))
  bed <- yeast_regions_bed()
  fa <- yeast_file("probes.fa")
  aln <- yeast_file("probes_bowtie.txt")
  h <- annotateByAlignment(fa, aln, ann, format = "bowtie", as = "hits",
                           probeLength = "sequence", regions = list(r = bed))
  want <- alignment_regions_model(h, ann, bed, fa)
  expect_identical(h$r, want$hit)
  expect_identical(h$r_ids, want$ids)
  # The fixture holds what the rule is about: a hit whose outer bounds hold
  # a region that lies in the intron between its bases, and a region on the
  # strand opposite to the hits.
  across <- h$spans_junction %in% TRUE
  expect_true(any(across))
  expect_false(any(grepl("intronic", h$r_ids[across])))
  expect_true(any(grepl("junction_exon2", h$r_ids[across])))
  expect_true(any(grepl("same_strand", h$r_ids)))
  expect_false(any(grepl("other_strand|elsewhere", h$r_ids)))
  # No genomic place, no region: rows of probes without hits.
  expect_false(any(h$r[is.na(h$genome_start)]))

  # Per probe: any of its hits, ids first seen first, each once.
  per_probe <- annotateByAlignment(fa, aln, ann, format = "bowtie", probeLength = "sequence",
                                   regions = list(r = bed))
  plain <- annotateByAlignment(fa, aln, ann, format = "bowtie", probeLength = "sequence")
  expect_identical(columns_of(per_probe, names(plain)), columns_of(plain, names(plain)))
  model_hit <- vapply(seq_len(nrow(per_probe)), function(k) any(want$hit[h$probe == k]), logical(1))
  model_ids <- vapply(seq_len(nrow(per_probe)), function(k) {
    v <- unique(unlist(strsplit(stats::na.omit(want$ids[h$probe == k]), ";", fixed = TRUE)))
    if (length(v)) paste(v, collapse = ";") else NA_character_
  }, "")
  expect_identical(per_probe$r, model_hit)
  expect_identical(per_probe$r_ids, model_ids)
  expect_true(any(model_hit) && !all(model_hit))

  # Best rows carry the probe's region columns, and a set listed above the
  # exon classes gives the row its class.
  best <- annotateByAlignment(fa, aln, ann, format = "bowtie", probeLength = "sequence",
                              regions = list(r = bed), as = "best", priority = c("r", "exon"))
  expect_identical(best$r, model_hit)
  expect_identical(best$r_ids, model_ids)
  expect_identical(as.character(best$class) == "r", model_hit)
  expect_identical(best$annotation[model_hit], paste0("r (", model_ids[model_hit], ")"))
  expect_true(all(is.na(best$txname[model_hit])))
})

test_that("region sets on alignments: a GRanges gives what its BED gives; bad sets are errors", {
  skip_if_not_installed("GenomicRanges")
  ann <- read_quietly(yeast_file("transcripts.gtf"))
  bed <- yeast_regions_bed()
  run <- function(regions, ...) {
    annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann, format = "sam",
                        as = "hits", regions = regions, ...)
  }
  b <- utils::read.delim(bed, header = FALSE)
  gr <- GenomicRanges::GRanges(b$V1, IRanges::IRanges(b$V2 + 1L, b$V3),
                               strand = sub(".", "*", b$V6, fixed = TRUE))
  names(gr) <- b$V4
  expect_identical(run(list(r = gr))[c("r", "r_ids")], run(list(r = bed))[c("r", "r_ids")])
  expect_error(run(list(bed)), "`regions` must name each of its sets")
  expect_error(run(list(exon = bed), priority = "peaks"), NA)
  expect_error(annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann,
                                   format = "sam", as = "best", regions = list(exon = bed)),
               "`regions` names a set exon, the name of a location class", fixed = TRUE)
  expect_error(run(list(txname = bed)), "its column txname is a column of the result", fixed = TRUE)
})

test_that("the per-probe coding context of alignments joins its hits' tx_region as its cells", {
  ann <- read_quietly(yeast_cds_gtf())
  fa <- yeast_file("probes.fa")
  aln <- yeast_file("probes.sam")
  res <- annotateByAlignment(fa, aln, ann, format = "sam", codingContext = TRUE)
  h <- annotateByAlignment(fa, aln, ann, format = "sam", as = "hits")
  expect_true(all(c("5'UTR", "CDS") %in% h$tx_region))
  # Model: per probe, the hits' parts in the order of the per-probe cells
  # (transcripts of a location by ",", locations by ";"), "" outside exons.
  cells <- strsplit(res$locnum, ";", fixed = TRUE)
  model <- vapply(seq_len(nrow(res)), function(k) {
    if (is.na(res$locnum[k])) return(NA_character_)
    mine <- h[h$probe == k, ]
    part <- as.character(mine$tx_region)
    part[is.na(part)] <- ""
    paste(vapply(cells[[k]], function(loc) {
      paste(part[mine$locnum == loc], collapse = ",")
    }, ""), collapse = ";")
  }, "")
  expect_identical(res$tx_region, model)
  plain <- annotateByAlignment(fa, aln, ann, format = "sam")
  expect_identical(columns_of(res, names(plain)), columns_of(plain, names(plain)))
  expect_error(annotateByAlignment(fa, aln, ann, format = "sam", codingContext = TRUE,
                                   probeLength = "sequence"),
               "`codingContext = TRUE` needs `probeLength` as a number of bases")
  expect_error(annotateByAlignment(fa, aln, read_quietly(yeast_file("transcripts.gtf")),
                                   format = "sam", codingContext = TRUE),
               "`codingContext = TRUE` needs the coding bounds")
})
