/*
 * Thin wrappers over the SQLite C API. Connection owns a sqlite3 handle and Statement owns a
 * prepared statement, and each releases it when destroyed or assigned over. The usual order is
 * Open, Prepare, Bind by 1-based parameter index, Step until kDone, then Reset to run again with
 * new values. Column reads a value of the current row into a Variant. Step, PrepareFirst and the
 * error getters return SQLite's codes unchanged, and the asserted constants let callers compare
 * them without sqlite3.h.
 */
#include "platform/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace quovera::platform::sqlite {

// These asserts keep the header's constants equal to SQLite's codes, so the returns of Step,
// PrepareFirst and ErrorCode compare directly against them.
static_assert(kOk == SQLITE_OK && kRow == SQLITE_ROW && kDone == SQLITE_DONE);
static_assert(kNotADatabase == SQLITE_NOTADB &&
              kConstraintPrimaryKey == SQLITE_CONSTRAINT_PRIMARYKEY &&
              kConstraintUnique == SQLITE_CONSTRAINT_UNIQUE);

// sqlite3_finalize does nothing for a null pointer, so an empty or moved-from Statement needs no
// check.
Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement already owned is finalized before the other's is taken, so it is not leaked.
    sqlite3_finalize(statement_);
    statement_ = other.release();
  }
  return *this;
}

sqlite3_stmt* Statement::release() { return std::exchange(statement_, nullptr); }

int Statement::ParameterCount() const { return sqlite3_bind_parameter_count(statement_); }

void Statement::BindNull(int index) { sqlite3_bind_null(statement_, index); }

void Statement::BindInteger(int index, std::int64_t value) {
  sqlite3_bind_int64(statement_, index, value);
}

void Statement::BindDouble(int index, double value) {
  sqlite3_bind_double(statement_, index, value);
}

void Statement::BindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the view need not outlive it.
  // The explicit size means no terminator is needed.
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::BindBlob(int index, std::string_view bytes) {
  sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void Statement::Bind(int index, const Variant& value) {
  switch (value.type()) {
    case VariantType::kEmpty:
    case VariantType::kNull:
      return BindNull(index);
    case VariantType::kBoolean:
      // A boolean is stored as 1 or 0 and a date as its serial number, a REAL. An object falls out
      // of the switch and throws.
      return BindInteger(index, value.ToBool() ? 1 : 0);
    case VariantType::kInteger:
      return BindInteger(index, value.ToInteger());
    case VariantType::kDouble:
      return BindDouble(index, value.ToDouble());
    case VariantType::kDate:
      return BindDouble(index, value.ToDate().serial);
    case VariantType::kString:
      return BindText(index, *value.AsString());
    case VariantType::kObject:
      break;
  }
  throw DispatchError("Type mismatch");
}

int Statement::Step() { return sqlite3_step(statement_); }

void Statement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset keeps the bound values by itself; clearing sets every parameter back to NULL, so
  // the values of one run do not carry into the next.
  sqlite3_clear_bindings(statement_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(statement_); }

std::string Statement::ColumnName(int index) const {
  const char* name = sqlite3_column_name(statement_, index);
  return name ? name : "";
}

std::string Statement::ColumnDeclaredType(int index) const {
  const char* declared = sqlite3_column_decltype(statement_, index);
  return declared ? declared : "";
}

ColumnType Statement::TypeOf(int index) const {
  switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_INTEGER:
      return ColumnType::kInteger;
    case SQLITE_FLOAT:
      return ColumnType::kReal;
    case SQLITE_TEXT:
      return ColumnType::kText;
    case SQLITE_BLOB:
      return ColumnType::kBlob;
    default:
      return ColumnType::kNull;
  }
}

std::int64_t Statement::ColumnInteger(int index) const {
  return sqlite3_column_int64(statement_, index);
}

double Statement::ColumnDouble(int index) const { return sqlite3_column_double(statement_, index); }

std::string Statement::ColumnText(int index) const {
  // Text comes as UTF-8 whatever the file's encoding; the size is asked for
  // after the pointer, as SQLite wants.
  const auto* bytes = sqlite3_column_type(statement_, index) == SQLITE_BLOB
                          ? static_cast<const char*>(sqlite3_column_blob(statement_, index))
                          : reinterpret_cast<const char*>(sqlite3_column_text(statement_, index));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, index));
  // A NULL column gives a null pointer and comes back as an empty string.
  return bytes ? std::string(bytes, size) : std::string();
}

Variant Statement::Column(int index) const {
  switch (TypeOf(index)) {
    case ColumnType::kInteger:
      return Variant(ColumnInteger(index));
    case ColumnType::kReal:
      return Variant(ColumnDouble(index));
    case ColumnType::kText:
    case ColumnType::kBlob:
      // Blobs become string Variants too, holding their bytes unchanged.
      return Variant(ColumnText(index));
    case ColumnType::kNull:
      break;
  }
  return Variant::Null();
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    Close();
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

bool Connection::Open(const std::string& path, Mode mode, std::string* error) {
  Close();
  // Without kReadWriteCreate a missing file fails instead of being created.
  const int flags =
      SQLITE_OPEN_READWRITE | (mode == Mode::kReadWriteCreate ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) == SQLITE_OK) return true;
  // The failed handle must not be taken for an open database later.
  if (error) *error = db_ ? sqlite3_errmsg(db_) : "out of memory";
  Close();
  return false;
}

// close_v2: statements not yet finalized do not keep the connection from
// closing once they are.
void Connection::Close() {
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  // The count is cast to int; SQLite takes the timeout in milliseconds.
  sqlite3_busy_timeout(db_, static_cast<int>(timeout.count()));
}

void Connection::UseExtendedResultCodes() { sqlite3_extended_result_codes(db_, 1); }

bool Connection::Execute(const std::string& sql) {
  // With no callback, any rows are discarded. Several statements separated by semicolons run in
  // order.
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

int Connection::PrepareFirst(std::string_view sql, Statement* statement,
                             std::string_view* tail) const {
  sqlite3_stmt* prepared = nullptr;
  const char* rest = nullptr;
  // Only the first statement of `sql` is compiled. For "SELECT 1; SELECT 2" the tail is " SELECT
  // 2", so callers can loop until the tail is empty; after an error the tail is empty.
  const int rc =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &prepared, &rest);
  *statement = Statement(prepared);
  if (tail) {
    *tail = rc == SQLITE_OK && rest != nullptr
                ? sql.substr(static_cast<std::size_t>(rest - sql.data()))
                : std::string_view();
  }
  return rc;
}

Statement Connection::Prepare(std::string_view sql) const {
  Statement statement;
  // The result code is dropped; after an error the statement is empty, and ErrorCode or
  // ErrorMessage tell why.
  PrepareFirst(sql, &statement);
  return statement;
}

// A null handle gives the same text that Open reports for a failed allocation.
std::string Connection::ErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

int Connection::ErrorCode() const { return sqlite3_errcode(db_); }

int Connection::ExtendedErrorCode() const { return sqlite3_extended_errcode(db_); }

std::int64_t Connection::LastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }

int Connection::Changes() const { return sqlite3_changes(db_); }

std::string QuoteIdentifier(std::string_view name) {
  // Each double quote is doubled and the whole name is wrapped in quotes: a"b becomes "a""b".
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace quovera::platform::sqlite
