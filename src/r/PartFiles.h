// Part files: what an output is written as beside its final name, renamed
// into place when complete. Each open one is held in a table that the
// handlers of SIGTERM and SIGHUP (and, on the command line, SIGINT) read to
// remove them before the process ends by the signal's default action.
#ifndef VANTREL_PART_FILES_H
#define VANTREL_PART_FILES_H

#include <string>

namespace vantrel {

// Holds `path` for removal on a fatal signal; the slot, or -1 when the
// table is full (the file is then only removed by the normal paths).
int holdPart(const std::string& path);
// Lets the slot go (after the file was renamed or removed); -1 is no slot.
void releasePart(int slot);

// The path a rename has to replace for `path`: the file a symlink (or a
// chain of them) leads to, existing or not; `path` itself otherwise.
std::string linkTarget(const std::string& path);

// Creates the part file of `target` in its folder (".name.part-PID-XXXXXX"),
// with the mode of the file it will replace or that of a new file; its
// descriptor, or -1 with errno set. `temp` gets its path.
int openPartBeside(const std::string& target, std::string* temp);

}  // namespace vantrel

#endif  // VANTREL_PART_FILES_H
