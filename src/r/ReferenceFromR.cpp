// Reading the reference tables from R into the plain Reference, step by
// step in the order their checks have always run: the first faulty table
// decides the message.
#include "ReferenceFromR.h"

#include <string>
#include <string_view>

#include "Errors.h"
#include "Strings.h"

namespace {
// Views of the strings of a character vector, valid while it is held.
std::vector<std::string_view> viewsOf(SEXP v) {
  const R_xlen_t n = XLENGTH(v);
  std::vector<std::string_view> out(static_cast<size_t>(n));
  const SEXP* s = STRING_PTR_RO(v);
  for (R_xlen_t k = 0; k < n; ++k) out[k] = vantrel::textOf(s[k]);
  return out;
}

vantrel::IntSpan spanOf(SEXP v) {
  return vantrel::IntSpan(INTEGER_RO(v), static_cast<size_t>(XLENGTH(v)));
}

// The preserved list of the vectors the prepared arrays were made from; its
// last holder lets go of it.
std::shared_ptr<const void> holdVectors(const Reference::PreparedKey& key) {
  const SEXP holder = PROTECT(Rf_allocVector(VECSXP, Reference::PreparedKey::VECTORS));
  for (int k = 0; k < Reference::PreparedKey::VECTORS; ++k)
    SET_VECTOR_ELT(holder, k, static_cast<SEXP>(const_cast<void*>(key.vectors[k])));
  R_PreserveObject(holder);
  UNPROTECT(1);
  return std::shared_ptr<const void>(holder, [](const void* h) {
    R_ReleaseObject(static_cast<SEXP>(const_cast<void*>(h)));
  });
}
}  // namespace

ReferenceFromR::ReferenceFromR() : core_(new Reference()) {}

