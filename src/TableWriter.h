// Writing rows of result cells as text into an output sink (TableWriter.cpp).
#ifndef VANTREL_TABLEWRITER_H
#define VANTREL_TABLEWRITER_H

#include <Rinternals.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "OutputSink.h"

class ResultCells;

namespace vantrel {
// Writes `rows` rows of the columns `cols` of `cells` (ResultCells' column
// numbers; each must have cell texts), tab-separated, one line per row,
// formatted on `threads` threads (R-free), `blockRows` rows at a time each,
// in row order: the bytes the table writer gives for the same lazy columns.
// Called on the R thread.
void writeCellRows(OutputSink* sink, const std::shared_ptr<ResultCells>& cells,
                   const std::vector<size_t>& cols, R_xlen_t rows, int threads,
                   R_xlen_t blockRows);
}  // namespace vantrel

#endif  // VANTREL_TABLEWRITER_H
