// Whether compressed input was read to its true end: a BGZF file ends in
// its 28-byte end-of-file block, a gzip stream in its trailer. A file cut
// short (at a block boundary, inside a block, inside a gzip member) is
// otherwise read as complete by zlib and htslib, or with its last line cut.
// The readers of every path ask here, so that all say it in one way:
// "<file> is cut short: <why>".
#ifndef VANTREL_COMPRESSEDEND_H
#define VANTREL_COMPRESSEDEND_H

#include <string>

struct BGZF;
struct hFILE;

namespace vantrel {

// What is wrong with the data read so far through `in`: nullptr when
// nothing is; else why it is cut short ("its end-of-file block is
// missing", ...). `atEnd`: the reader met the end of the data, so a gzip
// stream must be complete. `damaged` is set when the data are not cut
// short but do not inflate (a bad checksum, bytes that are no deflate
// data).
const char* bgzfFault(BGZF* in, bool atEnd, bool* damaged = nullptr);

// True when the next bytes of `f` (looked at, not taken) are the header
// of a BGZF block: a gzip member whose extra field is BGZF's "BC" field.
bool bgzfHeaderAhead(hFILE* f);

// For a regular file at `path` that is BGZF (its first gzip member says
// so): true when its last 28 bytes are not the end-of-file block. False
// for anything else (plain text, plain gzip, a pipe, a file that cannot
// be opened: its reader says so).
bool bgzfWithoutEnd(const std::string& path);

// "<name> is cut short: <why>", and the same after line `line` (from 1;
// none when 0).
std::string cutShort(const std::string& name, const char* why, double line = 0);

extern const char* const kNoEndBlock;  // "its end-of-file block is missing"

}  // namespace vantrel

#endif
