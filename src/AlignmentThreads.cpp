// The alignment stream on worker threads: stretches of whole lines read
// (by the workers from a plain file, else by this thread), scanned on the
// workers and merged in file order; and the probes' hit lists sorted on
// the workers before their rows are recorded.
#include <atomic>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "AlignmentScan.h"
#include "Errors.h"
#include "FileStretches.h"

using vantrel::LineReader;

using vantrel::BlockLines;
using vantrel::JoinAll;
using vantrel::readLinesAt;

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
  // Workers done in this round: until all are, this thread makes cells of
  // the name column.
  std::atomic<size_t> finished{0};
  auto scanBlock = [this, &scan, fd, &reader, &finished](Block& b) {
    try {
#ifndef _WIN32
      if (fd >= 0) readLinesAt(fd, b.from, b.to, b.text, b.begin, "alignment file", reader.Path());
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
    finished.fetch_add(1, std::memory_order_release);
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
      finished.store(0);
      for (Block& b : current)
        if (!b.text.empty() || b.to > b.from) workers.emplace_back(scanBlock, std::ref(b));
      // While they run: the blocks before them go into the run's stores,
      // and the next blocks are read (or marked out).
      merge(previous);
      more = fill(previous);
      while (finished.load(std::memory_order_acquire) < workers.size() && MakeNameCells(2048)) {
      }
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
  std::atomic<size_t> finished{0};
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
        finished.fetch_add(1, std::memory_order_release);
      });
    while (finished.load(std::memory_order_acquire) < n && MakeNameCells(2048)) {
    }
  }
  std::vector<std::string_view>().swap(exonIdView);
  for (const std::string& e : errors)
    if (!e.empty()) fail("alignment hits: %s", e.c_str());
}

template void ByAlignment::MapThreaded<STYLE_EXON_INTRON>(LineReader&, const LineScan&);
template void ByAlignment::MapThreaded<STYLE_GENE>(LineReader&, const LineScan&);
template void ByAlignment::MapThreaded<STYLE_EXON_ONLY>(LineReader&, const LineScan&);
