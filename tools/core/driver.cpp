// A small front end to the R-free core, built and run by `make core`.
//
//   driver tables FILE [gtf|gff3]
//     reads a GTF or GFF3 file through vantrel::ReadAnnotation and prints
//     the sizes of its tables;
//   driver annotate GTF BED [exon-intron|gene|exon-only]
//     annotates the BED file's probes as annotateByLocation() does with its
//     defaults (windows 2000, 10000, 10000, 10000; separators "," and ";";
//     the end-point rule) and prints the per-probe rows as tab-separated
//     text: probename, the fixed columns, the gene columns.
//   driver stream GTF BED [exon-intron|gene|exon-only]
//     annotates the BED file in one pass as annotateFile() does with its
//     defaults (one thread, per probe rows) through the core's StreamRun,
//     and prints the result file's text: the BED columns, then the
//     annotation's.
//
// The second and third are a proof that the core maps probes without R, not a second
// engine: it turns the reader's tables into the engine's as the R layer
// does (build_annotation() in R/annotation.R, engine_annotation() in
// R/coordinates.R), builds the Reference step by step as ReferenceFromR
// does, and maps the probes with the core's LocationMapper as ByLocation
// does. Exits 0 when done,
// 1 with the message when not.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "AnnotationReader.h"
#include "CoreError.h"
#include "KeyOrder.h"
#include "LineSource.h"
#include "LocationMapper.h"
#include "Reduction.h"
#include "Reference.h"
#include "RowTexts.h"
#include "StreamRun.h"

