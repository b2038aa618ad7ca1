// Classifying a probe against one transcript row: the kernels applied to
// the row's windows and exon list, by mapping style.
#ifndef VANTREL_CLASSIFY_H
#define VANTREL_CLASSIFY_H

#include "Kernels.h"

template <int STYLE, bool OVERLAP>
inline bool Annotator::ClassifyHit(int probeStart, int probeEnd, int t, Hit& hit) const {
  const TranscriptWindows& w = ref().windows[t];
  vantrel::Location at{LocationCodes::TEXT_INTRAGENIC, LOCNUM_EMPTY};
  bool found;
  if (STYLE == STYLE_GENE) {
    found = OVERLAP ? vantrel::locateGeneOverlap(probeStart, probeEnd, w, at)
                    : vantrel::locateGene(probeStart, probeEnd, w, at);
  } else {
    const vantrel::ExonList exons{ref().exonStart.begin(), ref().exonEnd.begin(),
                                  ref().exonRows.data() + ref().exonFrom[t], ref().ExonCount(t)};
    if (STYLE == STYLE_EXON_INTRON)
      found = OVERLAP ? vantrel::locateExonIntronOverlap(probeStart, probeEnd, w, exons, at)
                      : vantrel::locateExonIntron(probeStart, probeEnd, w, exons, at);
    else
      found = OVERLAP ? vantrel::locateExonOnlyOverlap(probeStart, probeEnd, w, exons, at)
                      : vantrel::locateExonOnly(probeStart, probeEnd, w, exons, at);
  }
  hit.t = t;
  hit.type = at.type;
  hit.num = at.num;
  return found;
}

#endif
