// The annotation engine shared by both probe sources.
//
// Lifecycle of one run (one engine object, owned by the driver):
//   construct(options) -> SetData(reference tables) -> SetInput(probes)
//   -> SetResult(probeCount) -> one GetMapping_* style -> GetResult() -> destroy.
//
// Coordinates: 32-bit signed positions; every transcript span, window and
// exon is a half-open region [start, end). A probe is a pair (start, end) and
// hits a region when its start or its end lies in it, each end tested alone.
//
// Two equivalent paths lead from a probe to its row: the Mapping path
// (DoGeneMapping_* appending Mapping records, MappingToResult) and the hit
// path the mapping styles run (ClassifyHit, ReduceHits), which carries rows
// and codes instead of texts and reuses the R strings of repeated cells.
// Both apply the same locate* rules; the tests hold the rows equal.
#ifndef VANTREL_ANNOTATOR_H
#define VANTREL_ANNOTATOR_H

#include <Rcpp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "WindowIndex.h"

#if !defined(_WIN32) && __has_include(<sys/mman.h>)
#include <sys/mman.h>
#if defined(MAP_ANONYMOUS)
#define VANTREL_MMAP 1
#endif
#endif

// One assignment of a probe to a transcript.
struct Mapping {
  std::string key;       // entrezid + loctype + locnum; fixed at construction
  std::string entrezid;
  std::string loctype;
  std::string locnum;
  int start;             // the transcript's start, not the probe's
  int end;               // the transcript's end
  std::string txname;    // may collect several names when mappings merge

  Mapping(const std::string& entrezid, const std::string& loctype,
          const int& start, const int& end, const std::string& locnum,
          const std::string& txname);
};

// Byte-wise order on the key; no tie-break.
inline bool operator<(const Mapping& a, const Mapping& b) { return a.key < b.key; }

// A probe of the alignment variant and the mappings collected for it.
struct Probe {
  std::string name;
  std::vector<Mapping> mappings;
};

// A mapping by numbers rather than texts, for the location variant's fast
// path: transcript row, location type (Annotator::TEXT_EXON ...
// TEXT_EXTENDED) and location number (an exon row, or one of the LOCNUM_*
// codes). The texts of the equivalent Mapping follow from these.
struct Hit {
  int t;
  int type;
  int num;
};
enum { LOCNUM_EMPTY = -1, LOCNUM_FIRST_INTRON = -2, LOCNUM_INNER_INTRON = -3 };

// True when x lies in the half-open region [a, b).
inline bool inRegion(int x, int a, int b) { return a <= x && x < b; }

// True when the probe (s, e) hits [a, b): either end lies in it.
inline bool hits(int s, int e, int a, int b) {
  return inRegion(s, a, b) || inRegion(e, a, b);
}

#if defined(__GNUC__) || defined(__clang__)
#define VANTREL_PREFETCH(p) __builtin_prefetch(p)
#else
#define VANTREL_PREFETCH(p) ((void)0)
#endif

namespace vantrel {
inline uint64_t hashBytes(const char* p, size_t n) {
  uint64_t h = 0x2545f4914f6cdd1dULL ^ (n * 0x9e3779b97f4a7c15ULL);
  for (; n >= 8; n -= 8, p += 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xff51afd7ed558ccdULL;
    h ^= h >> 29;
  }
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  h = (h ^ v) * 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 32;
  return h ? h : 1;
}
}  // namespace vantrel

[[noreturn]] inline void fail(const char* fmt, ...);

// A hashed look-up from names to their numbers, open addressing. Each slot
// holds the hash, the number and where the name's copy lies in one
// contiguous text, so that a look-up touches the slot and the bytes only.
class NameIndex {
 public:
  void Reset(size_t expected) {
    size_t size = 16;
    while (size < expected * 2) size <<= 1;
    slots_.assign(size, Slot());
    text_.clear();
    count_ = 0;
  }
  size_t size() const { return count_; }
  // The number stored for the name, or -1.
  int Find(const char* p, size_t n) const { return Find(p, n, vantrel::hashBytes(p, n)); }
  // The same, given the name's hash (vantrel::hashBytes).
  int Find(const char* p, size_t n, uint64_t h) const {
    if (slots_.empty()) return -1;
    const size_t mask = slots_.size() - 1;
    const uint32_t tag = Tag(h);
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      const Slot& x = slots_[s];
      if (x.tag == 0) return -1;
      if (x.tag == tag && Equal(x, p, n)) return x.value;
    }
  }
  int Find(const std::string& name) const { return Find(name.data(), name.size()); }
  // Hints for a look-up to come: the slot of hash h, then (once the slot is
  // at hand) the name it points to.
  void PrefetchSlot(uint64_t h) const {
    if (!slots_.empty()) VANTREL_PREFETCH(&slots_[h & (slots_.size() - 1)]);
  }
  void PrefetchName(uint64_t h) const {
    if (slots_.empty()) return;
    const Slot& x = slots_[h & (slots_.size() - 1)];
    if (x.tag == Tag(h)) VANTREL_PREFETCH(text_.data() + x.offset);
  }
  // Stores value under the name unless the name is there already (the first
  // one wins); returns the number stored for the name.
  int Insert(const std::string& name, int value) { return Insert(name.data(), name.size(), value); }
  int Insert(const char* p, size_t n, int value) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const uint64_t h = vantrel::hashBytes(p, n);
    const uint32_t tag = Tag(h);
    const size_t mask = slots_.size() - 1;
    for (size_t s = h & mask;; s = (s + 1) & mask) {
      Slot& x = slots_[s];
      if (x.tag == 0) {
        if (text_.size() + n > UINT32_MAX) fail("names: more than 4 GB of names to index");
        x.tag = tag;
        x.value = value;
        x.length = static_cast<uint32_t>(n);
        x.offset = static_cast<uint32_t>(text_.size());
        text_.append(p, n);
        ++count_;
        return value;
      }
      if (x.tag == tag && Equal(x, p, n)) return x.value;
    }
  }

 private:
  // 16 bytes: the high half of the hash (never 0, which marks an empty
  // slot), the number, and the name's place in text_. The low bits of the
  // hash pick the first slot, so a slot's place says the rest.
  struct Slot {
    uint32_t tag = 0;
    int value = -1;
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  static uint32_t Tag(uint64_t h) { return static_cast<uint32_t>(h >> 32) | 1u; }
  bool Equal(const Slot& x, const char* p, size_t n) const {
    return x.length == n && std::memcmp(text_.data() + x.offset, p, n) == 0;
  }
  void Grow() {
    std::vector<Slot> slots(std::max<size_t>(16, slots_.size() * 2));
    const size_t mask = slots.size() - 1;
    for (const Slot& x : slots_) {
      if (!x.tag) continue;
      const uint64_t h = vantrel::hashBytes(text_.data() + x.offset, x.length);
      size_t s = h & mask;
      while (slots[s].tag) s = (s + 1) & mask;
      slots[s] = x;
    }
    slots_.swap(slots);
  }

  std::vector<Slot> slots_;
  std::string text_;
  size_t count_ = 0;
};

namespace vantrel {
// The bytes of a CHARSXP (NA reads as "NA"); valid while the string is held.
inline std::string_view textOf(SEXP c) {
  return std::string_view(CHAR(c), static_cast<size_t>(LENGTH(c)));
}
}  // namespace vantrel

namespace vantrel {
// A zero-filled array that costs only the pages it uses: mapped anonymous
// memory, which the system zeroes on first touch (calloc elsewhere). A
// result of a few rows then touches a few pages of a genome-sized cache.
template <class T>
class ZeroArray {
 public:
  ZeroArray() = default;
  ZeroArray(const ZeroArray&) = delete;
  ZeroArray& operator=(const ZeroArray&) = delete;
  ~ZeroArray() { Free(); }
  void Reset(size_t n) {
    Free();
    if (n == 0) return;
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
#ifdef VANTREL_MMAP
    void* p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
#else
    void* p = std::calloc(n, sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
#endif
    p_ = static_cast<T*>(p);
    n_ = n;
  }
  size_t size() const { return n_; }
  T& operator[](size_t i) { return p_[i]; }

 private:
  void Free() {
#ifdef VANTREL_MMAP
    if (p_ != nullptr) munmap(p_, n_ * sizeof(T));
#else
    std::free(p_);
#endif
    p_ = nullptr;
    n_ = 0;
  }
  T* p_ = nullptr;
  size_t n_ = 0;
};

// Protects R strings for the life of the owner, in blocks of 4096.
class KeptStrings {
 public:
  SEXP Keep(SEXP s) {
    if (used_ == kBlock || blocks_.empty()) {
      PROTECT(s);
      blocks_.push_back(Rcpp::CharacterVector(kBlock));
      UNPROTECT(1);
      used_ = 0;
    }
    SET_STRING_ELT(blocks_.back(), used_++, s);
    return s;
  }

