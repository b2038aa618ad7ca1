// Reading and checking the reference tables, and the name indexes on them.
#include "Reference.h"

#include <climits>

#include "ArrayCache.h"
#include "Errors.h"
#include "LocationTypes.h"

Reference::Reference()
    : txStrand(0), txChr(0), txGroup(0), exonStart(0), exonEnd(0), groupName(0),
      groupFirst(0), groupLast(0), geneColumnNames(0), geneEntrezId(0) {}


// The exon lists as one flat array, every row checked against the exon
// table, and the exons checked for NA positions.
void Reference::PrepareExons(const Rcpp::List& lists) {
  const R_xlen_t nExon = exonIdText.size();
  {
    // One pass without branches; the row is looked for only when one is NA.
    const int na = NA_INTEGER;
    const int* es = exonStart.begin();
    const int* ee = exonEnd.begin();
    int any = 0;
    for (R_xlen_t k = 0; k < nExon; ++k) any |= (es[k] == na) | (ee[k] == na);
    if (any) {
      for (R_xlen_t k = 0; k < nExon; ++k) {
        if (es[k] == na) fail("exons: row %.0f has NA as start", k + 1.0);
        if (ee[k] == na) fail("exons: row %.0f has NA as end", k + 1.0);
      }
    }
  }

  exonRows.clear();
  exonRows.reserve(static_cast<size_t>(nExon));
  exonFrom.assign(1, 0);
  exonFrom.reserve(lists.size() + 1);
  const R_xlen_t nListsIn = lists.size();
  for (R_xlen_t j = 0; j < nListsIn; ++j) {
    const SEXP list = VECTOR_ELT(lists, j);
    if (TYPEOF(list) == INTSXP) {
      const int* rows = INTEGER_RO(list);
      exonRows.insert(exonRows.end(), rows, rows + XLENGTH(list));
    } else {
      const std::vector<int> rows = Rcpp::as<std::vector<int> >(list);
      exonRows.insert(exonRows.end(), rows.begin(), rows.end());
    }
    exonFrom.push_back(exonRows.size());
  }
  {
    // Every row must index the exon table: one pass without branches, then
    // the first bad row and its list are looked up for the message.
    const size_t total = exonRows.size();
    const int* rows = exonRows.data();
    const unsigned limit = nExon > INT_MAX ? 0x80000000u : static_cast<unsigned>(nExon);
    int any = 0;
    for (size_t k = 0; k < total; ++k) any |= static_cast<unsigned>(rows[k]) >= limit;
    if (any) {
      for (size_t k = 0; k < total; ++k) {
        if (static_cast<unsigned>(rows[k]) < limit) continue;
        const size_t j = static_cast<size_t>(
            std::upper_bound(exonFrom.begin(), exonFrom.end(), k) - exonFrom.begin()) - 1;
        fail("exon lists: element %.0f holds exon row %d, but the exon table has %.0f rows (exon rows count from 0)",
             j + 1.0, rows[k], static_cast<double>(nExon));
      }
    }
  }
}

