#include "host/history_store.h"

#include <sqlite3.h>

#include <filesystem>

#include "platform/variant.h"

namespace quovera::host {
namespace {

constexpr int kBusyTimeoutMs = 5000;

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

void BindOptional(sqlite3_stmt* st, int index, const std::optional<double>& v) {
  if (v) {
    sqlite3_bind_double(st, index, *v);
  } else {
    sqlite3_bind_null(st, index);
  }
}

std::optional<double> ColumnOptional(sqlite3_stmt* st, int index) {
  if (sqlite3_column_type(st, index) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(st, index);
}

}  // namespace

std::string HistoryTableName(std::string_view symbol_or_name) {
  static const std::string_view kToUnderscore[] = {
      " ", "-", "+", "=", "/", "\\", "<", ">", "?", ",", ".", "\"", "'", ":", ";", "~",
      "%", "\xC2\xA8", "[", "]", "#", "(", "\xC2\xA7", "!", ")", "^"};
  static const std::pair<std::string_view, std::string_view> kPlain[] = {
      {"\xC3\xA9", "e"}, {"\xC3\xA8", "e"}, {"\xC3\xA7", "c"}, {"\xC3\xA0", "a"}, {"\xC3\xB9", "u"}};
  std::string name;
  for (char c : symbol_or_name) {
    if (c != '&') name += c;
  }
  auto replace_all = [&name](std::string_view from, std::string_view to) {
    for (std::size_t at = name.find(from); at != std::string::npos;
         at = name.find(from, at + to.size())) {
      name.replace(at, from.size(), to);
    }
  };
  for (std::string_view c : kToUnderscore) replace_all(c, "_");
  for (const auto& [from, to] : kPlain) replace_all(from, to);
  return name + "_endofday";
}

HistoryStore::HistoryStore(std::string path) : path_(std::move(path)) {}

HistoryStore::~HistoryStore() { Close(); }

void HistoryStore::Close() {
  for (auto& [sql, st] : statements_) sqlite3_finalize(st);
  statements_.clear();
  created_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  writable_ = false;
}

void HistoryStore::Fail(const std::string& what) const {
  throw platform::DispatchError(what + " (" + path_ + "): " +
                                (db_ ? sqlite3_errmsg(db_) : "cannot open"));
}

bool HistoryStore::Open(bool create) {
  if (db_ && (writable_ || !create)) return true;
  if (!create && !std::filesystem::exists(path_)) return false;
  Close();
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    // The failed handle must not be taken for an open database later.
    const std::string message = "Cannot open the history database (" + path_ +
                                "): " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    Close();
    throw platform::DispatchError(message);
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // Reading the schema tells a database from any other file.
  if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    std::string message = std::string("Not a history database: ") + path_ + ": " + sqlite3_errmsg(db_);
    Close();
    throw platform::DispatchError(message);
  }
  writable_ = true;
  return true;
}

sqlite3_stmt* HistoryStore::Prepare(const std::string& sql) {
  if (auto it = statements_.find(sql); it != statements_.end()) {
    sqlite3_reset(it->second);
    sqlite3_clear_bindings(it->second);
    return it->second;
  }
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return nullptr;
  statements_[sql] = st;
  return st;
}

std::vector<HistoryRow> HistoryStore::Read(const std::string& table, double first_day,
                                           double last_day) {
  std::vector<HistoryRow> rows;
  if (!Open(false)) return rows;
  sqlite3_stmt* st = Prepare("SELECT timestamp, open, high, low, close, volume FROM " +
                             QuoteIdentifier(table) +
                             " WHERE timestamp >= ?1 AND timestamp <= ?2 ORDER BY timestamp");
  if (!st) return rows;  // no such table: no history
  sqlite3_bind_double(st, 1, first_day);
  sqlite3_bind_double(st, 2, last_day);
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    rows.push_back({sqlite3_column_double(st, 0), ColumnOptional(st, 1), ColumnOptional(st, 2),
                    ColumnOptional(st, 3), ColumnOptional(st, 4), ColumnOptional(st, 5)});
  }
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) Fail("Cannot read " + table);
  return rows;
}

void HistoryStore::Write(const std::string& table, const HistoryRow& row) {
  Open(true);
  WriteRow(table, row);
}

void HistoryStore::Write(const std::string& table, const std::vector<HistoryRow>& rows) {
  Open(true);
  if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail("Cannot write " + table);
  }
  try {
    for (const HistoryRow& row : rows) WriteRow(table, row);
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    created_.clear();  // a table created in the transaction is gone again
    throw;
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    created_.clear();
    throw platform::DispatchError("Cannot write " + table + " (" + path_ + "): " + message);
  }
}

void HistoryStore::WriteRow(const std::string& table, const HistoryRow& row) {
  const std::string name = QuoteIdentifier(table);
  const std::string create = "CREATE TABLE IF NOT EXISTS " + name +
                             " (timestamp real primary key, open real, high real, low real, "
                             "close real, volume real)";
  if (!created_.count(table)) {
    if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail("Cannot create " + table);
    }
    created_.insert(table);
  }
  sqlite3_stmt* st = Prepare("INSERT OR REPLACE INTO " + name +
                             " (timestamp, open, high, low, close, volume) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!st) Fail("Cannot write " + table);
  sqlite3_bind_double(st, 1, row.day);
  BindOptional(st, 2, row.open);
  BindOptional(st, 3, row.high);
  BindOptional(st, 4, row.low);
  BindOptional(st, 5, row.close);
  BindOptional(st, 6, row.volume);
  const int rc = sqlite3_step(st);
  sqlite3_reset(st);
  if (rc != SQLITE_DONE) Fail("Cannot write " + table);
}

}  // namespace quovera::host
