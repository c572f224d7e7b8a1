/*
 * Reads a database through the ODBC driver manager and turns every failure into a SourceError
 * carrying the driver's diagnostics. OdbcDatabase owns the environment and connection handles in
 * Handles for its whole life, while each query makes its own StatementHandle that is freed when
 * the call returns. ReadTable quotes the name with QuoteIdentifier, runs SELECT *, and sends the
 * sink the column names as row 0 and then one row per record. Each value is fetched as character
 * text by ReadText and then converted according to the column's SQL type from KindOf.
 */
#include "sources/odbc_source.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <cstring>

#include "platform/date.h"
#include "platform/number_text.h"

namespace quovera::sources {
namespace {

// The diagnostics of a handle, joined: "[unixODBC][Driver Manager]Data
// source name not found ...".
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  // Asks for diagnostic records 1, 2, … until SQLGetDiagRec stops succeeding, joining their
  // message texts with "; ".
  std::string text;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {0};
    SQLCHAR message[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc =
        SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (!text.empty()) text += "; ";
    text += reinterpret_cast<const char*>(message);
  }
  return text.empty() ? "no reason given by the driver" : text;
}

class StatementHandle {
 public:
  // On failure the handle is reset to null so the destructor frees nothing. The reason is read
  // from the connection, because no statement exists.
  explicit StatementHandle(SQLHDBC connection) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection, &handle_))) {
      handle_ = SQL_NULL_HSTMT;
      throw SourceError("the database cannot take a statement: " +
                        Diagnostics(SQL_HANDLE_DBC, connection));
    }
  }
  ~StatementHandle() {
    if (handle_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, handle_);
  }
  StatementHandle(const StatementHandle&) = delete;
  StatementHandle& operator=(const StatementHandle&) = delete;
  SQLHSTMT get() const { return handle_; }
  // SQL_SUCCEEDED accepts SQL_SUCCESS_WITH_INFO as well, so warnings pass and only errors throw.
  void Check(SQLRETURN rc, const std::string& what) const {
    if (!SQL_SUCCEEDED(rc)) throw SourceError(what + ": " + Diagnostics(SQL_HANDLE_STMT, handle_));
  }

 private:
  SQLHSTMT handle_ = SQL_NULL_HSTMT;
};

// A column's value as text (character data), read in pieces when it is
// long; false for SQL NULL.
bool ReadText(const StatementHandle& statement, SQLUSMALLINT column, std::string& into) {
  // With SQL_C_CHAR the driver ends the buffer with a null, so a truncated piece carries 511
  // characters and the next call returns the rest. A 1200-character value arrives as 511, then
  // 511, then 178, with indicator reporting 1200, 689 and 178. The 1 MiB limit is checked after
  // each piece.
  into.clear();
  char buffer[512];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        SQLGetData(statement.get(), column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    // SQL_NO_DATA means the column has nothing more to give, so what was gathered stands.
    if (rc == SQL_NO_DATA) return true;
    statement.Check(rc, "a value cannot be read");
    // For SQL NULL the function returns false and leaves `into` empty.
    if (indicator == SQL_NULL_DATA) return false;
    if (rc == SQL_SUCCESS_WITH_INFO &&
        (indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer))) {
      into.append(buffer, sizeof buffer - 1);
      if (into.size() > (std::size_t{1} << 20))
        throw SourceError("a value of the table is too long");
      continue;
    }
    into.append(buffer, static_cast<std::size_t>(indicator));
    return true;
  }
}

enum class ColumnKind { kNumber, kDate, kText };

// Both the ODBC 3 date codes and the older ones are accepted, whichever the driver reports. Any
// other type, such as a time, stays text.
ColumnKind KindOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_TINYINT:
    case SQL_BIGINT:
      return ColumnKind::kNumber;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATE:
    case SQL_TIMESTAMP:
      return ColumnKind::kDate;
    default:
      return ColumnKind::kText;
  }
}

}  // namespace

// Releases in reverse order of acquisition, and disconnects only when connected was set. handles_
// exists before the constructor body runs, so a throw there still frees whatever was allocated.
struct OdbcDatabase::Handles {
  SQLHENV environment = SQL_NULL_HENV;
  SQLHDBC connection = SQL_NULL_HDBC;
  bool connected = false;
  ~Handles() {
    if (connected) SQLDisconnect(connection);
    if (connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, connection);
    if (environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, environment);
  }
};

OdbcDatabase::OdbcDatabase(const std::string& connection) : handles_(std::make_unique<Handles>()) {
  Handles& h = *handles_;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h.environment))) {
    h.environment = SQL_NULL_HENV;
    throw SourceError("the ODBC driver manager cannot be started");
  }
  // ODBC 3 requires the version attribute to be set before a connection handle is allocated from
  // this environment.
  SQLSetEnvAttr(h.environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                0);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, h.environment, &h.connection))) {
    h.connection = SQL_NULL_HDBC;
    throw SourceError("the ODBC driver manager cannot make a connection: " +
                      Diagnostics(SQL_HANDLE_ENV, h.environment));
  }
  // Gives up a login after 10 seconds.
  SQLSetConnectAttr(h.connection, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  // Copied because SQLDriverConnect takes a non-const pointer. With SQL_DRIVER_NOPROMPT, missing
  // connection details make the call fail instead of opening a dialog.
  std::string text = connection;
  SQLCHAR out[1024];
  SQLSMALLINT out_length = 0;
  const SQLRETURN rc = SQLDriverConnect(
      h.connection, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
      static_cast<SQLSMALLINT>(text.size()), out, sizeof out, &out_length, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc))
    throw SourceError("cannot connect: " + Diagnostics(SQL_HANDLE_DBC, h.connection));
  h.connected = true;
}

