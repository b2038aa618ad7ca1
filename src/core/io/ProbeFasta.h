// The probe FASTA reader of the alignment variant.
#ifndef VANTREL_PROBEFASTA_H
#define VANTREL_PROBEFASTA_H

#include <string>
#include <vector>

#include "NameIndex.h"

namespace vantrel {
// Registers the probes of a probe FASTA file: each line that begins with
// ">" names a probe, up to the first space; the first header with a name
// wins. Fills the index (name -> probe number) and the names in
// probe-number order, and returns the number of probes. With `lengths`,
// also the sequence length of each probe (the bases on the lines after its
// first header, white space and "\r" not counted). With `threads` above 1,
// a plain file of two stretches or more is read in stretches of about
// `stretch` bytes on that many worker threads; the result is the same.
// With `head`, also the file's first bytes (up to 4 KB, decompressed), for
// messages about what the file holds.
int readProbeFasta(const std::string& probeFile, NameShards& probeIndex, NameList& probeNames,
                   std::vector<int>* lengths = nullptr, int threads = 1,
                   size_t stretch = size_t(4) << 20, std::string* head = nullptr);
}  // namespace vantrel

#endif
