// The location types a hit can have, their codes and their texts, and the
// texts of the location-number codes: one table for the kernels, the key
// order and the result cells.
#ifndef VANTREL_LOCATIONTYPES_H
#define VANTREL_LOCATIONTYPES_H

#include <string>

#include "Hits.h"

// Fixed texts of the result, by code; the location types double as the
// type codes of a Hit. The other slots are texts of cells.
struct LocationCodes {
  enum { TEXT_INTRAGENIC, TEXT_EXON, TEXT_INTRON, TEXT_GENE, TEXT_PROMOTOR,
         TEXT_EXTENDED, TEXT_EMPTY, TEXT_FIRST_INTRON, TEXT_INNER_INTRON, TEXT_NA,
         TEXT_COUNT };
};

namespace vantrel {
inline const std::string LOC_EXON = "exon";
inline const std::string LOC_INTRON = "intron";
inline const std::string LOC_GENE = "gene";
inline const std::string LOC_PROMOTOR = "promotor";
inline const std::string LOC_EXTENDED = "extended";
inline const std::string NO_LOCNUM = "";
inline const std::string FIRST_INTRON = "0";   // the region before the first listed exon
inline const std::string INNER_INTRON = "k";   // every intron between two listed exons

// The text of location type `type` (a TEXT_* code from TEXT_EXON to
// TEXT_EXTENDED).
inline const std::string& typeText(int type) {
  switch (type) {
    case LocationCodes::TEXT_EXON: return LOC_EXON;
    case LocationCodes::TEXT_INTRON: return LOC_INTRON;
    case LocationCodes::TEXT_GENE: return LOC_GENE;
    case LocationCodes::TEXT_PROMOTOR: return LOC_PROMOTOR;
    default: return LOC_EXTENDED;
  }
}

// The text of a LOCNUM_* code.
inline const std::string& numCodeText(int num) {
  if (num == LOCNUM_FIRST_INTRON) return FIRST_INTRON;
  if (num == LOCNUM_INNER_INTRON) return INNER_INTRON;
  return NO_LOCNUM;
}
}  // namespace vantrel

#endif  // VANTREL_LOCATIONTYPES_H