 private:
  static const R_xlen_t kBlock = 4096;
  std::vector<Rcpp::CharacterVector> blocks_;
  R_xlen_t used_ = 0;
};
}  // namespace vantrel

class Annotator : public std::enable_shared_from_this<Annotator> {
 public:
  Rcpp::CharacterVector txStrand;                // "+" is the plus strand, anything else minus
  // Texts of the reference tables are read from their R strings, which the
  // *Text vectors hold; no copy is made per run.
  Rcpp::CharacterVector txGeneIdText;
  Rcpp::CharacterVector txNameText;
  // Gene ids are compared often: each one's view is kept once read.
  std::string_view GeneId(int t) const {
    std::string_view& v = geneIdView[t];
    if (v.data() == nullptr) v = vantrel::textOf(STRING_ELT(txGeneIdText, t));
    return v;
  }
  mutable std::vector<std::string_view> geneIdView;
  std::string_view TxName(int t) const { return vantrel::textOf(STRING_ELT(txNameText, t)); }
  Rcpp::CharacterVector txChr;
  Rcpp::CharacterVector txGroup;
  Rcpp::IntegerVector txStart;
  Rcpp::IntegerVector txEnd;
  // The arrays from here to groupWindows are only needed while probes are
  // mapped; ReleaseMappingArrays hands them on to the next run.
  std::vector<TranscriptWindows> windows;        // per transcript row
  Rcpp::CharacterVector exonIdText;
  Rcpp::IntegerVector exonStart;
  Rcpp::IntegerVector exonEnd;
  // Exon lists, all in one array: transcript row t lists the 0-based exon
  // rows exonRows[exonFrom[t] .. exonFrom[t + 1]).
  std::vector<int> exonRows;
  std::vector<size_t> exonFrom;
  std::vector<WindowIndex> groupWindows;         // per group row, built on first use
  // What the mapping arrays were made from: the reference vectors (held by
  // `preparedHolder`, an R list kept from the garbage collector) and the
  // numbers that shape them. Valid once SetData has checked them all.
  struct PreparedKey {
    enum { VECTORS = 9 };
    SEXP vectors[VECTORS];
    int params[4];
    bool operator==(const PreparedKey& o) const {
      return std::equal(vectors, vectors + VECTORS, o.vectors) &&
             std::equal(params, params + 4, o.params);
    }
  };
  PreparedKey preparedKey{};
  bool preparedValid = false;
  SEXP preparedHolder = R_NilValue;
  size_t ExonCount(int t) const { return exonFrom[t + 1] - exonFrom[t]; }
  std::string_view ExonId(int e) const { return vantrel::textOf(STRING_ELT(exonIdText, e)); }
  // Copies as std::string and per-transcript vectors for the Mapping path,
  // made by MakeReferenceCopies before it runs.
  std::vector<std::string> refGeneId;
  std::vector<std::string> refTxName;
  std::vector<std::string> exonId;
  std::vector<std::vector<int> > txExons;
  void MakeReferenceCopies();
  Rcpp::CharacterVector groupName;
  Rcpp::IntegerVector groupFirst;                // 0-based transcript row, inclusive
  Rcpp::IntegerVector groupLast;                 // 0-based transcript row, inclusive
  std::unordered_map<std::string, int> groupIndex;
  NameIndex txIndex;                             // transcript name -> first row
  NameIndex geneIndex;                           // gene id -> first gene row; made by BuildGeneIndex
  bool geneIndexBuilt = false;
  void BuildGeneIndex();
  void BuildTxIndex();                           // txIndex, for runs that look names up
  Rcpp::CharacterVector geneColumnNames;         // element 0 is not used
  Rcpp::CharacterVector geneEntrezId;
  std::vector<Rcpp::CharacterVector> geneColumns;
  Rcpp::CharacterVector resEntrezId;
  Rcpp::CharacterVector resTxName;
  Rcpp::CharacterVector resLocType;
  Rcpp::CharacterVector resLocNum;
  Rcpp::CharacterVector resStart;
  Rcpp::CharacterVector resEnd;
  std::vector<Rcpp::CharacterVector> resGeneColumns;
  std::vector<std::string> separators;           // [0] joins merged transcript names, [1] joins mappings
  int mappingStyle;
  bool verbose;
  // Added to every transcript end the result reports; the R layer passes -1
  // to turn the half-open ends back into last bases. 0 unless the options
  // name it.
  int endShift;
  // When set (options element lazyCells = TRUE), GetResult hands back
  // columns whose cells are made when R first reads them; the columns then
  // share ownership of the engine. Off for the Mapping path.
  bool lazyCells;
  int probeCount;
  std::vector<std::string> probeNames;
  // Optional: the input column the probe names were read from. GetResult
  // reuses its R strings for "probename" where they are plain (not NA, no
  // declared encoding) instead of making each name again.
  Rcpp::RObject probeNameSource;

  // Fixed texts of the result, by code; the location types double as the
  // type codes of a Hit.
  enum { TEXT_INTRAGENIC, TEXT_EXON, TEXT_INTRON, TEXT_GENE, TEXT_PROMOTOR,
         TEXT_EXTENDED, TEXT_EMPTY, TEXT_FIRST_INTRON, TEXT_INNER_INTRON, TEXT_NA,
         TEXT_COUNT };

  explicit Annotator(SEXP options);
  virtual ~Annotator() { ReleaseMappingArrays(); }

  virtual void GetMapping_INTRONEXON() {}
  virtual void GetMapping_NO_INTRONEXON() {}
  virtual void GetMapping_EXON_NO_INTRON() {}
  virtual void SetInput(SEXP /* input */) {}
  // Frees what only the mapping needed, once the result is taken.
  virtual void ReleaseInput() {}

  void SetData(SEXP transcripts, SEXP groups, SEXP exons, SEXP exonLists,
               SEXP genes, SEXP geneColumnNames, SEXP separators,
               SEXP regionParams);
  void SetResult(int length);
  SEXP GetResult();
  // Takes the mapping arrays the last run left, so that their memory is
  // written again rather than handed out fresh by the system; and leaves
  // them for the next run once the mapping is done. Their contents are
  // always rewritten in full before use.
  void TakeMappingArrays();
  void ReleaseMappingArrays();
  void PrepareWindows(const std::vector<int>& params);
  void PrepareExons(const Rcpp::List& lists);
  void MappingToResult(std::vector<Mapping> mappings, int row);

  void DoGeneMapping_EXONINTRON(
      int probeStart, int probeEnd, int regionStart, int regionEnd,
      int extendedStart, int extendedEnd, int txStart, int txEnd,
      int promoterStart, int promoterEnd, std::vector<Mapping>& mappings,
      const std::string& geneId, const std::string& txName,
      const std::vector<std::string>& exonId, const Rcpp::IntegerVector& exonStart,
      const Rcpp::IntegerVector& exonEnd, const std::vector<int>& exons);

  void DoGeneMapping_EXON_NO_INTRON(
      int probeStart, int probeEnd, int regionStart, int regionEnd,
      int extendedStart, int extendedEnd, int txStart, int txEnd,
      int promoterStart, int promoterEnd, std::vector<Mapping>& mappings,
      const std::string& geneId, const std::string& txName,
      const std::vector<std::string>& exonId, const Rcpp::IntegerVector& exonStart,
      const Rcpp::IntegerVector& exonEnd, const std::vector<int>& exons);

  // Both kernels above: the mapping that `locate` finds, if any, appended.
  template <class Locate>
  void AppendLocated(Locate locate, int probeStart, int probeEnd, int regionStart,
                     int regionEnd, int extendedStart, int extendedEnd, int txStart,
                     int txEnd, int promoterStart, int promoterEnd,
                     std::vector<Mapping>& mappings, const std::string& geneId,
                     const std::string& txName, const std::vector<std::string>& exonId,
                     const Rcpp::IntegerVector& exonStart, const Rcpp::IntegerVector& exonEnd,
                     const std::vector<int>& exons);

  // The gene-level test of mapping style 1, shared by both variants.
  void DoGeneMapping_GENE(int probeStart, int probeEnd, int t,
                          std::vector<Mapping>& mappings);

  // Classifies the probe against transcript row t by the rule of mapping
  // style STYLE (0 exon-intron, 1 gene, 2 exon-only), appending at most one
  // mapping. The Mapping path, kept as the reference the fast hit path is
  // tested against.
  template <int STYLE>
  void Classify(int probeStart, int probeEnd, int t, std::vector<Mapping>& mappings);
  // The same classification as a Hit; false when nothing is found.
  template <int STYLE>
  bool ClassifyHit(int probeStart, int probeEnd, int t, Hit& hit) const;
  // The reduction of a list of hits: the same row as MappingToResult gives for
  // the equivalent mappings. The hits are sorted and the row is recorded as
  // one of the run's distinct rows; GetResult writes the cells.
  void ReduceHits(Hit* hits, size_t n, int row);
  void ReduceHits(std::vector<Hit>& hits, int row) { ReduceHits(hits.data(), hits.size(), row); }
  // Room for `rows` distinct rows of `hits` hits in all, asked for before a
  // reduction of that size so that the row tables do not grow step by step.
  void ReserveRows(size_t rows, size_t hits);
  // The cell of result row i in column col (COL_* order, then the gene
  // columns), made on first request.
  SEXP CellAt(size_t col, R_xlen_t i);
  enum { COL_ENTREZ, COL_TXNAME, COL_LOCTYPE, COL_LOCNUM, COL_START, COL_END, COL_FIXED };

 protected:
  std::vector<std::string> cellGene;        // gene-column texts of the Mapping reduction
  bool mappingRowsWritten = false;           // MappingToResult wrote into the columns

  // R strings shared by the cells that hold the same text. Making a CHARSXP
  // hashes it into R's global string cache, the main cost of a large result;
  // these are made at most once per run (on first use). The caches are
  // zero-filled arrays (a null slot is not made yet), so a small result
  // touches only the few pages it uses; `kept` protects what they point to.
  enum { ROW_GENE, ROW_NAME, ROW_START, ROW_END, ROW_TEXTS };
  Rcpp::CharacterVector fixedText;           // TEXT_* slots
  vantrel::ZeroArray<SEXP> rowText;          // ROW_TEXTS per transcript row
  vantrel::ZeroArray<SEXP> exonText;         // per exon row: its identifier
  vantrel::KeptStrings kept;
  std::vector<int> rowGeneRow;               // per transcript row: gene row, -1 none, -2 not looked up
  std::string rowDigits;

