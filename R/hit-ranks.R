# The per-hit columns that follow from a hit's transcript and exon once the
# engine has classified it: the exon or intron's rank, and for alignments
# the hit's genomic place. Computed in one pass over the hit rows' codes
# (engine_hit_ranks(), engine_hit_genome()), apart from the engine's run.

# What the columns need to know of a run: the reference the engine was
# given (its half-open ends; transcript rows as the codes count them), the
# exon lists as the engine walked them, and the probe positions it
# classified. For a location run `start` and `end` are the probes' first
# and last bases; an alignment run classifies each hit at transcript
# positions tx_pos to tx_pos + its reach, and places it on the genome by its
# own bases, tx_pos to tx_pos + tx_span - 1.
hit_place_location <- function(reference, start, end, overlap) {
  list(reference = reference, exonLists = reference$exonLists, start = start, end = end,
       overlap = overlap, alignment = FALSE)
}

hit_place_alignment <- function(reference, exonLists) {
  list(reference = reference, exonLists = exonLists, overlap = FALSE, alignment = TRUE)
}

# A location run's feature_rank, feature_count and context columns
# (tx_region, flank_side, tx_type; see context_columns()) in one walk over
# the per-hit codes, each column made once in C++: a character tx_type is
# set from the transcripts' own strings.
location_hit_columns <- function(codes, place, ctx, strings) {
  types <- if (strings == "character") context_types(ctx)
  engine_location_hit_columns(codes, place$start, place$end, place$reference, place$overlap,
                              ctx$where, context_ref(ctx, strings), types)
}

# feature_rank and feature_count, and for alignment runs chr, genome_start,
# genome_end, genome_strand and spans_junction, from the per-hit codes (the
# probe codes already widened to every probe).
hit_place_columns <- function(codes, place, strings) {
  ref <- place$reference
  if (!place$alignment) {
    return(engine_hit_ranks(codes$tx, codes$locnum, codes$probe, place$start, place$end,
                            ref, place$exonLists, place$overlap, transcriptOrder = FALSE))
  }
  n <- length(codes$tx)
  if (is.null(codes$tx_pos)) {
    # No facts were kept: no position to place.
    codes$tx_pos <- codes$tx_reach <- codes$tx_span <- codes$hit_strand <- rep.int(NA_integer_, n)
  }
  # An alignment's inner intron (style "exon-intron" only) is found from the
  # positions the engine tested: txStart + tx_pos - 1 to that + reach.
  start <- end <- rep.int(NA_integer_, n)
  inner <- which(codes$locnum == length(ref$exons$start) + 2L)
  if (length(inner)) {
    s <- as.numeric(ref$transcripts$start)[codes$tx[inner]] + codes$tx_pos[inner] - 1
    e <- s + codes$tx_reach[inner]
    ok <- !is.na(e) & abs(s) < .Machine$integer.max & abs(e) < .Machine$integer.max
    start[inner[ok]] <- as.integer(s[ok])
    end[inner[ok]] <- as.integer(e[ok])
  }
  ranks <- engine_hit_ranks(codes$tx, codes$locnum, NULL, start, end, ref, place$exonLists,
                            FALSE, transcriptOrder = TRUE)
  # The genomic place is that of the alignment's own bases (tx_span of them
  # from tx_pos: its CIGAR's, or the probe's sequence length), whatever
  # reach the classification used.
  genome <- engine_hit_genome(codes$tx, codes$tx_pos, codes$tx_span - 1L, codes$hit_strand, ref,
                              place$exonLists)
  text <- function(pool, at) {
    if (strings == "character") pool[at] else factor_codes(pool, at)
  }
  c(ranks,
    list(chr = text(as.character(ref$transcripts$chr), codes$tx),
         genome_start = genome$genome_start, genome_end = genome$genome_end,
         genome_strand = text(c("+", "-"), genome$genome_strand),
         spans_junction = genome$spans_junction))
}
