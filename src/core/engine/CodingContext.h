// The coding part (tx_region) and the flank side of a per-hit row, from the
// row's transcript row, exon row and probe positions: the tables made once
// per result, and the look-up of one row, shared by every pass that writes
// these columns. Plain C++: made from views of tables its owner keeps
// alive (CodingContextR.h reads them from R), read-only after, for any
// thread.
#ifndef VANTREL_CODINGCONTEXT_H
#define VANTREL_CODINGCONTEXT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Errors.h"
#include "Interrupts.h"
#include "NameIndex.h"  // VANTREL_PREFETCH
#include "Reference.h"  // NA_INT

namespace vantrel {

// Factor codes of the location types "exon" and "extended".
constexpr int kLoctypeExon = 1, kLoctypeExtended = 5;

// What a coding context is made from: views of columns that their owner
// keeps alive while the context is used. NA is NA_INT throughout.
struct CodingTables {
  // The run: an alignment run's rows give tx_pos and `reach` (the bases
  // after it; NA: unknown), a location run's the probe, whose first and
  // last base (1-based closed) are probeStart and probeEnd.
  bool alignment = false;
  int reach = NA_INT;
  std::ptrdiff_t probes = 0;
  const int* probeStart = nullptr;
  const int* probeEnd = nullptr;
  // Per transcript row: its start, whether it is on the plus strand (1),
  // its coding bounds (cdsStart nullptr: the annotation has none), the
  // biotype's factor code (nullptr: none).
  std::ptrdiff_t transcripts = 0;
  const int* txStart = nullptr;
  const int* plus = nullptr;
  const int* cdsStart = nullptr;
  const int* cdsEnd = nullptr;
  const int* typeCodes = nullptr;
  // Per exon row: its first and last base (1-based closed), and its
  // laid-out start with style "exon-only" (nullptr: none).
  std::ptrdiff_t exons = 0;
  const int* exonStart = nullptr;
  const int* exonLast = nullptr;
  const double* laid = nullptr;
};

class CodingContext {
 public:
  explicit CodingContext(const CodingTables& tables);

  std::ptrdiff_t Transcripts() const { return nTx_; }
  std::ptrdiff_t Exons() const { return nEx_; }
  bool Alignment() const { return alignment_; }
  // The biotype's factor code of each transcript row, or nullptr.
  const int* TypeCodes() const { return typeCode_; }

  // Starts fetching what Of() will read of a row some rows ahead: its
  // transcript's strand and start, for an exon row its coding bounds and
  // the exon's bounds.
  void Prefetch(int t, int type, int num) const {
    if (t == NA_INT || t < 1 || t > nTx_ || (type != kLoctypeExon && type != kLoctypeExtended))
      return;
    if (type == kLoctypeExon && !hasCds_) return;
    VANTREL_PREFETCH(&tx_[t - 1]);
    if (type == kLoctypeExon && num >= 1 && num <= nEx_) VANTREL_PREFETCH(&exon_[2 * static_cast<size_t>(num - 1)]);
  }

  // tx_region and flank_side codes of one row (NA where not given): `t` the
  // 1-based transcript row (NA: no hit), `type` the location type's factor
  // code, `num` the locnum code, `probe` the 1-based probe (location runs),
  // `pos` the row's tx_pos (alignment runs; NA: unknown).
  void Of(std::ptrdiff_t k, int t, int type, int num, int probe, int pos, int& region,
          int& side) const {
    region = side = NA_INT;
    if (t != NA_INT && (t < 1 || t > nTx_))
      fail("internal error: hit row %.0f names transcript row %d", k + 1.0, t);
    if (t == NA_INT || (type != kLoctypeExon && type != kLoctypeExtended)) return;
    if (type == kLoctypeExon && !hasCds_) return;  // no coding bounds: no tx_region
    // The probe's first and last base where the engine placed it.
    const Transcript& x = tx_[t - 1];
    int64_t ps, pe;
    if (alignment_) {
      if (pos == NA_INT) return;
      ps = static_cast<int64_t>(x.txStart) + pos - 1;
      pe = reach_ == NA_INT ? INT64_MIN : ps + reach_;
    } else {
      if (probe < 1 || probe > nProbe_)
        fail("internal error: hit row %.0f names probe %d", k + 1.0, probe);
      ps = pStart_[probe - 1];
      pe = pEnd_[probe - 1];
    }
    if (!At(x, type, num, ps, pe, region, side))
      fail("internal error: hit row %.0f names exon row %d", k + 1.0, num);
  }

