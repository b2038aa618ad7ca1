// The mapping styles, numbered as the first option gives them.
#ifndef VANTREL_MAPPINGSTYLES_H
#define VANTREL_MAPPINGSTYLES_H

enum { STYLE_EXON_INTRON = 0, STYLE_GENE = 1, STYLE_EXON_ONLY = 2 };

// Runs the GetMapping_* operation of `styles` that `mappingStyle` selects;
// a style other than 0, 1 or 2 runs none. The one switch on the style, for
// the engine and the layers that map its way.
template <class Styles>
inline void RunStyle(Styles& styles, int mappingStyle) {
  switch (mappingStyle) {
    case STYLE_EXON_INTRON: styles.GetMapping_INTRONEXON(); break;
    case STYLE_GENE: styles.GetMapping_NO_INTRONEXON(); break;
    case STYLE_EXON_ONLY: styles.GetMapping_EXON_NO_INTRON(); break;
    default: break;
  }
}

#endif
