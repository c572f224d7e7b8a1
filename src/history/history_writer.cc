/*
 * Writes quote history days to two stores. One is a SQLite history database, reached through a
 * short-lived HistoryConnection for each call; the other is a table per ticker in the plug-in's
 * Quovera.mdb, reached through update::Database. SaveHistoryDay sets the ticker's HistoryStart and
 * HistoryEnd to the day and upserts one row, keyed by the whole-day timestamp, into the
 * "<name>_endofday" table. SaveLocalHistoryDay adds or replaces that day's row, opening a
 * connection of its own only when the caller has none open. ExecuteHistorySql runs any single
 * statement with bound parameters against a given file.
 */
#include "history/history_writer.h"

#include <sqlite3.h>

#include <cmath>
#include <filesystem>

#include "core/files.h"
#include "history/safe_table_name.h"
#include "platform/date.h"
#include "platform/number_text.h"

namespace quovera::history {
namespace {

using platform::Date;
using platform::Variant;

// How long SQLite waits on a locked history file before a statement fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// Wraps a table name in double quotes and doubles every quote inside it, so a"b becomes "a""b" and
// cannot end the identifier early.
std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

// Binds one parameter at SQLite's 1-based index by variant type: empty and null as NULL, text
// copied by SQLite (SQLITE_TRANSIENT), booleans and integers as 64-bit integers, and any other
// type, dates included, as a double.
void Bind(sqlite3_stmt* statement, int index, const Variant& value) {
  switch (value.type()) {
    case platform::VariantType::kEmpty:
    case platform::VariantType::kNull:
      sqlite3_bind_null(statement, index);
      break;
    case platform::VariantType::kString: {
      const std::string& text = *value.AsString();
      sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      break;
    }
    case platform::VariantType::kBoolean:
    case platform::VariantType::kInteger:
      sqlite3_bind_int64(statement, index, value.ToInteger());
      break;
    default:
      sqlite3_bind_double(statement, index, value.ToDouble());
  }
}

// A day value as the history table receives it: the value as the user's
// settings write it, with "," read as the decimal point, stored as a number
// when it is one.
Variant HistoryValue(const Variant& value) {
  // Example: "12,5" becomes "12.5" and is stored as the number 12.5; text that does not parse is
  // stored as text.
  std::string text = value.ToText();
  for (char& c : text) {
    if (c == ',') c = '.';
  }
  if (auto number = platform::ParseNumber(text, '.')) return *number;
  return text;
}

// One connection to a history database, open for a few statements.
class HistoryConnection {
 public:
  explicit HistoryConnection(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      // A failed open can still leave a handle that must be closed; when there is no handle,
      // SQLite gave no message, and the error reads "out of memory".
      error_ = path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
      sqlite3_close(db_);
      db_ = nullptr;
      return;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  }
  ~HistoryConnection() { sqlite3_close(db_); }
  HistoryConnection(const HistoryConnection&) = delete;
  HistoryConnection& operator=(const HistoryConnection&) = delete;

  // Prepares the statement, binds params in order, and steps until it stops returning rows. Only
  // SQLITE_DONE counts as success; any other code leaves SQLite's message, prefixed with the path,
  // in error_. A connection that failed to open returns false and keeps its open error.
  bool Run(const std::string& statement, const std::vector<Variant>& params) {
    if (!db_) return false;
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v2(db_, statement.c_str(), -1, &prepared, nullptr);
    if (rc == SQLITE_OK) {
      for (std::size_t i = 0; i < params.size(); ++i) Bind(prepared, static_cast<int>(i + 1), params[i]);
      while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
      }
    }
    if (rc != SQLITE_DONE) error_ = path_ + ": " + sqlite3_errmsg(db_);
    sqlite3_finalize(prepared);
    return rc == SQLITE_DONE;
  }

  const std::string& error() const { return error_; }

 private:
  std::string path_;
  sqlite3* db_ = nullptr;
  std::string error_;
};

}  // namespace

std::string HistoryDatabasePath(const core::PluginContext& context) {
  return core::GetDataFolder(context) + "/" + std::string(kHistoryDatabaseFile);
}

bool ExecuteHistorySql(const std::string& path, const std::string& statement,
                       const std::vector<Variant>& params, std::string* error) {
  // An empty path or statement returns false without setting *error.
  if (path.empty() || statement.empty()) return false;
  // Each call opens and closes its own connection.
  HistoryConnection connection(path);
  const bool ok = connection.Run(statement, params);
  if (!ok && error) *error = connection.error();
  return ok;
}

