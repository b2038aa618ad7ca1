# Exon and intron ranks of per-hit rows, and the genomic place of alignment
# hits.

test_that("ranks count exons and introns from the 5' end on both strands", {
  tables <- rank_tables()
  ann <- makeAnnotation(tables$transcripts, tables$exons)
  # probe, transcript, type, rank, count: the minus strand counts from its
  # highest exon (tM's exon at 32000 is exon 1, the gap below it intron 1).
  cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    start  end    tx   type    rank count
    1050   1060   tP   exon    1    3
    1200   1210   tP   intron  1    2
    1700   1710   tP   intron  2    2
    2050   2060   tP   exon    3    3
    32050  32060  tM   exon    1    3
    31550  31560  tM   exon    2    3
    31050  31060  tM   exon    3    3
    31200  31210  tM   intron  2    2
    31900  31910  tM   intron  1    2
    61100  61110  tS1  exon    1    1
    91000  91000  tS2  exon    1    1
    121200 121210 tZ   intron  NA   1
    121700 121710 tZ   intron  1    1
    122000 122000 tZ   exon    1    2")
  probes <- data.frame(ID = sprintf("c%02d", seq_len(nrow(cases))), chr = "chr1",
                       start = cases$start, end = cases$end)
  for (rule in c("ends", "overlap")) {
    h <- annotateByLocation(probes, ann, as = "hits", rule = rule, promoter = 0, flank = 0,
                            upstream = 0, downstream = 0)
    got <- h[h$txname == cases$tx[h$probe], ]
    expect_identical(got$probe, seq_len(nrow(cases)), label = rule)
    expect_identical(as.character(got$loctype), cases$type, label = rule)
    expect_identical(got$feature_rank, as.integer(cases$rank), label = rule)
    expect_identical(got$feature_count, as.integer(cases$count), label = rule)
  }
})

test_that("ranks at every exon boundary agree with a plain R model, by rule, style and strand mode", {
  tables <- rank_tables()
  ann <- makeAnnotation(tables$transcripts, tables$exons)
  probes <- boundary_probes(tables$exons)
  probes$strand <- rep(c("+", "-"), length.out = nrow(probes))
  for (rule in c("ends", "overlap")) {
    for (style in c("exon-intron", "exon-only")) {
      for (stranded in c(FALSE, TRUE)) {
        label <- paste(rule, style, if (stranded) "stranded" else "unstranded")
        h <- annotateByLocation(probes, ann, as = "hits", rule = rule, style = style,
                                strandSpecific = stranded)
        want <- rank_model(h, tables, probes, rule)
        expect_identical(h$feature_rank, want$feature_rank, label = label)
        expect_identical(h$feature_count, want$feature_count, label = label)
        # Every exon and inner intron row has a rank.
        inner <- h$loctype == "exon" | (h$loctype == "intron" & h$locnum %in% "k")
        expect_false(anyNA(h$feature_rank[inner]), label = label)
      }
    }
  }
  h <- annotateByLocation(probes, ann, as = "hits", style = "gene")
  expect_true(all(is.na(h$feature_rank)) && all(is.na(h$feature_count)))
  f <- annotateByLocation(probes, ann, as = "hits", strings = "factor")
  expect_identical(f$feature_rank, annotateByLocation(probes, ann, as = "hits")$feature_rank)
})

