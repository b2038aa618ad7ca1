// The R side of annotateFile()'s one pass (StreamRun.h): the settings list
// and the R inputs read into the core's structs once on the R thread (the R
// vectors the core views kept alive while it runs), the reference built
// from R, the core run called, and the R results made; the .Call entries of
// the run and of its parts on BiocParallel workers.

#include <Rcpp.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ChunkRowsR.h"
#include "FileStreams.h"
#include "InterruptsR.h"
#include "ReferenceFromR.h"
#include "RegionCellsR.h"
#include "RunOptionsR.h"
#include "StreamRun.h"

namespace {

// The run's settings, read from R's list by name in the order the run
// uses them.
vantrel::StreamSettings settingsFromR(SEXP settings) {
  Rcpp::List set(settings);
  vantrel::StreamSettings s;
  s.format = Rcpp::as<int>(set["format"]);
  s.shown = Rcpp::as<std::string>(set["shown"]);
  s.strandSpecific = Rcpp::as<bool>(set["strandSpecific"]);
  s.index = Rcpp::as<bool>(set["index"]);
  if (set.containsElementNamed("cellSeparator")) s.cellSeparator = Rcpp::as<std::string>(set["cellSeparator"]);
  s.chunkSize = Rcpp::as<double>(set["chunkSize"]);
  s.progress = Rcpp::as<bool>(set["progress"]);
  s.autoStyle = Rcpp::as<bool>(set["autoStyle"]);
  s.threads = Rcpp::as<int>(set["threads"]);
  s.knownChr = Rcpp::as<std::vector<std::string> >(set["knownChr"]);
  s.leadNames = Rcpp::as<std::vector<std::string> >(set["leadNames"]);
  s.annoNames = Rcpp::as<std::vector<std::string> >(set["annoNames"]);
  if (set.containsElementNamed("tableSeparator")) {
    s.hasTableSeparator = true;
    s.tableSeparator = Rcpp::as<int>(set["tableSeparator"]);
  }
  if (set.containsElementNamed("anchor")) {
    s.hasAnchor = true;
    s.anchor = Rcpp::as<int>(set["anchor"]);
    s.peakField = Rcpp::as<int>(set["peakField"]);
  }
  s.codingCell = set.containsElementNamed("codingCell") && Rcpp::as<bool>(set["codingCell"]);
  s.separators = Rcpp::as<std::vector<std::string> >(set["separators"]);
  return s;
}

// A list element by name, NULL when there is none.
SEXP settingOf(SEXP settings, const char* name) {
  Rcpp::List set(settings);
  return set.containsElementNamed(name) ? static_cast<SEXP>(set[name]) : R_NilValue;
}

void showProgress(const std::string& text) { REprintf("%s", text.c_str()); }

// The run's rows into an output sink (FileStreams.h).
class SinkOutput : public vantrel::RowOutput {
 public:
  explicit SinkOutput(vantrel::OutputSink* sink) : sink_(sink) {}
  std::string& Buffer() override { return sink_->buffer; }
  void Flush() override { sink_->flush(); }
  void Write(const char* p, size_t n) override { sink_->write(p, n); }

 private:
  vantrel::OutputSink* sink_;
};

// A run held by R: its interrupt check and output, the reference it reads
// (built from R, when it maps), the core run.
struct RunR {
  vantrel::RInterrupts interrupts;
  std::unique_ptr<SinkOutput> output;
  std::shared_ptr<const ReferenceFromR> reference;
  std::unique_ptr<vantrel::StreamRun> run;

