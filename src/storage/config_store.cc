/*
 * Supplies the plug-in's configuration: a fixed list of built-in value types, extra type names
 * read from a text file, and the category of a value type taken from the ADO type of its "tickers"
 * column. OpenConfigStore opens the plug-in database and both tables used by the update cycle.
 */
#include "storage/config_store.h"

#include <algorithm>
#include <fstream>

#include "kernel/files.h"
#include "platform/text.h"

namespace quovera::storage {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

bool IsNumberType(int ado_type) {
  // ADO type codes counted as numbers; any code in neither this list nor the date list gives the
  // text category.
  static constexpr int kTypes[] = {2, 3, 4, 5, 6, 14, 16, 17, 18, 19, 20, 21, 72, 131};
  return std::find(std::begin(kTypes), std::end(kTypes), ado_type) != std::end(kTypes);
}

bool IsDateType(int ado_type) {
  static constexpr int kTypes[] = {7, 64, 133, 134, 135};
  return std::find(std::begin(kTypes), std::end(kTypes), ado_type) != std::end(kTypes);
}

}  // namespace

const std::vector<std::string>& BuiltInValueTypes() {
  static const std::vector<std::string> kTypes = {
      "Ask",          "Bid",        "Change",     "% Change",
      "High",         "Low",        "Last Trade", "Morningstar Rating",
      "Open",         "Prev Close", "Price",      "52 Week Low",
      "52 Week High", "Volume",     "Dividend",   "EPS",
      "P/E Ratio",    "Yield"};
  return kTypes;
}

std::vector<std::string> ReadFieldsIni(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // The byte order mark is removed from the first line only.
    if (first && line.starts_with(kUtf8ByteOrderMark)) line.erase(0, kUtf8ByteOrderMark.size());
    first = false;
    // Dropping a trailing "\r" makes "\r\n" lines read the same as "\n" lines.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only a trimmed copy is tested; the stored name keeps its surrounding blanks.
    if (!platform::Trim(line, platform::kBlanks).empty()) names.push_back(line);
  }
  return names;
}

int ValueCategory(const Recordset& tickers, std::string_view value_type) {
  const std::optional<int> type = tickers.FieldType(value_type);
  // A value type with no matching column throws instead of defaulting to text.
  if (!type) {
    throw DatabaseError(
        "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  }
  if (IsNumberType(*type)) return kNumberCategory;
  if (IsDateType(*type)) return kDateCategory;
  return kTextCategory;
}

ConfigStore OpenConfigStore(const std::string& data_folder) {
  ConfigStore store;
  // The tables open after the database, in this order; any throw means no store is returned.
  store.db = Database::Open(kernel::PluginDatabasePath(data_folder));
  store.tickers = store.db.OpenTable("tickers");
  store.values = store.db.OpenTable("tickervalues");
  return store;
}

}  // namespace quovera::storage
