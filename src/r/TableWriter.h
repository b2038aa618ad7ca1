// Writing rows of result cells as text into an output sink (TableWriter.cpp).
#ifndef VANTREL_TABLEWRITER_H
#define VANTREL_TABLEWRITER_H

#include <Rinternals.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "OutputSink.h"

class ResultCells;

namespace vantrel {
// A column of a table of result cells: a column of the cells (ResultCells'
// column numbers; it must have cell texts), or, when `texts` is set, those
// texts, one per row.
struct CellColumn {
  size_t cellsColumn = 0;
  const std::vector<std::string>* texts = nullptr;
};
// Writes `rows` rows of the columns `cols`, tab-separated, one line per
// row, formatted on `threads` threads (R-free), `blockRows` rows at a time
// each, in row order: the bytes the table writer gives for the same lazy
// columns. Called on the R thread.
void writeCellRows(OutputSink* sink, const std::shared_ptr<ResultCells>& cells,
                   const std::vector<CellColumn>& cols, R_xlen_t rows, int threads,
                   R_xlen_t blockRows);
}  // namespace vantrel

#endif  // VANTREL_TABLEWRITER_H