void Reference::Build(const ReferenceArgs& reference, const ReferenceNeeds& needs) {
  const bool clampWindows = needs.clampWindows;
  using vantrel::checkLength;
  const SEXP transcripts = reference.transcripts, groups = reference.groups,
             exons = reference.exons, exonLists = reference.exonLists;

  Rcpp::DataFrame txTable(transcripts);
  Rcpp::DataFrame groupTable(groups);
  Rcpp::DataFrame exonTable(exons);
  Rcpp::DataFrame geneTable(reference.genes);
  Rcpp::List lists(exonLists);
  geneColumnNames = Rcpp::CharacterVector(reference.geneColumnNames);
  Rcpp::CharacterVector seps(reference.separators);
  std::vector<int> params = Rcpp::as<std::vector<int> >(reference.regions);

  if (params.size() < 4)
    fail("region parameters: four values are needed (promoter, extension, upstream, downstream); %d given",
         static_cast<int>(params.size()));
  for (size_t k = 0; k < params.size() && k < 5; ++k)
    if (params[k] == NA_INTEGER) fail("region parameters: value %d is NA", static_cast<int>(k) + 1);
  if (seps.size() < 2) fail("separators: two are needed; %d given", static_cast<int>(seps.size()));

  for (R_xlen_t k = 0; k < seps.size(); ++k) separators.push_back(vantrel::charText(STRING_ELT(seps, k)));

  txStrand = Rcpp::CharacterVector(txTable["strand"]);
  txGeneIdText = vantrel::textColumn(txTable["GENEID"]);
  txNameText = vantrel::textColumn(txTable["TXNAME"]);
  txChr = Rcpp::CharacterVector(txTable["chr"]);
  txGroup = Rcpp::CharacterVector(txTable["txGroup"]);
  txStart = Rcpp::IntegerVector(txTable["start"]);
  txEnd = Rcpp::IntegerVector(txTable["end"]);

  // The windows, the exon checks and the flat exon lists depend on these
  // vectors (as given, before any conversion) and the window sizes alone.
  using vantrel::columnOf;
  const PreparedKey key = {
      {columnOf(transcripts, "start"), columnOf(transcripts, "end"),
       columnOf(transcripts, "strand"), columnOf(exons, "start"), columnOf(exons, "end"),
       columnOf(exons, "EXONID"), exonLists, columnOf(groups, "index1"),
       columnOf(groups, "index2"), columnOf(transcripts, "GENEID")},
      {params[0], params[1], params[2], params[3], PromoterDownstream(params),
       clampWindows ? 1 : 0}};
  bool keep = !Rf_inherits(transcripts, "data.table") && !Rf_inherits(exons, "data.table") &&
              !Rf_inherits(groups, "data.table");
  for (const SEXP v : key.vectors) {
    const int type = TYPEOF(v);
    keep = keep && (type == INTSXP || type == REALSXP || type == STRSXP || type == LGLSXP ||
                    type == VECSXP);
  }
  TakeMappingArrays();
  const bool reuse = keep && preparedValid && preparedKey == key;
  if (!reuse) {
    preparedValid = false;
    vantrel::releaseHolder(preparedHolder);
  }

  const R_xlen_t n = txStrand.size();
  checkLength("transcripts", "GENEID", txGeneIdText.size(), "strand", n);
  checkLength("transcripts", "TXNAME", txNameText.size(), "strand", n);
  checkLength("transcripts", "chr", txChr.size(), "strand", n);
  checkLength("transcripts", "txGroup", txGroup.size(), "strand", n);
  checkLength("transcripts", "start", txStart.size(), "strand", n);
  checkLength("transcripts", "end", txEnd.size(), "strand", n);

  if (!reuse) PrepareWindows(params, clampWindows);

  exonIdText = vantrel::textColumn(exonTable["EXONID"]);
  exonStart = Rcpp::IntegerVector(exonTable["start"]);
  exonEnd = Rcpp::IntegerVector(exonTable["end"]);
  const R_xlen_t nExon = exonIdText.size();
  checkLength("exons", "start", exonStart.size(), "EXONID", nExon);
  checkLength("exons", "end", exonEnd.size(), "EXONID", nExon);
  // The views of the gene and exon ids; those of the last run serve when
  // they view the same vectors, held since.
  const bool ownTexts = keep && static_cast<SEXP>(txGeneIdText) == key.vectors[9] &&
                        static_cast<SEXP>(exonIdText) == key.vectors[5];
  if (!(reuse && viewsValid && ownTexts && geneIdView && exonIdView &&
        geneIdView->size() == static_cast<size_t>(n) &&
        exonIdView->size() == static_cast<size_t>(nExon))) {
    // Fresh vectors: the kept ones may still be shared by lazy cells.
    auto genes = std::make_shared<std::vector<std::string_view> >(static_cast<size_t>(n));
    for (R_xlen_t t = 0; t < n; ++t) (*genes)[t] = vantrel::textOf(STRING_ELT(txGeneIdText, t));
    auto exons = std::make_shared<std::vector<std::string_view> >(static_cast<size_t>(nExon));
    for (R_xlen_t e = 0; e < nExon; ++e) (*exons)[e] = vantrel::textOf(STRING_ELT(exonIdText, e));
    geneIdView = std::move(genes);
    exonIdView = std::move(exons);
  }
  viewsValid = ownTexts;
  geneIdAt_ = geneIdView->data();
  exonIdAt_ = exonIdView->data();
  transcriptCount_ = geneIdView->size();
  if (!reuse) PrepareExons(lists);
  const size_t nLists = exonFrom.size() - 1;

  groupName = Rcpp::CharacterVector(groupTable["group"]);
  groupFirst = Rcpp::IntegerVector(groupTable["index1"]);
  groupLast = Rcpp::IntegerVector(groupTable["index2"]);
  const R_xlen_t nGroup = groupName.size();
  checkLength("groups", "index1", groupFirst.size(), "group", nGroup);
  checkLength("groups", "index2", groupLast.size(), "group", nGroup);
  groupIndex.reserve(nGroup);
  for (R_xlen_t k = 0; k < nGroup; ++k) {
    groupIndex.emplace(vantrel::charText(STRING_ELT(groupName, k)), static_cast<int>(k));
    const int first = groupFirst[k], last = groupLast[k];
    if (first > last) continue;  // an empty group
    if (first < 0 || last >= n)
      fail("groups: row %.0f (\"%s\") spans transcript rows %d to %d, but the transcript table has %.0f rows",
           k + 1.0, CHAR(STRING_ELT(groupName, k)), first, last, static_cast<double>(n));
    if (last >= static_cast<int64_t>(nLists))
      fail("groups: row %.0f (\"%s\") spans transcript rows %d to %d, but the exon lists have %.0f elements",
           k + 1.0, CHAR(STRING_ELT(groupName, k)), first, last, static_cast<double>(nLists));
  }
  if (!reuse) {
    groupWindows.resize(static_cast<size_t>(nGroup));
    for (WindowIndex& w : groupWindows) w.Clear();
    if (keep) {
      // Everything the arrays depend on is checked: hold its vectors.
      const SEXP holder = PROTECT(Rf_allocVector(VECSXP, PreparedKey::VECTORS));
      for (int k = 0; k < PreparedKey::VECTORS; ++k) SET_VECTOR_ELT(holder, k, key.vectors[k]);
      R_PreserveObject(holder);
      UNPROTECT(1);
      preparedHolder = holder;
      preparedKey = key;
      preparedValid = true;
    }
  }

  geneEntrezId = Rcpp::CharacterVector(geneTable["ENTREZID"]);
  const R_xlen_t nGene = geneEntrezId.size();
  for (R_xlen_t k = 1; k < geneColumnNames.size(); ++k) {
    const std::string name = vantrel::charText(STRING_ELT(geneColumnNames, k));
    geneColumns.push_back(Rcpp::CharacterVector(geneTable[name]));
    checkLength("genes", name.c_str(), geneColumns.back().size(), "ENTREZID", nGene);
  }

  // The look-ups the run will read: made now, so that the reference is
  // complete once built. An index kept from the last run is built already.
  if (needs.groupIndexes)
    for (size_t g = 0; g < groupWindows.size(); ++g)
      if (!groupWindows[g].IsBuilt()) groupWindows[g].Build(windows, groupFirst[g], groupLast[g]);
  BuildGeneIndex();
  BuildTextViews();
  if (needs.transcriptNames) BuildTxIndex();
}

