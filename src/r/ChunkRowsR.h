// The writer of a chunk's rows (ChunkRows.h) read from R on the R thread:
// the per-hit columns' tables and the best-row rule (ChunkRowsR.cpp). The
// tables view the R vectors, which the caller keeps alive while they are
// used.
#ifndef VANTREL_CHUNKROWSR_H
#define VANTREL_CHUNKROWSR_H

#include <Rcpp.h>

#include <memory>

#include "ChunkRows.h"

// `spec`: NULL (none) or list(txStrand, exonStart, exonEnd, exonLists,
// overlap, where, ref, types) - the first five as FeatureRanks takes them,
// `where` and `ref` as CodingContext does (no probe positions), `types` the
// biotype of each transcript row (character, NA where none).
std::unique_ptr<const HitColumnCells> hitColumnCellsFromR(SEXP spec);

// `rule`: list(typeRank, regionRank, sideRank, edges, binRank, kind,
// regionSet, classes, label) as BestRule has them (integer and character).
BestRule bestRuleFromR(SEXP rule);

#endif  // VANTREL_CHUNKROWSR_H
