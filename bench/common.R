# Shared pieces of the benchmark scripts: where the mouse annotation table
# is, how it becomes our annotation and a TxDb, how the probes are drawn,
# and how time and memory are taken. Sourced by the scripts in bench/; never
# run by the tests. Nothing here installs anything.

bench_need <- function(pkgs) {
  miss <- pkgs[!vapply(pkgs, requireNamespace, logical(1), quietly = TRUE)]
  if (length(miss)) {
    stop("this benchmark needs the R package(s) ", paste(miss, collapse = ", "),
         "; install them first (Debian: r-cran-*/r-bioc-* packages)", call. = FALSE)
  }
}

# Debian's drop-seq-testdata ships a genome-wide Ensembl GRCm38 table as
# mm10.reduced.gtf.gz (tab-separated with a header despite the name).
# VANTREL_MM10 may name another copy of it.
mm10_table_path <- function() {
  p <- Sys.getenv("VANTREL_MM10", "")
  if (nzchar(p)) {
    return(p)
  }
  listed <- tryCatch(suppressWarnings(system2("dpkg", c("-L", "drop-seq-testdata"),
                                              stdout = TRUE, stderr = FALSE)),
                     error = function(e) character())
  hit <- grep("/mm10\\.reduced\\.gtf\\.gz$", listed, value = TRUE)
  if (!length(hit)) {
    stop("mm10.reduced.gtf.gz not found: install the Debian package drop-seq-testdata ",
         "or set VANTREL_MM10 to the file", call. = FALSE)
  }
  hit[[1]]
}

# The table as a data.table: one row per gene, transcript and exon (and
# intron rows, which are not used), 1-based closed coordinates.
read_mm10 <- function(path = mm10_table_path()) {
  dt <- data.table::fread(cmd = paste("gzip -dc", shQuote(path)), sep = "\t",
                          header = TRUE, na.strings = "NA", showProgress = FALSE,
                          colClasses = list(character = "chr"))
  dt[dt$annotationType %in% c("gene", "transcript", "exon"), ]
}

# Transcript, exon and gene tables in the column names makeAnnotation() reads.
mm10_tables <- function(dt) {
  tx <- dt[dt$annotationType == "transcript", ]
  ex <- dt[dt$annotationType == "exon", ]
  ge <- dt[dt$annotationType == "gene", ]
  list(
    transcripts = data.frame(TXNAME = tx$transcript_id, GENEID = tx$gene_id,
                             chr = tx$chr, strand = tx$strand,
                             start = tx$start, end = tx$end,
                             stringsAsFactors = FALSE),
    exons = data.frame(TXNAME = ex$transcript_id, start = ex$start, end = ex$end,
                       stringsAsFactors = FALSE),
    genes = data.frame(ENTREZID = ge$gene_id, SYMBOL = ge$gene_name,
                       GENETYPE = ge$transcriptType, stringsAsFactors = FALSE)
  )
}

build_ours <- function(tables) {
  Vantrel::makeAnnotation(tables$transcripts, tables$exons, tables$genes,
                          source = "mm10 Ensembl (drop-seq-testdata)")
}

# The same table as a TxDb, the way a GenomicFeatures user would build it
# from GTF-like records.
build_txdb <- function(dt) {
  rows <- dt[dt$annotationType %in% c("gene", "transcript", "exon"), ]
  gr <- GenomicRanges::GRanges(
    rows$chr, IRanges::IRanges(rows$start, rows$end), strand = rows$strand,
    type = rows$annotationType, gene_id = rows$gene_id,
    transcript_id = ifelse(rows$annotationType == "gene", NA_character_, rows$transcript_id)
  )
  suppressWarnings(suppressMessages(GenomicFeatures::makeTxDbFromGRanges(gr)))
}

