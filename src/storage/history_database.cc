/*
 * Keeps one SQLite connection to the history database, with a cache of prepared statements keyed
 * by their SQL text and a set of tables already created on it. Open reuses the connection while
 * the path stays the same. For any other path it first closes the connection, dropping both
 * caches. Run, EnsureTable and OpenConnection all go through Open. Run steps a cached statement to
 * its end and resets it, so the next call can bind it again.
 */
#include "storage/history_database.h"

#include <chrono>

namespace quovera::storage {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// Set on every newly opened connection: how long a statement waits for another process's lock
// before SQLite reports it busy.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A Boolean goes in as the host's number for it (True is -1), every other
// value as the platform binds it.
void Bind(Statement& statement, int index, const platform::Variant& value) {
  if (value.type() == platform::VariantType::kBoolean) {
    statement.BindInteger(index, value.ToInteger());
  } else if (value.type() == platform::VariantType::kObject) {
    statement.BindDouble(index, value.ToDouble());  // throws the host's "Type mismatch"
  } else {
    statement.Bind(index, value);
  }
}

}  // namespace

bool HistoryDatabase::Open(const std::string& path, std::string* error) {
  // Same path and still open: the connection and both caches are kept.
  if (db_.IsOpen() && path == path_) return true;
  // The caches are cleared before the connection closes, so no prepared statement outlives the
  // connection it was made on.
  Close();
  std::string why;
  if (!db_.Open(path, Connection::Mode::kReadWriteCreate, &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  db_.SetBusyTimeout(kBusyTimeout);
  // The path is stored only after a successful open, so a failed open leaves it empty and the next
  // call tries again.
  path_ = path;
  return true;
}

platform::sqlite::Connection* HistoryDatabase::OpenConnection(const std::string& path,
                                                              std::string* error) {
  if (!Open(path, error)) return nullptr;
  return &db_;
}

void HistoryDatabase::Close() {
  statements_.clear();
  tables_.clear();
  db_.Close();
  path_.clear();
}

bool HistoryDatabase::Run(const std::string& path, const std::string& statement,
                          const std::vector<platform::Variant>& params, std::string* error) {
  if (!Open(path, error)) return false;
  // For new SQL, operator[] inserts an empty Statement. If Prepare then fails, the entry is
  // erased, so the map holds only prepared statements.
  Statement& prepared = statements_[statement];
  if (!prepared && !(prepared = db_.Prepare(statement))) {
    if (error) *error = path + ": " + db_.ErrorMessage();
    statements_.erase(statement);
    return false;
  }
  // SQLite parameters count from 1, so params[0] binds to ?1.
  for (std::size_t i = 0; i < params.size(); ++i)
    Bind(prepared, static_cast<int>(i + 1), params[i]);
  int rc;
  // Any rows returned are discarded; stepping stops at done or at an error.
  while ((rc = prepared.Step()) == platform::sqlite::kRow) {
  }
  if (rc != platform::sqlite::kDone && error) *error = path + ": " + db_.ErrorMessage();
  // The statement is reset on failure as well, so the cached statement can run again.
  prepared.Reset();
  return rc == platform::sqlite::kDone;
}

bool HistoryDatabase::EnsureTable(const std::string& path, const std::string& table,
                                  std::string* error) {
  // This check comes before Open, so a table already known on this path costs no SQL. The set is
  // cleared whenever the connection closes or moves to another path.
  if (db_.IsOpen() && path == path_ && tables_.count(table)) return true;
  const std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(table) +
                          " (timestamp real primary key, open real, high real, low real, "
                          "close real, volume real)";
  if (!Open(path, error)) return false;
  if (!db_.Execute(sql)) {
    if (error) *error = path + ": " + db_.ErrorMessage();
    return false;
  }
  tables_.insert(table);
  return true;
}

}  // namespace quovera::storage
