// What sits at a path, as the file functions check their inputs and output
// against each other (PathChecks.cpp). R-free.
#ifndef VANTREL_PATH_CHECKS_H
#define VANTREL_PATH_CHECKS_H

#include <string>

namespace vantrel {

// Whether the two paths name one existing file (the same device and
// inode, whatever links lead there), other than a character device.
bool sameFile(const std::string& a, const std::string& b);

// The kind of what sits at `path` without following a symlink: "none",
// "file", "folder", "symlink", "fifo", "device" or "other".
const char* pathKind(const std::string& path);

}  // namespace vantrel

#endif  // VANTREL_PATH_CHECKS_H
