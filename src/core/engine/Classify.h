// Classifying a probe against one transcript row: the kernels applied to
// the row's windows and exon list, by mapping style.
#ifndef VANTREL_CLASSIFY_H
#define VANTREL_CLASSIFY_H

#include "Hits.h"
#include "Kernels.h"
#include "LocationTypes.h"
#include "MappingStyles.h"
#include "Reference.h"

namespace vantrel {
// Classifies the probe (probeStart, probeEnd) against transcript row t by
// the rule of mapping style STYLE into `hit`, by the end-point rule or
// (OVERLAP) the overlap rule; false when nothing is found.
template <int STYLE, bool OVERLAP>
inline bool classifyHit(const Reference& ref, int probeStart, int probeEnd, int t, Hit& hit) {
  const TranscriptWindows& w = ref.windows[t];
  Location at{LocationCodes::TEXT_INTRAGENIC, LOCNUM_EMPTY};
  bool found;
  if (STYLE == STYLE_GENE) {
    found = OVERLAP ? locateGeneOverlap(probeStart, probeEnd, w, at)
                    : locateGene(probeStart, probeEnd, w, at);
  } else {
    const ExonList exons{ref.exonStart.begin(), ref.exonEnd.begin(),
                         ref.exonRows.data() + ref.exonFrom[t], ref.ExonCount(t)};
    if (STYLE == STYLE_EXON_INTRON)
      found = OVERLAP ? locateExonIntronOverlap(probeStart, probeEnd, w, exons, at)
                      : locateExonIntron(probeStart, probeEnd, w, exons, at);
    else
      found = OVERLAP ? locateExonOnlyOverlap(probeStart, probeEnd, w, exons, at)
                      : locateExonOnly(probeStart, probeEnd, w, exons, at);
  }
  hit.t = t;
  hit.type = at.type;
  hit.num = at.num;
  return found;
}
}  // namespace vantrel

#endif
