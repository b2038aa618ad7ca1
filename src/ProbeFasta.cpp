// The probe FASTA reader: registers the probe named by each header line.
#include "ProbeFasta.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Errors.h"
#include "LineReader.h"

namespace vantrel {

int readProbeFasta(const std::string& probeFile, NameIndex& probeIndex, NameList& probeNames,
                   std::vector<int>* lengths) {
  LineReader reader(probeFile, "probe sequence file");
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
    probeIndex.Reset(std::max<size_t>(expected, 1024));
    probeNames.clear();
    probeNames.reserve(expected);
  }
  // Headers are registered a batch at a time: the slots of the batch's
  // names are fetched while the batch is gathered, since the index of a
  // million names is far larger than the processor's caches.
  struct Pending {
    size_t at, length;
    uint64_t hash;
    int64_t bases;
  };
  const size_t batchSize = 16;
  std::vector<Pending> batch;
  batch.reserve(batchSize);
  std::string batchText;
  int counter = 0;
  if (lengths) lengths->clear();
  auto flush = [&]() {
    for (const Pending& p : batch) {
      const char* name = batchText.data() + p.at;
      if (counter == INT_MAX) {
        if (probeIndex.Find(name, p.length, p.hash) >= 0) continue;
        fail("probe sequence file '%s': too many probes", probeFile.c_str());
      }
      // A name seen before keeps its first number (and its sequence).
      if (probeIndex.Insert(name, p.length, p.hash, counter) != counter) continue;
      probeNames.push_back(std::string_view(name, p.length));
      if (lengths) lengths->push_back(static_cast<int>(std::min<int64_t>(p.bases, INT_MAX)));
      ++counter;
    }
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
      if (lengths && !batch.empty()) {
        int64_t& n = batch.back().bases;
        for (size_t k = 0; k < length; ++k)
          n += !(line[k] == ' ' || line[k] == '\t' || line[k] == '\r');
        n = std::min<int64_t>(n, INT_MAX);
      }
      continue;
    }
    const char* space = length > 1 ? static_cast<const char*>(std::memchr(line + 1, ' ', length - 1)) : nullptr;
    const size_t n = static_cast<size_t>((space ? space : line + length) - (line + 1));
    if (std::memchr(line + 1, '\0', n) != nullptr)
      fail("probe sequence file '%s': line %.0f: the probe name holds a NUL byte",
           probeFile.c_str(), static_cast<double>(lineNo));
    if (batch.size() == batchSize) flush();
    const uint64_t h = vantrel::hashBytes(line + 1, n);
    probeIndex.PrefetchSlot(h);
    batch.push_back(Pending{batchText.size(), n, h, 0});
    batchText.append(line + 1, n);
  }
  flush();
  return counter;
}

}  // namespace vantrel
