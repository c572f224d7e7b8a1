/*
 * Opens a SQLite file as the plug-in's database and gives ADO-style access to its tables.
 * Database::Open checks the file and holds one shared connection. Execute runs SQL text. OpenQuery
 * builds a Recordset over one table. A Recordset keeps a keyset: the rowid and primary-key values
 * of each matching row, sorted in SQLite's own key order, so Seek can binary search it, while each
 * Field read fetches the current row again by rowid. SetField only buffers converted values;
 * Update, AddNew, Seek and every Move first write that buffer with an INSERT or UPDATE and put the
 * row back in its sorted place. Delete removes the row and leaves a "deleted" position that the
 * next move resolves.
 */
#include "storage/plugin_database.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/date.h"
#include "platform/sqlite.h"
#include "platform/text.h"

namespace quovera::storage {
namespace {

using platform::Variant;
using platform::VariantType;

using platform::sqlite::QuoteIdentifier;
using platform::sqlite::ResetOnExit;
using platform::sqlite::Statement;

// Given to SetBusyTimeout: a statement that meets a lock held by another connection retries for up
// to five seconds before it fails.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

// Messages shared by every path that meets the same condition: a closed object, no current row, an
// unknown column name, Delete during AddNew, and too few parameters for the SQL.
constexpr const char* kClosedMessage = "Operation is not allowed when the object is closed.";
constexpr const char* kNoCurrentRecordMessage =
    "Either BOF or EOF is True, or the current record has been deleted.";
constexpr const char* kItemNotFoundMessage =
    "Item cannot be found in the collection corresponding to the requested name or ordinal.";
constexpr const char* kNotInThisContextMessage = "Operation is not allowed in this context.";
constexpr const char* kMissingParameterMessage =
    "No value given for one or more required parameters.";

// A value as SQLite holds it. Blob bytes are kept apart from text because
// the two order differently.
struct Blob {
  // Held in a std::string but always compared with the binary collation, whatever the key column's
  // collation is.
  std::string bytes;
};
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

// The only collations CollationNamed accepts; a primary key using any other one makes LoadKey
// throw.
enum class Collation { kBinary, kNoCase, kRtrim };

// How a column's values are converted, from its ADO type.
enum class ValueKind { kText, kInteger, kReal, kDate, kBoolean };

// `info` is what Columns() hands out; `min` and `max` are read only by ColumnValue, and only for
// kInteger columns.
struct Column {
  ColumnInfo info;
  ValueKind kind = ValueKind::kText;
  std::int64_t min = 0, max = 0;  // range of a kInteger column
};

// One column of the primary key, in the key's order.
struct KeyColumn {
  // Also the column's index in select_row's results, because LoadColumns builds the columns from
  // that statement.
  int column = 0;  // index into the recordset's columns
  Collation collation = Collation::kBinary;
  bool descending = false;
};

// One keyset entry: `key` holds the key column values in key_columns order, and `rowid` locates
// the row and breaks ties between equal keys.
struct KeyRow {
  std::vector<SqlValue> key;
  std::int64_t rowid = 0;
};

using platform::AsciiLower;
using platform::EqualsIgnoringAsciiCase;

// Yields -1, 0 or 1, so a size difference of any magnitude becomes a comparison result.
int Sign(long long n) { return (n > 0) - (n < 0); }

// Byte order with the shorter text first on a common prefix; NOCASE folds
// ASCII letters first, RTRIM ignores trailing blanks. These are SQLite's
// built-in collations, so Seek agrees with the order SQLite keeps.
int CompareText(std::string_view a, std::string_view b, Collation collation) {
  // With RTRIM, "ab  " and "ab" compare equal, because trailing spaces are dropped before any byte
  // is looked at.
  if (collation == Collation::kRtrim) {
    while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
    while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
  }
  // "ab" against "abc": the two bytes they share are equal, so the size difference decides, and
  // the result is -1.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (collation == Collation::kNoCase) {
      x = AsciiLower(x);
      y = AsciiLower(y);
    }
    // Bytes are compared as unsigned, so bytes of 0x80 and above sort after ASCII, as in a plain
    // byte comparison.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

// An integer against a real, exactly (a double cannot hold every int64).
int CompareIntegerReal(std::int64_t i, double r) {
  // 2^63 is exactly representable as a double, and int64 covers [-2^63, 2^63), so reals outside
  // that range order without any cast.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (r != r) return 1;  // NaN is never stored; keep the order total anyway
  if (r < -kTwoTo63) return 1;
  if (r >= kTwoTo63) return -1;
  // The cast truncates toward zero. With i = 3 and r = 3.5 the integer parts are equal, then 3.0 <
  // 3.5 gives -1. With i = -3 and r = -3.5, -3.0 > -3.5 gives 1.
  const auto truncated = static_cast<std::int64_t>(r);
  if (i != truncated) return i < truncated ? -1 : 1;
  // Reached only when i equals r's integer part. Above 2^53 such an r has no fraction, so i equals
  // r and the conversion is exact; below 2^53 every int64 converts exactly.
  const auto back = static_cast<double>(i);
  return back < r ? -1 : (back > r ? 1 : 0);
}

// SQLite's order of values: NULL, then numbers by value, then text by the
// collation, then blobs by bytes.
int CompareValues(const SqlValue& a, const SqlValue& b, Collation collation) {
  // Variant indexes: 0 is NULL, 1 is integer and 2 is real, which share one rank so they compare
  // by value, 3 is text and 4 is Blob.
  auto rank = [](const SqlValue& v) {
    switch (v.index()) {
      case 0:
        return 0;
      case 1:
      case 2:
        return 1;
      case 3:
        return 2;
      default:
        return 3;
    }
  };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  switch (ra) {
    case 0:
      return 0;
    case 1:
      if (const auto* ia = std::get_if<std::int64_t>(&a)) {
        // The bool `*ia > *ib` converts to 1 or 0, which completes the -1/0/1 result.
        if (const auto* ib = std::get_if<std::int64_t>(&b)) return *ia < *ib ? -1 : (*ia > *ib);
        return CompareIntegerReal(*ia, std::get<double>(b));
      }
      if (const auto* ib = std::get_if<std::int64_t>(&b)) {
        // The arguments are swapped for CompareIntegerReal, so its result is negated.
        return -CompareIntegerReal(*ib, std::get<double>(a));
      }
      return std::get<double>(a) < std::get<double>(b)
                 ? -1
                 : (std::get<double>(a) > std::get<double>(b));
    case 2:
      return CompareText(std::get<std::string>(a), std::get<std::string>(b), collation);
    default:
      return CompareText(std::get<Blob>(a).bytes, std::get<Blob>(b).bytes, Collation::kBinary);
  }
}

// Compares the first `count` key values.
int CompareKeys(const std::vector<SqlValue>& a, const std::vector<SqlValue>& b,
                const std::vector<KeyColumn>& key_columns, std::size_t count) {
  // `count` lets Seek compare only the leading key columns it was given. Each column's collation
  // and direction apply, and the first difference decides.
  for (std::size_t i = 0; i < count; ++i) {
    const int c = CompareValues(a[i], b[i], key_columns[i].collation);
    if (c != 0) return key_columns[i].descending ? -c : c;
  }
  return 0;
}

// Blob bytes are read through ColumnText and wrapped, so they keep their own rank in
// CompareValues. NULL falls through to monostate.
SqlValue ReadColumn(const Statement& statement, int index) {
  switch (statement.TypeOf(index)) {
    case platform::sqlite::ColumnType::kInteger:
      return statement.ColumnInteger(index);
    case platform::sqlite::ColumnType::kReal:
      return statement.ColumnDouble(index);
    case platform::sqlite::ColumnType::kText:
      return statement.ColumnText(index);
    case platform::sqlite::ColumnType::kBlob:
      return Blob{statement.ColumnText(index)};
    case platform::sqlite::ColumnType::kNull:
      break;
  }
  return std::monostate{};
}

// monostate is the only alternative left for the final branch, so it binds NULL.
void BindValue(Statement& statement, int index, const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    statement.BindInteger(index, *i);
  } else if (const auto* d = std::get_if<double>(&value)) {
    statement.BindDouble(index, *d);
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    statement.BindText(index, *s);
  } else if (const auto* b = std::get_if<Blob>(&value)) {
    statement.BindBlob(index, b->bytes);
  } else {
    statement.BindNull(index);
  }
}

// A parameter of Execute or OpenQuery, which knows no column to convert to.
SqlValue ParameterValue(const Variant& value) {
  // Booleans bind as 1 or 0 and dates as their serial. Objects have no stored form and throw.
  switch (value.type()) {
    case VariantType::kEmpty:
    case VariantType::kNull:
      return std::monostate{};
    case VariantType::kBoolean:
      return std::int64_t{value.ToBool() ? 1 : 0};
    case VariantType::kInteger:
      return value.ToInteger();
    case VariantType::kDouble:
      return value.ToDouble();
    case VariantType::kDate:
      return value.ToDate().serial;
    case VariantType::kString:
      return *value.AsString();
    case VariantType::kObject:
      break;
  }
  throw DatabaseError("Type mismatch: an object cannot be stored in the database.");
}

// `value` as the column stores it. Empty and Null store NULL; a conversion
// that has no answer throws.
SqlValue ColumnValue(const Column& column, const Variant& value) {
  // Both Empty and Null store NULL, whatever the column's kind is.
  if (value.IsEmpty() || value.IsNull()) return std::monostate{};
  try {
    switch (column.kind) {
      case ValueKind::kText:
        return value.ToText();
      case ValueKind::kReal:
        return value.ToDouble();
      case ValueKind::kDate:
        return value.ToDate().serial;
      case ValueKind::kBoolean:
        return std::int64_t{value.ToBool() ? 1 : 0};
      case ValueKind::kInteger: {
        const std::int64_t n = value.ToInteger();
        // For example, 40000 set on a SMALLINT column is outside -32768..32767 and fails as
        // Overflow. The catch below adds the field name to this error and to any conversion error.
        if (n < column.min || n > column.max) throw platform::DispatchError("Overflow");
        return n;
      }
    }
  } catch (const platform::DispatchError& e) {
    throw DatabaseError("Field '" + column.info.name + "' cannot hold this value: " + e.what());
  }
  // Reached only if `kind` holds none of the enum's values.
  return std::monostate{};
}

// A stored value as the column's type reads. Values that do not fit the type
// (text in a number column written by another program) read as they are.
Variant ToVariant(const Column& column, const SqlValue& value) {
  // Blobs read as their bytes in every column kind.
  if (std::holds_alternative<std::monostate>(value)) return Variant::Null();
  if (const auto* b = std::get_if<Blob>(&value)) return Variant(b->bytes);
  if (const auto* s = std::get_if<std::string>(&value)) {
    // Text in a date column reads as a date only when ParseIsoDate accepts it; otherwise it reads
    // as the text.
    if (column.kind == ValueKind::kDate) {
      if (auto date = platform::ParseIsoDate(*s)) return Variant(*date);
    }
    return Variant(*s);
  }
  const auto* i = std::get_if<std::int64_t>(&value);
  // Integers are widened to double for the real, date and boolean kinds.
  const double d = i ? static_cast<double>(*i) : std::get<double>(value);
  switch (column.kind) {
    case ValueKind::kReal:
      return Variant(d);
    case ValueKind::kDate:
      return Variant(platform::Date{d});
    case ValueKind::kBoolean:
      return Variant(d != 0);
    case ValueKind::kInteger:
      if (i) return Variant(*i);
      // A real stored in an integer column reads as an integer when it is whole and within
      // ±9.2e18, which lies inside the int64 range: 42.0 reads as 42, and 42.5 stays 42.5.
      if (d >= -9.2e18 && d <= 9.2e18 && d == std::trunc(d)) {
        return Variant(static_cast<std::int64_t>(d));
      }
      return Variant(d);
    case ValueKind::kText:
      break;
  }
  // A number stored in a text column reads as that number, not as text.
  return i ? Variant(*i) : Variant(d);
}

// Integer kinds get their type's range for ColumnValue. Any type not listed is converted as text.
Column MakeColumn(std::string name, std::string declared_type) {
  Column column;
  column.info.ado_type = AdoTypeOfDeclaredType(declared_type);
  column.info.name = std::move(name);
  column.info.declared_type = std::move(declared_type);
  switch (column.info.ado_type) {
    case kAdoSmallInt:
      column.kind = ValueKind::kInteger;
      column.min = -32768;
      column.max = 32767;
      break;
    case kAdoInteger:
      column.kind = ValueKind::kInteger;
      column.min = INT32_MIN;
      column.max = INT32_MAX;
      break;
    case kAdoUnsignedTinyInt:
      column.kind = ValueKind::kInteger;
      column.min = 0;
      column.max = 255;
      break;
    case kAdoBigInt:
      column.kind = ValueKind::kInteger;
      column.min = INT64_MIN;
      column.max = INT64_MAX;
      break;
    case kAdoSingle:
    case kAdoDouble:
    case kAdoCurrency:
    case kAdoNumeric:
      column.kind = ValueKind::kReal;
      break;
    case kAdoDate:
      column.kind = ValueKind::kDate;
      break;
    case kAdoBoolean:
      column.kind = ValueKind::kBoolean;
      break;
    default:
      column.kind = ValueKind::kText;
      break;
  }
  return column;
}

// An empty name counts as BINARY. Any other unknown name gives nullopt, which LoadKey turns into
// an error.
std::optional<Collation> CollationNamed(std::string_view name) {
  if (name.empty() || EqualsIgnoringAsciiCase(name, "BINARY")) return Collation::kBinary;
  if (EqualsIgnoringAsciiCase(name, "NOCASE")) return Collation::kNoCase;
  if (EqualsIgnoringAsciiCase(name, "RTRIM")) return Collation::kRtrim;
  return std::nullopt;
}

}  // namespace

