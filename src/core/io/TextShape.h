// What the first lines of an input file look like: for the messages that
// tell a user a file was given in the wrong place or read with the wrong
// layout.
#ifndef VANTREL_TEXTSHAPE_H
#define VANTREL_TEXTSHAPE_H

#include <string>
#include <string_view>

namespace vantrel {

// The shape of the first lines of a text (up to `maxLines` non-empty ones).
struct TextShape {
  std::string samHeader;   // the first SAM header tag met ("@HD", "@SQ", ...), or empty
  bool samRecord = false;  // the first other line is a SAM record: 11 or more tab-separated
                           // fields, FLAG and POS whole numbers, a CIGAR (or "*") in field 6
  bool Sam() const { return samRecord || !samHeader.empty(); }
};
TextShape textShape(std::string_view head, size_t maxLines = 8);

// True when the text holds nothing but white space.
bool blankText(std::string_view head);

// A few words on what the text looks like, for a message: "it looks like a
// SAM file (header line @HD)", "it is empty", "its first line is '...'".
std::string describeText(std::string_view head);

}  // namespace vantrel

#endif
