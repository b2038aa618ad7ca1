// Reducing a probe's hits to its row: the key order, gene ranks, and the
// distinct rows that probes with the same hits share.
#include "Annotator.h"

namespace vantrel {
const std::string LOC_EXON = "exon";
const std::string LOC_INTRON = "intron";
const std::string LOC_GENE = "gene";
const std::string LOC_PROMOTOR = "promotor";
const std::string LOC_EXTENDED = "extended";
const std::string NO_LOCNUM = "";
const std::string FIRST_INTRON = "0";   // the region before the first listed exon
const std::string INNER_INTRON = "k";   // every intron between two listed exons
}  // namespace vantrel

const std::string& Annotator::TypeText(int type) const {
  using namespace vantrel;
  switch (type) {
    case TEXT_EXON: return LOC_EXON;
    case TEXT_INTRON: return LOC_INTRON;
    case TEXT_GENE: return LOC_GENE;
    case TEXT_PROMOTOR: return LOC_PROMOTOR;
    default: return LOC_EXTENDED;
  }
}

std::string_view Annotator::NumString(int num) const {
  if (num >= 0) return exonIdView.empty() ? ExonId(num) : exonIdView[static_cast<size_t>(num)];
  return NumCodeText(num);
}

const std::string& Annotator::NumCodeText(int num) const {
  using namespace vantrel;
  if (num == LOCNUM_FIRST_INTRON) return FIRST_INTRON;
  if (num == LOCNUM_INNER_INTRON) return INNER_INTRON;
  return NO_LOCNUM;
}

// Byte-wise order of the keys gene id + location type + location number,
// compared as the concatenated texts without making them.
int Annotator::CompareKeyTexts(const Hit& a, const Hit& b) const {
  const std::string_view pa[3] = {GeneId(a.t), TypeString(a.type), NumString(a.num)};
  const std::string_view pb[3] = {GeneId(b.t), TypeString(b.type), NumString(b.num)};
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
int Annotator::CompareKeys(const Hit& a, const Hit& b) const {
  // Ranks of the location type texts in byte order: exon < extended < gene
  // < intron < promotor, indexed by TEXT_* code.
  static const int typeRank[TEXT_COUNT] = {0, 0, 3, 2, 4, 1, 0, 0, 0, 0};
  if (a.t != b.t) {
    if (!geneRank.empty()) {
      const int ra = geneRank[a.t], rb = geneRank[b.t];
      if (ra == rb) goto sameGene;
      // Of two ids where one prefixes the other, the longer is marked; two
      // unmarked ids differ at a byte within both, which orders the keys.
      if (!(geneRankPrefix[ra] | geneRankPrefix[rb])) return ra < rb ? -1 : 1;
      return CompareKeyTexts(a, b);
    }
    const std::string_view ga = GeneId(a.t), gb = GeneId(b.t);
    // Views of one R string: the same gene id, as R keeps one string per
    // text (and encoding).
    if (ga.data() == gb.data()) goto sameGene;
    const size_t n = std::min(ga.size(), gb.size());
    const int c = n ? std::memcmp(ga.data(), gb.data(), n) : 0;
    if (c) return c;
    if (ga.size() != gb.size()) return CompareKeyTexts(a, b);
  }
sameGene:
  if (a.type != b.type) return typeRank[a.type] < typeRank[b.type] ? -1 : 1;
  if (a.num == b.num) return 0;
  return NumString(a.num).compare(NumString(b.num));
}

void Annotator::BuildGeneRanks() {
  const size_t n = geneIdView.size();
  struct Id {
    uint64_t head;  // the first eight bytes, big-endian, zero-padded
    std::string_view text;
    int t;
  };
  std::vector<Id> ids(n);
  for (size_t t = 0; t < n; ++t) {
    const std::string_view v = GeneId(static_cast<int>(t));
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
  geneRank.swap(rank);
  geneRankPrefix.swap(prefix);
}

namespace vantrel {

uint64_t hashHits(const Hit* h, size_t n) {
  uint64_t x = 0x9e3779b97f4a7c15ULL ^ n;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(h[i].t)) << 32 |
                        static_cast<uint32_t>(h[i].num)) ^
                       (static_cast<uint64_t>(h[i].type) << 29);
    x = (x ^ v) * 0xff51afd7ed558ccdULL;
    x ^= x >> 32;
  }
  return x;
}
}  // namespace vantrel

// Rebuilds the open-addressing table of row ids with at least `atLeast`
// slots (a power of two, never fewer than 1024).
void Annotator::GrowRowSlots(size_t atLeast) {
  size_t size = std::max<size_t>(1024, rowSlot.size());
  while (size < atLeast) size *= 2;
  if (size == rowSlot.size()) return;
  std::vector<int> slots(size, -1);
  const size_t mask = slots.size() - 1;
  for (size_t d = 0; d < rowHash.size(); ++d) {
    size_t s = rowHash[d] & mask;
    while (slots[s] >= 0) s = (s + 1) & mask;
    slots[s] = static_cast<int>(d);
  }
  rowSlot.swap(slots);
}

void Annotator::ReserveRows(size_t rows, size_t hits) {
  rowHits.reserve(rowHits.size() + hits);
  rowFrom.reserve(rowFrom.size() + rows);
  rowHash.reserve(rowHash.size() + rows);
  GrowRowSlots(2 * (rowHash.size() + rows));
}