// Only the first word of the declared type counts, up to a space, tab or '(', and it is compared
// without regard to case. "varchar(50)" gives "varchar" and so kAdoVarWChar; "UNSIGNED BIG INT"
// gives "UNSIGNED", which is not listed, so it also falls back to kAdoVarWChar, as a blank type
// does.
int AdoTypeOfDeclaredType(std::string_view declared_type) {
  declared_type = platform::Trim(declared_type, platform::kBlanks);
  const std::string_view word = declared_type.substr(0, declared_type.find_first_of(" \t("));
  static constexpr std::pair<std::string_view, int> kTypes[] = {
      {"DOUBLE", kAdoDouble},         {"REAL", kAdoDouble},
      {"FLOAT", kAdoDouble},          {"SMALLINT", kAdoSmallInt},
      {"INTEGER", kAdoInteger},       {"INT", kAdoInteger},
      {"DATETIME", kAdoDate},         {"DATE", kAdoDate},
      {"TEXT", kAdoVarWChar},         {"VARCHAR", kAdoVarWChar},
      {"CHAR", kAdoVarWChar},         {"BOOLEAN", kAdoBoolean},
      {"BIT", kAdoBoolean},           {"SINGLE", kAdoSingle},
      {"CURRENCY", kAdoCurrency},     {"MONEY", kAdoCurrency},
      {"BYTE", kAdoUnsignedTinyInt},  {"TINYINT", kAdoUnsignedTinyInt},
      {"BIGINT", kAdoBigInt},         {"DECIMAL", kAdoNumeric},
      {"NUMERIC", kAdoNumeric},       {"MEMO", kAdoLongVarWChar},
      {"LONGTEXT", kAdoLongVarWChar},
  };
  // Whole-word matches only: "INT" does not match "INTEGER", which has its own entry.
  for (const auto& [name, type] : kTypes) {
    if (EqualsIgnoringAsciiCase(word, name)) return type;
  }
  return kAdoVarWChar;
}