  RunR(vantrel::LineSource* src, vantrel::OutputSink* sink, SEXP settings, SEXP options) {
    const vantrel::StreamSettings set = settingsFromR(settings);
    const RunOptions opts = parseRunOptions(options);
    separators_ = set.separators;
    if (sink) output.reset(new SinkOutput(sink));
    run.reset(new vantrel::StreamRun(src, output.get(), set, opts, &interrupts,
                                     set.progress ? vantrel::StreamRun::Progress(showProgress)
                                                  : vantrel::StreamRun::Progress()));
    options_ = opts;
  }
  // Builds the reference once and the run's mappers and rows over it, with
  // the per-hit columns' look-ups from `hitColumns` (NULL: none) and the
  // settings' region sets and best-row rule.
  void Prepare(const ReferenceArgs& args, SEXP settings, SEXP hitColumns) {
    if (options_.verbose) Rprintf("Get Data\n");
    ReferenceNeeds needs;
    needs.groupIndexes = true;
    needs.clampWindows = options_.clampWindows;
    reference = std::make_shared<const ReferenceFromR>(args, needs);
    if (separators_.size() != 2) Rcpp::stop("internal error: the separators must be two texts");
    vantrel::StreamTables tables;
    tables.hitColumns = hitColumnCellsFromR(hitColumns);
    tables.regions = regionCellsFromR(settingOf(settings, "regionSets"), options_.overlapRule, separators_[1]);
    const SEXP rule = settingOf(settings, "bestRule");
    if (!Rf_isNull(rule)) tables.bestRule.reset(new BestRule(bestRuleFromR(rule)));
    run->Prepare(reference->core(), std::move(tables));
  }
  void HoldPrefix(SEXP prefix) {
    const R_xlen_t np = XLENGTH(prefix);
    for (R_xlen_t i = 0; i < np; ++i) {
      const SEXP l = STRING_ELT(prefix, i);
      run->HoldLine(CHAR(l), static_cast<size_t>(LENGTH(l)));
    }
    run->HoldDone();
  }

 private:
  RunOptions options_;
  std::vector<std::string> separators_;
};

SEXP summaryOf(const vantrel::StreamSummary& s) {
  return Rcpp::List::create(
      Rcpp::Named("probes") = s.probes, Rcpp::Named("rows") = s.rows,
      Rcpp::Named("repeated") = s.repeated,
      Rcpp::Named("repeatedExamples") = Rcpp::wrap(s.repeatedExamples),
      Rcpp::Named("lostProbes") = s.lostProbes, Rcpp::Named("lostChr") = Rcpp::wrap(s.lostChr),
      Rcpp::Named("header") = s.header, Rcpp::Named("sorted") = s.sorted,
      Rcpp::Named("why") = s.why);
}

ReferenceArgs referenceArgsOf(SEXP reference) {
  if (TYPEOF(reference) != VECSXP || XLENGTH(reference) != 8) Rcpp::stop("reference: must be a list of 8");
  return ReferenceArgs{VECTOR_ELT(reference, 0), VECTOR_ELT(reference, 1), VECTOR_ELT(reference, 2),
                       VECTOR_ELT(reference, 3), VECTOR_ELT(reference, 4), VECTOR_ELT(reference, 5),
                       VECTOR_ELT(reference, 6), VECTOR_ELT(reference, 7)};
}

}  // namespace

// The core run's own errors (a chunk's, raised in input order; a damaged
// task) are raised as R errors with the call, as Rcpp::stop raises them.
#define VANTREL_STREAM_BEGIN BEGIN_RCPP try {
#define VANTREL_STREAM_END                              \
  }                                                     \
  catch (const vantrel::StreamError& e) {               \
    Rcpp::stop(std::string(e.what()));                  \
  }                                                     \
  END_RCPP

