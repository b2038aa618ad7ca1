// The rules every probe line and probe name follows, whichever reader it
// comes through: a line holds at most kMaxProbeLine bytes, IDs and
// chromosome names are UTF-8, and an ID does not hold the separator that
// joins the values of a result cell. R-free.
#ifndef VANTREL_PROBERULES_H
#define VANTREL_PROBERULES_H

#include <cstddef>
#include <string>

#include <htslib/bgzf.h>
#include <htslib/kstring.h>

namespace vantrel {

// The longest probe line, without its line ending: 1 MiB.
constexpr size_t kMaxProbeLine = size_t(1) << 20;

// Where the first byte lies that starts no valid UTF-8 sequence (overlong
// forms, surrogates and code points past U+10FFFF are not valid), or npos.
size_t invalidUtf8At(const char* p, size_t n);

// The text as R shows a string value: in double quotes, at most 60 bytes,
// bytes that are not UTF-8 as \xNN.
std::string shownText(const char* p, size_t n);

// The message for a line longer than kMaxProbeLine: "line N of FILE is ...".
std::string tooLongText(double line, const std::string& shown);

// The next line of `fp` into `str` as bgzf_getline() reads it (a carriage
// return before the line feed dropped), but no longer than `most` bytes:
// the line's length; -1 at the end of the input; -2 when the input cannot
// be read; -4 when the line is longer than `most`, whose bytes are then
// left partly read.
int readLineUpTo(BGZF* fp, kstring_t* str, size_t most);

}  // namespace vantrel

#endif  // VANTREL_PROBERULES_H
