// Writing a result table's rows as text into an output sink: character
// columns from their strings, lazy result columns from the texts of their
// cells (no R string per cell), factors by their levels' text, whole
// numbers and logicals formatted here. Rows are formatted in blocks, on
// worker threads when asked, and written in row order, so the bytes are the
// same for every thread count.
//
// Worker threads read plain arrays only: the string columns' texts of a
// block are gathered as views on this thread before the block is given
// out, while the workers format the blocks before.
#include <Rcpp.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "FileArgs.h"
#include "FileStreams.h"
#include "TableWriter.h"
#include "LazyCells.h"
#include "ResultCells.h"
#include "Strings.h"
#include "Workers.h"

namespace {

struct TableColumn {
  enum Kind { TEXT, CELLS, FACTOR, INTEGER, LOGICAL, OWNED } kind = TEXT;
  const SEXP* strings = nullptr;             // TEXT: the column's CHARSXPs
  size_t textSlot = 0;                       // TEXT: its place among a block's text columns
  const int* values = nullptr;               // FACTOR codes, INTEGER, LOGICAL
  std::vector<std::string_view> levels;      // FACTOR: the levels' texts
  std::shared_ptr<ResultCells> cells;        // CELLS
  size_t cellsColumn = 0;
  const std::vector<std::string>* owned = nullptr;  // OWNED: one text per row
};

struct Block {
  R_xlen_t from = 0, to = 0;
  std::vector<std::string_view> texts;  // row by row, the text columns' cells
  std::string out;
  std::string error;
  ResultCells::TextScratch scratch;
};

class TableText {
 public:
  explicit TableText(SEXP cols);
  // The columns `cols` of result cells, `rows` rows: R-free.
  TableText(const std::shared_ptr<ResultCells>& cells,
            const std::vector<vantrel::CellColumn>& cols, R_xlen_t rows);
  R_xlen_t Rows() const { return rows_; }
  // The views of the block's text cells; on this thread only.
  void Gather(Block& b) const;
  // The block's rows as text; R-free.
  void Format(Block& b) const;

