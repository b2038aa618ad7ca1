// The alignment variant: its input, the streamed alignment file and its
// driver.
#include "ByAlignment.h"

#include "AlignmentRecords.h"
#include "AlignmentScan.h"
#include "LineReader.h"
#include "Driver.h"
#include "ProbeFasta.h"
#include "TextShape.h"

#include <type_traits>

using vantrel::LineReader;
using vantrel::readInt;

void ByAlignment::SetInput(SEXP input) {
  Rcpp::List in(input);
  if (in.size() < 2)
    fail("alignment input: a list of two elements (texts, numbers) is needed; it has %d",
         static_cast<int>(in.size()));
  // Element 1: probe file, alignment file, (unused), field separators,
  // (unused); element 2: six numbers and a seventh that nothing reads.
  Rcpp::CharacterVector texts(in[0]);
  if (texts.size() < 5)
    fail("alignment input: element 1 must hold five texts (probe file, alignment file, unused, field separators, unused); it holds %d",
         static_cast<int>(texts.size()));
  static const int usedText[3] = {0, 1, 3};
  static const char* const textName[3] = {"probe file", "alignment file", "field separators"};
  for (int k = 0; k < 3; ++k)
    if (STRING_ELT(texts, usedText[k]) == NA_STRING)
      fail("alignment input: text %d (%s) is NA", usedText[k] + 1, textName[k]);
  const std::string probeFile = vantrel::charText(STRING_ELT(texts, 0));
  alignmentFile = vantrel::charText(STRING_ELT(texts, 1));
  fieldSeparators = vantrel::charText(STRING_ELT(texts, 3));

  Rcpp::NumericVector numbers(in[1]);
  if (numbers.size() < 6)
    fail("alignment input: element 2 must hold seven numbers (the seventh unused); it holds %d",
         static_cast<int>(numbers.size()));
  int values[6];
  for (int k = 0; k < 6; ++k) {
    const double v = numbers[k];
    if (std::isnan(v)) fail("alignment input: number %d is NA", k + 1);
    if (!std::isfinite(v)) fail("alignment input: number %d is not finite", k + 1);
    if (!(v > -2147483649.0 && v < 2147483648.0))
      fail("alignment input: number %d is outside the integer range", k + 1);
    values[k] = static_cast<int>(v);
    if (k < 4 && values[k] < 0) fail("alignment input: field number %d is negative", k + 1);
  }
  filterColumn = values[0];
  probeColumn = values[1];
  transcriptColumn = values[2];
  positionColumn = values[3];
  filterLimit = values[4];
  positionOffset = values[5];

  // Any transcript can be named by an alignment line.
  const size_t nLists = ref().exonFrom.empty() ? 0 : ref().exonFrom.size() - 1;
  if (nLists < static_cast<size_t>(ref().txStart.size()))
    fail("exon lists: %.0f elements for %.0f transcripts; every transcript needs one",
         static_cast<double>(nLists), static_cast<double>(ref().txStart.size()));

  std::string probeHead;
  const int probeCount = vantrel::readProbeFasta(probeFile, probeIndex, Names().ToFill(),
                                       options.probeLength < 0 || options.hitRows ? &sequenceLength : nullptr,
                                       options.threads, options.threadBlock, &probeHead);
  SetProbeCount(probeCount);
  if (probeCount == 0 && !options.checkFormat.empty()) CheckNoProbes(probeFile, probeHead);
}

// A probe file without header lines fails the run, said with what it looks
// like (an alignment file in its place is the likely mistake); an empty
// one holds no probes.
void ByAlignment::CheckNoProbes(const std::string& probeFile, const std::string& head) const {
  if (vantrel::blankText(head)) return;
  const std::string looks = vantrel::describeText(head);
  const bool alignmentLike = looks.find("SAM") != std::string::npos ||
                             looks.find("tab-separated") != std::string::npos;
  fail("`probes`: probe sequence file '%s' has no FASTA header lines ('>'); %s%s", probeFile.c_str(),
       looks.c_str(), alignmentLike ? ": are the probe and alignment files swapped?" : "");
}

// The layout reads SAM's own columns: QNAME, RNAME and 1-based POS,
// tab-separated.
bool ByAlignment::ReadsSamColumns() const {
  return fieldSeparators == "\t" && probeColumn == 0 && transcriptColumn == 2 && positionColumn == 3 &&
         positionOffset == 1;
}