# n probes of `width` bases (1-based closed), drawn with a fixed seed: a
# third uniform over the annotated extent of the chromosomes, a third inside
# exons, a third in or within 15 kb of a transcript.
make_probes <- function(tables, n, seed = 20240601L, width = 50L) {
  set.seed(seed)
  tx <- tables$transcripts
  ex <- tables$exons
  extent <- tapply(tx$end, tx$chr, max) + 20000
  n1 <- n %/% 3L
  n2 <- (n - n1) %/% 2L
  n3 <- n - n1 - n2
  c1 <- sample(names(extent), n1, replace = TRUE, prob = as.numeric(extent))
  s1 <- floor(runif(n1) * (extent[c1] - width)) + 1
  e <- sample.int(nrow(ex), n2, replace = TRUE)
  c2 <- tx$chr[match(ex$TXNAME[e], tx$TXNAME)]
  s2 <- ex$start[e] + floor(runif(n2) * (ex$end[e] - ex$start[e] + 1))
  t <- sample.int(nrow(tx), n3, replace = TRUE)
  c3 <- tx$chr[t]
  s3 <- pmax(1, tx$start[t] - 15000 +
               floor(runif(n3) * (tx$end[t] - tx$start[t] + 30001)))
  start <- as.integer(c(s1, s2, s3))
  o <- sample.int(n)  # mixed order, as an array's probe list would be
  data.frame(ID = sprintf("p%07d", seq_len(n)), chr = c(c1, c2, c3)[o],
             strand = "*", start = start[o], end = start[o] + as.integer(width) - 1L,
             stringsAsFactors = FALSE)
}

# The GenomicRanges way: derive exon, intron, promoter (TSS +-2 kb), gene
# body and 10 kb flank ranges from the TxDb, each tagged with its gene.
gr_features <- function(txdb, promoter = 2000L, flank = 10000L) {
  tx <- GenomicFeatures::transcripts(txdb, columns = c("tx_id", "gene_id"))
  gene <- as.character(S4Vectors::unstrsplit(tx$gene_id, ","))
  tag <- function(grl) {
    u <- BiocGenerics::unlist(grl, use.names = TRUE)
    S4Vectors::mcols(u) <- S4Vectors::DataFrame(gene = gene[match(as.integer(names(u)), tx$tx_id)])
    names(u) <- NULL
    u
  }
  plain <- function(g) {
    S4Vectors::mcols(g) <- S4Vectors::DataFrame(gene = gene)
    g
  }
  body <- plain(tx)
  list(
    exon = tag(GenomicFeatures::exonsBy(txdb, by = "tx")),
    intron = tag(GenomicFeatures::intronsByTranscript(txdb)),
    gene = body,
    promotor = suppressWarnings(GenomicRanges::promoters(body, upstream = promoter,
                                                         downstream = promoter)),
    extended = suppressWarnings(c(GenomicRanges::flank(body, flank, start = TRUE),
                                  GenomicRanges::flank(body, flank, start = FALSE)))
  )
}

# Overlaps of the probes with every feature set, then the best class per
# probe and gene (exon > intron > gene > promotor > extended).
gr_classify <- function(probes_gr, features) {
  hits <- lapply(seq_along(features), function(k) {
    h <- GenomicRanges::findOverlaps(probes_gr, features[[k]], ignore.strand = TRUE)
    data.table::data.table(probe = S4Vectors::queryHits(h),
                           gene = features[[k]]$gene[S4Vectors::subjectHits(h)],
                           class = k)
  })
  all <- data.table::rbindlist(hits)
  best <- all[, list(class = min(class)), by = c("probe", "gene")]
  best[, class := names(features)[class]]
  best
}

probes_granges <- function(probes) {
  GenomicRanges::GRanges(probes$chr, IRanges::IRanges(probes$start, probes$end),
                         ID = probes$ID)
}

# Reads every cell of a result once, as writing it out or tabulating each
# column would, so that cells made on first read are all made.
make_every_cell <- function(res) {
  invisible(lapply(res, is.na))
}

