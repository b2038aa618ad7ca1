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
// The text of location type `type` (a TEXT_* code from TEXT_EXON to
// TEXT_EXTENDED), and of a LOCNUM_* code.
const std::string& typeText(int type);
const std::string& numCodeText(int num);
}  // namespace vantrel

#endif  // VANTREL_LOCATIONTYPES_H
