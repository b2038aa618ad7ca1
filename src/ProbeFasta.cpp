// The probe FASTA reader: registers the probe named by each header line.
#include "ProbeFasta.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Errors.h"
#include "LineReader.h"

namespace vantrel {

int readProbeFasta(const std::string& probeFile, NameIndex& probeIndex, std::vector<Probe>& probes,
                   std::vector<std::string>& probeNames, std::vector<int>* lengths) {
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
    probes.reserve(expected);
    probeNames.reserve(expected);
  }
  std::string name;
  const char* line;
  size_t length;
  size_t lineNo = 0;
  int counter = 0;
  // The probe whose sequence lines follow (-1: a repeated header's, not
  // counted).
  int current = -1;
  if (lengths) lengths->clear();
  while (reader.Next(line, length)) {
    ++lineNo;
    if (length == 0) continue;
    if (line[0] != '>') {
      if (lengths && current >= 0) {
        int64_t n = (*lengths)[current];
        for (size_t k = 0; k < length; ++k)
          n += !(line[k] == ' ' || line[k] == '\t' || line[k] == '\r');
        (*lengths)[current] = static_cast<int>(std::min<int64_t>(n, INT_MAX));
      }
      continue;
    }
    current = -1;
    const char* space = length > 1 ? static_cast<const char*>(std::memchr(line + 1, ' ', length - 1)) : nullptr;
    name.assign(line + 1, (space ? space : line + length) - (line + 1));
    if (name.find('\0') != std::string::npos)
      fail("probe sequence file '%s': line %.0f: the probe name holds a NUL byte",
           probeFile.c_str(), static_cast<double>(lineNo));
    if (counter == INT_MAX) {
      if (probeIndex.Find(name) >= 0) continue;
      fail("probe sequence file '%s': too many probes", probeFile.c_str());
    }
    // A name seen before keeps its first number.
    if (probeIndex.Insert(name, counter) != counter) continue;
    probes.push_back(Probe{name, std::vector<Mapping>()});
    probeNames.push_back(name);
    if (lengths) lengths->push_back(0);
    current = counter;
    ++counter;
  }
  return counter;
}

}  // namespace vantrel
