/*
 * Reads and writes daily price rows in one SQLite file, with one table per symbol or portfolio,
 * and opens the connection only on first use. Every public method goes through Open, which reuses
 * a live connection or opens the file, and creates the file only when a write asks for it.
 * Statements are prepared once per SQL text and kept in statements_, and created_ remembers tables
 * already made, so repeated writes skip both steps. Close drops both caches along with the
 * connection, and renames and drops rely on that because they change the schema. Failures are
 * thrown as platform::DispatchError carrying the file path and SQLite's message.
 */
#include "host/history_store.h"

#include <chrono>
#include <filesystem>

#include "platform/text.h"
#include "platform/variant.h"

namespace quovera::host {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::QuoteIdentifier;
using platform::sqlite::Statement;

// How long a statement waits for a lock held by another connection on the same file before it
// fails as busy.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// A missing value is stored as SQL NULL rather than 0, so an empty price stays empty when it is
// read back.
void BindOptional(Statement& st, int index, const std::optional<double>& v) {
  if (v) {
    st.BindDouble(index, *v);
  } else {
    st.BindNull(index);
  }
}

// The type is checked before the value is read, because reading a NULL column as a double would
// give 0.
std::optional<double> ColumnOptional(const Statement& st, int index) {
  if (st.TypeOf(index) == platform::sqlite::ColumnType::kNull) return std::nullopt;
  return st.ColumnDouble(index);
}

}  // namespace

// Example: "AT&T" gives "ATT_endofday", "BRK.B" gives "BRK_B_endofday" and "sqlite_x" gives
// "_sqlite_x_endofday".
std::string HistoryTableName(std::string_view symbol_or_name) {
  static const std::string_view kToUnderscore[] = {
      " ", "-", "+", "=", "/",        "\\", "<", ">", "?", ",",        ".", "\"", "'",
      ":", ";", "~", "%", "\xC2\xA8", "[",  "]", "#", "(", "\xC2\xA7", "!", ")",  "^"};
  static const std::pair<std::string_view, std::string_view> kPlain[] = {{"\xC3\xA9", "e"},
                                                                         {"\xC3\xA8", "e"},
                                                                         {"\xC3\xA7", "c"},
                                                                         {"\xC3\xA0", "a"},
                                                                         {"\xC3\xB9", "u"}};
  // "&" is dropped outright rather than turned into "_".
  std::string name;
  for (char c : symbol_or_name) {
    if (c != '&') name += c;
  }
  auto replace_all = [&name](std::string_view from, std::string_view to) {
    // Each search resumes after the text just inserted, so a replacement is never scanned again,
    // and the loop ends even if `to` contains `from`.
    for (std::size_t at = name.find(from); at != std::string::npos;
         at = name.find(from, at + to.size())) {
      name.replace(at, from.size(), to);
    }
  };
  for (std::string_view c : kToUnderscore) replace_all(c, "_");
  // The multi-byte sequences in kPlain are each replaced by one plain letter, after the
  // single-character replacements above.
  for (const auto& [from, to] : kPlain) replace_all(from, to);
  // SQLite refuses to create a table whose name begins with "sqlite_" (any
  // case); the plug-in's SafeTableName maps such a name the same way.
  if (platform::EqualsIgnoringAsciiCase(std::string_view(name).substr(0, 7), "sqlite_")) {
    // substr(0, 7) on a shorter name yields the whole name, so names under seven characters simply
    // fail the comparison.
    name.insert(0, "_");
  }
  return name + "_endofday";
}

HistoryStore::HistoryStore(std::string path) : path_(std::move(path)) {}

HistoryStore::~HistoryStore() { Close(); }

void HistoryStore::Close() {
  // Cached statements are destroyed before the connection closes, because SQLite will not fully
  // close a connection that still has statements outstanding.
  statements_.clear();
  created_.clear();
  db_.Close();
  writable_ = false;
}