  void MakeTextCaches();
  void MakeRowTextCaches();
  SEXP RowText(int t, int k);
  SEXP ExonText(int e);

  // Fast-path helpers: texts of a hit's key parts, the key order, and the
  // texts of the previous joined row, reused when a row repeats them.
  std::string_view TypeString(int type) const { return TypeText(type); }
  std::string_view NumString(int num) const;
  const std::string& TypeText(int type) const;     // the location type text
  const std::string& NumCodeText(int num) const;   // the text of a LOCNUM_* code
  int CompareKeys(const Hit& a, const Hit& b) const;
  int CompareKeyTexts(const Hit& a, const Hit& b) const;
  // The byte order of the gene ids as numbers, for reductions of many hits:
  // per transcript row the rank of its gene id among the distinct ids (equal
  // texts, equal ranks), and per rank whether another id is a proper prefix
  // of it. Empty until BuildGeneRanks.
  std::vector<int> geneRank;
  std::vector<unsigned char> geneRankPrefix;
  void BuildGeneRanks();
  int GeneRowOfTx(int t);
  SEXP NumText(int num);
  std::vector<std::string> lastText;  // per column (fixed, then gene columns)
  std::vector<SEXP> lastMade;         // the R string of lastText; held by a result column
  std::vector<std::string> cellText;
  std::vector<int> runStart;          // first hit of each run of equal keys
  SEXP ReuseOrMake(size_t col);

  // The distinct rows of the hit path. Probes with the same sorted hits
  // share every cell, so each distinct list is kept once and its cells are
  // made once.
  enum { PROBE_UNSET = -2, PROBE_NO_HITS = -1 };
  std::vector<int> probeRow;          // per result row: distinct row, or PROBE_*
  std::vector<Hit> rowHits;           // distinct row d: rowHits[rowFrom[d], rowFrom[d + 1])
  std::vector<size_t> rowFrom;
  std::vector<uint64_t> rowHash;
  std::vector<int> rowSlot;           // open-addressing table of row ids, -1 empty
  int InternRow(const Hit* hits, size_t n);
  void GrowRowSlots(size_t atLeast);
  int lastRow = -1;                   // the row InternRow gave last
  // Cells of the distinct rows, column c of row d at c * poolRows + d.
  Rcpp::CharacterVector pool;
  std::vector<unsigned char> poolMade;
  R_xlen_t poolRows = 0;
  int runRow = -1;                    // the row runStart was computed for
  // Per distinct row: its runs are known; per hit of rowHits: it starts a
  // run. Each column read through asks for every row's runs again, so they
  // are found with the key comparisons once.
  vantrel::ZeroArray<unsigned char> rowRunsKnown;
  vantrel::ZeroArray<unsigned char> hitStartsRun;
  bool cellsStarted = false;
  std::vector<unsigned char> columnMade;  // per column: every distinct row's cell is made
  std::vector<R_xlen_t> columnReads;      // per column: cells made one by one
  void MakeColumn(size_t col);
  void RowRuns(int d);
  void MakeRowCells(int d, int col);
  void StartCells();
  void FlushRows();
};

namespace vantrel {
// A result column of `length` cells whose cells engine->CellAt(col, i)
// makes when R first reads them (LazyCells.cpp).
SEXP lazyColumn(std::shared_ptr<Annotator> engine, size_t col, R_xlen_t length);
}  // namespace vantrel

// Text of a CHARSXP as a std::string (NA comes out as "NA").
inline std::string charText(SEXP s) { return std::string(CHAR(s), LENGTH(s)); }


// Throws std::runtime_error with a printf-style message; the entry point
// turns it into an R error.
[[noreturn]] inline void fail(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  throw std::runtime_error(buf);
}

namespace vantrel {

// The element of a list by name, as it is; R_NilValue when there is none.
inline SEXP columnOf(SEXP table, const char* name) {
  if (TYPEOF(table) != VECSXP) return R_NilValue;
  const SEXP names = Rf_getAttrib(table, R_NamesSymbol);
  if (TYPEOF(names) != STRSXP) return R_NilValue;
  const R_xlen_t n = std::min(XLENGTH(names), XLENGTH(table));
  for (R_xlen_t k = 0; k < n; ++k)
    if (std::strcmp(CHAR(STRING_ELT(names, k)), name) == 0) return VECTOR_ELT(table, k);
  return R_NilValue;
}

// A text column: a character vector as it is; anything else gets the error
// Rcpp gives when asked for a string vector.
inline Rcpp::CharacterVector textColumn(SEXP x) {
  if (TYPEOF(x) != STRSXP) (void)Rcpp::as<std::vector<std::string> >(x);
  return Rcpp::CharacterVector(x);
}

const std::string LOC_EXON = "exon";
const std::string LOC_INTRON = "intron";
const std::string LOC_GENE = "gene";
const std::string LOC_PROMOTOR = "promotor";
const std::string LOC_EXTENDED = "extended";
const std::string NO_LOCNUM = "";
const std::string FIRST_INTRON = "0";   // the region before the first listed exon
const std::string INNER_INTRON = "k";   // every intron between two listed exons

// Appends the decimal text of x (no locale, no padding).
inline void appendInt(std::string& out, int64_t x) {
  char buf[24];
  char* p = buf + sizeof buf;
  // Work on the magnitude as unsigned so that the smallest value needs no
  // special case.
  uint64_t u = x < 0 ? 0u - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
  do {
    *--p = static_cast<char>('0' + u % 10u);
    u /= 10u;
  } while (u != 0u);
  if (x < 0) *--p = '-';
  out.append(p, buf + sizeof buf - p);
}

inline SEXP mkCell(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT_MAX))
    fail("result: a cell of %.0f bytes exceeds R's string limit", static_cast<double>(s.size()));
  return Rf_mkCharLenCE(s.data(), static_cast<int>(s.size()), CE_NATIVE);
}

inline bool fitsInt(int64_t x) { return x >= INT_MIN && x <= INT_MAX; }

inline bool hits64(int s, int e, int64_t a, int64_t b) {
  return (a <= s && s < b) || (a <= e && e < b);
}

// Rows of a column must match the table's row count, or the engine would
// index past the end of the shorter one.
inline void checkLength(const char* table, const char* column, R_xlen_t got,
                        const char* refColumn, R_xlen_t want) {
  if (got != want)
    fail("%s: column \"%s\" has %.0f values, but column \"%s\" has %.0f", table,
         column, static_cast<double>(got), refColumn, static_cast<double>(want));
}

}  // namespace vantrel

inline Mapping::Mapping(const std::string& entrezid_, const std::string& loctype_,
                        const int& start_, const int& end_,
                        const std::string& locnum_, const std::string& txname_)
    : entrezid(entrezid_), loctype(loctype_), locnum(locnum_), start(start_),
      end(end_), txname(txname_) {
  key.reserve(entrezid.size() + loctype.size() + locnum.size());
  key.append(entrezid).append(loctype).append(locnum);
}

inline Annotator::Annotator(SEXP options)
    : txStrand(0), txChr(0), txGroup(0), exonStart(0), exonEnd(0), groupName(0),
      groupFirst(0), groupLast(0), geneColumnNames(0), geneEntrezId(0),
      resEntrezId(0), resTxName(0), resLocType(0), resLocNum(0), resStart(0),
      resEnd(0), mappingStyle(INT_MIN), verbose(false), endShift(0), lazyCells(false), probeCount(0),
      fixedText(0) {
  Rcpp::List opts(options);
  if (opts.size() < 1) fail("options: the list is empty");
  Rcpp::NumericVector values(opts[0]);
  if (values.size() < 2)
    fail("options: the first element must hold two numbers (mappingStyle, verbose); it holds %d",
         static_cast<int>(values.size()));
  const double style = values[0];
  // Truncation toward zero; anything that is no int selects no style.
  if (std::isfinite(style) && style > -2147483649.0 && style < 2147483648.0)
    mappingStyle = static_cast<int>(style);
  else
    mappingStyle = INT_MIN;
  verbose = values[1] == 1.0;
  // Optional named element: endShift, one whole number.
  const SEXP names = Rf_getAttrib(opts, R_NamesSymbol);
  const bool named = TYPEOF(names) == STRSXP && XLENGTH(names) == opts.size();
  for (R_xlen_t k = 1; named && k < opts.size(); ++k) {
    const char* name = CHAR(STRING_ELT(names, k));
    if (std::strcmp(name, "lazyCells") == 0) {
      const SEXP flag = opts[k];
      if (TYPEOF(flag) != LGLSXP || XLENGTH(flag) != 1 || LOGICAL(flag)[0] == NA_LOGICAL)
        fail("options: lazyCells must be TRUE or FALSE");
      lazyCells = LOGICAL(flag)[0] == TRUE;
      continue;
    }
    if (std::strcmp(name, "endShift") != 0) continue;
    const SEXP shift = opts[k];
    const double x = (TYPEOF(shift) == INTSXP || TYPEOF(shift) == REALSXP) &&
                             XLENGTH(shift) == 1 ? Rf_asReal(shift) : NA_REAL;
    if (!std::isfinite(x) || x != std::floor(x) || std::fabs(x) > 1e9)
      fail("options: endShift must be one whole number");
    endShift = static_cast<int>(x);
  }
}

