// The alignment stream on worker threads: stretches of whole lines read
// (by the workers from a plain file, else by this thread), scanned on the
// workers and merged in file order; and the probes' hit lists sorted on
// the workers before their rows are recorded.
#include <cerrno>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "AlignmentScan.h"
#include "Errors.h"

using vantrel::LineReader;

namespace {
// Joins every thread of `w` when it goes out of scope, so that no worker
// outlives the data it works on, whatever leaves the scope.
struct JoinAll {
  std::vector<std::thread>& w;
  ~JoinAll() {
    for (std::thread& t : w)
      if (t.joinable()) t.join();
  }
};

// The lines of a block, as LineReader hands out the lines of a file: each
// ends at a line feed, less one carriage return before it. Counts them, and
// stops at one longer than LineReader's cap.
struct BlockLines {
  struct TooLong {
    size_t line;
  };
  const std::string& text;
  size_t pos;
  size_t count = 0;
  bool Next(const char*& line, size_t& n) {
    if (pos >= text.size()) return false;
    line = text.data() + pos;
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', text.size() - pos));
    n = lf ? static_cast<size_t>(lf - line) : text.size() - pos;
    pos += n + 1;
    ++count;
    if (n > LineReader::kMaxLine) throw TooLong{count};
    if (lf && n > 0 && line[n - 1] == '\r') --n;
    return true;
  }
};

#ifndef _WIN32
// Reads n bytes at `at`, fewer at the end of the file.
size_t readAt(int fd, char* p, size_t n, uint64_t at, const std::string& path) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = pread(fd, p + done, n - done, static_cast<off_t>(at + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0)
      throw std::runtime_error("alignment file '" + path + "': read error (errno " +
                               std::to_string(errno) + ")");
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// The lines that start in bytes [from, to) of a plain file, into `t` from
// `begin` on: the bytes from from - 1 on are read, up to the first
// line start; the last line is completed past `to` (up to the cap, beyond
// which it is left long, for BlockLines to stop at).
void readLinesAt(int fd, uint64_t from, uint64_t to, std::string& t, size_t& begin,
                 const std::string& path) {
  const uint64_t start = from > 0 ? from - 1 : 0;
  t.resize(static_cast<size_t>(to - start));
  t.resize(readAt(fd, &t[0], t.size(), start, path));
  if (from > 0) {
    // A line starts at `q` when byte q - 1 is a line feed: the first one in
    // [from - 1, to - 1) starts this block's lines.
    const size_t look = std::min<size_t>(t.size(), static_cast<size_t>(to - 1 - start));
    const char* lf = static_cast<const char*>(std::memchr(t.data(), '\n', look));
    if (lf == nullptr) {
      t.clear();
      return;
    }
    begin = static_cast<size_t>(lf - t.data()) + 1;
  }
  if (t.size() < to - start || (t.size() > begin && t.back() == '\n')) return;
  size_t last = t.size();
  while (last > begin && t[last - 1] != '\n') --last;
  uint64_t at = start + t.size();
  const size_t chunk = size_t(1) << 16;
  for (;;) {
    const size_t had = t.size();
    t.resize(had + chunk);
    const size_t got = readAt(fd, &t[had], chunk, at, path);
    t.resize(had + got);
    at += got;
    const char* lf = static_cast<const char*>(std::memchr(t.data() + had, '\n', got));
    if (lf) {
      t.resize(static_cast<size_t>(lf - t.data()) + 1);
      return;
    }
    if (got == 0 || t.size() - last > LineReader::kMaxLine) return;
  }
}
#endif
}  // namespace

template <int STYLE>
void ByAlignment::MapThreaded(LineReader& reader, const LineScan& scan) {
  const size_t n = static_cast<size_t>(threads);
  std::vector<Block> current(n), previous(n);
  // A plain file (not gzip, not a pipe) is read by the workers themselves,
  // each its own stretch of bytes; else this thread fills the blocks with
  // whole lines while the workers scan the blocks filled before.
  (void)reader.Ahead();
  const uint64_t size = reader.Size();
  int fd = -1;
#ifndef _WIN32
  if (reader.Plain() && size > 0) fd = open(reader.Path().c_str(), O_RDONLY);
#endif
  struct Closer {
    int fd;
    ~Closer() {
#ifndef _WIN32
      if (fd >= 0) close(fd);
#endif
    }
  } closer{fd};
  uint64_t at = 0;
  auto fill = [&](std::vector<Block>& blocks) {
    bool any = false;
    for (Block& b : blocks) {
      b.Clear();
      if (fd < 0) {
        any = reader.AppendLines(b.text, threadBlock) || any;
      } else {
        // Stretches of the file for the workers to read; empty ones past
        // its end.
        b.from = std::min<uint64_t>(at, size);
        b.to = at = std::min<uint64_t>(at + threadBlock, size);
        any = any || b.to > b.from;
      }
    }
    return any;
  };
  auto scanBlock = [this, &scan, fd, &reader](Block& b) {
    try {
#ifndef _WIN32
      if (fd >= 0) readLinesAt(fd, b.from, b.to, b.text, b.begin, reader.Path());
#endif
      BlockLines lines{b.text, b.begin};
      BlockSink sink{b, hitRows};
      try {
        ScanLines<STYLE>(lines, sink, scan, false);
      } catch (BlockLines::TooLong& e) {
        b.tooLong = e.line;
      }
      b.lineCount = lines.count;
    } catch (std::exception& e) {
      b.error = e.what();
    } catch (...) {
      b.error = "alignment file: a worker thread failed";
    }
  };
  DirectSink direct{*this};
  double linesBefore = 0;
  auto merge = [&](std::vector<Block>& blocks) {
    for (Block& b : blocks) {
      if (!b.error.empty()) fail("%s", b.error.c_str());
      if (b.tooLong > 0)
        LineReader::FailTooLong("alignment file", reader.Path(),
                                linesBefore + static_cast<double>(b.tooLong));
      linesBefore += static_cast<double>(b.lineCount);
      report.lines += b.lines;
      for (const auto& u : b.unknown)
        u.first ? direct.UnknownProbe(u.second.data(), u.second.size())
                : direct.UnknownTranscript(u.second.data(), u.second.size());
      for (size_t k = 0; k < b.hits.size(); ++k)
        direct.Add(b.hitProbe[k], b.hits[k], hitRows ? b.facts[k] : HitFact{NA_INTEGER, NA_INTEGER, 0});
    }
  };
  bool more = fill(current);
  while (more) {
    {
      std::vector<std::thread> workers;
      workers.reserve(n);
      // Every worker is joined before this scope is left, also when reading
      // or merging fails.
      const JoinAll joiner{workers};
      for (Block& b : current)
        if (!b.text.empty() || b.to > b.from) workers.emplace_back(scanBlock, std::ref(b));
      // While they run: the blocks before them go into the run's stores,
      // and the next blocks are read (or marked out).
      merge(previous);
      more = fill(previous);
    }
    Rcpp::checkUserInterrupt();
    current.swap(previous);
    if (!more) merge(previous);
  }
}

// Sorts every probe's list of hits on the worker threads, the probes cut
// into runs of about equal numbers of hits. The sort compares gene ranks
// (built before) and the exon ids read ahead, never R's strings.
void ByAlignment::SortHitsApart(const std::vector<size_t>& from, bool withFacts) {
  const size_t np = probeNames.size();
  ReadExonIds();
  const size_t n = static_cast<size_t>(threads);
  std::vector<size_t> cut(n + 1, np);
  cut[0] = 0;
  for (size_t k = 1, i = 0; k < n; ++k) {
    const size_t want = hitStore.size() / n * k;
    while (i < np && from[i] < want) ++i;
    cut[k] = i;
  }
  std::vector<std::string> errors(n);
  {
    std::vector<std::thread> workers;
    const JoinAll joiner{workers};
    for (size_t k = 0; k < n; ++k)
      workers.emplace_back([&, k] {
        try {
          SortScratch scratch;
          for (size_t i = cut[k]; i < cut[k + 1]; ++i)
            SortHits(hitStore.data() + from[i], from[i + 1] - from[i],
                     withFacts ? factStore.data() + from[i] : nullptr, scratch);
        } catch (std::exception& e) {
          errors[k] = e.what();
        } catch (...) {
          errors[k] = "sorting hits failed";
        }
      });
  }
  std::vector<std::string_view>().swap(exonIdView);
  for (const std::string& e : errors)
    if (!e.empty()) fail("alignment hits: %s", e.c_str());
}

template void ByAlignment::MapThreaded<STYLE_EXON_INTRON>(LineReader&, const LineScan&);
template void ByAlignment::MapThreaded<STYLE_GENE>(LineReader&, const LineScan&);
template void ByAlignment::MapThreaded<STYLE_EXON_ONLY>(LineReader&, const LineScan&);