// ---------------------------------------------------------------------------
// Connection and Database

namespace detail {

// The connection a database and its recordsets share. Statements still
// cached by a recordset do not keep the file from closing once they are
// finalized.
struct Connection {
  // Only stores the path; Database::Open opens `db` afterwards.
  explicit Connection(std::string path) : path(std::move(path)) {}

  // PrepareFirst compiles the first statement of `sql`. Any non-blank text after it, as in "SELECT
  // 1; SELECT 2", throws, and so does SQL that compiles to no statement at all.
  Statement Prepare(const std::string& sql) const {
    Statement statement;
    std::string_view tail;
    if (db.PrepareFirst(sql, &statement, &tail) != platform::sqlite::kOk) {
      throw DatabaseError(db.ErrorMessage());
    }
    if (!statement || !platform::Trim(tail, platform::kBlanksAndLineEnds).empty()) {
      throw DatabaseError("Expected exactly one SQL statement.");
    }
    return statement;
  }

  // The table's name as the schema spells it, nullopt when there is none.
  std::optional<std::string> FindTable(const std::string& name) const {
    Statement statement =
        Prepare("SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    BindValue(statement, 1, name);
    if (statement.Step() != platform::sqlite::kRow) return std::nullopt;
    return std::get<std::string>(ReadColumn(statement, 0));
  }

  // Closed when the last shared owner lets go of this Connection, whether that owner is a Database
  // or a recordset's State.
  platform::sqlite::Connection db;
  std::string path;
};

}  // namespace detail

// A missing file gets its own message before SQLite is asked to open it.
Database Database::Open(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    throw DatabaseError("Could not find file '" + path + "'.");
  }
  // Shared by the empty-file check and the not-a-database check.
  const std::string unrecognized = "Unrecognized database format '" + path + "'.";
  // SQLite takes an empty file for an empty database; the plug-in's never is.
  if (std::filesystem::is_regular_file(path, error) &&
      std::filesystem::file_size(path, error) == 0) {
    throw DatabaseError(unrecognized);
  }
  // Created as a shared object so that recordsets opened from this Database can hold the same
  // connection.
  auto connection = std::make_shared<detail::Connection>(path);
  platform::sqlite::Connection& db = connection->db;
  std::string why;
  if (!db.Open(path, platform::sqlite::Connection::Mode::kReadWrite, &why)) {
    throw DatabaseError("Cannot open the database '" + path + "': " + why);
  }
  // Extended codes let FailWrite distinguish primary-key and unique constraint failures from other
  // errors.
  db.UseExtendedResultCodes();
  db.SetBusyTimeout(kBusyTimeout);
  // Reading the schema tells a database from any other file, without writing.
  if (!db.Execute("SELECT count(*) FROM sqlite_master")) {
    // Masking the low byte recovers the primary result code from an extended one.
    if ((db.ErrorCode() & 0xff) == platform::sqlite::kNotADatabase) {
      throw DatabaseError(unrecognized);
    }
    throw DatabaseError("Cannot open the database '" + path + "': " + db.ErrorMessage());
  }
  return Database(std::move(connection));
}

