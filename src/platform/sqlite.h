// The one wrapper over the SQLite C API: a connection and its statements as
// owning objects, values bound from and read into platform::Variant, and
// identifiers quoted for SQL text. Failures are reported as SQLite's result
// codes and messages: each store turns them into its own errors and wording.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/variant.h"

struct sqlite3;
struct sqlite3_stmt;

namespace quovera::platform::sqlite {

// SQLite's result codes the callers test for (the values of SQLITE_OK,
// SQLITE_ROW and SQLITE_DONE), so that they need not include sqlite3.h.
inline constexpr int kOk = 0;
inline constexpr int kRow = 100;
inline constexpr int kDone = 101;
// Primary result codes (ErrorCode() & 0xff) and extended ones.
inline constexpr int kNotADatabase = 26;
inline constexpr int kConstraintPrimaryKey = 1555;
inline constexpr int kConstraintUnique = 2067;

// The storage class of a column value.
enum class ColumnType { kInteger, kReal, kText, kBlob, kNull };

// One prepared statement; finalized when destroyed. Empty (false) when
// preparing failed or when the SQL held only blanks or a comment.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* statement) : statement_(statement) {}
  ~Statement();
  Statement(Statement&& other) noexcept : statement_(other.release()) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return statement_ != nullptr; }
  sqlite3_stmt* get() const { return statement_; }
  sqlite3_stmt* release();

  // Parameters count from 1 (?1 is 1).
  int ParameterCount() const;
  void BindNull(int index);
  void BindInteger(int index, std::int64_t value);
  void BindDouble(int index, double value);
  void BindText(int index, std::string_view text);
  void BindBlob(int index, std::string_view bytes);
  // Empty and Null bind NULL, Boolean 1 or 0, Integer and Double as numbers,
  // Date its day number, String its text. An Object throws
  // DispatchError("Type mismatch").
  void Bind(int index, const Variant& value);

  // kRow while rows come, kDone at the end, another result code on failure.
  int Step();
  // Ready to run again, bindings cleared.
  void Reset();

  // Columns count from 0.
  int ColumnCount() const;
  std::string ColumnName(int index) const;
  // The declared type of a table column; empty for an expression.
  std::string ColumnDeclaredType(int index) const;
  ColumnType TypeOf(int index) const;
  std::int64_t ColumnInteger(int index) const;
  double ColumnDouble(int index) const;
  // Text or blob bytes as they are stored.
  std::string ColumnText(int index) const;
  // NULL reads as Null, integers as Integer, reals as Double, text and blob
  // bytes as String.
  Variant Column(int index) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// Resets a statement kept for reuse whichever way the scope is left.
class ResetOnExit {
 public:
  explicit ResetOnExit(Statement& statement) : statement_(statement) {}
  ~ResetOnExit() { statement_.Reset(); }
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;

 private:
  Statement& statement_;
};

// One connection to a database file; closed when destroyed. Statements
// still alive then keep the file open until they are finalized.
class Connection {
 public:
  enum class Mode { kReadWrite, kReadWriteCreate };

  Connection() = default;
  ~Connection() { Close(); }
  Connection(Connection&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens `path`. On failure the connection stays closed and false is
  // returned with SQLite's reason ("out of memory" when it gave none) in
  // `*error`.
  bool Open(const std::string& path, Mode mode, std::string* error);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }

  // How long a statement waits for another connection's lock before it
  // fails as busy.
  void SetBusyTimeout(std::chrono::milliseconds timeout);
  // Result codes with their extended detail (SQLITE_CONSTRAINT_PRIMARYKEY).
  void UseExtendedResultCodes();

  // Runs SQL text of one or more statements that return no rows needed;
  // false on failure (ErrorMessage tells why).
  bool Execute(const std::string& sql);

  // Prepares the first statement of `sql` into `*statement` (left empty when
  // `sql` holds only blanks or comments) and points `*tail` (when given) at
  // the text after it. Answers SQLite's result code; on failure
  // ErrorMessage tells why.
  int PrepareFirst(std::string_view sql, Statement* statement,
                   std::string_view* tail = nullptr) const;
  // The statement of `sql`, empty on failure (ErrorMessage tells why).
  Statement Prepare(std::string_view sql) const;

  std::string ErrorMessage() const;
  int ErrorCode() const;
  int ExtendedErrorCode() const;
  std::int64_t LastInsertRowid() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int Changes() const;

 private:
  sqlite3* db_ = nullptr;
};

// `name` as an SQL identifier: in double quotes, a quote inside doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace quovera::platform::sqlite