ReferenceFromR::ReferenceFromR(const ReferenceArgs& reference, const ReferenceNeeds& needs) {
  ReferenceVectors& v = vectors_;
  using vantrel::checkLength;
  const SEXP transcripts = reference.transcripts, groups = reference.groups,
             exons = reference.exons, exonLists = reference.exonLists;

  Rcpp::DataFrame txTable(transcripts);
  Rcpp::DataFrame groupTable(groups);
  Rcpp::DataFrame exonTable(exons);
  Rcpp::DataFrame geneTable(reference.genes);
  Rcpp::List lists(exonLists);
  v.geneColumnNames = Rcpp::CharacterVector(reference.geneColumnNames);
  Rcpp::CharacterVector seps(reference.separators);
  std::vector<int> params = Rcpp::as<std::vector<int> >(reference.regions);

  ReferenceBuilder b;
  std::vector<std::string> separators;
  for (R_xlen_t k = 0; k < seps.size(); ++k) separators.push_back(vantrel::charText(STRING_ELT(seps, k)));
  b.SetSettings(params, std::move(separators), needs.clampWindows);

  v.txStrand = Rcpp::CharacterVector(txTable["strand"]);
  v.txGeneIdText = vantrel::textColumn(txTable["GENEID"]);
  v.txNameText = vantrel::textColumn(txTable["TXNAME"]);
  v.txChr = Rcpp::CharacterVector(txTable["chr"]);
  v.txGroup = Rcpp::CharacterVector(txTable["txGroup"]);
  v.txStart = Rcpp::IntegerVector(txTable["start"]);
  v.txEnd = Rcpp::IntegerVector(txTable["end"]);

  // The windows, the exon checks and the flat exon lists depend on these
  // vectors (as given, before any conversion) and the window sizes alone.
  using vantrel::columnOf;
  const Reference::PreparedKey key = {
      {columnOf(transcripts, "start"), columnOf(transcripts, "end"),
       columnOf(transcripts, "strand"), columnOf(exons, "start"), columnOf(exons, "end"),
       columnOf(exons, "EXONID"), exonLists, columnOf(groups, "index1"),
       columnOf(groups, "index2"), columnOf(transcripts, "GENEID")},
      {params[0], params[1], params[2], params[3], PromoterDownstream(params),
       needs.clampWindows ? 1 : 0}};
  bool keep = !Rf_inherits(transcripts, "data.table") && !Rf_inherits(exons, "data.table") &&
              !Rf_inherits(groups, "data.table");
  for (const void* p : key.vectors) {
    const int type = TYPEOF(static_cast<SEXP>(const_cast<void*>(p)));
    keep = keep && (type == INTSXP || type == REALSXP || type == STRSXP || type == LGLSXP ||
                    type == VECSXP);
  }
  const bool reuse = b.UsePrepared(key, keep);

  const R_xlen_t n = v.txStrand.size();
  checkLength("transcripts", "GENEID", v.txGeneIdText.size(), "strand", n);
  checkLength("transcripts", "TXNAME", v.txNameText.size(), "strand", n);
  checkLength("transcripts", "chr", v.txChr.size(), "strand", n);
  checkLength("transcripts", "txGroup", v.txGroup.size(), "strand", n);
  checkLength("transcripts", "start", v.txStart.size(), "strand", n);
  checkLength("transcripts", "end", v.txEnd.size(), "strand", n);

  {
    // Strands are nearly always R's cached "+" and "-" strings; any other
    // string is read by its text.
    std::vector<std::string_view> strand = viewsOf(v.txStrand);
    std::vector<unsigned char> plus(static_cast<size_t>(n));
    const SEXP plusChar = Rf_mkChar("+"), minusChar = Rf_mkChar("-");
    const SEXP* strands = STRING_PTR_RO(v.txStrand);
    for (R_xlen_t t = 0; t < n; ++t) {
      const SEXP s = strands[t];
      plus[t] = s == plusChar || (s != minusChar && strand[t] == "+");
    }
    b.SetTranscripts(spanOf(v.txStart), spanOf(v.txEnd), std::move(strand), std::move(plus));
  }

  v.exonIdText = vantrel::textColumn(exonTable["EXONID"]);
  v.exonStart = Rcpp::IntegerVector(exonTable["start"]);
  v.exonEnd = Rcpp::IntegerVector(exonTable["end"]);
  const R_xlen_t nExon = v.exonIdText.size();
  checkLength("exons", "start", v.exonStart.size(), "EXONID", nExon);
  checkLength("exons", "end", v.exonEnd.size(), "EXONID", nExon);
  b.SetExons(spanOf(v.exonStart), spanOf(v.exonEnd), static_cast<size_t>(nExon));
  // The views of the gene and exon ids; those of the last run serve when
  // they view the same vectors, held since.
  const bool ownTexts = keep && static_cast<SEXP>(v.txGeneIdText) == key.vectors[9] &&
                        static_cast<SEXP>(v.exonIdText) == key.vectors[5];
  if (!b.KeptIdViews(ownTexts)) b.SetIdViews(viewsOf(v.txGeneIdText), viewsOf(v.exonIdText));
  if (!reuse) {
    // The exon lists as one flat array, every row checked against the exon
    // table, and the exons checked for NA positions.
    b.CheckExonPositions();
    const R_xlen_t nLists = lists.size();
    b.StartExonLists(static_cast<size_t>(nLists));
    for (R_xlen_t j = 0; j < nLists; ++j) {
      const SEXP list = VECTOR_ELT(lists, j);
      if (TYPEOF(list) == INTSXP) {
        b.AppendExonList(INTEGER_RO(list), static_cast<size_t>(XLENGTH(list)));
      } else {
        const std::vector<int> rows = Rcpp::as<std::vector<int> >(list);
        b.AppendExonList(rows.data(), rows.size());
      }
    }
    b.CheckExonRows();
  }

  v.groupName = Rcpp::CharacterVector(groupTable["group"]);
  v.groupFirst = Rcpp::IntegerVector(groupTable["index1"]);
  v.groupLast = Rcpp::IntegerVector(groupTable["index2"]);
  const R_xlen_t nGroup = v.groupName.size();
  checkLength("groups", "index1", v.groupFirst.size(), "group", nGroup);
  checkLength("groups", "index2", v.groupLast.size(), "group", nGroup);
  b.SetGroups(viewsOf(v.groupName), spanOf(v.groupFirst), spanOf(v.groupLast));
  // Everything the arrays depend on is checked: hold its vectors.
  if (!reuse && keep) b.KeepPrepared(key, holdVectors(key));

  v.geneEntrezId = Rcpp::CharacterVector(geneTable["ENTREZID"]);
  const R_xlen_t nGene = v.geneEntrezId.size();
  std::vector<std::string> columnNames;
  for (R_xlen_t k = 1; k < v.geneColumnNames.size(); ++k) {
    const std::string name = vantrel::charText(STRING_ELT(v.geneColumnNames, k));
    v.geneColumns.push_back(Rcpp::CharacterVector(geneTable[name]));
    checkLength("genes", name.c_str(), v.geneColumns.back().size(), "ENTREZID", nGene);
    columnNames.push_back(name);
  }
  std::vector<std::vector<std::string_view> > columns;
  columns.reserve(v.geneColumns.size());
  for (const Rcpp::CharacterVector& c : v.geneColumns) columns.push_back(viewsOf(c));
  core_ = b.Finish(viewsOf(v.geneEntrezId), std::move(columnNames), std::move(columns),
                   viewsOf(v.txNameText), needs);
}
