// The texts of the location types and of the location-number codes.
#include "LocationTypes.h"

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

const std::string& vantrel::typeText(int type) {
  using namespace vantrel;
  switch (type) {
    case LocationCodes::TEXT_EXON: return LOC_EXON;
    case LocationCodes::TEXT_INTRON: return LOC_INTRON;
    case LocationCodes::TEXT_GENE: return LOC_GENE;
    case LocationCodes::TEXT_PROMOTOR: return LOC_PROMOTOR;
    default: return LOC_EXTENDED;
  }
}

const std::string& vantrel::numCodeText(int num) {
  using namespace vantrel;
  if (num == LOCNUM_FIRST_INTRON) return FIRST_INTRON;
  if (num == LOCNUM_INNER_INTRON) return INNER_INTRON;
  return NO_LOCNUM;
}