namespace vantrel {
// The mapping arrays one finished run left for the next, with what they
// were made from: at most one set, and none larger than a cap. A run on the
// same reference vectors and windows finds them made and checked already;
// any other run rewrites them in full, in memory the system need not hand
// out again. R runs the engine on one thread only.
//
// Holding the reference vectors (in the preserved holder list) keeps them
// alive, so no other vector can take their address, and shared, so R copies
// a vector before any change made through R code: the same addresses mean
// the same contents. Only changes made in place by reference (data.table's
// set() and `:=`) get past this; SetData keeps nothing for tables of class
// data.table.
struct MappingArrays {
  std::vector<TranscriptWindows> windows;
  std::vector<int> exonRows;
  std::vector<size_t> exonFrom;
  std::vector<WindowIndex> groupWindows;
  Annotator::PreparedKey key{};
  bool valid = false;
  SEXP holder = R_NilValue;
  void Swap(Annotator& a) {
    a.windows.swap(windows);
    a.exonRows.swap(exonRows);
    a.exonFrom.swap(exonFrom);
    a.groupWindows.swap(groupWindows);
    std::swap(a.preparedKey, key);
    std::swap(a.preparedValid, valid);
    std::swap(a.preparedHolder, holder);
  }
  size_t Bytes() const {
    size_t b = sizeof(TranscriptWindows) * windows.capacity() +
               sizeof(int) * exonRows.capacity() + sizeof(size_t) * exonFrom.capacity();
    for (const WindowIndex& w : groupWindows) b += w.Bytes();
    return b;
  }
  static std::unique_ptr<MappingArrays>& Spare() {
    static std::unique_ptr<MappingArrays> spare;
    return spare;
  }
};

// Lets go of a holder list (R_NilValue is none).
inline void releaseHolder(SEXP& holder) {
  if (holder != R_NilValue) R_ReleaseObject(holder);
  holder = R_NilValue;
}

// Drops the kept arrays and the vectors they hold; for the package's unload.
inline void dropSpareMappingArrays() {
  std::unique_ptr<MappingArrays>& spare = MappingArrays::Spare();
  if (spare) releaseHolder(spare->holder);
  spare.reset();
}
}  // namespace vantrel

inline void Annotator::TakeMappingArrays() {
  std::unique_ptr<vantrel::MappingArrays>& spare = vantrel::MappingArrays::Spare();
  if (!spare) return;
  vantrel::releaseHolder(preparedHolder);
  spare->Swap(*this);
  spare.reset();
}

inline void Annotator::ReleaseMappingArrays() {
  std::unique_ptr<vantrel::MappingArrays>& spare = vantrel::MappingArrays::Spare();
  std::unique_ptr<vantrel::MappingArrays> mine(new (std::nothrow) vantrel::MappingArrays());
  if (!mine) {
    // The destructor frees the arrays; the holder goes now.
    preparedValid = false;
    vantrel::releaseHolder(preparedHolder);
    return;
  }
  mine->Swap(*this);
  // Kept unless another run's set is kept already, or it is empty or large;
  // otherwise freed here.
  const size_t bytes = mine->Bytes();
  if (!spare && bytes > 0 && bytes <= (size_t(256) << 20)) {
    spare = std::move(mine);
  } else {
    vantrel::releaseHolder(mine->holder);
  }
}

// The windows of every transcript row, each checked to fit in 32 bits.
inline void Annotator::PrepareWindows(const std::vector<int>& params) {
  const R_xlen_t n = txStrand.size();
  windows.resize(static_cast<size_t>(n));

  const int64_t W = params[0], X = params[1], U = params[2], D = params[3];
  // Strands are nearly always R's cached "+" and "-" strings; any other
  // string is read by its text.
  const SEXP plusChar = Rf_mkChar("+"), minusChar = Rf_mkChar("-");
  const SEXP* strands = STRING_PTR_RO(txStrand);
  for (R_xlen_t i = 0; i < n; ++i) {
    if (txStart[i] == NA_INTEGER) fail("transcripts: row %.0f has NA as start", i + 1.0);
    if (txEnd[i] == NA_INTEGER) fail("transcripts: row %.0f has NA as end", i + 1.0);
    const int64_t s = txStart[i], e = txEnd[i];
    const SEXP strand = strands[i];
    const bool plus = strand == plusChar ||
                      (strand != minusChar && LENGTH(strand) == 1 && CHAR(strand)[0] == '+');
    const int64_t tss = plus ? s : e;
    const int64_t b[6] = {tss - W, tss + W, s - X, e + X, plus ? s - U : s - D,
                          plus ? e + D : e + U};
    for (int k = 0; k < 6; ++k)
      if (!vantrel::fitsInt(b[k]))
        fail("transcripts: the windows of row %.0f do not fit in 32-bit integers", i + 1.0);
    TranscriptWindows& w = windows[i];
    w.promoterStart = static_cast<int>(b[0]);
    w.promoterEnd = static_cast<int>(b[1]);
    w.extendedStart = static_cast<int>(b[2]);
    w.extendedEnd = static_cast<int>(b[3]);
    w.regionStart = static_cast<int>(b[4]);
    w.regionEnd = static_cast<int>(b[5]);
    w.txStart = static_cast<int>(s);
    w.txEnd = static_cast<int>(e);
  }
}

// The exon lists as one flat array, every row checked against the exon
// table, and the exons checked for NA positions.
inline void Annotator::PrepareExons(const Rcpp::List& lists) {
  const R_xlen_t nExon = exonIdText.size();
  {
    // One pass without branches; the row is looked for only when one is NA.
    const int na = NA_INTEGER;
    const int* es = exonStart.begin();
    const int* ee = exonEnd.begin();
    int any = 0;
    for (R_xlen_t k = 0; k < nExon; ++k) any |= (es[k] == na) | (ee[k] == na);
    if (any) {
      for (R_xlen_t k = 0; k < nExon; ++k) {
        if (es[k] == na) fail("exons: row %.0f has NA as start", k + 1.0);
        if (ee[k] == na) fail("exons: row %.0f has NA as end", k + 1.0);
      }
    }
  }

  exonRows.clear();
  exonRows.reserve(static_cast<size_t>(nExon));
  exonFrom.assign(1, 0);
  exonFrom.reserve(lists.size() + 1);
  const R_xlen_t nListsIn = lists.size();
  for (R_xlen_t j = 0; j < nListsIn; ++j) {
    const SEXP list = VECTOR_ELT(lists, j);
    if (TYPEOF(list) == INTSXP) {
      const int* rows = INTEGER_RO(list);
      exonRows.insert(exonRows.end(), rows, rows + XLENGTH(list));
    } else {
      const std::vector<int> rows = Rcpp::as<std::vector<int> >(list);
      exonRows.insert(exonRows.end(), rows.begin(), rows.end());
    }
    exonFrom.push_back(exonRows.size());
  }
  {
    // Every row must index the exon table: one pass without branches, then
    // the first bad row and its list are looked up for the message.
    const size_t total = exonRows.size();
    const int* rows = exonRows.data();
    const unsigned limit = nExon > INT_MAX ? 0x80000000u : static_cast<unsigned>(nExon);
    int any = 0;
    for (size_t k = 0; k < total; ++k) any |= static_cast<unsigned>(rows[k]) >= limit;
    if (any) {
      for (size_t k = 0; k < total; ++k) {
        if (static_cast<unsigned>(rows[k]) < limit) continue;
        const size_t j = static_cast<size_t>(
            std::upper_bound(exonFrom.begin(), exonFrom.end(), k) - exonFrom.begin()) - 1;
        fail("exon lists: element %.0f holds exon row %d, but the exon table has %.0f rows (exon rows count from 0)",
             j + 1.0, rows[k], static_cast<double>(nExon));
      }
    }
  }
}