test_that("exon ranks of the shipped GTF are its exon_number, introns number between them", {
  skip_if_not_installed("rtracklayer")
  gtf <- rtracklayer::import(shipped_gtf())
  ex <- gtf[gtf$type == "exon"]
  ann <- suppressMessages(readAnnotation(shipped_gtf()))
  # Probes every 250 bases over every transcript, 30 bases long.
  tx <- ann$transcripts
  at <- unlist(Map(function(s, e) seq(s - 500, e + 500, by = 250), tx$start, tx$end))
  chr <- rep(tx$chr, (tx$end - tx$start + 1000) %/% 250 + 1)
  probes <- data.frame(ID = sprintf("p%06d", seq_along(at)), chr = chr, start = at,
                       end = at + 29L)
  for (rule in c("ends", "overlap")) {
    h <- annotateByLocation(probes, ann, as = "hits", rule = rule)
    exon <- h$loctype == "exon"
    key <- paste(ex$transcript_id, ex$exon_id)
    number <- as.integer(ex$exon_number)[match(paste(h$txname, h$locnum)[exon], key)]
    expect_false(anyNA(number))
    expect_identical(h$feature_rank[exon], number, label = rule)
    n_exons <- table(ex$transcript_id)
    expect_identical(h$feature_count[exon], as.integer(n_exons[h$txname[exon]]), label = rule)
    expect_true(any(h$feature_rank[exon] > 1 & h$tx_strand[exon] == "-"))
    # An inner intron lies between the exons numbered rank and rank + 1.
    inner <- which(h$loctype == "intron" & h$locnum == "k")
    expect_gt(length(inner), 10)
    bound <- function(d) {
      i <- match(paste(h$txname[inner], h$feature_rank[inner] + d), paste(ex$transcript_id,
                                                                           ex$exon_number))
      list(start = IRanges::start(ex)[i], end = IRanges::end(ex)[i])
    }
    a <- bound(0L); b <- bound(1L)
    lo <- pmin(a$end, b$end); hi <- pmax(a$start, b$start)
    s <- probes$start[h$probe[inner]]; e <- probes$end[h$probe[inner]]
    holds <- if (rule == "ends") (s > lo & s < hi) | (e > lo & e < hi) else s < hi & e > lo
    expect_true(all(holds), label = rule)
  }
})

test_that("alignment hits get their genomic place, ranks and junctions as the yeast truth has them", {
  ann <- readAnnotation(yeast_file("transcripts.gtf"))
  truth <- utils::read.delim(yeast_file("probes_truth.tsv"), stringsAsFactors = FALSE)
  h <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann,
                           format = "sam", as = "hits", probeLength = "sequence")
  hit <- !is.na(h$txname)
  t <- truth[match(paste(h$probename, h$txname)[hit], paste(truth$probe, truth$transcript)), ]
  expect_false(anyNA(t$probe))
  blocks <- lapply(strsplit(t$genomicBlocks, "[-;]"), as.integer)
  expect_identical(h$genome_start[hit], vapply(blocks, min, 1L))
  expect_identical(h$genome_end[hit], vapply(blocks, max, 1L))
  expect_identical(h$spans_junction[hit], grepl(";", t$genomicBlocks))
  expect_identical(sum(h$spans_junction, na.rm = TRUE), 2L)
  tx_strand <- ann$transcripts$strand[match(h$txname[hit], ann$transcripts$TXNAME)]
  expect_identical(h$genome_strand[hit], ifelse(t$strand == "+", tx_strand,
                                                ifelse(tx_strand == "+", "-", "+")))
  expect_identical(h$chr[hit], rep("chrI", sum(hit)))
  # The rank is the GTF's exon_number of the exon holding the probe's first
  # transcript base (the exon the hit is reported in).
  ex <- yeast_gtf_exons()
  first <- ifelse(tx_strand == "+", h$genome_start[hit], h$genome_end[hit])
  number <- mapply(function(tx, at) ex$number[ex$tx == tx & ex$start <= at & at <= ex$end],
                   h$txname[hit], first)
  expect_identical(h$feature_rank[hit], unname(number))
  expect_identical(h$feature_count[hit], as.integer(table(ex$tx)[h$txname[hit]]))
  expect_true(all(is.na(h[!hit, c("feature_rank", "chr", "genome_start", "genome_end",
                                  "genome_strand", "spans_junction")])))
})