// Views of the transcript names and the gene columns, and each transcript
// row's gene row, so that the texts of a result row are read without R.
void Reference::BuildTextViews() {
  const R_xlen_t n = txNameText.size();
  txNameAt_.resize(static_cast<size_t>(n));
  for (R_xlen_t t = 0; t < n; ++t) txNameAt_[t] = vantrel::textOf(STRING_ELT(txNameText, t));
  geneTextAt_.resize(geneColumns.size());
  for (size_t j = 0; j < geneColumns.size(); ++j) {
    const R_xlen_t m = geneColumns[j].size();
    geneTextAt_[j].resize(static_cast<size_t>(m));
    for (R_xlen_t g = 0; g < m; ++g) geneTextAt_[j][g] = vantrel::textOf(STRING_ELT(geneColumns[j], g));
  }
  txGeneRow_.assign(transcriptCount_, -1);
  if (geneColumns.empty()) return;
  for (size_t t = 0; t < transcriptCount_; ++t) {
    const std::string_view id = geneIdAt_[t];
    txGeneRow_[t] = geneIndex.Find(id.data(), id.size());
  }
}

// The look-ups only some runs need.
void Reference::BuildGeneIndex() {
  const R_xlen_t nGene = geneEntrezId.size();
  geneIndex.Reset(static_cast<size_t>(nGene));
  for (R_xlen_t k = 0; k < nGene; ++k) {
    const SEXP id = STRING_ELT(geneEntrezId, k);
    geneIndex.Insert(CHAR(id), static_cast<size_t>(LENGTH(id)), static_cast<int>(k));
  }
}

void Reference::BuildTxIndex() {
  const int n = static_cast<int>(txNameText.size());
  txIndex.Reset(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string_view name = TxName(i);
    txIndex.Insert(name.data(), name.size(), i);
  }
}
