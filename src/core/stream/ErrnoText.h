// The text of an errno, as the file functions' messages give it.
#ifndef VANTREL_ERRNO_TEXT_H
#define VANTREL_ERRNO_TEXT_H

#include <cstring>
#include <string>

namespace vantrel {

inline std::string errnoText(int err) {
  return err ? std::string(std::strerror(err)) : std::string("input/output error");
}

}  // namespace vantrel

#endif  // VANTREL_ERRNO_TEXT_H
