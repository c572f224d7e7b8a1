/*
 * Turns a host document into rows and prints them as an aligned table, CSV or JSON. BuildView
 * picks the columns and walks the folder tree through AddFolderRows. RenderView and RenderRows
 * then choose an output by Format. Every output rounds each number by the NumberFormat that
 * NumberFormatOf gives its column name, so the figures agree across outputs. The table path builds
 * one TableColumn per column with MakeColumn, measures widths, narrows text columns with FitWidth,
 * and lets DrawTable write the header, the dash rule and the rows; CSV and JSON go through
 * MachineText and JsonValue, with '.' and no grouping.
 */
#include "app/view.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/date.h"
#include "platform/number_text.h"

namespace quovera::app {
namespace {

using platform::Variant;
using platform::VariantType;

// Each format is {min_decimals, max_decimals, signed_change}. kMoney and kPercent fix two
// decimals; the others let the table add decimals up to the maximum as the values need them.
constexpr NumberFormat kMoney{2, 2, false};
constexpr NumberFormat kGain{2, 2, true};
constexpr NumberFormat kPrice{2, 6, false};
constexpr NumberFormat kPriceChange{2, 6, true};
constexpr NumberFormat kPercent{2, 2, true};
constexpr NumberFormat kCount{0, 6, false};
constexpr NumberFormat kDays{0, 2, false};
constexpr NumberFormat kRate{0, 6, false};

// Narrowest a text column is cut to.
constexpr std::size_t kNarrowestCutColumn = 8;

// These escapes are written only when TableStyle::colour is set. Each colour is closed by
// kDefaultColour and bold by kNotBold, so styling never runs into the next text.
constexpr const char* kBold = "\x1b[1m";
constexpr const char* kNotBold = "\x1b[22m";
constexpr const char* kRed = "\x1b[31m";
constexpr const char* kGreen = "\x1b[32m";
constexpr const char* kDefaultColour = "\x1b[39m";

// Empty, null and object variants, and empty strings, all count as no value: a blank table cell,
// an empty CSV field, a JSON null.
bool IsBlank(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return true;
  const std::string* s = v.AsString();
  return s && s->empty();
}

// Integers do not count, so only a fractional value can raise a column's decimals.
bool IsFiniteDouble(const Variant& v) {
  return v.type() == VariantType::kDouble && std::isfinite(v.ToDouble());
}

// The fewest decimals, from format.min_decimals, that write `value` rounded
// to format.max_decimals exactly.
int DecimalsNeeded(double value, const NumberFormat& format) {
  // Rounding first to max_decimals makes the test run on the value every output shows. For
  // example, 3.125 as a price (2 to 6) differs from its 2-decimal rounding but equals its
  // 3-decimal one, so the result is 3.
  const double rounded = platform::RoundHalfEven(value, format.max_decimals);
  for (int d = format.min_decimals; d < format.max_decimals; ++d) {
    if (platform::RoundHalfEven(rounded, d) == rounded) return d;
  }
  return format.max_decimals;
}

std::string MachineText(const NumberFormat& format, const Variant& v) {
  if (IsBlank(v)) return "";
  switch (v.type()) {
    case VariantType::kDouble:
      return platform::FormatShortest(platform::RoundHalfEven(v.ToDouble(), format.max_decimals),
                                      '.');
    case VariantType::kDate:
      return platform::FormatIsoDate(v.ToDate());
    default:
      return v.ToText();
  }
}

// Booleans, integers and rounded doubles stay JSON literals. Non-finite doubles become null, since
// JSON has no literal for them, and dates become ISO strings.
nlohmann::ordered_json JsonValue(const NumberFormat& format, const Variant& v) {
  if (IsBlank(v)) return nullptr;
  switch (v.type()) {
    case VariantType::kBoolean:
      return v.ToBool();
    case VariantType::kInteger:
      return v.ToInteger();
    case VariantType::kDouble: {
      const double d = v.ToDouble();
      if (!std::isfinite(d)) return nullptr;
      return platform::RoundHalfEven(d, format.max_decimals);
    }
    case VariantType::kDate:
      return platform::FormatIsoDate(v.ToDate());
    default:
      return v.ToText();
  }
}

// A field is quoted only when it holds a comma, a quote, CR or LF, and each inner quote is
// doubled: a"b becomes "a""b".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "," : "") + CsvField(fields[i]);
  // Every line, the last included, ends in CRLF.
  return line + "\r\n";
}

// Counts code points, not terminal cells. Continuation bytes are skipped, so a two-byte "é" counts
// as 1, and a wide character also counts as only 1.
std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;  // count UTF-8 lead bytes
  return width;
}

