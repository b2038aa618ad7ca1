// The exact background of a location tally and of best rows: for probes of
// given lengths placed at every start of a group's chromosome, how many
// starts give each location type or best-row class (Background.cpp, where
// the sweeps are described). Plain C++ over the core reference; the
// entries that read R's arguments and make the matrices are in
// BackgroundR.cpp.
#ifndef VANTREL_BACKGROUND_H
#define VANTREL_BACKGROUND_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CodingContext.h"
#include "Interrupts.h"
#include "LocationTypes.h"
#include "Reference.h"

namespace vantrel {

// What the sweeps ask of the thread that runs them: Check() between steps
// of a sweep on that thread, and the running of parts on worker threads.
class BackgroundHost : public Interrupts {
 public:
  // Runs work(w, p) for every part p < parts on `workers` worker threads
  // (w the worker), parts taken in turn, and returns once every worker is
  // joined. To end the sweep early (an interrupt) the host sets `stop`,
  // which the workers look at between steps, and throws once they are
  // joined; an error of a part is raised the same way.
  virtual void RunParts(size_t parts, size_t workers, std::atomic<bool>& stop,
                        const std::function<void(size_t, size_t)>& work) = 0;
};

// A matrix of counts, one row per probe length, its columns one after the
// other (as R lays out a matrix).
struct CountMatrix {
  double* v;
  size_t rows;
  double& operator()(size_t l, size_t c) const { return v[l + c * rows]; }
};

// The location tally's background: counts (lengths x the location types in
// the report order, zero to begin with) of the starts on each of `groups`
// (chromosomes of `sizes` bases, from 1 to 2^31 - 2) that give each type,
// for probes of each of `lengths` (at least 1 each); the reference's
// windows clamped, its group indexes built. threads: the workers of the
// all-lengths sweep; method: 0 the cheaper way, 1 a pass per length, 2 the
// all-lengths sweep (for lengths up to 262,144).
void backgroundCounts(const Reference& ref, int style, bool overlap,
                      const std::vector<std::string>& groups, const std::vector<double>& sizes,
                      const std::vector<int>& lengths, int threads, int method,
                      const CountMatrix& counts, BackgroundHost& host);

// The sweep's boundaries of group `group` by `style`: the sorted distinct
// window, transcript and exon boundaries of its transcripts, into b; false
// (b untouched) for a group without transcripts.
bool groupBoundariesOf(const Reference& ref, const std::string& group, int style,
                       std::vector<int64_t>& b);

// How a probe's hits give its best-row class. Ranks are 1-based classes of
// the priority; the last class, "intragenic", is that of a probe nothing
// ranks.
struct BestRules {
  int classes = 0;
  // By report order: a class, NA_INT (not ranked), 0 by the coding part,
  // -1 by the promoter bin, -2 by the flank side.
  int typeRank[kLocationTypeCount];
  std::vector<int> regionRank;   // per tx_region code 1..7, then one for NA
  std::vector<int> sideRank;     // per flank_side code 1..2, then one for NA
  std::vector<int64_t> binEdges;
  std::vector<int> binRank;      // one per edge, then one past the last edge
  std::vector<int> setRank;      // per region set that counts
  // Filled by bestBackgroundCounts: per transcript row its first and last
  // base and strand, and the coding context.
  std::vector<int> txFirst, txLast;
  std::vector<char> txPlus;
  const CodingContext* context = nullptr;
};

// A region set that counts: its regions [start, end) by chromosome, each
// with its strand code (0 "*", 1 "+", 2 "-").
struct CountedSet {
  std::unordered_map<std::string, std::vector<int>> byChr;
  std::vector<int> start, end, strand;
};

// A group to place probes in: its name in the reference, its chromosome
// (region sets are matched by it), the probes' strand code and the
// chromosome's length (from 1 to 2^31 - 2).
struct BestGroupPlace {
  std::string name, chr;
  int strand = 0;
  int64_t size = 0;
};

// The best rows' background: counts (lengths x classes, zero to begin
// with) of the starts whose probe gets each class, summed over `groups`.
// `rules` as checked by the caller (its transcript columns and context
// filled here); `coding` the tables of the location run's coding context
// `context`, which covers the reference's transcript and exon rows; `sets`
// one per rules.setRank. The reference, style, overlap, lengths, threads
// and method as backgroundCounts takes them.
void bestBackgroundCounts(const Reference& ref, int style, bool overlap, BestRules& rules,
                          const CodingTables& coding, const CodingContext& context,
                          const std::vector<CountedSet>& sets,
                          const std::vector<BestGroupPlace>& groups,
                          const std::vector<int64_t>& lengths, int threads, int method,
                          const CountMatrix& counts, BackgroundHost& host);

}  // namespace vantrel

#endif  // VANTREL_BACKGROUND_H
