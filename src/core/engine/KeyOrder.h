// The order of a probe's hits: by key, gene id + location type + location
// number, compared byte-wise as the concatenated texts without making them.
// Built from a const Reference and reads nothing else; no R API is called,
// so worker threads may sort with it.
#ifndef VANTREL_KEYORDER_H
#define VANTREL_KEYORDER_H

#include <cstddef>
#include <vector>

#include "Hits.h"

class Reference;

// A value: once made it does not change, so one may be shared by threads.
class KeyOrder {
 public:
  // An order over no reference; to be replaced before use.
  KeyOrder() = default;
  explicit KeyOrder(const Reference& ref) : ref_(&ref) {}
  // The same order with the gene ids of the reference ranked in byte
  // order, so that comparing two genes costs no text reads; worth it for
  // reductions of many hits.
  static KeyOrder Ranked(const Reference& ref);
  // <0, 0, >0 as a's key sorts before, with or after b's.
  int Compare(const Hit& a, const Hit& b) const;
  // Sorts hits by key, equal keys in their append order, facts (when given)
  // with them. Touches nothing but `scratch`, so lists may be sorted on
  // several threads at once.
  void Sort(Hit* hits, size_t n, HitFact* facts, SortScratch& scratch) const;

 private:
  void RankGenes();
  int CompareTexts(const Hit& a, const Hit& b) const;
  const Reference* ref_ = nullptr;
  // Per transcript row the rank of its gene id among the distinct ids (equal
  // texts, equal ranks), and per rank whether another id is a proper prefix
  // of it. Empty unless Ranked.
  std::vector<int> geneRank_;
  std::vector<unsigned char> geneRankPrefix_;
};

#endif  // VANTREL_KEYORDER_H