// The first `width` characters of `text`, the last of them "…" when the
// text is longer.
std::string Cut(const std::string& text, std::size_t width) {
  if (DisplayWidth(text) <= width) return text;
  if (width == 0) return "";
  // Stops on the lead byte of the width-th character, so width-1 whole characters remain and the
  // ellipsis is the width-th. "Portfolio" cut to 5 gives "Port" plus the ellipsis. Cutting at a
  // lead byte never splits a UTF-8 sequence.
  std::size_t kept = 0, end = 0;
  for (; end < text.size(); ++end) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && kept++ == width - 1) break;
  }
  return text.substr(0, end) + "\xE2\x80\xA6";
}

struct Cell {
  std::string text;
  // Set only in signed_change columns, and taken from the value as shown; DrawTable colours by it.
  int sign = 0;  // of a change: -1, 0 or 1
};

// A column of the table: its header, its cells, and how they stand.
struct TableColumn {
  std::string header;
  std::vector<Cell> cells;
  // MakeColumn leaves this false for a column with no values or only strings.
  bool right = true;
};

// The cells of one column, numbers with the column's decimals (the most any
// of its values needs), grouped as the style says.
TableColumn MakeColumn(const std::string& header, const std::vector<const Variant*>& values,
                       const TableStyle& style) {
  const NumberFormat format = NumberFormatOf(header);
  TableColumn column{header, {}, false};
  // Starts at the format's minimum and only grows, so a single price needing 4 decimals makes
  // every number in the column show 4.
  int decimals = format.min_decimals;
  bool any = false, text_only = true, any_double = false;
  for (const Variant* v : values) {
    if (IsBlank(*v)) continue;
    any = true;
    text_only = text_only && v->type() == VariantType::kString;
    if (IsFiniteDouble(*v)) {
      any_double = true;
      decimals = std::max(decimals, DecimalsNeeded(v->ToDouble(), format));
    }
  }
  // A column of only blanks or only strings stays left-aligned; a single number or date among
  // strings right-aligns it.
  column.right = any && !text_only;
  for (const Variant* v : values) {
    Cell cell;
    // Blank values keep empty text and sign 0, so DrawTable writes only spaces for them.
    if (IsBlank(*v)) {
    } else if (v->type() == VariantType::kDouble ||
               (v->type() == VariantType::kInteger && any_double)) {
      // A whole number among fractions (a folder's 100 %) is written as
      // they are.
      const double d = v->ToDouble();
      cell.text = GroupDigits(platform::FormatFixed(d, decimals, style.decimal_separator),
                              style.decimal_separator, style.group_separator);
      // The sign comes from the rounded value, so a tiny change that shows as zero is not
      // coloured.
      const double shown = platform::RoundHalfEven(d, decimals);
      if (format.signed_change && std::isfinite(d)) cell.sign = (shown > 0) - (shown < 0);
    } else if (v->type() == VariantType::kDate) {
      cell.text = platform::FormatIsoDate(v->ToDate());
    } else {
      // Booleans, strings, and integers in columns without fractions are written as Variant's own
      // text, ungrouped.
      cell.text = v->ToText();
    }
    column.cells.push_back(std::move(cell));
  }
  return column;
}

