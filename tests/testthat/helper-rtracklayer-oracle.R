# The annotation as readAnnotation() built it before it had its own reader:
# rtracklayer's import and a conversion in R. Kept only as the oracle that
# the native reader must match, identical() object for object; the tests
# that use it skip when rtracklayer is not installed.
oracle_annotation <- function(file, format = "auto") {
  format <- Vantrel:::annotation_file_format(file, format)
  gr <- rtracklayer::import(file, format = format)
  tables <- if (format == "gtf") oracle_gtf_tables(gr) else oracle_gff3_tables(gr)
  Vantrel:::build_annotation(tables$tx, tables$ex, tables$genes,
                             source = paste0(toupper(format), " file ", basename(file)))
}

# Feature attributes as plain vectors; absent ones as NA.
oracle_feature_table <- function(gr) {
  mc <- S4Vectors::mcols(gr)
  list(
    chr = as.character(GenomicRanges::seqnames(gr)),
    strand = as.character(GenomicRanges::strand(gr)),
    start = GenomicRanges::start(gr),
    end = GenomicRanges::end(gr),
    type = as.character(mc$type),
    get = function(name) {
      if (name %in% names(mc)) {
        v <- mc[[name]]
        if (!is.atomic(v)) v <- Vantrel:::first_of_list(v)
        as.character(v)
      } else {
        rep(NA_character_, length(gr))
      }
    },
    mc = mc
  )
}

# First non-NA value of `value` for each distinct `key`, in order of `keys`.
oracle_first_value <- function(keys, key, value) {
  keep <- !is.na(value) & !is.na(key)
  value[keep][match(keys, key[keep])]
}

# Transcript spans from exons: the lowest start and the highest end.
oracle_exon_spans <- function(name, start, end) {
  o1 <- order(name, start, method = "radix")
  o2 <- order(name, -end, method = "radix")
  first <- o1[!duplicated(name[o1])]
  last <- o2[!duplicated(name[o2])]
  list(name = name[first], start = start[first],
       end = end[last][match(name[first], name[last])], row = first)
}

# Locus names of rows with name, chromosome and strand: one transcript per
# place. Among the places that `counts` marks (those with exons), in order
# of their first row, the first place of a name keeps it; others are named
# "<name>@<chr>:<strand>".
oracle_locus_names <- function(name, chr, strand, counts = rep(TRUE, length(name))) {
  key <- paste(name, chr, strand, sep = "\r")
  first <- !duplicated(key) & key %in% key[counts]
  plain_key <- key[first][match(name, name[first])]
  ifelse(key == plain_key, name, paste0(name, "@", chr, ":", strand))
}

# Gene table from per-feature gene ids and attribute columns.
oracle_gene_columns <- function(gene_ids, key, symbol, type) {
  genes <- data.frame(ENTREZID = gene_ids, stringsAsFactors = FALSE)
  if (any(!is.na(symbol))) genes$SYMBOL <- oracle_first_value(gene_ids, key, symbol)
  if (any(!is.na(type))) genes$GENETYPE <- oracle_first_value(gene_ids, key, type)
  genes
}

oracle_gtf_tables <- function(gr) {
  f <- oracle_feature_table(gr)
  tid <- f$get("transcript_id")
  gid <- f$get("gene_id")
  is_ex <- f$type == "exon" & !is.na(tid)
  if (!any(is_ex)) {
    stop("`file` holds no exon features with a transcript_id attribute")
  }
  is_tx <- f$type == "transcript" & !is.na(tid)
  is_cds <- f$type %in% c("CDS", "start_codon", "stop_codon") & !is.na(tid)
  named <- is_ex | is_tx | is_cds
  tid[named] <- oracle_locus_names(tid[named], f$chr[named], f$strand[named], is_ex[named])
  exid <- f$get("exon_id")
  exnum <- f$get("exon_number")
  gen <- ifelse(is.na(exnum), NA_character_, paste0(tid, ".", exnum))
  ex <- data.frame(TXNAME = tid[is_ex], start = f$start[is_ex], end = f$end[is_ex],
                   EXONID = ifelse(is.na(exid), gen, exid)[is_ex],
                   stringsAsFactors = FALSE)

  spans <- oracle_exon_spans(tid[is_ex], f$start[is_ex], f$end[is_ex])
  rows <- which(is_ex)[spans$row]
  tx <- data.frame(TXNAME = spans$name, GENEID = gid[rows], chr = f$chr[rows],
                   strand = f$strand[rows], start = spans$start, end = spans$end,
                   stringsAsFactors = FALSE)
  hit <- match(tx$TXNAME, tid[is_tx])
  use <- !is.na(hit)
  if (any(use)) {
    trow <- which(is_tx)[hit[use]]
    tx$start[use] <- f$start[trow]
    tx$end[use] <- f$end[trow]
  }
  tx <- oracle_coding(tx, tid[is_cds], f$start[is_cds], f$end[is_cds])
  tt <- f$get("transcript_biotype")
  tt <- ifelse(is.na(tt), f$get("transcript_type"), tt)[named]
  if (any(!is.na(tt))) tx$tx_type <- oracle_first_value(tx$TXNAME, tid[named], tt)
  type <- f$get("gene_biotype")
  if (all(is.na(type))) type <- f$get("gene_type")
  genes <- oracle_gene_columns(unique(tx$GENEID[!is.na(tx$GENEID)]), gid, f$get("gene_name"), type)
  list(tx = tx, ex = ex, genes = genes)
}