  // The same for a location run's row whose probe lies at `ps` to `pe`
  // (1-based closed), given directly: it never fails, for any thread. A row naming
  // a transcript or exon row the tables lack gets NA in both.
  void OfProbe(int t, int type, int num, int ps, int pe, int& region, int& side) const {
    region = side = NA_INT;
    if (alignment_ || t == NA_INT || t < 1 || t > nTx_ || ps == NA_INT ||
        pe == NA_INT || (type != kLoctypeExon && type != kLoctypeExtended))
      return;
    if (type == kLoctypeExon && !hasCds_) return;
    if (!At(tx_[t - 1], type, num, ps, pe, region, side)) region = side = NA_INT;
  }

 private:
  struct Transcript;
  // The look-up of one row of transcript `x`, of type exon (with coding
  // bounds) or extended, its probe at ps to pe (pe INT64_MIN: unknown);
  // false when an exon row is needed and `num` names none.
  bool At(const Transcript& x, int type, int num, int64_t ps, int64_t pe, int& region,
          int& side) const {
    const bool onPlus = x.plus;
    if (type == kLoctypeExtended) {
      // Alignment positions run 5' to 3' on every strand.
      const bool lower = ps < x.txStart;
      side = (alignment_ ? lower : lower == onPlus) ? kUpstream : kDownstream;
      return true;
    }
    if (pe == INT64_MIN) return true;
    if (num == NA_INT || num < 1 || num > nEx_) return false;
    const int64_t es = exon_[2 * static_cast<size_t>(num - 1)],
                  ee = exon_[2 * static_cast<size_t>(num - 1) + 1];
    int64_t a, b;  // the probe's genomic bases in the exon
    if (laid_) {
      // The exon laid out from txStart: the probe's bases there, moved back
      // to the exon's bases (from its high end when the list runs 5' to 3'
      // on the minus strand).
      const int64_t off = static_cast<int64_t>(laid_[num - 1]);
      const int64_t lo = std::max(ps, off) - off, hi = std::min(pe, off + ee - es) - off;
      const bool flip = alignment_ && !onPlus;
      a = flip ? ee - hi : es + lo;
      b = flip ? ee - lo : es + hi;
    } else {
      a = std::max(ps, es);
      b = std::min(pe, ee);
    }
    if (a > b) return true;
    const int cs = x.cdsStart, ce = x.cdsEnd;
    if (cs == NA_INT || ce == NA_INT) {
      region = kNonCoding;
      return true;
    }
    const bool low = a < cs, mid = a <= ce && b >= cs, high = b > ce;
    const bool five = onPlus ? low : high, three = onPlus ? high : low;
    const int code = kRegionByBits[(five ? 1 : 0) | (mid ? 2 : 0) | (three ? 4 : 0)];
    region = code ? code : NA_INT;
    return true;
  }

  // tx_region level codes ("5'UTR" 1, "CDS" 2, "3'UTR" 3, "non-coding" 4,
  // "5'UTR+CDS" 5, "CDS+3'UTR" 6, "5'UTR+CDS+3'UTR" 7) by the parts a probe
  // touches: bit 0 the 5'UTR, bit 1 the CDS, bit 2 the 3'UTR. 5'UTR and
  // 3'UTR without the CDS between them cannot be touched within one exon
  // (0: no level).
  static constexpr int kRegionByBits[8] = {0, 1, 2, 5, 3, 0, 6, 7};
  static constexpr int kNonCoding = 4;
  static constexpr int kUpstream = 1, kDownstream = 2;

  std::ptrdiff_t nTx_, nEx_, nProbe_;
  bool alignment_;
  int reach_;
  const int* pStart_;
  const int* pEnd_;
  // What a row reads of its transcript, side by side: one fetch from memory.
  struct Transcript {
    int txStart, cdsStart, cdsEnd;  // NA coding bounds: non-coding
    bool plus;
  };
  std::vector<Transcript> tx_;
  bool hasCds_;  // the annotation has coding bounds
  const double* laid_;
  const int* typeCode_;
  // Each exon's first and last base side by side: an exon hit then costs
  // one fetch from memory.
  std::vector<int> exon_;
};

// tx_region and flank_side codes of the n per-hit rows (CodingContext::Of
// per row; `txPos` nullptr: none), and with the context's type codes each
// row's tx_type code (NA for a row without transcript), into the outputs of
// n each (`typeOut` unused without type codes).
void hitContext(const CodingContext& context, std::ptrdiff_t n, const int* tx, const int* type,
                const int* num, const int* probe, const int* txPos, int* regionOut,
                int* sideOut, int* typeOut, Interrupts& interrupts);

}  // namespace vantrel

#endif  // VANTREL_CODINGCONTEXT_H
