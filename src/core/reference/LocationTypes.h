// The location types a hit can have, their codes, their texts and the order
// the package reports them in, and the texts of the location-number codes:
// one table for the kernels, the key order, the result cells and, through
// engine_location_types() (init.cpp), the R layer.
#ifndef VANTREL_LOCATIONTYPES_H
#define VANTREL_LOCATIONTYPES_H

#include <string_view>

#include "Hits.h"

// Fixed texts of the result, by code; the location types double as the
// type codes of a Hit. The other slots are texts of cells.
struct LocationCodes {
  enum { TEXT_INTRAGENIC, TEXT_EXON, TEXT_INTRON, TEXT_GENE, TEXT_PROMOTOR,
         TEXT_EXTENDED, TEXT_EMPTY, TEXT_FIRST_INTRON, TEXT_INNER_INTRON, TEXT_NA,
         TEXT_COUNT };
};

namespace vantrel {

// The fixed texts by TEXT_* code: the location types (a probe without hits
// is "intragenic"), the location numbers that name no exon (none; "0", the
// region before the first listed exon; "k", every intron between two listed
// exons) and "NA", the text of a gene value that is missing.
inline constexpr std::string_view kFixedText[LocationCodes::TEXT_COUNT] = {
    "intragenic", "exon", "intron", "gene", "promotor", "extended", "", "0", "k", "NA"};

// The location types in the order the package reports them: from the most
// specific type of a hit to the least, then the type of a probe without
// hits. The factor levels of per-hit results, and the order of the R
// layer's tallies, summaries, plots and enrichment.
inline constexpr int kLocationTypeCount = 6;
inline constexpr int kLocationOrder[kLocationTypeCount] = {
    LocationCodes::TEXT_EXON,    LocationCodes::TEXT_INTRON,   LocationCodes::TEXT_GENE,
    LocationCodes::TEXT_PROMOTOR, LocationCodes::TEXT_EXTENDED, LocationCodes::TEXT_INTRAGENIC};

// The position (from 0) of TEXT_* code `type` in kLocationOrder; -1 for a
// code that is no location type.
constexpr int locationOrderOf(int type) {
  for (int k = 0; k < kLocationTypeCount; ++k)
    if (kLocationOrder[k] == type) return k;
  return -1;
}

// locationOrderOf for every TEXT_* code, as a table (kLocationOrderOf.of).
struct LocationOrders {
  int of[LocationCodes::TEXT_COUNT];
};
constexpr LocationOrders locationOrders() {
  LocationOrders r{};
  for (int c = 0; c < LocationCodes::TEXT_COUNT; ++c) r.of[c] = locationOrderOf(c);
  return r;
}
inline constexpr LocationOrders kLocationOrderOf = locationOrders();

// The text of the location type of a hit, `type` a TEXT_* code from
// TEXT_EXON to TEXT_EXTENDED (any other code reads as "extended").
inline std::string_view typeText(int type) {
  return kFixedText[type >= LocationCodes::TEXT_EXON && type < LocationCodes::TEXT_EXTENDED
                        ? type
                        : LocationCodes::TEXT_EXTENDED];
}

// The text of a LOCNUM_* code.
inline std::string_view numCodeText(int num) {
  if (num == LOCNUM_FIRST_INTRON) return kFixedText[LocationCodes::TEXT_FIRST_INTRON];
  if (num == LOCNUM_INNER_INTRON) return kFixedText[LocationCodes::TEXT_INNER_INTRON];
  return kFixedText[LocationCodes::TEXT_EMPTY];
}

// Per TEXT_* code of a hit's type (TEXT_EXON to TEXT_EXTENDED): the rank of
// its text in byte order among those types (0 for the other codes). No such
// text is a prefix of another, so comparing two keys' types by rank is
// comparing their texts.
struct TypeRanks {
  int rank[LocationCodes::TEXT_COUNT];
};
constexpr TypeRanks typeByteRanks() {
  TypeRanks r{};
  for (int a = LocationCodes::TEXT_EXON; a <= LocationCodes::TEXT_EXTENDED; ++a)
    for (int b = LocationCodes::TEXT_EXON; b <= LocationCodes::TEXT_EXTENDED; ++b)
      if (kFixedText[b] < kFixedText[a]) ++r.rank[a];
  return r;
}
constexpr bool typeTextsPrefixFree() {
  for (int a = LocationCodes::TEXT_EXON; a <= LocationCodes::TEXT_EXTENDED; ++a)
    for (int b = LocationCodes::TEXT_EXON; b <= LocationCodes::TEXT_EXTENDED; ++b)
      if (a != b && kFixedText[b].substr(0, kFixedText[a].size()) == kFixedText[a]) return false;
  return true;
}
static_assert(typeTextsPrefixFree(), "a location type's text is a prefix of another's");

}  // namespace vantrel

#endif  // VANTREL_LOCATIONTYPES_H
