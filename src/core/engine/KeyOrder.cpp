// The key order of hits and the ranks of the gene ids that speed it up.
#include "KeyOrder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "LocationTypes.h"
#include "Reference.h"

// Byte-wise order of the keys gene id + location type + location number,
// compared as the concatenated texts without making them.
int KeyOrder::CompareTexts(const Hit& a, const Hit& b) const {
  const std::string_view pa[3] = {ref_->GeneId(a.t), vantrel::typeText(a.type), ref_->LocNumText(a.num)};
  const std::string_view pb[3] = {ref_->GeneId(b.t), vantrel::typeText(b.type), ref_->LocNumText(b.num)};
  int i = 0, j = 0;
  size_t oi = 0, oj = 0;
  for (;;) {
    while (i < 3 && oi == pa[i].size()) { ++i; oi = 0; }
    while (j < 3 && oj == pb[j].size()) { ++j; oj = 0; }
    if (i == 3 || j == 3) return (i == 3 ? 0 : 1) - (j == 3 ? 0 : 1);
    const size_t n = std::min(pa[i].size() - oi, pb[j].size() - oj);
    const int c = std::memcmp(pa[i].data() + oi, pb[j].data() + oj, n);
    if (c) return c;
    oi += n;
    oj += n;
  }
}

// The same order with fewer steps. Two gene ids that differ before either
// ends decide the order by that byte; equal gene ids leave the type, and no
// location type text is a prefix of another, so the type's byte order
// decides; equal types leave the number texts. A gene id that is a proper
// prefix of the other takes the byte-wise path.
int KeyOrder::Compare(const Hit& a, const Hit& b) const {
  // Ranks of the location type texts in byte order (exon < extended < gene
  // < intron < promotor), indexed by TEXT_* code.
  static constexpr vantrel::TypeRanks typeRank = vantrel::typeByteRanks();
  if (a.t != b.t) {
    if (!geneRank_.empty()) {
      const int ra = geneRank_[a.t], rb = geneRank_[b.t];
      if (ra == rb) goto sameGene;
      // Of two ids where one prefixes the other, the longer is marked; two
      // unmarked ids differ at a byte within both, which orders the keys.
      if (!(geneRankPrefix_[ra] | geneRankPrefix_[rb])) return ra < rb ? -1 : 1;
      return CompareTexts(a, b);
    }
    const std::string_view ga = ref_->GeneId(a.t), gb = ref_->GeneId(b.t);
    // Views of one R string: the same gene id, as R keeps one string per
    // text (and encoding).
    if (ga.data() == gb.data()) goto sameGene;
    const size_t n = std::min(ga.size(), gb.size());
    const int c = n ? std::memcmp(ga.data(), gb.data(), n) : 0;
    if (c) return c;
    if (ga.size() != gb.size()) return CompareTexts(a, b);
  }
sameGene:
  if (a.type != b.type) return typeRank.rank[a.type] < typeRank.rank[b.type] ? -1 : 1;
  if (a.num == b.num) return 0;
  return ref_->LocNumText(a.num).compare(ref_->LocNumText(b.num));
}

KeyOrder KeyOrder::Ranked(const Reference& ref) {
  KeyOrder order(ref);
  order.RankGenes();
  return order;
}

void KeyOrder::RankGenes() {
  const size_t n = ref_->TranscriptCount();
  struct Id {
    uint64_t head;  // the first eight bytes, big-endian, zero-padded
    std::string_view text;
    int t;
  };
  std::vector<Id> ids(n);
  for (size_t t = 0; t < n; ++t) {
    const std::string_view v = ref_->GeneId(static_cast<int>(t));
    uint64_t head = 0;
    for (size_t k = 0; k < 8; ++k)
      head = head << 8 | (k < v.size() ? static_cast<unsigned char>(v[k]) : 0u);
    ids[t] = Id{head, v, static_cast<int>(t)};
  }
  // R strings hold no NUL byte, so the zero padding puts a shorter id first
  // as the byte order does; equal heads are decided by the whole texts.
  std::sort(ids.begin(), ids.end(), [](const Id& a, const Id& b) {
    if (a.head != b.head) return a.head < b.head;
    return a.text.compare(b.text) < 0;
  });
  std::vector<int> rank(n);
  std::vector<unsigned char> prefix;
  // The distinct ids so far that prefix the current one.
  std::vector<std::string_view> chain;
  int r = -1;
  for (size_t k = 0; k < n; ++k) {
    const std::string_view v = ids[k].text;
    if (k == 0 || v != ids[k - 1].text) {
      ++r;
      prefix.push_back(0);
      auto isPrefix = [](std::string_view a, std::string_view b) {
        return a.size() < b.size() && b.compare(0, a.size(), a) == 0;
      };
      // In byte order, the ids between a prefix and an id it prefixes all
      // start with that prefix: a stack of the current chain finds them all.
      while (!chain.empty() && !isPrefix(chain.back(), v)) chain.pop_back();
      if (!chain.empty()) prefix[r] = 1;
      chain.push_back(v);
    }
    rank[ids[k].t] = r;
  }
  geneRank_.swap(rank);
  geneRankPrefix_.swap(prefix);
}

void KeyOrder::Sort(Hit* hits, size_t n, HitFact* facts, SortScratch& scratch) const {
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i) {
      const Hit h = hits[i];
      size_t j = i;
      while (j > 0 && Compare(h, hits[j - 1]) < 0) --j;
      if (j == i) continue;
      std::memmove(hits + j + 1, hits + j, (i - j) * sizeof(Hit));
      hits[j] = h;
      if (facts) {
        const HitFact f = facts[i];
        std::memmove(facts + j + 1, facts + j, (i - j) * sizeof(HitFact));
        facts[j] = f;
      }
    }
  } else if (facts) {
    std::vector<size_t>& order = scratch.order;
    order.resize(n);
    for (size_t k = 0; k < n; ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return Compare(hits[a], hits[b]) < 0; });
    scratch.hits.assign(hits, hits + n);
    scratch.facts.assign(facts, facts + n);
    for (size_t k = 0; k < n; ++k) {
      hits[k] = scratch.hits[order[k]];
      facts[k] = scratch.facts[order[k]];
    }
  } else {
    std::stable_sort(hits, hits + n,
                     [this](const Hit& a, const Hit& b) { return Compare(a, b) < 0; });
  }
}

