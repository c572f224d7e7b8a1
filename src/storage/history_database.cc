#include "storage/history_database.h"

#include <sqlite3.h>

namespace quovera::storage {
namespace {

constexpr int kBusyTimeoutMs = 5000;

void Bind(sqlite3_stmt* statement, int index, const platform::Variant& value) {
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

}  // namespace

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

bool HistoryDatabase::Open(const std::string& path, std::string* error) {
  if (db_ && path == path_) return true;
  Close();
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    if (error) *error = path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  path_ = path;
  return true;
}

void HistoryDatabase::Close() {
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  tables_.clear();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  path_.clear();
}

bool HistoryDatabase::Run(const std::string& path, const std::string& statement,
                          const std::vector<platform::Variant>& params, std::string* error) {
  if (!Open(path, error)) return false;
  sqlite3_stmt*& prepared = statements_[statement];
  if (!prepared && sqlite3_prepare_v2(db_, statement.c_str(), -1, &prepared, nullptr) != SQLITE_OK) {
    if (error) *error = path + ": " + sqlite3_errmsg(db_);
    statements_.erase(statement);
    return false;
  }
  for (std::size_t i = 0; i < params.size(); ++i) Bind(prepared, static_cast<int>(i + 1), params[i]);
  int rc;
  while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE && error) *error = path + ": " + sqlite3_errmsg(db_);
  sqlite3_reset(prepared);
  sqlite3_clear_bindings(prepared);
  return rc == SQLITE_DONE;
}

bool HistoryDatabase::EnsureTable(const std::string& path, const std::string& table,
                                  std::string* error) {
  if (db_ && path == path_ && tables_.count(table)) return true;
  const std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(table) +
                          " (timestamp real primary key, open real, high real, low real, "
                          "close real, volume real)";
  if (!Open(path, error)) return false;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    if (error) *error = path + ": " + sqlite3_errmsg(db_);
    return false;
  }
  tables_.insert(table);
  return true;
}

}  // namespace quovera::storage