// Cuts the widest text columns until the lines fit `limit`. A table that
// would not fit even with its text cut short is left whole: cutting names
// would lose them and still leave the lines too long (--columns picks
// fewer columns).
void FitWidth(const std::vector<TableColumn>& columns, std::vector<std::size_t>& widths,
              std::size_t limit) {
  if (limit == 0 || columns.empty()) return;
  // Each pair of neighbouring columns is separated by two blanks. narrowest is the line width with
  // every text column cut to kNarrowestCutColumn (or kept, if already narrower) and number columns
  // untouched.
  std::size_t total = 2 * (columns.size() - 1), narrowest = total;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    total += widths[c];
    narrowest += columns[c].right ? widths[c] : std::min(widths[c], kNarrowestCutColumn);
  }
  // Example: a text column of 20 and a number column of 10 with a limit of 25 give a total of 32
  // and a narrowest of 2+8+10 = 20. The loop then takes 7 from the text column, leaving 13.
  if (total <= limit || narrowest > limit) return;
  // Each pass takes one character from the widest text column still above the minimum, the
  // leftmost on a tie. Since narrowest <= limit, such a column exists until the total fits.
  while (total > limit) {
    std::size_t widest = columns.size();
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (columns[c].right || widths[c] <= kNarrowestCutColumn) continue;
      if (widest == columns.size() || widths[c] > widths[widest]) widest = c;
    }
    --widths[widest];
    --total;
  }
}

std::string DrawTable(std::vector<TableColumn> columns, const std::vector<bool>& bold_rows,
                      const TableStyle& style) {
  // The first column is always left-aligned, whatever MakeColumn decided.
  if (!columns.empty()) columns[0].right = false;
  std::vector<std::size_t> widths;
  for (const TableColumn& column : columns) {
    std::size_t width = DisplayWidth(column.header);
    for (const Cell& cell : column.cells) width = std::max(width, DisplayWidth(cell.text));
    widths.push_back(width);
  }
  FitWidth(columns, widths, style.width);
  // Every column is taken to have as many cells as the first; both callers build all columns from
  // the same row list.
  const std::size_t rows = columns.empty() ? 0 : columns[0].cells.size();

  // One line; `row` is the index of a data row, or -1 for the header.
  auto line = [&](long row) {
    // bold_rows is read only when colour is on, and must then have one entry per data row.
    const bool bold = style.colour && (row < 0 || bold_rows[row]);
    std::string out = bold ? kBold : "";
    std::size_t pending = 0;  // blanks to write before the next text, dropped at the line's end
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // A header cell carries sign 0, so headers are never coloured.
      const Cell cell = row < 0 ? Cell{columns[c].header} : columns[c].cells[row];
      // Only text columns can have been narrowed by FitWidth, so numbers are never cut here.
      const std::string text = Cut(cell.text, widths[c]);
      const std::size_t pad = widths[c] - DisplayWidth(text);
      // Separators and padding build up in pending and are written only before the next non-empty
      // text, so lines have no trailing blanks and blank cells add nothing. A right-aligned cell
      // puts its padding before its text, a left-aligned one after.
      if (c > 0) pending += 2;
      if (columns[c].right) pending += pad;
      if (!text.empty()) {
        out.append(pending, ' ');
        pending = 0;
        const char* colour = !style.colour   ? nullptr
                             : cell.sign < 0 ? kRed
                             : cell.sign > 0 ? kGreen
                                             : nullptr;
        // Only the text is coloured, not the padding around it.
        out += colour ? colour + text + kDefaultColour : text;
      }
      if (!columns[c].right) pending += pad;
    }
    if (bold) out += kNotBold;
    return out + "\n";
  };
  std::string out = line(-1);
  std::string rule;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    // The rule spans each column's width, with the same two-blank gaps as the rows.
    rule += (c ? "  " : "") + std::string(widths[c], '-');
  }
  out += rule + "\n";
  for (std::size_t r = 0; r < rows; ++r) out += line(static_cast<long>(r));
  return out;
}

// Names count as equal by host::SameName, so the column de-duplication follows that function's
// rule.
bool AlreadyNamed(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return host::SameName(n, name); });
}