oracle_gff3_tables <- function(gr) {
  f <- oracle_feature_table(gr)
  id <- f$get("ID")
  parents <- if ("Parent" %in% names(f$mc)) f$mc$Parent else
    stop("`file` has no Parent attributes; a GFF3 file links exons to transcripts through them")
  is_ex <- f$type == "exon" & lengths(parents) > 0L
  if (!any(is_ex)) {
    stop("`file` holds no exon features with a Parent attribute")
  }
  # One exon row per (exon, parent) pair.
  np <- lengths(parents)[is_ex]
  erow <- rep.int(which(is_ex), np)
  eparent <- as.character(unlist(parents[is_ex], use.names = FALSE))

  # Transcript features are the exons' parents; their own parent is the gene.
  trow <- match(unique(eparent), id)
  tparent <- Vantrel:::first_of_list(parents)
  tx_ids <- unique(eparent)
  gene_key <- ifelse(is.na(trow), tx_ids, tparent[trow])
  gene_key[is.na(gene_key)] <- tx_ids[is.na(gene_key)]
  grow <- match(gene_key, id)

  # Display names: the transcript_id / gene_id attributes where present.
  attr_or_id <- function(rows, keys, attr) {
    v <- f$get(attr)[rows]
    ifelse(is.na(v), keys, v)
  }
  txname <- attr_or_id(trow, tx_ids, "transcript_id")
  geneid <- attr_or_id(grow, gene_key, "gene_id")

  exid <- f$get("exon_id")
  rank <- f$get("rank")
  if (all(is.na(rank))) rank <- f$get("exon_number")
  pair_tx <- match(eparent, tx_ids)
  en <- oracle_locus_names(txname[pair_tx], f$chr[erow], f$strand[erow])
  ex <- data.frame(
    TXNAME = en, start = f$start[erow], end = f$end[erow],
    EXONID = ifelse(!is.na(exid[erow]), exid[erow],
                    ifelse(is.na(rank[erow]), NA_character_, paste0(en, ".", rank[erow]))),
    stringsAsFactors = FALSE
  )
  spans <- oracle_exon_spans(ex$TXNAME, ex$start, ex$end)
  srow <- erow[spans$row]
  # Each locus's first transcript feature: its gene, and its span when it
  # lies at the locus.
  k <- pair_tx[match(spans$name, en)]
  tx <- data.frame(TXNAME = spans$name, GENEID = geneid[k], chr = f$chr[srow],
                   strand = f$strand[srow], start = spans$start, end = spans$end,
                   stringsAsFactors = FALSE)
  has_tx <- !is.na(trow[k])
  has_tx[has_tx] <- f$chr[trow[k][has_tx]] == tx$chr[has_tx] &
    f$strand[trow[k][has_tx]] == tx$strand[has_tx]
  tx$start[has_tx] <- f$start[trow[k][has_tx]]
  tx$end[has_tx] <- f$end[trow[k][has_tx]]

  # Coding lines of transcript parents, at their own place.
  is_cds <- f$type %in% c("CDS", "start_codon", "stop_codon") & lengths(parents) > 0L
  crow <- rep.int(which(is_cds), lengths(parents)[is_cds])
  cparent <- as.character(unlist(parents[is_cds], use.names = FALSE))
  keep <- cparent %in% tx_ids
  crow <- crow[keep]
  cnames <- oracle_locus_names(c(txname[pair_tx], txname[match(cparent[keep], tx_ids)]),
                               c(f$chr[erow], f$chr[crow]), c(f$strand[erow], f$strand[crow]),
                               c(rep(TRUE, length(erow)), rep(FALSE, length(crow))))
  tx <- oracle_coding(tx, cnames[-seq_along(erow)], f$start[crow], f$end[crow])
  tt <- f$get("biotype")
  for (alt in c("transcript_biotype", "transcript_type")) tt <- ifelse(is.na(tt), f$get(alt), tt)
  tt <- tt[trow[k]]
  if (any(!is.na(tt))) tx$tx_type <- tt

  name <- f$get("Name")
  gname <- f$get("gene_name")
  type <- f$get("biotype")
  for (alt in c("gene_biotype", "gene_type")) {
    if (all(is.na(type))) type <- f$get(alt)
  }
  # Gene attributes are read from the gene features only: a transcript's
  # Name is not its gene's symbol.
  gid_of_row <- rep(NA_character_, length(id))
  gid_of_row[grow[!is.na(grow)]] <- geneid[!is.na(grow)]
  symbol <- ifelse(is.na(gname), name, gname)
  genes <- oracle_gene_columns(unique(tx$GENEID), gid_of_row, symbol, type)
  list(tx = tx, ex = ex, genes = genes)
}


# The coding bounds of the transcripts: the lowest and highest base of the
# coding lines of each (NA without); no columns when there are no lines.
oracle_coding <- function(tx, name, start, end) {
  if (!length(name)) return(tx)
  low <- tapply(start, name, min)
  high <- tapply(end, name, max)
  tx$cds_start <- as.integer(unname(low[tx$TXNAME]))
  tx$cds_end <- as.integer(unname(high[tx$TXNAME]))
  tx
}
