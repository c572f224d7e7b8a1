// The portfolio view as the shell prints it: one row per folder total and
// per ticker, with the host's columns and every column defined in the
// document.
#pragma once

#include <string>
#include <vector>

#include "host/model.h"

namespace quovera::app {

struct ViewRow {
  bool folder = false;
  std::string path;                       // folder names from the portfolio down, joined by "/"
  std::string symbol;                     // tickers only
  std::vector<platform::Variant> values;  // one per column
};

struct View {
  std::vector<std::string> columns;
  std::vector<ViewRow> rows;
};

// The host's own columns, in the order the view shows them.
const std::vector<std::string>& HostColumns();

// Folders depth first from the top folder, each folder's total row before
// its tickers and sub-folders.
// `columns` picks and orders the columns; empty means all.
View BuildView(const host::DocumentImpl& document, const std::vector<std::string>& columns = {});

enum class Format { kTable, kCsv, kJson };

// Table: aligned text with the user's decimal separator. CSV and JSON: for
// scripts, numbers with "." as decimal point; JSON gives each row as an
// object with "kind", "path", "Symbol" (tickers) and one key per column,
// empty values as null.
std::string RenderView(const View& view, Format format);

// A table of plain rows (history); CSV and JSON as above.
std::string RenderRows(const std::vector<std::string>& columns,
                       const std::vector<std::vector<platform::Variant>>& rows, Format format);

}  // namespace quovera::app