// Returns an empty string when the file does not exist or shows no problem; otherwise a phrase
// meant to follow the file's name. The checks run in order: kind of file, readability, size,
// header, truncation, and then a real open.
std::string DatabaseFileProblem(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  // A failed status call also counts as "does not exist" here.
  if (!fs::exists(status)) return {};
  if (fs::is_directory(status)) return "is a folder, not a database";
  if (!fs::is_regular_file(status)) return "is not a database";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("cannot be read: ") + std::strerror(errno);
  // The SQLite header is the first 100 bytes of the file; a shorter read fails the check below.
  unsigned char header[100] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  const std::uintmax_t size = fs::file_size(path, error);
  if (error) return "cannot be read: " + error.message();
  if (size == 0) return "is empty, not a database";
  if (in.gcount() < static_cast<std::streamsize>(sizeof header) ||
      std::memcmp(header, "SQLite format 3", 16) != 0) {
    return "is not a database";
  }
  auto be32 = [&header](int at) {
    return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 |
           std::uint32_t{header[at + 2]} << 8 | std::uint32_t{header[at + 3]};
  };
  // Offsets 16–17 hold a big-endian page size, where the value 1 stands for 65536.
  const std::uint64_t page_size =
      header[16] == 0 && header[17] == 1 ? 65536 : (std::uint64_t{header[16]} << 8 | header[17]);
  // The page count in the header holds when it was written with the last
  // change; a journal or log beside the file may still complete the file.
  const std::uint64_t pages = be32(28);
  // The header's page count at offset 28 is used only when the version-valid-for number at 92
  // matches the change counter at 24.
  const bool count_holds = pages > 0 && be32(92) == be32(24);
  const bool completed_elsewhere =
      fs::exists(path + "-journal", error) || fs::exists(path + "-wal", error);
  // With 4096-byte pages and 10 pages, 40960 bytes are expected, and a 20000-byte file reports
  // "has 20000 of its 40960 bytes".
  if (count_holds && !completed_elsewhere && size < page_size * pages) {
    return "is truncated: it has " + std::to_string(size) + " of its " +
           std::to_string(page_size * pages) + " bytes";
  }
  try {
    // The opened Database is a temporary, so the file is closed again straight away.
    Database::Open(path);
  } catch (const DatabaseError& e) {
    return std::string("cannot be opened: ") + e.what();
  }
  return {};
}

// Every Database member goes through this, so a Database without a connection throws the closed
// message.
detail::Connection& Database::connection() const {
  if (!connection_) throw DatabaseError(kClosedMessage);
  return *connection_;
}

const std::string& Database::path() const { return connection().path; }