inline void Annotator::SetData(SEXP transcripts, SEXP groups, SEXP exons,
                               SEXP exonLists, SEXP genes, SEXP geneColumnNames_,
                               SEXP separators_, SEXP regionParams) {
  using vantrel::checkLength;
  if (verbose) Rprintf("Get Data\n");

  Rcpp::DataFrame txTable(transcripts);
  Rcpp::DataFrame groupTable(groups);
  Rcpp::DataFrame exonTable(exons);
  Rcpp::DataFrame geneTable(genes);
  Rcpp::List lists(exonLists);
  geneColumnNames = Rcpp::CharacterVector(geneColumnNames_);
  Rcpp::CharacterVector seps(separators_);
  std::vector<int> params = Rcpp::as<std::vector<int> >(regionParams);

  if (params.size() < 4)
    fail("region parameters: four values are needed (promoter, extension, upstream, downstream); %d given",
         static_cast<int>(params.size()));
  for (int k = 0; k < 4; ++k)
    if (params[k] == NA_INTEGER) fail("region parameters: value %d is NA", k + 1);
  if (seps.size() < 2) fail("separators: two are needed; %d given", static_cast<int>(seps.size()));

  for (R_xlen_t k = 0; k < seps.size(); ++k) separators.push_back(charText(STRING_ELT(seps, k)));

  txStrand = Rcpp::CharacterVector(txTable["strand"]);
  txGeneIdText = vantrel::textColumn(txTable["GENEID"]);
  txNameText = vantrel::textColumn(txTable["TXNAME"]);
  txChr = Rcpp::CharacterVector(txTable["chr"]);
  txGroup = Rcpp::CharacterVector(txTable["txGroup"]);
  txStart = Rcpp::IntegerVector(txTable["start"]);
  txEnd = Rcpp::IntegerVector(txTable["end"]);

  // The windows, the exon checks and the flat exon lists depend on these
  // vectors (as given, before any conversion) and the window sizes alone.
  using vantrel::columnOf;
  const PreparedKey key = {
      {columnOf(transcripts, "start"), columnOf(transcripts, "end"),
       columnOf(transcripts, "strand"), columnOf(exons, "start"), columnOf(exons, "end"),
       columnOf(exons, "EXONID"), exonLists, columnOf(groups, "index1"),
       columnOf(groups, "index2")},
      {params[0], params[1], params[2], params[3]}};
  bool keep = !Rf_inherits(transcripts, "data.table") && !Rf_inherits(exons, "data.table") &&
              !Rf_inherits(groups, "data.table");
  for (const SEXP v : key.vectors) {
    const int type = TYPEOF(v);
    keep = keep && (type == INTSXP || type == REALSXP || type == STRSXP || type == LGLSXP ||
                    type == VECSXP);
  }
  TakeMappingArrays();
  const bool reuse = keep && preparedValid && preparedKey == key;
  if (!reuse) {
    preparedValid = false;
    vantrel::releaseHolder(preparedHolder);
  }

  const R_xlen_t n = txStrand.size();
  checkLength("transcripts", "GENEID", txGeneIdText.size(), "strand", n);
  geneIdView.assign(static_cast<size_t>(n), std::string_view());
  checkLength("transcripts", "TXNAME", txNameText.size(), "strand", n);
  checkLength("transcripts", "chr", txChr.size(), "strand", n);
  checkLength("transcripts", "txGroup", txGroup.size(), "strand", n);
  checkLength("transcripts", "start", txStart.size(), "strand", n);
  checkLength("transcripts", "end", txEnd.size(), "strand", n);

  if (!reuse) PrepareWindows(params);

  exonIdText = vantrel::textColumn(exonTable["EXONID"]);
  exonStart = Rcpp::IntegerVector(exonTable["start"]);
  exonEnd = Rcpp::IntegerVector(exonTable["end"]);
  const R_xlen_t nExon = exonIdText.size();
  checkLength("exons", "start", exonStart.size(), "EXONID", nExon);
  checkLength("exons", "end", exonEnd.size(), "EXONID", nExon);
  if (!reuse) PrepareExons(lists);
  const size_t nLists = exonFrom.size() - 1;

  groupName = Rcpp::CharacterVector(groupTable["group"]);
  groupFirst = Rcpp::IntegerVector(groupTable["index1"]);
  groupLast = Rcpp::IntegerVector(groupTable["index2"]);
  const R_xlen_t nGroup = groupName.size();
  checkLength("groups", "index1", groupFirst.size(), "group", nGroup);
  checkLength("groups", "index2", groupLast.size(), "group", nGroup);
  groupIndex.reserve(nGroup);
  for (R_xlen_t k = 0; k < nGroup; ++k) {
    groupIndex.emplace(charText(STRING_ELT(groupName, k)), static_cast<int>(k));
    const int first = groupFirst[k], last = groupLast[k];
    if (first > last) continue;  // an empty group
    if (first < 0 || last >= n)
      fail("groups: row %.0f (\"%s\") spans transcript rows %d to %d, but the transcript table has %.0f rows",
           k + 1.0, CHAR(STRING_ELT(groupName, k)), first, last, static_cast<double>(n));
    if (last >= static_cast<int64_t>(nLists))
      fail("groups: row %.0f (\"%s\") spans transcript rows %d to %d, but the exon lists have %.0f elements",
           k + 1.0, CHAR(STRING_ELT(groupName, k)), first, last, static_cast<double>(nLists));
  }
  if (!reuse) {
    groupWindows.resize(static_cast<size_t>(nGroup));
    for (WindowIndex& w : groupWindows) w.Clear();
    if (keep) {
      // Everything the arrays depend on is checked: hold its vectors.
      const SEXP holder = PROTECT(Rf_allocVector(VECSXP, PreparedKey::VECTORS));
      for (int k = 0; k < PreparedKey::VECTORS; ++k) SET_VECTOR_ELT(holder, k, key.vectors[k]);
      R_PreserveObject(holder);
      UNPROTECT(1);
      preparedHolder = holder;
      preparedKey = key;
      preparedValid = true;
    }
  }

  geneEntrezId = Rcpp::CharacterVector(geneTable["ENTREZID"]);
  const R_xlen_t nGene = geneEntrezId.size();
  for (R_xlen_t k = 1; k < geneColumnNames.size(); ++k) {
    const std::string name = charText(STRING_ELT(geneColumnNames, k));
    geneColumns.push_back(Rcpp::CharacterVector(geneTable[name]));
    checkLength("genes", name.c_str(), geneColumns.back().size(), "ENTREZID", nGene);
  }
  cellGene.assign(geneColumns.size(), std::string());
}

// The look-ups only some runs need, made on first use.
inline void Annotator::BuildGeneIndex() {
  if (geneIndexBuilt) return;
  const R_xlen_t nGene = geneEntrezId.size();
  geneIndex.Reset(static_cast<size_t>(nGene));
  for (R_xlen_t k = 0; k < nGene; ++k) {
    const SEXP id = STRING_ELT(geneEntrezId, k);
    geneIndex.Insert(CHAR(id), static_cast<size_t>(LENGTH(id)), static_cast<int>(k));
  }
  geneIndexBuilt = true;
}

inline void Annotator::BuildTxIndex() {
  const int n = static_cast<int>(txNameText.size());
  txIndex.Reset(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string_view name = TxName(i);
    txIndex.Insert(name.data(), name.size(), i);
  }
}

inline void Annotator::MakeReferenceCopies() {
  const int n = static_cast<int>(txGeneIdText.size());
  refGeneId.resize(n);
  refTxName.resize(n);
  for (int t = 0; t < n; ++t) {
    refGeneId[t] = std::string(GeneId(t));
    refTxName[t] = std::string(TxName(t));
  }
  exonId.resize(static_cast<size_t>(exonIdText.size()));
  for (size_t e = 0; e < exonId.size(); ++e) exonId[e] = std::string(ExonId(static_cast<int>(e)));
  txExons.resize(exonFrom.size() - 1);
  for (size_t t = 0; t + 1 < exonFrom.size(); ++t)
    txExons[t].assign(exonRows.begin() + exonFrom[t], exonRows.begin() + exonFrom[t + 1]);
}

inline void Annotator::SetResult(int length) {
  if (length < 0) return;
  // Lazy columns are made from the distinct rows; these stay empty.
  const int cells = lazyCells ? 0 : length;
  resEntrezId = Rcpp::CharacterVector(cells);
  resTxName = Rcpp::CharacterVector(cells);
  resLocType = Rcpp::CharacterVector(cells);
  resLocNum = Rcpp::CharacterVector(cells);
  resStart = Rcpp::CharacterVector(cells);
  resEnd = Rcpp::CharacterVector(cells);
  for (size_t j = 0; j < geneColumns.size(); ++j)
    resGeneColumns.push_back(Rcpp::CharacterVector(cells));
  MakeTextCaches();
  probeRow.assign(static_cast<size_t>(length), PROBE_UNSET);
}

inline void Annotator::MakeTextCaches() {
  static const char* const fixed[TEXT_COUNT] = {"intragenic", "exon", "intron", "gene",
                                                "promotor", "extended", "", "0", "k", "NA"};
  fixedText = Rcpp::CharacterVector(TEXT_COUNT);
  for (int k = 0; k < TEXT_COUNT; ++k) SET_STRING_ELT(fixedText, k, Rf_mkChar(fixed[k]));
  rowHits.clear();
  rowFrom.assign(1, 0);
  rowHash.clear();
  rowSlot.clear();
  lastRow = -1;
}

// The per-transcript and per-exon text caches, made when the first cells
// are.
inline void Annotator::MakeRowTextCaches() {
  const size_t n = txStart.size();
  rowText.Reset(n * ROW_TEXTS);
  rowGeneRow.assign(n, -2);
  exonText.Reset(static_cast<size_t>(exonIdText.size()));
}

inline SEXP Annotator::RowText(int t, int k) {
  SEXP& slot = rowText[static_cast<size_t>(t) * ROW_TEXTS + k];
  if (slot == nullptr) {
    SEXP s;
    if (k == ROW_GENE) {
      s = vantrel::mkCell(GeneId(t));
    } else if (k == ROW_NAME) {
      s = vantrel::mkCell(TxName(t));
    } else {
      std::string& d = rowDigits;
      d.clear();
      vantrel::appendInt(d, k == ROW_START ? static_cast<int64_t>(txStart[t])
                                       : static_cast<int64_t>(txEnd[t]) + endShift);
      s = vantrel::mkCell(d);
    }
    slot = kept.Keep(s);
  }
  return slot;
}

inline SEXP Annotator::ExonText(int e) {
  SEXP& slot = exonText[static_cast<size_t>(e)];
  if (slot == nullptr) slot = kept.Keep(vantrel::mkCell(ExonId(e)));
  return slot;
}

inline SEXP Annotator::GetResult() {
  const bool lazy = lazyCells && !mappingRowsWritten;
  if (!lazy && !probeRow.empty()) FlushRows();
  std::vector<std::string> names;
  std::vector<SEXP> columns;
  // Assignment by name: an existing name is replaced in place, a new one is
  // appended.
  auto put = [&](const std::string& name, SEXP column) {
    for (size_t k = 0; k < names.size(); ++k)
      if (names[k] == name) {
        columns[k] = column;
        return;
      }
    names.push_back(name);
    columns.push_back(column);
  };

  Rcpp::CharacterVector probename(probeNames.size());
  const SEXP source = probeNameSource;
  const bool reuse = TYPEOF(source) == STRSXP &&
                     static_cast<size_t>(XLENGTH(source)) == probeNames.size();
  for (size_t i = 0; i < probeNames.size(); ++i) {
    SEXP s = reuse ? STRING_ELT(source, i) : NA_STRING;
    if (s == NA_STRING || Rf_getCharCE(s) != CE_NATIVE) s = vantrel::mkCell(probeNames[i]);
    SET_STRING_ELT(probename, i, s);
  }

  // A lazy column is held by the list until it is protected there.
  Rcpp::List held(COL_FIXED + geneColumns.size());
  auto column = [&](size_t col, SEXP eager) -> SEXP {
    if (!lazy) return eager;
    held[col] = vantrel::lazyColumn(shared_from_this(), col, static_cast<R_xlen_t>(probeRow.size()));
    return held[col];
  };
  put("probename", probename);
  put("entrezid", column(COL_ENTREZ, resEntrezId));
  put("txname", column(COL_TXNAME, resTxName));
  put("loctype", column(COL_LOCTYPE, resLocType));
  put("locnum", column(COL_LOCNUM, resLocNum));
  put("start", column(COL_START, resStart));
  put("end", column(COL_END, resEnd));
  for (size_t j = 0; j < geneColumns.size() && j < resGeneColumns.size(); ++j)
    put(charText(STRING_ELT(geneColumnNames, j + 1)), column(COL_FIXED + j, resGeneColumns[j]));

  Rcpp::List out(columns.size());
  Rcpp::CharacterVector outNames(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    out[k] = columns[k];
    SET_STRING_ELT(outNames, k, vantrel::mkCell(names[k]));
  }
  out.attr("names") = outNames;
  if (lazy) {
    // The cells need the reference and the distinct rows only.
    std::vector<std::string>().swap(probeNames);
    probeNameSource = R_NilValue;
    ReleaseInput();
  }
  return out;
}