// SAM lines read with a layout that does not read SAM's columns (bowtie's
// positions count from 0, BLAST's transcript is field 2): every hit would
// be placed wrongly or lost, so the run stops.
void ByAlignment::CheckLayout(std::string_view head) const {
  if (options.checkFormat.empty() || !options.checkLayout || ReadsSamColumns()) return;
  const vantrel::TextShape shape = vantrel::textShape(head);
  if (!shape.Sam()) return;
  const std::string what = !shape.samHeader.empty()
                               ? "header line " + shape.samHeader
                               : std::string("records of 11 or more tab-separated fields, a CIGAR in field 6");
  fail("`alignments`: alignment file '%s' looks like SAM (%s), which `format` \"%s\" does not read "
       "(SAM's probe, transcript and 1-based position are fields 1, 3 and 4): use `format` \"sam\"",
       alignmentFile.c_str(), what.c_str(), options.checkFormat.c_str());
}

void ByAlignment::ReleaseInput() {
  probeIndex = NameShards();
  std::vector<Hit>().swap(hitStore);
  std::vector<HitRun>().swap(hitRuns);
  std::vector<HitFact>().swap(factStore);
  std::vector<int>().swap(sequenceLength);
}

std::vector<size_t> ByAlignment::HitsByProbe() {
  const size_t np = Names().Count();
  std::vector<size_t> from(np + 1, 0);
  bool inOrder = true;
  for (size_t k = 0; k < hitRuns.size(); ++k) {
    const HitRun& r = hitRuns[k];
    if (r.probe < 0 || static_cast<size_t>(r.probe) >= np)
      fail("alignment hits: probe %d is outside the %.0f probes", r.probe, static_cast<double>(np));
    from[r.probe + 1] += static_cast<size_t>(r.count);
    if (k > 0 && r.probe <= hitRuns[k - 1].probe) inOrder = false;
  }
  for (size_t i = 0; i < np; ++i) from[i + 1] += from[i];
  if (from[np] != hitStore.size())
    fail("alignment hits: runs of %.0f hits for %.0f hits", static_cast<double>(from[np]),
         static_cast<double>(hitStore.size()));
  // An aligner that writes the probes in file order leaves nothing to move.
  if (!inOrder) {
    std::vector<Hit> sorted(hitStore.size());
    std::vector<HitFact> facts(factStore.size());
    const bool withFacts = factStore.size() == hitStore.size();
    std::vector<size_t> at(from.begin(), from.end() - 1);
    size_t pos = 0;
    for (const HitRun& r : hitRuns) {
      std::copy(hitStore.begin() + pos, hitStore.begin() + pos + r.count, sorted.begin() + at[r.probe]);
      if (withFacts)
        std::copy(factStore.begin() + pos, factStore.begin() + pos + r.count, facts.begin() + at[r.probe]);
      at[r.probe] += static_cast<size_t>(r.count);
      pos += static_cast<size_t>(r.count);
    }
    hitStore.swap(sorted);
    factStore.swap(facts);
  }
  std::vector<HitRun>().swap(hitRuns);
  return from;
}

// Opens the alignment file and calls use(reader) with the reader of its
// lines: text lines (LineReader) or, for a BAM or CRAM file (told from its
// first bytes), the SAM lines of its records (vantrel::RecordLines).
AlignmentScan ByAlignment::Scan() const {
  AlignmentLayout layout;
  layout.fieldSeparators = fieldSeparators;
  layout.filterColumn = filterColumn;
  layout.probeColumn = probeColumn;
  layout.transcriptColumn = transcriptColumn;
  layout.positionColumn = positionColumn;
  layout.filterLimit = filterLimit;
  layout.positionOffset = positionOffset;
  return AlignmentScan(ref(), options, layout, probeIndex, Names().Texts(), sequenceLength);
}

template <class Use>
void ByAlignment::WithLines(const AlignmentScan& scan, const Use& use) {
  vantrel::AlignmentSource source(alignmentFile, "alignment file");
  if (!source.Records()) {
    if (source.stream) {
      // The reader takes the stream over (and closes it, also on failure).
      hFILE* stream = source.stream;
      source.stream = nullptr;
      LineReader reader(stream, alignmentFile, "alignment file");
      CheckLayout(reader.Ahead());
      use(reader);
    } else {
      LineReader reader(alignmentFile, "alignment file");
      CheckLayout(reader.Ahead());
      use(reader);
    }
    return;
  }
  // The records are read as SAM lines: only a layout of SAM's own columns
  // (QNAME, RNAME, POS, tab-separated) reads them as they are.
  if (fieldSeparators != "\t" || probeColumn != 0 || transcriptColumn != 2 ||
      positionColumn != 3 || positionOffset != 1)
    fail("alignment file '%s' is a %s file, whose records are SAM records: read it with a SAM "
         "layout (probe field 1, transcript field 3, position field 4, offset 1, tab-separated)",
         alignmentFile.c_str(), source.KindName());
  vantrel::RecordColumns columns;
  columns.most = scan.MostFields();
  columns.reference = options.reference;
  auto want = [&](int k) {
    if (k >= 0 && k < 11) columns.column[k] = true;
  };
  want(filterColumn);
  want(probeColumn);
  want(transcriptColumn);
  want(positionColumn);
  want(options.samFlagField);
  if (options.hitRows) {
    if (options.strandMode != RunOptions::STRAND_NONE) want(options.strandField);
    if (options.strandMode == RunOptions::STRAND_ORDER) want(options.strandField2);
    if (options.mismatchMode == RunOptions::MISMATCH_COUNT ||
        options.mismatchMode == RunOptions::MISMATCH_DESCRIPTORS)
      want(options.mismatchField);
    if (options.mismatchMode == RunOptions::MISMATCH_TAG)
      for (int k = std::max(options.mismatchField, 0); k < 11; ++k) want(k);
    want(options.cigarField);
  }
  vantrel::RecordLines reader(source, columns, options.threads, "alignment file");
  use(reader);
}

