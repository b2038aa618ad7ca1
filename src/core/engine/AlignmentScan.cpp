// The alignment scan's set-up (how lines are cut) and the facts a line
// gives of its hit for per-hit results.
#include "AlignmentScan.h"

using vantrel::readInt;

AlignmentScan::AlignmentScan(const Reference& ref, const RunOptions& options,
                             const AlignmentLayout& layout, const NameShards& probeIndex,
                             const NameList& probeNames, const std::vector<int>& sequenceLength)
    : ref_(ref), options_(options), layout_(layout), probeIndex_(probeIndex),
      probeNames_(probeNames), sequenceLength_(sequenceLength), cutter_(layout.fieldSeparators) {
  needed_ = static_cast<size_t>(std::max(std::max(layout_.filterColumn, layout_.probeColumn),
                                         std::max(layout_.transcriptColumn, layout_.positionColumn)));
  // The facts of per-hit results may need further fields; a tag is looked
  // for in every field.
  most_ = needed_ + 1;
  if (options.samFlagField >= 0) most_ = std::max(most_, static_cast<size_t>(options.samFlagField) + 1);
  if (options.hitRows) {
    if (options.strandMode != RunOptions::STRAND_NONE) most_ = std::max(most_, static_cast<size_t>(options.strandField) + 1);
    if (options.strandMode == RunOptions::STRAND_ORDER) most_ = std::max(most_, static_cast<size_t>(options.strandField2) + 1);
    if (options.mismatchMode != RunOptions::MISMATCH_NONE) most_ = std::max(most_, static_cast<size_t>(options.mismatchField) + 1);
    if (options.mismatchMode == RunOptions::MISMATCH_TAG) most_ = SIZE_MAX;
    if (options.cigarField >= 0) most_ = std::max(most_, static_cast<size_t>(options.cigarField) + 1);
  }
}

void AlignmentScan::ReadFacts(const char* text,
                              const std::vector<std::pair<size_t, size_t> >& fields,
                              PendingLine& b) const {
  const RunOptions& options = options_;
  auto field = [&](int k, const char*& p, const char*& e) {
    if (k < 0 || static_cast<size_t>(k) >= fields.size()) return false;
    p = text + fields[k].first;
    e = p + fields[k].second;
    return true;
  };
  const char *p, *e, *p2, *e2;
  b.strand = 0;
  // The transcript bases of the alignment: its CIGAR's M, D, N, = and X
  // lengths; "*" or a text that is no CIGAR leaves them unknown.
  b.span = -1;
  if (options.cigarField >= 0 && field(options.cigarField, p, e) && p < e) {
    int64_t bases = 0, length = 0;
    bool digits = false, valid = true;
    for (const char* q = p; q < e && valid; ++q) {
      if (*q >= '0' && *q <= '9') {
        length = std::min<int64_t>(length * 10 + (*q - '0'), INT_MAX);
        digits = true;
      } else if (digits && *q && std::strchr("MIDNSHP=X", *q)) {
        if (std::strchr("MDN=X", *q)) bases = std::min<int64_t>(bases + length, INT_MAX);
        length = 0;
        digits = false;
      } else {
        valid = false;
      }
    }
    if (valid && !digits && bases > 0) b.span = static_cast<int>(bases);
  }
  if (options.strandMode == RunOptions::STRAND_SIGN && field(options.strandField, p, e) && p < e && (*p == '+' || *p == '-'))
    b.strand = *p;
  else if (options.strandMode == RunOptions::STRAND_FLAG && field(options.strandField, p, e) && p < e)
    b.strand = (readInt(p, e) & 16) ? '-' : '+';
  else if (options.strandMode == RunOptions::STRAND_ORDER && field(options.strandField, p, e) && field(options.strandField2, p2, e2) &&
           p < e && p2 < e2)
    b.strand = readInt(p, e) > readInt(p2, e2) ? '-' : '+';
  b.mismatches = vantrel::NA_INT;
  // A count is read where the field holds digits (after white space and a
  // sign); other texts leave it unknown.
  auto number = [](const char* q, const char* end) {
    while (q < end && (*q == ' ' || *q == '\t')) ++q;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    return q < end && *q >= '0' && *q <= '9';
  };
  if (options.mismatchMode == RunOptions::MISMATCH_COUNT && field(options.mismatchField, p, e) && number(p, e)) {
    b.mismatches = readInt(p, e);
  } else if (options.mismatchMode == RunOptions::MISMATCH_DESCRIPTORS && field(options.mismatchField, p, e)) {
    int n = p < e;
    for (const char* q = p; q < e; ++q) n += *q == ',';
    b.mismatches = n;
  } else if (options.mismatchMode == RunOptions::MISMATCH_TAG) {
    for (size_t k = static_cast<size_t>(std::max(options.mismatchField, 0)); k < fields.size(); ++k) {
      const char* q = text + fields[k].first;
      if (fields[k].second > 5 && std::memcmp(q, "NM:i:", 5) == 0) {
        b.mismatches = readInt(q + 5, q + fields[k].second);
        break;
      }
    }
  }
}

