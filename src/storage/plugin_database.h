// The plug-in database, Quovera.mdb: an SQLite file reached through a small
// recordset layer that keeps the access pattern the plug-in was written for
// (a table opened on its primary key, Seek first-equal, AddNew / SetField /
// Update, Delete, MoveNext until EOF, fields by name in any case).
//
// Values cross this layer as platform::Variant. How a column's values read
// and how written values are converted follows its declared type:
//   DOUBLE, REAL, FLOAT           numbers, read as Double
//   SMALLINT, INTEGER, INT        whole numbers, read as Integer
//   DATETIME, DATE                day numbers stored as REAL, read as Date
//   BOOLEAN, BIT                  1 or 0, read as Boolean
//   TEXT, VARCHAR, CHAR, other    text, read as String
// NULL reads as Variant::Null(), never as empty text.
//
// Errors are DatabaseError; its what() is the description the plug-in's
// messages show after " : ".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

namespace quovera::storage {

class DatabaseError : public platform::DispatchError {
 public:
  using platform::DispatchError::DispatchError;
};

// ADO data type numbers, as the database engine the plug-in was first
// written for reported them.
inline constexpr int kAdoSmallInt = 2;
inline constexpr int kAdoInteger = 3;
inline constexpr int kAdoSingle = 4;
inline constexpr int kAdoDouble = 5;
inline constexpr int kAdoCurrency = 6;
inline constexpr int kAdoDate = 7;
inline constexpr int kAdoBoolean = 11;
inline constexpr int kAdoUnsignedTinyInt = 17;
inline constexpr int kAdoBigInt = 20;
inline constexpr int kAdoNumeric = 131;
inline constexpr int kAdoVarWChar = 202;
inline constexpr int kAdoLongVarWChar = 203;

// The ADO type of a declared SQLite column type, decided by its first word
// in any case ("VARCHAR(50)" is VARCHAR): DOUBLE/REAL/FLOAT 5, SMALLINT 2,
// INTEGER/INT 3, DATETIME/DATE 7, TEXT/VARCHAR/CHAR 202, BOOLEAN/BIT 11;
// also SINGLE 4, CURRENCY/MONEY 6, BYTE/TINYINT 17, BIGINT 20,
// DECIMAL/NUMERIC 131, MEMO/LONGTEXT 203; anything else 202.
int AdoTypeOfDeclaredType(std::string_view declared_type);

struct ColumnInfo {
  std::string name;
  std::string declared_type;
  int ado_type = kAdoVarWChar;
};

namespace detail {
struct Connection;
}  // namespace detail

class Recordset;

// What makes the file at `path` unusable as a database, as words that follow
// its name ("is empty, not a database", "is truncated: ..."); empty when it
// is a database or there is no such file. Only reads the file.
std::string DatabaseFileProblem(const std::string& path);

// One connection to a database file. Recordsets opened from it share the
// connection and keep it alive, so they may outlive the Database object.
class Database {
 public:
  Database() = default;  // not open; every use throws DatabaseError

  // Opens an existing database file for reading and writing. Never creates
  // a file: a missing one throws "Could not find file '<path>'.". A file that
  // is no database (text, an empty file) throws a DatabaseError naming it and
  // is left untouched. Waits up to 5 seconds for a writer in another process.
  static Database Open(const std::string& path);

  bool IsOpen() const { return connection_ != nullptr; }
  const std::string& path() const;

  // Runs one or more SQL statements. `params` bind to ?1..?N of each
  // statement that has placeholders: Empty and Null as NULL, Boolean as 1 or
  // 0, Integer and Double as numbers, Date as its day number (REAL), String
  // as text. A statement wanting more parameters than given throws.
  void Execute(const std::string& sql, const std::vector<platform::Variant>& params = {});

  // Whether a table of that name exists (names compare without regard to
  // ASCII case, as SQLite's do).
  bool HasTable(const std::string& name);

  // All rows of `table` in primary-key order, positioned on the first; Seek
  // works on the primary key. A missing table throws "Cannot find the input
  // table or query '<table>'.".
  Recordset OpenTable(const std::string& table);

