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

// Columns whose values are counts rather than money: shown with every digit.
bool IsCount(const std::string& column) {
  return column == "Shares" || column == "Volume" || column == "Avg. Age";
}

bool IsBlank(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return true;
  const std::string* s = v.AsString();
  return s && s->empty();
}

// Two decimals; small prices keep up to four, as quotes under 10 carry them.
std::string Money(double value, char sep) {
  if (std::abs(value) >= 10) return platform::FormatFixed(value, 2, sep);
  std::string text = platform::FormatFixed(value, 4, sep);
  while (text.size() > 3 && text.back() == '0' && text[text.size() - 3] != sep) text.pop_back();
  return text;
}

std::string TableText(const std::string& column, const Variant& v) {
  if (IsBlank(v)) return "";
  const char sep = platform::UserDecimalSeparator();
  switch (v.type()) {
    case VariantType::kDouble:
      if (IsCount(column))
        return platform::FormatShortest(platform::RoundHalfEven(v.ToDouble(), 4), sep);
      return Money(v.ToDouble(), sep);
    case VariantType::kDate:
      return platform::FormatIsoDate(v.ToDate());
    default:
      return v.ToText();
  }
}

std::string MachineText(const Variant& v) {
  if (IsBlank(v)) return "";
  switch (v.type()) {
    case VariantType::kDouble:
      return platform::FormatShortest(v.ToDouble(), '.');
    case VariantType::kDate:
      return platform::FormatIsoDate(v.ToDate());
    default:
      return v.ToText();
  }
}