template <class Reader, class Sink>
void ByAlignment::ScanFile(Reader& reader, Sink& sink, const AlignmentScan& scan) const {
  try {
    scan.ScanLines(reader, sink, [] { Rcpp::checkUserInterrupt(); });
  } catch (BadPosition& e) {
    BadPosition::Fail(reader.Path(), static_cast<double>(e.line), e.what, reader.Unit());
  }
}

void ByAlignment::EachAlignment(const LinePlace& place) {
  const AlignmentScan scan = Scan();
  WithLines(scan, [&](auto& reader) {
    LineSink sink{{*this}, place};
    ScanFile(reader, sink, scan);
  });
}

// Streams the alignment file once, on this thread or on worker threads,
// then reduces every probe, in probe order.
template <int STYLE>
void ByAlignment::MapAlignments() {
  const AlignmentScan scan = Scan();
  hitStore.clear();
  hitRuns.clear();
  factStore.clear();
  WithLines(scan, [&](auto& reader) { StreamAlignments<STYLE>(reader, scan); });
  if (STYLE == STYLE_EXON_INTRON && options.verbose) Rprintf("MappingToResult()\n");
  ReduceProbes();
}

template <int STYLE, class Reader>
void ByAlignment::StreamAlignments(Reader& reader, const AlignmentScan& scan) {
  // Room for a hit per line of 64 bytes or more (aligner lines are longer;
  // a BAM record takes about 8 compressed bytes), so that the store does
  // not move as it grows; pages never written cost nothing.
  const size_t perHit = std::is_same<Reader, LineReader>::value ? 64 : 8;
  hitStore.reserve(std::min<size_t>(reader.Size() / perHit, size_t(1) << 26));
  if (options.hitRows) factStore.reserve(hitStore.capacity());
  hitRuns.reserve(Names().Count() + 1);

  if (options.threads > 1) {
    MapThreaded<STYLE>(reader, scan);
  } else {
    DirectSink<STYLE> sink{{*this}, scan};
    ScanFile(reader, sink, scan);
  }
}

// Reduces every probe's hits to its row, in probe order.
void ByAlignment::ReduceProbes() {
  const std::vector<size_t> from = HitsByProbe();
  const size_t np = Names().Count();
  // Many lists are reduced on the worker threads, into a run with no rows
  // yet; else on this thread, in probe order.
  const bool sortApart = options.threads > 1 && hitStore.size() >= 4096 && distinct.Empty();
  if (!sortApart) {
    size_t withHits = 0;
    for (size_t i = 0; i < np; ++i) withHits += from[i + 1] > from[i];
    distinct.Reserve(withHits, hitStore.size());
  }
  // Sorting many hits compares many gene ids: as ranks, they cost no text
  // reads.
  if (hitStore.size() >= ref().TranscriptCount() || sortApart) keyOrder = KeyOrder::Ranked(ref());
  const bool withFacts = options.hitRows && factStore.size() == hitStore.size();
  // The lists are not read again, so each is reduced in place; the facts
  // follow their hits into key order.
  if (sortApart)
    ReduceApart(from, withFacts);
  else
    ReduceLists(hitStore.data(), from, withFacts ? factStore.data() : nullptr, false);
  std::vector<Hit>().swap(hitStore);
  if (options.hitRows) KeepHitFacts(withFacts ? std::move(factStore) : std::vector<HitFact>(), from);
}

void ByAlignment::GetMapping_INTRONEXON() { MapAlignments<STYLE_EXON_INTRON>(); }
void ByAlignment::GetMapping_NO_INTRONEXON() { MapAlignments<STYLE_GENE>(); }
void ByAlignment::GetMapping_EXON_NO_INTRON() { MapAlignments<STYLE_EXON_ONLY>(); }

void ByAlignment::MapRecords() { RunRecordStyle(*this); }

SEXP annotateByAlignment(const RunArgs& args) {
  return Drive<ByAlignment>(args);
}