namespace {

using vantrel::AnnotationData;

std::string FormatOf(const std::string& path, const char* given) {
  if (given) return given;
  return path.find(".gff") != std::string::npos ? "gff3" : "gtf";
}

AnnotationData Read(const std::string& path, const std::string& format) {
  return vantrel::ReadAnnotation(path, format, "'" + path + "'", nullptr);
}

int PrintTables(const std::string& path, const std::string& format) {
  const AnnotationData d = Read(path, format);
  std::printf("file: %s (%s)\n", path.c_str(), format.c_str());
  std::printf("features: %lld\n", d.features);
  std::printf("sequences: %zu\n", d.chrNames.size());
  std::printf("genes: %zu\n", d.genes.id.size());
  std::printf("transcripts: %zu\n", d.transcripts.name.size());
  std::printf("exons: %zu\n", d.exons.tx.size());
  std::printf("symbols: %s, gene types: %s, coding bounds: %s, transcript types: %s\n",
              d.hasSymbol ? "yes" : "no", d.hasType ? "yes" : "no", d.hasCoding ? "yes" : "no",
              d.hasTxType ? "yes" : "no");
  const vantrel::FeatureStream::Counts& c = d.passedOver;
  std::printf("passed over: %lld comment lines, %lld after FASTA, %lld orphan exons\n", c.comments,
              c.afterFasta, c.orphanExons);
  for (const auto& t : c.types) std::printf("  %s: %lld\n", t.first.c_str(), t.second);
  if (d.widened.transcripts > 0)
    std::printf("widened: %lld transcripts, to %lld exons outside their line\n", d.widened.transcripts,
                d.widened.exons);
  return 0;
}

// The engine's tables, owned here; the Reference views them. Transcripts
// sorted by chromosome (byte order), start, end, name; exon rows by
// transcript row, then start, end; one group per chromosome; ends
// half-open (last base + 1).
struct EngineTables {
  std::vector<std::string> txName, txGene, txChr, txStrand;
  std::vector<int> txStart, txEnd;
  std::vector<std::string> exonId;
  std::vector<int> exonStart, exonEnd;
  std::vector<std::vector<int> > exonLists;  // per transcript row, 0-based exon rows
  std::vector<std::string> groupName;
  std::vector<int> groupFirst, groupLast;
  // ENTREZID, then SYMBOL and GENETYPE when the file has them.
  std::vector<std::string> geneColumnNames;
  std::vector<std::vector<std::string> > geneColumns;
};

// The engine's end of a region whose last base is `end`: NA when it does
// not fit, as R's integer sum gives.
int EngineEnd(int end) { return end == INT_MAX ? vantrel::NA_INT : end + 1; }

std::string Text(const vantrel::TextColumn& c, size_t i) {
  return c.Missing(i) ? "NA" : std::string(c[i]);
}

EngineTables MakeTables(const AnnotationData& d) {
  const AnnotationData::Transcripts& tx = d.transcripts;
  const size_t nTx = tx.name.size();
  std::vector<size_t> o(nTx);
  std::iota(o.begin(), o.end(), size_t(0));
  std::stable_sort(o.begin(), o.end(), [&](size_t a, size_t b) {
    const std::string_view ca = d.chrNames[tx.chr[a]], cb = d.chrNames[tx.chr[b]];
    if (ca != cb) return ca < cb;
    if (tx.start[a] != tx.start[b]) return tx.start[a] < tx.start[b];
    if (tx.end[a] != tx.end[b]) return tx.end[a] < tx.end[b];
    return tx.name[a] < tx.name[b];
  });
  EngineTables e;
  std::vector<int> rowOf(nTx);
  for (size_t r = 0; r < nTx; ++r) {
    const size_t k = o[r];
    rowOf[k] = static_cast<int>(r);
    e.txName.push_back(std::string(tx.name[k]));
    e.txGene.push_back(tx.gene[k] < 0 ? "NA" : std::string(d.genes.id[tx.gene[k]]));
    e.txChr.push_back(std::string(d.chrNames[tx.chr[k]]));
    e.txStrand.push_back(std::string(1, tx.strand[k]));
    e.txStart.push_back(tx.start[k]);
    e.txEnd.push_back(EngineEnd(tx.end[k]));
  }

  const AnnotationData::Exons& ex = d.exons;
  const size_t nEx = ex.tx.size();
  std::vector<size_t> eo(nEx);
  std::iota(eo.begin(), eo.end(), size_t(0));
  std::stable_sort(eo.begin(), eo.end(), [&](size_t a, size_t b) {
    const int ta = rowOf[ex.tx[a]], tb = rowOf[ex.tx[b]];
    if (ta != tb) return ta < tb;
    if (ex.start[a] != ex.start[b]) return ex.start[a] < ex.start[b];
    return ex.end[a] < ex.end[b];
  });
  e.exonLists.resize(nTx);
  for (size_t r = 0; r < nEx; ++r) {
    const size_t k = eo[r];
    const int t = rowOf[ex.tx[k]];
    e.exonLists[t].push_back(static_cast<int>(r));
    e.exonStart.push_back(ex.start[k]);
    e.exonEnd.push_back(EngineEnd(ex.end[k]));
    e.exonId.push_back(ex.id.Missing(k) ? std::string() : std::string(ex.id[k]));
  }
  // An exon without an id is "<transcript>.<n>", n counting the
  // transcript's exons from its 5' end.
  for (size_t t = 0; t < nTx; ++t) {
    const std::vector<int>& rows = e.exonLists[t];
    for (size_t j = 0; j < rows.size(); ++j) {
      if (!ex.id.Missing(eo[rows[j]])) continue;
      const size_t rank = e.txStrand[t] == "-" ? rows.size() - j : j + 1;
      e.exonId[rows[j]] = e.txName[t] + "." + std::to_string(rank);
    }
  }

  for (size_t t = 0; t < nTx; ++t) {
    if (t == 0 || e.txChr[t] != e.txChr[t - 1]) {
      e.groupName.push_back(e.txChr[t]);
      e.groupFirst.push_back(static_cast<int>(t));
      e.groupLast.push_back(static_cast<int>(t));
    } else {
      e.groupLast.back() = static_cast<int>(t);
    }
  }

  // The gene table: the transcripts' gene ids, once each, in the order of
  // the transcripts' names, with the file's gene columns.
  std::vector<size_t> byName(nTx);
  std::iota(byName.begin(), byName.end(), size_t(0));
  std::sort(byName.begin(), byName.end(), [&](size_t a, size_t b) { return tx.name[a] < tx.name[b]; });
  std::vector<char> seen(d.genes.id.size(), 0);
  std::vector<int> geneRows;
  for (const size_t k : byName) {
    const int g = tx.gene[k];
    if (g >= 0 && !seen[g]) {
      seen[g] = 1;
      geneRows.push_back(g);
    }
  }
  e.geneColumnNames.push_back("ENTREZID");
  if (d.hasSymbol) e.geneColumnNames.push_back("SYMBOL");
  if (d.hasType) e.geneColumnNames.push_back("GENETYPE");
  e.geneColumns.resize(e.geneColumnNames.size());
  for (const int g : geneRows) {
    size_t j = 0;
    e.geneColumns[j++].push_back(Text(d.genes.id, g));
    if (d.hasSymbol) e.geneColumns[j++].push_back(Text(d.genes.symbol, g));
    if (d.hasType) e.geneColumns[j++].push_back(Text(d.genes.type, g));
  }
  return e;
}

std::vector<std::string_view> Views(const std::vector<std::string>& v) {
  return std::vector<std::string_view>(v.begin(), v.end());
}

vantrel::IntSpan Span(const std::vector<int>& v) { return vantrel::IntSpan(v.data(), v.size()); }

// The Reference over the tables, in the builder's order of steps.
std::unique_ptr<Reference> MakeReference(const EngineTables& e) {
  ReferenceBuilder b;
  b.SetSettings({2000, 10000, 10000, 10000}, {",", ";"}, true);
  b.UsePrepared(Reference::PreparedKey{}, false);
  std::vector<unsigned char> plus;
  for (const std::string& s : e.txStrand) plus.push_back(s == "+");
  b.SetTranscripts(Span(e.txStart), Span(e.txEnd), Views(e.txStrand), std::move(plus));
  b.SetExons(Span(e.exonStart), Span(e.exonEnd), e.exonId.size());
  if (!b.KeptIdViews(false)) b.SetIdViews(Views(e.txGene), Views(e.exonId));
  b.CheckExonPositions();
  b.StartExonLists(e.exonLists.size());
  for (const std::vector<int>& list : e.exonLists) b.AppendExonList(list.data(), list.size());
  b.CheckExonRows();
  b.SetGroups(Views(e.groupName), Span(e.groupFirst), Span(e.groupLast));
  std::vector<std::vector<std::string_view> > columns;
  for (size_t j = 1; j < e.geneColumns.size(); ++j) columns.push_back(Views(e.geneColumns[j]));
  ReferenceNeeds needs;
  needs.clampWindows = true;
  needs.groupIndexes = true;
  return b.Finish(Views(e.geneColumns[0]),
                  std::vector<std::string>(e.geneColumnNames.begin() + 1, e.geneColumnNames.end()),
                  std::move(columns), Views(e.txName), needs);
}

struct Probe {
  std::string name, chr;
  int start, end;  // first and last base, 1-based
};

// BED lines: chromosome, 0-based start, end, name.
std::vector<Probe> ReadBed(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<Probe> probes;
  std::string line;
  long long lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Probe p;
    long long start0, end;
    if (!std::getline(fields, p.chr, '\t') || !(fields >> start0 >> end) || !(fields >> p.name) ||
        start0 < 0 || end > INT_MAX || start0 >= end)
      throw std::runtime_error(path + ", line " + std::to_string(lineNo) + ": not a BED line with a name");
    p.start = static_cast<int>(start0 + 1);
    p.end = static_cast<int>(end);
    probes.push_back(p);
  }
  return probes;
}