test_that("alignment places equal GenomicFeatures::mapFromTranscripts of the aligned bases on the yeast set", {
  skip_if_not_installed("GenomicFeatures")
  ann <- readAnnotation(yeast_file("transcripts.gtf"))
  sam <- strsplit(readLines(yeast_file("probes.sam")), "\t", fixed = TRUE)
  key <- vapply(sam, function(f) paste(f[1], f[3], f[4]), "")
  span <- cigar_span(vapply(sam, `[`, "", 6L))
  # The place is the alignment's own, whatever reach the classification uses.
  for (len in list(20L, 30L, "sequence")) {
    h <- annotateByAlignment(yeast_file("probes.fa"), yeast_file("probes.sam"), ann,
                             format = "sam", as = "hits", probeLength = len)
    h <- h[!is.na(h$txname), ]
    want <- mapped_places(h, span[match(paste(h$probename, h$txname, h$tx_pos), key)] - 1L, ann)
    expect_identical(h$genome_start, want$start, label = format(len))
    expect_identical(h$genome_end, want$end, label = format(len))
  }
})

test_that("gapped alignments are placed by their CIGAR's span, equal to mapFromTranscripts", {
  ann <- junction_annotation()
  # tA (+): exon 1 is cDNA 1-100, exon 2 101-110, exon 3 111-310; tB (-) the same.
  cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    probe tx pos cigar     start end  junction
    d1    tA 81  10M2D10M  1080  1501 TRUE
    i1    tA 81  10M2I8M   1080  1097 FALSE
    n1    tA 81  10M5N10M  1080  1504 TRUE
    s1    tA 81  3S17M     1080  1096 FALSE
    x1    tA 81  20=       1080  1099 FALSE
    h1    tA 290 2H18M2H   2179  2196 FALSE
    d2    tB 81  10M2D10M  5508  6019 TRUE
    i2    tB 81  10M2I8M   6002  6019 FALSE
    over  tA 300 10M2D10M  NA    NA   NA")
  fa <- write_probe_fasta(cases$probe)
  sam <- write_alignment_lines(sam_lines(cases$probe, cases$tx, cases$pos, cigar = cases$cigar))
  for (threads in c(1L, 3L)) {
    h <- annotateByAlignment(fa, sam, ann, format = "sam", as = "hits", threads = threads)
    expect_identical(h$probename, cases$probe)
    expect_identical(h$genome_start, as.integer(cases$start), label = threads)
    expect_identical(h$genome_end, as.integer(cases$end), label = threads)
    expect_identical(h$spans_junction, cases$junction, label = threads)
  }
  if (requireNamespace("GenomicFeatures", quietly = TRUE)) {
    want <- mapped_places(h, cigar_span(cases$cigar) - 1L, ann)
    expect_identical(h$genome_start, want$start)
    expect_identical(h$genome_end, want$end)
  }
  # BAM and CRAM records of the valid ones place them the same.
  skip_without_samtools()
  ref <- tempfile(fileext = ".fa")
  writeLines(c(">tA", strrep("ACGTA", 62), ">tB", strrep("TTGCA", 62)), ref)
  keep <- cases$probe %in% c("d1", "i1", "n1", "s1", "d2", "i2")
  records <- write_alignment_lines(sam_lines(cases$probe[keep], cases$tx[keep], cases$pos[keep],
                                             cigar = cases$cigar[keep]))
  want <- h[keep, c("probename", "genome_start", "genome_end", "spans_junction")]
  rownames(want) <- NULL
  for (kind in c("bam", "cram")) {
    path <- records_file(records, ref, kind)
    got <- annotateByAlignment(write_probe_fasta(cases$probe[keep]), path, ann, format = "sam",
                               as = "hits", reference = if (kind == "cram") ref)
    got <- as.data.frame(got)[, names(want)]
    expect_identical(got, as.data.frame(want), label = kind)
  }
})

test_that("layouts without a CIGAR place a hit by the probe's own sequence length", {
  ann <- junction_annotation()
  fa <- tempfile(fileext = ".fa")
  writeLines(c(">p20", strrep("A", 20), ">p25", strrep("C", 12), strrep("C", 13), ">p15",
               strrep("G", 15)), fa)
  # bowtie's text: probe, strand, transcript, 0-based position.
  aln <- write_alignment_lines(paste(c("p20", "p25", "p15"), "+", "tA", 79L, sep = "\t"))
  for (len in list(20L, 5L, "sequence")) {
    h <- annotateByAlignment(fa, aln, ann, format = "bowtie", as = "hits", probeLength = len)
    expect_identical(h$genome_start, rep(1079L, 3L), label = format(len))
    expect_identical(h$genome_end, c(1098L, 1503L, 1093L), label = format(len))
    expect_identical(h$spans_junction, c(FALSE, TRUE, FALSE), label = format(len))
  }
})