// Pushes the folder's row, then one row per ticker, then recurses into each sub-folder, which
// gives the depth-first order. Values are pushed in column order, so each row's value index
// matches View::columns.
void AddFolderRows(const host::FolderImpl& folder, const std::vector<std::string>& columns,
                   View& view) {
  ViewRow row;
  row.folder = true;
  row.path = host::FolderPath(folder);
  auto total = folder.total();
  for (const std::string& column : columns) {
    // Name and Currency come from the folder itself; every other column is read from the folder's
    // total object.
    if (host::SameName(column, "Name")) {
      row.values.push_back(folder.Name());
    } else if (host::SameName(column, "Currency")) {
      row.values.push_back(folder.EffectiveCurrency());
    } else {
      row.values.push_back(total->GetProperty(column));
    }
  }
  // The path is copied before the row is moved into view.rows, because the ticker rows below reuse
  // it.
  const std::string path = row.path;
  view.rows.push_back(std::move(row));
  for (const auto& ticker : folder.tickers()) {
    ViewRow t;
    t.path = path;
    t.symbol = ticker->Symbol();
    for (const std::string& column : columns) t.values.push_back(ticker->GetProperty(column));
    view.rows.push_back(std::move(t));
  }
  for (const auto& sub : folder.folders()) AddFolderRows(*sub, columns, view);
}

}  // namespace

// Tries the list in order with host::SameName, and the first match wins. An unlisted name falls
// through to the '%' test and then to the price format.
NumberFormat NumberFormatOf(const std::string& column) {
  static const struct {
    const char* name;
    NumberFormat format;
  } kKnown[] = {
      {"Total Value", kMoney}, {"Total Cost", kMoney}, {"Total Investment", kMoney},
      {"Commission", kMoney},  {"Total Gain", kGain},  {"Change", kPriceChange},
      {"Shares", kCount},      {"Volume", kCount},     {"Avg. Age", kDays},
      {"FOREX", kRate},        {"Ex. Rate", kRate},    {"Ratio", kRate},
      {"Value", kRate},
  };
  for (const auto& known : kKnown) {
    if (host::SameName(column, known.name)) return known.format;
  }
  // Any name starting with '%', such as "% Change", is a percentage.
  if (!column.empty() && column[0] == '%') return kPercent;
  return kPrice;
}

TableStyle UserTableStyle() {
  TableStyle style;
  style.decimal_separator = platform::UserDecimalSeparator();
  style.group_separator = platform::UserGroupSeparator();
  // A group mark equal to the decimal mark could not be read back.
  if (style.group_separator == std::string(1, style.decimal_separator)) {
    style.group_separator.clear();
  }
  return style;
}

std::string GroupDigits(const std::string& number, char decimal_separator,
                        const std::string& group) {
  // With no group mark, or with text in scientific notation, the number is returned unchanged.
  if (group.empty() || number.find_first_of("eE") != std::string::npos) return number;
  std::size_t start = 0;
  while (start < number.size() && (number[start] == '-' || number[start] == '+')) ++start;
  std::size_t end = start;
  while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
  // Anything after the digits other than the decimal separator means the text is not a plain
  // number, and it is returned unchanged.
  if (end < number.size() && number[end] != decimal_separator) return number;
  std::string out = number.substr(0, start);
  for (std::size_t i = start; i < end; ++i) {
    // A group mark goes before each digit that has a multiple of three digits after it in the
    // whole part: "-1234567,5" with ',' and "." becomes "-1.234.567,5".
    if (i > start && (end - i) % 3 == 0) out += group;
    out += number[i];
  }
  return out + number.substr(end);
}

const std::vector<std::string>& HostColumns() {
  static const std::vector<std::string> columns = {
      "Name",     "Currency",   "Shares",      "Price",      "Prev. Close", "Change",
      "% Change", "Last Trade", "Total Value", "Total Cost", "Total Gain",  "Avg. Age"};
  return columns;
}

View BuildView(const host::DocumentImpl& document, const std::vector<std::string>& columns) {
  View view;
  // Starts from the host columns, then appends each column the document defines unless its name is
  // already present.
  view.columns = HostColumns();
  for (const host::ColumnDefinition& c : document.context().columns) {
    if (!AlreadyNamed(view.columns, c.name)) view.columns.push_back(c.name);
  }
  // A non-empty list replaces that default entirely. It drops repeats and keeps first-named order,
  // and names not defined anywhere are kept and read through GetProperty like any other column.
  if (!columns.empty()) {
    view.columns.clear();
    for (const std::string& c : columns) {
      if (!AlreadyNamed(view.columns, c)) view.columns.push_back(c);
    }
  }
  AddFolderRows(*document.top(), view.columns, view);
  return view;
}