// The reduction of the run: its rows and distinct rows, read back here.
class Rows : public RowReduction {
 public:
  Rows(const Reference& ref, size_t n) {
    keyOrder = KeyOrder(ref);
    probeRow.assign(n, PROBE_UNSET);
  }
  int RowOf(size_t i) const { return probeRow[i]; }
  const DistinctRows& Distinct() const { return distinct; }
};

// Each probe of a chromosome the reference has mapped by the core's
// LocationMapper, its hits reduced to result row i; a probe of another
// chromosome is passed over (no row).
void MapProbes(const Reference& ref, const std::vector<Probe>& probes, int style, Rows& rows) {
  std::vector<int> groupRow, start, end;
  for (const Probe& p : probes) {
    const auto group = ref.groupIndex.find(p.chr);
    groupRow.push_back(group == ref.groupIndex.end() ? -1 : group->second);
    start.push_back(p.start);
    end.push_back(p.end);
  }
  if (probes.size() > static_cast<size_t>(INT_MAX)) throw std::runtime_error("too many probes");
  LocationSettings settings;
  settings.mappingStyle = style;
  LocationMapper mapper(ref, settings);
  LocationProbes in;
  in.groupRow = groupRow.data();
  in.start = start.data();
  in.end = end.data();
  in.count = static_cast<int>(probes.size());
  std::vector<NearbyTx> nearby;
  mapper.Map(in, rows, nearby);
}