inline void Annotator::MappingToResult(std::vector<Mapping> mappings, int row) {
  mappingRowsWritten = true;
  if (mappings.empty()) {
    SET_STRING_ELT(resEntrezId, row, NA_STRING);
    SET_STRING_ELT(resTxName, row, NA_STRING);
    SET_STRING_ELT(resLocType, row, STRING_ELT(fixedText, TEXT_INTRAGENIC));
    SET_STRING_ELT(resLocNum, row, NA_STRING);
    SET_STRING_ELT(resStart, row, NA_STRING);
    SET_STRING_ELT(resEnd, row, NA_STRING);
    return;
  }

  if (mappings.size() > 1) {
    // Stable, so that merged transcript names follow append order.
    std::stable_sort(mappings.begin(), mappings.end());
    // Merge runs of equal keys into their first mapping, in one pass.
    size_t kept = 0;
    for (size_t i = 1; i < mappings.size(); ++i) {
      if (mappings[i].key == mappings[kept].key) {
        mappings[kept].txname.append(separators[0]).append(mappings[i].txname);
      } else if (++kept != i) {
        mappings[kept] = std::move(mappings[i]);
      }
    }
    mappings.erase(mappings.begin() + kept + 1, mappings.end());
  }

  const Mapping& f = mappings[0];
  std::string entrez = f.entrezid, txname = f.txname, loctype = f.loctype,
              locnum = f.locnum, start, end;
  vantrel::appendInt(start, f.start);
  vantrel::appendInt(end, static_cast<int64_t>(f.end) + endShift);
  const size_t nCols = geneColumns.size();
  for (size_t m = 0; m < mappings.size(); ++m) {
    const Mapping& x = mappings[m];
    if (m > 0) {
      const std::string& sep = separators[1];
      entrez.append(sep).append(x.entrezid);
      txname.append(sep).append(x.txname);
      loctype.append(sep).append(x.loctype);
      locnum.append(sep).append(x.locnum);
      start.append(sep);
      vantrel::appendInt(start, x.start);
      end.append(sep);
      vantrel::appendInt(end, static_cast<int64_t>(x.end) + endShift);
    }
    if (nCols == 0) continue;
    BuildGeneIndex();
    const int g = geneIndex.Find(x.entrezid);
    for (size_t j = 0; j < nCols; ++j) {
      std::string& cell = cellGene[j];
      if (m == 0)
        cell.clear();
      else
        cell.append(separators[1]);
      if (g < 0) {
        cell.append("NA");
      } else {
        SEXP v = STRING_ELT(geneColumns[j], g);
        cell.append(CHAR(v), LENGTH(v));
      }
    }
  }

  SET_STRING_ELT(resStart, row, vantrel::mkCell(start));
  SET_STRING_ELT(resEnd, row, vantrel::mkCell(end));
  for (size_t j = 0; j < nCols; ++j)
    SET_STRING_ELT(resGeneColumns[j], row, vantrel::mkCell(cellGene[j]));
  SET_STRING_ELT(resEntrezId, row, vantrel::mkCell(entrez));
  SET_STRING_ELT(resTxName, row, vantrel::mkCell(txname));
  SET_STRING_ELT(resLocType, row, vantrel::mkCell(loctype));
  SET_STRING_ELT(resLocNum, row, vantrel::mkCell(locnum));
}

namespace vantrel {

// Outside the transcript span: "promotor" when an end lies in the promoter
// window, else "extended" when one lies in the extended window.
inline bool locateFlank(int ps, int pe, int pStart, int pEnd, int xStart, int xEnd,
                        int& type, int& num) {
  num = LOCNUM_EMPTY;
  if (hits(ps, pe, pStart, pEnd)) {
    type = Annotator::TEXT_PROMOTOR;
    return true;
  }
  if (hits(ps, pe, xStart, xEnd)) {
    type = Annotator::TEXT_EXTENDED;
    return true;
  }
  return false;
}

// Exon-and-intron rules, first match wins:
//  1. no end in the search window: nothing;
//  2. an end in the transcript span: the body (below);
//  3. an end in the promoter window: "promotor";
//  4. an end in the extended window: "extended".
// Body, walking the exon list in its given order:
//  a. no exons listed: "gene";
//  b. an end in [txStart, first exon start): "intron" "0";
//  c. for each exon but the last: an end in it gives "exon" with its id,
//     an end in the gap to the next listed exon gives "intron" "k";
//  d. otherwise the last listed exon, untested.
// Returns false when nothing is found; else sets the type and number codes.
inline bool locateExonIntron(int ps, int pe, int rStart, int rEnd, int xStart, int xEnd,
                             int tStart, int tEnd, int pStart, int pEnd, const int* S,
                             const int* X, const int* exons, size_t n, int& type, int& num) {
  if (!hits(ps, pe, rStart, rEnd)) return false;
  if (hits(ps, pe, tStart, tEnd)) {
    if (n == 0) {
      type = Annotator::TEXT_GENE;
      num = LOCNUM_EMPTY;
      return true;
    }
    if (hits(ps, pe, tStart, S[exons[0]])) {
      type = Annotator::TEXT_INTRON;
      num = LOCNUM_FIRST_INTRON;
      return true;
    }
    for (size_t k = 0; k + 1 < n; ++k) {
      const int e = exons[k];
      if (hits(ps, pe, S[e], X[e])) {
        type = Annotator::TEXT_EXON;
        num = e;
        return true;
      }
      if (hits(ps, pe, X[e], S[exons[k + 1]])) {
        type = Annotator::TEXT_INTRON;
        num = LOCNUM_INNER_INTRON;
        return true;
      }
    }
    type = Annotator::TEXT_EXON;
    num = exons[n - 1];
    return true;
  }
  return locateFlank(ps, pe, pStart, pEnd, xStart, xEnd, type, num);
}

// Exon-only rules: the exons are laid end to end from txStart in list order,
// exon k occupying [c(k), c(k) + end - start). First match wins:
//  1. no end in the search window: nothing;
//  2. an end in the transcript span: the body (below);
//  3. an end in the promoter window: "promotor";
//  4. an end in the extended window: "extended".
// Body: no exons listed gives "gene"; else the first of exons 0 .. n-2 that
// holds an end gives "exon" with its id; else the last listed exon, untested.
inline bool locateExonOnly(int ps, int pe, int rStart, int rEnd, int xStart, int xEnd,
                           int tStart, int tEnd, int pStart, int pEnd, const int* S,
                           const int* X, const int* exons, size_t n, int& type, int& num) {
  if (!hits(ps, pe, rStart, rEnd)) return false;
  if (hits(ps, pe, tStart, tEnd)) {
    if (n == 0) {
      type = Annotator::TEXT_GENE;
      num = LOCNUM_EMPTY;
      return true;
    }
    type = Annotator::TEXT_EXON;
    // 64 bits: running positions may leave the int range on odd tables.
    int64_t c = tStart;
    for (size_t k = 0; k + 1 < n; ++k) {
      const int e = exons[k];
      const int64_t next = c + (static_cast<int64_t>(X[e]) - S[e]);
      if (hits64(ps, pe, c, next)) {
        num = e;
        return true;
      }
      c = next;
    }
    num = exons[n - 1];
    return true;
  }
  return locateFlank(ps, pe, pStart, pEnd, xStart, xEnd, type, num);
}

// Gene-level rules: search window gates; then span "gene", promoter
// "promotor", extended "extended". Exons play no part.
inline bool locateGene(int ps, int pe, int rStart, int rEnd, int xStart, int xEnd,
                       int tStart, int tEnd, int pStart, int pEnd, int& type, int& num) {
  if (!hits(ps, pe, rStart, rEnd)) return false;
  if (hits(ps, pe, tStart, tEnd)) {
    type = Annotator::TEXT_GENE;
    num = LOCNUM_EMPTY;
    return true;
  }
  return locateFlank(ps, pe, pStart, pEnd, xStart, xEnd, type, num);
}

}  // namespace vantrel

inline const std::string& Annotator::TypeText(int type) const {
  using namespace vantrel;
  switch (type) {
    case TEXT_EXON: return LOC_EXON;
    case TEXT_INTRON: return LOC_INTRON;
    case TEXT_GENE: return LOC_GENE;
    case TEXT_PROMOTOR: return LOC_PROMOTOR;
    default: return LOC_EXTENDED;
  }
}

inline std::string_view Annotator::NumString(int num) const {
  if (num >= 0) return ExonId(num);
  return NumCodeText(num);
}