// Runs every statement in `sql` in turn. Each statement numbers its parameters from ?1, so every
// statement takes its values from the start of `params`; extra values are ignored.
void Database::Execute(const std::string& sql, const std::vector<Variant>& params) {
  const platform::sqlite::Connection& db = connection().db;
  std::string_view next = sql;
  while (!next.empty()) {
    Statement statement;
    if (db.PrepareFirst(next, &statement, &next) != platform::sqlite::kOk) {
      throw DatabaseError(db.ErrorMessage());
    }
    // `next` has already moved past the blanks or comment, so the loop goes on from there.
    if (!statement) continue;  // blanks or a comment
    const int count = statement.ParameterCount();
    if (static_cast<std::size_t>(count) > params.size())
      throw DatabaseError(kMissingParameterMessage);
    for (int i = 1; i <= count; ++i) BindValue(statement, i, ParameterValue(params[i - 1]));
    int rc;
    // Any rows a statement returns are stepped through and discarded.
    while ((rc = statement.Step()) == platform::sqlite::kRow) {
    }
    if (rc != platform::sqlite::kDone) throw DatabaseError(db.ErrorMessage());
  }
}

bool Database::HasTable(const std::string& name) {
  return connection().FindTable(name).has_value();
}

// ---------------------------------------------------------------------------
// Recordset

struct Recordset::State {
  // Members are destroyed in reverse order, so the statements below are finalized before this
  // connection is released.
  std::shared_ptr<detail::Connection> connection;  // first: outlives the statements
  std::string table;
  std::string quoted_table;
  std::string rowid_name;
  std::vector<Column> columns;
  // A copy of each column's `info`, kept so that Columns() can return a reference.
  std::vector<ColumnInfo> column_infos;
  std::vector<KeyColumn> key_columns;
  // Always sorted by RowLess; Seek's binary search and InsertRow both depend on that.
  std::vector<KeyRow> rows;
  mutable Statement select_row;  // SELECT * FROM t WHERE rowid = ?1
  // Keyed by SQL text, so each distinct set of written columns is prepared once and reused.
  std::map<std::string, Statement> writes;

  // Index into `rows`: -1 is before the first row, size() is after the last. After a Delete it
  // indexes the row that followed the deleted one.
  std::ptrdiff_t position = 0;
  bool on_deleted_row = false;
  EditMode edit_mode = EditMode::kNone;
  // Restored by DropEdit when an AddNew is cancelled or fails to save.
  std::ptrdiff_t position_before_add = 0;
  std::vector<std::optional<SqlValue>> buffer;  // per column; nullopt: unchanged

