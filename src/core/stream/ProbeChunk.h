// A chunk of a probe file: the probes of some consecutive lines as the
// streaming path reads them, the part of them the engine maps, and their
// rows once written as text. R-free: chunks are filled on one thread and
// mapped and written on others.
#ifndef VANTREL_PROBECHUNK_H
#define VANTREL_PROBECHUNK_H

#include <cstddef>
#include <string>
#include <vector>

// One probe of a chunk: its line, ID and chromosome as offsets into the
// chunk's texts, its 1-based closed positions, its file line, its strand
// ('+', '-' or '*') and its engine slot (the index among the chunk's probes
// of a known group, or -1). start and end are where it is annotated (its
// anchor), ownStart and ownEnd its interval.
struct ChunkProbe {
  size_t lineFrom, lineLen, idFrom, idLen, chrFrom, chrLen;
  int start, end, ownStart, ownEnd;
  double line;
  int slot;
  char strand;
};

struct Chunk {
  std::string lines;  // each probe's line, as the file has it
  std::string ids;    // each probe's ID
  std::vector<ChunkProbe> probes;
  // The probes of known groups, in chunk order: their group row in the
  // reference, start and end, for the engine.
  std::vector<int> groupRow, start, end;
  void Clear() {
    lines.clear();
    ids.clear();
    probes.clear();
    groupRow.clear();
    start.clear();
    end.clear();
  }
};

#endif  // VANTREL_PROBECHUNK_H
