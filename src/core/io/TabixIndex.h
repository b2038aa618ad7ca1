// The tabix index of a finished BGZF file, built by htslib.
#ifndef VANTREL_TABIXINDEX_H
#define VANTREL_TABIXINDEX_H

#include <string>

namespace vantrel {

// How the lines of a file are indexed: the sequence, start and end columns
// (1-based column numbers), starts 0-based when `zeroBased`, the first
// `skip` lines and "#" lines passed over.
struct TabixLayout {
  int columns[3] = {0, 0, 0};
  bool zeroBased = false;
  int skip = 0;
  int threads = 1;
};

// Writes the tabix index of the BGZF file `data` to `out`; 0, or -2 when
// it is not BGZF, or -1 with errno set.
int buildTabix(const std::string& data, const std::string& out, const TabixLayout& how);

// Writes the index of the BGZF file `path` beside it, as path.tbi (written
// under a temporary name and renamed when complete), and returns that
// name. Fails with a std::runtime_error: "`index`: cannot index PATH: WHY".
std::string indexBeside(const std::string& path, const TabixLayout& how);

}  // namespace vantrel

#endif