nlohmann::ordered_json JsonValue(const Variant& v) {
  if (IsBlank(v)) return nullptr;
  switch (v.type()) {
    case VariantType::kBoolean:
      return v.ToBool();
    case VariantType::kInteger:
      return v.ToInteger();
    case VariantType::kDouble: {
      const double d = v.ToDouble();
      if (!std::isfinite(d)) return nullptr;
      return d;
    }
    case VariantType::kDate:
      return platform::FormatIsoDate(v.ToDate());
    default:
      return v.ToText();
  }
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::size_t DisplayWidth(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;  // count UTF-8 lead bytes
  return width;
}

std::string Table(const std::vector<std::string>& header,
                  const std::vector<std::vector<std::string>>& cells,
                  const std::vector<bool>& right_aligned) {
  std::vector<std::size_t> widths(header.size());
  for (std::size_t c = 0; c < header.size(); ++c) widths[c] = DisplayWidth(header[c]);
  for (const auto& row : cells) {
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  auto line = [&](const std::vector<std::string>& row) {
    std::string out;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - DisplayWidth(row[c]), ' ');
      if (c > 0) out += "  ";
      out += right_aligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string out = line(header);
  std::vector<std::string> rule;
  for (std::size_t w : widths) rule.push_back(std::string(w, '-'));
  out += line(rule);
  for (const auto& row : cells) out += line(row);
  return out;
}

void AddFolderRows(const host::FolderImpl& folder, const std::vector<std::string>& columns,
                   View& view) {
  ViewRow row;
  row.folder = true;
  row.path = host::FolderPath(folder);
  auto total = folder.total();
  for (const std::string& column : columns) {
    if (column == "Name") {
      row.values.push_back(folder.Name());
    } else if (column == "Currency") {
      row.values.push_back(folder.EffectiveCurrency());
    } else {
      row.values.push_back(total->GetProperty(column));
    }
  }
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

const std::vector<std::string>& HostColumns() {
  static const std::vector<std::string> columns = {
      "Name",     "Currency",   "Shares",      "Price",      "Prev. Close", "Change",
      "% Change", "Last Trade", "Total Value", "Total Cost", "Total Gain",  "Avg. Age"};
  return columns;
}

View BuildView(const host::DocumentImpl& document, const std::vector<std::string>& columns) {
  View view;
  view.columns = HostColumns();
  for (const host::ColumnDefinition& c : document.context().columns) {
    const bool known = std::any_of(view.columns.begin(), view.columns.end(),
                                   [&](const std::string& n) { return host::SameName(n, c.name); });
    if (!known) view.columns.push_back(c.name);
  }
  if (!columns.empty()) view.columns = columns;
  AddFolderRows(*document.top(), view.columns, view);
  return view;
}

std::string RenderView(const View& view, Format format) {
  if (format == Format::kJson) {
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const ViewRow& r : view.rows) {
      nlohmann::ordered_json j;
      j["kind"] = r.folder ? "folder" : "ticker";
      j["path"] = r.path;
      if (!r.folder) j["Symbol"] = r.symbol;
      for (std::size_t c = 0; c < view.columns.size(); ++c)
        j[view.columns[c]] = JsonValue(r.values[c]);
      rows.push_back(std::move(j));
    }
    return rows.dump(2) + "\n";
  }
  std::vector<std::string> header = {"kind", "path", "Symbol"};
  header.insert(header.end(), view.columns.begin(), view.columns.end());
  if (format == Format::kCsv) {
    std::string out;
    auto add_line = [&out](const std::vector<std::string>& fields) {
      for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + CsvField(fields[i]);
      out += "\r\n";
    };
    add_line(header);
    for (const ViewRow& r : view.rows) {
      std::vector<std::string> fields = {r.folder ? "folder" : "ticker", r.path, r.symbol};
      for (const Variant& v : r.values) fields.push_back(MachineText(v));
      add_line(fields);
    }
    return out;
  }
  // The table leaves out "kind": folder rows show their path, tickers are
  // indented under them.
  std::vector<std::string> table_header = {"Folder / Symbol"};
  table_header.insert(table_header.end(), view.columns.begin(), view.columns.end());
  std::vector<bool> right(table_header.size(), true);
  right[0] = false;
  right[1] = false;  // Name
  std::vector<std::vector<std::string>> cells;
  for (const ViewRow& r : view.rows) {
    std::vector<std::string> row;
    row.push_back(r.folder ? (r.path.empty() ? std::string(host::kRootFolderName) : r.path)
                           : "  " + r.symbol);
    for (std::size_t c = 0; c < view.columns.size(); ++c)
      row.push_back(TableText(view.columns[c], r.values[c]));
    cells.push_back(std::move(row));
  }
  return Table(table_header, cells, right);
}

std::string RenderRows(const std::vector<std::string>& columns,
                       const std::vector<std::vector<Variant>>& rows, Format format) {
  if (format == Format::kJson) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
      nlohmann::ordered_json j;
      for (std::size_t c = 0; c < columns.size(); ++c) j[columns[c]] = JsonValue(r[c]);
      out.push_back(std::move(j));
    }
    return out.dump(2) + "\n";
  }
  if (format == Format::kCsv) {
    std::string out;
    for (std::size_t c = 0; c < columns.size(); ++c) out += (c ? "," : "") + CsvField(columns[c]);
    out += "\r\n";
    for (const auto& r : rows) {
      for (std::size_t c = 0; c < columns.size(); ++c)
        out += (c ? "," : "") + CsvField(MachineText(r[c]));
      out += "\r\n";
    }
    return out;
  }
  std::vector<std::vector<std::string>> cells;
  for (const auto& r : rows) {
    std::vector<std::string> row;
    for (std::size_t c = 0; c < columns.size(); ++c) row.push_back(TableText(columns[c], r[c]));
    cells.push_back(std::move(row));
  }
  // Numbers and dates are right-aligned; the first column and columns of
  // text alone are left-aligned.
  std::vector<bool> right(columns.size(), true);
  for (std::size_t c = 1; c < columns.size(); ++c) {
    bool text = false;
    for (const auto& r : rows) {
      if (IsBlank(r[c])) continue;
      text = r[c].type() == VariantType::kString;
      if (!text) break;
    }
    right[c] = !text;
  }
  if (!right.empty()) right[0] = false;
  return Table(columns, cells, right);
}

}  // namespace quovera::app