  const platform::sqlite::Connection& db() const { return connection->db; }

  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(rows.size()); }
  // An empty keyset is both BOF and EOF; while on a deleted row, neither is true.
  bool bof() const { return !on_deleted_row && (rows.empty() || position < 0); }
  bool eof() const { return !on_deleted_row && (rows.empty() || position >= size()); }
  bool on_row() const { return !on_deleted_row && position >= 0 && position < size(); }

  // The first column whose name matches without regard to case wins.
  int ColumnIndex(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (EqualsIgnoringAsciiCase(columns[i].info.name, name)) return static_cast<int>(i);
    }
    throw DatabaseError(kItemNotFoundMessage);
  }

  Statement& CachedWrite(const std::string& sql) {
    auto it = writes.find(sql);
    if (it == writes.end()) it = writes.emplace(sql, connection->Prepare(sql)).first;
    return it->second;
  }

  // Steps select_row onto `rowid`; false when the row is gone. The caller
  // resets the statement.
  bool StepToRow(std::int64_t rowid) const {
    select_row.BindInteger(1, rowid);
    const int rc = select_row.Step();
    if (rc == platform::sqlite::kRow) return true;
    if (rc != platform::sqlite::kDone) throw DatabaseError(db().ErrorMessage());
    return false;
  }

  // Key values are re-read from the table after a write, so the keyset holds what SQLite stored
  // (after type affinity and defaults) rather than what was bound.
  KeyRow ReadKeyRow(std::int64_t rowid) const {
    ResetOnExit reset(select_row);
    if (!StepToRow(rowid)) throw DatabaseError(kNoCurrentRecordMessage);
    KeyRow row{{}, rowid};
    for (const KeyColumn& k : key_columns) row.key.push_back(ReadColumn(select_row, k.column));
    return row;
  }

  // Ties on the key fall back to rowid, so the order is total even for tables with no key.
  bool RowLess(const KeyRow& a, const KeyRow& b) const {
    const int c = CompareKeys(a.key, b.key, key_columns, key_columns.size());
    return c != 0 ? c < 0 : a.rowid < b.rowid;
  }

  // upper_bound places the row after any equal ones. An index is returned because the insert may
  // invalidate iterators.
  std::ptrdiff_t InsertRow(KeyRow row) {
    const auto at =
        std::upper_bound(rows.begin(), rows.end(), row,
                         [this](const KeyRow& a, const KeyRow& b) { return RowLess(a, b); });
    const auto inserted = rows.insert(at, std::move(row));  // may reallocate
    return inserted - rows.begin();
  }

  // Column 0 of the result is the rowid and columns 1 onward are the key columns. The filter is
  // wrapped in parentheses on its own line, so an OR or a trailing -- comment inside it stays
  // inside.
  void LoadKeyset(const std::string& where_sql, const std::vector<Variant>& params) {
    std::string sql = "SELECT " + rowid_name;
    for (const KeyColumn& k : key_columns)
      sql += ", " + QuoteIdentifier(columns[k.column].info.name);
    sql += " FROM " + quoted_table;
    if (!where_sql.empty()) sql += " WHERE (" + where_sql + "\n)";
    Statement statement = connection->Prepare(sql);
    const int count = statement.ParameterCount();
    if (static_cast<std::size_t>(count) > params.size())
      throw DatabaseError(kMissingParameterMessage);
    for (int i = 1; i <= count; ++i) BindValue(statement, i, ParameterValue(params[i - 1]));
    int rc;
    while ((rc = statement.Step()) == platform::sqlite::kRow) {
      KeyRow row{{}, statement.ColumnInteger(0)};
      for (std::size_t i = 0; i < key_columns.size(); ++i) {
        row.key.push_back(ReadColumn(statement, static_cast<int>(i) + 1));
      }
      rows.push_back(std::move(row));
    }
    if (rc != platform::sqlite::kDone) throw DatabaseError(db().ErrorMessage());
    // Sorted here with the same comparison that Seek and InsertRow use, so the three agree on the
    // order.
    std::sort(rows.begin(), rows.end(),
              [this](const KeyRow& a, const KeyRow& b) { return RowLess(a, b); });
  }

  // Columns from the row statement, so that their indexes are its own.
  void LoadColumns() {
    const std::string columns_sql =
        "SELECT * FROM " + quoted_table + " WHERE " + rowid_name + " = ?1";
    // Prepared once and kept; Field and ReadKeyRow rebind it for each rowid.
    select_row = connection->Prepare(columns_sql);
    const int count = select_row.ColumnCount();
    for (int i = 0; i < count; ++i) {
      columns.push_back(MakeColumn(select_row.ColumnName(i), select_row.ColumnDeclaredType(i)));
      column_infos.push_back(columns.back().info);
    }
    buffer.assign(columns.size(), std::nullopt);
  }

  // The primary key's columns with their collation and direction: those of
  // the index SQLite made for it or, for an INTEGER PRIMARY KEY, that column.
  void LoadKey() {
    // An index with origin 'pk' exists for every primary key except one on an INTEGER PRIMARY KEY
    // column, whose values are the rowid.
    Statement index =
        connection->Prepare("SELECT name FROM pragma_index_list(?1) WHERE origin = 'pk'");
    BindValue(index, 1, table);
    if (index.Step() == platform::sqlite::kRow) {
      Statement parts = connection->Prepare(
          "SELECT name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
      BindValue(parts, 1, ReadColumn(index, 0));
      while (parts.Step() == platform::sqlite::kRow) {
        // A NULL name marks an expression column, which cannot be matched to a table column.
        const bool named = parts.TypeOf(0) != platform::sqlite::ColumnType::kNull;
        const std::string name = parts.ColumnText(0);
        const std::optional<Collation> collation = CollationNamed(parts.ColumnText(2));
        if (!named || !collation) {
          throw DatabaseError("The primary key of '" + table + "' cannot be used for Seek.");
        }
        key_columns.push_back({ColumnIndex(name), *collation, parts.ColumnInteger(1) != 0});
      }
      return;
    }
    // Covers a rowid-alias key. A table with no primary key ends with no key columns, and Seek
    // then refuses it.
    Statement info =
        connection->Prepare("SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
    BindValue(info, 1, table);
    while (info.Step() == platform::sqlite::kRow) {
      key_columns.push_back({ColumnIndex(info.ColumnText(0)), Collation::kBinary, false});
    }
  }

  // A name for the row id that no column of the table hides.
  void ChooseRowidName() {
    // table_xinfo lists hidden and generated columns as well. A table with a column named "rowid"
    // uses "_rowid_" instead; if all three names are taken, the table is refused.
    Statement info = connection->Prepare("SELECT name FROM pragma_table_xinfo(?1)");
    BindValue(info, 1, table);
    std::vector<std::string> names;
    while (info.Step() == platform::sqlite::kRow) {
      names.push_back(std::get<std::string>(ReadColumn(info, 0)));
    }
    for (const char* candidate : {"rowid", "_rowid_", "oid"}) {
      if (std::none_of(names.begin(), names.end(), [&](const std::string& n) {
            return EqualsIgnoringAsciiCase(n, candidate);
          })) {
        rowid_name = candidate;
        return;
      }
    }
    throw DatabaseError("The rows of '" + table + "' cannot be told apart.");
  }

  void Open(const std::string& where_sql, const std::vector<Variant>& params) {
    // The steps depend on this order: LoadColumns needs rowid_name, LoadKey needs the columns for
    // ColumnIndex, and LoadKeyset needs the key columns.
    quoted_table = QuoteIdentifier(table);
    ChooseRowidName();
    try {
      LoadColumns();
    } catch (const DatabaseError& e) {  // a WITHOUT ROWID table
      throw DatabaseError("The rows of '" + table + "' cannot be told apart: " + e.what());
    }
    LoadKey();
    LoadKeyset(where_sql, params);
  }

  void RequireRow() const {
    if (!on_row()) throw DatabaseError(kNoCurrentRecordMessage);
  }

  // Used on cancel, on failure, and after a successful UPDATE. The buffer goes back to
  // all-unchanged.
  void DropEdit() {
    if (edit_mode == EditMode::kAddNew) position = position_before_add;
    edit_mode = EditMode::kNone;
    buffer.assign(columns.size(), std::nullopt);
  }

  // The edit is dropped whichever way the write failed, so no pending changes remain afterwards.
  [[noreturn]] void FailWrite() {
    const int code = db().ExtendedErrorCode();
    const std::string message = db().ErrorMessage();
    DropEdit();
    if (code == platform::sqlite::kConstraintPrimaryKey ||
        code == platform::sqlite::kConstraintUnique) {
      throw DatabaseError("The changes were not saved: they would create a duplicate key in '" +
                          table + "'.");
    }
    throw DatabaseError("The changes were not saved in '" + table + "': " + message);
  }

  // Only buffered columns are named, and the others take their table defaults. If columns 0 and 2
  // are buffered, the statement becomes "(a, c) VALUES (?1, ?2)"; if none are, it becomes DEFAULT
  // VALUES.
  void Insert() {
    std::string names, values;
    std::vector<const SqlValue*> bound;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!buffer[i]) continue;
      if (!bound.empty()) {
        names += ", ";
        values += ", ";
      }
      bound.push_back(&*buffer[i]);
      names += QuoteIdentifier(columns[i].info.name);
      values += "?" + std::to_string(bound.size());
    }
    const std::string sql =
        bound.empty() ? "INSERT INTO " + quoted_table + " DEFAULT VALUES"
                      : "INSERT INTO " + quoted_table + " (" + names + ") VALUES (" + values + ")";
    Statement& statement = CachedWrite(sql);
    {
      ResetOnExit reset(statement);
      for (std::size_t i = 0; i < bound.size(); ++i)
        BindValue(statement, static_cast<int>(i) + 1, *bound[i]);
      // The statement's reset still runs while FailWrite's exception unwinds.
      if (statement.Step() != platform::sqlite::kDone) FailWrite();
    }
    const std::int64_t rowid = db().LastInsertRowid();
    edit_mode = EditMode::kNone;
    buffer.assign(columns.size(), std::nullopt);
    // The new row is placed in key order and becomes the current row.
    position = InsertRow(ReadKeyRow(rowid));
    on_deleted_row = false;
  }

  void Change() {
    std::string sets;
    std::vector<const SqlValue*> bound;
    bool key_changed = false;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (!buffer[i]) continue;
      if (!bound.empty()) sets += ", ";
      bound.push_back(&*buffer[i]);
      sets += QuoteIdentifier(columns[i].info.name) + " = ?" + std::to_string(bound.size());
      // A key column among the buffered values means the row's place in `rows` may have changed.
      key_changed = key_changed ||
                    std::any_of(key_columns.begin(), key_columns.end(), [i](const KeyColumn& k) {
                      return k.column == static_cast<int>(i);
                    });
    }
    // Nothing was buffered, so no SQL runs and the edit just ends.
    if (bound.empty()) {
      DropEdit();
      return;
    }
    const std::int64_t rowid = rows[position].rowid;
    Statement& statement = CachedWrite("UPDATE " + quoted_table + " SET " + sets + " WHERE " +
                                       rowid_name + " = ?" + std::to_string(bound.size() + 1));
    {
      ResetOnExit reset(statement);
      for (std::size_t i = 0; i < bound.size(); ++i)
        BindValue(statement, static_cast<int>(i) + 1, *bound[i]);
      statement.BindInteger(static_cast<int>(bound.size()) + 1, rowid);
      if (statement.Step() != platform::sqlite::kDone) FailWrite();
    }
    // Zero changed rows means the row was already deleted, by this program or another, after the
    // keyset was loaded.
    const bool gone = db().Changes() == 0;
    DropEdit();
    if (gone) throw DatabaseError(kNoCurrentRecordMessage);
    // The row is moved to its new sorted place, so that Seek still finds rows after the key
    // changes.
    if (key_changed) {
      KeyRow row = ReadKeyRow(rowid);
      rows.erase(rows.begin() + position);
      position = InsertRow(std::move(row));
    }
  }

  // Does nothing when no edit is pending, so every move can call it unconditionally.
  void Save() {
    if (edit_mode == EditMode::kAddNew) {
      Insert();
    } else if (edit_mode == EditMode::kEditInProgress) {
      Change();
    }
  }
};

