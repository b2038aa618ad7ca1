# A short chromosome "k" where every best class occurs within a few hundred
# bases: two "+" transcripts sharing a TSS, with coding bounds inside
# their exons, a "-" coding transcript overlapping them and a "-"
# non-coding one; small windows, so that the promoter bins, both flanks and
# the gene body all fall on it. A region set on "k" and on "m", a
# chromosome without transcripts.
best_enrichment_fixture <- function() {
  tx <- data.frame(TXNAME = c("a1", "a2", "b1", "c1"), GENEID = c("ga", "ga", "gb", "gc"),
                   chr = "k", strand = c("+", "+", "-", "-"),
                   start = c(100, 100, 160, 330), end = c(220, 180, 300, 360),
                   cds_start = c(120, 110, 200, NA), cds_end = c(200, 170, 270, NA),
                   stringsAsFactors = FALSE)
  ex <- data.frame(TXNAME = c("a1", "a1", "a1", "a2", "a2", "b1", "b1", "c1"),
                   start = c(100, 140, 190, 100, 150, 160, 250, 330),
                   end = c(125, 160, 220, 130, 180, 210, 300, 360), stringsAsFactors = FALSE)
  list(annotation = makeAnnotation(tx, ex), sizes = c(k = 420, m = 50),
       regions = list(cpg = data.frame(chr = c("k", "k", "m"), start = c(60, 240, 20),
                                       end = c(90, 255, 29))),
       windows = list(promoter = 30, flank = 40, upstream = 40, downstream = 40))
}

# The share of each best class among probes of `widths` (one probe of each
# width in turn) placed at every start on every chromosome of `sizes`, on
# both strands when `strandSpecific`, each classified by
# annotateByLocation(as = "best") with `args`.
every_start_best_shares <- function(ann, sizes, widths, args) {
  per_width <- lapply(widths, function(w) {
    starts <- lapply(names(sizes), function(chr) seq_len(max(0, sizes[[chr]] - w + 1)))
    chr <- rep(names(sizes), lengths(starts))
    s <- unlist(starts)
    strands <- if (isTRUE(args$strandSpecific)) c("+", "-") else "*"
    p <- data.frame(ID = paste0("p", seq_along(s)), chr = rep(chr, length(strands)),
                    start = rep(s, length(strands)), end = rep(s + w - 1, length(strands)),
                    strand = rep(strands, each = length(s)), stringsAsFactors = FALSE)
    b <- suppressWarnings(do.call(annotateByLocation, c(list(p, ann, as = "best"), args)))
    counts <- summary(b)
    counts / sum(counts)
  })
  Reduce(`+`, per_width) / length(widths)
}

# The fixture's cases for comparing the two ways of classifying the
# background of best rows: priorities with promoter bins, coding parts,
# both flank sides and region sets (a stranded one among them, one set
# left out of the priority), or without any of them.
best_background_priorities <- function() {
  list(
    list(priority = "peaks", promoterBins = c(10, 20)),
    list(priority = c("cpg", "CDS", "exon", "promotor", "upstream", "intron", "gene", "downstream"),
         promoterBins = c(15, 30)),
    list(priority = c("5'UTR", "tss", "3'UTR", "CDS", "intron", "extended", "promotor")),
    list(priority = "engine"),
    list(priority = c("exon", "promotor", "tss", "downstream", "intron"), promoterBins = c(5, 12, 25)),
    list(priority = c("3'UTR", "intron", "promotor", "cpg"), promoterBins = 8))
}

# The fixture's region sets and a stranded one near the TSSs.
best_background_regions <- function(fx) {
  c(fx$regions,
    list(tss = data.frame(chr = c("k", "k", "k", "m"), start = c(95, 150, 290, 40),
                          end = c(104, 170, 305, 44), strand = c("+", "-", "*", "-"))))
}