inline const std::string& Annotator::NumCodeText(int num) const {
  using namespace vantrel;
  if (num == LOCNUM_FIRST_INTRON) return FIRST_INTRON;
  if (num == LOCNUM_INNER_INTRON) return INNER_INTRON;
  return NO_LOCNUM;
}

template <class Locate>
inline void Annotator::AppendLocated(
    Locate locate, int ps, int pe, int rStart, int rEnd, int xStart, int xEnd, int tStart,
    int tEnd, int pStart, int pEnd, std::vector<Mapping>& mappings, const std::string& geneId,
    const std::string& tName, const std::vector<std::string>& eId,
    const Rcpp::IntegerVector& eStart, const Rcpp::IntegerVector& eEnd,
    const std::vector<int>& exons) {
  int type, num;
  if (!locate(ps, pe, rStart, rEnd, xStart, xEnd, tStart, tEnd, pStart, pEnd, eStart.begin(),
              eEnd.begin(), exons.data(), exons.size(), type, num))
    return;
  mappings.emplace_back(geneId, TypeText(type), tStart, tEnd,
                        num >= 0 ? eId[num] : NumCodeText(num), tName);
}

inline void Annotator::DoGeneMapping_EXONINTRON(
    int ps, int pe, int rStart, int rEnd, int xStart, int xEnd, int tStart,
    int tEnd, int pStart, int pEnd, std::vector<Mapping>& mappings,
    const std::string& geneId, const std::string& tName,
    const std::vector<std::string>& eId, const Rcpp::IntegerVector& eStart,
    const Rcpp::IntegerVector& eEnd, const std::vector<int>& exons) {
  AppendLocated(vantrel::locateExonIntron, ps, pe, rStart, rEnd, xStart, xEnd, tStart, tEnd,
                pStart, pEnd, mappings, geneId, tName, eId, eStart, eEnd, exons);
}

inline void Annotator::DoGeneMapping_EXON_NO_INTRON(
    int ps, int pe, int rStart, int rEnd, int xStart, int xEnd, int tStart,
    int tEnd, int pStart, int pEnd, std::vector<Mapping>& mappings,
    const std::string& geneId, const std::string& tName,
    const std::vector<std::string>& eId, const Rcpp::IntegerVector& eStart,
    const Rcpp::IntegerVector& eEnd, const std::vector<int>& exons) {
  AppendLocated(vantrel::locateExonOnly, ps, pe, rStart, rEnd, xStart, xEnd, tStart, tEnd,
                pStart, pEnd, mappings, geneId, tName, eId, eStart, eEnd, exons);
}

inline void Annotator::DoGeneMapping_GENE(int ps, int pe, int t,
                                          std::vector<Mapping>& mappings) {
  const TranscriptWindows& w = windows[t];
  int type, num;
  if (!vantrel::locateGene(ps, pe, w.regionStart, w.regionEnd, w.extendedStart, w.extendedEnd,
                           txStart[t], txEnd[t], w.promoterStart, w.promoterEnd, type, num))
    return;
  mappings.emplace_back(refGeneId[t], TypeText(type), txStart[t], txEnd[t],
                        vantrel::NO_LOCNUM, refTxName[t]);
}

template <int STYLE>
inline void Annotator::Classify(int ps, int pe, int t, std::vector<Mapping>& found) {
  const TranscriptWindows& w = windows[t];
  if (STYLE == 1) {
    DoGeneMapping_GENE(ps, pe, t, found);
  } else if (STYLE == 0) {
    DoGeneMapping_EXONINTRON(ps, pe, w.regionStart, w.regionEnd, w.extendedStart, w.extendedEnd,
                             txStart[t], txEnd[t], w.promoterStart, w.promoterEnd, found,
                             refGeneId[t], refTxName[t], exonId, exonStart, exonEnd, txExons[t]);
  } else {
    DoGeneMapping_EXON_NO_INTRON(ps, pe, w.regionStart, w.regionEnd, w.extendedStart,
                                 w.extendedEnd, txStart[t], txEnd[t], w.promoterStart,
                                 w.promoterEnd, found, refGeneId[t], refTxName[t], exonId,
                                 exonStart, exonEnd, txExons[t]);
  }
}

template <int STYLE>
inline bool Annotator::ClassifyHit(int ps, int pe, int t, Hit& hit) const {
  const TranscriptWindows& w = windows[t];
  hit.t = t;
  if (STYLE == 1)
    return vantrel::locateGene(ps, pe, w.regionStart, w.regionEnd, w.extendedStart,
                               w.extendedEnd, w.txStart, w.txEnd, w.promoterStart, w.promoterEnd,
                               hit.type, hit.num);
  const int* rows = exonRows.data() + exonFrom[t];
  if (STYLE == 0)
    return vantrel::locateExonIntron(ps, pe, w.regionStart, w.regionEnd, w.extendedStart,
                                     w.extendedEnd, w.txStart, w.txEnd, w.promoterStart,
                                     w.promoterEnd, exonStart.begin(), exonEnd.begin(), rows,
                                     ExonCount(t), hit.type, hit.num);
  return vantrel::locateExonOnly(ps, pe, w.regionStart, w.regionEnd, w.extendedStart,
                                 w.extendedEnd, w.txStart, w.txEnd, w.promoterStart,
                                 w.promoterEnd, exonStart.begin(), exonEnd.begin(), rows,
                                 ExonCount(t), hit.type, hit.num);
}