Recordset::Recordset() = default;
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
// Used by OpenQuery; default-constructed and moved-from recordsets have no state and throw the
// closed message.
Recordset::Recordset(std::unique_ptr<State> state) : state_(std::move(state)) {}

Recordset::State& Recordset::state() const {
  if (!state_) throw DatabaseError(kClosedMessage);
  return *state_;
}

// `connection_` is copied into the state, so the recordset keeps the connection open even after
// this Database is gone.
Recordset Database::OpenQuery(const std::string& table, const std::string& where_sql,
                              const std::vector<Variant>& params) {
  detail::Connection& c = connection();
  const std::optional<std::string> name = c.FindTable(table);
  if (!name) throw DatabaseError("Cannot find the input table or query '" + table + "'.");
  auto state = std::make_unique<Recordset::State>();
  state->connection = connection_;
  state->table = *name;
  state->Open(where_sql, params);
  return Recordset(std::move(state));
}

Recordset Database::OpenTable(const std::string& table) { return OpenQuery(table, "", {}); }

// Afterwards every call except Close throws the closed message. Any pending edit is discarded
// unsaved.
void Recordset::Close() { state_.reset(); }

const std::string& Recordset::table() const { return state().table; }

const std::vector<ColumnInfo>& Recordset::Columns() const { return state().column_infos; }

// Returns nullopt for an unknown name instead of throwing, unlike Field.
std::optional<int> Recordset::FieldType(std::string_view name) const {
  for (const ColumnInfo& info : state().column_infos) {
    if (EqualsIgnoringAsciiCase(info.name, name)) return info.ado_type;
  }
  return std::nullopt;
}

// Counts the keyset: rows added through this recordset are included and rows it deleted are not.
long Recordset::RecordCount() const { return static_cast<long>(state().rows.size()); }

bool Recordset::IsBOF() const { return state().bof(); }

bool Recordset::IsEOF() const { return state().eof(); }

// On an empty keyset position 0 equals size(), so both IsBOF and IsEOF stay true.
void Recordset::MoveFirst() {
  State& s = state();
  s.Save();
  s.position = 0;
  s.on_deleted_row = false;
}

