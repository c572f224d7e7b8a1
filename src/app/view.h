// The portfolio view as the shell prints it: one row per folder total and
// per ticker, with the host's columns and every column defined in the
// document.
#pragma once

#include <cstddef>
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
// `columns` picks and orders the columns; empty means all. A column named
// twice (in any case) is shown once, where it is first named.
View BuildView(const host::DocumentImpl& document, const std::vector<std::string>& columns = {});

enum class Format { kTable, kCsv, kJson };

// How a column's numbers are written: the same rule in the table, the CSV
// and the JSON, so that scripts read the figures the user sees.
struct NumberFormat {
  int min_decimals = 0;        // the table shows at least these
  int max_decimals = 2;        // every output rounds to these (half to even)
  bool signed_change = false;  // a gain or change: coloured by its sign on a terminal
};

// Money (totals, gains, costs, commission): 2 decimals. Prices: 2 to 6, as
// many as the column's values need. Percentages ("%" names): 2. Counts
// (shares, volume): up to 6, as needed. Rates (FOREX, Ex. Rate, Ratio): up to 6.
// Columns the document defines otherwise are read as prices.
NumberFormat NumberFormatOf(const std::string& column);

// How a table is laid out for the place it is printed to.
struct TableStyle {
  // Longest line, in characters; 0 for no limit. Text columns (names,
  // symbols, addresses) are cut with "…" to fit; numbers never are.
  std::size_t width = 0;
  bool colour = false;  // ANSI colours: bold header and folder rows, signs of changes
  char decimal_separator = '.';
  std::string group_separator;  // between groups of three digits; empty for none
};

// The style of a table written for the user: the user's decimal separator
// and digit grouping, no width limit, no colour.
TableStyle UserTableStyle();

// Table: aligned text in `style`, numbers right-aligned. CSV and JSON: for
// scripts, numbers rounded as their column defines with "." as decimal point
// and no grouping; every row has the same fields: "kind" ("folder" or
// "ticker"), "path", "Symbol" (empty in CSV and null in JSON for folders)
// and one per column; empty values are null.
std::string RenderView(const View& view, Format format, const TableStyle& style = UserTableStyle());

// A table of plain rows (history, lists); CSV and JSON as above, JSON with
// one object per row.
std::string RenderRows(const std::vector<std::string>& columns,
                       const std::vector<std::vector<platform::Variant>>& rows, Format format,
                       const TableStyle& style = UserTableStyle());

// Puts `group` between groups of three digits in the whole part of `number`
// (as FormatFixed writes it with `decimal_separator`): "1234567.5" ->
// "1,234,567.5". Texts in scientific notation are returned as they are.
std::string GroupDigits(const std::string& number, char decimal_separator,
                        const std::string& group);

}  // namespace quovera::app