std::string RenderView(const View& view, Format format, const TableStyle& style) {
  if (format == Format::kJson) {
    // ordered_json keeps keys in insertion order, so each object lists kind, path, Symbol, then
    // the columns in view order.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const ViewRow& r : view.rows) {
      nlohmann::ordered_json j;
      j["kind"] = r.folder ? "folder" : "ticker";
      j["path"] = r.path;
      // A default-constructed ordered_json is null, so folder rows get "Symbol": null.
      j["Symbol"] = r.folder ? nlohmann::ordered_json() : nlohmann::ordered_json(r.symbol);
      for (std::size_t c = 0; c < view.columns.size(); ++c) {
        j[view.columns[c]] = JsonValue(NumberFormatOf(view.columns[c]), r.values[c]);
      }
      rows.push_back(std::move(j));
    }
    return rows.dump(2) + "\n";
  }
  if (format == Format::kCsv) {
    std::vector<std::string> header = {"kind", "path", "Symbol"};
    header.insert(header.end(), view.columns.begin(), view.columns.end());
    std::string out = CsvLine(header);
    for (const ViewRow& r : view.rows) {
      // Folder rows have an empty symbol, which becomes an empty field.
      std::vector<std::string> fields = {r.folder ? "folder" : "ticker", r.path, r.symbol};
      for (std::size_t c = 0; c < view.columns.size(); ++c) {
        fields.push_back(MachineText(NumberFormatOf(view.columns[c]), r.values[c]));
      }
      out += CsvLine(fields);
    }
    return out;
  }
  // The table leaves out "kind": folder rows show their path, tickers are
  // indented under them.
  std::vector<TableColumn> columns;
  TableColumn label{"Folder / Symbol", {}, false};
  std::vector<bool> bold;
  for (const ViewRow& r : view.rows) {
    // The root folder has an empty path and is labelled kRootFolderName instead. Ticker symbols
    // are indented two spaces under their folder row.
    label.cells.push_back({r.folder ? (r.path.empty() ? std::string(host::kRootFolderName) : r.path)
                                    : "  " + r.symbol});
    // Folder rows are the rows drawn bold.
    bold.push_back(r.folder);
  }
  columns.push_back(std::move(label));
  for (std::size_t c = 0; c < view.columns.size(); ++c) {
    std::vector<const Variant*> values;
    // These pointers point into view.rows, which outlives this call.
    for (const ViewRow& r : view.rows) values.push_back(&r.values[c]);
    columns.push_back(MakeColumn(view.columns[c], values, style));
  }
  return DrawTable(std::move(columns), bold, style);
}

// The same three outputs as RenderView, but without the kind, path and Symbol fields and without
// bold rows. Each row must hold at least columns.size() values.
std::string RenderRows(const std::vector<std::string>& columns,
                       const std::vector<std::vector<Variant>>& rows, Format format,
                       const TableStyle& style) {
  if (format == Format::kJson) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
      nlohmann::ordered_json j;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        j[columns[c]] = JsonValue(NumberFormatOf(columns[c]), r[c]);
      }
      out.push_back(std::move(j));
    }
    return out.dump(2) + "\n";
  }
  if (format == Format::kCsv) {
    std::string out = CsvLine(columns);
    for (const auto& r : rows) {
      std::vector<std::string> fields;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        fields.push_back(MachineText(NumberFormatOf(columns[c]), r[c]));
      }
      out += CsvLine(fields);
    }
    return out;
  }
  std::vector<TableColumn> table;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    std::vector<const Variant*> values;
    for (const auto& r : rows) values.push_back(&r[c]);
    table.push_back(MakeColumn(columns[c], values, style));
  }
  // No row is bold, but the vector still has one entry per row, because DrawTable reads it when
  // colour is on.
  return DrawTable(std::move(table), std::vector<bool>(rows.size(), false), style);
}

}  // namespace quovera::app
