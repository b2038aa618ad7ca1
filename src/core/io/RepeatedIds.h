// The IDs of a file read in chunks: which IDs each chunk repeats, over the
// whole file.
#ifndef VANTREL_REPEATEDIDS_H
#define VANTREL_REPEATEDIDS_H

#include <string>
#include <unordered_set>

namespace vantrel {

// The IDs of a file, seen over several chunks.
class RepeatedIds {
 public:
  // True when the ID repeats one seen before (in this chunk or an earlier
  // one) and was not reported so yet.
  bool FirstRepeat(const std::string& id) {
    return !seen_.insert(id).second && repeated_.insert(id).second;
  }

 private:
  std::unordered_set<std::string> seen_, repeated_;
};

}  // namespace vantrel

#endif