void HistoryStore::Fail(const std::string& what) const {
  // The SQLite message is only available while a connection exists; otherwise the open itself is
  // what failed.
  throw platform::DispatchError(what + " (" + path_ +
                                "): " + (db_.IsOpen() ? db_.ErrorMessage() : "cannot open"));
}

bool HistoryStore::Open(bool create) {
  // An open connection is reused when it is writable or when the caller only reads. A reopen
  // happens only for a create request on a connection that is not marked writable.
  if (db_.IsOpen() && (writable_ || !create)) return true;
  // A read on a missing file reports false instead of creating an empty database.
  if (!create && !std::filesystem::exists(path_)) return false;
  // Closing first also empties statements_ and created_, which belong to the connection being
  // replaced.
  Close();
  std::string why;
  if (!db_.Open(path_, create ? Connection::Mode::kReadWriteCreate : Connection::Mode::kReadWrite,
                &why)) {
    throw platform::DispatchError("Cannot open the history database (" + path_ + "): " + why);
  }
  db_.SetBusyTimeout(kBusyTimeout);
  // Reading the schema tells a database from any other file.
  if (!db_.Execute("SELECT count(*) FROM sqlite_master")) {
    std::string message = "Not a history database: " + path_ + ": " + db_.ErrorMessage();
    // The connection is closed before throwing so that the next call tries the open again instead
    // of reusing a bad file.
    Close();
    throw platform::DispatchError(message);
  }
  writable_ = true;
  return true;
}

Statement* HistoryStore::Prepare(const std::string& sql) {
  // The cache is keyed by the full SQL text, table name included, so each table gets its own
  // statements.
  if (auto it = statements_.find(sql); it != statements_.end()) {
    it->second.Reset();
    return &it->second;
  }
  Statement st = db_.Prepare(sql);
  // A failed prepare is not cached, so a table created later is found on the next call.
  if (!st) return nullptr;
  return &(statements_[sql] = std::move(st));
}

std::vector<HistoryRow> HistoryStore::Read(const std::string& table, double first_day,
                                           double last_day) {
  std::vector<HistoryRow> rows;
  if (!Open(false)) return rows;
  Statement* st =
      Prepare("SELECT timestamp, open, high, low, close, volume FROM " + QuoteIdentifier(table) +
              " WHERE timestamp >= ?1 AND timestamp <= ?2 ORDER BY timestamp");
  if (!st) return rows;  // no such table: no history
  st->BindDouble(1, first_day);
  st->BindDouble(2, last_day);
  int rc;
  while ((rc = st->Step()) == platform::sqlite::kRow) {
    rows.push_back({st->ColumnDouble(0), ColumnOptional(*st, 1), ColumnOptional(*st, 2),
                    ColumnOptional(*st, 3), ColumnOptional(*st, 4), ColumnOptional(*st, 5)});
  }
  // The reset happens before the result is checked so that the statement stops holding its read on
  // the file even when the method throws.
  st->Reset();
  if (rc != platform::sqlite::kDone) Fail("Cannot read " + table);
  return rows;
}

void HistoryStore::Write(const std::string& table, const HistoryRow& row) {
  Open(true);
  WriteRow(table, row);
}

void HistoryStore::Write(const std::string& table, const std::vector<HistoryRow>& rows) {
  Open(true);
  // BEGIN IMMEDIATE takes the write lock before any row is written, so a competing writer makes
  // this wait through the busy timeout rather than fail partway through.
  if (!db_.Execute("BEGIN IMMEDIATE")) Fail("Cannot write " + table);
  try {
    for (const HistoryRow& row : rows) WriteRow(table, row);
  } catch (...) {
    db_.Execute("ROLLBACK");
    created_.clear();  // a table created in the transaction is gone again
    throw;
  }
  if (!db_.Execute("COMMIT")) {
    // The message is taken before the ROLLBACK, which would otherwise replace it.
    const std::string message = db_.ErrorMessage();
    db_.Execute("ROLLBACK");
    created_.clear();
    throw platform::DispatchError("Cannot write " + table + " (" + path_ + "): " + message);
  }
}

