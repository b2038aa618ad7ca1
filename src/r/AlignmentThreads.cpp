// The alignment stream on worker threads (one pool per run, Workers.h):
// stretches of whole lines read (by the workers themselves from a plain
// file, else by this thread, between rounds), scanned on the workers and
// merged in file order on this thread; and the probes' hit lists sorted on
// the workers before their rows are recorded.
#include <atomic>
#include <climits>
#include <functional>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "AlignmentRecords.h"
#include "AlignmentScan.h"
#include "ByAlignment.h"
#include "Errors.h"
#include "FileStretches.h"

using vantrel::LineReader;

using vantrel::BlockLines;
using vantrel::readLinesAt;
using vantrel::runOnWorkers;
using vantrel::runRounds;

namespace {
// A block as the workers scan it: text lines stay as they are; BAM or CRAM
// records become their SAM lines, on the worker.
void expandBlock(const LineReader&, std::string&) {}
void expandBlock(const vantrel::RecordLines& records, std::string& block) { records.Expand(block); }
}  // namespace

template <int STYLE, class Reader>
void ByAlignment::MapThreaded(Reader& reader, const AlignmentScan& scan) {
  const size_t n = static_cast<size_t>(options.threads);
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
        any = reader.AppendLines(b.text, options.threadBlock) || any;
      } else {
        // Stretches of the file for the workers to read; empty ones past
        // its end.
        b.from = std::min<uint64_t>(at, size);
        b.to = at = std::min<uint64_t>(at + options.threadBlock, size);
        any = any || b.to > b.from;
      }
    }
    return any;
  };
  auto scanBlock = [this, &scan, fd, &reader](Block& b) {
#ifndef _WIN32
    if (fd >= 0) readLinesAt(fd, b.from, b.to, b.text, b.begin, "alignment file", reader.Path());
#endif
    if (fd < 0) expandBlock(reader, b.text);
    BlockLines lines{b.text, b.begin};
    AlignmentScan::BlockSink<STYLE> sink{scan, b, options.hitRows};
    try {
      scan.ScanLines(lines, sink, nullptr);
    } catch (BlockLines::TooLong& e) {
      b.tooLong = e.line;
    } catch (BadPosition& e) {
      b.badLine = e.line;
      b.badWhat = std::move(e.what);
    }
    b.lineCount = lines.count;
  };
  DirectSink<STYLE> direct{{*this}, scan};
  double linesBefore = 0;
  auto merge = [&](std::vector<Block>& blocks) {
    for (Block& b : blocks) {
      if (!b.error.empty()) fail("%s", b.error.c_str());
      if (b.tooLong > 0)
        LineReader::FailTooLong("alignment file", reader.Path(),
                                linesBefore + static_cast<double>(b.tooLong));
      if (b.badLine > 0)
        BadPosition::Fail(reader.Path(), linesBefore + static_cast<double>(b.badLine), b.badWhat,
                          reader.Unit());
      linesBefore += static_cast<double>(b.lineCount);
      Report().AddLines(b.lines);
      for (const auto& u : b.unknown)
        u.first ? direct.UnknownProbe(u.second.data(), u.second.size())
                : direct.UnknownTranscript(u.second.data(), u.second.size());
      for (size_t k = 0; k < b.hits.size(); ++k)
        direct.Add(b.hitProbe[k], b.hits[k], options.hitRows ? b.facts[k] : HitFact{NA_INTEGER, NA_INTEGER, 0, 0, NA_INTEGER});
    }
  };
  // While the workers scan: the blocks before them go into the run's
  // stores, the next blocks are read (or marked out), and then this thread
  // makes cells of the name column.
  runRounds(
      current, previous, fill, [](const Block& b) { return !b.text.empty() || b.to > b.from; },
      scanBlock, merge, [this] { return Names().MakeCells(2048); },
      "alignment file: a worker thread failed");
}

