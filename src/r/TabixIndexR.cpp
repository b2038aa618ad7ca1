// The R side of the tabix index (TabixIndex.h): the .Call entry, and the
// index of a finished BGZF sink.
#include <Rcpp.h>

#include <stdexcept>
#include <string>

#include "FileArgs.h"
#include "FileStreams.h"
#include "TabixIndex.h"

using vantrel::oneInt;
using vantrel::oneText;

int vantrel::writeTabix(const std::string& data, const std::string& out, const SinkIndex& how) {
  TabixLayout layout;
  for (int k = 0; k < 3; ++k) layout.columns[k] = how.columns[k];
  layout.zeroBased = how.zeroBased;
  layout.skip = how.skip;
  layout.threads = how.threads;
  return buildTabix(data, out, layout);
}

