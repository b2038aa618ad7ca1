// What sits at a path (PathChecks.h).

#include "PathChecks.h"

#include <sys/stat.h>

namespace vantrel {

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // A terminal or other character device read and written at once is no
  // clash; a file or a FIFO is.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino && !S_ISCHR(sa.st_mode);
}

const char* pathKind(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return "none";
  return S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" :
         S_ISLNK(st.st_mode) ? "symlink" : S_ISFIFO(st.st_mode) ? "fifo" :
         (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) ? "device" : "other";
}

}  // namespace vantrel