# Elapsed seconds of an expression, after a full collection.
seconds <- function(expr) {
  invisible(gc(FALSE))
  # Sys.time() resolves microseconds; system.time() only milliseconds.
  t0 <- Sys.time()
  force(expr)
  as.numeric(difftime(Sys.time(), t0, units = "secs"))
}

# Peak resident memory of this process so far, in MB.
peak_mb <- function() {
  s <- readLines("/proc/self/status")
  kb <- as.numeric(sub("^VmHWM:\\s*([0-9]+) kB$", "\\1", grep("^VmHWM:", s, value = TRUE)))
  kb / 1024
}

fmt <- function(x, digits = 2) formatC(x, format = "f", digits = digits)

print_table <- function(df) {
  old <- options(width = 200)
  on.exit(options(old))
  print(df, row.names = FALSE, right = FALSE)
  invisible(df)
}

# The alignment benchmark's input, in tempdir(): a FASTA of n 50-bp probes
# and a headerless SAM file of `per` hits each, at random places of random
# transcripts, inside each transcript's exons laid end to end. Returns the
# two paths, the number of SAM lines and each transcript's spliced length.
alignment_bench_files <- function(ann, n, per) {
  set.seed(20240602L)
  names <- sprintf("p%07d", seq_len(n))
  seq50 <- substr(paste(rep("ACGTTGCAAC", 5), collapse = ""), 1, 50)
  qual50 <- strrep("I", 50)
  fasta <- tempfile(fileext = ".fa")
  sam <- tempfile(fileext = ".sam")
  data.table::fwrite(list(as.vector(rbind(paste0(">", names), seq50))), fasta,
                     col.names = FALSE, quote = FALSE)
  tx <- ann$transcripts
  exlen <- ann$exons$end - ann$exons$start
  spliced <- vapply(ann$exonLists, function(e) sum(exlen[e + 1L]), numeric(1))
  m <- n * per
  t <- sample.int(nrow(tx), m, replace = TRUE)
  pos <- 1L + as.integer(floor(runif(m) * pmax(1, spliced[t] - 50)))
  data.table::fwrite(list(rep(names, each = per),
                          sample(c(0L, 16L), m, replace = TRUE), tx$TXNAME[t], pos,
                          rep(255L, m), rep("50M", m), rep("*", m), rep(0L, m), rep(0L, m),
                          rep(seq50, m), rep(qual50, m), rep("XA:i:0", m), rep("MD:Z:50", m),
                          rep("NM:i:0", m)),
                     sam, sep = "\t", col.names = FALSE, quote = FALSE)
  invisible(gc())
  list(fasta = fasta, sam = sam, lines = m, spliced = spliced)
}

# The mm10 tables with coding bounds made up for the protein-coding
# transcripts (from the middle of the first exon to the middle of the last;
# the table has no CDS lines) and each transcript's biotype.
mm10_coding_tables <- function(dt) {
  tables <- mm10_tables(dt)
  tx <- dt[dt$annotationType == "transcript", ]
  ex <- tables$exons
  first <- tapply(ex$start, ex$TXNAME, min)
  first_end <- tapply(ex$end[order(ex$start)], ex$TXNAME[order(ex$start)], function(v) v[1])
  last <- tapply(ex$end, ex$TXNAME, max)
  last_start <- tapply(ex$start[order(-ex$end)], ex$TXNAME[order(-ex$end)], function(v) v[1])
  id <- tables$transcripts$TXNAME
  coding <- tx$transcriptType[match(id, tx$transcript_id)] == "protein_coding"
  cs <- as.integer(first[id] + (first_end[id] - first[id]) %/% 2)
  ce <- as.integer(last[id] - (last[id] - last_start[id]) %/% 2)
  ok <- coding & cs <= ce
  tables$transcripts$cds_start <- ifelse(ok, cs, NA_integer_)
  tables$transcripts$cds_end <- ifelse(ok, ce, NA_integer_)
  tables$transcripts$tx_type <- tx$transcriptType[match(id, tx$transcript_id)]
  tables
}