 private:
  std::vector<TableColumn> columns_;
  size_t textColumns_ = 0;
  R_xlen_t rows_ = 0;
};

TableText::TableText(SEXP cols) {
  if (TYPEOF(cols) != VECSXP) Rcpp::stop("cols: must be a list of columns");
  const R_xlen_t nc = XLENGTH(cols);
  columns_.resize(static_cast<size_t>(nc));
  for (R_xlen_t j = 0; j < nc; ++j) {
    const SEXP x = VECTOR_ELT(cols, j);
    TableColumn& c = columns_[static_cast<size_t>(j)];
    const R_xlen_t n = XLENGTH(x);
    if (j == 0) rows_ = n;
    if (n != rows_) Rcpp::stop("cols: the columns differ in length");
    if (TYPEOF(x) == STRSXP) {
      size_t at = 0;
      std::shared_ptr<ResultCells> cells = vantrel::lazyCellsOf(x, &at);
      if (cells && cells->HasCellTexts(at)) {
        c.kind = TableColumn::CELLS;
        c.cells = std::move(cells);
        c.cellsColumn = at;
      } else {
        // A column of R's own, or one whose cells are made already: its
        // strings as they are (an ALTREP column is expanded here once).
        c.kind = TableColumn::TEXT;
        c.strings = STRING_PTR_RO(x);
        c.textSlot = textColumns_++;
      }
    } else if (Rf_isFactor(x)) {
      const SEXP levels = Rf_getAttrib(x, R_LevelsSymbol);
      if (TYPEOF(levels) != STRSXP) Rcpp::stop("cols: column %.0f is a factor without text levels", j + 1.0);
      c.kind = TableColumn::FACTOR;
      c.values = INTEGER(x);
      for (R_xlen_t k = 0; k < XLENGTH(levels); ++k) c.levels.push_back(vantrel::textOf(STRING_ELT(levels, k)));
      const int nl = static_cast<int>(c.levels.size());
      for (R_xlen_t i = 0; i < n; ++i) {
        const int v = c.values[i];
        if (v != NA_INTEGER && (v < 1 || v > nl)) Rcpp::stop("cols: column %.0f is a malformed factor", j + 1.0);
      }
    } else if (TYPEOF(x) == INTSXP) {
      c.kind = TableColumn::INTEGER;
      c.values = INTEGER(x);
    } else if (TYPEOF(x) == LGLSXP) {
      c.kind = TableColumn::LOGICAL;
      c.values = LOGICAL(x);
    } else {
      Rcpp::stop("cols: column %.0f is neither text, a factor, whole numbers nor logical", j + 1.0);
    }
  }
}

TableText::TableText(const std::shared_ptr<ResultCells>& cells,
                     const std::vector<vantrel::CellColumn>& cols, R_xlen_t rows)
    : rows_(rows) {
  for (const vantrel::CellColumn& col : cols) {
    TableColumn c;
    if (col.texts) {
      if (static_cast<R_xlen_t>(col.texts->size()) != rows)
        Rcpp::stop("cols: a text column is not one text per row");
      c.kind = TableColumn::OWNED;
      c.owned = col.texts;
    } else {
      if (!cells->HasCellTexts(col.cellsColumn)) Rcpp::stop("cols: a column of the cells has no texts");
      c.kind = TableColumn::CELLS;
      c.cells = cells;
      c.cellsColumn = col.cellsColumn;
    }
    columns_.push_back(std::move(c));
  }
}

void TableText::Gather(Block& b) const {
  b.texts.resize(static_cast<size_t>(b.to - b.from) * textColumns_);
  if (!textColumns_) return;
  for (const TableColumn& c : columns_) {
    if (c.kind != TableColumn::TEXT) continue;
    std::string_view* at = b.texts.data() + c.textSlot;
    for (R_xlen_t i = b.from; i < b.to; ++i, at += textColumns_) {
      const SEXP s = c.strings[i];
      *at = s == NA_STRING ? std::string_view("NA", 2) : vantrel::textOf(s);
    }
  }
}

void TableText::Format(Block& b) const {
  std::string& out = b.out;
  const std::string_view* texts = b.texts.data();
  for (R_xlen_t i = b.from; i < b.to; ++i, texts += textColumns_) {
    for (size_t j = 0; j < columns_.size(); ++j) {
      if (j) out.push_back('\t');
      const TableColumn& c = columns_[j];
      switch (c.kind) {
        case TableColumn::TEXT:
          out.append(texts[c.textSlot]);
          break;
        case TableColumn::CELLS:
          c.cells->AppendCellText(c.cellsColumn, i, b.scratch, out);
          break;
        case TableColumn::FACTOR: {
          const int v = c.values[i];
          if (v == NA_INTEGER)
            out.append("NA", 2);
          else
            out.append(c.levels[static_cast<size_t>(v - 1)]);
          break;
        }
        case TableColumn::INTEGER:
          if (c.values[i] == NA_INTEGER)
            out.append("NA", 2);
          else
            vantrel::appendInt(out, c.values[i]);
          break;
        case TableColumn::LOGICAL:
          out.append(c.values[i] == NA_LOGICAL ? "NA" : c.values[i] ? "TRUE" : "FALSE");
          break;
        case TableColumn::OWNED:
          out.append((*c.owned)[static_cast<size_t>(i)]);
          break;
      }
    }
    out.push_back('\n');
  }
}

void writeBlock(vantrel::OutputSink* s, Block& b) {
  s->buffer.swap(b.out);
  s->flush();
  s->buffer.swap(b.out);
  b.out.clear();
}

// Writes the rows of `table` on `nt` threads, `block` rows at a time each.
void writeTableText(vantrel::OutputSink* s, const TableText& table, int nt, R_xlen_t block) {
  if (nt < 1) Rcpp::stop("threads: must be at least 1");
  if (block < 1) Rcpp::stop("blockRows: must be at least 1");
  const R_xlen_t rows = table.Rows();
  if (rows <= 0) return;
  const R_xlen_t blocks = (rows + block - 1) / block;
  if (nt == 1 || blocks == 1) {
    Block b;
    for (R_xlen_t from = 0; from < rows; from += block) {
      Rcpp::checkUserInterrupt();
      b.from = from;
      b.to = std::min(rows, from + block);
      table.Gather(b);
      table.Format(b);
      writeBlock(s, b);
    }
    return;
  }
  // Two sets of blocks in turn: workers format one while this thread
  // writes the other's text and gathers its next rows.
  const size_t width = static_cast<size_t>(std::min<R_xlen_t>(nt, blocks));
  std::vector<Block> current(width), previous(width);
  R_xlen_t next = 0;
  auto fill = [&](std::vector<Block>& set) {
    bool any = false;
    for (Block& b : set) {
      b.error.clear();
      b.from = next;
      b.to = std::min(rows, next + block);
      next = b.to;
      if (b.from < b.to) {
        table.Gather(b);
        any = true;
      }
    }
    return any;
  };
  auto wants = [](const Block& b) { return b.from < b.to; };
  auto work = [&](Block& b) { table.Format(b); };
  auto take = [&](std::vector<Block>& set) {
    for (Block& b : set) {
      if (!b.error.empty()) Rcpp::stop("writing the table: " + b.error);
      if (b.from < b.to) writeBlock(s, b);
      b.from = b.to = 0;
    }
  };
  vantrel::runRounds(current, previous, fill, wants, work, take, [] { return false; },
                     "formatting the rows failed");
}

}  // namespace

void vantrel::writeCellRows(OutputSink* sink, const std::shared_ptr<ResultCells>& cells,
                            const std::vector<CellColumn>& cols, R_xlen_t rows, int threads,
                            R_xlen_t blockRows) {
  writeTableText(sink, TableText(cells, cols, rows), threads, blockRows);
}

// Writes the rows of the table columns `cols` (a list of equal-length
// character, factor, integer or logical vectors; R's missing values as
// "NA"), tab-separated, one line per row, formatting them on `threads`
// threads, `blockRows` rows at a time each.
SEXP nativeSinkWriteTable(SEXP xp, SEXP cols, SEXP threads, SEXP blockRows) {
  BEGIN_RCPP
  vantrel::OutputSink* s = vantrel::sinkOf(xp);
  const int nt = vantrel::oneInt(threads, "threads");
  if (nt < 1) Rcpp::stop("threads: must be at least 1");
  const R_xlen_t block = vantrel::oneInt(blockRows, "blockRows");
  if (block < 1) Rcpp::stop("blockRows: must be at least 1");
  const TableText table(cols);
  writeTableText(s, table, nt, block);
  return R_NilValue;
  END_RCPP
}