int Annotate(const std::string& gtf, const std::string& bed, const std::string& style) {
  int code;
  if (style == "exon-intron") code = STYLE_EXON_INTRON;
  else if (style == "gene") code = STYLE_GENE;
  else if (style == "exon-only") code = STYLE_EXON_ONLY;
  else throw std::runtime_error("style must be exon-intron, gene or exon-only; it is " + style);

  const AnnotationData d = Read(gtf, FormatOf(gtf, nullptr));
  const EngineTables tables = MakeTables(d);
  const std::unique_ptr<Reference> ref = MakeReference(tables);
  const std::vector<Probe> probes = ReadBed(bed);

  Rows rows(*ref, probes.size());
  MapProbes(*ref, probes, code, rows);

  const size_t nGeneCols = ref->geneColumns.size();
  std::string out = "probename\tentrezid\ttxname\tloctype\tlocnum\tstart\tend";
  for (const std::string& name : ref->geneColumnNames) out += "\t" + name;
  out += "\n";
  // Transcript ends are reported as last bases again.
  RowTexts texts(*ref, -1);
  KeyOrder order(*ref);
  std::vector<int> runs;
  for (size_t i = 0; i < probes.size(); ++i) {
    out += probes[i].name;
    const int r = rows.RowOf(i);
    if (r < 0) {
      // No hit, or a chromosome the annotation lacks.
      out += "\tNA\tNA\tintragenic\tNA\tNA\tNA" + std::string(nGeneCols, '\t') + "\n";
      continue;
    }
    // One location per run of equal keys among the sorted hits.
    const DistinctRows& distinct = rows.Distinct();
    const Hit* hits = distinct.Hits(r);
    const size_t n = distinct.Size(r);
    runs.clear();
    for (size_t h = 0; h < n; ++h)
      if (h == 0 || order.Compare(hits[h], hits[runs.back()]) != 0) runs.push_back(static_cast<int>(h));
    const size_t cols = RowTexts::COL_FIXED + nGeneCols;
    texts.Describe(hits, n, runs.data(), runs.size(), 0, cols);
    texts.Join(0, cols);
    for (size_t c = 0; c < cols; ++c) out += "\t" + texts.Text(c);
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

// The rows of a stream run, onto stdout.
class StdoutRows : public vantrel::RowOutput {
 public:
  std::string& Buffer() override { return buffer_; }
  void Flush() override {
    Write(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void Write(const char* p, size_t n) override {
    if (n && std::fwrite(p, 1, n, stdout) != n) throw std::runtime_error("cannot write the rows");
  }

 private:
  std::string buffer_;
};

int Stream(const std::string& gtf, const std::string& bed, const std::string& style) {
  int code;
  if (style == "exon-intron") code = STYLE_EXON_INTRON;
  else if (style == "gene") code = STYLE_GENE;
  else if (style == "exon-only") code = STYLE_EXON_ONLY;
  else throw std::runtime_error("style must be exon-intron, gene or exon-only; it is " + style);

  const AnnotationData d = Read(gtf, FormatOf(gtf, nullptr));
  const EngineTables tables = MakeTables(d);
  const std::unique_ptr<Reference> ref = MakeReference(tables);
  // As annotateFile() sets the run up for a BED file (R/annotate-file.R).
  vantrel::StreamSettings set;
  set.format = 0;
  set.shown = "'" + bed + "'";
  set.chunkSize = 1e6;
  set.autoStyle = true;
  set.knownChr = tables.groupName;
  set.leadNames = {"chrom", "chromStart", "chromEnd", "name", "score", "strand", "thickStart",
                   "thickEnd", "itemRgb", "blockCount", "blockSizes", "blockStarts"};
  set.annoNames = {"probename", "entrezid", "txname", "loctype", "locnum", "start", "end"};
  set.annoNames.insert(set.annoNames.end(), ref->geneColumnNames.begin(), ref->geneColumnNames.end());
  for (std::string& name : set.leadNames)
    if (std::find(set.annoNames.begin(), set.annoNames.end(), name) != set.annoNames.end())
      name = "probe_" + name;
  set.separators = {",", ";"};
  RunOptions options;
  options.mappingStyle = code;
  options.endShift = -1;
  options.clampWindows = true;
  std::unique_ptr<vantrel::LineSource> src(vantrel::openSource(bed, set.shown, 1));
  StdoutRows out;
  vantrel::StreamRun run(src.get(), &out, set, options, nullptr, vantrel::StreamRun::Progress());
  vantrel::StreamTables none;
  run.Prepare(*ref, std::move(none));
  run.Run();
  out.Flush();
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: driver tables FILE [gtf|gff3]\n"
               "       driver annotate GTF BED [exon-intron|gene|exon-only]\n"
               "       driver stream GTF BED [exon-intron|gene|exon-only]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 2 && args.size() <= 3 && args[0] == "tables")
      return PrintTables(args[1], FormatOf(args[1], args.size() > 2 ? argv[3] : nullptr));
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "annotate")
      return Annotate(args[1], args[2], args.size() > 3 ? args[3] : "exon-intron");
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "stream")
      return Stream(args[1], args[2], args.size() > 3 ? args[3] : "exon-intron");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return Usage();
}