// Annotates the probe lines of `src` (after the lines `prefix`, read from it
// already) into `sink`: rows (per probe or per hit) of the input's columns and the
// annotation's. `reference` holds SetData's eight arguments, `options` the
// engine's; `settings` the run's (see StreamSettings; also the region sets
// and the best-row rule); `hitColumns` what per-hit rows need for
// feature_rank, feature_count, tx_region, flank_side and tx_type (see
// hitColumnCellsFromR; NULL: per-hit rows without them).
SEXP nativeAnnotateStream(SEXP src, SEXP sink, SEXP prefix, SEXP reference,
                                       SEXP options, SEXP settings, SEXP hitColumns) {
  VANTREL_STREAM_BEGIN
  if (TYPEOF(prefix) != STRSXP) Rcpp::stop("prefix: must be text");
  if (TYPEOF(reference) != VECSXP || XLENGTH(reference) != 8) Rcpp::stop("reference: must be a list of 8");
  vantrel::LineSource* in = vantrel::sourceOf(src);
  vantrel::OutputSink* out = vantrel::sinkOf(sink);
  RunR run(in, out, settings, options);
  run.Prepare(referenceArgsOf(reference), settings, hitColumns);
  run.HoldPrefix(prefix);
  run.run->Run();
  return summaryOf(run.run->Summary());
  VANTREL_STREAM_END
}

namespace {

// The tag of a run's external pointer, so that no other pointer passes for one.
SEXP runTag() { return Rf_install("vantrel_file_run"); }

RunR* runOf(SEXP xp) {
  if (TYPEOF(xp) != EXTPTRSXP || R_ExternalPtrTag(xp) != runTag()) Rcpp::stop("run: must be a file run");
  if (!R_ExternalPtrAddr(xp)) Rcpp::stop("the run is closed");
  return static_cast<RunR*>(R_ExternalPtrAddr(xp));
}

void dropRun(SEXP xp) {
  delete static_cast<RunR*>(R_ExternalPtrAddr(xp));
  R_ClearExternalPtr(xp);
}

// `run` held by R; `keep` (the R objects it reads) with it.
SEXP holdRun(RunR* run, const Rcpp::List& keep) {
  SEXP xp = PROTECT(R_MakeExternalPtr(run, runTag(), keep));
  R_RegisterCFinalizerEx(xp, dropRun, TRUE);
  UNPROTECT(1);
  return xp;
}

}  // namespace

// The reading side of a run on BiocParallel workers: the probe lines of `src`
// (after `prefix`, read from it already) cut into tasks for the workers
// (Vantrel_streamTaskNext), whose rows go to `sink` in input order
// (Vantrel_streamTaskTake). `settings` and `options` as for
// Vantrel_annotateStream.
SEXP nativeStreamTasksOpen(SEXP src, SEXP sink, SEXP prefix, SEXP options,
                                        SEXP settings) {
  VANTREL_STREAM_BEGIN
  if (TYPEOF(prefix) != STRSXP) Rcpp::stop("prefix: must be text");
  std::unique_ptr<RunR> run(new RunR(vantrel::sourceOf(src), vantrel::sinkOf(sink), settings, options));
  run->HoldPrefix(prefix);
  return holdRun(run.release(), Rcpp::List::create(src, sink));
  VANTREL_STREAM_END
}

// The next task: up to `most` probes, as a raw vector; NULL at the end.
SEXP nativeStreamTaskNext(SEXP xp, SEXP most) {
  VANTREL_STREAM_BEGIN
  const double m = Rf_asReal(most);
  if (!(m >= 1)) Rcpp::stop("most: must be at least 1");
  RunR* run = runOf(xp);
  vantrel::sourceOf(VECTOR_ELT(R_ExternalPtrProtected(xp), 0));
  if (!run->run->Reads()) Rcpp::stop("the run is a worker's: it reads no input");
  const std::string task = run->run->NextTask(m);
  if (task.empty()) return R_NilValue;
  SEXP raw = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(task.size())));
  std::memcpy(RAW(raw), task.data(), task.size());
  UNPROTECT(1);
  return raw;
  VANTREL_STREAM_END
}

