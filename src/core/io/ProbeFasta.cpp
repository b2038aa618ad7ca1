// The probe FASTA reader: registers the probe named by each header line,
// reading the file on this thread or, for a large plain file, in stretches
// on worker threads.
#include "ProbeFasta.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "CoreError.h"
#include "FileStretches.h"
#include "LineReader.h"
#include "ProbeRules.h"

namespace vantrel {

namespace {
const char* const kWhat = "probe sequence file";

// The bases a sequence line adds: white space and "\r" are not counted.
int64_t basesOf(const char* line, size_t n) {
  int64_t b = 0;
  for (size_t k = 0; k < n; ++k) b += !(line[k] == ' ' || line[k] == '\t' || line[k] == '\r');
  return b;
}

int capInt(int64_t n) { return static_cast<int>(std::min<int64_t>(n, INT_MAX)); }

// The faults of a probe name: none, a NUL byte, bytes that are not UTF-8.
enum NameFault { NAME_OK = 0, NAME_NUL = 1, NAME_NOT_UTF8 = 2 };

// The name of a header line (after ">", up to the first space) and its
// fault.
int headerName(const char* line, size_t length, size_t& n) {
  const char* space = length > 1 ? static_cast<const char*>(std::memchr(line + 1, ' ', length - 1)) : nullptr;
  n = static_cast<size_t>((space ? space : line + length) - (line + 1));
  if (std::memchr(line + 1, '\0', n) != nullptr) return NAME_NUL;
  if (invalidUtf8At(line + 1, n) != std::string::npos) return NAME_NOT_UTF8;
  return NAME_OK;
}

[[noreturn]] void failName(int fault, const std::string& file, double line, const std::string& name) {
  if (fault == NAME_NUL)
    fail("%s '%s': line %.0f: the probe name holds a NUL byte", kWhat, file.c_str(), line);
  fail("%s '%s': line %.0f: the probe name is not valid UTF-8: %s; probe names must be UTF-8 text",
       kWhat, file.c_str(), line, shownText(name.data(), name.size()).c_str());
}

// Numbers the headers in file order: a name seen before keeps its first
// number (and its sequence); the bases of a header's lines go to its probe.
struct Registrar {
  NameShards& index;
  NameList& names;
  std::vector<int>* lengths;
  const std::string& file;
  int counter = 0;
  int current = -1;  // the probe of the last header; -1 for a repeated name
  void Add(const char* p, size_t n, uint64_t h, int64_t bases) {
    current = -1;
    if (counter == INT_MAX) {
      if (index.Find(p, n, h) >= 0) return;
      fail("%s '%s': too many probes", kWhat, file.c_str());
    }
    if (index.Insert(p, n, h, counter) == counter) Store(p, n, bases);
  }
  void AddBases(int64_t bases) {
    if (lengths && current >= 0 && bases > 0)
      (*lengths)[current] = capInt(static_cast<int64_t>((*lengths)[current]) + bases);
  }
  // The same as Add for a header already looked up: `repeated` when its
  // name was stored before.
  void Take(const char* p, size_t n, int64_t bases, bool repeated) {
    current = -1;
    if (!repeated) Store(p, n, bases);
  }
  // A new probe: its name, its bases so far, the next number.
  void Store(const char* p, size_t n, int64_t bases) {
    names.push_back(std::string_view(p, n));
    if (lengths) lengths->push_back(capInt(bases));
    current = counter++;
  }
};

int readOnThisThread(LineReader& reader, Registrar& reg) {
  {
    // Room for as many probes as the first block's share of header lines
    // promises, so that the tables do not grow step by step.
    const std::string_view first = reader.Ahead();
    size_t heads = !first.empty() && first[0] == '>';
    for (size_t k = 1; k < first.size(); ++k) heads += first[k] == '>' && first[k - 1] == '\n';
    const size_t size = reader.Size();
    const double share = first.empty() || size <= first.size()
                             ? 1.0
                             : static_cast<double>(size) / static_cast<double>(first.size());
    const size_t expected = static_cast<size_t>(std::min(heads * share, 16777216.0));
    reg.index.Reset(std::max<size_t>(expected, 1024));
    reg.names.reserve(expected);
  }
  // Headers are registered a batch at a time, their slots fetched while the
  // batch is gathered: the index of a million names is far larger than the
  // processor's caches. A batch's sequences are complete when it is.
  struct Pending {
    size_t at, length;
    uint64_t hash;
    int64_t bases;
  };
  const size_t batchSize = 16;
  std::vector<Pending> batch;
  batch.reserve(batchSize);
  std::string batchText;
  auto flush = [&]() {
    for (const Pending& p : batch) reg.Add(batchText.data() + p.at, p.length, p.hash, p.bases);
    batch.clear();
    batchText.clear();
  };
  const char* line;
  size_t length;
  size_t lineNo = 0;
  while (reader.Next(line, length)) {
    ++lineNo;
    if (length == 0) continue;
    if (line[0] != '>') {
      if (reg.lengths && !batch.empty())
        batch.back().bases = std::min<int64_t>(batch.back().bases + basesOf(line, length), INT_MAX);
      continue;
    }
    size_t n;
    const int fault = headerName(line, length, n);
    if (fault != NAME_OK)
      failName(fault, reg.file, static_cast<double>(lineNo), std::string(line + 1, n));
    if (batch.size() == batchSize) flush();
    const uint64_t h = hashBytes(line + 1, n);
    reg.index.PrefetchSlot(h);
    batch.push_back(Pending{batchText.size(), n, h, 0});
    batchText.append(line + 1, n);
  }
  flush();
  return reg.counter;
}

#ifndef _WIN32
// The headers of one stretch: their names and hashes, each header's bases,
// and the bases before its first header (they belong to the header before
// the stretch). Kept until every stretch is read.
struct Found {
  std::string names;
  std::vector<size_t> ends;
  std::vector<uint64_t> hashes;
  std::vector<int64_t> bases;
  int64_t leading = 0;
};

// One stretch of the file and what a worker found in it: its headers, its
// line count, and its first fault (line counted from the stretch's first).
struct Part {
  uint64_t from = 0, to = 0;
  std::string text;
  size_t begin = 0;
  Found headers;
  size_t lines = 0;
  size_t faultLine = 0;
  bool tooLong = false;
  int fault = 0;          // of the name at faultLine
  std::string faultName;
  std::string error;
  void Clear() {
    text.clear();
    begin = 0;
    headers = Found();
    lines = faultLine = 0;
    tooLong = false;
    fault = 0;
    faultName.clear();
  }
};

// Registers the headers found, in file order, as Registrar::Add would one
// by one. Each shard of the index is filled on a thread of its own, in file
// order, with each header's place among all headers as its number, so that
// a name already stored is a repeat; the numbers are then closed up over
// the repeats.
void registerFound(const std::vector<Found>& found, Registrar& reg) {
  std::vector<size_t> first(found.size() + 1, 0);
  for (size_t f = 0; f < found.size(); ++f) first[f + 1] = first[f] + found[f].ends.size();
  const size_t total = first.back();
  NameShards& index = reg.index;
  auto name = [&](const Found& x, size_t k, size_t& n) {
    const size_t from = k > 0 ? x.ends[k - 1] : 0;
    n = x.ends[k] - from;
    return x.names.data() + from;
  };
  if (index.Shards() == 1 || total >= static_cast<size_t>(INT_MAX)) {
    for (const Found& x : found) {
      reg.AddBases(x.leading);
      for (size_t k = 0; k < x.ends.size(); ++k) {
        size_t n;
        const char* p = name(x, k, n);
        reg.Add(p, n, x.hashes[k], x.bases[k]);
      }
    }
    return;
  }
  std::vector<unsigned char> repeated(total, 0);
  const std::string failed = std::string(kWhat) + ": a worker thread failed";
  runOnWorkers(
      index.Shards(),
      [&](size_t s) {
        NameIndex& shard = index.Shard(s);
        for (size_t f = 0; f < found.size(); ++f) {
          const Found& x = found[f];
          for (size_t k = 0; k < x.ends.size(); ++k) {
            if (index.ShardOf(x.hashes[k]) != s) continue;
            size_t n;
            const char* p = name(x, k, n);
            const int at = static_cast<int>(first[f] + k);
            if (shard.Insert(p, n, x.hashes[k], at) != at) repeated[static_cast<size_t>(at)] = 1;
          }
        }
      },
      "", failed.c_str());
  bool anyRepeated = false;
  for (unsigned char r : repeated) anyRepeated = anyRepeated || r;
  std::vector<int> number(anyRepeated ? total : 0, -1);
  for (size_t f = 0; f < found.size(); ++f) {
    const Found& x = found[f];
    reg.AddBases(x.leading);
    for (size_t k = 0; k < x.ends.size(); ++k) {
      size_t n;
      const char* p = name(x, k, n);
      const size_t at = first[f] + k;
      reg.Take(p, n, x.bases[k], repeated[at] != 0);
      if (anyRepeated && !repeated[at]) number[at] = reg.current;
    }
  }
  if (anyRepeated)
    for (size_t s = 0; s < index.Shards(); ++s)
      index.Shard(s).MapValues([&](int at) { return number[static_cast<size_t>(at)]; });
}

// An error leaves through runRounds, which keeps it in part.error.
void scanPart(int fd, Part& part, bool withLengths, const std::string& path) {
  {
    readLinesAt(fd, part.from, part.to, part.text, part.begin, kWhat, path);
    BlockLines lines{part.text, part.begin};
    Found& h = part.headers;
    const char* line;
    size_t length;
    try {
      while (lines.Next(line, length)) {
        if (length == 0) continue;
        if (line[0] != '>') {
          if (withLengths) {
            int64_t& b = h.ends.empty() ? h.leading : h.bases.back();
            b = std::min<int64_t>(b + basesOf(line, length), INT_MAX);
          }
          continue;
        }
        size_t n;
        const int fault = headerName(line, length, n);
        if (fault != NAME_OK) {
          part.faultLine = lines.count;
          part.fault = fault;
          part.faultName.assign(line + 1, n);
          break;
        }
        h.names.append(line + 1, n);
        h.ends.push_back(h.names.size());
        h.hashes.push_back(hashBytes(line + 1, n));
        h.bases.push_back(0);
      }
    } catch (BlockLines::TooLong& e) {
      part.faultLine = e.line;
      part.tooLong = true;
    }
    part.lines = lines.count;
  }
}

int readOnThreads(LineReader& reader, Registrar& reg, size_t threads, size_t stretch) {
  const uint64_t size = reader.Size();
  const int fd = open(reader.Path().c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  // Sized for the headers the first block's share promises, as on one
  // thread; the table grows if there are more.
  {
    const std::string_view first = reader.Ahead();
    size_t heads = !first.empty() && first[0] == '>';
    for (size_t k = 1; k < first.size(); ++k) heads += first[k] == '>' && first[k - 1] == '\n';
    const double share = static_cast<double>(size) / static_cast<double>(std::max<size_t>(first.size(), 1));
    const size_t expected = static_cast<size_t>(std::min(heads * share, 16777216.0));
    reg.index.Reset(std::max<size_t>(expected, 1024), threads);
    reg.names.reserve(expected);
  }
  std::vector<Part> current(threads), previous(threads);
  uint64_t at = 0;
  auto fill = [&](std::vector<Part>& parts) {
    bool any = false;
    for (Part& p : parts) {
      p.Clear();
      p.from = std::min<uint64_t>(at, size);
      p.to = at = std::min<uint64_t>(at + stretch, size);
      any = any || p.to > p.from;
    }
    return any;
  };
  // The stretches' headers in file order; the first fault met in that
  // order is the one reported.
  std::vector<Found> found;
  double linesBefore = 0;
  auto takeParts = [&](std::vector<Part>& parts) {
    for (Part& p : parts) {
      if (!p.error.empty()) fail("%s", p.error.c_str());
      found.push_back(std::move(p.headers));
      p.headers = Found();
      if (p.faultLine > 0) {
        const double line = linesBefore + static_cast<double>(p.faultLine);
        if (p.tooLong) LineReader::FailTooLong(kWhat, reader.Path(), line);
        failName(p.fault, reg.file, line, p.faultName);
      }
      linesBefore += static_cast<double>(p.lines);
    }
  };
  const bool withLengths = reg.lengths != nullptr;
  const std::string& path = reader.Path();
  // While the workers scan, the headers of the stretches before them are
  // kept.
  const std::string failed = std::string(kWhat) + ": a worker thread failed";
  runRounds(
      current, previous, fill, [](const Part& p) { return p.to > p.from; },
      [&](Part& p) { scanPart(fd, p, withLengths, path); }, takeParts, [] { return false; },
      failed.c_str());
  registerFound(found, reg);
  return reg.counter;
}
#endif
}  // namespace

int readProbeFasta(const std::string& probeFile, NameShards& probeIndex, NameList& probeNames,
                   std::vector<int>* lengths, int threads, size_t stretch, std::string* head) {
  LineReader reader(probeFile, kWhat);
  const std::string_view first = reader.Ahead();
  if (head) head->assign(first.substr(0, 4096));
  probeNames.clear();
  if (lengths) lengths->clear();
  Registrar reg{probeIndex, probeNames, lengths, probeFile};
#ifndef _WIN32
  // Worth the threads from a few stretches on.
  stretch = std::max<size_t>(stretch, 1024);
  if (threads > 1 && reader.Plain() && reader.Size() >= 2 * stretch) {
    const int n = readOnThreads(reader, reg, static_cast<size_t>(threads), stretch);
    if (n >= 0) return n;
  }
#endif
  return readOnThisThread(reader, reg);
}

}  // namespace vantrel