// Defined here, where Handles is complete, as std::unique_ptr requires.
OdbcDatabase::~OdbcDatabase() = default;

std::vector<std::string> OdbcDatabase::Tables() {
  StatementHandle statement(handles_->connection);
  // Null arguments with length 0 leave catalog, schema and name unrestricted; only the type
  // "TABLE" filters, which leaves out views and system tables.
  SQLCHAR type[] = "TABLE";
  statement.Check(SQLTables(statement.get(), nullptr, 0, nullptr, 0, nullptr, 0, type, SQL_NTS),
                  "the tables cannot be listed");
  std::vector<std::string> names;
  std::string name;
  for (;;) {
    const SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) break;
    statement.Check(rc, "the tables cannot be listed");
    // Column 3 of the catalog result is TABLE_NAME. A name that comes back as NULL is skipped.
    if (ReadText(statement, 3, name)) names.push_back(name);  // TABLE_NAME
  }
  return names;
}

std::string OdbcDatabase::QuoteIdentifier(const std::string& name) {
  char quote[8] = {0};
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      SQLGetInfo(handles_->connection, SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote, &length);
  // The buffer starts zeroed, so the text ends at the first null. A driver that cannot quote
  // answers " ".
  std::string q = SQL_SUCCEEDED(rc) ? std::string(quote) : std::string();
  // Without a quote character, only letters, digits and '_' may pass unquoted.
  if (q.empty() || q == " ") {
    for (char c : name) {
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
        throw SourceError("the database cannot quote the table name \"" + name + "\"");
    }
    return name;
  }
  std::string quoted = q;
  // Each quote inside the name is doubled. With '"', the name my"tab becomes "my""tab", and with
  // '`', prices becomes `prices`.
  for (std::size_t i = 0; i < name.size();) {
    if (name.compare(i, q.size(), q) == 0) {
      quoted += q + q;
      i += q.size();
    } else {
      quoted += name[i++];
    }
  }
  return quoted + q;
}

void OdbcDatabase::ReadTable(const std::string& name, RowSink& sink) {
  const std::string sql = "SELECT * FROM " + QuoteIdentifier(name);
  StatementHandle statement(handles_->connection);
  statement.Check(
      SQLExecDirect(statement.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())),
                    SQL_NTS),
      "the table \"" + name + "\" cannot be read");
  SQLSMALLINT columns = 0;
  statement.Check(SQLNumResultCols(statement.get(), &columns), "the table cannot be read");
  Row header;
  std::vector<ColumnKind> kinds;
  // Columns are numbered from 1. A name longer than the 256-byte buffer is cut short by the
  // driver.
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
    SQLCHAR column_name[256] = {0};
    SQLSMALLINT name_length = 0, type = 0, decimals = 0, nullable = 0;
    SQLULEN size = 0;
    statement.Check(SQLDescribeCol(statement.get(), c, column_name, sizeof column_name,
                                   &name_length, &type, &size, &decimals, &nullable),
                    "the table's columns cannot be read");
    header.cells.push_back(Cell::Text(reinterpret_cast<const char*>(column_name)));
    kinds.push_back(KindOf(type));
  }
  // Default traits apply because numbers and dates are converted here, not by the sink.
  const SourceTraits traits;
  header.number = 0;
  if (!sink.TakeRow(header, traits)) return;
  Row row;
  std::string text;
  for (std::size_t record = 1;; ++record) {
    const SQLRETURN rc = SQLFetch(statement.get());
    if (rc == SQL_NO_DATA) break;
    statement.Check(rc, "the table \"" + name + "\" cannot be read");
    // Every record starts from empty cells, so a NULL column, which is skipped below, does not
    // keep the previous record's value.
    row.cells.assign(static_cast<std::size_t>(columns), Cell{});
    row.number = record;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
      // Columns are read in ascending order, which is the order many drivers require for
      // SQLGetData.
      if (!ReadText(statement, c, text)) continue;
      Cell& cell = row.cells[c - 1];
      cell = Cell::Text(text);
      // Numeric text is parsed with '.', and date text is parsed as ISO. When parsing fails, the
      // cell keeps the text.
      if (kinds[c - 1] == ColumnKind::kNumber) {
        if (auto number = platform::ParseNumber(text, '.')) cell = Cell::Number(*number);
      } else if (kinds[c - 1] == ColumnKind::kDate) {
        if (auto date = platform::ParseIsoDate(text)) cell = Cell::Day(date->serial);
      }
    }
    // A false from the sink ends the read, and the statement is freed as the function returns.
    if (!sink.TakeRow(row, traits)) return;
  }
}

}  // namespace quovera::sources
