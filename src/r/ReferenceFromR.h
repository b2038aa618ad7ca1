// The reference read from R: the R vectors of the reference tables, held so
// that the plain Reference that views them stays valid, and that Reference,
// built from them once. The R strings themselves serve the result columns
// that reuse them (per-hit rows, result cells); everything else reads the
// core reference.
#ifndef VANTREL_REFERENCEFROMR_H
#define VANTREL_REFERENCEFROMR_H

#include <Rcpp.h>

#include <memory>
#include <vector>

#include "Reference.h"
#include "RunArgs.h"

// The reference tables' columns as SetData reads them (converted to
// character or integer where their type asks), one R vector each.
struct ReferenceVectors {
  Rcpp::CharacterVector txStrand;
  Rcpp::CharacterVector txGeneIdText;
  Rcpp::CharacterVector txNameText;
  Rcpp::CharacterVector txChr;
  Rcpp::CharacterVector txGroup;
  Rcpp::IntegerVector txStart;
  Rcpp::IntegerVector txEnd;
  Rcpp::CharacterVector exonIdText;
  Rcpp::IntegerVector exonStart;
  Rcpp::IntegerVector exonEnd;
  Rcpp::CharacterVector groupName;
  Rcpp::IntegerVector groupFirst;
  Rcpp::IntegerVector groupLast;
  Rcpp::CharacterVector geneColumnNames;  // element 0 is not used
  Rcpp::CharacterVector geneEntrezId;
  std::vector<Rcpp::CharacterVector> geneColumns;
};

class ReferenceFromR {
 public:
  // An empty reference.
  ReferenceFromR();
  // Reads and checks the tables (every length rule, the exon lists' rows,
  // the groups' ranges) and builds the reference, taking the windows and
  // exon arrays from the last run when they were made from the same
  // vectors. The gene index is made always, the others as `needs` asks.
  ReferenceFromR(const ReferenceArgs& args, const ReferenceNeeds& needs);
  ReferenceFromR(const ReferenceFromR&) = delete;
  ReferenceFromR& operator=(const ReferenceFromR&) = delete;

  const Reference& core() const { return *core_; }
  const ReferenceVectors& vectors() const { return vectors_; }
  // The owner's hand-over of the mapping arrays (Reference::ReleaseMappingArrays).
  void ReleaseMappingArrays() { core_->ReleaseMappingArrays(); }

 private:
  ReferenceVectors vectors_;
  std::unique_ptr<Reference> core_;
};

#endif  // VANTREL_REFERENCEFROMR_H
