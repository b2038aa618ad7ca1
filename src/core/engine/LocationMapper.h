// The location mapping over plain arrays: each probe's candidate
// transcript rows from its group's window index, classified by the mapping
// style, its hits reduced into a RowReduction's distinct rows, and (when
// asked) its nearest transcription start site. R-free: the R variant
// (ByLocation) and the file stream's workers (ChunkMapper) both drive it.
#ifndef VANTREL_LOCATIONMAPPER_H
#define VANTREL_LOCATIONMAPPER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "Classify.h"
#include "Hits.h"
#include "MappingStyles.h"
#include "NearestTss.h"
#include "Reduction.h"
#include "Reference.h"
#include "WindowIndex.h"

// What the location mapping is asked to do.
struct LocationSettings {
  int mappingStyle = -1;     // one of STYLE_*; any other maps nothing
  bool overlapRule = false;  // hits by any shared base instead of the end points
  bool nearest = false;      // note each probe's nearest TSS
  // Every transcript row of the group is a candidate, instead of those the
  // window index finds (the reference needs no group indexes then). Same
  // results, linear cost.
  bool scanAll = false;
  // Called every few thousand probes when set: the R thread checks for a
  // user interrupt there. Never set on a worker thread.
  std::function<void()> poll;
};

// The probes to map, held by the caller and read during a call only: probe
// i has the group row groupRow[i] (-1: a group the reference lacks; the
// probe is passed over) and the positions start[i], end[i].
struct LocationProbes {
  const int* groupRow = nullptr;
  const int* start = nullptr;
  const int* end = nullptr;
  int count = 0;
};

class LocationMapper {
 public:
  // Over `ref`, which must outlive the mapper and hold the groups' window
  // indexes unless scanAll is set. With the nearest TSS, reads every
  // transcript's TSS once (fails naming a row whose start or end is NA).
  LocationMapper(const Reference& ref, const LocationSettings& settings);

  const LocationSettings& Settings() const { return settings_; }

  // Each probe of a known group, in the order the mapping visits them (by
  // group row, then start; input order among equals):
  // visit(i, probeStart, probeEnd, candidates) with its candidate rows,
  // ascending (CandidateRows), once its nearest transcript is noted in
  // nearby[i] when the settings ask for it (`nearby` then holds one entry
  // per probe, none noted). A probe of an unknown group is passed over.
  template <class Fn>
  void EachProbe(const LocationProbes& probes, std::vector<NearbyTx>& nearby, const Fn& visit);
  using ProbeVisit =
      std::function<void(int row, int probeStart, int probeEnd, const std::vector<int>& candidates)>;

  // Maps the probes by mapping style STYLE and the settings' rule: each
  // probe's hits reduced to result row i of `rows`, whose rows the caller
  // has reset for probes.count probes.
  template <int STYLE>
  void MapStyle(const LocationProbes& probes, RowReduction& rows, std::vector<NearbyTx>& nearby) {
    if (settings_.overlapRule)
      MapProbes<STYLE, true>(probes, rows, nearby);
    else
      MapProbes<STYLE, false>(probes, rows, nearby);
  }
  // The same by the settings' mapping style (none for another value).
  void Map(const LocationProbes& probes, RowReduction& rows, std::vector<NearbyTx>& nearby);

 private:
  const Reference& ref_;
  const LocationSettings settings_;
  // The run's place in each group's window index.
  std::vector<WindowSweep> sweeps_;
  // A probe to map: group row in the high half of the key, start
  // (order-preserving as unsigned) in the low half.
  struct Visit {
    uint64_t key;
    int row;
    int end;
  };
  std::vector<Visit> VisitOrder(const LocationProbes& probes) const;
  static void SortVisits(std::vector<Visit>& visits);
  // Nearest TSS: per transcript row its TSS position and strand, per group
  // row the sorted sites, each built on first use.
  std::vector<int> tss_;
  std::vector<unsigned char> tssPlus_;
  std::vector<TssIndex> groupTss_;
  // Each group's index rewound, no probe of `count` noted yet.
  void PrepareTss(size_t count, std::vector<NearbyTx>& nearby);
  // Notes probe i's nearest transcript for the probe (ps, pe) of group row
  // g; probes of a group come in ascending start.
  void NoteNearest(int g, int ps, int pe, int i, std::vector<NearbyTx>& nearby);
  template <int STYLE, bool OVERLAP>
  void MapProbes(const LocationProbes& probes, RowReduction& rows, std::vector<NearbyTx>& nearby);
  // Transcript rows of group row g whose search window the probe hits,
  // ascending: the rows a full scan would give a mapping a chance (plus, for
  // a probe longer than some windows, those lying between its ends, which
  // the classification drops); every row of the group when scanAll is set.
  // Under the overlap rule: every row whose window shares a base with
  // [probeStart, probeEnd]. Probes of a group must come in ascending start.
  void CandidateRows(int g, int probeStart, int probeEnd, std::vector<int>& rows);
};

template <class Fn>
void LocationMapper::EachProbe(const LocationProbes& probes, std::vector<NearbyTx>& nearby,
                               const Fn& visit) {
  const std::vector<Visit> visits = VisitOrder(probes);
  std::vector<int> candidates;
  candidates.reserve(64);
  // One sweep per group, over the group's index in the reference.
  sweeps_.assign(ref_.groupWindows.size(), WindowSweep());
  if (settings_.nearest) PrepareTss(static_cast<size_t>(probes.count), nearby);
  for (size_t v = 0; v < visits.size(); ++v) {
    if ((v & 0xFFF) == 0 && settings_.poll) settings_.poll();
    const int g = static_cast<int>(visits[v].key >> 32), i = visits[v].row;
    const int ps = static_cast<int>(static_cast<uint32_t>(visits[v].key) ^ 0x80000000u);
    const int pe = visits[v].end;
    CandidateRows(g, ps, pe, candidates);
    if (settings_.nearest) NoteNearest(g, ps, pe, i, nearby);
    visit(i, ps, pe, candidates);
  }
}

// Each probe is classified against its candidate rows and its hits are
// reduced to its result row.
template <int STYLE, bool OVERLAP>
void LocationMapper::MapProbes(const LocationProbes& probes, RowReduction& rows,
                               std::vector<NearbyTx>& nearby) {
  std::vector<Hit> found;
  found.reserve(64);
  Hit hit;
  EachProbe(probes, nearby, [&](int i, int ps, int pe, const std::vector<int>& candidates) {
    found.clear();
    for (const int t : candidates)
      if (vantrel::classifyHit<STYLE, OVERLAP>(ref_, ps, pe, t, hit)) found.push_back(hit);
    rows.ReduceHits(found, i);
  });
}

#endif  // VANTREL_LOCATIONMAPPER_H