// The id of the distinct row with this sorted hit list, kept on first sight.
int Annotator::InternRow(const Hit* hits, size_t n) {
  // Neighbouring probes often have the same hits.
  if (lastRow >= 0 && RowIs(lastRow, hits, n)) return lastRow;
  return InternRow(hits, n, vantrel::hashHits(hits, n));
}

void Annotator::PrefetchRowSlot(uint64_t h) const {
  if (!rowSlot.empty()) VANTREL_PREFETCH(&rowSlot[h & (rowSlot.size() - 1)]);
}

int Annotator::InternRow(const Hit* hits, size_t n, uint64_t h) {
  if (lastRow >= 0 && rowHash[lastRow] == h && RowIs(lastRow, hits, n)) return lastRow;
  // The table is kept at most half full.
  if ((rowHash.size() + 1) * 2 > rowSlot.size()) GrowRowSlots(2 * (rowHash.size() + 1));
  const size_t mask = rowSlot.size() - 1;
  for (size_t s = h & mask;; s = (s + 1) & mask) {
    const int d = rowSlot[s];
    if (d < 0) {
      if (rowHash.size() >= static_cast<size_t>(INT_MAX))
        fail("result: more distinct rows than the engine can hold");
      rowSlot[s] = static_cast<int>(rowHash.size());
      rowHash.push_back(h);
      rowHits.insert(rowHits.end(), hits, hits + n);
      rowFrom.push_back(rowHits.size());
      return lastRow = rowSlot[s];
    }
    if (rowHash[d] == h && RowIs(d, hits, n)) return lastRow = d;
  }
}

void Annotator::SortHits(Hit* hits, size_t n, HitFact* facts, SortScratch& scratch) const {
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i) {
      const Hit h = hits[i];
      size_t j = i;
      while (j > 0 && CompareKeys(h, hits[j - 1]) < 0) --j;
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
                     [&](size_t a, size_t b) { return CompareKeys(hits[a], hits[b]) < 0; });
    scratch.hits.assign(hits, hits + n);
    scratch.facts.assign(facts, facts + n);
    for (size_t k = 0; k < n; ++k) {
      hits[k] = scratch.hits[order[k]];
      facts[k] = scratch.facts[order[k]];
    }
  } else {
    std::stable_sort(hits, hits + n,
                     [this](const Hit& a, const Hit& b) { return CompareKeys(a, b) < 0; });
  }
}

// Sorts the probe's hits by key (equal keys keep their append order) and
// records its distinct row; the cells are written by FlushRows. Facts, when
// given, take the places of their hits.
void Annotator::ReduceHits(Hit* hits, size_t n, int row, HitFact* facts, bool sorted) {
  if (row < 0 || static_cast<size_t>(row) >= probeRow.size())
    fail("result: row %d is outside the result's %.0f rows", row, static_cast<double>(probeRow.size()));
  if (n == 0) {
    probeRow[row] = PROBE_NO_HITS;
    return;
  }
  if (!sorted) SortHits(hits, n, facts, sortScratch);
  probeRow[row] = InternRow(hits, n);
}

void Annotator::ReduceLists(Hit* store, const std::vector<size_t>& from, HitFact* facts, bool sorted) {
  const size_t np = from.empty() ? 0 : from.size() - 1;
  if (np > probeRow.size())
    fail("result: %.0f hit lists for the result's %.0f rows", static_cast<double>(np),
         static_cast<double>(probeRow.size()));
  // The table of row ids is far larger than the processor's caches: each
  // list is sorted and hashed some lists ahead of its look-up, and the slot
  // it will look at is fetched meanwhile.
  const size_t ahead = 16;
  uint64_t hashes[ahead];
  auto prepare = [&](size_t i) {
    const size_t n = from[i + 1] - from[i];
    if (n == 0) return;
    if (!sorted) SortHits(store + from[i], n, facts ? facts + from[i] : nullptr, sortScratch);
    hashes[i % ahead] = vantrel::hashHits(store + from[i], n);
    PrefetchRowSlot(hashes[i % ahead]);
  };
  for (size_t i = 0; i < std::min(ahead, np); ++i) prepare(i);
  for (size_t i = 0; i < np; ++i) {
    if ((i & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    const size_t n = from[i + 1] - from[i];
    const uint64_t h = hashes[i % ahead];
    if (i + ahead < np) prepare(i + ahead);
    probeRow[i] = n == 0 ? PROBE_NO_HITS : InternRow(store + from[i], n, h);
  }
}

// The runs of equal keys of distinct row d, into runStart (kept for the
// last row asked).
void Annotator::RowRuns(int d) {
  if (runRow == d) return;
  const Hit* hits = &rowHits[rowFrom[d]];
  const size_t n = rowFrom[d + 1] - rowFrom[d];
  unsigned char* starts = &hitStartsRun[rowFrom[d]];
  runStart.clear();
  if (!rowRunsKnown[d]) {
    for (size_t i = 0; i < n; ++i)
      if (i == 0 || CompareKeys(hits[i], hits[runStart.back()]) != 0) {
        runStart.push_back(static_cast<int>(i));
        starts[i] = 1;
      }
    rowRunsKnown[d] = 1;
  } else {
    for (size_t i = 0; i < n; ++i)
      if (starts[i]) runStart.push_back(static_cast<int>(i));
  }
  runRow = d;
}
