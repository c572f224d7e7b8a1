#include "storage/history_writer.h"

#include <cmath>
#include <filesystem>

#include "kernel/files.h"
#include "platform/date.h"
#include "platform/debug_log.h"
#include "platform/number_text.h"
#include "storage/history_database.h"
#include "storage/safe_table_name.h"

namespace quovera::storage {
namespace {

using platform::Date;
using platform::Variant;

// A day value as the history table receives it: the value as the user's
// settings write it, with "," read as the decimal point, stored as a number
// when it is one.
Variant HistoryValue(const Variant& value) {
  std::string text = value.ToText();
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  if (auto number = platform::ParseNumber(text, '.')) return *number;
  return text;
}

}  // namespace

bool ExecuteHistorySql(const std::string& path, const std::string& statement,
                       const std::vector<Variant>& params, std::string* error) {
  if (path.empty() || statement.empty()) return false;
  HistoryDatabase connection;
  return connection.Run(path, statement, params, error);
}

void SaveHistoryDay(const kernel::PluginContext& context, HistoryDatabase& history,
                    std::string_view name, const DayValues& values, bool use_detached, Date day,
                    host::TickerPtr ticker) {
  std::string table;
  try {
    // Without a close there is no day to write: a Null, an empty value or a
    // text that is no number (a ticker without a price) writes nothing, so
    // that no row of empty texts is read back as a close of 0.
    const Variant& close = values[3];
    if (close.IsNull() || close.IsEmpty() || !HistoryValue(close).IsNumeric()) return;
    std::string without_ampersand;
    for (char c : name) {
      if (c != '&') without_ampersand += c;
    }
    const std::string safe = SafeTableName(without_ampersand);
    table = safe + "_endofday";
    if (use_detached) {
      ticker = context.ActiveDocument()->NewTicker();
      ticker->SetProperty("Symbol", safe);
    }
    if (!ticker) return;
    const Date date_only = platform::DateOnly(day);
    ticker->SetProperty("HistoryStart", date_only);
    ticker->SetProperty("HistoryEnd", date_only);

    std::array<Variant, 5> row;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!values[i].IsNull() && !values[i].IsEmpty()) {
        row[i] = HistoryValue(values[i]);
      } else if (i == 4) {
        row[i] = 0.0;
      } else {
        row[i] = HistoryValue(values[3]);
      }
    }
    const double timestamp = std::floor(day.serial);

    // One statement adds the day or changes it, so a day that the host's
    // window did not show is not lost on the key.
    const std::string path = kernel::HistoryDatabasePath(context);
    std::string error;
    if (!history.EnsureTable(path, table, &error) ||
        !history.Run(path,
                     "INSERT INTO " + QuoteIdentifier(table) +
                         " (timestamp, open, high, low, close, volume) VALUES (?, ?, ?, ?, ?, ?)"
                         " ON CONFLICT(timestamp) DO UPDATE SET open = excluded.open,"
                         " high = excluded.high, low = excluded.low, close = excluded.close,"
                         " volume = excluded.volume",
                     {timestamp, row[0], row[1], row[2], row[3], row[4]}, &error)) {
      context.ui().ReportError("History of " + table + " not written: " + error);
    }
  } catch (const std::exception& e) {
    // A host call failing or a Null close: nothing is written.
    platform::LogSwallowed("SaveHistoryDay", e);
  }
}

void SaveLocalHistoryDay(const kernel::PluginContext& context, std::optional<Database>& connection,
                         std::string_view table, const DayValues& values, Date day) {
  const bool opened_here = !connection || !connection->IsOpen();
  try {
    if (opened_here) connection = Database::Open(kernel::PluginDatabasePath(context));
    if (day.serial == 0) day = context.Now();
    const Date date_only = platform::DateOnly(day);
    const std::string name(table);
    storage::Recordset rows;
    try {
      rows = connection->OpenQuery(name, "\"Date\" = ?", {date_only});
    } catch (const storage::DatabaseError&) {
      connection->Execute("CREATE TABLE " + QuoteIdentifier(name) +
                          " (\"Date\" DATE PRIMARY KEY, \"Open\" DOUBLE, \"High\" DOUBLE,"
                          " \"Low\" DOUBLE, \"Close\" DOUBLE, \"Volume\" DOUBLE)");
      rows = connection->OpenQuery(name, "\"Date\" = ?", {date_only});
    }
    if (rows.RecordCount() == 0) rows.AddNew();
    rows.SetField("Date", date_only);
    static const char* const kFields[] = {"Open", "High", "Low", "Close", "Volume"};
    for (std::size_t i = 0; i < 5; ++i) {
      rows.SetField(kFields[i], values[i].IsEmpty() ? Variant::Null() : values[i]);
    }
    rows.Update();
    rows.Close();
  } catch (const std::exception& e) {
    platform::LogSwallowed("SaveLocalHistoryDay", e);
  }
  if (opened_here) connection.reset();
}

}  // namespace quovera::storage