  // The rows of `table` matching `where_sql` (an SQL condition whose values
  // are bound from `params`, e.g. "\"Date\" = ?1"; empty for all rows), in
  // primary-key order and updatable like OpenTable's.
  Recordset OpenQuery(const std::string& table, const std::string& where_sql,
                      const std::vector<platform::Variant>& params = {});

 private:
  explicit Database(std::shared_ptr<detail::Connection> connection)
      : connection_(std::move(connection)) {}
  detail::Connection& connection() const;

  std::shared_ptr<detail::Connection> connection_;
};

// A keyset over the rows of one table, in primary-key order: which rows
// belong to it is fixed when it opens and changes only through its own
// AddNew/Update and Delete, while field values are read from the database
// each time they are asked for, so changes made by others show.
//
// Position: on a row, before the first (BOF) or after the last (EOF); an
// empty recordset is at both. Reading or editing fields needs a row:
// otherwise "Either BOF or EOF is True, or the current record has been
// deleted." is thrown.
//
// Editing: SetField on the current row or after AddNew changes a buffer that
// Update writes. Moving, Seek and AddNew save a pending edit first; Close
// and CancelUpdate drop it.
class Recordset {
 public:
  enum class EditMode { kNone, kEditInProgress, kAddNew };

  Recordset();  // closed
  ~Recordset();
  Recordset(Recordset&&) noexcept;
  Recordset& operator=(Recordset&&) noexcept;
  Recordset(const Recordset&) = delete;
  Recordset& operator=(const Recordset&) = delete;

  // Every member but IsOpen and Close throws "Operation is not allowed when
  // the object is closed." on a closed recordset.
  bool IsOpen() const { return state_ != nullptr; }
  void Close();

  const std::string& table() const;
  const std::vector<ColumnInfo>& Columns() const;
  // The ADO type of the named column (any case), nullopt when there is none.
  std::optional<int> FieldType(std::string_view name) const;

  long RecordCount() const;
  bool IsBOF() const;
  bool IsEOF() const;
  void MoveFirst();
  void MoveLast();
  // Throws at EOF (MoveNext) or BOF (MovePrevious). After Delete, MoveNext
  // goes to the row that followed the deleted one.
  void MoveNext();
  void MovePrevious();

  // Goes to the first row whose primary key equals `key`, or whose leading
  // key columns equal it when fewer values than key columns are given. Text
  // compares as the column's collation says (the template's keys without
  // regard to ASCII case). Not found: false, and the position is EOF.
  // Throws when the table has no primary key or `key` has no values or more
  // values than the key has columns.
  bool Seek(const std::vector<platform::Variant>& key);

  // The named field (any case) of the current row, or of the row being
  // added. An unknown name throws "Item cannot be found in the collection
  // corresponding to the requested name or ordinal.".
  platform::Variant Field(std::string_view name) const;

  // Sets the named field of the current row (starting an edit) or of the
  // row being added, converted to the column's type; a value that does not
  // convert (text that is no number for a DOUBLE column, 40000 for a
  // SMALLINT) throws and leaves the buffer as it was.
  void SetField(std::string_view name, const platform::Variant& value);

  // Starts a new row, every field Null until set.
  void AddNew();

  // Writes the pending edit: a new row is inserted and takes its place in key
  // order, an edited row is updated (and moves when its key changed); either
  // way it becomes the current row. On failure (a duplicate key, a missing
  // key value) it throws and the edit is dropped; after a failed AddNew the
  // position is where it was before. Without a pending edit it does nothing.
  void Update();
  void CancelUpdate();
  EditMode edit_mode() const;

  // Deletes the current row (dropping an edit of it). The position is then
  // on no row: fields cannot be read, BOF and EOF are false, until a move.
  // Not allowed while a new row is being added.
  void Delete();

 private:
  friend class Database;
  struct State;
  explicit Recordset(std::unique_ptr<State> state);
  State& state() const;

  std::unique_ptr<State> state_;
};

}  // namespace quovera::storage