// Reduces every probe's list of hits to its row on the worker threads, with
// the rows and their order those of ReduceLists: the lists are sorted and
// hashed (the probes cut into runs of about equal numbers of hits; the sort
// is the KeyOrder's, which reads the reference's views, never R's strings); the distinct lists are found apart, each worker keeping those
// whose hash falls to it, in probe order; the rows are numbered by their
// first probe; and each probe's row is set and each row's hits copied.
// While the workers run, this thread makes cells of the name column.
void ByAlignment::ReduceApart(const std::vector<size_t>& from, bool withFacts) {
  const size_t np = Names().Count();
  if (!distinct.Empty()) fail("result: hit lists reduced apart into a result that has rows");
  if (np > probeRow.size() || from.size() != np + 1)
    fail("result: %.0f hit lists for the result's %.0f rows", static_cast<double>(np),
         static_cast<double>(probeRow.size()));
  const size_t n = static_cast<size_t>(options.threads);
  std::vector<size_t> cut(n + 1, np);
  cut[0] = 0;
  for (size_t k = 1, i = 0; k < n; ++k) {
    const size_t want = hitStore.size() / n * k;
    while (i < np && from[i] < want) ++i;
    cut[k] = i;
  }
  // While the workers run, this thread makes cells of the name column.
  // One pool for the three rounds below.
  vantrel::WorkerPool pool(n);
  auto onWorkers = [&](const std::function<void(size_t)>& job) {
    runOnWorkers(pool, n, job, [this] { return Names().MakeCells(2048); }, "alignment hits: ",
                 "reducing hits failed");
    Rcpp::checkUserInterrupt();
  };
  auto count = [&](size_t i) { return from[i + 1] - from[i]; };
  auto part = [n](uint64_t h) { return static_cast<size_t>(((h >> 32) * n) >> 32); };

  std::vector<uint64_t> hashes(np, 0);
  // Per worker of the sort, per hash share: its probes with hits, in order.
  std::vector<std::vector<std::vector<uint32_t> > > shares(n, std::vector<std::vector<uint32_t> >(n));
  // The workers read the reference through the key order only.
  const KeyOrder& order = keyOrder;
  onWorkers([&](size_t k) {
    SortScratch scratch;
    for (size_t i = cut[k]; i < cut[k + 1]; ++i) {
      if (count(i) == 0) continue;
      order.Sort(hitStore.data() + from[i], count(i), withFacts ? factStore.data() + from[i] : nullptr,
               scratch);
      hashes[i] = vantrel::hashHits(hitStore.data() + from[i], count(i));
      shares[k][part(hashes[i])].push_back(static_cast<uint32_t>(i));
    }
  });

  // Per probe: its row within its hash's share (-1: no hits); per share: the
  // first probe of each of its rows.
  std::vector<int> local(np, -1);
  std::vector<std::vector<size_t> > firstOf(n);
  onWorkers([&](size_t k) {
    std::vector<size_t>& firsts = firstOf[k];
    // Sized for every probe of this share, so that it stays at most half full.
    size_t mine = 0, size = 1024;
    for (size_t w = 0; w < n; ++w) mine += shares[w][k].size();
    while (size < 2 * mine) size <<= 1;
    std::vector<int> slots(size, -1);
    const size_t mask = size - 1;
    auto same = [&](size_t a, size_t b) {
      return count(a) == count(b) &&
             vantrel::sameHits(hitStore.data() + from[a], hitStore.data() + from[b], count(a));
    };
    for (size_t w = 0; w < n; ++w)
      for (const uint32_t probe : shares[w][k]) {
        const size_t i = probe;
        const uint64_t h = hashes[i];
        for (size_t s = h & mask;; s = (s + 1) & mask) {
          const int r = slots[s];
          if (r < 0) {
            slots[s] = local[i] = static_cast<int>(firsts.size());
            firsts.push_back(i);
            break;
          }
          const size_t f = firsts[static_cast<size_t>(r)];
          if (hashes[f] == h && same(f, i)) {
            local[i] = r;
            break;
          }
        }
      }
  });

  // Rows are numbered in the order of their first probes.
  std::vector<unsigned char> isFirst(np, 0);
  for (const std::vector<size_t>& firsts : firstOf)
    for (size_t f : firsts) isFirst[f] = 1;
  std::vector<int> rowOfFirst(np, -1);
  size_t rows = 0, hits = 0;
  for (size_t i = 0; i < np; ++i) rows += isFirst[i];
  if (rows > static_cast<size_t>(INT_MAX)) fail("result: more distinct rows than the engine can hold");
  std::vector<uint64_t> rowHash;
  std::vector<size_t> rowFrom(1, 0);
  rowHash.reserve(rows);
  rowFrom.reserve(rows + 1);
  for (size_t i = 0; i < np; ++i) {
    if (!isFirst[i]) continue;
    rowOfFirst[i] = static_cast<int>(rowHash.size());
    rowHash.push_back(hashes[i]);
    hits += count(i);
    rowFrom.push_back(rowFrom.back() + count(i));
  }
  onWorkers([&](size_t k) {
    for (size_t i = cut[k]; i < cut[k + 1]; ++i)
      probeRow[i] = count(i) == 0
                        ? PROBE_NO_HITS
                        : rowOfFirst[firstOf[part(hashes[i])][static_cast<size_t>(local[i])]];
  });
  // The rows' hits are their first probes' lists, in probe order: the store
  // less the other lists, so it becomes the rows' store (moved up where a
  // list is left out; not at all when every list is distinct).
  size_t at = 0;
  for (size_t i = 0; i < np; ++i) {
    if (!isFirst[i]) continue;
    if (at != from[i]) std::memmove(hitStore.data() + at, hitStore.data() + from[i], count(i) * sizeof(Hit));
    at += count(i);
  }
  if (at != hits) fail("result: %.0f hits for rows of %.0f", static_cast<double>(at), static_cast<double>(hits));
  hitStore.resize(at);
  distinct.Adopt(std::move(hitStore), std::move(rowFrom), std::move(rowHash));
}

template void ByAlignment::MapThreaded<STYLE_EXON_INTRON>(LineReader&, const AlignmentScan&);
template void ByAlignment::MapThreaded<STYLE_GENE>(LineReader&, const AlignmentScan&);
template void ByAlignment::MapThreaded<STYLE_EXON_ONLY>(LineReader&, const AlignmentScan&);
template void ByAlignment::MapThreaded<STYLE_EXON_INTRON>(vantrel::RecordLines&, const AlignmentScan&);
template void ByAlignment::MapThreaded<STYLE_GENE>(vantrel::RecordLines&, const AlignmentScan&);
template void ByAlignment::MapThreaded<STYLE_EXON_ONLY>(vantrel::RecordLines&, const AlignmentScan&);
