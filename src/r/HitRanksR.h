// The exon lists, strands and exon bounds of the hit-rank passes read from
// R (HitRanksR.cpp), on the R thread, and the ranks' and genomic places'
// tables made from them.
#ifndef VANTREL_HITRANKSR_H
#define VANTREL_HITRANKSR_H

#include <Rcpp.h>

#include <vector>

#include "HitRanks.h"

namespace vantrel {

// The integer vector x of n elements, or an error naming it.
const int* intColumn(SEXP x, const char* name, R_xlen_t n);

// Each transcript's strand from its text: one per transcript (nTx).
std::vector<TxStrand> strandsFromR(SEXP strand, R_xlen_t nTx);

// The exon lists (a list of one vector of 0-based exon rows per transcript)
// as flat arrays, each row checked against the nExon rows of the table.
FlatLists flatListsFromR(SEXP exonLists, R_xlen_t nTx, R_xlen_t nExon);

// The ranks' tables: txStrand one text per transcript; exonStart, exonEnd
// integer per exon row, half-open; exonLists as flatListsFromR reads them;
// overlap and transcriptOrder as FeatureRanks takes them.
FeatureRanks featureRanksFromR(SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists,
                               bool overlap, bool transcriptOrder);

// The genomic places' tables from the same vectors (the lists 5' to 3').
HitGenome hitGenomeFromR(SEXP txStrand, SEXP exonStart, SEXP exonEnd, SEXP exonLists);

}  // namespace vantrel

#endif  // VANTREL_HITRANKSR_H