// No transaction of its own: called from the single-row Write, each row commits by itself.
void HistoryStore::WriteRow(const std::string& table, const HistoryRow& row) {
  const std::string name = QuoteIdentifier(table);
  const std::string create = "CREATE TABLE IF NOT EXISTS " + name +
                             " (timestamp real primary key, open real, high real, low real, "
                             "close real, volume real)";
  // CREATE TABLE IF NOT EXISTS runs once per table name on this connection; later rows skip it.
  if (!created_.count(table)) {
    if (!db_.Execute(create)) Fail("Cannot create " + table);
    created_.insert(table);
  }
  Statement* st =
      Prepare("INSERT OR REPLACE INTO " + name +
              " (timestamp, open, high, low, close, volume) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!st) Fail("Cannot write " + table);
  st->BindDouble(1, row.day);
  BindOptional(*st, 2, row.open);
  BindOptional(*st, 3, row.high);
  BindOptional(*st, 4, row.low);
  BindOptional(*st, 5, row.close);
  BindOptional(*st, 6, row.volume);
  const int rc = st->Step();
  st->Reset();
  if (rc != platform::sqlite::kDone) Fail("Cannot write " + table);
}

bool HistoryStore::HasTable(const std::string& table) {
  if (!Open(false)) return false;
  // This statement is prepared fresh and not cached, so it is finalized when the method returns.
  Statement st =
      db_.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  if (!st) Fail("Cannot read the tables");
  st.BindText(1, table);
  const int rc = st.Step();
  // Any result other than a row or the end of results is an error, not a "no".
  if (rc != platform::sqlite::kRow && rc != platform::sqlite::kDone) Fail("Cannot read the tables");
  return rc == platform::sqlite::kRow;
}

bool HistoryStore::RenameTable(const std::string& from, const std::string& to) {
  // Names differing in case alone are one table to SQLite, which refuses to
  // rename it so; it is found under either name.
  if (platform::EqualsIgnoringAsciiCase(from, to)) return HasTable(from);
  // A missing file means there is no table to rename, and it must not be created just to find that
  // out.
  if (!Open(false)) return false;
  // Makes sure the connection is writable before the transaction starts.
  Open(true);
  if (!db_.Execute("BEGIN IMMEDIATE")) Fail("Cannot rename " + from);
  // Closing after the rollback also drops cached statements that may name either table.
  auto roll_back = [this] {
    db_.Execute("ROLLBACK");
    Close();
  };
  try {
    // Checked inside the write transaction, so no other writer can add or remove either table
    // between the check and the rename.
    if (!HasTable(from)) {
      roll_back();
      return false;
    }
    if (HasTable(to)) {
      // This throw is caught below, so the transaction is rolled back before the error reaches the
      // caller.
      throw platform::DispatchError("The history table " + to + " exists already (" + path_ + ")");
    }
    if (!db_.Execute("ALTER TABLE " + QuoteIdentifier(from) + " RENAME TO " +
                     QuoteIdentifier(to))) {
      Fail("Cannot rename " + from + " to " + to);
    }
    if (!db_.Execute("COMMIT")) Fail("Cannot rename " + from + " to " + to);
  } catch (...) {
    roll_back();
    throw;
  }
  Close();  // cached statements and created tables name the old schema
  return true;
}

bool HistoryStore::DropTable(const std::string& table) {
  // HasTable opens the file, and it returns false for a missing file without creating one.
  if (!HasTable(table)) return false;
  Open(true);
  statements_.clear();  // a prepared statement on the table would keep it locked
  if (!db_.Execute("DROP TABLE " + QuoteIdentifier(table))) Fail("Cannot drop " + table);
  created_.erase(table);
  // Closing after the schema change clears every cache tied to the old tables.
  Close();
  return true;
}

}  // namespace quovera::host