// Byte-wise order of the keys gene id + location type + location number,
// compared as the concatenated texts without making them.
inline int Annotator::CompareKeyTexts(const Hit& a, const Hit& b) const {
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
inline int Annotator::CompareKeys(const Hit& a, const Hit& b) const {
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

inline void Annotator::BuildGeneRanks() {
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

inline int Annotator::GeneRowOfTx(int t) {
  if (rowGeneRow[t] == -2) {
    BuildGeneIndex();
    const std::string_view id = GeneId(t);
    rowGeneRow[t] = geneIndex.Find(id.data(), id.size());
  }
  return rowGeneRow[t];
}

inline SEXP Annotator::NumText(int num) {
  if (num >= 0) return ExonText(num);
  if (num == LOCNUM_FIRST_INTRON) return STRING_ELT(fixedText, TEXT_FIRST_INTRON);
  if (num == LOCNUM_INNER_INTRON) return STRING_ELT(fixedText, TEXT_INNER_INTRON);
  return STRING_ELT(fixedText, TEXT_EMPTY);
}

// The R string for cellText[col]: the previous distinct row's when the
// text is the same (neighbouring rows often share cells), else a new one.
inline SEXP Annotator::ReuseOrMake(size_t col) {
  if (lastMade[col] == nullptr || lastText[col] != cellText[col]) {
    lastText[col] = cellText[col];
    lastMade[col] = vantrel::mkCell(cellText[col]);
  }
  return lastMade[col];
}

namespace vantrel {

inline uint64_t hashHits(const Hit* h, size_t n) {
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
inline void Annotator::GrowRowSlots(size_t atLeast) {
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

inline void Annotator::ReserveRows(size_t rows, size_t hits) {
  rowHits.reserve(rowHits.size() + hits);
  rowFrom.reserve(rowFrom.size() + rows);
  rowHash.reserve(rowHash.size() + rows);
  GrowRowSlots(2 * (rowHash.size() + rows));
}

// The id of the distinct row with this sorted hit list, kept on first sight.
inline int Annotator::InternRow(const Hit* hits, size_t n) {
  auto same = [&](int d) {
    if (rowFrom[d + 1] - rowFrom[d] != n) return false;
    const Hit* x = &rowHits[rowFrom[d]];
    for (size_t i = 0; i < n; ++i)
      if (x[i].t != hits[i].t || x[i].type != hits[i].type || x[i].num != hits[i].num) return false;
    return true;
  };
  // Neighbouring probes often have the same hits.
  if (lastRow >= 0 && same(lastRow)) return lastRow;
  const uint64_t h = vantrel::hashHits(hits, n);
  // The table is kept at most half full.
  if ((rowHash.size() + 1) * 2 > rowSlot.size()) GrowRowSlots(rowSlot.size() * 2);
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
    if (rowHash[d] == h && same(d)) return lastRow = d;
  }
}

// Sorts the probe's hits by key (equal keys keep their append order) and
// records its distinct row; the cells are written by FlushRows.
inline void Annotator::ReduceHits(Hit* hits, size_t n, int row) {
  if (row < 0 || static_cast<size_t>(row) >= probeRow.size())
    fail("result: row %d is outside the result's %.0f rows", row, static_cast<double>(probeRow.size()));
  if (n == 0) {
    probeRow[row] = PROBE_NO_HITS;
    return;
  }
  if (n <= 32) {
    for (size_t i = 1; i < n; ++i) {
      const Hit h = hits[i];
      size_t j = i;
      while (j > 0 && CompareKeys(h, hits[j - 1]) < 0) {
        hits[j] = hits[j - 1];
        --j;
      }
      hits[j] = h;
    }
  } else {
    std::stable_sort(hits, hits + n,
                     [this](const Hit& a, const Hit& b) { return CompareKeys(a, b) < 0; });
  }
  probeRow[row] = InternRow(hits, n);
}

// The runs of equal keys of distinct row d, into runStart (kept for the
// last row asked).
inline void Annotator::RowRuns(int d) {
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

// Makes the cell of distinct row d in column `col` (every column when col
// is negative) and keeps it in the pool.
inline void Annotator::MakeRowCells(int d, int col) {
  const size_t nCols = geneColumns.size();
  const Hit* hits = &rowHits[rowFrom[d]];
  const size_t n = rowFrom[d + 1] - rowFrom[d];
  auto want = [col](size_t c) { return col < 0 || static_cast<size_t>(col) == c; };
  auto put = [&](size_t c, SEXP v) {
    const R_xlen_t at = static_cast<R_xlen_t>(c) * poolRows + d;
    SET_STRING_ELT(pool, at, v);
    poolMade[at] = 1;
  };
  RowRuns(d);
  const size_t runs = runStart.size();

  if (runs == 1) {
    // One location: every cell but a merged transcript name is a text made
    // once per transcript or exon row.
    const Hit& f = hits[0];
    if (want(COL_START)) put(COL_START, RowText(f.t, ROW_START));
    if (want(COL_END)) put(COL_END, RowText(f.t, ROW_END));
    const int g = nCols ? GeneRowOfTx(f.t) : -1;
    for (size_t j = 0; j < nCols; ++j) {
      if (!want(COL_FIXED + j)) continue;
      SEXP v = g < 0 ? NA_STRING : STRING_ELT(geneColumns[j], g);
      if (v == NA_STRING)
        v = STRING_ELT(fixedText, TEXT_NA);  // a missing value reads as the text NA
      else if (Rf_getCharCE(v) != CE_NATIVE)
        v = vantrel::mkCell(charText(v));    // same bytes, native like every other cell
      put(COL_FIXED + j, v);
    }
    if (want(COL_ENTREZ)) put(COL_ENTREZ, RowText(f.t, ROW_GENE));
    if (want(COL_TXNAME)) {
      if (n == 1) {
        put(COL_TXNAME, RowText(f.t, ROW_NAME));
      } else {
        std::string& names = cellText[COL_TXNAME];
        names.clear();
        for (size_t i = 0; i < n; ++i) {
          if (i) names.append(separators[0]);
          names.append(TxName(hits[i].t));
        }
        put(COL_TXNAME, ReuseOrMake(COL_TXNAME));
      }
    }
    if (want(COL_LOCTYPE)) put(COL_LOCTYPE, STRING_ELT(fixedText, f.type));
    if (want(COL_LOCNUM)) put(COL_LOCNUM, NumText(f.num));
    return;
  }

  const size_t from = col < 0 ? 0 : static_cast<size_t>(col);
  const size_t to = col < 0 ? COL_FIXED + nCols : from + 1;
  for (size_t c = from; c < to; ++c) cellText[c].clear();
  const std::string& sep = separators[1];
  for (size_t r = 0; r < runs; ++r) {
    const size_t first = runStart[r], last = r + 1 < runs ? runStart[r + 1] : n;
    const Hit& f = hits[first];
    if (r) for (size_t c = from; c < to; ++c) cellText[c].append(sep);
    if (want(COL_ENTREZ)) cellText[COL_ENTREZ].append(GeneId(f.t));
    if (want(COL_TXNAME)) {
      for (size_t i = first; i < last; ++i) {
        if (i > first) cellText[COL_TXNAME].append(separators[0]);
        cellText[COL_TXNAME].append(TxName(hits[i].t));
      }
    }
    if (want(COL_LOCTYPE)) cellText[COL_LOCTYPE].append(TypeString(f.type));
    if (want(COL_LOCNUM)) cellText[COL_LOCNUM].append(NumString(f.num));
    if (want(COL_START)) vantrel::appendInt(cellText[COL_START], txStart[f.t]);
    if (want(COL_END))
      vantrel::appendInt(cellText[COL_END], static_cast<int64_t>(txEnd[f.t]) + endShift);
    if (to > COL_FIXED) {
      const int g = GeneRowOfTx(f.t);
      for (size_t j = from > COL_FIXED ? from - COL_FIXED : 0; j < nCols && COL_FIXED + j < to; ++j) {
        if (g < 0) {
          cellText[COL_FIXED + j].append("NA");
        } else {
          const SEXP v = STRING_ELT(geneColumns[j], g);
          cellText[COL_FIXED + j].append(CHAR(v), LENGTH(v));
        }
      }
    }
  }
  for (size_t c = from; c < to; ++c) put(c, ReuseOrMake(c));
}

// Prepares the pool of distinct-row cells, none made yet.
inline void Annotator::StartCells() {
  MakeRowTextCaches();
  const size_t nCols = COL_FIXED + geneColumns.size();
  poolRows = static_cast<R_xlen_t>(rowHash.size());
  lastText.assign(nCols, std::string());
  lastMade.assign(nCols, nullptr);
  cellText.assign(nCols, std::string());
  runRow = -1;
  rowRunsKnown.Reset(static_cast<size_t>(poolRows));
  hitStartsRun.Reset(rowHits.size());
  pool = Rcpp::CharacterVector(poolRows * static_cast<R_xlen_t>(nCols));
  poolMade.assign(static_cast<size_t>(poolRows) * nCols, 0);
  columnMade.assign(nCols, 0);
  columnReads.assign(nCols, 0);
  cellsStarted = true;
}

// Makes the cell of every distinct row in column col, in row order (rows
// made next to each other often share their texts).
inline void Annotator::MakeColumn(size_t col) {
  lastMade[col] = nullptr;
  for (R_xlen_t d = 0; d < poolRows; ++d)
    if (!poolMade[static_cast<R_xlen_t>(col) * poolRows + d]) MakeRowCells(static_cast<int>(d), static_cast<int>(col));
  columnMade[col] = 1;
}

// The cell of result row i in column `col`, made on first request: a probe
// without hits has NA cells and "intragenic" (its gene cells stay empty); a
// probe never reduced has empty strings.
inline SEXP Annotator::CellAt(size_t col, R_xlen_t i) {
  if (i < 0 || static_cast<size_t>(i) >= probeRow.size() || col >= COL_FIXED + geneColumns.size())
    fail("result: cell (%.0f, %.0f) is outside the result", i + 1.0, col + 1.0);
  const int d = probeRow[i];
  if (d == PROBE_UNSET) return R_BlankString;
  if (d == PROBE_NO_HITS) {
    if (col == COL_LOCTYPE) return STRING_ELT(fixedText, TEXT_INTRAGENIC);
    return col >= COL_FIXED ? R_BlankString : NA_STRING;
  }
  if (!cellsStarted) StartCells();
  const R_xlen_t at = static_cast<R_xlen_t>(col) * poolRows + d;
  if (!poolMade[at]) {
    // A few cells (a print, a subset) are made one by one; a column read
    // through is made whole, in row order.
    if (++columnReads[col] > 4096)
      MakeColumn(col);
    else
      MakeRowCells(d, static_cast<int>(col));
  }
  return STRING_ELT(pool, at);
}

// Writes the cells of every probe the hit path reduced into the result
// columns: each distinct row's cells are made once, then copied to the
// probes that share the row. Probes never reduced are left as they are.
inline void Annotator::FlushRows() {
  StartCells();
  const size_t nCols = COL_FIXED + geneColumns.size();
  for (R_xlen_t d = 0; d < poolRows; ++d) {
    if ((d & 0xFFF) == 0) Rcpp::checkUserInterrupt();
    MakeRowCells(static_cast<int>(d), -1);
  }
  std::vector<SEXP> columns = {resEntrezId, resTxName, resLocType, resLocNum, resStart, resEnd};
  for (const Rcpp::CharacterVector& g : resGeneColumns) columns.push_back(g);
  const R_xlen_t n = static_cast<R_xlen_t>(probeRow.size());
  for (size_t col = 0; col < nCols && col < columns.size(); ++col) {
    const SEXP target = columns[col];
    if (XLENGTH(target) < n) continue;
    for (R_xlen_t i = 0; i < n; ++i) {
      if ((i & 0xFFFF) == 0) Rcpp::checkUserInterrupt();
      if (probeRow[i] != PROBE_UNSET) SET_STRING_ELT(target, i, CellAt(col, i));
    }
  }
}

// The fixed sequence of one run, shared by both drivers; returns the result
// list while the engine still holds its columns.
inline SEXP RunAnnotation(Annotator& engine, SEXP a1, SEXP a2, SEXP a3, SEXP a4,
                          SEXP a5, SEXP a6, SEXP a7, SEXP a8, SEXP a9) {
  if (engine.verbose) Rprintf("SetData()\n");
  engine.SetData(a2, a3, a4, a5, a6, a7, a8, a9);
  if (engine.verbose) Rprintf("SetInput()\n");
  engine.SetInput(a1);
  if (engine.verbose) Rprintf("SetResult(length = %d)\n", engine.probeCount);
  engine.SetResult(engine.probeCount);
  if (engine.verbose) Rprintf("GetMapping(mappingStyle = %d)\n", engine.mappingStyle);
  switch (engine.mappingStyle) {
    case 0: engine.GetMapping_INTRONEXON(); break;
    case 1: engine.GetMapping_NO_INTRONEXON(); break;
    case 2: engine.GetMapping_EXON_NO_INTRON(); break;
    default: break;
  }
  if (engine.verbose) Rprintf("GetResult()\n");
  const SEXP out = engine.GetResult();
  engine.ReleaseMappingArrays();  // allocates no R memory: `out` stays safe
  return out;
}

// A driver: one engine of the variant, built from the options, run once and
// destroyed before the result is handed back (the RObject keeps it
// protected meanwhile), unless lazy result columns still hold it.
// `prepare` may adjust the engine before the run.
template <class Engine, class Prepare>
inline SEXP Drive(SEXP a1, SEXP a2, SEXP a3, SEXP a4, SEXP a5, SEXP a6, SEXP a7,
                  SEXP a8, SEXP a9, SEXP a10, Prepare prepare) {
  Rcpp::RObject result;
  {
    // Owned by a shared pointer: lazy result columns keep the engine alive.
    std::shared_ptr<Engine> engine = std::make_shared<Engine>(a10);
    prepare(*engine);
    result = RunAnnotation(*engine, a1, a2, a3, a4, a5, a6, a7, a8, a9);
  }
  return result;
}

#endif