void SaveHistoryDay(const core::PluginContext& context, std::string_view name,
                    const DayValues& values, bool use_detached, Date day, host::TickerPtr ticker) {
  std::string table;
  try {
    std::string without_ampersand;
    for (char c : name) {
      if (c != '&') without_ampersand += c;
    }
    // '&' characters are dropped before SafeTableName, and the result serves both as the detached
    // ticker's symbol and as the table prefix.
    const std::string safe = SafeTableName(without_ampersand);
    table = safe + "_endofday";
    if (use_detached) {
      // The detached ticker is made in no folder and replaces any ticker passed in.
      ticker = context.ActiveDocument()->NewTicker();
      ticker->SetProperty("Symbol", safe);
    }
    // Without a ticker, nothing is set or written.
    if (!ticker) return;
    const Date date_only = platform::DateOnly(day);
    ticker->SetProperty("HistoryStart", date_only);
    ticker->SetProperty("HistoryEnd", date_only);

    // row holds open, high, low, close and volume in the order of values: a missing open, high or
    // low takes the close, and a missing volume becomes 0.
    std::array<Variant, 5> row;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (!values[i].IsNull() && !values[i].IsEmpty()) {
        row[i] = HistoryValue(values[i]);
      } else if (i == 4) {
        row[i] = 0.0;
      } else {
        row[i] = HistoryValue(values[3]);  // a Null close fails here: nothing is written
      }
    }
    // Whole days only: serial 45000.75 is stored as timestamp 45000, so every write on the same
    // day hits the same key.
    const double timestamp = std::floor(day.serial);

    // One statement adds the day or changes it, so a day that the host's
    // window did not show is not lost on the key.
    const std::string quoted = QuoteIdentifier(table);
    HistoryConnection connection(HistoryDatabasePath(context));
    if (!connection.Run("CREATE TABLE IF NOT EXISTS " + quoted +
                            " (timestamp real primary key, open real, high real, low real, "
                            "close real, volume real)",
                        {}) ||
        !connection.Run("INSERT INTO " + quoted +
                            " (timestamp, open, high, low, close, volume) VALUES (?, ?, ?, ?, ?, ?)"
                            " ON CONFLICT(timestamp) DO UPDATE SET open = excluded.open,"
                            " high = excluded.high, low = excluded.low, close = excluded.close,"
                            " volume = excluded.volume",
                        {timestamp, row[0], row[1], row[2], row[3], row[4]})) {
      // Either statement failing is reported once, with SQLite's message; the insert is not run
      // when the create fails.
      context.ui().ReportError("History of " + table + " not written: " + connection.error());
    }
  } catch (const std::exception&) {
    // A host call failing or a Null close: nothing is written.
  }
}

void SaveLocalHistoryDay(const core::PluginContext& context,
                         std::optional<update::Database>& connection, std::string_view table,
                         const DayValues& values, Date day) {
  // A caller's open connection is used and left open; otherwise one is opened here and dropped at
  // the end, even after an exception.
  const bool opened_here = !connection || !connection->IsOpen();
  try {
    if (opened_here) connection = update::Database::Open(core::GetDataFolder(context) + "/Quovera.mdb");
    // Serial 0 means no day was given, and the current time is used.
    if (day.serial == 0) day = context.Now();
    const Date date_only = platform::DateOnly(day);
    const std::string name(table);
    update::Recordset rows;
    try {
      rows = connection->OpenQuery(name, "\"Date\" = ?", {date_only});
    } catch (const update::DatabaseError&) {
      connection->Execute("CREATE TABLE " + QuoteIdentifier(name) +
                          " (\"Date\" DATE PRIMARY KEY, \"Open\" DOUBLE, \"High\" DOUBLE,"
                          " \"Low\" DOUBLE, \"Close\" DOUBLE, \"Volume\" DOUBLE)");
      rows = connection->OpenQuery(name, "\"Date\" = ?", {date_only});
    }
    // One row per date: an existing row for the day is overwritten, otherwise a new one is added.
    if (rows.RecordCount() == 0) rows.AddNew();
    rows.SetField("Date", date_only);
    static const char* const kFields[] = {"Open", "High", "Low", "Close", "Volume"};
    for (std::size_t i = 0; i < 5; ++i) {
      // Empty values are stored as Null.
      rows.SetField(kFields[i], values[i].IsEmpty() ? Variant::Null() : values[i]);
    }
    rows.Update();
    rows.Close();
  } catch (const std::exception&) {
  }
  if (opened_here) connection.reset();
}

}  // namespace quovera::history