// Writes the rows of a task a worker mapped (Vantrel_streamTaskMap), in
// input order, and adds its counts to the whole input's.
SEXP nativeStreamTaskTake(SEXP xp, SEXP done) {
  VANTREL_STREAM_BEGIN
  RunR* run = runOf(xp);
  vantrel::sinkOf(VECTOR_ELT(R_ExternalPtrProtected(xp), 1));
  if (!run->run->Reads()) Rcpp::stop("the run is a worker's: it writes no output");
  if (TYPEOF(done) != VECSXP || XLENGTH(done) != 5) Rcpp::stop("done: must be a mapped task");
  const SEXP text = VECTOR_ELT(done, 0);
  if (TYPEOF(text) != RAWSXP) Rcpp::stop("done: its rows must be a raw vector");
  const double probes = Rf_asReal(VECTOR_ELT(done, 2));
  const double rows = Rf_asReal(VECTOR_ELT(done, 1));
  const double lost = Rf_asReal(VECTOR_ELT(done, 3));
  const SEXP chr = VECTOR_ELT(done, 4);
  if (TYPEOF(chr) != STRSXP) Rcpp::stop("done: its chromosomes must be text");
  std::vector<std::string> lostChr(static_cast<size_t>(XLENGTH(chr)));
  for (R_xlen_t i = 0; i < XLENGTH(chr); ++i) lostChr[i] = CHAR(STRING_ELT(chr, i));
  run->run->TakeTask(reinterpret_cast<const char*>(RAW(text)), static_cast<size_t>(XLENGTH(text)),
                     rows, probes, lost, lostChr);
  return R_NilValue;
  VANTREL_STREAM_END
}

// Ends the output of the tasks (the header of an input without probes) and
// gives what the run counted, as Vantrel_annotateStream does.
SEXP nativeStreamTasksEnd(SEXP xp) {
  VANTREL_STREAM_BEGIN
  RunR* run = runOf(xp);
  vantrel::sinkOf(VECTOR_ELT(R_ExternalPtrProtected(xp), 1));
  if (!run->run->Reads()) Rcpp::stop("the run is a worker's: it writes no output");
  run->run->Finish();
  return summaryOf(run->run->Summary());
  VANTREL_STREAM_END
}

// A worker's side of the run: the reference built once (the arguments of
// Vantrel_annotateStream), for the tasks it maps.
SEXP nativeStreamMapperOpen(SEXP reference, SEXP options, SEXP settings,
                                         SEXP hitColumns) {
  VANTREL_STREAM_BEGIN
  if (TYPEOF(reference) != VECSXP || XLENGTH(reference) != 8) Rcpp::stop("reference: must be a list of 8");
  Rcpp::List set = Rcpp::clone(Rcpp::List(settings));
  set["threads"] = 1;
  set["progress"] = false;
  std::unique_ptr<RunR> run(new RunR(nullptr, nullptr, set, options));
  run->Prepare(referenceArgsOf(reference), set, hitColumns);
  return holdRun(run.release(), Rcpp::List::create(reference, options, set, hitColumns));
  VANTREL_STREAM_END
}

// Maps a task (from Vantrel_streamTaskNext) with a worker's run: its rows
// and counts, for Vantrel_streamTaskTake.
SEXP nativeStreamTaskMap(SEXP xp, SEXP task) {
  VANTREL_STREAM_BEGIN
  RunR* run = runOf(xp);
  if (!run->reference) Rcpp::stop("the run reads the input: it maps no tasks");
  if (TYPEOF(task) != RAWSXP) Rcpp::stop("task: must be a raw vector");
  vantrel::MappedTask done =
      run->run->MapTask(reinterpret_cast<const char*>(RAW(task)), static_cast<size_t>(XLENGTH(task)));
  SEXP raw = PROTECT(Rf_allocVector(RAWSXP, static_cast<R_xlen_t>(done.text.size())));
  if (!done.text.empty()) std::memcpy(RAW(raw), done.text.data(), done.text.size());
  SEXP res = Rcpp::List::create(Rcpp::Named("text") = raw, Rcpp::Named("rows") = done.rows,
                                Rcpp::Named("probes") = done.probes,
                                Rcpp::Named("lostProbes") = done.lostProbes,
                                Rcpp::Named("lostChr") = Rcpp::wrap(done.lostChr));
  UNPROTECT(1);
  return res;
  VANTREL_STREAM_END
}