void Recordset::MoveLast() {
  State& s = state();
  s.Save();
  s.position = s.rows.empty() ? 0 : s.size() - 1;
  s.on_deleted_row = false;
}

// Rows [A, B, C] with B deleted at index 1 leave position 1 on C, so this MoveNext only clears the
// flag and lands on C.
void Recordset::MoveNext() {
  State& s = state();
  s.Save();
  if (s.on_deleted_row) {  // the rows after the deleted one moved up
    s.on_deleted_row = false;
    return;
  }
  if (s.eof()) throw DatabaseError(kNoCurrentRecordMessage);
  ++s.position;
}

// Deleting A at index 0 leaves position 0, so MovePrevious goes to -1, which is BOF.
void Recordset::MovePrevious() {
  State& s = state();
  s.Save();
  if (s.on_deleted_row) {
    s.on_deleted_row = false;
    s.position = std::max<std::ptrdiff_t>(s.position - 1, -1);
    return;
  }
  if (s.bof()) throw DatabaseError(kNoCurrentRecordMessage);
  --s.position;
}

// Accepts values for a leading part of the key, converted to each key column's kind. With a key of
// (ticker, site), Seek({"ABC"}) lands on the first row whose ticker equals "ABC" under that
// column's collation. A miss leaves the recordset at EOF. Any pending edit is saved first, which
// can move rows.
bool Recordset::Seek(const std::vector<Variant>& key) {
  State& s = state();
  s.Save();
  if (s.key_columns.empty()) {
    throw DatabaseError("'" + s.table + "' has no primary key to seek on.");
  }
  if (key.empty() || key.size() > s.key_columns.size()) {
    throw DatabaseError("Seek on '" + s.table + "' takes 1 to " +
                        std::to_string(s.key_columns.size()) + " key values.");
  }
  std::vector<SqlValue> wanted;
  for (std::size_t i = 0; i < key.size(); ++i) {
    wanted.push_back(ColumnValue(s.columns[s.key_columns[i].column], key[i]));
  }
  const std::size_t count = wanted.size();
  // The keyset's full-key order also orders any prefix of the key, so lower_bound on the prefix
  // finds the first row that matches it.
  const auto it = std::lower_bound(s.rows.begin(), s.rows.end(), wanted,
                                   [&](const KeyRow& row, const std::vector<SqlValue>& k) {
                                     return CompareKeys(row.key, k, s.key_columns, count) < 0;
                                   });
  const bool found = it != s.rows.end() && CompareKeys(it->key, wanted, s.key_columns, count) == 0;
  s.position = found ? it - s.rows.begin() : s.size();
  s.on_deleted_row = false;
  return found;
}

Variant Recordset::Field(std::string_view name) const {
  State& s = state();
  const int index = s.ColumnIndex(name);
  if (s.edit_mode != EditMode::kNone) {
    // During an edit a buffered value reads back in the column's type. After AddNew an unset
    // column reads as Null, even where the table has a default.
    if (const auto& pending = s.buffer[index]) return ToVariant(s.columns[index], *pending);
    if (s.edit_mode == EditMode::kAddNew) return Variant::Null();
  }
  s.RequireRow();
  ResetOnExit reset(s.select_row);
  // Each call reads the stored row again, so changes made elsewhere are seen.
  if (!s.StepToRow(s.rows[s.position].rowid)) throw DatabaseError(kNoCurrentRecordMessage);
  return ToVariant(s.columns[index], ReadColumn(s.select_row, index));
}

void Recordset::SetField(std::string_view name, const Variant& value) {
  State& s = state();
  const int index = s.ColumnIndex(name);
  if (s.edit_mode == EditMode::kNone) s.RequireRow();
  // The value is converted before the mode changes, so a failed conversion does not start an edit.
  SqlValue converted = ColumnValue(s.columns[index], value);
  if (s.edit_mode == EditMode::kNone) s.edit_mode = EditMode::kEditInProgress;
  s.buffer[index] = std::move(converted);
}

void Recordset::AddNew() {
  State& s = state();
  s.Save();
  // Remembered so that cancelling the new row returns to the current position.
  s.position_before_add = s.position;
  s.edit_mode = EditMode::kAddNew;
  s.buffer.assign(s.columns.size(), std::nullopt);
}

void Recordset::Update() { state().Save(); }

void Recordset::CancelUpdate() { state().DropEdit(); }

Recordset::EditMode Recordset::edit_mode() const { return state().edit_mode; }

// A pending edit is dropped, not saved. Afterwards `position` indexes the following row, and Field
// throws until a move clears on_deleted_row.
void Recordset::Delete() {
  State& s = state();
  if (s.edit_mode == EditMode::kAddNew) throw DatabaseError(kNotInThisContextMessage);
  s.RequireRow();
  s.DropEdit();
  Statement& statement =
      s.CachedWrite("DELETE FROM " + s.quoted_table + " WHERE " + s.rowid_name + " = ?1");
  {
    ResetOnExit reset(statement);
    statement.BindInteger(1, s.rows[s.position].rowid);
    if (statement.Step() != platform::sqlite::kDone) {
      throw DatabaseError("The record was not deleted from '" + s.table +
                          "': " + s.db().ErrorMessage());
    }
  }
  // The rows after the deleted one move up by one index, which is what MoveNext and MovePrevious
  // rely on.
  s.rows.erase(s.rows.begin() + s.position);
  s.on_deleted_row = true;
}

}  // namespace quovera::storage