test_that("alignment places across two junctions, at and past the transcript's ends, both strands", {
  ann <- junction_annotation()
  cases <- read.table(header = TRUE, stringsAsFactors = FALSE, text = "
    probe tx pos flag start end junction rank
    a1  tA  1    0  1000  1019  FALSE  1
    a2  tA  95   0  1094  2003  TRUE   1
    a3  tA  105  16 1504  2013  TRUE   2
    a4  tA  290  0  2179  2198  FALSE  3
    a5  tA  291  0  2180  2199  FALSE  3
    a6  tA  81   0  1080  1099  FALSE  1
    a7  tA  292  0  NA    NA    NA     3
    b1  tB  1    0  6080  6099  FALSE  1
    b2  tB  95   16 5196  6005  TRUE   1
    b3  tB  200  0  5091  5110  FALSE  3
    b4  tB  290  0  5001  5020  FALSE  3
    b5  tB  300  0  NA    NA    NA     3")
  # The probes are 20-mers: a6 ends on exon 1's last base, a5 on the
  # transcript's last, whatever reach (probeLength) the classification uses.
  fa <- write_probe_fasta(cases$probe)
  sam <- write_alignment_lines(sam_lines(cases$probe, cases$tx, cases$pos, cases$flag))
  h <- annotateByAlignment(fa, sam, ann, format = "sam", as = "hits")
  expect_identical(h$probename, cases$probe)
  expect_identical(h$genome_start, as.integer(cases$start))
  expect_identical(h$genome_end, as.integer(cases$end))
  expect_identical(h$spans_junction, cases$junction)
  expect_identical(h$feature_rank, as.integer(cases$rank))
  expect_identical(h$feature_count, rep(3L, nrow(cases)))
  sense <- ifelse(cases$tx == "tA", "+", "-")
  expect_identical(h$genome_strand, ifelse(cases$flag == 0, sense, ifelse(sense == "+", "-", "+")))
  if (requireNamespace("GenomicFeatures", quietly = TRUE)) {
    want <- mapped_places(h, 19L, ann)
    expect_identical(h$genome_start, want$start)
    expect_identical(h$genome_end, want$end)
  }
  f <- annotateByAlignment(fa, sam, ann, format = "sam", as = "hits", strings = "factor")
  expect_identical(as.character(f$genome_strand), h$genome_strand)
  expect_identical(as.character(f$chr), h$chr)
  # Style "exon-intron" takes txStart + position for a genomic base: on the
  # plus strand a hit there in the gap after the first exon is intron 1 of 2.
  sam2 <- write_alignment_lines(sam_lines("a1", "tA", 201L))
  g <- annotateByAlignment(fa, sam2, ann, format = "sam", as = "hits", style = "exon-intron")
  expect_identical(as.character(g$loctype[1]), "intron")
  expect_identical(c(g$feature_rank[1], g$feature_count[1]), c(1L, 2L))
})

test_that("ranks follow the walk on lists ascending, touching, overlapping and shuffled", {
  for (seed in 1:12) {
    case <- random_rank_case(seed)
    ref <- case$ref
    for (overlap in c(FALSE, TRUE)) {
      opts <- list(c(0, 0), hits = TRUE, hitCodes = TRUE, overlap = overlap)
      if (!overlap) opts$overlap <- NULL
      codes <- as.list(run_loc(case$probes, ref, options = opts))
      got <- Vantrel:::engine_hit_ranks(codes$tx, codes$locnum, codes$probe, case$probes$start,
                                        case$probes$end, ref, ref$exonLists, overlap, FALSE)
      want <- walk_rank_model(codes, ref, case$probes, overlap)
      label <- sprintf("seed %d, overlap %s", seed, overlap)
      expect_identical(got, want, label = label)
    }
  }
})
